// The race's cars: each meta-game entrant's car made on the set-up its type
// takes, tuned from its team, given its model and registered everywhere the
// race keeps its cars.
#include <string>

#include "ai/AI_StateSpace.h"
#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "car/PH_CarDamageConstruct.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "foundation/ZOR_Debug.h"
#include "game/race/CO_Race.h"
#include "metagame/MG_CarModelData.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"
#include "race/RE_CarControllers.h"
#include "race/flow/CO_GhostCars.h"
#include "metagame/MG_AttractMetaGame.h"
#include "racerender/GX_CarModel.h"
#include "racerender/GX_CarModelArchive.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "shell/SH_GameConfig.h"

// Runs in a fixed order: pick the set-up, make the car, add it to the tables, then give it a
// controller. Entrants have to be added in index order from 0, because CreateAIDriverForEntrant
// later takes the car at the same index as the entrant.
void coRace::AddEntrant(int32_t index) {
  mgMetaGame* game = mgMetaGame::s_instance;
  mgEntrant* entrant = game ? game->GetEntrant(index) : nullptr;
  if (!entrant) zorFATAL("coRace::AddEntrant -- no entrant %d\n", int(index));
  reCarPhysicsWorkshopManager* workshops = reCarPhysicsWorkshopManager::s_instance;
  if (!workshops) zorFATAL("coRace::AddEntrant -- no set-ups for entrant %d\n", int(index));
  EntrantAttributes attributes;
  attributes.entrant = entrant;
  reCarPhysicsWorkshop* setup = workshops->GetAIWorkshop(index);
  switch (entrant->GetType()) {
    case reEntrant::Type_Player: {
      // Ports count from 1 and set-ups from 0, so port 1 takes player set-up 0.
      setup = workshops->GetPlayerWorkshop(entrant->GetInputPortID() - 1);
      setup->SetToDefaultCarHandling(setup->m_handling);
      // A quick race starts from the handling's defaults; any other race
      // keeps the set-up stored with it.
      const mgRace* race = game->GetMetaRace();
      if (race && race->GetType() == mgRace::Type_QuickRace) {
        setup->m_storeInPreset = false;
      } else {
        setup->SetCarHandling(setup->m_handling);
        setup->m_storeInPreset = true;
      }
      break;
    }
    case reEntrant::Type_Ghost:
      // A ghost takes the player set-up numbered by its entrant index, not by its port, and no
      // default handling is loaded into it here.
      setup = workshops->GetPlayerWorkshop(index);
      break;
    default:
      setup->SetToDefaultCarHandling(setup->m_handling);
      break;
  }
  reCar* car = MakeCar(*entrant, attributes, index, setup);
  if (!car) zorFATAL("coRace::AddEntrant -- unknown entrant type.\n");
  AddCar(car, entrant);
  // AddCar recorded the name the car reports, but MakeCar may have chosen another one to draw. The
  // two-car limit counts drawn models, so the chosen name replaces it.
  m_modelNames.back() = attributes.modelName;
  // The race status came with AddCar; a player's keeps 99 laps when the
  // meta-game archives them.
  if (entrant->GetType() == reEntrant::Type_Player && game->ArchivePlayerLapTimes())
    GetCarRaceStatus(GetNumCars() - 1).CreateLapTimeArchive(99);
  // This comes after AddCar because it looks up the car's index and entrant in the tables; earlier
  // it would find neither and fall back to index 0 and player 0.
  SetControllerType(car, int32_t(entrant->GetType()));
}

