/*
 * Prepares car and track models for drawing. Car parts get textures, render states and shader
 * blocks by mesh name and material colour; track textures are shared out between a permanent and a
 * paged group before their state blocks are compiled. For cars, the texture pass leaves attribute
 * bits on the mesh elements and the shader pass reads them, so textures come first, and
 * InitialiseCarShaderBlocks must have filled the block table before shaders are applied. For the
 * track, OptimiseTrack keeps a fixed order: display lists, groups, capture, compile, then fog
 * shaders. PostTrackTextureCapture then loads the permanent group that OptimiseTrack captured.
 */
#include "racerender/GX_ModelArchive.h"

#include <cctype>
#include <string>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"

namespace {

// A null text counts as empty, but part must not be null. The casts to unsigned char keep tolower
// defined for bytes above 127, which a signed char would hand over as negative values.
bool gxContainsNoCase(const char* text, const char* part) {
  std::string a(text ? text : ""), b(part);
  for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
  return a.find(b) != std::string::npos;
}

}  // namespace

// 12 is also the display list that the console's OptimiseTrack gives its track switcher.
gxModelArchive::gxModelArchive() : m_switchers{}, m_maps{}, m_switcherCount(0) { s_trackSwitcherDisplayListIndex = 12; }

bool gxModelArchive::EnableInGameEditing() {
  return shGameConfig::s_instance && shGameConfig::s_instance->m_activeSetting.m_enableIngameEditing;
}

// Returns true for every node, also for one that is no mesh surface. Any mesh without one of the
// four body names is treated as a wheel, which is wider than ApplyCarTextures, where the wheel
// branch needs "Tyre" in the name. For example, "FrontWing" takes the reflection path and "Hub"
// the wheel path.
bool gxModelArchive::ApplyCarShaders(qlSceneNode* node, int level) {
  qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node);
  if (!mesh) return true;
  const char* name = mesh->GetName();
  if (gxContainsNoCase(name, "Carbody") || gxContainsNoCase(name, "Bits") || gxContainsNoCase(name, "Wing") ||
      gxContainsNoCase(name, "Sus"))
    ApplyCarReflectionShader(mesh);
  else
    ApplyWheelShaders(mesh, level);
  return true;
}

void gxModelArchive::OptimiseTrack(qlSceneNode* root) {
  if (!root) return;
  if (g_reModelArchiveHooks.initialiseWorldEnvironment) g_reModelArchiveHooks.initialiseWorldEnvironment(root);
  // Editing clears two optimiser flags, 0x80 and 0x100: 0x84383 less 0x180 is 0x84203.
  qlSceneOptimiser::Optimise(root, EnableInGameEditing() ? 0x84203 : 0x84383, nullptr);
}

void gxModelArchive::SetTextureSwitchers(reMeshElementTextureSwitcher** switchers, reTextureMap** maps, int count) {
  if (count < 0 || count > c_maxTextureSwitchers)
    zorFATAL("gxModelArchive::SetTextureSwitchers -- %d switchers, at most %d", count, c_maxTextureSwitchers);
  // Places past count are set to null, so a shorter second list leaves nothing behind from a
  // longer first one. Only the pointers are copied; the switchers and maps must still exist when
  // PrepareTextureSwitchers runs.
  for (int i = 0; i < c_maxTextureSwitchers; ++i) {
    m_switchers[i] = i < count ? switchers[i] : nullptr;
    m_maps[i] = i < count ? maps[i] : nullptr;
  }
  m_switcherCount = count;
}

void gxModelArchive::PrepareTextureSwitchers(qlSceneNode* root, qlTextureGroup* group) {
  for (int i = 0; i < m_switcherCount; ++i) {
    // A place without a switcher, or with a null or empty map, is passed over and compiles no
    // state blocks.
    if (!m_switchers[i] || !m_maps[i] || m_maps[i]->empty()) continue;
    m_switchers[i]->AddMeshElements(root, *m_maps[i]);
    if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
      device->SetRenderOption(static_cast<qlRenderOption>(7), true);
      device->SetRenderOption(static_cast<qlRenderOption>(6), true);
    }
    // The region stays null unless a group is given. OptimiseTrack passes a null group, so there
    // the switchers compile with neither, inside the compile it has already opened on its own
    // regions.
    qlTextureGroupRegion* region = nullptr;
    if (group && reTextureArchive::s_instance)
      region = reTextureArchive::s_instance->CreateTextureGroupRegion(0, 0, nullptr);
    m_switchers[i]->CompileStateBlocks(region, group);
  }
}

