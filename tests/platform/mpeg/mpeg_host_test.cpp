// The MPEG stand-in: pictures decoded from our own encoder's streams through
// DMA channel 4, the picture layout and its limits, failures, reset; the
// IPU's DMA channel and timer 0.
#include "tests/platform/mpeg/mpeg_fixture.h"
#include "tests/z8_fatal.h"

#include "platform/ee/ee_kernel.h"

using namespace mpegtest;

TEST(MpegHostDecode, PicturesMatchTheEncodedFramesInColumnLayout) {
  const int w = 96, h = 64, n = 14;  // past one group: I, P ... I, P
  Decoder d(Encode(w, h, n));
  std::vector<uint32_t> pic;
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(d.Next(pic, w, h), 0) << "picture " << i;
    EXPECT_GT(Psnr(pic, Scene(w, h, i), w, h), 30.0) << "picture " << i;
    EXPECT_EQ(pic[0] >> 24, 0x80u);
  }
  EXPECT_EQ(d.mp.frameCount, n);
  EXPECT_EQ(d.mp.width, w);
  EXPECT_EQ(d.mp.height, h);
  EXPECT_GT(d.feed.background, 0);
  // Past the end code the feed has only zeros: no picture comes of them.
  d.feed.starve = true;
  EXPECT_EQ(d.Next(pic, w, h), -1);
}

TEST(MpegHostDecode, WritesAtMostTheMacroblocksAskedFor) {
  const int w = 64, h = 48;
  Decoder d(Encode(w, h, 2));
  std::vector<uint32_t> pic(size_t(w) * h, 0xDEADBEEFu);
  // Four macroblocks: the first column of three and the top of the second.
  ASSERT_EQ(sceMpegGetPicture(&d.mp, pic.data(), 4), 0);
  for (size_t i = 0; i < pic.size(); ++i) EXPECT_EQ(pic[i] == 0xDEADBEEFu, i >= 4 * 256) << i;
}

TEST(MpegHostDecode, ResetStartsTheStreamAgainBitForBit) {
  const int w = 64, h = 48;
  Decoder d(Encode(w, h, 3));
  std::vector<uint32_t> first, again;
  ASSERT_EQ(d.Next(first, w, h), 0);
  ASSERT_EQ(d.Next(again, w, h), 0);
  sceMpegReset(&d.mp);
  d.feed.at = 0;
  EXPECT_EQ(d.mp.frameCount, 0);
  ASSERT_EQ(d.Next(again, w, h), 0);
  EXPECT_EQ(again, first);
}

TEST(MpegHostDecode, FailuresReturnMinusOneAfterNamingTheReason) {
  struct Case {
    const char* what;
    std::string bytes;
    bool starve;
    const char* trace;
  };
  const std::string a = Encode(64, 48, 2), b = Encode(96, 64, 2);
  std::string damaged = a;
  // Garbage over the first picture's slices.
  for (size_t i = damaged.size() / 3; i < damaged.size() - 8; ++i) damaged[i] = char(0xFF ^ (i * 37));
  const Case cases[] = {
      {"size change", a.substr(0, a.size() - 4) + b, false, "picture size changed"},
      {"damaged slices", damaged, false, "sceMpegGetPicture: "},
      {"no transfer", a, true, "started no transfer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStdout();
    int result = 0;
    {
      Decoder d(c.bytes);
      d.feed.starve = c.starve;
      std::vector<uint32_t> pic;
      for (int i = 0; i < 4 && result == 0; ++i) result = d.Next(pic, 64, 48);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1);
    EXPECT_NE(out.find(c.trace), std::string::npos) << out;
    EXPECT_NE(out.find("at video byte"), std::string::npos) << out;
  }
}

TEST(MpegHostIpuDma, CopiesQuadwordsAtOnceAndChecksBounds) {
  pfArenaInit(32u << 20);
  ipuReset();
  uint8_t* src = static_cast<uint8_t*>(pfArenaTake(64, 16));
  for (int i = 0; i < 64; ++i) src[i] = uint8_t(i);
  eeHwWrite32(D4_QWC, 0);
  eeHwWrite32(D4_MADR, pfArenaOffset(src));
  eeHwWrite32(D4_CHCR, D4_CHCR_TO_IPU_START);
  EXPECT_EQ(ipuQueueSize(), 0u);  // an empty transfer delivers nothing
  eeHwWrite32(D4_QWC, 3);
  eeHwWrite32(D4_CHCR, D4_CHCR_TO_IPU_START);
  EXPECT_EQ(eeHwRead32(D4_CHCR) & 0x100u, 0u);  // finished at once
  ASSERT_EQ(ipuQueueSize(), 48u);
  EXPECT_EQ(std::memcmp(ipuQueueData(), src, 48), 0);
  EXPECT_EQ(ipuTransferCount(), 2u);
  ipuReset();
  EXPECT_FATAL(
      {
        eeHwWrite32(D4_QWC, 2);
        eeHwWrite32(D4_MADR, pfArenaSize() - 16);
        eeHwWrite32(D4_CHCR, D4_CHCR_TO_IPU_START);
      },
      "DMA channel 4");
  EXPECT_FATAL(eeHwWrite32(D4_CHCR, 0x105), "CHCR 00000105 is not supported");
}

TEST(MpegHostTimer0, CountsHorizontalBlanksBoundedUnderTheVirtualClock) {
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  eeTimerReset();
  eeHwWrite32(T0_MODE, T0_MODE_HBLANK_COUNT);
  eeHwWrite32(T0_COUNT, 0xFFF8);
  EXPECT_EQ(eeHwRead32(T0_COUNT), 0u);  // 16 bits: wraps
  EXPECT_EQ(eeHwRead32(T0_COUNT), 8u);
  EXPECT_EQ(eeHwRead32(T0_MODE), T0_MODE_HBLANK_COUNT);
  eeTimerReset();
  EXPECT_FATAL(eeHwWrite32(T0_MODE, 0x80), "timer 0: mode 00000080");
}
