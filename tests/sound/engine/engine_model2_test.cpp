// The curve engine model: its curve files, pitch and loudness from them, the
// layers by mask, gear one-shots, and the accelerator at a race's start.
#include <sys/stat.h>

#include "engine_fixture.h"
#include "foundation/ML_Function.h"
#include "game/RE_GlobalSettings.h"
#include "sound/SO_EngineSoundImpl2.h"
#include "tests/z8_restore.h"

namespace uqtest {
namespace {

using M2 = soEngineSoundImpl2;

// An ".acv": two ignored words, the key count, then (value, index) pairs, big-endian.
std::string Acv(std::initializer_list<std::pair<int, int>> keys) {
  // Words go out high byte first, so 255 becomes 00 FF. Two keys make 3 + 2 x 2 = 7 words, or 14
  // bytes.
  std::string b;
  auto word = [&](int v) {
    b += char((v >> 8) & 0xFF);
    b += char(v & 0xFF);
  };
  word(0);
  word(0);
  word(int(keys.size()));
  for (const auto& k : keys) {
    // Callers give (index, value) but the file holds the value first, so {0, 128} is written as
    // 128, 0.
    word(k.second);
    word(k.first);
  }
  return b;
}

class EngineModel2Test : public EngineSoundTest {
 public:
  void SetUp() override {
    EngineSoundTest::SetUp();
    Config().m_engineSoundImplementation = 1;
    // Both globals are handed to m_restore before they change, so that Now() in TearDown can put
    // the earlier values back.
    m_restore(reGlobalSettings::s_instance)(g_globalRaceEngineSettings.m_isUsingDataArchive);
    reGlobalSettings::s_instance = &g_globalRaceEngineSettings;
    g_globalRaceEngineSettings.m_isUsingDataArchive = true;
    mkdir((m_root + "/sounds").c_str(), 0755);
    mkdir((m_root + "/sounds/curves").c_str(), 0755);
    // Each curve gets a plain ramp first. The constant one has to be written after this loop, or
    // the ramp would replace it.
    for (const char* name : M2::c_curveNames) WriteFile(std::string("sounds/curves/") + name, Acv({{0, 0}, {255, 255}}));
    // The main layer's loudness: a constant half.
    WriteFile("sounds/curves/channelOneVolumePerRevs.acv", Acv({{0, 128}, {255, 128}}));
  }
  void TearDown() override {
    // The engine goes first, while the device, configuration and settings it was built on still
    // exist.
    m_engine.reset();
    m_restore.Now();
    EngineSoundTest::TearDown();
  }
  void Make() {
    // The record is a member because the model keeps a pointer to it.
    m_data = Data(0);
    m_engine.reset(new soEngineSound());
    // The cast holds because SetUp chose implementation 1 before the engine was constructed.
    m_model = static_cast<M2*>(m_engine->GetImplementation());
    m_model->SetEngineSoundData(&m_data);
    m_engine->SetMinEngineVelocity(4000.0f);
    m_engine->SetEngineVelocityRange(14000.0f);
  }
  // The default mask sets ten bits, where bit n - 1 belongs to node n. Revs and accelerator are
  // set before the tick that uses them.
  void Drive(float rpm, float accelerator, unsigned mask = 0x3FF) {
    m_engine->SetEngineVelocity(rpm);
    m_engine->SetAccelerator(accelerator);
    m_engine->Tick(0.0f, mask);
  }
  const uqVoice3D_PlayStation2& V(int n) const { return Voice(m_model->GetNode(n)); }

