// GS block counts and the upload packets of image records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/assets/QL_GSTextureLayout.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "platform/mem/pf_arena.h"
#include "asset_test_util.h"
#include "texture_test_util.h"

namespace {

TEST(GSTextureLayoutTest, BlocksFromAPageBoundary) {
  struct {
    const qlFormat* f;
    // Counts run to the highest block touched, not just over the area. At 32 bits a page is 64 x
    // 32 pixels, or 32 blocks of 8 x 8. A width of 65 needs the first column of a second page,
    // whose highest block is 10, so 32 + 10 + 1 = 43. A 24-bit image of 1 x 33 touches only block
    // 0 of the second page: 32 + 1 = 33.
    int w, h, blocks;
  } cases[] = {{&format32, 64, 32, 32},  {&format32, 65, 32, 43}, {&format8, 128, 64, 32}, {&format4, 32, 16, 1},
               {&format32, 256, 256, 1024}, {&format32, 8, 8, 1},  {&format32, 16, 16, 4}, {&format32, 8, 2, 1},
               {&format16, 64, 64, 32},  {&format16, 16, 8, 1},   {&format4, 128, 128, 32}, {&format24, 1, 33, 33}};
  for (const auto& c : cases) EXPECT_EQ(c.blocks, GetGSMemBlocks(c.f, c.w, c.h)) << c.f->psm << " " << c.w << "x" << c.h;
  // Each reverse table must undo its forward table for all 32 blocks of a page; changing one
  // without the other breaks the round trip.
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(i, qlBlockArrayReverse_CT32_CT24_T8[qlBlockArray_CT32_CT24_T8[i]]);
    EXPECT_EQ(i, qlBlockArrayReverse_CT16_T4[qlBlockArray_CT16_T4[i]]);
  }
  const uint8_t row0[16] = {0, 4, 8, 12, 16, 20, 24, 28, 2, 6, 10, 14, 18, 22, 26, 30};
  const uint8_t row2[16] = {17, 21, 25, 29, 1, 5, 9, 13, 19, 23, 27, 31, 3, 7, 11, 15};
  EXPECT_EQ(0, std::memcmp(row0, twiddleTable8BitXferAs32[0], 16));
  EXPECT_EQ(0, std::memcmp(row2, twiddleTable8BitXferAs32[2], 16));
  EXPECT_EQ(1, twiddleTable4BitXferAs16[0][8]);
  EXPECT_EQ(16, twiddleTable4BitXferAs16[0][16]);
}

class TextureUploadTest : public NativeTextureTest {};

// Joins two packet words, low word first, into one 64-bit register value. Fields in the upper half
// are then read with a shift of 32 or more.
uint64_t Word64(const uint32_t* q) { return uint64_t(q[0]) | uint64_t(q[1]) << 32; }

TEST_F(TextureUploadTest, PacketsAreChunkedToTheTransferLimit) {
  struct {
    // One transfer holds at most 32767 quadwords. A row of 512 pixels at 32 bits is 128 quadwords,
    // so 255 rows fit (32640) and 256 do not (32768). 512 rows thus need chunks of 255, 255 and 2,
    // at 8 packet quadwords each: 24. At 256 pixels wide a row is 64 quadwords and 511 rows fit,
    // so one chunk is enough.
    int w, h, depth, quadwords, rowsPerChunk;
  } cases[] = {{256, 256, 32, 8, 511}, {512, 512, 32, 24, 255}, {64, 64, 8, 8, 64}};
  for (const auto& c : cases) {
    qlTextureNative_Playstation2 t(c.w, c.h, c.depth);
    const qlTextureNative_Playstation2_ImageData* bitmap = t.ImageData(t.ImageDataCount() - 1);
    ASSERT_EQ(c.quadwords, qlTextureNative_Playstation2::GetTextureDMAQuadwords(bitmap));
    // One quadword beyond the announced size keeps the fill pattern, which reveals a packet longer
    // than GetTextureDMAQuadwords promised.
    std::vector<uint32_t> buffer(size_t(c.quadwords) * 4 + 4, 0xDEADDEADu);
    qlPS2PacketWriter out(buffer.data(), buffer.data() + c.quadwords * 4);
    qlTextureNative_Playstation2::QueueTextureDMA(out, bitmap, 300);
    EXPECT_EQ(buffer.data() + c.quadwords * 4, out.pos);
    EXPECT_EQ(0xDEADDEADu, buffer[size_t(c.quadwords) * 4]);
    const uint32_t* q = buffer.data();
    // The DMA tag and the VIF code in the same quadword must both count the six quadwords that
    // follow. With the ref tag after them, a chunk takes eight.
    EXPECT_EQ(0x10000006u, q[0]);
    EXPECT_EQ(0x50000006u, q[3]);
    const uint64_t bitbltbuf = Word64(q + 8);
    EXPECT_EQ(300u, (bitbltbuf >> 32) & 0x3FFF);
    // The buffer width is in units of 64 pixels. An 8-bit page is 128 pixels wide, so its width is
    // rounded up to an even number: 64 pixels give 2, not 1.
    EXPECT_EQ(uint64_t(c.depth == 8 ? 2 * ((c.w + 127) / 128) : c.w / 64), (bitbltbuf >> 48) & 0x3F);
    EXPECT_EQ(uint64_t(c.rowsPerChunk < c.h ? c.rowsPerChunk : c.h), Word64(q + 16) >> 32);  // TRXREG RRH
    const int qwPerRow = c.w * c.depth / 128;
    // The last chunk's ref tag points at its first row.
    const uint32_t* last = q + (c.quadwords - 8) * 4;
    // First row of the last chunk: for 512 rows, 511 / 255 = 2 and 2 * 255 = 510, leaving 2 rows
    // or 256 quadwords. When everything fits in one chunk it is 0.
    const int y0 = ((c.h - 1) / c.rowsPerChunk) * c.rowsPerChunk;
    EXPECT_EQ(0x30000000u | uint32_t((c.h - y0) * qwPerRow), last[28]);
    EXPECT_EQ(pfArenaOffset(reinterpret_cast<const uint8_t*>(bitmap->data) + y0 * c.w * c.depth / 8), last[29]);
    // The DMA size covers every record.
    int bound = 0;
    // Packet sizes are in quadwords and the DMA size is in bytes, hence the factor of 16.
    for (int i = 0; i < t.ImageDataCount(); ++i)
      bound += 16 * qlTextureNative_Playstation2::GetTextureDMAQuadwords(t.ImageData(i));
    EXPECT_EQ(bound, t.GetDMASize());
  }
}

