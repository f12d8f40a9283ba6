#pragma once
// Engine-sound models. soEngineSoundImpl holds the engine state every model
// shares (rev range, revs, accelerator, gear, speed, the subject-car flag and
// the listener distance the car sound manager reads) and is, on its own, the
// simplest model: six tones (idle, throttle on and off, gear, turbo, wind)
// whose loudness and pitch follow the rev fraction and a smoothed accelerator.
#include "foundation/ML_Vector.h"

class reSoundNode;
class soEngineSoundData;

class soEngineSoundImpl {
 public:
  enum Node : int { Node_Idle = 0, Node_ThrottleOn, Node_ThrottleOff, Node_Gear, Node_Turbo, Node_Wind, Node_Count };

  soEngineSoundImpl();
  virtual ~soEngineSoundImpl();

  virtual void PlayEngineSound(unsigned mask);
  virtual void StopSound();
  virtual void SetLoudness(float l);
  virtual void RescaleLoudness();
  virtual void Mute();
  virtual void Restore();
  virtual void SetReplayVolumeMode(bool on);
  virtual void SetEffectsMixLevel(float a, float b);
  virtual void EnableDoppler(bool on);
  virtual void SetIsSubjectCar(bool subject);
  virtual void SetTeleported();
  virtual void SetPriorityGroup(int) {}
  virtual void SetMinEngineVelocity(float v) { m_minEngineVelocity = v; }
  virtual void SetEngineVelocityRange(float v) { m_engineVelocityRange = v; }
  virtual void SetPosition(const mlVector3D& p);
  virtual void SetVelocity(const mlVector3D& v);
  virtual void SetEngineVelocity(float v) { m_engineVelocity = v; }
  virtual void SetAccelerator(float a);
  virtual void SetFwdVelocity(float v);
  virtual void SetGear(int g) { m_gear = g; }
  virtual void SetSlipStreamValue(float) {}
  virtual void SetTractionControlLevel(float) {}
  virtual void Tick(float dt, unsigned mask);
  virtual void SetDistanceToMic(float d) { m_distanceToMic = d; }
  virtual float GetDistanceToMic() { return m_distanceToMic; }
  virtual void SetEngineSoundData(soEngineSoundData* data);
  virtual void SetCameraPosition(int) {}

  bool IsSubjectCar() const { return m_isSubjectCar; }
  float GetLoudnessFactor() const { return m_loudnessFactor; }
  float GetAccelerator() const { return m_accelerator; }
  const soEngineSoundData* GetEngineSoundData() const { return m_data; }
  // Inspection for tests and tools: this model's six nodes.
  reSoundNode* GetNode(int n) const { return m_nodes[n]; }

 protected:
  // For the other models: the shared state only, none of this model's nodes.
  struct SharedOnly {};
  explicit soEngineSoundImpl(SharedOnly);

  float m_minEngineVelocity;
  float m_engineVelocityRange;
  float m_engineVelocity;
  float m_accelerator;
  int m_gear;
  float m_fwdVelocity;
  soEngineSoundData* m_data;
  bool m_isSubjectCar;
  float m_loudnessFactor;
  float m_distanceToMic;

 private:
  soEngineSoundImpl(const soEngineSoundImpl&) = delete;
  soEngineSoundImpl& operator=(const soEngineSoundImpl&) = delete;
  void InitialiseValues();
  void GearChangeModulation(unsigned mask);
  void CalculateFrequencyScalars();
  void AcceleratorModulation();
  void ComponentLoudness();
  void ComponentPitch();

  float* m_dampingBuffer;
  int m_dampingBufferSize;
  int m_dampingIndex;
  int m_forcedAcceleratorCounter;
  float m_previousEngineVelocity;
  int m_previousGear;
  int m_gearChangeFrames;
  int m_averagingCount;
  bool m_rising;
  float m_revFraction;
  float m_speedFraction;
  float m_speedRevProduct;
  bool m_gearChange;
  reSoundNode* m_nodes[Node_Count];
};
