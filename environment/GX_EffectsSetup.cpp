/*
 * Sets up the race's particle managers and the sources that feed them. gxCreateEffects builds the
 * group and names each manager. Wheel and flare sources look their manager up by name once, in
 * their constructors, so the group must exist before they do. On each frame a wheel source's
 * Update goes through Step, which turns elapsed time into releases and calls CreateParticle on the
 * manager. Crowd flares are lit by gxTrackSideEffectsManager on a timer, while debris comes from a
 * small ring of emission records that live fragments keep referring to by slot.
 */
#include "environment/GX_EffectsSetup.h"

#include <cstring>

#include "car/RE_TrackPhysicsData.h"
#include "environment/GX_Crowd.h"
#include "environment/RE_EffectsManager.h"
#include "foundation/ML_Random.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"

bool (*gxWheelParticleSource::s_getCarVelocity)(const gxCarWheel*, mlVector3D*) = nullptr;
gxTrackSideEffectsManager* gxTrackSideEffectsManager::s_instance = nullptr;
gxGlobalDebrisManager* gxGlobalDebrisManager::s_instance = nullptr;

const float gxParticleSource_Spray::s_positionJitter = 0.2f;
const float gxParticleSource_Spray::s_velocitySpread = 0.4f;
const float gxParticleSource_Spray::s_timeStep = 1.0f / 60.0f;
const float gxParticleSource_Chunk::s_positionJitter = 0.2f;
const float gxParticleSource_Chunk::s_velocitySpread = 0.2f;
const float gxParticleSource_Chunk::s_timeStep = 1.0f / 60.0f;
const float gxParticleSource_BigCloud::s_positionJitter = 0.05f;
const float gxParticleSource_BigCloud::s_velocitySpread = 5.0f / 18.0f;
const float gxParticleSource_BigCloud::s_timeStep = 1.0f / 60.0f;
const float gxParticleSource_Cloud::s_positionJitter = 0.05f;
const float gxParticleSource_Cloud::s_velocitySpread = 5.0f / 18.0f;
const float gxParticleSource_Cloud::s_timeStep = 1.0f / 60.0f;

namespace {

// One seed serves all wheel sources, so the numbers a source gets depend on the order in which the
// sources are updated.
uint32_t s_gxWheelSourceSeed = 0;

// Every particle texture lives in the platform's effects folder, shared by the race.
qlTexture* gxEffectsTexture(const char* name) {
  // The archive has one current folder, so the old one is kept and put back at the end; otherwise
  // later model textures would be looked up in the effects folder.
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (!archive) return nullptr;
  const zorString savedDir = archive->GetDirForModelTextures();
  archive->SetDirForModelTextures(reDirectoryUtil::MakePlatformSpecificTexturePath("effects/").c_str());
  qlTexture* t = archive->GetTextureClass(name, reTextureArchive::TextureClass_SharedRace);
  archive->SetDirForModelTextures(savedDir.c_str());
  return t;
}

// The envelope's peak at a time in seconds, then the slopes from it.
void gxSetEnvelope(reParticleEnvelope& e, float startSize, float growth, float peakOpacity, float peakSeconds,
                   float ageRate) {
  // Ages run in units of lifetime, not seconds, so the peak is scaled by the age rate: for the
  // dust, 0.05 s * 2/9 gives an age of about 0.011. Recompute comes last because it works from the
  // four fields above it.
  e.startSize = startSize;
  e.sizeGrowth = growth;
  e.peakOpacity = peakOpacity;
  e.peakAge = peakSeconds * ageRate;
  e.Recompute();
}

// Returns the manager by its own type so that the caller can go on to set its size or envelope.
// The age rate passed is one over the lifetime (0.75 s with 4/3, 4 s with 0.25), which takes age
// from 0 to 1 over a particle's life; change the two together.
template <typename M>
M* gxAddManager(reEffectsManagerGroup* group, M* m, const char* texture, float lifetime, float ageRate, bool direct) {
  m->SetTexture(gxEffectsTexture(texture));
  m->SetLifetime(lifetime);
  m->SetAgeRate(ageRate);
  m->SetDirectRender(direct);
  group->AddManager(m);
  return m;
}

}  // namespace

