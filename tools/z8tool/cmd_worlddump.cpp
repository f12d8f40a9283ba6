// z8tool world-dump: the world as the game reads it from a built disc (its
// data archive opened as at start-up) or from a folder of loose files, with
// a track's grid and reference lap loaded as the race start loads them, the
// driver rotation and the text labels the screens build from names.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/BQ_FileRepDisk.h"
#include "game/RE_GlobalSettings.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_World.h"
#include "platform/hostfs/pf_hostfs.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Keyed by car model directory. WorldDump fills it from the --unloaded teams before the rotation
// starts, and CarModelLoaded reads it.
std::set<std::string> s_unloadedDirectories;

// Installed as the world's hook during the rotation. A hook is a plain function with nothing
// captured, which is why the set lives at file scope. A directory missing from the set counts as
// loaded, so an empty set makes every model loaded.
bool CarModelLoaded(const zorString& directory) { return !s_unloadedDirectories.count(std::string(directory.c_str())); }

// The pointer belongs to the string passed in. A temporary argument survives until the end of the
// full expression, so use the result inside the same printf or copy it there.
const char* Str(const zorString& s) { return s.c_str(); }

// Starts with a space and ends without a newline, because callers print the id before it and more
// columns after it.
void Names(const mgName& n) {
  std::printf(" \"%s\" long \"%s\" short \"%s\"", Str(n.Get()), Str(n.GetLong()), Str(n.GetShort()));
}

