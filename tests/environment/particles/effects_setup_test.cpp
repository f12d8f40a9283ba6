// The start-up managers, the wheel sources, crowd flares and debris.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "environment/GX_Crowd.h"
#include "environment/GX_EffectsSetup.h"
#include "environment/RE_EffectsManager.h"
#include "environment/effects_device_double.h"
#include "foundation/ML_Random.h"
#include "z8_restore.h"

namespace {

// Runs the effects against the logging device with a fixed time step and reset random numbers, so
// particle counts and jitter are the same on each run.
class EffectsSetupTest : public testing::Test {
 protected:
  void SetUp() override {
    restore(qlRenderDeviceBase::s_instance)(reParticleManager::s_timeStep)(reParticleSource::s_timeStep)(
        gxWheelParticleSource::s_getCarVelocity);
    qlRenderDeviceBase::s_instance = &device;
    // Sources and managers keep separate steps, and both must agree. The release counts below are
    // worked out for 1/60 s.
    reParticleManager::s_timeStep = reParticleSource::s_timeStep = 1.0f / 60.0f;
    gxWheelParticleSource::ResetRandom();
    reParticleSource::ResetRandom();
    reParticleEmitter::ResetRandom();
  }
  // Also runs after tests that never called gxCreateEffects, so it has to cope with nothing having
  // been made.
  void TearDown() override { gxDestroyEffects(); }
  template <typename T>
  T* Manager(const char* name) {
    // Null when the name is unknown and also when the manager has another class, so a non-null
    // result checks both.
    return dynamic_cast<T*>(reEffectsManagerGroup::s_instance->GetManager(name));
  }
  EffectsDeviceDouble device;
  mlRandom random;
  z8Restore restore;
};

TEST_F(EffectsSetupTest, StartUpMakesTheNamedManagers) {
  reEffectsManagerGroup* group = gxCreateEffects(true);
  ASSERT_EQ(group->GetManagerCount(), 7);
  // The age rate is the reciprocal of the lifetime, so age runs from 0 to 1 over a particle's
  // life: 0.75 s gives 4/3 and 4.5 s gives 2/9.
  const struct {
    const char* name;
    float size, lifetime, ageRate;
    bool direct;
    int capacity;
  } table[] = {{"CrowdFlare", 2.09f, 16.75f, 1.0f / 16.75f, true, 512},
               {"WheelChunk", 0.1f, 0.75f, 4.0f / 3.0f, true, 512},
               {"WheelBigCloud", 1.0f, 4.0f, 0.25f, false, 256},
               {"WheelSmallSmoke", 1.0f, 1.0f, 1.0f, false, 256},
               {"WheelSmallDust", 1.0f, 4.5f, 2.0f / 9.0f, false, 512},
               {"WheelSprayTail", 1.0f, 0.8f, 1.25f, false, 640},
               {"FibreCarbonDebris", 1.0f, 0.5f, 2.0f, false, 256}};
  for (const auto& row : table) {
    reParticleManager* m = Manager<reParticleManager>(row.name);
    ASSERT_NE(m, nullptr) << row.name;
    EXPECT_FLOAT_EQ(m->GetSize(), row.size) << row.name;
    EXPECT_FLOAT_EQ(m->GetLifetime(), row.lifetime) << row.name;
    EXPECT_FLOAT_EQ(m->GetAgeRate(), row.ageRate) << row.name;
    EXPECT_EQ(m->GetDirectRender(), row.direct) << row.name;
    EXPECT_EQ(m->GetCapacity(), row.capacity) << row.name;
  }
  EXPECT_NE(Manager<gxParticleManager_CrowdFlare>("CrowdFlare"), nullptr);
  EXPECT_NE(Manager<reParticleManager_Gravity>("WheelChunk"), nullptr);
  EXPECT_NE(Manager<reParticleManager_Dust>("WheelSmallDust"), nullptr);
  EXPECT_EQ(gxGlobalDebrisManager::s_instance->GetEmitter(), Manager<gxFibreCarbon_Emitter>("FibreCarbonDebris"));

  // Peaks given in seconds, slopes from them.
  reParticleEnvelope& big = Manager<reParticleManager_Dilate>("WheelBigCloud")->Envelope();
  // Envelope ages are fractions of a life, so seconds are multiplied by the age rate: 0.001 s at
  // 0.25 gives 0.00025.
  EXPECT_FLOAT_EQ(big.peakAge, 0.00025f);
  // A change of 0.8 is spread over the age before the peak, giving 3200, and then over the rest of
  // the life, giving about 0.8002.
  EXPECT_FLOAT_EQ(big.riseSlope, 0.8f / 0.00025f);
  EXPECT_FLOAT_EQ(big.fallSlope, 0.8f / (1.0f - 0.00025f));
  EXPECT_FLOAT_EQ(big.sizeGrowth, 10.5f);
  reParticleEnvelope& spray = Manager<reParticleManager_Spray>("WheelSprayTail")->Envelope();
  EXPECT_FLOAT_EQ(spray.peakAge, 0.000125f);
  EXPECT_FLOAT_EQ(spray.startSize, 4.0f);
  EXPECT_FLOAT_EQ(Manager<reParticleManager_Dust>("WheelSmallDust")->Envelope().peakAge, 0.05f * 2.0f / 9.0f);
}

TEST_F(EffectsSetupTest, WithoutCarEffectsOnlyTheFlaresExistAndWheelsStaySilent) {
  gxCreateEffects(false);
  EXPECT_EQ(reEffectsManagerGroup::s_instance->GetManagerCount(), 1);
  EXPECT_EQ(gxGlobalDebrisManager::s_instance, nullptr);
  // No manager has this name here. The source is active and a 0.01 s interval falls due within one
  // step, so the missing manager is what keeps it from releasing.
  gxParticleSource_Cloud smoke("WheelSmallSmoke", nullptr);
  smoke.SetActive(true);
  smoke.SetReleaseInterval(0.01f);
  smoke.Update();
  EXPECT_EQ(smoke.GetManager(), nullptr);
  EXPECT_EQ(smoke.GetReleasedThisUpdate(), 0);
}

// Stands in for the car: 30 m/s along x, which is 0.3 m in a release interval of 0.01 s.
bool CarAt30(const gxCarWheel*, mlVector3D* v) {
  *v = mlVector3D(30.0f, 0.0f, 0.0f);
  return true;
}

TEST_F(EffectsSetupTest, WheelSourcesSpaceParticlesAlongTheCarsPath) {
  gxCreateEffects(true);
  gxWheelParticleSource::s_getCarVelocity = &CarAt30;
  gxCarWheel* wheel = reinterpret_cast<gxCarWheel*>(this);  // only passed back to the hook
  gxParticleSource_BigCloud big("WheelBigCloud", wheel);
  big.SetActive(true);
  big.SetReleaseInterval(0.01f);
  big.SetPosition(mlVector3D(100, 0, 0));
  big.Update();
  // One step of 0.0167 s takes the release timer from 0 to -0.0167. Two releases add 0.01 each and
  // leave 0.0033, so the third has to wait.
  EXPECT_EQ(big.GetReleasedThisUpdate(), 2);
  reParticleManager* m = big.GetManager();
  ASSERT_EQ(m->GetLiveCount(), 2);
  // The second is 0.3 m further back along the path, give or take the jitter.
  EXPECT_NEAR(m->GetParticle(0).x - m->GetParticle(1).x, 0.3f, 0.1001f);
  // The source itself steps back 0.3 m for each release, so two releases leave it 0.6 m behind
  // where it was placed.
  EXPECT_NEAR(big.GetPosition().x, 100.0f - 0.6f, 1e-4f);
  big.Update();  // 0.0033 - 1/60 below 0 again: two more
  EXPECT_EQ(big.GetReleasedThisUpdate(), 2);

  // Inactive: nothing, not even time.
  big.SetActive(false);
  const float elapsed = big.GetElapsedTime();
  big.Update();
  EXPECT_EQ(big.GetElapsedTime(), elapsed);
}

TEST_F(EffectsSetupTest, WheelReleaseRules) {
  gxCreateEffects(true);
  gxParticleSource_Chunk chunk("WheelChunk", nullptr);
  chunk.SetActive(true);
  // Ten releases a step, so about 80 over the eight updates. These take 0.13 s, well under the
  // 0.75 s lifetime, so no particle has expired before the loop looks at them.
  chunk.SetReleaseInterval(1.0f / 600.0f);
  chunk.SetVerticalKick(1.5f);
  chunk.SetVelocity(mlVector3D(0, 0, 0));
  chunk.SetColour(0xFF605040u);
  for (int i = 0; i < 8; ++i) chunk.Update();
  reParticleManager* m = chunk.GetManager();
  // Starting values outside the expected range, so the first particle replaces both. With no
  // particles at all, the check against 4.5 would fail.
  float lowest = 100.0f, highest = -100.0f;
  for (int i = 0; i < m->GetLiveCount(); ++i) {
    const reParticleBase& p = m->GetParticle(i);
    EXPECT_EQ(p.data, 0xFF605040u);
    EXPECT_LE(std::fabs(p.vx), 0.2f);
    // Age divided by age rate gives seconds. After one step the age is 0.0222, which is 0.0167 s,
    // so 0.163 m/s is added back.
    const float launched = p.vz + 9.8f * p.age / m->GetAgeRate();  // undo the gravity since
    lowest = std::fmin(lowest, launched);
    highest = std::fmax(highest, launched);
  }
  EXPECT_GT(m->GetLiveCount(), 60);
  EXPECT_GE(lowest, -1e-3f);
  // With a kick of 1.5 the launch speeds lie from 0 up to 6, four times the kick. Asking for one
  // above 4.5 shows that the spread reaches the top quarter.
  EXPECT_LT(highest, 6.0f);
  EXPECT_GT(highest, 4.5f);

  gxParticleSource_Spray spray("WheelSprayTail", nullptr);
  spray.SetActive(true);
  spray.SetReleaseInterval(0.1f);
  spray.SetVelocity(mlVector3D(0, 0, 2));
  spray.Update();
  const reParticleBase& p = spray.GetManager()->GetParticle(0);
  float size;
  // Spray particles keep the bits of a float size in the data word where chunks keep a colour, so
  // the bits are copied out, not converted.
  std::memcpy(&size, &p.data, 4);
  EXPECT_FLOAT_EQ(size, 1.0f);
  EXPECT_LE(std::fabs(p.vz - 2.0f), 0.4f);
}

TEST_F(EffectsSetupTest, FlaresTurnFromSparkToFadingSmoke) {
  // Alpha is the top byte and red the next: opaque at birth, fully transparent at the end of life.
  EXPECT_EQ(gxParticleManager_CrowdFlare::FlareColour(0.0f), 0xFFFF1D00u);
  EXPECT_EQ(gxParticleManager_CrowdFlare::FlareColour(1.0f), 0x00B2968Eu);
  // Most of the colour change is over in the first fifth of its life.
  const uint32_t early = gxParticleManager_CrowdFlare::FlareColour(0.2f);
  // Red falls from 255 towards 178.5 with the eighth power of the life left: 178.5 + 76.5 * 0.168
  // is about 191. Alpha falls in a straight line, so 0.8 of 255 gives 204.
  EXPECT_NEAR(double(early >> 16 & 0xFF), 0.7 * 255 + 0.3 * 255 * std::pow(0.8, 8), 1.0);
  EXPECT_EQ(early >> 24, 204u);

  gxParticleManager_CrowdFlare m("CrowdFlare", 8);
  m.SetSize(2.09f);
  m.CreateParticle(0.5f, mlVector3D(0, 0, 0), mlVector3D(0, 0, 0), 0);
  m.Render(mlMatrix3x4Identity);
  const std::vector<std::string> s = device.Lines("sprite ");
  ASSERT_EQ(s.size(), 1u);
  // Colour and size are the last two fields of a sprite line. Size grows evenly with age, so half
  // way it is 2.09 + 33.455 = 35.545.
  char expected[64];
  std::snprintf(expected, sizeof expected, "%08x %g", gxParticleManager_CrowdFlare::FlareColour(0.5f),
                2.09f + 0.5f * (69.0f - 2.09f));
  EXPECT_NE(s[0].find(expected), std::string::npos) << s[0];
}

TEST_F(EffectsSetupTest, TrackSideFlaresBurnForTheirTimeAtCrowdPoints) {
  gxCreateEffects(false);
  {
    gxTrackSideEffectsManager none;  // no crowd points: no flares
    EXPECT_EQ(none.GetFlareCount(), 0);
    none.Update();
  }
  // The node is not passed the points, but they must exist and be filled before it is built: the
  // case above had none and got no flares.
  reCrowdPoints points("Tracks/RSM");
  points.SetPoints({mlVector3D(50, 10, 4), mlVector3D(-40, 30, 6)});
  gxTrackSideEffectsManager node;
  ASSERT_EQ(node.GetFlareCount(), 3);
  // Three flares share two points, so at least one point is used twice.
  for (int i = 0; i < 3; ++i) {
    const mlVector3D p = node.GetFlare(i).GetPosition();
    EXPECT_TRUE(p == points.GetPoint(0) || p == points.GetPoint(1));
  }
  reParticleManager* flares = Manager<reParticleManager>("CrowdFlare");
  // The same time for all three, so they go out together: 900 steps of 1/60 s make 15 s.
  node.SetFlareTimer(0, 900);
  node.SetFlareTimer(1, 900);
  node.SetFlareTimer(2, 900);
  // The burn is shorter than the 16.75 s lifetime, and 450 particles fit the capacity of 512, so
  // the live count can stand for the number released.
  for (int i = 0; i < 900; ++i) node.Update();
  EXPECT_EQ(node.GetFlareTimer(0), 0);
  EXPECT_TRUE(node.GetFlare(0).IsActive());
  // Ten a second from three flares for 15 s.
  EXPECT_NEAR(flares->GetLiveCount(), 450, 3);
  // A timer that has just reached 0 still leaves its flare lit; the following update turns it off.
  node.Update();
  EXPECT_FALSE(node.GetFlare(0).IsActive());
  EXPECT_FALSE(node.GetFlare(2).IsActive());
}

TEST_F(EffectsSetupTest, DebrisRingAndCarbonFibreBounce) {
  gxFibreCarbon_Emitter e("FibreCarbonDebris", 256);
  e.SetLifetime(0.5f);
  e.SetAgeRate(2.0f);
  // The ring has ten places, so record 10 lands on place 0 and the next one is due at place 1.
  for (int i = 0; i < 11; ++i) {
    gxDebrisEmitter::EmitterData r;
    r.position = mlVector3D(float(i), 0, 1);
    r.remainingTime = 0.5f;
    e.Emit(r);
  }
  EXPECT_FLOAT_EQ(e.GetRecord(0).position.x, 10.0f);  // the eleventh replaced the first
  EXPECT_EQ(e.GetNextRecord(), 1);

  // A record on level ground; a particle of it ends a step below the
  // ground going 4 m/s down after that step's gravity.
  gxFibreCarbon_Emitter f("FibreCarbonDebris", 64);
  gxDebrisEmitter::EmitterData r;
  r.groundNormal = mlVector3D(0, 0, 1);
  r.colour = 0xFF808080u;
  f.Emit(r);
  // Gravity over the step brings the speed to exactly -4, and the fall of 0.067 m from 0.01 m ends
  // below ground. The bounce puts it back at height 0 with half the speed, upwards. The final 0
  // ties it to the record in place 0.
  f.CreateParticle(0.0f, mlVector3D(3, 0, 0.01f), mlVector3D(0, 0, -4.0f + 9.8f / 60.0f), 0);
  f.Update();
  ASSERT_EQ(f.GetLiveCount(), 1);
  EXPECT_FLOAT_EQ(f.GetParticle(0).z, 0.0f);
  EXPECT_NEAR(f.GetParticle(0).vz, 2.0f, 1e-4f);
  EXPECT_FLOAT_EQ(f.GetParticle(0).x, 3.0f);

  // An emitting record: two particles a step, tagged with its ring place.
  gxDebrisEmitter::EmitterData hit;
  hit.position = mlVector3D(0, 0, 1);
  hit.remainingTime = 1.5f / 60.0f;
  hit.particlesPerStep = 1;
  hit.speedSpread = 2.0f;
  hit.groundNormal = mlVector3D(0, 0, 1);
  hit.colour = 0xFF808080u;
  f.Emit(hit);
  f.Update();
  f.Update();  // the record's time is up: no more
  // The bounced particle is still live at index 0, and the new record has added two behind it.
  ASSERT_EQ(f.GetLiveCount(), 3);
  EXPECT_EQ(f.GetParticle(1).data, 1u);
  EXPECT_EQ(f.GetParticle(2).data, 1u);
  // At most 0.2 m of scatter at the start, plus two steps at the speed spread of 2 m/s.
  EXPECT_LE(std::fabs(f.GetParticle(1).x), 0.2f + 2.0f * 2.0f / 60.0f);

  // Overwriting the record recolours the particles in flight.
  f.Render(mlMatrix3x4Identity);
  EXPECT_NE(device.Lines("sprite ")[0].find("ff808080"), std::string::npos);
  // Places 0 and 1 are taken, so eight of these fill 2 to 9 and the ninth wraps onto place 0, the
  // record the first particle takes its colour from.
  for (int i = 0; i < 9; ++i) {
    gxDebrisEmitter::EmitterData later;
    later.colour = 0xFF202020u;
    f.Emit(later);
  }
  // Without this, the first sprite line found would still be the one from the earlier render.
  device.log.clear();
  f.Render(mlMatrix3x4Identity);
  EXPECT_NE(device.Lines("sprite ")[0].find("ff202020"), std::string::npos);
}

}  // namespace
