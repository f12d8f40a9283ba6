/*
 * Turns a car's engine state into the loudness and pitch of six tones, and holds the state that
 * other engine models inherit. Setters store raw values between frames; Tick then derives a rev
 * fraction, smooths the accelerator over a ring of past values, sets up the nodes and lastly
 * starts or stops them by mask. Engine data has to be set first, since that opens the tones and
 * sizes the ring. A model built through the SharedOnly constructor has null nodes here and brings
 * its own.
 */
#include "sound/SO_EngineSoundImpl.h"

#include <cmath>

#include "sound/RE_SoundNode.h"
#include "sound/SO_EngineSoundData.h"

namespace {
// A line (at 0, at 1) evaluated at t.
struct soEsiLine {
  float a, b;
  float At(float t) const { return a + t * (b - a); }
};

// Each pair is a layer's weight at fraction 0 and at 1. The accelerator lines are flat, so the
// throttle changes no loudness until their two ends differ, and a pair of zeros keeps its layer
// silent.
constexpr soEsiLine c_onAccel{1.0f, 1.0f}, c_onRev{0.6f, 0.6f};
constexpr soEsiLine c_offAccel{1.0f, 1.0f}, c_offRev{0.0f, 1.0f};
constexpr soEsiLine c_idleAccel{0.0f, 0.0f}, c_idleRev{0.0f, 0.0f};
constexpr soEsiLine c_windSpeed{0.0f, 1.0f};
constexpr soEsiLine c_turboSpeedRev{0.0f, 0.0f};
constexpr soEsiLine c_onPitch{0.7f, 1.6f}, c_offPitch{0.7f, 1.6f}, c_idlePitch{1.32f, 2.64f};
constexpr soEsiLine c_turboPitch{1.0f, 1.0f}, c_windPitch{1.0f, 1.0f};
constexpr int c_forcedFrames = 3;
constexpr float c_forcedAccelerator = 0.6f;
constexpr int c_forcedAveragingCount = 8;
constexpr float c_gearChangeLoudness = 1.0f;
constexpr int c_gearChangeHoldFrames = 0;
constexpr float c_risingAveragingScale = 14.0f;
constexpr int c_averagingLimit = 7;
constexpr float c_fullSpeed = 120.0f;
constexpr float c_masterLoudness = 1.0f;

float soEsiClamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
float soEsiSmoothstep(float v) { return 3.0f * v * v - 2.0f * v * v * v; }
}  // namespace

// Null nodes and a null ring let the destructor and the guarded loops below do nothing for models
// that bring their own nodes.
soEngineSoundImpl::soEngineSoundImpl(SharedOnly)
    : m_minEngineVelocity(0.0f),
      m_engineVelocityRange(1.0f),
      m_engineVelocity(0.0f),
      m_accelerator(0.0f),
      m_gear(0),
      m_fwdVelocity(0.0f),
      m_data(nullptr),
      m_isSubjectCar(false),
      m_loudnessFactor(0.8f),
      m_distanceToMic(0.0f),
      m_dampingBuffer(nullptr),
      m_dampingBufferSize(0),
      m_dampingIndex(0),
      m_forcedAcceleratorCounter(0),
      m_previousEngineVelocity(0.0f),
      m_previousGear(0),
      m_gearChangeFrames(0),
      m_averagingCount(0),
      m_rising(false),
      m_revFraction(0.0f),
      m_speedFraction(0.0f),
      m_speedRevProduct(0.0f),
      m_gearChange(false) {
  for (reSoundNode*& n : m_nodes) n = nullptr;
}

soEngineSoundImpl::soEngineSoundImpl() : soEngineSoundImpl(SharedOnly{}) {
  static const char* const names[Node_Count] = {"Idle", "ThrottleOn", "ThrottleOff", "Gear", "Turbo", "Wind"};
  for (int i = 0; i < Node_Count; ++i) {
    m_nodes[i] = new reSoundNode(reSoundNode::ManagerType_Engine);
    m_nodes[i]->SetName(names[i]);
  }
}

soEngineSoundImpl::~soEngineSoundImpl() {
  for (reSoundNode* n : m_nodes) delete n;
  delete[] m_dampingBuffer;
}

