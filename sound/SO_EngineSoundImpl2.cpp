/*
 * Drives ten tones from curves over the rev fraction, with the throttle, speed and slip-stream as
 * further weights. Each Tick clamps the revs and derives the fraction first, then handles gear
 * changes, smooths the accelerator, and sets pitch and loudness before the mask starts or stops
 * the layers. The base class supplies only the shared state; the nodes and curves belong to this
 * object. Curves are loaded in the constructor, tones when engine data is set.
 */
#include "sound/SO_EngineSoundImpl2.h"

#include "foundation/BQ_ZipArchive.h"
#include "foundation/ML_Function.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "sound/RE_SoundNode.h"
#include "sound/SO_EngineSoundData.h"

// The index constants below select curves by position, so the first six names must keep this
// order.
const char* const soEngineSoundImpl2::c_curveNames[c_curveCount] = {
    "channelOneVolumePerRevs.acv", "channelOnePitchPerRevs.acv", "lateRise.acv",   "idleScreamVolumePerRevs.acv",
    "humVolumePerRevs.acv",        "idleHumVolumePerRevs.acv",   "function7.acv", "function8.acv",
    "function9.acv",               "function10.acv"};

namespace {
float soEs2Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
enum { c_volumeOne = 0, c_pitchOne, c_lateRise, c_idleScream, c_hum, c_idleHum };
}  // namespace

soEngineSoundImpl2::soEngineSoundImpl2()
    : soEngineSoundImpl(SharedOnly{}),
      m_previousEngineVelocity(0.0f),
      m_previousGear(0),
      m_slipStream(0.0f),
      m_revFraction(0.0f),
      m_ringIndex(0),
      m_averagingCount(0),
      m_forcedAcceleratorCounter(0),
      m_rising(false) {
  for (reSoundNode*& n : m_nodes) n = new reSoundNode(reSoundNode::ManagerType_Engine);
  const reGlobalSettings* g = reGlobalSettings::GetInstance();
  // With no settings object the zip branch is taken.
  if (g && g->m_isUsingDataArchive) {
    for (int i = 0; i < c_curveCount; ++i)
      m_curves[i] = new mlFunction(zorString("/sounds/curves/") + c_curveNames[i], 0.0f, 1.0f, 0.0f, 1.0f);
  } else {
    const zorString path("sounds/curves/curves.zip");
    // The archive is kept open until the last curve has been constructed, and the curves are then
    // asked for by bare name.
    bqZipArchive* zip = new bqZipArchive(path, zorString());
    if (!zip->IsArchiveOpen()) {
      delete zip;
      zorFATAL("Failed to open zip archive <%s>", path.c_str());
    }
    for (int i = 0; i < c_curveCount; ++i) m_curves[i] = new mlFunction(c_curveNames[i], 0.0f, 1.0f, 0.0f, 1.0f);
    delete zip;
  }
  for (float& f : m_ring) f = 0.0f;
}

soEngineSoundImpl2::~soEngineSoundImpl2() {
  for (reSoundNode* n : m_nodes) delete n;
  for (mlFunction* c : m_curves) delete c;
}

// Overridden because the base version would set up its own ring and nodes. The smoothing ring,
// counters and previous gear carry over to the new record.
void soEngineSoundImpl2::SetEngineSoundData(soEngineSoundData* data) {
  m_data = data;
  InitialiseValues();
}

void soEngineSoundImpl2::InitialiseValues() {
  if (!m_data) return;
  for (int i = 0; i < c_nodeCount; ++i) m_nodes[i]->Open(m_data->Channel(i + 1));
  for (int i = 0; i < c_nodeCount; ++i) m_nodes[i]->SetMinimumDistance(i == 3 ? 2.5f : 15.0f);
  // Nodes 5, 6, 7 and 10 keep these levels, since Loudness only rescales them; node 4 gets a new
  // level every tick.
  GetNode(4)->SetLoudnessScaled(1.0f);
  GetNode(5)->SetLoudnessScaled(1.0f);
  GetNode(6)->SetLoudnessScaled(0.0f);
  GetNode(7)->SetLoudnessScaled(0.8f);
  GetNode(10)->SetLoudnessScaled(0.0f);
}

#define SO_ES2_ALL(call) \
  for (reSoundNode* n : m_nodes) n->call
void soEngineSoundImpl2::SetPosition(const mlVector3D& p) { SO_ES2_ALL(SetPosition(p)); }
void soEngineSoundImpl2::SetVelocity(const mlVector3D& v) { SO_ES2_ALL(SetVelocity(v)); }
void soEngineSoundImpl2::SetTeleported() { SO_ES2_ALL(SetTeleported()); }
void soEngineSoundImpl2::EnableDoppler(bool on) { SO_ES2_ALL(SetDopplerState(on)); }
void soEngineSoundImpl2::SetEffectsMixLevel(float a, float b) { SO_ES2_ALL(SetEffectsMixLevel(a, b)); }
void soEngineSoundImpl2::RescaleLoudness() { SO_ES2_ALL(RescaleLoudness()); }
void soEngineSoundImpl2::StopSound() { SO_ES2_ALL(Stop()); }
void soEngineSoundImpl2::Mute() { SO_ES2_ALL(Mute()); }
void soEngineSoundImpl2::Restore() { SO_ES2_ALL(Restore()); }
#undef SO_ES2_ALL

void soEngineSoundImpl2::SetReplayVolumeMode(bool on) {
  // Entry i belongs to node i + 1, so the 2.5 is for node 4.
  static const float off[c_nodeCount] = {15, 15, 15, 2.5f, 0.5f, 0, 0.8f, 15, 15, 2};
  static const float replay[c_nodeCount] = {45, 45, 45, 45, 45, 45, 45, 45, 45, 4};
  const float* d = on ? replay : off;
  for (int i = 0; i < c_nodeCount; ++i) m_nodes[i]->SetMinimumDistance(d[i]);
}

