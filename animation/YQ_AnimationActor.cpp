/*
 * Builds animated figures from prototypes and drives them with controllers. CreateFromPrototype
 * copies the template tree and records each copied node in m_nodeData; RegisterAnimation then adds
 * controllers, which may point into those records, so the tree must exist first and the
 * controllers must go before it. UpdateAnimation advances and resets the controllers, then applies
 * them unless m_screenSize still holds the applied mark, which Cull overwrites when something of
 * the actor is drawn. An actor read from a file holds only names in m_embed until BuildEmbedded
 * runs the same steps for it.
 */
#include "animation/YQ_AnimationActor.h"

#include "animation/YQ_AnimationController.h"
#include "animation/YQ_AnimationSource.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QLX_MeshPrimitives.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "graphics/scene/QL_SceneOptimiser.h"

namespace {

qlSceneNodeClassRegistration s_actorRegistration("yqAnimationActor", typeid(yqAnimationActor),
                                                 &qlSceneNodeMakerTemplate<yqAnimationActor>::CreateInstance);
qlSceneNodeClassRegistration s_prototypeRegistration("yqAnimationPrototype", typeid(yqAnimationPrototype),
                                                     &qlSceneNodeMakerTemplate<yqAnimationPrototype>::CreateInstance);

constexpr uint32_t c_actorBakeBits = 0x4u | 0x400000u | 0x800000u;
// Optimiser bits after which the actor's own volume is set again.
constexpr uint32_t c_actorVolumeBits = 0x184008u;
constexpr float c_appliedScreenSize = -1.0f;
// The placeholder of a missing prototype: a unit cube with positions,
// normals and texture coordinates.
constexpr unsigned c_placeholderAttributes = 0x45;

const char* const c_actorPrototypePrefix = "AnimProto";

// Cull compares this sum before and after the base cull; a difference means that something of the
// actor was queued for drawing.
int QueuedNodeCount(const qlSceneTraversalInfo* info) {
  int count = 0;
  for (int i = 0; i < qlSceneTraversalInfo::c_maxDisplayLists; ++i)
    if (qlDisplayList* list = info->m_displayLists[i]) count += list->GetNodeCount();
  return count;
}

}  // namespace

// ---------------------------------------------------------------- node records

void yqAnimationActorNodeData::ResetTranslation() {
  // The prototype node is read afresh at each reset, so a change to the template's pose reaches
  // its actors. With neither source the node keeps its value; the other two resets follow the same
  // rule.
  if (prototypeNode)
    node->SetPosition(prototypeNode->GetPosition());
  else if (baseTransform)
    node->SetPosition(baseTransform->GetTranslation());
}

void yqAnimationActorNodeData::ResetRotation() {
  if (prototypeNode)
    node->SetOrientation(prototypeNode->GetOrientation());
  else if (baseTransform)
    node->SetOrientation(baseTransform->GetRotation());
}

void yqAnimationActorNodeData::ResetScale() {
  if (prototypeNode)
    node->SetScale(prototypeNode->GetScale());
  else if (baseTransform)
    node->SetScale(baseTransform->GetScale());
}

// ---------------------------------------------------------------- prototype

yqAnimationPrototype::yqAnimationPrototype() {
  // The template itself is never drawn.
  RemoveAttributes(qlSceneNodeAttribute_VisibleTree);
  AddAttributes(qlSceneNodeAttribute_KeepName);
  yqAnimationManager::AddPrototype(this);
}

yqAnimationPrototype::~yqAnimationPrototype() { yqAnimationManager::RemovePrototype(this); }

void yqAnimationPrototype::Optimise(qlSceneOptimiserInfo& info) {
  qlSceneOptimiserInfo copy = info;
  copy.flags &= ~c_actorBakeBits;
  qlSceneNode::Optimise(copy);
  info.description = copy.description;
}

