/*
 * Reads a car's shape from text and builds its scene trees: body, wheels and a cut front half, at
 * a chosen level of detail. The reader checks the text and fills a list of primitives; each
 * primitive is then built into a fresh element in car space, merged by texture and colour into a
 * mesh per node, given paint coordinates, moved to its node's pivot and turned into a surface. Car
 * space has x forward, y to the left and z up from the ground. Measure assembles all levels with
 * wheels and hands them to crMeasureCarGeometry.
 */
#include "tools/cars/CR_RacingCar.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_VertexSet.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "tools/cars/CR_MeasureCarGeometry.h"
#include "tools/cars/CR_MeshBuild.h"

// The three arrays share one index: 0 and 1 are the front axle, 2 and 3 the rear, and even numbers
// are the +Y side. WheelCentre and the strut mirroring rely on this order.
const char* const crRacingCar::c_wheelFiles[4] = {"wheel_FL", "wheel_FR", "wheel_RL", "wheel_RR"};
const char* const crRacingCar::c_wheelNodes[4] = {"FLWhl", "FRWhl", "RLWhl", "RRWhl"};
const char* const crRacingCar::c_strutNodes[4] = {"FLSus", "FRSus", "RLSus", "RRSus"};

namespace {

constexpr float c_crCarPi = 3.14159265f;

// ---------------------------------------------------------------- reading

bool CrNumber(const std::string& word, float* v) {
  char* end = nullptr;
  const float f = std::strtof(word.c_str(), &end);
  if (word.empty() || *end || !std::isfinite(f)) return false;
  *v = f;
  return true;
}

bool CrMaterialByName(const std::string& word, crMaterial* m) {
  // The position in this list is cast straight to crMaterial, so the names must stay in the order
  // of the enum.
  static const char* const names[crMaterial_Count] = {"paint", "carbon", "black", "metal"};
  for (int i = 0; i < crMaterial_Count; ++i)
    if (word == names[i]) return (*m = crMaterial(i)), true;
  return false;
}

// ---------------------------------------------------------------- building

using CrVertex = crMeshVertex;
using CrElement = crMeshElement;

mlVector3D CrCross(const mlVector3D& a, const mlVector3D& b) { return crMeshCross(a, b); }
mlVector3D CrUnit(const mlVector3D& a) { return crMeshUnit(a); }

// Triangles are turned so that their normal faces away from ref (toward it
// when sign is negative).
void CrTri(CrElement& e, int a, int b, int c, const mlVector3D& ref, float sign = 1.0f) {
  const mlVector3D pa = e.v[size_t(a)].p, pb = e.v[size_t(b)].p, pc = e.v[size_t(c)].p;
  const mlVector3D n = CrCross(pb - pa, pc - pa);
  // The length of n is twice the triangle's area, so this drops areas below about 5e-9. It must
  // come before the side test, which says nothing useful for a zero normal.
  if (n * n < 1e-16f) return;  // degenerate: nothing to draw
  const mlVector3D centroid = (pa + pb + pc) * (1.0f / 3.0f);
  if ((n * (centroid - ref)) * sign < 0.0f) std::swap(b, c);
  e.idx.push_back(uint16_t(a));
  e.idx.push_back(uint16_t(b));
  e.idx.push_back(uint16_t(c));
}

// Returns the new vertex's index for use with CrTri. The normal is left for a later pass over the
// element.
int CrVert(CrElement& e, const mlVector3D& p, float u = 0.0f, float v = 0.0f) {
  CrVertex x;
  x.p = p;
  x.u = u;
  x.v = v;
  e.v.push_back(x);
  return int(e.v.size()) - 1;
}

// Smooth normals over each element's shared vertices.
void CrNormals(CrElement& e) {
  for (CrVertex& v : e.v) v.n = mlVector3D();
  for (size_t i = 0; i + 2 < e.idx.size(); i += 3) {
    CrVertex &a = e.v[e.idx[i]], &b = e.v[e.idx[i + 1]], &c = e.v[e.idx[i + 2]];
    const mlVector3D n = CrCross(b.p - a.p, c.p - a.p);
    a.n += n;
    b.n += n;
    c.n += n;
  }
  for (CrVertex& v : e.v) v.n = CrUnit(v.n);
}

// Appends src to dst, mirrored in y when asked (winding kept facing out).
void CrAppend(CrElement& dst, const CrElement& src, bool mirror) {
  const size_t base = dst.v.size();
  for (CrVertex v : src.v) {
    if (mirror) {
      v.p.y = -v.p.y;
      v.n.y = -v.n.y;
    }
    dst.v.push_back(v);
  }
  for (size_t i = 0; i + 2 < src.idx.size(); i += 3) {
    dst.idx.push_back(uint16_t(base + src.idx[i]));
    // A mirror reverses the winding, so the second and third corner trade places: triangle 0, 1, 2
    // is appended as 0, 2, 1 when mirrored.
    dst.idx.push_back(uint16_t(base + src.idx[mirror ? i + 2 : i + 1]));
    dst.idx.push_back(uint16_t(base + src.idx[mirror ? i + 1 : i + 2]));
  }
}

// A mesh being built: its elements by texture and colour.
class CrMesh {
 public:
  // Finds or adds the element for this combination. The reference points into the vector and may
  // dangle after the next call on the same mesh that adds an element, so finish with one element
  // before asking for another.
  CrElement& Element(qlTexture* texture, const qlColor& colour, bool paint) {
    for (CrElement& e : m_elements)
      if (e.texture == texture && e.colour == colour && e.paint == paint) return e;
    m_elements.emplace_back();
    CrElement& e = m_elements.back();
    e.texture = texture;
    e.colour = colour;
    e.paint = paint;
    return e;
  }
  std::vector<CrElement>& Elements() { return m_elements; }

  // Painted elements get one set of vertices per triangle, mapped by the
  // face's normal, so a triangle never straddles two projections.
  void MapPaint() {
    for (CrElement& e : m_elements) {
      if (!e.paint) continue;
      CrElement out;
      for (size_t i = 0; i + 2 < e.idx.size(); i += 3) {
        const CrVertex &a = e.v[e.idx[i]], &b = e.v[e.idx[i + 1]], &c = e.v[e.idx[i + 2]];
        const mlVector3D n = CrUnit(CrCross(b.p - a.p, c.p - a.p));
        // The pointers refer to the old vertex list, which stays untouched until the swap after
        // the loop.
        for (const CrVertex* s : {&a, &b, &c}) {
          CrVertex x = *s;
          crBodyMapping::Map(x.p, n, &x.u, &x.v);
          out.v.push_back(x);
          out.idx.push_back(uint16_t(out.v.size() - 1));
        }
      }
      e.v.swap(out.v);
      e.idx.swap(out.idx);
    }
  }

