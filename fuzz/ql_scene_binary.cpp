// Fuzz target of the binary scene loader. Each input is loaded in a child
// process: a damaged file may legitimately end in the loader's own fatal
// error (a version the code cannot read, an empty class name), which ends the
// process; anything else (a crash, a sanitizer report, a leak, a hang) must
// not happen. The child's fatal report is recognised through the fatal-error
// display callback.
#include <cstdint>
#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/ZOR_Debug.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

namespace {

void LoadQlSceneBinary(const uint8_t* data, size_t size) {
  zorSetTraceMask(0);  // the loader's reports would flood the output
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  {
    bqBinaryMemoryInputStream in(data, static_cast<int>(size));
    qlSceneNode* root = qlLoadSceneNodeFromStream(in);
    if (root) FuzzParsed();
    delete root;
  }
  qlNameRegistry::Shutdown();
  qlSceneNodeFactory::Shutdown();
}

}  // namespace

// An input that loads without a fatal error is loaded again in this process,
// so that leaks show in its own leak check (the child ends with _exit).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The serialiser refuses anything without the "BREM" header with a fatal
  // error before the loader sees it.
  if (size < 4 || std::memcmp(data, "BREM", 4) != 0 || size > 0x1000000) return 0;
  if (FuzzInChild([&] { LoadQlSceneBinary(data, size); })) LoadQlSceneBinary(data, size);
  return 0;
}
