// Mixing speed of the sound module's voice engine: 48 looping voices at
// different pitches and pans with the reverb on, as a multiple of real time,
// with samples (WAV, SDL) and without (the none backend).
// Usage: bench_snd_mix [seconds of sound]   (default 20)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/snd/snd_build.h"
#include "platform/snd/snd_engine.h"

namespace {

// Returns seconds of sound made per second of work, so 2.0 means twice as fast as real time. Each
// call builds its own engine and voices, so the second run inherits no reverb tail or voice
// positions from the first.
double Run(const std::vector<sndTone>& tones, double seconds, bool samples) {
  sndEngine engine;
  engine.SelectReverb("Studio C");
  engine.SetReturn(0.5f);
  std::vector<sndVoice> voices(48);
  std::vector<sndVoice*> sounding;
  // The voices spread evenly over both ranges: pitch goes from 0.5 to 0.5 + 0.05 * 47 = 2.85, and
  // pan from -1 to -1 + 47 / 23.5 = 1. With four tones, each is shared by 12 voices. The vector is
  // never resized, so the pointers in sounding stay valid.
  for (int i = 0; i < 48; ++i) {
    sndVoice& v = voices[size_t(i)];
    v.handle = i + 1;
    v.loudness = 0.02f;
    v.pitch = 0.5f + 0.05f * float(i);
    v.pan = -1.0f + float(i) / 23.5f;
    v.mix1 = 0.3f;
    v.mix2 = 1.0f;
    v.channel = i;
    v.Start(&tones[size_t(i) % tones.size()], 1);
    sounding.push_back(&v);
  }
  const uint32_t frames = uint32_t(seconds * 48000);
  // One block is 960 stereo frames, or 1920 values, and is overwritten by each call. Without
  // samples the vector is empty and Mix gets a null pointer instead.
  std::vector<int16_t> out(samples ? 2 * 960 : 0);
  const auto start = std::chrono::steady_clock::now();
  // Only whole blocks are mixed: 20 s is 960000 frames, or 1000 calls.
  for (uint32_t done = 0; done < frames; done += 960)  // one PAL field at a time
    engine.Mix(sounding, {}, {}, 960, samples ? out.data() : nullptr);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  // Written as a negation so that NaN is refused too. Text that is no number reads as 0 and also
  // ends here.
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: bench_snd_mix [seconds]\n");
    return 2;
  }
  std::vector<sndTone> tones;
  const char* recipes[] = {"engine rpm=3000 cylinders=8 rate=22050 seconds=0.5",
                           "engine rpm=7000 cylinders=10 rate=32000 seconds=0.25",
                           "noise low=200 high=3000 rate=22050 seconds=2",
                           "tone wave=saw freq=220 rate=44100 seconds=1"};
  for (const char* r : recipes) {
    sndPcm pcm;
    bool loops;
    std::string error;
    if (!sndSynthesise(r, &pcm, &loops, &error)) {
      std::fprintf(stderr, "%s: %s\n", r, error.c_str());
      return 1;
    }
    sndTone t;
    t.name = r;
    t.rate = pcm.rate;
    t.samples = pcm.samples;
    t.loop = true;
    // The loop end is the sample count, so the whole recording repeats.
    t.loopEnd = uint32_t(pcm.samples.size());
    tones.push_back(t);
  }
  const double mixed = Run(tones, seconds, true);
  const double silent = Run(tones, seconds, false);
  std::printf("48 looping voices, reverb Studio C, %.0f s of 48 kHz stereo\n", seconds);
  std::printf("  with samples (wav, sdl): %8.1f x real time\n", mixed);
  std::printf("  without samples (none):  %8.1f x real time\n", silent);
  return 0;
}
