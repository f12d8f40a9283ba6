/*
 * Drives one drawn wheel: its shine, blur, dirt, strut angle and the particles it throws up.
 * Update reads the physics wheel state and writes the results into the behaviours hung on the
 * wheel's nodes, which later hand them to the shaders as the elements are drawn. Look changes work
 * by slot: 0 is dry, 1 wet, 2 blurred, 3 wet and blurred, 5 ghost. AddExtraTextures prepares the
 * surface properties for the extra looks, and CompileExtraStateBlocks must follow it to turn them
 * into state blocks.
 */
#include "racerender/GX_CarWheel.h"

#include <cctype>
#include <cmath>
#include <string>

#include "car/RE_Car.h"
#include "car/RE_CarPhysicsWheel.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_RenderStateGroup.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "racerender/RE_TextureArchive.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "car/RE_CarPhysics.h"
#include "racerender/GX_CarModel.h"
#include "racerender/RE_CarEffectsLink.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_LODSwitcher.h"

namespace {
bool GxWheelTextureNameHas(const qlSurfaceProperties& p, const char* part) {
  const qlTexture* t = p.GetTexture(0);
  if (!t) return false;
  std::string name = t->GetName().c_str();
  // Only the texture's name is lowered, so the part to look for must be given in lower case.
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name.find(part) != std::string::npos;
}

// A wheel look's texture from the shared car class; null unless loaded.
qlTexture* GxWheelLookTexture(const std::string& name) {
  reTextureArchive* archive = reTextureArchive::s_instance;
  qlTexture* t = archive ? archive->GetTextureClass(name.c_str(), reTextureArchive::TextureClass(3)) : nullptr;
  return t && t->IsLoaded() ? t : nullptr;
}

void GxWheelAddToGroup(qlTextureGroup* group, qlTexture* t) {
  if (group && t && !group->ContainsTexture(t)) group->AddTexture(t);
}

// Records the device state for a look into a new block; null without one.
bool GxSameName(const char* a, const char* b) {
  if (!a) return false;
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // The loop ends at the first terminator, so the names match only if both end there: "Groove"
  // against "groove2" compares a terminator with '2' and fails. A null first name matches nothing;
  // the second must not be null.
  return *a == *b;
}

void* GxWheelRecordLook(const qlSurfaceProperties& p, qlTexture* texture, bool clampTwo) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  void* block = device ? device->CreateStateBlock() : nullptr;
  if (!block) return nullptr;
  // Works by setting the device up as if to draw and then capturing that state. Texture 1 is
  // cleared so that a leftover from earlier drawing is not recorded. The device is left in this
  // state, which CompileExtraStateBlocks relies on for its wet and blurred blocks.
  device->SetTexture(0, texture);
  device->SetTexture(1, nullptr);
  qlRenderStateManager::ApplyStateGroup(p.GetRenderStateGroup());
  device->SetMaterial(p.GetMaterial());
  // Comes after the state group, which could otherwise overwrite it.
  if (clampTwo) device->SetRenderState(qlRenderState(6), 2);
  device->GetStateBlock(block);
  return block;
}
}  // namespace

// Dirt grows by the wheel's angular speed at each update, so a steady 100 fills it in 50 updates.
// The dirty tread's alpha is the dirt divided by this.
const float gxCarWheel::s_dirtyMaximum = 5000.0f;
const float gxCarWheel::s_diffuseFactor = 0.2f;
const float gxCarWheel::s_ambientFactor = 0.2f;
const qlColor gxCarWheel::s_grassColour(0.36f, 0.4f, 0.19f, 1.0f);
const qlColor gxCarWheel::s_dirtColour(1.0f, 0.8f, 0.6f, 1.0f);
const qlColor gxCarWheel::s_sandColour(1.0f, 0.8f, 0.6f, 1.0f);

// A recorded wear of 0.2 already counts as fully worn, since Update clamps the product to 1.
const float gxCarWheelTweakers::s_tyreWearMultiplier = 5.0f;
const float gxCarWheelTweakers::s_minSpecularPower = 2.0f;
const float gxCarWheelTweakers::s_maxSpecularPower = 5.0f;
const float gxCarWheelTweakers::s_minSpecularIntensity = 0.4f;
const float gxCarWheelTweakers::s_maxSpecularIntensity = 0.8f;
// Radians of spin per frame, a quarter and a third of pi. The gap between the two keeps the blur
// from flickering; see Update.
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
  // Wet states 2 and 3 take the odd slots. A blurred wheel in state 2 gets slot 3, and the same
  // wheel in state 0 gets slot 2.
  if (wet == 2 || wet == 3)
    m_shaderBlockSlot = blurred ? 3 : 1;
  else
    m_shaderBlockSlot = blurred ? 2 : 0;
  ShareWithTyres();
}

