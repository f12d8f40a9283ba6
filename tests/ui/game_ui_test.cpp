// The game's UI system over the engine's input glue: key repeat and the
// button order, local and link input, the screen-changing commands and their
// sound, registration, building phases, resources, and what is drawn over
// the UI (replay prompt, darkening, missing-controller notice).
#include <cstring>

#include "input/IL_PeripheralConfig.h"
#include "input/IL_PortPlaystation2.h"
#include "input/RE_InputSystem.h"
#include "platform/cpu/pf_cycles.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_LinkRaceManager.h"
#include "race/RE_LinkSystem.h"
#include "tests/platform/sock/sock_fixture.h"
#include "racerender/RE_Text2D.h"
#include "racerender/RE_TextureArchive.h"
#include "sound/UQ_AudioDevice.h"
#include "tests/input/input_test_support.h"
#include "tests/ui/game_ui_fixture.h"
#include "ui/RE_UISystem.h"
#include "ui/UI_PopUpOverlay.h"
#include "ui/UI_System.h"
#include "ui/ZD_Item.h"

namespace {

// --- a port over the test's own bytes: the front end's six buttons

class UiPadBytes : public ilPeripheralPlaystation2 {
 public:
  explicit UiPadBytes(uint8_t* raw) : ilPeripheralPlaystation2(ilPeripheralType_DualShock, "Test", 0, 0, raw) {
    static const char* const names[] = {"Left", "Right", "Up", "Down", "Cross", "Circle"};
    for (int i = 0; i < 6; ++i) AddPlaystation2Button(2, uint8_t(1 << i), names[i]);
  }
};

class UiTestPort {
 public:
  UiTestPort() : m_config(ilPeripheralType_DualShock), m_port(7, "UiTestPort", ilPeripheralType_DualShock) {
    static const char* const names[] = {"Left", "Right", "Up", "Down", "Cross", "Circle"};
    for (int i = 0; i < 6; ++i) m_config.ButtonFlags().insert(names[i], 1u << i);
    m_pad = new UiPadBytes(m_raw);
    m_pad->Configure(&m_config, false);
    m_port.AddPeripheral(m_pad);
    m_port.SetPrimaryPeripheral(m_pad);
  }
  // Holds exactly these front-end bits for one step.
  void Hold(uint8_t bits) {
    m_raw[2] = bits;
    m_pad->Update(true);
  }
  ilPort* Port() { return &m_port; }

