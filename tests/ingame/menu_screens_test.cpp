// The in-game menu, option-list and standings bases: which entry up and
// down reach, how entries and rows are stacked, what each row kind draws,
// the two-row window, the standings lines, period text and input repeat,
// and their registration by type name.
#include <algorithm>
#include <memory>

#include "ingame/UI_GameScreens.h"
#include "ingame/UI_ScreenInGameStandings.h"
#include "ingame/UI_ScreenMenu.h"
#include "ingame/UI_ScreenOptionsMenu.h"
#include "tests/ui/game_ui_fixture.h"
#include "ui/RE_UISystem.h"
#include "ui/UI_System.h"

namespace {

// Checks menu, option-list and standings screens without a display: a test builds a screen, adds
// entries, loads its resources, runs the move-in, then reads positions back or sends inputs.
// Drawing is checked through m_device, which gathers the triangles, vertices and lines of a Render
// and is cleared before a drawing that is measured. The expected positions rest on the fixture's
// font, where a menu character is 5 wide at the selected size and 3.75 at the normal one, with
// text centred on x 320.
class MenuScreensTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    m_table.Add("KEY_A", "A");
    m_table.Add("KEY_B", "BB");
    m_table.Add("KEY_C", "CCC");
  }
  // The holder owns the new screen; the returned pointer is borrowed and ends with it. Initialise
  // is given the address of m_name, a member, so the string outlives a screen held in a test's
  // body.
  template <class T>
  T* Make(std::unique_ptr<T>& holder) {
    holder.reset(new T);
    holder->Initialise(nullptr, &m_name);
    return holder.get();
  }
  // The largest x of the last slider drawn: its knob's tip.
  float LastKnobTip(size_t firstTriangle) const {
    float right = -1e9f;
    // The first 8 triangles are the slider's two hexagons, the next 4 its knob. With too few
    // triangles recorded the result stays at -1e9, which matches no real position.
    for (size_t t = firstTriangle + 8; t < firstTriangle + 12 && t < m_device.triangles.size(); ++t)
      for (const qlScreenVertex& v : m_device.triangles[t].v) right = std::max(right, v.x);
    return right;
  }
  zorString m_name = "Menu";
};

// Direction 1 is up and 2 is down. Nothing able above gives -1 and nothing able below gives 5, the
// entry count, so a caller must tell these from real entries. In ".hd.." from 3, up passes the
// disabled 2 and the hidden 1 and lands on 0. A direction other than these two, such as 7, gives
// 0.
TEST_F(MenuScreensTest, NextAbleMenuItemFindsTheNearestAbleEntryOrTheEnds) {
  // Five entries; h hidden, d disabled.
  const struct {
    const char* flags;  // per entry: '.' able, 'h' hidden, 'd' disabled
    int selected, direction, expected;
  } cases[] = {
      {".....", 2, 1, 1}, {".....", 2, 2, 3}, {".d...", 2, 1, 0}, {".hd..", 3, 1, 0}, {"dd...", 2, 1, -1},
      {".....", 0, 1, 0},  // up on the first able entry stays on it
      {"d....", 0, 1, -1}, {"...dd", 2, 2, 5}, {".....", 4, 2, 5}, {"..h..", 1, 2, 3}, {".....", 2, 7, 0},
      {".....", -3, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flags) + " from " + std::to_string(c.selected) + " way " + std::to_string(c.direction));
    struct Menu : uiScreenMenu {
      void Select(int i) { m_selectedItem = i; }
    };
    Menu menu;
    Menu* m = &menu;
    m->SetMenuItemCount(5);
    for (int i = 0; i < 5; ++i) {
      m->SetItemHidden(i, c.flags[i] == 'h');
      m->SetItemDisabled(i, c.flags[i] == 'd');
    }
    m->Select(c.selected);
    EXPECT_EQ(c.expected, m->NextAbleMenuItem(c.direction));
  }
}

