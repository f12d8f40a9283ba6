/*
 * Holds the track as an ordered list of four-cornered sectors, loaded from a binary or text file,
 * and answers where a world position lies on it. A sector turns a point into fractions along and
 * across itself, which feed both the distance around the track and the shadow grid lookup. The
 * file version is shared static state: it has to be set before any sector is read or written,
 * because the shadow maps choose their layout by it. Separately, the sectors cull a scene tree
 * against planes raised on their edges to build lists of nodes for shadows and reflections.
 */
#include "race/RE_TrackSector.h"

#include <cstring>

#include "foundation/BQ_File.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Function.h"
#include "foundation/ML_Transform.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeInstance.h"

bool reTrackSectorShadowIntensityMap::s_isOvercast = false;
reTrackSectorManager* reTrackSectorManager::s_instance = nullptr;
// Version of the track data last read or written; the shadow maps use it for their layout and also
// for every lookup.
int32_t reTrackSectorManager::s_fileTrackSectorVersionNumber = reTrackSectorManager::s_trackSectorVersionNumber;
void (*reTrackSectorManager::s_disableOcclusion)() = nullptr;

namespace {

// Bytes of one sector in the binary form, by version.
int SectorBytes(int version) { return 48 + 32 + 4 + 4 + 8 + (version == 1 ? 121 * 4 : 441); }

}  // namespace

// ---------------------------------------------------------------------------

reTrackSectorShadowIntensityMap::reTrackSectorShadowIntensityMap() { std::memset(m_map, 0, sizeof m_map); }

float reTrackSectorShadowIntensityMap::GetShadowIntensity(int row, int column) const {
  // Version 1 data counts as fully lit, whatever its grid holds.
  if (reTrackSectorManager::s_fileTrackSectorVersionNumber == 1) return 1.0f;
  const float b = float(m_map[row * c_size + column]) / 255.0f;
  // Overcast squeezes the range into 0.8 to 1, so a stored 0 gives 0.8 and a stored 255 still
  // gives 1.
  return s_isOvercast ? 0.8f + 0.2f * b : b;
}

void reTrackSectorShadowIntensityMap::Serialise(bqSerialiser& s) {
  const int version = reTrackSectorManager::s_fileTrackSectorVersionNumber;
  if (version != 1 && version != 2) return;
  // Version 1 stores 11 by 11 values, which fill only the first rows and columns; the row stride
  // in memory stays c_size.
  const int n = version == 1 ? 11 : c_size;
  int rows = n, cols = n;
  s.TextLabel("TrackSectorShadowIntensityMap");
  s.TextNewLine();
  s.TextLabel("Rows");
  s.Serialise(rows);
  s.TextNewLine();
  s.TextLabel("Cols");
  s.Serialise(cols);
  s.TextNewLine();
  // The stored sizes are not used: the grid loops are fixed.
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      uint8_t& b = m_map[r * c_size + c];
      if (version == 1) {
        float v = float(b) / 255.0f;
        s.Serialise(v);
        // The clamp keeps the product within a byte, and the fraction is cut off: 0.5 gives 127.5
        // and is stored as 127.
        if (s.IsInput()) b = uint8_t(int(255.0f * (v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v)));
      } else {
        unsigned char v = b;
        s.Serialise(v);
        b = v;
      }
    }
    s.TextNewLine();
  }
}

// ---------------------------------------------------------------------------

void SerialisePoint2D(bqSerialiser& s, mlVector2D& p) {
  s.Serialise(p.x);
  s.Serialise(p.y);
  s.TextNewLine();
}

void SerialiseTrackSectorVertex(bqSerialiser& s, mlVector2D& p, float& height) {
  s.Serialise(p.x);
  s.Serialise(p.y);
  s.Serialise(height);
  s.TextNewLine();
}

