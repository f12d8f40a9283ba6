// The packets run through the host's DMA, VIF1 and VU1 and the library's
// programs.
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_Shader_Material.h"
#include "platform/dma/dma.h"
#include "platform/ee/ee_gif.h"
#include "platform/ee/ee_kernel.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"
#include "shader_test_util.h"

namespace {

int g_gifPackets = 0;
int g_kicks = 0;

void CountGif(int path, const uint64_t*, uint32_t) {
  ++g_gifPackets;
  if (path == 1) ++g_kicks;
}

class PacketRunTest : public ShaderTest {
 protected:
  void SetUp() override {
    ShaderTest::SetUp();
    eeKernelReset();
    dmaReset();
    vif1Reset();
    vu1Reset();
    eeSetGifSink(CountGif);
    device = new qlRenderDevice_PlayStation2;
    qlMicrocodeClient::ms_DMAMemAllocator = device;
  }
  void TearDown() override {
    qlMicrocodeClient::ms_DMAMemAllocator = nullptr;
    delete device;
    eeSetGifSink(nullptr);
    eeKernelReset();
    ShaderTest::TearDown();
  }
  void Run() {
    qlPS2Internal_AppendQuadword(0x70000000u, 0, 0, 0);  // end
    dmaWriteRegister(D_STAT, D_STAT_CIS1);
    dmaWriteRegister(D1_QWC, 0);
    dmaWriteRegister(D1_TADR, GetAddressForDMA(list));
    dmaWriteRegister(D1_CHCR, 0x145);
  }
  qlRenderDevice_PlayStation2* device = nullptr;
};

TEST_F(PacketRunTest, AChainDrawsEveryBatchThroughItsStages) {
  g_gifPackets = g_kicks = 0;
  // First after the VIF reset: the camera packet's UNPACK precedes any STCYCL.
  SetupSonyCameraContext();
  InitMicrocodeManager();
  qlShaderGroup group;
  qlShader* material = qlxMicrocodeShaderManager::FindShaderByStandardName("ShaderConstantMaterial");
  qlShader* clip = qlxMicrocodeShaderManager::FindShaderByStandardName("DefaultTransformClip");
  group.AddShader(material);
  group.AddShader(clip);
  qlShaderManager::Startup();
  qlShaderManager::LoadShaderGroup(group);
  qlShaderManager::SetShaderBlock(2 | 0 << 3 | 1 << 9);
  qlShaderManager::FlushActiveShaderList();
  g_materialState = qlColor(0.5f, 0.25f, 1.0f, 1.0f);
  qlShaderManager::FlushActiveShaderContexts();
  LoadMicrocodeContext();
  std::vector<uint16_t> strip{30};
  mlVector4D positions[30];
  qlColor colours[30];
  mlVector2D tex[30];
  for (uint16_t i = 0; i < 30; ++i) strip.push_back(i);
  qlMicrocodeClientPermanent client(4, true, false, true, false, strip.data(), int(strip.size()), 30, 1, positions,
                                    colours, nullptr, tex, nullptr);
  client.Render();
  Run();
  // Two batches, each coloured by the material stage and sent by the
  // transform stage from its header, now a strip tag.
  EXPECT_EQ(2, g_kicks);
  for (uint32_t b : {180u, 452u}) {
    EXPECT_EQ(vu1GetWord(1023, 1), vu1GetWord(b, 1)) << b;
    EXPECT_EQ(0x412u, vu1GetWord(b, 2)) << b;
    EXPECT_EQ(64u, vu1GetWord(b + 2, 0)) << b;
    EXPECT_EQ(32u, vu1GetWord(b + 2, 1)) << b;
    EXPECT_EQ(128u, vu1GetWord(b + 2, 2)) << b;
  }
  // The context load took the model-to-screen matrix into the registers.
  EXPECT_EQ(vu1GetFloat(3, 0), vu1Regs().vf[4][0]);
  // The shader list, the material context and the GIF tag templates.
  EXPECT_EQ(2u, vu1GetWord(4, 0));
  EXPECT_EQ(uint32_t(material->GetProgramStart()), vu1GetWord(5, 0));
  EXPECT_EQ(53u, vu1GetWord(5, 1));
  EXPECT_EQ(13u, vu1GetWord(6, 1));
  EXPECT_EQ(64.0f, vu1GetFloat(53, 0));
  EXPECT_EQ(32.0f, vu1GetFloat(53, 1));
  EXPECT_EQ(0u, vu1GetWord(21, 0));
  EXPECT_EQ(0x8000u, vu1GetWord(1023, 0));
  EXPECT_EQ(0x8005u, vu1GetWord(1022, 0));
  EXPECT_EQ(g_ps2TransformState[2][3].z, vu1GetFloat(20, 2));
  EXPECT_EQ(0x801Cu, vu1GetWord(180, 0));
  EXPECT_EQ(0x8004u, vu1GetWord(452, 0));
  EXPECT_GT(g_gifPackets, 0);  // SCANMSK reset by DIRECT
  qlShaderManager::Shutdown();
  KillMicrocodeManager();
  g_materialState = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace
