/*
 * Cuts a closed lap into quads laid end to end. ciMakeSectors sets evenly spaced cross-sections on
 * the centre line, gives each a reach to left and right, widens it for the pit, then cuts it back
 * near other parts of the lap and inside bends; each quad joins one cross-section to the next.
 * Neighbours take their shared corners from the same cross-section, which is why ciCheckSectors
 * can compare them with ==. ciSectorHolding counts on the clockwise, convex corners which that
 * check tests for.
 */
#include "tools/circuit/CI_CircuitSectors.h"

#include <cmath>
#include <cstdio>

#include "tools/circuit/CI_CircuitFigures.h"
#include "tools/circuit/CI_CircuitLine.h"

namespace {

// Parts of the lap nearer than this along it are neighbours, not another part.
const float c_sectorNeighbourhood = 100.0f;
// Beyond the lane's far edge and the garages' backs.
const float c_sectorPitMargin = 1.0f;

// Positive when b points to the left of a, negative to the right, zero when parallel; the check
// and the lookup both rest on this sign.
float Cross(const mlVector2D& a, const mlVector2D& b) { return a.x * b.y - a.y * b.x; }

// Measured from the centre line, side 0 being the left. Without a barrier, a 12 m road with a 1 m
// kerb and 5 m of run-off gives 6 + 1 + 5 = 12 m.
float Extent(const ciSample& s, int side) {
  const ciSide& d = s.side[side];
  if (d.barrier.present) return d.barrier.offset;
  return 0.5f * s.width + d.kerb.width + d.runoff.width;
}

}  // namespace

std::vector<ciSectorQuad> ciMakeSectors(const ciCircuit& circuit) {
  float length = 0.0f;
  const std::vector<ciSample> centre = ciCentreFromStart(circuit, &length);
  std::vector<ciSectorQuad> out;
  if (centre.size() < 3 || !(length > 0.0f)) return out;
  // Rounding the count and then stretching the step avoids a short last quad: 1234 m gives 123
  // quads of about 10.03 m. At least one keeps the division below defined.
  const int n = std::max(1, int(std::lround(length / c_ciSectorLength)));
  const float step = length / float(n);
  const float sampleStep = centre[1].distance - centre[0].distance;

  // What the pit side must hold: the lane's edges and the garages.
  std::vector<mlVector3D> pitPoints;
  if (circuit.m_pitPoints.size() >= 2) {
    for (const ciSample& s : circuit.SamplePitLane())
      for (float side : {-1.0f, 1.0f}) pitPoints.push_back(s.position + s.left * (side * 0.5f * circuit.m_pit.width));
    for (const ciGarage& g : circuit.Garages())
      for (int e = 0; e < 2; ++e) {
        pitPoints.push_back(g.front[e]);
        pitPoints.push_back(g.back[e]);
      }
  }

  // The cross-sections: centre, left direction, left and right reach.
  struct Section {
    mlVector3D centre, left;
    float reach[2];
    // Points into centre, which outlives the sections and is not resized.
    const ciSample* sample;
  };
  std::vector<Section> sections(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    const float d = step * float(k);
    const ciAlong a = ciAlongAt(centre, length, true, d);
    // Takes the samples as evenly spaced. A distance just short of the lap's end can round to
    // centre.size(), which the remainder brings back to sample 0.
    const size_t nearest = size_t(std::lround(d / sampleStep)) % centre.size();
    const ciSample& s = centre[nearest];
    Section& x = sections[size_t(k)];
    x.centre = a.position;
    x.left = a.left;
    x.sample = &s;
    for (int side = 0; side < 2; ++side) x.reach[side] = Extent(s, side);
    for (const mlVector3D& p : pitPoints) {
      const mlVector3D v = p - a.position;
      const float along = v.x * a.tangent.x + v.y * a.tangent.y;
      const float lateral = v.x * a.left.x + v.y * a.left.y;
      // One step either way, so a pit point between two cross-sections can widen both.
      if (std::fabs(along) > step || std::fabs(lateral) > c_sectorNeighbourhood) continue;
      const int side = lateral >= 0.0f ? 0 : 1;
      x.reach[side] = std::max(x.reach[side], std::fabs(lateral) + c_sectorPitMargin);
    }
    // Never past halfway to another part of the lap: the point on the ray
    // as far from that part's centre line as from this one's.
    for (const ciSample& o : centre) {
      float apart = std::fabs(o.distance - d);
      apart = std::min(apart, length - apart);
      if (apart <= c_sectorNeighbourhood) continue;
      const mlVector3D v = o.position - a.position;
      const float plan2 = v.x * v.x + v.y * v.y;
      for (int side = 0; side < 2; ++side) {
        const float dir = (side == 0 ? 1.0f : -1.0f) * (v.x * a.left.x + v.y * a.left.y);
        // With dir at or below zero the ray gets no nearer to that part, and past twice the reach
        // the halfway point is already out of reach. Otherwise a parallel stretch 60 m to the left
        // has plan2 3600 and dir 60, which caps the left reach at 3600 / 120 = 30 m, even where
        // the pit had widened it.
        if (dir <= 0.0f || plan2 > 4.0f * x.reach[side] * x.reach[side]) continue;
        x.reach[side] = std::min(x.reach[side], plan2 / (2.0f * dir));
      }
    }
  }
  // On the inside of a bend a cross-section reaches at most 0.9 of the way
  // to where it meets its neighbour (the bend's centre), so no two cross.
  for (int k = 0; k < n; ++k) {
    Section& a = sections[size_t(k)];
    Section& b = sections[size_t((k + 1) % n)];
    const mlVector2D la(a.left.x, a.left.y), lb(b.left.x, b.left.y);
    const float det = Cross(la, lb);
    // Parallel directions, as on a straight, never meet, and det is the divisor below.
    if (std::fabs(det) < 1e-9f) continue;
    const mlVector2D d(b.centre.x - a.centre.x, b.centre.y - a.centre.y);
    // a.centre + t la = b.centre + u lb
    const float t = Cross(d, lb) / det, u = Cross(d, la) / det;
    if ((t > 0.0f) != (u > 0.0f)) continue;
    const int side = t > 0.0f ? 0 : 1;
    // Where the two meet 50 m away, both reaches stop at 45 m. Reaches only shrink here, so
    // updating them in place as the loop goes round is harmless.
    a.reach[side] = std::min(a.reach[side], 0.9f * std::fabs(t));
    b.reach[side] = std::min(b.reach[side], 0.9f * std::fabs(u));
  }

  auto point = [&](const Section& x, int side) {
    const float o = side == 0 ? x.reach[0] : -x.reach[1];
    return mlVector2D(x.centre.x + x.left.x * o, x.centre.y + x.left.y * o);
  };
  // HeightAt is asked no further out than the run-off's edge, so a reach stretched past the pit
  // keeps the height found there. Only the rise over the sample's own centre is used, added to the
  // section's centre height, because the nearest sample may lie a little before or after the
  // section.
  auto height = [&](const Section& x, int side) {
    const ciSample& s = *x.sample;
    const float edge = 0.5f * s.width + s.side[side].kerb.width + s.side[side].runoff.width;
    const float o = std::min(x.reach[side], edge);
    return x.centre.z + (s.HeightAt(side == 0 ? o : -o) - s.position.z);
  };
  for (int k = 0; k < n; ++k) {
    const Section& a = sections[size_t(k)];
    const Section& b = sections[size_t((k + 1) % n)];
    ciSectorQuad q;
    q.corner[0] = point(a, 0);
    q.corner[1] = point(b, 0);
    q.corner[2] = point(b, 1);
    q.corner[3] = point(a, 1);
    q.height[0] = height(a, 0);
    q.height[1] = height(b, 0);
    q.height[2] = height(b, 1);
    q.height[3] = height(a, 1);
    q.prior = step * float(k);
    // The last quad takes what is left, so rounding in step leaves no gap at the start line.
    q.length = k + 1 == n ? length - q.prior : step;
    out.push_back(q);
  }
  return out;
}

