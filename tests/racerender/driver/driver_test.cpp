// The animated driver: what a clone finds, how the wheel, hands and head
// follow the car, and how culling thins the figure out.
#include <gtest/gtest.h>

#include <cmath>

#include "car/RE_CarPhysicsWheel.h"
#include "foundation/ML_Random.h"
#include "racerender/GX_CarRenderBehaviours.h"
#include "racerender/GX_TachoAnimation.h"
#include "tests/racerender/driver/driver_fixture.h"

namespace {

// The angle of the neck's turn away from where it started, and its axis.
float TurnFrom(const mlQuaternion& from, const mlQuaternion& to, mlVector3D* axis) {
  // For unit quaternions the conjugate cancels the starting pose, so two equal orientations give
  // the identity and an angle of zero.
  const mlQuaternion d = from.Conjugate() * to;
  const float s = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // With no turn the vector part has no length to divide by. The axis is then zero, so a caller's
  // angle times axis.x is zero too.
  if (axis) *axis = s > 0 ? mlVector3D(d.x / s, d.y / s, d.z / s) : mlVector3D(0, 0, 0);
  // A quaternion and its negative are the same rotation. The angle's size comes from |w| and stays
  // within pi; a negative w flips its sign just as the vector part flips the axis, so angle times
  // axis is the same for both forms. Callers multiply by axis.x to get a signed turn about X.
  return 2.0f * std::atan2(s, std::fabs(d.w)) * (d.w < 0 ? -1.0f : 1.0f);
}

TEST_F(DriverTest, ACloneFindsEveryNamedNodeAndController) {
  EXPECT_EQ(manager->CloneDriver(), nullptr) << "no geometry, no driver";
  manager->Adopt(DriverFigure());
  reAnimationDriver* d = Clone();
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->GetName(), "Driver");
  EXPECT_EQ(d->GetActor()->GetParent(), d);
  for (qlSceneNode* n : {d->GetNeck(), d->GetLeftArm(), d->GetRightArm(), d->GetWheel(), d->GetTorso()}) {
    ASSERT_NE(n, nullptr);
    EXPECT_NE(n, d->GetActor()) << "the actor's copy, not the prototype";
  }
  EXPECT_STREQ(d->GetWheel()->GetName(), "wheel_geo");
  // The figure's neck starts turned 0.2 about Y, so a neutral pose left at the identity would fail
  // here.
  EXPECT_EQ(d->GetNeutralNeckOrientation(), mlQuaternion(mlAxis_Y, 0.2f));
  ASSERT_NE(d->GetWheelTurn(), nullptr);
  EXPECT_TRUE(d->GetWheelTurn()->IsPlaying());
  // Playing at speed zero keeps the stream active while its time stands still until the steering
  // sets it.
  EXPECT_EQ(d->GetWheelTurn()->GetPlaybackSpeed(), 0.0f);
  for (int hand = 0; hand < 2; ++hand)
    for (int a = 0; a < reAnimationDriver::c_handAnimCount; ++a) {
      yqAnimationController* c = hand ? d->GetRightHand(a) : d->GetLeftHand(a);
      ASSERT_NE(c, nullptr) << hand << " " << a;
      EXPECT_EQ(c->IsPlaying(), a == reAnimationDriver::DriverAnim_Turn) << hand << " " << a;
      // Only the pump may loop: the lift and the lowering have to stop by themselves, because
      // their stopping is what moves the hand to its next state.
      EXPECT_EQ(c->GetPlaybackType() == yqAnimationPlayback_Loop, a == reAnimationDriver::DriverAnim_Pump);
    }
  EXPECT_EQ(d->GetLeftHandState(), reAnimationDriver::DriverAnim_Turn);
}

