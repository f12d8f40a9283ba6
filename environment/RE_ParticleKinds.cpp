/*
 * Gives each kind of particle its motion and its size and opacity over age, on top of the ring
 * pool kept by the base manager. CalculatePosition moves one particle, while RenderLoop walks the
 * live ones from the oldest and adds one sprite vertex for each. Spray and heat haze also supply
 * their own Render, which swaps the shader block of the sprite vertex format between PreRender and
 * PostRender. Emitters release particles from a countdown in Update before the base update runs.
 * They all draw from one random seed, so each draw by one emitter shifts the numbers the next one
 * gets.
 */
#include "environment/RE_ParticleKinds.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_Shader.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_Shaders.h"

uint32_t g_shadersForSpray = 0;
qlShaderGroup* reParticleManager_Spray::s_trackShaderGroup = nullptr;

namespace {

uint32_t s_reParticleEmitterSeed = 0;

void rePlainMove(reParticleBase& p) {
  p.x += p.vx * reParticleManager::s_timeStep;
  p.y += p.vy * reParticleManager::s_timeStep;
  p.z += p.vz * reParticleManager::s_timeStep;
}

// The envelope kinds default their peak to half the life.
void reInitEnvelope(reParticleEnvelope& e, float lifetime, float ageRate) {
  e.startSize = 0.2f;
  e.sizeGrowth = 1.0f - e.startSize;
  e.peakOpacity = 1.0f;
  // With an age rate of 1 / lifetime this is 0.5, whatever the lifetime: 2 seconds at rate 0.5
  // gives 2 / 2 * 0.5, and both slopes become 2. The peak must lie strictly between 0 and 1, as
  // both slopes divide by its distance from an end.
  e.peakAge = lifetime / 2.0f * ageRate;
  e.riseSlope = 1.0f / e.peakAge;
  e.fallSlope = e.peakOpacity / (1.0f - e.peakAge);
}

// Walks the live ring from the oldest.
template <typename F>
void reForEachLive(reParticleBase* pool, int capacity, int tail, int head, F f) {
  // A head below the tail means the ring has wrapped, so the end is pushed past the capacity and
  // the index is taken modulo it. With capacity 8, tail 6 and head 2, the end is 10 and the places
  // visited are 6, 7, 0, 1. Equal head and tail visit nothing.
  const int end = head < tail ? head + capacity : head;
  for (int i = tail; i < end; ++i) f(pool[i % capacity]);
}

}  // namespace

uint32_t reParticleAlpha(uint32_t rgb, float opacity) {
  // Goes through int because converting a negative float straight to unsigned is undefined. An
  // opacity of 0.5 gives 127; values outside 0 to 1 wrap round in the byte, so callers must keep
  // within that range. The alpha already in rgb is discarded.
  const uint32_t a = static_cast<uint32_t>(static_cast<int>(255.0f * opacity)) & 0xFFu;
  return (rgb & 0x00FFFFFFu) | a << 24;
}

// ------------------------------------------------------------ gravity

reParticleManager_Gravity::reParticleManager_Gravity(const zorString& name, int capacity)
    : reParticleManager(name, capacity), m_gravityScale(1.0f), m_renderSeed(0) {}

void reParticleManager_Gravity::CalculatePosition(reParticleBase& p) {
  // Position moves with the old velocity, and gravity then changes the velocity for the next step.
  // With a step of 0.02, scale 1 and vz 1, z rises by 0.02 and vz drops to 0.804.
  rePlainMove(p);
  p.vz -= 9.8f * m_gravityScale * s_timeStep;
}

void reParticleManager_Gravity::RenderLoop(qlRenderDevicePrimitive* renderer) {
  // Restarted on each draw so that the sequence of sizes repeats from frame to frame; a seed
  // carried over would make the sprites flicker in size.
  m_renderSeed = 0;
  reForEachLive(m_pool, m_capacity, m_tail, m_head, [&](const reParticleBase& p) {
    // A different multiplier from the other generators: sizes stay tied to ring places.
    m_renderSeed = static_cast<int>(static_cast<uint32_t>(m_renderSeed) * 1103515713u + 12345u);
    // The low seven bits give a factor from 0.5 up to just under 1.5. The first particle has seed
    // 12345, whose low bits are 57, so its factor is 0.5 + 57 / 128, about 0.945.
    const float size = m_size * (0.5f + static_cast<float>(m_renderSeed & 127) / 128.0f);
    renderer->PrimitiveAddSpriteVertex(p.x, p.y, p.z, p.data, size);
  });
}

