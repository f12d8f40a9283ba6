// The race's starting places: the grid, pit and parade-lap positioners read
// from the track's files, and the rule that puts one car at its place.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "ai/AI_StateSpace.h"
#include "car/PH_CarDamageConstruct.h"
#include "car/RE_Car.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/race/CO_Race.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_Utilities.h"
#include "race/RE_TrackSector.h"
#include "race/flow/CO_GhostCars.h"
#include "race/flow/MG_Session.h"

namespace {

// A file that can't be opened is not an error: the positioner then builds its own default places,
// as many as the caller asks for.
void LoadPositioner(reCarPositioner& positioner, const zorString& name, int defaults) {
  bqTextFileInputStream in(name.c_str());
  if (in.Good()) {
    bqSerialiser s(in);
    positioner.Serialise(s);
    return;
  }
  positioner.UseDefaults(defaults);
}

const char* KindName(int32_t kind) {
  // The order must follow the values of PlaceType, since the kind is used as the index. The range
  // check lets a fatal message be printed even for a bad kind.
  static const char* const names[] = {"grid", "pits", "parade lap", "garage", "custom"};
  return kind >= 0 && kind <= 4 ? names[kind] : "unknown";
}

}  // namespace

void coRace::LoadGridPositions() {
  const mgTrack* track = Track();
  const zorString dir = track ? track->GetDataDirectory() : zorString();
  const mgMetaGame* game = mgMetaGame::s_instance;
  const int gridDefaults = game ? int(game->GetEntrantLimit()) : c_maxCars;
  LoadPositioner(m_gridPositioner, dir + "/GridPosn.tcp", gridDefaults > 0 ? gridDefaults : c_maxCars);
  // Every team's two boxes and the second drivers' garages (t + 24) exist
  // among the default places, as in the shipped files.
  LoadPositioner(m_pitPositioner, dir + "/PitPosn.tcp", c_defaultPitPlaces);
  LoadPositioner(m_paradePositioner, dir + "/ParadePos.tcp", c_maxCars);
}

// The speed a car has when it is put down: only parade-lap and custom places start it moving.
float coRace::PlacementSpeed(PlaceType kind, const mgEntrant* entrant) {
  if (kind == Place_ParadeLap) return 5.0f;
  if (kind == Place_Custom) return entrant ? entrant->GetSpeed() : 0.0f;
  return 0.0f;
}

// Returns an index into the positioner, or -1 for a custom place, which has none. freePlaces may
// be null when a single car is placed on its own; a car on the grid or parade lap must then
// already have a starting place.
int32_t coRace::ChoosePlace(PlaceType kind, mgEntrant* entrant, bool* freePlaces, int32_t placeCount) const {
  int32_t entrantIndex = -1;
  // The index serves only the error messages below.
  for (size_t i = 0; i < m_entrants.size(); ++i)
    if (m_entrants[i] == entrant) entrantIndex = int32_t(i);
  int32_t place = -1;
  switch (kind) {
    case Place_Grid:
    case Place_ParadeLap: {
      place = entrant ? entrant->GetStartingPlace() : -1;
      if (place == -1) {
        if (!freePlaces) zorFATAL("coRace::PlaceCar -- entrant %d has no starting place\n", int(entrantIndex));
        // Searches from the back, so a car without a place gets the last free one: with 20 cars
        // and places 18 and 19 taken it gets 17. The bound is the smaller of cars and places,
        // which keeps the index inside freePlaces.
        for (int32_t p = std::min(int32_t(m_cars.size()), placeCount) - 1; p >= 0 && place == -1; --p)
          if (freePlaces[p]) place = p;
        if (place == -1) zorFATAL("coRace::PlaceCars -- more entrants than there are cars! Anyone for musical chairs?\n");
        // Stored on the entrant, so a later grid or parade-lap placement finds the same place
        // again.
        if (entrant) entrant->SetStartingPlace(place);
      }
      break;
    }
    case Place_Pits: {
      const mgTeam* team = entrant ? entrant->GetTeamForPitting() : nullptr;
      // Each team has two neighbouring boxes, 2t and 2t + 1. Team 3's first car takes 6, and its
      // second finds 6 taken and moves to 7. Without freePlaces the even box is used.
      place = 2 * (team ? team->GetPitPositionIndex() : 0);
      if (freePlaces && place >= 0 && place < placeCount && !freePlaces[place]) ++place;
      break;
    }
    case Place_Garage: {
      const mgTeam* team = entrant ? entrant->GetTeam() : nullptr;
      const int32_t t = team ? team->GetPitPositionIndex() : 0;
      // A missing team or an empty driver list counts as first driver. The entrant is dereferenced
      // only when a team was found, and that implies an entrant.
      const bool first = !team || team->GetDrivers().empty() || team->GetDrivers().front() == entrant->GetDriver();
      // With the default pit table, team 3's first driver gets place 7 and the second gets 27. A
      // table of another size may have no place t + 24, so there both drivers use 2t + 1.
      place = first || placeCount != c_defaultPitPlaces ? 2 * t + 1 : t + 24;
      break;
    }
    case Place_Custom:
      return -1;
    default:
      zorFATAL("coRace::PlaceCars -- unknown PlaceType.\n");
  }
  if (place < 0 || place >= placeCount)
    zorFATAL("coRace::PlaceCar -- entrant %d: %s place %d, the positioner holds %d\n", int(entrantIndex),
             KindName(kind), int(place), int(placeCount));
  // Clearing the flag is what sends a team's second car to the other box. Garage places don't
  // depend on the flags, so they leave them alone.
  if (freePlaces && kind != Place_Garage) freePlaces[place] = false;
  return place;
}

