// Circuit descriptions: what they may say, the collision scene, AI data and
// reference lap made from them, and the Ravensmere circuit's layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ai/RE_CarPositioner.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "metagame/MG_CarTransforms.h"
#include "tests/z8_run.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/circuit/CI_CircuitCollision.h"
#include "tools/circuit/CI_CircuitFigures.h"
#include "tools/circuit/CI_CircuitLine.h"

namespace {

// Tests circuit descriptions from their text to the data built from them. Small circuits written
// in code go through the parser and into the global collision scene, where height queries and rays
// show which surface or wall lies at a given distance and offset. The Ravensmere tests load the
// shipped description once per suite, measure it, and compare the figures, surfaces, AI places,
// racing line and reference lap with one another. Those that need the command-line tools write to
// a scratch directory removed after each test.
const std::string c_circuits = std::string(Z8_SOURCE_DIR) + "/data/src/circuits/";

// An unreadable file gives an empty string, so callers that depend on the content have to check
// for it.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A circle of radius 150 driven anticlockwise from (0, -150), with a pit
// lane inside its first quarter.
std::vector<std::string> Ring() {
  std::vector<std::string> lines = {"name RING"};
  for (int k = 0; k < 16; ++k) {
    const double a = -M_PI / 2 + 2 * M_PI * k / 16;
    char b[80];
    std::snprintf(b, sizeof b, "point %.3f %.3f 0", 150 * std::cos(a), 150 * std::sin(a));
    lines.push_back(b);
  }
  for (const char* l : {"road 12 Road", "kerb 1 Ripple", "runoff 8 Grass", "barrier right 20 1 Concrete", "pit 6 Pit"})
    lines.push_back(l);
  // Six points at radius 138 run from the bottom of the ring to its right-hand side, 12 m inside
  // the centre line. That makes a lane of about 217 m, a length the garage and pit wall cases rely
  // on.
  for (int k = 0; k <= 5; ++k) {
    const double a = -M_PI / 2 + M_PI / 2 * k / 5;
    char b[80];
    std::snprintf(b, sizeof b, "pitpoint %.3f %.3f 0", 138 * std::cos(a), 138 * std::sin(a));
    lines.push_back(b);
  }
  lines.push_back("start 50");
  return lines;
}

// Every entry ends in a newline, so entry i becomes line i + 1 of the text, the number the
// parser's messages are compared with.
std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The collision scene is global, so each test shuts down whatever an earlier one left and starts
// an empty scene. Build fills that scene and then samples the centre line, which At and Between
// search; they can be used only after it.
class CircuitScene : public testing::Test {
 protected:
  void SetUp() override {
    plCollisionScene::Shutdown();
    plCollisionScene::Startup();
  }
  void TearDown() override { plCollisionScene::Shutdown(); }
  void Build(const std::string& text) {
    std::string error;
    ASSERT_TRUE(m_circuit.Parse(text, &error)) << error;
    ASSERT_TRUE(ciBuildCollisionScene(m_circuit, &error)) << error;
    m_line = m_circuit.SampleCentreLine();
  }
  // Compares plain distances without wrapping at the start line, so a distance just short of a
  // full lap finds the last sample and not the first. The reference points into m_line and holds
  // only until the next Build.
  const ciSample& At(float distance) const {
    size_t best = 0;
    for (size_t i = 0; i < m_line.size(); ++i)
      if (std::fabs(m_line[i].distance - distance) < std::fabs(m_line[best].distance - distance)) best = i;
    return m_line[best];
  }
  // A quarter of the way from the cross-section nearest a distance to the
  // next, at a plan offset to the left on the banked road: off the pieces'
  // shared edges, where a point may fall between two of them.
  mlVector3D Between(float distance, float offset) const {
    // The following cross-section wraps to the first one, since the lap is closed. Both ends are
    // taken at the same offset, so the blend keeps to the same band of the road.
    size_t i = 0;
    for (size_t k = 0; k < m_line.size(); ++k)
      if (std::fabs(m_line[k].distance - distance) < std::fabs(m_line[i].distance - distance)) i = k;
    const ciSample& a = m_line[i];
    const ciSample& b = m_line[(i + 1) % m_line.size()];
    return a.At(offset) * 0.75f + b.At(offset) * 0.25f;
  }
  // The query starts 100 m above the point, and the height that comes back is measured downwards
  // from there: a surface level with the point reads 100, and a lower one reads more.
  static plHeightMapResult Ground(const mlVector3D& p) {
    plHeightMapResult r;
    plCollisionScene::GetHeightMapData(r, mlVector3D(p.x, p.y, p.z + 100.0f), 0);
    return r;
  }
  // The material is written only on a hit, and a hit without a material gives an empty name.
  // Callers that only ask whether something is in the way pass nullptr.
  static bool Ray(const mlVector3D& from, const mlVector3D& to, std::string* material) {
    plSceneIntersectionResult r;
    const bool hit = plCollisionScene::GetIntersection(r, from, to, plCollisionSceneType_All);
    if (hit && material) *material = r.m_material ? r.m_material->GetName().c_str() : "";
    return hit;
  }
  ciCircuit m_circuit;
  std::vector<ciSample> m_line;
};

TEST(CircuitParse, EachStatementIsAcceptedOrRefusedWithItsLine) {
  const std::vector<std::string> base = Ring();
  struct Case {
    int replace;  // the line replaced (1-based), 0 to append
    const char* text;
    const char* refusal;  // nullptr: accepted
  };
  // The ring's lap is about 942 m, so 900 to 100 is a valid range across the start line while 5000
  // lies outside the lap. A range that starts and ends at the same place is refused rather than
  // taken as a whole lap. Four garages of 12 m need 48 m of the 217 m lane, but forty would need
  // 480 m.
  const Case cases[] = {
      {2, "point 0 -150 0 bank 5 width 10", nullptr},
      {2, "point 0 -150 0 width 10 bank -5", nullptr},
      {2, "point 0 -150 0 bank 16", "a bank beyond 15 degrees"},
      {2, "point 0 -150 0 width 0.5", "a width below 1 m"},
      {2, "point 0 -150 0 bank 2 bank 3", "a point takes X Y Z [bank DEG] [width W]"},
      {2, "point 0 -150 0 camber 3", "a point takes X Y Z [bank DEG] [width W]"},
      {0, "kerb 100 200 left 1.5 Ripple", nullptr},
      {0, "kerb 900 100 both 1.5 Ripple", nullptr},
      {0, "kerb 100 5000 left 1.5 Ripple", "the range 100-5000 lies outside the lap"},
      {0, "kerb -5 100 left 1.5 Ripple", "the range -5-100 lies outside the lap"},
      {0, "kerb 100 200 up 1.5 Ripple", "side is left, right or both"},
      {0, "runoff 100 200 right 10 Sand", nullptr},
      {0, "runoff 100 200 right 10 Gravel", "unknown surface kind"},
      {0, "barrier 100 200 right 20 1 TyreWall", nullptr},
      {0, "barrier 100 200 both none", nullptr},
      {0, "barrier 100 200 right 20 TyreWall", "a barrier range needs FROM TO SIDE OFFSET HEIGHT SURFACE"},
      {0, "barrier 100 100 right none", "the range 100-100 lies outside the lap"},
      {0, "pitwall 1 Concrete", nullptr},
      {0, "pitwall 0 Concrete", "a pit wall needs HEIGHT SURFACE"},
      {0, "garages 4 12 10 4 Steel", nullptr},
      {0, "garages 40 12 10 4 Steel", "are longer than the pit lane"},
      {0, "garages 4 12 10 4", "garages need COUNT WIDTH DEPTH HEIGHT SURFACE"},
      {0, "split 300", nullptr},
      {0, "split 5000", "the split lies outside the lap"},
      {0, "cover 100 112 1", nullptr},
      {0, "cover 900 20 0.5", nullptr},
      {0, "cover 100 112 1.5", "cover needs FROM TO LEVEL, the level from 0 to 1"},
      {0, "cover 100 112", "cover needs FROM TO LEVEL"},
      {0, "cover 100 5000 1", "the cover 100-5000 lies outside the lap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> lines = base;
    // A replaced statement is reported on its own line, an appended one on the new last line.
    int line = c.replace;
    if (c.replace > 0) {
      lines[size_t(c.replace - 1)] = c.text;
    } else {
      lines.push_back(c.text);
      line = int(lines.size());
    }
    ciCircuit circuit;
    std::string error;
    const bool ok = circuit.Parse(Join(lines), &error);
    if (!c.refusal) {
      EXPECT_TRUE(ok) << error;
      continue;
    }
    EXPECT_FALSE(ok);
    // The message has to begin with the line number, not merely contain it. The reason is then
    // looked for anywhere in the text, so wording around it may change.
    EXPECT_EQ(0u, error.find("line " + std::to_string(line) + ": ")) << error;
    EXPECT_NE(std::string::npos, error.find(c.refusal)) << error;
  }
  // A third split, on the line that adds it.
  std::vector<std::string> lines = base;
  for (const char* s : {"split 300", "split 600", "split 900"}) lines.push_back(s);
  ciCircuit circuit;
  std::string error;
  EXPECT_FALSE(circuit.Parse(Join(lines), &error));
  EXPECT_EQ("line " + std::to_string(lines.size()) + ": more than two splits", error);
}

TEST(CircuitParse, PointValuesRunAlongTheLineLikeHeight) {
  std::vector<std::string> lines = Ring();
  lines[1] += " bank 6 width 14";  // the first point only
  ciCircuit circuit;
  std::string error;
  ASSERT_TRUE(circuit.Parse(Join(lines), &error)) << error;
  const std::vector<ciSample> line = circuit.SampleCentreLine();
  EXPECT_NEAR(6.0f, line.front().bank, 1e-4f);
  // Sixteen evenly spaced points on a lap of about 942 m make each segment about 59 m long.
  EXPECT_NEAR(14.0f, line.front().width, 1e-4f);
  // Half way to the next point, and beyond the one after: the road's own.
  const float segment = circuit.Length() / 16.0f;
  for (const ciSample& s : line) {
    // The lap is closed, so the first point also affects the road just before the start line. Two
    // segments are therefore left out at both ends, and between them the road's own values must
    // come back exactly.
    if (s.distance > 2.0f * segment && s.distance < circuit.Length() - 2.0f * segment) {
      EXPECT_EQ(0.0f, s.bank) << s.distance;
      EXPECT_EQ(12.0f, s.width) << s.distance;
    }
    // Half way along the first segment the bank must be on its way from 6 to 0 degrees. The bounds
    // of 2 and 4.5 leave room for a curved blend as well as a straight one.
    if (std::fabs(s.distance - 0.5f * segment) < 2.0f) {
      EXPECT_GT(s.bank, 2.0f);
      EXPECT_LT(s.bank, 4.5f);
    }
  }
}

// The statements at their default values change nothing the tools make.
TEST_F(CircuitScene, ExplicitDefaultsMakeTheSameBytes) {
  // The extra statements spell out what each description already has. Ranges such as 0 to 500 and
  // 500 to 0 together cover the whole lap, so the bands are pieced together from ranges and still
  // have to match the unbroken default. The splits are there to show that they leave the scene and
  // the racing line alone.
  struct Circuit {
    const char* file;
    const char* extra;
  } const circuits[] = {
      {"oval",
       "kerb 0 500 both 1 Ripple\nkerb 500 0 both 1 Ripple\nrunoff 0 500 both 8 Grass\nrunoff 500 0 both 8 Grass\n"
       "barrier 0 500 left 16 1.2 TyreWall\nbarrier 500 0 left 16 1.2 TyreWall\n"
       "barrier 10 20 right 16 1.2 Concrete\nsplit 400\nsplit 800\n"},
      {"pad", "runoff 300 1000 left 150 Road\nbarrier 0 100 left none\nsplit 2000\n"},
  };
  for (const Circuit& c : circuits) {
    SCOPED_TRACE(c.file);
    const std::string plain = ReadText(c_circuits + c.file);
    std::string dressed;
    std::istringstream in(plain);
    // Only lines starting with "point " get the explicit bank and width; the others are copied as
    // they are, so the two texts differ in nothing else before the extra statements.
    for (std::string l; std::getline(in, l);) dressed += l + (l.compare(0, 6, "point ") == 0 ? " bank 0 width 12\n" : "\n");
    dressed += c.extra;
    std::string bytes[2];
    ciRaceLine lines[2];
    for (int k = 0; k < 2; ++k) {
      // Each version needs an empty scene of its own, because both are built into the same global
      // one and the whole of it is serialised.
      plCollisionScene::Shutdown();
      plCollisionScene::Startup();
      ciCircuit circuit;
      std::string error;
      ASSERT_TRUE(circuit.Parse(k == 0 ? plain : dressed, &error)) << error;
      ASSERT_TRUE(ciBuildCollisionScene(circuit, &error)) << error;
      // The serialiser's scope ends before the bytes are taken from the stream.
      bqBinaryGrowingOutputStream out;
      {
        bqSerialiser s(out);
        plCollisionScene::Serialise(s);
      }
      bytes[k] = out.Bytes();
      ASSERT_TRUE(ciMakeRaceLine(circuit, &lines[k], &error)) << error;
    }
    // Two scenes that came out empty would also compare equal, so the size is checked first.
    EXPECT_GT(bytes[0].size(), 1000u);
    EXPECT_TRUE(bytes[0] == bytes[1]);
    // The counts must agree before the loop, which uses the first line's count to index both. The
    // values are compared exactly, with no tolerance, because the same input figures should go
    // through the same arithmetic.
    ASSERT_EQ(lines[0].Count(), lines[1].Count());
    for (int j = 0; j < lines[0].Count(); ++j) {
      EXPECT_EQ(lines[0].point[size_t(j)].x, lines[1].point[size_t(j)].x);
      EXPECT_EQ(lines[0].point[size_t(j)].z, lines[1].point[size_t(j)].z);
      EXPECT_EQ(lines[0].speed[size_t(j)], lines[1].speed[size_t(j)]);
    }
  }
}

TEST_F(CircuitScene, BankTiltsRoadKerbsAndRunOffAlike) {
  std::vector<std::string> lines = Ring();
  // Entries 1 to 16 are the ring's points; entry 0 is the name and must stay as it is.
  for (size_t i = 1; i <= 16; ++i) lines[i] += " bank 6";
  Build(Join(lines));
  const float slope = std::tan(6.0f * float(M_PI) / 180.0f);
  // The line lies flat: the heights found are the camber's alone.
  struct Probe {
    // The road reaches 6 m from the centre line, the kerb 7 m and the run-off 15 m. The offsets
    // 5.8, 6.5 and 11 therefore fall on road, kerb and run-off, once on each side.
    float offset;  // to the left
    int surface;
  } const probes[] = {{5.8f, 8}, {-5.8f, 8}, {6.5f, 4}, {-6.5f, 4}, {11.0f, 64}, {-11.0f, 64}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.offset);
    mlVector3D at = Between(300.0f, p.offset);
    // Between returns a point already on the banked road. Setting its height to zero starts each
    // query 100 m above the flat centre line, so the reading shows the camber itself.
    at.z = 0.0f;
    const plHeightMapResult r = Ground(at);
    EXPECT_EQ(p.surface, r.m_surfaceType);
    // Positive bank raises the right-hand side: the left lies lower.
    EXPECT_NEAR(-p.offset * slope, 100.0f - r.m_height, 2e-3f);
  }
  mlVector3D left = Between(300.0f, 5.8f), right = Between(300.0f, -5.8f);
  left.z = right.z = 0.0f;
  // Depth is measured downwards, so the lower left side reads more. With a slope of about 0.105
  // the readings are near 100.61 and 99.39, a difference of about 1.22 m over 11.6 m.
  EXPECT_NEAR(11.6f * slope, Ground(left).m_height - Ground(right).m_height, 2e-3f);
}

TEST_F(CircuitScene, RangesChangeBandsAndBarriersOnlyWhereTheyReach) {
  std::vector<std::string> lines = Ring();
  // Inside this range the run-off goes from the kerb's edge at 7 m out to 17 m, past the barrier
  // moved in to 15.5 m. Elsewhere the ring's own 8 m of run-off and its barrier at 20 m stay in
  // force.
  lines.push_back("runoff 100 300 right 10 Sand");
  lines.push_back("barrier 100 300 right 15.5 1 TyreWall");
  lines.push_back("barrier 400 500 right none");
  lines.push_back("kerb 900 20 both 2 Ripple");  // over the first point
  Build(Join(lines));
  struct Probe {
    // The probes come in pairs, inside a range and outside it. At 200 m the right-hand run-off has
    // changed, while 90 and 310 m still have the ring's own. An offset of 7.5 m is on the widened
    // kerb at 10 m but already on run-off at 600 m, where the kerb ends at 7 m.
    float distance, offset;  // offset to the left
    int surface;
  } const probes[] = {
      {200, -11, 32},  {200, -15, 32}, {90, -11, 64}, {310, -11, 64}, {600, 11, 64},
      {200, -6.5f, 4}, {10, -7.5f, 4}, {10, 7.5f, 4}, {600, -7.5f, 64},
  };
  for (const Probe& p : probes) {
    const ciSample& s = At(p.distance);
    (void)s;
    EXPECT_EQ(p.surface, Ground(Between(p.distance, p.offset)).m_surfaceType) << p.distance << " " << p.offset;
  }
  struct Shot {
    // The shots go to the right, half a metre up and 30 m long, enough to reach past the ring's
    // barrier at 20 m. At 450 m nothing may stop them; 395 m checks that the barrier still stands
    // just before the gap.
    float distance;
    bool hit;
    const char* material;
  } const shots[] = {{200, true, "TyreWall"}, {450, false, ""}, {600, true, "Concrete"}, {395, true, "Concrete"}};
  // Along the run-off between the two offsets, across each end of the range.
  for (float end : {100.0f, 300.0f}) {
    const ciSample& s = At(end);
    // The barrier stands at 20 m outside the range and at 15.5 m inside it. A ray at 17.5 m
    // running 6 m to either side of the end passes between the two, so it hits only if something
    // closes the step. Without that, a car could drive in behind the nearer barrier.
    const mlVector3D from = s.position - s.left * 17.5f - s.tangent * 6.0f + mlVector3D(0, 0, 0.5f);
    std::string material;
    EXPECT_TRUE(Ray(from, from + s.tangent * 12.0f, &material)) << end;
  }
  for (const Shot& shot : shots) {
    const ciSample& s = At(shot.distance);
    const mlVector3D up(0, 0, 0.5f);
    std::string material;
    EXPECT_EQ(shot.hit, Ray(s.position + up, s.position - s.left * 30.0f + up, &material)) << shot.distance;
    if (shot.hit) {
      EXPECT_EQ(shot.material, material) << shot.distance;
    }
  }
}

TEST_F(CircuitScene, PitWallAndGarageWallsStopWhatCrossesThem) {
  std::vector<std::string> lines = Ring();
  lines.push_back("pitwall 1 Concrete");
  lines.push_back("garages 4 12 10 4 Steel");
  Build(Join(lines));
  const std::vector<ciSample> lane = m_circuit.SamplePitLane();
  const float length = lane.back().distance;
  EXPECT_EQ(-1.0f, m_circuit.PitTrackSide());  // the ring lies outside the lane: to its right
  const mlVector3D up(0, 0, 0.5f);
  // Towards the track from the lane's middle: the wall but for its first and last 30 m.
  struct Shot {
    // The ray goes 6 m from the lane's middle at radius 138, so it crosses the lane's edge at 3 m
    // and ends at the road's inner edge at 144. It cannot reach the ring's outer barrier, so a hit
    // must come from the pit wall.
    float along;
    bool hit;
  } const shots[] = {{10, false}, {length - 10, false}, {40, true}, {length * 0.5f, true}, {length - 40, true}};
  for (const Shot& shot : shots) {
    const ciAlong a = ciAlongAt(lane, length, false, shot.along);
    std::string material;
    EXPECT_EQ(shot.hit, Ray(a.position + up, a.position - a.left * 6.0f + up, &material)) << shot.along;
    if (shot.hit) {
      EXPECT_EQ("Concrete", material);
    }
  }
  // Garages on the far side, centred along the lane, each with its floor.
  const std::vector<ciGarage> garages = m_circuit.Garages();
  ASSERT_EQ(4u, garages.size());
  // Four garages of 12 m take up 48 m, so on a lane of about 217 m the first starts near 84 m.
  EXPECT_NEAR(0.5f * (length - 48.0f), garages[0].from, 1e-3f);
  for (const ciGarage& g : garages) {
    const mlVector3D mid = (g.front[0] + g.front[1] + g.back[0] + g.back[1]) * 0.25f;
    EXPECT_EQ(2, Ground(mid).m_surfaceType);
    // The back wall stops a car driving in; the side wall one crossing over.
    const mlVector3D in = (g.back[0] + g.back[1]) * 0.5f - (g.front[0] + g.front[1]) * 0.5f;
    std::string material;
    // The ray runs from a tenth of the depth in front of the garage to a tenth behind it. For a
    // depth of 10 m that is 6 m each way from the middle, with the back wall 5 m away.
    EXPECT_TRUE(Ray(mid - in * 0.6f + up, mid + in * 0.6f + up, &material));
    EXPECT_EQ("Steel", material);
    const mlVector3D across = (g.front[1] - g.front[0]);
    // A full width from the middle ends inside the neighbouring bay or beyond the row, so the ray
    // has to cross a side wall on the way.
    EXPECT_TRUE(Ray(mid + up, mid + across + up, &material));
    // Three tenths of the width is 3.6 m, short of the side walls at 6 m. The inside must be
    // clear, which shows that the hits above come from the walls and not from something in the
    // middle.
    EXPECT_FALSE(Ray(mid - across * 0.3f + up, mid + across * 0.3f + up, nullptr));
  }
}

TEST(CircuitParse, RefusesALapRunningIntoItself) {
  // Two 300 m straights 30 m apart joined by half circles: barriers on the
  // inside at 12 m leave 6 m between them, at 14 m only 2.
  for (float inside : {12.0f, 14.0f}) {
    std::string text = "name HAIRPINS\nroad 12 Road\n";
    for (int k = 0; k <= 6; ++k) text += "point " + std::to_string(50 * k) + " -15 0\n";
    // The ends of the half circle, k = 0 and 6, are left out because the straights already supply
    // those points, and repeating them would put two points in one place.
    for (int k = 1; k < 6; ++k) {
      const double a = -M_PI / 2 + M_PI * k / 6;
      text += "point " + std::to_string(300 + 15 * std::cos(a)) + " " + std::to_string(15 * std::sin(a)) + " 0\n";
    }
    for (int k = 6; k >= 0; --k) text += "point " + std::to_string(50 * k) + " 15 0\n";
    for (int k = 1; k < 6; ++k) {
      const double a = M_PI / 2 + M_PI * k / 6;
      text += "point " + std::to_string(15 * std::cos(a)) + " " + std::to_string(15 * std::sin(a)) + " 0\n";
    }
    text += "barrier left " + std::to_string(inside) + " 1 Steel\n";
    ciCircuit circuit;
    std::string error;
    const bool ok = circuit.Parse(text, &error);
    SCOPED_TRACE(inside);
    // 13 lies between the two offsets tried and only tells the accepted case from the refused one.
    if (inside < 13.0f) {
      EXPECT_TRUE(ok) << error;
    } else {
      EXPECT_FALSE(ok);
      // The first place along the lap that meets another, named with it.
      EXPECT_NE(std::string::npos, error.find("the lap at 28 m comes within 4.3 m of itself at 617 m")) << error;
    }
  }
}

// ---------------------------------------------------------------------------
// The Ravensmere circuit.

class Ravensmere : public testing::Test {
 protected:
  // Runs once for each suite, and again for the fixture derived from this one, so the circuit is
  // reset before it is loaded. All tests of a suite share the circuit and its figures; one that
  // needs a different setting must change a copy.
  static void SetUpTestSuite() {
    std::string error;
    s_rsm = ciCircuit();
    ASSERT_TRUE(s_rsm.Load(c_circuits + "rsm", &error)) << error;
    s_figures = ciMeasure(s_rsm);
  }
  static ciCircuit s_rsm;
  static ciFigures s_figures;
};
ciCircuit Ravensmere::s_rsm;
ciFigures Ravensmere::s_figures;

// Distance driven forwards from one place to another, across the start line if need be: on a 4500
// m lap, from 4400 to 100 is 200 m. Only one lap is added, and equal places give 0, not a whole
// lap.
float Ahead(float from, float to, float length) {
  const float d = to - from;
  return d < 0.0f ? d + length : d;
}

TEST_F(Ravensmere, LayoutMeetsItsFigures) {
  const ciFigures& f = s_figures;
  EXPECT_EQ("RSM", s_rsm.m_name);
  EXPECT_GE(f.length, 4400.0f);
  EXPECT_LE(f.length, 4600.0f);
  EXPECT_GE(f.corners.size(), 12u);
  EXPECT_LE(f.corners.size(), 16u);
  int hairpins = 0, sweepers = 0, medium = 0, chicanes = 0, banked = 0, offCamber = 0;
  for (size_t i = 0; i < f.corners.size(); ++i) {
    const ciCorner& c = f.corners[i];
    // The last corner is paired with the first, so a chicane across the start line is counted too.
    const ciCorner& n = f.corners[(i + 1) % f.corners.size()];
    // The classes leave a gap: a corner with a radius between 25 and 50 m is none of hairpin,
    // medium or sweeper. It can still be half of a chicane, which needs two corners of opposite
    // hand, both under 40 m radius and less than 30 m apart.
    if (c.radius <= 25.0f && c.turn >= 120.0f) ++hairpins;
    if (c.radius >= 150.0f) ++sweepers;
    if (c.radius >= 50.0f && c.radius < 150.0f) ++medium;
    if (c.left != n.left && c.radius < 40.0f && n.radius < 40.0f && Ahead(c.to, n.from, f.length) < 30.0f) ++chicanes;
    // Positive bank raises the right-hand side, the outside of a left-hander, so it helps left
    // corners and negative bank helps right ones. A level corner comes out as not helped, but the
    // 1 degree limit below keeps it from counting as off-camber.
    const bool helped = c.left ? c.bank > 0.0f : c.bank < 0.0f;
    if (helped && std::fabs(c.bank) >= 4.0f) ++banked;
    if (!helped && std::fabs(c.bank) >= 1.0f) ++offCamber;
  }
  EXPECT_GE(hairpins, 1);
  EXPECT_GE(chicanes, 1);
  EXPECT_GE(medium, 3);
  EXPECT_GE(sweepers, 2);
  EXPECT_GE(banked, 2);
  EXPECT_GE(offCamber, 1);
  EXPECT_LE(std::fmax(std::fabs(f.bankLeast), std::fabs(f.bankMost)), 6.0f + 1e-3f);
  // A closed lap climbs and falls by its height range.
  EXPECT_GE(f.highest - f.lowest, 15.0f);
  EXPECT_LE(f.steepest, 0.08f);
  EXPECT_GE(f.widthLeast, 11.0f - 1e-3f);
  EXPECT_LE(f.widthMost, 15.0f + 1e-3f);
  EXPECT_GE(f.startWidth, f.widthMost - 0.05f);
  // The start straight holds the grid and the parade places behind it.
  std::map<std::string, float> p;
  std::string error;
  ASSERT_TRUE(ciAiParameters(s_rsm, &p, &error)) << error;
  EXPECT_GE(f.startStraight, 900.0f);
  // Twenty-one spacings behind the first place reach the 22nd, and the parade places lie further
  // back still. The straight has to begin at least 20 m before all of that, and the next check
  // keeps the start itself on the straight.
  const float behind = p["gridfirst"] + p["gridspacing"] * 21.0f + p["paradeback"];
  EXPECT_GT(Ahead(f.startStraightFrom, s_rsm.m_start, f.length), behind + 20.0f);
  EXPECT_LT(Ahead(f.startStraightFrom, s_rsm.m_start, f.length), f.startStraight);
  EXPECT_GE(f.pitLength, 400.0f);
  EXPECT_EQ(12, f.garages);
  EXPECT_TRUE(s_rsm.m_pitWall.present);
  EXPECT_EQ("Concrete", s_rsm.m_pitWall.surface);
  ASSERT_EQ(2u, f.splits.size());
  // The splits may stray from the thirds by a twentieth of the lap: at 4500 m the first may lie
  // anywhere from 1275 to 1725 m.
  EXPECT_NEAR(f.length / 3.0f, f.splits[0], 0.05f * f.length);
  EXPECT_NEAR(2.0f * f.length / 3.0f, f.splits[1], 0.05f * f.length);
}

TEST_F(Ravensmere, SurfacesFollowTheCorners) {
  const ciFigures& f = s_figures;
  const std::vector<ciSample> line = s_rsm.SampleCentreLine();
  auto at = [&](float d) -> const ciSample& {
    size_t best = 0;
    for (size_t i = 0; i < line.size(); ++i)
      if (std::fabs(line[i].distance - d) < std::fabs(line[best].distance - d)) best = i;
    return line[best];
  };
  // Run-offs reach their barriers; gravel has tyres behind it.
  for (const ciSample& s : line)
    for (int side = 0; side < 2; ++side) {
      const ciSide& e = s.side[side];
      if (!e.barrier.present) continue;
      // Barrier offsets are measured from the centre line, so half the road, the kerb and the
      // run-off together must reach at least that far. Otherwise a strip with no surface would be
      // left in front of the barrier.
      EXPECT_GE(0.5f * s.width + e.kerb.width + e.runoff.width, e.barrier.offset) << s.distance << " " << side;
      if (e.runoff.surface == "Sand") {
        EXPECT_EQ("TyreWall", e.barrier.surface) << s.distance;
      }
    }
  for (const ciCorner& c : f.corners) {
    SCOPED_TRACE(c.number);
    // Side 0 is the left of the road and side 1 the right, so the inside of a left-hander is side
    // 0.
    const int inside = c.left ? 0 : 1, outside = 1 - inside;
    // The apex here is the middle of the corner's length, not the apex the figures report.
    const ciSample& apex = at(c.from + 0.5f * Ahead(c.from, c.to, f.length));
    EXPECT_EQ("Ripple", apex.side[inside].kerb.surface);
    EXPECT_GT(apex.side[inside].kerb.width, 0.0f);
    const ciSample& exit = at(c.to);
    EXPECT_EQ("Ripple", exit.side[outside].kerb.surface);
    EXPECT_GT(exit.side[outside].kerb.width, 0.0f);
    // Asphalt where the tight corners are, gravel outside the rest.
    EXPECT_EQ(c.radius < 40.0f ? "Road" : "Sand", apex.side[outside].runoff.surface);
    EXPECT_EQ(c.radius < 40.0f ? "Steel" : "TyreWall", apex.side[outside].barrier.surface);
    // For corners tighter than 40 m the inside run-off and barrier are left open; only the wider
    // ones are held to grass and steel.
    if (c.radius >= 40.0f) {
      EXPECT_EQ("Grass", apex.side[inside].runoff.surface);
      EXPECT_EQ("Steel", apex.side[inside].barrier.surface);
    }
  }
  // Along the straights, away from every corner: grass and concrete.
  int straight = 0;
  for (const ciSample& s : line) {
    // The window opens 60 m before a corner and closes 60 m after it: for a corner from 500 to 560
    // m it starts at 440 and is 180 m long, so it ends at 620.
    bool near = false;
    for (const ciCorner& c : f.corners)
      near = near || Ahead(c.from - 60.0f, s.distance, f.length) < c.to - c.from + 120.0f;
    if (near) continue;
    ++straight;
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ("Grass", s.side[side].runoff.surface) << s.distance;
      if (s.side[side].barrier.present) {
        EXPECT_EQ("Concrete", s.side[side].barrier.surface) << s.distance;
      }
    }
  }
  // Without enough samples away from the corners, the loop above would pass having checked
  // nothing.
  EXPECT_GT(straight, 200);
}

