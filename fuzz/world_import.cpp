// The world import from the world state databases ("Metagame/Env*.tdb") over
// arbitrary bytes: every object made into a driver, team, track, car model
// or country record as the game's world does it (the records' own
// Trumelise), then the world validated. The dictionary and the other world
// files are built once from the shipped world source, as build-data builds
// them.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "datadict/TJ_Dictionary.h"
#include "foundation/ZOR_String.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "fuzz/fuzz_tool.h"
#include "metagame/MG_World.h"
#include "tools/z8tool/z8_world.h"

namespace {

std::string s_worldRoot;

bool SetupWorldImport() {
  s_worldRoot = FuzzToolFolder("world_import");
  std::vector<z8WorldFile> files;
  std::string error;
  if (!z8WorldBuild(Z8_FUZZ_SOURCE_ROOT "/data/src/world/world.def", &files, &error)) {
    std::fprintf(stderr, "world_import: %s\n", error.c_str());
    return false;
  }
  // The game names the folder in two spellings; host files are found
  // whatever their case, so one folder holds both.
  mkdir((s_worldRoot + "/Metagame").c_str(), 0755);
  for (const z8WorldFile& f : files) {
    const std::string& path = f.gamePath;
    if (path.compare(0, 9, "Metagame/") != 0 && path.compare(0, 9, "metagame/") != 0) continue;
    // The scenarios' dictionary, which every world reads when made, is not
    // the import's: left out, the world is made without reading it.
    if (zorStringCompareNoCase(path.c_str() + 9, "scenario.tmd") == 0) continue;
    if (!FuzzPutFile(s_worldRoot + "/Metagame/" + path.substr(9), f.bytes)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 17)) return 0;
  static const bool s_ready = SetupWorldImport();
  if (!s_ready) {
    std::fprintf(stderr, "world_import: cannot set up the data root\n");
    std::abort();
  }
  if (!FuzzPutFile(s_worldRoot + "/Metagame/in.tdb", data, size)) return 0;
  FuzzUseDataRoot(s_worldRoot);
  // The world's dictionary stays loaded from one input to the next (as in
  // the game, where all four files share it); whatever a run added goes.
  // (Another target in the same process may have removed it.) Named with a
  // '/' so that it is the dictionary the files include, not read again.
  static tjDictionary* s_dictionary = nullptr;
  const std::vector<tjDictionary*>& loaded = tjDictionaryManager::s_dictionaries;
  // By name too: another target's dictionary may sit where ours was freed.
  if (loaded.size() != 1 || loaded[0] != s_dictionary ||
      tjDictionaryManager::GetDictionary("Metagame/World.tmd") != s_dictionary) {
    tjDictionaryManager::RemoveAllDictionaries();
    s_dictionary = tjDictionaryManager::LoadDictionary("Metagame/World.tmd");
    if (!s_dictionary) {
      std::fprintf(stderr, "world_import: cannot load the world's dictionary\n");
      std::abort();
    }
  }
  std::unique_ptr<mgWorld> world;
  FuzzRun(
      [&] {
        world.reset(new mgWorld);
        world->ImportWorldState("Metagame\\in.tdb");
        const bool any = world->GetDriverCount() + world->GetTeamCount() + world->GetTrackCount() +
                             world->GetCarModelCount() + world->GetCountryCount() >
                         0;
        world->Validate();
        if (any) FuzzParsed();
      },
      [&](bool) {
        world.reset();
        while (tjDictionaryManager::s_dictionaries.size() > 1)
          tjDictionaryManager::RemoveDictionary(tjDictionaryManager::s_dictionaries.back());
      });
  return 0;
}
