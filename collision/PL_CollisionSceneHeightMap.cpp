/*
 * Answers height, contact and ray queries against ground made of triangles and parallelograms in
 * plan, each tied to a sloping plane, a normal and a material. SetContent or Serialise fills the
 * arrays and the grid, after which the highest ground of each cell and the lowest point are
 * derived or read. A query finds its cell in the grid and runs through the areas listed there, in
 * list order. Where no area applies, height queries fall back on a default area at the default
 * height. Hints, kept in a cache between calls, let a query try its previous area first.
 */
#include "collision/PL_CollisionSceneHeightMap.h"

#include <cmath>
#include <cstring>
#include <vector>
#include <new>

#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionScene.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

namespace {
// These bits share one integer with the material index, which has to stay below them. Two are
// stored inverted, so a word without flags means a triangle that is rememberable and final.
const int c_heightMapParallelogramBit = 0x08000000;
const int c_notRememberableBit = 0x10000000;
const int c_notFinalBit = 0x20000000;
const int c_flagBits = c_heightMapParallelogramBit | c_notRememberableBit | c_notFinalBit;

// Copies the bits out with memcpy, as reading a float through an integer pointer would break the
// aliasing rules.
bool LowBit(const float& f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return (bits & 1u) != 0;
}

// Clears two bits although only the lowest carries a flag. The float moves by at most three units
// in its last place.
void SetLowBits(float& f, bool on) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  bits = (bits & ~3u) | (on ? 1u : 0u);
  std::memcpy(&f, &bits, 4);
}
}  // namespace

// --- surfaces and areas -------------------------------------------------------

void plHeightMapSurface::Serialise(bqSerialiser& s) {
  s.Serialise(m_p);
  s.Serialise(m_q);
  s.Serialise(m_r);
  s.TextNewLine();
}

void plHeightMapSurface::SetFromPoints(const mlVector3D& p0, const mlVector3D& p1, const mlVector3D& p2) {
  const mlVector3D n = mlVectorCross(p1 - p0, p2 - p0);
  // n . (X - p0) = 0 solved for z.
  m_p = -n.x / n.z;
  m_q = -n.y / n.z;
  m_r = p0.z - m_p * p0.x - m_q * p0.y;
}

// Sets up the plan mapping that takes p0 to (u, v) = (0, 0), pu to (1, 0) and pv to (0, 1); the
// corners' heights are ignored. With p0 = (2, 0), pu = (6, 0) and pv = (2, 2) it gives u = 0.25x -
// 0.5 and v = 0.5y.
void plHeightMapArea::SetFromCorners(const mlVector3D& p0, const mlVector3D& pu, const mlVector3D& pv,
                                     bool parallelogram, bool rememberable, bool final, plCollisionMaterial* material,
                                     int surface, int normal) {
  const float e1x = pu.x - p0.x, e1y = pu.y - p0.y;
  const float e2x = pv.x - p0.x, e2y = pv.y - p0.y;
  // (a, b) . e1 = 1, (a, b) . e2 = 0; (c, d) the other way round.
  const float ku = 1.0f / (e2y * e1x - e2x * e1y);
  const float kv = 1.0f / (e1y * e2x - e1x * e2y);
  m_a = e2y * ku;
  m_b = -e2x * ku;
  m_c = e1y * kv;
  m_d = -e1x * kv;
  m_e = -(m_a * p0.x + m_b * p0.y);
  m_f = -(m_c * p0.x + m_d * p0.y);
  m_material = material;
  m_surface = uint16_t(surface);
  m_normal = uint16_t(normal);
  // Has to come last: the flags live in the low bits of m_a, m_b and m_c, and assigning those
  // afterwards would wipe them.
  SetFlags(parallelogram, rememberable, final);
}

bool plHeightMapArea::IsParallelogram() const { return LowBit(m_a); }
bool plHeightMapArea::IsRememberable() const { return LowBit(m_b); }
bool plHeightMapArea::IsFinal() const { return LowBit(m_c); }

// Each flag sits in the lowest bit of its own coefficient, which keeps the area free of a separate
// flag field.
void plHeightMapArea::SetFlags(bool parallelogram, bool rememberable, bool final) {
  SetLowBits(m_a, parallelogram);
  SetLowBits(m_b, rememberable);
  SetLowBits(m_c, final);
}

