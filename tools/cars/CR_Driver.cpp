/*
 * Builds an animated driver figure from a text description and paints the textures it wears.
 * crReadDriverShape turns the text into a crDriverShape; crBuildDriver shapes the body parts from
 * simple solids, hangs them in a node tree and keys the turn, lift, pump and drop streams. The
 * rest pose and the streams take their arm poses from the same CdSolve, aimed at the point
 * crDriverGrip gives, so the two agree when the wheel is straight. The painters run apart from the
 * building and meet it through texture names such as "SUIT" and through the band layout of
 * "TACHO".
 */
#include "tools/cars/CR_Driver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationChannels.h"
#include "animation/YQ_AnimationSource.h"
#include "animation/YQ_AnimationSplines.h"
#include "animation/YQ_AnimationStreams.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Transform.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_VertexSet.h"
#include "tools/cars/CR_MeshBuild.h"

// Glove, cuff, collar, harness, grips, wheel body, shoulder panels, arm
// stripes: odd greys no other material of the figure has, whole steps of
// 1/255 so that they survive a byte per channel.
const float c_crDriverMarkers[8][3] = {
    {204 / 255.0f, 204 / 255.0f, 207 / 255.0f},
    {178 / 255.0f, 178 / 255.0f, 184 / 255.0f},
    {158 / 255.0f, 158 / 255.0f, 163 / 255.0f},
    {140 / 255.0f, 140 / 255.0f, 145 / 255.0f},
    {120 / 255.0f, 120 / 255.0f, 125 / 255.0f},
    {97 / 255.0f, 97 / 255.0f, 102 / 255.0f},
    {219 / 255.0f, 219 / 255.0f, 224 / 255.0f},
    {189 / 255.0f, 191 / 255.0f, 196 / 255.0f}};

namespace {

constexpr float c_cdPi = 3.14159265f;
constexpr float c_cdDegree = c_cdPi / 180.0f;

// ---------------------------------------------------------------- meshes

using CdVertex = crMeshVertex;
using CdElement = crMeshElement;

mlVector3D CdUnit(const mlVector3D& a) { return crMeshUnit(a); }
mlVector3D CdCross(const mlVector3D& a, const mlVector3D& b) { return crMeshCross(a, b); }

// Collects the geometry of one mesh, split by texture and colour. Fill the elements first and call
// Make last, since Make passes on what has been gathered by then.
class CdMesh {
 public:
  // Finds the element by a linear search and adds it if the pair is new, so both sides of a
  // symmetric part land in one element. The reference points into a vector: a later call that adds
  // an element can move it, so finish with one reference before asking for the next.
  CdElement& Element(qlTexture* texture, const qlColor& colour) {
    for (CdElement& e : m_elements)
      if (e.texture == texture && e.colour == colour) return e;
    m_elements.emplace_back();
    m_elements.back().texture = texture;
    m_elements.back().colour = colour;
    return m_elements.back();
  }

  qlMeshSurface* Make(const char* name) const { return crMeshMake(name, m_elements); }

 private:
  std::vector<CdElement> m_elements;
};

// A grid of (columns + 1) x (rows + 1) points from f(u, v) in [0,1]^2,
// its triangles wound so that the normal faces away from inside.
template <typename F>
void CdGrid(CdElement& e, int columns, int rows, const mlVector3D& inside, F f, float u0 = 0.0f, float u1 = 1.0f,
            float v0 = 0.0f, float v1 = 1.0f) {
  // Shapes are appended, so one element can hold several and the new indices must start after the
  // old vertices. Indices are stored in 16 bits, which limits an element to 65536 vertices.
  const int first = int(e.v.size());
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c <= columns; ++c) {
      CdVertex x;
      // Both ends of the range are sampled, so a closed shape repeats its seam points. That lets u
      // run right up to u1 there instead of jumping back to u0 inside the last column.
      const float s = float(c) / float(columns), t = float(r) / float(rows);
      x.p = f(s, t);
      x.u = u0 + s * (u1 - u0);
      x.v = v0 + t * (v1 - v0);
      e.v.push_back(x);
    }
  auto at = [&](int c, int r) { return first + r * (columns + 1) + c; };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      // The corners go round the quad, and both triangles fan out from the first one. With 2
      // columns and first = 0 the first quad is 0, 1, 4, 3, giving triangles 0 1 4 and 0 4 3.
      int q[4] = {at(c, r), at(c + 1, r), at(c + 1, r + 1), at(c, r + 1)};
      for (int tri = 0; tri < 2; ++tri) {
        int a = q[0], b = q[tri + 1], d = q[tri + 2];
        const mlVector3D pa = e.v[size_t(a)].p, pb = e.v[size_t(b)].p, pd = e.v[size_t(d)].p;
        const mlVector3D n = CdCross(pb - pa, pd - pa);
        // Where a row shrinks to a point, as at an ellipsoid's pole or the centre of a tube's end
        // disc, one triangle of the quad has no area. It is dropped, since its normal could not
        // decide a winding.
        if (n * n < 1e-16f) continue;
        // The vector from the inside point to the triangle's centre serves as the outward
        // direction; swapping two corners reverses a triangle that faces against it.
        if (n * ((pa + pb + pd) * (1.0f / 3.0f) - inside) < 0.0f) std::swap(b, d);
        e.idx.push_back(uint16_t(a));
        e.idx.push_back(uint16_t(b));
        e.idx.push_back(uint16_t(d));
      }
    }
  // Smooth normals from the inside point outwards where the shape is
  // round; flat parts are close enough to it for this figure.
  for (size_t i = size_t(first); i < e.v.size(); ++i) e.v[i].n = CdUnit(e.v[i].p - inside);
}

