// Engine sounds' data: engine-build writes the twelve engine files
// "Sounds/Cars/EngineNN.txt" from data/src/sounds/cars/engines.def through
// the game's own engine-data writer; acv-build writes the curve model's
// ".acv" curves from data/src/sounds/curves/curves.txt. The build-data step
// "engines" puts both in the data archive, and build-data --check sums the
// tone memory the in-game and track libraries need together.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "platform/snd/snd.h"
#include "platform/snd/snd_formats.h"
#include "sound/SO_EngineSoundData.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Turns two plain-text sources, the engine definition and the curve list, into the game's engine
// files and curve files. EngWords splits the lines for all the readers here; EngRead checks a
// whole definition before EngFileText makes one team's file from it, and EngReadCurves does the
// same for EngAcvBytes. The two commands write the results to a folder, while the build step puts
// the same bytes into the archive. The disc check stands apart: it reads finished tone libraries
// and adds up their sample memory.
struct EngFamily {
  int cylinders = 0;
  std::string description;
};

// Filled by EngRead. After a successful read, family and damping have an entry for each team,
// indexed by team ID, and each family entry is a key of families. The order of channels is the
// order of the engine data's channels.
struct EngDefinition {
  std::map<std::string, EngFamily> families;
  std::vector<std::string> channels;  // 19 roles, "-" for none
  int damping[soEngineSoundDatabase::c_typeCount] = {};
  std::string family[soEngineSoundDatabase::c_typeCount];
};

// Splits at spaces, tabs and carriage returns, except between quotes: family a 8 "Big engine"
// gives four words, the last one Big engine. A closing quote ends a word even if it is empty, so
// "" counts as a word, while runs of blanks give none. With no closing quote, the rest of the line
// becomes the last word.
std::vector<std::string> EngWords(const std::string& line) {
  std::vector<std::string> words;
  std::string w;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      if (!quoted) {
        words.push_back(w);
        w.clear();
      }
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

// Accepts a whole decimal number within lo..hi and leaves out untouched otherwise. Empty text
// needs its own test because strtol reads it as 0 with nothing left over. "7x" is refused for its
// remainder, and a number too long for a long is clamped by strtol and then fails the range.
bool EngInt(const std::string& text, int lo, int hi, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

// The tone names of a tone-library list, for the channels' check.
bool EngListTones(const std::string& path, std::set<std::string>* tones) {
  std::string text;
  if (!z8ReadHostFile(path.c_str(), &text)) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> w = EngWords(line.substr(0, line.find('#')));
    // The tone's name is the first word of its line; the source and any loop word after it do not
    // matter here.
    if (!w.empty()) tones->insert(w[0]);
  }
  return true;
}

// Family "a" and role "idle" give "eng_a_idle". The role "-" gives an empty name, which marks a
// channel without a tone.
std::string EngToneName(const std::string& family, const std::string& role) {
  return role == "-" ? std::string() : "eng_" + family + "_" + role;
}

// Reads and checks a definition; tones, when given, must hold every channel's tone.
bool EngRead(const std::string& path, const std::set<std::string>* tones, EngDefinition* def) {
  std::string text;
  if (!z8ReadHostFile(path.c_str(), &text)) {
    std::fprintf(stderr, "engine-build: cannot read %s\n", path.c_str());
    return false;
  }
  std::istringstream in(text);
  std::string line;
  int number = 0;
  std::set<int> teams;
  // Returns false each time so that a caller can print and leave in one statement. It holds number
  // by reference and so names the line being read at that moment.
  auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "engine-build: %s:%d: %s\n", path.c_str(), number, why.c_str());
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    // The cut at '#' comes before the quotes are looked at, so a '#' inside a quoted description
    // ends the line too. Without a '#', find gives npos and substr keeps the whole line.
    const std::vector<std::string> w = EngWords(line.substr(0, line.find('#')));
    if (w.empty()) continue;
    if (w[0] == "family") {
      EngFamily f;
      if (w.size() != 4 || !EngInt(w[2], 1, 16, &f.cylinders)) return refuse("family NAME CYLINDERS \"DESCRIPTION\" expected");
      f.description = w[3];
      // A family given again replaces the earlier one; only teams are checked for repeats.
      def->families[w[1]] = f;
    } else if (w[0] == "channels") {
      if (w.size() != 1 + soEngineSoundData::c_channelCount) return refuse("channels takes 19 roles (\"-\" for none)");
      def->channels.assign(w.begin() + 1, w.end());
    } else if (w[0] == "team") {
      int team = 0, damping = 0;
      if (w.size() != 4 || !EngInt(w[1], 0, soEngineSoundDatabase::c_typeCount - 1, &team))
        return refuse("team ID FAMILY DAMPING expected, ID 0..11");
      // Families are looked up as the lines are read, so a family line must come before the team
      // lines that use it.
      if (!def->families.count(w[2])) return refuse("unknown family \"" + w[2] + "\"");
      if (!EngInt(w[3], 1, 25, &damping)) return refuse("the damping size is 1..25");
      if (!teams.insert(team).second) return refuse("team " + w[1] + " given twice");
      def->family[team] = w[2];
      def->damping[team] = damping;
    } else {
      return refuse("unknown line \"" + w[0] + "\"");
    }
  }
  number = 0;
  if (def->channels.empty()) return refuse("no channels line");
  // The IDs are already known to be in range and distinct, so the count alone proves that none is
  // missing.
  if (int(teams.size()) != soEngineSoundDatabase::c_typeCount) return refuse("every team 0..11 needs a line");
  if (tones)
    for (const auto& f : def->families)
      for (const std::string& role : def->channels) {
        // Each family is checked against each role, including families that no team uses.
        const std::string tone = EngToneName(f.first, role);
        if (!tone.empty() && !tones->count(tone)) return refuse("no tone \"" + tone + "\" in the in-game library");
      }
  return true;
}

