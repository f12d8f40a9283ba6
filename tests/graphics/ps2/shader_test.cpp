// Micro manager, shader registry, shader manager and the library stages'
// context packets, read back from the VU1 packet cursor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"
#include "graphics/ps2/QL_Shader_Fog.h"
#include "graphics/ps2/QL_Shader_Light.h"
#include "graphics/ps2/QL_Shader_Material.h"
#include "graphics/ps2/QL_Shader_Sprite.h"
#include "shader_test_util.h"

namespace {

// A plain shader for group tests.
class TestShader : public qlShader {
 public:
  TestShader(int size, int id) {
    SetContextSize(size);
    SetID(id);
  }
  // Writes no packet and only counts, so loads shows exactly how many times a context flush chose
  // this shader.
  void LoadContext() override { ++loads; }
  int loads = 0;
};

// ---------------------------------------------------------------- micro manager

TEST_F(ShaderTest, UploadSplitsProgramsIntoMpgChunksOf127Quadwords) {
  struct Case {
    int quadwords;
    std::vector<int> chunks;
  };
  // The doubleword count of one transfer sits in an 8-bit field, and 127 quadwords make 254. So
  // 128 splits into 127 and 1, and 250 into 127 and 123.
  const Case cases[] = {{127, {127}}, {128, {127, 1}}, {250, {127, 123}}, {3, {3}}};
  for (const Case& c : cases) {
    qlMicroManager manager;
    const uint32_t entry = 0x1000;
    ASSERT_TRUE(manager.Register(int(entry), c.quadwords, 5, 0, "p"));
    EXPECT_EQ(0, manager.Upload(5));
    const std::vector<uint32_t> w = Words();
    ASSERT_EQ(c.chunks.size() * 4, w.size()) << c.quadwords;
    int done = 0;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      const uint32_t n = uint32_t(c.chunks[i]);
      // Each chunk is one quadword in the list: a DMA ref tag, the address of the program data, a
      // FLUSHE that waits for the running microprogram, and an MPG code. Data addresses advance by
      // 16 bytes a quadword, micro memory addresses by 2 instructions. The second chunk of the 128
      // case reads from 0x17F0 and its MPG word is 0x4A0200FE.
      EXPECT_EQ(0x30000000u | n, w[4 * i]);
      EXPECT_EQ(entry + uint32_t(done) * 16, w[4 * i + 1]);
      EXPECT_EQ(0x10000000u, w[4 * i + 2]);
      EXPECT_EQ(0x4A000000u | (n * 2) << 16 | uint32_t(done * 2), w[4 * i + 3]);
      done += c.chunks[i];
    }
    // Resident already: no second transfer.
    EXPECT_EQ(0, manager.Upload(5));
    // The earlier Words() call moved the mark past the first upload, so an empty result speaks for
    // the second call alone.
    EXPECT_TRUE(Words().empty());
  }
}

// Blocks of the memory list as (start quadword, size, in use).
std::vector<std::vector<int>> Blocks(const qlMicroManager& m) {
  std::vector<std::vector<int>> out;
  // The list counts start in 64-bit instructions but size in quadwords, hence the halving. A block
  // without an owner is free.
  for (const qlMicroManager::qlMicroMem* b = m.GetMemoryList(); b; b = b->next)
    out.push_back({b->start / 2, b->size, b->owner ? 1 : 0});
  return out;
}

TEST_F(ShaderTest, PlacementTakesTheSmallestFitAndFlushMergesNeighbours) {
  qlMicroManager m;
  // Programs of 40, 10, 30, 10 and the rest; freeing 40 and 30 leaves free
  // blocks of 40 and 30 in that order.
  const int sizes[5] = {40, 10, 30, 10, 934};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(m.Register(0x100 * (i + 1), sizes[i], 10 + i, 0, "p"));
    m.Upload(10 + i);
  }
  EXPECT_TRUE(m.Flush(10));
  EXPECT_TRUE(m.Flush(12));
  // Flush reports whether it removed something: 12 is registered but no longer resident, and 40
  // was never registered.
  EXPECT_FALSE(m.Flush(12));
  EXPECT_FALSE(m.Flush(40));
  ASSERT_TRUE(m.Register(0x900, 30, 20, 0, "thirty"));
  // A first-fit search would have taken the 40 block at quadword 0. Upload returns the start in
  // instructions, so quadword 50 comes back as 100.
  EXPECT_EQ(100, m.Upload(20));  // the 30 block at quadword 50, whole
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 40, 0}, {40, 10, 1}, {50, 30, 1}, {80, 10, 1}, {90, 934, 1}}),
            Blocks(m));
  m.Flush(20);
  ASSERT_TRUE(m.Register(0xA00, 25, 21, 0, "twentyfive"));
  // The block is split: 25 quadwords go to the program and the 5 left over become a free block of
  // their own at 75.
  EXPECT_EQ(100, m.Upload(21));
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 40, 0}, {40, 10, 1}, {50, 25, 1}, {75, 5, 0}, {80, 10, 1}, {90, 934, 1}}),
            Blocks(m));
  // The middle of three resident programs, then its left neighbour.
  m.Flush(21);
  // Flushing 21 joins its 25 quadwords with the free 5 behind them. Flushing 11 then has free
  // blocks on both sides, 40 before and 30 after, and all three become one block of 80.
  m.Flush(11);
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 80, 0}, {80, 10, 1}, {90, 934, 1}}), Blocks(m));
  Words();
}

