#include "graphics/scene/QL_SceneNode.h"

#include <cstring>
#include <strings.h>
#include <typeinfo>

#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneNodeFactory.h"

uint32_t qlSceneNode::s_defaultCloneOptions = 2;
qlSceneTraversalInfo* qlSceneTraversalInfo::s_current_traversal_info = nullptr;
uint8_t qlCullTraversalInternal::g_allInView = 0;
qlSceneNode* (*qlSceneNodeInternal::g_instancePrototypeRoot)(const qlSceneNode* node) = nullptr;

// ---------------------------------------------------------------- names

void qlSimpleString::Create(const char* text) {
  m_text = nullptr;
  if (!text || !*text) return;
  const size_t n = std::strlen(text) + 1;
  m_text = static_cast<char*>(zorStringManager::GetInstance()->Allocate(n));
  std::memcpy(m_text, text, n);
}

void qlSimpleString::Release() {
  if (m_text) zorStringManager::GetInstance()->Deallocate(m_text);
  m_text = nullptr;
}

// ---------------------------------------------------------------- node

bool qlIsIdentityTransform(const mlTransform& t) {
  const mlVector3D& p = t.GetTranslation();
  const mlQuaternion& q = t.GetRotation();
  return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f && t.GetScale() == 1.0f && q.w == 1.0f && q.x == 0.0f &&
         q.y == 0.0f && q.z == 0.0f;
}

qlSceneNode::qlSceneNode()
    : m_parent(nullptr),
      m_nextSibling(nullptr),
      m_firstChild(nullptr),
      m_lastChild(nullptr),
      m_attributes(c_qlSceneNodeDefaultAttributes),
      m_transform(nullptr),
      m_cullBehaviour(nullptr),
      m_renderBehaviour(nullptr),
      m_treeVolume(qlSharedBoundingVolumeInfinite),
      m_nodeVolume(qlSharedBoundingVolumeZero),
      m_updateBehaviour(nullptr),
      m_depth(0),
      m_displayListIndex(0) {}

qlSceneNode::~qlSceneNode() {
  SetParent(nullptr, 0);
  m_name.Release();
  delete m_transform;
  m_transform = nullptr;
  SetCullBehaviour(nullptr, qlSceneNodeBehaviourUsage_Owned);
  SetRenderBehaviour(nullptr, qlSceneNodeBehaviourUsage_Owned);
  SetUpdateBehaviour(nullptr, qlSceneNodeBehaviourUsage_Owned);
  m_treeVolume = qlSharedBoundingVolumeInfinite;
  m_nodeVolume = qlSharedBoundingVolumeZero;
  while (m_firstChild) delete m_firstChild;  // each child unlinks itself
}

void qlSceneNode::AddChild(qlSceneNode* node, int position) {
  if (!node) return;
  if (position <= 0 || !m_firstChild) {
    node->m_nextSibling = m_firstChild;
    m_firstChild = node;
    if (!m_lastChild) m_lastChild = node;
    return;
  }
  // After the child at index position - 1; past the end appends.
  qlSceneNode* after = m_lastChild;
  if (position != c_qlSceneNodeInsertTail) {
    after = m_firstChild;
    for (int i = 1; i < position && after->m_nextSibling; ++i) after = after->m_nextSibling;
  }
  node->m_nextSibling = after->m_nextSibling;
  after->m_nextSibling = node;
  if (after == m_lastChild) m_lastChild = node;
}

void qlSceneNode::RemoveChild(qlSceneNode* node) {
  qlSceneNode* previous = nullptr;
  for (qlSceneNode** p = &m_firstChild; *p; previous = *p, p = &(*p)->m_nextSibling) {
    if (*p == node) {
      *p = node->m_nextSibling;
      node->m_nextSibling = nullptr;
      if (m_lastChild == node) m_lastChild = previous;
      return;
    }
  }
}

void qlSceneNode::SetParent(qlSceneNode* parent, int position) {
  // A node made its own ancestor would turn the tree into a cycle.
  for (const qlSceneNode* a = parent; a; a = a->m_parent)
    if (a == this) zorFATAL("qlSceneNode::SetParent() -- node \"%s\" cannot become a child of its own subtree\n",
                            GetName());
  const bool changed = parent != m_parent;
  if (m_parent) m_parent->RemoveChild(this);
  m_parent = parent;
  if (parent) parent->AddChild(this, position);
  if (changed) SetDepth(parent ? parent->m_depth + 1 : 0);
}

