/*
 * Turns accelerator, gear and clutch state into engine torque, and torque into engine and wheel
 * speeds. In a step CalculatePropulsionForce sets the engine torque, ApplyTorque splits the
 * differential's input torque, and CalculateVelocity integrates both, calling UpdateDifferential
 * itself; the split must therefore be done before it. Ratios and inertias depend on gear and
 * clutch state, so code that changes either must end in CalculateGearBoxSettings. The speeds on
 * the two sides of the clutch are kept from one step to the next, which is how the meeting of the
 * two is noticed.
 */
#include "car/RE_CarPhysicsEngine.h"

#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

namespace {

float EngineAbs(float x) { return x < 0.0f ? -x : x; }
// Zero has a sign of its own here, unlike in reCarPhysicsSign. In CalculateVelocity a speed gap
// that shrinks to exactly zero thus counts as a change of sign and closes the clutch.
float Sign(float x) { return x < 0.0f ? -1.0f : (x > 0.0f ? 1.0f : 0.0f); }

// A brake step that stops the spin at zero and never starts it.
float LimitBrake(float beta, float w) {
  // The caller supplies the sign of the brake, and only a step against the spin is cut. With w = 3
  // a beta of -5 becomes -3 and stops the wheel, while -2 passes and leaves 1.
  if (beta * w < 0.0f && EngineAbs(w) < EngineAbs(beta)) beta = -w;
  if (w == 0.0f && beta < 0.0f) beta = 0.0f;
  return beta;
}

}  // namespace

reCarPhysicsTorqueAxis::reCarPhysicsTorqueAxis()
    : m_angularVelocity(0.0f), m_torque(0.0f), m_brakeTorque(0.0f), m_inertia(1.0f), m_groundVelocity(3.4028235e37f) {}

// Leaves m_inertia alone. It is set-up data that UpdateDifferential divides by, so zeroing it here
// would break the next step.
void reCarPhysicsTorqueAxis::SetZeroState() {
  m_angularVelocity = m_torque = m_brakeTorque = 0.0f;
  // The largest float means no ground speed to hold to: neither ground test in UpdateDifferential
  // can pass against it, so the wheel spins freely.
  m_groundVelocity = 3.4028235e37f;
}

// The same calls read and write, so their order is the stored layout.
void reCarPhysicsTorqueAxis::Serialise(bqSerialiser& s) {
  s.Serialise(m_angularVelocity);
  s.Serialise(m_torque);
  s.Serialise(m_brakeTorque);
  s.Serialise(m_inertia);
  s.Serialise(m_groundVelocity);
}

// ---------------------------------------------------------------------------

reCarPhysicsDifferential::reCarPhysicsDifferential()
    : m_type(0),
      m_finalDrive(1.0f),
      m_bias(0.5f),
      m_lockTorque(0.0f),
      m_slipThreshold(1.0f),
      m_locked(true),
      m_outputEfficiency(1.0f) {}

// m_type, m_finalDrive and the axis inertias survive, so a reset differential needs no new
// ReInitialise. The tuning values below do go back to fixed numbers.
void reCarPhysicsDifferential::SetZeroState() {
  m_input.SetZeroState();
  m_output[0].SetZeroState();
  m_output[1].SetZeroState();
  m_carrier.SetZeroState();
  m_wheel[0].SetZeroState();
  m_wheel[1].SetZeroState();
  m_locked = false;
  m_bias = 0.1f;
  m_lockTorque = 1500.0f;
  m_slipThreshold = 0.2f;
  m_outputEfficiency = 1.0f;
}

