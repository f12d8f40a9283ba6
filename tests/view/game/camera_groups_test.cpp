// The game view's camera groups and setters: the racing cycle, the pause and
// finish cameras, replay car choice and cloning, the pre-race sequence, the
// camera kinds with their detail budgets, and the camera stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_ZipWriter.h"
#include "foundation/files/files_fixture.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "metagame/MG_Options.h"
#include "racerender/RE_CarLODManager.h"
#include "racerender/RE_DisplayListManager.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/RE_CameraModeContainer.h"
#include "view/RE_CameraModeOrbit.h"
#include "view/RE_TrackSideCameraManager.h"
#include "view/game/GX_CameraGroups.h"
#include "view/game/GX_GameView.h"
#include "view/game/GX_PitCameraGroup.h"
#include "view/game/GX_PreRaceCameraGroup.h"
#include "view/game/GX_RacingCameraGroup.h"
#include "view/game/GX_ReplayCameraGroup.h"
#include "z8_restore.h"

namespace {

// Runs a game view against a small made-up race and checks which camera group, mode and kind each
// action leaves active. The fixture points the hooks for view count, standings, car placement and
// view lookup at file-level variables, as its lambdas capture nothing, so a test changes the race
// by changing those variables. Fixture tests reach the camera groups through the view; the later
// ones build groups on their own to check cloning, sequence timing and reading from files.
int s_groupTestViews = 1;
// The running order: the index is the place, with 0 for the leader.
std::vector<reCar*> s_groupTestStandings;
gxView* s_groupTestView = nullptr;

void GroupTestPlacement(const reCar* car, mlMatrix3x4& out) {
  out = mlMatrix3x4(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), car->m_position);
}

class GroupFixture : public testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  GroupFixture() : m_lists(0, false) {
    // The hooks are saved before the fixture changes them. m_restore is the first member, so it is
    // destroyed last, after the options, lists and cars.
    m_restore(gxViewHooks::s_activeViewCount)(gxCameraGroupHooks::s_entrantCount)(gxCameraGroupHooks::s_placeOf)(
        gxCameraGroupHooks::s_carAtPlace)(gxCameraGroupHooks::s_isReplaying)(gxViewState::s_viewForIndex)(
        reCameraMode::s_carBodyPlacement)(reCameraMode::s_framesSinceLastTeleportArray)(
        gxReplayCameraGroup::s_tracksideCameraManagerPointer);
    s_groupTestViews = 1;
    gxViewHooks::s_activeViewCount = [] { return s_groupTestViews; };
    reCameraMode::s_carBodyPlacement = &GroupTestPlacement;
    s_groupTestStandings.clear();
    for (int i = 0; i < 4; ++i) {
      // The cars stand ten units apart, so x alone tells which one it is: car 2 is at 20.
      m_cars[i].m_position = mlVector3D(float(10 * i), 0.0f, 0.0f);
      s_groupTestStandings.push_back(&m_cars[i]);
    }
    gxCameraGroupHooks::s_entrantCount = [] { return int(s_groupTestStandings.size()); };
    gxCameraGroupHooks::s_placeOf = [](const reCar* car) {
      for (size_t i = 0; i < s_groupTestStandings.size(); ++i)
        if (s_groupTestStandings[i] == car) return int(i);
      return -1;
    };
    // The place indexes the standings unchecked, so the caller must first wrap it into 0 up to the
    // entrant count less one.
    gxCameraGroupHooks::s_carAtPlace = [](int place) { return s_groupTestStandings[size_t(place)]; };
    m_view = new gxGameView(nullptr, m_lists);
    m_view->SetViewID(0);
    m_view->Startup();
    s_groupTestView = m_view;
    // Only index 0 has a view, so a gxViewState made for 0 finds the view under test.
    gxViewState::s_viewForIndex = [](int i) { return i == 0 ? s_groupTestView : nullptr; };
  }
  ~GroupFixture() override {
    // This runs before the members are destroyed, so the lists and cars are still alive while the
    // view shuts down.
    m_view->Shutdown();
    delete m_view;
  }
  gxRacingCameraGroup* Racing() { return m_view->GetRacingGroup(); }

  z8Restore m_restore;
  mgOptionsManager m_options;  // where the racing group records its initial camera
  reDisplayListManager m_lists;
  reCar m_cars[4];
  gxGameView* m_view;
};

