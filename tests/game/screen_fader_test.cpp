// The screen fader: levels over a fade, its ends, and the quad it draws.
#include <gtest/gtest.h>

#include <vector>

#include "game/RE_ScreenFader.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderSurface.h"

namespace {

TEST(ScreenFader, FadeInFromBlackAtFiftyFramesASecond) {
  reScreenFader fader;
  EXPECT_EQ(&fader, reScreenFader::GetInstance());
  EXPECT_FALSE(fader.IsActive());
  fader.SetFadeLevel(1.0f);
  fader.SetFadeTarget(0.0f, 0.5f);
  std::vector<float> levels;
  for (int i = 0; i < 25; ++i) {
    EXPECT_TRUE(fader.IsActive()) << "update " << i + 1;
    fader.Update(1.0f / 50.0f);
    levels.push_back(fader.GetFadeLevel());
  }
  // The level lags by a frame: the first update keeps the start.
  EXPECT_FLOAT_EQ(1.0f, levels[0]);
  EXPECT_FLOAT_EQ(0.96f, levels[1]);
  EXPECT_FLOAT_EQ(0.92f, levels[2]);
  EXPECT_NEAR(0.08f, levels[23], 1e-5f);
  EXPECT_EQ(0.0f, levels[24]);
  EXPECT_FALSE(fader.IsActive()) << "inactive on the 25th update";
}

TEST(ScreenFader, EndsOfAFade) {
  reScreenFader fader;
  // No time: active, the level never moves.
  fader.SetFadeLevel(0.25f);
  fader.SetFadeTarget(1.0f, 0.0f);
  for (int i = 0; i < 3; ++i) fader.Update(0.1f);
  EXPECT_TRUE(fader.IsActive());
  EXPECT_EQ(0.25f, fader.GetFadeLevel());
  // A fade to 1.0 stays black and active.
  fader.SetFadeTarget(1.0f, 0.2f);
  for (int i = 0; i < 5; ++i) fader.Update(0.1f);
  EXPECT_EQ(1.0f, fader.GetFadeLevel());
  EXPECT_TRUE(fader.IsActive());
  // SetFadeLevel (0) hides it at once, mid-fade, and stops the fade.
  fader.SetFadeTarget(0.5f, 1.0f);
  fader.Update(0.1f);
  fader.Update(0.1f);
  fader.SetFadeLevel(0.0f);
  EXPECT_FALSE(fader.IsActive());
  fader.Update(0.1f);
  EXPECT_EQ(0.0f, fader.GetFadeLevel());
}

struct Target : qlFrameBuffer {
  Target() : qlFrameBuffer(640, 448, 32) {}
  qlTexture* GetTexture() override { return nullptr; }
};

class RectDevice : public qlRenderDeviceBase {
 public:
  void RenderRect(const qlScreenVertex& a, const qlScreenVertex& b) override {
    rects.push_back({a, b});
    blendDuringDraw = blend;
  }
  void SetRenderState(qlRenderState s, int v) override {
    if (int(s) == 8) blend = v;
  }
  void SetTexture(int stage, const qlTexture* t) override {
    textureSet = stage == 0 && t == nullptr;
  }
  std::vector<std::pair<qlScreenVertex, qlScreenVertex>> rects;
  int blend = -1, blendDuringDraw = -1;
  bool textureSet = false;
};

TEST(ScreenFader, DrawsABlackQuadOverItsRectangleOfTheTarget) {
  reScreenFader fader;
  fader.SetFadeLevel(0.5f);
  fader.Render();  // no device: nothing, and nothing fails
  RectDevice device;
  fader.Render();  // no render target
  EXPECT_TRUE(device.rects.empty());
  Target target;
  device.SetRenderTarget(&target);
  fader.SetRectangle(mlVector2D(0.25f, 0.5f), mlVector2D(0.75f, 1.0f));
  fader.Render();
  ASSERT_EQ(1u, device.rects.size());
  const qlScreenVertex& a = device.rects[0].first;
  const qlScreenVertex& b = device.rects[0].second;
  EXPECT_EQ(160.0f, a.x);
  EXPECT_EQ(224.0f, a.y);
  EXPECT_EQ(480.0f, b.x);
  EXPECT_EQ(448.0f, b.y);
  EXPECT_EQ(0x7F000000u, a.colour);
  EXPECT_EQ(a.colour, b.colour);
  EXPECT_TRUE(device.textureSet);
  EXPECT_EQ(2, device.blendDuringDraw);
  EXPECT_EQ(0, device.blend);
  // Inactive: not drawn.
  fader.SetFadeLevel(0.0f);
  fader.Render();
  EXPECT_EQ(1u, device.rects.size());
  device.SetRenderTarget(nullptr);
}

}  // namespace
