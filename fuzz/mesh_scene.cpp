// Fuzz target of the scene loader over meshes: "Mesh" nodes with their
// "VertexSet", "MeshFaceSet" and "GeometrySet" blocks, in either form, then
// welded and compiled as the game compiles a mesh at load. A damaged file may end in a
// reader's own fatal error (a count past the block's bytes, a refused
// packet, a face set past its vertices); anything else must not happen.
// Parsed: the file held a mesh.
#include <cstdint>
#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "fuzz/fuzz_fork.h"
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
  uint32_t* list = static_cast<uint32_t*>(zorInternal_OperatorNew(listBytes));
  qlPS2Internal_OpenDisplayList(list, listBytes);
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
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
  delete device;
  qlPS2Internal_OpenDisplayList(nullptr, 0);
  zorInternal_OperatorDelete(list);
  qlNameRegistry::Shutdown();
  qlSceneNodeFactory::Shutdown();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  if (FuzzInChild([&] { LoadMeshScene(data, size); })) LoadMeshScene(data, size);
  return 0;
}
