// Channels, voice ends, and what the mixer writes: pitch, pan, reverb,
// backends alike.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/snd/snd_output.h"
#include "snd_fixture.h"

namespace sndtest {
namespace {

class SoundMix : public SoundTest {
 public:
  void Begin() {
    sndTestCaptureSamples(true);
    Start();
    std::vector<int16_t> impulse(200, 0);
    impulse[0] = 20000;
    WriteLibrary("fx.tlb", {MakeTone("sine1k", 48000, Sine(1000, 48000, 48), true),
                            MakeTone("short", 48000, std::vector<int16_t>(960, 8000)),
                            MakeTone("impulse", 48000, impulse)});
    m_lib = LoadLibrary("fx.tlb");
  }
  // New voice h on tone, started now with one update record.
  Packet& Play(Packet& p, int32_t h, const char* tone) {
    NewVoice(h);
    return p.Word(19).Word(h).Text(tone).Word(16).Word(h);
  }
  sndPcm Captured(uint32_t fromFrame, uint32_t frames) {
    sndPcm pcm;
    pcm.rate = 48000;
    pcm.channels = 2;
    const std::vector<int16_t>& s = sndTestSamples();
    pcm.samples.assign(s.begin() + 2 * fromFrame, s.begin() + 2 * (fromFrame + frames));
    return pcm;
  }
  int32_t m_lib = 0;
};

TEST_F(SoundMix, FirstFortyEightByKeySoundAndKeepTheirChannels) {
  Begin();
  Packet p;
  for (int h = 1; h <= 50; ++h) Play(p, h, "sine1k");
  p.Word(21);
  for (int h = 1; h <= 50; ++h) p.Update(h, 0.1f, 1, 0, 100 + h);
  Frame(p);
  for (int ch = 0; ch < 48; ++ch) EXPECT_EQ(ch + 1, Channel(ch));

  // Voice 50 and 49 move to the front, 1 to the back: 1 and 48 drop out, the
  // rest stay where they were, the newcomers take the lowest free channels.
  Packet q;
  q.Word(21);
  for (int h = 1; h <= 50; ++h) q.Update(h, 0.1f, 1, 0, h == 50 ? 0 : h == 49 ? 1 : h == 1 ? 1000 : 100 + h);
  Frame(q);
  EXPECT_EQ(50, Channel(0));
  EXPECT_EQ(49, Channel(47));
  for (int ch = 1; ch < 47; ++ch) EXPECT_EQ(ch + 1, Channel(ch));

  // Equal keys: the lower handle first. A voice without a record has no channel.
  Packet r;
  r.Word(21);
  for (int h = 3; h <= 50; ++h) r.Update(h, 0.1f, 1, 0, 7);
  Frame(r);
  EXPECT_EQ(48, CountChannels());
  for (int ch = 0; ch < 48; ++ch) EXPECT_NE(2, Channel(ch));
}

TEST_F(SoundMix, OneShotsLeaveTheirChannelAtTheirEndUntilTheNextPlay) {
  Begin();
  Packet p;
  Play(p, 1, "short");
  Play(p, 2, "short");
  Play(p, 3, "sine1k");
  p.Word(21).Update(1, 1, 1, 0, 1).Update(2, 1, 0.5f, 0, 2).Update(3, 1, 1, 0, 3);
  Frame(p);
  EXPECT_EQ(3, CountChannels());
  Packet rec;
  rec.Word(21).Update(1, 1, 1, 0, 1).Update(2, 1, 0.5f, 0, 2).Update(3, 1, 1, 0, 3);
  Frame(rec);  // 960 samples: voice 1 is through, voice 2 at half speed half through
  EXPECT_EQ(-1, Channel(0));
  EXPECT_EQ(2, Channel(1));
  EXPECT_EQ(3, Channel(2));
  Frame(rec);
  EXPECT_EQ(2, CountChannels() + (Channel(1) == -1 ? 1 : 0));
  EXPECT_EQ(-1, Channel(1));
  for (int i = 0; i < 5; ++i) Frame(rec);  // records alone do not bring it back
  EXPECT_EQ(1, CountChannels());
  Packet again;
  again.Word(16).Word(1).Word(21).Update(1, 1, 1, 0, 1).Update(3, 1, 1, 0, 3);
  Frame(again);
  EXPECT_EQ(1, Channel(0));
  EXPECT_EQ(3, Channel(2));
  // The loop sounds all along; the one-shot's samples stopped at its end.
  const sndPcm first = Captured(960, 960);
  EXPECT_GT(sndAnalyse(first, 1)[0][0].peak, 0.5);
}

TEST_F(SoundMix, PitchAndPanAsMeasuredInTheOutput) {
  Begin();
  const struct {
    float pitch, pan;
    double hz, leftPeak, rightPeak;
  } cases[] = {
      {1, 0, 1000, 0.345, 0.345},  // 16000 × cos(π/4) of full scale
      {2, 0, 2000, 0.345, 0.345},
      {0.5f, 0, 500, 0.345, 0.345},
      {1, -1, 1000, 0.488, 0},
      {1, 1, 1000, 0, 0.488},
  };
  int32_t h = 1;
  for (const auto& c : cases) {
    Packet p;
    Play(p, h, "sine1k").Word(21).Update(h, 1, c.pitch, c.pan, 0);
    Frame(p);
    const uint32_t from = uint32_t(sndFramesMixed());
    Packet rec;
    rec.Word(17).Word(h).Word(21);
    Frame(rec, 10);
    const auto stats = sndAnalyse(Captured(from, 9600), 1)[0];
    for (int ch = 0; ch < 2; ++ch) {
      const double peak = ch ? c.rightPeak : c.leftPeak;
      EXPECT_NEAR(peak, stats[size_t(ch)].peak, 0.01) << c.pitch << " " << c.pan << " ch " << ch;
      if (peak > 0) {
        EXPECT_NEAR(c.hz, stats[size_t(ch)].zeroHz, c.hz * 0.01) << c.pitch;
      }
    }
    ++h;
  }
}

TEST_F(SoundMix, MonoCentresVoicesAndNonFiniteValuesFallBack) {
  Begin();
  Call1(34, {1});
  const float nan = std::nanf("");
  const float inf = INFINITY;
  Packet p;
  Play(p, 1, "sine1k").Word(21).Update(1, 1, nan, -1, 0);
  Frame(p);
  const uint32_t from = uint32_t(sndFramesMixed());
  Frame(Packet().Word(21).Update(1, 1, nan, -1, 0), 5);
  auto s = sndAnalyse(Captured(from, 4800), 1)[0];
  EXPECT_NEAR(0.345, s[0].peak, 0.01);
  EXPECT_NEAR(0.345, s[1].peak, 0.01);
  EXPECT_NEAR(1000, s[0].zeroHz, 10);  // a pitch that is not a number plays at 1
  Call1(34, {0});
  // Each packet acts from the field it arrives in on.
  const uint32_t from2 = uint32_t(sndFramesMixed());
  Send(Packet().Word(21).Update(1, nan, 1, inf, 0));  // no loudness: silence
  eeFieldClockAdvance(5);
  sndSync();
  s = sndAnalyse(Captured(from2, 4800), 1)[0];
  EXPECT_EQ(0, s[0].peak);
  EXPECT_EQ(0, s[1].peak);
  const uint32_t from3 = uint32_t(sndFramesMixed());
  Send(Packet().Word(21).Update(1, 7, 99, inf, 0));  // clamped: full loudness, pitch 16, centre
  eeFieldClockAdvance(5);
  sndSync();
  s = sndAnalyse(Captured(from3, 4800), 1)[0];
  EXPECT_NEAR(0.345 * 0.866, s[0].peak, 0.01);  // 16 kHz: three samples a period
  EXPECT_NEAR(16000, s[0].zeroHz, 200);
  EXPECT_NEAR(s[0].peak, s[1].peak, 1e-9);
}

TEST_F(SoundMix, ReverbEchoesTheSendAfterItsDelay) {
  Begin();
  CallString(129, {0}, 4, "Studio C");
  Call1(128, {3, 0}, 64);  // delay set below
  float delay = 0.1f, feedback = 0.5f;
  int32_t w[16] = {3};
  std::memcpy(&w[1], &delay, 4);
  Call(128, w, 64);
  w[0] = 4;
  std::memcpy(&w[1], &feedback, 4);
  Call(128, w, 64);
  Packet p;
  p.Word(32).Real(1.0f);
  Play(p, 1, "impulse").Word(21).Update(1, 1, 1, 0, 0, /*send*/ 1, /*dry*/ 0);
  Frame(p);
  const uint32_t from = uint32_t(sndFramesMixed());
  Frame(Packet().Word(21).Update(1, 1, 1, 0, 0, 1, 0), 12);
  const std::vector<int16_t>& s = sndTestSamples();
  auto at = [&](uint32_t frame) { return int(s[2 * (from + frame)]); };
  EXPECT_EQ(0, at(0));  // no dry sound
  EXPECT_EQ(0, at(4799));
  EXPECT_NEAR(20000 * 0.7071, at(4800), 2);      // the echo after 0.1 s
  EXPECT_NEAR(20000 * 0.7071 * 0.5 * 0.6, at(9600), 40);  // fed back, damped
  for (uint32_t f = 1; f < 4800; ++f) ASSERT_EQ(0, at(f)) << f;

  // An unknown effect switches the reverb off.
  CallString(129, {0}, 4, "Cathedral");
  Packet q;
  Play(q, 2, "impulse").Word(21).Update(2, 1, 1, 0, 0, 1, 0);
  Frame(q);
  const uint32_t from2 = uint32_t(sndFramesMixed());
  Frame(Packet().Word(21).Update(2, 1, 1, 0, 0, 1, 0), 12);
  for (uint32_t f = 0; f < 11520; ++f) ASSERT_EQ(0, s[2 * (from2 + f)]) << f;
}

TEST_F(SoundMix, TonesResolveAtPlayLatestLibraryFirst) {
  Begin();
  WriteLibrary("b.tlb", {MakeTone("SHORT", 48000, std::vector<int16_t>(96000, -8000))});
  Packet p;
  Play(p, 1, "short").Word(21).Update(1, 1, 1, -1, 0);
  Frame(p);
  // Loaded after the voice started: it keeps its tone until it plays again.
  const int32_t b = LoadLibrary("b.tlb");
  Frame(Packet().Word(21).Update(1, 1, 1, -1, 0));
  EXPECT_EQ(8000, sndTestSamples()[2 * (sndFramesMixed() - 10)]);
  Frame(Packet().Word(16).Word(1).Word(21).Update(1, 1, 1, -1, 0));
  Frame(Packet().Word(21).Update(1, 1, 1, -1, 0));
  EXPECT_EQ(-8000, sndTestSamples()[2 * (sndFramesMixed() - 10)]);
  EXPECT_EQ(1, Channel(0));
  // Unloading the library stops the voices playing its tones.
  CallString(82, {b, 1}, 16, "");
  Frame(Packet().Word(21).Update(1, 1, 1, -1, 0));
  EXPECT_EQ(-1, Channel(0));
  // Call 67 names the tone for the next play, as item 19 does.
  CallString(67, {1, 4}, 16, "SINE1K");
  Frame(Packet().Word(16).Word(1).Word(21).Update(1, 1, 1, -1, 0));
  EXPECT_EQ(1, Channel(0));
  // An unknown tone is silent and takes no channel.
  Frame(Packet().Word(19).Word(1).Text("missing").Word(16).Word(1).Word(21).Update(1, 1, 1, -1, 0));
  EXPECT_EQ(-1, Channel(0));
}

TEST_F(SoundMix, PacketStringsAreCutAt250AndPaddedToWords) {
  sndTestKeepCallLog(true);
  Begin();
  NewVoice(1);
  NewVoice(2);
  Packet p;
  p.Word(19).Word(1).Text(std::string(300, 'q'));
  ASSERT_EQ(8u + 252u, p.Size());  // length byte, 250 characters, one skipped byte
  p.Word(19).Word(2).Text("");
  p.Word(19).Word(1).Text("abc");
  ASSERT_EQ(8u + 252u + 12u + 12u, p.Size());
  p.Word(20).Word(2).Word(21).Update(2, 1, 1, 0, 0);
  Frame(p);
  EXPECT_EQ(0, Ears().fatalCount) << Ears().fatal;
  std::string all;
  for (const std::string& line : sndTestCallLog()) all += line + "\n";
  EXPECT_NE(std::string::npos, all.find("item 19 voice 1 tone \"" + std::string(250, 'q') + "\"\n"));
  EXPECT_NE(std::string::npos, all.find("item 19 voice 2 tone \"\"\n"));
  EXPECT_NE(std::string::npos, all.find("item 19 voice 1 tone \"abc\"\n"));
  EXPECT_NE(std::string::npos, all.find("item 20 voice 2\n"));
  EXPECT_NE(std::string::npos, all.find("item 18 voice 2"));
}

// One script of calls and packets; the status block after each frame.
std::vector<std::vector<int32_t>> RunScript(SoundMix* t) {
  std::vector<std::vector<int32_t>> statuses;
  t->Begin();
  Packet p;
  for (int h = 1; h <= 52; ++h) t->Play(p, h, h % 3 ? "sine1k" : "short");
  p.Word(21);
  for (int h = 1; h <= 52; ++h) p.Update(h, 0.02f, 0.3f + 0.05f * h, 0, h);
  t->Frame(p);
  statuses.push_back(t->Status());
  for (int f = 0; f < 30; ++f) {
    Packet q;
    if (f == 10) q.Word(17).Word(5);
    if (f == 20) q.Word(16).Word(3);
    q.Word(21);
    for (int h = 1; h <= 52; ++h) q.Update(h, 0.02f, 0.3f + 0.05f * h, 0, (h * 7 + f) % 60);
    t->Frame(q);
    statuses.push_back(t->Status());
  }
  return statuses;
}

TEST_F(SoundMix, NoneAndWavBackendsMatchFrameByFrame) {
  const auto none = RunScript(this);
  EXPECT_TRUE(sndTestSamples().size() > 0);
  TearDown();
  SetUp();
  const std::string wav = m_root + "/out.wav";
  sndSetAudio(SND_AUDIO_WAV, wav.c_str());
  const auto withWav = RunScript(this);
  ASSERT_EQ(none.size(), withWav.size());
  for (size_t i = 0; i < none.size(); ++i) EXPECT_EQ(none[i], withWav[i]) << "frame " << i;
  // The file holds exactly what was mixed, in a valid header.
  std::string bytes;
  ASSERT_TRUE(sndReadHostFile(wav, &bytes, 1 << 26));
  sndPcm pcm;
  std::string error;
  ASSERT_TRUE(sndReadWav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &pcm, &error));
  EXPECT_EQ(2u, pcm.channels);
  EXPECT_EQ(48000u, pcm.rate);
  EXPECT_EQ(sndTestSamples(), pcm.samples);
  EXPECT_EQ(31u * 960u, pcm.Frames());
}

TEST_F(SoundMix, WavStaysValidAfterAFatalError) {
  const std::string wav = m_root + "/fatal.wav";
  sndSetAudio(SND_AUDIO_WAV, wav.c_str());
  EXPECT_EXIT(
      {
        dup2(2, 1);
        Begin();
        Packet p;
        Play(p, 1, "sine1k").Word(21).Update(1, 1, 1, 0, 0);
        Frame(p);
        Frame(Packet().Word(21).Update(1, 1, 1, 0, 0), 3);
        sceSifRemoveCmdHandler(0);  // nobody hears command 0: the platform stops
        eeFieldClockAdvance(2);
        Call1(99, {});
      },
      testing::ExitedWithCode(1), "unknown call 99");
  std::string bytes;
  ASSERT_TRUE(sndReadHostFile(wav, &bytes, 1 << 26));
  ASSERT_EQ(44u + 6u * 960u * 4u, bytes.size());
  uint32_t riff, data;
  std::memcpy(&riff, &bytes[4], 4);
  std::memcpy(&data, &bytes[40], 4);
  EXPECT_EQ(bytes.size() - 8, riff);
  EXPECT_EQ(bytes.size() - 44, data);
}

TEST(SoundWavFile, StopsAtItsLimitWithAValidHeader) {
  char dir[] = "/tmp/z8wavXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/cap.wav";
  {
    sndWavFile f;
    ASSERT_TRUE(f.Open(path));
    f.SetLimit(100);
    std::vector<int16_t> frames(2 * 30, 5);
    f.Write(frames.data(), 20);
    f.Write(frames.data(), 10);
    f.Write(frames.data(), 10);
    EXPECT_EQ(100u, f.DataBytes());
  }
  std::string bytes;
  ASSERT_TRUE(sndReadHostFile(path, &bytes, 1 << 20));
  EXPECT_EQ(144u, bytes.size());
  uint32_t data;
  std::memcpy(&data, &bytes[40], 4);
  EXPECT_EQ(100u, data);
  std::system(("rm -rf " + std::string(dir)).c_str());
}

}  // namespace
}  // namespace sndtest