TEST_F(ShaderTest, RegistryRefusesTakenIdsAndFindsTheLowestIdOfAnEntry) {
  qlMicroManager m;
  EXPECT_TRUE(m.Register(0x500, 4, 78, 0, "a"));
  // A refused registration must leave the first one as it was, which the entry check on the next
  // line confirms.
  EXPECT_FALSE(m.Register(0x600, 4, 78, 0, "b"));
  EXPECT_EQ(0x500u, m.GetBlock(78)->entry);
  EXPECT_TRUE(m.Register(0x500, 4, 40, 0, "a again"));
  // The entry is known under 78 and 40. The lower number wins even though 78 was registered first.
  EXPECT_EQ(40, m.GetIDForEntryPoint(0x500));
  EXPECT_EQ(-1, m.GetIDForEntryPoint(0x700));
  // 78 is taken by number: the first unique ID skips it.
  EXPECT_EQ(77, m.GetUniqueID());
  // An ID counts as used once it is handed out, even if nothing is registered under it, so the
  // second call goes on to 76.
  EXPECT_EQ(76, m.GetUniqueID());
}

TEST_F(ShaderTest, FullMicroMemoryAndUnknownIdsAreFatal) {
  // The first program leaves 24 of the 1024 quadwords free, too few for the 30 of the second.
  // Upload doesn't evict a resident program to make room; it stops.
  EXPECT_FATAL(
      {
        qlMicroManager m;
        m.Register(0x100, 1000, 1, 0, "big");
        m.Upload(1);
        m.Register(0x200, 30, 2, 0, "more");
        m.Upload(2);
      },
      "Too much microcode to use fast microcode manager");
  EXPECT_FATAL(
      {
        qlMicroManager m;
        m.Upload(9);
      },
      "no program registered as ID 9");
}

TEST_F(ShaderTest, InitMicrocodeManagerRegistersTheLibrary) {
  InitMicrocodeManager();
  const std::vector<qlxMicrocodeShaderManager::ShaderInterface>& shaders = qlxMicrocodeShaderManager::GetShaderArray();
  ASSERT_EQ(16u, shaders.size());
  // The first 15 stages take the IDs 78 down to 64 in array order, and each program size must
  // match the library table at the same index. The loop stops there because the transform clip
  // stage carries ID 3, outside this countdown.
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(78 - i, shaders[i].shader->GetID()) << shaders[i].standardName;
    EXPECT_EQ(c_qlLibraryShaderPrograms[i].quadwords, vu1MicroManager->GetBlock(78 - i)->size);
  }
  EXPECT_STREQ("qlShader_InstanceGroup(78)", shaders[0].shader->GetName());
  EXPECT_STREQ("qlShader_Light(77)", qlxMicrocodeShaderManager::FindShaderByStandardName("DefaultLighting")->GetName());
  EXPECT_STREQ("qlShader_LineClip(66)", qlxMicrocodeShaderManager::FindShaderByStandardName("ShaderLineClip")->GetName());
  EXPECT_STREQ("qlShader_TransformClip(03)",
               qlxMicrocodeShaderManager::FindShaderByStandardName("DefaultTransformClip")->GetName());
  // The lookup is case-sensitive, and an unknown name gives null instead of a fatal error.
  EXPECT_EQ(nullptr, qlxMicrocodeShaderManager::FindShaderByStandardName("defaultlighting"));
  // The resident programs: shader manager at 0-17, context load at 18-20.
  EXPECT_EQ(0, rendererMicrocode);
  // The call is a VIF MSCAL code with its start address in instructions: quadword 18 becomes 36.
  EXPECT_EQ(0x14000000u | 36u, contextLoadMicrocodeCall);
  KillMicrocodeManager();
  EXPECT_EQ(nullptr, vu1MicroManager);
  EXPECT_TRUE(qlxMicrocodeShaderManager::GetShaderArray().empty());
  Words();
}

