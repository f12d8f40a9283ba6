#include "platform/pad/pad_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ee/ee_kernel.h"
#include "platform/host/pf_options.h"
#include "platform/pad/pad_script.h"
#include "platform/sif/sif_modules.h"

// Device sources that need SDL2 (pad_sdl.cpp); null when it is not built in.
PadHostSource* padHostCreateSdlSource(int index, bool wheel, std::string* error);
PadHostSource* padHostCreateKeyboardSource(std::string* error);

namespace {

const uint32_t kUntilStopped = 0xFFFFFFFFu;

// What the program keeps on, and the input frame it was last sent at.
struct HeldMotors {
  bool on = false;
  uint8_t small = 0, large = 0;
  uint32_t sentFrame = 0;
};

struct HeldForce {
  int id;
  PadHostForce force;
  uint32_t leftMs;  // of the program's duration, or kUntilStopped
  uint32_t sentFrame;
};

struct HostState {
  PadHostSource* pads[PAD_HOST_PAD_PORTS] = {};
  PadHostSource* wheels[PAD_HOST_WHEEL_SOCKETS] = {};
  HeldMotors motors[PAD_HOST_PAD_PORTS];
  std::vector<HeldForce> forces[PAD_HOST_WHEEL_SOCKETS];
  PadHostFrameClock clock = nullptr;
  uint32_t counter = 0;
  bool padService = false;
  bool wheelService = false;
  bool exitHookInstalled = false;
};

HostState& S() {
  static HostState s;
  return s;
}

void StopAtExit() { padHostStopAllOutputs(); }

// Motors and force effects must never keep running after the program is gone:
// an exit (fatal errors included) stops them at once; any other end leaves
// them to run out their short hold.
void InstallExitHook() {
  if (S().exitHookInstalled) return;
  S().exitHookInstalled = true;
  std::atexit(StopAtExit);
}

void Forget(bool wheel, int index) {
  if (wheel)
    S().forces[index].clear();
  else
    S().motors[index] = HeldMotors();
}

void Replace(PadHostSource** slot, PadHostSource* source, bool wheel, int index) {
  if (*slot == source) return;
  if (*slot) {
    (*slot)->StopAll();
    delete *slot;
  }
  Forget(wheel, index);
  *slot = source;
  if (source) InstallExitHook();
}

void Drop(std::vector<HeldForce>* held, int id) {
  for (size_t i = 0; i < held->size(); ++i) {
    if ((*held)[i].id == id) {
      held->erase(held->begin() + long(i));
      return;
    }
  }
}

uint32_t Hold(uint32_t leftMs) {
  return leftMs < uint32_t(PAD_HOST_OUTPUT_HOLD_MS) ? leftMs : uint32_t(PAD_HOST_OUTPUT_HOLD_MS);
}

// Milliseconds of the given number of input frames, one field each.
uint32_t FramesMs(uint32_t frames) {
  const double field = eeFieldClockIsPal() ? 20.0 : 1001.0 / 60.0;
  const double ms = double(frames) * field;
  return ms >= double(kUntilStopped - 1) ? kUntilStopped - 1 : uint32_t(ms + 0.5);
}

bool OptionSource(const char* value, bool wheel, int index) {
  PadHostSource* src = nullptr;
  char error[256];
  if (!padHostCreateSource(value, wheel, &src, error, sizeof error)) {
    std::fprintf(stderr, "%s\n", error);
    return false;
  }
  if (wheel)
    padHostSetWheelSource(index, src);
  else
    padHostSetPadSource(index, src);
  return true;
}

HostOption s_optPad1("pad1", "SOURCE", "pad port 1: none, script:FILE, keyboard, sdl[:N]",
                     [](const char* v) { return OptionSource(v, false, 0); });
HostOption s_optPad2("pad2", "SOURCE", "pad port 2: none, script:FILE, keyboard, sdl[:N]",
                     [](const char* v) { return OptionSource(v, false, 1); });
HostOption s_optWheel1("wheel1", "SOURCE", "USB wheel on controller port 1: none, script:FILE, sdl[:N]",
                       [](const char* v) { return OptionSource(v, true, 0); });
HostOption s_optWheel2("wheel2", "SOURCE", "USB wheel on controller port 2: none, script:FILE, sdl[:N]",
                       [](const char* v) { return OptionSource(v, true, 1); });

// Loading the pad module, or both USB modules, switches the services on.
void OnPadModule() { padHostSetPadServiceEnabled(true); }
void OnUsbModule() {
  if (sifIsModuleLoaded("usbd.irx") && sifIsModuleLoaded("lgdev.irx")) padHostSetWheelServiceEnabled(true);
}
struct ModuleHooks {
  ModuleHooks() {
    sifRegisterModuleService("padman.irx", OnPadModule);
    sifRegisterModuleService("usbd.irx", OnUsbModule);
    sifRegisterModuleService("lgdev.irx", OnUsbModule);
  }
} s_moduleHooks;

}  // namespace

