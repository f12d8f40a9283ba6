/*
 * Turns a model description into a scene tree, from an earlier record or from files. Load looks
 * for a matching record; without one, LoadSource picks the clone-map, merged-level or plain route,
 * reads the scene and passes it to Record, which decides whether the caller gets the tree itself
 * or a clone of a kept source. OptimiseModel works while a source is being loaded,
 * PostOptimiseModel on what Load returns. Default optimisations and file sources are global, so
 * small scoped helpers put them back after use.
 */
#include "racerender/RE_ModelArchive.h"

#include "foundation/BQ_File.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_RenderStateGroup.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/scene/QL_InformationNode.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneNodeInstance.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "racerender/RE_LODSwitcher.h"
#include "racerender/RE_ModelCloneMap.h"
#include "racerender/RE_TextureArchive.h"

reModelArchive* reModelArchive::s_instance = nullptr;
int reModelArchive::s_trackSwitcherDisplayListIndex = 0;
reModelArchiveHooks g_reModelArchiveHooks = {nullptr, nullptr};

namespace {

bool reUsingDataArchive() {
  reGlobalSettings* g = reGlobalSettings::GetInstance();
  return g && g->m_isUsingDataArchive;
}

// Scene and prototype default optimisations, put back on leaving.
class reScopedDefaultOptimisations {
 public:
  // The initialisers read both old defaults before the body overwrites them, so the destructor has
  // the right values to restore.
  explicit reScopedDefaultOptimisations(uint32_t flags)
      : m_scene(qlSceneManager::GetDefaultOptimisations()), m_prototype(qlSceneNodePrototype::GetDefaultOptimisations()) {
    qlSceneManager::SetDefaultOptimisations(flags);
    qlSceneNodePrototype::SetDefaultOptimisations(flags);
  }
  ~reScopedDefaultOptimisations() {
    qlSceneManager::SetDefaultOptimisations(m_scene);
    qlSceneNodePrototype::SetDefaultOptimisations(m_prototype);
  }

 private:
  uint32_t m_scene, m_prototype;
};

class reScopedSceneOptimisations {
 public:
  explicit reScopedSceneOptimisations(uint32_t flags) : m_saved(qlSceneManager::GetDefaultOptimisations()) {
    qlSceneManager::SetDefaultOptimisations(flags);
  }
  ~reScopedSceneOptimisations() { qlSceneManager::SetDefaultOptimisations(m_saved); }

 private:
  uint32_t m_saved;
};

class reScopedFileSources {
 public:
  explicit reScopedFileSources(bqFileSources s) : m_saved(bqGetFileSources()) { bqSetFileSources(s); }
  ~reScopedFileSources() { bqSetFileSources(m_saved); }

 private:
  bqFileSources m_saved;
};

bool reSameNoCase(const zorString& a, const zorString& b) { return zorStringCompareNoCase(a.c_str(), b.c_str()) == 0; }

// Recomputes the pixel blend of the tree's mesh elements from stage-0 texture and material.
// Prototypes behind instances are followed too, so a prototype with three instances is processed
// three times.
void reFixBlends(qlSceneNode* node) {
  if (!node) return;
  if (qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node)) {
    for (int i = 0; i < mesh->GetElementCount(); ++i) {
      qlSurfaceProperties* p = mesh->GetElement(i).GetSurfaceProperties();
      if (!p) continue;
      // The packed group is edited as a local value, so it has to be set back or the new blend is
      // lost.
      qlRenderStatePackedGroup group = p->GetRenderStateGroup();
      group.SetPixelBlendMode(qlRenderStateManager::GetDefaultPixelBlend(p->GetTexture(0), &p->GetMaterial()));
      p->SetRenderStateGroup(group);
    }
  }
  if (qlSceneNodeInstance* instance = dynamic_cast<qlSceneNodeInstance*>(node))
    if (instance->GetPrototype()) reFixBlends(instance->GetPrototype()->GetSceneNode());
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) reFixBlends(c);
}

}  // namespace

