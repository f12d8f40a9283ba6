// The shipped world: made by z8tool world-build from data/src/world/world.def
// and read back through the game's own readers; the sources world-build
// refuses; world-dump over a built folder and a built disc.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

#include "datadict/TJ_Data.h"
#include "foundation/BQ_MemoryStream.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_RecordManager.h"
#include "metagame/MG_Reward.h"
#include "tests/z8_run.h"
#include "world_fixture.h"

namespace {

const std::string c_source = std::string(Z8_SOURCE_DIR) + "/data/src/world/world.def";

std::string WorldQuote(const std::string& s) { return "'" + s + "'"; }

// An empty name fails. The cast matters because isalnum is undefined for negative values, which a
// plain char can hold.
bool LettersAndDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Team 8's drivers are the two that do not race; the tests use their ids to check the selection
// order and the grid.
std::set<int32_t> Team8Drivers(mgWorld& w) {
  std::set<int32_t> ids;
  for (mgDriver* d : w.GetTeam(8)->GetDrivers()) ids.insert(d->GetID());
  return ids;
}

class ShippedWorldTest : public WorldTest {
 protected:
  // Runs the tool into m_root, so it has to come before StartWorld, which reads the world from
  // there. The ASSERT leaves only this helper when the tool fails; the calling test goes on.
  void Build() {
    std::string out;
    ASSERT_EQ(0, z8RunTool("world-build " + WorldQuote(c_source) + " " + WorldQuote(m_root), &out)) << out;
  }
};

TEST_F(ShippedWorldTest, MeetsTheSeasonRules) {
  Build();
  mgWorld& w = StartWorld();

  // Teams 0-11, each of type 0 with its own last result, pit place, car model
  // and two drivers that point back at it.
  ASSERT_EQ(12, w.GetTeamCount());
  ASSERT_EQ(12, w.GetCarModelCount());
  // Collected across the loop to check uniqueness by size. Twelve different results with a least
  // of 1 and a greatest of 12 also mean that each place from 1 to 12 is held once.
  std::set<int32_t> results;
  std::set<std::string> modelNames, modelFiles, teamShortNames;
  for (int32_t id = 0; id < 12; ++id) {
    SCOPED_TRACE(id);
    mgTeam* t = w.GetTeam(id);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0, t->GetType());
    EXPECT_EQ(id, t->GetPitPositionIndex());
    results.insert(t->GetLastSeasonResult());
    EXPECT_NE(nullptr, t->GetCountry());
    for (int a = 0; a < mgTeamDevelopment_Count; ++a) {
      EXPECT_GE(t->GetDevelopmentStatus().GetInitialValue(a), 90.0f);
      EXPECT_LE(t->GetDevelopmentStatus().GetInitialValue(a), 110.0f);
    }
    EXPECT_TRUE(LettersAndDigits(t->GetName().GetShort().c_str())) << t->GetName().GetShort();
    teamShortNames.insert(t->GetName().GetShort().c_str());
    mgCarModelData* model = w.GetCarModelData(id);
    ASSERT_NE(nullptr, model);
    modelNames.insert(model->GetName().Get().c_str());
    modelFiles.insert(model->GetFilename().c_str());
    char directory[16];
    std::snprintf(directory, sizeof directory, "Teams/T%02d", id);
    // Compared without regard to case, since the directory may come back in capitals, as TEAMS/T00
    // does in the dump of the same world.
    EXPECT_STRCASEEQ(directory, model->GetDirectory().c_str());
    for (int slot = 0; slot < 2; ++slot) {
      // The link is checked from both ends: team to driver by slot, then driver back to the team
      // and to the car model with the team's id.
      mgDriver* d = t->GetDriver(slot);
      ASSERT_NE(nullptr, d);
      EXPECT_EQ(t, d->GetTeam());
      EXPECT_EQ(model, d->GetCarModel());
    }
    EXPECT_NE(t->GetDriver(0), t->GetDriver(1));
  }
  EXPECT_EQ(12u, results.size());
  EXPECT_EQ(1, *results.begin());
  EXPECT_EQ(12, *results.rbegin());
  EXPECT_EQ(12u, modelNames.size());
  EXPECT_EQ(12u, modelFiles.size());
  EXPECT_EQ(12u, teamShortNames.size());