void soEngineSoundImpl::SetAccelerator(float a) { m_accelerator = std::fabs(a); }

void soEngineSoundImpl::SetFwdVelocity(float v) {
  v = std::fabs(v);
  // The cap of 150 against c_fullSpeed of 120 lets the speed fraction reach 1.25, not 1.
  m_fwdVelocity = v > 150.0f ? 150.0f : v;
}

void soEngineSoundImpl::SetIsSubjectCar(bool subject) {
  m_isSubjectCar = subject;
  m_loudnessFactor = subject ? 1.0f : 0.5f;
}

// The record is borrowed and never deleted here. Loading also clears the subject-car flag, so a
// caller that needs it sets it afterwards.
void soEngineSoundImpl::SetEngineSoundData(soEngineSoundData* data) {
  m_data = data;
  InitialiseValues();
}

void soEngineSoundImpl::InitialiseValues() {
  m_isSubjectCar = false;
  // A counter of zero makes the next ticks start with the forced accelerator.
  m_forcedAcceleratorCounter = 0;
  m_previousGear = 0;
  m_gearChangeFrames = 0;
  m_averagingCount = 0;
  m_dampingIndex = 0;
  m_revFraction = 0.0f;
  m_speedFraction = 0.0f;
  delete[] m_dampingBuffer;
  m_dampingBuffer = nullptr;
  m_dampingBufferSize = m_data && m_data->m_dampingBufferSize > 0 ? m_data->m_dampingBufferSize : 0;
  // The trailing parentheses zero the ring, so averages taken before it has filled count the
  // unused entries as no throttle.
  if (m_dampingBufferSize > 0) m_dampingBuffer = new float[size_t(m_dampingBufferSize)]();
  // The state above is reset even when no tones can be opened.
  if (!m_nodes[0] || !m_data) return;
  m_nodes[Node_Idle]->Open(m_data->Channel(1));
  m_nodes[Node_ThrottleOn]->Open(m_data->Channel(2));
  m_nodes[Node_ThrottleOff]->Open(m_data->Channel(3));
  // From here on the channel order differs from the Node order: 4 is wind, 5 gear and 6 turbo.
  m_nodes[Node_Wind]->Open(m_data->Channel(4));
  m_nodes[Node_Gear]->Open(m_data->Channel(5));
  m_nodes[Node_Turbo]->Open(m_data->Channel(6));
  for (int i = 0; i < Node_Count; ++i) m_nodes[i]->SetMinimumDistance(i == Node_Gear ? 4.0f : i == Node_Idle ? 25.0f : 35.0f);
}

// The null test makes these calls harmless on an object built with SharedOnly.
#define SO_ESI_ALL(call) \
  for (reSoundNode* n : m_nodes) \
    if (n) n->call

void soEngineSoundImpl::SetPosition(const mlVector3D& p) { SO_ESI_ALL(SetPosition(p)); }
void soEngineSoundImpl::SetVelocity(const mlVector3D& v) { SO_ESI_ALL(SetVelocity(v)); }
void soEngineSoundImpl::SetTeleported() { SO_ESI_ALL(SetTeleported()); }
void soEngineSoundImpl::RescaleLoudness() { SO_ESI_ALL(RescaleLoudness()); }
void soEngineSoundImpl::EnableDoppler(bool on) { SO_ESI_ALL(SetDopplerState(on)); }
void soEngineSoundImpl::SetEffectsMixLevel(float a, float b) { SO_ESI_ALL(SetEffectsMixLevel(a, b)); }
void soEngineSoundImpl::Mute() { SO_ESI_ALL(Mute()); }
void soEngineSoundImpl::Restore() { SO_ESI_ALL(Restore()); }
void soEngineSoundImpl::StopSound() { SO_ESI_ALL(Stop()); }
#undef SO_ESI_ALL

void soEngineSoundImpl::SetLoudness(float l) {
  // The scale belongs to the manager type, not to one node. RescaleLoudness is virtual, so a
  // derived model reaches its own nodes through the same call.
  reSoundNode::SetLoudnessScale(reSoundNode::ManagerType_Engine, l);
  RescaleLoudness();
}

