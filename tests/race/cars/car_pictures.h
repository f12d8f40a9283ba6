#pragma once
// What the car tools' pictures show: each team's base colour from the
// livery source, where a "cars F" line says each car is drawn, and how much
// of a patch of the picture is a colour lit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "z8_run.h"

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Each team's base colour from the livery source.
inline std::map<int, Rgb> ReadBaseColours() {
  std::map<int, Rgb> bases;
  std::string text;
  z8RunCommand("cat '" + std::string(Z8_SOURCE_DIR) + "/data/src/cars/liveries.def'", &text);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    int team = -1;
    Rgb c;
    if (std::sscanf(line.c_str(), "team %d base %d %d %d", &team, &c.r, &c.g, &c.b) == 4) bases[team] = c;
  }
  return bases;
}

// A car as the "cars F" line places it on the picture.
struct Placed {
  int team = -1;
  float x = -1, y = -1, distance = 0;
  int level = -1;
};

inline std::vector<Placed> ParseCars(const std::string& out, long frame) {
  std::vector<Placed> cars;
  const std::string key = "cars " + std::to_string(frame) + " ";
  const size_t at = out.find(key);
  if (at == std::string::npos) return cars;
  std::istringstream in(out.substr(at + key.size(), out.find('\n', at) - at - key.size()));
  for (std::string word; in >> word;) {
    Placed p;
    if (std::sscanf(word.c_str(), "%d:%f,%f,%f,%d", &p.team, &p.x, &p.y, &p.distance, &p.level) == 5) cars.push_back(p);
  }
  return cars;
}

// The share of the pixels in a square round (x, y) that are the base colour
// lit: the same hue (channels in the base's proportions) at half its
// brightness or more. The mean brightness of those against the base's.
struct Livery {
  double share = 0, brightness = 0;
};

inline Livery LiveryAround(const std::vector<uint32_t>& px, int w, int h, float x, float y, int half, const Rgb& base) {
  const double bl = std::sqrt(double(base.r * base.r + base.g * base.g + base.b * base.b));
  int total = 0, matched = 0;
  double sum = 0;
  for (int v = int(y) - half; v <= int(y) + half; ++v)
    for (int u = int(x) - half; u <= int(x) + half; ++u) {
      if (u < 0 || v < 0 || u >= w || v >= h) continue;
      ++total;
      const uint32_t p = px[size_t(v * w + u)];
      const int r = int(p & 0xFF), g = int(p >> 8 & 0xFF), b = int(p >> 16 & 0xFF);
      const double l = std::sqrt(double(r * r + g * g + b * b));
      if (l < 1) continue;
      const double cosine = (r * base.r + g * base.g + b * base.b) / (l * bl);
      if (cosine > 0.985 && l > 0.5 * bl) {
        ++matched;
        sum += l / bl;
      }
    }
  Livery out;
  out.share = total ? double(matched) / total : 0;
  out.brightness = matched ? sum / matched : 0;
  return out;
}

inline bool Chromatic(const Rgb& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) >= 60; }

