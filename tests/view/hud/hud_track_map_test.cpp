// The track map and its car markers: which markers a field makes and how
// they look, the leader's dot following the race's leader, the map camera
// over the player (turning or fixed), what is drawn and in which order, the
// missing map and too many markers.
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "car/RE_CarPhysics.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Quaternion.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "hud_fixture.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "platform/hostfs/pf_hostfs.h"
#include "view/GX_HudTrackMap.h"
#include "game/RE_GlobalSettings.h"
#include "foundation/BQ_FileRepDisk.h"
#include "shell/SH_GameConfig.h"
#include "z8_restore.h"

namespace {

struct Sprite {
  mlVector3D p;
  uint32_t colour;
  float size;
};

// Records the sprites a marker adds.
class SpriteRecorder : public qlRenderDevicePrimitive {
 public:
  void PrimitiveStartTriStripSet() override {}
  void PrimitiveStartTriStrip() override {}
  void PrimitiveEndTriStripSet() override {}
  void PrimitiveAddTriStripVertex(const mlVector3D&, uint32_t, float, float) override {}
  void PrimitiveAddTriStripVertex(float, float, float, uint32_t, float, float) override {}
  void PrimitiveStartSpriteSet() override {}
  void PrimitiveEndSpriteSet() override {}
  void PrimitiveAddSpriteVertex(const mlVector3D& p, uint32_t colour, float size) override {
    sprites.push_back(Sprite{p, colour, size});
  }
  // Both overloads record the same thing, so a test does not depend on which one a marker calls.
  void PrimitiveAddSpriteVertex(float x, float y, float z, uint32_t colour, float size) override {
    sprites.push_back(Sprite{mlVector3D(x, y, z), colour, size});
  }
  std::vector<Sprite> sprites;
};

// Plain globals, because the link lambdas capture nothing; SetUp gives them their starting values.
bool g_leaderMarker = true;
reEntrant* g_leader = nullptr;
const qlSceneNode* g_ghostModel = nullptr;

// Packs alpha, red, green and blue from the top byte down, cutting off fractions: 0.5 becomes 127.
// Channels must lie between 0 and 1, or they would spill into their neighbours.
uint32_t Packed(int consoleColour) {
  const qlColor c = gxHeadsUpDisplayConsole::GetColor(consoleColour);
  return uint32_t(c.a * 255.0f) << 24 | uint32_t(c.r * 255.0f) << 16 | uint32_t(c.g * 255.0f) << 8 |
         uint32_t(c.b * 255.0f);
}

// A world whose track "TST" has a map file (a bare node: no bounds) on the
// data disc, read through the data archive's path.
class HudTrackMap : public HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    m_restore(g_globalRaceEngineSettings.m_isUsingDataArchive)(reGlobalSettings::s_instance)(
        mgRace::s_instance)(g_zorUseFinalMedia)(reCar::s_allocateAllMembersAtConstruction);
    reGlobalSettings::s_instance = &g_globalRaceEngineSettings;
    g_globalRaceEngineSettings.m_isUsingDataArchive = true;
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/z8_minimap_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_root = pattern;
    // The root and the file sources are reached through functions, so they are saved by hand here
    // and put back by hand in TearDown.
    m_oldRoot = pfDataRoot();
    m_oldSources = bqGetFileSources();
    pfSetDataRoot(m_root.c_str());
    // mkdir makes one level at a time, so the parents come first.
    mkdir((m_root + "/Z8_DEMO").c_str(), 0755);
    mkdir((m_root + "/Z8_DEMO/Tracks").c_str(), 0755);
    mkdir((m_root + "/Z8_DEMO/Tracks/TST").c_str(), 0755);
    bqDirectory::ResetForTesting();
    bqDirectory::SetRoot("\\Z8_DEMO\\");
    g_zorUseFinalMedia = false;
    bqSetFileSources(2);
    // Must match the directory made above, where WriteMap puts its file.
    m_track.SetDirectory("TST");
    m_race.SetTrack(&m_track);
    mgRace::SetInstance(&m_race);
    // Set after the base SetUp, which resets all the links.
    g_hudRaceLinks.hasLeadingCarMarker = [] { return g_leaderMarker; };
    g_hudRaceLinks.leadingEntrant = [] { return g_leader; };
    g_hudRaceLinks.carModel = [](const reCar*) { return g_ghostModel; };
    g_leaderMarker = true;
    g_leader = nullptr;
    g_ghostModel = nullptr;
    // Switched on for this one car only, which needs physics because the map camera takes its
    // heading from there.
    reCar::s_allocateAllMembersAtConstruction = true;
    m_driven.reset(new reCar);
    reCar::s_allocateAllMembersAtConstruction = false;
  }
  void TearDown() override {
    // The car goes while the scene node factory and the name registry are still running.
    m_driven.reset();
    g_leader = nullptr;
    g_ghostModel = nullptr;
    bqSetFileSources(m_oldSources);
    pfSetDataRoot(m_oldRoot.c_str());
    bqDirectory::ResetForTesting();
    // The data root already points back at the old place when the temporary tree is removed.
    std::system(("rm -rf " + m_root).c_str());
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
    HudWorld::TearDown();
  }

  // SetUp does not call this, so a test without it has no map file. Call it before making the map,
  // which looks for the file in its constructor.
  void WriteMap() {
    qlSceneNode node;
    node.SetName("minimap");
    bqBinaryGrowingOutputStream out;
    {
      // The inner block ends the serialiser before the bytes are read out of the stream.
      bqSerialiser s(out);
      node.Serialise(s);
    }
    FILE* f = std::fopen((m_root + "/Z8_DEMO/Tracks/TST/minimap.qbin").c_str(), "wb");
    // An ASSERT in a helper returns from the helper only; the test itself goes on, marked as
    // failed.
    ASSERT_NE(nullptr, f);
    std::fwrite(out.Bytes().data(), 1, out.Bytes().size(), f);
    std::fclose(f);
  }

  // The field's types in entry order (the first is the HUD's car).
  void Field(std::initializer_list<reEntrant::Type> types) {
    // Entrants beyond the end of the list keep the type they had, and the list may hold at most
    // c_cars types.
    int i = 0;
    for (reEntrant::Type t : types) m_entrants[i++].SetType(t);
  }

  std::vector<gxCarMarker::Type> Types(const gxHeadsUpDisplayTrackMap& map) const {
    std::vector<gxCarMarker::Type> out;
    for (int i = 0; i < map.GetMarkerCount(); ++i) out.push_back(map.GetMarker(i).m_type);
    return out;
  }

  z8Restore m_restore;
  std::string m_root, m_oldRoot;
  bqFileSources m_oldSources = 0;
  mgTrack m_track;
  mgRace m_race;
  std::unique_ptr<reCar> m_driven;  // a car with physics, for its heading
};

