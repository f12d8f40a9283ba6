// SDL2 loaded on first use. Every test case runs in a process of its own, and
// a program that names libSDL2 loads it and its fifty dependencies (X11,
// Wayland, PulseAudio ...) at every start, which costs more than most test
// cases' own work. So the platform layer is linked against the functions
// below instead: each finds SDL's own on its first call. A program that never
// opens an SDL backend never loads SDL.
//
// A new SDL call in the platform layer needs its line here (the link names
// the missing function); the declaration is checked against SDL's header.
#ifdef Z8_HAVE_SDL2
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <SDL.h>

namespace {

void* SdlLibrary() {
  static void* const library = [] {
    void* h = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      std::fprintf(stderr, "SDL2: cannot load the library: %s\n", dlerror());
      std::exit(1);
    }
    return h;
  }();
  return library;
}

void* SdlFunction(const char* name) {
  void* f = dlsym(SdlLibrary(), name);
  if (!f) {
    std::fprintf(stderr, "SDL2: the library has no %s\n", name);
    std::exit(1);
  }
  return f;
}

}  // namespace

#define Z8_SDL(ret, name, params, args)                                                 \
  extern "C" ret SDLCALL name params {                                                  \
    static const auto real = reinterpret_cast<ret(SDLCALL*) params>(SdlFunction(#name)); \
    return real args;                                                                   \
  }

Z8_SDL(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))
Z8_SDL(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window* window, int index, Uint32 flags), (window, index, flags))
Z8_SDL(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer* renderer, Uint32 format, int access, int w, int h), (renderer, format, access, w, h))
Z8_SDL(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags), (title, x, y, w, h, flags))
Z8_SDL(void, SDL_DestroyTexture, (SDL_Texture* texture), (texture))
Z8_SDL(void, SDL_DestroyWindow, (SDL_Window* window), (window))
Z8_SDL(void, SDL_GameControllerClose, (SDL_GameController* gamecontroller), (gamecontroller))
Z8_SDL(Sint16, SDL_GameControllerGetAxis, (SDL_GameController* gamecontroller, SDL_GameControllerAxis axis), (gamecontroller, axis))
Z8_SDL(Uint8, SDL_GameControllerGetButton, (SDL_GameController* gamecontroller, SDL_GameControllerButton button), (gamecontroller, button))
Z8_SDL(SDL_Joystick*, SDL_GameControllerGetJoystick, (SDL_GameController* gamecontroller), (gamecontroller))
Z8_SDL(SDL_GameController*, SDL_GameControllerOpen, (int joystick_index), (joystick_index))
Z8_SDL(int, SDL_GameControllerRumble, (SDL_GameController* gamecontroller, Uint16 low_frequency_rumble, Uint16 high_frequency_rumble, Uint32 duration_ms), (gamecontroller, low_frequency_rumble, high_frequency_rumble, duration_ms))
Z8_SDL(void, SDL_GameControllerUpdate, (void), ())
Z8_SDL(const char*, SDL_GetError, (void), ())
Z8_SDL(SDL_Window*, SDL_GetKeyboardFocus, (void), ())
Z8_SDL(const Uint8*, SDL_GetKeyboardState, (int* numkeys), (numkeys))
Z8_SDL(Uint32, SDL_GetQueuedAudioSize, (SDL_AudioDeviceID dev), (dev))
Z8_SDL(SDL_Window*, SDL_GetWindowFromID, (Uint32 id), (id))
Z8_SDL(const char*, SDL_GetWindowTitle, (SDL_Window* window), (window))
Z8_SDL(void, SDL_HapticClose, (SDL_Haptic* haptic), (haptic))
Z8_SDL(void, SDL_HapticDestroyEffect, (SDL_Haptic* haptic, int effect), (haptic, effect))
Z8_SDL(int, SDL_HapticNewEffect, (SDL_Haptic* haptic, SDL_HapticEffect* effect), (haptic, effect))
Z8_SDL(SDL_Haptic*, SDL_HapticOpenFromJoystick, (SDL_Joystick* joystick), (joystick))
Z8_SDL(unsigned int, SDL_HapticQuery, (SDL_Haptic* haptic), (haptic))
Z8_SDL(int, SDL_HapticRunEffect, (SDL_Haptic* haptic, int effect, Uint32 iterations), (haptic, effect, iterations))
Z8_SDL(int, SDL_HapticSetAutocenter, (SDL_Haptic* haptic, int autocenter), (haptic, autocenter))
Z8_SDL(int, SDL_HapticStopAll, (SDL_Haptic* haptic), (haptic))
Z8_SDL(int, SDL_HapticStopEffect, (SDL_Haptic* haptic, int effect), (haptic, effect))
Z8_SDL(int, SDL_HapticUpdateEffect, (SDL_Haptic* haptic, int effect, SDL_HapticEffect* data), (haptic, effect, data))
Z8_SDL(int, SDL_InitSubSystem, (Uint32 flags), (flags))
Z8_SDL(SDL_bool, SDL_IsGameController, (int joystick_index), (joystick_index))
Z8_SDL(void, SDL_JoystickClose, (SDL_Joystick* joystick), (joystick))
Z8_SDL(SDL_bool, SDL_JoystickGetAttached, (SDL_Joystick* joystick), (joystick))
Z8_SDL(Sint16, SDL_JoystickGetAxis, (SDL_Joystick* joystick, int axis), (joystick, axis))
Z8_SDL(Uint8, SDL_JoystickGetButton, (SDL_Joystick* joystick, int button), (joystick, button))
Z8_SDL(Uint8, SDL_JoystickGetHat, (SDL_Joystick* joystick, int hat), (joystick, hat))
Z8_SDL(int, SDL_JoystickIsHaptic, (SDL_Joystick* joystick), (joystick))
Z8_SDL(int, SDL_JoystickNumAxes, (SDL_Joystick* joystick), (joystick))
Z8_SDL(int, SDL_JoystickNumButtons, (SDL_Joystick* joystick), (joystick))
Z8_SDL(int, SDL_JoystickNumHats, (SDL_Joystick* joystick), (joystick))
Z8_SDL(SDL_Joystick*, SDL_JoystickOpen, (int device_index), (device_index))
Z8_SDL(int, SDL_JoystickRumble, (SDL_Joystick* joystick, Uint16 low_frequency_rumble, Uint16 high_frequency_rumble, Uint32 duration_ms), (joystick, low_frequency_rumble, high_frequency_rumble, duration_ms))
Z8_SDL(void, SDL_JoystickUpdate, (void), ())
Z8_SDL(int, SDL_NumJoysticks, (void), ())
Z8_SDL(SDL_AudioDeviceID, SDL_OpenAudioDevice, (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, int allowed_changes), (device, iscapture, desired, obtained, allowed_changes))
Z8_SDL(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))
Z8_SDL(int, SDL_PollEvent, (SDL_Event* event), (event))
Z8_SDL(void, SDL_PumpEvents, (void), ())
Z8_SDL(int, SDL_QueueAudio, (SDL_AudioDeviceID dev, const void* data, Uint32 len), (dev, data, len))
Z8_SDL(void, SDL_QuitSubSystem, (Uint32 flags), (flags))
Z8_SDL(int, SDL_RenderClear, (SDL_Renderer* renderer), (renderer))
Z8_SDL(int, SDL_RenderCopy, (SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* srcrect, const SDL_Rect* dstrect), (renderer, texture, srcrect, dstrect))
Z8_SDL(void, SDL_RenderPresent, (SDL_Renderer* renderer), (renderer))
Z8_SDL(int, SDL_UpdateTexture, (SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch), (texture, rect, pixels, pitch))
Z8_SDL(Uint32, SDL_WasInit, (Uint32 flags), (flags))

#undef Z8_SDL
#endif  // Z8_HAVE_SDL2
