/*
 * Works out what a listener hears from each voice and queues it for the sound module. Play, stop
 * and rewind only set flags, which EnqueuePlayingState later turns into tags.
 * RecalculatePerceivedValues picks a microphone, asks it for pan, attenuation and Doppler, and
 * stores the results that EnqueueUpdate sends and IsHigherPriority ranks by. It must therefore run
 * before those two, or they use the values of an earlier pass. Creation, destruction and ordinary
 * tone changes bypass the queue and block.
 */
#include "sound/UQ_Voice3D.h"

#include <algorithm>
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "sound/UQ3_Debug.h"
#include "sound/UQ_AudioDevice_PlayStation2.h"
#include "sound/UQ_IopModule.h"

bool g_uqEnableDoppler = true;
bool g_uqFastSetToneHack = false;
int g_uqPendingToneLibraryLoadRequests = 0;
float g_uqTimeOfLastToneLibraryRequest = 0.0f;

namespace {
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Floor for the distances used as divisors, so a source on top of the listener does not divide by
// zero.
constexpr float c_minimumDistance = 0.0001f;
constexpr float c_speedOfSound = 343.0f;
}  // namespace

// --- Box behaviour -------------------------------------------------------------------------

uqBoxPositionBehaviour::uqBoxPositionBehaviour(const mlTransform& box, const mlVector3D& radii)
    : m_box(box), m_radii(radii) {}

void uqBoxPositionBehaviour::SetBoxPosition(const mlTransform& box, const mlVector3D& radii) {
  m_box = box;
  m_box.SetTranslation(box.GetTranslation());  // the cached matrix is stale
  m_radii = radii;
}

mlVector3D uqBoxPositionBehaviour::CalculatePosition() const {
  // Clamping in the box's own space lets a rotated box be handled one axis at a time: with radius
  // 2, a local 5 becomes 2 and a local -1 is kept.
  mlVector3D q = m_box.TransformPointInverse(m_referencePosition);
  for (int i = 0; i < 3; ++i) q[i] = Clamp(q[i], -m_radii[i], m_radii[i]);
  return m_box.TransformPoint(q);
}

// --- Microphone ----------------------------------------------------------------------------

uqMicrophone3D_PlayStation2::uqMicrophone3D_PlayStation2(uqAudioDevice_PlayStation2* device, uqAttribute mask)
    : uqMicrophone3D(device, mask), m_minDistanceCoefficient(1.0f) {}

float uqMicrophone3D_PlayStation2::CalculatePan(const mlVector3D& p, float d) const {
  // Closer than 0.001 the direction means little, so the source is centred.
  if (1.0f / d > 1000.0f) return 0.0f;
  const mlVector3D direction = (p - m_position) * (1.0f / d);
  return Clamp(direction * mlVectorCross(m_firstAxis, m_secondAxis), -1.0f, 1.0f);
}

float uqMicrophone3D_PlayStation2::CalculateDopplerFactor(const mlVector3D& p, const mlVector3D& sourceVelocity,
                                                          float d) const {
  const mlVector3D r = p - m_position;
  const mlVector3D w = sourceVelocity - m_velocity;
  // The closing speed, positive when source and listener approach. The clamp keeps the divisor
  // below at 3 or more: 34.3 gives 343 / 308.7 = 1.11, and 340 gives 114, cut to 4.
  const float s = Clamp(-(r * w) / d, -340.0f, 340.0f);
  return Clamp(c_speedOfSound / (c_speedOfSound - s), 0.25f, 4.0f);
}

float uqMicrophone3D_PlayStation2::CalculateAttenuation(float minDistance, float maxDistance, float d) const {
  const float r = minDistance * m_minDistanceCoefficient;
  // No maximum means plain inverse distance: r = 4 gives 1 up to 4 and 0.5 at 8.
  if (maxDistance <= 0.0f) return Clamp(r / d, 0.0f, 1.0f);
  if (d >= maxDistance) return 0.0f;
  // The second term is 0 at r and pulls the curve down to 0.000001 at maxDistance. With r = 4 and
  // a maximum of 20, distance 12 gives 0.333 - 0.1 = 0.233.
  return Clamp(r / d + (0.000001f - r / maxDistance) * (d - r) / (maxDistance - r), 0.0f, 1.0f);
}

// --- Voice -------------------------------------------------------------------------------------

int uqVoice3D_PlayStation2::s_handleCounter = 0;

uqVoice3D_PlayStation2::uqVoice3D_PlayStation2(uqAudioDevice_PlayStation2* device, uqAttribute mask)
    : uqVoice3D(device, mask),
      m_handle(++s_handleCounter),
      m_pitchBend(1.0f),
      m_loudness(1.0f),
      m_minDistance(4.0f),
      m_maxDistance(0.0f),
      m_clientPlaying(false),
      m_playPending(false),
      m_stopPending(false),
      m_rewindPending(false),
      m_perceivedLoudness(0.0f),
      m_perceivedPitch(1.0f),
      m_pan(0.0f),
      m_orderNumber(0),
      m_priorityGroup(5),
      m_doppler(true),
      m_mix1(0.0f),
      m_mix2(1.0f),
      m_preferredMicrophone(nullptr) {
  uqPerformanceManagerWarning("uqVoice3D_PlayStation2::uqVoice3D_PlayStation2");
  alignas(64) int32_t send[16] = {};
  send[0] = m_handle;
  m_device->SendIopCommand(64, send, sizeof send, nullptr, 0, true);
}

