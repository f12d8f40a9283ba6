// Knock-over signs: kinds from names, the hit's impulse choosing flight or a
// push, the ring of four movers, the rest that ends in vanishing, the time
// trial's hidden signs and the restart at a session's end.
#include <gtest/gtest.h>

#include <memory>

#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "environment/PH_Collidable.h"
#include "graphics/scene/QL_SceneNode.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"

namespace {

// Runs the knock-over signs on a small hand-built scene: a track node, an animation node under it
// and six named signs in a CollisionObjects group. Startup turns those nodes into signs with
// collision entities; the tests then inject contacts with Hit and advance time with Step, which
// updates the signs before ticking the collision manager. From there they follow a sign's state
// from standing through flying or settling to gone, and back again on Restart. The sign manager,
// the collision manager and the game are singletons, so each test starts the sign manager itself
// and TearDown clears up.
constexpr float c_dt = 1.0f / 30.0f;

// Reports whatever type the test chooses and loads no races, which is enough for the sign manager
// to pick its behaviour from the type and the entrants.
class TypedMetaGame : public mgMetaGame {
 public:
  explicit TypedMetaGame(int32_t type) : m_type(type) {}
  int32_t GetType() const override { return m_type; }
  void LoadRaces() override {}

 private:
  int32_t m_type;
};

// Children are added at the tail, so they keep the order of creation, and the tests rely on this
// when they address signs by index. Nodes are plain allocations under one root, and TearDown
// deletes that root.
qlSceneNode* Named(const char* name, qlSceneNode* parent, const mlVector3D& at = mlVector3D()) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  n->SetPosition(at);
  if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

class SignTest : public testing::Test {
 protected:
  void SetUp() override {
    plCollisionManager::Startup(32, 64, 64, 8);
    // The materials carry different type bits, which is how a contact with a car (0x2) can be told
    // from one with a wall (0x1000000).
    plCollisionMaterial* sign = plCollisionManager::CreateMaterial(zorString("CollidableEffect"));
    sign->SetTypeAttributes(0x10);
    m_car = plCollisionManager::CreateMaterial(zorString("PlayerRaceCar"));
    m_car->SetTypeAttributes(0x2);
    m_wall = plCollisionManager::CreateMaterial(zorString("Wall"));
    m_wall->SetTypeAttributes(0x1000000);
    m_track = Named("Circuit", nullptr);
    qlSceneNode* animation = Named("animation", m_track, mlVector3D(10.0f, 0.0f, 0.0f));
    m_objects = Named("CollisionObjects", animation);
    static const char* const names[] = {"FOAM_T1", "FOAM_T2", "COLSIGN_100", "POLE_1", "FOAM_T3", "FOAM_T4"};
    float y = 0.0f;
    // The signs stand 10 apart in y, from 10 to 60. The animation node adds 10 in x, so the first
    // one is at (10, 10, 0.5) in the world.
    for (const char* n : names) Named(n, m_objects, mlVector3D(0.0f, y += 10.0f, 0.5f));
  }
  void TearDown() override {
    // The signs go first, since they hold both scene nodes and collision entities; the nodes and
    // then the collision manager follow.
    phDestructableSignManager::Shutdown();
    delete m_track;
    plCollisionManager::Shutdown();
    // Some tests point this at a game on their own stack, so it must not stay set for the next
    // test.
    mgMetaGame::s_instance = nullptr;
  }
  // A car's contact this step (the collision step's events are cleared first).
  void Hit(phCollidableSign* s, float impulse) {
    s->GetEntity()->AddEvent(m_car, nullptr, s->GetRestPosition(), mlVector3D(1.0f, 0.0f, 0.0f),
                             mlVector3D(impulse, 0.0f, 0.0f), impulse, 0.0f);
  }
  // Update comes before Tick so that the signs see the contacts added by Hit before the collision
  // step clears them.
  void Step(phDestructableSignManager& m, int frames) {
    for (int i = 0; i < frames; ++i) {
      m.Update(c_dt);
      plCollisionManager::Tick(c_dt);
    }
  }
  plCollisionMaterial* m_car = nullptr;
  plCollisionMaterial* m_wall = nullptr;
  qlSceneNode* m_track = nullptr;
  qlSceneNode* m_objects = nullptr;
};

TEST(SignKinds, FirstMatchOnTheUpperCaseName) {
  struct Case {
    const char* name;
    phCollidableSign::SignType kind;
  };
  // Several names fit more than one pattern, so the order of the checks matters: FOAM_M01_a and
  // MONZA_FOAM both contain FOAM, yet must not end up as the plain foam kind of FOAM_T1.
  const Case cases[] = {
      {"colsign_left_100", phCollidableSign::SignType_Austria},
      {"FOAM_M01_a", phCollidableSign::SignType_Germany},  // not the plain foam
      {"xx_hung_foam_b_2", phCollidableSign::SignType_Hungary1},
      {"HUNG_FOAM_3", phCollidableSign::SignType_Hungary0},
      {"MALBRAKE50", phCollidableSign::SignType_Japan},
      {"pole_apex", phCollidableSign::SignType_Malaysia},
      {"MONZA_FOAM", phCollidableSign::SignType_Italy},  // before "FOAM"
      {"USA_ARROW", phCollidableSign::SignType_UsaArrow},
      {"FOAM_T1", phCollidableSign::SignType_Spain},
      {"bollard", phCollidableSign::SignType_Default},
  };
  for (const Case& c : cases) EXPECT_EQ(phCollidableSign::GetSignType(zorString(c.name)), c.kind) << c.name;

  mlVector3D min, max;
  // The caller owns the returned box, and min and max are filled in as well. The box starts at z =
  // 0, so a sign's origin is at its foot.
  std::unique_ptr<plCollisionModelBox> box(
      phCollidableSign::CreateCollisionModelBox(phCollidableSign::SignType_Spain, min, max));
  EXPECT_EQ(max, mlVector3D(0.35f, 1.35f, 0.75f));
  EXPECT_EQ(min, mlVector3D(-0.35f, -1.35f, 0.0f));
  box.reset(phCollidableSign::CreateCollisionModelBox(phCollidableSign::SignType_Default, min, max));
  EXPECT_EQ(max, mlVector3D(0.4f, 1.0f, 0.7f));  // the first kind's box
}

TEST_F(SignTest, SignsJoinOneGroupInOrderAndStand) {
  phDestructableSignManager::Startup(m_track);
  phDestructableSignManager& m = *phDestructableSignManager::s_instance;
  ASSERT_EQ(m.GetSignCount(), 6);
  // Startup moves the signs out of their old group into one of its own, so the old group ends up
  // empty.
  EXPECT_EQ(m_objects->GetChildCount(), 0);
  EXPECT_STREQ(m.GetSign(2)->GetNode()->GetName(), "COLSIGN_100");
  EXPECT_EQ(m.GetSign(3)->GetKind(), phCollidableSign::SignType_Malaysia);
  EXPECT_EQ(m.GetRingCapacity(), 4);
  // The world placement is kept (the group hangs beside the animation node).
  EXPECT_EQ(m.GetSign(0)->GetRestPosition(), mlVector3D(10.0f, 10.0f, 0.5f));
  // Standing signs meet cars but not the ground; a wall's contact is no hit.
  const plCollisionEntity* e = m.GetSign(0)->GetEntity();
  EXPECT_FALSE(e->IsVisible());
  EXPECT_TRUE(e->IsVisibleToEntities());
  // At 500 this is far above the flight threshold of 20, so the sign stays standing because of the
  // wall's material and not for want of force.
  m.GetSign(0)->GetEntity()->AddEvent(m_wall, nullptr, mlVector3D(), mlVector3D(), mlVector3D(), 500.0f, 0.0f);
  Step(m, 1);
  EXPECT_EQ(m.GetSign(0)->GetState(), phCollidableSign::State_Standing);
}

TEST_F(SignTest, ImpulseAboveTwentyKnocksItFlying) {
  phDestructableSignManager::Startup(m_track);
  phDestructableSignManager& m = *phDestructableSignManager::s_instance;
  phCollidableSign* pushed = m.GetSign(0);
  phCollidableSign* flying = m.GetSign(1);
  // Exactly 20 is still a push; flight needs more than 20, hence the pair of 20 and 20.5.
  Hit(pushed, 20.0f);
  Hit(flying, 20.5f);
  Step(m, 1);
  EXPECT_EQ(pushed->GetState(), phCollidableSign::State_Settling);
  EXPECT_EQ(flying->GetState(), phCollidableSign::State_Flying);
  // A hundredth of the impulse in seconds: 20.5 gives 0.205. The upward speed is in turn 0.35
  // times that time.
  EXPECT_FLOAT_EQ(flying->GetFlightTimeLimit(), 0.205f);
  EXPECT_NEAR(flying->GetBody()->GetVelocity().z, 0.35f * 0.205f, 1e-6f);
  // The hit sign now moves through an interpolator above it.
  EXPECT_NE(flying->GetMovedNode(), flying->GetNode());
  EXPECT_EQ(flying->GetNode()->GetParent(), flying->GetMovedNode());
  // Off the ground with nothing touching: after its 0.205 s it settles.
  Step(m, 6);
  EXPECT_EQ(flying->GetState(), phCollidableSign::State_Flying);
  Step(m, 2);
  EXPECT_EQ(flying->GetState(), phCollidableSign::State_Settling);
  // Falling under gravity meanwhile, the node following the body.
  const float z = flying->GetBody()->GetPosition().z;
  EXPECT_LT(z, 0.5f);
  mlTransform t;
  qlSceneUtil::BuildTransform(t, flying->GetNode(), m_track);
  EXPECT_NEAR(t.GetTranslation().z, z, 1e-5f);

  // A hard hit while settling sends it up again; a big impulse flies longest.
  Hit(pushed, 4000.0f);
  Step(m, 1);
  EXPECT_EQ(pushed->GetState(), phCollidableSign::State_Flying);
  // A hundredth of 4000 would be 40 s, so the limit of 15 s applies.
  EXPECT_FLOAT_EQ(pushed->GetFlightTimeLimit(), 15.0f);
}

TEST_F(SignTest, FifthHitMakesTheOldestMoverVanish) {
  phDestructableSignManager::Startup(m_track);
  phDestructableSignManager& m = *phDestructableSignManager::s_instance;
  // One hit per step gives the movers a clear order of age. At 50 each flies for 0.5 s, or 15
  // frames, so the first is still in the air when the fourth is hit.
  for (int i = 0; i < 4; ++i) {
    Hit(m.GetSign(i), 50.0f);
    Step(m, 1);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.GetSign(i)->GetState(), phCollidableSign::State_Flying) << i;
  Hit(m.GetSign(4), 50.0f);
  Step(m, 1);
  EXPECT_EQ(m.GetSign(0)->GetState(), phCollidableSign::State_Gone);
  EXPECT_FALSE(m.GetSign(0)->GetNode()->HasAttributes(qlSceneNodeAttribute_VisibleTree));
  EXPECT_FALSE(m.GetSign(0)->GetEntity()->IsVisible());
  for (int i = 1; i < 5; ++i) EXPECT_NE(m.GetSign(i)->GetState(), phCollidableSign::State_Gone) << i;
  // The hit count goes on past the ring's four slots and includes the sign that has vanished.
  EXPECT_EQ(m.GetHitCount(), 5);
}

TEST_F(SignTest, RestingFifteenSecondsThenGoneUntilRestart) {
  phDestructableSignManager::Startup(m_track);
  phDestructableSignManager& m = *phDestructableSignManager::s_instance;
  phCollidableSign* s = m.GetSign(2);
  Hit(s, 10.0f);
  Step(m, 1);
  ASSERT_EQ(s->GetState(), phCollidableSign::State_Settling);
  // A light touch after 10 s starts the 15 s again.
  Step(m, 300);
  Hit(s, 5.0f);
  Step(m, 1);
  // These 440 frames are about 14.7 s since the touch, and the 20 after them pass 15 s. Had the
  // touch not restarted the clock, the sign would have gone about 150 frames into this stretch.
  Step(m, 440);
  EXPECT_EQ(s->GetState(), phCollidableSign::State_Settling);
  Step(m, 20);
  EXPECT_EQ(s->GetState(), phCollidableSign::State_Gone);
  // It stays gone, back where it stood, until the session ends.
  EXPECT_EQ(s->GetNode()->GetParent(), m.GetSign(0)->GetNode()->GetParent());
  Step(m, 30);
  EXPECT_EQ(s->GetState(), phCollidableSign::State_Gone);

  m.Restart();
  EXPECT_EQ(s->GetState(), phCollidableSign::State_Standing);
  EXPECT_TRUE(s->GetNode()->HasAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree));
  EXPECT_TRUE(s->GetEntity()->IsVisibleToEntities());
  mlTransform t;
  qlSceneUtil::BuildTransform(t, s->GetNode(), m_track);
  EXPECT_NEAR((t.GetTranslation() - s->GetRestPosition()).Magnitude(), 0.0f, 1e-5f);
  EXPECT_EQ(s->GetBody()->GetPosition(), s->GetRestPosition());
  EXPECT_EQ(s->GetBody()->GetVelocity(), mlVector3D());
  // And the ring starts afresh: four new hits evict nobody.
  for (int i = 0; i < 4; ++i) Hit(m.GetSign(i), 30.0f);
  Step(m, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.GetSign(i)->GetState(), phCollidableSign::State_Flying) << i;
}

