/*
 * Round-trips tone libraries, voice streams and albums through their writers and readers, then
 * checks what both sides refuse. TwoTones supplies the valid library that the tests start from.
 * The damage tests serialise a good object, patch a fresh copy of its bytes at fixed offsets and
 * expect the reader to fail. The offsets written here therefore pin the file layout, and a layout
 * change must update them too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/snd/snd_formats.h"

namespace {

// Overwrites four bytes at `at`, lowest byte first: 7999 (0x1F3F) becomes 3F 1F 00 00. The string
// must already reach at + 4, since nothing here grows it or checks the index.
void Put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + size_t(i)] = char(v >> (8 * i));
}

// The loop 1 to 5 lies within the six samples of the first tone, and those samples include both
// 16-bit extremes. Several damage cases depend on these exact counts.
sndToneLibrary TwoTones() {
  sndToneLibrary lib;
  sndTone a;
  a.name = "Engine_Idle";
  a.rate = 22050;
  a.samples = {1, -2, 3, -32768, 32767, 0};
  a.loop = true;
  a.loopStart = 1;
  a.loopEnd = 5;
  sndTone b;
  b.name = "click";
  b.rate = 8000;
  b.samples = {100, 200};
  lib.tones = {a, b};
  return lib;
}

// The pointer lasts only as long as the string is alive and unchanged.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(SoundFormats, ReadersReturnWhatWritersWrote) {
  std::string bytes, error;
  ASSERT_TRUE(sndWriteToneLibrary(TwoTones(), &bytes, &error)) << error;
  // Header, two entries, then 6 + 2 samples of two bytes each, which makes the 16.
  EXPECT_EQ(12u + 2 * c_sndToneEntryBytes + 16, bytes.size());
  sndToneLibrary lib;
  ASSERT_TRUE(sndReadToneLibrary(U(bytes), bytes.size(), &lib, &error)) << error;
  ASSERT_EQ(2u, lib.tones.size());
  EXPECT_EQ("Engine_Idle", lib.tones[0].name);
  EXPECT_EQ(22050u, lib.tones[0].rate);
  EXPECT_TRUE(lib.tones[0].loop);
  EXPECT_EQ(1u, lib.tones[0].loopStart);
  EXPECT_EQ(5u, lib.tones[0].loopEnd);
  EXPECT_EQ(TwoTones().tones[0].samples, lib.tones[0].samples);
  EXPECT_EQ(TwoTones().tones[1].samples, lib.tones[1].samples);
  // Lookup ignores case and gives the index, but a mere prefix of a name does not match.
  EXPECT_EQ(1, lib.Find("CLICK"));
  EXPECT_EQ(-1, lib.Find("clic"));

  sndAlbum album;
  album.parts.resize(2);
  album.parts[0].name = "Menu";
  album.parts[0].stream.rate = 44100;
  album.parts[0].stream.channels = 2;
  album.parts[0].stream.samples = {1, 2, 3, 4};
  album.parts[1].name = "Race";
  album.parts[1].stream.samples = {7, 8, 9};
  ASSERT_TRUE(sndWriteAlbum(album, &bytes, &error)) << error;
  EXPECT_EQ('a', sndFormatOf(U(bytes), bytes.size()));
  sndAlbum back;
  ASSERT_TRUE(sndReadAlbum(U(bytes), bytes.size(), &back, &error)) << error;
  ASSERT_EQ(2u, back.parts.size());
  EXPECT_EQ(2u, back.parts[0].stream.channels);
  EXPECT_EQ(44100u, back.parts[0].stream.rate);
  EXPECT_EQ(album.parts[1].stream.samples, back.parts[1].stream.samples);
  EXPECT_EQ(1, back.Find("race"));
}

// Each damage to a good file, and the reader must refuse it.
TEST(SoundFormats, DamagedFilesAreRefused) {
  std::string good, error;
  ASSERT_TRUE(sndWriteToneLibrary(TwoTones(), &good, &error));
  const size_t e0 = 12, e1 = 12 + c_sndToneEntryBytes;
  // Offsets are relative to an entry: rate at 124, loop start at 132, loop end at 136, data offset
  // at 140, sample count at 144. Setting the first tone's loop start to 5 makes it equal to its
  // end, so the loop is empty. The duplicate-name case copies 12 bytes to bring the terminator
  // along.
  const struct {
    const char* what;
    std::function<void(std::string*)> damage;
  } cases[] = {
      {"magic", [](std::string* s) { (*s)[0] = 'X'; }},
      {"version", [](std::string* s) { Put32(s, 4, 2); }},
      {"count past the file", [](std::string* s) { Put32(s, 8, 3); }},
      {"huge count", [](std::string* s) { Put32(s, 8, 0xFFFFFFFFu); }},
      {"rate below 8000", [=](std::string* s) { Put32(s, e1 + 124, 7999); }},
      {"rate above 48000", [=](std::string* s) { Put32(s, e0 + 124, 48001); }},
      {"loop end past the samples", [=](std::string* s) { Put32(s, e0 + 136, 7); }},
      {"empty loop", [=](std::string* s) { Put32(s, e0 + 132, 5); }},
      {"offset past the file", [=](std::string* s) { Put32(s, e1 + 140, 0xFFFFFFF0u); }},
      {"samples past the file", [=](std::string* s) { Put32(s, e1 + 144, 3); }},
      {"unterminated name", [=](std::string* s) { std::memset(&(*s)[e1], 'a', 124); }},
      {"duplicate name ignoring case", [=](std::string* s) { std::memcpy(&(*s)[e1], "ENGINE_IDLE", 12); }},
      {"cut short", [](std::string* s) { s->resize(11); }},
  };
  for (const auto& c : cases) {
    std::string bad = good;
    c.damage(&bad);
    sndToneLibrary lib;
    // Otherwise a message left by the previous case could pass the check below.
    error.clear();
    EXPECT_FALSE(sndReadToneLibrary(U(bad), bad.size(), &lib, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }

  // Four samples in two channels are two frames, so a frame count of 3 runs past the data.
  sndVoiceStream vs;
  vs.channels = 2;
  vs.samples = {1, 2, 3, 4};
  std::string stream;
  ASSERT_TRUE(sndWriteVoiceStream(vs, &stream, &error));
  for (auto damage : std::vector<std::function<void(std::string*)>>{
           [](std::string* s) { Put32(s, 12, 3); },       // channels
           [](std::string* s) { Put32(s, 16, 3); },       // frames past the file
           [](std::string* s) { Put32(s, 8, 100); }}) {   // rate
    std::string bad = stream;
    damage(&bad);
    sndVoiceStream out;
    EXPECT_FALSE(sndReadVoiceStream(U(bad), bad.size(), &out, &error));
  }

  // A single entry of 72 bytes follows the 12-byte header, so the part's stream begins at 84 and
  // its channel count is at 96. Damaging that byte shows that the album reader checks the streams
  // inside it as well.
  sndAlbum album;
  album.parts.resize(1);
  album.parts[0].name = "a";
  album.parts[0].stream = vs;
  std::string alb;
  ASSERT_TRUE(sndWriteAlbum(album, &alb, &error));
  for (auto damage : std::vector<std::function<void(std::string*)>>{
           [](std::string* s) { Put32(s, 12 + 68, 1000); },      // part size past the file
           [](std::string* s) { Put32(s, 12 + 64, 0xFFFFFFFFu); },  // offset
           [](std::string* s) { (*s)[12 + 72 + 12] = 9; }}) {    // the part's own stream
    std::string bad = alb;
    damage(&bad);
    sndAlbum out;
    EXPECT_FALSE(sndReadAlbum(U(bad), bad.size(), &out, &error));
  }
}

TEST(SoundFormats, WritersRefuseWhatReadersWouldNot) {
  std::string out, error;
  sndToneLibrary lib = TwoTones();
  // The name field holds 124 bytes including the terminator: 124 characters are refused here,
  // while 123 pass below.
  lib.tones[1].name = std::string(124, 'n');
  EXPECT_FALSE(sndWriteToneLibrary(lib, &out, &error));
  lib = TwoTones();
  lib.tones[1].name = "ENGINE_idle";
  EXPECT_FALSE(sndWriteToneLibrary(lib, &out, &error));
  lib = TwoTones();
  // The tone has only six samples.
  lib.tones[0].loopEnd = 9;
  EXPECT_FALSE(sndWriteToneLibrary(lib, &out, &error));
  lib = TwoTones();
  lib.tones[0].name = std::string(123, 'n');
  EXPECT_TRUE(sndWriteToneLibrary(lib, &out, &error));
  sndVoiceStream vs;
  vs.channels = 2;
  // Three samples do not divide into whole stereo frames.
  vs.samples = {1, 2, 3};
  EXPECT_FALSE(sndWriteVoiceStream(vs, &out, &error));
}

}  // namespace
