// z8tool records and z8tool rewards: the lap record tables as the meta-game
// manager fills them from the default records (or a lap offered to them),
// and the reward catalogue as the manager reads it.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_ZipArchive.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGameHooks.h"
#include "metagame/MG_MetaGameManager.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_RecordManager.h"
#include "metagame/MG_Reward.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The world and the manager from a disc, as the game builds them (no modes:
// the records and rewards need none).
class RecWorld {
 public:
  // Teardown runs in the reverse of the build order in Open: manager, then world, then archive,
  // with the hooks reset while the world still exists. Deleting a null pointer does nothing, so
  // this also works after Open has returned false; only the world needs a test, because Shutdown
  // is called through it.
  ~RecWorld() {
    delete m_manager;
    mgMetaGameHooks::Reset();
    if (m_world) {
      m_world->Shutdown();
      delete m_world;
    }
    delete m_archive;
  }
  // Meant to be called once per object, since a second call would overwrite the owning pointers.
  // The folder is checked before anything is allocated, so a false return leaves all three members
  // null.
  bool Open(const std::string& root) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder is accepted as well.
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "no folder %s\n", root.c_str());
      return false;
    }
    m_archive = z8OpenWorldData(root);
    m_world = new mgWorld();
    m_world->OpenZip();
    m_world->Startup();
    // Built after Startup and before CloseZip, so the world is started and its zip still open
    // while the constructor runs.
    m_manager = new mgMetaGameManager();
    m_world->CloseZip();
    return true;
  }
  // Owning pointers, null until Open succeeds and released by the destructor. Callers borrow them
  // and must not delete them.
  mgWorld* m_world = nullptr;
  mgMetaGameManager* m_manager = nullptr;
  bqZipArchive* m_archive = nullptr;
};

bool RecReadFile(const std::string& path, std::string* text) {
  if (z8ReadHostFile(path.c_str(), text)) return true;
  std::fprintf(stderr, "cannot read %s\n", path.c_str());
  return false;
}

// The table index t doubles as the track ID used to look up the world's track, so the tables need
// the same track numbering as that world.
void RecPrintTables(mgWorld& world, const mgRecordManager& tables) {
  for (int32_t t = 0; t < tables.GetTrackCount(); ++t) {
    const int32_t n = tables.GetRecordCount(t);
    // Tracks without records print nothing, so the printed IDs can have gaps.
    if (n == 0) continue;
    const mgTrack* track = world.GetTrack(t);
    std::printf("track %d %s records %d\n", int(t), track ? track->GetAbbreviation().c_str() : "?", int(n));
    for (int32_t i = 0; i < n; ++i) {
      const mgRecord* r = tables.GetRecord(t, i);
      const mgEntrant& e = r->GetEntrant();
      char text[48];
      r->GetTime().ToString(text, reTime::Format_MinSecMilli, "", false);
      // The time appears twice, as formatted text and as seconds to three decimals. An entrant
      // without a driver or team shows -1 in that place.
      std::printf("  %d %s %.3f \"%s\" driver %d team %d\n", int(i), text, double(r->GetTime().ConvertToSeconds()),
                  e.GetPlayerName().c_str(), e.GetDriver() ? int(e.GetDriver()->GetID()) : -1,
                  e.GetTeam() ? int(e.GetTeam()->GetID()) : -1);
    }
  }
}