// Unlike PrepareTextureSwitchers this does not look at the maps, so a switcher with an empty map
// is updated too. OptimiseTrack calls it after the compile on both regions has ended.
void gxModelArchive::UpdateNormalTextureSwitcherStateBlocks(qlSceneNode*) {
  for (int i = 0; i < m_switcherCount; ++i)
    if (m_switchers[i]) m_switchers[i]->UpdateNormalStateBlocks();
}

// ---------------------------------------------------------------- the console's archive

#include <strings.h>

#include "car/RE_TrackPhysicsData.h"
#include "foundation/BQ_File.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "racerender/GX_DoubleTextureGroupSwitcher.h"
#include "racerender/GX_TrackShaderManager.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_SceneNodeUtil.h"
#include "racerender/RE_Shaders.h"

// While this is null, or returns null, ApplyCarReflectionTexture gives reflective elements a null
// texture in stage 1.
qlTexture* (*gxModelArchivePS2::s_renderedEffectsTexture)() = nullptr;

namespace {

zorString s_gxTrackDataDirectory;

// Without a config the default-constructed settings are used, so callers need no null test of
// their own.
const shGameConfigSetting& GxConfig() {
  static const shGameConfigSetting s_defaults;
  return shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting : s_defaults;
}

// The colour as the material's packed form holds it: channels / 255.
qlColor GxPackedColour(const qlMaterial& m) { return qlColorFromPacked(qlColorToPacked(m.GetDiffuse())); }

// Every texture of every element of every mesh in the tree, instances'
// prototypes included.
void GxVisitTextures(qlSceneNode& root, const qlVisitor_Texture& inner) {
  // The chain is built from the inside out: each visitor points at the one declared before it.
  // They all live on this stack frame, which is enough because the walk ends before the function
  // returns.
  const qlVisitor_ForEachTexture textures(&inner);
  const qlVisitor_ForEachSurfaceProperties properties(&textures);
  const qlVisitor_ForEachElement elements(&properties);
  const qlVisitor_ForEachMeshSurface meshes(&elements);
  const qlVisitor_ForEachNodeInTreeWithInstances tree(&meshes);
  tree.Visit(root);
}

// Gives a mesh's textures to the inner texture visitor.
class GxMeshTextures : public qlVisitor_SceneNode {
 public:
  explicit GxMeshTextures(const qlVisitor_Texture* inner) : m_inner(inner) {}
  // Opens a single mesh node, so that the chain can hang behind a node filter. OptimiseTrack puts
  // it under gxVisitor_ForEachNodeOnDisplayLists to reach the textures of chosen lists alone.
  void Visit(qlSceneNode& node) const override {
    const qlVisitor_ForEachTexture textures(m_inner);
    const qlVisitor_ForEachSurfaceProperties properties(&textures);
    const qlVisitor_ForEachElement elements(&properties);
    const qlVisitor_ForEachMeshSurface meshes(&elements);
    meshes.Visit(node);
  }

 private:
  const qlVisitor_Texture* m_inner;
};

// The device keeps its stages between calls, so all four are set each time, with null for an
// unused one; otherwise a shader of the previous block could end up in this one. Without a device
// the result is c_noBlock.
uint32_t GxBlock(qlShader* s0, qlShader* s1, qlShader* s2, qlShader* s3) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return gxModelArchivePS2::c_noBlock;
  device->SetShader(0, s0);
  device->SetShader(1, s1);
  device->SetShader(2, s2);
  device->SetShader(3, s3);
  return device->GetShaderBlock();
}

// Fills two slots of the element: the one active on entry with the given block, and slot 5 with
// the ghost car's. The active slot is a static shared by all geometry sets and is left at 0, not
// at its earlier value, so code working on another slot must select it again after this call.
void GxSetBlock(qlMeshElement& e, uint32_t block) {
  qlGeometrySet* set = e.GetGeometrySet();
  if (!set) return;
  set->SetShaderBlock(block);
  qlGeometrySet::s_activeShaderBlock = 5;
  set->SetShaderBlock(g_shadersForGhostCar);
  qlGeometrySet::s_activeShaderBlock = 0;
}

}  // namespace

