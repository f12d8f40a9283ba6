/*
 * Turns 2D positions in the caller's units into pixels and hands them straight to the render
 * device. SetDevice stores the device and sets a first mapping; SetCoordinateRange works out the
 * scale and offset of both axes again from the display mode or the viewport, and the Render
 * functions pass their positions through Mapped or At, which apply them. The custom range and the
 * line colour wait in statics until a later call reads them. Functions that use the device get it
 * from Device(), which is fatal while none is set.
 */
#include "graphics/ps2/QL_ImmediateMode.h"

#include <cmath>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_RenderStateGroup.h"
#include "graphics/ps2/QL_RenderDevice.h"

namespace {

qlRenderDeviceBase* s_device = nullptr;
// Pixel = offset + scale * input, with index 0 for x and 1 for y. The starting values pass input
// through unchanged.
float s_scale[2] = {1.0f, 1.0f};
float s_offset[2] = {0.0f, 0.0f};
// Starts equal to the unit range, so the custom mode acts like the unit mode until SetCustomRange
// is called. Forgetting the device does not reset it.
qlRect2D g_customInputRange = {0.0f, 0.0f, 1.0f, 1.0f};
uint32_t g_lineColor = 0xFFFFFFFFu;

const qlRenderState c_pixelBlend = static_cast<qlRenderState>(8);
const qlRenderState c_textureBlend = static_cast<qlRenderState>(4);

// Copies the whole vertex first, so that whatever is not a position survives, and leaves the
// caller's vertex untouched.
qlScreenVertex Mapped(const qlScreenVertex& v) {
  qlScreenVertex m = v;
  m.x = s_offset[0] + s_scale[0] * v.x;
  m.y = s_offset[1] + s_scale[1] * v.y;
  return m;
}

// Applies the same mapping as Mapped to loose values. A position goes through one of the two, not
// both, or it would be scaled twice.
qlScreenVertex At(float x, float y, uint32_t colour, float u, float v) {
  qlScreenVertex s;
  s.x = s_offset[0] + s_scale[0] * x;
  s.y = s_offset[1] + s_scale[1] * y;
  s.colour = colour;
  s.u = u;
  s.v = v;
  return s;
}

// Solves offset + scale * i0 = t0 and offset + scale * i1 = t1. A target of 448 to 0 with input -1
// to 1 gives scale -448 / 2 = -224 and offset 448 - 224 = 224, so input 0 lands on 224 and input 1
// on 0.
void MapAxis(int axis, float t0, float t1, float i0, float i1) {
  // An empty input range would divide by zero; instead the whole axis collapses onto pixel 0.
  if (i0 == i1) {
    s_scale[axis] = 0.0f;
    s_offset[axis] = 0.0f;
    return;
  }
  s_scale[axis] = (t1 - t0) / (i1 - i0);
  s_offset[axis] = t0 - i0 * s_scale[axis];
}

}  // namespace

qlRenderDeviceBase* qlImmediate::Device() {
  if (!s_device) zorFATAL("qlImmediate -- no render device: SetDevice must come first");
  return s_device;
}

void qlImmediate::SetDevice(qlRenderDeviceBase* device) {
  s_device = device;
  // Null forgets the device (at shut-down); the mapping returns to its start.
  if (!device) {
    s_scale[0] = s_scale[1] = 1.0f;
    s_offset[0] = s_offset[1] = 0.0f;
    return;
  }
  // The device must be stored before this call, which asks it for the display mode and viewport.
  SetCoordinateRange(CoordinateMode_Pixels, ViewportMode_Display);
}

qlRenderDeviceBase* qlImmediate::GetDevice() { return s_device; }

void qlImmediate::SetCoordinateRange(CoordinateMode coordinateMode, ViewportMode viewportMode) {
  qlRenderDeviceBase* device = Device();
  const qlDisplayModeInfo mode = device->GetDisplayModeInfo(-1);
  qlDeviceViewport vp;
  device->GetViewport(vp);

  // The 0 end of the target receives the low end of the input. ty0 is therefore the bottom edge,
  // the larger pixel row, and ty1 the top: this swap is what makes y point up.
  float tx0 = 0.0f, ty0 = 0.0f, tx1 = 0.0f, ty1 = 0.0f;
  switch (viewportMode) {
    case ViewportMode_Display:
      ty0 = float(mode.height);
      tx1 = float(mode.width);
      break;
    case ViewportMode_Viewport:
      tx0 = float(vp.x);
      ty0 = float(vp.y + vp.height);
      tx1 = float(vp.x + vp.width);
      ty1 = float(vp.y);
      break;
    default: break;
  }
  float ix0 = 0.0f, iy0 = 0.0f, ix1 = 0.0f, iy1 = 0.0f;
  switch (coordinateMode) {
    case CoordinateMode_Pixels:
      // ty0 is larger than ty1, so the plain difference would be negative. A display 448 high
      // gives input 0 to 448, hence scale -1 and offset 448.
      ix1 = std::fabs(tx1 - tx0);
      iy1 = std::fabs(ty1 - ty0);
      break;
    case CoordinateMode_Unit:
      ix1 = iy1 = 1.0f;
      break;
    case CoordinateMode_Signed:
      ix0 = iy0 = -1.0f;
      ix1 = iy1 = 1.0f;
      break;
    case CoordinateMode_Custom:
      // The corners are taken as given, unsorted: an x0 above x1 mirrors the x axis.
      ix0 = g_customInputRange.x0;
      iy0 = g_customInputRange.y0;
      ix1 = g_customInputRange.x1;
      iy1 = g_customInputRange.y1;
      break;
    default: break;
  }
  MapAxis(0, tx0, tx1, ix0, ix1);
  MapAxis(1, ty0, ty1, iy0, iy1);
}

