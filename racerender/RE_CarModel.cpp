/*
 * Carries one drawn car from loading to destruction. LoadDescription builds the driver, wheels,
 * contrails and motion interpolator; Startup then binds the model to a simulated car and its
 * entrant, and Update copies the placement from the simulation and steps the parts. Shutdown
 * undoes the binding to the car but keeps what loading built. Skid marks and contrails are made
 * and handed back through the installed effects link, and without one the car does without them. A
 * list of live models, shared by all instances, answers which cars are ghosts.
 */
#include "racerender/RE_CarModel.h"

#include <algorithm>
#include <vector>

#include "foundation/ZOR_Debug.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsManager.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "race/RE_Entrant.h"
#include "animation/YQ_AnimationActor.h"
#include "racerender/RE_AnimationDriver.h"
#include "racerender/RE_CarEffectsLink.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "racerender/RE_CarVisualImportance.h"
#include "racerender/RE_DisplayList_FastCars.h"
#include "racerender/RE_MotionInterpolator.h"
#include "racerender/RE_RenderingInfo.h"

reCarModelHooks* reCarModelHooks::s_installed = nullptr;

namespace {
// Every car model alive: the car itself does not know its entrant, its
// model does.
std::vector<reCarModel*>& ReLiveCarModels() {
  static std::vector<reCarModel*> s_models;
  return s_models;
}

// A car counts as a ghost when a live model bound to it has a ghost entrant; a car with no model
// does not.
bool IsGhostCar(const reCar* car) {
  for (const reCarModel* m : ReLiveCarModels())
    if (m->GetCar() == car && m->GetIsGhost()) return true;
  return false;
}
}  // namespace

reCarModelHooks* reCarModelHooks::Get() {
  static reCarModelHooks s_defaults;
  return s_installed ? s_installed : &s_defaults;
}

reCarModelCameraPosition::reCarModelCameraPosition() : splitScreen(false) {
  for (int i = 0; i < c_count; ++i) {
    position[i] = mlVector3D(-4.0f, 0.0f, 0.0f);
    // All ten places start four units behind the origin; only the look-at height differs, 0.2 for
    // the forward five and -0.1 for the look-back five.
    lookAt[i] = i < 5 ? mlVector3D(0.3f, 0.0f, 0.2f) : mlVector3D(0.3f, 0.0f, -0.1f);
    fieldOfView[i] = 90.0f;
  }
}

// Each blend starts at blend 0 with its value equal to its minimum, as Recompute would give:
// diffuse is 0.2 + 0 * (1.0 - 0.2) = 0.2.
reCarModel::reCarModel()
    : m_car(nullptr),
      m_entrant(nullptr),
      m_driver(nullptr),
      m_body(nullptr),
      m_wheels{nullptr, nullptr, nullptr, nullptr},
      m_skidder(nullptr),
      m_lightLevel(1.0f),
      m_diffuse{0.2f, 1.0f, 0.2f, 0.0f},
      m_ambient{0.2f, 0.4f, 0.2f, 0.0f},
      m_reflectivity{0.0f, 1.0f, 0.0f, 0.0f},
      m_specularIntensity{1.0f, 1.5f, 1.0f, 0.0f},
      m_fresnel(0.5f),
      m_specularPower(10.0f),
      m_motionInterpolator(nullptr),
      m_contrail(nullptr),
      m_shown(true),
      m_animateDriver(true),
      m_detailedWheels(true) {
  ReLiveCarModels().push_back(this);
}

reCarModel::~reCarModel() {
  std::vector<reCarModel*>& live = ReLiveCarModels();
  // Unlisted first, so IsGhostCar never queries a model that is being torn down.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // The wheels' nodes sit in the tree and go with it; the wheels first, as
  // they hold pointers into it.
  for (int i : {CarWheel_RL, CarWheel_RR, CarWheel_FL, CarWheel_FR}) {
    delete m_wheels[i];
    m_wheels[i] = nullptr;
  }
  // The link has to be installed still, since these two are handed back through it; without it the
  // pointers are just dropped.
  reCarEffectsLink* link = reCarEffectsLink::Get();
  if (m_skidder && link) link->DestroySkidder(m_skidder);
  if (m_contrail && link) link->DestroyContrails(m_contrail);
  m_skidder = nullptr;
  m_contrail = nullptr;
  // The interpolator holds the model below it; the tree goes as a whole.
  while (qlSceneNode* child = GetFirstChild()) delete child;
  // Both pointed into the tree deleted above; cleared because the base destructors run after this.
  m_motionInterpolator = nullptr;
  m_model = nullptr;
}

reModelDescription reCarModel::ModelDescription(const zorString& name, const zorString& directory, int levels) {
  return reModelDescription(name.c_str(), name.c_str(), directory.c_str(), 32, 1, levels);
}