// zFrom is the height of the lowest ring as a fraction of r.z, so it must lie in -1 to 1. At -1
// the shape is closed; the helmet's -0.55 starts at a latitude of about -33 degrees and leaves the
// bottom open.
void CdEllipsoid(CdElement& e, const mlVector3D& c, const mlVector3D& r, int rings, int segments, float zFrom = -1.0f) {
  CdGrid(e, segments, rings, c, [&](float s, float t) {
    const float lat = std::asin(zFrom) + t * (0.5f * c_cdPi - std::asin(zFrom));
    const float lon = 2.0f * c_cdPi * s;
    return mlVector3D(c.x + r.x * std::cos(lat) * std::cos(lon), c.y + r.y * std::cos(lat) * std::sin(lon),
                      c.z + r.z * std::sin(lat));
  });
  // CdGrid's normals point straight away from the centre, which is right for a sphere only.
  // Dividing each offset by its squared radius gives the true surface normal. The loop starts from
  // the end of the list because the element may already hold other shapes.
  for (size_t i = e.v.size() - size_t((rings + 1) * (segments + 1)); i < e.v.size(); ++i) {
    const mlVector3D d = e.v[i].p - c;
    e.v[i].n = CdUnit(mlVector3D(d.x / (r.x * r.x), d.y / (r.y * r.y), d.z / (r.z * r.z)));
  }
}

// A tube from a to b of radius r, with flat ends.
void CdTube(CdElement& e, const mlVector3D& a, const mlVector3D& b, float ra, float rb, int sides) {
  const mlVector3D axis = CdUnit(b - a);
  // The helper axis must not run along the tube, or the cross product would vanish. Tubes along Z,
  // such as the neck and the wheel grips, therefore use X, while the arm tubes along X use Z.
  const mlVector3D side = CdUnit(CdCross(axis, std::fabs(axis.z) < 0.9f ? mlVector3D(0, 0, 1) : mlVector3D(1, 0, 0)));
  const mlVector3D up = CdCross(side, axis);
  const mlVector3D mid = (a + b) * 0.5f;
  CdGrid(e, sides, 1, mid, [&](float s, float t) {
    const float ang = 2.0f * c_cdPi * s, r = ra + t * (rb - ra);
    return a + (b - a) * t + side * (r * std::cos(ang)) + up * (r * std::sin(ang));
  });
  // Side normals are the offset from a with its part along the axis removed, so they stand square
  // to the axis. The slope of a tapered tube is not taken into account.
  const size_t n = e.v.size();
  for (size_t i = n - size_t(2 * (sides + 1)); i < n; ++i) {
    const mlVector3D d = e.v[i].p - a;
    e.v[i].n = CdUnit(d - axis * (d * axis));
  }
  // Each end disc has its own vertices because its normals lie along the axis and could not be
  // shared with the sides. It is a one-row grid whose second row collapses to the centre, and its
  // inside point lies one unit back along the tube, so the triangles face outwards.
  for (int end = 0; end < 2; ++end) {
    const mlVector3D c = end ? b : a;
    const float r = end ? rb : ra;
    CdGrid(e, sides, 1, c - axis * (end ? 1.0f : -1.0f), [&](float s, float t) {
      const float ang = 2.0f * c_cdPi * s;
      return c + (side * std::cos(ang) + up * std::sin(ang)) * (r * (1.0f - t));
    });
    for (size_t i = e.v.size() - size_t(2 * (sides + 1)); i < e.v.size(); ++i) e.v[i].n = axis * (end ? 1.0f : -1.0f);
  }
}

// A ring about +X through c, of radius big and thickness small.
void CdTorus(CdElement& e, const mlVector3D& c, float big, float small, int segments, int sides) {
  CdGrid(e, segments, sides, c, [&](float s, float t) {
    const float a = 2.0f * c_cdPi * s, b = 2.0f * c_cdPi * t;
    const float r = big + small * std::cos(b);
    return mlVector3D(c.x + small * std::sin(b), c.y + r * std::cos(a), c.z + r * std::sin(a));
  });
  // Normals point away from the nearest point on the ring's centre line, not from the middle of
  // the ring. The division by ry needs big to be greater than small: with 0.12 and 0.016 the
  // smallest ry is 0.104.
  const size_t n = size_t((segments + 1) * (sides + 1));
  for (size_t i = e.v.size() - n; i < e.v.size(); ++i) {
    const mlVector3D d = e.v[i].p - c;
    const float ry = std::sqrt(d.y * d.y + d.z * d.z);
    const mlVector3D centre(c.x, c.y + d.y / ry * big, c.z + d.z / ry * big);
    e.v[i].n = CdUnit(e.v[i].p - centre);
  }
}

