// z8tool world-build and the "world" build-data step: the world source
// turned into the world dictionary and databases, the selection order, the
// scenario dictionary, and each track's grid and reference lap, all written
// through the game's own writers (format in z8_world.h).
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Object.h"
#include "datadict/TJ_Writer.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_Time.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_RecordManager.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/circuit/CI_CircuitLine.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8_world.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The declared fields of a dictionary type: kind (L integer, F float, S
// string, P point, Q quaternion), name and default as the dictionary writes it.
struct FieldDecl {
  char kind;
  const char* name;
  // Kept as text, since DictionaryText puts it into the dictionary unchanged; strings stand here
  // without their quotes, which are added there.
  const char* value;
};
struct TypeDecl {
  const char* name;
  std::vector<FieldDecl> fields;
};

// Every field the world's records read, with the records' defaults, and the
// ones the world data carries unread.
const std::vector<TypeDecl>& WorldTypes() {
  // One table serves three uses: DictionaryText writes it out, Parse accepts a key only if it is
  // listed here or in ExtraKey, and Fields drops whatever is not listed. A field added here is
  // therefore at once part of the dictionary and allowed in the source, unless DerivedField names
  // it.
  static const std::vector<TypeDecl> types = {
      {"Country", {{'L', "ID", "-1"}, {'S', "LongName", ""}, {'S', "Name", ""}, {'S', "ShortName", ""},
                   {'S', "Possessive", ""}}},
      {"CarModel", {{'L', "ID", "-1"}, {'S', "Name", ""}, {'S', "Directory", ""}, {'S', "Filename", ""}}},
      {"Driver",
       {{'L', "ID", "-1"}, {'S', "LongName", ""}, {'S', "Name", ""}, {'S', "ShortName", ""}, {'L', "Status", "0"},
        {'S', "CarModelName", ""}, {'S', "CountryAbbreviation", ""}, {'F', "Talent", "1"},
        {'F', "Concentration", "1"}, {'F', "WetWeatherSkill", "1"}, {'F', "Aggression", "1"}}},
      {"Team",
       {{'L', "ID", "-1"}, {'S', "LongName", ""}, {'S', "Name", ""}, {'S', "ShortName", ""}, {'L', "Type", "2"},
        {'L', "LastSeasonResult", "-1"}, {'L', "PitPositionIndex", "-1"}, {'L', "Driver1ID", "-1"},
        {'L', "Driver2ID", "-1"}, {'L', "TyreManufacturer", "0"}, {'S', "CountryAbbreviation", ""},
        {'S', "Sponsor", ""}, {'F', "DevelopmentEngine", "100"}, {'F', "DevelopmentSuspension", "100"},
        {'F', "DevelopmentAerodynamics", "100"}, {'F', "DevelopmentPitCrew", "100"},
        {'F', "DevelopmentLaunchControl", "100"}}},
      {"Track",
       {{'L', "ID", "-1"},
        {'S', "Name", ""},
        {'L', "Type", "3"},
        {'S', "Abbreviation", ""},
        {'S', "Model", ""},
        {'S', "CountryAbbreviation", ""},
        {'F', "Length", "0"},
        {'F', "ParLapTime", "90"},
        {'L', "FullRaceLapCount", "-1"},
        {'S', "CountryNameAdjective", ""},
        {'S', "CountryNameNoun", ""},
        {'F', "ShortcutPointMax", "0"},
        {'F', "ShortcutPointsDeductedPerLap", "0"},
        {'F', "ArcadeTimeExtension0", "0"},
        {'F', "ArcadeTimeExtension1", "0"},
        {'F', "ArcadeTimeExtension2", "0"},
        {'F', "ArcadeStartingTime", "0"},
        {'F', "LightningProbability", "0.2"},
        {'F', "TimeWarpEasyQR", "1"},
        {'F', "TimeWarpMediumQR", "1"},
        {'F', "TimeWarpHardQR", "1"},
        {'F', "TimeWarpAceQR", "1"},
        {'F', "TimeWarpEasyGP", "1"},
        {'F', "TimeWarpMediumGP", "1"},
        {'F', "TimeWarpHardGP", "1"},
        {'F', "TimeWarpAceGP", "1"},
        {'F', "TimeWarpGridStart", "1"},
        {'F', "TimeWarpFullLengthQR", "1"},
        {'F', "TimeWarpFullLengthGP", "1"},
        {'S', "GrandPrixName", ""},
        {'L', "CountryID", "-1"},
        {'L', "ParLapTimeMinutes", "1"},
        {'L', "ParLapTimeSeconds", "30"},
        {'L', "ParLapTimeMilliseconds", "0"},
        {'F', "WeatherMean", "0"},
        {'F', "WeatherVariability", "0"}}},
  };
  return types;
}

// The types scenario databases are read with.
const std::vector<TypeDecl>& ScenarioTypes() {
  // Used only to make the scenario dictionary. The point and quaternion kinds occur here and not
  // in the world's types, which is why MakeObject needs to set only integers, floats and strings.
  static const std::vector<TypeDecl> types = {
      {"SimpleRace", {{'S', "GameType", "None"}, {'S', "TrackAbbreviation", ""}, {'L', "LapLimit", "-1"},
                      {'L', "EntrantCount", "0"}, {'L', "Link", "0"}, {'F', "StartWarp", "1"},
                      {'L', "InitialSession", "-1"}}},
      {"TimetrialRace", {{'S', "TrackName", ""}}},
      {"Entrant", {{'S', "DriverSurname", ""}, {'S', "DriverMaidenName", ""}, {'L', "EntrantType", "1"},
                   {'S', "CarModelName", ""}, {'L', "PlayerIndex", "1"}, {'S', "PlayerName", ""},
                   {'P', "Position", "0 0 0"}, {'Q', "Orientation", "1 0 0 0"}, {'P', "Velocity", "0 0 0"},
                   {'L', "GridPosition", "-1"}}},
  };
  return types;
}

// Compares names with case and returns null for an unknown type; the pointer stays good because
// the tables it is called on are static.
const TypeDecl* FindType(const std::vector<TypeDecl>& types, const std::string& name) {
  for (const TypeDecl& t : types)
    if (name == t.name) return &t;
  return nullptr;
}

// Null means the type does not declare the field, which Parse turns into an error and Fields into
// a silent skip.
const FieldDecl* FindField(const TypeDecl& type, const std::string& name) {
  for (const FieldDecl& f : type.fields)
    if (name == f.name) return &f;
  return nullptr;
}