void padHostSetPadSource(int port, PadHostSource* source) {
  if (port >= 0 && port < PAD_HOST_PAD_PORTS) Replace(&S().pads[port], source, false, port);
}
void padHostSetWheelSource(int socket, PadHostSource* source) {
  if (socket >= 0 && socket < PAD_HOST_WHEEL_SOCKETS)
    Replace(&S().wheels[socket], source, true, socket);
}
PadHostSource* padHostPadSource(int port) {
  return port >= 0 && port < PAD_HOST_PAD_PORTS ? S().pads[port] : nullptr;
}
PadHostSource* padHostWheelSource(int socket) {
  return socket >= 0 && socket < PAD_HOST_WHEEL_SOCKETS ? S().wheels[socket] : nullptr;
}

int padHostPressureSlot(uint32_t button) {
  static const struct { uint32_t button; int slot; } kSlots[] = {
      {PAD_RIGHT, PAD_PRESS_RIGHT}, {PAD_LEFT, PAD_PRESS_LEFT},         {PAD_UP, PAD_PRESS_UP},
      {PAD_DOWN, PAD_PRESS_DOWN},   {PAD_TRIANGLE, PAD_PRESS_TRIANGLE}, {PAD_CIRCLE, PAD_PRESS_CIRCLE},
      {PAD_CROSS, PAD_PRESS_CROSS}, {PAD_SQUARE, PAD_PRESS_SQUARE},     {PAD_L1, PAD_PRESS_L1},
      {PAD_R1, PAD_PRESS_R1},       {PAD_L2, PAD_PRESS_L2},             {PAD_R2, PAD_PRESS_R2},
  };
  for (const auto& s : kSlots)
    if (s.button == button) return s.slot;
  return -1;
}

void padHostSetFrameClock(PadHostFrameClock clock) { S().clock = clock; }
void padHostAdvanceFrame() {
  ++S().counter;
  padHostRenewOutputs();
}
uint32_t padHostFrame() { return S().clock ? S().clock() : S().counter; }

void padHostSetPadServiceEnabled(bool on) { S().padService = on; }
void padHostSetWheelServiceEnabled(bool on) { S().wheelService = on; }
bool padHostPadServiceEnabled() { return S().padService; }
bool padHostWheelServiceEnabled() { return S().wheelService; }

void padHostSetMotors(int port, uint8_t small, uint8_t large) {
  if (port < 0 || port >= PAD_HOST_PAD_PORTS) return;
  HeldMotors& m = S().motors[port];
  m.on = small != 0 || large != 0;
  m.small = small;
  m.large = large;
  m.sentFrame = padHostFrame();
  if (PadHostSource* src = S().pads[port])
    src->SendMotors(small, large, m.on ? uint32_t(PAD_HOST_OUTPUT_HOLD_MS) : 0);
}

void padHostStartForce(int socket, int id, const PadHostForce& force) {
  if (socket < 0 || socket >= PAD_HOST_WHEEL_SOCKETS) return;
  std::vector<HeldForce>& held = S().forces[socket];
  Drop(&held, id);
  const uint32_t left = force.duration < 0 ? kUntilStopped : uint32_t(force.duration);
  PadHostSource* src = S().wheels[socket];
  // Nothing to play: devices take a length of 0 as "until stopped".
  if (left == 0) {
    if (src) src->StopForce(id);
    return;
  }
  // An effect no longer than one hold plays out without renewal.
  if (left > uint32_t(PAD_HOST_OUTPUT_HOLD_MS)) held.push_back(HeldForce{id, force, left, padHostFrame()});
  if (src) src->SendForce(id, force, Hold(left));
}

