// The particle kinds' motion and envelopes, and the emitters' timing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "environment/RE_ParticleKinds.h"
#include "environment/effects_device_double.h"
#include "racerender/RE_EnvironmentLink.h"
#include "z8_restore.h"

namespace {

// Steps particle managers and emitters by a fixed time step and checks what comes out, either by
// reading ring slots through GetParticle or by parsing the sprites a render sends to a recording
// device. SetUp puts that device and a 1/60 second step into the shared statics, so a test that
// wants another step sets it before its first Update. Motion tests go through CreateParticle and
// Update. Envelope tests create a particle at the age wanted and go straight to Render, with no
// Update between to age it further.
class ParticleKindsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The statics are handed to restore before the lines below overwrite them, while they still
    // hold the values from outside the test.
    restore(qlRenderDeviceBase::s_instance)(reParticleManager::s_timeStep)(reParticleSource::s_timeStep);
    qlRenderDeviceBase::s_instance = &device;
    reParticleManager::s_timeStep = 1.0f / 60.0f;
    // The generator is static, so its state would carry over from one test to the next; the age
    // spread test counts on getting the first draw.
    reParticleEmitter::ResetRandom();
  }
  void TearDown() override { reParticleEmitter::ResetRandom(); }
  // The colour and size of each sprite drawn, in order.
  struct Sprite {
    uint32_t colour;
    float size;
    float x, y, z;
  };
  // The device log keeps growing through a test, so this returns the sprites of every render so
  // far, not just the last. The scan follows the log's field order: position, colour in hex, then
  // size.
  std::vector<Sprite> Sprites() const {
    std::vector<Sprite> out;
    for (const std::string& l : device.Lines("sprite ")) {
      Sprite s;
      std::sscanf(l.c_str(), "sprite %g %g %g %x %g", &s.x, &s.y, &s.z, &s.colour, &s.size);
      out.push_back(s);
    }
    return out;
  }
  EffectsDeviceDouble device;
  // Declared after the device and so destroyed before it.
  z8Restore restore;
};

const mlVector3D c_origin(0, 0, 0);

TEST_F(ParticleKindsTest, GravityBringsAnUpwardLaunchToRestInOneSecond) {
  reParticleManager_Gravity m("WheelChunk", 8);
  m.SetAgeRate(0.5f);  // lives two seconds
  m.CreateParticle(0.0f, c_origin, mlVector3D(1, 0, 9.8f), 0);
  // Sixty steps of 1/60 take 9.8 off the upward speed. Each step moves by the speed held before
  // that step's pull, so the sum is 9.8 * (1 - 59/120) = 4.98, slightly above the exact 4.9.
  for (int i = 0; i < 60; ++i) m.Update();
  const reParticleBase& p = m.GetParticle(0);
  EXPECT_NEAR(p.vz, 0.0f, 1e-3f);
  EXPECT_NEAR(p.x, 1.0f, 1e-4f);
  // Summed in steps, the height is 4.9 m plus half a step's worth.
  EXPECT_NEAR(p.z, 4.9f + 9.8f / 120.0f, 2e-3f);

  // From rest, one more second at half strength gives -4.9.
  m.SetGravityScale(0.5f);
  for (int i = 0; i < 60; ++i) m.Update();
  EXPECT_NEAR(m.GetParticle(0).vz, -4.9f, 1e-3f);
}

