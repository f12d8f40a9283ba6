/*
 * Paints frames of a looping circuit flyover in software, without a depth buffer. Prepare must
 * succeed first: it samples the circuit, measures its centre and radius, and renders the name once
 * into a coverage mask. Draw then derives a camera from the frame number and paints from back to
 * front, from the sky down to the name, so the order of its calls decides what covers what. Band
 * turns sampled lines into quads, MvCamera projects their corners and MvCanvas fills them with
 * smoothed edges.
 */
#include "tools/movie/MV_Flyover.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

namespace {
const char* const c_mvFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct MvColour {
  float r, g, b;
};

// Colours stay as floats, row by row from the top, so repeated blends lose nothing to rounding
// until Packed converts them.
class MvCanvas {
 public:
  MvCanvas(int w, int h) : m_w(w), m_h(h), m_px(size_t(w) * h) {}
  // Set checks no bounds, unlike Blend: the caller must keep x and y inside the canvas.
  void Set(int x, int y, const MvColour& c) { m_px[size_t(x + m_w * y)] = c; }
  // Moves the pixel towards c by the fraction a, so 0.2 blended with 1.0 at 0.5 gives 0.6. Fill
  // and the name passes rely on the bounds test here.
  void Blend(int x, int y, const MvColour& c, float a) {
    if (x < 0 || y < 0 || x >= m_w || y >= m_h || a <= 0.0f) return;
    MvColour& p = m_px[size_t(x + m_w * y)];
    if (a > 1.0f) a = 1.0f;
    p.r += (c.r - p.r) * a;
    p.g += (c.g - p.g) * a;
    p.b += (c.b - p.b) * a;
  }
  // A convex polygon (corners in order), 4 x 4 samples a pixel.
  void Fill(const float (*q)[2], int n, const MvColour& c, float alpha = 1.0f) {
    float x0 = q[0][0], x1 = q[0][0], y0 = q[0][1], y1 = q[0][1];
    for (int i = 1; i < n; ++i) {
      x0 = std::fmin(x0, q[i][0]), x1 = std::fmax(x1, q[i][0]);
      y0 = std::fmin(y0, q[i][1]), y1 = std::fmax(y1, q[i][1]);
    }
    // Clipping the bounds limits the work to visible pixels; a polygon wholly off one side ends
    // with its maximum below its minimum and the loops do not run.
    x0 = std::fmax(x0, 0.0f), y0 = std::fmax(y0, 0.0f);
    x1 = std::fmin(x1, float(m_w - 1)), y1 = std::fmin(y1, float(m_h - 1));
    // Twice the signed area. Its sign lets corners wound either way pass the same edge test, and a
    // polygon seen edge-on is dropped.
    float area = 0.0f;
    for (int i = 0; i < n; ++i) area += q[i][0] * q[(i + 1) % n][1] - q[(i + 1) % n][0] * q[i][1];
    if (std::fabs(area) < 1e-6f) return;
    const float sign = area < 0.0f ? -1.0f : 1.0f;
    for (int y = int(std::floor(y0)); y <= int(std::floor(y1)); ++y)
      for (int x = int(std::floor(x0)); x <= int(std::floor(x1)); ++x) {
        int inside = 0;
        // Samples sit at the centres of a 4 x 4 grid: s = 6 lies at x + 0.625, y + 0.375.
        for (int s = 0; s < 16; ++s) {
          const float px = float(x) + (float(s % 4) + 0.5f) / 4.0f, py = float(y) + (float(s / 4) + 0.5f) / 4.0f;
          bool in = true;
          for (int i = 0; i < n && in; ++i) {
            const float* a = q[i];
            const float* b = q[(i + 1) % n];
            in = sign * ((b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])) >= 0.0f;
          }
          inside += in;
        }
        // Coverage scales the opacity: 8 samples of 16 at alpha 0.5 blend by 0.25.
        Blend(x, y, c, alpha * float(inside) / 16.0f);
      }
  }
  // Values are clamped, then rounded to the nearest step, so 0.5 becomes 128; the top byte is full
  // opacity.
  uint32_t Packed(int x, int y) const {
    const MvColour& p = m_px[size_t(x + m_w * y)];
    const auto ch = [](float v) { return uint32_t(v <= 0.0f ? 0 : v >= 1.0f ? 255 : int(v * 255.0f + 0.5f)); };
    return 0xFF000000u | ch(p.r) << 16 | ch(p.g) << 8 | ch(p.b);
  }