void padHostStopForce(int socket, int id) {
  if (socket < 0 || socket >= PAD_HOST_WHEEL_SOCKETS) return;
  Drop(&S().forces[socket], id);
  if (PadHostSource* src = S().wheels[socket]) src->StopForce(id);
}

void padHostStopPadOutputs(int port) {
  if (port < 0 || port >= PAD_HOST_PAD_PORTS) return;
  Forget(false, port);
  if (PadHostSource* src = S().pads[port]) src->StopAll();
}

void padHostStopWheelOutputs(int socket) {
  if (socket < 0 || socket >= PAD_HOST_WHEEL_SOCKETS) return;
  Forget(true, socket);
  if (PadHostSource* src = S().wheels[socket]) src->StopAll();
}

void padHostRenewOutputs() {
  const uint32_t frame = padHostFrame();
  // A frame counter that went back (a reset) counts as one frame.
  auto frames = [frame](uint32_t sent) { return frame > sent ? frame - sent : 1; };
  for (int p = 0; p < PAD_HOST_PAD_PORTS; ++p) {
    HeldMotors& m = S().motors[p];
    if (!m.on || m.sentFrame == frame) continue;
    m.sentFrame = frame;
    if (S().pads[p]) S().pads[p]->SendMotors(m.small, m.large, PAD_HOST_OUTPUT_HOLD_MS);
  }
  for (int w = 0; w < PAD_HOST_WHEEL_SOCKETS; ++w) {
    std::vector<HeldForce>& held = S().forces[w];
    for (size_t i = 0; i < held.size();) {
      HeldForce& f = held[i];
      if (f.sentFrame == frame) {
        ++i;
        continue;
      }
      const uint32_t elapsed = FramesMs(frames(f.sentFrame));
      f.sentFrame = frame;
      if (f.leftMs != kUntilStopped) f.leftMs = f.leftMs > elapsed ? f.leftMs - elapsed : 0;
      if (f.leftMs == 0) {  // played its whole duration
        held.erase(held.begin() + long(i));
        continue;
      }
      if (S().wheels[w]) S().wheels[w]->SendForce(f.id, f.force, Hold(f.leftMs));
      ++i;
    }
  }
}

void padHostStopAllOutputs() {
  for (int p = 0; p < PAD_HOST_PAD_PORTS; ++p) padHostStopPadOutputs(p);
  for (int w = 0; w < PAD_HOST_WHEEL_SOCKETS; ++w) padHostStopWheelOutputs(w);
}

bool padHostCreateSource(const char* text, bool wheel, PadHostSource** out, char* error,
                         int errorCapacity) {
  *out = nullptr;
  std::string why;
  if (!text || !std::strcmp(text, "none")) return true;
  if (!std::strncmp(text, "script:", 7)) {
    *out = PadScriptSource::FromFile(text + 7, wheel, &why);
  } else if (!std::strcmp(text, "keyboard") && !wheel) {
    *out = padHostCreateKeyboardSource(&why);
  } else if (!std::strcmp(text, "sdl") || !std::strncmp(text, "sdl:", 4)) {
    long index = 0;
    if (text[3] == ':' && !hostParseInt(text + 4, 0, 15, &index)) {
      why = "bad device number in ";
      why += text;
    } else {
      *out = padHostCreateSdlSource(static_cast<int>(index), wheel, &why);
    }
  } else {
    why = std::string("unknown controller source '") + text + "'";
  }
  if (!*out) {
    std::snprintf(error, errorCapacity, "%s", why.c_str());
    return false;
  }
  return true;
}

void padHostReset() {
  for (int p = 0; p < PAD_HOST_PAD_PORTS; ++p) Replace(&S().pads[p], nullptr, false, p);
  for (int w = 0; w < PAD_HOST_WHEEL_SOCKETS; ++w) Replace(&S().wheels[w], nullptr, true, w);
  S().clock = nullptr;
  S().counter = 0;
  S().padService = false;
  S().wheelService = false;
}
