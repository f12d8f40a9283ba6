// Fuzz target of the scene loader over meshes: "Mesh" nodes with their
// "VertexSet", "MeshFaceSet" and "GeometrySet" blocks, in either form, then
// welded and compiled as the game compiles a mesh at load. A damaged file may end in a
// reader's own fatal error (a count past the block's bytes, a refused
// packet, a face set past its vertices); anything else must not happen.
// Parsed: the file held a mesh.
#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/assets/QL_MeshEnvelope.h"
#include "graphics/assets/QL_MeshVertexTween.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "graphics/scene/QL_SceneOptimiser.h"

namespace {

void LoadMeshScene(const uint8_t* data, size_t size) {
  zorSetTraceMask(0);
  zorMemoryManager_Startup();
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  // Compiling writes a register packet at the display-list cursor.
  const uint32_t listBytes = 16384;
  // From the memory manager's heap, which lies in the DMA arena; kept for
  // every input.
  static uint32_t* const s_list = static_cast<uint32_t*>(zorInternal_OperatorNew(listBytes));
  qlPS2Internal_OpenDisplayList(s_list, listBytes);
  std::unique_ptr<qlRenderDevice_PlayStation2> device(new qlRenderDevice_PlayStation2);
  {
    const bool binary = size >= 4 && std::memcmp(data, "BREM", 4) == 0;
    bqBinaryMemoryInputStream bin(data, static_cast<int>(size));
    bqTextMemoryInputStream text(data, static_cast<int>(size));
    qlSceneNode* root = qlLoadSceneNodeFromStream(binary ? static_cast<bqStream&>(bin) : static_cast<bqStream&>(text));
    bool mesh = false;
    for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
      mesh |= qlMeshSurfaceUtil::DynamicCastToMeshSurface(n) != nullptr;
    if (mesh) FuzzParsed();
    if (root) qlSceneOptimiser::Optimise(root, 0x1 | 0x2 | 0x40 | 0x8 | 0x8000000, nullptr);
    delete root;
  }
  qlPS2Internal_OpenDisplayList(nullptr, 0);
}


// The meshes a fatal error left behind are never destroyed, so their count
// would keep the animation extension made for this run's device alive
// beyond the device.
void ForgetUnfinishedMeshScene() {
  qlMeshEnvelope::s_instanceCount = 0;
  qlMeshVertexTween::s_instanceCount = 0;
  qlPS2Internal_OpenDisplayList(nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  FuzzRun([&] { LoadMeshScene(data, size); },
          [&](bool ended) {
            if (!ended) ForgetUnfinishedMeshScene();
            qlNameRegistry::Shutdown();
            qlSceneNodeFactory::Shutdown();
            qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress = false;
          });
  return 0;
}
