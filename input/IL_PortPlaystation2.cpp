/*
 * Drives the console's two controller ports through the pad library and models the pad kinds that
 * can be plugged in. A port builds one object per kind at construction, the two Dual Shocks
 * sharing a class, and their inputs point straight into the port's buffer. Its UpdateInternal
 * detects which pad is present, plugs in the matching object and refreshes the buffer, after which
 * ilPort::Update lets that object sample it. Dual Shocks also step through a start-up sequence
 * before their motors or pressure data can be used. Library start-up and shutdown are shared by
 * the ports through s_NumRefs.
 */
#include "input/IL_PortPlaystation2.h"

#include "foundation/OS_IRXManager_PS2.h"
#include "foundation/ZOR_Debug.h"
#include "input/IL_PeripheralConfig.h"
#include "platform/pad/pad.h"

// When set, a port keeps its last buffer instead of reading again if g_haskUpdateCalledThisFrame
// is set.
bool g_syncInputReadsToRefresh = false;

// Ports alive: the first one loads the modules and starts the library, the last one shuts them
// down.
int ilPortPlaystation2::s_NumRefs = 0;
// Pad library work areas for two ports of four slots, indexed port * 4 + slot.
zorMemoryAlignedBlock ilPortPlaystation2::s_AlignedBlock[8];
MultiTap ilPortPlaystation2::s_MultiTap[2];

namespace {
bool Ready(int state) { return state == scePadStateFindCTP1 || state == scePadStateStable; }
}  // namespace

// ---------------------------------------------------------------------------
// Inputs

Playstation2CalibratedAxis::Playstation2CalibratedAxis(const zorString& name, const uint8_t* byte)
    : ilAxisInput(name), m_byte(byte), m_minimum(0), m_centre(0), m_maximum(0) {
  // Starts as the identity: with raw limits 0 and 255 the centre is 127, and RawValue returns the
  // byte unchanged.
  Calibrate(RawMinValue(), (RawMinValue() + RawMaxValue()) / 2, RawMaxValue());
}

void Playstation2CalibratedAxis::Calibrate(int minimum, int centre, int maximum) {
  // Any other order would divide by zero or fold the range.
  if (!(minimum < centre && centre < maximum)) return;
  m_minimum = minimum;
  m_centre = centre;
  m_maximum = maximum;
}

// Maps the calibrated range onto the full raw range in two linear halves, so the calibrated centre
// lands on the middle even when it is off-centre. With calibration 20, 120, 220, byte 170 gives
// 127 + 50 * 128 / 100 = 191, byte 70 gives 50 * 127 / 100 = 63, and byte 10 is clamped to 20 and
// gives 0. Calibrate's strict ordering keeps both divisors above zero.
int Playstation2CalibratedAxis::RawValue() {
  const int rawMin = RawMinValue();
  const int rawMax = RawMaxValue();
  const int mid = (rawMin + rawMax) / 2;
  int v = *m_byte;
  if (v < m_minimum) v = m_minimum;
  if (v > m_maximum) v = m_maximum;
  if (v >= m_centre) return mid + (v - m_centre) * (rawMax - mid) / (m_maximum - m_centre);
  return rawMin + (v - m_minimum) * (mid - rawMin) / (m_centre - m_minimum);
}

Playstation2AxisFromTwoButtons::Playstation2AxisFromTwoButtons(const zorString& name, ilButtonInput* negative,
                                                               ilButtonInput* positive)
    : ilAxisInput(name), m_negative(negative), m_positive(positive) {}

// Opposite buttons held together cancel out and read as centred.
int Playstation2AxisFromTwoButtons::RawValue() {
  const bool n = m_negative->IsDown();
  const bool p = m_positive->IsDown();
  if (n && !p) return -1;
  if (p && !n) return 1;
  return 0;
}

