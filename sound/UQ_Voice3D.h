/*
 * Declares the sources and listeners, each a device-neutral base whose public calls forward to
 * protected virtual slots and a PlayStation 2 subclass that fills them. Position, velocity, pitch
 * and loudness setters only store state; RecalculatePerceivedValues later combines a voice with
 * the device's microphones. A position behaviour, when attached, replaces the voice's own position
 * with one calculated from the microphone being tried. The perceived values are then used for
 * ranking and for the update packet. The base slots do nothing, so a subclass without sound needs
 * just the attribute test.
 */
#pragma once
// 3D voices (one playing tone each), 3D microphones (listeners) and position
// behaviours (sources placed relative to the listener). Distance, pan and
// Doppler are worked out here on the main processor; the module only gets
// each voice's perceived loudness, pitch and pan. Main thread only.
#include <cstdint>

#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "sound/UQ_AudioDevice.h"

class uqAudioDevice_PlayStation2;

extern bool g_uqEnableDoppler;
// Makes SetTone queue the change instead of waiting for a command of its own.
extern bool g_uqFastSetToneHack;
// Raised by each PlayStation 2 tone library load; those libraries report available once it is zero
// and more than 1.0 has passed since the time below.
extern int g_uqPendingToneLibraryLoadRequests;
extern float g_uqTimeOfLastToneLibraryRequest;

// Set the reference before reading the position: the result is calculated on each call and follows
// the last reference given.
class uqPositionBehaviour {
 public:
  virtual ~uqPositionBehaviour() {}
  virtual mlVector3D CalculatePosition() const = 0;
  void SetReferencePosition(const mlVector3D& p) { m_referencePosition = p; }
  const mlVector3D& GetReferencePosition() const { return m_referencePosition; }
  mlVector3D GetPosition() const { return CalculatePosition(); }

 protected:
  mlVector3D m_referencePosition;
};

// The point of an oriented box nearest the reference (the reference itself inside).
class uqBoxPositionBehaviour : public uqPositionBehaviour {
 public:
  uqBoxPositionBehaviour(const mlTransform& box, const mlVector3D& radii);
  mlVector3D CalculatePosition() const override;
  // Takes effect at the next CalculatePosition, since no result is kept.
  void SetBoxPosition(const mlTransform& box, const mlVector3D& radii);
  const mlTransform& GetBoxTransform() const { return m_box; }
  const mlVector3D& GetBoxRadii() const { return m_radii; }

 private:
  mlTransform m_box;
  // Half extents along the box's own axes: 2 spans from -2 to 2.
  mlVector3D m_radii;
};

class uqMicrophone3D {
 public:
  uqMicrophone3D(uqAudioDevice_PlayStation2* device, uqAttribute mask) : m_device(device), m_mask(mask) {}
  virtual ~uqMicrophone3D() {}
  virtual void Update() {}
  bool IsAttributeSupported(uqAttribute a) const { return DoIsAttributeSupported(a); }
  void SetPosition(const mlVector3D& p) { DoSetPosition(p); }
  void SetVelocity(const mlVector3D& v) { DoSetVelocity(v); }
  void SetOrientation(const mlVector3D& first, const mlVector3D& second) { DoSetOrientation(first, second); }
  void SetMinDistanceCoefficient(float c) { DoSetMinDistanceCoefficient(c); }

 protected:
  virtual bool DoIsAttributeSupported(uqAttribute a) const = 0;
  virtual void DoSetPosition(const mlVector3D&) {}
  virtual void DoSetVelocity(const mlVector3D&) {}
  virtual void DoSetOrientation(const mlVector3D&, const mlVector3D&) {}
  virtual void DoSetMinDistanceCoefficient(float) {}

  uqAudioDevice_PlayStation2* m_device;
  uqAttribute m_mask;
};

class uqMicrophone3D_PlayStation2 : public uqMicrophone3D {
 public:
  uqMicrophone3D_PlayStation2(uqAudioDevice_PlayStation2* device, uqAttribute mask);
  void Update() override {}

  const mlVector3D& GetPosition() const { return m_position; }
  const mlVector3D& GetVelocity() const { return m_velocity; }
  const mlVector3D& GetFirstAxis() const { return m_firstAxis; }
  const mlVector3D& GetSecondAxis() const { return m_secondAxis; }
  float GetMinDistanceCoefficient() const { return m_minDistanceCoefficient; }