TEST_F(TextureUploadTest, ColumnsUploadSideBySideAndTheFlushEndsThePacket) {
  qlTextureNative_Playstation2 t(64, 4, 32);
  // 64 pixels in columns of 16 make four columns, each with its own eight-quadword chunk: 32 in
  // all.
  t.SetColumnWidth(16);
  const qlTextureNative_Playstation2_ImageData* b = t.ImageData(0);
  ASSERT_EQ(32, qlTextureNative_Playstation2::GetTextureDMAQuadwords(b));
  // Exactly 32 quadwords of upload and 3 of flush, so the writer must finish right at the end of
  // the buffer.
  std::vector<uint32_t> buffer(35 * 4);
  qlPS2PacketWriter out(buffer.data(), buffer.data() + buffer.size());
  qlTextureNative_Playstation2::QueueTextureDMA(out, b, 0);
  for (int column = 0; column < 4; ++column) {
    const uint32_t* q = buffer.data() + column * 32;
    EXPECT_EQ(uint64_t(16 * column), (Word64(q + 12) >> 32) & 0x7FF);  // TRXPOS DSAX
    EXPECT_EQ(16u, uint32_t(Word64(q + 16)));                           // TRXREG RRW
    // Columns lie one after another in memory, not interleaved by row. Each takes 16 pixels x 4
    // bytes x 4 rows = 256 bytes, so column 2 starts at byte 512.
    EXPECT_EQ(pfArenaOffset(reinterpret_cast<const uint8_t*>(b->data) + column * 16 * 4 * 4), q[29]);
  }
  qlTextureNative_Playstation2::QueueTextureFlush(out, true);
  EXPECT_EQ(0x60000002u, buffer[32 * 4]);
  EXPECT_EQ(0x3Fu, buffer[34 * 4 + 2]);
  EXPECT_EQ(buffer.data() + buffer.size(), out.pos);
  // No room for another flush.
  EXPECT_FATAL(qlTextureNative_Playstation2::QueueTextureFlush(out, false), "packet buffer overflow");
}

// A record whose column width is not positive uploads its whole width as
// one column, in the room its size asks for.
TEST_F(TextureUploadTest, WithoutAColumnWidthTheWholeWidthIsOneColumn) {
  for (const int width : {0, -16}) {
    SCOPED_TRACE(width);
    qlTextureNative_Playstation2 t(64, 4, 32);
    qlTextureNative_Playstation2_ImageData* b = t.ImageData(0);
    b->columnWidth = width;
    ASSERT_EQ(8, qlTextureNative_Playstation2::GetTextureDMAQuadwords(b));
    // Sized to the announced eight quadwords, so the size calculation and the packet writer must
    // treat the width alike; if they differed, the final position would be off.
    std::vector<uint32_t> buffer(8 * 4);
    qlPS2PacketWriter out(buffer.data(), buffer.data() + buffer.size());
    qlTextureNative_Playstation2::QueueTextureDMA(out, b, 0);
    EXPECT_EQ(buffer.data() + buffer.size(), out.pos);
    EXPECT_EQ(0u, (Word64(buffer.data() + 12) >> 32) & 0x7FF);  // TRXPOS DSAX
    EXPECT_EQ(64u, uint32_t(Word64(buffer.data() + 16)));      // TRXREG RRW
    EXPECT_EQ(0x30000000u | 64u, buffer[28]) << "64 quadwords: four rows of 64 pixels";
    EXPECT_EQ(pfArenaOffset(b->data), buffer[29]);
  }
}

}  // namespace
