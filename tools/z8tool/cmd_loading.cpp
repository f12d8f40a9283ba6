// The loading screen's picture: z8tool loading-picture draws a circuit's plan
// (road, kerbs, pit lane, start line) from its description over a dusk sky,
// with the track's name; with --splash it draws the demo's closing card (the
// raced circuit's plan faded into the night, the game's title and a word of
// thanks). The build-data step "loading" draws the raced circuit's picture
// and the card, cuts each into the six 256 x 256 tiles the loading screen
// shows (three across, two down) and makes the bar's texture.
#include <png.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/assets/QL_DTFWriter.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

const int c_lpWidth = 768;
const int c_lpHeight = 512;
const int c_lpTile = 256;
const char* const c_lpFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct LpColour {
  float r, g, b;
};

class LpCanvas {
 public:
  LpCanvas() : m_px(size_t(c_lpWidth) * c_lpHeight) {}
  // Everything drawn from here on is blended at this strength.
  void SetOpacity(float opacity) { m_opacity = opacity; }
  void Blend(int x, int y, const LpColour& c, float a) {
    a *= m_opacity;
    if (x < 0 || y < 0 || x >= c_lpWidth || y >= c_lpHeight || a <= 0.0f) return;
    LpColour& p = m_px[size_t(x + c_lpWidth * y)];
    if (a > 1.0f) a = 1.0f;
    p.r += (c.r - p.r) * a;
    p.g += (c.g - p.g) * a;
    p.b += (c.b - p.b) * a;
  }
  void Set(int x, int y, const LpColour& c) { m_px[size_t(x + c_lpWidth * y)] = c; }
  uint32_t Packed(int x, int y) const {
    const LpColour& p = m_px[size_t(x + c_lpWidth * y)];
    const auto ch = [](float v) { return uint32_t(v <= 0.0f ? 0 : v >= 1.0f ? 255 : int(v * 255.0f + 0.5f)); };
    return 0xFF000000u | ch(p.r) << 16 | ch(p.g) << 8 | ch(p.b);
  }

  // A convex quadrilateral (corners in order), 4 x 4 samples a pixel.
  void FillQuad(const float (*q)[2], const LpColour& c) {
    float x0 = q[0][0], x1 = q[0][0], y0 = q[0][1], y1 = q[0][1];
    for (int i = 1; i < 4; ++i) {
      x0 = std::fmin(x0, q[i][0]);
      x1 = std::fmax(x1, q[i][0]);
      y0 = std::fmin(y0, q[i][1]);
      y1 = std::fmax(y1, q[i][1]);
    }
    float area = 0.0f;
    for (int i = 0; i < 4; ++i) area += q[i][0] * q[(i + 1) % 4][1] - q[(i + 1) % 4][0] * q[i][1];
    const float sign = area < 0.0f ? -1.0f : 1.0f;
    for (int y = int(std::floor(y0)); y <= int(std::floor(y1)); ++y)
      for (int x = int(std::floor(x0)); x <= int(std::floor(x1)); ++x) {
        int inside = 0;
        for (int s = 0; s < 16; ++s) {
          const float px = float(x) + (float(s % 4) + 0.5f) / 4.0f, py = float(y) + (float(s / 4) + 0.5f) / 4.0f;
          bool in = true;
          for (int i = 0; i < 4 && in; ++i) {
            const float* a = q[i];
            const float* b = q[(i + 1) % 4];
            in = sign * ((b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])) >= 0.0f;
          }
          inside += in;
        }
        Blend(x, y, c, float(inside) / 16.0f);
      }
  }

 private:
  std::vector<LpColour> m_px;
  float m_opacity = 1.0f;
};

// World plan to picture: the circuit fitted into the picture's visible part
// above the loading bar, north up.
struct LpPlan {
  float scale = 1.0f, ox = 0.0f, oy = 0.0f;
  void At(const mlVector3D& p, float* out) const {
    out[0] = ox + p.x * scale;
    out[1] = oy - p.y * scale;
  }
};

