/*
 * Builds the front end's driver figures from one loaded geometry and captures them into a texture
 * region of their own. Startup makes the region, loads the geometry and then clones, in that
 * order, because CloneDriver gives null without geometry and the captures need the region. The
 * figures wait in m_teams until TakeDriver hands one over; those still there are deleted before
 * the geometry is unloaded.
 */
#include "frontend/UI_DriverModelArchive.h"

#include <strings.h>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationManager.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "graphics/ps2/QL_Visitor.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "racerender/RE_AnimationManager.h"
#include "racerender/RE_ModelArchive.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"

uiDriverModelArchive* uiDriverModelArchive::s_instance = nullptr;

namespace {

// This team index keeps two null slots: nothing is cloned or captured for it.
constexpr int c_noFigureTeam = 8;
constexpr uint32_t c_reflectiveElementAttribute = 0x200000u;

void ForEachElement(qlSceneNode* node, uint32_t bits, bool on) {
  qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node);
  if (!mesh) return;
  for (int e = 0; e < mesh->GetElementCount(); ++e) mesh->GetElement(e).SetAttribute(bits, on);
}

// Swaps the global file sources for the length of a scope. The old value is read in the
// initialiser list, before the constructor's body replaces it, and comes back however the scope is
// left.
class ScopedFileSources {
 public:
  explicit ScopedFileSources(bqFileSources s) : m_saved(bqGetFileSources()) { bqSetFileSources(s); }
  ~ScopedFileSources() { bqSetFileSources(m_saved); }

 private:
  bqFileSources m_saved;
};

}  // namespace

uiDriverModel::uiDriverModel(yqAnimationActor* actor) : qlTextureGroupSwitcher(false), m_actor(actor) {
  if (m_actor) m_actor->SetParent(this, c_qlSceneNodeInsertTail);
}

uiDriverModel::~uiDriverModel() = default;

uiDriverModelArchive::uiDriverModelArchive()
    : m_teams{}, m_geometry(nullptr), m_region(nullptr), m_helmetTexture(nullptr) {
  s_instance = this;
}

// Harmless after Shutdown: the slots and the geometry pointer are null by then, so both steps find
// nothing to do. The instance pointer is cleared only if it still names this object.
uiDriverModelArchive::~uiDriverModelArchive() {
  DeleteDrivers();
  UnloadGeometry();
  if (s_instance == this) s_instance = nullptr;
}

void uiDriverModelArchive::Startup() {
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (!archive) zorFATAL("uiDriverModelArchive::Startup -- no texture archive");
  // The class and directory for new textures are settings of the whole archive, so they are saved
  // here and put back once the figures exist. The directory is held as a copy, which stays valid
  // while the archive's own is replaced.
  const reTextureArchive::TextureClass savedClass = archive->GetClassForNewTextures();
  const zorString savedDirectory = archive->GetDirForModelTextures();
  // Placed after the archive's first group region where that exists.
  qlTextureGroupRegion* first = archive->GetTextureGroupRegion(0);
  qlVideoObjectAllocationContext context(first, qlVideoMemoryPlacement_After, 0);
  m_region = archive->CreateTextureGroupRegion(c_regionIndex, 0, first ? &context : nullptr);
  if (m_region) m_region->SetName(zorString("UIDriverTextures"));
  archive->SetClassForNewTextures(reTextureArchive::TextureClass_FrontEnd);
  archive->SetDirForModelTextures("teams/texturep");
  if (!m_region) zorFATAL("Unable to get a texture group region for TextureGroupRegion_UI");
  // Captures start at the region's base, so the figures made by CreateDrivers fill it from the
  // beginning.
  m_region->SetCapturePointer(m_region->GetBaseAddress());
  LoadGeometry("teams/driver/", "driver_hi");
  CreateDrivers();
  archive->SetClassForNewTextures(savedClass);
  archive->SetDirForModelTextures(savedDirectory.c_str());
}

// The texture region is not released here; uiGame::Shutdown deletes region 7 from the texture
// archive.
void uiDriverModelArchive::Shutdown() {
  DeleteDrivers();
  UnloadGeometry();
}

