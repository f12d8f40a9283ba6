#pragma once
// An immediate vertex: position, packed colour 0xAARRGGBB, texture
// coordinates. Meshes build these for the device's primitive drawing.
#include <cstdint>

struct qlPrimitiveVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(qlPrimitiveVertex) == 24, "24-byte records");
