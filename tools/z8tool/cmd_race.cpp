// z8tool race: a field of race cars on a track's grid as the race steps
// them, driven by their controllers' words: the player's from a pad script
// through the input system, the AI cars standing (or, with --pace, carried
// along the sectors' middle), every car every frame. The field is a quick
// race's entrants; a line per car names its entrant before the first frame.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/RE_CarPositioner.h"
#include "car/PH_CollisionManager.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "game/RE_GlobalSettings.h"
#include "input/RE_InputSystem.h"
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
#include "metagame/MG_World.h"
#include "platform/host/pf_options.h"
#include "platform/pad/pad_host.h"
#include "platform/pad/pad_script.h"
#include "race/RE_CarControllers.h"
#include "race/RE_CarRaceLinks.h"
#include "race/RE_CarSync.h"
#include "race/RE_ReplayRandom.h"
#include "race/RE_TrackSector.h"
#include "tools/z8tool/race_ui.h"
#include "tools/z8tool/z8_persistence.h"
#include "tools/z8tool/z8_physics.h"
#include "tools/z8tool/z8_race_camera.h"
#include "tools/z8tool/z8_race_cars.h"
#include "tools/z8tool/z8_race_fx.h"
#include "tools/z8tool/z8_race_render.h"
#include "tools/z8tool/z8_racelink.h"
#include "tools/z8tool/z8_race_rules.h"
#include "tools/z8tool/z8_race_timing.h"
#include "tools/z8tool/z8_race_coronas.h"
#include "tools/z8tool/z8_race_damage.h"
#include "tools/z8tool/z8_race_hud_aids.h"
#include "tools/z8tool/z8_race_hud_tyres.h"
#include "tools/z8tool/z8_race_effects.h"
#include "tools/z8tool/z8_race_envanim.h"
#include "tools/z8tool/z8_race_startlights.h"
#include "tools/z8tool/z8_race_rain.h"
#include "tools/z8tool/z8_race_weather.h"
#include "tools/z8tool/z8_race_weatherfx.h"
#include "tools/z8tool/z8_race_ai.h"
#include "tools/z8tool/z8_race_pits.h"
#include "tools/z8tool/z8_race_points.h"
#include "tools/z8tool/z8_race_carsound.h"
#include "tools/z8tool/z8_race_sound.h"
#include "racerender/RE_DisplayListManager.h"
#include "tools/z8tool/z8_race_executor.h"
#include "tools/z8tool/z8_race_hud.h"
#include "tools/z8tool/z8_race_ghost.h"
#include "tools/z8tool/z8_race_replay.h"
#include "tools/z8tool/z8_race_rumble.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Builds a whole race run for one console command: it parses the options, enters drivers into a
// quick race, makes a car for each entrant and steps the field in fixed 0.02 s frames until the
// laps or the frame limit end it. RaceField owns the world and the entrants; Race() puts
// everything else together and hands the per-frame work to an executor as one lambda per phase.
// These lambdas share Race()'s locals by reference, above all the frame counter f, the failure
// flag result and the list of cars. Entrants, cars, timed entrants and pace distances share one
// index. Start-up order matters throughout, and the teardown takes the scene's parts apart before
// the scene and the cars they use.
const float c_raceFrameTime = 0.02f;

// The grand prix the field is entered into, as the demo runs it; the tool
// races no meta-race.
class RaceMetaGame : public mgMetaGame {
 public:
  // Has to agree with the type that RaceField::Enter starts and that its factory lambda tests for,
  // since the lambda returns null for anything else.
  int32_t GetType() const override { return GameType_GrandPrix; }
  // Left empty, so this class brings in no races of its own; the quick race that Enter adds by
  // hand is the one made current.
  void LoadRaces() override {}
};

// The world and a quick race's entrants as the front end leaves them: with a
// player, its entrant on port 1 (the default driver), then the AI entrants in
// the track's 2002 grid order (the world's first track's for a track the world
// does not race on).
class RaceField {
 public:
  // Takes things down in the reverse of the order Enter made them: the manager first, then the
  // hook that can create a meta game, then the world. Both pointers start null, so a field whose
  // Enter was never called, or stopped early, is destroyed without harm.
  ~RaceField() {
    delete m_manager;
    mgMetaGameHooks::Reset();
    if (m_world) {
      m_world->Shutdown();
      delete m_world;
    }
  }
  // linkSlot: -1 no link; else the other console's player comes before (0)
  // or after (1) this one's, the first of the two with the default driver.
  bool Enter(const std::string& track, bool withPlayer, int cars, int linkSlot) {
    // The settings object may not exist, hence the test. The flag is set ahead of the world's
    // start, which reads its databases from an archive.
    if (reGlobalSettings* settings = reGlobalSettings::GetInstance()) settings->m_isUsingDataArchive = true;
    // The factory has to be in place before the manager is made and asked for a grand prix below.
    // It captures nothing, so it does not depend on this RaceField, and the destructor resets the
    // hooks.
    mgMetaGameHooks::s_createMetaGame = [](int32_t type) -> mgMetaGame* {
      return type == mgMetaGame::GameType_GrandPrix ? new RaceMetaGame() : nullptr;
    };
    // The world's databases open relative to their folder, so the archive's
    // names are looked up under the current path while they load.
    bqZipFileDirectory& zip = bqZipFileDirectory::GetDirectory();
    // Keeps the setting found here, so that the call after CloseZip can put it back. Without that,
    // later lookups in other archives would still go by the current path.
    const bool addPath = zip.AddPath();
    zip.UseCurrentPath(true);
    m_world = new mgWorld();
    m_world->OpenZip();
    m_world->Startup();
    // Made while the world's archive is still open, between OpenZip and CloseZip. Moving it past
    // CloseZip would take away the files it may read while being built.
    m_manager = new mgMetaGameManager();
    m_world->CloseZip();
    zip.UseCurrentPath(addPath);
    // Whatever game the manager has is shut down before the grand prix starts, and the instance
    // pointer is read only after both calls.
    m_manager->ShutdownMetaGame();
    m_manager->StartupMetaGame(mgMetaGame::GameType_GrandPrix);
    mgMetaGame* game = mgMetaGame::s_instance;
    // An unknown track name is no error at this point: the entrants then come from the world's
    // valid track, while Race() still loads its sectors, grid places and collision from the folder
    // that was asked for.
    mgTrack* t = m_world->GetTrack(zorString(track.c_str()));
    if (!t) t = m_world->GetValidTrack();
    if (!game || !t) {
      std::fprintf(stderr, "race: no world on the disc to enter the field from\n");
      return false;
    }
    // The quick race on the track, as the front end leaves it current.
    mgRace race(mgRace::Type_QuickRace);
    // The local race is just a template. The object made current is the one AddMetaRace returns,
    // so a later change to the local would not reach the game.
    race.SetTrack(t);
    game->SetCurrentMetaRace(&game->AddMetaRace(race));
    // Stays null without a player. The null then keeps the player's entrant from being added
    // below.
    mgDriver* playerDriver = withPlayer ? m_world->GetValidDriver() : nullptr;
    // The grid is copied into a local list, so the loops below do not depend on the track's own
    // storage. A track with no such grid gives an empty list, and the count check further down
    // then refuses the run unless the players alone fill it.
    t->LoadRealGrid(2002);
    const std::vector<int32_t> grid = t->GetRealGrid() ? *t->GetRealGrid() : std::vector<int32_t>();
    mgDriver* linkDriver = nullptr;
    // Picks the first grid driver who is not the default driver. The link test sits in the loop
    // condition, so without a link the loop does not run and the pointer stays null; an id with no
    // driver leaves it null too and the search goes on.
    for (size_t i = 0; linkSlot >= 0 && !linkDriver && i < grid.size(); ++i)
      if (m_world->GetDriver(grid[i]) != playerDriver) linkDriver = m_world->GetDriver(grid[i]);
    // The drivers swap with the slot so that both consoles build the same order. The console with
    // slot 1 enters its own player with the default driver, then the linked one with the other
    // driver. The console with slot 0 enters the linked player with the default driver first, then
    // its own with the other. Entrant 0 therefore has the default driver on both sides.
    const mgEntrant player(linkSlot == 0 ? linkDriver : playerDriver, nullptr,
                           mgOptions::GetPlayerOptions(0).GetRecordName(), 1, nullptr);
    const mgEntrant linked(linkSlot == 0 ? playerDriver : linkDriver, nullptr, reEntrant::Type_LinkSlave, nullptr);
    // A link needs a second driver, and this refusal comes before anything is entered.
    if (linkSlot >= 0 && !linkDriver) return false;
    if (linkSlot == 0 && !game->AddEntrant(linked)) return false;
    if (playerDriver && !game->AddEntrant(player)) return false;
    if (linkSlot == 1 && !game->AddEntrant(linked)) return false;
    for (int32_t id : grid) {
      // The count includes the players entered above. With --cars 1 and a player the loop stops
      // before its first AI entrant; with --cars 6 and a player it adds five.
      if (game->GetEntrantCount() >= cars) break;
      mgDriver* d = m_world->GetDriver(id);
      // Drivers already given to a player are passed over, so nobody is entered twice, and an id
      // the world has no driver for is skipped.
      if (!d || d == playerDriver || d == linkDriver) continue;
      if (!game->AddEntrant(mgEntrant(d, nullptr, reEntrant::Type_AI, nullptr))) break;
    }
    t->UnloadRealGrid();
    // The grid may run out before the field is full. Failing here matters because Race() goes on
    // to ask for the entrants 0 to cars - 1 without testing them.
    if (game->GetEntrantCount() < cars) {
      std::fprintf(stderr, "race: the 2002 grid of %s enters %d cars, not %d\n", t->GetAbbreviation().c_str(),
                   int(game->GetEntrantCount()), cars);
      return false;
    }
    // Starting places follow the order of entry, from 0, so a lone player starts at the front. A
    // simulated qualifying can place the grid anew later, before the cars are put on it.
    for (int32_t i = 0; i < cars; ++i) game->GetEntrant(i)->SetStartingPlace(i);
    return true;
  }
  // Valid only after Enter has returned true and for i from 0 to cars - 1. The reference points
  // into the meta game, so it must not be kept beyond this RaceField.
  mgEntrant& Entrant(int i) { return *mgMetaGame::s_instance->GetEntrant(i); }

