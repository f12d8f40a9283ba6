#pragma once
// Controller devices and their inputs. A peripheral is built from named
// buttons and axes over the bytes its port delivers; a configuration decides
// which action bits its buttons set and which axis answers for which slot.
// Every frame Update gathers the buttons into a held mask and a
// pressed-this-frame mask. Main thread only.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/ZOR_String.h"

class bqSerialiser;
class ilPeripheralConfig;

// 0 "Dual Shock(R)" ... 9 "SteeringWheel"; -1 no type. The input system's
// table has room for types 0-10.
typedef int ilPeripheralType;
enum {
  ilPeripheralType_None = -1,
  ilPeripheralType_DualShock = 0,
  ilPeripheralType_DualShock2 = 1,
  ilPeripheralType_DigitalController = 2,
  ilPeripheralType_Joystick = 3,
  ilPeripheralType_NeGcon = 4,
  ilPeripheralType_NamcoGun = 5,
  ilPeripheralType_MemoryCard = 6,
  ilPeripheralType_LogitechUSBWheelA = 7,
  ilPeripheralType_LogitechUSBWheelB = 8,
  ilPeripheralType_SteeringWheel = 9,
  ilPeripheralType_TableSize = 11,
};

// Type names as configuration blocks carry them, and back.
extern const std::map<zorString, ilPeripheralType> g_NameToType;
// Null for a type without a name.
const char* ilPeripheralTypeName(ilPeripheralType type);

// Attribute bits of a peripheral.
enum : uint32_t { ilPeripheralAttribute_Vibration = 0x2, ilPeripheralAttribute_ForceFeedback = 0x80 };

class ilNamedObject {
 public:
  explicit ilNamedObject(const zorString& name) : m_name(name) {}
  const zorString& Name() const { return m_name; }

 private:
  zorString m_name;
};

// Name to value, in name order; a name inserted again keeps the later value.
class ilSymbolicMapping {
 public:
  typedef std::map<zorString, unsigned> Map;
  typedef Map::const_iterator const_iterator;
  void insert(const zorString& name, unsigned value) { m_map[name] = value; }
  const_iterator find(const zorString& name) const { return m_map.find(name); }
  // The first entry in name order with that value, or end().
  const_iterator find_by_value(unsigned value) const;
  const_iterator begin() const { return m_map.begin(); }
  const_iterator end() const { return m_map.end(); }
  size_t size() const { return m_map.size(); }
  bool empty() const { return m_map.empty(); }
  void clear() { m_map.clear(); }

 private:
  Map m_map;
};

// The action words of a configuration file: button bits and axis slots.
class ilConfigSymbolicMapping {
 public:
  void ButtonSymbol(const char* name, unsigned bit) { m_buttons.insert(name, bit); }
  void AxisSymbol(const char* name, unsigned slot) { m_axes.insert(name, slot); }
  const ilSymbolicMapping& Buttons() const { return m_buttons; }
  const ilSymbolicMapping& Axes() const { return m_axes; }

 private:
  ilSymbolicMapping m_buttons;
  ilSymbolicMapping m_axes;
};

class ilButtonInput : public ilNamedObject {
 public:
  explicit ilButtonInput(const zorString& name) : ilNamedObject(name), m_mask(0) {}
  virtual ~ilButtonInput() {}
  virtual bool IsDown() = 0;

  uint32_t Mask() const { return m_mask; }
  void SetMask(uint32_t mask) { m_mask = mask; }

 private:
  uint32_t m_mask;  // action bits this button sets; 0 none
};

class ilAxisInput : public ilNamedObject {
 public:
  explicit ilAxisInput(const zorString& name)
      : ilNamedObject(name), m_offset(0.0f), m_scale(1.0f), m_flags(0) {}
  virtual ~ilAxisInput() {}
  virtual float Value();
  virtual int RawValue() = 0;
  virtual int UncalibratedRawValue() { return RawValue(); }
  virtual void Calibrate(int minimum, int centre, int maximum) {}
  virtual int RawMinValue() { return 0; }
  virtual int RawMaxValue() { return 255; }

  // The raw range maps linearly onto [min, max].
  void SetRange(float min, float max);
  float Offset() const { return m_offset; }
  float Scale() const { return m_scale; }
  uint32_t Flags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }

 protected:
  float m_offset;
  float m_scale;
  uint32_t m_flags;  // bit 0: single-range or pressure input
};

// An axis whose rest position, wherever it settles inside the dead zone,
// reads as the middle of the range.
class ilAxisWithDeadZoneInput : public ilAxisInput {
 public:
  explicit ilAxisWithDeadZoneInput(const zorString& name);
  float Value() override;
  void SetRangeWithDeadZone(float min, float max, float deadZone);
  float DeadZone() const { return m_deadZone; }
  float Centre() const { return m_centre; }

 protected:
  float m_deadZone;
  float m_rangeMin;
  float m_rangeMax;
  float m_centre;
  float m_lastValue;
  float m_previousValue;
};

class ilPeripheral : public ilNamedObject {
 public:
  static constexpr unsigned c_numAxisSlots = 32;

  ilPeripheral(ilPeripheralType type, const zorString& name);
  virtual ~ilPeripheral();
  virtual bool AcceptsConfig(const ilPeripheralConfig* config) const;
  virtual void Vibrate(float gate, float strength, int unused) {}
  virtual void VibrateSlowMotor(float value) {}
  virtual void VibrateQuickMotor(float value) {}
  virtual void StopVibration() {}
  virtual void ApplyForceFeedback(int effect, const void* data) {}
  virtual void StopForceFeedback() {}
  virtual void ApplyForceFeedbackNow() {}
  virtual bool RenderToDisplay(void* target, bool flag) { return false; }
  virtual bool GetAnalogState() const { return true; }
  virtual void SetAnalogState(bool analogue, bool lock) {}
  virtual int DebugKeyDownTransit(int key) { return 0; }
  virtual void UpdateInternal() {}
  virtual bqSerialiser& SerialiseRawData(bqSerialiser& s) { return s; }

  void AddButton(ilButtonInput* button) { m_buttons.push_back(button); }
  void AddAxis(ilAxisInput* axis) { m_axes[m_numAxes++] = axis; }

  void Update(bool track);
  uint32_t ButtonDown() const { return m_held & ~m_previousHeld; }
  uint32_t ButtonCurrent() const { return m_held; }
  // 0.0 for an empty slot or one of 32 or more.
  float AxisValue(unsigned slot);
  const ilAxisInput* AxisInSlot(unsigned slot) const { return slot < c_numAxisSlots ? m_axisSlots[slot] : nullptr; }

  // False (and nothing changes) when the configuration is not accepted.
  bool Configure(const ilPeripheralConfig* config, bool keepExisting);
  bool IsConfigured() const { return m_configured; }
  uint32_t Attributes() const { return m_attributes; }
  ilPeripheralType Type() const { return m_type; }
  const std::vector<ilButtonInput*>& Buttons() const { return m_buttons; }
  const std::map<int, ilAxisInput*>& Axes() const { return m_axes; }

 protected:
  ilPeripheralType m_type;
  uint32_t m_attributes;

 private:
  ilPeripheral(const ilPeripheral&) = delete;
  ilPeripheral& operator=(const ilPeripheral&) = delete;

  bool m_configured;
  std::vector<ilButtonInput*> m_buttons;
  std::map<int, ilAxisInput*> m_axes;
  int m_numAxes;
  uint32_t m_held;
  uint32_t m_previousHeld;
  ilAxisInput* m_axisSlots[c_numAxisSlots];
};