TEST_F(ShaderTest, RegisterShaderInstanceFormatsTheIdWithTwoDigits) {
  qlShader_LineClip* clip = new qlShader_LineClip;
  qlxMicrocodeShaderManager::RegisterShaderInstance("x", clip, 5);
  // The ID is padded with a zero, so 5 reads as 05.
  EXPECT_STREQ("qlShader_LineClip(05)", clip->GetName());
  EXPECT_EQ(0, clip->GetProgramStart());
  qlxMicrocodeShaderManager::Shutdown();
}

// ---------------------------------------------------------------- shader manager

class ShaderGroupTest : public ShaderTest {
 protected:
  // Shader i of the group has ID 60 + i and a program of 4 quadwords. Shader 0 has a context of 3
  // quadwords, the others 10. Source a is shared by shaders 0 and 1, which lets the tests tell a
  // shared change from a private one. Sources are attached before the group is loaded because
  // loading gives them their change bits. The closing Words() drops the upload packets, so a test
  // sees only its own.
  void SetUp() override {
    ShaderTest::SetUp();
    vu1MicroManager = new qlMicroManager;
    for (int i = 0; i < 6; ++i) {
      shaders.push_back(new TestShader(i == 0 ? 3 : 10, 60 + i));
      vu1MicroManager->Register(0x100 * (i + 1), 4, 60 + i, 0, "test");
      group.AddShader(shaders.back());
    }
    shaders[0]->AddContextSource(&a);
    shaders[1]->AddContextSource(&b);
    shaders[1]->AddContextSource(&a);
    shaders[2]->AddContextSource(&c);
    qlShaderManager::Startup();
    qlShaderManager::LoadShaderGroup(group);
    Words();
  }
  void TearDown() override {
    // The shader manager is shut down while the micro manager and the shaders still exist, since
    // its group and active list refer to them. The base TearDown calls Shutdown again, so it has
    // to accept a repeated call.
    qlShaderManager::Shutdown();
    // The reserved space is shared state that one test raises to 64 bytes. Left there, it would
    // move every context address in the tests that follow.
    qlShaderManager::ReserveExtraFixedContextSpace(0);
    delete vu1MicroManager;
    vu1MicroManager = nullptr;
    for (TestShader* s : shaders) delete s;
    ShaderTest::TearDown();
  }
  qlShaderGroup group;
  std::vector<TestShader*> shaders;
  int va = 0, vb = 0, vc = 0;
  qlShaderContextSource<int> a{&va, "int"}, b{&vb, "int"}, c{&vc, "int"};
};

TEST_F(ShaderGroupTest, LoadingNumbersSourcesOnceAndUploadsPrograms) {
  // Bits are given in the order the sources are first met: a from shader 0, then b from shader 1,
  // then c. Shader 1 meets a again and reuses its bit, so its mask is 1 | 2 = 3.
  EXPECT_EQ(1u, a.GetChangeBit());
  EXPECT_EQ(2u, b.GetChangeBit());
  EXPECT_EQ(4u, c.GetChangeBit());
  EXPECT_EQ(3u, shaders[1]->GetSourceMask());
  EXPECT_EQ(0, shaders[0]->GetProgramStart());
  // Programs of 4 quadwords lie back to back, and a program start counts instructions, so the
  // second begins at 8.
  EXPECT_EQ(8, shaders[1]->GetProgramStart());
  EXPECT_EQ("qlShaderContextSource<int>", zorString(a.GetName()));
  // Loading the same group again changes nothing.
  g_shaderSourceChanges = 0;
  qlShaderManager::LoadShaderGroup(group);
  EXPECT_TRUE(Words().empty());
  EXPECT_EQ(0u, g_shaderSourceChanges);
  // Another group flushes the programs and the bits.
  qlShaderGroup other;
  qlShaderManager::LoadShaderGroup(other);
  EXPECT_EQ(0u, a.GetChangeBit());
  EXPECT_EQ(nullptr, vu1MicroManager->GetBlock(60)->resident);
}

