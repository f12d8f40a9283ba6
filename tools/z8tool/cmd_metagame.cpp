// z8tool metagame: the world and the meta-game manager as the game builds
// them from a disc, with the modes, entrants, standings and options after
// the given choices; the state record passed through a file.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_ZipArchive.h"
#include "game/RE_GlobalSettings.h"
#include "metagame/MG_CarModelData.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_MetaGameHooks.h"
#include "metagame/MG_MetaGameManager.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_RecordManager.h"
#include "metagame/MG_World.h"
#include "metagame/MG_RaceLink.h"
#include "metagame/MG_ScenarioLoader.h"
#include "platform/hostfs/pf_hostfs.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The pointer refers to storage inside the string passed in. Given a temporary, it stays good
// until the end of the full expression, so use the result directly as a printf argument rather
// than storing it.
const char* MgStr(const zorString& s) { return s.c_str(); }

const char* PostRaceScreen(int32_t type) {
  if (type == 0) return "%PostRaceTimeTrial";
  if (type == 2) return "%PostRaceChampionship";
  if (mgMetaGame::IsChallengeMetaGame(type)) return "%PostRaceZ8World";
  return "%PostRace";
}

// The race link of a race that is running only in name: every call the
// scenario makes of the race is printed, so an in-race scenario can be
// checked without a race.
class PrintingRaceLink : public mgRaceLink {
 public:
  // There is no race object behind this link: creation hands back null, and deletion and the first
  // session do nothing, so code running under it must not rely on a coRace.
  coRace* CreateRace(int32_t) override { return nullptr; }
  void DeleteRace(coRace*) override {}
  void SetFirstSession(coRace*, int32_t, const reTime&) override {}
  // Answers yes although no race was created, so scenario code that asks the link whether a race
  // is on takes its in-race path.
  bool InGame() override { return true; }
  int32_t GetSessionLapLimit() override { return -1; }
  void SetStartingLap(mgEntrant* e, int32_t lap) override { Say("starting lap", lap, e); }
  void AddScript(Script script) override { Say("script", int(script)); }
  // Times are printed as whole milliseconds, which is why the labels of the time calls end in ms
  // or name a limit in ms.
  void SetAIControlPeriod(const reTime& t) override { Say("ai period ms", int(t.TotalMilliseconds())); }
  void SetFinishPlaceAtMost(int32_t p) override { Say("finish at most", p); }
  void SetRacePlaceAtMost(int32_t p) override { Say("place at most", p); }
  void SetRacePlaceBetterThan(int32_t p) override { Say("place better than", p); }
  void SetBeatDriverTarget(Script script, mgEntrant* e) override { Say("target", int(script), e); }
  void SetTimeLimitMinimum(const reTime& t) override { Say("minimum ms", int(t.TotalMilliseconds())); }
  void SetTimeLimitMaximum(const reTime& t) override { Say("maximum ms", int(t.TotalMilliseconds())); }
  void SetChallengeLapLimited(bool on) override { Say("lap limited", on ? 1 : 0); }
  void SetChallengeLapLimit(int32_t laps) override { Say("lap limit", laps); }
  void SetSessionTimeLimit(const reTime& t) override { Say("timed ms", int(t.TotalMilliseconds())); }
  // The call has no argument, so a fixed 1 stands in for the value that Say prints.
  void SetRollingStart() override { Say("rolling start", 1); }
  void SetRanking(Ranking r) override { Say("ranking", int(r)); }

 private:
  // Formats one call as a line. The driver's short name is added when the entrant exists and has a
  // driver; otherwise both the separator and the name are empty, leaving no trailing space. A lap
  // limit of 5 prints "in race lap limit 5".
  static void Say(const char* what, int value, const mgEntrant* e = nullptr) {
    const mgDriver* d = e ? e->GetDriver() : nullptr;
    std::printf("  in race %s %d%s%s\n", what, value, d ? " " : "", d ? MgStr(d->GetName().GetShort()) : "");
  }
};