// Looks only at the plan position, and points on an edge count as inside. The material must be
// set, because its surface type is read for every point within the outline.
bool plHeightMapArea::IsPointInArea(const mlVector3D& p) const {
  const float u = m_a * p.x + m_b * p.y + m_e;
  if (u < 0.0f || u > 1.0f) return false;
  const float v = m_c * p.x + m_d * p.y + m_f;
  if (v < 0.0f) return false;
  // Both shapes share the tests above; a parallelogram runs to v = 1, while a triangle stops at
  // the diagonal u + v = 1.
  if (IsParallelogram() ? v > 1.0f : u + v > 1.0f) return false;
  // An area whose surface type has a bit in the ignore mask behaves as if it were not there, for
  // every query that comes through here.
  return (uint32_t(m_material->m_surfaceType) & plCollisionScene::s_geometryIgnoreMask) == 0;
}

// Inverts the mapping to get the corners back. Note the order: c1 is the corner at v = 1 (pv) and
// c2 the one at u = 1 (pu). A parallelogram's fourth corner is c1 + c2 - c0, which the callers
// add.
void plHeightMapArea::GetVertices(mlVector3D* c0, mlVector3D* c1, mlVector3D* c2,
                                  const plHeightMapSurface* surfaces) const {
  const float det = m_a * m_d - m_c * m_b;
  // A mapping that cannot be inverted puts the corners at the plan origin instead of dividing by
  // zero.
  const float inverse = det != 0.0f ? 1.0f / det : 0.0f;
  const float uv[3][2] = {{0, 0}, {0, 1}, {1, 0}};
  mlVector3D* out[3] = {c0, c1, c2};
  for (int i = 0; i < 3; ++i) {
    const float ru = uv[i][0] - m_e;
    const float rv = uv[i][1] - m_f;
    mlVector3D p((ru * m_d - m_b * rv) * inverse, (m_a * rv - m_c * ru) * inverse, 0.0f);
    p.z = m_surface == c_noSurface ? 0.0f : surfaces[m_surface].GetHeightAt(p);
    *out[i] = p;
  }
}

// The flags are written in the reference word as well, so that reading does not depend on the low
// bits of the stored floats.
void plHeightMapArea::Serialise(bqSerialiser& s) {
  const bool reading = s.IsInput();
  s.Serialise(m_a);
  s.Serialise(m_b);
  s.Serialise(m_e);
  s.TextNewLine();
  s.Serialise(m_c);
  s.Serialise(m_d);
  s.Serialise(m_f);
  s.TextNewLine();
  int reference = 0;
  if (!reading) {
    reference = plCollisionScene::GetSerialisedMaterialIndex(m_material);
    if (IsParallelogram()) reference |= c_heightMapParallelogramBit;
    if (!IsRememberable()) reference |= c_notRememberableBit;
    if (!IsFinal()) reference |= c_notFinalBit;
  }
  s.Serialise(reference);
  s.Serialise(m_surface);
  s.Serialise(m_normal);
  s.TextNewLine();
  s.TextNewLine();
  if (reading) {
    // Can only run once the coefficients have been read, since it changes their low bits.
    SetFlags((reference & c_heightMapParallelogramBit) != 0, (reference & c_notRememberableBit) == 0,
             (reference & c_notFinalBit) == 0);
    m_material = plCollisionScene::GetSerialisedMaterial(reference & ~c_flagBits);
  }
}

// All slots start at 0, which means no hint. A count of 0 still allocates one element.
plHeightMapCache::plHeightMapCache(int count) : m_count(count), m_hints(new int[count > 0 ? count : 1]()) {}
plHeightMapCache::~plHeightMapCache() { delete[] m_hints; }

// --- the database ---------------------------------------------------------------

