#pragma once
// The model archive: the one place through which the race and the front end
// load scene models. A caller names a model with a description; the archive
// finds its source tree (loading it the first time from its zip archive or
// the data archive), keeps it and hands out optimised clones. Merged
// level-of-detail models, clone-mapped models and the track go through the
// same path. The most recently constructed archive is the current one.
// Main thread only; loading is a start-up activity.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"

class qlMeshSurface;
class qlSceneNode;
class qlTextureGroupSwitcher;
class reModelCloneMap;

enum reModelLoadOptions : uint32_t {
  reModelLoad_Default = 0x1,
  reModelLoad_DoNotKeep = 0x2,
  reModelLoad_CachedOnly = 0x4,
  reModelLoad_Share = 0x8,
  reModelLoad_DoNotOptimise = 0x10,
  reModelLoad_CarBody = 0x20,
  reModelLoad_Track = 0x40,
  reModelLoad_MergedLevels = 0x80,
  reModelLoad_CarPart = 0x10000,
  reModelLoad_StripRoot = 0x80000,
  reModelLoad_DeferredTextures = 0x100000,
};

class reModelDescription {
 public:
  reModelDescription();
  reModelDescription(const char* modelName, const char* archiveName, const char* directory, uint32_t loadOptions,
                     int format, int levelCount);

  // Options 0x20 and 0x40, format, and the names ignoring case, the
  // directories standardised; the level count is not compared.
  bool operator==(const reModelDescription& o) const;
  bool IsCar() const { return (m_loadOptions & (reModelLoad_CarBody | reModelLoad_CarPart)) != 0; }

  zorString m_modelName;
  zorString m_archiveName;
  zorString m_directory;
  uint32_t m_loadOptions;
  int32_t m_format;
  int32_t m_levelCount;
};

// "\" to "/", then no two slashes in a row.
zorString StandardiseDirectoryName(const zorString& directory);

// What later subsystems add to a load, each null until they are built.
struct reModelArchiveHooks {
  // Reads "CrowdPoints.cpd" of the track's directory; null while the race has no crowd points.
  void (*loadCrowdPoints)(const char* fileName);
  // Sets the world environment up from a loaded track's root.
  void (*initialiseWorldEnvironment)(qlSceneNode* root);
};
extern reModelArchiveHooks g_reModelArchiveHooks;

class reModelArchive {
 public:
  enum ModelType : int {
    ModelType_NotOwned = 0,
    ModelType_Owned = 1,
  };
  struct Model {
    reModelDescription description;
    qlSceneNode* source;
    ModelType type;
  };

  reModelArchive();
  // Deletes every tree a record owns.
  virtual ~reModelArchive();

  virtual bool EnableInGameEditing() = 0;
  virtual void ApplyCarReflectionTexture(qlMeshSurface* surface) = 0;
  virtual void ApplyCarReflectionShader(qlMeshSurface* surface) = 0;
  virtual void InitialiseCarShaderBlocks() {}
  virtual void PostTrackTextureCapture() {}
  virtual bool ApplyCarTextures(qlSceneNode* node, int level) { return false; }
  virtual bool ApplyCarShaders(qlSceneNode* node, int level) { return false; }
  virtual void OptimiseTrack(qlSceneNode* root);

  // The caller owns a returned clone; with option 0x8 the tree is the archive's.
  qlSceneNode* Load(const reModelDescription& description);
  qlSceneNode* LoadSource(const reModelDescription& description);
  qlSceneNode* LoadSourceMerged(const reModelDescription& description);
  qlSceneNode* LoadThroughCloneMap(const reModelDescription& description, const reModelCloneMap& map);
  Model* FindSource(const reModelDescription& description);
  void DeleteSource(const reModelDescription& description);
  void OptimiseModel(qlSceneNode* tree, const reModelDescription& description, int level);
  void PostOptimiseModel(qlSceneNode* tree, const reModelDescription& description);
  void RecurseApplyCarTextures(qlSceneNode* node, int level);
  void RecurseApplyCarShaders(qlSceneNode* node, int level);
  static void FixTextureBasedAttributes(qlSceneNode* root);

  qlTextureGroupSwitcher* GetTrackTextureSwitcher() const { return m_trackSwitcher; }
  void SetTrackTextureSwitcher(qlTextureGroupSwitcher* s) { m_trackSwitcher = s; }
  int GetModelCount() const { return static_cast<int>(m_models.size()); }
  const Model& GetModel(int i) const { return m_models[size_t(i)]; }
  // Scene files read by the loads so far (tests and tools).
  int GetFilesRead() const { return m_filesRead; }

  static reModelArchive* s_instance;
  static int s_trackSwitcherDisplayListIndex;

 protected:
  qlSceneNode* LoadSceneFile(const zorString& name);
  // Strips an information-node root (option 0x80000).
  static qlSceneNode* StripRoot(qlSceneNode* tree, const reModelDescription& d);
  // Records the tree and returns what the caller gets.
  qlSceneNode* Record(const reModelDescription& d, qlSceneNode* tree, bool merged);

  qlTextureGroupSwitcher* m_trackSwitcher;
  std::vector<Model> m_models;
  int m_filesRead;

 private:
  reModelArchive(const reModelArchive&) = delete;
  reModelArchive& operator=(const reModelArchive&) = delete;
};
