#pragma once
// Car damage: each car's record keeps hit points for its two wings and four
// wheels. Once a frame the car's strongest collision takes hit points from
// the part it struck; the physics learns how far the part has deteriorated,
// a badly hit wing sags, and a part with none left comes off and flies as a
// debris piece under a motion interpolator while carbon fibre bursts from
// the contact. The race's coordinator owns the records, the player and AI
// modes and a ring of 16 interpolators.
//
// Replays and linked consoles must compute damage alike: nothing here draws
// a random number or calls libm but sqrt, records run in registration order
// and of equal impulses the first counts. Main thread only.
#include <cstdint>
#include <vector>

#include "car/RE_CarWheel.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"

class phDebris;
class qlSceneNode;
class reCar;
class reCarCollisionInfo;

// What damage asks of the race above it; every hook may be null.
struct phCarDamageHooks {
  // The current session is the race (ID 20) of a game other than time
  // trial. Null: never (the laps factor stays 1).
  static bool (*s_isRaceSession)();
  // The race's lap option: its limit, and whether it stands for the real
  // or half distance. Null: no limit.
  static void (*s_getRaceLapLimit)(int32_t* laps, bool* real, bool* half);
  // The car is an AI entrant's. Null: its physics mode says so.
  static bool (*s_isAICar)(const reCar* car);

  static void Reset();
};

class phCarDamageMode {
 public:
  phCarDamageMode();
  virtual ~phCarDamageMode() {}
  virtual float GetPenetrationValue(float a, float b) const;
  virtual float DamageAmount(float a, float b, float c) const;
  virtual float GetMinimumHP() const { return m_minimumHP; }
  virtual float GetMaximumHP() const { return m_maximumHP; }
  virtual float GetMinimumImpactForce() const { return m_minimumImpactForce; }
  virtual float GetMaximumImpactForce() const { return m_maximumImpactForce; }

  // The force scale times the laps factor.
  float GetForceScale() const;
  // 1 but in the race session, where short races do a little more damage a
  // hit than long ones: 1 - 0.25 L / 60, clamped to 0..1.
  static float GetLapsFactor();

 protected:
  float m_forceScale;
  float m_minimumHP;
  float m_maximumHP;
  float m_minimumImpactForce;
  float m_maximumImpactForce;
};

class phCarDamageModeEasyPlayer : public phCarDamageMode {
 public:
  phCarDamageModeEasyPlayer() { m_forceScale = 0.4f; }
};

class phCarDamageModeMediumPlayer : public phCarDamageMode {
 public:
  phCarDamageModeMediumPlayer() { m_forceScale = 0.7f; }
};

class phCarDamageModeHardPlayer : public phCarDamageMode {
 public:
  phCarDamageModeHardPlayer() {}
};

class phCarDamageModeAI : public phCarDamageMode {
 public:
  phCarDamageModeAI() { m_minimumImpactForce = 1500.0f; }
};

class phCarDamageConstruct {
 public:
  enum DamageRegion : int32_t {
    DamageRegion_FrontWing = 0,
    DamageRegion_RearWing = 1,
    DamageRegion_FrontLeftWheel = 2,
    DamageRegion_FrontRightWheel = 3,
    DamageRegion_RearLeftWheel = 4,
    DamageRegion_RearRightWheel = 5,
    DamageRegion_None = 6,
  };
  static constexpr int c_regionCount = 6;
  // While set, damage also degrades the car's physics.
  static constexpr uint32_t c_flagDamagePhysics = 2;

  phCarDamageConstruct(reCar* car, reCarWheelModel* model);
  ~phCarDamageConstruct();
  phCarDamageConstruct(const phCarDamageConstruct&) = delete;
  phCarDamageConstruct& operator=(const phCarDamageConstruct&) = delete;

  float GetHitPoints(DamageRegion region) const;
  void InitialiseHitPoint(float hitPoints);
  void SetHitPoints(DamageRegion region, float hitPoints) {
    if (region >= 0 && region < c_regionCount) m_hitPoints[region] = hitPoints;
  }
  DamageRegion DetermineDamageRegion(const reCarCollisionInfo& info) const;
  void ApplyCollisionInfo(float dt, const reCarCollisionInfo* info);
  void Update(float dt);
  void Reset();
  void DisableRegion(DamageRegion region);

