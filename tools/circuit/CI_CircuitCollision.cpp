#include "tools/circuit/CI_CircuitCollision.h"

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneEdges.h"
#include "collision/PL_CollisionSceneFaces.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "tools/circuit/CI_Circuit.h"

namespace {

const int c_subGridSize = 4;
const int c_maxElements = 65535;

plCollisionMaterial* SurfaceMaterial(const std::string& name) {
  plCollisionMaterial* m = plCollisionScene::FindSceneMaterial(name.c_str());
  if (!m) m = plCollisionScene::CreateSceneMaterial(name.c_str());
  m->m_surfaceType = ciSurfaceBits(name);
  return m;
}

typedef std::tuple<uint32_t, uint32_t, uint32_t> Key;
Key KeyOf(float a, float b, float c) {
  uint32_t x, y, z;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  std::memcpy(&z, &c, 4);
  return Key(x, y, z);
}

// The ground pieces with their shared surfaces and normals.
class Ground {
 public:
  void Triangle(const mlVector3D& p0, const mlVector3D& pu, const mlVector3D& pv, plCollisionMaterial* material) {
    plHeightMapSurface surface;
    surface.SetFromPoints(p0, pu, pv);
    mlVector3D normal = mlVectorCross(pu - p0, pv - p0);
    if (normal.z < 0.0f) normal = -normal;
    if (!normal.NormaliseSafe()) return;  // no plan area
    plHeightMapArea area;
    area.SetFromCorners(p0, pu, pv, false, true, false, material, Index(m_surfaceIndex, m_surfaces, surface),
                        NormalIndex(normal));
    m_areas.push_back(area);
  }
  // Both triangles of the strip piece between two cross-sections.
  void Quad(const mlVector3D& a0, const mlVector3D& a1, const mlVector3D& b0, const mlVector3D& b1,
            plCollisionMaterial* material) {
    Triangle(a0, b0, a1, material);
    Triangle(b1, a1, b0, material);
  }
  bool Store(const ciCircuit& circuit, std::string* error) {
    if (m_areas.size() > size_t(c_maxElements) || m_surfaces.size() > size_t(c_maxElements) ||
        m_normals.size() + 1 > size_t(c_maxElements)) {
      *error = "too many ground areas for one height map";
      return false;
    }
    m_normals.push_back(mlVectorZ);  // the default ground's
    plCollisionScene::GetHeightmapData()->SetContent(circuit.m_ground, circuit.m_snap, m_areas.data(),
                                                     int(m_areas.size()), m_surfaces.data(), int(m_surfaces.size()),
                                                     m_normals.data(), int(m_normals.size()), circuit.m_cellSize,
                                                     c_subGridSize);
    return true;
  }

 private:
  int Index(std::map<Key, int>& index, std::vector<plHeightMapSurface>& list, const plHeightMapSurface& s) {
    const Key key = KeyOf(s.m_p, s.m_q, s.m_r);
    auto found = index.find(key);
    if (found != index.end()) return found->second;
    index[key] = int(list.size());
    list.push_back(s);
    return int(list.size()) - 1;
  }
  int NormalIndex(const mlVector3D& n) {
    const Key key = KeyOf(n.x, n.y, n.z);
    auto found = m_normalIndex.find(key);
    if (found != m_normalIndex.end()) return found->second;
    m_normalIndex[key] = int(m_normals.size());
    m_normals.push_back(n);
    return int(m_normals.size()) - 1;
  }

