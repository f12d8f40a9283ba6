// effects-pad: stand-in cars slide round a circle on a flat pad while the
// car effects run on them as a race would: tyre smoke and spray from each
// wheel's particle sources, tyre marks, contrails, wet wheel trails, brake
// discs and the projected shadow; with crowd points, the crowd's flares and
// camera flashes. The cars are driven round
// the circle (no physics): a second or two of acceleration, then hard
// braking, the slip the lateral load. Prints a line a frame; with --video
// png, draws each frame from above and behind the pad as DIR/padNNNN.png.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "environment/GX_Crowd.h"
#include "environment/GX_EffectsSetup.h"
#include "environment/RE_AeroEffects.h"
#include "environment/RE_BrakeDisc.h"
#include "environment/RE_CarEffects.h"
#include "environment/RE_CarProjectedShadow.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_EffectsManager.h"
#include "environment/RE_ParticleKinds.h"
#include "environment/RE_Skid.h"
#include "environment/RE_WetWheelTrail.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "platform/gs/gs_png.h"
#include "racerender/GX_CarWheel.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_careffects.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Seconds in one frame, so the default 250 frames cover 5 s, one full cycle of accelerating and
// braking in PadStep.
const float c_padDt = 0.02f;
const float c_padG = 9.81f;

// Fixed weather for the effects to ask about: wetness, rain and sky state are all at 1 on a wet
// pad and 0 on a dry one, and the rest does not vary. It must outlive its installation in
// reEnvironmentLink.
class PadEnvironment : public reEnvironmentLink {
 public:
  explicit PadEnvironment(bool wet) : m_wet(wet) {}
  float GetSkyState() const override { return m_wet ? 1.0f : 0.0f; }
  float GroundWetness() const override { return m_wet ? 1.0f : 0.0f; }
  bool IsDry() const override { return !m_wet; }
  float GetRainIntensity() const override { return m_wet ? 1.0f : 0.0f; }
  mlVector3D GetWindDirection() const override { return mlVector3D(1, 0, 0); }
  float GetDaylightFactor() const override { return 1.0f; }
  float GetCarReflectivityFactor() const override { return 1.0f; }
  qlSceneNode* GetSkyNode() const override { return nullptr; }
  void Initialise(qlSceneNode*) override {}

 private:
  bool m_wet;
};

struct PadCar {
  reCarEffectsCar state;
  float angle = 0, speed = 30, phase = 0;
  bool braking = false;
  float brakeT[4] = {20, 20, 20, 20};
  reSkidder* skidder = nullptr;
  reContrail* contrail = nullptr;
  reWetWheelTrail* trail = nullptr;
  reCarProjectedShadow* shadow = nullptr;
  qlMeshSurface* wheels[4] = {};
  reBrakeDisc* discs[4] = {};
  // Opaque handles from CreateWheelSources; the frame loop casts them back to
  // gxWheelParticleSources.
  void* sources[4] = {};
};

// Global because the car hook is a plain function that has nowhere else to look.
std::vector<PadCar*> s_padCars;

// Matches on the address alone and never reads through the key. An unknown key returns false and
// leaves out as it was.
bool PadGetCar(const reCarPhysics* key, reCarEffectsCar* out) {
  for (PadCar* c : s_padCars)
    if (reinterpret_cast<const reCarPhysics*>(c) == key) {
      *out = c->state;
      return true;
    }
  return false;
}
// The result is a label for PadGetCar to compare, not a real reCarPhysics, so nothing may read
// through it.
const reCarPhysics* PadKey(PadCar* c) { return reinterpret_cast<const reCarPhysics*>(c); }

// Metres from the car's origin, x forward and y to the left. Wheels 0 and 1 are the front pair, 2
// and 3 the rear, and the even ones are on the left; the tests on wheel numbers below rely on this
// order.
const float c_padWheelX[4] = {1.55f, 1.55f, -1.45f, -1.45f};
const float c_padWheelY[4] = {0.8f, -0.8f, 0.8f, -0.8f};