void yqAnimationPrototype::CloneData(qlSceneNode& clone) const {
  qlSceneNode::CloneData(clone);
  // With this option AnimProto_Driver becomes AnimProto_Driver_copy. yqAnimationActor::CloneData
  // adds the same suffix to its embedded names, so a copied actor finds the copied prototype; the
  // two suffixes must stay equal.
  if (qlSceneNode::GetDefaultCloneOptions() & 0x4u) {
    const uint32_t keepName = clone.GetAttributes() & qlSceneNodeAttribute_KeepName;
    clone.SetName((zorString(GetName()) + "_copy").c_str());
    clone.SetAttributes((clone.GetAttributes() & ~uint32_t(qlSceneNodeAttribute_KeepName)) | keepName);
  }
}

yqAnimationActorInterface* yqAnimationPrototype::CreateActorFromPrototype() { return new yqAnimationActor(this); }

// ---------------------------------------------------------------- actor

yqAnimationActor::yqAnimationActor() { Initialise(); }

yqAnimationActor::yqAnimationActor(const yqAnimationPrototype* prototype) {
  Initialise();
  CreateFromPrototype(prototype);
}

void yqAnimationActor::Initialise() {
  m_prototype = nullptr;
  m_animatedRoot = nullptr;
  m_embed = nullptr;
  m_screenSize = 1.0f;
  m_disabled = false;
  m_alwaysApply = false;
  yqAnimationManager::AddActor(this);
}

yqAnimationActor::~yqAnimationActor() {
  yqAnimationManager::RemoveActor(this);
  delete m_embed;
  m_embed = nullptr;
  // Controllers may point at node records and nodes, so they go while both still exist.
  DeleteControllers();
  for (yqAnimationActorNodeData& d : m_nodeData) delete d.baseTransform;
  m_nodeData.clear();
  // The copied tree goes with the node's children.
}

void yqAnimationActor::DeleteControllers() {
  for (yqAnimationController* c : m_controllers) delete c;
  m_controllers.clear();
  m_controllerOrder.clear();
}

void yqAnimationActor::DeleteTree() {
  DeleteControllers();
  for (yqAnimationActorNodeData& d : m_nodeData) delete d.baseTransform;
  m_nodeData.clear();
  delete m_animatedRoot;
  m_animatedRoot = nullptr;
}

void yqAnimationActor::SetEmbedData(const EmbedData& data) {
  if (!m_embed) m_embed = new EmbedData;
  *m_embed = data;
}

void yqAnimationActor::CreateFromPrototype(const yqAnimationPrototype* prototype) {
  if (m_animatedRoot || !m_nodeData.empty() || !m_controllers.empty()) DeleteTree();
  m_prototype = prototype;
  if (!prototype) return;
  // Only the first child's subtree is the figure.
  const qlSceneNode* templateRoot = prototype->GetFirstChild();
  if (templateRoot) {
    m_animatedRoot = templateRoot->CloneTree();
    if (m_animatedRoot) m_animatedRoot->SetParent(this, c_qlSceneNodeInsertHead);
  }
  if (m_animatedRoot) {
    // The records are complete before any controller is made. Growing the vector later could move
    // them and break pointers obtained from GetNodeData.
    for (qlSceneNode* n = m_animatedRoot; n; n = qlSceneUtil::GetNextInTreeTraversal(m_animatedRoot, n)) {
      yqAnimationActorNodeData d = {n, nullptr, nullptr, 0u};
      m_nodeData.push_back(d);
    }
    size_t i = 0;
    // Both walks visit nodes in the same order, so equal positions match. A record left without a
    // partner keeps a null prototype node, and its resets do nothing.
    for (const qlSceneNode* n = templateRoot; n && i < m_nodeData.size();
         n = qlSceneUtil::GetNextInTreeTraversal(templateRoot, n))
      m_nodeData[i++].prototypeNode = const_cast<qlSceneNode*>(n);
  }
  qlSceneOptimiser::Optimise(this, 0x1u, nullptr);

  // "AnimProto_Driver" gives "Driver"; other names stay whole.
  const zorString name(prototype->GetName());
  // Only the text before the first underscore is tested: AnimProto_Driver_copy has it at index 9
  // and yields Driver_copy from index 10, while My_AnimProto stays whole.
  const size_t underscore = name.find('_');
  if (underscore != zorString::npos && name.compare(0, underscore, c_actorPrototypePrefix) == 0)
    SetName(name.substr(underscore + 1).c_str());
  else
    SetName(name.c_str());
  SetBoundingVolumeTree(prototype->GetBoundingVolumeTree());
}

