/*
 * Runs a scene node that owns a singly linked list of effects and takes them through update, cull
 * and render. Effects are made by type name from a linked list of factories, both when a scene
 * file is read and when a group is cloned. Cull sets m_drawEffects and Render returns at once
 * while it is false, so a group has to be culled before it can draw. The static s_isRootLevel
 * passes the choice of space to GetCameraMatrix, so it must be set before that call.
 */
#include "graphics/ps2/QLX_EffectGroup.h"

#include <cstring>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

static qlSceneNodeLibraryClass s_effectGroupLibraryClass(12, "EffectGroup", typeid(qlxEffectGroup),
                                                         &qlSceneNodeMakerTemplate<qlxEffectGroup>::CreateInstance);

bool qlxEffectBase::s_isRootLevel = false;
qlxEffectFactory* qlxEffectManager::s_factories = nullptr;
bool qlxEffectManager::s_allowUpdateViaSceneTree = true;
int qlxEffectManager::s_displayListMode = 0;
int qlxEffectManager::s_displayLists[16] = {};
int qlxEffectManager::s_defaultDisplayLists[16] = {};
mlMatrix3x4 qlxEffectGroup::s_qlxEffectGroupCameraMatrix = mlMatrix3x4Identity;

namespace {
constexpr int c_stateTextureGroup = 24;
constexpr int c_statePixelBlend = 8;
constexpr int c_stateTextureBlend = 4;
constexpr int c_stateSeven = 7;
constexpr int c_transformModelToCamera = 5;
constexpr int c_transformWorldToCamera = 1;

// Falls back to the identity when the display, its camera or the camera's transform is absent, so
// callers need no check of their own.
mlMatrix3x4 CameraNodeMatrix() {
  const qlSceneDisplay* display = qlGetSceneDisplay();
  const qlCamera* camera = display ? display->GetCamera() : nullptr;
  const mlTransform* t = camera ? camera->GetLocalToParentTransformPointer() : nullptr;
  return t ? t->GetMatrix() : mlMatrix3x4Identity;
}
}  // namespace

qlxEffectBase::qlxEffectBase()
    : m_displayListIndex(-1),
      m_texture(nullptr),
      m_pixelBlendMode(qlPixelBlendMode_Opaque),
      m_disabled(false),
      m_group(nullptr),
      m_next(nullptr) {}

qlxEffectBase* qlxEffectBase::Clone() const {
  // The copy comes from the factory, and CloneData is empty in the base class: texture, blend mode
  // and the disabled flag carry over only if the derived type copies them.
  qlxEffectBase* e = qlxEffectManager::GetNewEffect(GetTypeName());
  if (e) CloneData(*e);
  return e;
}

void qlxEffectBase::Serialise(bqSerialiser& s) {
  const zorString name = GetTypeName();
  s.BeginBlock(name.c_str());
  SerialiseData(s);
  s.EndBlock();
}

qlxEffectBase* qlxEffectManager::GetNewEffect(const zorString& typeName) {
  // The first name match ends the search even if its create pointer is null; a later factory of
  // the same name is not tried.
  for (qlxEffectFactory* f = s_factories; f; f = f->next)
    if (typeName == f->typeName) return f->create ? f->create() : nullptr;
  return nullptr;
}

// The factory must not be in the list already: clearing its next pointer would drop those behind
// it, and the append would then link it to itself.
void qlxEffectManager::AddFactory(qlxEffectFactory* factory) {
  factory->next = nullptr;
  qlxEffectFactory** p = &s_factories;
  while (*p) p = &(*p)->next;
  *p = factory;
}

void qlxEffectManager::RemoveFactory(qlxEffectFactory* factory) {
  // Walking the links rather than the nodes lets the head be removed like any other entry. A
  // factory that is not listed changes nothing.
  for (qlxEffectFactory** p = &s_factories; *p; p = &(*p)->next)
    if (*p == factory) {
      *p = factory->next;
      return;
    }
}

int qlxEffectManager::GetDisplayList(int index) { return index >= 0 && index < 16 ? s_displayLists[index] : 0; }

int qlxEffectManager::GetDefaultDisplayList(int mode) {
  return mode >= 0 && mode < 16 ? s_defaultDisplayLists[mode] : 0;
}

qlxEffectGroup::qlxEffectGroup() : m_firstEffect(nullptr), m_effectCount(0), m_drawEffects(false) {
  AddAttributes(qlSceneNodeAttribute_Visible);
}

qlxEffectGroup::~qlxEffectGroup() {
  for (qlxEffectBase* e = m_firstEffect; e;) {
    // The link is read first because it lives in the effect about to be deleted.
    qlxEffectBase* next = e->m_next;
    delete e;
    e = next;
  }
}

