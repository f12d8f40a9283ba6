/*
 * Keeps short-lived effect particles in a ring of fixed size and hands them to the render device
 * as sprites. A source counts down by its time step and pushes new particles in at m_head. The
 * manager's Update then ages and moves the span from m_tail to m_head, and Render walks the same
 * span. CaptureStateBlock has to run before Render, which replays the block recorded there. The
 * time steps are static, so they are shared by the objects of a class, and the constructors
 * refresh them.
 */
#include "environment/RE_ParticleManager.h"

#include "foundation/ZOR_Debug.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_TextureGroup.h"

float reParticleManager::s_timeStep = 1.0f / 60.0f;
float reParticleSource::s_timeStep = 1.0f / 60.0f;
reRenderedEffectsTexture* reRenderedEffectsTexture::s_instance = nullptr;

namespace {

// Without a region the caller gets back the value it passed in, so a step that was set earlier
// survives.
float reFrameTimeOr(float fallback) {
  return reRegionAndBroadcast::s_instance ? reRegionAndBroadcast::s_instance->m_frameTime : fallback;
}

// One seed serves all sources, so the order in which they release decides which numbers each of
// them gets.
uint32_t s_reParticleSourceSeed = 0;

}  // namespace

// ------------------------------------------------------------ manager

reParticleManager::reParticleManager(const zorString& name, int capacity)
    : m_texture(nullptr),
      m_capacity(capacity > 0 ? capacity : 1),
      m_tail(0),
      m_head(0),
      m_pool(new reParticleBase[capacity > 0 ? capacity : 1]),
      m_size(1.0f),
      m_lifetime(1.0f),
      m_ageRate(1.0f),
      m_pixelBlend(2) {
  m_name = name;
  // The step is static: building one manager changes it for those already running.
  s_timeStep = reFrameTimeOr(s_timeStep);
}

reParticleManager::~reParticleManager() {
  ReleaseStateBlock();
  delete[] m_pool;
}

void reParticleManager::CreateParticle(float age, const mlVector3D& position, const mlVector3D& velocity, int data) {
  // One slot stays empty so that m_head == m_tail can only mean an empty ring. A capacity of 4
  // holds 3 particles, and a capacity of 1 holds none.
  const int next = (m_head + 1) % m_capacity;
  if (next == m_tail) return;
  reParticleBase& p = m_pool[m_head];
  p.x = position.x;
  p.y = position.y;
  p.z = position.z;
  p.vx = velocity.x;
  p.vy = velocity.y;
  p.vz = velocity.z;
  p.data = static_cast<uint32_t>(data);
  p.age = age;
  m_head = next;
}

void reParticleManager::CaptureTextures(qlTextureGroup* group) {
  if (m_texture && group) group->AddTexture(m_texture);
}

void* reParticleManager::CaptureStateBlock(void*) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return nullptr;
  void* block = nullptr;
  {
    // The inner braces end these three scoped objects before the return, so the block has to be
    // created inside them.
    reScopedRenderState textureBlend(4, 2);
    reScopedRenderState filter(7, 1);
    reScopedRenderState addressing(6, 3);
    device->SetRenderState(static_cast<qlRenderState>(8), 0);
    device->SetRenderState(static_cast<qlRenderState>(8), 2);
    device->SetTexture(0, m_texture);
    ReleaseStateBlock();
    block = device->CreateStateBlock();
    m_stateBlock = block;
    if (block) device->GetStateBlock(block);
  }
  return block;
}

// Ages grow by m_ageRate per second. At a rate of 0.5 and a step of 1/60, a particle born at age 0
// reaches 1 after about 120 updates.
void reParticleManager::Update() {
  const float step = m_ageRate * s_timeStep;
  // The end is unwrapped so that one loop covers a ring that has wrapped. With capacity 8, tail 6
  // and head 2 it is 10, and the indices are 6, 7, 0, 1. It stays fixed while m_tail moves, so
  // several expired particles can retire in one pass.
  const int end = m_head < m_tail ? m_head + m_capacity : m_head;
  for (int i = m_tail; i < end; ++i) {
    const int index = i % m_capacity;
    reParticleBase& p = m_pool[index];
    p.age += step;
    if (p.age < 1.0f) {
      CalculatePosition(p);
    } else if (index == m_tail) {
      // Only the oldest dies; younger ones wait at age 1 behind it.
      m_tail = (i + 1) % m_capacity;
    } else {
      // Held at 1, the particle passes the end-of-life test again next time and retires once it
      // has become the tail. Until then it still moves and is drawn.
      p.age = 1.0f;
      CalculatePosition(p);
    }
  }
}