TEST_F(Ravensmere, DumpShowsTheLayoutsFigures) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("circuit-dump '" + c_circuits + "rsm'", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("circuit RSM: length "));
  EXPECT_NE(std::string::npos, out.find("corners " + std::to_string(s_figures.corners.size()) + " ("));
  const ciCorner& first = s_figures.corners.front();
  char line[80];
  // Formatted here with the precision the tool prints, so the whole line can be looked for as
  // text.
  std::snprintf(line, sizeof line, "  corner 1 at %.0f m (%.0f-%.0f m): %s, radius %.1f m", double(first.apex),
                double(first.from), double(first.to), first.left ? "left" : "right", double(first.radius));
  EXPECT_NE(std::string::npos, out.find(line)) << out;
  EXPECT_NE(std::string::npos, out.find("off-camber"));
  EXPECT_NE(std::string::npos, out.find(", 12 garages, pit wall\n"));
  EXPECT_NE(std::string::npos, out.find("splits 2: "));
  // The two failures have different exit codes: 2 when the argument is missing, 1 when the circuit
  // cannot be read.
  EXPECT_EQ(2, z8RunTool("circuit-dump", &out));
  EXPECT_EQ(1, z8RunTool("circuit-dump /nonexistent/circuit", &out));
  EXPECT_NE(std::string::npos, out.find("cannot read /nonexistent/circuit"));
}

