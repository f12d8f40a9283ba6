/*
 * Queues radio messages and plays them one at a time on a stream of their own. PlayEvent adds or
 * withdraws entries; Update stops a message whose fixed length has passed and starts the next once
 * the stream is free, the frame gap is over and the entry's delay has run out. The working state
 * is static, so s_instance is what tells whether the stream and queue exist. InitialiseRace opens
 * the album that Update plays from, and UninitialiseRace closes it.
 */
#include "sound/SO_RadioSoundManager.h"

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_Profiler.h"
#include "shell/SH_GameConfig.h"
#include "sound/RE_SoundNode.h"
#include "sound/SO_SoundHooks.h"
#include "sound/SO_SoundSystem.h"
#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_MusicStream.h"

// --- Queue -----------------------------------------------------------------------------------

void soRadioSoundQueue::Clear(Entry& e) {
  e.toneName = "No tone name specified";
  e.event = 0;
  e.delay = 0.0f;
  e.removable = false;
  e.lastPart = false;
}

void soRadioSoundQueue::Initialise() {
  m_count = 0;
  for (Entry& e : m_entries) Clear(e);
}

void soRadioSoundQueue::Enqueue(const zorString& tone, RadioEvent event, float delay, bool removable, bool lastPart) {
  if (m_count >= c_capacity) return;
  Entry& e = m_entries[m_count++];
  e.toneName = tone;
  e.event = event;
  e.delay = delay;
  e.removable = removable;
  e.lastPart = lastPart;
}

void soRadioSoundQueue::Dequeue(int index) {
  if (index < 0 || index >= m_count) zorFATAL("Array out of bounds error!!");
  // Later entries move down one place to keep their order, and the freed last slot is cleared:
  // removing index 0 of 3 moves 1 to 0 and 2 to 1, leaves a count of 2 and clears slot 2.
  for (int i = index; i + 1 < m_count; ++i) m_entries[i] = m_entries[i + 1];
  --m_count;
  Clear(m_entries[m_count]);
}

void soRadioSoundQueue::Truncate(int count) {
  for (int i = count; i < m_count; ++i) Clear(m_entries[i]);
  if (count < m_count) m_count = count;
}

// --- Manager ---------------------------------------------------------------------------------

soRadioSoundManager* soRadioSoundManager::s_instance = nullptr;
bool soRadioSoundManager::s_enabled = true;
soRadioSoundQueue* soRadioSoundManager::s_radioSoundQueue = nullptr;
uqMusicStream* soRadioSoundManager::s_radioVoiceStream = nullptr;
const char* const soRadioSoundManager::s_voiceOverAlbum = "sounds\\voice\\voice.alb";
bool soRadioSoundManager::s_musicStreamPlaying = false;
float soRadioSoundManager::s_voiceOverLength = 0.0f;
uint32_t soRadioSoundManager::s_timeStamp = 0;
int soRadioSoundManager::s_skipFrameCount = 0;
reCar* soRadioSoundManager::s_subjectCar = nullptr;
float soRadioSoundManager::s_voicePlayLengthArray[soRadioSoundManager::c_eventCount + 1] = {};

void soRadioSoundManager::Startup() {
  if (s_instance) return;
  // Only the key's lowest byte counts, and only now: the manager exists or not for the run.
  if ((soSoundSystem::GetConfiguration().m_enableVoiceOvers & 0xFF) == 0) return;
  s_instance = new soRadioSoundManager();
}

void soRadioSoundManager::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
  s_enabled = true;
  s_musicStreamPlaying = false;
  s_voiceOverLength = 0.0f;
  s_timeStamp = 0;
  s_skipFrameCount = 0;
  s_subjectCar = nullptr;
}

soRadioSoundManager::soRadioSoundManager() {
  s_radioSoundQueue = new soRadioSoundQueue();
  InitialisePlayLengthArray();
  s_radioVoiceStream = uqAudioDeviceBase::s_instance->CreateMusicStream(0);
  s_radioVoiceStream->SetBufferOptions(soSoundSystem::GetConfiguration().m_voiceoverBufferSize, 1);
}

soRadioSoundManager::~soRadioSoundManager() {
  // The device may already be gone at this point; then only the pointer is dropped.
  if (uqAudioDeviceBase::s_instance) uqAudioDeviceBase::s_instance->DeleteMusicStream(s_radioVoiceStream);
  s_radioVoiceStream = nullptr;
  delete s_radioSoundQueue;
  s_radioSoundQueue = nullptr;
}

void soRadioSoundManager::InitialisePlayLengthArray() {
  for (float& l : s_voicePlayLengthArray) l = 1.5f;
  for (int e : {1, 3, 4, 8, 9, 13, 30, 34, 38}) s_voicePlayLengthArray[e] = 3.5f;
  for (int e : {29, 40, 41}) s_voicePlayLengthArray[e] = 2.5f;
}

void soRadioSoundManager::InitialiseRace() {
  if (!s_instance) return;
  s_radioVoiceStream->Open(s_voiceOverAlbum);
  s_musicStreamPlaying = false;
  s_voiceOverLength = 0.0f;
  s_timeStamp = 0;
  // Played and stopped silently, so the first message starts without a wait.
  s_radioVoiceStream->SetLoudness(0.0f);
  s_radioVoiceStream->Play();
  soSoundSystem::AudioDeviceForceFlushState();
  s_radioVoiceStream->Stop();
  soSoundSystem::AudioDeviceForceFlushState();
}