qlSceneNode* qlSceneNode::GetChild(int index) const {
  qlSceneNode* c = m_firstChild;
  for (int i = 0; i < index && c; ++i) c = c->m_nextSibling;
  return c;
}

int qlSceneNode::GetChildCount() const {
  int n = 0;
  for (const qlSceneNode* c = m_firstChild; c; c = c->m_nextSibling) ++n;
  return n;
}

void qlSceneNode::SetDepth(int depth) {
  m_depth = depth;
  for (qlSceneNode* c = m_firstChild; c; c = c->m_nextSibling) c->SetDepth(depth + 1);
}

qlScene* qlSceneNode::GetScene() const {
  qlSceneNode* root = qlSceneUtil::GetSceneNodeRoot(this);
  return (root->m_attributes & qlSceneNodeAttribute_Scene) ? dynamic_cast<qlScene*>(root) : nullptr;
}

void qlSceneNode::SetName(const char* name) {
  // The old storage is released first: a name taken from it is copied out.
  const char* own = m_name.IsNull() ? nullptr : m_name.Get();
  const uintptr_t at = reinterpret_cast<uintptr_t>(name);
  const uintptr_t start = reinterpret_cast<uintptr_t>(own);
  if (own && name && at >= start && at <= start + std::strlen(own)) {
    const zorString copy(name);
    m_name.Release();
    m_name.Create(copy.c_str());
    return;
  }
  m_name.Release();
  m_name.Create(name);
}

qlSceneNode* qlSceneNode::FindNode(const char* name) {
  const char* wanted = name ? name : "";
  for (qlSceneNode* n = this; n; n = qlSceneUtil::GetNextInTreeTraversal(this, n))
    if (std::strcmp(n->GetName(), wanted) == 0) return n;
  return nullptr;
}

qlSceneNode* qlSceneNode::FindNodeCaseInsensitive(const char* name) {
  const char* wanted = name ? name : "";
  for (qlSceneNode* n = this; n; n = qlSceneUtil::GetNextInTreeTraversal(this, n))
    if (strcasecmp(n->GetName(), wanted) == 0) return n;
  return nullptr;
}

// ---------------------------------------------------------------- transform

mlTransform& qlSceneNode::EnsureTransform() {
  if (!m_transform) m_transform = new mlTransform;
  return *m_transform;
}

void qlSceneNode::CreateTransform() { EnsureTransform(); }

void qlSceneNode::DropTransformIfIdentity() {
  if (m_transform && qlIsIdentityTransform(*m_transform)) {
    delete m_transform;
    m_transform = nullptr;
  }
}

void qlSceneNode::SetLocalToParentTransform(const mlTransform& t) {
  if (qlIsIdentityTransform(t)) {
    delete m_transform;
    m_transform = nullptr;
    return;
  }
  mlTransform& mine = EnsureTransform();
  mine.SetRotation(t.GetRotation());
  mine.SetTranslation(t.GetTranslation());
  mine.SetScale(t.GetScale());
}

mlTransform qlSceneNode::GetLocalToParentTransform() const { return m_transform ? *m_transform : mlTransform(); }

void qlSceneNode::SetPosition(const mlVector3D& p) {
  if (m_transform || p.x != 0.0f || p.y != 0.0f || p.z != 0.0f) EnsureTransform().SetTranslation(p);
}

void qlSceneNode::SetOrientation(const mlQuaternion& q) {
  if (m_transform || q.w != 1.0f || q.x != 0.0f || q.y != 0.0f || q.z != 0.0f) EnsureTransform().SetRotation(q);
}

void qlSceneNode::SetScale(float scale) {
  if (m_transform || scale != 1.0f) EnsureTransform().SetScale(scale);
}

mlVector3D qlSceneNode::GetPosition() const { return m_transform ? m_transform->GetTranslation() : mlVector3D(); }

mlQuaternion qlSceneNode::GetOrientation() const {
  return m_transform ? m_transform->GetRotation() : mlQuaternionIdentity;
}

float qlSceneNode::GetScale() const { return m_transform ? m_transform->GetScale() : 1.0f; }

void qlSceneNode::Rotate(RotationType type, mlAxis axis, float angle) { Rotate(type, mlQuaternion(axis, angle)); }

