// The texture-change record: TEX0 and TEXA writes that select a resident
// texture, and the rewrites of shadowed TEX0 and TEX1.
#include <gtest/gtest.h>

#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_TextureChange.h"
#include "ps2_test_util.h"

namespace {

// Drives qlTextureChange and decodes the register writes it leaves in the VU1 task. Textures are
// made resident by hand, through slots filled by Resident, so no upload or region is involved.
// UseTexture output is read with Packet and single register rewrites with Writes. Both depend on
// the mark, which must stand at the start of the output to be read. The shadow array
// g_ps2GSRegisterArray is shared state that the rewrites start from.
class TextureChangeTest : public PS2DeviceTest {
 protected:
  // The registers of one UseTexture packet: CNT + NOP + DIRECT, then A+D.
  RegisterWrites Packet() {
    RegisterWrites out;
    const uint32_t* q = mark;
    // The tag's count leaves out its own quadword but includes the GIF tag. For three registers it
    // is 4, so n is 3, DIRECT carries 4 and the packet ends 5 quadwords after the mark.
    const uint32_t n = (q[0] & 0xFFFF) - 1;
    EXPECT_EQ(0u, q[2]);
    EXPECT_EQ(0x50000000u | (n + 1), q[3]);
    // The data starts at word 8, after the DMA tag and the GIF tag. Each A+D quadword holds the
    // 64-bit value in words 0 and 1 and the register number in word 2.
    for (uint32_t i = 0; i < n; ++i) out.push_back({q[8 + 4 * i + 2], uint64_t(q[8 + 4 * i]) | uint64_t(q[9 + 4 * i]) << 32});
    EXPECT_EQ(q + 4 * (n + 2), currentVU1Task);
    // Moves the mark past this packet, so that the next call starts at the next one.
    Mark();
    return out;
  }
  qlGSMemSlot Resident(qlTextureNative_Playstation2& t, int record, int address) {
    qlGSMemSlot s;
    s.address = uint16_t(address);
    s.format = uint16_t(t.ImageData(record)->textureFormat);
    s.image = t.ImageData(record);
    return s;
  }
};

TEST_F(TextureChangeTest, TexaIsWrittenOnlyWhenTheExpansionChanges) {
  qlTextureChange change;
  qlGSMemSlot sa, sb, sc;  // outlive the textures, whose deletion reads them
  qlTextureNative_Playstation2 a(64, 32, 24), b(64, 32, 24), c(64, 64, 16);
  sa = Resident(a, 0, 100), sb = Resident(b, 0, 200), sc = Resident(c, 0, 300);
  a.ImageData(0)->AddedToGSMem(&sa);
  b.ImageData(0)->AddedToGSMem(&sb);
  c.ImageData(0)->AddedToGSMem(&sc);
  change.UseTexture(&a, 0);
  RegisterWrites w = Packet();
  ASSERT_EQ(3u, w.size());
  EXPECT_EQ(qlGS_TEXFLUSH, w[0].first);
  EXPECT_EQ(qlGS_TEX0_1, w[1].first);
  // Base 100, buffer width 1 (64 texels), format 1 (24-bit), then log2 of the sides, 6 for 64 and
  // 5 for 32, and bit 34 to take alpha from the texture.
  EXPECT_EQ(100u | 1ull << 14 | 1ull << 20 | 6ull << 26 | 5ull << 30 | 1ull << 34, w[1].second);
  EXPECT_EQ(qlGS_TEXA, w[2].first);
  EXPECT_EQ(0x80u | 0x80ull << 32, w[2].second);
  change.UseTexture(&b, 1);
  w = Packet();
  // Also 24-bit, so TEXA already holds the right value and is left out, although the texture goes
  // to the other context.
  ASSERT_EQ(2u, w.size());
  EXPECT_EQ(qlGS_TEX0_2, w[1].first);
  EXPECT_EQ(w[1].second, g_ps2GSRegisterArray[qlGS_TEX0_2]);
  change.UseTexture(&c, 0);
  w = Packet();
  ASSERT_EQ(3u, w.size());
  // A 16-bit texel has one alpha bit: clear gives 0 and set gives 0x80, so the low field differs
  // from the 24-bit case and TEXA is written again.
  EXPECT_EQ(0x80ull << 32, w[2].second);
  change.ResetAlphaExpansion();
  change.UseTexture(&c, 0);
  EXPECT_EQ(2u, Packet().size());
}

TEST_F(TextureChangeTest, IndexedTexturesNameTheirActivePalette) {
  qlTextureChange change;
  qlGSMemSlot p0, p1, bitmap;  // outlive the texture, whose deletion reads them
  qlTextureNative_Playstation2 t(256, 64, 8);
  t.SetOption(qlTexture::LightRenderSettings, true);
  t.SetPaletteCount(2);
  // With two palettes, records 0 and 1 are the palettes and record 2 is the bitmap.
  p0 = Resident(t, 0, 10), p1 = Resident(t, 1, 14), bitmap = Resident(t, 2, 40);
  t.ImageData(0)->AddedToGSMem(&p0);
  t.ImageData(1)->AddedToGSMem(&p1);
  t.ImageData(2)->AddedToGSMem(&bitmap);
  t.SetActivePalette(1);
  change.SetTextureBlend(1, 0);
  // Skips whatever SetTextureBlend wrote, since Packet expects a UseTexture packet at the mark.
  Mark();
  change.UseTexture(&t, 0);
  const uint64_t tex0 = Packet()[1].second;
  EXPECT_EQ(40u, tex0 & 0x3FFF);
  EXPECT_EQ(4u, (tex0 >> 14) & 0x3F);  // 2 * ceil(256 / 128)
  EXPECT_EQ(uint64_t(qlPSMT8), (tex0 >> 20) & 0x3F);
  EXPECT_EQ(1u, (tex0 >> 35) & 3);
  // The palette base is 14, the slot of palette 1, which is the active one; palette 0 would give
  // 10.
  EXPECT_EQ(14u, (tex0 >> 37) & 0x3FFF);
  EXPECT_EQ(15u, (tex0 >> 56) & 0x1F);
  EXPECT_EQ(1u, tex0 >> 61);
}

TEST_F(TextureChangeTest, BlendAndFilterRewriteTheShadowedRegisters) {
  qlTextureChange change;
  // A recognisable value in the shadow shows that the rewrite keeps the other bits and only sets
  // the function field.
  g_ps2GSRegisterArray[qlGS_TEX0_2] = 0x1234;
  change.SetTextureBlend(0, 1);
  EXPECT_TRUE(Writes().empty());  // the current function: nothing
  change.SetTextureBlend(6, 1);
  RegisterWrites w = Writes();
  ASSERT_EQ(1u, w.size());
  EXPECT_EQ(0x1234u | 2ull << 35, w[0].second);
  // The getter gives back the 6 that was set, not the 2 that went into the register.
  EXPECT_EQ(6, change.GetTextureFunction(1));
  change.SetBilinear(true, 0);
  change.SetBilinear(false, 1);
  w = Writes();
  ASSERT_EQ(2u, w.size());
  EXPECT_EQ(0x14u, w[0].first);
  EXPECT_EQ(0xA0u, w[0].second);
  EXPECT_EQ(0x15u, w[1].first);
  EXPECT_EQ(0u, w[1].second);
  // Sends the context's TEX0 again from the shadow, with no texture named.
  change.ContextChange(1);
  w = Writes();
  ASSERT_EQ(1u, w.size());
  EXPECT_EQ(qlGS_TEX0_2, w[0].first);
  EXPECT_EQ(g_ps2GSRegisterArray[qlGS_TEX0_2], w[0].second);
}

}  // namespace
