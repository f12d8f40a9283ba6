// The car reflections' team colours over arbitrary bytes: the database the
// reflections open when they are made, beside the dictionary the content
// tools write for it; every team is then looked up by name, as each car's
// reflection is tinted.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Writer.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "fuzz/fuzz_tool.h"
#include "racerender/GX_TrackReflection.h"

namespace {

const char* const c_teamColourDictionary =
    "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n\t~TeamReflection\n\t{\n"
    "\t\tString\t\"False\"\t\"TeamName\"\t\"\"\t\"\"\n"
    "\t\tColor\t\"False\"\t\"TeamColor\"\t1 1 0 0\t\"\"\n\t}\n}\n";

// The dictionary in its binary form, as the data disc holds it.
std::string TeamColourDictionaryBytes() {
  const std::string text = c_teamColourDictionary;
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  tjDictionary d;
  {
    bqSerialiser s(in);
    if (!d.SerialiseData(s) || !s.Good()) return std::string();
  }
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    tjWriter::WriteDictionary(d, {}, s);
  }
  return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const std::string s_root = [] {
    const std::string root = FuzzToolFolder("teamcolours");
    mkdir((root + "/effects").c_str(), 0755);
    const std::string dictionary = TeamColourDictionaryBytes();
    if (dictionary.empty() || !FuzzPutFile(root + "/effects/ReflectionOfCars.bmd", dictionary)) std::abort();
    return root;
  }();
  if (!FuzzPutFile(s_root + "/effects/ReflectionOfCars.bdb", data, size)) return 0;
  FuzzUseDataRoot(s_root);
  FuzzRun([&] {
    gxReflectionOfCars reflections;
    float sum = 0.0f;
    for (const char* team : {"", "Auravel", "celtrix", "KESTRELWING", "No Such Team"}) {
      const qlColor c = reflections.TeamNameToColor(zorString(team));
      sum += c.r + c.g + c.b + c.a;
    }
    (void)sum;
    if (reflections.HasTeamColours()) FuzzParsed();
  });
  return 0;
}
