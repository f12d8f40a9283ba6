/*
 * Keeps a collision shape, its swept path and a kinematic particle in step with a scene node. The
 * local model is the master copy in the node's own space; the world model is a second copy,
 * resized to the scale gathered along the parent chain, and the path is built on it. Update
 * carries the node's transforms to the particle, while entity events come back through the
 * notifier to the node's handler. The physics-off flag gates Update and the events alike.
 */
#include "collision/PL_CollisionNode.h"

#include <cstdio>

#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_ImmediateMode3D.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "graphics/scene/QL_Validation.h"

// Its three callbacks do nothing. New nodes point here, so the notifier can call the handler
// without a null test.
plxCollisionNode::CollisionHandler plxCollisionNode::s_defaultHandler;

static qlSceneNodeClassRegistration s_collisionNodeRegistration("CollisionNode", typeid(plxCollisionNode),
                                                               &plxCollisionNodeMaker::CreateInstance);

namespace {
constexpr uint32_t c_optimiseBoundingVolume = 0x8;
constexpr uint32_t c_optimiseBoundingVolumeIfMissing = 0x80000;

qlBoundingVolume ModelSphere(const plCollisionModel& m) { return qlBoundingVolume(m.GetCenter(), m.GetRadius()); }
}  // namespace

zorString GetBoundingVolumeDescription(const qlBoundingVolume* v) {
  if (!v) return zorString("<infinite>");
  char text[160];
  std::snprintf(text, sizeof text, "[(%f,%f,%f) r=%f]", v->GetSphereCentre().x, v->GetSphereCentre().y,
                v->GetSphereCentre().z, v->GetSphereRadius());
  return zorString(text);
}

// The pointers are nulled before Initialise runs, because Initialise deletes the particle and the
// notifier it finds.
plxCollisionNode::plxCollisionNode()
    : m_worldModel(nullptr),
      m_localModel(nullptr),
      m_path(nullptr),
      m_entity(nullptr),
      m_particle(nullptr),
      m_notifier(nullptr) {
  Initialise(zorString());
}

void plxCollisionNode::Initialise(const zorString& typeName) {
  m_typeName = typeName;
  m_self[0] = m_self[1] = this;
  m_worldModel = nullptr;
  m_localModel = nullptr;
  m_path = nullptr;
  m_entity = nullptr;
  delete m_particle;
  m_particle = new plPhysicsKinematicParticle;
  m_reserved = 0;
  m_handler = &s_defaultHandler;
  delete m_notifier;
  m_notifier = new plxCollisionEventNotifier(this);
  m_scale = 1.0f;
  m_physicsOff = true;
  m_positionOnly = false;
  m_teleportOnly = false;
  m_teleportPending = false;
  SetPosition(mlVector3D(0.0f, 0.0f, 0.01f));
}

plxCollisionNode::~plxCollisionNode() {
  if (m_entity) Deregister();
  delete m_worldModel;
  delete m_path;
  delete m_localModel;
  delete m_particle;
  delete m_notifier;
}

void plxCollisionNode::Deregister() {
  if (!m_entity) return;
  plCollisionManager::DestroyCollisionEntity(m_entity);
  // Cleared so that a second call, or the destructor, does not destroy the entity twice.
  m_entity = nullptr;
}

void plxCollisionNode::Teleport() {
  // The particle gets its new place before the entity is told to teleport.
  SetPhysicsTransform();
  if (m_entity) m_entity->Teleport();
}

void plxCollisionNode::Update() {
  qlSceneNode::Update();
  if (m_physicsOff) return;
  // An ordinary node follows its transform on each update. A teleport-only node stays put until
  // the pending flag is set, moves once, and then waits for the flag again.
  if (!m_teleportOnly) {
    SetPhysicsTransform();
  } else if (m_teleportPending) {
    Teleport();
    m_teleportPending = false;
  }
}

void plxCollisionNode::ApplyScale(float scale) {
  if (scale == m_scale) return;
  m_scale = scale;
  // The size comes from the local model and the total scale, not from the world model's current
  // size, so repeated changes do not multiply: going from 2 to 3 passes 3, not 1.5.
  if (m_worldModel && m_localModel) m_worldModel->CopySize(m_localModel, scale);
}

