/*
 * Turns the hardest impact a car took in a step into damage to one of six regions, two wings and
 * four wheels, and sends a part whose hit points run out flying as debris. The coordinator owns a
 * record for each registered car and the player and AI modes that scale the force, and its Update
 * drives the records the setting covers. A record first moves its broken parts after their debris
 * and then applies the new hit. Broken parts hang under carrier nodes from a ring shared by all
 * cars, so a new break can end an older one, even another car's.
 */
#include "car/PH_CarDamageConstruct.h"

#include "car/PH_Debris.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_CollisionManager.h"
#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNode.h"
#include "sound/SO_CollisionSound.h"

// Any hook may stay null. Without the race hook the laps factor is 1, without the lap hook the
// count stays 0, and without the AI hook the car's physics mode decides.
bool (*phCarDamageHooks::s_isRaceSession)() = nullptr;
void (*phCarDamageHooks::s_getRaceLapLimit)(int32_t*, bool*, bool*) = nullptr;
bool (*phCarDamageHooks::s_isAICar)(const reCar*) = nullptr;

void phCarDamageHooks::Reset() {
  s_isRaceSession = nullptr;
  s_getRaceLapLimit = nullptr;
  s_isAICar = nullptr;
}

phCarDamageCoordinator* phCarDamageCoordinator::s_instance = nullptr;

namespace {

// The floats the replay must see alike everywhere, not libm's.
const float c_sagAngle = 0.05235988f;     // pi / 60
const float c_wobbleAngle = 0.10471976f;  // pi / 30

// The comparisons are false for a NaN, which therefore comes out unchanged.
float DamageClamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Prefers the data the physics runs on and falls back to the car's own. Callers use the result
// without a null test, so one of the two must exist.
const reCarStaticData* DamageData(const reCar* car) {
  const reCarPhysics* p = car->GetPhysics();
  return p && p->m_staticData ? p->m_staticData : car->GetStaticData();
}

}  // namespace

// ---------------------------------------------------------------------------

phCarDamageMode::phCarDamageMode()
    : m_forceScale(1.0f),
      m_minimumHP(0.0f),
      m_maximumHP(1.0f),
      m_minimumImpactForce(1800.0f),
      m_maximumImpactForce(15000.0f) {}

// Longer races soften the damage by up to a quarter at 60 laps: 30 laps give 1 - 0.25 * 30 / 60 =
// 0.875 and 60 give 0.75. The real and half flags override the lap count, and outside a race the
// factor is 1.
float phCarDamageMode::GetLapsFactor() {
  if (!phCarDamageHooks::s_isRaceSession || !phCarDamageHooks::s_isRaceSession()) return 1.0f;
  int32_t laps = 0;
  bool real = false, half = false;
  if (phCarDamageHooks::s_getRaceLapLimit) phCarDamageHooks::s_getRaceLapLimit(&laps, &real, &half);
  if (real)
    laps = 60;
  else if (half)
    laps = 30;
  return DamageClamp(1.0f - 0.25f * float(laps) / 60.0f, 0.0f, 1.0f);
}

float phCarDamageMode::GetForceScale() const { return m_forceScale * GetLapsFactor(); }

float phCarDamageMode::GetPenetrationValue(float a, float b) const { return GetLapsFactor() * (m_forceScale * a * b); }

// The third argument has no effect on the result.
float phCarDamageMode::DamageAmount(float a, float b, float) const { return GetPenetrationValue(a, b); }

// ---------------------------------------------------------------------------

float RiggedNormaliseImpactForce(int mode, float impulse) {
  // Maps an impulse linearly to 0 to 1 between the mode's two limits. With the base limits of 1800
  // and 15000, an impulse of 8400 gives 6600 / 13200 = 0.5. If both limits were equal, one of the
  // two early returns would catch every ordinary number, so the division by zero is not reached.
  const phCarDamageCoordinator* c = phCarDamageCoordinator::GetInstance();
  if (!c) return 0.0f;
  const phCarDamageMode* m = c->GetMode(mode);
  const float lo = m->GetMinimumImpactForce(), hi = m->GetMaximumImpactForce();
  if (impulse > hi) return 1.0f;
  if (impulse <= lo) return 0.0f;
  return (impulse - lo) / (hi - lo);
}

