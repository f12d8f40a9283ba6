/*
 * Draws a small picture through the real path of display list, DMA, VIF, VU1 and GS, and hands
 * back its pixels. Construction resets that hardware, lays out video memory, fixes the camera and
 * opens a display list; a chain of shader stages is then set, clients render with it, and
 * finishing sends the list and composes the display output. The camera values, model matrices and
 * DMA allocator are globals shared with the device, so they are saved at construction and put back
 * at destruction. The hardware state is reset, not saved.
 */
#include "graphics/ps2/QL_VU1_Preview.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_PS2DMAMemAllocator.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "platform/dma/dma.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_priv.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"

namespace {

constexpr uint32_t c_listBytes = 256 * 1024;
// The depth base is a page number, as ZBUF takes it; the texture bases are in blocks, 32 to a
// page.
constexpr uint32_t c_zPage = 16;
constexpr uint32_t c_texture1Block = 64 * 32;
constexpr uint32_t c_texture2Block = 72 * 32;

class ArenaMemory : public qlPS2_DMAMemAllocator {
 public:
  uint32_t* AllocDMAMemWords(int words, qlPS2_DMAMemAlignType) override {
    // A request for no words still gets one word, so the result is a block that can be freed like
    // the others.
    return static_cast<uint32_t*>(zorInternal_OperatorNew(size_t(words > 0 ? words : 1) * 4));
  }
  void FreeDMAMem(uint32_t* p, qlPS2_DMAMemAlignType) override { zorInternal_OperatorDelete(p); }
};

void SetupContext(int ctx, int size) {
  // Buffer width counts units of 64 pixels, rounded up: size 100 gives 2.
  const uint64_t fbw = uint64_t((size + 63) / 64);
  const int k = ctx;  // register pairs differ by one
  gsWriteRegister(GS_FRAME_1 + k, fbw << 16);
  gsWriteRegister(GS_ZBUF_1 + k, c_zPage);
  // In sixteenths of a pixel. The window is centred on 2048, the camera's device offset: for size
  // 128 it starts at 1984, so 2048 lands on pixel 64.
  gsWriteRegister(GS_XYOFFSET_1 + k, uint64_t((2048 - size / 2) * 16) | uint64_t((2048 - size / 2) * 16) << 32);
  // Scissor bounds are inclusive, hence size - 1.
  gsWriteRegister(GS_SCISSOR_1 + k, uint64_t(size - 1) << 16 | uint64_t(size - 1) << 48);
  gsWriteRegister(GS_TEST_1 + k, 1ull << 16 | 2ull << 17);  // depth test, greater or equal passes
  gsWriteRegister(GS_ALPHA_1 + k, 0x44);                    // (Cs - Cd) * As / 128 + Cd
  const uint64_t tbp = k ? c_texture2Block : c_texture1Block;
  // A 16 x 16 (2^4) 32-bit texture with alpha, 64 pixels to a buffer row, modulated by the vertex
  // colour.
  gsWriteRegister(GS_TEX0_1 + k, tbp | 1ull << 14 | 4ull << 26 | 4ull << 30 | 1ull << 34);
  gsWriteRegister(GS_TEX1_1 + k, 0);
  gsWriteRegister(GS_CLAMP_1 + k, 0);
}

// The device's camera values the picture fixes (and puts back).
float* CameraValue(int i) {
  // The index order is shared with m_saved and the constructor's camera array; a change here must
  // be made there and in c_cameraValues too.
  float* const values[] = {&g_ps2ProjectionToDevice_ScaleX, &g_ps2ProjectionToDevice_ScaleY,
                           &g_ps2ProjectionToDevice_OffsetX, &g_ps2ProjectionToDevice_OffsetY,
                           &g_ps2Internal_screenSpaceOffsetX, &g_ps2Internal_screenSpaceOffsetY,
                           &g_ps2CurrentTanHalfFOV, &g_ps2CurrentAspectRatio,
                           &g_ps2CurrentTanHalfFOV_camera1camera2ratio, &g_ps2CurrentNearClip,
                           &g_ps2CurrentFarClip};
  return values[i];
}

}  // namespace

qlVU1Preview::qlVU1Preview(int size, uint32_t clearColour)
    : m_size(size), m_list(nullptr), m_memory(new ArenaMemory), m_oldMemory(nullptr), m_group(nullptr) {
  if (size < 8 || size > 256) zorFATAL("qlVU1Preview -- picture size %d, 8 to 256\n", size);
  gsReset();
  dmaReset();
  vif1Reset();
  vu1Reset();
  std::memset(vu1DataMemory(), 0, VU1_DATA_QWORDS * 16);
  SetupContext(0, size);
  SetupContext(1, size);
  gsWriteRegister(GS_PRMODECONT, 1);
  gsWriteRegister(GS_COLCLAMP, 1);
  const uint32_t fbw = uint32_t((size + 63) / 64);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      gsWritePixel(GS_PSMCT32, 0, fbw, x, y, clearColour);
      // Depth 0 is the farthest value under the greater-or-equal test, so the first fragment on a
      // pixel passes.
      gsWritePixel(GS_PSMZ32, c_zPage * 32, fbw, x, y, 0);
    }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Squares of four texels: (4,0) is on, (4,4) is off. The second texture has stripes two
      // texels wide, so the two passes can be told apart.
      const bool on = ((x >> 2) ^ (y >> 2)) & 1;
      gsWritePixel(GS_PSMCT32, c_texture1Block, 1, x, y, on ? 0x80FFFFFFu : 0x80606060u);
      gsWritePixel(GS_PSMCT32, c_texture2Block, 1, x, y, (x >> 1) & 1 ? 0x80FFC080u : 0x80404040u);
    }
  GsPrivRegs& p = gsPriv();
  // Only read circuit 2 is on, and the fixed blend alpha is 0, so it is shown at full strength.
  p.PMODE = 0x2 | (1 << 5);
  p.SMODE2 = 0;
  p.DISPFB2 = uint64_t(fbw) << 9;
  // Width is in video clocks at magnification 4: size 128 gives 512 clocks, or 128 pixels.
  p.DISPLAY2 = uint64_t(size * 4 - 1) << 32 | uint64_t(size - 1) << 44 | uint64_t(3) << 23;
  p.BGCOLOR = 0;

  for (int i = 0; i < c_cameraValues; ++i) m_saved[i] = *CameraValue(i);
  m_savedModel[0] = g_modelToCamera;
  m_savedModel[1] = g_model2ToCamera2;
  // Scale size / 2 around 2048 maps device coordinates -1 to 1 onto the picture's full width and
  // height.
  const float camera[c_cameraValues] = {float(size) / 2, float(size) / 2, 2048, 2048, 0, 0, 0.5f, 1, 1, 1, 100};
  for (int i = 0; i < c_cameraValues; ++i) *CameraValue(i) = camera[i];

  m_oldMemory = qlMicrocodeClient::ms_DMAMemAllocator;
  qlMicrocodeClient::ms_DMAMemAllocator = m_memory;
  m_list = static_cast<uint32_t*>(zorInternal_OperatorNew(c_listBytes));
  qlPS2Internal_OpenDisplayList(m_list, c_listBytes);
  // The camera's packet comes first after the VIF reset.
  SetupSonyCameraContext();
  InitMicrocodeManager();
  qlShaderManager::Startup();
}