// The default records as the manager has taken them.
void PrintDefaultRecords(mgWorld& world) {
  const mgRecordManager* m = world.GetRecordManager();
  // The null test sits in the loop condition, so a world without a record manager prints nothing
  // instead of failing.
  for (int32_t t = 0; m && t < m->GetTrackCount(); ++t) {
    for (int32_t i = 0; i < m->GetRecordCount(t); ++i) {
      const mgRecord* r = m->GetRecord(t, i);
      // The entrant is borrowed from the record, not copied. Its driver and team may each be null,
      // which prints as -1.
      const mgEntrant& e = r->GetEntrant();
      char text[48];
      r->GetTime().ToString(text, reTime::Format_MinSecMilli, "", false);
      std::printf("default record track %d %s \"%s\" driver %d team %d\n", static_cast<int>(t), text,
                  MgStr(e.GetPlayerName()), e.GetDriver() ? static_cast<int>(e.GetDriver()->GetID()) : -1,
                  e.GetTeam() ? static_cast<int>(e.GetTeam()->GetID()) : -1);
    }
  }
}

// Accepts a decimal number between lo and hi inclusive and rejects everything else, leaving *v
// untouched on failure. Callers may therefore keep a default in it.
bool ParseInt(const char* text, int lo, int hi, int* v) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // Empty text is caught by the first test and trailing characters by the second, so "12x" fails.
  // A number too large for long is clamped by strtol to the extreme value, which then falls
  // outside the range.
  if (!*text || *end || n < lo || n > hi) return false;
  *v = static_cast<int>(n);
  return true;
}

// A driver by id or by short name.
mgDriver* FindDriver(mgWorld& w, const char* text) {
  int id;
  // A whole number from 0 to 1000 is taken as an id and is not retried as a name when that id is
  // unknown. Anything else, including "1001", goes to the name lookup. The result can be null,
  // which the caller checks.
  if (ParseInt(text, 0, 1000, &id)) return w.GetDriver(id);
  return w.GetDriver(zorString(text));
}

const char* TypeName(int32_t type) {
  // Indexed by the numeric entrant type, so the order must follow those values. A new type needs
  // both another name here and a larger bound below.
  static const char* const c_names[] = {"player", "ai", "link", "ghost", "unset"};
  return type >= 0 && type < 5 ? c_names[type] : "?";
}

// Driver, team, car model and pit team may each be null independently; a missing one prints as id
// -1 with the name "-", so the columns keep their positions.
void PrintEntrant(const mgEntrant& e) {
  const mgDriver* d = e.GetDriver();
  const mgTeam* t = e.GetTeam();
  const mgCarModelData* m = e.GetCarModelData();
  const mgTeam* pit = e.GetTeamForPitting();
  std::printf("  %d %s port %d driver %d \"%s\" team %d \"%s\" car model %d \"%s\" pit team %d \"%s\" name \"%s\" "
              "points %d place %d\n",
              static_cast<int>(e.GetID()), TypeName(e.GetType()), static_cast<int>(e.GetInputPortID()),
              d ? static_cast<int>(d->GetID()) : -1, d ? MgStr(d->GetName().Get()) : "-",
              t ? static_cast<int>(t->GetID()) : -1, t ? MgStr(t->GetName().Get()) : "-",
              m ? static_cast<int>(m->GetID()) : -1, m ? MgStr(m->GetName().Get()) : "-",
              pit ? static_cast<int>(pit->GetID()) : -1, pit ? MgStr(pit->GetName().Get()) : "-", MgStr(e.GetPlayerName()),
              static_cast<int>(e.GetPoints()), static_cast<int>(e.GetStartingPlace()));
}

