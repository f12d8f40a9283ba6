// Car damage: hit points lost by the table of modes and factors, the part a
// contact strikes, sagging wings, parts coming off as debris under a motion
// interpolator, the ring of 16 interpolators, repairs and the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "car/PH_CarDamageConstruct.h"
#include "car/PH_CollisionManager.h"
#include "car/PH_Debris.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_CarWheel.h"
#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "graphics/scene/QL_SceneNode.h"
#include "sound/RE_SoundNode.h"
#include "sound/SO_CollisionSound.h"
#include "sound/UQ_SilentAudioDevice.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

using Region = phCarDamageConstruct::DamageRegion;

// A drawn car of real scene nodes: the model under a scene root, the motion
// parent under it holding both wings and the four wheel nodes.
class ModelDouble : public reCarWheelModel {
 public:
  // The tree must exist before the wheels, since each reCarWheel is built on a node already
  // parented under the motion node. The centres array has its default values by the time this body
  // runs, so it can place the wheel nodes. Only the root has a smart pointer here; the other nodes
  // are plain pointers beneath it. The wheels are declared after the root and are therefore
  // destroyed before it.
  explicit ModelDouble(reCar* car) : m_car(car) {
    root.reset(new qlSceneNode());
    model = new qlSceneNode();
    model->SetParent(root.get(), c_qlSceneNodeInsertTail);
    motion = new qlSceneNode();
    motion->SetParent(model, c_qlSceneNodeInsertTail);
    const mlVector3D wingAt[2] = {{2.1f, 0.0f, 0.15f}, {-2.0f, 0.0f, 0.9f}};
    for (int w = 0; w < 2; ++w) {
      wings[w] = new qlSceneNode();
      wings[w]->SetPosition(wingAt[w]);
      wings[w]->SetParent(motion, c_qlSceneNodeInsertTail);
    }
    for (int i = 0; i < 4; ++i) {
      qlSceneNode* n = new qlSceneNode();
      n->SetPosition(centres[i]);
      n->SetParent(motion, c_qlSceneNodeInsertTail);
      wheels[i].reset(new reCarWheel(n, this, CarWheel(i)));
    }
  }
  reCar* GetWheelCar() const override { return m_car; }
  bool GetWheelUpdateFlag() const override { return true; }
  qlSceneNode* GetDamageModelNode() override { return model; }
  qlSceneNode* GetDamageMotionParent() override { return motion; }
  // An index other than 0 or 1 gives null instead of reading past the array.
  qlSceneNode* GetWingNode(int w) const override { return w == 0 || w == 1 ? wings[w] : nullptr; }
  reCarWheel* GetDamageWheel(int w) const override { return wheels[w].get(); }
  // Both wings share one box; the index is ignored.
  void GetWingBox(int w, mlVector3D* lo, mlVector3D* hi) const override {
    *lo = boxMin;
    *hi = boxMax;
  }
  void GetDamageWheelCentres(mlVector3D c[4]) const override {
    for (int i = 0; i < 4; ++i) c[i] = centres[i];
  }
  // The calls are counted per wing because the last offset alone would not show whether a wing was
  // moved once or twice.
  void SetWingOffset(int w, const mlVector3D& o) override {
    offset[w] = o;
    ++offsetCalls[w];
  }
  void SetWingAttached(int w, bool on) override { attached[w] = on; }
  void RestartPartInterpolator(qlSceneNode* i) override { ++restarts; }
  void EmitCarbonFibre(const reCarDamageSparks& s) override { sparks.push_back(s); }

  reCar* m_car;
  std::unique_ptr<qlSceneNode> root;
  qlSceneNode* model;
  qlSceneNode* motion;
  qlSceneNode* wings[2];
  std::unique_ptr<reCarWheel> wheels[4];
  mlVector3D centres[4] = {{1.6f, 0.8f, 0.33f}, {1.6f, -0.8f, 0.33f}, {-1.4f, 0.78f, 0.34f}, {-1.4f, -0.78f, 0.34f}};
  mlVector3D boxMin{-0.3f, -0.8f, -0.1f}, boxMax{0.3f, 0.8f, 0.1f};
  mlVector3D offset[2];
  int offsetCalls[2] = {0, 0};
  bool attached[2] = {true, true};
  int restarts = 0;
  std::vector<reCarDamageSparks> sparks;
};

// How often one tone has started, and the place of its latest start.
struct Sound {
  int count = 0;
  mlVector3D at;
};
// These are globals because the voices are created inside the audio device, where a test has no
// handle on them. They outlive a fixture, so SetUp clears them.
Sound g_wingSound, g_wheelSound;

// The sound module's voices, heard: each start of the detach tones counted
// with where it sounded.
class HeardVoice : public uqSilentVoice3D {
 protected:
  // The tone and the position are only remembered here. DoPlay reads both, so they have to be set
  // before the voice starts for a detachment to be counted at the right place.
  void DoSetTone(const zorString& name) override { m_tone = name.c_str(); }
  void DoSetPosition(const mlVector3D& p) override { m_at = p; }
  // Any tone other than the two detachment ones plays without being counted.
  void DoPlay() override {
    if (m_tone == "col_BodyPartDetach") g_wingSound = {g_wingSound.count + 1, m_at};
    if (m_tone == "col_WheelDetach") g_wheelSound = {g_wheelSound.count + 1, m_at};
  }
  std::string m_tone;
  mlVector3D m_at;
};

class HeardDevice : public uqSilentAudioDevice {
 protected:
  uqVoice3D* DoCreateVoice3D(unsigned) override { return new HeardVoice(); }
};
// What the damage hooks answer. The hooks read these at each call, so a test can change the
// session after SetUp has installed them.
bool g_raceSession = false;
int32_t g_laps = 0;
bool g_lapsReal = false, g_lapsHalf = false;
std::vector<const reCar*> g_aiCars;

// Cars are compared by address, so a car counts as AI only while its pointer is in g_aiCars.
bool IsAI(const reCar* car) {
  for (const reCar* c : g_aiCars)
    if (c == car) return true;
  return false;
}