// Without a configuration the effects count as switched on.
bool gxCarParticleEffectsEnabled() {
  return shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting.m_enableCarParticleEffects : true;
}

// The crowd flare manager is made in either case, the wheel and debris managers only with the
// switch on. The name strings are the keys by which the sources find their managers, so a rename
// here must be matched in gxWheelParticleSources or the flare source.
reEffectsManagerGroup* gxCreateEffects(bool carParticleEffects) {
  reEffectsManagerGroup* group = new reEffectsManagerGroup;
  gxParticleManager_CrowdFlare* flare =
      gxAddManager(group, new gxParticleManager_CrowdFlare("CrowdFlare", 512), "flare", 16.75f, 1.0f / 16.75f, true);
  flare->SetSize(2.09f);
  if (!carParticleEffects) return group;

  reParticleManager_Gravity* chunk =
      gxAddManager(group, new reParticleManager_Gravity("WheelChunk", 512), "chunk", 0.75f, 4.0f / 3.0f, true);
  chunk->SetSize(0.1f);
  reParticleManager_Dilate* big =
      gxAddManager(group, new reParticleManager_Dilate("WheelBigCloud", 256), "smoke", 4.0f, 0.25f, false);
  gxSetEnvelope(big->Envelope(), 1.5f, 10.5f, 0.8f, 0.001f, 0.25f);
  reParticleManager_Dilate* small =
      gxAddManager(group, new reParticleManager_Dilate("WheelSmallSmoke", 256), "smoke", 1.0f, 1.0f, false);
  gxSetEnvelope(small->Envelope(), 1.0f, 3.0f, 0.2f, 0.1f, 1.0f);
  reParticleManager_Dust* dust =
      gxAddManager(group, new reParticleManager_Dust("WheelSmallDust", 512), "smoke", 4.5f, 2.0f / 9.0f, false);
  gxSetEnvelope(dust->Envelope(), 2.0f, 43.0f, 1.0f, 0.05f, 2.0f / 9.0f);
  reParticleManager_Spray* spray =
      gxAddManager(group, new reParticleManager_Spray("WheelSprayTail", 640), "spraytail", 0.8f, 1.25f, false);
  gxSetEnvelope(spray->Envelope(), 4.0f, 26.0f, 0.28f, 0.0001f, 1.25f);
  // The colour is given to the manager as a whole, because a spray particle's data word carries a
  // size factor instead of a colour.
  spray->SetColour(0xFFFFFFFFu);

  // The constructor stores itself in s_instance, so the result of new needs no keeping here.
  if (!gxGlobalDebrisManager::s_instance) new gxGlobalDebrisManager;
  gxGlobalDebrisManager::s_instance->Initialise(group);
  return group;
}

// The debris manager does not delete its emitter, which belongs to the group, so the two deletes
// free different objects.
void gxDestroyEffects() {
  delete gxGlobalDebrisManager::s_instance;
  delete reEffectsManagerGroup::s_instance;
}

gxWheelParticleSources* gxCreateWheelParticleSources(gxCarWheel* wheel) { return new gxWheelParticleSources(wheel); }

void gxDestroyWheelParticleSources(gxWheelParticleSources* sources) { delete sources; }

reParticleEmitter_Shimmer* gxCreateHeatHazeEmitter() {
  reEffectsManagerGroup* group = reEffectsManagerGroup::s_instance;
  if (!group) return nullptr;
  reParticleEmitter_Shimmer* e = new reParticleEmitter_Shimmer("CarHeatHaze", 20);
  group->AddManager(e);
  return e;
}

void gxDestroyHeatHazeEmitter(reParticleEmitter_Shimmer* emitter) {
  if (!emitter) return;
  // Taken out of the group before it is deleted, since the group deletes the managers it still
  // holds.
  if (reEffectsManagerGroup::s_instance) reEffectsManagerGroup::s_instance->RemoveManager(emitter);
  delete emitter;
}

// ------------------------------------------------------------ wheel sources

float gxWheelParticleSource::Random() {
  // The multiplication wraps at 32 bits by design. Bits 16 to 23 are used because the low bits of
  // such a generator repeat quickly. They give 0 to 255, hence -1 to 127/128. After a reset the
  // state becomes 12345, whose upper bits are zero, so the first draw is -1.
  s_gxWheelSourceSeed = s_gxWheelSourceSeed * 1103515245u + 12345u;
  return static_cast<float>(static_cast<int>((s_gxWheelSourceSeed >> 16) & 255u) - 128) / 128.0f;
}