int Playstation2AxisFromTwoPressureButtons::RawValue() {
  // The difference of two pressures that AddPlaystation2PressureButton ranged 0 to 1. Positive at
  // 0.5 with negative at 0 gives 127, truncated from 127.5; the reverse gives -127. Differences
  // below the dead zone read as 0, so light uneven pressure does not drift.
  const float d = m_positive->Value() - m_negative->Value();
  if ((d < 0.0f ? -d : d) < m_deadZone) return 0;
  return int(255.0f * d);
}

// ---------------------------------------------------------------------------
// Building blocks

ilPeripheralPlaystation2::ilPeripheralPlaystation2(ilPeripheralType type, const zorString& name, int port,
                                                   int slot, uint8_t* raw)
    : ilPeripheral(type, name), m_port(port), m_slot(slot), m_raw(raw) {}

bool ilPeripheralPlaystation2::GetAnalogState() const {
  // Reads into a scratch buffer: the shared one holds button bytes that UpdateInternal has already
  // inverted, and a raw read would undo that.
  unsigned char scratch[ilPortPlaystation2::c_bufferSize] = {};
  const int n = scePadRead(m_port, m_slot, scratch);
  if (n == 0) return false;
  if (n != ilPortPlaystation2::c_bufferSize)
    zorFATAL("ilPeripheralPlaystation2::GetAnalogState() unexpectedly got %d bytes of data\n", n);
  // The same test on byte 1 that UpdateInternal uses to decide whether bytes 4 to 7 carry stick
  // data.
  return (scratch[1] & 0x0F) >= 2;
}

ilButtonInput* ilPeripheralPlaystation2::AddPlaystation2Button(int byte, uint8_t bit, const char* name) {
  // The input keeps a pointer into the raw buffer, not a copy, so the buffer must outlive the
  // peripheral and must not move.
  ilButtonInput* b = new Playstation2Button(name, m_raw + byte, bit);
  AddButton(b);
  return b;
}

ilButtonInput* ilPeripheralPlaystation2::AddPlaystation2AnalogButton(int byte, const char* name) {
  ilButtonInput* b = new Playstation2AnalogButton(name, m_raw + byte);
  AddButton(b);
  return b;
}

ilAxisInput* ilPeripheralPlaystation2::AddPlaystation2PressureButton(int byte, float min, float max,
                                                                     const char* name) {
  ilAxisInput* a = new Playstation2PressureButton(name, m_raw + byte);
  // Bit 0 marks a single-range or pressure input; the bits already set are kept.
  a->SetFlags(a->Flags() | 1u);
  a->SetRange(min, max);
  AddAxis(a);
  return a;
}

ilAxisInput* ilPeripheralPlaystation2::AddPlaystation2Axis(int byte, float min, float max, float deadZone,
                                                           const char* name) {
  Playstation2Axis* a = new Playstation2Axis(name, m_raw + byte);
  a->SetRangeWithDeadZone(min, max, deadZone);
  AddAxis(a);
  return a;
}

ilAxisInput* ilPeripheralPlaystation2::AddPlaystation2Axis(int byte, float min, float max, const char* name) {
  Playstation2Axis* a = new Playstation2Axis(name, m_raw + byte);
  a->SetFlags(a->Flags() | 1u);
  a->SetRange(min, max);
  AddAxis(a);
  return a;
}

void ilPeripheralPlaystation2::AddPlaystation2AxisWithButtons(int byte, float min, float max, float deadZone,
                                                              const char* axis, const char* first,
                                                              const char* second) {
  AddPlaystation2Axis(byte, min, max, deadZone, axis);
  // Both buttons watch the axis byte, so a stick direction can carry action bits like a real
  // button. The thresholds 192 and 64 lie about a quarter of the byte range in from either end.
  AddButton(new Playstation2DigitizedAxis(first, m_raw + byte, 192));
  AddButton(new Playstation2DigitizedAxis(second, m_raw + byte, 64));
}

void ilPeripheralPlaystation2::AddPlaystation2CalibratedAxisWithButtons(int byte, float min, float max,
                                                                        const char* axis, const char* first,
                                                                        const char* second) {
  ilAxisInput* a = new Playstation2CalibratedAxis(axis, m_raw + byte);
  a->SetRange(min, max);
  AddAxis(a);
  AddButton(new Playstation2DigitizedAxis(first, m_raw + byte, 192));
  AddButton(new Playstation2DigitizedAxis(second, m_raw + byte, 64));
}