// One car: handling edges T0..T3 = 1.93, 1.27, -1.06, -1.74 (the box runs
// from -2.2 to 2.3), placed at (100, 50, 0) facing +y, moving at 20 m/s.
struct CarUnderTest {
  // An axle's edges are its wheel centre plus and minus the wheel radius: 1.6 + 0.33 = 1.93 and
  // 1.6 - 0.33 = 1.27 in front, -1.4 + 0.34 = -1.06 and -1.4 - 0.34 = -1.74 behind. One wheel
  // centre per axle is filled in, and the zone bounds expected by the tests follow from these. The
  // collision manager must already be started, because an entity is created here.
  explicit CarUnderTest(plCollisionMaterial* material) {
    car.reset(new reCar());
    reCarStaticData* d = car->GetStaticData();
    d->collisionBoxMin = mlVector3D(-2.2f, -0.9f, 0.0f);
    d->collisionBoxMax = mlVector3D(2.3f, 0.9f, 1.0f);
    d->wheels[0].centre = mlVector3D(1.6f, 0.8f, 0.33f);
    d->wheels[2].centre = mlVector3D(-1.4f, 0.78f, 0.34f);
    d->frontWheels.radius = 0.33f;
    d->rearWheels.radius = 0.34f;
    reCarPhysics* p = car->GetPhysics();
    p->m_staticData = d;
    p->GetParticle()->Initialise();
    p->GetParticle()->SetMass(600.0f);
    p->GetParticle()->SetPosition(mlVector3D(100.0f, 50.0f, 0.0f));
    // A quarter turn about z: the car's forward x becomes world +y and its left, local +y, becomes
    // world -x. The world-space expectations in the tests use this mapping.
    p->GetParticle()->SetOrientation(mlQuaternion(mlAxis_Z, 1.5707964f));
    p->GetParticle()->SetVelocity(mlVector3D(0.0f, 20.0f, 0.0f));
    p->m_collisionEntity = plCollisionManager::CreateCollisionEntity(p->GetParticle(), p->m_collisionPath, material);
    p->m_collisionEntityStart = plCollisionManager::GetStartCount();
    // With the normal straight up, the ground plane lies at the contact point's height, 0.25,
    // which the carbon fibre's ground distance is checked against.
    p->GetWheel(0)->m_groundNormal = mlVector3D(0.0f, 0.0f, 1.0f);
    p->GetWheel(0)->m_contactPoint = mlVector3D(101.0f, 51.0f, 0.25f);
    model.reset(new ModelDouble(car.get()));
  }
  reCarPhysics* Physics() const { return car->GetPhysics(); }
  std::unique_ptr<reCar> car;
  std::unique_ptr<ModelDouble> model;
};

// Builds a contact record in the car's own coordinates. Leaving out the other entity makes it a
// collision with the world. The normal is fixed at world -y, against the travel of a car placed by
// CarUnderTest.
reCarCollisionInfo Hit(float impulse, float headOn, const mlVector3D& local, plCollisionEntity* other = nullptr) {
  reCarCollisionInfo info;
  info.m_impulse = impulse;
  info.m_headOnFactor = headOn;
  info.m_localPosition = local;
  info.m_otherEntity = other;
  info.m_worldCollision = other == nullptr;
  info.m_normal = mlVector3D(0.0f, -1.0f, 0.0f);
  return info;
}

// x = 2.2 is beyond the front wheels' leading edge at 1.93, so an intact front wing takes this
// hit; x = 1.5 below lies between 1.27 and 1.93 and belongs to the front wheels.
const mlVector3D c_nose(2.2f, 0.3f, 0.2f);        // ahead of the front wheels, left
const mlVector3D c_frontRight(1.5f, -0.6f, 0.3f);  // at the front wheels, right

class CarDamageTest : public testing::Test {
 protected:
  // The hooks and the audio device instance are handed to the restorer before anything overwrites
  // them. The device comes before the collision sound, and the collision manager is started before
  // any car creates its entity.
  void SetUp() override {
    restore(phCarDamageHooks::s_isRaceSession)(phCarDamageHooks::s_getRaceLapLimit)(phCarDamageHooks::s_isAICar)(
        uqAudioDeviceBase::s_instance);
    phCarDamageHooks::s_isRaceSession = [] { return g_raceSession; };
    phCarDamageHooks::s_getRaceLapLimit = [](int32_t* laps, bool* real, bool* half) {
      *laps = g_laps;
      *real = g_lapsReal;
      *half = g_lapsHalf;
    };
    phCarDamageHooks::s_isAICar = &IsAI;
    // The race's collision sounds, whose shared node plays the detachments.
    audio.reset(new HeardDevice());
    // Made after the device, so that its voices can be the counting ones; TearDown lets go of the
    // two in the opposite order.
    sound.reset(new soCollisionSound());
    g_wingSound = g_wheelSound = Sound();
    g_raceSession = false;
    g_laps = 0;
    g_lapsReal = g_lapsHalf = false;
    g_aiCars.clear();
    collision.Startup();
    debris.Startup(44, 88, nullptr);
  }
  // The coordinator goes first because it was given raw pointers to the cars and their models. The
  // cars follow while the debris and collision managers are still running, and the sound goes
  // before its device.
  void TearDown() override {
    coordinator.reset();
    cars.clear();
    debris.Shutdown();
    collision.Shutdown();
    sound.reset();
    audio.reset();
  }
  // The first call creates the coordinator, so the mode passed with later cars has no effect; a
  // test wanting another mode must reset the coordinator first. Setting 2 lets player and AI cars
  // alike take damage. An AI car is listed before it is registered, so IsAI already answers true
  // during registration. The returned reference stays valid when more cars are added, since the
  // vector holds pointers.
  CarUnderTest& AddCar(bool ai, phCarDamageCoordinator::DamageMode mode = phCarDamageCoordinator::DamageMode_Hard) {
    if (!coordinator) {
      coordinator.reset(new phCarDamageCoordinator(mode));
      coordinator->SetDamageSetting(2);
    }
    cars.emplace_back(new CarUnderTest(plCollisionManager::GetMaterial(ai ? "AIRaceCar" : "PlayerRaceCar")));
    if (ai) g_aiCars.push_back(cars.back()->car.get());
    coordinator->Register(cars.back()->car.get(), cars.back()->model.get());
    return *cars.back();
  }
  // The car must be registered, as the lookup's result is dereferenced unchecked.
  phCarDamageConstruct& Record(const CarUnderTest& c) { return *coordinator->GetCarDamageConstruct(c.car.get()); }
  // Steps the debris and the damage as a race frame does.
  void Frame(float dt) {
    // Debris moves first, so the damage update sees this frame's piece positions and states and
    // the carrier nodes do not lag a frame behind.
    debris.Update(dt);
    coordinator->Update(dt);
  }

