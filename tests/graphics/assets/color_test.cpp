// Colours: memory order, packing, conversions and the named constants.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/assets/QL_Color.h"

namespace {

TEST(QlColor, MemoryOrderIsAlphaRedGreenBlue) {
  const qlColor c(0.1f, 0.2f, 0.3f, 0.4f);
  float raw[4];
  std::memcpy(raw, &c, sizeof(raw));
  EXPECT_EQ(raw[0], 0.4f);
  EXPECT_EQ(raw[1], 0.1f);
  EXPECT_EQ(raw[2], 0.2f);
  EXPECT_EQ(raw[3], 0.3f);
  EXPECT_EQ(c, qlColor(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_NE(c, qlColor(0.1f, 0.2f, 0.3f, 0.5f));  // alpha takes part
}

TEST(QlColor, Packing) {
  struct Case {
    qlColor c;
    uint32_t packed;
  } cases[] = {
      {qlColor(1.0f, 0.5f, 0.0f, 1.0f), 0xFFFF7F00u},
      {qlColor(1.5f, 0.0f, 0.0f, 0.0f), 0x007E0000u},  // 382 cut to its low 8 bits
      {qlColor(0.0f, 0.0f, 1.0f, 0.5f), 0x7F0000FFu},
      {qlColorTransparent, 0x00000000u},
      {qlColorWhite, 0xFFFFFFFFu},
  };
  for (const Case& k : cases) EXPECT_EQ(qlColorToPacked(k.c), k.packed) << std::hex << k.packed;
  EXPECT_EQ(qlColorPackedRGBA(0x12, 0x34, 0x56, 0x78), 0x78123456u);

  const qlColor u = qlColorFromPacked(0x80FF0000u);
  EXPECT_FLOAT_EQ(u.a, 128.0f / 255.0f);
  EXPECT_EQ(u.r, 255.0f * 0x1.010102p-8f);
  EXPECT_FLOAT_EQ(u.r, 1.0f);
  EXPECT_EQ(u.g, 0.0f);
  EXPECT_EQ(u.b, 0.0f);
  EXPECT_EQ(qlColorPackedGetAlpha(0x11223344u), 0x11u);
  EXPECT_EQ(qlColorPackedGetRed(0x11223344u), 0x22u);
  EXPECT_EQ(qlColorPackedGetGreen(0x11223344u), 0x33u);
  EXPECT_EQ(qlColorPackedGetBlue(0x11223344u), 0x44u);
  for (uint32_t p : {0x00000000u, 0xFFFFFFFFu, 0x80402010u, 0x01FE7F80u}) EXPECT_EQ(qlColorToPacked(qlColorFromPacked(p)), p);
}

TEST(QlColor, ClampAndConversions) {
  qlColor c(-0.5f, 1.5f, 0.25f, 2.0f);
  qlColorClampToValidRange(c);
  EXPECT_EQ(c, qlColor(0.0f, 1.0f, 0.25f, 1.0f));

  struct Case {
    float h, s, v;
    qlColor rgb;
  } cases[] = {
      {0.0f, 1.0f, 1.0f, qlColorRed},      {120.0f, 1.0f, 1.0f, qlColorGreen},
      {240.0f, 1.0f, 1.0f, qlColorBlue},   {360.0f, 1.0f, 1.0f, qlColorRed},
      {90.0f, 0.0f, 0.5f, qlColorGrey},    {300.0f, 1.0f, 1.0f, qlColorMagenta},
      {30.0f, 1.0f, 1.0f, qlColor(1.0f, 0.5f, 0.0f, 1.0f)},
      {-60.0f, 1.0f, 1.0f, qlColorMagenta},  // negative hues wrap
  };
  for (const Case& k : cases) {
    const qlColor r = qlColorManager::ConvertHSBToRGB(qlColorHSB{k.h, k.s, k.v});
    EXPECT_FLOAT_EQ(r.r, k.rgb.r) << k.h;
    EXPECT_FLOAT_EQ(r.g, k.rgb.g) << k.h;
    EXPECT_FLOAT_EQ(r.b, k.rgb.b) << k.h;
    EXPECT_EQ(r.a, 1.0f);
  }
  EXPECT_FLOAT_EQ(qlColorManager::ConvertRGBToIntensity(qlColorWhite), 0.9999f);
  EXPECT_EQ(qlColorManager::ConvertIntensityToRGB(0.25f), qlColor(0.25f, 0.25f, 0.25f, 1.0f));
}

TEST(QlColor, NamedColours) {
  EXPECT_EQ(qlColorBlack, qlColor(0, 0, 0, 1));
  EXPECT_EQ(qlColorMidGrey, qlColorGrey);
  EXPECT_EQ(qlColorCyan, qlColor(0, 1, 1, 1));
  EXPECT_EQ(qlColorYellow, qlColor(1, 1, 0, 1));
  EXPECT_EQ(qlColorBlackRGB, qlColor(0, 0, 0, 0));
  EXPECT_EQ(qlColorWhiteRGB, qlColor(1, 1, 1, 0));
  EXPECT_EQ(qlColorRedRGB, qlColor(1, 0, 0, 0));
  EXPECT_EQ(qlColorGreenRGB, qlColor(0, 1, 0, 0));
  EXPECT_EQ(qlColorBlueRGB, qlColor(0, 0, 1, 0));
}

}  // namespace
