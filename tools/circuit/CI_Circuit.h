#pragma once
// A circuit description: the seed from which the content tools make a
// track's collision scene (and later its sectors, checkpoints, racing
// lines, grid places and mesh). Text, one statement a line, "#" to the end
// of a line is a comment, numbers in metres, z up:
//
//   name NAME                      the track's folder and model name
//   point X Y Z                    a centre-line control point, in driving
//                                  order; the line is a closed Catmull-Rom
//                                  curve through them (at least 4)
//   spacing S                      metres between cross-sections (default 4)
//   road WIDTH SURFACE             full width of the road
//   kerb WIDTH SURFACE             width on each side beyond the road
//   runoff WIDTH SURFACE           width on each side beyond the kerbs
//   barrier SIDE OFFSET HEIGHT SURFACE
//                                  SIDE left or right (of the driving
//                                  direction), OFFSET from the centre line
//   pit WIDTH SURFACE              width of the pit lane
//   pitpoint X Y Z                 a pit-lane polyline point, in driving order
//   start DISTANCE                 the start line, metres along the centre
//                                  line from its first point
//   snap DISTANCE                  how far a wheel may sink into a surface
//                                  and still ride on it
//   ground HEIGHT                  the default ground away from the circuit
//   cell SIZE                      collision grid cell size (default 8)
//   ai name NAME                   the AI data's file name (default NAME
//                                  upper-cased)
//   ai KEY VALUE                   a number for the AI data generator
//                                  (z8tool ai-build lists the keys)
//
// SURFACE is a surface kind: Pit, Ripple, Road, Dirt, Sand, Grass, Wet,
// HeavyGrass, HeavySand, Cheat, TyreWall, Concrete or Steel.
#include <map>
#include <string>
#include <vector>

#include "foundation/ML_Vector.h"

// The bit of a surface kind, 0 for an unknown name.
int ciSurfaceBits(const std::string& name);

struct ciBand {
  float width = 0.0f;
  std::string surface;
};

struct ciBarrier {
  bool present = false;
  float offset = 0.0f;
  float height = 0.0f;
  std::string surface;
};

// A cross-section of a sampled line.
struct ciSample {
  mlVector3D position;
  mlVector3D tangent;  // unit, in plan
  mlVector3D left;     // unit, in plan: up x tangent
  float distance;      // along the line from its first point
};

class ciCircuit {
 public:
  // False with a message naming the line when the text is not a circuit.
  bool Parse(const std::string& text, std::string* error);
  bool Load(const std::string& path, std::string* error);

  // Evenly spaced cross-sections of the closed centre line (the first is
  // not repeated at the end).
  std::vector<ciSample> SampleCentreLine() const;
  // Cross-sections of the pit lane's polyline, its points included.
  std::vector<ciSample> SamplePitLane() const;
  float Length() const;

  std::string m_name;
  std::vector<mlVector3D> m_points;
  float m_spacing = 4.0f;
  ciBand m_road, m_kerb, m_runoff, m_pit;
  ciBarrier m_barrier[2];  // 0 left, 1 right
  std::vector<mlVector3D> m_pitPoints;
  float m_start = 0.0f;
  float m_snap = 0.5f;
  float m_ground = -300.0f;
  float m_cellSize = 8.0f;
  std::string m_aiName;
  std::map<std::string, float> m_ai;

 private:
  mlVector3D CurvePoint(int segment, float t) const;
  std::vector<mlVector3D> Dense() const;
};
