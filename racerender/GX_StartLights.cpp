/*
 * Animates track nodes by shifting their texture coordinates. A controller's constructor hangs a
 * render behaviour on its node and sets up shader stages that use the texture transform. From then
 * on Update or SetLit changes the controller, and PreRender pulls its current offset into the
 * shared matrix just before the draw. The two functions at the end find nodes by name and fill the
 * caller's controller and set lists.
 */
#include "racerender/GX_StartLights.h"

#include <cmath>
#include <cstdio>

#include "foundation/ML_Matrix.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_Visitor.h"
#include "racerender/RE_Shaders.h"
#include "shell/SH_GameConfig.h"

namespace {

// The texture-transform shader shifts the node's texture coordinates by it.
void GxslLoadOffset(const mlVector2D& offset) {
  mlMatrix3x4* m = g_transformStateSource_texture.GetValue();
  g_transformStateSource_texture.MarkChanged();
  if (!m) return;
  *m = mlMatrix3x4Identity;
  // Row 3 is the translation. The matrix is one global shared by all these nodes, so it is rebuilt
  // from identity each time and no earlier node's offset carries over.
  m->row[3].x = offset.x;
  m->row[3].y = offset.y;
}

// Both controllers' nodes are drawn through the texture transform first;
// a textured node with its material's colour needs the constant-material
// stage after it.
void GxslApplyShaders(qlSceneNode* node, bool withMaterialColour) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device || !node) return;
  // At 60 Hz a dual-transform stage goes in before the clip stage. With material colour that fills
  // all four stages; otherwise the unused ones at the end are set to null.
  const bool sixty = shGameConfig::s_instance && shGameConfig::s_instance->m_activeSetting.m_enable60HzRendering;
  qlShader* t = sixty ? reGetShader(qlShaderName_DualTransform) : g_defaultTransformClipShader;
  qlShader* u = sixty ? g_defaultTransformClipShader : nullptr;
  device->SetShader(0, reGetShader(qlShaderName_TextureTransform));
  if (withMaterialColour) {
    device->SetShader(1, reGetShader(qlShaderName_ConstantMaterial));
    device->SetShader(2, t);
    device->SetShader(3, u);
  } else {
    device->SetShader(1, t);
    device->SetShader(2, u);
    device->SetShader(3, nullptr);
  }
  // A node that is not a mesh keeps its behaviour but gets no block.
  qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node);
  if (!mesh) return;
  // The block is asked for after the stages above are set, so keep that order. The visitors are
  // built inside out, each holding a pointer to the one before it.
  const qlVisitor_ApplyShaderBlock apply(device->GetShaderBlock());
  const qlVisitor_ForEachGeometrySet sets(&apply);
  const qlVisitor_ForEachElement elements(&sets);
  elements.Visit(*mesh);
}

// Keeps the fraction, so offsets that start at zero and only grow stay in [0, 1): 0.97530866 added
// twice gives 1.95061732, which wraps to 0.95061732, a small backward drift.
float GxslWrap(float x) { return std::fmod(x, 1.0f); }

}  // namespace

// ---- Start lights -----------------------------------------------------------

gxStartLightsRenderBehaviour::~gxStartLightsRenderBehaviour() {
  if (m_controller) m_controller->m_behaviour = nullptr;
}

void gxStartLightsRenderBehaviour::PreRender() {
  GxslLoadOffset(m_controller ? m_controller->GetOffset() : mlVector2D(0.0f, 0.0f));
}

gxStartLightController::gxStartLightController(qlSceneNode* node)
    : m_node(node), m_behaviour(nullptr), m_lit(false) {
  if (!node) return;
  m_behaviour = new gxStartLightsRenderBehaviour(this);
  node->SetRenderBehaviour(m_behaviour, qlSceneNodeBehaviourUsage_Owned);
  GxslApplyShaders(node, true);
}

// Only unhooks: the behaviour was given to the node as owned, so deleting it here would free it
// twice.
gxStartLightController::~gxStartLightController() {
  if (m_behaviour) m_behaviour->m_controller = nullptr;
}

void gxStartLightController::ToggleVisibility() { ToggleNode(m_node); }

void gxStartLights::AddLightController(gxStartLightController* controller) {
  if (!controller || count >= c_maxLights) return;
  lights[count++] = controller;
}

// With five lights and n = 3, indices 0 to 2 are lit and 3 and 4 go dark; zero or less darkens the
// whole set.
void gxStartLights::Illuminate(int n) {
  for (int i = 0; i < count; ++i) lights[i]->SetLit(i < n);
}

int gxStartLights::GetLitCount() const {
  int lit = 0;
  for (int i = 0; i < count; ++i) lit += lights[i]->IsLit() ? 1 : 0;
  return lit;
}

