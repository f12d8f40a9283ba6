/*
 * Builds and runs the scene tree of one car: body, wings, wheels, driver, shadow, camera
 * positions, and the half car that can stand in for the body. Loading creates the parts detached
 * and gives their nodes render behaviours, and AttachWheelsAndDriver then hangs them in the car.
 * Startup ties the model to a car and an entrant, Update turns light level and ghost distance into
 * shading values once per call, and Shutdown undoes the tie. Much of the code shares
 * m_geometryInfo, which CreateWheels looks up, and the element state block slots: 4 for shadows
 * and 5 for ghosts.
 */
#include "racerender/GX_CarModel.h"

#include <cmath>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Team.h"
#include "race/RE_Entrant.h"
#include "racerender/GX_CarRenderBehaviours.h"
#include "racerender/GX_CarWheel.h"
#include "racerender/GX_TachoAnimation.h"
#include "racerender/RE_AnimationDriver.h"
#include "racerender/RE_AnimationManager.h"
#include "racerender/RE_CarEffectsLink.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "racerender/RE_CarShadowManager.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_DisplayList_GhostCar.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_ModelCloneMap.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"

// The two minimums are the low ends of the diffuse and ambient blends. The reflectivity factor is
// a floor for the light level that Update uses for reflections.
const float gxCarModel::s_minDiffuse = 0.13f;
const float gxCarModel::s_minAmbient = 0.13f;
const float gxCarModel::s_reflectivityFactor = 0.26f;
const float gxCarEngineEmitters::s_threshold = 0.3f;

namespace {
// These three tables are indexed by CarWheel, so their order must stay front left, front right,
// rear left, rear right.
const char* const c_gxStrutNames[4] = {"FLSus", "FRSus", "RLSus", "RRSus"};
const char* const c_gxWheelModelNames[4] = {"wheel_FL", "wheel_FR", "wheel_RL", "wheel_RR"};
const char* const c_gxWheelNodeNames[4] = {"FLWhl", "FRWhl", "RLWhl", "RRWhl"};
constexpr uint32_t c_gxVisibleBits = qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree;
constexpr uint32_t c_gxSharedTextures = 0x80000;
constexpr uint32_t c_gxShadowReceiverMark = 0x100000;
constexpr uint32_t c_gxHalfCarFlag = 0x4000000;

// Falls back to default settings when no configuration exists. The fallback is static because a
// reference to it is handed out.
const shGameConfigSetting& GxCarConfig() {
  static const shGameConfigSetting s_defaults;
  return shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting : s_defaults;
}

// Visits the root as well as what lies below it. The next node is looked up after f has run, so f
// must leave the node in place in the tree and must not delete it.
template <typename F>
void GxForEachNode(qlSceneNode* root, F f) {
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n)) f(n);
}

template <typename F>
void GxForEachElement(qlSceneNode* root, F f) {
  GxForEachNode(root, [&](qlSceneNode* n) {
    if (qlMeshSurface* m = dynamic_cast<qlMeshSurface*>(n))
      for (int e = 0; e < m->GetElementCount(); ++e) f(m->GetElement(e));
  });
}

// Accepts null, so callers can pass a part the model may not have.
void GxSetVisible(qlSceneNode* n, uint32_t bits, bool on) {
  if (!n) return;
  if (on)
    n->AddAttributes(bits);
  else
    n->RemoveAttributes(bits);
}

// The damage model's report; a front wing it has knocked off stays off.
bool GxFrontWingOff(const reCar* car) { return car && car->GetPhysics() && car->GetPhysics()->m_frontWingDamage.m_lost; }

struct GxCamera {
  mlVector3D position, lookAt;
  float fov;
};
// Positions 0 to 4 look towards positive x and 5 to 9 towards negative x. AdjustCameraPosition
// goes back to this table when split screen ends.
const GxCamera c_gxDefaultCameras[10] = {
    {{-7.07f, 0, 2.21f}, {0, 0, 1.14f}, 60.0f},    {{-5.0f, 0, 1.65f}, {0, 0, 0.73f}, 65.0f},
    {{-0.2f, 0, 1.0f}, {0.3f, 0, 0.9f}, 60.0f},    {{-0.01f, 0, 0.86f}, {0.31f, 0, 0.82f}, 72.5f},
    {{1.0f, 0, 0.9f}, {4.05f, 0, 0.89f}, 80.0f},   {{7.07f, 0, 1.9f}, {0, 0, 1.14f}, 60.0f},
    {{5.35f, 0, 1.66f}, {-0.4f, 0, 0.73f}, 65.0f}, {{0.2f, 0, 1.0f}, {-0.3f, 0, 0.9f}, 65.0f},
    {{0.9f, 0, 0.75f}, {-0.3f, 0, 0.78f}, 72.5f},  {{-1.0f, 0, 0.9f}, {-4.05f, 0, 0.89f}, 80.0f},
};
}  // namespace

// Each start value lies 0.2 above its end value. For a player, entries 0 and 1 drop from 0.6 and
// 0.4 to 0.5 and 0.3 on the road alone; the values for other surfaces keep the common figures.
void gxSkidder::GetThresholdValues(bool player, float* startRoad, float* endRoad, float* startOther,
                                   float* endOther) {
  const float start[4] = {0.6f, 0.6f, 0.5f, 0.5f}, end[4] = {0.4f, 0.4f, 0.3f, 0.3f};
  for (int i = 0; i < 4; ++i) {
    startRoad[i] = startOther[i] = start[i];
    endRoad[i] = endOther[i] = end[i];
  }
  if (player) startRoad[0] = startRoad[1] = 0.5f, endRoad[0] = endRoad[1] = 0.3f;
}

// ------------------------------------------------------------ engine haze

