#include "tools/circuit/CI_Circuit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

struct Kind {
  const char* name;
  int bits;
};
const Kind c_kinds[] = {{"Pit", 2},         {"Ripple", 4},     {"Road", 8},       {"Dirt", 16},     {"Sand", 32},
                        {"Grass", 64},      {"Wet", 128},      {"HeavyGrass", 256}, {"HeavySand", 512},
                        {"Cheat", 1024},    {"TyreWall", 2048}, {"Concrete", 4096}, {"Steel", 8192}};

// Dense samples per control segment before resampling by arc length.
const int c_dense = 64;

mlVector3D Plan(const mlVector3D& v) { return mlVector3D(v.x, v.y, 0.0f); }

ciSample Section(const mlVector3D& at, const mlVector3D& direction, float distance) {
  ciSample s;
  s.position = at;
  s.tangent = Plan(direction);
  s.tangent.NormaliseSafe();
  s.left = mlVectorCross(mlVectorZ, s.tangent);
  s.distance = distance;
  return s;
}

bool Number(std::istringstream& in, float* v) {
  std::string word;
  if (!(in >> word)) return false;
  char* end = nullptr;
  const double d = std::strtod(word.c_str(), &end);
  // A kilometre scale: beyond it lengths and sample counts leave their types.
  if (*end != '\0' || !(std::fabs(d) <= 1e6)) return false;
  *v = float(d);
  return true;
}

}  // namespace

int ciSurfaceBits(const std::string& name) {
  for (const Kind& k : c_kinds)
    if (name == k.name) return k.bits;
  return 0;
}

bool ciCircuit::Parse(const std::string& text, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const char* why) {
    char b[160];
    std::snprintf(b, sizeof b, "line %d: %s", number, why);
    *error = b;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::string key;
    if (!(in >> key)) continue;
    if (key == "name") {
      if (!(in >> m_name)) return fail("name needs a word");
    } else if (key == "point" || key == "pitpoint") {
      mlVector3D p;
      if (!Number(in, &p.x) || !Number(in, &p.y) || !Number(in, &p.z)) return fail("a point needs X Y Z");
      (key == "point" ? m_points : m_pitPoints).push_back(p);
    } else if (key == "road" || key == "kerb" || key == "runoff" || key == "pit") {
      ciBand& band = key == "road" ? m_road : key == "kerb" ? m_kerb : key == "runoff" ? m_runoff : m_pit;
      if (!Number(in, &band.width) || !(in >> band.surface) || band.width < 0.0f)
        return fail("a band needs WIDTH SURFACE");
      if (!ciSurfaceBits(band.surface)) return fail("unknown surface kind");
    } else if (key == "barrier") {
      std::string side;
      in >> side;
      if (side != "left" && side != "right") return fail("barrier side is left or right");
      ciBarrier& b = m_barrier[side == "left" ? 0 : 1];
      if (!Number(in, &b.offset) || !Number(in, &b.height) || !(in >> b.surface) || b.height <= 0.0f)
        return fail("a barrier needs SIDE OFFSET HEIGHT SURFACE");
      if (!ciSurfaceBits(b.surface)) return fail("unknown surface kind");
      b.present = true;
    } else if (key == "spacing" || key == "start" || key == "snap" || key == "ground" || key == "cell") {
      float v;
      if (!Number(in, &v)) return fail("a number is missing");
      if (key == "spacing") m_spacing = v;
      if (key == "start") m_start = v;
      if (key == "snap") m_snap = v;
      if (key == "ground") m_ground = v;
      if (key == "cell") m_cellSize = v;
    } else if (key == "ai") {
      std::string what;
      if (!(in >> what)) return fail("ai needs KEY VALUE");
      if (what == "name") {
        if (!(in >> m_aiName)) return fail("ai name needs a word");
      } else if (!Number(in, &m_ai[what])) {
        return fail("ai KEY needs a number");
      }
    } else {
      return fail("unknown statement");
    }
    std::string rest;
    if (in >> rest) return fail("too many values");
  }
  number = 0;
  if (m_name.empty()) return fail("the circuit has no name");
  if (m_points.size() < 4) return fail("the centre line needs at least 4 points");
  if (!(m_spacing >= 0.5f) || !(m_cellSize >= 1.0f)) return fail("spacing or cell size too small");
  if (m_road.width <= 0.0f) return fail("the circuit has no road");
  if (m_pitPoints.size() == 1) return fail("a pit lane needs at least 2 points");
  if (!m_pitPoints.empty() && m_pit.width <= 0.0f) return fail("the pit lane has no width");
  if (!(Length() <= 100000.0f)) return fail("the centre line is longer than 100 km");
  return true;
}

bool ciCircuit::Load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (!Parse(text.str(), error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

mlVector3D ciCircuit::CurvePoint(int segment, float t) const {
  const int n = int(m_points.size());
  const mlVector3D& p0 = m_points[size_t((segment + n - 1) % n)];
  const mlVector3D& p1 = m_points[size_t(segment % n)];
  const mlVector3D& p2 = m_points[size_t((segment + 1) % n)];
  const mlVector3D& p3 = m_points[size_t((segment + 2) % n)];
  const float t2 = t * t, t3 = t2 * t;
  return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
          (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
         0.5f;
}

std::vector<mlVector3D> ciCircuit::Dense() const {
  std::vector<mlVector3D> dense;
  for (size_t s = 0; s < m_points.size(); ++s)
    for (int k = 0; k < c_dense; ++k) dense.push_back(CurvePoint(int(s), float(k) / float(c_dense)));
  dense.push_back(dense.front());
  return dense;
}

float ciCircuit::Length() const {
  const std::vector<mlVector3D> dense = Dense();
  float length = 0.0f;
  for (size_t i = 1; i < dense.size(); ++i) length += (dense[i] - dense[i - 1]).Magnitude();
  return length;
}

std::vector<ciSample> ciCircuit::SampleCentreLine() const {
  const std::vector<mlVector3D> dense = Dense();
  const float length = Length();
  const int count = int(std::ceil(length / m_spacing));
  const float step = length / float(count);
  std::vector<ciSample> out;
  size_t i = 1;
  float before = 0.0f;  // arc length at dense[i - 1]
  for (int k = 0; k < count; ++k) {
    const float want = step * float(k);
    while (i + 1 < dense.size() && before + (dense[i] - dense[i - 1]).Magnitude() < want) {
      before += (dense[i] - dense[i - 1]).Magnitude();
      ++i;
    }
    const mlVector3D d = dense[i] - dense[i - 1];
    const float piece = d.Magnitude();
    const float t = piece > 0.0f ? (want - before) / piece : 0.0f;
    out.push_back(Section(dense[i - 1] + d * t, d, want));
  }
  return out;
}

std::vector<ciSample> ciCircuit::SamplePitLane() const {
  std::vector<ciSample> out;
  float distance = 0.0f;
  for (size_t i = 0; i + 1 < m_pitPoints.size(); ++i) {
    const mlVector3D d = m_pitPoints[i + 1] - m_pitPoints[i];
    const float piece = d.Magnitude();
    const int steps = piece > m_spacing ? int(std::ceil(piece / m_spacing)) : 1;
    for (int k = 0; k < steps; ++k)
      out.push_back(Section(m_pitPoints[i] + d * (float(k) / float(steps)), d, distance + piece * float(k) / float(steps)));
    distance += piece;
  }
  if (m_pitPoints.size() >= 2)
    out.push_back(Section(m_pitPoints.back(), m_pitPoints.back() - m_pitPoints[m_pitPoints.size() - 2], distance));
  return out;
}
