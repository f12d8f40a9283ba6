// z8tool sound commands: the module's tone libraries, albums and stream files
// from WAV files and recipes, a recipe to WAV, the tables and levels of any
// of them, a tone played through the module's own voice engine, and the
// build-data step that makes the loose files under Z8_DEMO/sounds/.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/snd/snd_build.h"
#include "platform/snd/snd_engine.h"
#include "platform/snd/snd_formats.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Gives the sound builders, readers and voice engine a command line each, plus one build-data
// step. The build commands share one path: a library call fills a byte string or an error text,
// WriteOut puts the bytes on disc, and Report turns the result into a line of text and an exit
// status. snd-info goes the other way, choosing a reader by the format found in the bytes and
// printing a table. tlb-render plays one tone of a library into a stereo buffer, writes that as a
// WAV and prints its levels with the same PrintLevels that snd-info uses. The static objects at
// the end tie each command name to its function.
bool WriteOut(const char* path, const std::string& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    if (f) std::fclose(f);
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
  }
  return true;
}

// Exit status is 1 with the library's message on stderr, or 0 with the size on stdout. The size is
// that of the string in memory, so callers pass ok as true only once the file is written.
int Report(bool ok, const std::string& error, const char* out, size_t bytes) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", out, bytes);
  return 0;
}

int TlbBuild(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("tlb-build");
  std::string bytes, error;
  // The && matters: the output file is opened only after the whole library has been built, so a
  // bad list leaves an existing file as it was.
  const bool ok = sndBuildToneLibraryFromList(argv[1], &bytes, &error) && WriteOut(argv[2], bytes);
  return Report(ok, error, argv[2], bytes.size());
}

int AlbBuild(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("alb-build");
  std::string bytes, error;
  const bool ok = sndBuildAlbumFromList(argv[1], &bytes, &error) && WriteOut(argv[2], bytes);
  return Report(ok, error, argv[2], bytes.size());
}

int VsBuild(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("vs-build");
  std::string bytes, error;
  const bool ok = sndBuildVoiceStream(argv[1], &bytes, &error) && WriteOut(argv[2], bytes);
  return Report(ok, error, argv[2], bytes.size());
}