  // Declared first and so destroyed last, after everything that might still use the hooks or the
  // audio device.
  z8Restore restore;
  std::unique_ptr<HeardDevice> audio;
  std::unique_ptr<soCollisionSound> sound;
  phCollisionManager collision;
  phDebrisManager debris;
  std::vector<std::unique_ptr<CarUnderTest>> cars;
  std::unique_ptr<phCarDamageCoordinator> coordinator;
};

TEST_F(CarDamageTest, HitPointsLostFollowTheModeImpulseHeadOnFactorAndLaps) {
  using M = phCarDamageCoordinator::DamageMode;
  struct Case {
    const char* what;
    M mode;
    bool ai;
    bool byPlayer;
    float impulse, headOn;
    bool race;
    int32_t laps;
    // Either flag outweighs the lap count: with 3 laps given, real distance is expected to count
    // as 60 laps and half distance as 30, hence 0.375 and 0.4375 from a loss of 0.5.
    bool real, half;
    // Expected loss out of the full 1.0 each region starts with.
    float loss;
  } cases[] = {
      {"player at the minimum impact", M::DamageMode_Hard, false, false, 1800.0f, 1.0f, false, 0, false, false, 0.0f},
      {"AI at its minimum", M::DamageMode_Hard, true, false, 1500.0f, 1.0f, false, 0, false, false, 0.0f},
      {"AI above its minimum", M::DamageMode_Hard, true, false, 1800.0f, 1.0f, false, 0, false, false, 300.0f / 13500.0f},
      {"easy, full force", M::DamageMode_Easy, false, false, 15000.0f, 1.0f, false, 0, false, false, 0.4f},
      {"easy, glancing", M::DamageMode_Easy, false, false, 40000.0f, 0.0f, false, 0, false, false, 0.0f},
      {"medium, full force", M::DamageMode_Medium, false, false, 40000.0f, 1.0f, false, 0, false, false, 0.7f},
      {"hard, half way, half head-on", M::DamageMode_Hard, false, false, 8400.0f, 0.5f, false, 0, false, false, 0.25f},
      {"AI struck by a player", M::DamageMode_Easy, true, true, 40000.0f, 0.2f, false, 0, false, false, 0.4f},
      {"AI struck by an AI", M::DamageMode_Easy, true, false, 40000.0f, 0.2f, false, 0, false, false, 0.2f},
      {"race of 60 laps", M::DamageMode_Hard, false, false, 40000.0f, 0.5f, true, 60, false, false, 0.375f},
      {"race of 5 laps", M::DamageMode_Hard, false, false, 40000.0f, 0.5f, true, 5, false, false,
       0.5f * (1.0f - 0.25f * 5.0f / 60.0f)},
      {"real distance", M::DamageMode_Hard, false, false, 40000.0f, 0.5f, true, 3, true, false, 0.375f},
      {"half distance", M::DamageMode_Hard, false, false, 40000.0f, 0.5f, true, 3, false, true, 0.4375f},
      {"60 laps, not the race", M::DamageMode_Hard, false, false, 40000.0f, 0.5f, false, 60, false, false, 0.5f},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh coordinator, because AddCar applies the mode only when it creates
    // one. It is dropped before the cars it points to.
    coordinator.reset();
    cars.clear();
    g_aiCars.clear();
    // Set before AddCar, so the session's answers are in place whether they are asked for at
    // construction or at the hit.
    g_raceSession = c.race;
    g_laps = c.laps;
    g_lapsReal = c.real;
    g_lapsHalf = c.half;
    CarUnderTest& car = AddCar(c.ai, c.mode);
    // The striking car is neither registered nor listed as AI; a player's and an AI's strike
    // differ here only in the material of the collision entity. When the damaged car is a
    // player's, this car is not used and the hit counts as one with the world.
    std::unique_ptr<CarUnderTest> other(
        new CarUnderTest(plCollisionManager::GetMaterial(c.byPlayer ? "PlayerRaceCar" : "AIRaceCar")));
    const reCarCollisionInfo hit = Hit(c.impulse, c.headOn, c_nose, c.ai ? other->Physics()->GetCollisionEntity() : nullptr);
    Record(car).ApplyCollisionInfo(0.02f, &hit);
    EXPECT_NEAR(1.0f - c.loss, Record(car).GetHitPoints(Region::DamageRegion_FrontWing), 1e-5f) << c.what;
    // Released before the striking car and its entity go out of scope at the end of this pass.
    coordinator.reset();
  }
}

