#pragma once
// Runs a node's Optimise (and through it its subtree's) with a set of flag
// bits and collects the geometry description the tree reports.
#include <cstdint>

#include "graphics/scene/QL_HeapObject.h"

class qlSceneNode;

class qlSceneOptimiser {
 public:
  static void Optimise(qlSceneNode* node, uint32_t flags, qlGeometryDescription* description);
  // Optimise with the recurse bit added.
  static void OptimiseTree(qlSceneNode* node, uint32_t flags);
};
