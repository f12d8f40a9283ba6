/*
 * Shows one animated 3D model at a time behind the menus, with a tint, a screen fade and a camera
 * set for most models. The first uiItemModelBG to load builds the single uiModelBG, whose Load
 * fills the model slots through InitSlot and the Init methods and leaves them hidden until
 * SwapModel shows one. Each frame Update advances fades, camera, model motion and tint, in that
 * order, and Render draws the result. Render behaviours attached to the nodes add the backdrop and
 * the running clock digits. Unload has to come before deletion, because only it gives the model
 * sources back to the archive.
 */
#include "frontend/UI_ItemModelBG.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "car/RE_Car.h"
#include "foundation/BQ_File.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "frontend/UI_CameraManager.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/ps2/QL_Visitor.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneNodeInstance.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "ui/UI_Layouts.h"
#include "ui/UI_ScreenFader.h"
#include "ui/ZD_Factory.h"

namespace {

// The model descriptions take this form of the directory; the other, with its closing slash, is
// put straight in front of camera file names.
constexpr const char* c_directory = "ui\\pregame\\backgrounds";
constexpr const char* c_cameraDirectory = "ui/pregame/backgrounds/";

// Alpha comes first and is already 0 to 1, while the other three are 0 to 255: (0.3, 14, 20, 83)
// gives red 0.055, green 0.078, blue 0.325 and alpha 0.3.
qlColor Colour255(float alpha, int red, int green, int blue) {
  return qlColor(float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, alpha);
}

// Packs as alpha, red, green, blue from the top byte down. Channels are clamped, then cut rather
// than rounded: full red at alpha 0.5 gives 127 for the alpha and 0x7FFF0000 in all.
uint32_t PackTruncated(const qlColor& c) {
  auto byte = [](float v) { return uint32_t(std::min(255.0f, std::max(0.0f, v * 255.0f))); };
  return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

void ShowNode(qlSceneNode* node, bool shown) {
  // A null node is accepted so that callers can pass the root of a slot that holds no model.
  if (!node) return;
  if (shown)
    node->AddAttributes(3u);
  else
    node->RemoveAttributes(3u);
}

// The device's block for the stages; stage 1 defaults to transform-and-clip.
uint32_t ShaderBlock(const char* s0, const char* s1 = nullptr, const char* s2 = nullptr, bool fourStages = false) {
  // Sets the shaders on the device itself and then reads the block back, so the stages stay
  // changed after the call. Stage 3 keeps whatever it had unless fourStages is set. Without a
  // device the block is 0.
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return 0;
  device->SetShader(0, s0 ? reGetShader(s0) : nullptr);
  device->SetShader(1, s1 ? reGetShader(s1) : g_defaultTransformClipShader);
  device->SetShader(2, s2 ? reGetShader(s2) : nullptr);
  if (fourStages) device->SetShader(3, nullptr);
  return device->GetShaderBlock();
}

void ApplyBlockToTree(qlSceneNode* root, uint32_t block) {
  if (!root) return;
  // The chain is built from the inside out: each visitor holds a pointer to the one before it, so
  // all of them must stay alive as named locals until Visit returns. The walk itself runs the
  // other way, from the nodes down to the geometry sets.
  const qlVisitor_ApplyShaderBlock apply(block);
  const qlVisitor_ForEachGeometrySet sets(&apply);
  const qlVisitor_ForEachElement elements(&sets);
  const qlVisitor_ForEachMeshSurface surfaces(&elements);
  const qlVisitor_ForEachNodeInTree tree(&surfaces);
  tree.Visit(*root);
}

void ApplyBlendsToTree(qlSceneNode* root, uint16_t textureBlend, uint8_t pixelBlend) {
  if (!root) return;
  // Same chain as for shader blocks, except that the blends are applied to surface properties and
  // not to geometry sets.
  const qlVisitor_ApplyBlendModes blend(textureBlend, pixelBlend);
  const qlVisitor_ForEachSurfaceProperties props(&blend);
  const qlVisitor_ForEachElement elements(&props);
  const qlVisitor_ForEachMeshSurface surfaces(&elements);
  const qlVisitor_ForEachNodeInTree tree(&surfaces);
  tree.Visit(*root);
}

// The elements textured with the name: the block, then the blends.
void ApplyToTextured(qlSceneNode* root, const char* texture, uint32_t block, uint16_t textureBlend,
                     uint8_t pixelBlend) {
  if (!root) return;
  // Two walks are needed because the block goes to geometry sets and the blends to surface
  // properties; both pick their elements by the same texture name, and other elements keep what
  // they have.
  const qlVisitor_ApplyShaderBlock apply(block);
  const qlVisitor_ForEachGeometrySet sets(&apply);
  const qlVisitor_ForEachElementWithTexture textured(&sets, zorString(texture));
  const qlVisitor_ForEachMeshSurface surfaces(&textured);
  const qlVisitor_ForEachNodeInTree tree(&surfaces);
  tree.Visit(*root);
  const qlVisitor_ApplyBlendModes blend(textureBlend, pixelBlend);
  const qlVisitor_ForEachSurfaceProperties props(&blend);
  const qlVisitor_ForEachElementWithTexture texturedProps(&props, zorString(texture));
  const qlVisitor_ForEachMeshSurface surfaces2(&texturedProps);
  const qlVisitor_ForEachNodeInTree tree2(&surfaces2);
  tree2.Visit(*root);
}

// Collects the scene root behind each instance node, once each: three instances of one prototype
// give one entry, so callers do not process shared geometry repeatedly. The recursion follows
// child links of the given tree and does not enter the prototypes' own trees.
void FindPrototypes(qlSceneNode* node, std::vector<qlSceneNode*>& out) {
  if (!node) return;
  if (qlSceneNodeInstance* instance = dynamic_cast<qlSceneNodeInstance*>(node))
    if (qlSceneNodePrototype* p = instance->GetPrototype())
      if (qlSceneNode* root = p->GetSceneNode())
        if (std::find(out.begin(), out.end(), root) == out.end()) out.push_back(root);
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) FindPrototypes(c, out);
}

// Both outputs are always set: 640 by 512 stands unless a device reports a mode with positive
// width and height.
void DisplaySize(float& w, float& h) {
  w = 640.0f;
  h = 512.0f;
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    const qlDisplayModeInfo info = device->GetDisplayModeInfo(device->GetDisplayMode());
    if (info.width > 0 && info.height > 0) {
      w = float(info.width);
      h = float(info.height);
    }
  }
}