qlVU1Preview::~qlVU1Preview() {
  qlShaderManager::Shutdown();
  KillMicrocodeManager();
  delete static_cast<qlShaderGroup*>(m_group);
  qlPS2Internal_OpenDisplayList(nullptr, 0);
  zorInternal_OperatorDelete(m_list);
  qlMicrocodeClient::ms_DMAMemAllocator = m_oldMemory;
  delete m_memory;
  for (int i = 0; i < c_cameraValues; ++i) *CameraValue(i) = m_saved[i];
  g_modelToCamera = m_savedModel[0];
  g_model2ToCamera2 = m_savedModel[1];
  SetViewScreenClipMatrix();
  g_modelToDeviceClipSpaceValid = false;
  g_clipStatus = 0;
  g_qlShaderManagerInternal_vertexShaderDebugMode = 0;
}

void qlVU1Preview::SetChain(const std::vector<const char*>& names, bool clip, const mlMatrix4x4& modelToCamera,
                            int debugMode, const mlMatrix4x4* model2ToCamera2) {
  if (names.size() > size_t(c_qlMaxActiveShaders)) zorFATAL("qlVU1Preview -- %zu stages, at most 4\n", names.size());
  qlShaderGroup* group = new qlShaderGroup;
  for (const char* name : names) {
    qlShader* shader = qlxMicrocodeShaderManager::FindShaderByStandardName(name);
    if (!shader) zorFATAL("qlVU1Preview -- no shader named %s\n", name);
    group->AddShader(shader);
  }
  qlShaderManager::LoadShaderGroup(*group);
  delete static_cast<qlShaderGroup*>(m_group);
  m_group = group;
  // Slots past the end of the chain are set to null, so a shorter chain keeps no stages of a
  // longer one before it.
  for (int i = 0; i < c_qlMaxActiveShaders; ++i)
    qlShaderManager::SetActiveShader(i, i < int(names.size()) ? group->GetShader(i) : nullptr);
  g_qlShaderManagerInternal_vertexShaderDebugMode = uint32_t(debugMode);
  qlShaderManager::FlushActiveShaderList();
  g_modelToCamera = modelToCamera;
  // Without a second matrix both fields get the same transform.
  g_model2ToCamera2 = model2ToCamera2 ? *model2ToCamera2 : modelToCamera;
  g_modelToDeviceClipSpaceValid = false;
  g_clipStatus = clip ? 1 : 0;
  // The model transform first, as the device does: the second field's
  // matrix is a source of the dual-transform contexts.
  LoadMicrocodeContext();
  // Marks every source as changed, so the flush does not skip a context as up to date.
  g_shaderSourceChanges = ~0u;
  qlShaderManager::FlushActiveShaderContexts();
}

void qlVU1Preview::Draw(qlMicrocodeClient& client) { client.Render(); }

void qlVU1Preview::Run() {
  qlPS2Internal_AppendQuadword(0x70000000u, 0, 0, 0);  // end tag
  dmaWriteRegister(D_STAT, D_STAT_CIS1);
  // With a zero count the channel starts by fetching the tag at TADR instead of moving leftover
  // data.
  dmaWriteRegister(D1_QWC, 0);
  dmaWriteRegister(D1_TADR, GetAddressForDMA(m_list));
  // From memory, chain mode, tags passed on to the VIF, start.
  dmaWriteRegister(D1_CHCR, 0x145);
  // The list is reused from its beginning with no wait, so the transfer must be over once the
  // start is written. Later lists do not repeat the camera packet, and the frame is not cleared
  // between runs.
  qlPS2Internal_OpenDisplayList(m_list, c_listBytes);
}

std::vector<uint32_t> qlVU1Preview::Finish() {
  Run();
  // Pending drawing has to reach video memory before the picture is composed from it.
  gsFlush();
  std::vector<uint32_t> px(size_t(m_size) * size_t(m_size));
  int w = 0, h = 0;
  gsComposePicture(px.data(), uint32_t(px.size()), &w, &h);
  // The buffer holds the largest expected picture and is then cut to the size actually composed.
  px.resize(size_t(w) * size_t(h));
  return px;
}
