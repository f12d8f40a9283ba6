// The car's suspension, roll bars, tyre loads and aerodynamics: the wheel
// contact state as vertical wheel forces and tyre loads, and the body and
// wing forces.
#include <cmath>

#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_TrackPhysicsData.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_Serialiser.h"

namespace {

float SuspensionAbs(float x) { return x < 0.0f ? -x : x; }
float Min(float a, float b) { return a < b ? a : b; }
float Max(float a, float b) { return a > b ? a : b; }

const float c_halfAirDensity = 0.59195733f;

}  // namespace

// The calls for the single wheels add to this record, so it has to be cleared before each round of
// them.
void reCarPhysics::WheelBottomOutInfo::Clear() {
  m_count = 0;
  m_depth = 0.0f;
  m_impulse = mlVector3D();
  m_torque = mlVector3D();
}

void reCarPhysics::reCarPhysicsWingDamage::Serialise(bqSerialiser& s) {
  s.Serialise(m_deterioration);
  s.Serialise(m_lost);
}

// Turns the wheel's compression x into a force in three ranges. Past the upper limit the force is
// worked out at that limit and a bottom-out is recorded; within the travel the spring and damper
// answer; below it the wheel hangs and gives no force.
void reCarPhysics::Suspension(int i, WheelBottomOutInfo& info) {
  reCarWheelState& w = *m_wheels[i];
  const carSpring& spring = w.m_axle->spring;
  const float W = m_particle->GetMass() * 9.8f;
  w.m_bottomedOut = false;
  const float x = w.m_rideHeightOffset - w.m_height;
  float F;
  if (x > spring.upperLimit) {
    w.m_bottomedOut = true;
    SuspensionBottomOut(i, info);
    // The static load is added because the spring is measured from x = 0, where it gives nothing
    // and the static load alone holds the car.
    F = GetSuspensionForce(i, spring.upperLimit, W) + w.m_staticLoad;
  } else if (x > spring.lowerLimit) {
    F = GetSuspensionForce(i, x, W) + w.m_staticLoad;
  } else {
    w.m_suspensionPosition = spring.lowerLimit;
    // Reads the previous step's force, which is why it comes before the assignment at the end of
    // the method.
    w.m_load = 2.0f / 3.0f * w.m_suspensionForce;
    F = 0.0f;
  }
  w.m_suspensionForce = F;
}

// Runs a spring and damper through ten short steps, starting from the last position at the speed
// needed to reach x, and returns the mean reaction, held between 0 and maxForce. It also stores x,
// so a second call in the same step would see no movement.
float reCarPhysics::GetSuspensionForce(int i, float x, float maxForce) {
  reCarWheelState& w = *m_wheels[i];
  const carWheelPair& axle = *w.m_axle;
  const reCarPhysicsWorkshop& ws = *m_workshop;
  const bool front = i < 2;
  const float K = axle.springStiffness *
                  (front ? ws.suspensionFrontStiffnessMultiplier.value : ws.suspensionRearStiffnessMultiplier.value);
  const float Cc = axle.compressionDamping * (front ? ws.suspensionFrontCompressionMultiplier.value
                                                    : ws.suspensionRearCompressionMultiplier.value);
  const float Cr = axle.reboundDamping *
                   (front ? ws.suspensionFrontReboundMultiplier.value : ws.suspensionRearReboundMultiplier.value);
  const float x0 = w.m_suspensionPosition;
  float v = (x - x0) * m_inverseTimeStep;
  float xs = x0;
  const float h = 0.1f * m_timeStep;
  float sum = 0.0f;
  for (int n = 0; n < 10; ++n) {
    const float F = -K * xs - (v > 0.0f ? Cc : Cr) * v;
    // The field multiplies the force, so it works here as an inverse mass.
    v += axle.effectiveMass * F * h;
    xs += v * h;
    xs = mlClamp(xs, axle.spring.lowerLimit, axle.spring.upperLimit);
    sum -= F;
  }
  // The measured x is kept, not the simulated xs, so that the next step's speed comes from the
  // real wheel travel.
  w.m_suspensionPosition = x;
  const float R = 0.1f * sum;
  if (R < 0.0f) return 0.0f;
  return Min(R, maxForce);
}