// The default corners run clockwise. The normals start at zero, and until CalculateNormals or
// Serialise fills them IsInSector accepts every point.
reTrackSector::reTrackSector()
    : m_occlusionLists(nullptr),
      m_index(0),
      m_vertices{mlVector2D(-1.0f, 1.0f), mlVector2D(1.0f, 1.0f), mlVector2D(1.0f, -1.0f), mlVector2D(-1.0f, -1.0f)},
      m_normals{},
      m_heights{0.0f, 0.0f, 0.0f, 0.0f},
      m_sectorDistance(0.0f),
      m_totalPriorSectorDistance(0.0f),
      m_shadowMap(new reTrackSectorShadowIntensityMap()),
      m_partitionIndex(-1) {}

// The sector owns its occlusion lists and shadow map; the scene nodes in its shadow and reflection
// lists are only pointed to.
reTrackSector::~reTrackSector() {
  delete m_occlusionLists;
  delete m_shadowMap;
}

// Normal i belongs to the edge from corner i-1 to corner i, so normal 0 is the edge from corner 3
// to corner 0. With the default corners that edge is (0, 2) and its normal (1, 0), pointing into
// the sector.
void reTrackSector::CalculateNormals() {
  for (int i = 0; i < 4; ++i) {
    const mlVector2D e = m_vertices[i] - m_vertices[(i + 3) % 4];
    mlVector2D n(e.y, -e.x);  // right of the edge: inward for clockwise corners
    const float m = n.Magnitude();
    // Two coinciding corners give a zero normal, which excludes no point in IsInSector.
    m_normals[i] = m > 0.0f ? n * (1.0f / m) : mlVector2D();
  }
}

// A point is inside when it is behind none of the four edges. Points exactly on an edge count as
// inside, so neighbouring sectors both accept a point on their shared edge.
bool reTrackSector::IsInSector(const mlVector2D& p) const {
  for (int i = 0; i < 4; ++i)
    if ((p - m_vertices[i]) * m_normals[i] < 0.0f) return false;
  return true;
}

// Compares the distances to the entry edge (corners 3 to 0) and the exit edge (corners 1 to 2),
// giving 0 on the first and 1 on the second. In the default square the point (0.5, 0) has
// distances 1.5 and 0.5, hence 0.75. Points outside can give values below 0 or above 1.
float reTrackSector::GetDistanceIntoSector(const mlVector2D& p) const {
  const float a = (p - m_vertices[0]) * m_normals[0];
  const float b = (p - m_vertices[2]) * m_normals[2];
  return a / (a + b);
}

// Same ratio between the side edges: 0 on the edge from corner 0 to 1, 1 on the edge from corner 2
// to 3. Corner 0 can serve with normal 1 because it lies on that edge too.
float reTrackSector::GetDistanceAcrossSector(const mlVector2D& p) const {
  const float a = (p - m_vertices[0]) * m_normals[1];
  const float b = (p - m_vertices[2]) * m_normals[3];
  return a / (a + b);
}

mlVector2D reTrackSector::GetSectorPositionFromWorldSpacePosition(const mlVector2D& p) const {
  return mlVector2D(GetDistanceIntoSector(p), GetDistanceAcrossSector(p));
}

// Blends the corners bilinearly: (0, 0) is corner 0, (1, 0) corner 1, (1, 1) corner 2 and (0, 1)
// corner 3. This exactly reverses the edge-distance fractions for a parallelogram; in other shapes
// the two can differ.
mlVector2D reTrackSector::GetWorldPositionFromSectorSpacePosition(const mlVector2D& s) const {
  const float u = s.x, w = s.y;
  return m_vertices[0] * ((1.0f - u) * (1.0f - w)) + m_vertices[1] * (u * (1.0f - w)) +
         m_vertices[3] * ((1.0f - u) * w) + m_vertices[2] * (u * w);
}

