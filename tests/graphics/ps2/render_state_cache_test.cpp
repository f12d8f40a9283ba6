// The device's render-state cache and the GS bits each state, option and
// value sets, with the seams it publishes through.
#include "graphics/ps2/QL_RenderStates.h"
#include "ps2_test_util.h"

namespace {

// Drives the device through its states, options and values and compares the register writes that
// come out with the expected GS bits. A set goes to the cache first, and a repeat of the cached
// value sends nothing, so the order of sets within a test matters. Writes returns what was sent
// since the last Writes or Mark, which lets a test check one step at a time. Effects that are not
// register writes are read from the recorded calls of textureChange and sources, or from the
// globals they change.
class RenderStateCacheTest : public PS2DeviceTest {
 protected:
  // The fog record and the clamp switch are globals that tests here change, so they are put back
  // before each test.
  void SetUp() override {
    PS2DeviceTest::SetUp();
    g_fogState = qlPS2Internal_FogState();
    g_enableTextureClamp = true;
  }
  // State 16 selects the stage that later per-stage sets apply to. Mark drops whatever the
  // selection itself sent, so the next Writes holds just the state under test.
  void SelectStage(int stage) {
    device->SetRenderState(RS(16), stage);
    Mark();
  }
};

TEST_F(RenderStateCacheTest, ConstructionAndStartUpValues) {
  // Persistent states keep their value when a frame start resets the rest of the cache.
  for (int s = 25; s <= 30; ++s) EXPECT_TRUE(g_currentRenderStatePersistentArray[s]) << s;
  EXPECT_EQ((std::vector<int>{3, 3, 1, 0, 1, 0}),
            (std::vector<int>{device->GetRenderState(RS(25)), device->GetRenderState(RS(26)),
                              device->GetRenderState(RS(27)), device->GetRenderState(RS(28)),
                              device->GetRenderState(RS(29)), device->GetRenderState(RS(30))}));
  EXPECT_EQ(1.0f, device->GetRenderValue(RV(17)));
  EXPECT_EQ(1.0f, device->GetRenderValue(RV(18)));
  // TEST is kept as an alpha part and a depth part that are combined on writing. Here 3 is the
  // alpha test on with ALWAYS, and 0x50000 is the depth test on with GEQUAL.
  EXPECT_EQ(3u, device->GetTestAlphaPart(1));
  EXPECT_EQ(0x50000u, device->GetTestDepthPart(1));

  // Seeded with a recognisable value to show that start-up sends ALPHA_1 from the record and not a
  // constant.
  g_ps2GSRegisterArray[qlGS_ALPHA_1] = 0xA1;
  device->InitialiseRenderStates();
  EXPECT_EQ((RegisterWrites{{qlGS_ALPHA_1, 0xA1}, {qlGS_TEST_1, 0}, {qlGS_TEX0_1, 0}, {qlGS_TEX0_2, 0},
                            {qlGS_COLCLAMP, 1}, {qlGS_DTHE, 1}}),
            Writes());
  EXPECT_EQ(0x3F3F3F3Fu, g_ps2ScreenBackgroundColor);
  EXPECT_EQ((std::vector<std::string>{"bilinear@0", "blend0@0"}), textureChange.calls);
  // The highest state is 30, so 31 is the first index past the end.
  EXPECT_FATAL(device->SetRenderState(RS(31), 0), "render state 31 out of range");
}

TEST_F(RenderStateCacheTest, CacheSkipsRepeatsUntilTheFrameStarts) {
  device->SetRenderState(RS(6), 3);
  // State value 3 clamps both directions: CLAMP holds two bits for S and two for T, so 1 | 1 << 2
  // gives 5.
  EXPECT_EQ((RegisterWrites{{qlGS_CLAMP_1, 5}}), Writes());
  device->SetRenderState(RS(6), 3);
  EXPECT_TRUE(Writes().empty());
  SelectStage(1);  // wrap is not multistage: stage 1 shares stage 0's value
  device->SetRenderState(RS(6), 3);
  EXPECT_TRUE(Writes().empty());
  SelectStage(0);

  qlRenderDevice_PlayStation2::InitialiseRenderStateArray();  // frame start
  // The unknown marker differs from the value about to be set, which is what forces the register
  // to be written again in the new frame.
  EXPECT_EQ(c_qlRenderStateUnknown, device->GetRenderState(RS(6)));
  EXPECT_EQ(3, device->GetRenderState(RS(25)));  // persistent
  EXPECT_EQ(1, device->GetRenderState(RS(17)));  // preset references
  device->SetRenderState(RS(6), 3);
  EXPECT_EQ((RegisterWrites{{qlGS_CLAMP_1, 5}}), Writes());
  // State 25 still holds 3 after the frame start, so this counts as a repeat.
  device->SetRenderState(RS(25), 3);
  EXPECT_TRUE(Writes().empty());
  device->SetRenderState(RS(6), 1);
  device->RestoreRenderStateArray();  // frame end: the values from before the frame
  EXPECT_EQ(3, device->GetRenderState(RS(6)));
}

// A frame drawn between loads (a loading screen's) changes states set before
// it; at its end the cache takes the old values back, and so must the GS, or
// setting an old value again is skipped as a repeat over the frame's register.
TEST_F(RenderStateCacheTest, FrameEndSetsTheStatesFromBeforeItAgain) {
  SelectStage(1);
  device->SetRenderState(RS(8), 2);  // alpha blend on stage 1
  device->SetRenderState(RS(6), 3);  // clamp, written to stage 1's register
  device->SetRenderState(RS(23), 2);
  Mark();

  qlRenderDevice_PlayStation2::InitialiseRenderStateArray();  // frame start
  SelectStage(0);
  device->SetRenderState(RS(8), 0);
  SelectStage(1);
  device->SetRenderState(RS(8), 0);
  device->SetRenderState(RS(6), 1);
  device->SetRenderState(RS(23), 2);  // the frame's value is the old one: nothing to set again
  SelectStage(0);
  // Drops the frame's own writes, so that the next check sees just what the restore sends.
  Writes();
  // Stage 0 is selected at this point but stage 1 was selected before the frame. The restored wrap
  // must therefore go to CLAMP_2, where the frame's value 1 had been written, and stage 1 must be
  // selected again afterwards.
  device->RestoreRenderStateArray();  // frame end
  // Stage 0's blend was never set before the frame: it keeps the frame's.
  EXPECT_EQ((RegisterWrites{{qlGS_CLAMP_2, 5}, {qlGS_ALPHA_2, 0x44}, {qlGS_TEST_2, 0xB | 0x50000}}), Writes());
  EXPECT_EQ(1, device->GetRenderState(RS(16)));
  EXPECT_EQ(1, qlPS2RenderDeviceInternalState::s_currentTextureStage);
  EXPECT_EQ(2, device->GetRenderState(RS(8)));
  EXPECT_EQ(0x44u, qlRenderDevice_PlayStation2::GetGSRegister(qlGS_ALPHA_2));
  // Still the frame's blend 0 for stage 0, as there was no earlier value to go back to.
  EXPECT_EQ(0x80000000A8ull, qlRenderDevice_PlayStation2::GetGSRegister(qlGS_ALPHA_1));
  device->SetRenderState(RS(8), 2);  // a true repeat now
  EXPECT_TRUE(Writes().empty());
}

// ALPHA picks the terms of (A - B) * C + D, with a fixed factor in the upper word where 0x80 means
// one. Thus 0xA8 with 0x80 passes the source through, 0x44 is the usual source-alpha mix, and mode
// 13 mixes by the fixed factor 96 / 128 = 0.75 with the alpha test switched off (0xA, not 0xB).
TEST_F(RenderStateCacheTest, PixelBlendTableForBothStages) {
  struct Case {
    int mode;
    uint64_t alpha;
    int reference;
    uint64_t test;
  } cases[] = {
      {0, 0x80000000A8ull, 0, 0xB},      {1, 0x80000000A8ull, 0, 0xB},       {2, 0x44, 0x11, 0xB},
      {3, 0x80000000A8ull, 0, 0xB},      {4, 0x8000000068ull, 0x12, 0xB},    {5, 0x80000000A8ull, 0, 0xB},
      {6, 0x80000000A8ull, 64, 0xB},     {7, 0x80000000A8ull, 0, 0xB},       {8, 0x89, 0x13 + 128, 0xB},
      {9, 0x44, 0x14, 0xB},              {10, 0x8000000048ull, 0x16, 0xB},   {11, 0x09, 0x15, 0xB},
      {12, 0x8000000062ull, 0x16, 0xB},  {13, 96ull << 32 | 0x64, 0x11, 0xA}, {14, 0x80000000A8ull, 0, 0xB},
      {15, 0x80000000A8ull, 0, 0xB},
  };
  for (int stage = 0; stage < 2; ++stage) {
    SelectStage(stage);
    // States 17 to 22 get the distinct references 0x11 to 0x16, so the reference in a row tells
    // which state its mode reads: mode 4 expects 0x12 and so reads state 18. Mode 6 uses a fixed
    // 64 instead.
    for (int s = 17; s <= 22; ++s) device->SetRenderState(RS(s), 0x11 + s - 17);
    Mark();
    for (const Case& c : cases) {
      device->SetRenderState(RS(8), c.mode);
      // The reference sits at bit 4 of TEST. For mode 8 it is 0x13 + 128 = 0x93, which gives
      // 0x5093B with the test and depth bits.
      EXPECT_EQ((RegisterWrites{{qlGS_ALPHA_1 + stage, c.alpha},
                                {qlGS_TEST_1 + stage, uint64_t(c.reference) << 4 | c.test | 0x50000}}),
                Writes())
          << "mode " << c.mode << " stage " << stage;
    }
  }
}

TEST_F(RenderStateCacheTest, AlphaReferencesRetestTheActiveBlend) {
  device->SetRenderState(RS(8), 2);
  Mark();
  // Changing the reference of the active blend rewrites TEST at once, with 40 << 4 | 0xD | 0x50000
  // = 0x5028D.
  device->SetRenderState(RS(17), 40);  // blend 2 active: GREATER
  EXPECT_EQ((RegisterWrites{{qlGS_TEST_1, 40 << 4 | 0xD | 0x50000}}), Writes());
  device->SetRenderState(RS(18), 9);  // not the active blend's reference
  EXPECT_TRUE(Writes().empty());
  // Goes through another mode because setting blend 2 again directly would be skipped as a repeat.
  device->SetRenderState(RS(8), 0);
  device->SetRenderState(RS(8), 2);  // applying the blend again: GEQUAL
  EXPECT_EQ(uint64_t(40 << 4 | 0xB | 0x50000), Writes().back().second);
  device->SetRenderState(RS(8), 8);
  Mark();
  // Blend 8 adds 128 to its reference, so 5 is written as 133.
  device->SetRenderState(RS(19), 5);
  EXPECT_EQ((RegisterWrites{{qlGS_TEST_1, 133 << 4 | 0xD | 0x50000}}), Writes());
  // 300 + 128 = 428 is 0x1AC. Shifted by 4, its ninth bit would land on bit 12, where AFAIL
  // starts, so 0xAC is what remains.
  device->SetRenderState(RS(19), 300);  // AREF keeps eight bits; nothing spills into AFAIL
  EXPECT_EQ(uint64_t((428 & 0xFF) << 4 | 0xD | 0x50000), Writes().back().second);
}

TEST_F(RenderStateCacheTest, DitherWrapAndColourMask) {
  struct Dither {
    int value;
    uint64_t dimx;
    uint64_t dthe;
  } dithers[] = {{0, 0x2435607135247160ull, 1}, {1, 0x1212303012123030ull, 1}, {2, 0, 0},
                 {7, 0, 1},                     {8, 0x1111111111111111ull, 1}, {14, 0x7777777777777777ull, 1}};
  // Value 2 switches dithering off, while 7 leaves it on with a zero matrix. From there the rows
  // fit a flat matrix of value - 7 in each digit: 8 gives ones and 14 gives sevens.
  for (const Dither& d : dithers) {
    device->SetRenderState(RS(23), d.value);
    EXPECT_EQ((RegisterWrites{{qlGS_DIMX, d.dimx}, {qlGS_DTHE, d.dthe}}), Writes()) << d.value;
  }
  EXPECT_FATAL(device->SetRenderState(RS(23), 15), "dither value 15 out of range");

  // Pairs of state value and CLAMP bits. The last two rows both expect 0 and both expect a write,
  // because the cache compares state values and not register contents.
  const int wraps[][2] = {{3, 5}, {2, 1}, {1, 4}, {0, 0}, {7, 0}};
  for (const auto& w : wraps) {
    device->SetRenderState(RS(6), w[0]);
    EXPECT_EQ((RegisterWrites{{qlGS_CLAMP_1, uint64_t(w[1])}}), Writes()) << w[0];
  }
  // With clamping disabled globally, the value that gave 5 above now gives 0.
  g_enableTextureClamp = false;
  device->SetRenderState(RS(6), 3);
  EXPECT_EQ((RegisterWrites{{qlGS_CLAMP_1, 0}}), Writes());

  // The mask occupies the upper word of FRAME. The lower word is seeded to show that it is carried
  // over from the record.
  g_ps2GSRegisterArray[qlGS_FRAME_2] = 0x00001234ull;
  SelectStage(1);
  device->SetRenderState(RS(15), static_cast<int>(0xFF00FF00u));  // alpha and green written
  EXPECT_EQ((RegisterWrites{{qlGS_FRAME_2, 0x00FF00FFull << 32 | 0x1234}}), Writes());
  qlPS2Internal_RenderStateRegisterTable::SetRenderTargetIs24Bit(true);
  // The state names the channels to write as ARGB, whereas FRAME names the bits to protect, with
  // red lowest. Red becomes 0x000000FF, its inverse is 0xFFFFFF00, and dropping the alpha byte
  // leaves 0x00FFFF00.
  device->SetRenderState(RS(15), 0x00FF0000);  // red only; a 24-bit target has no alpha to mask
  EXPECT_EQ((RegisterWrites{{qlGS_FRAME_2, 0x00FFFF00ull << 32 | 0x1234}}), Writes());
}

// Without a depth buffer the depth test must always pass and depth writes must be masked, whatever
// the options ask for. In TEST, 0x50000 is GEQUAL and 0x30000 is ALWAYS; the low 3 is the
// unchanged alpha part.
TEST_F(RenderStateCacheTest, DepthTestAndWriteWithAndWithoutADepthBuffer) {
  struct Case {
    bool depthBuffer;
    int stage;
    bool on;
    uint64_t test;
    bool masked;
  } cases[] = {
      {true, 0, true, 0x50003, false},  {true, 0, false, 0x30003, true},
      {true, 1, true, 0x50003, false},  {false, 0, true, 0x30003, true},
      {false, 1, false, 0x30003, true},
  };
  // Within a stage the rows alternate between on and off, so no row is skipped as a repeat.
  // Reordering them could break that.
  for (const Case& c : cases) {
    qlPS2Internal_RenderStateRegisterTable::SetDepthBufferEnabled(c.depthBuffer);
    SelectStage(c.stage);
    // Bit 32 of ZBUF masks depth writes. It is seeded opposite to the expected result, so the row
    // fails unless the option really changes it, and the other bits must survive.
    g_ps2GSRegisterArray[qlGS_ZBUF_1 + c.stage] = 0x0F000123ull | (c.masked ? 0 : 1ull << 32);
    device->SetRenderOption(RO(6), c.on);
    device->SetRenderOption(RO(7), c.on);
    EXPECT_EQ((RegisterWrites{{qlGS_TEST_1 + c.stage, c.test},
                              {qlGS_ZBUF_1 + c.stage, 0x0F000123ull | (c.masked ? 1ull << 32 : 0)}}),
              Writes())
        << c.depthBuffer << c.stage << c.on;
    // The cache reports what was asked for, not what took effect: the fourth row reads back true
    // although it has no depth buffer.
    EXPECT_EQ(c.on, device->GetRenderOption(RO(6)));
  }
}

TEST_F(RenderStateCacheTest, SeamsTheStatesPublishThrough) {
  // The number after the @ in a recorded call is the stage it was made for.
  for (int value : {4, 1, 2}) device->SetRenderState(RS(4), value);
  device->SetRenderState(RS(7), 0);
  SelectStage(1);
  device->SetRenderState(RS(7), 2);
  EXPECT_EQ((std::vector<std::string>{"blend3@0", "blend1@0", "blend0@0", "point@0", "bilinear@1"}),
            textureChange.calls);

  // Stage selection switches the GS context only for a stage whose texture has its own.
  textureChange.calls.clear();
  SelectStage(0);
  // Only stage 1 gets its own context, so going back to stage 0 switches nothing and context 1
  // stays the last one selected.
  device->SetStageOwnContext(1, true);
  SelectStage(1);
  SelectStage(0);
  SelectStage(1);  // already the last selected context
  EXPECT_EQ((std::vector<std::string>{"context1"}), textureChange.calls);
  EXPECT_EQ(1, device->GetLastSelectedContext());

  for (int flags : {0x4, 0x20, 0x1, 0x08000000, 0x40000000}) device->SetRenderState(RS(0), flags);
  device->SetRenderStateClipStatus(0x20);
  device->SetRenderState(RS(9), static_cast<int>(0x80FF0000u));
  device->SetRenderValue(RV(5), 2.5f);
  device->SetRenderValue(RV(5), 2.5f);  // unchanged: not published again
  device->SetRenderValue(RV(6), -1.0f);
  EXPECT_EQ((std::vector<std::string>{"clip1", "clip0", "clip1", "clip0", "clip1", "ambient", "word20", "word21"}),
            sources.calls);
  EXPECT_EQ(qlColorFromPacked(0x80FF0000u), sources.ambient);
  // Clip status, ambient colour and these values travel through sources and leave the GS registers
  // alone.
  EXPECT_TRUE(Writes().empty());

  // Static because the hook is set from a lambda without captures, which could not reach a local
  // counter.
  static int s_recomputed;
  s_recomputed = 0;  // a repeated run counts afresh
  g_ps2RecomputeScreenMapping = [] { ++s_recomputed; };
  // The four values and the option that follows must cause one recomputation between them, not one
  // per set.
  for (int v = 13; v <= 16; ++v) device->SetRenderValue(RV(v), float(v));
  device->SetRenderOption(RO(14), true);
  g_ps2RecomputeScreenMapping = nullptr;
  EXPECT_EQ(1, s_recomputed);
  EXPECT_TRUE(g_ps2Internal_screenSpaceTransformEnabled);
  EXPECT_EQ((std::vector<float>{13, 14, 15, 16}),
            (std::vector<float>{g_ps2Internal_screenSpaceScaleX, g_ps2Internal_screenSpaceScaleY,
                                g_ps2Internal_screenSpaceOffsetX, g_ps2Internal_screenSpaceOffsetY}));
  device->SetRenderOption(RO(15), true);
  EXPECT_TRUE(g_ps2Use32BitVertexColour);
  device->SetRenderOption(RO(15), false);
}

TEST_F(RenderStateCacheTest, FogColourAndAlphaFade) {
  device->SetRenderState(RS(2), static_cast<int>(0xFF102030u));  // fog off: stored only
  EXPECT_TRUE(Writes().empty());
  device->SetRenderOption(RO(3), true);
  EXPECT_EQ((RegisterWrites{{qlGS_FOGCOL, 0x302010}}), Writes());  // red and blue change places
  device->SetRenderState(RS(2), static_cast<int>(0xFF405060u));
  // Wiping the cached state lets the second, equal colour through to the fog record, which must
  // drop it by itself. One write is therefore expected for two sets.
  g_currentRenderStateArray[2][0] = 0;  // the fog record skips a colour it already holds
  device->SetRenderState(RS(2), static_cast<int>(0xFF405060u));
  EXPECT_EQ((RegisterWrites{{qlGS_FOGCOL, 0x605040}}), Writes());
  device->SetRenderOption(RO(3), true);
  EXPECT_TRUE(Writes().empty());

  const struct {
    int value;
    float qlPS2Internal_FogState::*field;
    bool qlPS2Internal_FogState::*changed;
  } values[] = {{1, &qlPS2Internal_FogState::fogStart, &qlPS2Internal_FogState::fogParametersChanged},
                {2, &qlPS2Internal_FogState::fogEnd, &qlPS2Internal_FogState::fogParametersChanged},
                {3, &qlPS2Internal_FogState::fogNearOpacity, &qlPS2Internal_FogState::fogParametersChanged},
                {4, &qlPS2Internal_FogState::fogFarOpacity, &qlPS2Internal_FogState::fogParametersChanged},
                {11, &qlPS2Internal_FogState::alphaFadeStart, &qlPS2Internal_FogState::alphaFadeParametersChanged},
                {12, &qlPS2Internal_FogState::alphaFadeEnd, &qlPS2Internal_FogState::alphaFadeParametersChanged}};
  for (const auto& v : values) {
    // Cleared in each round because several values share one changed flag, and an earlier round
    // would otherwise satisfy the check.
    g_fogState.*v.changed = false;
    device->SetRenderValue(RV(v.value), 7.5f);
    EXPECT_EQ(7.5f, g_fogState.*v.field) << v.value;
    EXPECT_TRUE(g_fogState.*v.changed) << v.value;
    EXPECT_EQ(7.5f, device->GetRenderValue(RV(v.value)));
  }

  g_fogState.alphaFadeEnableChanged = false;
  device->SetRenderOption(RO(13), false);  // unchanged
  EXPECT_FALSE(g_fogState.alphaFadeEnableChanged);
  device->SetRenderOption(RO(13), true);
  EXPECT_TRUE(g_fogState.alphaFadeEnabled);
  EXPECT_TRUE(g_fogState.alphaFadeEnableChanged);
  EXPECT_TRUE(g_ps2AlphaFadeEnabled);
  device->SetRenderOption(RO(13), false);
}

}  // namespace
