/*
 * Builds the text of world databases from short lists of objects, and runs a world against them
 * inside a temporary data root. A test puts its files first and calls StartWorld afterwards,
 * because Startup reads them. Tests that need one bad file put the small world and then overwrite
 * that file. The car model hook is static, so the fixture clears it both before and after a test.
 */
#pragma once
// A fresh data root per test with the world dictionary, helpers that write
// world databases and driver lists, and a world that is deleted afterwards.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "datadict/datadict_fixture.h"
#include "game/RE_GlobalSettings.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_Utilities.h"
#include "metagame/MG_World.h"

// One database object: its type and the fields it sets (numbers as they stand,
// anything else quoted).
struct WorldObject {
  std::string type;
  std::vector<std::pair<std::string, std::string>> fields;
};

// Works in two passes: the first collects, for each type, the union of the fields its objects set,
// and the second writes each object against that list. An instance carries values without field
// names, so both passes must use the same field order.
inline std::string WorldDatabase(const std::vector<WorldObject>& objects) {
  std::map<std::string, std::vector<std::string>> fieldsOf;
  // The map sorts its keys, so the order in which types first appear is kept separately.
  std::vector<std::string> typeOrder;
  for (const WorldObject& o : objects) {
    // This test must come before the operator[] below, which inserts the type and would make it
    // look already seen.
    if (!fieldsOf.count(o.type)) typeOrder.push_back(o.type);
    std::vector<std::string>& f = fieldsOf[o.type];
    for (const auto& kv : o.fields) {
      bool seen = false;
      for (const std::string& n : f) seen = seen || n == kv.first;
      if (!seen) f.push_back(kv.first);
    }
  }
  std::string out = "3506\n~IncludedFiles\n{\n\t\"World.tmd\"\n}\n~FileDictionary\n{\n";
  for (const std::string& t : typeOrder) {
    out += "\t~" + t + "\n\t{\n";
    for (const std::string& n : fieldsOf[t]) out += "\t\t\"" + n + "\"\n";
    out += "\t}\n";
  }
  out += "}\n~Instances\n{\n";
  // ObjectId numbers the instances across all types from 1 and has nothing to do with the ID
  // field.
  int id = 1;
  for (const WorldObject& o : objects) {
    out += "\t~" + o.type + "\n\t{\n\t\tObjectId:       " + std::to_string(id++) + "\n";
    for (const std::string& n : fieldsOf[o.type]) {
      // The search does not stop at a match, so if an object sets a field twice, the last value is
      // written.
      const std::string* value = nullptr;
      for (const auto& kv : o.fields)
        if (kv.first == n) value = &kv.second;
      // The placeholder keeps later values in line with the dictionary. Corvenia sets no
      // Possessive, for instance, so its fourth line is Default.
      if (!value) {
        out += "\t\tDefault\n";
        continue;
      }
      char* end = nullptr;
      std::strtod(value->c_str(), &end);
      // A value is a number only if strtod consumes all of it: 1.25 and -1e38 stay bare, while
      // Teams/T00 and the empty string are quoted.
      const bool number = !value->empty() && end && *end == 0;
      out += "\t\tNotDefault " + (number ? *value : "\"" + *value + "\"") + "\n";
    }
    out += "\t}\n";
  }
  return out + "}\n";
}

inline std::string DriverList(std::vector<int32_t> ids) {
  bqTextStringOutputStream out;
  {
    // The inner block destroys the serialiser before the stream's text is taken.
    bqSerialiser s(out);
    mgSerialiseDriverList(s, ids, zorString("memory"));
  }
  return out.Text();
}

class WorldTest : public DataDictTest {
 protected:
  void SetUp() override {
    DataDictTest::SetUp();
    Put("Metagame/World.tmd", ReadHostFile(std::string(Z8_TEST_DIR) + "/fixtures/World.tmd"));
    mgWorldHooks::s_isCarModelLoaded = nullptr;
  }
  void TearDown() override {
    // The world goes before the base fixture is torn down. Tests that never call StartWorld leave
    // a null pointer here, which delete accepts.
    delete m_world;
    m_world = nullptr;
    mgWorldHooks::s_isCarModelLoaded = nullptr;
    DataDictTest::TearDown();
  }