  // Keeps the triangles whose centre lies ahead of x and that reach back
  // at most slack behind it (long panels such as the floor go).
  void KeepAhead(float x, float slack) {
    for (CrElement& e : m_elements) {
      std::vector<uint16_t> kept;
      for (size_t i = 0; i + 2 < e.idx.size(); i += 3) {
        const float a = e.v[e.idx[i]].p.x, b = e.v[e.idx[i + 1]].p.x, c = e.v[e.idx[i + 2]].p.x;
        // With x = 1.0 and slack = 0.2, corners at 0.85, 1.1 and 1.2 have their centre at 1.05 and
        // are kept; corners at 0.7, 1.3 and 1.3 have it at 1.1 but reach back past 0.8 and are
        // dropped.
        if ((a + b + c) / 3.0f < x || std::fmin(a, std::fmin(b, c)) < x - slack) continue;
        kept.insert(kept.end(), e.idx.begin() + long(i), e.idx.begin() + long(i) + 3);
      }
      // Only the vertices the kept triangles use.
      std::vector<int> at(e.v.size(), -1);
      std::vector<CrVertex> used;
      for (uint16_t& k : kept) {
        if (at[k] < 0) {
          at[k] = int(used.size());
          used.push_back(e.v[k]);
        }
        k = uint16_t(at[k]);
      }
      e.v.swap(used);
      e.idx.swap(kept);
    }
  }

  void Merge(CrMesh& other) {
    for (CrElement& e : other.m_elements) CrAppend(Element(e.texture, e.colour, e.paint), e, false);
  }

  qlMeshSurface* Make(const char* name) const { return crMeshMake(name, m_elements); }

 private:
  std::vector<CrElement> m_elements;
};

// Catmull-Rom through the stations, steps sections per interval.
std::vector<crStation> CrSmooth(const std::vector<crStation>& s, int steps) {
  if (s.size() < 2 || steps <= 1) return s;
  std::vector<crStation> out;
  // Indices beyond either end repeat the end station, so the curve has four control points in the
  // first and last interval as well.
  auto at = [&](int i) { return s[size_t(i < 0 ? 0 : (i >= int(s.size()) ? int(s.size()) - 1 : i))]; };
  for (int i = 0; i + 1 < int(s.size()); ++i)
    for (int k = 0; k < steps; ++k) {
      const float t = float(k) / float(steps), t2 = t * t, t3 = t2 * t;
      const crStation p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
      auto cr = [&](float a, float b, float c, float d) {
        return 0.5f * (2.0f * b + (-a + c) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t2 + (-a + 3.0f * b - 3.0f * c + d) * t3);
      };
      crStation x;
      x.x = p1.x + (p2.x - p1.x) * t;  // stations stay in order along x
      x.yc = cr(p0.yc, p1.yc, p2.yc, p3.yc);
      // The curve can overshoot between stations, so the half width and the height are held above
      // a small minimum; otherwise a section could collapse or turn inside out.
      x.hw = std::fmax(0.005f, cr(p0.hw, p1.hw, p2.hw, p3.hw));
      x.zb = cr(p0.zb, p1.zb, p2.zb, p3.zb);
      x.zt = std::fmax(x.zb + 0.01f, cr(p0.zt, p1.zt, p2.zt, p3.zt));
      // Blended linearly, so the exponent stays between those of the two stations and never falls
      // below the 1 that the reader demands.
      x.n = p1.n + (p2.n - p1.n) * t;
      out.push_back(x);
    }
  out.push_back(s.back());
  return out;
}

// A power that keeps the sign of its base. std::pow gives NaN for a negative base with a
// fractional exponent, which would hit every section on its negative sine or cosine side.
float CrPow(float c, float e) { return (c < 0.0f ? -1.0f : 1.0f) * std::pow(std::fabs(c), e); }

// Point k of ring on a superellipse, starting at the +Y side and going up over the top. n = 2 is
// an ellipse, n = 1 a diamond and larger values are boxier: with hw = 0.4 at 45 degrees, n = 2
// puts y 0.283 from the middle and n = 4 puts it at 0.336.
mlVector3D CrSectionPoint(const crStation& s, int k, int ring) {
  const float t = 2.0f * c_crCarPi * float(k) / float(ring);
  const float e = 2.0f / s.n;
  const float zm = 0.5f * (s.zb + s.zt), hz = 0.5f * (s.zt - s.zb);
  return mlVector3D(s.x, s.yc + s.hw * CrPow(std::cos(t), e), zm + hz * CrPow(std::sin(t), e));
}

// Lays one ring of vertices per station and joins neighbouring rings with two triangles per side.
// The rings are shared between segments, so the normals come out smooth along and around the body.
// The ends stay open for CrLoftCaps.
void CrLoft(CrElement& e, const std::vector<crStation>& stations, int ring) {
  const size_t base = e.v.size();
  for (const crStation& s : stations)
    for (int k = 0; k < ring; ++k) CrVert(e, CrSectionPoint(s, k, ring));
  auto centre = [](const crStation& s) { return mlVector3D(s.x, s.yc, 0.5f * (s.zb + s.zt)); };
  for (size_t i = 0; i + 1 < stations.size(); ++i) {
    const mlVector3D ref = (centre(stations[i]) + centre(stations[i + 1])) * 0.5f;
    for (int k = 0; k < ring; ++k) {
      // The modulo closes the ring: with ring = 8, i = 0 and k = 7 the corners are 7, 0, 8 and 15.
      const int a = int(base + i * ring + k), b = int(base + i * ring + (k + 1) % ring);
      const int c = int(base + (i + 1) * ring + (k + 1) % ring), d = int(base + (i + 1) * ring + k);
      CrTri(e, a, b, c, ref);
      CrTri(e, a, c, d, ref);
    }
  }
  CrNormals(e);
}

// The end caps of a loft, flat, facing out of its ends.
void CrLoftCaps(CrElement& e, const std::vector<crStation>& stations, int ring) {
  for (int end = 0; end < 2; ++end) {
    const crStation& s = end ? stations.back() : stations.front();
    const crStation& inner = end ? stations[stations.size() - 2] : stations[1];
    const mlVector3D c(s.x, s.yc, 0.5f * (s.zb + s.zt));
    // The centre of the neighbouring section lies inside the body, so turning away from it makes
    // the cap face outward.
    const mlVector3D ref(inner.x, inner.yc, 0.5f * (inner.zb + inner.zt));
    const int centre = CrVert(e, c);
    for (int k = 0; k < ring; ++k) CrVert(e, CrSectionPoint(s, k, ring));
    for (int k = 0; k < ring; ++k) CrTri(e, centre, centre + 1 + k, centre + 1 + (k + 1) % ring, ref);
  }
  for (CrVertex& v : e.v)
    if (v.n * v.n == 0.0f) v.n = mlVector3D(1.0f, 0.0f, 0.0f);
}

// A wing section: cambered (downforce: curved side down), leading edge at
// (x, z), the chord running back and turned up by angle degrees.
void CrFoil(CrElement& e, const std::vector<float>& f, int points) {
  // Order of the values: leading edge x and z, chord, thickness as a fraction of the chord, angle
  // in degrees, half span and, as an optional seventh, the y of the middle.
  const float x0 = f[0], z0 = f[1], chord = f[2], thick = f[3], angle = f[4] * c_crCarPi / 180.0f, half = f[5];
  const float yc = f.size() > 6 ? f[6] : 0.0f;
  const int n = points < 4 ? 4 : points;
  const int half_n = n / 2;
  std::vector<float> px, pz;
  for (int i = 0; i < n; ++i) {
    // Round the section: upper surface trailing to leading, then the lower.
    const bool upper = i < half_n;
    // With 8 points the upper side takes q = 1, 0.75, 0.5, 0.25 and the lower side 0, 0.25, 0.5,
    // 0.75, so the trailing and the leading edge each appear once and the outline closes without
    // doubled points.
    const float q = upper ? float(half_n - i) / float(half_n) : float(i - half_n) / float(n - half_n);
    const float s = 0.5f - 0.5f * std::cos(q * c_crCarPi);  // bunched at both edges
    // The thickness curve of the NACA four-digit sections. These coefficients add up to zero at s
    // = 1, so both surfaces meet in a sharp trailing edge.
    const float yt = 5.0f * thick *
                     (0.2969f * std::sqrt(s) - 0.126f * s - 0.3516f * s * s + 0.2843f * s * s * s - 0.1036f * s * s * s * s);
    // A parabola that is zero at both edges and deepest in the middle, where it is 6 percent of
    // the chord below the chord line.
    const float camber = -0.06f * 4.0f * s * (1.0f - s);
    const float lx = -s * chord, lz = (camber + (upper ? yt : -yt)) * chord;
    px.push_back(x0 + lx * std::cos(angle) - lz * std::sin(angle));
    pz.push_back(z0 - lx * std::sin(angle) + lz * std::cos(angle));
  }
  const size_t base = e.v.size();
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < n; ++i) CrVert(e, mlVector3D(px[size_t(i)], yc + (side ? half : -half), pz[size_t(i)]));
  // The mean of the outline serves as the inner reference for the winding and as the hub of the
  // cap fans.
  float cx = 0.0f, cz = 0.0f;
  for (int i = 0; i < n; ++i) cx += px[size_t(i)], cz += pz[size_t(i)];
  cx /= float(n);
  cz /= float(n);
  for (int i = 0; i < n; ++i) {
    const int a = int(base) + i, b = int(base) + (i + 1) % n, c = int(base) + n + (i + 1) % n, d = int(base) + n + i;
    const mlVector3D ref(cx, yc, cz);
    CrTri(e, a, b, c, ref);
    CrTri(e, a, c, d, ref);
  }
  // Runs before the caps are appended, so that only the skin is smoothed.
  CrNormals(e);
  // Flat end caps.
  for (int side = 0; side < 2; ++side) {
    // Each cap has its own element and vertices, so its normals stay flat and the wing tip keeps a
    // hard edge.
    CrElement cap;
    const float y = yc + (side ? half : -half);
    const int centre = CrVert(cap, mlVector3D(cx, y, cz));
    for (int i = 0; i < n; ++i) CrVert(cap, mlVector3D(px[size_t(i)], y, pz[size_t(i)]));
    for (int i = 0; i < n; ++i) CrTri(cap, centre, centre + 1 + i, centre + 1 + (i + 1) % n, mlVector3D(cx, yc, cz));
    CrNormals(cap);
    CrAppend(e, cap, false);
  }
}