// Builds the dictionary as text rather than object by object, so that the game's own reader makes
// the real thing from it. The field {'F', "Talent", "1"} becomes the line Float "False" "Talent" 1
// "" with tabs between some of its parts.
std::string DictionaryText(const std::vector<TypeDecl>& types) {
  std::string out = "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n";
  for (const TypeDecl& t : types) {
    out += std::string("\t~") + t.name + "\n\t{\n";
    for (const FieldDecl& f : t.fields) {
      const char* kind = f.kind == 'L' ? "Integer" : f.kind == 'F' ? "Float" : f.kind == 'S' ? "String"
                                                   : f.kind == 'P' ? "Point" : "Quaternion";
      // Only strings are quoted; an empty string default has to appear as "" or the line would be
      // one item short.
      const std::string value = f.kind == 'S' ? std::string("\"") + f.value + "\"" : f.value;
      out += std::string("\t\t") + kind + "\t\"False\"\t\"" + f.name + "\"\t" + value + "\t\"\"\n";
    }
    out += "\t}\n";
  }
  return out + "}\n";
}

// A dictionary made from its declarations and held by the manager under
// name (its base name), so databases built now resolve their types.
tjDictionary* MakeDictionary(const std::vector<TypeDecl>& types, const char* name) {
  // Runs the generated text through the dictionary reader and returns null if that fails. On
  // success the dictionary is in the manager, and the caller must take it out again with
  // RemoveDictionary, as Build does for both of its dictionaries.
  const std::string text = DictionaryText(types);
  bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
  tjDictionary* d = new tjDictionary();
  bool ok;
  {
    bqSerialiser s(in);
    ok = d->SerialiseData(s) && s.Good();
  }
  if (!ok) {
    delete d;
    return nullptr;
  }
  d->SetFileName(zorString(name));
  tjDictionaryManager::AddDictionary(d);
  return d;
}

std::string WrittenDictionary(const tjDictionary& d) {
  bqTextStringOutputStream out;
  {
    // The serialiser lives in an inner block so that it is destroyed before the text is taken; the
    // other writing functions here follow the same pattern.
    bqSerialiser s(out);
    tjWriter::WriteDictionary(d, {}, s);
  }
  return out.Text();
}

// ---- The source ----

struct Record {
  std::string type;
  int id = -1;
  int line = 0;
  // The words after each key, still as text. Most keys hold one word, CarModel two, Colour three
  // and Grid as many as the line gives, possibly none.
  std::map<std::string, std::vector<std::string>> values;
  // Source line of each key, for messages. Keys that Check or Build fills in have no entry here,
  // so look a key up only if the source must have given it.
  std::map<std::string, int> lines;
  // A track's default lap records: name, team id, seconds; and their lines.
  std::vector<std::vector<std::string>> lapRecords;
  // Runs parallel to lapRecords: entry i is the line of lap record i, so the two must grow
  // together.
  std::vector<int> lapRecordLines;

  bool Has(const std::string& key) const { return values.count(key) != 0; }
  // Returns the first word, or an empty string when the key is missing or has no words. A missing
  // key and one given as "" look alike here; ask Has where the difference matters.
  std::string Get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() || it->second.empty() ? std::string() : it->second[0];
  }
};

struct WorldSource {
  std::string name;  // for messages
  // Check keeps pointers to these elements in World, so the vector must not grow or be copied away
  // once Check has run.
  std::vector<Record> records;
  std::vector<int> order;
  // Zero means no Order was read, which works because line numbers start at 1.
  int orderLine = 0;
};

bool Fail(std::string* error, const std::string& message) {
  *error = message;
  // Always false, so a caller can set the message and leave in one statement.
  return false;
}

// Gives the place as name and line, such as "world.def:12: ", ready for the message to follow.
std::string At(const WorldSource& src, int line) { return src.name + ":" + std::to_string(line) + ": "; }

// Splits on white space, with quotes holding blanks and # together in one word. A # begins a
// comment only where a word could begin: in "a #b" it does, in "a#b" it is part of the word. There
// is no escape for a quote inside quotes, and false is returned only when a quote is left open.
bool SplitLine(const std::string& line, std::vector<std::string>* words) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '#') break;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      // Takes what lies between the quotes, which may be nothing: "" gives an empty word, not a
      // missing one, so it counts as a value.
      words->push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      size_t end = i;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != '"') ++end;
      // A bare word also ends at a quote, so ab"c d" splits into ab and c d. The quote itself is
      // left for the next round.
      words->push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

// Accepts the text only if strtol uses all of it, so "12x" and "" are refused. The limits are
// symmetric, which leaves out -2147483648, and they also hold where long is wider than int. On
// failure *v keeps its old value.
bool ParseInt(const std::string& text, int* v) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not reset it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || n < -2147483647L || n > 2147483647L) return false;
  *v = static_cast<int>(n);
  return true;
}

bool ParseFloat(const std::string& text, float* v) {
  if (text.empty()) return false;
  char* end = nullptr;
  const float f = std::strtof(text.c_str(), &end);
  // The finite test refuses "inf" and "nan", which strtof reads, and numbers too large for a
  // float, which it returns as infinity. *v is unchanged on failure, which lets callers preset a
  // default.
  if (*end != '\0' || !std::isfinite(f)) return false;
  *v = f;
  return true;
}

// A team's car model lives in "Teams/Tnn", nn its team id.
std::string TeamDirectory(int id) {
  char text[16];
  // Pads to two digits: team 3 gives "Teams/T03" and team 11 "Teams/T11".
  std::snprintf(text, sizeof text, "Teams/T%02d", id);
  return text;
}

// Keys a record may carry besides its type's fields, and fields it may not.
bool ExtraKey(const std::string& type, const std::string& key, size_t* count) {
  *count = 1;
  // The comma expression sets the expected number of words and returns true in one go. A count of
  // 0, as for Grid, means any number is allowed.
  if (type == "Team" && key == "CarModel") return (*count = 2), true;
  if (type == "Team" && key == "Colour") return (*count = 3), true;  // the car reflections' tint (track step)
  if (type == "Track" && key == "Circuit") return true;
  if (type == "Track" && key == "Grid") return (*count = 0), true;
  return false;
}
// These fields are declared but filled in here: ID from the record's header, CarModelName from the
// driver's team, Length from the circuit. Parse refuses them in the source, so there is one origin
// for each.
bool DerivedField(const std::string& type, const std::string& key) {
  return key == "ID" || (type == "Driver" && key == "CarModelName") || (type == "Track" && key == "Length");
}

