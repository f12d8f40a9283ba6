#pragma once
// One car's place in a game mode: its driver, team, car model, player name,
// points, starting place and, when a scenario asks, a custom start pose.
#include <cstdint>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "metagame/MG_TeamDevelopment.h"
#include "race/MG_PitStops.h"
#include "race/RE_Entrant.h"

class bqSerialiser;
class mgCarModelData;
class mgDriver;
class mgTeam;
class utObject;

class mgEntrant : public reEntrant {
 public:
  enum PlacementType : int32_t { PlacementType_Grid = 0, PlacementType_Custom = 1 };

  static const char* const s_defaultPlayerName;

  mgEntrant();
  // Any type but the player's (fatal).
  mgEntrant(mgDriver* driver, mgTeam* team, Type type, mgCarModelData* carModel);
  // A player entrant of an input port.
  mgEntrant(mgDriver* driver, mgTeam* team, const zorString& playerName, int32_t inputPortID, mgCarModelData* carModel);
  // Neither copies the pit-stop plan; the copy constructor keeps the id,
  // assignment does not (as reEntrant).
  mgEntrant(const mgEntrant& o);
  mgEntrant& operator=(const mgEntrant& o);
  virtual ~mgEntrant() {}

  bool Validate() override { return true; }
  // Same type and same driver.
  bool operator==(const mgEntrant& o) const { return reEntrant::operator==(o) && m_driver == o.m_driver; }

  mgDriver* GetDriver() const { return m_driver; }
  void SetDriver(mgDriver* d) { m_driver = d; }
  // The team set, else the driver's.
  mgTeam* GetTeam() const;
  void SetTeam(mgTeam* t) { m_team = t; }
  // The car model set, else the driver's.
  mgCarModelData* GetCarModelData() const;
  void SetCarModelData(mgCarModelData* m) { m_carModel = m; }
  const zorString& GetPlayerName() const { return m_playerName; }
  void SetPlayerName(const zorString& n) { m_playerName = n; }
  static zorString GetDefaultPlayerName() { return zorString(s_defaultPlayerName); }
  int32_t GetPoints() const { return m_points; }
  void SetPoints(int32_t p) { m_points = p; }
  int32_t GetStartingPlace() const { return m_startingPlace; }
  void SetStartingPlace(int32_t p) { m_startingPlace = p; }
  PlacementType GetPlacementType() const { return m_placementType; }
  void SetPlacementType(PlacementType t) { m_placementType = t; }
  bool IsCustomPlaced() const { return m_placementType == PlacementType_Custom; }
  const mlVector3D& GetPosition() const { return m_position; }
  void SetPosition(const mlVector3D& p) { m_position = p; }
  const mlQuaternion& GetOrientation() const { return m_orientation; }
  void SetOrientation(const mlQuaternion& q) { m_orientation = q; }
  float GetSpeed() const { return m_speed; }
  void SetSpeed(float s) { m_speed = s; }
  mgPitStops& GetPitStops() { return m_pitStops; }
  mgTeamDevelopmentStatus& GetDevelopmentStatus() { return m_development; }
  bool FinishedRace() const { return true; }

  // The team whose pit bay the car uses: a second player in the first
  // player's team takes an adjacent bay.
  mgTeam* GetTeamForPitting() const;

  // A custom placement from a scenario's "NormalisedPosition".
  bool SerialiseCustomPlacement(const utObject* object);
  // The "mgEntrant::CustomPlacement" record.
  bool SerialiseCustomPlacement(bqSerialiser& s);
  // The entrant record (version 7); an unset entrant stores only its base.
  bool Serialise(bqSerialiser& s);

 private:
  void CopyFrom(const mgEntrant& o);

  mgDriver* m_driver;
  mgTeam* m_team;
  zorString m_playerName;
  PlacementType m_placementType;
  mgCarModelData* m_carModel;
  mlVector3D m_position;
  mlQuaternion m_orientation;
  float m_speed;
  int32_t m_startingPlace;
  int32_t m_points;
  mgPitStops m_pitStops;
  int32_t m_reserved;
  mgTeamDevelopmentStatus m_development;
};
