#pragma once
// The curve engine model: ten tones whose loudness and pitch come from curve
// files (".acv", read as mlFunction) over the rev fraction, mixed by the
// smoothed accelerator, the forward speed and the slip-stream.
#include "sound/SO_EngineSoundImpl.h"

class mlFunction;

class soEngineSoundImpl2 : public soEngineSoundImpl {
 public:
  static constexpr int c_nodeCount = 10;
  static constexpr int c_curveCount = 10;
  static constexpr int c_ringSize = 25;
  // The curve files, in the model's order; the last four are read, not used.
  static const char* const c_curveNames[c_curveCount];

  soEngineSoundImpl2();
  ~soEngineSoundImpl2() override;

  void PlayEngineSound(unsigned mask) override;
  void StopSound() override;
  void RescaleLoudness() override;
  void Mute() override;
  void Restore() override;
  void SetReplayVolumeMode(bool on) override;
  void SetEffectsMixLevel(float a, float b) override;
  void EnableDoppler(bool on) override;
  void SetTeleported() override;
  void SetPosition(const mlVector3D& p) override;
  void SetVelocity(const mlVector3D& v) override;
  void SetSlipStreamValue(float v) override { m_slipStream = v; }
  void Tick(float dt, unsigned mask) override;
  void SetEngineSoundData(soEngineSoundData* data) override;
  virtual void InitialiseValues();

  // Node n of 1..10, as the data's channels count them.
  reSoundNode* GetNode(int n) const { return m_nodes[n - 1]; }
  const mlFunction* GetCurve(int i) const { return m_curves[i]; }
  float GetRevFraction() const { return m_revFraction; }

 private:
  void Gears(unsigned mask);
  void AcceleratorModulation();
  void Pitch();
  void Loudness();

  float m_previousEngineVelocity;
  int m_previousGear;
  float m_slipStream;
  float m_revFraction;
  float m_ring[c_ringSize];
  int m_ringIndex;
  int m_averagingCount;
  int m_forcedAcceleratorCounter;
  bool m_rising;
  mlFunction* m_curves[c_curveCount];
  reSoundNode* m_nodes[c_nodeCount];
};
