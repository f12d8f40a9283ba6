#pragma once
// The collision benchmarks read a ".Col" file of either form from the host
// (the benchmarks do not open the data archive).
#include <fstream>
#include <sstream>
#include <string>

#include "collision/PL_CollisionScene.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"

inline bool LoadCollisionSceneFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  plCollisionScene::Startup();
  if (bytes.compare(0, 4, "BREM") == 0) {
    bqBinaryMemoryInputStream stream(bytes.data(), int(bytes.size()));
    bqSerialiser s(stream);
    plCollisionScene::Serialise(s);
    return s.Good();
  }
  bqTextMemoryInputStream stream(bytes.data(), int(bytes.size()));
  bqSerialiser s(stream);
  plCollisionScene::Serialise(s);
  return s.Good();
}