plCollisionSceneHeightMapData::plCollisionSceneHeightMapData()
    : m_defaultHeight(-300.0f),
      m_snapUp(0.0f),
      m_areaCount(0),
      m_areas(nullptr),
      m_surfaceCount(0),
      m_surfaces(nullptr),
      m_normalCount(0),
      m_normals(nullptr),
      m_maxHeightCount(0),
      m_maxHeights(nullptr),
      m_defaultArea(),
      m_lowestPoint() {
  // The scene material is looked up by class name first and created only if that finds none.
  m_material = plCollisionScene::FindSceneMaterial(GetClassName());
  if (!m_material) m_material = plCollisionScene::CreateSceneMaterial(GetClassName());
  m_material->SetTypeAttributes(plCollisionSceneType_HeightMap);
  // Comes after the material is set, because the default area copies the pointer.
  AddDefaultArea();
}

plCollisionSceneHeightMapData::~plCollisionSceneHeightMapData() {
  // The areas stand in memory owned by m_areaStorage, so they are released there and not with
  // delete[].
  m_areaStorage.Deallocate();
  delete[] m_surfaces;
  delete[] m_normals;
  delete[] m_maxHeights;
}

// Replaces all areas, which makes earlier pointers into m_areas invalid. The storage is raw
// memory, so each area is constructed in place, including one spare that keeps a count of 0 valid.
void plCollisionSceneHeightMapData::AllocateAreas(int count) {
  m_areaStorage.Deallocate();
  m_areas = static_cast<plHeightMapArea*>(m_areaStorage.Allocate((size_t(count) + 1) * sizeof(plHeightMapArea), 32));
  for (int i = 0; i <= count; ++i) new (&m_areas[i]) plHeightMapArea();
  m_areaCount = count;
}

// Appends the upward normal as the last one and points the default area at it. The other loading
// paths keep the same rule: the last normal belongs to the default area.
void plCollisionSceneHeightMapData::AddDefaultArea() {
  mlVector3D* normals = new mlVector3D[size_t(m_normalCount) + 1];
  for (int i = 0; i < m_normalCount; ++i) normals[i] = m_normals[i];
  normals[m_normalCount] = mlVectorZ;
  delete[] m_normals;
  m_normals = normals;
  ++m_normalCount;
  m_defaultArea = plHeightMapArea();
  // The default area has no plane, so its height comes from m_defaultHeight and it must not be
  // passed to SurfaceHeight.
  m_defaultArea.m_surface = plHeightMapArea::c_noSurface;
  m_defaultArea.m_normal = uint16_t(m_normalCount - 1);
  m_defaultArea.m_material = m_material;
  m_defaultArea.SetFlags(false, false, false);
}

// A hint is a 1-based area number. 0, or a number beyond the present areas, gives null and so an
// ordinary search.
const plHeightMapArea* plCollisionSceneHeightMapData::HintArea(int hint) const {
  return hint >= 1 && hint <= m_areaCount ? &m_areas[hint - 1] : nullptr;
}

// Only areas marked rememberable become hints, because a hinted area can be accepted without
// comparing it with others at the same place. The area must be an element of m_areas for the
// subtraction to hold.
int plCollisionSceneHeightMapData::HintOf(const plHeightMapArea* area) const {
  if (!area || area == &m_defaultArea || !area->IsRememberable()) return 0;
  return int(area - m_areas) + 1;
}

float plCollisionSceneHeightMapData::SurfaceHeight(const plHeightMapArea& area, const mlVector3D& point) const {
  return m_surfaces[area.m_surface].GetHeightAt(point);
}

