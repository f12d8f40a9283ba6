/*
 * Puts two singletons over the base collision managers, one for collision itself and one for the
 * visual scene, and adds the race's own values. Each constructor publishes its instance, after
 * which Startup and Shutdown must alternate; a static flag catches a mismatch and raises zorFATAL.
 * The first manager starts the base before it creates its sign material, and a scene load then
 * sets rebound and friction by geometry kind.
 */
#include "car/PH_CollisionManager.h"

#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionScene.h"
#include "foundation/ZOR_Debug.h"

namespace phEntityNameString {
const char* const Signs = "Signs";
}

phCollisionManager* phCollisionManager::s_instance = nullptr;
bool phCollisionManager::s_running = false;
phCollisionVisualSceneManager* phCollisionVisualSceneManager::s_instance = nullptr;
bool phCollisionVisualSceneManager::s_running = false;

phCollisionManager::phCollisionManager() {
  s_instance = this;
  // The flag is static and outlives the object, so a new manager clears what an earlier one may
  // have left set; otherwise its first Startup would raise the mismatch.
  s_running = false;
}

phCollisionManager::~phCollisionManager() {
  // A newer manager may hold the slot by now, and its pointer must stay.
  if (s_instance == this) s_instance = nullptr;
}

phCollisionManager* phCollisionManager::GetInstance() {
  if (!s_instance) zorFATAL("phCollisionManager::GetInstance() -- Instance doesn't exist");
  return s_instance;
}

void phCollisionManager::Startup() {
  if (s_running) zorFATAL("phCollisionManager::Startup() -- Startup/Shutdown mismatch");
  s_running = true;
  reCollisionManager::Startup(160, 4000, 400, 32);
  plCollisionMaterial* m = plCollisionManager::CreateMaterial(phEntityNameString::Signs);
  // Type and masks share one value, so Signs tests, normalises and reacts against the same type
  // bits it carries itself.
  m->SetTypeAttributes(0x7000003);
  m->SetTestTypeMask(0x7000003);
  m->SetNormaliseTypeMask(0x7000003);
  m->SetReactTypeMask(0x7000003);
  m->SetFriction(50.0f);
  m->SetRebound(0.005f);
  m->SetPositionJiggleReduction(0.5f);
  m->SetOrientationJiggleReduction(0.15f);
}

void phCollisionManager::Shutdown() {
  if (!s_running) zorFATAL("phCollisionManager::Shutdown() -- Startup/Shutdown mismatch");
  s_running = false;
  reCollisionManager::Shutdown();
}

void phCollisionManager::LoadCollisionScene(const zorString& fileName) {
  reCollisionManager::LoadCollisionScene(fileName);
  // These follow the base load and are repeated for each scene: faces and edges get equal values,
  // the height map zero for both.
  plCollisionScene::SetRebound(0.05f, reCollisionType_SceneFaces);
  plCollisionScene::SetFriction(0.3f, reCollisionType_SceneFaces);
  plCollisionScene::SetRebound(0.05f, reCollisionType_SceneEdges);
  plCollisionScene::SetFriction(0.3f, reCollisionType_SceneEdges);
  plCollisionScene::SetRebound(0.0f, reCollisionType_SceneHeightMap);
  plCollisionScene::SetFriction(0.0f, reCollisionType_SceneHeightMap);
}

phCollisionVisualSceneManager::phCollisionVisualSceneManager() {
  s_instance = this;
  s_running = false;
}

phCollisionVisualSceneManager::~phCollisionVisualSceneManager() {
  if (s_instance == this) s_instance = nullptr;
  s_running = false;
}

phCollisionVisualSceneManager* phCollisionVisualSceneManager::GetInstance() {
  if (!s_instance) zorFATAL("phCollisionVisualSceneManager::GetInstance() -- Instance doesn't exist");
  return s_instance;
}

void phCollisionVisualSceneManager::Startup() {
  if (s_running) zorFATAL("phCollisionVisualSceneManager::Startup() -- Startup/Shutdown mismatch");
  s_running = true;
  reCollisionVisualSceneManager::Startup();
}

void phCollisionVisualSceneManager::Shutdown() {
  if (!s_running) zorFATAL("phCollisionVisualSceneManager::Shutdown() -- Startup/Shutdown mismatch");
  s_running = false;
  reCollisionVisualSceneManager::Shutdown();
}
