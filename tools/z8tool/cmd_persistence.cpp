// z8tool persistence: the persistence facade as the shell makes it (its save
// icon preloaded from the disc, the memory-card manager started with the
// card folder or none), driven by a script of one call a line:
//
//   autosave | autoload | ghost N | format S | disable | params S G |
//   check on|off | message | update | flush | slot S | record S B0 B2
//
// "params S G" arms the auto-save from slot S for meta-game G and prints the
// slot's record; "message" takes the pending message; "slot S" prints the
// slot's name and record; "record S B0 B2" writes bytes 0 (usable) and 2 (can
// take the auto-save) of slot S's record, as a load task would. Blank lines
// and lines from "#" are skipped. After each call one line: the call, what it
// returned, then the auto-save state, the status, the waiting requests and
// the pending message. A line it cannot read ends the run with status 1; a
// slot outside 0-1 where the facade takes only those is its fatal error.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/OS_IRXManager_PS2.h"
#include "game/PE_GamePersistence.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/mc/mc.h"
#include "tools/z8tool/z8_persistence.h"
#include "tools/z8tool/z8tool.h"

z8Persistence::z8Persistence(const char* cardFolder) : m_facade(nullptr), m_startedModules(false) {
  if (!osIRXManager_PS2::IsStarted()) {
    osIRXManager_PS2::Startup();
    m_startedModules = true;
  }
  mcSetCardFolder(cardFolder);
  m_facade = new peGamePersistence();
  m_facade->SetSlotUpdatesActive(true);
}

z8Persistence::~z8Persistence() {
  delete m_facade;
  if (m_startedModules) osIRXManager_PS2::Shutdown();
}

void z8Persistence::Update() { m_facade->Update(); }

std::string z8Persistence::StatusLine() const {
  char line[96];
  std::snprintf(line, sizeof line, "persistence state=%d status=%d queued=%d", int(m_facade->GetMetaGameAutoSaveState()),
                int(m_facade->GetStatus()), int(m_facade->GetQueuedCount()));
  return line;
}

