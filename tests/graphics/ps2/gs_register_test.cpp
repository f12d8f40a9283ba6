// GS register packets, the shadow array, scoped changes, the alpha
// environment, immediate packets and the display-list cursor.
#include "platform/graph/libgraph.h"
#include "platform/graph/libvifpk.h"
#include "ps2_test_util.h"

namespace {

// Makes register writes through the device and compares the words they append to the display list,
// and the values they leave in the shadow array, with hand-computed ones. Words() returns what was
// appended since the mark, and Writes() the same as register and value pairs. Later tests build a
// packet in a buffer of their own and drive the list cursor to its end, where writes must be
// refused.
typedef PS2DeviceTest GSRegisterTest;

TEST_F(GSRegisterTest, OneAndTwoRegisterPacketsByteForByte) {
  qlRenderDevice_PlayStation2::SetGSRegister(0x42, 0x1122334455667788ull);
  // Both counts of 2 leave out the quadword that holds them: they cover the GIF tag and one data
  // quadword. The 64-bit value is stored low word first.
  EXPECT_EQ((std::vector<uint32_t>{0x10000002u, 0, 0x13000000u, 0x50000002u,  // CNT 2, FLUSHA, DIRECT 2
                                   0x00008001u, 0x10000000u, 0xEu, 0,            // NLOOP 1, EOP, PACKED, A+D
                                   0x55667788u, 0x11223344u, 0x42u, 0}),
            Words());
  EXPECT_EQ(mark, qlPS2_GSRegisterPacketMaker::s_dmaTag);
  EXPECT_EQ(mark + 4, qlPS2_GSRegisterPacketMaker::s_gifTag);
  Mark();
  // Writes the same value to the given register and the next one, 0x08 and 0x09, under a single
  // GIF tag, so the packet grows by just one quadword.
  qlRenderDevice_PlayStation2::SetGSRegisterPair(0x08, 5);
  EXPECT_EQ((std::vector<uint32_t>{0x10000003u, 0, 0x13000000u, 0x50000003u, 0x00008002u, 0x10000000u, 0xEu, 0, 5,
                                   0, 0x08u, 0, 5, 0, 0x09u, 0}),
            Words());
  EXPECT_EQ(0x1122334455667788ull, g_ps2GSRegisterArray[0x42]);
  EXPECT_EQ(5u, g_ps2GSRegisterArray[0x08]);
  EXPECT_EQ(5u, g_ps2GSRegisterArray[0x09]);
}

TEST_F(GSRegisterTest, ShadowReportsFlushesAndScopedChanges) {
  uint64_t value = 77;
  // A report changes the shadow only and appends nothing; the flush then sends the shadowed value.
  qlRenderDevice_PlayStation2::ReportGSRegisterChange(0x4E, value);
  EXPECT_TRUE(Words().empty());
  qlRenderDevice_PlayStation2::FlushGSRegister(0x4E);
  EXPECT_EQ((RegisterWrites{{0x4E, 77}}), Writes());
  {
    qlPS2_GSRegisterContext scoped(0x4E, 9);
    EXPECT_EQ(9u, g_ps2GSRegisterArray[0x4E]);
  }
  // The constructor writes 9 and the destructor puts back the 77 it found. The flushed 77 is not
  // listed again, as the earlier Writes() call has consumed it.
  EXPECT_EQ((RegisterWrites{{0x4E, 9}, {0x4E, 77}}), Writes());

  sceGsTex0 tex0 = {};
  tex0.TBP0 = 0x123;
  tex0.PSM = 0x13;
  tex0.CLD = 1;
  SetGSRegisterFromStruct(tex0, qlGS_TEX0_2);
  const uint64_t raw = qlPS2ConvertRegister_StructToInteger(tex0);
  // TBP0 starts at bit 0, PSM at bit 20 and CLD at bit 61.
  EXPECT_EQ(0x123ull | 0x13ull << 20 | 1ull << 61, raw);
  sceGsTex0 back;
  GetGSRegisterIntoStruct(back, qlGS_TEX0_2);
  EXPECT_EQ(raw, qlPS2ConvertRegister_StructToInteger(back));
  // Valid register numbers end at 127, so 128 is the first to be refused.
  EXPECT_FATAL(qlRenderDevice_PlayStation2::SetGSRegister(128, 0), "GS register 128 out of range");
}

TEST_F(GSRegisterTest, AlphaEnvironmentPacketIsRecorded) {
  device->SetAlphaEnv();
  const std::vector<uint32_t> words = Words();
  // One quadword of DMA tag, one GIF tag and six register writes; the tag's count of 7 leaves out
  // its own quadword.
  ASSERT_EQ(32u, words.size());  // 8 quadwords
  EXPECT_EQ((std::vector<uint32_t>{0x10000007u, 0, 0x13000000u, 0x50000007u, 0x00008006u, 0x10000000u, 0xEu, 0}),
            std::vector<uint32_t>(words.begin(), words.begin() + 8));
  EXPECT_EQ((RegisterWrites{{0x42, 0x44}, {0x4A, 0}, {0x43, 0x44}, {0x4B, 0}, {0x49, 0}, {0x3B, 0x80ull << 32}}),
            Writes());
  // Later write-backs of the recorded values restore these.
  EXPECT_EQ(0x44u, g_ps2GSRegisterArray[0x43]);
  EXPECT_EQ(0x80ull << 32, g_ps2GSRegisterArray[0x3B]);
  EXPECT_EQ((std::vector<std::string>{"texa"}), textureChange.calls);
}

TEST_F(GSRegisterTest, ImmediatePrimitivePacket) {
  uint32_t* buffer = static_cast<uint32_t*>(zorInternal_OperatorNew(256));
  sceVif1Packet packet;
  sceVif1PkInit(&packet, buffer);
  qlPacketMakerPath2Big maker(&packet, 3, true);  // triangles, textured
  EXPECT_EQ(0x5Bu, maker.GetPrimValue());         // 3 | Gouraud | texture | blend
  maker.StartPrimitive();
  for (int i = 0; i < 3; ++i) {
    sceVif1PkAddGsData(&packet, 0x100 + i);  // ST
    sceVif1PkAddGsData(&packet, 0x200 + i);  // RGBAQ
    sceVif1PkAddGsData(&packet, 0x300 + i);  // XYZ2
  }
  maker.EndPacketCnt();
  // Read only after EndPacketCnt, when the size is final.
  const uint32_t qwc = buffer[0] & 0xFFFF;
  EXPECT_EQ(0x10000000u, buffer[0] & 0xFFFF0000u);  // CNT
  EXPECT_EQ(0x50000000u | (qwc), buffer[3]);        // DIRECT over everything after the tag
  uint64_t tags[2][2];
  // In words, the DMA tag is at 0, the first GIF tag at 4, PRIM with its padding at 8, the second
  // GIF tag at 12 and the vertices from 16.
  std::memcpy(tags[0], buffer + 4, 16);
  EXPECT_EQ(1ull | 1ull << 15 | 1ull << 58 | 1ull << 60, tags[0][0]);  // NLOOP 1, EOP, REGLIST, NREG 1
  EXPECT_EQ(0u, tags[0][1]);                                             // PRIM
  uint64_t prim;
  std::memcpy(&prim, buffer + 8, 8);
  EXPECT_EQ(0x5Bull, prim);
  std::memcpy(tags[1], buffer + 12, 16);
  EXPECT_EQ(3ull | 1ull << 15 | 1ull << 58 | 3ull << 60, tags[1][0]);  // three vertices of ST, RGBAQ, XYZ2
  // Register numbers are packed lowest nibble first: 2 is ST, 1 is RGBAQ and 5 is XYZ2.
  EXPECT_EQ(0x512ull, tags[1][1]);
  EXPECT_EQ(3u + 5u, qwc);  // two tags and PRIM padded, then nine 64-bit words rounded up
  zorInternal_OperatorDelete(buffer);
}

TEST_F(GSRegisterTest, CursorRefusesToWritePastTheList) {
  qlPS2Internal_OpenDisplayList(list, 32);  // two quadwords
  qlPS2Internal_AppendQuadword(1, 2, 3, 4);
  // One quadword is left and a register packet needs three. The append after it must still fit, so
  // the refused packet may not take any space.
  EXPECT_FATAL(qlRenderDevice_PlayStation2::SetGSRegister(0x42, 0), "BeginDisplayListDmaTransfer\\(\\) -- DMA list overflow");
  qlPS2Internal_AppendQuadword(5, 6, 7, 8);
  EXPECT_EQ(list + 8, currentVU1Task);
  EXPECT_EQ(currentVU1TaskEnd, currentVU1Task);
  // With a null list the cursor equals its end, so even a single quadword is refused.
  qlPS2Internal_OpenDisplayList(nullptr, 0);
  EXPECT_FATAL(qlPS2Internal_AppendQuadword(0, 0, 0, 0), "DMA list overflow");
  // An array on the stack lies outside the DMA arena, so it can be neither converted to a DMA
  // address nor opened as a list.
  uint32_t outside[4];
  EXPECT_FATAL(GetAddressForDMA(outside), "");
  EXPECT_FATAL(qlPS2Internal_OpenDisplayList(outside, 16), "outside the DMA arena");
}

}  // namespace
