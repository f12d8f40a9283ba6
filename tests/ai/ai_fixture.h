#pragma once
// Small race lines and the serialiser round trips the AI tests share.
#include <cmath>
#include <string>
#include <vector>

#include "ai/RE_AiStateSpace.h"
#include "ai/RE_AiTrackData.h"
#include "ai/RE_HermiteCurve.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "race/RE_TrackSector.h"

// A ring of n racing nodes (key 0) of the given radius round the origin,
// anticlockwise, tangents half the neighbours' difference; with pit > 0 a
// branch of that many key-1 nodes just inside it leaves after node 1 and
// rejoins at node 1 + pit + 1.
inline void aiMakeRing(reHermiteCurveGraph* g, int n, float radius, int pit) {
  std::vector<mlVector3D> p;
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * float(i) / float(n);
    p.push_back(mlVector3D(radius * std::cos(a), radius * std::sin(a), 0.0f));
  }
  for (int i = 0; i < n; ++i)
    g->AddNode(new reHermiteCurveGraphNode(p[size_t(i)], (p[size_t((i + 1) % n)] - p[size_t((i + n - 1) % n)]) * 0.5f, 0));
  for (int i = 0; i < n; ++i) g->GetNode(i)->MakeAdjacentTo(g->GetNode((i + 1) % n));
  if (pit <= 0) return;
  const int leave = 1, join = 1 + pit + 1;
  for (int k = 0; k < pit; ++k) {
    const mlVector3D at = p[size_t(leave + 1 + k)] * 0.9f;
    g->AddNode(new reHermiteCurveGraphNode(at, g->GetNode(leave + 1 + k)->m_tangent * 0.9f, 1));
  }
  g->GetNode(leave)->MakeAdjacentTo(g->GetNode(n));
  for (int k = 0; k + 1 < pit; ++k) g->GetNode(n + k)->MakeAdjacentTo(g->GetNode(n + k + 1));
  g->GetNode(n + pit - 1)->MakeAdjacentTo(g->GetNode(join));
}

// A ring of count track sectors round the origin, anticlockwise from the
// angle first (radians), reaching halfWidth either side of the radius: each
// a chord's convex quad, vertices clockwise seen from above (the inner side
// is the left).
inline void aiMakeRingSectors(reTrackSectorManager* m, float radius, int count, float halfWidth, float first) {
  const float step = 6.2831853f / float(count);
  auto at = [&](float r, int i) {
    const float a = first + step * float(i);
    return mlVector2D(r * std::cos(a), r * std::sin(a));
  };
  const float chord = 2.0f * radius * std::sin(0.5f * step);
  for (int i = 0; i < count; ++i) {
    reTrackSector* s = new reTrackSector();
    s->m_vertices[0] = at(radius - halfWidth, i);
    s->m_vertices[1] = at(radius - halfWidth, i + 1);
    s->m_vertices[2] = at(radius + halfWidth, i + 1);
    s->m_vertices[3] = at(radius + halfWidth, i);
    s->CalculateNormals();
    s->m_sectorDistance = chord;
    s->m_totalPriorSectorDistance = chord * float(i);
    m->AddTrackSector(s);
  }
}

// Writes with a routine, in binary or text form.
template <typename F>
std::string aiWrite(bool text, F write) {
  if (text) {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      write(s);
    }
    return out.Text();
  }
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    write(s);
  }
  return out.Bytes();
}

// Reads with a routine; answers whether the serialiser stayed good.
template <typename F>
bool aiRead(bool text, const std::string& bytes, F read) {
  if (text) {
    bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    read(s);
    return s.Good();
  }
  bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
  bqSerialiser s(in);
  read(s);
  return s.Good();
}

// A state that allows only the listed keys.
class aiKeyState : public reAiDriverStateBase {
 public:
  explicit aiKeyState(std::vector<int> keys) : reAiDriverStateBase(nullptr, nullptr), m_keys(keys) {}
  bool IsAnAllowedGraphKey(int key) const override {
    for (int k : m_keys)
      if (k == key) return true;
    return false;
  }
  std::vector<int> m_keys;
};

#include "tests/z8_fatal.h"