// A box of half sizes h about c.
void CdBox(CdElement& e, const mlVector3D& c, const mlVector3D& h) {
  // Six faces with four vertices apiece, 24 in total. Corners are not shared between faces, as
  // that would round off the flat normals.
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      const int first = int(e.v.size());
      mlVector3D n(0, 0, 0);
      (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = float(sign);
      for (int k = 0; k < 4; ++k) {
        // k walks round the face as (-,-), (+,-), (+,+), (-,+), so 0 1 2 and 0 2 3 cover it
        // without crossing.
        const float a = (k == 1 || k == 2) ? 1.0f : -1.0f, b = k >= 2 ? 1.0f : -1.0f;
        mlVector3D p = c;
        if (axis == 0) p = p + mlVector3D(sign * h.x, a * h.y, b * h.z);
        if (axis == 1) p = p + mlVector3D(a * h.x, sign * h.y, b * h.z);
        if (axis == 2) p = p + mlVector3D(a * h.x, b * h.y, sign * h.z);
        CdVertex v;
        v.p = p;
        v.n = n;
        v.u = (a + 1) * 0.5f;
        v.v = (b + 1) * 0.5f;
        e.v.push_back(v);
      }
      const int q[6] = {0, 1, 2, 0, 2, 3};
      const mlVector3D pa = e.v[size_t(first)].p, pb = e.v[size_t(first + 1)].p, pc = e.v[size_t(first + 2)].p;
      // The same corner order turns one way on some faces and the other way on the rest. For +X
      // the two face axes are Y and Z, whose cross product is +X, so nothing changes; for +Y they
      // are X and Z, which give -Y, so the last two corners are swapped.
      const bool flip = CdCross(pb - pa, pc - pa) * n < 0.0f;
      for (int i = 0; i < 6; i += 3) {
        e.idx.push_back(uint16_t(first + q[i]));
        e.idx.push_back(uint16_t(first + q[flip ? i + 2 : i + 1]));
        e.idx.push_back(uint16_t(first + q[flip ? i + 1 : i + 2]));
      }
    }
}

// Counts from 1 to match "Color1" to "Color8"; i must be 1 to 8, as the table is read at i - 1.
qlColor CdMarker(int i) { return qlColor(c_crDriverMarkers[i - 1][0], c_crDriverMarkers[i - 1][1], c_crDriverMarkers[i - 1][2], 1.0f); }

// ---------------------------------------------------------------- poses

mlQuaternion CdTurnX(const mlVector3D& dir) { return mlQuaternionFromVectorRotation(mlVector3D(1, 0, 0), CdUnit(dir)); }

// The real part goes first, so a key reads w, x, y, z.
mlVector4D CdKey(const mlQuaternion& q) { return mlVector4D(q.w, q.x, q.y, q.z); }

// upper is relative to the torso, but fore is relative to the upper arm, because the forearm node
// hangs from the upper arm node. Both turn +X onto the direction of the limb, which is why the arm
// meshes are built along +X.
struct CdArmPose {
  mlQuaternion upper, fore;
};

// Shoulder in the figure's frame; the arm hangs from the torso, whose
// frame is the figure's turned by nothing.
CdArmPose CdSolve(const crDriverShape& s, int hand, const mlVector3D& target) {
  // Hand 0 is the left one, on +Y; the right arm is its mirror image in Y.
  const float side = hand == 0 ? 1.0f : -1.0f;
  const mlVector3D shoulder = s.torso + mlVector3D(s.shoulder.x, side * s.shoulder.y, s.shoulder.z);
  const mlVector3D pole = CdUnit(mlVector3D(-0.25f, side * 0.65f, -0.7f));  // elbows out and down
  mlVector3D to = target - shoulder;
  float d = std::sqrt(to * to);
  const float l1 = s.upperArm, l2 = s.foreArm;
  // The distance is held just short of a straight arm so the elbow keeps a bend and a clear side.
  // With arms of 0.27 and 0.26 the limit is about 0.5295; for a target beyond that the hand stops
  // short on the line towards it.
  const float reach = (l1 + l2) * 0.999f;
  if (d > reach) d = reach;
  // Nor can the hand come closer to the shoulder than the difference of the two lengths. The extra
  // millimetre also keeps d above zero for the division below when both lengths are equal.
  if (d < std::fabs(l1 - l2) + 1e-3f) d = std::fabs(l1 - l2) + 1e-3f;
  const mlVector3D dir = CdUnit(to);
  // By the law of cosines, a is how far along the shoulder-hand line the elbow sits and h how far
  // it stands off that line. For lengths 0.27 and 0.26 and d = 0.4, a = (0.0729 - 0.0676 + 0.16) /
  // 0.8 = 0.2066 and h is about 0.174. fmax stops rounding from putting a negative number under
  // the root.
  const float a = (l1 * l1 - l2 * l2 + d * d) / (2.0f * d);
  const float h = std::sqrt(std::fmax(l1 * l1 - a * a, 0.0f));
  // The elbow could lie anywhere on a circle round the shoulder-hand line. Taking the part of the
  // pole that is square to that line picks one point, and the choice changes smoothly as the hand
  // moves.
  const mlVector3D perp = CdUnit(pole - dir * (pole * dir));
  const mlVector3D elbow = shoulder + dir * a + perp * h;
  const mlVector3D hand2 = shoulder + dir * d;
  CdArmPose p;
  p.upper = CdTurnX(elbow - shoulder);
  // The forearm's direction is known in the figure's frame but must be stored in the upper arm's,
  // so it is turned back through the upper arm's rotation. Without this the upper arm's turn would
  // be applied twice.
  const mlTransform upper(p.upper, mlVector3D(0, 0, 0), 1.0f);
  p.fore = CdTurnX(upper.TransformVectorInverse(hand2 - elbow));
  return p;
}

// A fixed pose with the arm in the air, independent of the shape's measures. The upper arm is the
// same whether bent or not, so the pump moves the forearm alone. Only the directions matter here,
// as CdTurnX scales them to unit length.
CdArmPose CdRaised(int hand, bool bent) {
  const float side = hand == 0 ? 1.0f : -1.0f;
  CdArmPose p;
  p.upper = CdTurnX(mlVector3D(0.35f, side * 0.55f, 0.75f));
  const mlTransform upper(p.upper, mlVector3D(0, 0, 0), 1.0f);
  const mlVector3D fore = bent ? mlVector3D(0.5f, side * 0.1f, 0.45f) : mlVector3D(0.15f, side * 0.1f, 1.0f);
  p.fore = CdTurnX(upper.TransformVectorInverse(fore));
  return p;
}