std::string ciCheckSectors(const std::vector<ciSectorQuad>& quads, float circuitLength) {
  char buffer[160];
  if (quads.empty()) return "no sectors";
  double total = 0.0;
  for (size_t k = 0; k < quads.size(); ++k) {
    const ciSectorQuad& q = quads[k];
    // Four strict right turns rule out crossed, folded and flat quads. The negated test makes a
    // NaN corner fail too.
    for (int i = 0; i < 4; ++i) {
      const mlVector2D e0 = q.corner[(i + 1) % 4] - q.corner[i];
      const mlVector2D e1 = q.corner[(i + 2) % 4] - q.corner[(i + 1) % 4];
      // Clockwise: every turn to the right.
      if (!(Cross(e0, e1) < 0.0f)) {
        std::snprintf(buffer, sizeof buffer, "sector %zu is not convex at corner %d", k, (i + 1) % 4);
        return buffer;
      }
    }
    const ciSectorQuad& next = quads[(k + 1) % quads.size()];
    if (!(q.corner[1] == next.corner[0]) || !(q.corner[2] == next.corner[3])) {
      std::snprintf(buffer, sizeof buffer, "sector %zu does not end where sector %zu begins", k,
                    (k + 1) % quads.size());
      return buffer;
    }
    // total is a double, so the tolerance mainly absorbs the float rounding of prior: near 5000 m,
    // floats lie about 0.0005 m apart.
    if (std::fabs(double(q.prior) - total) > 1e-3) {
      std::snprintf(buffer, sizeof buffer, "sector %zu starts at %.3f m, after %.3f m of sectors", k, double(q.prior),
                    total);
      return buffer;
    }
    if (!(q.length > 0.0f)) {
      std::snprintf(buffer, sizeof buffer, "sector %zu has no length", k);
      return buffer;
    }
    total += double(q.length);
  }
  if (std::fabs(total - double(circuitLength)) > 1e-2) {
    std::snprintf(buffer, sizeof buffer, "the sectors add up to %.3f m of a %.3f m lap", total, double(circuitLength));
    return buffer;
  }
  return std::string();
}

int ciSectorHolding(const std::vector<ciSectorQuad>& quads, const mlVector2D& p) {
  for (size_t k = 0; k < quads.size(); ++k) {
    bool inside = true;
    // A point inside lies on or to the right of all four edges. Edges count as inside, so a point
    // on a shared edge goes to the lower index.
    for (int i = 0; i < 4 && inside; ++i)
      inside = Cross(quads[k].corner[(i + 1) % 4] - quads[k].corner[i], p - quads[k].corner[i]) <= 0.0f;
    if (inside) return int(k);
  }
  return -1;
}