// Reads line by line and stops at the first error. A line that begins in the first column opens a
// record or gives the Order; an indented line belongs to the record above it. Values are tested
// against their field's kind but stored as text, and rules that span records are left to Check,
// which needs them all read.
bool Parse(const std::string& text, WorldSource* src, std::string* error) {
  size_t from = 0;
  int number = 0;
  Record* current = nullptr;
  std::vector<std::string> words;
  // With <= the last line is read even without a newline at its end. A text that does end in one
  // gives an extra empty line, which is skipped as having no words.
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    ++number;
    // Lets a source with CR LF line ends read the same as one with LF alone.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!SplitLine(line, &words)) return Fail(error, At(*src, number) + "a quoted value does not end");
    if (words.empty()) continue;
    // line[0] exists because a line without words has already been skipped. The indent alone
    // decides, so an indented Team is looked up as a field and not taken as a header.
    const bool header = !std::isspace(static_cast<unsigned char>(line[0]));
    const std::string& key = words[0];
    if (header && key == "Order") {
      if (src->orderLine) return Fail(error, At(*src, number) + "a second Order");
      src->orderLine = number;
      for (size_t i = 1; i < words.size(); ++i) {
        int id;
        if (!ParseInt(words[i], &id)) return Fail(error, At(*src, number) + "Order takes driver ids");
        src->order.push_back(id);
      }
      // Order is no record, so an indented line after it must not fall to the record before it;
      // with no current record it is refused.
      current = nullptr;
      continue;
    }
    if (header) {
      if (key != "Country" && key != "Team" && key != "Driver" && key != "Track")
        return Fail(error, At(*src, number) + "unknown record " + key);
      Record r;
      r.type = key;
      r.line = number;
      if (words.size() != 2 || !ParseInt(words[1], &r.id))
        return Fail(error, At(*src, number) + key + " takes one id");
      src->records.push_back(r);
      // Taken afresh after each push_back, since growth may move the records and leave an older
      // pointer dangling.
      current = &src->records.back();
      continue;
    }
    if (!current) return Fail(error, At(*src, number) + key + " stands outside a record");
    // Handled ahead of the ordinary keys because it may be repeated within a track, while the
    // others are refused the second time. Four words are the key and its three values.
    if (current->type == "Track" && key == "Record") {
      if (words.size() != 4) return Fail(error, At(*src, number) + "Record takes a name, a team id and seconds");
      current->lapRecords.emplace_back(words.begin() + 1, words.end());
      current->lapRecordLines.push_back(number);
      continue;
    }
    // Never null here: the header test lets in four types, and all four are in WorldTypes.
    const TypeDecl* type = FindType(WorldTypes(), current->type);
    size_t count = 1;
    const bool extra = ExtraKey(current->type, key, &count);
    if (!extra && (!FindField(*type, key) || DerivedField(current->type, key)))
      return Fail(error, At(*src, number) + current->type + " has no field " + key);
    // The key itself is not counted. An unquoted name of two words thus fails as two values where
    // one is wanted, and a count of 0 skips the test.
    if (count && words.size() - 1 != count)
      return Fail(error, At(*src, number) + key + " takes " + std::to_string(count) + " value" + (count > 1 ? "s" : ""));
    if (current->Has(key)) return Fail(error, At(*src, number) + key + " given twice");
    // Checking integers and floats now lets Check ignore ParseInt's result where a key is known to
    // be given. The extra keys have no declared kind, so their words are looked at later or simply
    // carried.
    if (const FieldDecl* f = extra ? nullptr : FindField(*type, key)) {
      int i;
      float v;
      if (f->kind == 'L' && !ParseInt(words[1], &i)) return Fail(error, At(*src, number) + key + " takes an integer");
      if (f->kind == 'F' && !ParseFloat(words[1], &v)) return Fail(error, At(*src, number) + key + " takes a number");
    }
    current->values[key].assign(words.begin() + 1, words.end());
    current->lines[key] = number;
  }
  return true;
}

// ---- The season's rules ----