// The x of the contact picks the zone and the y the side. Beyond the outer edges a standing wing
// takes the hit; once it is gone, the wheel on the struck side does. Alongside an axle only the
// wheel on that side can take it, and between the axles nothing does. A region at zero hit points
// is passed over, so the answer can be None even for a hit on the car.
TEST_F(CarDamageTest, TheContactPicksTheRegionStillStanding) {
  CarUnderTest& car = AddCar(false);
  phCarDamageConstruct& r = Record(car);
  EXPECT_FLOAT_EQ(1.93f, r.GetZoneBound(0));
  EXPECT_FLOAT_EQ(-1.74f, r.GetZoneBound(3));
  struct Case {
    float x, y;
    std::vector<int> gone;  // regions at zero hit points
    Region expected;
  } cases[] = {
      {2.0f, 0.2f, {}, Region::DamageRegion_FrontWing},
      {2.0f, 0.2f, {0}, Region::DamageRegion_FrontLeftWheel},
      {2.0f, -0.2f, {0}, Region::DamageRegion_FrontRightWheel},
      {2.0f, -0.2f, {0, 3}, Region::DamageRegion_None},
      {1.5f, 0.0f, {}, Region::DamageRegion_FrontLeftWheel},  // y = 0 counts as left
      {1.5f, -0.5f, {3}, Region::DamageRegion_None},          // the left wheel intact does not take it
      {1.27f, 0.5f, {}, Region::DamageRegion_None},           // the front wheels' rear edge is between the axles
      {0.0f, 0.5f, {}, Region::DamageRegion_None},
      {-1.2f, -0.5f, {}, Region::DamageRegion_RearRightWheel},
      {-1.2f, 0.5f, {4}, Region::DamageRegion_None},
      {-2.0f, 0.5f, {}, Region::DamageRegion_RearWing},
      {-2.0f, 0.5f, {1}, Region::DamageRegion_RearLeftWheel},
      {-2.0f, -0.5f, {1, 5}, Region::DamageRegion_None},
  };
  for (const Case& c : cases) {
    // Brings all regions back to full first, so those removed for one case do not carry over into
    // the next.
    r.InitialiseHitPoint(1.0f);
    for (int g : c.gone) r.SetHitPoints(Region(g), 0.0f);
    EXPECT_EQ(c.expected, r.DetermineDamageRegion(Hit(20000.0f, 1.0f, mlVector3D(c.x, c.y, 0.3f))))
        << "x " << c.x << " y " << c.y;
  }
  // Wheels whose edges reach past the box leave a strip of it to the wings.
  reCarStaticData* d = car.car->GetStaticData();
  // The front edge would be 2.1 + 0.33 = 2.43, past the box end at 2.3, and the rear one -2.0 -
  // 0.34 = -2.34, past -2.2. Both bounds are held 0.05 inside the box, at 2.25 and -2.15, so a
  // contact at 2.26 still reaches the front wing.
  d->wheels[0].centre.x = 2.1f;
  d->wheels[2].centre.x = -2.0f;
  // A second record is built because the first one was made from the unchanged wheel positions.
  const phCarDamageConstruct wide(car.car.get(), nullptr);
  EXPECT_FLOAT_EQ(2.25f, wide.GetZoneBound(0));
  EXPECT_FLOAT_EQ(-2.15f, wide.GetZoneBound(3));
  EXPECT_EQ(Region::DamageRegion_FrontWing, wide.DetermineDamageRegion(Hit(20000.0f, 1.0f, mlVector3D(2.26f, 0.1f, 0.3f))));
}

// Starts at 0.6 so that one modest hit carries the wing across the half. The first hit must bend
// it and leave it on the car; the second lowers the hit points further without moving it again.
TEST_F(CarDamageTest, AWingSagsOnceWhenItsHitPointsFallBelowAHalf) {
  CarUnderTest& car = AddCar(false);
  phCarDamageConstruct& r = Record(car);
  qlSceneNode* wing = car.model->wings[0];
  r.SetHitPoints(Region::DamageRegion_FrontWing, 0.6f);
  const float n = (8400.0f - 1800.0f) / 13200.0f;  // 0.5
  // Dividing by the impulse share cancels it out, so the loss is exactly the numerator: 0.5 * (0.2
  // / 0.5) = 0.2, taking the wing from 0.6 to 0.4.
  const reCarCollisionInfo hit = Hit(8400.0f, 0.2f / n, c_nose);
  r.ApplyCollisionInfo(0.02f, &hit);
  EXPECT_NEAR(0.4f, r.GetHitPoints(Region::DamageRegion_FrontWing), 1e-5f);
  // Deterioration in the physics is the complement of the hit points, 1 - 0.4.
  EXPECT_NEAR(0.6f, car.Physics()->m_frontWingDamage.m_deterioration, 1e-5f);
  EXPECT_FALSE(car.Physics()->m_frontWingDamage.m_lost);
  EXPECT_EQ(1, car.model->offsetCalls[0]);
  EXPECT_FLOAT_EQ(0.3f, car.model->offset[0].y);  // knocked to the side it was hit on
  // Tipped about x by pi/60 toward the hit, barely turned off the x axis.
  const mlQuaternion q = wing->GetOrientation();
  // A positive turn about x carries the up vector toward -y, so the sine of the angle, 3 degrees,
  // shows up as a negative y.
  const mlVector3D up = q.TransformVector(mlVector3D(0, 0, 1));
  EXPECT_NEAR(std::sin(3.14159265f / 60.0f), -up.y, 2e-3f);
  EXPECT_EQ(wing->GetOrientation(), r.GetWingDamageRotation(0));  // the rest rotation is the identity
  EXPECT_EQ(car.model->motion, wing->GetParent());

  const reCarCollisionInfo again = Hit(8400.0f, 0.1f / n, c_nose);
  r.ApplyCollisionInfo(0.02f, &again);
  EXPECT_NEAR(0.3f, r.GetHitPoints(Region::DamageRegion_FrontWing), 1e-5f);
  EXPECT_EQ(1, car.model->offsetCalls[0]) << "sags once";
  EXPECT_EQ(0, g_wingSound.count);
}

