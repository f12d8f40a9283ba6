/*
 * Mixes voices and streams into 16-bit stereo at 48 kHz, with an optional feedback-delay reverb.
 * Mix cuts a request into chunks; for each, MixChunk clears the buses, lets RunVoice and RunStream
 * add to them, then runs the send bus through the delay line and saturates the sum. Voices feed
 * both the dry and send buses, streams only the dry one. With a null output the same loops still
 * move positions and end states, but the delay line stands still.
 */
#include "platform/snd/snd_engine.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t c_chunk = 1024;
constexpr uint32_t c_lineLength = 48001;  // one second of delay and the sample itself
constexpr float c_quarterPi = 0.785398163397448f;

const sndReverbPreset s_presets[] = {
    {"Room", 0.05f, 0.30f, 0.3f},     {"Studio A", 0.07f, 0.35f, 0.3f},
    {"Studio B", 0.09f, 0.40f, 0.35f}, {"Studio C", 0.12f, 0.45f, 0.4f},
    {"Hall", 0.25f, 0.60f, 0.45f},    {"Space Echo", 0.35f, 0.70f, 0.2f},
    {"Echo", 0.40f, 0.50f, 0.1f},     {"Delay", 0.50f, 0.30f, 0.0f},
    {"Pipe", 0.02f, 0.80f, 0.5f},
};

// Source samples per output frame in 32.32 fixed point: pitch 1 at 24000 Hz gives 0.5, stored as
// 2147483648. Pitch must not be negative, because the result is unsigned.
uint64_t PitchStep(float pitch, uint32_t rate) {
  return uint64_t(double(pitch) * double(rate) / 48000.0 * 4294967296.0);
}

float Frac(uint64_t position) { return float(uint32_t(position)) * (1.0f / 4294967296.0f); }

// Advances one voice by frames (at most one chunk); adds into the buses when
// they are given. The position logic is the same either way.
void RunVoice(sndVoice& v, uint32_t frames, bool mono, float* dryL, float* dryR, float* sendL,
              float* sendR) {
  if (v.state != sndVoice::PLAYING || !v.tone) return;
  const sndTone& t = *v.tone;
  const uint64_t step = PitchStep(v.pitch, t.rate);
  const uint32_t count = uint32_t(t.samples.size());
  const int16_t* s = t.samples.data();
  const bool loop = t.loop;
  const uint32_t loopStart = t.loopStart, loopEnd = t.loopEnd;
  // A looping tone needs loopEnd above loopStart; with a span of zero the wrap below would never
  // finish.
  const uint64_t span = uint64_t(loopEnd - loopStart) << 32;
  // Maps pan -1..1 to an angle of 0..pi/2: -1 is all left, 0 gives both sides about 0.707, 1 is
  // all right.
  const float theta = ((mono ? 0.0f : v.pan) + 1.0f) * c_quarterPi;
  const float gL = v.loudness * std::cos(theta), gR = v.loudness * std::sin(theta);
  const float dL = gL * v.mix2, dR = gR * v.mix2, sL = gL * v.mix1, sR = gR * v.mix1;
  const bool audible = dryL && v.loudness > 0.0f;
  for (uint32_t i = 0; i < frames; ++i) {
    uint32_t at = uint32_t(v.position >> 32);
    if (loop) {
      // Repeats because one step can exceed the loop length: with a loop of 100 to 110, position
      // 125.5 goes to 115.5, then 105.5. Subtracting the span keeps the fraction, so the pitch
      // doesn't drift.
      while (at >= loopEnd) {
        v.position -= span;
        at = uint32_t(v.position >> 32);
      }
    } else if (at >= count) {
      v.state = sndVoice::ENDED;
      v.channel = -1;
      return;
    }
    if (audible) {
      const float a = s[at];
      const uint32_t next = at + 1;
      // The last looped sample interpolates towards loopStart, and the last one-shot sample
      // towards zero.
      const float b = loop ? (next >= loopEnd ? s[loopStart] : s[next]) : (next < count ? s[next] : 0.0f);
      const float x = a + (b - a) * Frac(v.position);
      dryL[i] += x * dL;
      dryR[i] += x * dR;
      sendL[i] += x * sL;
      sendR[i] += x * sR;
    }
    v.position += step;
  }
  // A one-shot that has just passed its last sample ends now, not a chunk later.
  if (!loop && uint32_t(v.position >> 32) >= count) {
    v.state = sndVoice::ENDED;
    v.channel = -1;
  }
}

const sndVoiceStream* Current(const sndStream& s) {
  if (!s.open || s.parts.empty()) return nullptr;
  return &s.parts[size_t(s.part)].stream;
}

