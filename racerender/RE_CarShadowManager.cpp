#include "racerender/RE_CarShadowManager.h"

#include <cmath>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_TrackPhysicsData.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_Visitor.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "metagame/MG_Options.h"
#include "race/RE_TrackSector.h"
#include "racerender/GX_CarModel.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_DisplayList_TrackSurface.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_MotionInterpolator.h"
#include "racerender/RE_SceneDisplay.h"
#include "racerender/RE_SceneNodeUtil.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "racerender/RE_TextureRenderSurface.h"
#include "shell/SH_GameConfig.h"

reCarShadowManager* reCarShadowManager::s_instance = nullptr;
const char* const g_renderedShadowTexture = "CarShadow";
bool g_carShadowApplyTexture = true;

namespace {
constexpr uint32_t c_reShadowReceiver = 0x100000;
constexpr int c_reShadowSurfaceSize = 256;
constexpr int c_reShadowSurfaceBits = 16;
}  // namespace

reCarShadowManager::reCarShadowManager()
    : m_debugReceivers(false),
      m_dualProjection(false),
      m_shadowSurface(nullptr),
      m_sceneDisplay(nullptr),
      m_displayLists(nullptr),
      m_textureRegion(nullptr),
      m_textureGroup(nullptr) {
  SetName("Car Shadow Manager");
  AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  m_shadows.reserve(22);
  s_instance = this;
  CreateRenderedShadowSurface();
}

reCarShadowManager::~reCarShadowManager() {
  RemoveAllCars();
  if (s_instance == this) s_instance = nullptr;
  delete m_shadowSurface;
  m_shadowSurface = nullptr;
  ShutdownProjectedShadows();
}

void reCarShadowManager::CreateRenderedShadowSurface() {
  delete m_shadowSurface;
  m_shadowSurface = new reTextureRenderSurface(g_renderedShadowTexture, c_reShadowSurfaceSize, c_reShadowSurfaceBits, nullptr);
}

void reCarShadowManager::SetupProjectedShadows(qlSceneNode* root, qlTextureGroupRegion* region, qlTextureGroup* group) {
  ShutdownProjectedShadows();
  m_textureRegion = region;
  m_textureGroup = group;
  m_displayLists = new reDisplayListManager(0xA80, false);
  m_sceneDisplay = new reSceneDisplay;
  m_sceneDisplay->SetBackgroundColor(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
  m_sceneDisplay->SetSceneRootNode(nullptr);
  m_sceneDisplay->SetClearMode(false, false, false);
  m_sceneDisplay->SetAttributeMask(c_reShadowReceiver, qlSceneDisplay::AttributeMask_Set);
  BuildReceiverPVS(root);
  CompileReceiverShaders();
}

void reCarShadowManager::ShutdownProjectedShadows() {
  delete m_sceneDisplay;
  m_sceneDisplay = nullptr;
  delete m_displayLists;
  m_displayLists = nullptr;
}

void reCarShadowManager::BuildReceiverPVS(qlSceneNode* root) {
  if (reTrackSectorManager* sectors = reTrackSectorManager::s_instance) sectors->BuildShadowPVS(root);
}

void reCarShadowManager::CompileReceiverShaders() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  qlShader* clip = qlxMicrocodeShaderManager::FindShaderByStandardName(qlShaderName_DefaultTransformClip);
  qlShader* stages[4] = {reGetShader(m_dualProjection ? "DualProjectiveTexture" : "ProjectiveTexture"), clip, nullptr,
                         nullptr};
  if (m_debugReceivers) {
    stages[0] = qlxMicrocodeShaderManager::FindShaderByStandardName(qlShaderName_ConstantMaterial);
    if (m_dualProjection) {
      stages[1] = qlxMicrocodeShaderManager::FindShaderByStandardName(qlShaderName_DualTransform);
      stages[2] = clip;
    }
  }
  device->BeginFrame();
  for (int i = 0; i < 4; ++i) device->SetShader(i, stages[i]);
  const uint32_t block = device->GetShaderBlock();
  if (m_textureRegion && m_textureGroup) m_textureRegion->BeginStateBlockCompile(m_textureGroup);
  device->SetTexture(1, nullptr);
  device->SetRenderState(qlRenderState(16), 0);
  device->SetRenderOption(qlRenderOption(6), true);
  device->SetRenderOption(qlRenderOption(7), false);
  device->SetRenderState(qlRenderState(4), 0);
  device->SetRenderState(qlRenderState(6), 3);
  qlMaterial material;
  if (m_debugReceivers) {
    device->SetTexture(0, nullptr);
    device->SetRenderState(qlRenderState(8), 2);
    material.SetDiffuse(qlColor(1.0f, 0.0f, 1.0f, 0.33f));
  } else {
    device->SetTexture(0, m_shadowSurface ? m_shadowSurface->GetTexture() : nullptr);
    // Subtract: the shadow darkens what lies below it.
    device->SetRenderState(qlRenderState(8), 12);
    material.SetDiffuse(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
  }
  device->SetMaterial(material);
  const reCreateFirstStateBlock first;
  const qlVisitor_ApplyShaderBlock apply(block);
  const qlVisitor_ForEachGeometrySet sets(&apply);
  const qlVisitor_ForEachElement elements(&sets);
  if (reTrackSectorManager* sectors = reTrackSectorManager::s_instance)
    for (reTrackSector* sector : sectors->Sectors())
      for (qlSceneNode* receiver : sector->m_shadowList) {
        for (qlSceneNode* n = receiver; n; n = qlSceneUtil::GetNextInTreeTraversal(receiver, n))
          if (qlMeshSurface* surface = dynamic_cast<qlMeshSurface*>(n))
            if (n->GetAttributes() & c_reShadowReceiver) {
              first.Visit(*surface);
              elements.Visit(*surface);
            }
        qlSceneOptimiser::Optimise(receiver, 0x10000001u, nullptr);
      }
  if (m_textureRegion && m_textureGroup) m_textureRegion->EndStateBlockCompile(m_textureGroup);
  device->EndFrame();
}

void reCarShadowManager::RenderProjectedShadow(const mlVector3D& position, const mlMatrix4x4& projection1,
                                               const mlMatrix4x4& projection2, int motionContext, float opacity) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  reTrackSectorManager* sectors = reTrackSectorManager::s_instance;
  reTrackSector* sector = sectors ? sectors->GetClosest(position) : nullptr;
  const int fog = device ? device->GetRenderState(qlRenderState(24)) : 1;
  if (fog != 1) device->SetRenderState(qlRenderState(24), 1);
  const qlColor colour(opacity, opacity, opacity, 1.0f);
  reShader_DualProjectiveTexture::s_color = colour;
  reShader_DualProjectiveTexture::SetProjection1(projection1);
  reShader_DualProjectiveTexture::SetProjection2(projection2);
  reShader_ProjectiveTexture::s_color = colour;
  reShader_ProjectiveTexture::SetProjection(projection1);
  if (sector && g_carShadowApplyTexture && m_sceneDisplay && m_displayLists) {
    m_sceneDisplay->SetNodeList(&sector->m_shadowList);
    m_sceneDisplay->SetMotionContext(motionContext);
    m_displayLists->BeginFrame(*m_sceneDisplay, 0x800, nullptr);
    m_sceneDisplay->Render();
    m_displayLists->EndFrame();
  }
  if (fog != 1) device->SetRenderState(qlRenderState(24), fog);
}

