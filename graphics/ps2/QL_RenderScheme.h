#pragma once
// qlRenderScheme: owns the surfaces of a frame and decides, at the start and
// end of each device frame, where drawing goes and which buffer is shown.
// This base keeps what every scheme shares: its own video partition (made
// inside the device's current partition), its name, the display mode it was
// made for, and the frame count, field type and refresh count of the
// device's frames; its buffers are null. Main thread only.
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/ps2/QL_RenderDevice.h"

class qlDepthBuffer;
class qlFrameBuffer;
class qlRenderSurface;
class qlTextureNative_Playstation2;
class qlVideoMemoryPartition;

enum qlFrameBufferStatus : int {
  qlFrameBufferStatus_Front = 0,  // the one to display
  qlFrameBufferStatus_Back = 1,   // the one being drawn
};

class qlRenderScheme {
 public:
  // Named "RenderScheme #n", counted from 1 across all schemes.
  qlRenderScheme();
  // Deletes the partition (and the surfaces in it); a scheme that is the
  // device's current one leaves the device without a scheme.
  virtual ~qlRenderScheme();

  // Rendering on; the device's pipeline field type and refresh count kept.
  virtual void BeginFrame();
  virtual void EndFrame();
  virtual qlFrameBuffer* GetFrameBuffer(qlFrameBufferStatus status) { return nullptr; }
  virtual qlDepthBuffer* GetDepthBuffer() { return nullptr; }
  virtual void DownsampleToFrontBuffer() {}

  // Names the partition too.
  void SetName(const zorString& name);
  const zorString& GetName() const { return m_name; }
  qlVideoMemoryPartition* GetVideoPartition() const { return m_partition; }
  void SetDisplayMode(int mode) { m_displayMode = mode; }
  int GetDisplayMode() const { return m_displayMode; }
  int GetDisplayFieldType() const { return m_displayFieldType; }
  int GetFrameCount() const { return m_frameCount; }
  int GetRefreshCount() const { return m_refreshCount; }
  bool IsRendering() const { return m_rendering; }

 private:
  qlRenderScheme(const qlRenderScheme&) = delete;
  qlRenderScheme& operator=(const qlRenderScheme&) = delete;

  qlVideoMemoryPartition* m_partition;
  zorString m_name;
  int m_displayMode;
  int m_frameCount;
  int m_displayFieldType;
  int m_refreshCount;
  bool m_rendering;

  static int s_schemeCount;
};

// Switches of the schemes' filters.
extern float g_interlaceOffset;       // 0.25
extern bool g_enableScanMask;         // on
extern bool g_enableScanMaskImproved;
extern bool g_forceJitter;
extern bool g_fieldToAverageWithMask;  // the field type (1 or not) the scan-mask filter averages
extern bool g_displayTestPattern;
extern bool g_supersamplingForceHalving;
extern bool g_enableDualFieldDownsample;              // on
extern bool g_enableDualFieldNonInterleavedDownsample;  // on
extern bool g_qlInternal_useReverseDitherForDownsample;  // on
extern int g_downsampleDither1;  // 2
extern int g_downsampleDither2;  // 2

// Two frame buffers drawn in turn, sharing one depth buffer; frame buffer 1
// is shown first. Motion blur (render value 19) mixes the previous frame
// in; the scan-mask filter averages lines of one field.
class qlDefaultRenderScheme : public qlRenderScheme {
 public:
  qlDefaultRenderScheme(int width, int height, int colourBits, int depthBits);
  ~qlDefaultRenderScheme() override;

  void BeginFrame() override;
  void EndFrame() override;
  // 0: the buffer not being drawn, 1: the one being drawn.
  qlFrameBuffer* GetFrameBuffer(qlFrameBufferStatus status) override;
  qlDepthBuffer* GetDepthBuffer() override { return m_depthBuffer; }
  qlFrameBuffer* GetFrameBufferByIndex(int i) const { return i == 0 ? m_frameBuffer0 : m_frameBuffer1; }

 private:
  qlFrameBuffer* m_frameBuffer0;
  qlFrameBuffer* m_frameBuffer1;
  qlFrameBuffer* m_current;
  qlDepthBuffer* m_depthBuffer;
};

enum qlSupersamplingMode : int {
  qlSupersamplingMode_Plain = 0,
  qlSupersamplingMode_StackedFields = 1,
  qlSupersamplingMode_InterleavedFields = 2,
};