// Splits the torque by m_type and leaves the halves in m_output for UpdateDifferential. The
// speeds, torques and brake torques in m_wheel must be this step's before the call.
void reCarPhysicsDifferential::ApplyTorque(float T) {
  m_input.m_torque = T;
  m_locked = false;
  const float wl = m_wheel[Left].m_angularVelocity;
  const float wr = m_wheel[Right].m_angularVelocity;
  const float tl = m_wheel[Left].m_torque;
  const float tr = m_wheel[Right].m_torque;
  float L = 0.0f, R = 0.0f;
  switch (m_type) {
    case 1:
      m_locked = true;
      L = R = 0.5f * T;
      break;
    case 2: {
      const float brakes = m_wheel[Left].m_brakeTorque + m_wheel[Right].m_brakeTorque;
      // Enough drive or brake torque locks both sides together: with a lock torque of 1500, a T of
      // 1600 is split evenly and the wheels are then integrated as one.
      if (EngineAbs(T) > m_lockTorque || EngineAbs(brakes) > m_lockTorque) {
        m_locked = true;
        L = R = 0.5f * T;
        break;
      }
      const float s = EngineAbs(wl + wr);
      // Guards the division by s below. Besides wheels at rest, this catches wheels turning at
      // exactly opposite speeds.
      if (s == 0.0f) {
        L = R = 0.5f * T;
        break;
      }
      // Speed gap relative to the sum: wheels at 12 and 8 give s = 20 and r = 0.2.
      const float r = EngineAbs(wl - wr) / s;
      // The slip allowed shrinks as drive torque grows: with a threshold of 0.2 and a lock torque
      // of 1500, T = 750 gives t = 0.1.
      const float t = m_slipThreshold - T * m_slipThreshold / m_lockTorque;
      float al = wl, ar = wr;
      if (t < r) {
        // Moves both speeds together until their gap is t. In the example the shift is 0.5 * 20 *
        // 0.1 = 1, giving 11 and 9. Only their order is used after this.
        const float shift = 0.5f * s * (r - t);
        if (al > ar) {
          al -= shift;
          ar += shift;
        } else {
          ar -= shift;
          al += shift;
        }
      }
      // The slower side gets the larger share. With m_bias at 0.1 the example gives b = 0.2, so
      // 750 splits into 525 for the slower wheel and 225 for the faster; the two still add up to
      // T.
      const float b = mlClamp(m_bias * r / t, 0.0f, 1.0f);
      if (al < ar) {
        L = T * (0.5f + b);
        R = T * (0.5f - b);
      } else {
        R = T * (0.5f + b);
        L = T * (0.5f - b);
      }
      break;
    }
    case 3:
      zorFATAL("Gosh! Why are you using this differential?");
      break;
    case 4: {
      const float d = EngineAbs(wl - wr);
      float k = 1.0f;
      // k is the ratio of slow to fast torque. It is 1 for gaps up to 2 rad/s and grows to 1.8 at
      // 20 and above. A gap of 10 gives k = 1.4, so the slower wheel gets 1.4 / 2.4, about 58
      // percent.
      if (d > 2.0f) k = 1.0f + 0.79999995f * (d / 20.0f < 1.0f ? d / 20.0f : 1.0f);
      const float slow = k * T / (k + 1.0f);
      const float fast = T / (k + 1.0f);
      // Compares sizes, not signed speeds, so the choice also holds in reverse: of -10 and -14 the
      // first is the slower.
      if (EngineAbs(wl) < EngineAbs(wr)) {
        L = slow;
        R = fast;
      } else {
        R = slow;
        L = fast;
      }
      // m_bias now holds the ratio, not the bias that type 2 and the default case read. Switching
      // m_type after this needs m_bias set again.
      m_bias = k;
      break;
    }
    // No torque goes through, so the wheels turn only by road and brake torque.
    case 5:
      break;
    default:
      if (tr < tl) {
        const float sign = T * tr > 0.0f ? -1.0f : 1.0f;
        R = EngineAbs(2.0f * tr) < EngineAbs(T) ? 2.0f * tr * (m_bias + 0.5f) : (m_bias + 0.5f) * sign * T;
        L = T - R;
      } else {
        const float sign = T * tl > 0.0f ? -1.0f : 1.0f;
        L = EngineAbs(2.0f * tl) < EngineAbs(T) ? 2.0f * tl * (m_bias + 0.5f) : (m_bias + 0.5f) * sign * T;
        R = T - L;
      }
      break;
  }
  m_output[Left].m_torque = L;
  m_output[Right].m_torque = R;
  m_carrier.m_torque = tl + tr;
}