// ------------------------------------------------------------ game manager

gxCarShadowManager::gxCarShadowManager() {
  if (shGameConfig::s_instance) {
    m_debugReceivers = shGameConfig::s_instance->m_activeSetting.m_debugShadowReceivers;
    m_dualProjection = shGameConfig::s_instance->m_activeSetting.m_enable60HzRendering;
  }
}

void gxCarShadowManager::CompileReceiverShaders() {
  qlMeshElement::s_activeStateBlock = 1;
  qlGeometrySet::s_activeShaderBlock = 1;
  reCarShadowManager::CompileReceiverShaders();
  qlMeshElement::s_activeStateBlock = 0;
  qlGeometrySet::s_activeShaderBlock = 0;
}

void gxCarShadowManager::RenderProjectedShadow(const mlVector3D& position, const mlMatrix4x4& projection1,
                                               const mlMatrix4x4& projection2, int motionContext, float opacity) {
  qlMeshElement::s_activeStateBlock = 1;
  qlGeometrySet::s_activeShaderBlock = 1;
  if (reDisplayListManager* lists = GetDisplayLists()) {
    reTrackSurfaceState state;
    state.mode = reTrackSurfaceState::Mode_StateBlockPerNode;
    lists->SetTrackSurfaceState(state);
  }
  reCarShadowManager::RenderProjectedShadow(position, projection1, projection2, motionContext, opacity);
  qlMeshElement::s_activeStateBlock = 0;
  qlGeometrySet::s_activeShaderBlock = 0;
}

void gxCarShadowManager::CacheDisplayListSettings() {
  qlSceneDisplay* display = reCarModelHooks::Get()->GetFirstViewSceneDisplay();
  if (display && GetDisplayLists()) GetDisplayLists()->CacheSettings(*display);
}

void gxCarShadowManager::RestoreDisplayListSettings() {
  qlSceneDisplay* display = reCarModelHooks::Get()->GetFirstViewSceneDisplay();
  if (display && GetDisplayLists()) GetDisplayLists()->RestoreSettings(*display);
}

