#pragma once
// Track occlusion: what the camera's track sector cannot see is left out.
// The visibility is precomputed per sector and shipped in the track scene as
// database nodes: one master database (a sector-to-sector map and, per
// sector, how many nodes it hides) and per-subtree databases (for each listed
// node and sector, whether the node alone or with its subtree is hidden). At
// race start the manager imports them: each track sector gets the nodes it
// hides, each static node group one visibility row per sector; the database
// nodes are then deleted. A sector change flips flags on the listed nodes and
// a static group switches to another row, so a frame's cost does not depend
// on the circuit's size.
//
// The readers refuse, fatally and naming the file and the item, data whose
// sizes disagree with each other, with the sector manager's count or with the
// subtree the database controls: every array is indexed by those counts.
// Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/ps2/QL_StaticSceneNodeGroup.h"
#include "graphics/scene/QL_SceneNode.h"
#include "race/RE_TrackSector.h"

class bqSerialiser;

enum reTrackOcclusionMode : int32_t {
  reTrackOcclusionMode_Off = 0,
  reTrackOcclusionMode_On = 1,
};

// Scene-node attribute bits of the occlusion system.
enum reOcclusionAttribute : uint32_t {
  reOcclusionAttribute_AncestorOfUnoccluded = 0x10000,
  reOcclusionAttribute_DontOcclude = 0x20000,
};

// One vertical occluding wall from the first point to the second; z is the
// wall's top. Without stored heights both tops are 100.
class reOccluder {
 public:
  reOccluder() : m_flagA(0), m_flagB(0) {}
  void Serialise(bqSerialiser& s);

  mlVector3D m_first;
  mlVector3D m_second;
  uint8_t m_flagA;
  uint8_t m_flagB;  // the heights are stored
};

// The nodes one sector hides, kept by the sector.
class reOccludedSceneNodes : public reTrackSectorOcclusionLists {
 public:
  void AddNodeWithoutChildren(qlSceneNode* node) { m_alone.push_back(node); }
  void AddNodeWithChildren(qlSceneNode* node) { m_withChildren.push_back(node); }
  void ReserveWithChildren(int n) { m_withChildren.reserve(size_t(n > 0 ? n : 0)); }
  void ReserveWithoutChildren(int n) { m_alone.reserve(size_t(n > 0 ? n : 0)); }
  void SetVisible(bool visible);

  const std::vector<qlSceneNode*>& WithChildren() const { return m_withChildren; }
  const std::vector<qlSceneNode*>& WithoutChildren() const { return m_alone; }

 private:
  std::vector<qlSceneNode*> m_alone;
  std::vector<qlSceneNode*> m_withChildren;
};

// One row of bits per sector for the nodes below a static group (the group
// not counted): node j is bit 128 >> (j % 8) of byte j / 8; set means drawn.
class reOcclusionVisibilityMap {
 public:
  reOcclusionVisibilityMap(int sectorCount, int bitCount);

  int GetSectorCount() const { return m_sectorCount; }
  int GetBitCount() const { return m_bitCount; }
  int GetRowBytes() const { return m_rowBytes; }
  uint8_t* GetRow(int sector) { return m_bits.data() + size_t(sector) * size_t(m_rowBytes); }
  const uint8_t* GetRow(int sector) const { return m_bits.data() + size_t(sector) * size_t(m_rowBytes); }
  bool IsBitSet(int sector, int bit) const { return (GetRow(sector)[bit / 8] & (0x80u >> (bit % 8))) != 0; }
  void ClearBit(int sector, int bit) { GetRow(sector)[bit / 8] &= uint8_t(~(0x80u >> (bit % 8))); }

 private:
  int m_sectorCount;
  int m_bitCount;
  int m_rowBytes;
  std::vector<uint8_t> m_bits;
};

class reStaticSceneNodeGroup : public qlStaticSceneNodeGroup {
 public:
  explicit reStaticSceneNodeGroup(int capacity) : qlStaticSceneNodeGroup(capacity), m_map(nullptr) {}
  ~reStaticSceneNodeGroup() override { delete m_map; }

  // Takes the map; the previous one is deleted.
  void SetVisibilityMap(reOcclusionVisibilityMap* map);
  const reOcclusionVisibilityMap* GetVisibilityMap() const { return m_map; }
  uint8_t* GetVisibilityBitArray() override;

 private:
  reOcclusionVisibilityMap* m_map;
};

class reTrackOcclusionDatabase : public qlSceneNode {
 public:
  reTrackOcclusionDatabase();
  ~reTrackOcclusionDatabase() override;
  void SerialiseData(bqSerialiser& s) override;

  // Sizes the node map for the nodes and sector count, all bits clear.
  void Setup(int sectorCount, const std::vector<int32_t>& nodes);
  int GetSectorCount() const { return m_sectors; }
  const std::vector<int32_t>& GetNodes() const { return m_nodes; }
  const std::vector<uint8_t>& GetNodeMap() const { return m_nodeMap; }

