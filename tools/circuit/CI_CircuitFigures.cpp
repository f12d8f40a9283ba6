/*
 * Measures a circuit's layout from its sampled centre line. ciCurvatures turns the tangents into a
 * signed curvature per sample; ciMeasure gathers runs of tight samples into bends, joins near ones
 * of the same direction, drops those that turn too little and numbers the rest from the start
 * line. A second walk finds the extremes of height, bank, width and gradient. The samples form a
 * ring, so indices wrap by modulo and distances through FigAhead.
 */
#include "tools/circuit/CI_CircuitFigures.h"

#include <cmath>

namespace {

const float c_figPi = 3.14159265358979f;

float FigHeading(const ciSample& s) { return std::atan2(s.tangent.y, s.tangent.x); }

// Brings a heading difference into -pi to pi, so a line crossing the atan2 seam shows its small
// real turn: 3.1 - (-3.1) = 6.2 becomes about -0.083.
float FigWrap(float a) {
  while (a > c_figPi) a -= 2.0f * c_figPi;
  while (a < -c_figPi) a += 2.0f * c_figPi;
  return a;
}

// Along the lap from a to b, forwards.
float FigAhead(float a, float b, float length) {
  // On a 1000 m lap, from 950 to 20 is -930, which becomes 70 m.
  const float d = b - a;
  return d < 0.0f ? d + length : d;
}

}  // namespace

// Expects a closed ring of evenly spaced samples, as the first gap serves as the step for all.
// With a 2 m step, a heading change of 0.08 over the four steps gives 0.01, a 100 m radius.
std::vector<float> ciCurvatures(const std::vector<ciSample>& line) {
  const size_t n = line.size();
  std::vector<float> k(n, 0.0f);
  if (n < 3) return k;
  const float step = line[1].distance - line[0].distance;
  for (size_t i = 0; i < n; ++i) {
    // Over two samples each way, which steadies the sampled tangents.
    const ciSample& a = line[(i + n - 2) % n];
    const ciSample& b = line[(i + 2) % n];
    k[i] = FigWrap(FigHeading(b) - FigHeading(a)) / (4.0f * step);
  }
  return k;
}

