#pragma once
// The track preview's pictures: a circuit's plan on a tilted ground plane
// seen by a camera circling it once over the movie, a car marker lapping the
// racing line once, and the track's name. Picture i of n; pictures are
// 0xAARRGGBB, rows top first.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/circuit/CI_CircuitLine.h"

class mvFlyover {
 public:
  bool Prepare(const ciCircuit& circuit, const std::string& name, int width, int height, std::string* error);
  std::vector<uint32_t> Draw(int i, int n) const;

 private:
  std::vector<ciSample> m_line, m_pit;
  ciRaceLine m_race;
  float m_length = 0.0f, m_start = 0.0f;
  float m_cx = 0.0f, m_cy = 0.0f, m_radius = 1.0f;
  int m_w = 0, m_h = 0;
  std::vector<float> m_nameAlpha;  // coverage of the name's letters, w x h
};
