/*
 * Turns the crowd's excitement into camera flashes in the stands. A level set on
 * coCrowdExcitementManager goes to a sound hook and to gxCameraExcitementManager, which eases a
 * flash rate toward that level's target and in Update asks reCameraFlasher for whole flashes at
 * random reCrowdPoints positions. The flasher keeps a fixed pool that UpdateFlashes ages and
 * Render draws as sprites. The parts meet through static s_instance pointers, and a missing one
 * just means no flashes. Optimise with flag 0x200 must come before Render for the sprites to have
 * their blend and texture.
 */
#include "environment/GX_Crowd.h"

#include "environment/GX_EnvironmentHooks.h"
#include "environment/RE_EffectsManager.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Stream.h"
#include "foundation/ML_Random.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "racerender/RE_TextureArchive.h"

coCrowdExcitementManager* coCrowdExcitementManager::s_instance = nullptr;
gxCameraExcitementManager* gxCameraExcitementManager::s_instance = nullptr;
reCameraFlasher* reCameraFlasher::s_instance = nullptr;
reCrowdPoints* reCrowdPoints::s_instance = nullptr;
mlRandomGeneratorRange* g_gxCrowdRandom = nullptr;

// A private generator where the game has no general one yet.
mlRandomGeneratorRange& gxCrowdRandom() {
  static mlRandomGeneratorRange s_fallback;
  if (g_gxCrowdRandom) return *g_gxCrowdRandom;
  return mlRandom::s_instance ? *static_cast<mlRandomGeneratorRange*>(mlRandom::s_instance) : s_fallback;
}

namespace {

float gxCrowdFramePeriod() {
  return reRegionAndBroadcast::s_instance ? reRegionAndBroadcast::s_instance->m_frameTime : 1.0f / 60.0f;
}


bool gxCrowdHasPoints() { return reCrowdPoints::s_instance && reCrowdPoints::s_instance->GetPointCount() >= 2; }

}  // namespace

// ------------------------------------------------------------ excitement

coCrowdExcitementManager::coCrowdExcitementManager()
    : m_level(1), m_previousLevel(1), m_unchangedTime(0.0f), m_changesEnabled(1), m_lockTimer(0.0f),
      m_boredomTimeout(60.0f) {}

coCrowdExcitementManager::~coCrowdExcitementManager() {
  if (s_instance == this) s_instance = nullptr;
}

void coCrowdExcitementManager::Startup() {
  if (!s_instance) s_instance = new coCrowdExcitementManager;
}

void coCrowdExcitementManager::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
}

void coCrowdExcitementManager::InitialiseRace() {
  m_changesEnabled = 1;
  m_lockTimer = 0.0f;
  m_boredomTimeout = 60.0f;
  m_unchangedTime = 0.0f;
}

void coCrowdExcitementManager::SetCrowdLevel(CrowdExcitementLevel level, float transitionTime) {
  if (!m_changesEnabled) return;
  // Kept so that the next Update sees a difference and restarts the boredom clock. Setting the
  // level already held makes the two equal, so the clock runs on.
  m_previousLevel = m_level;
  m_level = level;
  if (gxEnvironmentHooks::s_setCrowdSoundLevel) gxEnvironmentHooks::s_setCrowdSoundLevel(level, transitionTime);
  if (gxCameraExcitementManager* c = gxCameraExcitementManager::GetInstance())
    c->SetCrowdExcitement(level, transitionTime);
}

// Update counts this down and lifts the lock. With zero or negative seconds no countdown starts,
// so changes stay off until EnableCrowdLevelChanges or InitialiseRace.
void coCrowdExcitementManager::DisableCrowdLevelChangesForTimePeriod(float seconds) {
  m_changesEnabled = 0;
  m_lockTimer = seconds;
}

void coCrowdExcitementManager::EnableCrowdLevelChanges(bool enable) {
  m_changesEnabled = enable ? 1 : 0;
  m_lockTimer = 0.0f;
}

