/*
 * Draws the road's shine in two ways chosen by sky state: a projected sun highlight while the
 * track is dry, and a wet pass once it is not. The manager's Update picks the pass and the road
 * colour; the behaviour it attaches to the road node reads them in PreRender and sets the
 * projections. PreRender hands back g_fadeFactor, which the next dry Update multiplies into the
 * colour. At set-up the road textures must be gathered before the state blocks are compiled,
 * because that step loads the specular map which one of the blocks uses.
 */
#include "racerender/GX_TrackShaderManager.h"

#include <cmath>

#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "foundation/ML_Transform.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "racerender/GX_TrackReflection.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_DisplayList_TrackSurface.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/GX_TrackInfo.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"

const char* const c_gxRoadSpecularMapName = "effects/ps2/ROADSPEC";

gxTrackShaderManager* gxTrackShaderManager::s_instance = nullptr;
// 0 selects the sun highlight, 1 the wet pass. The manager's Update writes it and the behaviour's
// PreRender branches on it.
int32_t gxTrackShaderManager::s_renderPass = 0;
qlColor gxTrackShaderManager::s_roadColor(1.0f, 1.0f, 1.0f, 1.0f);

// Shared by both passes: the dry pass aims its projector as a spotlight, the wet pass overwrites
// it with the camera's, so each pass has to set it again before use.
reProjectiveTextureEnvironment gxRoadTextureSpecularRenderBehaviour::s_environment;
mlVector3D gxRoadTextureSpecularRenderBehaviour::s_specularSunDirection(0.0f, 0.0f, 1.0f);
float gxRoadTextureSpecularRenderBehaviour::s_specularHeightFactor = 0.0f;
float gxRoadTextureSpecularRenderBehaviour::s_specularAngleSize = 0.0f;
// Optional hook for the position of the car being watched. When it is null or returns false,
// PreRender uses a fixed point instead.
bool (*gxRoadTextureSpecularRenderBehaviour::s_getViewedCarPosition)(mlVector3D*) = nullptr;
float g_fadeFactor = 1.0f;

namespace {

constexpr float c_tsPi = 3.14159265358979f;
// Marks a block that has not been built, and is also the answer for an unknown slot or format or
// when there is no render device.
constexpr uint32_t c_tsNoBlock = 0x80000000u;
// Shader-block slots in the order the blocks are kept.
constexpr int c_tsSlots[gxTrackShaderManager::c_slotCount] = {3, 4, 0, 5, 2};
// Vertex formats in column order. The columns of c_kinds in InitialiseShaderBlocks follow this
// order, so the two tables must change together.
constexpr int c_tsFormats[gxTrackShaderManager::c_formatCount] = {5, 7, 11};

// Falls back to default settings while no game config exists, so callers need no null check.
const shGameConfigSetting& TsConfig() {
  static const shGameConfigSetting s_defaults;
  return shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting : s_defaults;
}

// Turns a slot number into its row in m_shaderBlocks, which is not the same number: slot 0 is row
// 2 and slot 2 is row 4. Gives -1 for a slot that is not kept.
int TsSlotRow(int slot) {
  for (int i = 0; i < gxTrackShaderManager::c_slotCount; ++i)
    if (c_tsSlots[i] == slot) return i;
  return -1;
}

int TsFormatColumn(int format) {
  for (int i = 0; i < gxTrackShaderManager::c_formatCount; ++i)
    if (c_tsFormats[i] == format) return i;
  return -1;
}

float TsClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Every mesh surface of the tree, the node before its children.
template <class F>
void TsForEachMesh(qlSceneNode* node, F f) {
  if (!node) return;
  if (qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node)) f(*mesh);
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) TsForEachMesh(c, f);
}

// Visits elements in a fixed order for an unchanged tree. gxRoadPassState depends on that, since
// it matches saved states to elements by position alone.
template <class F>
void TsForEachElement(qlSceneNode* node, F f) {
  TsForEachMesh(node, [&f](qlMeshSurface& mesh) {
    for (int i = 0; i < mesh.GetElementCount(); ++i) f(mesh.GetElement(i));
  });
}

qlSurfaceProperties* TsProperties(qlMeshElement& e) { return e.GetSurfaceProperties(); }