bool LettersAndDigits(const std::string& s) {
  // Refused when empty, so the callers get the test for a missing name along with it.
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Used on both sides of comparisons, so names and abbreviations that differ only in case count as
// the same.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "First Surname": two words of letters, each capitalised.
bool PlainName(const std::string& s) {
  // Exactly one blank is allowed: "Ab Cd" passes, while "Ab", "Ab C Cd" and "ab Cd" fail. A hyphen
  // or apostrophe fails too, since every character must be a letter.
  const size_t blank = s.find(' ');
  if (blank == std::string::npos || s.find(' ', blank + 1) != std::string::npos) return false;
  for (const std::string& w : {s.substr(0, blank), s.substr(blank + 1)}) {
    if (w.empty() || !std::isupper(static_cast<unsigned char>(w[0]))) return false;
    for (char c : w)
      if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

struct World {
  // Keyed by id, so a loop over a table runs in ascending id whatever the order in the source, and
  // Build numbers its objects by that. The pointers refer to records owned by the WorldSource,
  // which must outlive this.
  std::map<int, Record*> countries, teams, drivers, tracks;
  // Driver id to team id, filled while teams are checked; the driver, Grid and Order checks read
  // it and so have to come after.
  std::map<int, int> teamOfDriver;
};

// Fills the tables from all the records first, so records may name others that stand later in the
// source. Then it checks countries, teams, drivers, the track and the Order, each stage leaning on
// the ones before. It also completes the records with defaults and derived values, so Build must
// run on a source that has passed here.
bool Check(WorldSource& src, World* w, std::string* error) {
  std::set<std::string> countryAbbreviations;
  for (Record& r : src.records) {
    // The last branch can stand for Track without a test, because Parse lets in no fifth type.
    std::map<int, Record*>& table = r.type == "Country" ? w->countries : r.type == "Team" ? w->teams
                                   : r.type == "Driver" ? w->drivers : w->tracks;
    const int capacity = r.type == "Country" ? mgWorld::c_countryCapacity : r.type == "Team" ? mgWorld::c_teamCapacity
                         : r.type == "Driver" ? mgWorld::c_driverCapacity : mgWorld::c_trackCapacity;
    if (r.id < 0 || r.id >= capacity)
      return Fail(error, At(src, r.line) + r.type + " id " + std::to_string(r.id) + " is outside 0-" +
                             std::to_string(capacity - 1));
    if (table.count(r.id)) return Fail(error, At(src, r.line) + "a second " + r.type + " " + std::to_string(r.id));
    table[r.id] = &r;
  }
  for (auto& c : w->countries) {
    const std::string a = Upper(c.second->Get("ShortName"));
    // The ShortName is what other records give as CountryAbbreviation, so it must be present and,
    // without regard to case, unique.
    if (a.empty() || !countryAbbreviations.insert(a).second)
      return Fail(error, At(src, c.second->line) + "Country needs a ShortName of its own");
  }
  auto country = [&](const Record& r) {
    // Leaving out the abbreviation is allowed; one that is given must match a country's ShortName.
    return !r.Has("CountryAbbreviation") || countryAbbreviations.count(Upper(r.Get("CountryAbbreviation")));
  };

  // Teams 0-11, each with its car model and two drivers.
  const int teamCount = mgWorld::c_teamCapacity;
  std::set<int> results;
  std::set<std::string> modelNames, modelFiles, teamShortNames;
  // Ids above the capacity were refused earlier, so once this loop passes the teams are exactly 0
  // to teamCount - 1.
  for (int id = 0; id < teamCount; ++id)
    if (!w->teams.count(id)) return Fail(error, src.name + ": no Team " + std::to_string(id));
  for (auto& t : w->teams) {
    Record& r = *t.second;
    const std::string at = At(src, r.line) + "Team " + std::to_string(r.id) + ": ";
    // The dictionary's own default for Type is 2 and for the pit position -1, neither of which
    // passes below, so a source that leaves them out gets the accepted values written in.
    if (!r.Has("Type")) r.values["Type"] = {"0"};
    if (!r.Has("PitPositionIndex")) r.values["PitPositionIndex"] = {std::to_string(r.id)};
    int v;
    ParseInt(r.Get("Type"), &v);
    if (v != 0) return Fail(error, at + "Type must be 0");
    ParseInt(r.Get("PitPositionIndex"), &v);
    if (v != r.id) return Fail(error, at + "PitPositionIndex must be the team's id");
    // The insert stands last so that only a value in range enters the set. Every team has a
    // different value from 1 to teamCount, so together they use each one once.
    if (!r.Has("LastSeasonResult") || !ParseInt(r.Get("LastSeasonResult"), &v) || v < 1 || v > teamCount ||
        !results.insert(v).second)
      return Fail(error, at + "LastSeasonResult must be 1-12, each once");
    if (!r.Has("TyreManufacturer") || !ParseInt(r.Get("TyreManufacturer"), &v) || (v != 0 && v != 1))
      return Fail(error, at + "TyreManufacturer must be 0 or 1");
    for (const char* k : {"DevelopmentEngine", "DevelopmentSuspension", "DevelopmentAerodynamics",
                          "DevelopmentPitCrew", "DevelopmentLaunchControl"}) {
      // A key left out counts as 100, the dictionary's default, and passes; both ends of the range
      // are allowed.
      float f = 100.0f;
      if (r.Has(k)) ParseFloat(r.Get(k), &f);
      if (f < 90.0f || f > 110.0f) return Fail(error, at + k + " must be 90-110");
    }
    if (!r.Has("CarModel")) return Fail(error, at + "no CarModel");
    // Indexing [0] and [1] is sound because Parse insisted on two words for CarModel. The
    // comparison ignores case, so "Car" and "CAR" collide.
    if (!modelNames.insert(Upper(r.values["CarModel"][0])).second || r.values["CarModel"][0].empty())
      return Fail(error, at + "the car model's name is another team's");
    if (!modelFiles.insert(Upper(r.values["CarModel"][1])).second || r.values["CarModel"][1].empty())
      return Fail(error, at + "the car model's file name is another team's");
    // Without a ShortName the LongName is tested in its place, and must then itself be letters and
    // digits with no blank.
    const std::string shortName = Upper(r.Has("ShortName") ? r.Get("ShortName") : r.Get("LongName"));
    if (!LettersAndDigits(shortName) || !teamShortNames.insert(shortName).second)
      return Fail(error, at + "ShortName must be letters and digits, and its own");
    if (!country(r)) return Fail(error, at + "no country " + r.Get("CountryAbbreviation"));
    int d1 = -1, d2 = -1;
    // A missing key reads as an empty string, which ParseInt refuses, so this covers absent ids as
    // well as one driver named twice.
    if (!ParseInt(r.Get("Driver1ID"), &d1) || !ParseInt(r.Get("Driver2ID"), &d2) || d1 == d2)
      return Fail(error, at + "needs two drivers");
    for (int d : {d1, d2}) {
      if (!w->drivers.count(d)) return Fail(error, at + "names no Driver " + std::to_string(d));
      // A driver can be claimed once. With two different drivers for each of the 12 teams, that
      // makes 24 claimed drivers in all.
      if (w->teamOfDriver.count(d))
        return Fail(error, at + "Driver " + std::to_string(d) + " is in team " + std::to_string(w->teamOfDriver[d]));
      w->teamOfDriver[d] = r.id;
    }
  }

  // Drivers 0-23, each in a team, drives its team's car model.
  const int driverCount = 2 * teamCount;
  std::set<std::string> driverShortNames;
  for (int id = 0; id < driverCount; ++id)
    if (!w->drivers.count(id)) return Fail(error, src.name + ": no Driver " + std::to_string(id));
  for (auto& d : w->drivers) {
    Record& r = *d.second;
    const std::string at = At(src, r.line) + "Driver " + std::to_string(r.id) + ": ";
    // This also catches a driver beyond the 24 wanted, since the teams have places for just that
    // many.
    if (!w->teamOfDriver.count(r.id)) return Fail(error, at + "in no team");
    if (!PlainName(r.Get("Name"))) return Fail(error, at + "Name must be \"First Surname\"");
    // The dictionary's default would be an empty LongName, so the Name is copied in unless the
    // source gives one.
    if (!r.Has("LongName")) r.values["LongName"] = {r.Get("Name")};
    const std::string shortName = Upper(r.Get("ShortName"));
    if (!LettersAndDigits(shortName) || !driverShortNames.insert(shortName).second)
      return Fail(error, at + "ShortName must be letters and digits, and its own");
    if (!country(r)) return Fail(error, at + "no country " + r.Get("CountryAbbreviation"));
    // Copied from the first word of the team's CarModel, the same text Build gives the CarModel
    // object as its Name, so the two match exactly.
    r.values["CarModelName"] = {w->teams[w->teamOfDriver[r.id]]->values["CarModel"][0]};
  }

  // The one track, and its grid.
  if (w->tracks.size() != 1 || !w->tracks.count(8))
    return Fail(error, src.name + ": the one track stands at id 8");
  for (auto& t : w->tracks) {
    Record& r = *t.second;
    const std::string at = At(src, r.line) + "Track " + std::to_string(r.id) + ": ";
    // Preset to the dictionary's default, so a track without a Type passes.
    int type = 3;
    if (r.Has("Type")) ParseInt(r.Get("Type"), &type);
    if (Upper(r.Get("Abbreviation")) != "RSM" || Upper(r.Get("Model")) != "RSM" || type != 3)
      return Fail(error, at + "must be RSM of type 3 with the model RSM");
    if (!country(r)) return Fail(error, at + "no country " + r.Get("CountryAbbreviation"));
    float par = 0.0f;
    // A first, coarse range. Build compares the value again with the racing line's lap time, which
    // is not known until the circuit has been loaded.
    if (!r.Has("ParLapTime") || !ParseFloat(r.Get("ParLapTime"), &par) || par < 1.0f || par > 600.0f)
      return Fail(error, at + "ParLapTime must be 1-600 seconds");
    // The name becomes the last part of a path in Build, and letters and digits keep it to a
    // single part of that path.
    if (!r.Has("Circuit") || !LettersAndDigits(r.Get("Circuit"))) return Fail(error, at + "no Circuit");
    std::set<int> seen;
    // Indexing makes an empty list when the source has no Grid; the count after the loop then
    // refuses it.
    for (const std::string& g : r.values["Grid"]) {
      int id;
      if (!ParseInt(g, &id) || !w->drivers.count(id) || !seen.insert(id).second)
        return Fail(error, at + "Grid " + g + " is no driver, or twice");
      if (w->teamOfDriver[id] == c_z8WorldUnracedTeam) return Fail(error, at + "Grid holds driver " + g + " of team 8");
    }
    // Of 24 drivers, the two of the unraced team were refused in the loop and repeats as well, so
    // 22 different ids can only be all the racing ones.
    if (seen.size() != static_cast<size_t>(driverCount - 2)) return Fail(error, at + "Grid must hold the 22 racing drivers");
    // Default lap records: a world team's, fastest first (their range
    // against the par lap is checked once the par lap is).
    float previous = 0.0f;
    for (size_t i = 0; i < r.lapRecords.size(); ++i) {
      const std::vector<std::string>& rec = r.lapRecords[i];
      const std::string where = At(src, r.lapRecordLines[i]) + "Record: ";
      int team;
      float seconds;
      if (rec[0].empty()) return Fail(error, where + "no name");
      if (!ParseInt(rec[1], &team) || !w->teams.count(team)) return Fail(error, where + "no team " + rec[1]);
      if (!ParseFloat(rec[2], &seconds)) return Fail(error, where + "seconds must be a number");
      // The game keeps whole milliseconds of the float it reads: a time it
      // would show otherwise than written is refused.
      const long long written = std::llround(std::strtod(rec[2].c_str(), nullptr) * 1000.0);
      // The expected count is worked out in double from the text, 81.5 giving 81500, and compared
      // with what the game's time type makes of the float.
      if (reTime(seconds).TotalMilliseconds() != written)
        return Fail(error, where + rec[2] + " s reads back as " +
                               std::to_string(double(reTime(seconds).TotalMilliseconds()) / 1000.0).substr(0, 7) +
                               " s; give a time the game keeps to the millisecond");
      // Equal times pass; only a record faster than the one above it is refused.
      if (seconds < previous) return Fail(error, where + "records stand fastest first");
      previous = seconds;
    }
    if (r.lapRecords.size() > 5) return Fail(error, at + "at most 5 Record lines (the tables hold five)");
  }

  // The order: every driver once, the racing ones first, the default driver leading.
  if (!src.orderLine) return Fail(error, src.name + ": no Order");
  std::set<int> seen;
  for (size_t i = 0; i < src.order.size(); ++i) {
    const int id = src.order[i];
    if (!w->drivers.count(id) || !seen.insert(id).second)
      return Fail(error, At(src, src.orderLine) + "Order: " + std::to_string(id) + " is no driver, or twice");
    // Two conditions that must agree: the driver is of the unraced team, and the position is 22 or
    // later. A racing driver at index 22 gives false and true, which differ, and is refused; so is
    // an unraced one at index 5.
    if ((w->teamOfDriver[id] == c_z8WorldUnracedTeam) != (i >= static_cast<size_t>(driverCount - 2)))
      return Fail(error, At(src, src.orderLine) + "Order: the 22 racing drivers come first, team 8's last");
  }
  // Every id seen was a known driver and different from the rest, so reaching 24 means none is
  // left out. It also guarantees that order[0] exists for the next check.
  if (seen.size() != static_cast<size_t>(driverCount))
    return Fail(error, At(src, src.orderLine) + "Order must name every driver");
  const std::string defaultName =
      Upper(std::string(mgWorld::c_defaultDriverFirstName) + " " + mgWorld::c_defaultDriverSurname);
  if (Upper(w->drivers[src.order[0]]->Get("Name")) != defaultName)
    return Fail(error, At(src, src.orderLine) + "Order must begin with the default driver " + defaultName);
  return true;
}

// ---- Writing ----

// One database object of the type, with the record's values over the
// template's defaults.
tjObject* MakeObject(const char* type, unsigned short objectId, const std::map<std::string, std::string>& values) {
  // Copies the template of the type, so a dictionary that declares it must be held by the manager
  // at this point. Fields not in values keep the template's defaults.
  tjObject* o = tjDictionaryManager::GetObject(zorString(type))->Clone(0);
  o->SetId(objectId);
  for (const auto& v : values) {
    tjData* d = o->GetData(zorString(v.first.c_str()));
    if (!d) continue;
    int i = 0;
    float f = 0.0f;
    // The kind comes from the copied field and not from the text. A value that does not parse
    // leaves the default in place without an error, which is why numbers are checked before they
    // get here.
    if (d->GetKind() == tjDataKind_Long && ParseInt(v.second, &i)) d->SetDataLong(i);
    if (d->GetKind() == tjDataKind_Float && ParseFloat(v.second, &f)) d->SetDataFloat(f);
    if (d->GetKind() == tjDataKind_String) d->SetDataString(zorString(v.second.c_str()));
  }
  return o;
}

// Reduces a record to one word for each declared field. CarModel, Colour, Circuit and Grid are not
// fields of their types and drop out here; Build takes what it needs of them from the record.
std::map<std::string, std::string> Fields(const Record& r) {
  std::map<std::string, std::string> out;
  const TypeDecl& type = *FindType(WorldTypes(), r.type);
  for (const auto& v : r.values)
    if (FindField(type, v.first) && !v.second.empty()) out[v.first] = v.second[0];
  // Set last and from the header, since the source cannot give an ID as a field.
  out["ID"] = std::to_string(r.id);
  return out;
}

std::string WrittenDatabase(tjDatabase& db) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    // The database refers to its dictionary by file name alone, matching the World.tmd that Build
    // files in the same Metagame folder.
    tjWriter::WriteDatabase(db, {zorString("World.tmd")}, false, s);
  }
  return out.Text();
}

// Serves both the selection order and the starting grids, which share one file form; the order of
// the ids is kept.
std::string DriverListFile(std::vector<int32_t> ids) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    mgSerialiseDriverList(s, ids, zorString("world"));
  }
  return out.Text();
}

