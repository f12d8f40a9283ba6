#pragma once
// Test equipment for handling: the linear understeer figures of a car as set
// up, a racing line of a circuit, and a driver that follows a line (steers
// at a point ahead, holds the speed the grip allows on the curvature ahead,
// brakes in time). Not the race's AI: it knows the line and the car's data.
#include <vector>

#include "tools/circuit/CI_Circuit.h"

class reCarPhysics;

// Cornering stiffness per newton of static load (per radian, the tyre
// curve's slope included), the axles' distances from the centre of mass,
// the understeer gradient (radians of steer per g, positive understeers) and
// the critical speed of an oversteering car (0 when there is none).
struct cdUndersteer {
  float frontPerLoad = 0.0f, rearPerLoad = 0.0f;
  float frontDistance = 0.0f, rearDistance = 0.0f;
  float gradient = 0.0f;
  float criticalKmh = 0.0f;
};
cdUndersteer cdMeasureUndersteer(const reCarPhysics& car);

// A closed circle of radius r about centre, driven anticlockwise.
std::vector<ciSample> cdCircleLine(const mlVector3D& centre, float r, float spacing);

// The centre line pulled tight inside the road (margin metres from each
// edge): a line through the bends' apexes.
std::vector<ciSample> cdRacingLine(const ciCircuit& circuit, float margin);

class cdPathFollower {
 public:
  // The line is closed (its last sample joins the first).
  explicit cdPathFollower(const std::vector<ciSample>& line);
  // Steering -1 (left) .. 1 (right) and pedals for this frame.
  void Drive(const reCarPhysics& car, float* steer, float* throttle, float* brake);
  // Lateral distance of p from the line (left positive) at its nearest sample.
  float Offset(const mlVector3D& p);
  int Nearest(const mlVector3D& p);
  const std::vector<ciSample>& Line() const { return m_line; }

  // The share of the tyres' grip the target speed uses.
  float m_gripShare = 0.75f;
  // The point steered at: this many metres ahead, and seconds at speed.
  float m_lookAhead = 6.0f, m_lookTime = 0.35f;
  // Steering against the yaw rate beyond the one the arc asks (s), and the
  // side slip (rad) above which the throttle comes off.
  float m_yawDamping = 0.1f, m_slipLimit = 0.05f;
  // Steering only: the pedals stay as they were given.
  bool m_steerOnly = false;

 private:
  float Curvature(int i) const;
  std::vector<ciSample> m_line;
  std::vector<float> m_curvature;
  int m_hint = -1;
};
