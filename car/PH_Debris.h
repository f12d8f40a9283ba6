/*
 * Declares one loose piece and the two layers that manage such pieces. A piece carries its own
 * state, timer, physics and collision pointers, and the links that chain it to its neighbours, so
 * a list needs no storage beyond a head pointer. A per-kind manager keeps separate in-use and free
 * lists, and the top manager holds one of these for wings and one for wheels. Time enters as dt
 * through an Update at the three levels.
 */
#pragma once
// Wings and wheels that come off cars: physics bodies of their own, from two
// fixed pools, launched, in play while player cars keep hitting them, then
// settling and retired.
#include "collision/PL_CollisionEntity.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/scene/QL_SceneNode.h"

class plCollisionModel;
class plCollisionModelPath;
class plPhysicsKinematicParticle;

enum phDebrisType : int { phDebrisType_Wing = 0, phDebrisType_Wheel = 1, phDebrisType_None = 2 };

enum phDebrisState : int {
  phDebrisState_Idle = 0,
  phDebrisState_Launched = 1,
  phDebrisState_InPlay = 2,
  phDebrisState_Settling = 3,
  phDebrisState_Finished = 4,
};

struct phDebrisSpawnData {
  phDebrisSpawnData();
  // A plain int, so it needs a cast before it can go to anything that takes a phDebrisType.
  int kind;
  mlVector3D position;
  mlQuaternion orientation;
  mlVector3D velocity;
  mlVector3D angularVelocity;
  mlVector3D boxMinimum;
  mlVector3D boxMaximum;
  float height;
  float radius;
  mlVector3D axis;
  zorString materialName;
};

// A piece's contacts act only through the collision step's own response.
class phDebrisCollisionHandler : public plCollisionEntity::CollisionHandler {};

class phDebris {
 public:
  static constexpr float c_launchTime = 0.5f;
  static constexpr float c_playTime = 6.0f;
  static constexpr float c_settleTime = 6.0f;
  static constexpr float c_maxSpeed = 200.0f;
  // This is 60 pi, or thirty full turns a second in radians.
  static constexpr float c_wingMaxAngularSpeed = 188.49556f;
  // This is 12 pi, or six turns a second, a fifth of the wing's limit.
  static constexpr float c_wheelMaxAngularSpeed = 37.699112f;

  phDebris();
  virtual ~phDebris();
  // Copying is barred because a copy would share the raw body pointers and claim a list position
  // that its neighbours do not point back to.
  phDebris(const phDebris&) = delete;
  phDebris& operator=(const phDebris&) = delete;

  void Initialise(phDebrisType kind);
  void Spawn(const phDebrisSpawnData& data);
  void Update(float dt);
  void Reset();
  // Straight to finished: the next update gives its body back.
  void Finish() { m_state = phDebrisState_Finished; }
  // Static with an untyped argument, so it can be handed over as a plain function pointer together
  // with the piece it should act on.
  static void UpdatePosition(void* piece);
  // The head comes by reference because adding or removing the first piece has to change the
  // caller's pointer. With one pair of links, a piece can be on one list at a time.
  void AddToList(phDebris*& head);
  void RemoveFromList(phDebris*& head);

  phDebrisType GetKind() const { return m_kind; }
  int GetState() const { return m_state; }
  float GetTimer() const { return m_timer; }
  plPhysicsKinematicParticle* GetParticle() const { return m_particle; }
  plCollisionEntity* GetEntity() const { return m_entity; }
  phDebris* GetPrevious() const { return m_previous; }
  phDebris* GetNext() const { return m_next; }

 private:
  float FullAngularSpeed() const;

  phDebrisType m_kind;
  int m_state;
  float m_timer;
  plPhysicsKinematicParticle* m_particle;
  plCollisionModel* m_model;
  plCollisionModelPath* m_path;
  plCollisionEntity* m_entity;
  phDebrisCollisionHandler* m_handler;
  phDebris* m_previous;
  phDebris* m_next;
};

class phDebrisTypeManager {
 public:
  phDebrisTypeManager();
  virtual ~phDebrisTypeManager();

  void Startup(phDebrisType kind, int capacity, qlSceneNode* node);
  phDebris* CreateDebris();
  void DestroyDebris(phDebris* piece);
  void Update(float dt);
  void Shutdown();

  int GetCount() const { return m_count; }
  int GetCapacity() const { return m_capacity; }
  phDebris* GetInUse() const { return m_inUse; }
  phDebris* GetOldest() const { return m_oldest; }
  phDebris* GetFree() const { return m_free; }
  void SetEnabled(bool on) { m_enabled = on; }

 private:
  int m_count;
  int m_capacity;
  phDebris* m_pool;
  phDebris* m_inUse;
  phDebris* m_oldest;
  phDebris* m_free;
  bool m_enabled;
};

class phDebrisManager {
 public:
  phDebrisManager();
  virtual ~phDebrisManager();

  static phDebrisManager* GetInstance() { return s_instance; }

  void Startup(int wingCapacity, int wheelCapacity, qlSceneNode* node);
  void Shutdown();
  phDebris* CreateDebris(phDebrisType kind);
  void Update(float dt);

  phDebrisTypeManager& Wings() { return m_wings; }
  phDebrisTypeManager& Wheels() { return m_wheels; }

 private:
  // Held by value, so the references from Wings() and Wheels() are good for as long as this
  // manager lives.
  phDebrisTypeManager m_wings;
  phDebrisTypeManager m_wheels;
  static phDebrisManager* s_instance;
};

// The debris' place in the race's scene tree.
class gxDebrisManager : public qlSceneNode {
 public:
  gxDebrisManager();
  ~gxDebrisManager() override;

  static gxDebrisManager* s_instance;

 private:
  void* m_reserved;
};