TEST_F(DriverTest, NodesAndControllersMissingFromTheFigureAreSkipped) {
  // Leaving out RUpperArm drops its glove as well, while the streams RHandUp, RPump and RHandDown
  // stay in the set with no node to turn.
  manager->Adopt(DriverFigure({"Neck_geo", "RUpperArm", "WheelTurn", "RHandTurn", "LPump"}));
  gxCarModel* m = StartCar();
  reAnimationDriver* d = DriverOf(m);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetNeck(), nullptr);
  EXPECT_EQ(d->GetRightArm(), nullptr);
  EXPECT_EQ(d->GetWheelTurn(), nullptr);
  EXPECT_EQ(d->GetRightHand(reAnimationDriver::DriverAnim_Turn), nullptr);
  EXPECT_EQ(d->GetNeutralNeckOrientation(), mlQuaternionIdentity);
  m->GetCar()->GetPhysics()->m_steerAngle = 0.2f;
  // The sideways speed gives the head something to lean with, though there is no neck to turn.
  m->GetCar()->GetPhysics()->m_localVelocity = mlVector3D(40, 5, 0);
  d->Update();
  d->SetDriverToNeutralPosition();
  m->SetLODLevel(0);
  d->Cull();
  // Steering of 0.2 would put the hand at about 1.4 s; the neutral call after it brings the time
  // back to the middle of the 2 s stream.
  EXPECT_NEAR(d->GetLeftHand(0)->GetTime(), 0.5f * 2.0f, 1e-5f) << "the left hand still follows";
}

TEST_F(DriverTest, SteeringFractionFollowsTheSteeringWithABoundedJitter) {
  gxCarModel* m = StartDrivenCar();
  reAnimationDriver* d = DriverOf(m);
  ASSERT_NE(d, nullptr);
  reCarPhysics* p = m->GetCar()->GetPhysics();
  // The state whose next draw is the top of the range: the jitter at +0.02.
  uint32_t top = 0;
  while (((top * 3141u + 13867u) & 0xFFFFu) != 0xFFFFu) ++top;
  // Without jitter the fraction is 0.5 + steer / 0.988, held within 0 to 1: 0.1235 adds 0.125, and
  // full lock is at 0.494. The top draw adds 0.02 times s, where s is speed / 100 held within -0.5
  // to 0.5: 25 m/s gives 0.02 * 0.25 = 0.005, while 200 m/s gives no more than 50 does, and
  // reversing turns the sign.
  const struct {
    float steer, vx;
    bool disabled, parked;
    uint32_t seed;
    float fraction;
  } cases[] = {
      {0.0f, 0.0f, false, false, 7, 0.5f},
      {0.1235f, 0.0f, false, false, 7, 0.625f},         // no jitter at standstill
      {-0.247f, 0.0f, false, false, 7, 0.25f},
      {0.2f, 0.0f, true, false, 7, 0.5f},                // drive mode 2 holds the middle
      {0.2f, 0.0f, false, true, 7, 0.5f},                // so does the pit garage
      {0.0f, 50.0f, false, false, top, 0.51f},           // s = 0.5 from 50 m/s
      {0.0f, 200.0f, false, false, top, 0.51f},
      {0.0f, -80.0f, false, false, top, 0.49f},
      {0.0f, 25.0f, false, false, top, 0.505f},
      {0.6f, 0.0f, false, false, 7, 1.0f},               // past full lock
      {-0.6f, 0.0f, false, false, 7, 0.0f},
  };
  for (const auto& c : cases) {
    m->GetCar()->SetDriveMode(c.disabled ? reCar::DriveMode_Disabled : reCar::DriveMode_Normal);
    p->m_steerAngle = c.steer;
    p->m_localVelocity = mlVector3D(c.vx, 0, 0);
    hooks.parked = c.parked;
    // Each update moves the generator on, so it is seeded again for every case; otherwise the
    // jitter would depend on the cases before.
    random->m_state = c.seed;
    d->Update();
    EXPECT_NEAR(d->GetSteeringFraction(), c.fraction, 2e-5f) << c.steer << " " << c.vx;
    EXPECT_NE(random->m_state, c.seed) << "the shared generator advances every frame";
    EXPECT_NEAR(d->GetWheelTurn()->GetTime(), c.fraction * 2.0f, 5e-5f);
    EXPECT_NEAR(d->GetLeftHand(0)->GetTime(), c.fraction * 2.0f, 5e-5f);
    EXPECT_NEAR(d->GetRightHand(0)->GetTime(), c.fraction * 2.0f, 5e-5f);
  }
}