// One high-resolution back buffer filtered down into one of two front
// buffers. Depth buffers share the memory of the front buffer not in use,
// and the particle buffers that of the depth buffer's lower half, so the
// arrangement alternates every frame.
class qlSupersamplingRenderScheme : public qlRenderScheme {
 public:
  enum Surface {
    HiResBackBuffer,
    FrontBuffer0,
    HiResDepthBuffer0,
    HiResDepthBuffer1,
    FrontBuffer1,
    HiResDepthBuffer0Upper,
    HiResDepthBuffer0Lower,
    HiResDepthBuffer1Upper,
    HiResDepthBuffer1Lower,
    ParticleFrontBuffer0,
    ParticleDepthBuffer0,
    ParticleDepthBuffer0Upper,
    ParticleDepthBuffer0Lower,
    ParticleFrontBuffer1,
    ParticleDepthBuffer1,
    ParticleDepthBuffer1Upper,
    ParticleDepthBuffer1Lower,
    SurfaceCount
  };

  qlSupersamplingRenderScheme(int width, int height, int backBits, int frontBits, int depthBits, float scaleX,
                              float scaleY);
  ~qlSupersamplingRenderScheme() override;

  void BeginFrame() override;
  void EndFrame() override;
  qlFrameBuffer* GetFrameBuffer(qlFrameBufferStatus status) override;
  qlDepthBuffer* GetDepthBuffer() override;
  void DownsampleToFrontBuffer() override;
  void DownsampleDualFieldToFrontBuffer();

  qlSupersamplingMode GetSupersamplingMode() const { return m_mode; }
  void SetSupersamplingMode(qlSupersamplingMode mode) { m_mode = mode; }
  int GetBufferArrangementCount() const { return 2; }
  int GetCurrentBufferArrangementIndex() const { return m_arrangement; }
  qlFrameBuffer* GetFrameBufferForArrangement(int status, int arrangement) const;
  qlDepthBuffer* GetDepthBufferForArrangement(int arrangement) const;
  qlRenderSurface* GetSurface(Surface s) const { return m_surfaces[s]; }
  const qlDeviceRect& GetRect(int i) const { return m_rects[i]; }
  qlTextureNative_Playstation2* GetPaletteTexture() const { return m_palette; }

  // Particles are drawn at low resolution between these two and blended
  // back into the back buffer.
  void StartParticleBuffer();
  void EndParticleBuffer();

 private:
  qlRenderSurface* m_surfaces[SurfaceCount];
  int m_arrangement;
  bool m_filtered;
  mlVector2D m_nominalScale;
  mlVector2D m_scale;
  qlSupersamplingMode m_mode;
  qlDeviceRect m_rects[5];
  qlTextureNative_Playstation2* m_palette;

  // Kept across the particle buffer.
  int m_particleSavedStates[4];
  bool m_particleSavedDepthTest;
  qlDeviceViewport m_particleSavedViewport;
  uint32_t m_particleSavedSetups[4][4];
  uint64_t m_particleSavedXYOffset;
  qlFrameBuffer* m_particleFront;
};

// Alpha = 255 - blue in every pixel of the surface, through the palette.
void CopyBlueToAlpha(qlRenderSurface* surface, qlTextureNative_Playstation2* palette);
// Alpha = the palette's alpha at one byte of every pixel, page by page with
// a byte list of QL_CopyBlueToAlpha.h read under the region repeat `clamp`
// (CLAMP_1); `test` (TEST_1) may keep a pixel whose palette alpha fails.
// Only the alpha bits set in `alphaBits` are written.
void CopyByteToAlpha(qlRenderSurface* surface, qlTextureNative_Playstation2* palette, const uint32_t* list,
                     uint64_t clamp, uint64_t test, uint32_t alphaBits = 0xFFu);
// The same in runs of consecutive pages, through a list of a full run and
// one of the last (the surface's pages modulo the full run; null when none)
// of QL_CopyBlueToAlpha.h.
void CopyByteToAlphaInRuns(qlRenderSurface* surface, qlTextureNative_Playstation2* palette, const uint32_t* fullRun,
                           const uint32_t* lastRun, uint64_t clamp, uint64_t test, uint32_t alphaBits = 0xFFu);
constexpr uint64_t c_qlRegionRepeatBlueBytes = 0x20F73;   // u & 0xF7 | 8
constexpr uint64_t c_qlRegionRepeatGreenBytes = 0x00F73;  // u & 0xF7
constexpr uint64_t c_qlCopyAlphaTestAlways = 0x30003;     // alpha and depth tests always pass
// The source's device rectangle moved down by the offset onto the destination's.
void qlRenderSurfaceUtility_CopySurface(qlRenderSurface* source, qlRenderSurface* destination, float offsetY);
