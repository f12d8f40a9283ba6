// Fuzz target of the scene loader over the collision library's node and the
// effect group: "CollisionNode" blocks with their "CollModel" block and
// "EffectGroup" blocks with effect blocks of types no factory makes, in
// either form, then optimised and validated. A damaged file may end in a
// reader's own fatal error; anything else must not happen.
// Parsed: the file held a collision node with a model.
#include <cstdint>
#include <cstring>

#include "collision/PL_CollisionNode.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_Validation.h"

namespace {

void LoadCollisionNodeScene(const uint8_t* data, size_t size) {
  zorSetTraceMask(0);
  zorMemoryManager_Startup();
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  {
    const bool binary = size >= 4 && std::memcmp(data, "BREM", 4) == 0;
    bqBinaryMemoryInputStream bin(data, static_cast<int>(size));
    bqTextMemoryInputStream text(data, static_cast<int>(size));
    qlSceneNode* root = qlLoadSceneNodeFromStream(binary ? static_cast<bqStream&>(bin) : static_cast<bqStream&>(text));
    for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n)) {
      plxCollisionNode* c = dynamic_cast<plxCollisionNode*>(n);
      if (c && c->GetLocalModel()) FuzzParsed();
      if (c) {
        c->SetPhysicsOff(false);
        c->Update();
      }
    }
    if (root) {
      qlSceneOptimiser::Optimise(root, 0x1 | 0x8 | 0x4000, nullptr);
      qlValidationManager::ValidateSceneGraph(root, qlSceneValidationFlag_All);
    }
    delete root;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  FuzzRun([&] { LoadCollisionNodeScene(data, size); },
          [&](bool) {
            qlNameRegistry::Shutdown();
            qlSceneNodeFactory::Shutdown();
            qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress = false;
          });
  return 0;
}