void soEngineSoundImpl2::PlayEngineSound(unsigned mask) {
  if (mask == 0) {
    StopSound();
    return;
  }
  static const struct {
    int node;
    // The bit for node n is 1 << (n - 1). Nodes 5 and 7 are left out because Gears fires them on a
    // change, so bits 16 and 64 select no layer.
    unsigned bit;
  } layers[] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {6, 32}, {8, 128}, {9, 256}, {10, 512}};
  for (const auto& l : layers) {
    if (mask & l.bit)
      GetNode(l.node)->Play(reSoundNode::PlayMode_IfStopped);
    else
      GetNode(l.node)->Stop();
  }
}

void soEngineSoundImpl2::Tick(float, unsigned mask) {
  const float lo = m_minEngineVelocity, range = m_engineVelocityRange;
  // Clamped in place, so the later steps and the next rise test see revs within the range. With a
  // minimum of 4000 and a range of 14000, 11000 gives a fraction of 0.5.
  m_engineVelocity = soEs2Clamp(m_engineVelocity, lo, lo + range);
  m_revFraction = range > 0.0f ? (m_engineVelocity - lo) / range : 0.0f;
  Gears(mask);
  AcceleratorModulation();
  Pitch();
  Loudness();
  PlayEngineSound(mask);
}

void soEngineSoundImpl2::Gears(unsigned mask) {
  // Returns before the gear is stored, so a change made while silent is heard on the first tick
  // with a mask.
  if (mask == 0) return;
  if (m_gear != m_previousGear) {
    GetNode(5)->Play();
    // A downshift adds node 7 to the tone that any change plays.
    if (m_gear < m_previousGear) {
      GetNode(7)->SetFrequencyMultiplier(1.0f);
      GetNode(7)->Play();
    }
  }
  m_previousGear = m_gear;
}

void soEngineSoundImpl2::AcceleratorModulation() {
  const bool rising = m_engineVelocity > m_previousEngineVelocity;
  if (rising && m_accelerator < 0.2f) m_forcedAcceleratorCounter = 0;
  bool forced = false;
  // For three ticks full throttle stands in for the real one, which gives the tone a clear onset;
  // in gear 3 the next step makes it 0.749.
  if (m_forcedAcceleratorCounter < 3) {
    m_accelerator = 1.0f;
    ++m_forcedAcceleratorCounter;
    forced = true;
  }
  m_accelerator = 0.5f * m_accelerator + 0.083f * float(m_gear < 0 ? -m_gear : m_gear);
  m_ringIndex = (m_ringIndex + 1) % c_ringSize;
  m_ring[m_ringIndex] = m_accelerator;
  // Once revs have risen the window stays at 14, because only counts below 7 step down. The ring
  // of 25 holds that without reading an entry twice.
  if (rising)
    m_averagingCount = 14;
  else if (m_averagingCount < 7)
    --m_averagingCount;
  int used = forced ? 3 : m_averagingCount;
  if (used == 0) used = 1;
  float sum = 0.0f;
  for (int k = 0, i = m_ringIndex; k < used; ++k, i = (i + c_ringSize - 1) % c_ringSize) sum += m_ring[i];
  // A window below one entry yields 0 instead of a division by a negative count.
  m_accelerator = used >= 1 ? soEs2Clamp(sum / float(used), 0.0f, 1.0f) : 0.0f;
  m_rising = rising;
  // Holds the clamped value, so revs pinned at the top do not count as rising.
  m_previousEngineVelocity = m_engineVelocity;
}

void soEngineSoundImpl2::Pitch() {
  // A curve value of 0 gives 0.675 and 1 gives 2.0.
  const float p = 0.675f + 1.325f * m_curves[c_pitchOne]->Evaluate(m_revFraction);
  for (int n : {1, 2, 3}) GetNode(n)->SetFrequencyMultiplier(p);
  // The factor 1.122 puts these two about a whole tone above the others.
  for (int n : {8, 9}) GetNode(n)->SetFrequencyMultiplier(1.122f * p);
  GetNode(4)->SetFrequencyMultiplier(1.0f + 0.5f * m_fwdVelocity / 70.0f);
}

void soEngineSoundImpl2::Loudness() {
  const float r = m_revFraction, a = m_accelerator, f = m_loudnessFactor;
  // The throttle only halves this layer at most, so it stays audible off throttle. A curve value
  // of 0.5 at full throttle and factor 0.5 gives 0.55 * 0.5 = 0.275.
  GetNode(2)->SetLoudnessScaled((0.1f + 0.9f * m_curves[c_volumeOne]->Evaluate(r)) * (0.5f + 0.5f * a) * f);
  GetNode(3)->SetLoudnessScaled(0.8f * m_curves[c_hum]->Evaluate(r) * (0.8f + 0.2f * a) * f);
  GetNode(1)->SetLoudnessScaled(m_curves[c_lateRise]->Evaluate(r) * a * f);
  GetNode(8)->SetLoudnessScaled(0.5f * m_curves[c_idleScream]->Evaluate(r) * (0.2f + 0.8f * a) * f);
  // Runs against the throttle and is silent at full accelerator.
  GetNode(9)->SetLoudnessScaled(0.4f * m_curves[c_idleHum]->Evaluate(r) * (1.0f - a) * f);
  // Full at a speed of 80; a slip-stream of 1 silences it.
  GetNode(4)->SetLoudnessScaled(soEs2Clamp(m_fwdVelocity / 80.0f, 0.0f, 1.0f) * (1.0f - m_slipStream) * f);
  for (int n : {5, 6, 7, 10}) GetNode(n)->RescaleLoudness();
}