typedef gxCarMarker::Type T;
const T P = gxCarMarker::Type_Player, L = gxCarMarker::Type_Leader, C = gxCarMarker::Type_Computer,
        G = gxCarMarker::Type_Ghost, O = gxCarMarker::Type_Other;

TEST_F(HudTrackMap, MarkersOfAFieldWithTheLeaderBeforeTheFirstCarAfterAPlayer) {
  const reEntrant::Type p = reEntrant::Type_Player, a = reEntrant::Type_AI, g = reEntrant::Type_Ghost,
                        s = reEntrant::Type_LinkSlave;
  // A leader's dot comes before any entrant that is not a player and is either first or directly
  // behind a player. In the second row the first computer car brings one and the car behind the
  // player another: L C P L C C. In the third the ghost brings it, and the computer car after the
  // ghost does not.
  struct Case {
    std::initializer_list<reEntrant::Type> field;
    std::vector<T> want;
  } cases[] = {
      {{p, a, a, a}, {P, L, C, C, C}},
      {{a, p, a, a}, {L, C, P, L, C, C}},
      {{p, g, a, s}, {P, L, G, C, O}},
      {{p, s, p, a}, {P, L, O, P, L, C}},
  };
  for (const Case& c : cases) {
    Field(c.field);
    // -1 makes markers for the whole field; the numbered maps in the next test make fewer.
    gxHeadsUpDisplayTrackMap map(-1);
    map.Initialise();
    EXPECT_EQ(c.want, Types(map));
  }
  // Colours and sizes against the default marker scale (no bounds): 0.005.
  Field({p, a, g, s});
  gxHeadsUpDisplayTrackMap map(-1);
  map.Initialise();
  // The rows follow the marker order player, leader, computer, ghost, other. Sizes are multiples
  // of the marker scale: 50 x 0.005 = 0.25 for the player and the ghost, 36 x 0.005 = 0.18 for the
  // leader.
  struct Look {
    uint32_t colour;
    float size;
  } want[] = {{Packed(gxHeadsUpDisplayConsole::Color_Green), 0.25f},
              {Packed(gxHeadsUpDisplayConsole::Color_Red), 0.18f},
              {Packed(gxHeadsUpDisplayConsole::Color_White), 0.124f},
              {Packed(gxHeadsUpDisplayConsole::Color_Cyan), 0.25f},
              {0xFFFFFFFFu, 0.124f}};
  ASSERT_EQ(5, map.GetMarkerCount());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(want[i].colour, map.GetMarker(i).m_colour) << i;
    EXPECT_NEAR(want[i].size, map.GetMarker(i).m_size, 1e-5f) << i;
  }
}

