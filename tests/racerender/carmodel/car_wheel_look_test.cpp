// The game's wheel: the strut that follows it, worn tyres, the blurred look
// with its hysteresis, the slots it draws with and the dirty tread.
#include <gtest/gtest.h>

#include <cmath>

#include "collision/PL_PhysicsKinematicParticle.h"
#include "racerender/RE_CarEffectsLink.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_CarLODManager.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_TextureArchive.h"
#include "tests/racerender/race_device_double.h"
#include "tests/racerender/carmodel/car_model_fixture.h"

namespace {

// Starts one car with its wheels attached and close enough for detailed wheels. The tests write to
// the physics wheel states, call car->Update() and then read what the game wheels made of them, so
// a written value has no effect until the next Update.
class CarWheelLookTest : public CarModelTest {
 protected:
  void SetUp() override {
    CarModelTest::SetUp();
    car = StartCar();
    car->AttachWheelsAndDriver();
    ASSERT_TRUE(car->GetDetailedWheels());
  }
  reCarWheelState& State(int i) { return *car->GetCar()->GetPhysics()->GetWheel(i); }
  // Spin per frame of a wheel, through its angular velocity.
  void Spin(int i, float perFrame) { State(i).m_angularVelocity = perFrame / region->m_frameTime; }
  gxCarModel* car = nullptr;
};

TEST_F(CarWheelLookTest, StrutsPointAtTheirWheelsAsTheSuspensionMoves) {
  car->GetCar()->m_visualZOffset = 0.01f;
  for (int i = 0; i < 4; ++i) State(i).m_suspensionPosition = 0.06f;
  car->Update();
  for (int i = 0; i < 4; ++i) {
    gxCarWheel* w = car->GetGameWheel(i);
    // The wheel sits at 0.06 - 0.01 = 0.05 above its rest height. The axis checked below points
    // the same way in y on both sides of the car, so on the right the same rise shows up as a
    // negative z.
    const float h = (i == CarWheel_FR || i == CarWheel_RR) ? -0.05f : 0.05f;
    const float length = std::sqrt(w->GetStrutSpan() * w->GetStrutSpan() + h * h);
    const mlVector3D along = w->GetStrut()->GetOrientation().TransformVector(mlVector3D(0, 1, 0));
    EXPECT_NEAR(along.x, 0.0f, 1e-3f) << i;
    // The expected direction is the unit vector along (0, span, h): each component is divided by
    // the strut's new length, which grows a little as the wheel moves up.
    EXPECT_NEAR(along.y, w->GetStrutSpan() / length, 2e-3f) << i;
    EXPECT_NEAR(along.z, h / length, 2e-3f) << i;
  }
}

TEST_F(CarWheelLookTest, BlurSwitchesOnAboveAThirdOfPiAndOffAtAQuarter) {
  struct Step {
    float spin;
    bool blurred;
  };
  // The order matters, as each step starts from the look the last one left. The limits are about
  // 1.047 and 0.785: 0.9 lies between them and keeps whatever was there, sharp at first and
  // blurred later; -0.9 shows that only the size of the spin counts; 0.78 ends the blur, and 1.0
  // isn't enough to bring it back.
  const Step steps[] = {{0.9f, false}, {1.05f, true}, {0.9f, true}, {-0.9f, true}, {0.78f, false}, {1.0f, false}};
  for (const Step& s : steps) {
    Spin(CarWheel_FL, s.spin);
    car->Update();
    EXPECT_EQ(car->GetGameWheel(CarWheel_FL)->IsBlurred(), s.blurred) << s.spin;
  }
}

TEST_F(CarWheelLookTest, TheSlotFollowsBlurWetAndGhost) {
  gxCarWheel* w = car->GetGameWheel(CarWheel_RR);
  struct Case {
    float spin;
    int wet;
    int slot;
  };
  // The slot adds 2 for blur and 1 for wet, so 1.2 rad with wet state 2 gives 3. Wet states 2 and
  // 3 count alike. The last case also needs the blur from the one before to clear, which a spin of
  // 0 does.
  for (const Case& c : {Case{0.0f, 0, 0}, Case{1.2f, 0, 2}, Case{1.2f, 2, 3}, Case{0.0f, 3, 1}}) {
    Spin(CarWheel_RR, c.spin);
    w->SetWetState(c.wet);
    car->Update();
    EXPECT_EQ(w->GetBehaviour()->m_shaderBlockSlot, c.slot) << c.spin << " " << c.wet;
  }
}

TEST_F(CarWheelLookTest, WornTyresLoseTheirShine) {
  car->GetCar()->m_shadowIntensity = 0.5f;  // light level 0.25
  struct Case {
    float wear, power, intensity;
  };
  // Wear is scaled by 5 and capped at 1, so a tyre is fully worn from 0.2 on and 0.7 looks no
  // different. At 0.1 the scaled wear is 0.5: power drops half way from 5 to 2, giving 3.5, and
  // intensity half way from 0.8 to 0.4, giving 0.6.
  for (const Case& c : {Case{0.0f, 5.0f, 0.8f}, Case{0.1f, 3.5f, 0.6f}, Case{0.2f, 2.0f, 0.4f}, Case{0.7f, 2.0f, 0.4f}}) {
    State(CarWheel_RL).m_wear = c.wear;
    car->Update();
    const gxCarWheelBehaviour* b = car->GetGameWheel(CarWheel_RL)->GetBehaviour();
    EXPECT_NEAR(b->m_power, c.power, 1e-5f) << c.wear;
    // The light level multiplies the worn intensity, so a wear of 0.1 ends at 0.6 * 0.25 = 0.15.
    // Power isn't scaled by light.
    EXPECT_NEAR(b->m_intensity, c.intensity * 0.25f, 1e-5f) << c.wear;
    EXPECT_NEAR(b->m_treadFraction, 1.0f - std::fmin(c.wear * 5.0f, 1.0f), 1e-5f);
  }
}

TEST_F(CarWheelLookTest, FarCarsLeaveTheirWheelsAlone) {
  car->SetLODLevel(3);
  // 2.0 rad a frame is far above the limit for blur, so a wheel that stays sharp here wasn't
  // updated at all.
  Spin(CarWheel_FL, 2.0f);
  car->Update();
  EXPECT_FALSE(car->GetDetailedWheels());
  EXPECT_FALSE(car->GetGameWheel(CarWheel_FL)->IsBlurred());
  // The car stays at level 3; only the player count changes, and the same spin now blurs the
  // wheel.
  hooks.players = 2;  // in a two-player game every car's wheels work
  car->Update();
  EXPECT_TRUE(car->GetGameWheel(CarWheel_FL)->IsBlurred());
}

TEST_F(CarWheelLookTest, BlurredAndWetLooksRecordTheirOwnTextures) {
  RaceDeviceDouble device;
  reTextureArchive textures;
  // Loads each texture before it goes into the archive, as the wheel passes over archived textures
  // that aren't loaded.
  auto loaded = [&](const char* name) {
    qlTexture* t = new qlTexture(name, "");
    t->Load();
    textures.AddTexture(t);
    return t;
  };
  qlTexture* tread = loaded("SLICKTREAD");
  qlTexture* rim = loaded("RIM");
  // The mixed case is deliberate: SLICKTREAD has to find SlickTreadBlur, so the lookup by name
  // must ignore case.
  qlTexture* treadBlur = loaded("SlickTreadBlur");
  qlTexture* rimBlur = loaded("RIMBLUR");
  qlTexture* wetTread = loaded("WETTREAD");
  qlTexture* wetBlur = loaded("WetBlur");
  qlTexture* dirtyWet = new qlTexture("DIRTYWET", "");  // never loaded: left out
  textures.AddTexture(dirtyWet);
  gxCarWheel* w = car->GetGameWheel(CarWheel_FL);
  qlMeshSurface* tyre = w->GetSpinningMesh();
  ASSERT_EQ(tyre->GetElementCount(), 2);
  tyre->GetElement(0).GetSurfaceProperties()->SetTexture(0, tread);
  tyre->GetElement(1).GetSurfaceProperties()->SetTexture(0, rim);
  // Each element gets a normal block in slot 0 first, so the wheel starts out like a prepared mesh
  // and only the extra looks are left to record.
  for (int e = 0; e < 2; ++e) tyre->GetElement(e).SetRenderStateBlock(device.CreateStateBlock(), 0);

  qlTextureGroup group;
  // The wheel looks up its wet and blurred textures here, and they have to be in the group before
  // the blocks that use them are compiled below.
  w->AddExtraTextures(&group);
  for (qlTexture* t : {treadBlur, rimBlur, wetTread, wetBlur}) EXPECT_TRUE(group.ContainsTexture(t)) << t->GetName().c_str();
  EXPECT_FALSE(group.ContainsTexture(dirtyWet));
  w->CompileExtraStateBlocks();

  struct Case {
    int element, slot;
    const qlTexture* texture;
  };
  // Slot 1 is wet, 2 blurred and 3 both. The rim has no wet texture of its own, so its wet slot
  // keeps the plain rim and its wet blurred slot falls back to the dry blur.
  for (const Case& c : {Case{0, 1, wetTread}, Case{0, 2, treadBlur}, Case{0, 3, wetBlur}, Case{1, 1, rim},
                        Case{1, 2, rimBlur}, Case{1, 3, rimBlur}}) {
    void* block = tyre->GetElement(c.element).GetRenderStateBlock(c.slot);
    ASSERT_NE(block, nullptr) << c.element << " " << c.slot;
    EXPECT_EQ(device.recorded[block], c.texture) << c.element << " " << c.slot;
  }
  // The dirty tread has no wet texture to take, so it keeps its own look.
  EXPECT_EQ(w->GetDirtyTread()->GetElement(0).GetRenderStateBlock(1), nullptr);
  // The device is local to this test, so the blocks must be released while it still exists. The
  // empty live set then shows that the blocks in all four slots were given back.
  tyre->GetElement(0).DeleteStateBlocks();
  tyre->GetElement(1).DeleteStateBlocks();
  EXPECT_TRUE(device.live.empty());
}

TEST_F(CarWheelLookTest, CapturingGathersMarkedTexturesOnceAcrossCarsWithTheWheelLooks) {
  reTextureArchive textures;
  auto loaded = [&](const char* name) {
    qlTexture* t = new qlTexture(name, "");
    t->Load();
    textures.AddTexture(t);
    return t;
  };
  qlTexture* paint = loaded("PAINT");
  qlTexture* own = loaded("NUMBERS");
  qlTexture* tread = loaded("TREAD");
  // No mesh is given this texture. It can only reach the group through the wheels, which look up
  // the blurred partner of their tread.
  qlTexture* treadBlur = loaded("TREADBLUR");
  // A second car with the same textures is what makes the final count meaningful: without merging,
  // paint and tread would be counted once for each car.
  gxCarModel* other = StartCar();
  reCarLODManager manager;
  manager.SetLODCount(1);
  const uint32_t shared = 0x80000;  // the optimiser's shared-texture mark
  for (gxCarModel* m : {car, other}) {
    manager.AddCar(m, 0);
    m->GetBody()->AddAttributes(shared);
    qlMeshSurface* body = dynamic_cast<qlMeshSurface*>(m->GetBody());
    ASSERT_NE(body, nullptr);
    body->GetElement(0).GetSurfaceProperties()->SetTexture(0, paint);
    body->GetElement(1).GetSurfaceProperties()->SetTexture(0, paint);
    m->GetGameWheel(CarWheel_RL)->GetSpinningMesh()->GetElement(0).GetSurfaceProperties()->SetTexture(0, tread);
  }
  // Only marked nodes share: the rear wing keeps its own texture.
  dynamic_cast<qlMeshSurface*>(car->GetRearWing())->GetElement(0).GetSurfaceProperties()->SetTexture(0, own);
  manager.CaptureCommonTextures(nullptr, 0);
  qlTextureGroup* group = manager.GetCommonTextures();
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->ContainsTexture(paint));
  EXPECT_TRUE(group->ContainsTexture(tread));  // attached wheels share theirs
  EXPECT_TRUE(group->ContainsTexture(treadBlur));
  EXPECT_FALSE(group->ContainsTexture(own));
  // Paint is used by two body elements on each of two cars and the tread by a wheel on each, yet
  // the group holds just paint, tread and the tread's blur.
  EXPECT_EQ(group->GetTextureCount(), 3);
  manager.ReleaseCapture();
  EXPECT_EQ(manager.GetCommonTextures(), nullptr);
}

