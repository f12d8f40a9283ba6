/*
 * Runs the start-light gantry through the scene's update, cull and render steps. Loading hangs the
 * model below the pivot, SetVisible and StartRotateOff set the state, Update times the tip, and
 * Cull places the node from the camera and queues it twice. Render depends on that pair: its first
 * call publishes the gantry's specular values and draws, the second puts the saved ones back.
 * m_culledThisFrame tells the two calls apart.
 */
#include "view/GX_HudStartLights.h"

#include "foundation/BQ_File.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ML_Quaternion.h"
#include "game/RE_GlobalSettings.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_Visitor.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"
#include "view/GX_HeadsUpDisplay.h"

gxHeadsUpDisplayStartLights* gxHeadsUpDisplayStartLights::s_instance = nullptr;

namespace {

constexpr int c_hudsSessionPreStart = 1;
constexpr int c_hudsSessionRacing = 2;
constexpr int c_hudsStartOnGrid = 3;
constexpr int c_hudsSplitScreen = 15;  // the two-player grand prix
constexpr uint32_t c_hudsOptimiseFlags = 0x418B;

bool HudsSixtyHzRendering() {
  return shGameConfig::s_instance && shGameConfig::s_instance->m_activeSetting.m_enable60HzRendering;
}

// The current meta-race's track; the running race's when there is no
// meta-game (the tools).
zorString HudsTrackAbbreviation() {
  mgMetaGame* game = mgMetaGame::s_instance;
  const mgRace* race = game && game->GetMetaRaceCount() > 0 ? game->GetMetaRace() : nullptr;
  if (!race) race = mgRace::s_instance;
  return race && race->GetTrack() ? race->GetTrack()->GetAbbreviation() : zorString();
}

}  // namespace

gxHeadsUpDisplayStartLights::gxHeadsUpDisplayStartLights()
    : m_pivot(nullptr),
      m_model(nullptr),
      m_rotationTimer(0.0f),
      m_rotating(false),
      m_culledThisFrame(false),
      m_savedSpecularColour(1.0f, 1.0f, 1.0f, 1.0f),
      m_savedSpecularPower(0.0f) {
  s_instance = this;
  m_pivot = new qlSceneNodeMotionInterpolator(this);
  AddAttributes(qlSceneNodeAttribute_Visible);
  // The gantry starts hidden until SetVisible adds the tree flag. The bounds are infinite because
  // the node only takes its place during its own Cull, so no earlier bounds test could fit it.
  RemoveAttributes(qlSceneNodeAttribute_VisibleTree);
  SetBoundingVolume(qlSharedBoundingVolumeInfinite);
  SetBoundingVolumeTree(qlSharedBoundingVolumeInfinite);
}

gxHeadsUpDisplayStartLights::~gxHeadsUpDisplayStartLights() {
  // A newer instance may have taken the pointer, so only the current holder clears it.
  if (s_instance == this) s_instance = nullptr;
}

bool gxHeadsUpDisplayStartLights::LoadModel() {
  const zorString hud = zorString("tracksp/") + HudsTrackAbbreviation() + "/hud";
  const reGlobalSettings* settings = reGlobalSettings::GetInstance();
  const bool direct = settings && settings->m_isUsingDataArchive;
  bqZipArchive* zip = nullptr;
  // The file sources are shared state: they are saved here, set to 0 only when the zip has opened,
  // and put back on the way out whether or not the model loaded.
  const bqFileSources sources = bqGetFileSources();
  if (!direct) {
    zip = new bqZipArchive(hud + "/StartLights.zip", zorString());
    // From the gantry's own archive alone: the disc's root holds no model.
    if (zip->IsArchiveOpen()) bqSetFileSources(0);
  }
  qlSceneNode* model = nullptr;
  {
    reTextureArchiveDirectoryContext textures(direct ? hud.c_str() : "");
    if (direct || zip->IsArchiveOpen()) {
      const zorString name = direct ? hud + "/StartLights" : zorString("StartLights");
      model = qlSceneManager::LoadSceneNode(name.c_str(), qlSceneFileFormat_Binary);
    }
    if (model) AttachModel(model);
  }
  bqSetFileSources(sources);
  delete zip;
  return model != nullptr;
}

