#pragma once
// The sounds every race car makes: an engine, tyres, crashes and wheel-damage
// knocks per car. Each frame the cars are ranked by their distance from the
// listener; the nearest get the most engine layers, only the nearest few
// sound their tyres, crashes and knocks, and a long slide or a heavy crash
// stirs the crowd. A game-wide singleton; the per-car sounds live from
// InitialiseRace to UninitialiseRace of one session.
#include <cstdint>

#include "foundation/ML_Vector.h"

class qlSceneNode;
class reCar;
class reCarPhysics;
class soCollisionSound;
class soDamageSound;
class soEngineSound;
class soEngineSoundDatabase;
class soSkidSound;

// What the manager reads of the game views, the session and the race state,
// which are built above it; the defaults stand for one view of the race
// from outside the car, a live session and every car in the race.
class soCarSoundHooks {
 public:
  virtual ~soCarSoundHooks() {}
  virtual int GetActiveViewCount() const { return 1; }
  virtual bool IsViewInUse(int view) const { return view == 0; }
  // The view's current camera mode: whether it is active, and its position
  // kind (2, 3 and 4 are on board).
  virtual bool IsCameraModeActive(int /*view*/) const { return true; }
  virtual int GetCameraPositionKind(int /*view*/) const { return 0; }
  // The view's track-intro camera manager has the view (the race cameras
  // are not in use).
  virtual bool IsTrackIntroActive(int /*view*/) const { return false; }
  // Where microphone 0 hangs; null leaves it where it is.
  virtual qlSceneNode* GetCameraNode(int /*view*/) const { return nullptr; }
  virtual bool IsSessionReplaying() const { return false; }
  // The car's race-state out-of-race flag.
  virtual bool IsOutOfRace(const reCar*) const { return false; }
  // The node the car's voices hang under; null: none.
  virtual qlSceneNode* GetCarSceneNode(const reCar*) const { return nullptr; }
};

// One entrant as the manager takes it.
struct soCarSoundEntrant {
  reCar* car;
  int type;        // the entrant's type: 3 a ghost
  int engineType;  // its racing team's engine sound; -1 none
  int player;      // 1, 2 .. for a player's car; 0 otherwise
};

struct soCarSoundSet {
  enum : uint16_t { Mask_SplitScreen = 16, Mask_Replaying = 32 };

  int carIndex;
  float distanceKey;
  uint16_t voiceMask;
  reCar* car;
  reCarPhysics* physics;
  soEngineSound* engine;
  soSkidSound* skid;
  soCollisionSound* collision;
  soDamageSound* damage;
  qlSceneNode* voiceNodeGroup;
  uint8_t skidPriority;
  uint8_t ghost;
  int player;
  int cameraPosition;  // the camera class last given to the engine sound
};

class soCarSoundManager {
 public:
  static constexpr int c_maxSets = 22;

  static void Startup();
  static void Shutdown();
  static soCarSoundManager* s_instance;

  // The meta-game's entrants, each with its car.
  void InitialiseRace();
  // More than 22 entrants is fatal.
  void InitialiseRace(const soCarSoundEntrant* entrants, int count);
  void UninitialiseRace();
  void Update(float dt);
  void SetSubjectCar(reCar* car);
  void SetTeleportForAllSounds();
  void SetReplayVolumeMode(bool on);
  void MuteAll();
  void RestoreAll();
  void StopAll();
  void RescaleEngineLoudness();
  void RescaleSkidLoudness();

  // The manager's reading of the views, session and race state; null: the defaults.
  static void SetHooks(soCarSoundHooks* hooks);
  static soCarSoundHooks& GetHooks();

  int GetActiveSetCount() const { return m_activeSets; }
  const soCarSoundSet& GetSet(int i) const { return *m_sets[i]; }
  int GetCameraClass() const { return m_cameraClass; }
  float GetSlideTimer() const { return m_slideTimer; }
  soEngineSoundDatabase* GetDatabase() const { return m_database; }

 private:
  soCarSoundManager();
  ~soCarSoundManager();
  soCarSoundManager(const soCarSoundManager&) = delete;
  soCarSoundManager& operator=(const soCarSoundManager&) = delete;

  void RankEngineSounds();
  void UpdateEngineSounds();
  void RankSkidSounds();
  void UpdateSkidSounds();
  void UpdateCollisionSounds(float dt);
  // False for a car-to-car contact already sounded this frame or the last.
  bool IsNewCarContact(const mlVector3D& p);
  void UpdateCrowdSlide(float dt);
  void UpdateDamageSounds();
  int CameraClass(int view) const;
  // The set's sounds beside its player's microphone (split screen).
  static mlVector3D BesideMicrophone(int set, float x, float y);

  soCarSoundSet* m_sets[c_maxSets];
  int m_activeSets;
  int m_playerCount;
  soEngineSoundDatabase* m_database;
  float m_slideTimer;
  // The car-to-car contacts sounded this frame and the frame before: each
  // car of a crash reports it, in a pile-up with others between them.
  static constexpr int c_contacts = 4;
  mlVector3D m_carContacts[2][c_contacts];
  int m_carContactCount[2];
  int m_contactFrame;
  int m_cameraClass;
  int m_cameraClass1;

  static soCarSoundHooks* s_hooks;
};
