/*
 * Derives a circuit's sound layout from its geometry: oriented boxes for crowds and ambient
 * places, a siren point at the garages, and reverb points round the lap. Everything is placed
 * through one sampling of the centre line. Stand and garage points are gathered first, because the
 * reverb loop at the end measures its distance to them. Each reverb level comes from a score
 * summed over barriers, stands, pits and covers.
 */
#include "tools/trackbuild/TB_TrackSound.h"

#include <algorithm>
#include <cmath>

#include "tools/circuit/CI_Circuit.h"
#include "tools/trackbuild/TB_TrackBuild.h"

namespace {

const float c_tsReach = 30.0f;      // what lies farther away does not colour the sound
const float c_tsSpacing = 100.0f;   // between reverb points

float TsHorizontal(const mlVector3D& a, const mlVector3D& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Falls linearly from 1 at no distance to 0 at the reach: 15 m gives 0.5.
float TsNear(float d) { return d < c_tsReach ? 1.0f - d / c_tsReach : 0.0f; }

// The crowd points of one grandstand alone.
std::vector<mlVector3D> TsStandPoints(const ciCircuit& circuit, const ciScenery& stand) {
  // tbCrowdPoints takes a whole circuit, so a copy holding just this stand is passed to it.
  ciCircuit one = circuit;
  one.m_grandstands.assign(1, stand);
  return tbCrowdPoints(one);
}

// A box along the lap's direction at a distance round it, holding the points.
tbSoundBox TsBoxAround(const std::vector<ciSample>& samples, float length, float middle,
                       const std::vector<mlVector3D>& points, float margin, float lift) {
  const ciAlong at = ciAlongAt(samples, length, true, middle);
  tbSoundBox box;
  box.yaw = std::atan2(at.tangent.y, at.tangent.x);
  const mlVector3D along = at.tangent, across = at.left;
  // The bounds start inverted, so the caller must pass at least one point.
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (const mlVector3D& p : points) {
    const mlVector3D q = p - at.position;
    // The first two coordinates are relative to the lap position but the height is absolute, which
    // is why centre.z is later overwritten rather than added to.
    const float c[3] = {q * along, q * across, p.z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], c[k]);
      hi[k] = std::max(hi[k], c[k]);
    }
  }
  const float mid[3] = {0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2])};
  box.centre = at.position + along * mid[0] + across * mid[1];
  box.centre.z = mid[2];
  box.radii = mlVector3D(0.5f * (hi[0] - lo[0]) + margin, 0.5f * (hi[1] - lo[1]) + margin, 0.5f * (hi[2] - lo[2]) + lift);
  return box;
}

}  // namespace

bool tbCircuitHasSound(const ciCircuit& circuit) {
  // Reverb and the pit siren do not count here; a stand counts only if it has a passive tone.
  if (!circuit.m_ambientPlaces.empty()) return true;
  for (const ciScenery& s : circuit.m_grandstands)
    if (!s.passiveTone.empty()) return true;
  return false;
}