// The loaded high-contrast twin of a road texture, or null.
qlTexture* TsHighContrast(const qlTexture* texture) {
  // The twin is found by name: a texture called "road1" looks for "effects/road1Con". One that is
  // found but not loaded counts as missing, so callers keep the ordinary texture.
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (!texture || !archive) return nullptr;
  const zorString name = zorString("effects/") + texture->GetName() + "Con";
  qlTexture* t = archive->GetTextureClass(name.c_str(), reTextureArchive::TextureClass_Track);
  return t && t->IsLoaded() ? t : nullptr;
}

qlRenderStatePackedGroup TsGroup(int pixelBlend, int clamp) {
  qlRenderStatePackedGroup g;
  g.SetPixelBlendMode(qlPixelBlendMode(pixelBlend));
  g.SetTextureClampMode(clamp);
  return g;
}

uint32_t TsBlock(qlShader* s0, qlShader* s1, qlShader* s2) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return c_tsNoBlock;
  // The block is looked up from the shaders currently set on the device, so all four stages are
  // set, with stage 3 cleared, to keep a shader left from earlier use out of it.
  device->SetShader(0, s0);
  device->SetShader(1, s1);
  device->SetShader(2, s2);
  device->SetShader(3, nullptr);
  return device->GetShaderBlock();
}

}  // namespace

// ---------------------------------------------------------------- pass state

void gxRoadPassState::Gather(qlSceneNode* root) {
  m_states.clear();
  TsForEachElement(root, [this](qlMeshElement& e) {
    // An element without surface properties still gets an empty entry, otherwise all later entries
    // would shift and Apply would give elements their neighbours' textures.
    ElementState s{nullptr, nullptr, qlRenderStatePackedGroup()};
    if (qlSurfaceProperties* p = TsProperties(e)) {
      s.stage0 = p->GetTexture(0);
      s.stage1 = p->GetTexture(1);
      s.group = p->GetRenderStateGroup();
    }
    m_states.push_back(s);
  });
}

void gxRoadPassState::Apply(qlSceneNode* root) const {
  size_t i = 0;
  TsForEachElement(root, [this, &i](qlMeshElement& e) {
    // Elements beyond the saved count are left as they are. The tree must not gain, lose or
    // reorder elements between Gather and Apply.
    if (i >= m_states.size()) return;
    const ElementState& s = m_states[i++];
    if (qlSurfaceProperties* p = TsProperties(e)) {
      p->SetTexture(0, s.stage0);
      p->SetTexture(1, s.stage1);
      p->SetRenderStateGroup(s.group);
    }
  });
}

void qlVisitor_SetRoadPass1Properties::Visit(qlMeshSurface& surface) const {
  for (int i = 0; i < surface.GetElementCount(); ++i)
    if (qlSurfaceProperties* p = surface.GetElement(i).GetSurfaceProperties())
      p->SetRenderStateGroup(qlRenderStatePackedGroup());
}

// ---------------------------------------------------------------- render behaviour

gxRoadTextureSpecularRenderBehaviour::gxRoadTextureSpecularRenderBehaviour()
    : m_heightHint(0), m_groundHeight(0.0f), m_previousSpot{mlVector3D(), mlVector3D()} {
  const gxTrackInfo& info = reEnvironmentLink::TrackInfo();
  s_specularSunDirection = info.m_specularSunDirection;
  s_specularSunDirection.NormaliseSafe();
  s_specularHeightFactor = info.m_specularHeightFactor;
  s_specularAngleSize = info.m_specularAngleSize;
}

// The cone widens with the eye's height over the plane and is held between 0 and pi. With an angle
// size of 0.2 and a height factor of 0.01, an eye 5 units up gives 0.25.
float gxRoadTextureSpecularRenderBehaviour::SpotAngle(float eyeZ, float planeZ) {
  return TsClamp(s_specularAngleSize + s_specularHeightFactor * (eyeZ - planeZ), 0.0f, c_tsPi);
}

