/*
 * Places a distant camera looking along the light at the car, has the car drawn from there into
 * the shadow texture, and projects that texture on the track with the same camera. Render drives
 * it each time, reading the car and all drawing calls through reCarRenderHooks. The camera
 * placement from the texture pass stays in the object, because the projection is built from it.
 */
#include "environment/RE_CarProjectedShadow.h"

#include <cmath>

#include "environment/RE_CarRenderHooks.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_SceneDisplay.h"

int m_enableProjectedCarShadow = 0;
bool g_carShadowRenderTexture = true;
bool g_carShadowProjectOntoTrack = true;
bool g_carShadowCacheContext = true;
int g_reCarProjectedShadowBlurCount = 2;

float reCarProjectedShadow::s_maxDarkness = 0.3f;
float reCarProjectedShadow::s_minIllumination = 0.3f;
int reCarProjectedShadow::s_stateBlockIndex = 1;
int reCarProjectedShadow::s_shaderBlockIndex = 1;
int reCarProjectedShadow::s_carLOD = 2;
// Turns camera axes into frustum axes, one row per camera axis: X, the viewing direction, becomes
// depth Z, Y becomes -X and Z becomes Y.
const mlMatrix3x4 reCarProjectedShadow::s_localToFrustum = [] {
  mlMatrix3x4 m = mlMatrix3x4Identity;
  m.row[0] = mlVector3D(0.0f, 0.0f, 1.0f);
  m.row[1] = mlVector3D(-1.0f, 0.0f, 0.0f);
  m.row[2] = mlVector3D(0.0f, 1.0f, 0.0f);
  m.row[3] = mlVector3D(0.0f, 0.0f, 0.0f);
  return m;
}();

namespace {
const float c_reShadowPi = 3.14159265f;
}

reCarProjectedShadow::reCarProjectedShadow(const reCarPhysics* car)
    : m_car(car),
      // 4 m either side of the car at the camera's 1-degree half angle.
      m_cameraDistance(4.0f / std::tan(c_reShadowPi / 180.0f)),
      m_cameraToWorld(mlMatrix3x4Identity),
      m_lastProjection(mlMatrix4x4Identity),
      m_lastDarkness(0.0f) {
  // The field of view in this global belongs to the scene being drawn, so it is kept across the
  // building of the shadow's own projection.
  const float saved = g_ps2CurrentTanHalfFOV;
  qlMatrixUtil::SetProjectionMatrixPerspective(m_projection, 0.1f, 1000.0f, 0.8f, 0.0349f);
  g_ps2CurrentTanHalfFOV = saved;
}

void reCarProjectedShadow::RenderShadowTexture(const mlVector3D& carPosition) {
  mlVector3D d(0.0f, 0.0f, -1.0f);
  if (reCarRenderHooks::s_getLightDirection) {
    mlVector3D l;
    if (reCarRenderHooks::s_getLightDirection(&l) && l.NormaliseSafe()) d = l;
  }
  // Rotation taking X onto d; the other two axes any orthonormal pair.
  mlVector3D helper = std::fabs(d.z) < 0.9f ? mlVector3D(0.0f, 0.0f, 1.0f) : mlVector3D(0.0f, 1.0f, 0.0f);
  // A helper nearly parallel to d would leave a cross product near zero. For overhead light d is
  // (0, 0, -1), the helper is Y, y becomes (-1, 0, 0) and z (0, 1, 0).
  mlVector3D y = mlVectorCross(helper, d);
  y.Normalise();
  const mlVector3D z = mlVectorCross(d, y);
  m_cameraToWorld.row[0] = d;
  m_cameraToWorld.row[1] = y;
  m_cameraToWorld.row[2] = z;
  m_cameraToWorld.row[3] = carPosition - d * m_cameraDistance;
  if (reCarRenderHooks::s_renderShadowTexture) reCarRenderHooks::s_renderShadowTexture(m_car, m_cameraToWorld, s_carLOD);
}

bool reCarProjectedShadow::Render() {
  if (!m_enableProjectedCarShadow) return false;
  reCarEffectsCar car;
  if (!reCarRenderHooks::GetCar(m_car, &car)) return false;
  const float illumination = car.illumination;
  if (illumination <= s_minIllumination) return false;
  // Full illumination gives 0.3 and half gives 0.15 with the default limits. The early exits all
  // stand before the cache call, so it is always matched by the restore below.
  const float darkness = s_maxDarkness * illumination;
  if (reCarRenderHooks::s_cacheDisplayListSettings) reCarRenderHooks::s_cacheDisplayListSettings();
  const mlVector3D carPosition = car.matrix.GetTranslation();
  // This also moves m_cameraToWorld to the car. With the switch off, the projection below uses the
  // placement from the last time it ran.
  if (g_carShadowRenderTexture) RenderShadowTexture(carPosition);
  mlMatrix3x4 t, m;
  mlMatrixInvert(t, m_cameraToWorld);
  mlMatrixMultiply(m, s_localToFrustum, t);
  // Read from the right: world to camera, camera to frustum, then perspective.
  mlMatrixMultiply(m_lastProjection, m_projection, mlMatrix4x4(m));
  m_lastDarkness = darkness;
  if (g_carShadowProjectOntoTrack && reCarRenderHooks::s_renderProjectedShadow)
    reCarRenderHooks::s_renderProjectedShadow(carPosition, m_lastProjection, darkness);
  if (reCarRenderHooks::s_restoreDisplayListSettings) reCarRenderHooks::s_restoreDisplayListSettings();
  return true;
}
