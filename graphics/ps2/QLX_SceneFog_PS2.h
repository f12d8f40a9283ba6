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

  // The pass's drawing, filled by the render-surface code that owns the
  // depth-buffer copy and the fog texture; until then the pass draws nothing.
  static void (*s_drawPass)(qlxSceneFog_PS2& fog, bool markedPixelsOnly);

 private:
  qlxSceneFog_PS2(const qlxSceneFog_PS2&) = delete;
  qlxSceneFog_PS2& operator=(const qlxSceneFog_PS2&) = delete;

  qlRenderSurface* m_textureBuffer;
  uint32_t m_palette[256];
  uint32_t m_lastFogColour;
};

// The depth mapping of the current view-to-screen transform: screen depth
// z = B + A / distance.
void qlxSceneFog_GetDepthMapping(float* a, float* b);

extern bool g_qlxSceneFogTouchAllPixels;
extern bool g_qlxSceneFogUseReverseDither;
extern uint64_t g_qlxSceneFogReverseDimxValue;
extern bool g_qlxSmoothExponential2Fog;
extern int g_qlxSmoothPassesForExponential2Fog;
extern float g_qlxSmoothIntensityForExponential2Fog;