// Measures to the midpoint of the diagonal from corner 0 to corner 2, heights included, not to the
// average of all four corners.
float reTrackSector::GetDistanceFromPoint(const mlVector3D& p) const {
  const mlVector3D c(0.5f * (m_vertices[0].x + m_vertices[2].x), 0.5f * (m_vertices[0].y + m_vertices[2].y),
                     0.5f * (m_heights[0] + m_heights[2]));
  return (p - c).Magnitude();
}

float reTrackSector::GetShadowIntensity(const mlVector2D& s) const {
  if (!m_shadowMap) return 1.0f;
  // Positions outside the sector stay on the grid; so does the position in a
  // sector without area (not a number), on its first row and column.
  const auto cell = [](float at) {
    // The factor just below 1 keeps the far edge in the last regular cell: 1.0 gives 19.998 and so
    // 19. Index 20 is reached only slightly beyond the sector.
    const float x = 0.9999f * 20.0f * at;
    return x >= 20.0f ? 20 : x >= 0.0f ? int(x) : 0;
  };
  return m_shadowMap->GetShadowIntensity(cell(s.x), cell(s.y));
}

// The order of the fields is the file format, and SectorBytes counts the same fields, so the two
// must change together. Normals are loaded as stored, not recomputed from the corners.
void reTrackSector::Serialise(bqSerialiser& s) {
  s.TextLabel("Vertices");
  s.TextNewLine();
  for (int i = 0; i < 4; ++i) SerialiseTrackSectorVertex(s, m_vertices[i], m_heights[i]);
  s.TextLabel("Unit Normals");
  s.TextNewLine();
  for (int i = 0; i < 4; ++i) SerialisePoint2D(s, m_normals[i]);
  s.TextLabel("Sector Distance");
  s.Serialise(m_sectorDistance);
  s.TextNewLine();
  s.TextLabel("Total Prior Sector Distance");
  s.Serialise(m_totalPriorSectorDistance);
  s.TextNewLine();
  if (s.IsInput() && !m_shadowMap) m_shadowMap = new reTrackSectorShadowIntensityMap();
  m_shadowMap->Serialise(s);
  s.TextNewLine();
}

namespace {

// Makes one plane per edge, from corner i to corner i+1, through a third point raised above corner
// i. Upright walls raise it straight up; leaning walls also move it away from the centre, so the
// enclosed space widens with height.
void WallPlanes(const reTrackSector& t, bool leaning, mlVector4D planes[4]) {
  mlVector3D corner[4], centre;
  for (int i = 0; i < 4; ++i) {
    corner[i] = mlVector3D(t.m_vertices[i].x, t.m_vertices[i].y, t.m_heights[i]);
    centre += corner[i] * 0.25f;
  }
  for (int i = 0; i < 4; ++i) {
    mlVector3D raised = corner[i] + mlVector3D(0.0f, 0.0f, 5.0f);
    if (leaning) {
      mlVector3D d = corner[i] - centre;
      // Dropping the height before normalising makes the outward step purely horizontal; with one
      // unit up it rises at 45 degrees.
      d.z = 0.0f;
      d.NormaliseSafe();
      d.z = 1.0f;
      raised = corner[i] + d;
    }
    // The order of the three points decides which side of the plane is outside, so it has to stay
    // the same for all four walls.
    planes[i] = mlPlaneIntersectingPoints(raised, corner[i], corner[(i + 1) % 4]);
  }
}

}  // namespace

// Collects mesh surfaces carrying the 0x100000 attribute between upright walls. Nodes are
// appended, so the list has to be cleared before a rebuild.
void reTrackSector::BuildShadowPVS(qlSceneNode* scene) {
  mlVector4D planes[4];
  WallPlanes(*this, false, planes);
  if (scene) CullNodeIntoPVS(m_shadowList, scene, planes, 0x100000u, false, mlTransformIdentity);
}

