// z8tool startlights-build and the build-data step "startLights": the small
// start-light gantry that floats over the picture at a standing start, for
// the demo's track. A beam and five lamp columns "startlights_set01_col01"
// .. "05" facing the camera (-x; +y is left, +z up), textured with
// "RSM_LIGHTS": dark lamps on the left half, the same lamps lit red on the
// right, so the race lights a column by sliding its texture half a width.
// The scene file goes through the scene writer mesh-build uses; the disc
// holds it in the data archive and in its own archive beside it.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/BQ_ZipWriter.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

constexpr const char* c_slTrack = "RSM";
constexpr int c_slSize = 64;  // the texture, square

class SlLibrary {
 public:
  SlLibrary() {
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    m_device = new qlRenderDevice_PlayStation2;
  }
  ~SlLibrary() {
    delete m_device;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }

 private:
  qlRenderDevice_PlayStation2* m_device;
};

uint32_t SlMix(uint32_t a, uint32_t b, float t) {
  auto ch = [&](int s) {
    const float x = float((a >> s) & 0xFF) * (1.0f - t) + float((b >> s) & 0xFF) * t;
    return uint32_t(x + 0.5f) << s;
  };
  return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

// One column's housing with two round lamps, dark or lit, in each half.
std::vector<uint32_t> SlDrawLights() {
  std::vector<uint32_t> px(size_t(c_slSize) * c_slSize);
  const int half = c_slSize / 2;
  for (int y = 0; y < c_slSize; ++y)
    for (int x = 0; x < c_slSize; ++x) {
      const bool lit = x >= half;
      const float cx = float(x % half) + 0.5f - 0.5f * float(half);
      // Housing: near-black with a grey rim.
      uint32_t c = (x % half == 0 || x % half == half - 1 || y == 0 || y == c_slSize - 1) ? 0xFF5A5A5Eu : 0xFF141416u;
      for (int lamp = 0; lamp < 2; ++lamp) {
        const float cy = float(y) + 0.5f - (float(c_slSize) * (0.28f + 0.44f * float(lamp)));
        const float r = std::sqrt(cx * cx + cy * cy);
        const float radius = 0.36f * float(half);
        if (r > radius + 1.0f) continue;
        const float edge = std::fmin(1.0f, std::fmax(0.0f, radius + 1.0f - r));
        // Lit: a hot centre fading to deep red; dark: a dull red lens.
        const uint32_t lens = lit ? SlMix(0xFFFFE0C8u, 0xFFE01010u, std::fmin(1.0f, r / radius)) : SlMix(0xFF3A1010u, 0xFF220808u, r / radius);
        c = SlMix(c, r > radius ? 0xFF303034u : lens, edge);
      }
      px[size_t(y) * c_slSize + size_t(x)] = c;
    }
  return px;
}

struct SlVertex {
  mlVector3D p;
  float u, v;
};

// Quads facing -x: a (lower left seen from the camera) .. c (upper right).
void SlFacingQuad(std::vector<SlVertex>* v, std::vector<uint16_t>* i, float x, float left, float right, float bottom,
                  float top, float u0, float v0, float u1, float v1) {
  const uint16_t b = uint16_t(v->size());
  // Seen from -x, +y is to the left.
  v->push_back({mlVector3D(x, left, bottom), u0, v1});
  v->push_back({mlVector3D(x, right, bottom), u1, v1});
  v->push_back({mlVector3D(x, right, top), u1, v0});
  v->push_back({mlVector3D(x, left, top), u0, v0});
  for (uint16_t k : {0, 1, 2, 0, 2, 3}) i->push_back(uint16_t(b + k));
}

qlMeshSurface* SlMesh(const char* name, const std::vector<SlVertex>& v, const std::vector<uint16_t>& i,
                      qlTexture* texture) {
  qlVertexSet* set = qlCreateVertexSet(int(v.size()), qlVertexAttribute_Position | qlVertexAttribute_Normal |
                                                          qlVertexAttribute_TextureCoords);
  set->InitialiseDefaultAttributes();
  {
    qlVertexIteratorGroup g(*set, qlVertexSet::Write);
    for (size_t k = 0; k < v.size(); ++k) {
      g.position[k] = v[k].p;
      g.normal[k].Set(-1.0f, 0.0f, 0.0f);
      g.textureCoords[k].stage[0] = mlVector2D(v[k].u, v[k].v);
    }
  }
  set->Unlock();
  qlMeshSurface* mesh = new qlMeshSurface;
  mesh->SetName(name);
  mesh->AddAttributes(qlSceneNodeAttribute_KeepName);
  mesh->SetVertexSet(set);
  mesh->CreateElement(new qlFaceSet(qlFaceSet::TriangleList, i.data(), int(i.size())),
                      qlMaterial(qlColor(1, 1, 1, 1), 0xFF000000u), texture);
  mesh->UpdateBoundingVolume();
  return mesh;
}

std::string SlTextureName() { return std::string(c_slTrack) + "_LIGHTS"; }

// The gantry's scene file, and its texture file.
bool SlBuild(std::string* scene, std::string* texture, std::string* error) {
  SlLibrary library;
  qlTexture lights(SlTextureName().c_str(), SlTextureName().c_str());
  qlSceneNode* root = new qlSceneNode;
  root->SetName("StartLights");
  root->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree | qlSceneNodeAttribute_KeepName);
  // The beam over the columns, in the housing's dark grey corner.
  std::vector<SlVertex> v;
  std::vector<uint16_t> idx;
  SlFacingQuad(&v, &idx, 0.0f, 2.25f, -2.25f, 0.55f, 0.8f, 0.01f, 0.45f, 0.04f, 0.55f);
  SlMesh("startlights_beam", v, idx, &lights)->SetParent(root, c_qlSceneNodeInsertTail);
  for (int c = 0; c < 5; ++c) {
    v.clear();
    idx.clear();
    const float centre = 1.7f - 0.85f * float(c);  // column 1 on the left
    SlFacingQuad(&v, &idx, -0.05f, centre + 0.32f, centre - 0.32f, -0.75f, 0.55f, 0.0f, 0.0f, 0.5f, 1.0f);
    char name[40];
    std::snprintf(name, sizeof name, "startlights_set01_col%02d", c + 1);
    SlMesh(name, v, idx, &lights)->SetParent(root, c_qlSceneNodeInsertTail);
  }
  bool ok = false;
  *scene = qlSceneFileWrite(*root, true, &ok);
  delete root;
  if (!ok) {
    *error = "the scene could not be written";
    return false;
  }
  qlDTFPicture picture;
  picture.width = picture.height = c_slSize;
  picture.colours = SlDrawLights();
  return qlDTFWrite(picture, qlDTF_PS2CT32, false, texture, error);
}

