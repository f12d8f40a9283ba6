#pragma once
// Track-side camera sets, loaded from a track's camera file.
// reTrackSideCameraManager shows the camera whose stretch of lap holds the
// subject car: each camera owns the track from its trigger point to the
// next camera's, the last one across the line up to the first's.
// reTrackIntroCameraManager plays its cameras in turn for a fixed time each
// (a moving camera for its own length), fading through black between them.
// Camera file: block "<node name>CameraPlacements" holding "Track",
// "NumberOfCameras" and one block per camera named by its file class name,
// in play order (trigger points rising). Main thread only.
#include "foundation/ZOR_String.h"
#include "view/RE_CameraModeContainer.h"

class reTrackSideCameraManager : public reCameraModeContainer {
 public:
  reTrackSideCameraManager();
  explicit reTrackSideCameraManager(const char* name);

  // ".bin" or ".txt", from the archives only (the file-source setting is
  // left at 0). False for another extension, a file that does not open, a
  // wrong block name or a stream that went bad; cameras read before that
  // stay in the set.
  virtual bool LoadCameras(const zorString& path);
  // Not available in this build: fatal.
  virtual void SaveCameras(const zorString& path);

  void Serialise(bqSerialiser& s) override;
  // Reading: false when the set's block or a camera block failed.
  bool SerialiseCameras(bqSerialiser& s);
  void doUpdate(float dt) override;
  bool InputUpdate() override { return false; }
  void CloneData(qlSceneNode& clone) const override;

  const zorString& GetTrackName() const { return m_trackName; }
  void SetTrackName(const zorString& name) { m_trackName = name; }
  // The block name of the set's file.
  zorString GetBlockName() const;
  // The distance choice alone (the container's update not run).
  void ChooseCameraByDistance();

 protected:
  zorString m_trackName;
};

class reTrackIntroCameraManager : public reTrackSideCameraManager {
 public:
  static constexpr float c_cameraTime = 5.0f;
  static constexpr float c_fadeTime = 0.5f;

  explicit reTrackIntroCameraManager(const char* name);

  virtual void FirstCameraMode();
  virtual void EnableFade(bool enabled) { m_fadeEnabled = enabled; }
  void NextCameraMode() override;
  using reTrackSideCameraManager::NextCameraMode;
  void doUpdate(float dt) override;
  void CloneData(qlSceneNode& clone) const override;

  float GetCameraTimeLeft() const { return m_cameraTimeLeft; }
  bool IsFadeStarted() const { return m_fadeStarted; }

  // How long a moving camera runs, or a negative value for a still one.
  // The linear-movement camera's module sets it; unset, every camera is
  // shown for c_cameraTime.
  static float (*s_movingCameraTimePeriod)(reCameraMode* mode);

 protected:
  // The scripted sequences that run on these cameras keep their own clock.
  void RestartCameraTime();

  float m_cameraTimeLeft;
  bool m_fadeStarted;
  bool m_fadeEnabled;
};
