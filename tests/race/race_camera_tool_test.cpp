// z8tool race --camera: the television cameras cut as the car passes each
// trigger point and keep it in the picture; the chase view holds the car
// still on the picture's centre line as it pulls away; look-back from the
// pad turns the chase view round and back; the pictures are drawn from the
// camera the lines name.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_disc_test.h"

namespace {

struct CameraLine {
  long frame = -1;
  std::string mode;
  float x = 0, y = 0, z = 0, fov = 0, dist = 0, sx = 0, sy = 0;
  int cut = -1, cam = -2;
};

struct CameraRun {
  std::vector<float> triggers;
  std::vector<CameraLine> lines;
};

CameraRun ParseCamera(const std::string& out) {
  CameraRun run;
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    char set[64], cls[64];
    int index = -1;
    float trigger = 0;
    if (std::sscanf(text.c_str(), "camera set %63s %d %63s trigger=%f", set, &index, cls, &trigger) == 4) {
      EXPECT_EQ(index, int(run.triggers.size()));
      run.triggers.push_back(trigger);
      continue;
    }
    CameraLine l;
    char mode[64];
    if (std::sscanf(text.c_str(), "camera %ld mode=%63s pos=%f,%f,%f fov=%f cut=%d cam=%d dist=%f car=%f,%f", &l.frame,
                    mode, &l.x, &l.y, &l.z, &l.fov, &l.cut, &l.cam, &l.dist, &l.sx, &l.sy) == 11) {
      l.mode = mode;
      run.lines.push_back(l);
    }
  }
  return run;
}

class RaceCameraTool : public z8DiscTest {
 protected:
  // The player's car on RSM's pole from a pad script, viewed through KIND.
  CameraRun Run(const std::string& kind, int cars, int frames, const std::string& pad, const std::string& extra = "") {
    std::string out;
    const std::string args = "race --data-root '" + m_disc + "' --track RSM --cars " + std::to_string(cars) +
                             " --laps 1 --frames " + std::to_string(frames) + " --player '" + pad + "' --camera " +
                             kind + " " + extra;
    EXPECT_EQ(z8RunTool(args, &out), 0) << out.substr(0, 2000);
    CameraRun run = ParseCamera(out);
    EXPECT_EQ(run.lines.size(), size_t(frames)) << out.substr(0, 2000);
    for (size_t i = 0; i < run.lines.size(); ++i) EXPECT_EQ(run.lines[i].frame, long(i));
    return run;
  }
  std::string Launch() const { return std::string(Z8_SOURCE_DIR) + "/data/src/race/launch.pad"; }
};

TEST_F(RaceCameraTool, TelevisionCamerasCutAtEachTriggerAndKeepTheCarInThePicture) {
  const CameraRun run = Run("tv", 2, 450, Launch());
  ASSERT_GE(run.triggers.size(), 16u);
  ASSERT_EQ(run.lines.size(), 450u);
  const int count = int(run.triggers.size());
  int cuts = 0;
  for (size_t f = 1; f < run.lines.size(); ++f) {
    const CameraLine& was = run.lines[f - 1];
    const CameraLine& l = run.lines[f];
    ASSERT_GE(l.cam, 0) << f;
    if (!l.cut) {
      EXPECT_EQ(l.cam, was.cam) << "no cut, same camera: frame " << f;
    } else {
      ++cuts;
      // The next camera round the lap, the frame the car passes its trigger.
      EXPECT_EQ(l.cam, (was.cam + 1) % count) << f;
      const float trigger = run.triggers[size_t(l.cam)];
      EXPECT_GE(l.dist, trigger) << f;
      EXPECT_LT(was.dist, trigger) << f;
    }
    EXPECT_NE(l.mode, "RubberBand");
    EXPECT_GE(l.sx, 0.0f) << f;
    EXPECT_LE(l.sx, 640.0f) << f;
    EXPECT_GE(l.sy, 0.0f) << f;
    EXPECT_LE(l.sy, 448.0f) << f;
  }
  // From the last camera before the line to the first and on to the second:
  // the car reaches about 300 m in nine seconds.
  EXPECT_EQ(cuts, 2);
  EXPECT_EQ(run.lines.back().cam, 1);
  EXPECT_GT(run.lines.back().dist, run.triggers[1]);
}

TEST_F(RaceCameraTool, AViewOfNoKnownKindIsRefused) {
  std::string out;
  EXPECT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 1 --laps 1 --frames 2 --camera tower", &out),
            2);
  EXPECT_NE(out.find("usage"), std::string::npos) << out.substr(0, 300);
}

