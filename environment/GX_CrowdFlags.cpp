/*
 * Waves flags over the crowd: one book of mesh frames is shared by many gxCrowdFlag nodes, each
 * with its own place, heading, speed and texture variant. The manager's constructor loads textures
 * and frames; PlaceFlags then scatters the flags over crowd points and sorts them into a quadtree
 * for culling. After that, Update sets how many flags the sky allows and each flag switches itself
 * against that number, Cull notes which are in view and queues them, and Render draws the frame
 * for the flag's time. Update relies on the view count left by the Cull before it.
 */
#include "environment/GX_CrowdFlags.h"

#include <cmath>
#include <cstdio>

#include "environment/GX_Crowd.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_Visitor.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "metagame/MG_MetaGame.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"

gxCrowdFlagManager* gxCrowdFlagManager::s_instance = nullptr;

// Our own designs, one per variant: a chequered flag, a team's colours and
// four supporters' banners.
const char* const gxCrowdFlagManager::c_builtInTextures[c_variants] = {
    "flag_chequer", "flag_team", "flag_sunburst", "flag_stripes", "flag_star", "flag_arrows"};

namespace {

constexpr uint32_t c_gxcfActive = qlSceneNodeAttribute_VisibleTree;  // bit 1
constexpr uint32_t c_gxcfDrawable = qlSceneNodeAttribute_Visible;    // bit 0
constexpr const char* c_gxcfDirectory = "effects/ps2/flags/";
constexpr const char* c_gxcfMeshes = "50_meshes";

qlSceneNode* GxcfGroupNode(const char* name) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  n->SetAttributes((n->GetAttributes() & ~c_gxcfDrawable) | c_gxcfActive);
  return n;
}

// Renders a frame: the mesh it is, or the meshes below it. An element
// without a compiled block for the variant wears the variant's texture now.
void GxcfRenderTree(qlSceneNode* node, qlTexture* texture) {
  // Without a texture the cast is skipped and the frame renders as it stands. The properties
  // belong to the shared frame, so each flag sets them again just before drawing.
  if (qlMeshSurface* mesh = texture ? qlMeshSurfaceUtil::DynamicCastToMeshSurface(node) : nullptr)
    for (int e = 0; e < mesh->GetElementCount(); ++e) {
      qlMeshElement& element = mesh->GetElement(e);
      qlSurfaceProperties* p = element.GetSurfaceProperties();
      if (p && p->GetTexture(0) && !element.GetActiveRenderStateBlock()) p->SetTexture(0, texture);
    }
  node->Render();
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) GxcfRenderTree(c, texture);
}

}  // namespace

// ---- Flick books ------------------------------------------------------------

gxFlickAnimationPrototype::gxFlickAnimationPrototype() : m_frameCount(0), m_lastFrame(-1.0f) {
  RemoveAttributes(c_gxcfDrawable | c_gxcfActive);
}

// Call order is play order. SetParent moves the frame off its old parent, which is what ends
// LoadFlag's loop over god's children. m_lastFrame is the last index, 49 for 50 frames.
void gxFlickAnimationPrototype::AddFrame(qlSceneNode* frame) {
  frame->SetParent(this, c_qlSceneNodeInsertTail);
  m_frames.push_back(frame);
  m_frameCount = int(m_frames.size());
  m_lastFrame = float(m_frameCount - 1);
}

gxFlickAnimation::gxFlickAnimation(gxFlickAnimationPrototype* prototype)
    : m_prototype(prototype), m_heading(nullptr), m_position(), m_time(0.0f), m_speed(0.0f), m_inView(0),
      m_variant(0), m_texture(nullptr) {
  if (prototype) {
    SetBoundingVolume(prototype->GetBoundingVolumeTree());
    SetBoundingVolumeTree(prototype->GetBoundingVolumeTree());
  }
}

void gxFlickAnimation::Update() {
  // Cleared for the Cull that follows; gxCrowdFlag::Update reads the count before calling this.
  m_inView = 0;
  // Plays backwards, m_speed frames per Update. The wrap adds the last index: with 50 frames, 0.3
  // less 1.0 is -0.7 and becomes 48.3. It is added once, so the speed must stay below it.
  m_time -= m_speed;
  if (m_time < 0.0f && m_prototype) m_time += m_prototype->GetLastFrame();
}

