/*
 * Loads a circuit and rearranges its scene so that each level of detail is culled with its own far
 * distance. LoadCircuit drops the former circuit, preloads textures, loads and attaches the scene,
 * and then PrepareCullNodes takes the special parts out, swaps level nodes for cull nodes and
 * hangs the parts back under the switcher. The five level lists point at those cull nodes without
 * owning them. SetLODDistances works through the lists, so it has an effect only once a circuit is
 * loaded.
 */
#include "racerender/GX_TrackModel.h"

#include <cstdio>
#include <typeinfo>

#include "car/RE_TrackPhysicsData.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_StaticSceneNodeGroup.h"
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/ps2/QL_Visitor.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/GX_TrackInfo.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"

namespace {

// The two view values are what a new cull node starts with. Cull compares them directly with the
// frustum's clip range, so they act as distances, and SetLODDistances replaces them with the track
// record's figures. The capacity goes to the level's static node group.
struct gxTrackLevelSetup {
  float singleView;
  float multiView;
  int capacity;
};

// Index = level; level 0 reaches farthest.
const gxTrackLevelSetup c_trackLevelSetup[reTrackModel::c_levelCount] = {
    {1.0f, 0.8f, 1000}, {1.0f, 0.5f, 1000}, {0.8f, 0.24f, 1600},
    {0.5f, 0.2f, 1400}, {0.2f, 0.1f, 1600}, {0.15f, 0.1f, 1800},
};

constexpr uint32_t c_trackLoadOptions = reModelLoad_DoNotKeep | reModelLoad_Share | reModelLoad_Track |
                                        reModelLoad_DeferredTextures;  // 0x0010004A

qlSceneNode* gxTrackMakeCullNode() { return new gxTrackLODCullNode; }
// A node made through this registration is default-constructed, so it starts at 1.0 and 0.5 rather
// than at a level's setup values.
const qlSceneNodeClassRegistration s_trackCullNodeRegistration("gxCullNode", typeid(gxTrackLODCullNode),
                                                               gxTrackMakeCullNode);

void gxTrackSetState(qlRenderDeviceBase* device, int state, int value) {
  device->SetRenderState(static_cast<qlRenderState>(state), value);
}
void gxTrackSetOption(int option, bool on) {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    device->SetRenderOption(static_cast<qlRenderOption>(option), on);
}

bool gxTrackUsingDataArchive() {
  const reGlobalSettings* g = reGlobalSettings::GetInstance();
  return g && g->m_isUsingDataArchive;
}

// LoadCircuit takes this sum before and after preloading and keeps the difference, so textures
// that were already in the archive are not charged to the track.
int64_t gxTrackTextureBytes() {
  int64_t bytes = 0;
  if (const reTextureArchive* archive = reTextureArchive::s_instance)
    for (const reTextureArchive::reTextureDesc& d : archive->GetTextureDescriptions()) bytes += d.memorySize;
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------- cull nodes

int (*gxTrackLODCullNode::s_activeViewCount)() = nullptr;

// Either pointer may be null when the caller wants one value.
void reTrackLODCullNode::GetClipRatio(float* singleView, float* multiView) const {
  if (singleView) *singleView = m_singleViewDistance;
  if (multiView) *multiView = m_multiViewDistance;
}

void reTrackLODCullNode::SetClipRatio(float singleView, float multiView) {
  m_singleViewDistance = singleView;
  m_multiViewDistance = multiView;
}

// Narrows the shared frustum for this subtree alone. With a clip range of 0.5 to 1500, a distance
// of 300 sets the far plane to 300, 2000 is held to 1500, and 0 becomes 0.501.
void reTrackLODCullNode::Cull() {
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  if (!info) {
    qlSceneNode::Cull();
    return;
  }
  float nearClip = 0.0f, farClip = 0.0f;
  info->m_frustum.GetClipRange(nearClip, farClip);
  float distance = GetActiveViewCount() == 1 ? m_singleViewDistance : m_multiViewDistance;
  if (distance > farClip) distance = farClip;
  // This clamp comes last so that it wins: the far plane stays beyond the near one even for a zero
  // or negative distance.
  if (distance < nearClip + 0.001f) distance = nearClip + 0.001f;
  info->m_frustum.SetFarClip(distance);
  qlSceneNode::Cull();
  // The traversal info is shared, so without this the nodes culled later would keep the shortened
  // range.
  info->m_frustum.SetFarClip(farClip);
}

void reTrackLODCullNode::CloneData(qlSceneNode& clone) const {
  qlSceneNode::CloneData(clone);
  // A clone of another node type is left with its own distances.
  if (reTrackLODCullNode* c = dynamic_cast<reTrackLODCullNode*>(&clone))
    c->SetClipRatio(m_singleViewDistance, m_multiViewDistance);
}

// ---------------------------------------------------------------- track model

reTrackModel::reTrackModel() : m_circuit(nullptr), m_switcher(nullptr), m_systemTextureMemory(0.0f) {
  SetName("Track");
}

reTrackModel::~reTrackModel() { DeleteCircuit(); }

void reTrackModel::DeleteCircuit() {
  // These subtrees have no parent, so deleting the circuit would not reach them.
  for (qlSceneNode* n : m_unplaced) delete n;
  m_unplaced.clear();
  delete m_circuit;
  m_circuit = nullptr;
  // The switcher and the list entries point into the trees just deleted, so they are cleared, not
  // deleted. LoadCircuit relies on the empty lists, because SetupLODCullNodes adds to whatever a
  // list already holds.
  m_switcher = nullptr;
  m_track.clear();
  m_road.clear();
  m_nonReflective.clear();
  m_animated.clear();
  m_reflect.clear();
}

// Sets the device states before the base class begins, so they are in force when the nodes below
// are drawn. States 8 and 6 are set between the two writes of state 16.
void reTrackModel::PreRenderTree() {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    device->SetRenderOption(static_cast<qlRenderOption>(15), true);
    gxTrackSetState(device, 16, 1);
    gxTrackSetState(device, 8, 2);
    gxTrackSetState(device, 6, 3);
    gxTrackSetState(device, 16, 0);
  }
  reSceneResourceCounter::PreRenderTree();
}

void reTrackModel::PostRenderTree() { reSceneResourceCounter::PostRenderTree(); }

// Asking the texture archive for a name is what loads it, so the result is not kept. The last
// extension is cut off: "a.b.tga" asks for "a.b", and a name without a dot is used whole. A zip
// that does not open, or a missing texture archive, makes this return quietly.
void reTrackModel::LoadTextures(const zorString& path) {
  reTextureArchive* textures = reTextureArchive::s_instance;
  bqZipArchive zip(path, zorString());
  if (!zip.IsArchiveOpen() || !textures) return;
  for (zorString name = zip.GetFirstFileName(); !name.empty(); name = zip.GetNextFileName()) {
    const size_t dot = name.rfind('.');
    textures->GetTexture((dot == zorString::npos ? name : name.substr(0, dot)).c_str());
  }
}

void reTrackModel::LoadCircuit(const zorString& name, const zorString& directory) {
  DeleteCircuit();
  const zorString trackPath = reDirectoryUtil::MakePlatformSpecificTrackPath(directory);
  reTextureArchive* textures = reTextureArchive::s_instance;
  // The texture archive's model directory is shared state. It is saved here, pointed at the track
  // for the switch textures and the model, and put back at the end.
  const zorString savedDirectory = textures ? textures->GetDirForModelTextures() : zorString();

  m_systemTextureMemory = 0.0f;
  // With the data archive in use nothing is preloaded and the reported texture memory stays zero.
  if (!gxTrackUsingDataArchive()) {
    const int64_t before = gxTrackTextureBytes();
    LoadTextures(trackPath + "/ttexture.zip");
    LoadTextures(trackPath + "/stexture.zip");
    // Bytes to megabytes: 3145728 bytes give 3.0.
    m_systemTextureMemory = float(double(gxTrackTextureBytes() - before) / 1048576.0);
    zorTraceOutput("S_and_T_Textures: %.3f MB\n", double(m_systemTextureMemory));
  }

  if (textures) textures->SetDirForModelTextures(trackPath.c_str());
  LoadSwitchTextures(directory);

  const reModelDescription description(name.c_str(), name.c_str(), trackPath.c_str(), c_trackLoadOptions, 0, 1);
  const reGlobalSettings* settings = reGlobalSettings::GetInstance();
  const bool shortExtension = settings && settings->m_loadTrackOutsideZip;
  // The global flag and render option 15 affect more than this load, so both are raised just
  // before it and dropped straight after, ahead of the check for failure.
  if (shortExtension) g_z8GlobalExtensionHack = true;
  gxTrackSetOption(15, true);
  qlSceneNode* circuit = reModelArchive::s_instance ? reModelArchive::s_instance->Load(description) : nullptr;
  gxTrackSetOption(15, false);
  if (shortExtension) g_z8GlobalExtensionHack = false;
  if (!circuit)
    zorFATAL("reTrackModel::LoadCircuit() -- Warning -- failed to load track <%s> -- no track loaded.\n",
             name.c_str());

  m_circuit = circuit;
  // From here the circuit belongs to this node's tree. It is attached before the cull nodes are
  // prepared, and the switcher is looked up last, so that the pointer comes from the finished tree
  // and not from a node that was replaced on the way.
  circuit->SetParent(this, c_qlSceneNodeInsertTail);
  PrepareCullNodes(circuit);
  m_switcher = FindTextureGroupSwitcher(this);
  if (textures) textures->SetDirForModelTextures(savedDirectory.c_str());
}

// The root itself is tested too, the first switcher in traversal order wins, and null means there
// is none.
qlTextureGroupSwitcher* reTrackModel::FindTextureGroupSwitcher(qlSceneNode* root) {
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
    if (qlTextureGroupSwitcher* s = dynamic_cast<qlTextureGroupSwitcher*>(n)) return s;
  return nullptr;
}

void reTrackModel::PlaceUnderSwitcher(qlSceneNode* subtree, qlSceneNode* circuit) {
  if (qlTextureGroupSwitcher* switcher = FindTextureGroupSwitcher(circuit)) {
    subtree->SetParent(switcher, c_qlSceneNodeInsertTail);
    return;
  }
  // The list now owns the subtree, and DeleteCircuit frees it.
  m_unplaced.push_back(subtree);
}

// Looks up all four parts before detaching any, so a part nested inside another is still found.
// Detaching them first also keeps the circuit's own level search from picking up an "L0" that
// belongs to the road or the reflective part.
void reTrackModel::PrepareCullNodes(qlSceneNode* circuit) {
  qlSceneNode* road = circuit->FindNode("road");
  qlSceneNode* nonReflective = circuit->FindNode("nonReflective");
  qlSceneNode* animation = circuit->FindNode("Animation");
  qlSceneNode* reflect = circuit->FindNode("reflect");
  // The circuit itself is never one of them: it stays where it hangs.
  for (qlSceneNode** n : {&road, &nonReflective, &animation, &reflect})
    if (*n == circuit)
      *n = nullptr;
    else if (*n)
      (*n)->SetParent(nullptr, 0);

  SetupLODCullNodes(m_track, circuit, true);
  struct Counted {
    qlSceneNode* root;
    std::vector<reTrackLODCullNode*>* list;
    const char* counter;
  };
  for (const Counted& c : {Counted{road, &m_road, "roadSurface"}, Counted{nonReflective, &m_nonReflective, "nonReflective"}}) {
    if (!c.root) continue;
    SetupLODCullNodes(*c.list, c.root, true);
    reSceneResourceCounter* counter = new reSceneResourceCounter;
    counter->SetName(c.counter);
    c.root->SetParent(counter, c_qlSceneNodeInsertTail);
    // The order matters: the counter must have its parent before its bounding volume is taken from
    // that parent. With no switcher it has none and gets the infinite volume.
    PlaceUnderSwitcher(counter, circuit);
    UseParentBoundingVolumeTree(counter);
  }
  if (animation) {
    // False leaves the animated nodes directly under their cull nodes instead of gathering them
    // into a static group.
    SetupLODCullNodes(m_animated, animation, false);
    PlaceUnderSwitcher(animation, circuit);
  }
  if (reflect) {
    SetupLODCullNodes(m_reflect, reflect, true);
    PlaceUnderSwitcher(reflect, circuit);
  }
}

// Leaves six entries in an empty list, indexed by level, with null for a level that is absent: a
// scene with L0 and L2 gives cull, null, cull, null, null, null. Both "L2" and "L_2" are accepted,
// the first form being tried first.
void reTrackModel::SetupLODCullNodes(std::vector<reTrackLODCullNode*>& list, qlSceneNode* root, bool staticGroups) {
  qlSceneNode* levels[c_levelCount];
  for (int level = 0; level < c_levelCount; ++level) {
    char name[8];
    std::snprintf(name, sizeof name, "L%d", level);
    levels[level] = root->FindNode(name);
    if (!levels[level]) {
      std::snprintf(name, sizeof name, "L_%d", level);
      levels[level] = root->FindNode(name);
    }
  }
  // Runs from level 5 down because both the list and the scene insert at the front. Levels under
  // one parent therefore end in the order L0 to L5.
  for (int level = c_levelCount - 1; level >= 0; --level) {
    qlSceneNode* found = levels[level];
    // A root that is itself a level is skipped, since replacing it would delete the node the
    // caller still holds.
    if (!found || found == root) {
      list.insert(list.begin(), nullptr);
      continue;
    }
    const gxTrackLevelSetup& setup = c_trackLevelSetup[level];
    reTrackLODCullNode* cull = CreateTrackLODCullNode(setup.singleView, setup.multiView, level + 1);
    char name[16];
    std::snprintf(name, sizeof name, "CullNode L_%d", level);
    cull->SetName(name);
    const mlTransform* t = found->GetLocalToParentTransformPointer();
    cull->SetPosition(t ? t->GetTranslation() : mlVector3D(0.0f, 0.0f, 0.0f));
    list.insert(list.begin(), cull);
    ReplaceSceneNode(found, cull);
    if (staticGroups) SetupStaticSceneGroup(cull, setup.capacity);
  }
}

// Gives newNode the children, name, place, transform and bounds of oldNode, then deletes oldNode,
// so pointers to it are dead afterwards. Children keep their order, but newNode becomes the first
// child of the parent wherever oldNode stood. Keeping the name lets later searches find the
// replacement.
void reTrackModel::ReplaceSceneNode(qlSceneNode* oldNode, qlSceneNode* newNode) {
  while (qlSceneNode* child = oldNode->GetFirstChild()) child->SetParent(newNode, c_qlSceneNodeInsertTail);
  newNode->SetName(oldNode->GetName());
  newNode->SetParent(oldNode->GetParent(), c_qlSceneNodeInsertHead);
  newNode->SetLocalToParentTransform(oldNode->GetLocalToParentTransform());
  newNode->SetBoundingVolume(oldNode->GetBoundingVolume());
  newNode->SetBoundingVolumeTree(oldNode->GetBoundingVolumeTree());
  oldNode->SetParent(nullptr, 0);
  delete oldNode;
}

// A child whose name contains "_StaticTree" is turned into the group in place. Otherwise a new
// group takes the level's children, except those named with "InstanceTree", which stay directly
// under the level.
void reTrackModel::SetupStaticSceneGroup(qlSceneNode* level, int capacity) {
  for (qlSceneNode* c = level->GetFirstChild(); c; c = c->GetNextSibling())
    if (zorStringContainsNoCase(c->GetName(), "_StaticTree")) {
      qlStaticSceneNodeGroup* group = qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull
                                          ? new reStaticSceneNodeGroup(capacity)
                                          : new qlStaticSceneNodeGroup(capacity);
      ReplaceSceneNode(c, group);
      // The loop cannot go on, because c has been deleted by the replacement.
      return;
    }
  qlStaticSceneNodeGroup* group = new qlStaticSceneNodeGroup(capacity);
  qlSceneNode* holding = new qlSceneNode;
  // Empties the level before the group is attached to it; attached earlier, the group would itself
  // be one of the children being moved. Inserting at the head reverses the order, and the second
  // move from the holding node reverses it back for the instance trees, which end up in front of
  // the group.
  while (qlSceneNode* child = level->GetFirstChild())
    child->SetParent(zorStringContainsNoCase(child->GetName(), "InstanceTree") ? holding : group,
                     c_qlSceneNodeInsertHead);
  group->SetParent(level, c_qlSceneNodeInsertHead);
  group->SetBoundingVolumeTree(level->GetBoundingVolumeTree());
  while (qlSceneNode* child = holding->GetFirstChild()) child->SetParent(level, c_qlSceneNodeInsertHead);
  delete holding;
  if (!group->GetFirstChild()) delete group;  // detaches itself
}

void reTrackModel::UseParentBoundingVolumeTree(qlSceneNode* node) {
  const qlSceneNode* parent = node->GetParent();
  if (!parent) {
    node->SetBoundingVolumeTree(qlSharedBoundingVolumeInfinite);
    return;
  }
  // Works on a copy, so the parent's volume is unchanged, and brings it into the node's own space
  // before storing it.
  qlBoundingVolume v = parent->GetBoundingVolumeTree();
  mlTransform toNode;
  qlSceneUtil::BuildTransform(toNode, parent, node);
  v.Transform(toNode);
  node->SetBoundingVolumeTree(v);
}

// A level outside the lists, or one the scene does not have, is passed over, so callers need not
// check which levels exist.
void reTrackModel::SetClipDistanceRatio(int level, float singleView, float multiView) {
  for (const std::vector<reTrackLODCullNode*>* list : {&m_track, &m_road, &m_nonReflective, &m_animated, &m_reflect})
    if (reTrackLODCullNode* n = Entry(*list, level)) n->SetClipRatio(singleView, multiView);
}

// ---------------------------------------------------------------- game class

void gxTrackModel::LoadCircuit(const zorString& name, const zorString& directory) {
  reTrackModel::LoadCircuit(name, directory);
  // The switchers are cleared after the base load, which is when the archive works on the circuit.
  // The cast gives null for a missing archive or one of another type, and the step is then
  // skipped.
  if (gxModelArchive* archive = dynamic_cast<gxModelArchive*>(reModelArchive::s_instance))
    archive->SetTextureSwitchers(nullptr, nullptr, 0);
}

// Sets the device's four shader slots and then stamps that shader block on every surface under
// "reflect". The slots are set even when there is no such node.
void gxTrackModel::ApplyTrackShaders() {
  qlSceneNode* reflect = FindNodeCaseInsensitive("reflect");
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  const bool dual = shGameConfig::s_instance && shGameConfig::s_instance->m_activeSetting.m_enable60HzRendering;
  qlShader* clip = qlxMicrocodeShaderManager::FindShaderByStandardName(qlShaderName_DefaultTransformClip);
  device->SetShader(0, reGetShader("CylindricalReflection"));
  // At 60 Hz slot 1 holds the dual transform and the clip shader moves to slot 2; otherwise the
  // clip shader is in slot 1 and slot 2 is empty. A missing configuration counts as not 60 Hz.
  device->SetShader(1, dual ? qlxMicrocodeShaderManager::FindShaderByStandardName(qlShaderName_DualTransform) : clip);
  device->SetShader(2, dual ? clip : nullptr);
  device->SetShader(3, nullptr);
  if (!reflect) return;
  // Setting the same parent again moves the node behind its siblings.
  if (qlSceneNode* parent = reflect->GetParent()) reflect->SetParent(parent, c_qlSceneNodeInsertTail);
  // Each visitor keeps the address of the one before it, so all five must live until Visit
  // returns. The walk goes from nodes to mesh surfaces, elements and geometry sets, and the block
  // is applied to the last.
  const qlVisitor_ApplyShaderBlock apply(device->GetShaderBlock());
  const qlVisitor_ForEachGeometrySet sets(&apply);
  const qlVisitor_ForEachElement elements(&sets);
  const qlVisitor_ForEachMeshSurface surfaces(&elements);
  const qlVisitor_ForEachNodeInTree tree(&surfaces);
  tree.Visit(*reflect);
}

// With a far clip of 1500, a first level distance of 800 and a scale of 0.5, level 0 gets 1500 and
// 1500 and level 1 gets 800 and 400.
void gxTrackModel::SetLODDistances(const gxTrackInfo& info, float multiViewScale) {
  for (int level = 0; level < c_levelCount; ++level) {
    const float single = level == 0 ? info.m_farClipDistance : info.m_lodDistance[level - 1];
    const float multi = level == 0 ? single : single * multiViewScale;
    SetClipDistanceRatio(level, single, multi);
    std::printf("LOD DISTANCE %2d: %9.3f, %9.3f\n", level, double(single), double(multi));
  }
}
