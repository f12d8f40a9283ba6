#pragma once
// The rev-layer engine model (the default): idle, low, medium and high revs
// on load and low and high revs off load cross-fade by bell curves over the
// engine speed, weighted by the accelerator; one-shot gear, backfire and
// traction-control sounds, a wind loop; on board the engine is heard as a
// stereo pair with interior layers, and a car far from the listener plays a
// cheaper set of three layers.
#include "sound/SO_EngineSoundImpl.h"

class reRandomSoundNode;
class reSoundCurve;

class soEngineSoundImpl3 : public soEngineSoundImpl {
 public:
  enum Node : int {
    Node_Idle = 0,
    Node_LowAcceleration,
    Node_MedAcceleration,
    Node_HighAcceleration,
    Node_LowDeceleration,
    Node_HighDeceleration,
    Node_Upshift,
    Node_Downshift,
    Node_Backfire,
    Node_TractionControl,
    Node_Wind,
    Node_NearOnLoad,
    Node_NearOffLoad,
    Node_Far,
    Node_InteriorIdle,
    Node_InteriorLow,
    Node_InteriorMed,
    Node_InteriorHigh,
    Node_InteriorLowDeceleration,
    Node_InteriorHighDeceleration,
    Node_Count
  };
  static constexpr int c_mainLayers = 6;
  static constexpr int c_ringSize = 25;

  soEngineSoundImpl3();
  ~soEngineSoundImpl3() override;

  static void BuildSoundCurves();
  static void DeleteSoundCurves();

  void PlayEngineSound(unsigned mask) override;
  void StopSound() override;
  void RescaleLoudness() override;
  void Mute() override;
  void Restore() override;
  void SetReplayVolumeMode(bool on) override;
  void SetEffectsMixLevel(float a, float b) override;
  void EnableDoppler(bool on) override;
  void SetTeleported() override;
  void SetPriorityGroup(int g) override;
  void SetPosition(const mlVector3D& p) override;
  void SetVelocity(const mlVector3D& v) override;
  void SetSlipStreamValue(float v) override { m_slipStream = v; }
  void SetTractionControlLevel(float v) override { m_tractionControl = v; }
  void Tick(float dt, unsigned mask) override;
  void SetEngineSoundData(soEngineSoundData* data) override;
  void SetCameraPosition(int p) override;
  virtual void SetAIMinDistances();
  virtual void InitialiseValues();

  int GetCameraPosition() const { return m_cameraPosition; }
  int GetEntriesInUse() const { return m_entriesInUse; }
  reSoundNode* GetNode(int n) const { return m_nodes[n]; }

  static reSoundCurve* s_idleAccelerationCurve;
  static reSoundCurve* s_lowAccelerationCurve;
  static reSoundCurve* s_medAccelerationCurve;
  static reSoundCurve* s_highAccelerationCurve;
  static reSoundCurve* s_lowDecelerationCurve;
  static reSoundCurve* s_highDecelerationCurve;
  static reSoundCurve* s_aiOnOffCurve;

 private:
  void OpenMainLayers(bool onBoard);
  void AcceleratorModulation();
  void Pitch();
  void Loudness(unsigned mask);
  void Gears(unsigned mask);
  void StartIf(int node, bool start);
  reRandomSoundNode* Random(int node) const;

  float m_previousEngineVelocity;
  int m_previousGear;
  float m_slipStream;
  float m_tractionControl;
  float m_ring[c_ringSize];
  int m_ringIndex;
  int m_entriesInUse;
  int m_averagingCount;
  int m_forcedAcceleratorCounter;
  bool m_rising;
  int m_cameraPosition;
  bool m_stopped;
  bool m_doppler;
  int m_stereoReflectionDelay;
  unsigned m_lastMask;
  reSoundNode* m_nodes[Node_Count];
};