// Down from the last row gives 4, the row itself, where the menu base gives 5. With the rows below
// disabled, as in "...dd" from 2, the one-row list still gives 5 while the two-row list keeps its
// 2. Up with nothing able above is -1 in both.
TEST_F(MenuScreensTest, OptionListsNextAbleRowDiffersAtTheEnds) {
  const struct {
    bool twoRow;
    const char* flags;
    int selected, direction, expected;
  } cases[] = {
      {false, ".....", 0, 1, 0},  {false, "dd...", 2, 1, -1}, {false, ".d...", 2, 1, 0}, {false, ".....", 4, 2, 4},
      {false, "...dd", 2, 2, 5},  {false, ".h...", 0, 2, 2},  {false, ".....", 1, 9, 0}, {true, ".....", 0, 1, 0},
      {true, "dd...", 2, 1, -1},  {true, ".....", 4, 2, 4},   {true, "...dd", 2, 2, 2},  {true, ".d.d.", 0, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.twoRow ? "two-row " : "one-row ") + c.flags + " from " + std::to_string(c.selected) +
                 " way " + std::to_string(c.direction));
    if (c.twoRow) {
      struct Rows : uiScreenOptionsMenu2Row {
        void Select(int i) { m_selectedItem = i; }
      };
      Rows m;
      m.SetMenuItemCount(5);
      for (int i = 0; i < 5; ++i) {
        m.SetItemHidden(i, c.flags[i] == 'h');
        m.SetItemDisabled(i, c.flags[i] == 'd');
      }
      m.Select(c.selected);
      EXPECT_EQ(c.expected, m.NextAbleMenuItem(c.direction));
    } else {
      uiScreenOptionsMenu m;
      m.SetMenuItemCount(5);
      for (int i = 0; i < 5; ++i) {
        m.SetItemHidden(i, c.flags[i] == 'h');
        m.SetItemDisabled(i, c.flags[i] == 'd');
      }
      m.SetSelectedItem(c.selected);
      EXPECT_EQ(c.expected, m.NextAbleMenuItem(c.direction));
    }
  }
}

TEST_F(MenuScreensTest, MenuStacksVisibleEntriesAndMoveInSelectsTheFirstAndEnablesAll) {
  std::unique_ptr<uiScreenMenu> holder;
  uiScreenMenu* m = Make(holder);
  m->AddMenuItem(0, "KEY_A");
  m->AddMenuItem(1, "KEY_B");
  m->AddMenuItem(2, "KEY_C");
  m->AddMenuItem(3, "KEY_A");
  m->AddMenuItem(12, "KEY_B");  // beyond the ten: ignored
  m->SetMenuItemCount(4);
  m->SetItemHidden(0, true);
  m->SetItemHidden(2, true);
  m->LoadResources();
  // Header line 336 on 448 lines: rows at 336 - 35 (n + 1) - 10; hidden
  // entries leave no gap.
  EXPECT_EQ(291.0f, m->GetNormalPosition(1).y);
  // Entry 3 is the second visible row: 336 - 70 - 10 = 256. Its selected text sits 3 lower, at
  // 253.
  EXPECT_EQ(256.0f, m->GetNormalPosition(3).y);
  EXPECT_EQ(253.0f, m->GetSelectedPosition(3).y);
  // Centred: "BB" is 10 wide selected, 7.5 at the normal size.
  EXPECT_EQ(315.0f, m->GetSelectedPosition(1).x);
  EXPECT_EQ(316.25f, m->GetNormalPosition(1).x);
  // Set before the move-in, which must clear it again. A disabled flag meant to last has to be set
  // after the move-in, as is done further down.
  m->SetItemDisabled(1, true);
  m->SetItemOffset(3, 4.0f);
  m->SetItemSpacing(5.0f);
  m->ExecTransition_MoveIn();
  EXPECT_EQ(1, m->GetSelectedItem()) << "the first visible entry";
  EXPECT_FALSE(m->IsItemDisabled(1)) << "every move-in enables every entry";
  // The extra spacing turns the row step from 35 into 40, so entry 1 drops from 291 to 286 and
  // entry 3, with its offset of 4, lands on 250.
  EXPECT_EQ(336.0f - 40.0f - 10.0f, m->GetNormalPosition(1).y);
  EXPECT_EQ(4.0f + 336.0f - 80.0f - 10.0f, m->GetNormalPosition(3).y) << "offsets add up, spacing widens";
  // The arrows sit on the selected entry's selected-text line, 22 high.
  EXPECT_EQ(m->GetSelectedPosition(1).y, m->GetLeftArrow(0).y);
  EXPECT_EQ(m->GetSelectedPosition(1).y + 22.0f, m->GetRightArrow(1).y);
  // Disabled after the move-in: skipped by down, no entry below: stays.
  m->SetItemDisabled(3, true);
  // With 2 hidden and 3 disabled the search finds nothing below and gives the count, 4. The input
  // handling must drop that result instead of selecting it.
  m->ProcessInput(zdInput_Down, zdPlayer_1);
  EXPECT_EQ(1, m->GetSelectedItem());
  m->SetItemDisabled(3, false);
  m->ProcessInput(zdInput_Down, zdPlayer_1);
  EXPECT_EQ(3, m->GetSelectedItem());
  m->ProcessInput(zdInput_Up, zdPlayer_1);
  EXPECT_EQ(1, m->GetSelectedItem()) << "up passes over the hidden entry 2";
  m->UnloadResources();
  EXPECT_EQ(0, FontReferences());
  EXPECT_EQ(0, Font20References());
}

