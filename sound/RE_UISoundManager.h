#pragma once
// The named interface sounds of the front end, the in-game menus and the
// race's start lights, each played half a unit in front of the listener.
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class qlSceneNode;
class reSoundNode;

class reUISoundManager {
 public:
  static constexpr int c_slotCount = 12;
  enum Slot : int {
    Slot_Select = 0,
    Slot_Empty = 1,  // never created
    Slot_Move = 2,
    Slot_StartLow = 3,
    Slot_StartHigh = 4,
    Slot_Checkpoint = 5,
    Slot_Transition1 = 6,
    Slot_Volume = 10,
    Slot_General = 11,
  };

  static void Startup();
  static void Shutdown();
  static reUISoundManager* s_instance;

  void EnterUI(qlSceneNode* listener) { m_listener = listener; }
  void ExitUI();
  void EnterGame(qlSceneNode* listener) { m_listener = listener; }
  void ExitGame();
  void Update(float frameTime);

  void PlaySelectSound();
  void PlayPauseSound();
  void PlayBackSound();
  void PlayToggleSound();
  void PlayConfirmSound();
  void PlayInvalidSound();
  void PlayChangeValueSound();
  void PlayScrollSound();
  void PlayStartHighSound();
  void PlayStartLowSound();
  void PlayCheckpointSound();
  void PlaySound(const zorString& tone);
  // Queues the tone to play once `delay` seconds of updates have passed.
  void PlaySound(const zorString& tone, float delay);
  void PlayVolumeSound(const zorString& tone, float loudness);
  void StopVolumeSound();

  void StopAll();
  void MuteAll();
  void RestoreAll();
  void RescaleAll();

  reSoundNode* GetNode(int slot) const { return m_nodes[slot]; }
  const zorString& GetQueuedTone() const { return m_queuedTone; }
  float GetDelay() const { return m_delay; }
  qlSceneNode* GetListener() const { return m_listener; }
  // Where the sounds are placed; the origin without a listener.
  mlVector3D GetListenerPosition() const;

 private:
  enum Step { Step_None, Step_Loudness, Step_Octave, Step_General };
  reUISoundManager();
  ~reUISoundManager();
  reUISoundManager(const reUISoundManager&) = delete;
  reUISoundManager& operator=(const reUISoundManager&) = delete;
  void Play(int slot, const char* tone, Step step, float loudness);

  reSoundNode* m_nodes[c_slotCount];
  zorString m_queuedTone;
  float m_delay;
  qlSceneNode* m_listener;
};
