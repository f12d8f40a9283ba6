// The game screen: where its prompts go and when they are drawn, the prompt
// font and texts over load cycles, and its input: the save-failure notice,
// pushed return points and focus moves.
#include "tests/ui/game_ui_fixture.h"
#include "ui/UI_Screen.h"
#include "ui/ZD_Item.h"

namespace {

class GameScreenTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    m_table.Add("KEY_CONFIRM", "yes");
    m_table.Add("KEY_CANCEL", "nix");
    m_table.Add("KEY_BACK", "back");
    m_system = new zdSystem(nullptr, nullptr);
  }
  void TearDown() override {
    delete m_system;
    GameUiTest::TearDown();
  }
  // A screen of the system under the name, not in its table.
  uiScreen* Screen(const char* name) {
    m_names.push_back(zorString(name));
    uiScreen* s = new uiScreen;
    m_system->AddScreen(m_names.back(), s);
    s->Initialise(m_system, &m_system->GetScreens().find(m_names.back())->first);
    return s;
  }
  RecordingItem* Item(uiScreen* screen, const char* name, int flags) {
    m_names.push_back(zorString(name));
    RecordingItem* item = new RecordingItem;
    screen->AddItem(m_names.back(), item);
    item->Initialise(screen, &screen->GetItems().find(m_names.back())->first);
    item->SetFlags(flags);
    return item;
  }
  zdSystem* m_system;
  std::deque<zorString> m_names;
};

TEST_F(GameScreenTest, PromptsShareOneCentredLineAboveTheFoot) {
  // Letters are 5 wide, a blank 3: "yes" 15, "nix" 15, "back" 20, a glyph 5.
  const struct {
    bool confirm, cancel, back;
    float x[6];  // confirm, cancel, back texts; confirm, cancel, back glyphs
  } cases[] = {
      {true, false, true, {291.5f, 320.5f, 320.5f, 309.5f, 338.5f, 343.5f}},  // "yes x  back t" is 57
      {true, true, false, {294, 323, 323, 312, 341, 346}},                    // "yes x  nix t" is 52
      {true, false, false, {308.5f, 0, 0, 326.5f, 0, 0}},
      {false, true, false, {0, 308.5f, 0, 0, 326.5f, 0}},
      {false, false, true, {0, 0, 306, 0, 0, 329}},
      {true, true, true, {277, 306, 335, 295, 324, 358}},  // "yes x  nix t  back t" is 86
      {false, false, false, {238, 370, 370, 302, 409, 409}},
      {false, true, true, {238, 370, 370, 302, 409, 409}},
  };
  for (int height : {448, 512}) {
    UseHeight(height);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(height) + " " + std::to_string(c.confirm) + std::to_string(c.cancel) +
                   std::to_string(c.back));
      uiScreen* s = Screen("Menu");
      s->m_confirm = c.confirm;
      s->m_cancel = c.cancel;
      s->m_back = c.back;
      s->LoadResources();
      for (int p = 0; p < uiScreen::c_promptCount; ++p) {
        EXPECT_FLOAT_EQ(c.x[p], s->GetPromptPosition(uiScreen::Prompt(p)).x) << p;
        // Layout row 10 less 25.
        EXPECT_FLOAT_EQ(height == 448 ? 32.0f : 52.0f, s->GetPromptPosition(uiScreen::Prompt(p)).y) << p;
      }
      s->UnloadResources();
      m_system->DeleteAllScreens();
    }
  }
}

TEST_F(GameScreenTest, CancelAndBackShowOnlyWithTheOptionsItems) {
  uiScreen* s = Screen("Menu");
  s->m_cancel = true;
  s->LoadResources();
  s->Render();
  // Glyph sprites, two vertices each: "yes" "x", "nix" "t", "back" "t".
  EXPECT_EQ(2u * (4 + 4 + 5), m_device.vertices.size());
  m_device.vertices.clear();
  m_links.optionsItems = false;
  s->Render();
  EXPECT_EQ(2u * 4, m_device.vertices.size());
  s->UnloadResources();
}

