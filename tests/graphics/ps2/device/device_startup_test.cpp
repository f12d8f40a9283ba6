// Device start-up and shut-down, display modes, the display lists and the
// video memory layout.
#include <cmath>

#include "device_test_util.h"
#include "platform_calls.h"
#include "graphics/ps2/QLX_ConsoleText.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "platform/ee/ee_kernel.h"
#include "platform/graph/libgraph.h"

namespace {

using DeviceStartup = StartedDeviceTest;

// The index is not checked here, so a caller asserts the child count first.
const char* ChildName(qlVideoMemoryPartition* p, int i) { return p->GetChild(i)->GetName().c_str(); }

}  // namespace

TEST_F(DeviceStartup, StartsAndShutsDownInOrder) {
  // The large console font by default: text drawn through the device. The
  // extension is the device's own object, which deleting leaves alone.
  EXPECT_NE(nullptr, dynamic_cast<qlxConsoleText_Generic*>(device->GetConsoleText()));
  // Both the identifier and the spelled-out name lead to the one console text object, so the
  // pointers are compared and not merely tested for null.
  qlRenderDeviceExtension* text = device->CreateExtension(qlxConsoleTextExtensionID);
  EXPECT_EQ(device->GetConsoleText(), text);
  device->DeleteExtension(text);
  EXPECT_EQ(text, device->CreateExtension("ConsoleText"));
  EXPECT_EQ(nullptr, device->CreateExtension("NoSuchExtension"));
  // The default scheme: two 16-bit frame buffers sharing a 24-bit depth
  // buffer, in its own partition of the user memory; buffer 0 is drawn first.
  qlDefaultRenderScheme* scheme = dynamic_cast<qlDefaultRenderScheme*>(device->GetRenderScheme());
  // An assertion and not an expectation, since every check on the surfaces below goes through this
  // pointer.
  ASSERT_NE(nullptr, scheme);
  EXPECT_EQ(g_videoMemoryUserPartition, scheme->GetVideoPartition()->GetParent());
  for (int i = 0; i < 2; ++i) {
    qlFrameBuffer* fb = scheme->GetFrameBufferByIndex(i);
    ASSERT_NE(nullptr, dynamic_cast<qlFrameBuffer_PlayStation2*>(fb));
    EXPECT_EQ(640, fb->GetWidth());
    EXPECT_EQ(448, fb->GetHeight());
    EXPECT_EQ(16, fb->GetDepth());
    EXPECT_EQ(scheme->GetDepthBuffer(), fb->GetDepthBuffer());
    // 640 x 448 pixels at 2 bytes each are 573440 bytes, which is exactly 70 pages of 8192.
    EXPECT_EQ(70 * 8192, fb->GetMemoryRange().Size());
  }
  EXPECT_EQ(24, scheme->GetDepthBuffer()->GetDepth());
  EXPECT_EQ(scheme->GetFrameBufferByIndex(1), scheme->GetFrameBuffer(qlFrameBufferStatus_Back));
  // The back buffer's viewport is the device's.
  EXPECT_EQ(640, g_currentViewport.width);
  EXPECT_EQ(448, g_currentViewport.height);
  EXPECT_NE(nullptr, qlPrototypeArchive::GetInstance()) << "connected last";
  // Start-up runs four frames of its own, so the frame count a test sees first is 4 and not 0.
  EXPECT_EQ(4u, g_newFrameCount);
  EXPECT_TRUE(device->IsRunning());
  EXPECT_NE(nullptr, device->GetRenderScheme());

  // Video memory: root with User and System; System holds the palettes just
  // below the system textures at its top.
  ASSERT_NE(nullptr, g_videoMemoryRoot);
  EXPECT_STREQ("Video Memory (4MB)", g_videoMemoryRoot->GetName().c_str());
  ASSERT_EQ(2, g_videoMemoryRoot->GetChildCount());
  EXPECT_STREQ("User", ChildName(g_videoMemoryRoot, 0));
  EXPECT_STREQ("System", ChildName(g_videoMemoryRoot, 1));
  const qlVideoMemoryRange textures = device->GetSystemTextureRegion()->GetMemoryRange();
  EXPECT_EQ(4 * 1024 * 1024, textures.end);
  EXPECT_STREQ("SystemTextures", device->GetSystemTextureRegion()->GetName().c_str());
  EXPECT_STREQ("SystemPalettes", device->GetPaletteArea()->GetName().c_str());
  // The palette bounds count in units of 256 bytes while memory ranges count in bytes, hence the
  // division. The palettes end where the textures start, with no gap.
  EXPECT_EQ(textures.start / 256, g_high8PaletteAreaTop);
  EXPECT_EQ(g_high8PaletteAreaBase, g_high8PaletteAreaPtr);
  EXPECT_STREQ("<NULL>", device->GetNullTexture()->GetName().c_str());
  EXPECT_STREQ("<INVALID>", device->GetInvalidTexture()->GetName().c_str());
  // Zero is a valid handler number. Only -1, checked after the shut-down below, stands for no
  // handler.
  EXPECT_GE(g_VSyncHandlerID, 0);
  EXPECT_GE(g_VIF1HandlerID, 0);
  EXPECT_EQ(1u, g_displayFieldType.load()) << "started on an odd field";

  // Shutdown leaves the device object itself alive: the checks below still call it, and it is
  // started again further down. The globals must go back to their empty values for that second
  // start-up.
  device->Shutdown();
  EXPECT_EQ(nullptr, device->GetConsoleText());
  EXPECT_EQ(nullptr, device->GetRenderScheme());
  EXPECT_FALSE(device->IsRunning());
  EXPECT_EQ(-1, g_VSyncHandlerID);
  EXPECT_EQ(-1, g_VIF1HandlerID);
  EXPECT_EQ(nullptr, g_videoMemoryRoot);
  EXPECT_EQ(nullptr, drawList0);
  EXPECT_EQ(nullptr, startVU1Task);
  EXPECT_EQ(0xFF000000u, g_ps2ScreenBackgroundColor);

  // A second start-up works on the same device; without the large font the
  // console text is the one that prints nothing.
  g_useLargeConsoleFont = false;
  device->Startup();
  // Start-up has read the switch by now. It is a global, so it goes back at once or later tests
  // would get the other console text.
  g_useLargeConsoleFont = true;
  EXPECT_NE(nullptr, dynamic_cast<qlxConsoleText_Playstation2*>(device->GetConsoleText()));
  EXPECT_NE(nullptr, device->GetRenderScheme());
  EXPECT_TRUE(device->IsRunning());
}

