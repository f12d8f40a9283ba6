// The front end's shared items in code: the menu bar's carousel, scroll,
// states, pulse and arrows; the rolling title and its shared backdrop; the
// screen-name trail; the stat text's window; the text set list; the tiled
// background; the time-outs; the creators and the registered names.
#include <memory>
#include <string>
#include <vector>

#include "graphics/assets/QL_TextureArchive.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_MetaGameManager.h"
#include "shell/SH_GameConfig.h"
#include "input/RE_InputSystem.h"
#include "tests/input/input_test_support.h"
#include "tests/ui/game_ui_fixture.h"
#include "ui/UI_ItemBGImage.h"
#include "ui/UI_ItemMenuBar.h"
#include "ui/UI_ItemScreenNames.h"
#include "ui/UI_ItemStatText.h"
#include "ui/UI_ItemTimeout.h"
#include "ui/UI_ItemTitle.h"
#include "ui/UI_System.h"

namespace {

// Letters and digits five texels wide: five units at size scale 1.
void AddLettersAndDigits(TextFont& f) {
  for (char c = 'A'; c <= 'Z'; ++c) f.Add(c, 0, 5, mlVector2D());
  for (char c = '0'; c <= '9'; ++c) f.Add(c, 0, 5, mlVector2D());
}

class FrontEndItemsTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    for (TextFont* f : {&m_title, &m_white}) {
      f->font.m_referenceCount = 1;
      AddLettersAndDigits(*f);
    }
    qlxFontManager::s_font["title512"] = &m_title.font;
    qlxFontManager::s_font["white39b"] = &m_white.font;
  }
  void TearDown() override {
    qlxFontManager::s_font.erase("title512");
    qlxFontManager::s_font.erase("white39b");
    GameUiTest::TearDown();
  }
  int WhiteReferences() const { return m_white.font.m_referenceCount - 1; }
  int TitleReferences() const { return m_title.font.m_referenceCount - 1; }

  TextFont m_title;  // "title512"
  TextFont m_white;  // "white39b"
};

// Textures by name, the test font's among them at its own size; records
// which are deleted.
class NamedArchive : public qlTextureArchiveSimple {
 public:
  qlTexture* GetTexture(const char* name) override {
    asked.push_back(name);
    const bool font = std::string(name) == "testfont";
    textures.emplace_back(new SizedTexture(font ? 128 : 64, font ? 16 : 64));
    return textures.back().get();
  }
  void DeleteTexture(qlTexture* texture) override { deleted.push_back(texture); }
  std::vector<std::string> asked;
  std::vector<qlTexture*> deleted;
  std::vector<std::unique_ptr<SizedTexture>> textures;
};

// --- menu bar

class MenuBarTest : public FrontEndItemsTest {
 protected:
  NamedArchive m_archive;
  // Entries E1 to En, the given slot active, moved in and then active.
  void Fill(int count, int slot) {
    m_bar.SetMax(count);
    for (int k = 0; k < count; ++k) m_bar.SetMenuItem(k, zorString("E") + char('1' + k), false, -1, false);
    m_bar.SetDefault(slot);
    m_bar.LoadResources();
    m_bar.ExecTransition_MoveIn();
    m_bar.ExecTransition_Active();
  }
  std::string Order() const {
    std::string out;
    for (int k = 0; k < m_bar.GetCount(); ++k) {
      if (k) out += " ";
      out += m_bar.GetDisplayed(k)->m_label.c_str();
    }
    return out;
  }
  void Press(const std::string& keys) {
    for (char c : keys) m_bar.ProcessInput(c == 'L' ? zdInput_Left : zdInput_Right, zdPlayer_1);
  }
  uiItemMenuBar m_bar;
};

