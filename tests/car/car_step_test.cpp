// The whole step: driver aids, steering, stopping and righting, placement,
// running totals and the car's saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "car_physics_fixture.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"

namespace {

// Each test gets a fresh car, placed on the ground but not yet stepped; one that needs it settled
// or moving runs frames first.
class CarStepTest : public CarPhysicsTest {
 protected:
  void SetUp() override {
    CarPhysicsTest::SetUp();
    m_car = MakeCar("z8int");
  }
  // Runs up to speed (m/s) in a straight line.
  void RunUpTo(float speed) {
    // The cap is 40 s at 0.02 s a frame; if the speed is never reached, the test goes on with what
    // it has.
    for (int f = 0; f < 2000 && m_car->m_localVelocity.x < speed; ++f) {
      m_car->SetAccelPosition(1.0f);
      m_car->SetBrakePosition(0.0f);
      Step(m_car);
    }
  }
  // The newest car's workshop, so after a second MakeCar no longer m_car's.
  reCarPhysicsWorkshop& Workshop() { return *m_workshops.back(); }
  reCarPhysics* m_car = nullptr;
};

TEST_F(CarStepTest, AbsLeavesBrakesAloneBelowTheBrakeThresholdAndFreesALockedWheel) {
  RunUpTo(30.0f);
  Workshop().m_abs = true;
  // A value other than 1, so that the check below can see the reset.
  for (int i = 0; i < 4; ++i) m_car->GetWheel(i)->m_brakeScale = 0.3f;
  m_car->SetBrakePosition(0.05f);
  m_car->SetAccelPosition(0.0f);
  m_car->Update(0.02f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(1.0f, m_car->GetWheel(i)->m_brakeScale);
  m_collision->Update(0.02f);
  m_car->PostCollisionUpdate();
  // Standing still at about 30 m/s, this wheel is locked: its brake is released altogether, while
  // wheel 2, still turning, keeps full braking.
  m_car->GetWheel(0)->m_angularVelocity = 0.0f;
  m_car->SetBrakePosition(1.0f);
  m_car->Update(0.02f);
  EXPECT_TRUE(m_car->m_absActive);
  EXPECT_EQ(0.0f, m_car->GetWheel(0)->m_brakeScale);
  EXPECT_EQ(1.0f, m_car->GetWheel(2)->m_brakeScale);
}

TEST_F(CarStepTest, EmptyTankStarvesTheEngineWhateverTheTractionControl) {
  for (int mode : {0, 1, 2}) {
    Workshop().m_tractionControl = mode;
    Workshop().m_fuel.SetValue(0.0f);
    m_car->SetAccelPosition(1.0f);
    m_car->Update(0.02f);
    EXPECT_FLOAT_EQ(0.1f, m_car->m_engineState.m_outputScale) << mode;
    EXPECT_EQ(0.0f, m_car->m_tractionCutSmoothed);
    m_collision->Update(0.02f);
    m_car->PostCollisionUpdate();
  }
}

TEST_F(CarStepTest, SpeedLimiterLiftsThenBrakesHarderTheFurtherOver) {
  RunUpTo(40.0f);
  struct Case {
    float over, brake;
  } cases[] = {{2.0f, 0.0f}, {14.0f, 0.5f}, {25.0f, 1.0f}, {40.0f, 1.0f}};
  for (const Case& c : cases) {
    // Worked back from the present speed, so the excess is the table's whatever the last case
    // left: at 41 m/s, 14 over means a limit of 27 and half brake.
    m_car->m_speedLimit = std::fabs(m_car->m_localVelocity.x) - c.over;
    m_car->SetAccelPosition(1.0f);
    m_car->SetBrakePosition(0.0f);
    Workshop().m_spinAssist = false;
    // So short a step hardly changes the speed; spin assist is off because it moves the same
    // pedals.
    m_car->Update(0.0001f);
    EXPECT_EQ(0.0f, m_car->m_accelPosition) << c.over;
    EXPECT_NEAR(c.brake, m_car->m_brakePosition, 1e-3f) << c.over;
  }
}

TEST_F(CarStepTest, SpinAssistCutsThrottleInOversteerAndBrakesOff) {
  Workshop().m_spinAssist = true;
  struct Case {
    float front, rear, accel, brake;
  } cases[] = {
      {0.1f, 0.2f, 0.8f, 0.0f},   // below the threshold: nothing
      {0.1f, 0.4f, 0.0f, 0.5f},   // oversteer
      {-0.1f, 0.4f, 0.0f, 0.0f},  // spin: throttle off, brake off
      {0.4f, 0.3f, 0.1f, 0.0f},   // understeer: throttle down by |F + R|
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) {
      const float s = i < 2 ? c.front : c.rear;
      // The table gives sines, and the root is the cosine for unit length: 0.4 goes with about
      // 0.917. In the last case the throttle falls to 0.8 - (0.4 + 0.3) = 0.1.
      m_car->GetWheel(i)->m_slipAngle = mlAngleVector(s, std::sqrt(1.0f - s * s));
    }
    m_car->SetAccelPosition(0.8f);
    m_car->SetBrakePosition(0.0f);
    // Keeps the speed limiter out, since it works the same two pedals.
    m_car->m_speedLimit = 1e30f;
    m_car->Update(1e-6f);
    EXPECT_NEAR(c.accel, m_car->m_accelPosition, 1e-4f) << c.front << " " << c.rear;
    EXPECT_NEAR(c.brake, m_car->m_brakePosition, 1e-4f) << c.front << " " << c.rear;
  }
}

// Right is a negative angle. The left wheel, 0, takes three quarters of it and the right wheel, 1,
// all: -0.2 gives -0.15 and -0.2 before toe.
TEST_F(CarStepTest, RightSteerTurnsRightWithTheInnerWheelAtFullAngle) {
  m_car->m_steerInput = 0.5f;
  m_car->Update(0.02f);
  EXPECT_LT(m_car->m_steerAngle, 0.0f);
  m_collision->Update(0.02f);
  m_car->PostCollisionUpdate();
  const mlVector3D& x = m_car->GetParticle()->GetTransform().row[0];
  const float s = m_car->m_steerAngle;
  float sin0, cos0, sin1, cos1;
  mlSinCosFast(mlAngleNormalise(0.75f * s + m_car->m_staticData->wheels[0].toe), &sin0, &cos0);
  mlSinCosFast(mlAngleNormalise(s + m_car->m_staticData->wheels[1].toe), &sin1, &cos1);
  // The product of two unit vectors is a cosine, so this checks the size of the angle, not its
  // sign.
  EXPECT_NEAR(cos0, m_car->GetWheel(0)->m_heading * x, 1e-4f);
  EXPECT_NEAR(cos1, m_car->GetWheel(1)->m_heading * x, 1e-4f);
  // Both front wheels damaged: no steering in any step.
  m_car->GetWheel(0)->m_damaged = m_car->GetWheel(1)->m_damaged = true;
  Workshop().m_damage = true;
  m_car->UpdateDisabled(0.02f);
  EXPECT_EQ(0.0f, m_car->m_steerAngle);
  EXPECT_EQ(0.0f, m_car->m_steerInput);
}

TEST_F(CarStepTest, BrakingInNeutralBelowWalkingPaceStopsDead) {
  m_car->GetParticle()->SetVelocity(mlVector3D(0.8f, 0.0f, 0.0f));
  // The car keeps a local velocity beside the particle's, so both are set; heading along +x makes
  // them equal.
  m_car->m_localVelocity = mlVector3D(0.8f, 0.0f, 0.0f);
  m_car->m_holdInNeutral = true;
  m_car->SetBrakePosition(1.0f);
  m_car->Update(0.02f);
  EXPECT_EQ(0.0f, m_car->GetParticle()->GetVelocity().x);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0.0f, m_car->GetWheel(i)->m_angularVelocity);
}

