// The front-end executor: the first screen it opens, a UI step that ends the
// phase, and the length of a step in display fields.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "frontend/UI_Game.h"
#include "frontend/UI_ItemModelBG.h"
#include "game/RE_RegionAndBroadcast.h"
#include "platform/ee/ee_kernel.h"
#include "shell/SH_BootStrapDemo.h"
#include "tests/ui/game_ui_fixture.h"
#include "ui/UI_System.h"
#include "ui/ZD_Item.h"

namespace {

// A screen that answers every input with its command.
class AnswerScreen : public zdScreen {
 public:
  static const char* const Type;
  AnswerScreen() {
    m_item = new RecordingItem;
    AddItem(zorString("Dot"), m_item);
    m_item->Initialise(this, &GetItems().begin()->first);
  }
  const char* ProcessInput(zdInput input, zdPlayer) override {
    return input == zdInput_None || m_answer.empty() ? nullptr : m_answer.c_str();
  }
  std::string m_answer;
  RecordingItem* m_item;
};
const char* const AnswerScreen::Type = "Answer";

const char* const c_dictionary =
    "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n"
    "\t~Screen\n\t{\n"
    "\t\tString\t\"False\"\t\"m_Name\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_DefaultFocus\"\t\"\"\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_TransInSpeed\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_TransOutSpeed\"\t0\t\"\"\n"
    "\t}\n"
    "\t~Answer\n\t{\n\t\t:Screen\n\t}\n"
    "}\n";

// Screens (name, in-speed, out-speed) of the answering type.
std::string Database(const std::vector<std::tuple<std::string, float, float>>& screens) {
  std::string s = "3506\n~IncludedFiles\n{\n\t\"PREGAME.tmd\"\n}\n~FileDictionary\n{\n"
                  "\t~Screen\n\t{\n\t\t\"m_Name\"\n\t\t\"m_DefaultFocus\"\n\t\t\"m_TransInSpeed\"\n"
                  "\t\t\"m_TransOutSpeed\"\n\t}\n\t~Answer\n\t{\n\t\t\":Screen\"\n\t}\n}\n~Instances\n{\n";
  int id = 1;
  for (const auto& sc : screens)
    s += "\t~Answer\n\t{\n\t\tObjectId:       " + std::to_string(id++) + "\n\t\tNotDefault \"" + std::get<0>(sc) +
         "\"\n\t\tDefault\n\t\tNotDefault " + std::to_string(std::get<1>(sc)) + "\n\t\tNotDefault " +
         std::to_string(std::get<2>(sc)) + "\n\t}\n";
  return s + "}\n";
}


// The front-end phase of a few answering screens, built by the game's UI;
// the demo controller with a long inactivity time; the region's settings.
class UiGameTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    Put("UI/PREGAME.tmd", c_dictionary);
    Put("UI/P.tdb", Database({{"Options", 100.0f, 100.0f},
                              {"ChallengeSelect", 100.0f, 100.0f},
                              {"MainMenu", 100.0f, 100.0f},
                              {"Garage", 100.0f, 0.0f}}));
    Put("UI/P.txt", "1\n\"UI/P.tdb\"\n");
    const zorString lists[3] = {"I.txt", "P.txt", "G.txt"};
    m_ui = new uiSystem;
    m_ui->Startup(lists);
    m_ui->GetScreenFactory()->AddMethod(new NamedMethod<AnswerScreen, zdScreen>(AnswerScreen::Type));
    m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
    shBootStrapDemo::GetInstance()->ResetForTesting();
    shBootStrapDemo::GetInstance()->m_inactivityTimeout = 600;
    m_choiceMade = g_choiceMadeNoMoreMCChoiceHACK;
  }
  void TearDown() override {
    g_choiceMadeNoMoreMCChoiceHACK = m_choiceMade;
    shBootStrapDemo::GetInstance()->ResetForTesting();
    delete m_region;
    delete m_ui;
    eeKernelReset();
    GameUiTest::TearDown();
  }
  // Region 1 is PAL; the game runs at half the field rate.
  void Region(int32_t code, float frameRateFactor) {
    delete m_region;
    m_region = new reRegionAndBroadcast(reRegionCode::CreateWithCode(code));
    m_region->Initialise(frameRateFactor, false);
  }
  AnswerScreen* Screen(const char* name) {
    return dynamic_cast<AnswerScreen*>(m_ui->GetCurrentSystem()->GetScreen(zorString(name)));
  }
  uiSystem* m_ui = nullptr;
  reRegionAndBroadcast* m_region = nullptr;
  bool m_choiceMade = false;
};