// Round the circle anticlockwise, the nose turned in by the slide.
void PadStep(PadCar& c, float radius, float vmin, float vmax) {
  // The cycle lasts 5 s, 3.5 s of speeding up and 1.5 s of braking. At 9 and 22 m/s² that gains up
  // to 31.5 m/s and loses up to 33 m/s, within vmin and vmax.
  c.phase += c_padDt;
  const float cycle = std::fmod(c.phase, 5.0f);
  c.braking = cycle >= 3.5f;
  c.speed += c.braking ? -22.0f * c_padDt : 9.0f * c_padDt;
  c.speed = c.speed < vmin ? vmin : (c.speed > vmax ? vmax : c.speed);
  c.angle += c.speed / radius * c_padDt;
  // Speed squared over radius, in g: 60 m/s on a 45 m circle is 80 / 9.81, about 8.2 g. The slide
  // angle grows with it up to 3 g and then stays at 0.14 rad. The radius must not be zero, which
  // the argument check in EffectsPad ensures.
  const float lateralG = c.speed * c.speed / radius / c_padG;
  const float slide = 0.14f * (lateralG < 3.0f ? lateralG / 3.0f : 1.0f);
  // A quarter turn on from the car's angle is the tangent of an anticlockwise circle; the slide is
  // added on top, pointing the nose inwards.
  const float heading = c.angle + 1.5707963f + slide;
  const mlVector3D forward(std::cos(heading), std::sin(heading), 0), left(-std::sin(heading), std::cos(heading), 0);
  reCarEffectsCar& s = c.state;
  s.matrix = mlMatrix3x4Identity;
  // The rows are forward, left, up and position. They must be filled before the wheel loop, which
  // puts the contact points through this matrix.
  s.matrix.row[0] = forward;
  s.matrix.row[1] = left;
  s.matrix.row[2] = mlVector3D(0, 0, 1);
  s.matrix.row[3] = mlVector3D(radius * std::cos(c.angle), radius * std::sin(c.angle), 0);
  s.side = left;
  s.speed = c.speed;
  s.frontTyreWidth = 0.36f;
  s.rearTyreWidth = 0.42f;
  s.illumination = 0.9f;
  for (int i = 0; i < 4; ++i) {
    reCarEffectsWheel& w = s.wheels[i];
    w.mounting = mlVector3D(c_padWheelX[i], c_padWheelY[i], 0);
    w.contactPoint = s.matrix.TransformPoint(w.mounting);
    w.axle = left;
    w.surface = 0x8;
    w.onGround = true;
    // Braking loads the fronts; the slide works the rears harder.
    w.slip = lateralG * (i < 2 ? 0.9f : 1.2f) + (c.braking && i < 2 ? 1.0f : 0.0f);
    // Heating is a fixed step a frame, cooling a 1% step towards 20. A full 75-frame braking spell
    // adds 525 to a front disc, so one starting at 20 reaches 545; later spells start warmer and
    // run into the 650 limit.
    c.brakeT[i] = c.braking ? c.brakeT[i] + (i < 2 ? 7.0f : 5.0f) : 20.0f + (c.brakeT[i] - 20.0f) * 0.99f;
    if (c.brakeT[i] > 650.0f) c.brakeT[i] = 650.0f;
    w.brakeTemperature = c.brakeT[i];
  }
}

// What a car model's wheel emits at its contact patch, by the wheel's rules
// on a road surface: small smoke above a skid of 0.5, a rear wheel's big
// cloud near a full skid in the dry, spray behind the left rear at speed on
// a wet road.
void PadEmissions(const PadCar& c, int wheel, bool wet, gxCarWheelEmissions* out) {
  using E = gxCarWheelEmissions;
  // Clears every emitter first, so a kind that gets no emit call this frame is handed over
  // switched off.
  for (gxCarWheelEmitter& e : out->emitter) e = gxCarWheelEmitter();
  const reCarEffectsWheel& w = c.state.wheels[wheel];
  const float k = w.slip > 1.0f ? 1.0f : w.slip;
  const float v = c.state.speed;
  const mlVector3D low = w.contactPoint + mlVector3D(0.0f, 0.0f, 0.25f);
  const mlVector3D eject(0.0f, 0.0f, 0.3f);
  const auto emit = [&](int kind, const mlVector3D& at, const mlVector3D& velocity, float interval, uint32_t colour) {
    gxCarWheelEmitter& e = out->emitter[kind];
    e.on = true;
    e.position = at;
    e.velocity = velocity;
    e.interval = interval;
    e.colour = colour;
  };
  if (k > 0.5f && !wet) {
    // Particles a second, growing with speed: at 30 m/s it is 442, an interval of about 2.3 ms.
    // The big cloud takes 0.3 of that rate, about 133 a second, and replaces the small smoke
    // rather than joining it.
    const float r = 10.0f + 14.4f * v;
    if (wheel >= 2 && k > 0.97f)
      emit(E::BigCloud, low, eject, 1.0f / (0.3f * r), 0xFFE0E0E0u);
    else
      emit(E::SmallSmoke, low, eject, 1.0f / r, 0xFFD8D8D8u);
  }
  // The second speed test is the stricter one: 0.1333 times km/h reaches 7 at 52.5 km/h, while
  // 11.11 m/s is 40 km/h. At 30 m/s, or 108 km/h, 14.4 particles a second come out.
  const float kmh = 3.6f * v;
  // The axle points left, so stepping back 0.8 along it from the left rear wheel puts the spray on
  // the car's centre line.
  if (wheel == 2 && wet && v >= 11.111112f && 0.13333334f * kmh >= 7.0f)
    emit(E::SprayTail, low - w.axle * 0.8f, mlVector3D(0.0f, 0.0f, 0.5f), 1.0f / (0.13333334f * kmh), 0xFFFFFFFFu);
}

// Names by which the managers are looked up in the effects group. The order here is also the order
// of the printed counts and of the drawing.
const char* const c_padManagers[] = {"CrowdFlare",     "WheelChunk",     "WheelBigCloud",    "WheelSmallSmoke",
                                     "WheelSmallDust", "WheelSprayTail", "FibreCarbonDebris"};

// ---------------------------------------------------------------- pictures

struct PadPicture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
};

// The picture is borrowed from the cache in EffectsPad and may be null, in which case Triangle
// uses the vertex colours alone.
struct PadStrip {
  const PadPicture* picture;
  std::vector<qlPrimitiveVertex> v;
};

struct PadSprite {
  float x, y, z;
  uint32_t colour;  // 0xAARRGGBB
  float size;       // metres across
};

