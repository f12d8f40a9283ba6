// The collision step: separation, impulses, events, call-backs, pools and
// destruction, through the manager as the race drives it.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "collision/PL_CollisionProfiler.h"
#include "dynamics_fixture.h"

namespace {

// Boxes of one size side by side meet only along their faces, which the
// box test does not count as inside: the second box is a little smaller.
const mlVector3D c_smaller(0.5f, 0.4f, 0.4f);

// The counters show which call-backs the manager made and how often. A test that has to act from
// inside an object call-back sets onObject; the counter has already gone up when it runs.
class Recorder : public plCollisionEntity::CollisionHandler {
 public:
  void NormalisationHandler() override { ++normalisations; }
  void SceneCollisionHandler(const plCollisionEvent&) override { ++scene; }
  void ObjectCollisionHandler(const plCollisionEvent& e) override {
    ++objects;
    // Calling an empty std::function would throw, and most tests leave it empty.
    if (onObject) onObject(e);
  }
  int normalisations = 0, scene = 0, objects = 0;
  std::function<void(const plCollisionEvent&)> onObject;
};

}  // namespace

TEST_F(DynamicsTest, SeparationIsSharedByMassWithMirroredEvents) {
  struct Case {
    float massA, massB;
  } cases[] = {{1.0f, 1.0f}, {3.0f, 1.0f}};
  for (const Case& c : cases) {
    // Each row builds its world anew, because making a second material named "car" in the same
    // world is fatal. At the end of the row TearDown comes before bodies.clear(), as the entities
    // refer to the particles and paths that the bodies hold.
    SetUp();
    plCollisionMaterial* m = Material("car");
    Body& a = Box(m, mlVector3D(0.0f, 0.0f, 0.0f), mlVector3D(0.5f, 0.5f, 0.5f), c.massA);
    Body& b = Box(m, mlVector3D(0.8f, 0.0f, 0.0f), c_smaller, c.massB);
    // The probe tests the same two paths before the step, so the expected moves come from the
    // measured depth and not from a fixed number. Along x the boxes overlap by 0.5 + 0.5 - 0.8 =
    // 0.2.
    plCollisionTestCase probe;
    int cache = 0;
    ASSERT_TRUE(probe.TestPaths(a.path.get(), b.path.get(), mlVector3DOne, mlVector3DOne, cache));
    // The step separates by the depth plus a skin of 0.01.
    const float d = probe.GetResult().m_depth + 0.01f;
    EXPECT_NEAR(probe.GetResult().m_normal.x, -1.0f, 1e-6f);  // from b towards a

    plCollisionManager::Tick(0.02f);
    // Each body moves by the other's part of the total mass, so the heavier one moves less. With
    // masses 3 and 1, a takes a quarter of d and b takes three quarters.
    const float shareA = c.massB / (c.massA + c.massB);
    EXPECT_NEAR(a.particle.GetPosition().x, -d * shareA, 1e-6f) << c.massA;
    EXPECT_NEAR(b.particle.GetPosition().x, 0.8f + d * (1.0f - shareA), 1e-6f) << c.massA;
    if (c.massA == c.massB) {
      EXPECT_NEAR(a.particle.GetPosition().x, -(probe.GetResult().m_depth * 0.5f + 0.005f), 1e-6f);
    }

    const plCollisionEvent* ea = a.entity->GetFirstEvent(-1);
    const plCollisionEvent* eb = b.entity->GetFirstEvent(-1);
    ASSERT_TRUE(ea && eb);
    EXPECT_EQ(ea->GetOtherEntity(), b.entity);
    EXPECT_EQ(eb->GetOtherEntity(), a.entity);
    // Both events describe one contact: the position is the same and the normals are opposite,
    // each seen from its own entity.
    EXPECT_EQ(ea->GetNormal(), -eb->GetNormal());
    EXPECT_EQ(ea->GetPosition(), eb->GetPosition());
    EXPECT_EQ(ea->GetTime(), 0.0f);
    TearDown();
    bodies.clear();
  }
}