  // For a source at p (distance d, raised to 0.0001): pan in [-1, 1].
  float CalculatePan(const mlVector3D& p, float d) const;
  // Pitch multiplier in [0.25, 4]: above 1 while the source closes in, 1 with no relative motion
  // along the line between them.
  float CalculateDopplerFactor(const mlVector3D& p, const mlVector3D& sourceVelocity, float d) const;
  // Gain in [0, 1]. A maxDistance of 0 or less means no cut-off; otherwise the gain is 0 from
  // maxDistance on.
  float CalculateAttenuation(float minDistance, float maxDistance, float d) const;

 protected:
  bool DoIsAttributeSupported(uqAttribute a) const override { return (m_mask & a) > 0; }
  void DoSetPosition(const mlVector3D& p) override { m_position = p; }
  void DoSetVelocity(const mlVector3D& v) override { m_velocity = v; }
  // The pan axis is first cross second, and the axes are stored as given: perpendicular unit
  // vectors let pan reach -1 and 1, shorter ones narrow it.
  void DoSetOrientation(const mlVector3D& first, const mlVector3D& second) override {
    m_firstAxis = first;
    m_secondAxis = second;
  }
  // The coefficient stays 1.0.
  void DoSetMinDistanceCoefficient(float) override {}

 private:
  mlVector3D m_position, m_velocity, m_firstAxis, m_secondAxis;
  float m_minDistanceCoefficient;
};

class uqVoice3D {
 public:
  uqVoice3D(uqAudioDevice_PlayStation2* device, uqAttribute mask)
      : m_device(device), m_mask(mask), m_positionBehaviour(nullptr) {}
  virtual ~uqVoice3D() {}
  virtual void Update() {}

  bool IsAttributeSupported(uqAttribute a) const { return DoIsAttributeSupported(a); }
  void SetPosition(const mlVector3D& p) { DoSetPosition(p); }
  // The voice keeps the pointer without owning it, so the behaviour must stay alive until replaced
  // or cleared with null.
  void SetPositionBehaviour(uqPositionBehaviour* b) { DoSetPositionBehaviour(b); }
  uqPositionBehaviour* GetPositionBehaviour() const { return m_positionBehaviour; }
  void SetBoxPosition(const mlTransform& t, const mlVector3D& r) { DoSetBoxPosition(t, r); }
  void SetVelocity(const mlVector3D& v) { DoSetVelocity(v); }
  void SetPitchBend(float f) { DoSetPitchBend(f); }
  void SetLoudness(float l) { DoSetLoudness(l); }
  void SetMinDistance(float d) { DoSetMinDistance(d); }
  void SetTone(const zorString& name) { DoSetTone(name); }
  void SetEffectsMixLevel(float a, float b) { DoSetEffectsMixLevel(a, b); }
  void SetPriorityGroup(int g) { DoSetPriorityGroup(g); }
  void SetDopplerState(bool on) { DoSetDopplerState(on); }
  void Play() { DoPlay(); }
  void Stop() { DoStop(); }
  bool IsDevicePlaying() const { return DoIsDevicePlaying(); }

 protected:
  virtual bool DoIsAttributeSupported(uqAttribute a) const = 0;
  virtual void DoSetPosition(const mlVector3D&) {}
  virtual void DoSetPositionBehaviour(uqPositionBehaviour* b) { m_positionBehaviour = b; }
  virtual void DoSetBoxPosition(const mlTransform&, const mlVector3D&) {}
  virtual void DoSetVelocity(const mlVector3D&) {}
  virtual void DoSetPitchBend(float) {}
  virtual void DoSetLoudness(float) {}
  virtual void DoSetMinDistance(float) {}
  virtual void DoSetTone(const zorString&) {}
  virtual void DoSetEffectsMixLevel(float, float) {}
  virtual void DoSetPriorityGroup(int) {}
  virtual void DoSetDopplerState(bool) {}
  virtual void DoSetPreferredMicrophone(const uqMicrophone3D*) {}
  virtual void DoPlay() {}
  virtual void DoStop() {}
  virtual void DoRewind() {}
  virtual bool DoIsDevicePlaying() const { return false; }

  uqAudioDevice_PlayStation2* m_device;
  uqAttribute m_mask;
  uqPositionBehaviour* m_positionBehaviour;
};

