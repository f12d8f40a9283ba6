/*
 * Carries one car through a frame. Update turns the controller's packed word into filtered inputs,
 * chooses a speed limit and steps the dynamics for the current drive mode; PostCollisionUpdate
 * then reads the position back and looks up the car's place on the track. Initialise has to come
 * first, since it loads the handling data the dynamics run on. The distances found by one lookup
 * feed the next frame's speed limit, so a teleport has to make the previous and current values
 * equal. The car owns its dynamics, data and input filter, but shares the controller by reference
 * count.
 */
#include "car/RE_Car.h"

#include "car/RE_CarController.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsInput.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "collision/PL_CollisionEntity.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

reCarRaceLinks* reCarRaceLinks::s_instance = nullptr;
bool reCar::s_allocateAllMembersAtConstruction = true;

namespace {
// One fifteenth, which maps a 4-bit pedal field to 0..1: a field of 9 gives 0.6 and 15 gives 1.
const float c_fieldScale = 0.06666667f;
}

reCar::reCar()
    : m_trackDistance(0.0f),
      m_previousTrackDistance(0.0f),
      m_lapDistance(0.0f),
      m_previousLapDistance(0.0f),
      m_shadowIntensity(1.0f),
      m_aiResetPending(false),
      m_setupChanged(false),
      m_pitTime(c_PitTime_NotSet),
      m_visualZOffset(0.0f),
      m_raceStatus(nullptr),
      m_driveMode(DriveMode_Normal),
      m_physicsMode(PhysicsMode_None),
      m_staticData(nullptr),
      m_controller(nullptr),
      m_physics(nullptr),
      m_input(nullptr),
      m_sectorHint(-1),
      m_trackSector(nullptr),
      m_carModel(nullptr),
      m_aiDriver(nullptr),
      m_useGenericData(true) {
  // With the flag off m_physics stays null: Update then returns at once and SetPhysicsMode reports
  // a fatal error.
  if (s_allocateAllMembersAtConstruction) m_physics = new reCarPhysics();
  m_staticData = new reCarStaticData();
  m_input = new reCarPhysicsInput();
  for (std::string* n : {&m_playerPhysicsName, &m_aiPhysicsName, &m_modelFileName, &m_modelDirectory}) n->reserve(30);
}

reCar::~reCar() {
  // The controller may serve others, so its reference is dropped and it is not deleted; the other
  // three belong to this car.
  if (m_controller) m_controller->RemoveReference();
  delete m_input;
  delete m_staticData;
  delete m_physics;
}

reCarPhysicsWorkshop* reCar::Setup() const { return m_physics ? m_physics->m_workshop : nullptr; }

void reCar::Initialise(const zorString& playerPhysicsName, const zorString& modelFileName,
                       const zorString& modelDirectory, DriveMode driveMode, PhysicsMode physicsMode,
                       const zorString* aiPhysicsName, bool useGenericData, reCarPhysicsWorkshop* workshop) {
  m_playerPhysicsName = playerPhysicsName.c_str();
  m_modelFileName = modelFileName.c_str();
  m_modelDirectory = modelDirectory.c_str();
  // A null AI name keeps whatever name the car already holds.
  if (aiPhysicsName) m_aiPhysicsName = aiPhysicsName->c_str();
  m_useGenericData = useGenericData;
  SetDriveMode(driveMode);
  SetPhysicsMode(physicsMode, workshop);
  m_input->SetZero();
  m_input->SetInternalPointers(m_physics);
  UpdateTrackSector();
  m_setupChanged = false;
  m_pitTime = c_PitTime_NotSet;
}

// Loads the handling file that belongs to the mode and sets the dynamics up on it. AI and Player
// are the accepted modes; other values go to zorFATAL, as does a car built without physics.
void reCar::SetPhysicsMode(PhysicsMode m, reCarPhysicsWorkshop* workshop) {
  m_physicsMode = m;
  if (m == PhysicsMode_Reserved0 || m == PhysicsMode_Reserved2) zorFATAL("Z8 trying to use Tavrel Physics");
  if (m != PhysicsMode_AI && m != PhysicsMode_Player)
    zorFATAL("Attempted to create physics with unknown physics mode\n");
  if (!m_physics) zorFATAL("reCar: no physics allocated\n");
  const bool ai = m == PhysicsMode_AI;
  const std::string& name = ai ? m_aiPhysicsName : m_playerPhysicsName;
  const zorString material = ai ? "AIRaceCar" : "PlayerRaceCar";
  // Must be read before Load, which may change the answer. It picks between a first set-up and a
  // repeat, and the workshop is passed on in the first case only.
  const bool loadedBefore = m_staticData->Loaded();
  m_staticData->Load(name.c_str(), m_modelFileName.c_str(), m_modelDirectory.c_str(), true, m_useGenericData);
  if (loadedBefore)
    m_physics->ReInitialise(m_staticData, material);
  else
    m_physics->Initialise(m_staticData, true, material, workshop);
  // Starts the limit at the top speed, because the assist in UpdateSpeedLimit moves on from the
  // value left here.
  m_physics->m_speedLimit = m_staticData->ultimateMaxSpeed;
  m_physics->EnableAIDrivingAids(ai);
  if (plCollisionEntity* e = m_physics->GetCollisionEntity())
    e->SetPositionUpdateCallback(reCarPhysics::CollisionCallback, m_physics);
}

