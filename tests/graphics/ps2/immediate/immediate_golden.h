#pragma once
// What the golden pictures draw, shared by the library text, the race text
// and the wireframe pictures: a 128 x 64 frame in pixels, y up.
#include <cmath>

#include "foundation/ML_Matrix.h"
#include "graphics/ps2/QLX_Text2D.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_ImmediateMode3D.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice.h"

constexpr const char* c_goldenParagraph = "Twenty cars wait on the grid for the red lights to go out.";

// Immediate mode in pixels of a 128 x 64 viewport, y up.
inline void ImmediateGoldenMapping(qlRenderDeviceBase* device) {
  qlImmediate::SetDevice(device);
  qlImmediate::SetViewport(qlViewport(qlDeviceRect(0, 0, 128, 64)));
  qlImmediate::SetCoordinateRange(qlImmediate::CoordinateMode_Pixels, qlImmediate::ViewportMode_Viewport);
}

// The paragraph wrapped inside (4, 0)-(124, 64), from the top.
inline qlxText2DStyle GoldenParagraphStyle(qlxText2DStyle::TextStyleAlign alignment) {
  qlxText2DStyle style;
  style.SetType(qlxText2DStyle::TextStyleType_Wrapped);
  style.SetAlignment(alignment);
  style.SetHeight(15.0f);
  style.SetColor(qlColor(1.0f, 0.9f, 0.5f, 1.0f));
  return style;
}

inline void DrawGoldenParagraph(qlxFont* font, qlxText2DStyle::TextStyleAlign alignment) {
  qlxText2D text(font);
  text.SetStyle(GoldenParagraphStyle(alignment));
  qlxText2DContext context;
  context.Init(4, 0, 120, 64);
  text.SetContext(context);
  text.RenderImmediate(c_goldenParagraph, mlVector2D(4, 62), 0.0f);
}

// A model placed at `at`, turned by `yaw` about its Z (up) and seen from
// slightly above: model Z is the camera's up.
inline mlMatrix3x4 GoldenPlacement(float yaw, const mlVector3D& at) {
  const float cy = std::cos(yaw), sy = std::sin(yaw), c = std::cos(0.45f), s = std::sin(0.45f);
  return mlMatrix3x4(mlVector3D(cy, sy * s, -sy * c), mlVector3D(-sy, cy * s, -cy * c), mlVector3D(0, c, s), at);
}

// A sphere, a box and a cylinder side by side, 7 units in front. Each line
// is its own packet: the sphere has fewer circles than the default so the
// frame's display list holds them all.
inline void DrawGoldenWireframes(qlRenderDeviceBase* device) {
  // Square pixels: half the field of view upwards as across.
  const float savedTan = g_ps2CurrentTanHalfFOV, savedAspect = g_ps2CurrentAspectRatio;
  g_ps2CurrentTanHalfFOV = 0.5f;
  g_ps2CurrentAspectRatio = 0.5f;
  mlMatrix4x4 projection;
  projection[0] = mlVector4D(2.0f, 0, 0, 0);
  projection[1] = mlVector4D(0, 4.0f, 0, 0);
  projection[2] = mlVector4D(0, 0, 1, 1);
  projection[3] = mlVector4D(0, 0, 0, 0);
  device->SetTransform(static_cast<qlRenderTransformState>(2), projection);
  device->SetTransformModelToCamera(GoldenPlacement(0.0f, mlVector3D(-2.4f, 0, 7)), 0);
  qlWireframe::SetColor(qlColor(0.4f, 0.8f, 1.0f, 1.0f));
  qlWireframe::RenderSphere(mlVector3D(), 0.95f, 7, 6, 16);
  device->SetTransformModelToCamera(GoldenPlacement(0.5f, mlVector3D(0, 0, 7)), 0);
  qlWireframe::SetColor(qlColor(1.0f, 0.8f, 0.3f, 1.0f));
  qlWireframe::RenderBox(mlVector3D(), mlVector3D(0.7f, 0.7f, 0.7f));
  device->SetTransformModelToCamera(GoldenPlacement(0.3f, mlVector3D(2.4f, 0, 7)), 0);
  qlWireframe::SetColor(qlColor(0.5f, 1.0f, 0.5f, 1.0f));
  qlWireframe::RenderCylinder(mlVector3D(), mlVector3D(0, 0, 1.8f), 0.8f, 12);
  qlWireframe::SetColor(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
  g_ps2CurrentTanHalfFOV = savedTan;
  g_ps2CurrentAspectRatio = savedAspect;
}