// Follows one lost wing through all that must happen together: the physics flag, the sound, the
// move to a carrier node, the launched piece and the carbon fibre. The wing must not jump when it
// changes parent, so its world position is compared before and after.
TEST_F(CarDamageTest, AWingThatComesOffFliesAsDebrisUnderAnInterpolatorWhereItWas) {
  CarUnderTest& car = AddCar(false);
  phCarDamageConstruct& r = Record(car);
  qlSceneNode* wing = car.model->wings[0];
  const mlVector3D before = qlSceneUtil::GetWorldSpacePosition(wing);
  // The drawn car where its car is, as the model's update puts it.
  car.model->model->SetPosition(car.Physics()->GetParticle()->GetPosition());
  car.model->model->SetOrientation(car.Physics()->GetParticle()->GetOrientation());
  const mlVector3D worldBefore = qlSceneUtil::GetWorldSpacePosition(wing);
  // Guards the later comparisons: the car's pose must really have moved the wing, from x = 2.1 to
  // about (100, 52.1, 0.15), or a re-parenting that dropped the parent transform could go
  // unnoticed.
  ASSERT_NE(before.x, worldBefore.x);
  r.SetHitPoints(Region::DamageRegion_FrontWing, 0.3f);
  const reCarCollisionInfo hit = Hit(40000.0f, 1.0f, c_nose);
  r.ApplyCollisionInfo(0.02f, &hit);

  // The hit is worth a full 1.0 against the remaining 0.3, and the result stops at zero instead of
  // going negative.
  EXPECT_EQ(0.0f, r.GetHitPoints(Region::DamageRegion_FrontWing));
  EXPECT_TRUE(car.Physics()->m_frontWingDamage.m_lost);
  EXPECT_EQ(1.0f, car.Physics()->m_frontWingDamage.m_deterioration);
  EXPECT_FALSE(car.model->attached[0]);
  EXPECT_EQ(1, g_wingSound.count);
  EXPECT_NEAR(worldBefore.x, g_wingSound.at.x, 1e-4f);
  EXPECT_NEAR(worldBefore.y, g_wingSound.at.y, 1e-4f);
  // Re-parented in place: the interpolator above it under the scene root.
  qlSceneNode* carrier = r.GetInterpolator(Region::DamageRegion_FrontWing);
  ASSERT_NE(nullptr, carrier);
  EXPECT_EQ(carrier, wing->GetParent());
  EXPECT_EQ(wing, carrier->GetFirstChild());
  EXPECT_EQ(car.model->root.get(), carrier->GetParent());
  EXPECT_EQ(1, car.model->restarts);
  const mlVector3D now = qlSceneUtil::GetWorldSpacePosition(wing);
  EXPECT_NEAR(worldBefore.x, now.x, 1e-4f);
  EXPECT_NEAR(worldBefore.y, now.y, 1e-4f);
  EXPECT_NEAR(worldBefore.z, now.z, 1e-4f);
  // The piece launched from there: up at 7 m/s, to the car's left (world -x
  // for a car facing +y) at 0.2 m/s, with 0.8 of the car's speed.
  phDebris* piece = r.GetDebris(Region::DamageRegion_FrontWing);
  ASSERT_NE(nullptr, piece);
  EXPECT_EQ(phDebrisState_Launched, piece->GetState());
  EXPECT_EQ(phDebrisType_Wing, piece->GetKind());
  const mlVector3D v = piece->GetParticle()->GetVelocity();
  // (The car's heading comes from the fast sine and cosine.)
  EXPECT_NEAR(-0.2f, v.x, 0.02f);
  // 0.8 of the car's 20 m/s along world +y.
  EXPECT_NEAR(16.0f, v.y, 0.02f);
  EXPECT_NEAR(7.0f, v.z, 0.01f);
  // Tumbling end over end about the car's y (world -x), rolled by -0.4 about
  // its x (world +y): a hit on the left.
  const mlVector3D spin = piece->GetParticle()->GetAngularVelocity();
  EXPECT_NEAR(-8.0f, spin.x, 0.02f);
  EXPECT_NEAR(-0.4f, spin.y, 0.02f);
  EXPECT_NEAR(now.x, piece->GetParticle()->GetPosition().x, 1e-4f);
  // Carbon fibre from the contact, four more for the lost part.
  ASSERT_EQ(1u, car.model->sparks.size());
  const reCarDamageSparks& s = car.model->sparks[0];
  EXPECT_EQ(4 + 1 + 4, s.particlesPerStep);
  // The contact at (2.2, 0.3) in the car's frame, turned a quarter: left by 0.3 is world -x and
  // ahead by 2.2 is world +y, from the car at (100, 50).
  EXPECT_NEAR(100.0f - 0.3f, s.position.x, 2e-3f);
  EXPECT_NEAR(50.0f + 2.2f, s.position.y, 2e-3f);
  EXPECT_NEAR(0.2f, s.position.z, 1e-4f);
  EXPECT_NEAR(0.04f, s.remainingTime, 1e-6f);
  // The distance the car covers in the step passed in: 20 m/s * 0.02 s.
  EXPECT_NEAR(0.4f, s.displacement.y, 1e-5f);
  EXPECT_NEAR(-2.0f, s.baseVelocity.y, 1e-5f);
  EXPECT_NEAR(2.0f, s.baseVelocity.z, 1e-5f);
  EXPECT_EQ(0xFF808080u, s.colour);
  EXPECT_FLOAT_EQ(0.25f, s.groundDistance);

  // A further nose hit goes to the front-left wheel.
  const reCarCollisionInfo next = Hit(40000.0f, 0.3f, c_nose);
  // With the wing at zero the same contact passes to the wheel on its side, left because y is 0.3,
  // which loses 1.0 * 0.3.
  r.ApplyCollisionInfo(0.02f, &next);
  EXPECT_NEAR(0.7f, r.GetHitPoints(Region::DamageRegion_FrontLeftWheel), 1e-5f);
}

