/*
 * Works out the racing line with its speeds and lap time. The table's default parameters are
 * overridden by the circuit's own and checked; the centre line is re-based to begin at the start
 * line, and evenly spaced nodes on it are shifted sideways towards a straighter path. Curvature
 * limits each node's speed, a backward walk adds braking, and a forward walk adds acceleration to
 * a separate lap profile, which the timing methods prefer.
 */
#include "tools/circuit/CI_CircuitLine.h"

#include <algorithm>
#include <cmath>

// The race line looks values up by these exact keys with at(), which throws if a key is missing,
// so a renamed key must change in both places.
const ciAiParameter c_ciAiParameters[] = {
    {"margin", 1.5f, "metres the racing line keeps from the road's edges"},
    {"nodespacing", 8.0f, "metres between race-line nodes"},
    {"grip", 1.3f, "cornering grip, in g"},
    {"braking", 11.0f, "braking, m/s/s"},
    {"topspeed", 83.0f, "top speed, m/s"},
    {"acceleration", 0.0f, "full-throttle acceleration up to top speed, m/s/s (0: the lap ignores it)"},
    {"pitlimit", 22.0f, "pit-lane speed limit, m/s"},
    {"pitlead", 12.0f, "metres of racing line between a branch node and the pit lane's end"},
    {"pitinset", 12.0f, "metres inside each end of the pit lane's line where its first and last nodes lie"},
    {"gridfirst", 6.0f, "metres from the start line back to pole"},
    {"gridspacing", 8.0f, "metres between grid places"},
    {"gridstagger", 2.5f, "metres each grid column lies off the centre line"},
    {"paradeback", 40.0f, "metres the parade places lie behind the grid"},
    {"bayspacing", 12.0f, "metres between teams' pit bays (where the lane has no garages)"},
    {"placeheight", 0.5f, "metres above the road at which cars are placed"},
};
const int c_ciAiParameterCount = int(sizeof c_ciAiParameters / sizeof c_ciAiParameters[0]);

// Defaults go in first, so a circuit key that is not in the map by then is refused as unknown. out
// is not cleared, so a key the caller left in it also passes.
bool ciAiParameters(const ciCircuit& circuit, std::map<std::string, float>* out, std::string* error) {
  for (const ciAiParameter& p : c_ciAiParameters) (*out)[p.key] = p.value;
  for (const auto& kv : circuit.m_ai) {
    if (!out->count(kv.first)) {
      *error = "unknown ai parameter \"" + kv.first + "\"";
      return false;
    }
    (*out)[kv.first] = kv.second;
  }
  if (!((*out)["acceleration"] >= 0.0f)) {
    *error = "ai parameter \"acceleration\" must be 0 or above";
    return false;
  }
  // Written as not above zero, the test refuses NaN as well.
  for (const char* positive : {"nodespacing", "grip", "braking", "topspeed", "pitlimit", "gridspacing", "bayspacing"})
    if (!((*out)[positive] > 0.0f)) {
      *error = std::string("ai parameter \"") + positive + "\" must be above 0";
      return false;
    }
  return true;
}