TEST_F(MenuBarTest, LeftAndRightTurnTheCarouselAndWrapWithoutEnd) {
  const struct {
    const char* keys;
    const char* order;
    const char* active;
  } cases[] = {{"", "E1 E2 E3 E4", "E2"},          {"L", "E4 E1 E2 E3", "E1"},
               {"R", "E2 E3 E4 E1", "E3"},         {"LL", "E3 E4 E1 E2", "E4"},
               {"LLLL", "E1 E2 E3 E4", "E2"},      {"RRRRR", "E2 E3 E4 E1", "E3"},
               {"RL", "E1 E2 E3 E4", "E2"},        {"LLLLLLLLL", "E4 E1 E2 E3", "E1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Fill(4, 2);  // every move-in resets the carousel to entry order
    Press(c.keys);
    EXPECT_EQ(c.order, Order());
    EXPECT_EQ(zorString(c.active), m_bar.GetActiveItemLabel());
  }
}

TEST_F(MenuBarTest, AScrollTakesATenthOfASecondTwiceAndEndsExactlyOnItsTargets) {
  Fill(4, 2);
  const float w75 = 2 * 5 * 0.75f, w50 = 2 * 5 * 0.5f;  // two letters each
  const float Y = m_bar.GetBarTopY();
  // At rest: E2 centred at 0.75, E1 left of it, E3 and E4 right of it.
  EXPECT_FLOAT_EQ(320 - w75 / 2, m_bar.GetItem(1).GetTextX());
  EXPECT_FLOAT_EQ(Y + 3, m_bar.GetItem(1).GetTextY());
  EXPECT_FLOAT_EQ(320 - w75 / 2 - 18 - 30 - w50, m_bar.GetItem(0).GetTextX());
  EXPECT_FLOAT_EQ(320 + w75 / 2 + 18 + 30, m_bar.GetItem(2).GetTextX());
  EXPECT_FLOAT_EQ(320 + w75 / 2 + 18 + 60 + w50, m_bar.GetItem(3).GetTextX());
  const float e3Start = m_bar.GetItem(2).GetTextX();
  Press("R");
  EXPECT_EQ(uiItemMenuBar::State_Scrolling, m_bar.GetState());
  m_bar.Update(0.1f);
  EXPECT_EQ(uiItemMenuBar::State_Scrolling, m_bar.GetState());
  const float mid = m_bar.GetItem(2).GetTextX();
  EXPECT_NEAR((e3Start + (320 - w75 / 2)) / 2, mid, 0.01f);  // half way
  EXPECT_NEAR(0.625f, m_bar.GetItem(2).GetTextScale(), 1e-5f);
  m_bar.Update(0.11f);
  EXPECT_EQ(uiItemMenuBar::State_Active, m_bar.GetState());
  for (int k = 0; k < 4; ++k) {
    const uiItemMenuBar::MenuItem& item = m_bar.GetItem(k);
    EXPECT_EQ(item.m_targetX, item.GetTextX()) << k;
    EXPECT_EQ(item.m_targetY, item.GetTextY()) << k;
    EXPECT_EQ(item.m_targetScale, item.GetTextScale()) << k;
  }
  EXPECT_EQ(320 - w75 / 2, m_bar.GetItem(2).GetTextX());
  EXPECT_EQ(0.75f, m_bar.GetItem(2).GetTextScale());
  EXPECT_EQ(0.0f, m_bar.GetItem(2).GetTextColor().r);  // the bar colour, black
  EXPECT_EQ(320 - w75 / 2, m_bar.GetHighlight()[0].x);
  EXPECT_EQ(320 - w75 / 2 - 18, m_bar.GetHighlight()[1].x);
  EXPECT_EQ(320 + w75 / 2 + 18, m_bar.GetHighlight()[4].x);
  // E2 has gone left at 0.5, E1 to the far end on the right.
  EXPECT_EQ(0.5f, m_bar.GetItem(1).GetTextScale());
  EXPECT_FLOAT_EQ(320 - w75 / 2 - 18 - 30 - w50, m_bar.GetItem(1).GetTextX());
  EXPECT_FLOAT_EQ(320 + w75 / 2 + 18 + 60 + w50, m_bar.GetItem(0).GetTextX());
}

TEST_F(MenuBarTest, StatesOfShowingHidingAndMovingAndWhichPressesTheyTake) {
  Fill(4, 2);
  m_bar.Hide(0.0f);
  EXPECT_TRUE(m_bar.IsHidden());
  EXPECT_EQ(uiItemMenuBar::State_Hiding, m_bar.GetState());
  Press("L");  // ignored while hiding
  EXPECT_EQ("E1 E2 E3 E4", Order());
  m_bar.Show(0.5f, 1.0f);
  m_bar.Update(0.6f);
  EXPECT_TRUE(m_bar.IsHidden());
  EXPECT_EQ(uiItemMenuBar::State_Hiding, m_bar.GetState());
  m_bar.Update(0.5f);  // the delay has run out: showing
  EXPECT_FALSE(m_bar.IsHidden());
  EXPECT_EQ(uiItemMenuBar::State_Showing, m_bar.GetState());
  Press("R");  // ignored while showing
  EXPECT_EQ("E1 E2 E3 E4", Order());
  m_bar.Update(0.25f);
  EXPECT_TRUE(m_bar.IsCollapsed());
  EXPECT_FLOAT_EQ(m_bar.GetBarTopY() + 14 - 7, m_bar.GetBar()[0].y);  // half open
  m_bar.Update(0.3f);
  EXPECT_EQ(uiItemMenuBar::State_Active, m_bar.GetState());
  EXPECT_FALSE(m_bar.IsCollapsed());
  EXPECT_FLOAT_EQ(m_bar.GetBarTopY(), m_bar.GetBar()[0].y);
  // Hiding during a scroll finishes the scroll at once.
  Press("R");
  m_bar.Hide(0.4f);
  EXPECT_EQ(m_bar.GetItem(2).m_targetX, m_bar.GetItem(2).GetTextX());
  m_bar.Update(0.2f);
  EXPECT_FALSE(m_bar.IsHidden());
  m_bar.Update(0.25f);
  EXPECT_TRUE(m_bar.IsHidden());
  // A press while moving in or out starts a scroll.
  m_bar.Show(0.0f, 0.0f);  // shown again; a hidden bar moves in collapsed, staying as it is
  for (zdTransition t : {zdTransition_MoveIn, zdTransition_MoveOut}) {
    Fill(4, 2);
    if (t == zdTransition_MoveIn) m_bar.ExecTransition_MoveIn(); else m_bar.ExecTransition_MoveOut();
    EXPECT_EQ(t == zdTransition_MoveIn ? uiItemMenuBar::State_MoveIn : uiItemMenuBar::State_MoveOut, m_bar.GetState());
    Press("R");
    EXPECT_EQ(uiItemMenuBar::State_Scrolling, m_bar.GetState()) << t;
  }
}

TEST_F(MenuBarTest, EntriesIdsDisabledEntriesSnappingAndTheLimitOfForty) {
  m_table.Add("KEY_KIT_RACE", "Race");
  m_bar.SetMax(41);  // held to forty
  EXPECT_EQ(40, m_bar.GetCount());
  m_bar.SetMax(4);
  for (int k = 0; k < 4; ++k) m_bar.SetMenuItem(k, zorString("E") + char('1' + k), k == 1, 10 + k, false);
  m_bar.SetMenuItem(3, zorString("KEY_KIT_RACE"), false, -1, true);
  m_bar.SetMenuItem(40, zorString("E41"), false, 7, false);  // refused: nothing written past the forty
  m_bar.SetDefault(2);
  m_bar.LoadResources();
  m_bar.ExecTransition_MoveIn();
  EXPECT_EQ(3, m_bar.GetItem(3).m_id);
  EXPECT_EQ(zorString("Race"), *m_bar.GetItem(3).GetText());
  // The disabled entry in the highlight reads as not available and stays grey.
  EXPECT_TRUE(m_bar.GetActiveDisabled());
  EXPECT_EQ(zorString("KEY_NOT_AVAILABLE"), m_bar.GetActiveItemLabel());
  EXPECT_EQ(11, m_bar.GetActiveItemID());
  EXPECT_EQ(0.5f, m_bar.GetItem(1).GetTextColor().r);
  Press("LR");
  m_bar.Update(0.1f);
  EXPECT_EQ(0.5f, m_bar.GetItem(1).GetTextColor().r);
  m_bar.Update(0.2f);
  EXPECT_EQ(0.5f, m_bar.GetItem(1).GetTextColor().r);
  // Snapping to an id before the move-in turns that entry into the highlight;
  // an unknown id leaves the order alone.
  m_bar.m_snapToId = 12;
  m_bar.ExecTransition_MoveIn();
  EXPECT_EQ(12, m_bar.GetActiveItemID());
  EXPECT_EQ(zorString("E3"), m_bar.GetActiveItemLabel());
  EXPECT_EQ(11, m_bar.GetDefaultItemID());  // the entry array, not the carousel
  m_bar.m_snapToId = 99;
  m_bar.ExecTransition_MoveIn();
  EXPECT_EQ(11, m_bar.GetActiveItemID());
  m_bar.UnloadResources();
}

TEST_F(MenuBarTest, ThePulseStaysInRangeInItsLastQuarter) {
  const struct {
    float f;
    bool changed;
    int r, g, b;
  } cases[] = {
      {1.0f, true, 255, 230, 90},    // the highlight colour
      {0.75f, true, 255, 255, 255},  // the pulse colour
      {0.6f, false, 0, 0, 0},        // resting at the pulse colour
      {0.375f, true, 255, 242, 172}, // half way back
      {0.25f, true, 255, 230, 90},
      // Past the highlight colour: green falls on, and blue, below zero,
      // is held at 0 instead of wrapping round to a bright byte.
      {0.05f, true, 255, 210, 0},
  };
  for (const auto& c : cases) {
    bool changed = false;
    const uint32_t packed = uiItemMenuBar::PulseColor(c.f, &changed);
    EXPECT_EQ(c.changed, changed) << c.f;
    if (!c.changed) continue;
    EXPECT_EQ(0xFFu, packed >> 24) << c.f;
    EXPECT_NEAR(c.r, int((packed >> 16) & 0xFF), 1) << c.f;
    EXPECT_NEAR(c.g, int((packed >> 8) & 0xFF), 1) << c.f;
    EXPECT_NEAR(c.b, int(packed & 0xFF), 1) << c.f;
  }
}

TEST_F(MenuBarTest, ArrowsFlyFromTheTipsToTheEdgesInOnePointTwoSeconds) {
  Fill(4, 2);
  const float leftTip = m_bar.GetHighlight()[1].x, rightTip = m_bar.GetHighlight()[4].x;
  // The first pulse ends: one pair takes off, its flight counted from the
  // start of this step.
  m_bar.Update(0.4f);
  ASSERT_TRUE(m_bar.GetArrows(0).inFlight);
  EXPECT_FALSE(m_bar.GetArrows(1).inFlight);
  EXPECT_FLOAT_EQ(0.8f, m_bar.GetArrows(0).timeLeft);
  m_bar.Update(0.2f);  // 0.6 s of 1.2 gone: a quarter of the way left
  const uiItemMenuBar::ArrowPair& a = m_bar.GetArrows(0);
  EXPECT_NEAR(-100 + (leftTip + 100) * 0.25f, a.vertices[0].x, 1e-3f);
  EXPECT_NEAR(a.vertices[0].x + 100, a.vertices[1].x, 1e-3f);
  EXPECT_NEAR(640 - (640 - (rightTip - 100)) * 0.25f, a.vertices[2].x, 1e-3f);
  EXPECT_EQ(m_bar.GetHighlight()[0].colour, a.vertices[0].colour);
  m_bar.Update(0.59f);
  EXPECT_TRUE(m_bar.GetArrows(0).inFlight);
  EXPECT_TRUE(m_bar.GetArrows(1).inFlight);  // launched by the pulse that ended meanwhile
  m_bar.Update(0.02f);
  EXPECT_FALSE(m_bar.GetArrows(0).inFlight);
}

TEST_F(MenuBarTest, TheFontIsLoadedOnceAndReleasedOnce) {
  Fill(4, 2);
  EXPECT_EQ(1, WhiteReferences());
  m_bar.ExecTransition_MoveIn();
  EXPECT_EQ(1, WhiteReferences());
  m_bar.UnloadResources();
  EXPECT_EQ(0, WhiteReferences());
  EXPECT_EQ(nullptr, m_bar.GetItem(0).GetFont());
  // The highlight's texture goes with it; the arrows' and the wipe's stay.
  ASSERT_EQ(1u, m_archive.deleted.size());
  for (size_t i = 0; i < m_archive.asked.size(); ++i)
    if (m_archive.textures[i].get() == m_archive.deleted[0]) EXPECT_EQ("ui/pregame/effects/BRONZE", m_archive.asked[i]);
}

// The archive hands every bar of a phase the same highlight: only the last
// bar to unload deletes it, never twice.
TEST_F(MenuBarTest, TwoBarsShareTheHighlightAndTheLastOneDeletesIt) {
  Fill(4, 2);
  uiItemMenuBar second;
  second.SetMax(2);
  ASSERT_TRUE(second.LoadResources());
  m_bar.UnloadResources();
  EXPECT_TRUE(m_archive.deleted.empty());
  second.UnloadResources();
  EXPECT_EQ(1u, m_archive.deleted.size());
}

// --- title

class TitleTest : public FrontEndItemsTest {
 protected:
  void TearDown() override {
    delete uiItemTitle::s_instance;
    FrontEndItemsTest::TearDown();
  }
  // Glyph rectangles of one warped drawing: (left, width) each.
  std::vector<std::pair<float, float>> Draw(uiText2D& text, const char* from, const char* to, float time,
                                            bool order, bool squeeze) {
    m_device.Clear();
    text.RenderImmediateWithWarpEffect(from, to, mlVector2D(100, 300), 1.0f, time, order, squeeze);
    std::vector<std::pair<float, float>> out;
    for (const qlDeviceRect& r : m_device.rects) out.push_back({r.x0, r.x1 - r.x0});
    return out;
  }
};

TEST_F(TitleTest, LettersRollOneAfterAnotherAndTheRollEndsAfterPointThreeAndAStepPerLetter) {
  uiText2D text(&m_title.font);
  // ABC to VWXYZ left to right at 0.05 s: letters 0 to 3 have started.
  const auto at = Draw(text, "ABC", "VWXYZ", 0.05f, true, true);
  // Letter 0 (started 0.05 s ago: squeezed 1/3 of the way), 1, 2 (old
  // letters, squeezed less), 3 (no old letter: nothing), 4 not started (no
  // old letter: nothing).
  ASSERT_EQ(3u, at.size());
  EXPECT_NEAR(5.0f * (1 - 0.05f / 0.15f), at[0].second, 1e-3f);
  EXPECT_NEAR(5.0f * (1 - 0.035f / 0.15f), at[1].second, 1e-3f);
  EXPECT_NEAR(5.0f * (1 - 0.02f / 0.15f), at[2].second, 1e-3f);
  // Squeezed about its middle: letter 0 stays centred on its cell.
  EXPECT_NEAR(100.0f + 2.5f, at[0].first + at[0].second / 2, 1e-3f);
  // 0.15 s after its start a letter has no width; then the new letter grows.
  const auto later = Draw(text, "ABC", "VWXYZ", 0.2f, true, true);
  EXPECT_NEAR(5.0f * (0.2f / 0.15f - 1), later[0].second, 1e-3f);
  // All done at 0.3 + 0.015 per letter before the last: five full new letters.
  const auto done = Draw(text, "ABC", "VWXYZ", 0.3f + 0.015f * 4 + 0.001f, true, true);
  ASSERT_EQ(5u, done.size());
  for (const auto& g : done) EXPECT_FLOAT_EQ(5.0f, g.second);
  const auto notYet = Draw(text, "ABC", "VWXYZ", 0.3f + 0.015f * 4 - 0.01f, true, true);
  EXPECT_LT(notYet.back().second, 5.0f);
  // Right to left: the last letter starts first.
  const auto back = Draw(text, "ABCDE", "VWXYZ", 0.05f, false, true);
  EXPECT_FLOAT_EQ(5.0f, back[0].second);
  EXPECT_LT(back[4].second, 5.0f);
  // Without squeeze (the backdrop) a letter switches whole after 0.3 s.
  const auto plain = Draw(text, "AB", "VW", 0.29f, true, false);
  for (const auto& g : plain) EXPECT_FLOAT_EQ(5.0f, g.second);
}

TEST_F(TitleTest, LongTitlesAreDrawnSmallerAndCutAtForty) {
  const struct {
    int n;
    float scale;
  } ladder[] = {{3, 1.0f}, {16, 1.0f}, {17, 0.85f}, {19, 0.85f}, {20, 0.8f}, {23, 0.75f},
                {26, 0.7f}, {29, 0.65f}, {30, 0.65f}, {40, 0.65f}};
  uiText2D text(&m_title.font);
  for (const auto& c : ladder) {
    EXPECT_FLOAT_EQ(c.scale, uiText2D::SizeLadder(1.0f, c.n)) << c.n;
    const std::string s(size_t(c.n), 'A');
    const auto glyphs = Draw(text, s.c_str(), s.c_str(), 5.0f, true, true);
    ASSERT_FALSE(glyphs.empty());
    EXPECT_FLOAT_EQ(5.0f * c.scale, glyphs[0].second) << c.n;
  }
  const std::string longTitle(50, 'B');
  EXPECT_EQ(40u, Draw(text, longTitle.c_str(), longTitle.c_str(), 5.0f, true, true).size());
  uiItemTitle title;
  title.Load();
  title.RollLetters(zorString(longTitle.c_str()), true, false);
  EXPECT_EQ(40u, title.GetNewTitle().size());
  uiItemTitle::Unload();
}

TEST_F(TitleTest, RollingLooksUpLabelsAndTheNotAvailableKey) {
  m_table.Add("KEY_KIT_TITLE", "KIT");
  m_table.Add("KEY_NOT_AVAILABLE", "NONE");
  uiItemTitle title;
  title.Load();
  EXPECT_EQ(zorString("   "), title.GetNewTitle());
  title.RollLetters(zorString("KEY_KIT_TITLE"), true, true);
  EXPECT_EQ(zorString("   "), title.GetOldTitle());
  EXPECT_EQ(zorString("KIT"), title.GetNewTitle());
  title.RollLetters(zorString("KEY_NOT_AVAILABLE"), true, false);
  EXPECT_EQ(zorString("KIT"), title.GetOldTitle());
  EXPECT_EQ(zorString("NONE"), title.GetNewTitle());
  title.RollLetters(zorString("KEY_KIT_TITLE"), false, false);
  EXPECT_EQ(zorString("KEY_KIT_TITLE"), title.GetNewTitle());
  uiItemTitle::Unload();
}

TEST_F(TitleTest, TheBackdropFadesRestartsAndScrolls) {
  uiItemTitle title;
  title.Load();
  title.RollLetters(zorString("AB"), true, false);
  title.Update(0.1f);
  EXPECT_NEAR(0.25f, title.GetBackdropStyle().GetColor().a, 1e-5f);
  const float x = title.GetBackdropPosition().x;
  EXPECT_FLOAT_EQ(640.0f - 1.5f, x);
  title.Update(0.15f);  // past 0.2: the new title starts again from the right edge
  EXPECT_FLOAT_EQ(640.0f, title.GetBackdropPosition().x);
  EXPECT_NEAR(0.5f * 0.05f / 0.2f, title.GetBackdropStyle().GetColor().a, 1e-5f);
  title.Update(0.2f);
  EXPECT_FLOAT_EQ(0.5f, title.GetBackdropStyle().GetColor().a);
  // Scrolled its whole length off the left edge: back to 640. "AB" at 2.32
  // is 23.2 long; from 638.5 it takes 442 steps of 1.5 to pass -23.2.
  for (int i = 0; i < 441; ++i) title.Update(0.0f);
  EXPECT_FLOAT_EQ(-23.0f, title.GetBackdropPosition().x);
  title.Update(0.0f);
  EXPECT_FLOAT_EQ(640.0f, title.GetBackdropPosition().x);
  uiItemTitle::Unload();
}

TEST_F(TitleTest, TheSharedTitleLivesUntilItsLastItemLetsGo) {
  {
    uiItemWarpTitle a, b;
    a.LoadResources();
    b.LoadResources();
    ASSERT_NE(nullptr, a.GetTitle());
    EXPECT_EQ(a.GetTitle(), b.GetTitle());
    EXPECT_EQ(1, TitleReferences());
    a.UnloadResources();
    // The other item's screen still shows the title.
    EXPECT_EQ(b.GetTitle(), uiItemTitle::s_instance);
    ASSERT_NE(nullptr, uiItemTitle::s_instance);
    b.RollLetters(zorString("AB"), true, false);
    b.Update(0.5f);
    m_device.Clear();
    b.Render();
    EXPECT_FALSE(m_device.rects.empty());
    b.UnloadResources();
    EXPECT_EQ(nullptr, uiItemTitle::s_instance);
    EXPECT_EQ(0, TitleReferences());
    EXPECT_EQ(0, uiItemWarpTitle::GetTitleUsers());
    // A new load makes a new title.
    a.LoadResources();
    EXPECT_NE(nullptr, uiItemTitle::s_instance);
  }
  // The item deleted while holding it lets go too.
  EXPECT_EQ(nullptr, uiItemTitle::s_instance);
  EXPECT_EQ(0, TitleReferences());
}

// --- screen names

class ScreenNamesTest : public FrontEndItemsTest {
 protected:
  void SetUp() override {
    FrontEndItemsTest::SetUp();
    m_names.reset(new uiItemScreenNames);
    m_names->LoadResources();
    m_names->ExecTransition_MoveIn();
  }
  void TearDown() override {
    if (m_names->GetResourceCount() > 0) m_names->UnloadResources();
    m_names.reset();
    uiItemScreenNames::m_ActiveBlocks = 0;
    FrontEndItemsTest::TearDown();
  }
  static uiItemScreenNames::ScreenNameBlock& Block(int n) { return uiItemScreenNames::Block(n); }
  void Settle() {
    for (int i = 0; i < 30; ++i) m_names->Update(0.02f);
  }
  std::unique_ptr<uiItemScreenNames> m_names;
};

TEST_F(ScreenNamesTest, ThreeScreensMakeATrailOfTwoOldBlocksAndTheCurrentOne) {
  for (const char* s : {"AAAA", "BB", "CCC"}) {
    uiItemScreenNames::SetPushPopToScreen(zorString(s), false);
    uiItemScreenNames::SetBlock2ndTextLable(zorString(s).substr(0, 1), false);
    Settle();
  }
  ASSERT_EQ(3, uiItemScreenNames::m_ActiveBlocks);
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Kind_Old, Block(1).kind);
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Kind_Old, Block(2).kind);
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Kind_Current, Block(3).kind);
  EXPECT_FLOAT_EQ(50.0f, Block(1).outline[0].x);
  // An old block is as wide as its second text: one letter at half size.
  EXPECT_FLOAT_EQ(50.0f + 2.5f + 13.0f, Block(1).outline[5].x);
  EXPECT_FLOAT_EQ(Block(1).outline[5].x + 7.0f, Block(2).outline[0].x);
  EXPECT_FLOAT_EQ(Block(2).outline[5].x + 7.0f, Block(3).outline[0].x);
  // The current block is as wide as its label, with a point 10 further.
  EXPECT_FLOAT_EQ(Block(3).outline[0].x + 7.5f + 13.0f, Block(3).outline[5].x);
  EXPECT_FLOAT_EQ(Block(3).outline[5].x + 10.0f, Block(3).outline[4].x);
  EXPECT_EQ(zorString("CCC"), *Block(3).text.GetText());
  EXPECT_EQ(zorString("A"), *Block(1).text.GetText());
}

