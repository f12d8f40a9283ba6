#include "graphics/scene/QL_Camera.h"

#include <cmath>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Scalar.h"
#include "graphics/scene/QL_Viewport.h"
#include "graphics/scene/QL_SceneNodeFactory.h"

float g_currentScreenspaceCullingRatio = 1.0f;
void (*g_qlFrustumDisplayModeQuery)(qlFrustumDisplayMode* out) = nullptr;

static qlSceneNodeLibraryClass s_cameraLibraryClass(3, "Camera", typeid(qlCamera),
                                                    &qlSceneNodeMakerTemplate<qlCamera>::CreateInstance);

qlCamera::qlCamera() : m_lens(new Lens) { SetName("(unnamed camera)"); }

qlCamera::~qlCamera() {
  delete m_lens;
  m_lens = nullptr;
}

void qlCamera::SetFieldOfView(float degrees) {
  m_lens->fieldOfView = degrees;
  m_lens->tanHalfFieldOfView = mlTanFast(degrees * 0.5f * 0.017453292f);
}

void qlCamera::SerialiseData(bqSerialiser& s) {
  float nearClip = m_lens->nearClip;
  float farClip = m_lens->farClip;
  float fov = m_lens->fieldOfView;
  s.Serialise(nearClip);
  s.Serialise(farClip);
  s.Serialise(fov);
  s.TextNewLine();
  if (s.IsInput()) {
    m_lens->nearClip = nearClip;
    m_lens->farClip = farClip;
    SetFieldOfView(fov);
  }
  qlSceneNode::SerialiseData(s);
}

void qlCamera::CloneData(qlSceneNode& clone) const {
  qlSceneNode::CloneData(clone);
  qlCamera* c = dynamic_cast<qlCamera*>(&clone);
  if (!c) return;
  c->m_lens->nearClip = m_lens->nearClip;
  c->m_lens->farClip = m_lens->farClip;
  c->m_lens->parallelWidth = m_lens->parallelWidth;
  c->m_lens->projectionType = m_lens->projectionType;
  c->SetFieldOfView(m_lens->fieldOfView);
}

// ---------------------------------------------------------------- frustum

qlCameraSpaceFrustum::qlCameraSpaceFrustum()
    : m_near(1.0f),
      m_far(10000.0f),
      m_horizontalC(1.0f),
      m_horizontalS(0.0f),
      m_verticalC(1.0f),
      m_verticalS(0.0f),
      m_guardBandX(0.0f),
      m_guardBandY(0.0f),
      m_pixelSize(0.0f) {}

qlCameraSpaceFrustum::qlCameraSpaceFrustum(const qlCamera& camera, const qlViewport& viewport) {
  camera.GetClipRange(m_near, m_far);
  const float h = mlAngleNormalise(camera.GetFieldOfView() * (mlPi / 360.0f));
  mlSinCosFast(h, &m_horizontalS, &m_horizontalC);

  qlFrustumDisplayMode mode;
  if (g_qlFrustumDisplayModeQuery) g_qlFrustumDisplayModeQuery(&mode);
  const qlDeviceRect rect = viewport.GetScreenRect();
  const float width = rect.x1 - rect.x0;
  const float height = rect.y1 - rect.y0;
  // An empty viewport has no pixels to size against: no size culling.
  const float aspect = width > 0.0f ? (height / width) * mode.pixelAspect : mode.pixelAspect;
  float vc = m_horizontalC / aspect;
  float vs = m_horizontalS;
  const float length = std::sqrt(vc * vc + vs * vs);
  if (length > 0.0f && mlIsValid(length)) {
    vc /= length;
    vs /= length;
  }
  m_verticalC = vc;
  m_verticalS = vs;
  m_guardBandX = static_cast<float>(mode.width) / 2047.0f;
  m_guardBandY = static_cast<float>(mode.height) / 2047.0f;
  m_pixelSize = width > 0.0f ? mlTanFast(h) / (width * 0.5f) : 0.0f;
}

void qlCameraSpaceFrustum::SetFarClip(float farClip) {
  if (farClip < m_far) qlCullTraversalInternal::g_allInView = 0;
  m_far = farClip;
}

uint32_t qlCameraSpaceFrustum::TestBoundingSphereInternal(const qlBoundingVolume& sphere,
                                                          const mlMatrix3x4& modelToCamera) const {
  const mlVector3D p = modelToCamera.TransformPoint(sphere.GetSphereCentre());
  const float x = p.x, y = p.y, z = p.z;
  const float r = sphere.GetSphereRadius() * modelToCamera.row[0].Magnitude();
  if (z + r <= m_near) return 0x200020;
  if (z - r >= m_far) return 0x40004;
  if (r < z * g_currentScreenspaceCullingRatio * m_pixelSize) return 0x40004;
  const float a = m_horizontalS * z;
  const float b = m_horizontalC * x;
  if (a + r <= -b) return 0x10001;
  if (a + r <= b) return 0x20002;
  const float av = m_verticalS * z;
  const float bv = m_verticalC * y;
  if (av + r <= -bv) return 0x100010;
  if (av + r <= bv) return 0x80008;
  uint32_t status = 0;
  if (z - r < m_near) status = 0x20;
  if (z + r > m_far) status = 0x4 | (z - r < m_near ? 0x20 : 0);
  const float a2 = a - r;
  const float gx = b * m_guardBandX;
  if (a2 < -b) {
    status |= 0x1;
    if (a2 < -gx) status |= 0x1000000;
  }
  if (a2 < b) {
    status |= 0x2;
    if (a2 < gx) status |= 0x2000000;
  }
  const float av2 = av - r;
  const float gy = bv * m_guardBandY;
  if (av2 < -bv) {
    status |= 0x10;
    if (av2 < -gy) status |= 0x10000000;
  }
  if (av2 < bv) {
    status |= 0x8;
    if (av2 < gy) status |= 0x8000000;
  }
  return status;
}