// The reference lap: a car along the racing line at its lap's speeds
// (steady acceleration between nodes) from the start line, slowed evenly to
// take the par, sampled each second; its lap time is the par.
std::string ReferenceLap(const ciRaceLine& line, float parLapTime) {
  mgCarTransforms lap(180, reTime(1.0f));
  const int n = line.Count();
  const float lineTime = line.LapTime();
  // Factor by which the lap is stretched. A line lap of 80 s and a par of 88 s give 1.1; a par no
  // longer than the line's lap leaves it at 1, so the car is never sped up.
  const float slow = lineTime > 0.0f && parLapTime > lineTime ? parLapTime / lineTime : 1.0f;
  // Time and distance at node j, the start of the current segment; both are advanced together with
  // j and so always belong to the same node.
  float t0 = 0.0f, travelled = 0.0f;
  int j = 0;
  for (int second = 0; j < n; ++second) {
    // Turns real seconds into time on the unslowed line: at a factor of 1.1, second 11 looks at
    // line time 10.
    const float t = static_cast<float>(second) / slow;
    // Passes every segment that ends by t, which may be several where nodes lie close. The index
    // modulo n joins the last node to the first, closing the lap.
    while (j < n && t0 + line.SegmentTime(j) <= t) {
      t0 += line.SegmentTime(j);
      travelled += ciPlanDistance(line.point[size_t(j)], line.point[size_t((j + 1) % n)]);
      ++j;
    }
    // All segments are used up and the car is back at the start line; j no longer names a segment,
    // so nothing may be read with it.
    if (j >= n) break;
    const mlVector3D& a = line.point[size_t(j)];
    const mlVector3D& b = line.point[size_t((j + 1) % n)];
    const float span = line.SegmentTime(j), v0 = line.lapSpeed[size_t(j)],
                v1 = line.lapSpeed[size_t((j + 1) % n)];
    const float tau = t - t0;
    // The guards against a zero span here and a zero length below keep a division by zero out of
    // the written samples.
    const float accel = span > 0.0f ? (v1 - v0) / span : 0.0f;
    // Distance under steady acceleration. From 50 to 60 over 2 s the acceleration is 5, and after
    // 1 s the car has covered 50 + 2.5 = 52.5.
    const float covered = v0 * tau + 0.5f * accel * tau * tau;
    const float piece = ciPlanDistance(a, b);
    const float k = piece > 0.0f ? covered / piece : 0.0f;
    mgCarTransforms::Transform sample;
    sample.sector = travelled + covered;
    // The same road takes slow times as long, so speed is divided by it; the distance and position
    // need no such change.
    sample.speed = (v0 + accel * tau) / slow;
    sample.position = a + (b - a) * k;
    // Heading of the segment in plan, which holds for all samples on it. The quaternion is a turn
    // about z with the scalar part first, hence the half angles: 90 degrees gives about (0.707, 0,
    // 0, 0.707).
    const float yaw = std::atan2(b.y - a.y, b.x - a.x);
    sample.orientation = mlQuaternion(std::cos(yaw * 0.5f), 0.0f, 0.0f, std::sin(yaw * 0.5f));
    lap.GetTransforms().push_back(sample);
  }
  // The lap time is set to the par itself, because the samples fall on whole seconds and cannot
  // express the fraction in which the lap ends.
  lap.SetLapTime(reTime(parLapTime));
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    lap.Serialise(s);
  }
  return out.Text();
}