// times and q must have the same length: the key count comes from times, the values from q. The
// node argument has to be the name given to the mesh in crBuildDriver.
yqAnimationChannel* CdRotation(const char* node, const std::vector<float>& times, const std::vector<mlQuaternion>& q) {
  yqAnimationRotation* c = new yqAnimationAbsoluteRotation;  // keys are whole poses
  c->SetName(node);
  std::vector<mlVector4D> values;
  for (const mlQuaternion& x : q) values.push_back(CdKey(x));
  c->SetSpline(new yqAnimationSplineLinear<mlVector4D>(int(times.size()), times.data(), values.data()));
  return c;
}

// Bundles channels that play together, such as an upper arm and its forearm. The default setup
// plays the stream once, without looping.
yqAnimationStream* CdStream(const char* name, std::vector<yqAnimationChannel*> channels) {
  yqAnimationStream* s = new yqAnimationStream;
  s->SetName(name);
  yqAnimationControllerSetup setup;
  setup.playbackType = yqAnimationPlayback_Once;
  s->SetDefaultControllerSetup(setup);
  for (yqAnimationChannel* c : channels) s->AddChannel(c);
  return s;
}

// w[0] is the key itself, so n values mean n + 1 words; both too few and too many are refused. On
// failure out may be partly filled, so use it only when the result is true.
bool CdWords(const std::vector<std::string>& w, size_t n, std::vector<float>* out) {
  if (w.size() != n + 1) return false;
  out->clear();
  for (size_t i = 1; i < w.size(); ++i) {
    char* end = nullptr;
    const float f = std::strtof(w[i].c_str(), &end);
    // A character left over after the number, as in "0.12m", makes the word invalid. "nan", "inf"
    // and numbers too large for a float fail the second test.
    if (*end || !std::isfinite(f)) return false;
    out->push_back(f);
  }
  return true;
}

}  // namespace

// Reads one key and its values per line, with # starting a comment. Values gather in a local copy,
// so *shape is untouched if a line fails. A measure not mentioned stays as crDriverShape sets it
// up, and a key given twice takes the later value.
bool crReadDriverShape(const std::string& text, crDriverShape* shape, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  crDriverShape s;
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty()) continue;
    std::vector<float> v;
    // A new measure needs just a row in one of these two tables. The pointers lead into the local
    // s, not into the caller's shape.
    struct Vector {
      const char* key;
      mlVector3D* out;
    } vectors[] = {{"torso", &s.torso},   {"torsoRadii", &s.torsoRadii}, {"shoulder", &s.shoulder},
                   {"neck", &s.neck},     {"helmet", &s.helmet},         {"helmetRadii", &s.helmetRadii},
                   {"wheel", &s.wheel}};
    struct Scalar {
      const char* key;
      float* out;
    } scalars[] = {{"wheelRadius", &s.wheelRadius}, {"rimThickness", &s.rimThickness}, {"upperArm", &s.upperArm},
                   {"foreArm", &s.foreArm},         {"armRadius", &s.armRadius},       {"gripAngle", &s.gripAngle},
                   {"lock", &s.lock},               {"turnLength", &s.turnLength},     {"liftLength", &s.liftLength},
                   {"pumpLength", &s.pumpLength}};
    bool known = false, ok = false;
    for (const Vector& x : vectors)
      if (w[0] == x.key) {
        known = true;
        if ((ok = CdWords(w, 3, &v))) *x.out = mlVector3D(v[0], v[1], v[2]);
      }
    for (const Scalar& x : scalars)
      if (w[0] == x.key) {
        known = true;
        // Scalars must be above zero, so a gripAngle of 0 is refused too. The vectors above may
        // hold any finite values, negative ones included.
        if ((ok = CdWords(w, 1, &v) && v[0] > 0.0f)) *x.out = v[0];
      }
    if (w[0] == "keys") {
      known = true;
      // The count must be a whole number: "17" passes and "16.5" does not. crBuildDriver divides
      // by keys - 1, so a single key would break it. An odd count also puts a key exactly at
      // straight ahead: with 17, k = 8 gives 8 / 16 = 0.5.
      ok = CdWords(w, 1, &v) && v[0] >= 3 && v[0] <= 65 && v[0] == std::floor(v[0]);
      if (ok) s.keys = int(v[0]);
    }
    if (!known || !ok) {
      *error = "line " + std::to_string(number) + ": " + (known ? "bad value for " : "unknown key ") + w[0];
      return false;
    }
  }
  // Below 180 degrees the half angle in the wheel's quaternions stays under 90, so w is positive
  // in each key and neighbouring keys do not change sign. Checked once after the last line, so
  // this message carries no line number.
  if (s.lock >= 180.0f) {
    *error = "lock must stay below 180 degrees";
    return false;
  }
  *shape = s;
  return true;
}

float crDriverWheelAngle(const crDriverShape& s, float fraction) { return s.lock * c_cdDegree * (1.0f - 2.0f * fraction); }

mlVector3D crDriverGrip(const crDriverShape& s, int hand, float fraction) {
  const float side = hand == 0 ? 1.0f : -1.0f, g = s.gripAngle * c_cdDegree;
  const mlVector3D rest(0.0f, side * s.wheelRadius * std::cos(g), s.wheelRadius * std::sin(g));
  const mlTransform wheel(mlQuaternion(mlAxis_X, crDriverWheelAngle(s, fraction)), s.wheel, 1.0f);
  return wheel.TransformPoint(rest);
}

