/*
 * Builds the matrix that takes world space into a projector's frustum, either from a camera or
 * from a position and direction, and joins it on request with a perspective or parallel
 * projection. Both setters invert a local-to-world frame and then turn its axes with
 * s_localToFrustum. The projection is worked out anew at each call, so changed clip or aspect
 * values count at once. The shader source at the end hands the current environment to the shaders
 * by pointer.
 */
#include "racerender/RE_Projector.h"

#include <cmath>

#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_SceneNode.h"
#include "foundation/ML_Transform.h"

// Each row is where a local axis lands: the local point (5, 2, 1) becomes (-2, 1, 5).
const mlMatrix4x4 reProjector::s_localToFrustum(mlVector4D(0, 0, 1, 0), mlVector4D(-1, 0, 0, 0),
                                                mlVector4D(0, 1, 0, 0), mlVector4D(0, 0, 0, 1));

namespace {
// a first, then b.
mlMatrix4x4 reProjectorThen(const mlMatrix4x4& a, const mlMatrix4x4& b) {
  mlMatrix4x4 out;
  // mlMatrixMultiply applies its last argument first, hence the swapped order.
  mlMatrixMultiply(out, b, a);
  return out;
}
}  // namespace

reProjector::reProjector()
    : m_fieldOfView(1.5707964f),
      m_aspectRatio(1.0f),
      m_nearClip(0.1f),
      m_farClip(1000.0f),
      m_parallelWidth(3.0f),
      m_perspective(true) {
  m_worldToFrustum.SetIdentity();
}

reProjector::reProjector(const qlCamera& camera) : reProjector() { SetProjection(camera); }

void reProjector::SetProjection(const qlCamera& camera) {
  mlTransform localToWorld;
  qlSceneUtil::BuildLocalToWorldTransform(localToWorld, &camera);
  mlMatrix3x4 inverse;
  mlMatrixInvert(inverse, localToWorld.GetMatrix());
  m_worldToFrustum = reProjectorThen(mlMatrix4x4(inverse), s_localToFrustum);
  // The camera gives degrees and this class keeps radians: 90 becomes 1.5708.
  m_fieldOfView = camera.GetFieldOfView() * 0.017453292f;
  camera.GetClipRange(m_nearClip, m_farClip);
  m_parallelWidth = camera.GetParallelFrustumWidth();
  m_perspective = camera.GetProjectionType() == 0;
}

// Changes only the placement and the field of view; clip range, aspect ratio and projection type
// stay as they were. The direction becomes a row of the frame as given, so a length other than 1
// would scale it.
void reProjector::SetSpotlight(const mlVector3D& position, const mlVector3D& direction, float fieldOfView) {
  const mlVector3D forward = direction;
  mlVector3D side = mlVectorCross(mlVectorZ, forward);
  // A vertical direction is parallel to Z and gives a zero cross product, which cannot be
  // normalised. For (0, 0, 1) the side becomes (1, 0, 0) and up (0, 1, 0).
  if (side.Magnitude() < 1e-6f) side = mlVectorCross(mlVector3D(0, 1, 0), forward);
  mlVector3D up = mlVectorCross(forward, side);
  side.Normalise();
  up.Normalise();
  mlMatrix3x4 localToWorld;
  localToWorld.SetIdentity();
  localToWorld[0] = mlVector3D(forward.x, forward.y, forward.z, 0.0f);
  localToWorld[1] = mlVector3D(side.x, side.y, side.z, 0.0f);
  localToWorld[2] = mlVector3D(up.x, up.y, up.z, 0.0f);
  localToWorld.SetTranslation(position);
  mlMatrix3x4 inverse;
  mlMatrixInvert(inverse, localToWorld);
  m_worldToFrustum = reProjectorThen(mlMatrix4x4(inverse), s_localToFrustum);
  m_fieldOfView = fieldOfView;
}

void reProjector::CalculateProjection(mlMatrix4x4& out) const {
  if (m_perspective) {
    // Building a perspective matrix changes this global, so it is put back to keep the projector's
    // angle out of the view being drawn.
    const float kept = g_ps2CurrentTanHalfFOV;
    qlMatrixUtil::SetProjectionMatrixPerspective(out, m_nearClip, m_farClip, m_aspectRatio, m_fieldOfView);
    g_ps2CurrentTanHalfFOV = kept;
  } else {
    qlMatrixUtil::SetProjectionMatrixParallel(out, m_nearClip, m_farClip, m_aspectRatio, m_parallelWidth);
  }
}

mlMatrix4x4 reProjector::CalculateWorldToProjectionSpace() const {
  mlMatrix4x4 projection;
  CalculateProjection(projection);
  return reProjectorThen(m_worldToFrustum, projection);
}

// The base is given the address of m_current, so a later SetEnvironment is seen through it without
// registering again.
reShaderEnvironmentContextSource<reProjectiveTextureEnvironment>::reShaderEnvironmentContextSource()
    : qlShaderContextSource<reProjectiveTextureEnvironment*>(&m_current, "reProjectiveTextureEnvironment *"),
      m_current(nullptr) {}

reShaderEnvironmentContextSource<reProjectiveTextureEnvironment>&
reShaderEnvironmentContextSource<reProjectiveTextureEnvironment>::Instance() {
  static reShaderEnvironmentContextSource s_instance;
  return s_instance;
}

template <>
void reSetCurrentShaderEnvironment<reProjectiveTextureEnvironment>(reProjectiveTextureEnvironment* environment) {
  reShaderEnvironmentContextSource<reProjectiveTextureEnvironment>& source =
      reShaderEnvironmentContextSource<reProjectiveTextureEnvironment>::Instance();
  // Marked even when the pointer is the same, so an environment edited in place also counts as
  // changed.
  source.MarkChanged();
  source.SetEnvironment(environment);
}
