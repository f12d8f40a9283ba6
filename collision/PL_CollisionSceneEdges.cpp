/*
 * Finds how deep a resting model reaches past wall edges and which way to push it. A query takes
 * the grid cells under the sphere around the model and hands each listed edge, once per query, to
 * plEdge::GetIntersection, which overwrites the caller's record when its contact is deeper. The
 * grid lists hold edge indices plus one and end with 0, so the edge array and the grid must be
 * replaced together.
 */
#include "collision/PL_CollisionSceneEdges.h"

#include <cassert>
#include <cmath>
#include <vector>

#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionScene.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

namespace {
// Sides of a model's points; no model of this system has more than 8.
const int c_maxModelPoints = 100;
float s_side[c_maxModelPoints];

void SerialisePoint(bqSerialiser& s, mlVector3D& p) {
  s.TextFormatting("( ");
  s.Serialise(p.x);
  s.Serialise(p.y);
  s.Serialise(p.z);
  plTextAfterValue(s, ")\n");
}
}  // namespace

// A one-point model is solved by line tests alone. For others, the model edge that crosses the
// plane of this edge and its normal deepest is chosen, and the push is perpendicular to both
// edges. False leaves the record unchanged.
bool plEdge::GetIntersection(plSceneIntersectionResult& result, const plCollisionModel& model) {
  plLineIntersectionResult line;
  if (model.GetPointCount() == 1) {
    if (!model.GetLineIntersection(line, m_a, m_b)) return false;
    // The middle of the overlap is the contact point, held between m_a and m_b: entry 0.4 and exit
    // 1.8 give 1.1, which becomes 1.
    float t = 0.5f * (line.m_entry + line.m_exit);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const mlVector3D p = m_a + (m_b - m_a) * t;
    // The probe is one unit long because the normal is, so m_exit is already a distance.
    if (!model.GetLineIntersection(line, p, p - m_normal)) return false;
    const float depth = line.m_exit;
    if (!(depth > result.m_depth)) return false;
    result.SetContact(p, depth, m_normal, m_material);
    return true;
  }

  const mlVector3D centre = model.GetCenter();
  const float r = model.GetRadius();
  const mlVector3D d = m_b - m_a;
  const mlVector3D w = m_a - centre;
  const float wd = w * d;
  // Tests the sphere against the endless line through the edge. If m_a lies inside the sphere, the
  // right side is negative and nothing is rejected here.
  if (wd * wd < (d * d) * (w * w - r * r)) return false;
  if (!model.GetLineIntersection(line, m_a, m_b)) return false;

  const mlVector3D m = mlVectorCross(m_normal, d);
  const int points = model.GetPointCount();
  assert(points <= c_maxModelPoints);
  const float am = m_a * m;
  // The sign tells on which side of the plane through the edge and its normal a point lies. The
  // values are scaled distances, but only signs and ratios are used.
  for (int i = 0; i < points && i < c_maxModelPoints; ++i) s_side[i] = model.GetPoint(i) * m - am;

  const float k = m_a * m_normal;
  float best = 0.0f;
  int bestEdge = -1;
  mlVector3D x;
  for (int e = 0; e < model.GetEdgeCount(); ++e) {
    const int ia = model.GetEdgePointIndexA(e);
    const int ib = model.GetEdgePointIndexB(e);
    const float sa = s_side[ia], sb = s_side[ib];
    if (!((sa > 0.0f && sb < 0.0f) || (sa < 0.0f && sb > 0.0f))) continue;
    const mlVector3D& pa = model.GetPoint(ia);
    const mlVector3D& pb = model.GetPoint(ib);
    const float ea = k - pa * m_normal;
    const float eb = k - pb * m_normal;
    if (ea < 0.0f && eb < 0.0f) continue;
    // With sa 1 and sb -3, u is 0.25; ea 0.2 and eb 0.6 then put the crossing 0.3 behind the edge.
    const float u = -sa / (sb - sa);
    const float e2 = ea + u * (eb - ea);
    if (e2 > best) {
      best = e2;
      bestEdge = e;
      x = pa + (pb - pa) * u;
    }
  }
  if (bestEdge < 0) return false;
  const mlVector3D& pa = model.GetPoint(model.GetEdgePointIndexA(bestEdge));
  const mlVector3D& pb = model.GetPoint(model.GetEdgePointIndexB(bestEdge));
  mlVector3D n = mlVectorCross(pb - pa, d);
  if (n.MagnitudeSquared() == 0.0f) return false;
  n.Normalise();
  // The cross product's sign depends on how the two edges run, so it is turned towards the outward
  // normal before the depth is measured.
  if (n * m_normal < 0.0f) n = -n;
  const float depth = m_a * n - x * n;
  if (!(depth > 0.0f)) return false;
  if (uint32_t(m_material->m_surfaceType) & plCollisionScene::s_geometryIgnoreMask) return false;
  if (!(depth > result.m_depth)) return false;
  result.SetContact(x, depth, n, m_material);
  return true;
}

