#include "racerender/GX_CarWheel.h"

#include <cmath>

#include "car/RE_Car.h"
#include "car/RE_CarPhysicsWheel.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "racerender/GX_CarModel.h"
#include "racerender/RE_LODSwitcher.h"

const float gxCarWheel::s_dirtyMaximum = 5000.0f;
const float gxCarWheel::s_diffuseFactor = 0.2f;
const float gxCarWheel::s_ambientFactor = 0.2f;
const qlColor gxCarWheel::s_grassColour(0.36f, 0.4f, 0.19f, 1.0f);
const qlColor gxCarWheel::s_dirtColour(1.0f, 0.8f, 0.6f, 1.0f);
const qlColor gxCarWheel::s_sandColour(1.0f, 0.8f, 0.6f, 1.0f);

const float gxCarWheelTweakers::s_tyreWearMultiplier = 5.0f;
const float gxCarWheelTweakers::s_minSpecularPower = 2.0f;
const float gxCarWheelTweakers::s_maxSpecularPower = 5.0f;
const float gxCarWheelTweakers::s_minSpecularIntensity = 0.4f;
const float gxCarWheelTweakers::s_maxSpecularIntensity = 0.8f;
const float gxCarWheelTweakers::s_blurLowerThreshold = 0.785398f;
const float gxCarWheelTweakers::s_blurUpperThreshold = 1.047198f;

gxCarWheelBehaviour::gxCarWheelBehaviour(gxCarWheel* wheel)
    : m_wheel(wheel),
      m_treadFraction(1.0f),
      m_savedStateBlock(0),
      m_savedShaderBlock(0),
      m_savedLockedLOD(-1),
      m_hubOffset(0.0f, 0.0f),
      m_diffuse(1.0f),
      m_ambient(1.0f) {}

void gxCarWheelBehaviour::SetStateBlockIndex(bool blurred) {
  const int wet = m_wheel ? m_wheel->GetWetState() : 0;
  if (wet == 2 || wet == 3)
    m_shaderBlockSlot = blurred ? 3 : 1;
  else
    m_shaderBlockSlot = blurred ? 2 : 0;
}

void gxCarWheelBehaviour::SetWear(float wear, float light) {
  using T = gxCarWheelTweakers;
  m_power = T::s_minSpecularPower + (1.0f - wear) * (T::s_maxSpecularPower - T::s_minSpecularPower);
  m_intensity = light * (T::s_minSpecularIntensity + (1.0f - wear) * (T::s_maxSpecularIntensity - T::s_minSpecularIntensity));
  m_treadFraction = 1.0f - wear;
}

void gxCarWheelBehaviour::PreRender() {
  const bool ghost = m_wheel && m_wheel->GetRenderAsGhost();
  if (!ghost) reSpecularBehaviour::PreRender();
  m_savedLockedLOD = reMeshDetailElementBehaviour::s_lockedLOD;
  // A loose wheel draws level 1.
  reMeshDetailElementBehaviour::s_lockedLOD = (m_wheel && (m_wheel->IsAttached() || m_wheel->IsRepairing())) ? -1 : 1;
  m_savedStateBlock = qlMeshElement::s_activeStateBlock;
  m_savedShaderBlock = qlGeometrySet::s_activeShaderBlock;
  if (ghost) {
    qlMeshElement::s_activeStateBlock = 5;
    qlGeometrySet::s_activeShaderBlock = 5;
  } else if (m_savedStateBlock == 0 && m_wheel && m_wheel->IsBlurred()) {
    qlMeshElement::s_activeStateBlock = 2;
  }
}

void gxCarWheelBehaviour::PostRender() {
  qlGeometrySet::s_activeShaderBlock = m_savedShaderBlock;
  qlMeshElement::s_activeStateBlock = m_savedStateBlock;
  reMeshDetailElementBehaviour::s_lockedLOD = m_savedLockedLOD;
}

