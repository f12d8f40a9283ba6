/*
 * Runs steering wheels on USB through the lgdev library: it finds them, reads their position and
 * plays force feedback. A port enumerates devices, opens the one on its USB port and attaches one
 * of two ready-made wheel objects. Updates then start an asynchronous read into m_position, and a
 * later update unpacks that into the byte buffer the wheel's inputs point at. Force requests are
 * queued and sent only when ApplyForceFeedbackNow runs. The device count and enumeration state are
 * static, so the two ports take part in one shared round.
 */
#include "input/IL_PortUSBPlaystation2.h"

#include <cstring>

#include "foundation/OS_IRXManager_PS2.h"
#include "foundation/ZOR_Clock.h"
#include "platform/ee/ee_kernel.h"

int ilPortUSBPlaystation2::s_NumRefs = 0;
int ilPortUSBPlaystation2::s_numDevs = 0;
// The value 1 makes UpdateInternal enumerate again, 0 means both ports have done so, and 2 is the
// start-up value. The library writes it through the pointer passed to the hint calls.
int ilPortUSBPlaystation2::s_enumHint = 2;
bool ilPortUSBPlaystation2::s_port1Checked = false;
bool ilPortUSBPlaystation2::s_port2Checked = false;
bool ilPortUSBPlaystation2::s_waitingOnEnum = false;

namespace {

constexpr int c_centringProperty = LGDEV_PROPERTY_AUTOCENTER;
constexpr int c_typeWheelA = 17;
constexpr int c_typeWheelB = 18;

// Direction bits of the hat: up 1, right 2, down 4, left 8.
const uint8_t c_hatBits[8] = {0x01, 0x03, 0x02, 0x06, 0x04, 0x0C, 0x08, 0x09};

// Blocks the caller until the time has passed, calling the wait hook on each turn.
void WaitSeconds(float seconds) {
  zorTimeMark mark;
  while (mark.SecondsPast() < seconds) eeWaitHook("ilUSBWheelPlaystation2::ApplyCalibrationForces");
  eeWaitDone();
}

// Waits for the outstanding asynchronous request to finish. UpdateInternal passes 1 instead, to
// test without waiting.
void WaitForRequest() { lgDevASync(0); }

}  // namespace

// ---------------------------------------------------------------------------
// Wheels

ilUSBWheelPlaystation2::ilUSBWheelPlaystation2(ilPeripheralType type, const char* name, uint8_t* buffer)
    : ilPeripheralPlaystation2(type, name, -1, 0, buffer),
      m_handle(-1),
      m_effectID{-1, -1, -1},
      m_centring(true),
      m_queue{},
      m_queued(0) {
  m_attributes = ilPeripheralAttribute_Vibration | ilPeripheralAttribute_ForceFeedback;
}

void ilUSBWheelPlaystation2::AddWheelAndPedals() {
  AddPlaystation2CalibratedAxisWithButtons(4, -1.0f, 1.0f, "Wheel", "WheelRight", "WheelLeft");
  // Bytes 5 and 6 are the accelerator and brake as LogitechPositionToBuffer stores them; the
  // indices here and there must change together.
  AddPlaystation2Axis(5, 0.0f, 1.0f, "Right Pedal");
  AddPlaystation2Axis(6, 0.0f, 1.0f, "Left Pedal");
}

ilLogitechUSBWheelAPlaystation2::ilLogitechUSBWheelAPlaystation2(uint8_t* buffer)
    : ilUSBWheelPlaystation2(ilPeripheralType_LogitechUSBWheelA, "Logitech USB Wheel A", buffer) {
  // Byte 0 holds bits 0 to 5 of the device's button word for this wheel, while wheel B starts at
  // bit 16.
  AddPlaystation2Button(0, 0x01, "Left Paddle Button");
  AddPlaystation2Button(0, 0x02, "Right Paddle Button");
  AddPlaystation2Button(0, 0x04, "X");
  AddPlaystation2Button(0, 0x08, "Y");
  AddPlaystation2Button(0, 0x10, "A");
  AddPlaystation2Button(0, 0x20, "B");
  AddWheelAndPedals();
  AddPlaystation2CalibratedAxisWithButtons(8, -1.0f, 1.0f, "YAxis", "PedalUp", "PedalDown");
}

