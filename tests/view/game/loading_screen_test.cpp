// The loading screen: the frames an activation draws, the bar's place and
// fill on the display, and a missing picture tile.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/BQ_File.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "shell/SH_BootStrapDemo.h"
#include "view/game/GX_LoadingScreen.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

// Counts the frames and rectangles that the loading screen and its bar send to a fake display. The
// device numbers the frames as they begin and keeps each rectangle with its frame and the viewport
// of that moment, so a test can tell blank, bar and card frames apart afterwards. The screen finds
// the device and any texture archive by itself, so a test creates those first. The fixture saves
// the switches that an activation changes.
struct DrawnRect {
  int frame;
  qlScreenVertex a, b;
  qlDeviceViewport viewport;  // as it was for the draw
};

// Counts frames and keeps the rectangles drawn, on a display of a given size.
class FrameDevice : public qlRenderDeviceBase {
 public:
  FrameDevice(int width, int height) : m_width(width), m_height(height) {}
  // The count goes up at the start of a frame, so rectangles of the first frame carry 1, not 0.
  void BeginFrame() override { ++m_frames; }
  void EndFrame() override {}
  // The viewport is copied with each rectangle because the bar puts the old one back before a test
  // can look.
  void RenderRect(const qlScreenVertex& a, const qlScreenVertex& b) override { m_rects.push_back({m_frames, a, b, m_viewport}); }
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo m;
    m.width = m_width;
    m.height = m_height;
    return m;
  }
  void SetViewport(const qlDeviceViewport& v) override { m_viewport = v; }
  void GetViewport(qlDeviceViewport& v) override { v = m_viewport; }
  int m_width, m_height, m_frames = 0;
  std::vector<DrawnRect> m_rects;
  qlDeviceViewport m_viewport;
};

class LoadingScreenTest : public testing::Test {
 protected:
  LoadingScreenTest() {
    m_restore(qlPerformanceManagerInternal::g_performanceSwitchArray)(g_hackDisableClear);
    // Starting from on lets a test see the screen switch it off and put it back.
    qlPerformanceManager::SetSwitch(qlPerformanceSwitch_WaitForVerticalBlank, true);
  }
  // Leaves no byte-count callback set for the next test.
  ~LoadingScreenTest() override { bqByteCountSetCallback(nullptr, 5000); }
  z8Restore m_restore;
};

TEST_F(LoadingScreenTest, ActivationDrawsBlankFramesThenTheBarOnItsOwn) {
  FrameDevice device(640, 448);
  gxLoadingScreen screen;
  screen.LoadResources();  // no texture archive: a plain bar
  // The first argument is the byte total that progress is measured against; half of it, passed to
  // the bar further down, fills half the bar.
  screen.Activate(17432576, true, false);
  EXPECT_EQ(18, device.m_frames) << "six blank, six of the (absent) picture, six of the bar";
  EXPECT_FALSE(screen.IsShowingBackground()) << "no meta-race track, no picture";
  ASSERT_EQ(12u, device.m_rects.size()) << "each bar frame: its track and its filled part";
  // Six blank and six picture frames come first, so the bar has frames 13 to 18, with two
  // rectangles in each.
  for (const DrawnRect& r : device.m_rects) EXPECT_GT(r.frame, 12) << "only the bar frames draw";
  const DrawnRect& track = device.m_rects[0];
  const DrawnRect& fill = device.m_rects[1];
  EXPECT_EQ(0xFF353535u, track.a.colour);
  EXPECT_FLOAT_EQ(95.0f, track.a.x);
  EXPECT_FLOAT_EQ(545.0f, track.b.x) << "450 pixels on a 640 display";
  EXPECT_FLOAT_EQ(380.0f, track.a.y);
  EXPECT_FLOAT_EQ(384.0f, track.b.y) << "64 lines above the foot";
  EXPECT_FLOAT_EQ(95.0f + 4.5f, fill.b.x) << "progress 0 still shows the first 1 %";
  EXPECT_TRUE(g_hackDisableClear) << "the device keeps the picture: no clears while loading";
  EXPECT_FALSE(qlPerformanceManager::GetSwitch(qlPerformanceSwitch_WaitForVerticalBlank));
  // The bar's rectangle holds the whole bar.
  const qlDeviceViewport& v = fill.viewport;
  EXPECT_LE(v.x, 95);
  EXPECT_LE(v.y, 380);
  EXPECT_GE(v.x + v.width, 545);
  EXPECT_GE(v.y + v.height, 384);
  EXPECT_EQ(0, device.m_viewport.width) << "the device's viewport back after the bar";

  // Emptied so that index 1 is the fill of the first new frame. Two frames with a track and a fill
  // each make the four rectangles.
  device.m_rects.clear();
  screen.GetLoadingBar()->UpdateLoadingBar(17432576 / 2);
  ASSERT_EQ(4u, device.m_rects.size()) << "both display buffers get the new progress";
  EXPECT_FLOAT_EQ(95.0f + 225.0f, device.m_rects[1].b.x) << "half the bytes, half the bar";
  screen.Deactivate();
  EXPECT_FALSE(screen.IsActive());
  EXPECT_FALSE(g_hackDisableClear);
  EXPECT_TRUE(qlPerformanceManager::GetSwitch(qlPerformanceSwitch_WaitForVerticalBlank)) << "restored";
}