int gxCarWheelBehaviour::PreRenderElement(void*, qlGeometrySet*) {
  if (reShaderContext_FastCars* c = reShaderContext_FastCars::s_currentShaderContext) {
    c->TransferContextForSpecular(m_power, m_intensity);
    c->TransferContextForLight(m_diffuse, m_ambient);
  }
  return 0;
}

gxDirtyWheelBehaviour::gxDirtyWheelBehaviour(qlMeshSurface* mesh)
    : reMeshSurfaceRenderBehaviour_FastCars(mesh), m_colour(0.0f, 0.0f, 0.0f, 0.0f), m_flag(true), m_wet(false) {}

int gxDirtyWheelBehaviour::PreRenderElement(void*, qlGeometrySet*) {
  if (reShaderContext_FastCars* c = reShaderContext_FastCars::s_currentShaderContext)
    c->TransferContextForMaterialColor(m_colour);
  return 0;
}

gxCarWheel::gxCarWheel(qlSceneNode* wheelNode, gxCarModel* carModel, CarWheel wheel)
    : reCarWheel(wheelNode, carModel, wheel),
      m_gameModel(carModel),
      m_strutSpan(1.0f),
      m_radius(0.35f),
      m_strut(carModel ? carModel->GetSuspensionStrut(wheel) : nullptr),
      m_blurred(false),
      m_rear(wheel == CarWheel_RL || wheel == CarWheel_RR),
      m_spray(wheel == CarWheel_RL),
      m_dirt(0.0f),
      m_wetState(0),
      m_behaviour(nullptr),
      m_hubBehaviour(nullptr),
      m_dirtyTread(nullptr),
      m_dirtyBehaviour(nullptr) {
  if (m_strut && wheelNode) m_strutSpan = std::fabs(wheelNode->GetPosition().y - m_strut->GetPosition().y);
  m_behaviour = new gxCarWheelBehaviour(this);
  if (wheelNode) wheelNode->SetRenderBehaviour(m_behaviour, qlSceneNodeBehaviourUsage_Owned);
}

gxCarWheel::~gxCarWheel() { DoBlur(false); }

void gxCarWheel::Startup() {
  reCarWheel::Startup();
  m_dirt = 0.0f;
  DoBlur(false);
  m_behaviour->SetStateBlockIndex(m_blurred);
}

void gxCarWheel::Shutdown() {
  reCarWheel::Shutdown();
  m_dirt = 0.0f;
  m_behaviour->SetStateBlockIndex(m_blurred);
}

void gxCarWheel::Reset() {
  reCarWheel::Reset();
  DoBlur(false);
  SetWear(0.0f, 1.0f);
  if (m_hubBehaviour) m_hubBehaviour->m_intensity = 1.5f;
  m_behaviour->m_diffuse = 0.8f;
  m_behaviour->m_ambient = 0.4f;
  m_behaviour->SetStateBlockIndex(m_blurred);
}

void gxCarWheel::SetAttachedToCar(bool attached) {
  reCarWheel::SetAttachedToCar(attached);
  m_behaviour->m_lodOverride = attached ? -1 : 1;
}

void gxCarWheel::SetRepairing(bool repairing) {
  reCarWheel::SetRepairing(repairing);
  m_behaviour->m_lodOverride = -1;
}

bool gxCarWheel::GetRenderAsGhost() const { return m_gameModel && m_gameModel->GetRenderAsGhost(); }

void gxCarWheel::SetHubParams(const mlVector2D& offset, const qlColor&) { m_behaviour->m_hubOffset = offset; }

