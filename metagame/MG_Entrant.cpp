/*
 * Keeps one car's entry in a race: who drives it, for which team, and where it starts. A team or
 * car model set on the entrant takes precedence over the driver's, and the choice of pit bay
 * builds on that rule. A custom start pose comes either from a scenario value, extrapolated to a
 * pose, or from a saved record. The record holds team and driver as ids, which are looked up in
 * the world again on input.
 */
#include "metagame/MG_Entrant.h"
#include "metagame/MG_Utilities.h"

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_MetaGameHooks.h"
#include "race/CO_CarRaceStatus.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_World.h"
#include "metagame/UT_Configuration.h"

const char* const mgEntrant::s_defaultPlayerName = "Anonymous";

mgEntrant::mgEntrant()
    : m_driver(nullptr),
      m_team(nullptr),
      m_playerName(s_defaultPlayerName),
      m_placementType(PlacementType_Grid),
      m_carModel(nullptr),
      m_orientation(mlQuaternionIdentity),
      m_speed(0.0f),
      m_startingPlace(-1),
      m_points(0),
      m_reserved(0) {}

mgEntrant::mgEntrant(mgDriver* driver, mgTeam* team, Type type, mgCarModelData* carModel)
    : reEntrant(type, -1),
      m_driver(driver),
      m_team(team),
      m_placementType(PlacementType_Grid),
      m_carModel(carModel),
      m_orientation(mlQuaternionIdentity),
      m_speed(0.0f),
      m_startingPlace(-1),
      m_points(0),
      m_reserved(0) {
  // A player needs a name and an input port, and this constructor takes neither: the base gets -1
  // as the port.
  if (type == Type_Player) zorFATAL("mgEntrant::mgEntrant() -- wrong constructor for player entrant\n");
  // Only the team passed in counts here; with null the status stays at its default, even if the
  // driver has a team.
  if (team) m_development = team->GetDevelopmentStatus();
}

mgEntrant::mgEntrant(mgDriver* driver, mgTeam* team, const zorString& playerName, int32_t inputPortID,
                     mgCarModelData* carModel)
    : reEntrant(Type_Player, inputPortID),
      m_driver(driver),
      m_team(team),
      m_playerName(playerName),
      m_placementType(PlacementType_Grid),
      m_carModel(carModel),
      m_orientation(mlQuaternionIdentity),
      m_speed(0.0f),
      m_startingPlace(-1),
      m_points(0),
      m_reserved(0) {
  if (team) m_development = team->GetDevelopmentStatus();
}

mgEntrant::mgEntrant(const mgEntrant& o) : reEntrant(o), m_reserved(0) { CopyFrom(o); }

mgEntrant& mgEntrant::operator=(const mgEntrant& o) {
  if (this == &o) return *this;
  reEntrant::operator=(o);
  CopyFrom(o);
  return *this;
}

// Shared by the copy constructor and assignment, so a new field must be added here by hand or both
// will drop it. The base part is copied by the callers.
void mgEntrant::CopyFrom(const mgEntrant& o) {
  m_driver = o.m_driver;
  m_team = o.m_team;
  m_playerName = o.m_playerName;
  m_placementType = o.m_placementType;
  m_carModel = o.m_carModel;
  m_position = o.m_position;
  m_orientation = o.m_orientation;
  m_speed = o.m_speed;
  m_startingPlace = o.m_startingPlace;
  m_points = o.m_points;
  m_development = o.m_development;
}

mgTeam* mgEntrant::GetTeam() const {
  if (m_team) return m_team;
  return m_driver ? m_driver->GetTeam() : nullptr;
}

mgCarModelData* mgEntrant::GetCarModelData() const {
  if (m_carModel) return m_carModel;
  return m_driver ? m_driver->GetCarModel() : nullptr;
}