// ---- Texture scroll ---------------------------------------------------------

int gxTextureScrollController::s_frameCounter = 0;

gxTextureScrollRenderBehaviour::~gxTextureScrollRenderBehaviour() {
  if (m_controller) m_controller->m_behaviour = nullptr;
}

void gxTextureScrollRenderBehaviour::PreRender() {
  GxslLoadOffset(m_controller ? m_controller->GetOffset() : mlVector2D(0.0f, 0.0f));
}

gxTextureScrollController::gxTextureScrollController(qlSceneNode* node, bool withMaterialColour)
    : m_offset(0.0f, 0.0f), m_node(node), m_behaviour(nullptr) {
  if (!node) return;
  m_behaviour = new gxTextureScrollRenderBehaviour(this);
  node->SetRenderBehaviour(m_behaviour, qlSceneNodeBehaviourUsage_Owned);
  GxslApplyShaders(node, withMaterialColour);
}

gxTextureScrollController::~gxTextureScrollController() {
  if (m_behaviour) m_behaviour->m_controller = nullptr;
}

void gxTextureScrollController::Update(float) {
  if (s_frameCounter % 3 == 0) {
    m_offset.x = GxslWrap(m_offset.x + 0.97530866f);
    m_offset.y = GxslWrap(m_offset.y + 0.63412964f);
  }
  ++s_frameCounter;
}

void gxTextureScrollController::ToggleVisibility() { ToggleNode(m_node); }

void gxTrackSignScroller::Update(float) { m_offset.y = GxslWrap(m_offset.y + 0.005f); }

gxVideoBoardController::gxVideoBoardController(qlSceneNode* node)
    : gxTextureScrollController(node, true), m_row(0), m_column(0), m_timer(0.0f) {}

void gxVideoBoardController::Update(float step) {
  m_column = (m_column + 1) % 2;
  m_timer += step;
  if (m_timer >= 3.0f) {
    // Reset to zero instead of reduced by 3, so any overshoot is dropped.
    m_timer = 0.0f;
    m_row = (m_row + 1) % 2;
  }
  m_offset.x = 0.5f * float(m_column);
  m_offset.y = 0.5f * float(m_row);
}

// ---- The race's set-up ------------------------------------------------------

namespace {

// A set above 0 means the pattern takes two numbers, set then column; with 0 it takes the column
// alone, so pattern and set must agree.
void GxslAddSet(qlSceneNode* root, const char* pattern, int set, bool anyCase,
                std::vector<reEnvironmentAnimationController*>* controllers, std::vector<gxStartLights>* sets) {
  gxStartLights lights;
  for (int column = 1; column <= gxStartLights::c_maxLights; ++column) {
    char name[64];
    if (set > 0)
      std::snprintf(name, sizeof name, pattern, set, column);
    else
      std::snprintf(name, sizeof name, pattern, column);
    qlSceneNode* node = !root ? nullptr : anyCase ? root->FindNodeCaseInsensitive(name) : root->FindNode(name);
    // Absent columns leave no gap: if only column 2 is missing, column 3 becomes index 1 and
    // lights second.
    if (!node) continue;
    gxStartLightController* c = new gxStartLightController(node);
    controllers->push_back(c);
    lights.AddLightController(c);
  }
  // The copy shares its pointers with the controllers list, so it is usable only while those
  // controllers live.
  sets->push_back(lights);
}

}  // namespace

void gxMakeTrackTextureAnimations(qlSceneNode* track, std::vector<reEnvironmentAnimationController*>* controllers,
                                  std::vector<gxStartLights>* sets) {
  gxTextureScrollController::ResetFrameCounter();
  GxslAddSet(track, "lights_orange_%02d", 0, false, controllers, sets);
  for (int set = 1; set <= 3; ++set) GxslAddSet(track, "startlights_set%02d_col%02d", set, true, controllers, sets);
  // A null track has still appended four empty sets by now, so the order holds: the orange set
  // first, then numbered sets 1 to 3.
  if (!track) return;
  if (qlSceneNode* bay = track->FindNode("THE_BAY")) controllers->push_back(new gxTextureScrollController(bay, false));
  if (qlSceneNode* sign = track->FindNode("obj277_1")) controllers->push_back(new gxTrackSignScroller(sign));
  if (qlSceneNode* board = track->FindNode("screen_1")) controllers->push_back(new gxVideoBoardController(board));
}

void gxMakeDisplayStartLights(qlSceneNode* model, std::vector<reEnvironmentAnimationController*>* controllers,
                              std::vector<gxStartLights>* sets) {
  // The set number is already spelled out in the pattern, hence the 0.
  GxslAddSet(model, "startlights_set01_col%02d", 0, false, controllers, sets);
}