void gxCarWheel::Update() {
  reCarWheel::Update();
  const reCarWheelState* state = GetWheelState();
  if (m_gameModel && m_gameModel->GetDetailedWheels() && state) {
    const reCar* car = m_gameModel->GetCar();
    if (m_strut) {
      float h = state->GetSuspensionPosition() - car->m_visualZOffset;
      if (m_wheel == CarWheel_FR || m_wheel == CarWheel_RR) h = -h;
      mlVector3D to(0.0f, m_strutSpan, h);
      to.Normalise();
      m_strut->SetOrientation(mlQuaternionFromVectorRotation(mlVector3D(0.0f, 1.0f, 0.0f), to));
    }
    if (m_attached) {
      float wear = state->m_wear * gxCarWheelTweakers::s_tyreWearMultiplier;
      wear = wear < 0.0f ? 0.0f : (wear > 1.0f ? 1.0f : wear);
      const float light = m_gameModel->GetLightLevel();
      SetWear(wear, light);
      if (m_hubBehaviour) m_hubBehaviour->m_intensity = 0.5f + light;
      m_behaviour->m_diffuse = s_diffuseFactor + m_gameModel->GetDiffuse().value;
      m_behaviour->m_ambient = s_ambientFactor + m_gameModel->GetAmbient().value;
      const float spin = std::fabs(m_spinPerFrame);
      if (m_blurred)
        DoBlur(spin > gxCarWheelTweakers::s_blurLowerThreshold);
      else
        DoBlur(spin > gxCarWheelTweakers::s_blurUpperThreshold);
    }
  }
  m_behaviour->SetStateBlockIndex(m_blurred);
  UpdateDirtyColour();
}

gxCarWheelPS2::gxCarWheelPS2(qlSceneNode* wheelNode, gxCarModel* carModel, CarWheel wheel)
    : gxCarWheel(wheelNode, carModel, wheel) {
  if (m_spinningMesh && m_spinningMesh->GetFirstChild()) {
    m_hubBehaviour = new reSpecularBehaviour();
    m_hubBehaviour->m_power = 8.0f;
    m_hubBehaviour->m_intensity = 1.5f;
    m_spinningMesh->GetFirstChild()->SetRenderBehaviour(m_hubBehaviour, qlSceneNodeBehaviourUsage_Owned);
  }
  if (m_spinningMesh)
    m_dirtyTread = dynamic_cast<qlMeshSurface*>(m_spinningMesh->FindNodeCaseInsensitive("Dirty Tread"));
  if (m_dirtyTread) {
    m_dirtyTread->RemoveAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    m_dirtyBehaviour = new gxDirtyWheelBehaviour(m_dirtyTread);
    m_dirtyTread->SetBoundingVolume(m_spinningMesh->GetBoundingVolume());
  }
}

void gxCarWheelPS2::Reset() {
  gxCarWheel::Reset();
  if (!m_dirtyTread) return;
  m_dirtyTread->RemoveAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  m_dirtyBehaviour->m_colour.a = 0.0f;
}

void gxCarWheelPS2::UpdateDirtyColour() {
  if (!m_dirtyTread || GetRenderAsGhost()) return;
  const reCarWheelState* state = GetWheelState();
  if (!state) return;
  const float s = std::fabs(state->m_angularVelocity);
  const uint32_t surface = static_cast<uint32_t>(state->m_surfaceType);
  if (surface & (0x2 | 0x4 | 0x8)) {
    if (m_dirt > 0.0f) {
      if (m_dirt <= s) {
        m_dirt = 0.0f;
        m_dirtyTread->RemoveAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
      } else {
        m_dirt -= s;
      }
    }
  } else {
    m_dirt += s;
    if (m_dirt > s_dirtyMaximum) m_dirt = s_dirtyMaximum;
    m_dirtyTread->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    if (state->m_surfaceType == state->m_previousSurfaceType) {
      qlColor c = m_dirtyBehaviour->m_colour;
      if (surface & (0x40 | 0x100))
        c = s_grassColour;
      else if (surface & 0x10)
        c = s_dirtColour;
      else if (surface & (0x20 | 0x200))
        c = s_sandColour;
      m_dirtyBehaviour->m_colour = c;
    }
  }
  if (m_attached) {
    m_dirtyBehaviour->m_colour.a = m_dirt / s_dirtyMaximum;
    m_dirtyBehaviour->m_wet = m_wetState == 2 || m_wetState == 3;
    m_dirtyBehaviour->m_shaderBlockSlot = m_dirtyBehaviour->m_wet ? 1 : 0;
  } else {
    m_dirtyBehaviour->m_colour.a = 0.0f;
  }
}
