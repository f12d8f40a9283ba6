// The engine content end to end: engine-build's files read back by the
// game's database, acv-build's curves by the curve reader, the refusals of
// both, the tone-memory check, and the shipped engines driven through a
// gear's revs into the sound module's mix, where the heard fundamental
// follows revs x cylinders / 120.
#include <sys/stat.h>

#include <cmath>
#include <map>

#include "engine_fixture.h"
#include "foundation/ML_Function.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_ZipArchive.h"
#include "platform/snd/snd_build.h"
#include "platform/snd/snd_formats.h"
#include "sound/SO_EngineSoundImpl3.h"
#include "sound/UQ_ToneLibrary.h"
#include "tests/z8_run.h"

namespace uqtest {
namespace {

const std::string c_sounds = std::string(Z8_SOURCE_DIR) + "/data/src/sounds";

// Lets the builder tools write into the test's own folder, then reads the results back with the
// game's classes.
class EngineToolTest : public EngineSoundTest {
 public:
  // engine-build's twelve files where the game looks for them.
  void BuildEngineFiles() {
    mkdir((m_root + "/Sounds").c_str(), 0755);
    std::string out;
    ASSERT_EQ(0, z8RunTool("engine-build '" + c_sounds + "/cars/engines.def' '" + m_root + "/Sounds/Cars'", &out)) << out;
  }
};

TEST_F(EngineToolTest, EngineFilesRoundTripIntoTheDatabase) {
  BuildEngineFiles();
  std::string list;
  ASSERT_TRUE(sndReadHostFile(c_sounds + "/InGame.tlb.list", &list, 1 << 20));
  soEngineSoundDatabase* db = new soEngineSoundDatabase();
  db->LoadAllEngineSoundStaticData();
  // Each team's family, as the definition gives it.
  const char* families[12] = {"v10a", "v10b", "v12", "v10a", "v8", "v10b", "v10a", "v8", "v10b", "v12", "v10a", "v8"};
  for (int t = 0; t < 12; ++t) {
    const soEngineSoundData* d = db->GetSoundData(t);
    ASSERT_NE(nullptr, d);
    // Version 1 shows that the team's file was read: an entry that kept its defaults has another
    // version.
    EXPECT_EQ(1, d->m_version);
    EXPECT_EQ(0u, d->m_engineType.find(families[t])) << t;
    EXPECT_GE(d->m_dampingBufferSize, 1);
    EXPECT_LE(d->m_dampingBufferSize, 25);
    // Every channel a model plays names a tone of the in-game library.
    for (int c = 1; c <= 19; ++c) {
      // In the channels line used further down, the 17th of the 19 roles is "-": no tone, so the
      // name stays empty.
      if (c == 17) {
        EXPECT_EQ("", d->Channel(c));
        continue;
      }
      EXPECT_EQ(0u, d->Channel(c).find(std::string("eng_") + families[t] + "_")) << t << " " << c;
      // The newline before and the space after make this a match of a whole name at the start of a
      // line; a longer tone name that merely begins the same does not count.
      EXPECT_NE(std::string::npos, list.find("\n" + std::string(d->Channel(c).c_str()) + " ")) << d->Channel(c);
    }
  }
  EXPECT_EQ("eng_v8_obhighoff", db->GetSoundData(4)->Channel(19));
  EXPECT_EQ(12, db->GetSoundData(4)->m_dampingBufferSize);
}

TEST_F(EngineToolTest, CurvesReadBackThroughTheCurveReader) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("acv-build '" + c_sounds + "/curves/curves.txt' '" + m_root + "/curves'", &out)) << out;
  // lateRise is zero up to 150 of 255 and reaches one at 255. A straight line between them gives
  // (202 - 150) / (255 - 150) = 0.495 at 202, which is why the check near one half allows 0.02.
  const mlFunction late("curves/lateRise.acv", 0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_NEAR(0.0f, late.Evaluate(0.3f), 1e-6);
  EXPECT_NEAR(0.0f, late.Evaluate(150 / 255.0f), 1e-6);
  EXPECT_NEAR(1.0f, late.Evaluate(1.0f), 1e-6);
  EXPECT_NEAR(0.5f, late.Evaluate(202 / 255.0f), 0.02f);
  const mlFunction volume("curves/channelOneVolumePerRevs.acv", 0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_NEAR(80 / 255.0f, volume.Evaluate(0.0f), 1e-6);
  EXPECT_NEAR(200 / 255.0f, volume.Evaluate(128 / 255.0f), 0.01f);
}

TEST_F(EngineToolTest, BuildersRefuseWhatTheGameCouldNotUse) {
  // The valid start shared by the definitions below, apart from the last case. The team lines stop
  // at 10, so what a case adds for team 11 decides whether the file is complete.
  const std::string def =
      "family v10a 10 \"ten\"\nchannels idle lowon medon highon gear lowoff highoff scream hum drone nearon nearoff "
      "obidle oblow obmed obhigh - oblowoff obhighoff\n";
  std::string teams;
  for (int t = 0; t < 11; ++t) teams += "team " + std::to_string(t) + " v10a 8\n";
  // The sizes 26 and 0 lie just outside 1..25. The second team 10 and the team 12 also leave team
  // 11 without a line, yet the message looked for is the one about the bad line itself.
  struct Case {
    std::string text, message;
  } cases[] = {
      {def + teams, "every team 0..11 needs a line"},
      {def + teams + "team 11 v10a 26\n", "the damping size is 1..25"},
      {def + teams + "team 11 v10a 0\n", "the damping size is 1..25"},
      {def + teams + "team 11 v9 8\n", "unknown family \"v9\""},
      {def + teams + "team 10 v10a 8\n", "team 10 given twice"},
      {def + teams + "team 12 v10a 8\n", "ID 0..11"},
      {"channels a b\n", "channels takes 19 roles"},
  };
  mkdir((m_root + "/cars").c_str(), 0755);
  for (const Case& c : cases) {
    WriteFile("cars/engines.def", c.text);
    std::string out;
    EXPECT_EQ(1, z8RunTool("engine-build '" + m_root + "/cars/engines.def' '" + m_root + "/out'", &out)) << c.text;
    EXPECT_NE(std::string::npos, out.find(c.message)) << out;
  }
  // Beside an in-game list, every channel's tone must be in it.
  WriteFile("InGame.tlb.list", "eng_v10a_idle x.txt\n");
  // This definition is valid in itself. The list lies one folder above it, as in the source tree,
  // and holds only the idle tone, so the second role, lowon, is the first one not found.
  WriteFile("cars/engines.def", def + teams + "team 11 v10a 8\n");
  std::string out;
  EXPECT_EQ(1, z8RunTool("engine-build '" + m_root + "/cars/engines.def' '" + m_root + "/out'", &out));
  EXPECT_NE(std::string::npos, out.find("no tone \"eng_v10a_lowon\" in the in-game library")) << out;
  for (const char* bad : {"x.acv 0 300\n", "x.acv 256 1\n", "x.acv\n", "x.txt 0 1\n", "x.acv 3 4 5\n", "x.acv a 4\n"}) {
    WriteFile("curves.txt", bad);
    EXPECT_EQ(1, z8RunTool("acv-build '" + m_root + "/curves.txt' '" + m_root + "/out'", &out)) << bad;
  }
}

TEST_F(EngineToolTest, ToneMemoryCheckSumsTheInGameAndTrackLibraries) {
  // A disc whose two libraries hold more than the module's 2 MB together.
  for (const char* d : {"/src", "/src/src", "/disc", "/disc/Z8_DEMO", "/disc/Z8_DEMO/sounds", "/disc/Z8_DEMO/sounds/Tracklib"})
    mkdir((m_root + d).c_str(), 0755);
  WriteFile("src/src/manifest.txt", "# nothing\n");
  // Samples take two bytes each, so 600000 make the 1200000 bytes named in the message. With the
  // track library's 1000000 the sum is 2200000, though each library alone would fit. The smaller
  // track library written later brings the sum to 2000000, which passes.
  WriteLibrary("disc/Z8_DEMO/sounds/InGame.tlb", {Tone("a", 22050, 600000, true)});
  WriteLibrary("disc/Z8_DEMO/sounds/Tracklib/RSM.tlb", {Tone("b", 22050, 500000, true)});
  std::string out;
  EXPECT_EQ(1, z8RunTool("build-data --check '" + m_root + "/src' '" + m_root + "/disc'", &out));
  EXPECT_NE(std::string::npos, out.find("sounds/InGame.tlb (1200000 bytes of samples) and sounds/Tracklib/RSM.tlb (1000000)"))
      << out;
  WriteLibrary("disc/Z8_DEMO/sounds/Tracklib/RSM.tlb", {Tone("b", 22050, 400000, true)});
  EXPECT_EQ(0, z8RunTool("build-data --check '" + m_root + "/src' '" + m_root + "/disc'", &out)) << out;
}

TEST_F(EngineToolTest, TheDiscsEngineFilesLoadFromItsArchiveAndNameItsTones) {
  std::string out;
  const std::string disc = z8DataDisc(m_root, &out);
  ASSERT_FALSE(disc.empty()) << out;
  std::string bytes, error;
  ASSERT_TRUE(sndReadHostFile(disc + "/Z8_DEMO/sounds/InGame.tlb", &bytes, size_t(64) << 20));
  sndToneLibrary inGame;
  ASSERT_TRUE(sndReadToneLibrary(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &inGame, &error)) << error;
  // The game's own view of the disc: its folder, its archive, no loose files.
  pfSetDataRoot(disc.c_str());
  bqDirectory::SetRoot("\\Z8_DEMO\\");
  bqZipArchive* archive = new bqZipArchive("Z8Data.zip", "");
  ASSERT_TRUE(archive->IsArchiveOpen());
  bqSetFileSources(0);
  // Made after the sources are switched, so whatever it loads has to come out of the archive.
  soEngineSoundDatabase* db = new soEngineSoundDatabase();
  db->LoadAllEngineSoundStaticData();
  for (int t = 0; t < 12; ++t) {
    const soEngineSoundData* d = db->GetSoundData(t);
    EXPECT_EQ(1, d->m_version) << "team " << t << " kept its defaults";
    for (int c = 1; c <= 19; ++c)
      if (c != 17) EXPECT_LE(0, inGame.Find(d->Channel(c).c_str())) << "team " << t << " channel " << c << " " << d->Channel(c);
  }
  // The rev-layer model's own tones are there too.
  for (const char* tone : {"int_idle_rpm", "int_low_rpm", "int_med_rpm", "int_high_rpm", "intd_low_rpm", "intd_high_rpm",
                           "extAm_on_rpm", "eng_ExtUpshift1", "eng_Downshift1", "eng_Downshift2", "eng_ExtBackfire2",
                           "eng_ExtBackfire3", "eng_ExtBackfire4", "eng_TractionControl1", "car_Wind_loop"})
    EXPECT_LE(0, inGame.Find(tone)) << tone;
  // These settings reach beyond this test, so they are put back; the data root returns to the
  // fixture's folder.
  delete archive;
  bqDirectory::ResetForTesting();
  pfSetDataRoot(m_root.c_str());
}

// Plays the shipped engines through the module and measures the mix. Frame i of the captured
// samples belongs to m_sent[i], which holds only while Drive adds one entry per Frame and both are
// emptied together; Heard relies on it.
class EnginePitchTest : public EngineToolTest {
 public:
  void SetUp() override {
    EngineToolTest::SetUp();
    Config().m_engineSoundImplementation = 2;
    soEngineSoundImpl3::BuildSoundCurves();
    std::string bytes, error;
    ASSERT_TRUE(sndBuildToneLibraryFromList(c_sounds + "/InGame.tlb.list", &bytes, &error)) << error;
    WriteFile("InGame.tlb", bytes);
    // Load is not taken as finished when it returns: frames are run first, and only then is the
    // library asked whether it is available.
    m_library = m_device->CreateToneLibrary(0);
    m_library->Load("InGame.tlb");
    for (int i = 0; i < 4; ++i) Frame();
    Frame(60);
    ASSERT_TRUE(m_library->IsAvailable());
    BuildEngineFiles();
    (new soEngineSoundDatabase())->LoadAllEngineSoundStaticData();
  }
  // The library goes while its device still exists, and the base comes last, since the steps
  // before it need what it set up.
  void TearDown() override {
    sndTestCaptureSamples(false);
    m_device->DeleteToneLibrary(m_library);
    soEngineSoundImpl3::DeleteSoundCurves();
    EngineToolTest::TearDown();
  }

  // Drives the engine at each frame's revs, full throttle: what the mix
  // heard, and the revs it heard in each frame. A frame's change goes out
  // with its packet and is mixed from the field after the next one on.
  static constexpr int c_heardAfter = 2;
  void Drive(soEngineSound& engine, const std::vector<float>& revs) {
    for (float rpm : revs) {
      engine.SetEngineVelocity(rpm);
      engine.SetAccelerator(1.0f);
      engine.Tick(0.0f, 15);
      m_sent.push_back(rpm);
      Frame();
    }
  }
  static std::vector<float> Ramp(float from, float to, float step) {
    std::vector<float> r;
    for (float rpm = from; rpm <= to; rpm += step) r.push_back(rpm);
    return r;
  }
  // Over frames [first, first + count): (mean revs heard, fundamental Hz).
  std::pair<double, double> Heard(size_t first, size_t count) const {
    sndPcm pcm;
    pcm.channels = 2;
    const std::vector<int16_t>& all = sndTestSamples();
    const size_t perFrame = 960 * 2;
    pcm.samples.assign(all.begin() + long(first * perFrame), all.begin() + long((first + count) * perFrame));
    double revs = 0;
    // Pairs each mixed frame with the revs sent two frames before, so first must be at least
    // c_heardAfter or the unsigned index wraps. Heard(2, 4) averages entries 0 to 3 of the gear:
    // 9000, 9120, 9240 and 9360 make 9180, which on 8 cylinders is 612 Hz.
    for (size_t i = first; i < first + count; ++i) revs += m_sent[i - c_heardAfter];
    return {revs / double(count), sndFundamental(pcm, 0, 0, pcm.Frames(), 200, 2500)};
  }
  std::vector<float> m_sent;
  uqToneLibrary* m_library = nullptr;
};

TEST_F(EnginePitchTest, EachFamilySoundsAtItsFiringRateThroughAGear) {
  const struct {
    soEngineType team;
    int cylinders;
  } engines[] = {{4, 8}, {0, 10}, {1, 10}, {2, 12}};
  for (const auto& e : engines) {
    soEngineSound engine;
    ASSERT_TRUE(engine.Load(e.team));
    engine.SetMinEngineVelocity(4000.0f);
    engine.SetEngineVelocityRange(14000.0f);
    engine.SetCameraPosition(2);  // the subject car, seen from outside
    engine.SetPosition(mlVector3D(6, 0, 0));
    engine.SetIsSubjectCar(true);
    engine.Tick(0.0f, 15);
    Frame();
    // No frame may run between these three lines, or samples and m_sent would no longer line up.
    // Capture stays on from one engine to the next, so clearing also drops what was mixed in
    // between.
    sndTestClearSamples();
    sndTestCaptureSamples(true);
    m_sent.clear();
    // Up through a gear, then the upshift drops the revs.
    const std::vector<float> gear = Ramp(9000, 15000, 120), next = Ramp(11500, 12500, 100);
    Drive(engine, gear);
    Drive(engine, next);
    // One frame gives 960 stereo pairs: 51 + 11 frames make 119040 samples. A wrong count here
    // would put the windows below in the wrong place.
    ASSERT_EQ(m_sent.size() * 960 * 2, sndTestSamples().size());
    double last = 0;
    // Twelve windows of four frames. Each averages 480 rpm more than the one before, so the pitch
    // has to rise every time.
    for (size_t at = c_heardAfter; at + 4 <= gear.size(); at += 4) {
      const auto w = Heard(at, 4);
      const double expected = w.first * e.cylinders / 120.0;
      EXPECT_NEAR(expected, w.second, 0.05 * expected) << "team " << e.team << " at " << w.first << " rpm";
      EXPECT_GT(w.second, last) << "team " << e.team << " at " << w.first << " rpm";
      last = w.second;
    }
    // The first frames after the upshift that are heard at the new revs: 11500 to 11800, mean
    // 11650. The last window of the gear had 14460, so the ratio is 0.81, under the 0.85 allowed.
    const auto shifted = Heard(gear.size() + c_heardAfter, 4);
    EXPECT_LT(shifted.second, 0.85 * last) << "team " << e.team;
    EXPECT_NEAR(shifted.first * e.cylinders / 120.0, shifted.second, 0.05 * shifted.second) << "team " << e.team;
    engine.Stop();
    Frame();
  }
}

}  // namespace
}  // namespace uqtest
