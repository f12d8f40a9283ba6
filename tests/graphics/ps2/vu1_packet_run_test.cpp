// The packets run through the host's DMA, VIF1 and VU1, with recording
// routines registered under the library's program images.
#include <string>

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

std::vector<std::string> g_calls;
int g_gifPackets = 0;

// The shader-manager program runs the listed stages on every batch.
uint32_t ShaderManagerRoutine(uint32_t) {
  g_calls.push_back("batch@" + std::to_string(vu1Itop()));
  const uint32_t n = vu1GetWord(4, 0);
  for (uint32_t i = 0; i < n && i < 4; ++i) vu1Call(vu1GetWord(5 + i, 0));
  return 0;
}
uint32_t MaterialRoutine(uint32_t) {
  g_calls.push_back("material");
  return 0;
}
uint32_t ClipRoutine(uint32_t) {
  g_calls.push_back("clip");
  return 0;
}
uint32_t LoadContextRoutine(uint32_t) {
  g_calls.push_back("context");
  return 0;
}
void CountGif(int, const uint64_t*, uint32_t) { ++g_gifPackets; }

class PacketRunTest : public ShaderTest {
 protected:
  void SetUp() override {
    ShaderTest::SetUp();
    eeKernelReset();
    dmaReset();
    vif1Reset();
    vu1Reset();
    eeSetGifSink(CountGif);
    vu1RegisterProgram("qlShaderAssembly_ShaderManager", ShaderManagerRoutine);
    vu1RegisterProgram("qlShaderAssembly_ConstantMaterial", MaterialRoutine);
    vu1RegisterProgram("qlShaderAssembly_TransformClip_PCT", ClipRoutine);
    vu1RegisterProgram("qlShaderAssembly_TransformClip_PCT_LoadContext", LoadContextRoutine);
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
  g_calls.clear();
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
  EXPECT_EQ((std::vector<std::string>{"context", "batch@0", "material", "clip", "batch@180", "material", "clip",
                                      "batch@452", "material", "clip"}),
            g_calls);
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
