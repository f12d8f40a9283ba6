// The sun's sprites: a soft disc with a hot core, a thin halo ring, a wide
// glare and one ray, drawn here in white (the game tints them) and put on
// the disc as GS 32-bit textures by the build-data step "sky". sky-sprites
// writes the same pictures as PNGs to look at.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "graphics/assets/QL_DTFWriter.h"
#include "platform/gs/gs_png.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

constexpr int c_skySpriteSide = 64;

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

struct SkySprite {
  const char* name;
  SkyAlpha alpha;
};
const SkySprite s_skySpriteTable[] = {
    {"SUN_FLARE_0", &SkyFlare0}, {"SUN_FLARE_1", &SkyFlare1}, {"SUN_GLARE", &SkyGlare}, {"SUN_SPIKE", &SkySpike}};

// 0xAARRGGBB, white with the sprite's alpha.
std::vector<uint32_t> SkyDrawSprite(const SkySprite& s) {
  std::vector<uint32_t> px(size_t(c_skySpriteSide * c_skySpriteSide));
  for (int y = 0; y < c_skySpriteSide; ++y)
    for (int x = 0; x < c_skySpriteSide; ++x) {
      const float u = (float(x) + 0.5f) / float(c_skySpriteSide), v = (float(y) + 0.5f) / float(c_skySpriteSide);
      float a = s.alpha(u, v);
      a = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
      px[size_t(y * c_skySpriteSide + x)] = uint32_t(a * 255.0f + 0.5f) << 24 | 0xFFFFFFu;
    }
  return px;
}

bool SkyBuildData(const char*, z8BuildDataOutput& out) {
  for (const SkySprite& s : s_skySpriteTable) {
    qlDTFPicture picture;
    picture.width = picture.height = c_skySpriteSide;
    picture.colours = SkyDrawSprite(s);
    std::string dtf, error;
    if (!qlDTFWrite(picture, qlDTF_PS2CT32, false, &dtf, &error)) {
      std::fprintf(stderr, "build-data: sky: %s: %s\n", s.name, error.c_str());
      return false;
    }
    if (!out.AddArchived(std::string("sky/") + s.name + ".dtf", dtf)) return false;
  }
  return true;
}

int SkySprites(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("sky-sprites");
  const std::string dir = argv[1];
  mkdir(dir.c_str(), 0755);
  for (const SkySprite& s : s_skySpriteTable) {
    std::vector<uint32_t> argb = SkyDrawSprite(s), rgba;
    // Shown over black, so the picture reads as the sprite looks added to the sky.
    for (uint32_t c : argb) {
      const uint32_t a = c >> 24;
      rgba.push_back(a | a << 8 | a << 16 | 0xFF000000u);
    }
    const std::string path = dir + "/" + s.name + ".png";
    if (!gsPngWrite(path.c_str(), rgba.data(), c_skySpriteSide, c_skySpriteSide)) {
      std::fprintf(stderr, "sky-sprites: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

const z8ToolCommand s_skySprites("sky-sprites", "sky-sprites OUTDIR",
                                 "writes the sun's four sprites (disc, halo, glare, ray) as PNGs, their alpha "
                                 "shown over black",
                                 &SkySprites);
const z8BuildDataStep s_skyStep("sky", &SkyBuildData);

}  // namespace