TEST_F(DynamicsTest, PairPassesStopWhenNothingAsksForSeparation) {
  struct Case {
    int normaliseMask;
    int passCount;
    int expectedPasses;
  } cases[] = {{-1, 3, 2}, {0, 3, 1}, {-1, 1, 1}};
  // With separation on, the first pass moves the boxes apart and the second finds nothing left to
  // do, so the third is not run. With a mask of 0 nobody asks to be separated and one pass is
  // enough. In the last row the limit itself ends the loop.
  for (const Case& c : cases) {
    SetUp();
    plCollisionMaterial* m = Material("car");
    m->SetNormaliseTypeMask(c.normaliseMask);
    Box(m, mlVector3D(0.0f, 0.0f, 0.0f));
    Box(m, mlVector3D(0.8f, 0.0f, 0.0f), c_smaller);
    plCollisionManager::SetPairPassCount(c.passCount);
    plCollisionManager::Tick(0.02f);
    EXPECT_EQ(plCollisionManager::GetLastPairPassCount(), c.expectedPasses) << c.normaliseMask << " " << c.passCount;
    TearDown();
    bodies.clear();
  }
}

TEST_F(DynamicsTest, StationaryAndInvisibleEntities) {
  struct Case {
    const char* what;
    bool aStationary, bStationary, bVisible, bVisibleToEntities;
    bool contact;
  } cases[] = {
      {"moving pair", false, false, true, true, true},
      {"one stationary", true, false, true, true, true},
      {"both stationary", true, true, true, true, false},
      {"not visible but visible to entities", false, false, false, true, true},
      {"not visible to entities", false, false, true, false, false},
  };
  // Two stationary entities are not tested against each other, while one moving partner is enough
  // for a contact.
  for (const Case& c : cases) {
    SetUp();
    plCollisionMaterial* m = Material("car");
    Body& a = Box(m, mlVector3D(0.0f, 0.0f, 0.0f));
    Body& b = Box(m, mlVector3D(0.8f, 0.0f, 0.0f), c_smaller);
    a.entity->SetStationary(c.aStationary);
    b.entity->SetStationary(c.bStationary);
    b.entity->SetVisible(c.bVisible);
    // For contacts between entities this flag decides, not SetVisible: the fourth row still
    // touches with SetVisible(false), and the last does not touch although it is visible.
    b.entity->SetVisibleToEntities(c.bVisibleToEntities);
    plCollisionManager::Tick(0.02f);
    EXPECT_EQ(b.entity->GetFirstEvent(-1) != nullptr, c.contact) << c.what;
    TearDown();
    bodies.clear();
  }
}

TEST_F(DynamicsTest, EventsLastOneStepAndFullPoolsDropSilently) {
  // The first argument limits the entities and the third the events, here to a single one.
  Start(160, 4000, 1, 32);
  plCollisionMaterial* m = Material("car");
  m->SetNormaliseTypeMask(0);  // keep touching
  Body& a = Box(m, mlVector3D(0.0f, 0.0f, 0.0f));
  Body& b = Box(m, mlVector3D(0.8f, 0.0f, 0.0f), c_smaller);
  plCollisionManager::Tick(0.02f);
  // The contact calls for two events, one for each side. One finds room and the other is counted
  // as dropped, without stopping the step.
  EXPECT_EQ(EventCount(a.entity) + EventCount(b.entity), 1);  // the pool holds one
  EXPECT_EQ(plCollisionProfiler::GetCounter(plCollisionProfilerCounter_EventsDropped)->m_current, 1);
  // At x = 5 the boxes are far apart, so anything still found after the next step would be left
  // over from this one.
  b.particle.SetPosition(mlVector3D(5.0f, 0.0f, 0.0f));
  plCollisionManager::Tick(0.02f);
  EXPECT_EQ(EventCount(a.entity) + EventCount(b.entity), 0);
  // The counter goes back to 0, so it tells the drops of the latest step and not a running total.
  EXPECT_EQ(plCollisionProfiler::GetCounter(plCollisionProfilerCounter_EventsDropped)->m_current, 0);
}