void qlSceneNode::Rotate(RotationType type, const mlQuaternion& q) {
  const mlTransform old = GetLocalToParentTransform();
  mlTransform r(q, mlVector3D(0.0f, 0.0f, 0.0f), 1.0f);
  mlTransform result;
  switch (type) {
    case RotationType_Local:
      mlCombineTransform(result, r, old);
      break;
    case RotationType_Parent:
      mlCombineTransform(result, old, r);
      break;
    case RotationType_ParentAtNode: {
      r.SetTranslation(old.GetTranslation());
      mlTransform stripped = old;
      stripped.SetTranslation(mlVector3D(0.0f, 0.0f, 0.0f));
      mlCombineTransform(result, stripped, r);
      break;
    }
    case RotationType_SceneAtNode: {
      const qlScene* scene = GetScene();
      if (!m_parent || !scene) zorFATAL("qlSceneNode::Rotate() -- node \"%s\" is not under a scene\n", GetName());
      mlTransform p;  // scene coordinates into the parent's
      qlSceneUtil::BuildTransform(p, scene, m_parent);
      mlTransform w;  // node into scene coordinates
      mlCombineTransformInverse(w, old, p);
      const mlQuaternion n = q * w.GetRotation();
      result = old;
      result.SetRotation(p.GetRotation() * n);
      break;
    }
    default:
      return;
  }
  EnsureTransform() = result;
  DropTransformIfIdentity();
}

// ---------------------------------------------------------------- behaviours

namespace {

template <typename B>
void SetBehaviour(qlSceneNode* node, B*& slot, B* b, qlSceneNodeBehaviourUsage usage) {
  if (b && b == slot) {
    b->Attach(usage == qlSceneNodeBehaviourUsage_Owned ? node : nullptr);
    return;
  }
  if (slot && slot->GetOwner()) delete slot;
  slot = b;
  if (b && usage == qlSceneNodeBehaviourUsage_Owned) b->Attach(node);
}

}  // namespace

void qlSceneNode::SetCullBehaviour(qlSceneNodeCullBehaviour* b, qlSceneNodeBehaviourUsage usage) {
  SetBehaviour(this, m_cullBehaviour, b, usage);
}
void qlSceneNode::SetRenderBehaviour(qlSceneNodeRenderBehaviour* b, qlSceneNodeBehaviourUsage usage) {
  SetBehaviour(this, m_renderBehaviour, b, usage);
}
void qlSceneNode::SetUpdateBehaviour(qlSceneNodeUpdateBehaviour* b, qlSceneNodeBehaviourUsage usage) {
  SetBehaviour(this, m_updateBehaviour, b, usage);
}

// ---------------------------------------------------------------- traversals

void qlSceneNode::Update() {
  if (m_updateBehaviour) m_updateBehaviour->Update();
  for (qlSceneNode* c = m_firstChild; c; c = c->m_nextSibling) c->Update();
}

