#pragma once
// The particle manager kinds: falling chunks, wheel spray, dust and growing
// smoke differ only in motion and in how size and opacity follow age. An
// emitter releases its own particles from one place; the heat-haze emitter
// draws them with a distortion sprite shader over the frame buffer.
// Main thread only.
#include <cstdint>

#include "environment/RE_ParticleManager.h"

class qlShaderGroup;

// The sprite vertex format the spray and heat-haze shader blocks replace.
constexpr int c_reSpriteVertexFormat = 13;

// Built at start-up with the dual-transform sprite program; 0 until then.
extern uint32_t g_shadersForSpray;

class reParticleManager_Gravity : public reParticleManager {
 public:
  reParticleManager_Gravity(const zorString& name, int capacity);
  void RenderLoop(qlRenderDevicePrimitive* renderer) override;
  void CalculatePosition(reParticleBase& p) override;
  void SetGravityScale(float s) { m_gravityScale = s; }
  float GetGravityScale() const { return m_gravityScale; }

 protected:
  float m_gravityScale;
  int m_renderSeed;
};

// Opacity rises to a peak at the peak age and falls to 0 at age 1.
struct reParticleEnvelope {
  float startSize = 0.2f;
  float sizeGrowth = 0.8f;
  float peakOpacity = 1.0f;
  float peakAge = 0.5f;
  float riseSlope = 2.0f;
  float fallSlope = 2.0f;
  // After changing the peak opacity or peak age.
  void Recompute() {
    riseSlope = peakOpacity / peakAge;
    fallSlope = peakOpacity / (1.0f - peakAge);
  }
  float Opacity(float t) const { return t < peakAge ? t * riseSlope : peakOpacity - fallSlope * (t - peakAge); }
};

// The colour's alpha byte from an opacity: truncated, low 8 bits, unclamped.
uint32_t reParticleAlpha(uint32_t rgb, float opacity);

class reParticleManager_Dilate : public reParticleManager {
 public:
  reParticleManager_Dilate(const zorString& name, int capacity);
  void RenderLoop(qlRenderDevicePrimitive* renderer) override;
  void CalculatePosition(reParticleBase& p) override;
  reParticleEnvelope& Envelope() { return m_envelope; }

 protected:
  reParticleEnvelope m_envelope;
};

class reParticleManager_Dust : public reParticleManager {
 public:
  reParticleManager_Dust(const zorString& name, int capacity);
  void RenderLoop(qlRenderDevicePrimitive* renderer) override;
  void CalculatePosition(reParticleBase& p) override;
  reParticleEnvelope& Envelope() { return m_envelope; }
  // Dust fades in two stages after its peak.
  float Opacity(float t) const;

 protected:
  reParticleEnvelope m_envelope;
};

class reParticleManager_Spray : public reParticleManager {
 public:
  reParticleManager_Spray(const zorString& name, int capacity);
  void Render(const mlMatrix3x4& camera) override;
  void RenderLoop(qlRenderDevicePrimitive* renderer) override;
  void CalculatePosition(reParticleBase& p) override;
  void PreRender();
  void PostRender();
  reParticleEnvelope& Envelope() { return m_envelope; }
  void SetColour(uint32_t rgb) { m_colour = rgb; }
  uint32_t GetColour() const { return m_colour; }
  float GetWeatherOpacity() const { return m_weatherOpacity; }
  // Heavier skies show more spray, within limits.
  static float WeatherOpacity(float skyState);

  // The track's shader group, whose sprite block is swapped while drawing;
  // null uses the device's current group.
  static qlShaderGroup* s_trackShaderGroup;

 protected:
  reParticleEnvelope m_envelope;
  float m_weatherOpacity;
  uint32_t m_colour;
  uint32_t m_savedShaderBlock;
};

class reParticleEmitter : public reParticleManager {
 public:
  reParticleEmitter(const zorString& name, int capacity);
  void Update() override;
  virtual void ReleaseParticle();

  void SetColor(const qlColor& c) { m_colour = c; }
  void SetPosition(const mlVector3D& p) { m_position = p; }
  const mlVector3D& GetPosition() const { return m_position; }
  void SetVelocity(const mlVector3D& v) { m_velocity = v; }
  void SetActive(bool on) { m_active = on; }
  bool IsActive() const { return m_active; }
  void SetReleaseInterval(float seconds) { m_releaseInterval = seconds; }
  float GetReleaseInterval() const { return m_releaseInterval; }
  void SetRiseFactor(float f) { m_riseFactor = f; }
  void SetAgeSpread(float s) { m_ageSpread = s; }
  float GetCountdown() const { return m_countdown; }

  // The emitter family's generator: [-1, 1) in steps of 1/128.
  static float Random();
  static void ResetRandom();

 protected:
  qlColor m_colour;
  mlVector3D m_position;
  mlVector3D m_velocity;
  bool m_active;
  float m_releaseInterval;
  float m_riseFactor;
  float m_ageSpread;
  float m_countdown;
  bool m_warnedInterval;
};

class reParticleEmitter_Shimmer : public reParticleEmitter {
 public:
  reParticleEmitter_Shimmer(const zorString& name, int capacity);
  void* CaptureStateBlock(void* previous) override;
  void Render(const mlMatrix3x4& camera) override;
  void CalculatePosition(reParticleBase& p) override;
  void ReleaseParticle() override;
  void PreRender();
  void PostRender();

 protected:
  uint32_t m_savedShaderBlock;
  uint32_t m_smudgeShaderBlock;
  float m_positionJitter;
  float m_startAge;
  float m_velocitySpread;
};