// Returns a new scene with the prototype and the source set as its two children. The torso carries
// the neck and both arms, the neck carries the helmet and visor, and the wheel stands beside the
// torso under the figure. Textures are added to the caller's list, and the meshes keep plain
// pointers to them.
qlSceneNode* crBuildDriver(const crDriverShape& s, const std::string& prefix, crDriverTextures* textures, bool finest) {
  const std::string suffix = finest ? "_hi" : "";
  // Looks in the caller's list before creating, so a second figure built with the same list and
  // prefix shares its textures. The pointers stay good as the list grows, since the list holds
  // unique_ptrs. CdMesh compares textures by pointer, so this sharing also lets equal materials
  // merge.
  auto texture = [&prefix, textures](const char* name) {
    const std::string full = prefix + name;
    for (const std::unique_ptr<qlTexture>& t : *textures)
      if (full == t->GetName().c_str()) return t.get();
    textures->emplace_back(new qlTexture(full.c_str(), full.c_str()));
    return textures->back().get();
  };
  const qlColor white(1, 1, 1, 1), visor(0.06f, 0.07f, 0.09f, 1), carbon(0.09f, 0.09f, 0.1f, 1);
  qlSceneNode* scene = new qlSceneNode;
  scene->SetName(("Driver" + suffix).c_str());
  yqAnimationPrototype* prototype = new yqAnimationPrototype;
  prototype->SetName(("AnimProto_Driver" + suffix).c_str());
  prototype->SetParent(scene, c_qlSceneNodeInsertTail);
  qlSceneNode* figure = new qlSceneNode;
  figure->SetName("DriverFigure");
  figure->SetParent(prototype, c_qlSceneNodeInsertTail);

  // Torso, shoulders, harness.
  CdMesh torso;
  {
    CdElement& suit = torso.Element(texture("SUIT"), white);
    CdEllipsoid(suit, mlVector3D(0, 0, 0.10f), s.torsoRadii, 7, 12);
    // From here on suit must not be used, since adding this element may have moved it.
    CdElement& panels = torso.Element(nullptr, CdMarker(7));
    for (int side = -1; side <= 1; side += 2)
      CdEllipsoid(panels, mlVector3D(s.shoulder.x, side * s.shoulder.y, s.shoulder.z), mlVector3D(0.06f, 0.06f, 0.055f), 5, 8);
    CdElement& belts = torso.Element(nullptr, CdMarker(4));
    for (int side = -1; side <= 1; side += 2)
      CdBox(belts, mlVector3D(s.torsoRadii.x * 0.92f, side * 0.07f, 0.13f), mlVector3D(0.015f, 0.02f, 0.1f));
  }
  qlMeshSurface* torsoMesh = torso.Make("torso_geo");
  torsoMesh->SetPosition(s.torso);
  torsoMesh->SetParent(figure, c_qlSceneNodeInsertTail);
  if (finest) {
    // The badge on the left shoulder: a red square with a white cross.
    CdMesh badge;
    // The shoulder panel bulges 0.06 from the joint, and the red square covers 0.059 to 0.065, so
    // it just clears the panel. The cross then starts at 0.065 and ends at 0.067, standing on the
    // square's face.
    const mlVector3D at(s.shoulder.x, s.shoulder.y + 0.062f, s.shoulder.z);
    CdBox(badge.Element(nullptr, qlColor(0.82f, 0.08f, 0.1f, 1)), at, mlVector3D(0.025f, 0.003f, 0.025f));
    const qlColor cross(1, 1, 1, 1);
    CdBox(badge.Element(nullptr, cross), at + mlVector3D(0, 0.004f, 0), mlVector3D(0.016f, 0.001f, 0.005f));
    CdBox(badge.Element(nullptr, cross), at + mlVector3D(0, 0.004f, 0), mlVector3D(0.005f, 0.001f, 0.016f));
    badge.Make("Swiss1_geo")->SetParent(torsoMesh, c_qlSceneNodeInsertTail);
  }

  // Neck (the head's pivot) with the collar, the helmet and its visor.
  CdMesh neck;
  CdTube(neck.Element(nullptr, CdMarker(3)), mlVector3D(0, 0, -0.03f), mlVector3D(0, 0, 0.08f), 0.06f, 0.05f, 10);
  qlMeshSurface* neckMesh = neck.Make("Neck_geo");
  neckMesh->SetPosition(s.neck);
  neckMesh->SetParent(torsoMesh, c_qlSceneNodeInsertTail);
  CdMesh helmet;
  CdEllipsoid(helmet.Element(texture("HELMET"), white), mlVector3D(0, 0, 0), s.helmetRadii, 9, 16, -0.55f);
  if (finest) {
    // The crest: a band from brow to nape over the crown, a little proud.
    const mlVector3D r = s.helmetRadii * 1.02f;
    CdGrid(helmet.Element(texture("VOK1HEL"), white), 2, 12, mlVector3D(0, 0, 0), [&](float u, float v) {
      // along runs from near +X over the top to near -X, stopping 0.15 radians short of either
      // end; across spans a quarter radian to each side of the middle. At 1.02 times the helmet's
      // radii the crest lies under the visor, which uses 1.04.
      const float across = (u - 0.5f) * 0.5f, along = 0.15f + v * (c_cdPi - 0.3f);
      return mlVector3D(r.x * std::cos(along) * std::cos(across), r.y * std::sin(across), r.z * std::sin(along) * std::cos(across));
    });
  }
  qlMeshSurface* helmetMesh = helmet.Make("Helmet_geo");
  helmetMesh->SetPosition(s.helmet);
  helmetMesh->SetParent(neckMesh, c_qlSceneNodeInsertTail);
  CdMesh visorMesh;
  {
    // A band over the front of the helmet, standing a little proud of it.
    CdElement& e = visorMesh.Element(nullptr, visor);
    const mlVector3D r = s.helmetRadii * 1.04f;
    CdGrid(e, 8, 2, mlVector3D(0, 0, 0), [&](float u, float v) {
      // Covers 0.95 radians (about 54 degrees) to either side of straight ahead, and from about 3
      // degrees below the helmet's middle to 21 above it.
      const float lon = (u - 0.5f) * 1.9f, lat = -0.05f + v * 0.42f;
      return mlVector3D(r.x * std::cos(lat) * std::cos(lon), r.y * std::cos(lat) * std::sin(lon), r.z * std::sin(lat));
    });
  }
  qlMeshSurface* visorNode = visorMesh.Make("Visor_geo");
  visorNode->SetParent(helmetMesh, c_qlSceneNodeInsertTail);

  // Arms, posed with the wheel straight.
  const char* upperNames[2] = {"LUpperArm", "RUpperArm"};
  const char* foreNames[2] = {"LForeArm", "RForeArm"};
  const char* gloveNames[2] = {"LGlove", "RGlove"};
  for (int hand = 0; hand < 2; ++hand) {
    const float side = hand == 0 ? 1.0f : -1.0f;
    // Fraction 0.5 is the straight wheel. The lift streams start from this same pose, so the
    // figure does not jump when one begins from rest.
    const CdArmPose pose = CdSolve(s, hand, crDriverGrip(s, hand, 0.5f));
    CdMesh upper, fore, glove;
    CdTube(upper.Element(texture("SUIT"), white), mlVector3D(0, 0, 0), mlVector3D(s.upperArm, 0, 0), s.armRadius * 1.15f,
           s.armRadius, 8);
    // The sleeve stops at 0.8 of the forearm, and the glove mesh covers the rest. With a forearm
    // of 0.26 the sleeve ends at 0.208, the cuff runs from 0.20 to 0.24 and the hand is centred on
    // 0.26, so the pieces overlap without a gap.
    CdTube(fore.Element(texture("SUIT"), white), mlVector3D(0, 0, 0), mlVector3D(s.foreArm * 0.8f, 0, 0), s.armRadius,
           s.armRadius * 0.8f, 8);
    // The sleeve has narrowed by this point, so a stripe of about the full arm radius stands some
    // 4 mm proud of it and is not hidden inside.
    CdTube(fore.Element(nullptr, CdMarker(8)), mlVector3D(s.foreArm * 0.35f, 0, 0), mlVector3D(s.foreArm * 0.45f, 0, 0),
           s.armRadius * 1.02f, s.armRadius * 0.98f, 8);
    CdTube(glove.Element(nullptr, CdMarker(2)), mlVector3D(-0.06f, 0, 0), mlVector3D(-0.02f, 0, 0), s.armRadius * 0.85f,
           s.armRadius * 0.95f, 8);
    CdEllipsoid(glove.Element(texture("GLOVE"), CdMarker(1)), mlVector3D(0, 0, 0), mlVector3D(0.05f, 0.035f, 0.04f), 5, 8);
    qlMeshSurface* u = upper.Make(upperNames[hand]);
    u->SetPosition(mlVector3D(s.shoulder.x, side * s.shoulder.y, s.shoulder.z));
    u->SetOrientation(pose.upper);
    u->SetParent(torsoMesh, c_qlSceneNodeInsertTail);
    qlMeshSurface* f = fore.Make(foreNames[hand]);
    f->SetPosition(mlVector3D(s.upperArm, 0, 0));
    f->SetOrientation(pose.fore);
    f->SetParent(u, c_qlSceneNodeInsertTail);
    qlMeshSurface* g = glove.Make(gloveNames[hand]);
    // The glove has no turn of its own: its centre is the wrist point that CdSolve brings to the
    // grip, and it follows the forearm.
    g->SetPosition(mlVector3D(s.foreArm, 0, 0));
    g->SetParent(f, c_qlSceneNodeInsertTail);
  }

  // The steering wheel: rim, grips, body and the rev-counter strip facing
  // the driver.
  CdMesh wheel;
  {
    const float r = s.wheelRadius;
    CdTorus(wheel.Element(nullptr, carbon), mlVector3D(0, 0, 0), r, s.rimThickness, 24, 6);
    CdElement& grips = wheel.Element(nullptr, CdMarker(5));
    for (int side = -1; side <= 1; side += 2)
      CdTube(grips, mlVector3D(0, side * r, -0.05f), mlVector3D(0, side * r, 0.05f), 0.022f, 0.022f, 8);
    CdBox(wheel.Element(nullptr, CdMarker(6)), mlVector3D(0.005f, 0, -0.005f), mlVector3D(0.014f, r * 0.82f, 0.05f));
    // 16 lights from left to right as the driver sees them; the texture
    // slides in v by whole bands with engine speed.
    CdElement& tacho = wheel.Element(texture("TACHO"), white);
    // The driver looks along +X, so smaller x is nearer to him: the strip at -0.012 lies 2 mm in
    // front of the carbon backing, whose near face is at -0.010. The backing reaches from 0.042 to
    // 0.074 in z and frames the strip.
    const float w = r * 0.6f, z0 = 0.048f, z1 = 0.068f, x = -0.012f;
    for (int k = 0; k < 4; ++k) {
      CdVertex v;
      const float a = (k == 1 || k == 2) ? 1.0f : 0.0f, b = k >= 2 ? 1.0f : 0.0f;
      v.p = mlVector3D(x, w - 2.0f * w * a, z0 + (z1 - z0) * b);
      v.n = mlVector3D(-1, 0, 0);
      v.u = a;
      // The strip shows two texel rows that lie within one band of four, so no neighbouring band
      // shows through. A slide of 4 / 64 in v moves it exactly one band on.
      v.v = (4.0f + 2.0f * b) / 64.0f;
      tacho.v.push_back(v);
    }
    for (int i : {0, 2, 1, 0, 3, 2}) tacho.idx.push_back(uint16_t(i));
    CdBox(wheel.Element(nullptr, carbon), mlVector3D(-0.004f, 0, z1 - 0.01f), mlVector3D(0.006f, w + 0.01f, 0.016f));
  }
  qlMeshSurface* wheelMesh = wheel.Make("wheel_geo");
  wheelMesh->SetPosition(s.wheel);
  // Parented to the figure and not to the torso, so s.wheel is in the same frame as the points
  // crDriverGrip returns.
  wheelMesh->SetParent(figure, c_qlSceneNodeInsertTail);

  // The source set: turn streams keyed across the lock, lift, pump, drop.
  yqAnimationSourceSet* set = new yqAnimationSourceSet;
  set->SetName(("AnimSourceSet_Driver" + suffix).c_str());
  set->SetParent(scene, c_qlSceneNodeInsertTail);
  std::vector<float> times;
  std::vector<mlQuaternion> wheelKeys, upperKeys[2], foreKeys[2];
  // Wheel and arms are sampled at the same fractions and share one list of times, so streams
  // played in step keep the hands on the grips at each key. With the defaults the 17 keys lie
  // 0.125 seconds and 16.875 degrees apart.
  for (int k = 0; k < s.keys; ++k) {
    const float fraction = float(k) / float(s.keys - 1);
    times.push_back(fraction * s.turnLength);
    wheelKeys.push_back(mlQuaternion(mlAxis_X, crDriverWheelAngle(s, fraction)));
    for (int hand = 0; hand < 2; ++hand) {
      const CdArmPose p = CdSolve(s, hand, crDriverGrip(s, hand, fraction));
      upperKeys[hand].push_back(p.upper);
      foreKeys[hand].push_back(p.fore);
    }
  }
  set->AddAnimationSource(CdStream("WheelTurn", {CdRotation("wheel_geo", times, wheelKeys)}));
  const char* streamNames[2][4] = {{"LHandTurn", "LHandUp", "LPump", "LHandDown"},
                                   {"RHandTurn", "RHandUp", "RPump", "RHandDown"}};
  for (int hand = 0; hand < 2; ++hand) {
    const CdArmPose grip = CdSolve(s, hand, crDriverGrip(s, hand, 0.5f));
    // These poses link the streams: up runs from grip to raised, the pump starts and ends raised,
    // and down runs back to grip. Played in that order they join without a jump; change a shared
    // pose in all of them.
    const CdArmPose up = CdRaised(hand, false), bent = CdRaised(hand, true);
    set->AddAnimationSource(CdStream(streamNames[hand][0], {CdRotation(upperNames[hand], times, upperKeys[hand]),
                                                            CdRotation(foreNames[hand], times, foreKeys[hand])}));
    const std::vector<float> lift = {0.0f, s.liftLength};
    set->AddAnimationSource(CdStream(streamNames[hand][1], {CdRotation(upperNames[hand], lift, {grip.upper, up.upper}),
                                                            CdRotation(foreNames[hand], lift, {grip.fore, up.fore})}));
    // Three keys: straight, bent halfway through, straight again. The upper arm has the same pose
    // three times, which holds it up for the length of the stream.
    const std::vector<float> pump = {0.0f, s.pumpLength * 0.5f, s.pumpLength};
    set->AddAnimationSource(
        CdStream(streamNames[hand][2], {CdRotation(upperNames[hand], pump, {up.upper, up.upper, up.upper}),
                                        CdRotation(foreNames[hand], pump, {up.fore, bent.fore, up.fore})}));
    set->AddAnimationSource(CdStream(streamNames[hand][3], {CdRotation(upperNames[hand], lift, {up.upper, grip.upper}),
                                                            CdRotation(foreNames[hand], lift, {up.fore, grip.fore})}));
  }
  return scene;
}

