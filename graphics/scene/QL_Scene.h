#pragma once
// qlScene: the root node of a scene; it owns the scene's environment and
// marks itself with qlSceneNodeAttribute_Scene so that GetScene finds it from
// any node below. qlSceneManager registers every live scene, deletes the ones
// left when the library disconnects from its render device, and keeps the
// default optimisation word the scene-file reader applies to loaded nodes.
#include <cstdint>

#include "graphics/scene/QL_SceneNode.h"

class qlSceneEnvironment;
class qlSceneStreamConnection;

enum qlSceneFileFormat : int {
  qlSceneFileFormat_Binary = 0,
  qlSceneFileFormat_Text = 1,
  qlSceneFileFormat_Parrow = 2,  // refused
};

class qlScene : public qlSceneNode {
 public:
  qlScene();
  ~qlScene() override;

  qlSceneEnvironment* GetEnvironment() const;

  void Update() override;
  void Validate(qlSceneValidationInfo& info) override;
  void SerialiseData(bqSerialiser& s) override;

 private:
  struct Data {
    qlSceneEnvironment* environment;
  };
  Data* m_data;
};

class qlSceneManager {
 public:
  static void Startup();
  // Deletes every scene still registered, with its tree.
  static void Shutdown();
  static void RegisterScene(qlScene* scene);
  static void UnregisterScene(qlScene* scene);
  static int GetSceneCount();
  static qlScene* GetSceneByIndex(int index);

  static uint32_t GetDefaultOptimisations();
  static void SetDefaultOptimisations(uint32_t flags);

  // Loads a whole file; the caller owns the tree. Null when the file cannot
  // be opened, holds no node, or is damaged.
  static qlSceneNode* LoadSceneNode(const char* fileName, qlSceneFileFormat format);
  static qlSceneStreamConnection* CreateStreamConnection(const char* fileName, qlSceneFileFormat format);
  static void DeleteStreamConnection(qlSceneStreamConnection* connection);

  static uint32_t s_defaultOptimiserOptions;
};

void qlInternal_SetCurrentScene(qlScene* scene);
qlScene* qlGetScene();

extern qlScene* g_currentScene;