// Compares only the horizontal headings, so looking up or down does not change the fade.
float gxRoadTextureSpecularRenderBehaviour::FadeFactor(const mlVector3D& viewDirection, const mlVector3D& sunDirection) {
  mlVector3D v(viewDirection.x, viewDirection.y, 0.0f), s(sunDirection.x, sunDirection.y, 0.0f);
  v.NormaliseSafe();
  s.NormaliseSafe();
  const float f = TsClamp(v * s, 0.0f, 1.0f);
  // The result runs from 0.5 to 1. Looking across or away from the sun gives 0.5, 60 degrees off
  // gives 0.25 + 0.5 = 0.75, and within 45 degrees it is already capped at 1.
  return TsClamp(f * f + 0.5f, 0.0f, 1.0f);
}

void gxRoadTextureSpecularRenderBehaviour::PreRender() {
  reRenderingInfo* info = reRenderingInfo::s_instance;
  if (gxTrackShaderManager::s_renderPass == 1) {
    qlCamera* camera = info && info->GetSceneDisplay() ? info->GetSceneDisplay()->GetCamera() : nullptr;
    // The wet pass projects with the view's own camera. Without a camera the projector keeps its
    // last setting, but the environment is still made current.
    if (camera) s_environment.Projector() = reProjector(*camera);
    reSetCurrentShaderEnvironment(&s_environment);
    return;
  }
  if (gxTrackShaderManager::s_renderPass != 0 || !info) return;

  mlVector3D p(0.0f, 0.0f, 500.0f);
  mlVector3D car;
  if (s_getViewedCarPosition && s_getViewedCarPosition(&car)) p = car;
  plHeightMapResult ground;
  // The area hint from the last hit is passed into the next query. If the query misses, the
  // previous hint and ground height stay in use.
  if (plCollisionScene::GetHeightMapData(ground, p, m_heightHint)) {
    m_heightHint = ground.m_areaHint;
    m_groundHeight = ground.m_height;
  }
  const float planeZ = p.z - m_groundHeight;
  const mlTransform mirror =
      mlTransformUtility::TransformFromReflection(mlVector3D(p.x, p.y, planeZ), mlVector3D(0.0f, 0.0f, 1.0f));
  mlVector3D sun = s_specularSunDirection;
  sun.NormaliseSafe();
  // Places the sun 3000 units out and mirrors it in the horizontal plane. With the plane at height
  // 2 and the sun straight up, z goes from 3000 to -2996.
  const mlVector3D s = mirror.TransformPoint(sun * 3000.0f);
  const mlVector3D e = info->GetCameraPosition();
  mlVector3D d = s - e;
  d.NormaliseSafe();
  mlVector3D away = e - s;
  away.NormaliseSafe();
  // Puts the light 137.4 units behind the eye on the line from the mirrored sun, so the cone's
  // axis runs through the eye towards that image.
  const mlVector3D spot = e + away * 137.4f;
  const float angle = SpotAngle(e.z, planeZ);

  reProjector& projector = s_environment.Projector();
  projector.SetSpotlight(spot, d, angle);
  projector.SetAspectRatio(1.0f);
  reShader_DualProjectiveTexture::SetProjection1(projector.CalculateWorldToProjectionSpace());
  // Keeps the previous spot separately for two views so that split-screen cameras do not mix. IDs
  // of 0 or below use entry 0, others their lowest bit: 1 gives 1, 2 gives 0.
  const int view = info->GetViewID() > 0 ? (info->GetViewID() & 1) : 0;
  // The second projection sits halfway between the last spot and this one, with the same direction
  // and angle. m_previousSpot must therefore be overwritten only after this line.
  projector.SetSpotlight((m_previousSpot[view] + spot) * 0.5f, d, angle);
  reShader_DualProjectiveTexture::SetProjection2(projector.CalculateWorldToProjectionSpace());
  m_previousSpot[view] = spot;
  reShader_DualProjectiveTexture::s_color = gxTrackShaderManager::s_roadColor;
  // Read by the manager's Update, so the colour carries the fade of the most recent dry PreRender,
  // not of the one still to come.
  g_fadeFactor = FadeFactor(info->GetCameraForward(), s_specularSunDirection);
}

// ---------------------------------------------------------------- manager