TEST_F(HudTrackMap, NumberedMapsMakeOnlyThePlayerAndTheLeaderOrAGhost) {
  Field({reEntrant::Type_Player, reEntrant::Type_Ghost, reEntrant::Type_Ghost, reEntrant::Type_Ghost});
  // Indexed by the map's number: with only ghosts besides the player, map 0 makes nothing, map 1
  // the player, and map 2 the player and one ghost.
  const std::vector<T> ghostField[] = {{}, {P}, {P, G}};
  for (int n = 0; n < 3; ++n) {
    gxHeadsUpDisplayTrackMap map(n);
    map.Initialise();
    EXPECT_EQ(ghostField[n], Types(map)) << n;
    // Of the three ghosts it is the first in entry order that gets the marker.
    if (n == 2) EXPECT_EQ(&m_entrants[1], map.GetMarker(1).m_entrant);
  }
  // With computer cars in the field the second marker is the leader's, although a ghost is present
  // too.
  Field({reEntrant::Type_Player, reEntrant::Type_AI, reEntrant::Type_Ghost, reEntrant::Type_AI});
  gxHeadsUpDisplayTrackMap map(2);
  map.Initialise();
  EXPECT_EQ((std::vector<T>{P, L}), Types(map));
}

TEST_F(HudTrackMap, WithoutTheMapFileTheMapIsOffAndDrawsNothing) {
  gxHeadsUpDisplayTrackMap map(-1);
  EXPECT_FALSE(map.IsEnabled());
  EXPECT_EQ(nullptr, map.GetModel());
  // The markers are made even without a map; only updating and drawing are off.
  map.Initialise();
  // Away from the origin, so that an update would be seen in the marker's position.
  m_cars[0].m_position = mlVector3D(100, 200, 0);
  map.Update(0.02f);
  EXPECT_EQ(mlVector3D(0, 0, 0), map.GetMarker(0).m_position) << "not updated";
  // Emptied so that only what Render itself does could show up in the log.
  m_device.log.clear();
  map.Render();
  EXPECT_TRUE(m_device.log.empty());
}

TEST_F(HudTrackMap, TheLeadersDotFollowsTheRaceLeaderAndIsSkippedWithoutOne) {
  WriteMap();
  Field({reEntrant::Type_Player, reEntrant::Type_AI, reEntrant::Type_AI, reEntrant::Type_AI});
  gxHeadsUpDisplayTrackMap map(-1);
  ASSERT_TRUE(map.IsEnabled());
  ASSERT_NE(nullptr, map.GetModel());
  map.Initialise();
  // A different x for each car, so a dot's position tells which car it follows; the height of 30
  // must not reach the map.
  for (int i = 0; i < c_cars; ++i) m_cars[i].m_position = mlVector3D(1000.0f * float(i + 1), -500.0f, 30.0f);
  map.Update(0.02f);
  EXPECT_EQ(nullptr, map.GetMarker(1).m_entrant);
  EXPECT_EQ(mlVector3D(0, 0, 0), map.GetMarker(1).m_position) << "skipped without a leader";
  // World positions are scaled by 0.0008: 1000 becomes 0.8 and -500 becomes -0.4.
  EXPECT_NEAR(0.8f, map.GetMarker(0).m_position.x, 1e-5f);
  EXPECT_NEAR(-0.4f, map.GetMarker(0).m_position.y, 1e-5f);
  EXPECT_EQ(0.0f, map.GetMarker(0).m_position.z);
  // Two leaders in turn show that the dot is tied to the leader again at each update: x is 2.4 for
  // entrant 2 and 3.2 for entrant 3.
  for (int leader : {2, 3}) {
    g_leader = &m_entrants[leader];
    map.Update(0.02f);
    EXPECT_EQ(&m_entrants[leader], map.GetMarker(1).m_entrant);
    EXPECT_NEAR(0.0008f * 1000.0f * float(leader + 1), map.GetMarker(1).m_position.x, 1e-5f);
  }
  // The model carries the same scale as the dots, which keeps them on the drawn track.
  EXPECT_FLOAT_EQ(0.0008f, map.GetModel()->GetScale());
}

