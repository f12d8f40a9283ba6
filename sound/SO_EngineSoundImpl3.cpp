/*
 * Plays an engine as overlapping rev layers chosen by camera position: 0 uses an idle with near
 * and far tones, 1 uses six main layers doubled by six interior ones, and 2 uses the main layers
 * alone. Each Tick clamps the revs, smooths the accelerator, sets pitch and loudness, handles gear
 * sounds and then starts or stops nodes. The loudness curves are static and shared by every
 * instance, so they must be built before anything is audible. Bit 16 of the mask forces position 2
 * whatever the caller chose.
 */
#include "sound/SO_EngineSoundImpl3.h"

#include <cmath>

#include "foundation/ML_Quaternion.h"
#include "foundation/ZOR_Debug.h"
#include "sound/RE_SoundCurve.h"
#include "sound/RE_SoundNode.h"
#include "sound/SO_EngineSoundData.h"
#include "sound/SO_SoundSystem.h"

// Null until BuildSoundCurves runs. This first pointer also serves as the sign that the whole set
// exists.
reSoundCurve* soEngineSoundImpl3::s_idleAccelerationCurve = nullptr;
reSoundCurve* soEngineSoundImpl3::s_lowAccelerationCurve = nullptr;
reSoundCurve* soEngineSoundImpl3::s_medAccelerationCurve = nullptr;
reSoundCurve* soEngineSoundImpl3::s_highAccelerationCurve = nullptr;
reSoundCurve* soEngineSoundImpl3::s_lowDecelerationCurve = nullptr;
reSoundCurve* soEngineSoundImpl3::s_highDecelerationCurve = nullptr;
reSoundCurve* soEngineSoundImpl3::s_aiOnOffCurve = nullptr;

namespace {
float soEs3Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Every curve gets the same 20000 and table size, so centres and widths can be compared from one
// curve to the next.
reSoundCurve* soEs3Curve(float peak, float centre, float rise, float fall, float plateau, float before, float after) {
  return new reSoundCurve(peak, centre, rise, fall, plateau, before, after, 20000.0f, reSoundCurve::tableSize,
                          0.70710677f);
}

// The main layers' channels outside and on board.
const int c_outsideChannels[soEngineSoundImpl3::c_mainLayers] = {1, 2, 3, 4, 6, 7};
// Each on-board channel is the outside one plus 12; 5 and 17 are skipped. Position in all three
// tables means the same layer, because loops pair main layer i with Node_InteriorIdle + i.
const int c_onBoardChannels[soEngineSoundImpl3::c_mainLayers] = {13, 14, 15, 16, 18, 19};
const char* const c_interiorTones[soEngineSoundImpl3::c_mainLayers] = {"int_idle_rpm", "int_low_rpm",  "int_med_rpm",
                                                                        "int_high_rpm", "intd_low_rpm", "intd_high_rpm"};
}  // namespace

// May be called again at no cost; a second call returns before it could leak the first set.
void soEngineSoundImpl3::BuildSoundCurves() {
  if (s_idleAccelerationCurve) return;
  s_idleAccelerationCurve = soEs3Curve(0.3f, 4800, 2600, 1000, 0, 0.378f, 0.001f);
  s_lowAccelerationCurve = soEs3Curve(0.75f, 7950, 1220, 1340, 2600, 0.001f, 0.001f);
  s_medAccelerationCurve = soEs3Curve(0.88f, 12540, 1300, 1880, 2240, 0.0f, 0.001f);
  s_highAccelerationCurve = soEs3Curve(1.0f, 18500, 2100, 0.2f, 3000, 0.0f, 0.998f);
  s_lowDecelerationCurve = soEs3Curve(0.75f, 7950, 1220, 4340, 1130, 0.0f, 0.001f);
  s_highDecelerationCurve = soEs3Curve(1.0f, 18500, 5100, 0.2f, 3000, 0.0f, 0.998f);
  s_aiOnOffCurve = soEs3Curve(1.0f, 7950, 1220, 18500, 2600, 0.001f, 0.988f);
}

// Nulling the pointers lets the curves be built again and sends Loudness back to its silent path,
// so instances may outlive the curves.
void soEngineSoundImpl3::DeleteSoundCurves() {
  for (reSoundCurve** c : {&s_idleAccelerationCurve, &s_lowAccelerationCurve, &s_medAccelerationCurve,
                           &s_highAccelerationCurve, &s_lowDecelerationCurve, &s_highDecelerationCurve,
                           &s_aiOnOffCurve}) {
    delete *c;
    *c = nullptr;
  }
}