gxTrackShaderManager::gxTrackShaderManager(qlSceneNode* trackScene, const qlColor& specularColor, bool reducedDetail)
    : m_specularColor(specularColor),
      m_specularEnabled(false),
      m_road(nullptr),
      m_wetValue(0.0f),
      m_roadSpecularMap(nullptr),
      m_specularAmount(0.0f) {
  s_instance = this;
  for (auto& row : m_shaderBlocks)
    for (uint32_t& b : row) b = c_tsNoBlock;
  SetName("gxTrackShaderManager");
  const shGameConfigSetting& config = TsConfig();
  // Needs both config switches and full detail. When it is false, Update and both block set-up
  // steps return at once, and the road has no specular behaviour.
  m_specularEnabled = config.m_enableTrackReflections && config.m_enableSpecularTrack && !reducedDetail;
  m_road = trackScene ? trackScene->FindNode("road") : nullptr;
  if (!m_road) zorFATAL("Failed to find the road node -- please update your roadTextures.txt\n");
  m_road->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  m_road->SetDisplayListIndex(1);
  if (m_specularEnabled) {
    // A null texture and false leave both texture stages alone; only the render state group
    // changes.
    SetPassProperties(m_road, TsGroup(qlPixelBlendMode_Additive, 0), nullptr, false);
    m_road->SetRenderBehaviour(new gxRoadTextureSpecularRenderBehaviour, qlSceneNodeBehaviourUsage_Owned);
  } else {
    const qlVisitor_SetRoadPass1Properties pass1;
    TsForEachMesh(m_road, [&pass1](qlMeshSurface& mesh) { pass1.Visit(mesh); });
  }
}

gxTrackShaderManager::~gxTrackShaderManager() {
  if (m_roadSpecularMap && reTextureArchive::s_instance) reTextureArchive::s_instance->DeleteTexture(m_roadSpecularMap);
  m_roadSpecularMap = nullptr;
  // Clears the pointer only if it still refers to this object, so destroying an old manager does
  // not unregister a newer one.
  if (s_instance == this) s_instance = nullptr;
}

uint32_t gxTrackShaderManager::GetShaderBlock(int slot, int format) const {
  const int row = TsSlotRow(slot), column = TsFormatColumn(format);
  return row < 0 || column < 0 ? c_tsNoBlock : m_shaderBlocks[row][column];
}

void gxTrackShaderManager::Update() {
  if (!m_specularEnabled) return;
  // 12/7 - 20/7 x sky state: 1 at 0.25 and below, 0 from 0.6 on.
  const float amount = TsClamp((0.6f - reEnvironmentLink::SkyState()) / 0.35f, 0.0f, 1.0f);
  m_specularAmount = amount;
  // The exact comparison works because TsClamp returns the bound itself. A sky state of 0.425
  // gives 0.5 and stays dry; 0.6 gives 0 and turns wet.
  if (amount == 0.0f) {
    s_renderPass = 1;
    const float wetness = reEnvironmentLink::Wetness();
    m_wetValue = wetness;
    // The colour's first stored component is its alpha.
    s_roadColor = qlColor(1.0f, 1.0f, 1.0f, wetness);
    reShader_ModifyAlpha::s_ModifyAlphaMultiplier = wetness;
    reShader_ModifyAlpha::s_ModifyAlphaOffset = 0.0f;
    // Falls as the road gets wetter, truncated to a whole number: wetness 0 gives 127, 0.5 gives
    // 108 and 1 gives 90.
    g_qlAlphaInverseHackConstantAlpha = uint32_t(int(127.0f - 37.0f * wetness));
  } else {
    s_renderPass = 0;
    // Scales all four components, alpha included, so the highlight fades out as the sky state
    // nears 0.6 and as the view turns from the sun.
    const float k = amount * g_fadeFactor;
    s_roadColor = qlColor(m_specularColor.r * k, m_specularColor.g * k, m_specularColor.b * k, m_specularColor.a * k);
  }
  if (reDisplayListManager* lists = reDisplayListManager::s_instance) {
    reTrackSurfaceState state{reTrackSurfaceState::Mode_Dry};
    if (s_renderPass == 1)
      state.mode = gxTrackReflection::s_instance ? reTrackSurfaceState::Mode_WetReflection
                                                 : reTrackSurfaceState::Mode_WetNoReflection;
    lists->SetTrackSurfaceState(state);
  }
}

