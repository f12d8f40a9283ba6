// z8tool weather: a race session's weather from a seed, stepped as the race
// steps it; and the build-data step that lays out the environment's files:
// the environment dictionaries, each track's environment record and sky
// schedule (from the text sources in data/src/environment) and each
// circuit's cover map (from its "cover" statements).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Writer.h"
#include "environment/GX_EnvironmentHooks.h"
#include "environment/GX_WeatherScheduler.h"
#include "environment/GX_WorldEnvironment.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Random.h"
#include "game/RE_RegionAndBroadcast.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"
#include "platform/hostfs/pf_hostfs.h"
#include "race/RE_ReplayRandom.h"
#include "race/RE_TrackSector.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8_race_weather.h"
#include "tools/z8tool/z8_sectors.h"
#include "tools/z8tool/z8tool.h"

namespace {

// ---------------------------------------------------------------- build-data

const float c_wxCoverRamp = 2.0f;  // metres over which rain fades under a roof

// A circuit's cover map: open sky but for its cover ranges, each reached
// over a short ramp, the points in order round the lap from the start line.
bool WxCoverMap(const ciCircuit& circuit, std::string* bytes, std::string* error) {
  // Built from the same circuit so that the map's distances are measured as the sector manager
  // measures them.
  reTrackSectorManager sectors;
  if (!z8MakeTrackSectors(circuit, &sectors, error)) return false;
  const std::vector<ciSample> samples = circuit.SampleCentreLine();
  const float length = circuit.Length();
  std::vector<gxCoverChecker::EffectPoint> points;
  auto add = [&](float along, float level) {
    // Brings the distance into the lap. On a 1000 m lap -2 becomes 998 and 1020 becomes 20, so
    // ramps and ranges may cross the start line.
    float d = std::fmod(along, length);
    if (d < 0.0f) d += length;
    const ciAlong a = ciAlongAt(samples, length, true, d);
    gxCoverChecker::EffectPoint p{0.0f, level, a.position};
    // The distance stored is the sector manager's for this position, not `d`, which only serves to
    // find the point on the centre line.
    p.distance = sectors.GetDistanceAroundTrack(p.position);
    points.push_back(p);
  };
  for (const ciCover& c : circuit.m_covers) {
    // A range that ends before it begins crosses the start line: from 980 to 20 on a 1000 m lap
    // gets `to` 1020, and `add` wraps it back to 20.
    const float to = c.to > c.from ? c.to : c.to + length;
    // Four points make one cover. A range from 100 to 150 gives 98 at level 0, 100 and 150 at the
    // cover's level, and 152 at 0.
    add(c.from - c_wxCoverRamp, 0.0f);
    add(c.from, c.level);
    add(to, c.level);
    add(to + c_wxCoverRamp, 0.0f);
  }
  // Needed because the covers may be listed in any order and a range over the start line yields
  // its low distances last. Points at equal distance keep the order in which they were added.
  std::stable_sort(points.begin(), points.end(),
                   [](const gxCoverChecker::EffectPoint& a, const gxCoverChecker::EffectPoint& b) {
                     return a.distance < b.distance;
                   });
  bqTextStringOutputStream out;
  {
    // The block ends the serialiser before the text is read from the stream.
    bqSerialiser s(out);
    gxCoverChecker::SerialiseFile(s, points);
  }
  bytes->assign(out.Text().c_str(), out.Text().size());
  return true;
}

// The binary form of a text source through the db-build code.
bool WxBuild(const std::string& hostPath, std::string* bytes) {
  char resolved[PATH_MAX];
  // The path must be absolute because BuildEnvironment sets the data root to "/" while this runs.
  // realpath also fails for a missing source, which gives the clearer message.
  if (!realpath(hostPath.c_str(), resolved)) {
    std::fprintf(stderr, "build-data environment: no %s\n", hostPath.c_str());
    return false;
  }
  zorString message;
  if (!tjWriter::Build(zorString(resolved), true, bytes, &message)) {
    std::fprintf(stderr, "build-data environment: %s\n", message.c_str());
    return false;
  }
  return true;
}

// A folder that cannot be opened gives an empty list, not an error.
std::vector<std::string> WxTrackFolders(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    struct stat st;
    // Leaves out ".", ".." and hidden entries. stat follows links, so a link to a folder counts as
    // a folder.
    if (e->d_name[0] != '.' && stat((folder + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      names.push_back(e->d_name);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting makes the tracks go into the archive in the same order
  // on each build.
  std::sort(names.begin(), names.end());
  return names;
}

// Has two independent parts: the databases built from src/environment, left out if that folder is
// missing, and the cover maps built from the circuits. The first failure in either makes the whole
// step fail.
bool BuildEnvironment(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string folder = std::string(sourceDir) + "/src/environment";
  struct stat st;
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // The sources are read through the game's file layer from the host.
    const std::string oldRoot = pfDataRoot();
    // The root, the file sources and the final-media flag are global and shared with the rest of
    // the tool, so their old values are kept here and put back below.
    const bqFileSources oldSources = bqGetFileSources();
    const bool oldFinal = g_zorUseFinalMedia;
    pfSetDataRoot("/");
    g_zorUseFinalMedia = false;
    bqSetFileSources(bqFileSources(2));
    // Failures are gathered in this flag instead of returning at once, because the settings
    // changed above have to be restored first.
    bool ok = true;
    std::string bytes;
    // The dictionaries first: the databases name them by base name.
    const struct {
      const char* source;
      const char* target;
    } dictionaries[] = {{"skyLap.tmd", "effects/skyLap.bmd"}, {"trackInfo.tmd", "effects/trackInfo.bmd"}};
    for (const auto& d : dictionaries)
      ok = ok && WxBuild(folder + "/" + d.source, &bytes) && out.AddArchived(d.target, bytes);
    // After a failed dictionary the list is empty and no track is tried.
    for (const std::string& track : ok ? WxTrackFolders(folder) : std::vector<std::string>()) {
      const std::string from = folder + "/" + track;
      // The order within the chain matters: `bytes` is reused, so each result must be added before
      // the next build overwrites it. The first failure skips the rest.
      ok = ok && WxBuild(from + "/trackInfo.tdb", &bytes) &&
           out.AddArchived("TracksP/" + track + "/effects/trackInfo.bdb", bytes) &&
           WxBuild(from + "/skySchedule.tdb", &bytes) &&
           out.AddArchived("TracksP/" + track + "/schedules/skySchedule.bdb", bytes);
    }
    // From here to the restored root the lines run on success and on failure alike; only then is
    // `ok` looked at.
    tjDictionaryManager::RemoveAllDictionaries();
    bqSetFileSources(oldSources);
    g_zorUseFinalMedia = oldFinal;
    pfSetDataRoot(oldRoot.c_str());
    if (!ok) return false;
  }
  const std::string circuits = std::string(sourceDir) + "/src/circuits";
  for (const std::string& file : z8CircuitSources(sourceDir)) {
    ciCircuit circuit;
    std::string error, bytes;
    if (!circuit.Load(circuits + "/" + file, &error)) {
      std::fprintf(stderr, "build-data environment: %s\n", error.c_str());
      return false;
    }
    // A circuit without covers gets no cover map at all, rather than an empty one.
    if (circuit.m_covers.empty()) continue;
    if (!WxCoverMap(circuit, &bytes, &error)) {
      std::fprintf(stderr, "build-data environment: %s: %s\n", file.c_str(), error.c_str());
      return false;
    }
    if (!out.AddArchived("Tracks/" + circuit.m_name + "/coverMap.txt", bytes)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- weather

z8RaceWeather* s_wxShown = nullptr;

// The thunder hook passes no arguments, so the running weather is found through s_wxShown. Row -1
// is printed when the environment has no lightning object.
void WxThunder() {
  if (!s_wxShown) return;
  const gxLightning* l = s_wxShown->Environment()->GetLightning();
  std::printf("flash t=%.2f row=%d\n", double(s_wxShown->Time()), l ? l->Row() : -1);
}

int Weather(int argc, char** argv) {
  std::string root = "build/disc", trackName = "RSM", typeName, region = "pal";
  long seed = -1;
  float duration = -1.0f;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Every option takes a value, so a word with nothing after it is a usage error whatever it is.
    if (i + 1 >= argc) return z8ToolUsage("weather");
    const std::string v = argv[++i];
    char* end = nullptr;
    if (a == "--seed") {
      seed = std::strtol(v.c_str(), &end, 10);
      // Only 0 to 65535 is accepted, which leaves the starting value -1 free to mean that no seed
      // was given.
      if (*end || seed < 0 || seed > 65535) return z8ToolUsage("weather");
    } else if (a == "--duration") {
      duration = std::strtof(v.c_str(), &end);
      // Written as a negated test so that "nan" is refused too, since it compares false with
      // everything. The upper limit of 36000 seconds is ten hours.
      if (*end || !(duration > 0.0f) || duration > 36000.0f) return z8ToolUsage("weather");
    } else if (a == "--type") {
      typeName = v;
    } else if (a == "--track") {
      trackName = v;
    } else if (a == "--region") {
      region = v;
    } else if (a == "--root") {
      root = v;
    } else {
      return z8ToolUsage("weather");
    }
  }
  const int type = z8WeatherTypeFromName(typeName);
  // A seed or duration left out still has its -1 here, so both are required, while track, region
  // and root have defaults.
  if (seed < 0 || duration <= 0.0f || type < 0 || (region != "pal" && region != "ntsc")) return z8ToolUsage("weather");

  std::unique_ptr<bqZipArchive> archive(z8OpenWorldData(root));
  if (!archive) {
    std::fprintf(stderr, "weather: no data archive on the disc %s\n", root.c_str());
    return 1;
  }
  std::unique_ptr<mgWorld> world(new mgWorld());
  // The world's archive is open only while Startup runs.
  world->OpenZip();
  world->Startup();
  world->CloseZip();
  mgTrack* track = world->GetTrack(zorString(trackName.c_str()));
  if (!track) {
    std::fprintf(stderr, "weather: no track %s in the world\n", trackName.c_str());
    world->Shutdown();
    return 1;
  }
  reRegionAndBroadcast broadcast(reRegionCode::CreateWithCode(region == "pal" ? 1 : 0));
  // Must come before m_frameTime is read for the frame loop below.
  broadcast.Initialise(0.5f, false);
  reReplayRandom replay;
  // Both generators take the same seed, and they do so before weather.Start.
  replay.SetSeed(unsigned(seed));
  mlRandom general;
  general.m_state = uint32_t(seed);

  // The block destroys the weather, which was started with a track of this world, before the
  // dictionaries are removed and the world is shut down.
  int status = 0;
  {
    z8RaceWeather weather;
    if (!weather.Start(type, *track, duration, nullptr)) {
      status = 1;
    } else {
      // Set before the hook so that WxThunder finds the weather. Both are cleared before `weather`
      // goes out of scope, or a later flash would reach a dead object.
      s_wxShown = &weather;
      gxEnvironmentHooks::s_playThunder = WxThunder;
      const std::vector<gxWeatherForecast::Target>& targets = weather.Forecast().GetTargets();
      std::printf("weather %s seed %ld duration %.0f track %s region %s lightning %.3f\n", typeName.c_str(), seed,
                  double(duration), trackName.c_str(), region.c_str(), double(track->GetLightningProbability()));
      std::printf("targets %zu max=%.3f\n", targets.size(), double(weather.Forecast().GetMaxValue()));
      for (const gxWeatherForecast::Target& t : targets)
        std::printf("target t=%.1f w=%.3f\n", double(t.time), double(t.value));
      const float frameTime = broadcast.m_frameTime;
      // Rounded up, so a part of a frame at the end counts as a whole one: 0.1 seconds at a frame
      // time of 0.04 would be 2.5 frames and runs 3.
      const long frames = long(std::ceil(duration / frameTime));
      for (long f = 0; f < frames; ++f) weather.Frame(frameTime, "");
      gxEnvironmentHooks::s_playThunder = nullptr;
      s_wxShown = nullptr;
    }
  }
  // Reached with status 1 as well, so a weather that failed to start is cleaned up in the same
  // way.
  tjDictionaryManager::RemoveAllDictionaries();
  world->Shutdown();
  return status;
}

z8ToolCommand s_weather("weather",
                        "weather --seed S --duration D --type dry|wet|changing [--track T] [--region pal|ntsc] "
                        "[--root DISC]",
                        "a race session of D seconds on track T (RSM) as the race forecasts its weather from seed S "
                        "(the configuration's overrides cleared), the world environment stepped on the session "
                        "clock a game frame at a time: the forecast's targets, then each second 't= w= rain= wet= "
                        "sky= fog= light=' and each lightning flash 'flash t= row='",
                        Weather);
z8BuildDataStep s_environmentStep("environment", BuildEnvironment);

}  // namespace
