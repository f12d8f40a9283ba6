#pragma once
// Wall edges: straight segments of static geometry (a barrier's top or
// foot), each with an outward normal. They answer only the resting-model
// query: how far a model reaches past an edge and which way to push it.
#include "collision/PL_CollisionSceneDatabase.h"
#include "collision/PL_CollisionSceneGrid.h"

struct plEdge {
  mlVector3D m_a;
  mlVector3D m_b;
  mlVector3D m_normal;  // unit, away from the obstacle
  plCollisionMaterial* m_material;
  int m_stamp;  // query stamp of the last query that tested this edge

  bool GetIntersection(plSceneIntersectionResult& result, const plCollisionModel& model);
};

class plCollisionSceneEdgeData : public plCollisionSceneDatabase {
 public:
  static const int c_dataVersion = 1;

  plCollisionSceneEdgeData();
  ~plCollisionSceneEdgeData() override;

  void GetIntersection(plSceneIntersectionResult& result, const plCollisionModel& model,
                       plCollisionSceneCache* cache) override;
  bool HasIntersectionTest() override { return true; }
  void Serialise(bqSerialiser& s) override;

  static const char* GetClassName() { return "CollSceneEdges"; }
  qlSceneNode* CreateDisplay() override;

  // Tools: replaces the edges and indexes them in a grid of that cell size.
  void SetEdges(const plEdge* edges, int count, float cellSize, int subGridSize);
  plCollisionSceneGrid& GetGrid() { return m_grid; }
  const plCollisionSceneGrid& GetGrid() const { return m_grid; }
  int GetEdgeCount() const { return m_edgeCount; }
  const plEdge& GetEdge(int i) const { return m_edges[i]; }

 private:
  plCollisionSceneGrid m_grid;
  int m_edgeCount;
  plEdge* m_edges;
  int m_queryStamp;
};
