// z8tool car-drive and car-pad on a disc built from data/.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "car/RE_CarStaticData.h"
#include "z8_run.h"

namespace {

class DriveToolTest : public testing::Test {
 protected:
  // One disc for every test program of this build: the first builds it
  // under a lock, the others wait for it and reuse it.
  static void SetUpTestSuite() {
    s_root = std::string(Z8_BINARY_DIR) + "/car_drive_disc";
    std::string out;
    z8RunCommand("mkdir -p '" + s_root + "'", &out);
    const int lock = open((s_root + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(lock, 0);
    flock(lock, LOCK_EX);
    // Built again when the sources it is built from or the tool that builds it change.
    const std::string done =
        s_root + "/built-" + z8DataStamp("src/physics/vehicle.def src/circuits/oval src/circuits/pad src/cars");
    if (access(done.c_str(), F_OK) != 0) {
      const std::string data = std::string(Z8_SOURCE_DIR) + "/data";
      const std::string src = s_root + "/src_data";
      z8RunCommand("rm -rf '" + src + "' '" + s_root + "/disc' '" + s_root + "'/built-* && mkdir -p '" + src + "/src/circuits' '" + src +
                       "/src/physics' && cp -r '" + data + "/Z8_DEMO' '" + data + "/Teams' '" + data + "/z8.ini' '" +
                       data + "/region.txt' '" + data + "/ctrlps2.txt' '" + src + "/' && cp '" + data +
                       "/src/physics/vehicle.def' '" + src + "/src/physics/' && cp -r '" + data + "/src/cars' '" + src + "/src/' && cp '" + data + "/src/circuits/oval' '" +
                       data + "/src/circuits/pad' '" + src + "/src/circuits/'",
                   &out);
      const int status = z8RunTool("build-data '" + src + "' '" + s_root + "/disc'", &out);
      if (status == 0) z8RunCommand("touch '" + done + "'", &out);
      EXPECT_EQ(0, status) << out;
    }
    flock(lock, LOCK_UN);
    close(lock);
  }

  static std::string Circuit(const char* name) { return std::string(Z8_SOURCE_DIR) + "/data/src/circuits/" + name; }
  int Drive(const std::string& script, const std::string& options, std::string* out) {
    const std::string path = s_root + "/script_" + std::to_string(getpid()) + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    return z8RunTool("car-drive --data-root '" + s_root + "/disc' --script '" + path + "' " + options, out);
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  static int Field(const std::string& line, const char* key) {
    const size_t at = line.find(key);
    return at == std::string::npos ? -99 : std::atoi(line.c_str() + at + std::strlen(key));
  }
  static std::string s_root;
};

std::string DriveToolTest::s_root;

TEST_F(DriveToolTest, OvalRunSettlesThenClimbsTheGearsOneAtATimeTheSameEveryRun) {
  const std::string oval = "--circuit '" + Circuit("oval") + "' --handling z8int --frames 400";
  std::string a, b;
  ASSERT_EQ(0, Drive("50 throttle 1\n", oval, &a)) << a;
  ASSERT_EQ(0, Drive("50 throttle 1\n", oval, &b)) << b;
  EXPECT_TRUE(a == b);
  const std::vector<std::string> lines = Lines(a);
  ASSERT_EQ(400u, lines.size());
  EXPECT_EQ(0, lines[0].find("0 0 kmh="));
  // Standing still on its wheels until the throttle.
  EXPECT_EQ(0, Field(lines[49], "gear="));
  EXPECT_LT(std::fabs(std::strtof(lines[49].c_str() + lines[49].find("kmh=") + 4, nullptr)), 0.05f) << lines[49];
  int gear = 0;
  for (size_t i = 50; i < lines.size(); ++i) {
    const int g = Field(lines[i], "gear=");
    ASSERT_TRUE(g == gear || g == gear + 1) << lines[i];
    gear = g;
  }
  EXPECT_GE(gear, 3);
}

// Only data is read: a disc without the I/O processor's folder drives the same.
TEST_F(DriveToolTest, TheDiscNeedsNoProcessorImage) {
  const std::string bare = s_root + "/bare_" + std::to_string(getpid());
  std::string out;
  ASSERT_EQ(0, z8RunCommand("rm -rf '" + bare + "' && cp -r '" + s_root + "/disc' '" + bare + "' && rm -r '" + bare +
                                "/Z8_DEMO/IOP'",
                            &out))
      << out;
  const std::string options = "--circuit '" + Circuit("oval") + "' --handling z8int --frames 20";
  std::string full, bareRun;
  ASSERT_EQ(0, Drive("0 throttle 1\n", options, &full)) << full;
  const std::string path = bare + "/script.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs("0 throttle 1\n", f);
  std::fclose(f);
  EXPECT_EQ(0, z8RunTool("car-drive --data-root '" + bare + "' --script '" + path + "' " + options, &bareRun))
      << bareRun;
  EXPECT_EQ(full, bareRun);
  z8RunCommand("rm -rf '" + bare + "'", &out);
}

TEST_F(DriveToolTest, StateSavedAndLoadedRunsOnBitForBit) {
  const std::string script = "0 throttle 1\n0 steer -0.05\n200 throttle 0.5\n260 brake 0.3\n300 brake 0\n";
  const std::string state = s_root + "/state_" + std::to_string(getpid()) + ".bin";
  const std::string options = "--circuit '" + Circuit("pad") + "' --handling z8exp --cars 3 --gap 12 --frames 450";
  std::string full, resumed;
  ASSERT_EQ(0, Drive(script, options + " --save-at 150 '" + state + "'", &full)) << full;
  ASSERT_EQ(0, Drive(script, options + " --load '" + state + "'", &resumed)) << resumed;
  const std::vector<std::string> a = Lines(full), b = Lines(resumed);
  ASSERT_EQ(450u * 3u, a.size());
  ASSERT_EQ(300u * 3u, b.size());
  for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(a[150 * 3 + i], b[i]) << i;
  // Three cars in a line behind the start, the ones behind in the tow.
  EXPECT_NE(std::string::npos, a.back().find("tow="));
  EXPECT_EQ(1, Drive(script, options + " --cars 2 --load '" + state + "'", &resumed));
}

TEST_F(DriveToolTest, BadScriptsAndArgumentsAreRefused) {
  const std::string oval = "--circuit '" + Circuit("oval") + "' --handling z8int --frames 10";
  std::string out;
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {{"10 throttle\n", "line 1"}, {"x throttle 1\n", "line 1"}, {"1 button accel 2\n", "line 1"},
               {"1 gear sideways\n", "line 1"}, {"# fine\n2 fly 1\n", "line 2"}};
  for (const Case& c : cases) {
    EXPECT_EQ(1, Drive(c.script, oval, &out)) << c.script;
    EXPECT_NE(std::string::npos, out.find(c.message)) << out;
  }
  EXPECT_EQ(2, Drive("", "--handling z8int --frames 10", &out));
  EXPECT_EQ(2, Drive("", oval + " --region secam", &out));
}

// Each handling file on the test pad: the heading holds with the wheel
// straight to the top speed and coasting down, a steering pulse dies out at
// every speed, ABS keeps the wheels turning, traction control drives the car
// out of a bend, and every figure meets the band its handling values give.
TEST_F(DriveToolTest, PadFiguresMeetTheBandsOfEveryHandlingFile) {
  for (const char* h : {"z8beg", "z8int", "z8exp", "z8AI"}) {
    std::string out;
    EXPECT_EQ(0, z8RunTool("car-pad --data-root '" + s_root + "/disc' --handling " + h + " --circuit '" +
                               Circuit("pad") + "' --lap '" + Circuit("oval") + "'",
                           &out))
        << out;
    std::map<std::string, float> value;
    int pulses = 0;
    for (const std::string& l : Lines(out)) {
      if (l.rfind("car-pad ", 0) == 0) continue;
      EXPECT_NE(std::string::npos, l.find(" ok")) << h << ": " << l;
      const size_t at = l.find_first_of("-0123456789", 40);
      ASSERT_NE(std::string::npos, at) << l;
      std::string name = l.substr(0, at);
      name.erase(name.find_last_not_of(' ') + 1);
      value[name] = std::strtof(l.c_str() + at, nullptr);
      pulses += name.rfind("pulse at ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(6, pulses) << out;
    for (const char* still : {"yaw rate at full throttle", "yaw rate coasting from top speed"}) {
      ASSERT_TRUE(value.count(still)) << out;
      EXPECT_LT(value[still], 0.01f) << h << " " << still;
    }
    EXPECT_GT(value["understeer gradient"], 0.0f) << h;
    EXPECT_GE(value["top speed, heading held"], 320.0f) << h;
    EXPECT_LE(value["top speed, heading held"], 343.0f) << h;
    EXPECT_LE(value["locked wheel, braking 300-100"], 0.2f) << h;
    EXPECT_LE(value["locked wheel, braking 100-0"], 0.2f) << h;
    EXPECT_GE(value["bend exit, 2 s full throttle from 60"], 15.0f) << h;
    EXPECT_GE(value["lateral on a 100 m circle"], 10.0f) << h;
    EXPECT_GT(value["lap of OVAL"], 0.0f) << h;
  }
}

// Distance from the oval's centre line: 300 m straights at y = -80 and 80,
// half circles of 80 m about (-150, 0) and (150, 0).
float OvalOffset(float x, float y) {
  if (std::fabs(x) <= 150.0f) return std::fabs(y) - 80.0f;
  const float cx = x > 0.0f ? 150.0f : -150.0f;
  return std::sqrt((x - cx) * (x - cx) + y * y) - 80.0f;
}

// The path follower on the oval's racing line, the circuit named by its
// track: laps on the road at racing speed, never spinning.
TEST_F(DriveToolTest, FollowerLapsTheOvalOnTheRoad) {
  std::string out;
  ASSERT_EQ(0, z8RunCommand("cd '" + std::string(Z8_SOURCE_DIR) + "' && '" + std::string(Z8_BINARY_DIR) +
                                "/tools/z8tool' car-drive --data-root '" + s_root +
                                "/disc' --circuit OVAL --handling z8exp --follow racing --frames 3000 2>&1",
                            &out))
      << out;
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(3000u, lines.size()) << out;
  float turned = 0.0f, last = 0.0f, widest = 0.0f, slowest = 1e9f;
  for (size_t i = 0; i < lines.size(); ++i) {
    float x = 0, y = 0, z = 0, kmh = 0;
    const char* l = lines[i].c_str();
    ASSERT_EQ(1, std::sscanf(std::strstr(l, "kmh="), "kmh=%f", &kmh)) << l;
    ASSERT_EQ(3, std::sscanf(std::strstr(l, "pos="), "pos=%f,%f,%f", &x, &y, &z)) << l;
    widest = std::max(widest, std::fabs(OvalOffset(x, y)));
    const float a = std::atan2(y, x);
    if (i > 0) {
      float d = a - last;
      if (d > 3.1415927f) d -= 6.2831855f;
      if (d < -3.1415927f) d += 6.2831855f;
      turned += d;
    }
    last = a;
    if (i >= 250) slowest = std::min(slowest, kmh);
  }
  EXPECT_LE(widest, 7.0f);                // on the 12 m road or its 1 m kerbs
  EXPECT_GE(turned, 1.75f * 6.2831855f);  // more than a lap and a half a minute, anticlockwise
  EXPECT_GT(slowest, 70.0f);              // a spun car stops
}

// The per-frame log reads the cars without touching them: a run printing
// every frame ends where the same run printing only its last frame ends.
TEST_F(DriveToolTest, LoggedRunIsTheUnloggedRun) {
  const std::string run = "--circuit '" + Circuit("oval") + "' --handling z8exp --follow racing --frames 1500";
  std::string logged, quiet;
  ASSERT_EQ(0, Drive("", run, &logged)) << logged;
  ASSERT_EQ(0, Drive("", run + " --quiet", &quiet)) << quiet;
  const std::vector<std::string> all = Lines(logged), last = Lines(quiet);
  ASSERT_EQ(1500u, all.size());
  ASSERT_EQ(1u, last.size()) << quiet;
  EXPECT_EQ(all.back(), last[0]);
}

}  // namespace