void reCarPhysics::SuspensionBottomOut(int i, WheelBottomOutInfo& info) {
  const reCarWheelState& w = *m_wheels[i];
  if (w.m_contactVelocity * w.m_groundNormal > 0.0f) return;
  const mlVector3D& up = m_particle->GetTransform().row[2];
  mlVector3D J;
  if (w.m_surfaceType & int32_t(reSurfaceBit_Ripple)) {
    J = up * m_particle->GetBaseCollisionImpulse(w.m_centre, up);
  } else {
    J = w.m_groundNormal * (1.1f * m_particle->GetBaseCollisionImpulse(w.m_centre, w.m_groundNormal));
  }
  info.m_torque += mlVectorCross(w.m_centre - m_particle->GetWorldCenterOfMass(), J);
  // Keeps the largest component on each axis instead of the sum, so several wheels hitting
  // together do not multiply the kick: 300 and then 500 leave 500.
  for (int k = 0; k < 3; ++k)
    if (SuspensionAbs(J[k]) > SuspensionAbs(info.m_impulse[k])) info.m_impulse[k] = J[k];
  info.m_count += 1;
  info.m_depth = Max(info.m_depth, -w.m_axle->spring.upperLimit - w.m_height);
}

// Expects at least one recorded wheel, as the torque is divided by the count.
void reCarPhysics::ResolveSuspensionBottomOut(const WheelBottomOutInfo& info) {
  const float W = m_particle->GetMass() * 9.8f;
  const mlVector3D& up = m_particle->GetTransform().row[2];
  m_particle->SetPosition(m_particle->GetPosition() + up * info.m_depth);
  mlVector3D impulse = info.m_impulse;
  for (int k = 0; k < 3; ++k) impulse[k] = Min(impulse[k], 0.25f * W);
  m_particle->ApplyForceAt(impulse, m_particle->GetWorldCenterOfMass());
  mlVector3D torque = info.m_torque * (0.2f / float(info.m_count));
  for (int k = 0; k < 3; ++k) torque[k] = mlClamp(torque[k], -0.04f * W, 0.04f * W);
  m_particle->ApplyTorque(torque);
  // The impulses were passed in as forces, so a step length of 1 makes force times time equal to
  // the impulse.
  m_particle->Integrate(1.0f);
}

void reCarPhysics::RollBars() {
  const reCarPhysicsWorkshop& ws = *m_workshop;
  const mlVector3D& up = m_particle->GetTransform().row[2];
  for (int axle = 0; axle < 2; ++axle) {
    reCarWheelState& L = *m_wheels[2 * axle];
    reCarWheelState& R = *m_wheels[2 * axle + 1];
    const float K = L.m_axle->rollBarStiffness * (axle == 0 ? ws.suspensionFrontRollbarStiffnessMultiplier.value
                                                           : ws.suspensionRearRollbarStiffnessMultiplier.value);
    // A difference of 0.02 at a stiffness of 50000 gives 1000, but with 3000 on each wheel and a
    // share of 0.2 the limit is 600. The more compressed side then carries 3600 and the other
    // 2400.
    float T = SuspensionAbs(L.m_suspensionPosition - R.m_suspensionPosition) * K;
    const float limit = (m_aiDrivingAids ? 0.25f : 0.2f) * (L.m_suspensionForce + R.m_suspensionForce) * 0.5f;
    T = Min(T, limit);
    if (L.m_suspensionPosition < R.m_suspensionPosition) T = -T;
    L.m_suspensionForce = Max(L.m_suspensionForce + T, 0.0f);
    R.m_suspensionForce = Max(R.m_suspensionForce - T, 0.0f);
    // The two body forces are equal and opposite, so they roll the car without lifting it.
    const mlVector3D A = up * (0.5f * T);
    m_forceSlots[2 * axle + 1] += A;
    m_forceSlots[2 * axle] -= A;
  }
}

// Folds the angle back: 120 degrees becomes 60 and -120 becomes -60, so flow from behind is
// treated like flow from the front.
float reCarPhysics::NormaliseAngleToHalfPi(float a) {
  a = mlAngleNormalise(a);
  if (a > mlHalfPi) return mlPi - a;
  if (a < -mlHalfPi) return -mlPi - a;
  return a;
}

// Rises to 3 at 0.6981317 (40 degrees), then falls in a straight line to 0 at 1.2217305 (70
// degrees); at 55 degrees it is 1.5. The pieces meet at both ends, so the lift does not jump at
// the stall.
float reCarPhysics::WingLiftCurve(float angle) {
  const float a = NormaliseAngleToHalfPi(angle);
  const float m = SuspensionAbs(a);
  if (m < 0.6981317f) return 4.2971835f * a;
  if (m < 1.2217305f) return (3.0f - 5.729578f * (m - 0.6981317f)) * reCarPhysicsSign(a);
  return 0.0f;
}