 private:
  // Both objects are owned here and made by Enter, which is meant to be called once; a second call
  // would overwrite the pointers without freeing what they held.
  mgWorld* m_world = nullptr;
  mgMetaGameManager* m_manager = nullptr;
};

bool RaceParseFloat(const std::string& text, float* out) {
  // The whole text has to be a number: end must land on the terminating zero, so "12x" is refused.
  // An empty text would pass that test, which is why it is checked by itself, and "inf" or "nan"
  // parse but fail the finite test. Note that the output is written even when the answer is false.
  char* end = nullptr;
  *out = std::strtof(text.c_str(), &end);
  return !text.empty() && *end == 0 && std::isfinite(*out);
}

unsigned StateChecksum(reCar& car) {
  // A fresh sync block is generated from the car on each call and just its state word is kept, so
  // two runs can be compared frame by frame through the printed value.
  reCarSync sync;
  sync.Generate(car);
  return sync.m_state;
}

// The sectors' middle at a distance round the lap: the point and the heading.
bool MiddleAt(const reTrackSectorManager& sectors, float d, mlVector3D* at, mlVector3D* heading) {
  // Returns false with both outputs untouched when there is no usable length. The negated
  // comparison also catches a NaN, which a plain test for zero or less would let through.
  const float length = sectors.GetTrackLength();
  if (!(length > 0.0f)) return false;
  // Wraps any distance into one lap. On a lap of 4000 m, 4010 becomes 10; fmod keeps the sign, so
  // -10 stays -10 and needs the length added to become 3990.
  d = std::fmod(d, length);
  if (d < 0.0f) d += length;
  for (const reTrackSector* s : sectors.Sectors()) {
    // Takes the first sector whose end is not before the distance, which relies on the sectors
    // being listed in lap order. A distance exactly on a boundary belongs to the earlier sector,
    // at its far end.
    if (d > s->m_totalPriorSectorDistance + s->m_sectorDistance) continue;
    // The share of the sector already covered: with 100 m before it and a length of 50 m, a
    // distance of 120 gives 0.4. A sector of no length gives 0 and avoids the division.
    const float u = s->m_sectorDistance > 0.0f ? (d - s->m_totalPriorSectorDistance) / s->m_sectorDistance : 0.0f;
    const mlVector2D p = s->GetWorldPositionFromSectorSpacePosition(mlVector2D(u, 0.5f));
    // The middles of the sector's two end edges, at 0 and 1 along it and half-way across. Together
    // they give the heading.
    const mlVector2D a = s->GetWorldPositionFromSectorSpacePosition(mlVector2D(0.0f, 0.5f));
    const mlVector2D b = s->GetWorldPositionFromSectorSpacePosition(mlVector2D(1.0f, 0.5f));
    // Heights 0 and 3 are averaged for the start edge, 1 and 2 for the end edge, and the point's
    // height runs linearly between the two. With 2 m and 4 m at 0.4 along, it comes to 2.8 m.
    const float z0 = 0.5f * (s->m_heights[0] + s->m_heights[3]), z1 = 0.5f * (s->m_heights[1] + s->m_heights[2]);
    *at = mlVector3D(p.x, p.y, z0 + (z1 - z0) * u);
    // The heading lies flat and is one direction for the whole sector, so a car carried along
    // turns in steps at the sector boundaries and does not pitch with the slope.
    mlVector3D h(b.x - a.x, b.y - a.y, 0.0f);
    h.NormaliseSafe();
    *heading = h;
    return true;
  }
  // Reached when the distance lies beyond the last sector's end, for instance through rounding.
  // The caller then leaves the car where it was for that frame.
  return false;
}