void gxVisitor_AddTexturesToGroupWithOverflow::Visit(qlTexture& texture) const {
  gxAddTextureToGroupWithOverflow(&texture, m_permanent, m_paged, m_limit);
}

void gxVisitor_ForEachNodeOnDisplayLists::Visit(qlSceneNode& node) const {
  const int list = node.GetDisplayListIndex();
  if (m_inner && (list == m_first || list == m_second)) m_inner->Visit(node);
}

gxModelArchivePS2::gxModelArchivePS2() {
  // Until InitialiseCarShaderBlocks runs, the shader passes would write c_noBlock into the
  // elements.
  for (uint32_t& b : m_carBlocks) b = c_noBlock;
}

// The string is shared by the whole file, so it applies to every archive. It takes precedence over
// the race's track; setting an empty one hands the choice back to the race.
void gxModelArchivePS2::SetTrackDataDirectory(const zorString& directory) { s_gxTrackDataDirectory = directory; }

zorString gxModelArchivePS2::TrackDataDirectory() {
  if (!s_gxTrackDataDirectory.empty()) return s_gxTrackDataDirectory;
  const mgRace* race = mgRace::s_instance;
  return race && race->GetTrack() ? race->GetTrack()->GetDataDirectory() : zorString();
}

// Null while there is no track switcher or it is not the double one, so callers test the result.
// GetPagedGroup works the same way.
qlTextureGroup* gxModelArchivePS2::GetPermanentGroup() const {
  gxDoubleTextureGroupSwitcher* s = dynamic_cast<gxDoubleTextureGroupSwitcher*>(m_trackSwitcher);
  return s ? s->GetTextureGroup(0) : nullptr;
}

qlTextureGroup* gxModelArchivePS2::GetPagedGroup() const {
  gxDoubleTextureGroupSwitcher* s = dynamic_cast<gxDoubleTextureGroupSwitcher*>(m_trackSwitcher);
  return s ? s->GetTextureGroup(1) : nullptr;
}

// At 60 Hz the looks gain a transform stage. Specular, for example, is CarSpecular, DualTransform,
// default transform there, and CarSpecular, default transform, null otherwise. The marked look
// needs TextureTransform ahead of CarSpecular, so its other stages move down by one and at 60 Hz
// it fills all four. The setting is read only here; a later change needs another call.
void gxModelArchivePS2::InitialiseCarShaderBlocks() {
  const bool sixty = GxConfig().m_enable60HzRendering;
  qlShader* tc = g_defaultTransformClipShader;
  qlShader* t = sixty ? reGetShader(qlShaderName_DualTransform) : tc;
  qlShader* u = sixty ? tc : nullptr;
  qlShader* reflectionStage1 = sixty ? reGetShader("CarDualTransform") : reGetShader(qlShaderName_DualTexture);
  m_carBlocks[CarBlock_Reflection] = GxBlock(reGetShader("CarReflection"), reflectionStage1, tc, nullptr);
  m_carBlocks[CarBlock_Specular] = GxBlock(reGetShader("CarSpecular"), t, u, nullptr);
  m_carBlocks[CarBlock_Diffuse] = GxBlock(reGetShader("CarDiffuse"), t, u, nullptr);
  m_carBlocks[CarBlock_MarkedSpecular] =
      GxBlock(reGetShader(qlShaderName_TextureTransform), reGetShader("CarSpecular"), t, u);
  m_carBlocks[CarBlock_ConstantColour] = GxBlock(reGetShader(qlShaderName_ConstantMaterial), t, u, nullptr);
}

void gxModelArchivePS2::ApplyCarReflectionShader(qlMeshSurface* mesh) {
  if (!mesh) return;
  for (int i = 0; i < mesh->GetElementCount(); ++i) {
    qlMeshElement& e = mesh->GetElement(i);
    const uint32_t a = e.GetAttributes();
    // Reflective is tested before specular, so an element with both bits gets the reflection
    // block. One with neither, whose material had no red or green, falls to diffuse.
    GxSetBlock(e, (a & gxCarElement_Reflective)  ? m_carBlocks[CarBlock_Reflection]
                  : (a & gxCarElement_Specular) ? m_carBlocks[CarBlock_Specular]
                                                : m_carBlocks[CarBlock_Diffuse]);
  }
}