  reCar* GetCar() const { return m_car; }
  reCarWheelModel* GetModel() const { return m_model; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  bool IsAICar() const;
  phDebris* GetDebris(int region) const { return m_debris[region]; }
  qlSceneNode* GetPartNode(int region) const { return m_nodes[region]; }
  qlSceneNode* GetInterpolator(int region) const { return m_interpolators[region]; }
  // T0..T3: the front wheels' front and rear edges, the rear wheels'.
  float GetZoneBound(int i) const { return m_zone[i]; }
  const mlQuaternion& GetWingDamageRotation(int wing) const { return m_wingDamageRotation[wing]; }

 private:
  void ReleaseInterpolator(int region);

  reCar* m_car;
  reCarWheelModel* m_model;
  uint32_t m_flags;
  float m_hitPoints[c_regionCount];
  phDebris* m_debris[c_regionCount];
  qlSceneNode* m_nodes[c_regionCount];
  // Where each part hung when the record was made: repair hangs it back.
  qlSceneNode* m_homes[c_regionCount];
  qlSceneNode* m_interpolators[c_regionCount];
  float m_boxMaximumX;
  float m_boxMinimumX;
  float m_zone[4];
  mlVector3D m_wingRestPosition[2];
  mlQuaternion m_wingRestRotation[2];
  mlQuaternion m_wingDamageRotation[2];
};

class phCarDamageCoordinator {
 public:
  enum DamageMode : int32_t { DamageMode_Easy = 0, DamageMode_Medium = 1, DamageMode_Hard = 2 };
  static constexpr int c_interpolatorCount = 16;
  // The debris pools hold two wings and four wheels for this many cars; one
  // more would share a recycled piece with another.
  static constexpr int c_maximumCars = 22;

  explicit phCarDamageCoordinator(DamageMode mode);
  ~phCarDamageCoordinator();
  phCarDamageCoordinator(const phCarDamageCoordinator&) = delete;
  phCarDamageCoordinator& operator=(const phCarDamageCoordinator&) = delete;

  static phCarDamageCoordinator* GetInstance() { return s_instance; }
  // The mode of the first player's handling preset: 2 hard, 1 medium, any
  // other easy.
  static DamageMode ModeForHandlingPreset(int preset);

  void Register(reCar* car, reCarWheelModel* model);
  phCarDamageConstruct* GetCarDamageConstruct(const reCar* car) const;
  void Update(float dt);
  void Restart();
  void RepairCar(const reCar* car);
  qlSceneNode* CreateDamageInterpolator(phCarDamageConstruct* owner, int region);
  void DeleteDamageInterpolator(qlSceneNode* interpolator);

  // 0 none, 1 AI cars only, 2 all cars (the game's damage option).
  void SetDamageSetting(int32_t setting) { m_setting = setting; }
  int32_t GetDamageSetting() const { return m_setting; }
  // 0 the player mode, 1 the AI mode.
  const phCarDamageMode* GetMode(int index) const { return index == 1 ? m_aiMode : m_playerMode; }
  int GetRecordCount() const { return int(m_records.size()); }
  phCarDamageConstruct* GetRecord(int i) const { return m_records[size_t(i)]; }
  phCarDamageConstruct* GetInterpolatorOwner(int slot) const { return m_owners[slot]; }
  int GetNextInterpolatorSlot() const { return m_next; }

 private:
  bool Applies(const phCarDamageConstruct* record) const;

  std::vector<phCarDamageConstruct*> m_records;
  phCarDamageMode* m_playerMode;
  phCarDamageMode* m_aiMode;
  int32_t m_setting;
  qlSceneNode* m_interpolators[c_interpolatorCount];
  phCarDamageConstruct* m_owners[c_interpolatorCount];
  int32_t m_regions[c_interpolatorCount];
  int32_t m_next;
  static phCarDamageCoordinator* s_instance;
};

// The impulse on the scale of the coordinator's mode (0 player, 1 AI): 0 up
// to its minimum impact force, 1 above its maximum, linear between.
float RiggedNormaliseImpactForce(int mode, float impulse);
// Node bits 0x1 and 0x2 together.
void SetVisible(qlSceneNode* node, bool visible);
// The node's children move up to its parent (appended last), then the node
// leaves the tree.
void DetachNode(qlSceneNode* node);
// newParent joins the node's parent (appended last) and the node becomes
// newParent's first child.
void InsertNode(qlSceneNode* node, qlSceneNode* newParent);
// A flying piece's place onto its node; a finished one hides it.
void UpdateVisualGeometryWithPhysics(qlSceneNode* node, const phDebris* debris);
