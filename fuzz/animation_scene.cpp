// Fuzz target of the scene loader over the animation blocks: prototypes,
// source sets with their streams and channels, and embedded actors, in the
// text form or the binary one ("BREM" header). Every scene that loads has
// its actors linked and played for a few frames, then taken down actors
// first. The loader's own fatal errors end a run on purpose (FuzzRun); a
// crash, a sanitizer report, a leak or a hang must not happen. Parsed: a
// scene loaded without a load report.
#include <cstdint>
#include <cstring>
#include <memory>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationManager.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/assets/QL_MeshEnvelope.h"
#include "graphics/assets/QL_MeshVertexTween.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

namespace {

class AnimationReports : public yqAnimationManager::ErrorHandler {
 public:
  void HandleFileError(const zorString) const override { ++m_count; }
  void DisplayWarning(const zorString) const override {}
  mutable int m_count = 0;
};

void LoadAndPlay(const uint8_t* data, size_t size) {
  zorSetTraceMask(0);
  zorMemoryManager_Startup();
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  AnimationReports reports;
  yqAnimationManager::SetErrorHandler(&reports);
  // For the cube that stands in for a missing prototype.
  std::unique_ptr<qlRenderDevice_PlayStation2> device(new qlRenderDevice_PlayStation2);
  {
    qlSceneNode* root = nullptr;
    if (size >= 4 && std::memcmp(data, "BREM", 4) == 0) {
      bqBinaryMemoryInputStream in(data, static_cast<int>(size));
      root = qlLoadSceneNodeFromStream(in);
    } else {
      bqTextMemoryInputStream in(data, static_cast<int>(size));
      root = qlLoadSceneNodeFromStream(in);
    }
    if (root) {
      yqAnimationManager::BuildEmbeddedActors();
      for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
        if (yqAnimationActor* actor = dynamic_cast<yqAnimationActor*>(n)) actor->SetAlwaysApply(true);
      const float steps[] = {0.0f, 0.25f, 1.5f, -0.75f, 1e6f};
      for (float dt : steps) yqAnimationManager::Update(dt);
      if (reports.m_count == 0) FuzzParsed();
      yqDeleteAnimationActors(root);
      delete root;
    }
  }
}

// Whichever way the load ended.
void ResetAnimationScene() {
  delete qlTextureArchive::s_instance;
  qlTextureArchive::s_instance = nullptr;
  yqAnimationManager::SetErrorHandler(nullptr);
  yqAnimationManager::Shutdown();
  qlNameRegistry::Shutdown();
  qlSceneNodeFactory::Shutdown();
  qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress = false;
}


// The meshes a fatal error left behind are never destroyed, so their count
// would keep the animation extension made for this run's device alive
// beyond the device.
void ForgetUnfinishedAnimationMeshes() {
  qlMeshEnvelope::s_instanceCount = 0;
  qlMeshVertexTween::s_instanceCount = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x1000000) return 0;
  FuzzRun([&] { LoadAndPlay(data, size); },
          [&](bool ended) {
            if (!ended) ForgetUnfinishedAnimationMeshes();
            ResetAnimationScene();
          });
  return 0;
}