gxCarEngineEmitters::gxCarEngineEmitters(reCarModel* model)
    : m_model(model), m_emitter(nullptr), m_emitting(false), m_interval(0.0f) {
  SetName("gxCarEngineEmitters");
  // The emitter stays null when heat haze is off, the model has no car or there is no effects
  // link. Update then still works out its state and skips the call to the link.
  if (GxCarConfig().m_enableHeatHaze && model && model->GetCar())
    if (reCarEffectsLink* link = reCarEffectsLink::Get())
      m_emitter = link->CreateHeatHazeEmitter(model->GetCar()->GetPhysics());
}

gxCarEngineEmitters::~gxCarEngineEmitters() {
  if (m_emitter)
    if (reCarEffectsLink* link = reCarEffectsLink::Get()) link->DestroyHeatHazeEmitter(m_emitter);
}

// Emits at or below the threshold speed, with an interval that grows with speed. At rest it is 1 /
// (66.67 * 0.3) = 0.05, and at speed 0.15 it is 1 / (66.67 * 0.15) = 0.1. Above 0.3 emission is
// off and the interval is 0.
void gxCarEngineEmitters::Update() {
  const reCar* car = m_model ? m_model->GetCar() : nullptr;
  if (!car || !car->GetPhysics()) return;
  const float speed = car->GetPhysics()->GetParticle()->GetSpeed();
  m_emitting = speed <= s_threshold;
  m_interval = m_emitting ? 1.0f / ((20.0f / s_threshold) * (s_threshold - speed)) : 0.0f;
  if (m_emitter)
    if (reCarEffectsLink* link = reCarEffectsLink::Get())
      link->UpdateHeatHaze(m_emitter, qlSceneUtil::GetWorldSpacePosition(this), m_emitting, m_interval);
}

// ------------------------------------------------------------ car model

gxCarModel::gxCarModel()
    : m_frontWing(nullptr),
      m_rearWing(nullptr),
      m_engineEmitters(nullptr),
      m_geometryInfo(nullptr),
      m_teamTextureGroup(nullptr),
      m_halfCar(nullptr),
      m_halfCarShown(false),
      m_halfCarEnabled(false),
      m_renderAsGhost(false),
      m_forcedGhost(false),
      m_ghostOpacity(1.0f),
      m_projectedShadow(nullptr),
      m_tachoAnimation(nullptr) {
  // Seven falling fractions, one per level of detail. Update compares the resulting level with 0
  // for the driver and with 3 for the wheels.
  static const float c_fractions[7] = {1.0f, 0.75f, 0.52f, 0.325f, 0.13f, 0.05f, 0.025f};
  SetLODPercents(c_fractions, 7);
  InitialiseDefaultCameraPosition();
}

gxCarModel::~gxCarModel() {
  if (m_projectedShadow)
    if (reCarEffectsLink* link = reCarEffectsLink::Get()) link->DestroyShadow(m_projectedShadow);
  m_projectedShadow = nullptr;
  // A driver and wheel nodes never attached to the car are trees of their
  // own.
  if (m_driver && !m_driver->GetParent()) delete m_driver;
  m_driver = nullptr;
  for (int i = 0; i < 4; ++i)
    if (m_wheels[i] && m_wheels[i]->GetWheelNode() && !m_wheels[i]->GetWheelNode()->GetParent()) {
      // The node is read out first, because the wheel that gives access to it is deleted before
      // it.
      qlSceneNode* node = m_wheels[i]->GetWheelNode();
      delete m_wheels[i];
      m_wheels[i] = nullptr;
      delete node;
    }
}

// Gives null both for a missing wheel and for one that is not a gxCarWheel, so callers need a
// single test.
gxCarWheel* gxCarModel::GetGameWheel(int i) const { return dynamic_cast<gxCarWheel*>(m_wheels[i]); }

// The search by name is not const, hence the cast; the result is null when the model has no such
// strut.
qlSceneNode* gxCarModel::GetSuspensionStrut(CarWheel wheel) const {
  return const_cast<gxCarModel*>(this)->FindNodeCaseInsensitive(c_gxStrutNames[wheel]);
}

// Clears the split flag along with the positions, since AdjustCameraPosition takes a clear flag to
// mean that no split screen offsets are applied.
void gxCarModel::InitialiseDefaultCameraPosition() {
  for (int i = 0; i < 10; ++i) {
    m_cameraPositions.position[i] = c_gxDefaultCameras[i].position;
    m_cameraPositions.lookAt[i] = c_gxDefaultCameras[i].lookAt;
    m_cameraPositions.fieldOfView[i] = c_gxDefaultCameras[i].fov;
  }
  m_cameraPositions.splitScreen = false;
}

