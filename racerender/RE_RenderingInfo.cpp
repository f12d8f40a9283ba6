/*
 * Holds what rendering one view needs to know about its camera: transforms, axes, field-of-view
 * terms and frusta, reachable through s_instance while the view is drawn. Infos nest like a stack:
 * the constructor makes itself current and the destructor brings back the one before, so they must
 * be destroyed in reverse order. The destructor can also record the camera's placement under its
 * view id for later frames. Alongside are render state blocks, which a builder fills and Apply
 * sends to the device, and scene nodes that enter the display lists without a frustum test.
 */
#include "racerender/RE_RenderingInfo.h"

#include <cmath>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Viewport.h"

reRenderingInfo* reRenderingInfo::s_instance = nullptr;
mlTransform reRenderingInfo::s_prevCameraToWorld[reRenderingInfo::c_viewCount];
bool reRenderingInfo::s_viewIDEnabled[reRenderingInfo::c_viewCount] = {false, false, false, false, false};

namespace {

// Turned on by the first reRenderingInfo made, which fills in the starting placements.
bool s_rePrevCamerasReset = false;

// Guards the static per-view arrays; an id outside them is fatal.
void reCheckViewID(int viewID, const char* call) {
  if (viewID < 0 || viewID >= reRenderingInfo::c_viewCount)
    zorFATAL("%s -- view id %d outside 0-%d", call, viewID, reRenderingInfo::c_viewCount - 1);
}

float reRowLength(const mlVector3D& r) { return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z); }

}  // namespace

// ------------------------------------------------------------ camera frustum

reCameraFrustum::reCameraFrustum(const qlCamera& camera, const qlViewport& viewport) {
  camera.GetClipRange(m_near, m_far);
  // The factor turns degrees into radians and halves them in one step: 90 becomes 0.7854.
  const float h = mlAngleNormalise(camera.GetFieldOfView() * 0.008726646f);
  mlSinCosFast(h, &m_sinHalfFov, &m_cosHalfFov);
  const qlDeviceRect rect = viewport.GetScreenRect();
  const float width = rect.x1 - rect.x0;
  const float height = rect.y1 - rect.y0;
  float aspect = 1.0f;
  if (qlRenderDeviceBase::s_instance) aspect = qlRenderDeviceBase::s_instance->GetDisplayModeInfo(-1).pixelAspect;
  // The vertical half angle's tangent is the horizontal one times k. A 640 by 448 viewport with
  // pixel aspect 1 and a 90 degree view gives k = 0.7 and a vertical tangent of 0.7. A viewport
  // without width uses 1.
  const float k = width != 0.0f ? height / width * aspect : 1.0f;
  float c = m_cosHalfFov / k;
  float s = m_sinHalfFov;
  // Brought back to unit length, because the sphere test compares its plane distances directly
  // with a radius; in the example cosine and sine become about 0.819 and 0.573.
  const float length = std::sqrt(c * c + s * s);
  if (length > 0.0f) {
    c = c / length;
    s = s / length;
  }
  m_verticalCos = c;
  m_verticalSin = s;
}

// Returns 0 for a sphere wholly inside. A sphere wholly beyond a plane returns at once with that
// plane's bit in both halves of the word, so only the first such plane is reported; touching from
// outside counts as beyond. The bits are 0x20 near, 0x4 far, 0x1 and 0x2 for negative and positive
// x, 0x10 and 0x8 for negative and positive y. The far limit is the caller's, not the camera's.
uint32_t reCameraFrustum::TestCameraSpaceSphere(const mlVector3D& centre, float r, float farDistance) const {
  const float z = centre.z;
  if (z + r <= m_near) return 0x200020;
  if (!(z - r < farDistance)) return 0x40004;
  // Sine times z minus or plus cosine times x is the signed distance to a side plane. In a 90
  // degree view a sphere of radius 1 at z = 10 has a = 7.07: x = 12 gives b = 8.49 and is outside,
  // x = 10 gives b = 7.07 and crosses.
  const float a = m_sinHalfFov * z;
  const float b = m_cosHalfFov * centre.x;
  if (a + r <= -b) return 0x10001;
  if (a + r <= b) return 0x20002;
  const float av = m_verticalSin * z;
  const float bv = m_verticalCos * centre.y;
  if (av + r <= -bv) return 0x100010;
  if (av + r <= bv) return 0x80008;
  // From here on the low bits collect the planes the sphere crosses, and several can be set
  // together.
  uint32_t code = 0;
  if (z - r < m_near) code += 0x20;
  if (!(z + r <= farDistance)) code += 0x4;
  if (a - r < -b) code += 0x1;
  if (a - r < b) code += 0x2;
  if (av - r < -bv) code += 0x10;
  if (av - r < bv) code += 0x8;
  return code;
}