bool reCarModel::Load(const zorString& name, const zorString& directory, const zorString& extra, int levels) {
  return LoadDescription(ModelDescription(name, directory, levels), extra);
}

// Returns true even when the model fails to load: the parts are still created and the trace
// warning is the only sign.
bool reCarModel::LoadDescription(const reModelDescription& description, const zorString& extra) {
  if (!LoadModels(description)) {
    // The car then shows nothing, but the race goes on.
    zorTraceOutput("warning: car model \"%s\" in \"%s\" did not load\n", description.m_modelName.c_str(),
             description.m_directory.c_str());
  }
  SetName(description.m_modelName.c_str());
  m_driver = CreateDriver(description);
  CreateWheels(description, &m_wheels[CarWheel_FL], &m_wheels[CarWheel_FR], &m_wheels[CarWheel_RL],
               &m_wheels[CarWheel_RR]);
  LoadModelParts(description);
  CreateContrails(description);
  CreateCarCoronas(description);
  // Made last, so during a first load GetMotionParent answers the model itself while the parts
  // above are created, and the interpolator from here on.
  m_motionInterpolator = new reSceneNodeMotionInterpolator(this);
  m_motionInterpolator->SetTransformNode(this);
  return true;
}

void reCarModel::CreateContrails(const reModelDescription& description) {
  reCarEffectsLink* link = reCarEffectsLink::Get();
  reCarModelGeometryInfoDatabase* db = reCarModelGeometryInfoDatabase::s_instance;
  if (!link || !db) return;
  const reCarModelGeometryInfo* info =
      db->GetCarModelGeometryInfo(description.m_modelName.c_str(), description.m_directory.c_str());
  if (!info) return;
  m_contrail = link->CreateContrails(this, info, m_car ? m_car->GetPhysics() : nullptr);
  if (m_contrail) AttachContrails();
}

reSkidder* reCarModel::CreateSkidder(reCarPhysics& physics, bool player) {
  reCarEffectsLink* link = reCarEffectsLink::Get();
  return link ? link->CreateSkidder(&physics, player) : nullptr;
}

bool reCarModel::GetIsGhost() const { return m_entrant && m_entrant->GetType() == reEntrant::Type_Ghost; }

void reCarModel::AddExtraTextures(qlTextureGroup* group) {
  for (int i = 0; i < 4; ++i)
    if (m_wheels[i]) m_wheels[i]->AddExtraTextures(group);
}

void reCarModel::CompileExtraStateBlocks() {
  for (int i = 0; i < 4; ++i)
    if (m_wheels[i]) m_wheels[i]->CompileExtraStateBlocks();
}

void reCarModel::SetVisible(bool shown) {
  if (shown)
    AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  else
    RemoveAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  m_shown = shown;
}

void reCarModel::Startup(reCar* car, bool shown, const reEntrant* entrant, const reCarModelGeometryInfo* info) {
  // Set before anything is started, since GetWheelCar and GetIsGhost answer from these members.
  m_car = car;
  m_entrant = entrant;
  SetVisible(shown);
  if (!car || !car->GetPhysics()) return;
  const bool player = entrant && entrant->GetType() == reEntrant::Type_Player;
  reCarEffectsLink* link = reCarEffectsLink::Get();
  // A second Startup without a Shutdown would otherwise lose the old skidder.
  if (m_skidder && link) link->DestroySkidder(m_skidder);
  m_skidder = CreateSkidder(*car->GetPhysics(), player);
  CreateShadow(info, player);
  for (int i = 0; i < 4; ++i)
    if (m_wheels[i]) m_wheels[i]->Startup();
  if (link) link->CreateWetWheelTrail(car->GetPhysics(), false);
}

void reCarModel::Shutdown() {
  // The wheels are shut down while m_car is still set, because they can reach the car through
  // GetWheelCar. A model never given a car has nothing to undo.
  if (m_car) {
    for (int i : {CarWheel_RR, CarWheel_RL, CarWheel_FR, CarWheel_FL})
      if (m_wheels[i]) m_wheels[i]->Shutdown();
    reCarEffectsLink* link = reCarEffectsLink::Get();
    if (m_skidder && link) link->DestroySkidder(m_skidder);
    m_skidder = nullptr;
  }
  m_car = nullptr;
}

void reCarModel::Reset() {
  for (int i : {CarWheel_RR, CarWheel_RL, CarWheel_FR, CarWheel_FL})
    if (m_wheels[i]) m_wheels[i]->Reset();
  if (reAnimationDriver* driver = dynamic_cast<reAnimationDriver*>(m_driver)) driver->Reset();
  if (m_motionInterpolator) m_motionInterpolator->Reset();
}

