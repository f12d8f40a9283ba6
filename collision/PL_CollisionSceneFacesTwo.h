#pragma once
// The older face database of version-110 scene files: triangles given by
// their corners and plane, tested with swept-sphere and separating-axis
// tests. Install it with plCollisionSceneFaceDataTwo::Install so that such
// files can be read.
#include "collision/PL_CollisionSceneFaces.h"
#include "collision/PL_CollisionSceneGrid.h"

struct alignas(64) plCollisionFaceTwo {
  struct Box {
    mlVector3D m_centre;
    float m_halfExtents[3];
    mlVector3D m_axes[3];
    float m_radius;
  };

  // Four groups of four words: corner and material, corner and lowest
  // height, corner and stamp, plane normal and distance.
  mlVector3D m_v1;
  plCollisionMaterial* m_material;
  mlVector3D m_v2;
  float m_lowestHeight;
  mlVector3D m_v3;
  int m_stamp;
  mlVector3D m_normal;
  float m_distance;  // X lies X . n - distance above the plane

  static const int c_dataVersion = 1;

  bool IsIgnored() const;
  bool IsPointInTriangle(const mlVector3D& x) const;
  void GetClosestPointOnTriangle(mlVector3D& out, const mlVector3D& x) const;
  int GetVertices(mlVector3D* out) const;
  void TestRay(plSceneIntersectionResult& result, const mlVector3D& p, const mlVector3D& m) const;
  void TestSphere(plSceneIntersectionResult& result, const mlVector3D& p, const mlVector3D& m, float r) const;
  bool TestSphereIntersection(float& depth, mlVector3D& point, mlVector3D& normal, const mlVector3D& k,
                              float r) const;
  float TestCollisionBox(const Box& box, const mlVector3D& v) const;
  float TestIntersectionBox(const Box& box) const;
  // Tools: the plane from the corners, which run clockwise seen from the
  // front (the side (v3 - v1) x (v2 - v1) points to).
  void SetFromCorners(const mlVector3D& v1, const mlVector3D& v2, const mlVector3D& v3, plCollisionMaterial* m);
  void Serialise(bqSerialiser& s);
};

void GetClosestPointOnLine(mlVector3D& out, const mlVector3D& p0, const mlVector3D& p1, const mlVector3D& x);
float RayIntersectSphere(const mlVector3D& origin, const mlVector3D& direction, const mlVector3D& centre, float r);
bool NoIntersect(float speed, float uMin, float uMax, float vMin, float vMax, float& tFirst, float& tLast);

class plCollisionSceneFaceDataTwo : public plCollisionSceneFaces {
 public:
  plCollisionSceneFaceDataTwo();
  ~plCollisionSceneFaceDataTwo() override;

  // Lets the scene read version-110 files with this form.
  static void Install();

  bool HasIntersectionTest() override { return false; }
  void TestRay(plSceneIntersectionResult& result, const mlVector3D& start, const mlVector3D& end) override;
  void TestCylinder(plSceneIntersectionResult& result, const mlVector3D& start, const mlVector3D& end,
                    float radius) override;
  void GetFirstCollision(plSceneIntersectionResult& result, const plCollisionModelPath& path,
                         plCollisionSceneCache* cache) override;
  void GetIntersection(plSceneIntersectionResult& result, const plCollisionModel& model,
                       plCollisionSceneCache* cache) override {}
  bool IsMaterialInDatabase(const plCollisionMaterial* material) const override;
  int GetMemorySize() override;
  qlSceneNode* CreateDisplay() override;
  qlSceneNode* CreateDisplayFaceNormals() override;
  void Serialise(bqSerialiser& s) override;

  void GetFirstCollisionSphere(plSceneIntersectionResult& result, const plCollisionModelPath& path);
  void GetFirstCollisionBox(plSceneIntersectionResult& result, const plCollisionModelPath& path);

  // Tools: replaces the faces and indexes them in a grid of that cell size.
  void SetFaces(const plCollisionFaceTwo* faces, int count, float cellSize, int subGridSize);
  int GetFaceCount() const { return m_faceCount; }
  const plCollisionFaceTwo& GetFace(int i) const { return m_faces[i]; }
  const plCollisionSceneGrid& GetGrid() const { return m_grid; }

  static int s_testStamp;

 private:
  void SortLists();
  void SphereQuery(plSceneIntersectionResult& result, const mlVector3D& start, const mlVector3D& end, float r);

  plCollisionSceneGrid m_grid;
  int m_faceCount;
  plCollisionFaceTwo* m_faces;  // 64-byte aligned
};
