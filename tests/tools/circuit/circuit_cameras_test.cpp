// The demo circuit's television cameras see the road: none looks at the
// track across the pit garages, and each stands off the road band beside
// the stretch it covers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/z8_run.h"
#include "tools/circuit/CI_Circuit.h"

namespace {

// A point seen from above; height is dropped, so the sight checks below ignore how tall a garage
// or camera is.
struct CcPlan {
  float x, y;
};

// Positive when b lies left of the direction from o to a, negative when right, zero when in line.
// With o (0,0), a (1,0) and b (0,1) it gives 1.
float CcCross(CcPlan o, CcPlan a, CcPlan b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Each segment's ends must fall on opposite sides of the other. Zero counts with the negative
// side, so segments lying along one line do not cross.
bool CcSegmentsCross(CcPlan a, CcPlan b, CcPlan c, CcPlan d) {
  const float d1 = CcCross(c, d, a), d2 = CcCross(c, d, b), d3 = CcCross(a, b, c), d4 = CcCross(a, b, d);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

// The plan segment meets the garage's floor plan.
bool CcSegmentHitsGarage(CcPlan a, CcPlan b, const ciGarage& g) {
  // The back corners are taken in reverse so that consecutive points follow the outline instead of
  // cutting across it diagonally.
  const CcPlan q[4] = {{g.front[0].x, g.front[0].y},
                       {g.front[1].x, g.front[1].y},
                       {g.back[1].x, g.back[1].y},
                       {g.back[0].x, g.back[0].y}};
  for (int i = 0; i < 4; ++i)
    if (CcSegmentsCross(a, b, q[i], q[(i + 1) % 4])) return true;
  // Only the outline is tested, so a segment wholly inside the garage counts as a miss.
  return false;
}

TEST(CircuitCameras, TelevisionCamerasSeeTheRoadPastThePitGarages) {
  const std::string path = std::string(Z8_SOURCE_DIR) + "/data/src/circuits/rsm";
  ciCircuit circuit;
  std::string error;
  ASSERT_TRUE(circuit.Load(path, &error)) << error;
  const std::vector<ciGarage> garages = circuit.Garages();
  ASSERT_EQ(garages.size(), 12u);
  const std::vector<ciSample> line = circuit.SampleCentreLine();

  char dirTemplate[] = "/tmp/z8_circuitcams_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dirTemplate));
  const std::string dir = dirTemplate;
  std::string out;
  ASSERT_EQ(0, z8RunTool("cam-build '" + path + "' '" + dir + "'", &out)) << out;
  ASSERT_EQ(0, z8RunTool("cam-dump '" + dir + "/Cameras.txt' --set Replay --track '" + path + "'", &out)) << out;
  // The dump is already held in out, so the folder can go before parsing; this command writes to
  // error to leave out alone.
  z8RunCommand("rm -rf '" + dir + "'", &error);

  struct Camera {
    std::string text;
    float x, y, z, trigger;
  };
  std::vector<Camera> cameras;
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    Camera c;
    int index = -1;
    char cls[64], name[64];
    float rot[4];
    // Eleven fields: index, two words, three position values, four rotation values and the
    // trigger. Other lines of the dump fail to match and are skipped.
    if (std::sscanf(text.c_str(), "  camera %d %63s %63s pos %f %f %f rot %f %f %f %f trigger %f", &index, cls, name,
                    &c.x, &c.y, &c.z, &rot[0], &rot[1], &rot[2], &rot[3], &c.trigger) != 11)
      continue;
    c.text = text;
    cameras.push_back(c);
  }
  ASSERT_GE(cameras.size(), 16u);
  const float length = circuit.Length();
  int alongThePits = 0;
  for (size_t i = 0; i < cameras.size(); ++i) {
    const Camera& c = cameras[i];
    float end = cameras[(i + 1) % cameras.size()].trigger;
    // The last camera runs on past the start line to the first one's trigger. With a lap of 4000
    // and triggers 3800 and 100, its stretch is 3800 to 4100, and a sample at lap 50 is tested as
    // 4050.
    if (end <= c.trigger) end += length;
    // Every stretch of road the camera is shown for, as the car covers it.
    bool pits = false;
    float nearest = 1e30f;
    for (const ciSample& s : line) {
      // Turns distance from the centre line's first point into distance from the start line;
      // adding length keeps the value from going negative.
      float lap = std::fmod(s.distance - circuit.m_start + length, length);
      if (lap < c.trigger) lap += length;
      if (lap >= end) continue;
      const CcPlan from{c.x, c.y}, to{s.position.x, s.position.y};
      for (const ciGarage& g : garages) {
        if (CcSegmentHitsGarage(from, to, g)) {
          ADD_FAILURE() << c.text << ": the road at lap " << lap << " is behind a garage";
          // One blocking garage is enough, so each sample reports at most one failure.
          break;
        }
        if (std::hypot(g.front[0].x - to.x, g.front[0].y - to.y) < 40.0f) pits = true;
      }
      const float d = std::hypot(s.position.x - c.x, s.position.y - c.y);
      nearest = std::min(nearest, d);
      EXPECT_GT(d, 0.5f * s.width) << c.text << ": on the road";
    }
    // Only the closest sample has to be this near. A camera whose stretch holds no samples keeps
    // 1e30 and fails here.
    EXPECT_LT(nearest, 120.0f) << c.text << ": within sight of its stretch";
    if (pits) ++alongThePits;
  }
  // Guards against the garage check passing merely because no camera covers road near the garages.
  EXPECT_GE(alongThePits, 1) << "some camera covers the pit straight";
}

}  // namespace
