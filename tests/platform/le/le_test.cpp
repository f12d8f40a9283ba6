#include <gtest/gtest.h>

#include <string>

#include "platform/pf_le.h"

namespace {

// Fields at every offset of a buffer (most of them unaligned) come out in
// file order, low byte first, with the high bit intact.
TEST(LittleEndian, FieldsAtAnyOffsetReadBackAndKeepFileOrder) {
  struct Case {
    uint32_t value;
    uint8_t bytes[4];
  } cases[] = {
      {0x04034B50u, {0x50, 0x4B, 0x03, 0x04}},
      {0xFFFFFFFEu, {0xFE, 0xFF, 0xFF, 0xFF}},
      {0x80000001u, {0x01, 0x00, 0x00, 0x80}},
      {0u, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (int offset = 0; offset < 4; ++offset) {
      uint8_t buffer[12] = {};
      pfPutLe32(buffer + offset, c.value);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(c.bytes[i], buffer[offset + i]) << std::hex << c.value;
      EXPECT_EQ(c.value, pfGetLe32(buffer + offset));
      EXPECT_EQ(uint16_t(c.value), pfGetLe16(buffer + offset));
      pfPutLe16(buffer + offset + 5, uint16_t(c.value >> 16));
      EXPECT_EQ(c.bytes[2], buffer[offset + 5]);
      EXPECT_EQ(uint16_t(c.value >> 16), pfGetLe16(buffer + offset + 5));
    }
  }
  uint8_t f[5];
  pfPutLeFloat(f + 1, -1.5f);
  EXPECT_EQ(0xBFC00000u, pfGetLe32(f + 1));
  EXPECT_EQ(-1.5f, pfGetLeFloat(f + 1));
  std::string out;
  pfAppendLe16(out, 0xBEEF);
  pfAppendLe32(out, 0x04034B50u);
  EXPECT_EQ(std::string("\xEF\xBE\x50\x4B\x03\x04", 6), out);
}

}  // namespace