void gxFlickAnimation::Cull() {
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  if (!info || !m_heading || !(GetAttributes() & c_gxcfActive)) return;
  // The heading is shared: it takes this flag's place for the push.
  m_heading->SetTranslation(m_position);
  if (!info->PushMatrix()) return;
  mlMatrix3x4& top = info->CurrentMatrix();
  const mlMatrix3x4 parent = top;
  mlMatrixMultiply(top, parent, m_heading->GetMatrix());
  uint32_t clip = 0;
  bool inView = qlCullTraversalInternal::g_allInView != 0;
  if (!inView) {
    // The volume is in the flag's own space and top carries it to its place, which is why
    // PlaceFlags centres it on the origin.
    clip = info->m_frustum.TestBoundingSphereInternal(GetBoundingVolume(), top);
    inView = !(clip & qlClip_OutsideMask);
  }
  if (inView) {
    // Counted before the drawable test, so a flag waiting to appear also knows whether it is in
    // view. It stops at 255, as wrapping to 0 would read as out of sight.
    if (m_inView < 255) ++m_inView;
    if (GetAttributes() & c_gxcfDrawable)
      if (qlDisplayList* list = info->GetDisplayList(GetDisplayListIndex())) list->Add(*this, top, clip);
  }
  info->PopMatrix();
}

void gxFlickAnimation::Render() {
  if (!m_prototype || m_prototype->GetFrameCount() == 0) return;
  int frame = int(m_time);
  if (frame < 0) frame = 0;
  if (frame >= m_prototype->GetFrameCount()) frame = m_prototype->GetFrameCount() - 1;
  const uint32_t saved = qlMeshElement::s_activeStateBlock;
  // Picks the render state block that Optimise built for this variant. The index is shared by all
  // mesh elements, so it is put back after the draw.
  qlMeshElement::s_activeStateBlock = m_variant;
  GxcfRenderTree(m_prototype->GetFrame(frame), m_texture);
  qlMeshElement::s_activeStateBlock = saved;
}

void gxFlickAnimation::Optimise(qlSceneOptimiserInfo&) {
  // Shares the prototype's geometry: nothing of its own to optimise.
}

// A flag comes on in two steps. Cull skips inactive flags, so their view count says nothing; a
// flag first becomes active, which counts it as visible, and gets its drawable bit in a later
// update, once a Cull has found it out of view. Leaving takes both bits at once. The count changes
// at each switch, so with 60 visible and 58 wanted only the first two flags found out of view
// leave.
void gxCrowdFlag::Update() {
  gxCrowdFlagManager* m = gxCrowdFlagManager::s_instance;
  if (m) {
    const uint32_t a = GetAttributes();
    if (!(a & c_gxcfActive)) {
      if (m->GetVisibleCount() < m->GetTargetCount()) {
        AddAttributes(c_gxcfActive);
        m->ChangeVisibleCount(1);
      }
    } else if (m_inView == 0) {
      // Switched only out of sight, so that no flag pops in or out in view.
      if (!(a & c_gxcfDrawable)) {
        AddAttributes(c_gxcfDrawable);
      } else if (m->GetVisibleCount() > m->GetTargetCount()) {
        RemoveAttributes(c_gxcfDrawable | c_gxcfActive);
        m->ChangeVisibleCount(-1);
      }
    }
  }
  gxFlickAnimation::Update();
}

// ---- Quadtree ---------------------------------------------------------------

qlBoundingVolume GetFixedBoundingVolumeTree(qlSceneNode* node) {
  qlBoundingVolume v = node->GetBoundingVolumeTree();
  // The flag's sphere sits on its own origin, so its placement is added to compare it with others
  // in the group's space; quadrants are in that space already.
  if (gxFlickAnimation* flag = dynamic_cast<gxFlickAnimation*>(node))
    if (v.IsSphere()) v.SetSphereCentre(v.GetSphereCentre() + flag->GetPlacement());
  return v;
}

namespace {

int s_gxcfDepth = 0;

void GxcfMergeChildren(qlSceneNode* node) {
  qlBoundingVolume v;
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) v.Merge(GetFixedBoundingVolumeTree(c));
  node->SetBoundingVolumeTree(v);
}

}  // namespace

