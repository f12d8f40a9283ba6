// What Ravensmere's sound is made from: its stands' crowd boxes over their
// seats, its ambient places, the pit siren at the garages, and the reverb
// map's points from the start line, loud by the stands and pits, quiet in
// the country.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Transform.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/trackbuild/TB_TrackBuild.h"
#include "tools/trackbuild/TB_TrackSound.h"

namespace {

class RavensmereSound : public testing::Test {
 public:
  static void SetUpTestSuite() {
    std::string error;
    s_circuit = new ciCircuit();
    ASSERT_TRUE(s_circuit->Load(std::string(Z8_SOURCE_DIR) + "/data/src/circuits/rsm", &error)) << error;
    s_sound = new tbTrackSound(tbBuildTrackSound(*s_circuit));
  }
  static void TearDownTestSuite() {
    delete s_sound;
    delete s_circuit;
  }
  // The box's own coordinates of a world point.
  static mlVector3D InBox(const tbSoundBox& b, const mlVector3D& p) {
    const mlTransform t(mlQuaternion(std::cos(0.5f * b.yaw), 0.0f, 0.0f, std::sin(0.5f * b.yaw)), b.centre, 1.0f);
    return t.TransformPointInverse(p);
  }
  static float LevelNear(float fromStart) {
    const tbReverbPoint* best = nullptr;
    for (const tbReverbPoint& p : s_sound->reverb)
      if (!best || std::fabs(p.distance - fromStart) < std::fabs(best->distance - fromStart)) best = &p;
    return best->level;
  }
  static ciCircuit* s_circuit;
  static tbTrackSound* s_sound;
};
ciCircuit* RavensmereSound::s_circuit = nullptr;
tbTrackSound* RavensmereSound::s_sound = nullptr;

TEST_F(RavensmereSound, EveryStandIsHeardFromABoxOverItsSeats) {
  ASSERT_EQ(5u, s_sound->crowd.size());
  for (size_t i = 0; i < s_sound->crowd.size(); ++i) {
    const tbSoundBox& b = s_sound->crowd[i];
    EXPECT_EQ("env_CrowdMurmur_loop", b.tone);
    EXPECT_EQ("env_CrowdCheer_loop", b.aggressiveTone);
    ciCircuit one = *s_circuit;
    one.m_grandstands.assign(1, s_circuit->m_grandstands[i]);
    const std::vector<mlVector3D> seats = tbCrowdPoints(one);
    ASSERT_FALSE(seats.empty());
    for (const mlVector3D& p : seats) {
      const mlVector3D q = InBox(b, p);
      EXPECT_LE(std::fabs(q.x), b.radii.x + 0.01f) << i;
      EXPECT_LE(std::fabs(q.y), b.radii.y + 0.01f) << i;
      EXPECT_LE(std::fabs(q.z), b.radii.z + 0.01f) << i;
    }
    // Not a box round the whole lap: a stand is at most a few hundred metres.
    EXPECT_LT(b.radii.x, 200.0f) << i;
  }
  ASSERT_EQ(3u, s_sound->ambient.size());
  EXPECT_EQ("env_Generator_loop", s_sound->ambient[0].tone);
  EXPECT_EQ("env_Wind_loop", s_sound->ambient[1].tone);
  EXPECT_EQ("env_River_loop", s_sound->ambient[2].tone);
  EXPECT_FLOAT_EQ(50.0f, s_sound->ambient[0].radii.x);  // 600-700 m along the lap
  EXPECT_FLOAT_EQ(7.5f, s_sound->ambient[0].radii.y);
  // The siren over the garages, none of them more than a garage row away.
  ASSERT_TRUE(s_sound->hasPitSiren);
  float nearest = 1e9f;
  for (const ciGarage& g : s_circuit->Garages())
    nearest = std::fmin(nearest, ((g.front[0] + g.front[1]) * 0.5f - s_sound->pitSiren).Magnitude());
  EXPECT_LT(nearest, s_circuit->m_garages.height + 2.0f);
}

TEST_F(RavensmereSound, TheReverbMapRunsFromTheLineLoudByStandsAndPits) {
  const float length = s_circuit->Length();
  ASSERT_EQ(size_t(std::floor(length / 100.0f)), s_sound->reverb.size());
  for (size_t i = 0; i < s_sound->reverb.size(); ++i) {
    const tbReverbPoint& p = s_sound->reverb[i];
    EXPECT_GE(p.level, c_tbReverbOpen);
    EXPECT_LE(p.level, c_tbReverbEnclosed);
    if (i > 0) EXPECT_GT(p.distance, s_sound->reverb[i - 1].distance);
    EXPECT_GT(p.distance, 0.0f);
    EXPECT_LT(p.distance, length);
  }
  // From the line (400 m): the main stand's end on the right, the pits;
  // the long back straight is open country; the main stand before the line.
  EXPECT_GT(LevelNear(150.0f), 0.5f);
  EXPECT_LT(LevelNear(3300.0f), 0.2f);
  EXPECT_GT(LevelNear(4400.0f), 0.5f);
}

}  // namespace