void plxCollisionNode::SetPhysicsTransform() {
  if (!m_positionOnly) {
    mlTransform whole = GetLocalToParentTransform();
    // Stops before the topmost node, the one without a parent, so that node's own transform is
    // left out.
    for (const qlSceneNode* n = GetParent(); n && n->GetParent(); n = n->GetParent())
      whole.TransformSelf(n->GetLocalToParentTransform());
    ApplyScale(whole.GetScale());
    m_particle->SetPosition(whole.GetTranslation());
    m_particle->SetOrientation(whole.GetRotation());
    return;
  }
  // Position-only nodes carry just their origin up the chain and multiply the scales: 2 on the
  // node and 3 on its parent size the model by 6. The particle's orientation is left as it was.
  mlVector3D p(0.0f, 0.0f, 0.0f);
  float s = 1.0f;
  for (const qlSceneNode* n = this; n && n->GetParent(); n = n->GetParent()) {
    const mlTransform t = n->GetLocalToParentTransform();
    p = t.TransformPoint(p);
    s *= t.GetScale();
  }
  ApplyScale(s);
  m_particle->SetPosition(p);
}

// Takes ownership of world, which must not be the model already held, since that one is deleted
// here. The path is repointed or deleted before the old model goes, so it does not refer to freed
// memory.
void plxCollisionNode::ReplaceWorldModel(plCollisionModel* world) {
  if (!world) {  // no model: no path either
    delete m_path;
    m_path = nullptr;
  } else if (!m_path)
    m_path = new plCollisionModelPath(world);
  else
    m_path->SetSourceModel(world);
  delete m_worldModel;
  m_worldModel = world;
}

void plxCollisionNode::SetModel(plCollisionModel* model) {
  delete m_localModel;
  m_localModel = model;
  // The fresh world copy has the local size, which is scale 1. The next SetPhysicsTransform
  // resizes it if the node's scale differs.
  m_scale = 1.0f;
  ReplaceWorldModel(model ? model->CreateCopy() : nullptr);
}

void plxCollisionNode::TransformCoordinates(const mlTransform& t) {
  qlSceneNode::TransformCoordinates(t);
  if (!m_worldModel || !m_localModel) return;
  m_localModel->TransformCoordinates(t);
  ReplaceWorldModel(m_localModel->CreateCopy());
}

// The target gets its own copies of the models, so either node can be destroyed first. A target of
// another class receives just the base data. The type name, handler, physics-off flag and entity
// are not carried over here.
void plxCollisionNode::CloneData(qlSceneNode& target) const {
  qlSceneNode::CloneData(target);
  plxCollisionNode* node = dynamic_cast<plxCollisionNode*>(&target);
  if (!node) return;
  node->SetModel(m_localModel ? m_localModel->CreateCopy() : nullptr);
  node->m_positionOnly = m_positionOnly;
  node->m_teleportOnly = m_teleportOnly;
  // A cloned teleport-only node is placed once, on its first update.
  node->m_teleportPending = m_teleportOnly;
}

void plxCollisionNode::Optimise(qlSceneOptimiserInfo& info) {
  const float r = GetBoundingVolume().GetSphereRadius();
  // A radius of 0 counts as present. With just the if-missing flag set, a radius of -1 is refitted
  // and one of 5 is kept.
  const bool missing = r == qlBoundingVolume::c_infiniteRadius || r < 0.0f;
  if (((info.flags & c_optimiseBoundingVolume) || ((info.flags & c_optimiseBoundingVolumeIfMissing) && missing)) &&
      m_worldModel)
    SetBoundingVolume(ModelSphere(*m_worldModel));
  qlSceneNode::Optimise(info);
}

void plxCollisionNode::Validate(qlSceneValidationInfo& info) {
  if ((info.m_flags & 1u) && HasAttributes(qlSceneNodeAttribute_Visible) && m_worldModel) {
    const qlBoundingVolume model = ModelSphere(*m_worldModel);
    if (!GetBoundingVolume().Contains(model)) {
      const zorString a = GetBoundingVolumeDescription(&model);
      const zorString b = GetBoundingVolumeDescription(&GetBoundingVolume());
      qlValidationManager::ThrowError("collision model: %s \n exceeds node's bounding sphere: %s \n", a.c_str(),
                                      b.c_str());
    }
  }
  qlSceneNode::Validate(info);
}