// ------------------------------------------------------------ descriptions

reModelDescription::reModelDescription() : m_loadOptions(1), m_format(0), m_levelCount(0) {}

reModelDescription::reModelDescription(const char* modelName, const char* archiveName, const char* directory,
                                       uint32_t loadOptions, int format, int levelCount)
    : m_modelName(modelName ? modelName : ""),
      m_archiveName(archiveName ? archiveName : ""),
      m_directory(directory ? directory : ""),
      m_loadOptions(loadOptions),
      m_format(format),
      m_levelCount(levelCount) {}

// Requests that differ in options such as reModelLoad_Share or reModelLoad_StripRoot match the
// same record, so the first load decides how its source was made.
bool reModelDescription::operator==(const reModelDescription& o) const {
  const uint32_t kinds = reModelLoad_CarBody | reModelLoad_Track;
  if ((m_loadOptions & kinds) != (o.m_loadOptions & kinds)) return false;
  if (m_format != o.m_format) return false;
  return reSameNoCase(m_modelName, o.m_modelName) && reSameNoCase(m_archiveName, o.m_archiveName) &&
         reSameNoCase(StandardiseDirectoryName(m_directory), StandardiseDirectoryName(o.m_directory));
}

// Backslashes are converted first, because a mixed pair such as \/ becomes a double slash only
// then. For example, data\cars//body/ gives data/cars/body/; the closing slash stays and counts in
// comparisons.
zorString StandardiseDirectoryName(const zorString& directory) {
  std::string s(directory.c_str());
  for (char& c : s)
    if (c == '\\') c = '/';
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (!(c == '/' && !out.empty() && out.back() == '/')) out.push_back(c);
  return zorString(out.c_str());
}

// ------------------------------------------------------------ archive

reModelArchive::reModelArchive() : m_trackSwitcher(nullptr), m_filesRead(0) {
  m_models.reserve(100);
  s_instance = this;
}

// A newer archive keeps its place in s_instance. Trees that are not owned are left alone, since
// those same trees were handed to callers.
reModelArchive::~reModelArchive() {
  if (s_instance == this) s_instance = nullptr;
  for (Model& m : m_models)
    if (m.type == ModelType_Owned) delete m.source;
  m_models.clear();
}

// The first match wins. The pointer leads into m_models, so adding or erasing a record can make it
// invalid.
reModelArchive::Model* reModelArchive::FindSource(const reModelDescription& d) {
  for (Model& m : m_models)
    if (m.description == d) return &m;
  return nullptr;
}

void reModelArchive::DeleteSource(const reModelDescription& d) {
  for (size_t i = 0; i < m_models.size(); ++i)
    if (m_models[i].description == d) {
      if (m_models[i].type == ModelType_Owned) delete m_models[i].source;
      m_models.erase(m_models.begin() + long(i));
      return;
    }
}

// DoNotKeep skips the search, so the files are read again. A record found gives its source itself
// under Share and a clone otherwise. CachedOnly without a record returns null.
qlSceneNode* reModelArchive::Load(const reModelDescription& description) {
  // A copy, because the caller's reference may be to a description inside m_models, which loading
  // can grow and so move.
  const reModelDescription d = description;
  Model* record = (d.m_loadOptions & reModelLoad_DoNotKeep) ? nullptr : FindSource(d);
  if (d.IsCar()) g_qlVertexSetUseDirectNormals = true;
  qlSceneNode* tree = nullptr;
  if (!record) {
    if (d.m_loadOptions & reModelLoad_CachedOnly) return nullptr;
    tree = LoadSource(d);
  } else if (d.m_loadOptions & reModelLoad_Share) {
    tree = record->source;
  } else if (record->source) {
    tree = record->source->CloneTree();
    if (tree && (d.m_loadOptions & reModelLoad_MergedLevels))
      reMeshDetailManager::CloneElementBehaviour(record->source, tree);
  }
  if (!tree) return nullptr;
  // Reached by new trees, clones and shared sources alike; it changes cars alone.
  PostOptimiseModel(tree, d);
  return tree;
}