// Appending at the tail makes list order the order of adding, which update, drawing and file
// output all follow. The effect's old link is overwritten, so it must not still belong to another
// group.
void qlxEffectGroup::AddEffect(qlxEffectBase* effect) {
  effect->m_group = this;
  effect->m_next = nullptr;
  qlxEffectBase** p = &m_firstEffect;
  while (*p) p = &(*p)->m_next;
  *p = effect;
  ++m_effectCount;
}

qlxEffectBase* qlxEffectGroup::GetEffect(int index) const {
  if (index < 0 || index >= m_effectCount)
    zorFATAL("qlxEffectGroup::GetEffect() -- index %d outside 0..%d\n", index, m_effectCount - 1);
  qlxEffectBase* e = m_firstEffect;
  while (index-- > 0) e = e->m_next;
  return e;
}

// True for a node without a parent, or whose parent has none, provided the group has no transform
// of its own.
bool qlxEffectGroup::IsRootLevel() const {
  const qlSceneNode* parent = GetParent();
  return (!parent || !parent->GetParent()) && !GetLocalToParentTransformPointer();
}

// Returns a reference to one shared static that the next call overwrites; copy the result if it
// must last.
const mlMatrix3x4& qlxEffectGroup::GetCameraMatrix() {
  if (qlxEffectBase::s_isRootLevel) {
    s_qlxEffectGroupCameraMatrix = CameraNodeMatrix();
    return s_qlxEffectGroupCameraMatrix;
  }
  mlMatrix4x4 m4;
  // The identity stands in when there is no device to fill the matrix.
  m4.SetIdentity();
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    device->GetTransform(qlRenderTransformState(c_transformModelToCamera), &m4);
  const mlMatrix3x4 modelToCamera(mlVector3D(m4.row[0].x, m4.row[0].y, m4.row[0].z),
                                  mlVector3D(m4.row[1].x, m4.row[1].y, m4.row[1].z),
                                  mlVector3D(m4.row[2].x, m4.row[2].y, m4.row[2].z),
                                  mlVector3D(m4.row[3].x, m4.row[3].y, m4.row[3].z));
  mlMatrix3x4 inverse;
  // Inverting model-to-camera gives camera-to-model, whose rows are the camera's axes and position
  // as seen from the group.
  mlMatrixInvert(inverse, modelToCamera);
  // Camera-space forward, left, up and the camera position, in group space.
  s_qlxEffectGroupCameraMatrix =
      mlMatrix3x4(inverse.row[2], inverse.row[0] * -1.0f, inverse.row[1], inverse.row[3]);
  return s_qlxEffectGroupCameraMatrix;
}

// Makes world space the model space by copying world-to-camera over model-to-camera. The old
// matrix is not kept, so group-space drawing has to come before this call.
void qlxEffectGroup::RenderInWorldSpace() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  mlMatrix4x4 m;
  device->GetTransform(qlRenderTransformState(c_transformWorldToCamera), &m);
  device->SetTransform(qlRenderTransformState(c_transformModelToCamera), m);
}

void qlxEffectGroup::Update() {
  qlSceneNode::Update();
  if (!qlxEffectManager::s_allowUpdateViaSceneTree) return;
  for (qlxEffectBase* e = m_firstEffect; e; e = e->m_next) {
    // Only a world-space effect depends on where the group sits; for the others the flag is simply
    // true. Disabled effects are updated as well.
    qlxEffectBase::s_isRootLevel = e->IsWorldSpace() ? IsRootLevel() : true;
    e->Update();
  }
}

void qlxEffectGroup::Cull() {
  m_drawEffects = false;
  if (HasAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree)) {
    m_drawEffects = true;
    for (qlxEffectBase* e = m_firstEffect; e; e = e->m_next)
      if (!e->m_disabled) e->CullStep();
  }
  // The Visible attribute is borrowed for the base call: it mirrors m_drawEffects while
  // qlSceneNode::Cull runs and is then put back, so a cull leaves the node's own setting as it
  // was.
  const bool wasVisible = HasAttributes(qlSceneNodeAttribute_Visible);
  if (m_drawEffects)
    AddAttributes(qlSceneNodeAttribute_Visible);
  else
    RemoveAttributes(qlSceneNodeAttribute_Visible);
  qlSceneNode::Cull();
  if (wasVisible)
    AddAttributes(qlSceneNodeAttribute_Visible);
  else
    RemoveAttributes(qlSceneNodeAttribute_Visible);
}

