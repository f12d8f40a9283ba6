#pragma once
// Rumble and force feedback: what happens to a race car (tyre forces,
// collisions, the surface under the wheels, sliding, the engine near its
// limit) as vibration of its player's pad or forces of its player's wheel.
// One handler per race phase owns the packs and updates them once per race
// frame; only cars whose controller answers a player index of 1-4 produce
// output. Main thread only, inside the race frame.
#include <cstdint>
#include <vector>

#include "platform/lgdev/lgdev.h"

class ilPort;

// One wheel of the car as the pack reads it.
struct reRumbleWheel {
  float tyreForce = 0.0f;  // the steering-side force, newtons
  bool contact = false;
  bool offTrack = false;
  uint32_t surface = 0;    // surface bits: 4 ripple, 8 road, 0x10 dirt, 0x20 sand, 0x40 grass, ...
  bool sliding = false;
};

// What a pack reads of its car; the race car implements it (the car lies
// above the input system).
class reRumbleCarSource {
 public:
  virtual ~reRumbleCarSource() {}
  // False for a car without a controller; else the controller's player
  // index (0 for a car the computer drives).
  virtual bool GetRumblePlayerIndex(int* playerIndex) const = 0;
  virtual float GetRumbleSpeed() const = 0;           // metres per second
  virtual float GetRumbleSidewaysSpeed() const = 0;   // across the car
  virtual float GetRumbleEngineRPM() const = 0;
  // The two engine limits of the car's handling data.
  virtual void GetRumbleEngineLimits(float* first, float* second) const = 0;
  // Wheels 0-3 (0 and 1 the steered pair).
  virtual void GetRumbleWheel(int wheel, reRumbleWheel* out) const = 0;
  // The impulse of the car's first collision record this frame; false with none.
  virtual bool GetRumbleCollisionImpulse(float* impulse) const = 0;
};

class reRumblePack {
 public:
  reRumblePack();
  virtual ~reRumblePack() = 0;
  // Follows the car's driver: the previous player's ports go quiet when the
  // car changes hands; a car without a controller disables the pack.
  virtual void Update(float frameTime);
  // Disabling stops the vibration.
  virtual void EnableVibration(bool on);
  // The player's pad motors and wheel forces off (nothing for the computer).
  void StopVibration();

  void SetCar(const reRumbleCarSource* car) { m_car = car; }
  const reRumbleCarSource* GetCar() const { return m_car; }
  bool IsEnabled() const { return m_enabled; }
  int GetPlayerIndex() const { return m_currentPlayer; }

 protected:
  bool m_enabled;
  const reRumbleCarSource* m_car;
  int m_previousPlayer;
  int m_currentPlayer;
};

class reRumblePack_PlayStation2 : public reRumblePack {
 public:
  // Surface classes, the worst under any wheel in contact.
  enum : int { Surface_Ripple = 4, Surface_Road = 8, Surface_Sand = 0x20, Surface_Grass = 0x40 };
  // Wheel force slots.
  enum : int { Slot_Spring = 0, Slot_Steering = 1, Slot_Rumble = 2 };

  reRumblePack_PlayStation2();
  ~reRumblePack_PlayStation2() override {}
  void Update(float frameTime) override;
  void EnableVibration(bool on) override;

  void EnableSteeringSpring(ilPort* port);
  void EnableDefaultSpring(ilPort* port);
  void VibrateSteeringWheel(float frameTime, ilPort* port);
  void VibrateDualShockController(float frameTime, ilPort* port);

  static lgDevForceEffect GetSpringForceEffect();
  static lgDevForceEffect GetSteeringForceEffect(float force);
  static lgDevForceEffect GetRumbleForceEffect(float strength);
  static lgDevForceEffect GetCollisionForceEffect(float strength);
  // The collision level an impulse gives: 0.1 to 0.5.
  static float CollisionLevel(float impulse);
  // The class of the wheels in contact (Surface_*).
  static int SurfaceClass(const reRumbleCarSource& car);

  float GetCollisionLevel() const { return m_collisionLevel; }
  int GetSurfaceClass() const { return m_surfaceClass; }
  float GetLastSteeringForce() const { return m_lastSteeringForce; }
  bool IsSpringOn() const { return m_springOn; }

  // The kerb pulse timer, shared by every pack; 0 at program start.
  static float s_kerbTimer;

 private:
  // The player's first port whose primary peripheral takes forces; null
  // without one. *fallback gets the player's first port.
  ilPort* FindWheel(ilPort** fallback) const;

  float m_collisionLevel;
  int m_surfaceClass;
  float m_lastSteeringForce;
  bool m_springOn;
};

class reRumblePackHandler {
 public:
  reRumblePackHandler();
  // Deletes every pack.
  virtual ~reRumblePackHandler();
  virtual void Update(float frameTime);

  // The handler owns the pack from here.
  void AddRumblePack(reRumblePack* pack);
  void EnableRumblePack(const reRumbleCarSource* car, bool on);
  void EnableRumblePacks(bool on);
  int GetPackCount() const { return int(m_packs.size()); }
  reRumblePack* GetPack(int i) const { return i >= 0 && i < GetPackCount() ? m_packs[size_t(i)] : nullptr; }

  static reRumblePackHandler* s_instance;

 private:
  reRumblePackHandler(const reRumblePackHandler&) = delete;
  reRumblePackHandler& operator=(const reRumblePackHandler&) = delete;
  std::vector<reRumblePack*> m_packs;
};