 private:
  int m_w, m_h;
  std::vector<MvColour> m_px;
};

// A perspective camera over the ground: world (x, y, z up) to pixels.
struct MvCamera {
  // At uses plain dot products, so fwd, right and up must be unit vectors at right angles to each
  // other.
  mlVector3D eye, fwd, right, up;
  float focal = 1.0f, cx = 0.0f, cy = 0.0f;
  bool At(const mlVector3D& p, float* out) const {
    const mlVector3D d = p - eye;
    const float z = d.x * fwd.x + d.y * fwd.y + d.z * fwd.z;
    // Refuses points behind the eye or nearer than 1 unit before the division, where they would
    // mirror or blow up; out is then left unwritten.
    if (z < 1.0f) return false;
    const float x = d.x * right.x + d.y * right.y + d.z * right.z;
    const float y = d.x * up.x + d.y * up.y + d.z * up.z;
    out[0] = cx + focal * x / z;
    // Rows count downwards, so height is subtracted.
    out[1] = cy - focal * y / z;
    return true;
  }
};

// A zero vector comes back unchanged instead of dividing by zero; the car marker depends on this.
mlVector3D Normalise(const mlVector3D& v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0.0f ? mlVector3D(v.x / l, v.y / l, v.z / l) : v;
}
mlVector3D Cross(const mlVector3D& a, const mlVector3D& b) {
  return mlVector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

template <typename ColourOf>
void Band(MvCanvas& canvas, const MvCamera& cam, const std::vector<ciSample>& line, bool closed, ColourOf colourOf,
          float (*inner)(const ciSample&), float (*outer)(const ciSample&), float lift, float minWidth = 0.0f) {
  const size_t n = line.size();
  // A closed line joins its last sample to the first; an open one stops a segment earlier. Adding
  // to i, not subtracting from n, keeps an empty line from wrapping round.
  for (size_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
    const ciSample& a = line[i];
    const ciSample& b = line[(i + 1) % n];
    // A null colour leaves this segment out, which is how kerbs appear only where the circuit has
    // them.
    const MvColour* c = colourOf(a);
    if (!c) continue;
    const mlVector3D up(0.0f, 0.0f, lift);
    // Thin bands keep a visible width at the movie's size.
    float ia = inner(a), oa = outer(a), ib = inner(b), ob = outer(b);
    // inner must be the smaller offset, since outer minus inner is taken as the width. A band from
    // -5 to 5 with minWidth 16 grows by 3 on each side, to -8 and 8.
    const float wa = 0.5f * std::fmax(0.0f, minWidth - (oa - ia)), wb = 0.5f * std::fmax(0.0f, minWidth - (ob - ib));
    ia -= wa, oa += wa, ib -= wb, ob += wb;
    float q[4][2];
    if (!cam.At(a.position + a.left * ia + up, q[0]) || !cam.At(a.position + a.left * oa + up, q[1]) ||
        !cam.At(b.position + b.left * ob + up, q[2]) || !cam.At(b.position + b.left * ib + up, q[3]))
      continue;
    canvas.Fill(q, 4, *c);
  }
}

// Offsets are measured along the sample's left vector: positive to the left, negative to the
// right.
float RoadLeft(const ciSample& s) { return 0.5f * s.width; }
float RoadRight(const ciSample& s) { return -0.5f * s.width; }
// Kerbs sit outside the road as drawn (widened to read at the movie's size).
float s_mvRoadDrawn = 0.0f;
float KerbInLeft(const ciSample& s) { return 0.5f * std::fmax(s.width, s_mvRoadDrawn); }
float KerbInRight(const ciSample& s) { return -KerbInLeft(s); }
// A kerb is drawn at least 0.15 of the road's drawn width: 1.8 for a road drawn 12 wide.
float KerbLeft(const ciSample& s) { return KerbInLeft(s) + std::fmax(s.side[0].kerb.width, 0.15f * s_mvRoadDrawn); }
float KerbRight(const ciSample& s) { return KerbInRight(s) - std::fmax(s.side[1].kerb.width, 0.15f * s_mvRoadDrawn); }
float EdgeLeft(const ciSample& s) { return 0.5f * s.width + s.side[0].kerb.width + 3.0f; }
float EdgeRight(const ciSample& s) { return -0.5f * s.width - s.side[1].kerb.width - 3.0f; }
}  // namespace