TEST_F(GroupFixture, RacingCamerasStartNearAndCycleBackwardsThroughTheModes) {
  ASSERT_STREQ("Racing", m_view->GetCameraGroupName());
  EXPECT_STREQ("Near", m_view->GetCameraModeName());
  EXPECT_EQ(gxRacingCameraGroup::PlayerCameraMode_Near, Racing()->GetMode());
  // There are five modes and six steps: the fifth step returns to Near and the sixth begins the
  // round again, leaving Chase Far active.
  const char* cycle[] = {"Chase Far", "Front", "Driver", "Air Box", "Near", "Chase Far"};
  for (const char* name : cycle) {
    Racing()->NextCameraMode();
    EXPECT_STREQ(name, m_view->GetCameraModeName());
  }
  Racing()->SetInitialCamera(gxRacingCameraGroup::PlayerCameraMode(7));
  EXPECT_EQ(gxRacingCameraGroup::PlayerCameraMode_Near, Racing()->GetInitialCameraMode()) << "out of range kept";
  EXPECT_EQ(1, mgOptions::GetInitialCamera()) << "the stored initial camera is written";
  // Chase Far is active after the cycle, so the change to Near shows that the initial camera was
  // really applied and that the refused 7 did not replace it.
  Racing()->ActivateInitialCamera();
  EXPECT_STREQ("Near", m_view->GetCameraModeName());
}

TEST_F(GroupFixture, PauseCameraOnlyForOneViewAndOutOfThePits) {
  m_view->NotifyCarChanged(&m_cars[0]);
  s_groupTestViews = 2;
  Racing()->SetPauseCamera(true);
  EXPECT_FALSE(Racing()->IsPauseCameraOn()) << "split screen has no pause camera";
  s_groupTestViews = 1;
  Racing()->SetPauseCamera(true);
  EXPECT_TRUE(Racing()->IsPauseCameraOn());
  EXPECT_STREQ("PauseCamera", m_view->GetCameraModeName());
  Racing()->SetPauseCamera(false);
  EXPECT_STREQ("Near", m_view->GetCameraModeName()) << "back to the camera before the pause";
  // Moving on to Chase Far first gives the next check its meaning: if switching off restored the
  // camera from before the pause again, Near would come back.
  Racing()->NextCameraMode();
  Racing()->SetPauseCamera(false);
  EXPECT_STREQ("Chase Far", m_view->GetCameraModeName()) << "a second switch-off changes nothing";
  // The fixture does not save this hook, so the test sets it back to null itself, right after the
  // one call that needs it.
  gxCameraGroupHooks::s_carInPits = [](const reCar*) { return true; };
  Racing()->SetPauseCamera(true);
  gxCameraGroupHooks::s_carInPits = nullptr;
  EXPECT_FALSE(Racing()->IsPauseCameraOn()) << "not while the car is in the pits";
}

TEST_F(GroupFixture, TheEndOfTheWinSequenceCutsToTheReplayCameras) {
  gxPreRaceCameraGroup* win = Racing()->GetWinGroup();
  win->AddMode(new reCameraMode());
  Racing()->SetFinishRaceMode(true);
  EXPECT_FALSE(Racing()->InputUpdate()) << "finish mode takes no input";
  EXPECT_EQ(win, Racing()->GetActiveMode());
  // 200 steps of 0.05 s make ten seconds, a bound that ends the loop should the sequence not
  // finish.
  for (int i = 0; i < 200 && Racing()->IsFinishRaceMode(); ++i) m_view->Update(0.05f);
  EXPECT_FALSE(Racing()->IsFinishRaceMode());
  EXPECT_STREQ("Replay", m_view->GetCameraGroupName());
  EXPECT_EQ(gxGameView::CameraKind_Replay, m_view->GetCameraKind());
}

