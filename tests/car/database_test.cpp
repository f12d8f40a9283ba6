/*
 * Checks how car handling records are loaded, looked up, copied and scaled per team. The fixture
 * writes sample records into a temporary data tree, and the tests load them through a database
 * object and look at what comes back. Most tests select mode 1, where the listed files are the
 * records themselves; in the default mode a listed car file names its handling file instead. Team
 * differences are loaded separately and applied to a copy of a record, so the order is load, copy,
 * then apply.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <list>

#include "car/RE_CarStaticPhysicsDatabase.h"
#include "car_fixture.h"
#include "foundation/files/files_fixture.h"
#include "game/RE_GlobalSettings.h"

namespace {

// Builds the text of a team file: a version, a count, then a name and a differences record per
// team. One number per team goes into both the torque and the front grip scale, so a single
// expected factor checks both.
std::string TeamFile(int version, const std::vector<std::pair<std::string, float>>& teams) {
  reCarStaticPhysicsDatabase::DifferenceMap map;
  std::string order;
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    int32_t v = version;
    // Written by hand in the given order, so a repeated team is possible.
    reSerialiseValue(s, "version ", v);
    s.TextNewLine();
    int32_t n = int32_t(teams.size());
    reSerialiseValue(s, "numberCars ", n);
    for (const auto& t : teams) {
      s.TextNewLine();
      zorString name = t.first.c_str();
      s.Word(name);
      s.TextNewLine();
      reCarStaticDataDifferences d;
      d.maxTorqueScale = t.second;
      d.gripFrontScale = t.second;
      d.Serialise(s);
    }
  }
  // The text is taken once the serialiser's scope has closed, so its writing is finished.
  return std::string(out.Text().c_str(), out.Text().size());
}

class CarDatabaseTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    reCarStaticData a;
    FillSampleCar(a, 58);
    Put("Z8_DEMO/teams/physics/z8int.txt", WriteRecord(a));
    // The second record differs from the first in name and top speed, which lets a test tell which
    // file it received.
    a.carName = "ai";
    a.ultimateMaxSpeed = 300.0f;
    Put("Z8_DEMO/teams/physics/z8AI.txt", WriteRecord(a));
    // The directory setting is global, so the old value is kept for TearDown; otherwise later
    // tests would inherit this one.
    m_saved = g_globalRaceEngineSettings.m_physicsDirectory;
    g_globalRaceEngineSettings.m_physicsDirectory = "Teams/Physics/";
  }
  void TearDown() override {
    g_globalRaceEngineSettings.m_physicsDirectory = m_saved;
    FilesTest::TearDown();
  }
  // Pairs every name with the one directory that SetUp fills; a record's key is then the
  // directory, a slash and the name.
  static std::list<reCarPhysicsInfo> List(std::initializer_list<const char*> names) {
    std::list<reCarPhysicsInfo> list;
    for (const char* n : names) list.push_back(reCarPhysicsInfo{n, "teams/physics"});
    return list;
  }
  zorString m_saved;
};

TEST_F(CarDatabaseTest, LoadsEachFileOnceAndFindsItInAnyCase) {
  reCarStaticPhysicsDatabase db;
  db.SetMode(1);
  // Z8INT repeats z8int in another case, so three entries must leave two records.
  ASSERT_TRUE(db.LoadAllCarStaticData(List({"z8int", "z8AI", "Z8INT"})));
  EXPECT_EQ(2u, db.Records().size());
  EXPECT_TRUE(db.IsStaticDataInDatabase("TEAMS/PHYSICS/Z8INT"));
  reCarStaticData* ref = db.GetReferenceToCarStaticData("Teams/Physics/z8ai");
  ASSERT_NE(nullptr, ref);
  EXPECT_TRUE(ref->converted);
  // The key keeps the spelling used in the list, although lookups ignore case.
  EXPECT_EQ("teams/physics/z8AI", std::string(ref->physicsKey.c_str()));
  // The file holds km/h and the loaded record m/s: 300 / 3.6 is about 83.3.
  EXPECT_FLOAT_EQ(300.0f / 3.6f, ref->ultimateMaxSpeed);
}

TEST_F(CarDatabaseTest, CopiesKeepTheirReference) {
  reCarStaticPhysicsDatabase db;
  db.SetMode(1);
  db.LoadAllCarStaticData(List({"z8int"}));
  reCarStaticData copy;
  copy.carName = "untouched";
  // A failed lookup must leave the caller's record as it was, which the name set beforehand shows.
  EXPECT_FALSE(db.GetCarStaticData("nothing", &copy));
  EXPECT_EQ("untouched", std::string(copy.carName.c_str()));
  ASSERT_TRUE(db.GetCarStaticData("teams/physics/z8int", &copy));
  // The copy points back to the database's own record, not to itself, so the database has to
  // outlive uses of that pointer.
  EXPECT_EQ(db.GetReferenceToCarStaticData("teams/physics/z8int"), copy.referenceData);
  EXPECT_EQ(3u, copy.aMaxSteerAngles.size());
}

TEST_F(CarDatabaseTest, DifferencesScaleAfterConversion) {
  // AUR appears twice with different scales, so three entries must give two teams, and the scale
  // tells which entry won.
  Put("Z8_DEMO/teams/physics/z8Team.txt", TeamFile(58, {{"AUR", 1.1f}, {"BRV", 1.0f}, {"AUR", 2.0f}}));
  reCarStaticPhysicsDatabase db;
  db.SetMode(1);
  db.LoadAllCarStaticData(List({"z8int"}));
  db.LoadDifferences("teams/physics/z8Team.txt");
  EXPECT_EQ(2u, db.Differences().size());
  ASSERT_NE(nullptr, db.GetDifferences("aur"));
  EXPECT_FLOAT_EQ(1.1f, db.GetDifferences("aur")->maxTorqueScale);  // the first entry stays
  EXPECT_EQ(58, db.GetDifferences("BRV")->version);

  reCarStaticData car;
  db.GetCarStaticData("teams/physics/z8int", &car);
  // Read before scaling, to show that the grip factor changes friction but leaves stiffness alone.
  const float stiffness = car.frontWheels.longitudinalStiffness;
  ASSERT_TRUE(db.ApplyDifferences("aur", &car));
  // The car takes the name as the caller spelt it, not as the team file does.
  EXPECT_EQ("aur", std::string(car.carName.c_str()));
  // The sample torque of 330 becomes 363 with the factor 1.1, and the friction of 1.7 becomes
  // 1.87.
  EXPECT_FLOAT_EQ(330.0f * 1.1f, car.engine.torqueCurve.maxTorque);
  EXPECT_FLOAT_EQ(1.7f * 1.1f, car.frontWheels.frictionCoef);
  EXPECT_FLOAT_EQ(stiffness, car.frontWheels.longitudinalStiffness);

  reCarStaticData plain;
  db.GetCarStaticData("teams/physics/z8int", &plain);
  reCarStaticData scaled = plain;
  ASSERT_TRUE(db.ApplyDifferences("BRV", &scaled));
  EXPECT_EQ("BRV", std::string(scaled.carName.c_str()));
  // Applying differences renames the car even when the factors are 1, so the name is put back
  // before whole records are compared.
  scaled.carName = plain.carName;
  EXPECT_EQ(WriteRecord(plain), WriteRecord(scaled));
  EXPECT_FALSE(db.ApplyDifferences("ZZZ", &scaled));
}

TEST_F(CarDatabaseTest, TeamFileRoundTrips) {
  const std::string text = TeamFile(58, {{"AUR", 1.25f}, {"BRV", 0.75f}});
  Put("Z8_DEMO/teams/physics/z8Team.txt", text);
  reCarStaticPhysicsDatabase db;
  db.LoadDifferences("teams/physics/z8Team.txt");
  int32_t version = 58;
  // The function also reads into the map, so it takes a pointer that can be written through and
  // needs a copy here.
  reCarStaticPhysicsDatabase::DifferenceMap map = db.Differences();
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    reCarStaticPhysicsDatabase::SerialiseDifferences(s, &version, &map);
  }
  EXPECT_EQ(text, std::string(out.Text().c_str()));
}

TEST_F(CarDatabaseTest, VersionMismatchIsFatal) {
  // The team file loads without complaint; versions are compared when differences are applied,
  // here 57 against the record's 58.
  Put("Z8_DEMO/teams/physics/z8Team.txt", TeamFile(57, {{"AUR", 1.0f}}));
  reCarStaticPhysicsDatabase db;
  db.SetMode(1);
  db.LoadAllCarStaticData(List({"z8int"}));
  db.LoadDifferences("teams/physics/z8Team.txt");
  reCarStaticData car;
  db.GetCarStaticData("teams/physics/z8int", &car);
  EXPECT_FATAL(db.ApplyDifferences("AUR", &car),
                   "Incompatible data versions.*Static data version = 58, Difference data version = 57");
}

TEST_F(CarDatabaseTest, CarCopyIsSetUpOnItsModel) {
  Put("Z8_DEMO/teams/physics/z8Team.txt", TeamFile(58, {{"AUR", 1.5f}}));
  reCarStaticPhysicsDatabase db;
  db.SetMode(1);
  db.LoadAllCarStaticData(List({"z8int"}));
  db.LoadDifferences("teams/physics/z8Team.txt");

  // Stands in for the model database: it remembers the last request and knows the single model
  // "car".
  struct Models : reCarPhysicsGeometryDatabase {
    const reCarPhysicsGeometry* GetCarModelGeometryInfo(const zorString& model, const zorString& dir) override {
      asked = std::string(model.c_str()) + "@" + dir.c_str();
      return model == "car" ? &geometry : nullptr;
    }
    reFixedCarModelGeometry geometry = SampleGeometry();
    std::string asked;
  } models;
  // The shared instance now points at a local object, so it must be cleared before the test
  // returns.
  reCarPhysicsGeometryDatabase::SetInstance(&models);
  reCarStaticData car;
  // The team is the last part of the directory, with or without a closing slash. The final
  // argument, true for the generic car below, leaves the differences out.
  EXPECT_TRUE(car.Load("z8int", "car", "Cars/AUR/", true, false));
  EXPECT_EQ("car@Cars/AUR/", models.asked);
  EXPECT_TRUE(car.differencesApplied);
  EXPECT_EQ("AUR", std::string(car.carName.c_str()));
  EXPECT_EQ(&models.geometry, car.geometryInfo);
  EXPECT_FLOAT_EQ(0.33f, car.frontWheels.radius);
  // Converting a second time would give about 27.8.
  EXPECT_FLOAT_EQ(100.0f, car.ultimateMaxSpeed);  // converted once only

  reCarStaticData generic;
  EXPECT_TRUE(generic.Load("z8int", "car", "Cars/AUR", true, true));
  EXPECT_FALSE(generic.differencesApplied);
  EXPECT_FLOAT_EQ(330.0f, generic.engine.torqueCurve.maxTorque);

  // The team file has no NONE, and a car that needs differences cannot be set up without them.
  EXPECT_FATAL(
      {
        reCarStaticData r;
        r.Load("z8int", "car", "Cars/NONE", true, false);
      },
      "Unable to load static physics from DB <Teams/Physics/z8int>");
  EXPECT_FATAL(
      {
        reCarStaticData r;
        r.Load("z8int", "other", "Cars/AUR", true, false);
      },
      "Failed to find Model Geometry Info for <other>");
  reCarPhysicsGeometryDatabase::SetInstance(nullptr);
}

TEST_F(CarDatabaseTest, CarFileModeNamesTheHandlingFile) {
  // No mode is set in this test, so the car files are followed to the handling files they name.
  for (const char* car : {"racer", "racerAI"}) {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      zorString name = std::string(car) == "racer" ? "z8int" : "z8AI";
      reCarStaticPhysicsDatabase::SerialiseCarFile(s, name);
    }
    Put(std::string("Z8_DEMO/cars/") + car + ".txt", std::string(out.Text().c_str()));
  }
  reCarStaticData a;
  FillSampleCar(a, 58);
  Put("Z8_DEMO/cars/z8int.txt", WriteRecord(a));
  // 180 km/h becomes 50 m/s, which marks the AI record.
  a.ultimateMaxSpeed = 180.0f;
  Put("Z8_DEMO/cars/z8AI.txt", WriteRecord(a));
  reCarStaticPhysicsDatabase db;
  std::list<reCarPhysicsInfo> list{reCarPhysicsInfo{"racer", "cars"}};
  ASSERT_TRUE(db.LoadAllCarStaticData(list));
  // Listing racer alone also brings in racerAI.
  EXPECT_EQ(2u, db.Records().size());
  ASSERT_NE(nullptr, db.GetReferenceToCarStaticData("RACERai"));
  EXPECT_FLOAT_EQ(50.0f, db.GetReferenceToCarStaticData("racerAI")->ultimateMaxSpeed);
  EXPECT_FLOAT_EQ(100.0f, db.GetReferenceToCarStaticData("racer")->ultimateMaxSpeed);
  // Records are keyed by car, not by the handling file that supplied the values.
  EXPECT_EQ(nullptr, db.GetReferenceToCarStaticData("z8int"));
}

TEST_F(CarDatabaseTest, UnknownModeIsFatal) {
  reCarStaticPhysicsDatabase db;
  db.SetMode(2);
  EXPECT_FATAL(db.LoadAllCarStaticData(List({"z8int"})), "Unknown database mode");
  EXPECT_FATAL(db.GetReferenceToCarStaticData("x"), "Unknown database mode");
}

TEST_F(CarDatabaseTest, DamagedTeamFileIsFatal) {
  const std::string good = TeamFile(58, {{"AUR", 1.0f}});
  // Three kinds of damage: a negative count, a record that stops before its front grip value, and
  // a count far beyond the one team present.
  std::string negative = good;
  negative.replace(negative.find("numberCars 1"), 12, "numberCars -4");
  std::string cut = good.substr(0, good.find("gripFrontScale"));
  std::string many = good;
  many.replace(many.find("numberCars 1"), 12, "numberCars 999999");
  for (const std::string& text : {negative, cut, many}) {
    Put("Z8_DEMO/teams/physics/z8Team.txt", text);
    EXPECT_FATAL(
        {
          reCarStaticPhysicsDatabase db;
          db.LoadDifferences("teams/physics/z8Team.txt");
        },
        "Unable to load car physics file \\(teams/physics/z8Team.txt\\)");
  }
}

}  // namespace
