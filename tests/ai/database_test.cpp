// The race-line database's files (binary first, then text, then a fatal
// error), reloading, and "GLOBALS.AI".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "ai/RE_RacelineDatabase.h"
#include "ai_fixture.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/BQ_FileRepDisk.h"
#include "game/RE_GlobalSettings.h"
#include "platform/hostfs/pf_hostfs.h"

namespace {

// Gives each test its own data root and puts back the old root and physics directory afterwards.
// The database and the tuning values are global, so they are reset on both sides of a test.
class RacelineDatabase : public testing::Test {
 protected:
  void SetUp() override {
    m_oldRoot = pfDataRoot();
    // One folder a test: CTest runs the cases of this file side by side.
    m_root = std::string(Z8_BINARY_DIR) + "/ai_database_test";
    mkdir(m_root.c_str(), 0777);
    m_root += std::string("/") + testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(m_root.c_str(), 0777);
    mkdir((m_root + "/tracks").c_str(), 0777);
    mkdir((m_root + "/phys").c_str(), 0777);
    // Files left by an earlier run would change the results: an old GLOBALS.AI, for one, would be
    // read where a test expects the built-in values.
    for (const char* f : {"tracks/T.AIB", "tracks/T.AI", "tracks/U.AI", "tracks/Cut.AIB", "phys/GLOBALS.AI"})
      std::remove((m_root + "/" + f).c_str());
    pfSetDataRoot(m_root.c_str());
    g_zorUseFinalMedia = false;
    bqDirectory::ResetForTesting();
    m_oldPhysics = reGlobalSettings::GetInstance()->m_physicsDirectory;
    reGlobalSettings::GetInstance()->m_physicsDirectory = "phys/";
    reRacelineDatabase::ResetGlobalData();
  }
  // Runs after tests that never called Startup too, such as the global data one, so Shutdown has
  // to cope with no database.
  void TearDown() override {
    reRacelineDatabase::Shutdown();
    reRacelineDatabase::ResetGlobalData();
    reGlobalSettings::GetInstance()->m_physicsDirectory = m_oldPhysics;
    pfSetDataRoot(m_oldRoot.c_str());
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream out(m_root + "/" + name, std::ios::binary);
    out << bytes;
  }
  // The pit branch adds two nodes to the ring, so a loaded track has ring + 2 nodes. Tests use
  // different ring sizes to tell from the count which file was read.
  static std::string Track(int ring, bool text) {
    reAiTrackData d;
    aiMakeRing(d.GetRaceline(), ring, 30.0f, 2);
    return aiWrite(text, [&](bqSerialiser& s) { d.Serialise(s); });
  }
  std::string m_root, m_oldRoot;
  zorString m_oldPhysics;
};

TEST_F(RacelineDatabase, BinaryWinsOverTextAndReloadKeepsTheObject) {
  Put("tracks/U.AI", Track(6, true));
  reRacelineDatabase::Startup();
  reRacelineDatabase* db = reRacelineDatabase::GetInstance();
  // Only the text file exists for U, so its 6 + 2 = 8 nodes show the fallback from binary.
  db->LoadTrackData("U");
  ASSERT_NE(db->GetTrackData("U"), nullptr);
  EXPECT_EQ(db->GetTrackData("U")->GetRaceline()->GetNumberOfNodes(), 8);

  Put("tracks/T.AI", Track(6, true));
  Put("tracks/T.AIB", Track(10, false));
  // The file and the entry go by the second argument, "T"; the first is only kept as m_secondName.
  db->LoadTrackData("other", "T");
  reAiTrackData* t = db->GetTrackData("T");
  ASSERT_NE(t, nullptr);
  // 10 + 2 from the binary file; the text file beside it would have given 8.
  EXPECT_EQ(t->GetRaceline()->GetNumberOfNodes(), 12);
  EXPECT_EQ(db->GetEntry("T")->m_secondName, "other");
  EXPECT_EQ(t->GetPitEntry().m_to->GetKey(), 1);

  // A new ring size shows that the reload reads the file again (14 + 2 = 16), while the entry
  // count and the object's address stay, so pointers held by callers remain valid.
  Put("tracks/T.AIB", Track(14, false));
  db->LoadTrackData("T");
  EXPECT_EQ(db->GetNumberOfEntries(), 2);
  EXPECT_EQ(db->GetTrackData("T"), t);
  EXPECT_EQ(t->GetRaceline()->GetNumberOfNodes(), 16);

  EXPECT_EQ(db->GetEntryIndex("t"), -1);  // names are case-sensitive
  EXPECT_EQ(db->GetEntryIndex("T"), 1);
  EXPECT_EQ(db->GetEntry(0)->m_name, "U");
  db->UnloadTrackData("U");
  // Unloading an unknown name changes nothing: of two entries, only U goes.
  db->UnloadTrackData("nothing");
  EXPECT_EQ(db->GetNumberOfEntries(), 1);
  EXPECT_EQ(db->GetTrackData("U"), nullptr);
}

TEST_F(RacelineDatabase, MissingOrCutTrackFilesAreFatal) {
  reRacelineDatabase::Startup();
  EXPECT_FATAL(reRacelineDatabase::GetInstance()->LoadTrackData("Nowhere"),
                  "Failed to load raceline data for Nowhere");
  const std::string whole = Track(8, false);
  // The file opens and starts well but ends 40 bytes early, so the failure comes from reading, not
  // from a missing file.
  Put("tracks/Cut.AIB", whole.substr(0, whole.size() - 40));
  EXPECT_FATAL(reRacelineDatabase::GetInstance()->LoadTrackData("Cut"), "Failed to load raceline data for Cut");
}

TEST_F(RacelineDatabase, PartitionsOfALoadedTrack) {
  Put("tracks/T.AIB", Track(10, false));
  reRacelineDatabase::Startup();
  reRacelineDatabase::GetInstance()->LoadTrackData("T");
  {
    reTrackSectorManager sectors;  // the track's, while it lives
    aiMakeRingSectors(&sectors, 30.0f, 40, 10.0f, 0.0f);
    // Built after the track data and the sectors it draws on, and destroyed before the sectors
    // because it is declared later.
    reAiDataPartitionManager m("race", "T");
    ASSERT_EQ(m.GetPartitionCount(), 40);
    const reHermiteCurveGraph* g = reRacelineDatabase::GetInstance()->GetTrackData("T")->GetRaceline();
    // 29 m from the origin, as 400 + 441 = 841, so within the sectors' 20 to 40 m band; at about
    // 133.6 degrees, with 9 degrees a sector, it falls in sector 14.
    const mlVector3D p(-20.0f, 21.0f, 0.0f);
    const reHermiteCurveGraphIndex part = m.CalculateSplineTime(sectors.GetSector(reAiFindSectorIndex(sectors, p)), p, 50, nullptr);
    const reHermiteCurveGraphIndex whole = g->CalculateSplineTime(p, 50);
    // Searching one sector's partition must give exactly the edge and time that searching the
    // whole line gives, hence no tolerance.
    EXPECT_EQ(part.m_from, whole.m_from);
    EXPECT_EQ(part.m_t, whole.m_t);
    EXPECT_FATAL(reAiDataPartitionManager("race", "t"), "no raceline data for t");
  }
  EXPECT_EQ(reAiDataPartitionManager::GetInstance(), nullptr);
  EXPECT_EQ(reTrackSectorManager::GetInstance(), nullptr);
}

TEST_F(RacelineDatabase, GlobalDataDefaultsDegreesAndCutFiles) {
  reRacelineDatabase::LoadGlobalData();  // no file: built-in values
  EXPECT_EQ(g_reAiDriverMinimumDistanceToTarget, 0.0f);
  EXPECT_EQ(g_reAiDriverInnerProximityQuadLengthMultiplier, 0.0f);
  EXPECT_EQ(g_reAiDriverLateralQuadLengthSpeedMultiplier, 0.0f);
  EXPECT_EQ(g_reAiDriverLateralQuadLengthBehindCar, 0.0f);
  EXPECT_FALSE(g_reAiDriverUsingGlobalData);
  EXPECT_EQ(g_reAiDriverAngleDifferenceTolerance, 0.349f);

  // The built-in values written and read back give them again (the angle
  // through degrees).
  const std::string written = aiWrite(true, [](bqSerialiser& s) { reRacelineDatabase::SerialiseGlobalData(s); });
  std::string text = written;
  // Replaces the rest of the line at the key's first occurrence. A failed ASSERT_NE leaves only
  // the lambda, and the test runs on.
  auto set = [&](const char* key, const char* value) {
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find('\n', at);
    text.replace(at, end - at, std::string(key) + " " + value);
  };
  set("g_reAiDriverAngleDifferenceTolerance", "20");
  set("g_reAiProximityMaxOtherCars", "9");
  set("g_reAiDriverUsingGlobalData", "true");
  set("g_reAiPredictionNumberOfFrames", "3.5");
  Put("phys/GLOBALS.AI", text);
  reRacelineDatabase::LoadGlobalData();
  // 20 degrees in radians, close to the default 0.349 but not equal, so an exact comparison tells
  // the file's value from the built-in one.
  EXPECT_EQ(g_reAiDriverAngleDifferenceTolerance, 0.34906584f);
  EXPECT_EQ(g_reAiProximityMaxOtherCars, 9);
  EXPECT_TRUE(g_reAiDriverUsingGlobalData);
  EXPECT_EQ(g_reAiPredictionNumberOfFrames, 3.5f);
  EXPECT_EQ(g_reAiDriverTargetQuadWidth, 150.0f);

  // Cut after the 41st value: the 42nd onwards keep their defaults.
  reRacelineDatabase::ResetGlobalData();
  set("g_reAiPredictionMaxAcceleration", "77");
  set("g_reAiDriverTargetSpeedMultiplier", "2");
  // The cut falls just before this key, so the 77 set above never reaches the file and the default
  // 10 stands.
  Put("phys/GLOBALS.AI", text.substr(0, text.find("g_reAiPredictionMaxAcceleration")));
  reRacelineDatabase::LoadGlobalData();
  EXPECT_EQ(g_reAiDriverTargetSpeedMultiplier, 2.0f);
  EXPECT_EQ(g_reAiPredictionNumberOfFrames, 3.5f);
  EXPECT_EQ(g_reAiPredictionMaxAcceleration, 10.0f);
  // The text still held 9 and true for these two, but beyond the cut, so the reset defaults
  // remain. Unlike a cut track file, a cut global file is not fatal.
  EXPECT_EQ(g_reAiProximityMaxOtherCars, 5);
  EXPECT_FALSE(g_reAiDriverUsingGlobalData);
}

}  // namespace
