// Whole handling files over arbitrary text, loaded as the static physics
// database loads a team's car: the car file and its AI twin (each naming the
// handling file, "physicsName") read from the team's folder, then the
// handling file from the same folder through the file layer, converted, and
// copied out of the database.
#include <cstdint>
#include <list>
#include <string>

#include "car/RE_CarStaticData.h"
#include "car/RE_CarStaticPhysicsDatabase.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "fuzz/fuzz_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 17)) return 0;
  static const std::string s_root = [] {
    const std::string root = FuzzToolFolder("handling");
    mkdir((root + "/T01").c_str(), 0755);
    const std::string car = "physicsName \"fuzzcar\"\n";
    if (!FuzzPutFile(root + "/T01/car.txt", car) || !FuzzPutFile(root + "/T01/carAI.txt", car)) std::abort();
    return root;
  }();
  if (!FuzzPutFile(s_root + "/T01/fuzzcar.txt", data, size)) return 0;
  FuzzUseDataRoot(s_root);
  FuzzRun([&] {
    reCarStaticPhysicsDatabase database;
    reCarPhysicsInfo car;
    car.name = "car";
    car.directory = "T01";
    database.LoadAllCarStaticData(std::list<reCarPhysicsInfo>(1, car));
    // Looked up by the car's name (and its AI twin's), as the cars ask.
    reCarStaticData copy, ai;
    if (database.GetCarStaticData("car", &copy) && database.GetCarStaticData("carAI", &ai) && copy.Loaded())
      FuzzParsed();
  });
  return 0;
}