TEST_F(GroupFixture, CameraSettersSelectTheirGroupKindAndDetailBudget) {
  reCarLODManager lod;
  struct Case {
    void (*set)(gxGameView*);
    const char* group;
    gxGameView::CameraKind kind;
    int budget;
  } cases[] = {
      {[](gxGameView* v) { v->SetReplayCamera(); }, "Replay", gxGameView::CameraKind_Replay, 70000},
      {[](gxGameView* v) { v->SetPitCamera(); }, "Pits", gxGameView::CameraKind_Pit, 60000},
      {[](gxGameView* v) { v->SetPreRaceCamera(); }, "PreRace", gxGameView::CameraKind_PreRace, 60000},
      {[](gxGameView* v) { v->SetTrackIntroCamera(true); }, "TrackIntro", gxGameView::CameraKind_TrackIntro, 60000},
      {[](gxGameView* v) { v->SetPlayerCamera(); }, "Racing", gxGameView::CameraKind_Player, 60000},
      {[](gxGameView* v) { v->SetBlimpCamera(); }, "Racing", gxGameView::CameraKind_Blimp, 60000},
  };
  for (const Case& c : cases) {
    // Five of the six cases expect 60000, so the budget is spoilt before each one: a setter that
    // left it alone would show 1. The manager is not passed to the setters, so it has to exist
    // before they run.
    lod.SetBudget(1);
    c.set(m_view);
    EXPECT_STREQ(c.group, m_view->GetCameraGroupName());
    // The player and blimp cameras both use the Racing group, so the kind is what tells them
    // apart.
    EXPECT_EQ(c.kind, m_view->GetCameraKind()) << c.group;
    EXPECT_EQ(c.budget, lod.GetBudget()) << c.group;
  }
  m_view->SetReplayCamera();
  // The same racing group serves both views of the race. It hangs under the replay group during a
  // replay, and SetPlayerCamera takes it away again.
  EXPECT_EQ(Racing(), m_view->GetReplayGroup()->GetInCarGroup());
  EXPECT_EQ(m_view->GetReplayGroup(), Racing()->GetParent()) << "the in-car cameras move into the replay group";
  m_view->SetPlayerCamera();
  EXPECT_EQ(nullptr, m_view->GetReplayGroup()->GetInCarGroup());
  EXPECT_TRUE(m_view->PlayerCameraIsActive());
}

TEST_F(GroupFixture, CameraStackHoldsSixAndPopsBack) {
  EXPECT_FALSE(m_view->PopCamera()) << "empty stack";
  for (int i = 0; i < 6; ++i) m_view->PushCamera();
  const int full = m_view->GetCameraModeManager()->GetStackTop();
  m_view->PushCamera();
  EXPECT_EQ(full, m_view->GetCameraModeManager()->GetStackTop()) << "the seventh push is refused";
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(m_view->PopCamera());
  // All six entries hold the same racing camera, so popping them alone would show no change.
  // Switching to the pit camera with one entry left makes the last pop prove that it brings back
  // both group and mode.
  m_view->SetPitCamera();
  EXPECT_TRUE(m_view->PopCamera());
  EXPECT_STREQ("Racing", m_view->GetCameraGroupName());
  EXPECT_STREQ("Near", m_view->GetCameraModeName());
}

TEST_F(GroupFixture, ReplayChoosesTheCarAheadOrBehindWrappingRound) {
  gxViewState state(0);
  state.SetSubjectCar(&m_cars[0]);
  m_view->SetReplayCamera();
  gxReplayCameraGroup* replay = m_view->GetReplayGroup();
  struct Step {
    int step, expected;
  } steps[] = {{-1, 3}, {+1, 0}, {+1, 1}, {-1, 0}};
  // Each step starts from the car the one before chose: -1 from place 0 wraps to 3, +1 wraps back
  // to 0, then come 1 and 0 without wrapping.
  for (const Step& s : steps) {
    replay->ChooseCar(s.step);
    EXPECT_EQ(&m_cars[s.expected], state.GetSubjectCar()) << s.step;
    EXPECT_EQ(&m_cars[s.expected], m_view->GetCameraModeManager()->GetSubjectCar());
  }
  // With three cars left, place 2 is the last and +1 gives (2 + 1) mod 3 = 0. An entrant count
  // kept from before the change would have led to car 3.
  s_groupTestStandings.resize(3);
  state.SetSubjectCar(&m_cars[2]);
  replay->ChooseCar(+1);
  EXPECT_EQ(&m_cars[0], state.GetSubjectCar()) << "behind the last is the leader";
}