// Uses the leaning walls, and a mask of 0 so that mesh surfaces are taken whatever their other
// attributes.
void reTrackSector::BuildReflectionPVS(qlSceneNode* scene) {
  mlVector4D planes[4];
  WallPlanes(*this, true, planes);
  if (scene) CullNodeIntoPVS(m_reflectionList, scene, planes, 0u, false, mlTransformIdentity);
}

// Walks the tree depth first, carrying the accumulated transform down so that bounds are tested in
// the same space as the planes. The walls have no top or bottom, so height alone excludes nothing
// between upright ones.
void reTrackSector::CullNodeIntoPVS(std::vector<qlSceneNode*>& list, qlSceneNode* node, const mlVector4D planes[4],
                                    uint32_t attributeMask, bool includeInstances, const mlTransform& parent) {
  mlTransform world = parent;
  if (const mlTransform* local = node->GetLocalToParentTransformPointer()) mlCombineTransform(world, *local, parent);
  bool added = false;
  // A node that is not visible itself skips the bounds tests, but its children may still be
  // visited below.
  if (node->GetAttributes() & qlSceneNodeAttribute_Visible) {
    qlBoundingVolume tree = node->GetBoundingVolumeTree();
    tree.Transform(world);
    qlBoundingVolume own = node->GetBoundingVolume();
    own.Transform(world);
    bool ownOutside = false;
    for (int i = 0; i < 4; ++i) {
      // If the volume of the whole subtree is beyond one plane, nothing below can qualify and the
      // branch ends. The node's own volume only decides whether the node itself is listed.
      if (tree.FullyOutsidePlane(planes[i])) return;
      if (own.FullyOutsidePlane(planes[i])) ownOutside = true;
    }
    if (!ownOutside) {
      const bool kind = (node->GetAttributes() & qlSceneNodeAttribute_MeshSurface) != 0 ||
                        (includeInstances && dynamic_cast<qlSceneNodeInstance*>(node) != nullptr);
      if (kind && (attributeMask == 0 || (node->GetAttributes() & attributeMask) != 0)) {
        list.push_back(node);
        added = true;
      }
    }
  }
  // Once a node is listed its children are not visited, so one walk does not list both a node and
  // its descendants.
  if (added || !(node->GetAttributes() & qlSceneNodeAttribute_VisibleTree)) return;
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling())
    CullNodeIntoPVS(list, c, planes, attributeMask, includeInstances, world);
}

// ---------------------------------------------------------------------------

reTrackSectorManager::reTrackSectorManager() : m_trackLength(0.0f), m_sectorCount(0) { s_instance = this; }

// The manager owns the sectors handed to AddTrackSector.
reTrackSectorManager::~reTrackSectorManager() {
  for (reTrackSector* s : m_sectors) delete s;
  m_sectors.clear();
  if (s_instance == this) s_instance = nullptr;
}

// The binary form is preferred; the text form is tried only when the binary one cannot be opened
// or its serialiser is not good. Faulty contents after that point are fatal in ReadFrom and do not
// lead to the text file.
void reTrackSectorManager::Startup(const zorString& directory, qlSceneNode*) {
  bqSetFileSources(bqFileSources(0));
  {
    const zorString name = directory + "/sectors.bin";
    bqBinaryFileInputStream in;
    if (in.Open(name) && in.Good()) {
      bqSerialiser s(in);
      if (s.Good()) {
        // The remaining length is taken after the serialiser is constructed, so anything it has
        // already consumed is not counted.
        ReadFrom(s, name, in.Size() - in.Tell());
        return;
      }
    }
  }
  const zorString name = directory + "/sectors.txt";
  bqTextFileInputStream in;
  if (in.Open(name) && in.Good()) {
    bqSerialiser s(in);
    if (s.Good()) ReadFrom(s, name, in.Size() - in.Tell());
  }
}