// Adds a scratch directory for each test to the circuit shared by the suite, so files written by
// one test are never seen by another.
class RavensmereTool : public Ravensmere {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/z8rsm_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_dir = pattern;
  }
  void TearDown() override {
    std::string out;
    z8RunCommand("rm -rf '" + m_dir + "'", &out);
  }
  std::string m_dir;
};

TEST_F(RavensmereTool, AiDataPassesItsChecksWithBaysInFrontOfTheGarages) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("ai-build '" + c_circuits + "rsm' '" + m_dir + "'", &out)) << out;
  const std::string text = ReadText(m_dir + "/Tracks/RSM/PitPosn.tcp");
  ASSERT_FALSE(text.empty());
  reCarPositioner pit;
  {
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    pit.Serialise(s);
  }
  // Three places for each of the 12 garages: two in the lane, numbered 2t and 2t + 1, then from 24
  // on one inside each garage. Garage 3 has places 6, 7 and 27.
  ASSERT_EQ(36, pit.GetCount());
  const std::vector<ciGarage> garages = s_rsm.Garages();
  ASSERT_EQ(12u, garages.size());
  for (int t = 0; t < 12; ++t) {
    SCOPED_TRACE(t);
    const ciGarage& g = garages[size_t(t)];
    const mlVector3D along = g.front[1] - g.front[0], depth = g.back[0] - g.front[0];
    // Gives a point's place in plan as fractions of the garage: u runs from 0 to 1 along the
    // front, v from 0 at the front to 1 at the back wall. A negative v lies in front of the
    // garage, towards the lane.
    auto where = [&](const mlVector3D& q, float* u, float* v) {
      const mlVector3D w = q - g.front[0];
      *u = (w.x * along.x + w.y * along.y) / (along.x * along.x + along.y * along.y);
      *v = (w.x * depth.x + w.y * depth.y) / (depth.x * depth.x + depth.y * depth.y);
    };
    float u, v;
    for (int place : {2 * t, 2 * t + 1}) {
      where(pit.GetPosition(place), &u, &v);
      EXPECT_GT(u, 0.0f);
      EXPECT_LT(u, 1.0f);
      // In the lane, on its garage half.
      EXPECT_LT(v, 0.0f);
      // Multiplying by the depth turns the fraction back into metres, to be compared with half the
      // lane's width.
      EXPECT_GT(v * s_rsm.m_garages.depth, -0.5f * s_rsm.m_pit.width);
    }
    where(pit.GetPosition(t + 24), &u, &v);
    EXPECT_GT(u, 0.0f);
    EXPECT_LT(u, 1.0f);
    EXPECT_GT(v, 0.0f);
    EXPECT_LT(v, 1.0f);
  }
}