// Prototypes are deferred while the scene is read and loaded straight after it. The previous mode
// is put back last, so the deferred load still runs in deferred mode.
qlSceneNode* reModelArchive::LoadSceneFile(const zorString& name) {
  qlPrototypeArchive* prototypes = qlPrototypeArchive::GetInstance();
  qlPrototypeLoadingMode mode = qlPrototypeLoadingMode_Immediate;
  if (prototypes) {
    mode = prototypes->GetLoadingMode();
    prototypes->SetLoadingMode(qlPrototypeLoadingMode_Deferred);
  }
  ++m_filesRead;
  qlSceneNode* tree = qlSceneManager::LoadSceneNode(name.c_str(), qlSceneFileFormat_Binary);
  if (prototypes) {
    prototypes->LoadDeferredPrototypes();
    prototypes->SetLoadingMode(mode);
  }
  return tree;
}

// Without the option, an information-node root or a child to promote, the tree comes back
// unchanged; null is accepted.
qlSceneNode* reModelArchive::StripRoot(qlSceneNode* tree, const reModelDescription& d) {
  if (!tree || !(d.m_loadOptions & reModelLoad_StripRoot)) return tree;
  if (!dynamic_cast<qlInformationNode*>(tree)) return tree;
  qlSceneNode* first = tree->GetFirstChild();
  if (!first) return tree;
  // Unparented properly: a child left pointing at the freed root would read
  // it on its next SetParent.
  first->SetParent(nullptr, 0);
  delete tree;
  return first;
}

// By default the tree becomes an owned source and the caller gets a clone. With Share it is
// recorded as not owned and returned itself. With DoNotKeep nothing is recorded and the tree is
// returned, even if Share is set too. The tree must not be null.
qlSceneNode* reModelArchive::Record(const reModelDescription& d, qlSceneNode* tree, bool merged) {
  const bool keep = !(d.m_loadOptions & reModelLoad_DoNotKeep);
  const bool owned = keep && !(d.m_loadOptions & reModelLoad_Share);
  Model m;
  m.description = d;
  m.source = tree;
  m.type = owned ? ModelType_Owned : ModelType_NotOwned;
  if (keep) m_models.push_back(m);
  if (!owned) return tree;
  qlSceneNode* clone = tree->CloneTree();
  if (clone && merged) reMeshDetailManager::CloneElementBehaviour(tree, clone);
  return clone;
}

// The clone-map test comes first, so a mapped model is redirected before its own files are opened.
qlSceneNode* reModelArchive::LoadSource(const reModelDescription& d) {
  const zorString base = d.m_directory + "/" + d.m_archiveName;
  if (reModelCloneMapDatabase* maps = reModelCloneMapDatabase::s_instance)
    if (const reModelCloneMap* map = maps->GetCloneMap(d.m_modelName.c_str(), d.m_directory.c_str()))
      return LoadThroughCloneMap(d, *map);
  if (d.m_loadOptions & reModelLoad_MergedLevels) return LoadSourceMerged(d);

  uint32_t flags = 1;
  if ((d.m_loadOptions & reModelLoad_Track) && !EnableInGameEditing()) flags = 0x183;
  qlSceneNode* tree = nullptr;
  bqZipArchive* zip = nullptr;
  {
    reScopedDefaultOptimisations optimisations(flags);
    if (!reUsingDataArchive()) {
      // For directory data/cars, archive body and model bonnet, this opens data/cars/body.zip and
      // reads the scene bonnet. If the zip does not open, the scene data/cars/body is read
      // instead. The zip object outlives the read.
      zip = new bqZipArchive(base + ".zip", zorString());
      if (zip->IsArchiveOpen()) {
        reScopedFileSources sources(0);
        tree = LoadSceneFile(d.m_modelName);
      } else {
        reScopedFileSources sources(1);
        tree = LoadSceneFile(base);
      }
    } else {
      reGlobalSettings* g = reGlobalSettings::GetInstance();
      reScopedFileSources sources(g && g->m_loadTrackOutsideZip ? 1 : 0);
      tree = LoadSceneFile(base);
      // Textures load with the scene here; the blends they decide are fixed after.
      if (tree && (d.m_loadOptions & reModelLoad_DeferredTextures)) FixTextureBasedAttributes(tree);
    }
  }
  delete zip;
  if (!tree) return nullptr;
  if (d.IsCar()) RecurseApplyCarTextures(tree, 0);
  tree = StripRoot(tree, d);
  if ((d.m_loadOptions & reModelLoad_Track) && g_reModelArchiveHooks.loadCrowdPoints) {
    const zorString points = d.m_directory + "/CrowdPoints.cpd";
    g_reModelArchiveHooks.loadCrowdPoints(points.c_str());
  }
  // For an owned source the result is the clone, so the steps after this leave the recorded tree
  // alone.
  qlSceneNode* result = Record(d, tree, false);
  OptimiseModel(result, d, 0);
  return result;
}