plCollisionSceneEdgeData::plCollisionSceneEdgeData() : m_edgeCount(0), m_edges(nullptr), m_queryStamp(0) {
  m_material = plCollisionScene::FindSceneMaterial(GetClassName());
  if (!m_material) m_material = plCollisionScene::CreateSceneMaterial(GetClassName());
  m_material->SetTypeAttributes(plCollisionSceneType_Edges);
}

plCollisionSceneEdgeData::~plCollisionSceneEdgeData() { delete[] m_edges; }

// The edges passed in must not lie in the present array, which is freed first. Stamps and counter
// restart at 0 together, and the first query uses 1, so no edge counts as already tested.
void plCollisionSceneEdgeData::SetEdges(const plEdge* edges, int count, float cellSize, int subGridSize) {
  delete[] m_edges;
  m_edges = new plEdge[size_t(count) + 1];
  m_edgeCount = count;
  std::vector<float> bounds(size_t(count) * 4);
  for (int i = 0; i < count; ++i) {
    m_edges[i] = edges[i];
    m_edges[i].m_stamp = 0;
    const mlVector3D& a = edges[i].m_a;
    const mlVector3D& b = edges[i].m_b;
    float* box = &bounds[size_t(i) * 4];
    box[0] = a.x < b.x ? a.x : b.x;
    box[1] = a.y < b.y ? a.y : b.y;
    box[2] = a.x > b.x ? a.x : b.x;
    box[3] = a.y > b.y ? a.y : b.y;
  }
  m_grid.BuildFromBounds(bounds.data(), count, cellSize, subGridSize);
  m_queryStamp = 0;
}

namespace {
struct EdgeQuery {
  plCollisionSceneEdgeData* data;
  plSceneIntersectionResult* result;
  const plCollisionModel* model;
};
}  // namespace

void plCollisionSceneEdgeData::GetIntersection(plSceneIntersectionResult& result, const plCollisionModel& model,
                                               plCollisionSceneCache* cache) {
  if (m_edgeCount == 0) return;
  const mlVector3D& o = model.GetCenter();
  const float r = model.GetRadius();
  int c0, c1, r0, r1;
  m_grid.GetCellRect(o.x - r, o.x + r, o.y - r, o.y + r, &c0, &c1, &r0, &r1);
  ++m_queryStamp;
  for (int c = c0; c <= c1; ++c) {
    for (int row = r0; row <= r1; ++row) {
      for (const uint16_t* e = m_grid.GetList(c, row); *e; ++e) {
        plEdge& edge = m_edges[*e - 1];
        if (edge.m_stamp == m_queryStamp) continue;
        edge.m_stamp = m_queryStamp;
        edge.GetIntersection(result, model);
      }
    }
  }
}

void plCollisionSceneEdgeData::Serialise(bqSerialiser& s) {
  const bool reading = s.IsInput();
  plSerialiseDataVersion(s, c_dataVersion, "plCollisionSceneEdgeData::Serialise()");
  int count = m_edgeCount;
  s.TextFormatting("No. Edges: ");
  s.Serialise(count);
  s.TextNewLine();
  s.TextNewLine();
  // Nine coordinates and one material reference make 10 numbers, or 40 bytes in binary form.
  if (reading) plCollisionSceneCheckCount(s, count, 40, 10, "edge count");
  // List entries are 16-bit and one above the index, so no more edges can be numbered.
  if (reading && count > 65535) plCollisionSceneFileDamaged(s, "edge count");
  m_grid.Serialise(s, count);
  s.TextFormatting("Edges: \n\n");
  if (reading) {
    delete[] m_edges;
    m_edges = new plEdge[size_t(count) + 1]();
    m_edgeCount = count;
  }
  for (int i = 0; i < m_edgeCount; ++i) {
    plEdge& edge = m_edges[i];
    SerialisePoint(s, edge.m_a);
    SerialisePoint(s, edge.m_b);
    SerialisePoint(s, edge.m_normal);
    int reference = reading ? 0 : plCollisionScene::GetSerialisedMaterialIndex(edge.m_material);
    s.Serialise(reference);
    s.TextNewLine();
    s.TextNewLine();
    if (reading) {
      edge.m_material = plCollisionScene::GetSerialisedMaterial(reference);
      edge.m_stamp = 0;
    }
  }
  if (reading) m_queryStamp = 0;
}