void SetVisible(qlSceneNode* node, bool visible) {
  if (!node) return;
  const uint32_t bits = qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree;
  if (visible)
    node->AddAttributes(bits);
  else
    node->RemoveAttributes(bits);
}

// Hands the children to the node's parent before unlinking it, so a broken part under a carrier
// stays in the tree when the carrier leaves. The loop ends because each pass takes the first child
// away.
void DetachNode(qlSceneNode* node) {
  if (!node) return;
  qlSceneNode* parent = node->GetParent();
  while (qlSceneNode* child = node->GetFirstChild()) child->SetParent(parent, c_qlSceneNodeInsertTail);
  node->SetParent(nullptr, 0);
}

// The new parent has to be linked first, while node still knows its old parent. Afterwards node's
// local pose counts from newParent.
void InsertNode(qlSceneNode* node, qlSceneNode* newParent) {
  newParent->SetParent(node->GetParent(), c_qlSceneNodeInsertTail);
  node->SetParent(newParent, c_qlSceneNodeInsertHead);
}

// The range test relies on the order of the debris states. In a state outside it other than
// finished, the node keeps its pose.
void UpdateVisualGeometryWithPhysics(qlSceneNode* node, const phDebris* debris) {
  if (!node || !debris) return;
  const int state = debris->GetState();
  if (state >= phDebrisState_Launched && state <= phDebrisState_Settling) {
    node->SetPosition(debris->GetParticle()->GetPosition());
    node->SetOrientation(debris->GetParticle()->GetOrientation());
  } else if (state == phDebrisState_Finished) {
    SetVisible(node, false);
  }
}

// ---------------------------------------------------------------------------

phCarDamageConstruct::phCarDamageConstruct(reCar* car, reCarWheelModel* model)
    : m_car(car), m_model(model), m_flags(3), m_boxMaximumX(0.0f), m_boxMinimumX(0.0f) {
  // Each region gets its piece here, so a break later needs no new one. Without a debris manager
  // the pieces stay null and parts still break, but nothing moves them afterwards.
  phDebrisManager* debris = phDebrisManager::GetInstance();
  for (int r = 0; r < c_regionCount; ++r) {
    m_hitPoints[r] = 1.0f;
    m_debris[r] = debris ? debris->CreateDebris(r < 2 ? phDebrisType_Wing : phDebrisType_Wheel) : nullptr;
    m_nodes[r] = nullptr;
    m_interpolators[r] = nullptr;
  }
  if (model) {
    m_nodes[0] = model->GetWingNode(0);
    m_nodes[1] = model->GetWingNode(1);
    for (int w = 0; w < 4; ++w)
      if (reCarWheel* wheel = model->GetDamageWheel(w)) m_nodes[2 + w] = wheel->GetWheelNode();
  }
  // Taken before any part can be moved to a carrier, so Reset knows where each one belongs.
  for (int r = 0; r < c_regionCount; ++r) m_homes[r] = m_nodes[r] ? m_nodes[r]->GetParent() : nullptr;

  // The zone limits run from front to rear along the car's x axis, one wheel radius either side of
  // each axle. A front axle at 1.8 with radius 0.33 gives 2.13 and 1.47.
  const reCarStaticData* d = DamageData(car);
  m_boxMaximumX = d->collisionBoxMax.x;
  m_boxMinimumX = d->collisionBoxMin.x;
  const float front = d->wheels[0].centre.x, rear = d->wheels[2].centre.x;
  m_zone[0] = front + d->frontWheels.radius;
  m_zone[1] = front - d->frontWheels.radius;
  m_zone[2] = rear + d->rearWheels.radius;
  m_zone[3] = rear - d->rearWheels.radius;
  // If the wheels reach the end of the collision box, the limit moves 0.05 inside it so that a
  // strip is left in which the wing can be hit.
  if (!(m_zone[0] < m_boxMaximumX)) m_zone[0] = m_boxMaximumX - 0.05f;
  if (!(m_zone[3] > m_boxMinimumX)) m_zone[3] = m_boxMinimumX + 0.05f;

  for (int wing = 0; wing < 2; ++wing) {
    m_wingRestPosition[wing] = mlVector3D(0.0f, 0.0f, 0.0f);
    m_wingRestRotation[wing] = mlQuaternionIdentity;
    m_wingDamageRotation[wing] = mlQuaternionIdentity;
    // A wing without a node or transform keeps the zero position and identity rotation set above.
    if (m_nodes[wing])
      if (const mlTransform* t = m_nodes[wing]->GetLocalToParentTransformPointer()) {
        m_wingRestPosition[wing] = t->GetTranslation();
        m_wingRestRotation[wing] = t->GetRotation();
      }
  }
}

