// z8tool texture-path and texlist-apply: what the game's texture archive
// makes of texture names, and what a texture-name list (a word file) does to
// the meshes of a scene.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "racerender/RE_SceneNodeUtil.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// These two commands run the game's scene and texture code without drawing anything. One asks a
// reTextureArchive for each texture name and prints what comes back. The other reads a scene,
// notes the state of each mesh surface, lets reSceneNodeUtil apply a list file, and prints the
// surfaces whose state differs. Both construct this library object first, because it registers the
// scene node types and sets the texture loading mode, and being the first local object it is
// destroyed last. The scene root is a plain pointer, so the command deletes it itself while the
// library still stands.
class TexListLibrary {
 public:
  TexListLibrary() {
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    m_device = new qlRenderDevice_PlayStation2;
    // Textures are named, never loaded.
    qlTexture::SetLoadingMode(qlTextureLoadingMode_Deferred);
  }
  ~TexListLibrary() {
    delete m_device;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }

 private:
  qlRenderDevice_PlayStation2* m_device;
};

int TexturePath(int argc, char** argv) {
  // Index of the first texture name: 1 without options, 3 when "--dir D" takes the first two
  // places.
  int first = 1;
  const char* directory = "";
  if (argc >= 3 && std::strcmp(argv[1], "--dir") == 0) {
    directory = argv[2];
    first = 3;
  }
  if (first >= argc) return z8ToolUsage("texture-path");
  TexListLibrary library;
  reTextureArchive archive;
  archive.SetDirForModelTextures(directory);
  for (int i = first; i < argc; ++i) {
    // Counted before the lookup, so growth afterwards shows that this name added a texture. An
    // unchanged count prints "found".
    const int before = archive.GetTextureCount();
    const qlTexture* t = archive.GetTexture(argv[i]);
    std::printf("%s: %s %s %s\n", argv[i], t->GetName().c_str(), t->GetFileName().c_str(),
                archive.GetTextureCount() > before ? "new" : "found");
  }
  return 0;
}

// A surface's slot and attribute bits as they were before the list was applied, kept for the
// comparison afterwards.
struct MeshState {
  qlMeshSurface* mesh;
  int list;
  uint32_t attributes;
};

int TexListApply(int argc, char** argv) {
  if (argc < 5) return z8ToolUsage("texlist-apply");
  const std::string mode = argv[3];
  char* end = nullptr;
  // Base 0 lets the prefix choose the number base: "16" and "0x10" both give 16, while "010" is
  // octal and gives 8.
  const unsigned long value = std::strtoul(argv[4], &end, 0);
  if (!end || *end || (mode != "--slot" && mode != "--attribute")) return z8ToolUsage("texlist-apply");
  bool all = false;
  // "--all" is accepted only as the last of six arguments and only with --attribute; other
  // argument counts above five end in the usage text.
  if (argc == 6 && mode == "--attribute" && std::strcmp(argv[5], "--all") == 0)
    all = true;
  else if (argc != 5)
    return z8ToolUsage("texlist-apply");
  // A wrong argument returns 2, while a file that can't be read or used returns 1.
  if (mode == "--slot" && value > 15) {
    std::fprintf(stderr, "texlist-apply: display-list slot %lu is not one of 0-15\n", value);
    return 2;
  }
  std::string bytes;
  if (!z8ReadHostFile(argv[1], &bytes)) {
    std::fprintf(stderr, "z8tool: cannot read %s\n", argv[1]);
    return 1;
  }
  TexListLibrary library;
  reTextureArchive archive;
  bool binary = false;
  qlSceneNode* root = qlSceneFileRead(bytes, &binary);
  if (!root) {
    std::fprintf(stderr, "z8tool: %s holds no readable scene\n", argv[1]);
    return 1;
  }
  zorString list;
  // Fills list with the name the scene utilities look the file up by. The scene is already loaded
  // here, so the failure path has to delete root.
  if (!z8FilesUseHostFile(argv[2], &list)) {
    std::fprintf(stderr, "texlist-apply: no folder for %s\n", argv[2]);
    delete root;
    return 1;
  }
  // The state must be gathered before tagging, which changes the surfaces in place. The mesh
  // pointers are borrowed from the tree, so root has to live until the report is printed.
  std::vector<MeshState> before;
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
    if (qlMeshSurface* m = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n))
      before.push_back(MeshState{m, m->GetDisplayListIndex(), m->GetAttributes()});
  if (mode == "--slot")
    reSceneNodeUtil::SetMeshSurfacesWithTextureFromListToDisplayList(root, int(value), list);
  else
    reSceneNodeUtil::SetMeshSurfacesWithTextureFromListAttribute(root, uint32_t(value), list, all);
  int tagged = 0;
  for (const MeshState& s : before) {
    // Only a real change counts. A mesh already in slot 3 isn't reported by "--slot 3", even if
    // the list names its texture.
    const bool changed = mode == "--slot" ? s.mesh->GetDisplayListIndex() != s.list
                                          : s.mesh->GetAttributes() != s.attributes;
    if (!changed) continue;
    ++tagged;
    std::printf("%s: %s\n", s.mesh->GetName() ? s.mesh->GetName() : "", mode == "--slot" ? "slot" : "attribute");
  }
  std::printf("%d of %d surfaces tagged\n", tagged, int(before.size()));
  delete root;
  return 0;
}

const z8ToolCommand s_texturePath("texture-path", "texture-path [--dir D] NAME...",
                                  "the texture the game's archive gives each name under model-texture directory "
                                  "D: its name, the path it loads from, and whether it was found or new",
                                  &TexturePath);
const z8ToolCommand s_texListApply("texlist-apply", "texlist-apply SCENE LIST (--slot N | --attribute BITS [--all])",
                                   "the meshes of SCENE a texture-name list moves to display-list slot N or gives "
                                   "the attribute bits (with --all only meshes whose every element is named)",
                                   &TexListApply);

}  // namespace