TEST_F(DynamicsTest, DestructionDuringATickWaitsForTheCallbacks) {
  plCollisionMaterial* m = Material("car");
  Body& a = Box(m, mlVector3D(0.0f, 0.0f, 0.0f));
  Body& b = Box(m, mlVector3D(0.8f, 0.0f, 0.0f), c_smaller);
  Recorder ra, rb;
  a.entity->m_handler = &ra;
  b.entity->m_handler = &rb;
  plCollisionEntity* replacement = nullptr;
  plPhysicsKinematicParticle p2;
  // The entity is destroyed from within its own call-back. The replacement is made only once,
  // because a second entity on the same path would be fatal while the first still uses it.
  ra.onObject = [&](const plCollisionEvent&) {
    plCollisionManager::DestroyCollisionEntity(a.entity);
    plCollisionManager::DestroyCollisionEntity(a.entity);  // recorded once
    // The path of an entity waiting for destruction may be used again.
    if (!replacement) replacement = plCollisionManager::CreateCollisionEntity(&p2, a.path.get(), m);
  };
  plCollisionManager::Tick(0.02f);
  EXPECT_EQ(ra.objects, 1);
  // The handler of b is called as well, whichever side comes first, so the event's other entity
  // must still exist until the call-backs are done.
  EXPECT_EQ(rb.objects, 1);
  ASSERT_NE(replacement, nullptr);
  // By now a.entity has been destroyed, so the checks below use only the replacement and the path,
  // which the body still holds.
  EXPECT_EQ(plCollisionManager::GetEntityCount(), 2);  // b and the replacement
  EXPECT_EQ(replacement->GetPath(), a.path.get());
  EXPECT_EQ(replacement->GetParticle(), &p2);
}

TEST_F(DynamicsTest, CallbacksForEveryEventOnlyWhenReactingOrNormalising) {
  struct Case {
    int reactA;
    int expectedObjectCalls;
  } cases[] = {{0, 1}, {-1, 2}};
  // The contact is found in two passes and gives a two events. With neither reaction nor
  // separation on its side, a hears of the contact once; when it reacts, it hears of both events.
  for (const Case& c : cases) {
    SetUp();
    plCollisionMaterial* ma = Material("sign", 1);
    ma->SetReactTypeMask(c.reactA);
    ma->SetNormaliseTypeMask(0);
    plCollisionMaterial* mb = Material("car", 2);
    mb->SetNormaliseDirectionScale(mlVector3D());  // asks for separation but never moves: two passes touch
    Body& a = Box(ma, mlVector3D(0.0f, 0.0f, 0.0f));
    Body& b = Box(mb, mlVector3D(0.8f, 0.0f, 0.0f), c_smaller);
    Recorder ra, rb;
    a.entity->m_handler = &ra;
    b.entity->m_handler = &rb;
    plCollisionManager::Tick(0.02f);
    EXPECT_EQ(EventCount(a.entity), 2);
    EXPECT_EQ(ra.objects, c.expectedObjectCalls) << c.reactA;
    EXPECT_EQ(rb.objects, 2);     // b normalises against a
    EXPECT_EQ(rb.normalisations, 1);  // moved (by nothing) through the separation
    // The mask of a is 0, so the separation does not concern it and its handler is not told of a
    // move.
    EXPECT_EQ(ra.normalisations, 0);
    TearDown();
    bodies.clear();
  }
}