TEST_F(CarStepTest, RestingCarInNeutralIsClampedOnTheFirstFrame) {
  for (int f = 0; f < 10; ++f) Step(m_car);
  const mlVector3D before = m_car->GetParticle()->GetPosition();
  m_car->GetParticle()->SetVelocity(mlVector3D(0.01f, 0.0f, 0.0f));
  m_car->Update(0.02f);
  EXPECT_EQ(0.0f, m_car->GetParticle()->GetVelocity().x);
  // Unclamped, 0.01 m/s would move the car 0.0002 m in this frame.
  EXPECT_EQ(before.x, m_car->GetParticle()->GetPosition().x);
}

TEST_F(CarStepTest, BrieflyFlippedCarIsNotRightedLater) {
  plPhysicsKinematicParticle& p = *m_car->GetParticle();
  // Held on its roof (the jacks keep it still): the timer runs.
  const mlVector3D at = p.GetPosition() + mlVector3D(0.0f, 0.0f, 2.0f);
  m_car->TeleportCar(at, mlQuaternion(mlAxis_X, mlPi));
  m_car->CarJack(0.5f);
  for (int f = 0; f < 10; ++f) m_car->Update(0.02f);
  EXPECT_GT(m_car->m_upsideDownTime, 0.0f);
  // Upright again before 5 s: the timer stops.
  m_car->TeleportCar(at, mlQuaternion(mlAxis_Z, 0.0f));
  m_car->Update(0.02f);
  EXPECT_EQ(0.0f, m_car->m_upsideDownTime);
  // Left on its roof, the car is righted after 5 s along its last heading.
  m_car->TeleportCar(at, mlQuaternion(mlAxis_X, mlPi));
  // 5 s is 250 frames of 0.02 s. Had the first flip's 0.2 s stayed on the timer, the car would
  // come upright about 10 frames early, beyond the tolerance of one.
  int f = 0;
  for (; f < 400; ++f) {
    m_car->Update(0.02f);
    if (m_car->m_upsideDownTime == 0.0f) break;
  }
  EXPECT_NEAR(250, f, 1);
  EXPECT_GT(p.GetTransform().row[2].z, 0.99f);
  EXPECT_GT(p.GetTransform().row[0].x, 0.99f);
}

