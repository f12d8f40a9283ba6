#include "platform/pad/pad.h"

#include <cstring>
#include <vector>

#include "platform/pad/pad_host.h"

namespace {

struct Port {
  bool open = false;
  bool connected = false;
  PadHostKind kind = PAD_HOST_NONE;
  uint32_t plugCount = 0;
  int analogMode = 0;   // 1 analogue, 0 digital (analogue-capable pads only)
  bool pressMode = false;
  bool aligned = false;
  uint8_t align[6] = {255, 255, 255, 255, 255, 255};
  int busyPolls = 0;
  int busyState = scePadStateExecCmd;
  int reqState = scePadReqStateComplete;
  PadHostState last;
};

struct PadLibrary {
  bool initialised = false;
  Port ports[PAD_HOST_PAD_PORTS];
  int commandPolls = 1;
  std::vector<PadHostMotorRecord> motors;
};

PadLibrary& PadLib() {
  static PadLibrary s_lib;
  return s_lib;
}

bool HasActuators(PadHostKind k) { return k == PAD_HOST_DUALSHOCK || k == PAD_HOST_DUALSHOCK2; }
bool IsPadKind(PadHostKind k) { return k != PAD_HOST_NONE && k != PAD_HOST_WHEEL_A && k != PAD_HOST_WHEEL_B; }

int CurrentId(const Port& p) {
  switch (p.kind) {
    case PAD_HOST_DIGITAL: return 4;
    case PAD_HOST_DUALSHOCK:
    case PAD_HOST_DUALSHOCK2: return p.analogMode ? 7 : 4;
    case PAD_HOST_JOYSTICK: return 5;
    case PAD_HOST_NEGCON: return 2;
    case PAD_HOST_GUN_KONAMI: return 3;
    case PAD_HOST_GUN_NAMCO: return 6;
    default: return 0;
  }
}

// Half the number of data bytes behind the two header bytes.
int DataWords(const Port& p) {
  const int id = CurrentId(p);
  if (id == 4) return 1;
  if (id == 7 && p.pressMode) return 9;
  return 3;
}

void StartCommand(Port* p, int polls, int state) {
  p->busyPolls = polls;
  p->busyState = state;
  p->reqState = polls > 0 ? scePadReqStateBusy : scePadReqStateComplete;
}

Port* OpenPort(int port, int slot) {
  if (!PadLib().initialised || port < 0 || port >= PAD_HOST_PAD_PORTS || slot != 0) return nullptr;
  Port* p = &PadLib().ports[port];
  return p->open ? p : nullptr;
}

// Follows the source to the current input frame: plugging, pulling or
// changing a controller resets what the pad had been told.
void Refresh(int index, Port* p) {
  padHostRenewOutputs();
  PadHostState s;
  if (PadHostSource* src = padHostPadSource(index)) src->Sample(padHostFrame(), &s);
  const bool connected = s.plugged && IsPadKind(s.kind);
  if (connected != p->connected || (connected && (s.kind != p->kind || s.plugCount != p->plugCount))) {
    if (p->connected && HasActuators(p->kind)) padHostStopPadOutputs(index);
    p->connected = connected;
    p->kind = connected ? s.kind : PAD_HOST_NONE;
    p->plugCount = s.plugCount;
    p->analogMode = connected && HasActuators(s.kind) && !s.digitalMode ? 1 : 0;
    p->pressMode = false;
    p->aligned = false;
    std::memset(p->align, 255, sizeof p->align);
    if (connected) StartCommand(p, PadLib().commandPolls, scePadStateFindPad);
  }
  p->last = s;
}

}  // namespace

int scePadInit(int) {
  if (!padHostPadServiceEnabled()) return 0;
  PadLib().initialised = true;
  return 1;
}

int scePadEnd() {
  if (!PadLib().initialised) return 0;
  for (Port& p : PadLib().ports) p = Port();
  PadLib().initialised = false;
  return 1;
}

int scePadPortOpen(int port, int slot, void* workArea) {
  if (!PadLib().initialised || port < 0 || port >= PAD_HOST_PAD_PORTS || slot != 0) return 0;
  // The library's DMA work area must be 64-byte aligned on the console.
  if (!workArea || (reinterpret_cast<uintptr_t>(workArea) & 63u) != 0) return 0;
  Port* p = &PadLib().ports[port];
  if (p->open) return 0;
  *p = Port();
  p->open = true;
  return 1;
}

int scePadPortClose(int port, int slot) {
  Port* p = OpenPort(port, slot);
  if (!p) return 0;
  if (p->connected && HasActuators(p->kind)) padHostStopPadOutputs(port);
  *p = Port();
  return 1;
}

int scePadGetState(int port, int slot) {
  Port* p = OpenPort(port, slot);
  if (!p) return scePadStateDisconn;
  Refresh(port, p);
  if (!p->connected) return scePadStateDisconn;
  if (p->busyPolls > 0) {
    --p->busyPolls;
    const int state = p->busyState;
    if (p->busyPolls == 0) p->reqState = scePadReqStateComplete;
    return state;
  }
  return scePadStateStable;
}

int scePadGetReqState(int port, int slot) {
  Port* p = OpenPort(port, slot);
  if (!p) return scePadReqStateFaild;
  return p->reqState;
}