// The racing line's lap: never faster than the limit the telemetry keeps,
// and out of each corner no faster than the engine pulls.
TEST_F(RavensmereTool, TheLapPullsOutOfCornersAtTheCarsAcceleration) {
  ciRaceLine line;
  std::string error;
  ASSERT_TRUE(ciMakeRaceLine(s_rsm, &line, &error)) << error;
  std::map<std::string, float> p;
  ASSERT_TRUE(ciAiParameters(s_rsm, &p, &error)) << error;
  const float accel = p["acceleration"];
  ASSERT_GT(accel, 0.0f);
  const int n = line.Count();
  ASSERT_EQ(size_t(n), line.lapSpeed.size());
  int slower = 0;
  for (int j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    // The next point wraps to the first, so the speed carried across the start line is held to the
    // same rule.
    const int k = (j + 1) % n;
    EXPECT_LE(line.lapSpeed[size_t(j)], line.speed[size_t(j)]);
    const float d = ciPlanDistance(line.point[size_t(j)], line.point[size_t(k)]);
    const float v = line.lapSpeed[size_t(j)];
    // The highest speed constant acceleration can reach over the distance: from 20 m/s at 5 m/s²
    // over 4 m it is the root of 440, about 20.98 m/s. Slowing down is not limited here, and the
    // small margin is for rounding.
    EXPECT_LE(line.lapSpeed[size_t(k)], std::sqrt(v * v + 2.0f * accel * d) + 1e-3f);
    if (line.lapSpeed[size_t(j)] < line.speed[size_t(j)] - 1.0f) ++slower;
  }
  // The long straights are where the engine, not the grip, sets the pace.
  EXPECT_GT(slower, n / 10);
  // Without the figure the lap runs at the limit, seconds faster.
  ciCircuit unpulled = s_rsm;
  // An acceleration of zero switches the pull limit off, so the lap speed equals the grip limit,
  // whereas a negative one is refused. The limit itself must be the same with and without the
  // figure.
  unpulled.m_ai["acceleration"] = 0.0f;
  ciRaceLine limit;
  ASSERT_TRUE(ciMakeRaceLine(unpulled, &limit, &error)) << error;
  EXPECT_EQ(limit.speed, line.speed);
  EXPECT_EQ(limit.lapSpeed, limit.speed);
  EXPECT_GT(line.LapTime(), limit.LapTime() + 5.0f);
  unpulled.m_ai["acceleration"] = -1.0f;
  EXPECT_FALSE(ciMakeRaceLine(unpulled, &limit, &error));
}

