#pragma once
// The scene's environment (fog and lighting). Each qlScene owns one; the
// environment's contents come with the fog and lighting module.
#include "graphics/scene/QL_HeapObject.h"

class qlSceneEnvironment : public qlHeapObject {
 public:
  qlSceneEnvironment() {}
  ~qlSceneEnvironment() override {}
};
