// Making sound content: recipes, WAV files, list files and the analysis.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/snd/snd_build.h"

namespace {

// Gives each list test its own new directory and removes the whole tree afterwards, so files from
// one test cannot turn up in another. The recipe, analysis and WAV tests use plain TEST because
// they work in memory.
class SoundBuild : public testing::Test {
 public:
  void SetUp() override {
    // mkdtemp writes the generated name over the six X's in place, so this has to be a writable
    // array and not a pointer to a literal.
    char dir[] = "/tmp/z8sbXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_dir = dir;
  }
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
  // The shell makes the parent directories first, so rel may be nested, as in
  // src/Music/Game.alb.list. The path stands in single quotes there, so rel must not contain one.
  // Size and "wb" keep zero bytes intact, which the WAV content needs.
  void Write(const std::string& rel, const std::string& text) {
    std::system(("mkdir -p \"$(dirname '" + m_dir + "/" + rel + "')\"").c_str());
    FILE* f = std::fopen((m_dir + "/" + rel).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::string m_dir;
};

// Synthesises a recipe that must succeed. A failure is recorded with the recipe and the module's
// message, but the samples are still returned, so the caller's own checks run as well.
sndPcm Synth(const std::string& recipe, bool* loops = nullptr) {
  sndPcm pcm;
  bool l = false;
  std::string error;
  EXPECT_TRUE(sndSynthesise(recipe, &pcm, &l, &error)) << recipe << ": " << error;
  if (loops) *loops = l;
  return pcm;
}

TEST(SoundRecipes, KindsGiveWhatTheyAskFor) {
  const struct {
    const char* recipe;
    double hz, peak;
  } cases[] = {
      {"tone wave=sine freq=440 rate=48000 seconds=1 gain=0.5", 440, 0.5},
      {"tone wave=square freq=1000 rate=22050 gain=0.25", 1000, 0.25},
      {"tone wave=saw freq=300 rate=44100 gain=1", 300, 1.0},
      // 3000 rpm, 4 cylinders: 100 firings a second, the lowest harmonic.
      {"engine rpm=3000 cylinders=4 rate=22050 seconds=0.5 gain=1", 100, -1},
  };
  for (const auto& c : cases) {
    const sndPcm pcm = Synth(c.recipe);
    // The result is indexed by window, then by channel: one window spans the whole sound and
    // [0][0] is its only channel.
    const auto s = sndAnalyse(pcm, 1)[0][0];
    // The engine row carries -1 because its peak is not compared here; only its frequency is.
    if (c.peak > 0) {
      EXPECT_NEAR(c.peak, s.peak, 0.01) << c.recipe;
    }
    EXPECT_NEAR(c.hz, s.zeroHz, c.hz * 0.1) << c.recipe;
  }
  // A click dies away; noise is band-limited and swells but never stops.
  const auto click = sndAnalyse(Synth("click wave=noise decay=0.005 seconds=0.1 rate=48000"), 10);
  // Ten windows over 0.1 s are 10 ms each, so this compares the first 10 ms with the last.
  EXPECT_GT(click[0][0].rms, 20 * click[9][0].rms);
  const auto crowd = sndAnalyse(Synth("noise low=300 high=1200 swell=2 seconds=2 rate=22050"), 4);
  // Each window lasts half a second. The floor on every one of them shows that the swell dips
  // without leaving a silent stretch.
  for (const auto& w : crowd) EXPECT_GT(w[0].rms, 0.01);
  const auto hiss = sndAnalyse(Synth("noise low=3000 high=9000 seconds=2 rate=22050"), 1);
  EXPECT_LT(crowd[0][0].zeroHz * 2, hiss[0][0].zeroHz);
}

TEST(SoundRecipes, SameRecipeSameSamplesAndSeedsMatter) {
  const char* r = "noise seed=7 seconds=0.2";
  // Two separate runs are compared, so the noise may depend on nothing but the recipe: no clock,
  // and no random state left over from an earlier call.
  EXPECT_EQ(Synth(r).samples, Synth(r).samples);
  EXPECT_NE(Synth(r).samples, Synth("noise seed=8 seconds=0.2").samples);
  EXPECT_EQ(Synth("click seed=3 # a comment\n").samples, Synth("click seed=3").samples);
}

TEST(SoundRecipes, NoiseShapesRiseFallAndBeatAndLeaveThePlainBandAlone) {
  // The shape keys at their defaults give the plain band's very samples.
  const char* plain = "noise low=300 high=1500 swell=3 seconds=0.5 seed=4";
  EXPECT_EQ(Synth(plain).samples,
            Synth(std::string(plain) + " attack=0 release=0 pulse=0 depth=1").samples);
  // A rise from silence and a fall back to it.
  const auto ooh = sndAnalyse(Synth("noise low=300 high=900 attack=0.5 release=0.5 seconds=1 rate=22050"), 10);
  // Windows are 100 ms. Window 0 is the first fifth of the half-second rise and window 4 the last
  // fifth; below, windows 5 and 9 are the same two places in the fall.
  EXPECT_LT(ooh[0][0].rms * 3, ooh[4][0].rms);
  EXPECT_LT(ooh[9][0].rms * 3, ooh[5][0].rms);
  // A rotor: 10 beats a second, from t = 0. In quarter-beat windows the
  // first of each four holds a beat, the second lies between two.
  const auto rotor = sndAnalyse(Synth("noise low=80 high=900 pulse=10 depth=0.9 seconds=1 rate=22050"), 40);
  // One second in 40 windows gives 25 ms each, and a beat at 10 Hz lasts 100 ms, so stepping by
  // four lands on the start of each beat.
  for (int i = 0; i < 40; i += 4) EXPECT_GT(rotor[size_t(i)][0].rms, 2 * rotor[size_t(i + 1)][0].rms) << i;
  // The control case: with depth=0 the same pulse rate must not produce the factor of two demanded
  // above.
  const auto steady = sndAnalyse(Synth("noise low=80 high=900 pulse=10 depth=0 seconds=1 rate=22050"), 40);
  EXPECT_LT(steady[0][0].rms, 2 * steady[1][0].rms);
}

TEST(SoundRecipes, EngineLoopsOverWholePeriods) {
  bool loops = false;
  // 2345 rpm with 6 cylinders is 2345 * 6 / 120 = 117.25 firings a second, and 0.3 s would hold
  // about 35.2 of them. Cutting at exactly 0.3 s would therefore break a period at the loop point.
  const sndPcm pcm = Synth("engine rpm=2345 cylinders=6 rate=22050 seconds=0.3 gain=1", &loops);
  EXPECT_TRUE(loops);
  // Seamless: the step from the last sample to the first is like any other.
  const int n = int(pcm.samples.size());
  int largest = 0;
  // The 16-bit samples are promoted to int before the subtraction, so even a full-scale step does
  // not overflow.
  for (int i = 1; i < n; ++i) largest = std::max(largest, std::abs(pcm.samples[size_t(i)] - pcm.samples[size_t(i - 1)]));
  EXPECT_LE(std::abs(pcm.samples[0] - pcm.samples[size_t(n - 1)]), largest);
}

TEST(SoundRecipes, EngineTimbreKeysKeepTheFiringPeriod) {
  // One harmonic alone is a sine at the firing rate: 12000 rpm, 10 cylinders.
  const auto sine = sndAnalyse(Synth("engine rpm=12000 cylinders=10 harmonics=1 rate=22050 seconds=0.2 gain=1"), 1);
  EXPECT_NEAR(1000, sine[0][0].zeroHz, 5);
  EXPECT_NEAR(1.0, sine[0][0].peak, 0.01);  // the loudest sample brought to gain
  // Bright weights and a noise share still repeat at every firing.
  bool loops = false;
  const sndPcm rasp =
      Synth("engine rpm=12000 cylinders=8 harmonics=0.3,0.2,1,0.5,0.8 noise=0.4 rate=22050 seconds=0.2 gain=0.6", &loops);
  EXPECT_TRUE(loops);
  // 12000 * 8 / 120 = 800 firings a second. The search range of 200 to 3000 Hz leaves room for a
  // wrong answer an octave away on either side, at 400 or 1600.
  EXPECT_NEAR(800, sndFundamental(rasp, 0, 0, rasp.Frames(), 200, 3000), 8);
  // Sixteen firings take 441 samples exactly: the sound there is the same.
  for (size_t i = 0; i < 400; ++i) EXPECT_NEAR(rasp.samples[i], rasp.samples[i + 441], 2) << i;
  // The new keys change the sound only when given.
  const char* plain = "engine rpm=5200 cylinders=10 rate=32000 seconds=0.1";
  EXPECT_NE(Synth(plain).samples, Synth(std::string(plain) + " noise=0.2").samples);
  // Refused are an empty list, an entry that is no number, values out of range, a list with too
  // many weights, and an engine key given to a tone.
  for (const char* bad : {"engine harmonics=", "engine harmonics=1,x", "engine harmonics=2", "engine noise=1.5",
                          "engine harmonics=1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", "tone harmonics=1"}) {
    sndPcm pcm;
    bool l;
    std::string error;
    EXPECT_FALSE(sndSynthesise(bad, &pcm, &l, &error)) << bad;
  }
}

TEST(SoundAnalysis, FundamentalFindsThePeriodWhereZeroCrossingsCannot) {
  struct Case {
    const char* recipe;
    double hz;
  } cases[] = {
      {"tone wave=sine freq=440 rate=48000 seconds=0.2", 440},
      {"tone wave=square freq=97 rate=48000 seconds=0.2", 97},
      // Strong upper harmonics cross zero many times a period.
      {"engine rpm=12000 cylinders=12 harmonics=0.4,0.3,1,0.9,0.8,0.7 rate=32000 seconds=0.2", 1200},
      {"engine rpm=4400 cylinders=10 harmonics=0.5,1,0.3,0.6 noise=0.2 rate=22050 seconds=0.2", 4400 * 10 / 120.0},
  };
  for (const Case& c : cases) {
    const sndPcm pcm = Synth(c.recipe);
    // The last two arguments are the pitch search range in Hz. Both halves of the sound must give
    // the same period.
    const auto s = sndAnalyse(pcm, 2, 50, 3000);
    for (const auto& w : s) EXPECT_NEAR(c.hz, w[0].pitchHz, c.hz * 0.01) << c.recipe;
  }
  const sndPcm bright = Synth(cases[2].recipe);
  // The upper harmonics push the crossing rate above 1800 Hz while the true period stays at 1200
  // Hz, which is why the two figures are kept apart.
  EXPECT_GT(sndAnalyse(bright, 1)[0][0].zeroHz, 1.5 * 1200);
  EXPECT_EQ(0, sndAnalyse(bright, 1)[0][0].pitchHz);  // not asked
  // Silence, noise and a window too short for the lowest period have none.
  sndPcm silent;
  silent.rate = 48000;
  silent.channels = 1;
  silent.samples.assign(4800, 0);
  EXPECT_EQ(0, sndFundamental(silent, 0, 0, 4800, 50, 2000));
  const sndPcm hiss = Synth("noise low=2000 high=9000 seconds=0.2 rate=48000");
  EXPECT_EQ(0, sndFundamental(hiss, 0, 0, hiss.Frames(), 50, 2000));
  const sndPcm tone = Synth(cases[0].recipe);
  // At 48000 Hz one period of 50 Hz is 960 samples, so 1000 samples hold barely one and leave
  // nothing to compare it with. The tone itself is 440 Hz; the refusal comes from the range asked
  // for.
  EXPECT_EQ(0, sndFundamental(tone, 0, 0, 1000, 50, 2000));
  EXPECT_EQ(0, sndFundamental(tone, 1, 0, tone.Frames(), 50, 2000));  // no such channel
}

TEST(SoundRecipes, BadRecipesAreRefused) {
  // Keys and values are checked per kind: wave=noise is good for a click but not for a tone, and
  // pulse belongs to noise. A key without a value, a second kind line and values out of range are
  // refused too.
  for (const char* r : {"", "hum", "tone freq=abc", "tone wave=noise", "tone cylinders=4",
                        "tone rate=96000", "tone gain=2", "engine rpm", "tone\ntone", "tone pulse=3",
                        "noise depth=2", "noise attack=-1"}) {
    sndPcm pcm;
    bool loops;
    std::string error;
    EXPECT_FALSE(sndSynthesise(r, &pcm, &loops, &error)) << r;
    EXPECT_FALSE(error.empty()) << r;
  }
}

TEST(SoundWav, WriterAndReaderAgree) {
  sndPcm pcm;
  pcm.rate = 32000;
  pcm.channels = 2;
  // Two stereo frames, with both ends of the 16-bit range among the samples.
  pcm.samples = {1, -1, 32767, -32768};
  const std::string bytes = sndWriteWav(pcm);
  sndPcm back;
  std::string error;
  ASSERT_TRUE(sndReadWav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &back, &error));
  EXPECT_EQ(pcm.samples, back.samples);
  EXPECT_EQ(32000u, back.rate);
  // A data chunk cut short (a writer stopped) is read as far as it goes.
  std::string cut = bytes.substr(0, bytes.size() - 4);
  ASSERT_TRUE(sndReadWav(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), &back, &error));
  EXPECT_EQ(2u, back.samples.size());
  std::string eight = bytes;
  // Byte 34 of the plain 44-byte WAV header is the low byte of the bits-per-sample field.
  eight[34] = 8;  // 8-bit samples
  EXPECT_FALSE(sndReadWav(reinterpret_cast<const uint8_t*>(eight.data()), eight.size(), &back, &error));
}

TEST_F(SoundBuild, ListsBecomeLibrariesAlbumsAndStreams) {
  Write("src/recipes/idle.txt", "engine rpm=900 cylinders=4 rate=22050 seconds=0.2\n");
  Write("src/recipes/beep.txt", "tone freq=880 rate=8000 seconds=0.1\n");
  sndPcm stereo;
  stereo.rate = 44100;
  stereo.channels = 2;
  stereo.samples = {100, 300, -100, -300};
  Write("src/wav/two.wav", sndWriteWav(stereo));
  // A line gives the name, the path and optionally the word loop. Paths are taken from the list's
  // own directory, which is why the lists in Music climb out with "../".
  Write("src/UI.tlb.list", "# interface\nSelect recipes/beep.txt\nIdle recipes/idle.txt loop\nTwo wav/two.wav\n");
  Write("src/Music/Game.alb.list", "Menu ../wav/two.wav\nBeep ../recipes/beep.txt\n");
  Write("src/Music/Menu.vs.list", "../wav/two.wav\n");
  Write("src/Music/notes.txt", "not a list\n");
  std::map<std::string, std::string> made;
  std::string error;
  ASSERT_TRUE(sndBuildSoundTree(m_dir + "/src",
                                [](const std::string& path, const std::string& bytes, void* c) {
                                  (*static_cast<std::map<std::string, std::string>*>(c))[path] = bytes;
                                  return true;
                                },
                                &made, &error))
      << error;
  // One output per list, keyed by its path under src without the ".list" ending; notes.txt adds
  // none.
  ASSERT_EQ(3u, made.size());
  sndToneLibrary lib;
  const std::string& tlb = made["UI.tlb"];
  ASSERT_TRUE(sndReadToneLibrary(reinterpret_cast<const uint8_t*>(tlb.data()), tlb.size(), &lib, &error));
  ASSERT_EQ(3u, lib.tones.size());
  EXPECT_FALSE(lib.tones[0].loop);
  EXPECT_EQ(8000u, lib.tones[0].rate);
  EXPECT_TRUE(lib.tones[1].loop);
  // loopEnd is one past the last sample, so the loop covers the whole tone.
  EXPECT_EQ(lib.tones[1].samples.size(), lib.tones[1].loopEnd);
  // Each pair is averaged: (100 + 300) / 2 = 200 and (-100 - 300) / 2 = -200. Albums and streams
  // keep both channels, as checked below.
  EXPECT_EQ((std::vector<int16_t>{200, -200}), lib.tones[2].samples);  // down-mixed
  sndAlbum album;
  const std::string& alb = made["Music/Game.alb"];
  ASSERT_TRUE(sndReadAlbum(reinterpret_cast<const uint8_t*>(alb.data()), alb.size(), &album, &error));
  ASSERT_EQ(2u, album.parts.size());
  EXPECT_EQ(2u, album.parts[0].stream.channels);
  sndVoiceStream vs;
  const std::string& v = made["Music/Menu.vs"];
  ASSERT_TRUE(sndReadVoiceStream(reinterpret_cast<const uint8_t*>(v.data()), v.size(), &vs, &error));
  EXPECT_EQ(stereo.samples, vs.samples);

  // Mistakes name the list and its line.
  Write("src/Bad.tlb.list", "Select recipes/beep.txt\nselect recipes/beep.txt\n");
  EXPECT_FALSE(sndBuildToneLibraryFromList(m_dir + "/src/Bad.tlb.list", &error, &error));
  EXPECT_NE(std::string::npos, error.find("twice"));
  Write("src/Bad2.tlb.list", "Select recipes/beep.txt looped\n");
  EXPECT_FALSE(sndBuildToneLibraryFromList(m_dir + "/src/Bad2.tlb.list", &error, &error));
  EXPECT_NE(std::string::npos, error.find("Bad2.tlb.list:1"));
}

}  // namespace