mlQuaternion AboutZ(float angle) { return mlQuaternion(mlAxis_Z, angle); }

}  // namespace

// ------------------------------------------------------------ behaviours

void uiBackgroundRenderBehaviour::PreRender() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  // The vertices are white, so only their alpha acts on the texture. The product is truncated: an
  // alpha of 0.5 would give 127 and the colour 0x7FFFFFFF.
  const uint32_t opacity = uint32_t(255.0f * c_alpha);
  const uint32_t colour = (opacity << 24) | 0x00FFFFFFu;
  float w, h;
  DisplaySize(w, h);
  qlScreenVertex a, b;
  a.x = 0.0f;
  a.y = 0.0f;
  a.u = a.v = 0.0f;
  b.x = w;
  b.y = h;
  b.u = b.v = 1.0f;
  a.colour = b.colour = colour;
  device->SetRenderState(static_cast<qlRenderState>(23), 2);
  device->SetRenderState(static_cast<qlRenderState>(23), 0);
  device->SetRenderState(static_cast<qlRenderState>(8), 2);
  device->SetRenderState(static_cast<qlRenderState>(4), 0);
  device->SetTexture(0, m_texture);
  device->RenderRect(a, b);
}

void uiCogModelRotater::ClearAll() {
  for (Pair& p : m_pairs) p = Pair{0.0f, 0.0f, 0.0f, nullptr, nullptr};
}

void uiCogModelRotater::Initialise(qlSceneNode* firstModel, qlSceneNode* secondModel) {
  // With either model absent the pairs stay as they were. A node name that is not found leaves a
  // null in its pair, and Update then skips that pair as a whole.
  if (!firstModel || !secondModel) return;
  static const char* const firsts[c_pairCount] = {"cyl3", "cyl4", "cyl5", "cyl7", "cyl6", "cyl8"};
  static const char* const seconds[c_pairCount] = {"cyl14", "cyl13", "cyl12", "cyl10", "cyl9", "cyl15"};
  static const float ratios[c_pairCount] = {0.4f, 0.7f, 0.6f, 0.45f, 0.7f, 0.25f};
  for (int i = 0; i < c_pairCount; ++i)
    m_pairs[i] = Pair{0.0f, 0.0f, ratios[i], firstModel->FindNodeCaseInsensitive(firsts[i]),
                      secondModel->FindNodeCaseInsensitive(seconds[i])};
}

void uiCogModelRotater::Update(float dt) {
  const float s = dt * c_speed;
  for (Pair& p : m_pairs) {
    if (!p.first || !p.second) continue;
    // The ratio shares one speed between two cogs turning in opposite directions. With 0.4 the
    // first gains 0.4 s and the second loses 0.6 s, so their relative speed is s for every pair,
    // whatever its ratio.
    p.firstAngle = mlAngleNormalise(p.firstAngle + s * p.ratio);
    p.secondAngle = mlAngleNormalise(p.secondAngle - s * (1.0f - p.ratio));
    p.first->SetOrientation(AboutZ(p.firstAngle));
    p.second->SetOrientation(AboutZ(p.secondAngle));
  }
}

// One clock per row, shared by all counters. The unrelated starting values make the three rows
// show different digits from the first frame.
float uiCounterAnimation::m_TopRowTime = 12.2335f;
float uiCounterAnimation::m_MidRowTime = 78.3454f;
float uiCounterAnimation::m_BotRowTime = 53646.343f;
// Cell n lies at {n / 4 * 0.333, n % 4 * 0.25}, so digit 6 is at {0.333, 0.5}. PreRender takes the
// second number as x and the first as y.
float uiCounterAnimation::c_TextureCoords[12][2] = {
    {0.0f, 0.0f},   {0.0f, 0.25f},   {0.0f, 0.5f},   {0.0f, 0.75f},   {0.333f, 0.0f}, {0.333f, 0.25f},
    {0.333f, 0.5f}, {0.333f, 0.75f}, {0.666f, 0.0f}, {0.666f, 0.25f}, {0.666f, 0.5f}, {0.666f, 0.75f}};

