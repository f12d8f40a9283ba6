// The car-drive state reader over arbitrary bytes: the frame, the car count,
// then per car its input filter and full physics state, read into one car.
#include <cstdint>

#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsInput.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    reCarStaticData record;
    record.engine.nGears = carEngine::c_maxGears;
    reCarPhysicsWorkshop workshop;
    workshop.CreatePlayerHandlingSettings();  // a player car's set-up, as car-drive saves it
    reCarPhysics car;
    car.m_staticData = &record;
    car.m_workshop = &workshop;
    car.InitialiseInternalPointers();
    reCarPhysicsInput input;
    input.SetInternalPointers(&car);
    bqBinaryMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    int32_t frame = 0, cars = 0;
    s.Serialise(frame);
    s.Serialise(cars);
    if (!s.Good() || cars < 1 || cars > 22) return;
    for (int i = 0; i < cars && s.Good(); ++i) {
      input.Serialise(s);
      car.Serialise(s, true);
    }
    if (s.Good()) FuzzParsed();
  });
  return 0;
}
