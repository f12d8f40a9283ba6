// The pit manager: a display and a gauge game per view, entries and exits
// routed to the box holding the car, the view's display, gauge and cameras
// hooked to the stop (the ghost's controller and no display in a replay),
// and the crew slots the game leaves empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "ai/RE_AiStateSpace.h"
#include "ai/RE_CarPositioner.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "datadict/TJ_Data.h"
#include "datadict/TJ_Object.h"
#include "game/RE_Time.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_World.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CarControllers.h"
#include "race/RE_Entrant.h"
#include "race/RE_ReplayRandom.h"
#include "race/flow/CO_GolfSwingController.h"
#include "race/flow/CO_PitHooks.h"
#include "race/flow/CO_PitManager.h"
#include "race/flow/GX_AnimationPitTeam.h"
#include "race/flow/GX_PitHUD.h"
#include "racerender/RE_DisplayListManager.h"
#include "shell/SH_GameConfig.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/game/GX_View.h"
#include "z8_restore.h"

namespace {

// Plays the game's side of the pit hooks. A single view and a single HUD serve the tests, and each
// camera request is appended to `log` as text such as "pit 0", so a test can check which camera
// was asked for and for which view.
class ViewHooks : public coPitHooks {
 public:
  explicit ViewHooks(reDisplayListManager& lists) : view(nullptr, lists), hud(0) {}
  bool IsReplayPlaying() override { return playing; }
  int32_t GetViewCount() override { return views; }
  gxView* GetView(int32_t) override { return &view; }
  // Activity follows the `views` counter, so setting it to 0 leaves no view active without
  // changing anything else in the hooks.
  bool IsViewActive(int32_t v) override { return v < views; }
  // View 0 alone can show a car. With `subject` left null no car of a test counts as shown, which
  // is how the crew test runs.
  reCar* GetViewSubject(int32_t v) override { return v == 0 ? subject : nullptr; }
  gxHeadsUpDisplay* GetHeadsUpDisplay(int32_t v) override { return v == 0 ? &hud : nullptr; }
  void SetPitCamera(int32_t v) override { log.push_back("pit " + std::to_string(v)); }
  void SetPlayerCamera(int32_t v) override { log.push_back("player " + std::to_string(v)); }
  void SetReplayCamera(int32_t v) override { log.push_back("replay " + std::to_string(v)); }
  gxView view;
  gxHeadsUpDisplay hud;
  int views = 1;
  bool playing = false;
  reCar* subject = nullptr;
  std::vector<std::string> log;
};

// A crew that counts the calls it gets and keeps where it was assembled, so the tests can tell a
// release (`resets`) from the end of a stop (`disbanded`).
class Crew : public gxAnimationPitTeam {
 public:
  void AssembleCrew(int32_t v, const mlVector3D& at, const mlQuaternion&, reCar*, int32_t) override {
    visibility = v;
    position = at;
  }
  void InitialisePitCrewPoses() override { ++poses; }
  void SetPitHUD(gxPitHUD*) override {}
  void DisbandCrew() override { ++disbanded; }
  void Reset() override { ++resets; }
  int visibility = -1, poses = 0, disbanded = 0, resets = 0;
  mlVector3D position;
};

// The hook lambdas capture nothing and cannot reach the fixture's members, so the car-to-entrant
// table they search lives at namespace scope. Both arrays are matched by index.
reEntrant* g_pitManagerEntrants[2] = {};
reCar* g_pitManagerCars[2] = {};

class PitManagerTest : public testing::Test {
 protected:
  // The chained calls name the globals that this fixture or its tests overwrite. A test that
  // changes another global adds it the same way, as the full-box test does.
  PitManagerTest() : m_lists(0, false), m_controllers(1, 0, 2, false, 1) {
    m_restore(shGameConfig::s_instance)(coRaceControlHooks::s_getEntrant)(coRaceControlHooks::s_hasView)(
        coRaceControlHooks::s_carEntersPit)(coRaceControlHooks::s_carExitsPit)(reCar::s_allocateAllMembersAtConstruction)(
        g_pitManagerEntrants)(g_pitManagerCars);
    // `m_cars` are constructed before this body runs, so the flag matters for cars that a test
    // constructs itself, such as the four in the full-box test.
    reCar::s_allocateAllMembersAtConstruction = true;
    m_config = new shGameConfig();
    m_hooks = new ViewHooks(m_lists);
    // The previous hooks have to be read before Install replaces them, because the destructor puts
    // this pointer back.
    m_savedHooks = coPitHooks::Get();
    coPitHooks::Install(m_hooks);
    m_human.SetType(reEntrant::Type_Player);
    m_human.SetInputPortID(1);
    m_ai.SetType(reEntrant::Type_AI);
    g_pitManagerEntrants[0] = &m_human;
    g_pitManagerEntrants[1] = &m_ai;
    g_pitManagerCars[0] = &m_cars[0];
    g_pitManagerCars[1] = &m_cars[1];
    coRaceControlHooks::s_getEntrant = [](const reCar* c) -> reEntrant* {
      for (int i = 0; i < 2; ++i)
        if (g_pitManagerCars[i] == c) return g_pitManagerEntrants[i];
      return nullptr;
    };
    // Asks the installed hooks at each call rather than keeping an answer, so a test changes which
    // car is shown just by setting `subject`. The result is view 0 or -1 for a car that is not
    // shown.
    coRaceControlHooks::s_hasView = [](const reCar* c) -> int32_t {
      coPitHooks* h = coPitHooks::Get();
      return h && h->GetViewSubject(0) == c ? 0 : -1;
    };
    for (reCar& c : m_cars) c.GetPhysics()->m_workshop = &m_workshop;
  }
  ~PitManagerTest() override {
    // The earlier hooks go back in before `m_hooks` is deleted, otherwise `coPitHooks::Get()`
    // would return a deleted object.
    coPitHooks::Install(m_savedHooks);
    delete m_hooks;
    delete m_config;
  }
  // Declared first and therefore destroyed last, after the cars, entrants and controllers that the
  // saved globals may refer to.
  z8Restore m_restore;
  reDisplayListManager m_lists;
  reSimulationTime m_clock;
  shGameConfig* m_config = nullptr;
  ViewHooks* m_hooks = nullptr;
  coPitHooks* m_savedHooks = nullptr;
  reCarControllerManager m_controllers;
  reCarPhysicsWorkshop m_workshop;
  reEntrant m_human, m_ai;
  reCar m_cars[2];
};

// With `views` at 1 only index 0 has a display and a gauge game, while the pit teams exist for
// every index below `c_teams` whatever the view count. Shutdown must leave the getters returning
// null again.
TEST_F(PitManagerTest, OneViewGetsOneDisplayAndOneGaugeGame) {
  coPitManager pits;
  EXPECT_EQ(coPitManager::s_instance, &pits);
  pits.Startup();
  ASSERT_NE(pits.GetPitHUD(0), nullptr);
  ASSERT_NE(pits.GetGolfSwingController(0), nullptr);
  EXPECT_EQ(pits.GetPitHUD(1), nullptr);
  EXPECT_EQ(pits.GetGolfSwingController(1), nullptr);
  EXPECT_EQ(pits.GetPitHUD(0)->GetOwner(), &m_hooks->hud);
  for (int t = 0; t < coPitManager::c_teams; ++t) EXPECT_NE(pits.GetPitTeam(t), nullptr);
  EXPECT_EQ(pits.GetPitTeam(12), nullptr);
  ASSERT_NE(pits.GetSceneNode(), nullptr);
  pits.Reset();
  pits.Shutdown();
  EXPECT_EQ(pits.GetPitHUD(0), nullptr);
  EXPECT_EQ(pits.GetPitTeam(0), nullptr);
}

TEST_F(PitManagerTest, AShownCarsStopUsesItsViewsDisplayGaugeAndPitCamera) {
  coPitManager pits;
  pits.Startup();
  // Routes the static calls of `coRaceControlHooks` to the pit manager, so this test covers the
  // path from the race control and not just the manager's own methods.
  coInstallPitManagerHooks(true);
  pits.GetPitTeam(3)->SetupCarPointer(&m_cars[0]);
  pits.GetPitTeam(3)->SetupCarPointer(&m_cars[1]);
  // Set before the entry, since the view lookup compares the entering car with the subject at that
  // moment.
  m_hooks->subject = &m_cars[0];
  coRaceControlHooks::CarEntersPit(&m_cars[0], 1, 0.0f);
  coPitTeamCoordinator* box = pits.GetPitTeam(3);
  EXPECT_TRUE(box->IsActive());
  EXPECT_EQ(box->GetPitHUD(&m_cars[0]), pits.GetPitHUD(0));
  EXPECT_EQ(box->GetCarState(0).m_gauge, pits.GetGolfSwingController(0));
  EXPECT_EQ(pits.GetGolfSwingController(0)->GetController(), m_controllers.GetPlayerCarController(0));
  EXPECT_EQ(m_hooks->log, std::vector<std::string>{"pit 0"});
  // The team mate, shown nowhere, gets no display.
  coRaceControlHooks::CarEntersPit(&m_cars[1], 1, 0.0f);
  EXPECT_EQ(box->GetPitHUD(&m_cars[1]), nullptr);
  // Leaving: the display is hidden and let go, the human's view back on the car.
  pits.GetPitHUD(0)->SetVisible(true);
  coRaceControlHooks::CarExitsPit(&m_cars[0]);
  // The display was made visible just before the exit, so this check proves that the exit hides it
  // and not that it was hidden all along.
  EXPECT_FALSE(pits.GetPitHUD(0)->IsVisible());
  EXPECT_EQ(box->GetPitHUD(&m_cars[0]), nullptr);
  EXPECT_EQ(box->GetCarState(0).m_gauge, nullptr);
  EXPECT_EQ(m_hooks->log.back(), "player 0");
  coInstallPitManagerHooks(false);
  pits.Shutdown();
}

// Calls the manager directly, without the race control's hooks. The replay flag is the only
// difference from a shown car's stop: it swaps the player's controller for the ghost's, withholds
// the display and turns the exit camera into the replay one.
TEST_F(PitManagerTest, AReplayedStopReadsTheGhostAndShowsNoDisplay) {
  coPitManager pits;
  pits.Startup();
  pits.GetPitTeam(0)->SetupCarPointer(&m_cars[0]);
  m_hooks->subject = &m_cars[0];
  m_hooks->playing = true;
  pits.CarEntersPit(&m_cars[0], coPitTeamCoordinator::PitMode_Race, 0.0f);
  EXPECT_EQ(pits.GetGolfSwingController(0)->GetController(), m_controllers.GetGhostCarController(0, 0));
  // Without this the comparison above would also pass if both sides were null.
  EXPECT_NE(m_controllers.GetGhostCarController(0, 0), nullptr);
  EXPECT_EQ(pits.GetPitTeam(0)->GetPitHUD(&m_cars[0]), nullptr);
  pits.CarExitsPit(&m_cars[0]);
  EXPECT_EQ(m_hooks->log.back(), "replay 0");
  pits.Shutdown();
}

TEST_F(PitManagerTest, CrewSlotsHandOutFreeCrewsOnly) {
  coPitManager pits;
  pits.Startup();
  EXPECT_EQ(pits.RequestVisualCrew(), nullptr);  // the game makes none
  Crew crew;
  pits.SetVisualCrew(2, &crew);
  EXPECT_EQ(pits.RequestVisualCrew(), &crew);
  // The only crew was handed out by the call before, so a second request finds nothing until the
  // crew is released.
  EXPECT_EQ(pits.RequestVisualCrew(), nullptr);
  pits.ReleaseVisualCrew(&crew);
  EXPECT_FALSE(crew.IsInUse());
  EXPECT_EQ(crew.resets, 1);
  // A human's race stop takes the crew, assembled 1.5 m beside the box.
  coPitTeamCoordinator* box = pits.GetPitTeam(5);
  box->SetupCarPointer(&m_cars[0]);
  box->SetBox(mlVector3D(10.0f, 20.0f, 0.0f), mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
  pits.CarEntersPit(&m_cars[0], coPitTeamCoordinator::PitMode_Race, 0.0f);
  EXPECT_EQ(crew.visibility, 2);
  // The box has the identity rotation, so the sideways offset falls wholly on x: 10 - 1.5 = 8.5,
  // with y left at 20.
  EXPECT_FLOAT_EQ(crew.position.x, 8.5f);
  EXPECT_FLOAT_EQ(crew.position.y, 20.0f);
  pits.CarExitsPit(&m_cars[0]);
  EXPECT_EQ(crew.disbanded, 1);
  EXPECT_FALSE(crew.IsInUse());
  // `crew` is a local declared after `pits` and dies before it, so its slot is emptied while the
  // pointer is still valid.
  pits.SetVisualCrew(2, nullptr);
  pits.Shutdown();
}

// A second human in the first human's team pits in the neighbouring box; when
// that box already holds its own two cars the nearest box by pit position
// with a free slot takes the car, so every car of a full lane has a box
// that serves and releases it.
class FullBoxGame : public mgMetaGame {
 public:
  int32_t GetType() const override { return 1; }
  void LoadRaces() override {}
};

// Builds a team the way loaded data would: three labelled integers go into an object, and
// `Trumelise` reads the team from it. The caller checks one pit index afterwards to be sure the
// labels were understood.
mgTeam MakeTeam(int id, int pitIndex) {
  tjObject o;
  const auto put = [&o](const char* label, int v) {
    tjData* d = new tjLongData();
    d->SetLabel(zorString(label));
    d->SetDataLong(v);
    o.SetData(d);
  };
  put("ID", id);
  put("PitPositionIndex", pitIndex);
  put("TyreManufacturer", 0);
  mgTeam t;
  t.Trumelise(o);
  return t;
}

TEST_F(PitManagerTest, ASecondHumanSentToAFullBoxIsHeldByTheNearestFreeBox) {
  // Static so that the entrant lookup below, a lambda without captures, can reach the game. It is
  // handed to `m_restore` because `game` is a local of this test.
  static FullBoxGame* s_game = nullptr;
  m_restore(mgMetaGame::s_instance)(mgWorld::s_instance)(reEntrant::s_idList)(s_game)(g_pitMenuExited_Player2)(
      coRaceControlHooks::s_setControllerType);
  coRaceControlHooks::s_setControllerType = [](reCar*, int32_t) {};
  reReplayRandom draws;
  mgWorld world;
  // Team 1 (pit 5) runs both humans; its neighbour team 2 (pit 6) is full
  // with its own two cars; team 0 (pit 7) is empty, one place from team 2,
  // and team 3 (pit 11) far off.
  const int pitOf[4] = {7, 5, 6, 11};
  for (int t = 0; t < 4; ++t) world.AddTeam(MakeTeam(t, pitOf[t]));
  ASSERT_EQ(world.GetTeam(2)->GetPitPositionIndex(), 6);
  reEntrant::SetMaxID(22);
  FullBoxGame game;
  game.SetEntrantLimit(22);
  mgMetaGame::s_instance = &game;
  s_game = &game;
  reCar cars[4];
  struct Who {
    reEntrant::Type type;
    int port, team;
  };
  // The order is the entrant index: cars 1 and 2 fill team 2's box, and car 3 is the second human.
  // Port 0 means that no input port is set.
  const Who field[4] = {{reEntrant::Type_Player, 1, 1},
                        {reEntrant::Type_AI, 0, 2},
                        {reEntrant::Type_AI, 0, 2},
                        {reEntrant::Type_Player, 2, 1}};
  for (int i = 0; i < 4; ++i) {
    mgEntrant e;
    e.SetType(field[i].type);
    if (field[i].port) e.SetInputPortID(field[i].port);
    e.SetTeam(world.GetTeam(field[i].team));
    ASSERT_TRUE(game.AddEntrant(e));
    // The car is set on the entrant held by the game, not on the local `e`, because the lookup
    // searches the game's entrants.
    game.GetEntrant(i)->SetCar(&cars[i]);
    cars[i].GetPhysics()->m_workshop = &m_workshop;
    cars[i].GetPhysics()->m_staticData = cars[i].GetStaticData();
  }
  // The premise of the test: the second human belongs to team 1 but is sent to team 2, whose box
  // is already full.
  ASSERT_EQ(game.GetEntrant(3)->GetTeamForPitting(), world.GetTeam(2));
  coRaceControlHooks::s_getEntrant = [](const reCar* c) -> reEntrant* {
    for (int i = 0; i < s_game->GetEntrantCount(); ++i)
      if (s_game->GetEntrant(i)->GetCar() == c) return s_game->GetEntrant(i);
    return nullptr;
  };
  // Place 2 x pit index is a box; each place lies at its number in x.
  reCarPositioner places;
  places.SetCount(24);
  for (int k = 0; k < 24; ++k) places.SetPosition(k, mlVector3D(float(k), 0.0f, 0.0f), mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
  // The second human's driver has stopped in the box.
  struct Bay : reAiStateSpace {
    void CreateStates(reAiDriver*) override {}
    void Reset(reAiDriver*, ResetType) override {}
    // Reports the driver as stopped from the start, so the stop can proceed without simulating the
    // car's drive into the box.
    bool IsStoppedInPitPosition() override { return true; }
  } bay;
  struct PlaceHooks : ViewHooks {
    using ViewHooks::ViewHooks;
    reCarPositioner* GetPitPositioner() override { return positions; }
    reAiStateSpace* GetAiStateSpace(const reCar* c) override { return c == car ? space : nullptr; }
    reCarPositioner* positions = nullptr;
    const reCar* car = nullptr;
    reAiStateSpace* space = nullptr;
  } hooks(m_lists);
  hooks.car = &cars[3];
  hooks.space = &bay;
  // No view is active here, so the stop is served without a shown car.
  hooks.views = 0;
  hooks.positions = &places;
  coPitHooks::Install(&hooks);

  coPitManager pits;
  pits.Startup();
  pits.InitialiseCarPointers();
  EXPECT_EQ(pits.GetCoordinatorOfCar(&cars[0]), pits.GetPitTeam(1));
  EXPECT_EQ(pits.GetCoordinatorOfCar(&cars[1]), pits.GetPitTeam(2));
  EXPECT_EQ(pits.GetCoordinatorOfCar(&cars[2]), pits.GetPitTeam(2));
  coPitTeamCoordinator* held = pits.GetCoordinatorOfCar(&cars[3]);
  ASSERT_EQ(held, pits.GetPitTeam(0));
  // Team 0 has pit index 7, so its box is place 2 x 7 = 14, which lies at x = 14.
  EXPECT_FLOAT_EQ(held->GetBoxPosition().x, 14.0f);
  // Every car is in exactly one box.
  for (reCar& c : cars) {
    int boxes = 0;
    for (int t = 0; t < coPitManager::c_teams; ++t) boxes += pits.GetPitTeam(t)->Holds(&c) ? 1 : 0;
    EXPECT_EQ(boxes, 1);
  }
  // The race control's entry and exit reach the box holding the car.
  coInstallPitManagerHooks(true);
  coRaceControlHooks::CarEntersPit(&cars[3], 1, 0.0f);
  EXPECT_TRUE(held->IsActive());
  EXPECT_EQ(held->Find(&cars[3])->m_phase, 1);
  // The full box that the second human was first sent to must stay idle, as the entry goes by the
  // box holding the car.
  EXPECT_FALSE(pits.GetPitTeam(2)->IsActive());
  // Served there once the pit menu is left, and released.
  g_pitMenuExited_Player2 = true;
  // Cleared first so that finding it true after the loop shows that the stop itself released the
  // driver.
  bay.m_pitRelease = false;
  int frames = 0;
  // The limit of 3000 frames at 0.02 s gives the stop 60 s to reach phase 4, so a stop that never
  // ends fails the next check instead of hanging.
  for (; frames < 3000 && held->Find(&cars[3])->m_phase != 4; ++frames) pits.Update(0.02f);
  EXPECT_EQ(held->Find(&cars[3])->m_phase, 4);
  EXPECT_TRUE(bay.m_pitRelease);
  // The tolerance of 0.1 s is five frames of 0.02 s.
  EXPECT_NEAR(frames * 0.02f, held->GetStopDuration(), 0.1f);
  coRaceControlHooks::CarExitsPit(&cars[3]);
  EXPECT_FALSE(held->IsActive());
  coInstallPitManagerHooks(false);
  pits.Shutdown();
  // `hooks` is a local, so the fixture's hooks are installed again before it goes out of scope.
  coPitHooks::Install(m_hooks);
}

}  // namespace
