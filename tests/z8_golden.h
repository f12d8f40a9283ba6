/*
 * Checks a picture against a stored PNG pixel for pixel, with no tolerance, or rewrites the PNG
 * when the environment asks for it.
 */
#pragma once
// Compares a picture with golden/NAME.png beside the test's sources; with
// Z8_UPDATE_GOLDEN=1 in the environment the golden is written instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"

// A failed ASSERT returns from this helper only, so the calling test carries on after it.
inline void z8ExpectGolden(const char* name, const std::vector<uint32_t>& px, int w, int h) {
  const std::string path = std::string(Z8_TEST_DIR) + "/golden/" + name + ".png";
  const char* update = std::getenv("Z8_UPDATE_GOLDEN");
  if (update && *update == '1') {
    ASSERT_TRUE(gsPngWrite(path.c_str(), px.data(), w, h)) << path;
    return;
  }
  std::vector<uint32_t> golden;
  int gw = 0, gh = 0;
  ASSERT_TRUE(gsPngRead(path.c_str(), &golden, &gw, &gh)) << "missing golden " << path;
  ASSERT_EQ(w, gw);
  ASSERT_EQ(h, gh);
  // The loop below indexes both buffers by px's size, so the sizes must agree first.
  ASSERT_EQ(golden.size(), px.size());
  size_t diff = 0, first = 0;
  for (size_t i = 0; i < px.size(); ++i)
    if (px[i] != golden[i] && diff++ == 0) first = i;
  // With no difference, first stays 0 and the message is not built.
  EXPECT_EQ(0u, diff) << name << ": first difference at (" << first % size_t(w) << ", " << first / size_t(w)
                      << "): got " << std::hex << px[first] << " want " << golden[first];
}