  static int NodeOcclusionBit(int node, int sector, bool withSubtree, int sectorCount);
  int NodeOcclusionBit(int node, int sector, bool withSubtree) const {
    return NodeOcclusionBit(node, sector, withSubtree, m_sectors);
  }
  bool GetNodeOcclusionBit(int node, int sector, bool withSubtree) const;
  void SetNodeOcclusionBit(int node, int sector, bool withSubtree);

  // Into the parent the database hung from (already detached).
  void ImportDatabase(qlSceneNode* parent);
  void ImportDatabase(reStaticSceneNodeGroup* group);
  reOcclusionVisibilityMap* CreateOcclusionVisibilityMap(qlSceneNode* parent);

  static void ImportAllDatabases();
  static int DeleteAllInstances();
  static reTrackOcclusionDatabase* GetFirstInstance() { return s_first; }
  reTrackOcclusionDatabase* GetNextInstance() const { return m_next; }

 private:
  // Fatal unless the database fits the sector manager and the subtree.
  void CheckAgainst(const qlSceneNode* parent, int subtreeNodes) const;

  int32_t m_sectors;
  reTrackOcclusionDatabase* m_next;
  std::vector<int32_t> m_nodes;
  std::vector<uint8_t> m_nodeMap;
  zorString m_fileName;  // where it was read from, for the import's refusals

  static reTrackOcclusionDatabase* s_first;
};

class reTrackOcclusionMasterDatabase : public qlSceneNode {
 public:
  struct SectorCounts {
    int32_t withChildren;
    int32_t alone;
    int32_t third;
  };

  reTrackOcclusionMasterDatabase();
  ~reTrackOcclusionMasterDatabase() override;
  void SerialiseData(bqSerialiser& s) override;

  // Sizes the map and the counts, all zero.
  void Setup(int sectorCount);
  int GetSectorCount() const { return m_sectors; }
  std::vector<uint8_t>& SectorMap() { return m_sectorMap; }
  const std::vector<uint8_t>& SectorMap() const { return m_sectorMap; }
  std::vector<SectorCounts>& Counts() { return m_counts; }
  const std::vector<SectorCounts>& Counts() const { return m_counts; }
  std::vector<reOccluder>& Occluders() { return m_occluders; }
  float m_maxCameraHeight;
  float m_maxCarHeight;
  const zorString& GetFileName() const { return m_fileName; }

  void ImportDatabase(qlSceneNode*) {}
  static int DeleteAllInstances();
  static reTrackOcclusionMasterDatabase* GetInstance() { return s_instance; }

 private:
  int32_t m_sectors;
  std::vector<uint8_t> m_sectorMap;
  std::vector<SectorCounts> m_counts;
  std::vector<reOccluder> m_occluders;
  zorString m_fileName;

  static reTrackOcclusionMasterDatabase* s_instance;
};

class reTrackOcclusionManager {
 public:
  reTrackOcclusionManager();
  ~reTrackOcclusionManager();

  static reTrackOcclusionManager* GetInstance() { return s_instance; }
  static bool InstanceExists() { return s_instance != nullptr; }

  void SetMode(reTrackOcclusionMode mode);
  reTrackOcclusionMode GetMode() const { return m_mode; }
  void SetScene(qlSceneNode* scene) { m_scene = scene; }
  void SetFileName(const zorString& name) { m_fileName = name; }
  void Load();

  void UpdateObserverLocation(const mlVector3D& position);
  void UpdateObserverSector(reTrackSector* sector);
  reTrackSector* GetObserverSector() const { return m_observer; }

  bool IsSectorVisibleFromSector(const reTrackSector* a, const reTrackSector* b) const;
  bool IsSectorVisible(const reTrackSector* sector) const { return IsSectorVisibleFromSector(sector, m_observer); }
  int ComputeSectorOcclusionMapBitNumber(const reTrackSector* a, const reTrackSector* b) const {
    return a->m_index + m_sectorCount * b->m_index;
  }

  static void DontOccludeTree(qlSceneNode* node);

  bool IsImported() const { return m_imported != 0; }
  int GetSectorCount() const { return m_sectorCount; }
  int GetOccludedNodeTotal() const { return m_occludedNodeTotal; }
  const std::vector<reOccluder>& GetOccluders() const { return m_occluders; }
  float GetMaxCameraHeight() const { return m_maxCameraHeight; }
  float GetMaxCarHeight() const { return m_maxCarHeight; }

  static bool s_pregeneratedOcclusionEnabled;

 private:
  void ImportMaster(reTrackOcclusionMasterDatabase& master);
  static void SetSectorVisible(reTrackSector* sector, bool visible);

  std::vector<reOccluder> m_occluders;
  std::vector<uint8_t> m_sectorMap;
  int32_t m_sectorCount;
  float m_maxCameraHeight;
  float m_maxCarHeight;
  qlSceneNode* m_scene;
  reTrackSector* m_observer;
  reTrackOcclusionMode m_mode;
  uint8_t m_imported;
  int32_t m_occludedNodeTotal;
  zorString m_fileName;

  static reTrackOcclusionManager* s_instance;
};