// Recipe text becomes PCM first, then WAV bytes. Read and synthesis errors return early with the
// recipe's path in front, so at the last line only the write can still fail.
int SndSynth(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("snd-synth");
  std::string text, error;
  if (!sndReadHostFile(argv[1], &text, 1 << 20)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  sndPcm pcm;
  bool loops = false;
  if (!sndSynthesise(text, &pcm, &loops, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::string bytes = sndWriteWav(pcm);
  return WriteOut(argv[2], bytes) ? Report(true, "", argv[2], bytes.size()) : 1;
}

// Prints one row per window and channel; stats is indexed by window first, then channel. The
// length is frames over rate, so 24000 frames at 48000 Hz show as 0.500 s. Leaving pitchLow at 0
// drops the fundamental column.
void PrintLevels(const sndPcm& pcm, int windows, double pitchLow = 0, double pitchHigh = 0) {
  std::printf("WAV: %u Hz, %u channel%s, %u frames, %.3f s\n", pcm.rate, pcm.channels,
              pcm.channels == 1 ? "" : "s", pcm.Frames(), double(pcm.Frames()) / pcm.rate);
  const bool pitch = pitchLow > 0;
  std::printf("window  channel  peak    rms     zero-crossing Hz%s\n", pitch ? "  fundamental Hz" : "");
  const auto stats = sndAnalyse(pcm, windows, pitchLow, pitchHigh);
  for (size_t w = 0; w < stats.size(); ++w)
    for (size_t c = 0; c < stats[w].size(); ++c) {
      // Made into text first so that the number can be padded on the right to 16 places, which
      // lines up the fundamental column after it.
      char zero[32];
      std::snprintf(zero, sizeof zero, "%.1f", stats[w][c].zeroHz);
      if (pitch)
        std::printf("%6zu  %-7s  %.4f  %.4f  %-16s  %.1f\n", w, pcm.channels == 1 ? "mono" : (c ? "right" : "left"),
                    stats[w][c].peak, stats[w][c].rms, zero, stats[w][c].pitchHz);
      else
        std::printf("%6zu  %-7s  %.4f  %.4f  %s\n", w, pcm.channels == 1 ? "mono" : (c ? "right" : "left"),
                    stats[w][c].peak, stats[w][c].rms, zero);
    }
}

int SndInfo(int argc, char** argv) {
  int windows = 1;
  double pitchLow = 0, pitchHigh = 0;
  const char* file = nullptr;
  // Options may stand before or after the file name. A second plain argument is refused, since one
  // run describes one file.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--windows") && i + 1 < argc) {
      // atoi gives 0 for text that does not begin with a number, and the range check below then
      // refuses it.
      windows = std::atoi(argv[++i]);
      if (windows < 1 || windows > 100000) return z8ToolUsage("snd-info");
    } else if (!std::strcmp(argv[i], "--pitch") && i + 2 < argc) {
      char* end1 = nullptr;
      char* end2 = nullptr;
      pitchLow = std::strtod(argv[i + 1], &end1);
      pitchHigh = std::strtod(argv[i + 2], &end2);
      i += 2;
      // The comparisons are negated so that a NaN, which strtod accepts as text, is refused too:
      // NaN >= 1 is false, so its negation is true. A low bound of at least 1 also keeps the
      // pitchLow > 0 test in PrintLevels true whenever --pitch was given.
      if (*end1 || *end2 || !(pitchLow >= 1) || !(pitchHigh > pitchLow) || pitchHigh > 24000)
        return z8ToolUsage("snd-info");
    } else if (!file) {
      file = argv[i];
    } else {
      return z8ToolUsage("snd-info");
    }
  }
  if (!file) return z8ToolUsage("snd-info");
  std::string bytes, error;
  if (!sndReadHostFile(file, &bytes, size_t(1) << 31)) {
    std::fprintf(stderr, "cannot read %s\n", file);
    return 1;
  }
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // The bytes decide the format, not the file's extension, and whatever is not one of the three
  // known kinds is tried as a WAV. In each case a failed read breaks out to the shared error line
  // at the end, while success returns 0 directly.
  switch (sndFormatOf(data, bytes.size())) {
    case 't': {
      sndToneLibrary lib;
      if (!sndReadToneLibrary(data, bytes.size(), &lib, &error)) break;
      std::printf("tone library: %zu tones, %llu bytes of samples\n", lib.tones.size(),
                  static_cast<unsigned long long>(lib.PcmBytes()));
      std::printf("index  rate   samples  seconds  loop         name\n");
      for (size_t i = 0; i < lib.tones.size(); ++i) {
        const sndTone& t = lib.tones[i];
        char loop[32] = "-";
        // A one-shot tone keeps the "-"; a loop from 100 to 500 shows as "100-500". Two ten-digit
        // numbers and the dash still fit the 32 bytes.
        if (t.loop) std::snprintf(loop, sizeof loop, "%u-%u", t.loopStart, t.loopEnd);
        std::printf("%5zu  %5u  %7zu  %7.3f  %-11s  %s\n", i, t.rate, t.samples.size(),
                    double(t.samples.size()) / t.rate, loop, t.name.c_str());
      }
      return 0;
    }
    case 'v': {
      sndVoiceStream vs;
      if (!sndReadVoiceStream(data, bytes.size(), &vs, &error)) break;
      std::printf("stream: %u Hz, %u channel%s, %u frames, %.3f s\n", vs.rate, vs.channels,
                  vs.channels == 1 ? "" : "s", vs.Frames(), double(vs.Frames()) / vs.rate);
      return 0;
    }
    case 'a': {
      sndAlbum album;
      if (!sndReadAlbum(data, bytes.size(), &album, &error)) break;
      std::printf("album: %zu tune parts\n", album.parts.size());
      std::printf("index  rate   channels  frames    seconds  name\n");
      for (size_t i = 0; i < album.parts.size(); ++i) {
        // An album part carries the same stream type that a stream file holds, so its length is
        // worked out the same way.
        const sndVoiceStream& s = album.parts[i].stream;
        std::printf("%5zu  %5u  %8u  %8u  %7.3f  %s\n", i, s.rate, s.channels, s.Frames(),
                    double(s.Frames()) / s.rate, album.parts[i].name.c_str());
      }
      return 0;
    }
    default: {
      sndPcm pcm;
      if (!sndReadWav(data, bytes.size(), &pcm, &error)) break;
      PrintLevels(pcm, windows, pitchLow, pitchHigh);
      return 0;
    }
  }
  std::fprintf(stderr, "%s: %s\n", file, error.c_str());
  return 1;
}

int TlbRender(int argc, char** argv) {
  if (argc < 4) return z8ToolUsage("tlb-render");
  float pitch = 1, pan = 0, seconds = 0;
  // Options come in pairs after the three fixed arguments. The value is parsed before the name is
  // looked at, so it must be a complete, finite number whichever option it belongs to.
  for (int i = 4; i < argc; i += 2) {
    if (i + 1 >= argc) return z8ToolUsage("tlb-render");
    char* end = nullptr;
    const float v = std::strtof(argv[i + 1], &end);
    if (*end || !std::isfinite(v)) return z8ToolUsage("tlb-render");
    if (!std::strcmp(argv[i], "--pitch")) pitch = v;
    else if (!std::strcmp(argv[i], "--pan")) pan = v;
    else if (!std::strcmp(argv[i], "--seconds")) seconds = v;
    else return z8ToolUsage("tlb-render");
  }
  std::string bytes, error;
  if (!sndReadHostFile(argv[1], &bytes, size_t(1) << 31)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  sndToneLibrary lib;
  if (!sndReadToneLibrary(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &lib, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const int index = lib.Find(argv[2]);
  if (index < 0) {
    std::fprintf(stderr, "%s: no tone \"%s\"\n", argv[1], argv[2]);
    return 1;
  }
  sndVoice voice;
  voice.handle = 1;
  voice.loudness = 1;
  voice.pitch = sndSanitise(pitch, 1.0f / 16, 16, 1);
  voice.pan = sndSanitise(pan, -1, 1, 0);
  voice.channel = 0;
  // The voice is started with the address of an element of lib.tones, so lib must stay alive and
  // unchanged until the mix is done.
  const sndTone& tone = lib.tones[size_t(index)];
  voice.Start(&tone, 1);
  // By default a one-shot plays to its end, a loop for one second.
  if (seconds <= 0)
    seconds = tone.loop ? 1.0f : float(double(tone.samples.size()) / tone.rate / voice.pitch) + 0.01f;
  // The default length above counts the pitch in: 24000 samples at 24000 Hz and pitch 2 last 0.5
  // s, plus 0.01 s of tail. This cap bounds the buffer below at 600 × 48000 × 2 = 57.6 million
  // samples.
  if (seconds > 600) seconds = 600;
  sndPcm out;
  out.rate = 48000;
  out.channels = 2;
  // Rounding to whole frames before doubling keeps the count even, so left and right stay paired:
  // 0.51 s gives 24480 frames and 48960 samples.
  out.samples.resize(size_t(std::lround(double(seconds) * 48000)) * 2);
  sndEngine engine;
  engine.Mix({&voice}, {}, {}, out.Frames(), out.samples.data());
  const std::string wav = sndWriteWav(out);
  if (!WriteOut(argv[3], wav)) return 1;
  PrintLevels(out, 1);
  return 0;
}

// data/src/sounds/**.{tlb,alb,vs}.list -> Z8_DEMO/sounds/**.{tlb,alb,vs}
bool BuildSounds(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string dir = std::string(sourceDir) + "/src/sounds";
  struct stat st;
  // A source tree with no sounds folder counts as success and adds nothing.
  if (stat(dir.c_str(), &st) != 0) return true;
  std::string error;
  if (!sndBuildSoundTree(
          dir,
          [](const std::string& path, const std::string& bytes, void* c) {
            // The callback captures nothing, so out reaches it through the void pointer given as
            // &out below. The result of AddLoose goes back to the tree walk as the callback's own.
            return static_cast<z8BuildDataOutput*>(c)->AddLoose("Z8_DEMO/sounds/" + path, bytes);
          },
          &out, &error)) {
    // The build can fail with no error text; the test avoids printing a bare prefix then.
    if (!error.empty()) std::fprintf(stderr, "build-data: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The first string is the name that the function also hands to z8ToolUsage, so a rename has to
// change both places.
z8ToolCommand s_tlbBuild("tlb-build", "tlb-build LIST OUT",
                         "a tone library from lines NAME SOURCE [loop] (SOURCE: a WAV or a recipe)",
                         TlbBuild);
z8ToolCommand s_albBuild("alb-build", "alb-build LIST OUT",
                         "an album of tune parts from lines NAME SOURCE", AlbBuild);
z8ToolCommand s_vsBuild("vs-build", "vs-build SOURCE OUT", "a stream file from a WAV or a recipe",
                        VsBuild);
z8ToolCommand s_sndSynth("snd-synth", "snd-synth RECIPE OUT.wav", "a recipe's sound as a WAV file",
                         SndSynth);
z8ToolCommand s_sndInfo("snd-info", "snd-info FILE [--windows N] [--pitch LO HI]",
                        "the table of a .tlb, .vs or .alb; a WAV's peak, RMS and zero-crossing "
                        "frequency per channel and window, with --pitch also its autocorrelation "
                        "fundamental between LO and HI Hz",
                        SndInfo);
z8ToolCommand s_tlbRender("tlb-render", "tlb-render LIB TONE OUT.wav [--pitch P] [--pan X] [--seconds S]",
                          "one tone played through the sound module's voice engine, 48 kHz stereo",
                          TlbRender);
z8BuildDataStep s_soundStep("sounds", BuildSounds);

}  // namespace