void CreateBoundingVolumeHierarchy(qlSceneNode* node, int minChildren) {
  if (!node->GetFirstChild()) return;
  GxcfMergeChildren(node);
  // The depth limit also ends the splitting of flags that share one crowd point, which no quadrant
  // can separate; a node at the limit keeps all its children.
  if (node->GetChildCount() <= minChildren || s_gxcfDepth == 5) return;
  const qlBoundingVolume& v = node->GetBoundingVolumeTree();
  if (!v.IsSphere()) return;
  // Centres lie half a radius out on x and y, with height unsplit: radius 40 puts them 20 to
  // either side. The 0.1 sphere only marks a centre for the distance test; the recursion replaces
  // it with the merged volume.
  const float h = 0.5f * v.GetSphereRadius();
  const mlVector3D c = v.GetSphereCentre();
  qlSceneNode* quadrants[4];
  const float sx[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
  const float sy[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
  for (int q = 0; q < 4; ++q) {
    quadrants[q] = GxcfGroupNode("FlagQuadrant");
    quadrants[q]->SetBoundingVolumeTree(qlBoundingVolume(c + mlVector3D(sx[q] * h, sy[q] * h, 0.0f), 0.1f));
  }
  // SetParent takes each child off the node, and the quadrants are attached only after this loop,
  // so it ends once the old children are shared out. On equal distance the lower quadrant wins.
  while (qlSceneNode* child = node->GetFirstChild()) {
    const mlVector3D at = GetFixedBoundingVolumeTree(child).GetSphereCentre();
    int best = 0;
    float bestD = 0.0f;
    for (int q = 0; q < 4; ++q) {
      const float d = (at - quadrants[q]->GetBoundingVolumeTree().GetSphereCentre()).MagnitudeSquared();
      if (q == 0 || d < bestD) {
        best = q;
        bestD = d;
      }
    }
    child->SetParent(quadrants[best], c_qlSceneNodeInsertTail);
  }
  ++s_gxcfDepth;
  for (qlSceneNode* q : quadrants) {
    if (!q->GetFirstChild()) {
      delete q;
      continue;
    }
    CreateBoundingVolumeHierarchy(q, minChildren);
    q->SetParent(node, c_qlSceneNodeInsertTail);
  }
  --s_gxcfDepth;
  // Merged again because the children are now the quadrants, whose volumes changed in the
  // recursion.
  GxcfMergeChildren(node);
}

// ---- The manager ------------------------------------------------------------

void gxSerialiseCrowdFlags(bqSerialiser& s, int* count, zorString names[gxCrowdFlagManager::c_variants]) {
  s.TextLabel("NumberOfFlags");
  s.Serialise(*count);
  s.TextNewLine();
  for (int i = 0; i < gxCrowdFlagManager::c_variants; ++i) {
    s.TextLabel("Texture");
    s.StringData(names[i]);
    s.TextNewLine();
  }
}

gxCrowdFlagManager::gxCrowdFlagManager(const zorString& trackDirectory)
    : m_visible(0), m_target(0), m_count(c_maxFlags), m_prototype(nullptr), m_group(nullptr),
      m_trackDirectory(trackDirectory) {
  for (qlTexture*& t : m_textures) t = nullptr;
  s_instance = this;
  SetName("CrowdFlagManager");
  LoadTextures();
  LoadFlag();
}

gxCrowdFlagManager::~gxCrowdFlagManager() {
  if (s_instance == this) s_instance = nullptr;
  // The flags go here, before the headings and the prototype they point to.
  delete m_group;
}

void gxCrowdFlagManager::LoadTextures() {
  reTextureArchive* archive = reTextureArchive::s_instance;
  const zorString savedDir = archive ? archive->GetDirForModelTextures() : zorString();
  if (archive) archive->SetDirForModelTextures(c_gxcfDirectory);
  bool read = false;
  {
    bqTextFileInputStream in{m_trackDirectory + "/CrowdFlags.txt"};
    if (in.Good()) {
      int count = 0;
      // Read into locals and taken over only when the whole file is good. Otherwise the built-in
      // names apply and m_count stays at c_maxFlags from the constructor.
      zorString names[c_variants];
      bqSerialiser s(in);
      gxSerialiseCrowdFlags(s, &count, names);
      if (s.Good()) {
        read = true;
        m_count = ClampFlagCount(count);
        for (int i = 0; i < c_variants; ++i) m_textureNames[i] = names[i];
      } else {
        zorTraceOutput("gxCrowdFlagManager: %s/CrowdFlags.txt is damaged; the built-in flags wave\n",
                       m_trackDirectory.c_str());
      }
    }
  }
  if (!read)
    for (int i = 0; i < c_variants; ++i) m_textureNames[i] = c_builtInTextures[i];
  for (int i = 0; i < c_variants; ++i)
    m_textures[i] = archive && !m_textureNames[i].empty() ? archive->GetTexture(m_textureNames[i].c_str()) : nullptr;
  if (archive) archive->SetDirForModelTextures(savedDir.c_str());
  // The split-screen grand prix draws every flag twice.
  if (mgMetaGame::s_instance && mgMetaGame::s_instance->GetType() == mgMetaGame::GameType_MultiPlayerGrandPrix)
    m_count /= 2;
}

void gxCrowdFlagManager::LoadFlag() {
  const reGlobalSettings* settings = reGlobalSettings::GetInstance();
  const bool direct = settings && settings->m_isUsingDataArchive;
  const zorString base = zorString(c_gxcfDirectory) + c_gxcfMeshes;
  reTextureArchiveDirectoryContext textures(c_gxcfDirectory);
  qlSceneNode* tree = nullptr;
  if (direct) {
    tree = qlSceneManager::LoadSceneNode(base.c_str(), qlSceneFileFormat_Binary);
  } else {
    bqZipArchive zip(base + ".zip", zorString());
    if (!zip.IsArchiveOpen()) return;
    // From the book's own archive alone.
    const bqFileSources sources = bqGetFileSources();
    bqSetFileSources(0);
    tree = qlSceneManager::LoadSceneNode(c_gxcfMeshes, qlSceneFileFormat_Binary);
    bqSetFileSources(sources);
  }
  if (!tree) return;
  qlSceneNode* god = tree->FindNode("God");
  if (god) {
    gxFlickAnimationPrototype* p = new gxFlickAnimationPrototype;
    p->SetName("Flag Prototype");
    p->Reserve(50);
    while (qlSceneNode* frame = god->GetFirstChild()) p->AddFrame(frame);
    SetPrototype(p);
    ApplyFlagShader();
    // Neither value contains 0x200, the flag on which the manager's own Optimise builds the
    // variants' state blocks.
    qlSceneOptimiser::OptimiseTree(p, 1589257u);
    qlSceneOptimiser::OptimiseTree(p, 387u);
  }
  // Any frames now hang under the prototype, so only what is left of the loaded tree goes.
  delete tree;
}

void gxCrowdFlagManager::ApplyFlagShader() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device || !m_prototype) return;
  const bool dual = shGameConfig::s_instance && shGameConfig::s_instance->m_activeSetting.m_enable60HzRendering;
  qlShader* clip = qlxMicrocodeShaderManager::FindShaderByStandardName(qlShaderName_DefaultTransformClip);
  device->SetShader(0, qlxMicrocodeShaderManager::FindShaderByStandardName(qlShaderName_ConstantMaterial));
  device->SetShader(1, dual ? qlxMicrocodeShaderManager::FindShaderByStandardName(qlShaderName_DualTransform) : clip);
  device->SetShader(2, dual ? clip : nullptr);
  device->SetShader(3, nullptr);
  // Built from the inside out because each visitor holds a pointer to the next; together they walk
  // node, mesh surface, element and geometry set, putting the device's current shader block on
  // each set.
  const qlVisitor_ApplyShaderBlock apply(device->GetShaderBlock());
  const qlVisitor_ForEachGeometrySet sets(&apply);
  const qlVisitor_ForEachElement elements(&sets);
  const qlVisitor_ForEachMeshSurface surfaces(&elements);
  const qlVisitor_ForEachNodeInTree tree(&surfaces);
  tree.Visit(*m_prototype);
}

