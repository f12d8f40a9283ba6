// The car sync checksums of a race car on flat ground: equal cars agree,
// and taking them never changes how the car drives on.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarController.h"
#include "car/car_physics_fixture.h"
#include "race/RE_CarSync.h"

namespace {

// Holds the same input for a whole run: the empty overrides leave m_packed as the constructor set
// it, so the controls cannot make two runs differ.
class Pedal : public reCarController {
 public:
  Pedal() {
    m_packed = 0x00B00000u | reCarInput_Accelerate;  // a little right, full throttle
    // Drive makes the pedal on the stack, so it holds a reference to itself that is not given
    // back.
    AddReference();
  }
  void Update() override {}
  void PutLinkControllerMessage(unsigned char) override {}
  void OnLinkControllerMessage() override {}
  void UseLatestControllerInputs() override {}
};

class CarSyncTest : public CarPhysicsTest {
 protected:
  void SetUp() override {
    CarPhysicsTest::SetUp();
    m_workshop.reset(new reCarPhysicsWorkshop());
    m_workshop->CreatePlayerHandlingSettings();
    m_workshop->SetToDefaultCarHandling(1);
    PrepareWorkshop(m_workshop.get());
    m_car.reset(new reCar());
    const zorString ai = "z8AI";
    m_car->Initialise("z8int", "car", "Teams/T00", reCar::DriveMode_Normal, reCar::PhysicsMode_Player, &ai, true,
                      m_workshop.get());
  }
  void TearDown() override {
    // The car goes first: it was initialised with a plain pointer to the workshop.
    m_car.reset();
    m_workshop.reset();
    CarPhysicsTest::TearDown();
  }
  // The car placed on the start afresh and driven frames frames; with sync,
  // its checksums taken after every frame.
  std::vector<reCarSync> Drive(int frames, bool sync, std::vector<mlVector3D>* path) {
    reCar& car = *m_car;
    car.TeleportCar(mlVector3D(0.0f, 0.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
    Pedal pedal;
    car.SetController(&pedal);
    std::vector<reCarSync> out;
    for (int f = 0; f < frames; ++f) {
      car.Update(0.02f);
      m_collision->Update(0.02f);
      car.PostCollisionUpdate();
      path->push_back(car.GetPhysics()->GetParticle()->GetPosition());
      // Without sync the last frame alone gives a checksum, so 60 frames return 1 entry or 60.
      // Frames must be at least 1, or the caller's back() has nothing to read.
      if (sync || f + 1 == frames) {
        reCarSync s;
        s.Generate(car);
        out.push_back(s);
      }
    }
    // The pedal ends with this function, so the car must let go of it first.
    car.SetController(nullptr);
    return out;
  }
  std::unique_ptr<reCarPhysicsWorkshop> m_workshop;
  std::unique_ptr<reCar> m_car;
};

TEST_F(CarSyncTest, TakingTheChecksumsLeavesTheRunAsItWas) {
  std::vector<mlVector3D> plain, checked;
  const std::vector<reCarSync> last = Drive(60, false, &plain);
  const std::vector<reCarSync> every = Drive(60, true, &checked);
  std::vector<mlVector3D> again;
  // A third run, again without checksums, shows that a run repeats at all; otherwise a difference
  // in the second could come from state left in the car.
  Drive(60, false, &again);
  ASSERT_TRUE(again == plain) << "a fresh placement repeats the run";
  ASSERT_EQ(plain.size(), checked.size());
  for (size_t f = 0; f < plain.size(); ++f) ASSERT_TRUE(plain[f] == checked[f]) << "frame " << f;
  EXPECT_EQ(last.back().Compare(every.back()), 7u) << "equal cars agree";
  // Guards against checksums that never change, which would also compare equal.
  EXPECT_NE(every.front().m_state, every.back().m_state);
  EXPECT_NE(every.front().m_position, every.back().m_position);
}

}  // namespace