void gxWheelParticleSource::ResetRandom() { s_gxWheelSourceSeed = 0; }

gxWheelParticleSource::gxWheelParticleSource(const char* managerName, gxCarWheel* wheel, float velocitySpread)
    : m_manager(nullptr),
      m_colour(0xFFFFFFFFu),
      m_position(0, 0, 0),
      m_velocity(0, 0, 0),
      m_active(false),
      m_elapsed(0.0f),
      m_releaseInterval(1.0f),
      m_countdown(0.0f),
      m_wheel(wheel),
      m_velocitySpread(velocitySpread),
      m_carVelocity(0, 0, 0),
      m_released(0) {
  // Looked up just this once: a source built before the group stays without a manager, and Step
  // then releases nothing. The cast is unchecked, so the name must belong to a reParticleManager.
  if (reEffectsManagerGroup::s_instance && managerName)
    m_manager = static_cast<reParticleManager*>(reEffectsManagerGroup::s_instance->GetManager(managerName));
}

// The draws go into named locals because C++ leaves the evaluation order of arguments open; the
// first draw ends up in z. The offsets fill a box of half-width k, not a sphere.
mlVector3D gxWheelParticleSource::Jitter(float k) {
  const float a = Random();
  const float b = Random();
  const float c = Random();
  return mlVector3D(k * c, k * b, k * a);
}

// Runs one 1/60 s frame and calls release once for each interval that has come due. The countdown
// starts at zero, so a newly made source releases on its first active frame. An idle source keeps
// its countdown, as the early return comes before it is changed.
template <typename Release>
void gxWheelParticleSource::Step(Release release) {
  m_released = 0;
  if (!m_active || !m_manager) return;
  // The hook's result is not looked at; if it writes nothing, the last known velocity stays in
  // use.
  if (s_getCarVelocity && m_wheel) s_getCarVelocity(m_wheel, &m_carVelocity);
  m_countdown -= 1.0f / 60.0f;
  m_elapsed += 1.0f / 60.0f;
  // A non-positive interval would never bring the countdown back.
  if (!(m_releaseInterval > 0.0f)) return;
  // Spreads one frame's particles along the road instead of dropping them in a clump. At 60 m/s
  // with an interval of 0.005 s, each further particle starts 0.3 m behind the one before.
  const mlVector3D stepBack = m_carVelocity * -m_releaseInterval;
  // From a countdown of 0 and an interval of 0.005 s, the frame brings it to -0.0167, four
  // particles go out, and 0.0033 s is carried into the next frame. The loop also moves m_position
  // itself, so the owner has to set the position anew each frame.
  while (m_countdown < 0.0f) {
    release();
    m_position = m_position + stepBack;
    m_countdown += m_releaseInterval;
    ++m_released;
  }
}

gxParticleSource_Spray::gxParticleSource_Spray(const char* managerName, gxCarWheel* wheel)
    : gxWheelParticleSource(managerName, wheel, s_velocitySpread) {
  const float one = 1.0f;
  std::memcpy(&m_colour, &one, sizeof one);  // the spray's size factor
}

void gxParticleSource_Spray::Update() {
  Step([this] {
    // The same three draws shift both the position and the velocity, so a drop that starts off to
    // one side also flies to that side.
    const float r1 = Random(), r2 = Random(), r3 = Random();
    const float j = s_positionJitter, s = m_velocitySpread;
    const mlVector3D at = m_position + mlVector3D(j * r3, j * r2, 0.3f * r1);
    const mlVector3D v = m_velocity + mlVector3D(s * r3, s * r2, s * r1);
    int data;
    const float one = 1.0f;
    // The data word is an int, so the float's bits are copied; a cast would store 1 instead of
    // 0x3F800000.
    std::memcpy(&data, &one, sizeof data);
    m_manager->CreateParticle(0.0f, at, v, data);
  });
}

gxParticleSource_Chunk::gxParticleSource_Chunk(const char* managerName, gxCarWheel* wheel)
    : gxWheelParticleSource(managerName, wheel, s_velocitySpread), m_verticalKick(0.0f) {}