void reTrackSectorManager::Serialise(bqSerialiser& s) {
  if (s.IsInput()) {
    const int size = s.Stream().Size();
    // A stream that cannot tell its size passes -1, which turns off the length check in ReadFrom.
    ReadFrom(s, s.FileName(), size >= 0 ? size - s.Tell() : -1);
    return;
  }
  int32_t version = s_trackSectorVersionNumber;
  // Has to precede the sector loop, since each shadow map picks its grid size and value type from
  // this static.
  s_fileTrackSectorVersionNumber = version;
  int32_t count = int32_t(m_sectors.size());
  s.TextLabel("Track Sectors");
  s.TextNewLine();
  s.TextLabel("Version");
  s.Serialise(version);
  s.TextNewLine();
  s.TextLabel("Track Sectors");
  s.Serialise(count);
  s.TextNewLine();
  for (reTrackSector* t : m_sectors) {
    s.TextLabel("Sector");
    s.TextNewLine();
    t->Serialise(s);
  }
  // The last sector's prior distance already covers those before it: 4900 before a last sector of
  // 100 gives a track of 5000.
  m_trackLength = m_sectors.empty() ? 0.0f : m_sectors.back()->m_totalPriorSectorDistance + m_sectors.back()->m_sectorDistance;
  RenumberSectors();
}

// Reads the version first, then the count, then the sectors, which are appended after any already
// held. The version is checked before it goes into the shared static that the shadow maps read.
bool reTrackSectorManager::ReadFrom(bqSerialiser& s, const zorString& name, int bytesLeft) {
  int32_t version = 0, count = 0;
  s.TextLabel("Track Sectors");
  s.TextNewLine();
  s.TextLabel("Version");
  s.Serialise(version);
  s.TextNewLine();
  if (!s.Good() || (version != 1 && version != 2))
    zorFATAL("reTrackSectorManager: %s: version %d is not 1 or 2\n", name.c_str(), int(version));
  s_fileTrackSectorVersionNumber = version;
  s.TextLabel("Track Sectors");
  s.Serialise(count);
  s.TextNewLine();
  // The version and count words are already consumed. A version 2 sector then needs 48 + 32 + 4 +
  // 4 + 8 + 441 = 537 bytes, so 1000 bytes left cannot hold two; the product is taken in 64 bits
  // so that a huge count does not overflow.
  if (bytesLeft >= 0) bytesLeft -= 8;
  // Every sector takes at least its binary size in either form.
  if (!s.Good() || count < 0 || (bytesLeft >= 0 && int64_t(count) * SectorBytes(version) > bytesLeft))
    zorFATAL("reTrackSectorManager: %s: %d sectors do not fit in the file\n", name.c_str(), int(count));
  for (int32_t i = 0; i < count; ++i) {
    s.TextLabel("Sector");
    s.TextNewLine();
    reTrackSector* t = new reTrackSector();
    t->Serialise(s);
    // Checked after every sector, so a partly read one is not added to the list.
    if (!s.Good()) {
      delete t;
      zorFATAL("reTrackSectorManager: %s: sector %d of %d could not be read\n", name.c_str(), int(i), int(count));
    }
    AddTrackSector(t);
  }
  m_trackLength = m_sectors.empty() ? 0.0f : m_sectors.back()->m_totalPriorSectorDistance + m_sectors.back()->m_sectorDistance;
  RenumberSectors();
  return true;
}

// Takes ownership of the sector. The optional hook runs before the list changes, and renumbering
// keeps each index equal to its position.
void reTrackSectorManager::AddTrackSector(reTrackSector* sector) {
  if (s_disableOcclusion) s_disableOcclusion();
  m_sectors.push_back(sector);
  RenumberSectors();
}

void reTrackSectorManager::RenumberSectors() {
  for (size_t i = 0; i < m_sectors.size(); ++i) m_sectors[i]->m_index = int32_t(i);
  m_sectorCount = int(m_sectors.size());
}