// Controllers are gathered first because a null source, or one that gives no controller, takes no
// slot. With two controllers present and a set of three sources, one of them null, the new ones
// fill slots 2 and 3. Resizing resets the order, hence the final sort.
void yqAnimationActor::RegisterAnimation(yqAnimationSourceSet* sourceSet) {
  if (!sourceSet) return;
  const int n = GetControllerCount();
  std::vector<yqAnimationController*> added;
  for (int i = 0; i < sourceSet->GetAnimationSourceCount(); ++i)
    if (yqAnimationSource* source = sourceSet->GetAnimationSource(i))
      if (yqAnimationController* c = source->GetController(this)) added.push_back(c);
  ResizeControllerArray(n + int(added.size()));
  for (size_t i = 0; i < added.size(); ++i) m_controllers[n + i] = added[i];
  SortControllerMapping();
}

yqAnimationController* yqAnimationActor::GetController(const zorString& sourceName) const {
  for (yqAnimationController* c : m_controllers)
    if (c && c->GetName() == sourceName) return c;
  return nullptr;
}

// Both arrays must keep the same length, because the order's entries index m_controllers without a
// check. Until SortControllerMapping is called, controllers run in registration order.
void yqAnimationActor::ResizeControllerArray(int count) {
  if (count < 0) count = 0;
  m_controllers.resize(size_t(count), nullptr);
  m_controllerOrder.resize(size_t(count));
  for (int i = 0; i < count; ++i) m_controllerOrder[i] = i;
}

// Bubble sort over the indices; m_controllers itself does not move. Priorities 1.0, 0.5, 0.5 give
// the order 1, 2, 0, and a null slot counts as 0. A priority changed later takes effect only after
// another sort.
void yqAnimationActor::SortControllerMapping() {
  const int n = int(m_controllerOrder.size());
  auto priority = [this](int index) {
    const yqAnimationController* c = m_controllers[index];
    return c ? c->GetPriority() : 0.0f;
  };
  for (int pass = 0; pass < n - 1; ++pass)
    for (int i = 0; i + 1 < n; ++i)
      if (priority(m_controllerOrder[i]) > priority(m_controllerOrder[i + 1]))
        std::swap(m_controllerOrder[i], m_controllerOrder[i + 1]);
}

// Sets are recognised by their source pointers, as the actor keeps no list of registered sets.
// Null entries are skipped so that they cannot match a controller without a source.
bool yqAnimationActor::UsesSourceSet(const yqAnimationSourceSetInterface* sourceSet) const {
  const yqAnimationSourceSet* set = dynamic_cast<const yqAnimationSourceSet*>(sourceSet);
  if (!set) return false;
  for (const yqAnimationController* c : m_controllers) {
    if (!c) continue;
    for (int i = 0; i < set->GetAnimationSourceCount(); ++i)
      if (set->GetAnimationSource(i) && set->GetAnimationSource(i) == c->GetSource()) return true;
  }
  return false;
}

void yqAnimationActor::UpdateAnimation(float frameTime) {
  // All resets finish before the first apply. If each controller reset and applied in turn, a
  // later reset could wipe out what an earlier one had put on a shared node.
  for (int index : m_controllerOrder) {
    if (yqAnimationController* c = m_controllers[index]) {
      c->Update(frameTime);
      c->Reset();
    }
  }
  if (m_alwaysApply) m_screenSize = 1.0f;
  // The size starts at 1, so a new actor is applied on its first update even if it was never
  // culled. An actor that is not drawn still advances its time but skips the application.
  if (m_screenSize != c_appliedScreenSize) {
    for (int index : m_controllerOrder)
      if (yqAnimationController* c = m_controllers[index]) c->Apply();
    m_screenSize = c_appliedScreenSize;
  }
}