// Switches the camera set when split screen begins or ends. The splitScreen flag records which set
// is in place, so repeated calls change nothing and the relative offsets below are not added
// twice. Split needs exactly two player entrants and more than one active view.
void gxCarModel::AdjustCameraPosition() {
  reCarModelHooks* hooks = reCarModelHooks::Get();
  const bool split = hooks->GetPlayerEntrantCount() == 2 && hooks->GetActiveViewCount() > 1;
  reCarModelCameraPosition& c = m_cameraPositions;
  auto set = [&c](int i, const mlVector3D& p, const mlVector3D& l, float fov) {
    c.position[i] = p;
    c.lookAt[i] = l;
    c.fieldOfView[i] = fov;
  };
  if (split && !c.splitScreen) {
    c.splitScreen = true;
    set(0, mlVector3D(-9.05f, 0, 2.0f), mlVector3D(0, 0, 1.37f), 80.0f);
    set(1, mlVector3D(-7.48f, 0, 1.73f), mlVector3D(0, 0, 1.23f), 72.5f);
    // Position 2 is shifted instead of replaced: by default its x goes from -0.2 to -0.51 and its
    // field of view from 60 to 67.5.
    c.position[2].x -= 0.31f;
    c.fieldOfView[2] += 7.5f;
    set(3, mlVector3D(-0.36f, 0, 0.86f), mlVector3D(0.31f, 0, 0.82f), 85.0f);
    set(4, mlVector3D(1.0f, 0, 0.75f), mlVector3D(4.05f, 0, 0.75f), 80.0f);
    set(5, mlVector3D(9.05f, 0, 2.0f), mlVector3D(0, 0, 1.37f), 80.0f);
    set(6, mlVector3D(7.48f, 0, 1.73f), mlVector3D(0, 0, 1.06f), 72.5f);
    c.fieldOfView[7] += 7.5f;
    c.fieldOfView[8] = 85.0f;
    set(9, mlVector3D(-1.0f, 0, 0.75f), mlVector3D(-4.05f, 0, 0.76f), 80.0f);
  } else if (!split && c.splitScreen) {
    c.splitScreen = false;
    // Taken before the loop, which overwrites the field of view of position 7. Subtracting the
    // offsets, rather than restoring the table, keeps whatever else was changed in these values:
    // 67.5 - 7.5 gives 60 again for position 2.
    const mlVector3D p2 = c.position[2];
    const float fov2 = c.fieldOfView[2], fov7 = c.fieldOfView[7];
    for (int i = 0; i < 10; ++i)
      if (i != 2) set(i, c_gxDefaultCameras[i].position, c_gxDefaultCameras[i].lookAt, c_gxDefaultCameras[i].fov);
    c.position[2] = mlVector3D(p2.x + 0.31f, p2.y, p2.z);
    c.fieldOfView[2] = fov2 - 7.5f;
    c.fieldOfView[7] = fov7 - 7.5f;
  }
}

const gxTeamParameters& gxCarModel::GetTeamParameters(int team) {
  static const qlColor c_hub(1.0f, 1.0f, 1.0f, 1.0f);
  const mlVector2D a(0.390625f, -0.703125f), b(0.390625f, -0.2421875f), z(0.0f, 0.0f);
  static const gxTeamParameters s_table[c_teamCount] = {
      {1.5f, 12.0f, 1.5f, 0.75f, 0.45f, 0.95f, a, c_hub}, {1.0f, 12.0f, 1.0f, 0.75f, 0.45f, 0.85f, b, c_hub},
      {1.5f, 12.0f, 1.5f, 0.85f, 0.37f, 0.85f, z, c_hub}, {1.1f, 13.3f, 1.65f, 0.85f, 0.41f, 0.95f, b, c_hub},
      {1.5f, 12.0f, 1.5f, 0.75f, 0.45f, 0.95f, a, c_hub}, {1.5f, 12.0f, 1.5f, 0.75f, 0.45f, 0.95f, b, c_hub},
      {2.0f, 14.0f, 1.4f, 0.85f, 0.45f, 0.85f, z, c_hub}, {1.5f, 12.0f, 1.4f, 0.85f, 0.37f, 0.85f, b, c_hub},
      {1.5f, 12.0f, 1.0f, 0.75f, 0.4f, 0.95f, z, c_hub},  {0.9f, 13.0f, 1.5f, 0.9f, 0.43f, 0.85f, a, c_hub},
      {1.0f, 12.0f, 1.0f, 0.75f, 0.45f, 0.85f, a, c_hub}, {1.5f, 10.0f, 1.5f, 0.6f, 0.4f, 0.85f, a, c_hub},
  };
  // The check has to come before the lookup, as the team number indexes the table directly.
  if (team < 0 || team >= c_teamCount) zorFATAL("gxCarModel::SetTeamParameters -- team %d is not 0 to 11\n", team);
  return s_table[team];
}

// Sets up the four blends from the fixed minimums and the team's figures, with Recompute deriving
// their values. Update later feeds in the light. Hub settings go to the wheels that exist at the
// time of the call, so the wheels must be created first.
void gxCarModel::SetTeamParameters(int team) {
  const gxTeamParameters& p = GetTeamParameters(team);
  m_diffuse = reCarModelBlend{s_minDiffuse, p.diffuse, 0.0f, 1.0f};
  m_ambient = reCarModelBlend{s_minAmbient, p.ambient, 0.0f, 1.0f};
  m_reflectivity = reCarModelBlend{0.0f, p.reflectivity, 0.0f, 1.0f};
  m_specularIntensity = reCarModelBlend{0.0f, p.specularIntensity, 0.0f, 1.0f};
  for (reCarModelBlend* b : {&m_diffuse, &m_ambient, &m_reflectivity, &m_specularIntensity}) b->Recompute();
  m_fresnel = p.fresnel;
  m_specularPower = p.specularPower;
  for (int i = 0; i < 4; ++i)
    if (gxCarWheel* w = GetGameWheel(i)) w->SetHubParams(p.hubOffset, p.hubColour);
}

// Prepares the half car's descriptions before the normal load; the half car itself is loaded later
// by LoadHalfCarModel. Its model name is "half" put before the car's, so "car" gives "halfcar".
bool gxCarModel::Load(const zorString& name, const zorString& directory, const zorString& extra, int levels) {
  m_halfCarDescription = ModelDescription("half" + name, directory, 0);
  m_halfCarDescription.m_loadOptions = 40;
  m_halfCarCloneDescription = m_halfCarDescription;
  // When the clone map has an entry for the half car, the second description names the source
  // model instead. LoadHalfCarModel needs both to drop the sources from the archive.
  if (reModelCloneMapDatabase* maps = reModelCloneMapDatabase::s_instance)
    if (const reModelCloneMap* map = maps->GetCloneMap(m_halfCarDescription.m_modelName.c_str(), directory.c_str())) {
      m_halfCarCloneDescription.m_modelName = map->m_sourceFilename;
      m_halfCarCloneDescription.m_archiveName = map->m_sourceArchiveName;
      m_halfCarCloneDescription.m_directory = map->m_sourcePathname;
    }
  return reCarModel::Load(name, directory, extra, levels);
}

