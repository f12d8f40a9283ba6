// z8tool race's damage: the scripted crash into the front of the pit
// building tears the front wing off, its piece runs its states
// and the car drives on, the same every run; the damage option's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "z8_disc_test.h"
#include "z8_run.h"

namespace {

struct DamageLine {
  long frame;
  int car, region;
  bool debris;
  float value;  // hit points, or the piece's state
};

std::vector<DamageLine> ParseDamage(const std::string& out) {
  std::vector<DamageLine> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    DamageLine d{};
    float hp = 0.0f;
    int state = 0;
    if (std::sscanf(line.c_str(), "%ld %d damage %d hp=%f", &d.frame, &d.car, &d.region, &hp) == 4) {
      d.value = hp;
      lines.push_back(d);
    } else if (std::sscanf(line.c_str(), "%ld %d debris %d state=%d", &d.frame, &d.car, &d.region, &state) == 4) {
      d.debris = true;
      d.value = float(state);
      lines.push_back(d);
    }
  }
  return lines;
}

// The player's speed on the frame before f.
float SpeedBefore(const std::string& out, long f) {
  const std::string key = std::to_string(f - 1) + " 0 kmh=";
  const size_t at = out.find("\n" + key);
  return at == std::string::npos ? -1.0f : std::stof(out.substr(at + 1 + key.size()));
}

class RaceDamageTool : public z8DiscTest {
 protected:
  int Run(const std::string& args, std::string* out) {
    return z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 1 --laps 1 " + args, out);
  }
  std::string Crash() const { return "--player '" + std::string(Z8_SOURCE_DIR) + "/data/src/race/crash.script'"; }
};

TEST_F(RaceDamageTool, TheCrashTearsTheFrontWingOffItsPieceRunsItsCourseAndTheCarDrivesOnTheSameEveryRun) {
  std::string first, second;
  ASSERT_EQ(0, Run(Crash() + " --frames 1200 --damage 2 --log cars", &first)) << first.substr(0, 2000);
  ASSERT_EQ(0, Run(Crash() + " --frames 1200 --damage 2 --log cars", &second));
  EXPECT_EQ(first, second);
  const std::vector<DamageLine> lines = ParseDamage(first);
  ASSERT_FALSE(lines.empty()) << first.substr(0, 2000);
  float wing = 1.0f;
  long off = -1, big = -1;
  std::vector<int> states;
  for (const DamageLine& d : lines) {
    EXPECT_EQ(0, d.car);
    if (d.region != 0) continue;
    if (d.debris) {
      EXPECT_GE(off, 0) << "a piece only once the wing is off";
      states.push_back(int(d.value));
      continue;
    }
    EXPECT_LT(d.value, wing) << "frame " << d.frame;
    // The crash: most of the wing in one frame, at about 170 km/h.
    if (big < 0 && wing - d.value > 0.5f) big = d.frame;
    wing = d.value;
    if (wing == 0.0f) off = d.frame;
  }
  ASSERT_GE(big, 0) << first.substr(0, 2000);
  EXPECT_NEAR(170.0f, SpeedBefore(first, big), 6.0f);
  ASSERT_GE(off, 0) << "the wing came off";
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), states);
  // Without its wing the car drives off.
  float fastest = 0.0f;
  for (long f = off + 100; f < 1200; f += 10) fastest = std::max(fastest, SpeedBefore(first, f));
  EXPECT_GT(fastest, 50.0f);
}

TEST_F(RaceDamageTool, SettingsNoneAndAiOnlySpareThePlayerAndOthersAreRefused) {
  for (const char* setting : {"0", "1"}) {
    std::string out;
    ASSERT_EQ(0, Run(Crash() + " --frames 420 --damage " + setting, &out)) << out.substr(0, 2000);
    EXPECT_TRUE(ParseDamage(out).empty()) << setting;
  }
  std::string out;
  ASSERT_EQ(0, Run(Crash() + " --frames 420 --damage 2", &out));
  EXPECT_FALSE(ParseDamage(out).empty());
  EXPECT_NE(0, Run(Crash() + " --frames 10 --damage 3", &out));
}

}  // namespace
