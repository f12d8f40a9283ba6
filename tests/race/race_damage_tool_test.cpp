// z8tool race's damage: the scripted crash into Turn 1's barrier wears the
// front wing down until it comes off and its piece runs its states, the same
// every run; the damage option's settings.
#include <gtest/gtest.h>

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

TEST_F(RaceDamageTool, TheCrashWearsTheFrontWingOffAndItsPieceRunsItsCourseTheSameEveryRun) {
  std::string first, second;
  ASSERT_EQ(0, Run(Crash() + " --frames 3300 --log cars", &first)) << first.substr(0, 2000);
  ASSERT_EQ(0, Run(Crash() + " --frames 3300 --log cars", &second));
  EXPECT_EQ(first, second);
  const std::vector<DamageLine> lines = ParseDamage(first);
  ASSERT_FALSE(lines.empty()) << first.substr(0, 2000);
  // The first loss is the front wing's, struck at 150 km/h.
  EXPECT_EQ(0, lines[0].region);
  EXPECT_FALSE(lines[0].debris);
  EXPECT_NEAR(150.0f, SpeedBefore(first, lines[0].frame), 5.0f);
  EXPECT_LT(lines[0].value, 0.9f);
  float wing = 1.0f;
  long off = -1;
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
    wing = d.value;
    if (wing == 0.0f) off = d.frame;
  }
  ASSERT_GE(off, 0) << "the wing came off";
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), states);
}

TEST_F(RaceDamageTool, SettingsNoneAndAiOnlySpareThePlayerAndOthersAreRefused) {
  for (const char* setting : {"0", "1"}) {
    std::string out;
    ASSERT_EQ(0, Run(Crash() + " --frames 700 --damage " + setting, &out)) << out.substr(0, 2000);
    EXPECT_TRUE(ParseDamage(out).empty()) << setting;
  }
  std::string out;
  ASSERT_EQ(0, Run(Crash() + " --frames 700 --damage 2", &out));
  EXPECT_FALSE(ParseDamage(out).empty());
  EXPECT_NE(0, Run(Crash() + " --frames 10 --damage 3", &out));
}

}  // namespace