TEST_F(ScreenNamesTest, ANewLevelSlidesInFromTheLeftInAFifthOfASecond) {
  uiItemScreenNames::SetPushPopToScreen(zorString("AAAA"), false);
  uiItemScreenNames::ScreenNameBlock& b = Block(1);
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Slide_In, b.slide);
  EXPECT_FLOAT_EQ(-(3.0f + 20.0f + 10.0f), b.slideStartX);
  EXPECT_FLOAT_EQ(50.0f, b.slideTargetX);
  m_names->Update(0.1f);
  EXPECT_NEAR((50.0f - 33.0f) / 2.0f, b.outline[0].x, 1e-3f);
  m_names->Update(0.09f);
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Slide_In, b.slide);
  m_names->Update(0.02f);
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Slide_Still, b.slide);
  EXPECT_FLOAT_EQ(50.0f, b.outline[0].x);
}

TEST_F(ScreenNamesTest, GoingBackSlidesOnlyTheTopBlockOut) {
  for (const char* s : {"AA", "BB", "CC", "DD"}) {
    uiItemScreenNames::SetPushPopToScreen(zorString(s), false);
    Settle();
  }
  // Back to the first level in one call: only block 4 is marked.
  uiItemScreenNames::SetPushPopToScreen(zorString("AA"), false);
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Slide_Out, Block(4).slide);
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Slide_Still, Block(3).slide);
  Settle();
  EXPECT_EQ(3, uiItemScreenNames::m_ActiveBlocks);
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Kind_Hidden, Block(4).kind);
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Kind_Current, Block(3).kind);
  // Back to block 2's level: block 3 slides out and block 2 is current by the
  // time the slide ends.
  uiItemScreenNames::SetPushPopToScreen(zorString("BB"), false);
  m_names->Update(0.1f);
  EXPECT_EQ(3, uiItemScreenNames::m_ActiveBlocks);
  m_names->Update(0.11f);
  EXPECT_EQ(2, uiItemScreenNames::m_ActiveBlocks);
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Kind_Current, Block(2).kind);
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Kind_Old, Block(1).kind);
  // Pushing while a new block slides in leaves the one below old.
  uiItemScreenNames::SetPushPopToScreen(zorString("EE"), false);
  for (int i = 0; i < 12; ++i) {
    m_names->Update(0.02f);
    EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Kind_Old, Block(2).kind) << i;
  }
}