// ---------------------------------------------------------------- textures

namespace {

uint32_t CdArgb(const uint8_t c[3]) { return 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]; }
// The parts are not masked, so they must be 0 to 255 or they spill into the neighbouring channel.
uint32_t CdArgb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
uint32_t CdShade(uint32_t c, float s) {
  auto ch = [&](int shift) { return uint32_t(std::fmin(float((c >> shift) & 255) * s, 255.0f)) << shift; };
  return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

// Helmet, 128 x 64, u round the helmet from the back (u 0 is -X), v up.
std::vector<uint32_t> CdPaintHelmet(uint32_t base, uint32_t stripe, uint32_t accent, int design) {
  const int w = 128, h = 64;
  std::vector<uint32_t> p(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Samples at texel centres, so u and v stay strictly between 0 and 1 and the pattern is
      // symmetric about the middle.
      const float u = (float(x) + 0.5f) / w, v = (float(y) + 0.5f) / h;
      uint32_t c = base;
      const float front = std::fabs(u - 0.5f);  // 0 at the front
      if (design == 0) {
        // A stripe over the crown from front to back and a ring at the rim.
        if (std::fabs(std::sin(u * 2 * c_cdPi)) < 0.16f && v > 0.35f) c = stripe;
      } else {
        // The second driver: the crown in the stripe colour, a chevron.
        if (v > 0.78f) c = stripe;
        // The chevron's middle is at v = 0.55 for u = 0.5 and climbs to nearly 0.75 at the edges.
        // Its upper tips reach past 0.78, and being drawn later they cover the crown colour.
        if (std::fabs(v - 0.55f - 0.4f * front) < 0.05f) c = accent;
      }
      // Painted after both designs, so the accent rim, the lowest 8 of the 64 rows, covers
      // whatever they put there.
      if (v < 0.12f) c = accent;
      if (v > 0.97f) c = CdShade(c, 0.9f);
      p[size_t(y * w + x)] = c;
    }
  return p;
}

// Suit, 64 x 64: the colour with a band in the second colour down the side.
std::vector<uint32_t> CdPaintSuit(uint32_t base, uint32_t band, uint32_t accent) {
  const int w = 64, h = 64;
  std::vector<uint32_t> p(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = base;
      // The pattern repeats every 32 columns, so the 64 wide texture has two bands, at columns 12
      // to 19 and 44 to 51, half a turn apart when wrapped round a body. A one-column accent line
      // edges them on both sides.
      const int q = x % 32;
      if (q >= 12 && q < 20) c = band;
      if (q == 11 || q == 20) c = accent;
      if (y % 16 == 0) c = CdShade(c, 0.85f);  // seams
      p[size_t(y * w + x)] = c;
    }
  return p;
}

}  // namespace