// The console services of start-up and shut-down, in the order they are called.
class RecordedStartup : public StartedDeviceTest {
 protected:
  // The hook runs after the fixture has reset the hardware and created the device, so only the
  // calls made by Startup are recorded. It is a plain function pointer, so the lambda captures
  // nothing and can reach only globals. The pointer is static and is cleared again, or the next
  // fixture would start recording too.
  void SetUp() override {
    // As at power-on: the GS state unknown, so this start-up resets it.
    s_beforeStartup = [] {
      g_ps2GraphicsHardwareStateUnknown = true;
      pfCallsStartRecording();
    };
    StartedDeviceTest::SetUp();
    s_beforeStartup = nullptr;
    startup = pfCallsStopRecording();
  }
  std::vector<std::string> startup;
};

TEST_F(RecordedStartup, PlatformCallsInOrder) {
  const std::vector<std::string> expected = {
      "sceGsExecLoadImage",                  // video memory cleared first, a block at a time
      "sceGsGetGParam",                      // PAL detection
      "sceDevVif0Reset", "sceDevVif1Reset", "sceDevVu0Reset", "sceDevVu1Reset", "sceGsResetPath",
      "sceDmaReset 1", "sceDmaGetChan 1", "sceDmaGetChan 2",
      "sceGsResetGraph 0 1 2 0",             // interlaced NTSC, field mode
      "sceGsGetGParam",                      // the GS version
      "AddIntcHandler 5", "AddIntcHandler 2",  // VIF1, then vertical blank
      "sceGsSyncV",                          // the start-up frames wait for fields
  };
  // Whole lists are compared, so an added, missing or reordered call fails the test.
  EXPECT_EQ(expected, startup);
  pfCallsStartRecording();
  device->Shutdown();
  // The handlers go in the order they were installed, VIF1 first. The extra parentheses keep the
  // commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::string>{"RemoveIntcHandler 5", "RemoveIntcHandler 2"}), pfCallsStopRecording());
}