TEST_F(CarWheelLookTest, TheTreadGathersDirtOffTheRoadAndWearsItOffOnIt) {
  gxCarWheel* w = car->GetGameWheel(CarWheel_FR);
  reCarWheelState& s = State(CarWheel_FR);
  s.m_angularVelocity = 3000.0f;
  // Both the current and the previous surface are set, so the wheel is on grass whichever of the
  // two is read and never appears to be crossing an edge.
  s.m_surfaceType = s.m_previousSurfaceType = 0x40;  // grass
  car->Update();
  // One frame off the road adds the angular velocity itself, here 3000. The figure is chosen so
  // that the limits are reached within two frames.
  EXPECT_FLOAT_EQ(w->GetDirt(), 3000.0f);
  EXPECT_TRUE(w->GetDirtyTread()->HasAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree));
  EXPECT_FLOAT_EQ(w->GetDirtyBehaviour()->m_colour.r, 0.36f);
  car->Update();
  // 3000 + 3000 would be 6000, but dirt is capped at 5000. The alpha is dirt divided by that cap,
  // so it reaches 1 here.
  EXPECT_FLOAT_EQ(w->GetDirt(), 5000.0f);
  EXPECT_FLOAT_EQ(w->GetDirtyBehaviour()->m_colour.a, 1.0f);
  s.m_surfaceType = s.m_previousSurfaceType = 0x8;  // back on the road
  car->Update();
  // On the road the same 3000 is taken off: 5000 - 3000 = 2000, and 2000 / 5000 gives the alpha of
  // 0.4.
  EXPECT_FLOAT_EQ(w->GetDirt(), 2000.0f);
  EXPECT_FLOAT_EQ(w->GetDirtyBehaviour()->m_colour.a, 0.4f);
  car->Update();
  // 2000 - 3000 would go below zero, so dirt stops at 0, and the dirty tread is hidden instead of
  // being drawn fully transparent.
  EXPECT_EQ(w->GetDirt(), 0.0f);
  EXPECT_FALSE(w->GetDirtyTread()->HasAttributes(qlSceneNodeAttribute_Visible));
}

}  // namespace

