// Fuzz target of the text scene loader (".qtxt" through the serialiser's
// text reader). Each input is loaded in a child process: a damaged file may
// legitimately end in the loader's own fatal error (a version the code cannot
// read, an empty class name, a block without its closing brace), which ends
// the process; anything else (a crash, a sanitizer report, a leak, a hang)
// must not happen. The child's fatal report is recognised through the fatal-error
// display callback.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

namespace {

constexpr int c_fatalStatus = 77;

void ExitAfterFatalReport(const char*) { _exit(c_fatalStatus); }

void Load(const uint8_t* data, size_t size) {
  zorSetTraceMask(0);  // the loader's reports would flood the output
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    qlSceneNode* root = qlLoadSceneNodeFromStream(in);
    delete root;
  }
  qlNameRegistry::Shutdown();
  qlSceneNodeFactory::Shutdown();
}

}  // namespace

// The child finds out whether the input ends in a fatal error and ends at
// once (_exit: no leak check there). An input that loads without one is then
// loaded again in this process, so that leaks show in its own leak check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x1000000) return 0;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    if (FILE* quiet = std::fopen("/dev/null", "w")) dup2(fileno(quiet), 1);  // fatal reports
    zorDisplayFatalErrorSetCallback(&ExitAfterFatalReport);
    g_zorDisplayFatalError = true;
    Load(data, size);
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) std::abort();
  if (WIFEXITED(status) && WEXITSTATUS(status) == c_fatalStatus) return 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "ql_scene_text: the loader failed on an input of %zu bytes (status 0x%x)\n", size,
                 status);
    std::abort();
  }
  Load(data, size);
  return 0;
}
