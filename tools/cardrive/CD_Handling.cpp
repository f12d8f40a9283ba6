/*
 * Measures a car's steering balance and supplies lines and a driver for testing it. The line
 * builders return closed lists of samples with position, tangent, left vector and running
 * distance, which the follower copies and derives curvature from once. On each call the follower
 * finds the nearest sample, steers at a point farther on, then sets the pedals from the curvature
 * within braking reach. Its search starts from the sample found last, so use one follower per car.
 */
#include "tools/cardrive/CD_Handling.h"

#include <algorithm>
#include <cmath>

#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "collision/PL_PhysicsKinematicParticle.h"

namespace {

// The tyre curve's slope at zero slip: the lateral force is this times the
// stiffness times tan(slip angle) while the slip is small.
const float c_curveSlope = 1.10196f;

float Abs(float x) { return x < 0.0f ? -x : x; }

}  // namespace

// Wheel 0 stands for the front axle and wheel 2 for the rear. Without positive static loads on
// both, the result stays all zero.
cdUndersteer cdMeasureUndersteer(const reCarPhysics& car) {
  cdUndersteer u;
  const reCarStaticData& d = *car.m_staticData;
  const float front = car.GetWheel(0)->m_staticLoad, rear = car.GetWheel(2)->m_staticLoad;
  if (front <= 0.0f || rear <= 0.0f) return u;
  const float cf = c_curveSlope * d.frontWheels.lateralStiffness;
  const float cr = c_curveSlope * d.rearWheels.lateralStiffness;
  u.frontPerLoad = cf / front;
  u.rearPerLoad = cr / rear;
  u.frontDistance = Abs(d.frontWheels.centre.x - d.centreOfMass.x);
  u.rearDistance = Abs(d.rearWheels.centre.x - d.centreOfMass.x);
  const float L = u.frontDistance + u.rearDistance;
  // Slip angles per g of lateral acceleration: each axle carries the share
  // of the body's weight the other axle's distance gives it.
  const float weight = car.GetParticle()->GetMass() * 9.8f;
  // The factor 2 counts both wheels of the axle. With the rear axle 1.8 m from the centre of mass
  // on a 3 m wheelbase, the front carries 0.6 of the weight.
  const float alphaFront = weight * (u.rearDistance / L) / (2.0f * cf);
  const float alphaRear = weight * (u.frontDistance / L) / (2.0f * cr);
  u.gradient = alphaFront - alphaRear;
  // A wheelbase of 3 m and a gradient of -0.03 give the root of 980, 31.3 m/s, or about 113 km/h.
  if (u.gradient < 0.0f) u.criticalKmh = std::sqrt(L * 9.8f / -u.gradient) * 3.6f;
  return u;
}

// Starts at the lowest y, heading along +x, with left pointing at the centre. The count is
// truncated but at least 8: radius 50 and spacing 2 give 157 samples.
std::vector<ciSample> cdCircleLine(const mlVector3D& centre, float r, float spacing) {
  std::vector<ciSample> line;
  const int n = std::max(8, int(6.2831855f * r / spacing));
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831855f * float(i) / float(n) - 1.5707964f;
    ciSample s;
    s.position = centre + mlVector3D(r * std::cos(a), r * std::sin(a), 0.0f);
    s.tangent = mlVector3D(-std::sin(a), std::cos(a), 0.0f);
    s.left = mlVector3D(-s.tangent.y, s.tangent.x, 0.0f);
    s.distance = float(i) * 6.2831855f * r / float(n);
    line.push_back(s);
  }
  return line;
}

