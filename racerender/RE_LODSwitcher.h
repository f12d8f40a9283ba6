#pragma once
// Levels of detail. A model with several levels is one merged tree: every
// mesh surface of the finest model carries, behind its own elements, the
// elements of the matching surfaces of the coarser ones, and a mesh-detail
// behaviour on it draws the run of the current level. The level comes from a
// detail controller; reLODSwitcher is the controller that holds the model,
// chooses the level from a distance value and keeps each level's geometry
// cost. Main thread only.
#include <vector>

#include "foundation/ML_Matrix.h"
#include "graphics/assets/QL_MeshElementBehaviour.h"
#include "graphics/scene/QL_SceneNode.h"

class qlMeshSurface;
class reModelDescription;

class reMeshDetailController : public qlSceneNode {
 public:
  ~reMeshDetailController() override {}
  virtual int GetDetailLevel() = 0;
};

class reMeshDetailElementBehaviour : public qlMeshElementBehaviour {
 public:
  // Level 0's run is (0, 1), the others (0, 0).
  reMeshDetailElementBehaviour(reMeshDetailController* controller, int levelCount);
  reMeshDetailElementBehaviour(const reMeshDetailElementBehaviour& other);
  ~reMeshDetailElementBehaviour() override;

  // Draws the current level's run itself; the surface draws nothing more.
  bool Render(qlMeshSurface* surface, qlMeshElement* element, int elementIndex) override;

  void SetDetailElementRange(int level, int first, int last);
  // False for a level at or past the count.
  bool GetDetailElementRange(int level, int* first, int* last) const;
  int GetLevelCount() const { return m_levelCount; }
  void SetController(reMeshDetailController* controller) { m_controller = controller; }
  reMeshDetailController* GetController() const { return m_controller; }
  // The locked level when one is set, else the controller's (0 without one).
  int GetLevelToDraw() const;

  // -1: none; any other value is drawn by every behaviour instead.
  static int s_lockedLOD;

 private:
  reMeshDetailElementBehaviour& operator=(const reMeshDetailElementBehaviour&) = delete;
  reMeshDetailController* m_controller;
  int* m_ranges;  // first, last per level
  int m_levelCount;
};

class reMeshDetailManager {
 public:
  static void CreateController(qlSceneNode* main, qlSceneNode** detail, int count,
                               reMeshDetailController* controller);
  // Walks the trees in step; a surface whose counterpart in some detail tree
  // is missing or not a mesh gets no detail (a trace warning names it).
  static void AttachTreeDetail(qlSceneNode* main, qlSceneNode** detail, int count,
                               reMeshDetailController* controller);
  static void CreateDetailMesh(qlMeshSurface* surface, qlMeshSurface** detail, int count,
                               reMeshDetailController* controller);
  static void AddDetailToMesh(qlMeshSurface* surface, qlMeshSurface* detail, int level);
  static void AttachController(qlSceneNode* tree, reMeshDetailController* controller);
  // A copy of each detail behaviour, without controller, onto the clone.
  static void CloneElementBehaviour(qlSceneNode* source, qlSceneNode* clone);
};

class reLODSwitcher : public reMeshDetailController {
 public:
  static constexpr int c_maxLevels = 10;

  reLODSwitcher();
  ~reLODSwitcher() override;

  int GetDetailLevel() override { return m_currentLevel; }

  // Loads the merged model through the model archive; false when none came.
  bool LoadModels(const reModelDescription& description);
  qlSceneNode* GetModel() const { return m_model; }

  void SetLODCount(int count);
  int GetLODCount() const { return m_levelCount; }
  void SetLODStartDistance(float distance);
  void SetLODFinishDistance(float distance);
  float GetLODStartDistance() const { return 1.0f / m_start; }
  float GetLODFinishDistance() const { return 1.0f / m_finish; }
  void SetLODPercents(const float* fractions, int count);
  float GetLODPercent(int level) const { return m_fractions[level]; }
  // The level as a continuous value for x, which grows as the model nears.
  float CalcLODLevel(float x) const;
  void SetLODLevel(int level);
  int GetLODLevel() const { return m_currentLevel; }
  void SetLODLevelValue(float value) { m_levelValue = value; }
  float GetLODLevelValue() const { return m_levelValue; }
  void SetCameraDistance(float d) { m_cameraDistance = d; }
  float GetCameraDistance() const { return m_cameraDistance; }
  float GetModelRadius() const { return m_modelRadius; }
  const std::vector<qlGeometryDescription>& GetLevelGeometry() const { return m_levelGeometry; }

 protected:
  void InitLODModel(const char* modelName, const char* directory);
  void UpdateSlope();

  qlSceneNode* m_model;
  int m_currentLevel;
  int m_levelCount;
  float m_levelValue;
  float m_fractions[c_maxLevels];
  float m_start;
  float m_finish;
  float m_slope;
  float m_cameraDistance;
  float m_modelRadius;
  mlMatrix3x4 m_transform;
  std::vector<qlGeometryDescription> m_levelGeometry;
};