// Reads one file per level, textures and optimises the levels separately, then joins them through
// CreateController. Record comes last, so the kept source is already optimised.
qlSceneNode* reModelArchive::LoadSourceMerged(const reModelDescription& d) {
  const zorString base = d.m_directory + "/" + d.m_archiveName;
  const bool dataArchive = reUsingDataArchive();
  bqZipArchive* zip = nullptr;
  if (!dataArchive) {
    zip = new bqZipArchive(base + ".zip", zorString());
    if (!zip->IsArchiveOpen()) {
      delete zip;
      zorFATAL("Failed to open zip archive <%s>\n", base.c_str());
    }
  }
  const zorString prefix = dataArchive ? d.m_directory + "/" : zorString();
  std::vector<qlSceneNode*> parts;
  qlSceneNode* root = nullptr;
  {
    reScopedFileSources sources(0);
    root = LoadSceneFile(prefix + d.m_modelName + "00");
    if (!root) root = LoadSceneFile(d.m_modelName);
    if (root) {
      // The controller takes the parts from "01" up to the first gap.
      bool gap = false;
      // With m_levelCount 4 the suffixes are 01, 02 and 03. If 02 is missing, 01 stays and 03 is
      // deleted again, so parts[k] is the file numbered k + 1, matching the level passed below.
      for (int k = 1; k < d.m_levelCount; ++k) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%02d", k);
        const zorString name = prefix + d.m_modelName + suffix;
        qlSceneNode* part = LoadSceneFile(name);
        if (!part) {
          if (!gap) zorTraceOutput("reModelArchive::LoadSourceMerged -- \"%s\" is missing: levels from %d on are left out\n", name.c_str(), k);
          gap = true;
          continue;
        }
        if (gap) {
          delete part;
          continue;
        }
        parts.push_back(part);
      }
      if (d.IsCar()) {
        RecurseApplyCarTextures(root, 0);
        for (size_t k = 0; k < parts.size(); ++k) RecurseApplyCarTextures(parts[k], int(k) + 1);
      }
      OptimiseModel(root, d, 0);
      for (size_t k = 0; k < parts.size(); ++k) OptimiseModel(parts[k], d, int(k) + 1);
      reMeshDetailManager::CreateController(root, parts.data(), int(parts.size()), nullptr);
    }
  }
  // The parts still belong to this function after CreateController has used them.
  for (qlSceneNode* p : parts) delete p;
  qlSceneNode* result = nullptr;
  if (root) {
    root = StripRoot(root, d);
    result = Record(d, root, true);
  }
  delete zip;
  return result;
}

