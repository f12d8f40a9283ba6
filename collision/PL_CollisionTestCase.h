#pragma once
// The narrow phase between two entities: a test chosen by the pair's model
// types (sphere 0, polytope 1, box 2, cylinder 3) runs on the two swept
// shapes and leaves one contact. Inside, A is the entity of the lower type;
// every test reports its normal from B towards A, and Test flips it back when
// it swapped the caller's order, so the caller's first entity is always A.
#include "foundation/ML_Vector.h"

class plCollisionEntity;
class plCollisionModelPath;
class plCollisionModelBox;
struct plCollisionBoxCache;

struct plCollisionTestResult {
  void SetCollisionResults(const mlVector3D& position, const mlVector3D& normal, float depth, float time) {
    m_position = position;
    m_normal = normal;
    m_normaliseDir = normal;
    m_depth = depth;
    m_time = time;
  }
  void Clear() {
    m_depth = 0.0f;
    m_time = 2.0f;
  }
  void Flip() {
    m_normal = -m_normal;
    m_normaliseDir = -m_normaliseDir;
  }

  mlVector3D m_position;
  mlVector3D m_normal;        // unit, from B towards A
  mlVector3D m_normaliseDir;  // the separation direction
  float m_depth;
  float m_time;  // 0 at the previous shapes, 1 at the current ones
};

class plCollisionTestCase {
 public:
  typedef bool (plCollisionTestCase::*TestFunction)();

  plCollisionTestCase();

  bool Test(const plCollisionEntity* a, const plCollisionEntity* b, int& cache);
  const plCollisionTestResult& GetResult() const { return m_result; }

  // The tests on two bare paths with their materials' separation scales, for
  // tools and tests; the entity form above fills these in.
  bool TestPaths(const plCollisionModelPath* a, const plCollisionModelPath* b, const mlVector3D& scaleA,
                 const mlVector3D& scaleB, int& cache);

  void CalculateNormaliseDir();
  bool SphereEarlyOut();
  bool SphereSphereTests();
  bool SpherePolytopeTests();
  bool SphereBoxTests();
  bool SphereCylinderTests();
  bool BoxBoxTest();
  bool BoxCylinderTests();
  bool CylinderCylinderTests();
  bool DummyFunction() { return false; }

  static TestFunction s_testFunctionArray[17];

 private:
  bool PlanesTest(int planeCount, float crossingSlack);
  // Box-box helpers.
  bool CheckLastOutcodeBoxBox();
  bool BuildCacheMatricesBoxBox();
  void MoveCaches(const mlVector3D& push);
  bool BuildResult(const mlVector3D& position, const mlVector3D& shift);
  bool GetIntersectionBoxEdgeEdge(mlVector3D& position, mlVector3D& push);

  const plCollisionEntity* m_entityA;
  const plCollisionEntity* m_entityB;
  const plCollisionModelPath* m_pathA;
  const plCollisionModelPath* m_pathB;
  int* m_cache;
  plCollisionTestResult m_result;
  mlVector3D m_normaliseDir;
  mlVector3D m_scaleA;
  mlVector3D m_scaleB;
};

// The deepest way out of Q for the facing edge of P (static), and the
// facing edge's first entry into Q along its relative path (dynamic).
class plCollisionModelCylinder;
void CylinderEdgeVolumeTest(float& depth, mlVector3D& point, const plCollisionModelCylinder& p,
                            const plCollisionModelCylinder& q, const mlVector3D& dir);
bool CylinderEdgeVolumeTestDynamic(plCollisionTestResult& result, const plCollisionModelCylinder& p,
                                   const plCollisionModelCylinder& q, const mlVector3D& rel);