// Creates the four buttons and combines them into two axes. The first button given to an axis is
// its negative side, so Left and Up read -1 and Right and Down read 1. The axes borrow the
// buttons, which the peripheral owns through AddButton.
void ilPeripheralPlaystation2::AddDirectionPadButtons() {
  ilButtonInput* up = AddPlaystation2Button(2, 0x10, "Up");
  ilButtonInput* right = AddPlaystation2Button(2, 0x20, "Right");
  ilButtonInput* down = AddPlaystation2Button(2, 0x40, "Down");
  ilButtonInput* left = AddPlaystation2Button(2, 0x80, "Left");
  ilAxisInput* x = new Playstation2AxisFromTwoButtons("DPad X", left, right);
  x->SetRange(-1.0f, 1.0f);
  AddAxis(x);
  ilAxisInput* y = new Playstation2AxisFromTwoButtons("DPad Y", up, down);
  y->SetRange(-1.0f, 1.0f);
  AddAxis(y);
}

void ilPeripheralPlaystation2::AddSymbolButtons() {
  AddPlaystation2Button(3, 0x10, "Triangle");
  AddPlaystation2Button(3, 0x20, "Circle");
  AddPlaystation2Button(3, 0x40, "Cross");
  AddPlaystation2Button(3, 0x80, "Square");
}

void ilPeripheralPlaystation2::AddTriggerButtons() {
  AddPlaystation2Button(3, 0x01, "L2");
  AddPlaystation2Button(3, 0x02, "R2");
  AddPlaystation2Button(3, 0x04, "L1");
  AddPlaystation2Button(3, 0x08, "R1");
}

void ilPeripheralPlaystation2::AddStartButton() { AddPlaystation2Button(2, 0x08, "Start"); }

void ilPeripheralPlaystation2::AddSelectButton() { AddPlaystation2Button(2, 0x01, "Select"); }

// The right stick comes first in the data, in bytes 4 and 5, then the left one in 6 and 7. The
// direction at the high end of the byte is named first, so Down is the positive side of Y, as on
// the direction pad.
void ilPeripheralPlaystation2::AddLeftRightStickAxes() {
  AddPlaystation2AxisWithButtons(4, -1.0f, 1.0f, 0.2f, "Right X", "AnalogR Right", "AnalogR Left");
  AddPlaystation2AxisWithButtons(5, -1.0f, 1.0f, 0.2f, "Right Y", "AnalogR Down", "AnalogR Up");
  AddPlaystation2AxisWithButtons(6, -1.0f, 1.0f, 0.2f, "Left X", "AnalogL Right", "AnalogL Left");
  AddPlaystation2AxisWithButtons(7, -1.0f, 1.0f, 0.2f, "Left Y", "AnalogL Down", "AnalogL Up");
}

// The four pressure axes must already belong to this peripheral; the combined axes just read them.
// The negative direction is passed first, as for the button version.
void ilPeripheralPlaystation2::AddPlaystation2PressureDPadAxes(ilAxisInput* left, ilAxisInput* right,
                                                               ilAxisInput* up, ilAxisInput* down) {
  Playstation2AxisFromTwoPressureButtons* x = new Playstation2AxisFromTwoPressureButtons("Pressure DPad X", left, right);
  x->SetRangeWithDeadZone(-1.0f, 1.0f, 0.05f);
  AddAxis(x);
  Playstation2AxisFromTwoPressureButtons* y = new Playstation2AxisFromTwoPressureButtons("Pressure DPad Y", up, down);
  y->SetRangeWithDeadZone(-1.0f, 1.0f, 0.05f);
  AddAxis(y);
}

// ---------------------------------------------------------------------------
// Pad kinds

ilDigitalControllerPlaystation2::ilDigitalControllerPlaystation2(int port, int slot, uint8_t* raw)
    : ilDigitalControllerPlaystation2(ilPeripheralType_DigitalController, "Digital Controller", port, slot, raw) {}