void yqAnimationActor::Cull() {
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  if (g_yqDisableActorLODing || !info) {
    qlSceneNode::Cull();
    return;
  }
  const int before = QueuedNodeCount(info);
  // The top of the stack maps the actor's parent space to view space; the
  // base cull pushes the actor's own transform on top of it and pops it.
  const mlMatrix3x4 parentToView = info->GetMatrixStackDepth() > 0 ? info->CurrentMatrix() : mlTransform().GetMatrix();
  qlSceneNode::Cull();
  if (QueuedNodeCount(info) == before) return;  // nothing of the actor is drawn

  const float z = parentToView.TransformPoint(GetPosition()).z;
  // The actor's origin is level with or behind the eye although part of it is drawn. Such a depth
  // gives no usable quotient, so the size is taken as 1.
  if (z <= 0.0f) {
    m_screenSize = 1.0f;
    return;
  }
  const qlSceneDisplay* display = qlGetSceneDisplay();
  const qlCamera* camera = display && display->GetCamera() ? display->GetCamera() : info->m_camera;
  if (!camera) return;
  // Radius 1 at depth 10 with a tangent of 0.5 gives 1 / 5 = 0.2. A second view that yields 0.1
  // leaves the 0.2 in place.
  const float size = GetBoundingVolumeTree().GetSphereRadius() / (z * camera->GetTanHalfFieldOfView());
  if (size > m_screenSize) m_screenSize = size;
}

void yqAnimationActor::Optimise(qlSceneOptimiserInfo& info) {
  qlSceneOptimiserInfo copy = info;
  // Unlike in the prototype, the bake bits go only when 0x4 is set: 0x400004 reaches the base as
  // 0, while 0x400000 alone passes unchanged.
  if (copy.flags & 0x4u) copy.flags &= ~c_actorBakeBits;
  qlSceneNode::Optimise(copy);
  info.description = copy.description;
  if (!(copy.flags & c_actorVolumeBits)) return;
  // An actor still waiting to be linked borrows the volumes of the prototype it names; if that is
  // not found, this step changes nothing.
  if (m_embed) {
    if (const yqAnimationPrototype* prototype =
            dynamic_cast<yqAnimationPrototype*>(yqAnimationManager::FindPrototype(m_embed->prototypeName))) {
      SetBoundingVolumeTree(prototype->GetBoundingVolumeTree());
      SetBoundingVolume(prototype->GetBoundingVolume());
    }
  } else {
    SetBoundingVolume(GetBoundingVolumeTree());
  }
}

void yqAnimationActor::SerialiseData(bqSerialiser& s) {
  int version = GetCodeVersion();
  s.TextFormatting("Version\t");
  s.Serialise(version);
  s.TextNewLine();
  if (s.IsInput() && s.Good() && version > GetCodeVersion()) {
    yqAnimationManager::FileLoadError(zorFormatString("Version mismatch in yqAnimationChannel: %s (data == %i, code == %i)",
                                                      GetName(), version, GetCodeVersion()));
    s.SeekBlockEnd();
    return;
  }
  if (s.IsInput()) {
    delete m_embed;
    m_embed = new EmbedData{"", "", "", 0.0f};
  } else if (!m_embed) {
    m_embed = new EmbedData{"No embed Data", "", "", 0.0f};
  }
  qlSerialise(s, m_embed->prototypeName, "Prototype Name\t");
  qlSerialise(s, m_embed->sourceSetName, "SourceSet Name\t");
  qlSerialise(s, m_embed->sourceName, "Source Name\t");
  qlSerialise(s, m_embed->startTime, "Source Name\t");

  // The copied tree is built again from the prototype when the actor is
  // linked: the children are neither written nor replaced.
  qlSceneNode aside;
  while (qlSceneNode* child = GetFirstChild()) child->SetParent(&aside, c_qlSceneNodeInsertTail);
  // Both loops move the first child to the tail, which keeps the order. The children must be back
  // before aside is destroyed, since a node takes its children with it.
  qlSceneNode::SerialiseData(s);
  while (qlSceneNode* child = aside.GetFirstChild()) child->SetParent(this, c_qlSceneNodeInsertTail);
}

