/*
 * Turns a car's skid forces and speed into the state of five sound nodes: three surface loops and
 * two ripple-strip bumps. The skid and speed setters just store flags, pitch, loudness and
 * velocity; the position and velocity setters go straight to the nodes. Tick then starts, adjusts
 * or stops the nodes from the stored state, so a frame's forces must be set before it runs.
 * PlayLoop and PlayBump clear m_stopped and Stop sets it, which keeps a silent car from being
 * stopped again each frame.
 */
#include "sound/SO_SkidSound.h"

#include <cmath>

#include "game/RE_RegionAndBroadcast.h"
#include "sound/RE_SoundNode.h"

// Falls back to 50 when there is no region instance or its frame rate is not above zero, so Ripple
// has a usable divisor. A frame rate of 25 with a factor of 2 gives 50.
float soRegionFieldRate() {
  const reRegionAndBroadcast* r = reRegionAndBroadcast::s_instance;
  if (!r || !(r->m_frameRate > 0.0f)) return 50.0f;
  // The game may run at half the field rate; the sounds count fields.
  return r->m_frameRate * r->m_inverseFrameRateFactor;
}

namespace {
reSoundNode* SkNode(const char* name, const char* tone, float minDistance) {
  reSoundNode* n = new reSoundNode(reSoundNode::ManagerType_Skid);
  n->SetName(name);
  n->Open(tone);
  n->SetMinimumDistance(minDistance);
  return n;
}
}  // namespace

soSkidSound::soSkidSound()
    : m_rippleFlags(0),
      m_road(false),
      m_grass(false),
      m_gravel(false),
      m_roadPitch(1.0f),
      m_roadLoudness(0.0f),
      m_grassPitch(1.0f),
      m_grassLoudness(0.0f),
      m_gravelPitch(1.0f),
      m_gravelLoudness(0.0f),
      m_roadRing(new float[c_roadAverageFrames]()),
      m_roadRingIndex(0),
      m_roadRingSize(c_roadAverageFrames),
      m_forwardVelocity(0.0f),
      m_rippleActive(false),
      m_rippleCounter(0),
      m_rippleInterval(60),
      m_rippleLastSide(1),
      m_roadNode(SkNode("RoadSkid", "car_SkidRoad_loop", 10.0f)),
      m_grassNode(SkNode("GrassSkid", "car_SkidGrass_loop", 5.0f)),
      m_gravelNode(SkNode("GravelSkid", "car_SkidGravel_loop", 8.0f)),
      m_leftBump(SkNode("Bump1", "car_RippleStripBump", 3.0f)),
      m_rightBump(SkNode("Bump2", "car_RippleStripBump", 3.0f)),
      m_stopped(true),
      m_doppler(true) {
  m_leftBump->SetEffectsMixLevel(0.0f, 1.0f);
  m_rightBump->SetEffectsMixLevel(0.0f, 1.0f);
}

soSkidSound::~soSkidSound() {
  delete m_roadNode;
  delete m_grassNode;
  delete m_gravelNode;
  delete m_leftBump;
  delete m_rightBump;
  delete[] m_roadRing;
}

// The new force replaces the oldest of the five and their mean picks the branch. From silence, one
// frame of force 1 gives a mean of 0.2, which is not above the threshold; a second gives 0.4 and
// the loop comes on.
void soSkidSound::SetRoadSkidForce(float f) {
  // Averaged over a few frames: a single frame's spike is no squeal.
  m_roadRingIndex = (m_roadRingIndex + 1) % m_roadRingSize;
  m_roadRing[m_roadRingIndex] = f;
  float sum = 0.0f;
  for (int i = 0; i < m_roadRingSize; ++i) sum += m_roadRing[i];
  const float m = sum / float(m_roadRingSize);
  if (m > 0.8f) {
    m_road = true;
    m_roadPitch = 1.1f;
    m_roadLoudness = 1.0f;
  } else if (m > 0.2f) {
    // Maps 0.2 to 0.8 onto 0 to 1, so pitch and loudness meet the full-skid values at the top
    // without a jump. A mean of 0.5 gives t 0.5, pitch 1.0 and loudness 0.675.
    const float t = (m - 0.2f) / 0.6f;
    m_road = true;
    m_roadPitch = 0.9f + 0.2f * t;
    m_roadLoudness = 0.35f + 0.65f * t;
  } else {
    // Pitch and loudness keep their last values; PlayLoop ignores them while the flag is off.
    m_road = false;
  }
}

void soSkidSound::SetGrassSkidForce(float f) {
  if (f > 0.8f) {
    m_grass = true;
    m_grassPitch = 1.0f;
    m_grassLoudness = 0.6f;
  } else if (f >= 0.08f) {
    m_grass = true;
    m_grassPitch = 1.0f;
    // Climbs to the 0.6 of the branch above: a force of 0.44 gives 0.1 + 0.5 * 0.36 / 0.72 = 0.35.
    // Unlike road, grass and gravel react to the single frame's force.
    m_grassLoudness = 0.1f + 0.5f * (f - 0.08f) / 0.72f;
  } else {
    m_grass = false;
  }
}

void soSkidSound::SetGravelSkidForce(float f) {
  if (f > 0.8f) {
    m_gravel = true;
    m_gravelPitch = 1.0f;
    m_gravelLoudness = 0.9f;
  } else if (f > 0.05f) {
    m_gravel = true;
    m_gravelPitch = 1.0f;
    // A force of 0.425 gives 0.1 + 0.8 * 0.375 / 0.75 = 0.5, and 0.8 reaches the 0.9 above.
    m_gravelLoudness = 0.1f + 0.8f * (f - 0.05f) / 0.75f;
  } else {
    m_gravel = false;
  }
}