int scePadRead(int port, int slot, unsigned char* data) {
  Port* p = OpenPort(port, slot);
  if (!p || !data) return 0;
  Refresh(port, p);
  if (!p->connected) return 0;
  std::memset(data, 0, 32);
  const PadHostState& s = p->last;
  data[0] = 0;
  data[1] = static_cast<unsigned char>((CurrentId(*p) << 4) | DataWords(*p));
  const uint16_t pressed = static_cast<uint16_t>(s.buttons & 0xFFFF);
  data[2] = static_cast<unsigned char>(~pressed & 0xFF);
  data[3] = static_cast<unsigned char>(~(pressed >> 8) & 0xFF);
  if (DataWords(*p) >= 3) {
    if (p->kind == PAD_HOST_GUN_KONAMI || p->kind == PAD_HOST_GUN_NAMCO) {
      data[4] = static_cast<unsigned char>(s.gunX >> 8);
      data[5] = static_cast<unsigned char>(s.gunX & 0xFF);
      data[6] = static_cast<unsigned char>(s.gunY >> 8);
      data[7] = static_cast<unsigned char>(s.gunY & 0xFF);
    } else {
      std::memcpy(data + 4, s.axes, 4);
    }
  }
  if (DataWords(*p) >= 9) std::memcpy(data + 8, s.pressure, PAD_PRESS_COUNT);
  return 32;
}

int scePadInfoMode(int port, int slot, int term, int offs) {
  Port* p = OpenPort(port, slot);
  if (!p || !p->connected) return 0;
  const bool dual = HasActuators(p->kind);
  switch (term) {
    case InfoModeCurID: return CurrentId(*p);
    case InfoModeCurExID: return dual && p->analogMode ? 7 : 0;
    case InfoModeCurExOffs: return dual ? p->analogMode : 0;
    case InfoModeIdTable:
      if (offs == -1) return dual ? 2 : 1;
      if (dual) return offs == 0 ? 4 : offs == 1 ? 7 : 0;
      return offs == 0 ? CurrentId(*p) : 0;
    default: return 0;
  }
}

int scePadSetMainMode(int port, int slot, int offs, int) {
  Port* p = OpenPort(port, slot);
  if (!p || !p->connected || !HasActuators(p->kind) || (offs != 0 && offs != 1)) return 0;
  p->analogMode = offs;
  if (!offs) p->pressMode = false;
  StartCommand(p, PadLib().commandPolls, scePadStateExecCmd);
  return 1;
}

int scePadInfoPressMode(int port, int slot) {
  Port* p = OpenPort(port, slot);
  return p && p->connected && p->kind == PAD_HOST_DUALSHOCK2 && p->analogMode ? 1 : 0;
}

int scePadEnterPressMode(int port, int slot) {
  if (!scePadInfoPressMode(port, slot)) return 0;
  Port* p = OpenPort(port, slot);
  p->pressMode = true;
  StartCommand(p, PadLib().commandPolls, scePadStateExecCmd);
  return 1;
}

int scePadExitPressMode(int port, int slot) {
  if (!scePadInfoPressMode(port, slot)) return 0;
  Port* p = OpenPort(port, slot);
  p->pressMode = false;
  StartCommand(p, PadLib().commandPolls, scePadStateExecCmd);
  return 1;
}

int scePadInfoAct(int port, int slot, int actno, int term) {
  Port* p = OpenPort(port, slot);
  if (!p || !p->connected || !HasActuators(p->kind)) return 0;
  if (actno == -1) return 2;
  if (actno < 0 || actno > 1) return -1;
  // Motor 0 is the small on/off motor, motor 1 the large one with 256 steps.
  switch (term) {
    case InfoActFunc: return 1;
    case InfoActSub: return actno;
    case InfoActSize: return actno;
    case InfoActCurr: return actno ? 20 : 10;
    default: return -1;
  }
}

int scePadSetActAlign(int port, int slot, const unsigned char* data) {
  Port* p = OpenPort(port, slot);
  if (!p || !data || !p->connected || !HasActuators(p->kind)) return 0;
  for (int i = 0; i < 6; ++i)
    if (data[i] != 0 && data[i] != 1 && data[i] != 255) return 0;
  std::memcpy(p->align, data, 6);
  p->aligned = true;
  StartCommand(p, PadLib().commandPolls, scePadStateExecCmd);
  return 1;
}

int scePadSetActDirect(int port, int slot, const unsigned char* data) {
  Port* p = OpenPort(port, slot);
  if (!p || !data || !p->connected || !HasActuators(p->kind) || !p->aligned) return 0;
  uint8_t small = 0, large = 0;
  for (int i = 0; i < 6; ++i) {
    if (p->align[i] == 0) small = data[i] ? 1 : 0;
    if (p->align[i] == 1) large = data[i];
  }
  PadLib().motors.push_back(PadHostMotorRecord{padHostFrame(), port, small, large});
  padHostSetMotors(port, small, large);
  return 1;
}

int padHostMotorRecordCount() { return static_cast<int>(PadLib().motors.size()); }
const PadHostMotorRecord* padHostMotorRecord(int index) {
  return index >= 0 && index < padHostMotorRecordCount() ? &PadLib().motors[index] : nullptr;
}
void padHostClearMotorRecords() { PadLib().motors.clear(); }
void padHostSetCommandPolls(int polls) { PadLib().commandPolls = polls < 0 ? 0 : polls; }
void padHostResetLibrary() {
  PadLibrary& lib = PadLib();
  lib = PadLibrary();
}