// Steps the arrows until they jump back. The left strip runs from 302.5 to 242.5, which is 10
// clear of the text and 60 wide, and the right one starts at 337.5, its mirror image about x 320.
TEST_F(MenuScreensTest, MenuArrowsFlyOutwardAndRestartAtTheirHomes) {
  std::unique_ptr<uiScreenMenu> holder;
  uiScreenMenu* m = Make(holder);
  m->AddMenuItem(0, "KEY_C");  // 15 wide: x 312.5
  m->SetMenuItemCount(1);
  m->LoadResources();
  m->ExecTransition_MoveIn();
  const float home = m->GetArrowHomeX(0);
  EXPECT_EQ(312.5f, home);
  EXPECT_EQ(home - 70.0f, m->GetLeftArrow(0).x);
  EXPECT_EQ(640.0f - home + 10.0f, m->GetRightArrow(0).x);
  float previousStep = 1e9f;
  bool restarted = false;
  for (int step = 0; step < 40 && !restarted; ++step) {
    const float before = m->GetLeftArrow(1).x;
    const float rightBefore = m->GetRightArrow(0).x;
    // No time is passed, yet the arrows must move by at least 2: the step belongs to the call, not
    // to elapsed time.
    m->Update(0.0f);
    const float after = m->GetLeftArrow(1).x;
    // The left arrow travels to smaller x, so a larger x means that it was put back, its inner
    // edge at 302.5.
    if (after > before) {
      restarted = true;
      EXPECT_EQ(home - 10.0f, after);
      break;
    }
    const float moved = before - after;
    EXPECT_NEAR(moved, m->GetRightArrow(0).x - rightBefore, 1e-3f) << "mirrored";
    EXPECT_LT(moved, previousStep) << "slowing towards the edge";
    EXPECT_GE(moved, 2.0f);
    previousStep = moved;
  }
  EXPECT_TRUE(restarted);
  m->UnloadResources();
}

class OptionRows : public uiScreenOptionsMenu {
 public:
  void Fill() {
    AddMenuItem(0, "KEY_A", 3, ItemType_List);
    for (int o = 0; o < 3; ++o) AddMenuItemOption(0, o, o == 0 ? "KEY_A" : o == 1 ? "KEY_B" : "KEY_C");
    AddMenuItemOption(0, 5, "KEY_A");  // beyond five options: ignored
    AddMenuItem(1, "KEY_B", 11, ItemType_Slider);
    AddMenuItem(2, "KEY_C", 20, ItemType_Number);
    AddMenuItem(3, "KEY_A", 4, ItemType(1));  // no kind of this base: no value drawn
    AddMenuItem(7, "KEY_A", 4, ItemType_List);  // beyond seven rows: ignored
    SetMenuItemCount(4);
  }
};