TEST_F(DriverTest, AHandGoesUpPumpsAndComesBackToTheWheel) {
  manager->Adopt(DriverFigure());
  reAnimationDriver* d = Clone();
  ASSERT_NE(d, nullptr);
  yqAnimationController* const hand[4] = {d->GetLeftHand(0), d->GetLeftHand(1), d->GetLeftHand(2),
                                          d->GetLeftHand(3)};
  // This local is stepped in place of the driver's own left-hand state, but the controllers in the
  // array are the driver's, indexed by DriverAnim.
  reAnimationDriver::DriverAnim state = reAnimationDriver::DriverAnim_Up;
  // A time other than zero, so that the check below shows the stopped controller was rewound.
  hand[0]->SetTime(1.0f);
  d->ChangeHandAnimation(state, hand);
  EXPECT_FALSE(hand[0]->IsPlaying());
  EXPECT_EQ(hand[0]->GetTime(), 0.0f);
  EXPECT_TRUE(hand[1]->IsPlaying());
  EXPECT_EQ(hand[1]->GetPlaybackSpeed(), 1.0f);
  d->UpdateHandAnimation(state, hand);
  EXPECT_EQ(state, reAnimationDriver::DriverAnim_Up) << "still lifting";
  // The lift lasts 0.5 s. The state changes only in the next UpdateHandAnimation, which finds the
  // controller stopped.
  hand[1]->Update(0.6f);  // past the lift's end: a once-through stream stops
  d->UpdateHandAnimation(state, hand);
  EXPECT_EQ(state, reAnimationDriver::DriverAnim_Pump);
  EXPECT_TRUE(hand[2]->IsPlaying());
  hand[2]->Update(1.0f);  // loops
  d->UpdateHandAnimation(state, hand);
  EXPECT_EQ(state, reAnimationDriver::DriverAnim_Pump);
  EXPECT_TRUE(hand[2]->IsPlaying());
  // The pump never ends by itself, so the caller has to set the state and start the lowering.
  state = reAnimationDriver::DriverAnim_Down;
  d->ChangeHandAnimation(state, hand);
  EXPECT_FALSE(hand[2]->IsPlaying());
  hand[3]->Update(0.6f);
  d->UpdateHandAnimation(state, hand);
  EXPECT_EQ(state, reAnimationDriver::DriverAnim_Turn);
  EXPECT_TRUE(hand[0]->IsPlaying());
  EXPECT_EQ(hand[0]->GetPlaybackSpeed(), 0.0f) << "the steering sets its time";
  d->Reset();
  EXPECT_EQ(d->GetLeftHandState(), reAnimationDriver::DriverAnim_Turn);
}

TEST_F(DriverTest, TheRingsAverageWhatTheyWereFed) {
  manager->Adopt(DriverFigure());
  reAnimationDriver* d = Clone();
  float tilt = 0.0f;
  // Each tilt sample weighs a tenth although the ring holds eight, so a full ring of 0.5 gives 8 *
  // 0.5 / 10 = 0.4.
  for (int i = 0; i < 8; ++i) tilt = d->TiltAngle(0.5f);
  EXPECT_NEAR(tilt, 0.4f, 1e-6f) << "eight equal samples give four fifths";
  EXPECT_NEAR(d->TiltAngle(1.3f), (7 * 0.5f + 1.3f) / 10.0f, 1e-6f) << "the oldest sample goes first";
  // The turn ring holds five samples at a fifth each; the call after this loop fills it, and a
  // following zero pushes one out to leave 0.8.
  for (int i = 0; i < 4; ++i) d->TurnAngle(1.0f);
  EXPECT_NEAR(d->TurnAngle(1.0f), 1.0f, 1e-6f);
  EXPECT_NEAR(d->TurnAngle(0.0f), 0.8f, 1e-6f);
  d->SetHeadAtNeutralPosition();
  EXPECT_NEAR(d->TurnAngle(1.0f), 0.2f, 1e-6f) << "emptied";
  EXPECT_NEAR(d->TiltAngle(1.0f), 0.1f, 1e-6f);
}

