// The 16-bit random generators.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/ML_Random.h"

namespace {

TEST(MathsRandom, SequenceFromStartValue) {
  mlRandomGeneratorRange g;
  EXPECT_EQ(g.m_state, 1234u);
  const float draw = g.GetRandomFloat();
  EXPECT_EQ(g.m_state, 23237u);
  EXPECT_EQ(draw, 23237.0f * mlRandomGeneratorRange::s_reciprocalMax);
  EXPECT_FLOAT_EQ(draw, 23237.0f / 65535.0f);
  EXPECT_EQ(g.Advance(), (23237u * 3141u + 13867u) % 65536u);

  mlRandomGeneratorRange a, b;
  a.m_state = b.m_state = 777;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.GetRandomInRange(-3.0f, 9.0f), b.GetRandomInRange(-3.0f, 9.0f));
}

TEST(MathsRandom, FullPeriodAndRangeEnds) {
  mlRandomGeneratorRange g;
  g.m_state = 0;
  std::vector<bool> seen(65536, false);
  uint32_t predecessorOfMax = 0;
  for (uint32_t i = 0; i < 65536; ++i) {
    const uint32_t before = g.m_state;
    const float f = g.GetRandomInRange(2.0f, 5.0f);
    ASSERT_GE(f, 2.0f);
    ASSERT_LE(f, 5.0f);
    ASSERT_LT(g.m_state, 65536u);
    ASSERT_FALSE(seen[g.m_state]) << "state repeated after " << i;
    seen[g.m_state] = true;
    if (g.m_state == 65535) predecessorOfMax = before;
  }
  EXPECT_EQ(g.m_state, 0u);  // the whole cycle of 65536 states

  g.m_state = predecessorOfMax;
  EXPECT_EQ(g.GetRandomInRange(2.0f, 5.0f), 5.0f);
  g.m_state = predecessorOfMax;
  EXPECT_EQ(g.GetRandomInRange(0.0f, 100.0f), 100.0f);
  g.m_state = predecessorOfMax;
  EXPECT_EQ(g.GetRandomIndex(10), 9u);

  EXPECT_EQ(mlRandomGeneratorRange::s_maxPlusOne, 65536u);
  EXPECT_EQ(mlRandomGeneratorRange::s_reciprocalMax, 1.0f / 65535.0f);
}

TEST(MathsRandom, InstanceLifetime) {
  EXPECT_EQ(mlRandom::s_instance, nullptr);
  {
    mlRandom r;
    EXPECT_EQ(mlRandom::s_instance, &r);
    EXPECT_EQ(r.m_state, 1234u);
    mlRandomGenerator* base = new mlRandom;
    delete base;  // through the virtual destructor
    EXPECT_EQ(mlRandom::s_instance, nullptr);
  }
  EXPECT_EQ(mlRandom::s_instance, nullptr);
}

}  // namespace
