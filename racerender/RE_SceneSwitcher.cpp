/*
 * Holds the race scene as numbered slots, lists and ordered texture groups, and updates and culls
 * them in fixed sequences written out by hand, not in child order. AttachSceneNode files a node
 * under its type and makes it a child; Update and Cull reach it through that slot or list, so a
 * child found in none of them is passed over. Cull also changes the matrix stack, culling ratio
 * and far clip for parts of its sequence and puts them back.
 */
#include "racerender/RE_SceneSwitcher.h"

#include <algorithm>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_String.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/scene/QL_CameraSpaceFrustum.h"

reSceneSwitcher* reSceneSwitcher::s_instance = nullptr;
qlSceneNode* reSceneSwitcher::g_farClipNode = nullptr;
qlSceneNode* reSceneSwitcher::g_flushNode = nullptr;
int reSceneSwitcher::s_sharedNodeUsers = 0;

void reRenderFlushNode::Render() {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) device->FlushTextureMemory();
}

reOrderedGroup::reOrderedGroup(bool unloadAfterDrawing)
    : qlTextureGroupSwitcher(unloadAfterDrawing), m_textureClass(reTextureArchive::TextureClass_Default) {
  AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
}

void reOrderedGroup::AddChild(qlSceneNode* node, int order) { m_children.push_back(Child{node, order}); }

// The class's textures join the group and the children are placed before the base capture starts.
// The name is copied and set again, so the group keeps it whatever the capture sets.
bool reOrderedGroup::Capture(qlTextureGroupRegion* region) {
  if (reTextureArchive* archive = reTextureArchive::s_instance)
    archive->AddTexturesToGroupByClass(GetTextureGroup(), m_textureClass);
  PlaceChildren();
  const zorString name = GetName();
  const bool ok = qlTextureGroupSwitcher::Capture(region, 0x201);
  SetName(name.c_str());
  return ok;
}

void reOrderedGroup::PlaceChildren() {
  // Sorted highest order first because each insertion at the head pushes the earlier ones back,
  // leaving the lowest order in front. Orders A 3, B 1, C 1 end as C, B, A: among equals, the
  // later added comes first.
  std::stable_sort(m_children.begin(), m_children.end(),
                   [](const Child& a, const Child& b) { return a.order > b.order; });
  for (const Child& c : m_children)
    if (c.node) c.node->SetParent(this, c_qlSceneNodeInsertHead);
  PropogateDisplayListIndex();
}

// Overwrites the index of every node below, so a child cannot keep a display list of its own
// within the group.
void reOrderedGroup::PropogateDisplayListIndex() {
  const int index = GetDisplayListIndex();
  for (qlSceneNode* n = this; n; n = qlSceneUtil::GetNextInTreeTraversal(this, n)) n->SetDisplayListIndex(index);
}

namespace {
struct reSSGroupSpec {
  const char* name;
  reTextureArchive::TextureClass textureClass;
  int slot;  // -1: left as constructed
};
// In group order: "TrackEffects", "PreTrack", "PreSortedTrack", "PitAnimation", "PostTrack".
const reSSGroupSpec c_reSSGroups[reSceneSwitcher::Group_Count] = {
    {"TrackEffects", reTextureArchive::TextureClass_TrackEffects, 0},
    {"PreTrack", reTextureArchive::TextureClass_PreTrack, -1},
    {"PreSortedTrack", reTextureArchive::TextureClass_PreSortedTrack, -1},
    {"PitAnimation", reTextureArchive::TextureClass_PitAnimation, -1},
    {"PostTrack", reTextureArchive::TextureClass_PostTrack, 11},
};

reGlobalSettings& reSSSettings() {
  reGlobalSettings* s = reGlobalSettings::GetInstance();
  return s ? *s : g_globalRaceEngineSettings;
}

void reSSCull(qlSceneNode* n) {
  if (n) n->Cull();
}
void reSSUpdate(qlSceneNode* n) {
  if (n) n->Update();
}
}  // namespace