 private:
  uint8_t m_raw[32] = {};
  ilPeripheralConfig m_config;
  UiPadBytes* m_pad;
  ilPort m_port;
};

class GlueOnly : public reUISystem {
 public:
  void InitScreenFactory() override {}
  void InitItemFactory() override {}
};

TEST(UiInputGlue, KeyRepeatCountsStepsAndANewButtonRestartsIt) {
  GlueOnly glue;
  UiTestPort pad;
  std::vector<int> got;
  // Right held from step 0; select pressed at step 30 while right stays held;
  // everything let go at step 50, right pressed again at step 52.
  for (int step = 0; step < 70; ++step) {
    uint8_t bits = step < 50 ? 0x02 : step >= 52 ? 0x02 : 0x00;
    if (step == 30) bits |= 0x10;
    pad.Hold(bits);
    got.push_back(int(glue.ProcessInputPort(pad.Port(), 1)));
  }
  std::vector<int> expected(70, 0);
  for (int s : {0, 13, 26, 52, 65}) expected[size_t(s)] = zdInput_Right;
  expected[30] = zdInput_Select;
  expected[43] = zdInput_Right;  // 13 steps after the new press, not 39
  EXPECT_EQ(expected, got);
  // Slots are ports 1-4: anything else reads nothing and touches nothing.
  pad.Hold(0x10);
  EXPECT_EQ(zdInput_None, glue.ProcessInputPort(pad.Port(), 0));
  EXPECT_EQ(zdInput_None, glue.ProcessInputPort(pad.Port(), 5));
  EXPECT_EQ(zdInput_Select, glue.ProcessInputPort(pad.Port(), 4));
}

TEST(UiInputGlue, NewlyPressedButtonsWinInTheirOrder) {
  const struct {
    uint8_t bits;
    zdInput input;
  } cases[] = {{0x3F, zdInput_Select}, {0x2F, zdInput_Cancel}, {0x0F, zdInput_Up},
               {0x0B, zdInput_Down},   {0x03, zdInput_Left},   {0x02, zdInput_Right}};
  for (const auto& c : cases) {
    GlueOnly glue;
    UiTestPort pad;
    pad.Hold(0);
    pad.Hold(c.bits);
    EXPECT_EQ(c.input, glue.ProcessInputPort(pad.Port(), 2)) << int(c.bits);
  }
}

// --- screens that record what reaches them and answer from a script

std::vector<std::string>& Heard() {
  static std::vector<std::string> heard;
  return heard;
}

// A screen reports itself active through its items, so each probe has one.
class ProbeScreen : public zdScreen {
 public:
  static const char* const Type;
  ProbeScreen() {
    m_item = new RecordingItem;
    AddItem(c_dot, m_item);
    m_item->Initialise(this, &GetItems().begin()->first);
  }
  const char* ProcessInput(zdInput input, zdPlayer player) override {
    Heard().push_back(std::string(GetName().c_str()) + " " + std::to_string(int(input)) + "/" +
                      std::to_string(int(player)));
    if (input == zdInput_None) return nullptr;
    return m_answer.empty() ? nullptr : m_answer.c_str();
  }
  void LoadResources() override {
    reTextureArchive* a = reTextureArchive::s_instance;
    Heard().push_back(std::string("load ") + GetName().c_str() + " class " +
                      std::to_string(a ? int(a->GetClassForNewTextures()) : -1));
  }
  ~ProbeScreen() override { Heard().push_back(std::string("delete ") + GetName().c_str()); }
  std::string m_answer;
  RecordingItem* m_item;
  static const zorString c_dot;
};
const char* const ProbeScreen::Type = "Probe";
const zorString ProbeScreen::c_dot = "Dot";

int& SelectSounds() {
  static int n = 0;
  return n;
}
void CountSelectSound() { ++SelectSounds(); }

class CountingAudioDevice : public uqAudioDeviceBase {
 public:
  void QueryIopMemory(int&, int&, int&) override {}
  void QuerySpuMemory(int&, int&, int&) override {}
  void QueryIopLocalMemory(int&, int&, int&) override {}
  void SilenceVoices() override {}
  void DoBeginFrame() override { ++begins; }
  void DoEndFrame() override { ++ends; }
  int begins = 0, ends = 0;
};

const char* const c_testDictionary =
    "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n"
    "\t~Screen\n\t{\n"
    "\t\tString\t\"False\"\t\"m_Name\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_DefaultFocus\"\t\"\"\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_TransInSpeed\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_TransOutSpeed\"\t0\t\"\"\n"
    "\t}\n"
    "\t~Probe\n\t{\n\t\t:Screen\n\t}\n"
    "\t~Stranger\n\t{\n\t\t:Screen\n\t}\n"
    "\t~Probe2P\n\t{\n\t\t:Screen\n\t}\n"
    "}\n";

// A database of screens (type, name, in-speed, out-speed) over "NAME.tmd".
std::string UiDatabase(const std::string& dictionary,
                       const std::vector<std::tuple<std::string, std::string, float, float>>& screens) {
  std::string s = "3506\n~IncludedFiles\n{\n\t\"" + dictionary +
                  ".tmd\"\n}\n~FileDictionary\n{\n"
                  "\t~Screen\n\t{\n\t\t\"m_Name\"\n\t\t\"m_DefaultFocus\"\n\t\t\"m_TransInSpeed\"\n\t\t\"m_TransOutSpeed\"\n"
                  "\t}\n\t~Probe\n\t{\n\t\t\":Screen\"\n\t}\n\t~Stranger\n\t{\n\t\t\":Screen\"\n\t}\n"
                  "\t~Probe2P\n\t{\n\t\t\":Screen\"\n\t}\n}\n~Instances\n{\n";
  int id = 1;
  for (const auto& sc : screens) {
    s += "\t~" + std::get<0>(sc) + "\n\t{\n\t\tObjectId:       " + std::to_string(id++) + "\n\t\tNotDefault \"" +
         std::get<1>(sc) + "\"\n\t\tDefault\n\t\tNotDefault " + std::to_string(std::get<2>(sc)) +
         "\n\t\tNotDefault " + std::to_string(std::get<3>(sc)) + "\n\t}\n";
  }
  return s + "}\n";
}

// A uiSystem started on the test's three lists, with the probe screen type.
class UiSystemTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    Heard().clear();
    SelectSounds() = 0;
    reZdSystem::s_playSelectSound = &CountSelectSound;
    for (const char* d : {"INTRO", "PREGAME", "ingame"}) Put(std::string("UI/") + d + ".tmd", c_testDictionary);
    const zorString lists[3] = {"I.txt", "P.txt", "G.txt"};
    m_ui = new uiSystem;
    m_ui->Startup(lists);
    m_ui->GetScreenFactory()->AddMethod(new NamedMethod<ProbeScreen, zdScreen>(ProbeScreen::Type));
  }
  void TearDown() override {
    delete m_ui;
    reZdSystem::s_playSelectSound = &reZdSystem::PlaySelectSound;
    GameUiTest::TearDown();
  }
  // Phase list P.txt naming one database of these screens.
  void PreGame(const std::vector<std::tuple<std::string, std::string, float, float>>& screens) {
    Put("UI/P.tdb", UiDatabase("PREGAME", screens));
    Put("UI/P.txt", "1\n\"UI/P.tdb\"\n");
  }
  ProbeScreen* Probe(const char* name) {
    return dynamic_cast<ProbeScreen*>(m_ui->GetCurrentSystem()->GetScreen(zorString(name)));
  }
  uiSystem* m_ui = nullptr;
};

