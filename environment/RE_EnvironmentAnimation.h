#pragma once
// Moving scenery under a track's "Animation" node: the ferris wheel, the
// drop tower, the blimp circling the circuit and the television helicopter
// that shadows the helicopter camera. The manager makes one controller per
// object found at track set-up and steps them all each race frame; others
// (the start lights) add controllers of their own. Main thread only.
#include <vector>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "racerender/RE_EnvironmentAnimationController.h"

class qlSceneNode;
class reCameraModeHelicopter;
class reSoundNode;

class reFerrisWheelController : public reEnvironmentAnimationController {
 public:
  struct RotationCache {
    qlSceneNode* node;
    mlQuaternion rotation;
  };

  reFerrisWheelController(qlSceneNode* wheel, qlSceneNode* carriages);
  void Update(float step) override;
  void ToggleVisibility() override;

  float GetAngle() const { return m_angle; }
  const std::vector<RotationCache>& GetCarriages() const { return m_cache; }

 private:
  void Collect(qlSceneNode* node);

  qlSceneNode* m_wheel;
  qlSceneNode* m_carriages;
  std::vector<RotationCache> m_cache;
  float m_angle;
};

class reThumperController : public reEnvironmentAnimationController {
 public:
  explicit reThumperController(qlSceneNode* box);
  void Update(float step) override;
  void ToggleVisibility() override;

  int GetState() const { return m_state; }
  float GetDropDistance() const { return m_dropDistance; }
  float GetWait() const { return m_wait; }
  float GetTopHeight() const { return m_topHeight; }

 private:
  qlSceneNode* m_box;
  int m_state;  // 1 dropping, 0 rising
  float m_topHeight;
  float m_dropDistance;
  float m_dropTime;
  float m_wait;
};

class reBlimpController : public reEnvironmentAnimationController {
 public:
  explicit reBlimpController(qlSceneNode* blimp);
  void Update(float step) override;
  void ToggleVisibility() override;

  const mlVector3D& GetStartPosition() const { return m_start; }
  float GetAngle() const { return m_angle; }

 private:
  qlSceneNode* m_blimp;
  mlVector3D m_start;
  float m_angle;  // about the pivot so far
};

class reHelicopterController : public reEnvironmentAnimationController {
 public:
  reHelicopterController(qlSceneNode* body, qlSceneNode* rotor1, qlSceneNode* rotor2);
  void Update(float step) override;
  void ToggleVisibility() override;
  virtual void UpdatePosition(float step);
  virtual void UpdateOrientation(float step);
  virtual void UpdateRotors(float step);

  void SetCameraToFollow(reCameraModeHelicopter* camera) { m_camera = camera; }
  reCameraModeHelicopter* GetCamera() const { return m_camera; }
  void AttachSoundNode(reSoundNode* sound);
  float GetRotorAngle() const { return m_rotorAngle; }

  // The display list both rotors are drawn in.
  static int s_rotorDisplayListIndex;

 private:
  qlSceneNode* m_body;
  qlSceneNode* m_rotor1;
  qlSceneNode* m_rotor2;
  mlVector3D m_lastPosition;
  mlQuaternion m_lastRotation;
  reCameraModeHelicopter* m_camera;
  reSoundNode* m_sound;
  float m_rotorAngle;  // degrees
};

class reEnvironmentAnimationManager {
 public:
  reEnvironmentAnimationManager(qlSceneNode& track, float step);
  virtual ~reEnvironmentAnimationManager();
  virtual void UpdateAll();
  virtual void SetPaused(bool paused) { m_paused = paused; }

  // The manager owns it from then on.
  void AddEnvironmentAnimationController(reEnvironmentAnimationController* c) { m_controllers.push_back(c); }
  reHelicopterController* GetHelicopter() const { return m_helicopter; }
  qlSceneNode* GetHolder() const { return m_holder; }
  int GetControllerCount() const { return int(m_controllers.size()); }
  reEnvironmentAnimationController* GetController(int i) const { return m_controllers[size_t(i)]; }
  bool IsPaused() const { return m_paused; }

 private:
  std::vector<reEnvironmentAnimationController*> m_controllers;
  float m_step;
  bool m_paused;
  reHelicopterController* m_helicopter;
  qlSceneNode* m_holder;
};
