#pragma once
// reUISystem: the racing engine's side of the UI library. It keeps one
// library system per UI phase (intro, front end, in-game), turns the
// controller ports into UI inputs with key repeat, reads them locally or
// through link play, and drives the current phase's system each frame.
// reZdSystem: the library system every phase uses; it hands each input to
// the active screen and carries out the screen-changing commands ("$", "%",
// "@pop", "@exit") with an interface sound. Main thread only.
#include <cstdint>

#include "foundation/ZOR_String.h"
#include "ui/ZD_Factory.h"
#include "ui/ZD_System.h"

class ilPort;

// The key-repeat delay in UI steps; screens that change it put the default back.
extern const float c_defaultFrameDelay;  // 12
extern float g_uiFrameDelayBetweenProcessedInput;

class reZdSystem : public zdSystem {
 public:
  reZdSystem(zdFactory<zdItem>* items, zdFactory<zdScreen>* screens) : zdSystem(items, screens) {}

  // Dropped unless the active screen is Active.
  void ProcessInput(zdInput input, zdPlayer player);
  // The select sound for an "@exit" that an input caused, inside a frame of
  // the audio device.
  void UISound(zdInput input, zdPlayer player, const char* command);
  // What plays it: the interface sounds' select sound (tests count calls).
  static void (*s_playSelectSound)();
  static void PlaySelectSound();
  bool IsStateStackEmpty() const { return GetStates().empty(); }
  void FlushStateStack() { FlushStates(); }

  // The last input other than 0 that reached the active screen and what it
  // answered (tools print them); the count tells a new one.
  int GetProcessedCount() const { return m_processedCount; }
  zdInput GetLastInput() const { return m_lastInput; }
  zdPlayer GetLastPlayer() const { return m_lastPlayer; }
  const zorString& GetLastCommand() const { return m_lastCommand; }

 private:
  int m_processedCount = 0;
  zdInput m_lastInput = zdInput_None;
  zdPlayer m_lastPlayer = zdPlayer_None;
  zorString m_lastCommand;
};

class reUISystem {
 public:
  enum UIPhase : int32_t { UIPhase_None = -1, UIPhase_Intro = 0, UIPhase_PreGame = 1, UIPhase_InGame = 2 };
  static const int c_phaseCount = 3;
  static const int c_slotCount = 4;

  reUISystem();
  virtual ~reUISystem();
  virtual void Startup(const zorString* phaseListNames) {}
  // The two factories and one system per phase.
  virtual void InitZandor();
  virtual void Shutdown();
  virtual void LoadResources();
  virtual void UnloadResources();
  virtual void SetUIPhase(UIPhase phase) { m_currentPhase = phase; }
  virtual void GoToScreen(const zorString& name);
  virtual void InitScreenFactory() = 0;
  virtual void InitItemFactory() = 0;

  // True when the phase's UI has finished.
  bool UpdateZandor(float seconds);
  void RenderZandor();
  // One port's input for the slot (1-4; another slot gives nothing).
  zdInput ProcessInputPort(ilPort* port, int slot);
  void ProcessZandorInputLocal();
  void ProcessZandorInputNetworked();

  reZdSystem* GetPhaseSystem(int phase) const { return phase >= 0 && phase < c_phaseCount ? m_systems[phase] : nullptr; }
  reZdSystem* GetCurrentSystem() const { return GetPhaseSystem(m_currentPhase); }
  zdFactory<zdScreen>* GetScreenFactory() const { return m_screenFactory; }
  zdFactory<zdItem>* GetItemFactory() const { return m_itemFactory; }
  void SetNetworked(bool on) { m_networked = on; }
  bool IsNetworked() const { return m_networked; }
  // -1: every player's ports are read.
  void SetPlayerOverride(int32_t player) { m_playerOverride = player; }
  int32_t GetPlayerOverride() const { return m_playerOverride; }

 protected:
  // Deletes the phase's system (screens and all) and forgets it.
  void DeletePhaseSystem(int phase);

  reZdSystem* m_systems[c_phaseCount];
  zdFactory<zdScreen>* m_screenFactory;
  zdFactory<zdItem>* m_itemFactory;
  UIPhase m_currentPhase;
  bool m_networked;
  bool m_held[c_slotCount];
  zdInput m_repeatInput[c_slotCount];
  float m_repeatCounter[c_slotCount];
  int32_t m_playerOverride;

 private:
  reUISystem(const reUISystem&) = delete;
  reUISystem& operator=(const reUISystem&) = delete;
  // The first local input of the players, with the slot rule of each path.
  bool FirstLocalInput(bool configTest, zdInput* input, int* player);
  void SendNamesAndInput(int slot, zdInput input, int player);
};