void reCarShadowManager::AddShadow(reCarShadow* shadow) {
  if (shadow) m_shadows.push_back(shadow);
}

void reCarShadowManager::RemoveAllCars() {
  for (reCarShadow* s : m_shadows) delete s;
  m_shadows.clear();
}

void reCarShadowManager::Update() {
  for (reCarShadow* s : m_shadows) s->Update();
}

void reCarShadowManager::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  const int clamp = device->GetRenderState(qlRenderState(6));
  if (clamp != 3) device->SetRenderState(qlRenderState(6), 3);
  const int blend = device->GetRenderState(qlRenderState(4));
  if (blend != 0) device->SetRenderState(qlRenderState(4), 0);
  // What the batch changes is put back: the vertex-colour width decides how
  // the next immediate geometry is compiled, and a shadow's texture left in
  // stage 0 would be the next draw's.
  const bool wide = device->GetRenderOption(qlRenderOption(15));
  qlTexture* texture = device->GetTexture(0);
  device->SetRenderOption(qlRenderOption(15), true);
  device->SetRenderOption(qlRenderOption(7), false);
  for (reCarShadow* s : m_shadows) s->Render();
  device->SetRenderOption(qlRenderOption(7), true);
  if (!wide) device->SetRenderOption(qlRenderOption(15), false);
  if (device->GetTexture(0) != texture) device->SetTexture(0, texture);
  if (blend != 0) device->SetRenderState(qlRenderState(4), blend);
  if (clamp != 3) device->SetRenderState(qlRenderState(6), clamp);
}

// ------------------------------------------------------------ texture shadow

const int gxCarTextureShadow::s_cullLOD = 4;
const int gxCarTextureShadow::s_accurateLOD = 2;
const float gxCarTextureShadow::s_heightOffset = 0.05f;
const float gxCarTextureShadow::s_maxOpacity = 1.0f;
const float gxCarTextureShadow::s_minOpacity = 0.4f;
const mlVector2D gxCarTextureShadow::s_tlWheelCorner(-0.35f, 0.25f);
const mlVector2D gxCarTextureShadow::s_crWheelCorner(0.35f, 0.0f);

void gxCarTextureShadow::gxQuad::Set(const mlVector2D& c0, const mlVector2D& c1, const mlVector2D& t0,
                                     const mlVector2D& t1) {
  const float x0 = c0.x, y0 = c0.y, x1 = c1.x, y1 = c1.y, y2 = 2.0f * y1 - y0;
  const float p = t0.x, q = t0.y, r = t1.x, s = t1.y;
  const float xs[6] = {x0, x1, x0, x1, x0, x1}, ys[6] = {y0, y0, y1, y1, y2, y2};
  const float us[6] = {p, p, r, r, p, p}, vs[6] = {q, s, q, s, q, s};
  for (int i = 0; i < 6; ++i) {
    position[i] = mlVector3D(xs[i], ys[i], 0.0f);
    uv[i] = mlVector2D(us[i], vs[i]);
  }
}

void gxCarTextureShadow::gxQuad::Render(qlRenderDevicePrimitive* r, const mlTransform& t, uint32_t colour) const {
  r->PrimitiveStartTriStrip();
  for (int i = 0; i < 6; ++i) r->PrimitiveAddTriStripVertex(t.TransformPoint(position[i]), colour, uv[i].x, uv[i].y);
}

gxCarTextureShadow::gxCarTextureShadow(gxCarModel* model, const reCarModelGeometryInfo*)
    : m_model(model), m_texture(nullptr) {
  struct Row {
    mlVector2D c0, c1, t0, t1;
  };
  const mlVector2D w0(0.01f, 0.01f), w1(0.24f, 0.24f);
  const mlVector2D fl(1.5f, 0.72f), fr(1.5f, -0.72f), rl(-1.55f, 0.72f), rr(-1.55f, -0.72f);
  const Row rows[Quad_Count] = {
      {{-2.1f, 0.75f}, {2.5f, 0.0f}, {0.51f, 0.99f}, {0.99f, 0.01f}},
      {fl + s_tlWheelCorner, fl + s_crWheelCorner, w0, w1},
      {fr + s_tlWheelCorner, fr + s_crWheelCorner, w0, w1},
      {rl + s_tlWheelCorner, rl + s_crWheelCorner, w0, w1},
      {rr + s_tlWheelCorner, rr + s_crWheelCorner, w0, w1},
      {{1.8f, 0.75f}, {2.5f, 0.0f}, {0.01f, 0.25f}, {0.49f, 0.61f}},
      {{-2.105f, 0.5f}, {-1.495f, 0.0f}, {0.01f, 0.62f}, {0.49f, 0.99f}},
  };
  for (int i = 0; i < Quad_Count; ++i) m_quads[i].Set(rows[i].c0, rows[i].c1, rows[i].t0, rows[i].t1);
  if (reTextureArchive* archive = reTextureArchive::s_instance) {
    reTextureArchiveDirectoryContext directory(reDirectoryUtil::MakePlatformSpecificTexturePath("effects/").c_str());
    const reTextureArchive::TextureClass saved = archive->GetClassForNewTextures();
    archive->SetClassForNewTextures(reTextureArchive::TextureClass(5));
    m_texture = archive->GetTexture("shadow");
    archive->SetClassForNewTextures(saved);
  }
}