void RunStream(sndStream& st, uint32_t frames, bool mono, float* dryL, float* dryR) {
  if (!st.playing) return;
  const float g = st.loudness;
  if (st.fed) {
    uint32_t i = 0;
    if (!st.fedStarted) {
      // An empty ring doesn't count as waiting; the clock runs only once a first block is queued.
      if (st.ring.empty()) return;
      const size_t threshold = st.StartThreshold();
      if (st.ring.size() < threshold) {
        // A feed that keeps up has sent the rest within this wait.
        const uint64_t patience = uint64_t(threshold) * (st.ring.front().size() / 2);
        // With a threshold of 4 blocks of 512 frames, patience is 2048. After 1536 waited frames,
        // a 1024-frame chunk passes it, so play starts at frame 512 of that chunk.
        if (st.fedWaited + frames < patience) {
          st.fedWaited += frames;
          return;
        }
        i = uint32_t(patience - st.fedWaited);
      }
      st.fedStarted = true;
    }
    // On an underrun the rest of the chunk gets nothing from this stream, and fedStarted stays set
    // so the next block plays without another wait.
    for (; i < frames && !st.ring.empty(); ++i) {
      const std::vector<int16_t>& block = st.ring.front();
      if (dryL) {
        float l = block[2 * st.ringFrame], r = block[2 * st.ringFrame + 1];
        if (mono) l = r = (l + r) * 0.5f;
        dryL[i] += l * g;
        dryR[i] += r * g;
      }
      if (++st.ringFrame * 2 >= block.size()) {
        st.ring.pop_front();
        st.ringFrame = 0;
      }
    }
    return;
  }
  for (uint32_t i = 0; i < frames; ++i) {
    // Fetched again for each frame, since the part can change in mid-chunk.
    const sndVoiceStream* vs = Current(st);
    if (!vs || vs->Frames() == 0) {
      st.playing = false;
      return;
    }
    const uint32_t n = vs->Frames();
    uint32_t at = uint32_t(st.position >> 32);
    if (at >= n) {
      // The part's end: a pending switch, a repeat, or the end of play.
      if (st.pendingPart >= 0) {
        // A pending switch is tested before looping, so it also takes a looping stream out of its
        // part.
        st.part = st.pendingPart;
        st.pendingPart = -1;
      } else if (!st.looping) {
        st.playing = false;
        st.position = 0;
        return;
      }
      st.position = 0;
      vs = Current(st);
      if (!vs || vs->Frames() == 0) {
        st.playing = false;
        return;
      }
      at = 0;
    }
    if (dryL) {
      const uint32_t c = vs->channels;
      // The last frame interpolates with itself, so nothing is read past the part's end.
      const uint32_t next = at + 1 < vs->Frames() ? at + 1 : at;
      const float f = Frac(st.position);
      const int16_t* s = vs->samples.data();
      float l = s[at * c] + (s[next * c] - s[at * c]) * f;
      float r = c == 2 ? s[at * 2 + 1] + (s[next * 2 + 1] - s[at * 2 + 1]) * f : l;
      if (mono) l = r = (l + r) * 0.5f;
      dryL[i] += l * g;
      dryR[i] += r * g;
    }
    st.position += PitchStep(st.pitch, vs->rate);
  }
}

int16_t Saturate(float v) {
  // The negated test also catches NaN, which becomes silence before it can reach lrint.
  if (!(v > -32768.0f)) return v != v ? 0 : -32768;
  if (v > 32767.0f) return 32767;
  return int16_t(std::lrint(v));
}

}  // namespace

// A null tone goes straight to ENDED and gives up its channel. Loudness, pitch, pan and mix levels
// are left as they were.
void sndVoice::Start(const sndTone* t, int32_t lib) {
  tone = t;
  library = lib;
  position = 0;
  state = t ? PLAYING : ENDED;
  if (!t) channel = -1;
}

void sndVoice::Stop() {
  state = IDLE;
  channel = -1;
}

size_t sndStream::RingCapacity() const {
  // Rounds a block down to whole 4-byte stereo frames: 8192 ring bytes with 2050 receive bytes
  // gives 2048-byte blocks, so 4 of them.
  const size_t block = receiveBytes / 4 * 4;
  return block ? std::max<size_t>(1, size_t(std::max(0, ringBytes)) / block) : 1;
}

size_t sndStream::StartThreshold() const {
  return std::min(RingCapacity(), size_t(std::max(1, startBlocks)));
}

void sndStream::Discard() {
  ring.clear();
  ringFrame = 0;
  fedStarted = false;
  fedWaited = 0;
}

const sndReverbPreset* sndFindReverbPreset(const char* name) {
  for (const sndReverbPreset& p : s_presets)
    if (strcasecmp(p.name, name) == 0) return &p;
  return nullptr;
}

