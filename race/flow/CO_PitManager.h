#pragma once
// A race's pit stops: one coordinator per team's box, a pit display and a
// gauge game per game view, and the scene node the crews hang under. The
// pit-lane observer reports cars entering and leaving their boxes; the
// manager routes each to the coordinator that holds it and, when the car
// is shown in a view, hooks that view's display, gauge game and pit camera
// to the stop.
#include <cstdint>

#include "race/flow/CO_PitTeamCoordinator.h"

class coGolfSwingController;
class gxAnimationPitTeam;
class gxPitHUD;
class mgEntrant;
class qlSceneNode;
class reCar;

class coPitManager {
 public:
  static constexpr int c_teams = 12;
  static constexpr int c_visualCrews = 4;
  static constexpr int c_views = 2;

  coPitManager();
  ~coPitManager();
  coPitManager(const coPitManager&) = delete;
  coPitManager& operator=(const coPitManager&) = delete;

  void Startup();
  void InitialiseCarPointers();
  coPitTeamCoordinator* GetPitTeam(int index) const;
  void CarEntersPit(reCar* car, coPitTeamCoordinator::PitMode mode, float value);
  void CarExitsPit(reCar* car);
  void Update(float dt);
  void Reset();
  void Shutdown();
  gxAnimationPitTeam* RequestVisualCrew();
  void ReleaseVisualCrew(gxAnimationPitTeam* crew);
  coPitTeamCoordinator* CreatePitTeamCoordinator();
  void DeletePitTeamCoordinator(coPitTeamCoordinator* c);

  // The coordinator holding the car (its pitting team's, or the box that
  // took it in when that was full); null for none.
  coPitTeamCoordinator* GetCoordinatorOfCar(const reCar* car) const;
  gxPitHUD* GetPitHUD(int view) const { return m_huds[view]; }
  coGolfSwingController* GetGolfSwingController(int view) const { return m_gauges[view]; }
  qlSceneNode* GetSceneNode() const { return m_sceneNode; }
  // A test may fill the crew slots the game leaves empty.
  void SetVisualCrew(int slot, gxAnimationPitTeam* crew) { m_visualCrews[slot] = crew; }

  static coPitManager* s_instance;

 private:
  coPitTeamCoordinator* m_teams[c_teams];
  gxAnimationPitTeam* m_visualCrews[c_visualCrews];
  coGolfSwingController* m_gauges[c_views];
  gxPitHUD* m_huds[c_views];
  qlSceneNode* m_sceneNode;
};

// The race's pit manager as race control's pit hooks call it: entries and
// exits go to the manager while one lives. Installed by Startup and taken
// off by Shutdown.
void coInstallPitManagerHooks(bool on);