TEST_F(RaceCameraTool, ChaseViewHoldsTheCarOnTheCentreLineAsItPullsAway) {
  const CameraRun run = Run("chase", 2, 450, Launch());
  ASSERT_EQ(run.lines.size(), 450u);
  const CameraLine& standing = run.lines[40];
  // Below the picture's middle: the view aims above the car.
  EXPECT_GT(standing.sy, 260.0f);
  EXPECT_LT(standing.sy, 340.0f);
  for (const CameraLine& l : run.lines) {
    EXPECT_EQ(l.mode, "RubberBand");
    EXPECT_FLOAT_EQ(l.fov, 60.0f) << "the chase camera's table entry";
    EXPECT_EQ(l.cut, l.frame == 0 ? 1 : 0) << l.frame;
    EXPECT_NEAR(l.sx, 320.0f, 2.0f) << l.frame;
    // The spring lets the car draw away a little as it gathers speed.
    EXPECT_NEAR(l.sy, standing.sy, 12.0f) << l.frame;
  }
  // Down the start straight along +x, past the line: each metre the car
  // covers is a metre of camera travel, within the spring's lag.
  const CameraLine &from = run.lines[200], &to = run.lines.back();
  ASSERT_LT(from.dist, to.dist) << "past the line by frame 200";
  EXPECT_GT(to.dist - from.dist, 150.0f);
  EXPECT_NEAR(to.x - from.x, to.dist - from.dist, 0.03f * (to.dist - from.dist));
  EXPECT_NEAR(to.y, from.y, 1.0f);
}

TEST_F(RaceCameraTool, LookBackFromThePadTurnsTheChaseViewRoundAndBack) {
  const std::string pad = m_dir + "/lookback.pad";
  FILE* f = std::fopen(pad.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("plug dualshock\naxis lx 128\nframe 50\npress Cross\nframe 200\npress Circle\nframe 230\nrelease Circle\n", f);
  std::fclose(f);
  const CameraRun run = Run("chase", 1, 260, pad);
  ASSERT_EQ(run.lines.size(), 260u);
  std::vector<long> cuts;
  for (const CameraLine& l : run.lines)
    if (l.cut && l.frame > 0) cuts.push_back(l.frame);
  ASSERT_EQ(cuts.size(), 2u) << "held, then let go";
  EXPECT_GE(cuts[0], 200);
  EXPECT_LE(cuts[0], 204);
  EXPECT_EQ(cuts[1] - cuts[0], 30) << "as long as the button was held";
  // Looking back the camera hangs ahead of the car, and the car stays
  // centred; the look forward is where it was.
  const CameraLine &before = run.lines[size_t(cuts[0] - 1)], &back = run.lines[size_t(cuts[0])],
                   &after = run.lines[size_t(cuts[1])];
  const float ahead = (back.x - before.x) - (back.dist - before.dist);
  EXPECT_NEAR(ahead, 7.07f + 7.07f, 1.0f) << "from 7 m behind to 7 m ahead";
  EXPECT_NEAR(back.sx, 320.0f, 2.0f);
  EXPECT_GT(back.sy, 224.0f);
  EXPECT_LT(after.x - run.lines[size_t(cuts[1] - 1)].x, -10.0f) << "back behind the car";
  EXPECT_NEAR(after.sy, before.sy, 12.0f);
}

// The picture a camera line describes: the car's livery (the pole sitter's
// team's red) gathers about the point where the line puts the car.
TEST_F(RaceCameraTool, PicturesAreDrawnFromTheNamedCamera) {
  for (const char* kind : {"chase", "tv"}) {
    const std::string dir = m_dir + "/" + kind;
    const CameraRun run = Run(kind, 1, 4, Launch(), "--video png --out '" + dir + "'");
    ASSERT_EQ(run.lines.size(), 4u);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(gsPngRead((dir + "/frame0002.png").c_str(), &px, &w, &h)) << kind;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 448);
    double sx = 0, sy = 0;
    long n = 0;
    const CameraLine& line = run.lines[2];
    int x0 = w, x1 = -1;
    // Near the car only: the kerbs are red too.
    for (int y = std::max(0, int(line.sy) - 100); y < std::min(h, int(line.sy) + 100); ++y)
      for (int x = std::max(0, int(line.sx) - 100); x < std::min(w, int(line.sx) + 100); ++x) {
        const uint32_t p = px[size_t(y * w + x)];
        const int r = int(p & 0xFF), g = int(p >> 8 & 0xFF), b = int(p >> 16 & 0xFF);
        if (r > 2 * g + 40 && r > 2 * b + 40) {
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
          sx += x;
          sy += y;
          ++n;
        }
      }
    ASSERT_GT(n, 500) << kind << ": the car is drawn large";
    const CameraLine& l = run.lines[2];
    // The body's middle stands a little above the car's origin.
    const double cx = sx / double(n), cy = sy / double(n);
    // The livery is not one colour all over: its red gathers within a
    // quarter of the car's width of the place.
    EXPECT_NEAR(cx, l.sx, std::max(8.0, 0.25 * (x1 - x0))) << kind << ": red from " << x0 << " to " << x1;
    EXPECT_GT(l.sx, x0) << kind;
    EXPECT_LT(l.sx, x1) << kind;
    EXPECT_GT(cy, l.sy - 30.0) << kind << ": car at " << l.sx << "," << l.sy;
    EXPECT_LT(cy, l.sy + 5.0) << kind << ": car at " << l.sx << "," << l.sy;
  }
}

}  // namespace