float reCarPhysics::GetFrontWingInlineCl(float angle) const {
  const reCarStaticData& d = *m_staticData;
  float cl = WingLiftCurve(angle) * d.frontWingLiftDragScale * d.frontWingLiftDragRatio *
             m_workshop->wingLiftDragRatioMultiplier.value;
  // Damage is ignored in the pit lane. Elsewhere a deterioration of 1 takes away all the front
  // lift, while the rear wing would keep a quarter.
  if (!m_inPitLane) cl *= 1.0f - DetermineDeterioration(&m_frontWingDamage);
  return cl;
}

float reCarPhysics::GetRearWingInlineCl(float angle) const {
  const reCarStaticData& d = *m_staticData;
  float cl = WingLiftCurve(angle) * d.rearWingLiftDragScale * d.rearWingLiftDragRatio *
             m_workshop->wingLiftDragRatioMultiplier.value;
  if (!m_inPitLane) cl *= 1.0f - 0.75f * DetermineDeterioration(&m_rearWingDamage);
  return cl;
}

float reCarPhysics::WingInlineCd(float angle, float scale, float ratio, const reCarPhysicsWingDamage& damage) const {
  const float a = SuspensionAbs(NormaliseAngleToHalfPi(angle));
  // The ratio and the multiplier that raise the lift divide the drag, so neither may be zero.
  float cd = 1.4f * mlSinFast(mlAngleNormalise(a)) * scale / (ratio * m_workshop->wingLiftDragRatioMultiplier.value);
  if (!m_inPitLane) cd *= 1.0f + DetermineDeterioration(&damage);
  return cd;
}

float reCarPhysics::GetFrontWingInlineCd(float angle) const {
  const reCarStaticData& d = *m_staticData;
  return WingInlineCd(angle, d.frontWingLiftDragScale, d.frontWingLiftDragRatio, m_frontWingDamage);
}

float reCarPhysics::GetRearWingInlineCd(float angle) const {
  const reCarStaticData& d = *m_staticData;
  return WingInlineCd(angle, d.rearWingLiftDragScale, d.rearWingLiftDragRatio, m_rearWingDamage);
}

void reCarPhysics::Aerodynamics() {
  const reCarStaticData& d = *m_staticData;
  const mlVector3D u = -m_localVelocity;
  const float ux2 = u.x * u.x;
  const float uy2 = u.y * u.y;
  // Only a car at rest has no airflow: a car running straight has no side
  // slip but still its drag and downforce.
  if (ux2 == 0.0f && uy2 == 0.0f) return;
  mlVector3D a = -m_particle->GetVelocityDirection();
  if (!a.NormaliseSafe()) return;
  const mlVector3D& up = m_particle->GetTransform().row[2];
  mlVector3D s = -mlVectorCross(a, up);
  if (!s.NormaliseSafe()) return;
  mlVector3D l = mlVectorCross(a, s);
  if (!l.NormaliseSafe()) return;
  mlVector3D w(u.x, 0.0f, u.z);
  float theta = 0.0f;
  // The flow angle in the car's upright lengthwise plane, without a sign. A cosine that reaches 1
  // leaves it at 0 and keeps the arc cosine in range.
  if (w.NormaliseSafe() && SuspensionAbs(w.x) < 1.0f) theta = mlArcCosFast(SuspensionAbs(w.x));
  // Tow and set-up scale the drag alone. Lift does not get this factor, so following closely costs
  // no downforce.
  const float fD = m_slipStreamDragFactor * m_workshop->GetDragMultiplier();

  const float Lb = c_halfAirDensity * (m_wheelBase * m_wheelTrack) * d.bodyInlineLiftCoef * ux2;
  const float Db = fD * c_halfAirDensity * (m_bodyHeight * m_wheelTrack) * d.bodyInlineDragCoef * ux2;
  const float Sb = c_halfAirDensity * (m_bodyHeight * m_wheelBase) * d.bodySideDragCoef * uy2;
  m_forceSlots[4] += l * Lb + a * Db + s * Sb;
  // A positive value presses the wheel down. This line assigns and the wings then subtract their
  // lift, so it must come before them.
  for (reCarWheelState* wheel : m_wheels) wheel->m_aeroLoad = -0.25f * Lb;

  for (int wing = 0; wing < 2; ++wing) {
    const bool front = wing == 0;
    const float angle = theta + (front ? m_workshop->wingAngleFront.value : m_workshop->wingAngleRear.value);
    const float CL = front ? GetFrontWingInlineCl(angle) : GetRearWingInlineCl(angle);
    const float CD = front ? GetFrontWingInlineCd(angle) : GetRearWingInlineCd(angle);
    const float chord = front ? m_frontWingChord : m_rearWingChord;
    const float P = chord * (front ? m_frontWingSpan : m_rearWingSpan);
    const float E = chord * (front ? m_frontWingThickness : m_rearWingThickness);
    const float Lw = c_halfAirDensity * P * CL * ux2;
    const float Dw = fD * c_halfAirDensity * P * CD * ux2;
    const float Sw = c_halfAirDensity * E * 1.2f * uy2;
    const mlVector3D half = (l * Lw + a * Dw + s * Sw) * 0.5f;
    for (int k = 0; k < 2; ++k) {
      m_wheels[2 * wing + k]->m_aeroLoad -= 0.5f * Lw;
      m_forceSlots[2 * wing + k] += half;
    }
  }
}

