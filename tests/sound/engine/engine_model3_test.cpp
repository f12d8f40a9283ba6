// The rev-layer engine model and its curves: the curve tables, pitch and
// loudness by camera class, the layers each class starts, camera swaps,
// gear sounds by mask, and the accelerator ring.
#include <cmath>

#include "engine_fixture.h"
#include "foundation/ZOR_Debug.h"
#include "sound/RE_SoundCurve.h"
#include "sound/SO_EngineSoundImpl3.h"

namespace uqtest {
namespace {

using M3 = soEngineSoundImpl3;

// The curves are static and this test has no fixture, so it builds and deletes them itself.
TEST(SoundCurve, TablesRiseToTheirPlateauAndFallToTheirFloors) {
  M3::BuildSoundCurves();
  const reSoundCurve* idle = M3::s_idleAccelerationCurve;
  M3::BuildSoundCurves();  // a second build keeps the curves
  EXPECT_EQ(idle, M3::s_idleAccelerationCurve);
  // Most skirt cases sit exactly one width outside the edge of a plateau, where the curve has
  // dropped to 1/e of its peak. The low curve is flat from 6650 to 9250, so at 6650 - 1220 = 5430
  // rpm it reads 0.75 / e, about 0.276.
  const float e1 = std::exp(-1.0f);
  struct Case {
    const reSoundCurve* curve;
    float rpm, expected;
  } cases[] = {
      // The floor before is above the peak: the idle curve holds 0.378 up to its centre.
      {M3::s_idleAccelerationCurve, 2200, 0.378f}, {M3::s_idleAccelerationCurve, 4800, 0.3f},
      {M3::s_idleAccelerationCurve, 5800, 0.3f * e1}, {M3::s_idleAccelerationCurve, 12000, 0.001f},
      {M3::s_lowAccelerationCurve, 6650 - 1220, 0.75f * e1}, {M3::s_lowAccelerationCurve, 7950, 0.75f},
      {M3::s_lowAccelerationCurve, 9250 + 1340, 0.75f * e1}, {M3::s_lowAccelerationCurve, 0, 0.001f},
      {M3::s_medAccelerationCurve, 11420 - 1300, 0.88f * e1}, {M3::s_medAccelerationCurve, 12540, 0.88f},
      {M3::s_medAccelerationCurve, 13660 + 1880, 0.88f * e1}, {M3::s_medAccelerationCurve, 3000, 0.0f},
      {M3::s_highAccelerationCurve, 17000 - 2100, e1}, {M3::s_highAccelerationCurve, 19000, 1.0f},
      {M3::s_highAccelerationCurve, 20000, 1.0f}, {M3::s_highAccelerationCurve, 8000, 0.0f},
      {M3::s_lowDecelerationCurve, 7385 - 1220, 0.75f * e1}, {M3::s_lowDecelerationCurve, 8515 + 4340, 0.75f * e1},
      {M3::s_highDecelerationCurve, 17000 - 5100, e1}, {M3::s_highDecelerationCurve, 18500, 1.0f},
      {M3::s_aiOnOffCurve, 6650 - 1220, e1}, {M3::s_aiOnOffCurve, 8000, 1.0f},
      {M3::s_aiOnOffCurve, 20000, 0.988f},  // the fall stays above its floor
  };
  // The tables span 0 to 20000 rpm, so their argument is a fraction of 20000. One step is about 39
  // rpm, and the tolerance leaves room for interpolating across it.
  for (const Case& c : cases) EXPECT_NEAR(c.expected, c.curve->evaluate(c.rpm / 20000.0f), 2e-3) << c.rpm;
  // Between entries the curve interpolates; past the ends it holds them.
  const reSoundCurve& low = *M3::s_lowAccelerationCurve;
  // The last index is 511, so 100.5 / 511 falls midway between entries 100 and 101 and must give
  // their mean.
  const float mid = low.evaluate(100.5f / 511.0f);
  EXPECT_NEAR(0.5f * (low.GetTableEntry(100) + low.GetTableEntry(101)), mid, 1e-6);
  EXPECT_EQ(low.GetTableEntry(511), low.evaluate(1.0f));
  EXPECT_EQ(low.GetTableEntry(511), low.evaluate(3.0f));
  EXPECT_EQ(low.GetTableEntry(0), low.evaluate(-1.0f));
  // Deleting also clears the pointers. As a build keeps curves that already exist, a stale pointer
  // would make the next build keep freed memory.
  M3::DeleteSoundCurves();
  EXPECT_EQ(nullptr, M3::s_idleAccelerationCurve);
  EXPECT_EQ(nullptr, M3::s_aiOnOffCurve);
}

TEST(SoundCurve, GaussianTableIsOneAtTheMean) {
  // Entry i stands for i / 255. Both ends are five deviations from the mean, giving exp(-25 / 2),
  // and entry 51 is 0.2, three deviations away, giving exp(-4.5). The mean itself falls between
  // entries 127 and 128.
  const reGaussianCurve g(0.5, 0.1, 256);
  EXPECT_NEAR(std::exp(-12.5), g.GetTableEntry(0), 1e-9);
  EXPECT_NEAR(std::exp(-12.5), g.GetTableEntry(255), 1e-9);
  EXPECT_NEAR(std::exp(-std::pow(0.2 - 0.5, 2) / 0.02), g.GetTableEntry(51), 1e-6);
  // Density is the true normal density, about 3.99 at the mean, while the table is scaled to a
  // peak of 1.
  EXPECT_NEAR(1.0 / (0.1 * std::sqrt(2 * M_PI)), g.Density(0.5), 1e-9);
}

class EngineModel3Test : public EngineSoundTest {
 public:
  void SetUp() override {
    EngineSoundTest::SetUp();
    Config().m_engineSoundImplementation = 2;
    // The model's curves are static, so they are built before Make constructs an engine, and
    // TearDown deletes them only after the engine is gone.
    M3::BuildSoundCurves();
  }
  void TearDown() override {
    m_engine.reset();
    M3::DeleteSoundCurves();
    EngineSoundTest::TearDown();
  }
  // Idle at 4000 rpm, 14000 of range: 18000 at the top.
  void Make(int dampingSize = 0) {
    // The model keeps a pointer to this member, so the record lives as long as the fixture. A size
    // of 0 turns the smoothing off, and the accelerator a test sets then enters its expected
    // loudness directly.
    m_data = Data(dampingSize);
    m_engine.reset(new soEngineSound());
    m_model = static_cast<M3*>(m_engine->GetImplementation());
    m_model->SetEngineSoundData(&m_data);
    m_engine->SetMinEngineVelocity(4000.0f);
    m_engine->SetEngineVelocityRange(14000.0f);
  }
  // The default mask sets the four low bits, which the layers and gear sounds answer to. Tests add
  // 16 for split screen or 32 for a replay.
  void Drive(float rpm, float accelerator, unsigned mask = 15) {
    m_engine->SetEngineVelocity(rpm);
    m_engine->SetAccelerator(accelerator);
    m_engine->Tick(0.0f, mask);
  }
  const uqVoice3D_PlayStation2& V(int n) const { return Voice(m_model->GetNode(n)); }
  bool On(int n) const { return V(n).IsClientPlaying(); }