TEST_F(ScreenNamesTest, AnEleventhLevelIsRefused) {
  for (int i = 0; i < 11; ++i) uiItemScreenNames::PushBlock(zorString("L") + char('A' + i), false);
  EXPECT_EQ(10, uiItemScreenNames::m_ActiveBlocks);
  EXPECT_EQ(zorString("LJ"), uiItemScreenNames::GetBlockLable(10));
  EXPECT_EQ(uiItemScreenNames::ScreenNameBlock::Kind_Current, Block(10).kind);
}

TEST_F(ScreenNamesTest, AWideTrailIsDrawnShiftedAndTheFontIsBalanced) {
  EXPECT_EQ(1, WhiteReferences());
  const std::string wide(60, 'W');  // 60 letters of 5 at half size: 150 each
  for (int i = 0; i < 5; ++i) {
    uiItemScreenNames::SetPushPopToScreen(zorString(wide.c_str()) + char('A' + i), false);
    uiItemScreenNames::SetBlock2ndTextLable(zorString(wide.c_str()), false);
    Settle();
  }
  EXPECT_EQ(1, WhiteReferences());  // the block texts take no loads of their own
  const float tip = Block(5).outline[4].x;
  ASSERT_GT(tip, 640.0f - 25.0f);
  m_device.Clear();
  m_names->Render();
  // The front point 25 inside the right edge, put back after the frame.
  float rightmost = 0.0f;
  for (const RecordingDevice::Triangle& t : m_device.triangles)
    for (const qlScreenVertex& v : t.v) rightmost = std::max(rightmost, v.x);
  EXPECT_NEAR(640.0f - 25.0f, rightmost, 1e-3f);
  EXPECT_FLOAT_EQ(tip, Block(5).outline[4].x);
  m_names->UnloadResources();
  EXPECT_EQ(0, WhiteReferences());
}

