/*
 * Turns the bytes of a controller report into named buttons and axes, grouped into one peripheral
 * class per kind of controller. The simple inputs keep a pointer to their report byte and read it
 * only when asked, so overwriting the buffer in place is enough to update them. The buffer must
 * therefore stay at one address and outlive the inputs that point into it. The peripheral base
 * adds inputs by byte index into a buffer it is handed, and the USB wheels derive from it too,
 * with a buffer of their own.
 */
#pragma once
// The console's two pad ports over the pad library (platform/pad/pad.h), the
// pad peripherals and the input classes that read their bytes. Each frame the
// port follows the connection state, recognises the controller, switches to
// the matching peripheral object (six are made up front and reused) and reads
// the 32-byte report: buttons inverted to 1 = pressed, sticks 127 when the
// pad sends none. A multitap is not supported: its hooks do nothing.
#include <cstdint>

#include "foundation/ZOR_MemoryManager.h"
#include "input/IL_Port.h"

// When set together with g_haskUpdateCalledThisFrame, a second update within
// one display refresh skips the pad read. Clear at start-up.
extern bool g_syncInputReadsToRefresh;

// ---------------------------------------------------------------------------
// Inputs over report bytes

class Playstation2Button : public ilButtonInput {
 public:
  Playstation2Button(const zorString& name, const uint8_t* byte, uint8_t bit)
      : ilButtonInput(name), m_byte(byte), m_bit(bit) {}
  // The pointer is followed on each call, so the answer tracks the buffer. A mask with several
  // bits set would count as down when any one of them is set.
  bool IsDown() override { return (*m_byte & m_bit) != 0; }

 private:
  const uint8_t* m_byte;
  uint8_t m_bit;
};

class Playstation2AnalogButton : public ilButtonInput {
 public:
  Playstation2AnalogButton(const zorString& name, const uint8_t* byte) : ilButtonInput(name), m_byte(byte) {}
  // Strictly above the middle: 129 is down, 128 is not, so a byte resting at 127 or 128 reads as
  // released.
  bool IsDown() override { return *m_byte > 128; }

 private:
  const uint8_t* m_byte;
};

// Down below a threshold of 128 or less, above a higher one.
class Playstation2DigitizedAxis : public ilButtonInput {
 public:
  Playstation2DigitizedAxis(const zorString& name, const uint8_t* byte, int threshold)
      : ilButtonInput(name), m_byte(byte), m_threshold(threshold) {}
  // Both comparisons are strict, so the threshold itself is not down. With 64, a byte of 63 is
  // down and 64 is not; with 192, 193 is down and 192 is not. A resting 127 triggers neither.
  bool IsDown() override { return m_threshold <= 128 ? *m_byte < m_threshold : *m_byte > m_threshold; }

 private:
  const uint8_t* m_byte;
  int m_threshold;
};

// Reads its byte exactly as Playstation2Axis does, but the base has no dead zone, so light
// pressure is not swallowed by one.
class Playstation2PressureButton : public ilAxisInput {
 public:
  Playstation2PressureButton(const zorString& name, const uint8_t* byte) : ilAxisInput(name), m_byte(byte) {}
  int RawValue() override { return *m_byte; }

 private:
  const uint8_t* m_byte;
};

class Playstation2Axis : public ilAxisWithDeadZoneInput {
 public:
  Playstation2Axis(const zorString& name, const uint8_t* byte) : ilAxisWithDeadZoneInput(name), m_byte(byte) {}
  int RawValue() override { return *m_byte; }

 private:
  const uint8_t* m_byte;
};

// A byte through a minimum/centre/maximum calibration onto 0-255.
class Playstation2CalibratedAxis : public ilAxisInput {
 public:
  Playstation2CalibratedAxis(const zorString& name, const uint8_t* byte);
  int RawValue() override;
  // Bypasses the three calibration values, so code that measures a device's real travel can read
  // the byte itself.
  int UncalibratedRawValue() override { return *m_byte; }
  // Ignored unless minimum < centre < maximum.
  void Calibrate(int minimum, int centre, int maximum) override;

 private:
  const uint8_t* m_byte;
  // Calibrate accepts only strictly rising values, so the spans on both sides of the centre are at
  // least 1 after it takes effect. For 20, 120 and 240 they are 100 and 120, which is why each
  // half needs its own scale.
  int m_minimum;
  int m_centre;
  int m_maximum;
};

