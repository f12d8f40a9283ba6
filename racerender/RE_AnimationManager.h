#pragma once
// reAnimationManager: the game's side of the animation library. It loads
// and prepares the one driver figure all cars share, clones a driver node
// for each car model, keeps the 22 driver clone maps read from
// "driverCD.bdb" beside the figure, and runs the library's per-step update
// unless paused. The game creates gxAnimationManager. Main thread only.
#include "foundation/ZOR_String.h"
#include "racerender/RE_AnimationCloneMap.h"

class qlSceneNode;
class reAnimationDriver;
class tjDatabase;
class tjObject;

class reAnimationManager {
 public:
  static constexpr int c_cloneMapCount = 22;
  static reAnimationManager* s_instance;
  static reAnimationManager* GetInstance() { return s_instance; }

  reAnimationManager();
  virtual ~reAnimationManager();
  virtual bool LoadGeometry(const zorString& path, const zorString& name);
  virtual void UnloadGeometry();
  virtual reAnimationDriver* CloneDriver();
  virtual void ApplyDriverEffectsTextures() {}
  virtual void ApplyDriverEffectsShaders() {}
  virtual void LoadDriverCloneData(const zorString& path, const zorString& fileName);

  void Startup();
  void Shutdown();
  void BuildEmbeddedActors();
  void Update(float seconds);
  void Pause() { m_paused = true; }
  void UnPause() { m_paused = false; }
  bool IsPaused() const { return m_paused; }
  qlSceneNode* GetDriverGeometry() const { return m_geometry; }

  // Team t, driver d: t * 2 + d for teams 0-7, (t - 1) * 2 + d for 9-11;
  // -1 for team 8, other teams and drivers other than 0 and 1.
  static int GetIndexToDriverCloneMap(int team, int driver);
  reAnimationCloneMap* GetCloneDatabase(int team, int driver);
  bool ApplyCloneData(int team, int driver, qlSceneNode* node, bool highDetail);
  void CollectCloneData(tjDatabase* database, int team, int driver);
  static tjObject* GetCloneData(tjDatabase* database, int id);

 protected:
  bool m_paused;
  qlSceneNode* m_geometry;
  reAnimationCloneMap m_cloneMaps[c_cloneMapCount];

 private:
  reAnimationManager(const reAnimationManager&) = delete;
  reAnimationManager& operator=(const reAnimationManager&) = delete;
};