// --- stat text and text set list

class StatTextTest : public FrontEndItemsTest {
 protected:
  void SetUp() override {
    FrontEndItemsTest::SetUp();
    m_stats.SetFontFile(zorString("univ14"));
    m_stats.SetTransition(zdTransition_MoveIn);
  }
  void TearDown() override {
    m_stats.SetTransition(zdTransition_Inactive);  // the font goes back before the fixture's fonts do
    FrontEndItemsTest::TearDown();
  }
  uiItemStatText m_stats;
};

TEST_F(StatTextTest, TheWindowRunsOverTheLinesAndWrapsToTheTop) {
  m_stats.SetTextString(zorString("L0\nL1\nL2\nL3\nL4\nL5\nL6\nL7"));
  ASSERT_EQ(7, m_stats.GetLineCount());
  const struct {
    int first;
    const char* departing;
    const char* window;
  } cases[] = {{0, "L0", "\nL1\nL2\nL3\nL4\nL5"},
               {1, "\nL1", "\nL2\nL3\nL4\nL5\nL6"},
               {2, "\nL2", "\nL3\nL4\nL5\nL6\nL7\n"},
               {3, "\nL3", "\nL4\nL5\nL6\nL7\nL0"},
               {7, "\nL7", "L0\nL1\nL2\nL3\nL4"}};
  for (const auto& c : cases) {
    m_stats.SetDisplayedText(c.first, 5);
    EXPECT_EQ(zorString(c.departing), m_stats.GetDepartingLine()) << c.first;
    EXPECT_EQ(zorString(c.window), *m_stats.GetText()) << c.first;
  }
  // No line feed after the first character: one blank, nothing departing.
  uiItemStatText single;
  single.SetTextString(zorString("\nOne line only"));
  EXPECT_EQ(0, single.GetLineCount());
  EXPECT_EQ(zorString(" "), *single.GetText());
  EXPECT_TRUE(single.GetDepartingLine().empty());
}

