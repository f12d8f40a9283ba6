// The cars' sounds in z8tool race on the built disc: on board, the engine's
// fundamental follows the printed revs through the gears; beside the track,
// a car passing at speed sweeps it down by the Doppler shift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/snd/snd_build.h"
#include "z8_disc_test.h"

namespace {

class CarSoundTool : public z8DiscTest {
 protected:
  struct Frame {
    float kmh = 0.0f, rpm = 0.0f;
    int gear = 0;
  };
  // The subject car's lines of --log cars, by frame.
  static std::map<long, Frame> Cars(const std::string& out) {
    std::map<long, Frame> cars;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      long f;
      int car;
      Frame c;
      const size_t at = line.find(" rpm=");
      if (at != std::string::npos &&
          std::sscanf(line.c_str(), "%ld %d kmh=%f gear=%d", &f, &car, &c.kmh, &c.gear) == 4 && car == 0 &&
          std::sscanf(line.c_str() + at, " rpm=%f", &c.rpm) == 1)
        cars[f] = c;
    }
    return cars;
  }
};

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


TEST_F(CarSoundTool, PassingTheListenerTheEngineSweepsDownByTheDopplerShift) {
  const std::string wav = m_dir + "/trackside.wav";
  std::string out;
  // Beside the back straight, 13 m from its middle: the car comes by at
  // about 295 km/h some 83 s into the lap, in top gear at steady revs.
  ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 1 --laps 1 --frames 4310 " +
                             "--listener 250,460,4 --log cars --audio wav --audio-file '" + wav + "'",
                         &out))
      << out;
  const std::map<long, Frame> cars = Cars(out);
  ASSERT_EQ(4310u, cars.size()) << out;
  std::string bytes, error;
  ASSERT_TRUE(sndReadHostFile(wav, &bytes, 64u << 20));
  sndPcm pcm;
  ASSERT_TRUE(sndReadWav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &pcm, &error)) << error;
  // Windows of five frames (0.1 s) over the straight; window i holds frames
  // 5i-2 .. 5i+2 (a change reaches the mix two frames later).
  const uint32_t perWindow = pcm.rate / 10;
  const int first = 795, last = 860;
  ASSERT_GE(pcm.Frames(), uint32_t(last + 1) * perWindow);
  std::map<int, double> ratio, rms;  // f0 over revs x 10 / 120 (a ten-cylinder)
  std::map<int, double> speed;
  for (int i = first; i <= last; ++i) {
    float lo = 1e9f, hi = 0.0f, sum = 0.0f, kmh = 0.0f;
    bool oneGear = true;
    for (long f = 5 * i - 2; f < 5 * i + 3; ++f) {
      const Frame& c = cars.at(f);
      lo = std::fmin(lo, c.rpm);
      hi = std::fmax(hi, c.rpm);
      sum += c.rpm;
      kmh += c.kmh / 5.0f;
      oneGear = oneGear && c.gear == cars.at(5 * i - 2).gear;
    }
    double energy = 0.0;
    for (uint32_t k = uint32_t(i) * perWindow; k < uint32_t(i + 1) * perWindow; ++k)
      energy += double(pcm.samples[k * pcm.channels]) * pcm.samples[k * pcm.channels];
    rms[i] = std::sqrt(energy / perWindow);
    speed[i] = kmh / 3.6;
    if (!oneGear || hi > lo * 1.05f) continue;
    const double f0 = sndFundamental(pcm, 0, uint32_t(i) * perWindow, uint32_t(i + 1) * perWindow, 300.0, 2500.0);
    double r = f0 / (double(sum / 5.0f) * 10.0 / 120.0);
    if (!(r > 0.0)) continue;
    // The pitch estimate may lock onto a harmonic or the subharmonic, and
    // which one shifts with the car's exact timing: fold it back within half
    // an octave of the revs' own pitch. Any shift the car's speed gives (up
    // to a third here) stays inside that band, so a missing shift still
    // reads as 1.
    while (r < std::sqrt(0.5)) r *= 2.0;
    while (r >= std::sqrt(2.0)) r *= 0.5;
    ratio[i] = r;
  }
  // The car is nearest where it is loudest.
  int pass = first;
  for (const auto& w : rms)
    if (w.second > rms[pass]) pass = w.first;
  ASSERT_TRUE(pass > first + 12 && pass < last - 8) << "loudest at window " << pass;
  auto median = [&](int from, int to) {
    std::vector<double> v;
    for (int i = from; i <= to; ++i)
      if (ratio.count(i)) v.push_back(ratio[i]);
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  // 30-100 m before the car reaches the listener, and 30-60 m after.
  const double coming = median(pass - 12, pass - 4), going = median(pass + 4, pass + 7);
  const double c = 343.0, v = speed[pass];
  EXPECT_GT(v, 75.0) << "the car at speed";
  EXPECT_NEAR(coming, c / (c - v), 0.05 * c / (c - v)) << "coming at " << v << " m/s";
  EXPECT_NEAR(going, c / (c + v), 0.05 * c / (c + v)) << "going at " << v << " m/s";
  // And in between it falls through the revs' own pitch.
  ASSERT_TRUE(ratio.count(pass - 1) && ratio.count(pass + 1));
  EXPECT_GT(ratio[pass - 1], ratio[pass + 1]);
}


TEST_F(CarSoundTool, TheGameViewsCameraIsTheListenerAndSaysWhetherItIsOnBoard) {
  // The chase camera (outside) and the driver's camera (on board) of the
  // race's game view; each run's WAV and module log.
  std::string rms[2];
  int interiorPlays[2] = {-1, -1};
  const char* const cameras[2] = {"racing:1", "racing:3"};
  for (int k = 0; k < 2; ++k) {
    const std::string wav = m_dir + "/view" + std::to_string(k) + ".wav", log = m_dir + "/view" + std::to_string(k) + ".log";
    std::string out;
    ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 1 --laps 1 --frames 150 --camera " +
                               cameras[k] + " --audio wav --audio-file '" + wav + "' --audio-log '" + log + "'",
                           &out))
        << out;
    std::string bytes;
    ASSERT_TRUE(sndReadHostFile(log, &bytes, 64u << 20));
    // The on-board idle layer's voice, and how often it was started.
    const size_t at = bytes.find(" tone \"int_idle_rpm\"");
    ASSERT_NE(std::string::npos, at) << cameras[k];
    const size_t voice = bytes.rfind(" voice ", at);
    const std::string play = " item 16" + bytes.substr(voice, at - voice) + "\n";
    interiorPlays[k] = 0;
    for (size_t p = bytes.find(play); p != std::string::npos; p = bytes.find(play, p + 1)) ++interiorPlays[k];
    ASSERT_TRUE(z8RunTool("snd-info '" + wav + "'", &rms[k]) == 0) << rms[k];
  }
  EXPECT_EQ(0, interiorPlays[0]) << "the chase camera hears the car from outside";
  EXPECT_EQ(1, interiorPlays[1]) << "the driver's camera hears it on board";
  // Both heard: a camera without a bearing must not silence the race.
  for (int k = 0; k < 2; ++k) {
    float peak = 0, level = 0;
    const size_t at = rms[k].find("0  left");
    ASSERT_NE(std::string::npos, at) << rms[k];
    ASSERT_EQ(2, std::sscanf(rms[k].c_str() + at, "0  left %f %f", &peak, &level)) << rms[k];
    EXPECT_GT(level, 0.03f) << cameras[k] << "\n" << rms[k];
  }
}

}  // namespace