// Used for the master sets as well as the active copy, so the two can be compared column by
// column. The label is padded to eight characters to keep them aligned.
void PrintGameMode(const char* label, const mgGameModeOptions& o) {
  std::printf("  %-8s laps %3d weather %d ai %d damage %d fuel %d tyres %d rules %d ghost %d ai cars %d catch-up %d "
              "start %d\n",
              label, static_cast<int>(o.m_raceLapLimit), static_cast<int>(o.m_weatherType),
              static_cast<int>(o.m_aiDifficulty), static_cast<int>(o.m_damage), static_cast<int>(o.m_fuel),
              static_cast<int>(o.m_tyreWear), static_cast<int>(o.m_rules), static_cast<int>(o.m_ghostCar),
              o.m_aiCarsEnabled ? 1 : 0, o.m_catchupEnabled ? 1 : 0, static_cast<int>(o.m_playerStartPlace));
}

void PrintUniversal(const char* label, const mgUniversalOptions& u) {
  std::printf("  %s start warp %g music %d voice %d effects %d sound %d wide %d offset %g %g camera %d track %d\n",
              label, u.m_startWarp, static_cast<int>(u.m_musicVolume), static_cast<int>(u.m_inGameVoiceoverVolume),
              static_cast<int>(u.m_soundEffectsVolume), static_cast<int>(u.m_soundType),
              static_cast<int>(u.m_wideScreen), u.m_screenOffsetX, u.m_screenOffsetY,
              static_cast<int>(u.m_initialCamera), static_cast<int>(u.m_nextMusicTrack));
  // Players are stored from index 0 but printed from 1, matching the port numbers taken by
  // --player, where port 1 reads the options at index 0.
  for (size_t i = 0; i < u.m_players.size(); ++i) {
    const mgOptionsPlayer& p = u.m_players[i];
    std::printf("    player %d speedometer %d hud %d controller %d vibration %d sensitivity %d braking %d name \"%s\"\n",
                static_cast<int>(i + 1), static_cast<int>(p.m_speedometer), static_cast<int>(p.m_hud),
                static_cast<int>(p.m_controllerSetup), static_cast<int>(p.m_vibration),
                static_cast<int>(p.m_analogueSensitivity), static_cast<int>(p.m_brakingSuggestion),
                MgStr(p.m_defaultRecordName));
  }
}