// With the data archive in use, the scene is loaded by its full path, "teams/driver/driver_hi".
// Otherwise "teams/driver/driver_hi.zip" is opened and the scene is loaded by its bare name,
// "driver_hi". If neither gives a tree, m_geometry is null and CloneDriver then returns null for
// each figure.
void uiDriverModelArchive::LoadGeometry(const char* directory, const char* name) {
  const zorString path = zorString(directory) + name;
  reGlobalSettings* settings = reGlobalSettings::GetInstance();
  bqZipArchive* zip = nullptr;
  qlSceneNode* tree = nullptr;
  if (settings && settings->m_isUsingDataArchive) {
    tree = qlSceneManager::LoadSceneNode(path.c_str(), qlSceneFileFormat_Binary);
  } else {
    zip = new bqZipArchive(path + ".zip", zorString());
    if (zip->IsArchiveOpen()) {
      // The changed file sources hold for this one load and are restored as the block closes.
      ScopedFileSources sources(0);
      tree = qlSceneManager::LoadSceneNode(name, qlSceneFileFormat_Binary);
    }
  }
  m_geometry = tree;
  if (m_geometry) {
    ApplyDriverEffectsTextures(m_geometry);
    // The strip-length switch is global, so it is raised for this one optimiser run and then set
    // back to what it was. The reflection textures are already on the meshes when the optimiser
    // runs; the shaders follow it.
    const bool strips = g_qlInternalHack_useDualTextureStripLengths;
    g_qlInternalHack_useDualTextureStripLengths = true;
    qlSceneOptimiser::Optimise(m_geometry, 387u, nullptr);
    g_qlInternalHack_useDualTextureStripLengths = strips;
    if (reTextureArchive* archive = reTextureArchive::s_instance)
      m_helmetTexture = archive->GetTextureClass("vok1hel_hi", reTextureArchive::TextureClass_FrontEnd);
    ApplyDriverEffectsShaders(m_geometry);
  }
  delete zip;
}

void uiDriverModelArchive::UnloadGeometry() {
  if (!m_geometry) return;
  // The actors are deleted while the tree they are found through still exists.
  yqDeleteAnimationActors(m_geometry);
  delete m_geometry;
  m_geometry = nullptr;
}

// Helmet and visor both take the car reflection texture, but the reflective attribute is cleared
// on the helmet's elements and set on the visor's.
void uiDriverModelArchive::ApplyDriverEffectsTextures(qlSceneNode* tree) {
  reModelArchive* models = reModelArchive::s_instance;
  if (qlMeshSurface* helmet = qlMeshSurfaceUtil::DynamicCastToMeshSurface(tree->FindNodeCaseInsensitive("Helmet_geo"))) {
    if (models) models->ApplyCarReflectionTexture(helmet);
    ForEachElement(helmet, c_reflectiveElementAttribute, false);
  }
  if (qlMeshSurface* visor = qlMeshSurfaceUtil::DynamicCastToMeshSurface(tree->FindNode("Visor_geo"))) {
    if (models) models->ApplyCarReflectionTexture(visor);
    ForEachElement(visor, c_reflectiveElementAttribute, true);
  }
}

void uiDriverModelArchive::ApplyDriverEffectsShaders(qlSceneNode* tree) {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    device->SetShader(0, reGetShader("CarDiffuse"));
    device->SetShader(1, g_defaultTransformClipShader);
    device->SetShader(2, nullptr);
    device->SetShader(3, nullptr);
    // The visitors are built from the inside out, each passing what it finds to the one made
    // before it. The walk therefore runs from tree node to mesh surface, element and geometry set,
    // where the shader block is applied.
    const qlVisitor_ApplyShaderBlock apply(device->GetShaderBlock());
    const qlVisitor_ForEachGeometrySet sets(&apply);
    const qlVisitor_ForEachElement elements(&sets);
    const qlVisitor_ForEachMeshSurface surfaces(&elements);
    const qlVisitor_ForEachNodeInTree all(&surfaces);
    all.Visit(*tree);
  }
  // Must follow the walk above, which would otherwise put the common shader block back over the
  // reflection shaders of these two meshes.
  if (reModelArchive* models = reModelArchive::s_instance)
    for (const char* name : {"Helmet_geo", "Visor_geo"})
      if (qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(tree->FindNode(name)))
        models->ApplyCarReflectionShader(mesh);
}