// Finds the highest ground that is below the point or at most the snap distance above it. m_snapUp
// holds that distance negated: with a snap of 0.5, ground at 8, 10.3 and 11 under a point at z =
// 10 gives d = 2, -0.3 and -1. The last is rejected and the result is -0.3, a point 0.3 below
// ground.
bool plCollisionSceneHeightMapData::GetHeightAboveGround(plHeightMapResult& result, const mlVector3D& point, int hint) {
  // Starting from the default height means that areas lying below it are not chosen.
  float h = point.z - m_defaultHeight;
  const plHeightMapArea* best = nullptr;
  if (const plHeightMapArea* area = HintArea(hint)) {
    if (area->IsPointInArea(point)) {
      const float d = point.z - SurfaceHeight(*area, point);
      // When the hinted area still holds the point, the list is not searched at all.
      if (d > m_snapUp) {
        h = d;
        best = area;
      }
    }
  }
  if (!best) {
    int ix, iy;
    // The cell is not clamped here, so a point beyond the grid gets the empty list and ends on the
    // default area.
    m_grid.GetCell(point.x, point.y, &ix, &iy);
    best = &m_defaultArea;
    if (m_areaCount > 0) {
      for (const uint16_t* id = m_grid.GetList(ix, iy); *id; ++id) {
        const plHeightMapArea& area = m_areas[*id - 1];
        if (!area.IsPointInArea(point)) continue;
        const float d = point.z - SurfaceHeight(area, point);
        // Of two areas at equal height the earlier in the list wins.
        if (d < m_snapUp || d >= h) continue;
        h = d;
        best = &area;
        // A final area ends the search even if later ones would be nearer, so the order of the
        // list matters.
        if (area.IsFinal()) break;
      }
    }
  }
  result.m_height = h;
  result.m_normal = m_normals[best->m_normal];
  result.m_material = best->m_material;
  result.m_surfaceType = best->m_material->m_surfaceType;
  result.m_areaHint = HintOf(best);
  // The result is filled in either way; false only says that it describes the default ground.
  return best != &m_defaultArea;
}

// Returns true with a negative depth when the point is under ground. On false, depth and area may
// not have been written, so callers must not use them then.
bool plCollisionSceneHeightMapData::IsInGround(float* depth, const plHeightMapArea** area, const mlVector3D& point,
                                               int& hint) const {
  if (m_areaCount == 0) {
    *area = &m_defaultArea;
    *depth = point.z - m_defaultHeight;
    return *depth < 0.0f;
  }
  int ix, iy;
  m_grid.GetClampedCell(point.x, point.y, &ix, &iy);
  // Quick way out for points above the highest ground recorded for the cell. The clamped cell
  // gives points outside the grid an edge cell's value.
  if (GetMaxHeight(ix, iy) < point.z) return false;
  if (const plHeightMapArea* hinted = HintArea(hint)) {
    *area = hinted;
    if (hinted->IsPointInArea(point)) {
      *depth = point.z - SurfaceHeight(*hinted, point);
      // Being above the hinted area settles the matter; being further below it than the snap
      // distance does not, and goes on to the full search.
      if (*depth >= 0.0f) return false;
      if (*depth > m_snapUp) return true;
    }
  }
  *depth = point.z - m_defaultHeight;
  *area = &m_defaultArea;
  for (const uint16_t* id = m_grid.GetList(ix, iy); *id; ++id) {
    const plHeightMapArea& candidate = m_areas[*id - 1];
    if (!candidate.IsPointInArea(point)) continue;
    const float d = point.z - SurfaceHeight(candidate, point);
    // Above this area, but another in the list may still cover the point, so only a final one ends
    // the search.
    if (d >= 0.0f) {
      if (candidate.IsRememberable()) hint = HintOf(&candidate);
      if (candidate.IsFinal()) return false;
      continue;
    }
    // d is negative here. Ground beyond the snap distance is passed over, and of the rest the
    // highest, with the most negative d, is kept.
    if (d < m_snapUp || *depth <= d) continue;
    *depth = d;
    *area = &candidate;
    if (candidate.IsRememberable()) hint = HintOf(&candidate);
    if (candidate.IsFinal()) break;
  }
  // If no area was taken, depth still refers to the default height and is negative only beneath
  // it.
  return *depth < 0.0f;
}