// A six-sided block: x0..x1, y0..y1, its bottom and top running from
// (zb0, zt0) at x0 to (zb1, zt1) at x1. Flat faces.
void CrPlate(CrElement& e, const std::vector<float>& f) {
  const float x[2] = {f[0], f[1]}, y[2] = {f[2], f[3]};
  const float zb[2] = {f[4], f[6]}, zt[2] = {f[5], f[7]};
  auto corner = [&](int i, int j, int k) { return mlVector3D(x[i], y[j], k ? zt[i] : zb[i]); };
  const mlVector3D centre(0.5f * (x[0] + x[1]), 0.5f * (y[0] + y[1]), 0.25f * (zb[0] + zb[1] + zt[0] + zt[1]));
  static const int faces[6][4][3] = {
      {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
      {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}},
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
  };
  // Each face gets four vertices of its own, 24 for the block, as shared corners would round the
  // shading.
  for (const auto& face : faces) {
    CrElement quad;
    for (const auto& c : face) CrVert(quad, corner(c[0], c[1], c[2]));
    CrTri(quad, 0, 1, 2, centre);
    CrTri(quad, 0, 2, 3, centre);
    CrNormals(quad);
    CrAppend(e, quad, false);
  }
}

// A tube of the given radius along a path of points.
void CrTube(CrElement& e, const std::vector<float>& f, int sides) {
  const float r = f[0];
  std::vector<mlVector3D> path;
  for (size_t i = 1; i + 2 < f.size(); i += 3) path.push_back(mlVector3D(f[i], f[i + 1], f[i + 2]));
  if (path.size() < 2) return;
  const size_t base = e.v.size();
  for (size_t i = 0; i < path.size(); ++i) {
    // The direction at an inner point runs from the point before to the point after, so the ring
    // halves the bend; at the two ends it follows the only segment there is.
    const mlVector3D d = CrUnit(path[std::min(i + 1, path.size() - 1)] - path[i > 0 ? i - 1 : 0]);
    // The helper must not be parallel to the direction, or the cross product vanishes. Steep tubes
    // therefore use X in place of Z.
    const mlVector3D helper = std::fabs(d.z) < 0.9f ? mlVector3D(0.0f, 0.0f, 1.0f) : mlVector3D(1.0f, 0.0f, 0.0f);
    // b needs no normalising, because d and a are unit vectors at right angles.
    const mlVector3D a = CrUnit(CrCross(d, helper)), b = CrCross(d, a);
    for (int k = 0; k < sides; ++k) {
      const float t = 2.0f * c_crCarPi * float(k) / float(sides);
      CrVert(e, path[i] + a * (r * std::cos(t)) + b * (r * std::sin(t)));
    }
  }
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const mlVector3D ref = (path[i] + path[i + 1]) * 0.5f;
    for (int k = 0; k < sides; ++k) {
      const int a = int(base + i * sides + k), b = int(base + i * sides + (k + 1) % sides);
      const int c = int(base + (i + 1) * sides + (k + 1) % sides), d = int(base + (i + 1) * sides + k);
      CrTri(e, a, b, c, ref);
      CrTri(e, a, c, d, ref);
    }
  }
  CrNormals(e);
}

