#pragma once
// qlImmediate: 2D drawing at once through one render device (rectangles,
// triangles, polygons, lines, textured images), in an input space of the
// caller's choice mapped to pixels by a scale and offset per axis; it also
// hands texture, material, blend mode and viewport to the device. Nothing is
// batched or kept. Every call needs SetDevice first (a fatal error
// otherwise). The mapping reads the display mode and viewport when it is set:
// changing either later moves nothing until the next SetCoordinateRange.
// Main thread only; the state is static.
#include <cstdint>

class qlColor;
class qlMaterial;
class qlRenderDeviceBase;
class qlTexture;
class qlViewport;
struct qlScreenVertex;

struct qlRect2D {
  float x0, y0, x1, y1;
};

class qlImmediate {
 public:
  // The target rectangle in pixels. Other values give an empty target.
  enum ViewportMode : int {
    ViewportMode_Display = 0,   // the whole display of the current mode
    ViewportMode_Viewport = 1,  // the device's current viewport
  };
  // The input range mapped onto the target, y up. Other values give an
  // empty range.
  enum CoordinateMode : int {
    CoordinateMode_Pixels = 0,  // (0, 0) to the target's size
    CoordinateMode_Unit = 1,    // (0, 0) to (1, 1)
    CoordinateMode_Signed = 2,  // (-1, -1) to (1, 1)
    CoordinateMode_Custom = 3,  // SetCustomRange's
  };
  // Pairs of pixel blend (state 8) and texture blend (state 4); other values
  // change neither.
  enum BlendMode : int {
    BlendMode_Opaque = 0,
    BlendMode_Transparent = 1,
    BlendMode_Additive = 2,
    BlendMode_Mode5 = 3,
    BlendMode_Mode3 = 4,
  };

  // Stores the device, then maps pixels of the whole display, y up; null
  // forgets the device.
  static void SetDevice(qlRenderDeviceBase* device);
  static qlRenderDeviceBase* GetDevice();
  static void SetCoordinateRange(CoordinateMode coordinateMode, ViewportMode viewportMode);
  // Takes effect at the next SetCoordinateRange with the custom mode.
  static void SetCustomRange(const qlRect2D& range);
  static void GetCoordinateMapping(float* scaleX, float* scaleY, float* offsetX, float* offsetY);

  static void SetBlendMode(BlendMode mode);
  // Stage 0, then the default pixel blend for the texture; null is passed on.
  static void SetTexture(qlTexture* texture);
  static void SetMaterial(const qlMaterial& material);
  // The view's screen rectangle, truncated to whole pixels.
  static void SetViewport(const qlViewport& view);
  static void SetLineColor(const qlColor& colour);

  // Positions are mapped; colours and texture coordinates pass unchanged.
  static void RenderRect(const qlScreenVertex& topLeft, const qlScreenVertex& bottomRight);
  static void RenderTriangle(const qlScreenVertex& a, const qlScreenVertex& b, const qlScreenVertex& c);
  // A fan around the last vertex: count - 2 triangles; below 3 draws nothing.
  static void RenderPolygon(const qlScreenVertex* vertices, int count);
  // In the line colour, texture coordinates (0, 0) and (1, 0).
  static void RenderLine(float x0, float y0, float x1, float y1);
  // A rectangle with the last texture set, in the device material's colour,
  // or white when the device keeps no material.
  static void RenderImage(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1);

 private:
  static qlRenderDeviceBase* Device();
};