// "data/src/world/world.def" gives "data/src/world", and a bare file name gives ".", so a caller
// can always append "/../circuits/" to the result.
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The racing line of a circuit, kept by the circuit file's text: it takes
// tens of milliseconds a circuit, and a process that builds many worlds (the
// tests, the fuzzer) reads the same circuits again and again.
bool WorldRaceLine(const std::string& path, const ciCircuit& circuit, ciRaceLine* line, std::string* why) {
  // Keyed by the file's text and not its path, so an edited circuit gets a new line and two equal
  // files share one. Entries are kept until the process ends.
  static std::map<std::string, ciRaceLine> s_lines;
  std::string text;
  // Without the text there is no key, so the line is computed but not stored.
  if (!z8ReadHostFile(path.c_str(), &text)) return ciMakeRaceLine(circuit, line, why);
  const auto known = s_lines.find(text);
  if (known != s_lines.end()) {
    *line = known->second;
    return true;
  }
  // Failures are not remembered; the same circuit would be tried again and give its reason anew.
  if (!ciMakeRaceLine(circuit, line, why)) return false;
  s_lines.emplace(text, *line);
  return true;
}

// A scenario database of data/src/metagame read against the scenario
// dictionary (held by the manager) and written back in the form the game
// reads. It must open with its one SimpleRace on a track of the world, and
// hold nothing but SimpleRace and Entrant objects.
bool ScenarioDatabase(const std::string& path, const World& w, std::string* bytes, std::string* error) {
  std::string text;
  if (!z8ReadHostFile(path.c_str(), &text)) return Fail(error, "cannot read " + path);
  tjDatabase db;
  bool read;
  {
    bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
    bqSerialiser s(in);
    // The damage count is a running total for the whole class, so only a change during this read
    // says that this database was damaged.
    const int damaged = tjDatabase::DamagedDataCount();
    read = db.SerialiseDictionaryInformation(s);
    if (read) db.SerialiseData(s, false);
    read = read && s.Good() && tjDatabase::DamagedDataCount() == damaged;
  }
  std::string why;
  int races = 0, objects = 0;
  // Skipped when the read failed, and left at the first fault found so that its message is the one
  // reported. objects goes up after each pass, so it is 0 only while the first object is examined.
  for (tjObject* o = read ? db.GetFirstObject() : nullptr; o && why.empty(); o = db.GetNextObject(), ++objects) {
    const std::string type = o->GetTypeName().c_str();
    if (type == "SimpleRace") {
      ++races;
      const std::string track = Upper(o->GetData(zorString("TrackAbbreviation"))->GetDataString().c_str());
      bool known = false;
      for (const auto& t : w.tracks) known = known || Upper(t.second->Get("Abbreviation")) == track;
      if (!known) why = "SimpleRace names no track of the world: " + track;
    } else if (type != "Entrant") {
      why = "an object of type " + type + " (SimpleRace and Entrant only)";
    } else if (objects == 0) {
      why = "an Entrant before the SimpleRace";
    }
  }
  if (!read) why = "does not read against the scenario dictionary";
  // None and two or more both fail; an empty database arrives here with 0.
  if (why.empty() && races != 1) why = "needs one SimpleRace, holds " + std::to_string(races);
  if (why.empty()) {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      tjWriter::WriteDatabase(db, {zorString("scenario.tmd")}, false, s);
    }
    *bytes = out.Text().c_str();
  }
  // Reached on success and on refusal alike, as the function notes its faults in why instead of
  // returning early.
  for (tjObject* o = db.GetFirstObject(); o; o = db.GetNextObject()) delete o;
  db.RemoveAllObjects();
  // With no fault the left side is true and Fail is not called; otherwise Fail sets the message
  // and yields false.
  return why.empty() || Fail(error, path + ": " + why);
}