// Walks one screen through layout, drawing and input, so later checks depend on values and
// selection left by earlier ones. A stored value may lie past a list's last option; it is the
// option shown that is held to the list.
TEST_F(MenuScreensTest, OptionRowKindsDrawTheirValuesAndListsStayInTheirOptions) {
  OptionRows m;
  m.Initialise(nullptr, &m_name);
  m.Fill();
  m.LoadResources();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(5, m.GetValue(i)) << "every row starts at 5";
  EXPECT_EQ(2, m.GetShownOption(0)) << "a value past the list shows its last option";
  // Labels right-aligned 5 left of the centre, values 5 right of it.
  EXPECT_EQ(320.0f - 3.75f - 5.0f, m.GetLabelPosition(0).x);
  EXPECT_EQ(325.0f, m.GetValuePosition(1).x);
  EXPECT_EQ(336.0f - 70.0f - 10.0f, m.GetLabelPosition(1).y);
  EXPECT_EQ(m.GetValuePosition(1).y + 2.0f, m.GetSliderAnchor(1).y);
  // Arrow homes: list by the wider of label and option (measured before the
  // values become 5: option 0, "A" at 5), slider 133 left of the centre,
  // number 10 left of its label.
  EXPECT_EQ(320.0f - (15.0f + 5.0f), m.GetArrowAnchorX(0));
  EXPECT_EQ(320.0f - 133.0f, m.GetArrowAnchorX(1));
  EXPECT_EQ(320.0f - 11.25f - 10.0f, m.GetArrowAnchorX(2));
  m.ExecTransition_MoveIn();
  EXPECT_EQ(5, m.GetSavedValue(0));

  // One slider among the four rows: two hexagons and the knob, 12 triangles.
  m.SetSelectedItem(3);
  m.SetMenuItemSliderValue(1, 0);
  m_device.Clear();
  m.Render();
  ASSERT_EQ(12u, m_device.triangles.size());
  EXPECT_FLOAT_EQ(325.0f + 18.0f, LastKnobTip(0)) << "value 0: the knob's tip at X + 18";
  m.SetMenuItemSliderValue(1, 10);
  m_device.Clear();
  m.Render();
  EXPECT_FLOAT_EQ(325.0f + 128.0f, LastKnobTip(0)) << "the last of 11 steps: X + 128";
  const size_t withLast = m_device.vertices.size();
  // The list's shown text: "CCC" for 5 and 2, "BB" for 1.
  m.ProcessInput(zdInput_Up, zdPlayer_1);
  m.ProcessInput(zdInput_Up, zdPlayer_1);
  m.ProcessInput(zdInput_Up, zdPlayer_1);
  ASSERT_EQ(0, m.GetSelectedItem());
  // Three options end at value 2 and 5 is past that already, so right must neither raise it nor
  // pull it back to 2.
  m.ProcessInput(zdInput_Right, zdPlayer_1);
  EXPECT_EQ(5, m.GetValue(0)) << "right at or past the last option changes nothing";
  m.ProcessInput(zdInput_Left, zdPlayer_1);
  EXPECT_EQ(4, m.GetValue(0));
  EXPECT_EQ(2, m.GetShownOption(0));
  for (int i = 0; i < 3; ++i) m.ProcessInput(zdInput_Left, zdPlayer_1);
  EXPECT_EQ(1, m.GetValue(0));
  // Row 3 was selected in the reference render too, so the vertex counts differ by the list's text
  // alone. A glyph takes two vertices, hence the 2 below.
  m.SetSelectedItem(3);
  m_device.Clear();
  m.Render();
  EXPECT_EQ(withLast - 2, m_device.vertices.size()) << "BB drawn in place of CCC: one glyph sprite fewer";
  m.SetSelectedItem(0);
  m.ProcessInput(zdInput_Left, zdPlayer_1);
  m.ProcessInput(zdInput_Left, zdPlayer_1);
  EXPECT_EQ(0, m.GetValue(0)) << "left on 0 changes nothing";
  m.UnloadResources();
}

class TwoRows : public uiScreenOptionsMenu2Row {
 public:
  void Fill(int n) {
    for (int i = 0; i < n; ++i) AddMenuItem(i, "KEY_A", 11, i == 1 ? ItemType_Slider : i == 2 ? ItemType_Action : ItemType_List);
    AddMenuItem(9, "KEY_A", 2, ItemType_List);  // beyond nine: ignored
    SetMenuItemCount(n);
  }
};