// ------------------------------------------------------------ rendering info

reRenderingInfo::reRenderingInfo(qlSceneDisplay* display, qlScene* scene, int reserved, int framesSinceCameraJump,
                                 int viewID, bool recordCamera)
    : m_display(display),
      m_scene(scene),
      m_worldToScreenOutOfDate(true),
      m_reserved(reserved),
      m_framesSinceCameraJump(framesSinceCameraJump),
      m_previous(s_instance),
      m_viewID(viewID),
      m_recordCamera(recordCamera) {
  reCheckViewID(viewID, "reRenderingInfo::reRenderingInfo");
  // Runs for the first info only; doing it again would wipe the placements that destructors have
  // recorded.
  if (!s_rePrevCamerasReset) {
    s_rePrevCamerasReset = true;
    for (mlTransform& t : s_prevCameraToWorld) t = mlTransform(mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f), mlVector3D(), 1.0f);
  }

  qlCamera* camera = display ? display->GetCamera() : nullptr;
  qlViewport* viewport = display ? display->GetViewport() : nullptr;
  if (camera) qlSceneUtil::BuildLocalToWorldTransform(m_cameraToWorld, camera);
  m_worldToCamera = m_cameraToWorld;
  m_worldToCamera.Invert();

  // Camera node axes to the device's camera space: (x, y, z) -> (-y, z, x).
  mlMatrix3x4 axes;
  axes[0] = mlVector3D(0.0f, 0.0f, 1.0f);
  axes[1] = mlVector3D(-1.0f, 0.0f, 0.0f);
  axes[2] = mlVector3D(0.0f, 1.0f, 0.0f);
  axes[3] = mlVector3D(0.0f, 0.0f, 0.0f);
  // World to camera applies first, then the change of axes.
  mlMatrixMultiply(m_worldToView, axes, m_worldToCamera.GetMatrix());

  mlMatrix3x4 viewToWorld;
  mlMatrixInvert(viewToWorld, m_worldToView);
  // The three-column rows carry no w, so it is filled in here: 0 for the axes and 1 for the
  // translation row.
  for (int i = 0; i < 3; ++i) m_viewToWorld[i] = mlVector4D(viewToWorld[i].x, viewToWorld[i].y, viewToWorld[i].z, 0.0f);
  m_viewToWorld[3] = mlVector4D(viewToWorld[3].x, viewToWorld[3].y, viewToWorld[3].z, 1.0f);
  m_worldToScreen.SetIdentity();
  // The length of a transformed world axis: 1 for an unscaled camera, 0.5 for one with scale 2.
  m_viewScale = reRowLength(m_worldToView[0]);

  m_widthFraction = 0.0f;
  if (viewport) {
    const qlDeviceRect rect = viewport->GetScreenRect();
    // A viewport 640 wide gives 1 and one 320 wide gives 0.5; without a viewport it stays 0.
    m_widthFraction = (rect.x1 - rect.x0) / 640.0f;
  }

  // Dividing the scale out leaves the three axes at unit length; a scale of 0 makes them zero
  // vectors instead of dividing by it.
  const float scale = m_cameraToWorld.GetScale();
  const float invScale = scale != 0.0f ? 1.0f / scale : 0.0f;
  m_up = m_cameraToWorld.TransformVector(mlVector3D(0.0f, 0.0f, 1.0f)) * invScale;
  m_left = m_cameraToWorld.TransformVector(mlVector3D(0.0f, 1.0f, 0.0f)) * invScale;
  m_forward = m_cameraToWorld.TransformVector(mlVector3D(1.0f, 0.0f, 0.0f)) * invScale;

  // The terms below divide by the sine and the tangent, so the field of view must not be 0. For 60
  // degrees the tangent is 0.577, its inverse 1.732 and the inverse sine 2.
  m_fieldOfView = camera ? camera->GetFieldOfView() : 90.0f;
  const float h = mlAngleNormalise(m_fieldOfView * 0.017453292f * 0.5f);
  float sine = 0.0f, cosine = 1.0f;
  mlSinCosFast(h, &sine, &cosine);
  m_tanHalfFov = sine / cosine;
  m_tanSquaredHalfFov = m_tanHalfFov * m_tanHalfFov;
  m_cosHalfFov = cosine;
  m_invSinHalfFov = 1.0f / sine;
  m_invTanHalfFov = 1.0f / m_tanHalfFov;

  // Both sizes follow the viewport's width: at the full 640 they are 14 and about 0.00383, at 320
  // half of that.
  m_screenSize = 14.0f * m_widthFraction;
  m_screenSizeScaled = m_screenSize * 0.25f * mlTanFast(0.61086524f) / 640.0f;

  if (camera && viewport) {
    m_cameraSpaceFrustum = qlCameraSpaceFrustum(*camera, *viewport);
    m_cameraFrustum = reCameraFrustum(*camera, *viewport);
  }
  // Made current last, once every value above is in place.
  s_instance = this;
}