void coCrowdExcitementManager::Update(float dt) {
  if (m_lockTimer > 0.0f) {
    m_changesEnabled = 0;
    m_lockTimer -= dt;
    if (m_lockTimer <= 0.0f) m_changesEnabled = 1;
  }
  if (!m_changesEnabled) return;
  if (m_level == m_previousLevel) {
    m_unchangedTime += dt;
    if (m_unchangedTime > m_boredomTimeout) {
      // A timeout cut to 30 s or less by SetCrowdBoredomTimeout leads to level 2, the default 60
      // to calm. Both put it back to 60, so a short one counts once.
      if (m_boredomTimeout <= 30.0f)
        SetCrowdLevel(2, 15.0f);
      else
        SetCrowdLevel(1, 20.0f);
      // Reset here because m_previousLevel catches up below, and the next Update would see no
      // change.
      m_unchangedTime = 0.0f;
      m_boredomTimeout = 60.0f;
    }
  } else {
    m_unchangedTime = 0.0f;
  }
  m_previousLevel = m_level;
}

// ------------------------------------------------------------ flash rate

gxCameraExcitementManager::gxCameraExcitementManager()
    : m_rate(0.0f), m_targetRate(0.0f), m_carried(0.0f), m_approach(1.0f) {
  s_instance = this;
}

gxCameraExcitementManager::~gxCameraExcitementManager() {
  if (s_instance == this) s_instance = nullptr;
}

// The rates are flashes per Update call, since Update adds m_rate without scaling it by dt. The
// factor is 1/t, so about 37% of the gap is still open after t seconds; t of 20 gives 0.05.
void gxCameraExcitementManager::SetCrowdExcitement(CrowdExcitementLevel level, float t) {
  static const float c_rates[] = {0.0f, 0.3f, 0.8f, 2.5f, 5.0f};
  m_targetRate = level >= 0 && level <= 4 ? c_rates[level] : 0.0f;
  m_approach = t <= 0.0f ? 1000.0f : 1.0f / t;
}

void gxCameraExcitementManager::Update(float dt) {
  // A step beyond the target would swing ever wider (a zero transition
  // time's factor of 1000 at 60 frames a second): it lands on the target.
  float k0 = dt * m_approach;
  if (k0 > 1.0f) k0 = 1.0f;
  m_rate += k0 * (m_targetRate - m_rate);
  // The fraction left over is carried: at a rate of 0.3 the sum runs 0.3, 0.6, 0.9, 1.2, so the
  // fourth call gives one flash and keeps 0.2.
  m_carried += m_rate;
  const int k = static_cast<int>(m_carried);
  m_carried -= static_cast<float>(k);
  // Tested after the whole part is taken off, so flashes due without points or flasher are lost
  // instead of piling up into a burst.
  if (k <= 0 || !gxCrowdHasPoints() || !reCameraFlasher::s_instance) return;
  for (int i = 0; i < k; ++i) reCameraFlasher::s_instance->AddFlash(reCrowdPoints::s_instance->GetRandomPoint());
}

// ------------------------------------------------------------ flashes

reCameraFlasher::reCameraFlasher(int count, const char* texture)
    : m_flashes(static_cast<size_t>(count > 0 ? count : 0)), m_texture(nullptr), m_stateBlock(nullptr) {
  SetName("CameraFlasher");
  AddAttributes(0x1);
  if (texture && reTextureArchive::s_instance) m_texture = reTextureArchive::s_instance->GetTexture(texture);
  s_instance = this;
}

reCameraFlasher::~reCameraFlasher() {
  if (m_stateBlock && qlRenderDeviceBase::s_instance) qlRenderDeviceBase::s_instance->DeleteStateBlock(m_stateBlock);
  if (s_instance == this) s_instance = nullptr;
}

void reCameraFlasher::AddFlash(const mlVector3D& position) {
  for (CameraFlash& f : m_flashes) {
    if (f.life > 0.0f) continue;
    mlRandomGeneratorRange& random = gxCrowdRandom();
    const float r1 = random.GetRandomFloat();
    const float r2 = random.GetRandomFloat();
    f.position = position;
    f.size = 35.0f * (0.6f + 0.4f * r1);
    f.kind = r2 < 0.6f ? 0 : (r2 < 0.9f ? 1 : 2);
    f.life = 1.0f;
    return;
  }
}