// Swaps the handling data and driving aids of a player's car. m_physicsMode stays at Player, which
// is what lets a later call with false get past the first test and load the player's file again.
void reCar::ConvertToAI(bool toAI) {
  if (m_physicsMode != PhysicsMode_Player) return;
  m_staticData->Load((toAI ? m_aiPhysicsName : m_playerPhysicsName).c_str(), m_modelFileName.c_str(),
                     m_modelDirectory.c_str(), true, m_useGenericData);
  m_physics->EnableAIDrivingAids(toAI);
}

// Moves the car's reference from the old controller to the new one. Null is allowed and leaves the
// car without a source, so ProcessInputs returns early.
void reCar::SetController(reCarController* c) {
  if (c == m_controller) return;
  if (m_controller) m_controller->RemoveReference();
  m_controller = c;
  if (c) c->AddReference();
}

void reCar::SetDriveMode(DriveMode m) {
  if (m == m_driveMode) return;
  // Going back to normal driving restarts the dynamics at the car's last known position and
  // present orientation, with inputs and core state cleared so that nothing from the other mode
  // carries over.
  if (m == DriveMode_Normal && m_physics && m_physics->GetParticle()) {
    m_physics->TeleportCar(m_position, m_physics->GetParticle()->GetOrientation());
    m_input->SetZero();
    m_physics->ClearCorePhysicsState();
  }
  if (m == DriveMode_Disabled && m_physics && m_physics->m_staticData) m_physics->SetDisabledState();
  m_driveMode = m;
  if (m == DriveMode_Disabled && m_carModel) m_carModel->SetDriverToNeutralPosition();
}

// Clears dynamics, inputs and lap progress, but leaves m_position and the track distances as they
// were; TeleportCar renews those afterwards.
void reCar::Reset() {
  if (m_physics && m_physics->m_staticData) m_physics->Reset();
  m_input->SetZero();
  m_lapDistance = m_previousLapDistance = 0.0f;
  m_aiResetPending = false;
  m_pitTime = c_PitTime_NotSet;
}

void reCar::Update(float dt) {
  if (!m_physics || !m_physics->m_physicsEnabled) return;
  InputUpdate(dt);
  // Taken before the step, so m_lastForward keeps the facing from which this frame's movement
  // began.
  ForwardFacing();
  switch (m_driveMode) {
    case DriveMode_Disabled: m_physics->UpdateDisabled(dt); break;
    case DriveMode_Slave: m_physics->UpdateSlave(dt); break;
    case DriveMode_Normal: m_physics->Update(dt); break;
    case DriveMode_Fly: m_physics->UpdateFly(dt); break;
  }
}

void reCar::InputUpdate(float dt) {
  if (m_physicsMode == PhysicsMode_Reserved0 || m_physicsMode == PhysicsMode_Reserved2)
    zorFATAL("reCar: invalid physics mode\n");
  ProcessInputs(dt);
  m_input->Update();
  UpdateSpeedLimit(dt);
}