  // Names resolve without regard to case: both spellings of the folder are one.
  void Put(std::string relative, const std::string& bytes) {
    // Only the first letter differs between the two spellings, so
    // metagame/driverSelectionOrder.txt lands beside the databases under Metagame.
    if (relative.compare(0, 9, "metagame/") == 0) relative[0] = 'M';
    DataDictTest::Put(relative, bytes);
  }

  // A small world: holes at driver ids 2-4, a team with one unknown driver
  // id, the default driver Tomas Verrane, tracks of types 3, 2, 3.
  void PutSmallWorld() {
    Put("Metagame/Env1.tdb",
        WorldDatabase({{"Country", {{"ID", "0"}, {"LongName", "Aberland"}, {"ShortName", "abl"}, {"Possessive", "Aberlish"}}},
                       {"Country", {{"ID", "1"}, {"LongName", "Corvenia"}, {"ShortName", "CRV"}}},
                       {"CarModel", {{"ID", "0"}, {"Name", "Alpha"}, {"Directory", "Teams/T00"}, {"Filename", "a.qbin"}}},
                       {"CarModel", {{"ID", "1"}, {"Name", "Beta"}, {"Directory", "Teams/T01"}, {"Filename", "b.qbin"}}}}));
    // The references differ in case from the names they point to (alpha for Alpha, ABL for abl),
    // so loading this file also exercises the case-blind look-up.
    Put("Metagame/Env2.tdb",
        WorldDatabase({{"Driver", {{"ID", "0"}, {"LongName", "Tomas Verrane"}, {"ShortName", "Verrane"}, {"CarModelName", "alpha"},
                                   {"CountryAbbreviation", "ABL"}, {"Talent", "1.25"}}},
                       {"Driver", {{"ID", "1"}, {"LongName", "Ana Brook"}, {"ShortName", "Brook"}, {"CarModelName", "Beta"}}},
                       {"Driver", {{"ID", "5"}, {"LongName", "Ab Cd"}, {"Name", "Ab Cd"}, {"ShortName", "Cdx"}, {"CarModelName", "Alpha"},
                                   {"CountryAbbreviation", "crv"}}}}));
    Put("Metagame/Env3.tdb",
        WorldDatabase({{"Team", {{"ID", "0"}, {"LongName", "Red Kite Racing"}, {"ShortName", "Kite"}, {"Type", "0"}, {"Driver1ID", "0"},
                                 {"Driver2ID", "1"}, {"TyreManufacturer", "1"}, {"CountryAbbreviation", "abl"},
                                 {"LastSeasonResult", "3"}, {"DevelopmentEngine", "95"}}},
                       {"Team", {{"ID", "1"}, {"LongName", "Owl"}, {"Driver1ID", "5"}, {"Driver2ID", "9"}}}}));
    Put("Metagame/Env4.tdb",
        WorldDatabase({{"Track", {{"ID", "0"}, {"Name", "Mont Ridge"}, {"Abbreviation", "mon"}, {"CountryAbbreviation", "abl"},
                                  {"ParLapTime", "92.5"}, {"TimeWarpEasyQR", "0.9"}, {"TimeWarpAceGP", "1.2"}}},
                       {"Track", {{"ID", "1"}, {"Name", "Pit Test"}, {"Type", "2"}, {"Abbreviation", "pt"}}},
                       {"Track", {{"ID", "2"}, {"Name", "Lakeside"}, {"Abbreviation", "lak"}}}}));
    // The default driver, ID 0, stands last here, so the selection cursor starts at index 2.
    Put("metagame/driverSelectionOrder.txt", DriverList({5, 1, 0}));
  }

  mgWorld& StartWorld() {
    m_world = new mgWorld();
    m_world->Startup();
    return *m_world;
  }

  mgWorld* m_world = nullptr;
};
