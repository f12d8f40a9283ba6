#pragma once
// The sound module's own file formats, little-endian throughout:
//
// ".tlb" tone library: "Z8TL", u32 version 1, u32 tone count, then per tone a
//   148-byte entry {char name[124] (NUL-padded, at most 123 characters),
//   u32 rate (8000-48000 Hz), u32 flags (bit 0: loop), u32 loop start,
//   u32 loop end (samples), u32 data offset (bytes from the file start),
//   u32 sample count}, then the mono 16-bit PCM the entries point at.
//   Names are unique ignoring case; a loop needs start < end <= count.
// ".vs" voice stream: "Z8VS", u32 version 1, u32 rate (8000-48000 Hz),
//   u32 channels (1 or 2), u32 frame count, then the interleaved 16-bit PCM.
// ".alb" album: "Z8AL", u32 version 1, u32 part count, then per part a
//   72-byte entry {char name[64] (at most 63 characters, unique ignoring
//   case), u32 offset, u32 size}, each part being a whole ".vs" inside the file.
//
// Readers take the whole file and check every count, offset, size, rate and
// loop against it; on a refusal they say why in *error. Writers produce what
// the readers accept, or refuse (with *error) what they would not.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t c_sndFormatVersion = 1;
constexpr uint32_t c_sndMinRate = 8000;
constexpr uint32_t c_sndMaxRate = 48000;
constexpr uint32_t c_sndToneNameMax = 123;
constexpr uint32_t c_sndPartNameMax = 63;
constexpr uint32_t c_sndToneEntryBytes = 148;
constexpr uint32_t c_sndPartEntryBytes = 72;

struct sndTone {
  std::string name;
  uint32_t rate = 48000;
  bool loop = false;
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;
  std::vector<int16_t> samples;
};

struct sndToneLibrary {
  std::vector<sndTone> tones;
  // Index of the tone named so (ignoring case), or -1.
  int Find(const char* name) const;
  uint64_t PcmBytes() const;
};

struct sndVoiceStream {
  uint32_t rate = 48000;
  uint32_t channels = 1;
  std::vector<int16_t> samples;  // interleaved, frames × channels
  uint32_t Frames() const { return channels ? uint32_t(samples.size() / channels) : 0; }
};

struct sndAlbumPart {
  std::string name;
  sndVoiceStream stream;
};

struct sndAlbum {
  std::vector<sndAlbumPart> parts;
  int Find(const char* name) const;
};

// Which of the three a file's first four bytes announce: 't', 'v', 'a' or 0.
char sndFormatOf(const uint8_t* data, size_t size);

bool sndReadToneLibrary(const uint8_t* data, size_t size, sndToneLibrary* out, std::string* error);
bool sndReadVoiceStream(const uint8_t* data, size_t size, sndVoiceStream* out, std::string* error);
bool sndReadAlbum(const uint8_t* data, size_t size, sndAlbum* out, std::string* error);

bool sndWriteToneLibrary(const sndToneLibrary& lib, std::string* out, std::string* error);
bool sndWriteVoiceStream(const sndVoiceStream& vs, std::string* out, std::string* error);
bool sndWriteAlbum(const sndAlbum& album, std::string* out, std::string* error);