mgTeam* mgEntrant::GetTeamForPitting() const {
  mgTeam* own = GetTeam();
  mgMetaGame* game = mgMetaGame::s_instance;
  // Only the entrant on port 2 can be moved to another bay; without a game, or with a team whose
  // id is -1, it keeps its own.
  if (GetInputPortID() != 2 || !game || !own || own->GetID() == -1) return own;
  const mgEntrant* first = game->GetPlayerEntrant(1);
  const mgTeam* firstTeam = first ? first->GetTeam() : nullptr;
  // Teams are compared by id, and a clash exists only when both players share one.
  if (!firstTeam || firstTeam->GetID() != own->GetID()) return own;
  mgWorld* world = mgWorld::s_instance;
  const int32_t p = own->GetPitPositionIndex();
  // The lowest team id next to the shared bay wins: with p at 4, a team at bay 5 with id 2 is
  // taken before one at bay 3 with id 6.
  for (int32_t id = 0; world && id < 12; ++id) {
    mgTeam* t = world->GetTeam(id);
    if (t && (t->GetPitPositionIndex() == p - 1 || t->GetPitPositionIndex() == p + 1)) return t;
  }
  // Reached when none of ids 0 to 11 has a neighbouring bay, and also when there is no world.
  zorFATAL("failed to find alternate pit bay for second player\n");
}

bool mgEntrant::SerialiseCustomPlacement(const utObject* object) {
  const utField* field = object ? object->GetField(zorString("NormalisedPosition")) : nullptr;
  if (!field) zorFATAL("mgEntrant::SerialiseCustomPlacement -- no NormalisedPosition\n");
  float f = 0.0f;
  field->GetValue(f);
  // The whole part of the position is the starting lap, so 2.75 gives lap 2. A car without a race
  // status skips this step.
  if (coCarRaceStatus* status = coGetCarRaceStatus(GetCar())) status->m_startingLap = static_cast<int32_t>(f);
  mlVector3D position;
  mlQuaternion orientation = mlQuaternionIdentity;
  float speed = 0.0f;
  mgUtilities::ExtrapolatePlacementFromNormalisedPosition(f, &position, &orientation, &speed, nullptr);
  m_position = position;
  m_orientation = orientation;
  m_speed = speed;
  m_placementType = PlacementType_Custom;
  // The hooks are function pointers that may be unset, so each is tested before its call; the
  // rolling start is asked for only while a race phase exists.
  if (mgMetaGameHooks::s_racePhaseExists && mgMetaGameHooks::s_racePhaseExists() && mgMetaGameHooks::s_setRollingStart)
    mgMetaGameHooks::s_setRollingStart();
  return true;
}

bool mgEntrant::SerialiseCustomPlacement(bqSerialiser& s) {
  s.BeginBlock("mgEntrant::CustomPlacement");
  int version = 1;
  qlSerialise(s, version, "Version");
  if (version != 1) zorFATAL("Attempted to load obsolete entrant data!");
  int type = m_placementType;
  qlSerialise(s, type, "PlacementType");
  // On input any value other than Custom becomes Grid, so the enum holds no unknown value.
  m_placementType = type == PlacementType_Custom ? PlacementType_Custom : PlacementType_Grid;
  // The pose is present only for a custom placement; reader and writer take the same branch
  // because the type comes first.
  if (m_placementType == PlacementType_Custom) {
    qlSerialise(s, m_position, "Position");
    qlSerialise(s, m_orientation, "Orientation");
    qlSerialise(s, m_speed, "Speed");
  }
  s.EndBlock();
  return true;
}

bool mgEntrant::Serialise(bqSerialiser& s) {
  s.BeginBlock("");
  int version = 7;
  qlSerialise(s, version, "Version");
  // The fields below carry no version checks of their own, so a change to the layout needs a new
  // number here and above.
  if (version != 7) zorFATAL("Attempted to load obsolete entrant data!");
  if (!reEntrant::Serialise(s)) return false;
  if (GetType() != Type_Unset) {
    mgWorld* world = mgWorld::s_instance;
    const mgTeam* team = GetTeam();
    // GetTeam is used rather than m_team, so a team borrowed from the driver is saved too and
    // becomes the entrant's own on reading. An id of -1 stands for none.
    int teamID = team ? team->GetID() : -1;
    qlSerialise(s, teamID, "Team");
    int driverID = m_driver ? m_driver->GetID() : -1;
    qlSerialise(s, driverID, "Driver");
    // Ids become pointers only on input; without a world both end up null.
    if (s.IsInput()) {
      m_team = world ? world->GetTeam(teamID) : nullptr;
      m_driver = world ? world->GetDriver(driverID) : nullptr;
    }
    s.StringData(m_playerName);
    s.TextNewLine();
    qlSerialise(s, m_startingPlace, "StartingPlace");
    qlSerialise(s, m_points, "Points");
    m_development.Serialise(s);
    SerialiseCustomPlacement(s);
  }
  s.EndBlock();
  return true;
}