TEST_F(CarDamageTest, AWheelWobblesThenComesOffToItsSideAndTheVisualWheelLetsGo) {
  CarUnderTest& car = AddCar(false);
  phCarDamageConstruct& r = Record(car);
  reCarWheel* wheel = car.model->wheels[1].get();
  const reCarCollisionInfo first = Hit(40000.0f, 0.4f, c_frontRight);
  r.ApplyCollisionInfo(0.02f, &first);
  EXPECT_EQ(0.0f, wheel->GetWobbleAngle()) << "the wobble follows the hit points before the hit";
  EXPECT_NEAR(0.4f, car.Physics()->GetWheel(1)->m_deterioration, 1e-5f);
  r.ApplyCollisionInfo(0.02f, &first);
  // Full wobble is pi/30, or 6 degrees; 0.4 of it is 2.4 degrees.
  EXPECT_NEAR(0.4f * 3.14159265f / 30.0f, wheel->GetWobbleAngle(), 1e-6f);
  EXPECT_NEAR(0.8f, car.Physics()->GetWheel(1)->m_deterioration, 1e-5f);
  EXPECT_TRUE(wheel->IsAttached());

  const reCarCollisionInfo last = Hit(40000.0f, 1.0f, c_frontRight);
  r.ApplyCollisionInfo(0.02f, &last);
  EXPECT_EQ(0.0f, r.GetHitPoints(Region::DamageRegion_FrontRightWheel));
  EXPECT_FALSE(wheel->IsAttached());
  EXPECT_EQ(0.0f, wheel->GetWobbleAngle());
  EXPECT_TRUE(car.Physics()->GetWheel(1)->m_damaged);
  EXPECT_EQ(1, g_wheelSound.count);
  EXPECT_EQ(car.model->centres[1], g_wheelSound.at);  // where the wheel was: the model stands at the origin
  EXPECT_EQ(0, g_wingSound.count);
  phDebris* piece = r.GetDebris(Region::DamageRegion_FrontRightWheel);
  EXPECT_EQ(phDebrisType_Wheel, piece->GetKind());
  EXPECT_EQ(phDebrisState_Launched, piece->GetState());
  // To the car's right: world +x for a car facing +y, 3 m/s, and up 4 m/s.
  EXPECT_NEAR(3.0f, piece->GetParticle()->GetVelocity().x, 1e-3f);
  EXPECT_NEAR(4.0f, piece->GetParticle()->GetVelocity().z, 1e-3f);
  EXPECT_EQ(r.GetInterpolator(Region::DamageRegion_FrontRightWheel), wheel->GetWheelNode()->GetParent());
  // The detached wheel keeps its pose when the drawn car updates it.
  const mlVector3D kept = wheel->GetWheelNode()->GetPosition();
  // The suspension is changed so that Update has something to apply; were the wheel still
  // following the car, its node would move.
  car.Physics()->GetWheel(1)->m_suspensionPosition = 0.2f;
  wheel->Update();
  EXPECT_EQ(kept, wheel->GetWheelNode()->GetPosition());
}

// Runs one lost rear wing to the end of its life. The carrier node copies the piece's position
// while it moves; when the piece finishes, the carrier leaves the scene, its slot is freed and the
// wing stays hidden under the scene root, not under the car. Only a repair puts it back.
TEST_F(CarDamageTest, DebrisRunsItsStatesOnTheNodeThenTheNodeHidesAndTheSlotIsFreed) {
  CarUnderTest& car = AddCar(false);
  phCarDamageConstruct& r = Record(car);
  r.SetHitPoints(Region::DamageRegion_RearWing, 0.1f);
  const reCarCollisionInfo hit = Hit(40000.0f, 1.0f, mlVector3D(-2.1f, -0.2f, 0.8f));
  r.ApplyCollisionInfo(0.02f, &hit);
  qlSceneNode* carrier = r.GetInterpolator(Region::DamageRegion_RearWing);
  qlSceneNode* wing = car.model->wings[1];
  ASSERT_NE(nullptr, carrier);
  // Slots are handed out from 0, and this is the first part lost.
  EXPECT_EQ(&r, coordinator->GetInterpolatorOwner(0));
  phDebris* piece = r.GetDebris(Region::DamageRegion_RearWing);
  // Struck on the right: launched and rolled the other way.
  EXPECT_NEAR(0.2f, piece->GetParticle()->GetVelocity().x, 0.02f);
  EXPECT_NEAR(0.4f, piece->GetParticle()->GetAngularVelocity().y, 0.02f);
  std::vector<int> seen = {piece->GetState()};
  // The loop ends when the carrier is released; the limit of 80 frames, 20 seconds of simulated
  // time, keeps it from running forever if that never happens.
  for (int i = 0; i < 80 && r.GetInterpolator(Region::DamageRegion_RearWing); ++i) {
    Frame(0.25f);
    // Records only changes, so the list compared below shows the order of the states and would
    // reveal one skipped or revisited.
    if (piece->GetState() != seen.back()) seen.push_back(piece->GetState());
    if (piece->GetState() >= 1 && piece->GetState() <= 3) {
      const mlVector3D p = piece->GetParticle()->GetPosition();
      EXPECT_EQ(p, carrier->GetPosition());
    }
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), seen);
  EXPECT_EQ(nullptr, r.GetInterpolator(Region::DamageRegion_RearWing));
  EXPECT_EQ(nullptr, coordinator->GetInterpolatorOwner(0));
  EXPECT_FALSE(wing->HasAttributes(qlSceneNodeAttribute_Visible));
  EXPECT_FALSE(wing->HasAttributes(qlSceneNodeAttribute_VisibleTree));
  EXPECT_EQ(car.model->root.get(), wing->GetParent());
  EXPECT_EQ(nullptr, carrier->GetParent());
  // The slot is freed a frame before the piece itself becomes idle again.
  Frame(0.25f);
  EXPECT_EQ(phDebrisState_Idle, piece->GetState());
}

