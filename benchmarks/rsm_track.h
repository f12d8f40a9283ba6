#pragma once
// RSM from the built disc (Z8_DATA_ROOT, default build/disc) as the race
// benchmarks set it up: the physics data and car models, the track sectors
// and grid, the race's car links and the collision scene; and race cars of
// the test model on its grid places.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ai/RE_CarPositioner.h"
#include "car/PH_CollisionManager.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "platform/host/pf_options.h"
#include "race/RE_CarRaceLinks.h"
#include "race/RE_TrackSector.h"
#include "tools/z8tool/z8_physics.h"

struct benchRsmTrack {
  z8PhysicsPreload preload;
  z8CarModels models;
  reTrackSectorManager sectors;
  reCarPositioner grid;
  std::unique_ptr<reRaceCarLinks> links;
  phCollisionManager collision;
  std::vector<std::unique_ptr<reCarPhysicsWorkshop>> workshops;

  // False, with the reason in *error, when the disc lacks what RSM needs.
  bool Open(const char* program, std::string* error) {
    const char* env = std::getenv("Z8_DATA_ROOT");
    std::string root = env && *env ? env : "build/disc";
    std::string name = program;
    char option[] = "--data-root";
    char* args[] = {&name[0], option, &root[0]};
    const char* rest[1];
    int restCount = 0;
    if (hostOptionsParse(3, args, rest, 1, &restCount) != HOST_OPTIONS_OK || !preload.RunFromDisc() ||
        !models.LoadFromDisc()) {
      *error = "no built disc";
      return false;
    }
    sectors.Startup("Tracks/RSM", nullptr);
    bqTextFileInputStream in;
    if (sectors.SectorCount() == 0 || !in.Open("Tracks/RSM/GridPosn.tcp")) {
      *error = "no RSM sectors or grid on the disc";
      return false;
    }
    {
      bqSerialiser s(in);
      grid.Serialise(s);
    }
    links.reset(new reRaceCarLinks(&sectors));
    collision.Startup();
    collision.LoadCollisionScene("Tracks/RSM/RSM.Col");
    return true;
  }

  // A z8AI car of the test model with middling development and half a tank,
  // on grid place i.
  reCar* MakeCar(reCarPhysicsManager& manager, int i, const zorString& aiName) {
    reCar* car = manager.CreateCar();
    workshops.emplace_back(new reCarPhysicsWorkshop());
    reCarPhysicsWorkshop& w = *workshops.back();
    w.engineTorqueMultiplier.SetLevel(0.5f);
    w.brakeDeaccelMultiplier.SetLevel(0.5f);
    w.gripMultiplier.SetLevel(0.5f);
    w.wingLiftDragRatioMultiplier.SetLevel(0.5f);
    w.m_fuel.level = 0.5f;
    car->Initialise("z8AI", c_z8TestCarModel, "Teams/T00", reCar::DriveMode_Normal, reCar::PhysicsMode_AI, &aiName,
                    false, &w);
    car->TeleportCar(grid.GetPosition(i), grid.GetOrientation(i));
    return car;
  }
};