// The world's reference lap runs the racing line at its lap's speeds slowed
// evenly to take the par, which is never under that line's lap time.
TEST_F(RavensmereTool, ParAndReferenceLapAgreeWithTheRacingLine) {
  ciRaceLine line;
  std::string error;
  ASSERT_TRUE(ciMakeRaceLine(s_rsm, &line, &error)) << error;
  const float lapTime = line.LapTime();
  std::string out;
  ASSERT_EQ(0, z8RunTool("world-build '" + std::string(Z8_SOURCE_DIR) + "/data/src/world/world.def' '" + m_dir + "'",
                         &out))
      << out;
  const std::string text = ReadText(m_dir + "/Tracks/RSM/SimulationTransforms.sim");
  mgCarTransforms lap(180, reTime(1.0f));
  {
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    ASSERT_TRUE(lap.Serialise(s));
  }
  const float par = lap.GetLapTime().ConvertToSeconds();
  EXPECT_GE(par, lapTime - 1e-3f);
  // One factor stretches the whole lap: times along the line are multiplied by it and speeds
  // divided by it.
  const float slow = par / lapTime;
  const std::vector<mgCarTransforms::Transform>& samples = lap.GetTransforms();
  // One sample a second, starting at 0: a par of 95.4 s gives 96 samples, the last at 95 s.
  ASSERT_EQ(size_t(std::ceil(par)), samples.size());
  // Each sample where the line's own timing, slowed, puts it, at the line's
  // speed there, slowed.
  const int n = line.Count();
  // Running totals of distance and slowed time at each point of the line. The extra entry holds
  // the full lap, so the closing segment back to the first point has an end like the others.
  std::vector<float> at(size_t(n) + 1, 0.0f), time(size_t(n) + 1, 0.0f);
  for (int j = 0; j < n; ++j) {
    at[size_t(j) + 1] = at[size_t(j)] + ciPlanDistance(line.point[size_t(j)], line.point[size_t((j + 1) % n)]);
    time[size_t(j) + 1] = time[size_t(j)] + line.SegmentTime(j) * slow;
  }
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    const mgCarTransforms::Transform& s = samples[i];
    // Finds the segment that holds the sample by its distance round the lap. The bound on j keeps
    // a sample that rounding puts at the very end of the lap in the last segment.
    int j = 0;
    while (j + 1 < n && at[size_t(j) + 1] <= s.sector) ++j;
    const float v0 = line.lapSpeed[size_t(j)] / slow, v1 = line.lapSpeed[size_t((j + 1) % n)] / slow;
    EXPECT_GE(s.speed, std::fmin(v0, v1) - 1e-3f);
    EXPECT_LE(s.speed, std::fmax(v0, v1) + 1e-3f);
    // The time to cover the rest of the segment at the mean speed.
    const float rest = at[size_t(j) + 1] - s.sector;
    // With speed changing evenly, the time left is the distance over the mean of the two speeds:
    // 10 m from 18 to 22 m/s takes 0.5 s. Taken from the time at the segment's end, it must give
    // the sample's own second.
    const float left = 2.0f * rest / (s.speed + v1);
    EXPECT_NEAR(float(i), time[size_t(j) + 1] - left, 0.01f);
    const mlVector3D& a = line.point[size_t(j)];
    const mlVector3D& b = line.point[size_t((j + 1) % n)];
    // The fraction of the segment already covered, by which the position must lie on the straight
    // piece between the two points.
    const float k = (s.sector - at[size_t(j)]) / (at[size_t(j) + 1] - at[size_t(j)]);
    EXPECT_NEAR(a.x + (b.x - a.x) * k, s.position.x, 0.01f);
    EXPECT_NEAR(a.z + (b.z - a.z) * k, s.position.z, 0.01f);
  }
}

}  // namespace
