// z8tool uibg-build: the front end's 3D backgrounds, their textures, the
// vignette under them and the camera files of the backgrounds and of the
// team-selection cars; build-data puts them in the data archive.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "tools/uibg/UB_Backgrounds.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Holds the engine services that the background build needs for as long as one object lives.
// UibgBuild puts it on the stack, so its two return paths both shut the services down.
class UibgLibrary {
 public:
  UibgLibrary() {
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    m_device = new qlRenderDevice_PlayStation2;
  }
  // Runs in the reverse order of the constructor: the device goes first, while the name registry
  // and node factory are still up.
  ~UibgLibrary() {
    delete m_device;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }

 private:
  qlRenderDevice_PlayStation2* m_device;
};

// The library is gone once this returns, so the callers work only from the paths and bytes in
// `files`.
bool UibgBuild(std::vector<ubFile>* files) {
  UibgLibrary library;
  std::string error;
  if (!ubBuildBackgrounds(files, &error)) {
    std::fprintf(stderr, "uibg-build: %s\n", error.c_str());
    return false;
  }
  return true;
}

int UibgBuildMain(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("uibg-build");
  std::vector<ubFile> files;
  if (!UibgBuild(&files)) return 1;
  const std::string root = argv[1];
  // The result is ignored because the folder may already exist; a folder that really cannot be
  // made shows up as a failed write below.
  mkdir(root.c_str(), 0755);
  for (const ubFile& f : files) {
    const std::string full = root + "/" + f.path;
    // Makes each parent folder in turn, outermost first. With OUT "out" and the path "ui/a/b.dtf"
    // the search starts at index 4, past "out/", and makes "out/ui" and then "out/ui/a".
    for (size_t slash = full.find('/', root.size() + 1); slash != std::string::npos; slash = full.find('/', slash + 1))
      mkdir(full.substr(0, slash).c_str(), 0755);
    if (!z8WriteHostFile(full.c_str(), f.bytes)) {
      std::fprintf(stderr, "uibg-build: cannot write %s\n", full.c_str());
      return 1;
    }
  }
  std::printf("uibg-build: %zu files\n", files.size());
  return 0;
}

// Only a tree with the front end's layouts (their dictionary) gets the
// backgrounds their items load.
bool UibgBuildData(const char* sourceDir, z8BuildDataOutput& out) {
  struct stat st;
  // A tree without the layouts is no error: the step adds nothing and reports success, so the rest
  // of build-data goes on.
  if (stat((std::string(sourceDir) + "/UI/PREGAME.tmd").c_str(), &st) != 0) return true;
  std::vector<ubFile> files;
  if (!UibgBuild(&files)) return false;
  for (const ubFile& f : files)
    if (!out.AddArchived(f.path, f.bytes)) return false;
  return true;
}

const z8ToolCommand s_uibgBuild("uibg-build", "uibg-build OUT",
                                "the front end's nine background models (wheel, start lights, globe, clock, "
                                "helmets, two cog sets, wreath, trophy), their textures, the vignette "
                                "\"ui/BACKGROUNDTEXTURE.dtf\" and the camera files of the backgrounds and of the "
                                "team-selection cars and drivers, written under OUT as the data archive holds them",
                                &UibgBuildMain);
const z8BuildDataStep s_uibgStep("uibg", &UibgBuildData);

}  // namespace