// A flat ellipse facing +X (axis 0) or +Z (axis 2).
void CrPatch(CrElement& e, const std::vector<float>& f, int ring) {
  const int axis = int(f[0]);
  const mlVector3D c(f[1], f[2], f[3]);
  const float ra = f[4], rb = f[5];
  const int centre = CrVert(e, c);
  for (int k = 0; k < ring; ++k) {
    const float t = 2.0f * c_crCarPi * float(k) / float(ring);
    const mlVector3D off = axis == 0 ? mlVector3D(0.0f, ra * std::cos(t), rb * std::sin(t))
                                     : mlVector3D(ra * std::cos(t), rb * std::sin(t), 0.0f);
    CrVert(e, c + off);
  }
  // A point one unit behind the patch turns the whole fan toward the positive axis.
  const mlVector3D ref = c - (axis == 0 ? mlVector3D(1.0f, 0.0f, 0.0f) : mlVector3D(0.0f, 0.0f, 1.0f));
  for (int k = 0; k < ring; ++k) CrTri(e, centre, centre + 1 + k, centre + 1 + (k + 1) % ring, ref);
  CrNormals(e);
}

// Revolves (r, y) profile points round the Y axis: points rows, the seam
// doubled so texture coordinates can wrap. uv(r, y, angle) maps them.
template <typename Uv>
void CrRevolve(CrElement& e, const std::vector<std::pair<float, float>>& profile, int segments, const mlVector3D& ref,
               float sign, Uv uv) {
  const size_t base = e.v.size();
  // One row more than there are segments: 8 segments of a 5-point profile give 9 rows and 45
  // vertices. The last row lies on the first but carries the coordinates of the full turn.
  for (int k = 0; k <= segments; ++k) {
    const float t = 2.0f * c_crCarPi * float(k) / float(segments);
    for (const auto& p : profile) {
      float u = 0.0f, v = 0.0f;
      uv(p.first, p.second, t, &u, &v);
      CrVert(e, mlVector3D(p.first * std::cos(t), p.second, p.first * std::sin(t)), u, v);
    }
  }
  const int n = int(profile.size());
  for (int k = 0; k < segments; ++k)
    for (int i = 0; i + 1 < n; ++i) {
      // Row k starts at k * n. No modulo is needed at the seam, as the extra row is there to join
      // to.
      const int a = int(base) + k * n + i, b = a + 1, c = a + n + 1, d = a + n;
      CrTri(e, a, b, c, ref, sign);
      CrTri(e, a, c, d, ref, sign);
    }
  CrNormals(e);
}

qlColor CrColour(crMaterial m) {
  switch (m) {
    case crMaterial_Paint: return qlColor(0.85f, 0.85f, 0.85f, 1.0f);
    // Red in a car material marks it reflective and green specular: the
    // carbon and the black parts are neither, or the floor seen low down
    // shines white with the paint's highlight.
    case crMaterial_Carbon: return qlColor(0.0f, 0.0f, 0.12f, 1.0f);
    case crMaterial_Black: return qlColor(0.0f, 0.0f, 0.035f, 1.0f);
    default: return qlColor(0.55f, 0.55f, 0.58f, 1.0f);
  }
}

// A childless node that is no mesh, which is just what crMeasureCarGeometry looks for when it
// collects nulls and the driver's place.
void CrAddNull(qlSceneNode* root, const char* name, const mlVector3D& at) {
  qlSceneNode* null = new qlSceneNode;
  null->SetName(name);
  null->SetPosition(at);
  null->SetParent(root, c_qlSceneNodeInsertTail);
}