// Stands in for the render device: the effects' draw calls are stored as sprites and strips for
// PadImage to paint later. Nothing is cleared here, so the caller decides when a batch has been
// used up.
class PadRecorder : public qlRenderDevicePrimitive {
 public:
  void PrimitiveStartSpriteSet() override {}
  void PrimitiveEndSpriteSet() override {}
  void PrimitiveAddSpriteVertex(const mlVector3D& p, uint32_t c, float size) override {
    PrimitiveAddSpriteVertex(p.x, p.y, p.z, c, size);
  }
  void PrimitiveAddSpriteVertex(float x, float y, float z, uint32_t c, float size) override {
    sprites.push_back(PadSprite{x, y, z, c, size});
  }
  std::vector<PadSprite> sprites;
  void PrimitiveStartTriStripSet() override {}
  // The strip takes whatever picture is set at this moment, so the caller must set it before
  // asking an effect to render.
  void PrimitiveStartTriStrip() override { strips.push_back(PadStrip{picture, {}}); }
  void PrimitiveEndTriStripSet() override {}
  void PrimitiveAddTriStripVertex(const mlVector3D& p, uint32_t c, float u, float v) override {
    PrimitiveAddTriStripVertex(p.x, p.y, p.z, c, u, v);
  }
  void PrimitiveAddTriStripVertex(float x, float y, float z, uint32_t c, float u, float v) override {
    // A vertex that arrives with no strip yet opens one, so that back() has something to refer to.
    if (strips.empty()) PrimitiveStartTriStrip();
    strips.back().v.push_back(qlPrimitiveVertex{x, y, z, c, u, v});
  }
  const PadPicture* picture = nullptr;
  std::vector<PadStrip> strips;
};

// A small software canvas. Channels are floats on a 0..255 scale, so many faint layers can build
// up without rounding at each one; Write does the only conversion to bytes.
class PadImage {
 public:
  // halfExtent is in metres, so the scale is pixels to the metre: 384 over 2 * 10 gives 19.2. The
  // point (cx, cy) lands in the middle.
  PadImage(int size, float halfExtent, float cx, float cy)
      : m_size(size), m_scale(size / (2.0f * halfExtent)), m_cx(cx), m_cy(cy), m_px(size_t(size * size)) {}
  // Seen from above and a little behind: height lifts a point up the picture.
  void Project(float x, float y, float z, float* sx, float* sy) const {
    *sx = m_size * 0.5f + (x - m_cx) * m_scale;
    *sy = m_size * 0.5f - (y - m_cy) * m_scale - z * m_scale * 1.4f;
  }
  void Ground() {
    for (int y = 0; y < m_size; ++y)
      for (int x = 0; x < m_size; ++x) {
        const float n = float((x * 7 + y * 13) % 5) * 1.5f;
        m_px[size_t(y * m_size + x)] = {88 + n, 90 + n, 94 + n};
      }
  }
  // Pixels off the picture are dropped here, which lets the disc and sprite loops run past the
  // edges without clipping themselves.
  void Blend(int x, int y, float r, float g, float b, float a) {
    if (x < 0 || y < 0 || x >= m_size || y >= m_size || a <= 0.0f) return;
    Rgb& p = m_px[size_t(y * m_size + x)];
    a = a > 1.0f ? 1.0f : a;
    p.r += (r - p.r) * a;
    p.g += (g - p.g) * a;
    p.b += (b - p.b) * a;
  }
  void Darken(int x, int y, float f) {
    if (x < 0 || y < 0 || x >= m_size || y >= m_size) return;
    Rgb& p = m_px[size_t(y * m_size + x)];
    p.r *= f;
    p.g *= f;
    p.b *= f;
  }
  void Triangle(const qlPrimitiveVertex* t[3], const PadPicture* picture);
  void Strip(const PadStrip& s) {
    // Each vertex from the third on closes a triangle with the two before it, so a strip of fewer
    // than three draws nothing. The winding flips from one triangle to the next, which Triangle
    // allows for.
    for (size_t i = 2; i < s.v.size(); ++i) {
      const qlPrimitiveVertex* t[3] = {&s.v[i - 2], &s.v[i - 1], &s.v[i]};
      Triangle(t, s.picture);
    }
  }
  void Disc(float x, float y, float z, float radius, float r, float g, float b) {
    float sx, sy;
    Project(x, y, z, &sx, &sy);
    const float rp = radius * m_scale;
    for (int py = int(sy - rp) - 1; py <= int(sy + rp) + 1; ++py)
      for (int px = int(sx - rp) - 1; px <= int(sx + rp) + 1; ++px) {
        const float d = std::sqrt((px + 0.5f - sx) * (px + 0.5f - sx) + (py + 0.5f - sy) * (py + 0.5f - sy));
        if (d <= rp) Blend(px, py, r, g, b, 1.0f);
      }
  }
  // A particle: a soft round puff, densest at its middle.
  void Sprite(const PadSprite& s) {
    float sx, sy;
    Project(s.x, s.y, s.z, &sx, &sy);
    const float rp = 0.5f * s.size * m_scale;
    const float a = float(s.colour >> 24) / 255.0f;
    // A sprite less than a pixel across, or with no alpha, is dropped, which also keeps the
    // division by rp below well away from zero.
    if (rp < 0.5f || a <= 0.0f) return;
    const float r = float((s.colour >> 16) & 0xFF), g = float((s.colour >> 8) & 0xFF), b = float(s.colour & 0xFF);
    for (int py = int(sy - rp) - 1; py <= int(sy + rp) + 1; ++py)
      for (int px = int(sx - rp) - 1; px <= int(sx + rp) + 1; ++px) {
        const float dx = (px + 0.5f - sx) / rp, dy = (py + 0.5f - sy) / rp;
        const float d2 = dx * dx + dy * dy;
        // The squared falloff reaches zero smoothly at the rim: at half the radius d2 is 0.25 and
        // 0.5625 of the alpha is left.
        if (d2 < 1.0f) Blend(px, py, r, g, b, a * (1.0f - d2) * (1.0f - d2));
      }
  }
  // A filled quad of four ground-plane corners at height z.
  void Quad(const mlVector3D* c, float z, float r, float g, float b) {
    qlPrimitiveVertex v[4];
    const int order[4] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) v[i] = qlPrimitiveVertex{c[order[i]].x, c[order[i]].y, z, 0xFF000000u, 0, 0};
    // The corners are in strip order, not round the outline: the two triangles share the edge from
    // 1 to 2. Corners given in a ring would leave part of the shape unfilled.
    const qlPrimitiveVertex* t0[3] = {&v[0], &v[1], &v[2]};
    const qlPrimitiveVertex* t1[3] = {&v[1], &v[2], &v[3]};
    m_flat[0] = r;
    m_flat[1] = g;
    m_flat[2] = b;
    // Makes Triangle ignore vertex colours and pictures; it has to be cleared afterwards or later
    // strips would be painted in this flat colour.
    m_useFlat = true;
    Triangle(t0, nullptr);
    Triangle(t1, nullptr);
    m_useFlat = false;
  }
  bool Write(const std::string& path) const {
    std::vector<uint32_t> rgba;
    rgba.reserve(m_px.size());
    for (const Rgb& p : m_px) {
      // Clamps before the cast, since a float outside the range of uint32_t has no defined
      // conversion.
      const auto c = [](float f) { return uint32_t(f < 0 ? 0 : (f > 255 ? 255 : f)); };
      rgba.push_back(0xFF000000u | c(p.b) << 16 | c(p.g) << 8 | c(p.r));
    }
    return gsPngWrite(path.c_str(), rgba.data(), m_size, m_size);
  }
  int Size() const { return m_size; }
  // The ground point under a pixel.
  void Unproject(int px, int py, float* x, float* y) const {
    *x = m_cx + (px + 0.5f - m_size * 0.5f) / m_scale;
    *y = m_cy + (m_size * 0.5f - (py + 0.5f)) / m_scale;
  }
  float Scale() const { return m_scale; }

 private:
  struct Rgb {
    float r, g, b;
  };
  int m_size;
  float m_scale;
  float m_cx, m_cy;
  std::vector<Rgb> m_px;
  float m_flat[3] = {0, 0, 0};
  bool m_useFlat = false;
};

