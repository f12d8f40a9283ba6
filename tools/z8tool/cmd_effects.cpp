// The race's particle and flash sprites, drawn here and put on the disc as
// GS 32-bit textures under "effects/PS2/" by the build-data step "effects"
// from data/src/effects/sprites.txt (NAME SIZE SHAPE); and each world
// circuit's crowd points, a point per grandstand seat block, as
// "Tracks/NAME/CrowdPoints.cpd". effects-sprites writes the sprites as PNGs.
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "environment/GX_Crowd.h"
#include "foundation/BQ_MemoryStream.h"
#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "platform/gs/gs_png.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/trackbuild/TB_TrackBuild.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

float FxClamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Eases from 0 at or below e0 to 1 at or above e1, with level ends. e0 and e1 must differ, since
// their difference is the divisor. FxSmooth(0.2, 1.0, 0.6) has t = 0.5 and gives 0.25 * 2 = 0.5.
float FxSmooth(float e0, float e1, float x) {
  const float t = FxClamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

// A fixed value noise in 0..1, smooth across cells of the given count.
float FxNoise(float u, float v, int cells, uint32_t seed) {
  // The sums are unsigned so that they wrap by definition. The same cell corner and seed give the
  // same value on every run, which keeps the drawn sprites repeatable; the low 16 bits are scaled
  // to 0..1.
  auto hash = [seed](int x, int y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
  };
  const float x = u * float(cells), y = v * float(cells);
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = FxSmooth(0.0f, 1.0f, x - float(x0)), fy = FxSmooth(0.0f, 1.0f, y - float(y0));
  const float a = hash(x0, y0), b = hash(x0 + 1, y0), c = hash(x0, y0 + 1), d = hash(x0 + 1, y0 + 1);
  // Bilinear blend of the four corner values: fx = fy = 0 gives a, fx = 1 with fy = 0 gives b, and
  // both at 1 give d. Neighbouring cells share corners, so no seam shows between them.
  return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}

// Distance from the sprite's middle: 0 at the centre, 1 at the middle of an edge and about 1.41 in
// a corner. A shape whose alpha reaches 0 by radius 1 therefore leaves the corners clear.
float FxRadius(float u, float v) {
  const float dx = 2.0f * u - 1.0f, dy = 2.0f * v - 1.0f;
  return std::sqrt(dx * dx + dy * dy);
}

// Each shape gives grey (0..1) and alpha for (u, v) across the sprite.
struct FxTexel {
  float grey, alpha;
};
typedef FxTexel (*FxShape)(float u, float v);

FxTexel FxFlare(float u, float v) {
  const float r = FxRadius(u, v);
  const float core = 1.0f - FxSmooth(0.1f, 0.35f, r);
  const float glow = (1.0f - FxSmooth(0.2f, 1.0f, r)) * 0.6f;
  // The glow only fills what the core leaves over, so the sum passes smoothly from one to the
  // other without exceeding 1.
  return {1.0f, FxClamp01(core + glow * (1.0f - core))};
}

FxTexel FxChunk(float u, float v) {
  // The noise moves the radius by up to 0.175 either way, which turns the round outline into a
  // ragged one before the alpha edge at 0.55 to 0.75 is applied.
  const float r = FxRadius(u, v) + 0.35f * (FxNoise(u, v, 3, 7) - 0.5f);
  const float lit = 0.55f + 0.45f * FxClamp01(1.0f - (u + v));  // lit from the upper left
  return {FxClamp01(lit * (0.8f + 0.2f * FxNoise(u, v, 6, 3))), 1.0f - FxSmooth(0.55f, 0.75f, r)};
}

FxTexel FxSmoke(float u, float v) {
  // The weights add up to 1, so lumps stays in 0..1 and the grey below stays in 0.85..1. Each
  // octave has its own seed so that their patterns do not line up.
  const float lumps = 0.55f * FxNoise(u, v, 4, 11) + 0.3f * FxNoise(u, v, 8, 12) + 0.15f * FxNoise(u, v, 16, 13);
  const float r = FxRadius(u, v);
  const float body = 1.0f - FxSmooth(0.3f, 1.0f, r + 0.35f * (lumps - 0.5f));
  return {0.85f + 0.15f * lumps, FxClamp01(body * (0.55f + 0.45f * lumps))};
}

FxTexel FxSprayTail(float u, float v) {
  // Thrown-up water: a dense billowing body over the particle, lumpy and
  // soft at its rim, with fine droplet streaks falling along v; its lower
  // part thins, where the road hides it anyway. Dense: each particle is
  // faint, the plume is their overlap.
  const float lumps = 0.5f * FxNoise(u, v, 4, 21) + 0.3f * FxNoise(u, v, 8, 22) + 0.2f * FxNoise(u, v, 16, 23);
  // The 0.9 puts the body's centre at v = 0.45, a little above the sprite's middle.
  const float dx = 2.0f * u - 1.0f, dy = 2.0f * v - 0.9f;
  const float r = std::sqrt(dx * dx + dy * dy) + 0.25f * (lumps - 0.5f);
  const float body = 1.0f - FxSmooth(0.55f, 0.98f, r);
  // Scaling u by 6 and v by 0.5 over 6 cells gives 36 cells across but 3 down, which stretches the
  // noise into streaks along v.
  const float streaks = 0.88f + 0.12f * FxNoise(u * 6.0f, v * 0.5f, 6, 24);
  const float foot = 1.0f - FxSmooth(0.8f, 1.0f, v);
  return {0.92f + 0.08f * lumps, FxClamp01(body * streaks * foot)};
}

FxTexel FxCameraFlare(float u, float v) {
  const float dx = std::fabs(2.0f * u - 1.0f), dy = std::fabs(2.0f * v - 1.0f);
  const float r = std::sqrt(dx * dx + dy * dy);
  const float core = 1.0f - FxSmooth(0.05f, 0.3f, r);
  // Two crossed arms, each 0.08 to either side of its axis where the sprite spans -1..1. An arm
  // fades with distance from its axis and also towards its tip, and fmax keeps the crossing from
  // being counted twice.
  const float star = std::fmax(FxClamp01(1.0f - dx / 0.08f) * (1.0f - dy), FxClamp01(1.0f - dy / 0.08f) * (1.0f - dx));
  const float halo = (1.0f - FxSmooth(0.1f, 0.8f, r)) * 0.35f;
  return {1.0f, FxClamp01(core + star + halo)};
}

struct FxSprite {
  std::string name;
  int size = 0;
  FxShape shape = nullptr;
};

// Text after '#' is dropped, blank lines are skipped and words after SHAPE are ignored. The first
// bad line stops the read with its number; entries before it have already been added to out by
// then.
bool FxReadList(const std::string& path, std::vector<FxSprite>* out, const char* who) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", who, path.c_str());
    return false;
  }
  static const struct {
    const char* name;
    FxShape shape;
  } c_shapes[] = {{"flare", &FxFlare}, {"chunk", &FxChunk}, {"smoke", &FxSmoke}, {"spraytail", &FxSprayTail},
                  {"cameraflare", &FxCameraFlare}};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    FxSprite s;
    std::string shape;
    if (!(words >> s.name)) continue;
    // A power of two shares no bit with the number below it: 64 & 63 is 0 and passes, while 48 &
    // 47 is 32 and is refused.
    if (!(words >> s.size >> shape) || s.size < 4 || s.size > 256 || (s.size & (s.size - 1))) {
      std::fprintf(stderr, "%s: %s line %d: NAME SIZE SHAPE, SIZE a power of two from 4 to 256\n", who,
                   path.c_str(), number);
      return false;
    }
    for (const auto& c : c_shapes)
      if (shape == c.name) s.shape = c.shape;
    if (!s.shape) {
      std::fprintf(stderr, "%s: %s line %d: no shape \"%s\"\n", who, path.c_str(), number, shape.c_str());
      return false;
    }
    out->push_back(s);
  }
  return true;
}

