#pragma once
// gxView: one player's window on the race (or the front end): a viewport, a
// scene display rendering the scene through the main camera, the root of the
// player's camera modes and the view's full-screen effects. Update places the
// main camera from the camera modes and guards the frame rate against slow
// renders; Render brackets the scene render with the per-view race rendering.
// gxUIView is the front end's view; gxViewState names the car a view follows.
// Main thread only.
#include <cstdint>

#include "racerender/RE_FullScreenEffectManager.h"

class gxCarReflectionMap;
class qlCamera;
class qlColor;
class qlScene;
class qlSceneNode;
class qlViewport;
class reCameraMode;
class reCameraModeContainer;
class reCameraModeManager;
class reCar;
class reDisplayListManager;
class reSceneDisplay;
class reTrackIntroCameraManager;
class reTrackSideCameraManager;

enum gxCameraDistortionMode : int {
  gxCameraDistortionMode_None = 0,
  gxCameraDistortionMode_HorizontalBlur = 1,  // effect type 0 on trigger 3
  gxCameraDistortionMode_DepthOfField = 2,    // effect type 1 on trigger 0
  gxCameraDistortionMode_Both = 3,
  gxCameraDistortionMode_Keep = 4,
};

// What a view asks of the executor that runs it; the executor installs these
// (null: a lone view, frame 0, no rain frame dropping).
struct gxViewHooks {
  static int32_t (*s_frameCount)();
  static int32_t (*s_activeViewCount)();
  static bool (*s_dropFrameRainStrategy)();
  static void Reset();
};

class gxView {
 public:
  gxView(qlScene* scene, reDisplayListManager& displayListManager);
  virtual ~gxView();

  virtual void Startup() {}
  virtual void Shutdown() {}
  virtual void Update(float dt);
  virtual void Render(qlSceneNode* root);
  virtual void RenderHeadsUpDisplay() {}
  virtual int GetPlayerIndex() const { return m_playerIndex; }
  virtual void SetPlayerIndex(int player) { m_playerIndex = player; }
  virtual const char* GetCameraGroupName() { return "NIL"; }
  virtual const char* GetCameraModeName() { return "NIL"; }
  virtual int GetCameraModeNumber() { return -1; }
  virtual void SetSlewCamera() {}
  virtual void SetPlayerCamera() {}
  virtual void SetTargetingCamera() {}
  virtual void SetReplayCamera() {}
  virtual void SetBlimpCamera() {}
  virtual void PushCamera() {}
  virtual bool PopCamera() { return false; }
  virtual void LookAt(qlSceneNode*) {}
  virtual bool SlewCameraIsActive() { return false; }
  virtual bool PlayerCameraIsActive() { return false; }
  virtual bool TargetingCameraIsActive() { return false; }
  virtual void NotifyCarChanged(reCar*) {}
  virtual void InitCarReflectionMap(qlSceneNode*, bool) {}
  virtual gxCarReflectionMap* GetCarReflectionMap() { return nullptr; }
  virtual reTrackSideCameraManager* GetTrackSideCameraManager() { return nullptr; }
  virtual reTrackIntroCameraManager* GetTrackIntroCameraManager() { return nullptr; }
  virtual reCameraModeContainer* GetReplayCameraModeContainer() { return nullptr; }

  void SetRect(float left, float top, float right, float bottom);
  void SetViewID(int id);
  int GetViewID() const { return m_viewId; }
  void SetBackgroundColor(const qlColor& colour);
  void SetCameraDistortionProperties(gxCameraDistortionMode mode, const reFullScreenEffect_LensProperties& lens);
  // Steps a screen-capture sequence; nothing starts one, so it idles.
  void CaptureFrame();

  bool IsActive() const { return m_active; }
  void SetActive(bool on) { m_active = on; }
  bool AreReflectionsOff() const { return m_reflectionsOff; }
  gxCameraDistortionMode GetDistortionMode() const { return m_distortionMode; }
  int GetDisplayModeBits() const { return m_displayModeBits; }
  const reFullScreenEffect_LensProperties& GetLensProperties() const { return m_lensProperties; }
  qlViewport* GetViewport() const { return m_viewport; }
  reSceneDisplay* GetSceneDisplay() const { return m_sceneDisplay; }
  qlCamera* GetMainCamera() const { return m_mainCamera; }
  reCameraModeManager* GetCameraModeManager() const { return m_cameraModeManager; }
  reFullScreenEffectManager* GetFullScreenEffectManager() const { return m_effectManager; }
  qlScene* GetScene() const { return m_scene; }

  static int s_currentRenderViewID;
  static float s_reflectionEnableThreshold;
  static float s_reflectionDisableThreshold;
  static float s_reflectionRainThreshold;
  static float s_rainEnableThreshold;
  static float s_rainDisableThreshold;

 protected:
  // Restarts the display's motion history after a camera cut.
  void ResetSceneDisplayCamera();
  // The camera-mode manager's field of view, widened on a 16:9 display.
  float ModeFieldOfView() const;
  void GuardRenderTime();
  void UpdateDepthOfField();
  // Whether the active mode takes the depth-of-field blur (the track intro).
  virtual bool WantsDepthOfField(reCameraMode* active) const;

  qlScene* m_scene;
  qlViewport* m_viewport;
  reSceneDisplay* m_sceneDisplay;
  qlCamera* m_mainCamera;
  reCameraModeManager* m_cameraModeManager;
  bool m_reflectionsOff;
  int32_t m_reflectionsOffFrame;
  int32_t m_rainOffFrame;
  int m_captureCountdown;
  int m_captureLength;
  reDisplayListManager* m_displayListManager;
  int m_displayModeBits;
  reFullScreenEffectManager* m_effectManager;
  gxCameraDistortionMode m_distortionMode;
  reFullScreenEffect_LensProperties m_lensProperties;
  int m_viewId;
  int m_playerIndex;
  bool m_active;

 private:
  gxView(const gxView&) = delete;
  gxView& operator=(const gxView&) = delete;
};

// The front end's view; the front-end executor sets its background.
class gxUIView : public gxView {
 public:
  gxUIView(qlScene* scene, reDisplayListManager& displayListManager) : gxView(scene, displayListManager) {}
  ~gxUIView() override {}
};

// The car one player's view follows.
class gxViewState {
 public:
  // States 0 and 1 are found by index while they live.
  explicit gxViewState(int viewIndex);
  ~gxViewState();
  static gxViewState* Get(int viewIndex);

  // Always true. A new car reaches the view, the player's heads-up display
  // (SetCar, then Reset), the car sound and the car detail manager.
  bool SetSubjectCar(reCar* car);
  reCar* GetSubjectCar() const { return m_subjectCar; }
  int GetViewIndex() const { return m_viewIndex; }

  // The executor's views by index (null: none).
  static gxView* (*s_viewForIndex)(int index);
  // The car sound manager's SetSubjectCar for this player (null: no car sound).
  static void (*s_carSoundSubjectCar)(int viewIndex, reCar* car);

 private:
  int m_viewIndex;
  reCar* m_subjectCar;
  static gxViewState* s_states[2];
};

// Between the views and the HUDs of a supersampled frame: the scene is taken
// down to display resolution so that the HUDs draw sharp over it.
void gxGameViewInternal_DownsampleBackbuffer();
extern bool g_downsampleBeforeHUD;
extern int g_hudFilter;
extern bool g_gxDrawMainScene;