void gxTrackShaderManager::AddRoadTexturesToTextureGroup(qlTextureGroup* group, qlTextureGroup* overflow, int limit) {
  // Adds the high-contrast twins first, so they get room in the main group before the specular map
  // does.
  AddTexturesToTextureGroup(m_road, group, overflow, limit);
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (!archive) return;
  {
    reTextureArchiveDirectoryContext directory("");
    // The class for new textures is a setting of the whole archive, so it is saved and put back to
    // keep later loads in their own class.
    const reTextureArchive::TextureClass previous = archive->GetClassForNewTextures();
    archive->SetClassForNewTextures(reTextureArchive::TextureClass_SharedRace);
    if (!m_roadSpecularMap)
      m_roadSpecularMap = archive->GetTextureClass(c_gxRoadSpecularMapName, reTextureArchive::TextureClass_SharedRace);
    archive->SetClassForNewTextures(previous);
  }
  gxAddTextureToGroupWithOverflow(m_roadSpecularMap, group, overflow, limit);
}

void gxTrackShaderManager::AddTexturesToTextureGroup(qlSceneNode* node, qlTextureGroup* group, qlTextureGroup* overflow,
                                                     int limit) {
  TsForEachElement(node, [&](qlMeshElement& e) {
    qlSurfaceProperties* p = TsProperties(e);
    if (!p || !p->GetTexture(0)) return;
    if (qlTexture* t = TsHighContrast(p->GetTexture(0))) gxAddTextureToGroupWithOverflow(t, group, overflow, limit);
  });
}

// Adds a texture once across both groups. The limit is inclusive: at limit 1000 with 900 used, a
// size of 100 fits and 101 goes to the overflow. The overflow has no limit of its own, and without
// one the texture is not added.
void gxAddTextureToGroupWithOverflow(qlTexture* texture, qlTextureGroup* group, qlTextureGroup* overflow, int limit) {
  if (!texture || !group) return;
  if (group->ContainsTexture(texture) || (overflow && overflow->ContainsTexture(texture))) return;
  if (group->GetMemorySize() + texture->GetMemorySize() <= limit)
    group->AddTexture(texture);
  else if (overflow)
    overflow->AddTexture(texture);
}

// Counts elements without surface properties too, which matches the one entry per element that
// Gather stores.
int gxGetTreeElementCount(qlSceneNode* node) {
  int n = 0;
  TsForEachMesh(node, [&n](qlMeshSurface& mesh) { n += mesh.GetElementCount(); });
  return n;
}

void gxTrackShaderManager::FirstPassCompileStateBlocks() {
  if (m_specularEnabled) InitialiseRenderStateBlocks();
}

void gxTrackShaderManager::PostOptimise() {
  if (m_specularEnabled) InitialiseShaderBlocks();
}

// Callers set qlMeshElement::s_activeStateBlock first, as that selects the block the current
// properties are compiled for.
void gxTrackShaderManager::CompileStateBlocks(qlSceneNode* node) {
  if (node) qlSceneOptimiser::Optimise(node, 0x201, nullptr);
}

void gxTrackShaderManager::SetPassProperties(qlSceneNode* node, const qlRenderStatePackedGroup& group, qlTexture* texture,
                                             bool clearStage1) {
  TsForEachElement(node, [&](qlMeshElement& e) {
    qlSurfaceProperties* p = TsProperties(e);
    if (!p) return;
    if (texture) p->SetTexture(0, texture);
    if (clearStage1) p->SetTexture(1, nullptr);
    p->SetRenderStateGroup(group);
  });
}

// Elements without a high-contrast twin keep their texture but still take the group; those with no
// stage 0 texture are skipped. The display list index set here is not among the things
// gxRoadPassState restores.
void gxTrackShaderManager::SetHighConPassProperties(qlSceneNode* node, const qlRenderStatePackedGroup& group) {
  TsForEachMesh(node, [&group](qlMeshSurface& mesh) {
    mesh.SetDisplayListIndex(1);
    for (int i = 0; i < mesh.GetElementCount(); ++i) {
      qlSurfaceProperties* p = mesh.GetElement(i).GetSurfaceProperties();
      if (!p || !p->GetTexture(0)) continue;
      if (qlTexture* t = TsHighContrast(p->GetTexture(0))) p->SetTexture(0, t);
      p->SetRenderStateGroup(group);
    }
  });
}