TEST_F(StatTextTest, ALineEveryThreeSecondsDriftingUpAndTheDepartingLineFadesPerUpdate) {
  m_stats.SetTextString(zorString("L0\nL1\nL2\nL3\nL4\nL5\nL6\nL7"));
  const float y = m_stats.GetOrigin().y;
  for (int i = 0; i < 3; ++i) m_stats.Update(1.0f);
  EXPECT_EQ(0, m_stats.GetCurrentLine());  // 3.0 is not past three seconds
  EXPECT_FLOAT_EQ(y + 30.0f, m_stats.GetOrigin().y);
  m_stats.Update(0.25f);
  EXPECT_EQ(1, m_stats.GetCurrentLine());
  EXPECT_FLOAT_EQ(y, m_stats.GetOrigin().y);
  EXPECT_FLOAT_EQ(0.7f, m_stats.GetDepartingStyle().GetColor().a);
  // 93 updates of any length fade it nearly out; the 94th ends at 0, not below.
  for (int i = 0; i < 93; ++i) m_stats.Update(0.001f);
  EXPECT_GT(m_stats.GetDepartingStyle().GetColor().a, 0.0f);
  EXPECT_LT(m_stats.GetDepartingStyle().GetColor().a, 0.01f);
  m_stats.Update(0.001f);
  EXPECT_EQ(0.0f, m_stats.GetDepartingStyle().GetColor().a);
  // After the last first line the cycle starts again at 0.
  for (int line = 2; line <= 8; ++line) m_stats.Update(3.5f);
  EXPECT_EQ(0, m_stats.GetCurrentLine());
  // A new text starts at line 0 with the drift undone.
  m_stats.Update(1.0f);
  m_stats.SetTextString(zorString("A\nB"));
  EXPECT_NEAR(y, m_stats.GetOrigin().y, 0.01f);  // a hundred small steps added up in floats
  EXPECT_EQ(0.0f, m_stats.GetLineTimer());
}

class SetListProbe : public uiItemTextSetList {
 public:
  void SetResponse(zdInput input, const char* text) {
    delete[] m_responses[input - 1];
    m_responses[input - 1] = zdCopyText(zorString(text));
  }
};

TEST_F(FrontEndItemsTest, ATextSetListStepsAndWrapsAndStillAnswersWithItsResponses) {
  m_table.Add("KEY_A", "Alpha");
  m_table.Add("KEY_B", "Bravo");
  m_table.Add("KEY_C", "Charlie");
  SetListProbe list;
  list.SetFontFile(zorString("univ14"));
  list.SetResponse(zdInput_Left, "Prev");
  list.SetResponse(zdInput_Right, "Next");
  list.m_entries = {zorString("KEY_A"), zorString("KEY_B"), zorString("KEY_C")};
  list.m_lastIndex = 2;
  list.SetTransition(zdTransition_MoveIn);
  EXPECT_EQ(zorString("Alpha"), *list.GetText());
  EXPECT_STREQ("Prev", list.ProcessInput(zdInput_Left, zdPlayer_1));
  EXPECT_EQ(zorString("Charlie"), *list.GetText());
  EXPECT_STREQ("Next", list.ProcessInput(zdInput_Right, zdPlayer_1));
  EXPECT_EQ(zorString("Alpha"), *list.GetText());
  list.ProcessInput(zdInput_Right, zdPlayer_1);
  EXPECT_EQ(zorString("Bravo"), *list.GetText());
  // Plain texts; an empty list (or a last index past it) shows nothing new.
  list.m_entriesAreLabels = false;
  list.m_entries = {zorString("KEY_A")};
  list.ProcessInput(zdInput_Left, zdPlayer_1);
  EXPECT_EQ(zorString("KEY_A"), *list.GetText());
  list.ProcessInput(zdInput_Left, zdPlayer_1);  // index 2: no entry there
  EXPECT_EQ(zorString("KEY_A"), *list.GetText());
  list.m_entries.clear();
  list.SetTransition(zdTransition_Inactive);
  list.SetTransition(zdTransition_MoveIn);
  list.ProcessInput(zdInput_Right, zdPlayer_1);
  EXPECT_EQ(zorString("KEY_A"), *list.GetText());
  list.SetTransition(zdTransition_Inactive);
}

// --- background image

class TileArchive : public qlTextureArchiveSimple {
 public:
  qlTexture* GetTexture(const char* name) override {
    asked.push_back(name);
    for (const std::string& m : missing)
      if (m == name) return nullptr;
    textures.emplace_back(new SizedTexture(256, name == flat ? 0 : 256));
    return textures.back().get();
  }
  std::vector<std::string> asked;
  std::vector<std::string> missing;
  std::string flat;
  std::vector<std::unique_ptr<SizedTexture>> textures;
};

TEST_F(FrontEndItemsTest, TheBackgroundAsksForSixTilesOnceAndPlacesThemThreeByTwo) {
  TileArchive archive;
  archive.missing = {"menu_04"};
  uiItemBGImage image;
  image.SetTextureFilename(zorString("menu"));
  image.ExecTransition_MoveIn();
  image.ExecTransition_MoveIn();  // moved in again without going inactive
  EXPECT_EQ((std::vector<std::string>{"menu_00", "menu_01", "menu_02", "menu_03", "menu_04", "menu_05"}),
            archive.asked);
  EXPECT_EQ(nullptr, image.GetTile(4));
  ASSERT_NE(nullptr, image.GetTile(5));
  const qlScreenVertex* t4 = image.GetTileCorners(4);
  EXPECT_EQ(256.0f, t4[0].x);
  EXPECT_EQ(256.0f, t4[0].y);
  EXPECT_EQ(512.0f, t4[1].x);
  EXPECT_EQ(512.0f, t4[1].y);
  EXPECT_EQ(1.0f, t4[1].u);
  EXPECT_EQ(0xFFFFFFFFu, t4[0].colour);
  m_device.Clear();
  image.Render();
  EXPECT_EQ(6u, m_device.rects.size());
  ASSERT_EQ(3u, m_device.states.size());
  EXPECT_EQ((std::vector<std::string>{"6=3", "7=1", "6=0"}), m_device.states);
  // Two loads: the first unload keeps the tiles, the last forgets them.
  image.ExecTransition_Inactive();
  EXPECT_NE(nullptr, image.GetTile(5));
  image.ExecTransition_Inactive();
  EXPECT_EQ(nullptr, image.GetTile(5));
  EXPECT_EQ(0, image.GetResourceCount());
}

TEST_F(FrontEndItemsTest, BackgroundTilesWithoutAnArchiveOrWithNoHeightAreFatal) {
  {
    TileArchive archive;
    archive.flat = "menu_02";
    uiItemBGImage image;
    image.SetTextureFilename(zorString("menu"));
    EXPECT_FATAL(image.LoadResources(), "Texture load failed");
  }
  uiItemBGImage image;
  EXPECT_FATAL(image.LoadResources(), "uiItemBGImage::loadImage -- Invalid texture archive.");
}

// --- time-outs

class TimeoutProbe : public uiItemTimeout {
 public:
  void SetResponse(zdInput input, const char* text) {
    delete[] m_responses[input - 1];
    m_responses[input - 1] = zdCopyText(zorString(text));
  }
};