// Reversing counts like driving forwards, and the cap at 100 bounds the bump pitch in PlayBump.
void soSkidSound::SetForwardVelocity(float v) { m_forwardVelocity = std::fmin(std::fabs(v), 100.0f); }

void soSkidSound::SetPosition(const mlMatrix3x4& m) {
  const mlVector3D& p = m.GetTranslation();
  m_roadNode->SetPosition(p);
  m_grassNode->SetPosition(p);
  m_gravelNode->SetPosition(p);
  // The bumps sit half a unit to either side along the matrix's own y axis, so they turn with the
  // car; the overload below puts all five nodes on one point.
  m_leftBump->SetPosition(m.TransformPoint(mlVector3D(0.0f, 0.5f, 0.0f)));
  m_rightBump->SetPosition(m.TransformPoint(mlVector3D(0.0f, -0.5f, 0.0f)));
}

void soSkidSound::SetPosition(const mlVector3D& p) {
  for (reSoundNode* n : {m_roadNode, m_grassNode, m_gravelNode, m_leftBump, m_rightBump}) n->SetPosition(p);
}

void soSkidSound::SetVelocity(const mlVector3D& v) {
  for (reSoundNode* n : {m_roadNode, m_grassNode, m_gravelNode, m_leftBump, m_rightBump}) n->SetVelocity(v);
}

void soSkidSound::SetTeleported() {
  for (reSoundNode* n : {m_roadNode, m_grassNode, m_gravelNode, m_leftBump, m_rightBump}) n->SetTeleported();
}

void soSkidSound::RescaleLoudness() {
  for (reSoundNode* n : {m_roadNode, m_grassNode, m_gravelNode, m_leftBump, m_rightBump}) n->RescaleLoudness();
}

void soSkidSound::Mute() {
  for (reSoundNode* n : {m_roadNode, m_grassNode, m_gravelNode, m_leftBump, m_rightBump}) n->Mute();
}

void soSkidSound::Restore() {
  for (reSoundNode* n : {m_roadNode, m_grassNode, m_gravelNode, m_leftBump, m_rightBump}) n->Restore();
}

void soSkidSound::EnableDoppler(bool on) {
  if (on == m_doppler) return;
  m_doppler = on;
  for (reSoundNode* n : {m_roadNode, m_grassNode, m_gravelNode, m_leftBump, m_rightBump}) n->SetDopplerState(on);
}

void soSkidSound::Stop() {
  // True from construction until PlayLoop or PlayBump clears it, so a car that has made no sound
  // skips the node calls.
  if (m_stopped) return;
  m_stopped = true;
  for (reSoundNode* n : {m_roadNode, m_grassNode, m_gravelNode, m_leftBump, m_rightBump}) n->Stop();
}

void soSkidSound::PlayLoop(reSoundNode* node, bool on, float pitch, float loudness) {
  if (!on) {
    node->Stop();
    return;
  }
  m_stopped = false;
  // A loop already running is not restarted; it just takes the new pitch and loudness.
  if (!node->IsPlaying()) node->Play(reSoundNode::PlayMode_IfStopped);
  node->SetFrequencyMultiplier(pitch);
  node->SetLoudnessScaled(loudness);
}

void soSkidSound::Tick(unsigned char priority) {
  if (priority == 0) {
    Stop();
    return;
  }
  if (priority & 1) PlayLoop(m_roadNode, m_road, m_roadPitch, m_roadLoudness);
  else m_roadNode->Stop();
  if (priority & 2) PlayLoop(m_grassNode, m_grass, m_grassPitch, m_grassLoudness);
  else m_grassNode->Stop();
  // Either of the two low bits lets gravel through. Priority 5, for example, allows road, gravel
  // and ripple but stops grass.
  if (priority & 3) PlayLoop(m_gravelNode, m_gravel, m_gravelPitch, m_gravelLoudness);
  else m_gravelNode->Stop();
  if (priority & 4) {
    Ripple();
  } else {
    m_leftBump->Stop();
    m_rightBump->Stop();
    m_rippleActive = false;
  }
}

void soSkidSound::PlayBump(reSoundNode* node) {
  m_stopped = false;
  node->SetLoudnessScaled(1.0f);
  // Pitch rises with speed from 0.9 towards 1.5 at the cap of 100; a speed of 50 gives 1.2.
  node->SetFrequencyMultiplier(0.9f + 0.6f * m_forwardVelocity / 100.0f);
  node->Play();
}

void soSkidSound::Ripple() {
  // Must come before the interval below, which divides by the speed. A bump already sounding is
  // left to play out, and the next contact counts from zero again.
  if (m_forwardVelocity == 0.0f || m_rippleFlags == 0) {
    m_rippleActive = false;
    return;
  }
  if (!m_rippleActive) m_rippleCounter = 0;
  // One bump per wheel side per distance: the frames a metre-odd takes.
  m_rippleInterval = int(1.0f / (m_forwardVelocity / soRegionFieldRate()));
  // At speed 12.5 and rate 50 the interval is 4: four ticks count up, the fifth plays the bump and
  // resets. At speed 100 it truncates to 0, so each tick bumps.
  if (m_rippleCounter >= m_rippleInterval) {
    m_rippleCounter = 0;
    if (m_rippleFlags & 1) {
      PlayBump(m_leftBump);
      m_rippleLastSide = 1;
    }
    if (m_rippleFlags & 2) {
      PlayBump(m_rightBump);
      m_rippleLastSide = 2;
    }
  } else {
    ++m_rippleCounter;
  }
  m_rippleActive = true;
}