// Sets which to the wheel index of the strut and leaves it alone when the name is no strut.
bool CrIsStrut(const std::string& node, int* which) {
  for (int i = 0; i < 4; ++i)
    if (node == crRacingCar::c_strutNodes[i]) return (*which = i), true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- shape file

bool crReadCarShape(const std::string& text, crCarShape* shape, std::string* error) {
  *shape = crCarShape();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  crPrimitive* loft = nullptr;
  // Each error goes out through here and carries the current line number; the checks after the
  // loop report the last line read.
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    // Everything from the first # on is a comment. A line left without words is skipped but still
    // counted.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty()) continue;
    std::vector<float> v;
    // Reads all words from the given position on, with count as a minimum. Extra numbers are
    // accepted here and end up in v, so keys with a fixed length have to check the size
    // themselves.
    auto numbers = [&](size_t from, size_t count) {
      v.clear();
      if (w.size() < from + count) return false;
      for (size_t i = from; i < w.size(); ++i) {
        float f = 0.0f;
        if (!CrNumber(w[i], &f)) return false;
        v.push_back(f);
      }
      return true;
    };
    const std::string& key = w[0];
    int* table = key == "ringPoints"     ? shape->ring
                 : key == "sectionSteps" ? shape->steps
                 : key == "wheelPoints"  ? shape->wheel
                 : key == "foilPoints"   ? shape->foil
                 : key == "tubeSides"    ? shape->tube
                                         : nullptr;
    if (table) {
      if (w.size() != 1 + crCarShape::c_levelCount) return fail(key + " wants seven levels");
      if (!numbers(1, crCarShape::c_levelCount)) return fail("bad number in " + key);
      for (int i = 0; i < crCarShape::c_levelCount; ++i) {
        // Fractions are cut off, so 12.7 becomes 12, and the range is tested on the result: 0.5
        // turns into 0 and is refused.
        table[i] = int(v[size_t(i)]);
        if (table[i] < 1 || table[i] > 64) return fail(key + " wants 1-64 per level");
      }
      continue;
    }
    struct Scalar {
      const char* name;
      float* at;
    } scalars[] = {{"frontAxle", &shape->frontAxle}, {"rearAxle", &shape->rearAxle},   {"halfTrack", &shape->halfTrack},
                   {"tyreRadius", &shape->tyreRadius}, {"frontWidth", &shape->frontWidth}, {"rearWidth", &shape->rearWidth},
                   {"rimRadius", &shape->rimRadius},   {"discRadius", &shape->discRadius}, {"strutY", &shape->strutY},
                   {"halfCut", &shape->halfCut}};
    bool done = false;
    for (const Scalar& s : scalars)
      if (key == s.name) {
        if (w.size() != 2 || !numbers(1, 1)) return fail(key + " wants one number");
        *s.at = v[0];
        done = true;
      }
    if (done) continue;
    if (key == "driver" || key == "contrail") {
      if (w.size() != 4 || !numbers(1, 3)) return fail(key + " wants x y z");
      const mlVector3D p(v[0], v[1], v[2]);
      // One trail is given and the second is its mirror image across the car's middle plane.
      if (key == "driver") shape->driver = p;
      else shape->contrails[0] = p, shape->contrails[1] = mlVector3D(p.x, -p.y, p.z);
      continue;
    }
    // Stations belong to the loft opened last. The rules matter to the builder: a positive width
    // and height give a section with an area, and n of at least 1 keeps the exponent 2 / n at 2 or
    // less.
    if (key == "st") {
      if (!loft) return fail("st outside a loft");
      if (w.size() != 7 || !numbers(1, 6)) return fail("st wants x yc hw zb zt n");
      if (v[2] <= 0.0f || v[4] <= v[3] || v[5] < 1.0f) return fail("st wants hw > 0, zt > zb, n >= 1");
      // Each station must lie strictly behind the one before, since x falls from nose to tail. An
      // equal x is refused too, as it would make a segment of no length.
      if (!loft->stations.empty() && !(v[0] < loft->stations.back().x)) return fail("stations run front to back");
      loft->stations.push_back(crStation{v[0], v[1], v[2], v[3], v[4], v[5]});
      continue;
    }
    if (key == "end") {
      // CrLoftCaps reads the second station and the last but one, so fewer than two cannot be
      // built.
      if (!loft || loft->stations.size() < 2) return fail("a loft wants two stations or more");
      loft = nullptr;
      continue;
    }
    // The count is the least number of values after the five leading words. A loft has none of its
    // own, as its shape follows in the "st" lines.
    static const struct {
      const char* name;
      crPrimitive::Kind kind;
      size_t count;
    } kinds[] = {{"loft", crPrimitive::Loft, 0}, {"foil", crPrimitive::Foil, 6}, {"plate", crPrimitive::Plate, 8},
                 {"tube", crPrimitive::Tube, 7}, {"patch", crPrimitive::Patch, 6}};
    bool known = false;
    for (const auto& k : kinds) {
      if (key != k.name) continue;
      known = true;
      // No primitive may be added while a loft is open: besides mixing up the stations, growing
      // the vector could move the element that the loft pointer refers to.
      if (loft) return fail("loft not ended");
      crPrimitive p;
      p.kind = k.kind;
      if (w.size() < 5) return fail(key + " wants NODE MATERIAL MIRROR LEVEL ...");
      p.node = w[1];
      if (!CrMaterialByName(w[2], &p.material)) return fail("unknown material " + w[2]);
      if (w[3] != "0" && w[3] != "1") return fail("mirror is 0 or 1");
      p.mirror = w[3] == "1";
      if (w[4].size() != 1 || w[4][0] < '0' || w[4][0] > '6') return fail("level is 0-6");
      // The coarsest level that still shows the part. A part with 2 is built at levels 0, 1 and 2
      // and is gone from 3 on.
      p.lastLevel = w[4][0] - '0';
      if (!numbers(5, k.count)) return fail("bad or missing numbers in " + key);
      if (k.kind == crPrimitive::Plate && v.size() != 8) return fail("plate wants 8 numbers");
      if (k.kind == crPrimitive::Foil && v.size() > 7) return fail("foil wants 6 or 7 numbers");
      if (k.kind == crPrimitive::Patch && (v.size() != 6 || (v[0] != 0.0f && v[0] != 2.0f)))
        return fail("patch wants axis (0 or 2) and 5 numbers");
      // Together with the minimum of 7 this leaves a radius and at least two whole points.
      if (k.kind == crPrimitive::Tube && (v.size() - 1) % 3 != 0) return fail("tube wants radius then x y z points");
      p.values = v;
      shape->primitives.push_back(p);
      // Points into the vector and stays valid until "end", because nothing is added to it in
      // between.
      if (k.kind == crPrimitive::Loft) loft = &shape->primitives.back();
    }
    if (!known) return fail("unknown key " + key);
  }
  if (loft) return fail("loft not ended at the end");
  // Accepted values are 1 to 64, so a zero here means that the key never appeared.
  for (int i = 0; i < crCarShape::c_levelCount; ++i)
    if (!shape->ring[i] || !shape->steps[i] || !shape->wheel[i] || !shape->foil[i] || !shape->tube[i])
      return fail("ringPoints, sectionSteps, wheelPoints, foilPoints and tubeSides are wanted");
  if (shape->wheel[0] % 4 != 0) return fail("the finest wheel wants a multiple of 4 points");
  // Each ring of the wheel must lie inside the next one out, because the profiles in BuildWheel
  // run from one radius to the other.
  if (shape->tyreRadius <= shape->rimRadius || shape->rimRadius <= shape->discRadius || shape->discRadius <= 0.0f)
    return fail("tyre radius > rim radius > disc radius > 0");
  if (shape->halfTrack <= shape->strutY || shape->frontAxle <= shape->rearAxle)
    return fail("half track beyond the strut pivots, front axle ahead of the rear");
  return true;
}

// The texture holds the left side in its top quarter, the right side in the second and the plan
// view in the lower half. A point on the left at half of c_zTop lands at v = 0.125; seen from
// above, y = 0 lands at 0.75. The results are held a little inside the edges.
void crBodyMapping::Map(const mlVector3D& p, const mlVector3D& n, float* u, float* v) {
  const float length = c_x1 - c_x0;
  // Heights outside the mapped range stick to the edge of their strip and do not run into the
  // neighbouring one.
  const float zt = std::fmin(std::fmax(p.z / c_zTop, 0.0f), 1.0f);
  // Ties go to the side views, so a face looking straight ahead, with y and z both zero, uses the
  // left side. Undersides share the plan view with the top faces.
  if (std::fabs(n.y) >= std::fabs(n.z)) {
    // Seen from the side, forward runs to the viewer's left on the left side.
    if (n.y >= 0.0f) {
      *u = (c_x1 - p.x) / length;
      *v = 0.25f * (1.0f - zt);
    } else {
      *u = (p.x - c_x0) / length;
      *v = 0.25f + 0.25f * (1.0f - zt);
    }
  } else {
    // From above: along the car across the texture's width.
    *u = (c_x1 - p.x) / length;
    *v = 0.5f + 0.5f * (c_yHalf - p.y) / (2.0f * c_yHalf);
  }
  *u = std::fmin(std::fmax(*u, 0.002f), 0.998f);
  *v = std::fmin(std::fmax(*v, 0.002f), 0.998f);
}

// ---------------------------------------------------------------- the car

crRacingCar::crRacingCar(const crCarShape& shape, const crCarTextures& t)
    : m_shape(shape),
      m_body(new qlTexture(t.body.c_str(), t.body.c_str())),
      m_tread(new qlTexture(t.tread.c_str(), t.tread.c_str())),
      m_wall(new qlTexture(t.wall.c_str(), t.wall.c_str())),
      m_hub(new qlTexture(t.hub.c_str(), t.hub.c_str())),
      m_disc(new qlTexture(t.disc.c_str(), t.disc.c_str())) {}

crRacingCar::~crRacingCar() {}