// The files as the disc holds them: the data archive's (game paths) and
// the loose archive beside the track's data for a game reading the disc.
bool SlFiles(std::vector<std::pair<std::string, std::string>>* archived, std::string* zipPath, std::string* zipBytes,
             std::string* error) {
  std::string scene, texture;
  if (!SlBuild(&scene, &texture, error)) return false;
  const std::string hud = std::string("TracksP/") + c_slTrack + "/hud/";
  archived->push_back({hud + "StartLights.QBIN", scene});
  archived->push_back({hud + SlTextureName() + ".dtf", texture});
  bqZipWriter zip;
  if (!zip.AddFile("StartLights.QBIN", scene.data(), scene.size()) ||
      !zip.AddFile((SlTextureName() + ".dtf").c_str(), texture.data(), texture.size())) {
    *error = "the archive could not be written";
    return false;
  }
  *zipPath = "Z8_DEMO/" + hud + "StartLights.zip";
  *zipBytes = zip.Finish();
  return true;
}

int StartLightsBuild(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("startlights-build");
  std::vector<std::pair<std::string, std::string>> files;
  std::string zipPath, zipBytes, error;
  if (!SlFiles(&files, &zipPath, &zipBytes, &error)) {
    std::fprintf(stderr, "startlights-build: %s\n", error.c_str());
    return 1;
  }
  files.push_back({zipPath, zipBytes});
  for (const auto& f : files) {
    const std::string path = std::string(argv[1]) + "/" + f.first;
    if (!z8MakeHostFolders(path.substr(0, path.rfind('/'))) || !z8WriteHostFile(path.c_str(), f.second)) {
      std::fprintf(stderr, "startlights-build: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::printf("startlights %s: %zu bytes, texture %zu bytes\n", files[0].first.c_str(), files[0].second.size(),
              files[1].second.size());
  return 0;
}

// Only a tree with a world has the demo's track and so its gantry.
bool StartLightsData(const char* sourceDir, z8BuildDataOutput& out) {
  struct stat st;
  if (stat((std::string(sourceDir) + "/src/world/world.def").c_str(), &st) != 0) return true;
  std::vector<std::pair<std::string, std::string>> files;
  std::string zipPath, zipBytes, error;
  if (!SlFiles(&files, &zipPath, &zipBytes, &error)) {
    std::fprintf(stderr, "startLights: %s\n", error.c_str());
    return false;
  }
  for (const auto& f : files)
    if (!out.AddArchived(f.first, f.second)) return false;
  return out.AddLoose(zipPath, zipBytes);
}

const z8ToolCommand s_startLightsBuild(
    "startlights-build", "startlights-build OUT",
    "the demo track's floating start-light gantry under OUT as the disc holds it: "
    "TracksP/RSM/hud/StartLights.QBIN (a beam and five lamp columns startlights_set01_col01..05) with its "
    "texture RSM_LIGHTS.dtf (dark lamps left, lit red right), and the same pair in "
    "Z8_DEMO/TracksP/RSM/hud/StartLights.zip",
    &StartLightsBuild);
const z8BuildDataStep s_startLightsStep("startLights", &StartLightsData);

}  // namespace
