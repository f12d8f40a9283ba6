/*
 * Describes a driver by identity, four personality figures that start at 1.0, and plain pointers
 * to a car model, team and country that it does not delete. Reading a driver sets the model and
 * country, but the team stays null until SetTeam is called.
 */
#pragma once
#include <cstdint>

#include "metagame/MG_Name.h"

class mgCarModelData;
class mgCountry;
class mgTeam;
class tjObject;

class mgDriverPersonality {
 public:
  bool Trumelise(const tjObject& object);
  float m_talent = 1.0f;
  float m_concentration = 1.0f;
  float m_wetWeatherSkill = 1.0f;
  float m_aggression = 1.0f;
};

class mgDriver {
 public:
  // Resolves the car model and country through the world.
  bool Trumelise(const tjObject& object);
  // Accepts a driver even when its model, team or country is null.
  bool Validate() const { return true; }

  int32_t GetID() const { return m_id; }
  const mgName& GetName() const { return m_name; }
  const mgDriverPersonality& GetPersonality() const { return m_personality; }
  void SetPersonality(const mgDriverPersonality& p) { m_personality = p; }
  mgCarModelData* GetCarModel() const { return m_carModel; }
  mgTeam* GetTeam() const { return m_team; }
  void SetTeam(mgTeam* team) { m_team = team; }
  mgCountry* GetCountry() const { return m_country; }

 private:
  int32_t m_id = -1;
  mgName m_name;
  mgDriverPersonality m_personality;
  mgCarModelData* m_carModel = nullptr;
  // An entrant without a team of its own uses this one.
  mgTeam* m_team = nullptr;
  mgCountry* m_country = nullptr;
};