tbTrackSound tbBuildTrackSound(const ciCircuit& circuit) {
  tbTrackSound out;
  const std::vector<ciSample> samples = circuit.SampleCentreLine();
  const float length = circuit.Length();
  // Written as a negation so that a NaN length is refused too, before anything divides by it.
  if (samples.empty() || !(length > 0.0f)) return out;

  // Every stand's crowd, heard or not: a stand walls the road in either way.
  std::vector<mlVector3D> standPoints;
  for (const ciScenery& s : circuit.m_grandstands) {
    const std::vector<mlVector3D> points = TsStandPoints(circuit, s);
    standPoints.insert(standPoints.end(), points.begin(), points.end());
    if (s.passiveTone.empty() || points.empty()) continue;
    // A stand may span the lap's wrap: from 4900 to 100 on a 5000 m lap, the end becomes 5100, the
    // middle 5000, and fmod brings that to 0.
    const float to = s.to < s.from ? s.to + length : s.to;
    tbSoundBox box = TsBoxAround(samples, length, std::fmod(0.5f * (s.from + to), length), points, 1.0f, 2.0f);
    box.tone = s.passiveTone;
    box.aggressiveTone = s.aggressiveTone;
    box.minDistance = 25.0f;
    out.crowd.push_back(box);
  }
  for (const ciAmbient& a : circuit.m_ambientPlaces) {
    const float to = a.to < a.from ? a.to + length : a.to;
    const float middle = std::fmod(0.5f * (a.from + to), length);
    const ciAlong at = ciAlongAt(samples, length, true, middle);
    const float sign = a.sides == 1 ? 1.0f : -1.0f;  // bit 0 left
    tbSoundBox box;
    box.tone = a.tone;
    box.yaw = std::atan2(at.tangent.y, at.tangent.x);
    // The offset reaches the near edge, so half the depth more gives the box's middle.
    box.centre = at.position + at.left * (sign * (a.offset + 0.5f * a.depth));
    box.centre.z = at.position.z + 3.0f;
    box.radii = mlVector3D(0.5f * (to - a.from), 0.5f * a.depth, 5.0f);
    box.minDistance = a.minDistance;
    out.ambient.push_back(box);
  }

  // The pit building: its garages' fronts, the siren over the middle one.
  std::vector<mlVector3D> pitPoints;
  const std::vector<ciGarage> garages = circuit.Garages();
  for (const ciGarage& g : garages)
    for (int k = 0; k < 2; ++k) {
      pitPoints.push_back(g.front[k]);
      pitPoints.push_back(g.back[k]);
    }
  if (!garages.empty()) {
    const ciGarage& g = garages[garages.size() / 2];
    out.hasPitSiren = true;
    out.pitSiren = (g.front[0] + g.front[1]) * 0.5f;
    out.pitSiren.z += circuit.m_garages.height + 1.0f;
    out.pitSirenMinDistance = 30.0f;
  }
  const float pitWeight = circuit.m_pitBuildingHeight > 0.0f ? 1.5f : 1.0f;

  // The reverb map, from the start line on, each point midway into its
  // 100 m so none sits on the line where the lap's distance wraps.
  const int count = std::max(1, int(std::floor(length / c_tsSpacing)));
  const float step = length / float(count);
  for (int i = 0; i < count; ++i) {
    const float fromStart = step * (float(i) + 0.5f);
    // Samples are looked up by distance from the centre line's own origin, while the stored point
    // keeps its distance from the start line.
    const float d = std::fmod(circuit.m_start + fromStart, length);
    const ciAlong at = ciAlongAt(samples, length, true, d);
    // Picks a sample by its share of the lap; the clamp keeps the index valid if d / length rounds
    // up to 1.
    const size_t near = std::min(samples.size() - 1, size_t(d / length * float(samples.size())));
    const ciSample& s = samples[near];
    float score = 0.0f;
    for (int side = 0; side < 2; ++side) {
      const ciBarrier& b = s.side[side].barrier;
      // Height counts up to 6 m: a 3 m barrier 15 m away adds 0.25 * 0.5 = 0.125.
      if (b.present) score += std::min(b.height, 6.0f) / 12.0f * TsNear(b.offset);
    }
    // With no points this stays huge and TsNear makes it 0.
    float nearest = 1e30f;
    for (const mlVector3D& p : standPoints) nearest = std::min(nearest, TsHorizontal(p, at.position));
    // The crowd sits up to a stand's depth behind its front wall, which
    // is what the sound meets.
    score += 1.5f * TsNear(std::max(0.0f, nearest - 8.0f));
    nearest = 1e30f;
    for (const mlVector3D& p : pitPoints) nearest = std::min(nearest, TsHorizontal(p, at.position));
    score += pitWeight * TsNear(nearest);
    for (const ciCover& c : circuit.m_covers) {
      const float cd = std::fabs(0.5f * (c.from + c.to) - d);
      // Takes the shorter way round the lap: on 5000 m, a cover centred at 4990 is 20 m from a
      // point at 10, not 4980.
      score += 0.5f * c.level * TsNear(std::min(cd, length - cd));
    }
    tbReverbPoint p;
    p.position = at.position;
    p.distance = fromStart;
    // Scores above 1 are cut off, so several close walls together cannot push the level past the
    // enclosed value.
    p.level = c_tbReverbOpen + (c_tbReverbEnclosed - c_tbReverbOpen) * std::min(1.0f, score);
    out.reverb.push_back(p);
  }
  return out;
}