void reCarModel::Update() {
  // Without a car or its physics the model keeps its last placement and no part is stepped.
  if (!m_car || !m_car->GetPhysics()) return;
  const reCarPhysics* physics = m_car->GetPhysics();
  SetOrientation(physics->GetParticle()->GetOrientation());
  // Position comes from the car's visual position, while the orientation comes straight from the
  // physics particle. Both are set before the parts step.
  SetPosition(m_car->m_visualPosition);
  // Squaring deepens partial shadow: 0.5 gives 0.25, while 0 and 1 are unchanged.
  m_lightLevel = m_car->m_shadowIntensity * m_car->m_shadowIntensity;
  if (m_skidder)
    if (reCarEffectsLink* link = reCarEffectsLink::Get()) link->UpdateSkidder(m_skidder);
  if (reAnimationDriver* driver = dynamic_cast<reAnimationDriver*>(m_driver)) {
    const bool animate = m_animateDriver && !reCarModelHooks::Get()->IsStoppedInPitPosition(m_car);
    if (animate) driver->Update();
    // Set both ways each frame, so the actor comes back by itself when the car leaves its pit
    // position.
    if (yqAnimationActor* actor = driver->GetActor()) actor->SetDisabled(!animate);
  }
  for (int i : {CarWheel_RL, CarWheel_RR, CarWheel_FL, CarWheel_FR})
    if (m_wheels[i]) m_wheels[i]->Update();
}

void reCarModel::Render() {
  const reRenderingInfo* info = reRenderingInfo::s_instance;
  if (info && m_car && m_car->GetPhysics() && reCarVisualImportance::s_instance) {
    const mlVector3D d = GetPosition() - info->GetCameraPosition();
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    // Importance is 1 / (distance squared * squared half-angle tangent), the square of the measure
    // CalculateLODLevel uses. With a tangent of 1, 10 units gives 0.01 and 20 gives 0.0025. At
    // zero distance nothing is reported, which avoids dividing by zero.
    const float denominator = d2 * info->GetTanSquaredHalfFov();
    if (denominator > 0.0f)
      reCarVisualImportance::s_instance->SetImportance(*m_car->GetPhysics(), 1.0f / denominator);
  }
  for (int i : {CarWheel_RL, CarWheel_RR, CarWheel_FL, CarWheel_FR})
    if (m_wheels[i]) m_wheels[i]->Render();
}

qlSceneNode* reCarModel::CreatePartInterpolator() {
  reSceneNodeMotionInterpolator* i = new reSceneNodeMotionInterpolator();
  i->SetPosition(mlVector3D(0.0f, 0.0f, 1.0f));
  return i;
}

void reCarModel::RestartPartInterpolator(qlSceneNode* node) {
  reSceneNodeMotionInterpolator* i = dynamic_cast<reSceneNodeMotionInterpolator*>(node);
  if (!i) return;
  i->Reset();
  i->SetEnabled(true);
  // A part's interpolator is its own transform node, whereas the car's is given the model.
  i->SetTransformNode(i);
}

void reCarModel::EmitCarbonFibre(const reCarDamageSparks& sparks) {
  if (reCarEffectsLink* link = reCarEffectsLink::Get()) link->EmitCarbonFibre(sparks);
}

qlSceneNode* reCarModel::GetMotionParent() {
  return m_motionInterpolator ? static_cast<qlSceneNode*>(m_motionInterpolator) : this;
}

// Returns the squared distance, so other cars 5 and 10 units away give 25. Zero stands for no car,
// no manager or no other car as well as for two cars in one place, so callers cannot read it as
// closeness alone.
float reCarModel::DistanceSquaredToClosestNonGhostCar() const {
  const reCarPhysicsManager* manager = reCarPhysicsManager::GetInstance();
  if (!manager || !m_car) return 0.0f;
  bool found = false;
  float best = 0.0f;
  for (int i = 0; i < manager->GetNumberCars(); ++i) {
    const reCar* other = manager->GetCar(i);
    if (!other || other == m_car || IsGhostCar(other)) continue;
    const mlVector3D d = other->GetPosition() - m_car->GetPosition();
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    // The flag lets the first candidate in, as best starts at zero and no squared distance is
    // below that.
    if (!found || d2 < best) best = d2;
    found = true;
  }
  return found ? best : 0.0f;
}

void reCarModel::SetDiffuseShaderContexts() {
  if (reShaderContext_FastCars* c = reShaderContext_FastCars::s_currentShaderContext)
    c->TransferContextForLight(m_diffuse.value, m_ambient.value);
}

// Sends the light values as well, so a reflective pass needs no separate SetDiffuseShaderContexts
// call. Of each blend only the value field is sent; a changed blend factor has no effect until
// Recompute is called.
void reCarModel::SetReflectiveShaderContexts() {
  reShaderContext_FastCars* c = reShaderContext_FastCars::s_currentShaderContext;
  if (!c) return;
  c->TransferContextForReflection(m_reflectivity.value, m_fresnel, m_specularPower, m_specularIntensity.value);
  c->TransferContextForLight(m_diffuse.value, m_ambient.value);
}
