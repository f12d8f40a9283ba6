#pragma once
// A test with a scratch folder of its own and the data disc built from data/
// (the run's shared one where the test is set to share it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "z8_run.h"

class z8DiscTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/z8disc_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    std::string out;
    m_disc = z8DataDisc(m_dir, &out);
    ASSERT_FALSE(m_disc.empty()) << out;
  }
  void TearDown() override {
    std::string out;
    z8RunCommand("rm -rf '" + m_dir + "'", &out);
  }
  std::string m_dir, m_disc;
};
