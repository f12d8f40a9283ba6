/*
 * Loads the precomputed occlusion of a track and hides the scene nodes that cannot be seen from
 * the observer's sector. A master database holds the sector-to-sector bits and list sizes; further
 * databases, each placed under a scene node, hold bits for that node's tree. Load imports the
 * master first and then the chained databases, turning their bits into node lists on the sectors
 * or, for a static group, into a visibility map, and deletes them. After that,
 * UpdateObserverLocation finds the sector, shows what the previous one hid and hides the new one's
 * nodes. The track's sectors must exist before Load, because the sector counts are compared.
 */
#include "racerender/RE_TrackOcclusion.h"

#include <typeinfo>

#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_SerialiserText.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

namespace {

// Far more sectors than a circuit has; keeps a damaged count from sizing
// a map of gigabytes.
constexpr int c_occlusionMaxSectors = 8192;
// Given to both ends of an occluder whose heights are not in the stream.
constexpr float c_occluderDefaultHeight = 100.0f;

qlSceneNode* reOcclusionMakeDatabase() { return new reTrackOcclusionDatabase; }
qlSceneNode* reOcclusionMakeMaster() { return new reTrackOcclusionMasterDatabase; }

const qlSceneNodeClassRegistration s_occlusionDatabaseRegistration("reTrackOcclusionDatabase",
                                                                   typeid(reTrackOcclusionDatabase),
                                                                   reOcclusionMakeDatabase);
const qlSceneNodeClassRegistration s_occlusionMasterRegistration("reTrackOcclusionMasterDatabase",
                                                                 typeid(reTrackOcclusionMasterDatabase),
                                                                 reOcclusionMakeMaster);

void reOcclusionLabel(bqSerialiser& s, const char* label) {
  bqSkipTextWhiteSpace(s);
  s.TextFormatting(label);
}

// Rounds up to whole bytes: 8 bits take 1 byte, 9 bits take 2.
int64_t reOcclusionBytesForBits(int64_t bits) { return (bits + 7) / 8; }

// Bytes the stream still holds, or -1 when it cannot tell.
int64_t reOcclusionBytesLeft(bqSerialiser& s) {
  const int size = s.Stream().Size();
  return size >= 0 ? int64_t(size) - int64_t(s.Tell()) : -1;
}

// A count that the rest of the file cannot hold (each entry takes a byte
// at least, in either form).
bool reOcclusionCountTooLarge(bqSerialiser& s, int64_t count) {
  // When the stream cannot tell its length, left is -1 and the count is let through.
  const int64_t left = reOcclusionBytesLeft(s);
  return left >= 0 && count > left;
}

reTrackSectorManager* reOcclusionSectors() { return reTrackSectorManager::GetInstance(); }
int reOcclusionSectorCount() {
  const reTrackSectorManager* m = reOcclusionSectors();
  return m ? int(m->Sectors().size()) : 0;
}

// The sector holds its lists through a base type. The result is null for a null sector, for one
// without lists and for lists of another type, so callers need a single test.
reOccludedSceneNodes* reOcclusionListsOf(reTrackSector* sector) {
  return sector ? dynamic_cast<reOccludedSceneNodes*>(sector->m_occlusionLists) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- occluder

void reOccluder::Serialise(bqSerialiser& s) {
  // Bit 0 carries m_flagA and bit 1 carries m_flagB, so a value of 2 means m_flagB alone.
  int flags = (m_flagA ? 1 : 0) | (m_flagB ? 2 : 0);
  s.Serialise(flags);
  if (s.IsInput()) {
    m_flagA = uint8_t(flags & 1);
    m_flagB = uint8_t((flags >> 1) & 1);
  }
  // m_flagB also selects the layout, six floats with heights or four without, so the flags have to
  // come first in the stream.
  if (m_flagB) {
    s.Serialise(m_first.x);
    s.Serialise(m_first.y);
    s.Serialise(m_first.z);
    s.Serialise(m_second.x);
    s.Serialise(m_second.y);
    s.Serialise(m_second.z);
  } else {
    s.Serialise(m_first.x);
    s.Serialise(m_first.y);
    s.Serialise(m_second.x);
    s.Serialise(m_second.y);
    if (s.IsInput()) m_first.z = m_second.z = c_occluderDefaultHeight;
  }
}

// ---------------------------------------------------------------- hidden nodes

void reOccludedSceneNodes::SetVisible(bool visible) {
  // Nodes hidden with their children lose both attributes, while those in m_alone lose only their
  // own visibility, so that their children can still be drawn.
  const uint32_t tree = qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree;
  for (qlSceneNode* n : m_withChildren) {
    if (visible)
      n->AddAttributes(tree);
    else
      n->RemoveAttributes(tree);
  }
  for (qlSceneNode* n : m_alone) {
    if (visible)
      n->AddAttributes(qlSceneNodeAttribute_Visible);
    else
      n->RemoveAttributes(qlSceneNodeAttribute_Visible);
  }
}

// ---------------------------------------------------------------- visibility map

reOcclusionVisibilityMap::reOcclusionVisibilityMap(int sectorCount, int bitCount)
    : m_sectorCount(sectorCount > 0 ? sectorCount : 0),
      m_bitCount(bitCount > 0 ? bitCount : 0),
      m_rowBytes((m_bitCount + 7) / 8),
      m_bits(size_t(m_sectorCount) * size_t(m_rowBytes), 0xFF) {
  // With whole bytes there is no padding to clear. This also covers a bit count of zero, where a
  // row has no last byte to write.
  if (m_bitCount % 8 == 0) return;
  // Bits start set, meaning visible, and the padding after the last one is cleared. For 10 bits a
  // row has 2 bytes and the last becomes 0xC0, its top two bits. Bits therefore run from the high
  // end of a byte here, while the database maps count from the low end.
  const uint8_t last = uint8_t(0xFF00u >> (m_bitCount % 8));
  for (int s = 0; s < m_sectorCount; ++s) GetRow(s)[m_rowBytes - 1] = last;
}

void reStaticSceneNodeGroup::SetVisibilityMap(reOcclusionVisibilityMap* map) {
  // The group owns its map and deletes the one it replaces. Setting the same map again must return
  // first, or the group would keep a deleted pointer.
  if (map == m_map) return;
  delete m_map;
  m_map = map;
}

uint8_t* reStaticSceneNodeGroup::GetVisibilityBitArray() {
  const reTrackOcclusionManager* manager = reTrackOcclusionManager::GetInstance();
  // The observer's row is handed out directly, so a change of sector takes effect without copying.
  // With no observer, as when the mode is off, or no map, the library's own array is used.
  const reTrackSector* observer = manager ? manager->GetObserverSector() : nullptr;
  // A row shorter than the cull's array (nodes added after the import) would be read past its end.
  const qlFastCullData* data = GetFastCullData();
  if (observer && m_map && observer->m_index >= 0 && observer->m_index < m_map->GetSectorCount() &&
      (!data || data->count / 8 <= m_map->GetRowBytes()))
    return m_map->GetRow(observer->m_index);
  return qlStaticSceneNodeGroup::GetVisibilityBitArray();
}

// ---------------------------------------------------------------- database

reTrackOcclusionDatabase* reTrackOcclusionDatabase::s_first = nullptr;

reTrackOcclusionDatabase::reTrackOcclusionDatabase() : m_sectors(0), m_next(s_first) {
  // Each database puts itself at the head of a chain, so the import finds them all without
  // searching the scene.
  s_first = this;
  SetName("TrackOcclusionDatabase");
  SetBoundingVolume(qlSharedBoundingVolumeInfinite);
  SetBoundingVolumeTree(qlSharedBoundingVolumeInfinite);
}

reTrackOcclusionDatabase::~reTrackOcclusionDatabase() {
  // p points at the link rather than the node, so removing the first database needs no special
  // case.
  for (reTrackOcclusionDatabase** p = &s_first; *p; p = &(*p)->m_next)
    if (*p == this) {
      *p = m_next;
      break;
    }
}

void reTrackOcclusionDatabase::Setup(int sectorCount, const std::vector<int32_t>& nodes) {
  m_sectors = sectorCount;
  m_nodes = nodes;
  // Two bits per node and sector: 3 nodes and 10 sectors need 60 bits, so 8 bytes. Zero bits hide
  // nothing.
  m_nodeMap.assign(size_t(reOcclusionBytesForBits(int64_t(nodes.size()) * 2 * sectorCount)), 0);
}

int reTrackOcclusionDatabase::NodeOcclusionBit(int node, int sector, bool withSubtree, int sectorCount) {
  // Each node has one run of sector bits for itself alone, then one for its whole subtree. With 10
  // sectors, node 2 and sector 3 give bit 43 alone and bit 53 with the subtree. The node number is
  // a position in m_nodes, not a place in the tree.
  return sector + node * 2 * sectorCount + (withSubtree ? sectorCount : 0);
}

bool reTrackOcclusionDatabase::GetNodeOcclusionBit(int node, int sector, bool withSubtree) const {
  const int bit = NodeOcclusionBit(node, sector, withSubtree);
  // A bit outside the map reads as not occluded, so the node stays visible.
  if (bit < 0 || size_t(bit / 8) >= m_nodeMap.size()) return false;
  // Bit 43 is bit 3 of byte 5, counted from the low end.
  return (m_nodeMap[size_t(bit / 8)] >> (bit % 8)) & 1;
}

void reTrackOcclusionDatabase::SetNodeOcclusionBit(int node, int sector, bool withSubtree) {
  const int bit = NodeOcclusionBit(node, sector, withSubtree);
  if (bit < 0 || size_t(bit / 8) >= m_nodeMap.size()) return;
  m_nodeMap[size_t(bit / 8)] = uint8_t(m_nodeMap[size_t(bit / 8)] | (1u << (bit % 8)));
}

void reTrackOcclusionDatabase::SerialiseData(bqSerialiser& s) {
  // The same sequence serves reading and writing, so any change of order changes the file format.
  // The checks run on input only, and only while the stream is good.
  qlSerialiseVersion(s, 0, qlVersionCompatibility_Backward);
  // Kept for the error messages of the import, which runs after the file has been read.
  if (s.IsInput()) m_fileName = s.FileName();
  const char* file = m_fileName.c_str();

  reOcclusionLabel(s, "Sectors\t");
  s.Serialise(m_sectors);
  s.TextNewLine();
  if (s.IsInput() && s.Good() && (m_sectors < 0 || m_sectors > c_occlusionMaxSectors))
    zorFATAL("reTrackOcclusionDatabase: %s: Sectors %d is not a sector count\n", file, m_sectors);

  unsigned count = unsigned(m_nodes.size());
  reOcclusionLabel(s, "Nodes\t");
  s.Serialise(count);
  if (s.IsInput() && s.Good()) {
    // Tested before m_nodes is sized, so a damaged count cannot cause a huge allocation. The upper
    // bound also keeps positions within int, which the import uses.
    if (count > 0x7FFFFFFFu || reOcclusionCountTooLarge(s, int64_t(count)))
      zorFATAL("reTrackOcclusionDatabase: %s: Nodes %u is more than the file holds\n", file, count);
    m_nodes.assign(count, 0);
  }
  s.BeginBlock("");
  for (unsigned i = 0; i < count && s.Good(); ++i) {
    s.Serialise(m_nodes[i]);
    if (i != 0 && i % 10 == 0) s.TextNewLine();
    // Entries must rise strictly because the import walks the tree once with a single cursor. With
    // 4, 9, 9 the second 9 would never match, and every entry after it would be lost.
    if (s.IsInput() && s.Good() && (m_nodes[i] < 0 || (i > 0 && m_nodes[i] <= m_nodes[i - 1])))
      zorFATAL("reTrackOcclusionDatabase: %s: Nodes entry %u (%d) is not above the one before\n", file, i,
               m_nodes[i]);
  }
  s.EndBlock();

  unsigned bytes = unsigned(m_nodeMap.size());
  reOcclusionLabel(s, "NodeMap\t");
  s.Serialise(bytes);
  if (s.IsInput() && s.Good()) {
    // The size must follow from the two counts already read, since bit positions are computed from
    // them.
    const int64_t expected = reOcclusionBytesForBits(int64_t(count) * 2 * m_sectors);
    if (int64_t(bytes) != expected)
      zorFATAL("reTrackOcclusionDatabase: %s: NodeMap has %u bytes, %u nodes of %d sectors need %lld\n", file, bytes,
               count, m_sectors, static_cast<long long>(expected));
    if (reOcclusionCountTooLarge(s, int64_t(bytes)))
      zorFATAL("reTrackOcclusionDatabase: %s: NodeMap of %u bytes is more than the file holds\n", file, bytes);
    m_nodeMap.assign(bytes, 0);
  }
  if (bytes != 0) {
    s.BeginBlock("");
    s.BinaryData(m_nodeMap.data(), int(bytes));
    s.EndBlock();
  }
  qlSceneNode::SerialiseData(s);
}

void reTrackOcclusionDatabase::CheckAgainst(const qlSceneNode* parent, int subtreeNodes) const {
  const char* file = m_fileName.empty() ? "(built)" : m_fileName.c_str();
  const int sectors = reOcclusionSectorCount();
  if (m_sectors != sectors)
    zorFATAL("reTrackOcclusionDatabase: %s: Sectors %d under \"%s\", the track has %d sectors\n", file, m_sectors,
             parent ? parent->GetName() : "", sectors);
  // The entries are ascending, so testing the last one covers them all. The parent is index 0,
  // which makes the number of nodes below it the highest valid index.
  if (!m_nodes.empty() && m_nodes.back() > subtreeNodes)
    zorFATAL("reTrackOcclusionDatabase: %s: Nodes entry %d is past the %d nodes below \"%s\"\n", file,
             m_nodes.back(), subtreeNodes, parent ? parent->GetName() : "");
  if (m_nodeMap.size() != size_t(reOcclusionBytesForBits(int64_t(m_nodes.size()) * 2 * m_sectors)))
    zorFATAL("reTrackOcclusionDatabase: %s: NodeMap of %d bytes does not fit %d nodes\n", file,
             int(m_nodeMap.size()), int(m_nodes.size()));
}

void reTrackOcclusionDatabase::ImportDatabase(qlSceneNode* parent) {
  if (!parent) return;
  // A static group takes a visibility map instead of entries in the sectors' lists.
  if (reStaticSceneNodeGroup* group = dynamic_cast<reStaticSceneNodeGroup*>(parent)) {
    ImportDatabase(group);
    return;
  }
  CheckAgainst(parent, GetNodeDescendentCount(parent));
  reTrackSectorManager* sectors = reOcclusionSectors();
  size_t k = 0;
  int index = 0;
  // index counts nodes in traversal order with the parent as 0, and the walk stops once every
  // entry has been used.
  for (qlSceneNode* n = parent; n && k < m_nodes.size(); n = qlSceneUtil::GetNextInTreeTraversal(parent, n), ++index) {
    // With entries 2 and 5 the walk passes 0 and 1, handles 2 with k at 0, then passes on to 5
    // with k at 1.
    if (index != m_nodes[k]) continue;
    for (int s = 0; s < m_sectors; ++s) {
      reOccludedSceneNodes* lists = reOcclusionListsOf(sectors ? sectors->GetSector(s) : nullptr);
      // Only sectors already given lists by ImportMaster can take nodes.
      if (!lists) continue;
      if (GetNodeOcclusionBit(int(k), s, false)) lists->AddNodeWithoutChildren(n);
      if (GetNodeOcclusionBit(int(k), s, true)) lists->AddNodeWithChildren(n);
    }
    ++k;
  }
}

void reTrackOcclusionDatabase::ImportDatabase(reStaticSceneNodeGroup* group) {
  // The flag is global, so importing one group switches it for all static groups.
  qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull = true;
  group->SetVisibilityMap(CreateOcclusionVisibilityMap(group));
}

reOcclusionVisibilityMap* reTrackOcclusionDatabase::CreateOcclusionVisibilityMap(qlSceneNode* parent) {
  const int below = GetNodeDescendentCount(parent);
  CheckAgainst(parent, below);
  // The map has bits only for the nodes below the group, so entry 0, the group itself, would give
  // bit -1.
  if (!m_nodes.empty() && m_nodes.front() < 1)
    zorFATAL("reTrackOcclusionDatabase: %s: Nodes entry %d names the group \"%s\" itself\n",
             m_fileName.empty() ? "(built)" : m_fileName.c_str(), m_nodes.front(), parent->GetName());
  reOcclusionVisibilityMap* map = new reOcclusionVisibilityMap(m_sectors, below);
  size_t k = 0;
  int index = 0;
  for (qlSceneNode* n = parent; n && k < m_nodes.size(); n = qlSceneUtil::GetNextInTreeTraversal(parent, n), ++index) {
    if (index != m_nodes[k]) continue;
    // The first node below the group has index 1 and bit 0.
    const int bit = index - 1;
    int last = -1;  // the node's subtree, counted only when some sector needs it
    for (int s = 0; s < m_sectors; ++s) {
      if (GetNodeOcclusionBit(int(k), s, false)) map->ClearBit(s, bit);
      if (GetNodeOcclusionBit(int(k), s, true)) {
        // Traversal order puts a node's descendants directly after it, so a subtree is one run of
        // bits. A node at index 4 with 3 descendants clears bits 3 to 6.
        if (last < 0) last = bit + GetNodeDescendentCount(n);
        for (int b = bit; b <= last; ++b) map->ClearBit(s, b);
      }
    }
    ++k;
  }
  // The caller takes ownership; ImportDatabase passes the map on to the group.
  return map;
}

void reTrackOcclusionDatabase::ImportAllDatabases() {
  while (reTrackOcclusionDatabase* db = s_first) {
    // Read before the database is detached, as the parent is no longer available afterwards.
    qlSceneNode* parent = db->GetParent();
    // The database must be out of the tree before the import, or it would be counted among its
    // parent's nodes and could shift the indexes.
    db->SetParent(nullptr, 0);
    db->ImportDatabase(parent);
    // The destructor unlinks the database, which moves s_first on and lets the loop end. One
    // without a parent is deleted with nothing imported.
    delete db;
  }
}

int reTrackOcclusionDatabase::DeleteAllInstances() {
  int n = 0;
  while (reTrackOcclusionDatabase* db = s_first) {
    db->SetParent(nullptr, 0);
    delete db;
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------- master database

reTrackOcclusionMasterDatabase* reTrackOcclusionMasterDatabase::s_instance = nullptr;

reTrackOcclusionMasterDatabase::reTrackOcclusionMasterDatabase()
    : m_maxCameraHeight(5.0f), m_maxCarHeight(2.0f), m_sectors(0) {
  s_instance = this;
  SetName("TrackOcclusionMasterDatabase");
  SetBoundingVolume(qlSharedBoundingVolumeInfinite);
  SetBoundingVolumeTree(qlSharedBoundingVolumeInfinite);
}

reTrackOcclusionMasterDatabase::~reTrackOcclusionMasterDatabase() {
  // An older master that is destroyed late must not clear the pointer to a newer one.
  if (s_instance == this) s_instance = nullptr;
}

void reTrackOcclusionMasterDatabase::Setup(int sectorCount) {
  m_sectors = sectorCount;
  // One bit for each ordered pair of sectors: 10 sectors make 100 bits, so 13 bytes.
  m_sectorMap.assign(size_t(reOcclusionBytesForBits(int64_t(sectorCount) * sectorCount)), 0);
  m_counts.assign(size_t(sectorCount), SectorCounts{0, 0, 0});
}

void reTrackOcclusionMasterDatabase::SerialiseData(bqSerialiser& s) {
  qlSerialiseVersion(s, 0, qlVersionCompatibility_Backward);
  if (s.IsInput()) m_fileName = s.FileName();
  const char* file = m_fileName.c_str();

  reOcclusionLabel(s, "Sectors\t");
  s.Serialise(m_sectors);
  s.TextNewLine();
  if (s.IsInput() && s.Good() && (m_sectors < 0 || m_sectors > c_occlusionMaxSectors))
    zorFATAL("reTrackOcclusionMasterDatabase: %s: Sectors %d is not a sector count\n", file, m_sectors);

  unsigned bytes = unsigned(m_sectorMap.size());
  reOcclusionLabel(s, "SectorMap\t");
  s.Serialise(bytes);
  if (s.IsInput() && s.Good()) {
    // The map is square, so its size follows from the sector count alone. A mismatch is refused
    // before anything is allocated.
    const int64_t expected = reOcclusionBytesForBits(int64_t(m_sectors) * m_sectors);
    if (int64_t(bytes) != expected)
      zorFATAL("reTrackOcclusionMasterDatabase: %s: SectorMap has %u bytes, %d sectors need %lld\n", file, bytes,
               m_sectors, static_cast<long long>(expected));
    if (reOcclusionCountTooLarge(s, int64_t(bytes)))
      zorFATAL("reTrackOcclusionMasterDatabase: %s: SectorMap of %u bytes is more than the file holds\n", file,
               bytes);
    m_sectorMap.assign(bytes, 0);
    // Sized here for the loop below, which reads straight into the entries.
    m_counts.assign(size_t(m_sectors), SectorCounts{0, 0, 0});
  }
  s.BeginBlock("");
  s.BinaryData(m_sectorMap.data(), int(bytes));
  s.EndBlock();

  reOcclusionLabel(s, "NodesPerSector\t");
  s.BeginBlock("");
  // The loop ends at the first failed read. The test also keeps it from indexing m_counts when an
  // earlier failure left that vector unsized.
  for (int i = 0; i < m_sectors && s.Good(); ++i) {
    SectorCounts& c = m_counts[size_t(i)];
    s.Serialise(c.withChildren);
    s.Serialise(c.alone);
    s.Serialise(c.third);
    s.TextNewLine();
    // ImportMaster reserves list space from these two counts, so negative or implausibly large
    // values are refused here.
    if (s.IsInput() && s.Good() &&
        (c.withChildren < 0 || c.alone < 0 || reOcclusionCountTooLarge(s, int64_t(c.withChildren) + c.alone)))
      zorFATAL("reTrackOcclusionMasterDatabase: %s: NodesPerSector of sector %d (%d, %d) are not node counts\n",
               file, i, c.withChildren, c.alone);
  }
  s.EndBlock();

  reOcclusionLabel(s, "MaxCameraHeight\t");
  s.Serialise(m_maxCameraHeight);
  s.TextNewLine();
  reOcclusionLabel(s, "MaxCarHeight\t");
  s.Serialise(m_maxCarHeight);
  s.TextNewLine();

  int occluders = int(m_occluders.size());
  reOcclusionLabel(s, "Occluders\t");
  s.Serialise(occluders);
  if (s.IsInput() && s.Good()) {
    if (occluders < 0 || reOcclusionCountTooLarge(s, occluders))
      zorFATAL("reTrackOcclusionMasterDatabase: %s: Occluders %d is more than the file holds\n", file, occluders);
    m_occluders.assign(size_t(occluders), reOccluder());
  }
  s.BeginBlock("");
  for (int i = 0; i < occluders && s.Good(); ++i) {
    m_occluders[size_t(i)].Serialise(s);
    s.TextNewLine();
  }
  s.EndBlock();
  qlSceneNode::SerialiseData(s);
}

int reTrackOcclusionMasterDatabase::DeleteAllInstances() {
  // The databases go along with the master, and the result counts both.
  int n = reTrackOcclusionDatabase::DeleteAllInstances();
  if (s_instance) {
    s_instance->SetParent(nullptr, 0);
    delete s_instance;
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------- manager

reTrackOcclusionManager* reTrackOcclusionManager::s_instance = nullptr;
// Switching this off makes Load delete the databases and end in the fatal error, as nothing else
// supplies the data.
bool reTrackOcclusionManager::s_pregeneratedOcclusionEnabled = true;

namespace {
// A sector added while the manager lives invalidates its data: switch off.
void reOcclusionDisable() {
  if (reTrackOcclusionManager* m = reTrackOcclusionManager::GetInstance()) m->SetMode(reTrackOcclusionMode_Off);
}
}  // namespace

reTrackOcclusionManager::reTrackOcclusionManager()
    : m_sectorCount(0),
      m_maxCameraHeight(5.0f),
      m_maxCarHeight(2.0f),
      m_scene(nullptr),
      m_observer(nullptr),
      m_mode(reTrackOcclusionMode_On),
      m_imported(0),
      m_occludedNodeTotal(0) {
  s_instance = this;
  reTrackSectorManager::s_disableOcclusion = reOcclusionDisable;
}

reTrackOcclusionManager::~reTrackOcclusionManager() {
  // The sectors' lists point into the track scene, which goes with the manager.
  if (m_imported)
    if (reTrackSectorManager* sectors = reOcclusionSectors())
      for (reTrackSector* sector : sectors->Sectors())
        if (reOcclusionListsOf(sector)) {
          delete sector->m_occlusionLists;
          // Cleared because a later ImportMaster deletes whatever this pointer still holds.
          sector->m_occlusionLists = nullptr;
        }
  // If a newer manager has taken over, its instance pointer and hook are left alone.
  if (s_instance != this) return;
  s_instance = nullptr;
  if (reTrackSectorManager::s_disableOcclusion == reOcclusionDisable) reTrackSectorManager::s_disableOcclusion = nullptr;
}

void reTrackOcclusionManager::SetSectorVisible(reTrackSector* sector, bool visible) {
  // The sector is where the observer stands, not what is hidden: its lists name the nodes that
  // change. A null sector or one without lists does nothing, which the first observer update
  // relies on.
  if (reOccludedSceneNodes* lists = reOcclusionListsOf(sector)) lists->SetVisible(visible);
}

void reTrackOcclusionManager::SetMode(reTrackOcclusionMode mode) {
  if (mode == m_mode) return;
  m_mode = mode;
  if (!m_observer) return;
  if (mode == reTrackOcclusionMode_Off) {
    // Switching off brings back everything hidden for the last observer and then forgets that
    // sector, so the next update after switching on hides its nodes afresh.
    SetSectorVisible(m_observer, true);
    m_observer = nullptr;
  } else {
    SetSectorVisible(m_observer, false);
  }
}

void reTrackOcclusionManager::Load() {
  if (m_mode == reTrackOcclusionMode_Off) return;
  reTrackOcclusionMasterDatabase* master = reTrackOcclusionMasterDatabase::GetInstance();
  if (master && s_pregeneratedOcclusionEnabled) {
    // Taken out of the scene before it is deleted, so no parent keeps a pointer to it.
    master->SetParent(nullptr, 0);
    ImportMaster(*master);
    delete master;
    return;
  }
  if (!s_pregeneratedOcclusionEnabled) reTrackOcclusionMasterDatabase::DeleteAllInstances();
  zorFATAL("[reTrackOcclusionManager] *** No pregenerated occlusion data -- occlusion map generation disabled in retail");
}

void reTrackOcclusionManager::ImportMaster(reTrackOcclusionMasterDatabase& master) {
  reTrackSectorManager* sectors = reOcclusionSectors();
  const int count = reOcclusionSectorCount();
  // Checked first because the loop below uses one index for both the track's sectors and the
  // master's counts.
  if (master.GetSectorCount() != count)
    zorFATAL("reTrackOcclusionMasterDatabase: %s: Sectors %d, the track has %d sectors\n",
             master.GetFileName().empty() ? "(built)" : master.GetFileName().c_str(), master.GetSectorCount(),
             count);
  m_occludedNodeTotal = 0;
  for (int i = 0; i < count; ++i) {
    reTrackSector* sector = sectors->GetSector(i);
    // Lists from an earlier import are freed, so importing again does not leak them.
    delete sector->m_occlusionLists;
    reOccludedSceneNodes* lists = new reOccludedSceneNodes;
    sector->m_occlusionLists = lists;
    const reTrackOcclusionMasterDatabase::SectorCounts& c = master.Counts()[size_t(i)];
    lists->ReserveWithChildren(c.withChildren);
    lists->ReserveWithoutChildren(c.alone);
    // The total comes from the counts in the master, not from the nodes actually added later.
    m_occludedNodeTotal += c.withChildren + c.alone;
  }
  m_sectorMap = master.SectorMap();
  m_sectorCount = master.GetSectorCount();
  m_occluders = master.Occluders();
  m_maxCameraHeight = master.m_maxCameraHeight;
  m_maxCarHeight = master.m_maxCarHeight;
  m_imported = 1;
  // Has to be last: the databases add to the lists created above and skip any sector that has
  // none.
  reTrackOcclusionDatabase::ImportAllDatabases();
}

void reTrackOcclusionManager::UpdateObserverLocation(const mlVector3D& position) {
  if (m_mode == reTrackOcclusionMode_Off) return;
  const mlVector2D ground(position.x, position.y);
  reTrackSector* sector = m_observer;
  // The current sector is kept while the position is still inside it, which saves the search. Only
  // x and y count for this test, so a change of height alone does not leave the sector.
  if (!sector || !sector->IsInSector(ground)) {
    const reTrackSectorManager* sectors = reOcclusionSectors();
    sector = sectors ? sectors->GetClosest(position) : nullptr;
  }
  UpdateObserverSector(sector);
}

void reTrackOcclusionManager::UpdateObserverSector(reTrackSector* sector) {
  if (m_mode == reTrackOcclusionMode_Off || sector == m_observer) return;
  // The old sector's nodes are shown before the new one's are hidden. A node on both lists thus
  // ends hidden; in the other order it would stay visible.
  SetSectorVisible(m_observer, true);
  SetSectorVisible(sector, false);
  m_observer = sector;
}

bool reTrackOcclusionManager::IsSectorVisibleFromSector(const reTrackSector* a, const reTrackSector* b) const {
  if (!a || !b || m_mode == reTrackOcclusionMode_Off) return true;
  // Whatever the map cannot answer counts as visible: a null sector, the off mode or an index
  // outside the imported data. Uncertainty therefore never hides anything.
  if (a->m_index < 0 || b->m_index < 0 || a->m_index >= m_sectorCount || b->m_index >= m_sectorCount) return true;
  const int bit = ComputeSectorOcclusionMapBitNumber(a, b);
  if (size_t(bit / 8) >= m_sectorMap.size()) return true;
  // A set bit means occluded, the opposite of the static groups' visibility map.
  return ((m_sectorMap[size_t(bit / 8)] >> (bit % 8)) & 1) == 0;
}

void reTrackOcclusionManager::DontOccludeTree(qlSceneNode* node) {
  if (!node) return;
  node->AddAttributes(reOcclusionAttribute_DontOcclude);
  // The ancestors are marked up to the root, since hiding one of them with its tree would hide
  // this node too.
  for (qlSceneNode* a = node->GetParent(); a; a = a->GetParent())
    a->AddAttributes(reOcclusionAttribute_AncestorOfUnoccluded);
}
