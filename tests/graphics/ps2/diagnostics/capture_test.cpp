// Screen capture against the host GS: read-back in chunks, the pixel
// conversions of every storage format, video fields, the Targa file of a
// displayed picture, and the supersampled capture's offsets, dither and
// interleaving.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2Capture.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "platform/gs/gs.h"
#include "platform/hostfs/pf_capture.h"
#include "graphics/ps2/text/recording_device.h"

namespace {

typedef qlPS2ScreenCaptureSupersampling SS;

// Packs the base from bit 0, the width from bit 16 and the format from bit 24. Nothing is masked,
// so a value too large for its field would spill into the next. The width counts 64 pixels a unit:
// 10 stands for 640.
uint64_t Frame(int fbp, int fbw, int psm) { return uint64_t(fbp) | uint64_t(fbw) << 16 | uint64_t(psm) << 24; }
// Swaps the lowest byte with the third and keeps the other two, so 0x80112233 becomes 0x80332211.
// Applying it twice gives the first value back.
uint32_t Exchange(uint32_t p) { return (p & 0xFF00FF00u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu); }

// A file that cannot be opened reads as an empty string, which the supersampling test uses to show
// that a picture was not written.
std::string ReadFile(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) out.append(b, n);
    std::fclose(f);
  }
  return out;
}

// Reads four bytes, lowest first. Each goes through uint8_t because a signed char of 0x80 or more
// would set all the higher bits. There is no range check, so callers assert the file's size first.
uint32_t Word(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
         uint32_t(uint8_t(bytes[at + 3])) << 24;
}

class CaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    gsReset();
    // These switches are globals, and a test that stopped early may have left them set.
    g_ps2SaveVideoCapture = g_ps2SaveVideoOddField = false;
    // One folder a test: CTest runs the cases of this file side by side.
    dir = std::string(Z8_BINARY_DIR) + "/capture_test";
    mkdir(dir.c_str(), 0777);
    dir += std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(dir.c_str(), 0777);
    pfSetCaptureDir(dir.c_str());
    // A picture left by an earlier run could pass for one written now, or spoil the check that
    // none was written.
    for (const char* name : {"QuenvarCapture0007.tga", "SupersampledCapture01.tga", "first.tga", "second.tga"})
      std::remove((dir + "/" + name).c_str());
  }
  void TearDown() override { pfSetCaptureDir(nullptr); }
  // Reads a surface back through the capture's path.
  std::vector<uint32_t> Capture(int w, int h, uint64_t frame) {
    // The staging memory has room for the height rounded up to whole bands of 64 rows, at four
    // bytes a pixel whatever the format.
    std::vector<uint8_t> staging(size_t(w) * size_t(qlRoundUpToMultiple(h, 64)) * 4);
    // A pixel that the transfer does not reach keeps this filler and fails the comparison.
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0xDEADBEEFu);
    qlPS2Internal_TransferRenderSurfaceToMemory(w, h, frame, staging.data(), pixels.data());
    return pixels;
  }
  std::string dir;
};

TEST_F(CaptureTest, ReadBackChunksAreWholeBandsOfAboutAMillionBytes) {
  struct Case {
    int w, h, bpp, rows;
  } cases[] = {{640, 448, 4, 256}, {640, 448, 2, 448}, {640, 256, 4, 256}, {1024, 1024, 4, 256}, {64, 64, 4, 64}};
  // 640 x 448 at 4 bytes is 1146880 bytes and is cut to 256 rows, or 655360 bytes; at 2 bytes it
  // is 573440 and goes in one read. A chunk of 1024 x 256 at 4 bytes, exactly 1048576, is still
  // allowed.
  for (const Case& c : cases)
    EXPECT_EQ(c.rows, qlPS2Internal_CaptureChunkRows(c.w, c.h, c.bpp)) << c.w << "x" << c.h << " " << c.bpp;
}

// Each test pixel holds its row from bit 20 and x * 7 + y * 13 below that. The sum is at most
// 10284, so the two do not overlap, and a row put in the wrong place shows.
TEST_F(CaptureTest, ColourSurfaceReadsBackWholeAcrossItsChunks) {
  // 640 x 448 of 32-bit colour: 1146880 bytes, read as 256 and 192 rows.
  auto value = [](int x, int y) { return uint32_t(x * 7 + y * 13) | uint32_t(y) << 20 | 0x80000000u; };
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x) gsWritePixel(GS_PSMCT32, 0, 10, x, y, value(x, y));
  const std::vector<uint32_t> px = Capture(640, 448, Frame(0, 10, GS_PSMCT32));
  // Mismatches are counted and checked once, since a check for each pixel could print 286720
  // failures.
  int wrong = 0;
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x) wrong += px[size_t(x) + 640 * size_t(447 - y)] != Exchange(value(x, y));
  EXPECT_EQ(0, wrong);
  // Row 300 lies beyond the first 256 rows, and is found at row 147 because the result starts with
  // the bottom row.
  EXPECT_EQ(Exchange(value(3, 300)), px[3 + 640 * (447 - 300)]);
}

