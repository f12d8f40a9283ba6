// The sun's sprites: a soft disc with a hot core, a thin halo ring, a wide
// glare and one ray, drawn here in white (the game tints them) and put on
// the disc as GS 32-bit textures by the build-data step "sky" from the list
// data/src/sky/sprites.txt (NAME SIZE SHAPE). sky-sprites writes the same
// pictures as PNGs to look at.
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
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {


float SkySmooth(float e0, float e1, float x) {
  float t = (x - e0) / (e1 - e0);
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return t * t * (3.0f - 2.0f * t);
}

// Alpha for (u, v) in 0..1 across the sprite; colour white, or a faint warm
// tint towards the rim for the glare.
typedef float (*SkyAlpha)(float u, float v);

float SkyRadius(float u, float v) {
  const float dx = 2.0f * u - 1.0f, dy = 2.0f * v - 1.0f;
  return std::sqrt(dx * dx + dy * dy);
}

// The disc: solid to 0.55 of the radius, a soft edge, a faint corona.
float SkyFlare0(float u, float v) {
  const float r = SkyRadius(u, v);
  return 1.0f - SkySmooth(0.45f, 0.62f, r) * 0.8f - SkySmooth(0.62f, 1.0f, r) * 0.2f;
}

// A halo ring for the far flare elements.
float SkyFlare1(float u, float v) {
  const float r = SkyRadius(u, v);
  const float ring = std::exp(-(r - 0.78f) * (r - 0.78f) / (2.0f * 0.07f * 0.07f));
  return 0.85f * ring + 0.15f * (1.0f - SkySmooth(0.0f, 0.8f, r));
}

// The glare: bright centre falling off smoothly to nothing at the rim.
float SkyGlare(float u, float v) {
  const float r = SkyRadius(u, v);
  const float f = 1.0f - SkySmooth(0.0f, 1.0f, r);
  return f * f;
}

// One ray: u runs along it from the sun outwards, v across it.
float SkySpike(float u, float v) {
  const float across = std::sin(3.14159265f * v);
  return std::pow(1.0f - u, 1.5f) * across * across;
}

struct SkyShape {
  const char* name;
  SkyAlpha alpha;
};
const SkyShape s_skyShapes[] = {{"disc", &SkyFlare0}, {"ring", &SkyFlare1}, {"glare", &SkyGlare}, {"ray", &SkySpike}};

struct SkySprite {
  std::string name;
  int size = 0;
  SkyAlpha alpha = nullptr;
};

// The list's sprites; false (with the line said on stderr) on a bad line.
bool SkyReadList(const std::string& path, std::vector<SkySprite>* sprites, const char* who) {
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
    SkySprite s;
    std::string shape;
    if (!(words >> s.name)) continue;
    words >> s.size >> shape;
    for (const SkyShape& k : s_skyShapes)
      if (shape == k.name) s.alpha = k.alpha;
    // Square, a power of two the GS can sample, 8 to 256 texels.
    if (!s.alpha || s.size < 8 || s.size > 256 || (s.size & (s.size - 1)) != 0) {
      std::fprintf(stderr, "%s: %s:%d: want NAME SIZE disc|ring|glare|ray (SIZE 8-256, a power of two)\n", who,
                   path.c_str(), number);
      return false;
    }
    sprites->push_back(s);
  }
  return true;
}

// 0xAARRGGBB, white with the sprite's alpha.
std::vector<uint32_t> SkyDrawSprite(const SkySprite& s) {
  const int n = s.size;
  std::vector<uint32_t> px(size_t(n * n));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float u = (float(x) + 0.5f) / float(n), v = (float(y) + 0.5f) / float(n);
      float a = s.alpha(u, v);
      a = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
      px[size_t(y * n + x)] = uint32_t(a * 255.0f + 0.5f) << 24 | 0xFFFFFFu;
    }
  return px;
}

// From data/src/sky/sprites.txt (nothing without it).
bool SkyBuildData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string list = std::string(sourceDir) + "/src/sky/sprites.txt";
  struct stat st;
  if (stat(list.c_str(), &st) != 0) return true;
  std::vector<SkySprite> sprites;
  if (!SkyReadList(list, &sprites, "build-data: sky")) return false;
  for (const SkySprite& s : sprites) {
    qlDTFPicture picture;
    picture.width = picture.height = s.size;
    picture.colours = SkyDrawSprite(s);
    std::string dtf, error;
    if (!qlDTFWrite(picture, qlDTF_PS2CT32, false, &dtf, &error)) {
      std::fprintf(stderr, "build-data: sky: %s: %s\n", s.name.c_str(), error.c_str());
      return false;
    }
    if (!out.AddArchived(std::string("sky/") + s.name + ".dtf", dtf)) return false;
  }
  return true;
}

int SkySprites(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("sky-sprites");
  std::vector<SkySprite> sprites;
  if (!SkyReadList(argv[1], &sprites, "sky-sprites")) return 1;
  const std::string dir = argv[2];
  mkdir(dir.c_str(), 0755);
  for (const SkySprite& s : sprites) {
    std::vector<uint32_t> argb = SkyDrawSprite(s), rgba;
    // Shown over black, so the picture reads as the sprite looks added to the sky.
    for (uint32_t c : argb) {
      const uint32_t a = c >> 24;
      rgba.push_back(a | a << 8 | a << 16 | 0xFF000000u);
    }
    const std::string path = dir + "/" + s.name + ".png";
    if (!gsPngWrite(path.c_str(), rgba.data(), s.size, s.size)) {
      std::fprintf(stderr, "sky-sprites: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

const z8ToolCommand s_skySprites("sky-sprites", "sky-sprites LIST OUTDIR",
                                 "writes the sprites of a sprite list (data/src/sky/sprites.txt: NAME SIZE "
                                 "disc|ring|glare|ray) as PNGs, their alpha shown over black",
                                 &SkySprites);
const z8BuildDataStep s_skyStep("sky", &SkyBuildData);

}  // namespace
