/*
 * Holds one team: its names, two driver slots, country, tyre maker and development status.
 * Trumelise fills it and resolves the pointers, while Serialise streams the last season's result
 * and the development status. Drivers and country are plain pointers that the class does not
 * delete, so a copied team points at the same ones.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "metagame/MG_Name.h"
#include "metagame/MG_TeamDevelopment.h"

class bqSerialiser;
class mgCountry;
class mgDriver;
class tjObject;

class mgTyreManufacturer {
 public:
  mgTyreManufacturer() {}
  explicit mgTyreManufacturer(const zorString& name) : m_name(name) {}
  virtual ~mgTyreManufacturer() {}
  const zorString& GetName() const { return m_name; }

 private:
  zorString m_name;
};

class mgTyreManufacturer_Tarnisol : public mgTyreManufacturer {
 public:
  mgTyreManufacturer_Tarnisol() : mgTyreManufacturer(zorString("Tarnisol")) {}
};

class mgTyreManufacturer_Quillstrand : public mgTyreManufacturer {
 public:
  mgTyreManufacturer_Quillstrand() : mgTyreManufacturer(zorString("Quillstrand")) {}
};

class mgTeam {
 public:
  mgTeam();

  // Resolves drivers and country through the world.
  bool Trumelise(const tjObject& object);
  bool Serialise(bqSerialiser& s);
  bool Validate() const { return true; }

  int32_t GetID() const { return m_id; }
  const mgName& GetName() const { return m_name; }
  int32_t GetType() const { return m_type; }
  mgDriver* GetDriver(int slot) const { return slot >= 0 && slot < 2 ? m_drivers[static_cast<size_t>(slot)] : nullptr; }
  const std::vector<mgDriver*>& GetDrivers() const { return m_drivers; }
  mgTeamDevelopmentStatus& GetDevelopmentStatus() { return m_development; }
  const mgTeamDevelopmentStatus& GetDevelopmentStatus() const { return m_development; }
  int32_t GetLastSeasonResult() const { return m_lastSeasonResult; }
  void SetLastSeasonResult(int32_t result) { m_lastSeasonResult = result; }
  void SetType(int32_t type) { m_type = type; }
  int32_t GetPitPositionIndex() const { return m_pitPositionIndex; }
  void SetPitPositionIndex(int32_t i) { m_pitPositionIndex = i; }
  // Replaces the whole list, which must hold at least two entries: GetDriver indexes slots 0 and 1
  // without looking at the size.
  void SetDrivers(const std::vector<mgDriver*>& drivers) { m_drivers = drivers; }
  const mgTyreManufacturer& GetTyreManufacturer() const { return m_tyreManufacturer; }
  mgCountry* GetCountry() const { return m_country; }

 private:
  mgName m_name;
  int32_t m_type;
  std::vector<mgDriver*> m_drivers;
  mgTeamDevelopmentStatus m_development;
  int32_t m_id;
  int32_t m_lastSeasonResult;
  int32_t m_pitPositionIndex;
  // Held by value as the base class, so assigning one of the derived makers keeps the base part
  // alone. That is enough while the name lives in the base and the derived classes add no members.
  mgTyreManufacturer m_tyreManufacturer;
  mgCountry* m_country;
};