// Play, stop and rewind are queued for the module at the next EnqueuePlayingState; until then the
// client flag and the device's own answer can differ.
class uqVoice3D_PlayStation2 : public uqVoice3D {
 public:
  uqVoice3D_PlayStation2(uqAudioDevice_PlayStation2* device, uqAttribute mask);  // call 64
  ~uqVoice3D_PlayStation2() override;                                            // call 65

  // Playing-state items at BeginFrame; then the flags are cleared.
  void EnqueuePlayingState();
  bool EnqueueUpdate();  // false when the packet has no room
  // EndFrame: microphone choice, attenuation, Doppler and pan.
  void RecalculatePerceivedValues();
  static bool IsHigherPriority(const uqVoice3D_PlayStation2* a, const uqVoice3D_PlayStation2* b);

  int GetHandle() const { return m_handle; }
  bool IsClientPlaying() const { return m_clientPlaying; }
  bool IsPlayPending() const { return m_playPending; }
  bool IsStopPending() const { return m_stopPending; }
  float GetLoudness() const { return m_loudness; }
  float GetPitchBend() const { return m_pitchBend; }
  float GetMinDistance() const { return m_minDistance; }
  float GetPerceivedLoudness() const { return m_perceivedLoudness; }
  float GetPerceivedPitch() const { return m_perceivedPitch; }
  float GetPan() const { return m_pan; }
  int GetOrderNumber() const { return m_orderNumber; }
  // Forms the low part of the key sent by EnqueueUpdate, so it must stay under 10000 to keep
  // groups apart.
  void SetOrderNumber(int n) { m_orderNumber = n; }
  int GetPriorityGroup() const { return m_priorityGroup; }
  const zorString& GetToneName() const { return m_toneName; }
  const mlVector3D& GetPosition() const { return m_position; }
  const mlVector3D& GetVelocity() const { return m_velocity; }
  float GetEffectsMixLevel1() const { return m_mix1; }
  float GetEffectsMixLevel2() const { return m_mix2; }
  bool GetDopplerState() const { return m_doppler; }
  // The slots with no public operation of their own.
  void Rewind() { DoRewind(); }
  // Restricts the voice to one microphone; null goes back to the nearest. If the preferred one is
  // not in the device's list, the voice falls silent.
  void SetPreferredMicrophone(const uqMicrophone3D* m) { DoSetPreferredMicrophone(m); }

  // Incremented before use, so handles start at 1 after a reset to 0.
  static int s_handleCounter;  // the last handle given; tests reset it

 protected:
  bool DoIsAttributeSupported(uqAttribute a) const override { return (m_mask & a) > 0; }
  void DoSetPosition(const mlVector3D& p) override { m_position = p; }
  void DoSetVelocity(const mlVector3D& v) override { m_velocity = v; }
  void DoSetPitchBend(float f) override { m_pitchBend = f; }
  void DoSetLoudness(float l) override;
  void DoSetMinDistance(float d) override { m_minDistance = d; }
  void DoSetTone(const zorString& name) override;
  void DoSetEffectsMixLevel(float a, float b) override {
    m_mix1 = a;
    m_mix2 = b;
  }
  void DoSetPriorityGroup(int g) override { m_priorityGroup = g; }
  void DoSetDopplerState(bool on) override { m_doppler = on; }
  void DoSetPreferredMicrophone(const uqMicrophone3D* m) override { m_preferredMicrophone = m; }
  void DoPlay() override;
  void DoStop() override;
  void DoRewind() override { m_rewindPending = true; }
  bool DoIsDevicePlaying() const override;

 private:
  // Chosen on this side and sent with call 64, unlike a tone library's handle, which the module
  // returns.
  int m_handle;
  mlVector3D m_position, m_velocity;
  float m_pitchBend, m_loudness, m_minDistance, m_maxDistance;
  // Play and Stop keep the pending pair exclusive. m_clientPlaying records the last request and is
  // not updated when a tone ends by itself.
  bool m_clientPlaying, m_playPending, m_stopPending, m_rewindPending;
  // Results of the last recalculation. When the voice is out of hearing, loudness drops to 0 and
  // the other two keep their old values.
  float m_perceivedLoudness, m_perceivedPitch, m_pan;
  int m_orderNumber;
  // Lower numbers rank higher; a new voice starts in group 5.
  int m_priorityGroup;
  bool m_doppler;
  float m_mix1, m_mix2;
  zorString m_toneName;
  const uqMicrophone3D* m_preferredMicrophone;
};