ciFigures ciMeasure(const ciCircuit& circuit) {
  ciFigures f;
  const std::vector<ciSample> line = circuit.SampleCentreLine();
  const size_t n = line.size();
  f.length = circuit.Length();
  const std::vector<float> k = ciCurvatures(line);

  // Bends: runs of samples turning one way tighter than the corner radius,
  // walked from a sample that bends neither way so that none is cut in two.
  size_t first = 0;
  while (first < n && std::fabs(k[first]) >= 1.0f / c_ciCornerRadius) ++first;
  if (first == n) first = 0;  // bending all the way round
  struct Bend {
    size_t from, to;  // samples, inclusive
    int sign;
  };
  std::vector<Bend> bends;
  for (size_t m = 0; m < n && first < n; ++m) {
    const size_t i = (first + m) % n;
    const int sign = k[i] >= 1.0f / c_ciCornerRadius ? 1 : k[i] <= -1.0f / c_ciCornerRadius ? -1 : 0;
    if (sign == 0) continue;
    if (!bends.empty() && bends.back().sign == sign && bends.back().to == (i + n - 1) % n) {
      bends.back().to = i;
    } else {
      bends.push_back({i, i, sign});
    }
  }
  // Bends of one direction closer than the join distance are one corner.
  std::vector<Bend> joined;
  for (const Bend& b : bends) {
    if (!joined.empty() && joined.back().sign == b.sign &&
        FigAhead(line[joined.back().to].distance, line[b.from].distance, f.length) < c_ciCornerJoin) {
      joined.back().to = b.to;
    } else {
      joined.push_back(b);
    }
  }
  // The walk's first and last bends may also be one corner across the seam. The merged bend's from
  // can then be a higher index than its to, which the loop below handles by wrapping.
  if (joined.size() > 1 && joined.front().sign == joined.back().sign &&
      FigAhead(line[joined.back().to].distance, line[joined.front().from].distance, f.length) < c_ciCornerJoin) {
    joined.front().from = joined.back().from;
    joined.pop_back();
  }
  for (const Bend& b : joined) {
    ciCorner c;
    c.from = line[b.from].distance;
    c.to = line[b.to].distance;
    c.left = b.sign > 0;
    float turn = 0.0f, tightest = 0.0f;
    size_t apex = b.from;
    // This walk includes the gentle samples between joined bends, so their turning counts too.
    for (size_t i = b.from;; i = (i + 1) % n) {
      const size_t next = (i + 1) % n;
      if (i != b.to) turn += FigWrap(FigHeading(line[next]) - FigHeading(line[i]));
      if (std::fabs(k[i]) > tightest) tightest = std::fabs(k[i]), apex = i;
      if (i == b.to) break;
    }
    // The turn runs from the sample before the bend to the one after it.
    turn += FigWrap(FigHeading(line[b.from]) - FigHeading(line[(b.from + n - 1) % n]));
    turn += FigWrap(FigHeading(line[(b.to + 1) % n]) - FigHeading(line[b.to]));
    c.turn = std::fabs(turn) * 180.0f / c_figPi;
    if (c.turn < c_ciCornerTurn) continue;
    c.apex = line[apex].distance;
    c.radius = tightest > 0.0f ? 1.0f / tightest : 1e9f;
    c.bank = line[apex].bank;
    f.corners.push_back(c);
  }
  // Numbered from the start line on.
  const float start = std::fmod(std::fmod(circuit.m_start, f.length) + f.length, f.length);
  // The corners are already in lap order, so rotating the list is enough. A corner that begins
  // just before the start line is almost a lap ahead of it and is numbered last.
  size_t lead = 0;
  for (size_t i = 0; i < f.corners.size(); ++i)
    if (FigAhead(start, f.corners[i].from, f.length) < FigAhead(start, f.corners[lead].from, f.length)) lead = i;
  std::vector<ciCorner> ordered;
  for (size_t i = 0; i < f.corners.size(); ++i) {
    ordered.push_back(f.corners[(lead + i) % f.corners.size()]);
    ordered.back().number = int(i) + 1;
  }
  f.corners = ordered;
  if (!f.corners.empty()) {
    f.startStraightFrom = f.corners.back().to;
    f.startStraight = FigAhead(f.corners.back().to, f.corners.front().from, f.length);
  } else {
    f.startStraight = f.length;
  }

  f.lowest = f.highest = line[0].position.z;
  f.bankLeast = f.bankMost = line[0].bank;
  f.widthLeast = f.widthMost = line[0].width;
  float nearestStart = 1e30f;
  for (size_t i = 0; i < n; ++i) {
    const ciSample& s = line[i];
    const ciSample& t = line[(i + 1) % n];
    f.lowest = std::fmin(f.lowest, s.position.z);
    f.highest = std::fmax(f.highest, s.position.z);
    f.bankLeast = std::fmin(f.bankLeast, s.bank);
    f.bankMost = std::fmax(f.bankMost, s.bank);
    f.widthLeast = std::fmin(f.widthLeast, s.width);
    f.widthMost = std::fmax(f.widthMost, s.width);
    // FigAhead keeps the closing piece's run positive. The absolute rise makes descents count like
    // climbs.
    const float run = FigAhead(s.distance, t.distance, f.length);
    const float grade = run > 0.0f ? std::fabs(t.position.z - s.position.z) / run : 0.0f;
    if (grade > f.steepest) f.steepest = grade, f.steepestAt = s.distance;
    const float d = std::fabs(s.distance - start);
    if (d < nearestStart) nearestStart = d, f.startWidth = s.width;
  }
  f.pitLength = circuit.PitLength();
  f.garages = int(circuit.Garages().size());
  f.splits = circuit.m_splits;
  return f;
}
