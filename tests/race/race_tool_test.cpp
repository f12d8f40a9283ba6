// z8tool race on the built disc: a player's car from a pad script pulls away
// from a standing field, the same every run; paced cars keep their speeds;
// what it cannot run yet is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_disc_test.h"

namespace {

struct Line {
  long frame = -1;
  int car = -1;
  float kmh = 0, dist = 0, lap = 0;
  int gear = 0, sector = -2;
  unsigned word = 0, state = 0;
};

std::vector<Line> Parse(const std::string& out) {
  std::vector<Line> lines;
  std::istringstream in(out);
  std::string text;
  while (std::getline(in, text)) {
    Line l;
    if (std::sscanf(text.c_str(), "%ld %d kmh=%f gear=%d dist=%f lap=%f sector=%d word=%x state=%x", &l.frame, &l.car,
                    &l.kmh, &l.gear, &l.dist, &l.lap, &l.sector, &l.word, &l.state) == 9)
      lines.push_back(l);
  }
  return lines;
}

// The facade as the shell leaves it before any load or save: armed for
// neither, nothing waiting, whether or not a card folder is inserted.
const char c_persistenceAtRest[] = "persistence state=1 status=0 queued=0";

std::string LastLine(const std::string& out) {
  std::string last;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) last = line;
  return last;
}

// A car's entrant as the race prints it before the first frame.
struct Entered {
  int car = -1, entrant = -1, port = 0, driver = -1, team = -1, place = -1;
  std::string type, model, directory, handling;
};

std::vector<Entered> ParseField(const std::string& out) {
  std::vector<Entered> field;
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    Entered e;
    char type[16], model[64], directory[64], handling[16];
    if (std::sscanf(text.c_str(), "car %d entrant %d %15s port %d driver %d team %d model %63s in %63s handling %15s place %d",
                    &e.car, &e.entrant, type, &e.port, &e.driver, &e.team, model, directory, handling, &e.place) != 10)
      continue;
    e.type = type;
    e.model = model;
    e.directory = directory;
    e.handling = handling;
    field.push_back(e);
  }
  return field;
}

// What the world source says the field is: the default driver (first in the
// selection order), the first track's 2002 grid, and each driver's team.
struct WorldSource {
  int defaultDriver = -1;
  std::vector<int> grid;
  std::map<int, int> teamOf;
  std::map<int, std::string> modelOf;  // each team's car model file
};

WorldSource ReadWorldSource() {
  WorldSource w;
  std::string out;
  z8RunCommand("cat '" + std::string(Z8_SOURCE_DIR) + "/data/src/world/world.def'", &out);
  std::istringstream in(out);
  int team = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    int v;
    if (key == "Team") {
      words >> team;
    } else if (key == "CarModel") {
      for (std::string word; words >> word;) w.modelOf[team] = word;
    } else if ((key == "Driver1ID" || key == "Driver2ID") && words >> v) {
      w.teamOf[v] = team;
    } else if (key == "Grid" && w.grid.empty()) {
      while (words >> v) w.grid.push_back(v);
    } else if (key == "Order" && words >> v) {
      w.defaultDriver = v;
    }
  }
  return w;
}