phCarDamageConstruct::~phCarDamageConstruct() {
  // The pieces stay with the debris manager.
  for (int r = 0; r < c_regionCount; ++r) {
    m_debris[r] = nullptr;
    ReleaseInterpolator(r);
  }
}

// Unlinks the carrier and gives its slot back without deleting the node, which the coordinator
// keeps for a later break. The part falls back to the carrier's parent, so callers must hide it or
// send it home.
void phCarDamageConstruct::ReleaseInterpolator(int region) {
  qlSceneNode* i = m_interpolators[region];
  if (!i) return;
  DetachNode(i);
  if (phCarDamageCoordinator* c = phCarDamageCoordinator::GetInstance()) c->DeleteDamageInterpolator(i);
  m_interpolators[region] = nullptr;
}

bool phCarDamageConstruct::IsAICar() const {
  if (phCarDamageHooks::s_isAICar) return phCarDamageHooks::s_isAICar(m_car);
  return m_car->GetPhysicsMode() == reCar::PhysicsMode_AI;
}

float phCarDamageConstruct::GetHitPoints(DamageRegion region) const {
  return region >= 0 && region < c_regionCount ? m_hitPoints[region] : 0.0f;
}

void phCarDamageConstruct::InitialiseHitPoint(float hitPoints) {
  for (float& hp : m_hitPoints) hp = hitPoints;
}

// Walks the bands from nose to tail. A wing with no hit points left passes the hit to the wheel on
// the struck side, and a lost wheel passes it to nothing. The centre line counts as left, and the
// stretch between the axles takes no damage. With limits of 2.13 and 1.47, a hit at x = 2.2 goes
// to the front wing and one at 2.0 to a front wheel.
phCarDamageConstruct::DamageRegion phCarDamageConstruct::DetermineDamageRegion(const reCarCollisionInfo& info) const {
  const float x = info.m_localPosition.x;
  const bool left = info.m_localPosition.y >= 0.0f;
  const float* hp = m_hitPoints;
  // Ahead of the front wheels the wing, then the wheel of that side.
  if (x > m_zone[0]) {
    if (hp[0] > 0.0f) return DamageRegion_FrontWing;
    if (left) return hp[2] > 0.0f ? DamageRegion_FrontLeftWheel : DamageRegion_None;
    return hp[3] > 0.0f ? DamageRegion_FrontRightWheel : DamageRegion_None;
  }
  if (x > m_zone[1]) {
    if (left) return hp[2] > 0.0f ? DamageRegion_FrontLeftWheel : DamageRegion_None;
    return hp[3] > 0.0f ? DamageRegion_FrontRightWheel : DamageRegion_None;
  }
  if (x > m_zone[2]) return DamageRegion_None;
  if (x > m_zone[3]) {
    if (left) return hp[4] > 0.0f ? DamageRegion_RearLeftWheel : DamageRegion_None;
    return hp[5] > 0.0f ? DamageRegion_RearRightWheel : DamageRegion_None;
  }
  if (hp[1] > 0.0f) return DamageRegion_RearWing;
  if (left) return hp[4] > 0.0f ? DamageRegion_RearLeftWheel : DamageRegion_None;
  return hp[5] > 0.0f ? DamageRegion_RearRightWheel : DamageRegion_None;
}

