// z8tool scene-optimise and col-display. scene-optimise runs the scene
// optimiser over a scene file with chosen flags and writes the tree back;
// col-display turns a collision scene into its debug meshes, written as a
// scene file that the renderer draws, with a camera looking down on them. Neither writes compiled geometry sets:
// our content keeps plain meshes and the game compiles them when it loads
// them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneFacesTwo.h"
#include "collision/PL_CollisionSceneRender.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Compiling, dropping or releasing geometry would leave the file with
// compiled sets only (or nothing): those bits are never passed.
constexpr uint32_t c_compiledGeometryBits = 0x2 | 0x80 | 0x100 | 0x800;
constexpr uint32_t c_displayVolumeFlags = 0x1 | 0x8 | 0x4000;

class Library {
 public:
  Library() {
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    m_device = new qlRenderDevice_PlayStation2;
  }
  ~Library() {
    delete m_device;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }

 private:
  qlRenderDevice_PlayStation2* m_device;
};

bool ParseFlags(const char* text, uint32_t* out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  if (!*text || *end || v > 0xFFFFFFFFul) return false;
  *out = uint32_t(v);
  return true;
}

int SceneOptimise(int argc, char** argv) {
  uint32_t flags = 0x1;
  if (argc == 5 && std::strcmp(argv[3], "--flags") == 0) {
    if (!ParseFlags(argv[4], &flags)) {
      std::fprintf(stderr, "scene-optimise: %s is not a flag word\n", argv[4]);
      return 2;
    }
  } else if (argc != 3) {
    return z8ToolUsage("scene-optimise");
  }
  if (flags & c_compiledGeometryBits) {
    std::fprintf(stderr, "scene-optimise: flags 0x%x leave compiled geometry only; running 0x%x\n", flags,
                 flags & ~c_compiledGeometryBits);
    flags &= ~c_compiledGeometryBits;
  }
  Library library;
  std::string bytes;
  if (!z8ReadHostFile(argv[1], &bytes)) {
    std::fprintf(stderr, "z8tool: cannot read %s\n", argv[1]);
    return 1;
  }
  bool binary = false;
  qlSceneNode* root = qlSceneFileRead(bytes, &binary);
  if (!root) {
    std::fprintf(stderr, "z8tool: %s holds no readable scene\n", argv[1]);
    return 1;
  }
  qlGeometryDescription description;
  qlSceneOptimiser::Optimise(root, flags, &description);
  std::printf("flags 0x%08x: geometry description: vertices %d\n", flags, description.vertexCount);
  const int status = z8WriteSceneFile(*root, argv[2]);
  delete root;
  return status;
}

bool LoadCollisionScene(const char* path) {
  std::string bytes;
  if (!z8ReadHostFile(path, &bytes)) {
    std::fprintf(stderr, "col-display: cannot read %s\n", path);
    return false;
  }
  plCollisionScene::Shutdown();
  plCollisionScene::Startup();
  plCollisionSceneFaceDataTwo::Install();  // version-110 files
  bool good;
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "BREM", 4) == 0) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    plCollisionScene::Serialise(s);
    good = s.Good();
  } else {
    bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    plCollisionScene::Serialise(s);
    good = s.Good();
  }
  if (!good) std::fprintf(stderr, "col-display: %s is cut short or not a collision scene\n", path);
  return good;
}

void MoveChildren(qlSceneNode* from, qlSceneNode* to) {
  while (qlSceneNode* c = from->GetFirstChild()) c->SetParent(to, c_qlSceneNodeInsertTail);
}

int ColDisplay(int argc, char** argv) {
  bool normals = false;
  if (argc == 4 && std::strcmp(argv[3], "--normals") == 0)
    normals = true;
  else if (argc != 3)
    return z8ToolUsage("col-display");
  Library library;
  if (!LoadCollisionScene(argv[1])) return 1;
  g_plDebugMeshOptimise = false;
  // The switcher is the game's own wrapper: the file holds a plain root.
  qlSceneNode root;
  root.SetName("CollisionDisplay");
  root.AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  qlSceneNode* display = plCollisionScene::CreateDisplay();
  MoveChildren(display, &root);
  delete display;
  if (normals) {
    if (qlSceneNode* n = plCollisionScene::CreateDisplayGroundNormals()) n->SetParent(&root, c_qlSceneNodeInsertTail);
    if (qlSceneNode* n = plCollisionScene::CreateDisplayFaceNormals()) n->SetParent(&root, c_qlSceneNodeInsertTail);
  }
  qlSceneOptimiser::Optimise(&root, c_displayVolumeFlags, nullptr);
  // A camera high over the meshes looking straight down (the renderer looks
  // through a scene's first camera), far enough for the whole scene to fit
  // the narrower vertical view of a square picture.
  const qlBoundingVolume& bounds = root.GetBoundingVolumeTree();
  if (bounds.IsSphere()) {
    const float r = bounds.GetSphereRadius();
    const float height = 3.2f * r + 10.0f;
    qlCamera* camera = new qlCamera;
    camera->SetName("CollisionDisplayCamera");
    camera->SetPosition(bounds.GetSphereCentre() + mlVector3D(0.0f, 0.0f, height));
    camera->Rotate(qlSceneNode::RotationType_Local, mlAxis_Y, 1.5707964f);
    camera->SetClipRange(1.0f, height + r + 10.0f);
    camera->SetParent(&root, c_qlSceneNodeInsertHead);
  }
  int surfaces = 0;
  for (qlSceneNode* n = &root; n; n = qlSceneUtil::GetNextInTreeTraversal(&root, n))
    if (n->HasAttributes(qlSceneNodeAttribute_MeshSurface)) ++surfaces;
  std::printf("%d debug meshes, %d mesh surfaces\n", root.GetChildCount() - (bounds.IsSphere() ? 1 : 0), surfaces);
  const int status = z8WriteSceneFile(root, argv[2]);
  plCollisionScene::Shutdown();
  return status;
}

z8ToolCommand s_sceneOptimise("scene-optimise", "scene-optimise IN OUT [--flags F]",
                              "run the scene optimiser over a scene file (default flags 0x1) and write it back",
                              SceneOptimise);
z8ToolCommand s_colDisplay("col-display", "col-display FILE OUT.qbin [--normals]",
                           "write a collision scene's debug meshes as a scene file", ColDisplay);

}  // namespace