// The stored index is trusted only if that slot really holds this sector; otherwise the list is
// searched. A sector not in the list gives c_end.
int reTrackSectorManager::IndexOf(const reTrackSector* s) const {
  if (s && s->m_index >= 0 && s->m_index < int(m_sectors.size()) && m_sectors[size_t(s->m_index)] == s)
    return s->m_index;
  for (size_t i = 0; i < m_sectors.size(); ++i)
    if (m_sectors[i] == s) return int(i);
  return c_end;
}

reTrackSector* reTrackSectorManager::GetNextTrackSector(const reTrackSector* s) const {
  const int i = IndexOf(s);
  return i == c_end ? nullptr : GetSector(i + 1);
}

// The first sector has no previous one here, whereas the hinted position search wraps round the
// ends.
reTrackSector* reTrackSectorManager::GetPreviousTrackSector(const reTrackSector* s) const {
  const int i = IndexOf(s);
  return i <= 0 ? nullptr : GetSector(i - 1);
}

// Height is ignored and the lowest index wins where sectors overlap or share an edge.
int reTrackSectorManager::FindSector(const mlVector2D& p) const {
  for (size_t i = 0; i < m_sectors.size(); ++i)
    if (m_sectors[i]->IsInSector(p)) return int(i);
  return c_end;
}

// Tries the hinted sector, then the next, then the previous, wrapping at the ends: with 100
// sectors and hint 99 it tests 99, 0 and 98. Only then does it scan the list. Where the track
// crosses itself, the hint favours the stretch the caller was on. A hint out of range goes
// straight to the scan.
int reTrackSectorManager::GetTrackSectorForWorldPosition(const mlVector3D& position, int hint) const {
  const int n = int(m_sectors.size());
  if (n == 0) return c_end;
  const mlVector2D p(position.x, position.y);
  if (hint < 0 || hint >= n) return FindSector(p);
  if (m_sectors[size_t(hint)]->IsInSector(p)) return hint;
  const int next = hint + 1 < n ? hint + 1 : 0;
  if (m_sectors[size_t(next)]->IsInSector(p)) return next;
  const int previous = hint > 0 ? hint - 1 : n - 1;
  if (m_sectors[size_t(previous)]->IsInSector(p)) return previous;
  return FindSector(p);
}

// A sector containing the point in plan wins at once, even if another centre is nearer. Otherwise
// the nearest centre counts, and null is returned when none is closer than 100000.
reTrackSector* reTrackSectorManager::GetClosest(const mlVector3D& position) const {
  float best = 100000.0f;
  reTrackSector* closest = nullptr;
  const mlVector2D p(position.x, position.y);
  for (reTrackSector* s : m_sectors) {
    if (s->IsInSector(p)) return s;
    const float d = s->GetDistanceFromPoint(position);
    if (d < best) {
      best = d;
      closest = s;
    }
  }
  return closest;
}

float reTrackSectorManager::GetDistanceAroundTrack(const mlVector3D& position) const {
  const reTrackSector* s = GetClosest(position);
  const mlVector2D p(position.x, position.y);
  // GetClosest may return a sector that does not contain the point; its fraction could then leave
  // 0 to 1, so such positions report 0.
  if (!s || !s->IsInSector(p)) return 0.0f;
  // With 500 before the sector, a quarter of the way into a length of 40 gives 510.
  return s->m_totalPriorSectorDistance + s->GetDistanceIntoSector(p) * s->m_sectorDistance;
}

void reTrackSectorManager::BuildShadowPVS(qlSceneNode* scene) {
  for (reTrackSector* s : m_sectors) {
    // Building appends, so without clearing first a second build would list the nodes twice.
    s->ClearShadowPVS();
    s->BuildShadowPVS(scene);
  }
}

void reTrackSectorManager::BuildReflectionPVS(qlSceneNode* scene) {
  for (reTrackSector* s : m_sectors) {
    s->ClearReflectionPVS();
    s->BuildReflectionPVS(scene);
  }
}