  // Drivers 0-23: plain names of two words, short names that make labels.
  ASSERT_EQ(24, w.GetDriverCount());
  std::set<std::string> shortNames;
  for (int32_t id = 0; id < 24; ++id) {
    SCOPED_TRACE(id);
    mgDriver* d = w.GetDriver(id);
    ASSERT_NE(nullptr, d);
    const std::string plain = d->GetName().Get().c_str();
    // Split at the first blank only: a third word would leave a blank in the second part, which
    // LettersAndDigits refuses. Looking the driver up by the two parts has to lead back to the
    // same object.
    const size_t blank = plain.find(' ');
    ASSERT_NE(std::string::npos, blank);
    EXPECT_TRUE(LettersAndDigits(plain.substr(0, blank)) && LettersAndDigits(plain.substr(blank + 1))) << plain;
    EXPECT_EQ(d, w.GetDriver(zorString(plain.substr(0, blank).c_str()), zorString(plain.substr(blank + 1).c_str())));
    EXPECT_TRUE(LettersAndDigits(d->GetName().GetShort().c_str())) << d->GetName().GetShort();
    shortNames.insert(d->GetName().GetShort().c_str());
    EXPECT_NE(nullptr, d->GetCountry());
  }
  EXPECT_EQ(24u, shortNames.size());

  // The one track.
  ASSERT_EQ(9, w.GetTrackCount());
  // The count of 9 is one past the highest id, not the number of tracks: ids 0 to 7 are holes that
  // give null.
  for (int32_t id = 0; id < 8; ++id) EXPECT_EQ(nullptr, w.GetTrack(id)) << id;
  mgTrack* rsm = w.GetTrack(8);
  ASSERT_NE(nullptr, rsm);
  EXPECT_EQ(rsm, w.GetTrack(zorString("rsm")));
  EXPECT_EQ(3, rsm->GetType());
  EXPECT_EQ("RSM", rsm->GetFilename());
  EXPECT_EQ("Tracks/RSM", rsm->GetDataDirectory());
  EXPECT_EQ(rsm, w.GetValidTrack());

  // The order: the racing drivers first, led by the default driver.
  const std::set<int32_t> unraced = Team8Drivers(w);
  const std::vector<int32_t>& order = w.GetDriverSelectionOrder();
  ASSERT_EQ(24u, order.size());
  EXPECT_EQ(24u, std::set<int32_t>(order.begin(), order.end()).size());
  // One comparison covers both halves: the first 22 places must not hold a driver of team 8, and
  // the last two must. Together with the size of the set, this leaves no driver repeated.
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(i >= 22, unraced.count(order[i]) == 1) << i;
  mgDriver* first = w.GetDriver(order[0]);
  EXPECT_EQ(first, w.GetDriver(zorString(mgWorld::c_defaultDriverFirstName), zorString(mgWorld::c_defaultDriverSurname)));
  EXPECT_EQ(0, w.GetDriverSelectionCursor());

  // The grid: the 22 racing drivers.
  rsm->LoadRealGrid(2002);
  const std::vector<int32_t>& grid = *rsm->GetRealGrid();
  EXPECT_EQ(22u, grid.size());
  EXPECT_EQ(22u, std::set<int32_t>(grid.begin(), grid.end()).size());
  for (int32_t id : grid) {
    EXPECT_NE(nullptr, w.GetDriver(id)) << id;
    EXPECT_EQ(0u, unraced.count(id)) << id;
  }
}

