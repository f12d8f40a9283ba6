#pragma once
// Placed sounds of a track, read from its placement file: an ambient zone is
// one looping tone heard from the nearest point of a box (a river, a
// generator); a crowd zone is a grandstand, a passive murmur and an
// aggressive cheer sharing one box, loudness set from the crowd's excitement.
#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class reSoundNode;
class uqBoxPositionBehaviour;

// What one zone record holds, read or to be written.
struct soSoundZonePlace {
  zorString tone;
  mlVector3D position;
  float minDistance = 0.0f;
  mlTransform box;  // rotation and translation, scale 1
  mlVector3D radii;
};

class soEnvironmentSound {
 public:
  soEnvironmentSound();
  ~soEnvironmentSound();
  // The zone a record describes, its node and box made (needs an audio device).
  static soEnvironmentSound* Create(const soSoundZonePlace& place);

  // One "EnvironmentSound" record; reading builds the node. False when the
  // record could not be read (the zone stays empty).
  bool Serialise(bqSerialiser& s);
  void Play();
  void Stop();
  void Mute();
  void Restore();
  void RescaleLoudness();

  reSoundNode* GetNode() const { return m_node; }
  const uqBoxPositionBehaviour* GetBehaviour() const { return m_behaviour; }

 private:
  soEnvironmentSound(const soEnvironmentSound&) = delete;
  soEnvironmentSound& operator=(const soEnvironmentSound&) = delete;
  void Build(const soSoundZonePlace& place);

  reSoundNode* m_node;
  uqBoxPositionBehaviour* m_behaviour;
};

class soCrowdSound {
 public:
  soCrowdSound();
  ~soCrowdSound();
  static soCrowdSound* Create(const soSoundZonePlace& passive, const zorString& aggressiveTone);

  // One "CrowdSound" record; reading builds both nodes.
  bool Serialise(bqSerialiser& s);
  void Play();
  void Stop();
  void Mute();
  void Restore();
  void RescaleLoudness();
  void SetPassiveCrowdLoudness(float l);
  void SetAggressiveCrowdLoudness(float l);
  // The box's centre (the ranking's key) and the box point nearest the
  // listener (where the gasp is placed).
  mlVector3D GetReferencePosition() const;
  mlVector3D GetPosition() const;

  float m_distanceKey;  // squared horizontal distance to microphone 0
  reSoundNode* GetPassiveNode() const { return m_passive; }
  reSoundNode* GetAggressiveNode() const { return m_aggressive; }
  const uqBoxPositionBehaviour* GetBehaviour() const { return m_behaviour; }

 private:
  soCrowdSound(const soCrowdSound&) = delete;
  soCrowdSound& operator=(const soCrowdSound&) = delete;
  void Build(const soSoundZonePlace& passive, const zorString& aggressiveTone);

  reSoundNode* m_passive;
  reSoundNode* m_aggressive;
  uqBoxPositionBehaviour* m_behaviour;
};