LpPlan LpFit(const std::vector<ciSample>& line) {
  float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
  for (const ciSample& s : line) {
    x0 = std::fmin(x0, s.position.x);
    x1 = std::fmax(x1, s.position.x);
    y0 = std::fmin(y0, s.position.y);
    y1 = std::fmax(y1, s.position.y);
  }
  // The display shows 640 x 448; the name sits above, the bar below at 380.
  const float left = 40.0f, right = 600.0f, top = 84.0f, bottom = 356.0f;
  LpPlan plan;
  plan.scale = std::fmin((right - left) / std::fmax(x1 - x0, 1.0f), (bottom - top) / std::fmax(y1 - y0, 1.0f));
  plan.ox = 0.5f * (left + right) - 0.5f * (x0 + x1) * plan.scale;
  plan.oy = 0.5f * (top + bottom) + 0.5f * (y0 + y1) * plan.scale;
  return plan;
}

// A band along a sampled line between two left offsets, by segment; colour
// chosen per segment (kerb stripes), null to skip it.
template <typename ColourOf>
void LpBand(LpCanvas& canvas, const LpPlan& plan, const std::vector<ciSample>& line, bool closed, float minPixels,
            ColourOf colourOf, float (*inner)(const ciSample&), float (*outer)(const ciSample&)) {
  const size_t n = line.size();
  for (size_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
    const ciSample& a = line[i];
    const ciSample& b = line[(i + 1) % n];
    const LpColour* c = colourOf(a, i);
    if (!c) continue;
    float ia = inner(a), oa = outer(a), ib = inner(b), ob = outer(b);
    // Thin bands keep a visible width at the plan's scale.
    const float widen = 0.5f * std::fmax(0.0f, minPixels / plan.scale - (oa - ia));
    ia -= widen, oa += widen, ib -= widen, ob += widen;
    float q[4][2];
    plan.At(a.position + a.left * ia, q[0]);
    plan.At(a.position + a.left * oa, q[1]);
    plan.At(b.position + b.left * ob, q[2]);
    plan.At(b.position + b.left * ib, q[3]);
    canvas.FillQuad(q, *c);
  }
}

bool LpText(LpCanvas& canvas, const std::string& text, int pixels, int baseline, std::string* error,
            const LpColour& colour = LpColour{1.0f, 0.97f, 0.9f}) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, c_lpFont, 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0) {
    if (library) FT_Done_FreeType(library);
    *error = std::string("cannot open ") + c_lpFont;
    return false;
  }
  int width = 0;
  for (unsigned char ch : text)
    if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING) == 0) width += int((face->glyph->advance.x + 32) >> 6);
  const LpColour shadow = {0.05f, 0.03f, 0.08f}, white = colour;
  for (int pass = 0; pass < 2; ++pass) {
    int x = (640 - width) / 2 + (pass == 0 ? 3 : 0);
    const int base = baseline + (pass == 0 ? 3 : 0);
    for (unsigned char ch : text) {
      if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
      const FT_GlyphSlot g = face->glyph;
      for (unsigned r = 0; r < g->bitmap.rows; ++r)
        for (unsigned c = 0; c < g->bitmap.width; ++c)
          canvas.Blend(x + g->bitmap_left + int(c), base - g->bitmap_top + int(r), pass == 0 ? shadow : white,
                       float(g->bitmap.buffer[r * unsigned(g->bitmap.pitch) + c]) / (pass == 0 ? 400.0f : 255.0f));
      x += int((g->advance.x + 32) >> 6);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return true;
}

float LpRoadLeft(const ciSample& s) { return 0.5f * s.width; }
float LpRoadRight(const ciSample& s) { return -0.5f * s.width; }
float LpKerbLeftOuter(const ciSample& s) { return 0.5f * s.width + s.side[0].kerb.width; }
float LpKerbRightOuter(const ciSample& s) { return -0.5f * s.width - s.side[1].kerb.width; }
float LpEdgeLeft(const ciSample& s) { return 0.5f * s.width + s.side[0].kerb.width + 2.0f; }
float LpEdgeRight(const ciSample& s) { return -0.5f * s.width - s.side[1].kerb.width - 2.0f; }

// The circuit's plan: outline, road, pit lane, kerbs and the start line.
void LpPlanOnto(LpCanvas& canvas, const ciCircuit& circuit, const std::vector<ciSample>& line) {
  const LpPlan plan = LpFit(line);
  const LpColour outline = {0.04f, 0.04f, 0.06f}, road = {0.30f, 0.30f, 0.33f}, pit = {0.52f, 0.52f, 0.56f};
  const LpColour red = {0.85f, 0.1f, 0.08f}, white = {0.95f, 0.95f, 0.95f}, black = {0.02f, 0.02f, 0.02f};
  const auto always = [&](const LpColour* c) { return [c](const ciSample&, size_t) { return c; }; };
  LpBand(canvas, plan, line, true, 7.0f, always(&outline), LpEdgeRight, LpEdgeLeft);
  LpBand(canvas, plan, line, true, 4.0f, always(&road), LpRoadRight, LpRoadLeft);
  // The pit lane over the straight's edge it runs beside.
  const std::vector<ciSample> pitLane = circuit.SamplePitLane();
  if (pitLane.size() >= 2) LpBand(canvas, plan, pitLane, false, 2.5f, always(&pit), LpRoadRight, LpRoadLeft);
  // Kerbs in red and white, a stripe every four metres.
  const auto kerb = [&](int side) {
    return [&, side](const ciSample& s, size_t) -> const LpColour* {
      if (s.side[side].kerb.width <= 0.0f) return nullptr;
      return int(s.distance / 4.0f) % 2 ? &red : &white;
    };
  };
  LpBand(canvas, plan, line, true, 2.5f, kerb(0), LpRoadLeft, LpKerbLeftOuter);
  LpBand(canvas, plan, line, true, 2.5f, kerb(1), LpKerbRightOuter, LpRoadRight);
  // The start line: a chequered bar across the road, drawn wider than life.
  const ciAlong at = ciAlongAt(line, circuit.Length(), true, circuit.m_start);
  const float half = 0.5f * at.width + 6.0f / plan.scale, depth = 5.0f / plan.scale;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 2; ++j) {
      const float u0 = -half + 2.0f * half * float(i) / 6.0f, u1 = -half + 2.0f * half * float(i + 1) / 6.0f;
      const float v0 = depth * float(j - 1), v1 = depth * float(j);
      float q[4][2];
      plan.At(at.position + at.left * u0 + at.tangent * v0, q[0]);
      plan.At(at.position + at.left * u1 + at.tangent * v0, q[1]);
      plan.At(at.position + at.left * u1 + at.tangent * v1, q[2]);
      plan.At(at.position + at.left * u0 + at.tangent * v1, q[3]);
      canvas.FillQuad(q, (i + j) % 2 ? black : white);
    }
}

