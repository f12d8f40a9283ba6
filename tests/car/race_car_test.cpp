// The packed input word, the controller base and the race car driving from
// a controller's word on flat ground.
#include <gtest/gtest.h>

#include <cmath>

#include "car/RE_Car.h"
#include "car/RE_CarController.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "car_physics_fixture.h"
#include "z8_fatal.h"

namespace {

// A controller whose word is set directly by the test. The empty overrides keep any update from
// replacing it, so a word holds until the next Set.
class WordController : public reCarController {
 public:
  void Update() override {}
  void PutLinkControllerMessage(unsigned char) override {}
  void OnLinkControllerMessage() override {}
  void UseLatestControllerInputs() override {}
  void Set(uint32_t w) { m_packed = w; }
};

// The field is value x 127 + 127, cut to a whole number and held within 0 to 255. So 1.005 gives
// 254.6 and is stored as 254, while 128/127 just reaches 255.
TEST(CarControllerWord, AnalogFieldConversions) {
  struct Case {
    float value;
    unsigned field;
  } cases[] = {{-1.0f, 0}, {0.0f, 127}, {1.0f, 254}, {-3.0f, 0}, {128.0f / 127.0f, 255}, {1.005f, 254}, {9.0f, 255}};
  for (const Case& c : cases) {
    // Starting from all ones makes any bit cleared outside the field visible in the second check.
    const unsigned w = AnalogToPacked(0xFFFFFFFFu, c.value, 16, 0x00FF0000);
    EXPECT_EQ((w >> 16) & 255u, c.field) << c.value;
    EXPECT_EQ(w | 0x00FF0000u, 0xFFFFFFFFu) << "other bits kept";
  }
  // The way back is (field - 127) / 127, so 127 is the centre and 254, not 255, is exactly 1.
  EXPECT_FLOAT_EQ(PackedToAnalog(0x007F0000u, 16), 0.0f);
  EXPECT_FLOAT_EQ(PackedToAnalog(0x00000000u, 16), -1.0f);
  EXPECT_FLOAT_EQ(PackedToAnalog(0x00FE0000u, 16), 1.0f);
}

// Each case starts from a reset word, which is 0x007F0000: steering centred and all else clear.
// Throttle takes bits 8 to 11 and brake bits 12 to 15, in 15 steps cut downwards, so 0.99 x 15 =
// 14.85 is stored as 14. Digital left and right are bits 24 and 25, and left wins when both are
// asked for.
TEST(CarControllerWord, SettersBuildTheWord) {
  struct Case {
    const char* what;
    void (*set)(reCarController&);
    uint32_t word;
  } cases[] = {
      {"accel 0.99", [](reCarController& c) { c.SetAccelerationAnalog(0.99f); }, 0x007F0E00u},
      {"accel 1", [](reCarController& c) { c.SetAccelerationAnalog(1.0f); }, 0x007F0F00u},
      {"accel <0", [](reCarController& c) { c.SetAccelerationAnalog(-0.5f); }, 0x007F0000u},
      {"brake 2", [](reCarController& c) { c.SetBrakeAnalog(2.0f); }, 0x007FF000u},
      {"steer full left", [](reCarController& c) { c.SetSteeringAnalog(-1.0f); }, 0x00000000u},
      {"both digital", [](reCarController& c) { c.SetSteeringDigital(true, true); }, 0x017F0000u},
      {"right", [](reCarController& c) { c.SetSteeringDigital(false, true); }, 0x027F0000u},
      {"false leaves", [](reCarController& c) { c.SetBrakeDigital(false); c.SetGearUp(false); }, 0x007F0000u},
      {"buttons", [](reCarController& c) {
         c.SetAccelerationDigital(true);
         c.SetBrakeDigital(true);
         c.SetGearUp(true);
         c.SetGearDown(true);
         c.SetABSToggled();
         c.SetTCSToggled();
       }, 0xFC7F0000u},
  };
  for (const Case& k : cases) {
    WordController c;
    c.ResetControllerInputs();
    // Without a reference the controller reports zero, whatever its word holds.
    c.AddReference();
    k.set(c);
    EXPECT_EQ(c.GetControllerInputs(), k.word) << k.what;
  }
}

// Inputs set while no car holds the controller are stored but read as zero, and appear with the
// first reference. References are counted, so two adds need two removals. The pitch of 4 is also
// limited to 1.
TEST(CarControllerWord, UnreferencedControllerReportsNothingUntilAllCarsRelease) {
  WordController c;
  c.ResetControllerInputs();
  c.SetPitchAnalog(4.0f);
  EXPECT_EQ(c.GetControllerInputs(), 0u);
  EXPECT_EQ(c.GetPitchAnalog(), 0.0f);
  c.AddReference();
  c.AddReference();
  EXPECT_EQ(c.GetControllerInputs(), 0x007F0000u);
  EXPECT_EQ(c.GetPitchAnalog(), 1.0f);
  c.RemoveReference();
  EXPECT_TRUE(c.IsInUse());
  c.RemoveReference();
  EXPECT_FALSE(c.IsInUse());
}

// A straight run of sectors 10 m long along +x from x = 0, 20 m wide.
class StraightTrack : public reCarRaceLinks {
 public:
  // Answers the sector index, or -1 when the point is off the track, in which case place is left
  // untouched. The point (57, 5) gives sector 5 with position 0.7 along it and 0.25 across it,
  // counted from the side where y is 10.
  int LocateCar(const mlVector3D& p, int hint, reCarTrackPlace* place) override {
    lastHint = hint;
    if (p.x < 0.0f || p.x >= 100.0f || p.y < -10.0f || p.y > 10.0f) return -1;
    const int i = int(p.x / 10.0f);
    // The tests just need a pointer that is not null here. It does not address a real sector and
    // must not be read through.
    place->sector = reinterpret_cast<const reTrackSector*>(this);
    place->trackDistance = p.x;
    place->sectorPosition = mlVector2D(p.x / 10.0f - float(i), (10.0f - p.y) / 20.0f);
    place->sectorWorldPosition = mlVector2D(p.x, p.y);
    place->shadowIntensity = 0.0f;
    return i;
  }
  float GetTrackLength() override { return 100.0f; }
  int GetLapCount(const reCar&) override { return laps; }
  void CalculateZone(reCar&) override { ++zones; }
  int laps = 2;
  int zones = 0;
  // Starts at -2 so that it differs both from -1, no sector, and from any real index.
  int lastHint = -2;
};

// A driver link with fixed zero outputs. The speed target, look-ahead and teleport count are what
// the speed limit test can set or observe.
class AssistDriver : public reCarAiDriverLink {
 public:
  float GetTargetSpeed() override { return target; }
  void SetTargetSpeed(float v) override { target = v; }
  float GetExtraLookAhead() override { return lookAhead; }
  void SetExtraLookAhead(float m) override { lookAhead = m; }
  int GetTelemetryIndex() override { return 0; }
  void SetTelemetryIndex(int) override {}
  void TeleportUpdate() override { ++teleports; }
  float GetSteeringOutput() override { return 0.0f; }
  float GetThrottleOutput() override { return 0.0f; }
  float GetBrakeOutput() override { return 0.0f; }
  bool GetGearUpFlag() override { return false; }
  bool GetGearDownFlag() override { return false; }
  float target = 30.0f;
  float lookAhead = 0.0f;
  int teleports = 0;
};

// Puts one player car on the flat ground of the base fixture, with its own workshop and a word
// controller. No track is linked by default; tests that need one set the shared link themselves.
class RaceCarTest : public CarPhysicsTest {
 protected:
  void SetUp() override {
    CarPhysicsTest::SetUp();
    // Made once the workshop limits are loaded.
    m_workshopOwner.reset(new reCarPhysicsWorkshop());
    reCarPhysicsWorkshop& m_workshop = *m_workshopOwner;
    m_workshop.CreatePlayerHandlingSettings();
    m_workshop.SetToDefaultCarHandling(1);
    PrepareWorkshop(&m_workshop);
    m_car.reset(new reCar());
    const zorString ai = "z8AI";
    m_car->Initialise("z8int", "car", "Teams/T00", reCar::DriveMode_Normal, reCar::PhysicsMode_Player, &ai, true,
                      &m_workshop);
    // This happens before any test links a track, so a test that wants the car located must
    // teleport it again.
    m_car->TeleportCar(mlVector3D(5.0f, 0.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
    m_controller.ResetControllerInputs();
    m_car->SetController(&m_controller);
  }
  void TearDown() override {
    // The car goes before the workshop it was initialised with, and both go before the base
    // fixture takes down the collision world.
    m_car.reset();
    m_workshopOwner.reset();
    // The link may still hold the address of a track local to the test body, so it is cleared
    // before the next test.
    reCarRaceLinks::s_instance = nullptr;
    CarPhysicsTest::TearDown();
  }
  // One step of 0.02 s in the order the car needs: its own update sets the forces, the collision
  // world moves the bodies, and the car then reads the result.
  void Frame() {
    m_car->Update(0.02f);
    m_collision->Update(0.02f);
    m_car->PostCollisionUpdate();
  }
  reCarPhysicsWorkshop& Workshop() { return *m_workshopOwner; }
  float Speed() { return m_car->GetPhysics()->GetParticle()->GetSpeed(); }

  std::unique_ptr<reCarPhysicsWorkshop> m_workshopOwner;
  std::unique_ptr<reCar> m_car;
  WordController m_controller;
};

TEST_F(RaceCarTest, DrivesFromTheWordAndLocatesItself) {
  StraightTrack track;
  reCarRaceLinks::s_instance = &track;
  m_car->TeleportCar(mlVector3D(5.0f, 0.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
  EXPECT_EQ(track.zones, 1);
  EXPECT_EQ(m_car->GetSectorHint(), 0);
  m_controller.Set(0x007F0000u | reCarInput_Accelerate);
  // Two seconds of full throttle, enough to pass 12 m/s while staying on the 100 m track.
  for (int f = 0; f < 100; ++f) Frame();
  EXPECT_GT(Speed(), 12.0f);
  const float x = m_car->GetPosition().x;
  EXPECT_EQ(m_car->GetSectorHint(), int(x / 10.0f));
  EXPECT_GE(track.lastHint, 0) << "the last answer is passed back as the hint";
  EXPECT_NEAR(m_car->m_trackDistance, x, 1e-4f);
  // The track reports lap 2, and the distance counts the laps completed before it: at x = 20 the
  // value is 1.2.
  EXPECT_NEAR(m_car->m_lapDistance, 1.0f + x / 100.0f, 1e-5f);
  EXPECT_LT(m_car->m_shadowIntensity, 0.01f) << "halved towards the dark sector every frame";
  // The offset grows with the square of the speed up to 90 m/s: -0.02 at rest, 0.01 at 45 m/s,
  // where the ratio is 0.25, and 0.10 from 90 m/s on.
  EXPECT_NEAR(m_car->m_visualZOffset, std::min(Speed() * Speed() / 8100.0f, 1.0f) * 0.12f - 0.02f, 1e-4f);
}

// The rumble pack reads the car through these: speed along the track, the
// sideways part across it, the engine, the steered wheels' forces.
TEST_F(RaceCarTest, WhatTheRumblePackReads) {
  m_controller.Set(0x007F0000u | reCarInput_Accelerate);
  for (int f = 0; f < 100; ++f) Frame();
  const reRumbleCarSource& source = *m_car;
  // Starts at -1 so that an answer of player 0 is seen to have been written.
  int player = -1;
  EXPECT_TRUE(source.GetRumblePlayerIndex(&player));
  EXPECT_EQ(0, player) << "the word controller answers no player";
  EXPECT_GT(source.GetRumbleSpeed(), 12.0f);
  // Exact equality is meant: driving forward, the rumble speed is the particle's speed without any
  // filtering.
  EXPECT_EQ(Speed(), source.GetRumbleSpeed());
  EXPECT_LT(std::fabs(source.GetRumbleSidewaysSpeed()), 0.5f) << "straight ahead, nothing sideways";
  EXPECT_EQ(m_car->GetPhysics()->m_engineState.m_engineRPM, source.GetRumbleEngineRPM());
  float first = 0.0f, second = 0.0f;
  source.GetRumbleEngineLimits(&first, &second);
  EXPECT_EQ(m_car->GetStaticData()->engine.maxRPM, first);
  EXPECT_EQ(m_car->GetStaticData()->engine.maxRPMVisual, second);
  EXPECT_GT(first, 1000.0f);
  for (int i = 0; i < 4; ++i) {
    reRumbleWheel w;
    source.GetRumbleWheel(i, &w);
    const reCarWheelState* state = m_car->GetPhysics()->GetWheel(i);
    EXPECT_EQ(state->m_inContact, w.contact) << i;
    EXPECT_EQ(uint32_t(state->m_surfaceType), w.surface) << i;
    EXPECT_EQ(state->m_lateralForce, w.tyreForce) << i;
    EXPECT_FALSE(w.offTrack) << i;
  }
  // Set to a value no hit would give, so the later check shows that a recorded collision fills it
  // in.
  float impulse = -1.0f;
  EXPECT_FALSE(source.GetRumbleCollisionImpulse(&impulse)) << "nothing hit";
  reCarCollisionInfo hit;
  hit.m_impulse = 4321.0f;
  m_car->GetPhysics()->AddCollisionInfo(&hit);
  ASSERT_TRUE(source.GetRumbleCollisionImpulse(&impulse));
  EXPECT_EQ(4321.0f, impulse);
  // Without a controller there is no player to send rumble to.
  m_car->SetController(nullptr);
  EXPECT_FALSE(source.GetRumblePlayerIndex(&player));
}

TEST_F(RaceCarTest, OutsideEverySectorKeepsTheLastPlace) {
  StraightTrack track;
  reCarRaceLinks::s_instance = &track;
  m_car->TeleportCar(mlVector3D(50.0f, 0.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
  const float d = m_car->m_trackDistance;
  // At y = 40 the point is outside the 20 m width, so the lookup fails. The sector and hint are
  // cleared, but the track distance stays at its last good value.
  m_car->TeleportCar(mlVector3D(50.0f, 40.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
  EXPECT_EQ(m_car->GetTrackSector(), nullptr);
  EXPECT_EQ(m_car->GetSectorHint(), -1);
  EXPECT_EQ(m_car->m_trackDistance, d);
}

TEST_F(RaceCarTest, SteeringWheelZeroReturnsToCentreAndLeftWins) {
  // Turns on the steering wheel handling, in which a centred word must bring the steering back.
  m_controller.m_steeringWheel = 1;
  m_controller.Set(0x00000000u);  // full left, analogue
  // Steering moves towards its target over several frames, so the test gives it 0.4 s before
  // reading.
  for (int f = 0; f < 20; ++f) Frame();
  const float left = m_car->GetInput()->GetSteer();
  EXPECT_LT(left, -0.5f);
  m_controller.Set(0x007F0000u);
  Frame();
  EXPECT_GT(m_car->GetInput()->GetSteer(), left) << "centring";
  // The analogue field says full right while both digital bits are set, so an answer to the left
  // shows both priorities at once.
  m_controller.Set(0x00FE0000u | reCarInput_SteerLeft | reCarInput_SteerRight);
  for (int f = 0; f < 40; ++f) Frame();
  EXPECT_LT(m_car->GetInput()->GetSteer(), -0.5f) << "digital left beats the analogue right";
}

TEST_F(RaceCarTest, ManualGearBitsShiftOnceAndUpWins) {
  // With automatic gears on, a change of gear could come from the gearbox instead of the bits
  // under test.
  Workshop().m_automaticGears = false;
  m_controller.Set(0x007F0000u | reCarInput_Accelerate);
  for (int f = 0; f < 5; ++f) Frame();
  const int gear = m_car->GetPhysics()->GetGear();
  // Both bits are held for one frame. Taking the two in turn would cancel out, so a gain of
  // exactly one shows that up takes priority.
  m_controller.Set(0x007F0000u | reCarInput_Accelerate | reCarInput_GearUp | reCarInput_GearDown);
  Frame();
  EXPECT_EQ(m_car->GetPhysics()->GetGear(), gear + 1);
  m_controller.Set(0x007F0000u | reCarInput_Accelerate);
  Frame();
  EXPECT_EQ(m_car->GetPhysics()->GetGear(), gear + 1);
}

TEST_F(RaceCarTest, HeldInNeutralBrakesAsTheButton) {
  // The word stays neutral, so any brake input seen here comes from the hold and not from the
  // controller.
  m_car->GetPhysics()->SetHoldInNeutral(true);
  for (int f = 0; f < 10; ++f) Frame();
  EXPECT_GT(m_car->GetInput()->GetBrake(), 0.5f);
}

// Calls the limit update directly, without running frames, so that speeds and distances can be set
// by hand. The steps depend on each other: the pending reset and the limit left by one step are
// the start of the next.
TEST_F(RaceCarTest, SpeedLimit) {
  AssistDriver driver;
  StraightTrack track;
  reCarRaceLinks::s_instance = &track;
  reCarPhysics* p = m_car->GetPhysics();
  const float ultimate = m_car->GetStaticData()->ultimateMaxSpeed;
  // No AI driver: the assist is skipped even when switched on.
  Workshop().m_spinAssist = true;
  // A low starting value shows that the update writes the car's top speed back, rather than
  // leaving the limit alone.
  p->m_speedLimit = 10.0f;
  m_car->UpdateSpeedLimit(0.02f);
  EXPECT_EQ(p->m_speedLimit, ultimate);
  // Reverse gear.
  p->SetGear(-1);
  m_car->UpdateSpeedLimit(0.02f);
  EXPECT_EQ(p->m_speedLimit, m_car->GetStaticData()->maxReverseSpeed);
  p->SetGear(1);
  // Out of fuel and rolling forward.
  const float fuel = Workshop().m_fuel.value;
  Workshop().m_fuel.value = 0.0f;
  p->m_localVelocity.x = 3.0f;
  m_car->UpdateSpeedLimit(0.02f);
  EXPECT_EQ(p->m_speedLimit, 20.0f);
  // Fuel is restored, since an empty tank would hold the limit at 20 in the steps below.
  Workshop().m_fuel.value = fuel;
  // With a driver: backwards sets the pending reset, the next forward step
  // re-synchronises it, then the limit falls from the top towards the target.
  m_car->SetAiDriver(&driver);
  // From 50 to 49 is one metre backwards, which marks the reset but leaves the limit at the top
  // speed.
  m_car->m_previousTrackDistance = 50.0f;
  m_car->m_trackDistance = 49.0f;
  m_car->UpdateSpeedLimit(0.02f);
  EXPECT_TRUE(m_car->m_aiResetPending);
  EXPECT_EQ(p->m_speedLimit, ultimate);
  // 51 lies ahead of both earlier distances, so the step counts as forward whichever of them it is
  // compared with.
  m_car->m_trackDistance = 51.0f;
  m_car->UpdateSpeedLimit(0.02f);
  EXPECT_EQ(driver.teleports, 1);
  EXPECT_FALSE(m_car->m_aiResetPending);
  // The car does 40 against a target of 30. After one step the limit must lie strictly between
  // target and top speed, which shows that it comes down gradually and not in one jump.
  p->m_speedLimit = ultimate;
  p->m_localVelocity.x = 40.0f;
  m_car->UpdateSpeedLimit(0.02f);
  EXPECT_LT(p->m_speedLimit, ultimate);
  EXPECT_GT(p->m_speedLimit, driver.target);
  EXPECT_TRUE(p->m_assistActive);
  // Crossing the line forward (distance falls by most of a lap) is forward.
  m_car->m_previousTrackDistance = 99.0f;
  // The plain difference is -98 on a track of 100 m. Taken across the line it is 2 m forward, so
  // no reset may be marked.
  m_car->m_trackDistance = 1.0f;
  m_car->UpdateSpeedLimit(0.02f);
  EXPECT_FALSE(m_car->m_aiResetPending);
}

TEST_F(RaceCarTest, DriveModes) {
  m_controller.Set(0x007F0000u | reCarInput_Accelerate);
  for (int f = 0; f < 50; ++f) Frame();
  ASSERT_GT(Speed(), 5.0f);
  m_car->SetDriveMode(reCar::DriveMode_Disabled);
  // The place where the car was disabled, to show that enabling it again does not move it by more
  // than a metre.
  const mlVector3D at = m_car->GetPosition();
  m_car->SetDriveMode(reCar::DriveMode_Disabled);  // same mode: nothing
  Frame();
  m_car->SetDriveMode(reCar::DriveMode_Normal);
  EXPECT_NEAR(Speed(), 0.0f, 1e-4f) << "starts from rest";
  EXPECT_NEAR((m_car->GetPhysics()->GetParticle()->GetPosition() - at).Magnitude(), 0.0f, 1.0f);
  // The word still asks for throttle, but no frame has run since the switch, so the cleared input
  // is what is read.
  EXPECT_EQ(m_car->GetInput()->GetAccelerator(), 0.0f);
}

TEST_F(RaceCarTest, ReservedPhysicsModesAreFatal) {
  for (reCar::PhysicsMode m : {reCar::PhysicsMode_Reserved0, reCar::PhysicsMode_Reserved2, reCar::PhysicsMode_None})
    EXPECT_FATAL(m_car->SetPhysicsMode(m, &Workshop()), m == reCar::PhysicsMode_None ? "unknown physics mode"
                                                                                      : "Tavrel Physics");
}

// Serialise both writes and reads, depending on the stream behind the serialiser. Saving, driving
// on, loading and saving again must give the same bytes, which covers whatever state Serialise
// itself handles.
TEST_F(RaceCarTest, SerialisedStateRoundTrips) {
  m_controller.Set(0x007F0000u | reCarInput_Accelerate);
  for (int f = 0; f < 30; ++f) Frame();
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    m_car->Serialise(s);
  }
  const std::string bytes = out.Bytes();
  // Moves the car away from the saved state; without this, a load that did nothing would still
  // pass.
  for (int f = 0; f < 30; ++f) Frame();
  {
    // The stream is given the string's own memory, so bytes has to stay alive and unchanged during
    // the load.
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    m_car->Serialise(s);
    ASSERT_TRUE(s.Good());
  }
  bqBinaryGrowingOutputStream again;
  {
    bqSerialiser s(again);
    m_car->Serialise(s);
  }
  EXPECT_EQ(again.Bytes(), bytes);
}

}  // namespace