TEST_F(FrontEndItemsTest, ATimeoutCountsDownAndAnswersSelectOrItsEnd) {
  TimeoutProbe t;
  t.SetResponse(zdInput_Select, "$Next");
  t.SetTimeout(2.0f);
  t.ExecTransition_MoveIn();
  EXPECT_STREQ("$Next", t.ProcessInput(zdInput_Select, zdPlayer_1));  // before it runs out too
  EXPECT_EQ(nullptr, t.ProcessInput(zdInput_Left, zdPlayer_1));
  EXPECT_EQ(nullptr, t.ProcessInput(zdInput_None, zdPlayer_1));
  t.Update(1.5f);
  EXPECT_FALSE(t.Done());
  EXPECT_FLOAT_EQ(0.5f, t.GetTimeLeft());
  t.Update(0.5f);  // at zero it has run out
  EXPECT_TRUE(t.Done());
  EXPECT_STREQ("$Next", t.ProcessInput(zdInput_None, zdPlayer_1));
  t.ExecTransition_MoveIn();  // a move-in starts it again
  EXPECT_FALSE(t.Done());
  EXPECT_FLOAT_EQ(2.0f, t.GetTimeLeft());
}

class TitleTimeoutProbe : public uiItemTitleTimeout {
 public:
  TitleTimeoutProbe() {
    for (zdInput i : {zdInput_Select, zdInput_Cancel}) {
      delete[] m_responses[i - 1];
      m_responses[i - 1] = zdCopyText(zorString(i == zdInput_Select ? "$MainMenu" : "$Attract"));
    }
  }
};

class AttractProbe : public mgMetaGame {
 public:
  int32_t GetType() const override { return 3; }
  void LoadRaces() override {}
  void Startup() override { ++starts; }
  int starts = 0;
};

TEST_F(FrontEndItemsTest, TheTitleTimeoutCountsOnlyInAttractModeAndADiscDemoStartsItAtOnce) {
  shGameConfig config;
  mgMetaGameManager manager;
  AttractProbe* attract = new AttractProbe;
  manager.AddMetaGame(attract);
  TitleTimeoutProbe t;
  t.SetTimeout(1.0f);
  t.ExecTransition_MoveIn();
  config.m_activeSetting.m_enableAttractMode = false;
  t.Update(2.0f);
  EXPECT_FALSE(t.Done());
  config.m_activeSetting.m_enableAttractMode = true;
  t.Update(0.5f);
  EXPECT_FALSE(t.Done());
  // No pads: nothing pressed, not run out.
  EXPECT_EQ(nullptr, t.ProcessInput(zdInput_None, zdPlayer_1));
  EXPECT_EQ(0, attract->starts);
  // A disc's attract demo: at once, without any input system to read.
  m_links.playMode = 1;
  EXPECT_STREQ("$Attract", t.ProcessInput(zdInput_None, zdPlayer_1));
  EXPECT_EQ(1, attract->starts);
  EXPECT_EQ(3, manager.GetCurrentType());
  m_links.playMode = 0;
  // Run out: the screen state flips and attract mode starts over the current game.
  uiSystem ui;
  t.Update(0.5f);
  ASSERT_TRUE(t.Done());
  EXPECT_STREQ("$Attract", t.ProcessInput(zdInput_None, zdPlayer_1));
  EXPECT_EQ(2, attract->starts);
  EXPECT_TRUE(ui.m_screenStateA);
}


// The title input set on scripted pads: Cross is flag 0x1, Circle 0x2.
class TitleTimeoutPads : public InputHostTest {
 protected:
  void SetUp() override {
    InputHostTest::SetUp();
    InputWriteHostFile(m_root + "/ctrlps2.txt", InputReadHostFile(std::string(Z8_SOURCE_DIR) + "/data/ctrlps2.txt"));
  }
  // The first answer within a few frames of pressing the button on port 0.
  const char* PressOnTitle(const char* button, TitleTimeoutProbe& t, reInputSystem& input) {
    PadScript(0, (std::string("plug dualshock2\nframe 2\npress ") + button + "\n").c_str());
    input.Startup();
    // Every port on player 1 until the title maps them.
    const rePortMap one[4] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}};
    input.SetUpPlayerPortMapping(one, 4);
    t.ExecTransition_MoveIn();
    const char* answer = nullptr;
    for (int f = 0; f < 5 && !answer; ++f) {
      input.Update();
      NextFrame();
      answer = t.ProcessInput(zdInput_None, zdPlayer_None);
    }
    return answer;
  }
};

TEST_F(TitleTimeoutPads, CrossOnAnyPadMapsThePortsAndSelects) {
  reInputSystem input;
  TitleTimeoutProbe t;
  EXPECT_STREQ("$MainMenu", PressOnTitle("Cross", t, input));
  // Player 1 on ports 0 and 2, player 2 on ports 1 and 3.
  EXPECT_EQ(2, input.GetNumPorts(1));
  EXPECT_EQ(2, input.GetNumPorts(2));
  EXPECT_EQ(2, input.GetNumPlayers());
  EXPECT_NE(input.GetPort(1, 1), input.GetPort(2, 1));
  EXPECT_NE(input.GetPort(1, 2), input.GetPort(2, 2));
  EXPECT_EQ(uiItemTitleTimeout::c_titleInputSet, input.GetPeripheralConfig(1));
  t.ExecTransition_MoveOut();
  EXPECT_EQ(0, input.GetPeripheralConfig(1));
  input.Shutdown();
}

TEST_F(TitleTimeoutPads, ADiscAttractDemoStartsWithoutReadingThePads) {
  ScriptedLinks links;
  links.playMode = 1;
  uiGameLinks::Install(&links);
  reInputSystem input;
  TitleTimeoutProbe t;
  // Cross is down, but the demo plays itself: the cancel answer, no mapping.
  EXPECT_STREQ("$Attract", PressOnTitle("Cross", t, input));
  EXPECT_EQ(4, input.GetNumPorts(1));
  EXPECT_EQ(1, input.GetNumPlayers());
  uiGameLinks::Install(nullptr);
  input.Shutdown();
}

TEST_F(TitleTimeoutPads, CircleTimesOutOnlyWithTheShowSwitch) {
  for (bool show : {false, true}) {
    SCOPED_TRACE(show);
    TearDown();
    SetUp();
    shGameConfig config;
    config.m_activeSetting.m_enableE3Config = show;
    reInputSystem input;
    TitleTimeoutProbe t;
    const char* answer = PressOnTitle("Circle", t, input);
    EXPECT_EQ(show, t.Done());
    if (show)
      EXPECT_STREQ("$Attract", answer);
    else
      EXPECT_EQ(nullptr, answer);
    input.Shutdown();
  }
}