// Draw may be used only after this returns true; on failure the message is in error and some
// members have already changed.
bool mvFlyover::Prepare(const ciCircuit& circuit, const std::string& name, int width, int height,
                        std::string* error) {
  m_line = circuit.SampleCentreLine();
  m_pit = circuit.SamplePitLane();
  if (m_line.size() < 3) {
    *error = "the circuit has no centre line";
    return false;
  }
  if (!ciMakeRaceLine(circuit, &m_race, error)) return false;
  m_length = circuit.Length();
  m_start = circuit.m_start;
  m_w = width;
  m_h = height;
  float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
  for (const ciSample& s : m_line) {
    x0 = std::fmin(x0, s.position.x), x1 = std::fmax(x1, s.position.x);
    y0 = std::fmin(y0, s.position.y), y1 = std::fmax(y1, s.position.y);
  }
  // The middle of the bounds, not the mean of the samples, so closely spaced samples do not pull
  // the centre. The radius starts at 1 so that nothing scaled by it collapses.
  m_cx = 0.5f * (x0 + x1);
  m_cy = 0.5f * (y0 + y1);
  m_radius = 1.0f;
  for (const ciSample& s : m_line)
    m_radius = std::fmax(m_radius, std::hypot(s.position.x - m_cx, s.position.y - m_cy));
  // The name's letters, centred near the top.
  m_nameAlpha.assign(size_t(width) * height, 0.0f);
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // A picture 720 high gets letters of 60 pixels; one 100 high gets the minimum of 10.
  const int pixels = height / 12 > 10 ? height / 12 : 10;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, c_mvFont, 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0) {
    // Closing the library also releases a face opened before the size was refused.
    if (library) FT_Done_FreeType(library);
    *error = std::string("cannot open ") + c_mvFont;
    return false;
  }
  // A first pass adds up the advances so the name can be centred. They come in 64ths of a pixel,
  // and adding 32 rounds: 100 becomes 2.
  int advance = 0;
  for (unsigned char ch : name)
    if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING) == 0) advance += int((face->glyph->advance.x + 32) >> 6);
  int x = (width - advance) / 2;
  const int base = pixels + pixels / 2;
  for (unsigned char ch : name) {
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    for (unsigned r = 0; r < g->bitmap.rows; ++r)
      for (unsigned c = 0; c < g->bitmap.width; ++c) {
        // bitmap_top counts upwards from the baseline, hence the subtraction. A name wider than
        // the picture starts at a negative x and is cut here.
        const int px = x + g->bitmap_left + int(c), py = base - g->bitmap_top + int(r);
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        m_nameAlpha[size_t(px + width * py)] = float(g->bitmap.buffer[r * unsigned(g->bitmap.pitch) + c]) / 255.0f;
      }
    x += int((g->advance.x + 32) >> 6);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return true;
}