// Making any counter restarts all three shared clocks, so the counters should all be built before
// the display starts to run.
uiCounterAnimation::uiCounterAnimation(int row, int magnitude) : m_row(row), m_magnitude(magnitude) { ResetTimes(); }

void uiCounterAnimation::ResetTimes() {
  m_TopRowTime = 12.2335f;
  m_MidRowTime = 78.3454f;
  m_BotRowTime = 53646.343f;
}

// Static, and moves every row at once: call it once per frame for the whole display, not once per
// counter. uiModelBG::Update does so only while the Time Trial model is current, so the clocks
// stand still otherwise.
void uiCounterAnimation::update(float dt) {
  m_TopRowTime += dt;
  m_MidRowTime += dt;
  m_BotRowTime += dt;
}

float uiCounterAnimation::RowTime(int row) {
  return row == 0 ? m_TopRowTime : row == 1 ? m_MidRowTime : m_BotRowTime;
}

// Magnitudes 0 to 6 are the digits from tens of minutes down to thousandths of a second. For
// 78.3454 they are 0, 1, 1, 8, 3, 4, 5, which reads 01:18.345. The minutes wrap after 6000
// seconds, or 100 minutes. Magnitude 7 stays on cell 0 and anything else gives cell 11, so for
// times that are not negative the result fits the 12-entry table.
int uiCounterAnimation::DigitCell(float t, int magnitude) {
  const int whole = int(t);
  const float fraction = t - float(whole);
  switch (magnitude) {
    case 0: return int(double(whole % 6000) / 600.0);
    case 1: return int(double(whole % 600) / 60.0);
    case 2: return int(double(whole % 60) / 10.0);
    case 3: return whole % 10;
    case 4: return int(10.0f * fraction) % 10;
    case 5: return int(100.0f * fraction) % 10;
    case 6: return int(1000.0f * fraction) % 10;
    case 7: return 0;
    default: return 11;
  }
}

void uiCounterAnimation::PreRender() {
  const int d = DigitCell(RowTime(m_row), m_magnitude);
  // The transform source is shared, so each counter writes its own matrix just before its node is
  // drawn. It starts from identity, so that only the offset to the digit's cell remains.
  mlMatrix3x4* m = g_transformStateSource_texture.GetValue();
  g_transformStateSource_texture.MarkChanged();
  if (!m) return;
  *m = mlMatrix3x4Identity;
  m->row[3].x = c_TextureCoords[d][1];
  m->row[3].y = c_TextureCoords[d][0];
}

// ------------------------------------------------------------ the scene

uiModelBG* uiModelBG::s_instance = nullptr;

// An unknown type falls back to slot 0. Slot 1 is not in the table: it holds the second cog model,
// which SwapModel shows and hides along with Options.
int uiModelBG::ModelTypeToIndex(int32_t type) {
  static const int slots[9] = {6, 9, 5, 4, 8, 7, 0, 11, 10};
  return type >= 0 && type < 9 ? slots[type] : 0;
}

const char* uiModelBG::ModelName(int slot) {
  static const char* const names[c_slotCount] = {"CogP1", "CogP2",  "",      "",      "nums_mod", "World", "wheel",
                                                 "",      "helmet", "lights", "trophy", "reef",    ""};
  return slot >= 0 && slot < c_slotCount ? names[slot] : "";
}

uiModelBG::uiModelBG()
    : m_scene(new qlScene),
      m_display(new qlSceneDisplay),
      m_viewport(nullptr),
      m_camera(new qlCamera),
      m_cameraHome(0.0f, 0.0f, 0.0f),
      m_clearColour(0.0f, 0.0f, 0.0f, 1.0f),
      m_angle(0.0f),
      m_tintLevel(0),
      m_tintTimer(0.0f),
      m_tintFinished(true),
      m_currentType(Options),
      m_pendingType(Options),
      m_fadeTimer1(0.0f),
      m_fadeTimer2(0.0f),
      m_fadePhase1(false),
      m_fadePhase2(false),
      m_backgroundTexture(nullptr),
      m_cogs(new uiCogModelRotater),
      m_car(new reCar) {
  // The viewport and the tint rectangle both take the display size as it is now; nothing here
  // adjusts them to a later change of mode.
  float w, h;
  DisplaySize(w, h);
  m_viewport = new qlViewport(qlDeviceRect(0.0f, 0.0f, w, h));
  m_display->SetViewport(m_viewport);
  SetClearColour(qlColor(0.0f, 0.0f, 0.0f, 1.0f));
  m_camera->SetName("UI camera");
  m_camera->SetParent(m_scene, c_qlSceneNodeInsertTail);
  m_display->SetCamera(m_camera);
  m_display->SetSceneRootNode(m_scene);
  for (int i = 0; i < c_slotCount; ++i) {
    const char* name = ModelName(i);
    m_slots[i].description = reModelDescription(name, name, c_directory, c_loadOptions, 0, 1);
  }
  // The rectangle covers the whole display, and its zero colour means full transparency until a
  // tint is set. All texture coordinates are 0, so a texture drawn with it is sampled at one point
  // only.
  m_tintCorners[0].x = m_tintCorners[0].y = 0.0f;
  m_tintCorners[1].x = w;
  m_tintCorners[1].y = h;
  for (qlScreenVertex& v : m_tintCorners) {
    v.u = v.v = 0.0f;
    v.colour = 0;
  }
  s_instance = this;
}