soEngineSoundImpl3::soEngineSoundImpl3()
    : soEngineSoundImpl(SharedOnly{}),
      m_previousEngineVelocity(0.0f),
      m_previousGear(0),
      m_slipStream(0.0f),
      m_tractionControl(0.0f),
      m_ringIndex(0),
      m_entriesInUse(0),
      m_averagingCount(0),
      m_forcedAcceleratorCounter(0),
      m_rising(false),
      m_cameraPosition(0),
      m_stopped(true),
      m_doppler(true),
      m_stereoReflectionDelay(0),
      m_lastMask(0) {
  for (float& f : m_ring) f = 0.0f;
  for (int i = 0; i < Node_Count; ++i) {
    // These three pick from several tones. Random() casts without a check, so it is valid only for
    // nodes created here as random ones.
    const bool random = i == Node_Upshift || i == Node_Downshift || i == Node_Backfire;
    m_nodes[i] = random ? new reRandomSoundNode(reSoundNode::ManagerType_Engine)
                        : new reSoundNode(reSoundNode::ManagerType_Engine);
  }
}

soEngineSoundImpl3::~soEngineSoundImpl3() {
  // Random nodes are deleted through the base pointer, which requires reSoundNode to have a
  // virtual destructor.
  for (reSoundNode* n : m_nodes) delete n;
}

reRandomSoundNode* soEngineSoundImpl3::Random(int node) const { return static_cast<reRandomSoundNode*>(m_nodes[node]); }

void soEngineSoundImpl3::SetEngineSoundData(soEngineSoundData* data) {
  // The record is borrowed and read again on camera changes, so it must outlive its use here.
  m_data = data;
  InitialiseValues();
}

void soEngineSoundImpl3::OpenMainLayers(bool onBoard) {
  if (!m_data) return;
  const int* channels = onBoard ? c_onBoardChannels : c_outsideChannels;
  for (int i = 0; i < c_mainLayers; ++i) m_nodes[i]->Open(m_data->Channel(channels[i]));
}

void soEngineSoundImpl3::InitialiseValues() {
  if (!m_data) return;
  // Loading starts from the outside tones; SetCameraPosition swaps in the others.
  OpenMainLayers(false);
  m_nodes[Node_NearOnLoad]->Open(m_data->Channel(11));
  m_nodes[Node_NearOffLoad]->Open(m_data->Channel(12));
  m_nodes[Node_Far]->Open("extAm_on_rpm");
  m_nodes[Node_TractionControl]->Open("eng_TractionControl1");
  m_nodes[Node_Wind]->Open("car_Wind_loop");
  for (int i = 0; i < c_mainLayers; ++i) m_nodes[Node_InteriorIdle + i]->Open(c_interiorTones[i]);
  // Loading again keeps the random tones already there.
  if (Random(Node_Upshift)->GetTones().empty()) {
    Random(Node_Upshift)->AddTone("eng_ExtUpshift1", -1.0f);
    Random(Node_Downshift)->AddTone("eng_Downshift1", -1.0f);
    Random(Node_Downshift)->AddTone("eng_Downshift2", -1.0f);
    for (const char* t : {"eng_ExtBackfire2", "eng_ExtBackfire3", "eng_ExtBackfire4"})
      Random(Node_Backfire)->AddTone(t, -1.0f);
    // Done once each list is complete, since the shares depend on all of a node's tones.
    for (int n : {Node_Upshift, Node_Downshift, Node_Backfire}) Random(n)->RecalculatePercentages();
  }
  for (int i = 0; i < c_mainLayers; ++i) m_nodes[i]->SetMinimumDistance(15.0f);
  m_nodes[Node_Upshift]->SetMinimumDistance(8.0f);
  m_nodes[Node_Downshift]->SetMinimumDistance(8.0f);
  m_nodes[Node_Backfire]->SetMinimumDistance(15.0f);
  m_nodes[Node_TractionControl]->SetMinimumDistance(8.0f);
  m_nodes[Node_Wind]->SetMinimumDistance(3.0f);
  m_nodes[Node_NearOnLoad]->SetMinimumDistance(100.0f);
  m_nodes[Node_NearOffLoad]->SetMinimumDistance(100.0f);
  m_nodes[Node_Far]->SetMinimumDistance(25.0f);
  for (int i = 0; i < c_mainLayers; ++i) m_nodes[Node_InteriorIdle + i]->SetMinimumDistance(15.0f);
  m_nodes[Node_Upshift]->SetLoudnessScaled(1.0f);
  m_nodes[Node_Downshift]->SetLoudnessScaled(1.0f);
  m_nodes[Node_Backfire]->SetLoudnessScaled(1.0f);
  m_nodes[Node_TractionControl]->SetLoudnessScaled(0.85f);
  // A size of 0 or less turns the smoothing off, and the accelerator is then heard as set.
  m_entriesInUse = m_data->m_dampingBufferSize < 0 ? 0 : m_data->m_dampingBufferSize;
  if (m_entriesInUse > c_ringSize) {
    // The ring has 25 entries; more would read and write past it.
    zorTraceOutput("soEngineSoundImpl3: damping buffer size %d of %s is above %d, %d used\n", m_entriesInUse,
                   m_data->m_fileName.empty() ? m_data->m_engineType.c_str() : m_data->m_fileName.c_str(), c_ringSize,
                   c_ringSize);
    m_entriesInUse = c_ringSize;
  }
  // A shorter ring may leave the old index past its end: 20 with 10 entries goes back to 0.
  if (m_ringIndex >= (m_entriesInUse > 0 ? m_entriesInUse : 1)) m_ringIndex = 0;
}

