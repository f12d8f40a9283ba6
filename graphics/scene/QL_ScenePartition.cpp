#include "graphics/scene/QL_ScenePartition.h"

#include "graphics/scene/QL_DisplayList.h"

void qlScenePartition::Optimise(qlSceneOptimiserInfo& info) { qlSceneNode::Optimise(info); }

qlSceneStateSwitcher::qlSceneStateSwitcher() : m_renderCounter(-1) { AddAttributes(qlSceneNodeAttribute_Visible); }

void qlSceneStateSwitcher::Cull() {
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  qlDisplayList* list = info ? info->GetDisplayList(GetDisplayListIndex()) : nullptr;
  qlSceneNode::Cull();
  if (info && list && (GetAttributes() & info->m_attributeMask) == info->m_attributeValue &&
      HasAttributes(qlSceneNodeAttribute_Visible)) {
    mlMatrix3x4 matrix;
    matrix.SetIdentity();
    if (info->GetMatrixStackDepth() > 0) matrix = info->CurrentMatrix();
    list->Add(*this, matrix, 0x3F);
  }
  m_renderCounter = 0;
}

void qlSceneStateSwitcher::Render() {
  if (m_renderCounter % 2 == 1)
    PostRenderTree();
  else
    PreRenderTree();
  ++m_renderCounter;
}
