/*
 * Exercises a car's set-up, from a single tuneable parameter up to the manager that holds the
 * player and AI workshops. The fixture fills the limits and a sample car, converts both to
 * internal units, and installs a hook object that supplies wetness and pit-lane state and counts
 * calls back towards the physics. A workshop has its parameter limits once built, but takes the
 * tank size and grip figures from the car given to SetReferenceData. The later tests write
 * workshops as text, read them back and check which stored values are refused.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "car/RE_CarPhysicsWorkshop.h"
#include "car_fixture.h"
#include "foundation/files/files_fixture.h"
#include "game/RE_GlobalSettings.h"

namespace {

TEST(TuneableParameter, LevelsAndValuesWithinTheirLimits) {
  // Level is the position between the limits, which may run downwards: for 10 to 2, value 5 gives
  // (5 - 10) / (2 - 10) = 0.625. Inputs outside are clamped, so 12 gives value 10 and level 0.
  // Equal limits leave no span to divide by and settle on level 0.5.
  struct Case {
    float lo, hi;
    bool byLevel;
    float in, value, level;
  } cases[] = {
      {0.5f, 0.6f, true, 0.5f, 0.55f, 0.5f},  {0.5f, 0.6f, false, 0.7f, 0.6f, 1.0f},
      {0.5f, 0.6f, false, 0.4f, 0.5f, 0.0f},  {10.0f, 2.0f, false, 5.0f, 5.0f, 0.625f},
      {10.0f, 2.0f, false, 12.0f, 10.0f, 0.0f}, {10.0f, 2.0f, false, 1.0f, 2.0f, 1.0f},
      {3.0f, 3.0f, false, 7.0f, 3.0f, 0.5f},  {0.5f, 0.6f, true, 1.5f, 0.6f, 1.0f},
      {0.5f, 0.6f, true, -1.0f, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    reCarPhysicsTuneableParameter p;
    p.SetLimits(c.lo, c.hi);
    if (c.byLevel) {
      p.SetLevel(c.in);
    } else {
      p.SetValue(c.in);
    }
    EXPECT_FLOAT_EQ(c.value, p.value) << c.lo << " " << c.hi << " " << c.in;
    EXPECT_FLOAT_EQ(c.level, p.level) << c.lo << " " << c.hi << " " << c.in;
  }
}

// The test sets the answers and reads the counts. The physics pointer is ignored, which lets the
// fixture pass one that points at no real physics object.
struct Hooks : reCarPhysicsWorkshopHooks {
  float GetTrackWetness() override { return wetness; }
  bool IsInPitLane(reCarPhysics*) override { return pit; }
  void SetCarMass(reCarPhysics*) override { ++massCalls; }
  void FitFreshTyres(reCarPhysics*) override { ++tyreCalls; }
  float wetness = 0.0f;
  bool pit = false;
  int massCalls = 0;
  int tyreCalls = 0;
};

class WorkshopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_data.version = 58;
    for (int i = 0; i < reCarPhysicsWorkshopData::c_limitCount; ++i) m_data.limits[i] = mlVector2D(0.5f, 1.5f);
    // Wing limits are given in degrees and become radians in ConvertToInternalPhysicsFormat, so
    // they must be filled before that call.
    m_data.limits[0] = mlVector2D(-30.0f, -5.0f);
    m_data.limits[1] = mlVector2D(-30.0f, -5.0f);
    m_data.limits[2] = mlVector2D(0.4f, 0.7f);
    m_data.ConvertToInternalPhysicsFormat();
    FillSampleCar(m_car, 58);
    m_car.ConvertToInternalPhysicsFormat();
    reCarPhysicsWorkshopHooks::s_instance = &m_hooks;
  }
  // The hook object dies with the fixture, so the global pointer to it is cleared.
  void TearDown() override { reCarPhysicsWorkshopHooks::s_instance = nullptr; }

  reCarPhysicsWorkshopData m_data;
  reCarStaticData m_car;
  Hooks m_hooks;
  // A non-null token made from the address of the hooks. Nothing these tests reach may dereference
  // it as physics.
  reCarPhysics* const m_physics = reinterpret_cast<reCarPhysics*>(&m_hooks);
};

TEST_F(WorkshopTest, LimitsFileRoundTripsAndConvertsWingAngles) {
  reCarPhysicsWorkshopData written;
  written.version = 58;
  // All the values differ, so an entry written or read in the wrong place shows up.
  for (int i = 0; i < reCarPhysicsWorkshopData::c_limitCount; ++i)
    written.limits[i] = mlVector2D(float(i), float(i) + 0.5f);
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    written.Serialise(s);
  }
  const std::string text(out.Text().c_str());
  EXPECT_EQ(0u, text.find("version 58\nwingAngleFrontLimits 0 0.5\n"));
  reCarPhysicsWorkshopData read;
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  read.Serialise(s);
  EXPECT_TRUE(s.Good());
  EXPECT_FLOAT_EQ(16.5f, read.limits[16].y);
  read.ConvertToInternalPhysicsFormat();
  // Limit 1 is an angle and is multiplied by pi / 180; limit 2 is not and keeps its 2.5.
  EXPECT_FLOAT_EQ(1.5f * 0.017453292f, read.limits[1].y);
  EXPECT_FLOAT_EQ(2.5f, read.limits[2].y);
}

TEST_F(WorkshopTest, ParametersTakeTheirLimitsAndDefaults) {
  // Built without arguments, yet it has the limits the fixture put in m_data, so that data has to
  // be ready first.
  reCarPhysicsWorkshop w;
  EXPECT_FLOAT_EQ(-30.0f * 0.017453292f, w.wingAngleFront.minimum);
  // This is 180 / pi, which turns the stored radians back into degrees for the player.
  EXPECT_FLOAT_EQ(57.295776f, w.wingAngleRear.playerUnitConversion);
  EXPECT_FLOAT_EQ(1.0f, w.brakeBalance.playerUnitConversion);
  EXPECT_FLOAT_EQ(0.0f, w.finalDriveRatioMultiplier.playerUnitConversion);
  EXPECT_FLOAT_EQ(1.5f, w.launchControl.maximum);
  EXPECT_FLOAT_EQ(0.54f, w.brakeBalance.value);
  // This is -20 degrees in radians, inside the limits of -30 to -5.
  EXPECT_FLOAT_EQ(-0.3490658f, w.wingAngleFront.value);
  EXPECT_FLOAT_EQ(1.0f, w.suspensionRearReboundMultiplier.value);  // no preset: 1.0
  EXPECT_EQ(3, w.m_handling);
  EXPECT_FALSE(w.HasPresets());
}

TEST_F(WorkshopTest, FuelIsLimitedToTheTank) {
  reCarPhysicsWorkshop w;
  // The level is set before the tank size is known; SetReferenceData then works out the amount,
  // 0.5 * 120 = 60.
  w.m_fuel.SetLevel(0.5f);
  w.SetReferenceData(&m_car, m_physics);
  EXPECT_TRUE(w.m_initialised);
  EXPECT_FLOAT_EQ(60.0f, w.m_fuel.value);
  EXPECT_FLOAT_EQ(120.0f, w.m_fuelTankCapacity);
  // A negative amount is held at 0 and the level follows it. By then the mass hook has run once.
  w.SetFuelRemaining(-5.0f);
  EXPECT_FLOAT_EQ(0.0f, w.m_fuel.value);
  EXPECT_FLOAT_EQ(0.0f, w.m_fuel.level);
  EXPECT_EQ(1, m_hooks.massCalls);
  w.SetTyreType(2);
  EXPECT_EQ(1, m_hooks.tyreCalls);
  // Once uninitialised, a change of tyre type no longer reaches the physics, so the count stays at
  // 1.
  w.SetUnInitialised();
  w.SetTyreType(1);
  EXPECT_EQ(1, m_hooks.tyreCalls);
}

TEST_F(WorkshopTest, PlayerBonusAndWetness) {
  reCarPhysicsWorkshopManager manager(1, 1);
  reCarPhysicsWorkshop* player = manager.GetPlayerWorkshop(0);
  reCarPhysicsWorkshop* ai = manager.GetAIWorkshop(0);
  player->SetReferenceData(&m_car, m_physics);
  ai->SetReferenceData(&m_car, m_physics);
  // With the same car data, a player gets 6 percent more fuel efficiency and tyre distance than an
  // AI car.
  EXPECT_FLOAT_EQ(1.06f * ai->GetFuelEfficiency(), player->GetFuelEfficiency());
  EXPECT_FLOAT_EQ(1.06f * ai->GetWornTyreDistance(), player->GetWornTyreDistance());
  EXPECT_FLOAT_EQ(200000.0f * 1.0f, ai->GetWornTyreDistance());
  m_hooks.wetness = 0.5f;
  // Tyre distance grows with wetness as 1 + wetness: 200000 * 1.5 = 300000.
  EXPECT_FLOAT_EQ(200000.0f * 1.5f, ai->GetWornTyreDistance());
  EXPECT_FLOAT_EQ((1.0f + 0.5f * (1.0f - 1.0f)) * 1.1f, ai->GetDragMultiplier());
}

TEST_F(WorkshopTest, GripWithAndWithoutWear) {
  reCarPhysicsWorkshop w;
  w.gripMultiplier.SetLevel(0.5f);  // value 1.0
  w.SetReferenceData(&m_car, m_physics);
  m_hooks.wetness = 0.25f;
  // Wetness blends from one grip to the other: fresh is 1.7 - 0.125 = 1.575 and worn is 1.5 - 0.1
  // = 1.4. With wear on, a factor k then moves between the two, so k = 0.8 gives 1.54.
  const float fresh = 1.7f + 0.25f * (1.2f - 1.7f);
  const float worn = 1.5f + 0.25f * (1.1f - 1.5f);
  for (float d : {0.0f, 0.1f, 0.9f}) EXPECT_FLOAT_EQ(fresh, w.GetGripMultiplier(d)) << d;
  w.m_tyreWear = true;
  const reFixedCarModelGeometry g = SampleGeometry();
  m_car.Setup(&g);
  // Cold (c = 0.2, cold level 0.6): k = 0.8 at d = 0.1.
  EXPECT_FLOAT_EQ(worn + 0.8f * (fresh - worn), w.GetGripMultiplier(0.1f));
  EXPECT_FLOAT_EQ(worn + m_car.ComputeWornGrip(0.5f) * (fresh - worn), w.GetGripMultiplier(0.5f));
  // In the pit lane the answer is a flat 1.5. Even the fully worn grip times the new multiplier
  // would be more, 1.4 * 1.5 = 2.1.
  m_hooks.pit = true;
  w.gripMultiplier.SetLevel(1.0f);
  EXPECT_FLOAT_EQ(1.5f, w.GetGripMultiplier(0.5f));
}

TEST_F(WorkshopTest, PresetsAndDefaultHandling) {
  reCarPhysicsWorkshopManager manager(2, 3);
  reCarPhysicsWorkshop* p = manager.GetPlayerWorkshop(1);
  EXPECT_TRUE(p->HasPresets());
  EXPECT_EQ(1, p->m_handling);
  EXPECT_FLOAT_EQ(0.955f, p->suspensionFrontStiffnessMultiplier.value);
  EXPECT_FALSE(manager.GetAIWorkshop(2)->HasPresets());

  p->SetToDefaultCarHandling(0);
  EXPECT_TRUE(p->m_spinAssist);
  EXPECT_TRUE(p->m_automaticGears);
  // Cleared by hand to show that handling 2 does not turn automatic gears on, while handling 1
  // below does.
  p->m_automaticGears = false;
  p->SetToDefaultCarHandling(2);
  EXPECT_FALSE(p->m_automaticGears);
  EXPECT_FALSE(p->m_spinAssist);
  EXPECT_FALSE(p->m_abs);
  p->SetToDefaultCarHandling(1);
  EXPECT_TRUE(p->m_automaticGears);

  // SetCarHandling brings the preset's values into the parameters, so an edited preset takes
  // effect when it is chosen.
  p->GetPreset(2)->brakeBalance = 0.6f;
  p->SetCarHandling(2);
  EXPECT_FLOAT_EQ(0.6f, p->brakeBalance.value);
  EXPECT_EQ(2, p->m_handling);

  manager.SetDamage(true);
  manager.SetFuelLevel(0.25f);
  EXPECT_TRUE(manager.GetAIWorkshop(0)->m_damage);
  EXPECT_FLOAT_EQ(0.25f, manager.GetPlayerWorkshop(0)->m_fuel.level);
}

TEST_F(WorkshopTest, CallsOutsideTheirRangeAreFatal) {
  reCarPhysicsWorkshopManager manager(2, 3);
  // Indices run from 0 to the count minus 1, so 2 is the first one beyond two players.
  EXPECT_FATAL(manager.GetPlayerWorkshop(2), "GetPlayerWorkshop\\(2\\)");
  EXPECT_FATAL(manager.GetAIWorkshop(-1), "GetAIWorkshop\\(-1\\)");
  EXPECT_FATAL(manager.GetAIWorkshop(0)->SetCarHandling(1), "SetCarHandling\\(1\\) -- no presets");
  EXPECT_FATAL(manager.GetPlayerWorkshop(0)->SetCarHandling(3), "SetCarHandling\\(3\\) -- preset out of range");
}

// Takes the serialise method as a member pointer, so that one test can run over all three forms.
std::string Text(reCarPhysicsWorkshop& w, void (reCarPhysicsWorkshop::*form)(bqSerialiser&)) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    (w.*form)(s);
  }
  return std::string(out.Text().c_str());
}

void ReadText(reCarPhysicsWorkshop& w, const std::string& text, void (reCarPhysicsWorkshop::*form)(bqSerialiser&)) {
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  (w.*form)(s);
}

TEST_F(WorkshopTest, TheThreeFormsRoundTrip) {
  reCarPhysicsWorkshopManager manager(1, 1);
  reCarPhysicsWorkshop* a = manager.GetPlayerWorkshop(0);
  a->SetReferenceData(&m_car, m_physics);
  // Moves values off their defaults, so that a field the form fails to carry can be noticed.
  a->brakeBalance.SetLevel(0.3f);
  a->m_tyreType = 3;
  a->m_tyreWear = true;
  a->GetPreset(0)->finalDriveRatioMultiplier = 1.1f;
  a->engineTorqueMultiplier.SetLevel(0.9f);
  for (auto form : {&reCarPhysicsWorkshop::Serialise, &reCarPhysicsWorkshop::SerialiseSmall,
                    &reCarPhysicsWorkshop::SerialiseRaceStart}) {
    const std::string text = Text(*a, form);
    // b is a player workshop like a, so it has presets to receive those in the text.
    reCarPhysicsWorkshopManager other(1, 0);
    reCarPhysicsWorkshop* b = other.GetPlayerWorkshop(0);
    ReadText(*b, text, form);
    // Writing b again compares all that the form carries, not just the brake balance checked
    // below.
    EXPECT_EQ(text, Text(*b, form));
    EXPECT_FLOAT_EQ(a->brakeBalance.value, b->brakeBalance.value);
  }
  // The race-start block holds the twelve set-up values and three switches.
  EXPECT_EQ(4 + 4 + 12 * 8 + 1 + 4 + 1, reCarPhysicsWorkshop::GetSerialiseRaceStartSize());

  const std::string full = Text(*a, &reCarPhysicsWorkshop::Serialise);
  reCarPhysicsWorkshop b;
  // A workshop built by itself has no presets, so they are created before text that holds them is
  // read.
  b.CreatePlayerHandlingSettings();
  ReadText(b, full, &reCarPhysicsWorkshop::Serialise);
  EXPECT_EQ(3, b.m_tyreType);
  EXPECT_TRUE(b.m_tyreWear);
  EXPECT_FLOAT_EQ(1.1f, b.GetPreset(0)->finalDriveRatioMultiplier);
  EXPECT_FLOAT_EQ(a->engineTorqueMultiplier.value, b.GetEngineTorqueMultiplier());
}

TEST_F(WorkshopTest, StoredSetUpsOutOfRangeAreRefused) {
  reCarPhysicsWorkshop a;
  std::string text = Text(a, &reCarPhysicsWorkshop::Serialise);
  // The text opens with the version digit, so replacing its first character turns version 2 into
  // 3.
  std::string wrongVersion = "3" + text.substr(1);
  EXPECT_FATAL(
      {
        reCarPhysicsWorkshop b;
        ReadText(b, wrongVersion, &reCarPhysicsWorkshop::Serialise);
      },
      "reCarPhysicsWorkshopSerialise: data version 3, code version 2");
  // The full form's text serves here too, because the race-start form also begins with the version
  // and stops there.
  EXPECT_FATAL(
      {
        reCarPhysicsWorkshop b;
        ReadText(b, wrongVersion, &reCarPhysicsWorkshop::SerialiseRaceStart);
      },
      "data version 3, code version 2");
  // Writing lets the bad tyre type through; the refusal comes on reading. Handling 3 is the
  // default, and the message prints it beside the 7.
  a.m_tyreType = 7;
  const std::string badTyre = Text(a, &reCarPhysicsWorkshop::Serialise);
  EXPECT_FATAL(
      {
        reCarPhysicsWorkshop b;
        ReadText(b, badTyre, &reCarPhysicsWorkshop::Serialise);
      },
      "tyre type 7, handling 3 out of range");
}

class WorkshopFileTest : public FilesTest {};

TEST_F(WorkshopFileTest, MissingLimitsFileIsFatal) {
  // The settings are global, so the directory is put back at the end for later tests.
  const zorString saved = g_globalRaceEngineSettings.m_physicsDirectory;
  g_globalRaceEngineSettings.m_physicsDirectory = "Teams/Physics/";
  EXPECT_FATAL(
      {
        reCarPhysicsWorkshopData d;
        d.Load("workshopData.txt");
      },
      "Unable to load car physics workshop file \\(Teams/Physics/workshopData.txt\\).  Bad Stream.");
  g_globalRaceEngineSettings.m_physicsDirectory = saved;
}

}  // namespace