// Returns the usage result for bad arguments, 1 when a file, the disc folder, the track or a
// driver can't be had, and 0 otherwise. A refused lap is an ordinary result and still gives 0.
int Records(int argc, char** argv) {
  std::string root = "build/disc", file, abbreviation;
  float seconds = 0.0f;
  bool offer = false, ai = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--file" && i + 1 < argc) {
      file = argv[++i];
    } else if (a == "--offer" && i + 2 < argc) {
      abbreviation = argv[++i];
      char* end = nullptr;
      seconds = std::strtof(argv[++i], &end);
      // The whole argument must be a number: "83.5" passes, while "83.5s" stops at the s and is
      // rejected. Empty text parses as 0 and fails the range test, and the negated comparison also
      // catches NaN, which a plain "seconds <= 0" would let through.
      if (*end != 0 || !(seconds > 0.0f) || seconds > 35000.0f) return z8ToolUsage("records");
      offer = true;
    } else if (a == "--ai") {
      ai = true;
    } else {
      return z8ToolUsage("records");
    }
  }
  // Tested after the loop so that --ai may come before or after --offer.
  if (ai && !offer) return z8ToolUsage("records");
  std::string text;
  // Read before the world is built, so a bad path fails early.
  if (!file.empty() && !RecReadFile(file, &text)) return 1;
  RecWorld w;
  if (!w.Open(root)) return 1;
  mgRecordManager* tables = w.m_world->GetRecordManager();
  // Declared after w, so it is destroyed first and a separate table never outlives the world and
  // its drivers.
  std::unique_ptr<mgRecordManager> own;
  if (!file.empty()) {
    // Takes its dimensions from the world's own tables, so track IDs index both alike. From here
    // on the offer and the printout use this table instead of the world's.
    own.reset(new mgRecordManager(tables->GetRecordsPerTrack(), tables->GetTrackCount()));
    tables = own.get();
    bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
    bqSerialiser s(in);
    w.m_manager->LoadDefaultRecords(s, tables);
  }
  int status = 0;
  if (offer) {
    mgTrack* track = w.m_world->GetTrack(zorString(abbreviation.c_str()));
    mgDriver* driver = w.m_world->GetValidDriver();
    // When both are missing, the track is the one reported.
    if (!track || !driver) {
      std::fprintf(stderr, "records: %s\n", track ? "no driver in the world" : "no such track");
      return 1;
    }
    // The player's entrant takes its name from the record name in the options of player 0.
    const mgEntrant entrant = ai ? mgEntrant(driver, nullptr, reEntrant::Type_AI, nullptr)
                                 : mgEntrant(driver, nullptr, mgOptions::GetPlayerOptions(0).GetRecordName(), 1, nullptr);
    const bool entered = tables->UpdateRecord(track->GetID(), entrant, reTime(seconds));
    std::printf("offer %s %.3f %s: %s\n", track->GetAbbreviation().c_str(), double(seconds), ai ? "ai" : "player",
                entered ? "entered" : "refused");
  }
  // Printed after the offer, so a lap that was entered shows up in its track's list.
  RecPrintTables(*w.m_world, *tables);
  return status;
}

// Follows the same course as Records, but only reads: the catalogue is either the manager's or one
// built from the file.
int Rewards(int argc, char** argv) {
  std::string root = "build/disc", file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--root" && i + 1 < argc)
      root = argv[++i];
    else if (a == "--file" && i + 1 < argc)
      file = argv[++i];
    else
      return z8ToolUsage("rewards");
  }
  std::string text;
  if (!file.empty() && !RecReadFile(file, &text)) return 1;
  RecWorld w;
  if (!w.Open(root)) return 1;
  const mgRewardManager* catalogue = w.m_manager->GetRewardManager();
  std::unique_ptr<mgRewardManager> own;
  if (!file.empty()) {
    bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
    bqSerialiser s(in);
    // The constructor does the reading, so the stream and serialiser are needed only within this
    // block.
    own.reset(new mgRewardManager(&s));
    catalogue = own.get();
  }
  std::printf("rewards %d\n", int(catalogue->GetRewards().size()));
  for (const mgReward& r : catalogue->GetRewards()) {
    // Key and type are printed for every reward; the parts after them appear only when set, each
    // tested on its own, so one line can carry several.
    std::printf("  %s type %d %s", r.m_key.c_str(), int(r.m_type), mgReward::TypeName(r.m_type));
    if (!r.m_raceKey.empty()) std::printf(" race %s", r.m_raceKey.c_str());
    if (!r.m_galleryItemName.empty()) std::printf(" gallery \"%s\"", r.m_galleryItemName.c_str());
    if (r.m_gameType != mgReward::c_noGameType)
      std::printf(" game %d %s", int(r.m_gameType), mgMetaGameManager::GameTypeString(r.m_gameType).c_str());
    if (r.m_gameType2 != mgReward::c_noGameType)
      std::printf(" game2 %d %s", int(r.m_gameType2), mgMetaGameManager::GameTypeString(r.m_gameType2).c_str());
    std::printf("\n");
  }
  return 0;
}

// Constructed during static initialisation, before main. The name matches the one Records passes
// to z8ToolUsage, and the option text repeats what its loop accepts, so change them together.
const z8ToolCommand s_records("records", "records [--root DIR] [--file F] [--offer ABBR SECONDS [--ai]]",
                              "the lap record tables as the meta-game manager fills them from the disc DIR (default "
                              "build/disc), or from the records file F in place of the disc's: per track 'track ID "
                              "ABBR records N' and a line per record, fastest first; --offer enters a lap of SECONDS "
                              "on track ABBR by the player's entrant (--ai: an AI entrant) and says whether it was "
                              "entered, before the tables",
                              Records);
const z8ToolCommand s_rewards("rewards", "rewards [--root DIR] [--file F]",
                              "the reward catalogue as the meta-game manager reads it from the disc DIR (default "
                              "build/disc), or from the rewards file F: key, type and what it unlocks, in file order",
                              Rewards);

}  // namespace