void LpPixels(const LpCanvas& canvas, std::vector<uint32_t>* out) {
  out->resize(size_t(c_lpWidth) * c_lpHeight);
  for (int y = 0; y < c_lpHeight; ++y)
    for (int x = 0; x < c_lpWidth; ++x) (*out)[size_t(x + c_lpWidth * y)] = canvas.Packed(x, y);
}

bool LpDraw(const ciCircuit& circuit, const std::string& name, std::vector<uint32_t>* out, std::string* error) {
  const std::vector<ciSample> line = circuit.SampleCentreLine();
  if (line.size() < 3) {
    *error = "the circuit has no centre line";
    return false;
  }
  LpCanvas canvas;
  // Dusk: deep blue overhead to a warm horizon at the picture's foot.
  for (int y = 0; y < c_lpHeight; ++y) {
    const float t = float(y) / float(c_lpHeight - 1);
    const LpColour c = {0.08f + 0.72f * t * t, 0.09f + 0.33f * t * t, 0.25f + 0.05f * t};
    for (int x = 0; x < c_lpWidth; ++x) canvas.Set(x, y, c);
  }
  LpPlanOnto(canvas, circuit, line);
  if (!LpText(canvas, name, 34, 58, error)) return false;
  LpPixels(canvas, out);
  return true;
}

// The game's own title on the closing card.
const char* const c_lpTitle = "ZENITH GRAND PRIX";

