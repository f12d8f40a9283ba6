// z8tool scene-dump and scene-convert: scene files in their text (".qtxt")
// and binary (".qbin") forms, read and written through the nodes' own
// serialise routines.
#include <cstdio>
#include <string>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The node classes, and a console device that meshes create their vertex
// and geometry sets on (never started: nothing is drawn), so that a model
// reads without a display.
class SceneLibrary {
 public:
  SceneLibrary() {
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    m_device = new qlRenderDevice_PlayStation2;
  }
  ~SceneLibrary() {
    delete m_device;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }

 private:
  qlRenderDevice_PlayStation2* m_device;
};

qlSceneNode* Load(const char* path, bool* binary) {
  std::string bytes;
  if (!z8ReadHostFile(path, &bytes)) {
    std::fprintf(stderr, "z8tool: cannot read %s\n", path);
    return nullptr;
  }
  qlSceneNode* root = qlSceneFileRead(bytes, binary);
  if (!root) std::fprintf(stderr, "z8tool: %s holds no readable scene\n", path);
  return root;
}

int SceneDump(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("scene-dump");
  SceneLibrary library;
  bool binary = false;
  qlSceneNode* root = Load(argv[1], &binary);
  if (!root) return 1;
  std::fputs(qlSceneFileDescribe(*root).c_str(), stdout);
  delete root;
  return 0;
}

int SceneConvert(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("scene-convert");
  SceneLibrary library;
  bool inputBinary = false;
  qlSceneNode* root = Load(argv[1], &inputBinary);
  if (!root) return 1;
  // The output's form follows its extension; otherwise the other form.
  const std::string out(argv[2]);
  bool binary = !inputBinary;
  if (z8EndsWith(out, ".qtxt")) binary = false;
  if (z8EndsWith(out, ".qbin") || z8EndsWith(out, ".qbi")) binary = true;
  bool written = false;
  const std::string bytes = qlSceneFileWrite(*root, binary, &written);
  delete root;
  if (!written) {
    std::fprintf(stderr, "z8tool: %s cannot hold this scene in the %s form\n", argv[2], binary ? "binary" : "text");
    return 1;
  }
  if (!z8WriteHostFile(argv[2], bytes)) {
    std::fprintf(stderr, "z8tool: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

z8ToolCommand s_sceneDump("scene-dump", "scene-dump FILE",
                          "print the node tree of a text or binary scene file as the loader builds it", &SceneDump);
z8ToolCommand s_sceneConvert("scene-convert", "scene-convert IN OUT",
                             "convert a scene file between text and binary (form by OUT's extension)",
                             &SceneConvert);

}  // namespace

int z8WriteSceneFile(qlSceneNode& root, const char* path) {
  const std::string out(path);
  const bool binary = z8EndsWith(out, ".qbin") || z8EndsWith(out, ".qbi");
  if (!binary && !z8EndsWith(out, ".qtxt")) {
    std::fprintf(stderr, "z8tool: %s: the output must end in .qtxt or .qbin\n", path);
    return 2;
  }
  bool ok = false;
  const std::string bytes = qlSceneFileWrite(root, binary, &ok);
  if (!ok || !z8WriteHostFile(path, bytes)) {
    std::fprintf(stderr, "z8tool: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
