// The sound module's readers of tone libraries, albums and stream files over
// arbitrary bytes. What a reader accepts must write back to the same bytes'
// meaning, and must play through the voice engine without leaving its data.
// Parsed: one of the readers accepted the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_fork.h"
#include "platform/snd/snd_engine.h"
#include "platform/snd/snd_formats.h"

namespace {

// Offers the same bytes to three readers in turn: tone library, voice stream and album. Whatever
// one accepts must be writable again, or the run aborts. A rewritten tone library must read back
// with the same number of tones and equal samples, an album with the same number of parts.
// Accepted data is then mixed for 2048 frames at extreme pitches.
void Check(bool ok) {
  if (!ok) std::abort();
}

void PlayTones(const sndToneLibrary& lib) {
  sndEngine engine;
  engine.SelectReverb("Studio C");
  engine.SetReturn(1);
  std::vector<sndVoice> voices(lib.tones.size() < 8 ? lib.tones.size() : 8);
  std::vector<sndVoice*> sounding;
  for (size_t i = 0; i < voices.size(); ++i) {
    voices[i].loudness = 1;
    voices[i].mix1 = 1;
    // Even voices play at 1/16 pitch and odd ones at 16, while pan climbs by 0.25 from -1,
    // reaching 0.75 for the eighth voice.
    voices[i].pitch = i % 2 ? 16.0f : 1.0f / 16;
    voices[i].pan = -1 + float(i) / 4;
    voices[i].Start(&lib.tones[i], 1);
    // These pointers stay valid because the voices vector got its full size, at most 8, before the
    // loop.
    sounding.push_back(&voices[i]);
  }
  std::vector<int16_t> out(2 * 2048);
  engine.Mix(sounding, {}, {}, 2048, out.data());
}

void PlayParts(const std::vector<sndAlbumPart>& parts) {
  sndEngine engine;
  sndStream s;
  s.open = true;
  s.parts = parts;
  s.playing = true;
  s.looping = true;
  s.pitch = 16;
  // With two or more parts the one at index 1 is set pending; with fewer, -1 is stored, as index 1
  // would not exist.
  s.pendingPart = parts.size() > 1 ? 1 : -1;
  std::vector<int16_t> out(2 * 2048);
  engine.Mix({}, {}, {&s}, 2048, out.data());
}

}  // namespace

namespace {

void RunSndFormats(const uint8_t* data, size_t size) {
  std::string error, bytes;
  sndToneLibrary lib;
  if (sndReadToneLibrary(data, size, &lib, &error)) {
    FuzzParsed();
    Check(sndWriteToneLibrary(lib, &bytes, &error));
    sndToneLibrary again;
    Check(sndReadToneLibrary(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &again, &error));
    Check(again.tones.size() == lib.tones.size());
    for (size_t i = 0; i < lib.tones.size(); ++i) Check(again.tones[i].samples == lib.tones[i].samples);
    PlayTones(lib);
  }
  sndVoiceStream vs;
  if (sndReadVoiceStream(data, size, &vs, &error)) {
    FuzzParsed();
    Check(sndWriteVoiceStream(vs, &bytes, &error));
    sndAlbumPart part;
    part.stream = vs;
    PlayParts({part});
  }
  sndAlbum album;
  if (sndReadAlbum(data, size, &album, &error)) {
    FuzzParsed();
    Check(sndWriteAlbum(album, &bytes, &error));
    sndAlbum again;
    Check(sndReadAlbum(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &again, &error));
    Check(again.parts.size() == album.parts.size());
    PlayParts(album.parts);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunSndFormats(data, size); });
  return 0;
}
