// Driver traits and their database; the car positioner; the state bases.
#include <gtest/gtest.h>

#include <cstring>

#include "ai/RE_AiDriverTraits.h"
#include "ai/RE_CarPositioner.h"
#include "ai_fixture.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

namespace {

// Tests three separate things: driver traits with their database, the car positioner, and the base
// classes for driver states. The traits tests write records to text with TraitsFile, often damage
// that text, and load it into the one database instance, which the fixture starts and shuts down
// around each test. The positioner tests follow the same path with their own text helpers and
// expect fatal errors for bad files and indices. The state tests use small stand-alone subclasses
// and no files.
std::string TraitsFile(const std::vector<std::vector<int>>& records) {
  return aiWrite(true, [&](bqSerialiser& s) {
    s.BeginBlock("DriverTraitsDatabase");
    for (const std::vector<int>& r : records) {
      reAiDriverTraits t;
      // The values fill the fields by number, 0 being the driver's ID and 1 the aggressiveness. A
      // short list leaves the remaining fields as the constructor set them.
      for (size_t i = 0; i < r.size(); ++i) *t.Field(int(i)) = r[i];
      t.Serialise(s);
    }
    s.EndBlock();
  });
}

void Load(reAiDriverTraitsDatabase* db, const std::string& text) {
  // The result of the read is dropped, so a test can look at what the database kept even when the
  // text was cut short.
  aiRead(true, text, [&](bqSerialiser& s) { db->SerialiseDatabase(s); });
}

// Each test starts with an empty database. A test that loads a second time and wants no leftovers
// must shut down and start up again itself.
class DriverTraits : public testing::Test {
 protected:
  void SetUp() override { reAiDriverTraitsDatabase::Startup(); }
  void TearDown() override { reAiDriverTraitsDatabase::Shutdown(); }
  reAiDriverTraitsDatabase* Db() { return reAiDriverTraitsDatabase::GetInstance(); }
};

TEST_F(DriverTraits, RawTraitsFromARecord) {
  reAiDriverTraits t;
  t.m_aggressiveness = 7;
  t.m_earlyLateTurnIn = 3;
  t.m_earlyLateBraking = 6;
  t.m_lowSpeedCornerAbility = 10;
  t.m_highSpeedCornerAbility = 4;
  t.m_wetWeatherSmoothness = 6;
  t.m_crowdedRoadSmoothness = 2;
  t.m_combatClearance = 8;
  t.m_racePositionExpectation = 4;
  reAiRawDriverTraits raw;
  // The starting values are checked first, to show that the 4 and the 2 found after the call were
  // really written by it.
  EXPECT_EQ(raw.m_fuelReserveLaps, 5);
  EXPECT_EQ(raw.m_racePositionExpectation, 1);
  EXPECT_EQ(raw.m_lowSpeedCornerFactor, 1.0f);
  t.PopulateRawDriverTraits(raw);
  // A mark of 7 becomes 0.7 aggression and 0.3 caution, which add up to 1.
  EXPECT_FLOAT_EQ(raw.m_caution, 0.3f);
  EXPECT_FLOAT_EQ(raw.m_aggression, 0.7f);
  EXPECT_FLOAT_EQ(raw.m_turnInBias, 0.08f);
  EXPECT_FLOAT_EQ(raw.m_brakingBias, -0.2f);
  // A mark of 10 gives the full factor of 1, and a mark of 4 takes only 0.006 off it.
  EXPECT_FLOAT_EQ(raw.m_lowSpeedCornerFactor, 1.0f);
  EXPECT_FLOAT_EQ(raw.m_highSpeedCornerFactor, 0.994f);
  EXPECT_FLOAT_EQ(raw.m_wetWeatherRoughness, 0.02f);
  EXPECT_EQ(raw.m_wetWeatherRoughness2, raw.m_wetWeatherRoughness);
  EXPECT_FLOAT_EQ(raw.m_crowdedRoadRoughness2, 0.04f);
  EXPECT_FLOAT_EQ(raw.m_combatClearance2, 0.008f);
  EXPECT_EQ(raw.m_racePositionExpectation, 4);
  EXPECT_EQ(raw.m_fuelReserveLaps, 2);
}

TEST_F(DriverTraits, LookupFallsBackToTheFirstFilledSlot) {
  // With no slot filled there is nothing to fall back on, so the lookup gives null.
  EXPECT_EQ(Db()->GetDriverTrait(3), nullptr);
  // Drivers 40 and -1 have no slot, so their records are read past without being kept.
  Load(Db(), TraitsFile({{8, 1}, {3, 2}, {40, 3}, {-1, 4}}));
  ASSERT_NE(Db()->GetDriverTrait(8), nullptr);
  EXPECT_EQ(Db()->GetDriverTrait(8)->m_aggressiveness, 1);
  // First means the lowest slot, not the first record read: driver 8 comes earlier in the file,
  // yet 3 is the answer.
  EXPECT_EQ(Db()->GetDriverTrait(12)->m_driverID, 3);
  EXPECT_EQ(Db()->GetDriverTrait(40)->m_driverID, 3);  // outside the slots: as an empty one
  EXPECT_EQ(Db()->GetDriverTrait(-1)->m_driverID, 3);
  EXPECT_EQ(Db()->GetDriverTrait(3)->m_aggressiveness, 2);
}

TEST_F(DriverTraits, ALaterRecordReplacesAndACutFileKeepsWhatWasWhole) {
  std::string text = TraitsFile({{5, 1}, {6, 1}, {5, 9}});
  Load(Db(), text);
  EXPECT_EQ(Db()->GetDriverTrait(5)->m_aggressiveness, 9);
  // Without a fresh database slot 5 would still hold the 9 from the first load.
  reAiDriverTraitsDatabase::Shutdown();
  reAiDriverTraitsDatabase::Startup();
  // The cut falls inside the third record, just after its 9 for driver 5. A record goes into its
  // slot only once it has been read whole, so the slot keeps the earlier 1.
  Load(Db(), text.substr(0, text.rfind("EarlyLateTurnIn")));
  EXPECT_EQ(Db()->GetDriverTrait(5)->m_aggressiveness, 1);
  EXPECT_EQ(Db()->GetDriverTrait(6)->m_driverID, 6);
}

TEST_F(DriverTraits, ValuesAreTakenByPositionNotByLabel) {
  std::string text = TraitsFile({{2, 4}});
  const size_t at = text.find("Aggressiveness");
  // Only the label changes, and to one of the same length, so everything after it stays where it
  // was.
  text.replace(at, 14, "Xggressiveness");
  Load(Db(), text);
  EXPECT_EQ(Db()->GetDriverTrait(2)->m_aggressiveness, 4);
}

// The marks the raw factors scale are 0 to 10; a record with one outside is
// refused naming it, and the records before it stay.
TEST_F(DriverTraits, AMarkOutsideZeroToTenIsRefusedNamingIt) {
  // Fields 1 and 3 and 8 are marks and must lie within 0 to 10, both ends included; 9 and 11 are
  // not, so 1000 and -5 pass. The smallest int is written as a subtraction because its digits
  // alone do not fit an int.
  struct Case {
    int field;
    int value;
    bool good;
  } cases[] = {
      {1, 0, true},  {1, 10, true}, {1, 11, false}, {1, -2147483647 - 1, false},
      {3, -1, false}, {8, 2147483647, false}, {9, 1000, true}, {11, -5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A complete good record for driver 4: the ID, eight marks, and three fields without the
    // limit. Each case spoils or changes a single field of it.
    std::vector<int> bad = {4, 5, 5, 5, 5, 5, 5, 5, 5, 1, 1, 1};
    bad[size_t(c.field)] = c.value;
    const std::string text = TraitsFile({{2, 7}, bad});
    reAiDriverTraitsDatabase::Shutdown();
    reAiDriverTraitsDatabase::Startup();
    // Load keeps its serialiser to itself, and this test needs one whose state and error text can
    // be read afterwards.
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    Db()->SerialiseDatabase(s);
    EXPECT_EQ(c.good, s.Good());
    EXPECT_EQ(7, Db()->GetDriverTrait(2)->m_aggressiveness);
    // When the record is refused slot 4 stays empty, and the lookup falls back to driver 2.
    EXPECT_EQ(c.good ? 4 : 2, Db()->GetDriverTrait(4)->m_driverID);
    if (c.good) continue;
    const std::string expect = std::string(reAiDriverTraits::c_labels[c.field]) + ": " +
                               std::to_string(c.value) + " is outside 0 to 10";
    EXPECT_NE(nullptr, std::strstr(s.ErrorText(), expect.c_str())) << s.ErrorText();
    const int line = 2 + 15 + 2 + 1 + c.field;  // the database's header, one record, the record's header
    EXPECT_NE(nullptr, std::strstr(s.ErrorText(), (" line " + std::to_string(line) + ":").c_str()))
        << s.ErrorText();
  }
}

// ---------------------------------------------------------------------------

TEST(CarPositioner, DefaultPlaces) {
  reCarPositioner p;
  p.UseDefaults(4);
  // Places go in pairs at y -2.5 and 2.5, and each further pair stands 8 further back: x is -5,
  // then -13.
  const mlVector3D want[] = {{-5, -2.5f, 10}, {-5, 2.5f, 10}, {-13, -2.5f, 10}, {-13, 2.5f, 10}};
  ASSERT_EQ(p.GetCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.GetPosition(i), want[i]);
    const mlQuaternion q = p.GetOrientation(i);
    EXPECT_EQ(q, mlQuaternion(1, 0, 0, 0));
  }
  EXPECT_EQ(p.GetComment(), "HARD-CODED CAR POSITIONS. Later positions have more NEGATIVE x-coordinates.");
  const reCarPositioner::Place turned = reCarPositioner::DefaultPlace(3, 1.0f);
  EXPECT_EQ(turned.position, mlVector3D(13, 2.5f, 10));
  // A z of 1 in a unit quaternion is a half turn about Z, to go with the x that has changed sign.
  EXPECT_NEAR(turned.orientation.z, 1.0f, 1e-6f);
}

TEST(CarPositioner, FileRoundTripAndEmptyList) {
  reCarPositioner p;
  p.UseDefaults(3);
  p.SetPosition(1, mlVector3D(1.5f, -2, 3), mlQuaternion(mlAxis_Z, 0.5f));
  p.SetComment("our places");
  const std::string text = aiWrite(true, [&](bqSerialiser& s) { p.Serialise(s); });
  EXPECT_NE(text.find("placeCount"), std::string::npos);
  reCarPositioner back;
  int result = 0;
  ASSERT_TRUE(aiRead(true, text, [&](bqSerialiser& s) { result = back.Serialise(s); }));
  EXPECT_EQ(result, 1);
  ASSERT_EQ(back.GetCount(), 3);
  EXPECT_EQ(back.GetComment(), "our places");
  EXPECT_EQ(back.GetPosition(1), mlVector3D(1.5f, -2, 3));
  EXPECT_NEAR(back.GetOrientation(1).z, mlQuaternion(mlAxis_Z, 0.5f).z, 1e-6f);
  EXPECT_EQ(aiWrite(true, [&](bqSerialiser& s) { back.Serialise(s); }), text);

  reCarPositioner none;
  none.SetCount(0);
  const std::string empty = aiWrite(true, [&](bqSerialiser& s) { none.Serialise(s); });
  reCarPositioner filled;
  // The five places are there so that reading an empty list has something to remove. A reader that
  // skipped a count of 0 would leave them.
  filled.UseDefaults(5);
  ASSERT_TRUE(aiRead(true, empty, [&](bqSerialiser& s) { filled.Serialise(s); }));
  EXPECT_EQ(filled.GetCount(), 0);
}

std::string Positioner(const char* from, const char* to) {
  reCarPositioner p;
  p.UseDefaults(2);
  std::string text = aiWrite(true, [&](bqSerialiser& s) { p.Serialise(s); });
  const size_t at = text.find(from);
  // The search text must match the writer's column padding. If it is not found the good text comes
  // back unchanged, and the death check that uses it fails.
  if (at != std::string::npos) text.replace(at, std::strlen(from), to);
  return text;
}

void ReadPositioner(const std::string& text) {
  reCarPositioner p;
  aiRead(true, text, [&](bqSerialiser& s) { p.Serialise(s); });
}

TEST(CarPositionerDeathTest, VersionCountAndIndexChecks) {
  EXPECT_FATAL(ReadPositioner(Positioner("Version         2", "Version         1")),
                  "reCarPositioner::Serialise -- version mismatch. Expected 2, found 1.");
  EXPECT_FATAL(ReadPositioner(Positioner("placeCount      2", "placeCount      -1")), "placeCount -1");
  EXPECT_FATAL(ReadPositioner(Positioner("placeCount      2", "placeCount      900000")), "placeCount 900000");
  reCarPositioner p;
  p.UseDefaults(22);
  // Places count from 0, so 22 is the first index past the end.
  EXPECT_FATAL(p.GetPosition(22), "place 22 of 22 places");
  EXPECT_FATAL(p.GetOrientation(-1), "place -1 of 22 places");
  EXPECT_FATAL(p.SetPosition(30, mlVector3D(), mlQuaternion()), "place 30 of 22 places");
}

// ---------------------------------------------------------------------------

class CountingState : public reAiDriverStateBase {
 public:
  // The driver is null, which holds only as long as nothing in these tests reaches for it.
  explicit CountingState(reAiStateSpace* space) : reAiDriverStateBase(space, nullptr) {}
  void Initialise() override { ++initialised; }
  void Update() override { ++updated; }
  int initialised = 0;
  int updated = 0;
};

// Both overrides do nothing, so what the test sees is the behaviour of the base class.
class TestSpace : public reAiStateSpace {
 public:
  void CreateStates(reAiDriver*) override {}
  void Reset(reAiDriver*, ResetType) override {}
};

TEST(AiStateSpace, CurrentStateSwitchingAndUpdates) {
  TestSpace space;
  EXPECT_EQ(space.GetCurrentState(), nullptr);
  EXPECT_TRUE(space.m_pitRelease);
  EXPECT_FALSE(space.m_go);
  EXPECT_EQ(space.GetRaceStrategy(), 0);
  EXPECT_EQ(space.m_firstPlaceOrientation, mlQuaternion(1, 0, 0, 0));
  EXPECT_EQ(space.m_secondPlacePosition, mlVector3D());
  space.Update();  // nothing current: nothing happens
  // The states are declared after the space they point to, and so are destroyed before it.
  CountingState a(&space), b(&space);
  space.SetCurrentState(&a);
  // Setting the state that is already current must not initialise it again.
  space.SetCurrentState(&a);
  EXPECT_EQ(a.initialised, 1);
  space.Update();
  EXPECT_EQ(a.updated, 1);
  space.SetCurrentState(&b);
  // Coming back to a state after another counts as a new entry, so it is initialised a second
  // time.
  space.SetCurrentState(&a);
  EXPECT_EQ(a.initialised, 2);
  space.SetCurrentState(nullptr);
  EXPECT_EQ(space.GetCurrentState(), nullptr);
  space.SetRaceStrategy(2);
  EXPECT_EQ(space.GetRaceStrategy(), 2);
  EXPECT_FALSE(space.IsStoppedInPitPosition() || space.IsLeavingPits() || space.IsWaitingAtGridPosition() ||
               space.IsHandlingCarCrash());
}

TEST(AiStateSpace, AStateThatOverridesNothingAllowsEverything) {
  TestSpace space;
  reAiDriverStateBase plain(&space, nullptr);
  for (int key : {0, 1, 2, 99}) EXPECT_TRUE(plain.IsAnAllowedGraphKey(key));
  EXPECT_EQ(plain.GetPreferredGraphKey(), -1);
  EXPECT_EQ(plain.GetSecondaryPreferredGraphKey(), -1);
  EXPECT_TRUE(plain.DoesOvertaking());
  EXPECT_TRUE(plain.DoesQueuing());
  EXPECT_TRUE(plain.FollowsRacelineGraph());
  EXPECT_EQ(plain.GetStateSpace(), &space);
}

}  // namespace