// The centre sits one tyre radius up, so the tyre touches the ground at z = 0.
mlVector3D crRacingCar::WheelCentre(int wheel) const {
  const float x = wheel < 2 ? m_shape.frontAxle : m_shape.rearAxle;
  const float y = (wheel % 2 == 0) ? m_shape.halfTrack : -m_shape.halfTrack;
  return mlVector3D(x, y, m_shape.tyreRadius);
}

namespace {

// The meshes of a body level by node name, in car space.
struct CrBodyMeshes {
  std::map<std::string, CrMesh> meshes;
};

// Starts from an empty element and overwrites out, so the smoothing in the builders cannot touch
// the normals of other primitives. Closed rings need at least three points, hence the raised
// minimum; CrFoil applies its own minimum of four.
void CrBuildPrimitive(const crPrimitive& p, const crCarShape& s, int level, CrElement* out) {
  CrElement e;
  switch (p.kind) {
    case crPrimitive::Loft: {
      const std::vector<crStation> st = CrSmooth(p.stations, s.steps[level]);
      CrLoft(e, st, s.ring[level] < 3 ? 3 : s.ring[level]);
      // Built apart from the skin and appended afterwards, with vertices of its own.
      CrElement caps;
      CrLoftCaps(caps, st, s.ring[level] < 3 ? 3 : s.ring[level]);
      CrAppend(e, caps, false);
      break;
    }
    case crPrimitive::Foil: CrFoil(e, p.values, s.foil[level]); break;
    case crPrimitive::Plate: CrPlate(e, p.values); break;
    case crPrimitive::Tube: CrTube(e, p.values, s.tube[level] < 3 ? 3 : s.tube[level]); break;
    case crPrimitive::Patch: CrPatch(e, p.values, s.ring[level] < 3 ? 3 : s.ring[level]); break;
  }
  *out = e;
}

// A part that can come off (a wing) pivots about its own centre: the middle
// of its finest level's box, on a 1/128 m grid so that moving the vertices
// there and back is exact. Every level shares it.
mlVector3D CrPartPivot(const crCarShape& s, const std::string& node) {
  CrElement all;
  for (const crPrimitive& p : s.primitives) {
    // No test of lastLevel is needed, since level 0 includes every part.
    if (p.node != node) continue;
    CrElement e;
    CrBuildPrimitive(p, s, 0, &e);
    CrAppend(all, e, false);
    if (p.mirror) CrAppend(all, e, true);
  }
  if (all.v.empty()) return mlVector3D(0.0f, 0.0f, 0.0f);
  mlVector3D lo = all.v[0].p, hi = lo;
  for (const CrVertex& v : all.v) {
    lo = mlVector3D(std::fmin(lo.x, v.p.x), std::fmin(lo.y, v.p.y), std::fmin(lo.z, v.p.z));
    hi = mlVector3D(std::fmax(hi.x, v.p.x), std::fmax(hi.y, v.p.y), std::fmax(hi.z, v.p.z));
  }
  // The sum times 64 is the midpoint times 128, so rounding it and dividing by 128 snaps to the
  // grid: edges at 0.10 and 0.25 give 22.4, then 22, and a pivot of 0.171875.
  auto grid = [](float a, float b) { return std::round(64.0f * (a + b)) / 128.0f; };
  return mlVector3D(grid(lo.x, hi.x), grid(lo.y, hi.y), grid(lo.z, hi.z));
}

}  // namespace

// Builds one level as a root with the body, wing, strut and null nodes below it, and the wheels
// when asked for. The caller owns the tree. Null means a bad level or a mesh that went over its
// vertex limit.
qlSceneNode* crRacingCar::Assemble(const char* file, int level, bool withWheels) const {
  if (level < 0 || level >= c_levelCount) return nullptr;
  std::map<std::string, CrMesh> meshes;
  CrMesh struts[4];
  qlTexture* body = m_body.get();
  for (const crPrimitive& p : m_shape.primitives) {
    if (level > p.lastLevel) continue;
    CrElement e;
    CrBuildPrimitive(p, m_shape, level, &e);
    const bool paint = p.material == crMaterial_Paint;
    const qlColor colour = CrColour(p.material);
    int strut = -1;
    if (CrIsStrut(p.node, &strut)) {
      // Struts are given on the left; the right one is their mirror.
      CrAppend(struts[strut].Element(paint ? body : nullptr, colour, paint), e, false);
      // A left strut is mirrored whatever its flag says; a right one only on request. The index
      // expression swaps sides on the same axle: 0 and 1 trade places, as do 2 and 3.
      if (p.mirror || strut % 2 == 0)
        CrAppend(struts[strut + 1 - 2 * (strut % 2)].Element(paint ? body : nullptr, colour, paint), e, true);
      continue;
    }
    CrMesh& mesh = meshes[p.node];
    CrElement& target = mesh.Element(paint ? body : nullptr, colour, paint);
    CrAppend(target, e, false);
    if (p.mirror) CrAppend(target, e, true);
  }
  // Paint is mapped before any vertices are moved to a pivot, because the projections need car
  // positions.
  for (auto& m : meshes) m.second.MapPaint();
  for (CrMesh& m : struts) m.MapPaint();

  qlSceneNode* root = new qlSceneNode;
  char name[128];
  std::snprintf(name, sizeof name, "%s%02d", file ? file : "", level);
  root->SetName(name);
  // The lookup adds an empty mesh when the shape has no such part, so the node that the others
  // hang from still exists.
  qlMeshSurface* carbody = meshes["Carbody"].Make("Carbody");
  if (!carbody) {
    delete root;
    return nullptr;
  }
  carbody->SetParent(root, c_qlSceneNodeInsertTail);
  bool ok = true;
  for (auto& m : meshes) {
    if (m.first == "Carbody") continue;
    const bool wing = m.first == "FWing" || m.first == "RWing";
    const mlVector3D pivot = wing ? CrPartPivot(m_shape, m.first) : mlVector3D(0.0f, 0.0f, 0.0f);
    if (wing)
      for (CrElement& e : m.second.Elements())
        for (CrVertex& v : e.v) v.p -= pivot;
    qlMeshSurface* mesh = m.second.Make(m.first.c_str());
    if (!mesh) {
      ok = false;
      continue;
    }
    // A wing's node sits at its pivot, so that when it comes off it tumbles
    // about itself.
    if (wing) mesh->SetPosition(pivot);
    // The rear wing stays the body's sibling; the half car hides it.
    mesh->SetParent(m.first == "RWing" ? root : carbody, c_qlSceneNodeInsertTail);
  }
  // All four strut nodes are made even when the shape gives them no geometry; an empty mesh still
  // yields a named node at its pivot.
  for (int i = 0; i < 4; ++i) {
    // Strut meshes in the node's own space: the node sits at the pivot.
    const mlVector3D centre = WheelCentre(i);
    const mlVector3D pivot(centre.x, i % 2 == 0 ? m_shape.strutY : -m_shape.strutY, centre.z);
    for (CrElement& e : struts[i].Elements())
      for (CrVertex& v : e.v) v.p -= pivot;
    qlMeshSurface* mesh = struts[i].Make(c_strutNodes[i]);
    if (!mesh) {
      ok = false;
      continue;
    }
    mesh->SetPosition(pivot);
    mesh->SetParent(carbody, c_qlSceneNodeInsertTail);
  }
  CrAddNull(root, "Driver", m_shape.driver);
  CrAddNull(root, "contrail", m_shape.contrails[0]);
  CrAddNull(root, "contrail", m_shape.contrails[1]);
  // crMeasureCarGeometry finds the wheels by node name in the same tree, so Measure asks for them;
  // BuildBody leaves them out.
  if (withWheels)
    for (int i = 0; i < 4; ++i) {
      qlSceneNode* wheel = BuildWheel(i, level);
      // BuildWheel returns a root with the wheel node as its only child. The node is what the car
      // needs, and the temporary root is thrown away.
      qlSceneNode* node = wheel ? wheel->GetFirstChild() : nullptr;
      if (!node) {
        ok = false;
        delete wheel;
        continue;
      }
      // Moved over before its old root goes.
      node->SetPosition(WheelCentre(i));
      node->SetParent(root, c_qlSceneNodeInsertTail);
      delete wheel;
    }
  // Failures are gathered up to here, so there is a single place that gives up the half-built
  // tree.
  if (!ok) {
    delete root;
    return nullptr;
  }
  return root;
}