// Each table is walked from index 0 to its count, and an empty slot prints as a hole instead of
// being skipped. Row numbers therefore stay equal to the index that GetDriver, GetTeam and the
// others take, and two dumps can be compared row by row.
void PrintWorld(mgWorld& w) {
  std::printf("countries %d\n", static_cast<int>(w.GetCountryCount()));
  for (int32_t i = 0; i < w.GetCountryCount(); ++i) {
    mgCountry* c = w.GetCountry(i);
    if (!c) {
      std::printf("  %d hole\n", static_cast<int>(i));
      continue;
    }
    std::printf("  %d %s", static_cast<int>(i), Str(c->GetAbbreviation()));
    Names(c->GetName());
    std::printf(" possessive \"%s\"\n", Str(c->GetPossessive()));
  }
  std::printf("car models %d\n", static_cast<int>(w.GetCarModelCount()));
  for (int32_t i = 0; i < w.GetCarModelCount(); ++i) {
    mgCarModelData* m = w.GetCarModelData(i);
    if (!m) {
      std::printf("  %d hole\n", static_cast<int>(i));
      continue;
    }
    std::printf("  %d \"%s\" directory %s file %s\n", static_cast<int>(i), Str(m->GetName().Get()),
                Str(m->GetDirectory()), Str(m->GetFilename()));
  }
  std::printf("drivers %d\n", static_cast<int>(w.GetDriverCount()));
  for (int32_t i = 0; i < w.GetDriverCount(); ++i) {
    mgDriver* d = w.GetDriver(i);
    if (!d) {
      std::printf("  %d hole\n", static_cast<int>(i));
      continue;
    }
    std::printf("  %d", static_cast<int>(i));
    Names(d->GetName());
    const mgDriverPersonality& p = d->GetPersonality();
    // References print as ids or abbreviations, not names. A driver without a model or team shows
    // -1, and one without a country shows a dash, so the number of columns stays the same.
    std::printf(" model %d team %d country %s personality %g %g %g %g\n",
                d->GetCarModel() ? static_cast<int>(d->GetCarModel()->GetID()) : -1,
                d->GetTeam() ? static_cast<int>(d->GetTeam()->GetID()) : -1,
                d->GetCountry() ? Str(d->GetCountry()->GetAbbreviation()) : "-", p.m_talent, p.m_concentration,
                p.m_wetWeatherSkill, p.m_aggression);
  }
  std::printf("teams %d\n", static_cast<int>(w.GetTeamCount()));
  for (int32_t i = 0; i < w.GetTeamCount(); ++i) {
    mgTeam* t = w.GetTeam(i);
    if (!t) {
      std::printf("  %d hole\n", static_cast<int>(i));
      continue;
    }
    std::printf("  %d", static_cast<int>(i));
    Names(t->GetName());
    std::printf(" type %d last %d pit %d tyres %s country %s drivers", static_cast<int>(t->GetType()),
                static_cast<int>(t->GetLastSeasonResult()), static_cast<int>(t->GetPitPositionIndex()),
                Str(t->GetTyreManufacturer().GetName()), t->GetCountry() ? Str(t->GetCountry()->GetAbbreviation()) : "-");
    // Both seats are printed even when empty, as -1, which tells a missing first driver from a
    // missing second one.
    for (int slot = 0; slot < 2; ++slot)
      std::printf(" %d", t->GetDriver(slot) ? static_cast<int>(t->GetDriver(slot)->GetID()) : -1);
    std::printf(" ratings");
    for (int a = 0; a < mgTeamDevelopment_Count; ++a) std::printf(" %g", t->GetDevelopmentStatus().GetValue(a));
    std::printf("\n");
  }
  std::printf("tracks %d\n", static_cast<int>(w.GetTrackCount()));
  for (int32_t i = 0; i < w.GetTrackCount(); ++i) {
    mgTrack* t = w.GetTrack(i);
    if (!t) {
      std::printf("  %d hole\n", static_cast<int>(i));
      continue;
    }
    // ToString writes the time into this buffer, and the printf for the second line of the track
    // reads it, so it has to stay in scope for the whole loop body.
    char par[48];
    t->GetParLapTime().ToString(par, reTime::Format_MinSecMilli, "", false);
    std::printf("  %d %s", static_cast<int>(i), Str(t->GetAbbreviation()));
    Names(t->GetName());
    std::printf(" type %d model %s country %s data %s models %s\n", static_cast<int>(t->GetType()),
                Str(t->GetFilename()), t->GetCountry() ? Str(t->GetCountry()->GetAbbreviation()) : "-",
                Str(t->GetDataDirectory()), Str(t->GetModelDirectory()));
    std::printf("    length %g par %s laps %d adjective \"%s\" noun \"%s\" lightning %g shortcut %g %g\n",
                t->GetLength(), par, static_cast<int>(t->GetFullRaceLapCount()), Str(t->GetCountryNameAdjective()),
                Str(t->GetCountryNameNoun()), t->GetLightningProbability(), t->GetShortcutPointMax(),
                t->GetShortcutPointsDeductedPerLap());
    std::printf("    arcade start %g extensions %g %g %g\n", t->GetArcadeStartingTime(), t->GetArcadeTimeExtension(0),
                t->GetArcadeTimeExtension(1), t->GetArcadeTimeExtension(2));
    // Game type 1 is the quick race, 4 the grand prix; difficulties 0-3 easy to ace.
    std::printf("    warps QR");
    for (int d = 0; d < 4; ++d) std::printf(" %g", t->GetTimeWarp(1, d));
    std::printf(" GP");
    for (int d = 0; d < 4; ++d) std::printf(" %g", t->GetTimeWarp(4, d));
    std::printf(" grid start %g full length QR %g GP %g\n", t->GetTimeWarpGridStart(), t->GetTimeWarpFullLengthQR(),
                t->GetTimeWarpFullLengthGP());
  }
  std::printf("order");
  // These are driver ids in selection order, not positions in the driver table above.
  for (int32_t id : w.GetDriverSelectionOrder()) std::printf(" %d", static_cast<int>(id));
  std::printf("\n");
  // Looked up by first name and surname, so it can come back null. That prints as id -1 with an
  // empty name.
  mgDriver* first = w.GetDriver(zorString(mgWorld::c_defaultDriverFirstName), zorString(mgWorld::c_defaultDriverSurname));
  // The cursor is read here, before WorldDump draws any driver for --rotation, so it shows the
  // state that start-up left.
  std::printf("default driver %d \"%s\" cursor %d\n", first ? static_cast<int>(first->GetID()) : -1,
              first ? Str(first->GetName().Get()) : "", static_cast<int>(w.GetDriverSelectionCursor()));
}