// Tones are stopped before others are opened on the same nodes; the next PlayEngineSound starts
// what the new position needs.
void soEngineSoundImpl3::SetCameraPosition(int p) {
  if (p == m_cameraPosition) return;
  // While the last mask carried bit 16 the request is overruled.
  if (m_lastMask & 16) {
    m_cameraPosition = 2;
    return;
  }
  m_cameraPosition = p;
  StopSound();
  if (!m_data) return;
  // Position 0 uses only the idle of the main layers, so the other five need not be opened.
  if (p == 0)
    m_nodes[Node_Idle]->Open(m_data->Channel(1));
  else
    OpenMainLayers(p == 1);
}

void soEngineSoundImpl3::SetPosition(const mlVector3D& p) {
  if (m_cameraPosition == 1) {
    const mlQuaternion q = soSoundSystem::GetMicrophoneOrientation(0);
    // The microphone's own up direction, so the split below follows the listener's tilt. Main
    // layers sit one unit above the car and interior ones one unit below.
    const mlVector3D up = q.TransformVector(mlVector3D(0.0f, 1.0f, 0.0f));
    for (int i = 0; i < c_mainLayers; ++i) {
      m_nodes[i]->SetPosition(p + up);
      m_nodes[Node_InteriorIdle + i]->SetPosition(p - up);
    }
  } else if (m_cameraPosition == 2) {
    for (int i = 0; i < c_mainLayers; ++i) m_nodes[i]->SetPosition(p);
  } else {
    // The other main layers are stopped in this position and need no update.
    for (int n : {Node_Idle, Node_NearOnLoad, Node_NearOffLoad, Node_Far}) m_nodes[n]->SetPosition(p);
  }
  for (int n : {Node_Upshift, Node_Downshift, Node_Backfire, Node_TractionControl, Node_Wind}) m_nodes[n]->SetPosition(p);
}

void soEngineSoundImpl3::SetVelocity(const mlVector3D& v) {
  for (int n : {Node_Idle, Node_Upshift, Node_Downshift, Node_Backfire, Node_TractionControl}) m_nodes[n]->SetVelocity(v);
  // As with positions, layers that the current view does not play are passed over.
  if (m_cameraPosition == 1 || m_cameraPosition == 2) {
    for (int i = 1; i < c_mainLayers; ++i) m_nodes[i]->SetVelocity(v);
    m_nodes[Node_Wind]->SetVelocity(v);
  }
  if (m_cameraPosition == 1)
    for (int i = 0; i < c_mainLayers; ++i) m_nodes[Node_InteriorIdle + i]->SetVelocity(v);
  if (m_cameraPosition == 0)
    for (int n : {Node_NearOnLoad, Node_NearOffLoad, Node_Far}) m_nodes[n]->SetVelocity(v);
}

void soEngineSoundImpl3::EnableDoppler(bool on) {
  // Nodes are touched only on a change; m_doppler starts as true, so a first call with true does
  // nothing.
  if (on == m_doppler) return;
  m_doppler = on;
  for (reSoundNode* n : m_nodes) n->SetDopplerState(on);
}