uiModelBG::~uiModelBG() {
  if (s_instance == this) s_instance = nullptr;
  // The camera sets go first, while the car they were given still exists. After Unload these
  // pointers are already null and the loop frees nothing.
  for (Slot& s : m_slots) delete s.cameras;
  delete m_display;
  delete m_viewport;
  delete m_scene;  // with the camera, the switchers and the models under them
  delete m_car;
  delete m_cogs;
}

void uiModelBG::SetClearColour(const qlColor& c) {
  m_clearColour = c;
  m_display->SetBackgroundColor(c);
}

// Loads one model and leaves it hidden under a switcher, with its colour and, if a file is named,
// its cameras. The slot's position must be set before the call, since it is applied here. A shared
// switcher puts the model beside another one; otherwise the slot gets its own, which the scene
// frees.
void uiModelBG::InitSlot(int slot, const char* cameraFile, const qlColor& colour, bool backgroundBehaviour,
                         qlTextureGroupSwitcher* sharedSwitcher) {
  Slot& s = m_slots[slot];
  qlTextureGroupSwitcher* switcher = sharedSwitcher;
  if (!switcher) {
    switcher = new qlTextureGroupSwitcher(false);
    switcher->SetParent(m_scene, c_qlSceneNodeInsertTail);
  }
  s.switcher = switcher;
  reModelArchive* archive = reModelArchive::s_instance;
  if (!archive) zorFATAL("uiModelBG::Load -- No model archive\n");
  qlSceneNode* root = archive->Load(s.description);
  if (!root)
    zorFATAL("uiModelBG::Load -- Unable to load background model %s%s\n", c_cameraDirectory,
             s.description.m_modelName.c_str());
  if (slot == ModelTypeToIndex(TimeTrial)) {
    // Only a device inside a frame takes state (the load may run between frames).
    qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
    if (device && device->IsRendering()) {
      device->SetRenderState(static_cast<qlRenderState>(23), 2);
      device->SetRenderState(static_cast<qlRenderState>(23), 0);
    }
    qlSceneOptimiser::Optimise(root, 515u, nullptr);
  }
  root->SetParent(switcher, c_qlSceneNodeInsertTail);
  s.root = root;
  // Every model starts hidden, so loading them all leaves nothing on show until SwapModel picks
  // one.
  ShowNode(root, false);
  root->SetPosition(s.position);
  s.colour = colour;
  // The behaviour receives the texture pointer as it stands now, so Load has to fetch
  // m_backgroundTexture before it fills the first slot.
  if (backgroundBehaviour)
    root->SetRenderBehaviour(new uiBackgroundRenderBehaviour(m_backgroundTexture), qlSceneNodeBehaviourUsage_Owned);
  if (cameraFile) {
    s.cameras = new uiCameraManager("UICar");
    // The camera loader leaves the file sources at the archives only; the
    // next model may be a loose zip.
    const bqFileSources sources = bqGetFileSources();
    s.cameras->LoadCameras(zorString(c_cameraDirectory) + cameraFile);
    bqSetFileSources(sources);
    s.cameras->SetSubjectCar(m_car);
  }
}

void uiModelBG::InitQuickRace() {
  const int slot = ModelTypeToIndex(QuickRace);
  InitSlot(slot, "wheel_ui.txt", Colour255(0.3f, 14, 20, 83), true);
  qlSceneNode* root = m_slots[slot].root;
  ApplyToTextured(root, "WHEEL_UI", ShaderBlock("SpecularLighting"), 4, 0);
  // One block serves both reflecting textures, so the device's stages are set up only once for the
  // two.
  const uint32_t reflect = ShaderBlock("SphericalReflection");
  ApplyToTextured(root, "RIM_REF", reflect, 0, 0);
  ApplyToTextured(root, "TIRE_REF", reflect, 0, 0);
}