TEST_F(DriverTest, TheHeadLeansWithTheCarWithinItsLimits) {
  gxCarModel* m = StartDrivenCar();
  reAnimationDriver* d = DriverOf(m);
  ASSERT_NE(d, nullptr);
  reCarPhysics* p = m->GetCar()->GetPhysics();
  const mlQuaternion neutral = d->GetNeutralNeckOrientation();
  // Standing still the jitter is nothing; a sideways jolt tilts the head
  // about X, clamped to 17.5 degrees one way and 35 the other.
  const struct {
    // One sample in an emptied ring leans 1.5 * (vy / 9) * 0.08726646 / 10. At 300 that is 0.436,
    // cut to 0.305; at -600 it is -0.873, cut to -0.611; at -300 the -0.436 is within the limit
    // and stays.
    float vy, angle;
  } leans[] = {{300.0f, 0.30543262f}, {-600.0f, -0.61086524f}, {-300.0f, 1.5f * (-300.0f / 9.0f) * 0.08726646f / 10.0f}};
  for (const auto& c : leans) {
    // Empties the rings, so that the lean comes from this case's sample alone.
    d->SetHeadAtNeutralPosition();
    p->m_localVelocity = mlVector3D(0, c.vy, 0);
    p->m_smoothedSteerAngle = 0.3f;
    d->Update();
    mlVector3D axis;
    const float turn = TurnFrom(neutral, d->GetNeck()->GetOrientation(), &axis);
    EXPECT_NEAR(turn * axis.x, c.angle, 1e-4f) << c.vy;
    EXPECT_NEAR(std::fabs(axis.x), 1.0f, 1e-4f) << "about X alone: no steering turn outside 10 degrees";
    // TurnAngle itself adds a sample, so this probe feeds a zero; any steering sample already in
    // the ring would show in the average.
    EXPECT_NEAR(d->TurnAngle(0.0f), 0.0f, 1e-6f) << "the turn ring was not fed";
  }
  // Upright, the steering turns the head, the one sample entering twice.
  d->SetHeadAtNeutralPosition();
  p->m_localVelocity = mlVector3D(0, 0, 0);
  p->m_smoothedSteerAngle = 0.5f;
  d->Update();
  // Two samples of -0.5, opposite in sign to the steering, and the probe's zero average to -1.0 /
  // 5 = -0.2.
  EXPECT_NEAR(d->TurnAngle(0.0f), -0.2f, 1e-6f);
  mlVector3D axis;
  EXPECT_GT(std::fabs(TurnFrom(neutral, d->GetNeck()->GetOrientation(), &axis)), 0.1f);
  EXPECT_GT(std::fabs(axis.z), 0.05f) << "turned about Z as well";
}

TEST_F(DriverTest, CullingThinsTheFigureByLevel) {
  gxCarModel* m = StartDrivenCar();
  reAnimationDriver* d = DriverOf(m);
  ASSERT_NE(d, nullptr);
  // Head and arms hang below the torso, so the torso is checked by its own bit and the arms and
  // wheel by the tree bit.
  const uint32_t tree = qlSceneNodeAttribute_VisibleTree, self = qlSceneNodeAttribute_Visible;
  const struct {
    int level;
    bool arms, torso;
  } cases[] = {{0, true, true}, {1, false, true}, {2, false, false}, {3, false, false}};
  for (const auto& c : cases) {
    m->SetLODLevel(c.level);
    d->Cull();
    for (qlSceneNode* n : {d->GetLeftArm(), d->GetRightArm(), d->GetWheel()})
      EXPECT_EQ(n->HasAttributes(tree), c.arms) << c.level << " " << n->GetName();
    EXPECT_EQ(d->GetTorso()->HasAttributes(self), c.torso) << c.level;
  }
  // Beyond level 3 nothing is touched.
  d->GetTorso()->AddAttributes(self);
  d->GetLeftArm()->RemoveAttributes(tree);
  m->SetLODLevel(4);
  d->Cull();
  EXPECT_TRUE(d->GetTorso()->HasAttributes(self));
  EXPECT_FALSE(d->GetLeftArm()->HasAttributes(tree));
  // Null nodes must be accepted, since a figure may lack any of them; getting past these calls is
  // the whole check.
  reAnimationDriver::SetVisible(nullptr, true);
  reAnimationDriver::SetVisibleTree(nullptr, false);
}

