// The crowd's flags: six flag designs of our own drawn here as GS 32-bit
// textures "effects/ps2/flags/NAME.dtf" (data/src/flags/flags.txt: NAME
// DESIGN), and the flick book "effects/ps2/flags/50_meshes" (the scene file
// 50_MESHES.QBIN, also alone in the loose archive "50_meshes.zip"): a scene whose
// node "God" holds 24 whole meshes of one flag waving on its pole, one a
// frame, made from the cloth strip of mesh-prim flag. build-data's step
// "flags" writes both; build-data --check also checks that every track's
// "CrowdFlags.txt" names only these textures. flags-pictures writes the
// designs as PNGs.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "environment/GX_CrowdFlags.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_ZipWriter.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QLX_AnimatedPrimitives.h"
#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_MeshVertexTween.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "platform/gs/gs_png.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

constexpr int c_flgWidth = 64, c_flgHeight = 32;
constexpr int c_flgFrames = 24;
const char* const c_flgDirectory = "effects/PS2/flags/";

float FlgClamp(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
uint32_t FlgPack(float r, float g, float b) {
  const auto c = [](float f) { return uint32_t(FlgClamp(f) * 255.0f + 0.5f); };
  return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// Each design: the colour at (u, v), u along the flag from the pole, v down.
typedef uint32_t (*FlgDesign)(float u, float v);

uint32_t FlgChequer(float u, float v) {
  const bool dark = (int(u * 8.0f) + int(v * 4.0f)) % 2 == 0;
  return dark ? FlgPack(0.08f, 0.08f, 0.08f) : FlgPack(0.95f, 0.95f, 0.95f);
}
// A team's colours: deep blue split from orange on the diagonal, a white seam.
uint32_t FlgTeam(float u, float v) {
  const float d = u - v;
  if (std::fabs(d) < 0.06f) return FlgPack(1, 1, 1);
  return d > 0.0f ? FlgPack(0.05f, 0.15f, 0.55f) : FlgPack(1.0f, 0.5f, 0.05f);
}
// Lemon rays from the pole's foot on sky blue, a pale sun at their root.
uint32_t FlgSunburst(float u, float v) {
  const float a = std::atan2(1.0f - v, u + 0.05f);
  const bool ray = int(std::floor(a * 7.0f / mlHalfPi)) % 2 == 0;
  const float r = std::sqrt(u * u + (1 - v) * (1 - v));
  if (r < 0.22f) return FlgPack(1.0f, 0.95f, 0.55f);
  return ray ? FlgPack(1.0f, 0.92f, 0.24f) : FlgPack(0.2f, 0.55f, 0.9f);
}
// Supporters' bands: purple, white and lime, the white edged.
uint32_t FlgStripes(float u, float v) {
  if (v < 0.36f) return FlgPack(0.45f, 0.1f, 0.6f);
  if (v < 0.39f || (v > 0.61f && v < 0.64f)) return FlgPack(0.1f, 0.1f, 0.1f);
  if (v < 0.61f) return FlgPack(0.97f, 0.97f, 0.97f);
  return FlgPack(0.55f, 0.85f, 0.1f);
}
// A five-pointed white star on red, off centre towards the pole.
uint32_t FlgStar(float u, float v) {
  const float x = (u - 0.35f) * 2.0f, y = (v - 0.5f);
  const float r = std::sqrt(x * x + y * y), a = std::atan2(y, x) + mlHalfPi;
  const float edge = 0.3f * (0.55f + 0.45f * std::cos(5.0f * a));
  return r < edge ? FlgPack(1, 1, 1) : FlgPack(0.8f, 0.08f, 0.1f);
}
// Black chevrons pointing away from the pole on yellow.
uint32_t FlgArrows(float u, float v) {
  const float t = u * 4.0f - std::fabs(v - 0.5f) * 2.0f;
  const float f = t - std::floor(t);
  return f < 0.4f ? FlgPack(0.07f, 0.07f, 0.07f) : FlgPack(1.0f, 0.82f, 0.0f);
}

struct FlgDesignName {
  const char* name;
  FlgDesign draw;
};
const FlgDesignName c_flgDesigns[] = {{"chequer", FlgChequer}, {"team", FlgTeam},   {"sunburst", FlgSunburst},
                                      {"stripes", FlgStripes}, {"star", FlgStar},   {"arrows", FlgArrows}};

struct FlgTexture {
  std::string name;
  FlgDesign draw = nullptr;
};

bool FlgReadList(const std::string& path, std::vector<FlgTexture>* out, const char* who) {
  std::string text;
  if (!z8ReadHostFile(path.c_str(), &text)) {
    std::fprintf(stderr, "%s: cannot read %s\n", who, path.c_str());
    return false;
  }
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    FlgTexture t;
    std::string design, extra;
    if (!(words >> t.name)) continue;
    words >> design;
    for (const FlgDesignName& d : c_flgDesigns)
      if (design == d.name) t.draw = d.draw;
    if (!t.draw || (words >> extra)) {
      std::fprintf(stderr, "%s: %s:%d: want NAME DESIGN (chequer, team, sunburst, stripes, star, arrows)\n", who,
                   path.c_str(), number);
      return false;
    }
    out->push_back(t);
  }
  return true;
}

std::vector<uint32_t> FlgDraw(const FlgTexture& t) {
  std::vector<uint32_t> px(size_t(c_flgWidth * c_flgHeight));
  for (int y = 0; y < c_flgHeight; ++y)
    for (int x = 0; x < c_flgWidth; ++x)
      px[size_t(y * c_flgWidth + x)] = t.draw((x + 0.5f) / c_flgWidth, (y + 0.5f) / c_flgHeight);
  return px;
}

std::string FlgUpper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class FlgLibrary {
 public:
  FlgLibrary() {
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    m_device = new qlRenderDevice_PlayStation2;
  }
  ~FlgLibrary() {
    delete m_device;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }

 private:
  qlRenderDevice_PlayStation2* m_device;
};

struct FlgVertex {
  mlVector3D p;
  float u, v, shade;
};

// Frame k of the flick book: the cloth strip's points (x -2..2 along it, y
// 0..1 across) as a 1.5 m by 1 m flag on a pole held above the crowd, a
// wave running out from the pole with its phase advanced by k / 24 of a
// turn and growing to the free end, in the direction the waved key bends.
qlMeshSurface* FlgFrame(const std::vector<mlVector3D>& strip, const std::vector<mlVector3D>& waved, int k,
                        qlTexture* texture) {
  const float phase = mlTwoPi * float(k) / float(c_flgFrames);
  std::vector<FlgVertex> v;
  for (size_t i = 0; i < strip.size(); ++i) {
    const float s = (strip[i].x + 2.0f) * 0.25f;
    const float across = strip[i].y;
    const float bend = waved[i].y - strip[i].y;  // the waved key's shape: 0 at the pole
    const float wave = std::sin(mlTwoPi * 1.1f * s - phase);
    const mlVector3D p(1.5f * s * (1.0f - 0.04f * wave * wave), 0.22f * s * wave + 0.05f * bend, 1.3f - across);
    const float slope = std::cos(mlTwoPi * 1.1f * s - phase);
    v.push_back({p, s, across, 0.8f + 0.2f * slope});
  }
  // The strip's points come in column pairs: quads between neighbours.
  std::vector<size_t> order(strip.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return strip[a].x != strip[b].x ? strip[a].x < strip[b].x : strip[a].y < strip[b].y;
  });
  std::vector<uint16_t> indices;
  for (size_t c = 0; c + 3 < order.size(); c += 2) {
    const uint16_t a = uint16_t(order[c]), b = uint16_t(order[c + 1]), d = uint16_t(order[c + 2]),
                   e = uint16_t(order[c + 3]);
    for (uint16_t i : {a, d, e, a, e, b}) indices.push_back(i);
    for (uint16_t i : {a, e, d, a, b, e}) indices.push_back(i);  // both faces show
  }
  // The pole: a thin upright from below the crowd's hands to the flag's top.
  const uint16_t base = uint16_t(v.size());
  const float w = 0.025f;
  const mlVector3D pole[8] = {{-w, -w, -0.4f}, {w, -w, -0.4f}, {w, w, -0.4f}, {-w, w, -0.4f},
                              {-w, -w, 1.32f}, {w, -w, 1.32f}, {w, w, 1.32f}, {-w, w, 1.32f}};
  for (const mlVector3D& p : pole) v.push_back({p, 0.0f, 0.98f, 0.45f});
  const int sides[4][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  for (const auto& q : sides)
    for (int i : {q[0], q[1], q[2], q[0], q[2], q[3]}) indices.push_back(uint16_t(base + i));

  const int n = int(v.size());
  qlVertexSet* set =
      qlCreateVertexSet(n, qlVertexAttribute_Position | qlVertexAttribute_Color | qlVertexAttribute_TextureCoords);
  set->InitialiseDefaultAttributes();
  {
    qlVertexIteratorGroup it(*set, qlVertexSet::Write);
    for (int i = 0; i < n; ++i) {
      it.position[i] = v[size_t(i)].p;
      it.color[i] = qlColor(v[size_t(i)].shade, v[size_t(i)].shade, v[size_t(i)].shade, 1.0f);
      it.textureCoords[i].stage[0] = mlVector2D(v[size_t(i)].u, v[size_t(i)].v);
    }
  }
  set->Unlock();
  qlMeshSurface* mesh = new qlMeshSurface;
  char name[16];
  std::snprintf(name, sizeof name, "frame%02d", k);
  mesh->SetName(name);
  mesh->SetVertexSet(set);
  mesh->CreateElement(new qlFaceSet(qlFaceSet::TriangleList, indices.data(), int(indices.size())),
                      qlMaterial(qlColor(1, 1, 1, 1), 0xFF000000u), texture);
  mesh->UpdateBoundingVolume();
  return mesh;
}

// The flick book's scene file; its frames wear the first texture (the
// flag manager swaps in each variant's).
bool FlgFlickBook(const std::string& firstTexture, std::string* bytes) {
  FlgLibrary library;
  qlMeshVertexTween* cloth = qlxAnimatedPrimitives::CreateFlag();
  std::vector<mlVector3D> strip, waved;
  for (int i = 0; i < cloth->GetKeyVertexCount(); ++i) {
    strip.push_back(cloth->GetKey(0).positions[i]);
    waved.push_back(cloth->GetKey(1).positions[i]);
  }
  delete cloth;
  qlTexture texture(firstTexture.c_str(), firstTexture.c_str());
  qlSceneNode* root = new qlSceneNode;
  root->SetName("Flags");
  qlSceneNode* god = new qlSceneNode;
  god->SetName("God");
  god->SetParent(root, c_qlSceneNodeInsertTail);
  for (int k = 0; k < c_flgFrames; ++k) FlgFrame(strip, waved, k, &texture)->SetParent(god, c_qlSceneNodeInsertTail);
  bool ok = false;
  *bytes = qlSceneFileWrite(*root, true, &ok);
  delete root;
  return ok;
}

bool FlgBuildData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string list = std::string(sourceDir) + "/src/flags/flags.txt";
  struct stat st;
  if (stat(list.c_str(), &st) != 0) return true;
  std::vector<FlgTexture> textures;
  if (!FlgReadList(list, &textures, "build-data: flags")) return false;
  if (textures.empty()) return true;
  for (const FlgTexture& t : textures) {
    qlDTFPicture picture;
    picture.width = c_flgWidth;
    picture.height = c_flgHeight;
    picture.colours = FlgDraw(t);
    std::string dtf, error;
    if (!qlDTFWrite(picture, qlDTF_PS2CT32, false, &dtf, &error)) {
      std::fprintf(stderr, "build-data: flags: %s: %s\n", t.name.c_str(), error.c_str());
      return false;
    }
    if (!out.AddArchived(c_flgDirectory + FlgUpper(t.name) + ".dtf", dtf)) return false;
  }
  std::string book;
  if (!FlgFlickBook(FlgUpper(textures[0].name), &book)) {
    std::fprintf(stderr, "build-data: flags: the flick book could not be written\n");
    return false;
  }
  // In the data archive for a game reading through it, and in its own
  // archive on the disc for one that is not.
  bqZipWriter zip;
  if (!zip.AddFile("50_MESHES.QBIN", book.data(), book.size())) return false;
  return out.AddArchived(std::string(c_flgDirectory) + "50_MESHES.QBIN", book) &&
         out.AddLoose(std::string("Z8_DEMO/") + c_flgDirectory + "50_meshes.zip", zip.Finish());
}

