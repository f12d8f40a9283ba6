#pragma once
// Solid faces of the static world (walls, banks): triangles and
// parallelograms that act as slabs of one shared thickness on their front
// side. They answer the segment, swept-sphere and moving-model queries.
#include "collision/PL_CollisionSceneDatabase.h"
#include "collision/PL_CollisionSceneGrid.h"

// Both face forms share the stamp and the thickness.
class plCollisionSceneFaces : public plCollisionSceneDatabase {
 public:
  bool HasRayTest() override { return true; }
  bool HasCylinderTest() override { return true; }
  bool HasCollisionTest() override { return true; }
  bool HasIntersectionTest() override { return true; }
  // The earliest contact of a sphere moving from start to end: the segment
  // test against faces thickened by the radius.
  void TestCylinder(plSceneIntersectionResult& result, const mlVector3D& start, const mlVector3D& end,
                    float radius) override;
  virtual int GetMemorySize() = 0;

  static const char* GetClassName() { return "CollSceneFaces"; }
  virtual qlSceneNode* CreateDisplayFaceNormals() { return nullptr; }
  static int s_testStamp;  // of the current box or cylinder path query
};

struct plCollisionFace {
  // Height of X above the plane: X . normal - distance. The parallelogram
  // flag is kept in the lowest bit of the normal's x.
  mlVector3D m_normal;
  float m_distance;
  mlVector3D m_u;  // u(X) = uOffset - X . U
  float m_uOffset;
  mlVector3D m_v;  // v(X) = vOffset - X . V
  float m_vOffset;
  float m_uLength;
  float m_vLength;
  plCollisionMaterial* m_material;
  int m_stamp;
  float m_lowestHeight;

  static float s_faceThickness;

  bool IsParallelogram() const;
  void SetParallelogram(bool on);
  float U(const mlVector3D& x) const { return m_uOffset - x * m_u; }
  float V(const mlVector3D& x) const { return m_vOffset - x * m_v; }
  bool PointInPrism(const mlVector3D& x) const;
  // Corners (u, v) = (0, 0), (1, 0), (0, 1) on the thickened plane.
  void GetVertices(mlVector3D* c0, mlVector3D* c1, mlVector3D* c2) const;
  bool GetLineIntersection(plSceneIntersectionResult& result, const mlVector3D& start,
                           const mlVector3D& motion) const;
  bool GetPrismIntersection(mlVector3D* x, const mlVector3D& p, const mlVector3D& m) const;
  // Tools: the face whose (u, v) = (0, 0), (1, 0), (0, 1) corners are p0, pu
  // and pv; its front is the side (pu - p0) x (pv - p0) points to.
  void SetFromCorners(const mlVector3D& p0, const mlVector3D& pu, const mlVector3D& pv, bool parallelogram,
                      plCollisionMaterial* material);
  // Lengths and lowest height, from the planes and the thickness.
  void Derive();
  void Serialise(bqSerialiser& s);
  bool IsIgnored() const;
};

// The head both face forms share: face count (checked when reading), face
// thickness and grid. Answers the count read or written.
int plSerialiseFaceHead(bqSerialiser& s, int count, plCollisionSceneGrid& grid);

class plCollisionSceneFaceData : public plCollisionSceneFaces {
 public:
  static const int c_dataVersion = 1;

  plCollisionSceneFaceData();
  ~plCollisionSceneFaceData() override;

  void TestRay(plSceneIntersectionResult& result, const mlVector3D& start, const mlVector3D& end) override;
  void GetFirstCollision(plSceneIntersectionResult& result, const plCollisionModelPath& path,
                         plCollisionSceneCache* cache) override;
  void GetIntersection(plSceneIntersectionResult& result, const plCollisionModel& model,
                       plCollisionSceneCache* cache) override {}
  bool IsMaterialInDatabase(const plCollisionMaterial* material) const override;
  int GetMemorySize() override;
  qlSceneNode* CreateDisplay() override;
  qlSceneNode* CreateDisplayFaceNormals() override;
  void Serialise(bqSerialiser& s) override;

  void TestBox(plSceneIntersectionResult& result, const plCollisionModelPath& path);
  void TestCylinder2(plSceneIntersectionResult& result, const plCollisionModelPath& path);

  // Tools: replaces the faces and indexes them in a grid of that cell size
  // (lists sorted by lowest height). The thickness must be set first.
  void SetFaces(const plCollisionFace* faces, int count, float cellSize, int subGridSize);
  plCollisionSceneGrid& GetGrid() { return m_grid; }
  const plCollisionSceneGrid& GetGrid() const { return m_grid; }
  int GetFaceCount() const { return m_faceCount; }
  const plCollisionFace& GetFace(int i) const { return m_faces[i]; }
  // Sorts every cell's list by the faces' lowest heights, equal ones kept in order.
  void SortLists();

 private:
  plCollisionSceneGrid m_grid;
  int m_faceCount;
  plCollisionFace* m_faces;
};

// Corner motions of the box under test in the current box query.
extern mlVector3D boxLineDirWorld[8];
