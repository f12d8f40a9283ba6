/*
 * Turns a circuit description into the scene's static collision: a height map for the ground, then
 * edges and faces for what stands upright. ciBuildCollisionScene samples the centre line and pit
 * lane and feeds their cross-sections to a Ground, which shares equal surfaces and normals by
 * index and is stored before the Walls are gathered. Materials are found by name and made on first
 * request, so the order of requests decides the order of creation. The road's surface name is
 * file-level state that must be set before LineStrip runs, because pieces without a surface of
 * their own fall back to it.
 */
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

std::string s_roadSurface;

// A band's material; the road's for none.
plCollisionMaterial* CollisionMaterialOf(const std::string& name) {
  return SurfaceMaterial(name.empty() ? s_roadSurface : name);
}

// The exact bits of three floats as a map key, with no tolerance: 0.0 and -0.0 give different
// keys. Integer comparison also keeps the map's ordering valid if a value is NaN.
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
  // The normal is turned upwards whichever way the corners wind, so callers may pass them in
  // either order. A triangle whose normal cannot be normalised is dropped before anything is
  // indexed, leaving no unused surface behind.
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
    // Call this once, after the last triangle, as it appends a normal that NormalIndex does not
    // know. The check counts that one beforehand: 65534 shared normals still fit, 65535 do not.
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
  // Returns the position of an equal surface, appending it when new. Entries are never moved or
  // removed, so positions already written into areas stay right.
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

// Joins neighbouring cross-sections into quads. Five samples make four pieces when open and five
// when closed, the last running back to sample 0.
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

// The centre line's strip: each piece takes its first cross-section's bands,
// measured at both ends from that end's road edge, on each end's camber.
void LineStrip(Ground& ground, const std::vector<ciSample>& line) {
  const size_t n = line.size();
  for (size_t i = 0; i < n; ++i) {
    const ciSample& a = line[i];
    const ciSample& b = line[(i + 1) % n];
    const float ra = 0.5f * a.width, rb = 0.5f * b.width;
    const ciSide& l = a.side[0];
    const ciSide& r = a.side[1];
    struct Piece {
      float fromA, toA, fromB, toB;
      const ciBand* band;
    };
    // Offsets run from far right to far left, negative on the right. With a 10 m road, 1 m kerbs
    // and 5 m of run-off, the right run-off spans -11 to -6, the kerb -6 to -5 and the road -5 to
    // 5, so neighbouring pieces share their edges.
    const Piece pieces[] = {
        {-(ra + r.kerb.width + r.runoff.width), -(ra + r.kerb.width), -(rb + r.kerb.width + r.runoff.width),
         -(rb + r.kerb.width), &r.runoff},
        {-(ra + r.kerb.width), -ra, -(rb + r.kerb.width), -rb, &r.kerb},
        {-ra, ra, -rb, rb, nullptr},
        {ra, ra + l.kerb.width, rb, rb + l.kerb.width, &l.kerb},
        {ra + l.kerb.width, ra + l.kerb.width + l.runoff.width, rb + l.kerb.width, rb + l.kerb.width + l.runoff.width,
         &l.runoff},
    };
    for (const Piece& p : pieces) {
      if (p.band && !(p.band->width > 0.0f)) continue;
      const mlVector3D up(0, 0, 0);  // as the pit lane's strip adds its raise
      ground.Quad(a.At(p.fromA) + up, a.At(p.toA) + up, b.At(p.fromB) + up, b.At(p.toB) + up,
                  CollisionMaterialOf(p.band ? p.band->surface : std::string()));
    }
  }
}