// ------------------------------------------------------------ dilate

reParticleManager_Dilate::reParticleManager_Dilate(const zorString& name, int capacity)
    : reParticleManager(name, capacity) {
  reInitEnvelope(m_envelope, m_lifetime, m_ageRate);
}

void reParticleManager_Dilate::CalculatePosition(reParticleBase& p) { rePlainMove(p); }

void reParticleManager_Dilate::RenderLoop(qlRenderDevicePrimitive* renderer) {
  reForEachLive(m_pool, m_capacity, m_tail, m_head, [&](const reParticleBase& p) {
    // Size is linear in age: with the default envelope it goes from 0.2 at birth to 1.0 at age 1.
    const float t = p.age;
    renderer->PrimitiveAddSpriteVertex(p.x, p.y, p.z, reParticleAlpha(p.data, m_envelope.Opacity(t)),
                                       m_envelope.startSize + m_envelope.sizeGrowth * t);
  });
}

// ------------------------------------------------------------ dust

reParticleManager_Dust::reParticleManager_Dust(const zorString& name, int capacity)
    : reParticleManager(name, capacity) {
  reInitEnvelope(m_envelope, m_lifetime, m_ageRate);
}

void reParticleManager_Dust::CalculatePosition(reParticleBase& p) { rePlainMove(p); }

float reParticleManager_Dust::Opacity(float t) const {
  const reParticleEnvelope& e = m_envelope;
  // After the peak the fall runs at 1.5 times the envelope's slope until age 0.5, and at half of
  // it from there on. With a peak of 1 at age 0.2 the slope is 1.25, so opacity is 0.625 at age
  // 0.4 and 0.125 at age 0.9. A peak age of 0.5 or more leaves the middle stage unused.
  if (t < e.peakAge) return t * e.riseSlope;
  if (t < 0.5f) return e.peakOpacity - 1.5f * e.fallSlope * (t - e.peakAge);
  return 0.25f * e.peakOpacity - 0.5f * e.fallSlope * (t - 0.5f - e.peakAge);
}

void reParticleManager_Dust::RenderLoop(qlRenderDevicePrimitive* renderer) {
  reForEachLive(m_pool, m_capacity, m_tail, m_head, [&](const reParticleBase& p) {
    // Size follows the square of age, so dust spreads slowly at first: 0.4 at half its life with
    // the default envelope, where linear growth would give 0.6.
    const float t = p.age;
    renderer->PrimitiveAddSpriteVertex(p.x, p.y, p.z, reParticleAlpha(p.data, Opacity(t)),
                                       m_envelope.startSize + m_envelope.sizeGrowth * t * t);
  });
}

// ------------------------------------------------------------ spray

reParticleManager_Spray::reParticleManager_Spray(const zorString& name, int capacity)
    : reParticleManager(name, capacity), m_weatherOpacity(0.25f), m_colour(0xFFFFFFFFu), m_savedShaderBlock(0) {
  reInitEnvelope(m_envelope, m_lifetime, m_ageRate);
}

void reParticleManager_Spray::CalculatePosition(reParticleBase& p) { rePlainMove(p); }

float reParticleManager_Spray::WeatherOpacity(float s) {
  // The ramp meets its limits at sky states 0.54 and 0.7; between them, 0.6 gives 0.325.
  const float v = 1.25f * s - 0.425f;
  return v < 0.25f ? 0.25f : (v > 0.45f ? 0.45f : v);
}

void reParticleManager_Spray::RenderLoop(qlRenderDevicePrimitive* renderer) {
  // Read once per draw, so every particle in the set shares the same weather factor.
  m_weatherOpacity = WeatherOpacity(reEnvironmentLink::SkyState());
  reForEachLive(m_pool, m_capacity, m_tail, m_head, [&](const reParticleBase& p) {
    const float t = p.age;
    // Opacity is looked up at the squared age, which delays the peak: a peak age of 0.5 is reached
    // at an age of about 0.71. Size still uses the plain age.
    const float u = t * t;
    float d;
    static_assert(sizeof d == sizeof p.data, "the spray's size factor is a float word");
    // For spray the data word holds the bits of a float size factor, not a colour, so whoever
    // creates the particle must store it that way. Copying the bytes avoids an aliasing violation,
    // and the colour comes from m_colour instead.
    std::memcpy(&d, &p.data, sizeof d);
    renderer->PrimitiveAddSpriteVertex(p.x, p.y, p.z, reParticleAlpha(m_colour, m_weatherOpacity * m_envelope.Opacity(u)),
                                       m_envelope.startSize + d * m_envelope.sizeGrowth * t);
  });
}