float sndSanitise(float v, float lo, float hi, float fallback) {
  // Must come first: NaN fails both comparisons below and would be returned unchanged.
  if (!std::isfinite(v)) return fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}

sndEngine::sndEngine()
    : m_lineL(c_lineLength, 0.0f),
      m_lineR(c_lineLength, 0.0f),
      m_dryL(c_chunk),
      m_dryR(c_chunk),
      m_sendL(c_chunk),
      m_sendR(c_chunk) {}

// Overwrites delay and feedback with the preset's values, so SetDelay and SetFeedback must follow
// it to have effect. Clearing the lines stops the old tail; the return level is kept.
void sndEngine::SelectReverb(const char* name) {
  m_preset = sndFindReverbPreset(name);
  std::fill(m_lineL.begin(), m_lineL.end(), 0.0f);
  std::fill(m_lineR.begin(), m_lineR.end(), 0.0f);
  m_dampL = m_dampR = 0;
  m_delay = m_preset ? m_preset->delay : 0;
  m_feedback = m_preset ? m_preset->feedback : 0;
}

void sndEngine::SetDelay(float seconds) {
  m_delay = sndSanitise(seconds, 0, 1, m_preset ? m_preset->delay : 0);
}
void sndEngine::SetFeedback(float feedback) {
  // Staying below 1 makes each repeat weaker, so the tail dies away.
  m_feedback = sndSanitise(feedback, 0, 0.95f, m_preset ? m_preset->feedback : 0);
}
void sndEngine::SetReturn(float level) { m_return = sndSanitise(level, 0, 1, 0); }

void sndEngine::Mix(const std::vector<sndVoice*>& sounding, const std::vector<sndVoice*>& silent,
                    const std::vector<sndStream*>& streams, uint32_t frames, int16_t* out) {
  while (frames) {
    const uint32_t n = frames < c_chunk ? frames : c_chunk;
    MixChunk(sounding, silent, streams, n, out);
    frames -= n;
    if (out) out += 2 * n;
  }
}

void sndEngine::MixChunk(const std::vector<sndVoice*>& sounding,
                         const std::vector<sndVoice*>& silent,
                         const std::vector<sndStream*>& streams, uint32_t frames, int16_t* out) {
  float* dL = nullptr;
  float* dR = nullptr;
  float* sL = nullptr;
  float* sR = nullptr;
  if (out) {
    dL = m_dryL.data();
    dR = m_dryR.data();
    sL = m_sendL.data();
    sR = m_sendR.data();
    std::fill(dL, dL + frames, 0.0f);
    std::fill(dR, dR + frames, 0.0f);
    std::fill(sL, sL + frames, 0.0f);
    std::fill(sR, sR + frames, 0.0f);
  }
  for (sndVoice* v : sounding) RunVoice(*v, frames, m_mono, dL, dR, sL, sR);
  for (sndVoice* v : silent) RunVoice(*v, frames, m_mono, nullptr, nullptr, nullptr, nullptr);
  for (sndStream* s : streams) RunStream(*s, frames, m_mono, dL, dR);
  if (!out) return;
  const bool reverb = m_preset != nullptr;
  // At least one frame, because a delay of 0 would read the slot about to be written, which holds
  // the oldest sample.
  const uint32_t delay = std::max<uint32_t>(1, uint32_t(std::lrint(m_delay * 48000.0f)));
  const float damping = reverb ? m_preset->damping : 0.0f;
  for (uint32_t i = 0; i < frames; ++i) {
    float l = dL[i], r = dR[i];
    if (reverb) {
      // The line length is added first so the unsigned subtraction can't wrap. With m_write 20000
      // and delay 12000 this is 56001, folded to 8000.
      uint32_t read = m_write + c_lineLength - delay;
      if (read >= c_lineLength) read -= c_lineLength;
      const float yL = m_lineL[read], yR = m_lineR[read];
      // A one-pole low-pass on the feedback path only: 0 passes the echo unchanged, while higher
      // damping keeps more of the previous value and dulls each repeat. The output below takes the
      // undamped echo.
      m_dampL = yL + (m_dampL - yL) * damping;
      m_dampR = yR + (m_dampR - yR) * damping;
      m_lineL[m_write] = sL[i] + m_dampL * m_feedback;
      m_lineR[m_write] = sR[i] + m_dampR * m_feedback;
      if (++m_write == c_lineLength) m_write = 0;
      l += yL * m_return;
      r += yR * m_return;
    }
    // Folds the reverb too, since the line can still hold stereo sound from before mono was set.
    if (m_mono) l = r = (l + r) * 0.5f;
    out[2 * i] = Saturate(l);
    out[2 * i + 1] = Saturate(r);
  }
}
