// The six-tone engine model: pitch and loudness over the rev range, the
// layers the voice mask starts, gear changes, and accelerator smoothing.
#include <cmath>

#include "engine_fixture.h"

namespace uqtest {
namespace {

class EngineModel1Test : public EngineSoundTest {
 public:
  void SetUp() override {
    EngineSoundTest::SetUp();
    Config().m_engineSoundImplementation = 0;
  }
  // An engine idling at 4000 with 14000 of range, the data's ring of size n.
  void Make(int dampingSize) {
    m_data = Data(dampingSize);
    m_engine.reset(new soEngineSound());
    m_model = m_engine->GetImplementation();
    m_model->SetEngineSoundData(&m_data);
    m_engine->SetMinEngineVelocity(4000.0f);
    m_engine->SetEngineVelocityRange(14000.0f);
  }
  const reSoundNode* Node(int n) const { return m_model->GetNode(n); }
  static float Smooth(float v) { return 3 * v * v - 2 * v * v * v; }

  soEngineSoundData m_data;
  std::unique_ptr<soEngineSound> m_engine;
  soEngineSoundImpl* m_model = nullptr;
};

TEST_F(EngineModel1Test, PitchAndLoudnessFollowTheRevFraction) {
  Make(1);
  struct Case {
    float revs, x;
  } cases[] = {{4000 + 0.3f * 14000, 0.3f}, {11000, 0.5f}, {18000, 1.0f}, {25000, 1.0f}};
  for (const Case& c : cases) {
    // Steady revs, so low in the range the previous frame agrees.
    m_engine->SetEngineVelocity(c.revs);
    m_engine->SetFwdVelocity(-60.0f);  // reverse speed counts as speed
    m_engine->SetAccelerator(1.0f);
    m_engine->Tick(0.0f, 31);
    m_engine->Tick(0.0f, 31);
    EXPECT_NEAR(0.7f + 0.9f * c.x, Voice(Node(soEngineSoundImpl::Node_ThrottleOn)).GetPitchBend(), 1e-5) << c.revs;
    EXPECT_NEAR(0.7f + 0.9f * c.x, Voice(Node(soEngineSoundImpl::Node_ThrottleOff)).GetPitchBend(), 1e-5);
    EXPECT_NEAR(1.32f + 1.32f * c.x, Voice(Node(soEngineSoundImpl::Node_Idle)).GetPitchBend(), 1e-5);
    EXPECT_NEAR(c.x, Loudness(Node(soEngineSoundImpl::Node_ThrottleOff)), 1e-5);
    EXPECT_NEAR(Smooth(Smooth(0.6f)), Loudness(Node(soEngineSoundImpl::Node_ThrottleOn)), 1e-5);
    EXPECT_NEAR(0.0f, Loudness(Node(soEngineSoundImpl::Node_Idle)), 1e-6);
    EXPECT_NEAR(0.5f, Loudness(Node(soEngineSoundImpl::Node_Wind)), 1e-5);  // 60 of 120 m/s
  }
  // Below 1 m/s there is no wind.
  m_engine->SetFwdVelocity(0.5f);
  m_engine->Tick(0.0f, 31);
  EXPECT_EQ(0.0f, Loudness(Node(soEngineSoundImpl::Node_Wind)));
}

TEST_F(EngineModel1Test, VoiceMaskStartsItsLayersAndZeroStopsThemAll) {
  Make(1);
  m_engine->SetEngineVelocity(9000.0f);
  struct Case {
    unsigned mask;
    bool idle, on, off, turbo, wind;
  } cases[] = {{1, true, false, false, false, false}, {6, false, true, true, false, false},
               {24, false, false, false, true, true}, {31, true, true, true, true, true},
               {0, false, false, false, false, false}};
  for (const Case& c : cases) {
    m_engine->Tick(0.0f, c.mask);
    EXPECT_EQ(c.idle, Voice(Node(soEngineSoundImpl::Node_Idle)).IsClientPlaying()) << c.mask;
    EXPECT_EQ(c.on, Voice(Node(soEngineSoundImpl::Node_ThrottleOn)).IsClientPlaying()) << c.mask;
    EXPECT_EQ(c.off, Voice(Node(soEngineSoundImpl::Node_ThrottleOff)).IsClientPlaying()) << c.mask;
    EXPECT_EQ(c.turbo, Voice(Node(soEngineSoundImpl::Node_Turbo)).IsClientPlaying()) << c.mask;
    EXPECT_EQ(c.wind, Voice(Node(soEngineSoundImpl::Node_Wind)).IsClientPlaying()) << c.mask;
  }
  EXPECT_FALSE(Voice(Node(soEngineSoundImpl::Node_Gear)).IsClientPlaying());
}

TEST_F(EngineModel1Test, GearChangeDipsTheThrottleUnlessAtFullRevs) {
  Make(1);
  m_engine->SetAccelerator(1.0f);
  m_engine->SetEngineVelocity(11000.0f);
  m_engine->Tick(0.0f, 15);
  m_engine->SetGear(3);
  m_engine->Tick(0.0f, 15);  // without bit 16 the gear tone is not played
  EXPECT_NEAR(Smooth(Smooth(0.2f)), Loudness(Node(soEngineSoundImpl::Node_ThrottleOn)), 1e-5);
  EXPECT_FALSE(Voice(Node(soEngineSoundImpl::Node_Gear)).IsClientPlaying());
  m_engine->Tick(0.0f, 15);  // held for no further frame
  EXPECT_NEAR(Smooth(Smooth(0.6f)), Loudness(Node(soEngineSoundImpl::Node_ThrottleOn)), 1e-5);
  m_engine->SetGear(4);
  m_engine->Tick(0.0f, 31);
  EXPECT_TRUE(Voice(Node(soEngineSoundImpl::Node_Gear)).IsClientPlaying());
  // At the limiter a change is neither heard nor dips the throttle.
  m_engine->Stop();
  m_engine->SetEngineVelocity(18000.0f);
  m_engine->Tick(0.0f, 31);
  m_engine->SetGear(5);
  m_engine->Tick(0.0f, 31);
  EXPECT_NEAR(Smooth(Smooth(0.6f)), Loudness(Node(soEngineSoundImpl::Node_ThrottleOn)), 1e-5);
  EXPECT_FALSE(Voice(Node(soEngineSoundImpl::Node_Gear)).IsClientPlaying());
}

TEST_F(EngineModel1Test, AcceleratorIsForcedThenSmoothedByGear) {
  Make(5);
  m_engine->SetEngineVelocity(8000.0f);
  m_engine->SetGear(3);
  m_engine->SetAccelerator(0.0f);
  m_engine->Tick(0.0f, 15);
  // A starting engine is held at 0.6, averaged over eight (the ring wraps).
  const float first = 0.5f * 0.6f + 0.083f * 3;
  EXPECT_NEAR(2 * first / 8, m_model->GetAccelerator(), 1e-5);
  // Held steady, full throttle settles at half plus the gear's share.
  for (int i = 0; i < 20; ++i) {
    m_engine->SetAccelerator(-1.0f);
    m_engine->Tick(0.0f, 15);
  }
  EXPECT_NEAR(0.5f + 0.083f * 3, m_model->GetAccelerator(), 1e-5);
  // Loading the data again clears the subject flag, the factor stays.
  m_engine->SetIsSubjectCar(true);
  m_model->SetEngineSoundData(&m_data);
  EXPECT_FALSE(m_engine->IsSubjectCar());
  EXPECT_EQ(1.0f, m_model->GetLoudnessFactor());
}

TEST_F(EngineModel1Test, WithoutARingTheAcceleratorIsHeardAsSet) {
  Make(0);
  m_engine->SetEngineVelocity(8000.0f);
  for (float a : {0.3f, 0.9f, 0.1f}) {
    m_engine->SetAccelerator(a);
    m_engine->Tick(0.0f, 15);
    EXPECT_EQ(a, m_model->GetAccelerator());
  }
}

}  // namespace
}  // namespace uqtest