// Each sample keeps one sideways offset from the centre line, so points slide across the road but
// never along it. Lines under 8 samples come back unchanged.
std::vector<ciSample> cdRacingLine(const ciCircuit& circuit, float margin) {
  std::vector<ciSample> line = circuit.SampleCentreLine();
  const int n = int(line.size());
  if (n < 8) return line;
  // A 12 m road with a 1.5 m margin leaves 4.5 m each side; a margin over half the width leaves 0,
  // which is the centre line itself.
  const float room = std::max(0.5f * circuit.m_road.width - margin, 0.0f);
  std::vector<float> offset(size_t(n), 0.0f);
  auto At = [&](int i) {
    const ciSample& s = line[size_t((i % n + n) % n)];
    return s.position + s.left * offset[size_t((i % n + n) % n)];
  };
  // Pulling each point towards its neighbours' midpoint shortens the line
  // and straightens it; clamped to the road it finds the apexes.
  const int span = 6;
  for (int pass = 0; pass < 300; ++pass) {
    for (int i = 0; i < n; ++i) {
      const mlVector3D mid = (At(i - span) + At(i + span)) * 0.5f;
      const ciSample& s = line[size_t(i)];
      const float o = (mid - s.position) * s.left;
      // Moves half of the way: offset 1 with a midpoint at 3 becomes 2. Offsets change in place,
      // so later samples in the pass already see it.
      offset[size_t(i)] = mlClamp(offset[size_t(i)] + 0.5f * (o - offset[size_t(i)]), -room, room);
    }
  }
  std::vector<ciSample> out(line);
  float distance = 0.0f;
  for (int i = 0; i < n; ++i) {
    out[size_t(i)].position = At(i);
    if (i > 0) {
      const mlVector3D step = out[size_t(i)].position - out[size_t(i - 1)].position;
      // Distances are measured again because the tightened line differs in length from the centre
      // line.
      distance += std::sqrt(step.x * step.x + step.y * step.y);
    }
    out[size_t(i)].distance = distance;
  }
  for (int i = 0; i < n; ++i) {
    mlVector3D t = At(i + 1) - At(i - 1);
    t.z = 0.0f;
    t.NormaliseSafe();
    out[size_t(i)].tangent = t;
    out[size_t(i)].left = mlVector3D(-t.y, t.x, 0.0f);
  }
  return out;
}

cdPathFollower::cdPathFollower(const std::vector<ciSample>& line) : m_line(line) {
  const int n = int(m_line.size());
  m_curvature.assign(size_t(n), 0.0f);
  for (int i = 0; i < n && n >= 3; ++i) m_curvature[size_t(i)] = Curvature(i);
}

// Signed, positive for a left bend. On a circle of radius 50 with 2 m spacing, six samples turn
// 0.24 rad over about 12 m, giving 0.02.
float cdPathFollower::Curvature(int i) const {
  // Turn of the tangent over a few samples, per metre of line.
  const int n = int(m_line.size());
  const int k = 3;
  const ciSample& a = m_line[size_t(((i - k) % n + n) % n)];
  const ciSample& b = m_line[size_t((i + k) % n)];
  const float cross = a.tangent.x * b.tangent.y - a.tangent.y * b.tangent.x;
  const float dot = a.tangent.x * b.tangent.x + a.tangent.y * b.tangent.y;
  const mlVector3D d = b.position - a.position;
  const float length = std::sqrt(d.x * d.x + d.y * d.y);
  return length > 0.0f ? std::atan2(cross, dot) / length : 0.0f;
}

// Searches the whole line the first time, then 30 samples either side of the last answer, wrapping
// at the ends. The line must not be empty.
int cdPathFollower::Nearest(const mlVector3D& p) {
  const int n = int(m_line.size());
  auto D2 = [&](int i) {
    const mlVector3D d = m_line[size_t(i)].position - p;
    return d.x * d.x + d.y * d.y;
  };
  int best = 0;
  if (m_hint < 0) {
    for (int i = 1; i < n; ++i)
      if (D2(i) < D2(best)) best = i;
  } else {
    best = m_hint;
    for (int k = -30; k <= 30; ++k) {
      const int i = ((m_hint + k) % n + n) % n;
      if (D2(i) < D2(best)) best = i;
    }
  }
  m_hint = best;
  return best;
}

