/*
 * Follows pieces of car debris through their life and through the pools they come from. A piece is
 * taken from the manager, spawned with a position and material, and then moves from launched to in
 * play, settling, finished and back to idle as updates add up time. The debris manager decides
 * states and limits, while the collision manager moves the particles, so the fixture runs both in
 * a fixed order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "car/PH_CollisionManager.h"
#include "car/PH_Debris.h"
#include "car_fixture.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_PhysicsKinematicParticle.h"

namespace {

class DebrisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_collision.Startup();
    // Debris starts after the collision manager and shuts down before it. The pool test counts on
    // room for two wings, so that a third request must recycle one.
    m_debris.Startup(2, 3, nullptr);
  }
  void TearDown() override {
    m_debris.Shutdown();
    m_collision.Shutdown();
  }
  // Takes a piece from its pool and spawns it at rest, so later movement comes from the simulation
  // and not from a launch speed.
  phDebris* Launch(phDebrisType kind, const mlVector3D& at) {
    phDebris* piece = m_debris.CreateDebris(kind);
    phDebrisSpawnData data;
    data.kind = kind;
    data.position = at;
    data.velocity = mlVector3D(0.0f, 0.0f, 0.0f);
    data.materialName = kind == phDebrisType_Wing ? "CarDebrisWing" : "CarDebrisWheel";
    data.radius = 0.33f;
    data.height = 0.3f;
    piece->Spawn(data);
    return piece;
  }
  void Step(float dt) {
    // Debris is updated first, so the state and speed limits it sets apply to the collision step
    // that follows.
    m_debris.Update(dt);
    m_collision.Update(dt);
  }

  phCollisionManager m_collision;
  phDebrisManager m_debris;
};

TEST_F(DebrisTest, TimelineFromLaunchToIdle) {
  phDebris* p = Launch(phDebrisType_Wheel, mlVector3D(0.0f, 0.0f, 100.0f));
  EXPECT_EQ(phDebrisState_Launched, p->GetState());
  ASSERT_NE(nullptr, p->GetEntity());
  EXPECT_FALSE(p->GetEntity()->IsVisibleToEntities());
  EXPECT_TRUE(p->GetEntity()->IsVisible());
  EXPECT_FLOAT_EQ(10.0f, p->GetParticle()->GetMass());
  // A quarter of a second is exact in binary, so the summed timers hit 0.5 and 6 without rounding.
  // An update sees the time gathered before it, which is why a change shows one step after the
  // time is full.
  const float dt = 0.25f;
  Step(dt);
  Step(dt);
  EXPECT_EQ(phDebrisState_Launched, p->GetState());
  EXPECT_LT(p->GetParticle()->GetPosition().z, 100.0f);  // falls under its weight
  Step(dt);  // timer at 0.5: into play
  EXPECT_EQ(phDebrisState_InPlay, p->GetState());
  EXPECT_TRUE(p->GetEntity()->IsVisibleToEntities());
  for (int i = 0; i < 24; ++i) Step(dt);
  EXPECT_EQ(phDebrisState_InPlay, p->GetState());
  Step(dt);  // 6 s without a player car
  EXPECT_EQ(phDebrisState_Settling, p->GetState());
  EXPECT_FALSE(p->GetEntity()->IsVisibleToEntities());
  Step(dt);
  EXPECT_FLOAT_EQ(0.0001f, p->GetParticle()->GetMaximumVelocity());  // s = 0 at first
  // The thirteenth settling step sees 12 x 0.25 = 3 s, half of the 6 s ramp, so both limits stand
  // at half their full value.
  for (int i = 0; i < 12; ++i) Step(dt);
  EXPECT_FLOAT_EQ(200.0f * 3.0f / 6.0f, p->GetParticle()->GetMaximumVelocity());
  EXPECT_FLOAT_EQ(37.699112f * 0.5f, p->GetParticle()->GetMaximumAngularVelocity());
  // The last of these steps sees 5.75 s, just short of the end.
  for (int i = 0; i < 11; ++i) Step(dt);
  EXPECT_EQ(phDebrisState_Settling, p->GetState());
  Step(dt);
  EXPECT_EQ(phDebrisState_Finished, p->GetState());
  Step(dt);
  EXPECT_EQ(phDebrisState_Idle, p->GetState());
  EXPECT_EQ(nullptr, p->GetEntity());
}

TEST_F(DebrisTest, PoolsRecycleTheOldest) {
  phDebris* a = Launch(phDebrisType_Wing, mlVector3D(0.0f, 0.0f, 10.0f));
  phDebris* b = Launch(phDebrisType_Wing, mlVector3D(5.0f, 0.0f, 10.0f));
  EXPECT_NE(a, b);
  EXPECT_EQ(2, m_debris.Wings().GetCount());
  EXPECT_EQ(a, m_debris.Wings().GetOldest());
  EXPECT_EQ(nullptr, m_debris.Wings().GetFree());
  phDebris* c = m_debris.CreateDebris(phDebrisType_Wing);
  EXPECT_EQ(a, c);  // the oldest, reset to idle and taken again
  EXPECT_EQ(phDebrisState_Idle, c->GetState());
  EXPECT_EQ(nullptr, c->GetEntity());
  EXPECT_EQ(2, m_debris.Wings().GetCount());
  EXPECT_EQ(b, m_debris.Wings().GetOldest());
  // The recycled piece moves to the newest place, leaving b as the oldest.
  EXPECT_EQ(c, m_debris.Wings().GetInUse());
  m_debris.Wings().DestroyDebris(b);
  EXPECT_EQ(c, m_debris.Wings().GetOldest());
  EXPECT_EQ(b, m_debris.Wings().GetFree());
  EXPECT_EQ(nullptr, m_debris.CreateDebris(phDebrisType_None));
  EXPECT_EQ(phDebrisType_Wheel, m_debris.CreateDebris(phDebrisType_Wheel)->GetKind());
}

TEST_F(DebrisTest, IdlePiecesStayPut) {
  phDebris* p = m_debris.CreateDebris(phDebrisType_Wheel);
  const mlVector3D before = p->GetParticle()->GetPosition();
  // Half a second of falling would change the height clearly, so an equal z shows that an idle
  // piece is not simulated.
  Step(0.5f);
  EXPECT_EQ(phDebrisState_Idle, p->GetState());
  EXPECT_EQ(before.z, p->GetParticle()->GetPosition().z);
}

// The material name is resolved during Spawn, so a wrong one stops there and not at the first
// contact.
TEST_F(DebrisTest, ASpawnWithoutAMaterialIsFatal) {
  phDebris* p = m_debris.CreateDebris(phDebrisType_Wing);
  phDebrisSpawnData data;
  data.kind = phDebrisType_Wing;
  data.materialName = "NoSuchMaterial";
  EXPECT_FATAL(p->Spawn(data), "no collision material <NoSuchMaterial>");
}

}  // namespace
