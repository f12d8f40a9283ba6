// The car level-of-detail manager's budget work and the visual-importance
// ranking.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "car/RE_CarPhysics.h"
#include "racerender/RE_CarLODManager.h"
#include "racerender/RE_CarModel.h"
#include "racerender/RE_CarVisualImportance.h"
#include "z8_fatal.h"

namespace {

// A car of seven levels costing 1000, 800, ..., at a camera distance and a
// level of its own, shown unless told otherwise.
class LodCar : public reCarModel {
 public:
  LodCar(float distance, int level) {
    SetLODCount(7);
    for (int l = 0; l < 7; ++l) {
      qlGeometryDescription g;
      // Costs fall by 150 a level, from 1000 at level 0 to 100 at level 6. Triangles are half the
      // vertices, so the triangle totals can be checked from the same numbers.
      g.vertexCount = 1000 - 150 * l;
      g.triangleCount = g.vertexCount / 2;
      m_levelGeometry.push_back(g);
    }
    SetCameraDistance(distance);
    SetLODLevel(level);
    AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  }
  // The overrides from here on load and create nothing: the manager is tested on levels, distances
  // and costs alone.
  bool LoadModelParts(const reModelDescription&) override { return true; }
  void CreateShadow(const reCarModelGeometryInfo*, bool) override {}
  qlSceneNode* CreateDriver(const reModelDescription&) override { return nullptr; }
  // All four outputs are set to null, so a caller never reads an unset wheel pointer.
  void CreateWheels(const reModelDescription&, reCarWheel** a, reCarWheel** b, reCarWheel** c, reCarWheel** d) override {
    *a = *b = *c = *d = nullptr;
  }
};

// Repeats the vertex formula of LodCar's constructor; the two must change together.
int Cost(int level) { return 1000 - 150 * level; }

class CarLODTest : public testing::Test {
 protected:
  void SetUp() override {
    manager.SetLODCount(7);
    // Budget work in both directions is the default here; tests that want none replace the flags
    // with Mode_NoBudget.
    manager.SetModeFlags(reCarLODManager::Mode_Raise | reCarLODManager::Mode_Lower);
  }
  LodCar* Add(float distance, int level) {
    // The manager is given a raw pointer. Holding each car by unique_ptr keeps its address fixed
    // when the vector grows.
    cars.emplace_back(new LodCar(distance, level));
    manager.AddCar(cars.back().get(), 0);
    return cars.back().get();
  }
  std::vector<int> Levels() const {
    std::vector<int> out;
    for (const auto& c : cars) out.push_back(c->GetLODLevel());
    return out;
  }
  reCarLODManager manager;
  std::vector<std::unique_ptr<LodCar>> cars;
};

TEST_F(CarLODTest, LoweringTakesTheFarCarsDownFirstAndNeverTheSubject) {
  Add(5.0f, 0);  // the first car added is the subject
  Add(40.0f, 0);
  Add(20.0f, 0);
  manager.SetBudget(2500);  // 3000 at level 0
  manager.Cull();
  // One sweep, farthest first: the 40 m car goes to 1 (2850), the 20 m car to 1 (2700), the subject is skipped;
  // a second sweep takes both to 2 (2400) and stops under the budget.
  EXPECT_EQ(Levels(), (std::vector<int>{0, 2, 2}));
  // 1000 + 2 * 700 = 2400, under the budget of 2500.
  EXPECT_EQ(manager.GetStripVertices(), Cost(0) + 2 * Cost(2));
  EXPECT_EQ(manager.GetVisibleCars().front(), cars[0].get());  // nearest first
  EXPECT_EQ(manager.GetLevelHistogram(2), 2);
  EXPECT_EQ(manager.GetTriangles(), (Cost(0) + 2 * Cost(2)) / 2);
}

TEST_F(CarLODTest, LoweringStopsAfterItsPassesWhenNothingCanGoLower) {
  Add(5.0f, 0);
  Add(30.0f, 6);
  Add(60.0f, 6);
  // The budget cannot be met: the subject keeps its 1000 and the others are already at the
  // coarsest level, 1200 in all. The sweeps must end by themselves, without waiting for the total
  // to fit.
  manager.SetBudget(100);
  manager.Cull();
  EXPECT_EQ(Levels(), (std::vector<int>{0, 6, 6}));
  EXPECT_EQ(manager.GetStripVertices(), Cost(0) + 2 * Cost(6));
}

TEST_F(CarLODTest, RaisingGainsAtMostTheLimitAndLeavesTheCoarsestAlone) {
  Add(5.0f, 2);  // the subject may be raised
  Add(30.0f, 3);
  Add(70.0f, 6);
  // The budget is far above any total here, so only the raise limit and the rule for the coarsest
  // level hold cars back.
  manager.SetBudget(60000);
  manager.Cull();
  EXPECT_EQ(Levels(), (std::vector<int>{1, 2, 6}));
  // With a limit of 2 each car gains two levels in one Cull, where before it gained one. The
  // levels are set back first so that both runs start alike.
  manager.SetRaiseLimit(2);
  cars[0]->SetLODLevel(2);
  cars[1]->SetLODLevel(3);
  manager.Cull();
  EXPECT_EQ(Levels(), (std::vector<int>{0, 1, 6}));
}

TEST_F(CarLODTest, RaisingStopsBeforeItWouldPassTheBudget) {
  Add(5.0f, 3);
  Add(30.0f, 3);
  // The budget is 2 * 550 + 200 = 1300. Raising the first car gives 1250; raising the second as
  // well would give 1400, so it stays at 3.
  manager.SetBudget(2 * Cost(3) + 200);  // one car can go finer by 150, not both
  manager.Cull();
  EXPECT_EQ(Levels(), (std::vector<int>{2, 3}));
  EXPECT_LE(manager.GetStripVertices(), manager.GetBudget());
}

TEST_F(CarLODTest, AForcedLevelWithoutBudgetWorkOverridesDistance) {
  // This replaces the fixture's flags, so neither raising nor lowering runs and the budget of 10
  // has no effect.
  manager.SetModeFlags(reCarLODManager::Mode_NoBudget);
  manager.SetForceLevel(true, 0);
  Add(5.0f, 2);
  Add(80.0f, 6);
  manager.SetBudget(10);
  manager.Cull();
  EXPECT_EQ(Levels(), (std::vector<int>{0, 0}));
}

TEST_F(CarLODTest, AHiddenCarIsCountedButNeitherCostedNorCulled) {
  Add(5.0f, 0);
  LodCar* hidden = Add(10.0f, 0);
  // Dropping the Visible bit alone is enough to hide the car; its VisibleTree bit is still set.
  hidden->RemoveAttributes(qlSceneNodeAttribute_Visible);
  manager.SetModeFlags(reCarLODManager::Mode_NoBudget);
  manager.Cull();
  EXPECT_EQ(manager.GetVisibleCount(), 1);
  EXPECT_EQ(manager.GetHiddenCount(), 1);
  EXPECT_FALSE(hidden->IsShown());
  EXPECT_EQ(manager.GetStripVertices(), Cost(0));
}

TEST_F(CarLODTest, SlowFramesTightenTheBudgetForAWhile) {
  // Spike reduction is added to the flags already there, not put in their place.
  manager.SetModeFlags(manager.GetModeFlags() | reCarLODManager::Mode_SpikeReduction);
  manager.SetBudget(60000);
  Add(5.0f, 0);
  const float period = 1.0f / 30.0f;
  // The limit is 0.975 / 30 = 0.0325 s, so 0.040 s counts as slow and the 0.020 s further down
  // does not.
  manager.SetRenderTime(0.040f, period);  // slower than 97.5 % of the frame
  manager.Cull();
  EXPECT_EQ(manager.GetSpikeCounter(), 10);
  // The counter takes up to 30 % off the budget, in proportion to its value out of 30: 60000 * (1
  // - 0.3 * 10 / 30) = 54000.
  EXPECT_EQ(manager.GetWorkingBudget(), 54000);
  manager.Cull();
  EXPECT_EQ(manager.GetSpikeCounter(), 19);  // one off for the frame, ten on for its slowness
  manager.Cull();
  EXPECT_EQ(manager.GetSpikeCounter(), 28);
  manager.Cull();
  // 28 - 1 + 10 would be 37; the cap also keeps the cut at 30 %, so the budget does not fall below
  // 42000.
  EXPECT_EQ(manager.GetSpikeCounter(), 30);  // held at 30
  EXPECT_EQ(manager.GetWorkingBudget(), 42000);
  manager.SetRenderTime(0.020f, period);
  manager.Cull();
  EXPECT_EQ(manager.GetSpikeCounter(), 29);
  // The expected value uses the same float arithmetic and truncation, as a rounded 42600 could be
  // off by one.
  EXPECT_EQ(manager.GetWorkingBudget(), static_cast<int>(60000.0f * (1.0f - 0.3f * 29.0f / 30.0f)));
  manager.Reset();
  EXPECT_EQ(manager.GetSpikeCounter(), 0);
}

TEST_F(CarLODTest, SplitScreenCoarsensEveryCarButTheSubject) {
  manager.SetModeFlags(reCarLODManager::Mode_NoBudget);
  manager.SetActiveViewCount(2);
  Add(5.0f, 0);
  Add(10.0f, 0);
  Add(20.0f, 3);
  manager.Cull();
  // The car at level 3 does not move, so on these numbers split screen limits how fine a car may
  // be and does not add a step to every level.
  EXPECT_EQ(Levels(), (std::vector<int>{0, 1, 3}));
  manager.SetSplitScreenFarCars(true);
  // Set back to 0 so that the 2 below is reached in one Cull from the finest level.
  cars[1]->SetLODLevel(0);
  manager.Cull();
  EXPECT_EQ(Levels(), (std::vector<int>{0, 2, 3}));
}

TEST_F(CarLODTest, MoreThanThirtyCarsIsFatal) {
  for (int i = 0; i < reCarLODManager::c_maxCars; ++i) Add(float(i), 0);
  // The list is full with 30 cars, and this one more must stop the program, not be dropped
  // quietly.
  LodCar extra(1.0f, 0);
  EXPECT_FATAL(manager.AddCar(&extra, 0), "more than 30 cars");
}

TEST(CarVisualImportanceTest, RanksCarsByTheirLargestSizeOfTheFrame) {
  reCarVisualImportance table;
  reCarPhysics a, b, c, none;
  table.SetImportance(a, 2.0f);
  table.SetImportance(b, 5.0f);
  EXPECT_TRUE(table.IsAsImportantAs(a, 4));  // fewer entries than asked: all of them
  EXPECT_TRUE(table.IsAsImportantAs(b, 4));
  EXPECT_FALSE(table.IsAsImportantAs(none, 4));
  // Asking for the top 0 leaves out even the largest car.
  EXPECT_FALSE(table.IsAsImportantAs(b, 0));
  EXPECT_TRUE(table.IsAsImportantAs(b, 1));
  EXPECT_FALSE(table.IsAsImportantAs(a, 1));
  table.SetImportance(a, 9.0f);  // seen larger in a second view
  table.SetImportance(a, 1.0f);  // and smaller in a third: the larger stays
  table.SetImportance(c, 3.0f);
  EXPECT_FLOAT_EQ(table.GetScreenSize(a), 9.0f);
  EXPECT_FLOAT_EQ(table.GetScreenSize(none), 0.0f);
  EXPECT_TRUE(table.IsAsImportantAs(a, 1));
  // The order is now a with 9, b with 5 and c with 3, so c is outside the first two and inside the
  // first three.
  EXPECT_FALSE(table.IsAsImportantAs(c, 2));
  EXPECT_TRUE(table.IsAsImportantAs(c, 3));
  table.Reset();
  EXPECT_FALSE(table.IsAsImportantAs(a, 4));
}

TEST(CarVisualImportanceTest, AFiftyFirstCarIsLeftOut) {
  reCarVisualImportance table;
  std::vector<std::unique_ptr<reCarPhysics>> cars;
  // The <= makes one car more than the table holds.
  for (int i = 0; i <= reCarVisualImportance::c_maxEntries; ++i) {
    cars.emplace_back(new reCarPhysics());
    // Sizes grow with i, so the car left out is the largest of all: a full table does not drop a
    // smaller entry to make room. Starting at 1 lets a size of 0 mean that the car is absent.
    table.SetImportance(*cars.back(), 1.0f + float(i));
  }
  EXPECT_EQ(table.GetCount(), reCarVisualImportance::c_maxEntries);
  EXPECT_FLOAT_EQ(table.GetScreenSize(*cars.back()), 0.0f);
}

}  // namespace