// Works in stages: read and check the source, load the circuits, write the world dictionary and
// its four databases, then the selection order, the scenario files, the default records and each
// track's files. Files are appended as they are finished, so a failure leaves a partial list,
// which z8WorldBuild clears.
bool Build(const std::string& sourcePath, std::vector<z8WorldFile>* files, std::string* error) {
  std::string text;
  if (!z8ReadHostFile(sourcePath.c_str(), &text)) return Fail(error, "cannot read " + sourcePath);
  WorldSource src;
  src.name = sourcePath;
  World w;
  // Parse must succeed before Check runs. w then points into src, so both stay alive side by side
  // to the end of the function.
  if (!Parse(text, &src, error) || !Check(src, &w, error)) return false;

  // Circuits first: a track's length comes from its centre line.
  std::map<int, ciCircuit> circuits;
  // Kept past this loop because ReferenceLap needs the racing lines at the very end.
  std::map<int, ciRaceLine> lines;
  for (auto& t : w.tracks) {
    Record& r = *t.second;
    const std::string path = Folder(sourcePath) + "/../circuits/" + r.Get("Circuit");
    std::string why;
    if (!circuits[r.id].Load(path, &why))
      return Fail(error, At(src, r.lines["Circuit"]) + "circuit " + path + ": " + why);
    char length[32];
    // Nine significant digits are enough to bring a float back exactly when MakeObject parses the
    // text again.
    std::snprintf(length, sizeof length, "%.9g", static_cast<double>(circuits[r.id].Length()));
    r.values["Length"] = {length};
    // The par lap is what the cars do, never faster than the racing line's
    // own lap (rounded up to 0.1 s): that is the car at its limits.
    if (!WorldRaceLine(path, circuits[r.id], &lines[r.id], &why))
      return Fail(error, At(src, r.lines["Circuit"]) + "circuit " + path + ": " + why);
    const double lapTime = static_cast<double>(lines[r.id].LapTime());
    // A lap of 81.23 s gives 812.3, rounded up to 813, so 81.3. The small subtraction stops a lap
    // that is 81.3 but for rounding noise from being pushed up to 81.4.
    const double least = std::ceil(lapTime * 10.0 - 1e-6) / 10.0;
    float given = 0.0f;
    // The allowance of a millisecond is for the float: a par written as 81.3 may be stored a
    // little below it and must still pass.
    if (!ParseFloat(r.Get("ParLapTime"), &given) || static_cast<double>(given) < least - 1e-3) {
      char why2[200];
      std::snprintf(why2, sizeof why2, "ParLapTime must be at least %.1f, the racing line's lap time of %.3f s rounded up",
                    least, lapTime);
      return Fail(error, At(src, r.lines.count("ParLapTime") ? r.lines["ParLapTime"] : r.lines["Circuit"]) + why2);
    }
    for (size_t i = 0; i < r.lapRecords.size(); ++i) {
      float seconds = 0.0f;
      ParseFloat(r.lapRecords[i][2], &seconds);
      // For a par of 90 s this admits about 90.9 to 95.4 s. It stands here and not in Check so
      // that the par has been accepted first.
      if (seconds < 1.01f * given || seconds > 1.06f * given)
        return Fail(error, At(src, r.lapRecordLines[i]) + "Record: seconds must lie between 1.01 and 1.06 times ParLapTime");
    }
  }

  // Has to be in the manager before the first MakeObject, which looks its templates up there.
  tjDictionary* world = MakeDictionary(WorldTypes(), "World");
  if (!world) return Fail(error, "the world dictionary does not read back");
  files->push_back({"Metagame/World.tmd", WrittenDictionary(*world)});

  // Databases hand objects out by ascending object id: countries before the
  // car models, drivers and tracks that name them, drivers before teams.
  tjDatabase env[4];
  // Object ids start at 1 in each database and rise with every object added, so the order of the
  // loops below is the order in which objects are handed out.
  unsigned short next[4] = {1, 1, 1, 1};
  for (auto& c : w.countries) env[0].AddObject(MakeObject("Country", next[0]++, Fields(*c.second)));
  for (auto& t : w.teams) {
    const Record& r = *t.second;
    // A team's CarModel line becomes an object of its own, with the team's id as ID. at() is used
    // because the record is const here; Check has made sure the key is there.
    const std::map<std::string, std::string> model = {{"ID", std::to_string(r.id)},
                                                      {"Name", r.values.at("CarModel")[0]},
                                                      {"Directory", TeamDirectory(r.id)},
                                                      {"Filename", r.values.at("CarModel")[1]}};
    env[0].AddObject(MakeObject("CarModel", next[0]++, model));
  }
  for (auto& d : w.drivers) env[1].AddObject(MakeObject("Driver", next[1]++, Fields(*d.second)));
  for (auto& t : w.teams) env[2].AddObject(MakeObject("Team", next[2]++, Fields(*t.second)));
  for (auto& t : w.tracks) env[3].AddObject(MakeObject("Track", next[3]++, Fields(*t.second)));
  // Index 0 is filed as Env1.tdb, up to index 3 as Env4.tdb.
  for (int i = 0; i < 4; ++i)
    files->push_back({"Metagame/Env" + std::to_string(i + 1) + ".tdb", WrittenDatabase(env[i])});
  // The objects are deleted before their dictionary is removed below, while the types they were
  // made from are still held.
  for (tjDatabase& db : env) {
    for (tjObject* o = db.GetFirstObject(); o; o = db.GetNextObject()) delete o;
    db.RemoveAllObjects();
  }
  tjDictionaryManager::RemoveDictionary(world);

  files->push_back({"Metagame/driverSelectionOrder.txt", DriverListFile(std::vector<int32_t>(src.order.begin(), src.order.end()))});

  tjDictionary* scenario = MakeDictionary(ScenarioTypes(), "scenario");
  if (!scenario) return Fail(error, "the scenario dictionary does not read back");
  files->push_back({"Metagame/scenario.tmd", WrittenDictionary(*scenario)});
  // The quick race's scenario database, where the world has one.
  const std::string quickRace = Folder(sourcePath) + "/../metagame/quickrace_rsm.tdb";
  struct stat st;
  // The file is optional: when it is not there the build goes on without it, but one that is there
  // and faulty fails the whole build.
  if (stat(quickRace.c_str(), &st) == 0) {
    std::string bytes;
    if (!ScenarioDatabase(quickRace, w, &bytes, error)) {
      // This return has to take the dictionary out of the manager itself, since it leaves before
      // the common removal below.
      tjDictionaryManager::RemoveDictionary(scenario);
      return false;
    }
    files->push_back({"Metagame/quickrace_rsm.tdb", bytes});
  }
  tjDictionaryManager::RemoveDictionary(scenario);

  // The default lap records, in the meta-game's text form.
  utDatabase_Records records;
  for (auto& t : w.tracks) {
    const Record& r = *t.second;
    // A track without records adds no object, yet defaultRecords.txt is still written below, if
    // need be with no tracks in it.
    if (r.lapRecords.empty()) continue;
    utObject* track = records.GetDictionary().NewObject(zorString("Track"));
    track->GetField(zorString("Abbreviation"))->SetValue(zorString(Upper(r.Get("Abbreviation")).c_str()));
    for (const std::vector<std::string>& rec : r.lapRecords) {
      utObject* o = records.GetDictionary().NewObject(zorString("Record"));
      o->GetField(zorString("Name"))->SetValue(zorString(rec[0].c_str()));
      o->GetField(zorString("Team"))->SetValue(zorString(rec[1].c_str()));
      // The time goes in as the source's own text, which Check has shown to read back to the same
      // millisecond.
      o->GetField(zorString("Time"))->SetValue(zorString(rec[2].c_str()));
      track->AddChild(o);
    }
    records.Add(track);
  }
  zorString recordsText, why;
  if (!utConfigurationWriter::Write(records, &recordsText, &why))
    return Fail(error, std::string("the default records: ") + why.c_str());
  files->push_back({"Metagame/defaultRecords.txt", recordsText.c_str()});

  for (auto& t : w.tracks) {
    Record& r = *t.second;
    const std::string folder = "Tracks/" + Upper(r.Get("Abbreviation")) + "/";
    std::vector<int32_t> grid;
    // atoi reports no errors, but Check has already parsed each entry and found its driver. The
    // order of the ids is the order on the Grid line.
    for (const std::string& g : r.values["Grid"]) grid.push_back(std::atoi(g.c_str()));
    files->push_back({folder + "2002grid.txt", DriverListFile(grid)});
    float par = 0.0f;
    ParseFloat(r.Get("ParLapTime"), &par);
    files->push_back({folder + "SimulationTransforms.sim", ReferenceLap(lines[r.id], par)});
  }
  return true;
}

}  // namespace