void gxTrackShaderManager::SetShadersForPasses(qlSceneNode* node) const {
  TsForEachElement(node, [this](qlMeshElement& e) {
    qlGeometrySet* set = e.GetGeometrySet();
    if (!set) return;
    const int column = TsFormatColumn(int(set->GetVertexFormat()));
    // Formats outside the table keep whatever shader blocks they had.
    if (column < 0) return;
    for (int row = 0; row < c_slotCount; ++row) {
      // SetShaderBlock relies on this static to choose the slot, so it is set before each call and
      // returned to 0 after the walk.
      qlGeometrySet::s_activeShaderBlock = uint32_t(c_tsSlots[row]);
      set->SetShaderBlock(m_shaderBlocks[row][column]);
    }
  });
  qlGeometrySet::s_activeShaderBlock = 0;
}

// Borrows the road's live properties: changes them for each pass, compiles them into blocks 2, 3
// and 4, then puts the saved ones back.
void gxTrackShaderManager::InitialiseRenderStateBlocks() {
  gxRoadPassState saved;
  saved.Reserve(gxGetTreeElementCount(m_road));
  saved.Gather(m_road);

  // Whether a reflection exists is settled here, when the block is compiled, while Update checks
  // it again every time.
  SetPassProperties(m_road, TsGroup(gxTrackReflection::s_instance ? qlPixelBlendMode_ConstantBlend : 0, 0), nullptr,
                    false);
  qlMeshElement::s_activeStateBlock = 2;
  CompileStateBlocks(m_road);

  // Must come before the specular map goes on, because the twin is looked up from the name of the
  // texture then in stage 0.
  SetHighConPassProperties(m_road, TsGroup(0, 0));
  qlMeshElement::s_activeStateBlock = 3;
  CompileStateBlocks(m_road);

  // If the specular map was not loaded, the null leaves the previous pass's textures in stage 0.
  // Stage 1 is cleared either way.
  SetPassProperties(m_road, TsGroup(11, 3), m_roadSpecularMap, true);
  qlMeshElement::s_activeStateBlock = 4;
  CompileStateBlocks(m_road);

  qlMeshElement::s_activeStateBlock = 0;
  saved.Apply(m_road);
}

void gxTrackShaderManager::InitialiseShaderBlocks() {
  // At 60 Hz the dual transform shader comes first and the default transform-clip shader moves one
  // stage down. An untextured element then uses constant, dual, default; otherwise constant,
  // default, none.
  const bool sixty = TsConfig().m_enable60HzRendering;
  qlShader* tc = g_defaultTransformClipShader;
  qlShader* t = sixty ? reGetShader(qlShaderName_DualTransform) : tc;
  qlShader* u = sixty ? tc : nullptr;
  qlShader* constant = reGetShader(qlShaderName_ConstantMaterial);
  qlShader* dual = reGetShader(sixty ? qlShaderName_DualTextureDualTransform : qlShaderName_DualTexture);
  qlShader* projective = reGetShader("DualProjectiveTexture");
  enum { Untextured, Textured, TwoTextures, Projective };
  // Per slot (3, 4, 0, 5, 2) and format (5, 7, 11).
  static const int c_kinds[c_slotCount][c_formatCount] = {{Untextured, Textured, TwoTextures},
                                                          {Projective, Projective, Projective},
                                                          {Untextured, Textured, TwoTextures},
                                                          {Untextured, Textured, Textured},
                                                          {Untextured, Textured, TwoTextures}};
  // Row and column pick the kind of block. Slot 4 is projective for all three formats, and slot 5
  // treats format 11 as single-textured where the other non-projective slots use two textures.
  for (int row = 0; row < c_slotCount; ++row)
    for (int column = 0; column < c_formatCount; ++column) {
      uint32_t& block = m_shaderBlocks[row][column];
      switch (c_kinds[row][column]) {
        case Untextured: block = TsBlock(constant, t, u); break;
        case Textured: block = TsBlock(t, u, nullptr); break;
        case TwoTextures: block = TsBlock(dual, tc, nullptr); break;
        default: block = TsBlock(projective, tc, nullptr); break;
      }
    }
  SetShadersForPasses(m_road);
}