int Race(int argc, char** argv) {
  // Problems found before the cars are made return from the spot. Once the field stands, a failure
  // sets result instead and the code runs on to the teardown at the end, because the cars and the
  // scene's parts have to be taken down in order. New steps added after that point should do the
  // same.
  std::vector<std::string> own;
  int status = 2;
  // Each entry pairs an option with the number of values that follow it. The parser separates the
  // host's options from this command's, which end up in own. An option added to the loop below
  // needs its entry here as well. When the parse answers false, status already holds the exit
  // code.
  if (!z8PhysicsParseHost(argc, argv,
                          {{"--track", 1}, {"--cars", 1}, {"--laps", 1}, {"--frames", 1}, {"--video", 1}, {"--pictures", 1}, {"--coronas", 1},
                           {"--out", 1}, {"--player", 1}, {"--autopilot", 0}, {"--player-pit", 1}, {"--gauge", 1}, {"--seed", 1}, {"--pace", 1}, {"--memory-card", 1},
                           {"--save-at", 1}, {"--log", 1}, {"--ai-log", 1},
                           {"--camera", 1}, {"--views", 1}, {"--loading-pictures", 0}, {"--phase-times", 0}, {"--fuel", 1}, {"--tyre-wear", 1}, {"--damage", 1}, {"--event", 3}, {"--fog", 4},
                           {"--weather", 1}, {"--effects", 1}, {"--start", 1}, {"--particles", 1}, {"--early-rain", 1},
                           {"--rain-sky", 1}, {"--listener", 1}, {"--flag", 1}, {"--hud-text", 0}, {"--hud", 1}, {"--race-type", 1}, {"--race", 1}, {"--simulate", 1}, {"--countdown", 0},
                           {"--record", 1}, {"--replay", 1}, {"--sync", 0}, {"--state-hashes", 0},
                           {"--accelerate", 1}, {"--session", 1}, {"--goto", 2}, {"--gameplay", 1}, {"--reflection-history", 1}},
                          &own, &status))
    return status;
  std::string track, player, video = "none", out, cards, cameraKind;
  std::vector<std::pair<long, long>> pictures;
  bool coronasOn = true;
  int carCamera = -1;  // --camera N: entry N of the subject car's camera table
  std::string viewCamera;  // --camera GROUP: the game views' camera group
  bool leaderCamera = false;  // --camera leader: the fixed camera behind the leader
  long viewCount = 1;
  bool loadingPictures = false;  // the loading screen's frames as loadNNNN.png
  bool phaseTimes = false;       // each phase's host time a frame, at the end
  int playerPitLap = 0;          // --player-pit: the lap the player's car is called in
  float playerPitFuel = 0.0f;
  float gaugeTarget = -1.0f;     // --gauge: the pressure pressed at
  bool autopilot = false;        // the AI drives the player's car; its pad still counts
  // Cars and laps have no valid 0, so 0 means not given and is refused after the loop. Elsewhere
  // -1 marks the absent value, because 0 is a real frame, car or pace.
  long cars = 0, laps = 0, frames = -1, seed = 0, saveAt = -1, aiLog = -1;
  float pace = -1.0f, paceStep = 0.0f;
  z8RaceTimingLog raceLog;
  int fuelOption = 0, tyreWearOption = 0, damageOption = 0;  // the game's own option defaults
  std::string eventKind, start = "grid";
  bool countdown = false;  // the race-start script's lights
  long eventCar = -1, eventFrame = -1;
  z8RaceFog fog;
  std::string weatherName;
  z8RaceHudOptions hudOptions;
  std::string raceKind;  // --race: the race session's rules and listeners
  bool simulateQualifying = false;  // --simulate qualifying: the grid from the session simulator
  bool quickRace = false;
  long accelerateAt = -1;  // --accelerate F: time accelerated at frame F
  long firstSession = 20, gotoFrame = -1, gotoSession = -1, gameplay = 65535;  // the sessions of --race
  for (size_t i = 0; i < own.size(); ++i) {
    const std::string& a = own[i];
    // Starts ok as "a value follows", so an option that takes none has to set ok itself. An option
    // whose value is missing matches no branch and falls through to the usage text.
    const bool value = i + 1 < own.size();
    bool ok = value;
    if (a == "--track" && value) {
      track = own[++i];
    } else if (a == "--cars" && value) {
      ok = hostParseInt(own[++i].c_str(), 1, 22, &cars);
    } else if (a == "--laps" && value) {
      ok = hostParseInt(own[++i].c_str(), 1, 200, &laps);
    } else if (a == "--frames" && value) {
      ok = hostParseInt(own[++i].c_str(), 0, 10000000, &frames);
    } else if (a == "--video" && value) {
      video = own[++i];
      ok = video == "none" || video == "png";
    } else if (a == "--coronas" && value) {
      const std::string v = own[++i];
      ok = v == "on" || v == "off";
      coronasOn = v == "on";
    } else if (a == "--pictures" && value) {
      ok = z8RaceRenderParsePictures(own[++i], &pictures);
    } else if (a == "--camera" && value && own[i + 1] == "leader") {
      // Three branches share --camera and their order matters. This one and the next just peek at
      // the value and take it if they know it; the last one takes whatever is left and judges it,
      // so it has to come after them.
      leaderCamera = true;
      ++i;
    } else if (a == "--camera" && value && z8RaceViewsKnown(own[i + 1])) {
      viewCamera = own[++i];
    } else if (a == "--loading-pictures") {
      loadingPictures = true;
      ok = true;
    } else if (a == "--phase-times") {
      phaseTimes = true;
      ok = true;
    } else if (a == "--views" && value) {
      ok = hostParseInt(own[++i].c_str(), 1, 2, &viewCount);
    } else if (a == "--camera" && value) {
      // Either a named camera tree or a number. For a number carCamera becomes 0 or more, and that
      // is what later decides between starting a camera tree and placing the camera from the car
      // model's table.
      cameraKind = own[++i];
      ok = z8RaceCameraKnown(cameraKind) || z8RaceCarsCameraParse(cameraKind, &carCamera);
    } else if (a == "--out" && value) {
      out = own[++i];
    } else if (a == "--player" && value) {
      player = own[++i];
      // The "script:" prefix is optional and dropped here. A "wheel:" prefix stays on until the
      // pad source is made, where it picks the device.
      if (player.compare(0, 7, "script:") == 0) player = player.substr(7);
    } else if (a == "--autopilot") {
      autopilot = true;
      ok = true;
    } else if (a == "--player-pit" && value) {
      // LAP[:FUEL]; the call-in needs the AI driver, so it implies --autopilot.
      const std::string v = own[++i];
      // "3:20" calls the car in on lap 3 with 20 of fuel, while "3" leaves the fuel at 0. Text
      // that is no number reads as lap 0, which the range test refuses.
      const size_t colon = v.find(':');
      playerPitLap = std::atoi(v.substr(0, colon).c_str());
      if (colon != std::string::npos) playerPitFuel = float(std::atof(v.c_str() + colon + 1));
      autopilot = true;
      ok = playerPitLap >= 1 && playerPitFuel >= 0.0f;
    } else if (a == "--gauge" && value) {
      gaugeTarget = float(std::atof(own[++i].c_str()));
      // Zero is a valid pressure to press at, so the unset state is -1 and later tests ask for 0
      // or more.
      ok = gaugeTarget >= 0.0f && gaugeTarget <= 1.0f;
    } else if (a == "--memory-card" && value) {
      cards = own[++i];
      struct stat st;
      // A missing folder gets its own message and exit code 1 instead of the usage text, since the
      // command line itself was well formed.
      if (stat(cards.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "race: no card folder %s\n", cards.c_str());
        return 1;
      }
    } else if (a == "--save-at" && value) {
      ok = hostParseInt(own[++i].c_str(), 0, 10000000, &saveAt);
    } else if (a == "--log" && value) {
      ok = raceLog.Parse(own[++i]);
    } else if (a == "--seed" && value) {
      ok = hostParseInt(own[++i].c_str(), 0, 65535, &seed);
    } else if (a == "--ai-log" && value) {
      ok = hostParseInt(own[++i].c_str(), 0, 21, &aiLog);
    } else if (a == "--damage" && value) {
      ok = z8RaceDamageParse(own[++i], &damageOption);
    } else if ((a == "--fuel" || a == "--tyre-wear") && value) {
      const std::string v = own[++i];
      ok = v == "on" || v == "off";
      (a == "--fuel" ? fuelOption : tyreWearOption) = v == "on" ? 1 : 0;
    } else if (a == "--countdown") {
      countdown = true;
      ok = true;
    } else if (a == "--start" && value) {
      start = own[++i];
      ok = start == "grid" || start == "parade";
    } else if (a == "--event" && i + 3 < own.size()) {
      // Takes kind, car and frame in turn. The && chain stops at the first bad one with i part-way
      // through the values, which does no harm because the loop then ends in the usage text.
      eventKind = own[++i];
      ok = (eventKind == "spin" || eventKind == "wall") && hostParseInt(own[++i].c_str(), 0, 21, &eventCar) &&
           hostParseInt(own[++i].c_str(), 0, 10000000, &eventFrame);
    } else if (a == "--effects" && value) {
      int fxMode = 0;
      ok = z8RaceFxParse(own[++i], &fxMode);
      z8RaceFxRequest(fxMode);
    } else if (a == "--fog" && i + 4 < own.size()) {
      // Reads the four values by offset and moves past them afterwards, whether they parsed or
      // not.
      ok = z8RaceFogParse(own[i + 1], own[i + 2], own[i + 3], own[i + 4], &fog);
      i += 4;
    } else if (a == "--weather" && value) {
      // The name is not judged here. A wrong one shows up when the weather is started, which then
      // gives nothing back and makes the run fail.
      weatherName = own[++i];
      z8RaceRainNoteWeather(weatherName);
    } else if (a == "--early-rain" && value) {
      ok = z8RaceWeatherParseEarlyRain(own[++i]);
    } else if (a == "--listener" && value) {
      ok = z8RaceSoundParseListener(own[++i]);
    } else if (a == "--particles" && value) {
      ok = z8RaceEffectsParse(own[++i]);
    } else if (a == "--reflection-history" && value) {
      long n = 0;
      ok = hostParseInt(own[++i].c_str(), 0, 100000, &n);
      z8RaceRenderSetReflectionHistory(n);
    } else if (a == "--rain-sky" && value) {
      ok = z8RaceRainParse(own[++i]);
    } else if (a == "--flag" && value) {
      ok = hudOptions.AddFlag(own[++i]);
    } else if (z8RaceGhostOption(a, own, &i, &ok)) {
    } else if (a == "--race" && value) {
      raceKind = own[++i];
      ok = z8RaceRulesParse(raceKind, &quickRace);
    } else if (a == "--session" && value) {
      ok = hostParseInt(own[++i].c_str(), 0, 31, &firstSession);
    } else if (a == "--goto" && i + 2 < own.size()) {
      ok = hostParseInt(own[i + 1].c_str(), 0, 10000000, &gotoFrame) && hostParseInt(own[i + 2].c_str(), 0, 31, &gotoSession);
      i += 2;
    } else if (a == "--gameplay" && value) {
      ok = hostParseInt(own[++i].c_str(), 0, 65535, &gameplay);
    } else if (a == "--accelerate" && value) {
      ok = hostParseInt(own[++i].c_str(), 0, 10000000, &accelerateAt);
    } else if (a == "--simulate" && value) {
      ok = simulateQualifying = z8RaceRulesParseSimulate(own[++i]);
    } else if (a == "--hud-text") {
      hudOptions.text = ok = true;
    } else if (a == "--race-type" && value) {
      ok = own[++i] == std::string("attract");
      hudOptions.attract = ok;
    } else if (a == "--hud" && value) {
      const std::string v = own[++i];
      ok = v == "on" || v == "off";
      hudOptions.on = v == "on";
    } else if (a == "--pace" && value) {
      // "50:0.5" gives car 0 a speed of 50 m/s and car 4 a speed of 52. The base must not be
      // negative, but the step may be, so that cars further back run slower. Without a colon the
      // first substr takes the whole text and the step stays 0.
      const std::string v = own[++i];
      const size_t colon = v.find(':');
      ok = RaceParseFloat(v.substr(0, colon), &pace) && pace >= 0.0f &&
           (colon == std::string::npos || RaceParseFloat(v.substr(colon + 1), &paceStep));
    } else if (z8RaceReplayOption(a, own, &i, &ok)) {
    } else {
      // Unknown options and those short of values end here. The ghost and replay branches above
      // have empty bodies because the call in their condition does the work: it takes the option's
      // values through i and reports through ok.
      ok = false;
    }
    if (!ok) return z8ToolUsage("race");
  }
  if (track.empty() || cars == 0 || laps == 0) return z8ToolUsage("race");
  // The checks between options wait until the loop is done, so the options can be given in any
  // order.
  if ((playerPitLap > 0 || gaugeTarget >= 0.0f) && player.empty()) {
    std::fprintf(stderr, "race: --player-pit and --gauge serve the player's car: they need --player\n");
    return 1;
  }
  if (gaugeTarget >= 0.0f && playerPitLap == 0) {
    std::fprintf(stderr, "race: --gauge is played in the player's stop: it needs --player-pit\n");
    return 1;
  }
  bool replayRefused = false;
  // Takes the seed by address and so has to run before the seed is used further down: a
  // played-back race runs with the seed it was recorded with. The separate flag marks a refusal
  // apart from the pointer that is returned.
  z8RaceReplay* replay = z8RaceReplayPrepare(&seed, &replayRefused);
  if (replayRefused) return 1;
  z8RaceSoundRequested(argc, argv);
  // Null means no link, and that is the test used from here on.
  std::unique_ptr<z8RaceLink> link(z8RaceLink::Requested() ? new z8RaceLink() : nullptr);
  if (autopilot && player.empty()) {
    std::fprintf(stderr, "race: --autopilot drives the player's car: it needs --player\n");
    return 1;
  }
  // Both consoles' players are entrants, so a linked field cannot be smaller than two.
  if (link && (player.empty() || cars < 2)) {
    std::fprintf(stderr, "race: a linked race needs --player and at least 2 cars\n");
    return 1;
  }
  if (video == "png" && out.empty()) return z8ToolUsage("race");
  if (video == "png") z8RaceRenderPrepare();
  // Accepts a folder path or a bare name and brings both to one form: "tracks/rsm" becomes "RSM".
  // That form serves as the world's track name, the folder name and the stem of the collision
  // file.
  if (track.compare(0, 7, "Tracks/") == 0 || track.compare(0, 7, "tracks/") == 0) track = track.substr(7);
  for (char& c : track) c = char(std::toupper(static_cast<unsigned char>(c)));

  // The player's pad: the script on pad 1 ("wheel:SCRIPT": on USB wheel 1),
  // the I/O processor started for it.
  bool withPlayer = !player.empty();
  if (withPlayer) {
    std::string error;
    const bool wheel = player.compare(0, 6, "wheel:") == 0;
    const std::string script = wheel ? player.substr(6) : player;
    // The script is attached to its device before the platform environment and the input system
    // start, so the pad or wheel is there when they first look for it.
    PadScriptSource* source = PadScriptSource::FromFile(script.c_str(), wheel, &error);
    if (!source) {
      std::fprintf(stderr, "race: %s: %s\n", script.c_str(), error.c_str());
      return 1;
    }
    if (wheel)
      padHostSetWheelSource(0, source);
    else
      padHostSetPadSource(0, source);
    eeFieldClockStartup();
    // The module path and the disc root are set first, as the start of the platform environment
    // comes right after them.
    zorSetFinalMediaIOPPath("\\Z8_DEMO\\IOP\\");
    bqDirectory::SetRoot("\\Z8_DEMO\\");
    zorStartupPlatformEnvironment();
  }
  z8RaceSoundPrepare(withPlayer);
  // With the player the input system starts first, as the program does:
  // the pad modules, then the data archive it reads its layouts from.
  std::unique_ptr<reInputSystem> input;
  z8PhysicsPreload preload;
  if (withPlayer) {
    // This branch does by hand what RunFromDisc does for a race without a player, because the
    // input system has to start between opening the archive and loading the physics files. A
    // change to one path probably concerns the other.
    preload.archive = new bqZipArchive("Z8Data.zip", "");
    if (!preload.archive->IsArchiveOpen()) {
      std::fprintf(stderr, "race: no data archive Z8Data.zip on the disc\n");
      return 1;
    }
    input.reset(new reInputSystem());
    input->Startup();
    input->SetPeripheralConfig(1, 1);
    // Cleared only once the input system's start has returned, so that the flag applies to the
    // loading that follows and not to the input system's own start.
    g_zorUseFinalMedia = false;
    preload.config = new shGameConfig();
    preload.config->Startup();
    preload.directory = "teams/physics";
    g_globalRaceEngineSettings.m_physicsDirectory = "Teams/Physics/";
    if (!preload.LoadFiles(preload.config->m_activeSetting.m_useUniqueTeamPhysicsData)) return 1;
  } else if (!preload.RunFromDisc()) {
    return 1;
  }
  z8CarModels models;
  if (!models.LoadFromDisc()) return 1;
  // Declared outside the block that holds the cars, so the entrants outlive the timing, the
  // drawing and the race object, which keep pointers to them.
  RaceField entrants;
  if (link && !link->Open()) return 1;
  // Turns the link's order into a slot: 1 when the local player comes first, 0 when the other
  // console's does, -1 for no link.
  if (!entrants.Enter(track, withPlayer, int(cars), link ? (link->LocalFirst() ? 1 : 0) : -1)) return 1;
  // Made before the track, as the shell makes it at start-up: the track's
  // loaders leave the file sources at archives only, and the card modules
  // the facade loads are loose files on the disc.
  std::unique_ptr<z8Persistence> persistence(new z8Persistence(cards.empty() ? nullptr : cards.c_str()));
  // The race scene's pictures start the graphics the UI then draws into.
  z8RaceRender* drawn = video == "png" ? z8RaceRenderStart(out, int(cars)) : nullptr;
  if (drawn) z8RaceRenderSetTrack(drawn, track);
  if (drawn) z8RaceRenderSetPictures(drawn, pictures);
  if (drawn) z8RaceRenderSetFog(drawn, fog);
  if (video == "png" && !drawn) return 1;
  // The race loads under the loading screen: its track now, its cars below.
  std::unique_ptr<z8RaceLoading, void (*)(z8RaceLoading*)> loading(drawn ? z8RaceLoadingStart(out, loadingPictures) : nullptr,
                                                                   z8RaceLoadingStop);
  // The in-game UI and the card banners, over the race scene.
  std::unique_ptr<z8RaceUi> raceUi(new z8RaceUi(saveAt, video == "png" ? out : std::string()));
  if (!raceUi->Startup()) return 1;
  const std::string folder = "Tracks/" + track;
  // Placed after the entrants have their starting places and before any car is put on the grid,
  // since the cars are teleported to the place the entrant holds by then.
  if (simulateQualifying && !z8RaceRulesSimulateQualifying(folder, track, int(cars))) return 1;

  reTrackSectorManager sectors;
  // The sectors live outside the block of the cars because the race links, the AI and MiddleAt
  // keep using them for the whole run.
  sectors.Startup(folder.c_str(), nullptr);
  if (sectors.SectorCount() == 0) {
    std::fprintf(stderr, "race: no track sectors in %s\n", folder.c_str());
    return 1;
  }
  reCarPositioner grid;
  {
    // The inner block closes the stream as soon as the places are read.
    bqTextFileInputStream in;
    if (!in.Open((folder + "/GridPosn.tcp").c_str()) || !in.Good()) {
      std::fprintf(stderr, "race: no grid places in %s\n", folder.c_str());
      return 1;
    }
    bqSerialiser s(in);
    grid.Serialise(s);
  }
  // Starting places run from 0 to cars - 1 and index this table, so a shorter table has to be
  // refused before the cars are placed.
  if (grid.GetCount() < cars) {
    std::fprintf(stderr, "race: %s has %d grid places for %ld cars\n", folder.c_str(), grid.GetCount(), cars);
    return 1;
  }

  // Held here, along with the random source and the collision manager below, so that they outlast
  // the block in which the cars live.
  reRaceCarLinks links(&sectors);
  reReplayRandom random;
  random.SetSeed(unsigned(seed));
  phCollisionManager collision;
  collision.Startup();
  // For track RSM this is Tracks/RSM/RSM.Col.
  collision.LoadCollisionScene((folder + "/" + track + ".Col").c_str());
  int result = 0;
  // The AI cars' drivers (every car not the player's nor paced).
  z8RaceAi ai;
  // A lone player without autopilot gives 1 > 1, so no AI starts; with autopilot, or without a
  // player, it is 1 > 0 and one does. A ghost car also needs it. Any --pace turns the AI off for
  // the whole field, autopilot included.
  const bool withAi = pace < 0.0f && (int(cars) > (withPlayer && !autopilot ? 1 : 0) || z8RaceGhostCars() > 0);
  ai.SetParadeStart(start == "parade");
  if (withAi && !ai.Startup(track, folder, &sectors)) return 1;
  // These settings are made before the first car is added. They run even when the AI was not
  // started, whereas the later uses of ai as a driver depend on withAi.
  ai.SetLaps(int(laps));
  ai.SetLogCar(int(aiLog));
  ai.SetOptions(fuelOption, tyreWearOption, damageOption);
  if (!eventKind.empty()) ai.SetEvent(eventKind, int(eventCar), eventFrame);
  {
    // Opens the scope of the cars. What is declared inside is gone before the collision scene, the
    // UI and the platform are shut down below. The manager gets room for the ghost cars besides
    // the field.
    reCarPhysicsManager manager;
    manager.Startup(int(cars) + z8RaceGhostCars(), true);
    // The players' handling preset also picks the damage mode.
    const reCarHandling playerPreset = 1;
    reCarControllerManager controllers(withPlayer ? 1 : 0, link ? 1 : 0, int(cars), bool(link), 0);
    // The car events are the timing's; the race object comes next and makes
    // the cars from the entrants' set-ups, registering each (its race
    // status, the race's standings, the car events). Without --race it
    // answers nothing else.
    z8RaceTiming timing;
    reCarPhysicsWorkshopManager setups(withPlayer ? 1 : 0, int(cars));
    // Made even without --race, because this object is what turns entrants into cars.
    z8RaceRules* race = z8RaceRulesCreate(raceKind.empty() || quickRace, !raceKind.empty());
    if (!race || !timing.UseRaceRegistration(z8RaceRulesStandings(race))) {
      std::fprintf(stderr, "race: the race object cannot register its cars\n");
      return 1;
    }
    // The same object under a second name that is null without --race. Calls that pass rules
    // thereby do a race session's work only when one was asked for, while race is used for making
    // the cars and for deleting them.
    z8RaceRules* rules = raceKind.empty() ? nullptr : race;
    reCar* localCar = nullptr;
    reCar* remoteCar = nullptr;
    // Position i here matches entrant i, and the lists built later keep that match. The pointers
    // are borrowed: they stop being valid when the manager deletes its cars.
    std::vector<reCar*> field;
    std::vector<float> paceDistance;
    for (int i = 0; i < int(cars); ++i) {
      const mgEntrant& e = entrants.Entrant(i);
      const bool isLink = e.GetType() == reEntrant::Type_LinkSlave;
      // True for both consoles' players, so the local one is found by isPlayer && !isLink. The
      // tests below depend on that pair.
      const bool isPlayer = e.GetType() == reEntrant::Type_Player || isLink;
      const mgCarModelData* model = e.GetCarModelData();
      const zorString directory = model ? model->GetDirectory() : zorString();
      // The race takes the player's set-up from its port and every other
      // entrant's from its own index; a link car drives on the players'
      // handling. Half a tank.
      reCarPhysicsWorkshop& w =
          isPlayer && !isLink ? *setups.GetPlayerWorkshop(int(e.GetInputPortID()) - 1) : *setups.GetAIWorkshop(i);
      if (isLink) {
        w.CreatePlayerHandlingSettings();
        w.SetToDefaultCarHandling(playerPreset);
      }
      // Set, like the handling above, before the race object makes the car, because the car is
      // built from this set-up.
      w.m_fuel.level = 0.5f;
      reCar* car = z8RaceRulesAddEntrant(race, i);
      const std::string& modelName = car->GetModelFileName();
      mgTeam* team = e.GetTeam();
      // An index outside 0 to 3 falls back to the last name, so an unexpected handling value
      // cannot read past the table. It affects just the printed line.
      const char* handling = c_z8HandlingNames[w.m_handling >= 0 && w.m_handling < 4 ? w.m_handling : 3];
      car->TeleportCar(grid.GetPosition(e.GetStartingPlace()), grid.GetOrientation(e.GetStartingPlace()));
      // On autopilot the player's car answers its AI driver; the pad still
      // reaches the menus through the player's controller.
      const bool driven = isPlayer && !isLink && autopilot && withAi;
      reCarController* c = isLink                ? controllers.GetLinkSlaveCarController(0)
                           : isPlayer && !driven ? controllers.GetPlayerCarController(e.GetInputPortID() - 1)
                                                 : controllers.GetAiCarController(i);
      if (isLink)
        remoteCar = car;
      else if (isPlayer)
        localCar = car;
      // The gear choice belongs to the set-up but is read through the controller, so it has to be
      // copied to whichever controller was picked above.
      c->m_automaticGears = w.m_automaticGears;
      car->SetController(c);
      // Paced cars are moved by writing their position each frame. Slave mode marks them for that,
      // and car-to-car contact is turned off so that the carried cars do not push one another
      // aside. Player and link cars are left as they are.
      if (!isPlayer && pace >= 0.0f) {
        car->SetDriveMode(reCar::DriveMode_Slave);
        car->SetCarCarCollisions(false);
      }
      std::printf("car %d entrant %d %s port %d driver %d team %d model %s in %s handling %s place %d\n", i,
                  int(e.GetID()), isLink ? "link" : isPlayer ? "player" : "ai", int(e.GetInputPortID()),
                  e.GetDriver() ? int(e.GetDriver()->GetID()) : -1, team ? int(team->GetID()) : -1, modelName.c_str(),
                  directory.c_str(), handling, int(e.GetStartingPlace()));
      field.push_back(car);
      // Off the whole metres of the grid, where timing lines lie too: a step
      // that ends exactly on a line is no crossing (nor is the next, which
      // starts on it).
      paceDistance.push_back(car->m_trackDistance + 0.25f);
      // Normally the AI receives its own cars and a player's car on autopilot. With a ghost in the
      // race the other player cars are handed over too, under the same index.
      if (withAi && (!isPlayer || driven || z8RaceGhostCars() > 0)) ai.AddCar(i, car, entrants.Entrant(i), controllers.GetAiCarController(i));
    }
    // Called once, after the last car is added, so the drivers start with the complete field.
    if (withAi) ai.Go();
    // The damage coordinator comes after the cars, so the race's making them
    // registers none: drawn, each car's damage reaches its drawn model, made
    // with the field; else a bare model of the harness's own.
    z8RaceDamage* damage = z8RaceDamageStart(damageOption, withPlayer ? playerPreset : 3);
    // Without drawing, the cars are registered here with no model. With drawing this loop does
    // nothing and the one after z8RaceRenderAddCars registers them with their drawn models, so a
    // car is not registered twice.
    for (int i = 0; i < int(cars) && !drawn; ++i)
      z8RaceDamageRegister(damage, field[size_t(i)], entrants.Entrant(i).GetType() == reEntrant::Type_AI, nullptr);
    if (!z8RaceReplayStart(replay, field, localCar, frames)) result = 1;
    bool ghostFailed = false;
    // Without a local car the search ends at the field's end and the index equals the number of
    // cars. The entrant lookup below is therefore tied to localCar and not to the index.
    const size_t localIndex = size_t(std::find(field.begin(), field.end(), localCar) - field.begin());
    z8RaceGhost* ghost = z8RaceGhostStart(&manager, localCar, localCar ? &entrants.Entrant(int(localIndex)) : nullptr, int(localIndex), int(cars),
                                          replay != nullptr, &ghostFailed);
    if (ghostFailed) result = 1;
    z8RacePits* pits = withAi ? z8RacePitsStart(ai, field) : nullptr;
    if (playerPitLap > 0) z8RacePitsCallPlayer(pits, playerPitLap, playerPitFuel, gaugeTarget);
    if (drawn) {
      std::vector<const reEntrant*> drawnEntrants;
      for (int i = 0; i < int(cars); ++i) drawnEntrants.push_back(&entrants.Entrant(i));
      // The cars' drawn models exist only after this call, so the damage registration and the
      // choice of subject follow it.
      if (!z8RaceRenderAddCars(drawn, field, drawnEntrants)) result = 1;
      for (int i = 0; i < int(cars) && result == 0; ++i)
        z8RaceDamageRegister(damage, field[size_t(i)], entrants.Entrant(i).GetType() == reEntrant::Type_AI,
                             z8RaceCarsModel(z8RaceRenderCars(drawn), size_t(i)));
      // The player's car is the subject when there is one, else the car at index 0. The same
      // choice is made for cameras, sound, views, HUD and rules, and it should stay the same in
      // all of them.
      z8RaceCarsSetSubject(z8RaceRenderCars(drawn), localCar ? localCar : field[0]);
    }
    if (link) link->AddCars(localCar, remoteCar);
    std::unique_ptr<z8RaceCamera, void (*)(z8RaceCamera*)> camera(nullptr, z8RaceCameraStop);
    // A numbered camera also has a kind text but is no camera tree, so it is left out here and
    // placed in the Views phase instead.
    if (!cameraKind.empty() && carCamera < 0) {
      camera.reset(z8RaceCameraStart(cameraKind, folder, localCar ? localCar : field[0]));
      if (!camera) result = 1;
    }
    // The laps end the run; --frames, or ten minutes a lap, bounds it.
    z8RacePoints points(folder, track);
    std::vector<reEntrant*> timed;
    for (int i = 0; i < int(cars); ++i) timed.push_back(&entrants.Entrant(i));
    if (!timing.Start(folder, track, field, timed, int(laps), pace >= 0.0f, raceLog)) result = 1;
    std::unique_ptr<z8RaceWeather> weather;
    if (!weatherName.empty() &&
        !(weather = z8RaceWeatherStart(weatherName, track, int(laps), drawn, cameraKind.empty() ? field[0] : nullptr)))
      result = 1;
    // From here the scene's parts are started only if nothing has failed yet. Otherwise their
    // handles stay null, and the frame and stop calls below receive those nulls.
    z8RaceSound* sound = result == 0 ? z8RaceSoundStart(track, localCar ? localCar : field[0], camera.get()) : nullptr;
    z8RaceCarSoundStart(sound, field, timed, localCar ? localCar : field[0], carCamera, drawn);
    z8RaceEffects* effects =
        result == 0 ? z8RaceEffectsStart(track, field, drawn, weatherName == "wet", !raceKind.empty()) : nullptr;
    z8RaceRain* rain = result == 0 && drawn ? z8RaceRainStart(weather.get(), drawn, field) : nullptr;
    z8RaceCoronas* coronas = result == 0 && coronasOn ? z8RaceCoronasStart(field, drawn != nullptr) : nullptr;
    z8RaceEnvAnim* envAnim = result == 0 ? z8RaceEnvAnimStart(track, field, drawn, c_raceFrameTime) : nullptr;
    // The lights go out when the cars' 6 s grid hold ends.
    z8RaceStartLights* startLights = result == 0 ? z8RaceStartLightsStart(envAnim, drawn, countdown, long(6.0f / c_raceFrameTime + 0.5f), c_raceFrameTime) : nullptr;
    z8RaceWeatherFx weatherFx;
    // 30000 frames of 0.02 s are 600 s, the ten minutes a lap; three laps allow 90000 frames. A
    // --frames value of 0 counts as given and simulates nothing.
    const long frameLimit = frames >= 0 ? frames : long(laps) * 30000;
    z8RaceDamageRestart(damage);
    // The frame runs in the executor's phases, in the game's order; f counts
    // the frames simulated (linked, only those with the other console's
    // inputs for them).
    long f = 0;
    z8RaceExecutor executor;
    executor.SetFrameTime(c_raceFrameTime);
    executor.Startup();
    z8RaceRumble* rumble = z8RaceRumbleStart(executor.GetRumblePackHandler(), localCar);
    std::unique_ptr<reDisplayListManager> viewLists;
    // Drawn with no camera of its own, the race is seen through the first
    // view's racing cameras.
    if (drawn && viewCamera.empty() && cameraKind.empty() && carCamera < 0 && weatherName.empty() && !leaderCamera)
      viewCamera = "racing";
    // The camera group is still empty when nothing is drawn, or when another camera or --weather
    // was asked for; the group name is passed on as it stands.
    if (result == 0 && !z8RaceViewsStart(&executor, viewCamera, int(viewCount), folder,
                                         drawn ? z8RaceRenderDisplayLists(drawn) : nullptr, &viewLists,
                                         localCar ? localCar : field[0]))
      result = 1;
    // Declared null this early because the phase lambdas below capture it by reference. The HUD
    // itself is made after the loading screen has gone, and the lambdas then see the new pointer.
    z8RaceHud* hud = nullptr;
    if (result == 0 && rules) {
      z8RaceRulesStart(rules, field, localCar ? localCar : field[0], int(laps), c_raceFrameTime);
      z8RaceRulesSetSeed(rules, seed);
      z8RaceRulesSetStartLights(rules, startLights);
      // This hook and the accelerated step below hold references to rules. They are cleared after
      // the run, before the rules are stopped, so that timing cannot call into a session that has
      // ended.
      timing.SetRaceScripts([&](long frame) { z8RaceRulesScripts(rules, frame); });
      z8RaceRulesAccelerateAt(rules, accelerateAt);
      // The race's sessions drive the session states from here.
      timing.SetSessionsDriveStates(true);
      // The race has placed the cars; the harness's drivers start racing.
      const auto placeOnGrid = [&] {
        if (withAi) ai.SessionPlaced();
      };
      // The drivers are told to start through placeOnGrid, once a session has placed the cars, and
      // the log subscription is passed along in the same way. A failure here stops the run before
      // its first frame.
      if (!z8RaceRulesBeginSessions(rules, timing.GetSessionStates(), int(firstSession), float(gameplay), placeOnGrid,
                                    [&] { timing.SubscribeLog(); }))
        result = 1;
      timing.SetAcceleratedStep([&](long frame) { return z8RaceRulesAcceleratedStep(rules, frame); });
    }
    // Decides whether another frame starts. Without --frames a finished race still runs on while
    // the AI has something left to do. With --frames 500 it stops at frame 500 or when the cars
    // have finished, whichever comes first.
    const auto running = [&] {
      return result == 0 && f < frameLimit && (!timing.AllFinished() || (withAi && frames < 0 && !ai.Done(f)));
    };
    executor.SetPhase(z8ExecPhase_Input, [&] {
      if (!running()) return executor.EndExecution();
      // Waits for the other console's inputs for this frame and sends the local ones again on each
      // round, so a lost packet does not leave both sides waiting. The local pad is not read until
      // the wait is over. Giving up makes the run fail.
      while (link && !link->Receive()) {
        if (link->GaveUp()) {
          result = 1;
          return executor.EndExecution();
        }
        link->Send();
      }
      persistence->Update();
      if (input) {
        // The input system reads the pad before the script moves on, so the script's first entry
        // is not skipped. Both happen once per simulated frame, which keeps the script in step
        // with f.
        input->Update();
        padHostAdvanceFrame();
      }
    });
    executor.SetPhase(z8ExecPhase_Simulation, [&] {
      z8RaceViewsFader(c_raceFrameTime);
      timing.BeforeCars(f, c_raceFrameTime);
      z8RaceStartLightsFrame(startLights, f);
      points.Frame(c_raceFrameTime);
      if (z8RaceRulesAccelerated(rules)) return;  // the cars stand while the simulator drives their laps
      if (pace >= 0.0f) {
        for (int i = 0; i < int(cars); ++i) {
          reCar* car = field[size_t(i)];
          // The drive mode is asked each frame, so a car that is not a slave, such as the
          // player's, is left to its own physics.
          if (car->GetDriveMode() != reCar::DriveMode_Slave) continue;
          // At 50 m/s a car moves 1 m a frame. The sum is not wrapped at the end of a lap;
          // MiddleAt does that when it looks the point up.
          paceDistance[size_t(i)] += (pace + paceStep * float(i)) * c_raceFrameTime;
          mlVector3D at, heading;
          if (MiddleAt(sectors, paceDistance[size_t(i)], &at, &heading))
            car->GetPhysics()->SetXYPositionOrientation(at, heading);
        }
      }
      // The order carries the inputs: the controllers are updated first, replay and ghost have
      // their turn next, and then the manager steps the cars. Stepping earlier would move the cars
      // on the previous frame's words.
      controllers.Update();
      z8RaceReplayFrame(replay, f);
      z8RaceGhostFrame(ghost, f);
      manager.Update(c_raceFrameTime);
      z8RaceDamageBeforeCollision(damage, c_raceFrameTime);
      z8RaceWeatherFrame(weather.get(), f, c_raceFrameTime);
    });
    executor.SetPhase(z8ExecPhase_Collision, [&] {
      // With time accelerated the Simulation phase returned before stepping the cars, so there is
      // no movement to collide. Otherwise the manager's second update has to follow the collision
      // step, whose results it takes up.
      if (z8RaceRulesAccelerated(rules)) return;
      collision.Update(c_raceFrameTime);
      manager.PostCollisionUpdate();
    });
    executor.SetPhase(z8ExecPhase_Ai, [&] {
      if (!withAi || z8RaceRulesAccelerated(rules)) return;
      ai.Frame(f);
      // Ends the run once the AI reports it is done, but only without --frames; a given frame
      // count is kept even if the drivers have nothing left to do.
      if (frames < 0 && ai.Done(f)) executor.EndExecution();
    });
    executor.SetPhase(z8ExecPhase_Damage, [&] {
      z8RaceDamageFrame(damage, f, c_raceFrameTime);
      z8RaceCarsStep(z8RaceRenderCars(drawn), c_raceFrameTime);
      // Replay and ghost get a second call here, after the cars have been stepped, to go with the
      // one made before the step.
      z8RaceReplayAfterPhysics(replay, f);
      z8RaceGhostAfterPhysics(ghost, localCar);
    });
    executor.SetPhase(z8ExecPhase_Crowd, [&] {
      z8RaceEffectsFrame(effects, f, c_raceFrameTime);
      z8RacePitsFrame(pits, f, c_raceFrameTime);
    });
    // The car sound manager's Update (and its subject car, from the view
    // states) belongs in z8ExecPhase_CarSound; the harness's sounds follow
    // the camera in z8ExecPhase_SoundSystem meanwhile.
    // The cars' lines show the frame simulated: sending moves the local
    // car on to its latest inputs, which the other console gets next frame.
    executor.SetPhase(z8ExecPhase_LinkSend, [&] {
      // The log choice sits in the loop condition, so without car lines the loop does not run a
      // single turn.
      for (int i = 0; raceLog.cars && i < int(cars); ++i) {
        reCar* car = field[size_t(i)];
        const reCarPhysics& p = *car->GetPhysics();
        const reTrackSector* s = car->GetTrackSector();
        // The speed is in m/s and 3.6 turns it into km/h, so 50 prints as 180. A car on no sector
        // prints -1, and one without a controller prints an input word of 0.
        std::printf("%ld %d kmh=%.2f gear=%d dist=%.2f lap=%.4f sector=%d word=%08X state=%08X rpm=%.0f\n", f, i,
                    double(p.GetParticle()->GetSpeed() * 3.6f), p.GetGear(), double(car->m_trackDistance),
                    double(car->m_lapDistance), s ? int(s->m_index) : -1,
                    car->GetController() ? car->GetController()->GetControllerInputs() : 0u, StateChecksum(*car),
                    double(p.m_engineState.m_engineRPM));
      }
      if (link) {
        // Printed ahead of the send for the same reason as the cars' lines.
        link->PrintState(f);
        link->Send();
      }
    });
    executor.SetPhase(z8ExecPhase_Views, [&] {
      if (camera) z8RaceCameraFrame(camera.get(), f, c_raceFrameTime, drawn);
      z8RaceViewsFrame(&executor, f, drawn);
      z8RaceRulesFrame(rules, f, hud);
      z8RaceHudFrame(hud, f);
      z8RaceRainUpdate(rain);
      // Comes last in this phase, so the numbered camera has the final word over whatever the
      // calls above set.
      if (carCamera >= 0) z8RaceCarsPlaceCamera(drawn, localCar ? localCar : field[0], carCamera);
    });
    executor.SetPhase(z8ExecPhase_SoundSystem, [&] { z8RaceSoundFrame(sound, f, c_raceFrameTime); });
    executor.SetPhase(z8ExecPhase_SceneSwitcher, [&] {
      z8RaceEnvAnimFrame(envAnim, c_raceFrameTime);
      z8RaceCoronasFrame(coronas);
    });
    executor.SetPhase(z8ExecPhase_Ui, [&] { raceUi->Update(f); });
    executor.SetPhase(z8ExecPhase_BeginFrame, [&] {
      // A phase cannot return a failure. It sets result, and the running test in the Input phase
      // ends the run when the next frame begins.
      if (drawn && !z8RaceRenderBegin(drawn, f, field)) result = 1;
    });
    executor.SetPhase(z8ExecPhase_RenderViews, [&] {
      if (drawn && camera) z8RaceCameraRender(camera.get());
      if (drawn) z8RaceRainAfterView(rain);
    });
    executor.SetPhase(z8ExecPhase_HeadsUp, [&] { z8RaceHudRender(hud, f); });
    executor.SetPhase(z8ExecPhase_RenderUi, [&] {
      z8RaceViewsRenderFader();
      if (!raceUi->Render(f)) result = 1;
    });
    executor.SetPhase(z8ExecPhase_EndFrame, [&] {
      // gotoFrame is -1 unless given and f starts at 0, so without the option this never matches.
      if (f == gotoFrame) z8RaceRulesGoTo(rules, int(gotoSession));
      z8RaceRulesEndFrame(rules);
      if (drawn) z8RaceRenderEnd(drawn, f);
      z8RaceWeatherFxFrame(&weatherFx, f, c_raceFrameTime, coronas, rain, envAnim);
      z8RaceRumbleLines(rumble, f);
      // Has to stay last: the calls above still print and record under the number of the frame
      // just simulated.
      ++f;
    });
    // The drawn track (or the collision scene's ground) loads last under the
    // loading screen.
    if (drawn) z8RaceRenderTrack(drawn);
    loading.reset();
    // The HUD's fonts and pictures load after the loading screen's last picture.
    z8RaceHudTyres* hudTyres = result == 0 && hudOptions.on ? z8RaceHudTyresStart(damageOption, tyreWearOption) : nullptr;
    if (result == 0 && hudOptions.on) hud = z8RaceHudStart(&executor, localCar ? localCar : field[0], int(laps), hudOptions);
    z8RaceHudInitialise(hud);
    executor.SetTiming(phaseTimes);
    // Runs the frames and returns after one of the phases has called EndExecution, so by the next
    // line f is the number of frames simulated.
    executor.Execute();
    if (!z8RaceReplayStop(replay, f, result == 0)) result = 1;
    z8RaceGhostEnd(ghost, f);
    // Both hooks are emptied before the rules are stopped below.
    timing.SetRaceScripts(nullptr);
    timing.SetAcceleratedStep(nullptr);
    z8RaceRulesEnd(rules);
    // With the race's sessions, session 20 keeps whether its points are
    // awarded: the run's award asks it while it still answers, and only in
    // the race.
    const bool sessions = rules != nullptr;
    if (result == 0 && sessions && z8RaceRulesSessionID(rules) == 20) points.AwardAtTheEnd();
    z8RaceRulesStop(rules);
    z8RaceHudStop(hud);
    z8RaceHudTyresStop(hudTyres);
    // The HUD and the rumble were given the executor or its handler, so they stop before the
    // executor shuts down.
    z8RaceRumbleStop(rumble);
    executor.Shutdown();
    z8RaceViewsStop();
    if (phaseTimes && executor.GetTimedFrames() > 0) {
      // The times are means over the timed frames: 2 s spent in one phase over 1000 frames prints
      // as 2.000 ms.
      const double n = double(executor.GetTimedFrames());
      double game = 0.0;
      for (int p = 0; p < z8ExecPhase_Count; ++p) {
        const double ms = 1000.0 * executor.GetPhaseSeconds(z8ExecPhase(p)) / n;
        std::printf("phase %s ms=%.3f\n", z8RaceExecutor::PhaseName(z8ExecPhase(p)), ms);
        game += ms;
      }
      // The phases' sum includes the time spent in the drawing device, which is taken out for the
      // first figure. A sum of 9 ms with 4 ms in the device prints game-ms=5.000 and
      // host-ms=4.000.
      const double host = 1000.0 * z8RaceRenderDeviceSeconds(drawn) / n;
      std::printf("frame game-ms=%.3f host-ms=%.3f frames=%ld\n", game - host, host, long(n));
    }
    // Released while the drawn scene it was made from still exists.
    viewLists.reset();
    if (withAi) ai.Finish(frames);
    z8RacePitsStop(pits);
    z8RaceDamageStop(damage);  // its parts hang in the drawn scene
    z8RaceRainStop(rain);
    z8RaceCoronasStop(coronas);
    weather.reset();  // before the drawn scene it hangs in goes
    // The start lights were made on top of this object, so they are stopped between the end of its
    // session and its own stop.
    z8RaceEnvAnimEndSession(envAnim);
    z8RaceStartLightsStop(startLights);
    z8RaceEnvAnimStop(envAnim);
    z8RaceEffectsStop(effects);
    z8RaceSoundStop(sound);
    // Comes after the parts that draw into the scene have stopped. A failure here also holds back
    // the standings and points below, which are printed for a good run.
    if (drawn && !z8RaceRenderStop(drawn)) result = 1;
    if (result == 0) timing.PrintStandings();
    // The counterpart of the award made before the rules were stopped. Without sessions there is
    // nobody to ask, so the points follow the standings; the two conditions exclude each other and
    // the points are awarded at most once.
    if (result == 0 && !sessions) points.AwardAtTheEnd();
    camera.reset();
    // The controllers belong to the controller manager, not to the cars, so the links are cut
    // before the cars go. After DeleteAllCars the pointers in field, localCar and remoteCar must
    // not be used.
    for (reCar* car : field) car->SetController(nullptr);
    manager.DeleteAllCars();
    z8RaceRulesDelete(race);
    manager.Shutdown();
    z8RaceGhostStop(ghost);
  }
  std::printf("%s\n", persistence->StatusLine().c_str());
  // The UI goes before the graphics it draws into and before the persistence object, which was
  // made ahead of it. That is why the renderer is stopped inside the block above but shut down
  // only here.
  raceUi.reset();
  if (drawn) z8RaceRenderShutdown(drawn);
  persistence.reset();
  collision.Shutdown();
  if (input) input->Shutdown();
  // Undoes the platform start made for the player, once the input system that ran on it has been
  // shut down.
  if (withPlayer) {
    zorShutdownPlatformEnvironment();
    padHostStopAllOutputs();
  }
  return result;
}