// Returns the box relative to the wing's pivot. With a box from x 2.0 to 3.0 and a pivot at x 2.5,
// the result runs from -0.5 to 0.5. Wing numbers other than 0 and 1 give a zero box.
void gxCarModel::GetWingBox(int wing, mlVector3D* minimum, mlVector3D* maximum) const {
  qlBoundingBox box;
  box.minimum = box.maximum = mlVector3D(0.0f, 0.0f, 0.0f);
  if (m_geometryInfo && wing == 0) m_geometryInfo->GetFrontWingBoundingBox(&box);
  if (m_geometryInfo && wing == 1) m_geometryInfo->GetRearWingBoundingBox(&box);
  // The record measures the wing in the car; the piece that flies wants it
  // about the wing node, which hangs at the wing's middle. No box stays zero.
  const bool none = box.minimum.x == 0.0f && box.minimum.y == 0.0f && box.minimum.z == 0.0f;
  // The range test also keeps the wing number from indexing outside the two pivots.
  const mlVector3D pivot = none || wing < 0 || wing > 1 ? mlVector3D(0.0f, 0.0f, 0.0f) : m_wingPivot[wing];
  *minimum = box.minimum - pivot;
  *maximum = box.maximum - pivot;
}

// Prefers the measured centres in the geometry record and falls back to the base class when there
// is none.
void gxCarModel::GetDamageWheelCentres(mlVector3D centres[4]) const {
  if (m_geometryInfo) {
    m_geometryInfo->GetWheelCentres(centres);
    return;
  }
  reCarWheelModel::GetDamageWheelCentres(centres);
}

// Reaches the gxCarWingOffset that LoadModelParts installed as the wing's cull behaviour. Without
// the wing or that behaviour the call does nothing.
void gxCarModel::SetWingOffset(int wing, const mlVector3D& offset) {
  qlSceneNode* node = GetWingNode(wing);
  if (gxCarWingOffset* b = node ? dynamic_cast<gxCarWingOffset*>(node->GetCullBehaviour()) : nullptr) b->SetOffset(offset);
}

// Works through the wing's render behaviour, so the node itself keeps its place in the tree and
// its attributes.
void gxCarModel::SetWingAttached(int wing, bool attached) {
  qlSceneNode* node = GetWingNode(wing);
  if (gxCarWingRenderBehaviour* b = node ? dynamic_cast<gxCarWingRenderBehaviour*>(node->GetRenderBehaviour()) : nullptr)
    b->SetIntact(attached);
}

// Finds the named parts and gives nodes their behaviours. Particular behaviours go on first,
// because the final walks fill in the reflective one wherever a node still has none. The nodes own
// their behaviours, so each needs an object of its own.
bool gxCarModel::LoadModelParts(const reModelDescription&) {
  m_frontWing = FindNodeCaseInsensitive("FWing");
  m_rearWing = FindNodeCaseInsensitive("RWing");
  // Where each wing hangs on the body, which sits at the car's origin.
  for (int w = 0; w < 2; ++w) {
    const qlSceneNode* wing = w == 0 ? m_frontWing : m_rearWing;
    const mlTransform* t = wing ? wing->GetLocalToParentTransformPointer() : nullptr;
    // GetWingBox subtracts this pivot later; a missing wing, or one without a transform, gets a
    // zero pivot.
    m_wingPivot[w] = t ? t->GetTranslation() : mlVector3D(0.0f, 0.0f, 0.0f);
  }
  for (qlSceneNode* wing : {m_frontWing, m_rearWing})
    if (wing) wing->SetCullBehaviour(new gxCarWingOffset(), qlSceneNodeBehaviourUsage_Owned);
  SetRenderBehaviour(new gxCarReflectiveBehaviour(this), qlSceneNodeBehaviourUsage_Owned);
  if (qlSceneNode* bits = FindNodeCaseInsensitive("Bits"))
    bits->SetRenderBehaviour(new gxCarReflectiveBehaviour(this), qlSceneNodeBehaviourUsage_Owned);
  m_body = FindNodeCaseInsensitive("Carbody");
  for (qlSceneNode* wing : {m_frontWing, m_rearWing})
    if (wing) wing->SetRenderBehaviour(new gxCarWingRenderBehaviour(this), qlSceneNodeBehaviourUsage_Owned);
  for (int i = 0; i < 4; ++i)
    if (qlSceneNode* strut = GetSuspensionStrut(CarWheel(i)))
      strut->SetRenderBehaviour(new gxCarReflectiveBehaviour(this), qlSceneNodeBehaviourUsage_Owned);
  auto dress = [this](qlSceneNode* n) {
    if (!n->GetRenderBehaviour()) n->SetRenderBehaviour(new gxCarReflectiveBehaviour(this), qlSceneNodeBehaviourUsage_Owned);
  };
  // The wheels are walked on their own because AttachWheelsAndDriver is what hangs them under the
  // car; the walk from the car root would miss detached ones.
  for (int i = 0; i < 4; ++i)
    if (m_wheels[i] && m_wheels[i]->GetWheelNode()) GxForEachNode(m_wheels[i]->GetWheelNode(), dress);
  GxForEachNode(this, dress);
  return true;
}

// Clones the shared driver for this car and returns null when there is no manager or no clone. The
// steering wheel and helmet get their own behaviours first, and the remaining nodes then get the
// diffuse one.
qlSceneNode* gxCarModel::CreateDriver(const reModelDescription&) {
  reAnimationManager* animation = reAnimationManager::GetInstance();
  reAnimationDriver* driver = animation ? animation->CloneDriver() : nullptr;
  if (!driver) return nullptr;
  driver->SetCarModel(this);
  if (qlSceneNode* wheel = driver->FindNodeCaseInsensitive("Wheel_geo")) {
    // The wheel node owns this object. m_tachoAnimation is a plain pointer for Startup to use and
    // must not outlive the driver.
    m_tachoAnimation = new gxTachoAnimation(this, 64, 16, -7, 4, true);
    wheel->SetRenderBehaviour(m_tachoAnimation, qlSceneNodeBehaviourUsage_Owned);
  }
  if (qlSceneNode* helmet = driver->FindNodeCaseInsensitive("Helmet_geo"))
    helmet->SetRenderBehaviour(new gxCarReflectiveBehaviour(this), qlSceneNodeBehaviourUsage_Owned);
  GxForEachNode(driver, [this](qlSceneNode* n) {
    if (!n->GetRenderBehaviour()) n->SetRenderBehaviour(new gxCarDiffuseBehaviour(this), qlSceneNodeBehaviourUsage_Owned);
  });
  return driver;
}