// An item takes 50 in height. In window slot n, counted from 0, the label is at 336 - 50 (n + 1) +
// 10 and the value 20 below it, so slot 0 has its label at 296 and slot 1 its value at 226.
// Positions follow the slot, not the item's index.
TEST_F(MenuScreensTest, TwoRowWindowShowsFourItemsAndItsMarkers) {
  TwoRows m;
  m.Initialise(nullptr, &m_name);
  m.Fill(6);
  m.LoadResources();
  m.ExecTransition_MoveIn();
  EXPECT_EQ(3, m.GetLastOnScreenItem());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(i <= 3, m.IsItemOnScreen(i)) << i;
  EXPECT_FALSE(m.IsUpMarkerShown());
  EXPECT_TRUE(m.IsDownMarkerShown());
  EXPECT_EQ(336.0f - 50.0f + 10.0f, m.GetLabelPosition(0).y);
  EXPECT_EQ(336.0f - 100.0f - 10.0f, m.GetValuePosition(1).y);
  EXPECT_EQ(336.0f - 150.0f, m.GetLabelPosition(2).y) << "an action item sits 10 lower";
  EXPECT_EQ(320.0f - 66.5f, m.GetValuePosition(1).x) << "the slider centred";
  // The window is moved by naming its last item and then calling SetOnScreenItems. With 5 last it
  // holds items 2 to 5, and nothing is left below for the down marker.
  m.SetLastOnScreenItem(5);
  m.SetOnScreenItems();
  EXPECT_TRUE(m.IsUpMarkerShown());
  EXPECT_FALSE(m.IsDownMarkerShown());
  EXPECT_FALSE(m.IsItemOnScreen(1));
  EXPECT_EQ(336.0f - 50.0f, m.GetLabelPosition(2).y) << "the action item at the window's top, 10 lower";
  m.UnloadResources();
}