qlSceneNode* crRacingCar::BuildBody(const char* file, int level) const { return Assemble(file, level, false); }

// Returns a root holding the still part of the wheel, with the tyre below it and the hub below the
// tyre. All profiles are (radius, y) pairs round the wheel's own centre, revolved with fewer rings
// at coarser levels. The caller owns the tree.
qlSceneNode* crRacingCar::BuildWheel(int wheel, int level) const {
  if (wheel < 0 || wheel > 3 || level < 0 || level >= c_levelCount) return nullptr;
  const int n = m_shape.wheel[level] < 3 ? 3 : m_shape.wheel[level];
  const float R = m_shape.tyreRadius, Rr = m_shape.rimRadius, Rd = m_shape.discRadius;
  const float w = TyreWidth(wheel), h = 0.5f * w;
  // Built as a left wheel (outer face to +Y), mirrored for the right.
  const bool fine = level <= 1, mid = level <= 3;
  std::vector<std::pair<float, float>> tread, wallOut, wallIn;
  // The rounded shoulder takes 0.035 but at most a fifth of the width, so it narrows on tyres
  // under 0.175 wide and the two shoulders never meet.
  const float sh = std::fmin(0.035f, 0.2f * w);
  if (fine) tread = {{R - 0.02f, -h + 0.004f}, {R, -h + sh}, {R, 0.0f}, {R, h - sh}, {R - 0.02f, h - 0.004f}};
  else if (mid) tread = {{R - 0.02f, -h + 0.004f}, {R, -h + sh}, {R, h - sh}, {R - 0.02f, h - 0.004f}};
  else tread = {{R, -h}, {R, h}};
  // The radius at which the tread profile ends. The side walls start from it, so tread and wall
  // meet without a gap at all levels.
  const float edge = mid ? R - 0.02f : R;
  const float bulge = h + 0.006f;
  if (fine) {
    wallOut = {{edge, h - 0.004f}, {0.5f * (edge + Rr) + 0.02f, bulge}, {Rr, h - 0.01f}};
    wallIn = {{Rr, -h + 0.01f}, {0.5f * (edge + Rr) + 0.02f, -bulge}, {edge, -h + 0.004f}};
  } else {
    wallOut = {{edge, h - (mid ? 0.004f : 0.0f)}, {Rr, h - 0.01f}};
    wallIn = {{Rr, -h + 0.01f}, {edge, -h + (mid ? 0.004f : 0.0f)}};
  }
  const mlVector3D axis(0.0f, 0.0f, 0.0f);
  const qlColor tyreColour(0.8f, 0.8f, 0.8f, 1.0f);
  CrMesh tyre;
  {
    CrElement& t = tyre.Element(m_tread.get(), tyreColour, false);
    // Across the tyre u runs from 0 to 1, and v counts four repeats of the texture round the
    // circumference.
    CrRevolve(t, tread, n, axis, 1.0f, [&](float, float y, float a, float* u, float* v) {
      *u = (y + h) / w;
      *v = 4.0f * a / (2.0f * c_crCarPi);
    });
    // The tread element is finished by now; asking for another element may move it.
    CrElement& s = tyre.Element(m_wall.get(), tyreColour, false);
    auto wallUv = [&](float r, float, float a, float* u, float* v) {
      *u = 0.5f + 0.5f * r * std::cos(a) / R;
      *v = 0.5f - 0.5f * r * std::sin(a) / R;
    };
    CrRevolve(s, wallOut, n, axis, 1.0f, wallUv);
    if (level <= 4) {  // the far wheels show their outer face only
      CrElement inner;
      CrRevolve(inner, wallIn, n, axis, 1.0f, wallUv);
      CrAppend(s, inner, false);
    }
  }
  // The rim: a dished face in the hub texture's first design and the barrel
  // seen through it, an element of the tyre so that it spins and blurs with
  // it. Red marks it for the archive as the element the team's hub offset
  // moves across the texture to the team's design.
  {
    CrElement& f = tyre.Element(m_hub.get(), qlColorRed, false);
    const float yo = h - 0.012f;
    std::vector<std::pair<float, float>> face;
    // The profile stops at radius 0.001 instead of 0, so both triangles of each innermost quad
    // have an area and the angle still gives each vertex its own texture coordinates.
    if (fine) face = {{Rr, yo}, {0.8f * Rr, yo - 0.02f}, {0.3f * Rr, yo - 0.045f}, {0.001f, yo - 0.03f}};
    else if (mid) face = {{Rr, yo}, {0.5f * Rr, yo - 0.035f}, {0.001f, yo - 0.03f}};
    else face = {{Rr, yo}, {0.001f, yo - 0.03f}};
    auto hubUv = [&](float r, float, float a, float* u, float* v) {
      *u = crHubDesign::c_u + crHubDesign::c_size * (0.5f + 0.5f * r * std::cos(a) / Rr);
      *v = crHubDesign::c_v + crHubDesign::c_size * (0.5f - 0.5f * r * std::sin(a) / Rr);
    };
    // The reference point one metre inboard makes the dished face look outward along its whole
    // width.
    CrRevolve(f, face, n, mlVector3D(0.0f, yo - 1.0f, 0.0f), 1.0f, hubUv);
    if (mid) {
      CrElement barrel;
      // The sign of -1 turns the barrel toward the axle, as it is seen from the inside.
      CrRevolve(barrel, {{Rr, yo}, {Rr, -h + 0.01f}}, n, mlVector3D(0.0f, 0.0f, 0.0f), -1.0f, hubUv);
      CrAppend(f, barrel, false);
    }
  }
  // The hub: the centre boss and its nut standing proud of the rim face,
  // plain metal, with a shine of its own.
  CrMesh hub;
  {
    const float yo = h - 0.012f - 0.03f, r0 = 0.16f * Rr, r1 = 0.07f * Rr;
    CrElement& b = hub.Element(nullptr, CrColour(crMaterial_Metal), false);
    // A third of the tyre's points is enough for so small a part, but never fewer than three: 32
    // points give 10.
    const int hn = n / 3 > 3 ? n / 3 : 3;
    CrRevolve(b, {{r0, yo}, {r1, yo + 0.03f}, {0.001f, yo + 0.03f}}, hn,
              mlVector3D(0.0f, yo - 1.0f, 0.0f), 1.0f, [](float, float, float, float* u, float* v) { *u = *v = 0.5f; });
  }
  // The wheel node's own mesh: brake disc and caliper; it does not spin.
  CrMesh still;
  // At the coarser levels this mesh stays empty, yet Make still returns a node for it, which the
  // tyre needs as its parent.
  if (level <= 4) {
    const float yd = -h + 0.07f;
    CrElement& d = still.Element(m_disc.get(), qlColorYellow, false);
    auto discUv = [&](float r, float, float a, float* u, float* v) {
      *u = 0.5f + 0.5f * r * std::cos(a) / Rd;
      *v = 0.5f - 0.5f * r * std::sin(a) / Rd;
    };
    const int dn = n > 8 ? n / 2 : n;
    // Here the reference point is one metre outboard, so the disc faces inboard.
    CrRevolve(d, {{0.45f * Rd, yd}, {Rd, yd}}, dn, mlVector3D(0.0f, yd + 1.0f, 0.0f), 1.0f, discUv);
    if (mid) {
      CrElement& c = still.Element(nullptr, CrColour(crMaterial_Metal), false);
      // A block straddling the disc's rear edge: it spans 0.025 to either side of the disc's plane
      // and sits just above axle height.
      CrPlate(c, {-Rd - 0.015f, -Rd + 0.05f, yd - 0.025f, yd + 0.025f, 0.02f, 0.11f, 0.02f, 0.11f});
    }
  }
  const bool right = wheel % 2 == 1;
  // Mirrors a right wheel's elements in place. Only vertices and indices are swapped, so texture
  // and colour stay, and CrAppend keeps the faces turned outward.
  auto finish = [&](CrMesh& m) {
    if (!right) return;
    for (CrElement& e : m.Elements()) {
      CrElement flipped;
      CrAppend(flipped, e, true);
      e.v.swap(flipped.v);
      e.idx.swap(flipped.idx);
    }
  };
  finish(tyre);
  finish(hub);
  finish(still);
  const std::string code = std::string(c_wheelNodes[wheel]).substr(0, 2);
  qlMeshSurface* hubMesh = hub.Make((code + "Hub").c_str());
  qlMeshSurface* tyreMesh = tyre.Make((code + "Tyre").c_str());
  qlMeshSurface* node = still.Make(c_wheelNodes[wheel]);
  // None of the three has a parent yet, so each is deleted by itself; deleting a null pointer does
  // nothing.
  if (!hubMesh || !tyreMesh || !node) {
    delete hubMesh;
    delete tyreMesh;
    delete node;
    return nullptr;
  }
  // The hub hangs below the tyre and so turns with it, while the tyre turns against the still node
  // that holds disc and caliper.
  hubMesh->SetParent(tyreMesh, c_qlSceneNodeInsertTail);
  tyreMesh->SetParent(node, c_qlSceneNodeInsertHead);
  qlSceneNode* root = new qlSceneNode;
  char name[64];
  std::snprintf(name, sizeof name, "%s%02d", c_wheelFiles[wheel], level);
  root->SetName(name);
  node->SetParent(root, c_qlSceneNodeInsertTail);
  return root;
}

