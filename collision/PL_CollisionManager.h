#pragma once
// The dynamic collision system: fixed pools of entities, events and
// materials, and one step (Tick) for all entities - scene tests, the broad
// phase's pair tests with separation moves gathered per pass, impulses,
// events and the owners' call-backs. All state is static; entities are
// reached through their materials, newest material first and, within one,
// newest entity first.
#include "collision/PL_CollisionTestCase.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class plCollisionEntity;
class plCollisionEvent;
class plCollisionMaterial;
class plCollisionModelPath;
class plPhysicsKinematicParticle;

class plCollisionManager {
 public:
  static void Startup(int entities, int pairs, int events, int materials);
  static void Shutdown();
  static bool IsRunning() { return s_running; }
  // Counts starts: an entity made under an earlier start is gone.
  static int GetStartCount() { return s_startCount; }
  static void Tick(float dt);

  static plCollisionEntity* CreateCollisionEntity(plPhysicsKinematicParticle* particle, plCollisionModelPath* path,
                                                  plCollisionMaterial* material);
  static void DestroyCollisionEntity(plCollisionEntity* entity);
  static plCollisionMaterial* CreateMaterial(const zorString& name);
  static plCollisionMaterial* GetMaterial(const zorString& name);
  static void ZeroState();

  static const mlVector3D& GetGravityAccelerationPerFrame() { return s_gravityPerFrame; }
  static void SetGravityAccelerationPerFrame(const mlVector3D& g) { s_gravityPerFrame = g; }
  static void SetPairPassCount(int n) { s_pairPassCount = n; }
  static void SetMaxSceneFacesPassCount(int n) { s_maxSceneFacesPassCount = n; }
  static int GetMaxSceneFacesPassCount() { return s_maxSceneFacesPassCount; }
  static int GetEntityCount() { return s_entityCount; }
  static int GetPairCount();
  static int GetMaterialCount() { return s_materialCount; }
  static plCollisionEvent* GetNextFreeEvent();
  static bool IsInTick() { return s_inTick; }
  static bool IsInPairTestLoop() { return s_pairTestLoop; }
  // How many pair passes the last step ran.
  static int GetLastPairPassCount() { return s_lastPairPasses; }

  static plCollisionEntity* GetFirstEntity(plCollisionMaterial* material);
  static plCollisionEntity* GetNextEntity(plCollisionEntity* entity);
  static plCollisionMaterial* GetFirstMaterialUsed() { return s_usedMaterials; }
  static plCollisionMaterial* GetNextMaterialUsed(plCollisionMaterial* material);

  static void DoEntitySceneTests();
  static void DoEntityPairTests(float dt);
  static bool PairTest(plCollisionEntity* a, plCollisionEntity* b, bool& touching, int& cache);
  static void PairCollisionProcess(plCollisionEntity* a, plCollisionEntity* b, const plCollisionTestResult& r,
                                   bool wasTouching);
  static void ReallyDestroyCollisionEntity(plCollisionEntity* entity);

 private:
  static bool s_running;
  static int s_startCount;
  static int s_pairPassCount;
  static int s_maxSceneFacesPassCount;
  static int s_entityCount;
  static int s_maxEntities;
  static plCollisionEntity* s_entities;
  static plCollisionEntity* s_freeEntities;
  static int s_eventsUsed;
  static int s_maxEvents;
  static plCollisionEvent* s_events;
  static int s_materialCount;
  static int s_maxMaterials;
  static plCollisionMaterial* s_materials;
  static plCollisionMaterial* s_usedMaterials;
  static plCollisionMaterial* s_freeMaterials;
  static bool s_inTick;
  static plCollisionEntity** s_pendingDestroy;
  static int s_pendingDestroyCount;
  static mlVector3D s_gravityPerFrame;
  static bool s_pairTestLoop;
  static int s_lastPairPasses;
  static plCollisionTestCase s_testCase;
};
