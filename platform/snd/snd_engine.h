#pragma once
// The module's voice engine: voices play tones by linear interpolation at
// pitch × tone rate / 48000 (32.32 fixed point), with loudness, a
// constant-power pan, a dry level (mix level 2) and a reverb send (mix level
// 1); music streams play beside them; a named reverb preset (delay line with
// feedback and damping) returns at the return level; the sum saturates to
// 16 bits. Without an output buffer the engine advances exactly as it would
// with one, so positions and ends never depend on the backend.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/snd/snd_formats.h"

struct sndVoice {
  enum State { IDLE, PLAYING, ENDED };
  int32_t handle = 0;
  std::string toneName;          // set by item 19 or call 67; used at the next play
  const sndTone* tone = nullptr; // the tone playing
  int32_t library = -1;          // handle of the library that holds tone
  State state = IDLE;
  uint64_t position = 0;         // 32.32 samples into the tone
  float loudness = 0, pitch = 1, pan = 0, mix1 = 0, mix2 = 1;
  int32_t key = 0;
  bool record = false;           // an update record came in the last packet
  int channel = -1;

  void Start(const sndTone* t, int32_t lib);  // from the start
  void Stop();
};

struct sndStream {
  int32_t handle = 0;
  bool fed = false;                 // data sent from main memory
  bool open = false;
  bool isAlbum = false;
  std::vector<sndAlbumPart> parts;  // a ".vs" is one unnamed part
  int part = 0;
  int pendingPart = -1;             // switch at the current part's end
  uint64_t position = 0;            // 32.32 frames into the part
  bool playing = false;
  bool looping = false;
  float loudness = 1, pitch = 1;
  // Fed data: 16-bit stereo at 48 kHz, one receive-buffer block per arrival.
  // A playing fed stream stays silent until startBlocks blocks are queued (or
  // its first block has waited as long as that many would play), so a feed
  // that sends on field boundaries at the rate it plays never runs dry; once
  // started it plays on through an underrun and resumes with the next block.
  uint32_t receiveAddress = 0, receiveBytes = 0;
  int32_t ringBytes = 8192, startBlocks = 1;
  std::deque<std::vector<int16_t>> ring;
  size_t ringFrame = 0;             // frames used of ring.front()
  bool fedStarted = false;
  uint64_t fedWaited = 0;           // frames played waiting for the start

  size_t RingCapacity() const;      // blocks, at least 1
  size_t StartThreshold() const;    // startBlocks within [1, RingCapacity()]
  void Discard();                   // also waits for the start again
};

struct sndReverbPreset {
  const char* name;
  float delay;     // seconds
  float feedback;
  float damping;   // 0 bright ... 1 dull
};
// The named presets; null when the name is unknown (reverb off).
const sndReverbPreset* sndFindReverbPreset(const char* name);

class sndEngine {
 public:
  sndEngine();
  void SetMono(bool mono) { m_mono = mono; }
  bool Mono() const { return m_mono; }
  // Unknown names switch the reverb off. Delay [0, 1] s, feedback [0, 0.95].
  void SelectReverb(const char* name);
  void SetDelay(float seconds);
  void SetFeedback(float feedback);
  void SetReturn(float level);
  float Delay() const { return m_delay; }
  float Feedback() const { return m_feedback; }
  float Return() const { return m_return; }
  bool ReverbOn() const { return m_preset != nullptr; }

  // Advances `sounding` (with channels) audibly, `silent` without sound, and
  // every stream, by frames; out (interleaved stereo, frames × 2) may be null.
  void Mix(const std::vector<sndVoice*>& sounding, const std::vector<sndVoice*>& silent,
           const std::vector<sndStream*>& streams, uint32_t frames, int16_t* out);

 private:
  void MixChunk(const std::vector<sndVoice*>& sounding, const std::vector<sndVoice*>& silent,
                const std::vector<sndStream*>& streams, uint32_t frames, int16_t* out);
  bool m_mono = false;
  const sndReverbPreset* m_preset = nullptr;
  float m_delay = 0, m_feedback = 0, m_return = 0;
  std::vector<float> m_lineL, m_lineR;
  uint32_t m_write = 0;
  float m_dampL = 0, m_dampR = 0;
  std::vector<float> m_dryL, m_dryR, m_sendL, m_sendR;
};

// Clamps into [lo, hi]; a non-finite value becomes fallback.
float sndSanitise(float v, float lo, float hi, float fallback);
