#include "graphics/scene/QL_SceneOptimiser.h"

#include "graphics/scene/QL_SceneNode.h"

void qlSceneOptimiser::Optimise(qlSceneNode* node, uint32_t flags, qlGeometryDescription* description) {
  qlSceneOptimiserInfo info;
  info.flags = flags;
  qlGeometryDescriptionReset(info.description);
  if (node) node->Optimise(info);
  if (description) *description = info.description;
}

void qlSceneOptimiser::OptimiseTree(qlSceneNode* node, uint32_t flags) {
  Optimise(node, flags | qlSceneOptimiserFlag_Recurse, nullptr);
}
