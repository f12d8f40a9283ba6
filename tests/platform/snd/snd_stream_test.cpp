// Music streams: albums and their tune parts, single stream files, and the
// ring of blocks fed from main memory.
#include "snd_fixture.h"

namespace sndtest {
namespace {

class SoundStream : public SoundTest {
 public:
  void Begin() {
    sndTestCaptureSamples(true);
    Start();
    sndAlbum album;
    const char* names[] = {"Menu", "Grid", "Podium"};
    for (int i = 0; i < 3; ++i) {
      sndAlbumPart part;
      part.name = names[i];
      part.stream.rate = 48000;
      part.stream.channels = 1;
      part.stream.samples.assign(960, int16_t(1000 * (i + 1)));
      album.parts.push_back(part);
    }
    std::string bytes, error;
    ASSERT_TRUE(sndWriteAlbum(album, &bytes, &error));
    WriteFile("sounds/Music/GamePS2.alb", bytes);
    m_stream = Call1(144, {8192, 1, 0});
  }
  // The left sample in the middle of the last field mixed.
  int LastField() { return sndTestSamples()[2 * (sndFramesMixed() - 480)]; }
  int32_t m_stream = 0;
};

TEST_F(SoundStream, MusicCallsLogTheValuesSentAndAnswered) {
  sndTestKeepCallLog(true);
  Begin();
  Send(Packet().Word(49).Word(m_stream).Text("sounds/Music/GamePS2.alb"));
  Call1(147, {m_stream, 10, 1});
  EXPECT_EQ(2, Call1(148, {m_stream, 11}));
  int32_t send[16] = {m_stream, 5};
  const float pitch = 0.5f, loud = 0.25f;
  std::memcpy(&send[4], &pitch, 4);
  std::memcpy(&send[5], &loud, 4);
  Call(147, send, 64);
  std::string all;
  for (const std::string& line : sndTestCallLog()) all += line.substr(line.find(' ') + 1) + "\n";
  const std::string s = std::to_string(m_stream);
  for (const std::string& line :
       {"call 147 stream " + s + " command 10 ints 1 0 floats 0 0\n", "call 148 stream " + s + " query 11\n",
        std::string("call 148 reply 2\n"), "call 147 stream " + s + " command 5 ints 0 0 floats 0.5 0.25\n"})
    EXPECT_NE(std::string::npos, all.find(line)) << line << all;
}

TEST_F(SoundStream, TunePartsOfAnAlbum) {
  Begin();
  Send(Packet().Word(49).Word(m_stream).Text("sounds/Music/GamePS2.alb"));
  Call1(147, {m_stream, 9});
  EXPECT_EQ(1, Call1(148, {m_stream, 11}));
  Call1(147, {m_stream, 10, 5});  // 5 mod 3
  EXPECT_EQ(0, Call1(148, {m_stream, 11}));
  Call1(147, {m_stream, 10, -1});
  EXPECT_EQ(0, Call1(148, {m_stream, 11}));
  Call1(147, {m_stream, 10, 2});

  Send(Packet().Word(51).Word(m_stream));
  Frame(Packet());
  EXPECT_EQ(3000, LastField());  // "Podium"
  Frame(Packet());
  EXPECT_EQ(0, LastField());  // played once
  // Flag 1 switches at once, flag 0 at the end of the part playing.
  Send(Packet().Word(53).Word(m_stream).Word(1).Text("menu").Word(51).Word(m_stream));
  Send(Packet().Word(53).Word(m_stream).Word(0).Text("GRID"));
  Frame(Packet());
  EXPECT_EQ(1000, LastField());
  Frame(Packet());
  EXPECT_EQ(2000, LastField());
  EXPECT_EQ(2, Call1(148, {m_stream, 11}));
  // Looping repeats the part playing.
  Call1(147, {m_stream, 7, 1});
  Send(Packet().Word(53).Word(m_stream).Word(1).Text("Podium"));
  for (int i = 0; i < 3; ++i) {
    Frame(Packet());
    EXPECT_EQ(3000, LastField());
  }
  // Loudness and stop.
  Send(Packet().Word(48).Word(m_stream).Real(0.5f));
  Frame(Packet());
  EXPECT_EQ(1500, LastField());
  Send(Packet().Word(52).Word(m_stream));
  Frame(Packet());
  EXPECT_EQ(0, LastField());
  // An unknown tune changes nothing; a closed stream is silent.
  Send(Packet().Word(53).Word(m_stream).Word(1).Text("Encore").Word(51).Word(m_stream));
  Frame(Packet());
  EXPECT_EQ(1500, LastField());
  Send(Packet().Word(50).Word(m_stream));
  Frame(Packet());
  EXPECT_EQ(0, LastField());
  EXPECT_EQ(0, Ears().fatalCount) << Ears().fatal;
}

TEST_F(SoundStream, StreamFileAtItsOwnRateAndPitch) {
  Begin();
  sndVoiceStream vs;
  vs.rate = 24000;
  vs.channels = 2;
  for (int i = 0; i < 24000; ++i) {
    vs.samples.push_back(int16_t(i % 2 ? 4000 : -4000));  // left: a square wave at 12 kHz
    vs.samples.push_back(500);
  }
  std::string bytes, error;
  ASSERT_TRUE(sndWriteVoiceStream(vs, &bytes, &error));
  WriteFile("sounds/Music/Theme.vs", bytes);
  Send(Packet().Word(49).Word(m_stream).Text("sounds/Music/Theme.vs").Word(51).Word(m_stream));
  int32_t send[16] = {m_stream, 5};
  const float pitch = 0.5f, loud = 1.0f;
  std::memcpy(&send[4], &pitch, 4);
  std::memcpy(&send[5], &loud, 4);
  Call(147, send, 64);
  const uint32_t from = uint32_t(sndFramesMixed());
  Frame(Packet(), 10);
  sndPcm pcm;
  pcm.channels = 2;
  pcm.samples.assign(sndTestSamples().begin() + 2 * from, sndTestSamples().end());
  const auto s = sndAnalyse(pcm, 1)[0];
  EXPECT_NEAR(6000, s[0].zeroHz, 60);  // 12 kHz at 24 kHz, played at half speed
  EXPECT_EQ(500, pcm.samples[1]);
  // Mono down-mixes the stream.
  Call1(34, {1});
  Frame(Packet());
  const int16_t* last = &sndTestSamples()[sndTestSamples().size() - 2];
  EXPECT_EQ(last[0], last[1]);
}

TEST_F(SoundStream, FedRingDropsItsOldestBlockWhenFull) {
  Begin();
  const int32_t s = Call1(144, {8192, 1, 1});
  Call1(147, {s, 8, 7680, 2});  // a ring of two one-field blocks
  const uint32_t at = uint32_t(Call1(146, {s, 2, 3840}));
  ASSERT_NE(0u, at);
  auto block = [&](int16_t left, int16_t right) {
    int16_t* p = reinterpret_cast<int16_t*>(sifIopPointer(at, 3840));
    for (int i = 0; i < 960; ++i) {
      p[2 * i] = left;
      p[2 * i + 1] = right;
    }
  };
  // Each item 54 takes what the receive buffer holds when it arrives.
  block(100, -100);
  Send(Packet().Word(54).Word(s));
  block(200, -200);
  Send(Packet().Word(54).Word(s));
  block(300, -300);
  Send(Packet().Word(54).Word(s).Word(51).Word(s));
  Frame(Packet());
  EXPECT_EQ(200, LastField());
  EXPECT_EQ(-200, sndTestSamples()[2 * (sndFramesMixed() - 480) + 1]);
  Frame(Packet());
  EXPECT_EQ(300, LastField());
  Frame(Packet());
  EXPECT_EQ(0, LastField());  // ran dry: silence until more arrives
  // Item 55 and command 4 discard what is queued.
  block(400, 0);
  Send(Packet().Word(54).Word(s).Word(55).Word(s));
  Frame(Packet());
  EXPECT_EQ(0, LastField());
  Send(Packet().Word(54).Word(s));
  Call1(147, {s, 4});
  Send(Packet().Word(51).Word(s));
  Frame(Packet());
  EXPECT_EQ(0, LastField());
  EXPECT_EQ(0, Ears().fatalCount) << Ears().fatal;
}

// A fed stream of one-field blocks: ring bytes, start blocks; returns the
// receive buffer's address (0 on failure) and fills `s`.
uint32_t OpenFed(SoundStream& t, int32_t ringBytes, int32_t startBlocks, int32_t* s) {
  *s = t.Call1(144, {8192, 1, 1});
  t.Call1(147, {*s, 8, ringBytes, startBlocks});
  return uint32_t(t.Call1(146, {*s, 2, 3840}));
}

void FillBlock(uint32_t at, int16_t value) {
  int16_t* p = reinterpret_cast<int16_t*>(sifIopPointer(at, 3840));
  for (int i = 0; i < 1920; ++i) p[i] = value;
}

TEST_F(SoundStream, FedStreamWaitsForItsStartBlocksThenPlaysOnThroughAnUnderrun) {
  Begin();
  int32_t s = 0;
  const uint32_t at = OpenFed(*this, 11520, 2, &s);  // three blocks, start at two
  ASSERT_NE(0u, at);
  FillBlock(at, 100);
  Send(Packet().Word(51).Word(s).Word(54).Word(s));
  Frame(Packet());
  EXPECT_EQ(0, LastField());  // one block: held back
  FillBlock(at, 200);
  Send(Packet().Word(54).Word(s));
  Frame(Packet());
  // The first block from the field's first sample, whole, then the second.
  EXPECT_EQ(100, sndTestSamples()[2 * (sndFramesMixed() - 960)]);
  EXPECT_EQ(100, sndTestSamples()[2 * sndFramesMixed() - 1]);
  Frame(Packet());
  EXPECT_EQ(200, LastField());
  Frame(Packet());
  EXPECT_EQ(0, LastField());  // ran dry
  FillBlock(at, 300);
  Send(Packet().Word(54).Word(s));
  Frame(Packet());
  EXPECT_EQ(300, LastField());  // a late block plays as it comes
  // A flush waits for the start again.
  FillBlock(at, 400);
  Send(Packet().Word(55).Word(s).Word(54).Word(s));
  Frame(Packet());
  EXPECT_EQ(0, LastField());
  EXPECT_EQ(0, Ears().fatalCount) << Ears().fatal;
}

TEST_F(SoundStream, AFedBlockAloneWaitsNoLongerThanItsStartBlocksWouldPlay) {
  struct Case {
    int32_t ringBytes, startBlocks;
    int silentFields;
  } cases[] = {
      {3840, 1, 0},   // one block: as it comes
      {11520, 2, 2},  // two blocks' time
      {11520, 5, 3},  // at most the ring's three
      {11520, 0, 0},
  };
  Begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ringBytes) + "/" + std::to_string(c.startBlocks));
    int32_t s = 0;
    const uint32_t at = OpenFed(*this, c.ringBytes, c.startBlocks, &s);
    ASSERT_NE(0u, at);
    FillBlock(at, 100);
    Send(Packet().Word(51).Word(s).Word(54).Word(s));
    for (int f = 0; f < c.silentFields; ++f) {
      Frame(Packet());
      EXPECT_EQ(0, sndTestSamples()[2 * sndFramesMixed() - 1]) << f;
    }
    Frame(Packet());
    EXPECT_EQ(100, sndTestSamples()[2 * (sndFramesMixed() - 960)]);
    EXPECT_EQ(100, sndTestSamples()[2 * sndFramesMixed() - 1]);
    Frame(Packet());
    EXPECT_EQ(0, LastField());
  }
  EXPECT_EQ(0, Ears().fatalCount) << Ears().fatal;
}

TEST_F(SoundStream, MissingFileIsSilentAndTraced) {
  sndTestKeepCallLog(true);
  Begin();
  Send(Packet().Word(49).Word(m_stream).Text("../GamePS2.alb").Word(51).Word(m_stream));
  Frame(Packet());
  EXPECT_EQ(0, LastField());
  EXPECT_EQ(0, Call1(148, {m_stream, 11}));
  bool traced = false;
  for (const std::string& line : sndTestCallLog()) traced |= line.find("trace cannot open") != std::string::npos;
  EXPECT_TRUE(traced);
  EXPECT_EQ(0, Ears().fatalCount);
}

}  // namespace
}  // namespace sndtest