void soEngineSoundImpl3::SetTeleported() {
  for (reSoundNode* n : m_nodes) n->SetTeleported();
}
void soEngineSoundImpl3::RescaleLoudness() {
  for (reSoundNode* n : m_nodes) n->RescaleLoudness();
}
void soEngineSoundImpl3::Mute() {
  for (reSoundNode* n : m_nodes) n->Mute();
}
void soEngineSoundImpl3::Restore() {
  for (reSoundNode* n : m_nodes) n->Restore();
}
void soEngineSoundImpl3::SetEffectsMixLevel(float a, float b) {
  for (reSoundNode* n : m_nodes) n->SetEffectsMixLevel(a, b);
}

void soEngineSoundImpl3::SetPriorityGroup(int g) {
  // The idle keeps group 7 whatever group is asked for.
  for (int i = 0; i < Node_Count; ++i) m_nodes[i]->SetPriorityGroup(i == Node_Idle ? 7 : g);
}

void soEngineSoundImpl3::SetAIMinDistances() {
  m_nodes[Node_NearOnLoad]->SetMinimumDistance(100.0f);
  m_nodes[Node_NearOffLoad]->SetMinimumDistance(100.0f);
  m_nodes[Node_Far]->SetMinimumDistance(40.0f);
}

void soEngineSoundImpl3::SetReplayVolumeMode(bool on) {
  // An entry of -1 leaves that node's distance alone, and nodes past Node_Far are not touched in
  // either mode.
  static const float off[Node_Far + 1] = {15, 15, 15, 15, 15, 15, 8, 8, 15, 8, -1, 100, 100, 40};
  static const float replay[Node_Far + 1] = {25, 55, 55, 65, 45, 45, 35, 35, 45, 30, -1, 100, 100, 40};
  const float* d = on ? replay : off;
  for (int i = 0; i <= Node_Far; ++i)
    if (d[i] >= 0.0f) m_nodes[i]->SetMinimumDistance(d[i]);
}

void soEngineSoundImpl3::StopSound() {
  // The flag makes repeated stops free. It starts as true and is cleared by PlayEngineSound.
  if (m_stopped) return;
  m_stopped = true;
  for (reSoundNode* n : m_nodes) n->Stop();
}

// Loudness has to run before PlayEngineSound, because it may switch the camera position that
// decides which nodes play.
void soEngineSoundImpl3::Tick(float, unsigned mask) {
  const float lo = m_minEngineVelocity, hi = m_minEngineVelocity + m_engineVelocityRange;
  m_engineVelocity = soEs3Clamp(m_engineVelocity, lo, hi);
  AcceleratorModulation();
  Pitch();
  Loudness(mask);
  Gears(mask);
  PlayEngineSound(mask);
  if (m_cameraPosition == 1) {
    // PlayEngineSound sets the delay to 2 when starting from silence. This tick makes it 1 and the
    // next makes it 0, so the interior layers start one tick after the main ones.
    if (m_stereoReflectionDelay > 0) --m_stereoReflectionDelay;
    if (m_stereoReflectionDelay == 0)
      for (int i = 0; i < c_mainLayers; ++i) m_nodes[Node_InteriorIdle + i]->Play(reSoundNode::PlayMode_IfStopped);
  }
}

void soEngineSoundImpl3::AcceleratorModulation() {
  m_rising = m_engineVelocity > m_previousEngineVelocity;
  const int n = m_entriesInUse;
  if (n > 0) {
    if (m_rising && m_accelerator < 0.2f) m_forcedAcceleratorCounter = 0;
    bool forced = false;
    if (m_forcedAcceleratorCounter < 3) {
      m_accelerator = 1.0f;
      ++m_forcedAcceleratorCounter;
      forced = true;
    }
    // Half from the throttle, the rest from the gear: half throttle in gear 2 gives 0.25 + 0.166 =
    // 0.416.
    m_accelerator = 0.5f * m_accelerator + 0.083f * float(m_gear < 0 ? -m_gear : m_gear);
    m_ringIndex = (m_ringIndex + 1) % n;
    m_ring[m_ringIndex] = m_accelerator;
    if (m_rising)
      m_averagingCount = 14;
    else if (m_averagingCount < 7)
      --m_averagingCount;
    int used = forced ? 3 : m_averagingCount;
    if (used == 0) used = 1;
    float sum = 0.0f;
    // The window of 14 may exceed the ring. With 10 entries the walk wraps and the newest four
    // count twice.
    for (int k = 0, i = m_ringIndex; k < used; ++k, i = (i + n - 1) % n) sum += m_ring[i];
    m_accelerator = used >= 1 ? soEs3Clamp(sum / float(used), 0.0f, 1.0f) : 0.0f;
  }
  // Kept outside the ring test, so the rise test is right even without smoothing.
  m_previousEngineVelocity = m_engineVelocity;
}