void uiModelBG::InitGP() {
  const int slot = ModelTypeToIndex(GrandPrix);
  InitSlot(slot, "lights.txt", Colour255(0.3f, 41, 10, 0), true);
  qlSceneNode* root = m_slots[slot].root;
  std::vector<qlSceneNode*> prototypes;
  FindPrototypes(root, prototypes);
  // The geometry to change sits in the prototypes, not under the instance nodes. Each prototype
  // first gets the general look as a whole, and the lamps are then overridden; the other way
  // round, the general pass would undo their block.
  for (qlSceneNode* p : prototypes) {
    ApplyBlockToTree(p, ShaderBlock("SpecularLighting"));
    ApplyBlendsToTree(p, 4, 2);
    // The lamps: lit white through a constant material.
    const uint32_t constant = ShaderBlock("ShaderConstantMaterial");
    // The lamps have no name to go by and are found by this colour: no red, full green and blue.
    const qlColor lamp(0.0f, 1.0f, 1.0f, 1.0f);
    const qlVisitor_ApplyShaderBlock apply(constant);
    const qlVisitor_ForEachGeometrySet sets(&apply);
    const qlVisitor_ForEachElementWithColor lamps(&sets, lamp);
    const qlVisitor_ForEachMeshSurface surfaces(&lamps);
    const qlVisitor_ForEachNodeInTree tree(&surfaces);
    qlMaterial material(qlColor(1.0f, 1.0f, 1.0f, 0.0f), qlColorPackedRGBA(0, 0, 0, 255));
    const qlVisitor_ApplyMaterial applyMaterial(material);
    const qlVisitor_ForEachSurfaceProperties props(&applyMaterial);
    const qlVisitor_ForEachElementWithColor lampProps(&props, lamp);
    const qlVisitor_ForEachMeshSurface surfaces2(&lampProps);
    const qlVisitor_ForEachNodeInTree tree2(&surfaces2);
    // The shader walk goes first, while the materials are still as loaded; the second walk
    // replaces them on the elements it finds.
    tree.Visit(*p);
    tree2.Visit(*p);
  }
  ApplyBlockToTree(root, ShaderBlock("SpecularLighting"));
}

void uiModelBG::InitChampGlobe() {
  const int slot = ModelTypeToIndex(Championship);
  InitSlot(slot, "World.txt", Colour255(1.0f, 34, 40, 24), true);
  ApplyBlockToTree(m_slots[slot].root, ShaderBlock("SpecularLighting"));
  ApplyBlendsToTree(m_slots[slot].root, 4, 2);
}

void uiModelBG::InitTTClock() {
  const int slot = ModelTypeToIndex(TimeTrial);
  InitSlot(slot, "nums_mod.txt", Colour255(1.0f, 54, 13, 0), false);
  qlSceneNode* root = m_slots[slot].root;
  root->SetOrientation(mlQuaternion());
  // Nodes missing from the model are skipped, so a counter is made only where there is a node to
  // own it.
  auto counter = [root](const char* name, int row, int magnitude) {
    if (qlSceneNode* n = root->FindNodeCaseInsensitive(name))
      n->SetRenderBehaviour(new uiCounterAnimation(row, magnitude), qlSceneNodeBehaviourUsage_Owned);
  };
  // With magnitude 7 the cell is 0 at any time, so this node never changes; its row does not
  // matter.
  counter("Dots", 0, 7);
  static const char* const rows[3] = {"Top", "Mid", "Bot"};
  for (int r = 0; r < 3; ++r)
    for (int m = 0; m < 7; ++m) {
      char name[16];
      // The seventh digit's node is named without the leading zero.
      std::snprintf(name, sizeof name, m < 6 ? "%s_%02d" : "%s_%d", rows[r], m + 1);
      counter(name, r, m);
    }
  // The constant material takes stage 1, where transform-and-clip would be by default, so that
  // stage is named for stage 2 instead. The last argument clears stage 3.
  ApplyBlockToTree(root, ShaderBlock("TextureTransform", "ShaderConstantMaterial", "DefaultTransformClip", true));
}

void uiModelBG::InitMP() {
  const int slot = ModelTypeToIndex(Multiplayer);
  InitSlot(slot, "helmet.txt", Colour255(0.3f, 4, 53, 68), true);
  // Only the prototypes are changed here; the nodes of the model's own tree keep the shaders they
  // were loaded with.
  std::vector<qlSceneNode*> prototypes;
  FindPrototypes(m_slots[slot].root, prototypes);
  for (qlSceneNode* p : prototypes) {
    ApplyBlockToTree(p, ShaderBlock("SpecularLighting"));
    ApplyBlendsToTree(p, 4, 2);
  }
}

void uiModelBG::InitOptionsCogs() {
  // Slot 0 must be filled first, because slot 1 borrows its colour and switcher. The second model
  // has no cameras or backdrop of its own, and the cog pairs can be looked up only once both roots
  // exist.
  InitSlot(0, "CogP1.txt", Colour255(1.0f, 33, 7, 69), true);
  InitSlot(1, nullptr, m_slots[0].colour, false, m_slots[0].switcher);
  m_cogs->Initialise(m_slots[0].root, m_slots[1].root);
  ApplyBlockToTree(m_slots[0].root, ShaderBlock("SphericalReflection"));
  ApplyBlockToTree(m_slots[1].root, ShaderBlock("SphericalReflection"));
}

void uiModelBG::InitWreath() {
  const int slot = ModelTypeToIndex(Challenge);
  // Has to come before InitSlot, which copies the slot's position to the model's root.
  m_slots[slot].position = mlVector3D(0.0f, 0.0f, 0.8f);
  InitSlot(slot, "reef_ui.txt", Colour255(1.0f, 93, 42, 18), true);
  ApplyBlockToTree(m_slots[slot].root, ShaderBlock("SphericalReflection"));
  ApplyBlendsToTree(m_slots[slot].root, 4, 2);
}

void uiModelBG::InitRecords() {
  const int slot = ModelTypeToIndex(Records);
  InitSlot(slot, "trophy1.txt", Colour255(1.0f, 0, 59, 86), true);
  ApplyBlockToTree(m_slots[slot].root, ShaderBlock("SphericalReflection"));
  ApplyBlendsToTree(m_slots[slot].root, 4, 2);
}