reSceneSwitcher::reSceneSwitcher() {
  for (auto& s : m_single) s = nullptr;
  for (auto& l : m_lists) l.reserve(64);
  for (int g = 0; g < Group_Count; ++g) {
    m_groups[g] = new reOrderedGroup(true);
    m_groups[g]->SetName(c_reSSGroups[g].name);
    m_groups[g]->GetTextureGroup()->SetName(zorString(c_reSSGroups[g].name));
    m_groups[g]->SetTextureClass(c_reSSGroups[g].textureClass);
    if (c_reSSGroups[g].slot >= 0) m_groups[g]->SetDisplayListIndex(c_reSSGroups[g].slot);
  }
  // Inserting at the head from the last group to the first leaves the groups in enum order.
  for (int g = Group_Count - 1; g >= 0; --g) m_groups[g]->SetParent(this, c_qlSceneNodeInsertHead);
  SetName("SceneSwitcher");
  m_farDistance = reSSSettings().m_farClipDistance;
  if (s_sharedNodeUsers++ == 0) {
    g_farClipNode = new jwRenderFarClipNode;
    g_farClipNode->AddAttributes(qlSceneNodeAttribute_Visible);
    g_flushNode = new reRenderFlushNode;
    g_flushNode->AddAttributes(qlSceneNodeAttribute_Visible);
  }
  s_instance = this;
}

reSceneSwitcher::~reSceneSwitcher() {
  // Slot 16 is unparented so that the base destructor does not take its node along.
  if (m_single[16] && m_single[16]->GetParent() == this) m_single[16]->SetParent(nullptr, c_qlSceneNodeInsertTail);
  m_single[16] = nullptr;
  m_single[17] = nullptr;
  // Counted, so that the first of two switchers to go leaves the other its nodes.
  if (--s_sharedNodeUsers == 0) {
    delete g_farClipNode;
    delete g_flushNode;
    g_farClipNode = nullptr;
    g_flushNode = nullptr;
  }
  if (s_instance == this) s_instance = nullptr;
  // The groups and every node still below the switcher go with the base.
}

// Null for the list types 9, 10, 12 and 13 as well as for a number out of range. AttachSceneNode
// relies on an in-range type having either a slot or a list.
qlSceneNode** reSceneSwitcher::SingleSlot(int type) {
  if (type < 0 || type >= NodeType_Count || ListFor(type)) return nullptr;
  return &m_single[type];
}

std::vector<qlSceneNode*>* reSceneSwitcher::ListFor(int type) {
  switch (type) {
    case 9: return &m_lists[0];
    case 10: return &m_lists[1];
    case 12: return &m_lists[2];
    case 13: return &m_lists[3];
    default: return nullptr;
  }
}

qlSceneNode* reSceneSwitcher::GetSlot(NodeType type) const {
  qlSceneNode** slot = const_cast<reSceneSwitcher*>(this)->SingleSlot(type);
  return slot ? *slot : nullptr;
}

const std::vector<qlSceneNode*>& reSceneSwitcher::GetList(NodeType type) const {
  static const std::vector<qlSceneNode*> s_none;
  const std::vector<qlSceneNode*>* l = const_cast<reSceneSwitcher*>(this)->ListFor(type);
  return l ? *l : s_none;
}

void reSceneSwitcher::AttachSceneNode(qlSceneNode* node, NodeType type, int childPosition) {
  if (int(type) < 0 || int(type) >= NodeType_Count) zorFATAL("reSceneSwitcher, unknown node type\n");
  if (!node) return;
  // The node leaves its old place first: otherwise one moved from type 9 to type 12 would stand in
  // both lists and be updated and culled twice.
  if (node->GetParent() == this) DetachSceneNode(node);
  if (std::vector<qlSceneNode*>* list = ListFor(type))
    list->push_back(node);
  else
    *SingleSlot(type) = node;
  node->SetParent(this, childPosition);
}