// Two cars lose all six parts, twelve in total, and the third loses five, so the seventeenth is
// its rear-left wheel. The sixteen slots are used in a ring: that wheel takes slot 0 from the
// first car's front wing, whose piece is finished early and whose node is hidden.
TEST_F(CarDamageTest, TheSeventeenthDetachmentDisablesThePartHoldingTheOldestSlot) {
  CarUnderTest& a = AddCar(false);
  CarUnderTest& b = AddCar(false);
  CarUnderTest& c = AddCar(false);
  // Ordered by region number, front wing, rear wing, then the wheels, so the index names the
  // region each contact must strike. Each hit is worth the full 1.0 and takes its part off at
  // once.
  const mlVector3D at[6] = {{2.2f, 0.1f, 0.2f},  {-2.1f, 0.1f, 0.8f}, {1.5f, 0.6f, 0.3f},
                            {1.5f, -0.6f, 0.3f}, {-1.4f, 0.6f, 0.3f}, {-1.4f, -0.6f, 0.3f}};
  CarUnderTest* order[3] = {&a, &b, &c};
  int made = 0;
  for (CarUnderTest* car : order)
    for (int region = 0; region < 6 && made < 17; ++region, ++made) {
      const reCarCollisionInfo hit = Hit(40000.0f, 1.0f, at[region]);
      Record(*car).ApplyCollisionInfo(0.02f, &hit);
      ASSERT_NE(nullptr, Record(*car).GetInterpolator(region)) << made;
    }
  phCarDamageConstruct& first = Record(a);
  EXPECT_EQ(nullptr, first.GetInterpolator(Region::DamageRegion_FrontWing));
  EXPECT_EQ(phDebrisState_Finished, first.GetDebris(Region::DamageRegion_FrontWing)->GetState());
  EXPECT_FALSE(a.model->wings[0]->HasAttributes(qlSceneNodeAttribute_Visible));
  EXPECT_EQ(&Record(c), coordinator->GetInterpolatorOwner(0));
  EXPECT_EQ(c.model->wheels[2]->GetWheelNode()->GetParent(), Record(c).GetInterpolator(4));
  // The second-oldest part keeps its slot; only the one in the way is given up.
  EXPECT_NE(nullptr, first.GetInterpolator(Region::DamageRegion_RearWing));
  // Seventeen detachments wrap round the ring of 16, leaving slot 1 as the next to go.
  EXPECT_EQ(1, coordinator->GetNextInterpolatorSlot());
}

// Brings the car into a mixed state, front wing and front-right wheel off, rear wing sagging at
// 0.4 and the rest untouched, so one repair has to undo each kind of damage.
TEST_F(CarDamageTest, ResetAndRepairPutEveryPartBack) {
  CarUnderTest& car = AddCar(false);
  phCarDamageConstruct& r = Record(car);
  qlSceneNode* wing = car.model->wings[0];
  const mlVector3D rest = wing->GetPosition();
  const reCarCollisionInfo nose = Hit(40000.0f, 1.0f, c_nose);
  const reCarCollisionInfo side = Hit(40000.0f, 1.0f, c_frontRight);
  r.ApplyCollisionInfo(0.02f, &nose);
  r.ApplyCollisionInfo(0.02f, &side);
  const reCarCollisionInfo rear = Hit(40000.0f, 0.6f, mlVector3D(-2.1f, 0.2f, 0.8f));
  r.ApplyCollisionInfo(0.02f, &rear);
  // Makes sure the wings really were displaced, so the checks after the repair cannot pass on a
  // car that was never bent.
  ASSERT_EQ(2, car.model->offsetCalls[1] + car.model->offsetCalls[0]);
  coordinator->RepairCar(car.car.get());

  for (int region = 0; region < 6; ++region) {
    EXPECT_EQ(1.0f, r.GetHitPoints(Region(region)));
    EXPECT_EQ(nullptr, r.GetInterpolator(region));
    EXPECT_EQ(phDebrisState_Idle, r.GetDebris(region)->GetState());
    EXPECT_EQ(car.model->motion, r.GetPartNode(region)->GetParent());
    EXPECT_TRUE(r.GetPartNode(region)->HasAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree));
  }
  // Compared exactly: the rest position must be put back as it was, not worked out again from the
  // offset.
  EXPECT_EQ(rest, wing->GetPosition());
  EXPECT_EQ(mlQuaternionIdentity, car.model->wings[1]->GetOrientation());
  EXPECT_EQ(car.model->centres[1], car.model->wheels[1]->GetWheelNode()->GetPosition());
  EXPECT_TRUE(car.model->attached[0]);
  EXPECT_EQ(0.0f, car.model->offset[1].y);
  EXPECT_TRUE(car.model->wheels[1]->IsAttached());
  EXPECT_EQ(0.0f, car.model->wheels[1]->GetWobbleAngle());
  EXPECT_FALSE(car.Physics()->m_frontWingDamage.m_lost);
  EXPECT_EQ(0.0f, car.Physics()->m_frontWingDamage.m_deterioration);
  EXPECT_EQ(0.0f, car.Physics()->m_rearWingDamage.m_deterioration);
  EXPECT_FALSE(car.Physics()->GetWheel(1)->m_damaged);
  EXPECT_EQ(0.0f, car.Physics()->GetWheel(1)->m_deterioration);
  EXPECT_EQ(mlQuaternionIdentity, r.GetWingDamageRotation(1));
  for (int slot = 0; slot < phCarDamageCoordinator::c_interpolatorCount; ++slot)
    EXPECT_EQ(nullptr, coordinator->GetInterpolatorOwner(slot));
  // The pieces are the record's own again: another loss spawns them.
  r.ApplyCollisionInfo(0.02f, &nose);
  // The first hit takes the wing off again. This second one goes on to the front-left wheel and
  // must leave the wing's piece in flight.
  r.ApplyCollisionInfo(0.02f, &nose);
  EXPECT_EQ(phDebrisState_Launched, r.GetDebris(0)->GetState());
}

// Setting 0 spares both cars, 1 lets only the AI car be damaged and 2 lets both. Repairs follow
// the same choice, so under setting 1 a repair leaves the player's car as it is.
TEST_F(CarDamageTest, SettingsPickWhichCarsTakeDamage) {
  CarUnderTest& player = AddCar(false);
  CarUnderTest& ai = AddCar(true);
  for (CarUnderTest* c : {&player, &ai}) {
    // The records are filled in once and stay on the cars, so each Update below meets the same hit
    // and only the setting decides whether it counts.
    c->Physics()->m_collisionInfoCount = 1;
    c->Physics()->m_collisionInfo[0] = Hit(40000.0f, 0.5f, c_nose);
  }
  coordinator->SetDamageSetting(0);
  coordinator->Update(0.02f);
  EXPECT_EQ(1.0f, Record(player).GetHitPoints(Region::DamageRegion_FrontWing));
  EXPECT_EQ(1.0f, Record(ai).GetHitPoints(Region::DamageRegion_FrontWing));
  coordinator->SetDamageSetting(1);
  coordinator->Update(0.02f);
  EXPECT_EQ(1.0f, Record(player).GetHitPoints(Region::DamageRegion_FrontWing));
  EXPECT_NEAR(0.5f, Record(ai).GetHitPoints(Region::DamageRegion_FrontWing), 1e-5f);
  Record(player).SetHitPoints(Region::DamageRegion_RearWing, 0.2f);
  coordinator->RepairCar(player.car.get());  // the player's car is not the setting's
  EXPECT_EQ(0.2f, Record(player).GetHitPoints(Region::DamageRegion_RearWing));
  coordinator->Restart();
  EXPECT_EQ(1.0f, Record(ai).GetHitPoints(Region::DamageRegion_FrontWing));
  coordinator->SetDamageSetting(2);
  coordinator->Update(0.02f);
  EXPECT_NEAR(0.5f, Record(player).GetHitPoints(Region::DamageRegion_FrontWing), 1e-5f);
  // Looking up a null car gives null instead of failing.
  EXPECT_EQ(nullptr, coordinator->GetCarDamageConstruct(nullptr));
}