// Prints in three parts: a line per mode slot from the manager, the details of the running mode
// from mgMetaGame::s_instance, then the options. The second part is skipped when no mode runs. It
// is not a pure read, since it also updates the standings.
void PrintState(mgMetaGameManager& m) {
  std::printf("meta games\n");
  for (int32_t t = 0; t < mgMetaGameManager::c_gameTypeCount; ++t) {
    // An empty slot is labelled with the slot number, a filled one with the type the mode itself
    // reports.
    mgMetaGame* g = m.GetMetaGame(t);
    if (!g) {
      std::printf("  %2d %-24s none\n", static_cast<int>(t), MgStr(mgMetaGameManager::GameTypeString(t)));
      continue;
    }
    int enabled = 0;
    // Counts the open races by adding one for each enabled one; three open races out of sixteen
    // print as "races 16 enabled 3".
    for (int32_t r = 0; r < g->GetMetaRaceCount(); ++r) enabled += g->GetMetaRace(r)->IsEnabled() ? 1 : 0;
    std::printf("  %2d %-24s %-8s races %d enabled %d\n", static_cast<int>(g->GetType()),
                MgStr(mgMetaGameManager::GameTypeString(g->GetType())), g->IsLocked() ? "locked" : "unlocked",
                static_cast<int>(g->GetMetaRaceCount()), enabled);
  }
  std::printf("current %d %s\n", static_cast<int>(m.GetCurrentType()), MgStr(mgMetaGameManager::GameTypeString(m.GetCurrentType())));
  std::printf("last challenge %d\n", static_cast<int>(m.GetLastChallengeType()));
  mgMetaGame* g = mgMetaGame::s_instance;
  if (g) {
    std::printf("post-race screen %s\n", MgStr(g->GetPostRaceScreenName()));
    const int32_t current = g->GetCurrentMetaRaceIndex();
    // The index may be negative when no race has been chosen, so it is checked against the slot
    // range before being used. Race and track then stay null and the line shows "-" and -1.
    const mgRace* race = current >= 0 && current < mgMetaGame::c_raceSlots ? g->GetMetaRace(current) : nullptr;
    const mgTrack* track = race ? race->GetTrack() : nullptr;
    std::printf("current race %d %s full laps %d\n", static_cast<int>(current), track ? MgStr(race->GetKey()) : "-",
                track ? static_cast<int>(track->GetFullRaceLapCount()) : -1);
    for (int32_t r = 0; r < g->GetMetaRaceCount(); ++r) {
      // Within this loop m names the race and hides the manager parameter; after the loop m is the
      // manager again, as the options part below needs.
      mgRace* m = g->GetMetaRace(r);
      // The joined scenario text is a temporary that lives until printf returns, so its pointer is
      // good as an argument here but must not be kept in a variable beyond this statement.
      std::printf("meta race %d %s %s type %d %s%s\n", static_cast<int>(r), MgStr(m->GetKey()),
                  m->GetTrack() ? MgStr(m->GetTrack()->GetAbbreviation()) : "-", static_cast<int>(m->GetType()),
                  m->IsEnabled() ? "open" : "locked",
                  m->GetScenarioFilename().empty() ? "" : (" scenario " + m->GetScenarioFilename()).c_str());
    }
    std::printf("entrants %d (player %d ai %d link %d ghost %d) limit %d\n", static_cast<int>(g->GetEntrantCount()),
                static_cast<int>(g->GetEntrantCount(reEntrant::Type_Player)),
                static_cast<int>(g->GetEntrantCount(reEntrant::Type_AI)),
                static_cast<int>(g->GetEntrantCount(reEntrant::Type_LinkSlave)),
                static_cast<int>(g->GetEntrantCount(reEntrant::Type_Ghost)), static_cast<int>(g->GetEntrantLimit()));
    for (const mgEntrant* e = g->BeginEntrants(); e != g->EndEntrants(); ++e) PrintEntrant(*e);
    // The standings are brought up to date before either list is walked, because the command line
    // choices may just have added entrants.
    g->UpdateStandings();
    std::printf("driver standings\n");
    int place = 1;
    // A null entry is skipped but still uses up a place: with the second of three entries null,
    // the lines printed are numbered 1 and 3. The team list below counts the same way, after place
    // is set back to 1.
    for (auto it = g->BeginEntrantStandings(); it != g->EndEntrantStandings(); ++it, ++place)
      if (*it) std::printf("  %d entrant %d points %d\n", place, static_cast<int>((*it)->GetID()), static_cast<int>((*it)->GetPoints()));
    std::printf("team standings\n");
    place = 1;
    for (auto it = g->BeginTeamStandings(); it != g->EndTeamStandings(); ++it, ++place)
      if (*it) std::printf("  %d team %d \"%s\"\n", place, static_cast<int>((*it)->GetID()), MgStr((*it)->GetName().Get()));
  }
  // The options manager is dereferenced without a test, so the manager passed in must have one.
  mgOptionsManager& om = *m.GetOptionsManager();
  std::printf("master game-mode options\n");
  for (int32_t t = 0; t < mgOptionsManager::c_gameTypeCount; ++t) {
    char label[16];
    std::snprintf(label, sizeof label, "%d", static_cast<int>(t));
    PrintGameMode(label, om.GetMasterGameModeOptions(t));
  }
  std::printf("master universal options\n");
  PrintUniversal("", om.GetMasterUniversalOptions());
  std::printf("active copies %s\n", om.IsInRace() ? "in race" : "master");
  // The active set is printed under a label that tells which state it belongs to; the universal
  // in-race options follow only while the options manager reports a race.
  PrintGameMode(om.IsInRace() ? "in race" : "active", mgGameModeOptions::GetInstance());
  if (om.IsInRace()) PrintUniversal("in race", om.GetInRaceUniversalOptions());
  std::printf("lap limit %d\n", static_cast<int>(mgOptions::GetRaceLapLimit()));
}