void gxHeadsUpDisplayStartLights::AttachModel(qlSceneNode* model) {
  if (!model) return;
  m_model = model;
  // The model must hang below the pivot before ApplyShader, which visits the pivot's tree. The
  // shaders go on after the optimiser, so they land on the geometry it leaves.
  model->SetParent(m_pivot, c_qlSceneNodeInsertTail);
  qlSceneOptimiser::Optimise(model, c_hudsOptimiseFlags, nullptr);
  ApplyShader();
}

void gxHeadsUpDisplayStartLights::ApplyShader() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  const bool sixty = HudsSixtyHzRendering();
  // All four slots are set, the unused ones to null, so that nothing left on the device gets into
  // the block applied below. At 60 Hz the dual transform goes in before the clip shader, which
  // moves from slot 1 to slot 2.
  device->SetShader(0, reGetShader("SpecularLighting"));
  device->SetShader(1, sixty ? reGetShader(qlShaderName_DualTransform) : g_defaultTransformClipShader);
  device->SetShader(2, sixty ? g_defaultTransformClipShader : nullptr);
  device->SetShader(3, nullptr);
  const qlVisitor_ApplyShaderBlock apply(device->GetShaderBlock());
  const qlVisitor_ForEachGeometrySet sets(&apply);
  const qlVisitor_ForEachElement elements(&sets);
  const qlVisitor_ForEachMeshSurface surfaces(&elements);
  const qlVisitor_ForEachNodeInTree tree(&surfaces);
  tree.Visit(*m_pivot);
}

void gxHeadsUpDisplayStartLights::SetVisible() {
  AddAttributes(qlSceneNodeAttribute_VisibleTree);
  m_rotating = false;
}

void gxHeadsUpDisplayStartLights::StartRotateOff() {
  // The timer restarts from 0, so a second call during a tip begins it again.
  m_rotating = true;
  m_rotationTimer = 0.0f;
}

void gxHeadsUpDisplayStartLights::Update() {
  if (m_rotating) {
    const reRegionAndBroadcast* region = reRegionAndBroadcast::s_instance;
    m_rotationTimer += region ? region->m_frameTime
                              : (g_hudRaceLinks.framePeriod ? g_hudRaceLinks.framePeriod() : 1.0f / 50.0f);
    // The gantry hides only past 0.5 s, about 26 steps of 1/50 s. The flag is cleared and the tree
    // hidden together, so the model is not seen upright again after the tip.
    if (m_rotationTimer > c_tipTime) {
      m_rotating = false;
      RemoveAttributes(qlSceneNodeAttribute_VisibleTree);
    }
  }
  qlSceneNode::Update();
}

float gxHeadsUpDisplayStartLights::GetTipAngle() const {
  // Halfway through, at 0.25 s, this is -1.178, or -67.5 degrees.
  return m_rotating ? -(c_tipAngle * m_rotationTimer / c_tipTime) : 0.0f;
}

bool gxHeadsUpDisplayStartLights::ConditionsHold() {
  const gxHeadsUpDisplayManager* manager = gxHeadsUpDisplayManager::s_instance;
  const gxHeadsUpDisplay* hud = manager ? manager->GetHeadsUpDisplayOfPlayer(0) : nullptr;
  if (!hud || hud->GetMode() != 0x1 || !hud->IsVisible() || !hud->GetCar()) return false;
  const gxHudRaceLinks& l = g_hudRaceLinks;
  // An unset replay or pause link counts as no, but an unset start location or session state hides
  // the gantry: state 0 is neither of the two accepted.
  if (l.isReplayPlaying && l.isReplayPlaying()) return false;
  if (l.isReplaying && l.isReplaying()) return false;
  if (!l.startLocation || l.startLocation() != c_hudsStartOnGrid) return false;
  const int state = l.sessionState ? l.sessionState() : 0;
  if (state != c_hudsSessionPreStart && state != c_hudsSessionRacing) return false;
  if (l.isPauseCameraOn && l.isPauseCameraOn()) return false;
  return true;
}