TEST(DisplayModes, InformationFromTheCode) {
  struct Case {
    int code;
    int width, height;
    bool widescreen;
    uint8_t flags[4];
    float aspect, refresh;
  };
  // The pixel aspect is 1 / (640 / width x signal factor), the factor being 0.93 for NTSC and
  // 1.099 for PAL. For 256 pixels in PAL that is 1 / (2.5 x 1.099), about 0.364. The height does
  // not enter: 640x224 has the aspect of 640x448. Widescreen multiplies the divisor by 4/3.
  const Case cases[] = {
      {EncodeDisplayMode(4, 7, 0, 0), 640, 448, false, {1, 1, 1, 0}, 1.0f / (1.0f * 0.93f), 59.940056f},
      {EncodeDisplayMode(4, 7, 1, 0), 640, 448, false, {1, 1, 1, 0}, 1.0f / 1.099f, 50.0f},
      {EncodeDisplayMode(1, 1, 0, 0), 320, 240, false, {1, 1, 1, 0}, 1.0f / (2.0f * 0.93f), 59.940056f},
      {EncodeDisplayMode(4, 0, 0, 1), 640, 224, false, {0, 1, 0, 0}, 1.0f / 0.93f, 59.940056f},
      {EncodeDisplayMode(0, 9, 1, 0), 256, 512, false, {1, 1, 1, 0}, 1.0f / (2.5f * 1.099f), 50.0f},
      {EncodeDisplayMode(4, 7, 0, 0), 640, 448, true, {1, 1, 1, 0}, 1.0f / (0.93f * 4.0f / 3.0f), 59.940056f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Widescreen is not part of the code: the first and last cases have the same one. The
    // conversion reads this global, so it is set before each call and cleared after the loop.
    g_isWidescreen = c.widescreen;
    const qlDisplayModeInfo info = ConvertDisplayModeIndexToInfo(c.code);
    EXPECT_EQ(c.width, info.width);
    EXPECT_EQ(c.height, info.height);
    EXPECT_EQ(16, info.bitsPerPixel);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.flags[i], info.flags[i]) << i;
    EXPECT_FLOAT_EQ(c.aspect, info.pixelAspect);
    EXPECT_FLOAT_EQ(c.refresh, info.refreshRate);
  }
  g_isWidescreen = false;
  EXPECT_EQ(qlPS2DisplayMode_640x448_NTSC, EncodeDisplayMode(4, 7, 0, 0));
  // The code packs the width index in bits 0 to 2, the height index in bits 3 to 6 and two one-bit
  // choices in bits 7 and 8. Here 7 << 3 is 0x38, and 0x38 + 0x80 + 0x100 = 0x1B8. Nine bits give
  // the 512 modes counted in the next test.
  EXPECT_EQ(0x1B8, EncodeDisplayMode(0, 7, 1, 1));
  int w, h, signal, field;
  DecodeDisplayMode(qlPS2DisplayMode_640x448_PAL, w, h, signal, field);
  EXPECT_EQ(SCE_GS_PAL, signal);
  // Code 5 is width index 5 and 10 << 3 is height index 10. Both fit their bit fields but lie
  // outside the tables, so the conversion must stop and not read past them.
  EXPECT_FATAL(ConvertDisplayModeIndexToInfo(5), "display mode 0x005 has no table entry");
  EXPECT_FATAL(ConvertDisplayModeIndexToInfo(10 << 3), "display mode 0x050 has no table entry");
}