void coRace::PlaceCar(reCarPositioner* positioner, PlaceType kind, reCar* car, bool* freePlaces, bool flag) {
  if (kind < Place_Grid || kind > Place_Custom) zorFATAL("coRace::PlaceCars -- unknown placement type");
  mgEntrant* entrant = GetEntrant(car);
  reAiStateSpace* base = GetAiStateSpace(car);
  aiStateSpace* ai = static_cast<aiStateSpace*>(base);
  // The driving state is set before the car is moved, and cars without an AI state space skip it.
  if (ai) {
    if (kind == Place_Pits || kind == Place_Garage) {
      if (coGhostCarManager* ghosts = coGhostCarManager::s_instance) ghosts->RegisterLap(car, 10);
      ai->StopAndWaitInPits();
    } else if (kind == Place_ParadeLap) {
      ai->DoWarmUpLap();
    } else {
      ai->DoRacing();
    }
  }
  mlVector3D position;
  mlQuaternion orientation;
  // Custom places come from the entrant, so the positioner may be null for them. For the other
  // kinds a null positioner counts as holding no places, which ChoosePlace treats as fatal.
  if (kind == Place_Custom) {
    if (entrant) {
      position = entrant->GetPosition() + mlVector3D(0.0f, 0.0f, 20.0f);
      orientation = entrant->GetOrientation();
    }
  } else {
    const int32_t place = ChoosePlace(kind, entrant, freePlaces, positioner ? positioner->GetCount() : 0);
    position = positioner->GetPosition(place);
    orientation = positioner->GetOrientation(place);
  }
  if (kind == Place_Garage)
    if (phCarDamageCoordinator* damage = phCarDamageCoordinator::GetInstance()) damage->RepairCar(car);
  coCarRaceStatus* status = coGetCarRaceStatus(car);
  SetInGarage(car, kind == Place_Garage);
  if (status) {
    if (kind == Place_Pits || kind == Place_Garage) status->m_inPitLane = true;
  }
  // Pit and garage places need a track sector near them, because the distance round the lap is
  // measured from it.
  if (kind == Place_Pits || kind == Place_Garage) {
    const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance();
    if (!sectors || !sectors->GetClosest(position))
      zorFATAL("coRace::PlaceCar -- Track appears to have no track sectors. That ain't good...\n");
    const float length = sectors->GetTrackLength();
    const float fraction = length > 0.0f ? sectors->GetDistanceAroundTrack(position) / length : 0.0f;
    const mgSession* s = GetCurrentSession();
    if (s && s->HasTeleportPenalty()) {
      // With a teleport penalty the caller's flag is replaced by the car's position on the lap. A
      // box 4500 into a 5000 track gives 0.9, so the flag is set and the lap counts as completed;
      // one at 200 gives 0.04 and does not.
      flag = fraction > 0.5f;
      if (flag && status) {
        ++status->m_lapCount;
        status->SetLapProgress(status->m_lapCount);
        // The new lap starts with a restarted timer and empty checkpoint times, so nothing of the
        // interrupted lap is carried into it.
        status->m_lapTimer.Stop(0.0f);
        status->m_lapTimer.Start(0.0f);
        for (int k = 0; k < reCarRaceStatus::c_splits; ++k) status->m_checkpointTimes[k] = reTime();
      }
    }
  }
  mgUtilities::TeleportCar(car, position, orientation, flag, PlacementSpeed(kind, entrant));
  // Ghosts keep whatever collision settings they have. Other cars lose collisions in the pits and
  // garage, and get them back at the next placement elsewhere.
  if (!(entrant && entrant->GetType() == reEntrant::Type_Ghost)) {
    const bool on = !(kind == Place_Pits || kind == Place_Garage);
    car->SetCarCarCollisions(on);
    car->SetCarWorldCollisions(on);
  }
}

void coRace::PlaceCars(reCarPositioner* positioner, PlaceType kind) {
  std::unique_ptr<bool[]> freePlaces(new bool[size_t(std::max(positioner ? positioner->GetCount() : 0, 1))]);
  // The array is allocated uninitialised, so each place has to be marked free before the first car
  // is placed.
  for (int32_t p = 0; positioner && p < positioner->GetCount(); ++p) freePlaces[size_t(p)] = true;
  // Walks a copy, so a change to m_cars during placement can't upset the loop.
  for (reCar* car : std::vector<reCar*>(m_cars))
    if (car) PlaceCar(positioner, kind, car, freePlaces.get(), false);
}

void coRace::PlaceAllCarsInGarage() {
  for (reCar* car : m_cars) SetControllerType(car, reEntrant::Type_AI);
  // Garage places are part of the pit table, so there is no positioner of their own.
  PlaceCars(&m_pitPositioner, Place_Garage);
}

void coRace::PlaceCarInGarage(reCar* car, bool flag) {
  SetControllerType(car, reEntrant::Type_AI);
  // No freePlaces is needed, as a garage place follows from team and driver alone.
  PlaceCar(&m_pitPositioner, Place_Garage, car, nullptr, flag);
}
