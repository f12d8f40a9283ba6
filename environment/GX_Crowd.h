#pragma once
// The crowd's one excitement level for the race, its fall back to calm when
// nothing happens, the rate of photographers' flashes it gives, the flash
// sprites in the grandstands and the crowd positions of "CrowdPoints.cpd".
// Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "racerender/RE_RenderingInfo.h"

class bqStream;
class mlRandomGeneratorRange;
class qlTexture;

// The generator the crowd's flashes, points and flares draw from; null (the
// game's case): the general one, mlRandom. Tools that must keep the general
// sequence for other draws give the crowd its own.
extern mlRandomGeneratorRange* g_gxCrowdRandom;
mlRandomGeneratorRange& gxCrowdRandom();

// 0 no reaction, 1 calm (the level boredom returns to), 4 the most excited.
typedef int CrowdExcitementLevel;

class coCrowdExcitementManager {
 public:
  coCrowdExcitementManager();
  ~coCrowdExcitementManager();

  static void Startup();
  static void Shutdown();

  // Per session, before the session sets level 1.
  void InitialiseRace();
  // Dropped while changes are disabled.
  void SetCrowdLevel(CrowdExcitementLevel level, float transitionTime);
  CrowdExcitementLevel GetCrowdLevel() const { return m_level; }
  float GetCrowdBoredomTimeout() const { return m_boredomTimeout; }
  void SetCrowdBoredomTimeout(float seconds) { m_boredomTimeout = seconds; }
  void DisableCrowdLevelChangesForTimePeriod(float seconds);
  void EnableCrowdLevelChanges(bool enable);
  bool AreChangesEnabled() const { return m_changesEnabled != 0; }
  float GetUnchangedTime() const { return m_unchangedTime; }
  void Update(float dt);

  static coCrowdExcitementManager* s_instance;

 private:
  CrowdExcitementLevel m_level;
  CrowdExcitementLevel m_previousLevel;
  float m_unchangedTime;
  uint8_t m_changesEnabled;
  float m_lockTimer;
  float m_boredomTimeout;
};

class gxCameraExcitementManager {
 public:
  gxCameraExcitementManager();
  ~gxCameraExcitementManager();
  static gxCameraExcitementManager* GetInstance() { return s_instance; }

  void SetCrowdExcitement(CrowdExcitementLevel level, float transitionTime);
  void Update(float dt);
  float GetRate() const { return m_rate; }
  float GetTargetRate() const { return m_targetRate; }
  float GetApproachFactor() const { return m_approach; }

  static gxCameraExcitementManager* s_instance;

 private:
  float m_rate;
  float m_targetRate;
  float m_carried;
  float m_approach;
};

struct CameraFlash {
  mlVector3D position;
  float size = 0.0f;
  int kind = 0;        // 0 single, 1 slow, 2 double
  float life = 0.0f;   // 1 at birth; free at 0 or less
};

class reCameraFlasher : public reUncullableNodeNoTransform {
 public:
  // The texture from the archive under its current directory; null: none.
  reCameraFlasher(int count, const char* texture);
  ~reCameraFlasher() override;

  // Into the first free flash; none free: dropped.
  void AddFlash(const mlVector3D& position);
  void UpdateFlashes();
  void Render() override;
  void Optimise(qlSceneOptimiserInfo& info) override;

  int GetLiveCount() const;
  const std::vector<CameraFlash>& GetFlashes() const { return m_flashes; }
  void SetTexture(qlTexture* t) { m_texture = t; }

  static reCameraFlasher* s_instance;

 private:
  std::vector<CameraFlash> m_flashes;
  qlTexture* m_texture;
  void* m_stateBlock;
};

// "CrowdPoints.cpd": int32 count, then count records of int16 x, y, z in
// eighths (x, y) and 256ths (z) of a metre, little-endian.
class reCrowdPoints {
 public:
  explicit reCrowdPoints(const zorString& directory);
  ~reCrowdPoints();

  // directory + "/" + name; false when missing, short or malformed.
  bool Load(const zorString& name);
  // Reads (allocating the points) or writes the file body.
  void StreamData(bqStream& stream);

  int GetPointCount() const { return static_cast<int>(m_data->raw.size() / 3); }
  mlVector3D GetPoint(int i) const;
  // A point picked by a fresh draw of the general generator.
  mlVector3D GetRandomPoint() const;
  // Writing: the raw values (positions in metres are rounded to the units).
  void SetPoints(const std::vector<mlVector3D>& points);

  static reCrowdPoints* s_instance;

 private:
  struct Data {
    std::vector<int16_t> raw;  // x, y, z per point
    zorString directory;
  };
  Data* m_data;
};