TEST_F(UiSystemTest, RegistersTheGameTypesByTheirNames) {
  uiSystem ui;
  ui.Startup(nullptr);
  std::vector<std::string> screens, items;
  for (const auto& m : ui.GetScreenFactory()->GetMethods()) screens.push_back(m.first.c_str());
  for (const auto& m : ui.GetItemFactory()->GetMethods()) items.push_back(m.first.c_str());
  EXPECT_EQ((std::vector<std::string>{"UIScreen"}), screens);
  EXPECT_EQ((std::vector<std::string>{"UIItemBGImage", "UIItemFMV", "UIItemLine", "UIItemMenuBar", "UIItemScreenNames",
                                      "UIItemScreenTitle", "UIItemText", "UIItemTextSetList", "UIItemTextWrap",
                                      "UIItemTimeout", "uiItemFullScreenFMV", "uiItemStatText", "uiItemTitleTimeout"}),
            items);
  // The library's own names are not the game's.
  EXPECT_EQ(nullptr, ui.GetScreenFactory()->Create(zorString("Screen")));
  EXPECT_EQ(nullptr, ui.GetItemFactory()->Create(zorString("ItemText")));
}

TEST_F(UiSystemTest, AnUnregisteredTypeInALayoutIsFatal) {
  PreGame({{"Stranger", "Odd", 1.0f, 1.0f}});
  EXPECT_FATAL(m_ui->SetUIPhase(reUISystem::UIPhase_PreGame), "newscreen expected but not created from object Stranger");
}