// Each car as its entrant makes it: a team's car in the team's folder, the
// player's handling or the AI's, on the grid place of its entry.
void ExpectField(const std::vector<Entered>& field, const std::vector<int>& drivers, bool withPlayer,
                 const WorldSource& w) {
  ASSERT_EQ(field.size(), drivers.size());
  for (size_t i = 0; i < field.size(); ++i) {
    const Entered& e = field[i];
    const bool player = withPlayer && i == 0;
    EXPECT_EQ(e.car, int(i));
    EXPECT_EQ(e.entrant, int(i));
    EXPECT_EQ(e.type, player ? "player" : "ai") << i;
    EXPECT_EQ(e.port, player ? 1 : -1) << i;
    EXPECT_EQ(e.driver, drivers[i]) << i;
    ASSERT_TRUE(w.teamOf.count(drivers[i])) << drivers[i];
    EXPECT_EQ(e.team, w.teamOf.at(drivers[i])) << i;
    char directory[16];
    std::snprintf(directory, sizeof directory, "TEAMS/T%02d", e.team);
    EXPECT_EQ(e.directory, directory) << i;
    ASSERT_TRUE(w.modelOf.count(e.team)) << e.team;
    EXPECT_EQ(e.model, w.modelOf.at(e.team)) << i << ": every team's car has its geometry on the disc";
    EXPECT_EQ(e.handling, player ? "z8int" : "z8AI") << i;
    EXPECT_EQ(e.place, int(i));
  }
}

class RaceTool : public z8DiscTest {
 protected:
  int Run(const std::string& args, std::string* out) {
    return z8RunTool("race --data-root '" + m_disc + "' " + args, out);
  }
};

TEST_F(RaceTool, PlayerAndTheAiFieldTheSameEveryRun) {
  const std::string args = "--track RSM --cars 22 --laps 3 --frames 600 --seed 9 --player '" +
                           std::string(Z8_SOURCE_DIR) + "/data/src/race/launch.pad'";
  std::string first, second;
  ASSERT_EQ(Run(args, &first), 0) << first.substr(0, 2000);
  ASSERT_EQ(Run(args, &second), 0);
  EXPECT_EQ(first, second);
  const std::vector<Line> lines = Parse(first);
  ASSERT_EQ(lines.size(), 600u * 22u);
  EXPECT_EQ(LastLine(first), c_persistenceAtRest);
  // The player's entrant, then the AI's in 2002 grid order without the
  // player's driver.
  const WorldSource world = ReadWorldSource();
  std::vector<int> drivers(1, world.defaultDriver);
  for (int d : world.grid)
    if (d != world.defaultDriver && drivers.size() < 22) drivers.push_back(d);
  ExpectField(ParseField(first), drivers, true, world);
  std::map<int, Line> start, end;
  for (const Line& l : lines) {
    if (l.frame == 0) start[l.car] = l;
    if (l.frame == 599) end[l.car] = l;
  }
  // The player's pad accelerates from frame 50.
  EXPECT_TRUE(end[0].word & 0x04000000u) << "the accelerate bit";
  EXPECT_GE(end[0].sector, 0);
  // The AI cars drive off their grid places from the green, each from its
  // driver's outputs (the AI controller's word).
  std::map<int, int> driven;
  for (const Line& l : lines)
    if (l.word & 0x00000F00u) ++driven[l.car];
  int away = 0;
  for (int c = 1; c < 22; ++c) {
    if (end[c].dist < start[c].dist - 20.0f || end[c].lap < 0.9f) ++away;
    EXPECT_GT(driven[c], 100) << "frames of accelerator, car " << c;
  }
  EXPECT_GE(away, 18) << "the field has left the grid";
}

