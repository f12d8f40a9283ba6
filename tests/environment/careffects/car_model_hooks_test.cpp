// While the car effects live, the race's car models answer what the effects
// read of the cars, unless someone filled those hooks first.
#include <gtest/gtest.h>

#include "car/RE_CarPhysics.h"
#include "environment/RE_CarEffects.h"
#include "environment/RE_CarRenderHooks.h"
#include "racerender/RE_CarVisualImportance.h"
#include "z8_restore.h"

namespace {

bool StandIn(const reCarPhysics*, reCarEffectsCar*) { return true; }

TEST(CarModelHooksTest, TheImportanceTableRanksCarsForTheEffects) {
  z8Restore restore;
  restore(reCarRenderHooks::s_isAsImportantAs)(reCarRenderHooks::s_getCar);
  reCarRenderHooks::s_isAsImportantAs = nullptr;
  reCarRenderHooks::s_getCar = nullptr;
  reCarPhysics near, far, absent;
  {
    reCarEffects effects;
    reCarVisualImportance table;
    table.SetImportance(near, 4.0f);
    table.SetImportance(far, 1.0f);
    EXPECT_TRUE(reCarRenderHooks::IsAsImportantAs(&near, 1));
    EXPECT_FALSE(reCarRenderHooks::IsAsImportantAs(&far, 1));
    EXPECT_TRUE(reCarRenderHooks::IsAsImportantAs(&far, 2));
    reCarEffectsCar snapshot;
    EXPECT_FALSE(reCarRenderHooks::GetCar(&absent, &snapshot)) << "no car model shows it";
  }
  EXPECT_EQ(reCarRenderHooks::s_isAsImportantAs, nullptr);
  EXPECT_EQ(reCarRenderHooks::s_getCar, nullptr);
  reCarRenderHooks::s_getCar = &StandIn;
  {
    reCarEffects effects;
    EXPECT_EQ(reCarRenderHooks::s_getCar, &StandIn);
  }
  EXPECT_EQ(reCarRenderHooks::s_getCar, &StandIn);
}

}  // namespace
