#pragma once
// A circuit description: the seed from which the content tools make a
// track's collision scene, AI data, car places and reference lap. Text, one
// statement a line, "#" to the end of a line is a comment, numbers in
// metres, z up:
//
//   name NAME                      the track's folder and model name
//   point X Y Z [bank DEG] [width W]
//                                  a centre-line control point, in driving
//                                  order; the line is a closed Catmull-Rom
//                                  curve through them (at least 4). bank
//                                  (default 0, at most 15 either way) tilts
//                                  the cross-section, positive raising the
//                                  right-hand edge; width (default the
//                                  road's, at least 1) is the road's full
//                                  width there. Both are interpolated along
//                                  the line like Z
//   spacing S                      metres between cross-sections (default 4)
//   road WIDTH SURFACE             full width of the road
//   kerb WIDTH SURFACE             width on each side beyond the road
//   runoff WIDTH SURFACE           width on each side beyond the kerbs
//   barrier SIDE OFFSET HEIGHT SURFACE
//                                  SIDE left or right (of the driving
//                                  direction), OFFSET from the centre line
//   kerb FROM TO SIDE WIDTH SURFACE
//   runoff FROM TO SIDE WIDTH SURFACE
//   barrier FROM TO SIDE OFFSET HEIGHT SURFACE
//   barrier FROM TO SIDE none      the lap-wide value replaced on [FROM, TO),
//                                  metres along the centre line from its
//                                  first point (FROM > TO wraps past it);
//                                  SIDE left, right or both; a later range
//                                  wins where two cover the same place;
//                                  "none" leaves a gap in the barrier
//   cover FROM TO LEVEL            a roof over the road on [FROM, TO) (a
//                                  footbridge, a grandstand): LEVEL 0 keeps
//                                  no rain off, 1 all of it
//   pit WIDTH SURFACE              width of the pit lane
//   pitpoint X Y Z                 a pit-lane polyline point, in driving order
//   pitwall HEIGHT SURFACE         a wall along the lane's track side but for
//                                  its first and last 30 m
//   garages COUNT WIDTH DEPTH HEIGHT SURFACE
//                                  garages side by side against the lane's far
//                                  side, centred along it, the first one first
//                                  in driving order; HEIGHT and SURFACE are
//                                  their walls'
//   start DISTANCE                 the start line, metres along the centre
//                                  line from its first point
//   split DISTANCE                 a timing split, likewise (at most two)
//   snap DISTANCE                  how far a wheel may sink into a surface
//                                  and still ride on it
//   ground HEIGHT                  the default ground away from the circuit
//   cell SIZE                      collision grid cell size (default 8)
//   grandstand FROM TO SIDE ROWS [sound PASSIVE AGGRESSIVE]
//                                  a stand of ROWS rows (1 to 40) with its crowd
//                                  beside [FROM, TO), behind the barrier or
//                                  the run-off's edge; with sound, the crowd
//                                  is heard: PASSIVE its murmur, AGGRESSIVE
//                                  its cheer (tone names of the track's
//                                  sound library), from a box over the seats
//   ambient FROM TO SIDE OFFSET DEPTH TONE MINDIST
//                                  an ambient sound place (a river, a
//                                  generator): the looping TONE heard from a
//                                  box beside [FROM, TO), OFFSET to OFFSET +
//                                  DEPTH m from the centre line on SIDE (left
//                                  or right), at full strength within MINDIST m
//   pitbuilding HEIGHT             an upper storey with a glass front over
//                                  the garages, its roof HEIGHT above the
//                                  lane (above the garages' own height)
//   trees FROM TO SIDE SPACING SETBACK
//                                  a line of trees beside [FROM, TO), one
//                                  every SPACING m (at least 2), SETBACK m
//                                  beyond the barrier or the run-off's edge
//   board FROM TO SIDE BRAND       advert boards along the barrier on
//                                  [FROM, TO), BRAND 0, 1 or 2
//                                  (scenery: the track scene alone reads
//                                  these four; SIDE left, right or both)
//   blimp                          an advertising blimp circling the circuit
//   helicopter                     a television helicopter over the race
//   trackside KIND AT SIDE OFFSET  an object animating its texture at AT, OFFSET m
//                                  beyond the road's edge: "gantry" (the start
//                                  lights over the road, SIDE both), "screen"
//                                  (a video board), "scroller" (a scrolling
//                                  sign) or "bay" (water beside the track)
//   sign KIND AT SIDE OFFSET [COUNT SPACING]
//                                  a light object that flies when hit:
//                                  KIND foam (a block, at a corner's
//                                  apex), board (a braking-distance board)
//                                  or pole (a marker pole); AT m along the
//                                  lap, SIDE left or right, OFFSET m beyond
//                                  the road's edge; COUNT of them (1-10)
//                                  SPACING m apart, back along the lap
//                                  (scenery: the track scene alone reads
//                                  these three)
//   ai name NAME                   the AI data's file name (default NAME
//                                  upper-cased)
//   ai KEY VALUE                   a number for the AI data generator
//                                  (z8tool ai-build lists the keys)
//
// A point at plan offset o right of the centre line lies at the line's
// height + o tan(bank); kerbs and run-offs continue the road's slope.
// Two parts of the lap more than 100 m apart along it may come no closer
// than their barrier offsets (the road's edge where there is no barrier)
// plus 5 m: the sectors and AI partitions made from the line rely on it.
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