// Writes a contact only if it is deeper than the one already in result, so the caller has to start
// m_depth at a sensible value. A cache passed in has to be one that GetCache made.
void plCollisionSceneHeightMapData::GetIntersection(plSceneIntersectionResult& result, const plCollisionModel& model,
                                                    plCollisionSceneCache* cache) {
  plHeightMapCache* hints = static_cast<plHeightMapCache*>(cache);
  int local[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // A hint slot of the cache, or a scratch one when there is none.
  auto slot = [&](int i) -> int& {
    if (hints && i < hints->m_count) return hints->m_hints[i];
    // Points beyond the eighth reuse scratch slots. A hint left by another point is tested against
    // the new point before it is used.
    return local[i & 7];
  };
  plHeightMapResult ground;
  switch (model.GetType()) {
    case plCollisionModelType_Cylinder: {
      // A cylinder is represented by its lowest point alone.
      const mlVector3D low = static_cast<const plCollisionModelCylinder&>(model).GetLowestPoint(mlVectorZ);
      GetHeightAboveGround(ground, low, slot(0));
      slot(0) = ground.m_areaHint;
      const float depth = -ground.m_height;
      if (depth > result.m_depth) {
        // The height is negative below ground, so subtracting it lifts the contact onto the
        // surface: a height of -0.2 puts it 0.2 above the point with depth 0.2.
        result.SetContact(low - mlVectorZ * ground.m_height, depth, ground.m_normal, ground.m_material);
      }
      break;
    }
    case plCollisionModelType_Box: {
      const plCollisionModelBox& box = static_cast<const plCollisionModelBox&>(model);
      float deepest = 0.0f;
      int inGround = 0;
      mlVector3D sum, normal;
      plCollisionMaterial* material = nullptr;
      // The four lowest points are merged into one contact: their mean position, the sum of their
      // normals, the greatest depth, and the material of the first point found in the ground.
      for (int i = 0; i < 4; ++i) {
        const mlVector3D& p = box.GetLowestFourPoints(i);
        float depth = 0.0f;
        const plHeightMapArea* area = nullptr;
        if (!IsInGround(&depth, &area, p, slot(i))) continue;
        if (-depth > deepest) deepest = -depth;
        sum += p;
        normal += m_normals[area->m_normal];
        if (!material) material = area->m_material;
        ++inGround;
      }
      // Leaves before the division by inGround and the normalising, neither of which makes sense
      // without a point in the ground.
      if (inGround == 0 || !(deepest > result.m_depth)) break;
      normal.Normalise();
      result.SetContact(sum * (1.0f / float(inGround)), deepest, normal, material);
      break;
    }
    case plCollisionModelType_Polytope: {
      // Each point keeps its own hint, since the points can stand on different areas.
      for (int i = 0; i < model.GetPointCount(); ++i) {
        const mlVector3D& p = model.GetPoint(i);
        GetHeightAboveGround(ground, p, slot(i));
        slot(i) = ground.m_areaHint;
        const float depth = -ground.m_height;
        if (depth > result.m_depth) {
          result.SetContact(p - mlVectorZ * ground.m_height, depth, ground.m_normal, ground.m_material);
        }
      }
      break;
    }
    // Everything else is treated as a sphere, measured straight down and not along the slope:
    // radius 1 with the centre 0.7 above ground gives a depth of 0.3.
    default: {
      const mlVector3D& c = model.GetCenter();
      GetHeightAboveGround(ground, c, slot(0));
      slot(0) = ground.m_areaHint;
      const float depth = model.GetRadius() - ground.m_height;
      if (depth > result.m_depth) {
        result.SetContact(c - mlVectorZ * ground.m_height, depth, ground.m_normal, ground.m_material);
      }
      break;
    }
  }
}

// Tests the segment against the planes of the areas in one cell, and only then whether the
// crossing point lies inside the area. result.m_fraction must hold the largest fraction of
// interest on entry; it shrinks with each nearer hit.
void plCollisionSceneHeightMapData::CheckPatch(plSceneIntersectionResult& result, int ix, int iy,
                                               const mlVector3D& start, const mlVector3D& end) const {
  for (const uint16_t* id = m_grid.GetList(ix, iy); *id; ++id) {
    const plHeightMapArea& area = m_areas[*id - 1];
    const plHeightMapSurface& surface = m_surfaces[area.m_surface];
    const float d1 = end.z - surface.GetHeightAt(end);
    // This and the tests below are negated so that a NaN height rejects the area.
    if (!(d1 <= 0.0f)) continue;
    const float d0 = start.z - surface.GetHeightAt(start);
    // Requires a drop of at least 0.001 relative to the plane. That leaves out segments that rise
    // or run along it, and keeps the divisor below away from zero.
    if (!(d1 - d0 <= -0.001f)) continue;
    // A start 3 above the plane and an end 1 below it give t = 3 / 4. A start already under the
    // plane gives a negative t and is skipped.
    const float t = d0 / (d0 - d1);
    if (!(t >= 0.0f)) continue;
    const mlVector3D p = start + (end - start) * t;
    if (!area.IsPointInArea(p) || !(t <= result.m_fraction) || !(t <= 1.0f)) continue;
    const mlVector3D& n = m_normals[area.m_normal];
    result.m_fraction = t;
    // The depth is how far the segment's end lies below the plane, measured vertically.
    result.SetContact(p, -d1, n, area.m_material);
  }
}

namespace {
// Carries the arguments of CheckPatch through the untyped context pointer of WalkSegment. It lives
// on the stack of TestRay for the length of the walk.
struct PatchWalk {
  const plCollisionSceneHeightMapData* data;
  plSceneIntersectionResult* result;
  mlVector3D start, end;
};
void PatchCell(void* context, int ix, int iy) {
  PatchWalk& w = *static_cast<PatchWalk*>(context);
  w.data->CheckPatch(*w.result, ix, iy, w.start, w.end);
}
}  // namespace

// Only areas can be hit; the default height does not stop a ray.
void plCollisionSceneHeightMapData::TestRay(plSceneIntersectionResult& result, const mlVector3D& start,
                                            const mlVector3D& end) {
  if (m_areaCount == 0) return;
  PatchWalk w = {this, &result, start, end};
  // The walk may run from end to start and visit a cell twice. Neither matters, because CheckPatch
  // keeps the smallest fraction.
  m_grid.WalkSegment(start, end, PatchCell, &w);
}

// The slot counts have to match what GetIntersection uses: four points for a box, one per point
// for a polytope, otherwise a single one.
plCollisionSceneCache* plCollisionSceneHeightMapData::GetCache(const plCollisionModel& model) {
  switch (model.GetType()) {
    case plCollisionModelType_Box: return new plHeightMapCache(4);
    case plCollisionModelType_Polytope: return new plHeightMapCache(model.GetPointCount());
    default: return new plHeightMapCache(1);
  }
}

// Only the combined index is checked, so ix and iy should already be clamped, as IsInGround does.
float plCollisionSceneHeightMapData::GetMaxHeight(int ix, int iy) const {
  const int64_t index = int64_t(ix) * m_grid.GetCellsDown() + iy;
  if (index < 0 || index >= m_maxHeightCount) return m_defaultHeight;
  return m_maxHeights[index];
}

// Samples the listed areas at regular points across each cell, and keeps the highest value, or the
// default height if that is higher. The grid, areas and surfaces must be in place first.
void plCollisionSceneHeightMapData::BuildMaxHeightArray() {
  delete[] m_maxHeights;
  m_maxHeightCount = m_grid.GetCellsAcross() * m_grid.GetCellsDown();
  m_maxHeights = new float[size_t(m_maxHeightCount) + 1]();
  const mlVector2D& cell = m_grid.GetCellSize();
  const mlVector3D& corner = m_grid.GetMinCorner();
  // The sample offsets across a cell, accumulated as the walk always did.
  float steps[16];
  int stepCount = 0;
  // Adds 0.1 repeatedly, so rounding decides whether the last offset just under 0.5 is included;
  // the count test keeps the array from overrunning.
  for (float sx = -0.5f; sx < 0.5f && stepCount < 16; sx += 0.1f) steps[stepCount++] = sx;
  for (int ix = 0; ix < m_grid.GetCellsAcross(); ++ix) {
    for (int iy = 0; iy < m_grid.GetCellsDown(); ++iy) {
      float value = m_defaultHeight;
      const float cx = corner.x + (float(ix) + 0.5f) * cell.x;
      const float cy = corner.y + (float(iy) + 0.5f) * cell.y;
      for (const uint16_t* id = m_grid.GetList(ix, iy); *id; ++id) {
        const plHeightMapArea& area = m_areas[*id - 1];
        // A level surface has one height wherever it is defined: the first
        // sample inside the area that has a height decides, as in the walk.
        const plHeightMapSurface& surface = m_surfaces[area.m_surface];
        const bool level = surface.m_p == 0.0f && surface.m_q == 0.0f;
        bool decided = false;
        for (int i = 0; i < stepCount && !decided; ++i) {
          for (int j = 0; j < stepCount; ++j) {
            const mlVector3D p(cx + steps[i] * cell.x, cy + steps[j] * cell.y, 1000.0f);
            if (!area.IsPointInArea(p)) continue;
            const float h = SurfaceHeight(area, p);
            if (h > value) value = h;
            // One sample is enough for a level plane, which spares the rest of the sampling.
            if (level && !std::isnan(h)) {
              decided = true;
              break;
            }
          }
        }
      }
      m_maxHeights[ix * m_grid.GetCellsDown() + iy] = value;
    }
  }
}

// A plane over a straight-edged area is lowest at a corner, so corners suffice. Without areas
// m_lowestPoint stays as it was, which is why callers reset it first.
void plCollisionSceneHeightMapData::FindLowestPoint() {
  float lowest = 1e26f;
  for (int i = 0; i < m_areaCount; ++i) {
    mlVector3D c[4];
    m_areas[i].GetVertices(&c[0], &c[1], &c[2], m_surfaces);
    c[3] = c[1] + c[2] - c[0];
    const int n = m_areas[i].IsParallelogram() ? 4 : 3;
    for (int k = 0; k < n; ++k) {
      if (c[k].z < lowest) {
        lowest = c[k].z;
        m_lowestPoint = c[k];
      }
    }
  }
}

// The file holds no count of its own here; the size follows from the grid, which must have been
// read before.
void plCollisionSceneHeightMapData::SerialiseMaxHeightArray(bqSerialiser& s) {
  s.TextFormatting("MaxHeightArray: \n");
  if (s.IsInput()) {
    const int across = m_grid.GetCellsAcross(), down = m_grid.GetCellsDown();
    if (across > 0 && down > (1 << 28) / across) plCollisionSceneFileDamaged(s, "maximum heights");
    plCollisionSceneCheckCount(s, across * down, 4, 1, "maximum heights");
    delete[] m_maxHeights;
    m_maxHeightCount = across * down;
    m_maxHeights = new float[size_t(m_maxHeightCount) + 1]();
  }
  for (int ix = 0; ix < m_grid.GetCellsAcross(); ++ix) {
    for (int iy = 0; iy < m_grid.GetCellsDown(); ++iy) s.Serialise(m_maxHeights[ix * m_grid.GetCellsDown() + iy]);
    s.TextNewLine();
  }
  s.TextNewLine();
}

void plCollisionSceneHeightMapData::Serialise(bqSerialiser& s) {
  const bool reading = s.IsInput();
  const int version = plSerialiseDataVersion(s, c_dataVersion, "plCollisionSceneHeightMapData::Serialise()");
  int areas = m_areaCount, surfaces = m_surfaceCount, normals = m_normalCount;
  // The file holds the snap distance as a positive number, while the member is its negative.
  float snap = -m_snapUp;
  s.TextFormatting("No. Areas: ");
  s.Serialise(areas);
  s.TextNewLine();
  s.TextFormatting("No. Surfaces: ");
  s.Serialise(surfaces);
  s.TextNewLine();
  s.TextFormatting("No. Normals: ");
  s.Serialise(normals);
  s.TextNewLine();
  s.TextFormatting("Default height: ");
  s.Serialise(m_defaultHeight);
  s.TextNewLine();
  s.TextFormatting("Snap up distance: ");
  s.Serialise(snap);
  s.TextNewLine();
  s.TextNewLine();
  if (reading) {
    m_snapUp = -snap;
    plCollisionSceneCheckCount(s, areas, 36, 9, "area count");
    plCollisionSceneCheckCount(s, surfaces, 12, 3, "surface count");
    plCollisionSceneCheckCount(s, normals, 12, 3, "normal count");
    // The grid's lists name areas by 16-bit numbers from 1, with 0 as the end mark.
    if (areas > 65535) plCollisionSceneFileDamaged(s, "area count");
    // From version 1 on, the normals include the default area's, so there must be at least one.
    if (version >= 1 && normals < 1) plCollisionSceneFileDamaged(s, "normal count");
    if (normals > 65535) plCollisionSceneFileDamaged(s, "normal count");
    delete[] m_normals;
    m_normals = new mlVector3D[size_t(normals) + 1];
    m_normalCount = normals;
    AllocateAreas(areas);
    delete[] m_surfaces;
    m_surfaces = new plHeightMapSurface[size_t(surfaces) + 1]();
    m_surfaceCount = surfaces;
  }
  // Needs the new area count, against which the grid checks its element numbers.
  m_grid.Serialise(s, m_areaCount);
  s.TextFormatting("Areas: \n\n");
  for (int i = 0; i < m_areaCount; ++i) {
    m_areas[i].Serialise(s);
    // Checked once here, because queries index surfaces and normals without tests.
    if (reading && (m_areas[i].m_surface >= m_surfaceCount)) plCollisionSceneFileDamaged(s, "area surface number");
    if (reading && (m_areas[i].m_normal >= m_normalCount)) plCollisionSceneFileDamaged(s, "area normal number");
  }
  s.TextFormatting("Surfaces: \n\n");
  for (int i = 0; i < m_surfaceCount; ++i) m_surfaces[i].Serialise(s);
  s.TextNewLine();
  s.TextFormatting("Normals: \n\n");
  for (int i = 0; i < m_normalCount; ++i) {
    s.Serialise(m_normals[i].x);
    s.Serialise(m_normals[i].y);
    s.Serialise(m_normals[i].z);
    s.TextNewLine();
  }
  s.TextNewLine();
  if (version >= 1) SerialiseMaxHeightArray(s);
  if (!reading) return;
  // Version 0 has neither the default area's normal nor the maximum heights, so both are made
  // here, once everything they are computed from has been read.
  if (version == 0) {
    AddDefaultArea();
    BuildMaxHeightArray();
  } else {
    // The default area outlives the reload, but its normal index must follow the new array.
    m_defaultArea.m_normal = uint16_t(m_normalCount - 1);
    m_defaultArea.m_material = m_material;
  }
  m_lowestPoint = mlVector3D();
  FindLowestPoint();
}

// Copies everything passed in. The last normal has to be the one for the default area, so
// normalCount must be at least 1.
void plCollisionSceneHeightMapData::SetContent(float defaultHeight, float snapUpDistance, const plHeightMapArea* areas,
                                               int areaCount, const plHeightMapSurface* surfaces, int surfaceCount,
                                               const mlVector3D* normals, int normalCount, float cellSize,
                                               int subGridSize) {
  m_defaultHeight = defaultHeight;
  m_snapUp = -snapUpDistance;
  AllocateAreas(areaCount);
  for (int i = 0; i < areaCount; ++i) m_areas[i] = areas[i];
  delete[] m_surfaces;
  m_surfaces = new plHeightMapSurface[size_t(surfaceCount) + 1]();
  for (int i = 0; i < surfaceCount; ++i) m_surfaces[i] = surfaces[i];
  m_surfaceCount = surfaceCount;
  delete[] m_normals;
  m_normals = new mlVector3D[size_t(normalCount) + 1];
  for (int i = 0; i < normalCount; ++i) m_normals[i] = normals[i];
  m_normalCount = normalCount;
  m_defaultArea.m_normal = uint16_t(normalCount - 1);
  m_defaultArea.m_material = m_material;
  // The surfaces are already copied at this point, as GetVertices reads them for the corner
  // heights.
  std::vector<float> bounds(size_t(areaCount) * 4);
  for (int i = 0; i < areaCount; ++i) {
    mlVector3D c[4];
    m_areas[i].GetVertices(&c[0], &c[1], &c[2], m_surfaces);
    c[3] = c[1] + c[2] - c[0];
    plCollisionPlanBounds(c, m_areas[i].IsParallelogram() ? 4 : 3, &bounds[size_t(i) * 4]);
  }
  // Areas enter the cell lists in array order, so the caller's order decides which one a query
  // meets first.
  m_grid.BuildFromBounds(bounds.data(), areaCount, cellSize, subGridSize);
  BuildMaxHeightArray();
  m_lowestPoint = mlVector3D();
  FindLowestPoint();
}
