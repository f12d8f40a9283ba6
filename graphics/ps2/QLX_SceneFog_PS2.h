#pragma once
// qlxSceneFog_PS2: a scene's depth fog drawn on the GS as a full-screen pass
// after a display list. The pass reads an 8-bit index of every depth value
// from the top byte of the depth buffer's words; the index's palette is the
// fog table (fog colour, and in the alpha byte the transparency of each depth
// step), and sprites over the view blend the fog colour over the frame by
// it. The index covers the whole range of the buffer's depth (IndexOfDepth):
// 16-bit depth its top byte, 32-bit depth its top byte, 24-bit depth 128 far
// steps of 512 below 65536, then the octaves [2^k, 2^(k+1)) above in fewer
// and wider steps (64 of 1024, 32 of 4096, 16 of 16384, ...), so that a step
// spans about the same distance from the far clip to a few metres. This file
// builds the tables from the fog's type and limits and the renderer's depth
// mapping over the projection's depth range, and runs the scene fog's
// per-list passes.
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
  // (0 none, 255 full), index i standing for the depth StepDepth (i) of the
  // projection's depth range (ProjectionDepthBits).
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
  // Clears the mark (the top bit of the frame's alpha) over the view, the
  // rest of the alpha kept: opaque pixels carry it too.
  void ClearMarks();

  // 1024 x 1024, 8 bits a texel read from the top byte of the texture
  // buffer's words, two palettes (palette 0 holds the loaded table).
  qlTextureNative_Playstation2* GetTexture() const { return m_texture; }

  // The depth index: 16, 24 or 32 bits of depth; the index of a depth value;
  // the depth an index stands for (the start of its step, the middle of a
  // 24-bit step at 65536 or above).
  static int ProjectionDepthBits();  // of c_hardwareDepthMax
  static int DepthBits(const qlRenderSurface* depthBuffer);
  static int IndexOfDepth(uint32_t z, int bits);
  static double StepDepth(int i, int bits);
  // 24-bit depth: the copies of blue and green bytes that build the index.
  static constexpr int c_fogCopies = 8;

 private:
  qlxSceneFog_PS2(const qlxSceneFog_PS2&) = delete;
  qlxSceneFog_PS2& operator=(const qlxSceneFog_PS2&) = delete;

  qlRenderSurface* m_textureBuffer;
  qlTextureNative_Playstation2* m_texture;
  qlGSMemSlot* m_slots;  // three; slot 2 places the image over the texture buffer
  void BuildDepthIndex24();

  uint32_t m_palette[256];
  uint32_t m_lastFogColour;
  qlTextureNative_Playstation2* m_copyPalettes[c_fogCopies];  // owned
  uint32_t* m_runLists[2][2];  // owned; blue, green: a full run of pages and the last
  int m_runRest;               // the last run's pages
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