TEST_F(LoadingScreenTest, TheBarScalesWithTheDisplayWidth) {
  FrameDevice device(512, 448);
  gxLoadingBar bar;
  bar.Startup();
  bar.Render();
  ASSERT_EQ(2u, device.m_rects.size());
  // Both displays fit 450 x (width - 64) / 576: 640 gives 576 and the full 450, 512 gives 448 and
  // 350. The left edge stays at 95.
  EXPECT_FLOAT_EQ(95.0f + 350.0f, device.m_rects[0].b.x) << "450 x 448 / 576";
  bar.Shutdown();
}

TEST_F(LoadingScreenTest, VerticalSyncAlreadyOffStaysOff) {
  FrameDevice device(640, 448);
  qlPerformanceManager::SetSwitch(qlPerformanceSwitch_WaitForVerticalBlank, false);
  gxLoadingScreen screen;
  screen.Activate(1000, false, false);
  // Deactivate has to put back the value found at activation; simply switching the wait on would
  // fail here.
  screen.Deactivate();
  EXPECT_FALSE(qlPerformanceManager::GetSwitch(qlPerformanceSwitch_WaitForVerticalBlank));
}

// Loaded textures by name; deletions kept.
class CardArchive : public qlTextureArchive {
 public:
  ~CardArchive() override {
    // DeleteTexture just records its argument, so the textures stay valid for the comparisons and
    // are freed here.
    for (qlTexture* t : made) delete t;
  }
  qlTexture* GetTexture(const char* name) override {
    made.push_back(new qlTexture(name, name));
    made.back()->Load();
    return made.back();
  }
  void DeleteTexture(qlTexture* t) override { deleted.push_back(t); }
  void DeleteTexture(const char*) override {}
  void AddTexture(qlTexture*) override {}
  void RemoveTexture(qlTexture*) override {}
  qlTexture* CreateTexture(const char*) override { return nullptr; }
  std::vector<qlTexture*> made, deleted;
};

// Once the demo run has ended, an activation shows the closing card for
// 180 frames, six tiles each, and lets its textures go; no bar is drawn.
TEST_F(LoadingScreenTest, AnEndedDemoShowsItsClosingCard) {
  shBootStrapDemo* demo = shBootStrapDemo::GetInstance();
  demo->ResetForTesting();
  // Resets the shared demo object even when an ASSERT leaves the test early. Declared before the
  // archive, device and screen, it runs after they are gone.
  struct Restore {
    ~Restore() { shBootStrapDemo::GetInstance()->ResetForTesting(); }
  } restore;
  demo->KillGame(shBootStrapDemo::DemoEndReason_TimeOut);  // no executor runs: only the flag
  ASSERT_TRUE(demo->IsDemoEnded());
  CardArchive archive;
  FrameDevice device(640, 448);
  gxLoadingScreen screen;
  screen.Activate(1000, false, false);
  EXPECT_EQ(6 + 180, device.m_frames);
  ASSERT_EQ(180u * 6u, device.m_rects.size()) << "the card's tiles, no bar";
  EXPECT_EQ(7, device.m_rects[0].frame);
  // The tiles stand 256 pixels apart, three to a row, so tile 5 is in column 2 and row 1, at 512,
  // 256.
  EXPECT_FLOAT_EQ(512.0f, device.m_rects[5].a.x);
  EXPECT_FLOAT_EQ(256.0f, device.m_rects[5].a.y);
  // Six loads serve 1080 draws: the textures are fetched once and used for all 180 frames.
  ASSERT_EQ(6u, archive.made.size());
  EXPECT_EQ("loading/splash512/load_05", std::string(archive.made[5]->GetName()));
  EXPECT_EQ(archive.made, archive.deleted) << "the card lives on in the frame buffers only";
  screen.Deactivate();
}

TEST(LoadingScreenDeath, AMissingTileIsFatalNamingIt) {
  // No texture archive exists here, so the first tile, number 00, already fails and is the one
  // named.
  EXPECT_FATAL(
      {
        FrameDevice device(640, 448);
        gxLoadingScreen screen;
        screen.LoadTrackBackground();
      },
      "Failed to load track background texture loading/rsm/load_00");
}

}  // namespace