void phCarDamageConstruct::ApplyCollisionInfo(float dt, const reCarCollisionInfo* info) {
  phCarDamageCoordinator* coordinator = phCarDamageCoordinator::GetInstance();
  reCarPhysics* physics = m_car->GetPhysics();
  if (!info || !coordinator || !physics) return;
  const int modeIndex = IsAICar() ? 1 : 0;
  const phCarDamageMode* mode = coordinator->GetMode(modeIndex);
  const float n = RiggedNormaliseImpactForce(modeIndex, info->m_impulse);
  // Only the force is limited to 0 to 1; the head-on factor is applied afterwards. An n of 0.5
  // with a scale of 0.75 and a head-on factor of 0.8 gives 0.3 damage.
  const float force = DamageClamp(n * mode->GetForceScale(), 0.0f, 1.0f);
  float damage = info->m_headOnFactor * force;
  // Players who ram AI cars break them twice as fast.
  const plCollisionEntity* own = physics->GetCollisionEntity();
  const plCollisionMaterial* ownMaterial = own ? own->GetMaterial() : nullptr;
  const plCollisionMaterial* otherMaterial = info->m_otherEntity ? info->m_otherEntity->GetMaterial() : nullptr;
  // Applies when this car is the AI and the other the player, not the reverse. It follows the
  // force clamp, so damage may pass 1; the hit point clamp below absorbs the excess.
  if (ownMaterial && otherMaterial && (ownMaterial->GetTypeAttributes() & reCollisionType_AICar) &&
      (otherMaterial->GetTypeAttributes() & reCollisionType_PlayerCar))
    damage *= 2.0f;
  // Written as a negation so that a NaN is dropped too.
  if (!(damage > 0.0f)) return;
  const DamageRegion region = DetermineDamageRegion(*info);
  if (region == DamageRegion_None) return;

  const float old = m_hitPoints[region];
  // A mode whose minimum is above zero can never bring a part to the break test, so its parts wear
  // but stay on.
  const float now = DamageClamp(old - damage, mode->GetMinimumHP(), mode->GetMaximumHP());
  const bool left = info->m_localPosition.y >= 0.0f;
  const bool degrade = (m_flags & c_flagDamagePhysics) != 0;
  const plPhysicsKinematicParticle& body = *physics->GetParticle();
  const mlQuaternion& rotation = body.GetOrientation();
  qlSceneNode* node = m_nodes[region];
  phDebrisSpawnData spawn;

  if (region <= DamageRegion_RearWing) {
    const int wing = region;
    reCarPhysics::reCarPhysicsWingDamage& wingDamage = wing == 0 ? physics->m_frontWingDamage : physics->m_rearWingDamage;
    if (now <= 0.0f) {
      mlVector3D lo, hi;
      if (m_model)
        m_model->GetWingBox(wing, &lo, &hi);
      else
        lo = hi = mlVector3D(0.0f, 0.0f, 0.0f);
      // An all-zero lower corner means no box is known, and a wing 0.55 by 1.5 by 0.23 is used
      // instead.
      if (lo.x == 0.0f && lo.y == 0.0f && lo.z == 0.0f) {
        lo = mlVector3D(-0.275f, -0.75f, -0.115f);
        hi = mlVector3D(0.275f, 0.75f, 0.115f);
      }
      spawn.boxMinimum = lo;
      spawn.boxMaximum = hi;
      // Launch and spin are in car space and are turned into the world below. The wing goes up,
      // drifting slightly to the struck side, and keeps 80 percent of the car's velocity.
      const mlVector3D launch(0.0f, left ? 0.2f : -0.2f, 7.0f);
      const mlVector3D spin(left ? -0.4f : 0.4f, 8.0f, 0.0f);
      spawn.velocity = body.GetVelocity() * 0.8f + rotation.TransformVector(launch);
      spawn.angularVelocity = body.GetAngularVelocity() + rotation.TransformVector(spin);
      spawn.materialName = reEntityNameString::CarDebrisWing;
      // Still a pose within the car; it is replaced by the carrier's pose before the debris is
      // spawned.
      spawn.position = m_wingRestPosition[wing];
      spawn.orientation = m_wingRestRotation[wing];
      if (degrade) {
        wingDamage.m_lost = true;
        wingDamage.m_deterioration = 1.0f;
      }
      // The sound needs the node's world position while it is still on the car, so it comes before
      // the reparenting below.
      if (node) soCollisionSound::PlayWingDetachSound(qlSceneUtil::GetWorldSpacePosition(node));
      if (m_model) m_model->SetWingAttached(wing, false);
    } else if (degrade) {
      wingDamage.m_deterioration = 1.0f - now;
    }
    // Runs on the hit that carries the wing across one half, so the sag is set once and not at
    // every later hit. A wing torn off by that same hit also passes here, and its pose is replaced
    // below.
    if (old > 0.5f && now < 0.5f) {
      if (m_model) m_model->SetWingOffset(wing, mlVector3D(0.0f, left ? 0.3f : -0.3f, 0.0f));
      if (node) {
        // The 10 added along x keeps the direction close to straight ahead, so the tilt stays
        // small: an offset of 0.5 to the side turns the wing by about 3 degrees.
        mlVector3D d = node->GetPosition() - info->m_localPosition + mlVector3D(10.0f, 0.0f, 0.0f);
        d.NormaliseSafe();
        m_wingDamageRotation[wing] = mlQuaternion(mlAxis_X, left ? c_sagAngle : -c_sagAngle) *
                                     mlQuaternionFromVectorRotation(mlVector3D(1.0f, 0.0f, 0.0f), d);
        node->SetOrientation(m_wingRestRotation[wing] * m_wingDamageRotation[wing]);
      }
    }
  } else {
    // Wheel indices run front left, front right, rear left, rear right, which is why the odd ones
    // are treated as right and those below 2 as front.
    const int w = region - DamageRegion_FrontLeftWheel;
    reCarWheel* wheel = m_model ? m_model->GetDamageWheel(w) : nullptr;
    reCarWheelState* state = physics->GetWheel(w);
    if (now <= 0.0f) {
      if (wheel) {
        wheel->SetWobbleAngle(0.0f);
        wheel->SetAttachedToCar(false);
      }
      if (node) soCollisionSound::PlayWheelDetachSound(qlSceneUtil::GetWorldSpacePosition(node));
      if (degrade && state) state->m_damaged = true;
      spawn.height = 0.4f;
      spawn.radius = 0.33f;
      spawn.axis = mlVector3D(0.0f, 1.0f, 0.0f);
      spawn.materialName = reEntityNameString::CarDebrisWheel;
      const bool right = w == 1 || w == 3;
      // Thrown outwards to the wheel's own side, whichever side was struck.
      const mlVector3D launch(0.0f, right ? -3.0f : 3.0f, 4.0f);
      // The visual wheel's turn of its last frame, radians a frame.
      const float turn = wheel ? wheel->GetSpinPerFrame() : 0.0f;
      const reCarStaticData* d = DamageData(m_car);
      const float radius = w < 2 ? d->frontWheels.radius : d->rearWheels.radius;
      spawn.velocity = body.GetTransform().row[0] * (turn * radius) + rotation.TransformVector(launch);
      spawn.angularVelocity = body.GetAngularVelocity() + rotation.TransformVector(mlVector3D(0.0f, 1.5f * turn, 0.0f));
      mlVector3D centres[4];
      if (m_model)
        m_model->GetDamageWheelCentres(centres);
      else
        for (mlVector3D& c : centres) c = mlVector3D(0.0f, 0.0f, 0.0f);
      spawn.position = centres[w];
      spawn.orientation = mlQuaternionIdentity;
    } else {
      // Follows the hit points from before this hit: a wheel that stood at 0.5 wobbles by half of
      // six degrees, and one that was whole does not wobble yet.
      if (wheel) wheel->SetWobbleAngle(DamageClamp(1.0f - old, 0.0f, 1.0f) * c_wobbleAngle);
      if (degrade && state) state->SetDeterioration(1.0f - now);
    }
  }

  // Without a node the hit points are not stored and no sparks fly, though the physics damage
  // above has been applied. Past this line the model exists, since nodes are only taken from one.
  if (!node || !(old > 0.0f)) return;
  m_hitPoints[region] = now;
  const bool cameOff = now <= 0.0f;
  if (cameOff) {
    // The order matters. The part takes its pose on the car, moves to the model's parent without
    // shifting in the world, and only then is that pose copied to the carrier. Clearing the part's
    // own pose before the copy would lose it, and leaving it in place would apply it twice.
    node->SetPosition(spawn.position);
    node->SetOrientation(spawn.orientation);
    qlSceneNode* modelNode = m_model ? m_model->GetDamageModelNode() : nullptr;
    qlSceneUtil::SetParentFixedInWorldSpace(node, modelNode ? modelNode->GetParent() : nullptr);
    // May take the slot of an older break, whose part is then hidden for good until its car is
    // reset.
    qlSceneNode* carrier = coordinator->CreateDamageInterpolator(this, region);
    m_interpolators[region] = carrier;
    m_model->RestartPartInterpolator(carrier);
    carrier->SetPosition(node->GetPosition());
    carrier->SetOrientation(node->GetOrientation());
    // A reused carrier may still be hidden from the end of its last piece.
    SetVisible(carrier, true);
    node->SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
    node->SetOrientation(mlQuaternionIdentity);
    InsertNode(node, carrier);
    if (phDebris* piece = m_debris[region]) {
      spawn.kind = piece->GetKind();
      // The debris starts from the carrier's pose, because from now on it drives the carrier in
      // that same space.
      spawn.position = carrier->GetPosition();
      spawn.orientation = carrier->GetOrientation();
      piece->Spawn(spawn);
    }
  }

  if (damage > 0.01f && m_model) {
    const reCarStaticData* d = DamageData(m_car);
    mlVector3D p = info->m_localPosition;
    // Keeps the sparks in the lower half of the collision box: with a box from 0 to 1, a hit at
    // 0.8 sparks from 0.5.
    p.z = DamageClamp(p.z, d->collisionBoxMin.z, 0.5f * (d->collisionBoxMin.z + d->collisionBoxMax.z));
    reCarDamageSparks sparks;
    sparks.position = body.GetTransform().TransformPoint(p);
    sparks.displacement = body.GetVelocity() * dt;
    sparks.remainingTime = 2.0f * dt;
    sparks.ageSpread = 2.0f;
    sparks.speedSpread = 2.0f;
    sparks.colour = 0xFF808080u;
    if (info->m_worldCollision) {
      sparks.baseVelocity = info->m_normal * 2.0f;
      sparks.baseVelocity.z += 2.0f;
      // Gives one to five particles: n = 0.5 makes 3 here and 2 against another car. A part that
      // comes off adds four more.
      sparks.particlesPerStep = int(4.0f * n) + 1;
    } else {
      sparks.baseVelocity = body.GetVelocity() * 0.8f;
      sparks.baseVelocity.z += 3.0f;
      sparks.particlesPerStep = int(3.0f * n) + 1;
    }
    if (cameOff) sparks.particlesPerStep += 4;
    if (const reCarWheelState* first = physics->GetWheel(0)) {
      sparks.groundNormal = first->m_groundNormal;
      sparks.groundDistance = first->m_contactPoint.z;
    }
    m_model->EmitCarbonFibre(sparks);
  }
}