// Loads four separate wheel models and places each at its measured centre. A missing geometry
// record is fatal, since the centres come from it. A wheel that fails to load leaves its output
// null, which is why other methods test m_wheels before use.
void gxCarModel::CreateWheels(const reModelDescription& description, reCarWheel** fl, reCarWheel** fr,
                              reCarWheel** rl, reCarWheel** rr) {
  reCarModelGeometryInfoDatabase* db = reCarModelGeometryInfoDatabase::s_instance;
  m_geometryInfo =
      db ? db->GetCarModelGeometryInfo(description.m_modelName.c_str(), description.m_directory.c_str()) : nullptr;
  if (!m_geometryInfo)
    zorFATAL("Failed to find Model Geometry Info for <%s>\n", description.m_modelName.c_str());
  mlVector3D centres[4];
  m_geometryInfo->GetWheelCentres(centres);
  reCarWheel** out[4] = {fl, fr, rl, rr};
  reModelArchive* archive = reModelArchive::s_instance;
  for (int i = 0; i < 4; ++i) {
    *out[i] = nullptr;
    const reModelDescription d(c_gxWheelModelNames[i], "", description.m_directory.c_str(), 0x10080, 3, 7);
    qlSceneNode* root = archive ? archive->Load(d) : nullptr;
    qlSceneNode* node = root ? root->FindNodeCaseInsensitive(c_gxWheelNodeNames[i]) : nullptr;
    if (!node) {
      zorTraceOutput("warning: wheel model \"%s\" in \"%s\" has no \"%s\"\n", c_gxWheelModelNames[i],
                     description.m_directory.c_str(), c_gxWheelNodeNames[i]);
      delete root;
      continue;
    }
    if (node != root) {
      // The wheel node is taken out of the loaded tree before the rest is deleted, so that it does
      // not go with it.
      node->SetParent(nullptr, 0);
      delete root;
    }
    reMeshDetailManager::AttachController(node, this);
    mlTransform t;
    // The centre is measured in the car, so it serves directly as the wheel's local position under
    // its parent.
    t.SetTranslation(centres[i]);
    node->SetLocalToParentTransform(t);
    *out[i] = CreateWheel(node, CarWheel(i));
  }
}

reCarWheel* gxCarModel::CreateWheel(qlSceneNode* wheelNode, CarWheel wheel) {
  return new gxCarWheelPS2(wheelNode, this, wheel);
}

// Hangs the parts under the motion parent. From then on they have a parent, and the destructor
// leaves them to the tree instead of deleting them itself.
void gxCarModel::AttachWheelsAndDriver() {
  qlSceneNode* parent = GetMotionParent();
  if (m_driver) {
    m_driver->SetParent(parent, c_qlSceneNodeInsertTail);
    // The whole driver is marked first and the mark then taken off the helmet and visor, which
    // leaves these two nodes as the exceptions.
    GxForEachNode(m_driver, [](qlSceneNode* n) { n->AddAttributes(c_gxSharedTextures); });
    for (const char* own : {"Helmet_geo", "Visor_geo"})
      if (qlSceneNode* n = m_driver->FindNodeCaseInsensitive(own)) n->RemoveAttributes(c_gxSharedTextures);
  }
  for (int i = 0; i < 4; ++i) {
    qlSceneNode* node = m_wheels[i] ? m_wheels[i]->GetWheelNode() : nullptr;
    if (!node) continue;
    node->SetParent(parent, c_qlSceneNodeInsertTail);
    GxForEachNode(node, [](qlSceneNode* n) { n->AddAttributes(c_gxSharedTextures); });
  }
}

// Gives a player's car a projected shadow when the setting is on and both the effects link and a
// car are present. Otherwise the car gets a texture shadow through the shadow manager. The early
// return keeps it from having both.
void gxCarModel::CreateShadow(const reCarModelGeometryInfo* info, bool player) {
  if (GxCarConfig().m_enableProjectedCarShadow && player) {
    reCarEffectsLink* link = reCarEffectsLink::Get();
    if (link && m_car) {
      // An earlier projected shadow is destroyed first, as the pointer is about to be overwritten.
      if (m_projectedShadow) link->DestroyShadow(m_projectedShadow);
      m_projectedShadow = link->CreateShadow(m_car->GetPhysics());
      return;
    }
  }
  if (reCarShadowManager* manager = reCarShadowManager::s_instance)
    manager->AddShadow(new gxCarTextureShadow(this, info));
}

reSkidder* gxCarModel::CreateSkidder(reCarPhysics& physics, bool player) {
  reCarEffectsLink* link = reCarEffectsLink::Get();
  return link ? link->CreateGameSkidder(&physics, player) : nullptr;
}

// Puts the emitters level with the rear axle and on the car's centre line: a rear left wheel at
// (-1.6, 0.7, 0.3) gives (-1.6, 0, 0.3). Without that wheel they sit at the origin.
// m_engineEmitters must exist, so Startup calls this right after creating it.
void gxCarModel::PlaceEngineEmitters() {
  mlVector3D p(0.0f, 0.0f, 0.0f);
  if (m_wheels[CarWheel_RL] && m_wheels[CarWheel_RL]->GetWheelNode())
    p = m_wheels[CarWheel_RL]->GetWheelNode()->GetPosition();
  p.y = 0.0f;
  m_engineEmitters->SetPosition(p);
}