// Placed flags keep a pointer to the prototype, so it must be changed before PlaceFlags, not
// after.
void gxCrowdFlagManager::SetPrototype(gxFlickAnimationPrototype* prototype) {
  if (m_prototype) delete m_prototype;
  m_prototype = prototype;
  if (m_prototype) m_prototype->SetParent(this, c_qlSceneNodeInsertTail);
}

void gxCrowdFlagManager::PlaceFlags(const reCrowdPoints* points) {
  // Two frames are the least that the wrap in gxFlickAnimation::Update can work with: with one,
  // the last index is 0.
  if (!points || points->GetPointCount() < 2 || !m_prototype || m_prototype->GetFrameCount() < 2) return;
  delete m_group;
  m_group = GxcfGroupNode("CrowdFlags");
  m_group->SetParent(this, c_qlSceneNodeInsertHead);
  // Eighths of a turn about z: k 1 is 45 degrees. Flags share these by pointer, and Cull fills in
  // the position for each.
  for (int k = 0; k < c_headings; ++k) m_headings[k] = mlTransform(mlQuaternion(mlAxis_Z, mlTwoPi * float(k) / 8.0f), mlVector3D(), 1.0f);
  const float frames = float(m_prototype->GetFrameCount());
  for (int i = 0; i < m_count; ++i) {
    // t runs from 0 to just under 1 and spreads start time and speed, so the flags do not wave in
    // step. For flag 30 of 60 with 50 frames, t is 0.5, the time 24.5 and the speed 1.0.
    const float t = float(i) / float(m_count);
    gxCrowdFlag* flag = new gxCrowdFlag(m_prototype);
    flag->AddAttributes(c_gxcfDrawable | c_gxcfActive);
    flag->SetPlacement(points->GetRandomPoint());
    flag->SetTextureVariant(i % c_variants);
    flag->SetVariantTexture(m_textures[i % c_variants]);
    float time = t * (frames - 1.0f);
    // Counting from 0, flag 59 of 60 would start at about 48.18 and is held at 48.
    if (time > frames - 2.0f) time = frames - 2.0f;
    if (time < 0.0f) time = 0.0f;
    flag->SetTime(time);
    flag->SetSpeed(0.8f + 0.4f * t);
    flag->SetHeading(&m_headings[i % c_headings]);
    // The flag's own sphere stays in its space: centred on its origin.
    qlBoundingVolume v = flag->GetBoundingVolume();
    if (v.IsSphere()) {
      v.SetSphereCentre(mlVector3D());
      flag->SetBoundingVolume(v);
      flag->SetBoundingVolumeTree(v);
    }
    flag->SetParent(m_group, c_qlSceneNodeInsertTail);
  }
  CreateBoundingVolumeHierarchy(m_group, 10);
  // All flags were made drawable above, so the visible count starts full; from here
  // ChangeVisibleCount must keep it equal to the flags with the active bit.
  m_visible = m_target = m_count;
}