TEST_F(ShippedWorldTest, ReferenceLapRunsRoundTheCircuitAtParSpeed) {
  Build();
  mgWorld& w = StartWorld();
  mgTrack* rsm = w.GetTrack(zorString("RSM"));
  ASSERT_NE(nullptr, rsm);
  bqTextFileInputStream stream(rsm->GetDataDirectory() + "/SimulationTransforms.sim");
  ASSERT_TRUE(stream.Good());
  {
    // The serialiser lives only as long as the read and is gone before the stream it uses is
    // closed.
    bqSerialiser s(stream);
    rsm->LoadCarTransforms(s);
  }
  stream.Close();
  const mgCarTransforms* lap = rsm->GetCarTransforms();
  ASSERT_NE(nullptr, lap);
  const float par = rsm->GetParLapTime().ConvertToSeconds();
  EXPECT_EQ(rsm->GetParLapTime(), lap->GetLapTime());
  const std::vector<mgCarTransforms::Transform>& samples = lap->GetTransforms();
  // One sample a second of a lap that takes at most the par and less than
  // 0.1 s under it.
  ASSERT_EQ(static_cast<size_t>(std::ceil(par - 0.1f)), samples.size());
  EXPECT_GT(rsm->GetLength(), 4400.0f);
  EXPECT_LT(rsm->GetLength(), 4600.0f);
  float slowest = 1e9f, fastest = 0.0f;
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    const mgCarTransforms::Transform& s = samples[i];
    slowest = std::fmin(slowest, s.speed);
    fastest = std::fmax(fastest, s.speed);
    const mlQuaternion& q = s.orientation;
    // Only a unit quaternion is a pure rotation, and the yaw below is taken from w and z on that
    // footing.
    EXPECT_NEAR(1.0f, q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1e-4f);
    if (i + 1 == samples.size()) break;
    // A second's way is ahead and within the line's top speed, and the
    // chord no longer than it.
    const mgCarTransforms::Transform& n = samples[i + 1];
    const float way = n.sector - s.sector;
    EXPECT_GT(way, 10.0f);
    // With a sample a second, the way in metres is also the mean speed in metres per second, so
    // the limit is 83 m/s with a small slack for rounding.
    EXPECT_LE(way, 83.01f);
    const float dx = n.position.x - s.position.x, dy = n.position.y - s.position.y;
    const float chord = std::sqrt(dx * dx + dy * dy);
    // The chord may exceed the way by about 1 % for sampling error but may fall at most 15 % short
    // of it, which bounds how far the track can bend within a second.
    EXPECT_LE(chord, way * 1.01f + 0.01f);
    EXPECT_GE(chord, way * 0.85f);
    // The yaw is read as a turn about z alone. The heading's dot product with the step must exceed
    // half the chord, and cos 60 degrees is one half, so the car points within 60 degrees of where
    // it goes next.
    const float yaw = 2.0f * std::atan2(q.z, q.w);
    EXPECT_GT(std::cos(yaw) * dx + std::sin(yaw) * dy, 0.5f * chord);
  }
  // The racing line slows for the corners and is near its top speed down the straight.
  EXPECT_LT(slowest, 25.0f);
  EXPECT_GT(fastest, 75.0f);
  // The line's lap, from the last sample on, ends within the par.
  const mgCarTransforms::Transform& last = samples.back();
  // The time left from the last sample at that sample's speed, of which half is counted below.
  // With 99 s at the last sample and a limit of 100.5, the estimate has to stay under 3 s.
  const float remaining = (rsm->GetLength() - last.sector) / last.speed;
  EXPECT_LT(static_cast<float>(samples.size() - 1) + remaining * 0.5f, par + 1.0f);
}