// Loads the track's lap and grid, prints both and unloads them again. Driver ids are resolved
// through mgWorld::s_instance, so a world must exist before this is called.
void PrintTrack(mgTrack& t) {
  // As the race start: the reference lap when its file opens, then the grid.
  const zorString simulation = zorFormatString("%s/SimulationTransforms.sim", t.GetDataDirectory().c_str());
  {
    // The inner scope ends the stream before the grid is loaded. A file that doesn't open, or a
    // serialiser that isn't good, just skips the load, and the missing lap is reported further
    // down.
    bqTextFileInputStream stream(simulation);
    if (stream.Good()) {
      bqSerialiser s(stream);
      if (s.Good()) t.LoadCarTransforms(s);
      stream.Close();
    }
  }
  // Must come before the next line, which dereferences the grid to print its size.
  t.LoadRealGrid(2002);
  std::printf("track %s grid %zu:", Str(t.GetAbbreviation()), t.GetRealGrid()->size());
  mgWorld& w = *mgWorld::s_instance;
  for (int32_t id : *t.GetRealGrid()) {
    // A grid entry whose id has no driver in the world still prints, with a question mark for the
    // name, so the grid keeps its length and order.
    mgDriver* d = w.GetDriver(id);
    std::printf(" %d %s", static_cast<int>(id), d ? Str(d->GetName().GetShort()) : "?");
  }
  std::printf("\n");
  // Null here means no lap was loaded. The message then includes the path that was tried.
  const mgCarTransforms* lap = t.GetCarTransforms();
  if (!lap) {
    std::printf("track %s reference lap none (%s)\n", Str(t.GetAbbreviation()), Str(simulation));
  } else {
    char time[48];
    lap->GetLapTime().ToString(time, reTime::Format_MinSecMilli, "", false);
    std::printf("track %s reference lap %zu samples lap time %s interval %g s\n", Str(t.GetAbbreviation()),
                lap->GetTransforms().size(), time, lap->GetInterval().ConvertToSeconds());
    for (size_t i = 0; i < lap->GetTransforms().size(); ++i) {
      const mgCarTransforms::Transform& s = lap->GetTransforms()[i];
      // The orientation prints w first, then x, y and z.
      std::printf("  %zu sector %g speed %g pos %g %g %g ori %g %g %g %g\n", i, s.sector, s.speed, s.position.x,
                  s.position.y, s.position.z, s.orientation.w, s.orientation.x, s.orientation.y, s.orientation.z);
    }
  }
  // Unload only after the last use of lap and of the grid, since both were reached through
  // pointers obtained from the track.
  t.UnloadCarTransforms();
  t.UnloadRealGrid();
}

// Builds each label from a fixed prefix and a name: short names for teams and drivers, the
// abbreviation for tracks. A team with the short name ABC gives KEY_STATS_ABC. Holes are passed
// over silently here, unlike in PrintWorld, and equal names give repeated lines.
void PrintLabels(mgWorld& w) {
  for (int32_t i = 0; i < w.GetTeamCount(); ++i)
    if (mgTeam* t = w.GetTeam(i)) std::printf("label KEY_STATS_%s\n", Str(t->GetName().GetShort()));
  for (int32_t i = 0; i < w.GetDriverCount(); ++i)
    if (mgDriver* d = w.GetDriver(i)) std::printf("label KEY_STATS_DRIVER_%s\n", Str(d->GetName().GetShort()));
  for (int32_t i = 0; i < w.GetTrackCount(); ++i)
    if (mgTrack* t = w.GetTrack(i)) std::printf("label KEY_STATS_TRACKS_%s\n", Str(t->GetAbbreviation()));
}

// Accepts a decimal number from 0 to max that fills the whole text. With max 1000, "1000" passes,
// while "1001", "-1", "12x" and the empty string fail. On failure *v is left untouched.
bool ParseCount(const char* text, int max, int* v) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // The range is tested on the long, before the cast to int. Text too large for a long is clamped
  // by strtol to its largest value, which is still above max and so is refused.
  if (!*text || *end || n < 0 || n > max) return false;
  *v = static_cast<int>(n);
  return true;
}