// Fills by testing each pixel centre in the triangle's bounding box against three weights. There
// is no depth test, so what is painted later covers what came before.
void PadImage::Triangle(const qlPrimitiveVertex* t[3], const PadPicture* picture) {
  float sx[3], sy[3];
  for (int i = 0; i < 3; ++i) Project(t[i]->x, t[i]->y, t[i]->z, &sx[i], &sy[i]);
  // Twice the signed area. A triangle seen edge-on is skipped before it becomes a divisor, and
  // dividing by the signed value makes the weights positive inside for either winding.
  const float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
  if (std::fabs(area) < 1e-6f) return;
  int x0 = int(std::floor(std::fmin(sx[0], std::fmin(sx[1], sx[2])))), x1 = int(std::ceil(std::fmax(sx[0], std::fmax(sx[1], sx[2]))));
  int y0 = int(std::floor(std::fmin(sy[0], std::fmin(sy[1], sy[2])))), y1 = int(std::ceil(std::fmax(sy[0], std::fmax(sy[1], sy[2]))));
  // A triangle wholly off the picture ends up with its start beyond its end, so the loops below do
  // not run.
  x0 = x0 < 0 ? 0 : x0;
  y0 = y0 < 0 ? 0 : y0;
  x1 = x1 >= m_size ? m_size - 1 : x1;
  y1 = y1 >= m_size ? m_size - 1 : y1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const float w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
      const float w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
      const float w2 = 1.0f - w0 - w1;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      if (m_useFlat) {
        Blend(x, y, m_flat[0], m_flat[1], m_flat[2], 1.0f);
        continue;
      }
      float c[4] = {0, 0, 0, 0};
      for (int i = 0; i < 3; ++i) {
        const float w = i == 0 ? w0 : (i == 1 ? w1 : w2);
        const uint32_t k = t[i]->colour;
        c[0] += w * float(k >> 24);
        c[1] += w * float((k >> 16) & 0xFF);
        c[2] += w * float((k >> 8) & 0xFF);
        c[3] += w * float(k & 0xFF);
      }
      float tr = 255, tg = 255, tb = 255, ta = 1;
      if (picture && picture->w > 0) {
        const float u = w0 * t[0]->u + w1 * t[1]->u + w2 * t[2]->u;
        const float v = w0 * t[0]->v + w1 * t[1]->v + w2 * t[2]->v;
        // u repeats and v is held at the edges. With a width of 64, u = -0.25 gives -16, the
        // remainder stays negative, and adding the width makes it column 48.
        int iu = int(std::floor(u * picture->w)) % picture->w;
        if (iu < 0) iu += picture->w;
        int iv = int(v * picture->h);
        iv = iv < 0 ? 0 : (iv >= picture->h ? picture->h - 1 : iv);
        const uint32_t k = picture->px[size_t(iv * picture->w + iu)];
        ta = float(k >> 24) / 255.0f;
        tr = float((k >> 16) & 0xFF);
        tg = float((k >> 8) & 0xFF);
        tb = float(k & 0xFF);
      }
      // Vertex colour times texel colour, each scaled to 0..1 on one side; the two alphas multiply
      // in the same way.
      Blend(x, y, c[1] / 255.0f * tr, c[2] / 255.0f * tg, c[3] / 255.0f * tb, c[0] / 255.0f * ta);
    }
}

