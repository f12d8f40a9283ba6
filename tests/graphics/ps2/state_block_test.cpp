// Render-state blocks, their utilities, DMA memory and the deferred frees.
#include "graphics/assets/QL_GeometrySet.h"
#include "platform/mem/pf_arena.h"
#include "ps2_test_util.h"

namespace {

class StateBlockTest : public PS2DeviceTest {
 protected:
  // Both switches are globals, so they return to their defaults even when a test stops early.
  void TearDown() override {
    g_ps2StateBlocksEnabled = false;
    g_useFixedAllocator = true;
    PS2DeviceTest::TearDown();
  }
  // Turns block creation on for this one call only, so a test that needs the switch off afterwards
  // doesn't have to reset it.
  qlPS2StateBlock* Create() {
    g_ps2StateBlocksEnabled = true;
    void* block = device->CreateStateBlock();
    g_ps2StateBlocksEnabled = false;
    return static_cast<qlPS2StateBlock*>(block);
  }
};

TEST_F(StateBlockTest, BlocksAreMadeOnlyWhileCompiling) {
  EXPECT_EQ(nullptr, device->CreateStateBlock());
  qlPS2StateBlock* block = Create();
  ASSERT_NE(nullptr, block);
  device->DeleteStateBlock(block);
  EXPECT_EQ(block, Create());  // the pool's free list hands the slot back
  device->DeleteStateBlock(block);
  // With the fixed pool off the block comes from the heap. It still has to be aligned to 16 bytes,
  // because DMA transfers its packet in place.
  g_useFixedAllocator = false;
  qlPS2StateBlock* heap = Create();
  ASSERT_NE(nullptr, heap);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(heap) % 16);
  device->DeleteStateBlock(heap);
}

TEST_F(StateBlockTest, GetAndSetStateBlockPackets) {
  const uint64_t values[5] = {0x44, 0x5001B, 0x1111222233334444ull, 0x5555666677778888ull, 5};
  const uint64_t registers[5] = {qlGS_ALPHA_1, qlGS_TEST_1, qlGS_TEX0_1, qlGS_TEX0_2, qlGS_CLAMP_1};
  // The shadow registers are filled directly, since GetStateBlock takes its values from them and
  // not from the GS.
  for (int i = 0; i < 5; ++i) g_ps2GSRegisterArray[registers[i]] = values[i];
  sources.diffuse = qlColor(0.25f, 0.5f, 0.75f, 0.5f);
  qlPS2StateBlock* block = Create();
  device->GetStateBlock(block);
  // The packet opens with a GIF tag for 5 loops, end of packet set and one register descriptor,
  // 0xE, meaning address and data. Then each value is followed by its GS register number. The 12
  // doublewords are 96 bytes, or 6 quadwords.
  const uint64_t expected[12] = {5 | 1ull << 15 | 1ull << 60, 0xE, values[0], 0x42, values[1], 0x47,
                                 values[2], 0x06, values[3], 0x07, values[4], 0x08};
  EXPECT_EQ(0, std::memcmp(expected, block->packet, sizeof(expected)));
  EXPECT_TRUE(block->applyMaterialDiffuse);
  EXPECT_EQ(sources.diffuse, block->materialDiffuse);
  EXPECT_TRUE(Words().empty());

  device->SetStateBlock(block);  // same colour: not published
  // The list refers to the block instead of copying it: a DMA ref tag for 6 quadwords, the block's
  // address, then FLUSHA and a DIRECT code for the same 6. The block therefore has to stay alive
  // until the list has been sent.
  EXPECT_EQ((std::vector<uint32_t>{0x30000006u, GetAddressForDMA(block), 0x13000000u, 0x50000006u}), Words());
  EXPECT_TRUE(sources.calls.empty());
  block->materialDiffuse.g = 0.0f;
  device->SetStateBlock(block);
  EXPECT_EQ((std::vector<std::string>{"diffuse"}), sources.calls);
  EXPECT_EQ(block->materialDiffuse, sources.diffuse);
  block->applyMaterialDiffuse = false;
  block->materialDiffuse.g = 1.0f;
  device->SetStateBlock(block);
  // The colour differs again, but with the flag off it isn't published, so the earlier call
  // remains the only one.
  EXPECT_EQ(1u, sources.calls.size());
  EXPECT_EQ(0x44u, g_ps2GSRegisterArray[qlGS_ALPHA_1]);  // the shadow is not touched
  device->DeleteStateBlock(block);
}

