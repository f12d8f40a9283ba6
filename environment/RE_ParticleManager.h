#pragma once
// reParticleManager: an effects manager over a fixed ring of 32-byte
// particles, aged and moved every step and drawn as camera-facing sprites.
// reParticleSource: releases particles into a manager at a fixed interval
// while active. reRenderedEffectsTexture: a render-to-texture singleton.
// No allocation after construction. Main thread only.
#include <cstdint>

#include "environment/RE_EffectsManager.h"
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "racerender/RE_TextureRenderSurface.h"

class qlRenderDevicePrimitive;
class qlTexture;

struct reParticleBase {
  float x, y, z;
  float age;  // 0 at birth, 1 at the end of life
  float vx, vy, vz;
  uint32_t data;  // the kind's: usually a colour 0xAARRGGBB
};
static_assert(sizeof(reParticleBase) == 32, "32-byte particles");

class reParticleManager : public reEffectsManager {
 public:
  reParticleManager(const zorString& name, int capacity);
  ~reParticleManager() override;

  void* CaptureStateBlock(void* previous) override;
  void CaptureTextures(qlTextureGroup* group) override;
  void Update() override;
  void Reset() override;
  void Render(const mlMatrix3x4& camera) override;
  virtual void RenderLoop(qlRenderDevicePrimitive* renderer);
  virtual void CalculatePosition(reParticleBase& p);

  void SetTexture(qlTexture* texture) { m_texture = texture; }
  qlTexture* GetTexture() const { return m_texture; }
  // Dropped silently when the ring is full (it holds capacity - 1).
  void CreateParticle(float age, const mlVector3D& position, const mlVector3D& velocity, int data);

  int GetCapacity() const { return m_capacity; }
  int GetTail() const { return m_tail; }
  int GetHead() const { return m_head; }
  int GetLiveCount() const { return m_head >= m_tail ? m_head - m_tail : m_head + m_capacity - m_tail; }
  const reParticleBase& GetParticle(int index) const { return m_pool[index]; }
  void SetSize(float size) { m_size = size; }
  float GetSize() const { return m_size; }
  void SetLifetime(float seconds) { m_lifetime = seconds; }
  float GetLifetime() const { return m_lifetime; }
  void SetAgeRate(float perSecond) { m_ageRate = perSecond; }
  float GetAgeRate() const { return m_ageRate; }
  void SetPixelBlend(int mode) { m_pixelBlend = mode; }
  int GetPixelBlend() const { return m_pixelBlend; }

  static float s_timeStep;

 protected:
  qlTexture* m_texture;
  int m_capacity;
  int m_tail;
  int m_head;
  reParticleBase* m_pool;
  float m_size;
  float m_lifetime;
  float m_ageRate;
  int m_pixelBlend;
};

class reParticleSource {
 public:
  reParticleSource();
  virtual ~reParticleSource() {}
  virtual void Update();
  virtual void ReleaseParticle();

  // Must be a particle manager; null clears it.
  void SetEffectsManager(reEffectsManager* manager) { m_manager = manager; }
  reEffectsManager* GetEffectsManager() const { return m_manager; }
  void SetColor(const qlColor& c) { m_colour = c; }
  void SetPosition(const mlVector3D& p) { m_position = p; }
  const mlVector3D& GetPosition() const { return m_position; }
  void SetVelocity(const mlVector3D& v) { m_velocity = v; }
  void SetActive(bool on) { m_active = on; }
  bool IsActive() const { return m_active; }
  void SetElapsedTime(float t) { m_elapsed = t; }
  float GetElapsedTime() const { return m_elapsed; }
  void SetReleaseInterval(float seconds) { m_releaseInterval = seconds; }
  void SetAgeSpread(float spread) { m_ageSpread = spread; }

  // 0xAARRGGBB, each channel times 255 truncated to its low 8 bits.
  static uint32_t PackColor(const qlColor& c);
  // The sources' shared generator: [-1, 1) in steps of 1/128.
  static float Random();
  static void ResetRandom();

  static float s_timeStep;

 protected:
  reEffectsManager* m_manager;
  qlColor m_colour;
  mlVector3D m_position;
  mlVector3D m_velocity;
  bool m_active;
  float m_elapsed;
  float m_releaseInterval;
  float m_ageSpread;
  float m_countdown;
};

class reRenderedEffectsTexture : public reTextureRenderSurface {
 public:
  // The surface is square on this host: its side is the width.
  reRenderedEffectsTexture(const zorString& name, int width, int height);
  ~reRenderedEffectsTexture() override;
  static reRenderedEffectsTexture* s_instance;
};
