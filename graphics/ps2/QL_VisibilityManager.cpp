/*
 * Keeps the shared state of the visibility test and runs the per-frame transfer.
 */
#include "graphics/ps2/QL_VisibilityManager.h"

#include "graphics/ps2/QL_RenderSurface.h"

namespace qlVisibilityManagerInternal {
qlDepthBuffer* g_visibilityDepthBuffer = nullptr;
bool g_visibilityTestEnabled = false;
void* g_visibilityBufferMemory = nullptr;
int g_visibilityTestNodeCount = 0;
}  // namespace qlVisibilityManagerInternal

bool g_qlPS2_isTransferringVisibilityTestBuffer = false;

void qlVisibilityManager::DeleteTestNode(qlVisibilityTestNode* node) {
  // A null node returns early, so the count drops only when a node was really deleted.
  if (!node) return;
  delete node;
  --qlVisibilityManagerInternal::g_visibilityTestNodeCount;
}

void qlPS2Internal_TransferVisibilityTestBuffer() {
  using namespace qlVisibilityManagerInternal;
  if (!g_visibilityDepthBuffer || !g_visibilityTestEnabled) return;
  // Must be raised before SaveToFile and lowered straight after, or later ordinary saves would be
  // taken for transfers.
  g_qlPS2_isTransferringVisibilityTestBuffer = true;
  g_visibilityDepthBuffer->SaveToFile("");
  g_qlPS2_isTransferringVisibilityTestBuffer = false;
}