// Two consoles, each a process, over UDP on loopback: both build one field
// (the lower address's player first), each drives its own player's car and
// the other's from the link, and both print the same race.
TEST_F(RaceTool, TwoLinkedProcessesPrintTheSameRace) {
  const std::string pad = m_dir + "/left.pad";
  FILE* f = std::fopen(pad.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("plug dualshock\naxis lx 128\nframe 20\npress Cross\naxis lx 90\n", f);
  std::fclose(f);
  const int port = 30000 + int(getpid() % 15000) * 2;
  const std::string tool = "'" + std::string(Z8_BINARY_DIR) + "/tools/z8tool' race --data-root '" + m_disc +
                           "' --track RSM --cars 3 --laps 1 --frames 80 --clock real --link udp ";
  auto side = [&](int own, int peer, const std::string& script, const std::string& out) {
    return tool + "--player '" + script + "' --link-port " + std::to_string(own) + " --link-peer 127.0.0.1:" +
           std::to_string(peer) + " > '" + out + "' 2>&1; echo $? >> '" + out + ".status'";
  };
  const std::string low = m_dir + "/low.txt", high = m_dir + "/high.txt";
  std::string ignored;
  z8RunCommand("(" + side(port, port + 1, std::string(Z8_SOURCE_DIR) + "/data/src/race/launch.pad", low) + ") & " +
                   side(port + 1, port, pad, high) + "; wait",
               &ignored);
  std::string lowOut, highOut, lowStatus, highStatus;
  z8RunCommand("cat '" + low + "'", &lowOut);
  z8RunCommand("cat '" + high + "'", &highOut);
  z8RunCommand("cat '" + low + ".status' '" + high + ".status'", &lowStatus);
  ASSERT_EQ(lowStatus, "0\n0\n") << lowOut.substr(0, 1500) << highOut.substr(0, 1500);
  const std::vector<Entered> lowField = ParseField(lowOut), highField = ParseField(highOut);
  ASSERT_EQ(lowField.size(), 3u);
  ASSERT_EQ(highField.size(), 3u);
  EXPECT_EQ(lowField[0].type, "player");
  EXPECT_EQ(lowField[1].type, "link");
  EXPECT_EQ(highField[0].type, "link");
  EXPECT_EQ(highField[1].type, "player");
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(lowField[i].driver, highField[i].driver) << i;
  // The race's lines alone: the field's differ in who is whose.
  auto raceLines = [](const std::string& out) {
    std::string lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] >= '0' && line[0] <= '9') lines += line + "\n";
    return lines;
  };
  EXPECT_EQ(raceLines(lowOut), raceLines(highOut));
  EXPECT_EQ(Parse(lowOut).size(), 80u * 3u);
  int synchronised = 0;
  std::istringstream in(lowOut);
  for (std::string line; std::getline(in, line);) {
    long frame;
    int state, sync;
    if (std::sscanf(line.c_str(), "%ld link state=%d sync=%d", &frame, &state, &sync) == 3 && state == 4 && sync == 1)
      ++synchronised;
  }
  EXPECT_EQ(synchronised, 80);
  std::map<int, Line> end;
  for (const Line& l : Parse(lowOut))
    if (l.frame == 79) end[l.car] = l;
  // Each player's own pad: the low one's from frame 50, the high one's from
  // frame 20 with the stick left.
  EXPECT_EQ(end[0].word, 0x047F0000u);
  EXPECT_EQ(end[1].word, 0x045A0000u);
  EXPECT_GT(end[1].kmh, end[0].kmh);
  EXPECT_GT(end[0].kmh, 5.0f);
  // The AI car waits for the green, 6 s after the start, alike on both.
  EXPECT_LT(end[2].kmh, 1.0f) << "the AI car holds under the start lights";
}