TEST_F(UiSystemTest, CommandsChangeScreensWithTheSelectSoundOnExitOnly) {
  PreGame({{"Probe", "A", 100.0f, 100.0f}, {"Probe", "B", 100.0f, 100.0f}});
  m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
  reZdSystem* s = m_ui->GetCurrentSystem();
  CountingAudioDevice audio;
  m_ui->reUISystem::GoToScreen(zorString("A"));
  s->Update(1.0f);  // A is active
  struct Step {
    const char* answer;
    const char* activeAfter;
    int sounds;
    int frames;  // audio frames begun and ended for the sound
  } steps[] = {
      {"$B", "B", 0, 0},   // at once
      {"@pop", "A", 0, 0}, // back to the pushed return point
      {"%B", "A", 0, 0},   // after A has moved out: A is still the active one
      {"@exit", "A", 1, 1},
  };
  s->PushState(zdState(zorString("A"), zorString()));
  for (const Step& st : steps) {
    SCOPED_TRACE(st.answer);
    ProbeScreen* active = dynamic_cast<ProbeScreen*>(s->GetActiveScreen());
    ASSERT_NE(nullptr, active);
    active->m_answer = st.answer;
    s->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_STREQ(st.activeAfter, s->GetActiveScreen()->GetName().c_str());
    EXPECT_EQ(st.sounds, SelectSounds());
    EXPECT_EQ(st.frames, audio.begins);
    EXPECT_EQ(audio.begins, audio.ends);
    s->Update(1.0f);
    if (std::strcmp(st.answer, "%B") == 0) {
      EXPECT_STREQ("B", s->GetActiveScreen()->GetName().c_str());  // once A has moved out
      Probe("B")->m_answer = "$A";
      s->ProcessInput(zdInput_Select, zdPlayer_1);
      s->Update(1.0f);
    }
  }
  // "@exit" moved A out: the phase is over.
  s->Update(1.0f);
  EXPECT_TRUE(m_ui->Update(0.02f));
  // Inside an audio frame the sound ends it and begins another.
  audio.BeginFrame();
  s->UISound(zdInput_Cancel, zdPlayer_1, "@exit");
  EXPECT_EQ(2, SelectSounds());
  EXPECT_TRUE(audio.IsInFrame());
  EXPECT_EQ(3, audio.begins);
  // Without an input nothing sounds, and a moving screen drops the input.
  s->UISound(zdInput_None, zdPlayer_None, "@exit");
  EXPECT_EQ(2, SelectSounds());
}

TEST_F(UiSystemTest, InputToAMovingScreenIsDropped) {
  PreGame({{"Probe", "A", 0.5f, 0.5f}});
  m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
  m_ui->reUISystem::GoToScreen(zorString("A"));
  Heard().clear();
  m_ui->GetCurrentSystem()->ProcessInput(zdInput_Select, zdPlayer_1);
  EXPECT_TRUE(Heard().empty());
  // With no pad at all the active screen is still asked, with nothing.
  m_ui->GetCurrentSystem()->Update(3.0f);
  m_ui->Update(0.02f);
  EXPECT_EQ((std::vector<std::string>{"A 0/0"}), Heard());
}

TEST_F(UiSystemTest, BuildingAPhaseReplacesEverySystemAndReadsItsList) {
  PreGame({{"Probe", "A", 1.0f, 1.0f}});
  Put("UI/I.tdb", UiDatabase("INTRO", {{"Probe", "Intro", 1.0f, 1.0f}}));
  Put("UI/I.txt", "1\n\"UI/I.tdb\"\n");
  m_ui->SetUIPhase(reUISystem::UIPhase_Intro);
  reZdSystem* intro = m_ui->GetCurrentSystem();
  ASSERT_NE(nullptr, intro->GetScreen(zorString("Intro")));
  Heard().clear();
  m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
  reZdSystem* first = m_ui->GetCurrentSystem();
  EXPECT_EQ(nullptr, m_ui->GetPhaseSystem(reUISystem::UIPhase_Intro));
  EXPECT_EQ((std::vector<std::string>{"delete Intro"}), Heard());
  Heard().clear();
  m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
  // The earlier pre-game system went with its screens; the new one has its own.
  EXPECT_EQ((std::vector<std::string>{"delete A"}), Heard());
  EXPECT_NE(nullptr, m_ui->GetCurrentSystem()->GetScreen(zorString("A")));
  EXPECT_EQ(reUISystem::UIPhase_PreGame, m_ui->GetUIPhase());
  (void)first;
  // A list of no databases: a phase with no screens, finished at once.
  Put("UI/G.txt", "0\n");
  m_ui->SetUIPhase(reUISystem::UIPhase_InGame);
  EXPECT_TRUE(m_ui->GetCurrentSystem()->GetScreens().empty());
  EXPECT_TRUE(m_ui->Update(0.02f));
  EXPECT_EQ(zorString(), m_ui->GetActiveScreenName());
}

TEST_F(UiSystemTest, BadPhaseListsAreFatal) {
  EXPECT_FATAL(m_ui->SetUIPhase(reUISystem::UIPhase_InGame), "Unable to load UI database list for phase 2\n");
  Put("UI/G.txt", "3\n\"UI/a.tdb\"\n");
  EXPECT_FATAL(m_ui->SetUIPhase(reUISystem::UIPhase_InGame), "UI/G.txt lists 3 databases but has 1");
  Put("UI/G.txt", "-1\n");
  EXPECT_FATAL(m_ui->SetUIPhase(reUISystem::UIPhase_InGame), "UI/G.txt does not begin with a count");
}

