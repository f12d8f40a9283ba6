#pragma once
// plxCollisionNode ("CollisionNode"): a scene node that carries a collision
// shape in a scene file. It reads a sphere or box model, keeps a working copy
// sized to the node's world scale with a swept path over it, owns a
// kinematic particle that follows the node's transform, fits the node's
// bounding sphere to the model, draws the model as a wireframe for
// debugging and forwards its entity's collision events to a node-level
// handler. A new node has physics updates off and no entity; nothing in
// this system registers one. Main thread only.
#include <cstdint>

#include "collision/PL_CollisionEntity.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/scene/QL_SceneNode.h"

class plCollisionMaterial;
class plCollisionModel;
class plCollisionModelPath;
class plPhysicsKinematicParticle;
class plxCollisionEventNotifier;

class plxCollisionNode : public qlSceneNode {
 public:
  struct WorldCollisionData {
    plxCollisionNode* node;
    mlVector3D position;
    mlVector3D normal;
    int surfaceType;
    const plCollisionMaterial* material;
  };
  struct ObjectCollisionData {
    plxCollisionNode* node;
    void* otherOwner;
    mlVector3D position;
    mlVector3D normal;
    intptr_t otherOwnerData;
    const plCollisionMaterial* otherMaterial;
  };
  class CollisionHandler {
   public:
    virtual ~CollisionHandler() {}
    virtual void HandleCollisionNormalisation(plxCollisionNode* node, const mlVector3D& position) {}
    virtual void HandleObjectCollision(ObjectCollisionData* data) {}
    virtual void HandleWorldCollision(WorldCollisionData* data) {}
  };

  plxCollisionNode();
  ~plxCollisionNode() override;

  void Initialise(const zorString& typeName);
  void Deregister();
  void Teleport();
  void SetPhysicsTransform();

  void Update() override;
  void Render() override;
  void TransformCoordinates(const mlTransform& t) override;
  void Optimise(qlSceneOptimiserInfo& info) override;
  void Validate(qlSceneValidationInfo& info) override;
  void SerialiseData(bqSerialiser& s) override;
  void CloneData(qlSceneNode& target) const override;

  // Takes the model over (the local model); a world copy and a path follow.
  void SetModel(plCollisionModel* model);
  const plCollisionModel* GetLocalModel() const { return m_localModel; }
  const plCollisionModel* GetWorldModel() const { return m_worldModel; }
  const plCollisionModelPath* GetPath() const { return m_path; }
  const plPhysicsKinematicParticle* GetParticle() const { return m_particle; }
  const zorString& GetTypeName() const { return m_typeName; }
  float GetWorldScale() const { return m_scale; }

  void SetCollisionEntity(plCollisionEntity* entity) { m_entity = entity; }
  plCollisionEntity* GetCollisionEntity() const { return m_entity; }
  plxCollisionEventNotifier* GetEventNotifier() const { return m_notifier; }
  void SetCollisionHandler(CollisionHandler* handler) { m_handler = handler; }
  CollisionHandler* GetCollisionHandler() const { return m_handler; }

  void SetPhysicsOff(bool off) { m_physicsOff = off; }
  bool IsPhysicsOff() const { return m_physicsOff; }
  void SetPositionOnly(bool on) { m_positionOnly = on; }
  bool IsPositionOnly() const { return m_positionOnly; }
  void SetTeleportOnly(bool on) { m_teleportOnly = on; }
  bool IsTeleportOnly() const { return m_teleportOnly; }
  void SetTeleportPending(bool on) { m_teleportPending = on; }
  bool IsTeleportPending() const { return m_teleportPending; }

  static CollisionHandler s_defaultHandler;

 private:
  void ReplaceWorldModel(plCollisionModel* world);
  void ApplyScale(float scale);

  zorString m_typeName;
  plxCollisionNode* m_self[2];
  plCollisionModel* m_worldModel;
  plCollisionModel* m_localModel;
  plCollisionModelPath* m_path;
  plCollisionEntity* m_entity;
  plPhysicsKinematicParticle* m_particle;
  uint32_t m_reserved;
  CollisionHandler* m_handler;
  plxCollisionEventNotifier* m_notifier;
  float m_scale;
  bool m_physicsOff;
  bool m_positionOnly;
  bool m_teleportOnly;
  bool m_teleportPending;
};

// The entity-level handler of one node: passes events on while the node's
// physics is on.
class plxCollisionEventNotifier : public plCollisionEntity::CollisionHandler {
 public:
  explicit plxCollisionEventNotifier(plxCollisionNode* node) : m_node(node) {}
  void NormalisationHandler() override;
  void SceneCollisionHandler(const plCollisionEvent& event) override;
  void ObjectCollisionHandler(const plCollisionEvent& event) override;

 private:
  plxCollisionNode* m_node;
};

class plxCollisionNodeMaker {
 public:
  static qlSceneNode* CreateInstance() { return new plxCollisionNode; }
};

// "[(%f,%f,%f) r=%f]", or "<infinite>" for null.
zorString GetBoundingVolumeDescription(const qlBoundingVolume* volume);
