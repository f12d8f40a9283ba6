#pragma once
// qlRenderSurfaceUtility: copies, resamples, blends, filters and warps one
// render surface into another by drawing textured strips with the GS.
//
// The copy and blend write a fixed register sequence straight into the
// display list (GIF path 2) and then write back the device's recorded values
// of every register they changed, so the device's view of the GS stays
// valid; they bypass the render-state cache. The rectangle is drawn in
// strips 32 pixels wide, each within the texture cache's page width.
// Main thread only.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_RenderStateGroup.h"
#include "graphics/ps2/QL_RenderSurface.h"

// Switches that race rendering sets around particular calls.
extern bool g_forceResampleOffset;
extern float g_offsetX;
extern float g_offsetY;
extern float g_resampleAlpha;  // 0.5
extern bool g_hackForceBilinear;
extern float g_hackResampleSurfaceOffsetX;
extern bool g_hackFixPolarWrapU;
extern bool g_hackFixPolarWrapV;
extern bool g_qlHackBottomLineOut;
extern bool g_qlHackUseReverseDither;
extern bool g_qlHackEnableBlendSurfaceRectVerticalStripOptimisation;  // on

class qlRenderSurfaceUtility {
 public:
  static void CopySurface(qlRenderSurface* source, qlRenderSurface* destination);
  // Opaque, or blended by g_resampleAlpha while g_forceResampleOffset is set.
  static void CopySurfaceRect(qlRenderSurface* source, qlRenderSurface* destination, const qlDeviceRect& sourceRect,
                              const qlDeviceRect& destinationRect);
  // Blend modes 0, 2, 4 and 11 only; any other is a fatal error.
  static void BlendSurfaceRect(qlRenderSurface* source, qlRenderSurface* destination, const qlDeviceRect& sourceRect,
                               const qlDeviceRect& destinationRect, qlPixelBlendMode blendMode, float alpha);
  static void ResampleSurface(qlRenderSurface* source, qlRenderSurface* destination,
                              qlRenderSurfaceSamplingFilter filterX, qlRenderSurfaceSamplingFilter filterY,
                              qlRenderSurfaceSamplingScale scaleX, qlRenderSurfaceSamplingScale scaleY);
  static void ResampleSurfaceRect(qlRenderSurface* source, qlRenderSurface* destination,
                                  qlRenderSurfaceSamplingFilter filterX, qlRenderSurfaceSamplingFilter filterY,
                                  qlRenderSurfaceSamplingScale scaleX, qlRenderSurfaceSamplingScale scaleY,
                                  const qlDeviceRect& rect, const mlVector2D& destinationOffset);
  // Filters the surface in place along one axis (1: x, else y) with three
  // weights; the second surface and the first int are not used.
  static void ConvolveSurface(qlRenderSurface* surface, qlRenderSurface* unused, int unusedInt, int axis,
                              const float* weights, const qlDeviceRect& rect);
  static void TransformSurfaceInverse(qlRenderSurface* source, qlRenderSurface* destination,
                                      qlRenderSurfaceTransform& transform, int columns, int rows,
                                      qlPixelBlendMode blendMode);
  // At most 20 columns and 20 rows; more is a fatal error.
  static void TransformSurfaceInverseRect(qlRenderSurface* source, qlRenderSurface* destination,
                                          qlRenderSurfaceTransform& transform, int columns, int rows,
                                          qlPixelBlendMode blendMode, const qlDeviceRect& sourceRect,
                                          const qlDeviceRect& destinationRect);
};

// Brackets `count` GS register writes (AddRegisterViaPath2 each) in the
// display list, sent by GIF path 2. Writing another number of registers
// between the two calls is a fatal error: the DMA tag would be wrong.
void qlPS2Internal_StartRegisterSequenceViaPath2(int count);
void qlPS2Internal_AddRegisterViaPath2(uint64_t reg, uint64_t value);
void qlPS2Internal_EndRegisterSequenceViaPath2();

// The sub-pixel offset of a filter, and the factor of a scale.
float qlRenderSurfaceSamplingFilterOffset(qlRenderSurfaceSamplingFilter filter);
float qlRenderSurfaceSamplingScaleFactor(qlRenderSurfaceSamplingScale scale);