// Starts from the static loads and adds what acceleration, slope and airflow change. The front and
// rear values are shifts per axle, not totals.
void reCarPhysics::TyreLoads() {
  const reCarStaticData& d = *m_staticData;
  const float W = m_particle->GetMass() * 9.8f;
  const mlMatrix3x4& m = m_particle->GetTransform();
  const float comX = d.centreOfMass.x;
  const float a = SuspensionAbs(d.frontWheels.centre.x - comX);
  const float b = SuspensionAbs(d.rearWheels.centre.x - comX);
  const float L = a + b;
  const float Tf = SuspensionAbs(2.0f * d.frontWheels.centre.y);
  const float Tr = SuspensionAbs(2.0f * d.rearWheels.centre.y);
  mlVector3D P, N;
  for (const reCarWheelState* w : m_wheels) {
    P += w->m_contactPoint;
    N += w->m_groundNormal;
  }
  P *= 0.25f;
  N *= 0.25f;
  const float h = (m_particle->GetWorldCenterOfMass() - P) * N;
  const float st = m.row[0].z;
  const mlVector3D g = m_localAcceleration * 0.10204081f;
  // With the centre of mass 0.3 up and the axles 3 apart, speeding up at 1 g moves 0.1 of the
  // weight from front to rear; braking moves it the other way.
  const float dL = h / L * (st + g.x);
  // Zero on the level without vertical acceleration, because the static loads already hold the
  // weight.
  const float V = std::sqrt(Max(1.0f - st * st, 0.0f)) - g.z - 1.0f;
  float front = W * (b / L * V - dL);
  float rear = W * (a / L * V + dL);
  const float kf = d.frontWheels.springStiffness + d.frontWheels.rollBarStiffness;
  const float kr = d.rearWheels.springStiffness + d.rearWheels.rollBarStiffness;
  // Part of the sideways transfer is shared between the axles by these roll stiffnesses, so the
  // stiffer axle takes more of it.
  const float Rf = Tf * kf;
  const float Rr = Tr * kr;
  const float hf = d.frontWheels.rollCentreHeight;
  const float hrc = hf + a / L * (d.rearWheels.rollCentreHeight - hf);
  const float gy = g.y + m.row[1].z;
  float latF = (hrc * Rf / (Rf + Rr) + b / L * hf) * gy * W / Tf;
  float latR = (hrc * Rr / (Rf + Rr) + a / L * hf) * gy * W / Tr;
  const float cap = 10.0f * W;
  front = mlClamp(front, -cap, cap);
  rear = mlClamp(rear, -cap, cap);
  latF = mlClamp(latF, -cap, cap);
  latR = mlClamp(latR, -cap, cap);
  // The order is front left, front right, rear left, rear right; a positive sideways term moves
  // load from the left wheels to the right.
  const float shift[4] = {0.5f * front - latF, 0.5f * front + latF, 0.5f * rear - latR, 0.5f * rear + latR};
  for (int i = 0; i < 4; ++i) {
    reCarWheelState& w = *m_wheels[i];
    const float target = Max(w.m_staticLoad + shift[i] + w.m_aeroLoad, 0.0f);
    // Moves a third of the way to the target, which softens jumps: a load of 3000 with a target of
    // 6000 becomes 4000.
    w.m_load = (target + 2.0f * w.m_load) / 3.0f;
    // Contact is just cleared here; a loaded wheel is not marked as touching by this method.
    if (w.m_load < 0.001f) w.m_inContact = false;
  }
}
