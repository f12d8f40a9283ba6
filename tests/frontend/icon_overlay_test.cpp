// The card banners: their layout around the message, how a banner is drawn
// and its bands scroll, and when each shows: the busy banners while forced
// or while the facade works, the success banners for 60 drawn frames after
// a busy banner went off with the facade idle, and never after a banner that
// was only forced on.
#include "frontend/UI_IconOverlay.h"
#include "tests/ui/game_ui_fixture.h"

namespace {

class IconOverlayTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    m_table.Add("KEY_SC_AUTOSAVINGICON", "abc");
    m_table.Add("KEY_SC_AUTOLOADING", "abcdefghij");
    m_table.Add("KEY_SC_SAVEOK", "ab");
    m_table.Add("KEY_SC_LOADOK", "ab");
  }
  // Renders each banner once in the executors' order.
  void Frame(uiIconOverlay* const* banners) {
    for (int i = 0; i < 4; ++i) banners[i]->Render();
  }
};

TEST_F(IconOverlayTest, ThePanelGrowsWithTheMessageAroundTheCentre) {
  uiAutoSaveOverlay save;    // "abc": 15 wide
  uiAutoLoadOverlay load;    // "abcdefghij": 50 wide
  const struct {
    const uiIconOverlay* banner;
    float L;
  } cases[] = {{&save, 15.0f}, {&load, 50.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.L);
    const uiIconOverlay& b = *c.banner;
    EXPECT_FLOAT_EQ(320.0f - c.L / 2.0f, b.GetTextPosition().x);
    EXPECT_FLOAT_EQ(108.0f, b.GetTextPosition().y);
    EXPECT_FLOAT_EQ(c.L + 24.0f, b.GetEdge(2) - b.GetEdge(1));
    EXPECT_FLOAT_EQ(320.0f, (b.GetEdge(1) + b.GetEdge(2)) / 2.0f);
    EXPECT_FLOAT_EQ(16.0f, b.GetEdge(1) - b.GetEdge(0));
    EXPECT_FLOAT_EQ(16.0f, b.GetEdge(3) - b.GetEdge(2));
    const float x0 = b.GetEdge(0), x3 = b.GetEdge(3), H = (x3 - x0) / 2.0f;
    const float xs[6] = {x0, x3 - 10, x3, x0 + 10, x0, x3 - 10}, ys[6] = {127, 127, 116, 116, 106, 106};
    for (int i = 0; i < 6; ++i) {
      EXPECT_FLOAT_EQ(xs[i], b.GetBandVertex(i).x) << i;
      EXPECT_FLOAT_EQ(ys[i], b.GetBandVertex(i).y) << i;
      EXPECT_FLOAT_EQ(1.0f - xs[i] / H, b.GetBandVertex(i).u) << i;
    }
    EXPECT_FLOAT_EQ(0.3125f, b.GetBandVertex(1).v);
    EXPECT_FLOAT_EQ(0.4921875f, b.GetBandVertex(2).v);
    EXPECT_FLOAT_EQ(0.671875f, b.GetBandVertex(5).v);
  }
}

TEST_F(IconOverlayTest, ABannerIsThreePanelSlicesAndTwoBandsWithBlendingOff) {
  uiAutoSaveOverlay save;
  save.SetForcedVisible(true);
  for (int blend : {2, 5}) {
    SCOPED_TRACE(blend);
    m_device.Clear();
    m_device.values[8] = blend;
    save.Render();
    ASSERT_EQ(3u, m_device.rects.size());
    const float edges[4] = {save.GetEdge(0), save.GetEdge(1), save.GetEdge(2), save.GetEdge(3)};
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(edges[i], m_device.rects[i].x0) << i;
      EXPECT_FLOAT_EQ(edges[i + 1], m_device.rects[i].x1) << i;
      EXPECT_FLOAT_EQ(448.0f - 127.0f, m_device.rects[i].y0) << i;
      EXPECT_FLOAT_EQ(448.0f - 95.0f, m_device.rects[i].y1) << i;
    }
    EXPECT_EQ(4u + 2u * 3u, m_device.triangles.size());  // two four-cornered bands, then "abc"
    std::vector<std::string> states;
    for (const std::string& s : m_device.states)
      if (s.compare(0, 2, "8=") == 0 || s.compare(0, 2, "6=") == 0) states.push_back(s);
    // What the text sets afterwards is its own.
    const std::vector<std::string> expected =
        blend == 5 ? std::vector<std::string>{"6=2", "6=0"} : std::vector<std::string>{"8=5", "6=2", "6=0", "8=2"};
    ASSERT_LE(expected.size(), states.size());
    EXPECT_EQ(expected, std::vector<std::string>(states.begin(), states.begin() + long(expected.size())))
        << "state 8 is written back only when it was changed";
  }
}