// What lies beyond one edge of the road at a cross-section.
struct ciSide {
  ciBand kerb, runoff;
  ciBarrier barrier;
};

// A cross-section of a sampled line.
struct ciSample {
  mlVector3D position;
  mlVector3D tangent;  // unit, in plan
  mlVector3D left;     // unit, in plan: up x tangent
  float distance;      // along the line from its first point
  float width = 0.0f;  // the road's full width
  float bank = 0.0f;   // degrees, positive raising the right-hand edge
  ciSide side[2];      // 0 left, 1 right

  // The road surface's height at a plan offset to the left of the line.
  float HeightAt(float leftOffset) const;
  // The point at a plan offset to the left, on the banked surface.
  mlVector3D At(float leftOffset) const;
};

// A place on sampled cross-sections, interpolated.
struct ciAlong {
  mlVector3D position;
  mlVector3D tangent;
  mlVector3D left;
  float width = 0.0f;
  float bank = 0.0f;
};
ciAlong ciAlongAt(const std::vector<ciSample>& samples, float length, bool closed, float distance);

struct ciRange {
  float from = 0.0f, to = 0.0f;
  int sides = 0;  // bit 0 left, bit 1 right
  int line = 0;
  ciBand band;
  ciBarrier barrier;  // barrier ranges; present false for "none"
};

struct ciCover {
  float from = 0.0f, to = 0.0f;
  float level = 0.0f;
  int line = 0;
};

struct ciGarages {
  int count = 0;
  float width = 0.0f, depth = 0.0f, height = 0.0f;
  std::string surface;
};

// One garage: its front on the lane's far edge, its back beyond; index 0
// earlier along the lane.
struct ciGarage {
  mlVector3D front[2];
  mlVector3D back[2];
  float from, to;  // along the pit lane
};

// A knock-over object (or a row of them) beside the lap.
struct ciSign {
  std::string kind;  // foam, board or pole
  float at = 0.0f;
  int side = 0;  // 1 left, 2 right
  float offset = 0.0f;
  int count = 1;
  float spacing = 0.0f;
  int line = 0;
};

// A track-side object that animates its texture: the start-light gantry
// over the road, a video board, a scrolling sign, the bay's water.
struct ciTrackSide {
  std::string kind;  // gantry, screen, scroller or bay
  float at = 0.0f;
  int side = 0;  // 1 left, 2 right, 3 both (the gantry)
  float offset = 0.0f;
  int line = 0;
};

// A piece of scenery beside a stretch of the lap (grandstand, trees, board).
struct ciScenery {
  float from = 0.0f, to = 0.0f;
  int sides = 0;  // bit 0 left, bit 1 right
  int line = 0;
  int count = 0;                      // grandstand rows, board brand
  float spacing = 0.0f, setback = 0.0f;  // trees
  std::string passiveTone, aggressiveTone;  // a heard grandstand's crowd
};

struct ciAmbient {
  float from = 0.0f, to = 0.0f;
  int sides = 0;
  int line = 0;
  float offset = 0.0f, depth = 0.0f, minDistance = 0.0f;
  std::string tone;
};

class ciCircuit {
 public:
  // False with a message naming the line when the text is not a circuit.
  bool Parse(const std::string& text, std::string* error);
  bool Load(const std::string& path, std::string* error);

  // Evenly spaced cross-sections of the closed centre line (the first is
  // not repeated at the end), each with its road, bands and barriers.
  std::vector<ciSample> SampleCentreLine() const;
  // Cross-sections of the pit lane's polyline, its points included.
  std::vector<ciSample> SamplePitLane() const;
  float Length() const;
  float PitLength() const;
  // +1 when the track lies to the pit lane's left, -1 to its right.
  float PitTrackSide() const;
  std::vector<ciGarage> Garages() const;

  std::string m_name;
  std::vector<mlVector3D> m_points;
  std::vector<float> m_pointBank;   // per point, degrees
  std::vector<float> m_pointWidth;  // per point, the road's full width
  float m_spacing = 4.0f;
  ciBand m_road, m_kerb, m_runoff, m_pit;
  ciBarrier m_barrier[2];  // 0 left, 1 right
  std::vector<ciRange> m_kerbRanges, m_runoffRanges, m_barrierRanges;
  std::vector<ciCover> m_covers;
  std::vector<mlVector3D> m_pitPoints;
  ciBarrier m_pitWall;
  ciGarages m_garages;
  int m_garagesLine = 0;
  float m_start = 0.0f;
  std::vector<float> m_splits;
  float m_snap = 0.5f;
  float m_ground = -300.0f;
  float m_cellSize = 8.0f;
  std::string m_aiName;
  std::map<std::string, float> m_ai;
  std::vector<ciScenery> m_grandstands, m_trees, m_boards;
  std::vector<ciSign> m_signs;
  std::vector<ciTrackSide> m_trackSide;
  bool m_blimp = false, m_helicopter = false;
  std::vector<ciAmbient> m_ambientPlaces;
  float m_pitBuildingHeight = 0.0f;  // 0: no upper storey
  int m_pitBuildingLine = 0;

 private:
  mlVector3D CurvePoint(int segment, float t) const;
  void CurveExtra(int segment, float t, float* bank, float* width) const;
  std::vector<mlVector3D> Dense() const;
  void Dress(ciSample* s) const;
  bool Check(const std::vector<int>& splitLines, std::string* error) const;
};

// Pit walls stop this far from each end of the lane.
const float c_ciPitWallInset = 30.0f;