// Feeds the packed word to the input filter. A digital bit beats the analogue field for the same
// control, and left beats right.
void reCar::ProcessInputs(float dt) {
  if (!m_controller) return;
  reCarPhysics& p = *m_physics;
  // Scaled by the time warp so that the filter's digital and steering changes keep pace with
  // warped time.
  const float t = dt * p.m_currentTimeWarp;
  uint32_t w = m_controller->GetControllerInputs();
  // Holding the car in neutral forces the brake bit on, whatever the controller says.
  if (p.m_holdInNeutral) w |= reCarInput_Brake;
  if (w & reCarInput_SteerLeft) {
    m_input->SteerDigital(true, false, t);
  } else if (w & reCarInput_SteerRight) {
    m_input->SteerDigital(false, true, t);
  } else {
    const float a = PackedToAnalog(w, reCarInput_SteerShift);
    // The exact comparison works because the centre value 127 becomes integer 0 before scaling. A
    // centred stick is then handled as no steering key pressed.
    if (a == 0.0f)
      m_input->SteerDigital(false, false, t);
    else if (m_controller->m_steeringWheel == 1)
      m_input->SteerAnalogPure(a, t);
    else
      m_input->SteerAnalogMixed(a, t);
  }
  if (w & reCarInput_Brake) {
    m_input->BrakeDigital(true, t);
  } else {
    m_input->BrakeDigital(false, t);
    m_input->BrakeAnalog(float((w >> reCarInput_BrakeShift) & 15u) * c_fieldScale);
  }
  if (w & reCarInput_Accelerate) {
    m_input->AccelerateDigital(true, t);
  } else {
    m_input->AccelerateDigital(false, t);
    m_input->AcceleratorAnalog(float((w >> reCarInput_AccelShift) & 15u) * c_fieldScale);
  }
  reCarPhysicsWorkshop* setup = Setup();
  // Gear requests count with manual gears only, and up wins if both bits are set.
  if (setup && !setup->m_automaticGears) {
    if (w & reCarInput_GearUp)
      p.GearUp(false);
    else if (w & reCarInput_GearDown)
      p.GearDown(false);
  }
  if (setup && (w & reCarInput_ABSToggled)) {
    // The request stores the value back: a toggle's effect is not settled.
    if (setup->HasPresets() && setup->m_storeInPreset)
      if (reCarPhysicsWorkshopHandlingSettings* preset = setup->GetPreset(int(setup->m_handling)))
        preset->abs = setup->m_abs;
  }
  if (setup && (w & reCarInput_TCSToggled)) {
    int32_t& tc = setup->m_tractionControl;
    // Handling 1 switches between 1 and 2, so a value of 0 becomes 1. Handling 2 goes round 0, 1,
    // 2 and back to 0. Under other handling values the setting stays put.
    if (setup->m_handling == 1) {
      tc = tc == 1 ? 2 : 1;
    } else if (setup->m_handling == 2) {
      tc = tc == 2 ? 0 : tc == 1 ? 2 : tc == 0 ? 1 : 0;
    }
    // tc refers to the live setting, already changed above; this copies it to the current
    // handling's preset so the two agree.
    if (setup->HasPresets() && setup->m_storeInPreset)
      if (reCarPhysicsWorkshopHandlingSettings* preset = setup->GetPreset(int(setup->m_handling)))
        preset->tractionControl = tc;
  }
  m_input->PitchAnalog(m_controller->GetPitchAnalog());
}

// Sets the frame's speed limit. It is the car's top speed unless spin assist draws it towards the
// AI driver's target, and reverse gear or an empty tank overrides either.
void reCar::UpdateSpeedLimit(float dt) {
  reCarPhysics& p = *m_physics;
  const float ultimate = m_staticData->ultimateMaxSpeed;
  float limit = ultimate;
  p.m_assistActive = false;
  reCarPhysicsWorkshop* setup = Setup();
  // Without an AI driver there is no target to assist towards.
  if (setup && setup->m_spinAssist && m_aiDriver) {
    const float trackLength = reCarRaceLinks::s_instance ? reCarRaceLinks::s_instance->GetTrackLength() : 0.0f;
    // A small drop in distance means the car is going backwards; a large one means it crossed the
    // line. On a 5000 track, 3000 to 2990 counts as reversing, but 4990 to 5 drops 4985, over half
    // a lap, and does not. With a track length of 0 the test fails.
    if (m_trackDistance < m_previousTrackDistance &&
        m_previousTrackDistance - m_trackDistance < 0.5f * trackLength) {
      m_aiResetPending = true;
    } else if (m_aiResetPending) {
      // Once the car stops going backwards the AI driver is placed afresh, and its target is used
      // again from the next frame.
      m_aiDriver->TeleportUpdate();
      m_aiResetPending = false;
    } else {
      const float n = p.m_normalisedSpeed;
      const float worn = p.GetWheel(0) ? p.GetWheel(0)->GetWornGripNormalised() : 0.0f;
      const float wet = reCarPhysics::TrackWetness();
      // Look-ahead grows with the square of normalised speed. On a dry track with worn at 0, n = 1
      // gives 1.07 * 105 = 112.35 and n = 0.5 gives about 28.1.
      m_aiDriver->SetExtraLookAhead((1.0f + 0.12f * wet) * (1.07f - 0.07f * worn) * n * n * 105.0f);
      const float target = m_aiDriver->GetTargetSpeed();
      // Continues from the limit stored last frame, so the change is gradual even after reverse
      // gear has replaced it.
      limit = p.m_speedLimit;
      if (target < limit) {
        // Falls by the full top speed in 2 seconds with worn at 0 and in 1 second with worn at 1.
        // With a top speed of 90, dt 0.02 and worn 0, that is 0.9 a step; the clamp stops it at
        // the target.
        limit -= ultimate * dt / (2.0f - worn);
        if (limit < target) limit = target;
      } else {
        // Rises more slowly, taking 4 seconds for the full top speed: 0.45 a step for the same
        // numbers.
        limit += ultimate * dt * 0.25f;
        if (limit > target) limit = target;
      }
      if (target < p.m_localVelocity.x) p.m_assistActive = true;
    }
  }
  p.m_speedLimit = p.GetGear() == -1 ? m_staticData->maxReverseSpeed : limit;
  // With no fuel left, a car rolling forwards gets 20 in place of the limit chosen above, even if
  // that was lower.
  if (setup && setup->m_fuel.value == 0.0f && p.m_localVelocity.x > 0.0f) p.m_speedLimit = 20.0f;
}