TEST_F(MenuScreensTest, StandingsLinesPeriodTextAndInputRepeat) {
  // The %d is the one part to be replaced. The lone % and the %s must survive as text:
  // printf-style formatting with a single argument would look for a second one that is not there.
  m_table.Add("KEY_ROUND", "Round %d of 17, 100% %s");
  m_table.Add("KEY_TITLE", "ABC");
  const struct {
    int height;
    float top, bottom;
  } cases[] = {{448, 336, 57}, {512, 356, 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    UseHeight(c.height);
    std::unique_ptr<uiScreenInGameStandings> holder;
    uiScreenInGameStandings* s = Make(holder);
    s->SetUp("KEY_TITLE", "KEY_ROUND", 3);
    EXPECT_EQ(zorString("Round 3 of 17, 100% %s"), s->GetPeriodText()) << "one integer; other % printed";
    s->LoadResources();
    EXPECT_EQ(c.top, s->GetTopLineY());
    EXPECT_EQ(c.bottom, s->GetBottomLineY());
    EXPECT_EQ(c.top + 55.0f, s->GetTitlePosition().y);
    EXPECT_EQ(320.0f - 7.5f, s->GetTitlePosition().x);
    EXPECT_EQ(c.top + 28.0f, s->GetPeriodPosition().y);
    EXPECT_EQ(c.bottom - 22.0f, s->GetInstructionPosition().y);
    EXPECT_EQ(c.top - 18.0f, s->GetScrollUpMarker(0).y);
    EXPECT_EQ(c.bottom + 10.0f, s->GetScrollDownMarker(1).y);
    // Strips 10 either side of the title, 60 wide.
    EXPECT_EQ(320.0f - 7.5f - 70.0f, s->GetLeftArrow(0).x);
    EXPECT_EQ(320.0f + 7.5f + 10.0f, s->GetRightArrow(0).x);
    m_device.Clear();
    s->Render();
    ASSERT_EQ(2u, m_device.lines.size());
    // The layout counts y from the bottom and the device from the top, so a line at 336 of 448 is
    // drawn at 112.
    EXPECT_EQ(float(c.height) - c.top, m_device.lines[0].y0);
    EXPECT_EQ(float(c.height) - c.bottom, m_device.lines[1].y0);
    s->UnloadResources();
    EXPECT_EQ(0, FontReferences());
  }
  // The delay is a global that both transitions overwrite, so the value found here is put back at
  // the end.
  const float before = g_uiFrameDelayBetweenProcessedInput;
  uiScreenInGameStandings s;
  s.ExecTransition_MoveIn();
  EXPECT_EQ(2.0f, g_uiFrameDelayBetweenProcessedInput);
  s.ExecTransition_Inactive();
  EXPECT_EQ(12.0f, g_uiFrameDelayBetweenProcessedInput);
  g_uiFrameDelayBetweenProcessedInput = before;
}

TEST_F(MenuScreensTest, StandingsStripsRestartTogetherAndThePlayerColourIsRenewed) {
  m_table.Add("KEY_TITLE", "ABC");
  uiScreenInGameStandings s;
  s.Initialise(nullptr, &m_name);
  s.SetUp("KEY_TITLE", "KEY_TITLE", 0);
  s.LoadResources();
  const float left = s.GetLeftArrow(0).x, right = s.GetRightArrow(0).x;
  // Black has a red part of 0, so the 0.4 after one update shows that Update sets the colour
  // itself and a colour given from outside does not last.
  s.SetPlayerRowColour(qlColorBlack);
  s.Update(0.0f);
  EXPECT_EQ(0.4f, s.GetPlayerRowStyle().GetColor().r);
  // 2 + 15 - 15 (start - right edge) / start, the right edge 60 past the start.
  const float first = 17.0f + 15.0f * 60.0f / left;
  // With left at 242.5 the first step is 17 + 900 / 242.5, about 20.71, which takes the left strip
  // to about 221.79 and the right one to 358.21.
  EXPECT_FLOAT_EQ(left - first, s.GetLeftArrow(0).x);
  EXPECT_FLOAT_EQ(right + first, s.GetRightArrow(0).x);
  // Runs until the left strip is no longer left of its start. The cap of 100 updates ends the loop
  // for a strip that does not return, and the check below then fails.
  for (int i = 0; i < 100 && s.GetLeftArrow(0).x < left; ++i) s.Update(0.0f);
  EXPECT_EQ(left, s.GetLeftArrow(0).x);
  EXPECT_EQ(right, s.GetRightArrow(0).x) << "both back at once";
  s.UnloadResources();
}

// Registration goes through a static hook: uiInstallGameScreens sets it and Startup fills the
// system's factory from it, so the install has to come first. The hook's former value is kept and
// put back.
TEST_F(MenuScreensTest, TheScreensRegisterByTheirExactTypeNames) {
  void (*const before)(zdFactory<zdScreen>&) = uiSystem::s_addGameScreens;
  uiInstallGameScreens();
  {
    // The inner block ends the screens and then the system before the hook is restored; f belongs
    // to ui and must not be used after it.
    uiSystem ui;
    ui.Startup(nullptr);
    zdFactory<zdScreen>& f = *ui.GetScreenFactory();
    std::unique_ptr<zdScreen> menu(f.Create("UIScreenMenu"));
    std::unique_ptr<zdScreen> options(f.Create("UIScreenOptionsMenu"));
    ASSERT_TRUE(menu && options);
    EXPECT_STREQ("UIScreenMenu", menu->GetType());
    EXPECT_NE(nullptr, dynamic_cast<uiScreenMenu*>(menu.get()));
    EXPECT_NE(nullptr, dynamic_cast<uiScreenOptionsMenu*>(options.get()));
    std::unique_ptr<zdScreen> second(f.Create("UIScreenMenu"));
    EXPECT_NE(menu.get(), second.get()) << "a new object each time";
    EXPECT_EQ(nullptr, f.GetMethod("uiScreenMenu")) << "names compare exactly";
    EXPECT_EQ(nullptr, f.GetMethod("UIScreenInGameStandings")) << "bases are not registered";
    EXPECT_EQ(nullptr, f.GetMethod("UIScreenOptionsMenu2Row"));
    const size_t count = f.GetMethods().size();
    uiAddGameScreens(f);
    EXPECT_EQ(count, f.GetMethods().size()) << "registering again keeps one creator a name";
  }
  uiSystem::s_addGameScreens = before;
}

}  // namespace