void gxParticleSource_Chunk::Update() {
  Step([this] {
    const float r1 = Random(), r2 = Random();
    const mlVector3D at = m_position + mlVector3D(s_positionJitter * r1, s_positionJitter * r2, 0.0f);
    // With r5 in [-1, 1) the added upward speed lies between 0 and just under four times the kick:
    // a kick of 1.5 gives 0 to nearly 6. At the initial kick of 0 stones get no upward speed
    // beyond m_velocity.
    const float r3 = Random(), r4 = Random(), r5 = Random();
    const mlVector3D v =
        m_velocity + mlVector3D(m_velocitySpread * r3, m_velocitySpread * r4, m_verticalKick * 2.0f * (1.0f + r5));
    m_manager->CreateParticle(0.0f, at, v, static_cast<int>(m_colour));
  });
}

gxParticleSource_BigCloud::gxParticleSource_BigCloud(const char* managerName, gxCarWheel* wheel)
    : gxWheelParticleSource(managerName, wheel, s_velocitySpread) {}

void gxParticleSource_BigCloud::Update() {
  Step([this] {
    // Position and velocity take separate draws here, so unlike the spray a puff's drift has
    // nothing to do with where it starts.
    const mlVector3D at = m_position + Jitter(s_positionJitter);
    const mlVector3D v = m_velocity + Jitter(m_velocitySpread);
    m_manager->CreateParticle(0.0f, at, v, static_cast<int>(m_colour));
  });
}

gxParticleSource_Cloud::gxParticleSource_Cloud(const char* managerName, gxCarWheel* wheel)
    : gxWheelParticleSource(managerName, wheel, s_velocitySpread) {}

// Serves both small smoke and dust; only the manager name given to the constructor and the values
// set by the wheel tell them apart.
void gxParticleSource_Cloud::Update() {
  Step([this] {
    const mlVector3D at = m_position + Jitter(s_positionJitter);
    const mlVector3D v = m_velocity + Jitter(m_velocitySpread);
    m_manager->CreateParticle(0.0f, at, v, static_cast<int>(m_colour));
  });
}

// ------------------------------------------------------------ crowd flares

gxParticleManager_CrowdFlare::gxParticleManager_CrowdFlare(const zorString& name, int capacity)
    : reParticleManager(name, capacity),
      m_endSize(69.0f),
      m_startColour(1.0f, 0.1176f, 0.0f, 1.0f),
      m_endColour(0.7f, 0.59f, 0.56f, 1.0f) {}

uint32_t gxParticleManager_CrowdFlare::FlareColour(float t) {
  static const qlColor c_start(1.0f, 0.1176f, 0.0f, 1.0f), c_end(0.7f, 0.59f, 0.56f, 1.0f);
  const float d = t - 1.0f, d2 = d * d, d4 = d2 * d2;
  const float k = 1.0f - d4 * d4;
  auto channel = [k](float a, float b) {
    return static_cast<uint32_t>(static_cast<int>((a + k * (b - a)) * 255.0f)) & 0xFFu;
  };
  const uint32_t alpha = static_cast<uint32_t>(static_cast<int>(255.0f * (1.0f - t))) & 0xFFu;
  return alpha << 24 | channel(c_start.r, c_end.r) << 16 | channel(c_start.g, c_end.g) << 8 |
         channel(c_start.b, c_end.b);
}

void gxParticleManager_CrowdFlare::RenderLoop(qlRenderDevicePrimitive* renderer) {
  // Live particles run from tail up to head in a ring, so a wrapped head is unrolled first. With
  // capacity 512, tail 510 and head 2, i goes from 510 to 513 and visits slots 510, 511, 0 and 1.
  // Equal head and tail draw nothing.
  const int end = m_head < m_tail ? m_head + m_capacity : m_head;
  for (int i = m_tail; i < end; ++i) {
    const reParticleBase& p = m_pool[i % m_capacity];
    renderer->PrimitiveAddSpriteVertex(p.x, p.y, p.z, FlareColour(p.age), m_size + p.age * (m_endSize - m_size));
  }
}