TEST_F(CaptureTest, DepthAndSixteenBitFormatsConvert) {
  // A 24-bit depth buffer is read as 32-bit colour: its pages' halves trade
  // places (XOR 32 across, XOR 16 down), which the conversion undoes.
  const int zbp = 70;
  // The frame word counts its base in pages, the pixel writer in blocks, 32 to a page: page 70 is
  // block 2240.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) gsWritePixel(GS_PSMZ24, zbp * 32, 2, x, y, uint32_t(x << 16 | y << 8 | (x ^ y)));
  const std::vector<uint32_t> z = Capture(128, 64, Frame(zbp, 2, GS_PSMZ24));
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) wrong += z[size_t(x) + 128 * size_t(63 - y)] != Exchange(uint32_t(x << 16 | y << 8 | (x ^ y)));
  EXPECT_EQ(0, wrong);

  const int cbp = 100;
  const uint32_t q = 0x1F | 0x10 << 5 | 0x01 << 10 | 0x8000;  // red 31, green 16, blue 1, alpha bit
  gsWritePixel(GS_PSMCT16, cbp * 32, 1, 5, 2, q);
  gsWritePixel(GS_PSMCT16, cbp * 32, 1, 6, 2, q & 0x7FFF);
  const std::vector<uint32_t> c16 = Capture(64, 64, Frame(cbp, 1, GS_PSMCT16));
  // Each five-bit colour is shifted up by three: 31 gives F8, 16 gives 80 and 1 gives 08. The
  // alpha bit becomes FF, or 00 when clear as in the next check. Row 2 of 64 is found at row 61.
  EXPECT_EQ(0xFFF88008u, c16[5 + 64 * 61]);
  EXPECT_EQ(0x00F88008u, c16[6 + 64 * 61]);

  gsWritePixel(GS_PSMZ16, cbp * 32, 1, 1, 0, 0xABCD);
  const std::vector<uint32_t> z16 = Capture(64, 64, Frame(cbp, 1, GS_PSMZ16));
  // The 16 bits come back as the low bytes CD and AB, which the exchange turns into 0x00CDAB00.
  // Only the number of such pixels is checked, not the place.
  int found = 0;
  for (uint32_t v : z16) found += v == 0x00CDAB00u;
  EXPECT_EQ(1, found);
}

TEST_F(CaptureTest, VideoCaptureTakesOneFieldAtHalfHeight) {
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) gsWritePixel(GS_PSMCT32, 0, 1, x, y, uint32_t(y));
  g_ps2SaveVideoCapture = true;
  for (bool odd : {false, true}) {
    g_ps2SaveVideoOddField = odd;
    const std::vector<uint32_t> px = Capture(64, 64, Frame(0, 1, GS_PSMCT32));
    // Line d of the field lies at row 63 - d. For d = 5, row 58 holds source row 10, or row 11
    // when the odd field is taken.
    for (int d : {0, 5, 31}) EXPECT_EQ(Exchange(uint32_t(2 * d + (odd ? 1 : 0))), px[size_t(7) + 64 * size_t(63 - d)]) << odd << d;
  }
  g_ps2SaveVideoCapture = g_ps2SaveVideoOddField = false;
}

