#include "tools/circuit/CI_CircuitCheckpoints.h"

#include <cmath>
#include <utility>

#include "tools/circuit/CI_CircuitSectors.h"

namespace {

// The sectors' cross-section at a distance from the start line.
bool SectorCrossing(const std::vector<ciSectorQuad>& quads, float d, mlVector3D* left, mlVector3D* right) {
  for (const ciSectorQuad& q : quads) {
    if (d < q.prior || d >= q.prior + q.length) continue;
    const float f = q.length > 0.0f ? (d - q.prior) / q.length : 0.0f;
    const mlVector2D l = q.corner[0] + (q.corner[1] - q.corner[0]) * f;
    const mlVector2D r = q.corner[3] + (q.corner[2] - q.corner[3]) * f;
    *left = mlVector3D(l.x, l.y, q.height[0] + (q.height[1] - q.height[0]) * f);
    *right = mlVector3D(r.x, r.y, q.height[3] + (q.height[2] - q.height[3]) * f);
    return true;
  }
  return false;
}

float PlanDistance(const mlVector3D& a, const mlVector3D& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The centre-line sample nearest a point in plan.
const ciSample* Nearest(const std::vector<ciSample>& line, const mlVector3D& p) {
  const ciSample* best = nullptr;
  float bestDistance = 0.0f;
  for (const ciSample& s : line) {
    const float d = PlanDistance(s.position, p);
    if (!best || d < bestDistance) {
      best = &s;
      bestDistance = d;
    }
  }
  return best;
}

bool SegmentsCross(const mlVector3D& a0, const mlVector3D& a1, const mlVector3D& b0, const mlVector3D& b1) {
  const float dax = a1.x - a0.x, day = a1.y - a0.y, dbx = b1.x - b0.x, dby = b1.y - b0.y;
  const float det = dax * dby - day * dbx;
  if (det == 0.0f) return false;
  const float ox = b0.x - a0.x, oy = b0.y - a0.y;
  const float t = (ox * dby - oy * dbx) / det, u = (ox * day - oy * dax) / det;
  return t > 0.0f && t < 1.0f && u > 0.0f && u < 1.0f;
}

}  // namespace

std::vector<ciCheckpointLine> ciMakeCheckpoints(const ciCircuit& circuit, std::string* error) {
  const std::vector<ciSectorQuad> quads = ciMakeSectors(circuit);
  const float length = circuit.Length();
  std::vector<ciCheckpointLine> lines(3);
  std::vector<float> at = {0.0f, length / 3.0f, 2.0f * length / 3.0f};
  if (circuit.m_splits.size() == 2)
    for (int i = 0; i < 2; ++i) at[size_t(i + 1)] = std::fmod(circuit.m_splits[size_t(i)] - circuit.m_start + length, length);
  if (!(at[1] > 0.0f && at[1] < at[2] && at[2] < length)) {
    *error = "the splits must lie in driving order after the start line";
    return {};
  }
  for (int i = 0; i < 3; ++i) {
    ciCheckpointLine& l = lines[size_t(i)];
    if (!SectorCrossing(quads, at[size_t(i)], &l.start, &l.end)) {
      *error = "no track sector at " + std::to_string(at[size_t(i)]) + " m";
      return {};
    }
    l.observerWord = ciRaceLineWord(i);
    l.lapDistance = at[size_t(i)];
    l.next.push_back((i + 1) % 3);
  }
  const std::vector<ciSample> lane = circuit.SamplePitLane();
  if (lane.size() < 2) return lines;

  // The lane's first and last cross-sections clear of the track: the lines
  // across it must not reach onto the road.
  const std::vector<ciSample> centre = circuit.SampleCentreLine();
  const float half = 0.5f * circuit.m_pit.width + 0.5f;
  auto clear = [&](const ciSample& s) {
    const ciSample* c = Nearest(centre, s.position);
    return PlanDistance(c->position, s.position) - half > 0.5f * c->width + c->side[0].kerb.width;
  };
  int entry = -1, exit = -1;
  for (int i = 0; i < int(lane.size()) && entry < 0; ++i)
    if (clear(lane[size_t(i)])) entry = i;
  for (int i = int(lane.size()) - 1; i >= 0 && exit < 0; --i)
    if (clear(lane[size_t(i)])) exit = i;
  if (entry < 0 || exit <= entry) {
    *error = "the pit lane never leaves the track far enough for its lines";
    return {};
  }
  for (int k = 0; k < 2; ++k) {
    const ciSample& s = lane[size_t(k == 0 ? entry : exit)];
    ciCheckpointLine l;
    // On the side away from the track the line reaches 3 m past the lane's
    // edge, as far as the road allows: a car run wide there, or shoved off
    // the lane at the entry, still enters the pit lane (missing the line it
    // would stop in its bay with no crew to see to it); one out on the grass
    // beyond is not in the lane.
    const ciSample* c = Nearest(centre, s.position);
    const float sign = PlanDistance(c->position, s.position + s.left) > PlanDistance(c->position, s.position - s.left)
                           ? 1.0f
                           : -1.0f;
    const mlVector3D outward = s.left * sign;
    float far = half + 2.5f;
    for (; far > half; far -= 0.5f) {
      const mlVector3D end = s.position + outward * far;
      const ciSample* near = Nearest(centre, end);
      if (PlanDistance(near->position, end) > 0.5f * near->width + near->side[0].kerb.width) break;
    }
    l.start = s.position + outward * far;
    l.end = s.position - outward * half;
    if (sign < 0.0f) std::swap(l.start, l.end);
    l.observerWord = ciPitLineWord(k);
    l.lapDistance = std::fmod(Nearest(centre, s.position)->distance - circuit.m_start + 2.0f * length, length);
    lines.push_back(l);
  }
  // Along the lane: the entry, the lap lines reaching across the lane in
  // lane order, the exit; into the lane from the lap line before the entry,
  // out of it onto the lap line after the exit.
  std::vector<int> chain = {3};
  for (size_t i = size_t(entry); i < size_t(exit); ++i)
    for (int k = 0; k < 3; ++k)
      if (SegmentsCross(lines[size_t(k)].start, lines[size_t(k)].end, lane[i].position, lane[i + 1].position))
        chain.push_back(k);
  chain.push_back(4);
  for (size_t i = 0; i + 1 < chain.size(); ++i) lines[size_t(chain[i])].next.push_back(chain[i + 1]);
  int before = 0, after = 0;
  for (int i = 0; i < 3; ++i)
    if (lines[size_t(i)].lapDistance <= lines[3].lapDistance) before = i;
  for (int i = 2; i >= 0; --i)
    if (lines[size_t(i)].lapDistance >= lines[4].lapDistance) after = i;
  lines[size_t(before)].next.push_back(3);
  lines[4].next.push_back(after);
  return lines;
}