ilLogitechUSBWheelBPlaystation2::ilLogitechUSBWheelBPlaystation2(uint8_t* buffer)
    : ilUSBWheelPlaystation2(ilPeripheralType_LogitechUSBWheelB, "Logitech USB Wheel B", buffer) {
  AddPlaystation2Button(2, 0x01, "Cross");
  AddPlaystation2Button(2, 0x02, "Square");
  AddPlaystation2Button(2, 0x04, "Circle");
  AddPlaystation2Button(2, 0x08, "Triangle");
  AddPlaystation2Button(2, 0x10, "Start");
  AddPlaystation2Button(2, 0x20, "Select");
  AddPlaystation2Button(2, 0x40, "L1");
  AddPlaystation2Button(2, 0x80, "R1");
  AddPlaystation2Button(3, 0x01, "L2");
  AddPlaystation2Button(3, 0x02, "R2");
  AddWheelAndPedals();
  // Byte 7 is not part of the button word: it is the hat position already turned into direction
  // bits, so a diagonal sets two of these buttons.
  AddPlaystation2Button(7, 0x01, "Up");
  AddPlaystation2Button(7, 0x02, "Right");
  AddPlaystation2Button(7, 0x04, "Down");
  AddPlaystation2Button(7, 0x08, "Left");
  AddPlaystation2CalibratedAxisWithButtons(8, -1.0f, 1.0f, "YAxis", "PedalUp", "PedalDown");
}

// Only queues; nothing reaches the device here. Kinds 0 to 2 are effect slots and need an effect,
// 3 turns centring off and 4 turns it on. Unknown kinds, a missing effect or a full queue drop the
// request silently.
void ilUSBWheelPlaystation2::ApplyForceFeedback(int kind, const void* effect) {
  if (kind < 0 || kind > 4) return;
  if (kind <= 2 && !effect) return;
  if (m_queued >= c_queueSize) return;
  Request& r = m_queue[m_queued++];
  r.kind = kind;
  // The effect is copied whole, so the caller may reuse its structure at once, but it must point
  // to a complete one even for kinds 3 and 4.
  if (effect)
    std::memcpy(&r.effect, effect, sizeof r.effect);
  else
    std::memset(&r.effect, 0, sizeof r.effect);
}

// Takes its place in the queue, so requests queued earlier are handled before it in the same pass.
void ilUSBWheelPlaystation2::StopForceFeedback() {
  if (m_queued >= c_queueSize) return;
  Request& r = m_queue[m_queued++];
  r.kind = -1;
  std::memset(&r.effect, 0, sizeof r.effect);
}

// Works through the queue in order. It ends early at a stop, which empties the queue, or at an
// effect that cannot be set, which stays at the front for another try.
void ilUSBWheelPlaystation2::ApplyForceFeedbackNow() {
  for (int i = 0; i < m_queued; ++i) {
    Request& r = m_queue[i];
    switch (r.kind) {
      case -1:
        // Starts at 1: the effect in slot 0 is left alone and is stopped when centring is turned
        // back on. The ids are kept, so a later request can update the same effects.
        for (int slot = 1; slot <= 2; ++slot) {
          if (m_effectID[slot] == -1) continue;
          WaitForRequest();
          lgDevAStopForceEffect(m_handle, m_effectID[slot]);
        }
        m_queued = 0;  // what follows a stop is dropped
        return;
      case 3:
        // m_centring mirrors the device property, so repeated requests cost no call to the device.
        if (m_centring) {
          m_centring = false;
          WaitForRequest();
          lgDevSetDeviceProperty(m_handle, c_centringProperty, 0);
        }
        break;
      case 4:
        if (!m_centring) {
          m_centring = true;
          if (m_effectID[0] != -1) {
            WaitForRequest();
            lgDevStopForceEffect(m_handle, m_effectID[0]);
          }
          WaitForRequest();
          lgDevSetDeviceProperty(m_handle, c_centringProperty, 1);
        }
        break;
      case 0:
      case 1:
      case 2: {
        int id = m_effectID[r.kind];
        int result;
        WaitForRequest();
        // An id from an earlier request means the effect exists and is updated; -1 or 0 means
        // none, and the other call creates one and fills in id.
        if (id != -1 && id != 0) {
          result = lgDevASetForceEffect(m_handle, id, &r.effect);
        } else {
          result = lgDevSetForceEffect(m_handle, &id, &r.effect);
        }
        if (result != LGDEV_OK) {
          // Keep this request and those after it for the next frame; what
          // was applied already is done.
          std::memmove(m_queue, m_queue + i, sizeof(Request) * size_t(m_queued - i));
          // With five queued and a failure at i = 2, requests 2 to 4 move to the front and three
          // remain.
          m_queued -= i;
          return;
        }
        WaitForRequest();
        lgDevAStartForceEffect(m_handle, id);
        m_effectID[r.kind] = id;
        break;
      }
      default: break;
    }
  }
  m_queued = 0;
}

