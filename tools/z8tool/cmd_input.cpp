// z8tool input-config: turns the controller table (data/src/input/ctrlps2.map)
// into the controller configuration file the game reads.
// z8tool input-config-dump: reads such a file as the game does and lists it.
// z8tool input-probe: starts the input system over the host's pads and wheels
// and prints what it reports, frame by frame.
//
// The table, one line each ("#" starts a comment):
//   type NAME                 a peripheral type, by its name in the file
//   copy NAME                 the rows of a type given earlier; later rows
//                             replace copied ones of the same kind and input
//   button "INPUT" W0 ... W6  the action words of sets 0 to 6 ("-": none)
//   axis   "INPUT" W0 ... W6
// A word is a name of the game's action table or a decimal number.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_Clock.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "input/IL_PeripheralConfig.h"
#include "input/IL_PortPlaystation2.h"
#include "input/RE_InputSystem.h"
#include "platform/ee/ee_kernel.h"
#include "platform/host/pf_options.h"
#include "platform/lgdev/lgdev.h"
#include "platform/pad/pad_host.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The words a table row must have and the configurations written for each type both follow this
// count; the text "0 to 6" in the output and the range of --set are spelled out apart from it.
constexpr int c_sets = reInputSystem::c_numConfigSets;

// One input's line of the table. The words stay text until the file is written, because a word is
// looked up among axes or buttons depending on the row's kind.
struct Row {
  bool axis;
  std::string input;
  std::string words[c_sets];
};

// One "type" section of the table. Its rows keep their order, and the last TypeTable in the list
// is the one being filled.
struct TypeTable {
  ilPeripheralType type;
  std::vector<Row> rows;
};

// Reads until the end of the file or until 1 MiB is held. Binary mode leaves carriage returns in
// the text; Trim takes them off the line ends.
bool ReadHostText(const char* path, std::string* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && out->size() < (1u << 20)) out->append(buffer, n);
  std::fclose(f);
  return true;
}

// The casts matter: isspace is undefined for a negative char, which bytes above 127 can be. A line
// of blanks only comes back empty.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Splits a row into words; a double-quoted word may hold blanks.
bool SplitRow(const std::string& line, std::vector<std::string>* out) {
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    // A closing quote ends the word even when no blank follows, an empty pair of quotes gives an
    // empty word, and a quote left open fails the whole row.
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      out->push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    // A quote in the middle of an unquoted word is an ordinary character here.
    size_t end = i;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    out->push_back(line.substr(i, end - i));
    i = end;
  }
  return true;
}

// Takes the text line by line, with rows and copies going to the latest type. The first bad line
// is reported with its number and ends the parse with false.
bool ParseTable(const std::string& text, const char* fileName, std::vector<TypeTable>* types) {
  size_t at = 0;
  int lineNumber = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // Lets the last line do without a newline; at then moves past the end and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    // The comment is cut before quotes are looked at, so an input name cannot hold a "#" even
    // between quotes.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;
    const size_t blank = line.find_first_of(" \t");
    const std::string keyword = line.substr(0, blank);
    // All that follows the keyword, blanks included, so type names are written without quotes even
    // when they have several words.
    const std::string rest = blank == std::string::npos ? "" : Trim(line.substr(blank));
    if (keyword == "type" || keyword == "copy") {
      const auto named = g_NameToType.find(rest.c_str());
      if (named == g_NameToType.end()) {
        std::fprintf(stderr, "input-config: %s:%d: no peripheral type is named \"%s\"\n", fileName, lineNumber,
                     rest.c_str());
        return false;
      }
      if (keyword == "type") {
        for (const TypeTable& t : *types)
          if (t.type == named->second) {
            std::fprintf(stderr, "input-config: %s:%d: type \"%s\" given twice\n", fileName, lineNumber, rest.c_str());
            return false;
          }
        types->push_back(TypeTable{named->second, {}});
        continue;
      }
      const TypeTable* from = nullptr;
      for (const TypeTable& t : *types)
        if (t.type == named->second) from = &t;
      // The type being filled is already in the list, so finding it means that a type asked to
      // copy itself, which is refused like a type not yet given.
      if (types->empty() || !from || from == &types->back()) {
        std::fprintf(stderr, "input-config: %s:%d: copy needs a type given earlier\n", fileName, lineNumber);
        return false;
      }
      // The rows are copied by value, so replacing one in this type leaves the earlier type as it
      // was.
      const std::vector<Row> copied = from->rows;
      types->back().rows.insert(types->back().rows.end(), copied.begin(), copied.end());
      continue;
    }
    if (keyword != "button" && keyword != "axis") {
      std::fprintf(stderr, "input-config: %s:%d: unknown line \"%s\"\n", fileName, lineNumber, keyword.c_str());
      return false;
    }
    std::vector<std::string> words;
    // The input's name and one word for each set: 8 words when there are 7 sets.
    if (types->empty() || !SplitRow(rest, &words) || int(words.size()) != c_sets + 1) {
      std::fprintf(stderr, "input-config: %s:%d: a row is %s \"INPUT\" and %d words, after a type\n", fileName,
                   lineNumber, keyword.c_str(), c_sets);
      return false;
    }
    Row row;
    row.axis = keyword == "axis";
    row.input = words[0];
    for (int s = 0; s < c_sets; ++s) row.words[s] = words[s + 1];
    std::vector<Row>& rows = types->back().rows;
    bool replaced = false;
    // Goes through all the rows without stopping, so if copies brought in the same input twice,
    // both are replaced. A replaced row keeps its place, and a button and an axis of the same name
    // stay separate.
    for (Row& r : rows)
      if (r.axis == row.axis && r.input == row.input) {
        r = row;
        replaced = true;
      }
    if (!replaced) rows.push_back(row);
  }
  return true;
}