TEST_F(RaceTool, PacedCarsRunAtTheirSpeedsAndRefusals) {
  std::string out;
  const std::string cards = m_dir + "/cards";
  ASSERT_EQ(mkdir(cards.c_str(), 0755), 0);
  ASSERT_EQ(Run("--track OVAL --cars 3 --laps 1 --frames 100 --pace 20:5 --memory-card '" + cards + "'", &out), 0)
      << out.substr(0, 2000);
  EXPECT_EQ(LastLine(out), c_persistenceAtRest);
  const WorldSource world = ReadWorldSource();
  ASSERT_GE(world.grid.size(), 3u);
  ExpectField(ParseField(out), std::vector<int>(world.grid.begin(), world.grid.begin() + 3), false, world);
  std::string listing;
  z8RunCommand("ls -A '" + cards + "'", &listing);
  EXPECT_EQ(listing, "") << "the race writes nothing to the card";
  std::map<int, Line> end;
  for (const Line& l : Parse(out))
    if (l.frame == 99) end[l.car] = l;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(end[c].kmh, (20.0f + 5.0f * float(c)) * 3.6f, 2.0f) << c;
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"--track NOPE --cars 2 --laps 1 --frames 2", "no track sectors in Tracks/NOPE"},
      {"--track RSM --cars 2 --laps 1 --frames 2 --video png", "usage"},
      {"--track RSM --cars 23 --laps 1 --frames 2", "usage"},
      {"--track RSM --cars 2 --laps 1 --frames 2 --start pole", "usage"},
      {"--track RSM --cars 2 --laps 1 --frames 2 --fog mist 20 150 0xB0B8C0", "usage"},
      {"--track RSM --cars 2 --laps 1 --frames 2 --fog linear 150 20 0xB0B8C0", "usage"},
      {"--track RSM --cars 2 --laps 1 --frames 2 --fog linear 20 150", "usage"},
      {"--track RSM --cars 2 --laps 1 --frames 2 --memory-card /nonexistent/cards", "no card folder"},
      {"--track RSM --cars 2 --laps 1 --frames 2 --link udp", "a linked race needs --player"},
      {"--track RSM --cars 2 --laps 1 --frames 2 --link udp --player '" + std::string(Z8_SOURCE_DIR) +
           "/data/src/race/launch.pad'",
       "needs --clock real"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Run(c.args, &out), 0) << c.args;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << ": " << out.substr(0, 300);
  }
}

// The full field drawn from behind the leader's nose: a picture a frame,
// every car at a level of detail, a node context for each of the twelve
// meshes of each car, the same every run; the cars on a filled track.
TEST_F(RaceTool, VideoDrawsTheFieldThroughTheFastCarsList) {
  const std::string dir = m_dir + "/frames";
  std::string out;
  ASSERT_EQ(Run("--track OVAL --cars 22 --laps 1 --frames 3 --camera leader --video png --out '" + dir + "'", &out), 0)
      << out.substr(0, 2000);
  std::istringstream in(out);
  std::string text;
  int frames = 0;
  std::string firstLevels;
  while (std::getline(in, text)) {
    long frame = -1;
    int cars = 0, contexts = 0, n[7] = {};
    if (std::sscanf(text.c_str(), "render %ld cars=%d lod=%d,%d,%d,%d,%d,%d,%d contexts=%d", &frame, &cars, &n[0],
                    &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &contexts) != 10)
      continue;
    EXPECT_EQ(frame, frames++);
    EXPECT_EQ(cars, 22);
    EXPECT_EQ(n[0] + n[1] + n[2] + n[3] + n[4] + n[5] + n[6], 22) << text;
    EXPECT_GT(n[6], 0) << "the back of the grid is far away: " << text;
    EXPECT_GT(contexts, 22 * 8) << "a node context for each drawn mesh of each car: " << text;
  }
  EXPECT_EQ(frames, 3);
  // Drawn through the race's display-list manager: every car's meshes in the
  // fast-cars list, the car slot fogged and the sorted slot by its shaders.
  int fast = 0;
  const size_t listed = out.find("lists 2 fast=");
  ASSERT_NE(listed, std::string::npos);
  ASSERT_EQ(std::sscanf(out.c_str() + listed, "lists 2 fast=%d", &fast), 1);
  EXPECT_GT(fast, 22 * 8);
  EXPECT_NE(out.find(" sorted=0 ghost=0 fog=0,0,1,0,0,0,3,0,0,0,0,0,0,0,0,0\n", listed), std::string::npos)
      << out.substr(listed, 200);
  // The cars' elements registered into shared render states.
  int sections = 0, combinations = 0;
  const size_t at = out.find("render cars=22 ");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::sscanf(out.c_str() + at, "render cars=22 sections=%d combinations=%d", &sections, &combinations), 2);
  EXPECT_GT(sections, 0);
  EXPECT_LT(sections, fast / 2) << "a team's cars share their states";
  EXPECT_GT(combinations, 0);
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((dir + "/frame0002.png").c_str(), &px, &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 448);
  // Sky above the horizon, the track filled below it: the asphalt under
  // the field, grass beside it, and the cars in their liveries on top. The sky is the
  // display's background (dithered, so within a few steps).
  const auto near = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 8) return false;
    return true;
  };
  const auto channel = [](uint32_t p, int c) { return int(p >> (8 * c) & 0xFF); };
  const uint32_t sky = 0xFFB27F59u;  // (0.35, 0.5, 0.7) as stored bytes, red lowest
  size_t skyTop = 0, skyBottom = 0, road = 0, grass = 0, car = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = px[size_t(y * w + x)];
      const int r = channel(p, 0), g = channel(p, 1), b = channel(p, 2);
      if (y < 40 && near(p, sky)) ++skyTop;
      if (y < h / 2) continue;
      if (near(p, sky)) ++skyBottom;
      if (std::abs(r - g) < 8 && std::abs(g - b) < 10 && r > 50 && r < 110) ++road;
      if (g > r + 30 && g > b + 30) ++grass;
      // Liveries no scenery has: blue and teal, and yellow.
      if (b > r + 60 || (r > 150 && g > 120 && b < 80)) ++car;
    }
  const size_t top = size_t(40 * w), bottom = size_t((h - h / 2) * w);
  EXPECT_GT(skyTop, top * 95 / 100) << "sky above";
  EXPECT_LT(skyBottom, bottom / 100) << "the ground below the horizon is filled";
  EXPECT_GT(road, bottom / 4) << "asphalt under the field";
  EXPECT_GT(grass, bottom / 50) << "grass beside the road";
  EXPECT_GT(car, bottom / 1000) << "the cars are drawn";
  std::string again;
  ASSERT_EQ(Run("--track OVAL --cars 22 --laps 1 --frames 3 --camera leader --video png --out '" + dir + "2'", &again), 0);
  std::vector<uint32_t> px2;
  ASSERT_TRUE(gsPngRead((dir + "2/frame0002.png").c_str(), &px2, &w, &h));
  EXPECT_EQ(px, px2);
}