TEST_F(ParticleKindsTest, GravitySizesBelongToRingPlacesAndRepeat) {
  reParticleManager_Gravity m("WheelChunk", 8);
  m.SetSize(2.0f);
  for (int i = 0; i < 5; ++i) m.CreateParticle(0.0f, c_origin, c_origin, 0x80FFFFFF);
  m.Render(mlMatrix3x4Identity);
  const std::vector<Sprite> first = Sprites();
  // The second render adds to the log, so its five sprites sit at indices 5 to 9.
  m.Render(mlMatrix3x4Identity);
  const std::vector<Sprite> both = Sprites();
  ASSERT_EQ(first.size(), 5u);
  ASSERT_EQ(both.size(), 10u);
  uint32_t seed = 0;
  bool varied = false;
  for (int i = 0; i < 5; ++i) {
    // The expected sizes restart from seed 0 for each render and take one draw per ring place. The
    // first seed is 12345, whose low seven bits are 57, giving 2 * (0.5 + 57/128) = 1.890625. The
    // factor runs from 0.5 to just under 1.5, hence the bounds of 1 and 3 below.
    seed = seed * 1103515713u + 12345u;
    EXPECT_NEAR(first[i].size, 2.0f * (0.5f + float(seed & 127) / 128.0f), 1e-4f) << i;
    EXPECT_FLOAT_EQ(both[5 + i].size, first[i].size) << i;
    EXPECT_GE(first[i].size, 1.0f);
    EXPECT_LT(first[i].size, 3.0f);
    EXPECT_EQ(first[i].colour, 0x80FFFFFFu);
    varied |= first[i].size != first[0].size;
  }
  EXPECT_TRUE(varied);
}

// Colour and size of one particle at a given age, for each envelope kind.
struct EnvelopeCase {
  // Either "dilate" or "dust"; the test takes any other name as spray.
  const char* kind;
  float age;
  // Opacity times 255 with the fraction cut off: spray at age 0.5 has opacity 0.125, and 31.875
  // becomes 31.
  uint32_t alpha;
  float size;
};

class EnvelopeTest : public ParticleKindsTest, public testing::WithParamInterface<EnvelopeCase> {};

TEST_P(EnvelopeTest, OpacityAndSizeFollowAge) {
  const EnvelopeCase& c = GetParam();
  const std::string kind = c.kind;
  const mlVector3D at(1, 2, 3);
  float one = 1.0f;
  // Spray takes its colour from SetColour, and its integer data argument carries the bits of a
  // float, here 1.0. The other two kinds take the colour itself as data.
  int oneBits;
  std::memcpy(&oneBits, &one, 4);
  if (kind == "dilate") {
    reParticleManager_Dilate m("BigCloud", 4);
    m.CreateParticle(c.age, at, c_origin, 0x00336699);
    m.Render(mlMatrix3x4Identity);
  } else if (kind == "dust") {
    reParticleManager_Dust m("SmallDust", 4);
    m.CreateParticle(c.age, at, c_origin, 0x00336699);
    m.Render(mlMatrix3x4Identity);
  } else {
    reParticleManager_Spray m("SprayTail", 4);
    m.SetColour(0xFF336699);
    m.CreateParticle(c.age, at, c_origin, oneBits);
    m.Render(mlMatrix3x4Identity);
  }
  const std::vector<Sprite> s = Sprites();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].colour >> 24, c.alpha) << kind << " at " << c.age;
  // Only the top byte is replaced by the envelope; red, green and blue come through unchanged.
  EXPECT_EQ(s[0].colour & 0x00FFFFFFu, 0x00336699u);
  EXPECT_NEAR(s[0].size, c.size, 1e-4f) << kind << " at " << c.age;
}

// Spray on a clear day is drawn at a quarter of its envelope's opacity.
INSTANTIATE_TEST_SUITE_P(Kinds, EnvelopeTest,
                         testing::Values(EnvelopeCase{"dilate", 0.25f, 127, 0.4f},
                                         EnvelopeCase{"dilate", 0.5f, 255, 0.6f},
                                         EnvelopeCase{"dilate", 0.75f, 127, 0.8f},
                                         EnvelopeCase{"dilate", 1.0f, 0, 1.0f},
                                         // Below 0 the byte wraps, unclamped: -0.2 * 255 = -51.
                                         EnvelopeCase{"dilate", -0.1f, 205, 0.12f},
                                         EnvelopeCase{"dust", 0.25f, 127, 0.25f},
                                         // Past half life dust drops to its second stage's line.
                                         EnvelopeCase{"dust", 0.5f, 191, 0.4f},
                                         EnvelopeCase{"dust", 0.75f, 127, 0.65f},
                                         EnvelopeCase{"dust", 1.0f, 63, 1.0f},
                                         EnvelopeCase{"spray", 0.5f, 31, 0.6f},
                                         EnvelopeCase{"spray", 0.70710677f, 63, 0.76568544f},
                                         EnvelopeCase{"spray", 1.0f, 0, 1.0f}));