TEST_F(UiGameTest, TheFirstScreenFollowsTheOptionsAndChallengeFlags) {
  const struct {
    bool options, challenge;
    const char* screen;
    bool pushed;
  } cases[] = {
      {false, false, "Garage", false},
      {true, false, "Options", false},
      {true, true, "Options", false},  // options first; the challenge flag stays
      {false, true, "ChallengeSelect", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
    reZdSystem* s = m_ui->GetCurrentSystem();
    // A background that loaded nothing: only its current type tells.
    uiModelBG background;
    m_ui->m_goToOptions = c.options;
    m_ui->m_backToChallengeSelection = c.challenge;
    uiGame::GoToFirstScreen(*m_ui, zorString("Garage"));
    EXPECT_STREQ(c.screen, m_ui->GetActiveScreenName().c_str());
    EXPECT_EQ(c.challenge && !c.pushed, m_ui->m_backToChallengeSelection);
    ASSERT_EQ(c.pushed ? 1u : 0u, s->GetStates().size());
    EXPECT_EQ(c.pushed ? uiModelBG::Challenge : uiModelBG::Options, background.GetCurrentType());
    if (!c.pushed) continue;
    EXPECT_STREQ("MainMenu", s->GetStates().back().GetReturnScreenName().c_str());
    EXPECT_STREQ("Title", s->GetStates().back().GetFocusedItemName().c_str());
    // "@pop" goes back to the main menu.
    s->Update(1.0f);
    Screen("ChallengeSelect")->m_answer = "@pop";
    s->ProcessInput(zdInput_Cancel, zdPlayer_1);
    s->Update(1.0f);
    s->Update(1.0f);
    EXPECT_STREQ("MainMenu", m_ui->GetActiveScreenName().c_str());
  }
}

TEST_F(UiGameTest, AnExitAtOutSpeedZeroEndsThePhaseInThatStep) {
  Region(0, 0.5f);
  uiGame game;
  game.TakeStepTiming();
  m_ui->GoToScreen(zorString("Garage"));
  m_ui->GetCurrentSystem()->Update(1.0f);  // moved in
  game.ExecuteSimulations();
  EXPECT_EQ(0, game.GetStatus());
  Screen("Garage")->m_answer = "@exit";
  m_ui->GetCurrentSystem()->ProcessInput(zdInput_Select, zdPlayer_1);
  game.ExecuteSimulations();
  EXPECT_EQ(uiGame::Status_Finished, game.GetStatus());
  // The demo's limits were applied on the way.
  EXPECT_TRUE(shBootStrapDemo::GetInstance()->IsAutoSaveDisabled());
}

TEST_F(UiGameTest, AStepIsHalfAGameFrameAndWaitsItsFields) {
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  const struct {
    int32_t region;
    float factor;
    float stepRate, stepTime;
    uint32_t fieldsPerStep;
  } cases[] = {
      {1, 0.5f, 50.0f, 0.02f, 1},         // PAL, two fields a game frame: a step a field
      {1, 1.0f, 100.0f, 0.01f, 0},        // a field a game frame: no wait
      {0, 0.5f, 59.94f, 1 / 59.94f, 1},   // NTSC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stepRate);
    Region(c.region, c.factor);
    uiGame game;
    game.TakeStepTiming();
    EXPECT_NEAR(c.stepRate, game.GetStepRate(), 0.01f);
    EXPECT_NEAR(c.stepTime, game.GetStepTime(), 1e-5f);
    game.SyncFrame();  // from field 0 or wherever the clock is
    for (int step = 0; step < 3; ++step) {
      const uint32_t before = eeFieldCount();
      game.SyncFrame();
      EXPECT_EQ(before + c.fieldsPerStep, eeFieldCount());
      EXPECT_EQ(int32_t(eeFieldCount()), game.GetLastField());
    }
  }
}

TEST_F(UiGameTest, ACounterFarBehindTheLastFieldStartsAgainFromIt) {
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  Region(1, 0.5f);
  uiGame game;
  eeFieldClockAdvance(4000);
  game.SyncFrame();
  EXPECT_EQ(4000, game.GetLastField());
  eeKernelReset();  // the counter restarts at 0
  game.SyncFrame();
  EXPECT_EQ(1, game.GetLastField());
}

}  // namespace