TEST(DisplayModes, SetDisplayModeCachesTheModeAndHonoursTheForcedOne) {
  zorMemoryManager_Startup();
  // The device is never started: setting and querying modes needs only the constructor.
  qlRenderDevice_PlayStation2 device;
  EXPECT_EQ(qlPS2DisplayMode_Default, device.GetDisplayMode());
  EXPECT_EQ(512, device.GetDisplayModeCount());
  device.SetDisplayMode(qlPS2DisplayMode_640x448_PAL);
  // One field at 50 Hz lasts 1 / 50 = 0.02 seconds.
  EXPECT_FLOAT_EQ(0.02f, g_ps2RefreshPeriod);
  // An index of -1 asks for the current mode.
  EXPECT_EQ(50.0f, device.GetDisplayModeInfo(-1).refreshRate);
  EXPECT_EQ(59.940056f, device.GetDisplayModeInfo(qlPS2DisplayMode_640x448_NTSC).refreshRate) << "computed, not cached";
  g_forceDisplayMode = qlPS2DisplayMode_512x448_NTSC;
  device.SetDisplayMode(qlPS2DisplayMode_640x448_PAL);
  // The forced mode wins over the one passed in, and everything derived from the mode follows it:
  // the width below is 512, not 640.
  EXPECT_EQ(qlPS2DisplayMode_512x448_NTSC, g_displayMode);
  EXPECT_EQ(512, device.GetDisplayModeInfo(-1).width);
  // The picture is centred on 2048 in device space, so the left edge lies half a width, 256,
  // before it.
  EXPECT_EQ(2048.0f - 256.0f, g_ps2ScreenToDevice_OffsetX);
  g_forceDisplayMode = -1;
  // The mode lives in globals that outlast this local device, so the default is put back once
  // nothing is forced.
  device.SetDisplayMode(qlPS2DisplayMode_Default);
}

TEST(DisplayModes, ScreenToDeviceMapping) {
  zorMemoryManager_Startup();
  qlRenderDevice_PlayStation2 device;
  // Half the default mode's size is taken from the centre at 2048: 2048 - 320 = 1728 and 2048 -
  // 224 = 1824.
  EXPECT_EQ(1728.0f, g_ps2ScreenToDevice_OffsetX);
  EXPECT_EQ(1824.0f, g_ps2ScreenToDevice_OffsetY);
  // Native coordinates have 16 steps to a pixel. The centre is 32759, which is 16 x 2048 less 9
  // steps, so x = 0 gives 32759 - 5120 = 27639 and x = 10 gives 160 more, 27799.
  EXPECT_EQ(32759 - 16 * 320, qlPS2_ConvertScreenXToNative(0.0f));
  EXPECT_EQ(32759 - 16 * 320 + 16 * 10, qlPS2_ConvertScreenXToNative(10.0f));
  // 786432 is 1.5 x 2^19. Floats of that size are 1/16 apart, so adding this offset rounds a
  // coordinate to the native step and leaves it in the low mantissa bits. 2047.4375 is the same
  // centre, 32759 / 16.
  EXPECT_EQ(786432.0f + (2047.4375f - 224.0f), g_renderPrimitiveOffsetY_snap);
  // Option 14 brings in render values 13 to 16.
  device.SetRenderValue(static_cast<qlRenderValue>(13), 2.0f);
  device.SetRenderValue(static_cast<qlRenderValue>(15), 8.0f);
  device.SetRenderOption(static_cast<qlRenderOption>(14), true);
  // Value 13 scales x and value 15 is added in native steps, not pixels: 10 pixels become 16 x 2 x
  // 10 = 320 steps, and 8 more give 27967.
  EXPECT_EQ(int(8.0f + 32759 - 16 * 320 + 32 * 10), qlPS2_ConvertScreenXToNative(10.0f));
  device.SetRenderOption(static_cast<qlRenderOption>(14), false);
  qlPS2Internal_SetDepthBufferPrecision(16);
  EXPECT_EQ(257.0f, c_hardwareDepthMin);
  // The range stops 256 short of the largest depth value, 65535 here. At 24 bits it is 16777215 -
  // 256 = 16776959.
  EXPECT_EQ(65535.0f - 256.0f, c_hardwareDepthMax);
  // The precision is global, so this also puts back the 24 bits the default scheme uses.
  qlPS2Internal_SetDepthBufferPrecision(24);
  EXPECT_EQ(16776959.0f, c_hardwareDepthMax);
}