TEST_F(GameScreenTest, ThePromptFontIsTakenOnceALoadCycleAndTheTextsFollowTheLanguage) {
  uiScreen* a = Screen("A");
  uiScreen* b = Screen("B");
  a->LoadResources();
  b->LoadResources();
  a->SetButtonPositions();  // laid out again while loaded
  EXPECT_EQ(2, FontReferences());
  EXPECT_EQ(zorString("yes"), uiScreen::m_confirmString);
  a->UnloadResources();
  b->UnloadResources();
  EXPECT_EQ(0, FontReferences());
  // Another language: the next load fetches and measures its texts.
  nuvesh::stringtable::StringTable german;
  german.Add("KEY_CONFIRM", "weiter");
  german.Add("KEY_CANCEL", "nein");
  german.Add("KEY_BACK", "back");
  nuvesh::stringtable::SetDefaultStringTable(german);
  a->LoadResources();
  EXPECT_EQ(zorString("weiter"), uiScreen::m_confirmString);
  EXPECT_FLOAT_EQ(320.0f - 36.0f, a->GetPromptPosition(uiScreen::Prompt_ConfirmText).x);  // "weiter x  back t" is 72
  a->UnloadResources();
  nuvesh::stringtable::SetDefaultStringTable(m_table);
}

TEST_F(GameScreenTest, AFailedSaveTakesOverTheInputOfEveryScreenButTheCardOnes) {
  uiScreen* menu = Screen("Menu");
  RecordingItem* start = Item(menu, "Start", zdItem::c_flagVisible | zdItem::c_flagActive);
  start->SetResponse(zdInput_Select, "$Next");
  menu->SetFocusedItem("Start");
  uiScreen* card = Screen("MCSaving");
  RecordingItem* ok = Item(card, "Ok", zdItem::c_flagVisible | zdItem::c_flagActive);
  ok->SetResponse(zdInput_Select, "@pop");
  card->SetFocusedItem("Ok");

  ScriptedFacade::Message() = 6;
  EXPECT_STREQ("@pop", card->ProcessInput(zdInput_Select, zdPlayer_1));
  EXPECT_EQ(0, ScriptedFacade::MessageReads()) << "the card screens leave the message";
  EXPECT_STREQ("%MCSaveFailed", menu->ProcessInput(zdInput_Select, zdPlayer_1));
  ASSERT_EQ(1u, m_system->GetStates().size());
  EXPECT_EQ(zorString("Menu"), m_system->GetStates()[0].GetReturnScreenName());
  EXPECT_EQ(zorString("Start"), m_system->GetStates()[0].GetFocusedItemName());
  EXPECT_EQ(zdState::c_flagWait, m_system->GetStates()[0].GetFlags() & zdState::c_flagWait);
  // Read once: the next input is the item's again; another message is read
  // and changes nothing.
  EXPECT_STREQ("$Next", menu->ProcessInput(zdInput_Select, zdPlayer_1));
  ScriptedFacade::Message() = 3;
  EXPECT_STREQ("$Next", menu->ProcessInput(zdInput_Select, zdPlayer_1));
  EXPECT_EQ(0, ScriptedFacade::Message());
  EXPECT_EQ(1u, m_system->GetStates().size());
}

TEST_F(GameScreenTest, PushedCommandsAndFocusMoves) {
  uiScreen* menu = Screen("Menu");
  const int on = zdItem::c_flagVisible | zdItem::c_flagActive;
  RecordingItem* a = Item(menu, "A", on);
  RecordingItem* b = Item(menu, "B", on | zdItem::c_flagDisabled);
  Item(menu, "C", on);
  a->SetResponse(zdInput_Select, "@push;%Options");
  a->SetResponse(zdInput_Cancel, "@push;$Options");
  a->SetResponse(zdInput_Down, "B");
  b->SetResponse(zdInput_Down, "C");
  a->SetResponse(zdInput_Up, "B");  // B's own up leads nowhere
  menu->SetFocusedItem("A");
  EXPECT_STREQ("%Options", menu->ProcessInput(zdInput_Select, zdPlayer_1));
  EXPECT_STREQ("$Options", menu->ProcessInput(zdInput_Cancel, zdPlayer_1));
  ASSERT_EQ(2u, m_system->GetStates().size());
  EXPECT_EQ(1, m_system->GetStates()[0].GetFlags() & 1);
  EXPECT_EQ(0, m_system->GetStates()[1].GetFlags() & 1);
  EXPECT_STREQ("@exit", (a->SetResponse(zdInput_Left, "@exit"), menu->ProcessInput(zdInput_Left, zdPlayer_1)));
  // The disabled B is passed over by its own answer; the name comes back.
  EXPECT_STREQ("C", menu->ProcessInput(zdInput_Down, zdPlayer_1));
  EXPECT_EQ(zorString("C"), menu->GetFocusedItem()->GetName());
  menu->SetFocusedItem("A");
  EXPECT_EQ(nullptr, menu->ProcessInput(zdInput_Up, zdPlayer_1));
  EXPECT_EQ(zorString("A"), menu->GetFocusedItem()->GetName());
}

}  // namespace