void reCar::ForwardFacing() { m_physics->m_lastForward = m_physics->GetParticle()->GetTransform().row[0]; }

// Fly and Disabled skip the dynamics' own follow-up but still refresh the position. The position
// has to be read first, because both later calls work from it.
void reCar::PostCollisionUpdate() {
  if (m_driveMode == DriveMode_Normal || m_driveMode == DriveMode_Slave) m_physics->PostCollisionUpdate();
  m_position = m_physics->GetParticle()->GetPosition();
  UpdateTrackSector();
  CalculateVisualZOffset();
}

// Finds the car's sector, starting from the last one found. If the car is on no sector, it returns
// before the distances are touched, so they keep their last good values.
void reCar::UpdateTrackSector() {
  reCarRaceLinks* links = reCarRaceLinks::s_instance;
  reCarTrackPlace place;
  m_sectorHint = links ? links->LocateCar(m_position, m_sectorHint, &place) : -1;
  if (m_sectorHint < 0) {
    m_trackSector = nullptr;
    return;
  }
  m_trackSector = place.sector;
  if (!m_trackSector) return;
  m_previousTrackDistance = m_trackDistance;
  m_trackDistance = place.trackDistance;
  m_sectorPosition = place.sectorPosition;
  m_sectorWorldPosition = place.sectorWorldPosition;
  m_previousLapDistance = m_lapDistance;
  const float length = links->GetTrackLength();
  // Progress in laps, counted from 0: lap 3 at 1250 of 5000 gives 2 + 0.25 = 2.25. A zero length
  // leaves whole laps and avoids the division.
  m_lapDistance = float(links->GetLapCount(*this) - 1) + (length > 0.0f ? m_trackDistance / length : 0.0f);
  // Goes halfway to the new shade on each lookup, so an edge fades in: from 1 towards 0 it passes
  // 0.5, then 0.25.
  m_shadowIntensity = (m_shadowIntensity + place.shadowIntensity) * 0.5f;
}

// Shifts the drawn car along its own third axis, leaving the physics position alone. The offset
// runs from -0.02 at rest to 0.10 at speed 90 and above; at 45 it is 0.25 * 0.12 - 0.02 = 0.01.
void reCar::CalculateVisualZOffset() {
  const plPhysicsKinematicParticle* particle = m_physics ? m_physics->GetParticle() : nullptr;
  const float speed = particle ? particle->GetSpeed() / 90.0f : 0.0f;
  const float s = speed * speed;
  m_visualZOffset = (s < 1.0f ? s : 1.0f) * 0.12f - 0.02f;
  m_visualPosition = particle ? m_position + particle->GetTransform().row[2] * m_visualZOffset : m_position;
}

// Keeps the body's rotation but puts the shifted drawing position in the translation row. It needs
// physics and a particle to exist.
mlMatrix3x4 reCar::GetVisualLocalToWorldMatrix() const {
  mlMatrix3x4 m = m_physics->GetParticle()->GetTransform();
  m.row[3] = m_visualPosition;
  return m;
}

void reCar::TeleportCar(const mlVector3D& position, const mlQuaternion& orientation) {
  Reset();
  m_physics->TeleportCar(position, orientation);
  m_physics->PutOnGround();
  // Read back after PutOnGround, which can move the car from the position asked for; the offset
  // and the sector lookup below both use the result.
  m_position = m_physics->GetParticle()->GetPosition();
  CalculateVisualZOffset();
  TeleportUpdate();
  if (reCarRaceLinks::s_instance) reCarRaceLinks::s_instance->CalculateZone(*this);
  m_setupChanged = false;
}