// Old debris is moved before the new hit is applied, so a part that breaks now first follows its
// piece at the next update.
void phCarDamageConstruct::Update(float dt) {
  for (int r = 0; r < c_regionCount; ++r) {
    if (!m_interpolators[r]) continue;
    UpdateVisualGeometryWithPhysics(m_interpolators[r], m_debris[r]);
    if (m_debris[r] && m_debris[r]->GetState() == phDebrisState_Finished) {
      ReleaseInterpolator(r);
      // Releasing the carrier puts the part back under a visible parent, so it has to be hidden
      // itself.
      SetVisible(m_nodes[r], false);
    }
  }
  const reCarPhysics* physics = m_car->GetPhysics();
  if (!physics || physics->m_collisionInfoCount <= 0) return;
  // The counter may exceed the array, so only entries that exist are read.
  const int count =
      physics->m_collisionInfoCount < reCarPhysics::c_collisionInfoCount ? physics->m_collisionInfoCount
                                                                          : reCarPhysics::c_collisionInfoCount;
  // One hit counts per step, however many contacts were recorded; on equal impulses the earlier
  // one stays.
  const reCarCollisionInfo* strongest = &physics->m_collisionInfo[0];
  for (int i = 1; i < count; ++i)
    if (physics->m_collisionInfo[i].m_impulse > strongest->m_impulse) strongest = &physics->m_collisionInfo[i];
  ApplyCollisionInfo(dt, strongest);
}

