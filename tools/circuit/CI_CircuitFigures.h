#pragma once
// The figures of a circuit's layout, measured on its sampled centre line:
// what z8tool circuit-dump prints and what a layout is checked against.
#include <vector>

#include "tools/circuit/CI_Circuit.h"

// A corner: a stretch of the line turning one way on a radius below
// c_ciCornerRadius, bends of one direction closer than c_ciCornerJoin joined,
// turning at least c_ciCornerTurn degrees in all.
struct ciCorner {
  int number;      // from 1, in driving order from the start line
  float from, to;  // along the centre line from its first point
  float apex;      // where the radius is smallest
  bool left;
  float radius;    // smallest, metres
  float turn;      // degrees
  float bank;      // at the apex, degrees (positive raising the right edge)
};

struct ciFigures {
  float length = 0.0f;
  std::vector<ciCorner> corners;
  float lowest = 0.0f, highest = 0.0f;
  float steepest = 0.0f, steepestAt = 0.0f;  // gradient (rise over run), where
  float bankLeast = 0.0f, bankMost = 0.0f;
  float widthLeast = 0.0f, widthMost = 0.0f;
  float startStraight = 0.0f;  // the corner-free stretch holding the start line
  float startStraightFrom = 0.0f;
  float startWidth = 0.0f;     // the road's width on the start line
  float pitLength = 0.0f;
  int garages = 0;
  std::vector<float> splits;
};

const float c_ciCornerRadius = 400.0f;
const float c_ciCornerTurn = 20.0f;
const float c_ciCornerJoin = 30.0f;

ciFigures ciMeasure(const ciCircuit& circuit);
// Each sample's signed curvature (positive turning left), 1/m.
std::vector<float> ciCurvatures(const std::vector<ciSample>& line);