void qlxEffectGroup::Render() {
  if (!m_drawEffects) return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  // Remembered so that the state is switched off for the effects and switched on again at the end
  // only if it was on before.
  const bool textureGroupState = device->GetRenderState(qlRenderState(c_stateTextureGroup)) != 0;
  if (textureGroupState) device->SetRenderState(qlRenderState(c_stateTextureGroup), 0);
  device->SetTexture(0, nullptr);
  device->SetRenderState(qlRenderState(c_statePixelBlend), 0);
  device->SetRenderState(qlRenderState(c_stateTextureBlend), 2);
  device->SetRenderState(qlRenderState(c_stateSeven), 1);

  const bool rootLevel = IsRootLevel();
  qlxEffectBase::s_isRootLevel = rootLevel;
  // Taken by value, since an effect that calls GetCameraMatrix while drawing would change the
  // shared static. The flag above must be set first because it selects the matrix.
  const mlMatrix3x4 camera = GetCameraMatrix();
  bool leftOver = false;
  for (qlxEffectBase* e = m_firstEffect; e; e = e->m_next) {
    if (e->m_disabled) continue;
    // At root level one pass draws everything. Otherwise world-space effects wait: with a
    // group-space A, a world-space B and a group-space C, the order drawn is A, C, B.
    if (!rootLevel && e->IsWorldSpace()) {
      leftOver = true;
      continue;
    }
    device->SetTexture(0, e->m_texture);
    device->SetRenderState(qlRenderState(c_statePixelBlend), e->m_pixelBlendMode);
    e->Render(camera);
  }
  if (leftOver) {
    RenderInWorldSpace();
    const mlMatrix3x4 world = CameraNodeMatrix();
    for (qlxEffectBase* e = m_firstEffect; e; e = e->m_next) {
      if (e->m_disabled || !e->IsWorldSpace()) continue;
      device->SetTexture(0, e->m_texture);
      device->SetRenderState(qlRenderState(c_statePixelBlend), e->m_pixelBlendMode);
      e->Render(world);
    }
  }
  if (textureGroupState) device->SetRenderState(qlRenderState(c_stateTextureGroup), 1);
}

void qlxEffectGroup::Optimise(qlSceneOptimiserInfo& info) {
  const float r = GetBoundingVolume().GetSphereRadius();
  const bool missing = r == qlBoundingVolume::c_infiniteRadius || r < 0.0f;
  // Flag 0x8 rebuilds the volume in any case, 0x80000 only when the present radius is infinite or
  // negative. Without effects the node keeps its volume.
  if (((info.flags & 0x8) || ((info.flags & 0x80000) && missing)) && m_firstEffect) {
    // The first effect seeds the union, so no default volume gets merged in.
    qlBoundingVolume merged = m_firstEffect->GetBoundingVolume();
    for (qlxEffectBase* e = m_firstEffect->m_next; e; e = e->m_next) merged.Merge(e->GetBoundingVolume());
    SetBoundingVolume(merged);
  }
  qlSceneNode::Optimise(info);
}

void qlxEffectGroup::TransformCoordinates(const mlTransform& t) {
  for (qlxEffectBase* e = m_firstEffect; e; e = e->m_next) e->TransformCoordinates(t);
  qlSceneNode::TransformCoordinates(t);
}

void qlxEffectGroup::SerialiseData(bqSerialiser& s) {
  s.TextFormatting("effect count: ");
  int count = m_effectCount;
  s.Serialise(count);
  s.TextNewLine();
  if (s.IsInput()) {
    // At most the blocks that follow: a negative count reads none.
    for (int i = 0; i < count && s.Good(); ++i) {
      const zorString type = s.PeekBlockType();
      if (type.empty()) {  // the node's own data: no effect block is left
        // The good flag is set again so that the node data after the loop can still be read.
        s.SetGood(true);
        break;
      }
      qlxEffectBase* e = qlxEffectManager::GetNewEffect(type);
      if (e) {
        e->Serialise(s);
        AddEffect(e);
      } else {
        // An unknown type is passed over whole to keep the stream in step. If one of three blocks
        // is unknown, m_effectCount ends at 2, and 2 is what a later write puts out.
        s.SkipBlock();
      }
    }
  } else {
    for (qlxEffectBase* e = m_firstEffect; e; e = e->m_next) e->Serialise(s);
  }
  if (s.IsInput()) {
    qlSceneNode::SerialiseData(s);
    return;
  }
  // Written without children: they wait under a temporary node meanwhile.
  qlSceneNode holder;
  while (qlSceneNode* c = GetFirstChild()) c->SetParent(&holder, c_qlSceneNodeInsertTail);
  // Both loops take the first child and insert at the tail, so the children return in their former
  // order.
  qlSceneNode::SerialiseData(s);
  while (qlSceneNode* c = holder.GetFirstChild()) c->SetParent(this, c_qlSceneNodeInsertTail);
}

void qlxEffectGroup::CloneData(qlSceneNode& clone) const {
  qlSceneNode::CloneData(clone);
  qlxEffectGroup* target = dynamic_cast<qlxEffectGroup*>(&clone);
  if (!target) return;
  // An effect whose type has no factory is left out of the clone, so the clone can hold fewer
  // effects than the source.
  for (qlxEffectBase* e = m_firstEffect; e; e = e->m_next)
    if (qlxEffectBase* copy = e->Clone()) target->AddEffect(copy);
}