gxParticleSource_CrowdFlare::gxParticleSource_CrowdFlare() : m_spread(0.885f) {
  m_velocity = mlVector3D(1.0f, 1.0f, 0.0f);
  // At one particle every 0.1 s and a life of 16.75 s, three flares burning without a break would
  // keep about 503 alive, just under the manager's 512. Raise the capacity if the rate, the
  // lifetime or the number of flares goes up.
  m_releaseInterval = 0.1f;
  if (reEffectsManagerGroup::s_instance) m_manager = reEffectsManagerGroup::s_instance->GetManager("CrowdFlare");
}

void gxParticleSource_CrowdFlare::ReleaseParticle() {
  if (!m_manager) return;
  const float r1 = Random(), r2 = Random(), r3 = Random();
  const mlVector3D v = m_velocity + mlVector3D(m_spread * r3, m_spread * r2, m_spread * r1);
  const uint32_t colour = PackColor(m_colour);
  const float r4 = Random();
  static_cast<reParticleManager*>(m_manager)->CreateParticle(m_ageSpread * r4, m_position, v,
                                                             static_cast<int>(colour));
}

namespace {
bool gxFlaresHavePoints() { return reCrowdPoints::s_instance && reCrowdPoints::s_instance->GetPointCount() >= 2; }
}  // namespace

gxTrackSideEffectsManager::gxTrackSideEffectsManager()
    : m_flareCount(0), m_flares(nullptr), m_timers(nullptr), m_frameCounter(0) {
  AddAttributes(0x3);
  s_instance = this;
  // With too few crowd points the count stays 0 and the arrays null, so Update has nothing to loop
  // over.
  if (!gxFlaresHavePoints()) return;
  m_flareCount = 3;
  m_flares = new gxParticleSource_CrowdFlare[3];
  m_timers = new int[3];
  for (int i = 0; i < 3; ++i) {
    m_flares[i].SetPosition(reCrowdPoints::s_instance->GetRandomPoint());
    Activate(m_flares[i]);
    m_timers[i] = 0;
  }
}

gxTrackSideEffectsManager::~gxTrackSideEffectsManager() {
  if (s_instance == this) s_instance = nullptr;
  delete[] m_flares;
  delete[] m_timers;
}

// The elapsed time restarts only when a flare goes from off to on; Update calls this on each lit
// frame without disturbing it.
void gxTrackSideEffectsManager::Activate(gxParticleSource_CrowdFlare& flare) {
  if (!flare.IsActive()) flare.SetElapsedTime(0.0f);
  flare.SetActive(true);
}

void gxTrackSideEffectsManager::Update() {
  const mlVector3D wind = reEnvironmentLink::Wind();
  for (int i = 0; i < m_flareCount; ++i) {
    gxParticleSource_CrowdFlare& flare = m_flares[i];
    // The wind is applied after the flare's update, so it first affects particles released in the
    // next one.
    if (m_timers[i] > 0) {
      m_timers[i] -= 1;
      Activate(flare);
      flare.Update();
      flare.SetVelocity(mlVector3D(wind.x, wind.y, 1.5f));
      continue;
    }
    flare.SetActive(false);
    // The counter moves on once for each unlit flare, not once an update: with three unlit, 900
    // steps pass in 300 updates. The new position is chosen whether or not the flare is lit, and a
    // burning flare stays where it is.
    if (m_frameCounter % 900 == 0) {
      if (gxCrowdRandom().GetRandomFloat() > 0.8f) m_timers[i] = 900;
      if (gxFlaresHavePoints()) flare.SetPosition(reCrowdPoints::s_instance->GetRandomPoint());
    }
    m_frameCounter += 1;
  }
}

// ------------------------------------------------------------ debris

gxDebrisEmitter::gxDebrisEmitter(const zorString& name, int capacity) : reParticleEmitter(name, capacity), m_next(0) {}

// Fragments name their record by slot, so overwriting a slot also gives its remaining fragments
// the new colour and ground plane.
void gxDebrisEmitter::Emit(const EmitterData& record) {
  m_records[m_next] = record;
  m_next = (m_next + 1) % c_recordCount;
}

