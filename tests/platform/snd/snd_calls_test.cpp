// The module's answers to each call, and the protocol violations it reports.
#include <unistd.h>

#include <functional>

#include "snd_fixture.h"

namespace sndtest {
namespace {

// The server must be absent before the load, otherwise the check after it would prove nothing.
TEST_F(SoundTest, LoadingSwitchesTheServerOnWithItsHeap) {
  EXPECT_FALSE(sifIsRpcServerRegistered(c_sndServerId));
  Load();
  EXPECT_TRUE(sifIsRpcServerRegistered(c_sndServerId));
  EXPECT_EQ(int32_t(c_sndModuleVersion), Call1(1, {}, 0));
  int32_t r[16] = {};
  Call(26, nullptr, 0, r, 64);
  EXPECT_EQ(500 * 1024, r[0]);  // HEAPSIZE=500;
  // HEAPSIZE counts units of 1024 bytes. The second word falls as blocks are taken; nothing is
  // taken before start-up, so it still equals the full size.
  EXPECT_EQ(500 * 1024, r[1]);
  EXPECT_EQ(500 * 1024, r[2]);
}

TEST_F(SoundTest, HeapDefaultsTo400KbWithoutAUsableSize) {
  for (const char* args : {"RETAIL=1;", "HEAPSIZE=abc;", "HEAPSIZE=0;"}) {
    // Both resets are needed in each round: the module has to be gone before Load can start it
    // again with other arguments.
    sifIopReset();
    sndTestReset();
    Load(args);
    int32_t r[16] = {};
    Call(26, nullptr, 0, r, 64);
    EXPECT_EQ(400 * 1024, r[0]) << args;
  }
}

TEST_F(SoundTest, MemoryFiguresAndStatusBlock) {
  Start();
  int32_t r[16] = {};
  Call(24, nullptr, 0, r, 64);
  EXPECT_EQ(int32_t(c_sifIopMemorySize), r[0]);
  EXPECT_EQ(sceSifQueryTotalFreeMemSize(), r[1]);
  EXPECT_EQ(sceSifQueryMaxFreeMemSize(), r[2]);
  Call(25, nullptr, 0, r, 64);
  EXPECT_EQ(2 << 20, r[0]);
  EXPECT_EQ(2 << 20, r[1]);
  WriteLibrary("a.tlb", {MakeTone("t", 8000, std::vector<int16_t>(1000))});
  LoadLibrary("a.tlb");
  Call(25, nullptr, 0, r, 64);
  // 1000 samples of 2 bytes each leave 2097152 - 2000 = 2095152 bytes.
  EXPECT_EQ((2 << 20) - 2000, r[1]);
  Call(26, nullptr, 0, r, 64);
  EXPECT_EQ(500 * 1024 - 256, r[1]);  // the status block (236 bytes in 64-byte units)

  // No channel information before the first packet, then 48 channels, all free.
  EXPECT_EQ(-1, Status()[10]);
  EXPECT_EQ(1, Status()[9]);  // the load is pending until the next packet
  Send(Packet());
  EXPECT_EQ(48, Status()[10]);
  EXPECT_EQ(0, Status()[9]);
  EXPECT_EQ(0, CountChannels());
  // The first three words of the block are floats, so they are read through a float pointer; the
  // rest are integers.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0.0f, reinterpret_cast<const float*>(Status().data())[i]);
}

TEST_F(SoundTest, CreationsFailPast16ObjectsAndWhenTheHeapIsShort) {
  Start();
  // Tone libraries and music streams have separate limits: 16 of each exist side by side before
  // the next creation of either kind fails.
  for (int i = 0; i < 16; ++i) {
    EXPECT_GT(Call1(80, {}, 0), 0);
    EXPECT_GT(Call1(144, {8192, 1, 0}), 0);
  }
  EXPECT_EQ(-1, Call1(80, {}, 0));
  EXPECT_EQ(-1, Call1(144, {8192, 1, 1}));
  // Deleting one stream frees its place, so the same creation that just failed now succeeds.
  Call1(145, {3});
  const int32_t s = Call1(144, {8192, 1, 1});
  EXPECT_GT(s, 0);
  // A buffer that does not fit is answered with 0, where a failed creation gives -1. Neither
  // raises command 0, as the last line of the test checks.
  EXPECT_EQ(0, Call1(146, {s, 2, 600 * 1024}));  // more than the heap
  const int32_t at = Call1(146, {s, 2, 8192});
  EXPECT_GT(at, 0);
  int32_t r[16] = {};
  Call(26, nullptr, 0, r, 64);
  // 512000 - 256 - 8192 = 503552: only the buffer that was granted is counted, and the refused one
  // took nothing.
  EXPECT_EQ(500 * 1024 - 256 - 8192, r[1]);
  // Forced failures, for the client's error paths.
  Call1(81, {1});
  // The second argument is how many creations fail, so only the next call 80 is affected.
  sndTestFailCreations(80, 1);
  EXPECT_EQ(-1, Call1(80, {}, 0));
  EXPECT_GT(Call1(80, {}, 0), 0);
  sndTestFailCreations(146, 1);
  EXPECT_EQ(0, Call1(146, {s, 2, 8192}));
  sndTestSetVersion(0x31120075);
  EXPECT_EQ(0x31120075, Call1(1, {}, 0));
  EXPECT_EQ(0, Ears().fatalCount);
}

TEST_F(SoundTest, ToneNamesByIndexAndEmptyPastTheCount) {
  Start();
  // The name sits at offset 4 of a 128-byte reply, so 123 characters and their terminator fill it
  // to the last byte.
  WriteLibrary("sounds/UI.tlb", {MakeTone("Select", 8000, {1, 2}), MakeTone(std::string(123, 'x').c_str(), 8000, {3})});
  const int32_t h = LoadLibrary("sounds/UI.tlb");
  EXPECT_EQ(2, Call1(83, {h, 2, 0, 0}, 192));
  for (int index : {0, 1, 2, -1}) {
    uint8_t send[192] = {};
    const int32_t w[4] = {h, 3, 0, index};
    std::memcpy(send, w, sizeof w);
    uint8_t reply[128];
    // The filler shows whether the module really writes an empty name for a bad index; a reply
    // left untouched would read as a run of 0x55 bytes.
    std::memset(reply, 0x55, sizeof reply);
    Call(83, send, 192, reply, 128);
    const std::string name(reinterpret_cast<const char*>(reply + 4));
    EXPECT_EQ(index == 0 ? "Select" : index == 1 ? std::string(123, 'x') : "", name) << index;
  }
  // A missing file, or a name that leaves the data root, is an empty library.
  WriteFile("../outside.tlb", "");
  for (const char* name : {"nothing.tlb", "../outside.tlb", "sounds/../../outside.tlb"}) {
    const int32_t e = LoadLibrary(name);
    EXPECT_EQ(0, Call1(83, {e, 2, 0, 0}, 192)) << name;
  }
  EXPECT_EQ(0, Ears().fatalCount);
}

TEST_F(SoundTest, FileRootOfCall22PrefixesRelativeNames) {
  Load();
  // Start is not used here because it sends call 22 with an empty root; this test does call 16
  // alone and then sets roots of its own.
  int32_t s16[16] = {0, int32_t(m_fatalBuffer), 512};
  Call(16, s16, 64);
  WriteLibrary("Z8_DEMO/sounds/InGame.tlb", {MakeTone("a", 8000, {1})});
  // With or without the closing separator (the file layer keeps it without).
  for (const char* root : {"host0:Z8_DEMO\\", "/Z8_DEMO", "\\Z8_DEMO\\"}) {
    CallString(22, {0}, 4, root);
    // The file was written as sounds/InGame.tlb, so the lookup has to accept a backslash and
    // ignore case as well as add the root.
    const int32_t h = LoadLibrary("sounds\\ingame.tlb");
    EXPECT_EQ(1, Call1(83, {h, 2, 0, 0}, 192)) << root;
  }
}

TEST_F(SoundTest, ShutdownForgetsEveryObject) {
  Start();
  const int32_t lib = Call1(80, {}, 0);
  NewVoice(7);
  Call(17, nullptr, 0);
  NewVoice(7);  // not a duplicate any more
  EXPECT_EQ(0, Ears().fatalCount);
  // The handle was good before call 17. Using it now is the first violation of the test, which
  // shows that libraries are forgotten along with voices.
  Call1(83, {lib, 2, 0, 0}, 192);
  EXPECT_EQ(1, Ears().fatalCount);
  EXPECT_EQ("call 83: unknown tone library 1", Ears().fatal);
}

// Every protocol violation raises command 0 with a message naming it.
TEST_F(SoundTest, ProtocolViolationsRaiseCommandZero) {
  const struct {
    const char* expect;
    std::function<void(SoundTest*)> act;
  } cases[] = {
      {"unknown call 99", [](SoundTest* t) { t->Call1(99, {}); }},
      {"call 64: 8 bytes sent, 64 needed", [](SoundTest* t) { int32_t w[2] = {1, 0}; t->Call(64, w, 8); }},
      {"call 64: voice 5 exists already", [](SoundTest* t) { t->NewVoice(5); t->NewVoice(5); }},
      {"call 67: unknown voice 9", [](SoundTest* t) { t->CallString(67, {9, 4}, 16, "x"); }},
      {"call 67: unknown command 3", [](SoundTest* t) { t->NewVoice(2); t->CallString(67, {2, 3}, 16, "x"); }},
      {"call 82: unterminated string at offset 16",
       [](SoundTest* t) {
         const int32_t h = t->Call1(80, {}, 0);
         uint8_t b[192];
         // The letters run from offset 16 to the end of the 192 bytes, so no terminator is found;
         // only the handle and the command word in front are made valid.
         std::memset(b, 'a', sizeof b);
         std::memcpy(b, &h, 4);
         std::memset(b + 4, 0, 4);
         t->Call(82, b, 192);
       }},
      {"call 147: unknown command 6", [](SoundTest* t) { const int32_t s = t->Call1(144, {8192, 1, 0}); t->Call1(147, {s, 6}); }},
      {"call 148: unknown music stream 4", [](SoundTest* t) { t->Call1(148, {4, 11}); }},
      {"call 128: unknown command 1", [](SoundTest* t) { t->Call1(128, {1}); }},
      {"packet: 64 bytes without tag 1",
       [](SoundTest* t) {
         Packet p;
         // Sixteen words are exactly 64 bytes, so no zero padding is added, and Finish(false)
         // leaves out the end tag. The reader accepts every word and then runs out of packet.
         for (int i = 0; i < 16; ++i) p.Word(21);
         std::vector<uint8_t> b = p.Finish(false);
         t->Call(21, b.data(), int(b.size()));
       }},
      {"packet: unknown tag 22", [](SoundTest* t) { t->Send(Packet().Word(22)); }},
      {"packet item 18: unknown voice 3", [](SoundTest* t) { t->Send(Packet().Word(21).Update(3, 1, 1, 0, 0)); }},
      {"packet item 51: unknown music stream 8", [](SoundTest* t) { t->Send(Packet().Word(51).Word(8)); }},
      {"packet item 54: music stream 1 has no receive buffer",
       [](SoundTest* t) { t->Call1(144, {8192, 1, 1}); t->Send(Packet().Word(54).Word(1)); }},
  };
  for (const auto& c : cases) {
    // Every case starts from a new module with the count at zero. Otherwise voices and handles of
    // earlier cases would remain, and messages that expect stream 1 would name another.
    SetUp();
    Start();
    c.act(this);
    EXPECT_EQ(1, Ears().fatalCount) << c.expect;
    EXPECT_EQ(c.expect, Ears().fatal);
    TearDown();
  }
}

TEST_F(SoundTest, DeletingUnknownHandlesIsNoViolation) {
  // Deletions of handles that never existed must pass quietly, unlike other uses of an unknown
  // handle, which raise command 0.
  Start();
  Call1(65, {42});
  Call1(81, {42});
  Call1(145, {42});
  Call(256, nullptr, 0);
  uint8_t b[320] = {};
  Call(513, b, 320);
  Call1(147, {Call1(144, {8192, 1, 0}), 9});  // returns at once
  EXPECT_EQ(0, Ears().fatalCount);
}

TEST_F(SoundTest, DamagedFilesNameTheFile) {
  Start();
  // The length is given explicitly because the text contains zero bytes, which would end a plain
  // literal. The last four bytes announce 5 tones and nothing follows them.
  WriteFile("bad.tlb", std::string("Z8TL\1\0\0\0\5\0\0\0", 12));
  LoadLibrary("bad.tlb");
  EXPECT_EQ("bad.tlb: 5 tones do not fit the file", Ears().fatal);
  // A new round clears the first message, so the second check cannot be met by what was heard
  // before.
  TearDown();
  SetUp();
  Start();
  WriteFile("bad.alb", "RIFF....");
  const int32_t s = Call1(144, {8192, 1, 0});
  Send(Packet().Word(49).Word(s).Text("bad.alb"));
  EXPECT_EQ("bad.alb: neither an album nor a stream", Ears().fatal);
}

TEST_F(SoundTest, ViolationBeforeStartUpIsAPlatformFatalError) {
  Load();
  // Without call 16 the module has no buffer to put a message in, so it ends the process with code
  // 1. The death test matches stderr only, hence stdout is pointed there first; this happens in
  // the child process and leaves the parent's output alone.
  EXPECT_EXIT({ dup2(2, 1); Call1(99, {}); }, testing::ExitedWithCode(1), "Ulmaris3.irx: unknown call 99");
}

TEST_F(SoundTest, CommandsRaisedAtAField) {
  Start();
  // The arguments are command, field, option and message, with fields counted from now: the tray
  // command comes at the fifth field and the fatal one at the eighth.
  sndTestRaiseAtField(1, 5, 1, nullptr);
  sndTestRaiseAtField(0, 8, 0, "disc read error");
  eeFieldClockAdvance(4);
  EXPECT_EQ(0, Ears().trayCount);
  eeFieldClockAdvance(1);  // no call needed: the field itself raises it
  EXPECT_EQ(1, Ears().trayCount);
  EXPECT_EQ(1u, Ears().trayOption);
  EXPECT_EQ(0, Ears().fatalCount);
  eeFieldClockAdvance(3);
  EXPECT_EQ(1, Ears().fatalCount);
  EXPECT_EQ("disc read error", Ears().fatal);
  eeFieldClockAdvance(10);
  EXPECT_EQ(1, Ears().trayCount);  // once each
  EXPECT_EQ(1, Ears().fatalCount);
}

TEST_F(SoundTest, CallLogHasALinePerCallAndItem) {
  sndTestKeepCallLog(true);
  Start();
  NewVoice(3);
  eeFieldClockAdvance(2);
  // Playing an unknown tone leaves a trace line in the log and is no violation.
  Send(Packet().Word(19).Word(3).Text("nothing").Word(16).Word(3).Word(21).Update(3, 0.5f, 1, 0, 500));
  std::string all;
  for (const std::string& line : sndTestCallLog()) all += line + "\n";
  // Each line begins with the field it happened in: 0 for the calls before the clock moved, 2 for
  // the packet after it.
  EXPECT_NE(std::string::npos, all.find("0 call 64 (64 bytes)\n"));
  EXPECT_NE(std::string::npos, all.find("2 item 19 voice 3 tone \"nothing\"\n"));
  EXPECT_NE(std::string::npos, all.find("2 item 16 voice 3\n"));
  EXPECT_NE(std::string::npos, all.find("2 trace unknown tone \"nothing\"\n"));
  EXPECT_NE(std::string::npos, all.find("2 item 18 voice 3 loud 0.5 pitch 1 pan 0 key 500 mix 0 1\n"));
  // This is the end tag, which Finish appends and the log lists like any other item.
  EXPECT_NE(std::string::npos, all.find("2 item 1\n"));
}

TEST_F(SoundTest, StatusOverrideReplacesTheBlockStart) {
  Start();
  // Only the first 12 words are replaced. They give 2 loads pending, 64 channels instead of 48,
  // and a value for the first channel.
  const int32_t words[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 64, 0x10000};
  sndTestOverrideStatus(words, 12);
  Send(Packet());
  EXPECT_EQ(64, Status()[10]);
  EXPECT_EQ(0x10000, Status()[11]);
  EXPECT_EQ(2, Status()[9]);
}

}  // namespace
}  // namespace sndtest

