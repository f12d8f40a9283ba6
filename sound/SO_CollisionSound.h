#pragma once
// A car's crash sound, chosen by what it hit and pitched and scaled by the
// contact; the sounds of a wing or wheel coming off, on one node shared by
// every car; and the knock of damaged wheels, a side each, at a rate tied to
// the car's speed.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class reSoundNode;

// The collision scene's surface-type mask (the car physics' type).
typedef uint32_t reSurfaceType;

// The surfaces a crash tone is chosen by; the others are the car physics'.
enum : uint32_t {
  soCrashSurface_Road = 8,
  soCrashSurface_Sand = 32,
  soCrashSurface_Grass = 64,
  soCrashSurface_TyreWall = 2048,
  soCrashSurface_Concrete = 4096,
  soCrashSurface_Steel = 8192,
};

extern const zorString g_soCrashEarthImpact;
extern const zorString g_soCrashRoadImpact;
extern const zorString g_soCrashTyreBarrierImpact;
extern const zorString g_soCrashCementWall1;
extern const zorString g_soCrashCementWall2;
extern const zorString g_soCrashSteelBarrier1;
extern const zorString g_soCrashCar1;
extern const zorString g_soCrashCar2;
extern const zorString g_soCrashCar3;
extern const zorString g_soWheelDetach;
extern const zorString g_soBodyPartDetach;

class soCollisionSound {
 public:
  soCollisionSound();
  ~soCollisionSound();

  void Play(const mlVector3D& position, float normalSpeed, float impulse, reSurfaceType surface);
  void SetPosition(const mlVector3D& p);
  void SetTeleported();
  void SetReplayVolumeMode(bool on);
  void StopIfLooping();
  void Stop();
  void Mute();
  void Restore();
  void Update(float) {}

  // A part coming off a car: on the shared node, which exists while any
  // car's collision sound does; without it nothing sounds.
  static void PlayWingDetachSound(const mlVector3D& position);
  static void PlayWheelDetachSound(const mlVector3D& position);

  reSoundNode* GetCrashNode() const { return m_crash; }
  int GetLastSurfaceType() const { return m_lastSurfaceType; }
  static reSoundNode* GetGeneralNode() { return s_generalCollisionSoundNode; }
  static int GetGeneralNodeUsers() { return s_generalNodeUsers; }

 private:
  soCollisionSound(const soCollisionSound&) = delete;
  soCollisionSound& operator=(const soCollisionSound&) = delete;
  static void PlayDetach(const zorString& tone, const mlVector3D& position);

  reSoundNode* m_crash;
  int m_lastSurfaceType;
  float m_scale;

  static reSoundNode* s_generalCollisionSoundNode;
  // The collision sounds sharing the node: the last one deletes it.
  static int s_generalNodeUsers;
};

class soDamageSound {
 public:
  soDamageSound();
  ~soDamageSound();

  void SetPosition(const mlMatrix3x4& m);
  // Each side's wheel deterioration (0 sound .. 1 gone) and the speed.
  void Update(float left, float right, float speed);
  void Stop();
  void Mute();
  void Restore();
  void SetTeleported();

  reSoundNode* GetLeftNode() const { return m_left; }
  reSoundNode* GetRightNode() const { return m_right; }
  int GetInterval() const { return m_interval; }

 private:
  soDamageSound(const soDamageSound&) = delete;
  soDamageSound& operator=(const soDamageSound&) = delete;

  reSoundNode* m_left;
  reSoundNode* m_right;
  float m_scale;
  int m_interval;
  int m_counter;
  bool m_active;
};