TEST_F(ParticleKindsTest, DustFadesInTwoStages) {
  reParticleManager_Dust m("SmallDust", 4);
  // Peak at 0.25: the second stage starts at half life, well below the peak.
  m.Envelope().peakAge = 0.25f;
  // The slope past the peak depends on peakAge, here 1 / (1 - 0.25) = 4/3, so this must follow the
  // change. The values checked below are 1, 0.7 and about 0.417.
  m.Envelope().Recompute();
  EXPECT_NEAR(m.Opacity(0.25f), 1.0f, 1e-6f);
  EXPECT_NEAR(m.Opacity(0.4f), 1.0f - 1.5f * (4.0f / 3.0f) * 0.15f, 1e-6f);
  EXPECT_NEAR(m.Opacity(0.5f), 0.25f - 0.5f * (4.0f / 3.0f) * -0.25f, 1e-6f);
}

// An environment with a sky state the test can set; its other answers are fixed, so they cannot
// vary the result.
class SkyDouble : public reEnvironmentLink {
 public:
  float sky = 0.0f;
  float GetSkyState() const override { return sky; }
  float GroundWetness() const override { return 0.0f; }
  bool IsDry() const override { return true; }
  float GetRainIntensity() const override { return 0.0f; }
  mlVector3D GetWindDirection() const override { return mlVector3D(1, 0, 0); }
  float GetDaylightFactor() const override { return 1.0f; }
  float GetCarReflectivityFactor() const override { return 1.0f; }
  qlSceneNode* GetSkyNode() const override { return nullptr; }
  void Initialise(qlSceneNode*) override {}
};

TEST_F(ParticleKindsTest, SprayShowsMoreUnderHeavierSkies) {
  const struct {
    float sky, opacity;
  } cases[] = {{0.0f, 0.25f}, {0.54f, 0.25f}, {0.6f, 0.325f}, {0.7f, 0.45f}, {1.0f, 0.45f}};
  for (const auto& c : cases) EXPECT_NEAR(reParticleManager_Spray::WeatherOpacity(c.sky), c.opacity, 1e-5f) << c.sky;

  // The render loop reads the environment's sky state.
  SkyDouble sky;
  sky.sky = 1.0f;
  reEnvironmentLink* before = reEnvironmentLink::Get();
  reEnvironmentLink::Install(&sky);
  reParticleManager_Spray m("SprayTail", 4);
  float one = 1.0f;
  int oneBits;
  std::memcpy(&oneBits, &one, 4);
  // At this age the spray envelope is at its peak, so the alpha shows the weather opacity alone:
  // 0.45 * 255 = 114.75, cut to 114.
  m.CreateParticle(0.70710677f, c_origin, c_origin, oneBits);
  m.Render(mlMatrix3x4Identity);
  // Put back before the checks, because a failed ASSERT leaves the function at once and the link
  // would still point at the local sky.
  reEnvironmentLink::Install(before);
  EXPECT_FLOAT_EQ(m.GetWeatherOpacity(), 0.45f);
  ASSERT_EQ(Sprites().size(), 1u);
  EXPECT_EQ(Sprites()[0].colour >> 24, 114u);
}