void soEngineSoundImpl::SetReplayVolumeMode(bool on) {
  if (!m_nodes[0]) return;
  for (int i = 0; i < Node_Count; ++i) m_nodes[i]->SetMinimumDistance(i == Node_Gear ? 4.0f : on ? 45.0f : 35.0f);
}

// Bits that are clear stop their layer: mask 3 keeps idle and throttle-on going and stops the
// other three. The gear tone has no entry because GearChangeModulation fires it once per change;
// only mask 0 stops it.
void soEngineSoundImpl::PlayEngineSound(unsigned mask) {
  if (mask == 0) {
    StopSound();
    return;
  }
  struct Layer {
    Node node;
    unsigned bit;
  } static const layers[] = {
      {Node_Idle, 1}, {Node_ThrottleOn, 2}, {Node_ThrottleOff, 4}, {Node_Turbo, 8}, {Node_Wind, 16}};
  for (const Layer& l : layers) {
    if (mask & l.bit)
      m_nodes[l.node]->Play(reSoundNode::PlayMode_IfStopped);
    else
      m_nodes[l.node]->Stop();
  }
}

// The order matters. The gear step reads the previous tick's rev fraction, and the scalars need
// the previous engine velocity, so that is updated only after them. Playing comes last so that a
// tone starts with this tick's loudness and pitch.
void soEngineSoundImpl::Tick(float, unsigned mask) {
  GearChangeModulation(mask);
  CalculateFrequencyScalars();
  AcceleratorModulation();
  ComponentLoudness();
  ComponentPitch();
  m_previousEngineVelocity = m_engineVelocity;
  PlayEngineSound(mask);
}

void soEngineSoundImpl::GearChangeModulation(unsigned mask) {
  m_gearChange = false;
  m_rising = m_previousEngineVelocity < m_engineVelocity;
  // At the very top of the rev range a change makes no sound and no dip.
  if (m_gear != m_previousGear && m_revFraction < 0.995f) {
    if (mask & 16) {
      m_nodes[Node_Gear]->SetLoudnessScaled(c_gearChangeLoudness * c_masterLoudness);
      m_nodes[Node_Gear]->Play(reSoundNode::PlayMode_Restart);
    }
    m_gearChange = true;
    m_gearChangeFrames = 0;
  }
  // Stored even when the sound was held back, so a change is not replayed later.
  m_previousGear = m_gear;
  // With a hold of 0 this never runs and the dip lasts one tick. A hold of N would keep the flag
  // up for N ticks, counting the one of the change.
  if (m_gearChangeFrames < c_gearChangeHoldFrames) {
    m_gearChange = true;
    ++m_gearChangeFrames;
  }
}

void soEngineSoundImpl::CalculateFrequencyScalars() {
  const float lo = m_minEngineVelocity, range = m_engineVelocityRange;
  float v = m_engineVelocity < lo ? lo : (m_engineVelocity > lo + range ? lo + range : m_engineVelocity);
  float x = range > 0.0f ? soEsiClamp01((v - lo) / range) : 0.0f;
  m_speedFraction = m_fwdVelocity / c_fullSpeed;
  // Taken before the low-rev blend below, so it follows the true revs.
  m_speedRevProduct = m_speedFraction * x;
  if (x < 0.2f) {
    // Low in the range the previous frame's revs steady the pitch.
    const float p = range > 0.0f ? soEsiClamp01((m_previousEngineVelocity - lo) / range) : 0.0f;
    // With both frames at 0.1 this gives 0.5 * (0.1 + 0.22) = 0.16.
    x = soEsiClamp01(0.5f * (p + 2.2f * x));
  }
  m_revFraction = x;
}