void uiModelBG::Load() {
  reTextureArchive* textures = reTextureArchive::s_instance;
  const reGlobalSettings* settings = reGlobalSettings::GetInstance();
  const bool dataArchive = settings && settings->m_isUsingDataArchive;
  // The model archive never sets the directory itself: from loose files the
  // scenes' textures would otherwise be looked for by bare name.
  const zorString before = textures ? textures->GetDirForModelTextures() : zorString();
  if (textures) textures->SetDirForModelTextures("ui/pregame/backgrounds");
  // This one texture is fetched with the directory cleared, and the directory is then put back for
  // the models that follow.
  if (textures) {
    const zorString kept = textures->GetDirForModelTextures();
    textures->SetDirForModelTextures("");
    m_backgroundTexture = textures->GetTextureClass("ui/backgroundTexture", reTextureArchive::TextureClass(1));
    textures->SetDirForModelTextures(kept.c_str());
  }
  InitOptionsCogs();
  InitTTClock();
  InitChampGlobe();
  InitMP();
  InitGP();
  InitRecords();
  InitQuickRace();
  InitWreath();
  // With the data archive in use the directory ends up cleared; with loose files it returns to
  // what it was before the load.
  if (textures) textures->SetDirForModelTextures(dataArchive ? "" : before.c_str());
  // Runs after all the slots are filled, as it shows the model and takes its colour for the clear
  // colour. The constructor left Options current, so its two cog models are the ones hidden.
  SwapModel(QuickRace);
  m_cameraHome = mlVector3D(0.0f, -2.0f, 0.0f);
  m_camera->SetPosition(m_cameraHome);
  m_camera->SetOrientation(AboutZ(float(M_PI) / 2.0f));
  m_camera->SetFieldOfView(60.0f);
  m_display->SetDepthLayer(1);
  if (qlSceneEnvironment* env = m_scene->GetEnvironment()) {
    // Normalised from a length of about 3.74 to roughly (-0.27, 0.53, -0.80).
    mlVector3D direction(-1.0f, 2.0f, -3.0f);
    direction.Normalise();
    env->GetLighting().SetLightState(direction, qlColor(1.0f, 1.0f, 1.0f, 1.0f), 0.25f, 1.0f);
  }
  // SetTintLevel begins a blend, so the lines after it end that blend at once and make the
  // rectangle transparent: the scene opens untinted.
  SetTintLevel(TintNone);
  m_tintLevel = 0;
  m_tintFinished = true;
  m_tintCorners[0].colour = m_tintCorners[1].colour = 0;
}

void uiModelBG::Unload() {
  static const int slots[] = {0, 1, 4, 5, 6, 8, 9, 10, 11};
  reModelArchive* archive = reModelArchive::s_instance;
  for (int i : slots) {
    Slot& s = m_slots[i];
    if (s.root) {
      // Detached first, so that the switcher is not left with a child that has been deleted. The
      // source is released after the node made from it, and only for slots that were loaded, so a
      // second call finds nothing to do.
      s.root->SetParent(nullptr, 0);
      delete s.root;
      s.root = nullptr;
      if (archive) archive->DeleteSource(s.description);
    }
    delete s.cameras;
    s.cameras = nullptr;
  }
  UnInitScriptedCameras();
}

void uiModelBG::Show(int slot, bool shown) { ShowNode(m_slots[slot].root, shown); }

// Options stands for two models, so slot 1 is hidden and shown with it. Hiding comes before
// m_currentType changes, since that field is the only record of what is on show; swapping to the
// same type ends with it visible.
void uiModelBG::SwapModel(int32_t type) {
  Show(ModelTypeToIndex(m_currentType), false);
  if (m_currentType == Options) Show(1, false);
  m_currentType = type;
  const int slot = ModelTypeToIndex(type);
  Show(slot, true);
  SetClearColour(m_slots[slot].colour);
  if (type == Options) Show(1, true);
}

void uiModelBG::EnableCameraFades(bool on) {
  for (Slot& s : m_slots)
    if (s.cameras) s.cameras->EnableFade(on);
}

// Returns at once; the swap itself happens in Update when the first half of the fade has run out.
// Another call before then replaces the pending type and starts the fade again from clear.
void uiModelBG::SwapModelWithFade(int32_t type) {
  m_pendingType = type;
  PreFade();
}

void uiModelBG::PreFade() {
  // Both timers are filled now, but the second one counts only after the first phase ends. The
  // camera sets' own fades are off until PostFade, so they do not compete for the one screen
  // fader.
  m_fadeTimer1 = m_fadeTimer2 = c_fadeTime;
  m_fadePhase1 = true;
  m_fadePhase2 = false;
  EnableCameraFades(false);
  if (uiScreenFader* fader = uiScreenFader::GetInstance()) {
    fader->SetFadeColour(qlColor(0.0f, 0.0f, 0.0f, 0.0f));
    fader->SetFadeLevel(0.0f);
    fader->SetFadeTarget(1.0f, c_fadeTime);
  }
}

