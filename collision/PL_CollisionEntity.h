/*
 * Declares the contact record and the body that collects such records during a step. The manager
 * calls TickSetup, SceneTest, TickUpdate and TickCallbacks in that order, with the pair tests
 * between the second and third. Events are chained through m_next but live in the manager's pool,
 * so a pointer or reference to one is good only until the next tick; copy what has to last longer.
 */
#pragma once
// A moving body of the collision step: one kinematic particle (not owned),
// one swept shape and one material. It keeps this step's events, applies
// their averaged impulse after the tests, damps resting jitter and calls its
// owner back. Made only by plCollisionManager::CreateCollisionEntity.
#include <cstdint>

#include "collision/PL_CollisionPairOverlapManager.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"

class plCollisionMaterial;
class plCollisionModelPath;
class plPhysicsKinematicParticle;
struct plSceneIntersectionResult;

class plCollisionEntity;

class plCollisionEvent {
 public:
  plCollisionEvent()
      : m_material(nullptr), m_otherEntity(nullptr), m_position(), m_normal(), m_impulse(0.0f), m_next(nullptr) {}

  const plCollisionMaterial* GetMaterial() const { return m_material; }
  plCollisionEntity* GetOtherEntity() const { return m_otherEntity; }
  const mlVector3D& GetPosition() const { return m_position; }
  const mlVector3D& GetNormal() const { return m_normal; }
  // Includes friction, whereas GetImpulse gives the part along the normal only.
  const mlVector3D& GetImpulseVector() const { return m_impulseVector; }
  float GetImpulse() const { return m_impulse; }
  float GetTime() const { return m_time; }
  int GetSurfaceType() const;
  const plCollisionEvent* GetNext() const { return m_next; }

  const plCollisionMaterial* m_material;  // the other entity's, or the world face's
  plCollisionEntity* m_otherEntity;       // null for the world
  mlVector3D m_position;
  mlVector3D m_normal;  // towards this entity
  mlVector3D m_impulseVector;
  // Zero when neither side reacts; TickUpdate skips such events.
  float m_impulse;
  float m_time;
  plCollisionEvent* m_next;
};

// The two words an owner keeps for its call-backs.
struct plCollisionOwnerRecord {
  void* m_owner;
  intptr_t m_data;
};

class plCollisionEntity {
 public:
  enum Flags {
    Flag_NotVisible = 1,
    Flag_NotVisibleToEntities = 2,
    // Left out of setup, world tests and impulses. Two stationary bodies are not tested against
    // each other.
    Flag_Stationary = 4,
    // Set by Translate and cleared by the next TickSetup, so it is also set when trial moves
    // cancelled out.
    Flag_Moved = 8,
    // The entity deletes its path on Deinitialise. Without this flag the path stays the creator's
    // to free.
    Flag_OwnsPath = 16,
  };

  // The bodies are empty, so an owner overrides just the calls it needs.
  class CollisionHandler {
   public:
    virtual ~CollisionHandler() {}
    virtual void NormalisationHandler() {}
    virtual void SceneCollisionHandler(const plCollisionEvent& event) {}
    virtual void ObjectCollisionHandler(const plCollisionEvent& event) {}
  };

  plCollisionEntity();
  ~plCollisionEntity();

  void Initialise(plPhysicsKinematicParticle* particle, plCollisionModelPath* path, plCollisionMaterial* material);
  void Deinitialise();

  void SetVisible(bool visible);
  void SetVisibleToEntities(bool visible);
  void SetStationary(bool stationary);
  void SetOwnsPath(bool owns);
  // Not clamped. Initialise resets it to 1, so set it after creation, like the handler and the
  // call-back.
  void SetTorqueAttenuation(float f) { m_torqueAttenuation = f; }
  void SetPositionUpdateCallback(void (*callback)(void*), void* data) {
    m_positionUpdateCallback = callback;
    m_positionUpdateData = data;
  }
  bool IsVisible() const { return !(m_flags & Flag_NotVisible); }
  bool IsVisibleToEntities() const { return !(m_flags & Flag_NotVisibleToEntities); }
  bool IsStationary() const { return (m_flags & Flag_Stationary) != 0; }
  bool WasMoved() const { return (m_flags & Flag_Moved) != 0; }

  void Teleport();
  void Translate(const mlVector3D& d);
  plCollisionEvent* AddEvent(const plCollisionMaterial* material, plCollisionEntity* other,
                             const mlVector3D& position, const mlVector3D& normal, const mlVector3D& impulseVector,
                             float impulse, float time);
  const plCollisionEvent* GetFirstEvent(int typeMask) const;

  void AddToList(plCollisionEntity*& head);
  void RemoveFromList(plCollisionEntity*& head);

  void TickSetup();
  void SceneTest();
  void SceneProcessCollision(const plSceneIntersectionResult& r);
  void TickUpdate();
  void TickCallbacks();

  plCollisionMaterial* GetMaterial() const { return m_material; }
  plCollisionModelPath* GetPath() const { return m_path; }
  plPhysicsKinematicParticle* GetParticle() const { return m_particle; }
  plCollisionEntity* GetNext() const { return m_next; }
  const mlVector3D& GetTranslationThisStep() const { return m_translationThisStep; }
  const mlVector3D& GetSmoothedPosition() const { return m_smoothedPosition; }
  float GetTorqueAttenuation() const { return m_torqueAttenuation; }
  plxSPAABB& GetSpaabb() { return m_spaabb; }
  uint32_t GetFlags() const { return m_flags; }

  // Written directly by owners and by the manager.
  CollisionHandler* m_handler;
  // Neither this record nor m_handler is deleted by the entity.
  plCollisionOwnerRecord* m_ownerRecord;
  // Sum of the pushes from all pairs in one pass; the manager applies it after the pass and zeroes
  // it.
  mlVector3D m_pendingSeparation;

 private:
  friend class plCollisionManager;

  uint32_t m_flags;
  // The one pair of links serves either the material's list or the manager's free list, so an
  // entity must leave one before joining the other.
  plCollisionEntity* m_next;
  plCollisionEntity* m_previous;
  plCollisionMaterial* m_material;
  plCollisionModelPath* m_path;
  plPhysicsKinematicParticle* m_particle;
  void (*m_positionUpdateCallback)(void*);
  void* m_positionUpdateData;
  plCollisionEvent* m_firstEvent;
  mlVector3D m_translationThisStep;
  plxSPAABB m_spaabb;
  // Slow-moving averages that TickUpdate snaps a jittering body back to; Teleport resets them so
  // that a jump is not smoothed.
  mlVector3D m_smoothedPosition;
  mlQuaternion m_smoothedOrientation;
  float m_torqueAttenuation;
};