TEST_F(SignTest, TimeTrialOnlyHidesTheSigns) {
  TypedMetaGame trial(0);
  mgMetaGame::s_instance = &trial;
  phDestructableSignManager::Startup(m_track);
  EXPECT_EQ(phDestructableSignManager::s_instance->GetSignCount(), 0);
  // Hidden signs get no collision entities either, so cars pass through where they stand.
  EXPECT_EQ(plCollisionManager::GetEntityCount(), 0);
  EXPECT_FALSE(m_objects->HasAttributes(qlSceneNodeAttribute_VisibleTree));
  EXPECT_EQ(m_objects->GetChildCount(), 6);
  // The first manager has to be shut down before Startup can be tried again with another game
  // type.
  phDestructableSignManager::Shutdown();

  // Two human players: six slots kept.
  TypedMetaGame split(15);
  mgMetaGame::s_instance = &split;
  for (int port = 1; port <= 2; ++port) split.AddEntrant(mgEntrant(nullptr, nullptr, zorString("P"), port, nullptr));
  // The time trial cleared this attribute on the group, so it is put back for the second start.
  // The six children never left the group and can be taken over now.
  m_objects->AddAttributes(qlSceneNodeAttribute_VisibleTree);
  phDestructableSignManager::Startup(m_track);
  EXPECT_EQ(phDestructableSignManager::s_instance->GetRingCapacity(), 6);
  EXPECT_EQ(phDestructableSignManager::s_instance->GetSignCount(), 6);
}

TEST_F(SignTest, NoCollisionObjectsNoSigns) {
  // TearDown still deletes the track afterwards, so this relies on a deleted node leaving its
  // parent's list of children.
  delete m_objects;
  phDestructableSignManager::Startup(m_track);
  EXPECT_EQ(phDestructableSignManager::s_instance->GetSignCount(), 0);
  // Update and Restart have no result to check here; they just have to get through an empty list
  // of signs.
  phDestructableSignManager::s_instance->Update(c_dt);
  phDestructableSignManager::s_instance->Restart();
}

}  // namespace
