// The particle ring, its ageing and drawing, and the particle sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environment/RE_ParticleManager.h"
#include "effects_device_double.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

class ParticlesTest : public testing::Test {
 protected:
  void SetUp() override {
    restore(qlRenderDeviceBase::s_instance)(reParticleManager::s_timeStep)(reParticleSource::s_timeStep);
    qlRenderDeviceBase::s_instance = &device;
    reParticleSource::ResetRandom();
  }
  void TearDown() override { reParticleSource::ResetRandom(); }
  EffectsDeviceDouble device;
  z8Restore restore;
};

const mlVector3D c_zero(0, 0, 0);

TEST_F(ParticlesTest, RingOfFourHoldsThree) {
  reParticleManager m("Smoke", 4);
  for (int i = 0; i < 4; ++i) m.CreateParticle(0.0f, mlVector3D(float(i), 0, 0), c_zero, i);
  EXPECT_EQ(m.GetLiveCount(), 3);
  m.Render(mlMatrix3x4Identity);
  const std::vector<std::string> sprites = device.Lines("sprite ");
  ASSERT_EQ(sprites.size(), 3u);
  EXPECT_EQ(sprites[2], "sprite 2 0 0 00000002 1");  // the fourth was dropped
}

TEST_F(ParticlesTest, OnlyTheOldestDiesAndYoungerOnesWaitAtAgeOne) {
  reParticleManager::s_timeStep = 0.25f;
  reParticleManager m("Dust", 8);
  m.CreateParticle(0.0f, c_zero, mlVector3D(4, 0, 0), 0);   // oldest, dies at its fourth step
  m.CreateParticle(0.5f, c_zero, mlVector3D(0, 4, 0), 0);   // reaches age 1 after two steps
  m.CreateParticle(-0.5f, c_zero, mlVector3D(0, 0, 4), 0);  // lives 1.5 lifetimes
  m.Update();
  m.Update();
  // The second has reached 1 but is not the oldest: it stays, at 1, and moves.
  EXPECT_EQ(m.GetLiveCount(), 3);
  EXPECT_FLOAT_EQ(m.GetParticle(1).age, 1.0f);
  EXPECT_FLOAT_EQ(m.GetParticle(1).y, 2.0f);
  m.Update();
  m.Update();
  // The oldest reaches 1 on the fourth step and goes without moving; the
  // second, now the oldest, goes in the same step, unmoved too.
  EXPECT_EQ(m.GetTail(), 2);
  EXPECT_FLOAT_EQ(m.GetParticle(0).x, 3.0f);
  EXPECT_FLOAT_EQ(m.GetParticle(1).y, 3.0f);
  EXPECT_FLOAT_EQ(m.GetParticle(2).age, 0.5f);
  m.Update();
  m.Update();
  // Six steps of life, five of them moved.
  EXPECT_EQ(m.GetLiveCount(), 0);
  EXPECT_FLOAT_EQ(m.GetParticle(2).z, 5.0f);
  m.CreateParticle(0.0f, c_zero, c_zero, 0);
  m.Reset();
  EXPECT_EQ(m.GetLiveCount(), 0);
  EXPECT_EQ(m.GetHead(), 0);
}

TEST_F(ParticlesTest, WrappedRingDrawsTailToEndThenFromTheStart) {
  reParticleManager::s_timeStep = 0.5f;
  reParticleManager m("Spray", 4);
  m.CreateParticle(0.0f, mlVector3D(0, 0, 0), c_zero, 0);
  m.CreateParticle(0.0f, mlVector3D(1, 0, 0), c_zero, 1);
  m.CreateParticle(-1.0f, mlVector3D(2, 0, 0), c_zero, 2);
  m.Update();
  m.Update();  // the first two die: tail 2
  EXPECT_EQ(m.GetTail(), 2);
  m.CreateParticle(0.0f, mlVector3D(3, 0, 0), c_zero, 3);  // index 3
  m.CreateParticle(0.0f, mlVector3D(4, 0, 0), c_zero, 4);  // index 0: head 1 < tail
  EXPECT_EQ(m.GetHead(), 1);
  m.SetSize(2.5f);
  m.Render(mlMatrix3x4Identity);
  const std::vector<std::string> want = {"sprite 2 0 0 00000002 2.5", "sprite 3 0 0 00000003 2.5",
                                         "sprite 4 0 0 00000004 2.5"};
  EXPECT_EQ(device.Lines("sprite "), want);
}

TEST_F(ParticlesTest, StateBlockCaptureRestoresTheScopedStates) {
  qlTexture smoke("SMOKE", "");
  reParticleManager m("Smoke", 4);
  m.SetTexture(&smoke);
  device.states[4] = 2;  // already as wanted: left alone
  device.states[7] = 0;
  device.states[6] = 1;
  void* block = m.CaptureStateBlock(nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(m.GetStateBlock(), block);
  const std::vector<std::string> want = {"state 7 1",        "state 6 3",      "state 8 0",
                                         "state 8 2",        "texture 0 SMOKE", "create block 1",
                                         "store block 1",    "state 6 1",      "state 7 0"};
  EXPECT_EQ(device.log, want);
}

TEST_F(ParticlesTest, SourceReleasesOnItsFirstStepThenPerInterval) {
  reParticleSource::s_timeStep = 0.125f;
  reParticleManager m("Flare", 16);
  reParticleSource s;
  s.SetColor(qlColor(1.0f, 0.5f, 0.0f, 1.0f));
  s.SetReleaseInterval(0.375f);
  s.Update();  // inactive: nothing
  s.SetActive(true);
  s.Update();  // no manager: time passes, nothing released
  EXPECT_EQ(m.GetLiveCount(), 0);
  s.SetEffectsManager(&m);
  s.Update();
  EXPECT_EQ(m.GetLiveCount(), 1);
  for (int i = 0; i < 6; ++i) s.Update();
  EXPECT_EQ(m.GetLiveCount(), 3);
  EXPECT_FLOAT_EQ(s.GetElapsedTime(), 1.0f);
  EXPECT_EQ(m.GetParticle(0).data, 0xFFFF7F00u);
}

TEST_F(ParticlesTest, SourceStartAgesFollowTheSharedGenerator) {
  reParticleManager m("Heat", 8);
  reParticleSource s;
  s.SetEffectsManager(&m);
  s.SetAgeSpread(0.5f);
  s.ReleaseParticle();
  s.ReleaseParticle();
  // The first seed, 12345, has a zero high half: r = -1.
  EXPECT_FLOAT_EQ(m.GetParticle(0).age, -0.5f);
  uint32_t seed = 12345u * 1103515245u + 12345u;
  EXPECT_FLOAT_EQ(m.GetParticle(1).age, 0.5f * float(int((seed >> 16) & 255u) - 128) / 128.0f);
}

TEST_F(ParticlesTest, ReleaseIntervalNotAboveZeroIsFatal) {
  reParticleManager m("WheelSmallSmoke", 8);
  reParticleSource s;
  s.SetEffectsManager(&m);
  s.SetActive(true);
  s.SetReleaseInterval(0.0f);
  EXPECT_FATAL(s.Update(), "reParticleSource::Update.*WheelSmallSmoke.*release interval");
}

}  // namespace