// The two buttons are kept as plain pointers and not deleted here, so they must outlive the axis.
// The range is overridden to -1 to 1 because the inputs are on/off values, not report bytes.
class Playstation2AxisFromTwoButtons : public ilAxisInput {
 public:
  Playstation2AxisFromTwoButtons(const zorString& name, ilButtonInput* negative, ilButtonInput* positive);
  int RawValue() override;
  int RawMinValue() override { return -1; }
  int RawMaxValue() override { return 1; }

 private:
  ilButtonInput* m_negative;
  ilButtonInput* m_positive;
};

class Playstation2AxisFromTwoPressureButtons : public ilAxisWithDeadZoneInput {
 public:
  Playstation2AxisFromTwoPressureButtons(const zorString& name, ilAxisInput* negative, ilAxisInput* positive)
      : ilAxisWithDeadZoneInput(name), m_negative(negative), m_positive(positive) {}
  int RawValue() override;
  // The span of one 0-255 byte taken from another, twice as wide as a single byte; both ends must
  // match what RawValue can return.
  int RawMinValue() override { return -255; }
  int RawMaxValue() override { return 255; }

 private:
  ilAxisInput* m_negative;
  ilAxisInput* m_positive;
};

// High byte first.
class GunPositionAxis : public ilAxisInput {
 public:
  GunPositionAxis(const zorString& name, const uint8_t* bytes) : ilAxisInput(name), m_bytes(bytes) {}
  // Bytes 0x01 and 0x40 give 1 * 256 + 64 = 320. The sum is made in int and can reach 65535;
  // nothing here clamps it to the maximum the derived classes report.
  int RawValue() override { return m_bytes[0] * 256 + m_bytes[1]; }
  int RawMinValue() override { return 0; }

 private:
  const uint8_t* m_bytes;
};

// Differs from the Y axis only in the reported maximum, 320 against 200. The two bytes are
// combined in the base class, so a change to the byte order there affects both axes.
class GunPositionXAxis : public GunPositionAxis {
 public:
  GunPositionXAxis(const zorString& name, const uint8_t* bytes) : GunPositionAxis(name, bytes) {}
  int RawMaxValue() override { return 320; }
};

class GunPositionYAxis : public GunPositionAxis {
 public:
  GunPositionYAxis(const zorString& name, const uint8_t* bytes) : GunPositionAxis(name, bytes) {}
  int RawMaxValue() override { return 200; }
};

// ---------------------------------------------------------------------------
// Peripherals

class ilPeripheralPlaystation2 : public ilPeripheral {
 public:
  // raw is the start of the report that the Add functions index into. A peripheral that is not on
  // a pad port passes -1 as port, as the USB wheels do, so PadPort can be negative and must not be
  // used unchecked as an index.
  ilPeripheralPlaystation2(ilPeripheralType type, const zorString& name, int port, int slot, uint8_t* raw);
  bool GetAnalogState() const override;

  int PadPort() const { return m_port; }
  int PadSlot() const { return m_slot; }

 protected:
  ilButtonInput* AddPlaystation2Button(int byte, uint8_t bit, const char* name);
  ilButtonInput* AddPlaystation2AnalogButton(int byte, const char* name);
  ilAxisInput* AddPlaystation2PressureButton(int byte, float min, float max, const char* name);
  ilAxisInput* AddPlaystation2Axis(int byte, float min, float max, float deadZone, const char* name);
  // The number of arguments picks the overload: a call without a dead zone value, such as the one
  // for a wheel's pedals, lands here.
  ilAxisInput* AddPlaystation2Axis(int byte, float min, float max, const char* name);  // single range
  void AddPlaystation2AxisWithButtons(int byte, float min, float max, float deadZone, const char* axis,
                                      const char* first, const char* second);
  void AddPlaystation2CalibratedAxisWithButtons(int byte, float min, float max, const char* axis,
                                                const char* first, const char* second);
  void AddDirectionPadButtons();
  void AddSymbolButtons();
  void AddTriggerButtons();
  void AddStartButton();
  void AddSelectButton();
  void AddLeftRightStickAxes();
  void AddPlaystation2PressureDPadAxes(ilAxisInput* left, ilAxisInput* right, ilAxisInput* up,
                                       ilAxisInput* down);