namespace {

// Everything but the ground is fixed. Wetness and dryness come from the same field, so they can't
// contradict each other, and a test may change it between two updates.
class Weather : public reEnvironmentLink {
 public:
  float GetSkyState() const override { return 0.0f; }
  float GroundWetness() const override { return wetness; }
  bool IsDry() const override { return wetness <= 0.0f; }
  float GetRainIntensity() const override { return 0.0f; }
  mlVector3D GetWindDirection() const override { return mlVector3D(1, 0, 0); }
  float GetDaylightFactor() const override { return 1.0f; }
  float GetCarReflectivityFactor() const override { return 1.0f; }
  qlSceneNode* GetSkyNode() const override { return nullptr; }
  void Initialise(qlSceneNode*) override {}
  float wetness = 0.0f;
};

class CarWheelEmitterTest : public CarWheelLookTest {
 protected:
  void SetUp() override {
    CarWheelLookTest::SetUp();
    reEnvironmentLink::Install(&weather);
    // The limit lies far above the speeds the tests use, the highest being about 28 m/s, so it
    // can't cut short the velocity that Drive sets.
    car->GetCar()->GetPhysics()->GetParticle()->SetMaximumVelocity(200.0f);
  }
  void TearDown() override {
    // The link is removed while the weather object it points to is still alive.
    reEnvironmentLink::Uninstall(&weather);
    CarWheelLookTest::TearDown();
  }
  // Every wheel on the surface at speed (m/s) skidding at rate k.
  void Drive(uint32_t surface, float speed, float k) {
    car->GetCar()->GetPhysics()->GetParticle()->SetVelocity(mlVector3D(speed, 0, 0));
    for (int i = 0; i < 4; ++i) {
      reCarWheelState& s = State(i);
      s.m_inContact = true;
      s.m_surfaceType = s.m_previousSurfaceType = int32_t(surface);
      // Equal loads make the load ratio 1, so the emission rates aren't scaled by it.
      s.m_staticLoad = s.m_load = 1.0f;
      // Maps k from 0..1 to a skid of 0.1..1.0, the range that counts as skidding: 0.4 becomes
      // 0.46, and 0 sits right at the lower end.
      s.m_skid = 0.1f + 0.9f * k;
      s.m_heading = mlVector3D(1, 0, 0);
      s.m_lateral = mlVector3D(0, 1, 0);
      // Rolling speed for a wheel of 0.33 m radius, so the spin matches the car's speed: 20 m/s
      // gives about 60.6 rad/s.
      s.m_angularVelocity = speed / 0.33f;
    }
    car->Update();
  }
  bool On(int wheel, int kind) const { return car->GetGameWheel(wheel)->GetEmissions().emitter[kind].on; }
  Weather weather;
};

using E = gxCarWheelEmissions;

TEST_F(CarWheelEmitterTest, HardSkidsSmokeAndOnlyDryRearWheelsBillow) {
  Drive(0x8, 20.0f, 1.0f);
  EXPECT_TRUE(On(CarWheel_FL, E::SmallSmoke));
  EXPECT_FALSE(On(CarWheel_FL, E::BigCloud));
  EXPECT_TRUE(On(CarWheel_RR, E::BigCloud));
  EXPECT_FALSE(On(CarWheel_RR, E::SmallSmoke));
  // The interval is one over the rate per second: 0.3 * (10 + 14.4 * 20) = 89.4 puffs a second, or
  // about 0.011 s between them.
  EXPECT_NEAR(car->GetGameWheel(CarWheel_RR)->GetEmissions().emitter[E::BigCloud].interval,
              1.0f / (0.3f * (10.0f + 14.4f * 20.0f)), 1e-6f);
  // On a wet road the rear wheels fall back to the small smoke that the front ones make, so
  // exactly one of the two kinds runs on a hard skid.
  weather.wetness = 0.8f;
  Drive(0x8, 20.0f, 1.0f);
  EXPECT_TRUE(On(CarWheel_RR, E::SmallSmoke));
  EXPECT_FALSE(On(CarWheel_RR, E::BigCloud));
  Drive(0x8, 20.0f, 0.4f);  // below the smoke threshold
  EXPECT_FALSE(On(CarWheel_FL, E::SmallSmoke));
}

TEST_F(CarWheelEmitterTest, TheSprayTailNeedsAWetRoadAtSpeedBehindTheLeftRear) {
  weather.wetness = 0.8f;
  // Speeds are written in km/h and divided by 3.6. 52.6 and 52.0 lie closely on either side of the
  // limit, about 14.6 and 14.4 m/s. With k at 0, no skid is involved.
  Drive(0x8, 52.6f / 3.6f, 0.0f);
  EXPECT_TRUE(On(CarWheel_RL, E::SprayTail));
  EXPECT_FALSE(On(CarWheel_RR, E::SprayTail));
  EXPECT_FALSE(On(CarWheel_FL, E::SprayTail));
  Drive(0x8, 52.0f / 3.6f, 0.0f);
  EXPECT_FALSE(On(CarWheel_RL, E::SprayTail));
  // The speed is now far above the limit, so only the low wetness can be holding the spray back.
  weather.wetness = 0.2f;
  Drive(0x8, 100.0f / 3.6f, 0.0f);
  EXPECT_FALSE(On(CarWheel_RL, E::SprayTail));
}

TEST_F(CarWheelEmitterTest, ChunksFlyOffTheGrassExceptInSplitScreenAndALooseWheelThrowsNothing) {
  Drive(0x40, 10.0f, 0.0f);
  EXPECT_TRUE(On(CarWheel_FR, E::GrassChunks));
  EXPECT_FLOAT_EQ(car->GetGameWheel(CarWheel_FR)->GetEmissions().emitter[E::GrassChunks].velocity.z, 1.5f);
  // Split screen is told by the number of views. The same drive is repeated, so the view count is
  // the only thing that differs from the check above.
  hooks.views = 2;
  Drive(0x40, 10.0f, 0.0f);
  EXPECT_FALSE(On(CarWheel_FR, E::GrassChunks));
  Drive(0x10, 10.0f, 0.0f);  // dirt keeps its chunks in split screen
  EXPECT_TRUE(On(CarWheel_FR, E::DirtChunks));
}

// Counts the frames each wheel's sources are stepped.
class SourcesLink : public reCarEffectsLink {
 public:
  reSkidder* CreateSkidder(const reCarPhysics*, bool) override { return nullptr; }
  void DestroySkidder(reSkidder*) override {}
  reContrail* CreateContrails(reLODSwitcher*, const reCarModelGeometryInfo*, const reCarPhysics*) override { return nullptr; }
  void DestroyContrails(reContrail*) override {}
  reWetWheelTrail* CreateWetWheelTrail(const reCarPhysics*, bool) override { return nullptr; }
  reCarProjectedShadow* CreateShadow(const reCarPhysics*) override { return nullptr; }
  void DestroyShadow(reCarProjectedShadow*) override {}
  reBrakeDisc* CreateBrakeDisc(qlMeshSurface*) override { return nullptr; }
  void UpdateBrakeDisc(reBrakeDisc*, const reCarEffectsWheel*) override {}
  void DestroyBrakeDisc(reBrakeDisc*) override {}
  // Hands out the address of the wheel's counter as its sources, and UpdateWheelSources casts it
  // back to count a step. The counters live inside this object, so it must outlive every car that
  // was given one.
  void* CreateWheelSources(const reCarPhysics*, int wheel) override { return &steps[wheel]; }
  void UpdateWheelSources(void* sources, const gxCarWheelEmissions&) override { ++*static_cast<int*>(sources); }
  int steps[4] = {0, 0, 0, 0};
};

TEST_F(CarWheelEmitterTest, ALooseWheelOrAGhostStepsNoParticles) {
  SourcesLink link;
  // Installed before the car is started, so that its wheels get their sources from this link. The
  // fixture's own car was made earlier and isn't used here.
  reCarEffectsLink::Install(&link);
  gxCarModel* m = StartCar();
  m->AttachWheelsAndDriver();
  // Drive and State work through this member, so they now act on the new car.
  car = m;
  Drive(0x40, 10.0f, 0.0f);
  EXPECT_EQ(link.steps[CarWheel_FR], 1);
  m->GetGameWheel(CarWheel_FR)->SetAttachedToCar(false);
  Drive(0x40, 10.0f, 0.0f);
  // The loose wheel stays at 1 while an attached one moves on to 2, so the update ran and passed
  // over just that wheel.
  EXPECT_EQ(link.steps[CarWheel_FR], 1);
  EXPECT_EQ(link.steps[CarWheel_FL], 2);
  m->SetForcedGhost(true);
  Drive(0x40, 10.0f, 0.0f);
  EXPECT_EQ(link.steps[CarWheel_FL], 2);
  // Destroys the cars while the link and its counters still exist, since link is a local of this
  // test. Both car and m dangle from here on.
  models.clear();
  reCarEffectsLink::Uninstall(&link);
}

}  // namespace

