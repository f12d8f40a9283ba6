// The broad phase against brute force, and its pool.
#include <random>

#include "collision/PL_CollisionPairOverlapManager.h"
#include "collision/PL_CollisionProfiler.h"
#include "dynamics_fixture.h"

TEST_F(DynamicsTest, SweepAndPruneMatchesBruteForceOverMovingBoxes) {
  Start(200, 20000, 400, 8);
  plCollisionMaterial* cars = Material("cars", 1, 0x3);
  plCollisionMaterial* ghosts = Material("ghosts", 4, 0x7000000);  // tests only the world: pairs with nobody
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> pos(-20.0f, 20.0f), vel(-2.0f, 2.0f), size(0.2f, 2.0f);
  std::vector<Body*> list;
  for (int i = 0; i < 200; ++i) {
    Body& b = Box(i % 10 == 9 ? ghosts : cars, mlVector3D(pos(rng), pos(rng), 0.0f),
                  mlVector3D(size(rng), size(rng), 0.5f));
    b.particle.SetVelocity(mlVector3D(vel(rng), vel(rng), 0.0f));
    list.push_back(&b);
  }
  for (int step = 0; step < 40; ++step) {
    for (Body* b : list) {
      b->particle.Tick(0.25f);
      b->entity->TickSetup();
    }
    plCollisionPairOverlapManager::Update();
    int both = 0;
    for (size_t i = 0; i < list.size(); ++i)
      for (size_t j = i + 1; j < list.size(); ++j) {
        plxSPAABB* a = &list[i]->entity->GetSpaabb();
        plxSPAABB* b = &list[j]->entity->GetSpaabb();
        const bool tests = (a->m_typeAttributes & b->m_testMask) || (b->m_typeAttributes & a->m_testMask);
        int status = 0;
        for (int axis = 0; axis < 2; ++axis)
          if (tests && plCollisionPairOverlapManager::CheckOverlap(a, b, axis)) status |= 1 << axis;
        const plxSPAABBPair* pair = plCollisionPairOverlapManager::FindPair(a, b);
        ASSERT_EQ(pair ? int(pair->m_status) : 0, status) << "step " << step << " pair " << i << "," << j;
        both += status == 3;
      }
    if (step == 39) {
      EXPECT_GT(both, 0);
    }
  }
  EXPECT_EQ(plCollisionProfiler::GetCounter(plCollisionProfilerCounter_PairsDropped)->m_total +
                plCollisionProfiler::GetCounter(plCollisionProfilerCounter_PairsDropped)->m_current,
            0);
}

TEST_F(DynamicsTest, TouchingAndSideBySideRectangles) {
  plCollisionMaterial* m = Material("cars");
  // Extents meeting at a negative coordinate: the kind bits leave the
  // maximum below the minimum, so the two do not overlap on x.
  Body& a = Box(m, mlVector3D(-3.0f, 0.0f, 0.0f), mlVector3D(1.0f, 1.0f, 1.0f));
  Body& b = Box(m, mlVector3D(-5.0f, 0.0f, 0.0f), mlVector3D(1.0f, 1.0f, 1.0f));
  const plxSPAABBPair* ab = plCollisionPairOverlapManager::FindPair(&a.entity->GetSpaabb(), &b.entity->GetSpaabb());
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(ab->m_status, 2);  // overlapping on y only
  // Same x extents, apart in y: an x pair but no both-axes pair.
  Body& c = Box(m, mlVector3D(-3.0f, 5.0f, 0.0f), mlVector3D(1.0f, 1.0f, 1.0f));
  const plxSPAABBPair* pair = plCollisionPairOverlapManager::FindPair(&a.entity->GetSpaabb(), &c.entity->GetSpaabb());
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->m_status, 1);
  // Inserted on top of another: the pair exists at once.
  Body& d = Box(m, mlVector3D(-3.0f, 0.2f, 0.0f));
  pair = plCollisionPairOverlapManager::FindPair(&a.entity->GetSpaabb(), &d.entity->GetSpaabb());
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->m_status, 3);
  // Disabling releases every pair of the rectangle: d overlaps a on both
  // axes, b on y and c on x.
  const int before = plCollisionPairOverlapManager::GetActivePairCount();
  plCollisionManager::DestroyCollisionEntity(d.entity);
  EXPECT_EQ(plCollisionPairOverlapManager::GetActivePairCount(), before - 3);
}

TEST_F(DynamicsTest, AnExhaustedPairPoolLeavesOverlapsUntested) {
  Start(10, 3, 100, 4);
  plCollisionMaterial* m = Material("cars");
  m->SetNormaliseTypeMask(0);
  std::vector<Body*> list;
  for (int i = 0; i < 4; ++i) list.push_back(&Box(m, mlVector3D(0.1f * float(i), 0.0f, 0.0f), mlVector3D(0.5f, 0.4f - 0.05f * float(i), 0.4f)));
  EXPECT_EQ(plCollisionPairOverlapManager::GetActivePairCount(), 3);  // of the six overlaps
  EXPECT_GT(plCollisionProfiler::GetCounter(plCollisionProfilerCounter_PairsDropped)->m_current, 0);
  plCollisionManager::Tick(0.02f);
  int events = 0;
  for (Body* b : list) events += EventCount(b->entity);
  EXPECT_EQ(events, 6);  // three pairs tested, one event each way
}