// Parses everything before touching the disc, so bad options print usage and no partial dump.
// After that, the world tables are always printed, followed by the optional track, rotation and
// label sections in that fixed order, whatever the order of the options.
int WorldDump(int argc, char** argv) {
  std::string root = "build/disc";
  const char* track = nullptr;
  // -1 means the option was not given. An explicit 0 is valid: it draws no drivers but still
  // allows --unloaded.
  int rotation = -1;
  std::vector<int> unloaded;
  bool labels = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // False for the last argument. An option that needs a value then matches none of its branches
    // and ends in the usage message.
    const bool value = i + 1 < argc;
    if (a == "--root" && value) {
      root = argv[++i];
    } else if (a == "--track" && value) {
      track = argv[++i];
    } else if (a == "--rotation" && value) {
      if (!ParseCount(argv[++i], 1000, &rotation)) return z8ToolUsage("world-dump");
    } else if (a == "--unloaded" && value) {
      std::string list = argv[++i];
      // The <= lets an empty last item be seen and refused. "3,7" gives 3 with from moving to 2,
      // then 7 with from moving to 4, past the size of 3, which ends the loop. "3," leaves from at
      // 2, equal to the size, and the empty piece fails in ParseCount.
      for (size_t from = 0; from <= list.size();) {
        size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        int team;
        if (!ParseCount(list.substr(from, comma - from).c_str(), 1000, &team)) return z8ToolUsage("world-dump");
        unloaded.push_back(team);
        from = comma + 1;
      }
    } else if (a == "--labels") {
      labels = true;
    } else {
      return z8ToolUsage("world-dump");
    }
  }
  // The unloaded teams only influence the rotation, so naming them without --rotation is treated
  // as a usage error.
  if (!unloaded.empty() && rotation < 0) return z8ToolUsage("world-dump");
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "z8tool world-dump: no folder %s\n", root.c_str());
    return 1;
  }

  // A built disc: the game's folder with its data archive; otherwise the
  // folder is the game's root and every file is loose.
  const bool disc = stat((root + "/Z8_DEMO/Z8Data.zip").c_str(), &st) == 0;
  // A null archive has two meanings, and the disc flag separates them in the next line: the zip
  // exists but could not be opened, or there is none and the files are loose.
  bqZipArchive* archive = z8OpenWorldData(root);
  std::printf("source %s (%s)\n", root.c_str(),
              archive ? "disc, data archive open" : disc ? "disc, data archive unreadable" : "folder");

  mgWorld* world = new mgWorld();
  // Startup runs between OpenZip and CloseZip. The archive from z8OpenWorldData is a separate
  // object and stays open until the end, so it is still there when PrintTrack loads its files.
  world->OpenZip();
  world->Startup();
  world->CloseZip();
  PrintWorld(*world);

  int status = 0;
  if (track) {
    mgTrack* t = world->GetTrack(zorString(track));
    if (t) {
      PrintTrack(*t);
    } else {
      // An unknown track sets the exit status but does not stop the run, so the rotation and
      // labels are still printed.
      std::fprintf(stderr, "z8tool world-dump: no track %s\n", track);
      status = 1;
    }
  }
  if (rotation >= 0) {
    // ParseCount only limited the size of these numbers. Whether the team exists is found out
    // here, and an unknown one is reported and skipped while the others still count.
    for (int team : unloaded) {
      mgTeam* t = world->GetTeam(team);
      if (!t) {
        std::fprintf(stderr, "z8tool world-dump: no team %d\n", team);
        status = 1;
        continue;
      }
      // Because the key is the directory, a driver of another team whose model shares that
      // directory counts as unloaded too. Empty seats and drivers without a model add nothing.
      for (mgDriver* d : t->GetDrivers())
        if (d && d->GetCarModel()) s_unloadedDirectories.insert(Str(d->GetCarModel()->GetDirectory()));
    }
    // Set after the directory set is complete, so the first draw already sees every unloaded team.
    mgWorldHooks::s_isCarModelLoaded = CarModelLoaded;
    for (int i = 0; i < rotation; ++i) {
      mgDriver* d = world->GetValidDriver();
      // The first number is the count of the draw, starting at 0; the driver's id follows the
      // colon.
      std::printf("rotation %d: %d %s team %d\n", i, static_cast<int>(d->GetID()), Str(d->GetName().GetShort()),
                  d->GetTeam() ? static_cast<int>(d->GetTeam()->GetID()) : -1);
    }
    // Cleared once the draws are done, so the labels and the shutdown run without the hook.
    mgWorldHooks::s_isCarModelLoaded = nullptr;
  }
  if (labels) PrintLabels(*world);

  world->Shutdown();
  delete world;
  // Deleted last, so the archive outlives the world that was loaded with it. For loose files the
  // pointer is null, and delete does nothing.
  delete archive;
  return status;
}

// The arguments are the command name, the usage line, the help text and the function to run. The
// name is the same string WorldDump hands to z8ToolUsage, so change both together.
const z8ToolCommand s_worldDump(
    "world-dump", "world-dump [--root DIR] [--track ABBR] [--rotation N [--unloaded TEAM,...]] [--labels]",
    "the world as the game reads it from the disc (or loose folder) DIR, default build/disc: every table in id "
    "order with its holes, names, references, directories, warps and ratings, the selection order and default "
    "driver; --track loads that track's grid and reference lap as the race start does; --rotation prints N "
    "drivers of the rotation, the car models of the --unloaded teams counting as not loaded; --labels the "
    "text labels built from names",
    WorldDump);

}  // namespace