// Starts from the speeds in m_wheel and puts the new ones in m_output; m_wheel is not updated.
// Unlocked sides are integrated one by one, locked ones as a single mass. dt must not be zero, as
// the end divides by it.
void reCarPhysicsDifferential::UpdateDifferential(float dt) {
  float w[2] = {m_wheel[Left].m_angularVelocity, m_wheel[Right].m_angularVelocity};
  float input = m_input.m_angularVelocity;
  if (!m_locked) {
    float beta[2];
    for (int i = 0; i < 2; ++i) {
      const float drive = m_output[i].m_torque;
      const float I = m_output[i].m_inertia;
      float d = dt * (drive + m_wheel[i].m_torque) / I;
      // With no drive, road torque may bring the wheel to ground speed but not past it. At w = 10,
      // g = 12 and d = 5 the step is cut to 2; without this a light wheel would swing about the
      // rolling speed.
      if (drive == 0.0f) {
        const float g = m_wheel[i].m_groundVelocity;
        if (d * w[i] < 0.0f) {
          if (EngineAbs(w[i] - g) < EngineAbs(d)) d = g - w[i];
        } else if (EngineAbs(w[i] + d) > EngineAbs(g)) {
          d = g - w[i];
        }
      }
      w[i] += d;
      // The brake works on the speed after the drive step, so LimitBrake can stop the wheel at
      // exactly zero.
      beta[i] = LimitBrake(dt * m_wheel[i].m_brakeTorque / I, w[i]);
    }
    // The input shaft turns at the mean of the two sides, brakes included.
    input = 0.5f * (w[0] + beta[0] + w[1] + beta[1]);
    w[0] += beta[0];
    w[1] += beta[1];
  } else {
    const float I = m_output[Left].m_inertia + m_output[Right].m_inertia;
    const float T = m_input.m_torque;
    float d = dt * (m_wheel[Right].m_torque + T + m_wheel[Left].m_torque) / I;
    // With no input torque, the wheel torques may stop the pair but not turn it backwards: at
    // input = 2 a step of -3 becomes -2.
    if (T == 0.0f && d * input < 0.0f && EngineAbs(d) > EngineAbs(input)) d = -input;
    input += d;
    input += LimitBrake(dt * (m_wheel[Left].m_brakeTorque + m_wheel[Right].m_brakeTorque) / I, input);
    w[0] = w[1] = input;
  }
  m_input.m_angularVelocity = input;
  for (int i = 0; i < 2; ++i) {
    // Replaces the drive share by the net torque that explains the speed change, cuts and brakes
    // included. An inertia of 2 going from 10 to 11 in 0.02 s gives 100.
    m_output[i].m_torque = m_output[i].m_inertia * (w[i] - m_wheel[i].m_angularVelocity) / dt;
    m_output[i].m_angularVelocity = w[i];
  }
}

void reCarPhysicsDifferential::Serialise(bqSerialiser& s) {
  s.Serialise(m_type);
  s.Serialise(m_finalDrive);
  s.Serialise(m_bias);
  s.Serialise(m_lockTorque);
  s.Serialise(m_slipThreshold);
  s.Serialise(m_locked);
  s.Serialise(m_outputEfficiency);
  m_input.Serialise(s);
  m_output[0].Serialise(s);
  m_output[1].Serialise(s);
  m_carrier.Serialise(s);
  m_wheel[0].Serialise(s);
  m_wheel[1].Serialise(s);
  s.TextNewLine();
}

// ---------------------------------------------------------------------------

reCarEngineState::reCarEngineState()
    : m_engine(nullptr), m_workshop(nullptr), m_rearAxle(nullptr), m_rearLeft(nullptr), m_rearRight(nullptr) {
  SetZero();
}

// Adds only m_running to SetZeroState, which leaves that flag as it finds it.
void reCarEngineState::SetZero() {
  m_running = true;
  SetZeroState();
}