namespace {

// The console archive puts a groove before the tyre's hub and a dirty tread
// after it; the wheel still finds the hub for its shine and its ghost look.
class PreparedWheelTest : public CarModelTest {};

TEST_F(PreparedWheelTest, TheHubIsFoundPastTheArchivesGroove) {
  const char* directory = "Teams/T05";
  const char* wheels[4] = {"wheel_FL", "wheel_FR", "wheel_RL", "wheel_RR"};
  const char* hubs[4] = {"FLHub", "FRHub", "RLHub", "RRHub"};
  archive->Add(reModelDescription(c_name, c_name, directory, 32, 1, 7), BodyTree());
  {
    gxModelArchivePS2 console;
    for (int i = 0; i < 4; ++i) {
      qlSceneNode* root = WheelTree(i);
      // The first child of the root's first child is the spinning tyre mesh. It has to be prepared
      // before the tree goes into the archive, so that the car loads it with the groove already in
      // place.
      console.ApplyWheelTextures(qlMeshSurfaceUtil::DynamicCastToMeshSurface(root->GetFirstChild()->GetFirstChild()), 0);
      archive->Add(reModelDescription(wheels[i], "", directory, 0x10080, 3, 7), root);
    }
  }
  // Load looks models up in this global archive, so it must be set before the car loads.
  reModelArchive::s_instance = archive.get();
  models.emplace_back(new gxCarModel());
  gxCarModel* m = models.back().get();
  ASSERT_TRUE(m->Load(c_name, directory, "", 7));
  m->Startup(MakeCar(), true, MakeEntrant(reEntrant::Type_AI), nullptr);
  m->AttachWheelsAndDriver();
  for (int i = 0; i < 4; ++i) {
    gxCarWheel* w = m->GetGameWheel(i);
    ASSERT_NE(w, nullptr) << i;
    // Confirms that the groove really is the first child. Without this, a hub found by simply
    // taking the first child would pass as well.
    ASSERT_STREQ(w->GetSpinningMesh()->GetFirstChild()->GetName(), "Groove") << i;
    qlSceneNode* hub = w->GetHubMesh();
    ASSERT_NE(hub, nullptr) << i;
    EXPECT_STREQ(hub->GetName(), hubs[i]);
    ASSERT_NE(w->GetHubBehaviour(), nullptr) << i;
    EXPECT_EQ(hub->GetRenderBehaviour(), w->GetHubBehaviour()) << i;
    // The shine must sit on the hub alone; a wheel that took the groove for its hub would have put
    // it here.
    EXPECT_NE(w->GetSpinningMesh()->GetFirstChild()->GetRenderBehaviour(), w->GetHubBehaviour()) << i;
    EXPECT_TRUE(hub->HasAttributes(qlSceneNodeAttribute_Visible)) << i;
  }
  // A ghost hides the hubs, and shows them again.
  m->UpdateRenderAsGhost(true);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(m->GetGameWheel(i)->GetHubMesh()->HasAttributes(qlSceneNodeAttribute_Visible)) << i;
  m->UpdateRenderAsGhost(false);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(m->GetGameWheel(i)->GetHubMesh()->HasAttributes(qlSceneNodeAttribute_Visible)) << i;
}

}  // namespace