TEST_F(CarStepTest, StraightRunningGetsDragAndDownforce) {
  RunUpTo(50.0f);
  m_car->m_localVelocity.y = 0.0f;
  m_car->SetAccelPosition(0.0f);
  m_car->Update(0.02f);
  // The wings' negative lift is load on the tyres.
  EXPECT_GT(m_car->GetWheel(0)->m_aeroLoad, 0.0f);
  EXPECT_GT(m_car->GetWheel(3)->m_aeroLoad, 0.0f);
  EXPECT_LT(m_car->m_forceSlots[4].x, 0.0f);  // body drag
}

TEST_F(CarStepTest, LostWingsAndThePitLane) {
  const float a = -0.3f;
  // Measured with whole wings: once lost, the rear keeps a quarter of its lift and the front none,
  // and both double their drag.
  const float cl = m_car->GetRearWingInlineCl(a), cd = m_car->GetRearWingInlineCd(a);
  const float fcl = m_car->GetFrontWingInlineCl(a), fcd = m_car->GetFrontWingInlineCd(a);
  m_car->m_rearWingDamage.m_lost = m_car->m_frontWingDamage.m_lost = true;
  EXPECT_FLOAT_EQ(0.25f * cl, m_car->GetRearWingInlineCl(a));
  EXPECT_FLOAT_EQ(2.0f * cd, m_car->GetRearWingInlineCd(a));
  EXPECT_EQ(0.0f, m_car->GetFrontWingInlineCl(a));
  EXPECT_FLOAT_EQ(2.0f * fcd, m_car->GetFrontWingInlineCd(a));
  // The wings are still marked lost, but the pit lane restores the whole values.
  m_car->m_inPitLane = true;
  EXPECT_FLOAT_EQ(fcl, m_car->GetFrontWingInlineCl(a));
  EXPECT_FLOAT_EQ(cd, m_car->GetRearWingInlineCd(a));
}