namespace {

bool ParseScriptInt(const std::string& text, long lo, long hi, int* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

std::string SlotRecordText(const uint8_t* r) {
  std::string s = "record";
  char b[4];
  for (int i = 0; i < peGamePersistence::c_slotRecordSize; ++i) {
    std::snprintf(b, sizeof b, " %02x", unsigned(r[i]));
    s += b;
  }
  return s;
}

// One call; false when the line cannot be read.
bool RunPersistenceLine(peGamePersistence& p, const std::vector<std::string>& w, std::string* result) {
  const std::string& c = w[0];
  const size_t n = w.size();
  int a = 0, b = 0, d = 0;
  if (c == "autosave" && n == 1) {
    p.AutoSaveMetaGame();
  } else if (c == "autoload" && n == 1) {
    p.AutoLoadMetaGame();
  } else if (c == "ghost" && n == 2 && ParseScriptInt(w[1], -2147483647L, 2147483647L, &a)) {
    p.LoadGhostPortion(a);
  } else if (c == "format" && n == 2 && ParseScriptInt(w[1], -2147483647L, 2147483647L, &a)) {
    p.Format(a);
  } else if (c == "disable" && n == 1) {
    p.DisableMetaGameAutoSave();
  } else if (c == "params" && n == 3 && ParseScriptInt(w[1], -2147483647L, 2147483647L, &a) &&
             ParseScriptInt(w[2], -2147483647L, 2147483647L, &b)) {
    *result = SlotRecordText(p.SetMetaGameAutoSaveParameters(a, static_cast<peGamePersistence::MetaGame>(b)));
  } else if (c == "check" && n == 2 && (w[1] == "on" || w[1] == "off")) {
    p.SetSlotUpdatesCheckForSaves(w[1] == "on");
    *result = "slots to check " + std::to_string(p.GetSlotsToCheck());
  } else if (c == "message" && n == 1) {
    *result = "message " + std::to_string(p.GetUIMessage());
  } else if (c == "update" && n == 1) {
    p.Update();
  } else if (c == "flush" && n == 1) {
    p.FlushAllTasks();
  } else if (c == "slot" && n == 2 && ParseScriptInt(w[1], -2147483647L, 2147483647L, &a)) {
    *result = std::string("\"") + reLoadSaveSystem::GetSlotToString(a) + "\"";
    if (a >= 0 && a < reLoadSaveSystem::GetSlotCount()) *result += " " + SlotRecordText(p.GetSlotInfo(a));
  } else if (c == "record" && n == 4 && ParseScriptInt(w[1], -2147483647L, 2147483647L, &a) &&
             ParseScriptInt(w[2], 0, 255, &b) && ParseScriptInt(w[3], 0, 255, &d)) {
    uint8_t* r = p.GetSlotInfo(a);
    r[0] = uint8_t(b);
    r[2] = uint8_t(d);
    *result = SlotRecordText(r);
  } else {
    return false;
  }
  return true;
}

int Persistence(int argc, char** argv) {
  std::string script, root = "build/disc";
  const char* cards = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--memory-card" && i + 1 < argc) {
      cards = argv[++i];
    } else if (a == "--data-root" && i + 1 < argc) {
      root = argv[++i];
    } else if (a.compare(0, 2, "--") != 0 && script.empty()) {
      script = a;
    } else {
      return z8ToolUsage("persistence");
    }
  }
  if (script.empty()) return z8ToolUsage("persistence");
  std::string text;
  if (!z8ReadHostFile(script.c_str(), &text)) {
    std::fprintf(stderr, "persistence: cannot read %s\n", script.c_str());
    return 1;
  }
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "persistence: no folder %s\n", root.c_str());
    return 1;
  }
  if (cards && (stat(cards, &st) != 0 || !S_ISDIR(st.st_mode))) {
    std::fprintf(stderr, "persistence: no card folder %s\n", cards);
    return 1;
  }

  // The disc as the game's start-up opens it.
  pfSetDataRoot(root.c_str());
  g_zorUseFinalMedia = false;
  bqDirectory::ResetForTesting();
  bqDirectory::SetRoot(zorString("\\Z8_DEMO\\"));
  bqZipFileDirectory::GetDirectory().UseCurrentPath(true);
  bqZipArchive* archive = new bqZipArchive(zorString("Z8Data.zip"), zorString());
  if (!archive->IsArchiveOpen()) {
    delete archive;
    archive = nullptr;
  }

  int status = 0;
  {
    z8Persistence persistence(cards);
    peGamePersistence& p = persistence.Facade();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t hash = line.find('#');
      std::istringstream in(hash == std::string::npos ? line : line.substr(0, hash));
      std::vector<std::string> words;
      for (std::string w; in >> w;) words.push_back(w);
      if (words.empty()) continue;
      std::string call, result;
      for (const std::string& w : words) call += (call.empty() ? "" : " ") + w;
      if (!RunPersistenceLine(p, words, &result)) {
        std::fprintf(stderr, "persistence: %s:%d: cannot read \"%s\"\n", script.c_str(), number, call.c_str());
        status = 1;
        break;
      }
      std::string queue;
      for (int32_t i = 0; i < p.GetQueuedCount(); ++i) queue += (i ? " " : "") + std::to_string(p.GetQueuedTask(i));
      std::printf("%s:%s%s state=%d status=%d queued=%d%s message=%d\n", call.c_str(), result.empty() ? "" : " ",
                  result.c_str(), int(p.GetMetaGameAutoSaveState()), int(p.GetStatus()), int(p.GetQueuedCount()),
                  queue.empty() ? "" : (" (" + queue + ")").c_str(), int(p.GetPendingUIMessage()));
    }
    std::printf("%s\n", persistence.StatusLine().c_str());
  }
  delete archive;
  return status;
}

const z8ToolCommand s_persistence(
    "persistence", "persistence SCRIPT [--memory-card DIR] [--data-root DIR]",
    "the persistence facade as the shell makes it, running one call a line of SCRIPT (autosave, autoload, ghost N, "
    "format S, disable, params S G, check on|off, message, update, flush, slot S, record S B0 B2), printing after "
    "each the auto-save state, status, waiting requests and message; a line it cannot read ends with status 1",
    &Persistence);

}  // namespace
