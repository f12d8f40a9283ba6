#pragma once
// The source of one car's driving inputs for a frame. Every input, from a
// pad, an AI driver, a replay or the linked console, is one 32-bit packed
// word so replays, link play and the pit game can store, send or inspect a
// frame's inputs as one value:
//   bits 8-11 accelerator /15, 12-15 brake /15, 16-23 steering (127 centre),
//   24 left, 25 right, 26 accelerate, 27 brake, 28 gear up, 29 gear down,
//   30 ABS toggle, 31 TCS toggle; bits 0-7 stay 0.
#include <cstdint>

enum : uint32_t {
  reCarInput_NeutralWord = 0x007F0000u,
  reCarInput_AccelShift = 8,
  reCarInput_BrakeShift = 12,
  reCarInput_SteerShift = 16,
  reCarInput_SteerMask = 0x00FF0000u,
  reCarInput_SteerLeft = 1u << 24,
  reCarInput_SteerRight = 1u << 25,
  reCarInput_Accelerate = 1u << 26,
  reCarInput_Brake = 1u << 27,
  reCarInput_GearUp = 1u << 28,
  reCarInput_GearDown = 1u << 29,
  reCarInput_ABSToggled = 1u << 30,
  reCarInput_TCSToggled = 1u << 31,
};

// The 8-bit analogue field at shift as -1..1 (127 is 0).
float PackedToAnalog(unsigned packed, int shift);
// value (-1..1) into the field at shift under mask, clamped to 0..255.
unsigned AnalogToPacked(unsigned packed, float value, int shift, int mask);

// Where the link controllers' messages are written and read; the link
// system installs it (race/), so the car layer never reaches the link.
class reCarControllerLinkChannel {
 public:
  virtual ~reCarControllerLinkChannel() {}
  virtual void PutMessage(unsigned char type) = 0;
  virtual void PutByte(unsigned char b) = 0;
  virtual void PutWord(uint32_t w) = 0;
  virtual unsigned char GetByte() = 0;
  virtual uint32_t GetWord() = 0;
  static reCarControllerLinkChannel* s_instance;
};

class reCarController {
 public:
  reCarController();
  virtual ~reCarController() {}
  virtual void Update() = 0;
  virtual int GetPlayerIndex() const { return 0; }
  virtual void PutLinkControllerMessage(unsigned char carIndex) = 0;
  virtual void OnLinkControllerMessage() = 0;
  virtual void UseLatestControllerInputs() = 0;

  // The word while a car holds the controller, else 0.
  uint32_t GetControllerInputs() const { return m_inUse ? m_packed : 0u; }
  uint32_t GetPackedWord() const { return m_packed; }
  void ResetControllerInputs() { m_packed = reCarInput_NeutralWord; }

  void SetSteeringAnalog(float v);
  void SetAccelerationAnalog(float v);
  void SetBrakeAnalog(float v);
  // Left wins over right; neither clears.
  void SetSteeringDigital(bool left, bool right);
  void SetAccelerationDigital(bool on) { SetBit(on, reCarInput_Accelerate); }
  void SetBrakeDigital(bool on) { SetBit(on, reCarInput_Brake); }
  void SetGearUp(bool on) { SetBit(on, reCarInput_GearUp); }
  void SetGearDown(bool on) { SetBit(on, reCarInput_GearDown); }
  void SetABSToggled() { m_packed |= reCarInput_ABSToggled; }
  void SetTCSToggled() { m_packed |= reCarInput_TCSToggled; }
  void SetPitchAnalog(float v);
  float GetPitchAnalog() const { return m_inUse ? m_pitch : 0.0f; }

  void AddReference();
  void RemoveReference();
  bool IsInUse() const { return m_inUse; }
  // A reader of a controller no car holds (the pit gauge game) marks it.
  void SetInUse(bool on) { m_inUse = on; }
  int GetReferenceCount() const { return m_references; }

  bool m_automaticGears;
  int32_t m_steeringWheel;

 protected:
  void SetBit(bool on, uint32_t bit) {
    if (on) m_packed |= bit;
  }
  // Ghost and AI controllers in a link race: message 8, the index, controller
  // byte 3 and nothing after it.
  void PutNoInputMessage(unsigned char carIndex);
  void SkipLinkMessageByte();

  uint32_t m_packed;
  bool m_inUse;
  float m_pitch;
  int32_t m_references;
};