// Collects upright pieces, each as a foot edge, a top edge and a face between them. The barrier
// loop appends to the public lists directly, with facings it has worked out itself.
class Walls {
 public:
  // A wall from a to b (feet), facing the side its normal points to.
  void Add(const mlVector3D& a, const mlVector3D& b, const mlVector3D& facing, float height,
           plCollisionMaterial* material) {
    const mlVector3D up(0, 0, height);
    m_edges.push_back({a, b, facing, material, 0});
    m_edges.push_back({a + up, b + up, facing, material, 0});
    plCollisionFace wall;
    const mlVector3D along = b - a;
    const mlVector3D normal = mlVectorCross(along, mlVectorZ);  // right of a->b
    // The corners are ordered by the side the wall must face. From (0,0) to (10,0) the right-hand
    // normal is (0,-10): a facing of (0,-1) gives 10 and keeps a to b, while (0,1) gives -10 and
    // swaps them.
    if (normal.x * facing.x + normal.y * facing.y >= 0.0f) {
      wall.SetFromCorners(a, b, a + up, true, material);
    } else {
      wall.SetFromCorners(b, a, b + up, true, material);
    }
    m_faces.push_back(wall);
  }
  // Both faces of a wall that stands free.
  void Both(const mlVector3D& a, const mlVector3D& b, float height, plCollisionMaterial* material) {
    // A wall without plan length has no normal and adds nothing. Otherwise the two calls make four
    // edges and two faces.
    mlVector3D n = mlVectorCross(b - a, mlVectorZ);
    n.z = 0.0f;
    if (!n.NormaliseSafe()) return;
    Add(a, b, n, height, material);
    Add(a, b, -n, height, material);
  }
  std::vector<plEdge> m_edges;
  std::vector<plCollisionFace> m_faces;
};

}  // namespace