void reParticleManager_Spray::PreRender() {
  qlShaderGroup* group = s_trackShaderGroup;
  if (!group && qlRenderDeviceBase::s_instance) group = qlRenderDeviceBase::s_instance->GetShaderGroup();
  if (!group) return;
  // The current block has to be saved before it is replaced, since PostRender puts this value
  // back. PostRender picks its group again by the same rule, so neither the track group nor the
  // device's group may change between the two calls.
  m_savedShaderBlock = group->GetVertexFormatShaderBlock(c_reSpriteVertexFormat);
  group->SetVertexFormatShaderBlock(c_reSpriteVertexFormat, g_shadersForSpray);
}

void reParticleManager_Spray::PostRender() {
  qlShaderGroup* group = s_trackShaderGroup;
  if (!group && qlRenderDeviceBase::s_instance) group = qlRenderDeviceBase::s_instance->GetShaderGroup();
  if (group) group->SetVertexFormatShaderBlock(c_reSpriteVertexFormat, m_savedShaderBlock);
}

void reParticleManager_Spray::Render(const mlMatrix3x4&) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  reScopedRenderState addressing(6, 3);
  device->SetStateBlock(m_stateBlock);
  PreRender();
  qlRenderDevicePrimitive* renderer = device->GetPrimitiveRenderer();
  if (renderer) {
    renderer->PrimitiveStartSpriteSet();
    RenderLoop(renderer);
    renderer->PrimitiveEndSpriteSet();
  }
  // Outside the renderer test, so the swapped shader block is put back even when nothing was
  // drawn. The addressing state is restored after this, when the scope ends.
  PostRender();
}

// ------------------------------------------------------------ emitter

reParticleEmitter::reParticleEmitter(const zorString& name, int capacity)
    : reParticleManager(name, capacity),
      m_colour(1.0f, 1.0f, 1.0f, 1.0f),
      m_active(false),
      m_releaseInterval(0.0f),
      m_riseFactor(1.0f),
      m_ageSpread(0.0f),
      m_countdown(0.0f),
      m_warnedInterval(false) {}

float reParticleEmitter::Random() {
  // Bits 16 to 23 of the seed are used, shifted from 0..255 to -128..127. After a reset the seed
  // becomes 12345, whose upper bits are zero, so the first number is -1.
  s_reParticleEmitterSeed = s_reParticleEmitterSeed * 1103515245u + 12345u;
  return static_cast<float>(static_cast<int>((s_reParticleEmitterSeed >> 16) & 255u) - 128) / 128.0f;
}

void reParticleEmitter::ResetRandom() { s_reParticleEmitterSeed = 0; }

void reParticleEmitter::Update() {
  // The countdown stands still while the emitter is inactive. A long step releases several
  // particles to catch up: from 0.01 with a step of 0.1 and an interval of 0.05, it falls to
  // -0.09, releases two and ends at 0.01.
  if (m_active) m_countdown -= s_timeStep;
  if (m_countdown < 0.0f) {
    if (m_releaseInterval > 0.0f) {
      while (m_countdown < 0.0f) {
        ReleaseParticle();
        m_countdown += m_releaseInterval;
      }
    } else if (!m_warnedInterval) {
      // A countdown that never climbs back would loop for ever.
      m_warnedInterval = true;
      zorTraceOutput("reParticleEmitter::Update -- \"%s\" has release interval %g: it releases nothing\n",
                     m_name.c_str(), m_releaseInterval);
    }
  }
  reParticleManager::Update();
}

void reParticleEmitter::ReleaseParticle() {
  const uint32_t colour = reParticleSource::PackColor(m_colour);
  // One number is drawn even when the age spread is 0, so each release moves the shared sequence
  // on by one. The number can be negative, and so can the starting age.
  const float r = Random();
  CreateParticle(m_ageSpread * r, m_position, m_velocity, static_cast<int>(colour));
}

// ------------------------------------------------------------ heat haze

