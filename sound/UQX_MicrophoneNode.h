#pragma once
// The listener's microphone as a scene node: it follows whatever it hangs
// under and keeps the microphone's position, axes and velocity up to date.
#include "foundation/ML_Vector.h"
#include "graphics/scene/QL_SceneNode.h"

class uqMicrophone3D;

class uqxUtility {
 public:
  static void SetFrameRate(float framesPerSecond) { s_frameRate = framesPerSecond; }
  static float GetFrameRate() { return s_frameRate; }
  static float s_frameRate;  // 60 until set
};

class uqxMicrophoneNode : public qlSceneNode {
 public:
  static constexpr float c_maxSpeedSquared = 47059.6f;

  uqxMicrophoneNode();   // the microphone comes from the device (mask 60)
  ~uqxMicrophoneNode() override;
  void Update() override;
  void SetTeleported() { m_teleported = true; }
  const mlVector3D& GetGlobalPosition() const { return m_lastPosition; }
  uqMicrophone3D* GetMicrophone() const { return m_microphone; }

 private:
  uqMicrophone3D* m_microphone;
  bool m_teleported;
  mlVector3D m_lastPosition;
  mlVector3D m_velocity;  // the last velocity given to the microphone
};