// Returns false when there is no driver or it is not a reAnimationDriver, so the caller can tell
// that nothing moved.
bool gxCarModel::SetDriverToNeutralPosition() {
  reAnimationDriver* driver = dynamic_cast<reAnimationDriver*>(m_driver);
  if (!driver) return false;
  driver->SetDriverToNeutralPosition();
  return true;
}

// Ties the model to a car and an entrant, and may be called again for another car. The base class
// runs before the parts that depend on the car are made.
void gxCarModel::Startup(reCar* car, bool shown, const reEntrant* entrant, const reCarModelGeometryInfo*) {
  // A previous car must stop pointing here before this model is given to a new one.
  if (m_car && m_car != car) m_car->SetCarModel(nullptr);
  reCarModel::Startup(car, shown, entrant, nullptr);
  if (car) car->SetCarModel(this);
  // An entrant of another type, or one without a team, leaves the present team parameters in
  // place.
  if (const mgEntrant* e = dynamic_cast<const mgEntrant*>(entrant))
    if (const mgTeam* team = e->GetTeam()) SetTeamParameters(team->GetID());
  // Passing null when there is no engine keeps the tacho from holding on to the state of an
  // earlier car.
  if (m_tachoAnimation)
    m_tachoAnimation->SetEngine(car && car->GetPhysics() ? &car->GetPhysics()->m_engineState : nullptr);
  // Rebuilt on each start because the constructor takes its haze emitter from the model's current
  // car.
  delete m_engineEmitters;
  m_engineEmitters = nullptr;
  if (car) {
    m_engineEmitters = new gxCarEngineEmitters(this);
    m_engineEmitters->SetParent(this, c_qlSceneNodeInsertTail);
    PlaceEngineEmitters();
  }
  AdjustCameraPosition();
  // This is what lets LoadHalfCarModel do any work; for other entrants it returns at once.
  if (entrant && entrant->GetType() == reEntrant::Type_Player && GxCarConfig().m_enableHalfCarModel)
    m_halfCarEnabled = true;
  m_renderAsGhost = false;
  m_forcedGhost = false;
  // The test on m_contrail keeps a repeated start from creating a second set; Shutdown clears the
  // pointer.
  if (car && !m_contrail && m_geometryInfo)
    if (reCarEffectsLink* link = reCarEffectsLink::Get())
      m_contrail = link->CreateContrails(this, m_geometryInfo, car->GetPhysics());
  // The car tree is registered here alone, before the race finalises its
  // display lists; registering again would count its elements twice.
  if (reDisplayListManager* lists = reCarModelHooks::Get()->GetRaceDisplayListManager())
    lists->RegisterTreeInDisplayList(*this, 9, m_teamTextureGroup, nullptr);
  SetDisplayListIndex(11);
}

// Releases what Startup and the effects link created, then lets the base class finish. Pointers
// are cleared as they are released, so a second call finds nothing left to free.
void gxCarModel::Shutdown() {
  delete m_engineEmitters;
  m_engineEmitters = nullptr;
  // Moves the front struts and wing back to the full body before the half car is deleted; left
  // under it, they would be lost with that tree.
  ShowHalfCarModel(false);
  m_halfCarEnabled = false;
  delete m_halfCar;
  m_halfCar = nullptr;
  if (m_projectedShadow)
    if (reCarEffectsLink* link = reCarEffectsLink::Get()) link->DestroyShadow(m_projectedShadow);
  m_projectedShadow = nullptr;
  if (m_contrail)
    if (reCarEffectsLink* link = reCarEffectsLink::Get()) link->DestroyContrails(m_contrail);
  m_contrail = nullptr;
  if (m_car) m_car->SetCarModel(nullptr);
  reCarModel::Shutdown();
}

// The full body comes back first, so the base class resets the car with its parts in their usual
// places.
void gxCarModel::Reset() {
  ShowHalfCarModel(false);
  reCarModel::Reset();
}

bool gxCarModel::GetIsGhost() const { return m_forcedGhost || reCarModel::GetIsGhost(); }

// Sets visibility, ghost state and detail, runs the base update, then works out the shading blends
// from the light level. The part after the base update needs a car.
void gxCarModel::Update() {
  reCarModelHooks* hooks = reCarModelHooks::Get();
  const bool subject = hooks->IsSubjectOfAnyView(this);
  if (!(m_entrant && m_entrant->GetType() == reEntrant::Type_Ghost)) {
    const bool player = m_entrant && m_entrant->GetType() == reEntrant::Type_Player;
    // A car parked in the garage is hidden unless it is a player's or a view follows it. Ghost
    // entrants skip this step and keep the visibility they have.
    SetVisible(!(m_car && hooks->IsParkedInGarage(m_car)) || player || subject);
  }
  UpdateGhost();
  const bool multiplayer = hooks->GetPlayerEntrantCount() >= 2;
  const int level = GetLODLevel();
  // With two or more players the driver and wheels keep full detail at any level. Otherwise the
  // car must be shown, with level 0 for the driver and levels 0 to 2 for the wheels.
  m_animateDriver = multiplayer || (m_shown && level == 0);
  m_detailedWheels = multiplayer || (m_shown && level < 3);
  reCarModel::Update();
  if (!m_car) return;
  m_diffuse.minimum = s_minDiffuse;
  m_diffuse.blend = m_lightLevel;
  m_diffuse.Recompute();
  m_ambient.minimum = s_minAmbient;
  // Holds the light between 0.26 and 1 for reflections: light 0.1 counts as 0.26, so a
  // reflectivity of 0.5 gives a blend of 0.13.
  float l = m_lightLevel < s_reflectivityFactor ? s_reflectivityFactor : (m_lightLevel > 1.0f ? 1.0f : m_lightLevel);
  m_reflectivity.blend = reEnvironmentLink::CarReflectivity() * l;
  m_reflectivity.Recompute();
  m_specularIntensity.blend = m_lightLevel;
  m_specularIntensity.Recompute();
  if (m_engineEmitters) m_engineEmitters->Update();
}

