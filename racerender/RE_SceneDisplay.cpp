/*
 * Culls the nodes of a borrowed list in list order, passing over null entries.
 */
#include "racerender/RE_SceneDisplay.h"

#include "graphics/scene/QL_SceneNode.h"

reSceneDisplay::reSceneDisplay() : m_nodes(nullptr) {}

reSceneDisplay::~reSceneDisplay() {}

void reSceneDisplay::TraverseScene() {
  if (!m_nodes) return;
  for (qlSceneNode* node : *m_nodes)
    if (node) node->Cull();
}