// The shadow manager's side: the car's box seen from the light into a small
// mask, then every ground point near the car looked up through the same
// projection and darkened where the mask is set.
struct PadShadowJob {
  mlVector3D position;
  mlMatrix4x4 projection;
  float darkness;
  mlMatrix3x4 car;
};
std::vector<PadShadowJob> s_padShadows;
// The projection hook is not told which car it is for, so this must point at the car before its
// shadow is rendered.
const PadCar* s_padShadowCar = nullptr;

// Only records the job, with a copy of the car's matrix; the painting waits until the shadows of
// all cars have been collected.
void PadProjectShadow(const mlVector3D& position, const mlMatrix4x4& projection, float darkness) {
  s_padShadows.push_back(PadShadowJob{position, projection, darkness, s_padShadowCar->state.matrix});
}

bool PadLight(mlVector3D* d) {
  *d = mlVector3D(0.45f, 0.3f, -1.0f);
  return true;
}

void PadDrawShadow(PadImage& image, const PadShadowJob& job) {
  const int n = 64;
  std::vector<uint8_t> mask(size_t(n * n), 0);
  // To clip space with the perspective divide. A point with w at or below zero has no usable
  // projection; it returns false and leaves x and y unset, so callers test the result before
  // reading them.
  const auto clip = [&](const mlVector3D& w, float* x, float* y) {
    const mlVector4D q = job.projection.TransformVector(mlVector4D(w.x, w.y, w.z, 1.0f));
    if (q.w <= 0.0f) return false;
    *x = q.x / q.w;
    *y = q.y / q.w;
    return true;
  };
  // Fills the box with 25 * 11 * 5 = 1375 sample points rather than drawing its faces. Each one
  // stamps a 3 by 3 block, so that gaps between neighbouring samples close up.
  for (int i = 0; i <= 24; ++i)
    for (int j = 0; j <= 10; ++j)
      for (int k = 0; k <= 4; ++k) {
        // A car's box: 4.6 m long, 1.8 m wide, 0.9 m high, the nose narrower.
        const float lx = -2.3f + 4.6f * i / 24.0f;
        const float half = lx > 1.0f ? 0.45f : 0.9f;
        const mlVector3D p = job.car.TransformPoint(mlVector3D(lx, -half + 2 * half * j / 10.0f, 0.9f * k / 4.0f));
        float x, y;
        if (!clip(p, &x, &y)) continue;
        const int mx = int((x * 0.5f + 0.5f) * n), my = int((y * 0.5f + 0.5f) * n);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (mx + dx >= 0 && my + dy >= 0 && mx + dx < n && my + dy < n) mask[size_t((my + dy) * n + mx + dx)] = 1;
      }
  // Ground within 5 m of the job's position, in pixels: 96 at a scale of 19.2. A shadow reaching
  // further than that is cut off.
  const float reach = 5.0f * image.Scale();
  float cx, cy;
  image.Project(job.position.x, job.position.y, 0, &cx, &cy);
  for (int py = int(cy - reach); py <= int(cy + reach); ++py)
    for (int px = int(cx - reach); px <= int(cx + reach); ++px) {
      float wx, wy;
      image.Unproject(px, py, &wx, &wy);
      float x, y;
      // Unproject assumes height zero, which holds for the flat pad. The strict bounds keep the
      // cell in 0..63: x = 0.999 gives 63, whereas 1 would give 64, past the end of a row.
      if (!clip(mlVector3D(wx, wy, 0), &x, &y) || std::fabs(x) >= 1 || std::fabs(y) >= 1) continue;
      const int mx = int((x * 0.5f + 0.5f) * n), my = int((y * 0.5f + 0.5f) * n);
      if (mask[size_t(my * n + mx)]) image.Darken(px, py, 1.0f - job.darkness * 1.6f);
    }
}

uint32_t PadHex(const qlColor& c) {
  // Rounds to the nearest byte, so 0.5 becomes 0x80, and holds values outside 0..1 at the ends.
  // Alpha is left out of the result.
  const auto b = [](float f) { return uint32_t(f <= 0 ? 0 : (f >= 1 ? 255 : f * 255.0f + 0.5f)); };
  return b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}