void reCarEngineState::SetZeroState() {
  m_outputScale = 1.0f;
  m_engineVelocity = m_engineRPM = m_normalisedRPM = m_previousNormalisedRPM = 0.0f;
  m_engineTorque = m_revLimiterTime = 0.0f;
  m_gear = m_previousGear = 0;
  m_neutralTime = m_clutchTime = 0.0f;
  m_standingStart = m_rollingStart = m_spareFlag0 = m_spareFlag1 = m_autoNeutral = m_gearChanged = false;
  m_totalRatio = m_totalEfficiency = m_driveTrainInertia = m_clutchEngagement = 0.0f;
  // Set directly, because SetClutchState goes on to read m_engine, which is still null when the
  // constructor gets here.
  m_clutchState = 0;
  m_engineSideVelocity = m_gearboxSideVelocity = m_driveTrainVelocity = 0.0f;
  m_differential.SetZeroState();
}

// Only stores the pointers, which are not owned and must outlive their use here. ReInitialise has
// to follow before the ratios and inertias mean anything.
void reCarEngineState::InitialiseInternalPointers(const carEngine* engine, reCarPhysicsWorkshop* workshop,
                                                  const carWheelPair* rearAxle, reCarWheelState* rearLeft,
                                                  reCarWheelState* rearRight) {
  m_engine = engine;
  m_workshop = workshop;
  m_rearAxle = rearAxle;
  m_rearLeft = rearLeft;
  m_rearRight = rearRight;
}

// 0.10471976 is 2 pi / 60: half of 18000 RPM is 9000 RPM, or about 942 rad/s.
float reCarEngineState::Omega(float f) const { return f * m_engine->maxRPM * 0.10471976f; }

void reCarEngineState::ReInitialise() {
  const float fd = m_engine->finalDriveRatio;
  m_differential.m_type = 4;
  m_differential.m_finalDrive = fd;
  const float wheel = m_rearAxle->rotationalInertia + 0.04f;
  m_differential.m_wheel[0].m_inertia = m_differential.m_wheel[1].m_inertia = wheel;
  m_differential.m_carrier.m_inertia =
      fd * fd * m_engine->finalDriveInertia + 2.0f * wheel / m_differential.m_outputEfficiency;
  // Must come last, since it adds the carrier and wheel inertias set above.
  CalculateGearBoxSettings();
}

void reCarEngineState::SetDisabledState() {
  m_outputScale = 1.0f;
  m_normalisedRPM = m_previousNormalisedRPM = m_engine->idleVel;
  m_engineRPM = m_normalisedRPM * m_engine->maxRPM;
  m_engineVelocity = Omega(m_normalisedRPM);
  m_engineTorque = m_revLimiterTime = 0.0f;
  m_gear = m_previousGear = 0;
  m_neutralTime = 0.0f;
  SetClutchState(0);
  // SetClutchState returns early if the clutch was already open, so the change to neutral needs
  // this call of its own.
  CalculateGearBoxSettings();
  m_spareFlag0 = m_spareFlag1 = m_autoNeutral = false;
  m_differential.SetDisabledState();
}

void reCarEngineState::CalculateGearBoxSettings() {
  const carEngine& e = *m_engine;
  const int i = GearIndex();
  const float fd = e.finalDriveRatio * m_workshop->finalDriveRatioMultiplier.value;
  const bool open = m_gear == 0 || m_clutchState == 0;
  if (open) {
    // Neutral and an open clutch borrow first gear's ratio, which keeps a usable ratio for the
    // gearbox side speed in CalculateVelocity.
    m_totalRatio = e.aGearRatios[1] * fd;
    m_driveTrainInertia = e.engineInertia;
  } else {
    m_totalRatio = e.aGearRatios[i] * fd;
    m_driveTrainInertia = (m_totalRatio * m_totalRatio * (e.engineInertia + e.aGearInertias[0]) +
                           fd * fd * e.finalDriveInertia + 2.0f * m_rearAxle->rotationalInertia) /
                          m_rearAxle->radius;
  }
  m_totalEfficiency = e.aGearEfficiencies[i] * e.finalDriveEfficiency;
  const float r2 = m_totalRatio * m_totalRatio;
  // Inertia seen through gearing grows with the square of the ratio: 0.01 behind a ratio of 10
  // counts as 1. The engine's own inertia joins in only once the clutch is closed.
  const float J = (m_gear == 0 || m_clutchState != 3) ? r2 * e.aGearInertias[0] : r2 * (e.aGearInertias[0] + e.engineInertia);
  m_differential.m_input.m_inertia = J + m_differential.m_carrier.m_inertia;
  for (int side = 0; side < 2; ++side)
    m_differential.m_output[side].m_inertia = 0.5f * J + m_differential.m_wheel[side].m_inertia / m_totalEfficiency;
}