// Names come before numbers, so a name in the table wins even if it is made of digits.
bool ResolveSymbol(const std::string& word, const ilSymbolicMapping& symbols, unsigned* value) {
  const auto known = symbols.find(word.c_str());
  if (known != symbols.end()) {
    *value = known->second;
    return true;
  }
  // Nine digits at most keeps the value within 999999999, which fits 32 bits. Signs and
  // hexadecimal are refused by the digit test below.
  if (word.empty() || word.size() > 9) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  *value = unsigned(std::strtoul(word.c_str(), nullptr, 10));
  return true;
}

// Builds the whole file in memory and opens the output only once everything has resolved and
// serialised, so a faulty table leaves an existing output file untouched.
int runInputConfig(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("input-config");
  std::string text;
  if (!ReadHostText(argv[1], &text)) {
    std::fprintf(stderr, "input-config: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<TypeTable> types;
  if (!ParseTable(text, argv[1], &types)) return 1;
  ilConfigSymbolicMapping all;
  reInputSystem::FillSymbolicMapping(&all, -1);

  // The serialiser writes into this stream, so the stream has to outlive the block below, and its
  // text is read only after the serialiser is gone.
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    s.Comment("Controller configurations, made by z8tool input-config from ctrlps2.map:");
    s.Comment("for each peripheral type its configuration sets 0 to 6, in order.");
    s.BeginBlock("ControllerConfigs");
    for (const TypeTable& t : types) {
      // A configuration is written for every set, even one whose words are all "-": the file tells
      // sets apart by their order, and leaving one out would shift those after it.
      for (int set = 0; set < c_sets; ++set) {
        ilPeripheralConfig config(t.type);
        for (const Row& r : t.rows) {
          if (r.words[set] == "-") continue;
          unsigned value = 0;
          // An axis word must also be a slot below c_numAxisSlots, while a button word may be any
          // value that resolves.
          if (!ResolveSymbol(r.words[set], r.axis ? all.Axes() : all.Buttons(), &value) ||
              (r.axis && value >= ilPeripheral::c_numAxisSlots)) {
            std::fprintf(stderr, "input-config: %s: \"%s\" of \"%s\" in set %d is no %s\n", argv[1],
                         r.words[set].c_str(), r.input.c_str(), set, r.axis ? "axis slot" : "button word");
            return 1;
          }
          (r.axis ? config.AxisFlags() : config.ButtonFlags()).insert(r.input.c_str(), value);
        }
        // Written with this set's words only, so each value reads as meant.
        ilConfigSymbolicMapping words;
        reInputSystem::FillSymbolicMapping(&words, set);
        config.Serialise(s, &words);
      }
    }
    s.EndBlock();
    s.Finish();
    // Checked after Finish, so trouble at any point of the writing, the closing included, is seen
    // before the file is made.
    if (!s.Good()) {
      std::fprintf(stderr, "input-config: the table does not fit the file's form\n");
      return 1;
    }
  }
  std::FILE* f = std::fopen(argv[2], "wb");
  // fclose belongs to the test because buffered bytes may reach the disk only then, and a full
  // disk can show up as late as that.
  if (!f || std::fwrite(out.Text().data(), 1, out.Text().size(), f) != out.Text().size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "input-config: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

// Lists what reInputSystem holds after reading, not the text of the file, so the output shows how
// the entries were understood.
int runInputConfigDump(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("input-config-dump");
  zorString name;
  // Turns the host path into a name that the game's own file classes can open;
  // ReadControllerConfigs takes only that name.
  if (!z8FilesUseHostFile(argv[1], &name)) {
    std::fprintf(stderr, "input-config-dump: no folder for %s\n", argv[1]);
    return 1;
  }
  reInputSystem input;
  input.ReadControllerConfigs(name.c_str());
  // Goes through each pair of set and type, passing over those without a configuration; a type
  // without a name is printed as "-".
  for (int set = 0; set < c_sets; ++set)
    for (ilPeripheralType type = 0; type < ilPeripheralType_TableSize; ++type) {
      const ilPeripheralConfig* c = input.GetConfig(set, type);
      if (!c) continue;
      const char* typeName = ilPeripheralTypeName(type);
      for (const auto& b : c->ButtonFlags())
        std::printf("set %d type %d %s button \"%s\" 0x%08X\n", set, type, typeName ? typeName : "-", b.first.c_str(),
                    b.second);
      for (const auto& a : c->AxisFlags())
        std::printf("set %d type %d %s axis \"%s\" slot %u\n", set, type, typeName ? typeName : "-", a.first.c_str(),
                    a.second);
    }
  return 0;
}

// ---------------------------------------------------------------------------
// input-probe

struct ProbeSet {
  long frame;
  long set;
};

// *printed is the caller's place in the log and moves on with each record, so repeated calls print
// a record only once.
void PrintForces(int* printed) {
  for (; *printed < lgHostForceLogCount(); ++*printed) {
    const lgHostForceRecord* r = lgHostForceLogRecord(*printed);
    // Indexed by the record's op, so the names must stay in the order of the operation codes.
    static const char* const c_ops[] = {"set", "change", "start", "stop", "destroy", "property"};
    std::printf("force %s%s handle %d id %d result %d", c_ops[r->op], r->async ? " async" : "", r->handle, r->id,
                r->result);
    if (r->op == LGHOST_PROPERTY) std::printf(" property %d value %d", r->property, r->value);
    if (r->op == LGHOST_SET || r->op == LGHOST_CHANGE)
      std::printf(" type %d duration %d magnitude %d direction %d", r->effect.type, r->effect.duration,
                  r->effect.magnitude, r->effect.direction);
    std::printf("\n");
  }
}

// Parses all its options before starting anything, then starts the platform, the archive and the
// input system in that order, runs the frames, and takes everything down again.
int runInputProbe(int argc, char** argv) {
  // The probe's own options first; the rest are the host's.
  long frames = 60;
  // 0 means that no controller is required; the option itself takes 1 to 4.
  long require = 0;
  bool forces = false;
  std::vector<ProbeSet> sets;
  // Begins with the program's name, so what is left for hostOptionsParse has the usual argv shape.
  std::vector<char*> hostArgs(1, argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--frames") {
      if (!hasValue || !hostParseInt(argv[++i], 0, 1000000, &frames)) return z8ToolUsage("input-probe");
    } else if (a == "--require") {
      if (!hasValue || !hostParseInt(argv[++i], 1, 4, &require)) return z8ToolUsage("input-probe");
    } else if (a == "--set") {
      if (!hasValue) return z8ToolUsage("input-probe");
      const std::string v = argv[++i];
      const size_t colon = v.find(':');
      ProbeSet p;
      // "30:2" gives frame 30 and set 2. A missing colon is caught first, so substr is never asked
      // to start from a position that was not found.
      if (colon == std::string::npos || !hostParseInt(v.substr(0, colon).c_str(), 0, 1000000, &p.frame) ||
          !hostParseInt(v.substr(colon + 1).c_str(), -1, 6, &p.set))
        return z8ToolUsage("input-probe");
      sets.push_back(p);
    } else if (a == "--forces") {
      forces = true;
    } else {
      hostArgs.push_back(argv[i]);
    }
  }
  const char* rest[8];
  int restCount = 0;
  switch (hostOptionsParse(int(hostArgs.size()), hostArgs.data(), rest, 8, &restCount)) {
    case HOST_OPTIONS_HELP: return 0;
    case HOST_OPTIONS_ERROR: return 2;
    case HOST_OPTIONS_OK: break;
  }
  // The host options may leave plain arguments over, but the probe takes none.
  if (restCount != 0) return z8ToolUsage("input-probe");
  eeFieldClockStartup();

  // As the program starts: the I/O processor with its modules from the game
  // folder, then the data archive.
  zorSetFinalMediaIOPPath("\\Z8_DEMO\\IOP\\");
  bqDirectory::SetRoot("\\Z8_DEMO\\");
  zorStartupPlatformEnvironment();
  bqZipArchive* archive = new bqZipArchive("Z8Data.zip", "");
  // An archive that did not open is dropped and the probe goes on without it; deleting the null
  // pointer at the end does nothing.
  if (!archive->IsArchiveOpen()) {
    delete archive;
    archive = nullptr;
  }

  // The time measured covers building the input system, its startup and the first configuration,
  // but not the platform startup above.
  const uint64_t before = PS2ReadTimer();
  reInputSystem* input = new reInputSystem();
  input->Startup();
  input->SetPeripheralConfig(0, 0);
  if (require) input->SetRequiredController(int(require), true);
  const float startupSeconds = TicksToSeconds(PS2ReadTimer() - before);
  int printed = 0;
  // The forces logged during startup are printed ahead of frame 0, so that they are not mistaken
  // for that frame's.
  if (forces) {
    PrintForces(&printed);
    std::printf("startup %.3f s\n", startupSeconds);
  }

  int missing = 0;
  for (long frame = 0; frame < frames; ++frame) {
    // Several changes may name the same frame; they are applied in the order given, so the last
    // one stands.
    for (const ProbeSet& p : sets)
      if (p.frame == frame) input->SetPeripheralConfig(int(p.set), 0);
    input->Update();
    for (int i = 0; i < 4; ++i) {
      ilPort* port = ilPort::OpenPort(i);
      // A port that is missing or has no primary peripheral prints no line for this frame.
      ilPeripheral* primary = port ? port->PrimaryPeripheral() : nullptr;
      if (!primary) continue;
      std::printf("%ld %d %d %d held 0x%08X pressed 0x%08X", frame, i, primary->Type(), input->PortConfig(i),
                  port->ButtonCurrent(), port->ButtonDown());
      // Only slots that the peripheral has an axis for are printed, as slot=value.
      for (unsigned slot = 0; slot < ilPeripheral::c_numAxisSlots; ++slot)
        if (primary->AxisInSlot(slot)) std::printf(" %u=%.3f", slot, port->AxisValue(slot));
      std::printf("\n");
    }
    // Printed only on a change. As missing starts at 0, a run in which the value stays 0 prints
    // nothing.
    if (input->m_missingControllerPlayer != missing) {
      missing = input->m_missingControllerPlayer;
      std::printf("%ld missing %d\n", frame, missing);
    }
    if (forces) PrintForces(&printed);
    // The host's pads move on only after everything has been read, so all of a frame's output
    // belongs to the same pad state.
    padHostAdvanceFrame();
  }
  // Taken down in the reverse order of the startup: the input system, then the archive, then the
  // platform under both.
  input->Shutdown();
  delete input;
  delete archive;
  zorShutdownPlatformEnvironment();
  padHostStopAllOutputs();
  return 0;
}

const z8ToolCommand s_inputConfig("input-config", "input-config TABLE OUT",
                                  "writes the controller configuration file from a controller table",
                                  &runInputConfig);
const z8ToolCommand s_inputConfigDump("input-config-dump", "input-config-dump FILE",
                                      "reads a controller configuration file as the game does and lists it",
                                      &runInputConfigDump);
const z8ToolCommand s_inputProbe(
    "input-probe",
    "input-probe [--frames N] [--set F:S]... [--require P] [--forces] [host options]",
    "starts the input system over the host's pads and wheels and prints its masks and axes per frame",
    &runInputProbe);

}  // namespace
