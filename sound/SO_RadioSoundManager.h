#pragma once
// The team's radio voice-overs to the player during a race: tunes of one
// album played through a stream of their own, one message at a time from a
// short queue, each for a fixed length with a gap between them. Without
// voice-overs at start-up there is no manager and every operation does nothing.
#include <cstdint>

#include "foundation/ZOR_String.h"

class reCar;
class uqMusicStream;

typedef int RadioEvent;

class soRadioSoundQueue {
 public:
  static constexpr int c_capacity = 12;
  struct Entry {
    zorString toneName;
    RadioEvent event;
    float delay;
    bool removable;
    bool lastPart;
  };

  soRadioSoundQueue() { Initialise(); }
  void Initialise();
  // Dropped when the queue is full.
  void Enqueue(const zorString& tone, RadioEvent event, float delay, bool removable, bool lastPart);
  // An index outside the queue is a fatal error.
  void Dequeue(int index);
  int GetCount() const { return m_count; }
  Entry& Get(int index) { return m_entries[index]; }
  const Entry& Get(int index) const { return m_entries[index]; }
  // Entries from `count` on are emptied and no longer counted.
  void Truncate(int count);

 private:
  static void Clear(Entry& e);
  int m_count;
  Entry m_entries[c_capacity];
};

class soRadioSoundManager {
 public:
  static constexpr int c_eventCount = 42;

  static void Startup();   // makes the manager only with voice-overs
  static void Shutdown();
  static bool Exists() { return s_instance != nullptr; }
  static void SetEnabled(bool on) { s_enabled = on; }

  static void InitialiseRace();
  static void UninitialiseRace();
  static void Update(float frameTime);
  static void PlayEvent(RadioEvent event, int = 0, int = 0);
  static bool RemoveMessageIfPossible(RadioEvent event);
  static void SafeEmptyMessageQueue();
  static void EmptyMessageQueue();
  static void StopAll();
  static void MuteAll();
  static void RestoreAll();
  static void RescaleAll();

  static int GetQueueCount() { return s_radioSoundQueue ? s_radioSoundQueue->GetCount() : 0; }
  static soRadioSoundQueue* GetQueue() { return s_radioSoundQueue; }
  static uqMusicStream* GetStream() { return s_radioVoiceStream; }
  static bool IsMessagePlaying() { return s_musicStreamPlaying; }
  static float GetVoiceOverLength() { return s_voiceOverLength; }
  static float GetPlayLength(RadioEvent event) { return s_voicePlayLengthArray[event]; }

  static const char* const s_voiceOverAlbum;

 private:
  soRadioSoundManager();
  ~soRadioSoundManager();
  soRadioSoundManager(const soRadioSoundManager&) = delete;
  soRadioSoundManager& operator=(const soRadioSoundManager&) = delete;
  static void InitialisePlayLengthArray();
  static void PlayStream(RadioEvent event);
  static void StopStream();
  static void SwitchStreamTune(const zorString& tone);
  static void ApplyLoudness();

  static soRadioSoundManager* s_instance;
  static bool s_enabled;
  static soRadioSoundQueue* s_radioSoundQueue;
  static uqMusicStream* s_radioVoiceStream;
  static bool s_musicStreamPlaying;
  static float s_voiceOverLength;
  static uint32_t s_timeStamp;
  static int s_skipFrameCount;
  static reCar* s_subjectCar;
  static float s_voicePlayLengthArray[c_eventCount + 1];
};
