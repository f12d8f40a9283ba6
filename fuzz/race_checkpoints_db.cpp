// The checkpoint lines' database form ("checkpnt.tdb") over arbitrary bytes,
// read as the race reads it with the game's dictionary "Checkpnt.tmd", then
// the lines' observers and a car's zone among them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "car/RE_Car.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "race/CO_CarRaceStatus.h"
#include "race/RE_CheckpointManager.h"
#include "race/RE_CheckpointObserver.h"

namespace {

// The dictionary build-data writes.
const char* const c_checkpointDictionary =
    "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n\t~Checkpoint\n\t{\n"
    "\t\tInteger\t\"False\"\t\"CheckpointVersion\"\t4\t\"\"\n"
    "\t\tPoint\t\"False\"\t\"CheckpointStartPosition\"\t0 0 0\t\"\"\n"
    "\t\tPoint\t\"False\"\t\"CheckpointEndPosition\"\t0 0 0\t\"\"\n"
    "\t\tInteger\t\"False\"\t\"CheckpointObserverID\"\t0\t\"\"\n"
    "\t\tInteger\t\"False\"\t\"CheckpointNumberOfLinks\"\t0\t\"\"\n"
    "\t\tInteger\t\"False\"\t\"CheckpointLink0\"\t-1\t\"\"\n"
    "\t\tInteger\t\"False\"\t\"CheckpointLink1\"\t-1\t\"\"\n"
    "\t\tInteger\t\"False\"\t\"CheckpointLink2\"\t-1\t\"\"\n"
    "\t\tInteger\t\"False\"\t\"CheckpointLink3\"\t-1\t\"\"\n"
    "\t}\n}\n";

std::string s_cpRoot;

// False comes back from whichever step fails first. mkdtemp fills in the X's within the string
// itself, so s_cpRoot is copied from it only afterwards.
bool SetupCheckpointRoot() {
  std::string pattern = FuzzTempDir() + "/z8fuzz_cp_XXXXXX";
  if (!mkdtemp(&pattern[0])) return false;
  s_cpRoot = pattern;
  FILE* f = std::fopen((s_cpRoot + "/Checkpnt.tmd").c_str(), "wb");
  if (!f) return false;
  // The result is held so that fclose runs even after a failed fputs; fclose is checked too, as
  // buffered text may fail only when it is flushed.
  const bool written = std::fputs(c_checkpointDictionary, f) >= 0;
  if (std::fclose(f) != 0 || !written) return false;
  // s_cpRoot has static lifetime, which lets a lambda without captures reach it, as atexit needs.
  // The dictionary goes first because rmdir removes only an empty directory.
  std::atexit([] {
    std::remove((s_cpRoot + "/Checkpnt.tmd").c_str());
    rmdir(s_cpRoot.c_str());
  });
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool s_ready = SetupCheckpointRoot();
  if (!s_ready) {
    std::fprintf(stderr, "race_checkpoints_db: cannot set up the data root\n");
    std::abort();
  }
  const std::string name = "checkpnt" + std::to_string(getpid()) + ".tdb";
  if (FILE* f = std::fopen((s_cpRoot + "/" + name).c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  FuzzUseDataRoot(s_cpRoot);
  FuzzInChild([&] {
    reCheckpointManager manager;
    // The dictionary comes from SetupCheckpointRoot and not from the input, so failing to load it
    // means a broken set-up and aborts; a database refused on the next line is an ordinary end.
    if (!manager.LoadTrumelDictionary("Checkpnt.tmd")) std::abort();
    if (!manager.LoadAndInitialiseFromTrumelDB(name.c_str())) return;
    FuzzParsed();
    coCPRaceObserver race(&manager);
    coCPPitObserver pit(&manager);
    manager.RegisterObserver(&race);
    manager.RegisterObserver(&pit);
    manager.InitialiseObservers();
    reCar car;
    coCarRaceStatus status;
    coAttachCarRaceStatus(&car, &status);
    manager.CalculateZone(&car);
    manager.SetTestAll(true);
    manager.UpdateForCar(&car);
  });
  // Done out here, after the child, so that the file goes even when the lambda returned early or a
  // fatal error ended the child.
  std::remove((s_cpRoot + "/" + name).c_str());
  return 0;
}