void qlSceneNode::Cull() {
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  if (!info) return;
  if ((m_attributes & info->m_attributeMask) != info->m_attributeValue) return;

  // Only nodes with a transform push; an empty stack gets an identity entry
  // so that a cull started without a camera matrix still has one.
  bool pushed = false;
  if (m_transform || info->GetMatrixStackDepth() == 0) {
    if (!info->PushMatrix()) {
      zorTraceOutput("qlSceneNode::Cull() -- transform nesting deeper than %d below \"%s\": subtree skipped\n",
                     qlSceneTraversalInfo::c_matrixStackSize, GetName());
      return;
    }
    pushed = true;
    if (m_transform) {
      mlMatrix3x4& top = info->CurrentMatrix();
      const mlMatrix3x4 parentMatrix = top;
      mlMatrixMultiply(top, parentMatrix, m_transform->GetMatrix());
    }
  }
  const mlMatrix3x4& matrix = info->CurrentMatrix();

  int result = qlSceneNodeCullBehaviour::CullResult_Render;
  if (m_cullBehaviour) {
    const int r = m_cullBehaviour->PreCull();
    if (r != 0) result = r;
  }
  if (!(m_attributes & qlSceneNodeAttribute_Visible)) result = qlSceneNodeCullBehaviour::CullResult_DoNotRender;

  uint32_t clip = qlClip_AllPlanes;
  uint32_t childClip = qlClip_AllPlanes;
  bool traverseChildren = true;
  if (qlCullTraversalInternal::g_allInView) {
    clip = childClip = 0;
    if (result == qlSceneNodeCullBehaviour::CullResult_Render && m_nodeVolume.IsSphere()) {
      const float depth = matrix.TransformPoint(m_nodeVolume.GetSphereCentre()).z;
      if (m_nodeVolume.GetSphereRadius() <
          info->m_frustum.GetPixelSize() * g_currentScreenspaceCullingRatio * depth)
        result = qlSceneNodeCullBehaviour::CullResult_DoNotRender;
    }
  } else if (m_treeVolume.IsSphere()) {
    clip = childClip = info->m_frustum.TestBoundingSphereInternal(m_treeVolume, matrix);
    if (clip & qlClip_OutsideMask) {
      result = qlSceneNodeCullBehaviour::CullResult_DoNotRender;
      traverseChildren = false;
    }
  }

  if (result != qlSceneNodeCullBehaviour::CullResult_DoNotRender) {
    if (clip != 0 && m_nodeVolume.IsSphere()) {
      clip = info->m_frustum.TestBoundingSphereInternal(m_nodeVolume, matrix);
      if (clip & qlClip_OutsideMask) result = qlSceneNodeCullBehaviour::CullResult_DoNotRender;
    }
    if (m_cullBehaviour) {
      const int r = m_cullBehaviour->PostCull(static_cast<qlSceneNodeCullBehaviour::CullResult>(result));
      if (r != 0) result = r;
    }
    if (result == qlSceneNodeCullBehaviour::CullResult_Render) {
      if (qlDisplayList* list = info->GetDisplayList(m_displayListIndex)) list->Add(*this, matrix, clip);
    }
  }

  if (traverseChildren) {
    for (qlSceneNode* c = m_firstChild; c; c = c->m_nextSibling) {
      const uint8_t saved = qlCullTraversalInternal::g_allInView;
      qlCullTraversalInternal::g_allInView = childClip == 0 ? 1 : 0;
      c->Cull();
      qlCullTraversalInternal::g_allInView = saved;
    }
  }
  if (pushed) info->PopMatrix();
}

void qlSceneNode::GenerateStats(int* a, int* b, int* c, int* d, int* e, int* f) {
  for (qlSceneNode* child = m_firstChild; child; child = child->m_nextSibling) {
    int n[6] = {0, 0, 0, 0, 0, 0};
    child->GenerateStats(&n[0], &n[1], &n[2], &n[3], &n[4], &n[5]);
    *a += n[0];
    *b += n[1];
    *c += n[2];
    *d += n[3];
    *e += n[4];
    if (n[5] > *f) *f = n[5];
  }
}

void qlSceneNode::TransformCoordinates(const mlTransform& t) {
  if (m_nodeVolume.IsSphere()) m_nodeVolume.Transform(t);
  if (m_treeVolume.IsSphere()) m_treeVolume.Transform(t);
  mlTransform inverse = t;
  inverse.Invert();
  mlTransform local;
  mlCombineTransform(local, inverse, GetLocalToParentTransform());
  SetLocalToParentTransform(local);
  for (qlSceneNode* c = m_firstChild; c; c = c->m_nextSibling) {
    mlTransform childLocal;
    mlCombineTransform(childLocal, c->GetLocalToParentTransform(), t);
    c->SetLocalToParentTransform(childLocal);
  }
}