// All or nothing: files starts empty and is emptied again on failure, so a caller never sees part
// of a world.
bool z8WorldBuild(const std::string& sourcePath, std::vector<z8WorldFile>* files, std::string* error) {
  files->clear();
  const bool ok = Build(sourcePath, files, error);
  if (!ok) files->clear();
  return ok;
}

namespace {

int WorldBuild(int argc, char** argv) {
  if (argc != 2 && argc != 3) return z8ToolUsage("world-build");
  // With one argument it is the output folder and the default source is used; with two, the source
  // comes first. In both cases the folder is the last argument.
  const std::string source = argc == 3 ? argv[1] : "data/src/world/world.def";
  const std::string out = argv[argc - 1];
  std::vector<z8WorldFile> files;
  std::string error;
  if (!z8WorldBuild(source, &files, &error)) {
    std::fprintf(stderr, "z8tool world-build: %s\n", error.c_str());
    return 1;
  }
  for (const z8WorldFile& f : files) {
    const std::string path = out + "/" + f.gamePath;
    // The folders are made before the file that goes into them. Writing stops at the first
    // failure, and files already written stay.
    if (!z8MakeHostFolders(path.substr(0, path.rfind('/'))) || !z8WriteHostFile(path.c_str(), f.bytes)) {
      std::fprintf(stderr, "z8tool world-build: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

// The world is built whole in the early check (it reads only its own
// sources and the circuits), so a damaged world source is refused before
// the other steps build every circuit; the step then files what it made.
std::string s_worldBuiltFrom;
// Valid only for the folder named in s_worldBuiltFrom; an empty name means nothing is held.
std::vector<z8WorldFile> s_worldBuilt;

bool CheckWorld(const char* sourceDir) {
  // Both are cleared first, so a check that fails or finds no source leaves no result from an
  // earlier run behind.
  s_worldBuiltFrom.clear();
  s_worldBuilt.clear();
  const std::string source = std::string(sourceDir) + "/src/world/world.def";
  struct stat st;
  // A source folder without a world is no error. The name stays empty and the list too, so the
  // step then has nothing to file.
  if (stat(source.c_str(), &st) != 0) return true;
  std::string error;
  if (!z8WorldBuild(source, &s_worldBuilt, &error)) {
    std::fprintf(stderr, "build-data: world: %s\n", error.c_str());
    return false;
  }
  // Set only after a successful build, as this is what tells BuildWorld that the files may be
  // used.
  s_worldBuiltFrom = sourceDir;
  return true;
}

bool BuildWorld(const char* sourceDir, z8BuildDataOutput& out) {
  // Compares the text of the two paths. If the check has not run for this folder, or found no
  // world there, it is run now, so the step also works alone.
  if (s_worldBuiltFrom != sourceDir && !CheckWorld(sourceDir)) return false;
  for (const z8WorldFile& f : s_worldBuilt)
    if (!out.AddArchived(f.gamePath, f.bytes)) return false;
  // Frees the files once they are handed over, and makes a later build in the same process read
  // the source again.
  s_worldBuiltFrom.clear();
  s_worldBuilt.clear();
  return true;
}

const z8ToolCommand s_worldBuild("world-build", "world-build [SRC] OUT",
                                 "the world's game files (world dictionary and databases, selection order, scenario "
                                 "dictionary, each track's grid and reference lap) from the world source (default "
                                 "data/src/world/world.def), written under the folder OUT",
                                 WorldBuild);
// The build function is passed before the check, the reverse of the order in which they run.
const z8BuildDataStep s_worldStep("world", BuildWorld, CheckWorld);

}  // namespace