namespace sndtest {
namespace {

TEST_F(SoundTest, LoadsStayPendingForTheLoadDelay) {
  Start();
  sndTestSetLoadDelay(2);
  WriteLibrary("a.tlb", {MakeTone("t", 8000, {1})});
  const int32_t a = LoadLibrary("a.tlb");
  LoadLibrary("a.tlb");
  EXPECT_EQ(2, Status()[9]);
  // With a delay of 2 the loads outlast two packets and clear at the third; without a delay the
  // first packet clears them.
  Send(Packet());
  Send(Packet());
  EXPECT_EQ(2, Status()[9]);
  Send(Packet());
  EXPECT_EQ(0, Status()[9]);
  EXPECT_EQ(1, Call1(83, {a, 2, 0, 0}, 192));  // the tones were there all along
}

TEST_F(SoundTest, SilenceStopsEveryVoice) {
  Start();
  // Looped tones do not end by themselves, so channels that fall free later were freed by call 33.
  // They are requested as "LOOP", since names ignore case.
  WriteLibrary("a.tlb", {MakeTone("loop", 8000, {1, 2, 3, 4}, true)});
  LoadLibrary("a.tlb");
  Packet p;
  for (int h = 1; h <= 3; ++h) {
    NewVoice(h);
    p.Word(19).Word(h).Text("LOOP").Word(16).Word(h);
  }
  p.Word(21).Update(1, 1, 1, 0, 0).Update(2, 1, 1, 0, 0).Update(3, 1, 1, 0, 0);
  Frame(p);
  EXPECT_EQ(3, CountChannels());
  Call(33, nullptr, 0);
  EXPECT_EQ(0, CountChannels());
  // An update carries loudness and pitch but does not start a voice; that takes item 16.
  Frame(Packet().Word(21).Update(1, 1, 1, 0, 0));
  EXPECT_EQ(0, CountChannels());  // stopped voices need their next play
}

TEST_F(SoundTest, TheFieldClockPacesTheMix) {
  Start();
  eeFieldClockAdvance(50);
  sndSync();
  EXPECT_EQ(48000u, sndFramesMixed());  // PAL: 960 a field
  eeFieldClockSetPal(false);
  eeFieldClockAdvance(1);
  // Any call makes the module mix up to the current field first. Call 1 is used because it changes
  // nothing else.
  Call1(1, {}, 0);
  EXPECT_EQ(48960u, sndFramesMixed());  // the field before the change still at the PAL rate
  eeFieldClockAdvance(60);
  Call1(1, {}, 0);
  // 60 fields of 800.8 frames are exactly 48048, so no fraction is left over and the next field
  // yields 800 whole frames.
  EXPECT_EQ(48960u + 48048u, sndFramesMixed());
  eeFieldClockAdvance(1);
  Call1(1, {}, 0);
  EXPECT_EQ(48960u + 48048u + 800u, sndFramesMixed());  // 800.8 a field, carried
}

}  // namespace
}  // namespace sndtest