  z8Restore m_restore;
  soEngineSoundData m_data;
  std::unique_ptr<soEngineSound> m_engine;
  M2* m_model = nullptr;
};

TEST_F(EngineModel2Test, PitchAndLoudnessComeFromTheCurves) {
  Make();
  EXPECT_NEAR(128 / 255.0f, m_model->GetCurve(0)->Evaluate(0.3f), 1e-6);
  EXPECT_EQ("tone9", V(9).GetToneName());
  m_engine->SetIsSubjectCar(true);
  m_engine->SetFwdVelocity(35.0f);
  for (int i = 0; i < 4; ++i) Drive(11000, 1.0f);  // past the start's forced frames
  // The curves as read: a ramp from key 0 to key 255 tops out one entry early.
  const float r = 0.5f, c = m_model->GetCurve(1)->Evaluate(r), a = m_model->GetAccelerator();
  // 11000 rpm is (11000 - 4000) / 14000 = 0.5 of the range. With the ramp complete one entry early
  // this reads 127.5 / 254 = 0.502 and not 0.5.
  EXPECT_NEAR(0.502f, c, 1e-3);
  // The pitch runs from 0.675 at curve value 0 to 2.0 at 1; here it is about 1.34.
  const float p = 0.675f + 1.325f * c;
  for (int n : {1, 2, 3}) EXPECT_NEAR(p, V(n).GetPitchBend(), 1e-5) << n;
  for (int n : {8, 9}) EXPECT_NEAR(1.122f * p, V(n).GetPitchBend(), 1e-5) << n;
  EXPECT_NEAR(1.25f, V(4).GetPitchBend(), 1e-6);  // the wind: 1 + 0.5 x 35 / 70
  // Node 2 keeps half its loudness with the throttle closed. Node 1 follows the accelerator down
  // to silence, and node 9 does the opposite, reaching 0.4 of its curve off the throttle.
  EXPECT_NEAR((0.1f + 0.9f * 128 / 255.0f) * (0.5f + 0.5f * a), Loudness(m_model->GetNode(2)), 1e-4);
  EXPECT_NEAR(c * a, Loudness(m_model->GetNode(1)), 1e-5);
  EXPECT_NEAR(0.4f * c * (1 - a), Loudness(m_model->GetNode(9)), 1e-5);
  // The wind's loudness divides the speed by 80, where its pitch divided by 70.
  EXPECT_NEAR(35 / 80.0f, Loudness(m_model->GetNode(4)), 1e-5);
  m_engine->SetSlipStreamValue(1.0f);
  Drive(11000, 1.0f);
  EXPECT_NEAR(0.0f, Loudness(m_model->GetNode(4)), 1e-6);
  EXPECT_NEAR(0.0f, Loudness(m_model->GetNode(6)), 1e-6);  // a silent layer stays silent
}

TEST_F(EngineModel2Test, MaskBitsStartLayersAndGearsPlayOnlyWithAMask) {
  Make();
  Drive(9000, 1.0f, 1 | 4 | 128);
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(n == 1 || n == 3 || n == 8, V(n).IsClientPlaying()) << n;
  m_engine->SetGear(4);
  Drive(9000, 1.0f, 0);  // not heard, and not remembered
  EXPECT_FALSE(V(5).IsClientPlaying());
  for (int n = 1; n <= 10; ++n) EXPECT_FALSE(V(n).IsClientPlaying()) << n;
  // The masked tick did not record the new gear, so the change from before is still pending and
  // sounds now.
  Drive(9000, 1.0f, 1);
  EXPECT_TRUE(V(5).IsClientPlaying());
  EXPECT_FALSE(V(7).IsClientPlaying());  // up, not down
  // Silences node 5 from the upshift, so that the check after the next change sees a new start.
  m_engine->Stop();
  m_engine->SetGear(3);
  Drive(9000, 1.0f, 1);
  EXPECT_TRUE(V(5).IsClientPlaying());
  EXPECT_TRUE(V(7).IsClientPlaying());
  EXPECT_EQ(1.0f, V(7).GetPitchBend());
}

TEST_F(EngineModel2Test, FirstTicksAverageAForcedFullThrottleOverThree) {
  Make();
  m_engine->SetGear(1);
  // The accelerator is set to 0, but a starting engine puts in 0.5 plus 0.083 for gear 1. The
  // divisor is 3 from the first tick, so the average climbs 0.194, 0.389, 0.583, even though the
  // record's ring size is 0.
  const float forced = 0.5f + 0.083f;
  Drive(6000, 0.0f);
  EXPECT_NEAR(forced / 3, m_model->GetAccelerator(), 1e-6);
  Drive(6100, 0.0f);
  EXPECT_NEAR(2 * forced / 3, m_model->GetAccelerator(), 1e-6);
  Drive(6200, 0.0f);
  EXPECT_NEAR(forced, m_model->GetAccelerator(), 1e-6);
}

TEST_F(EngineModel2Test, OutsideTheDataArchiveTheCurveArchiveMustExist) {
  // SetUp wrote loose curve files but no archive, so constructing the model is fatal once the flag
  // is off.
  g_globalRaceEngineSettings.m_isUsingDataArchive = false;
  EXPECT_FATAL(soEngineSoundImpl2 m, "Failed to open zip archive <sounds/curves/curves.zip>");
}

}  // namespace
}  // namespace uqtest
