// The world read from its four databases and the selection order.
#include "world_fixture.h"
#include "metagame/MG_ScenarioLoader.h"
#include "metagame/MG_RecordManager.h"

namespace {

// Checks one loaded small world from every side: table sizes, links by name and by ID, the links
// back from driver to team, and the values that fields take when a database leaves them out.
TEST_F(WorldTest, TablesHoldHolesReferencesAndBackLinks) {
  PutSmallWorld();
  mgWorld& w = StartWorld();
  // The count is the highest ID plus one, holes included: IDs 0, 1 and 5 give 6. An ID in a hole
  // or outside the table gives null.
  EXPECT_EQ(6, w.GetDriverCount());
  for (int id : {2, 3, 4, 6, -1}) EXPECT_EQ(nullptr, w.GetDriver(id)) << id;
  mgDriver* tomas = w.GetDriver(0);
  ASSERT_NE(nullptr, tomas);
  // Names come back in upper case, whereas the possessive checked further down keeps the case of
  // the file.
  EXPECT_EQ("TOMAS VERRANE", tomas->GetName().Get());
  EXPECT_EQ("VERRANE", tomas->GetName().GetShort());
  EXPECT_FLOAT_EQ(1.25f, tomas->GetPersonality().m_talent);
  // The database sets Talent but no aggression, so this is the default.
  EXPECT_FLOAT_EQ(1.0f, tomas->GetPersonality().m_aggression);
  EXPECT_EQ(w.GetCarModelData(0), tomas->GetCarModel());  // found from lower case
  EXPECT_EQ(w.GetCountry(0), tomas->GetCountry());
  EXPECT_EQ(w.GetTeam(0), tomas->GetTeam());
  EXPECT_EQ(w.GetTeam(0), w.GetDriver(1)->GetTeam());
  EXPECT_EQ(w.GetCountry(1), w.GetDriver(5)->GetCountry());

  mgTeam* owl = w.GetTeam(1);
  ASSERT_NE(nullptr, owl);
  EXPECT_EQ(w.GetDriver(5), owl->GetDriver(0));
  EXPECT_EQ(nullptr, owl->GetDriver(1));  // id 9 names no driver
  EXPECT_EQ(owl, w.GetDriver(5)->GetTeam());
  // Owl sets neither Type nor TyreManufacturer, so this and the next check see defaults.
  EXPECT_EQ(2, owl->GetType());
  EXPECT_EQ("Quillstrand", owl->GetTyreManufacturer().GetName());
  mgTeam* kite = w.GetTeam(0);
  EXPECT_EQ("Tarnisol", kite->GetTyreManufacturer().GetName());
  EXPECT_EQ("RED KITE RACING", kite->GetName().Get());
  EXPECT_EQ("KITE", kite->GetName().GetShort());
  EXPECT_EQ(3, kite->GetLastSeasonResult());
  EXPECT_EQ(w.GetCountry(0), kite->GetCountry());
  EXPECT_FLOAT_EQ(95.0f, kite->GetDevelopmentStatus().GetInitialValue(mgTeamDevelopment_Engine));
  // Only the engine value is set in the database, to 95; the pit crew keeps the default of 100.
  EXPECT_FLOAT_EQ(100.0f, kite->GetDevelopmentStatus().GetInitialValue(mgTeamDevelopment_PitCrew));

  mgCarModelData* beta = w.GetCarModelData(zorString("bEtA"));
  ASSERT_NE(nullptr, beta);
  EXPECT_EQ("TEAMS/T01", beta->GetDirectory());
  EXPECT_EQ("B.QBIN", beta->GetFilename());
  EXPECT_TRUE(*beta == *w.GetCarModelData(1));
  EXPECT_FALSE(*beta == *w.GetCarModelData(0));
  EXPECT_EQ("ABERLAND", w.GetCountry(zorString("Abl"))->GetName().Get());
  EXPECT_EQ("Aberlish", w.GetCountry(0)->GetPossessive());
  EXPECT_EQ(w.GetTrack(0), w.GetTrack(zorString("MoN")));
  EXPECT_EQ(w.GetCountry(0), w.GetTrack(0)->GetCountry());
  EXPECT_EQ(w.GetDriver(0), w.GetDriver(zorString("verrane")));
  // This driver's short name is Cdx, so the two-part look-up has to match the full name Ab Cd
  // instead.
  EXPECT_EQ(w.GetDriver(5), w.GetDriver(zorString("ab"), zorString("cd")));
  EXPECT_EQ(nullptr, w.GetDriver(zorString("nobody")));
  EXPECT_EQ(nullptr, w.GetTrack(zorString("xyz")));
  // The default driver starts the rotation.
  EXPECT_EQ(2, w.GetDriverSelectionCursor());
  EXPECT_EQ((std::vector<int32_t>{5, 1, 0}), w.GetDriverSelectionOrder());
}

// Matches the upper-case form, because that is how the world hands out directories even though the
// database says Teams/T01.
bool s_onlyBeta(const zorString& directory) { return directory == "TEAMS/T01"; }
bool s_none(const zorString&) { return false; }

// Follows the selection cursor through the order 5, 1, 0, first with no hook set, which counts
// every matched car model as loaded, then with hooks that refuse some or all of them.
TEST_F(WorldTest, DriverRotation) {
  PutSmallWorld();
  mgWorld& w = StartWorld();
  // All loaded: the order from the default driver on, wrapping.
  std::vector<int32_t> got;
  // The cursor starts at index 2, so the calls give 0, then wrap to 5, 1 and 0 again. Each call
  // leaves the cursor one past the driver it returned.
  for (int i = 0; i < 4; ++i) got.push_back(w.GetValidDriver()->GetID());
  EXPECT_EQ((std::vector<int32_t>{0, 5, 1, 0}), got);

  w.SetNextValidDriver(5);
  EXPECT_EQ(0, w.GetDriverSelectionCursor());
  w.SetNextValidDriver(42);  // not in the order: the cursor stays
  EXPECT_EQ(0, w.GetDriverSelectionCursor());

  mgWorldHooks::s_isCarModelLoaded = s_onlyBeta;
  // From index 0 the search skips driver 5, whose car is Alpha, and returns driver 1, leaving the
  // cursor at 2. Later calls skip drivers 0 and 5 and come back to 1.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(1, w.GetValidDriver()->GetID());
  EXPECT_EQ(2, w.GetDriverSelectionCursor());

  // With every model refused the search must end in a fatal error rather than go round the order
  // for ever.
  mgWorldHooks::s_isCarModelLoaded = s_none;
  EXPECT_FATAL(w.GetValidDriver(), "More entrants than the number of loaded car models");
}

TEST_F(WorldTest, RotationWithoutOrderOrModel) {
  PutSmallWorld();
  // A driver whose car model name matches nothing counts as unloaded.
  Put("Metagame/Env2.tdb",
      WorldDatabase({{"Driver", {{"ID", "0"}, {"LongName", "Tomas Verrane"}, {"CarModelName", "Alpha"}}},
                     {"Driver", {{"ID", "1"}, {"LongName", "Ana Brook"}, {"CarModelName", "Gamma"}}},
                     {"Driver", {{"ID", "5"}, {"LongName", "Ab Cd"}, {"CarModelName", "Alpha"}}}}));
  // This order replaces the small world's before Startup reads it; driver 5 exists but is not part
  // of the rotation.
  Put("metagame/driverSelectionOrder.txt", DriverList({1, 0}));
  mgWorld& w = StartWorld();
  // The cursor is set on driver 1, whose model Gamma does not exist, so the next call has to pass
  // over it and return driver 0.
  w.SetNextValidDriver(1);
  EXPECT_EQ(0, w.GetValidDriver()->GetID());
  Put("metagame/driverSelectionOrder.txt", DriverList({}));
  // Reading the order again replaces the old one. An empty list loads without error, and only
  // asking for a driver from it is fatal.
  w.SerialiseDriverSelectionOrder(zorString("metagame/driverSelectionOrder.txt"));
  EXPECT_TRUE(w.GetDriverSelectionOrder().empty());
  EXPECT_FATAL(w.GetValidDriver(), "selection order is empty");
}

// Tracks 0 and 2 leave Type at its default and take turns; track 1 has type 2 and is passed over
// each time.
TEST_F(WorldTest, ValidTrackRotationSkipsTypeTwoAndHoles) {
  PutSmallWorld();
  mgWorld& w = StartWorld();
  std::vector<int32_t> got;
  for (int i = 0; i < 5; ++i) got.push_back(w.GetValidTrack()->GetID());
  EXPECT_EQ((std::vector<int32_t>{0, 2, 0, 2, 0}), got);

}

// IDs 1 and 3 leave holes at 0 and 2, so no slot qualifies. The search has to give up with null,
// where the driver rotation would be fatal.
TEST_F(WorldTest, OnlyTypeTwoTracksGiveNoValidTrack) {
  PutSmallWorld();
  Put("Metagame/Env4.tdb", WorldDatabase({{"Track", {{"ID", "1"}, {"Type", "2"}}}, {"Track", {{"ID", "3"}, {"Type", "2"}}}}));
  EXPECT_EQ(nullptr, StartWorld().GetValidTrack());
}

TEST_F(WorldTest, HolesInEveryTableAndGetValid) {
  // An empty table has no slot to move to, so GetValid returns null and leaves the cursor alone.
  std::vector<mgCountry> table;
  int32_t cursor = 0;
  EXPECT_EQ(nullptr, mgUtilities::GetValid(table, cursor));
  EXPECT_EQ(0, cursor);
  PutSmallWorld();
  // The IDs are out of order on purpose: a track's place in the table comes from its ID, not from
  // its position in the file.
  Put("Metagame/Env4.tdb", WorldDatabase({{"Track", {{"ID", "1"}, {"Abbreviation", "a"}}},
                                          {"Track", {{"ID", "5"}, {"Abbreviation", "b"}, {"Type", "2"}}},
                                          {"Track", {{"ID", "0"}, {"Abbreviation", "c"}}}}));
  mgWorld& w = StartWorld();
  EXPECT_EQ(6, w.GetTrackCount());
  for (int id : {2, 3, 4, 6, -1}) EXPECT_EQ(nullptr, w.GetTrack(id)) << id;
  EXPECT_EQ(2, w.GetTeamCount());
  EXPECT_EQ(2, w.GetCountryCount());
  std::vector<int32_t> got;
  for (int i = 0; i < 4; ++i) got.push_back(w.GetValidTrack()->GetID());
  // After track 1 the search passes the holes at 2, 3 and 4 and the type 2 track at 5, then wraps
  // to 0.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 0, 1}), got);
}

// One way to spoil the small world: the objects replace a single database, and start-up must then
// fail with the given message.
struct BadWorld {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* file;
  std::vector<WorldObject> objects;
  const char* message;
};

class WorldFatalTest : public WorldTest, public ::testing::WithParamInterface<BadWorld> {};

// The small world goes in first so that the other databases stay good and the failure can only
// come from the replaced one.
TEST_P(WorldFatalTest, NamesTheFile) {
  PutSmallWorld();
  const BadWorld& b = GetParam();
  Put(b.file, WorldDatabase(b.objects));
  EXPECT_FATAL(StartWorld(), b.message);
}

const WorldObject s_tomas{"Driver", {{"ID", "0"}, {"LongName", "Tomas Verrane"}, {"CarModelName", "Alpha"}}};

// DuplicateAcrossFiles repeats a country ID already used in Env1, which shows that the databases
// fill one shared table per type. The ID ranges in the messages are inclusive, so 17 is the last
// track and 29 the last driver. The two lap time cases lie on either side of the allowed range.
// NoDefaultDriver keeps a driver with ID 0 under another name, since the default driver is found
// by name and not by ID.
INSTANTIATE_TEST_SUITE_P(
    World, WorldFatalTest,
    ::testing::Values(
        BadWorld{"DuplicateInOneFile", "Metagame/Env2.tdb", {s_tomas, s_tomas},
                 "More than one Driver has ID 0 in world state file Metagame.Env2.tdb"},
        BadWorld{"DuplicateAcrossFiles", "Metagame/Env4.tdb", {{"Country", {{"ID", "1"}}}},
                 "More than one Country has ID 1 in world state file Metagame.Env4.tdb"},
        BadWorld{"UnknownType", "Metagame/Env3.tdb", {{"Sponsor", {{"ID", "1"}}}},
                 "unknown object type encountered: Sponsor"},
        BadWorld{"NegativeId", "Metagame/Env4.tdb", {{"Track", {{"ID", "-1"}}}},
                 "Track has bad ID -1 .0 to 17. in world state file Metagame.Env4.tdb"},
        BadWorld{"IdBeyondCapacity", "Metagame/Env2.tdb", {s_tomas, {"Driver", {{"ID", "30"}}}},
                 "Driver has bad ID 30 .0 to 29. in world state file Metagame.Env2.tdb"},
        // A par lap time becomes a time of whole fields: it must be a lap's.
        BadWorld{"ParLapTimeHuge", "Metagame/Env4.tdb", {{"Track", {{"ID", "3"}, {"ParLapTime", "-1e38"}}}},
                 "track ID 3: ParLapTime -1e.38 is outside 0 to 356400 seconds"},
        BadWorld{"ParLapTimeLong", "Metagame/Env4.tdb", {{"Track", {{"ID", "3"}, {"ParLapTime", "400000"}}}},
                 "track ID 3: ParLapTime 400000 is outside"},
        BadWorld{"TyreMakerTwo", "Metagame/Env3.tdb", {{"Team", {{"ID", "0"}, {"TyreManufacturer", "2"}}}},
                 "Unknown tyre manufacturer"},
        BadWorld{"NoDefaultDriver", "Metagame/Env2.tdb", {{"Driver", {{"ID", "0"}, {"LongName", "Someone Else"}}},
                                                                      {"Driver", {{"ID", "1"}}},
                                                                      {"Driver", {{"ID", "5"}}}},
                 "no default driver Tomas Verrane"}),
    [](const ::testing::TestParamInfo<BadWorld>& i) { return std::string(i.param.name); });

// Each case damages one file and expects start-up to stop there. The small world is put back
// between cases so that the previous damage does not trigger the error first.
TEST_F(WorldTest, MissingOrBadFilesAreFatal) {
  PutSmallWorld();
  // The path needs the capital M, because Put stores both spellings of the folder that way.
  remove((m_root + "/Metagame/Env3.tdb").c_str());
  EXPECT_FATAL(StartWorld(), "Unable to import world state file Metagame.Env3.tdb");
  PutSmallWorld();
  remove((m_root + "/Metagame/driverSelectionOrder.txt").c_str());
  EXPECT_FATAL(StartWorld(), "SerialiseDriverSelectionMethod -- couldn't find metagame/driverSelectionOrder.txt");
  PutSmallWorld();
  // ID 3 is a hole in the driver table, and an order may name only drivers that exist.
  Put("metagame/driverSelectionOrder.txt", DriverList({0, 3}));
  EXPECT_FATAL(StartWorld(), "selection order names no driver 3");
  // DriverList takes the count from the list it is given, so a count that disagrees has to be
  // patched into the finished text.
  for (const char* count : {"-1", "100000"}) {
    std::string text = DriverList({0});
    // Finds the end of the DriverCount line, then the last space before it; what lies between the
    // two is the number to replace.
    const size_t end = text.find('\n', text.find("DriverCount"));
    const size_t at = text.rfind(' ', end) + 1;
    text.replace(at, end - at, count);
    Put("metagame/driverSelectionOrder.txt", text);
    EXPECT_FATAL(StartWorld(), "bad DriverCount") << count;
  }
}

// Stands in for the texture archive's switcher look-up.
std::vector<zorString> s_asked;
// Records each directory asked about, in order, and reports only Alpha's as loaded.
bool s_recordAsk(const zorString& directory) {
  s_asked.push_back(directory);
  return directory == "TEAMS/T00";
}

TEST_F(WorldTest, CarModelLoadedHookIsAskedByDirectory) {
  PutSmallWorld();
  mgWorld& w = StartWorld();
  // The list is global, so it is emptied before the hook goes in. The hook is set after start-up,
  // which leaves only the rotation's own questions in the list.
  s_asked.clear();
  mgWorldHooks::s_isCarModelLoaded = s_recordAsk;
  w.SetNextValidDriver(1);
  EXPECT_EQ(0, w.GetValidDriver()->GetID());
  // Driver 1 is asked about first and refused, then driver 0 is accepted. The exact comparison
  // also shows that the search stops at the first loaded model.
  EXPECT_EQ((std::vector<zorString>{zorString("TEAMS/T01"), zorString("TEAMS/T00")}), s_asked);
}

// Startup is not called here: the constructor alone must provide the instance pointer, the loader
// with its aspects and the record manager.
TEST_F(WorldTest, TheWorldOwnsTheGameScenarioLoaderAndTheScenarioArchive) {
  {
    // The inner block ends the world's life before the last two checks, which expect the
    // destructor to clear both instance pointers.
    mgWorld w;
    EXPECT_EQ(&w, mgWorld::s_instance);
    mgScenarioLoader* loader = w.GetScenarioLoader();
    ASSERT_NE(nullptr, dynamic_cast<mgGameScenarioLoader*>(loader));
    for (const char* type : {"Entrant", "SimpleRace", "TimetrialRace", "General", "Race", "CreateGame", "Challenge"}) {
      mgScenarioAspect* aspect = loader->FindAspect(zorString(type));
      ASSERT_NE(nullptr, aspect) << type;
      EXPECT_EQ(zorString(type), aspect->GetTypeName());
    }
    // The look-up ignores case, so both spellings give the same aspect object.
    EXPECT_EQ(loader->FindAspect(zorString("race")), loader->FindAspect(zorString("RACE")));
    EXPECT_EQ(nullptr, loader->FindAspect(zorString("RewardKey")));
    ASSERT_NE(nullptr, w.GetRecordManager());
    EXPECT_EQ(w.GetRecordManager(), mgRecordManager::s_instance);
    EXPECT_EQ(5, w.GetRecordManager()->GetRecordsPerTrack());
    EXPECT_EQ(18, w.GetRecordManager()->GetTrackCount());
    EXPECT_EQ("", w.GetScenarioFilename());

    reGlobalSettings* g = reGlobalSettings::GetInstance();
    ASSERT_NE(nullptr, g);
    // The settings object outlives this test, so the flag is saved and put back at the end. Only
    // EXPECT checks follow, and these do not leave the function, so the restore is reached even
    // when one fails.
    const bool saved = g->m_isUsingDataArchive;
    g->m_isUsingDataArchive = true;  // the main archive serves the scenarios
    w.OpenZip();
    EXPECT_FALSE(w.IsZipOpen());
    g->m_isUsingDataArchive = false;
    w.OpenZip();
    EXPECT_TRUE(w.IsZipOpen());
    w.OpenZip();  // already open
    EXPECT_TRUE(w.IsZipOpen());
    // The flag blocks closing as well as opening: an archive opened with it off stays open until
    // CloseZip is called with it off again.
    g->m_isUsingDataArchive = true;
    w.CloseZip();
    EXPECT_TRUE(w.IsZipOpen());
    g->m_isUsingDataArchive = false;
    w.CloseZip();
    EXPECT_FALSE(w.IsZipOpen());
    g->m_isUsingDataArchive = saved;
  }
  EXPECT_EQ(nullptr, mgWorld::s_instance);
  EXPECT_EQ(nullptr, mgRecordManager::s_instance);
}

// Constructing a world without metagame/scenario.tmd is no error and registers no dictionary; once
// the file exists, a new world registers its objects.
TEST_F(WorldTest, ScenarioDictionaryIsRegisteredWhenReadable) {
  {
    // This world is confined to a block so that it is gone before the second one is constructed,
    // as there is a single instance pointer.
    mgWorld w;
    EXPECT_EQ(nullptr, tjDictionaryManager::GetFirstDictionary());
  }
  // The file must be in place before the next world is constructed, because the dictionary is read
  // in the constructor and Startup is never called here.
  Put("metagame/scenario.tmd", "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n\t~SimpleRace\n\t{\n\t\tString\t\"False\"\t\"GameType\"\t\"\"\t\"\"\n\t}\n}\n");
  mgWorld w;
  EXPECT_NE(nullptr, tjDictionaryManager::GetObject(zorString("SimpleRace")));
}

}  // namespace