void qlSceneNode::Optimise(qlSceneOptimiserInfo& info) {
  const uint32_t flags = info.flags;
  if (flags & qlSceneOptimiserFlag_RebuildBoundingVolumeTree) {
    m_treeVolume = qlSharedBoundingVolumeInfinite;
    if (!(flags & qlSceneOptimiserFlag_UpdateBoundingVolumeTree))
      zorFATAL("You must set 'UpdateBoundingVolumeTree' if you choose 'RebuildBoundingVolumeTree'\n");
  }
  if ((flags & qlSceneOptimiserFlag_StripNames) &&
      !qlNameRegistry::IsRegisteredName(qlNameRegistry::Category_NodeNames, GetName()) &&
      !(m_attributes & qlSceneNodeAttribute_KeepName))
    SetName(nullptr);
  if ((flags & qlSceneOptimiserFlag_BakeTransform) && !(m_attributes & qlSceneNodeAttribute_KeepTransform)) {
    const mlTransform whole = GetLocalToParentTransform();
    TransformCoordinates(whole);
    SetLocalToParentTransform(mlTransform());
  }
  if (flags & qlSceneOptimiserFlag_BakeRotation) {
    const mlTransform rotation(GetOrientation(), mlVector3D(0.0f, 0.0f, 0.0f), 1.0f);
    TransformCoordinates(rotation);
    SetOrientation(mlQuaternionIdentity);
  }
  if (flags & qlSceneOptimiserFlag_BakeScale) {
    const mlTransform scale(mlQuaternionIdentity, mlVector3D(0.0f, 0.0f, 0.0f), GetScale());
    TransformCoordinates(scale);
    SetScale(1.0f);
  }
  qlSceneNode* prototypeRoot =
      qlSceneNodeInternal::g_instancePrototypeRoot ? qlSceneNodeInternal::g_instancePrototypeRoot(this) : nullptr;
  if (flags & qlSceneOptimiserFlag_Recurse) {
    if (prototypeRoot) prototypeRoot->Optimise(info);
    for (qlSceneNode* c = m_firstChild; c; c = c->m_nextSibling) c->Optimise(info);
  }
  if (flags & qlSceneOptimiserFlag_UpdateBoundingVolumeTree) {
    qlBoundingVolume merged;
    for (qlSceneNode* n = this; n; n = qlSceneUtil::GetNextInTreeTraversal(this, n)) {
      mlTransform t;
      qlSceneUtil::BuildTransform(t, n, this);
      qlBoundingVolume v = n->m_nodeVolume;
      v.Transform(t);
      merged.Merge(v);
      if (n != this) {
        qlBoundingVolume tv = n->m_treeVolume;
        tv.Transform(t);
        merged.Merge(tv);
      }
    }
    if (prototypeRoot) merged.Merge(prototypeRoot->m_treeVolume);
    merged.Scale(1.01f);
    m_treeVolume = merged;
  }
  if (flags & qlSceneOptimiserFlag_KeepExplicitTransform) {
    EnsureTransform();
    return;
  }
  DropTransformIfIdentity();
}

// ---------------------------------------------------------------- cloning

void qlSceneNode::CloneData(qlSceneNode& clone) const {
  clone.SetParent(m_parent, 0);
  clone.SetLocalToParentTransform(GetLocalToParentTransform());
  clone.SetName(m_name.IsNull() ? nullptr : m_name.Get());
  clone.m_attributes = m_attributes;
  clone.m_displayListIndex = m_displayListIndex;
  clone.m_nodeVolume = m_nodeVolume;
  clone.m_treeVolume = m_treeVolume;
  if (m_cullBehaviour) {
    if (m_cullBehaviour->GetOwner())
      clone.SetCullBehaviour(static_cast<qlSceneNodeCullBehaviour*>(m_cullBehaviour->Clone()),
                             qlSceneNodeBehaviourUsage_Owned);
    else
      clone.SetCullBehaviour(m_cullBehaviour, qlSceneNodeBehaviourUsage_Shared);
  }
  if (m_updateBehaviour) {
    if (m_updateBehaviour->GetOwner())
      clone.SetUpdateBehaviour(static_cast<qlSceneNodeUpdateBehaviour*>(m_updateBehaviour->Clone()),
                               qlSceneNodeBehaviourUsage_Owned);
    else
      clone.SetUpdateBehaviour(m_updateBehaviour, qlSceneNodeBehaviourUsage_Shared);
  }
  if (m_renderBehaviour) {
    if (m_renderBehaviour->GetOwner())
      clone.SetRenderBehaviour(static_cast<qlSceneNodeRenderBehaviour*>(m_renderBehaviour->Clone()),
                               qlSceneNodeBehaviourUsage_Owned);
    else
      clone.SetRenderBehaviour(m_renderBehaviour, qlSceneNodeBehaviourUsage_Shared);
  }
}

qlSceneNode* qlSceneNode::Clone() const {
  zorString className = qlSceneNodeFactory::FindTypeClassName(typeid(*this));
  if (className.empty()) className = "SceneNode";
  qlSceneNode* clone = qlSceneNodeFactory::CreateInstance(className.c_str());
  if (clone) CloneData(*clone);
  return clone;
}

qlSceneNode* qlSceneNode::CloneTree() const {
  qlSceneNode* clone = Clone();
  if (!clone) return nullptr;
  for (const qlSceneNode* c = m_firstChild; c; c = c->m_nextSibling)
    if (qlSceneNode* childClone = c->CloneTree()) childClone->SetParent(clone, c_qlSceneNodeInsertTail);
  return clone;
}

