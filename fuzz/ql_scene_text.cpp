// Fuzz target of the text scene loader (".qtxt" through the serialiser's
// text reader). A damaged file may legitimately end in the loader's own
// fatal error (a version the code cannot read, an empty class name, a block
// without its closing brace), which returns to the harness (FuzzRun);
// anything else (a crash, a sanitizer report, a leak, a hang) must not happen.
#include <cstdint>
#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/ZOR_Debug.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

namespace {

void LoadQlSceneText(const uint8_t* data, size_t size) {
  zorSetTraceMask(0);  // the loader's reports would flood the output
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    qlSceneNode* root = qlLoadSceneNodeFromStream(in);
    if (root) FuzzParsed();
    delete root;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x1000000) return 0;
  FuzzRun([&] { LoadQlSceneText(data, size); },
          [&](bool) {
            qlNameRegistry::Shutdown();
            qlSceneNodeFactory::Shutdown();
            qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress = false;
          });
  return 0;
}
