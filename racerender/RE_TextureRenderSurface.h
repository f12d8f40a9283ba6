#pragma once
// reTextureRenderSurface: a square render-to-texture surface whose texture
// the texture archive knows by the surface's name in upper case. A device
// that refuses the surface leaves the object empty (size 0, no texture).
// Main thread only.
#include "foundation/ZOR_String.h"

class qlDepthBuffer;
class qlRenderScheme;
class qlTexture;
class qlTextureRenderSurface;
class qlVideoObjectAllocationContext;

class reTextureRenderSurface {
 public:
  reTextureRenderSurface(const char* name, int size, int bitsPerPixel, qlVideoObjectAllocationContext* context);
  // Takes the texture out of the archive; the device deletes surface and
  // depth buffer.
  virtual ~reTextureRenderSurface();

  int GetSize() const;
  qlTexture* GetTexture() const;
  qlTextureRenderSurface* GetSurface() const { return m_surface; }
  qlDepthBuffer* GetDepthBuffer() const { return m_depthBuffer; }

  // A new own depth buffer of the surface's size, replacing (deleting) the
  // earlier one, named after the surface.
  void CreateDepthBuffer(int format, qlVideoObjectAllocationContext* context);
  // The scheme's depth buffer instead of the own one (which is kept).
  void UseRenderSchemeDepthBuffer(qlRenderScheme* scheme);
  // Draws the texture over the whole surface; frames already begun (the
  // device's, the surface's) stay begun, the others are begun and ended.
  void FillWithTexture(qlTexture* texture);

 private:
  reTextureRenderSurface(const reTextureRenderSurface&) = delete;
  reTextureRenderSurface& operator=(const reTextureRenderSurface&) = delete;

  qlTextureRenderSurface* m_surface;
  qlDepthBuffer* m_depthBuffer;
};