float ciPlanDistance(const mlVector3D& a, const mlVector3D& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Rotates the samples so that the one nearest the start line comes first, at distance 0. If that
// one lay at 990 of 1000 m, the sample at 0 becomes -990 and then 10.
std::vector<ciSample> ciCentreFromStart(const ciCircuit& circuit, float* length) {
  std::vector<ciSample> raw = circuit.SampleCentreLine();
  *length = circuit.Length();
  float start = std::fmod(circuit.m_start, *length);
  if (start < 0.0f) start += *length;
  size_t first = 0;
  float best = 1e30f;
  for (size_t i = 0; i < raw.size(); ++i) {
    const float d = std::fabs(raw[i].distance - start);
    if (d < best) {
      best = d;
      first = i;
    }
  }
  std::vector<ciSample> out;
  for (size_t k = 0; k < raw.size(); ++k) {
    ciSample s = raw[(first + k) % raw.size()];
    s.distance -= raw[first].distance;
    if (s.distance < 0.0f) s.distance += *length;
    out.push_back(s);
  }
  return out;
}

// One over the radius of the circle through three points in plan, unsigned. For (1,0), (0,1),
// (-1,0) the cross product is 2 and the sides multiply to 4, giving 1. Coincident points give 0.
float ciCurvature(const mlVector3D& a, const mlVector3D& b, const mlVector3D& c) {
  const float ab = ciPlanDistance(a, b), bc = ciPlanDistance(b, c), ca = ciPlanDistance(c, a);
  const float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  const float den = ab * bc * ca;
  return den > 0.0f ? 2.0f * std::fabs(cross) / den : 0.0f;
}

// Assumes speed changes evenly with time, so the mean of both ends applies: 20 m from 10 to 30 m/s
// takes 1 s.
float ciRaceLine::SegmentTime(int j) const {
  const int n = Count();
  const int k = (j + 1) % n;
  const float d = ciPlanDistance(point[size_t(j)], point[size_t(k)]);
  const std::vector<float>& profile = lapSpeed.empty() ? speed : lapSpeed;
  const float v = profile[size_t(j)] + profile[size_t(k)];
  return v > 0.0f ? 2.0f * d / v : 0.0f;
}

float ciRaceLine::LapTime() const {
  double t = 0.0;
  for (int j = 0; j < Count(); ++j) t += double(SegmentTime(j));
  return float(t);
}

bool ciMakeRaceLine(const std::vector<ciSample>& centre, float length, const std::map<std::string, float>& p,
                    ciRaceLine* line, std::string* error) {
  const float margin = p.at("margin");
  // Rounding to whole nodes adjusts the spacing so that the ring closes evenly: 1001 m at 8 m
  // gives 125 nodes, 8.008 m apart.
  const int n = std::max(4, int(std::lround(length / p.at("nodespacing"))));
  line->length = length;
  line->base.clear();
  std::vector<float> reach;
  for (int j = 0; j < n; ++j) {
    line->base.push_back(ciAlongAt(centre, length, true, length * float(j) / float(n)));
    reach.push_back(line->base.back().width * 0.5f - margin);
    if (!(reach.back() > 0.0f)) {
      *error = "the margin leaves no road for the racing line";
      return false;
    }
  }
  const std::vector<ciAlong>& base = line->base;
  std::vector<float>& offset = line->offset;
  offset.assign(size_t(n), 0.0f);
  std::vector<float> next(size_t(n), 0.0f);
  auto at = [&](int j) {
    const ciAlong& b = base[size_t(j)];
    return b.position + b.left * offset[size_t(j)];
  };
  // The relaxation reads only the nodes' plan positions, each worked out
  // as the pass reaches it and carried along to its two neighbours (the
  // same sums as at(), so the same bits), from one array of the nodes:
  // twenty thousand passes are slow enough in a checked build without the
  // loads of several arrays a node.
  struct Node {
    float bx, by, lx, ly, reach;
  };
  std::vector<Node> nodes(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    const ciAlong& b = base[size_t(j)];
    nodes[size_t(j)] = {b.position.x, b.position.y, b.left.x, b.left.y, reach[size_t(j)]};
  }
  const Node* node = nodes.data();
  for (int iteration = 0; iteration < 20000; ++iteration) {
    // Each pass reads the old offsets and writes to the other array, so no node sees a neighbour
    // already moved in the same pass. The swap changes the buffers, so both pointers are fetched
    // anew.
    const float* from = offset.data();
    float* to = next.data();
    const Node& last = node[n - 1];
    const Node& first = node[0];
    float prevX = last.bx + last.lx * from[n - 1], prevY = last.by + last.ly * from[n - 1];
    float hereX = first.bx + first.lx * from[0], hereY = first.by + first.ly * from[0];
    // Kept for the last node, whose next neighbour is node 0; hereX and hereY have moved on by
    // then.
    const float firstX = hereX, firstY = hereY;
    for (int j = 0; j < n; ++j) {
      float nextX = firstX, nextY = firstY;
      if (j + 1 < n) {
        const Node& c = node[j + 1];
        nextX = c.bx + c.lx * from[j + 1];
        nextY = c.by + c.ly * from[j + 1];
      }
      const Node& h = node[j];
      // The midpoint between the neighbours is projected onto this node's left vector, which puts
      // the node as near to it as sliding sideways allows. With a reach of 4.5, a result of 6 is
      // held at 4.5.
      const float dx = (prevX + nextX) * 0.5f - h.bx;
      const float dy = (prevY + nextY) * 0.5f - h.by;
      const float o = dx * h.lx + dy * h.ly;
      const float r = h.reach;
      to[j] = o < -r ? -r : (o > r ? r : o);
      prevX = hereX;
      prevY = hereY;
      hereX = nextX;
      hereY = nextY;
    }
    offset.swap(next);
  }
  line->point.clear();
  for (int j = 0; j < n; ++j) {
    mlVector3D q = at(j);
    const ciAlong& b = base[size_t(j)];
    // Positive bank lowers the left side: 4 m left at 5 degrees is about 0.35 m down.
    if (b.bank != 0.0f) q.z -= offset[size_t(j)] * std::tan(b.bank * 3.14159265358979f / 180.0f);
    line->point.push_back(q);
  }
  const std::vector<mlVector3D>& racing = line->point;
  const float g0 = 9.80665f;
  std::vector<float>& speed = line->speed;
  speed.assign(size_t(n), 0.0f);
  const float grip = p.at("grip"), top = p.at("topspeed"), braking = p.at("braking");
  for (int j = 0; j < n; ++j) {
    const float c = ciCurvature(racing[size_t((j + n - 1) % n)], racing[size_t(j)], racing[size_t((j + 1) % n)]);
    // A 100 m radius at 1.3 g allows about 35.7 m/s.
    speed[size_t(j)] = c > 0.0f ? std::fmin(top, std::sqrt(grip * g0 / c)) : top;
  }
  // Walking backwards, each node is held to a speed from which the next can still be reached under
  // braking: 20 m/s there, 8 m on and 11 m/s/s allow 24 here. The first pass starts from a node 0
  // not yet limited, so further passes carry braking back across the start line.
  for (int pass = 0; pass < 3; ++pass)
    for (int j = n - 1; j >= 0; --j) {
      const int after = (j + 1) % n;
      const float d = ciPlanDistance(racing[size_t(j)], racing[size_t(after)]);
      speed[size_t(j)] = std::fmin(speed[size_t(j)], std::sqrt(speed[size_t(after)] * speed[size_t(after)] + 2.0f * braking * d));
    }
  // The lap: out of each corner only as fast as the engine pulls. The
  // telemetry keeps the limit.
  std::vector<float>& lap = line->lapSpeed;
  lap = speed;
  const float accel = p.at("acceleration");
  if (accel > 0.0f) {
    // No bound can fall below the lowest speed, so this node keeps its value and is a settled
    // place to begin the forward walk round the ring.
    const int slowest = int(std::min_element(speed.begin(), speed.end()) - speed.begin());
    for (int pass = 0; pass < 2; ++pass)
      for (int k = 0; k < n; ++k) {
        const int j = (slowest + k) % n, after = (j + 1) % n;
        const float d = ciPlanDistance(racing[size_t(j)], racing[size_t(after)]);
        const float v = lap[size_t(j)];
        lap[size_t(after)] = std::fmin(lap[size_t(after)], std::sqrt(v * v + 2.0f * accel * d));
      }
  }
  return true;
}

// Checking the parameters first ensures that the keys read with at() exist and the node spacing is
// above zero before it divides the length.
bool ciMakeRaceLine(const ciCircuit& circuit, ciRaceLine* line, std::string* error) {
  std::map<std::string, float> p;
  if (!ciAiParameters(circuit, &p, error)) return false;
  float length = 0.0f;
  const std::vector<ciSample> centre = ciCentreFromStart(circuit, &length);
  return ciMakeRaceLine(centre, length, p, line, error);
}
