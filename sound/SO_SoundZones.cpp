/*
 * Builds positioned environment sounds, each spread over a box, and reads or writes them as
 * records through one shared set of functions. A zone comes either from Create or from Serialise
 * on input; both end in Build, which makes the nodes and the box behaviour their voices point at.
 * Until Build has run the pointers are null, so playback and loudness calls must wait for it. An
 * ambient zone has one node, a crowd zone two that share a single behaviour.
 */
#include "sound/SO_SoundZones.h"

#include "foundation/BQ_Serialiser.h"
#include "sound/RE_SoundNode.h"
#include "sound/UQ_Voice3D.h"

namespace {

// Works in both directions: each value is passed by reference, so the serialiser can write it out
// or fill it in. Labels and their order are the record format, so changing either breaks existing
// data.
void ZoneFloats(bqSerialiser& s, const char* label, float* v, int n) {
  s.TextLabel(label);
  for (int i = 0; i < n; ++i) s.Serialise(v[i]);
  s.TextNewLine();
}

// Goes through an array because ZoneFloats needs consecutive floats. On output the same values are
// simply put back.
void ZoneVector(bqSerialiser& s, const char* label, mlVector3D& v) {
  float f[3] = {v.x, v.y, v.z};
  ZoneFloats(s, label, f, 3);
  v = mlVector3D(f[0], f[1], f[2]);
}

void ZoneTone(bqSerialiser& s, zorString& tone) {
  s.TextLabel("ToneName");
  s.StringData(tone);
  s.TextNewLine();
}

// "Position", "MinDistance" and the "BoxTransform" block of a record.
void ZonePlace(bqSerialiser& s, soSoundZonePlace& p) {
  ZoneVector(s, "Position", p.position);
  ZoneFloats(s, "MinDistance", &p.minDistance, 1);
  s.BeginBlock("BoxTransform");
  const mlQuaternion& q = p.box.GetRotation();
  // The record holds x, y, z, w, whereas the constructor below takes w first: 0, 0, 0, 1 in the
  // record becomes mlQuaternion(1, 0, 0, 0).
  float rotation[4] = {q.x, q.y, q.z, q.w};
  ZoneFloats(s, "BoxRotation", rotation, 4);
  mlVector3D translation = p.box.GetTranslation();
  ZoneVector(s, "BoxTranslation", translation);
  ZoneVector(s, "BoxRadii", p.radii);
  s.EndBlock();
  // The box is rebuilt just on input, with scale 1; its size is carried by the radii.
  if (s.IsInput()) p.box = mlTransform(mlQuaternion(rotation[3], rotation[0], rotation[1], rotation[2]), translation, 1.0f);
}

// Gathers the current state for writing. With null pointers, as when a new zone is about to be
// read, the place keeps its default values.
soSoundZonePlace PlaceOf(const reSoundNode* node, const uqBoxPositionBehaviour* box) {
  soSoundZonePlace p;
  if (node) {
    // The node's name doubles as its tone name, because ZoneNode sets both from one string.
    // Renaming a zone's node would change the tone that is saved.
    p.tone = node->GetName();
    p.position = node->GetPosition();
    p.minDistance = node->GetMinimumDistance();
  }
  if (box) {
    p.box = box->GetBoxTransform();
    p.radii = box->GetBoxRadii();
  }
  return p;
}

reSoundNode* ZoneNode(const zorString& tone) {
  reSoundNode* n = new reSoundNode(reSoundNode::ManagerType_Environment);
  n->Open(tone);
  n->SetName(tone);
  return n;
}

const reSoundColor c_zoneBoxColour = {0.0f, 0.5f, 0.0f, 0.9f};

}  // namespace

// --- Ambient zone ---------------------------------------------------------------------------

soEnvironmentSound::soEnvironmentSound() : m_node(nullptr), m_behaviour(nullptr) {}

soEnvironmentSound::~soEnvironmentSound() {
  delete m_node;  // the voice first: it points at the behaviour
  delete m_behaviour;
}

soEnvironmentSound* soEnvironmentSound::Create(const soSoundZonePlace& place) {
  soEnvironmentSound* z = new soEnvironmentSound();
  z->Build(place);
  return z;
}

// The zone owns both the node and the behaviour. The box goes to the node as well as to the
// behaviour, so all the copies must be given the same transform and radii.
void soEnvironmentSound::Build(const soSoundZonePlace& place) {
  m_node = ZoneNode(place.tone);
  m_node->SetPosition(place.position);
  m_node->SetDopplerState(false);
  m_node->SetMinimumDistance(place.minDistance);
  const mlTransform box(place.box.GetRotation(), place.box.GetTranslation(), 1.0f);
  m_behaviour = new uqBoxPositionBehaviour(box, place.radii);
  m_node->SetBoxPosition(box, place.radii);
  m_node->SetBoxMesh(box, place.radii, c_zoneBoxColour);
  m_node->GetVoice()->SetPositionBehaviour(m_behaviour);
}

