#pragma once
// The image passes of the full-screen effects and their helpers: polar
// surface transforms, the depth constant of a camera distance and the GS
// drawing offset. The passes run on the render scheme's back buffer with
// the manager's surfaces as scratch, and leave render states, GS drawing
// offsets, the depth constant and pixel scales as they found them.
#include "graphics/ps2/QL_RenderSurface.h"

class rePolarToRectangular : public qlRenderSurfaceTransform {
 public:
  rePolarToRectangular(float radiusScale, float centreX, float centreY, bool swap)
      : m_radiusScale(radiusScale), m_centreX(centreX), m_centreY(centreY), m_swap(swap) {}
  void Transform(float u, float v, float& outX, float& outY, unsigned int& colour) override;

 private:
  float m_radiusScale, m_centreX, m_centreY;
  bool m_swap;
};

class reRectangularToPolar : public qlRenderSurfaceTransform {
 public:
  reRectangularToPolar(float radiusScale, float centreX, float centreY, float alphaScale, bool swap)
      : m_radiusScale(radiusScale), m_centreX(centreX), m_centreY(centreY), m_alphaScale(alphaScale), m_swap(swap) {}
  void Transform(float x, float y, float& outX, float& outY, unsigned int& colour) override;

 protected:
  // Maps (x, y) and returns c, r and dy for the alpha.
  void Map(float x, float y, float& outX, float& outY, float& c, float& r, float& dy) const;
  float m_radiusScale, m_centreX, m_centreY, m_alphaScale;
  bool m_swap;
};

class reRectangularToPolar_ForRadialStreakBlur : public reRectangularToPolar {
 public:
  using reRectangularToPolar::reRectangularToPolar;
  void Transform(float x, float y, float& outX, float& outY, unsigned int& colour) override;
};

// An angle of any size into [0, 2 pi).
float reLargeAngleNormalise(float a);
// The immediate-mode depth constant (0..1) of a camera distance, through
// the renderer's camera-to-projection matrix.
float reConvertDepthToDefaultImmediateDepthConstant(float distance);
// XYOFFSET_1 and _2 back to the renderer's primitive offset.
void reResetXYOffset();

// Free 32-bit words in the current VU1 packet buffer; the renderer sets it
// (tests put their own).
extern int (*g_reFreeVU1PacketWords)();

extern int g_downsampleCount;            // 2
extern float g_isolateHighlightsLevel;   // 0.66
extern int g_ditherMatrixForDepthOfField;  // 1
extern bool g_doDepthOfFieldBlur;        // true
extern bool g_blurWithoutOptimisation;   // true
extern bool g_doDownsampleConvolve;      // false
