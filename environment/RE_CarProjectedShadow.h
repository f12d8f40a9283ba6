#pragma once
// A car's shadow on the track: the car drawn in its shadow colours from the
// light's point of view by a far, narrow "Shadow Camera" into the shadow
// manager's texture, then projected onto the track under the car, darker
// the more lit the car is. Off unless the race switches it on. Main thread
// only.
#include "foundation/ML_Matrix.h"
#include "foundation/ML_Vector.h"

class reCarPhysics;

extern int m_enableProjectedCarShadow;
extern bool g_carShadowRenderTexture;
extern bool g_carShadowProjectOntoTrack;
extern bool g_carShadowCacheContext;
extern bool g_carShadowApplyTexture;  // the car-shadow manager's
extern int g_reCarProjectedShadowBlurCount;

class reCarProjectedShadow {
 public:
  static float s_maxDarkness;
  static float s_minIllumination;
  static int s_stateBlockIndex;
  static int s_shaderBlockIndex;
  static int s_carLOD;
  static const mlMatrix3x4 s_localToFrustum;

  explicit reCarProjectedShadow(const reCarPhysics* car);
  virtual ~reCarProjectedShadow() {}
  // False when nothing was projected (switched off, absent or unlit car).
  virtual bool Render();
  void RenderShadowTexture(const mlVector3D& carPosition);

  float GetCameraDistance() const { return m_cameraDistance; }
  const mlMatrix4x4& GetProjection() const { return m_projection; }
  // The shadow camera's placement and the matrix last projected with.
  const mlMatrix3x4& GetCameraToWorld() const { return m_cameraToWorld; }
  const mlMatrix4x4& GetLastProjection() const { return m_lastProjection; }
  float GetLastDarkness() const { return m_lastDarkness; }

 private:
  const reCarPhysics* m_car;
  float m_cameraDistance;
  mlMatrix4x4 m_projection;
  mlMatrix3x4 m_cameraToWorld;
  mlMatrix4x4 m_lastProjection;
  float m_lastDarkness;
};