qlSceneNode* reModelArchive::LoadThroughCloneMap(const reModelDescription& description, const reModelCloneMap& map) {
  reModelDescription source = description;
  // Both options are cleared so that the nested Load returns a clone of a kept source. With Share
  // left on, Apply would alter the shared source itself.
  source.m_loadOptions &= ~uint32_t(reModelLoad_DoNotKeep | reModelLoad_Share);
  source.m_modelName = map.m_sourceFilename;
  source.m_archiveName = map.m_sourceArchiveName;
  source.m_directory = map.m_sourcePathname;
  qlSceneNode* tree = Load(source);
  if (!tree) return nullptr;
  map.Apply(*tree, true, true);
  Model m;
  m.description = description;
  m.source = tree;
  m.type = ModelType_NotOwned;
  m_models.push_back(m);
  return tree;
}

// Car is tested before track, so a description with both kinds is optimised as a car.
void reModelArchive::OptimiseModel(qlSceneNode* tree, const reModelDescription& d, int level) {
  if (!tree || (d.m_loadOptions & reModelLoad_DoNotOptimise)) return;
  reScopedSceneOptimisations defaults(1);
  if (d.IsCar()) {
    const bool saved = g_qlInternalHack_useDualTextureStripLengths;
    // This global is on for the one Optimise call and put back before the shaders are applied.
    g_qlInternalHack_useDualTextureStripLengths = true;
    qlSceneOptimiser::Optimise(tree, 0x183, nullptr);
    g_qlInternalHack_useDualTextureStripLengths = saved;
    RecurseApplyCarShaders(tree, level);
  } else if (d.m_loadOptions & reModelLoad_Track) {
    OptimiseTrack(tree);
  } else {
    qlSceneOptimiser::Optimise(tree, 0x84183, nullptr);
  }
}

void reModelArchive::PostOptimiseModel(qlSceneNode* tree, const reModelDescription& d) {
  if (!tree || (d.m_loadOptions & reModelLoad_DoNotOptimise) || !d.IsCar()) return;
  reScopedSceneOptimisations defaults(1);
  qlSceneOptimiser::Optimise(tree, 0x84001, nullptr);
}

// A false from ApplyCarTextures stops the walk below this node, while its siblings still get their
// turn. The base class returns false, so without an override no child is visited.
void reModelArchive::RecurseApplyCarTextures(qlSceneNode* node, int level) {
  if (!node || !ApplyCarTextures(node, level)) return;
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) RecurseApplyCarTextures(c, level);
}

void reModelArchive::RecurseApplyCarShaders(qlSceneNode* node, int level) {
  if (!node || !ApplyCarShaders(node, level)) return;
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) RecurseApplyCarShaders(c, level);
}

void reModelArchive::FixTextureBasedAttributes(qlSceneNode* root) { reFixBlends(root); }

// Puts a texture-group switcher between the root and its children, then captures the track
// textures. For a kept track LoadSource passes the clone, so the recorded source gets no switcher.
void reModelArchive::OptimiseTrack(qlSceneNode* root) {
  if (!root) return;
  const bool editing = EnableInGameEditing();
  // Moving a child takes it off the root, so the loop below ends when the root is empty. Tail
  // insertion keeps the order.
  qlTextureGroupSwitcher* switcher = new qlTextureGroupSwitcher(false);
  while (qlSceneNode* c = root->GetFirstChild()) c->SetParent(switcher, c_qlSceneNodeInsertTail);
  // Attached after the loop; as a child of the root it would have been parented to itself.
  switcher->SetParent(root, c_qlSceneNodeInsertHead);
  m_trackSwitcher = switcher;
  reTextureArchive* textures = reTextureArchive::s_instance;
  // A missing texture archive also gives a null region, so one check covers both before textures
  // is used.
  qlTextureGroupRegion* region = textures ? textures->GetTextureGroupRegion(0) : nullptr;
  if (!region) zorFATAL("Unable to get a texture group region for track textures.");
  // Rewinds the region so that the capture starts at its base address; this must precede Capture.
  region->SetCapturePointer(region->GetBaseAddress());
  textures->AddTexturesToGroupByClass(switcher->GetTextureGroup(), reTextureArchive::TextureClass_Track);
  switcher->Capture(region, editing ? 0x84203 : 0x84201);
  switcher->SetDisplayListIndex(s_trackSwitcherDisplayListIndex);
}