void phCarDamageConstruct::Reset() {
  const phCarDamageCoordinator* coordinator = phCarDamageCoordinator::GetInstance();
  const float full = coordinator ? coordinator->GetMode(IsAICar() ? 1 : 0)->GetMaximumHP() : 1.0f;
  InitialiseHitPoint(full);
  // Carriers go first, since unlinking one moves its part to the carrier's parent; the loops below
  // then send each part home.
  for (int r = 0; r < c_regionCount; ++r) ReleaseInterpolator(r);
  qlSceneNode* motionParent = m_model ? m_model->GetDamageMotionParent() : nullptr;
  for (int wing = 0; wing < 2; ++wing) {
    if (qlSceneNode* node = m_nodes[wing]) {
      node->SetPosition(m_wingRestPosition[wing]);
      node->SetOrientation(m_wingRestRotation[wing]);
      // The home recorded at construction wins; the model's motion parent serves parts that had
      // none.
      qlSceneNode* home = m_homes[wing] ? m_homes[wing] : motionParent;
      if (node->GetParent() != home) node->SetParent(home, c_qlSceneNodeInsertTail);
      SetVisible(node, true);
    }
    if (m_model) {
      m_model->SetWingOffset(wing, mlVector3D(0.0f, 0.0f, 0.0f));
      m_model->SetWingAttached(wing, true);
    }
    m_wingDamageRotation[wing] = mlQuaternionIdentity;
  }
  // Clears what ApplyCollisionInfo wrote into the physics, whether or not this car's hits degrade
  // it, so handling and looks return to whole together.
  if (reCarPhysics* physics = m_car->GetPhysics()) {
    physics->m_frontWingDamage.m_lost = physics->m_rearWingDamage.m_lost = false;
    physics->m_frontWingDamage.m_deterioration = physics->m_rearWingDamage.m_deterioration = 0.0f;
    for (int w = 0; w < 4; ++w)
      if (reCarWheelState* state = physics->GetWheel(w)) {
        state->m_damaged = false;
        state->SetDeterioration(0.0f);
      }
  }
  mlVector3D centres[4];
  if (m_model) m_model->GetDamageWheelCentres(centres);
  for (int w = 0; w < 4; ++w) {
    reCarWheel* wheel = m_model ? m_model->GetDamageWheel(w) : nullptr;
    if (qlSceneNode* node = m_nodes[2 + w]) {
      // The centres are filled only when there is a model, and a wheel node exists only in that
      // case too.
      node->SetPosition(centres[w]);
      node->SetOrientation(mlQuaternionIdentity);
      qlSceneNode* home = m_homes[2 + w] ? m_homes[2 + w] : motionParent;
      if (node->GetParent() != home) node->SetParent(home, c_qlSceneNodeInsertTail);
      SetVisible(node, true);
    }
    if (wheel) {
      wheel->SetAttachedToCar(true);
      wheel->Startup();
    }
  }
  for (phDebris* piece : m_debris)
    if (piece) piece->Reset();
}