void gxCrowdFlagManager::Update() {
  float s = reEnvironmentLink::SkyState();
  if (s < 0.45f) s = 0.45f;
  if (s > 0.6f) s = 0.6f;
  // A sky state of 0.45 or less wants all flags, 0.6 or more none, 0.525 about half. The clamps
  // keep the target within 0 to m_count.
  m_target = int(float(m_count) * (1.0f - (s - 0.45f) / 0.15f));
  // With a target of 0 the updates go on until the last visible flag has found a moment out of
  // view to leave.
  if (m_target == 0 && m_visible == 0) return;
  if (m_group) m_group->Update();
}

void gxCrowdFlagManager::Cull() {
  if (m_target == 0 && m_visible == 0) return;
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  if (!info || !m_group) return;
  const qlCameraSpaceFrustum saved = info->m_frustum;
  float nearClip, farClip;
  saved.GetClipRange(nearClip, farClip);
  // Keeps the far plane a little beyond the near one when the near plane lies past the draw
  // distance. The frustum belongs to the whole traversal, so it is put back after the group.
  const float limit = c_drawDistance > nearClip + 0.001f ? c_drawDistance : nearClip + 0.001f;
  info->m_frustum.SetFarClip(limit);
  m_group->Cull();
  info->m_frustum = saved;
}

void gxCrowdFlagManager::Optimise(qlSceneOptimiserInfo& info) {
  if ((info.flags & 0x200) && m_prototype) {
    // One state block per variant, each with its texture.
    const uint32_t saved = qlMeshElement::s_activeStateBlock;
    for (int k = 0; k < c_variants; ++k) {
      // Picks the slot the next Optimise fills. The textures go onto the shared properties first,
      // as that block is built from them; elements without a texture are left alone.
      qlMeshElement::s_activeStateBlock = uint32_t(k);
      for (qlSceneNode* n = m_prototype; n; n = qlSceneUtil::GetNextInTreeTraversal(m_prototype, n)) {
        qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n);
        if (!mesh) continue;
        for (int e = 0; e < mesh->GetElementCount(); ++e) {
          qlSurfaceProperties* p = mesh->GetElement(e).GetSurfaceProperties();
          if (p && p->GetTexture(0) && m_textures[k]) p->SetTexture(0, m_textures[k]);
        }
      }
      qlSceneOptimiserInfo copy = info;
      copy.flags &= ~0x20000u;
      qlSceneOptimiser::Optimise(m_prototype, copy.flags, nullptr);
    }
    qlMeshElement::s_activeStateBlock = saved;
  }
  // The group and the prototype were done above; the manager's own volume
  // must never reject its flags.
  SetBoundingVolumeTree(qlSharedBoundingVolumeInfinite);
}