// The closing card: night over the circuit, its plan a faint memory, the
// title with a chequered rule under it and the thanks below.
bool LpDrawSplash(const ciCircuit& circuit, std::vector<uint32_t>* out, std::string* error) {
  const std::vector<ciSample> line = circuit.SampleCentreLine();
  if (line.size() < 3) {
    *error = "the circuit has no centre line";
    return false;
  }
  LpCanvas canvas;
  for (int y = 0; y < c_lpHeight; ++y) {
    const float t = float(y) / float(c_lpHeight - 1);
    const LpColour c = {0.02f + 0.10f * t, 0.03f + 0.05f * t, 0.10f + 0.12f * t};
    for (int x = 0; x < c_lpWidth; ++x) canvas.Set(x, y, c);
  }
  canvas.SetOpacity(0.35f);
  LpPlanOnto(canvas, circuit, line);
  canvas.SetOpacity(1.0f);
  if (!LpText(canvas, c_lpTitle, 50, 150, error, LpColour{1.0f, 0.78f, 0.18f})) return false;
  // The chequered rule: two rows of squares across the middle of the display.
  const LpColour black = {0.02f, 0.02f, 0.02f}, white = {0.95f, 0.95f, 0.95f};
  const int square = 10, left = 120, top = 172;
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 2; ++j) {
      const float x0 = float(left + square * i), y0 = float(top + square * j);
      const float q[4][2] = {{x0, y0}, {x0 + square, y0}, {x0 + square, y0 + square}, {x0, y0 + square}};
      canvas.FillQuad(q, (i + j) % 2 ? black : white);
    }
  if (!LpText(canvas, "Thanks for playing", 40, 290, error)) return false;
  LpPixels(canvas, out);
  return true;
}

