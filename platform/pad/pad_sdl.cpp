// Controller sources on real devices through SDL2: the keyboard (in an SDL
// window) and game controllers, joysticks and wheels with rumble and haptic
// effects. Without SDL2 these sources report that they are not built in.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/pad/pad_host.h"

#ifdef Z8_HAVE_SDL2
#include <SDL.h>

namespace {

uint8_t AxisByte(int16_t v) { return static_cast<uint8_t>((static_cast<int>(v) + 32768) >> 8); }

// Held buttons without a pressure of their own read fully pressed.
void PressAll(PadHostState* s) {
  for (uint32_t bit = 1; bit <= PAD_SQUARE; bit <<= 1) {
    const int slot = (s->buttons & bit) ? padHostPressureSlot(bit) : -1;
    if (slot >= 0 && s->pressure[slot] == 0) s->pressure[slot] = 255;
  }
}

class KeyboardSource : public PadHostSource {
 public:
  KeyboardSource() {
    // The keyboard needs a window with focus; use the program's if it has one.
    if (!SDL_GetKeyboardFocus())
      m_window = SDL_CreateWindow("z8demo input", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  320, 80, 0);
  }
  ~KeyboardSource() override {
    if (m_window) SDL_DestroyWindow(m_window);
  }
  void Sample(uint32_t, PadHostState* out) override {
    SDL_PumpEvents();
    const Uint8* k = SDL_GetKeyboardState(nullptr);
    PadHostState s;
    s.plugged = true;
    s.kind = PAD_HOST_DUALSHOCK2;
    const struct { SDL_Scancode key; uint32_t bit; } buttons[] = {
        {SDL_SCANCODE_UP, PAD_UP}, {SDL_SCANCODE_DOWN, PAD_DOWN}, {SDL_SCANCODE_LEFT, PAD_LEFT},
        {SDL_SCANCODE_RIGHT, PAD_RIGHT}, {SDL_SCANCODE_X, PAD_CROSS}, {SDL_SCANCODE_C, PAD_CIRCLE},
        {SDL_SCANCODE_Z, PAD_SQUARE}, {SDL_SCANCODE_S, PAD_TRIANGLE}, {SDL_SCANCODE_Q, PAD_L1},
        {SDL_SCANCODE_E, PAD_R1}, {SDL_SCANCODE_1, PAD_L2}, {SDL_SCANCODE_3, PAD_R2},
        {SDL_SCANCODE_RETURN, PAD_START}, {SDL_SCANCODE_BACKSPACE, PAD_SELECT}};
    for (const auto& b : buttons)
      if (k[b.key]) s.buttons |= b.bit;
    auto axis = [&](SDL_Scancode lo, SDL_Scancode hi) -> uint8_t {
      return k[lo] && !k[hi] ? 0 : k[hi] && !k[lo] ? 255 : 128;
    };
    s.axes[PAD_AXIS_LX] = axis(SDL_SCANCODE_J, SDL_SCANCODE_L);
    s.axes[PAD_AXIS_LY] = axis(SDL_SCANCODE_I, SDL_SCANCODE_K);
    s.axes[PAD_AXIS_RX] = axis(SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_6);
    s.axes[PAD_AXIS_RY] = axis(SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_2);
    PressAll(&s);
    *out = s;
  }
  const char* Describe() const override { return "keyboard"; }

 private:
  SDL_Window* m_window = nullptr;
};

class DeviceSource : public PadHostSource {
 public:
  DeviceSource(int index, bool wheel) : m_index(index), m_wheel(wheel) {}
  ~DeviceSource() override {
    StopAll();
    Close();
  }