// On failure the returned file has an empty dtf, which is what crPaintDriverTextures tests for.
crTextureFile crPaintTacho(std::string* error) {
  const int w = 64, h = 64;
  std::vector<uint32_t> p(size_t(w * h), CdArgb(12, 12, 14));
  for (int band = 0; band < 16; ++band)
    for (int light = 0; light < 16; ++light) {
      // Band 0 lights one light and band 15 lights 16; there is no band with none lit. The others
      // stay visible at 0.22 of their colour.
      const bool lit = light <= band;
      uint32_t on = light < 8 ? CdArgb(40, 230, 60) : light < 12 ? CdArgb(250, 170, 20) : CdArgb(240, 30, 30);
      const uint32_t c = lit ? on : CdShade(on, 0.22f);
      // Band 5, for example, fills rows 20 to 23. The columns start one past the light's left
      // edge, which leaves a dark gap between lights.
      for (int y = band * 4; y < band * 4 + 4; ++y)
        for (int x = light * 4 + 1; x < light * 4 + 4; ++x) p[size_t(y * w + x)] = c;
    }
  crTextureFile f;
  if (!crIndexedTexture(w, h, p, "TACHO", &f, error)) f.dtf.clear();
  return f;
}

// Gives two textures in a fixed order, the plain one first, or an empty list if either cannot be
// made.
std::vector<crTextureFile> crPaintCrests(std::string* error) {
  // 32 x 64, u across the band, v from brow to nape.
  const int w = 32, h = 64;
  std::vector<uint32_t> plain(size_t(w * h)), special(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (float(x) + 0.5f) / w, v = (float(y) + 0.5f) / h;
      // Distance from the middle of the band, so both crests are mirrored left to right. Above
      // 0.42 lie the outer three columns on each side, which form the rim.
      const float edge = std::fabs(u - 0.5f);
      plain[size_t(y * w + x)] = edge > 0.42f ? CdArgb(40, 40, 44) : CdArgb(200, 200, 205);
      // Gold with a black zig-zag and a dark rim.
      uint32_t c = CdArgb(232, 180, 40);
      // The dark line's distance from the middle swings between 0 and 0.25, three times from brow
      // to nape; mirroring turns it into two lines that meet and part.
      if (std::fabs(edge - 0.25f * (0.5f + 0.5f * std::sin(v * 6 * c_cdPi))) < 0.07f) c = CdArgb(20, 20, 24);
      if (edge > 0.42f) c = CdArgb(120, 20, 20);
      special[size_t(y * w + x)] = c;
    }
  std::vector<crTextureFile> out(2);
  if (!crIndexedTexture(w, h, plain, "VOK1HEL", &out[0], error) ||
      !crIndexedTexture(w, h, special, "vok1hel_hi", &out[1], error))
    return {};
  return out;
}

