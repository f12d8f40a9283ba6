#pragma once
// gxRacingCameraGroup ("Racing"): the player's driving cameras, chase far,
// near, air box, driver and front, each with a look-back, plus the pause
// camera and the win sequence. Hides the parts of the subject car that would
// block an on-board camera while the view renders.
#include "view/RE_CameraModeContainer.h"

class gxCarModel;
class gxGameView;
class gxPreRaceCameraGroup;
class qlSceneNode;
class reCameraModeOrbitCam;
class reCameraModeWithLookBack;

class gxRacingCameraGroup : public reCameraModeContainer {
 public:
  enum PlayerCameraMode : int {
    PlayerCameraMode_ChaseFar = 0,
    PlayerCameraMode_Near = 1,
    PlayerCameraMode_AirBox = 2,
    PlayerCameraMode_Driver = 3,
    PlayerCameraMode_Front = 4,
  };

  gxRacingCameraGroup();
  ~gxRacingCameraGroup() override;

  void Initialise();
  void SetOwnerView(gxGameView* view) { m_ownerView = view; }
  void SetMode(PlayerCameraMode mode);
  void SetMode(PlayerCameraMode mode, float time);
  PlayerCameraMode GetMode() const { return m_mode; }
  void NextCameraMode() override;
  using reCameraModeContainer::NextCameraMode;
  void SetInitialCamera(PlayerCameraMode mode);
  PlayerCameraMode GetInitialCameraMode() const { return m_initialMode; }
  void ActivateInitialCamera();
  bool InputUpdate() override;
  void doUpdate(float dt) override;
  void SetFinishRaceMode(bool on);
  bool IsFinishRaceMode() const { return m_finishMode; }
  void SetPauseCamera(bool on);
  bool IsPauseCameraOn() const { return m_pauseCameraOn; }
  void Restart();
  void SetActive(bool active) override;
  void SetSubjectCar(reCar* car) override;
  void PreRender();
  void PostRender();
  void ShowFullSubjectCar();
  void AdjustSubjectCarModelForMultiplayer();

  gxCarModel* GetSubjectCarModel() const { return m_subjectCarModel; }
  reCameraModeWithLookBack* GetCamera(PlayerCameraMode mode) const;
  reCameraModeOrbitCam* GetPauseCamera() const { return m_pauseCamera; }
  gxPreRaceCameraGroup* GetWinGroup() const { return m_winGroup; }

 private:
  // Re-sets the owning view's display camera, marks the microphones cut and
  // steps the view once, so that a camera change shows at once.
  void RefreshOwnerView(bool update);
  bool InPits() const;

  PlayerCameraMode m_mode;
  reCameraModeWithLookBack* m_near;
  reCameraModeWithLookBack* m_chaseFar;
  reCameraModeWithLookBack* m_airBox;
  reCameraModeWithLookBack* m_driver;
  reCameraModeWithLookBack* m_front;
  reCameraModeOrbitCam* m_pauseCamera;
  reCameraMode* m_initialCamera;
  PlayerCameraMode m_initialMode;
  qlSceneNode* m_driverHead;
  gxCarModel* m_subjectCarModel;
  gxPreRaceCameraGroup* m_winGroup;
  bool m_finishMode;
  bool m_pauseCameraOn;
  gxGameView* m_ownerView;
};

// A car's drawn model, or null.
gxCarModel* gxCarModelOf(const reCar* car);