void reParticleManager::CalculatePosition(reParticleBase& p) {
  p.x += p.vx * s_timeStep;
  p.y += p.vy * s_timeStep;
  p.z += p.vz * s_timeStep;
}

// The slots need no clearing, because CreateParticle writes every field of the slot it takes.
void reParticleManager::Reset() { m_tail = m_head = 0; }

void reParticleManager::Render(const mlMatrix3x4&) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  reScopedRenderState addressing(6, 3);
  device->SetStateBlock(m_stateBlock);
  qlRenderDevicePrimitive* renderer = device->GetPrimitiveRenderer();
  if (!renderer) return;
  renderer->PrimitiveStartSpriteSet();
  // The virtual loop runs between the start and end of the sprite set, so an override has only
  // vertices to add.
  RenderLoop(renderer);
  renderer->PrimitiveEndSpriteSet();
}

void reParticleManager::RenderLoop(qlRenderDevicePrimitive* renderer) {
  const int end = m_head < m_tail ? m_head + m_capacity : m_head;
  for (int i = m_tail; i < end; ++i) {
    const reParticleBase& p = m_pool[i % m_capacity];
    renderer->PrimitiveAddSpriteVertex(p.x, p.y, p.z, p.data, m_size);
  }
}

// ------------------------------------------------------------ source

reParticleSource::reParticleSource()
    : m_manager(nullptr),
      m_colour(1.0f, 1.0f, 1.0f, 1.0f),
      m_active(false),
      m_elapsed(0.0f),
      m_releaseInterval(1.0f),
      m_ageSpread(0.0f),
      m_countdown(0.0f) {
  s_timeStep = reFrameTimeOr(s_timeStep);
}

void reParticleSource::Update() {
  if (!m_active) return;
  // The countdown starts at 0, so the first active update with a manager releases at once.
  m_countdown -= s_timeStep;
  m_elapsed += s_timeStep;
  if (!m_manager) return;
  // An interval of zero would keep the loop below from ending. The negated test catches NaN as
  // well.
  if (!(m_releaseInterval > 0.0f))
    zorFATAL("reParticleSource::Update -- the source feeding \"%s\" has release interval %g: it must be above 0",
             m_manager->GetName().c_str(), m_releaseInterval);
  // The remainder carries over, which keeps the average rate exact. From 0, with a step of 1/60
  // and an interval of 0.01, the countdown goes -0.0167, -0.0067, 0.0033: two particles this time.
  while (m_countdown < 0.0f) {
    ReleaseParticle();
    m_countdown += m_releaseInterval;
  }
}

// Channels are expected in 0 to 1. 0.5 gives 127, while 1.01 gives 257, which the mask wraps to 1.
uint32_t reParticleSource::PackColor(const qlColor& c) {
  const uint32_t a = static_cast<uint32_t>(static_cast<int>(c.a * 255.0f)) & 0xFFu;
  const uint32_t r = static_cast<uint32_t>(static_cast<int>(c.r * 255.0f)) & 0xFFu;
  const uint32_t g = static_cast<uint32_t>(static_cast<int>(c.g * 255.0f)) & 0xFFu;
  const uint32_t b = static_cast<uint32_t>(static_cast<int>(c.b * 255.0f)) & 0xFFu;
  return a << 24 | r << 16 | g << 8 | b;
}

// A linear congruential generator. Bits 16 to 23 are used because its low bits repeat after short
// periods. After ResetRandom the seed becomes 12345, those bits are 0, and the first result is -1.
float reParticleSource::Random() {
  s_reParticleSourceSeed = s_reParticleSourceSeed * 1103515245u + 12345u;
  return static_cast<float>(static_cast<int>((s_reParticleSourceSeed >> 16) & 255u) - 128) / 128.0f;
}

void reParticleSource::ResetRandom() { s_reParticleSourceSeed = 0; }

void reParticleSource::ReleaseParticle() {
  if (!m_manager) return;
  const uint32_t colour = PackColor(m_colour);
  const float r = Random();
  // The starting age may be negative, which lengthens the life: a spread of 0.25 gives ages from
  // -0.25 to just under 0.25. The cast is unchecked, so the manager has to be a reParticleManager.
  static_cast<reParticleManager*>(m_manager)->CreateParticle(m_ageSpread * r, m_position, m_velocity,
                                                             static_cast<int>(colour));
}

// ------------------------------------------------------------ rendered effects texture

reRenderedEffectsTexture::reRenderedEffectsTexture(const zorString& name, int width, int height)
    : reTextureRenderSurface(name.c_str(), width, 32, nullptr) {
  (void)height;
  s_instance = this;
}

reRenderedEffectsTexture::~reRenderedEffectsTexture() {
  // An older object destroyed after a newer one was built leaves the newer one registered.
  if (s_instance == this) s_instance = nullptr;
}