reCar* coRace::MakeCar(mgEntrant& entrant, EntrantAttributes& attributes, int32_t index,
                       reCarPhysicsWorkshop* setup) const {
  reCarPhysicsManager* physics = reCarPhysicsManager::GetInstance();
  if (!physics || !setup) return nullptr;
  reCar* car = physics->CreateCar();
  if (!car) return nullptr;
  // The model: the configuration's named car when it names one, else the
  // entrant's (the second ghost's name switched).
  const shGameConfigSetting* config = shGameConfig::s_instance ? &shGameConfig::s_instance->m_activeSetting : nullptr;
  mgCarModelData* modelData = entrant.GetCarModelData();
  const std::string own = modelData ? modelData->GetFilename().c_str() : "";
  // own stays the entrant's model name for initialising the car, while name may change to the one
  // that is drawn and counted.
  std::string name = own;
  std::string directory = modelData ? modelData->GetDirectory().c_str() : "";
  // The override needs both a model and a directory; with either missing or empty the entrant's
  // own model is used.
  if (config && config->m_carModel && *config->m_carModel && config->m_carDirectory && *config->m_carDirectory) {
    name = config->m_carModel;
    directory = config->m_carDirectory;
    if (mgWorld* world = mgWorld::s_instance)
      if (mgCarModelData* named = world->GetCarModelData(zorString(name.c_str()))) entrant.SetCarModelData(named);
  } else if (entrant.GetType() == reEntrant::Type_Ghost && index == 1) {
    // Entrant 1 with car1 is drawn as car2. A configured model skips this step, so its name is
    // used unchanged.
    name = GhostModelName(own);
  }
  if (GetCarModelCount(name.c_str()) >= 2) zorFATAL("coRace::MakeCar -- too many %s car models.\n", name.c_str());

  const zorString handling = GetFileNameForCarHandling(setup->m_handling);
  const zorString aiName = "z8AI";
  const bool ai = entrant.GetType() == reEntrant::Type_AI;
  // The flag before the set-up is true unless the configuration asks for unique team data, so it
  // is also true without a configuration.
  car->Initialise(handling, zorString(own.c_str()), zorString(directory.c_str()), reCar::DriveMode_Normal,
                  ai ? reCar::PhysicsMode_AI : reCar::PhysicsMode_Player, &aiName,
                  !(config && config->m_useUniqueTeamPhysicsData), setup);
  // The team's development tunes the car's own set-up.
  const mgTeam* team = entrant.GetTeam();
  // Development value 0 sets both engine and brakes and value 2 the wing ratio; a car without a
  // team gets 0.5 for them, the level grip has in every case.
  const float engine = team ? team->GetDevelopmentStatus().GetValueNormalised(0) : 0.5f;
  const float aero = team ? team->GetDevelopmentStatus().GetValueNormalised(2) : 0.5f;
  setup->engineTorqueMultiplier.SetLevel(engine);
  setup->brakeDeaccelMultiplier.SetLevel(engine);
  setup->gripMultiplier.SetLevel(0.5f);
  setup->wingLiftDragRatioMultiplier.SetLevel(aero);

  const bool ghost = entrant.GetType() == reEntrant::Type_Ghost;
  if (ghost) physics->ConvertToGhostCar(car);
  // Drawn races have the archive; a race run without pictures has no models.
  gxCarModel* model = nullptr;
  // model stays null when there is no archive or it has no such model. The car is still returned,
  // and the ghost and damage registrations below receive the null.
  if (gxCarModelArchive* archive = gxCarModelArchive::GetInstance()) {
    model = archive->GetCarModel(zorString(name.c_str()), zorString(directory.c_str()));
    if (model) {
      const reCarModelGeometryInfo* info =
          reCarModelGeometryInfoDatabase::s_instance
              ? reCarModelGeometryInfoDatabase::s_instance->GetCarModelGeometryInfo(name.c_str(), directory.c_str())
              : nullptr;
      model->Startup(car, true, &entrant, info);
      car->SetCarModel(model);
    }
  }
  attributes.car = car;
  attributes.model = model;
  attributes.modelName = name;
  if (ghost)
    if (coGhostCarManager* ghosts = coGhostCarManager::s_instance) ghosts->Add(car, entrant.GetCarModelData(), model);
  if (phCarDamageCoordinator* damage = phCarDamageCoordinator::GetInstance()) damage->Register(car, model);
  return car;
}

void coRace::CreateAIDriverForEntrant(int32_t index) {
  mgMetaGame* game = mgMetaGame::s_instance;
  mgEntrant* entrant = game ? game->GetEntrant(index) : nullptr;
  reCar* car = GetCar(index);
  reAiDriverManager* drivers = reAiDriverManager::GetInstance();
  if (!entrant || !car || !drivers)
    zorFATAL("coRace::CreateAIDriverForEntrant -- entrant %d has no car or there are no AI drivers\n", int(index));
  const mgTeam* team = entrant->GetTeamForPitting();
  // Each team has two neighbouring places and this takes the first: pit position 3 gives place 6.
  // A missing team counts as position 0.
  const int32_t place = 2 * (team ? team->GetPitPositionIndex() : 0);
  if (place < 0 || place >= m_pitPositioner.GetCount())
    zorFATAL("coRace::CreateAIDriverForEntrant -- entrant %d: pit place %d, the positioner holds %d\n", int(index),
             int(place), int(m_pitPositioner.GetCount()));
  const mgTrack* track = Track();
  drivers->CreateDriver(car, new aiStateSpace(), track ? track->GetAbbreviation() : zorString(),
                        m_pitPositioner.GetPosition(place), m_pitPositioner.GetOrientation(place), mlVector3D(),
                        mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f), entrant->GetDriver() ? entrant->GetDriver()->GetID() : -1);
  // The new driver is fetched by the entrant's index, so drivers must be created in entrant order
  // with none left out.
  reCarAiDriverLink* driver = drivers->GetDriver(index);
  car->SetAiDriver(driver);
  // The AI controller gets its driver now even for a player's car. SetControllerType picks the
  // controller by the same index when a finished player is handed to the AI, and finds a driver
  // waiting.
  if (reCarControllerManager* controllers = reCarControllerManager::GetInstance())
    if (reAiCarController* ai = controllers->GetAiCarController(index)) ai->SetAiDriverInControl(driver);
}