// Dual Shocks build on this constructor too, passing their own type and name, so inputs added here
// exist on them as well.
ilDigitalControllerPlaystation2::ilDigitalControllerPlaystation2(ilPeripheralType type, const char* name, int port,
                                                                 int slot, uint8_t* raw)
    : ilPeripheralPlaystation2(type, name, port, slot, raw) {
  AddDirectionPadButtons();
  AddSymbolButtons();
  AddTriggerButtons();
  AddStartButton();
  AddSelectButton();
}

// Shares configurations with both Dual Shocks, because the button names are the same. Entries for
// sticks or pressure inputs that a digital pad lacks are skipped by ApplyFlags.
bool ilDigitalControllerPlaystation2::AcceptsConfig(const ilPeripheralConfig* config) const {
  if (!config) return false;
  const ilPeripheralType t = config->Type();
  return t == ilPeripheralType_DigitalController || t == ilPeripheralType_DualShock ||
         t == ilPeripheralType_DualShock2;
}

void ilDigitalControllerPlaystation2::SetAnalogState(bool analogue, bool lock) {
  scePadSetMainMode(m_port, m_slot, analogue ? 1 : 0, lock ? 3 : 1);
}

ilDualShockPlaystation2::ilDualShockPlaystation2(ilPeripheralType type, int port, int slot, uint8_t* raw)
    : ilDigitalControllerPlaystation2(type, type == ilPeripheralType_DualShock2 ? "Dual Shock 2(R)" : "Dual Shock(R)",
                                      port, slot, raw),
      m_actuatorState(0),
      m_direct{0, 0, 0, 0, 0, 0} {
  AddLeftRightStickAxes();
  AddPlaystation2Button(2, 0x02, "L3");
  AddPlaystation2Button(2, 0x04, "R3");
  if (type == ilPeripheralType_DualShock2) {
    static const char* const c_pressureNames[12] = {
        "Pressure Right", "Pressure Left",  "Pressure Up",     "Pressure Down",
        "Pressure Triangle", "Pressure Circle", "Pressure Cross", "Pressure Square",
        "Pressure L1",    "Pressure R1",    "Pressure L2",     "Pressure R2"};
    ilAxisInput* pressure[12];
    // The pressures follow the sticks in bytes 8 to 19, in the order of c_pressureNames, so i = 6
    // reads "Pressure Cross" from byte 14.
    for (int i = 0; i < 12; ++i) pressure[i] = AddPlaystation2PressureButton(8 + i, 0.0f, 1.0f, c_pressureNames[i]);
    // Right is at index 0 and left at 1, while the function takes left first, hence the swapped
    // indices.
    AddPlaystation2PressureDPadAxes(pressure[1], pressure[0], pressure[2], pressure[3]);
  }
  // Includes ilPeripheralAttribute_Vibration (0x2), by which ilPort picks the peripheral that gets
  // vibration requests.
  m_attributes = 0x102;
  UpdateInternal();
}

ilDualShockPlaystation2::~ilDualShockPlaystation2() {
  StopVibration();
  // State 5 is reached once pressure mode has been entered, so there is nothing to leave in the
  // other states.
  if (m_actuatorState == 5) scePadExitPressMode(m_port, m_slot);
}

// Starts the sequence over. The port keeps and reuses this object, so a newly plugged pad would
// otherwise inherit the previous pad's state and its motors would never be aligned.
void ilDualShockPlaystation2::Connect() { m_actuatorState = 0; }

