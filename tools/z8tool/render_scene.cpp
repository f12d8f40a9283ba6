// z8tool render SCENE [--fog linear|exp|exp2 NEAR FAR COLOUR] [--fog-list N MODE]:
// a text or binary scene file (a host path ending in .qtxt or .qbin), optimised at load as the game
// loads scenes (meshes compiled for the device), drawn every frame through a
// scene display over the whole picture with the scene's first camera, or a
// camera at the origin looking along +X when it has none, and the scene's
// environment. Fog is not part of scene files: --fog sets the type, where it
// starts and ends (linear; the exponential kinds reach 2 % of the light at
// FAR and ignore NEAR) and its colour (hex, 0xRRGGBB); --fog-list sets a
// display list's fog mode (none, pass or marked), list 0 drawing the pass
// when --fog comes without one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationManager.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_Viewport.h"
#include "tools/z8tool/z8_render.h"
#include "tools/z8tool/z8tool.h"

namespace {

constexpr int c_lists = 16;
// Through the whole tree: meshes compiled for the device, bounding volumes
// made where the file has none.
constexpr uint32_t c_loadOptimisations = 0x1 | 0x2 | 0x80000;

bool ParseSceneFloat(const char* text, float* v) {
  char* end = nullptr;
  const float f = std::strtof(text, &end);
  if (!*text || *end || !(f == f) || f < 0.0f || f > 1e9f) return false;
  *v = f;
  return true;
}

bool ParseColour(const char* text, uint32_t* v) {
  if (!std::strncmp(text, "0x", 2) || !std::strncmp(text, "0X", 2)) text += 2;
  char* end = nullptr;
  const unsigned long c = std::strtoul(text, &end, 16);
  if (!*text || *end || std::strlen(text) > 6) return false;
  *v = uint32_t(c);
  return true;
}

bool ParseFogType(const char* text, qlFogType* type) {
  if (!std::strcmp(text, "linear")) *type = qlFogType_Linear;
  else if (!std::strcmp(text, "exp")) *type = qlFogType_Exponential;
  else if (!std::strcmp(text, "exp2")) *type = qlFogType_Exponential2;
  else return false;
  return true;
}

bool ParseFogMode(const char* text, qlFogRenderMode* mode) {
  if (!std::strcmp(text, "none")) *mode = qlFogRenderMode_None;
  else if (!std::strcmp(text, "pass")) *mode = qlFogRenderMode_Pass;
  else if (!std::strcmp(text, "marked")) *mode = qlFogRenderMode_MarkedPixels;
  else return false;
  return true;
}

bool IsSceneFileName(const char* name) {
  const size_t n = std::strlen(name);
  return n > 5 && (!std::strcmp(name + n - 5, ".qtxt") || !std::strcmp(name + n - 5, ".qbin"));
}

qlCamera* FirstCamera(qlSceneNode* node) {
  if (qlCamera* camera = dynamic_cast<qlCamera*>(node)) return camera;
  for (qlSceneNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
    if (qlCamera* camera = FirstCamera(child)) return camera;
  return nullptr;
}

class SceneContent : public z8RenderContent {
 public:
  const char* Usage() const override {
    return "[SCENE [--fog linear|exp|exp2 NEAR FAR COLOUR] [--fog-list N none|pass|marked]]";
  }
  const char* Help() const override {
    return "a .qtxt or .qbin scene through a scene display with its first camera; --fog sets the fog (hex "
           "colour), --fog-list a list's fog mode";
  }

  int ParseOption(int argc, char** argv, int i) override {
    const char* a = argv[i];
    if (!std::strcmp(a, "--fog")) {
      if (i + 4 >= argc || !ParseFogType(argv[i + 1], &m_fogType) || !ParseSceneFloat(argv[i + 2], &m_fogNear) ||
          !ParseSceneFloat(argv[i + 3], &m_fogFar) || !(m_fogFar > 0.0f) || m_fogNear > m_fogFar ||
          !ParseColour(argv[i + 4], &m_fogColour))
        return -1;
      if (!FogIsKept()) return -1;
      m_fog = true;
      return 5;
    }
    if (!std::strcmp(a, "--fog-list")) {
      char* end = nullptr;
      if (i + 2 >= argc) return -1;
      const long list = std::strtol(argv[i + 1], &end, 10);
      qlFogRenderMode mode;
      if (!*argv[i + 1] || *end || list < 0 || list >= c_lists || !ParseFogMode(argv[i + 2], &mode)) return -1;
      m_modes[list] = mode;
      m_modeSet[list] = true;
      m_anyMode = true;
      return 3;
    }
    // The scene file: an argument that is not an option and names a scene
    // file (".qtxt" or ".qbin"); anything else stays a stray argument.
    if (a[0] != '-' && m_file.empty() && IsSceneFileName(a)) {
      m_file = a;
      return 1;
    }
    return 0;
  }

  bool Wanted() const override { return !m_file.empty(); }

  // The environment ignores a change within 1% of its visibility or near
  // ratio and would draw its own: such values are refused, not changed.
  bool FogIsKept() const {
    qlSceneFog fog;  // as a scene's environment starts
    fog.SetVisibility(m_fogFar);
    if (fog.GetVisibility() != m_fogFar) {
      std::fprintf(stderr,
                   "render: --fog FAR %g would stay %g (the fog keeps its visibility for a change within 1%%)\n",
                   double(m_fogFar), double(fog.GetVisibility()));
      return false;
    }
    if (m_fogType != qlFogType_Linear) return true;  // the exponential kinds ignore NEAR
    const float ratio = m_fogNear / m_fogFar;
    fog.SetFogNearRatio(ratio);
    if (fog.GetFogNearRatio() != ratio) {
      std::fprintf(stderr,
                   "render: --fog NEAR %g would stay %g (the fog keeps its near ratio %g for a change within "
                   "1%%)\n",
                   double(m_fogNear), double(fog.GetFogNearRatio() * m_fogFar), double(fog.GetFogNearRatio()));
      return false;
    }
    return true;
  }

  bool Load(z8RenderContext& c) override {
    std::string bytes;
    if (!z8ReadHostFile(m_file.c_str(), &bytes)) {
      std::fprintf(stderr, "render: cannot read the scene %s\n", m_file.c_str());
      return false;
    }
    bool binary = false;
    qlSceneNode* root = qlSceneFileRead(bytes, &binary);
    if (!root) {
      std::fprintf(stderr, "render: %s holds no scene\n", m_file.c_str());
      return false;
    }
    m_scene = dynamic_cast<qlScene*>(root);
    if (!m_scene) {
      m_scene = new qlScene;
      root->SetParent(m_scene, c_qlSceneNodeInsertTail);
    }
    if (c.textures) c.textures->LoadTextures(0);
    // Linked first, so that the actors' trees are compiled with the rest.
    yqAnimationManager::BuildEmbeddedActors();
    qlSceneOptimiser::Optimise(m_scene, c_loadOptimisations, nullptr);

    qlCamera* camera = FirstCamera(m_scene);
    if (!camera) {
      camera = new qlCamera;  // at the origin, looking along +X
      camera->SetParent(m_scene, c_qlSceneNodeInsertTail);
    }
    qlSceneFog& fog = m_scene->GetEnvironment()->GetFog();
    if (m_fog) {
      fog.SetType(m_fogType);
      fog.SetVisibility(m_fogFar);
      fog.SetFogNearRatio(m_fogNear / m_fogFar);
      fog.SetColor(qlColor(float(m_fogColour >> 16 & 0xFF) / 255.0f, float(m_fogColour >> 8 & 0xFF) / 255.0f,
                           float(m_fogColour & 0xFF) / 255.0f, 1.0f));
      if (!m_anyMode) fog.SetFogRenderMode(0, qlFogRenderMode_Pass);
    }
    for (int list = 0; list < c_lists; ++list)
      if (m_modeSet[list]) fog.SetFogRenderMode(list, m_modes[list]);

    m_viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, float(c.width), float(c.height)));
    m_display = new qlSceneDisplay;
    m_display->SetViewport(&m_viewport);
    m_display->SetCamera(camera);
    return true;
  }

  // One game frame: two display fields.
  void Update(z8RenderContext& c, int) override { yqAnimationManager::Update(c.pal ? 0.04f : 0.0333667f); }

  void Draw(z8RenderContext&, int) override { m_display->Render(); }

  void Unload(z8RenderContext&) override {
    delete m_display;
    m_display = nullptr;
    yqDeleteAnimationActors(m_scene);
    delete m_scene;
    m_scene = nullptr;
  }

 private:
  std::string m_file;
  bool m_fog = false;
  qlFogType m_fogType = qlFogType_Linear;
  float m_fogNear = 0.0f, m_fogFar = 1.0f;
  uint32_t m_fogColour = 0;
  qlFogRenderMode m_modes[c_lists] = {};
  bool m_modeSet[c_lists] = {};
  bool m_anyMode = false;
  qlScene* m_scene = nullptr;
  qlSceneDisplay* m_display = nullptr;
  qlViewport m_viewport;
};

SceneContent s_sceneContent;

}  // namespace
