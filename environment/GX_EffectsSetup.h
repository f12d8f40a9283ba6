#pragma once
// The game's particle managers in the effects group, what feeds them: the
// four wheel sources each wheel drives (spray, stones, big smoke, small smoke
// or dust), the crowd flares lit now and then at random crowd places, and
// carbon-fibre debris from damage. Main thread only.
#include <cstdint>

#include "environment/RE_ParticleKinds.h"
#include "racerender/RE_RenderingInfo.h"

class gxCarWheel;
class reEffectsManagerGroup;

// The start-up set-up: the group, "CrowdFlare", and, when car particle
// effects are switched on, the wheel managers and the debris manager.
reEffectsManagerGroup* gxCreateEffects(bool carParticleEffects);
// The switch from the game's configuration (on without one).
bool gxCarParticleEffectsEnabled();
// Deletes the group (and so every manager) and the debris manager.
void gxDestroyEffects();

// ------------------------------------------------------------ wheel sources

class gxWheelParticleSource {
 public:
  // The owning car's velocity through its wheel; null (or a null wheel):
  // the velocity last given by SetCarVelocity.
  static bool (*s_getCarVelocity)(const gxCarWheel* wheel, mlVector3D* velocity);

  void SetActive(bool on) { m_active = on; }
  bool IsActive() const { return m_active; }
  void SetPosition(const mlVector3D& p) { m_position = p; }
  const mlVector3D& GetPosition() const { return m_position; }
  void SetVelocity(const mlVector3D& v) { m_velocity = v; }
  void SetReleaseInterval(float s) { m_releaseInterval = s; }
  void SetColour(uint32_t argb) { m_colour = argb; }
  void SetCarVelocity(const mlVector3D& v) { m_carVelocity = v; }
  // The wheel widens the spray with speed.
  void SetVelocitySpread(float s) { m_velocitySpread = s; }
  float GetVelocitySpread() const { return m_velocitySpread; }
  reParticleManager* GetManager() const { return m_manager; }
  int GetReleasedThisUpdate() const { return m_released; }
  float GetElapsedTime() const { return m_elapsed; }

  // The sources' own generator: [-1, 1) in steps of 1/128.
  static float Random();
  static void ResetRandom();

 protected:
  gxWheelParticleSource(const char* managerName, gxCarWheel* wheel, float velocitySpread);
  // One frame: released particles step back along the car's path.
  template <typename Release>
  void Step(Release release);
  mlVector3D Jitter(float k);

  reParticleManager* m_manager;
  uint32_t m_colour;
  mlVector3D m_position;
  mlVector3D m_velocity;
  bool m_active;
  float m_elapsed;
  float m_releaseInterval;
  float m_countdown;
  gxCarWheel* m_wheel;
  float m_velocitySpread;
  mlVector3D m_carVelocity;
  int m_released;
};

class gxParticleSource_Spray : public gxWheelParticleSource {
 public:
  gxParticleSource_Spray(const char* managerName, gxCarWheel* wheel);
  void Update();
  static const float s_positionJitter, s_velocitySpread, s_timeStep;
};

class gxParticleSource_Chunk : public gxWheelParticleSource {
 public:
  gxParticleSource_Chunk(const char* managerName, gxCarWheel* wheel);
  void Update();
  void SetVerticalKick(float k) { m_verticalKick = k; }
  static const float s_positionJitter, s_velocitySpread, s_timeStep;

 private:
  float m_verticalKick;
};

class gxParticleSource_BigCloud : public gxWheelParticleSource {
 public:
  gxParticleSource_BigCloud(const char* managerName, gxCarWheel* wheel);
  void Update();
  static const float s_positionJitter, s_velocitySpread, s_timeStep;
};

class gxParticleSource_Cloud : public gxWheelParticleSource {
 public:
  gxParticleSource_Cloud(const char* managerName, gxCarWheel* wheel);
  void Update();
  static const float s_positionJitter, s_velocitySpread, s_timeStep;
};

