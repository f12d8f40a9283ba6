/*
 * Turns a car's contacts and wheel wear into sounds. Each soCollisionSound owns a node for
 * crashes, while parts coming off use one static node, made by the first instance and deleted by
 * the last. A crash picks its tone from the surface, then its pitch from the speed and its
 * loudness from the impulse. soDamageSound owns a node for each side and times its knocks by
 * counting calls to Update, so it expects one call a field.
 */
#include "sound/SO_CollisionSound.h"

#include <algorithm>

#include "foundation/ML_Random.h"
#include "sound/RE_SoundNode.h"
#include "sound/SO_SkidSound.h"

// These const objects would be private to this file by default; the extern declarations in the
// header give them external linkage.
const zorString g_soCrashEarthImpact("col_CrashEarthImpact");
const zorString g_soCrashRoadImpact("col_CrashRoadImpact");
const zorString g_soCrashTyreBarrierImpact("col_CrashTyreBarrier");
const zorString g_soCrashCementWall1("col_CrashCementWall1");
const zorString g_soCrashCementWall2("col_CrashCementWall2");
const zorString g_soCrashSteelBarrier1("col_CrashSteelBarrier1");
const zorString g_soCrashCar1("col_CrashCar1");
const zorString g_soCrashCar2("col_CrashCar2");
const zorString g_soCrashCar3("col_CrashCar3");
const zorString g_soWheelDetach("col_WheelDetach");
const zorString g_soBodyPartDetach("col_BodyPartDetach");

reSoundNode* soCollisionSound::s_generalCollisionSoundNode = nullptr;
int soCollisionSound::s_generalNodeUsers = 0;

namespace {
mlRandom& CsRandom() {
  // The new object's address is not stored here: the next line relies on the constructor to put it
  // in s_instance.
  if (!mlRandom::s_instance) new mlRandom();
  return *mlRandom::s_instance;
}
}  // namespace

soCollisionSound::soCollisionSound()
    : m_crash(new reSoundNode(reSoundNode::ManagerType_Collision)), m_lastSurfaceType(1), m_scale(1.0f) {
  m_crash->Open(g_soCrashCar1);
  m_crash->SetMinimumDistance(16.0f);
  m_crash->SetName("CollisionSound1");
  if (!s_generalCollisionSoundNode) s_generalCollisionSoundNode = new reSoundNode(reSoundNode::ManagerType_Collision);
  ++s_generalNodeUsers;
}

soCollisionSound::~soCollisionSound() {
  delete m_crash;
  // Other cars' sounds may still use the shared node.
  if (--s_generalNodeUsers == 0) {
    delete s_generalCollisionSoundNode;
    // Cleared so that PlayDetach finds no node and the next constructor makes a new one.
    s_generalCollisionSoundNode = nullptr;
  }
}

// Contacts under an impulse of 250 are ignored entirely and do not even move a crash that is
// sounding.
void soCollisionSound::Play(const mlVector3D& position, float normalSpeed, float impulse, reSurfaceType surface) {
  if (impulse < 250.0f) return;
  m_crash->SetPosition(position);
  // A crash already sounding is followed, not restarted.
  if (m_crash->IsPlaying()) return;
  // A percentage drawn before the switch, so every new crash uses up a random number, even on a
  // surface with a single tone.
  const float r = 100.0f * float(CsRandom().Advance()) / float(mlRandom::s_maxPlusOne);
  const zorString* tone;
  // Compares the whole mask, not single bits: road and sand together, 8 + 32 = 40, match no case
  // and get a car tone.
  switch (surface) {
    case soCrashSurface_Steel: tone = &g_soCrashSteelBarrier1; break;
    case soCrashSurface_Concrete: tone = r < 50.0f ? &g_soCrashCementWall1 : &g_soCrashCementWall2; break;
    case soCrashSurface_TyreWall: tone = &g_soCrashTyreBarrierImpact; break;
    case soCrashSurface_Road: tone = &g_soCrashRoadImpact; break;
    case soCrashSurface_Grass:
    case soCrashSurface_Sand: tone = &g_soCrashEarthImpact; break;
    default: tone = r < 33.0f ? &g_soCrashCar1 : r < 66.0f ? &g_soCrashCar2 : &g_soCrashCar3; break;
  }
  m_crash->Open(*tone);
  m_lastSurfaceType = int(surface);
  // A faster contact sounds deeper: a normalSpeed of 0.2 gives 1.28, and 0.76 gives the tone's own
  // pitch, 1.0.
  m_crash->SetFrequencyMultiplier(1.38f - normalSpeed / 2.0f);
  // Rises in a straight line from the 0.3 floor: 4500 gives 0.65, and 9000 or more gives full
  // loudness.
  m_crash->SetLoudnessScaled(std::min(1.0f, std::max(0.3f, 0.3f + 0.7f * impulse / 9000.0f)));
  m_crash->Play();
}

