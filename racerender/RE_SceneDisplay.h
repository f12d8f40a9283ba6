#pragma once
// reSceneDisplay: a scene display that culls a given list of nodes, in
// order, instead of a whole scene (the car reflection map's sector sets, the
// shadow passes). Without a list it culls nothing. Main thread only.
#include <vector>

#include "graphics/ps2/QL_SceneDisplay.h"

class reSceneDisplay : public qlSceneDisplay {
 public:
  reSceneDisplay();
  ~reSceneDisplay() override;

  void TraverseScene() override;

  // Not owned; may change before every render.
  void SetNodeList(const std::vector<qlSceneNode*>* nodes) { m_nodes = nodes; }
  const std::vector<qlSceneNode*>* GetNodeList() const { return m_nodes; }

 private:
  const std::vector<qlSceneNode*>* m_nodes;
};