TEST_F(UiSystemTest, OnlyTheIntroAndPreGameDictionariesAreRemovedAndByExactName) {
  Put("UI/Pregame.tmd", c_testDictionary);
  for (const char* d : {"UI/ingame.tmd", "UI/Pregame.tmd", "UI/INTRO.tmd"})
    ASSERT_NE(nullptr, tjDictionaryManager::LoadDictionary(zorString(d))) << d;
  Put("UI/P.txt", "1\n\"UI/none.tdb\"\n");  // a database that cannot open is skipped
  m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
  std::vector<std::string> left;
  for (tjDictionary* d : tjDictionaryManager::s_dictionaries) left.push_back(d->GetFileName().c_str());
  EXPECT_EQ((std::vector<std::string>{"ingame", "Pregame"}), left);
}

TEST_F(UiSystemTest, ResourcesLoadAsFrontEndTexturesAndBuildTheReplayPrompt) {
  PreGame({{"Probe", "A", 1.0f, 1.0f}});
  m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
  m_table.Add("KEY_POSTRACE_MENU_CHANGECAR", "car");
  m_table.Add("KEY_WATCH_HUD", "hud");
  reTextureArchive archive;
  archive.SetClassForNewTextures(reTextureArchive::TextureClass_Track);
  Heard().clear();
  m_ui->LoadResources();
  EXPECT_EQ((std::vector<std::string>{"load A class 1"}), Heard());
  EXPECT_EQ(reTextureArchive::TextureClass_Default, archive.GetClassForNewTextures());
  EXPECT_EQ(zorString("car "), m_ui->GetReplayPromptStart());
  EXPECT_EQ(zorString("car     hud "), m_ui->GetReplayPrompt());
}

TEST_F(UiSystemTest, UnloadingRestsThePhaseOnEmptyWithNoActiveScreen) {
  PreGame({{"Probe", "A", 100.0f, 100.0f}, {"Probe", "Empty", 100.0f, 100.0f}});
  m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
  m_ui->reUISystem::GoToScreen(zorString("A"));
  m_ui->GetCurrentSystem()->Update(1.0f);
  EXPECT_TRUE(m_ui->IsActive());
  m_ui->UnloadResources();
  EXPECT_FALSE(m_ui->IsActive());
  EXPECT_EQ(zorString(), m_ui->GetActiveScreenName());
  // Sent to Empty first: A leaves and Empty waits for it.
  EXPECT_EQ(zdTransition_MoveOut, Probe("A")->GetTransitionMode());
  EXPECT_EQ(Probe("Empty"), m_ui->GetCurrentSystem()->GetPendingScreen());
}

// A two-player menu screen double: its players' modes.
class TwoPlayerProbe : public ProbeScreen, public uiTwoPlayerMenu {
 public:
  static const char* const Type;
  void SetMode(int32_t player, int32_t mode, bool) override { m_modes[player] = mode; }
  int32_t GetMode(int32_t player) override { return m_modes[player]; }
  int32_t m_modes[2] = {1, 1};
};
const char* const TwoPlayerProbe::Type = "Probe2P";

// Race control below the UI moves the screens through its hooks while the
// UI system lives, and reaches nothing once it is gone.
TEST_F(UiSystemTest, RaceControlMovesTheScreensOnlyWhileTheSystemLives) {
  PreGame({{"Probe", "A", 100.0f, 100.0f}, {"Probe", "B", 100.0f, 100.0f}});
  m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
  coRaceControlHooks::GoToScreen("B");
  m_ui->GetCurrentSystem()->Update(1.0f);
  EXPECT_EQ(zorString("B"), m_ui->GetActiveScreenName());
  delete m_ui;
  m_ui = nullptr;
  EXPECT_EQ(nullptr, coRaceControlHooks::s_goToScreen);
  EXPECT_EQ(nullptr, coRaceControlHooks::s_setMPPitMenuMode);
  EXPECT_EQ(nullptr, coRaceControlHooks::s_setMPCarSetUpMode);
  coRaceControlHooks::GoToScreen("A");
}