namespace sndtest {
namespace {

TEST_F(SoundTest, TheHeapIsHeldFromStartUpToShutDown) {
  const int before = sceSifQueryTotalFreeMemSize();
  Load();
  EXPECT_EQ(before, sceSifQueryTotalFreeMemSize());  // loading alone holds nothing
  int32_t s16[16] = {0, int32_t(m_fatalBuffer), 512};
  Call(16, s16, 64);
  // The 512000 bytes leave the shared memory at call 16, not at load, and call 17 gives them back.
  EXPECT_EQ(before - 500 * 1024, sceSifQueryTotalFreeMemSize());
  Call(17, nullptr, 0);
  EXPECT_EQ(before, sceSifQueryTotalFreeMemSize());
}

}  // namespace
}  // namespace sndtest

#include <cstdlib>

#include "platform/host/pf_options.h"

namespace sndtest {
namespace {

TEST_F(SoundTest, HostOptionsChooseTheOutputsAndTheLog) {
  const std::string wav = m_root + "/opt.wav", log = m_root + "/calls.log";
  const std::string fileArg = "--audio-file=" + wav, logArg = "--audio-log=" + log;
  // Both spellings are covered: the value as the next argument and the value after an equals sign.
  // fileArg and logArg are named variables so that the pointers in argv stay valid.
  char* argv[] = {const_cast<char*>("z8demo"), const_cast<char*>("--audio"), const_cast<char*>("wav"),
                  const_cast<char*>(fileArg.c_str()), const_cast<char*>(logArg.c_str())};
  const char* rest[4];
  int restCount = 0;
  ASSERT_EQ(HOST_OPTIONS_OK, hostOptionsParse(5, argv, rest, 4, &restCount));
  EXPECT_EQ(SND_AUDIO_WAV, sndAudio());
  Start();
  eeFieldClockAdvance(3);
  Call1(1, {}, 0);
  sndTestReset();  // closes the outputs
  std::string bytes;
  ASSERT_TRUE(sndReadHostFile(wav, &bytes, 1 << 20));
  // 44 bytes of header and 3 fields of 960 stereo 16-bit frames: 44 + 11520 = 11564.
  EXPECT_EQ(44u + 3u * 960u * 4u, bytes.size());
  ASSERT_TRUE(sndReadHostFile(log, &bytes, 1 << 20));
  EXPECT_NE(std::string::npos, bytes.find("0 call 16 (64 bytes)\n")) << bytes;
  EXPECT_NE(std::string::npos, bytes.find("3 call 1 (0 bytes)\n")) << bytes;
  char* bad[] = {const_cast<char*>("z8demo"), const_cast<char*>("--audio=loud")};
  EXPECT_EQ(HOST_OPTIONS_ERROR, hostOptionsParse(2, bad, rest, 4, &restCount));
  sndSetAudioLog(nullptr);
}

#if defined(Z8_HAVE_SDL2)
TEST_F(SoundTest, SoundCardThatCannotOpenIsFatalWithTheReason) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
        sndSetAudio(SND_AUDIO_SDL, nullptr);
        Load();
      },
      testing::ExitedWithCode(1), "sound: SDL audio: .+");
}
#endif

}  // namespace
}  // namespace sndtest
