#pragma once
// The sounds of the race's surroundings: the track's ambient and crowd zones
// from its placement file, the crowd's loudness following its excitement, the
// crowd's gasp after a heavy crash, rain, thunder, the television helicopter
// and the pit lane's klaxon and entry alarm.
#include <vector>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class reSoundNode;
class soCrowdSound;
class soEnvironmentSound;

// What the manager reads from the game views and the track's animations,
// which are built above it. Each may be null.
struct soEnvironmentSoundHooks {
  // The first game view's camera position; null or false: the origin.
  static bool (*s_getListenerPosition)(mlVector3D* position);
  // Two game views (split screen): every crowd zone sounds. Null: one view.
  static bool (*s_twoViewsActive)();
  // The track's helicopter takes its rotor sound, or lets it go (null
  // node) at session end. Null hook: no helicopter.
  static void (*s_attachHelicopterSound)(reSoundNode* node);
  // The rain's intensity, 0 to 1; null: the world environment's.
  static float (*s_getRainIntensity)();
  static void Reset();
};

typedef int CrowdExcitementLevel;

class soEnvironmentalSoundManager {
 public:
  static constexpr int c_maxZones = 30;
  static constexpr int c_nearestCrowdZones = 5;

  static void Startup();
  static void Shutdown();
  static soEnvironmentalSoundManager* s_instance;

  // "bin" or "txt" by the extension, from the archives only; false when the
  // file is not there (the track then has no zones).
  bool LoadSoundPlacements(const zorString& path);
  // The placement file, read or written. Counts outside 0-30, or records
  // the file does not hold, are fatal, naming the file.
  void Serialise(bqSerialiser& s);
  void InitialiseRace();
  void UninitialiseRace();
  void RestartRace() {}
  void Update(float dt);
  void SetCrowdLevel(CrowdExcitementLevel level, float time);
  void PlayCrowdSound_Ooh();
  void PlayThunder();
  void PlayPitKlaxon();
  void PlayEnterPitAlarm();
  void StopAmbientSounds();
  void StopAll();
  void MuteAll();
  void RestoreAll();
  void RescaleAll();

  // Zones made in place (the track generator, tests); the manager owns them.
  void AddCrowdZone(soCrowdSound* zone) { m_crowd.push_back(zone); }
  void AddAmbientZone(soEnvironmentSound* zone) { m_ambient.push_back(zone); }
  void SetPitSiren(const mlVector3D& position, float minDistance) {
    m_pitSirenPosition = position;
    m_pitSirenMinDistance = minDistance;
  }

  const std::vector<soCrowdSound*>& CrowdZones() const { return m_crowd; }
  const std::vector<soEnvironmentSound*>& AmbientZones() const { return m_ambient; }
  const mlVector3D& GetPitSirenPosition() const { return m_pitSirenPosition; }
  float GetPitSirenMinDistance() const { return m_pitSirenMinDistance; }
  float GetPassiveCurrent() const { return m_passiveCurrent; }
  float GetAggressiveCurrent() const { return m_aggressiveCurrent; }
  float GetPassiveTarget() const { return m_passiveTarget; }
  float GetAggressiveTarget() const { return m_aggressiveTarget; }
  float GetBlendTimeLeft() const { return m_blendTime; }
  reSoundNode* GetGaspNode() const { return m_gasp; }
  reSoundNode* GetRainNode() const { return m_rain; }
  reSoundNode* GetThunderNode() const { return m_thunder; }
  reSoundNode* GetHelicopterNode() const { return m_helicopter; }
  reSoundNode* GetPitNode() const { return m_pit; }

 private:
  soEnvironmentalSoundManager();
  ~soEnvironmentalSoundManager();
  void DeleteZones();
  std::vector<reSoundNode*> FixedNodes() const;

  std::vector<soCrowdSound*> m_crowd;
  std::vector<soEnvironmentSound*> m_ambient;
  reSoundNode* m_gasp;
  reSoundNode* m_rain;
  reSoundNode* m_thunder;
  reSoundNode* m_helicopter;
  reSoundNode* m_pit;
  mlVector3D m_pitSirenPosition;
  float m_pitSirenMinDistance;
  float m_passiveTarget, m_passiveCurrent, m_aggressiveTarget, m_aggressiveCurrent;
  float m_blendTime;
};