// Takes at most one step per update, because pad requests finish in the background and waiting
// would stall the frame. State 0 asks about motors, 1 requests their alignment, 2 waits for it, 3
// can vibrate, 4 waits for pressure mode and 5 has it. A failed request returns to the state that
// issued it and is tried again; -1 means the pad did not report two motors and ends the sequence.
void ilDualShockPlaystation2::UpdateInternal() {
  switch (m_actuatorState) {
    case 0: {
      const int n = scePadInfoAct(m_port, m_slot, -1, 0);
      // Zero motors may just mean that the pad is not ready yet, so the answer counts only once it
      // is.
      if (n == 0 && !Ready(scePadGetState(m_port, m_slot))) break;
      m_actuatorState = n == 2 ? 1 : -1;
      break;
    }
    case 1: {
      // Motor 0 on byte 0 of the direct data, motor 1 on byte 1.
      static const unsigned char c_align[6] = {0, 1, 255, 255, 255, 255};
      if (c_align[0] != 0 || c_align[1] != 1 || c_align[2] != 255 || c_align[3] != 255 || c_align[4] != 255 ||
          c_align[5] != 255)
        zorFATAL("ilDualShockPlaystation2::UpdateInternal -- bad parameters to scePadSetActAlign (%i, %i, %i, %i, "
                 "%i, %i)",
                 c_align[0], c_align[1], c_align[2], c_align[3], c_align[4], c_align[5]);
      // When the request is not taken, the state stays at 1 and it is issued again on the next
      // update.
      if (scePadSetActAlign(m_port, m_slot, c_align) != 0) m_actuatorState = 2;
      break;
    }
    case 2: {
      const int r = scePadGetReqState(m_port, m_slot);
      if (r == scePadReqStateFaild) m_actuatorState = 1;
      else if (r == scePadReqStateComplete) m_actuatorState = 3;
      break;
    }
    case 3:
      // A plain Dual Shock stays in this state for good; a Dual Shock 2 moves on when the library
      // accepts the request.
      if (m_type == ilPeripheralType_DualShock2 && scePadEnterPressMode(m_port, m_slot) == 1) m_actuatorState = 4;
      break;
    case 4: {
      const int r = scePadGetReqState(m_port, m_slot);
      if (r == scePadReqStateFaild) m_actuatorState = 3;
      else if (r == scePadReqStateComplete) m_actuatorState = 5;
      break;
    }
    default: break;
  }
}

void ilDualShockPlaystation2::SendMotors(const char* operation) {
  // Before the motors are aligned a command is dropped, not queued: m_direct keeps the values, but
  // nothing is sent until the next call.
  if (m_actuatorState < 3) return;
  const uint8_t* d = m_direct;
  // Motor 0 is on or off, so its byte must be 0 or 1, and bytes 2 to 5 have no motor assigned by
  // the alignment in state 1.
  if (d[0] > 1 || d[2] || d[3] || d[4] || d[5])
    zorFATAL("ilDualShockPlaystation2::%s -- bad parameters to scePadSetActDirect (%i, %i, %i, %i, %i, %i)",
             operation, d[0], d[1], d[2], d[3], d[4], d[5]);
  scePadSetActDirect(m_port, m_slot, m_direct);
}

void ilDualShockPlaystation2::Vibrate(float gate, float strength, int unused) {
  // The gate acts as a switch and its size has no effect; a strength of 1 or less also stops both
  // motors.
  if (strength <= 1.0f || gate <= 0.0f) {
    m_direct[0] = 0;
    m_direct[1] = 0;
  } else {
    // The slow motor handles weak effects and the quick one stronger ones, overlapping above 50
    // and below 60. Strength 40 gives slow 200 alone, 55 gives slow 275 capped to 255 plus quick,
    // and 100 gives quick alone. The cap comes before the cast, which would otherwise wrap 275 to
    // 19.
    const float slow = 5.0f * strength;
    m_direct[1] = strength < 60.0f ? uint8_t(slow < 255.0f ? int(slow) : 255) : 0;
    m_direct[0] = strength > 50.0f && strength < 500.0f ? 1 : 0;
  }
  SendMotors("Vibrate");
}

void ilDualShockPlaystation2::VibrateSlowMotor(float value) {
  // Written as a negated test so that NaN also becomes 0; converting NaN to an integer would be
  // undefined. In range, 0.5 gives 127.
  if (!(value > 0.0f)) value = 0.0f;
  if (value > 1.0f) value = 1.0f;
  m_direct[1] = uint8_t(255.0f * value);
  SendMotors("VibrateSlowMotor");
}