void gxModelArchivePS2::ApplyWheelShaders(qlMeshSurface* mesh, int) {
  if (!mesh) return;
  for (int i = 0; i < mesh->GetElementCount(); ++i) {
    qlMeshElement& e = mesh->GetElement(i);
    const uint32_t a = e.GetAttributes();
    // The colour marks are tested before the specular bit because ApplyWheelTextures gives that
    // bit to marked and unmarked elements alike; tested first, it would hide them. The blue mark
    // has no block of its own, so a blue element ends up with the specular one.
    GxSetBlock(e, (a & gxCarElement_WheelRed)      ? m_carBlocks[CarBlock_MarkedSpecular]
                  : (a & gxCarElement_WheelYellow) ? m_carBlocks[CarBlock_ConstantColour]
                  : (a & gxCarElement_Specular)    ? m_carBlocks[CarBlock_Specular]
                                                   : m_carBlocks[CarBlock_Diffuse]);
  }
}

// The material's diffuse colour is read as a mark. With reflections on, (0.5, 0.3, 0) becomes
// reflective; with them off the same colour becomes specular. (0, 0.3, 0) is specular either way,
// and (0, 0, 1) is left alone. Meant to run once per material: a second pass would find the alpha
// blend set by the first and mark the element as formerly blended.
void gxModelArchivePS2::ApplyCarReflectionTexture(qlMeshSurface* mesh) {
  if (!mesh) return;
  qlTexture* reflection = s_renderedEffectsTexture ? s_renderedEffectsTexture() : nullptr;
  const bool reflections = GxConfig().m_enableCarReflections;
  const bool autoBlend = g_autoSurfaceBlend;
  // Automatic blending is off for the loop so that the modes chosen here stand; the caller's value
  // is put back at the end.
  g_autoSurfaceBlend = false;
  for (int i = 0; i < mesh->GetElementCount(); ++i) {
    qlMeshElement& e = mesh->GetElement(i);
    qlSurfaceProperties* p = e.GetSurfaceProperties();
    if (!p) continue;
    qlRenderStatePackedGroup group = p->GetRenderStateGroup();
    // Recorded before either branch below changes the blend mode, after which the material's first
    // mode could no longer be told.
    if (group.GetPixelBlendMode() == qlPixelBlendMode_AlphaBlend) e.SetAttribute(gxCarElement_WasAlphaBlended, true);
    const qlColor old = p->GetMaterial().GetDiffuse();
    const qlColor c = GxPackedColour(p->GetMaterial());
    if (c.r > 0.0f && reflections) {
      e.SetAttribute(gxCarElement_Reflective, true);
      p->SetTexture(1, reflection);
      // Taken from the old colour, copied before the material is replaced. The new diffuse keeps
      // red and green, carries this intensity in blue and has alpha 1.
      const float intensity = qlColorManager::ConvertRGBToIntensity(qlColor(old.r, old.g, old.b, 1.0f));
      p->SetMaterial(qlMaterial(qlColor(c.r, old.g, intensity, 1.0f), 0xFF000000u));
      group.SetPixelBlendMode(qlPixelBlendMode_AlphaBlend);
      p->SetRenderStateGroup(group);
    } else if (c.r > 0.0f || c.g > 0.0f) {
      e.SetAttribute(gxCarElement_Specular, true);
      group.SetTextureBlendMode(qlTextureBlendMode_Highlight2);
      group.SetPixelBlendMode(qlPixelBlendMode_Opaque);
      p->SetRenderStateGroup(group);
    }
  }
  g_autoSurfaceBlend = autoBlend;
}

bool gxModelArchivePS2::ApplyCarTextures(qlSceneNode* node, int level) {
  qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node);
  if (!mesh) return true;
  const bqFileSources sources = bqGetFileSources();
  // The file sources are global and are put back only at the end of the function, so a new early
  // return below this point must restore them as well.
  bqSetFileSources(2);
  reTextureArchive* archive = reTextureArchive::s_instance;
  // From the configured level upwards, texture 0 is swapped for its smaller twin: "body" looks for
  // "body_low". If the twin is missing or not loaded, the element keeps the texture it has.
  if (archive && level >= GxConfig().m_carMipMapLOD)
    for (int i = 0; i < mesh->GetElementCount(); ++i) {
      qlSurfaceProperties* p = mesh->GetElement(i).GetSurfaceProperties();
      if (!p || !p->GetTexture(0)) continue;
      const zorString low = p->GetTexture(0)->GetName() + "_low";
      qlTexture* t = archive->GetTextureClass(low.c_str(), reTextureArchive::TextureClass_Car);
      if (t && t->IsLoaded()) p->SetTexture(0, t);
    }
  const char* name = mesh->GetName();
  if (gxContainsNoCase(name, "Carbody") || gxContainsNoCase(name, "Bits") || gxContainsNoCase(name, "Wing") ||
      gxContainsNoCase(name, "Sus")) {
    // The small parts are not drawn in the lower levels of detail.
    if (gxContainsNoCase(name, "Bits") && level > 0)
      mesh->DeleteAllElements();
    else
      ApplyCarReflectionTexture(mesh);
  } else if (gxContainsNoCase(name, "Tyre")) {
    ApplyWheelTextures(mesh, level);
  }
  bqSetFileSources(sources);
  return true;
}