void qlImmediate::SetCustomRange(const qlRect2D& range) { g_customInputRange = range; }

void qlImmediate::GetCoordinateMapping(float* scaleX, float* scaleY, float* offsetX, float* offsetY) {
  *scaleX = s_scale[0];
  *scaleY = s_scale[1];
  *offsetX = s_offset[0];
  *offsetY = s_offset[1];
}

void qlImmediate::SetBlendMode(BlendMode mode) {
  // Rows follow the BlendMode values; the columns are the values for pixel blend and texture
  // blend. A new mode needs a row here and a wider range check below.
  static const int c_table[5][2] = {{0, 0}, {2, 2}, {4, 0}, {5, 0}, {3, 0}};
  qlRenderDeviceBase* device = Device();
  const int m = int(mode);
  if (m < 0 || m > 4) return;
  device->SetRenderState(c_pixelBlend, c_table[m][0]);
  device->SetRenderState(c_textureBlend, c_table[m][1]);
}

void qlImmediate::SetTexture(qlTexture* texture) {
  qlRenderDeviceBase* device = Device();
  device->SetTexture(0, texture);
  // Replaces the pixel blend that SetBlendMode chose, so a caller who wants another blend calls
  // SetBlendMode after this. The texture blend stays as it was.
  device->SetRenderState(c_pixelBlend, int(qlRenderStateManager::GetDefaultPixelBlend(texture, nullptr)));
}

void qlImmediate::SetMaterial(const qlMaterial& material) { Device()->SetMaterial(material); }

void qlImmediate::SetViewport(const qlViewport& view) {
  qlRenderDeviceBase* device = Device();
  const qlDeviceRect r = view.GetScreenRect();
  qlDeviceViewport vp;
  vp.x = int(r.x0);
  vp.y = int(r.y0);
  // The difference is truncated, not each edge: x0 = 10.5 and x1 = 20.25 give x = 10 and width =
  // int(9.75) = 9.
  vp.width = int(r.x1 - r.x0);
  vp.height = int(r.y1 - r.y0);
  vp.colour = 0;
  vp.depthLayer = 0;
  vp.minimumDepth = 0.0f;
  vp.maximumDepth = 1.0f;
  device->SetViewport(vp);
}

void qlImmediate::SetLineColor(const qlColor& colour) { g_lineColor = qlColorToPacked(colour); }

void qlImmediate::RenderRect(const qlScreenVertex& topLeft, const qlScreenVertex& bottomRight) {
  qlRenderDeviceBase* device = Device();
  device->RenderRect(Mapped(topLeft), Mapped(bottomRight));
}

void qlImmediate::RenderTriangle(const qlScreenVertex& a, const qlScreenVertex& b, const qlScreenVertex& c) {
  qlRenderDeviceBase* device = Device();
  device->RenderTriangle2D(Mapped(a), Mapped(b), Mapped(c));
}

void qlImmediate::RenderPolygon(const qlScreenVertex* vertices, int count) {
  qlRenderDeviceBase* device = Device();
  if (count < 3) return;
  // Mapped once, since all the triangles share it. Five vertices give (0, 1, 4), (1, 2, 4) and (2,
  // 3, 4).
  const qlScreenVertex last = Mapped(vertices[count - 1]);
  for (int k = 0; k + 3 <= count; ++k) device->RenderTriangle2D(Mapped(vertices[k]), Mapped(vertices[k + 1]), last);
}

void qlImmediate::RenderLine(float x0, float y0, float x1, float y1) {
  qlRenderDeviceBase* device = Device();
  device->RenderLine2D(At(x0, y0, g_lineColor, 0.0f, 0.0f), At(x1, y1, g_lineColor, 1.0f, 0.0f));
}

void qlImmediate::RenderImage(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
  qlRenderDeviceBase* device = Device();
  const qlMaterial* material = device->GetMaterial();
  // The material is read at each call, so a SetMaterial between two images changes the colour of
  // the second only.
  const uint32_t colour = material ? qlColorToPacked(material->GetDiffuse()) : 0xFFFFFFFFu;
  device->RenderRect(At(x0, y0, colour, s0, t0), At(x1, y1, colour, s1, t1));
}