TEST_F(GroupFixture, ReplayCameraButtonRunsTelevisionThenEveryInCarCamera) {
  m_view->SetReplayCamera();
  gxReplayCameraGroup* replay = m_view->GetReplayGroup();
  std::vector<std::string> seen;
  for (int i = 0; i < 7; ++i) {
    // In an in-car replay the view's mode is the whole racing group, so its name is Racing; the
    // camera's own name has to come from that group.
    seen.push_back(replay->GetMode() == gxReplayCameraGroup::ReplayCameraMode_TrackSide
                       ? "tv"
                       : m_view->GetCameraModeName() + std::string("/") + Racing()->GetActiveMode()->GetName());
    // The camera button's step (the replay pad's choose-camera action).
    if (replay->GetMode() == gxReplayCameraGroup::ReplayCameraMode_InCar) {
      // This test must come before the racing group steps, as it asks for the camera shown until
      // now. At Chase Far the replay goes to television and the racing group still steps on,
      // unseen, to Front. The next press finds television, steps just the replay and so opens at
      // Front, not at Near.
      if (Racing()->GetMode() == gxRacingCameraGroup::PlayerCameraMode_ChaseFar) replay->NextCameraMode();
      Racing()->NextCameraMode();
    } else {
      replay->NextCameraMode();
    }
  }
  const std::vector<std::string> expected = {"tv",
                                             "Racing/Near",
                                             "Racing/Chase Far",
                                             "tv",
                                             "Racing/Front",
                                             "Racing/Driver",
                                             "Racing/Air Box"};
  EXPECT_EQ(expected, seen);
}

// A HUD part that counts the HUD's resets.
class ResetCounter : public gxHeadsUpDisplayComponent {
 public:
  void Initialise() override { ++resets; }
  int resets = 0;
};

std::string s_groupTestSound;

TEST_F(GroupFixture, ANewSubjectCarReachesTheViewHudAndCarSoundOnce) {
  m_restore(g_hudSettings);
  g_hudSettings.hudVersion = 0;  // no layout of its own
  gxHeadsUpDisplay hud(0);
  ResetCounter part;
  hud.AddComponent(gxHeadsUpDisplay::Mode_Racing, &part, gxHudLocale_Left, gxHudLocale_Top, mlVector2D(0, 0), -1);
  m_view->SetHeadsUpDisplay(&hud);
  EXPECT_EQ(m_view->GetViewport(), hud.GetViewport()) << "the HUD draws in the view's rectangle";
  m_restore(gxViewState::s_carSoundSubjectCar);
  s_groupTestSound.clear();
  // Notes the view and the car's x, or -1 for no car: car 2 in view 0 gives "0:20 ".
  gxViewState::s_carSoundSubjectCar = [](int view, reCar* car) {
    s_groupTestSound += std::to_string(view) + ":" + std::to_string(car ? int(car->m_position.x) : -1) + " ";
  };
  gxViewState state(0);
  EXPECT_TRUE(state.SetSubjectCar(&m_cars[2]));
  // The repeat still returns true though it is passed on to nobody. The reset count of one is a
  // total since the part was made, so adding the part and attaching the HUD must not reset it
  // either.
  EXPECT_TRUE(state.SetSubjectCar(&m_cars[2]));
  EXPECT_EQ(&m_cars[2], m_view->GetCameraModeManager()->GetSubjectCar());
  EXPECT_EQ(&m_cars[2], Racing()->GetSubjectCar());
  EXPECT_EQ(&m_cars[2], hud.GetCar());
  EXPECT_EQ(1, part.resets) << "the same car again tells nobody";
  EXPECT_EQ("0:20 ", s_groupTestSound);
  EXPECT_EQ(&state, gxViewState::Get(0));
  // The HUD is local to the test while the view lives until the fixture goes, so the view has to
  // let go of it here.
  m_view->SetHeadsUpDisplay(nullptr);
}

TEST(ReplayGroups, ASecondGroupClonesTheFirstsTelevisionCameras) {
  z8Restore restore;
  restore(gxReplayCameraGroup::s_tracksideCameraManagerPointer);
  // With no shared cameras registered, the next group to initialise becomes the source and
  // registers its own here.
  gxReplayCameraGroup::s_tracksideCameraManagerPointer = nullptr;
  // The factory is started and shut down here only if it was not already running, so the test
  // leaves it as it was.
  const bool start = !qlSceneNodeFactory::IsStarted();
  if (start) qlSceneNodeFactory::Startup();
  gxReplayCameraGroup* first = new gxReplayCameraGroup();
  first->Initialise();
  ASSERT_EQ(first->GetTrackSideCameras(), gxReplayCameraGroup::s_tracksideCameraManagerPointer);
  // The camera is added after Initialise, so it exists only in memory; the second group can get
  // its one camera only from the first group.
  first->GetTrackSideCameras()->AddMode(new reCameraModeOrbitCam());
  gxReplayCameraGroup* second = new gxReplayCameraGroup();
  second->Initialise();
  EXPECT_NE(first->GetTrackSideCameras(), second->GetTrackSideCameras());
  EXPECT_EQ(1, second->GetTrackSideCameras()->GetCameraModeCount()) << "the cameras cloned, not read again";
  delete second;
  EXPECT_EQ(nullptr, gxReplayCameraGroup::s_tracksideCameraManagerPointer) << "the next group reads the file";
  delete first;
  if (start) qlSceneNodeFactory::Shutdown();
}