float gxHeadsUpDisplayStartLights::HeightFactor(bool fiftyHz, bool splitScreen, bool wide) {
  static const float c_factors[2][2][2] = {
      // [50 Hz][split screen][wide]
      {{7.7f, 7.0f}, {3.9f, 3.1f}},
      {{7.0f, 5.2f}, {3.5f, 2.7f}},
  };
  return c_factors[fiftyHz ? 1 : 0][splitScreen ? 1 : 0][wide ? 1 : 0];
}

float gxHeadsUpDisplayStartLights::CurrentHeightFactor() {
  int type = 0;
  if (g_hudRaceLinks.metaGameType)
    type = g_hudRaceLinks.metaGameType();
  else if (mgMetaGame::s_instance)
    type = mgMetaGame::s_instance->GetType();
  const reRegionAndBroadcast* region = reRegionAndBroadcast::s_instance;
  // Without region data this is false, so the 60 Hz factors apply.
  const bool fifty = region && region->m_broadcast == 1 && !region->m_pal60Hz;
  return HeightFactor(fifty, type == c_hudsSplitScreen, g_isWidescreen);
}

void gxHeadsUpDisplayStartLights::Cull() {
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  const reRenderingInfo* rendering = reRenderingInfo::s_instance;
  if (!info || !rendering || !IsShown() || !ConditionsHold()) return;

  const float d = CurrentHeightFactor();
  const float t = rendering->GetTanHalfFov();
  // The renderer's field of view is the horizontal one: the factor is a
  // fraction of the view's half-height, so it is taken of the vertical
  // half-angle, or the gantry would float off the top of a 4:3 picture.
  const reCameraFrustum& frustum = rendering->GetCameraFrustum();
  const float tv = frustum.m_verticalCos > 0.0f ? frustum.m_verticalSin / frustum.m_verticalCos : t;
  const mlVector3D& p = rendering->GetCameraPosition();
  // At 10 units ahead the view's half-height is 10 * tv, so d counts tenths of it: 7.7 puts the
  // gantry 77% of the way from the centre to the top edge.
  SetPosition(p + rendering->GetCameraForward() * 10.0f + rendering->GetCameraUp() * (d * tv));
  // The view's width at a fixed distance grows with t, and the scale with it: 0.85 at t = 0.5, 1.7
  // at t = 1.
  SetScale(1.7f * t);
  const qlSceneDisplay* display = rendering->GetSceneDisplay();
  const qlCamera* camera = display ? display->GetCamera() : nullptr;
  const mlTransform* own = camera ? camera->GetLocalToParentTransformPointer() : nullptr;
  SetOrientation(own ? own->GetRotation() : mlQuaternionIdentity);
  if (m_model) {
    // GetTipAngle is measured from upright, so the model is reset first; without that, each cull
    // would add the whole angle to the last.
    m_model->SetOrientation(mlQuaternionIdentity);
    if (m_rotating) m_model->Rotate(RotationType_Local, mlAxis_Y, GetTipAngle());
  }

  qlSceneNode::Cull();
  // Once more after the model, so that Render can put the shared specular
  // lighting back once the model is drawn.
  if (qlDisplayList* list = info->GetDisplayList(GetDisplayListIndex())) {
    const mlMatrix3x4 matrix = info->GetMatrixStackDepth() > 0 ? info->CurrentMatrix() : mlMatrix3x4Identity;
    list->Add(*this, matrix, 0);
  }
  // Set once both entries are queued, so Render's next call takes the drawing branch.
  m_culledThisFrame = true;
}

void gxHeadsUpDisplayStartLights::Render() {
  if (m_culledThisFrame) {
    // The saved values are read just before the change, so the second call restores what the scene
    // had in force at this point of the drawing.
    m_savedSpecularPower = *g_materialStateSource_specularPower.GetValue();
    m_savedSpecularColour = *g_materialStateSource_specularColour.GetValue();
    g_materialStateSource_specularPower.Publish(c_specularPower);
    g_materialStateSource_specularColour.Publish(qlColor(0.5f, 0.5f, 0.5f, 0.5f));
    // Cleared for the second call, which must take the other branch.
    m_culledThisFrame = false;
    qlSceneNode::Render();
  } else {
    g_materialStateSource_specularPower.Publish(m_savedSpecularPower);
    g_materialStateSource_specularColour.Publish(m_savedSpecularColour);
  }
}
