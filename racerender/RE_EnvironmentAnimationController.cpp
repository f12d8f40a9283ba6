/*
 * Flips the visible-tree bit by exclusive or, so a second call undoes the first; null is ignored.
 */
#include "racerender/RE_EnvironmentAnimationController.h"

#include "graphics/scene/QL_SceneNode.h"

void reEnvironmentAnimationController::ToggleNode(qlSceneNode* node) {
  if (!node) return;
  node->SetAttributes(node->GetAttributes() ^ qlSceneNodeAttribute_VisibleTree);
}
