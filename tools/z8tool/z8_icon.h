#pragma once
// The save icon file (layout in cmd_icon.cpp): made from an OBJ model and a
// PNG, and read back for icon-dump and the tests.
#include <cstdint>
#include <string>
#include <vector>

struct z8IconVertex {
  float position[3];  // first shape, as stored (y down)
  float normal[3];
  float texCoord[2];
  uint8_t colour[4];
};

struct z8IconFrame {
  uint32_t shape;
  uint32_t keys;
};

struct z8Icon {
  uint32_t magic, shapes, textureType, vertexCount;
  float scale;
  std::vector<z8IconVertex> vertices;
  uint32_t frameLength, playOffset, frameCount;
  float speed;
  std::vector<z8IconFrame> frames;
  std::vector<uint16_t> texture;  // 128 x 128, rows from the top
};

// False with the reason (naming the source file) when a source is refused.
bool z8BuildIcon(const std::string& objPath, const std::string& pngPath, std::string* icon, std::string* error);
// False with the reason when the bytes are not a whole icon file.
bool z8ReadIcon(const std::string& bytes, z8Icon* icon, std::string* error);