// Needs SetHandle first, since the calibration already talks to the device. Old effect ids belong
// to an earlier connection and are forgotten, and m_centring matches the property as calibration
// leaves it.
void ilUSBWheelPlaystation2::Connect() {
  m_queued = 0;
  m_effectID[0] = m_effectID[1] = m_effectID[2] = -1;
  m_centring = true;
  ApplyCalibrationForces();
}

// Pushes the wheel one way and then the other, with centring off during each push and on
// afterwards. The waits add up to at least 2 * (0.5 + 0.2) = 1.4 seconds, during which the caller
// is blocked.
void ilUSBWheelPlaystation2::ApplyCalibrationForces() {
  lgDevForceEffect push[2];
  // Clears the fields that the loop below does not set.
  std::memset(push, 0, sizeof push);
  for (int i = 0; i < 2; ++i) {
    push[i].type = 0;
    push[i].duration = -1;
    push[i].magnitude = 255;
    push[i].direction = i == 0 ? 90 : 270;
  }
  for (int i = 0; i < 2; ++i) {
    WaitForRequest();
    lgDevSetDeviceProperty(m_handle, c_centringProperty, 0);
    int id = -1;
    if (lgDevSetForceEffect(m_handle, &id, &push[i]) == LGDEV_OK) {
      m_effectID[0] = id;
      lgDevStartForceEffect(m_handle, id);
    }
    WaitSeconds(0.5f);
    lgDevSetDeviceProperty(m_handle, c_centringProperty, 1);
    // Still -1 if the effect could not be created, in which case there is nothing to stop or
    // destroy. Slot 0 is only borrowed here and is freed again for kind 0.
    if (m_effectID[0] != -1) {
      lgDevStopForceEffect(m_handle, m_effectID[0]);
      lgDevDestroyForceEffect(m_handle, m_effectID[0]);
    }
    m_effectID[0] = -1;
    WaitSeconds(0.2f);
  }
}

// ---------------------------------------------------------------------------
// Port

ilPortUSBPlaystation2::ilPortUSBPlaystation2(ilPortID id, const zorString& name, ilPeripheralType preferred)
    : ilPort(id, name, preferred),
      m_usbPort(id == 2 ? 2 : 1),
      m_wheelA(nullptr),
      m_wheelB(nullptr),
      m_buffer{},
      m_handle(-1) {
  // Only the first port loads the modules and starts the library. The USB driver goes first
  // because the wheel module works on top of it.
  if (s_NumRefs == 0) {
    osIRXManager_PS2::LoadModule("usbd.irx", zorString());
    osIRXManager_PS2::LoadModule("lgdev.irx", zorString());
    lgDevInit();
    s_numDevs = 0;
    s_enumHint = 2;
    s_port1Checked = s_port2Checked = false;
    s_waitingOnEnum = false;
  }
  ++s_NumRefs;
  std::memset(&m_device, 0, sizeof m_device);
  ResetPosition();
  // The wheel objects must exist before enumeration, which hands them out by device type.
  InitialisePeripherals();
  EnumeratePeripherals();
}

ilPortUSBPlaystation2::~ilPortUSBPlaystation2() {
  // A read still outstanding would land in this port after it is gone.
  WaitForRequest();
  if (m_handle != -1) lgDevClose(m_handle);
  m_handle = -1;
  // Takes the wheels off the port's list before they are deleted, so the list never holds a dead
  // pointer.
  RemoveAllPeripherals();
  ShutdownPeripherals();
  if (--s_NumRefs == 0) {
    s_numDevs = 0;
    s_enumHint = 2;
    s_port1Checked = s_port2Checked = false;
    s_waitingOnEnum = false;
  }
}

void ilPortUSBPlaystation2::InitialisePeripherals() {
  // Both wheels read the same buffer, each using the bytes its own layout needs.
  m_wheelA = new ilLogitechUSBWheelAPlaystation2(m_buffer);
  m_wheelB = new ilLogitechUSBWheelBPlaystation2(m_buffer);
}

void ilPortUSBPlaystation2::ShutdownPeripherals() {
  delete m_wheelA;
  delete m_wheelB;
  m_wheelA = nullptr;
  m_wheelB = nullptr;
}

void ilPortUSBPlaystation2::ResetPosition() {
  // No input: hat released, wheel and second axis centred, pedals up. Zeros
  // would read as "Up" held and the wheel full left.
  std::memset(&m_position, 0, sizeof m_position);
  m_position.hat = 255;
  m_position.wheel = 128;
  m_position.yAxis = 128;
  LogitechPositionToBuffer(m_position);
}