namespace {
// Share of life spent in one frame: at 1/60 s it is 1/6, 1/10 and 1/14 for kinds 0, 1 and 2, so
// about 6, 10 and 14 calls of UpdateFlashes, which must run once a frame.
float gxFlashLifeLost(int kind) {
  static const float c_seconds[] = {0.1f, 0.16666667f, 0.23333333f};
  return gxCrowdFramePeriod() / c_seconds[kind >= 0 && kind <= 2 ? kind : 0];
}
}  // namespace

void reCameraFlasher::UpdateFlashes() {
  for (CameraFlash& f : m_flashes)
    if (f.life > 0.0f) f.life -= gxFlashLifeLost(f.kind);
}

int reCameraFlasher::GetLiveCount() const {
  int n = 0;
  for (const CameraFlash& f : m_flashes) n += f.life > 0.0f ? 1 : 0;
  return n;
}

void reCameraFlasher::Optimise(qlSceneOptimiserInfo& info) {
  reUncullableNodeNoTransform::Optimise(info);
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!(info.flags & 0x200) || !device) return;
  if (m_stateBlock) device->DeleteStateBlock(m_stateBlock);
  // Scoped, so what is drawn after keeps its own blend.
  reScopedRenderState pixelBlend(8, 4);
  reScopedRenderState textureBlend(4, 2);
  const qlTexture* saved = device->GetTexture(0);
  // Bound before the block is created and filled, because Render itself sets no texture. One given
  // later through SetTexture shows only after the next Optimise with flag 0x200.
  device->SetTexture(0, m_texture);
  m_stateBlock = device->CreateStateBlock();
  if (m_stateBlock) device->GetStateBlock(m_stateBlock);
  device->SetTexture(0, saved);
}

void reCameraFlasher::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!HasAttributes(0x1) || !device) return;
  qlRenderDevicePrimitive* renderer = device->GetPrimitiveRenderer();
  if (!renderer) return;
  if (m_stateBlock) device->SetStateBlock(m_stateBlock);
  const int savedState = device->GetRenderState(static_cast<qlRenderState>(23));
  const bool savedOption = device->GetRenderOption(static_cast<qlRenderOption>(7));
  device->SetRenderState(static_cast<qlRenderState>(23), 1);
  device->SetRenderOption(static_cast<qlRenderOption>(7), false);
  renderer->PrimitiveStartSpriteSet();
  const float lost0 = gxFlashLifeLost(0);
  for (CameraFlash& f : m_flashes) {
    if (f.life <= 0.0f) continue;
    float t = 0.0f, size = 0.0f;
    bool white = false;
    if (f.kind == 0) {
      t = f.life;
      size = f.size * t;
      // This comes on top of UpdateFlashes: drawn once a frame at 1/60 s, a single flash lasts
      // about 3 frames, and each further view shortens it.
      f.life -= lost0;  // a single flash also dies as it is drawn
    } else if (f.kind == 1) {
      // Grows at full white for the first 35% of its life, then shrinks and fades; at life 0.825
      // it has half its size.
      if (f.life > 0.65f) {
        white = true;
        size = f.size * (1.0f - f.life) / 0.35f;
      } else {
        t = f.life / 0.65f;
        size = f.size * t;
      }
    } else {
      // Falls from 80% size to nothing by life 0.7, then flares again at full size from 0.3; at
      // 0.85 it has t 0.5 and 0.4 of f.size.
      if (f.life > 0.7f) {
        t = 1.0f - (1.0f - f.life) / 0.3f;
        size = 0.8f * f.size * t;
      } else if (f.life <= 0.3f) {
        t = f.life / 0.3f;
        size = f.size * t;
      } else {
        continue;  // the gap of a double flash
      }
    }
    // Squaring t dims a flash faster than it shrinks: t 0.5 gives grey 63.
    const uint32_t g = white ? 255u : static_cast<uint32_t>(static_cast<int>(255.0f * t * t)) & 0xFFu;
    renderer->PrimitiveAddSpriteVertex(f.position, 0xFF000000u | g << 16 | g << 8 | g, size);
  }
  renderer->PrimitiveEndSpriteSet();
  device->SetRenderOption(static_cast<qlRenderOption>(7), savedOption);
  device->SetRenderState(static_cast<qlRenderState>(23), savedState);
}