// Asking for the current state does nothing, so a repeated request cannot restart the engagement
// timer.
void reCarEngineState::SetClutchState(int state) {
  if (state == m_clutchState) return;
  switch (state) {
    case 3:
    case 2:
      m_standingStart = m_rollingStart = false;
      m_clutchTime = 0.0f;
      m_clutchEngagement = 1.0f;
      break;
    case 1: {
      // The start flags give the clutch a head start and must be set before state 1 is entered.
      // Leaving state 1 clears them.
      m_clutchEngagement = m_standingStart ? 0.25f : (m_rollingStart ? 0.5f : 0.0f);
      const bool pullAway = m_previousGear == 0 && (m_gear == 1 || m_gear == -1);
      // Pulling away from neutral takes 1 second, a change between gears 0.1.
      m_clutchTime = pullAway ? 1.0f : 0.1f;
      break;
    }
    case 0:
      m_standingStart = m_rollingStart = false;
      m_clutchTime = 0.0f;
      m_clutchEngagement = 0.0f;
      break;
    default:
      zorFATAL("Unknown clutch state.");
  }
  m_clutchState = state;
  // Needs the new m_clutchState, which decides the ratio and whether the engine's inertia counts.
  CalculateGearBoxSettings();
}

void reCarEngineState::GearboxClutch(float dt, float accelerator) {
  if (m_clutchState == 1) {
    m_clutchTime -= dt;
    if (m_clutchTime < 0.0f) {
      SetClutchState(2);
    } else {
      const float rate = (m_previousGear == 0 && m_gear == 1) ? 1.0f : 0.1f;
      // Pulling away in first from 0.25 with dt = 0.02 adds 0.02 a step, so the clutch bites fully
      // after 38 steps, before m_clutchTime runs out.
      m_clutchEngagement += dt / rate;
      if (m_clutchEngagement > 1.0f) m_clutchEngagement = 1.0f;
    }
  } else if (m_clutchState == 2) {
    if (EngineAbs(m_engineSideVelocity - m_gearboxSideVelocity) < 1.0f) {
      SetClutchState(3);
    } else if (m_normalisedRPM == m_engine->idleVel && (m_gear == 1 || m_gear == -1) && accelerator == 0.0f) {
      // Idling in first or reverse off the throttle drops to neutral. The exact comparison with
      // idleVel works because CalculateVelocity clamps to that very value. m_gear has to be 0
      // before SetClutchState, which recalculates the gearbox from it.
      m_previousGear = m_gear;
      m_gear = 0;
      m_neutralTime = 0.0f;
      m_autoNeutral = true;
      SetClutchState(0);
    }
  }
}

// Positive torque loads the engine, negative torque spins it up. maxClutchTorque is a multiple of
// the curve's peak: half engagement, a peak of 300 and a factor of 2 give 300.
float reCarEngineState::CalculateClutchTorque() const {
  const float t = m_clutchEngagement * m_engine->torqueCurve.maxTorque * m_engine->maxClutchTorque;
  return m_engineSideVelocity < m_gearboxSideVelocity ? -t : t;
}

float reCarEngineState::CalculateCompressionTorque(float accelerator, float) const {
  float t = m_engine->compressionTorque;
  if (accelerator < 0.1f) t += m_engine->engineFriction;
  return t;
}

