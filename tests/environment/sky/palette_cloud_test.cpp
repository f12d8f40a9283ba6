// The colour ramp, the cloud noise and fractal, and the paletted cloud
// texture with its cover and drift control.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "environment/GX_SkyTexture.h"
#include "foundation/ZOR_MemoryManager.h"
#include "environment/sky/sky_texture_memory.h"
#include "view/GX_Palette.h"

namespace {

// All four channels, alpha included, must lie within the absolute tolerance. The bound is
// inclusive, and a NaN channel makes the result false because its comparison fails.
bool Near(const qlColor& a, const qlColor& b, float tolerance = 1e-5f) {
  return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
         std::fabs(a.b - b.b) <= tolerance && std::fabs(a.a - b.a) <= tolerance;
}

TEST(Palette, SamplesBetweenStopsAndClampsToTheStopsAdded) {
  // The capacity of 3 equals the number of stops added, which is what IsFull reports below.
  gxPalette p(3);
  p.AddEntry(0.0f, qlColor(0.0f, 0.2f, 1.0f, 1.0f));
  p.AddEntry(0.5f, qlColor(1.0f, 0.6f, 0.0f, 0.5f));
  p.AddEntry(1.0f, qlColor(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_TRUE(p.IsFull());
  const struct {
    float t;
    qlColor want;
  } cases[] = {
      {-2.0f, qlColor(0.0f, 0.2f, 1.0f, 1.0f)},   // below the first stop
      {0.25f, qlColor(0.5f, 0.4f, 0.5f, 0.75f)},  // half-way between the first two
      {0.5f, qlColor(1.0f, 0.6f, 0.0f, 0.5f)},    // on a stop
      {0.75f, qlColor(1.0f, 0.8f, 0.5f, 0.75f)},
      {7.0f, qlColor(1.0f, 1.0f, 1.0f, 1.0f)},    // above the last
  };
  // Positions outside the ramp take the end stop. Inside, each channel is blended linearly: at
  // 0.25, half-way from 0 to 0.5, green is (0.2 + 0.6) / 2 = 0.4 and alpha (1 + 0.5) / 2 = 0.75.
  for (const auto& c : cases) EXPECT_TRUE(Near(c.want, p.ColorAt(c.t))) << c.t;
}

TEST(Palette, AStopAboveOneIsReturnedOnItsPositionButClampedBetween) {
  gxPalette p(2);
  p.AddEntry(0.0f, qlColor(0.0f, 0.0f, 0.0f, 1.0f));
  p.AddEntry(1.0f, qlColor(3.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(3.0f, p.ColorAt(1.0f).r) << "exactly on a stop: unchanged";
  // A plain blend would give 0.9 * 3 = 2.7, so the exact 1 shows the clamp at work.
  EXPECT_EQ(1.0f, p.ColorAt(0.9f).r) << "interpolated: clamped to 1";
}

TEST(Palette, APartFilledRampEndsAtTheLastStopAddedNotAtAnUnwrittenOne) {
  // Two stops in a ramp of five leave three slots unwritten. Sampling must count the stops added,
  // not the capacity.
  gxPalette p(5);
  p.AddEntry(0.0f, qlColor(0.2f, 0.3f, 0.4f, 1.0f));
  p.AddEntry(0.5f, qlColor(0.9f, 0.8f, 0.7f, 1.0f));
  EXPECT_FALSE(p.IsFull());
  EXPECT_TRUE(Near(qlColor(0.9f, 0.8f, 0.7f, 1.0f), p.ColorAt(0.9f)));
  // Half-way between the two stops each pair has the same mean: (0.2 + 0.9) / 2, (0.3 + 0.8) / 2
  // and (0.4 + 0.7) / 2 are all 0.55.
  EXPECT_TRUE(Near(qlColor(0.55f, 0.55f, 0.55f, 1.0f), p.ColorAt(0.25f)));
  // Changing a stop that was never added, or adding past capacity, does nothing.
  p.ChangeEntry(3, 0.7f, qlColor(0.0f, 0.0f, 0.0f, 0.0f));
  // Only indexes 0 and 1 exist, so changing index 3 must neither add a stop nor raise the count.
  EXPECT_EQ(2, p.GetCount());
  // With no stops at all there is nothing to blend, and the ramp answers with a default-built
  // colour.
  gxPalette empty(2);
  EXPECT_TRUE(Near(qlColor(), empty.ColorAt(0.5f)));
}

// ------------------------------------------------------------ noise

TEST(CloudNoise, ValuesPermutationAndLatticePoints) {
  gxValueNoise noise;
  noise.noise_init();
  std::set<float> distinct;
  for (int i = 0; i < 256; ++i) {
    const float v = noise.Value(i);
    EXPECT_GE(v, -1.0f);
    EXPECT_LT(v, 1.0f);
    // Multiplying a float by 256 only moves its exponent, so the comparison can be exact.
    EXPECT_EQ(v * 256.0f, std::floor(v * 256.0f)) << "steps of 1/256";
    distinct.insert(v);
  }
  // The table carries one entry past 255 that repeats entry 0, and the permutation below does the
  // same.
  EXPECT_EQ(noise.Value(0), noise.Value(256));
  EXPECT_GT(distinct.size(), 150u) << "values spread over the range";
  const uint8_t* perm = gxValueNoise::Permutation();
  std::set<int> seen(perm, perm + 256);
  // The set drops duplicates, so 256 distinct bytes mean each value from 0 to 255 occurs exactly
  // once.
  EXPECT_EQ(256u, seen.size());
  EXPECT_EQ(perm[0], perm[256]);

  // On a lattice point the noise is that corner's value.
  const float two[4] = {2, 2, 2, 0}, three[4] = {3, 3, 3, 0};
  const int points[][3] = {{0, 0, 0}, {3, 7, 0}, {250, 1, 5}, {255, 255, 254}};
  for (const auto& q : points) {
    const float p[4] = {float(q[0]), float(q[1]), float(q[2]), 0.0f};
    // The corner's index is hashed one axis at a time: x goes through the permutation, y is added
    // and goes through it again, then z is added. Each sum is masked to 0..255 so that points such
    // as 255, 255, 254 wrap round.
    const int index = (q[2] + perm[((q[1] + perm[q[0] & 255]) & 255)]) & 255;
    EXPECT_EQ(noise.Value(index), noise.noise(p, two, three)) << q[0] << " " << q[1] << " " << q[2];
  }
  // Continuous between them.
  const float a[4] = {3.499f, 7.25f, 0.5f, 0.0f}, b[4] = {3.501f, 7.25f, 0.5f, 0.0f};
  EXPECT_NEAR(noise.noise(a, two, three), noise.noise(b, two, three), 0.01f);
  // A second noise makes the same values: the clouds repeat run to run.
  gxValueNoise again;
  again.noise_init();
  for (int i = 0; i < 257; ++i) EXPECT_EQ(noise.Value(i), again.Value(i));
}

// ------------------------------------------------------------ fractal

TEST(CloudFractal, PixelsPerFrameAndTheLineFinishedOnThePeriodsLastFrame) {
  const struct {
    int period, perFrame;
  } cases[] = {{30, 8}, {15, 17}, {1, 256}};
  // The share is 256 / period rounded down: 256 / 30 gives 8 and 256 / 15 gives 17. Rounding
  // leaves a remainder for the last frame, 256 - 29 * 8 = 24 pixels at period 30.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    gxCloudFractal f(256);
    f.UpdateScrollSpeed(c.period);
    EXPECT_EQ(c.perFrame, f.GetPixelsPerFrame());
    // This covers every frame but the last. At period 1 it runs no iteration, and the single
    // Scroll below computes the whole line.
    for (int frame = 0; frame + 1 < c.period; ++frame) {
      f.Scroll();
      EXPECT_EQ(c.perFrame * (frame + 1), f.GetPixelCursor()) << "frame " << frame;
      EXPECT_EQ(0, f.GetLineCounter());
      // The coordinate moves by a fraction of a row each frame, so after 15 of 30 frames it stands
      // at 0.5 / 256. It reaches 1 / 256 just as the line counter steps, which keeps the scroll
      // free of jumps.
      EXPECT_NEAR(float(frame + 1) / float(c.period) / 256.0f, f.InitialTextureCoordy(), 1e-7f);
    }
    f.Scroll();  // the last frame computes the rest
    EXPECT_EQ(0, f.GetPixelCursor());
    EXPECT_EQ(1, f.GetLineCounter());
    EXPECT_NEAR(1.0f / 256.0f, f.InitialTextureCoordy(), 1e-7f);
  }
}

// Both fractals start fresh and so work on the same first line. Exact equality holds only if
// splitting the line over 30 frames changes no pixel's inputs.
TEST(CloudFractal, ALineSpreadOverFramesEqualsOneComputedAtOnce) {
  gxCloudFractal spread(256), direct(256);
  spread.UpdateScrollSpeed(30);
  for (int i = 0; i < 30; ++i) spread.Scroll();
  direct.RegenerateLine();
  float lo = 1e9f, hi = -1e9f;
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(direct.Density(x), spread.Density(x)) << x;
    lo = std::min(lo, direct.Density(x));
    hi = std::max(hi, direct.Density(x));
  }
  EXPECT_GE(lo, 0.0f) << "a sum of absolute values";
  EXPECT_GT(hi - lo, 0.1f) << "the line varies";
  // Eight octaves of amplitude 1, 0.467 ... bound the sum.
  EXPECT_LT(hi, (1.0f - std::pow(0.467f, 8.0f)) / (1.0f - 0.467f));
  // The second coordinate is stretched by 1.8 before the fractal sum is taken, so 0.7 is sampled
  // at 1.26.
  EXPECT_EQ(direct.FabsNoise(0.3f + 0.0f, 1.8f * 0.7f, 0.0f), direct.CalculatePixel(0.3f, 0.7f, 0.0f));
}

// ------------------------------------------------------------ texture

class SkyTextureTest : public testing::Test {
 protected:
  SkyTextureTest() : fractal(256), texture(256, 256, &fractal) {}
  // Members are built in declaration order. The texture memory has to be ready before the texture
  // is made, and the fractal has to exist before the texture is given its address.
  SkyTextureMemory memory;
  // Index 0 counts as clear sky, and any other index as cloud.
  int CountCloudTexels() {
    int n = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) n += texture.Texel(x, y) != 0;
    return n;
  }
  gxCloudFractal fractal;
  gxSkyTexturePlaystation2 texture;
};

TEST_F(SkyTextureTest, CoverOffsetRisesInFortyScrollsAndSetsTheDensityIndex) {
  EXPECT_EQ(30, fractal.GetPeriod()) << "the texture starts the fractal at the longest period";
  EXPECT_EQ(0, texture.DensityToIndex(0.5f)) << "clear: 0.5 - 0.6 clamps to 0";
  // The offset starts at -0.6 and gains 0.01 a scroll, so 39 scrolls reach only -0.21 and the
  // fortieth reaches -0.2.
  for (int i = 0; i < 39; ++i) texture.Scroll(1.0f);
  EXPECT_LT(texture.GetCoverOffset(), -0.2f - 0.005f) << "not there after 39";
  texture.Scroll(1.0f);
  EXPECT_NEAR(-0.2f, texture.GetCoverOffset(), 1e-4f);
  // 0.5 - 0.2 leaves 0.3 of the byte range, rounded down to 76. A density of 5 lands far above the
  // range and is held at 255.
  EXPECT_EQ(76, texture.DensityToIndex(0.5f));
  EXPECT_EQ(255, texture.DensityToIndex(5.0f));
  // Back to clear sky it falls again.
  texture.Scroll(0.0f);
  EXPECT_NEAR(-0.21f, texture.GetCoverOffset(), 1e-4f);
}

TEST_F(SkyTextureTest, DriftPeriodShortensAboveOneTenthAndLengthensAtOrBelow) {
  const struct {
    float skyState;
    int scrolls, period, perFrame;
  } steps[] = {{0.1f, 3, 30, 8}, {0.11f, 1, 29, 8}, {0.11f, 20, 15, 17}, {0.1f, 2, 17, 15}};
  // The steps run on from each other. The period stays at its longest, 30, then drops by one a
  // scroll; the next 20 scrolls stop at 15 instead of reaching 9, and two more at 0.1 raise it to
  // 17.
  for (const auto& s : steps) {
    for (int i = 0; i < s.scrolls; ++i) texture.Scroll(s.skyState);
    EXPECT_EQ(s.period, texture.GetCurrentPeriod()) << s.skyState;
    EXPECT_EQ(s.period, fractal.GetPeriod());
    EXPECT_EQ(s.perFrame, fractal.GetPixelsPerFrame());
  }
}

TEST_F(SkyTextureTest, PaletteFollowsTheGradientInTheDisplaysStorageOrder) {
  gxSkySetup setup;
  setup.m_clearSky = qlColor(0.2f, 0.4f, 0.8f, 0.3f);  // alpha forced by the set-up reader, not here
  setup.m_lightCloud = qlColor(0.9f, 0.9f, 0.9f, 1.0f);
  setup.m_heavyCloud = qlColor(0.3f, 0.3f, 0.3f, 1.0f);
  setup.m_colorIndex = 0.25f;
  // With scrolling off, Update leaves the clouds alone and only the palette is at work.
  texture.SetScrollingEnabled(false);
  texture.Update(setup, 0.0f);
  for (int stored : {0, 8, 16, 24, 100, 255}) {
    // Bits 3 and 4 trade places: stored entry 8 holds colour 16, and 16 holds 8. Entries with both
    // bits equal, such as 0, 24, 100 and 255, keep their place.
    const int s = (stored & ~0x18) | ((stored & 0x08) << 1) | ((stored & 0x10) >> 1);
    const qlColor c = texture.GetGradient().ColorAt(float(s) / 256.0f);
    // Colour channels scale to 255 but alpha to 128, because the GS treats 0x80 as fully opaque.
    // The casts truncate, and the expected word must do so too.
    const uint32_t want = uint32_t(c.r * 255.0f) | uint32_t(c.g * 255.0f) << 8 | uint32_t(c.b * 255.0f) << 16 |
                          uint32_t(c.a * 128.0f) << 24;
    EXPECT_EQ(want, texture.PaletteWord(stored)) << stored;
  }
  // Stored entry 8 holds colour 16: the swap is there.
  EXPECT_NE(texture.PaletteWord(8), texture.PaletteWord(16));
  EXPECT_EQ(0x26u, texture.PaletteWord(0) >> 24) << "alpha 0.3 of 128";
  // Entry 64 is not moved by the swap and samples 64 / 256 = 0.25, exactly on the stop. 0.9 * 255
  // = 229.5 truncates to 0xE5.
  EXPECT_EQ(0x80E5E5E5u, texture.PaletteWord(64)) << "the light-cloud stop at 0.25";

  // A new colour index alone waits for a colour change.
  const uint32_t before = texture.PaletteWord(128);
  setup.m_colorIndex = 0.75f;
  texture.Update(setup, 0.0f);
  EXPECT_EQ(before, texture.PaletteWord(128));
  // Changing one channel of one colour is enough to rebuild the palette, and the rebuild then
  // picks up the waiting colour index as well.
  setup.m_heavyCloud.a = 0.9f;
  texture.Update(setup, 0.0f);
  EXPECT_NE(before, texture.PaletteWord(128));
}

TEST_F(SkyTextureTest, OnlyScrollingOrAFullRegenerationChangesTheTexels) {
  gxSkySetup setup;
  texture.SetScrollingEnabled(false);
  for (int i = 0; i < 200; ++i) texture.Update(setup, 1.0f);
  EXPECT_EQ(0, CountCloudTexels());
  EXPECT_EQ(0, fractal.GetFrameCounter());

  // Scrolling under thick cloud: one row a period, where the newest line lands.
  for (int i = 0; i < 40; ++i) texture.Scroll(1.0f);
  ASSERT_EQ(15, fractal.GetPeriod());
  texture.SetScrollingEnabled(true);
  // At 15 frames a line, 31 updates finish two lines and begin a third. Sky state 1 keeps the
  // period at 15 throughout.
  for (int i = 0; i < 31; ++i) texture.Update(setup, 1.0f);
  EXPECT_EQ(2, fractal.GetLineCounter());
  auto rowHasCloud = [&](int y) {
    for (int x = 0; x < 256; ++x)
      if (texture.Texel(x, y)) return true;
    return false;
  };
  EXPECT_TRUE(rowHasCloud(0));
  EXPECT_TRUE(rowHasCloud(1));
  for (int y = 2; y < 255; ++y) ASSERT_FALSE(rowHasCloud(y)) << y;
}

TEST_F(SkyTextureTest, FullRegenerationFillsEveryRowAndCloudCoverThickensIt) {
  texture.RegenerateFullTexture();
  EXPECT_EQ(256, fractal.GetLineCounter());
  const int clear = CountCloudTexels();
  // Cover moves by only 0.01 a scroll, so it has to be brought up to -0.2 before the texture is
  // rebuilt.
  for (int i = 0; i < 40; ++i) texture.Scroll(1.0f);
  texture.RegenerateFullTexture();
  const int overcast = CountCloudTexels();
  // Clear sky is mostly blue; overcast mostly cloud.
  EXPECT_LT(clear, 256 * 256 / 2);
  // The margin is a fifth of the texture, 13107 texels, on top of the clear count.
  EXPECT_GT(overcast, clear + 256 * 256 / 5);
  int rowsWithCloud = 0;
  for (int y = 0; y < 256; ++y) {
    int n = 0;
    for (int x = 0; x < 256; ++x) n += texture.Texel(x, y) != 0;
    rowsWithCloud += n > 0;
  }
  EXPECT_EQ(256, rowsWithCloud) << "every row written";
}

}  // namespace