// The figure is built anew from the prototype. Controllers are not copied, so the clone plays
// nothing until a source set is registered with it or BuildEmbedded links it.
void yqAnimationActor::CloneData(qlSceneNode& clone) const {
  qlSceneNode::CloneData(clone);
  yqAnimationActor* target = dynamic_cast<yqAnimationActor*>(&clone);
  if (!target) return;
  if (m_prototype) target->CreateFromPrototype(m_prototype);
  if (m_embed) {
    target->SetEmbedData(*m_embed);
    if (qlSceneNode::GetDefaultCloneOptions() & 0x4u) {
      target->m_embed->prototypeName += "_copy";
      target->m_embed->sourceSetName += "_copy";
    }
  }
  target->m_screenSize = m_screenSize;
  target->m_disabled = m_disabled;
}

// Takes effect once, as m_embed is deleted at the end. The tree comes first because controllers
// may look up their nodes when created, and the set comes before the source, which is searched
// among the new controllers. A missing set is therefore reported twice, for the set and for the
// source.
void yqAnimationActor::BuildEmbedded() {
  if (!m_embed) return;
  const yqAnimationPrototype* prototype =
      dynamic_cast<yqAnimationPrototype*>(yqAnimationManager::FindPrototype(m_embed->prototypeName));
  if (!prototype) {
    yqAnimationManager::FileLoadError(zorFormatString("Embedded actor %s could not find prototype %s\n", GetName(),
                                                      m_embed->prototypeName.c_str()));
    // A cube stands in, kept in the actor's scene as a prototype read from
    // the file would be, and found by name by actors missing the same one.
    yqAnimationPrototype* placeholder = new yqAnimationPrototype;
    placeholder->SetName(m_embed->prototypeName.c_str());
    qlSceneNode* cube = qlxMeshPrimitives::CreateCube(1.0f, c_placeholderAttributes);
    if (cube) cube->SetParent(placeholder, c_qlSceneNodeInsertHead);
    if (GetParent()) placeholder->SetParent(GetParent(), c_qlSceneNodeInsertTail);
    prototype = placeholder;
  }
  // This also renames the actor after the prototype, so the messages below show that name and not
  // the one read from the file.
  CreateFromPrototype(prototype);
  yqAnimationSourceSet* set = dynamic_cast<yqAnimationSourceSet*>(yqAnimationManager::FindSourceSet(m_embed->sourceSetName));
  if (set)
    RegisterAnimation(set);
  else
    yqAnimationManager::FileLoadError(zorFormatString("Embedded actor %s could not find source set %s\n", GetName(),
                                                      m_embed->sourceSetName.c_str()));
  if (yqAnimationController* c = GetController(m_embed->sourceName)) {
    c->SetPlaying(true);
    c->SetTime(m_embed->startTime);
  } else {
    yqAnimationManager::FileLoadError(zorFormatString("Embedded actor %s could not find source %s\n", GetName(),
                                                      m_embed->sourceName.c_str()));
  }
  delete m_embed;
  m_embed = nullptr;
}

void yqDeleteAnimationActors(qlSceneNode* root) {
  if (!root) return;
  std::vector<yqAnimationActor*> actors;
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
    if (yqAnimationActor* actor = dynamic_cast<yqAnimationActor*>(n)) actors.push_back(actor);
  // Outermost first: deleting one takes the actors inside it along.
  for (size_t i = 0; i < actors.size(); ++i) {
    yqAnimationActor* actor = actors[i];
    if (!actor) continue;
    // Depth-first order puts an outer actor before its inner ones, so looking ahead is enough. If
    // A holds B and C stands apart, B is struck out, then A and C are deleted. The parent walk
    // must precede the delete, while the nodes still exist.
    for (size_t j = i + 1; j < actors.size(); ++j)
      for (qlSceneNode* p = actors[j] ? actors[j]->GetParent() : nullptr; p; p = p->GetParent())
        if (p == actor) {
          actors[j] = nullptr;
          break;
        }
    delete actor;
  }
}
