// The demo-disc controller over a scripted pad on player 1's first port and a
// double of the game it ends: time-outs, Start and Select, attract mode, the
// end of the demo run and the closing card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "input/RE_InputSystem.h"
#include "input/input_test_support.h"
#include "shell/SH_BootStrapDemo.h"
#include "z8_fatal.h"

namespace {

// What the controller asked of the game, in order.
class GameDouble : public shDemoGameLink {
 public:
  void FinishGame() override { log += "finish "; }
  bool IsRaceRunning() override { return race; }
  void WaitForDisc() override { log += "disc "; }
  void ExitRunningExecutor() override {
    log += "exit(" + std::to_string(int(shBootStrapDemo::GetInstance()->GetEndReason())) + ") ";
  }
  bool race = true;
  std::string log;
};

// Cross sets bit 1, Start 0x40 and Select 0x4000, in every set.
std::string DemoPadConfig() {
  std::string b;
  for (int set = 0; set < 7; ++set)
    b += "\t~PeripheralConfigPlaystation2 \"Dual Shock(R)\"\n\t{\n\t\t3\n\t\t// Number of button mappings\n"
         "\t\t\"Cross\" 1\n\t\t\"Start\" 64\n\t\t\"Select\" 16384\n\t\t0\n\t\t// Number of axis mappings\n\t}\n";
  return "~ControllerConfigs\n{\n" + b + "}\n";
}

class DemoController : public InputHostTest {
 protected:
  void SetUp() override {
    InputHostTest::SetUp();
    m_demo = shBootStrapDemo::GetInstance();
    m_saved[0] = m_demo->m_playMode, m_saved[1] = m_demo->m_inactivityTimeout, m_saved[2] = m_demo->m_gamePlayTimeout;
    m_savedChoice = g_choiceMadeNoMoreMCChoiceHACK;
    m_demo->ResetForTesting();
    m_demo->m_playMode = shBootStrapDemo::PlayMode_Playable;
    m_demo->m_inactivityTimeout = 60;
    m_demo->m_gamePlayTimeout = 120;
    shDemoGameLink::s_instance = &m_game;
  }
  void TearDown() override {
    shDemoGameLink::s_instance = nullptr;
    m_demo->ResetForTesting();
    m_demo->m_playMode = m_saved[0], m_demo->m_inactivityTimeout = m_saved[1], m_demo->m_gamePlayTimeout = m_saved[2];
    g_choiceMadeNoMoreMCChoiceHACK = m_savedChoice;
    if (m_input) {
      m_input->Shutdown();
      delete m_input;
    }
    InputHostTest::TearDown();
  }
  // The pad script's lines hold from its first frame.
  void Start(const char* pad) {
    PadScript(0, (std::string("plug dualshock\n") + pad).c_str());
    InputWriteHostFile(m_root + "/ctrlps2.txt", DemoPadConfig());
    m_input = new reInputSystem();
    m_input->Startup();
    m_input->SetPeripheralConfig(1, 0);
    for (int i = 0; i < 4; ++i) Input();
  }
  void Input() {
    m_input->Update();
    NextFrame();
  }
  // One race frame's calls, as the race executor makes them at its end.
  void RaceFrame(float dt) {
    Input();
    m_demo->CheckStartSelectPressed();
    m_demo->UpdateGamePlayTimer(dt);
    m_demo->CheckButtonPressedInAttract();
  }
  // One front-end frame's.
  void FrontEndFrame(float dt) {
    Input();
    m_demo->CheckStartSelectPressed();
    m_demo->UpdateInactivityTimer(dt);
  }
  shBootStrapDemo* m_demo = nullptr;
  uint16_t m_saved[3] = {};
  bool m_savedChoice = false;
  GameDouble m_game;
  reInputSystem* m_input = nullptr;
};

TEST_F(DemoController, GamePlayTimeOutFinishesTheRaceEveryFrameFromThen) {
  Start("press Cross\n");  // a visitor keeps playing
  for (int s = 0; s < 119; ++s) RaceFrame(1.0f);
  EXPECT_EQ("", m_game.log);
  EXPECT_FALSE(m_demo->IsDemoEnded());
  EXPECT_FLOAT_EQ(1.0f, m_demo->GetRemainingGamePlayTime());
  RaceFrame(1.0f);
  EXPECT_TRUE(m_demo->IsDemoEnded());
  RaceFrame(1.0f);
  EXPECT_EQ("finish finish ", m_game.log);
  EXPECT_FLOAT_EQ(-1.0f, m_demo->GetRemainingGamePlayTime());
  // The closing fade's end then leaves for the disc's menu program.
  m_demo->RaceFadeEnded();
  EXPECT_EQ("finish finish disc exit(5) ", m_game.log);
  EXPECT_EQ(shBootStrapDemo::DemoEndReason_TimeOut, m_demo->GetEndReason());
}

TEST_F(DemoController, InactivityCountsOnlyWhileNothingIsHeld) {
  Start("frame 30\npress Cross\nframe 33\nrelease Cross\n");
  // Idle seconds count until the press, which resets them; 60 idle seconds
  // after it end the race.
  int lastReset = -1, finishedAt = -1;
  for (int s = 0; s < 200 && finishedAt < 0; ++s) {
    RaceFrame(1.0f);
    if (m_demo->GetInactivityTimer() == 0.0f) lastReset = s;
    if (!m_game.log.empty()) finishedAt = s;
  }
  EXPECT_GT(lastReset, 20);
  EXPECT_EQ(lastReset + 60, finishedAt);
  EXPECT_EQ("finish ", m_game.log);
  EXPECT_TRUE(m_demo->IsDemoEnded());
  EXPECT_EQ(shBootStrapDemo::DemoEndReason_None, m_demo->GetEndReason());
  // Race time counted; the front end's is not.
  EXPECT_FLOAT_EQ(float(finishedAt + 1), m_demo->GetGamePlayTimer());
  FrontEndFrame(1.0f);
  EXPECT_FLOAT_EQ(float(finishedAt + 1), m_demo->GetGamePlayTimer());
}

TEST_F(DemoController, FrontEndTimeOutsEndTheDemoRunAtOnce) {
  struct Case {
    const char* pad;
    shBootStrapDemo::DemoEndReason reason;
    int frames;
  } cases[] = {
      {"", shBootStrapDemo::DemoEndReason_FrontEndInactivity, 60},
      {"press Start\npress Select\n", shBootStrapDemo::DemoEndReason_TimeOut, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pad);
    m_demo->ResetForTesting();
    m_game.log.clear();
    m_game.race = false;
    Start(c.pad);
    for (int s = 0; s < c.frames - 1; ++s) FrontEndFrame(1.0f);
    EXPECT_EQ("", m_game.log);
    FrontEndFrame(1.0f);
    EXPECT_EQ("disc exit(" + std::to_string(int(c.reason)) + ") ", m_game.log);
    EXPECT_TRUE(m_demo->IsDemoEnded());
    EXPECT_EQ(0.0f, m_demo->GetGamePlayTimer());
    m_input->Shutdown();
    delete m_input;
    m_input = nullptr;
  }
}

TEST_F(DemoController, StartAndSelectTogetherFadeTheRaceOut) {
  struct Case {
    const char* pad;
    bool ends;
  } cases[] = {
      {"press Start\n", false},
      {"press Select\n", false},
      {"press Start\npress Select\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pad);
    m_demo->ResetForTesting();
    m_game.log.clear();
    Start(c.pad);
    RaceFrame(0.02f);
    EXPECT_EQ(c.ends, m_demo->IsDemoEnded());
    EXPECT_EQ(c.ends ? "finish " : "", m_game.log);
    m_demo->RaceFadeEnded();
    EXPECT_EQ(c.ends ? "finish disc exit(5) " : "", m_game.log);
    m_input->Shutdown();
    delete m_input;
    m_input = nullptr;
  }
}

TEST_F(DemoController, AttractModeRunsNoTimersAndEndsOnAnyButton) {
  m_demo->m_playMode = shBootStrapDemo::PlayMode_Attract;
  Start("frame 50\npress Cross\n");
  for (int s = 0; s < 40; ++s) RaceFrame(1.0f);
  EXPECT_EQ("", m_game.log);
  EXPECT_EQ(0.0f, m_demo->GetGamePlayTimer());
  EXPECT_EQ(0.0f, m_demo->GetInactivityTimer());
  EXPECT_EQ(0.0f, m_demo->GetRemainingGamePlayTime());
  for (int s = 0; s < 30 && m_game.log.empty(); ++s) RaceFrame(1.0f);
  EXPECT_EQ("finish ", m_game.log);
  EXPECT_FALSE(m_demo->IsDemoEnded());
  m_demo->RaceFadeEnded();
  EXPECT_EQ("finish disc exit(1) ", m_game.log);
  EXPECT_TRUE(m_demo->IsDemoEnded());
}

TEST_F(DemoController, ThePostRaceQuitLeavesAfterTheFade) {
  m_demo->m_playMode = 7;  // outside the list: counts nothing
  Start("");
  for (int s = 0; s < 200; ++s) RaceFrame(1.0f);
  EXPECT_EQ("", m_game.log);
  m_demo->RaceFadeEnded();  // an ordinary race's end: nothing
  EXPECT_EQ("", m_game.log);
  m_demo->m_playMode = shBootStrapDemo::PlayMode_Playable;
  m_demo->EnableQuitAfterFadeOut();
  EXPECT_TRUE(m_demo->QuitAfterFadeOut());
  m_demo->RaceFadeEnded();
  EXPECT_EQ("disc exit(4) ", m_game.log);
  EXPECT_EQ(shBootStrapDemo::DemoEndReason_QuitAfterFade, m_demo->GetEndReason());
}

TEST_F(DemoController, AutoSaveIsSwitchedOffOnce) {
  g_choiceMadeNoMoreMCChoiceHACK = false;
  m_demo->DisableAutoSave();
  EXPECT_TRUE(g_choiceMadeNoMoreMCChoiceHACK);
  EXPECT_TRUE(m_demo->IsAutoSaveDisabled());
  g_choiceMadeNoMoreMCChoiceHACK = false;  // later calls do nothing
  m_demo->DisableAutoSave();
  EXPECT_FALSE(g_choiceMadeNoMoreMCChoiceHACK);
}

// Textures by name; those not listed as present are never loaded.
class CardArchive : public qlTextureArchive {
 public:
  ~CardArchive() override {
    for (qlTexture* t : textures) delete t;
  }
  qlTexture* GetTexture(const char* name) override {
    qlTexture* t = new qlTexture(name, name);
    if (std::string(name) != missing) t->Load();
    textures.push_back(t);
    names.push_back(name);
    return t;
  }
  void DeleteTexture(qlTexture* texture) override { deleted.push_back(texture); }
  void DeleteTexture(const char*) override {}
  void AddTexture(qlTexture*) override {}
  void RemoveTexture(qlTexture*) override {}
  qlTexture* CreateTexture(const char*) override { return nullptr; }
  std::string missing;
  std::vector<qlTexture*> textures, deleted;
  std::vector<std::string> names;
};

class CardDevice : public qlRenderDeviceBase {
 public:
  void RenderRect(const qlScreenVertex& a, const qlScreenVertex& b) override {
    log += "rect(" + std::to_string(int(a.x)) + "," + std::to_string(int(a.y)) + ") ";
  }
  void SetRenderState(qlRenderState s, int v) override {
    log += "state" + std::to_string(int(s)) + "=" + std::to_string(v) + " ";
  }
  void SetTexture(int stage, const qlTexture* t) override {
    log += "tex" + std::to_string(stage) + (t ? "=" + std::string(t->GetName()).substr(18) : "=none") + " ";
  }
  std::string log;
};

TEST_F(DemoController, TheClosingCardsSixTiles) {
  CardArchive archive;
  m_demo->InitialiseSplashScreen();
  ASSERT_EQ(6u, archive.names.size());
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ("loading/splash512/load_0" + std::to_string(i), archive.names[size_t(i)]);
    EXPECT_EQ(archive.textures[size_t(i)], m_demo->GetSplashTexture(i));
    const qlScreenVertex* r = m_demo->GetSplashRect(i);
    EXPECT_EQ(256.0f * float(i % 3), r[0].x);
    EXPECT_EQ(256.0f * float(i / 3), r[0].y);
    EXPECT_EQ(r[0].x + 256.0f, r[1].x);
    EXPECT_EQ(r[0].y + 256.0f, r[1].y);
    EXPECT_EQ(0.0f, r[0].u);
    EXPECT_EQ(1.0f, r[1].v);
    EXPECT_EQ(0xFFFFFFFFu, r[0].colour);
    EXPECT_EQ(0xFFFFFFFFu, r[1].colour);
  }
  CardDevice device;
  qlRenderDeviceBase* saved = qlRenderDeviceBase::s_instance;
  qlRenderDeviceBase::s_instance = &device;
  m_demo->RenderSplashScreen();
  qlRenderDeviceBase::s_instance = saved;
  EXPECT_EQ("state7=1 tex0=load_00 rect(0,0) tex0=load_01 rect(256,0) tex0=load_02 rect(512,0) "
            "tex0=load_03 rect(0,256) tex0=load_04 rect(256,256) tex0=load_05 rect(512,256) state6=0 ",
            device.log);
  m_demo->RemoveSplashScreenTextures();
  EXPECT_EQ(archive.textures, archive.deleted);
  EXPECT_EQ(nullptr, m_demo->GetSplashTexture(0));
}

TEST_F(DemoController, AMissingTileIsFatalAndNamesIt) {
  EXPECT_FATAL(
      {
        CardArchive archive;
        archive.missing = "loading/splash512/load_04";
        m_demo->InitialiseSplashScreen();
      },
      "Failed to load track background texture loading/splash512/load_04");
  EXPECT_FATAL(m_demo->InitialiseSplashScreen(), "Failed to load track background texture loading/splash512/load_00");
}

}  // namespace