void ilDualShockPlaystation2::VibrateQuickMotor(float value) {
  // The quick motor has no speeds, so a value above 0.01 simply switches it on.
  m_direct[0] = value > 0.01f ? 1 : 0;
  SendMotors("VibrateQuickMotor");
}

void ilDualShockPlaystation2::StopVibration() {
  m_direct[0] = 0;
  m_direct[1] = 0;
  SendMotors("StopVibration");
}

ilJoystickPlaystation2::ilJoystickPlaystation2(int port, int slot, uint8_t* raw)
    : ilPeripheralPlaystation2(ilPeripheralType_Joystick, "Joystick", port, slot, raw) {
  AddDirectionPadButtons();
  AddSymbolButtons();
  AddTriggerButtons();
  AddStartButton();
  AddSelectButton();
  // Uses the stick names and bytes of the Dual Shock, but with calibrated axes, which follow the
  // stick linearly with no dead zone.
  AddPlaystation2CalibratedAxisWithButtons(4, -1.0f, 1.0f, "Right X", "AnalogR Right", "AnalogR Left");
  AddPlaystation2CalibratedAxisWithButtons(5, -1.0f, 1.0f, "Right Y", "AnalogR Down", "AnalogR Up");
  AddPlaystation2CalibratedAxisWithButtons(6, -1.0f, 1.0f, "Left X", "AnalogL Right", "AnalogL Left");
  AddPlaystation2CalibratedAxisWithButtons(7, -1.0f, 1.0f, "Left Y", "AnalogL Down", "AnalogL Up");
}

ilNeGconPlaystation2::ilNeGconPlaystation2(int port, int slot, uint8_t* raw)
    : ilPeripheralPlaystation2(ilPeripheralType_NeGcon, "NeGcon(R)", port, slot, raw) {
  AddDirectionPadButtons();
  AddSymbolButtons();
  AddStartButton();
  AddPlaystation2Button(3, 0x08, "R1");
  // Bytes 5 and 6 feed two inputs apiece, a button here and a pedal axis below, so a configuration
  // can bind either form.
  AddPlaystation2AnalogButton(5, "I Button");
  AddPlaystation2AnalogButton(6, "II Button");
  // The digital L1 shares byte 7 with the analogue L value.
  AddPlaystation2Button(7, 0x01, "L1");
  AddPlaystation2CalibratedAxisWithButtons(4, -1.0f, 1.0f, "Wheel", "WheelLeft", "WheelRight");
  AddPlaystation2Axis(5, 0.0f, 1.0f, "Right Pedal");
  AddPlaystation2Axis(6, 0.0f, 1.0f, "Left Pedal");
  AddPlaystation2Axis(7, 0.0f, 1.0f, "Pressure L1");
}

// The name differs from the one in the type table. This does not affect configuration, which is
// matched by type number.
ilNamcoGunPlaystation2::ilNamcoGunPlaystation2(int port, int slot, uint8_t* raw)
    : ilPeripheralPlaystation2(ilPeripheralType_NamcoGun, "Namco/Konami GunCON(R)", port, slot, raw) {
  AddDirectionPadButtons();
  AddPlaystation2Button(3, 0x20, "Trigger");
  AddPlaystation2Button(3, 0x40, "B Button");
  ilAxisInput* x = new GunPositionXAxis("X Position", m_raw + 4);
  // The ranges make the aiming position come out as 0 to 320 across and 0 to 200 down.
  x->SetRange(0.0f, 320.0f);
  AddAxis(x);
  ilAxisInput* y = new GunPositionYAxis("Y Position", m_raw + 6);
  y->SetRange(0.0f, 200.0f);
  AddAxis(y);
}

// ---------------------------------------------------------------------------
// Port

