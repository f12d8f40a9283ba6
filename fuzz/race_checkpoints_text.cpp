// The checkpoint lines' text form ("<model>_checkpoints.qtxt") over arbitrary
// bytes, then the lines' observers and a car's zone among them.
#include <cstdint>

#include "car/RE_Car.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "race/CO_CarRaceStatus.h"
#include "race/RE_CheckpointManager.h"
#include "race/RE_CheckpointObserver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInChild([&] {
    reCheckpointManager manager;
    bqTextMemoryInputStream in(data, int(size));
    bqSerialiser s(in);
    if (!manager.LoadGameObjects(s, "fuzz_checkpoints.qtxt", int(size))) return;
    FuzzParsed();
    coCPRaceObserver race(&manager);
    coCPPitObserver pit(&manager);
    manager.RegisterObserver(&race);
    manager.RegisterObserver(&pit);
    manager.InitialiseObservers();
    reCar car;
    coCarRaceStatus status;
    // The status is tied to the car before the manager first handles that car; both are locals
    // that last until the lambda ends.
    coAttachCarRaceStatus(&car, &status);
    manager.CalculateZone(&car);
    manager.UpdateForCar(&car);
    // The car is updated once before this switch and once after, so the same lines go through
    // UpdateForCar with the manager's initial setting and with this one.
    manager.SetTestAll(true);
    manager.UpdateForCar(&car);
  });
  return 0;
}