// Sets up the globals and hooks, builds the effects and cars, steps and prints each frame, then
// takes everything down. The effects reach the cars only through the hooks, so these must be in
// place before the first effect is made.
int EffectsPad(int argc, char** argv) {
  int cars = 4, frames = 250, first = 0;
  float radius = 45.0f;
  bool wet = false, video = false, shadows = true, particles = true;
  std::string out, crowdPoints;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    // An option that takes a value matches only when another word follows, so one left at the end
    // of the line falls through to the usage text.
    if (a == "--cars" && more) cars = std::atoi(argv[++i]);
    else if (a == "--circle" && more) radius = float(std::atof(argv[++i]));
    else if (a == "--frames" && more) frames = std::atoi(argv[++i]);
    else if (a == "--wet") wet = true;
    else if (a == "--no-shadow") shadows = false;
    else if (a == "--no-particles") particles = false;
    else if (a == "--video" && more) video = std::strcmp(argv[++i], "png") == 0;
    else if (a == "--out" && more) out = argv[++i];
    else if (a == "--first" && more) first = std::atoi(argv[++i]);
    else if (a == "--crowd-points" && more) crowdPoints = argv[++i];
    else return z8ToolUsage("effects-pad");
  }
  // Each car needs a wet wheel trail, hence the upper limit on cars. The radius is a divisor in
  // PadStep, and pictures need a folder to go to.
  if (cars < 1 || cars > reWetWheelTrailManager::c_maxTrails || radius < 10.0f || radius > 500.0f || frames < 1 ||
      (video && out.empty()))
    return z8ToolUsage("effects-pad");
  if (video) mkdir(out.c_str(), 0755);

  zorMemoryManager_Startup();
  qlTexture::SetLoadingMode(qlTextureLoadingMode_Deferred);
  reTextureArchive archive;
  PadEnvironment environment(wet);
  reEnvironmentLink::Install(&environment);
  reCarRenderHooks::Reset();
  reCarRenderHooks::s_getCar = &PadGetCar;
  reCarRenderHooks::s_renderProjectedShadow = &PadProjectShadow;
  reCarRenderHooks::s_getLightDirection = &PadLight;
  const int savedShadow = m_enableProjectedCarShadow;
  m_enableProjectedCarShadow = shadows ? 1 : 0;
  mlRandom random;
  // The generator in use is replaced by a fresh local one for the run. The global must be put back
  // before this function returns, as the local goes away with it.
  mlRandom* savedRandom = mlRandom::s_instance;
  mlRandom::s_instance = &random;

  // The effects set-up as the race start-up makes it, the wheels' sources
  // on its managers; the crowd (with points) on its feet as at lights out.
  reParticleSource::ResetRandom();
  gxWheelParticleSource::ResetRandom();
  reEffectsManagerGroup* group = gxCreateEffects(particles);
  reCrowdPoints* points = nullptr;
  gxTrackSideEffectsManager* trackSide = nullptr;
  gxCameraExcitementManager* cameras = nullptr;
  reCameraFlasher* flasher = nullptr;
  if (!crowdPoints.empty()) {
    // The file's folder as the data root: the game name is "/" and its name.
    zorString name;
    const bool found = z8FilesUseHostFile(crowdPoints.c_str(), &name);
    points = new reCrowdPoints(zorString(""));
    if (!found || !points->Load(zorString(name.c_str() + 1))) {
      std::fprintf(stderr, "effects-pad: cannot read the crowd points %s\n", crowdPoints.c_str());
      // Undoes by hand what has been set up so far. Anything new that is started before this point
      // needs its undoing here as well as at the end.
      delete points;
      gxDestroyEffects();
      reEnvironmentLink::Uninstall(&environment);
      mlRandom::s_instance = savedRandom;
      m_enableProjectedCarShadow = savedShadow;
      reCarRenderHooks::Reset();
      return 1;
    }
    // The excitement manager comes first, as its instance is used right below; it is shut down
    // only after the objects made here are deleted.
    coCrowdExcitementManager::Startup();
    coCrowdExcitementManager::s_instance->InitialiseRace();
    cameras = new gxCameraExcitementManager;
    flasher = new reCameraFlasher(64, nullptr);
    trackSide = new gxTrackSideEffectsManager;
    coCrowdExcitementManager::s_instance->SetCrowdLevel(3, 0.5f);
  }
  reCarEffects* effects = new reCarEffects();
  reCarEffectsLink* link = reCarEffectsLink::Get();
  // The contrail nulls at the rear wing's tips, as the car models carry them.
  reCarModelGeometryInfo info;
  for (int side = 0; side < 2; ++side) {
    reCarNullDefinition tip;
    tip.m_name = side ? "contrail_r" : "contrail_l";
    tip.m_transform.SetTranslation(mlVector3D(-2.2f, side ? -0.48f : 0.48f, 0.95f));
    info.m_nulls.push_back(tip);
  }
  // The wheel surfaces are handed pointers to these locals, so they must last until the wheels are
  // deleted at the end.
  qlTexture discTexture("DISC", "DISC"), rimTexture("RIM", "RIM");
  const float vmin = 26.0f, vmax = 76.0f;
  for (int i = 0; i < cars; ++i) {
    PadCar* c = new PadCar;
    // Added to the list before any effect is made for it, so PadGetCar can already find the car if
    // a constructor asks.
    s_padCars.push_back(c);
    c->angle = 6.2831853f * i / cars;
    // Spreads the cars through the cycle as well as round the circle: four cars start at 0, 1.25,
    // 2.5 and 3.75 s, so the last is braking while the others speed up.
    c->phase = 5.0f * i / cars;
    c->speed = vmin + (vmax - vmin) * 0.5f;
    // One step before the effects are created, so that they do not start from an empty matrix and
    // zero contact points.
    PadStep(*c, radius, vmin, vmax);
    c->skidder = link->CreateSkidder(PadKey(c), i == 0);
    c->contrail = link->CreateContrails(nullptr, &info, PadKey(c));
    c->trail = link->CreateWetWheelTrail(PadKey(c), false);
    c->shadow = link->CreateShadow(PadKey(c));
    for (int w = 0; w < 4; ++w) {
      c->wheels[w] = new qlMeshSurface;
      c->wheels[w]->AppendElement(qlMaterial(), &rimTexture);
      c->wheels[w]->AppendElement(qlMaterial(), &discTexture);
      c->discs[w] = link->CreateBrakeDisc(c->wheels[w]);
      c->sources[w] = link->CreateWheelSources(PadKey(c), w);
    }
  }

  std::map<std::string, PadPicture> pictures;
  // Draws each shape once and keeps it under its name, so the size counts only on the first
  // request. Adding to a std::map does not move its entries, so pointers handed out earlier stay
  // good.
  const auto picture = [&](const char* shape, int w, int h) -> const PadPicture* {
    PadPicture& p = pictures[shape];
    if (p.w == 0) {
      p.w = w;
      p.h = h;
      z8CarEffectsPicture(shape, w, h, &p.px);
    }
    return &p;
  };
  // Picks the mark's picture from part of its texture's name. The first match wins, and a null or
  // unfamiliar texture counts as road.
  const auto skidShape = [](const qlTexture* t) {
    const std::string n = t ? t->GetName().c_str() : "";
    if (n.find("grs") != std::string::npos) return "skidgrass";
    if (n.find("snd") != std::string::npos) return "skidsand";
    if (n.find("drive") != std::string::npos) return "drivegrass";
    return "skidroad";
  };

  reSkidScheduler* skids = effects->GetSkidScheduler();
  reWetWheelTrailManager* trails = effects->GetWetWheelTrails();
  // All cars are stepped and their effects fed before the shared managers update, so the managers
  // work on one consistent moment.
  for (int f = 0; f < frames; ++f) {
    for (PadCar* c : s_padCars) {
      PadStep(*c, radius, vmin, vmax);
      c->skidder->Update();
      if (c->contrail) c->contrail->Update();
      for (int w = 0; w < 4; ++w) {
        link->UpdateBrakeDisc(c->discs[w], &c->state.wheels[w]);
        // Released particles step back along the car's path.
        if (gxWheelParticleSources* s = static_cast<gxWheelParticleSources*>(c->sources[w])) {
          const mlVector3D velocity = c->state.matrix.row[0] * c->state.speed;
          for (gxWheelParticleSource* one : {static_cast<gxWheelParticleSource*>(&s->smoke),
                                             static_cast<gxWheelParticleSource*>(&s->dust),
                                             static_cast<gxWheelParticleSource*>(&s->chunk),
                                             static_cast<gxWheelParticleSource*>(&s->bigCloud),
                                             static_cast<gxWheelParticleSource*>(&s->spray)})
            one->SetCarVelocity(velocity);
        }
        // Rebuilt from the wheel's present slip every frame, so a source stops when the slip drops
        // away without being told separately.
        gxCarWheelEmissions emissions;
        PadEmissions(*c, w, wet, &emissions);
        link->UpdateWheelSources(c->sources[w], emissions);
      }
    }
    trails->Update();
    if (trackSide) trackSide->Update();
    group->Update();
    int flashes = 0;
    if (cameras) {
      coCrowdExcitementManager::s_instance->Update(c_padDt);
      cameras->Update(c_padDt);
      // Counted before the flashes are updated, so the printed figure is the state the last update
      // left behind.
      flashes = flasher->GetLiveCount();
      flasher->UpdateFlashes();
    }
    // Inside the loop body this hides the crowd points pointer of the same name.
    int points = 0, segments = 0;
    for (int s = 0; s < skids->GetSetCount(); ++s) {
      segments += skids->GetSet(s)->GetSegmentCount();
      points += skids->GetSet(s)->GetPointCount();
    }
    int contrail = 0;
    float wetSum = 0.0f;
    for (PadCar* c : s_padCars) {
      if (c->contrail && c->contrail->IsShown() && c->contrail->GetHeadAlpha() > contrail)
        contrail = c->contrail->GetHeadAlpha();
      // While the trails are hidden each car counts as zero. The sum is divided by the number of
      // cars when printed.
      wetSum += trails->IsShown() ? c->trail->GetIntensity() : 0.0f;
    }
    std::printf("%d skids=%d points=%d contrail=%d wet=%.3f discs=", f, segments, points, contrail, wetSum / cars);
    for (size_t i = 0; i < s_padCars.size(); ++i)
      std::printf("%s%06x", i ? "," : "", s_padCars[i]->discs[0] ? PadHex(s_padCars[i]->discs[0]->GetColour()) : 0u);
    std::printf(" particles=");
    for (size_t m = 0; m < sizeof c_padManagers / sizeof c_padManagers[0]; ++m) {
      // A manager the group does not have is printed as 0, so each line keeps the same columns.
      const reParticleManager* manager = static_cast<const reParticleManager*>(group->GetManager(c_padManagers[m]));
      std::printf("%s%s:%d", m ? "," : "", c_padManagers[m], manager ? manager->GetLiveCount() : 0);
    }
    std::printf(" flashes=%d\n", flashes);

    // Frames before --first are still simulated and printed, only not drawn, so the marks and
    // smoke have built up by the first picture.
    if (!video || f < first) continue;
    // Over the first car's shoulder, the marks it lays arcing away behind it.
    const mlVector3D& lead = s_padCars[0]->state.matrix.GetTranslation();
    PadImage image(384, 10.0f, lead.x, lead.y);
    image.Ground();
    PadRecorder r;
    // Without a depth buffer the painting order does the layering: marks on the ground, shadows,
    // bodies and wheels, then particles, and last the spray and vapour strips.
    if (trails->IsShown()) {
      r.picture = picture("wetstreak", 64, 16);
      for (PadCar* c : s_padCars) c->trail->RenderTyreMarks(&r);
    }
    for (int s = 0; s < skids->GetSetCount(); ++s) {
      reSkidSet* set = skids->GetSet(s);
      r.picture = picture(skidShape(set->GetTexture()), 32, 32);
      set->Render(&r);
    }
    for (const PadStrip& s : r.strips) image.Strip(s);
    // These strips are painted already; left in the recorder they would be painted again over the
    // cars with the spray and vapour.
    r.strips.clear();
    s_padShadows.clear();
    for (PadCar* c : s_padCars) {
      s_padShadowCar = c;
      c->shadow->Render();
    }
    for (const PadShadowJob& j : s_padShadows) PadDrawShadow(image, j);
    for (size_t i = 0; i < s_padCars.size(); ++i) {
      const PadCar* c = s_padCars[i];
      const mlMatrix3x4& m = c->state.matrix;
      // Front left, front right, rear left, rear right: the strip order that Quad expects.
      const mlVector3D body[4] = {m.TransformPoint(mlVector3D(2.3f, 0.45f, 0)), m.TransformPoint(mlVector3D(2.3f, -0.45f, 0)),
                                  m.TransformPoint(mlVector3D(-2.3f, 0.7f, 0)), m.TransformPoint(mlVector3D(-2.3f, -0.7f, 0))};
      // Colours repeat every three cars: red, green, blue.
      const float hue[3] = {i % 3 == 0 ? 200.0f : 40.0f, i % 3 == 1 ? 170.0f : 30.0f, i % 3 == 2 ? 210.0f : 40.0f};
      image.Quad(body, 0.6f, hue[0], hue[1], hue[2]);
      for (int w = 0; w < 4; ++w) {
        // Moved outwards by 15%, to 0.92 m from the centre line, so that the tyres stand clear of
        // the body's edge.
        const mlVector3D p = m.TransformPoint(mlVector3D(c_padWheelX[w], c_padWheelY[w] * 1.15f, 0));
        image.Disc(p.x, p.y, 0.35f, 0.42f, 20, 20, 22);
        // The disc's glow, drawn over the tyre so it shows from above.
        const qlColor d = c->discs[w] ? c->discs[w]->GetColour() : qlColor();
        image.Disc(p.x, p.y, 0.4f, 0.26f, d.r * 255.0f, d.g * 255.0f, d.b * 255.0f);
      }
    }
    if (trails->IsShown()) {
      r.picture = picture("spray", 64, 32);
      // Recorded now but painted after the sprites, together with the vapour strips.
      for (PadCar* c : s_padCars) c->trail->RenderSpray(&r);
    }
    // The particles over the cars, as the late group draws them.
    r.sprites.clear();
    for (const char* name : c_padManagers)
      if (reParticleManager* manager = static_cast<reParticleManager*>(group->GetManager(name)))
        manager->RenderLoop(&r);
    for (const PadSprite& s : r.sprites) image.Sprite(s);
    r.picture = picture("vapour", 64, 16);
    for (PadCar* c : s_padCars)
      if (c->contrail && c->contrail->IsShown()) c->contrail->RenderTrails(&r);
    for (const PadStrip& s : r.strips) image.Strip(s);
    char name[64];
    std::snprintf(name, sizeof name, "/pad%04d.png", f);
    if (!image.Write(out + name)) {
      std::fprintf(stderr, "effects-pad: cannot write %s%s\n", out.c_str(), name);
      return 1;
    }
  }

  // Effects go before what they were built on: each brake disc is destroyed before its wheel
  // surface is deleted, and the car, whose address is their key, goes last.
  for (PadCar* c : s_padCars) {
    link->DestroySkidder(c->skidder);
    link->DestroyContrails(c->contrail);
    link->DestroyShadow(c->shadow);
    for (int w = 0; w < 4; ++w) {
      link->DestroyBrakeDisc(c->discs[w]);
      link->DestroyWheelSources(c->sources[w]);
      delete c->wheels[w];
    }
    delete c;
  }
  // Empties the list of freed cars, as the car hook stays installed until the reset below and
  // would otherwise search through dangling pointers.
  s_padCars.clear();
  delete effects;
  delete trackSide;
  delete flasher;
  delete cameras;
  // The points exist here only if the crowd was started, because a failed load has already
  // returned.
  if (points) coCrowdExcitementManager::Shutdown();
  delete points;
  gxDestroyEffects();
  mlRandom::s_instance = savedRandom;
  m_enableProjectedCarShadow = savedShadow;
  reCarRenderHooks::Reset();
  reEnvironmentLink::Uninstall(&environment);
  return 0;
}

const z8ToolCommand s_effectsPad(
    "effects-pad",
    "effects-pad [--cars N] [--circle R] [--wet] [--no-shadow] [--no-particles] [--frames F] [--crowd-points FILE] [--video png --out DIR [--first F]]",
    "stand-in cars (1-22, default 4) driven round a circle of R m (default 45) on a flat pad, accelerating and "
    "braking hard in turn, with the car effects on them: a line a frame 'F skids= points= contrail= wet= discs= "
    "particles=M:N,... flashes=' (mark segments and points, the brightest contrail alpha, the mean wet-trail intensity, each car's front-left "
    "disc colour, the live particles of each particle manager, the camera flashes lit); --crowd-points FILE: the crowd's "
    "points from FILE, the crowd on its feet with flares and camera flashes; --wet: full rain on a soaked pad; --no-shadow: the projected shadows off, as a race has them by default; --no-particles: the car particle effects switched off (the crowd's flares stay); --video png draws each frame (from frame --first on) from above the first car as DIR/padNNNN.png",
    &EffectsPad);

}  // namespace