ilPortPlaystation2::ilPortPlaystation2(ilPortID id, const zorString& name, ilPeripheralType preferred)
    : ilPort(id, name, preferred),
      m_port(0),
      m_slot(0),
      m_controllerID(0),
      m_buffer{},
      m_dualShock(nullptr),
      m_dualShock2(nullptr),
      m_digital(nullptr),
      m_joystick(nullptr),
      m_negcon(nullptr),
      m_gun(nullptr),
      m_workArea(nullptr) {
  if (s_NumRefs == 0) {
    // The module has to be loaded before scePadInit, which talks to it on the I/O processor.
    osIRXManager_PS2::LoadModule("padman.irx", zorString());
    for (MultiTap& tap : s_MultiTap) {
      tap.LoadMtapIRX();
      tap.Startup();
    }
    if (scePadInit(0) != 1) zorFATAL("ilPortPlaystation2::ilPortPlaystation2() - scePadInit() failed\n");
  }
  ++s_NumRefs;
  SetPortAndSlotNumbers();
  // Port 1, slot 0 uses block 4. A block stays allocated when its port closes while others remain
  // open, so reopening the port reuses it.
  zorMemoryAlignedBlock& block = s_AlignedBlock[m_port * 4 + m_slot];
  m_workArea = block.GetAlignedMemory() ? block.GetAlignedMemory() : block.Allocate(256, 64);
  // The library keeps using the work area for as long as the port is open.
  if (scePadPortOpen(m_port, m_slot, m_workArea) != 1)
    zorFATAL("ilPortPlaystation2::ilPortPlaystation2() - scePadPortOpen() failed, port %d slot %d\n", m_port,
             m_slot);
  m_controllerID = 0;
  // Must follow the port numbering and opening: the peripherals copy the port and slot numbers,
  // and the Dual Shock constructors already query the pad.
  InitialisePeripherals();
}

ilPortPlaystation2::~ilPortPlaystation2() {
  scePadPortClose(m_port, m_slot);
  // Empties the list before ShutdownPeripherals deletes the objects, so that the base destructor,
  // which clears the list again, finds no dangling pointers.
  RemoveAllPeripherals();
  ShutdownPeripherals();
  if (--s_NumRefs == 0) {
    // The library is ended before its work areas are freed.
    scePadEnd();
    for (zorMemoryAlignedBlock& block : s_AlignedBlock) block.Deallocate();
    for (MultiTap& tap : s_MultiTap) tap.Shutdown();
  }
}

void ilPortPlaystation2::SetPortAndSlotNumbers() {
  // ID 1 is the second connector and other IDs fall back to the first. The slot is fixed at 0.
  m_port = GetID() == 1 ? 1 : 0;
  m_slot = 0;
}

// Builds the objects for the supported pad kinds at once, all reading m_buffer. The port keeps
// them for its whole life and plugs in the one that matches the pad, so changing pads allocates no
// new inputs and keeps their mappings.
void ilPortPlaystation2::InitialisePeripherals() {
  m_dualShock = new ilDualShockPlaystation2(ilPeripheralType_DualShock, m_port, m_slot, m_buffer);
  m_dualShock2 = new ilDualShockPlaystation2(ilPeripheralType_DualShock2, m_port, m_slot, m_buffer);
  m_digital = new ilDigitalControllerPlaystation2(m_port, m_slot, m_buffer);
  m_joystick = new ilJoystickPlaystation2(m_port, m_slot, m_buffer);
  m_negcon = new ilNeGconPlaystation2(m_port, m_slot, m_buffer);
  m_gun = new ilNamcoGunPlaystation2(m_port, m_slot, m_buffer);
}

void ilPortPlaystation2::ShutdownPeripherals() {
  delete m_dualShock;
  delete m_dualShock2;
  delete m_digital;
  delete m_joystick;
  delete m_negcon;
  delete m_gun;
  m_dualShock = m_dualShock2 = nullptr;
  m_digital = nullptr;
  m_joystick = nullptr;
  m_negcon = nullptr;
  m_gun = nullptr;
}

// Select (0x01) and Start (0x08) held together, with other buttons ignored. Taken straight from
// the buffer, so it works whatever the configuration; it relies on UpdateInternal's inversion,
// where a set bit means held.
bool ilPortPlaystation2::SoftResetIsPressed() { return (m_buffer[2] & 0x09) == 0x09; }