bool soEnvironmentSound::Serialise(bqSerialiser& s) {
  soSoundZonePlace p = PlaceOf(m_node, m_behaviour);
  s.BeginBlock("EnvironmentSound");
  if (!s.Good()) return false;  // no record here: the caller says where
  ZoneTone(s, p.tone);
  ZonePlace(s, p);
  s.EndBlock();
  if (!s.Good()) return false;
  // A zone that is already built is not rebuilt: the record is still consumed, but its values are
  // dropped. After a false return nothing has been built.
  if (s.IsInput() && !m_node) Build(p);
  return true;
}

void soEnvironmentSound::Play() { m_node->Play(reSoundNode::PlayMode_IfStopped); }
void soEnvironmentSound::Stop() { m_node->Stop(); }
void soEnvironmentSound::Mute() { m_node->Mute(); }
void soEnvironmentSound::Restore() { m_node->Restore(); }
void soEnvironmentSound::RescaleLoudness() { m_node->RescaleLoudness(); }

// --- Crowd zone -----------------------------------------------------------------------------

soCrowdSound::soCrowdSound() : m_distanceKey(0.0f), m_passive(nullptr), m_aggressive(nullptr), m_behaviour(nullptr) {}

soCrowdSound::~soCrowdSound() {
  // Both voices point at the one behaviour, so both nodes must be gone before it is deleted.
  delete m_passive;
  delete m_aggressive;
  delete m_behaviour;
}

soCrowdSound* soCrowdSound::Create(const soSoundZonePlace& passive, const zorString& aggressiveTone) {
  soCrowdSound* z = new soCrowdSound();
  z->Build(passive, aggressiveTone);
  return z;
}

void soCrowdSound::Build(const soSoundZonePlace& place, const zorString& aggressiveTone) {
  m_passive = ZoneNode(place.tone);
  m_passive->SetPosition(place.position);
  m_passive->SetDopplerState(false);
  m_passive->SetMinimumDistance(place.minDistance);
  const mlTransform box(place.box.GetRotation(), place.box.GetTranslation(), 1.0f);
  m_behaviour = new uqBoxPositionBehaviour(box, place.radii);
  m_behaviour->SetReferencePosition(place.position);
  m_passive->GetVoice()->SetPositionBehaviour(m_behaviour);
  // The cheer comes from the same stand: same box, same distance, its own tone.
  m_aggressive = ZoneNode(aggressiveTone);
  // Sharing the behaviour is what gives this node its place, so it gets no SetPosition of its own.
  m_aggressive->GetVoice()->SetPositionBehaviour(m_behaviour);
  m_aggressive->SetDopplerState(false);
  m_aggressive->SetMinimumDistance(place.minDistance);
}

// The aggressive block stores a tone name and nothing else, since Build takes its box and distance
// from the passive sound. As with the ambient zone, input builds the zone just once.
bool soCrowdSound::Serialise(bqSerialiser& s) {
  soSoundZonePlace p = PlaceOf(m_passive, m_behaviour);
  zorString aggressive = m_aggressive ? m_aggressive->GetName() : zorString();
  s.BeginBlock("CrowdSound");
  if (!s.Good()) return false;
  s.BeginBlock("PassiveSound");
  ZoneTone(s, p.tone);
  ZonePlace(s, p);
  s.EndBlock();
  s.BeginBlock("AggressiveSound");
  ZoneTone(s, aggressive);
  s.EndBlock();
  s.EndBlock();
  if (!s.Good()) return false;
  if (s.IsInput() && !m_passive) Build(p, aggressive);
  return true;
}

// The two layers run together, and their separate loudness setters below set the balance between
// them.
void soCrowdSound::Play() {
  m_passive->Play(reSoundNode::PlayMode_IfStopped);
  m_aggressive->Play(reSoundNode::PlayMode_IfStopped);
}
void soCrowdSound::Stop() {
  m_passive->Stop();
  m_aggressive->Stop();
}
void soCrowdSound::Mute() {
  m_passive->Mute();
  m_aggressive->Mute();
}
void soCrowdSound::Restore() {
  m_passive->Restore();
  m_aggressive->Restore();
}
void soCrowdSound::RescaleLoudness() {
  m_passive->RescaleLoudness();
  m_aggressive->RescaleLoudness();
}
void soCrowdSound::SetPassiveCrowdLoudness(float l) { m_passive->SetLoudnessScaled(l); }
void soCrowdSound::SetAggressiveCrowdLoudness(float l) { m_aggressive->SetLoudnessScaled(l); }
// This is the centre of the box, which can differ from the place position that Build hands to
// SetReferencePosition.
mlVector3D soCrowdSound::GetReferencePosition() const { return m_behaviour->GetBoxTransform().GetTranslation(); }
mlVector3D soCrowdSound::GetPosition() const { return m_behaviour->GetPosition(); }