// ------------------------------------------------------------ crowd points

reCrowdPoints::reCrowdPoints(const zorString& directory) : m_data(new Data) {
  m_data->directory = directory;
  s_instance = this;
}

reCrowdPoints::~reCrowdPoints() {
  delete m_data;
  if (s_instance == this) s_instance = nullptr;
}

bool reCrowdPoints::Load(const zorString& name) {
  const zorString path = m_data->directory + "/" + name;
  bqBinaryFileInputStream stream(path);
  if (!stream.Good()) return false;
  StreamData(stream);
  // StreamData reports trouble only through the stream. A missing file keeps the points already
  // held, a damaged one leaves none.
  return stream.Good();
}

void reCrowdPoints::StreamData(bqStream& stream) {
  if (stream.IsInput()) {
    m_data->raw.clear();
    int count = 0;
    stream.Serialise(count);
    if (!stream.Good()) return;
    // Refused before anything is allocated: a count the bytes left cannot hold.
    const int size = stream.Size();
    // Six bytes a point, in 64 bits so that a huge count cannot wrap: with 600 bytes left, 100
    // points pass and 101 do not. A negative size counts as unknown and skips both check and
    // reserve.
    const long long left = size >= 0 ? static_cast<long long>(size) - stream.Tell() : -1;
    if (count < 0 || (left >= 0 && static_cast<long long>(count) * 6 > left)) {
      stream.Refuse("CrowdPoints", "the point count exceeds the file");
      return;
    }
    if (left >= 0) m_data->raw.reserve(static_cast<size_t>(count) * 3);
    for (int i = 0; i < count * 3 && stream.Good(); ++i) {
      short v = 0;
      stream.Serialise(v);
      if (stream.Good()) m_data->raw.push_back(v);
    }
    if (!stream.Good()) m_data->raw.clear();
    return;
  }
  int count = GetPointCount();
  stream.Serialise(count);
  for (int16_t v : m_data->raw) {
    short s = v;
    stream.Serialise(s);
  }
}

// No range check: i must be 0 to GetPointCount() - 1. Raw 801, -20, 640 gives 100.125, -2.5, 2.5.
mlVector3D reCrowdPoints::GetPoint(int i) const {
  const int16_t* p = &m_data->raw[static_cast<size_t>(i) * 3];
  return mlVector3D(p[0] / 8.0f, p[1] / 8.0f, p[2] / 256.0f);
}

mlVector3D reCrowdPoints::GetRandomPoint() const {
  const int n = GetPointCount();
  if (n <= 0) return mlVector3D(0, 0, 0);
  return GetPoint(static_cast<int>(gxCrowdRandom().GetRandomIndex(static_cast<uint32_t>(n))));
}

void reCrowdPoints::SetPoints(const std::vector<mlVector3D>& points) {
  m_data->raw.clear();
  auto unit = [](float v, float scale) {
    // Half a unit is added away from zero because the cast cuts toward it: 2.3 m becomes 18.9,
    // stored as 18, read back as 2.25. Clamping keeps 5000 m at 32767 instead of wrapping
    // negative.
    const float s = v * scale + (v >= 0.0f ? 0.5f : -0.5f);
    return static_cast<int16_t>(s > 32767.0f ? 32767 : (s < -32768.0f ? -32768 : static_cast<int>(s)));
  };
  for (const mlVector3D& p : points) {
    m_data->raw.push_back(unit(p.x, 8.0f));
    m_data->raw.push_back(unit(p.y, 8.0f));
    m_data->raw.push_back(unit(p.z, 256.0f));
  }
}