// Called by the coordinator when it takes a carrier away for a newer break. It does not give the
// slot back, because the caller writes the new owner into it straight afterwards.
void phCarDamageConstruct::DisableRegion(DamageRegion region) {
  if (region < 0 || region >= c_regionCount) return;
  if (phDebris* piece = m_debris[region]) piece->Finish();
  if (qlSceneNode* i = m_interpolators[region]) {
    DetachNode(i);
    m_interpolators[region] = nullptr;
  }
  SetVisible(m_nodes[region], false);
}

// ---------------------------------------------------------------------------

phCarDamageCoordinator::phCarDamageCoordinator(DamageMode mode)
    : m_playerMode(nullptr), m_aiMode(new phCarDamageModeAI()), m_setting(0), m_next(0) {
  // A mode other than hard or medium gets the easy player mode; AI cars use one mode whatever the
  // choice.
  if (mode == DamageMode_Hard)
    m_playerMode = new phCarDamageModeHardPlayer();
  else if (mode == DamageMode_Medium)
    m_playerMode = new phCarDamageModeMediumPlayer();
  else
    m_playerMode = new phCarDamageModeEasyPlayer();
  // Slots start empty and get their node at the first break that needs them.
  for (int i = 0; i < c_interpolatorCount; ++i) {
    m_interpolators[i] = nullptr;
    m_owners[i] = nullptr;
    m_regions[i] = phCarDamageConstruct::DamageRegion_None;
  }
  s_instance = this;
}