// A wheel's sources, as the car-effects link hands them to a wheel.
struct gxWheelParticleSources {
  explicit gxWheelParticleSources(gxCarWheel* wheel)
      : smoke("WheelSmallSmoke", wheel),
        dust("WheelSmallDust", wheel),
        chunk("WheelChunk", wheel),
        bigCloud("WheelBigCloud", wheel),
        spray("WheelSprayTail", wheel) {}
  void Update() {
    smoke.Update();
    dust.Update();
    chunk.Update();
    bigCloud.Update();
    spray.Update();
  }
  gxParticleSource_Cloud smoke;
  gxParticleSource_Cloud dust;
  gxParticleSource_Chunk chunk;
  gxParticleSource_BigCloud bigCloud;
  gxParticleSource_Spray spray;
};
gxWheelParticleSources* gxCreateWheelParticleSources(gxCarWheel* wheel);
void gxDestroyWheelParticleSources(gxWheelParticleSources* sources);
// A car's heat haze, in the group while it lives (none without a group).
reParticleEmitter_Shimmer* gxCreateHeatHazeEmitter();
void gxDestroyHeatHazeEmitter(reParticleEmitter_Shimmer* emitter);

// ------------------------------------------------------------ crowd flares

class gxParticleManager_CrowdFlare : public reParticleManager {
 public:
  gxParticleManager_CrowdFlare(const zorString& name, int capacity);
  // A red-orange spark growing into grey smoke that fades.
  void RenderLoop(qlRenderDevicePrimitive* renderer) override;
  static uint32_t FlareColour(float t);

 private:
  float m_endSize;
  qlColor m_startColour;
  qlColor m_endColour;
};

class gxParticleSource_CrowdFlare : public reParticleSource {
 public:
  gxParticleSource_CrowdFlare();
  void ReleaseParticle() override;

 private:
  float m_spread;
};

// Lights three flares at random crowd points for a while now and then.
class gxTrackSideEffectsManager : public reUncullableNodeNoTransform {
 public:
  gxTrackSideEffectsManager();
  ~gxTrackSideEffectsManager() override;
  void Update() override;
  void Render() override {}

  int GetFlareCount() const { return m_flareCount; }
  gxParticleSource_CrowdFlare& GetFlare(int i) { return m_flares[i]; }
  int GetFlareTimer(int i) const { return m_timers[i]; }
  void SetFlareTimer(int i, int frames) { m_timers[i] = frames; }

  static gxTrackSideEffectsManager* s_instance;

 private:
  void Activate(gxParticleSource_CrowdFlare& flare);
  int m_flareCount;
  gxParticleSource_CrowdFlare* m_flares;
  int* m_timers;
  int m_frameCounter;
};

// ------------------------------------------------------------ debris

class gxDebrisEmitter : public reParticleEmitter {
 public:
  struct EmitterData {
    mlVector3D position;
    mlVector3D displacement;
    float remainingTime = 0.0f;
    int particlesPerStep = 0;
    float ageSpread = 0.0f;
    mlVector3D baseVelocity;
    float speedSpread = 0.0f;
    uint32_t colour = 0xFFFF0000u;
    mlVector3D groundNormal;
    float groundDistance = 0.0f;
    EmitterData()
        : position(0, 0, 0), displacement(0, 0, 0), baseVelocity(0, 0, 0), groundNormal(0, 0, 0) {}
  };
  static constexpr int c_recordCount = 10;

  gxDebrisEmitter(const zorString& name, int capacity);
  // Into the next slot of the ring; the eleventh in flight replaces the oldest.
  void Emit(const EmitterData& record);
  void Update() override;
  void Render(const mlMatrix3x4& camera) override;
  virtual void ProcessEmitData(EmitterData& record) {}

  const EmitterData& GetRecord(int i) const { return m_records[i]; }
  int GetNextRecord() const { return m_next; }

 protected:
  EmitterData m_records[c_recordCount];
  int m_next;
};

class gxFibreCarbon_Emitter : public gxDebrisEmitter {
 public:
  gxFibreCarbon_Emitter(const zorString& name, int capacity);
  void RenderLoop(qlRenderDevicePrimitive* renderer) override;
  void CalculatePosition(reParticleBase& p) override;
  void ProcessEmitData(EmitterData& record) override;
};

class gxGlobalDebrisManager {
 public:
  gxGlobalDebrisManager();
  virtual ~gxGlobalDebrisManager();
  // Makes "FibreCarbonDebris" and adds it to the group (which owns it).
  void Initialise(reEffectsManagerGroup* group);
  gxFibreCarbon_Emitter* GetEmitter() const { return m_emitter; }

  static gxGlobalDebrisManager* s_instance;

 private:
  gxFibreCarbon_Emitter* m_emitter;
};