TEST_F(CaptureTest, TargaFileHoldsTheDisplayedPictureBottomRowFirst) {
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) gsWritePixel(GS_PSMCT32, 0, 1, x, y, 0x80000000u | uint32_t(x * 4) | uint32_t(y * 4) << 8 | 0x550000u);
  sceGsDispEnv disp;
  sceGsSetDefDispEnv(&disp, 0, 64, 64, 0, 0);
  uint64_t words[5];
  // The structure is read as 64-bit register words; the first four go to the display registers
  // below and the fifth is not used.
  std::memcpy(words, &disp, sizeof words);
  sceGsWritePrivileged(GS_PRIV_PMODE, words[0]);
  sceGsWritePrivileged(GS_PRIV_SMODE2, words[1]);
  sceGsWritePrivileged(GS_PRIV_DISPFB2, words[2]);
  sceGsWritePrivileged(GS_PRIV_DISPLAY2, words[3]);
  std::vector<uint32_t> shown(64 * 64);
  int w = 0, h = 0;
  // The composed picture is the reference, so the file is held against what the display shows and
  // not against the pattern written above.
  ASSERT_TRUE(gsComposePicture(shown.data(), uint32_t(shown.size()), &w, &h));
  ASSERT_EQ(64, w);
  ASSERT_EQ(64, h);

  qlPS2Internal_SaveRenderSurfaceToDisk(64, 64, Frame(0, 1, GS_PSMCT32), "QuenvarCapture0007.tga");
  const std::string file = ReadFile(dir + "/QuenvarCapture0007.tga");
  ASSERT_EQ(18u + 64 * 64 * 4, file.size());
  // Type 2 is uncompressed true colour; then come width and height, low byte first, 32 bits a
  // pixel and 8 bits of alpha. The origin bits are zero, which means bottom left.
  const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 32, 8};
  EXPECT_EQ(0, std::memcmp(header, file.data(), 18));
  int wrong = 0;
  for (int row = 0; row < 64; ++row)
    for (int x = 0; x < 64; ++x) {
      const uint32_t argb = Word(file, 18 + (size_t(row) * 64 + size_t(x)) * 4);
      const uint32_t rgba = shown[size_t(63 - row) * 64 + size_t(x)];
      // Alpha is masked off on both sides, so this test says nothing about the alpha in the file.
      wrong += (argb & 0xFFFFFF) != Exchange(rgba & 0xFFFFFF);
    }
  EXPECT_EQ(0, wrong);
}

TEST_F(CaptureTest, CaptureFilesStayInTheCaptureFolder) {
  qlPS2CaptureFile file;
  for (const char* bad : {"../escape.tga", "sub/file.tga", "/abs.tga", ".hidden", "", "a\\b.tga"})
    EXPECT_FALSE(file.Open(bad, "wb")) << bad;
  EXPECT_FALSE(file.Open("first.tga", "rb"));
  ASSERT_TRUE(file.Open("first.tga", "wb"));
  EXPECT_TRUE(file.Write("x", 1));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ("x", ReadFile(dir + "/first.tga"));
}

TEST_F(CaptureTest, SupersampledFramesShiftByQuarterPixelsWithTheirDither) {
  // Set to a known value because the capture changes this global while it runs and must put it
  // back at the end.
  g_ditherDefault = 3;
  qlPS2Internal_BeginSupersampleCapture();
  EXPECT_FLOAT_EQ(0.333f, g_ps2SupersampleOffsetX);
  EXPECT_FLOAT_EQ(0.333f, g_ps2SupersampleOffsetY);
  struct Step {
    float x, y;
    bool save;
    int dither;
  } steps[] = {{-0.25f, 0.0f, false, 3},  {-0.5f, 0.0f, true, 7},    {-0.75f, 0.0f, true, 13},
               {0.0f, -0.25f, true, 8},   {-0.25f, -0.25f, true, 14}, {-0.5f, -0.25f, true, 11}};
  for (const Step& s : steps) {
    // Cleared before each step, so a true afterwards comes from this step's set-up. The first step
    // asks for no save.
    g_ps2SaveScreenCaptureToFile = false;
    qlPS2Internal_SetupSupersampleFrame();
    EXPECT_FLOAT_EQ(s.x, g_ps2SupersampleOffsetX);
    EXPECT_FLOAT_EQ(s.y, g_ps2SupersampleOffsetY);
    EXPECT_EQ(s.save, g_ps2SaveScreenCaptureToFile);
    EXPECT_EQ(s.dither, g_ditherDefault);
  }
  // The last step leaves a save request in this global.
  g_ps2SaveScreenCaptureToFile = false;
  qlPS2Internal_AbandonSupersampleCapture();
  EXPECT_FALSE(SS::g_captureEnabled);
  EXPECT_EQ(3, g_ditherDefault);
}

