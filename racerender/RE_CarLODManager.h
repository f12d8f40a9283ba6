#pragma once
// reCarLODManager: the scene node under which every car model hangs. Each
// cull it finds the cars that can be seen, gives each a level of detail
// from its distance and the camera's field of view, and moves cars up or
// down in detail so that the visible cars' strip vertices stay within a
// budget, tightened for a while after slow frames. It also gathers the
// textures all cars share into one texture group. The budget is counted
// from each car's precomputed per-level costs; a cull does not allocate.
// Main thread only.
#include <cstdint>
#include <vector>

#include "graphics/scene/QL_SceneNode.h"

class qlTextureGroup;
class qlTextureGroupRegion;
class reCarModel;

class reCarLODManager : public qlSceneNode {
 public:
  enum ModeFlag : int32_t {
    Mode_NoBudget = 0x1,
    Mode_Raise = 0x2,
    Mode_Lower = 0x4,
    Mode_SpikeReduction = 0x8,
  };
  static constexpr int c_maxCars = 30;

  reCarLODManager();
  ~reCarLODManager() override;

  void Update() override;
  void Cull() override;

  // Fatal past 30 cars: the lists are sized so a cull never allocates.
  void AddCar(reCarModel* car, int unused);
  void RemoveAllCars() { m_cars.clear(); }
  int GetCarCount() const { return static_cast<int>(m_cars.size()); }
  reCarModel* GetCarModel(int i) const { return m_cars[size_t(i)]; }
  void SetLODCount(int n);
  void SetLODStartDistance(float d);
  void SetLODFinishDistance(float d);
  void Reset();
  void CaptureCommonTextures(qlTextureGroupRegion* region, uint32_t optimiserFlags);
  void ReleaseCapture();

  // The level a car gets for its distance (the switcher's transform and
  // distance are set too); fov in degrees.
  static void CalculateLODLevel(reCarModel* car, const mlMatrix3x4& modelToCamera, float fov);

  void SetModeFlags(int32_t flags) { m_modeFlags = flags; }
  int32_t GetModeFlags() const { return m_modeFlags; }
  void SetBudget(int32_t budget) { m_budget = budget; }
  int32_t GetBudget() const { return m_budget; }
  void SetForceLevel(bool on, int level) {
    m_forceLevel = on;
    m_forcedLevel = level;
  }
  void SetSubjectCar(reCarModel* car) { m_subjectCar = car; }
  reCarModel* GetSubjectCar() const { return m_subjectCar; }
  void SetSplitScreenFarCars(bool on) { m_splitScreenFarCars = on; }
  void SetRaiseLimit(int n) { m_raiseLimit = n; }
  void SetLoweringPasses(int n) { m_loweringPasses = n; }
  // Views drawn this frame; with two or more, non-subject cars lose detail.
  void SetActiveViewCount(int n) { m_activeViews = n; }
  // Seconds the last frame took to render, and the frame period; spike
  // reduction reads them (the harness fixes them, so runs repeat).
  void SetRenderTime(float seconds, float framePeriod) {
    m_renderTime = seconds;
    m_framePeriod = framePeriod;
  }

  const std::vector<reCarModel*>& GetVisibleCars() const { return m_visible; }
  int32_t GetStripVertices() const { return m_stripVertices; }
  int32_t GetTriangles() const { return m_triangles; }
  int32_t GetHighestLevel() const { return m_highestLevel; }
  int32_t GetLowestLevel() const { return m_lowestLevel; }
  int32_t GetLevelCount() const { return m_levelCount; }
  int32_t GetLevelHistogram(int level) const { return m_histogram[size_t(level)]; }
  int32_t GetVisibleCount() const { return m_visibleCount; }
  int32_t GetHiddenCount() const { return m_hiddenCount; }
  int32_t GetSpikeCounter() const { return m_spikeCounter; }
  // The working budget of the last cull.
  int32_t GetWorkingBudget() const { return m_workingBudget; }
  qlTextureGroup* GetCommonTextures() const { return m_commonTextures; }

  static reCarLODManager* s_instance;

 private:
  bool DetermineVisibility(reCarModel* car);
  int32_t Cost(const reCarModel* car, int level, int32_t* triangles) const;
  void SetCarLevel(reCarModel* car, int level);

  std::vector<reCarModel*> m_cars;
  std::vector<reCarModel*> m_visible;
  std::vector<int32_t> m_snapshot;
  reCarModel* m_subjectCar;
  int32_t m_highestLevel;
  int32_t m_lowestLevel;
  int32_t m_levelCount;
  int32_t m_modeFlags;
  bool m_forceLevel;
  int32_t m_forcedLevel;
  int32_t m_stripVertices;
  int32_t m_triangles;
  int32_t m_budget;
  int32_t m_workingBudget;
  std::vector<int32_t> m_histogram;
  int32_t m_visibleCount;
  int32_t m_hiddenCount;
  int32_t m_raiseLimit;
  int32_t m_loweringPasses;
  int32_t m_spikeCounter;
  qlTextureGroup* m_commonTextures;
  qlTextureGroupRegion* m_captureRegion;
  bool m_splitScreenFarCars;
  int m_activeViews;
  float m_renderTime;
  float m_framePeriod;
};