void gxCarWheelBehaviour::AddTyre(gxCarTyreBehaviour* tyre) {
  m_tyres.push_back(tyre);
  ShareWithTyres();
}

void gxCarWheelBehaviour::ShareWithTyres() {
  // The tyres hold copies of these two values, so a change to either on the wheel's behaviour
  // needs this call to reach them.
  for (gxCarTyreBehaviour* t : m_tyres) {
    t->m_shaderBlockSlot = m_shaderBlockSlot;
    t->m_lodOverride = m_lodOverride;
  }
}

int gxCarTyreBehaviour::PreRenderElement(void* stateBlock, qlGeometrySet* set) {
  // Forwarding gives the tyre the wheel's shine, light and hub offset, so none of these has to be
  // copied.
  return m_wheelBehaviour ? m_wheelBehaviour->PreRenderElement(stateBlock, set) : 0;
}

void gxCarWheelBehaviour::SetWear(float wear, float light) {
  using T = gxCarWheelTweakers;
  // Wear runs from 0 (new) to 1 (worn out) and must be clamped by the caller. At full light a new
  // tyre gets power 5 and intensity 0.8, a half-worn one 3.5 and 0.6, and a worn-out one 2 and
  // 0.4.
  m_power = T::s_minSpecularPower + (1.0f - wear) * (T::s_maxSpecularPower - T::s_minSpecularPower);
  m_intensity = light * (T::s_minSpecularIntensity + (1.0f - wear) * (T::s_maxSpecularIntensity - T::s_minSpecularIntensity));
  m_treadFraction = 1.0f - wear;
}

void gxCarWheelBehaviour::ApplyHubOffset() const {
  mlMatrix3x4* m = g_transformStateSource_texture.GetValue();
  if (!m) return;
  *m = mlMatrix3x4Identity;
  // The offset goes into the translation row of the texture transform, so it slides the texture
  // and not the mesh.
  m->row[3] = mlVector3D(m_hubOffset.x, m_hubOffset.y, 0.0f);
  g_transformStateSource_texture.MarkChanged();
}