// Adds two child surfaces that use the wheel's own vertex set: a black groove, filled at level 0
// only, and the dirty tread. Both children are created even if no element qualifies, so they may
// stay empty.
void gxModelArchivePS2::ApplyWheelTextures(qlMeshSurface* wheel, int level) {
  if (!wheel) return;
  qlTexture* dirty = nullptr;
  if (reTextureArchive* archive = reTextureArchive::s_instance) {
    const zorString dir = reDirectoryUtil::MakePlatformSpecificTexturePath(zorString("effects/"));
    reTextureArchiveDirectoryContext context(dir.c_str());
    dirty = archive->GetTextureClass("dirty", reTextureArchive::TextureClass_Car);
    // A texture that did not load counts as none, and the dirty tread then gets no elements.
    if (dirty && !dirty->IsLoaded()) dirty = nullptr;
  }
  const int count = wheel->GetElementCount();
  qlMeshSurface* groove = new qlMeshSurface;
  groove->SetName("Groove");
  groove->SetVertexSet(wheel->GetVertexSet());
  // Scaled to 0.98, the groove lies just inside the tyre: a point 0.5 from the centre moves to
  // 0.49. The black can then show where the tread's alpha cut-out leaves pixels undrawn, without
  // fighting the tread for depth.
  groove->SetLocalToParentTransform(mlTransform(mlQuaternionIdentity, mlVector3D(), 0.98f));
  groove->SetParent(wheel, 0);
  qlMeshSurface* tread = new qlMeshSurface;
  tread->SetName("Dirty Tread");
  tread->SetVertexSet(wheel->GetVertexSet());
  tread->SetLocalToParentTransform(mlTransform(mlQuaternionIdentity, mlVector3D(), 1.0f));
  tread->SetParent(wheel, c_qlSceneNodeInsertTail);
  for (int i = 0; i < count; ++i) {
    qlMeshElement& e = wheel->GetElement(i);
    qlSurfaceProperties* p = e.GetSurfaceProperties();
    if (!p) continue;
    qlRenderStatePackedGroup group = p->GetRenderStateGroup();
    group.SetTextureBlendMode(qlTextureBlendMode_Highlight2);
    group.SetPixelBlendMode(qlPixelBlendMode_AlphaCutOut);
    p->SetRenderStateGroup(group);
    e.SetAttribute(gxCarElement_Specular, true);
    const qlColor c = GxPackedColour(p->GetMaterial());
    // Pure red, blue and yellow are marks that ApplyWheelShaders or other wheel code can read back
    // as attributes. Any other colour leaves the element with the specular bit alone.
    if (c == qlColorRed) {
      e.SetAttribute(gxCarElement_WheelRed, true);
      // The red only marks the element the hub offset moves; its texture
      // gives its colours, and the car shaders would tint it red.
      const qlMaterial& m = p->GetMaterial();
      p->SetMaterial(qlMaterial(qlColor(1.0f, 1.0f, 1.0f, m.GetDiffuse().a), m.GetSpecular()));
      p->SetRenderStateGroup(group);  // a new material picks its own blend
    } else if (c == qlColorBlue)
      e.SetAttribute(gxCarElement_WheelBlue, true);
    else if (c == qlColorYellow)
      e.SetAttribute(gxCarElement_WheelYellow, true);
    const qlTexture* t = p->GetTexture(0);
    // From here on only tread elements matter, found by texture name in any case, such as
    // "Tread_Dry". Elements without a texture or a face set stop here, which makes the face set
    // copies below valid.
    if (!t || !gxContainsNoCase(t->GetName().c_str(), "tread") || !e.GetFaceSet()) continue;
    // No dirt without its texture; the groove needs none.
    if (dirty) tread->CreateElement(new qlFaceSet(*e.GetFaceSet()), qlMaterialDefault, dirty);
    // At level 0 the tread stays cut out with the groove behind it. The other levels have no
    // groove, so the tread is made opaque there; left cut out, it would show holes.
    if (level == 0) {
      const int k = groove->CreateElement(new qlFaceSet(*wheel->GetElement(i).GetFaceSet()),
                                          qlMaterial(qlColor(0.0f, 0.0f, 0.0f, 1.0f), 0xFF000000u), nullptr);
      qlMeshElement& g = groove->GetElement(k);
      if (qlSurfaceProperties* gp = g.GetSurfaceProperties()) {
        qlRenderStatePackedGroup gg = gp->GetRenderStateGroup();
        gg.SetTextureBlendMode(qlTextureBlendMode_Highlight2);
        gg.SetPixelBlendMode(qlPixelBlendMode_Opaque);
        gp->SetRenderStateGroup(gg);
      }
      g.SetAttribute(gxCarElement_Specular, true);
    } else {
      qlSurfaceProperties* own = wheel->GetElement(i).GetSurfaceProperties();
      qlRenderStatePackedGroup og = own->GetRenderStateGroup();
      og.SetPixelBlendMode(qlPixelBlendMode_Opaque);
      own->SetRenderStateGroup(og);
    }
  }
}