// Returns torque at the engine, before any gear ratio. Neutral returns 0 to the wheels but still
// sets m_engineTorque, which moves the revs in CalculateVelocity.
float reCarEngineState::CalculatePropulsionForce(float accelerator, float dt) {
  const float tp = m_engine->GetPotentialTorque(m_normalisedRPM) * m_outputScale;
  const float tc = CalculateCompressionTorque(accelerator, dt);
  const float braking = EngineAbs(tc * m_normalisedRPM);
  if (m_gear == 0) {
    if (m_revLimiterTime > 0.0f) {
      m_revLimiterTime -= dt;
      if (m_revLimiterTime < 0.0f) m_revLimiterTime = 0.0f;
      m_engineTorque = -tc * m_normalisedRPM;
    } else if (m_normalisedRPM > 0.98f) {
      m_revLimiterTime = dt;
      m_engineTorque = -tc * m_normalisedRPM;
    } else {
      m_engineTorque = accelerator > 0.0f ? tp * accelerator : -tc * m_normalisedRPM;
    }
    return 0.0f;
  }
  float drive = 0.0f, brake = 0.0f;
  if (m_clutchState == 3) {
    if (accelerator > 0.0f) {
      drive = EngineAbs(tp * accelerator);
    } else {
      brake = braking;
    }
  } else if ((m_gear == 1 || m_gear == -1) && m_previousGear == 0) {
    // Pulling away, the throttle works through the slipping clutch. In other changes the engine
    // only brakes until the clutch closes.
    drive = EngineAbs(tp * accelerator);
  } else {
    brake = braking;
  }
  if (m_revLimiterTime > 0.0f) {
    m_revLimiterTime -= dt;
    if (m_revLimiterTime < 0.0f) m_revLimiterTime = 0.0f;
    m_engineTorque = -braking;
  } else if (m_normalisedRPM > 0.98f) {
    // The cut lasts this step and, at the same dt, the next one; then the revs are tested again.
    m_revLimiterTime = dt;
    m_engineTorque = -braking;
  } else {
    m_engineTorque = drive - brake;
  }
  return m_engineTorque;
}

void reCarEngineState::CalculateVelocity(float dt) {
  const carEngine& e = *m_engine;
  // Comes first, as the engine speed below is taken from or compared with the new input shaft
  // speed.
  m_differential.UpdateDifferential(dt);
  const float ratio = m_totalRatio;
  const float input = m_differential.m_input.m_angularVelocity;
  const float idle = Omega(e.idleVel);
  float w = m_engineVelocity;
  const bool slipping = m_clutchState == 1 || m_clutchState == 2;
  if (m_gear == 0 || m_clutchState == 0) {
    w += dt * m_engineTorque / e.engineInertia;
    if (w < idle) w = idle;
  } else if (slipping) {
    w += dt * (m_engineTorque - CalculateClutchTorque()) / e.engineInertia;
    if (w < idle) w = idle;
  } else {
    w = ratio * input;
  }
  if (m_gear != 0 && slipping) {
    // A change of sign means the two sides met within the step. If the engine was 10 above the
    // gearbox and is now 2 below, the clutch closes and the engine takes the gearbox speed.
    const float before = Sign(m_engineSideVelocity - m_gearboxSideVelocity);
    const float now = Sign(w - ratio * input);
    if (before != now) {
      SetClutchState(3);
      w = ratio * input;
    }
  }
  m_previousNormalisedRPM = m_normalisedRPM;
  m_normalisedRPM = mlClamp(w * 9.549296f / e.maxRPM, e.idleVel, 1.0f);
  m_engineRPM = m_normalisedRPM * e.maxRPM;
  m_engineVelocity = m_engineRPM * 0.10471976f;
  m_driveTrainVelocity = m_engineVelocity;
  // The clamp above may have moved the engine speed, so a closed clutch passes it back to the
  // input shaft to keep both sides equal.
  if (m_gear != 0 && m_clutchState == 3) m_differential.m_input.m_angularVelocity = m_engineVelocity / ratio;
  m_engineSideVelocity = m_engineVelocity;
  m_gearboxSideVelocity = ratio * m_differential.m_input.m_angularVelocity;
}