  std::vector<plHeightMapArea> m_areas;
  std::vector<plHeightMapSurface> m_surfaces;
  std::vector<mlVector3D> m_normals;
  std::map<Key, int> m_surfaceIndex, m_normalIndex;
};

struct Band {
  float from, to;  // offsets to the left of the line
  plCollisionMaterial* material;
};

void Strip(Ground& ground, const std::vector<ciSample>& samples, bool closed, const std::vector<Band>& bands,
           float raise) {
  const size_t n = samples.size();
  const size_t pieces = closed ? n : n - 1;
  const mlVector3D up(0, 0, raise);
  for (size_t i = 0; i < pieces; ++i) {
    const ciSample& a = samples[i];
    const ciSample& b = samples[(i + 1) % n];
    for (const Band& band : bands)
      ground.Quad(a.position + a.left * band.from + up, a.position + a.left * band.to + up,
                  b.position + b.left * band.from + up, b.position + b.left * band.to + up, band.material);
  }
}

}  // namespace

bool ciBuildCollisionScene(const ciCircuit& circuit, std::string* error) {
  const std::vector<ciSample> line = circuit.SampleCentreLine();
  const float road = 0.5f * circuit.m_road.width;
  const float kerb = road + circuit.m_kerb.width;
  const float runoff = kerb + circuit.m_runoff.width;
  std::vector<Band> bands;
  if (circuit.m_runoff.width > 0.0f) bands.push_back({-runoff, -kerb, SurfaceMaterial(circuit.m_runoff.surface)});
  if (circuit.m_kerb.width > 0.0f) bands.push_back({-kerb, -road, SurfaceMaterial(circuit.m_kerb.surface)});
  bands.push_back({-road, road, SurfaceMaterial(circuit.m_road.surface)});
  if (circuit.m_kerb.width > 0.0f) bands.push_back({road, kerb, SurfaceMaterial(circuit.m_kerb.surface)});
  if (circuit.m_runoff.width > 0.0f) bands.push_back({kerb, runoff, SurfaceMaterial(circuit.m_runoff.surface)});
  Ground ground;
  Strip(ground, line, true, bands, 0.0f);
  if (!circuit.m_pitPoints.empty()) {
    const float half = 0.5f * circuit.m_pit.width;
    Strip(ground, circuit.SamplePitLane(), false, {{-half, half, SurfaceMaterial(circuit.m_pit.surface)}},
          c_ciPitRaise);
  }
  if (!ground.Store(circuit, error)) return false;

  // Barriers: foot and top edges, and the wall between, facing the track.
  std::vector<plEdge> edges;
  std::vector<plCollisionFace> faces;
  plCollisionFace::s_faceThickness = c_ciWallThickness;
  for (int side = 0; side < 2; ++side) {
    const ciBarrier& barrier = circuit.m_barrier[side];
    if (!barrier.present) continue;
    plCollisionMaterial* material = SurfaceMaterial(barrier.surface);
    const float offset = side == 0 ? barrier.offset : -barrier.offset;
    const mlVector3D height(0, 0, barrier.height);
    for (size_t i = 0; i < line.size(); ++i) {
      const ciSample& a = line[i];
      const ciSample& b = line[(i + 1) % line.size()];
      const mlVector3D fa = a.position + a.left * offset, fb = b.position + b.left * offset;
      mlVector3D inward = (a.left + b.left) * (side == 0 ? -1.0f : 1.0f);
      inward.NormaliseSafe();
      edges.push_back({fa, fb, inward, material, 0});
      edges.push_back({fa + height, fb + height, inward, material, 0});
      plCollisionFace wall;
      if (side == 0) {
        wall.SetFromCorners(fa, fb, fa + height, true, material);
      } else {
        wall.SetFromCorners(fb, fa, fb + height, true, material);
      }
      faces.push_back(wall);
    }
  }
  if (edges.size() > size_t(c_maxElements) || faces.size() > size_t(c_maxElements)) {
    *error = "too many barrier pieces";
    return false;
  }
  plCollisionScene::GetEdgeData()->SetEdges(edges.data(), int(edges.size()), circuit.m_cellSize, c_subGridSize);
  static_cast<plCollisionSceneFaceData*>(plCollisionScene::GetFaceData())
      ->SetFaces(faces.data(), int(faces.size()), circuit.m_cellSize, c_subGridSize);
  return true;
}