// Runs when the fade to black has had its full time, so the change of model is covered.
// m_fadeTimer2 has not begun counting and still holds the whole fade time.
void uiModelBG::MidFade() {
  SwapModel(m_pendingType);
  if (uiScreenFader* fader = uiScreenFader::GetInstance()) fader->SetFadeTarget(0.0f, m_fadeTimer2);
}

void uiModelBG::PostFade() {
  if (uiScreenFader* fader = uiScreenFader::GetInstance()) {
    // Leaves the fader clear and in the current model's colour before the camera sets are allowed
    // to fade again.
    fader->SetFadeColour(m_slots[ModelTypeToIndex(m_currentType)].colour);
    fader->SetFadeLevel(0.0f);
  }
  EnableCameraFades(true);
}

void uiModelBG::SetTintLevel(int32_t level) {
  const Slot& s = m_slots[ModelTypeToIndex(m_currentType)];
  const qlColor tinted(s.colour.r, s.colour.g, s.colour.b, c_tintAlpha);
  // Levels are told apart only as zero or not: going from 0 to 1 blends towards the model's
  // colour, while 1 to 2 has the same colour at both ends and shows no change. The colour comes
  // from the current model, so swap models before setting a tint.
  m_tintFrom = m_tintLevel != 0 ? tinted : qlColor();
  m_tintLevel = level;
  m_tintFinished = false;
  m_tintTo = level != 0 ? tinted : qlColor();
}

void uiModelBG::Update(float dt) {
  // The fade goes first because MidFade may change the model, and the camera and motion below must
  // then follow the new one in the same update. The second phase starts counting on the next call.
  if (m_fadePhase1) {
    m_fadeTimer1 -= dt;
    if (m_fadeTimer1 < 0.0f) {
      MidFade();
      m_fadeTimer1 = -1.0f;
      m_fadePhase1 = false;
      m_fadePhase2 = true;
    }
  } else if (m_fadePhase2) {
    m_fadeTimer2 -= dt;
    if (m_fadeTimer2 < 0.0f) {
      m_fadeTimer2 = -1.0f;
      m_fadePhase2 = false;
      PostFade();
    }
  }

  uiCameraManager* cameras = m_slots[ModelTypeToIndex(m_currentType)].cameras;
  // An empty set (its file missing) leaves the camera at home.
  if (cameras && cameras->GetCameraModeCount() > 0) {
    cameras->doUpdate(dt);
    const mlTransform* t = cameras->GetLocalToParentTransformPointer();
    // The scene camera copies the camera set's pose each update; when the set offers no transform
    // it goes to the origin with no rotation.
    m_camera->SetPosition(t ? cameras->GetPosition() : mlVector3D(0.0f, 0.0f, 0.0f));
    m_camera->SetOrientation(t ? cameras->GetOrientation() : mlQuaternion());
    m_camera->SetFieldOfView(cameras->GetFieldOfView());
  }

  switch (m_currentType) {
    case TimeTrial: uiCounterAnimation::update(dt); break;
    case Options: m_cogs->Update(dt); break;
    case Championship:
      // One angle serves all the turning models, so a model starts from where the last one
      // stopped. At 0.4 radians a second a turn takes about 15.7 seconds, and normalising keeps
      // the value from growing.
      m_angle = mlAngleNormalise(m_angle + 0.4f * dt);
      if (qlSceneNode* globe = m_slots[ModelTypeToIndex(Championship)].root) {
        // Built afresh from the tilt, converted from degrees, and the current spin, so no error
        // builds up in the orientation.
        globe->SetOrientation(mlQuaternion(mlAxis_X, c_globeTiltAngle * float(M_PI) / 180.0f) * AboutZ(m_angle));
        globe->SetPosition(mlVector3D(0.0f, 0.2f, 0.0f));
      }
      break;
    case Records:
    case Challenge:
      m_angle = mlAngleNormalise(m_angle + 0.4f * dt);
      if (qlSceneNode* root = m_slots[ModelTypeToIndex(m_currentType)].root) root->SetOrientation(AboutZ(m_angle));
      break;
    case QuickRace:
      // Turns the other way at half the speed, about 31 seconds a turn, and moves only the root's
      // first child, about X, so the rest of the model stays still.
      m_angle = mlAngleNormalise(m_angle - 0.2f * dt);
      if (qlSceneNode* root = m_slots[ModelTypeToIndex(QuickRace)].root)
        if (qlSceneNode* hub = root->GetFirstChild()) hub->SetOrientation(mlQuaternion(mlAxis_X, m_angle));
      break;
    default: break;
  }

  // Comes after the camera and models have been posed, so the scene is updated with this frame's
  // positions.
  m_scene->Update();

  if (!m_tintFinished) {
    m_tintTimer += dt;
    // Halfway through c_tintTime each channel is midway between its two ends. Once the time has
    // passed, the exact target is used and the timer returns to 0, ready for the next blend.
    qlColor c = m_tintTo;
    if (m_tintTimer <= c_tintTime) {
      const float t = m_tintTimer / c_tintTime;
      c = qlColor(m_tintFrom.r + (m_tintTo.r - m_tintFrom.r) * t, m_tintFrom.g + (m_tintTo.g - m_tintFrom.g) * t,
                  m_tintFrom.b + (m_tintTo.b - m_tintFrom.b) * t, m_tintFrom.a + (m_tintTo.a - m_tintFrom.a) * t);
    } else {
      m_tintTimer = 0.0f;
      m_tintFinished = true;
    }
    m_tintCorners[0].colour = m_tintCorners[1].colour = PackTruncated(c);
  }

  // Last, so that a target set by MidFade or PostFade above already counts in this frame.
  if (uiScreenFader* fader = uiScreenFader::GetInstance()) fader->Update(dt);
}

