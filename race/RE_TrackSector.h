#pragma once
// The track's ground plan as an ordered chain of convex quadrilaterals from
// the start line round to the finish: which sector holds a position, how far
// round the lap it lies, where inside its sector and how strongly the baked
// shadows darken it there. Sector space: u into the sector (0 on the entry
// edge from vertex 3 to vertex 0, 1 on the exit edge from 1 to 2), w across
// it (0 on the edge from vertex 0 to 1).
//
// The file ("sectors.bin" or "sectors.txt") is the block serialiser's value
// sequence without named blocks: version (2 written; 1 and 2 read), count,
// then per sector 4 vertices (x, y, height), 4 unit normals, the sector
// distance, the prior distance and the 21 x 21 shadow map (11 x 11 floats
// in version 1). A version-2 binary file of N sectors is 12 + 537 N bytes.
#include <cstdint>
#include <vector>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class qlSceneNode;
class mlTransform;

class reTrackSectorShadowIntensityMap {
 public:
  static const int c_size = 21;
  reTrackSectorShadowIntensityMap();
  // 1.0 while the last file read was version 1.
  float GetShadowIntensity(int row, int column) const;
  static void SetOverCast(bool on) { s_isOvercast = on; }
  void Serialise(bqSerialiser& s);
  uint8_t m_map[c_size * c_size];
  static bool s_isOvercast;
};

// The occlusion system's per-sector record (owned and deleted by the sector).
class reTrackSectorOcclusionLists {
 public:
  virtual ~reTrackSectorOcclusionLists() {}
};

class reTrackSector {
 public:
  reTrackSector();
  virtual ~reTrackSector();
  reTrackSector(const reTrackSector&) = delete;
  reTrackSector& operator=(const reTrackSector&) = delete;

  bool IsInSector(const mlVector2D& p) const;
  float GetDistanceIntoSector(const mlVector2D& p) const;
  float GetDistanceAcrossSector(const mlVector2D& p) const;
  mlVector2D GetSectorPositionFromWorldSpacePosition(const mlVector2D& p) const;
  mlVector2D GetWorldPositionFromSectorSpacePosition(const mlVector2D& s) const;
  float GetDistanceFromPoint(const mlVector3D& p) const;
  float GetShadowIntensity(const mlVector2D& s) const;
  // Normals from the vertices (inward for the clockwise order seen from above).
  void CalculateNormals();

  void ClearShadowPVS() { m_shadowList.clear(); }
  void ClearReflectionPVS() { m_reflectionList.clear(); }
  void BuildShadowPVS(qlSceneNode* scene);
  void BuildReflectionPVS(qlSceneNode* scene);
  static void CullNodeIntoPVS(std::vector<qlSceneNode*>& list, qlSceneNode* node, const mlVector4D planes[4],
                              uint32_t attributeMask, bool includeInstances, const mlTransform& parent);

  void Serialise(bqSerialiser& s);

  reTrackSectorOcclusionLists* m_occlusionLists;
  int32_t m_index;
  mlVector2D m_vertices[4];
  mlVector2D m_normals[4];
  float m_heights[4];
  float m_sectorDistance;
  float m_totalPriorSectorDistance;
  reTrackSectorShadowIntensityMap* m_shadowMap;
  std::vector<qlSceneNode*> m_reflectionList;
  std::vector<qlSceneNode*> m_shadowList;
  // Written by the AI data partitions; -1 until then.
  int32_t m_partitionIndex;
};

class reTrackSectorManager {
 public:
  static constexpr int c_end = -1;  // the list's end, as a position
  reTrackSectorManager();
  virtual ~reTrackSectorManager();
  static reTrackSectorManager* GetInstance() { return s_instance; }

  // directory + "/sectors.bin", else "/sectors.txt", from the archives; an
  // absent file leaves the manager empty. A file that is there but broken is
  // fatal, naming it.
  void Startup(const zorString& directory, qlSceneNode* scene);
  void Serialise(bqSerialiser& s);
  void AddTrackSector(reTrackSector* sector);
  void RenumberSectors();

  int SectorCount() const { return m_sectorCount; }
  float GetTrackLength() const { return m_trackLength; }
  const std::vector<reTrackSector*>& Sectors() const { return m_sectors; }
  reTrackSector* GetSector(int position) const {
    return position >= 0 && position < int(m_sectors.size()) ? m_sectors[size_t(position)] : nullptr;
  }
  reTrackSector* GetFirstSector() const { return m_sectors.empty() ? nullptr : m_sectors.front(); }
  reTrackSector* GetNextTrackSector(const reTrackSector* s) const;
  reTrackSector* GetPreviousTrackSector(const reTrackSector* s) const;
  int FindSector(const mlVector2D& p) const;
  int GetTrackSectorForWorldPosition(const mlVector3D& position, int hint) const;
  reTrackSector* GetClosest(const mlVector3D& position) const;
  float GetDistanceAroundTrack(const mlVector3D& position) const;
  void BuildShadowPVS(qlSceneNode* scene);
  void BuildReflectionPVS(qlSceneNode* scene);

  static reTrackSectorManager* s_instance;
  static const int32_t s_trackSectorVersionNumber = 2;
  static int32_t s_fileTrackSectorVersionNumber;
  // Called before each sector is added: the occlusion system turns itself off.
  static void (*s_disableOcclusion)();

 private:
  bool ReadFrom(bqSerialiser& s, const zorString& name, int bytesLeft);
  int IndexOf(const reTrackSector* s) const;

  std::vector<reTrackSector*> m_sectors;
  float m_trackLength;
  int m_sectorCount;
};

void SerialisePoint2D(bqSerialiser& s, mlVector2D& p);
void SerialiseTrackSectorVertex(bqSerialiser& s, mlVector2D& p, float& height);