TEST_F(StateBlockTest, CloneOptimiseAndGeometryColour) {
  qlPS2StateBlock* a = Create();
  device->GetStateBlock(a);
  qlPS2StateBlock* b = static_cast<qlPS2StateBlock*>(device->CloneStateBlock(a));
  ASSERT_NE(nullptr, b);
  // Create() left the switch off, so cloning has to turn it on for itself and must turn it off
  // again.
  EXPECT_FALSE(g_ps2StateBlocksEnabled);
  EXPECT_EQ(0, std::memcmp(a, b, sizeof(*a)));
  // The first block is the state already in force and the second is the one trimmed against it.
  EXPECT_TRUE(device->OptimiseStateBlock(a, b));
  EXPECT_FALSE(b->applyMaterialDiffuse);  // the colour is loaded already
  // The previous call cleared the flag, so it is set again before trying a colour that differs.
  b->applyMaterialDiffuse = true;
  b->materialDiffuse.r = 0.5f;
  EXPECT_TRUE(device->OptimiseStateBlock(a, b));
  EXPECT_TRUE(b->applyMaterialDiffuse);

  struct TestSet : qlGeometrySet {
    void GetDescription(qlGeometryDescription&) override {}
  } set;
  const struct {
    uint32_t group;
    bool apply;
  } groups[] = {{0x0, true}, {0x4, true}, {0x8, false}, {0x10, false}, {0x1C, true}, {0x18, false}};
  // Bits 2 to 4 are compared as one field, not tested bit by bit: 0x8, 0x10 and 0x18 turn the
  // colour off, yet 0x1C, which contains them all, turns it on. That case follows two that cleared
  // the flag, so it also shows the flag being set again.
  for (const auto& g : groups) {
    set.SetVertexAttributeGroup(g.group);
    device->ApplyGeometrySetToStateBlock(a, &set);
    EXPECT_EQ(g.apply, a->applyMaterialDiffuse) << g.group;
  }
  device->DeleteStateBlock(a);
  device->DeleteStateBlock(b);
}

TEST_F(StateBlockTest, BlockUtilities) {
  qlPS2StateBlock* a = Create();
  device->GetStateBlock(a);
  qlPS2StateBlock* b = static_cast<qlPS2StateBlock*>(device->CloneStateBlock(a));
  // A colour difference of exactly 1/256 still counts as equal; the further 0.001 goes over the
  // tolerance.
  b->materialDiffuse.r += 0.00390625f;
  EXPECT_TRUE(qlRenderStateBlockUtility::AreStateBlocksEquivalent(a, b));
  b->materialDiffuse.r += 0.001f;
  EXPECT_FALSE(qlRenderStateBlockUtility::AreStateBlocksEquivalent(a, b));
  // The colour is made equal again so that the single flipped packet bit is the only difference
  // left. Packet words have no tolerance.
  b->materialDiffuse = a->materialDiffuse;
  b->packet[11] ^= 1;
  EXPECT_FALSE(qlRenderStateBlockUtility::AreStateBlocksEquivalent(a, b));

  const int blends[][2] = {{4, 3}, {1, 1}, {2, 0}};
  for (const auto& t : blends) {
    // Starting from all ones shows that only bits 35 and 36 of the TEX0_1 value change. Blend 2,
    // for example, clears both and leaves the rest.
    a->packet[6] = ~0ull;
    qlRenderStateBlockUtility::SetTextureBlend(a, t[0]);
    EXPECT_EQ(~(3ull << 35) | uint64_t(t[1]) << 35, a->packet[6]) << t[0];
  }

  // These two states supply the alpha reference, bits 4 to 11 of the TEST value: 0x21 appears for
  // modes 2 and 13, 0x32 for mode 10.
  device->SetRenderState(RS(17), 0x21);
  device->SetRenderState(RS(22), 0x32);
  struct Pixel {
    int mode;
    uint64_t alpha;
    uint64_t test;
  } pixels[] = {
      {0, 0xFFFFFFFF000000A8ull, 0xFFFFF00Bull},   {10, 0xFFFFFFFF00000048ull, 0xFFFFF32Full},
      {2, 0xFFFFFFFF00000044ull, 0xFFFFF21Full},   {13, 96ull << 32 | 100, 0xFFFFF21Aull},
      {6, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFull},
  };
  // Both words are filled with ones before each mode, so untouched bits stay visible. Mode 6
  // changes neither word, while mode 13 replaces the whole ALPHA value, including a fixed factor
  // of 96 in the upper half.
  for (const Pixel& p : pixels) {
    a->packet[2] = ~0ull;
    a->packet[4] = 0xFFFFFFFFull;
    qlRenderStateBlockUtility::SetPixelBlend(a, p.mode);
    EXPECT_EQ(p.alpha, a->packet[2]) << p.mode;
    EXPECT_EQ(p.test, a->packet[4]) << p.mode;
  }

  a->applyMaterialDiffuse = false;
  qlRenderStateBlockUtility::SetDiffuseAndOpacity(a, qlColor(0.1f, 0.2f, 0.3f, 0.4f));
  qlRenderStateBlockUtility::SetOpacity(a, 0.9f);
  qlRenderStateBlockUtility::SetDiffuseNoOpacity(a, qlColor(0.5f, 0.6f, 0.7f, 0.0f));
  // The red, green and blue come from the last call and the opacity from the one before. The 0.0
  // alpha passed to SetDiffuseNoOpacity is ignored.
  EXPECT_EQ(qlColor(0.5f, 0.6f, 0.7f, 0.9f), qlRenderStateBlockUtility::GetDiffuseAndOpacity(a));
  EXPECT_TRUE(a->applyMaterialDiffuse);
  device->DeleteStateBlock(a);
  device->DeleteStateBlock(b);
}