TEST(DisplayModes, PalDetection) {
  // With the PAL test on, only the file decides (this directory has none).
  g_enablePALTest = true;
  sceGsResetGraph(0, SCE_GS_INTERLACE, SCE_GS_PAL, SCE_GS_FIELD);
  EXPECT_FALSE(DetectPal());
  g_enablePALTest = false;
  // With the test off, the mode of the last graphics reset decides. The test ends on NTSC, leaving
  // that mode set.
  EXPECT_TRUE(DetectPal());
  sceGsResetGraph(0, SCE_GS_INTERLACE, SCE_GS_NTSC, SCE_GS_FIELD);
  EXPECT_FALSE(DetectPal());
}

TEST(DisplayLists, EachTakesHalfOfPartitionOne) {
  zorMemoryManager_Startup();
  const uint32_t saved = zorMemoryManager::GetPartitionSize(1);
  // 1.8 MB is cut to 1887436 bytes, so half is 943718. That holds 58982 whole quadwords, or 235928
  // words, and the odd 6 bytes are dropped.
  zorMemoryManager::SetPartitionSize(1, uint32_t(1.8 * 1048576));
  qlRenderDevice_PlayStation2 device;
  device.InitialiseDMABuffers();
  EXPECT_EQ(235928, g_dmaBufferWords);
  EXPECT_EQ(4 * 235928, g_dmaBytesPerBuffer);
  for (uint32_t* list : {drawList0, drawList1}) {
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(list) % 64);
    EXPECT_EQ(0xBEEFF00Du, list[0]);
    // The last word carries the fill pattern as well as the first, so the fill covers the full
    // length.
    EXPECT_EQ(0xBEEFF00Du, list[235927]);
  }
  qlPS2Internal_ReleaseDMABuffers();
  zorMemoryManager::SetPartitionSize(1, saved);
}

TEST_F(DeviceStartup, DefaultTextureRegionFillsTheGapBetweenThePartitions) {
  // A function and not a stored range, because the region moves during the test and each check
  // needs its current place.
  const auto regionRange = [this] { return device->DefaultTextureRegion()->GetMemoryRange(); };
  // The scheme's partition is shrunk to its surfaces; the region takes the rest.
  const int systemStart = device->GetPaletteArea()->GetMemoryRange().start;  // the lowest system object
  EXPECT_EQ(g_videoMemoryUserPartition->GetMemoryRangeUsed().end, regionRange().start);
  EXPECT_EQ(systemStart, regionRange().end);
  // Growing the user partition moves the region's start up.
  qlVideoMemoryObject* buffer = new qlVideoMemoryObject(g_videoMemoryUserPartition);
  // The 64 pages extend the used part of the user partition. Nothing here tells the region about
  // it, so it follows only if the allocation itself reports the layout change.
  buffer->Allocate(64 * 8192, qlVideoObjectAllocationContext(nullptr, qlVideoMemoryPlacement_Start, 1));
  EXPECT_EQ(g_videoMemoryUserPartition->GetMemoryRangeUsed().end, regionRange().start);
  // With a size override the region keeps that size below the system partition.
  qlPS2Internal_SetDefaultTextureRegionSize(65536);
  EXPECT_EQ(systemStart - 65536, regionRange().start);
  // With no handler on the partition, the direct call below is what runs the layout code.
  // Repeating it must leave the range unchanged.
  g_videoMemoryUserPartition->SetLayoutHandler(nullptr);
  device->HandleVideoMemoryLayoutChange(buffer);
  EXPECT_EQ(systemStart - 65536, regionRange().start);
  EXPECT_EQ(systemStart, regionRange().end);
  EXPECT_EQ(nullptr, device->GetTextureRegion()) << "the default region is the current one";
  // The override is a global and -1 means none. Left set, it would fix the region's size for the
  // devices of later tests.
  g_qlPS2_DefaultTextureRegionSizeOverride = -1;
}

