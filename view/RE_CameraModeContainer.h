#pragma once
// reCameraModeContainer: a camera mode whose child nodes are camera modes,
// one of them active. Each frame it updates its live children and shows the
// active child's placement and field of view, or blends them towards a
// target child over a transition. reCameraModeManager is the root of a
// view's camera tree: it keeps a stack of six group/mode pairs to return to
// and the placement the view rendered last frame. Main thread only.
#include "view/RE_CameraMode.h"

class reCameraModeContainer : public reCameraMode {
 public:
  reCameraModeContainer();
  explicit reCameraModeContainer(const char* name);

  // Appends the mode as the last child; the first one added goes live.
  void AddMode(reCameraMode* mode);
  reCameraMode* GetActiveMode() override { return m_activeMode; }
  int GetCameraModeCount() const { return GetChildCount(); }
  // A cut: finishes a running transition first; the same mode again does
  // nothing (no camera cut).
  void SetActiveMode(reCameraMode* mode);
  reCameraMode* GetBlendTarget() const { return m_blendTarget; }
  float GetBlendTimeLeft() const { return m_blendTimeLeft; }
  float GetBlendDuration() const { return m_blendDuration; }
  void SetIgnoreNextInput(bool ignore) { m_ignoreNextInput = ignore; }

  virtual void PrevCameraMode();
  virtual void NextCameraMode();
  virtual void NextCameraMode(float time);
  // A second blend while one runs cuts straight to the new target.
  virtual void BlendToMode(reCameraMode* mode, float time);
  virtual void SetTransitionEnabled(bool enabled) { m_transitionEnabled = enabled; }
  virtual bool IsTransitionEnabled() const { return m_transitionEnabled; }

  void SetActive(bool active) override;
  void SetSubjectCar(reCar* car) override;
  void SetPlayerIndex(int player) override;
  // The change-view button.
  bool InputUpdate() override;
  void doUpdate(float dt) override;
  void CloneData(qlSceneNode& clone) const override;
  // The tree below and including the container; the clone's first child is
  // its active mode.
  reCameraModeContainer* CloneContainer() const;
  // A plain container stores nothing of its own.
  void SerialiseData(bqSerialiser& s) override;
  void Serialise(bqSerialiser& s) override;

 protected:
  void UpdateContainer(float dt);

  reCameraMode* m_activeMode;
  reCameraMode* m_blendTarget;
  bool m_ignoreNextInput;
  float m_blendTimeLeft;
  float m_blendDuration;
  bool m_transitionEnabled;
};

class reCameraModeManager : public reCameraModeContainer {
 public:
  static constexpr int c_stackSize = 6;

  reCameraModeManager();

  // False on a full stack; changes no active mode.
  bool Push(reCameraModeContainer* group, reCameraMode* mode);
  // False on an empty stack; otherwise returns to the top entry's group and
  // mode.
  bool Pop();
  int GetStackTop() const { return m_stackTop; }

  mlVector3D GetPreviousCameraPosition() override { return m_previousCameraPosition; }
  mlQuaternion GetPreviousCameraOrientation() override { return m_previousCameraOrientation; }
  void SetPreviousCameraPosition(const mlVector3D& p) override { m_previousCameraPosition = p; }
  void SetPreviousCameraOrientation(const mlQuaternion& q) override { m_previousCameraOrientation = q; }
  bool InputUpdate() override { return false; }
  void doUpdate(float dt) override;

 private:
  int m_stackTop;
  reCameraModeContainer* m_stackedContainers[c_stackSize];
  reCameraMode* m_stackedModes[c_stackSize];
  mlVector3D m_previousCameraPosition;
  mlQuaternion m_previousCameraOrientation;
};
