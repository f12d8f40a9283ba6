#pragma once
// Render surfaces: blocks of GS memory the device draws into (a render
// target) or reads from as a texture. qlRenderSurface is the generic part
// with its three kinds (frame buffer, depth buffer, texture render surface);
// the console subclasses place them in video memory and keep the GS
// register sets. Beginning a surface's frame makes it the current render
// device's target; a texture render surface suspends the target it
// interrupts and resumes it when its own frame ends. Main thread only.
#include "foundation/ML_Vector.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "graphics/scene/QL_Viewport.h"

class qlDepthBuffer;
class qlRenderScheme;
class qlTexture;

class qlRenderSurface : public qlVideoMemoryObject {
 public:
  // Joins the current render device's video partition (none without a
  // device); depth is 16, 24 or 32 bits per pixel.
  qlRenderSurface(int width, int height, int depth);
  ~qlRenderSurface() override;

  const char* GetTypeName() const override { return "RenderSurface"; }
  // The object's trace line with the size and depth added.
  void Trace() const override;

  virtual qlTexture* GetTexture() = 0;
  virtual qlDepthBuffer* GetDepthBuffer() { return nullptr; }
  virtual qlDeviceViewport GetDeviceViewport() const { return m_deviceViewport; }
  virtual qlDeviceRect GetDeviceRect() const { return m_deviceRect; }
  // Rendering on; the device's screen-space transform takes the pixel scale.
  virtual void BeginFrame();
  virtual void EndFrame();
  virtual void SaveToFile(const char* fileName) {}

  bool IsRendering() const { return m_rendering; }
  void SetDeviceViewport(const qlDeviceViewport& viewport) { m_deviceViewport = viewport; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetDepth() const { return m_depth; }
  const mlVector2D& GetPixelScale() const { return m_pixelScale; }
  void SetPixelScale(const mlVector2D& scale) { m_pixelScale = scale; }
  // From device pixels to texture coordinates.
  const mlVector2D& GetPixelTextureScale() const { return m_pixelTextureScale; }
  void SetPixelTextureScale(const mlVector2D& scale) { m_pixelTextureScale = scale; }
  qlRenderSurfaceType GetType() const { return m_type; }
  void SetType(qlRenderSurfaceType type) { m_type = type; }

 private:
  qlDeviceViewport m_deviceViewport;
  int m_width;
  int m_height;
  int m_depth;
  mlVector2D m_pixelScale;
  mlVector2D m_pixelTextureScale;
  qlDeviceRect m_deviceRect;
  qlRenderSurfaceType m_type;
  bool m_rendering;
};

class qlFrameBuffer : public qlRenderSurface {
 public:
  qlFrameBuffer(int width, int height, int depth);

  const char* GetTypeName() const override { return "FrameBuffer"; }
  qlDepthBuffer* GetDepthBuffer() override { return m_depthBuffer; }
  // Also makes it the device's render target; EndFrame clears the target.
  void BeginFrame() override;
  void EndFrame() override;
  // Not owned.
  virtual void SetDepthBuffer(qlDepthBuffer* depthBuffer) { m_depthBuffer = depthBuffer; }

  const mlVector2D& GetDisplayScale() const { return m_displayScale; }
  const mlVector2D& GetDisplayOffset() const { return m_displayOffset; }
  void SetDisplayOffset(const mlVector2D& offset) { m_displayOffset = offset; }

 private:
  qlDepthBuffer* m_depthBuffer;
  mlVector2D m_displayScale;
  mlVector2D m_displayOffset;
};

class qlDepthBuffer : public qlRenderSurface {
 public:
  qlDepthBuffer(int width, int height, int depth);

  const char* GetTypeName() const override { return "DepthBuffer"; }
  qlTexture* GetTexture() override { return nullptr; }
  void BeginFrame() override;
  void EndFrame() override;
};

class qlTextureRenderSurface : public qlRenderSurface {
 public:
  qlTextureRenderSurface(int width, int height, int depth);

  const char* GetTypeName() const override { return "TextureRenderSurface"; }
  qlTexture* GetTexture() override { return nullptr; }
  // The scheme's depth buffer while a scheme is set.
  qlDepthBuffer* GetDepthBuffer() override;
  // Ends the frame of the device's current target, if any, and takes its
  // place; EndFrame gives the suspended target its frame back.
  void BeginFrame() override;
  void EndFrame() override;
  // At most one of depth buffer and scheme is set: each clears the other.
  virtual void SetDepthBuffer(qlDepthBuffer* depthBuffer);
  virtual void SetRenderScheme(qlRenderScheme* scheme);
  qlRenderScheme* GetRenderScheme() const { return m_scheme; }

 private:
  qlDepthBuffer* m_depthBuffer;
  qlRenderSurface* m_suspendedTarget;
  qlRenderScheme* m_scheme;
};

// Maps a destination point, in normalised coordinates -1..1, to the source
// point to sample, and may change the vertex colour (0xFFFFFFFF to start).
class qlRenderSurfaceTransform {
 public:
  virtual ~qlRenderSurfaceTransform() {}
  virtual void Transform(float x, float y, float& outX, float& outY, unsigned int& colour) = 0;
};

// Sub-pixel offsets of the resampling filters; 3 and 4 average.
enum qlRenderSurfaceSamplingFilter : int {
  qlRenderSurfaceSamplingFilter_None = 0,
  qlRenderSurfaceSamplingFilter_PlusOne = 1,
  qlRenderSurfaceSamplingFilter_MinusOne = 2,
  qlRenderSurfaceSamplingFilter_PlusHalfAverage = 3,
  qlRenderSurfaceSamplingFilter_MinusHalfAverage = 4,
};

// 1 is 1.0, 2 is 2.0, anything else 0.5.
enum qlRenderSurfaceSamplingScale : int {
  qlRenderSurfaceSamplingScale_Half = 0,
  qlRenderSurfaceSamplingScale_One = 1,
  qlRenderSurfaceSamplingScale_Two = 2,
};