reRenderingInfo::~reRenderingInfo() {
  s_instance = m_previous;
  // Recording waits until the view is finished, so during the view GetPrevCameraToWorld still
  // gives the placement recorded before it.
  if (m_recordCamera) {
    mlTransform& prev = s_prevCameraToWorld[m_viewID];
    prev.SetRotation(m_cameraToWorld.GetRotation());
    prev.SetTranslation(m_cameraToWorld.GetTranslation());
    prev.SetScale(m_cameraToWorld.GetScale());
  }
}

// Worked out at the first call from the device's transforms and then kept for the life of the
// info. The device must therefore already hold this view's transforms when it is first asked;
// later changes to them are not picked up.
const mlMatrix4x4& reRenderingInfo::GetWorldToScreen() {
  if (!m_worldToScreenOutOfDate) return m_worldToScreen;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  mlMatrix4x4 worldToCamera, cameraToScreen;
  worldToCamera.SetIdentity();
  cameraToScreen.SetIdentity();
  qlDisplayModeInfo mode;
  if (device) {
    device->GetTransform(static_cast<qlRenderTransformState>(1), &worldToCamera);
    device->GetTransform(static_cast<qlRenderTransformState>(2), &cameraToScreen);
    mode = device->GetDisplayModeInfo(-1);
  }
  mlMatrix4x4 m;
  mlMatrixMultiply(m, cameraToScreen, worldToCamera);
  // Device screen coordinates are centred on 2048; pixels of the display start at 0.
  const float tx = static_cast<float>(mode.width) / 2.0f - 2048.0f;
  const float ty = static_cast<float>(mode.height) / 2.0f - 2048.0f;
  // Scaling all four components alike leaves x / w and y / w unchanged and alters only the size of
  // w itself. A near clip of 0 means no scaling.
  const float invNear = g_ps2CurrentNearClip != 0.0f ? 1.0f / g_ps2CurrentNearClip : 1.0f;
  for (int i = 0; i < 4; ++i) {
    mlVector4D r = m[i];
    // The offset is multiplied by w so that it comes out as a plain pixel shift after the division
    // by w.
    r.x = r.x + r.w * tx;
    r.y = r.y + r.w * ty;
    m_worldToScreen[i] = mlVector4D(r.x * invNear, r.y * invNear, r.z * invNear, r.w * invNear);
  }
  m_worldToScreenOutOfDate = false;
  return m_worldToScreen;
}

void reRenderingInfo::DisableAllViewIDs() {
  for (bool& b : s_viewIDEnabled) b = false;
}

bool reRenderingInfo::GetViewIDEnabled(int viewID) {
  reCheckViewID(viewID, "reRenderingInfo::GetViewIDEnabled");
  return s_viewIDEnabled[viewID];
}

void reRenderingInfo::SetViewIDEnabled(int viewID, bool enabled) {
  reCheckViewID(viewID, "reRenderingInfo::SetViewIDEnabled");
  s_viewIDEnabled[viewID] = enabled;
}

// Refers to the static table itself, so the value changes when a recording info for this view is
// destroyed; copy it to keep it longer.
const mlTransform& reRenderingInfo::GetPrevCameraToWorld(int viewID) {
  reCheckViewID(viewID, "reRenderingInfo::GetPrevCameraToWorld");
  return s_prevCameraToWorld[viewID];
}

// ------------------------------------------------------------ state blocks

reRenderStateBlock::reRenderStateBlock()
    : m_texture(nullptr),
      m_material(qlColor(1.0f, 1.0f, 1.0f, 1.0f), 0u),
      m_pixelBlend(static_cast<qlPixelBlendMode>(0)),
      m_filter(static_cast<qlTextureFilterMode>(1)),
      m_textureBlend(static_cast<qlTextureBlendMode>(0)),
      m_depthTest(true),
      m_depthWrite(true) {}