// Draws nothing for a ghost when the option is off. A translucent ghost has display list 9, where
// Startup registered the tree, redirected to list 8 for the length of this cull.
void gxCarModel::Cull() {
  if (GetIsGhost() && !mgOptions::GetGhostCar()) return;
  reDisplayListManager* lists = reDisplayListManager::s_instance;
  if (m_renderAsGhost && lists) {
    lists->BeginRedirectingDisplayList(9, 8);
    reGhostCarState state;
    state.textureGroup = m_teamTextureGroup;
    state.value = 1.0f;
    lists->SetGhostCarState(state);
    qlSceneNode::Cull();
    // The redirection must end here, or whatever is culled next into list 9 would land in the
    // ghost's list too.
    lists->EndRedirectingDisplayList(9);
    return;
  }
  qlSceneNode::Cull();
}

// Fades the ghost by its distance to the closest car that is not a ghost. Beyond 30 it is drawn as
// a normal car, and nearer than that it turns translucent. For a car that is no ghost it returns
// without touching anything.
void gxCarModel::UpdateGhost() {
  static const float s_opaqueDistance = 30.0f, s_minOpacity = 0.1f, s_minOpacityDistance = 5.0f;
  if (!GetIsGhost() && !m_forcedGhost) return;
  const float d = std::sqrt(DistanceSquaredToClosestNonGhostCar());
  if (d > s_opaqueDistance) {
    UpdateRenderAsGhost(false);
    return;
  }
  m_renderAsGhost = true;
  const float x = d < s_minOpacityDistance ? s_minOpacityDistance : d;
  // Linear from 0.1 at distance 5 or less up to 1 at 30: a distance of 17.5 gives 0.1 + 12.5 / 25
  // * 0.9 = 0.55.
  float opacity = s_minOpacity + (x - s_minOpacityDistance) / (s_opaqueDistance - s_minOpacityDistance) * (1.0f - s_minOpacity);
  opacity = opacity < 0.0f ? 0.0f : (opacity > 1.0f ? 1.0f : opacity);
  UpdateGhostOpacity(opacity);
  UpdateRenderAsGhost(true);
}

// Hides the driver, wheel nodes, hubs and dirty treads while the car is a translucent ghost, and
// shows them again when it is not. The wheel node loses its Visible bit alone and keeps
// VisibleTree, so its children are switched separately.
void gxCarModel::UpdateRenderAsGhost(bool on) {
  m_renderAsGhost = on;
  GxSetVisible(m_driver, qlSceneNodeAttribute_VisibleTree, !on);
  for (int i = 0; i < 4; ++i) {
    gxCarWheel* w = GetGameWheel(i);
    if (!w) continue;
    GxSetVisible(w->GetWheelNode(), qlSceneNodeAttribute_Visible, !on);
    GxSetVisible(w->GetHubMesh(), c_gxVisibleBits, !on);
    GxSetVisible(w->GetDirtyTread(), c_gxVisibleBits, !on);
  }
}

// Writes to the blocks in slot 5, so elements without a ghost block are left alone. The grey comes
// from the diffuse blend; Update calls this before recomputing that blend, so the ghost uses the
// value from before.
void gxCarModel::UpdateGhostOpacity(float opacity) {
  m_ghostOpacity = opacity;
  const float v = m_diffuse.value;
  GxForEachElement(this, [&](qlMeshElement& e) {
    if (void* block = e.GetRenderStateBlock(5)) qlRenderStateBlockUtility::SetDiffuseAndOpacity(block, qlColor(v, v, v, opacity));
  });
}

// Gives each element that has an active state block a blended copy of it in slot 5, for
// UpdateGhostOpacity to modify.
void gxCarModel::CompileGhostStateBlocks() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  const uint32_t savedShader = qlGeometrySet::s_activeShaderBlock;
  qlGeometrySet::s_activeShaderBlock = 5;
  GxForEachElement(this, [&](qlMeshElement& e) {
    void* block = e.GetActiveRenderStateBlock();
    // An element that already has a ghost block is passed over, so a second call neither replaces
    // nor leaks one.
    if (!block || e.GetRenderStateBlock(5)) return;
    void* ghost = device->CloneStateBlock(block);
    if (!ghost) return;
    qlRenderStateBlockUtility::SetPixelBlend(ghost, 2);
    qlRenderStateBlockUtility::SetTextureBlend(ghost, 2);
    // A starting value; UpdateGhostOpacity sets the opacity from the distance once the ghost is
    // near another car.
    qlRenderStateBlockUtility::SetOpacity(ghost, 0.15f);
    e.SetRenderStateBlock(ghost, 5);
  });
  // The active shader block is a global, so it goes back to what it was for the code that follows.
  qlGeometrySet::s_activeShaderBlock = savedShader;
}

// Brings back the parts hidden for the ghost and then empties slot 5. The four wheel nodes
// themselves are passed over, while the nodes below them are still visited.
void gxCarModel::DeleteGhostStateBlocks() {
  UpdateRenderAsGhost(false);
  qlSceneNode* wheelNodes[4] = {};
  for (int i = 0; i < 4; ++i) wheelNodes[i] = m_wheels[i] ? m_wheels[i]->GetWheelNode() : nullptr;
  GxForEachNode(this, [&](qlSceneNode* n) {
    for (qlSceneNode* w : wheelNodes)
      if (n == w) return;
    if (qlMeshSurface* m = dynamic_cast<qlMeshSurface*>(n))
      for (int e = 0; e < m->GetElementCount(); ++e) {
        // Clearing the slot frees the old block.
        if (m->GetElement(e).GetRenderStateBlock(5)) m->GetElement(e).SetRenderStateBlock(nullptr, 5);
      }
  });
}

