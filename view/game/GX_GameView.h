/*
 * Ties a player's camera groups, HUD and reflection map to one view object and records which kind
 * of camera is in use. Control flows both ways: callers pick a camera through the setters, while
 * the racing and pit groups keep a pointer back to the view and call it to switch to the replay
 * camera, to restart the display after a cut or to reach the HUD. The getters hand out raw
 * pointers, and the groups test some of them for null before use.
 */
#pragma once
// gxGameView: one player's in-race view: its camera groups (racing, replay,
// pit, pre-race, track intro), its heads-up display and its car reflection
// map. The camera setters switch groups and set the car detail budget the
// camera needs.
#include "view/game/GX_View.h"

// Names alone are enough here, since the class holds and returns pointers to these types; code
// that calls through them needs their headers.
class gxHeadsUpDisplay;
class gxPitCameraGroup;
class gxPreRaceCameraGroup;
class gxRacingCameraGroup;
class gxReplayCameraGroup;
class reCameraModeHelicopter;
class reCameraModeTargeting;

class gxGameView : public gxView {
 public:
  enum CameraKind : int {
    CameraKind_Slew = 0,
    CameraKind_Player = 1,
    CameraKind_Targeting = 2,
    CameraKind_Replay = 3,
    CameraKind_Blimp = 4,
    CameraKind_TrackIntro = 5,
    CameraKind_Pit = 6,
    CameraKind_PreRace = 7,
  };
  // Replay allows 10000 more than the default, 70000 against 60000.
  static constexpr int c_replayLODBudget = 70000;
  static constexpr int c_defaultLODBudget = 60000;

  gxGameView(qlScene* scene, reDisplayListManager& displayListManager);
  ~gxGameView() override;

  void Startup() override;
  void Shutdown() override;
  void Update(float dt) override;
  void Render(qlSceneNode* root) override;
  void RenderHeadsUpDisplay() override;
  void SetPlayerIndex(int player) override;
  const char* GetCameraGroupName() override;
  const char* GetCameraModeName() override;
  int GetCameraModeNumber() override;
  void SetSlewCamera() override;
  void SetPlayerCamera() override;
  void SetTargetingCamera() override;
  void SetReplayCamera() override;
  void SetBlimpCamera() override;
  void PushCamera() override;
  bool PopCamera() override;
  void LookAt(qlSceneNode* node) override;
  // Answers false whatever m_cameraKind holds; GetCameraKind tells which kind was recorded.
  bool SlewCameraIsActive() override { return false; }
  bool PlayerCameraIsActive() override;
  bool TargetingCameraIsActive() override { return false; }
  void NotifyCarChanged(reCar* car) override;
  void InitCarReflectionMap(qlSceneNode* scene, bool cheap) override;
  gxCarReflectionMap* GetCarReflectionMap() override { return m_carReflectionMap; }
  reTrackSideCameraManager* GetTrackSideCameraManager() override;
  reTrackIntroCameraManager* GetTrackIntroCameraManager() override { return m_trackIntro; }
  reCameraModeContainer* GetReplayCameraModeContainer() override;
  virtual void SetTrackIntroCamera(bool fade);
  virtual void SetPitCamera();
  virtual void SetPreRaceCamera();
  virtual reCameraModeHelicopter* GetHelicopterCamera();

  // The player's HUD (the HUD manager owns it); it draws in the view's
  // rectangle.
  void SetHeadsUpDisplay(gxHeadsUpDisplay* hud);
  gxHeadsUpDisplay* GetHeadsUpDisplay() const { return m_hud; }
  CameraKind GetCameraKind() const { return m_cameraKind; }
  gxRacingCameraGroup* GetRacingGroup() const { return m_racingGroup; }
  gxReplayCameraGroup* GetReplayGroup() const { return m_replayGroup; }
  // The racing group tests this for null, then asks whether the pit group is active, to decide if
  // it may hide the car.
  gxPitCameraGroup* GetPitGroup() const { return m_pitGroup; }
  gxPreRaceCameraGroup* GetPreRaceGroup() const { return m_preRaceGroup; }
  // The display restarts its motion history (a camera cut).
  void ResetDisplayCamera() { ResetSceneDisplayCamera(); }

 protected:
  bool WantsDepthOfField(reCameraMode* active) const override;

 private:
  // Takes kind and detail budget in one call, so that a switch of camera changes the two together.
  void SetCameraKind(CameraKind kind, int budget);

  CameraKind m_cameraKind;
  gxRacingCameraGroup* m_racingGroup;
  gxReplayCameraGroup* m_replayGroup;
  gxPitCameraGroup* m_pitGroup;
  gxPreRaceCameraGroup* m_preRaceGroup;
  reTrackIntroCameraManager* m_trackIntro;
  reCameraModeTargeting* m_targetingCamera;
  gxHeadsUpDisplay* m_hud;
  gxCarReflectionMap* m_carReflectionMap;
};
