// Fuzz target: the binary database reader (".bdb") over a fixed dictionary
// that declares every data kind.
//
// The reader ends in a fatal error for some damaged files, as designed (a
// field its type does not declare, a path climbing out of its directory, a
// file without the "BREM" header); such a run returns to the harness
// (FuzzRun), while a crash or a sanitizer report fails the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datadict/TJ_Database.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Writer.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "platform/hostfs/pf_hostfs.h"

namespace {


const char* const c_dictionary =
    "3522\n"
    "~IncludedFiles\n{\n}\n"
    "~Dictionary\n{\n"
    "\t~Base\n\t{\n"
    "\t\tString\t\"False\"\t\"m_Name\"\t\"n\"\t\"\"\n"
    "\t\tEnum\t\"False\"\t\"m_Mode\"\t\"B\"\t\"[A,B,C]\"\n"
    "\t\tFlag\t\"False\"\t\"m_Flags\"\t\"A,C\"\t\"[A,B,C]\"\n"
    "\t\tBool\t\"False\"\t\"m_On\"\tfalse\t\"\"\n"
    "\t}\n"
    "\t~Thing\n\t{\n"
    "\t\t:Base\n"
    "\t\tInteger\t\"False\"\t\"m_Count\"\t1\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_Size\"\t2\t\"\"\n"
    "\t\tPoint\t\"False\"\t\"m_At\"\t0 0 0\t\"\"\n"
    "\t\tQuaternion\t\"False\"\t\"m_Turn\"\t1 0 0 0\t\"\"\n"
    "\t\tColor\t\"False\"\t\"m_Tint\"\t1 1 1 1\t\"\"\n"
    "\t\tLink\t\"False\"\t\"m_Next\"\t\"\"\n"
    "\t\tLinkArray\t\"False\"\t\"m_Links\"\t0\t\"\"\n"
    "\t\tFloatArray\t\"False\"\t\"m_Floats\"\t0\t\"\"\n"
    "\t\tBoolArray\t\"False\"\t\"m_Bools\"\t0\t\"\"\n"
    "\t\tVectorArray\t\"False\"\t\"m_Points\"\t0\t\"\"\n"
    "\t\tSpline\t\"False\"\t\"m_Path\"\t\"node\"\t\"\"\n"
    "\t}\n"
    "}\n";

std::string s_root;
tjDictionary* s_fuzzDictionary = nullptr;

// Once, before the first input: a data root holding the dictionary
// (databases name it "fuzz.bmd").
bool SetupTjDatabase() {
  std::string pattern = FuzzTempDir() + "/z8fuzz_tj_XXXXXX";
  if (!mkdtemp(&pattern[0])) return false;
  s_root = pattern;
  FILE* f = std::fopen((s_root + "/fuzz.tmd").c_str(), "wb");
  if (!f) return false;
  const bool written = std::fputs(c_dictionary, f) >= 0;
  if (std::fclose(f) != 0 || !written) return false;
  std::atexit([] {
    tjDictionaryManager::RemoveAllDictionaries();
    std::remove((s_root + "/fuzz.tmd").c_str());
    rmdir(s_root.c_str());
  });
  return true;
}

// Every input starts with the fuzz dictionary loaded and no other (an input
// may load more, another target in the same process may remove them all).
bool UseFuzzDictionary() {
  const std::vector<tjDictionary*>& loaded = tjDictionaryManager::s_dictionaries;
  // By name too: another target's dictionary may sit where ours was freed.
  if (loaded.size() == 1 && loaded[0] == s_fuzzDictionary &&
      tjDictionaryManager::GetDictionary("fuzz.tmd") == s_fuzzDictionary)
    return true;
  tjDictionaryManager::RemoveAllDictionaries();
  s_fuzzDictionary = tjDictionaryManager::LoadDictionary("fuzz.tmd");
  return s_fuzzDictionary != nullptr;
}

std::string InputName() { return "in" + std::to_string(getpid()) + ".bdb"; }

void ReadInputTjDatabase(const uint8_t* data, size_t size) {
  // Through the serialiser over memory, as the loaders do after opening.
  {
    bqBinaryMemoryInputStream stream(data, static_cast<int>(size));
    bqSerialiser s(stream);
    tjDatabase db;
    if (db.SerialiseDictionaryInformation(s)) db.SerialiseData(s, false);
    tjWriter::ListDatabase(db);
  }
  // And through Open on a file, flattened.
  const std::string name = InputName();
  if (FILE* f = std::fopen((s_root + "/" + name).c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    tjDatabase db;
    if (db.Open(name.c_str(), true)) FuzzParsed();
    tjWriter::ListDatabase(db);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool s_ready = SetupTjDatabase();
  if (!s_ready) {
    std::fprintf(stderr, "tj_database: cannot set up the data root\n");
    std::abort();
  }
  FuzzUseDataRoot(s_root);
  if (!UseFuzzDictionary()) {
    std::fprintf(stderr, "tj_database: cannot load the fuzz dictionary\n");
    std::abort();
  }
  FuzzRun([&] { ReadInputTjDatabase(data, size); });
  std::remove((s_root + "/" + InputName()).c_str());
  return 0;
}
