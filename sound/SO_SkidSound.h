#pragma once
// A car's tyre sounds: a loop each for skidding on road, grass and gravel,
// and a bump per side for running over a kerb's ripple strip, fed each frame
// by the car sound manager with the largest skid per surface over the
// car's wheels and ticked with the car's skid priority (0 silent, bit 1
// road and gravel, bit 2 grass and gravel, bit 4 ripple bumps).
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Vector.h"

class reSoundNode;

// The display's field rate of the region settings: 50 or 59.94 (50 until
// the region is known).
float soRegionFieldRate();

class soSkidSound {
 public:
  static constexpr int c_roadAverageFrames = 5;

  soSkidSound();
  ~soSkidSound();

  void SetRoadSkidForce(float f);
  void SetGrassSkidForce(float f);
  void SetGravelSkidForce(float f);
  void SetForwardVelocity(float v);
  void SetPosition(const mlMatrix3x4& m);
  void SetPosition(const mlVector3D& p);
  void SetVelocity(const mlVector3D& v);
  void SetTeleported();
  void RescaleLoudness();
  void Mute();
  void Restore();
  void EnableDoppler(bool on);
  void Stop();
  void Tick(unsigned char priority);

  // 1: a left-side wheel, 2: a right-side wheel on a ripple strip.
  uint8_t m_rippleFlags;

  bool IsRoadOn() const { return m_road; }
  bool IsGrassOn() const { return m_grass; }
  bool IsGravelOn() const { return m_gravel; }
  float GetRoadPitch() const { return m_roadPitch; }
  float GetRoadLoudness() const { return m_roadLoudness; }
  float GetGrassLoudness() const { return m_grassLoudness; }
  float GetGravelLoudness() const { return m_gravelLoudness; }
  float GetForwardVelocity() const { return m_forwardVelocity; }
  int GetRippleInterval() const { return m_rippleInterval; }
  bool IsStopped() const { return m_stopped; }
  reSoundNode* GetRoadNode() const { return m_roadNode; }
  reSoundNode* GetGrassNode() const { return m_grassNode; }
  reSoundNode* GetGravelNode() const { return m_gravelNode; }
  reSoundNode* GetLeftBumpNode() const { return m_leftBump; }
  reSoundNode* GetRightBumpNode() const { return m_rightBump; }

 private:
  soSkidSound(const soSkidSound&) = delete;
  soSkidSound& operator=(const soSkidSound&) = delete;
  void PlayLoop(reSoundNode* node, bool on, float pitch, float loudness);
  void Ripple();
  void PlayBump(reSoundNode* node);

  bool m_road, m_grass, m_gravel;
  float m_roadPitch, m_roadLoudness;
  float m_grassPitch, m_grassLoudness;
  float m_gravelPitch, m_gravelLoudness;
  float* m_roadRing;
  int m_roadRingIndex;
  int m_roadRingSize;
  float m_forwardVelocity;
  bool m_rippleActive;
  int m_rippleCounter;
  int m_rippleInterval;
  int m_rippleLastSide;
  reSoundNode* m_roadNode;
  reSoundNode* m_grassNode;
  reSoundNode* m_gravelNode;
  reSoundNode* m_leftBump;
  reSoundNode* m_rightBump;
  bool m_stopped;
  bool m_doppler;
};
