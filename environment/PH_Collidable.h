#pragma once
// Knock-over signs: the light track-side objects under the track's
// "Animation"/"CollisionObjects" (foam blocks, braking boards, markers,
// poles) as small rigid bodies of the collision system. A car's hit sends
// one flying or pushes it over; it tumbles, settles and vanishes after a
// while; every sign stands again when a session ends. At most four move at
// once: the oldest mover vanishes when a fifth is hit. Main thread only.
#include <vector>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class plCollisionEntity;
class plCollisionModelBox;
class plCollisionModelPath;
class plPhysicsKinematicParticle;
class qlSceneNode;
class reSceneNodeMotionInterpolator;

class phCollidable {
 public:
  virtual ~phCollidable() {}
  virtual void Update(float dt) = 0;
};

class phCollidableSign : public phCollidable {
 public:
  enum SignType : int {
    SignType_Austria = 1,
    SignType_Germany = 2,
    SignType_EuroAdv = 3,
    SignType_EuroMarker = 4,
    SignType_Spain = 5,
    SignType_Japan = 6,
    SignType_Malaysia = 7,
    SignType_Brazil = 8,
    SignType_Hungary0 = 9,
    SignType_Hungary1 = 10,
    SignType_Italy = 11,
    SignType_UsaMarker = 12,
    SignType_UsaArrow = 13,
    SignType_Default = 14,
  };
  enum State : int { State_Standing = 0, State_Flying = 1, State_Settling = 2, State_Gone = 3 };

  static constexpr float c_maxVelocity = 25.0f;
  static constexpr float c_hardHit = 20.0f;
  static constexpr float c_settleTime = 15.0f;

  explicit phCollidableSign(qlSceneNode* node);
  ~phCollidableSign() override;

  static SignType GetSignType(const zorString& name);
  // The kind's corners; a new box over them.
  static plCollisionModelBox* CreateCollisionModelBox(SignType type, mlVector3D& min, mlVector3D& max);

  void Initialise();
  void Restart();
  void Update(float dt) override;
  void SetSignDisintergrated();
  void Reparent();
  void ApplyGravity(float& dt);
  // The entity's position-update call-back.
  static void UpdatePosition(void* sign);

  State GetState() const { return m_state; }
  SignType GetKind() const { return m_kind; }
  float GetImpulse() const { return m_impulse; }
  float GetFlightTimeLimit() const { return m_flightLimit; }
  float GetSettlingTimer() const { return m_settleTimer; }
  qlSceneNode* GetNode() const { return m_node; }
  qlSceneNode* GetMovedNode() const { return m_moved; }
  plCollisionEntity* GetEntity() const { return m_entity; }
  plPhysicsKinematicParticle* GetBody() const { return m_body; }
  const mlVector3D& GetRestPosition() const { return m_restPosition; }
  int GetTrackSector() const { return m_sector; }

 private:
  void Enter(State s);
  void PlaceMovedNode();

  plPhysicsKinematicParticle* m_body;
  plCollisionModelBox* m_box;
  plCollisionModelPath* m_path;
  plCollisionEntity* m_entity;
  mlVector3D m_restPosition;  // in the parent's space
  mlQuaternion m_restOrientation;
  qlSceneNode* m_node;
  qlSceneNode* m_moved;
  reSceneNodeMotionInterpolator* m_interpolator;
  bool m_reparented;
  State m_state;
  State m_previousState;
  float m_impulse;
  SignType m_kind;
  float m_airborne;
  float m_flightLimit;
  float m_settleTimer;
  int m_sector;
  bool m_positionUpdate;
};

class phDestructableSignManager {
 public:
  static void Startup(qlSceneNode* track);
  static void Shutdown();
  static phDestructableSignManager* s_instance;

  explicit phDestructableSignManager(qlSceneNode* track);
  ~phDestructableSignManager();

  void Update(float dt);
  void Restart();
  void AddToActiveList(phCollidableSign* sign);
  void ResetActiveList();

  int GetSignCount() const { return int(m_signs.size()); }
  phCollidableSign* GetSign(int i) const { return m_signs[size_t(i)]; }
  int GetRingCapacity() const { return m_capacity; }
  // Signs knocked since the last session's end (flying, settling or gone).
  int GetHitCount() const;

 private:
  std::vector<phCollidableSign*> m_signs;
  std::vector<phCollidableSign*> m_ring;
  int m_capacity;
  int m_next;
  qlSceneNode* m_group;
};