// Collects the body and its small parts at the finest level into one mesh in car space. Struts,
// wings and wheels are left out.
qlSceneNode* crRacingCar::BuildHalfCar() const {
  CrMesh half;
  for (const crPrimitive& p : m_shape.primitives) {
    if (p.node != "Carbody" && p.node != "Bits") continue;
    CrElement e;
    CrBuildPrimitive(p, m_shape, 0, &e);
    const bool paint = p.material == crMaterial_Paint;
    CrElement& target = half.Element(paint ? m_body.get() : nullptr, CrColour(p.material), paint);
    CrAppend(target, e, false);
    if (p.mirror) CrAppend(target, e, true);
  }
  // Cutting before the paint is mapped spares the work on dropped triangles. The normals were
  // computed on the whole body, so the shading at the cut is that of the full car.
  half.KeepAhead(m_shape.halfCut, 0.2f);
  half.MapPaint();
  // Named as a body part, so the archive paints it as it paints the body.
  return half.Make("halfCarbody");
}

// Counts by the same rule as the measured body counts, but over every mesh in the tree, wheels
// included. Face sets that are already strips count their indices, others the ideal strip.
int crRacingCar::StripVertices(qlSceneNode* tree) {
  int total = 0;
  for (qlSceneNode* n = tree; n; n = qlSceneUtil::GetNextInTreeTraversal(tree, n)) {
    qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n);
    if (!mesh) continue;
    for (int i = 0; i < mesh->GetElementCount(); ++i) {
      const qlFaceSet* faces = mesh->GetElement(i).GetFaceSet();
      if (!faces) continue;
      int triangles = 0, indices = 0, groups = 0, version = 0, ideal = 0;
      faces->GenerateStats(&triangles, &indices, &groups, &version, &ideal);
      total += faces->GetPrimitiveType() == qlFaceSet::TriangleStrips ? indices : ideal;
    }
  }
  return total;
}

// Builds all levels just for measuring and deletes them again on both paths. The caller owns the
// returned record, and null means that a level failed to build or to measure.
reCarModelGeometryInfo* crRacingCar::Measure(const char* file) const {
  std::vector<qlSceneNode*> levels;
  for (int level = 0; level < c_levelCount; ++level) levels.push_back(Assemble(file, level, true));
  reCarModelGeometryInfo* g = nullptr;
  bool built = true;
  // One missing level is enough to skip the measuring. The levels that did build are still deleted
  // below.
  for (qlSceneNode* l : levels) built = built && l;
  if (built) g = crMeasureCarGeometry(levels.data(), int(levels.size()));
  else std::fprintf(stderr, "car %s: a level did not build\n", file ? file : "");
  for (qlSceneNode* l : levels) delete l;
  return g;
}