TEST_F(DriverTest, TheCarModelDressesPausesAndCentresItsDriver) {
  gxCarModel* m = StartDrivenCar();
  reAnimationDriver* d = DriverOf(m);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetCarModel(), m);
  gxTachoAnimation* tacho = m->GetTachoAnimation();
  ASSERT_NE(tacho, nullptr);
  EXPECT_EQ(d->GetWheel()->GetRenderBehaviour(), tacho);
  // The tacho holds the address of the car's own engine state, so it follows the physics without
  // being fed.
  EXPECT_EQ(tacho->GetEngine(), &m->GetCar()->GetPhysics()->m_engineState);
  EXPECT_NE(dynamic_cast<gxCarReflectiveBehaviour*>(d->FindNodeCaseInsensitive("Helmet_geo")->GetRenderBehaviour()),
            nullptr);
  EXPECT_NE(dynamic_cast<gxCarDiffuseBehaviour*>(d->GetTorso()->GetRenderBehaviour()), nullptr);
  m->AttachWheelsAndDriver();
  EXPECT_EQ(d->GetParent(), m->GetMotionParent());
  EXPECT_TRUE(d->GetTorso()->HasAttributes(0x80000));
  EXPECT_FALSE(d->FindNodeCaseInsensitive("Helmet_geo")->HasAttributes(0x80000));

  reCarPhysics* p = m->GetCar()->GetPhysics();
  p->m_steerAngle = 0.2f;
  m->SetLODLevel(0);
  m->Update();
  EXPECT_FALSE(d->GetActor()->IsAnimationDisabled());
  EXPECT_GT(d->GetSteeringFraction(), 0.6f);
  m->SetLODLevel(2);  // far away: the driver waits
  p->m_steerAngle = -0.2f;
  m->Update();
  EXPECT_TRUE(d->GetActor()->IsAnimationDisabled());
  // An update would have brought the fraction down to about 0.3, so the old 0.7 shows that none
  // took place.
  EXPECT_GT(d->GetSteeringFraction(), 0.6f) << "not updated";

  // Full right lock, applied, then the neutral pose puts the wheel straight.
  d->GetActor()->SetAlwaysApply(true);
  // Past the lock of 0.494, so the fraction is 0 and the wheel stream stands at its first key,
  // +2.356 about X.
  p->m_steerAngle = -0.5f;
  m->SetLODLevel(0);
  m->Update();
  // A step of zero applies the pose without moving any stream's time.
  d->GetActor()->UpdateAnimation(0.0f);
  mlVector3D axis;
  EXPECT_NEAR(TurnFrom(mlQuaternionIdentity, d->GetWheel()->GetOrientation(), &axis) * axis.x, 2.356f, 1e-3f);
  // Turns the neck away by hand, so that the neutral call has something to undo.
  d->GetNeck()->SetOrientation(mlQuaternion(mlAxis_X, 0.4f));
  EXPECT_TRUE(m->SetDriverToNeutralPosition());
  EXPECT_EQ(d->GetSteeringFraction(), 0.5f);
  EXPECT_NEAR(d->GetWheelTurn()->GetTime(), 1.0f, 1e-6f);
  EXPECT_NEAR(d->GetLeftHand(0)->GetTime(), 1.0f, 1e-6f);
  EXPECT_EQ(d->GetNeck()->GetOrientation(), d->GetNeutralNeckOrientation());
  // Halfway between the keys +2.356 and -2.356 the wheel is straight. The test makes no
  // UpdateAnimation call after the neutral one, so that call must apply the pose itself.
  EXPECT_NEAR(TurnFrom(mlQuaternionIdentity, d->GetWheel()->GetOrientation(), nullptr), 0.0f, 1e-4f);
}

}  // namespace