TEST_F(CaptureTest, SixteenPicturesInterleaveIntoOneFourTimesTheSize) {
  g_ditherDefault = 3;
  // The counter goes up with each finished capture and numbers the file, so the name is built from
  // the value read beforehand.
  const int before = SS::s_fileCounter;
  qlPS2Internal_BeginSupersampleCapture();
  for (int n = 0; n < 16; ++n) {
    // Bits 16 and up carry the picture, the next byte the row and the lowest the column, so each
    // of the 256 pixels in the result tells where it came from.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) gsWritePixel(GS_PSMCT32, 0, 1, c, r, uint32_t(n << 16 | r << 8 | c));
    qlPS2Internal_SaveRenderSurfaceToDisk(4, 4, Frame(0, 1, GS_PSMCT32), n == 0 ? "first.tga" : "second.tga");
    // The capture ends by itself with the sixteenth picture.
    EXPECT_EQ(n < 15, SS::g_captureEnabled) << n;
  }
  EXPECT_EQ(0, SS::g_imageCount);
  EXPECT_EQ(3, g_ditherDefault);
  EXPECT_EQ(before + 1, SS::s_fileCounter);
  // Only the first picture of a capture is written on its own.
  EXPECT_EQ(18u + 16 * 4, ReadFile(dir + "/first.tga").size());
  EXPECT_TRUE(ReadFile(dir + "/second.tga").empty());
  char name[64];
  std::snprintf(name, sizeof name, "/SupersampledCapture%02d.tga", before);
  const std::string big = ReadFile(dir + name);
  ASSERT_EQ(18u + 16 * 16 * 4, big.size());
  EXPECT_EQ(16, uint8_t(big[12]));
  EXPECT_EQ(16, uint8_t(big[14]));
  int wrong = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
          // Picture n = i + 4j, its row r counted from the bottom, as stored.
          const uint32_t want = Exchange(uint32_t((i + 4 * j) << 16 | (3 - r) << 8 | c));
          // Each source pixel grows into a 4 x 4 block, and picture n fills column i and row 3 - j
          // of it. Picture 6 has i = 2 and j = 1, so its pixel at r = 1, c = 3 lands at row 6,
          // column 14.
          const size_t row = size_t(r * 4 + (3 - j)), column = size_t(c * 4 + i);
          wrong += Word(big, 18 + (row * 16 + column) * 4) != want;
        }
  EXPECT_EQ(0, wrong);
  // The number depends on the counter, so the fixed list in SetUp may not cover this file.
  std::remove((dir + name).c_str());
}

// A frame buffer that notes what it is asked to save, and with which field.
struct SavingBuffer : PlainFrameBuffer {
  SavingBuffer() : PlainFrameBuffer(64, 64) {}
  void SaveToFile(const char* name) override {
    saved.push_back(std::string(name) + (g_ps2SaveVideoOddField ? " odd" : ""));
  }
  std::vector<std::string> saved;
};
struct SavingScheme : qlRenderScheme {
  qlFrameBuffer* GetFrameBuffer(qlFrameBufferStatus status) override {
    // Only a request for the front buffer gets an object, so the saves noted below must have gone
    // through the shown buffer.
    return status == qlFrameBufferStatus_Front ? &front : nullptr;
  }
  SavingBuffer front;
};

TEST_F(CaptureTest, FrameStartSavesTheShownBufferWhenAsked) {
  RecordingDevice device;
  SavingScheme scheme;
  device.SetRenderScheme(&scheme);
  g_ps2ScreenCaptureCount = 3;
  qlPS2Internal_BeginFrameCapture();
  EXPECT_TRUE(scheme.front.saved.empty());
  g_ps2SaveScreenCaptureToFile = true;
  qlPS2Internal_BeginFrameCapture();
  // A still picture is a single request, cleared once served. The video switch stays on until the
  // test clears it, and one call then saves both fields.
  EXPECT_FALSE(g_ps2SaveScreenCaptureToFile);
  g_ps2SaveVideoCapture = true;
  qlPS2Internal_BeginFrameCapture();
  g_ps2SaveVideoCapture = false;
  // The count starts at 3 and each file takes the next number, the two fields of one video frame
  // included.
  EXPECT_EQ((std::vector<std::string>{"QuenvarCapture0003.tga", "QuenvarCapture0004.tga",
                                      "QuenvarCapture0005.tga odd"}),
            scheme.front.saved);
  EXPECT_FALSE(g_ps2SaveVideoOddField);
  // A requested supersampled capture begins and sets up its first sub-frame.
  g_ps2BeginSupersampleCapture = true;
  qlPS2Internal_BeginFrameCapture();
  EXPECT_TRUE(SS::g_captureEnabled);
  EXPECT_EQ(1, SS::g_imageLatencyCount);
  // The same offset as the first step in the quarter-pixel test.
  EXPECT_FLOAT_EQ(-0.25f, g_ps2SupersampleOffsetX);
  qlPS2Internal_AbandonSupersampleCapture();
}

}  // namespace