uiDriverModel* uiDriverModelArchive::CloneDriver(int team, int driver) {
  if (!m_geometry) return nullptr;
  yqAnimationActor* actor = dynamic_cast<yqAnimationActor*>(yqAnimationManager::CreateActor("AnimProto_Driver_hi"));
  if (!actor) return nullptr;
  if (reAnimationManager* animation = reAnimationManager::GetInstance())
    animation->ApplyCloneData(team, driver, actor, true);
  uiDriverModel* model = new uiDriverModel(actor);
  // The bits are set for driver 0 of team 1 and cleared for the others, so the result does not
  // depend on what the prototype carried.
  if (qlSceneNode* badge = model->FindNodeCaseInsensitive("Swiss1_geo")) {
    if (team == 1 && driver == 0)
      badge->AddAttributes(3u);
    else
      badge->RemoveAttributes(3u);
  }
  return model;
}

void uiDriverModelArchive::CreateDrivers() {
  for (int team = 0; team < c_teamCount; ++team)
    for (int driver = 0; driver < 2; ++driver)
      m_teams[team].drivers[driver] = team == c_noFigureTeam ? nullptr : CloneDriver(team, driver);
  // Driver 0 of team 3 differs in its helmet: elements whose first texture is named VOK1HEL, in
  // either case, get the texture LoadGeometry looked up. The traversal is given the figure as its
  // root, which keeps it inside this one clone.
  if (uiDriverModel* special = m_teams[3].drivers[0]) {
    for (qlSceneNode* n = special; n; n = qlSceneUtil::GetNextInTreeTraversal(special, n)) {
      qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n);
      if (!mesh) continue;
      for (int e = 0; e < mesh->GetElementCount(); ++e) {
        qlSurfaceProperties* p = mesh->GetElement(e).GetSurfaceProperties();
        qlTexture* t = p ? p->GetTexture(0) : nullptr;
        if (t && !strcasecmp(t->GetName().c_str(), "VOK1HEL")) p->SetTexture(0, m_helmetTexture);
      }
    }
  }
  // These states are set before the captures below, which compile the figures' state blocks. State
  // 16 goes to 1 ahead of the others and back to 0 after them.
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    auto state = [device](int s, int v) { device->SetRenderState(static_cast<qlRenderState>(s), v); };
    state(16, 1);
    state(4, 4);
    state(5, 0);
    state(6, 3);
    state(7, 1);
    state(8, 4);
    state(15, -1);
    device->SetRenderOption(static_cast<qlRenderOption>(6), true);
    device->SetRenderOption(static_cast<qlRenderOption>(7), true);
    state(16, 0);
  }
  for (int team = 0; team < c_teamCount; ++team) {
    if (team == c_noFigureTeam) continue;
    TeamDrivers& t = m_teams[team];
    // A team is captured as a pair: if one figure is missing, the other is not captured either.
    if (!t.drivers[0] || !t.drivers[1]) continue;
    for (uiDriverModel* d : t.drivers) d->Capture(m_region, c_captureFlags);
  }
}

// Each figure leaves its parent before it is deleted, and its slot is nulled so that a second call
// does nothing. A figure taken with TakeDriver is no longer in a slot, so deleting it falls to its
// taker.
void uiDriverModelArchive::DeleteDrivers() {
  for (TeamDrivers& t : m_teams)
    for (uiDriverModel*& d : t.drivers) {
      if (!d) continue;
      d->SetParent(nullptr, 0);
      delete d;
      d = nullptr;
    }
}

// Null means either an index out of range or an empty slot: team 12 fails the range check, while
// team 8 passes it and finds a slot that is never filled.
uiDriverModel* uiDriverModelArchive::GetDriver(int team, int driver) const {
  if (team < 0 || team >= c_teamCount || driver < 0 || driver > 1) return nullptr;
  return m_teams[team].drivers[driver];
}

uiDriverModel* uiDriverModelArchive::TakeDriver(int team, int driver) {
  uiDriverModel* d = GetDriver(team, driver);
  // A non-null figure proves that GetDriver accepted both indices, so the slot can be addressed
  // without a second check.
  if (d) m_teams[team].drivers[driver] = nullptr;
  return d;
}