TEST_F(StateBlockTest, ThePoolRunsOutAtItsSize) {
  // The loop asks for one block more than the pool holds.
  EXPECT_FATAL(
      {
        for (int i = 0; i <= g_stateBlockMax; ++i) Create();
      },
      "CreateStateBlock\\(\\) failed\nState block count = 20000\n");
}

TEST_F(StateBlockTest, DMAMemoryAlignmentKinds) {
  const uint32_t freeBefore = g_zorMemoryPool->GetPoolTotalFree();
  const struct {
    qlPS2_DMAMemAlignType align;
    uintptr_t modulus;
    uintptr_t remainder;
    uint32_t maxPad;
  } kinds[] = {{qlPS2_DMAMemAlign_128Plus16, 128, 16, 32}, {qlPS2_DMAMemAlign_64, 64, 0, 16}};
  for (const auto& k : kinds) {
    for (int words : {1, 7, 100}) {
      uint32_t* p = device->AllocDMAMemWords(words, k.align);
      ASSERT_NE(nullptr, p);
      EXPECT_EQ(k.remainder, reinterpret_cast<uintptr_t>(p) % k.modulus);
      // The word before the pointer holds the padding in words. It is at least 1 because that word
      // is itself part of the padding, and at most one alignment step: 32 words are 128 bytes, 16
      // words are 64.
      EXPECT_GE(p[-1], 1u);
      EXPECT_LE(p[-1], k.maxPad);
      for (int i = 0; i < words; ++i) p[i] = 0xA5A5A5A5u;  // the whole request is usable
      device->FreeDMAMem(p, k.align);
    }
  }
  uint32_t* plain = device->AllocDMAMemWords(10, qlPS2_DMAMemAlign_None);
  EXPECT_TRUE(pfArenaContains(plain, 40));  // DMA can reach it
  device->FreeDMAMem(plain, qlPS2_DMAMemAlign_None);
  // Freeing null is accepted and must not change the pool total checked next.
  device->FreeDMAMem(nullptr, qlPS2_DMAMemAlign_64);
  // Every allocation went back whole, padding included.
  EXPECT_EQ(freeBefore, g_zorMemoryPool->GetPoolTotalFree());
}

TEST_F(StateBlockTest, RunningDeviceDefersFreesByFrameParity) {
  device->Startup();  // the base start-up: running
  ASSERT_TRUE(device->IsRunning());
  uint32_t* dma = device->AllocDMAMemWords(64, qlPS2_DMAMemAlign_128Plus16);
  qlPS2StateBlock* block = Create();
  device->FreeDMAMem(dma, qlPS2_DMAMemAlign_128Plus16);
  device->DeleteStateBlock(block);
  // The second argument chooses the list: false for DMA memory, true for state blocks. Both frees
  // wait under parity 0.
  EXPECT_EQ(1, device->GetDeferredCount(0, false));
  EXPECT_EQ(1, device->GetDeferredCount(0, true));
  qlPS2StateBlock* other = Create();
  EXPECT_NE(block, other);  // not reusable yet
  device->DeleteStateBlock(other);

  device->FreeDeferredMemory(1);  // the other parity: nothing of frame 0 goes
  EXPECT_EQ(1, device->GetDeferredCount(0, false));
  // After FreeDeferredMemory(1) new frees are filed under parity 1, so this one waits apart from
  // those of frame 0.
  uint32_t* later = device->AllocDMAMemWords(8, qlPS2_DMAMemAlign_None);
  device->FreeDMAMem(later, qlPS2_DMAMemAlign_None);
  EXPECT_EQ(1, device->GetDeferredCount(1, false));
  // Only the entries of parity 0 are released; the one filed under parity 1 has to wait for its
  // own turn.
  device->FreeDeferredMemory(0);
  EXPECT_EQ(0, device->GetDeferredCount(0, false));
  EXPECT_EQ(0, device->GetDeferredCount(0, true));
  EXPECT_EQ(1, device->GetDeferredCount(1, false));
  device->FreeAllDeferredMemory();
  EXPECT_EQ(0, device->GetDeferredCount(1, false));
  device->Shutdown();
}

}  // namespace