void gxCarWheelBehaviour::PreRender() {
  const bool ghost = m_wheel && m_wheel->GetRenderAsGhost();
  if (!ghost) reSpecularBehaviour::PreRender();
  ApplyHubOffset();
  // The globals are saved before they are overwritten, and PostRender puts them back for the next
  // node.
  m_savedLockedLOD = reMeshDetailElementBehaviour::s_lockedLOD;
  // A loose wheel draws level 1.
  reMeshDetailElementBehaviour::s_lockedLOD = (m_wheel && (m_wheel->IsAttached() || m_wheel->IsRepairing())) ? -1 : 1;
  m_savedStateBlock = qlMeshElement::s_activeStateBlock;
  m_savedShaderBlock = qlGeometrySet::s_activeShaderBlock;
  // The ghost look wins over blur. Blur replaces slot 0 only, so a slot that someone else has
  // already chosen is respected.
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
  // The list draws elements long after the wheel's PreRender, others' in
  // between: the rim's design is set again for each.
  ApplyHubOffset();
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
      m_dirtyBehaviour(nullptr),
      m_sources(nullptr) {
  // One colour for each emitter index. If the enum grows without a new entry here, the extra
  // emitter silently gets colour 0.
  const uint32_t colours[gxCarWheelEmissions::Count] = {0xFFFFFFFFu, 0xFFFFCC99u, 0xFFFFFFFFu, 0xFFFFCC99u,
                                                        0xFFFFFFFFu, 0xFF4C2600u, 0xFF5B663Du, 0xFFFFCC99u};
  for (int i = 0; i < gxCarWheelEmissions::Count; ++i) m_emissions.emitter[i].colour = colours[i];
  CreateEffectsSources();
  // The sideways distance between wheel and strut, which Update uses as the long side of the
  // strut's triangle. It stays 1 when there is no strut.
  if (m_strut && wheelNode) m_strutSpan = std::fabs(wheelNode->GetPosition().y - m_strut->GetPosition().y);
  m_behaviour = new gxCarWheelBehaviour(this);
  // The node owns the behaviour from here on; m_behaviour is only a borrowed pointer, used by most
  // of the methods below.
  if (wheelNode) wheelNode->SetRenderBehaviour(m_behaviour, qlSceneNodeBehaviourUsage_Owned);
  // The tyre and the black groove inside its tread wear the wheel's look,
  // not the reflective one the car gives its nodes without a behaviour.
  qlSceneNode* groove = m_spinningMesh ? m_spinningMesh->FindNodeCaseInsensitive("Groove") : nullptr;
  for (qlSceneNode* n : {static_cast<qlSceneNode*>(m_spinningMesh), groove})
    if (n && n != wheelNode && !n->GetRenderBehaviour()) {
      gxCarTyreBehaviour* tyre = new gxCarTyreBehaviour(m_gameModel, m_behaviour);
      n->SetRenderBehaviour(tyre, qlSceneNodeBehaviourUsage_Owned);
      m_behaviour->AddTyre(tyre);
    }
}

gxCarWheel::~gxCarWheel() {
  DoBlur(false);
  DestroyEffectsSources();
}

void gxCarWheel::CreateEffectsSources() {
  if (m_sources) return;
  // Without an effects link the wheel simply has no sources, and UpdateEmitters then sends
  // nothing.
  if (reCarEffectsLink* link = reCarEffectsLink::Get()) m_sources = link->CreateWheelSources(nullptr, int(m_wheel));
}

void gxCarWheel::DestroyEffectsSources() {
  if (!m_sources) return;
  if (reCarEffectsLink* link = reCarEffectsLink::Get()) link->DestroyWheelSources(m_sources);
  // Cleared even when the link has gone, so a second call does nothing.
  m_sources = nullptr;
}

void gxCarWheel::Startup() {
  reCarWheel::Startup();
  m_dirt = 0.0f;
  DoBlur(false);
  // Chosen after the blur is switched off, because the slot depends on it.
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
  // New rubber at full light. These fixed values stand until an Update with detailed wheels
  // replaces them.
  SetWear(0.0f, 1.0f);
  if (m_hubBehaviour) m_hubBehaviour->m_intensity = 1.5f;
  m_behaviour->m_diffuse = 0.8f;
  m_behaviour->m_ambient = 0.4f;
  m_behaviour->SetStateBlockIndex(m_blurred);
}

void gxCarWheel::SetAttachedToCar(bool attached) {
  reCarWheel::SetAttachedToCar(attached);
  // A loose wheel is pinned to detail level 1, while -1 leaves the choice to distance.
  m_behaviour->m_lodOverride = attached ? -1 : 1;
  m_behaviour->ShareWithTyres();
}

void gxCarWheel::SetRepairing(bool repairing) {
  reCarWheel::SetRepairing(repairing);
  m_behaviour->m_lodOverride = -1;
  m_behaviour->ShareWithTyres();
}

bool gxCarWheel::GetRenderAsGhost() const { return m_gameModel && m_gameModel->GetRenderAsGhost(); }

// The new offset shows at the next ApplyHubOffset; the colour is not used here.
void gxCarWheel::SetHubParams(const mlVector2D& offset, const qlColor&) { m_behaviour->m_hubOffset = offset; }

void gxCarWheel::Update() {
  reCarWheel::Update();
  const reCarWheelState* state = GetWheelState();
  // Strut, wear, light and blur are worked out only for cars with detailed wheels. The slot choice
  // and the dirt below run for every wheel.
  if (m_gameModel && m_gameModel->GetDetailedWheels() && state) {
    const reCar* car = m_gameModel->GetCar();
    if (m_strut) {
      float h = state->GetSuspensionPosition() - car->m_visualZOffset;
      // The strut nodes on the right are mirrored against the left ones, so the same travel tilts
      // them the opposite way.
      if (m_wheel == CarWheel_FR || m_wheel == CarWheel_RR) h = -h;
      // The strut is turned from its y axis towards a point one span out and h up. With a span of
      // 0.5 and h of 0.1 the direction is about (0, 0.98, 0.2), a tilt of some 11 degrees.
      mlVector3D to(0.0f, m_strutSpan, h);
      to.Normalise();
      m_strut->SetOrientation(mlQuaternionFromVectorRotation(mlVector3D(0.0f, 1.0f, 0.0f), to));
    }
    if (m_attached) {
      float wear = state->m_wear * gxCarWheelTweakers::s_tyreWearMultiplier;
      wear = wear < 0.0f ? 0.0f : (wear > 1.0f ? 1.0f : wear);
      const float light = m_gameModel->GetLightLevel();
      SetWear(wear, light);
      // Full light gives 1.5, the same value Reset sets.
      if (m_hubBehaviour) m_hubBehaviour->m_intensity = 0.5f + light;
      m_behaviour->m_diffuse = s_diffuseFactor + m_gameModel->GetDiffuse().value;
      m_behaviour->m_ambient = s_ambientFactor + m_gameModel->GetAmbient().value;
      // Hysteresis: a sharp wheel blurs above the upper threshold, and a blurred one stays so
      // until it falls to the lower. A spin of 0.9 keeps whichever look the wheel has.
      const float spin = std::fabs(m_spinPerFrame);
      if (m_blurred)
        DoBlur(spin > gxCarWheelTweakers::s_blurLowerThreshold);
      else
        DoBlur(spin > gxCarWheelTweakers::s_blurUpperThreshold);
    }
  }
  // Must follow the blur decision above, or the slot would lag one update behind.
  m_behaviour->SetStateBlockIndex(m_blurred);
  UpdateDirtyColour();
  if (m_attached && m_gameModel && !m_gameModel->GetIsGhost()) UpdateEmitters();
}

void gxCarWheel::UpdateEmitters() {
  using E = gxCarWheelEmissions;
  // Everything starts off, and only the branch for the present surface switches emitters on. A
  // wheel in the air therefore ends with all of them off.
  for (gxCarWheelEmitter& e : m_emissions.emitter) e.on = false;
  const reCarWheelState* ws = GetWheelState();
  const reCar* car = m_gameModel ? m_gameModel->GetCar() : nullptr;
  if (ws && car && ws->m_inContact) {
    const float k = ws->SkiddingRate();
    const float v = car->GetPhysics()->GetParticle()->GetSpeed();
    // The speed times 3.6, which is km/h for a speed in metres per second. The rates below mix K,
    // v and the skid rate k.
    const float K = 3.6f * v;
    m_emissions.carVelocity = car->GetPhysics()->GetParticle()->GetVelocity();
    const float light = m_gameModel->GetLightLevel();
    const mlVector3D p = qlSceneUtil::GetWorldSpacePosition(m_wheelNode);
    const mlVector3D low(p.x, p.y, p.z - 0.1f);
    const mlVector3D eject(0.0f, 1.111111f, 0.3f);
    const bool wet = reEnvironmentLink::Wetness() > 0.5f;
    const bool oneView = reCarModelHooks::Get()->GetActiveViewCount() < 2;
    const uint32_t surface = static_cast<uint32_t>(ws->m_surfaceType) & ~(0x2u | 0x400u);
    // Sets everything but the spread, which the callers that need one write themselves.
    auto emit = [&](int kind, const mlVector3D& at, const mlVector3D& velocity, float interval) {
      gxCarWheelEmitter& e = m_emissions.emitter[kind];
      e.on = true;
      e.position = at;
      e.velocity = velocity;
      e.interval = interval;
      e.brightness = light;
    };
    auto chunks = [&](int kind, float r, bool allowed) {
      // Thrown against the heading in proportion to wheel speed and skid, with a fixed upward
      // speed of 1.5. An angular velocity of 100 with k at 0.5 gives 15 backwards; without skid
      // the chunks only rise.
      mlVector3D velocity = ws->m_heading * (-ws->m_angularVelocity * k * 0.3f);
      velocity.z = 1.5f;
      if (allowed) emit(kind, mlVector3D(p.x, p.y, p.z - m_radius), velocity, 1.0f / r);
      m_emissions.emitter[kind].spread = k;
    };
    // The first matching group wins, so a surface with both a sand bit and bit 0x8 is handled as
    // sand.
    if (surface & (0x20u | 0x200u)) {
      // r is a rate and its inverse the interval. At v = 25, K is 90, and with k at 0.5 this gives
      // 480 + 100 = 580. The minimum of 10 also keeps the division in chunks away from zero.
      const float r = 5.3333335f * K + 200.0f * k;
      if (r >= 10.0f) {
        chunks(E::SandChunks, r, oneView);
        // Already at least 15 at any forward speed, so dryness and a speed above 2 are what
        // decide. K = 90 gives 63.
        const float r2 = 15.0f + 0.53333336f * K;
        if (reEnvironmentLink::Wetness() < 0.5f && r2 >= 10.0f && v > 2.0f) emit(E::SmallDust, low, eject, 1.0f / r2);
      }
    } else if (surface & (0x40u | 0x100u)) {
      const float r = 200.0f * k + 4.0f * K;
      if (r >= 10.0f) chunks(E::GrassChunks, r, oneView);
    } else if (surface & 0x10u) {
      const float r = 200.0f * k + 6.6666665f * K;
      // Unlike sand and grass, dirt chunks are thrown with two views active as well.
      if (r >= 10.0f) chunks(E::DirtChunks, r, true);
    } else if (surface & 0x8u) {
      if (k > 0.5f) {
        // Smoke needs k above 0.5, however fast the car goes. At v = 25 the rate is 370; a rear
        // wheel in a nearly full skid on a dry road swaps that for the big cloud at three tenths
        // of it, 111.
        const float r = 10.0f + 14.4f * v;
        if (m_rear && k > 0.97f && !wet)
          emit(E::BigCloud, low, eject, 1.0f / (0.3f * r));
        else
          emit(E::SmallSmoke, low, eject, 1.0f / r);
      }
      // The spray needs no skid: a wet road at speed behind the left rear.
      if (m_spray && wet && v >= 11.111112f && 0.13333334f * K >= 7.0f) {
        // The rate has to reach 7, which takes K = 52.5 or about v = 14.6, so that is the stricter
        // of the two speed limits. At K = 90 the rate is 12 and the spread 0.45.
        emit(E::SprayTail, p - ws->m_lateral * 0.8f, mlVector3D(0.0f, 0.0f, 0.5f), 1.0f / (0.13333334f * K));
        m_emissions.emitter[E::SprayTail].spread = 0.005f * K;
      }
    }
  }
  // Outside the contact test on purpose of order: the sources must also be told when everything
  // has gone off.
  if (m_sources)
    if (reCarEffectsLink* link = reCarEffectsLink::Get()) link->UpdateWheelSources(m_sources, m_emissions);
}

qlSceneNode* gxCarWheel::GetHubMesh() const {
  if (!m_spinningMesh) return nullptr;
  // Takes the first child that is neither groove nor dirty tread. A child without a name passes as
  // the hub, since GxSameName returns false for null.
  for (qlSceneNode* n = m_spinningMesh->GetFirstChild(); n; n = n->GetNextSibling())
    if (!GxSameName(n->GetName(), "Groove") && !GxSameName(n->GetName(), "Dirty Tread")) return n;
  return nullptr;
}

gxCarWheelPS2::gxCarWheelPS2(qlSceneNode* wheelNode, gxCarModel* carModel, CarWheel wheel)
    : gxCarWheel(wheelNode, carModel, wheel) {
  if (qlSceneNode* hub = GetHubMesh()) {
    // The base class leaves m_hubBehaviour null and checks it before each use; it is filled only
    // when a hub mesh exists. The node owns it.
    m_hubBehaviour = new reSpecularBehaviour();
    m_hubBehaviour->m_power = 8.0f;
    m_hubBehaviour->m_intensity = 1.5f;
    hub->SetRenderBehaviour(m_hubBehaviour, qlSceneNodeBehaviourUsage_Owned);
  }
  if (m_spinningMesh)
    m_dirtyTread = dynamic_cast<qlMeshSurface*>(m_spinningMesh->FindNodeCaseInsensitive("Dirty Tread"));
  if (m_dirtyTread) {
    // Hidden until UpdateDirtyColour sees a surface that leaves dirt.
    m_dirtyTread->RemoveAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    m_dirtyBehaviour = new gxDirtyWheelBehaviour(m_dirtyTread);
    // Borrowing the tyre's volume makes the overlay cull by the same bounds as the tyre under it.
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
  // These surfaces rub the dirt off at the rate others put it on. With s at 100, dirt of 250 goes
  // to 150, then 50, then exactly 0, when the mesh is hidden. Testing against s first keeps the
  // value from going negative.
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
    // The colour changes only once the surface has been the same for two readings, so a wheel
    // crossing an edge keeps its old colour. A surface outside the three groups keeps it too.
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
    // Must come after the colour choice, since the surface colours carry an alpha of 1. Dirt of
    // 1250 gives 0.25.
    m_dirtyBehaviour->m_colour.a = m_dirt / s_dirtyMaximum;
    m_dirtyBehaviour->m_wet = m_wetState == 2 || m_wetState == 3;
    m_dirtyBehaviour->m_shaderBlockSlot = m_dirtyBehaviour->m_wet ? 1 : 0;
  } else {
    m_dirtyBehaviour->m_colour.a = 0.0f;
  }
}

void gxCarWheelPS2::AddExtraTextures(qlTextureGroup* group) {
  const int n = m_spinningMesh ? m_spinningMesh->GetElementCount() : 0;
  const int m = m_dirtyTread ? m_dirtyTread->GetElementCount() : 0;
  // The wet list holds the n tyre elements followed by the m dirty-tread ones. The blurred list
  // holds n dry looks followed by n wet ones. CompileExtraStateBlocks reads them by the same
  // offsets.
  m_wetProperties.assign(size_t(n + m), qlSurfaceProperties());
  m_blurredProperties.assign(size_t(2 * n), qlSurfaceProperties());
  // Copies keep their own blend: the automatic one would undo the choice below.
  const bool savedBlend = g_autoSurfaceBlend;
  g_autoSurfaceBlend = false;
  for (int i = 0; i < n; ++i) {
    const qlSurfaceProperties* own = m_spinningMesh->GetElement(i).GetSurfaceProperties();
    qlSurfaceProperties& blurred = m_blurredProperties[size_t(i)];
    if (own) blurred = *own;
    const qlTexture* t = own ? own->GetTexture(0) : nullptr;
    // The blurred texture is found by name: "tread" asks for "treadblur". An element without one
    // keeps a plain copy of its own look.
    qlTexture* blur = t ? GxWheelLookTexture(std::string(t->GetName().c_str()) + "blur") : nullptr;
    if (!blur) continue;
    blurred.SetTexture(0, blur);
    // Everything except the tread is alpha-blended when blurred; the tread keeps the blend of its
    // own surface.
    if (!GxWheelTextureNameHas(*own, "tread")) {
      qlRenderStatePackedGroup g = blurred.GetRenderStateGroup();
      g.SetPixelBlendMode(qlPixelBlendMode_AlphaBlend);
      blurred.SetRenderStateGroup(g);
    }
    GxWheelAddToGroup(group, blur);
  }
  qlTexture* wetTread = GxWheelLookTexture("wettread");
  qlTexture* wetBlur = GxWheelLookTexture("wetblur");
  qlTexture* dirtyWet = GxWheelLookTexture("dirtywet");
  for (qlTexture* t : {wetTread, wetBlur, dirtyWet}) GxWheelAddToGroup(group, t);
  for (int i = 0; i < n; ++i) {
    const qlSurfaceProperties* own = m_spinningMesh->GetElement(i).GetSurfaceProperties();
    qlSurfaceProperties& wet = m_wetProperties[size_t(i)];
    if (own) wet = *own;
    // Starts from the finished dry blurred look, so the loop above has to be complete. Only tread
    // elements then change texture.
    m_blurredProperties[size_t(n + i)] = m_blurredProperties[size_t(i)];
    if (own && GxWheelTextureNameHas(*own, "tread")) {
      if (wetTread) wet.SetTexture(0, wetTread);
      if (wetBlur) m_blurredProperties[size_t(n + i)].SetTexture(0, wetBlur);
    }
  }
  for (int j = 0; j < m; ++j) {
    const qlSurfaceProperties* own = m_dirtyTread->GetElement(j).GetSurfaceProperties();
    qlSurfaceProperties& wet = m_wetProperties[size_t(n + j)];
    if (own) wet = *own;
    if (own && dirtyWet && GxWheelTextureNameHas(*own, "dirtywet")) wet.SetTexture(0, dirtyWet);
  }
  g_autoSurfaceBlend = savedBlend;
}

void gxCarWheelPS2::CompileBlurredStateBlocks(qlMeshSurface* mesh, int first) {
  if (!mesh) return;
  for (int i = 0; i < mesh->GetElementCount() && size_t(first + i) < m_blurredProperties.size(); ++i) {
    qlMeshElement& e = mesh->GetElement(i);
    // Slot 0 empty means the element has no ordinary look, and the extra looks are left out as
    // well.
    if (!e.GetRenderStateBlock(0)) continue;
    const qlSurfaceProperties& p = m_blurredProperties[size_t(first + i)];
    if (void* block = GxWheelRecordLook(p, p.GetTexture(0), false)) e.SetRenderStateBlock(block, 2);
  }
}

void gxCarWheelPS2::CompileExtraStateBlocks() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  const int n = m_spinningMesh ? m_spinningMesh->GetElementCount() : 0;
  // The size matches only after AddExtraTextures has run for this mesh. With a tyre of one or more
  // elements, a second call finds the lists empty and skips the work.
  if (device && m_blurredProperties.size() == size_t(2 * n)) {
    // Has to run before the ghost loop, which clones slot 2 where it is filled.
    CompileBlurredStateBlocks(m_spinningMesh, 0);
    // Ghost looks from the blurred block where there is one.
    for (qlSceneNode* node = m_wheelNode; node; node = qlSceneUtil::GetNextInTreeTraversal(m_wheelNode, node))
      if (qlMeshSurface* mesh = dynamic_cast<qlMeshSurface*>(node))
        for (int e = 0; e < mesh->GetElementCount(); ++e) {
          qlMeshElement& element = mesh->GetElement(e);
          // The walk covers the whole wheel tree, including meshes that never get a blurred block,
          // such as the dirty tread; those fall back to slot 0.
          void* source = element.GetRenderStateBlock(2) ? element.GetRenderStateBlock(2) : element.GetRenderStateBlock(0);
          void* ghost = source ? device->CloneStateBlock(source) : nullptr;
          if (!ghost) continue;
          // The changes go into the clone, so the solid look keeps its opacity and blend.
          qlRenderStateBlockUtility::SetOpacity(ghost, 0.5f);
          qlRenderStateBlockUtility::SetPixelBlend(ghost, 2);
          qlRenderStateBlockUtility::SetTextureBlend(ghost, 2);
          element.SetRenderStateBlock(ghost, 5);
        }
    for (int i = 0; i < n; ++i) {
      qlMeshElement& e = m_spinningMesh->GetElement(i);
      if (!e.GetRenderStateBlock(0)) continue;
      const qlSurfaceProperties& wet = m_wetProperties[size_t(i)];
      if (void* block = GxWheelRecordLook(wet, wet.GetTexture(0), true)) e.SetRenderStateBlock(block, 1);
      // Wet and blurred: the wet state with the blurred-wet texture.
      if (void* block = device->CreateStateBlock()) {
        // This block gets its material and state group from what GxWheelRecordLook has just left
        // on the device, so nothing that changes device state may come between the two.
        device->SetTexture(0, m_blurredProperties[size_t(n + i)].GetTexture(0));
        device->SetTexture(1, nullptr);
        device->SetRenderState(qlRenderState(6), 2);
        device->GetStateBlock(block);
        e.SetRenderStateBlock(block, 3);
      }
    }
    const int m = m_dirtyTread ? m_dirtyTread->GetElementCount() : 0;
    // The dirty tread needs slot 1 only, because UpdateDirtyColour chooses between 0 and 1 and
    // never a blurred slot.
    for (int j = 0; j < m && size_t(n + j) < m_wetProperties.size(); ++j) {
      qlMeshElement& e = m_dirtyTread->GetElement(j);
      if (!e.GetRenderStateBlock(0)) continue;
      const qlSurfaceProperties& wet = m_wetProperties[size_t(n + j)];
      if (void* block = GxWheelRecordLook(wet, wet.GetTexture(0), true)) e.SetRenderStateBlock(block, 1);
    }
  }
  // The blocks now hold the looks, so the copies can go. Compiling again needs a fresh
  // AddExtraTextures first.
  m_wetProperties.clear();
  m_blurredProperties.clear();
}