// Every track's "CrowdFlags.txt" under SRC/Tracks reads as the game reads
// it, and each texture it names is one the disc holds.
bool FlgCheckDisc(const char* sourceDir, const std::set<std::string>& archived) {
  const std::string tracks = std::string(sourceDir) + "/Tracks";
  DIR* d = opendir(tracks.c_str());
  if (!d) return true;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  bool ok = true;
  for (const std::string& track : names) {
    const std::string path = tracks + "/" + track + "/CrowdFlags.txt";
    std::string text;
    if (!z8ReadHostFile(path.c_str(), &text)) continue;
    int count = 0;
    zorString words[gxCrowdFlagManager::c_variants];
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    gxSerialiseCrowdFlags(s, &count, words);
    if (!s.Good()) {
      std::fprintf(stderr, "build-data --check: %s: not a flag file (a count, then six quoted texture names)\n",
                   path.c_str());
      ok = false;
      continue;
    }
    for (const zorString& w : words) {
      if (w.empty()) continue;
      const std::string key = FlgUpper(c_flgDirectory + std::string(w.c_str()) + ".dtf");
      if (!archived.count(key)) {
        std::fprintf(stderr, "build-data --check: %s: the texture \"%s\" is not on the disc (%s)\n", path.c_str(),
                     w.c_str(), key.c_str());
        ok = false;
      }
    }
  }
  return ok;
}

int FlgPictures(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("flags-pictures");
  std::vector<FlgTexture> textures;
  if (!FlgReadList(argv[1], &textures, "flags-pictures")) return 1;
  const std::string dir = argv[2];
  mkdir(dir.c_str(), 0755);
  for (const FlgTexture& t : textures) {
    std::vector<uint32_t> rgba;
    for (uint32_t c : FlgDraw(t)) rgba.push_back(0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
    const std::string path = dir + "/" + t.name + ".png";
    if (!gsPngWrite(path.c_str(), rgba.data(), c_flgWidth, c_flgHeight)) {
      std::fprintf(stderr, "flags-pictures: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

const z8ToolCommand s_flgPictures("flags-pictures", "flags-pictures LIST OUTDIR",
                                  "writes the crowd flags' designs of a list (data/src/flags/flags.txt) as PNGs",
                                  &FlgPictures);
const z8BuildDataStep s_flgStep("flags", &FlgBuildData);
const z8DiscCheck s_flgCheck("flags", &FlgCheckDisc);

}  // namespace
