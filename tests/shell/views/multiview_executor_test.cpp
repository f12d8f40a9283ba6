// The multi-view executor: view slots, activation, the screen layout and the
// order of the view and heads-up-display passes.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_DisplayListManager.h"
#include "shell/views/SH_MultiViewExecutor.h"
#include "view/game/GX_View.h"
#include "graphics/ps2/display/display_test_util.h"
#include "z8_fatal.h"

namespace {

// A device with a 640 x 448 display and an optional render scheme.
class LayoutDevice : public qlRenderDeviceBase {
 public:
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo m;
    m.width = 640;
    m.height = 448;
    return m;
  }
  qlRenderScheme* GetRenderScheme() override { return m_scheme; }
  qlRenderScheme* m_scheme = nullptr;
};

// A supersampling scheme that records the downsample.
class RecordingScheme : public qlSupersamplingRenderScheme {
 public:
  explicit RecordingScheme(std::string* log) : qlSupersamplingRenderScheme(64, 32, 32, 32, 24, 1.0f, 2.0f), m_log(log) {}
  void DownsampleToFrontBuffer() override { *m_log += "down "; }
  std::string* m_log;
};

class RecordingView : public gxView {
 public:
  RecordingView(reDisplayListManager& lists, std::string* log) : gxView(nullptr, lists), m_log(log) {}
  void Render(qlSceneNode*) override {
    *m_log += "view" + std::to_string(GetViewID()) + "@" + std::to_string(s_currentRenderViewID) + " ";
  }
  void RenderHeadsUpDisplay() override {
    *m_log += "hud" + std::to_string(GetViewID()) + "@" + std::to_string(s_currentRenderViewID) + " ";
  }
  void Shutdown() override { *m_log += "shutdown" + std::to_string(GetViewID()) + " "; }
  std::string* m_log;
};

class MultiView : public testing::Test {
 protected:
  MultiView() : m_lists(0, false) {}
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    m_executor.Startup();
    for (int i = 0; i < 2; ++i) {
      m_views[i] = new RecordingView(m_lists, &m_log);
      m_executor.AddView(m_views[i]);
    }
  }
  void TearDown() override { m_executor.Shutdown(); }
  qlDeviceRect Rect(int i) const { return m_views[i]->GetViewport()->GetScreenRect(); }
  void ExpectRect(int i, float x0, float y0, float x1, float y1) const {
    const qlDeviceRect r = Rect(i);
    EXPECT_EQ(x0, r.x0) << "view " << i;
    EXPECT_EQ(y0, r.y0) << "view " << i;
    EXPECT_EQ(x1, r.x1) << "view " << i;
    EXPECT_EQ(y1, r.y1) << "view " << i;
  }

  LayoutDevice m_device;
  reDisplayListManager m_lists;
  shMultiViewExecutor m_executor;
  RecordingView* m_views[2] = {nullptr, nullptr};
  std::string m_log;
};

TEST_F(MultiView, ViewsTakeTheScreenOrItsHalvesAsTheyAreActivated) {
  EXPECT_EQ(0, m_views[0]->GetViewID());
  EXPECT_EQ(1, m_views[1]->GetViewID());
  EXPECT_NE(nullptr, m_executor.GetScene());
  m_executor.ActivateView(1);
  ExpectRect(1, 0, 0, 640, 448);
  m_executor.ActivateView(0);
  m_executor.ActivateView(0);  // already active: no second count
  EXPECT_EQ(2, m_executor.GetActiveViewCount());
  ExpectRect(0, 0, 0, 640, 224);
  ExpectRect(1, 0, 224, 640, 448);
  m_executor.DeactivateView(0);
  m_executor.DeactivateView(0);  // inactive: nothing
  EXPECT_EQ(1, m_executor.GetActiveViewCount());
  ExpectRect(1, 0, 0, 640, 448);
  EXPECT_FALSE(m_views[0]->IsActive());
}

TEST_F(MultiView, OnlyActiveViewsRenderEachWithItsIdCurrent) {
  m_executor.ActivateView(1);
  m_executor.RenderViews(nullptr);
  EXPECT_EQ("view1@1 ", m_log) << "no HUD pass without a supersampling scheme";
  EXPECT_EQ(-1, gxView::s_currentRenderViewID);
  EXPECT_EQ(-1, m_executor.GetCurrentView());
}

TEST_F(MultiView, ShutdownEndsAndDeletesBothViewsAndTheScene) {
  m_executor.Shutdown();
  EXPECT_EQ("shutdown0 shutdown1 ", m_log);
  EXPECT_EQ(nullptr, m_executor.GetScene());
  EXPECT_EQ(nullptr, m_executor.GetView(0));
  EXPECT_FALSE(m_executor.IsStarted());
}

using MultiViewDeath = MultiView;

TEST_F(MultiViewDeath, BadViewRequestsAreFatal) {
  EXPECT_FATAL(m_executor.ActivateView(2), "Tried to activate view outside valid view range -- \\[2, max is 2\\]");
  EXPECT_FATAL(m_executor.ActivateView(-1), "Tried to activate view outside valid view range -- \\[-1, max is 2\\]");
  EXPECT_FATAL(m_executor.DeactivateView(5), "DeactivateView called with an invalid viewID -- \\[5, max is 2\\]");
  EXPECT_FATAL(m_executor.AddView(new RecordingView(m_lists, &m_log)), "holds 2 views, this would be view 2");
  shMultiViewExecutor unstarted;
  EXPECT_FATAL(unstarted.ActivateView(0), "Must call Startup\\(\\) before this function.");
  shMultiViewExecutor empty;
  empty.Startup();
  EXPECT_FATAL(empty.ActivateView(1), "No view with ID 1 has been created.");
  empty.Shutdown();
}

// On the console device with a supersampling scheme.
class SupersampledViews : public DisplayTest {
 protected:
  SupersampledViews() : m_lists(0, false) {}
  void SetUp() override {
    DisplayTest::SetUp();
    SelectMode(qlPS2DisplayMode_640x224_NTSC);
    m_scheme = new RecordingScheme(&m_log);
    UseScheme(m_scheme);
    m_executor.Startup();
    for (int i = 0; i < 2; ++i) m_executor.AddView(new RecordingView(m_lists, &m_log));
  }
  void TearDown() override {
    m_executor.Shutdown();
    DisplayTest::TearDown();
  }
  reDisplayListManager m_lists;
  shMultiViewExecutor m_executor;
  RecordingScheme* m_scheme = nullptr;
  std::string m_log;
};

TEST_F(SupersampledViews, EveryViewThenTheDownsampleThenEachHud) {
  m_executor.ActivateView(0);
  m_executor.ActivateView(1);
  m_scheme->SetSupersamplingMode(qlSupersamplingMode_StackedFields);
  m_executor.RenderViews(nullptr);
  EXPECT_EQ("view0@0 view1@1 down hud0@0 hud1@1 ", m_log);
  EXPECT_FALSE(m_scheme->GetFrameBuffer(qlFrameBufferStatus_Back)->IsRendering());
  qlFrameBuffer* front = m_scheme->GetFrameBuffer(qlFrameBufferStatus_Front);
  EXPECT_TRUE(front->IsRendering()) << "the HUDs draw into the front buffer";
  front->EndFrame();
  m_log.clear();
  m_scheme->SetSupersamplingMode(qlSupersamplingMode_Plain);
  m_executor.RenderViews(nullptr);
  EXPECT_EQ("view0@0 view1@1 ", m_log) << "only mode 1 draws the HUDs after a downsample";
}

}  // namespace