TEST_F(UiSystemTest, TwoPlayerPitMenuOpensForAPlayerAndClosesWhenBothHaveLeft) {
  // Without the screen nothing happens.
  PreGame({{"Probe", "Race", 100.0f, 100.0f}});
  m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
  m_ui->reUISystem::GoToScreen(zorString("Race"));
  m_ui->GetCurrentSystem()->Update(1.0f);
  m_ui->SetMPPitMenuMode(0, 0);
  EXPECT_EQ(zorString("Race"), m_ui->GetActiveScreenName());

  m_ui->GetScreenFactory()->AddMethod(new NamedMethod<TwoPlayerProbe, zdScreen>(TwoPlayerProbe::Type));
  PreGame({{"Probe", "Race", 100.0f, 100.0f}, {"Probe2P", "PitStop2P", 100.0f, 100.0f}});
  m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
  reZdSystem* s = m_ui->GetCurrentSystem();
  auto* pit = dynamic_cast<TwoPlayerProbe*>(s->GetScreen(zorString("PitStop2P")));
  ASSERT_NE(nullptr, pit);
  m_ui->reUISystem::GoToScreen(zorString("Race"));
  s->Update(1.0f);
  s->PushState(zdState(zorString("Race"), zorString()));
  // Race control asks for the menu through its hooks.
  coRaceControlHooks::SetMPPitMenuMode(0, 0);
  s->Update(1.0f);
  EXPECT_EQ(zorString("PitStop2P"), m_ui->GetActiveScreenName());
  m_ui->SetMPPitMenuMode(1, 0);
  EXPECT_EQ(0, m_ui->GetMPPitMenuMode(0));
  EXPECT_EQ(0, m_ui->GetMPPitMenuMode(1));
  m_ui->SetMPPitMenuMode(0, 1);  // player 1 stays
  EXPECT_EQ(zorString("PitStop2P"), m_ui->GetActiveScreenName());
  EXPECT_EQ(1u, s->GetStates().size());
  m_ui->SetMPPitMenuMode(1, 1);  // both have left: the state is popped
  EXPECT_TRUE(s->GetStates().empty());
  s->Update(1.0f);
  s->Update(1.0f);
  EXPECT_EQ(zorString("Race"), m_ui->GetActiveScreenName());
}

TEST_F(UiSystemTest, ReplayPromptOverAnInactiveInGameUiWhileReplaying) {
  Put("UI/G.txt", "0\n");
  m_ui->SetUIPhase(reUISystem::UIPhase_InGame);
  m_table.Add("KEY_POSTRACE_MENU_CHANGECAR", "abc");
  m_table.Add("KEY_WATCH_HUD", "de");
  m_ui->LoadResources();
  reText2D hud(&m_font.font);
  qlxText2DStyle style;
  style.SetColor(qlColor(0.0f, 1.0f, 0.0f, 1.0f));
  hud.SetStyle(style);
  m_links.hudText = &hud;
  m_ui->Render();
  EXPECT_TRUE(m_device.triangles.empty() && m_device.vertices.empty()) << "not replaying";
  m_links.replaying = true;
  m_ui->Render();
  // "abc     de " is 15 + 6 spaces of 3 + 10 = 43 units: centred on 640.
  EXPECT_FLOAT_EQ(320.0f - 21.5f, m_ui->GetReplayPromptX());
  EXPECT_FLOAT_EQ(14.0f + 0.0f, m_ui->GetReplayPromptY());  // layout point 5 is 0
  EXPECT_FALSE(m_device.triangles.empty() && m_device.vertices.empty());
  EXPECT_EQ(0xFF00FF00u, qlColorToPacked(hud.GetStyle().GetColor())) << "the HUD's colour is put back";
}

