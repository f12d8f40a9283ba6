#pragma once
// Making sound content: 16-bit WAV files, synthesis recipes, the analysis
// snd-info prints, and the list files that name a library's or an album's
// sources. Host tools only; the module never reads these.
//
// A recipe is one line "KIND key=value ..." (a "#" starts a comment):
//   common keys: rate (Hz, 8000-48000, default 22050), seconds (default 1),
//                gain (0-1, default 0.5), seed (default 1)
//   tone   wave=sine|square|saw freq=HZ
//   click  wave=sine|noise freq=HZ decay=SECONDS   (a fast-decaying burst)
//   engine rpm=N cylinders=N   (firing-rate harmonics, a whole number of periods)
//   noise  low=HZ high=HZ swell=SECONDS   (band-passed noise, slow swell)
// The same recipe always gives the same samples.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/snd/snd_formats.h"

struct sndPcm {
  uint32_t rate = 48000;
  uint32_t channels = 1;
  std::vector<int16_t> samples;  // interleaved
  uint32_t Frames() const { return channels ? uint32_t(samples.size() / channels) : 0; }
};

bool sndReadWav(const uint8_t* data, size_t size, sndPcm* out, std::string* error);
std::string sndWriteWav(const sndPcm& pcm);
// Canonical 44-byte header of 16-bit PCM with dataBytes of samples.
void sndWavHeader(uint8_t out[44], uint32_t rate, uint32_t channels, uint32_t dataBytes);

// Synthesises the recipe line into mono PCM; *loops is true for kinds that
// loop seamlessly (engine).
bool sndSynthesise(const std::string& recipe, sndPcm* out, bool* loops, std::string* error);

// A source: a ".wav" file, otherwise a recipe file, read from the host.
bool sndLoadSource(const std::string& path, sndPcm* out, bool* loops, std::string* error);

// List files: lines "NAME SOURCE [loop]" (tone library) or "NAME SOURCE"
// (album), "#" comments, sources relative to the list's folder.
bool sndBuildToneLibraryFromList(const std::string& listPath, std::string* out, std::string* error);
bool sndBuildAlbumFromList(const std::string& listPath, std::string* out, std::string* error);
bool sndBuildVoiceStream(const std::string& sourcePath, std::string* out, std::string* error);

// Every list under dir (recursively): "X.tlb.list", "X.alb.list" and
// "X.vs.list" (one line naming the source) become X.tlb, X.alb and X.vs at
// the same relative path. emit receives (relative output path, bytes).
typedef bool (*sndBuildEmit)(const std::string& path, const std::string& bytes, void* context);
bool sndBuildSoundTree(const std::string& dir, sndBuildEmit emit, void* context,
                       std::string* error);

// Per-channel figures of one window of frames.
struct sndWindowStats {
  double peak;      // 0-1 of full scale
  double rms;       // 0-1 of full scale
  double zeroHz;    // sign changes / 2 per second
  double pitchHz;   // the autocorrelation fundamental; 0 when not asked or none found
};
// windows >= 1; the last window takes the remainder. Result [window][channel].
// With 0 < pitchLow < pitchHigh each window also gets its fundamental in that range.
std::vector<std::vector<sndWindowStats>> sndAnalyse(const sndPcm& pcm, int windows, double pitchLow = 0,
                                                    double pitchHigh = 0);
// The fundamental of frames [from, to) of one channel, between low and high
// Hz, by normalised autocorrelation: the shortest period that correlates
// nearly as well as the best (so not an octave below), refined between lags.
// 0 for silence or a window shorter than two periods of low.
double sndFundamental(const sndPcm& pcm, uint32_t channel, uint32_t from, uint32_t to, double low, double high);

bool sndReadHostFile(const std::string& path, std::string* out, size_t limit);