void soCollisionSound::SetPosition(const mlVector3D& p) { m_crash->SetPosition(p); }
void soCollisionSound::SetTeleported() { m_crash->SetTeleported(); }
// 16 is also the constructor's distance, so switching the mode off brings back the starting state.
void soCollisionSound::SetReplayVolumeMode(bool on) { m_crash->SetMinimumDistance(on ? 30.0f : 16.0f); }

void soCollisionSound::StopIfLooping() {
  if (!m_crash->IsPlaying()) m_crash->Stop();
}

// The general node is common to all cars, so stopping one car's sound also cuts off a part-detach
// sound started for another. Mute and Restore reach just as far.
void soCollisionSound::Stop() {
  m_crash->Stop();
  if (s_generalCollisionSoundNode) s_generalCollisionSoundNode->Stop();
}

void soCollisionSound::Mute() {
  m_crash->Mute();
  if (s_generalCollisionSoundNode) s_generalCollisionSoundNode->Mute();
}

void soCollisionSound::Restore() {
  m_crash->Restore();
  if (s_generalCollisionSoundNode) s_generalCollisionSoundNode->Restore();
}

// A second part coming off while the first still sounds takes over the node, tone and position
// together.
void soCollisionSound::PlayDetach(const zorString& tone, const mlVector3D& position) {
  reSoundNode* n = s_generalCollisionSoundNode;
  if (!n) return;
  n->Open(tone);
  n->SetMinimumDistance(16.0f);
  n->SetPosition(position);
  n->SetLoudnessScaled(1.0f);
  n->Play();
}

void soCollisionSound::PlayWingDetachSound(const mlVector3D& position) { PlayDetach(g_soBodyPartDetach, position); }
void soCollisionSound::PlayWheelDetachSound(const mlVector3D& position) { PlayDetach(g_soWheelDetach, position); }

// --- Damage ---------------------------------------------------------------------------------

namespace {
// The caller owns the node; soDamageSound deletes both of its own.
reSoundNode* DsNode(const char* name) {
  reSoundNode* n = new reSoundNode(reSoundNode::ManagerType_Collision);
  n->Open("car_RippleStripBump");
  n->SetMinimumDistance(3.0f);
  n->SetName(name);
  return n;
}
}  // namespace

soDamageSound::soDamageSound()
    : m_left(DsNode("leftWheelDamage")),
      m_right(DsNode("rightWheelDamage")),
      m_scale(1.0f),
      m_interval(0),
      m_counter(0),
      m_active(false) {}

soDamageSound::~soDamageSound() {
  delete m_left;
  delete m_right;
}

// The nodes sit half a unit to either side along the car's y axis and turn with its matrix.
void soDamageSound::SetPosition(const mlMatrix3x4& m) {
  m_left->SetPosition(m.TransformPoint(mlVector3D(0.0f, 0.5f, 0.0f)));
  m_right->SetPosition(m.TransformPoint(mlVector3D(0.0f, -0.5f, 0.0f)));
}

void soDamageSound::Update(float left, float right, float speed) {
  // Also keeps the division by d below away from zero.
  if (speed == 0.0f) {
    m_active = false;
    return;
  }
  // The first moving update after a standstill begins a fresh count, so no knock is left over from
  // before the stop.
  if (!m_active) m_counter = 0;
  // Distance covered in one field. At a speed of 12.5 and 50 fields a second it is 0.25, so the
  // interval is int(2 / 0.25) = 8: eight calls count up and the ninth knocks.
  const float d = speed / soRegionFieldRate();
  // Past a metre a field the knocks come too fast to follow: a random beat.
  if (d > 1.0f)
    m_interval = int(1.0f + 8.0f * float(CsRandom().Advance()) / float(mlRandom::s_maxPlusOne));
  else
    m_interval = int(2.0f / d);
  if (m_counter >= m_interval) {
    m_counter = 0;
    // Wear of 0.05 or less is too slight to hear, and at 1 the wheel is gone and cannot knock. The
    // count restarts even if neither side sounds.
    if (left > 0.05f && left < 1.0f) {
      m_left->SetLoudnessScaled(left);
      m_left->Play();
    }
    if (right > 0.05f && right < 1.0f) {
      m_right->SetLoudnessScaled(right);
      m_right->Play();
    }
  } else {
    ++m_counter;
  }
  m_active = true;
}

// Leaves the count and m_active alone, so the next moving Update carries on with the same beat.
void soDamageSound::Stop() {
  m_left->Stop();
  m_right->Stop();
}
void soDamageSound::Mute() {
  m_left->Mute();
  m_right->Mute();
}
void soDamageSound::Restore() {
  m_left->Restore();
  m_right->Restore();
}
void soDamageSound::SetTeleported() {
  m_left->SetTeleported();
  m_right->SetTeleported();
}