TEST_F(UiSystemTest, TheFrontEndDarkensAsAScreenMovesIn) {
  PreGame({{"Probe", "A", 1.0f, 1.0f}});
  m_ui->SetUIPhase(reUISystem::UIPhase_PreGame);
  m_ui->reUISystem::GoToScreen(zorString("A"));
  reZdSystem* s = m_ui->GetCurrentSystem();
  const struct {
    float step;      // seconds of this update at in-speed 1
    uint32_t alpha;  // the veil's alpha byte; 256 for none
  } cases[] = {{0.0f, 255}, {0.1f, 255}, {0.1f, 255}, {0.3f, 178}, {0.49f, 53}, {0.5f, 256}};
  for (const auto& c : cases) {
    s->Update(c.step);
    m_device.Clear();
    m_ui->Render();
    SCOPED_TRACE(s->GetActiveScreen()->GetTransitionFraction());
    if (c.alpha == 256) {
      EXPECT_TRUE(m_device.rects.empty());
      continue;
    }
    ASSERT_EQ(1u, m_device.rects.size());
    EXPECT_EQ(c.alpha << 24, m_device.rectColours[0]);
    EXPECT_EQ(0, m_device.rects[0].x0);
    EXPECT_EQ(640, m_device.rects[0].x1);
    EXPECT_EQ(448.0f, std::fabs(m_device.rects[0].y1 - m_device.rects[0].y0));
    EXPECT_EQ((std::vector<std::string>{"7=1", "8=2", "4=2", "8=0"}),
              std::vector<std::string>(m_device.states.end() - 4, m_device.states.end()));
  }
}

TEST_F(UiSystemTest, MissingControllerNotice) {
  const struct {
    const char* format;
    const char* text;
  } formats[] = {{"Connect pad %d", "Connect pad 2"},
                 {"%d then %d", "2 then %d"},
                 {"100% sure, %s %d", "100% sure, %s 2"},
                 {"%%d", "%2"},
                 {"no number", "no number"}};
  for (const auto& f : formats)
    EXPECT_EQ(zorString(f.text), uiSystem::FormatControllerMissing(zorString(f.format), 2)) << f.format;

  m_table.Add("KEY_CONTROLLERMISSING", "Pad %d?");
  reInputSystem input;  // not started: only its missing player is read
  const struct {
    int playMode;
    bool required;
    int missing;
    const char* message;
  } cases[] = {{0, true, 2, "Pad 2?"}, {1, true, 2, ""}, {0, false, 2, ""}, {0, true, 0, ""}};
  for (const auto& c : cases) {
    m_links.playMode = c.playMode;
    m_links.SetControllerRequired(c.required);
    input.m_missingControllerPlayer = c.missing;
    m_ui->Render();
    EXPECT_EQ(zorString(c.message), m_ui->GetPopUpOverlay()->GetMessage()) << c.playMode << c.required << c.missing;
    // The UI waits for the controller exactly when the notice shows.
    Put("UI/G.txt", "0\n");
    m_ui->SetUIPhase(reUISystem::UIPhase_InGame);
    EXPECT_EQ(*c.message == 0, m_ui->Update(0.02f));
  }
}

// --- local input through the input system on scripted pads

class UiLocalInput : public InputHostTest {
 protected:
  void SetUp() override {
    InputHostTest::SetUp();
    InputWriteHostFile(m_root + "/ctrlps2.txt", InputReadHostFile(std::string(Z8_SOURCE_DIR) + "/data/ctrlps2.txt"));
    Heard().clear();
  }
};

class LocalGlue : public reUISystem {
 public:
  LocalGlue() {
    m_itemFactory = new zdFactory<zdItem>;
    m_screenFactory = new zdFactory<zdScreen>;
    m_systems[0] = new reZdSystem(m_itemFactory, m_screenFactory);
    m_screen = new ProbeScreen;
    m_systems[0]->AddScreen(zorString("Menu"), m_screen);
    m_screen->Initialise(m_systems[0], &m_systems[0]->GetScreens().begin()->first);
    m_systems[0]->GoToScreen(zorString("Menu"), false);
    m_screen->SetTransition(zdTransition_Active);
    m_currentPhase = UIPhase_Intro;
  }
  void InitScreenFactory() override {}
  void InitItemFactory() override {}
  ProbeScreen* m_screen;
};