void uiModelBG::Render() {
  // These are static shader settings, so they are set again each frame in case other drawing has
  // changed them.
  reShader_SpecularLighting::s_colour = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  reShader_SpecularLighting::s_power = 8.0f;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  qlDeviceViewport kept;
  // The viewport is kept because the scene is drawn through the display's own; the fader and the
  // tint after it need the caller's back.
  device->GetViewport(kept);
  device->SetRenderState(static_cast<qlRenderState>(23), 2);
  device->SetRenderState(static_cast<qlRenderState>(23), 0);
  device->SetRenderState(static_cast<qlRenderState>(8), 2);
  device->SetRenderState(static_cast<qlRenderState>(4), 0);
  device->SetTexture(0, m_backgroundTexture);
  // The tint rectangle is drawn twice: here with the background texture behind the scene, and
  // again without a texture over the scene and the fader.
  device->RenderRect(m_tintCorners[0], m_tintCorners[1]);
  {
    // The braces limit the life of info to the scene's drawing; it is destroyed before the
    // viewport is put back.
    reRenderingInfo info(m_display, m_scene, 0, 1, 0, false);
    m_display->Render();
  }
  device->SetViewport(kept);
  device->SetRenderState(static_cast<qlRenderState>(7), 1);
  if (uiScreenFader* fader = uiScreenFader::GetInstance()) fader->Render();
  device->SetRenderState(static_cast<qlRenderState>(8), 2);
  device->SetTexture(0, nullptr);
  device->RenderRect(m_tintCorners[0], m_tintCorners[1]);
  device->SetRenderState(static_cast<qlRenderState>(4), 0);
}

// ------------------------------------------------------------ the items

const char* const uiItemModelBG::Type = "UIItemModelBG";
const char* const uiItemModelMPMode::Type = "UIItemModelMPMode";

void AddFactoryMethod_uiItemModelBG(zdFactory<zdItem>& factory) { zdAddFactoryMethod<uiItemModelBG>(factory); }
void AddFactoryMethod_uiItemModelMPMode(zdFactory<zdItem>& factory) {
  zdAddFactoryMethod<uiItemModelMPMode>(factory);
}

bool uiItemModelBG::LoadResources() {
  if (!zdItem::LoadResources()) return false;
  // Only the first item builds and loads the scene; later ones borrow it through s_instance.
  if (!uiModelBG::s_instance) {
    m_modelBG = new uiModelBG;
    m_modelBG->Load();
  } else {
    m_modelBG = uiModelBG::s_instance;
  }
  return true;
}

bool uiItemModelBG::UnloadResources() {
  if (!zdItem::UnloadResources()) return false;
  // Goes by s_instance rather than m_modelBG. The destructor clears that pointer, so when a second
  // item unloads it finds null and nothing is deleted twice.
  if (uiModelBG* bg = uiModelBG::s_instance) {
    bg->Unload();
    delete bg;
  }
  m_modelBG = nullptr;
  return true;
}

void uiItemModelBG::Update(float dt) {
  if (m_modelBG) m_modelBG->Update(dt);
}

void uiItemModelBG::Render() {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    device->SetRenderState(static_cast<qlRenderState>(23), 2);
    device->SetRenderState(static_cast<qlRenderState>(23), 0);
  }
  if (m_modelBG) m_modelBG->Render();
}

void uiItemModelBG::TintLevel(int32_t level) {
  if (m_modelBG) m_modelBG->SetTintLevel(level);
}

uiItemModelMPMode::uiItemModelMPMode()
    : m_scene(new qlScene), m_display(new qlSceneDisplay), m_camera(new qlCamera), m_viewport(nullptr) {
  float w, h;
  DisplaySize(w, h);
  m_camera->SetParent(m_scene, c_qlSceneNodeInsertTail);
  m_camera->SetPosition(mlVector3D(0.0f, 0.0f, 15.0f));
  m_camera->SetOrientation(mlQuaternion(mlAxis_Y, 10.0f));
  // The layout's heights count up from the foot, while the rectangle counts down from the top,
  // hence the subtraction: on a display 512 high, a height of 100 becomes 412.
  m_viewport = new qlViewport(qlDeviceRect(0.0f, h - uiLayouts::GetYPoint(1), w, h - uiLayouts::GetYPoint(2)));
  m_display->SetViewport(m_viewport);
  m_display->SetCamera(m_camera);
  m_display->SetBackgroundColor(qlColor(0.0f, 0.0f, 0.0f, 1.0f));
}

uiItemModelMPMode::~uiItemModelMPMode() {
  // The display goes before the viewport and scene it was given. The camera is parented to the
  // scene and is freed with it.
  delete m_display;
  delete m_viewport;
  delete m_scene;
}