// Unparents the node before searching, so it loses its parent even when no slot or list here holds
// it.
void reSceneSwitcher::DetachSceneNode(qlSceneNode* node) {
  if (!node) return;
  node->SetParent(nullptr, c_qlSceneNodeInsertTail);
  static const int c_order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 14, 16, 15, 18, 17};
  for (int t : c_order)
    if (m_single[t] == node) {
      m_single[t] = nullptr;
      return;
    }
  if (m_single[11] == node) m_single[11] = nullptr;
  for (auto& list : m_lists) {
    auto it = std::find(list.begin(), list.end(), node);
    if (it != list.end()) {
      list.erase(it);
      return;
    }
  }
}

// List entries need no null check because AttachSceneNode turns null away. A node's Update must
// not attach to or detach from the list being walked, as that would invalidate the loop's
// iterators.
void reSceneSwitcher::Update() {
  if (qlSceneNodeUpdateBehaviour* b = GetUpdateBehaviour()) b->Update();
  for (int t = 0; t <= 8; ++t) reSSUpdate(m_single[t]);
  reSSUpdate(m_single[18]);
  reSSUpdate(m_single[17]);
  m_groups[Group_PreTrack]->Update();
  for (qlSceneNode* n : m_lists[1]) n->Update();
  reSSUpdate(m_single[11]);
  for (qlSceneNode* n : m_lists[3]) n->Update();
  reSSUpdate(m_single[16]);
  reSSUpdate(m_single[15]);
  for (qlSceneNode* n : m_lists[0]) n->Update();
  for (qlSceneNode* n : m_lists[2]) n->Update();
  m_groups[Group_TrackEffects]->Update();
  m_groups[Group_PreSortedTrack]->Update();
  m_groups[Group_PitAnimation]->Update();
  m_groups[Group_PostTrack]->Update();
  reSSUpdate(m_single[14]);
}

void reSceneSwitcher::Cull() {
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  // Leaving here when the push fails keeps the stack balanced, since PopMatrix below then does not
  // run.
  if (!info || !info->PushMatrix()) return;
  if (const mlTransform* t = GetLocalToParentTransformPointer()) {
    mlMatrix3x4& top = info->CurrentMatrix();
    // Copied because the product is written over the matrix it is computed from.
    const mlMatrix3x4 parent = top;
    mlMatrixMultiply(top, parent, t->GetMatrix());
  }
  reSSCull(g_farClipNode);
  for (int t : {1, 2, 4, 5, 3, 6, 7, 8}) reSSCull(m_single[t]);
  m_groups[Group_PreTrack]->Cull();
  m_groups[Group_PreSortedTrack]->Cull();
  m_groups[Group_PitAnimation]->Cull();

  // The settings' ratio holds from here through slot 18, then the saved one returns.
  const float savedRatio = g_currentScreenspaceCullingRatio;
  g_currentScreenspaceCullingRatio = reSSSettings().m_screenSpaceCullingRatio;
  for (qlSceneNode* n : m_lists[1]) n->Cull();
  m_groups[Group_TrackEffects]->Cull();
  reSSCull(m_single[11]);
  for (qlSceneNode* n : m_lists[3]) n->Cull();
  reSSCull(m_single[17]);

  // farClip is kept for the restore below. Slot 18 is culled with both the settings' ratio and
  // m_farDistance; what follows, through the PostTrack group, has m_farDistance with the earlier
  // ratio.
  float nearClip = 0.0f, farClip = 0.0f;
  info->m_frustum.GetClipRange(nearClip, farClip);
  info->m_frustum.SetFarClip(m_farDistance);
  reSSCull(m_single[18]);
  g_currentScreenspaceCullingRatio = savedRatio;
  for (qlSceneNode* n : m_lists[0]) n->Cull();
  reSSCull(m_single[16]);
  reSSCull(m_single[15]);
  for (qlSceneNode* n : m_lists[2]) n->Cull();
  m_groups[Group_PostTrack]->Cull();
  // Slots 14 and 0 are culled with the original far clip, so moving them above this line would
  // change the far plane they are tested against.
  info->m_frustum.SetFarClip(farClip);

  reSSCull(m_single[14]);
  reSSCull(m_single[0]);
  info->PopMatrix();
}