// The default records and the reward catalogue read back through the game's
// configuration reader and written again give the same text.
TEST_F(ShippedWorldTest, ShippedRecordsAndRewardsWriteBackIdentical) {
  Build();
  const struct {
    std::string text;
    bool records;
  } files[] = {{ReadHostFile(m_root + "/Metagame/defaultRecords.txt"), true},
               {ReadHostFile(std::string(Z8_SOURCE_DIR) + "/data/Metagame/rewards.txt"), false}};
  for (const auto& f : files) {
    ASSERT_FALSE(f.text.empty());
    std::string written[2];
    std::string input = f.text;
    // The first pass reads the shipped text and the second reads what the first wrote. Equal
    // results show the writer's text is stable even where a shipped file is laid out differently,
    // as the rewards may be.
    for (int pass = 0; pass < 2; ++pass) {
      // The cast gives both branches one type; pointers to two different derived classes have no
      // common type of their own in a conditional expression.
      std::unique_ptr<utConfiguration> c(f.records ? static_cast<utConfiguration*>(new utDatabase_Records())
                                                   : new utConfigurationRewards());
      bqTextMemoryInputStream in(input.data(), static_cast<int>(input.size()));
      bqSerialiser s(in);
      ASSERT_TRUE(c->Serialise(s));
      ASSERT_FALSE(c->GetObjects().empty());
      zorString out, why;
      ASSERT_TRUE(utConfigurationWriter::Write(*c, &out, &why)) << why.c_str();
      written[pass] = out.c_str();
      input = written[pass];
    }
    EXPECT_EQ(written[0], written[1]);
    if (f.records) EXPECT_EQ(f.text, written[0]);  // the build writes it through the same writer
  }
  // The records are RSM's five, fastest first, 1.01 to 1.06 times the par lap.
  mgWorld& w = StartWorld();
  mgRecordManager tables(5, 18);
  utDatabase_Records records;
  const std::string text = files[0].text;
  bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
  bqSerialiser s(in);
  records.Serialise(s);
  ASSERT_EQ(1u, records.GetObjects().size());
  ASSERT_EQ(5u, records.GetObjects()[0]->GetChildren().size());
  float previous = 0.0f;
  // Starting from 0, each time must be strictly above the one before, so equal times fail too.
  // With the par of 99.5 s the range is 100.495 to 105.47 s.
  for (const utObject* r : records.GetObjects()[0]->GetChildren()) {
    float t = 0.0f;
    int32_t team = -1;
    r->GetField(zorString("Time"))->GetValue(t);
    r->GetField(zorString("Team"))->GetValue(team);
    EXPECT_GE(t, 1.01f * 99.5f);
    EXPECT_LE(t, 1.06f * 99.5f);
    EXPECT_GT(t, previous);
    EXPECT_NE(nullptr, w.GetTeam(team));
    previous = t;
  }
  // The catalogue: one reward of each type, game types the manager knows.
  const std::string rewards = files[1].text;
  bqTextMemoryInputStream rin(rewards.data(), static_cast<int>(rewards.size()));
  bqSerialiser rs(rin);
  mgRewardManager catalogue(&rs);
  ASSERT_EQ(7u, catalogue.GetRewards().size());
  for (int32_t t = 0; t < 7; ++t) EXPECT_EQ(t, catalogue.GetRewards()[size_t(t)].m_type);
  EXPECT_EQ("rsm", catalogue.GetRewards()[0].m_raceKey);
  EXPECT_EQ(4, catalogue.GetRewards()[2].m_gameType);
  EXPECT_EQ(2, catalogue.GetRewards()[2].m_gameType2);
}

TEST_F(ShippedWorldTest, SameSourceSameBytes) {
  std::string out;
  const std::string a = m_root + "/a", b = m_root + "/b";
  ASSERT_EQ(0, z8RunTool("world-build " + WorldQuote(c_source) + " " + WorldQuote(a), &out)) << out;
  ASSERT_EQ(0, z8RunTool("world-build " + WorldQuote(c_source) + " " + WorldQuote(b), &out)) << out;
  for (const char* f : {"Metagame/World.tmd", "Metagame/Env1.tdb", "Metagame/Env2.tdb", "Metagame/Env3.tdb",
                        "Metagame/Env4.tdb", "Metagame/driverSelectionOrder.txt", "Metagame/scenario.tmd",
                        "Tracks/RSM/2002grid.txt", "Tracks/RSM/SimulationTransforms.sim"}) {
    const std::string bytes = ReadHostFile(a + "/" + f);
    // Checked first, because two empty reads would compare equal and hide a file that was not
    // built.
    EXPECT_FALSE(bytes.empty()) << f;
    EXPECT_EQ(bytes, ReadHostFile(b + "/" + f)) << f;
  }
}

TEST_F(ShippedWorldTest, ScenarioDictionaryDeclaresTheDatabaseTypes) {
  Build();
  tjDictionary* d = tjDictionaryManager::LoadDictionary(zorString("Metagame/scenario.tmd"));
  ASSERT_NE(nullptr, d);
  const struct {
    const char* type;
    const char* field;
    int32_t kind;
  } fields[] = {{"SimpleRace", "TrackAbbreviation", tjDataKind_String}, {"SimpleRace", "LapLimit", tjDataKind_Long},
                {"SimpleRace", "StartWarp", tjDataKind_Float},        {"TimetrialRace", "TrackName", tjDataKind_String},
                {"Entrant", "DriverSurname", tjDataKind_String},      {"Entrant", "EntrantType", tjDataKind_Long},
                {"Entrant", "Position", tjDataKind_Vector},           {"Entrant", "Orientation", tjDataKind_Quaternion},
                {"Entrant", "Velocity", tjDataKind_Vector},           {"Entrant", "GridPosition", tjDataKind_Long}};
  // The ASSERTs stop at the first missing type or field, since the code after each goes through
  // that pointer.
  for (const auto& f : fields) {
    tjObject* type = d->GetObject(zorString(f.type));
    ASSERT_NE(nullptr, type) << f.type;
    tjData* item = type->GetData(zorString(f.field));
    ASSERT_NE(nullptr, item) << f.field;
    EXPECT_EQ(f.kind, item->GetKind()) << f.field;
  }
}

