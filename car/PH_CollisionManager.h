#pragma once
// The race's collision managers: the race's pool sizes, the "Signs"
// material, and the rebound and friction of the scene's geometry kinds.
#include "car/RE_CollisionManager.h"

namespace phEntityNameString {
extern const char* const Signs;
}

class phCollisionManager : public reCollisionManager {
 public:
  phCollisionManager();
  ~phCollisionManager() override;

  static phCollisionManager* GetInstance();

  void Startup();
  void Shutdown();
  void LoadCollisionScene(const zorString& fileName) override;

 private:
  static phCollisionManager* s_instance;
  static bool s_running;
};

class phCollisionVisualSceneManager : public reCollisionVisualSceneManager {
 public:
  phCollisionVisualSceneManager();
  ~phCollisionVisualSceneManager() override;

  static phCollisionVisualSceneManager* GetInstance();

  void Startup() override;
  void Shutdown() override;

 private:
  static phCollisionVisualSceneManager* s_instance;
  static bool s_running;
};