phCarDamageCoordinator::~phCarDamageCoordinator() {
  // Must run while s_instance is still set: each record's destructor returns its carriers through
  // it, which unlinks them before they are deleted below.
  for (phCarDamageConstruct* r : m_records) delete r;
  m_records.clear();
  delete m_playerMode;
  delete m_aiMode;
  for (int i = 0; i < c_interpolatorCount; ++i) {
    m_owners[i] = nullptr;
    m_regions[i] = phCarDamageConstruct::DamageRegion_None;
    // Out of every tree by now: their records let go of them.
    delete m_interpolators[i];
    m_interpolators[i] = nullptr;
  }
  // A coordinator built later may have taken the pointer over, and that one must keep it.
  if (s_instance == this) s_instance = nullptr;
}

phCarDamageCoordinator::DamageMode phCarDamageCoordinator::ModeForHandlingPreset(int preset) {
  return preset == 2 ? DamageMode_Hard : preset == 1 ? DamageMode_Medium : DamageMode_Easy;
}

void phCarDamageCoordinator::Register(reCar* car, reCarWheelModel* model) {
  if (!car) zorFATAL("phCarDamageCoordinator::Register() -- no car\n");
  if (GetCarDamageConstruct(car)) zorFATAL("phCarDamageCoordinator::Register() -- car registered twice\n");
  // The limit keeps two cars from driving the same debris piece.
  if (int(m_records.size()) >= c_maximumCars)
    zorFATAL("phCarDamageCoordinator::Register() -- more than %d cars would share debris pieces\n", c_maximumCars);
  m_records.push_back(new phCarDamageConstruct(car, model));
}

phCarDamageConstruct* phCarDamageCoordinator::GetCarDamageConstruct(const reCar* car) const {
  for (phCarDamageConstruct* r : m_records)
    if (r->GetCar() == car) return r;
  return nullptr;
}

// Setting 1 limits damage to AI cars, and other values let every record through. Setting 0 is
// stopped in Update alone, so Restart and RepairCar still reset cars while damage is off.
bool phCarDamageCoordinator::Applies(const phCarDamageConstruct* record) const {
  return m_setting != 1 || record->IsAICar();
}

void phCarDamageCoordinator::Update(float dt) {
  if (m_setting == 0) return;
  for (phCarDamageConstruct* r : m_records)
    if (Applies(r)) r->Update(dt);
}

void phCarDamageCoordinator::Restart() {
  for (phCarDamageConstruct* r : m_records)
    if (Applies(r)) r->Reset();
}

void phCarDamageCoordinator::RepairCar(const reCar* car) {
  phCarDamageConstruct* r = GetCarDamageConstruct(car);
  if (r && Applies(r)) r->Reset();
}

// Hands out slots in a ring, so once all have been used the longest-held one is taken next, even
// if another has been released. The old owner must let go before the slot's owner and region are
// overwritten, or the wrong part would be disabled.
qlSceneNode* phCarDamageCoordinator::CreateDamageInterpolator(phCarDamageConstruct* owner, int region) {
  const int slot = m_next;
  if (m_owners[slot]) m_owners[slot]->DisableRegion(phCarDamageConstruct::DamageRegion(m_regions[slot]));
  m_owners[slot] = owner;
  m_regions[slot] = region;
  m_next = (m_next + 1) % c_interpolatorCount;
  // The node is made once, by the model of the first car to need it, and later breaks reuse it for
  // any car.
  if (!m_interpolators[slot]) {
    reCarWheelModel* model = owner ? owner->GetModel() : nullptr;
    if (model) {
      m_interpolators[slot] = model->CreatePartInterpolator();
    } else {
      m_interpolators[slot] = new qlSceneNode();
      m_interpolators[slot]->SetPosition(mlVector3D(0.0f, 0.0f, 1.0f));
    }
  }
  return m_interpolators[slot];
}

// Frees the slot but keeps the node for the next break. A null pointer or a node that is not in
// the ring ends in the fatal error.
void phCarDamageCoordinator::DeleteDamageInterpolator(qlSceneNode* interpolator) {
  for (int i = 0; i < c_interpolatorCount; ++i)
    if (interpolator && m_interpolators[i] == interpolator) {
      m_owners[i] = nullptr;
      m_regions[i] = phCarDamageConstruct::DamageRegion_None;
      return;
    }
  zorFATAL("phCarDamageCoordinator::DeleteDamageInterpolator() failed\n");
}