bool ciBuildCollisionScene(const ciCircuit& circuit, std::string* error) {
  const std::vector<ciSample> line = circuit.SampleCentreLine();
  // Materials in a fixed order: the lap-wide bands' first, as the scene lists them.
  if (circuit.m_runoff.width > 0.0f) SurfaceMaterial(circuit.m_runoff.surface);
  if (circuit.m_kerb.width > 0.0f) SurfaceMaterial(circuit.m_kerb.surface);
  SurfaceMaterial(circuit.m_road.surface);
  s_roadSurface = circuit.m_road.surface;
  Ground ground;
  LineStrip(ground, line);
  if (!circuit.m_pitPoints.empty()) {
    const float half = 0.5f * circuit.m_pit.width;
    plCollisionMaterial* pit = SurfaceMaterial(circuit.m_pit.surface);
    Strip(ground, circuit.SamplePitLane(), false, {{-half, half, pit}}, c_ciPitRaise);
    const mlVector3D up(0, 0, c_ciPitRaise);
    for (const ciGarage& g : circuit.Garages())
      ground.Quad(g.front[0] + up, g.back[0] + up, g.front[1] + up, g.back[1] + up, pit);
  }
  // A failure here leaves the scene's edges and faces untouched, whereas a failure of the wall
  // count further down comes after the height map has been replaced.
  if (!ground.Store(circuit, error)) return false;

  // Barriers: foot and top edges, and the wall between, facing the track.
  Walls walls;
  plCollisionFace::s_faceThickness = c_ciWallThickness;
  for (int side = 0; side < 2; ++side) {
    if (circuit.m_barrier[side].present) SurfaceMaterial(circuit.m_barrier[side].surface);
    for (size_t i = 0; i < line.size(); ++i) {
      const ciSample& a = line[i];
      const ciSample& b = line[(i + 1) % line.size()];
      const ciBarrier& barrier = a.side[side].barrier;
      if (!barrier.present) continue;
      plCollisionMaterial* material = SurfaceMaterial(barrier.surface);
      const float offset = side == 0 ? barrier.offset : -barrier.offset;
      const mlVector3D height(0, 0, barrier.height);
      const mlVector3D fa = a.At(offset), fb = b.At(offset);
      // Adding the left vectors of both ends gives the piece's mean direction, and the sign turns
      // it towards the track. The sum needs no halving because it is normalised next.
      mlVector3D inward = (a.left + b.left) * (side == 0 ? -1.0f : 1.0f);
      inward.NormaliseSafe();
      walls.m_edges.push_back({fa, fb, inward, material, 0});
      walls.m_edges.push_back({fa + height, fb + height, inward, material, 0});
      plCollisionFace wall;
      // On the left side the track lies to the right of fa to fb; on the other side the ends are
      // swapped, by the same rule as in Walls::Add.
      if (side == 0) {
        wall.SetFromCorners(fa, fb, fa + height, true, material);
      } else {
        wall.SetFromCorners(fb, fa, fb + height, true, material);
      }
      walls.m_faces.push_back(wall);
      // Where the next piece stands at another offset, a wall across the
      // step, so that nothing runs round behind either.
      const ciBarrier& next = b.side[side].barrier;
      // If this piece stands at 8 m and the next at 12 m, a two-sided wall runs across b from 8 to
      // 12, as high as the taller of the two. Where the next piece has no barrier, no step wall is
      // made.
      if (next.present && next.offset != barrier.offset) {
        const float to = side == 0 ? next.offset : -next.offset;
        walls.Both(fb, b.At(to), std::fmax(barrier.height, next.height), SurfaceMaterial(next.surface));
      }
    }
  }

  // The pit wall along the lane's track side, and the garages' walls.
  if (circuit.m_pitPoints.size() >= 2) {
    const std::vector<ciSample> lane = circuit.SamplePitLane();
    const float length = lane.back().distance;
    const float toTrack = circuit.PitTrackSide() * 0.5f * circuit.m_pit.width;
    const mlVector3D up(0, 0, c_ciPitRaise);
    // The wall stops short of each lane end by the inset, so a lane no longer than both insets
    // gets none.
    if (circuit.m_pitWall.present && length > 2.0f * c_ciPitWallInset) {
      plCollisionMaterial* material = SurfaceMaterial(circuit.m_pitWall.surface);
      std::vector<float> at = {c_ciPitWallInset};
      // Strict comparisons keep a sample lying exactly on an end of the wall from being listed
      // twice, which would give a piece of no length.
      for (const ciSample& s : lane)
        if (s.distance > c_ciPitWallInset && s.distance < length - c_ciPitWallInset) at.push_back(s.distance);
      at.push_back(length - c_ciPitWallInset);
      for (size_t k = 0; k + 1 < at.size(); ++k) {
        const ciAlong a = ciAlongAt(lane, length, false, at[k]);
        const ciAlong b = ciAlongAt(lane, length, false, at[k + 1]);
        walls.Both(a.position + a.left * toTrack + up, b.position + b.left * toTrack + up, circuit.m_pitWall.height,
                   material);
      }
    }
    const std::vector<ciGarage> garages = circuit.Garages();
    if (!garages.empty()) {
      plCollisionMaterial* material = SurfaceMaterial(circuit.m_garages.surface);
      const float height = circuit.m_garages.height;
      // Each bay gets a back wall facing the lane and the side wall at its [0] end. The side at
      // [1] is left to the next bay, so just the last one adds its own: three bays make three
      // backs and four side walls.
      for (size_t t = 0; t < garages.size(); ++t) {
        const ciGarage& g = garages[t];
        mlVector3D toLane = g.front[0] - g.back[0];
        toLane.z = 0.0f;
        toLane.NormaliseSafe();
        walls.Add(g.back[0] + up, g.back[1] + up, toLane, height, material);
        walls.Both(g.front[0] + up, g.back[0] + up, height, material);
        if (t + 1 == garages.size()) walls.Both(g.front[1] + up, g.back[1] + up, height, material);
      }
    }
  }
  // Each wall gives two edges and one face, so the edges reach the limit first: 32767 walls make
  // 65534 edges, one more makes 65536.
  if (walls.m_edges.size() > size_t(c_maxElements) || walls.m_faces.size() > size_t(c_maxElements)) {
    *error = "too many barrier pieces";
    return false;
  }
  plCollisionScene::GetEdgeData()->SetEdges(walls.m_edges.data(), int(walls.m_edges.size()), circuit.m_cellSize,
                                            c_subGridSize);
  static_cast<plCollisionSceneFaceData*>(plCollisionScene::GetFaceData())
      ->SetFaces(walls.m_faces.data(), int(walls.m_faces.size()), circuit.m_cellSize, c_subGridSize);
  return true;
}
