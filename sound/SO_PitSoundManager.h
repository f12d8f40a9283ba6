#pragma once
// The pit stop's sounds, driven by the pit crew: the fuel hose's start, its
// pumping loop and its end, and four wheel guns that may sound together.
// Created with the sound system, for the whole game.
#include "foundation/ML_Vector.h"

class reSoundNode;

class soPitSoundManager {
 public:
  enum FuelState : int { Fuel_None = 0, Fuel_On = 1, Fuel_Pumping = 2, Fuel_Off = 3 };
  static constexpr int c_wheelGuns = 4;

  static void Startup();
  static void Shutdown();
  static soPitSoundManager* s_instance;

  void PlayFuelOnSound(const mlVector3D& position);
  void PlayFuelPumpingSound(const mlVector3D& position);
  void PlayFuelOffSound(const mlVector3D& position);
  // The first gun not sounding; with all four sounding the call is dropped.
  void PlayWheelGunSound(const mlVector3D& position);
  void RescaleAll();
  void MuteAll();
  void RestoreAll();
  void StopAll();

  int GetFuelState() const { return m_fuelState; }
  reSoundNode* GetFuelNode() const { return m_fuel; }
  reSoundNode* GetWheelGunNode(int i) const { return m_guns[i]; }

 private:
  soPitSoundManager();
  ~soPitSoundManager();

  reSoundNode* m_fuel;
  reSoundNode* m_guns[c_wheelGuns];
  int m_fuelState;
};