TEST_F(DynamicsTest, MaskDecisions) {
  // A is type 1, B type 2; each row sets the masks of both.
  struct Case {
    const char* what;
    int testA, testB, reactA, reactB, normA, normB;
    bool pair, eventA, eventB, impulse, aMoves, bMoves;
  } cases[] = {
      {"all", -1, -1, -1, -1, -1, -1, true, true, true, true, true, true},
      {"only A tests B", 2, 0, -1, -1, -1, -1, true, true, false, true, true, true},
      {"neither tests", 0x7000000, 0x7000000, -1, -1, -1, -1, false, false, false, false, false, false},
      {"B reacts only", -1, -1, 0, 1, -1, -1, true, true, true, true, true, true},
      {"nobody reacts", -1, -1, 0, 0, -1, -1, true, true, true, false, true, true},
      {"only A normalises", -1, -1, -1, -1, 2, 0, true, true, true, true, true, false},
      {"only B normalises", -1, -1, -1, -1, 0, 1, true, true, true, true, false, true},
  };
  // A mask applies when it contains the other side's type: testA = 2 covers B, and normB = 1
  // covers A. 0x7000000 contains neither bit, so no pair forms. One testing side is enough for a
  // pair, but only a side that tests gets an event. One reacting side is enough for an impulse,
  // whereas each side's own normalise mask decides whether it moves.
  for (const Case& c : cases) {
    SetUp();
    plCollisionMaterial* ma = Material("a", 1, c.testA);
    plCollisionMaterial* mb = Material("b", 2, c.testB);
    ma->SetReactTypeMask(c.reactA);
    mb->SetReactTypeMask(c.reactB);
    ma->SetNormaliseTypeMask(c.normA);
    mb->SetNormaliseTypeMask(c.normB);
    Body& a = Box(ma, mlVector3D(0.0f, 0.0f, 0.0f));
    Body& b = Box(mb, mlVector3D(0.8f, 0.0f, 0.0f), c_smaller);
    b.particle.SetVelocity(mlVector3D(-1.0f, 0.0f, 0.0f));  // closing, so a reacting pair has an impulse
    // The pair is there as soon as both entities are, before the first step.
    EXPECT_EQ(plCollisionManager::GetPairCount(), c.pair ? 1 : 0) << c.what;
    plCollisionManager::Tick(0.02f);
    const plCollisionEvent* ea = a.entity->GetFirstEvent(-1);
    const plCollisionEvent* eb = b.entity->GetFirstEvent(-1);
    EXPECT_EQ(ea != nullptr, c.eventA) << c.what;
    EXPECT_EQ(eb != nullptr, c.eventB) << c.what;
    // In the second row only a has an event, so the impulse is read from whichever side has one.
    // Without a pair there is none to read.
    const plCollisionEvent* any = ea ? ea : eb;
    if (any) {
      EXPECT_EQ(any->GetImpulse() > 0.0f, c.impulse) << c.what;
    }
    // The exact comparison works because the step does not move a body by its velocity. Although b
    // has a velocity of -1, it stays at exactly 0.8 unless the separation moves it.
    EXPECT_EQ(a.particle.GetPosition().x != 0.0f, c.aMoves) << c.what;
    EXPECT_EQ(b.particle.GetPosition().x != 0.8f, c.bMoves) << c.what;
    TearDown();
    bodies.clear();
  }
}

TEST_F(DynamicsTest, ImpulsesAreAveragedAndTorqueAttenuated) {
  plCollisionMaterial* m = Material("debris");
  Body& a = Box(m, mlVector3D(0.0f, 0.0f, 0.0f), mlVector3D(1.0f, 0.5f, 0.5f));
  struct Case {
    float attenuation;
    float x0, x1;
    bool spins;
  } cases[] = {{0.0f, 1.0f, 1.0f, false}, {1.0f, 1.0f, -1.0f, false}, {1.0f, 1.0f, 1.0f, true}};
  for (const Case& c : cases) {
    // This clears the velocity and the spin left by the row before, which would otherwise add to
    // this row's.
    a.particle.Initialise();
    a.entity->SetTorqueAttenuation(c.attenuation);
    // TickSetup begins a new step for the entity, so the events of the row before do not enter the
    // average.
    a.entity->TickSetup();
    const mlVector3D j(0.0f, 0.0f, 10.0f);
    // An impulse of 10 along z at x = 1 gives a torque of -10 about y, and at x = -1 one of +10.
    // The second row's torques cancel, the third row's add up, and in the first row the
    // attenuation of 0 removes them.
    a.entity->AddEvent(m, nullptr, mlVector3D(c.x0, 0.0f, 0.0f), mlVectorZ, j, 10.0f, 0.0f);
    a.entity->AddEvent(m, nullptr, mlVector3D(c.x1, 0.0f, 0.0f), mlVectorZ, j, 10.0f, 0.0f);
    // The magnitude of 0 keeps this event out of the average, whatever its vector says. Counted
    // in, it would give (10 + 10 + 99) / 3, about 39.7, instead of 10.
    a.entity->AddEvent(m, nullptr, mlVector3D(), mlVectorZ, mlVector3D(0.0f, 0.0f, 99.0f), 0.0f, 0.0f);  // no impulse
    a.entity->TickUpdate();
    EXPECT_FLOAT_EQ(a.particle.GetVelocity().z, 10.0f);  // the average, not the sum
    EXPECT_EQ(a.particle.GetAngularMomentum().MagnitudeSquared() > 0.0f, c.spins) << c.attenuation << " " << c.x1;
  }
}