// Any failure gives an empty list, not a partial one, with *error left to the texture maker. The
// first four names are the ones crBuildDriver asks for when its prefix is empty.
std::vector<crTextureFile> crPaintDriverTextures(const std::vector<crLivery>& liveries, std::string* error) {
  std::vector<crTextureFile> out;
  // Returns false on failure so that calls can be chained with ||, which stops at the first
  // texture that cannot be made.
  auto add = [&](int w, int h, const std::vector<uint32_t>& p, const std::string& name) {
    crTextureFile f;
    if (!crIndexedTexture(w, h, p, name, &f, error)) return false;
    out.push_back(f);
    return true;
  };
  const uint32_t white = CdArgb(235, 235, 235), grey = CdArgb(150, 150, 155);
  std::vector<uint32_t> glove(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) glove[size_t(y * 32 + x)] = (x % 8 == 0 || y > 24) ? CdArgb(200, 200, 200) : CdArgb(250, 250, 250);
  if (!add(128, 64, CdPaintHelmet(white, grey, grey, 0), "HELMET") || !add(64, 64, CdPaintSuit(white, grey, grey), "SUIT") ||
      !add(32, 32, glove, "GLOVE"))
    return {};
  crTextureFile tacho = crPaintTacho(error);
  if (tacho.dtf.empty()) return {};
  out.push_back(tacho);
  for (const crLivery& l : liveries) {
    if (l.team == 8) continue;  // no driver map for the ninth team
    const std::string prefix = crTeamTexturePrefix(l.team);
    const uint32_t base = CdArgb(l.base), second = CdArgb(l.second), accent = CdArgb(l.accent);
    // The second helmet swaps the base and second colours as well as taking the other design, so a
    // team's two drivers can be told apart.
    if (!add(64, 64, CdPaintSuit(base, second, accent), prefix + "SUIT") ||
        !add(128, 64, CdPaintHelmet(base, second, accent, 0), prefix + "HELM0") ||
        !add(128, 64, CdPaintHelmet(second, base, accent, 1), prefix + "HELM1"))
      return {};
  }
  return out;
}