TEST_F(UiLocalInput, OnlyFrontEndAndTitleSetsAreReadAndTheOverrideNamesThePlayer) {
  // Right is the front end's right and, in the race's set, steering right on
  // the same bit; Cross in the title set is its select, bit 1.
  const struct {
    int config;
    int override_;
    const char* button;
    const char* heard;
  } cases[] = {{0, -1, "Right", "Menu 4/1"}, {5, -1, "Cross", "Menu 3/1"}, {1, -1, "Right", "Menu 0/0"},
               {0, 2, "Right", "Menu 0/0"},  {0, 1, "Right", "Menu 4/1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.config) + " " + std::to_string(c.override_));
    // Each case on pads as the fixture leaves them.
    TearDown();
    SetUp();
    PadScript(0, (std::string("plug dualshock2\nframe 2\npress ") + c.button + "\n").c_str());
    reInputSystem input;
    input.Startup();
    input.SetPeripheralConfig(c.config, 0);
    LocalGlue glue;
    glue.SetPlayerOverride(c.override_);
    for (int f = 0; f < 4; ++f) {
      input.Update();
      NextFrame();
      Heard().clear();
      glue.ProcessZandorInputLocal();
      if (!Heard().empty() && Heard()[0] != "Menu 0/0") break;
    }
    EXPECT_EQ((std::vector<std::string>{c.heard}), Heard());
    input.Shutdown();
  }
}

TEST(UiLinkInput, PeerInputIsCheckedAndLocalInputIsSent) {
  Heard().clear();
  LocalGlue glue;
  glue.SetNetworked(true);
  reLinkPreRaceManager preRace;
  // Slot 0 a good input of the peer's player 2; slot 1 a player byte out of
  // range; slot 2 an input out of range.
  preRace.m_received[0] = {true, zdInput_Down, 2};
  preRace.m_received[1] = {true, zdInput_Up, 9};
  preRace.m_received[2] = {true, 42, 1};
  glue.UpdateZandor(0.02f);
  EXPECT_EQ((std::vector<std::string>{"Menu 2/2", "Menu 0/0"}), Heard());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(preRace.m_received[i].flag) << i;
  // No local input: the names and an empty input in send slot 1.
  EXPECT_EQ(zorString("Menu"), preRace.GetLocalScreenName());
  EXPECT_TRUE(preRace.m_toSend[0].flag);
  EXPECT_EQ(0, preRace.m_toSend[0].input);
  EXPECT_EQ(0, preRace.m_toSend[0].player);
}

// A race of no cars: the link carries only the UI here.
class UiNoCars : public reLinkCarAccess {
 public:
  void PutLinkControllerMessage(reCar*, unsigned char) override {}
  void SetTargetInputs(reCar*, uint32_t) override {}
  void UseLatestControllerInputs(reCar*) override {}
  void SetNeutralInputs(reCar*) override {}
  void GetSyncPose(const reCar*, float*, float*) override {}
  uint32_t GetDataChecksum(const void*, int, uint32_t seed) override { return seed; }
};

// The race's link on the service's in-process pair, the other console
// spoken for byte by byte: its players' commands reach the screen as UI
// players 5-8.
TEST(UiLinkInput, TheRaceLinksWaitingCommandsReachTheActiveScreen) {
  const bool wasVirtual = pfCyclesIsVirtual();
  pfCyclesSetVirtual(true);
  sifIopReset();
  eeKernelReset();
  ASSERT_TRUE(sockStart(SockConfig{SOCK_TRANSPORT_PAIR, SockAddress{0x0A000001, 5}, SockAddress{0x0A000001, 7}}));
  {
    reLinkSystem link;
    UiNoCars cars;
    reLinkRaceManager race(&cars);
    const auto hear = [](const socktest::Packet& p) { sockPairSend(p.bytes.data(), p.Size()); };
    hear(socktest::Packet(0, 0).U8(2).U8(3));  // the other console joins
    race.Receive();
    ASSERT_EQ(reLinkSystem::State_Joined, link.GetState());
    // Its player 2 pressed down: message 5, player, input.
    race.Send();
    uint8_t sent[600];
    sockPairReceive(sent, sizeof sent);
    hear(socktest::Packet(1, 1).U8(5).U8(2).U8(zdInput_Down));
    race.Receive();
    ASSERT_TRUE(race.IsUICommandWaiting(1));
    Heard().clear();
    LocalGlue glue;
    glue.SetNetworked(true);
    glue.UpdateZandor(0.02f);
    EXPECT_EQ((std::vector<std::string>{"Menu 2/6", "Menu 0/0"}), Heard());
    EXPECT_FALSE(race.IsUICommandWaiting(1)) << "taken once";
  }
  sockStop();
  pfCyclesSetVirtual(wasVirtual);
}

}  // namespace