TEST_F(DynamicsTest, JiggleReductionHoldsAMovedBodyAtItsAverage) {
  plCollisionMaterial* m = Material("car");
  // This is the distance from the smoothed position within which a move made by a collision is
  // taken back. Of the two rows, 0.05 lies inside it and 0.2 outside.
  m->SetPositionJiggleReduction(0.1f);
  Body& a = Box(m, mlVector3D(1.0f, 0.0f, 0.0f));
  struct Case {
    float offset;
    bool held;
  } cases[] = {{0.05f, true}, {0.2f, false}};
  for (const Case& c : cases) {
    // Teleport makes the current position the new smoothed one, so the average of the row before
    // has no say in this one.
    a.entity->Teleport();
    a.entity->TickSetup();
    a.entity->Translate(mlVector3D(c.offset, 0.0f, 0.0f));  // a collision move
    a.entity->TickUpdate();
    EXPECT_EQ(a.particle.GetPosition().x == 1.0f, c.held) << c.offset;
    const float now = a.particle.GetPosition().x;
    // The new position enters with weight 0.1 against 1 for the old average, and 0.9090909 is 1 /
    // 1.1. For a body left at 1.2 this gives 1.12 / 1.1, about 1.018. A held body is at 1 and its
    // average stays there.
    EXPECT_FLOAT_EQ(a.entity->GetSmoothedPosition().x, (1.0f + 0.1f * now) * 0.9090909f);
    a.particle.SetPosition(mlVector3D(1.0f, 0.0f, 0.0f));
  }
  // Not moved by a collision: never held.
  a.entity->Teleport();
  a.entity->TickSetup();
  // The particle is moved directly and not through the entity's Translate, so the entity doesn't
  // take it for a collision move. The 0.05 would otherwise be within the limit and be undone.
  a.particle.SetPosition(mlVector3D(1.05f, 0.0f, 0.0f));
  a.entity->TickUpdate();
  EXPECT_EQ(a.particle.GetPosition().x, 1.05f);
}

TEST_F(DynamicsTest, IterationIsNewestMaterialAndNewestEntityFirst) {
  plCollisionMaterial* m1 = Material("one");
  plCollisionMaterial* m2 = Material("two");
  Body& a = Box(m1, mlVector3D(0.0f, 0.0f, 0.0f));
  Body& b = Box(m1, mlVector3D(5.0f, 0.0f, 0.0f));
  Body& c = Box(m2, mlVector3D(10.0f, 0.0f, 0.0f));
  std::vector<plCollisionEntity*> order;
  // With nullptr the walk starts at the newest material and goes on through the older ones; with a
  // material it starts at that material's newest entity. Code that depends on the order of
  // creation must expect it reversed.
  for (plCollisionEntity* e = plCollisionManager::GetFirstEntity(nullptr); e; e = plCollisionManager::GetNextEntity(e))
    order.push_back(e);
  EXPECT_EQ(order, (std::vector<plCollisionEntity*>{c.entity, b.entity, a.entity}));
  EXPECT_EQ(plCollisionManager::GetFirstEntity(m1), b.entity);
  EXPECT_EQ(plCollisionManager::GetMaterial(zorString("one")), m1);
  // Neither a part of a name nor other capitals are accepted as a match.
  EXPECT_EQ(plCollisionManager::GetMaterial(zorString("On")), nullptr);
}

TEST_F(DynamicsTest, ZeroStateRebuildsPairsFromScratch) {
  plCollisionMaterial* m = Material("car");
  // Without separation the boxes still overlap after the step, so there is a touching pair to
  // reset and ZeroState can find the pair again.
  m->SetNormaliseTypeMask(0);
  Body& a = Box(m, mlVector3D(0.0f, 0.0f, 0.0f));
  Box(m, mlVector3D(0.8f, 0.0f, 0.0f), c_smaller);
  plCollisionManager::Tick(0.02f);
  plxSPAABBPair* pair = a.entity->GetSpaabb().m_firstPair;
  // A pair hangs in the list of only one of its two entities, so when a has none the other body is
  // asked.
  if (!pair) pair = bodies[1]->entity->GetSpaabb().m_firstPair;
  ASSERT_NE(pair, nullptr);
  EXPECT_TRUE(pair->m_touching);
  plCollisionManager::ZeroState();
  EXPECT_EQ(plCollisionManager::GetPairCount(), 1);
  // The pair is looked up again because the old one was thrown away with the rebuild and its
  // pointer may no longer be used.
  pair = a.entity->GetSpaabb().m_firstPair ? a.entity->GetSpaabb().m_firstPair : bodies[1]->entity->GetSpaabb().m_firstPair;
  ASSERT_NE(pair, nullptr);
  // The new pair knows nothing of the earlier contact: it starts as not touching and with cache 0.
  // The next step then behaves as the first one did.
  EXPECT_FALSE(pair->m_touching);
  EXPECT_EQ(pair->m_cache, 0);
  EXPECT_EQ(pair->m_status, 3);
}