std::vector<uint32_t> mvFlyover::Draw(int i, int n) const {
  MvCanvas canvas(m_w, m_h);
  // Frame n is the same as frame 0, so the movie loops; an n of zero or less gives the first view.
  const float t = n > 0 ? float(i % n) / float(n) : 0.0f;
  // The camera circles once, a little outside the circuit, looking down on it.
  const float angle = 2.0f * float(M_PI) * t;
  const float dist = 1.35f * m_radius, height = 0.6f * m_radius;
  MvCamera cam;
  cam.eye = mlVector3D(m_cx + dist * std::cos(angle), m_cy + dist * std::sin(angle), height);
  const mlVector3D target(m_cx, m_cy, 0.12f * m_radius);
  cam.fwd = Normalise(target - cam.eye);
  // The order matters: right needs fwd, and up needs both. The eye stands well to the side of the
  // target, so fwd is not vertical and the cross product is not zero.
  cam.right = Normalise(Cross(cam.fwd, mlVector3D(0.0f, 0.0f, 1.0f)));
  cam.up = Cross(cam.right, cam.fwd);
  cam.focal = 0.78f * float(m_w);
  cam.cx = 0.5f * float(m_w);
  cam.cy = 0.5f * float(m_h);
  // Sky above the horizon, grass fading into haze below it.
  const float pitch = std::asin(-cam.fwd.z);
  const float horizon = cam.cy - cam.focal * std::tan(pitch);
  for (int y = 0; y < m_h; ++y) {
    MvColour c;
    if (float(y) < horizon) {
      const float s = std::fmax(0.0f, std::fmin(1.0f, float(y) / std::fmax(horizon, 1.0f)));
      c = {0.25f + 0.45f * s, 0.45f + 0.35f * s, 0.80f + 0.12f * s};
    } else {
      const float g = std::fmin(1.0f, (float(y) - horizon) / std::fmax(float(m_h) - horizon, 1.0f));
      c = {0.42f - 0.22f * g, 0.55f - 0.10f * g, 0.38f - 0.22f * g};
    }
    for (int x = 0; x < m_w; ++x) canvas.Set(x, y, c);
  }
  // Mown stripes on the infield: bands of the ground grid, light and dark.
  const MvColour outline = {0.10f, 0.12f, 0.08f}, road = {0.33f, 0.33f, 0.36f}, pit = {0.50f, 0.50f, 0.54f};
  const MvColour red = {0.85f, 0.10f, 0.08f}, white = {0.95f, 0.95f, 0.95f}, black = {0.03f, 0.03f, 0.03f};
  const auto always = [](const MvColour* c) { return [c](const ciSample&) { return c; }; };
  const float road0 = 0.012f * m_radius;
  // The lifts do not sort anything; each band simply covers those before it. The outline's larger
  // minimum width leaves a dark rim beside the road.
  Band(canvas, cam, m_line, true, always(&outline), EdgeRight, EdgeLeft, 0.0f, 1.6f * road0);
  Band(canvas, cam, m_line, true, always(&road), RoadRight, RoadLeft, 0.05f, road0);
  if (m_pit.size() >= 2) Band(canvas, cam, m_pit, false, always(&pit), RoadRight, RoadLeft, 0.04f, 0.6f * road0);
  const auto kerb = [&](int side) {
    // side is copied because the outer call has ended by the time Band uses this. Colours change
    // every 4 units: distance 5 is red, 9 is white.
    return [&, side](const ciSample& s) -> const MvColour* {
      if (s.side[side].kerb.width <= 0.0f) return nullptr;
      return int(s.distance / 4.0f) % 2 ? &red : &white;
    };
  };
  // Kerbs just outside the widened road.
  s_mvRoadDrawn = road0;
  Band(canvas, cam, m_line, true, kerb(0), KerbInLeft, KerbLeft, 0.1f, 0.0f);
  // On the right the outer kerb edge is the lower offset, so it goes first.
  Band(canvas, cam, m_line, true, kerb(1), KerbRight, KerbInRight, 0.1f, 0.0f);
  // The chequered start line.
  const ciAlong at = ciAlongAt(m_line, m_length, true, m_start);
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 2; ++b) {
      // Eight squares across and two deep, centred on the line: a drawn width of 12 gives squares
      // 1.5 wide and 3 deep.
      const float across = std::fmax(at.width, road0), half = 0.5f * across, deep = 0.25f * across;
      const float u0 = -half + across * float(a) / 8.0f, u1 = -half + across * float(a + 1) / 8.0f;
      const float v0 = deep * float(b - 1), v1 = deep * float(b);
      const mlVector3D lift(0.0f, 0.0f, 0.15f);
      float q[4][2];
      if (cam.At(at.position + at.left * u0 + at.tangent * v0 + lift, q[0]) &&
          cam.At(at.position + at.left * u1 + at.tangent * v0 + lift, q[1]) &&
          cam.At(at.position + at.left * u1 + at.tangent * v1 + lift, q[2]) &&
          cam.At(at.position + at.left * u0 + at.tangent * v1 + lift, q[3]))
        canvas.Fill(q, 4, (a + b) % 2 ? black : white);
    }
  // The car marker: once round the racing line over the movie, a red body
  // with a yellow nose, scaled up to read at the movie's size.
  if (m_race.Count() >= 2) {
    // The marker moves by an equal share of the line's points per frame: with 400 points and t =
    // 0.25 it stands at point 100. The fraction blends towards the next point, wrapping at the
    // end.
    const float pos = t * float(m_race.Count());
    const int j = int(pos) % m_race.Count();
    const int k = (j + 1) % m_race.Count();
    const float f = pos - std::floor(pos);
    const mlVector3D p = m_race.point[size_t(j)] * (1.0f - f) + m_race.point[size_t(k)] * f;
    mlVector3D dir = m_race.point[size_t(k)] - m_race.point[size_t(j)];
    dir.z = 0.0f;
    // If both points coincide, dir is zero, the shapes shrink to a point and Fill skips them.
    dir = Normalise(dir);
    const mlVector3D side(-dir.y, dir.x, 0.0f);
    // len and wid are half sizes: a radius of 500 gives 15 and 6.75.
    const float len = 0.022f * m_radius + 4.0f, wid = 0.45f * len;
    const mlVector3D lift(0.0f, 0.0f, 0.3f);
    const MvColour body = {0.90f, 0.08f, 0.05f}, nose = {1.0f, 0.85f, 0.10f}, shadow = {0.0f, 0.0f, 0.0f};
    float q[4][2];
    const mlVector3D sh(0.25f * len, -0.25f * len, 0.0f);
    if (cam.At(p - dir * len - side * wid + sh + lift, q[0]) && cam.At(p + dir * len - side * wid + sh + lift, q[1]) &&
        cam.At(p + dir * len + side * wid + sh + lift, q[2]) && cam.At(p - dir * len + side * wid + sh + lift, q[3]))
      canvas.Fill(q, 4, shadow, 0.5f);
    const mlVector3D hi(0.0f, 0.0f, 0.6f);
    // The body stops at 0.3 len, where the nose triangle takes over.
    if (cam.At(p - dir * len - side * wid + hi, q[0]) && cam.At(p + dir * (0.3f * len) - side * wid + hi, q[1]) &&
        cam.At(p + dir * (0.3f * len) + side * wid + hi, q[2]) && cam.At(p - dir * len + side * wid + hi, q[3]))
      canvas.Fill(q, 4, body);
    float tri[3][2];
    if (cam.At(p + dir * (0.3f * len) - side * wid + hi, tri[0]) && cam.At(p + dir * len + hi, tri[1]) &&
        cam.At(p + dir * (0.3f * len) + side * wid + hi, tri[2]))
      canvas.Fill(tri, 3, nose);
  }
  // The name: a dark shadow, then the letters.
  const MvColour shade = {0.02f, 0.02f, 0.05f}, letter = {1.0f, 0.97f, 0.88f};
  // The shadow lies two pixels right and down, and is finished before any letter so it cannot
  // darken a neighbour.
  for (int y = 0; y < m_h; ++y)
    for (int x = 0; x < m_w; ++x) {
      if (x >= 2 && y >= 2) canvas.Blend(x, y, shade, 0.6f * m_nameAlpha[size_t(x - 2 + m_w * (y - 2))]);
    }
  for (int y = 0; y < m_h; ++y)
    for (int x = 0; x < m_w; ++x) canvas.Blend(x, y, letter, m_nameAlpha[size_t(x + m_w * y)]);
  std::vector<uint32_t> out(size_t(m_w) * m_h);
  for (int y = 0; y < m_h; ++y)
    for (int x = 0; x < m_w; ++x) out[size_t(x + m_w * y)] = canvas.Packed(x, y);
  return out;
}
