#pragma once
// The driver's buttons and analogue values as the physics' steering demand,
// pedal positions and pitch demand: digital inputs travel at the handling
// data's rates, analogue inputs set the values or, for mixed steering, are
// followed with a lag; a released steer returns to centre. In reverse the
// pedals are swapped when handed over.
class bqSerialiser;
class reCarPhysics;
class reCarStaticData;

class reCarPhysicsInput {
 public:
  reCarPhysicsInput();
  ~reCarPhysicsInput() {}

  void SetZero();
  void SetInternalPointers(reCarPhysics* physics);

  void AccelerateDigital(bool pressed, float dt);
  void BrakeDigital(bool pressed, float dt);
  void AcceleratorAnalog(float v);
  void BrakeAnalog(float v);
  void PitchAnalog(float v);
  void SteerDigital(bool towardsNegative, bool towardsPositive, float dt);
  void SteerAnalogPure(float v, float dt);
  void SteerAnalogMixed(float v, float dt);

  void Update();
  void Serialise(bqSerialiser& s);

  float GetSteer() const { return m_steer; }
  float GetAccelerator() const { return m_accelerator; }
  float GetBrake() const { return m_brake; }
  float GetPitch() const { return m_pitch; }

 private:
  reCarPhysics* m_physics;
  const reCarStaticData* m_staticData;
  float m_steer;
  float m_accelerator;
  float m_brake;
  float m_spare0;
  float m_pitch;
  float m_spare1;
  bool m_spareFlag;
};