TEST_F(DynamicsTest, SameInputsGiveTheSameBits) {
  auto run = [&]() {
    // The whole world is set up inside the run, and taken down at its end, so that nothing from
    // the first run can reach the second.
    SetUp();
    plCollisionMaterial* m = Material("car");
    m->SetNormaliseTypeMask(-1);
    std::vector<Body*> list;
    for (int i = 0; i < 6; ++i) {
      // The boxes stand 0.7 apart in a row, every other one shifted by 0.1 in y. Even ones move to
      // +x and odd ones to -x, so boxes 0 and 1 close in on each other while 1 and 2 part.
      Body& b = Box(m, mlVector3D(0.7f * float(i), 0.1f * float(i % 2), 0.0f));
      b.particle.SetVelocity(mlVector3D(i % 2 ? -1.0f : 1.0f, 0.3f, 0.0f));
      list.push_back(&b);
    }
    std::vector<float> out;
    for (int f = 0; f < 30; ++f) {
      // The particles move first and the collision step then corrects them, for the step itself
      // does not advance positions.
      for (Body* b : list) b->particle.Tick(0.02f);
      plCollisionManager::Tick(0.02f);
    }
    for (Body* b : list)
      for (int k = 0; k < 3; ++k) {
        out.push_back(b->particle.GetPosition()[k]);
        out.push_back(b->particle.GetVelocity()[k]);
      }
    TearDown();
    bodies.clear();
    return out;
  };
  const std::vector<float> first = run();
  const std::vector<float> second = run();
  // The sizes must agree before the memory is compared, since memcmp reads the length of the first
  // from both. Each run yields 6 bodies x 3 axes x 2 = 36 values.
  ASSERT_EQ(first.size(), second.size());
  // Comparing the bytes is stricter than comparing the numbers: it would also tell 0 from -0.
  EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(float)));
}

using DynamicsDeathTest = DynamicsTest;

TEST_F(DynamicsDeathTest, PoolAndNameErrorsAreFatal) {
  struct Case {
    const char* message;
    std::function<void()> act;
  } cases[] = {
      {"entity initialised with an already used path",
       [&] {
         plCollisionMaterial* m = Material("car");
         Body& a = Box(m, mlVector3D());
         plPhysicsKinematicParticle p;
         // The entity made by Box still uses this path and is not waiting for destruction, so a
         // second one on it is fatal.
         plCollisionManager::CreateCollisionEntity(&p, a.path.get(), m);
       }},
      {"Ran out of entities",
       [&] {
         // There is room for one entity, so the second Box call is the one that fails.
         Start(1, 10, 10, 4);
         plCollisionMaterial* m = Material("car");
         Box(m, mlVector3D());
         Box(m, mlVector3D(5.0f, 0.0f, 0.0f));
       }},
      {"material count exceded",
       [&] {
         char name[8];
         // The names run from m0 to m31, which is 32 attempts. The line printed at i == 30 proves
         // that 31 materials could be made. The last check runs this row again as cases[2], so the
         // row's place in the table matters.
         for (int i = 0; i < 32; ++i) {
           std::snprintf(name, sizeof name, "m%d", i);
           Material(name);
           if (i == 30) std::fprintf(stderr, "31 made\n");
         }
       }},
      {"material already exists",
       [&] {
         Material("car");
         Material("car");
       }},
  };
  // Each row runs in a child process, as the error ends the program. A death test reads only
  // stderr, so stdout is sent there first. If act returns, the exit code is 0 instead of 1 and the
  // check fails.
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          dup2(2, 1);
          c.act();
          std::exit(0);
        },
        testing::ExitedWithCode(1), c.message);
  // The 31st of 32 is made before the 32nd fails.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        cases[2].act();
        std::exit(0);
      },
      testing::ExitedWithCode(1), "31 made(.|\n)*material count exceded");
}