// Does nothing until OptimiseTrack has made the switcher and region 0 exists. The system memory
// copies are released only after Load, and only if the config asks for the purge.
void gxModelArchivePS2::PostTrackTextureCapture() {
  reTextureArchive* archive = reTextureArchive::s_instance;
  qlTextureGroup* permanent = GetPermanentGroup();
  qlTextureGroupRegion* region = archive ? archive->GetTextureGroupRegion(0) : nullptr;
  if (!permanent || !region) return;
  permanent->Load(region);
  permanent->Lock();
  if (!GxConfig().m_purgeTrackTextures) return;
  permanent->ReleaseTextureSysMem();
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    for (int i = 0; i < 3; ++i) {
      device->BeginFrame();
      device->EndFrame();
    }
}

void gxModelArchivePS2::OptimiseTrack(qlSceneNode* root) {
  if (!root) return;
  // 1. The environment makes the road's shader manager and the reflection.
  if (reEnvironmentLink* environment = reEnvironmentLink::Get())
    environment->Initialise(root);
  else if (g_reModelArchiveHooks.initialiseWorldEnvironment)
    g_reModelArchiveHooks.initialiseWorldEnvironment(root);

  // 2. The track's lists.
  const zorString dir = TrackDataDirectory();
  // Lists 6 and 11 are filled from the text files before anything else, because the permanent
  // group and the fog shader step below both pick their meshes by these two numbers.
  reSceneNodeUtil::SetMeshSurfacesWithTextureFromListToDisplayList(root, 6, dir + "/DepthSortTextures.txt");
  reSceneNodeUtil::SetMeshSurfacesWithTextureFromListAttribute(root, 0x100000, dir + "/ShadowReceivers.txt", false);
  reSceneNodeUtil::SetMeshSurfacesWithTextureFromListToDisplayList(root, 11, dir + "/TrackOverlays.txt");

  // 3-4. The switcher and the regions.
  gxDoubleTextureGroupSwitcher* switcher = new gxDoubleTextureGroupSwitcher(false);
  m_trackSwitcher = switcher;
  qlTextureGroup* permanent = switcher->GetTextureGroup(0);
  qlTextureGroup* paged = switcher->GetTextureGroup(1);
  reTextureArchive* archive = reTextureArchive::s_instance;
  qlTextureGroupRegion* region0 = archive ? archive->GetTextureGroupRegion(0) : nullptr;
  // This one test covers a missing archive too, since region0 is then null as well.
  if (!region0) zorFATAL("Unable to get permanent texture group region for track textures.");
  // Both regions are rewound to their base, so the track is laid out from the start and not after
  // an earlier capture.
  region0->SetCapturePointer(region0->GetBaseAddress());
  qlTextureGroupRegion* region1 = archive->GetTextureGroupRegion(1);
  if (region1) region1->SetCapturePointer(region1->GetBaseAddress());
  const int limit = region0->GetSize();

  // 5-8. What must stay resident first, then the rest to the limit.
  const qlVisitor_AddTexturesToGroup toPermanent(permanent);
  // Only direct children of the root are tested, and only for a capital L: "Lamps" qualifies,
  // "lamps" does not. Their textures go in without regard to the limit.
  for (qlSceneNode* c = root->GetFirstChild(); c; c = c->GetNextSibling())
    if (c->GetName()[0] == 'L') GxVisitTextures(*c, toPermanent);
  {
    // Meshes on lists 6 and 11 are also added without a limit test, so these two passes can
    // overfill the group; the size check after all passes catches that. Unlike GxVisitTextures,
    // this walk does not enter instances' prototypes.
    const GxMeshTextures meshes(&toPermanent);
    const gxVisitor_ForEachNodeOnDisplayLists lists(6, 11, &meshes);
    const qlVisitor_ForEachNodeInTree tree(&lists);
    tree.Visit(*root);
  }
  const gxVisitor_AddTexturesToGroupWithOverflow overflow(permanent, paged, limit);
  // The order of the calls sets the priority for the room left in the permanent group: textures
  // used in the scene, then the archive's track class, then the road shaders'. Whatever comes late
  // is the likeliest to be paged.
  GxVisitTextures(*root, overflow);
  for (const reTextureArchive::reTextureDesc& d : archive->GetTextureDescriptions())
    if (d.texture && d.textureClass == reTextureArchive::TextureClass_Track)
      gxAddTextureToGroupWithOverflow(d.texture, permanent, paged, limit);
  gxTrackShaderManager* shaders = gxTrackShaderManager::s_instance;
  if (shaders) shaders->AddRoadTexturesToTextureGroup(permanent, paged, limit);

  // 9-10.
  if (permanent->GetMemorySize() > limit)
    zorFATAL("gxModelArchivePS2::OptimiseTrack -- permanent texture region has been exceeded");
  if (region1 && paged->GetMemorySize() > region1->GetSize())
    zorFATAL("gxModelArchivePS2::OptimiseTrack -- paged texture region has been exceeded");
  // An empty group does not capture, and the switcher gives up before the
  // permanent group when the paged one fails: a track whose textures all fit
  // would be drawn from addresses nothing was laid out at.
  if (!switcher->Capture(region0, paged->GetTextureCount() > 0 ? region1 : nullptr, 0))
    zorFATAL("gxModelArchivePS2::OptimiseTrack -- the track's textures could not be laid out in their regions");

  // 11. Everything under the switcher, the switcher first.
  while (qlSceneNode* c = root->GetFirstChild()) c->SetParent(switcher, c_qlSceneNodeInsertTail);
  // Attached only after the loop has emptied the root. Were it a child already, the loop would
  // sooner or later take the switcher itself as first child and try to parent it to itself.
  switcher->SetParent(root, 0);

  // 12.
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    device->SetRenderState(qlRenderState(16), 1);
    device->SetRenderState(qlRenderState(4), 2);
    device->SetRenderState(qlRenderState(16), 0);
  }

  // 13. State blocks compiled against the groups' places in video memory.
  if (region1) region1->BeginStateBlockCompile(paged);
  // The two compiles nest, region 1 outside region 0, and are closed in reverse. The shader
  // manager, the texture switchers and the optimiser all have to run between them, as the capture
  // above was given flags of 0 and opened no compile for the paged group.
  region0->BeginStateBlockCompile(permanent);
  if (shaders) shaders->FirstPassCompileStateBlocks();
  PrepareTextureSwitchers(root, nullptr);
  // Works on the switcher, which now holds the whole track. Editing clears three flags here, 0x80,
  // 0x100 and 0x20000: 0xA0383 less 0x20180 is 0x80203.
  qlSceneOptimiser::Optimise(switcher, EnableInGameEditing() ? 0x80203 : 0xA0383, nullptr);
  region0->EndStateBlockCompile(permanent);
  if (region1) region1->EndStateBlockCompile(paged);
  UpdateNormalTextureSwitcherStateBlocks(root);

  // 14-16.
  switcher->SetDisplayListIndex(12);
  // The same two lists as filled at the top; the count passed below must match this array.
  const int lists[] = {6, 11};
  reSceneNodeUtil::SetMeshSurfacesOnDisplayListsToUseFogShader(root, lists, 2);
  if (shaders) shaders->PostOptimise();
}