uqVoice3D_PlayStation2::~uqVoice3D_PlayStation2() {
  uqPerformanceManagerWarning("uqVoice3D_PlayStation2::~uqVoice3D_PlayStation2");
  alignas(64) int32_t send[16] = {};
  send[0] = m_handle;
  m_device->SendIopCommand(65, send, sizeof send, nullptr, 0, true);
}

void uqVoice3D_PlayStation2::DoSetLoudness(float l) { m_loudness = Clamp(l, 0.0f, 1.0f); }

void uqVoice3D_PlayStation2::DoSetTone(const zorString& name) {
  // The fast path queues tag 19 and returns; the other sends call 67 and waits for it.
  if (g_uqFastSetToneHack) {
    m_device->EnqueueTag(19);
    m_device->EnqueueVoiceHandle(m_handle);
    m_device->EnqueueString(name);
  } else {
    alignas(64) static uint8_t s_send[192];
    const int32_t words[4] = {m_handle, 4, 0, 0};
    std::memcpy(s_send, words, sizeof words);
    uqPutSendString(s_send, sizeof s_send, 16, name, 67);
    m_device->SendIopCommand(67, s_send, sizeof s_send, nullptr, 0, true);
  }
  m_toneName = name;
}

// Cancels a pending stop, so the last call before the flags are sent wins: Stop then Play sends
// the play tag and no stop.
void uqVoice3D_PlayStation2::DoPlay() {
  m_playPending = true;
  m_stopPending = false;
  m_clientPlaying = true;
}

void uqVoice3D_PlayStation2::DoStop() {
  m_stopPending = true;
  m_playPending = false;
  m_clientPlaying = false;
}

bool uqVoice3D_PlayStation2::DoIsDevicePlaying() const { return m_device->IsDevicePlaying(m_handle); }

void uqVoice3D_PlayStation2::EnqueuePlayingState() {
  // Rewind goes out ahead of the play or stop tag, and goes out even when neither is pending.
  if (m_rewindPending) {
    m_device->EnqueueTag(20);
    m_device->EnqueueVoiceHandle(m_handle);
    m_rewindPending = false;
  }
  if (m_stopPending) {
    m_device->EnqueueTag(17);
    m_device->EnqueueVoiceHandle(m_handle);
  } else if (m_playPending) {
    m_device->EnqueueTag(16);
    m_device->EnqueueVoiceHandle(m_handle);
  } else {
    return;
  }
  m_playPending = false;
  m_stopPending = false;
}

bool uqVoice3D_PlayStation2::EnqueueUpdate() {
  // The group dominates the key while order numbers stay below 10000: group 5, order 12 gives
  // 50012.
  return m_device->EnqueueVoiceUpdate(m_handle, m_priorityGroup * 10000 + m_orderNumber, m_perceivedLoudness,
                                      m_perceivedPitch, m_pan, m_mix1, m_mix2);
}

void uqVoice3D_PlayStation2::RecalculatePerceivedValues() {
  const uqMicrophone3D_PlayStation2* chosen = nullptr;
  float bestInverse = 0.0f, pan = 0.0f, attenuation = 0.0f, doppler = 1.0f;
  for (const uqMicrophone3D_PlayStation2* m : m_device->GetMicrophones()) {
    if (!m) continue;
    if (m_preferredMicrophone && m != m_preferredMicrophone) continue;
    mlVector3D p = m_position;
    if (m_positionBehaviour) {
      // The nearest point depends on the listener, so it is worked out anew per microphone.
      m_positionBehaviour->SetReferencePosition(m->GetPosition());
      p = m_positionBehaviour->GetPosition();
    }
    float d = (p - m->GetPosition()).Magnitude();
    if (d < c_minimumDistance) d = c_minimumDistance;
    const float inverse = 1.0f / d;
    // A tie keeps the earlier microphone.
    if (chosen && !(inverse > bestInverse)) continue;
    chosen = m;
    bestInverse = inverse;
    pan = m->CalculatePan(p, d);
    attenuation = m->CalculateAttenuation(m_minDistance, m_maxDistance, d);
    doppler = m->CalculateDopplerFactor(p, m_velocity, d);
  }
  // No microphone hears nothing; pitch and pan stay as they were.
  if (!chosen || attenuation < 0.001f) {
    m_perceivedLoudness = 0.0f;
    return;
  }
  const float factor = (m_doppler && g_uqEnableDoppler) ? doppler : 1.0f;
  m_perceivedLoudness = m_loudness * attenuation;
  m_perceivedPitch = m_pitchBend * factor;
  m_pan = pan;
}

// Within a group the louder voice wins, a stopped one counts as 0, and equal loudness falls to the
// lower handle. Across groups, a playing voice beats a stopped one, and between two playing voices
// the lower group number wins.
bool uqVoice3D_PlayStation2::IsHigherPriority(const uqVoice3D_PlayStation2* a, const uqVoice3D_PlayStation2* b) {
  const float la = a->m_clientPlaying ? a->m_perceivedLoudness : 0.0f;
  const float lb = b->m_clientPlaying ? b->m_perceivedLoudness : 0.0f;
  if (a->m_priorityGroup == b->m_priorityGroup) {
    if (la == lb) return a->m_handle < b->m_handle;
    return la > lb;
  }
  if (!a->m_clientPlaying) return false;
  if (!b->m_clientPlaying) return true;
  return a->m_priorityGroup < b->m_priorityGroup;
}