void soEngineSoundImpl3::Pitch() {
  const float v = m_engineVelocity;
  // The idle tone plays at its own pitch at 4400 revs and the others at 12000, so 18000 gives
  // those 1.5. The floor of 0.25 is reached at 1100 and 3000.
  const float a = soEs3Clamp(v / 4400.0f, 0.25f, 4.0f);
  const float b = soEs3Clamp(v / 12000.0f, 0.25f, 4.0f);
  m_nodes[Node_Idle]->SetFrequencyMultiplier(a);
  m_nodes[Node_InteriorIdle]->SetFrequencyMultiplier(a);
  if (m_cameraPosition == 0) {
    for (int n : {Node_NearOnLoad, Node_NearOffLoad, Node_Far}) m_nodes[n]->SetFrequencyMultiplier(b);
    return;
  }
  for (int i = 1; i < c_mainLayers; ++i) {
    m_nodes[i]->SetFrequencyMultiplier(b);
    m_nodes[Node_InteriorIdle + i]->SetFrequencyMultiplier(b);
  }
  // Speed 30 gives 1.0, 70 gives 1.4, and 110 or more gives 1.8.
  m_nodes[Node_Wind]->SetFrequencyMultiplier(1.0f + 0.8f * soEs3Clamp((m_fwdVelocity - 30.0f) / 80.0f, 0.0f, 1.0f));
}

void soEngineSoundImpl3::Loudness(unsigned mask) {
  // Comes first because the factor and the choice of layers below depend on the position.
  if (mask & 16) m_cameraPosition = 2;
  float factor = 1.0f;
  if (m_cameraPosition == 0)
    factor = (mask & 32) ? 0.47f : 0.4f;
  else if (m_cameraPosition == 1)
    factor = 0.85f;
  // Overwrites whatever SetIsSubjectCar stored, so in this model the position alone sets the
  // factor, apart from the lift by bit 32.
  m_loudnessFactor = factor;
  const float top = m_minEngineVelocity + m_engineVelocityRange;
  // A share of the top revs, not of the range: with a minimum of 4000 and a top of 18000, 9000
  // gives 0.5.
  float x = top > 0.0f ? m_engineVelocity / top : 0.0f;
  const float a = m_accelerator;
  const float idle = s_idleAccelerationCurve ? s_idleAccelerationCurve->evaluate(x) * factor : 0.0f;
  m_nodes[Node_Idle]->SetLoudnessScaled(idle);
  if (!s_idleAccelerationCurve) return;  // no curves yet: only the idle, silent
  if (m_cameraPosition != 0) {
    // Acceleration layers are weighted by a and deceleration layers by 1 - a, so a = 0.7 mixes
    // them 70 to 30 before their curves.
    const float layers[c_mainLayers] = {idle,
                                        s_lowAccelerationCurve->evaluate(x) * a * factor,
                                        s_medAccelerationCurve->evaluate(x) * a * factor,
                                        s_highAccelerationCurve->evaluate(x) * a * factor,
                                        s_lowDecelerationCurve->evaluate(x) * (1.0f - a) * factor,
                                        s_highDecelerationCurve->evaluate(x) * (1.0f - a) * factor};
    for (int i = 1; i < c_mainLayers; ++i) m_nodes[i]->SetLoudnessScaled(layers[i]);
    if (m_cameraPosition == 1)
      for (int i = 0; i < c_mainLayers; ++i) m_nodes[Node_InteriorIdle + i]->SetLoudnessScaled(layers[i]);
    // Left out of the factor, so wind is equally loud in positions 1 and 2.
    m_nodes[Node_Wind]->SetLoudnessScaled(soEs3Clamp((m_fwdVelocity - 30.0f) / 80.0f, 0.0f, 1.0f) *
                                          (1.0f - m_slipStream));
  } else {
    const float on = s_aiOnOffCurve->evaluate(x);
    x = soEs3Clamp(x, 0.0f, 1.0f);
    // The square root of m_distanceToMic drives the blend: 625 gives 25 and no far share, 6400
    // gives 80 and a full one. Multiplying by x keeps the near tones in front at low revs.
    const float far = soEs3Clamp((std::sqrt(m_distanceToMic) - 25.0f) / 55.0f, 0.0f, 1.0f) * x;
    // The three levels add up to factor * on, so distance and throttle move the mix without
    // changing its total.
    m_nodes[Node_NearOnLoad]->SetLoudnessScaled(factor * (1.0f - far) * on * a);
    m_nodes[Node_NearOffLoad]->SetLoudnessScaled(factor * (1.0f - far) * on * (1.0f - a));
    m_nodes[Node_Far]->SetLoudnessScaled(factor * on * far);
  }
  m_nodes[Node_Backfire]->SetLoudnessScaled(0.8f * factor);
  m_nodes[Node_TractionControl]->SetLoudnessScaled(0.7f * factor);
  m_nodes[Node_Upshift]->SetLoudnessScaled(factor);
  m_nodes[Node_Downshift]->SetLoudnessScaled(0.8f * factor);
}

