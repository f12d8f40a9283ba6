#pragma once
// The view volume of one camera and viewport in camera space (x right, y up,
// z forward), built once per cull. TestBoundingSphereInternal classifies a
// bounding sphere against its six planes and the rasteriser's guard band.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "graphics/scene/QL_BoundingVolume.h"

class qlCamera;
class qlViewport;

// Clip-status bits of the sphere test. Planes: the low six bits mark planes
// the sphere reaches beyond; the same bits << 16 planes it lies wholly
// outside (the sphere is then culled); the guard-band bits say clipping
// cannot be left to the rasteriser's scissoring.
enum : uint32_t {
  qlClip_Left = 0x1,
  qlClip_Right = 0x2,
  qlClip_Far = 0x4,
  qlClip_Top = 0x8,
  qlClip_Bottom = 0x10,
  qlClip_Near = 0x20,
  qlClip_AllPlanes = 0x3F,
  qlClip_OutsideMask = 0x3F0000,
  qlClip_GuardLeft = 0x1000000,
  qlClip_GuardRight = 0x2000000,
  qlClip_GuardTop = 0x8000000,
  qlClip_GuardBottom = 0x10000000,
};

class qlCameraSpaceFrustum {
 public:
  qlCameraSpaceFrustum();
  qlCameraSpaceFrustum(const qlCamera& camera, const qlViewport& viewport);

  void GetClipRange(float& nearClip, float& farClip) const {
    nearClip = m_near;
    farClip = m_far;
  }
  // Lowering the far distance clears the all-in-view flag of the cull in
  // progress, so the subtree is tested against the nearer plane.
  void SetFarClip(float farClip);

  uint32_t TestBoundingSphereInternal(const qlBoundingVolume& sphere, const mlMatrix3x4& modelToCamera) const;

  // The size of one pixel at distance 1.
  float GetPixelSize() const { return m_pixelSize; }

  float m_near;
  float m_far;
  float m_horizontalC, m_horizontalS;
  float m_verticalC, m_verticalS;
  float m_guardBandX, m_guardBandY;
  float m_pixelSize;
};

extern float g_currentScreenspaceCullingRatio;

// The display the frustum takes its pixel aspect and guard band from. The
// render device installs the query; without one the display counts as 0 x 0
// pixels with square pixels.
struct qlFrustumDisplayMode {
  int width = 0;
  int height = 0;
  float pixelAspect = 1.0f;
};
extern void (*g_qlFrustumDisplayModeQuery)(qlFrustumDisplayMode* out);