  void Sample(uint32_t, PadHostState* out) override {
    SDL_GameControllerUpdate();
    SDL_JoystickUpdate();
    Open();
    PadHostState s;
    if (!m_joystick || !SDL_JoystickGetAttached(m_joystick)) {
      Close();
      *out = s;
      return;
    }
    s.plugged = true;
    if (m_wheel) {
      s.kind = PAD_HOST_WHEEL_B;
      if (m_controller) {
        s.axes[WHEEL_AXIS_WHEEL] = AxisByte(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTX));
        s.axes[WHEEL_AXIS_Y] = AxisByte(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTY));
        s.axes[WHEEL_AXIS_ACCEL] = static_cast<uint8_t>(
            SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >> 7);
        s.axes[WHEEL_AXIS_BRAKE] = static_cast<uint8_t>(
            SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >> 7);
      } else {
        // No controller-database entry: raw axes 0 wheel, 1 accelerator, 2 brake, 3 second axis.
        const int n = SDL_JoystickNumAxes(m_joystick);
        const int order[4] = {0, 3, 1, 2};
        for (int a = 0; a < 4; ++a)
          if (order[a] < n) s.axes[a] = AxisByte(SDL_JoystickGetAxis(m_joystick, order[a]));
      }
      const int nb = SDL_JoystickNumButtons(m_joystick);
      for (int b = 0; b < nb && b < 10; ++b)
        if (SDL_JoystickGetButton(m_joystick, b)) s.buttons |= 1u << (16 + b);
      if (SDL_JoystickNumHats(m_joystick) > 0) {
        const Uint8 h = SDL_JoystickGetHat(m_joystick, 0);
        const struct { Uint8 mask; uint8_t value; } hats[] = {
            {SDL_HAT_UP, 0}, {SDL_HAT_RIGHTUP, 1}, {SDL_HAT_RIGHT, 2}, {SDL_HAT_RIGHTDOWN, 3},
            {SDL_HAT_DOWN, 4}, {SDL_HAT_LEFTDOWN, 5}, {SDL_HAT_LEFT, 6}, {SDL_HAT_LEFTUP, 7}};
        for (const auto& e : hats)
          if (h == e.mask) s.hat = e.value;
      }
    } else {
      s.kind = PAD_HOST_DUALSHOCK2;
      if (m_controller) {
        const struct { SDL_GameControllerButton b; uint32_t bit; } map[] = {
            {SDL_CONTROLLER_BUTTON_A, PAD_CROSS}, {SDL_CONTROLLER_BUTTON_B, PAD_CIRCLE},
            {SDL_CONTROLLER_BUTTON_X, PAD_SQUARE}, {SDL_CONTROLLER_BUTTON_Y, PAD_TRIANGLE},
            {SDL_CONTROLLER_BUTTON_BACK, PAD_SELECT}, {SDL_CONTROLLER_BUTTON_START, PAD_START},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_L3}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_R3},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_L1}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_R1},
            {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_UP}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DOWN},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_LEFT}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_RIGHT}};
        for (const auto& m : map)
          if (SDL_GameControllerGetButton(m_controller, m.b)) s.buttons |= m.bit;
        s.axes[PAD_AXIS_LX] = AxisByte(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTX));
        s.axes[PAD_AXIS_LY] = AxisByte(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTY));
        s.axes[PAD_AXIS_RX] = AxisByte(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_RIGHTX));
        s.axes[PAD_AXIS_RY] = AxisByte(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_RIGHTY));
        const int l2 = SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >> 7;
        const int r2 = SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >> 7;
        s.pressure[PAD_PRESS_L2] = static_cast<uint8_t>(l2);
        s.pressure[PAD_PRESS_R2] = static_cast<uint8_t>(r2);
        if (l2 > 32) s.buttons |= PAD_L2;
        if (r2 > 32) s.buttons |= PAD_R2;
      } else {
        const int nb = SDL_JoystickNumButtons(m_joystick);
        const uint32_t order[] = {PAD_CROSS, PAD_CIRCLE, PAD_SQUARE, PAD_TRIANGLE, PAD_L1, PAD_R1,
                                  PAD_L2, PAD_R2, PAD_SELECT, PAD_START, PAD_L3, PAD_R3};
        for (int b = 0; b < nb && b < 12; ++b)
          if (SDL_JoystickGetButton(m_joystick, b)) s.buttons |= order[b];
        const int na = SDL_JoystickNumAxes(m_joystick);
        const int slot[4] = {PAD_AXIS_LX, PAD_AXIS_LY, PAD_AXIS_RX, PAD_AXIS_RY};
        for (int a = 0; a < na && a < 4; ++a) s.axes[slot[a]] = AxisByte(SDL_JoystickGetAxis(m_joystick, a));
      }
      PressAll(&s);
    }
    *out = s;
  }

  // Every send is short (the host layer renews it each frame), so a device
  // stops by itself soon after the program is gone, however it ended.
  void SendMotors(uint8_t small, uint8_t large, uint32_t holdMs) override {
    // A duration of 0 with the motors on would hold them until the next call.
    if (holdMs == 0) small = large = 0;
    const Uint16 low = static_cast<Uint16>(large * 257), high = small ? 0xFFFF : 0;
    if (m_controller)
      SDL_GameControllerRumble(m_controller, low, high, holdMs);
    else if (m_joystick)
      SDL_JoystickRumble(m_joystick, low, high, holdMs);
  }

  void SendForce(int id, const PadHostForce& f, uint32_t holdMs) override {
    if (!m_haptic) return;
    if (holdMs == 0) {  // a length of 0 would play until stopped
      StopForce(id);
      return;
    }
    SDL_HapticEffect e;
    std::memset(&e, 0, sizeof e);
    const Uint32 length = holdMs;
    const Sint16 level = static_cast<Sint16>((f.direction == 270 ? -1 : 1) * f.magnitude * 32767 / 255);
    if (f.kind == 0) {
      e.type = SDL_HAPTIC_CONSTANT;
      e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
      e.constant.direction.dir[0] = 1;
      e.constant.length = length;
      e.constant.level = level;
    } else if (f.kind == 3) {
      e.type = SDL_HAPTIC_SINE;
      e.periodic.direction.type = SDL_HAPTIC_CARTESIAN;
      e.periodic.direction.dir[0] = 1;
      e.periodic.length = length;
      e.periodic.period = static_cast<Uint16>(f.period > 0 ? f.period : 50);
      e.periodic.magnitude = static_cast<Sint16>(f.magnitude * 32767 / 255);
    } else {
      e.type = SDL_HAPTIC_SPRING;
      e.condition.length = length;
      for (int a = 0; a < 3; ++a) {
        e.condition.right_sat[a] = e.condition.left_sat[a] = 0xFFFF;
        e.condition.right_coeff[a] = e.condition.left_coeff[a] = 0x4000;
      }
    }
    auto it = m_effects.find(id);
    int sdlId = it != m_effects.end() ? it->second : -1;
    if (sdlId >= 0 && SDL_HapticUpdateEffect(m_haptic, sdlId, &e) != 0) {
      SDL_HapticDestroyEffect(m_haptic, sdlId);
      sdlId = -1;
    }
    if (sdlId < 0) sdlId = SDL_HapticNewEffect(m_haptic, &e);
    if (sdlId < 0) return;
    m_effects[id] = sdlId;
    // Running it again starts the new length from now.
    SDL_HapticRunEffect(m_haptic, sdlId, 1);
  }

  void StopForce(int id) override {
    auto it = m_effects.find(id);
    if (m_haptic && it != m_effects.end()) SDL_HapticStopEffect(m_haptic, it->second);
  }

  void SetAutoCentre(bool on) override {
    if (m_haptic && (SDL_HapticQuery(m_haptic) & SDL_HAPTIC_AUTOCENTER))
      SDL_HapticSetAutocenter(m_haptic, on ? 100 : 0);
  }

  void StopAll() override {
    if (m_haptic) SDL_HapticStopAll(m_haptic);
    SendMotors(0, 0, 0);
  }

  const char* Describe() const override { return m_wheel ? "sdl wheel" : "sdl pad"; }

 private:
  void Open() {
    if (m_joystick || m_index >= SDL_NumJoysticks()) return;
    if (!m_wheel || SDL_IsGameController(m_index)) {
      if (SDL_IsGameController(m_index)) m_controller = SDL_GameControllerOpen(m_index);
    }
    m_joystick = m_controller ? SDL_GameControllerGetJoystick(m_controller) : SDL_JoystickOpen(m_index);
    if (m_joystick && SDL_JoystickIsHaptic(m_joystick)) m_haptic = SDL_HapticOpenFromJoystick(m_joystick);
  }
  void Close() {
    if (m_haptic) SDL_HapticClose(m_haptic);
    if (m_controller)
      SDL_GameControllerClose(m_controller);
    else if (m_joystick)
      SDL_JoystickClose(m_joystick);
    m_haptic = nullptr;
    m_controller = nullptr;
    m_joystick = nullptr;
    m_effects.clear();
  }

  int m_index;
  bool m_wheel;
  SDL_GameController* m_controller = nullptr;
  SDL_Joystick* m_joystick = nullptr;
  SDL_Haptic* m_haptic = nullptr;
  std::map<int, int> m_effects;  // library identifier -> SDL effect
};

bool InitSdl(Uint32 flags, std::string* error) {
  if (SDL_WasInit(flags) == flags) return true;
  if (SDL_InitSubSystem(flags) != 0) {
    *error = std::string("SDL2 could not start: ") + SDL_GetError();
    return false;
  }
  return true;
}

}  // namespace

PadHostSource* padHostCreateSdlSource(int index, bool wheel, std::string* error) {
  if (!InitSdl(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC, error)) return nullptr;
  return new DeviceSource(index, wheel);
}

PadHostSource* padHostCreateKeyboardSource(std::string* error) {
  if (!InitSdl(SDL_INIT_VIDEO | SDL_INIT_EVENTS, error)) return nullptr;
  return new KeyboardSource();
}

#else

PadHostSource* padHostCreateSdlSource(int, bool, std::string* error) {
  *error = "this build has no SDL2 support: game controllers are not available";
  return nullptr;
}

PadHostSource* padHostCreateKeyboardSource(std::string* error) {
  *error = "this build has no SDL2 support: the keyboard source needs an SDL2 window";
  return nullptr;
}

#endif
