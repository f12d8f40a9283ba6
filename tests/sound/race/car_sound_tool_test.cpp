// The cars' sounds in z8tool race on the built disc: on board, the engine's
// fundamental follows the printed revs through the gears.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "platform/snd/snd_build.h"
#include "z8_disc_test.h"

namespace {

class CarSoundTool : public z8DiscTest {};

TEST_F(CarSoundTool, OnBoardTheEngineFollowsTheRevsThroughTheGears) {
  const std::string wav = m_dir + "/onboard.wav";
  std::string out;
  // 14 s from the grid: the start, first gear and the upshifts to sixth.
  ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 1 --laps 1 --frames 700 --camera 0 " +
                             "--log cars --audio wav --audio-file '" + wav + "'",
                         &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("car sounds 1 cars camera=onboard listener=car")) << out;
  std::map<long, float> rpm;
  std::map<long, int> gear;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    long f;
    int car, g;
    float kmh, r;
    const size_t at = line.find(" rpm=");
    if (at != std::string::npos && std::sscanf(line.c_str(), "%ld %d kmh=%f gear=%d", &f, &car, &kmh, &g) == 4 &&
        std::sscanf(line.c_str() + at, " rpm=%f", &r) == 1) {
      rpm[f] = r;
      gear[f] = g;
    }
  }
  ASSERT_EQ(700u, rpm.size()) << out;

  std::string bytes, error;
  ASSERT_TRUE(sndReadHostFile(wav, &bytes, 64u << 20));
  sndPcm pcm;
  ASSERT_TRUE(sndReadWav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &pcm, &error)) << error;
  // Windows of five frames; a change reaches the mix two frames later.
  const int windows = 140;
  const auto w = sndAnalyse(pcm, windows, 100.0, 2500.0);
  ASSERT_EQ(size_t(windows), w.size());
  // The subject car is the first team's ten-cylinder: rpm x 10 / 120.
  int steady = 0, within = 0;
  std::map<int, std::pair<double, double>> lowHigh;  // per gear: f0 at its lowest and highest revs
  std::map<int, std::pair<float, float>> revs;
  for (int i = 1; i < windows; ++i) {
    float lo = 1e9f, hi = 0.0f, sum = 0.0f;
    bool oneGear = true;
    for (long f = 5 * i - 2; f < 5 * i + 3; ++f) {
      lo = std::fmin(lo, rpm[f]);
      hi = std::fmax(hi, rpm[f]);
      sum += rpm[f];
      oneGear = oneGear && gear[f] == gear[5 * i - 2];
    }
    if (!oneGear || hi > lo * 1.05f) continue;  // the revs changing fast (the clutch, a shift)
    const double expected = double(sum / 5.0f) * 10.0 / 120.0;
    const double f0 = w[size_t(i)][0].pitchHz;
    ++steady;
    within += std::fabs(f0 / expected - 1.0) <= 0.05;
    const int g = gear[5 * i - 2];
    if (g < 1) continue;
    auto& rv = revs[g];
    auto& fv = lowHigh[g];
    if (rv.first == 0.0f || sum / 5.0f < rv.first) rv.first = sum / 5.0f, fv.first = f0;
    if (sum / 5.0f > rv.second) rv.second = sum / 5.0f, fv.second = f0;
  }
  EXPECT_GE(steady, 80);
  EXPECT_GE(within, steady * 95 / 100) << within << " of " << steady;
  // Within a gear it rises with the revs, and each upshift brings it down.
  for (const auto& g : lowHigh)
    if (revs[g.first].second > revs[g.first].first * 1.1f)
      EXPECT_GT(g.second.second, g.second.first * 1.05) << "gear " << g.first;
  int upshifts = 0;
  for (long f = 6; f + 10 < 700; ++f) {
    if (gear[f] <= gear[f - 1] || gear[f - 1] < 1) continue;
    ++upshifts;
    const int before = int((f + 2) / 5) - 1, after = int((f + 2) / 5) + 1;
    EXPECT_LT(w[size_t(after)][0].pitchHz, w[size_t(before)][0].pitchHz * 0.97) << "upshift at frame " << f;
  }
  EXPECT_GE(upshifts, 4);
}

}  // namespace