// 0xAARRGGBB.
std::vector<uint32_t> FxDraw(const FxSprite& s) {
  const int n = s.size;
  std::vector<uint32_t> px(size_t(n * n));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Samples at pixel centres, so a 4-wide sprite is read at 0.125, 0.375, 0.625 and 0.875 and
      // comes out even about its middle.
      const FxTexel t = s.shape((float(x) + 0.5f) / float(n), (float(y) + 0.5f) / float(n));
      const uint32_t g = uint32_t(FxClamp01(t.grey) * 255.0f + 0.5f);
      px[size_t(y * n + x)] = uint32_t(FxClamp01(t.alpha) * 255.0f + 0.5f) << 24 | g << 16 | g << 8 | g;
    }
  return px;
}

// The crowd points file of a circuit's stands.
std::string FxCrowdPointsFile(const std::vector<mlVector3D>& points) {
  // The global is put back only after the inner scope has closed, so neither making nor destroying
  // the temporary crowd can leave it changed for the caller.
  reCrowdPoints* saved = reCrowdPoints::s_instance;
  std::string bytes;
  {
    reCrowdPoints crowd("");
    crowd.SetPoints(points);
    bqBinaryGrowingOutputStream out;
    crowd.StreamData(out);
    bytes = out.Bytes();
  }
  reCrowdPoints::s_instance = saved;
  return bytes;
}