// Brake torques, inertias and ground speeds stay as they were.
void reCarEngineState::SetDriveTrainVelocity(float w) {
  reCarPhysicsDifferential& d = m_differential;
  for (reCarPhysicsTorqueAxis* a : {&d.m_input, &d.m_output[0], &d.m_output[1], &d.m_carrier, &d.m_wheel[0], &d.m_wheel[1]}) {
    a->m_angularVelocity = w;
    a->m_torque = 0.0f;
  }
}

// Picks a gear to suit a given wheel speed: negative means reverse, and too slow for idle in first
// means neutral. Otherwise the lowest tested gear still under its change-up point wins: 0.9 of
// 18000 RPM through an overall ratio of 10 allows up to about 169 rad/s.
void reCarEngineState::MatchEngineToWheelVelocity(float ww, float dt) {
  const carEngine& e = *m_engine;
  if (ww < 0.0f) {
    m_gear = -1;
  } else if (ww < Omega(e.idleVel) / (e.aGearRatios[1] * e.finalDriveRatio)) {
    m_gear = 0;
  } else {
    for (int g = 1; g <= e.nGears - 1 && g <= carEngine::c_maxGears; ++g) {
      if (ww < Omega(e.aGearChangeUpVel[g]) / (e.aGearRatios[g] * e.finalDriveRatio)) {
        m_gear = g;
        break;
      }
    }
  }
  CalculateGearBoxSettings();
  reCarWheelState* wheels[2] = {m_rearLeft, m_rearRight};
  for (int i = 0; i < 2; ++i) {
    m_differential.m_wheel[i].m_angularVelocity = wheels[i]->m_angularVelocity;
    // Ground speed along the wheel's heading, as rad/s. SetDriveTrainVelocity keeps it, and with
    // the torques cleared UpdateDifferential can pull the wheel to it.
    m_differential.m_wheel[i].m_groundVelocity =
        (wheels[i]->m_contactVelocity * wheels[i]->m_heading) / m_rearAxle->radius;
  }
  SetDriveTrainVelocity(ww);
  CalculateVelocity(dt);
}

void reCarEngineState::Serialise(bqSerialiser& s) {
  for (float* f : {&m_outputScale, &m_engineVelocity, &m_engineRPM, &m_driveTrainVelocity, &m_normalisedRPM,
                   &m_previousNormalisedRPM, &m_engineTorque, &m_revLimiterTime})
    s.Serialise(*f);
  s.Serialise(m_running);
  s.Serialise(m_gear);
  s.Serialise(m_previousGear);
  // A loaded gear indexes the ratio tables, so a bad one is stopped here. The check needs nGears
  // and is left out while there is no engine.
  if (s.IsInput() && m_engine) {
    for (int32_t g : {m_gear, m_previousGear})
      if (g < -1 || g > m_engine->nGears) zorFATAL("reCarEngineState::Serialise -- gear %d out of range\n", g);
  }
  s.Serialise(m_neutralTime);
  s.Serialise(m_clutchEngagement);
  s.Serialise(m_clutchTime);
  for (bool* b : {&m_standingStart, &m_rollingStart, &m_spareFlag0, &m_spareFlag1, &m_autoNeutral, &m_gearChanged})
    s.Serialise(*b);
  s.Serialise(m_totalRatio);
  s.Serialise(m_totalEfficiency);
  s.Serialise(m_driveTrainInertia);
  s.Serialise(m_clutchState);
  if (s.IsInput() && (m_clutchState < 0 || m_clutchState > 3))
    zorFATAL("reCarEngineState::Serialise -- clutch state %d out of range\n", m_clutchState);
  s.Serialise(m_engineSideVelocity);
  s.Serialise(m_gearboxSideVelocity);
  s.TextNewLine();
  m_differential.Serialise(s);
}