// The extended ID is more specific and wins when there is one. The -1 for an unknown pad matches
// no case in CreatePeripheral, so nothing gets plugged in.
int ilPortPlaystation2::DetectControllerID() {
  const int current = scePadInfoMode(m_port, m_slot, InfoModeCurID, 0);
  if (current == 0) return -1;
  const int extended = scePadInfoMode(m_port, m_slot, InfoModeCurExID, 0);
  return extended >= 1 ? extended : current;
}

// Selects one of the prebuilt objects and allocates nothing, despite the name. Null means the ID
// is not supported.
ilPeripheral* ilPortPlaystation2::CreatePeripheral(int id) {
  ilPeripheral* p = nullptr;
  switch (id) {
    case 3:
    case 6: p = m_gun; break;
    case 2: p = m_negcon; break;
    case 5: p = m_joystick; break;
    case 4:
      // A pad without motors is a plain digital controller; one with motors goes on to the Dual
      // Shock case.
      if (scePadInfoAct(m_port, m_slot, -1, 0) == 0) {
        p = m_digital;
        break;
      }
      // A pad with motors in digital mode is still a Dual Shock.
      [[fallthrough]];
    case 7: {
      // Both Dual Shocks report the same ID, so support for pressure mode tells them apart.
      ilDualShockPlaystation2* pad = scePadInfoPressMode(m_port, m_slot) == 1 ? m_dualShock2 : m_dualShock;
      pad->Connect();
      p = pad;
      break;
    }
    default: break;
  }
  // Recorded for supported pads only. After an unsupported ID the port has no primary peripheral,
  // and detection runs again on the next update.
  if (p) m_controllerID = id;
  return p;
}

void ilPortPlaystation2::UpdateInternal(bool first) {
  if (first) {
    for (int i = 0; i < 2; ++i) {
      const int state = s_MultiTap[0].Update(m_port);
      if (state == 0 || state == 2) RemoveAllPeripherals();
    }
    s_MultiTap[0].PerFrame();
  }
  if (!s_MultiTap[m_port].IsPresent() && m_slot != 0) return;
  const int state = scePadGetState(m_port, m_slot);
  if (state == scePadStateDisconn) {
    // With the list empty the port has no primary, so its buttons and axes read 0 until a pad
    // returns.
    RemoveAllPeripherals();
    return;
  }
  // In other states the pad is still being identified or is busy; the peripheral and the last data
  // are kept.
  if (!Ready(state)) return;
  if (PrimaryPeripheral()) {
    const int id = DetectControllerID();
    // A changed ID means a different pad or a mode switch on the same one. The old peripheral is
    // removed first, so that two never sample the same buffer.
    if (id != m_controllerID) {
      RemoveAllPeripherals();
      if (ilPeripheral* p = CreatePeripheral(id)) {
        AddPeripheral(p);
        SetPrimaryPeripheral(p);
      }
    }
  } else if (ilPeripheral* p = CreatePeripheral(DetectControllerID())) {
    AddPeripheral(p);
    SetPrimaryPeripheral(p);
  }
  if (g_haskUpdateCalledThisFrame && g_syncInputReadsToRefresh) return;
  // With no new data, returning here also avoids inverting the button bytes of the last read a
  // second time, which would turn released buttons into held ones.
  if (scePadRead(m_port, m_slot, m_buffer) == 0) return;
  // The pad reports a held button as 0. Inverted, a set bit means held: 0xF7 becomes 0x08, Start
  // alone.
  m_buffer[2] = uint8_t(~m_buffer[2]);
  m_buffer[3] = uint8_t(~m_buffer[3]);
  // Without stick data the four bytes are set to the centre. On a -1 to 1 axis 127 maps to about
  // -0.004, well inside the 0.2 dead zone, so the sticks read as at rest.
  if ((m_buffer[1] & 0x0F) < 2) m_buffer[4] = m_buffer[5] = m_buffer[6] = m_buffer[7] = 127;
}