TEST_F(DeviceStartup, ShaderBlocksForTheVertexFormats) {
  ASSERT_NE(nullptr, g_defaultShaderGroup);
  EXPECT_EQ(16, g_defaultShaderGroup->GetShaderCount());
  EXPECT_EQ(g_defaultTransformClipShader, g_defaultShaderGroup->GetShader(0));
  EXPECT_EQ(g_defaultLightShader, g_defaultShaderGroup->GetShader(1));
  const qlShaderGroup& g = *g_defaultShaderGroup;
  // Formats 3 and 7, 2 and 6, and 1 and 5 differ only by 4, which picks no other block there.
  // Together with 8 it does: 9 and 13, and 11 and 15, must differ in the list below.
  EXPECT_EQ(g.GetVertexFormatShaderBlock(3), g.GetVertexFormatShaderBlock(7));
  EXPECT_EQ(g_shadersForPNT, g.GetVertexFormatShaderBlock(2));
  EXPECT_EQ(g_shadersForPNT, g.GetVertexFormatShaderBlock(6));
  EXPECT_EQ(g.GetVertexFormatShaderBlock(1), g.GetVertexFormatShaderBlock(5));
  // Different chains give different blocks.
  const uint32_t blocks[] = {g.GetVertexFormatShaderBlock(3),  g.GetVertexFormatShaderBlock(2),
                             g.GetVertexFormatShaderBlock(1),  g.GetVertexFormatShaderBlock(11),
                             g.GetVertexFormatShaderBlock(10), g.GetVertexFormatShaderBlock(9),
                             g.GetVertexFormatShaderBlock(13), g.GetVertexFormatShaderBlock(15),
                             g_shadersForDualPCT,              g_shadersForDualPNT,
                             g_shadersForMeshEnvelopePNT,      g_shadersForMeshVertexTweenPNT};
  // Twelve blocks make 66 pairs, each compared once. The two indices in the message tell which
  // pair collided.
  for (size_t i = 0; i < sizeof(blocks) / sizeof(blocks[0]); ++i)
    for (size_t j = i + 1; j < sizeof(blocks) / sizeof(blocks[0]); ++j) EXPECT_NE(blocks[i], blocks[j]) << i << " " << j;
  EXPECT_EQ(g_shadersForPNT, g_shadersForTrackPNT);
  EXPECT_EQ(0u, g_shadersForTrackPCT) << "never assigned by the device";
}

TEST_F(DeviceStartup, ALaterStartupResetsTheGSOnlyWhenAsked) {
  // The reset rewrites the mode it reports: a changed field shows whether it ran.
  struct Case {
    bool resetEachStartup;
    int16_t interlaceAfter;
  };
  // The fixture's start-up has already run, so the flag alone decides here. Without it the zero
  // written below survives; with it the reset sets interlaced mode again and the field reads 1.
  for (const Case c : {Case{false, 0}, Case{true, 1}}) {
    sceGsGetGParam()->interlaceMode = 0;
    g_ps2ResetHardwareEachStartup = c.resetEachStartup;
    device->Shutdown();
    device->Startup();
    EXPECT_EQ(c.interlaceAfter, sceGsGetGParam()->interlaceMode) << c.resetEachStartup;
  }
  // Back to the default, or each later start-up would reset the GS.
  g_ps2ResetHardwareEachStartup = false;
}