// Fills the game's own data object and lets its Serialise write the text, so the format is defined
// in one place. The at() lookup relies on EngRead having accepted the definition.
std::string EngFileText(const EngDefinition& def, int team) {
  soEngineSoundData d;
  d.m_version = 1;
  const EngFamily& f = def.families.at(def.family[team]);
  d.m_engineType = def.family[team] + ": " + f.description;
  for (int c = 0; c < soEngineSoundData::c_channelCount; ++c) d.m_channels[c] = EngToneName(def.family[team], def.channels[size_t(c)]);
  d.m_dampingBufferSize = def.damping[team];
  bqTextStringOutputStream out;
  {
    // The inner block ends the serialiser's life before the text is taken from the stream.
    bqSerialiser s(out);
    d.Serialise(s);
  }
  return out.Text();
}

// Teams count from 0 and files from 1: team 0 is Engine01.txt and team 11 is Engine12.txt.
std::string EngFileName(int team) {
  char name[32];
  std::snprintf(name, sizeof name, "Engine%02d.txt", team + 1);
  return name;
}

struct EngCurve {
  std::string name;
  std::vector<std::pair<int, int>> keys;  // (index, value)
};

bool EngReadCurves(const std::string& path, std::vector<EngCurve>* curves) {
  std::string text;
  if (!z8ReadHostFile(path.c_str(), &text)) {
    std::fprintf(stderr, "acv-build: cannot read %s\n", path.c_str());
    return false;
  }
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::vector<std::string> w = EngWords(line.substr(0, line.find('#')));
    if (w.empty()) continue;
    EngCurve c;
    c.name = w[0];
    // A name and whole pairs make an odd number of words, at least 3: "x.acv 0 10 255 200" has 5.
    // A slash is refused because the name is joined straight onto the output folder.
    bool ok = w.size() >= 3 && w.size() % 2 == 1 && z8EndsWith(c.name, ".acv") && c.name.find('/') == std::string::npos;
    for (size_t i = 1; ok && i + 1 < w.size(); i += 2) {
      int index = 0, value = 0;
      ok = EngInt(w[i], 0, 255, &index) && EngInt(w[i + 1], 0, 255, &value);
      c.keys.push_back({index, value});
    }
    if (!ok) {
      std::fprintf(stderr, "acv-build: %s:%d: NAME.acv INDEX VALUE ... expected, both 0..255\n", path.c_str(), number);
      return false;
    }
    curves->push_back(c);
  }
  return true;
}

// The curve reader's layout: two words it skips, the key count, then each
// key as (value, index); 16-bit big-endian.
std::string EngAcvBytes(const EngCurve& c) {
  // Keys (0, 10) and (255, 200) give the words 1, 0, 2, 10, 0, 200, 255. The size is 6 + 4 bytes
  // per key, 14 here.
  std::string b;
  auto word = [&](int v) {
    b += char((v >> 8) & 0xFF);
    b += char(v & 0xFF);
  };
  word(1);
  word(0);
  word(int(c.keys.size()));
  for (const auto& k : c.keys) {
    word(k.second);
    word(k.first);
  }
  return b;
}