// Makes the previous distances equal the current ones, so the jump is not taken for reversing or
// for progress made on the track.
void reCar::TeleportUpdate() {
  UpdateTrackSector();
  m_previousLapDistance = m_lapDistance;
  m_previousTrackDistance = m_trackDistance;
  m_aiResetPending = false;
  if (m_aiDriver) m_aiDriver->TeleportUpdate();
}

// Refreshes m_position but not the sector, which stays as it was until the next lookup.
void reCar::InitiateRollingStart(float speed) {
  m_physics->InitiateRollingStart(speed);
  m_position = m_physics->GetParticle()->GetPosition();
}

void reCar::SetCarWorldCollisions(bool on) const {
  // The scene-test bit alone: the entity's SetVisible sets the pair-test bit
  // too, which would turn a ghost's car-car collisions back on.
  if (plCollisionEntity* e = m_physics ? m_physics->GetCollisionEntity() : nullptr) {
    const bool carCar = e->IsVisibleToEntities();
    e->SetVisible(on);
    e->SetVisibleToEntities(carCar);
  }
}

void reCar::SetCarCarCollisions(bool on) const {
  if (plCollisionEntity* e = m_physics ? m_physics->GetCollisionEntity() : nullptr) e->SetVisibleToEntities(on);
}

// Reads or writes through the same calls, so their order is the data layout. The AI values are
// present only if a driver is attached, which must therefore match between saving and loading.
void reCar::Serialise(bqSerialiser& s) {
  m_input->Serialise(s);
  m_physics->Serialise(s, true);
  reSerialiseVector(s, m_position);
  s.Serialise(m_lapDistance);
  s.Serialise(m_previousLapDistance);
  s.Serialise(m_trackDistance);
  s.Serialise(m_previousTrackDistance);
  s.Serialise(m_aiResetPending);
  if (m_aiDriver) {
    // Copies are needed because the driver is reached through getters and setters; they are handed
    // back only when reading.
    float target = m_aiDriver->GetTargetSpeed();
    int telemetry = m_aiDriver->GetTelemetryIndex();
    float lookAhead = m_aiDriver->GetExtraLookAhead();
    s.Serialise(target);
    s.Serialise(telemetry);
    s.Serialise(lookAhead);
    if (s.IsInput()) {
      m_aiDriver->SetTargetSpeed(target);
      m_aiDriver->SetTelemetryIndex(telemetry);
      m_aiDriver->SetExtraLookAhead(lookAhead);
    }
  }
}


// ---------------------------------------------------------------------------
// The rumble pack's reads.

bool reCar::GetRumblePlayerIndex(int* playerIndex) const {
  *playerIndex = m_controller ? m_controller->GetPlayerIndex() : 0;
  // Tells a real player 0 from the 0 stored when there is no controller.
  return m_controller != nullptr;
}

float reCar::GetRumbleSpeed() const {
  return m_physics && m_physics->GetParticle() ? m_physics->GetParticle()->GetSpeed() : 0.0f;
}

float reCar::GetRumbleSidewaysSpeed() const { return m_physics ? m_physics->m_localVelocity.y : 0.0f; }

float reCar::GetRumbleEngineRPM() const { return m_physics ? m_physics->m_engineState.m_engineRPM : 0.0f; }

void reCar::GetRumbleEngineLimits(float* first, float* second) const {
  const reCarStaticData* data = m_physics ? m_physics->m_staticData : nullptr;
  *first = data ? data->engine.maxRPM : 0.0f;
  *second = data ? data->engine.maxRPMVisual : 0.0f;
}

void reCar::GetRumbleWheel(int wheel, reRumbleWheel* out) const {
  *out = reRumbleWheel();
  const reCarWheelState* w = m_physics && wheel >= 0 && wheel < 4 ? m_physics->GetWheel(wheel) : nullptr;
  // A missing wheel, or an index outside 0..3, leaves the caller with the default values set
  // above.
  if (!w) return;
  out->tyreForce = w->m_lateralForce;
  out->contact = w->m_inContact;
  out->surface = uint32_t(w->m_surfaceType);
  out->offTrack = (out->surface & 0x400u) != 0;
  out->sliding = w->SkiddingRate() > 0.0f;
}

// Reports the first recorded collision only. On false the caller's value is left untouched.
bool reCar::GetRumbleCollisionImpulse(float* impulse) const {
  if (!m_physics || m_physics->m_collisionInfoCount < 1) return false;
  *impulse = m_physics->m_collisionInfo[0].m_impulse;
  return true;
}
