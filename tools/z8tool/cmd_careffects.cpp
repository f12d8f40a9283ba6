// The car effects' pictures: the contrail's vapour, the wet wheel spray and
// streak, the brake disc's blur and the four tyre-mark strips (tread blocks,
// soft edges), drawn here and put on the disc as GS 32-bit textures by the
// build-data step "careffects" from data/src/careffects/sprites.txt (PATH
// WIDTH HEIGHT SHAPE). careffects-sprites writes them as PNGs.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "platform/gs/gs_png.h"
#include "tools/z8tool/z8_careffects.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

float CfxClamp(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
float CfxSmooth(float e0, float e1, float x) {
  const float t = CfxClamp((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
// A repeatable value in [0, 1) for an integer cell.
float CfxHash(int x, int y, int seed) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(seed) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return float(h & 0xFFFFu) / 65536.0f;
}
// Smooth value noise with a period of `period` cells along u (so strips tile).
float CfxNoise(float u, float v, int cellsU, int cellsV, int seed) {
  const float x = u * cellsU, y = v * cellsV;
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - x0, fy = y - y0;
  const auto at = [&](int i, int j) { return CfxHash(((i % cellsU) + cellsU) % cellsU, j, seed); };
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float a = at(x0, y0) + sx * (at(x0 + 1, y0) - at(x0, y0));
  const float b = at(x0, y0 + 1) + sx * (at(x0 + 1, y0 + 1) - at(x0, y0 + 1));
  return a + sy * (b - a);
}
uint32_t CfxPack(float r, float g, float b, float a) {
  const auto c = [](float f) { return uint32_t(CfxClamp(f) * 255.0f + 0.5f); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}
// Soft edges across a strip: full inside, nothing at v = 0 and 1.
float CfxEdges(float v, float soft) { return CfxSmooth(0.0f, soft, v) * CfxSmooth(0.0f, soft, 1.0f - v); }

// Thin white vapour: bright along the middle, thinning into wisps.
uint32_t CfxVapour(float u, float v) {
  const float across = std::exp(-(v - 0.5f) * (v - 0.5f) / (2 * 0.16f * 0.16f));
  const float wisp = 0.7f + 0.3f * CfxNoise(u, v, 8, 4, 1);
  return CfxPack(1, 1, 1, across * wisp);
}
// Spray: dense at the road (v 0), breaking into streaks and droplets above.
uint32_t CfxSpray(float u, float v) {
  const float rise = 1.0f - CfxSmooth(0.0f, 1.0f, v);
  const float streaks = 0.55f + 0.45f * CfxNoise(u, v, 16, 3, 2);
  const float drops = CfxHash(int(u * 64), int(v * 32), 3) > 0.93f ? 0.5f : 0.0f;
  return CfxPack(0.92f, 0.95f, 1.0f, CfxClamp(rise * streaks + drops * (1.0f - v)) * 0.85f);
}
// The wet streak a tyre wipes: dark, with the grooves' water lines.
uint32_t CfxWetStreak(float u, float v) {
  const float grooves = 0.75f + 0.25f * std::cos(v * 6.2831853f * 4.0f);
  const float wet = 0.8f + 0.2f * CfxNoise(u, v, 8, 2, 4);
  return CfxPack(0.05f, 0.06f, 0.07f, CfxEdges(v, 0.25f) * grooves * wet * 0.7f);
}
// A spinning disc seen blurred: a hot ring fading to the hub and the rim.
uint32_t CfxDiscBlur(float u, float v) {
  const float dx = 2 * u - 1, dy = 2 * v - 1, r = std::sqrt(dx * dx + dy * dy);
  const float ring = CfxSmooth(0.35f, 0.55f, r) * (1.0f - CfxSmooth(0.85f, 1.0f, r));
  const float angle = std::atan2(dy, dx);
  const float vents = 0.85f + 0.15f * std::cos(angle * 18.0f);
  return CfxPack(1.0f, 0.45f + 0.3f * (1.0f - r), 0.15f, ring * vents);
}
// Tread blocks across the strip, repeating along it; wear breaks them up.
float CfxTread(float u, float v) {
  const float blocks = std::fabs(std::sin(v * 3.14159265f * 5.0f));
  const float sipes = 0.75f + 0.25f * std::fabs(std::cos((u * 4.0f + v * 0.5f) * 3.14159265f * 2.0f));
  return 0.55f + 0.45f * CfxSmooth(0.15f, 0.45f, blocks) * sipes;
}
uint32_t CfxSkidRoad(float u, float v) {
  const float rubber = CfxTread(u, v) * (0.8f + 0.2f * CfxNoise(u, v, 8, 8, 5));
  return CfxPack(0.06f, 0.06f, 0.06f, CfxEdges(v, 0.22f) * rubber);
}
uint32_t CfxSkidGrass(float u, float v) {
  const float torn = 0.5f + 0.5f * CfxNoise(u, v, 8, 8, 6);
  return CfxPack(0.22f, 0.16f, 0.08f, CfxEdges(v, 0.3f) * CfxTread(u, v) * torn);
}
uint32_t CfxSkidSand(float u, float v) {
  const float grains = 0.6f + 0.4f * CfxHash(int(u * 32), int(v * 32), 7);
  return CfxPack(0.45f, 0.36f, 0.22f, CfxEdges(v, 0.3f) * CfxTread(u, v) * grains);
}
uint32_t CfxDriveGrass(float u, float v) {
  const float flattened = 0.7f + 0.3f * CfxNoise(u, v, 4, 8, 8);
  return CfxPack(0.14f, 0.24f, 0.08f, CfxEdges(v, 0.3f) * CfxTread(u, v) * flattened * 0.6f);
}

// A light's glow: a hot white core in a wide soft halo with faint rays.
uint32_t CfxHalo(float u, float v) {
  const float dx = 2 * u - 1, dy = 2 * v - 1, r = std::sqrt(dx * dx + dy * dy);
  const float core = 1.0f - CfxSmooth(0.05f, 0.3f, r);
  const float halo = (1.0f - CfxSmooth(0.1f, 1.0f, r)) * 0.55f;
  const float rays = 0.85f + 0.15f * std::cos(std::atan2(dy, dx) * 6.0f);
  return CfxPack(1, 1, 1, CfxClamp(core + halo * rays * (1.0f - core)));
}
// A light seen in a wet road: a soft streak along v, widest and brightest
// at its foot (v 0), rippled by the water.
uint32_t CfxLightReflection(float u, float v) {
  const float across = std::fabs(2 * u - 1) / (1.0f - 0.5f * v);
  const float ripple = 0.75f + 0.25f * CfxNoise(u, v, 4, 16, 9);
  const float body = (1.0f - CfxSmooth(0.3f, 1.0f, across)) * (1.0f - CfxSmooth(0.2f, 1.0f, v));
  return CfxPack(1, 1, 1, CfxClamp(body * ripple));
}

typedef uint32_t (*CfxShade)(float u, float v);
struct CfxShape {
  const char* name;
  CfxShade shade;
};
const CfxShape s_cfxShapes[] = {{"vapour", &CfxVapour},       {"spray", &CfxSpray},         {"wetstreak", &CfxWetStreak},
                                {"discblur", &CfxDiscBlur},   {"skidroad", &CfxSkidRoad},   {"skidgrass", &CfxSkidGrass},
                                {"skidsand", &CfxSkidSand},   {"drivegrass", &CfxDriveGrass},
                                {"halo", &CfxHalo},           {"lightreflection", &CfxLightReflection}};

struct CfxSprite {
  std::string path;
  int width = 0, height = 0;
  CfxShade shade = nullptr;
};

bool CfxPowerOfTwo(int n) { return n >= 8 && n <= 256 && (n & (n - 1)) == 0; }

bool CfxReadList(const std::string& path, std::vector<CfxSprite>* sprites, const char* who) {
  std::ifstream in(path.c_str());
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", who, path.c_str());
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    CfxSprite s;
    std::string shape;
    if (!(words >> s.path)) continue;
    words >> s.width >> s.height >> shape;
    for (const CfxShape& k : s_cfxShapes)
      if (shape == k.name) s.shade = k.shade;
    if (!s.shade || !CfxPowerOfTwo(s.width) || !CfxPowerOfTwo(s.height)) {
      std::fprintf(stderr, "%s: %s:%d: want PATH WIDTH HEIGHT SHAPE (sizes 8-256, powers of two)\n", who,
                   path.c_str(), number);
      return false;
    }
    sprites->push_back(s);
  }
  return true;
}

std::vector<uint32_t> CfxDraw(const CfxSprite& s) {
  std::vector<uint32_t> px(size_t(s.width * s.height));
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      px[size_t(y * s.width + x)] = s.shade((x + 0.5f) / s.width, (y + 0.5f) / s.height);
  return px;
}

bool CfxBuildData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string list = std::string(sourceDir) + "/src/careffects/sprites.txt";
  struct stat st;
  if (stat(list.c_str(), &st) != 0) return true;
  std::vector<CfxSprite> sprites;
  if (!CfxReadList(list, &sprites, "build-data: careffects")) return false;
  for (const CfxSprite& s : sprites) {
    qlDTFPicture picture;
    picture.width = s.width;
    picture.height = s.height;
    picture.colours = CfxDraw(s);
    std::string dtf, error;
    if (!qlDTFWrite(picture, qlDTF_PS2CT32, false, &dtf, &error)) {
      std::fprintf(stderr, "build-data: careffects: %s: %s\n", s.path.c_str(), error.c_str());
      return false;
    }
    if (!out.AddArchived(s.path, dtf)) return false;
  }
  return true;
}

// Each picture over a mid-grey road colour, as it would lie on the track.
int CfxSprites(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("careffects-sprites");
  std::vector<CfxSprite> sprites;
  if (!CfxReadList(argv[1], &sprites, "careffects-sprites")) return 1;
  const std::string dir = argv[2];
  mkdir(dir.c_str(), 0755);
  for (const CfxSprite& s : sprites) {
    const std::vector<uint32_t> argb = CfxDraw(s);
    std::vector<uint32_t> rgba;
    for (uint32_t c : argb) {
      const float a = (c >> 24) / 255.0f;
      const auto mix = [&](int shift) { return uint32_t(((c >> shift) & 0xFF) * a + 96.0f * (1.0f - a) + 0.5f); };
      rgba.push_back(0xFF000000u | mix(0) << 16 | mix(8) << 8 | mix(16));
    }
    std::string name = s.path.substr(s.path.rfind('/') + 1);
    name = name.substr(0, name.rfind('.'));
    const std::string path = dir + "/" + name + ".png";
    if (!gsPngWrite(path.c_str(), rgba.data(), s.width, s.height)) {
      std::fprintf(stderr, "careffects-sprites: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

}  // namespace

bool z8CarEffectsPicture(const char* shape, int width, int height, std::vector<uint32_t>* argb) {
  for (const CfxShape& k : s_cfxShapes)
    if (std::strcmp(shape, k.name) == 0) {
      CfxSprite s;
      s.width = width;
      s.height = height;
      s.shade = k.shade;
      *argb = CfxDraw(s);
      return true;
    }
  return false;
}

namespace {

const z8ToolCommand s_cfxSprites("careffects-sprites", "careffects-sprites LIST OUTDIR",
                                 "writes the car effects' sprites and tyre-mark strips of a list "
                                 "(data/src/careffects/sprites.txt) as PNGs over a road grey",
                                 &CfxSprites);
const z8BuildDataStep s_cfxStep("careffects", &CfxBuildData);

}  // namespace