// The scene's fog: what lies beyond its far distance (the sky) takes the
// fog's colour, the road at the camera's feet (nearer than the near
// distance) keeps its own.
TEST_F(RaceTool, FogFadesTheFarSceneIntoItsColour) {
  const std::string dir = m_dir + "/fog";
  std::string out;
  ASSERT_EQ(Run("--track OVAL --cars 2 --laps 1 --frames 3 --video png --out '" + dir + "clear'", &out), 0)
      << out.substr(0, 2000);
  ASSERT_EQ(Run("--track OVAL --cars 2 --laps 1 --frames 3 --fog linear 20 150 0xB0B8C0 --video png --out '" + dir +
                    "fog'",
                &out),
            0)
      << out.substr(0, 2000);
  std::vector<uint32_t> clear, fog;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((dir + "clear/frame0002.png").c_str(), &clear, &w, &h));
  ASSERT_TRUE(gsPngRead((dir + "fog/frame0002.png").c_str(), &fog, &w, &h));
  const auto distance = [](uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) d = std::max(d, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return d;
  };
  const uint32_t fogColour = 0xFFC0B8B0u;  // as stored bytes, red lowest
  const uint32_t skyFogged = fog[size_t(10 * w + w / 2)], skyClear = clear[size_t(10 * w + w / 2)];
  EXPECT_LE(distance(skyFogged, fogColour), 8) << std::hex << skyFogged;
  EXPECT_GT(distance(skyClear, fogColour), 40) << std::hex << skyClear;
  const size_t nearRoad = size_t((h - 4) * w + w / 8);
  EXPECT_LE(distance(fog[nearRoad], clear[nearRoad]), 8) << std::hex << fog[nearRoad] << " " << clear[nearRoad];
}

}  // namespace