void reRenderStateBlock::Initialise(const qlTexture* texture, const qlMaterial& material, qlPixelBlendMode pixelBlend,
                                    qlTextureFilterMode filter, qlTextureBlendMode textureBlend, bool depthTest,
                                    bool depthWrite) {
  m_texture = texture;
  m_material = material;
  m_pixelBlend = pixelBlend;
  m_filter = filter;
  m_textureBlend = textureBlend;
  m_depthTest = depthTest;
  m_depthWrite = depthWrite;
}

// Sets the complete group of states each time, so nothing of a block applied earlier remains in
// them. The former states are not put back, and without a device nothing happens.
void reRenderStateBlock::Apply() const {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  device->SetTexture(0, m_texture);
  device->SetMaterial(m_material);
  device->SetRenderState(static_cast<qlRenderState>(8), m_pixelBlend);
  device->SetRenderState(static_cast<qlRenderState>(7), m_filter);
  device->SetRenderState(static_cast<qlRenderState>(4), m_textureBlend);
  device->SetRenderOption(static_cast<qlRenderOption>(6), m_depthTest);
  device->SetRenderOption(static_cast<qlRenderOption>(7), m_depthWrite);
}

// The same defaults as a new reRenderStateBlock, so building without QuickSetup gives an ordinary
// default block.
reRenderStateBlockBuilder::reRenderStateBlockBuilder()
    : m_texture(nullptr),
      m_material(qlColor(1.0f, 1.0f, 1.0f, 1.0f), 0u),
      m_pixelBlend(static_cast<qlPixelBlendMode>(0)),
      m_filter(static_cast<qlTextureFilterMode>(1)),
      m_textureBlend(static_cast<qlTextureBlendMode>(0)),
      m_depthTest(true),
      m_depthWrite(true) {}

void reRenderStateBlockBuilder::QuickSetup(const qlTexture* texture, const qlMaterial& material,
                                           qlPixelBlendMode pixelBlend, qlTextureFilterMode filter,
                                           qlTextureBlendMode textureBlend, bool depthTest, bool depthWrite) {
  m_texture = texture;
  m_material = material;
  m_pixelBlend = pixelBlend;
  m_filter = filter;
  m_textureBlend = textureBlend;
  m_depthTest = depthTest;
  m_depthWrite = depthWrite;
}

// The caller owns the new block. The builder keeps its settings, so it can build again, and
// changing it later does not touch blocks already made.
reRenderStateBlock* reRenderStateBlockBuilder::BuildCustom(int) const {
  reRenderStateBlock* b = new reRenderStateBlock();
  b->Initialise(m_texture, m_material, m_pixelBlend, m_filter, m_textureBlend, m_depthTest, m_depthWrite);
  return b;
}

// ------------------------------------------------------------ cull nodes

void reUncullableNodeNoTransform::CullUncullable() {
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  // Without a matrix on the stack there is no placement to hand to the display list.
  if (!info || info->GetMatrixStackDepth() == 0) return;
  // The two attributes are independent: a node that is not visible itself still passes the cull on
  // to its children if its tree is. As no plane was tested, the node is added with all planes
  // marked for clipping.
  if (GetAttributes() & qlSceneNodeAttribute_Visible) {
    if (qlDisplayList* list = info->GetDisplayList(GetDisplayListIndex()))
      list->Add(*this, info->CurrentMatrix(), qlClip_AllPlanes);
  }
  if (GetAttributes() & qlSceneNodeAttribute_VisibleTree) {
    // Children run their own Cull and may still be rejected there; the walk ends as soon as m_flag
    // is set.
    for (qlSceneNode* c = GetFirstChild(); c && !info->m_flag; c = c->GetNextSibling()) c->Cull();
  }
}

void reUncullableNodeNoTransform::Cull() { CullUncullable(); }

void reUncullableNode::Cull() {
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  if (!info) return;
  // Read before the push, which would make the depth nonzero. On an empty stack the new matrix
  // starts as identity, so the node can also be the root of a cull.
  const bool empty = info->GetMatrixStackDepth() == 0;
  // If the push fails, the node and its subtree are left out and nothing is popped.
  if (!info->PushMatrix()) return;
  mlMatrix3x4& top = info->CurrentMatrix();
  if (empty) top.SetIdentity();
  if (const mlTransform* t = GetLocalToParentTransformPointer()) {
    // Copied because top is also the output of the multiplication. The node's own transform
    // applies first, then the parent's.
    const mlMatrix3x4 parent = top;
    mlMatrixMultiply(top, parent, t->GetMatrix());
  }
  CullUncullable();
  // Balances the push, so siblings culled next find the parent's matrix on top again.
  info->PopMatrix();
}