// The strongest record is the one with the largest impulse, not the largest loss. The first would
// cost 7200 / 13200 = 0.55 and the second only 0.5 * 10200 / 13200 = 0.39, yet the second is
// applied. The third equals it in impulse and comes later, so it is ignored.
TEST_F(CarDamageTest, OnlyTheStrongestRecordOfTheFrameCountsTheFirstOfEqualOnes) {
  CarUnderTest& car = AddCar(false);
  reCarPhysics* p = car.Physics();
  p->m_collisionInfoCount = 3;
  p->m_collisionInfo[0] = Hit(9000.0f, 1.0f, c_nose);
  p->m_collisionInfo[1] = Hit(12000.0f, 0.5f, c_frontRight);
  p->m_collisionInfo[2] = Hit(12000.0f, 0.5f, mlVector3D(-2.1f, 0.0f, 0.8f));
  coordinator->Update(0.02f);
  EXPECT_EQ(1.0f, Record(car).GetHitPoints(Region::DamageRegion_FrontWing));
  EXPECT_EQ(1.0f, Record(car).GetHitPoints(Region::DamageRegion_RearWing));
  EXPECT_NEAR(1.0f - 0.5f * (12000.0f - 1800.0f) / 13200.0f,
              Record(car).GetHitPoints(Region::DamageRegion_FrontRightWheel), 1e-5f);
}

// Inserting a carrier moves the node beneath it and puts the carrier at the tail of the old
// parent, so root's children go from a, b to b, carrier. Detaching a node hands its children to
// its parent, in order and at the tail: b, a, and then b, child1, child2.
TEST_F(CarDamageTest, NodeSurgeryKeepsChildrenAndOrder) {
  std::unique_ptr<qlSceneNode> root(new qlSceneNode());
  qlSceneNode* a = new qlSceneNode();
  qlSceneNode* b = new qlSceneNode();
  a->SetParent(root.get(), c_qlSceneNodeInsertTail);
  b->SetParent(root.get(), c_qlSceneNodeInsertTail);
  qlSceneNode* child1 = new qlSceneNode();
  qlSceneNode* child2 = new qlSceneNode();
  child1->SetParent(a, c_qlSceneNodeInsertTail);
  child2->SetParent(a, c_qlSceneNodeInsertTail);
  // Declared after the root, so destroyed before it; by then it has been detached and has neither
  // parent nor children.
  std::unique_ptr<qlSceneNode> carrier(new qlSceneNode());
  InsertNode(a, carrier.get());
  EXPECT_EQ(root.get(), carrier->GetParent());
  EXPECT_EQ(b, root->GetChild(0));
  EXPECT_EQ(carrier.get(), root->GetChild(1));
  EXPECT_EQ(a, carrier->GetFirstChild());
  DetachNode(carrier.get());
  EXPECT_EQ(nullptr, carrier->GetParent());
  EXPECT_EQ(nullptr, carrier->GetFirstChild());
  EXPECT_EQ(a, root->GetChild(1));
  DetachNode(a);
  EXPECT_EQ(child1, root->GetChild(1));
  EXPECT_EQ(child2, root->GetChild(2));
  EXPECT_EQ(nullptr, a->GetFirstChild());
  // Detached and childless, the node belongs to no tree and has to be freed by hand; its former
  // children live on under the root.
  delete a;
  // Detaching null must do nothing.
  DetachNode(nullptr);
  SetVisible(b, false);
  // Hiding and showing change the two lowest attribute bits together.
  EXPECT_EQ(0u, b->GetAttributes() & 3u);
  SetVisible(b, true);
  EXPECT_EQ(3u, b->GetAttributes() & 3u);
}

using CarDamageDeathTest = CarDamageTest;

// Covers three misuses that must stop the program: the same car registered twice, a node the
// coordinator never handed out as an interpolator, and one car over the limit.
TEST_F(CarDamageDeathTest, TooManyCarsACarTwiceAndAnUnknownInterpolatorAreFatal) {
  // This style starts the test binary afresh for each death check instead of carrying on in a bare
  // fork, which matters when other threads may be running.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  CarUnderTest& car = AddCar(false);
  EXPECT_FATAL(coordinator->Register(car.car.get(), car.model.get()), "car registered twice");
  qlSceneNode stray;
  // The expected message is a regular expression, hence the escaped parentheses.
  EXPECT_FATAL(coordinator->DeleteDamageInterpolator(&stray), "phCarDamageCoordinator::DeleteDamageInterpolator\\(\\) failed");
  // Starts at 1 because one car is already registered, which brings the count to exactly 22.
  for (int i = 1; i < phCarDamageCoordinator::c_maximumCars; ++i) AddCar(false);
  EXPECT_EQ(22, coordinator->GetRecordCount());
  // Built outside AddCar, which would register it at once; this way the call that must fail is
  // Register alone.
  CarUnderTest extra(plCollisionManager::GetMaterial("PlayerRaceCar"));
  EXPECT_FATAL(coordinator->Register(extra.car.get(), extra.model.get()), "more than 22 cars");
}

}  // namespace