  soEngineSoundData m_data;
  std::unique_ptr<soEngineSound> m_engine;
  M3* m_model = nullptr;
};

TEST_F(EngineModel3Test, PitchFollowsTheRevsOfEachLayerSet) {
  Make();
  // The idle layers are pitched at rpm / 4400 and the others at rpm / 12000. At 18000 the idle
  // would be 4.09 but is capped at 4, while the others reach 1.5. At 2000 the clamp to 4000 gives
  // 0.909 and 0.333.
  struct Case {
    float rpm, idle, layers;
  } cases[] = {{2000, 4000 / 4400.0f, 0.3333f}, {12000, 12000 / 4400.0f, 1.0f}, {18000, 4.0f, 1.5f}};
  // Camera 0 hears a distant car, 1 is on board and 2 is outside but near. One layer typical of
  // each class is checked.
  for (int camera : {2, 1, 0}) {
    m_engine->SetCameraPosition(camera);
    for (const Case& c : cases) {
      Drive(c.rpm, 1.0f);  // 2000 is below the idle: clamped to 4000
      EXPECT_NEAR(c.idle, V(M3::Node_Idle).GetPitchBend(), 1e-5) << camera << " " << c.rpm;
      EXPECT_NEAR(c.idle, V(M3::Node_InteriorIdle).GetPitchBend(), 1e-5);
      const int layer = camera == 0 ? M3::Node_Far : camera == 1 ? M3::Node_InteriorHigh : M3::Node_MedAcceleration;
      EXPECT_NEAR(c.layers, V(layer).GetPitchBend(), 1e-4) << camera << " " << c.rpm;
    }
  }
}

TEST_F(EngineModel3Test, LoudnessCrossFadesByCurveAndAccelerator) {
  Make();
  m_engine->SetCameraPosition(2);
  for (float a : {1.0f, 0.25f}) {
    Drive(12000, a);
    // The model passes revs as a fraction of its own top speed of 18000, not of the 20000 the
    // tables were laid out on. So 12000 looks up 0.667, the point that stands for 13333 rpm in the
    // curve test.
    const float x = 12000 / 18000.0f;
    // Acceleration layers scale with the accelerator and deceleration layers with its complement:
    // at 0.25 they get a quarter and three quarters of their curves, and at full throttle the
    // deceleration layer is silent. The idle ignores the accelerator.
    EXPECT_NEAR(M3::s_medAccelerationCurve->evaluate(x) * a, Loudness(m_model->GetNode(M3::Node_MedAcceleration)), 1e-5);
    EXPECT_NEAR(M3::s_highDecelerationCurve->evaluate(x) * (1 - a), Loudness(m_model->GetNode(M3::Node_HighDeceleration)),
                1e-5);
    EXPECT_NEAR(M3::s_idleAccelerationCurve->evaluate(x), Loudness(m_model->GetNode(M3::Node_Idle)), 1e-5);
  }
  // On board the interior layers match their outside counterparts, at 0.85.
  m_engine->SetCameraPosition(1);
  Drive(9000, 0.5f);
  EXPECT_NEAR(0.85f, m_model->GetLoudnessFactor(), 1e-6);
  EXPECT_NEAR(M3::s_lowAccelerationCurve->evaluate(0.5f) * 0.5f * 0.85f,
              Loudness(m_model->GetNode(M3::Node_InteriorLow)), 1e-5);
  // The two must match exactly, since the interior layer is meant to carry the same loudness as
  // its outside counterpart.
  EXPECT_EQ(Loudness(m_model->GetNode(M3::Node_LowAcceleration)), Loudness(m_model->GetNode(M3::Node_InteriorLow)));
}

TEST_F(EngineModel3Test, DistantCarsFadeFromNearLayersToTheFarOne) {
  // No camera is set, so this runs in the class a new model starts in, which uses the near and far
  // layers.
  Make();
  struct Case {
    float metres, rpm;
    bool nearHeard, farHeard;
  } cases[] = {{20, 18000, true, false}, {50, 18000, true, true}, {90, 18000, false, true}, {90, 9000, true, true}};
  for (const Case& c : cases) {
    // The distance is passed squared, so 50 metres goes in as 2500.
    m_engine->SetDistanceToMic(c.metres * c.metres);
    Drive(c.rpm, 1.0f);
    // Distance alone does not decide the fade: at 90 metres the near layer is gone at 18000 rpm
    // but still heard at 9000.
    EXPECT_EQ(c.nearHeard, Loudness(m_model->GetNode(M3::Node_NearOnLoad)) > 1e-4) << c.metres << " " << c.rpm;
    EXPECT_EQ(c.farHeard, Loudness(m_model->GetNode(M3::Node_Far)) > 1e-4) << c.metres << " " << c.rpm;
    EXPECT_NEAR(0.0f, Loudness(m_model->GetNode(M3::Node_NearOffLoad)), 1e-6);  // full throttle
    EXPECT_NEAR(0.4f, m_model->GetLoudnessFactor(), 1e-6);
  }
  Drive(18000, 1.0f, 15 | 32);  // a replay is a little louder
  EXPECT_NEAR(0.47f, m_model->GetLoudnessFactor(), 1e-6);
}

TEST_F(EngineModel3Test, WindNeedsSpeedAndCleanAir) {
  Make();
  m_engine->SetCameraPosition(2);
  struct Case {
    // The slipstream scales the wind by 1 - slip: at speed 70 the clean-air value is 0.5, so a
    // slip of 0.5 leaves 0.25 and a slip of 1 leaves nothing. Speed 20 is still silent and 150 is
    // already at full loudness.
    float speed, slip, expected;
  } cases[] = {{20, 0, 0}, {70, 0, 0.5f}, {150, 0, 1}, {70, 1, 0}, {70, 0.5f, 0.25f}};
  for (const Case& c : cases) {
    m_engine->SetFwdVelocity(c.speed);
    m_engine->SetSlipStreamValue(c.slip);
    Drive(9000, 1.0f);
    EXPECT_NEAR(c.expected, Loudness(m_model->GetNode(M3::Node_Wind)), 1e-5) << c.speed << " " << c.slip;
  }
}

TEST_F(EngineModel3Test, EachCameraClassStartsItsLayers) {
  Make();
  struct Case {
    int camera;
    float rpm;
    bool idle, low, med, high, dec, nearLayers;
  } cases[] = {
      {2, 4000, true, false, false, false, false, false}, {2, 8000, false, true, true, false, true, false},
      {2, 12000, false, true, true, true, true, false},   {1, 4000, true, true, true, true, true, false},
      {0, 4000, true, false, false, false, false, false}, {0, 8000, false, false, false, false, false, true},
  };
  // The rows share one engine, so their order matters. Going from 4000 to 8000 rpm with the same
  // camera also proves that the idle layer is stopped again, not merely left unstarted.
  for (const Case& c : cases) {
    m_engine->SetCameraPosition(c.camera);
    Drive(c.rpm, 1.0f);
    EXPECT_EQ(c.idle, On(M3::Node_Idle)) << c.camera << " " << c.rpm;
    EXPECT_EQ(c.low, On(M3::Node_LowAcceleration)) << c.camera << " " << c.rpm;
    EXPECT_EQ(c.med, On(M3::Node_MedAcceleration)) << c.camera << " " << c.rpm;
    EXPECT_EQ(c.high, On(M3::Node_HighAcceleration)) << c.camera << " " << c.rpm;
    // Two layers are joined here, so true means both play, but false only means that at least one
    // is silent.
    EXPECT_EQ(c.dec, On(M3::Node_LowDeceleration) && On(M3::Node_HighDeceleration)) << c.camera << " " << c.rpm;
    EXPECT_EQ(c.nearLayers, On(M3::Node_NearOnLoad) && On(M3::Node_Far)) << c.camera << " " << c.rpm;
  }
  Drive(9000, 1.0f, 0);  // mask 0 stops everything
  for (int n = 0; n < M3::Node_Count; ++n) EXPECT_FALSE(On(n)) << n;
}

TEST_F(EngineModel3Test, CameraSwapStopsEverythingAndSwapsTheTones) {
  Make();
  m_engine->SetCameraPosition(2);
  Drive(12000, 1.0f);
  EXPECT_EQ("tone4", V(M3::Node_HighAcceleration).GetToneName());
  m_engine->SetCameraPosition(1);
  // The swap silences the nodes inside SetCameraPosition itself, with no tick in between, so a
  // tone is never changed under a playing voice here.
  for (int n = 0; n < M3::Node_Count; ++n) EXPECT_FALSE(On(n)) << n;
  // On board the main nodes take later channels of the same record: HighAcceleration moves from
  // tone4 to tone16.
  EXPECT_EQ("tone13", V(M3::Node_Idle).GetToneName());
  EXPECT_EQ("tone16", V(M3::Node_HighAcceleration).GetToneName());
  EXPECT_EQ("tone19", V(M3::Node_HighDeceleration).GetToneName());
  // The interior pair follows two ticks after the main layers.
  Drive(12000, 1.0f);
  // The first tick after the swap starts the main layer without its interior partner, which joins
  // on the second.
  EXPECT_TRUE(On(M3::Node_HighAcceleration));
  EXPECT_FALSE(On(M3::Node_InteriorHigh));
  Drive(12000, 1.0f);
  EXPECT_TRUE(On(M3::Node_InteriorHigh));
  // This name comes from the model, not from the record, whose channels are all of the form toneN.
  EXPECT_EQ("int_high_rpm", V(M3::Node_InteriorHigh).GetToneName());
  // On board the pair sits above and below the listener's axis.
  m_engine->SetPosition(mlVector3D(10, 20, 30));
  // The pair is moved one unit either way in y from the engine's position, so 20 becomes 21 and
  // 19.
  EXPECT_EQ(mlVector3D(10, 21, 30), V(M3::Node_HighAcceleration).GetPosition());
  EXPECT_EQ(mlVector3D(10, 19, 30), V(M3::Node_InteriorHigh).GetPosition());
  // Back outside: the outside channels again.
  m_engine->SetCameraPosition(2);
  EXPECT_EQ("tone4", V(M3::Node_HighAcceleration).GetToneName());
  // In split screen (bit 16) a class change keeps the sound running.
  Drive(12000, 1.0f, 15 | 16);
  // SetCameraPosition takes no mask, so the model goes by the split-screen bit of the last tick.
  // It then refuses the new class altogether: position, tones and playing layers stay as they
  // were.
  m_engine->SetCameraPosition(1);
  EXPECT_EQ(2, m_model->GetCameraPosition());
  EXPECT_TRUE(On(M3::Node_HighAcceleration));
  EXPECT_EQ("tone4", V(M3::Node_HighAcceleration).GetToneName());
}

TEST_F(EngineModel3Test, GearSoundsNeedTheirMaskBits) {
  Make();
  m_engine->SetCameraPosition(2);
  m_engine->SetGear(3);
  // This tick lets the model take in gear 3 before the upshifts below are tried.
  Drive(12000, 1.0f, 15);
  m_engine->SetGear(4);
  Drive(12000, 1.0f, 1);  // ranked from 3 on: no gear sounds, not even remembered
  EXPECT_FALSE(On(M3::Node_Upshift));
  Drive(12000, 1.0f, 5);  // bit 4 without 2: the upshift is not heard
  EXPECT_FALSE(On(M3::Node_Upshift));
  // A further change gives mask 7 an upshift of its own, whatever became of the change to 4. With
  // bits 2 and 4 both set it is heard.
  m_engine->SetGear(5);
  Drive(12000, 1.0f, 7);
  EXPECT_TRUE(On(M3::Node_Upshift));
  EXPECT_EQ("eng_ExtUpshift1", V(M3::Node_Upshift).GetToneName());
  m_engine->SetGear(2);
  Drive(12000, 1.0f, 15);
  EXPECT_TRUE(On(M3::Node_Downshift));
  EXPECT_TRUE(On(M3::Node_Backfire));
  // Only the start of the name is checked, as find must return position 0; what follows it is left
  // open.
  EXPECT_EQ(0u, V(M3::Node_Backfire).GetToneName().find("eng_ExtBackfire"));
  m_engine->SetGear(1);  // into first: no backfire
  // Downshift and backfire may still be playing from the last change, so they are stopped first.
  // Stop does not lose the pending change into first, which the next tick still plays.
  m_engine->Stop();
  Drive(12000, 1.0f, 15);
  EXPECT_TRUE(On(M3::Node_Downshift));
  EXPECT_FALSE(On(M3::Node_Backfire));
  // Traction control sounds while it acts past 0.15.
  m_engine->SetTractionControlLevel(0.5f);
  // The sound follows the level on each tick: 0.5 starts it, and falling to 0.1 stops it with no
  // gear change involved.
  Drive(12000, 1.0f, 15);
  EXPECT_TRUE(On(M3::Node_TractionControl));
  m_engine->SetTractionControlLevel(0.1f);
  Drive(12000, 1.0f, 15);
  EXPECT_FALSE(On(M3::Node_TractionControl));
}

TEST_F(EngineModel3Test, AcceleratorRingIsForcedAtTheStartAndCappedAt25) {
  Make(10);
  m_engine->SetGear(0);
  // A starting engine is held at full throttle, averaged over three entries.
  Drive(6000, 0.0f);
  // The accelerator is set to 0, but the forced full throttle counts as 0.5 in gear 0. The sum is
  // divided by 3 from the first tick although the record asks for 10 entries, so the average
  // climbs 0.167, 0.333, 0.5.
  EXPECT_NEAR(0.5f / 3, m_model->GetAccelerator(), 1e-6);
  Drive(6100, 0.0f);
  EXPECT_NEAR(1.0f / 3, m_model->GetAccelerator(), 1e-6);
  Drive(6200, 0.0f);
  EXPECT_NEAR(0.5f, m_model->GetAccelerator(), 1e-6);
  // Without a ring the accelerator is used as set.
  m_data.m_dampingBufferSize = 0;
  // Setting the same record again makes the model take up the new ring size.
  m_model->SetEngineSoundData(&m_data);
  Drive(6300, 0.7f);
  EXPECT_EQ(0.7f, m_model->GetAccelerator());
  // A ring longer than the model's 25 entries is cut to 25, and said so.
  m_data.m_dampingBufferSize = 40;
  // The warning names the record's file, so the record needs a name for the trace check to find.
  m_data.m_fileName = "\\Sounds\\Cars\\Engine07.txt";
  const uint32_t mask = zorGetTraceMask();
  zorSetTraceMask(mask | 1u);
  testing::internal::CaptureStdout();
  m_model->SetEngineSoundData(&m_data);
  const std::string trace = testing::internal::GetCapturedStdout();
  zorSetTraceMask(mask);
  EXPECT_EQ(25, m_model->GetEntriesInUse());
  EXPECT_NE(std::string::npos, trace.find("Engine07.txt")) << trace;
  // Forty ticks are more than the 25 entries, so every older value is overwritten and the average
  // settles at 0.5, full throttle in gear 0.
  for (int i = 0; i < 40; ++i) Drive(6400 + 10 * i, 1.0f);
  EXPECT_NEAR(0.5f, m_model->GetAccelerator(), 1e-5);
}

}  // namespace
}  // namespace uqtest