TEST_F(HudTrackMap, TheCameraFollowsThePlayersHeadingEvenStraightAlongX) {
  WriteMap();
  // The fixture's own car is replaced by the one with physics before the map is initialised.
  m_entrants[0].SetCar(m_driven.get());
  Field({reEntrant::Type_Player, reEntrant::Type_AI});
  gxHeadsUpDisplayTrackMap map(-1);
  map.Initialise();
  qlCamera* camera = map.GetCamera();
  // Read before the first update, to check that following the car moves the camera only in x and
  // y.
  const float height = camera->GetPosition().z;
  struct Case {
    float heading;  // radians from +X
    mlVector3D at;
  } cases[] = {{0.0f, {500, 250, 0}}, {1.2f, {-300, 40, 0}}, {-2.5f, {10, -900, 0}}};
  for (const Case& c : cases) {
    m_driven->m_position = c.at;
    // The position is set on the car but the heading on its physics particle, since the map reads
    // them from these two places.
    m_driven->GetPhysics()->GetParticle()->SetOrientation(mlQuaternion(mlAxis_Z, c.heading));
    map.Update(0.02f);
    const mlVector3D p = camera->GetPosition();
    EXPECT_NEAR(0.0008f * c.at.x, p.x, 1e-5f);
    EXPECT_NEAR(0.0008f * c.at.y, p.y, 1e-5f);
    EXPECT_FLOAT_EQ(height, p.z) << "its height kept";
    // It looks straight down, the picture's up along the car's heading.
    const mlQuaternion q = camera->GetOrientation();
    // The camera looks along its own +x and its up is its own +z. For a heading of 1.2 the up
    // vector comes to about (0.362, 0.932).
    const mlVector3D look = q.TransformVector(mlVector3D(1, 0, 0)), up = q.TransformVector(mlVector3D(0, 0, 1));
    EXPECT_NEAR(-1.0f, look.z, 1e-3f) << c.heading;
    EXPECT_NEAR(std::cos(c.heading), up.x, 2e-3f) << c.heading;
    EXPECT_NEAR(std::sin(c.heading), up.y, 2e-3f) << c.heading;
    EXPECT_FALSE(std::isnan(q.w) || std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z));
  }
}

TEST_F(HudTrackMap, AFixedMapIsPlacedOverThePlayerOnceAndStays) {
  WriteMap();
  // Noted before the configuration is made: its constructor installs it.
  m_restore(shGameConfig::s_instance);
  shGameConfig config;
  config.m_activeSetting.m_rotatingTrackMap = false;
  m_entrants[0].SetCar(m_driven.get());
  gxHeadsUpDisplayTrackMap map(-1);
  map.Initialise();
  m_driven->m_position = mlVector3D(1000, 2000, 0);
  // The first update places the camera over the car, at 0.0008 x (1000, 2000) = (0.8, 1.6).
  map.Update(0.02f);
  const mlVector3D first = map.GetCamera()->GetPosition();
  EXPECT_NEAR(0.8f, first.x, 1e-5f);
  EXPECT_NEAR(1.6f, first.y, 1e-5f);
  m_driven->m_position = mlVector3D(-400, 100, 0);
  m_driven->GetPhysics()->GetParticle()->SetOrientation(mlQuaternion(mlAxis_Z, 2.0f));
  map.Update(0.02f);
  // Compared exactly: neither the car's move nor its turn may shift the camera at all.
  EXPECT_EQ(first, map.GetCamera()->GetPosition());
  EXPECT_NEAR(-0.32f, map.GetMarker(0).m_position.x, 1e-5f) << "the dot still moves";
}