TEST_F(CarStepTest, HangingWheelCarriesNothingAndItsLoadDecays) {
  reCarWheelState& w = *m_car->GetWheel(3);
  reCarPhysics::WheelBottomOutInfo info;
  w.m_height = 0.2f;
  w.m_suspensionForce = 3000.0f;
  // The force drops to zero at once, but the load only goes down to 2000 in this call.
  m_car->Suspension(3, info);
  EXPECT_EQ(0.0f, w.m_suspensionForce);
  EXPECT_FLOAT_EQ(2000.0f, w.m_load);
  EXPECT_EQ(w.m_axle->spring.lowerLimit, w.m_suspensionPosition);
  // Bottomed out while moving away: no impulse, force still limited.
  w.m_height = -0.2f;
  // The contact moves along the normal, away from the road, hence no impulse. The cap on the force
  // is the car's weight plus the wheel's static load.
  w.m_contactVelocity = mlVector3D(0.0f, 0.0f, 1.0f);
  w.m_groundNormal = mlVector3D(0.0f, 0.0f, 1.0f);
  m_car->Suspension(3, info);
  EXPECT_TRUE(w.m_bottomedOut);
  EXPECT_EQ(0, info.m_count);
  EXPECT_LE(w.m_suspensionForce, m_car->GetParticle()->GetMass() * 9.8f + w.m_staticLoad);
}

TEST_F(CarStepTest, RollBarsMoveLoadAcrossWithinTheirLimit) {
  for (bool aids : {false, true}) {
    m_car->EnableAIDrivingAids(aids);
    reCarWheelState& l = *m_car->GetWheel(0);
    reCarWheelState& r = *m_car->GetWheel(1);
    l.m_suspensionPosition = 0.03f;
    r.m_suspensionPosition = -0.03f;
    // Set anew in each pass, as RollBars changes them in place. The limit gives 1200 and 800
    // without aids, 1250 and 750 with them.
    l.m_suspensionForce = r.m_suspensionForce = 1000.0f;
    m_car->RollBars();
    const float limit = (aids ? 0.25f : 0.2f) * 1000.0f;
    EXPECT_FLOAT_EQ(1000.0f + limit, l.m_suspensionForce);
    EXPECT_FLOAT_EQ(1000.0f - limit, r.m_suspensionForce);
  }
}

TEST_F(CarStepTest, JacksHoldTheCarRelativeToTheFirstLift) {
  const mlVector3D start = m_car->GetParticle()->GetPosition();
  m_car->CarJack(0.1f);
  // Counted from the height before the first lift, so 0.2 up, not 0.3.
  m_car->CarJack(0.2f);
  EXPECT_FLOAT_EQ(start.z + 0.2f, m_car->GetParticle()->GetPosition().z);
  for (int f = 0; f < 20; ++f) Step(m_car);
  EXPECT_FLOAT_EQ(start.z + 0.2f, m_car->GetParticle()->GetPosition().z);
  m_car->CarJack(0.0f);
  EXPECT_FALSE(m_car->m_onJacks);
}

TEST_F(CarStepTest, CollisionRecordsKeepTheFirstTenAndZoneByTheBox) {
  reCarCollisionInfo info;
  // Of impulses 0 to 11, record 9 still holds 9: later ones are dropped, not written over it, and
  // records are copies, since info has gone on to 11.
  for (int i = 0; i < 12; ++i) {
    info.m_impulse = float(i);
    m_car->AddCollisionInfo(&info);
  }
  EXPECT_EQ(10, m_car->m_collisionInfoCount);
  EXPECT_EQ(9.0f, m_car->GetCollisionInfo(9)->m_impulse);
  EXPECT_EQ(nullptr, m_car->GetCollisionInfo(10));
  m_car->Update(0.02f);
  EXPECT_EQ(0, m_car->m_collisionInfoCount);
}