reParticleEmitter_Shimmer::reParticleEmitter_Shimmer(const zorString& name, int capacity)
    : reParticleEmitter(name, capacity),
      m_savedShaderBlock(0),
      m_smudgeShaderBlock(0),
      m_positionJitter(0.01f),
      m_startAge(0.0f),
      m_velocitySpread(0.3f) {
  m_active = false;
  m_velocity = mlVector3D(0.0f, 0.0f, 0.2f);
  m_releaseInterval = 0.05f;
  m_riseFactor = 0.5f;
  // The block is fetched right after the two shaders are selected. Without a device at
  // construction it stays 0, and no later call here builds it.
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    device->SetShader(0, reGetShader("ShaderTransformSpriteSmudge"));
    device->SetShader(1, nullptr);
    m_smudgeShaderBlock = device->GetShaderBlock();
  }
}

void reParticleEmitter_Shimmer::ReleaseParticle() {
  // Drawn into locals because the order in which call arguments are evaluated is not fixed, and
  // the shared sequence would then depend on the compiler.
  const float r1 = Random();
  const float r2 = Random();
  CreateParticle(m_startAge, m_position, mlVector3D(m_velocitySpread * r2, m_velocitySpread * r1, 0.5f * m_riseFactor),
                 static_cast<int>(0xFFFFFFFFu));
}

void reParticleEmitter_Shimmer::CalculatePosition(reParticleBase& p) {
  const float r1 = Random();
  const float r2 = Random();
  const float r3 = Random();
  // The place is worked out afresh from the emitter's present position, so the haze travels with
  // it. The particle's own velocity fields act here as a fixed offset, and only the emitter's
  // velocity is multiplied by time. With a lifetime of 2 and an age of 0.5, one second has passed
  // and z has risen 0.2 above that offset, give or take the jitter.
  const float seconds = p.age * m_lifetime;
  p.x = m_position.x + p.vx + m_positionJitter * r1 + m_velocity.x * seconds;
  p.y = m_position.y + p.vy + m_positionJitter * r2 + m_velocity.y * seconds;
  p.z = m_position.z + p.vz + m_positionJitter * r3 + m_velocity.z * seconds;
}

void* reParticleEmitter_Shimmer::CaptureStateBlock(void*) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return nullptr;
  void* block = nullptr;
  {
    // These states must be in force when the block is captured below. The inner braces end their
    // scope before the return, so the device gets its earlier values back in reverse order.
    reScopedRenderState pixelBlend(8, m_pixelBlend);
    reScopedRenderState textureBlend(4, 2);
    reScopedRenderState filter(7, 1);
    reScopedRenderState addressing(6, 3);
    qlTexture* frame = nullptr;
    if (qlRenderScheme* scheme = device->GetRenderScheme())
      if (qlFrameBuffer* buffer = scheme->GetFrameBuffer(qlFrameBufferStatus_Back)) frame = buffer->GetTexture();
    device->SetTexture(0, frame);
    // The old block goes first, because m_stateBlock is about to be overwritten and its handle
    // would be lost.
    ReleaseStateBlock();
    block = device->CreateStateBlock();
    m_stateBlock = block;
    if (block) device->GetStateBlock(block);
  }
  return block;
}

void reParticleEmitter_Shimmer::PreRender() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlShaderGroup* group = device ? device->GetShaderGroup() : nullptr;
  if (!group) return;
  // Unlike the spray, this swaps the block in the device's current group only and takes no notice
  // of a track group.
  m_savedShaderBlock = group->GetVertexFormatShaderBlock(c_reSpriteVertexFormat);
  group->SetVertexFormatShaderBlock(c_reSpriteVertexFormat, m_smudgeShaderBlock);
}

void reParticleEmitter_Shimmer::PostRender() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlShaderGroup* group = device ? device->GetShaderGroup() : nullptr;
  if (group) group->SetVertexFormatShaderBlock(c_reSpriteVertexFormat, m_savedShaderBlock);
}

void reParticleEmitter_Shimmer::Render(const mlMatrix3x4&) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  reScopedRenderState addressing(6, 3);
  device->SetStateBlock(m_stateBlock);
  PreRender();
  qlRenderDevicePrimitive* renderer = device->GetPrimitiveRenderer();
  if (renderer) {
    renderer->PrimitiveStartSpriteSet();
    // This class has no RenderLoop of its own, so the inherited one draws the sprites; the haze
    // look comes from the swapped shader block and the state block set above.
    RenderLoop(renderer);
    renderer->PrimitiveEndSpriteSet();
  }
  PostRender();
}
