#pragma once
// The track's ground seen from above: flat pieces (triangles and
// parallelograms in plan) each carrying a sloped surface, a normal and a
// material, over a flat default ground. Answers the ground query, tests
// points for being in the ground and intersects models and segments with it.
// A hint (0: none, else an area number) lets a caller's next query start
// in the area its last one found.
#include <cstdint>

#include "collision/PL_CollisionSceneDatabase.h"
#include "collision/PL_CollisionSceneGrid.h"
#include "foundation/ZOR_MemoryManager.h"

struct plHeightMapSurface {
  float m_p, m_q, m_r;
  float GetHeightAt(const mlVector3D& point) const { return m_p * point.x + m_q * point.y + m_r; }
  void Serialise(bqSerialiser& s);
  // Tools: the plane through three points (not in one vertical plane).
  void SetFromPoints(const mlVector3D& p0, const mlVector3D& p1, const mlVector3D& p2);
};

// u = a x + b y + e, v = c x + d y + f. Flags in the lowest bit of a
// (parallelogram: 0 <= u, v <= 1; else the triangle u + v <= 1), of b
// (rememberable: may be handed back as a hint) and of c (final: ends the walk).
struct plHeightMapArea {
  float m_a, m_b, m_c, m_d, m_e, m_f;
  plCollisionMaterial* m_material;
  uint16_t m_surface;  // 65535: none (the default area)
  uint16_t m_normal;

  static const uint16_t c_noSurface = 65535;

  bool IsParallelogram() const;
  bool IsRememberable() const;
  bool IsFinal() const;
  void SetFlags(bool parallelogram, bool rememberable, bool final);
  bool IsPointInArea(const mlVector3D& point) const;
  // (u, v) = (0, 0), (0, 1), (1, 0) at the surface's height.
  void GetVertices(mlVector3D* c0, mlVector3D* c1, mlVector3D* c2, const plHeightMapSurface* surfaces) const;
  void Serialise(bqSerialiser& s);
  // Tools: the area whose plan corners (u, v) = (0, 0), (1, 0), (0, 1) are
  // p0, pu and pv.
  void SetFromCorners(const mlVector3D& p0, const mlVector3D& pu, const mlVector3D& pv, bool parallelogram,
                      bool rememberable, bool final, plCollisionMaterial* material, int surface, int normal);
};

struct plHeightMapResult {
  float m_height;  // above the ground found (negative below it)
  mlVector3D m_normal;
  plCollisionMaterial* m_material;
  int m_surfaceType;
  int m_areaHint;  // pass back in the next query
};

class plHeightMapCache : public plCollisionSceneCache {
 public:
  explicit plHeightMapCache(int count);
  ~plHeightMapCache() override;
  int m_count;
  int* m_hints;
};

class plCollisionSceneHeightMapData : public plCollisionSceneDatabase {
 public:
  static const int c_dataVersion = 1;

  plCollisionSceneHeightMapData();
  ~plCollisionSceneHeightMapData() override;

  bool GetHeightAboveGround(plHeightMapResult& result, const mlVector3D& point, int hint) override;
  bool IsInGround(float* depth, const plHeightMapArea** area, const mlVector3D& point, int& hint) const;
  void GetIntersection(plSceneIntersectionResult& result, const plCollisionModel& model,
                       plCollisionSceneCache* cache) override;
  void TestRay(plSceneIntersectionResult& result, const mlVector3D& start, const mlVector3D& end) override;
  void CheckPatch(plSceneIntersectionResult& result, int ix, int iy, const mlVector3D& start,
                  const mlVector3D& end) const;
  plCollisionSceneCache* GetCache(const plCollisionModel& model) override;
  float GetMaxHeight(int ix, int iy) const;
  bool HasRayTest() override { return true; }
  bool HasIntersectionTest() override { return true; }
  bool HasHeightTest() override { return true; }
  bool HasCacheData() override { return true; }
  void Serialise(bqSerialiser& s) override;
  void SerialiseMaxHeightArray(bqSerialiser& s);
  void AddDefaultArea();
  void BuildMaxHeightArray();
  void FindLowestPoint();

  static const char* GetClassName() { return "CollSceneHeightMap"; }
  qlSceneNode* CreateDisplay() override;
  qlSceneNode* CreateDisplayGroundNormals();
  const mlVector3D& GetNormal(int i) const { return m_normals[i]; }

  // Tools: replaces the content and indexes the areas in a grid of that
  // cell size; the last normal is the default area's.
  void SetContent(float defaultHeight, float snapUpDistance, const plHeightMapArea* areas, int areaCount,
                  const plHeightMapSurface* surfaces, int surfaceCount, const mlVector3D* normals, int normalCount,
                  float cellSize, int subGridSize);
  plCollisionSceneGrid& GetGrid() { return m_grid; }
  const plCollisionSceneGrid& GetGrid() const { return m_grid; }
  float GetDefaultHeight() const { return m_defaultHeight; }
  float GetSnapUpDistance() const { return -m_snapUp; }
  int GetAreaCount() const { return m_areaCount; }
  int GetSurfaceCount() const { return m_surfaceCount; }
  int GetNormalCount() const { return m_normalCount; }
  const plHeightMapArea& GetArea(int i) const { return m_areas[i]; }
  const plHeightMapSurface* GetSurfaces() const { return m_surfaces; }
  const plHeightMapArea& GetDefaultArea() const { return m_defaultArea; }
  const mlVector3D& GetLowestPoint() const { return m_lowestPoint; }

 private:
  void AllocateAreas(int count);
  const plHeightMapArea* HintArea(int hint) const;
  int HintOf(const plHeightMapArea* area) const;
  float SurfaceHeight(const plHeightMapArea& area, const mlVector3D& point) const;

  float m_defaultHeight;
  float m_snapUp;  // held negated
  plCollisionSceneGrid m_grid;
  zorMemoryAlignedBlock m_areaStorage;
  int m_areaCount;
  plHeightMapArea* m_areas;
  int m_surfaceCount;
  plHeightMapSurface* m_surfaces;
  int m_normalCount;
  mlVector3D* m_normals;
  int m_maxHeightCount;
  float* m_maxHeights;  // column * cells down + row
  plHeightMapArea m_defaultArea;
  mlVector3D m_lowestPoint;
};
