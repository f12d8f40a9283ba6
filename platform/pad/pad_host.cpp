#include "platform/pad/pad_host.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/pf_options.h"
#include "platform/pad/pad_script.h"
#include "platform/sif/sif_modules.h"

// Device sources that need SDL2 (pad_sdl.cpp); null when it is not built in.
PadHostSource* padHostCreateSdlSource(int index, bool wheel, std::string* error);
PadHostSource* padHostCreateKeyboardSource(std::string* error);

namespace {

struct HostState {
  PadHostSource* pads[PAD_HOST_PAD_PORTS] = {};
  PadHostSource* wheels[PAD_HOST_WHEEL_SOCKETS] = {};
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

extern "C" void StopOnSignal(int sig) {
  padHostStopAllOutputs();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Motors and force effects must never keep running after the program is gone:
// exit (fatal errors included) and the usual termination signals stop them.
void InstallExitHook() {
  if (S().exitHookInstalled) return;
  S().exitHookInstalled = true;
  std::atexit(StopAtExit);
  std::signal(SIGINT, StopOnSignal);
  std::signal(SIGTERM, StopOnSignal);
}

void Replace(PadHostSource** slot, PadHostSource* source) {
  if (*slot == source) return;
  if (*slot) {
    (*slot)->StopAll();
    delete *slot;
  }
  *slot = source;
  if (source) InstallExitHook();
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
  if (port >= 0 && port < PAD_HOST_PAD_PORTS) Replace(&S().pads[port], source);
}
void padHostSetWheelSource(int socket, PadHostSource* source) {
  if (socket >= 0 && socket < PAD_HOST_WHEEL_SOCKETS) Replace(&S().wheels[socket], source);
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
void padHostAdvanceFrame() { ++S().counter; }
uint32_t padHostFrame() { return S().clock ? S().clock() : S().counter; }

void padHostSetPadServiceEnabled(bool on) { S().padService = on; }
void padHostSetWheelServiceEnabled(bool on) { S().wheelService = on; }
bool padHostPadServiceEnabled() { return S().padService; }
bool padHostWheelServiceEnabled() { return S().wheelService; }

void padHostStopAllOutputs() {
  for (PadHostSource* s : S().pads)
    if (s) s->StopAll();
  for (PadHostSource* s : S().wheels)
    if (s) s->StopAll();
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
  for (PadHostSource*& s : S().pads) Replace(&s, nullptr);
  for (PadHostSource*& s : S().wheels) Replace(&s, nullptr);
  S().clock = nullptr;
  S().counter = 0;
  S().padService = false;
  S().wheelService = false;
}