// A layout of the kit's own that names the items by their registered types
// over the pre-game dictionary: each reads its fields.
const char* const c_kitLayout =
    "3506\n~IncludedFiles\n{\n\t\"PREGAME.tmd\"\n}\n~FileDictionary\n{\n"
    "\t~Screen\n\t{\n\t\t\"m_Name\"\n\t\t\"m_DefaultFocus\"\n\t\t\"m_TransInSpeed\"\n\t\t\"m_TransOutSpeed\"\n\t}\n"
    "\t~UIScreen\n\t{\n\t\t\":Screen\"\n\t\t\"m_confirm\"\n\t\t\"m_cancel\"\n\t\t\"m_back\"\n"
    "\t\t\"m_TransOutSpeedSelect\"\n\t\t\"m_TransOutSpeedCancel\"\n\t}\n"
    "\t~Item\n\t{\n\t\t\"m_Name\"\n\t\t\"Parent_Screen_Name\"\n\t\t\"m_Flag\"\n\t}\n"
    "\t~ItemActive\n\t{\n\t\t\":Item\"\n\t\t\"m_UpResponse\"\n\t\t\"m_DownResponse\"\n\t\t\"m_LeftResponse\"\n"
    "\t\t\"m_RightResponse\"\n\t\t\"m_SelectResponse\"\n\t\t\"m_CancelResponse\"\n\t}\n"
    "\t~UIItemBGImage\n\t{\n\t\t\":Item\"\n\t\t\"m_textureFilename\"\n\t}\n"
    "\t~UIItemTimeout\n\t{\n\t\t\":ItemActive\"\n\t\t\"m_timeout\"\n\t}\n"
    "\t~uiItemTitleTimeout\n\t{\n\t\t\":UIItemTimeout\"\n\t}\n"
    "\t~UIItemMenuBar\n\t{\n\t\t\":Item\"\n\t}\n"
    "}\n~Instances\n{\n"
    "\t~UIScreen\n\t{\n\t\tObjectId:       1\n\t\tNotDefault \"Kit\"\n"
    "\t\tDefault\n\t\tDefault\n\t\tDefault\n\t\tDefault\n\t\tDefault\n\t\tDefault\n\t\tDefault\n\t\tDefault\n\t}\n"
    "\t~UIItemBGImage\n\t{\n\t\tObjectId:       2\n\t\tNotDefault \"Back\"\n\t\tNotDefault \"Kit\"\n\t\tDefault\n"
    "\t\tNotDefault \"kit\"\n\t}\n"
    "\t~uiItemTitleTimeout\n\t{\n\t\tObjectId:       3\n\t\tNotDefault \"Timer\"\n\t\tNotDefault \"Kit\"\n\t\tDefault\n"
    "\t\tDefault\n\t\tDefault\n\t\tDefault\n\t\tDefault\n\t\tNotDefault \"$Next\"\n\t\tNotDefault \"$Attract\"\n"
    "\t\tNotDefault 600\n\t}\n"
    "\t~UIItemMenuBar\n\t{\n\t\tObjectId:       4\n\t\tNotDefault \"Bar\"\n\t\tNotDefault \"Kit\"\n\t\tDefault\n\t}\n"
    "}\n";

TEST_F(FrontEndItemsTest, ALayoutNamesTheItemsByTypeAndTheyReadTheirFields) {
  for (bool show : {false, true}) {
    SCOPED_TRACE(show);
    tjDictionaryManager::RemoveAllDictionaries();
    shGameConfig config;
    config.m_activeSetting.m_enableZumpaAttractMode = show;
    PutSource("data/UI/PREGAME.tmd", "UI/PREGAME.tmd");
    Put("UI/KIT.tdb", c_kitLayout);
    uiSystem ui;
    ui.Startup(nullptr);
    zdFactory<zdScreen> screens;
    screens.AddMethod(new NamedMethod<zdScreen, zdScreen>("UIScreen"));
    zdSystem system(ui.GetItemFactory(), &screens);
    ASSERT_TRUE(system.LoadTrumelDBFile(zorString("UI/KIT.tdb"), true));
    zdScreen* kit = system.GetScreen(zorString("Kit"));
    ASSERT_NE(nullptr, kit);
    auto* back = dynamic_cast<uiItemBGImage*>(kit->GetItem("Back"));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(zorString("kit"), back->GetTextureFilename());
    auto* timer = dynamic_cast<uiItemTitleTimeout*>(kit->GetItem("Timer"));
    ASSERT_NE(nullptr, timer);
    // The show configuration makes the title time-out five seconds.
    EXPECT_EQ(show ? 5.0f : 600.0f, timer->GetTimeout());
    EXPECT_STREQ("$Next", timer->GetResponse(zdInput_Select));
    EXPECT_STREQ("$Attract", timer->GetResponse(zdInput_Cancel));
    EXPECT_NE(nullptr, dynamic_cast<uiItemMenuBar*>(kit->GetItem("Bar")));
  }
}

// --- creators and names

struct Counted {
  static int& Constructed() {
    static int n = 0;
    return n;
  }
  Counted() { ++Constructed(); }
};

struct Refused : zdItem, Counted {
  static const char* const Type;
  void Update(float) override {}
  void Render() override {}
  static void* operator new(size_t, const std::nothrow_t&) noexcept { return nullptr; }
  static void operator delete(void* p) { ::operator delete(p); }
};
const char* const Refused::Type = "Refused";

TEST_F(FrontEndItemsTest, ACreatorThatGetsNoMemoryReturnsNullWithoutConstructing) {
  zdFactory<zdItem> factory;
  zdAddFactoryMethod<Refused>(factory);
  Counted::Constructed() = 0;
  EXPECT_EQ(nullptr, factory.Create(zorString("Refused")));
  EXPECT_EQ(0, Counted::Constructed());
}

TEST_F(FrontEndItemsTest, TheItemsRegisterOnceUnderTheirExactNames) {
  uiSystem ui;
  ui.Startup(nullptr);
  zdFactory<zdItem>& items = *ui.GetItemFactory();
  const struct {
    const char* name;
    const char* type;
  } names[] = {{"uiItemStatText", "UIItemText"},        {"UIItemTextSetList", "UIItemText"},
               {"UIItemBGImage", "UIItemBGImage"},      {"UIItemTimeout", "UIItemTimeout"},
               {"uiItemTitleTimeout", "UIItemTimeout"}, {"UIItemScreenTitle", "Item"},
               {"UIItemScreenNames", "Item"},           {"UIItemMenuBar", "Item"}};
  for (const auto& n : names) {
    std::unique_ptr<zdItem> item(items.Create(zorString(n.name)));
    ASSERT_NE(nullptr, item) << n.name;
    EXPECT_STREQ(n.type, item->GetType()) << n.name;
    std::unique_ptr<zdItem> second(items.Create(zorString(n.name)));
    EXPECT_NE(item.get(), second.get());
  }
  // Names compare exactly: the upper-case spelling of a lower-case name finds nothing.
  EXPECT_EQ(nullptr, items.Create(zorString("UIItemStatText")));
  EXPECT_EQ(nullptr, items.Create(zorString("UIItemTitleTimeout")));
  // Registering again keeps one creator, the new one.
  zdFactoryMethodBase<zdItem>* first = items.GetMethod(zorString("UIItemMenuBar"));
  const size_t count = items.GetMethods().size();
  AddFactoryMethod_uiItemMenuBar(items);
  EXPECT_EQ(count, items.GetMethods().size());
  EXPECT_NE(first, items.GetMethod(zorString("UIItemMenuBar")));
}

}  // namespace