// ---------------------------------------------------------------- traversal info

qlSceneTraversalInfo::qlSceneTraversalInfo(qlDisplayList* const* lists, int count, qlViewport& viewport,
                                           uint32_t attributeMask, uint32_t attributeValue, qlCamera& camera)
    : m_flag(0),
      m_attributeMask(attributeMask),
      m_attributeValue(attributeValue),
      m_frustum(camera, viewport),
      m_camera(&camera),
      m_viewport(&viewport),
      m_matrixStackTop(m_matrixStack),
      m_displayListCount(0),
      m_matrixStackEnd(m_matrixStack + c_matrixStackSize) {
  for (int i = 0; i < c_maxDisplayLists; ++i) m_displayLists[i] = nullptr;
  if (count > c_maxDisplayLists) count = c_maxDisplayLists;
  for (int i = 0; i < count && lists; ++i) m_displayLists[i] = lists[i];
  m_displayListCount = count < 0 ? 0 : count;
}

bool qlSceneTraversalInfo::PushMatrix() {
  if (m_matrixStackTop >= m_matrixStackEnd) return false;
  if (m_matrixStackTop > m_matrixStack)
    *m_matrixStackTop = m_matrixStackTop[-1];
  else
    m_matrixStackTop->SetIdentity();
  ++m_matrixStackTop;
  return true;
}

qlDisplayList* qlSceneTraversalInfo::GetDisplayList(int index) const {
  if (index < 0 || index >= c_maxDisplayLists) return nullptr;
  return m_displayLists[index];
}

// ---------------------------------------------------------------- qlSceneUtil

qlSceneNode* qlSceneUtil::GetSceneNodeRoot(const qlSceneNode* node) {
  const qlSceneNode* n = node;
  while (n && n->GetParent()) n = n->GetParent();
  return const_cast<qlSceneNode*>(n);
}

qlSceneNode* qlSceneUtil::GetNextInTreeTraversal(const qlSceneNode* root, const qlSceneNode* current) {
  if (!current) return nullptr;
  if (current->GetFirstChild()) return current->GetFirstChild();
  if (current == root) return nullptr;
  for (const qlSceneNode* n = current; n && n != root; n = n->GetParent())
    if (n->GetNextSibling()) return n->GetNextSibling();
  return nullptr;
}

namespace {

void Accumulate(mlTransform& acc, const qlSceneNode* node) {
  if (const mlTransform* t = node->GetLocalToParentTransformPointer()) mlCombineTransform(acc, acc, *t);
}

}  // namespace

void qlSceneUtil::BuildTransform(mlTransform& out, const qlSceneNode* from, const qlSceneNode* to) {
  mlTransform a, b;
  const qlSceneNode* na = from;
  const qlSceneNode* nb = to;
  if (!na || !nb) {
    out = mlTransform();
    return;
  }
  while (na && na->GetDepth() > nb->GetDepth()) {
    Accumulate(a, na);
    na = na->GetParent();
  }
  while (na && nb && nb->GetDepth() > na->GetDepth()) {
    Accumulate(b, nb);
    nb = nb->GetParent();
  }
  while (na && nb && na != nb) {
    Accumulate(a, na);
    Accumulate(b, nb);
    na = na->GetParent();
    nb = nb->GetParent();
  }
  mlCombineTransformInverse(out, a, b);
}

void qlSceneUtil::BuildLocalToWorldTransform(mlTransform& out, const qlSceneNode* node) {
  BuildTransform(out, node, node ? node->GetScene() : nullptr);
}

mlVector3D qlSceneUtil::GetWorldSpacePosition(const qlSceneNode* node) {
  mlVector3D p(0.0f, 0.0f, 0.0f);
  for (const qlSceneNode* n = node; n && n->GetParent(); n = n->GetParent())
    if (const mlTransform* t = n->GetLocalToParentTransformPointer()) p = t->TransformPoint(p);
  return p;
}

void qlSceneUtil::SetParentFixedInWorldSpace(qlSceneNode* node, qlSceneNode* newParent) {
  mlTransform t;
  if (node->GetParent()) BuildTransform(t, node->GetParent(), newParent);
  const mlTransform old = node->GetLocalToParentTransform();
  node->SetParent(newParent, 0);
  mlTransform local;
  mlCombineTransform(local, old, t);
  node->SetLocalToParentTransform(local);
}