TEST_F(IconOverlayTest, TheBandsScrollAndWrapByThreeOncePastIt) {
  uiAutoSaveOverlay save;
  save.SetForcedVisible(true);
  float u = save.GetBandVertex(0).u;
  const float offset = save.GetBandVertex(3).u - u;
  int wraps = 0;
  for (int frame = 0; frame < 200; ++frame) {
    save.Render();
    const float now = save.GetBandVertex(0).u;
    const float step = u > 3.0f ? 0.08f - 3.0f : 0.08f;
    EXPECT_NEAR(u + step, now, 1e-4f) << frame;
    EXPECT_NEAR(offset, save.GetBandVertex(3).u - now, 1e-4f) << "all six move together";
    wraps += u > 3.0f;
    u = now;
  }
  EXPECT_GE(wraps, 1);
}

TEST_F(IconOverlayTest, SuccessFollowsOnlyAFacadeSeenBusyThenIdle) {
  uiAutoSaveOverlay save;
  uiAutoLoadOverlay load;
  uiSaveSuccessOverlay saved;
  uiLoadSuccessOverlay loaded;
  uiIconOverlay* const banners[4] = {&save, &load, &saved, &loaded};
  // A script of frames: the facade's status, whether the auto-save banner is
  // forced, and what is drawn (save, load, saved, loaded).
  struct Step {
    int frames;
    int status;
    bool forced;
    const char* shown;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"forced only", {{30, 0, true, "1000"}, {1, 0, false, "0000"}, {5, 0, false, "0000"}}},
      // The success banner starts in the frame the busy one goes: it is drawn after it.
      {"saved", {{3, 2, false, "1000"}, {60, 0, false, "0010"}, {1, 0, false, "0000"}}},
      {"forced while saving", {{2, 0, true, "1000"}, {2, 2, true, "1000"}, {60, 0, false, "0010"},
                               {1, 0, false, "0000"}}},
      {"failed", {{3, 2, false, "1000"}, {1, 5, false, "0000"}, {2, 0, false, "0000"}}},
      {"loaded", {{3, 1, false, "0100"}, {60, 0, false, "0001"}, {1, 0, false, "0000"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int frame = 0;
    for (const Step& s : c.steps) {
      for (int f = 0; f < s.frames; ++f, ++frame) {
        ScriptedFacade::Status() = s.status;
        save.SetForcedVisible(s.forced);
        std::string shown;
        for (uiIconOverlay* b : banners) {
          m_device.Clear();
          b->Render();
          shown += m_device.rects.empty() ? '0' : '1';
        }
        ASSERT_EQ(s.shown, shown) << "frame " << frame;
      }
    }
    ScriptedFacade::Status() = 0;
  }
}

TEST_F(IconOverlayTest, AForcedSuccessBannerCountsBelowZeroAndGoesAtOnce) {
  uiSaveSuccessOverlay saved;
  saved.SetForcedVisible(true);
  for (int i = 0; i < 3; ++i) saved.Render();
  EXPECT_FLOAT_EQ(-3.0f, saved.GetFramesLeft());
  saved.SetForcedVisible(false);
  EXPECT_FALSE(saved.IsShown());
  m_device.Clear();
  saved.Render();
  EXPECT_TRUE(m_device.rects.empty());
}

TEST_F(IconOverlayTest, EachBannerIsItsClassesOneInstance) {
  {
    uiAutoSaveOverlay save;
    uiSaveSuccessOverlay saved;
    EXPECT_EQ(&save, uiAutoSaveOverlay::s_instance);
    EXPECT_EQ(&saved, uiSaveSuccessOverlay::s_instance);
    EXPECT_EQ(nullptr, uiAutoLoadOverlay::s_instance);
    EXPECT_EQ(zorString("abc"), save.GetMessage());
  }
  EXPECT_EQ(nullptr, uiAutoSaveOverlay::s_instance);
  EXPECT_EQ(nullptr, uiSaveSuccessOverlay::s_instance);
  EXPECT_EQ(0, FontReferences()) << "each banner lets its font go";
}

}  // namespace