// Moves the same search hint that Drive uses, so pass the followed car's position, not some
// distant point.
float cdPathFollower::Offset(const mlVector3D& p) {
  const ciSample& s = m_line[size_t(Nearest(p))];
  return (p - s.position) * s.left;
}

void cdPathFollower::Drive(const reCarPhysics& car, float* steer, float* throttle, float* brake) {
  const int n = int(m_line.size());
  const plPhysicsKinematicParticle& body = *car.GetParticle();
  const mlVector3D p = body.GetPosition();
  const mlMatrix3x4& m = body.GetTransform();
  const float v = std::max(car.m_localVelocity.x, 0.0f);
  const int here = Nearest(p);
  // Takes the first gap as the spacing of the whole line, so samples should be roughly even.
  const float spacing = n > 1 ? std::max(m_line[1].distance - m_line[0].distance, 0.5f) : 1.0f;

  // Pure pursuit on a point ahead, farther at speed.
  const float look = m_lookAhead + m_lookTime * v;
  // At 30 m/s the default look-ahead is 16.5 m; with 2 m spacing that is 8 samples.
  const int ahead = (here + int(look / spacing + 0.5f)) % n;
  const mlVector3D to = m_line[size_t(ahead)].position - p;
  const float x = to * m.row[0], y = to * m.row[1];
  const float d2 = std::max(x * x + y * y, 1.0f);
  // Curvature of the arc that leaves along the car's heading and passes through the point: 12 m
  // ahead and 1 m left gives 2/145, a radius of 72.5 m.
  const float curvature = 2.0f * y / d2;
  const float yaw = body.GetAngularVelocity() * m.row[2];
  const float angle = std::atan(car.m_wheelBase * curvature) - m_yawDamping * (yaw - v * curvature);
  const reCarStaticData& d = *car.m_staticData;
  const float max = d.GetMaxSteerAngle(v / d.ultimateMaxSpeed, car.m_aiDrivingAids);
  *steer = mlClamp(-angle / (max > 0.0f ? max : 1.0f), -1.0f, 1.0f);
  // Leaves before either pedal is written, so a speed hold set by the caller stays in force.
  if (m_steerOnly) return;

  // The speed the curvature ahead allows with a share of the grip, and the
  // braking distance to reach it.
  const float mu = std::min(d.frontWheels.frictionCoef, d.rearWheels.frictionCoef) * m_gripShare;
  const float decel = mu * 9.8f;
  float target = d.ultimateMaxSpeed;
  // Braking distance, two steps of 0.02 s and 20 m spare. At 30 m/s and 9.8 m/s² that is 67 m, or
  // 34 samples at 2 m.
  const int reach = int((v * v / (2.0f * decel) + 2.0f * v * 0.02f + 20.0f) / spacing) + 1;
  for (int k = 0; k < reach && k < n; ++k) {
    const float c = Abs(m_curvature[size_t((here + k) % n)]);
    // Near-straight samples set no limit, and skipping them avoids dividing by almost zero.
    if (c < 1e-5f) continue;
    const float corner = std::sqrt(mu * 9.8f / c);
    // With mu 1, curvature 0.02 allows 22.1 m/s in the bend, and 35.7 m/s when it is still 40 m
    // away.
    const float allowed = std::sqrt(corner * corner + 2.0f * decel * float(k) * spacing);
    target = std::min(target, allowed);
  }
  // Throttle and brake take opposite signs of the error, so they are never both on. With the
  // default slip limit the throttle is whole up to 0.025 rad, half at 0.0375 and gone at 0.05.
  const float error = target - v;
  *throttle = mlClamp(error * 0.5f, 0.0f, 1.0f);
  // A sliding car gets no throttle until it points where it goes.
  const float slip = v > 3.0f ? std::fabs(std::atan2(car.m_localVelocity.y, v)) : 0.0f;
  *throttle *= mlClamp(1.0f - (slip - 0.5f * m_slipLimit) / (0.5f * m_slipLimit), 0.0f, 1.0f);
  *brake = mlClamp(-error * 0.3f, 0.0f, 1.0f);
}