TEST_F(CarStepTest, RaceStartWarpRampsOverFifteenSecondsAndRollingStartMatchesGears) {
  m_car->SetRaceStartTimeWarp(2.0f);
  // Each call returns the warp for the time gone before it, then adds its own: 2 - t / 15 at 0,
  // 7.5 and 15 s gives 2, 1.5 and 1.
  EXPECT_FLOAT_EQ(2.0f, m_car->CalculateTimeWarp(7.5f));
  EXPECT_FLOAT_EQ(1.5f, m_car->CalculateTimeWarp(7.5f));
  EXPECT_FLOAT_EQ(1.0f, m_car->CalculateTimeWarp(7.5f));
  m_car->InitiateRollingStart(40.0f);
  EXPECT_GE(m_car->GetGear(), 2);
  EXPECT_NEAR(40.0f, m_car->m_localVelocity.x, 2.0f);
}

// A car given a rolling start drives at once: the clutch is closed with the
// engine turning with the wheels, so throttle holds the speed. Open, the
// idling engine dropped first gear to neutral and the rest clamp stopped the
// car (30 m/s), or the next shift dragged the rear wheels down to it (50 m/s).
TEST_F(CarStepTest, RollingStartDrivesWithTheClutchClosed) {
  for (float speed : {30.0f, 50.0f}) {
    SCOPED_TRACE(speed);
    // A second car on the ground beside the first needs a material of its own.
    reCarPhysics* car =
        speed < 40.0f ? m_car : MakeCar("z8int", 1, mlVector3D(0.0f, 50.0f, 0.5f), 0.0f, nullptr, "AIRaceCar");
    car->InitiateRollingStart(speed);
    const reCarEngineState& e = car->m_engineState;
    EXPECT_EQ(3, e.m_clutchState);
    // A closed clutch needs engine speed to be wheel speed times total ratio; a gap would drag the
    // wheels.
    EXPECT_NEAR(car->GetWheel(2)->m_angularVelocity * e.m_totalRatio, e.m_engineVelocity, 20.0f);
    float slowest = 1e9f, rearSlip = 0.0f;
    for (int f = 0; f < 150; ++f) {
      car->SetAccelPosition(0.6f);
      car->SetBrakePosition(0.0f);
      Step(car);
      slowest = std::min(slowest, car->m_localVelocity.x);
      rearSlip = std::min(rearSlip, car->GetWheel(2)->m_slipRatio);
    }
    EXPECT_GT(slowest, speed - 1.0f);
    // rearSlip keeps the most negative slip, a rear wheel turning slower than the road passes.
    EXPECT_GT(rearSlip, -0.1f);
  }
}

TEST_F(CarStepTest, FuelBurnsLightensTheCarAndTyresWear) {
  reCarPhysicsWorkshop& w = Workshop();
  w.m_fuelConsumption = 1;
  w.m_tyreWear = true;
  const float fuel = w.m_fuel.value;
  const float mass = m_car->GetParticle()->GetMass();
  RunUpTo(40.0f);
  EXPECT_LT(w.m_fuel.value, fuel);
  // Each unit of fuel missing from a full tank takes off 0.75: 10 units make 7.5.
  EXPECT_FLOAT_EQ(110.0f + m_car->m_staticData->mass - 0.75f * (w.m_fuel.maximum - w.m_fuel.value),
                  m_car->GetParticle()->GetMass());
  EXPECT_LT(m_car->GetParticle()->GetMass(), mass);
  EXPECT_GT(m_car->GetWheel(0)->m_wear, 0.0f);
  EXPECT_NEAR(0.275f / 0.225f, m_car->GetWheel(0)->m_wear / m_car->GetWheel(2)->m_wear, 1e-3f);
  EXPECT_GT(m_car->m_tripComputer->m_distance, 0.0f);
  // Fresh tyres through the set-up.
  w.SetTyreType(1);
  EXPECT_EQ(0.0f, m_car->GetWheel(0)->m_wear);
}

