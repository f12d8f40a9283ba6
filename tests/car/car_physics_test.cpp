/*
 * Drives one car on flat road through whole frames, and checks that it settles on four evenly
 * loaded wheels in gear 0 and at full throttle climbs through the gears.
 */
#include <gtest/gtest.h>

#include "car_physics_fixture.h"

namespace {

TEST_F(CarPhysicsTest, SettledCarRestsOnItsWheels) {
  reCarPhysics* car = MakeCar("z8int");
  for (int f = 0; f < 50; ++f) Step(car);
  EXPECT_EQ(4, car->m_groundedWheelCount);
  EXPECT_LT(car->GetParticle()->GetSpeed(), 0.05f);
  EXPECT_EQ(0, car->GetGear());
  for (int i = 0; i < 4; ++i) {
    const reCarWheelState& w = *car->GetWheel(i);
    EXPECT_NEAR(w.m_load, w.m_staticLoad, 0.05f * w.m_staticLoad) << i;
  }
}

TEST_F(CarPhysicsTest, FullThrottleAcceleratesThroughTheGears) {
  reCarPhysics* car = MakeCar("z8int");
  int highest = 0;
  for (int f = 0; f < 500; ++f) {
    car->SetAccelPosition(1.0f);
    Step(car);
    if (car->GetGear() > highest) {
      // Each new highest gear may be only one above the last, so skipped gears fail.
      EXPECT_EQ(highest + 1, car->GetGear()) << "frame " << f;
      highest = car->GetGear();
    }
  }
  EXPECT_GE(highest, 3);
  EXPECT_GT(car->m_localVelocity.x, 40.0f);
}

}  // namespace