TEST_F(ParticleKindsTest, EmitterReleasesOnItsIntervalAndAgesWhileIdle) {
  reParticleManager::s_timeStep = 0.25f;
  reParticleEmitter e("Exhaust", 16);
  e.SetReleaseInterval(0.5f);
  e.SetAgeRate(0.125f);
  e.SetPosition(mlVector3D(5, 0, 0));
  e.SetVelocity(mlVector3D(0, 4, 0));
  e.SetColor(qlColor(1.0f, 0.5f, 0.0f, 1.0f));
  e.Update();  // inactive, countdown 0: nothing released
  EXPECT_EQ(e.GetLiveCount(), 0);
  e.SetActive(true);
  // With steps of 0.25 and an interval of 0.5, releases fall on the first, third and fifth active
  // steps.
  const int expected[] = {1, 1, 2, 2, 3};
  for (int n : expected) {
    e.Update();
    EXPECT_EQ(e.GetLiveCount(), n);
  }
  EXPECT_EQ(e.GetParticle(0).data, 0xFFFF7F00u);
  // Switched off, its particles still age and move.
  e.SetActive(false);
  // Copied by value, since the next Update changes the particle in place.
  const float y = e.GetParticle(0).y, age = e.GetParticle(0).age;
  e.Update();
  EXPECT_EQ(e.GetLiveCount(), 3);
  EXPECT_FLOAT_EQ(e.GetParticle(0).y, y + 1.0f);
  EXPECT_FLOAT_EQ(e.GetParticle(0).age, age + 0.125f * 0.25f);
}

TEST_F(ParticleKindsTest, EmitterWithNoIntervalReleasesNothingAndReturns) {
  // An interval of zero or less yields no particles here, whereas reParticleSource treats a zero
  // interval as fatal.
  for (float interval : {0.0f, -1.0f}) {
    reParticleEmitter e("Exhaust", 16);
    e.SetReleaseInterval(interval);
    e.SetActive(true);
    for (int i = 0; i < 3; ++i) e.Update();  // would loop for ever
    EXPECT_EQ(e.GetLiveCount(), 0) << interval;
  }
}

TEST_F(ParticleKindsTest, EmitterAgeSpreadUsesItsOwnGenerator) {
  reParticleEmitter e("Exhaust", 16);
  e.SetReleaseInterval(1.0f);
  e.SetAgeSpread(0.5f);
  e.SetActive(true);
  reParticleSource::ResetRandom();
  // The particle is aged in the same Update that releases it, which adds 1/60 to its start age of
  // -0.5.
  e.Update();
  // The emitter's first draw: seed 12345, (12345 >> 16 & 255) = 0 -> -1.
  EXPECT_FLOAT_EQ(e.GetParticle(0).age, -0.5f + 1.0f / 60.0f);
}

TEST_F(ParticleKindsTest, HeatHazeFollowsItsEmitterAndRises) {
  reParticleEmitter_Shimmer e("CarHeatHaze", 20);
  EXPECT_FLOAT_EQ(e.GetReleaseInterval(), 0.05f);
  e.SetAgeRate(1.0f);
  e.SetActive(true);
  e.SetPosition(mlVector3D(10, 20, 1));
  e.Update();  // releases one and places it
  ASSERT_EQ(e.GetLiveCount(), 1);
  const reParticleBase& p = e.GetParticle(0);
  EXPECT_EQ(p.data, 0xFFFFFFFFu);
  // For this kind vx, vy and vz hold a fixed offset from the emitter, not a speed; the position
  // checks below add them unscaled.
  EXPECT_LE(std::fabs(p.vx), 0.3f);
  EXPECT_LE(std::fabs(p.vy), 0.3f);
  EXPECT_FLOAT_EQ(p.vz, 0.25f);  // half the rise factor
  // The emitter moves: the particle goes with it, offset, jittered, risen.
  e.SetPosition(mlVector3D(50, 0, 2));
  for (int i = 0; i < 2; ++i) e.Update();
  // Three updates at an age rate of 1 bring the age to about 0.05. The tolerance of 0.0101 leaves
  // room for a jitter of 0.01 on each axis plus rounding.
  const float seconds = p.age * e.GetLifetime();
  EXPECT_NEAR(p.x, 50.0f + p.vx, 0.0101f);
  EXPECT_NEAR(p.y, 0.0f + p.vy, 0.0101f);
  EXPECT_NEAR(p.z, 2.0f + 0.25f + 0.2f * seconds, 0.0101f);
}

}  // namespace
