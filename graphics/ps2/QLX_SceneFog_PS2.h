#pragma once
// qlxSceneFog_PS2: a scene's depth fog drawn on the GS as a full-screen pass
// after a display list. The pass reads bits 8-15 of every depth value as an
// 8-bit palette index; the palette is the fog table (fog colour, and in the
// alpha byte the transparency of each depth step), and sprites over the view
// blend the fog colour over the frame by it. This file builds the tables
// from the fog's type and limits and the renderer's depth mapping, and runs
// the scene fog's per-list passes.
#include <cstdint>

#include "graphics/scene/QL_HeapObject.h"

class qlRenderSurface;
class qlTextureNative_Playstation2;
struct qlGSMemSlot;

class qlxSceneFog_PS2 : public qlHeapObject {
 public:
  qlxSceneFog_PS2();
  ~qlxSceneFog_PS2() override;

  // The depth buffer whose memory the pass reads (not owned).
  void SetTextureBuffer(qlRenderSurface* surface);
  qlRenderSurface* GetTextureBuffer() const { return m_textureBuffer; }

  // Entries 0xAARRGGBB; while built, the alpha byte is the fog amount
  // (0 none, 255 full), index i standing for depth values 256 i to 256 i + 255.
  static void GenerateLinearFog(uint32_t (&table)[256], uint32_t colour, float nearDistance, float farDistance);
  static void GenerateExponentialFog(uint32_t (&table)[256], uint32_t colour, int firstIndex, float visibility,
                                     float minTransparency, float maxTransparency);
  static void GenerateExponential2Fog(uint32_t (&table)[256], uint32_t colour, int firstIndex, float visibility,
                                      float minTransparency, float maxTransparency);

  // The squared-exponential tables' smoothing (g_qlxSmoothExponential2Fog).
  static void SmoothTable(uint32_t (&table)[256]);

  // Loads the table with its alpha inverted (the transparency) into palette 0.
  void SetFogTable(const uint32_t (&table)[256]);
  const uint32_t* GetPalette() const { return m_palette; }
  // The last loaded entry; 0xFFFFFFFF until a table is loaded.
  uint32_t GetLastFogColour() const { return m_lastFogColour; }

  // The full-screen pass. The device's render target must have a depth
  // buffer (fatal error otherwise).
  void Render(bool markedPixelsOnly);

  // 1024 x 1024, 8 bits a texel read from the top byte of the texture
  // buffer's words, two palettes (palette 0 holds the loaded table).
  qlTextureNative_Playstation2* GetTexture() const { return m_texture; }

 private:
  qlxSceneFog_PS2(const qlxSceneFog_PS2&) = delete;
  qlxSceneFog_PS2& operator=(const qlxSceneFog_PS2&) = delete;

  qlRenderSurface* m_textureBuffer;
  qlTextureNative_Playstation2* m_texture;
  qlGSMemSlot* m_slots;  // three; slot 2 places the image over the texture buffer
  uint32_t m_palette[256];
  uint32_t m_lastFogColour;
};

// Copies bits 8-15 of every depth value inside the depth buffer's rectangle
// into the top byte of the texture buffer's words, so that an 8-bit texture
// over that memory indexes the fog table by depth step.
void qlPS2Internal_MoveGreenToAlpha(qlRenderSurface* depthBuffer, qlRenderSurface* textureBuffer);

// The depth mapping of the current view-to-screen transform: screen depth
// z = B + A / distance.
void qlxSceneFog_GetDepthMapping(float* a, float* b);

extern bool g_qlxSceneFogTouchAllPixels;
extern bool g_qlxSceneFogUseReverseDither;
extern uint64_t g_qlxSceneFogReverseDimxValue;
extern bool g_qlxSmoothExponential2Fog;
extern int g_qlxSmoothPassesForExponential2Fog;
extern float g_qlxSmoothIntensityForExponential2Fog;
