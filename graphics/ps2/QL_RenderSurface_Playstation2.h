#pragma once
// The console render surfaces: frame buffers, depth buffers and texture
// render surfaces placed on whole pages of GS memory, each described to the
// texture system as a native texture (so it can be read back as one) and
// each keeping ready-made GS register sets: a render environment (the
// drawing registers of both contexts, a 272-byte GIF packet) and, for a
// frame buffer, a display environment (the read-circuit registers).
//
// Beginning a surface's frame loads its render environment; showing a frame
// buffer loads its display environment at the next vertical blank. Display
// registers go through the graphics library's privileged-register writes,
// the only ones serialised with the vertical blank. The two entries the
// vertical-blank handler applies in 40 Hz mode are written with the
// vertical-blank interrupt masked. Main thread only otherwise.
#include <cstdint>

#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "platform/graph/libgraph.h"

// Where each register sits in a qlGSDisplayEnvironment.
enum : int {
  qlGSDisp_PMODE = 0,
  qlGSDisp_SMODE2 = 1,
  qlGSDisp_DISPFB2 = 2,
  qlGSDisp_DISPLAY2 = 3,
  qlGSDisp_BGCOLOR = 4,
  qlGSDisp_DISPFB1 = 5,
  qlGSDisp_DISPLAY1 = 6,
};

struct qlGSSurfaceInfo {
  int width, height;
  int depth;  // bits per pixel
  int framePage;
  int bytesPerPixel;
  int pixelFormat;
  int framePages;
  int depthPage;
  int depthBytesPerPixel;
  int depthFormat;
  int depthPages;
  float depthMaximum;
  bool hasDepthBuffer;
};

// A ready-to-send GIF packet: tag (NLOOP 16, EOP, PACKED, one A+D
// register), then both drawing contexts.
struct alignas(16) qlGSRenderEnvironment {
  uint64_t giftag[2];
  sceGsDrawEnv1 context1;
  sceGsDrawEnv2 context2;
};
static_assert(sizeof(qlGSRenderEnvironment) == 272, "tag and two contexts of eight registers");

// Pages a buffer of this size occupies: 64 pixels wide, 8192 bytes each.
int qlPS2_SurfacePageCount(int width, int height, int bytesPerPixel);

// Colour from the surface (or, without one, from the depth buffer, as depth
// formats); depth fields from the depth buffer. Depths other than 16, 24 and
// 32 bits are fatal.
void UpdateSurfaceInfo(qlGSSurfaceInfo* info, qlRenderSurface* surface, qlDepthBuffer* depth);
void SetupRenderEnvironment(qlGSRenderEnvironment* env, const qlGSSurfaceInfo* info);
void SetupDisplayEnvironment(qlGSDisplayEnvironment* env, const qlGSSurfaceInfo* info);
// Makes env the one in force (the previous kept); null brings the previous
// one back. Writes the drawing registers through the device's record.
void SetHardwareRenderEnvironment(const qlGSRenderEnvironment* env);
void SetRenderEnvironment(const qlGSRenderEnvironment* env, const qlGSSurfaceInfo* info);
// Shows env (null: the last one given with its picture switched off).
void qlPS2Internal_SetHardwareDisplayEnvironment(qlGSDisplayEnvironment* env);
void qlPS2Internal_ApplyHardwareDisplayRegisters(qlGSDisplayEnvironment* env);
void qlPS2Internal_SetDefaultRegisters_PRMODE_PRMODECONT();
// The same two writes inside a register packet already open.
void qlPS2Internal_SetDefaultRegisters_PRMODE_PRMODECONT_InsidePacket();
void SetTextureMemoryRange(qlTextureNative_Playstation2* texture, qlGSMemSlot* slot, const qlVideoMemoryRange& range);
uint64_t GetDoubleWordFromUnalignedMemory(const void* p);

extern qlGSRenderEnvironment g_renderEnvironment;
extern qlGSRenderEnvironment g_renderEnvironmentSave;
extern qlGSDisplayEnvironment g_currentDisplayEnvironment;
extern qlGSDisplayEnvironment g_blankDisplayEnvironment;

// Display switches.
extern bool g_ps2Internal_magnifyDisplay;
extern bool g_ps2Internal_disableDisplayBlending;
extern int g_ps2Internal_dualFieldAlphaBlend;
extern bool g_ps2EnableDim;
extern int g_ps2DimValue;
extern uint32_t g_ps2DimColor;

// The 40 Hz display offsets: [row][entry], row 1 when the scheme shows field type 0.
struct qlPS2Internal_40HzDisplayOffsets {
  static const int g_alpha[2][3];
  static const int g_offset1[2][3];
  static const int g_offset2[2][3];
};

class qlFrameBuffer_PlayStation2 : public qlFrameBuffer {
 public:
  qlFrameBuffer_PlayStation2(int width, int height, int depth);
  ~qlFrameBuffer_PlayStation2() override;

  qlTexture* GetTexture() override { return m_texture; }
  void BeginFrame() override;
  void SetDepthBuffer(qlDepthBuffer* depthBuffer) override;
  void SaveToFile(const char* fileName) override;

  const qlGSDisplayEnvironment* GetHardwareDisplayEnvironment() const { return &m_displayEnvironment; }
  const qlGSRenderEnvironment* GetRenderEnvironment() const { return &m_renderEnvironment; }
  const qlGSSurfaceInfo& GetSurfaceInfo() const { return m_info; }

 private:
  qlGSDisplayEnvironment m_displayEnvironment;
  qlGSRenderEnvironment m_renderEnvironment;
  qlGSSurfaceInfo m_info;
  qlTextureNative_Playstation2* m_texture;
  qlGSMemSlot m_slot;
};

class qlDepthBuffer_PlayStation2 : public qlDepthBuffer {
 public:
  qlDepthBuffer_PlayStation2(int width, int height, int depth);
  ~qlDepthBuffer_PlayStation2() override;

  qlTexture* GetTexture() override { return m_texture; }
  void BeginFrame() override;
  void SaveToFile(const char* fileName) override;
  // Moves the start of the range (the end stays) and rebinds the texture.
  void SetTextureGSAddress(int address);

  const qlGSRenderEnvironment* GetRenderEnvironment() const { return &m_renderEnvironment; }
  const qlGSMemSlot& GetMemorySlot() const { return m_slot; }

 private:
  qlGSRenderEnvironment m_renderEnvironment;
  qlGSMemSlot m_slot;
  qlTextureNative_Playstation2* m_texture;
};

class qlTextureRenderSurface_PlayStation2 : public qlTextureRenderSurface {
 public:
  qlTextureRenderSurface_PlayStation2(int width, int height, int depth);
  ~qlTextureRenderSurface_PlayStation2() override;

  qlTexture* GetTexture() override { return m_texture; }
  void BeginFrame() override;
  void SetDepthBuffer(qlDepthBuffer* depthBuffer) override;
  void SetRenderScheme(qlRenderScheme* scheme) override;
  void SaveToFile(const char* fileName) override;

  const qlGSRenderEnvironment* GetRenderEnvironment() const { return &m_renderEnvironment; }
  const qlGSSurfaceInfo& GetSurfaceInfo() const { return m_info; }

 private:
  qlTextureNative_Playstation2* m_texture;
  qlGSRenderEnvironment m_renderEnvironment;
  qlGSSurfaceInfo m_info;
  qlGSMemSlot m_slot;
};