// Splits the button word by shifts, lowest byte first. A word of 0x01010003 gives 3, 0, 1, 1: both
// paddles on wheel A, or Cross and L2 on wheel B. Only four bits of the top byte are kept.
void ilPortUSBPlaystation2::LogitechPositionToBuffer(const lgDevPosition& position, uint8_t* buffer) {
  const uint32_t b = position.buttons;
  buffer[0] = uint8_t(b);
  buffer[1] = uint8_t(b >> 8);
  buffer[2] = uint8_t(b >> 16);
  buffer[3] = uint8_t((b >> 24) & 0x0F);
  buffer[4] = position.wheel;
  buffer[5] = position.accelerator;
  buffer[6] = position.brake;
  // The check keeps the table index in range and turns the resting value 255 into no direction.
  // Position 3 gives 0x06, right and down together.
  buffer[7] = position.hat < 8 ? c_hatBits[position.hat] : 0;
  buffer[8] = position.yAxis;
}

ilPeripheral* ilPortUSBPlaystation2::CreatePeripheral(ilPeripheralType type) {
  ilUSBWheelPlaystation2* wheel = nullptr;
  if (type == ilPeripheralType_LogitechUSBWheelA) wheel = m_wheelA;
  if (type == ilPeripheralType_LogitechUSBWheelB) wheel = m_wheelB;
  if (!wheel) return nullptr;
  wheel->SetHandle(m_handle);
  wheel->Connect();
  return wheel;
}

void ilPortUSBPlaystation2::EnumeratePeripherals() {
  // A read still under way writes to m_position, so it must end before the handle is closed and
  // the position reset.
  WaitForRequest();
  if (m_handle != -1) lgDevClose(m_handle);
  m_handle = -1;
  RemoveAllPeripherals();
  ResetPosition();
  // The library lists a bounded number of devices; the bound only guards
  // against one that never ends its list.
  for (int index = 0; index < 64; ++index) {
    if (lgDevEnumerate(index, &m_device) < 0) break;
    if (m_device.usbPort != m_usbPort) continue;
    int handle = -1;
    if (lgDevOpen(index, &handle) == LGDEV_OK) m_handle = handle;
    const ilPeripheralType type = m_device.deviceType == c_typeWheelA   ? ilPeripheralType_LogitechUSBWheelA
                                  : m_device.deviceType == c_typeWheelB ? ilPeripheralType_LogitechUSBWheelB
                                                                        : ilPeripheralType_None;
    // An unrecognised device type yields no wheel, yet the device is still counted below.
    if (ilPeripheral* p = CreatePeripheral(type)) {
      AddPeripheral(p);
      SetPrimaryPeripheral(p);
    }
    ++s_numDevs;
  }
  if (m_usbPort == 2)
    s_port1Checked = true;
  else
    s_port2Checked = true;
  // The hint stays set until both ports have enumerated; clearing it after the first would make
  // the second miss the change.
  if (s_port1Checked && s_port2Checked) s_enumHint = 0;
}

void ilPortUSBPlaystation2::ReadPeripheral() {
  lgDevEnumHint(&s_enumHint);
  // Unpacks what an earlier read delivered before asking for the next, so inputs run behind the
  // device by at least one update. Right after enumeration these are the resting values.
  LogitechPositionToBuffer(m_position);
  WaitForRequest();
  lgDevARead(m_handle, 1, &m_position);
}

// Either enumerates, reads, or, with no device counted on either port, polls for a new one. That
// poll is asynchronous: one update starts it and later ones check for its end, so waiting for a
// wheel does not stall the frame.
void ilPortUSBPlaystation2::UpdateInternal(bool first) {
  if (s_enumHint == 1) {
    // Both flags set means the last round is complete, so the first port to get here starts a new
    // one and resets the shared count. The second port finds only one flag set and adds to that
    // count.
    if (s_port1Checked && s_port2Checked) {
      s_port1Checked = s_port2Checked = false;
      s_numDevs = 0;
    }
    EnumeratePeripherals();
  } else if (s_numDevs != 0) {
    if (m_handle != -1) ReadPeripheral();
  } else if (s_waitingOnEnum) {
    if (lgDevASync(1) != 1) s_waitingOnEnum = false;
  } else if (lgDevASync(1) != 1) {
    lgDevAEnumHint(&s_enumHint);
    s_waitingOnEnum = true;
  }
}