// Replaces m_accelerator with its smoothed value, so the raw value must be set again before each
// Tick or the result is smoothed twice.
void soEngineSoundImpl::AcceleratorModulation() {
  // Without a ring the accelerator is heard as set.
  if (m_dampingBufferSize <= 0) return;
  const float x = m_revFraction;
  // Revs that climb with almost no throttle start a new run of forced ticks.
  if (m_rising && m_accelerator < 0.2f) m_forcedAcceleratorCounter = 0;
  bool forced = false;
  if (m_forcedAcceleratorCounter < c_forcedFrames) {
    m_accelerator = c_forcedAccelerator;
    ++m_forcedAcceleratorCounter;
    forced = true;
  }
  // Higher gears sound more loaded: full throttle in gear 4 gives 0.5 + 0.332 = 0.832. Gear 7
  // gives 1.081, which the clamp at the end brings back.
  m_accelerator = 0.5f * m_accelerator + 0.083f * float(m_gear < 0 ? -m_gear : m_gear);
  const int n = m_dampingBufferSize;
  m_dampingIndex = (m_dampingIndex + 1) % n;
  m_dampingBuffer[m_dampingIndex] = m_accelerator;
  // The window grows with revs: 4 entries at x = 0.5 and 15 at x = 1.
  int target = int(1.0f + c_risingAveragingScale * x * x);
  int limit = c_averagingLimit;
  if (m_fwdVelocity < 5.0f && m_gear == 0) {
    limit = int(1.0f + 0.3f * float(c_averagingLimit));
    target = 14;
  }
  if (m_rising) {
    // Rising revs take the new window at once. Otherwise a count already at the limit or above is
    // left alone.
    m_averagingCount = target;
  } else if (m_averagingCount < limit) {
    if (target < limit)
      ++m_averagingCount;
    else if (target > limit)
      --m_averagingCount;
  }
  int used = forced ? c_forcedAveragingCount : m_averagingCount;
  if (used == 0) used = 1;
  float sum = 0.0f;
  // Walks back from the newest entry. Adding n - 1 keeps the index from going negative, and a
  // window longer than the ring goes round again instead of leaving it.
  for (int k = 0, i = m_dampingIndex; k < used; ++k, i = (i + n - 1) % n) sum += m_dampingBuffer[i];
  m_accelerator = used > 0 ? soEsiClamp01(sum / float(used)) : 0.0f;
}

void soEngineSoundImpl::ComponentLoudness() {
  const float x = m_revFraction, a = m_accelerator, s = m_speedFraction;
  float on = c_onRev.At(x) * c_onAccel.At(a);
  // A gear change dips the layer: after both smoothsteps 0.2 becomes about 0.03, while the usual
  // 0.6 becomes about 0.72.
  if (m_gearChange) on = 0.2f;
  m_nodes[Node_ThrottleOn]->SetLoudnessScaled(soEsiSmoothstep(soEsiSmoothstep(on)) * c_masterLoudness);
  m_nodes[Node_ThrottleOff]->SetLoudnessScaled(soEsiClamp01(c_offRev.At(x) * c_offAccel.At(a) * c_masterLoudness));
  m_nodes[Node_Idle]->SetLoudnessScaled(soEsiClamp01(c_idleRev.At(x) * c_idleAccel.At(a) * c_masterLoudness));
  const bool moving = m_fwdVelocity >= 1.0f;
  m_nodes[Node_Turbo]->SetLoudnessScaled(moving ? c_turboSpeedRev.At(m_speedRevProduct) * c_masterLoudness : 0.0f);
  m_nodes[Node_Wind]->SetLoudnessScaled(moving ? c_windSpeed.At(s) * c_masterLoudness : 0.0f);
}

void soEngineSoundImpl::ComponentPitch() {
  const float x = m_revFraction;
  // At half revs this gives 0.7 + 0.5 * 0.9 = 1.15.
  m_nodes[Node_ThrottleOn]->SetFrequencyMultiplier(c_onPitch.At(x));
  m_nodes[Node_ThrottleOff]->SetFrequencyMultiplier(c_offPitch.At(x));
  m_nodes[Node_Idle]->SetFrequencyMultiplier(c_idlePitch.At(x));
  m_nodes[Node_Turbo]->SetFrequencyMultiplier(c_turboPitch.At(m_speedRevProduct));
  m_nodes[Node_Wind]->SetFrequencyMultiplier(c_windPitch.At(m_speedFraction));
}