TEST_F(ShaderGroupTest, BlocksEncodeGroupIndicesAndActiveListsStopAtNull) {
  qlShaderManager::SetActiveShader(0, shaders[5]);
  qlShaderManager::SetActiveShader(1, shaders[1]);
  // The block holds the count in its low 3 bits and then 6 bits for each group index: 2 | 5 << 3 |
  // 1 << 9 is 0x22A.
  EXPECT_EQ(0x22Au, qlShaderManager::GetShaderBlock());
  qlShaderManager::SetShaderBlock(0x22A);
  EXPECT_EQ(shaders[5], qlShaderManager::GetActiveShader(0));
  EXPECT_EQ(shaders[1], qlShaderManager::GetActiveShader(1));
  EXPECT_EQ(nullptr, qlShaderManager::GetActiveShader(2));
  qlShaderManager::SetActiveShader(0, shaders[0]);
  // A null ends the active list, so the shader set at slot 2 doesn't count. The block is then 1 |
  // 0 << 3, which is 1.
  qlShaderManager::SetActiveShader(1, nullptr);
  qlShaderManager::SetActiveShader(2, shaders[2]);
  EXPECT_EQ(1, qlShaderManagerState::g_activeShaderCount);
  EXPECT_EQ(1u, qlShaderManager::GetShaderBlock());
}

TEST_F(ShaderGroupTest, ShaderListPlacesDynamicContextsAfterTheReservedSpace) {
  struct Case {
    int extraBytes;
    uint32_t first, second;
  };
  // Without extra space the first context starts at quadword 53. Reserving 64 bytes adds 4
  // quadwords and moves it to 57. The second context follows the 3 quadwords of shader 0, at 56 or
  // 60.
  for (const Case& k : {Case{0, 53, 56}, Case{64, 57, 60}}) {
    qlShaderManager::ReserveExtraFixedContextSpace(k.extraBytes);
    qlShaderManager::SetShaderBlock(2 | 0 << 3 | 1 << 9);
    qlShaderManager::FlushActiveShaderList();
    const std::vector<uint32_t> w = Words();
    // n = 2 is even: a padding item fills the second quadword.
    ASSERT_EQ(12u, w.size());
    // After the DMA tag and the VIF codes come pairs of words: the shader count with a zero, then
    // the program start and context address of each shader. Two shaders make 3 pairs, or 6 words,
    // which are padded to 8.
    EXPECT_EQ((std::vector<uint32_t>{0x10000002u, 0, 0x01000404u, 0x64030004u, 2, 0, 0, k.first, 8, k.second, 0, 0}), w);
    EXPECT_EQ(3u, qlShaderManagerState::g_activeShaderSources);
  }
  qlShaderManager::SetShaderBlock(1 | 2 << 3);
  // The 64 bytes reserved by the last case still apply, so the context is at 57. Shader 2 starts
  // at instruction 16, and two pairs fill the quadword with no padding.
  qlShaderManager::FlushActiveShaderList();
  EXPECT_EQ((std::vector<uint32_t>{0x10000001u, 0, 0x01000404u, 0x64020004u, 1, 0, 16, 57}), Words());
}

TEST_F(ShaderGroupTest, ContextsLoadWhenMovedOrWhenASourceTheyReadChanged) {
  qlShaderManager::SetShaderBlock(2 | 0 << 3 | 1 << 9);
  qlShaderManager::FlushActiveShaderList();
  qlShaderManager::FlushActiveShaderContexts();
  EXPECT_EQ(1, shaders[0]->loads);  // forced: just placed
  EXPECT_EQ(1, shaders[1]->loads);
  // Nothing moved and no source changed since the last flush, so neither context is loaded again.
  qlShaderManager::FlushActiveShaderContexts();
  EXPECT_EQ(1, shaders[0]->loads);
  a.Publish(7);  // shared by both
  qlShaderManager::FlushActiveShaderContexts();
  EXPECT_EQ(2, shaders[0]->loads);
  EXPECT_EQ(2, shaders[1]->loads);
  // Marking alone is enough to force a load; the value of b stays the same. Only shader 1 reads b.
  b.MarkChanged();
  qlShaderManager::FlushActiveShaderContexts();
  EXPECT_EQ(2, shaders[0]->loads);
  EXPECT_EQ(3, shaders[1]->loads);
  // The flush clears the change bits once the contexts are loaded. If they stayed set, the next
  // flush would load everything again.
  EXPECT_EQ(0u, g_shaderSourceChanges);
}