void soRadioSoundManager::UninitialiseRace() {
  if (!s_instance) return;
  if (s_musicStreamPlaying) StopStream();
  s_radioVoiceStream->Close();
}

void soRadioSoundManager::Update(float frameTime) {
  if (!s_instance) return;
  s_subjectCar = soSoundSystem::GetHooks().GetSubjectCar(0);
  // Without a subject car the update ends here: no message is stopped, counted down or started.
  if (!s_subjectCar) return;
  if (s_musicStreamPlaying) {
    // Profiler microseconds wrap; the difference does not.
    const uint32_t elapsed = zorProfiler::GetCurrentMicros() - s_timeStamp;
    // Play lengths are in seconds and the clock in microseconds, so a length of 3.5 becomes
    // 3,500,000.
    if (double(elapsed) > double(s_voiceOverLength) * 1e6) StopStream();
  }
  soRadioSoundQueue& q = *s_radioSoundQueue;
  if (q.GetCount() == 0) return;
  // The gap counts only updates with something queued, including those during a message. Set to 5,
  // it lets the sixth such update through, when it reaches -1.
  --s_skipFrameCount;
  if (s_skipFrameCount >= 0 || s_musicStreamPlaying) return;
  soRadioSoundQueue::Entry& first = q.Get(0);
  // The delay runs only while the entry is first and nothing else holds it back, so it is measured
  // from then and not from when it was queued.
  first.delay -= frameTime;
  if (first.delay > 0.0f) return;
  const zorString tone = first.toneName;
  const RadioEvent event = first.event;
  SwitchStreamTune(tone);
  PlayStream(event);
  q.Dequeue(0);
  s_skipFrameCount = 5;
}

void soRadioSoundManager::PlayEvent(RadioEvent event, int, int) {
  if (!s_instance || !s_enabled || event >= c_eventCount) return;
  // Event 1 alone queues a message here; 8, 31, 35 and 36 can only withdraw queued ones, and the
  // other numbers leave the queue as it is.
  switch (event) {
    case 1:
      if (s_radioSoundQueue->GetCount() < soRadioSoundQueue::c_capacity)
        s_radioSoundQueue->Enqueue("GOGOGO", 1, 0.0f, true, true);
      break;
    case 8: SafeEmptyMessageQueue(); break;
    case 31: RemoveMessageIfPossible(37); break;
    case 35: RemoveMessageIfPossible(35); break;
    case 36:
      RemoveMessageIfPossible(36);
      RemoveMessageIfPossible(37);
      break;
    default: break;
  }
}

// Looks for the first entry of the event and gives up with false if there is none or it is not
// removable. Without a manager the result is true.
bool soRadioSoundManager::RemoveMessageIfPossible(RadioEvent event) {
  if (!s_instance) return true;
  soRadioSoundQueue& q = *s_radioSoundQueue;
  int at = -1;
  for (int i = 0; i < q.GetCount() && at < 0; ++i)
    if (q.Get(i).event == event) at = i;
  if (at < 0 || !q.Get(at).removable) return false;
  // A message may span several entries, up to the one marked lastPart. The index stays put because
  // Dequeue moves the next part into it; only the first part's removable flag is asked.
  while (at < q.GetCount()) {
    const bool last = q.Get(at).lastPart;
    q.Dequeue(at);
    if (last) break;
  }
  return true;
}

void soRadioSoundManager::SafeEmptyMessageQueue() {
  if (!s_instance) return;
  soRadioSoundQueue& q = *s_radioSoundQueue;
  for (int i = 0; i < q.GetCount(); ++i) {
    if (q.Get(i).removable) {
      // Entries up to and including the first removable one stay and the rest go: with that entry
      // at index 1 of 5, two remain.
      q.Truncate(i + 1);
      return;
    }
  }
}

void soRadioSoundManager::EmptyMessageQueue() {
  if (s_instance) s_radioSoundQueue->Initialise();
}

void soRadioSoundManager::PlayStream(RadioEvent event) {
  // Needed at each start, because InitialiseRace and StopStream leave the stream at loudness 0.
  ApplyLoudness();
  s_radioVoiceStream->Play();
  s_musicStreamPlaying = true;
  s_voiceOverLength = s_voicePlayLengthArray[event];
  s_timeStamp = zorProfiler::GetCurrentMicros();
}

void soRadioSoundManager::StopStream() {
  s_radioVoiceStream->SetLoudness(0.0f);
  s_radioVoiceStream->Stop();
  s_musicStreamPlaying = false;
  s_voiceOverLength = 0.0f;
  s_timeStamp = 0;
}

void soRadioSoundManager::SwitchStreamTune(const zorString& tone) { s_radioVoiceStream->SwitchTune(tone, true); }

void soRadioSoundManager::ApplyLoudness() {
  s_radioVoiceStream->SetLoudness(reSoundNode::s_pitRadioUserVolumeScale *
                                  reSoundNode::GetLoudnessScale(reSoundNode::ManagerType_Radio));
}

void soRadioSoundManager::StopAll() {
  // The queue is kept, so waiting messages can still start in a later Update.
  if (s_instance && s_musicStreamPlaying) StopStream();
}

void soRadioSoundManager::MuteAll() {
  // Only the loudness changes; the length of a playing message keeps running while it is muted.
  if (s_instance) s_radioVoiceStream->SetLoudness(0.0f);
}

void soRadioSoundManager::RestoreAll() {
  if (s_instance) ApplyLoudness();
}

void soRadioSoundManager::RescaleAll() {
  if (s_instance) ApplyLoudness();
}