bool gxCarTextureShadow::Prepare(mlTransform* transform, uint32_t* colour, bool drawn[Quad_Count]) const {
  if (!m_model) return false;
  if (m_model->GetIsGhost() && !mgOptions::GetGhostCar()) return false;
  if (m_model->GetLODLevel() >= s_cullLOD || !m_model->IsShown()) return false;
  const reCar* car = m_model->GetCar();
  const reCarPhysics* physics = car ? car->GetPhysics() : nullptr;
  mlVector3D p = m_model->GetPosition();
  const mlQuaternion rotation = m_model->GetOrientation();
  mlQuaternion orientation = rotation;
  if (m_model->GetLODLevel() < s_accurateLOD && physics) {
    const mlVector3D up = rotation.TransformVector(mlVector3D(0.0f, 0.0f, 1.0f));
    mlVector3D n(0.0f, 0.0f, 0.0f);
    float z = 0.0f;
    for (int i = 0; i < 4; ++i) {
      const reCarWheelState* w = physics->GetWheel(i);
      // A wheel in the air has no ground under it: the car's up stands in.
      n += w->m_inContact ? w->m_groundNormal : up;
      z += w->m_contactPoint.z;
    }
    n = n * 0.25f;
    n.Normalise();
    p.z = 0.25f * z;
    const mlVector3D forward = rotation.TransformVector(mlVector3D(1.0f, 0.0f, 0.0f));
    const float heading = std::atan2(forward.y, forward.x);
    orientation = mlQuaternionFromVectorRotation(mlVector3D(0.0f, 0.0f, 1.0f), n) * mlQuaternion(mlAxis_Z, heading);
  }
  if (physics && physics->m_staticData)
    p.x += 0.5f * (physics->m_staticData->wheels[CarWheel_FL].centre.x +
                   physics->m_staticData->wheels[CarWheel_RL].centre.x);
  p.z += s_heightOffset;
  transform->SetRotation(orientation);
  transform->SetTranslation(p);
  // Weighted so the fullest sky gives 0.4 exactly: alpha 102, not 101.
  const float sky = reEnvironmentLink::SkyState();
  float opacity = s_maxOpacity * (1.0f - sky) + s_minOpacity * sky;
  if (m_model->GetRenderAsGhost()) opacity = m_model->GetGhostOpacity();
  *colour = (static_cast<uint32_t>(255.0f * opacity) & 0xFFu) << 24 | 0x00FFFFFFu;
  drawn[Quad_Body] = true;
  for (int i = 0; i < 4; ++i) {
    const reCarWheel* w = m_model->GetCarWheel(i);
    drawn[Quad_WheelFL + i] = w && w->IsAttached();
  }
  drawn[Quad_FrontWing] = !(physics && physics->m_frontWingDamage.m_lost);
  drawn[Quad_RearWing] = !(physics && physics->m_rearWingDamage.m_lost);
  return true;
}

void gxCarTextureShadow::Render() {
  uint32_t colour = 0;
  bool drawn[Quad_Count];
  if (!Prepare(&m_transform, &colour, drawn)) return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderDevicePrimitive* r = device ? device->GetPrimitiveRenderer() : nullptr;
  if (!r) return;
  const int mode = device->GetRenderState(qlRenderState(24));
  if (mode != 0) device->SetRenderState(qlRenderState(24), 0);
  const int blend = device->GetRenderState(qlRenderState(8));
  if (blend != 2) device->SetRenderState(qlRenderState(8), 2);
  reSceneNodeMotionInterpolator* interpolator = m_model->GetMotionInterpolator();
  if (interpolator) interpolator->PreRenderTree();
  device->SetTexture(0, m_texture);
  r->PrimitiveStartTriStripSet();
  for (int i = 0; i < Quad_Count; ++i)
    if (drawn[i]) m_quads[i].Render(r, m_transform, colour);
  r->PrimitiveEndTriStripSet();
  if (interpolator) interpolator->PostRenderTree();
  if (blend != 2) device->SetRenderState(qlRenderState(8), blend);
  if (mode != 0) device->SetRenderState(qlRenderState(24), mode);
}