void plxCollisionNode::Render() {
  qlSceneNode::Render();
  if (!m_localModel) return;
  // The local model is drawn, not the world copy, so the size set by ApplyScale does not show
  // here.
  const plCollisionModel& m = *m_localModel;
  qlWireframe::SetColor(qlColor(1.0f, 1.0f, 0.25f, 0.86f));
  switch (m.GetType()) {
    case plCollisionModelType_Sphere:
      qlWireframe::RenderSphere(m.GetCenter(), m.GetRadius());
      break;
    case plCollisionModelType_Cylinder: {
      const plCollisionModelCylinder& c = static_cast<const plCollisionModelCylinder&>(m);
      qlWireframe::RenderCylinder(c.GetCenter(), c.GetAxis() * (2.0f * c.GetHalfHeight()), c.GetCylinderRadius(), 10);
      break;
    }
    case plCollisionModelType_Box: {
      const plCollisionModelBox& b = static_cast<const plCollisionModelBox&>(m);
      const mlVector3D& c = b.GetCenter();
      const mlVector3D& r = b.GetRadii();
      qlWireframe::RenderBox(c, r);
      qlWireframe::SetColor(qlColor(1.0f, 0.0f, 0.0f, 1.0f));
      qlWireframe::RenderLine(c, c + mlVector3D(r.x, 0.0f, 0.0f));
      qlWireframe::RenderLine(c, c + mlVector3D(0.0f, r.y, 0.0f));
      qlWireframe::RenderLine(c, c + mlVector3D(0.0f, 0.0f, r.z));
      qlWireframe::SetColor(qlColor(0.0f, 0.0f, 1.0f, 1.0f));
      const mlVector3D o(0.0f, 0.0f, 0.0f);
      qlWireframe::RenderLine(o, mlVector3D(1.0f, 0.0f, 0.0f));
      qlWireframe::RenderLine(o, mlVector3D(0.0f, 1.0f, 0.0f));
      qlWireframe::RenderLine(o, mlVector3D(0.0f, 0.0f, 1.0f));
      break;
    }
    default:
      break;
  }
}

void plxCollisionNode::SerialiseData(bqSerialiser& s) {
  int version = 1;
  s.TextFormatting("Version\t");
  s.Serialise(version);
  s.TextNewLine();
  // An unknown version skips the rest of the block and returns before the base class data, leaving
  // the node as it was.
  if (version != 1) {
    s.SeekBlockEnd();
    return;
  }
  s.TextFormatting("Type Name: ");
  s.StringData(m_typeName);
  s.TextNewLine();
  int type = m_localModel ? m_localModel->GetType() : -1;
  qlSerialise(s, type, "modelType");
  if (s.IsInput()) {
    plCollisionModel* model = nullptr;
    if (type == plCollisionModelType_Box)
      model = new plCollisionModelBox;
    else if (type == plCollisionModelType_Sphere)
      model = new plCollisionModelSphere;
    if (model) {
      model->Serialise(s);
    } else {
      // No class reads this type: the node stays without a model and the
      // model's block is passed over.
      s.SkipBlock();
    }
    delete m_localModel;
    m_localModel = model;
  } else if (m_localModel) {
    m_localModel->Serialise(s);
  }
  // A sphere centred on the origin looks the same however the node turns, so its orientation need
  // not be tracked. This runs on writing as well as reading, and does not clear the flag for other
  // shapes.
  if (m_localModel && m_localModel->GetType() == plCollisionModelType_Sphere &&
      m_localModel->GetCenter() == mlVector3D(0.0f, 0.0f, 0.0f))
    m_positionOnly = true;
  if (s.IsInput()) {
    m_scale = 1.0f;
    ReplaceWorldModel(m_localModel ? m_localModel->CreateCopy() : nullptr);
  }
  qlSceneNode::SerialiseData(s);
}

void plxCollisionEventNotifier::NormalisationHandler() {
  if (m_node->IsPhysicsOff()) return;
  m_node->GetCollisionHandler()->HandleCollisionNormalisation(m_node, m_node->GetParticle()->GetPosition());
}

void plxCollisionEventNotifier::SceneCollisionHandler(const plCollisionEvent& event) {
  if (m_node->IsPhysicsOff()) return;
  // The data lives on the stack for the length of the call, so a handler must copy what it wants
  // to keep.
  plxCollisionNode::WorldCollisionData d;
  d.node = m_node;
  d.position = event.GetPosition();
  d.normal = event.GetNormal();
  d.surfaceType = event.GetSurfaceType();
  d.material = event.GetMaterial();
  m_node->GetCollisionHandler()->HandleWorldCollision(&d);
}

void plxCollisionEventNotifier::ObjectCollisionHandler(const plCollisionEvent& event) {
  if (m_node->IsPhysicsOff()) return;
  plxCollisionNode::ObjectCollisionData d;
  d.node = m_node;
  const plCollisionEntity* other = event.GetOtherEntity();
  // Without another entity, or without an owner record on it, the owner is null and its data 0;
  // handlers must expect that.
  const plCollisionOwnerRecord* record = other ? other->m_ownerRecord : nullptr;
  d.otherOwner = record ? record->m_owner : nullptr;
  d.otherOwnerData = record ? record->m_data : 0;
  d.position = event.GetPosition();
  d.normal = event.GetNormal();
  d.otherMaterial = other ? other->GetMaterial() : nullptr;
  m_node->GetCollisionHandler()->HandleObjectCollision(&d);
}