// One edit of the shipped source each; the build refuses it, saying why, and
// writes nothing.
struct Refusal {
  // Only the first occurrence of this text in the source is replaced, so it has to be long enough
  // to hit the intended entry. The message is looked for as a part of the tool's output, not as
  // the whole.
  const char* from;
  const char* to;
  const char* message;
};

class RefusedSourceTest : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedSourceTest, NamesTheBrokenRule) {
  char pattern[] = "/tmp/z8world_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  std::string source = ReadHostFile(c_source);
  const size_t at = source.find(GetParam().from);
  // Stops when the shipped source no longer holds the text; otherwise there would be no edit for
  // the build to refuse.
  ASSERT_NE(std::string::npos, at) << GetParam().from;
  source.replace(at, std::strlen(GetParam().from), GetParam().to);
  std::string out;
  // The source is built in a folder laid out like the shipped one, with circuits beside world,
  // because the world names its circuit and the build looks for it there.
  ASSERT_EQ(0, z8RunCommand("mkdir -p " + WorldQuote(dir + "/src/world") + " " + WorldQuote(dir + "/src/circuits") + " && cp " +
                                WorldQuote(std::string(Z8_SOURCE_DIR) + "/data/src/circuits/rsm") + " " +
                                WorldQuote(dir + "/src/circuits/"),
                            &out));
  FILE* f = std::fopen((dir + "/src/world/world.def").c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(source.data(), 1, source.size(), f);
  std::fclose(f);
  EXPECT_EQ(1, z8RunTool("world-build " + WorldQuote(dir + "/src/world/world.def") + " " + WorldQuote(dir + "/out"), &out));
  EXPECT_NE(std::string::npos, out.find(GetParam().message)) << out;
  // build-data takes the same source tree and stops on the same fault, marking it as the world's.
  EXPECT_EQ(1, z8RunTool("build-data " + WorldQuote(dir) + " " + WorldQuote(dir + "/disc"), &out));
  EXPECT_NE(std::string::npos, out.find("world: ")) << out;
  struct stat st;
  // Checked after both runs: a refused build must not even leave the output folder behind.
  EXPECT_NE(0, stat((dir + "/out").c_str(), &st));
  z8RunCommand("rm -rf " + WorldQuote(dir), &out);
}

INSTANTIATE_TEST_SUITE_P(
    WorldBuild, RefusedSourceTest,
    testing::Values(Refusal{"LastSeasonResult 12", "LastSeasonResult 1", "LastSeasonResult must be 1-12"},
                    Refusal{"DevelopmentEngine 108", "DevelopmentEngine 110.5", "DevelopmentEngine must be 90-110"},
                    Refusal{"DevelopmentPitCrew 92", "DevelopmentPitCrew 89", "DevelopmentPitCrew must be 90-110"},
                    Refusal{"Team 0\n", "Team 0\n\tType 2\n", "Type must be 0"},
                    Refusal{"Team 3\n", "Team 3\n\tPitPositionIndex 4\n", "PitPositionIndex must be the team's id"},
                    Refusal{"TyreManufacturer 1", "TyreManufacturer 2", "TyreManufacturer must be 0 or 1"},
                    Refusal{"\"Bravecourt B7\"", "\"Auravel A2\"", "name is another team's"},
                    Refusal{"BRAVECRT", "AURAVEL", "file name is another team's"},
                    Refusal{"ShortName Bravecourt", "ShortName \"Brave Court\"", "letters and digits"},
                    Refusal{"Driver2ID 3", "Driver2ID 1", "Driver 1 is in team 0"},
                    Refusal{"Team 11", "Team 12", "Team id 12 is outside 0-11"},
                    Refusal{"Driver 23", "Driver 30", "Driver id 30 is outside 0-29"},
                    Refusal{"Country 11", "Country 10", "a second Country 10"},
                    Refusal{"CountryAbbreviation ESK\n\tTyreManufacturer", "CountryAbbreviation XYZ\n\tTyreManufacturer",
                            "no country XYZ"},
                    Refusal{"\"Kasimir Oldenbrook\"", "\"Kasimir van Oldenbrook\"", "Name must be \"First Surname\""},
                    Refusal{"ShortName Oldenbrook", "ShortName Olden-brook", "letters and digits"},
                    Refusal{"ShortName Quennel", "ShortName VERRANE", "letters and digits, and its own"},
                    Refusal{"Track 8", "Track 7", "the one track stands at id 8"},
                    Refusal{"Model RSM", "Model OVAL", "must be RSM of type 3"},
                    Refusal{"Circuit rsm", "Circuit nowhere", "circuit"},
                    Refusal{"ParLapTime 99.5", "ParLapTime 90", "ParLapTime must be at least 95.2, the racing line's lap time"},
                    Refusal{"Grid 0 2 1", "Grid 16 2 1", "Grid holds driver 16 of team 8"},
                    Refusal{"Grid 0 2 1", "Grid 2 1", "Grid must hold the 22 racing drivers"},
                    Refusal{"Order 0 2", "Order 2 0", "Order must begin with the default driver"},
                    Refusal{"Order 0 2 4", "Order 0 2 16 4", "the 22 racing drivers come first"},
                    Refusal{"Order 0 2 4", "Order 0 2 2 4", "2 is no driver, or twice"},
                    Refusal{"Possessive Valdorian", "Posessive Valdorian", "Country has no field Posessive"},
                    Refusal{"Talent 1.12", "Talent quick", "Talent takes a number"},
                    Refusal{"ShortName Verrane\n", "ShortName Verrane\n\tCarModelName X\n", "Driver has no field CarModelName"},
                    Refusal{"Name \"Tomas Verrane\"", "Name \"Tomas Verrane", "a quoted value does not end"},
                    Refusal{"Record \"M. Oyelaran\" 0", "Record \"M. Oyelaran\" 12", "Record: no team 12"},
                    Refusal{"Record \"E. Lindqvar\" 9 105.272", "Record \"E. Lindqvar\" 9 106", "between 1.01 and 1.06"},
                    Refusal{"Record \"M. Oyelaran\" 0 101.413", "Record \"M. Oyelaran\" 0", "Record takes a name"},
                    Refusal{"Record \"M. Oyelaran\" 0 101.413", "Record \"M. Oyelaran\" 0 100.5", "fastest first"},
                    Refusal{"Record \"M. Oyelaran\" 0 101.413", "Record \"M. Oyelaran\" 0 101.4135",
                            "101.4135 s reads back as 101.413 s"}),
    [](const testing::TestParamInfo<Refusal>& info) {
      // Test names may hold only letters, digits and underscores, so the rest of the message is
      // dropped. The index keeps the names unique, as two rows share the message about letters and
      // digits.
      std::string name;
      for (const char* c = info.param.message; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name + "_" + std::to_string(info.index);
    });

// world-dump over the world-build folder and over a disc laid out by build-data.
TEST(WorldDumpTool, FolderAndDiscPrintTheWorldGridAndRotation) {
  char pattern[] = "/tmp/z8wdump_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  std::string out;
  ASSERT_EQ(0, z8RunTool("world-build " + WorldQuote(c_source) + " " + WorldQuote(dir + "/folder"), &out)) << out;
  // The disc's path comes back empty when the disc could not be made, so the tool's output is
  // shown then.
  const std::string disc = z8DataDisc(dir, &out);
  ASSERT_FALSE(disc.empty()) << out;

  // Both layouts must print the same world, so the checks are shared and only the words naming the
  // kind of root differ.
  for (const char* root : {"folder", "disc"}) {
    SCOPED_TRACE(root);
    const std::string path = std::string(root) == "disc" ? disc : dir + "/folder";
    // Team 8 is named as unloaded, and the rotation has to pass its drivers by.
    ASSERT_EQ(0, z8RunTool("world-dump --root " + WorldQuote(path) + " --track RSM --rotation 24 --unloaded 8 --labels", &out))
        << out;
    EXPECT_NE(std::string::npos, out.find(std::string(root) == "disc" ? "(disc, data archive open)" : "(folder)"));
    EXPECT_NE(std::string::npos, out.find("tracks 9\n  0 hole\n"));
    EXPECT_NE(std::string::npos, out.find("  8 RSM \"RAVENSMERE CIRCUIT\""));
    EXPECT_NE(std::string::npos, out.find("directory TEAMS/T00"));
    EXPECT_NE(std::string::npos, out.find("default driver 0 \"TOMAS VERRANE\" cursor 0"));
    EXPECT_NE(std::string::npos, out.find("track RSM grid 22: 0 VERRANE"));
    // 1:39.500 is the par of 99.5 s, and the 100 samples cover seconds 0 to 99.
    EXPECT_NE(std::string::npos, out.find("track RSM reference lap 100 samples lap time 1:39.500"));
    EXPECT_NE(std::string::npos, out.find("label KEY_STATS_DRIVER_VERRANE\n"));
    EXPECT_NE(std::string::npos, out.find("label KEY_STATS_TRACKS_RSM\n"));
    int rotations = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      // 9 is the length of the prefix, blank included, so a line that goes on differently after
      // the word is not counted.
      if (line.compare(0, 9, "rotation ") != 0) continue;
      ++rotations;
      EXPECT_EQ(std::string::npos, line.find(" team 8")) << line;
    }
    // Twenty-four steps are asked for, two more than there are racing drivers, so that the wrap
    // shows.
    EXPECT_EQ(24, rotations);
    // Every racing driver once before the rotation wraps to the default driver.
    EXPECT_NE(std::string::npos, out.find("rotation 22: 0 VERRANE team 0\n"));
  }

  EXPECT_EQ(1, z8RunTool("world-dump --root " + WorldQuote(dir + "/folder") + " --track XYZ", &out));
  EXPECT_NE(std::string::npos, out.find("no track XYZ"));
  // Exit code 2 marks a command line that cannot be taken, here --unloaded without --rotation and
  // a rotation that is no number; 1 marks a sound command whose data is missing.
  EXPECT_EQ(2, z8RunTool("world-dump --root " + WorldQuote(dir + "/folder") + " --unloaded 8", &out));
  EXPECT_EQ(2, z8RunTool("world-dump --rotation many", &out));
  EXPECT_EQ(1, z8RunTool("world-dump --root " + WorldQuote(dir + "/none"), &out));
  // A folder without the world stops with the game's own message.
  EXPECT_EQ(1, z8RunTool("world-dump --root " + WorldQuote(dir), &out));
  EXPECT_NE(std::string::npos, out.find("Unable to import world state file"));
  z8RunCommand("rm -rf " + WorldQuote(dir), &out);
}

}  // namespace