bool LpWritePNG(const std::string& path, int width, int height, const std::vector<uint32_t>& px) {
  std::vector<png_byte> rgba(size_t(width) * height * 4);
  for (size_t i = 0; i < px.size(); ++i) {
    rgba[4 * i + 0] = png_byte(px[i] >> 16);
    rgba[4 * i + 1] = png_byte(px[i] >> 8);
    rgba[4 * i + 2] = png_byte(px[i]);
    rgba[4 * i + 3] = png_byte(px[i] >> 24);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool LpWorldTrack(const std::string& worldPath, const std::string& abbreviation, std::string* name,
                  std::string* circuit);

int LoadingPicture(int argc, char** argv) {
  const bool splash = argc >= 2 && std::string(argv[1]) == "--splash";
  if (splash ? argc != 3 && argc != 4 : argc != 3 && !(argc == 5 && std::string(argv[3]) == "--name"))
    return z8ToolUsage("loading-picture");
  std::string circuitPath, name, error;
  if (splash && argc == 4) {
    circuitPath = argv[3];
  } else if (splash) {
    // The raced circuit of the source tree the tool runs in.
    std::string circuitName;
    if (!LpWorldTrack("data/src/world/world.def", "RSM", &name, &circuitName)) {
      std::fprintf(stderr, "loading-picture: no RSM circuit in data/src/world/world.def (give CIRCUIT)\n");
      return 1;
    }
    circuitPath = "data/src/circuits/" + circuitName;
  } else {
    circuitPath = argv[1];
  }
  const char* outPath = argv[2];
  ciCircuit circuit;
  if (!circuit.Load(circuitPath, &error)) {
    std::fprintf(stderr, "loading-picture: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint32_t> px;
  const bool drawn = splash ? LpDrawSplash(circuit, &px, &error) : LpDraw(circuit, argc == 5 ? argv[4] : circuit.m_name, &px, &error);
  if (!drawn) {
    std::fprintf(stderr, "loading-picture: %s\n", error.c_str());
    return 1;
  }
  if (!LpWritePNG(outPath, c_lpWidth, c_lpHeight, px)) {
    std::fprintf(stderr, "loading-picture: cannot write %s\n", outPath);
    return 1;
  }
  return 0;
}

// The world's track of an abbreviation: its display name and circuit file.
bool LpWorldTrack(const std::string& worldPath, const std::string& abbreviation, std::string* name,
                  std::string* circuit) {
  std::ifstream in(worldPath);
  std::string line, blockName, blockAbbreviation, blockCircuit;
  bool inTrack = false, found = false;
  const auto close = [&] {
    if (inTrack && blockAbbreviation == abbreviation && !blockCircuit.empty()) {
      *name = blockName;
      *circuit = blockCircuit;
      found = true;
    }
  };
  while (std::getline(in, line) && !found) {
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    if (key == "Track") {
      close();
      inTrack = true;
      blockName.clear(), blockAbbreviation.clear(), blockCircuit.clear();
    } else if (inTrack && key == "Name") {
      const size_t a = line.find('"'), b = line.rfind('"');
      if (a != std::string::npos && b > a) blockName = line.substr(a + 1, b - a - 1);
    } else if (inTrack && key == "Abbreviation") {
      words >> blockAbbreviation;
    } else if (inTrack && key == "Circuit") {
      words >> blockCircuit;
    } else if (key.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == 0 && line[0] != '\t' && line[0] != ' ') {
      close();
      inTrack = false;
    }
  }
  close();
  return found;
}

bool LpAddTexture(z8BuildDataOutput& out, const std::string& path, const qlDTFPicture& picture) {
  std::string dtf, error;
  if (!qlDTFWrite(picture, qlDTF_PS2CT32, false, &dtf, &error)) {
    std::fprintf(stderr, "loading: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return out.AddArchived(path, dtf);
}

// The picture as the loading screen's six tiles, load_00 to load_05.
bool LpAddTiles(z8BuildDataOutput& out, const std::string& folder, const std::vector<uint32_t>& px) {
  for (int i = 0; i < 6; ++i) {
    qlDTFPicture tile;
    tile.width = tile.height = c_lpTile;
    tile.colours.resize(size_t(c_lpTile) * c_lpTile);
    const int x0 = c_lpTile * (i % 3), y0 = c_lpTile * (i / 3);
    for (int y = 0; y < c_lpTile; ++y)
      for (int x = 0; x < c_lpTile; ++x)
        tile.colours[size_t(x + c_lpTile * y)] = px[size_t(x0 + x + c_lpWidth * (y0 + y))];
    if (!LpAddTexture(out, folder + "load_0" + std::to_string(i) + ".dtf", tile)) return false;
  }
  return true;
}

bool BuildLoading(const char* sourceDir, z8BuildDataOutput& out) {
  std::string name, circuitName, error;
  // Sources without the raced circuit (a tool's own small tree) have no
  // picture to draw; the manifest's check catches a game tree without one.
  if (!LpWorldTrack(std::string(sourceDir) + "/src/world/world.def", "RSM", &name, &circuitName)) return true;
  const std::string circuitPath = std::string(sourceDir) + "/src/circuits/" + circuitName;
  if (FILE* f = std::fopen(circuitPath.c_str(), "rb"))
    std::fclose(f);
  else
    return true;
  ciCircuit circuit;
  std::vector<uint32_t> px;
  if (!circuit.Load(circuitPath, &error) ||
      !LpDraw(circuit, name, &px, &error)) {
    std::fprintf(stderr, "loading: %s\n", error.c_str());
    return false;
  }
  std::vector<uint32_t> card;
  if (!LpDrawSplash(circuit, &card, &error)) {
    std::fprintf(stderr, "loading: %s\n", error.c_str());
    return false;
  }
  if (!LpAddTiles(out, "loading/rsm/", px) || !LpAddTiles(out, "loading/splash512/", card)) return false;
  // The bar's fill: amber to red along its length, lit along its top edge.
  qlDTFPicture bar;
  bar.width = 64;
  bar.height = 8;
  for (int y = 0; y < bar.height; ++y)
    for (int x = 0; x < bar.width; ++x) {
      const float t = float(x) / float(bar.width - 1), lit = y < 2 ? 1.0f : 0.8f;
      const uint32_t r = uint32_t(255.0f * lit), g = uint32_t((190.0f - 150.0f * t) * lit), b = uint32_t(30.0f * lit);
      bar.colours.push_back(0xFF000000u | r << 16 | g << 8 | b);
    }
  return LpAddTexture(out, "loading/loadingbar.dtf", bar);
}

const z8ToolCommand s_loadingPicture("loading-picture",
                                     "loading-picture CIRCUIT OUT.png [--name TEXT] | loading-picture --splash OUT.png [CIRCUIT]",
                                     "the loading screen's 768 x 512 picture of a circuit description: its plan "
                                     "(road, red and white kerbs, pit lane, chequered start line) over a dusk sky, "
                                     "the name (default the circuit's) above it; --splash: the demo's closing card, "
                                     "the plan (default the source tree's RSM circuit) faded into the night under "
                                     "the game's title and \"Thanks for playing\"",
                                     &LoadingPicture);
const z8BuildDataStep s_loading("loading", &BuildLoading);

}  // namespace