// A static object that ties the command's name to its usage text, its help and Race(). The name is
// the one Race() passes to z8ToolUsage, so the two have to stay equal, and an option added to the
// parser needs its line in these texts.
z8ToolCommand s_race("race",
                     "race --track T --cars N --laps L [--frames F] [--video none|png --out DIR [--pictures A-B,C...]] [--coronas on|off] [--player SCRIPT|wheel:SCRIPT [--autopilot] [--player-pit LAP[:FUEL] [--gauge P]]] "
                     "[--seed S] [--fuel on|off] [--tyre-wear on|off] [--damage 0|1|2] [--event spin|wall C F] [--start grid|parade] [--countdown] "
                     "[--pace V[:STEP]] [--memory-card DIR] [--save-at F] [--log cars,timing,events] "
                     "[--fog linear|exp|exp2 NEAR FAR COLOUR] [--camera chase|cockpit|tv|heli|orbit|0..9|leader|racing[:0-4]|replay|pit|prerace|intro] [--views 1|2] [--loading-pictures] [--phase-times] [--hud on|off] [--flag blue|yellow|stopgo|dq[:F0-F1]]... [--hud-text] [--race-type attract] "
                     "[--weather dry|wet|changing] [--early-rain on|off] [--rain-sky W] [--effects none|blur|dof] [--particles on|off] "
                     "[--listener camera|X,Y,Z] [--reflection-history N] [--race timetrial] [--record FILE|--replay FILE] [--sync] [--state-hashes] "
                     "[host options]",
                     "a quick race's entrants (with --player, the player's on port 1; the AI's in 2002 grid order) "
                     "as cars on track T's grid (RSM, OVAL, PAD) stepped as the race steps them, "
                     "every car every frame: speed, gear, distance, laps, sector, input word and state checksum; "
                     "the player's car (with --player) from a pad script on pad 1 (wheel:SCRIPT: a wheel script on USB wheel 1; "
                     "with --autopilot its AI driver drives it from the green and into its garage after the flag, the pad still read; "
                     "a player's car makes no pit stop of its own; --player-pit LAP[:FUEL], which implies --autopilot, calls it in on lap LAP "
                     "and leaves the pit menu at once with FUEL added and fresh tyres, and --gauge P plays the pit gauge: full power, "
                     "release, press once the pressure is at most P, else the gauge times out: 'gauge F V STATE', 'gauge F V diff=D'), "
                     "its rumble pack's pad motor changes as 'rumble F PORT SMALL LARGE' and its wheel's force "
                     "operations as 'force F OP ID', the others standing, or with "
                     "--pace carried along the sectors' middle at V + i STEP m/s (a rolling start); timed by the track's "
                     "checkpoints: F lap C N time= race= best= legal=, F split C I time=, F event E C [D], F state S, "
                     "F finish C place=, 'effects t= particles= skids= trails= flashes= crowd=' and 'weatherfx t= coronas= streaks= drops= flags= signs=' (--coronas off: the cars without their rear lights) "
                     "(rear-light glows drawn, rain streaks, lens drops, crowd flags waving, signs knocked; with --video the track's blimp and helicopter move) each second (with --particles on "
                     "the particles, flares, camera flashes, tyre marks, wet trails and contrails drawn), with --weather the session's weather from the seed (the world environment stepped "
                     "each frame, 'F weather t= w= rain= wet= sky= fog= light=' each second; --early-rain on lifts the race's cap on the "
                     "first five minutes' weather, so that a wet session is wet from the start, --rain-sky W holds its weather value at W from the start (W 0-1: a picture of full rain at once, where --early-rain keeps the forecast's own weather); with --video its rain streaks and lens drops drawn, "
                     "its sky dome, clouds, sun and flare drawn, without --camera looking up at the sun), until every car has run L laps (or F frames), then the standings (with each car's "
                     "normalised position pos= and its time against the reference lap diff=) and the race's points, "
                     "'points E place=P +N total=T dev+=D' per entrant (D: its team's development points); "
                     "with sound (--audio wav|sdl, --audio-log or --listener; microphone 0 on the --camera view or at X,Y,Z) "
                     "the track's reverb and environmental sounds, 'F reverb=R' as the reverb's level moves and 'F crowd P A' "
                     "as the crowd's targets change; "
                     "--damage sets the damage option (0 none, the game's default, 1 AI cars, 2 all): 'F C damage R hp=H' when a region's (0 front wing, 1 rear wing, 2-5 wheels FL FR RL RR) "
                     "hit points change, 'F C debris R state=S' when the part it lost changes state (1 launched, 2 in play, 3 settling, 4 gone); "
                     "--log picks the kinds of line; then the persistence facade's state (no card "
                     "unless --memory-card DIR); the in-game UI and card banners run over it (a line per change; --save-at F "
                     "asks for an auto-save at frame F); --video png --out DIR draws the track (its collision "
                     "scene's ground and walls, filled and shaded) and "
                     "every car as its team's car model in its livery, with its shadow (seven levels of detail by distance "
                     "within a strip-vertex budget, through the fast-cars list) "
                     "through the first game view's racing cameras (--camera leader: from behind the leader looking back), the UI over them, as DIR/frameNNNN.png with a line 'render F cars=N "
                     "lod=n0,..,n6 contexts=U' a frame (--pictures A-B,C... writes only those frames' pictures, the frames "
                     "before them drawn, the others' pixels left out; with the wet road's reflection, made from the "
                     "frames before, every frame up to the last picture drawn); --camera KIND views the player's car "
                     "(else the pole sitter's) "
                     "through a camera tree (a chase or on-board view with look-back, the track's television or "
                     "intro cameras, a helicopter or an orbit car; a number N: entry N of the car model's camera table), a line 'camera F mode=CLASS pos=x,y,z fov=V cut=0|1 "
                     "cam=I dist=D car=SX,SY' a frame, the pictures drawn from it; with --link udp (and "
                     "--clock real) a console of a link race: the other console's player joins as a link car, the "
                     "lower address's player first, a frame runs when the other's inputs for it have come, F counts "
                     "those, and 'F link state= sync=' follows each; --camera racing[:N]|replay|pit|prerace|intro runs "
                     "the game's views with that camera group (racing N: 0 chase far, 1 near, 2 air box, 3 driver, "
                     "4 front; intro the track-intro cameras), the pictures from the first view, 'view V group=G mode=M fov=F lod=N' each second; "
                     "--views 2 makes two views on the car, drawn as the picture's upper and lower halves; with --video the race loads under the loading screen, "
                     "--loading-pictures writing its frames as DIR/loadNNNN.png; --phase-times prints 'phase P ms=T' a frame "
                     "for each phase of the frame at the end, and 'frame game-ms=T host-ms=H frames=N' (the game's own work; the host's VU1 and GS in the device's frame calls); "
                     "the heads-up display (unless --hud off) over the picture (one a view), mode 0x1 from the start and 0x8 once the subject car has finished; "
                     "--flag sets that flag on the subject car's race status (from frame F0 to F1, else the whole race); "
                     "--hud-text prints each second 'hud F mode=M \"TEXT\"...' with the strings each HUD drew; "
                     "--race-type attract makes the race link answer the attract race (the HUD shows only the logo); "
                     "--race timetrial races the player alone against the ghost of its best lap so far (a ghost car beside the field, 'ghost F new|shown|hidden'); "
                     "--race quick|weekend runs the race session's rules and listeners with its switches (a quick race "
                     "without blue flags, shortcuts, stop-go and disqualification; the rules setting from the "
                     "configuration, e.g. --config-section \"Race Rules\"), a line 'rule F C WHAT' for each verdict "
                     "(wrongway once a spell, offtrack, ontrack, blue B, blue-off B, yellow, yellow-off, "
                     "stopgo REASON DEADLINE, dsq REASON, retired, removed, finish PLACE TIME PENALTY) and "
                     "'console F V \"TEXT\"' for each message the viewed car's console receives; "
                     "--simulate qualifying places the grid from a simulated qualifying, a line 'grid P C BEST' a place; "
                     "--accelerate F (with --race) accelerates time at frame F as the standings screen does: the race "
                     "clock runs 1700 times the frame, the cars stand and the real-time simulator completes their laps, "
                     "a line 'sim F C LAP TIME' for each, until the race is over; "
                     "with --race the race's sessions run (a quick race's 10, 20, 21; a weekend's 1 to 21): --session ID "
                     "the first (20 unless given), --goto F ID goes to a session at frame F as the session menu does "
                     "(skipped mandatory sessions simulated), --gameplay S the demo's game-play time-out that times "
                     "the race session (65535); lines 'session F ID start|stop|simulated', 'state F S', 'lights F N', "
                     "'grid P C' at each placement, 'result P C BEST' as each session stops, and 'screen F NAME' for "
                     "each screen asked of the UI; "
                     "with --race the start script drives the track's start-light sets and the floating gantry; "
                     "without it --countdown runs them during the cars' grid hold, one light a second on every set "
                     "and the gantry, all out at the green and the gantry tipping away; either way a line "
                     "'lights F lit=N display=hidden|shown|tipping' on each change; "
                     "--reflection-history N draws only the N frames before each picture for the wet road's reflection "
                     "(by default every frame before it, so a picture is the one an every-frame run makes); "
                     "--record FILE records the player's car through the race's replay manager (the whole run is the session) "
                     "and writes the saved replay (session id, replay, seed), --replay FILE plays one back onto the player's "
                     "car in a fresh run with the seed it was recorded with ('replay F record|stop|commit|play|end'; a "
                     "damaged file prints 'replay refused: FILE: WHAT at byte N' and exits 1), --sync adds sync blocks "
                     "('sync F C MASK' while playing), --state-hashes prints 'hash F C H' a car a frame (every byte of its state)",
                     Race);

}  // namespace