TEST_F(ShaderGroupTest, BrokenLimitsAreFatal) {
  EXPECT_FATAL(
      {
        qlShaderManager::SetActiveShader(0, shaders[0]);
        qlShaderManager::SetActiveShader(1, new TestShader(1, 1));
        qlShaderManager::GetShaderBlock();
      },
      "active shader 1 is not loaded");
  // 960 bytes reserve 60 quadwords, so the context starts at 53 + 60 = 113 and its 10 quadwords
  // end at 123.
  EXPECT_FATAL(
      {
        qlShaderManager::ReserveExtraFixedContextSpace(16 * 60);
        qlShaderManager::SetShaderBlock(1 | 1 << 3);
        qlShaderManager::FlushActiveShaderList();
      },
      "context of active shader 0 ends at 123, past 117");
  // The limit of 64 matches the 6-bit group index in a shader block; a 65th shader couldn't be
  // encoded.
  EXPECT_FATAL(
      {
        qlShaderGroup full;
        for (int i = 0; i < 65; ++i) full.AddShader(shaders[0]);
      },
      "already holds 64 shaders");
  EXPECT_FATAL(qlShaderManager::SetActiveShader(4, shaders[0]), "index 4 out of range");
}

// The render-state cache publishes through the shader manager's sources.
TEST_F(ShaderTest, DeviceStatesReachTheShaderSources) {
  qlPS2ShaderContextSources* const saved = g_ps2ShaderContextSources;
  // The device publishes through this pointer, so it has to lead to the real shader sources before
  // the render states are initialised.
  g_ps2ShaderContextSources = qlPS2Internal_GetDeviceShaderContextSources();
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  device->InitialiseRenderStates();
  // No shader group is loaded here, so the bits are given by hand, one to each source, to make
  // every publication visible in g_shaderSourceChanges.
  g_transformStateSource_clipStatus.SetChangeBit(1);
  g_materialStateSource_lightState.SetChangeBit(2);
  g_materialStateSource_materialDiffuse.SetChangeBit(4);
  g_shaderSourceChanges = 0;
  device->SetRenderState(static_cast<qlRenderState>(0), 0x24);
  EXPECT_EQ(1, g_clipStatus);
  EXPECT_EQ(1u, g_shaderSourceChanges);
  device->SetRenderValue(static_cast<qlRenderValue>(6), 0.75f);
  EXPECT_EQ(0.75f, g_lightState.renderValue6);
  device->SetRenderState(static_cast<qlRenderState>(9), int(0xFF00FF00u));
  EXPECT_EQ(1.0f, g_lightState.ambient.g);
  EXPECT_EQ(0.0f, g_lightState.ambient.r);
  // The render value and the ambient colour both belong to the light state and share bit 2, so the
  // mask is 1 | 2 after three calls.
  EXPECT_EQ(3u, g_shaderSourceChanges);
  qlPS2StateBlock* block = static_cast<qlPS2StateBlock*>(zorInternal_OperatorNew(sizeof(qlPS2StateBlock)));
  // A zeroed block leaves only the diffuse colour for SetStateBlock to publish, which adds bit 4
  // and makes the mask 7.
  std::memset(block, 0, sizeof(*block));
  block->applyMaterialDiffuse = true;
  block->materialDiffuse = qlColor(0.5f, 0.25f, 1.0f, 1.0f);
  device->SetStateBlock(block);
  zorInternal_OperatorDelete(block);
  EXPECT_EQ(0.25f, g_materialState.g);
  EXPECT_EQ(7u, g_shaderSourceChanges);
  device->SetRenderStateClipStatus(0);
  EXPECT_EQ(0, g_clipStatus);
  delete device;
  g_materialState = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  g_lightState.renderValue6 = 0.5f;
  // These sources are globals that outlive the test and the fixture doesn't save their bits, so
  // they are cleared here.
  for (auto* src : {static_cast<qlShaderContextSourceBase*>(&g_transformStateSource_clipStatus),
                    static_cast<qlShaderContextSourceBase*>(&g_materialStateSource_lightState),
                    static_cast<qlShaderContextSourceBase*>(&g_materialStateSource_materialDiffuse)})
    src->SetChangeBit(0);
  g_ps2ShaderContextSources = saved;
  Words();
}

}  // namespace