TEST(PreRaceGroups, TheSequenceStartsAtItsFourthCameraAndFinishesAfterItsLast) {
  struct Case {
    // The sequence starts at index 3, or at the last camera when there are fewer than four: two
    // cameras start at index 1.
    int cameras, first;
  } cases[] = {{5, 3}, {2, 1}, {4, 3}};
  for (const Case& c : cases) {
    gxPreRaceCameraGroup group("PreRace");
    std::vector<reCameraMode*> modes;
    for (int i = 0; i < c.cameras; ++i) {
      modes.push_back(new reCameraMode());
      group.AddMode(modes.back());
    }
    group.SetActive(true);
    EXPECT_EQ(modes[size_t(c.first)], group.GetActiveMode()) << c.cameras << " cameras";
    int updates = 0;
    while (!group.IsFinished() && updates < 1000) {
      // An eighth of a second is exact in binary, so five seconds are 40 updates without rounding.
      // Five cameras from index 3 leave two to run, which is 80 updates.
      group.doUpdate(0.125f);
      ++updates;
    }
    // Each camera runs five seconds: the rest of the sequence from the first shown.
    EXPECT_EQ((c.cameras - c.first) * 40, updates) << c.cameras << " cameras";
    EXPECT_EQ(modes[0], group.GetActiveMode()) << "wraps to the first";
  }
}

// The pit cameras keep fading between shots when read from the binary file;
// read from the text file they cut.
class PitGroupFiles : public FilesTest {};

TEST_F(PitGroupFiles, TheBinaryFileKeepsTheFadeAndTheTextFileCuts) {
  z8Restore restore;
  restore(gxCameraGroupHooks::s_trackDataDirectory);
  const bool start = !qlSceneNodeFactory::IsStarted();
  if (start) qlSceneNodeFactory::Startup();
  std::string binary, text;
  {
    reTrackIntroCameraManager cameras("Pit");
    for (int i = 0; i < 2; ++i) cameras.AddMode(new reCameraMode());
    bqBinaryGrowingOutputStream b;
    {
      // The serialiser's scope ends before the bytes are taken, so whatever it still does on
      // destruction is done by then.
      bqSerialiser s(b);
      cameras.Serialise(s);
    }
    binary = b.Bytes();
    bqTextStringOutputStream t;
    {
      bqSerialiser s(t);
      cameras.Serialise(s);
    }
    text.assign(t.Text().c_str(), t.Text().size());
  }
  struct Case {
    const char* track;
    const char* file;
    const std::string* bytes;
    bool fades;
  } cases[] = {{"Tracks/PB", "pitCam.bin", &binary, true}, {"Tracks/PT", "pitCam.txt", &text, false}};
  for (const Case& c : cases) {
    // Each archive holds the camera file in one format, under the track's directory, so the group
    // has to take that one. The archive object is declared before the group and so outlives it.
    bqZipWriter zip;
    ASSERT_TRUE(zip.AddFile((std::string(c.track) + "/" + c.file).c_str(), c.bytes->data(), c.bytes->size()));
    const std::string name = std::string(c.file) + ".zip";
    Put("Z8_DEMO/" + name, zip.Finish());
    bqSetFileSources(2);  // the archive from the disc; the cameras read archives only
    bqZipArchive archive(name.c_str(), "");
    ASSERT_TRUE(archive.IsArchiveOpen()) << name;
    gxCameraGroupHooks::s_trackDataDirectory = c.track;
    gxPitCameraGroup group;
    group.Initialise();
    reTrackIntroCameraManager* pit = group.GetPitCameras();
    ASSERT_EQ(2, pit->GetCameraModeCount()) << c.file;
    pit->FirstCameraMode();
    // Stops at the first step with less than 0.25 s left. Steps of 0.1 s leave about 0.15 s or
    // more, so the first camera is still showing and the fade is checked just before the change.
    for (int i = 0; i < 100 && pit->GetCameraTimeLeft() >= 0.25f; ++i) pit->doUpdate(0.1f);
    EXPECT_EQ(c.fades, pit->IsFadeStarted()) << c.file;
  }
  if (start) qlSceneNodeFactory::Shutdown();
}

}  // namespace