// Puts the device into the plain state wanted for shadows, with no textures and a grey material,
// and captures it into a block in slot 4 of each element. The state must be complete before the
// walk, since each new block records the device as it stands.
void gxCarModel::CompileShadowStateBlocks() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);
  device->SetRenderState(qlRenderState(4), 0);
  device->SetRenderState(qlRenderState(8), 0);
  qlMaterial grey;
  grey.SetDiffuse(qlColor(0.6f, 0.6f, 0.6f, 1.0f));
  device->SetMaterial(grey);
  device->SetRenderOption(qlRenderOption(6), false);
  device->SetRenderOption(qlRenderOption(7), false);
  const uint32_t saved = qlMeshElement::s_activeStateBlock;
  qlMeshElement::s_activeStateBlock = 4;
  GxForEachElement(this, [&](qlMeshElement& e) {
    void* block = device->CreateStateBlock();
    if (!block) return;
    device->GetStateBlock(block);
    e.SetRenderStateBlock(block, 4);
  });
  // Runs while slot 4 is still the active one, which is why the saved index is restored after it
  // and not before.
  qlSceneOptimiser::Optimise(this, 0x10000001u, nullptr);
  qlMeshElement::s_activeStateBlock = saved;
  device->SetRenderOption(qlRenderOption(6), true);
  device->SetRenderOption(qlRenderOption(7), true);
  GxForEachNode(this, [](qlSceneNode* n) { n->AddAttributes(c_gxShadowReceiverMark); });
}

// Empties slot 4 alone, so the normal and ghost blocks stay in use.
void gxCarModel::ReleaseShadowStateBlocks() {
  GxForEachElement(this, [&](qlMeshElement& e) {
    if (e.GetRenderStateBlock(4)) e.SetRenderStateBlock(nullptr, 4);
  });
}

// Loads the half car once, for cars that Startup enabled, and hangs it beside the body. It stays
// hidden until ShowHalfCarModel swaps the two. After a failure m_halfCar remains null, so a later
// call tries again.
void gxCarModel::LoadHalfCarModel() {
  if (!m_halfCarEnabled || m_halfCar) return;
  reModelArchive* archive = reModelArchive::s_instance;
  qlSceneNode* half = archive ? archive->Load(m_halfCarDescription) : nullptr;
  if (half && m_body && m_body->GetParent()) {
    m_halfCar = half;
    half->SetName("HalfCarBody");
    half->SetParent(m_body->GetParent(), c_qlSceneNodeInsertTail);
    // Hidden at first, because the full body is still being shown in the same place.
    half->RemoveAttributes(c_gxVisibleBits);
    half->AddAttributes(c_gxHalfCarFlag);
    half->SetBoundingVolume(m_body->GetBoundingVolume());
    half->SetDisplayListIndex(9);
    half->SetRenderBehaviour(new gxCarReflectiveBehaviour(this), qlSceneNodeBehaviourUsage_Owned);
    qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
    reTextureArchive* textures = reTextureArchive::s_instance;
    qlTextureGroupRegion* region = textures ? textures->GetTextureGroupRegion(2) : nullptr;
    // The state blocks are compiled inside a frame and against the team's texture group. Render
    // state 4 is raised to 4 for the compile and put to 0 afterwards, with state 16 set around
    // both changes.
    if (device && region && m_teamTextureGroup) {
      device->BeginFrame();
      device->SetRenderState(qlRenderState(16), 1);
      device->SetRenderState(qlRenderState(4), 4);
      device->SetRenderState(qlRenderState(16), 0);
      region->BeginStateBlockCompile(m_teamTextureGroup);
      qlSceneOptimiser::Optimise(half, 0x20380u, nullptr);
      region->EndStateBlockCompile(m_teamTextureGroup);
      device->SetRenderState(qlRenderState(16), 1);
      device->SetRenderState(qlRenderState(4), 0);
      device->SetRenderState(qlRenderState(16), 0);
      device->EndFrame();
    }
  } else {
    // Also reached when the model loaded but there is no body to hang it beside; deleting null
    // does nothing.
    delete half;
    zorTraceOutput("warning: half car \"%s\" in \"%s\" did not load\n", m_halfCarDescription.m_modelName.c_str(),
                   m_halfCarDescription.m_directory.c_str());
  }
  // Both sources are dropped on success and on failure alike.
  if (archive) {
    archive->DeleteSource(m_halfCarDescription);
    archive->DeleteSource(m_halfCarCloneDescription);
  }
}

// Swaps the full body and the half car. The front struts and front wing move to whichever is
// shown, and the rear wheels and rear wing are hidden with the full body. It does nothing without
// both bodies, or when the wanted one is already shown.
void gxCarModel::ShowHalfCarModel(bool show) {
  if (!m_halfCar || !m_body || show == m_halfCarShown) return;
  qlSceneNode* newParent = show ? m_halfCar : m_body;
  qlSceneNode* oldParent = show ? m_body : m_halfCar;
  for (CarWheel w : {CarWheel_FL, CarWheel_FR})
    if (qlSceneNode* strut = GetSuspensionStrut(w)) strut->SetParent(newParent, c_qlSceneNodeInsertTail);
  // A wing that has been knocked off no longer belongs to the body, so it keeps its present
  // parent.
  if (m_frontWing && !GxFrontWingOff(m_car)) m_frontWing->SetParent(newParent, c_qlSceneNodeInsertTail);
  for (CarWheel w : {CarWheel_RL, CarWheel_RR})
    if (m_wheels[w]) GxSetVisible(m_wheels[w]->GetWheelNode(), c_gxVisibleBits, !show);
  GxSetVisible(m_rearWing, c_gxVisibleBits, !show);
  GxSetVisible(oldParent, c_gxVisibleBits, false);
  GxSetVisible(newParent, c_gxVisibleBits, true);
  // Recorded last; the test at the top relies on it to ignore repeated calls.
  m_halfCarShown = show;
}