  int m_port;
  int m_slot;
  uint8_t* m_raw;
};

class ilDigitalControllerPlaystation2 : public ilPeripheralPlaystation2 {
 public:
  ilDigitalControllerPlaystation2(int port, int slot, uint8_t* raw);
  bool AcceptsConfig(const ilPeripheralConfig* config) const override;
  void SetAnalogState(bool analogue, bool lock) override;

 protected:
  // Lets a derived controller build on the digital one while giving its own type and name.
  ilDigitalControllerPlaystation2(ilPeripheralType type, const char* name, int port, int slot, uint8_t* raw);
};

class ilDualShockPlaystation2 : public ilDigitalControllerPlaystation2 {
 public:
  // type 0 or 1 (with pressure-sensitive buttons).
  ilDualShockPlaystation2(ilPeripheralType type, int port, int slot, uint8_t* raw);
  ~ilDualShockPlaystation2() override;

  void Connect();
  void Vibrate(float gate, float strength, int unused) override;
  void VibrateSlowMotor(float value) override;
  void VibrateQuickMotor(float value) override;
  void StopVibration() override;
  void UpdateInternal() override;

  int ActuatorState() const { return m_actuatorState; }
  // Points at the member array itself, so the pointer is valid only while this object lives and
  // shows later changes.
  const uint8_t* MotorBytes() const { return m_direct; }

 private:
  void SendMotors(const char* operation);

  int m_actuatorState;
  uint8_t m_direct[6];
};

class ilJoystickPlaystation2 : public ilPeripheralPlaystation2 {
 public:
  ilJoystickPlaystation2(int port, int slot, uint8_t* raw);
};

class ilNeGconPlaystation2 : public ilPeripheralPlaystation2 {
 public:
  ilNeGconPlaystation2(int port, int slot, uint8_t* raw);
};

class ilNamcoGunPlaystation2 : public ilPeripheralPlaystation2 {
 public:
  ilNamcoGunPlaystation2(int port, int slot, uint8_t* raw);
};

// Multitaps are not supported; the hooks keep their places.
class MultiTap {
 public:
  void Startup() {}
  void Shutdown() {}
  void PerFrame() {}
  void LoadMtapIRX() {}
  // The result is the same for both ports and says nothing about a multitap; IsPresent is what
  // reports that there is none.
  int Update(int port) { return 1; }
  bool IsPresent() const { return false; }
};

// ---------------------------------------------------------------------------
// Port

class ilPortPlaystation2 : public ilPort {
 public:
  static constexpr int c_bufferSize = 32;

  ilPortPlaystation2(ilPortID id, const zorString& name, ilPeripheralType preferred);
  ~ilPortPlaystation2() override;
  bool SoftResetIsPressed() override;
  void UpdateInternal(bool first) override;
  // Empty because the peripheral objects are kept by the port and used again after a controller
  // change. Deleting one on removal would leave the matching member pointer dangling.
  void DeletePeripheralInternal(ilPeripheral* peripheral) override {}

  int DetectControllerID();
  ilPeripheral* CreatePeripheral(int id);
  void InitialisePeripherals();
  void ShutdownPeripherals();
  void SetPortAndSlotNumbers();

  int CurrentControllerID() const { return m_controllerID; }
  const uint8_t* ReceiveBuffer() const { return m_buffer; }
  int PadPort() const { return m_port; }

 private:
  int m_port;
  int m_slot;
  int m_controllerID;
  // The report the pad peripherals' inputs point into. It is a member array, so its address is
  // fixed for the port's lifetime; moving or reallocating it would leave those inputs reading
  // stale memory.
  uint8_t m_buffer[c_bufferSize];
  // This and the next pointer share one class; the type given at construction, 0 or 1, tells them
  // apart.
  ilDualShockPlaystation2* m_dualShock;
  ilDualShockPlaystation2* m_dualShock2;
  ilDigitalControllerPlaystation2* m_digital;
  ilJoystickPlaystation2* m_joystick;
  ilNeGconPlaystation2* m_negcon;
  ilNamcoGunPlaystation2* m_gun;
  void* m_workArea;

  // The static members are shared by the ports, so changing them in one port affects the other.
  static int s_NumRefs;
  static zorMemoryAlignedBlock s_AlignedBlock[8];
  static MultiTap s_MultiTap[2];
};