std::string EngParent(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A bare file name gives ".", so that the path built from it stays relative instead of starting
  // at the root.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

int EngineBuild(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("engine-build");
  std::set<std::string> tones;
  const std::string list = EngParent(argv[1]) + "/../InGame.tlb.list";
  // Without the library list beside it, a definition can still be built, just with no check of its
  // tones. The build step treats the same absence as an error.
  const bool haveList = EngListTones(list, &tones);
  EngDefinition def;
  if (!EngRead(argv[1], haveList ? &tones : nullptr, &def)) return 1;
  // The result is not looked at: the folder may exist already, and one that could not be made
  // shows up as a failed write below.
  mkdir(argv[2], 0755);
  for (int t = 0; t < soEngineSoundDatabase::c_typeCount; ++t) {
    const std::string path = std::string(argv[2]) + "/" + EngFileName(t);
    if (!z8WriteHostFile(path.c_str(), EngFileText(def, t))) {
      std::fprintf(stderr, "engine-build: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: team %d, %s, damping %d\n", path.c_str(), t, def.family[t].c_str(), def.damping[t]);
  }
  return 0;
}

int AcvBuild(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("acv-build");
  std::vector<EngCurve> curves;
  // The whole list is read and checked before the first file is written.
  if (!EngReadCurves(argv[1], &curves)) return 1;
  mkdir(argv[2], 0755);
  for (const EngCurve& c : curves) {
    const std::string path = std::string(argv[2]) + "/" + c.name;
    if (!z8WriteHostFile(path.c_str(), EngAcvBytes(c))) {
      std::fprintf(stderr, "acv-build: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %zu key points\n", path.c_str(), c.keys.size());
  }
  return 0;
}

bool EngBuildData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string sounds = std::string(sourceDir) + "/src/sounds";
  struct stat st;
  // The engine and curve halves are independent, and each is skipped when its source file does not
  // exist.
  if (stat((sounds + "/cars/engines.def").c_str(), &st) == 0) {
    std::set<std::string> tones;
    if (!EngListTones(sounds + "/InGame.tlb.list", &tones)) {
      std::fprintf(stderr, "build-data: engines: cannot read %s/InGame.tlb.list\n", sounds.c_str());
      return false;
    }
    EngDefinition def;
    if (!EngRead(sounds + "/cars/engines.def", &tones, &def)) return false;
    for (int t = 0; t < soEngineSoundDatabase::c_typeCount; ++t)
      if (!out.AddArchived("sounds/Cars/" + EngFileName(t), EngFileText(def, t))) return false;
  }
  if (stat((sounds + "/curves/curves.txt").c_str(), &st) == 0) {
    std::vector<EngCurve> curves;
    if (!EngReadCurves(sounds + "/curves/curves.txt", &curves)) return false;
    for (const EngCurve& c : curves)
      if (!out.AddArchived("sounds/curves/" + c.name, EngAcvBytes(c))) return false;
  }
  return true;
}

// A race holds the in-game tones and one track's at once: together they
// must fit the sound module's nominal tone memory.
bool EngCheckToneMemory(const char*, const std::set<std::string>&) {
  const std::string sounds = g_z8CheckDiscRoot + "/Z8_DEMO/sounds";
  // False means only that the file could not be read. A damaged library returns true with all bits
  // set as its size, which the comparison below treats as not fitting.
  auto samples = [](const std::string& path, uint64_t* bytes) {
    std::string data, error;
    sndToneLibrary lib;
    if (!z8ReadHostFile(path.c_str(), &data)) return false;
    if (!sndReadToneLibrary(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &lib, &error)) {
      std::fprintf(stderr, "build-data --check: %s: %s\n", path.c_str(), error.c_str());
      *bytes = ~uint64_t(0);
      return true;
    }
    *bytes = lib.PcmBytes();
    return true;
  };
  uint64_t inGame = 0;
  if (!samples(sounds + "/InGame.tlb", &inGame)) return true;  // the manifest reports it missing
  DIR* d = opendir((sounds + "/Tracklib").c_str());
  if (!d) return true;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (z8EndsWith(e->d_name, ".tlb") || z8EndsWith(e->d_name, ".TLB")) names.push_back(e->d_name);
  closedir(d);
  // readdir promises no order; sorting makes the messages come out the same on each run.
  std::sort(names.begin(), names.end());
  bool ok = true;
  for (const std::string& n : names) {
    uint64_t track = 0;
    if (!samples(sounds + "/Tracklib/" + n, &track)) continue;
    // The marker is tested before the sum because adding to it would wrap round: all bits set plus
    // 1 is 0, which would seem to fit.
    if (inGame == ~uint64_t(0) || track == ~uint64_t(0) || inGame + track > c_sndToneMemoryBytes) {
      std::fprintf(stderr,
                   "build-data --check: sounds/InGame.tlb (%llu bytes of samples) and sounds/Tracklib/%s (%llu) "
                   "do not fit the sound module's %u bytes of tone memory together\n",
                   (unsigned long long)inGame, n.c_str(), (unsigned long long)track, unsigned(c_sndToneMemoryBytes));
      // The loop goes on, so one run names each track library that does not fit.
      ok = false;
    }
  }
  return ok;
}

const z8ToolCommand s_engineBuild("engine-build", "engine-build DEF OUTDIR",
                                  "the twelve engine files Engine01.txt ... Engine12.txt from an engine "
                                  "definition (data/src/sounds/cars/engines.def)",
                                  &EngineBuild);
const z8ToolCommand s_acvBuild("acv-build", "acv-build LIST OUTDIR",
                               "the curve model's .acv curves from lines NAME.acv INDEX VALUE ...", &AcvBuild);
const z8BuildDataStep s_engStep("engines", &EngBuildData);
const z8DiscCheck s_engCheck("toneMemory", &EngCheckToneMemory);

}  // namespace