// One entrant asked for on the command line, kept until the world exists and the driver can be
// looked up. The driver text points into argv. AI and ghost choices carry port -1, which is not
// passed on when their entrants are built.
struct Choice {
  const char* driver;
  int port;
  reEntrant::Type type;
};

// Parses everything first, then builds the world and applies the choices in a fixed order,
// whatever the order of the different options: read, start, scenarios, entrants, lap limit, race,
// in-race scenarios, in-race options, print, write. Before the world exists errors return at once;
// afterwards they set status to 1 and carry on, so that the teardown at the end still runs.
int MetaGame(int argc, char** argv) {
  std::string root = "build/disc";
  // Stays -1 when --start is absent; valid types begin at 0, so a negative value means keep
  // whatever mode there is.
  int start = -1;
  std::vector<Choice> choices;
  const char* race = nullptr;
  int lapLimit = 0;
  // A separate flag is needed because the accepted limits run from -2 to 999 and include the
  // initial 0, so the number alone cannot tell whether the option was given.
  bool setLapLimit = false;
  bool inRace = false;
  std::vector<const char*> inRaceScenarios;
  std::vector<const char*> scenarios;
  const char* writeFile = nullptr;
  const char* readFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that needs a value but stands last matches no branch and ends in the usage
    // message. The value itself is not inspected, so "--race --in-race" takes "--in-race" as the
    // race.
    const bool value = i + 1 < argc;
    if (a == "--data-root" && value) {
      root = argv[++i];
    } else if (a == "--start" && value) {
      if (!ParseInt(argv[++i], 0, 15, &start)) return z8ToolUsage("metagame");
    } else if (a == "--player" && value) {
      Choice c{argv[++i], 1, reEntrant::Type_Player};
      // The port is optional: the next argument is read as one unless it starts with a dash.
      // "--player 3 2 --in-race" gives driver 3 on port 2, while "--player 3 --in-race" keeps port
      // 1. A following word that is not a number from 1 to 7 ends in the usage message.
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        if (!ParseInt(argv[++i], 1, 7, &c.port)) return z8ToolUsage("metagame");
      }
      choices.push_back(c);
    } else if (a == "--ai" && value) {
      choices.push_back({argv[++i], -1, reEntrant::Type_AI});
    } else if (a == "--ghost" && value) {
      choices.push_back({argv[++i], -1, reEntrant::Type_Ghost});
    } else if (a == "--race" && value) {
      race = argv[++i];
    } else if (a == "--lap-limit" && value) {
      if (!ParseInt(argv[++i], -2, 999, &lapLimit)) return z8ToolUsage("metagame");
      setLapLimit = true;
    } else if (a == "--in-race") {
      inRace = true;
    } else if (a == "--scenario" && value) {
      scenarios.push_back(argv[++i]);
    } else if (a == "--scenario-in-race" && value) {
      inRaceScenarios.push_back(argv[++i]);
    } else if (a == "--write" && value) {
      writeFile = argv[++i];
    } else if (a == "--read" && value) {
      readFile = argv[++i];
    } else {
      return z8ToolUsage("metagame");
    }
  }
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "metagame: no folder %s\n", root.c_str());
    return 1;
  }
  std::string stateText;
  // The record is read into memory before the world is built, so an unreadable file can return
  // here with nothing to tear down.
  if (readFile && !z8ReadHostFile(readFile, &stateText)) {
    std::fprintf(stderr, "metagame: cannot read %s\n", readFile);
    return 1;
  }

  bqZipArchive* archive = z8OpenWorldData(root);

  mgMetaGameHooks::s_createMetaGame = nullptr;  // the game's own modes
  mgWorld* world = new mgWorld();
  world->OpenZip();
  world->Startup();
  // The manager is constructed after the world has started and while its zip is still open; the
  // zip is closed only afterwards. Keep this order when changing the setup.
  mgMetaGameManager* manager = new mgMetaGameManager();
  world->CloseZip();
  // Printed before any choice is applied, so the output shows the records as construction left
  // them.
  PrintDefaultRecords(*world);

  int status = 0;
  if (readFile) {
    // The stream is given the bytes of stateText, which stays alive and unchanged for the whole
    // read.
    bqTextMemoryInputStream in(stateText.data(), static_cast<int>(stateText.size()));
    bqSerialiser s(in);
    manager->SerialiseGame(s);
    // As the race start: the record's current race becomes the one raced.
    if (mgMetaGame::s_instance->GetCurrentMetaRaceIndex() >= 0) mgMetaGame::s_instance->FinaliseCurrentMetaRace();
  }
  // Comes after --read, so when both are given the mode from the record is shut down and the
  // requested type started in its place.
  if (start >= 0) {
    manager->ShutdownMetaGame();
    manager->StartupMetaGame(start);
  }
  for (const char* file : scenarios) {
    std::printf("scenario %s\n", file);
    world->GetScenarioLoader()->Load(zorString(file), nullptr, true);
  }
  // Taken after the record and --start have had their effect, since both can decide which mode is
  // the running one. Null means no mode is running, and the steps below test for it.
  mgMetaGame* game = mgMetaGame::s_instance;
  for (const Choice& c : choices) {
    mgDriver* d = FindDriver(*world, c.driver);
    // A missing mode is reported ahead of an unknown driver. The loop goes on, so each bad choice
    // gets its own message and the good ones are still added.
    if (!game || !d) {
      std::fprintf(stderr, "metagame: %s\n", game ? "no such driver" : "no meta game started (--start)");
      status = 1;
      continue;
    }
    // A player entrant carries a port and a record name, the other types neither. The name comes
    // from the options of the first four ports: port 3 reads index 2, while ports 5 to 7 fall back
    // to index 0.
    const mgEntrant e = c.type == reEntrant::Type_Player
                            ? mgEntrant(d, nullptr, mgOptions::GetPlayerOptions(c.port - 1 < 4 ? c.port - 1 : 0).GetRecordName(),
                                        c.port, nullptr)
                            : mgEntrant(d, nullptr, c.type, nullptr);
    if (!game->AddEntrant(e)) {
      std::fprintf(stderr, "metagame: entrant %s refused\n", c.driver);
      status = 1;
    }
  }
  if (setLapLimit) mgOptions::SetRaceLapLimit(lapLimit);
  if (race) {
    mgRace* r = game ? manager->FindRace(zorString(race), 16) : nullptr;
    if (r) {
      // The race must be made current before it is finalised, because the second call takes no
      // race and works on the current one. The same call follows a record read above.
      game->SetCurrentMetaRace(r);
      game->FinaliseCurrentMetaRace();
    } else {
      std::fprintf(stderr, "metagame: no race %s in the current meta game\n", race);
      status = 1;
    }
  }
  for (const char* file : inRaceScenarios) {
    // Tested inside the loop so that the message appears only when the option was used. One
    // failure ends the loop, as the remaining files would meet the same condition.
    if (!mgMetaGame::s_instance) {
      std::fprintf(stderr, "metagame: --scenario-in-race needs a meta game\n");
      status = 1;
      break;
    }
    // The race start reads the track's reference lap, which placements need.
    mgTrack* track = mgRace::s_instance ? mgRace::s_instance->GetTrack() : nullptr;
    // Loaded once per track: a second in-race scenario on the same track finds the transforms in
    // place. If the file cannot be opened the scenario still runs, without them.
    if (track && !track->GetCarTransforms()) {
      bqTextFileInputStream in(zorFormatString("%s/SimulationTransforms.sim", track->GetDataDirectory().c_str()));
      if (in.Good()) {
        bqSerialiser s(in);
        track->LoadCarTransforms(s);
      }
    }
    PrintingRaceLink link;
    mgRaceLink* previous = mgRaceLink::s_instance;
    // The static link points at a local object for the length of this one load, so that the
    // scenario's calls are printed. The previous link must be put back before the end of the loop
    // body, or the pointer would outlive the object.
    mgRaceLink::s_instance = &link;
    std::printf("scenario in race %s\n", file);
    world->GetScenarioLoader()->Load(zorString(file), nullptr, true);
    mgRaceLink::s_instance = previous;
    for (int32_t i = 0; i < mgMetaGame::s_instance->GetEntrantCount(); ++i) {
      const mgEntrant* e = mgMetaGame::s_instance->GetEntrant(i);
      // Only entrants with a custom placement are listed. The whole list is walked after each
      // file, so a placement made by an earlier scenario can appear again.
      if (e->GetPlacementType() != mgEntrant::PlacementType_Custom) continue;
      const mlVector3D& at = e->GetPosition();
      std::printf("  placed %d at %.2f %.2f %.2f speed %.2f\n", static_cast<int>(i), static_cast<double>(at.x),
                  static_cast<double>(at.y), static_cast<double>(at.z), static_cast<double>(e->GetSpeed()));
    }
  }
  // Done after the other choices and right before printing, so PrintState reports the options in
  // their in-race state.
  if (inRace) {
    if (game) {
      manager->GetOptionsManager()->ActivateInGameOptions();
    } else {
      std::fprintf(stderr, "metagame: --in-race needs a meta game\n");
      status = 1;
    }
  }
  PrintState(*manager);
  if (writeFile) {
    if (!mgMetaGame::s_instance) {
      std::fprintf(stderr, "metagame: nothing to write without a meta game\n");
      status = 1;
    } else {
      bqTextStringOutputStream out;
      {
        // The inner block destroys the serialiser before the text is taken from the stream, so
        // anything it still writes on destruction is part of the file.
        bqSerialiser s(out);
        manager->SerialiseGame(s);
      }
      if (!z8WriteHostFile(writeFile, out.Text())) {
        std::fprintf(stderr, "metagame: cannot write %s\n", writeFile);
        status = 1;
      }
    }
  }

  // Teardown runs in reverse of setup: the manager goes before the world it was built on, and the
  // archive last. The hooks, changed before the world was built, are reset in between.
  delete manager;
  mgMetaGameHooks::Reset();
  world->Shutdown();
  delete world;
  delete archive;
  return status;
}

// Ties the command name, usage line and help text to MetaGame. The texts are written by hand, so a
// change to the options parsed there needs the same change here.
const z8ToolCommand s_metaGame(
    "metagame",
    "metagame [--data-root DIR] [--start T] [--player DRIVER [PORT]] [--ai DRIVER]... [--ghost DRIVER] [--race ABBR] "
    "[--lap-limit N] [--in-race] [--scenario FILE]... [--scenario-in-race FILE]... [--write FILE] [--read FILE]",
    "the world and the meta-game manager as built from the disc DIR (default build/disc), each mode a plain one with "
    "a race per track: the sixteen slots, the current type, its entrants (drivers by id or short name), standings, "
    "the master options and the active copies and the effective lap limit after the choices; --start starts a type, "
    "--race makes a race (by key or track) the one raced, --in-race activates the in-race options, --scenario applies a scenario to the running mode before the race, --scenario-in-race "
    "applies one as a running race would, printing what it asks of the race; --read reads a "
    "state record (text) first, --write writes it after",
    MetaGame);

}  // namespace
