#pragma once
// The racing line and its speed profile, made from a circuit description:
// the AI data, the par lap and the reference lap all come from this one
// line, so that they agree.
#include <map>
#include <string>
#include <vector>

#include "tools/circuit/CI_Circuit.h"

struct ciAiParameter {
  const char* key;
  float value;
  const char* meaning;
};
extern const ciAiParameter c_ciAiParameters[];
extern const int c_ciAiParameterCount;

// The generator's numbers: the defaults with the circuit's "ai" lines over
// them; false, saying why, for an unknown key or a value out of range.
bool ciAiParameters(const ciCircuit& circuit, std::map<std::string, float>* out, std::string* error);

// The centre line from the start line, every sample once.
std::vector<ciSample> ciCentreFromStart(const ciCircuit& circuit, float* length);

// Menger curvature through three points, in plan.
float ciCurvature(const mlVector3D& a, const mlVector3D& b, const mlVector3D& c);
float ciPlanDistance(const mlVector3D& a, const mlVector3D& b);

struct ciRaceLine {
  float length = 0.0f;            // of the centre line
  std::vector<ciAlong> base;      // each node's cross-section, node 0 on the start line
  std::vector<float> offset;      // each node's plan offset to the left of the centre line
  std::vector<mlVector3D> point;  // each node, on the banked road
  std::vector<float> speed;       // the profile, m/s: the car's limit, the telemetry's speeds
  std::vector<float> lapSpeed;    // the profile with the engine's pull out of corners: the lap's

  int Count() const { return int(point.size()); }
  // Seconds from node j to the next at the lap's speeds (steady
  // acceleration between them).
  float SegmentTime(int j) const;
  float LapTime() const;
};

// Nodes across the road pulled taut towards their neighbours' midpoint and
// held inside the road less the margin, which takes each corner out-in-out;
// then the cornering limit at each node and what braking for the next
// allows.
bool ciMakeRaceLine(const std::vector<ciSample>& centre, float length, const std::map<std::string, float>& p,
                    ciRaceLine* line, std::string* error);
bool ciMakeRaceLine(const ciCircuit& circuit, ciRaceLine* line, std::string* error);