TEST_F(HudTrackMap, WhatEachMarkerDraws) {
  SpriteRecorder r;
  qlSceneNode ghostModel;
  // The leader's dot needs the leading-car marker to be on, a ghost needs its model to be shown,
  // and the last type draws nothing even with both on.
  struct Case {
    T type;
    bool leaderMarker;
    bool ghostShown;
    bool drawn;
  } cases[] = {
      {P, true, false, true},  {C, true, false, true},  {L, true, false, true}, {L, false, false, false},
      {G, true, true, true},   {G, true, false, false}, {O, true, true, false},
  };
  for (const Case& c : cases) {
    r.sprites.clear();
    g_leaderMarker = c.leaderMarker;
    // The two values differ only in the lowest attribute bit, which decides whether the ghost
    // counts as shown.
    ghostModel.SetAttributes(c.ghostShown ? 0x3u : 0x2u);
    g_ghostModel = &ghostModel;
    gxCarMarker m;
    m.Initialise(c.type, &m_entrants[1], 0.005f);
    // The height of 7 is given on purpose: the sprite must come out at z = 0.
    m.Update(mlVector3D(1.5f, -2.0f, 7.0f));
    m.Render(&r);
    ASSERT_EQ(c.drawn ? 1u : 0u, r.sprites.size()) << int(c.type) << " " << c.leaderMarker << c.ghostShown;
    if (!c.drawn) continue;
    EXPECT_EQ(mlVector3D(1.5f, -2.0f, 0.0f), r.sprites[0].p);
    EXPECT_EQ(m.m_colour, r.sprites[0].colour);
    EXPECT_FLOAT_EQ(m.m_size, r.sprites[0].size);
  }
  // The global points at a local node, so it is cleared before that node is gone.
  g_ghostModel = nullptr;
}

TEST_F(HudTrackMap, MoreMarkersThanTheMapHoldsIsFatalNamingTheCount) {
  // 22 entrants, players and computer cars taking turns: every computer car
  // follows a player and brings a leader's dot, 33 markers in all.
  std::vector<std::unique_ptr<reEntrant>> extra;
  // The ids carry on from the fixture's four, so all 22 entrants have their own.
  for (int i = c_cars; i < 22; ++i) {
    extra.emplace_back(new reEntrant);
    extra.back()->SetID(i);
  }
  // With turns, even entries are players and odd ones computer cars: 11 + 11 + 11 leader's dots =
  // 33. Without, it is 1 + 21 + 1 = 23. The types are set on the shared entrants, so a second call
  // also changes what the first standings hold.
  auto field = [&](bool turns) {
    std::unique_ptr<mgRaceStandings> s(new mgRaceStandings);
    for (int i = 0; i < 22; ++i) {
      reEntrant* e = i < c_cars ? &m_entrants[i] : extra[size_t(i - c_cars)].get();
      e->SetType(i == 0 || (turns && i % 2 == 0) ? reEntrant::Type_Player : reEntrant::Type_AI);
      s->Add(e);
    }
    return s;
  };
  std::unique_ptr<mgRaceStandings> turns = field(true);
  HudState().standings = turns.get();
  gxHeadsUpDisplayTrackMap map(-1);
  // The statement runs in a child process, so neither the failed Initialise nor the redirected
  // output touches this one, and the map can be used again below. The pattern is matched against
  // the standard error, which is why the output is sent there.
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the fatal report goes to the standard output
        map.Initialise();
      },
      testing::ExitedWithCode(1), "33 markers wanted, the map holds 23");
  // One player and 21 computer cars fill the map exactly.
  std::unique_ptr<mgRaceStandings> one = field(false);
  HudState().standings = one.get();
  map.Initialise();
  EXPECT_EQ(23, map.GetMarkerCount());
  // The state must not keep pointing at standings that are destroyed when the test returns.
  HudState().standings = &m_standings;
  // The base TearDown releases only the fixture's four ids, so these are released here.
  for (auto& e : extra) e->ReleaseID();
}

}  // namespace
