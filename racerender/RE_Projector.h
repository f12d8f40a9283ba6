#pragma once
// reProjector: a light-like frustum through which a texture is projected onto
// geometry (the road's glare from a spotlight at the sun's mirror point).
// Row-vector matrices; world-to-frustum maps world space into the frustum's
// axes (x right, y up, z along the projection). A plain value, set again
// each frame. reProjectiveTextureEnvironment wraps one with an enabled flag
// and is what the shaders' environment source points at. Main thread only.
#include "foundation/ML_Matrix.h"
#include "foundation/ML_Vector.h"
#include "graphics/ps2/QL_Shader.h"

class qlCamera;

class reProjector {
 public:
  reProjector();
  explicit reProjector(const qlCamera& camera);

  // From the camera's world placement, field of view, clip range, parallel
  // width and projection type; the aspect ratio stays.
  void SetProjection(const qlCamera& camera);
  // At position looking along a unit direction; fieldOfView in radians. A
  // direction along the vertical takes its side axis from world Y instead of
  // Z, so the frame stays orthonormal.
  void SetSpotlight(const mlVector3D& position, const mlVector3D& direction, float fieldOfView);
  // Leaves g_ps2CurrentTanHalfFOV as it found it.
  void CalculateProjection(mlMatrix4x4& out) const;
  // World-to-frustum, then the projection.
  mlMatrix4x4 CalculateWorldToProjectionSpace() const;

  float GetFieldOfView() const { return m_fieldOfView; }
  void SetFieldOfView(float radians) { m_fieldOfView = radians; }
  float GetAspectRatio() const { return m_aspectRatio; }
  void SetAspectRatio(float aspect) { m_aspectRatio = aspect; }
  float GetNearClip() const { return m_nearClip; }
  float GetFarClip() const { return m_farClip; }
  void SetClipRange(float nearClip, float farClip) { m_nearClip = nearClip; m_farClip = farClip; }
  float GetParallelWidth() const { return m_parallelWidth; }
  void SetParallelWidth(float width) { m_parallelWidth = width; }
  bool IsPerspective() const { return m_perspective; }
  void SetPerspective(bool on) { m_perspective = on; }
  const mlMatrix4x4& GetWorldToFrustum() const { return m_worldToFrustum; }

  // Local axes (x along the projection, y left, z up) to frustum axes.
  static const mlMatrix4x4 s_localToFrustum;

 private:
  float m_fieldOfView;
  float m_aspectRatio;
  float m_nearClip;
  float m_farClip;
  float m_parallelWidth;
  bool m_perspective;
  mlMatrix4x4 m_worldToFrustum;
};

class reProjectiveTextureEnvironment {
 public:
  reProjectiveTextureEnvironment() : m_enabled(true) {}
  reProjector& Projector() { return m_projector; }
  const reProjector& Projector() const { return m_projector; }
  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool on) { m_enabled = on; }

 private:
  bool m_enabled;
  reProjector m_projector;
};

// The shader context source whose value is the current projective-texture
// environment (null at start-up). One instance, built on first use.
template <typename T>
class reShaderEnvironmentContextSource;

template <>
class reShaderEnvironmentContextSource<reProjectiveTextureEnvironment>
    : public qlShaderContextSource<reProjectiveTextureEnvironment*> {
 public:
  reShaderEnvironmentContextSource();
  reProjectiveTextureEnvironment* GetEnvironment() const { return m_current; }
  void SetEnvironment(reProjectiveTextureEnvironment* environment) { m_current = environment; }
  static reShaderEnvironmentContextSource& Instance();

 private:
  reProjectiveTextureEnvironment* m_current;
};

template <typename T>
void reSetCurrentShaderEnvironment(T* environment);

// Marks the source changed and makes the environment current.
template <>
void reSetCurrentShaderEnvironment<reProjectiveTextureEnvironment>(reProjectiveTextureEnvironment* environment);