// Both inputs are optional: without a sprite list no textures are made, and without world.def the
// step ends successfully with no crowds. False means an input that is there could not be used, or
// an output could not be added.
bool FxBuildData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string list = std::string(sourceDir) + "/src/effects/sprites.txt";
  struct stat st;
  if (stat(list.c_str(), &st) == 0) {
    std::vector<FxSprite> sprites;
    if (!FxReadList(list, &sprites, "build-data: effects")) return false;
    for (const FxSprite& s : sprites) {
      qlDTFPicture picture;
      picture.width = picture.height = s.size;
      picture.colours = FxDraw(s);
      std::string dtf, error;
      if (!qlDTFWrite(picture, qlDTF_PS2CT32, false, &dtf, &error)) {
        std::fprintf(stderr, "build-data: effects: %s: %s\n", s.name.c_str(), error.c_str());
        return false;
      }
      if (!out.AddArchived("effects/PS2/" + s.name + ".dtf", dtf)) return false;
    }
  }
  // Every world circuit with stands gets its crowd.
  std::string worldText;
  const std::string world = std::string(sourceDir) + "/src/world/world.def";
  if (!z8ReadHostFile(world.c_str(), &worldText)) return true;
  std::istringstream lines(worldText);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key, name;
    if (!(words >> key) || key != "Circuit" || !(words >> name)) continue;
    const std::string path = std::string(sourceDir) + "/src/circuits/" + name;
    // A circuit named in world.def but with no source folder is passed over; one whose folder
    // exists but fails to load ends the step.
    if (stat(path.c_str(), &st) != 0) continue;
    ciCircuit circuit;
    std::string error;
    if (!circuit.Load(path, &error)) {
      std::fprintf(stderr, "build-data: effects: %s\n", error.c_str());
      return false;
    }
    if (circuit.m_grandstands.empty()) continue;
    std::string prefix = circuit.m_name;
    // toupper needs a value in unsigned char range, and a plain char may be negative.
    for (char& ch : prefix) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    if (!out.AddArchived("Tracks/" + prefix + "/CrowdPoints.cpd", FxCrowdPointsFile(tbCrowdPoints(circuit))))
      return false;
  }
  return true;
}

int FxSprites(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("effects-sprites");
  std::vector<FxSprite> sprites;
  if (!FxReadList(argv[1], &sprites, "effects-sprites")) return 1;
  const std::string dir = argv[2];
  // The result is not checked because the folder may already exist; if it could not be made, the
  // first PNG write reports it.
  mkdir(dir.c_str(), 0755);
  for (const FxSprite& s : sprites) {
    // Over a mid grey, so both the shape and its shading show.
    std::vector<uint32_t> rgba;
    for (uint32_t c : FxDraw(s)) {
      // One channel is enough, as FxDraw gives all three the same grey. For alpha 128 and grey 255
      // the blend is 128.0 + 47.8, which is written as 176.
      const float a = float(c >> 24) / 255.0f, g = float(c & 0xFF);
      const uint32_t v = uint32_t(g * a + 96.0f * (1.0f - a) + 0.5f);
      rgba.push_back(v | v << 8 | v << 16 | 0xFF000000u);
    }
    const std::string path = dir + "/" + s.name + ".png";
    if (!gsPngWrite(path.c_str(), rgba.data(), s.size, s.size)) {
      std::fprintf(stderr, "effects-sprites: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

const z8ToolCommand s_fxSprites("effects-sprites", "effects-sprites LIST OUTDIR",
                                "writes the particle and flash sprites of a sprite list (data/src/effects/sprites.txt: "
                                "NAME SIZE flare|chunk|smoke|spraytail|cameraflare) as PNGs over grey",
                                &FxSprites);
const z8BuildDataStep s_fxStep("effects", &FxBuildData);

}  // namespace