void gxDebrisEmitter::Update() {
  for (EmitterData& r : m_records) {
    // Time is taken off before the test, so a record with one step or less left emits nothing. The
    // displacement is a distance per update, not a speed.
    r.remainingTime -= s_timeStep;
    if (r.remainingTime > 0.0f) {
      ProcessEmitData(r);
      r.position = r.position + r.displacement;
    }
  }
  // Calls reParticleManager's version directly, passing over any in reParticleEmitter; Render does
  // the same.
  reParticleManager::Update();
}

void gxDebrisEmitter::Render(const mlMatrix3x4& camera) { reParticleManager::Render(camera); }

gxFibreCarbon_Emitter::gxFibreCarbon_Emitter(const zorString& name, int capacity) : gxDebrisEmitter(name, capacity) {}

// Makes two fragments a pass, so particlesPerStep = 5 gives ten. The second reuses the three draws
// with the first and third swapped. The record must be an element of m_records, as its slot is
// found by pointer subtraction.
void gxFibreCarbon_Emitter::ProcessEmitData(EmitterData& r) {
  // The record's place in the ring, not its address: a data word is 32 bits.
  const int index = static_cast<int>(&r - m_records);
  for (int n = 0; n < r.particlesPerStep; ++n) {
    const float r1 = Random(), r2 = Random(), r3 = Random();
    CreateParticle(r1 * r.ageSpread, r.position + mlVector3D(0.2f * r1, 0.15f * r2, 0.2f * r3),
                   r.baseVelocity + mlVector3D(r1, r2, r3) * r.speedSpread, index);
    CreateParticle(r2 * r.ageSpread, r.position + mlVector3D(0.2f * r3, 0.15f * r2, 0.2f * r1),
                   r.baseVelocity + mlVector3D(r3, r2, r1) * r.speedSpread, index);
  }
}

void gxFibreCarbon_Emitter::CalculatePosition(reParticleBase& p) {
  p.x += p.vx * s_timeStep;
  p.y += p.vy * s_timeStep;
  p.z += p.vz * s_timeStep;
  p.vz -= 9.8f * s_timeStep;
  const EmitterData& r = m_records[p.data % c_recordCount];
  const mlVector3D& n = r.groundNormal;
  // The ground is the plane where position · normal equals groundDistance, and the normal must
  // have unit length for the push to land exactly on it. A default record has a zero normal and
  // distance, so the test fails and nothing bounces.
  const float height = p.x * n.x + p.y * n.y + p.z * n.z;
  if (height < r.groundDistance) {
    const float push = r.groundDistance - height;
    p.x += n.x * push;
    p.y += n.y * push;
    p.z += n.z * push;
    // Mirrors the velocity in the plane, then halves all of it, including the part along the
    // ground. With normal (0, 0, 1), a velocity of (4, 0, -3) becomes (2, 0, 1.5).
    const float vn = 2.0f * (p.vx * n.x + p.vy * n.y + p.vz * n.z);
    p.vx = 0.5f * (p.vx - vn * n.x);
    p.vy = 0.5f * (p.vy - vn * n.y);
    p.vz = 0.5f * (p.vz - vn * n.z);
  }
}

void gxFibreCarbon_Emitter::RenderLoop(qlRenderDevicePrimitive* renderer) {
  const int end = m_head < m_tail ? m_head + m_capacity : m_head;
  for (int i = m_tail; i < end; ++i) {
    const reParticleBase& p = m_pool[i % m_capacity];
    // The size shrinks from 0.3 at birth to 0.2 at age 1, slowly at first.
    renderer->PrimitiveAddSpriteVertex(p.x, p.y, p.z, m_records[p.data % c_recordCount].colour,
                                       0.3f - 0.1f * p.age * p.age);
  }
}

gxGlobalDebrisManager::gxGlobalDebrisManager() : m_emitter(nullptr) { s_instance = this; }

// Clears the pointer only if it still names this object, so a newer manager stays registered.
gxGlobalDebrisManager::~gxGlobalDebrisManager() {
  if (s_instance == this) s_instance = nullptr;
}

void gxGlobalDebrisManager::Initialise(reEffectsManagerGroup* group) {
  m_emitter = new gxFibreCarbon_Emitter("FibreCarbonDebris", 256);
  m_emitter->SetTexture(gxEffectsTexture("chunk"));
  m_emitter->SetLifetime(0.5f);
  m_emitter->SetAgeRate(2.0f);
  if (group) group->AddManager(m_emitter);
}