// The quick race's scenario database is read against the scenario dictionary
// the world build makes; one that does not read, or races on a track the
// world lacks, stops the build naming the file and the fault.
TEST(WorldBuild, RefusesABrokenQuickRaceDatabase) {
  // The first row changes a number so that the text no longer reads; the second leaves it readable
  // but names a track the world lacks, so the fault shows up one step later.
  const struct {
    const char *from, *to, *message;
  } cases[] = {{"3506\n", "3600\n", "quickrace_rsm.tdb: does not read against the scenario dictionary"},
               {"NotDefault \"RSM\"", "NotDefault \"XYZ\"", "quickrace_rsm.tdb: SimpleRace names no track of the world: XYZ"}};
  const std::string database = ReadHostFile(std::string(Z8_SOURCE_DIR) + "/data/src/metagame/quickrace_rsm.tdb");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    char pattern[] = "/tmp/z8world_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    // Each case edits a fresh copy, so the first one's damage does not reach the second.
    std::string text = database, out;
    const size_t at = text.find(c.from);
    ASSERT_NE(std::string::npos, at);
    text.replace(at, std::strlen(c.from), c.to);
    // The build finds the database and the circuit by their folders beside world, so all three are
    // laid out. The shipped world.def goes in unchanged, which leaves the edited database as the
    // only cause of a refusal.
    ASSERT_EQ(0, z8RunCommand("mkdir -p " + WorldQuote(dir + "/src/world") + " " + WorldQuote(dir + "/src/metagame") + " " +
                                  WorldQuote(dir + "/src/circuits") + " && cp " + WorldQuote(c_source) + " " +
                                  WorldQuote(dir + "/src/world/") + " && cp " +
                                  WorldQuote(std::string(Z8_SOURCE_DIR) + "/data/src/circuits/rsm") + " " +
                                  WorldQuote(dir + "/src/circuits/"),
                              &out))
        << out;
    FILE* f = std::fopen((dir + "/src/metagame/quickrace_rsm.tdb").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    EXPECT_EQ(1, z8RunTool("world-build " + WorldQuote(dir + "/src/world/world.def") + " " + WorldQuote(dir + "/out"), &out));
    EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    z8RunCommand("rm -rf " + WorldQuote(dir), &out);
  }
}