void soEngineSoundImpl3::Gears(unsigned mask) {
  // Returns before the gear is stored, so a change made meanwhile is noticed once bit 4 is back.
  if (!(mask & 4)) {
    for (int n : {Node_Upshift, Node_Downshift, Node_Backfire, Node_TractionControl}) m_nodes[n]->Stop();
    return;
  }
  if (m_tractionControl <= 0.15f)
    m_nodes[Node_TractionControl]->Stop();
  else if (!m_nodes[Node_TractionControl]->IsPlaying())
    m_nodes[Node_TractionControl]->Play();
  // Going from 3 to 2 adds a backfire, from 2 to 1 does not, and one still sounding is not cut
  // off. An upshift also needs bit 2.
  if (m_gear < m_previousGear) {
    m_nodes[Node_Downshift]->Play();
    if (m_gear >= 2 && !m_nodes[Node_Backfire]->IsPlaying()) m_nodes[Node_Backfire]->Play();
  } else if (m_gear > m_previousGear && (mask & 2)) {
    m_nodes[Node_Upshift]->Play();
  }
  m_previousGear = m_gear;
}

void soEngineSoundImpl3::StartIf(int node, bool start) {
  // This runs every tick, so a tone already playing must not be restarted.
  if (start)
    m_nodes[node]->Play(reSoundNode::PlayMode_IfStopped);
  else
    m_nodes[node]->Stop();
}

void soEngineSoundImpl3::PlayEngineSound(unsigned mask) {
  // Stored before the early return, so that SetCameraPosition sees a zero mask too.
  m_lastMask = mask;
  if (mask == 0) {
    StopSound();
    return;
  }
  const float v = m_engineVelocity;
  switch (m_cameraPosition) {
    case 2:
      // The ranges overlap so that layers fade over each other: at 6000 revs the idle and medium
      // layers both run, while high acceleration waits for 10000.
      StartIf(Node_Idle, v < 7000.0f);
      StartIf(Node_MedAcceleration, v > 5000.0f);
      StartIf(Node_HighAcceleration, v > 10000.0f);
      for (int n : {Node_LowAcceleration, Node_LowDeceleration, Node_HighDeceleration}) StartIf(n, v >= 4500.0f);
      for (int n : {Node_Wind, Node_NearOnLoad, Node_NearOffLoad, Node_Far}) m_nodes[n]->Stop();
      break;
    case 1:
      // m_stopped still tells here whether this is a start from silence, because it is cleared
      // only at the end.
      if (m_stopped) m_stereoReflectionDelay = 2;
      for (int i = 0; i < c_mainLayers; ++i) StartIf(i, true);
      StartIf(Node_Wind, v >= 6000.0f);
      for (int n : {Node_NearOnLoad, Node_NearOffLoad, Node_Far}) m_nodes[n]->Stop();
      break;
    default:
      StartIf(Node_Idle, v < 7000.0f);
      // Between 4500 and 7000 revs the idle and these tones sound together, which covers the
      // handover.
      for (int n : {Node_NearOnLoad, Node_NearOffLoad, Node_Far}) StartIf(n, v >= 4500.0f);
      for (int i = 1; i < c_mainLayers; ++i) m_nodes[i]->Stop();
      break;
  }
  m_stopped = false;
}