// ---------------------------------------------------------------------------
// The saved state.

TEST_F(CarStepTest, StateReaderRefusesBadVersionsAndItems) {
  const std::string good = SaveState(m_car);
  struct Case {
    int offset;
    int32_t value;
    const char* message;
  } cases[] = {
      {0, 7, "reCarPhysics: data version 7, code version 8"},
      {4, 1, "reCarPhysics::Serialise - Version number mismatch"},
  };
  for (const Case& c : cases) {
    // A fresh copy leaves one wrong field per case: offset 0 is byte 4, the data version, and
    // offset 4 is byte 8.
    std::string bad = good;
    // After the "BREM" header.
    std::memcpy(&bad[4 + size_t(c.offset)], &c.value, 4);
    EXPECT_FATAL(LoadState(m_car, bad), c.message);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Other drive modes, and the step's allocations.

namespace {

// Counts calls to new and never falls on delete, so equal readings mean no allocation at all, not
// just a balanced one.
size_t g_allocations = 0;

}  // namespace

// Replaces operator new for the whole program; the default array form calls it too. malloc(0) may
// return null, which would pass for failure, so at least one byte is asked for.
void* operator new(size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The memory is malloc's, so both forms, plain and sized, must use free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

TEST_F(CarStepTest, StepAndPostCollisionUpdateAllocateNothing) {
  m_workshops.back()->m_fuelConsumption = 1;
  m_workshops.back()->m_tyreWear = true;
  m_workshops.back()->m_damage = true;
  m_car->GetWheel(1)->m_damaged = true;
  // A direct call can't be optimised away as a new expression may, so the probe is sure to be
  // counted.
  const size_t probe = g_allocations;
  ::operator delete(::operator new(4));
  ASSERT_EQ(probe + 1, g_allocations);  // the counter sees the program's allocations
  // Read again, since the assertion itself may allocate; an assertion in the loop could upset the
  // count likewise.
  const size_t before = g_allocations;
  for (int f = 0; f < 200; ++f) {
    m_car->SetAccelPosition(1.0f);
    m_car->m_steerInput = 0.3f;
    Step(m_car);
  }
  EXPECT_EQ(before, g_allocations);
}

TEST_F(CarStepTest, FlyDisabledAndSlaveSteps) {
  plPhysicsKinematicParticle& p = *m_car->GetParticle();
  // Fly: thrust along the nose, no ground.
  const mlVector3D start = p.GetPosition();
  m_car->SetAccelPosition(1.0f);
  for (int f = 0; f < 10; ++f) m_car->UpdateFly(0.02f);
  EXPECT_GT(p.GetPosition().x, start.x + 1.0f);
  EXPECT_EQ(2, m_car->m_teleportFrames);
  // Disabled: steering only.
  m_car->ClearCorePhysicsState();
  const mlVector3D held = p.GetPosition();
  m_car->m_steerInput = 1.0f;
  m_car->UpdateDisabled(0.02f);
  EXPECT_LT(m_car->m_steerAngle, 0.0f);
  EXPECT_EQ(held, p.GetPosition());
  // Slave: placed from outside, the wheels roll with the move.
  m_car->TeleportCar(mlVector3D(0.0f, 0.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
  m_car->PutOnGround();
  for (int f = 0; f < 20; ++f) {
    const mlVector3D q = p.GetPosition();
    // 0.2 m in 0.02 s is 10 m/s; a wheel of 0.33 m radius would roll at about 30 rad/s, well above
    // 5.
    m_car->SetXYPositionOrientation(mlVector3D(q.x + 0.2f, q.y, q.z), mlVector3D(1.0f, 0.0f, 0.0f));
    m_car->UpdateSlave(0.02f);
    m_collision->Update(0.02f);
    m_car->PostCollisionUpdate();
  }
  EXPECT_GT(m_car->GetWheel(2)->m_angularVelocity, 5.0f);
  EXPECT_EQ(3, m_car->m_engineState.m_clutchState);
}

}  // namespace
