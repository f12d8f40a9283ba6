#pragma once
// Per-view rendering information (reRenderingInfo): the camera's placement,
// axes, field-of-view values and a lazily built world-to-screen matrix,
// gathered once per rendered view and current while it lives. Beside it: the
// race's camera-space sphere test with a caller-given far distance, a
// software render-state record and the cull-node classes that change how a
// node and its children are culled. Main thread only.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_RenderStateGroup.h"
#include "graphics/scene/QL_CameraSpaceFrustum.h"
#include "graphics/scene/QL_SceneNode.h"

class qlCamera;
class qlScene;
class qlSceneDisplay;
class qlTexture;
class qlViewport;

// A camera-space sphere test: near and far planes and the four sides.
class reCameraFrustum {
 public:
  reCameraFrustum() {}
  reCameraFrustum(const qlCamera& camera, const qlViewport& viewport);

  // 0 wholly inside; a rejection code when wholly outside one plane (the
  // plane's bit in both half-words); otherwise the planes crossed.
  uint32_t TestCameraSpaceSphere(const mlVector3D& centre, float radius, float farDistance) const;

  float m_near = 0.0f;
  float m_far = 0.0f;
  float m_cosHalfFov = 1.0f;
  float m_sinHalfFov = 0.0f;
  float m_verticalCos = 1.0f;
  float m_verticalSin = 0.0f;
};

struct reMeshSurfaceStats {
  uint32_t counters[3] = {0, 0, 0};
};
struct reMeshSurfaceStatsSimple {
  uint32_t counters[3] = {0, 0, 0};
};
struct reRenderingStats {
  reMeshSurfaceStats surfaces[2];
  reMeshSurfaceStatsSimple simple;
};

class reRenderingInfo {
 public:
  static constexpr int c_viewCount = 5;

  // Makes this the current rendering info; the view identifier must be 0-4.
  reRenderingInfo(qlSceneDisplay* display, qlScene* scene, int reserved, int framesSinceCameraJump, int viewID,
                  bool recordCamera);
  // Makes the earlier one current again; records the camera when asked to.
  ~reRenderingInfo();

  // Device world-to-camera, camera-to-screen, then pixels of the display,
  // over the near clip; computed once per rendering info.
  const mlMatrix4x4& GetWorldToScreen();

  qlSceneDisplay* GetSceneDisplay() const { return m_display; }
  qlScene* GetScene() const { return m_scene; }
  const mlTransform& GetCameraToWorld() const { return m_cameraToWorld; }
  const mlTransform& GetWorldToCamera() const { return m_worldToCamera; }
  const mlMatrix3x4& GetWorldToView() const { return m_worldToView; }
  const mlMatrix4x4& GetViewToWorld() const { return m_viewToWorld; }
  float GetViewScale() const { return m_viewScale; }
  int GetFramesSinceCameraJump() const { return m_framesSinceCameraJump; }
  float GetViewportWidthFraction() const { return m_widthFraction; }
  const mlVector3D& GetCameraUp() const { return m_up; }
  const mlVector3D& GetCameraLeft() const { return m_left; }
  const mlVector3D& GetCameraForward() const { return m_forward; }
  const mlVector3D& GetCameraPosition() const { return m_cameraToWorld.GetTranslation(); }
  float GetFieldOfView() const { return m_fieldOfView; }
  float GetTanHalfFov() const { return m_tanHalfFov; }
  float GetTanSquaredHalfFov() const { return m_tanSquaredHalfFov; }
  float GetCosHalfFov() const { return m_cosHalfFov; }
  float GetInvSinHalfFov() const { return m_invSinHalfFov; }
  float GetInvTanHalfFov() const { return m_invTanHalfFov; }
  float GetScreenSize() const { return m_screenSize; }
  float GetScreenSizeScaled() const { return m_screenSizeScaled; }
  reRenderingStats& GetStats() { return m_stats; }
  const qlCameraSpaceFrustum& GetCameraSpaceFrustum() const { return m_cameraSpaceFrustum; }
  const reCameraFrustum& GetCameraFrustum() const { return m_cameraFrustum; }
  int GetViewID() const { return m_viewID; }

  static void DisableAllViewIDs();
  static bool GetViewIDEnabled(int viewID);
  static void SetViewIDEnabled(int viewID, bool enabled);
  // The camera placement last recorded for the view.
  static const mlTransform& GetPrevCameraToWorld(int viewID);

  static reRenderingInfo* s_instance;
  static mlTransform s_prevCameraToWorld[c_viewCount];
  static bool s_viewIDEnabled[c_viewCount];

 private:
  reRenderingInfo(const reRenderingInfo&) = delete;
  reRenderingInfo& operator=(const reRenderingInfo&) = delete;

  qlSceneDisplay* m_display;
  qlScene* m_scene;
  mlTransform m_cameraToWorld;
  mlTransform m_worldToCamera;
  mlMatrix3x4 m_worldToView;
  mlMatrix4x4 m_viewToWorld;
  mlMatrix4x4 m_worldToScreen;
  float m_viewScale;
  bool m_worldToScreenOutOfDate;
  int m_reserved;
  int m_framesSinceCameraJump;
  float m_widthFraction;
  mlVector3D m_up;
  mlVector3D m_left;
  mlVector3D m_forward;
  float m_fieldOfView;
  float m_tanHalfFov;
  float m_tanSquaredHalfFov;
  float m_cosHalfFov;
  float m_invSinHalfFov;
  float m_invTanHalfFov;
  float m_screenSize;
  float m_screenSizeScaled;
  reRenderingStats m_stats;
  qlCameraSpaceFrustum m_cameraSpaceFrustum;
  reCameraFrustum m_cameraFrustum;
  reRenderingInfo* m_previous;
  int m_viewID;
  bool m_recordCamera;
};

// Texture, material, pixel blend, filter, texture blend and the depth test
// and write options, sent to the device in that order by Apply.
class reRenderStateBlock {
 public:
  reRenderStateBlock();
  void Initialise(const qlTexture* texture, const qlMaterial& material, qlPixelBlendMode pixelBlend,
                  qlTextureFilterMode filter, qlTextureBlendMode textureBlend, bool depthTest, bool depthWrite);
  void Apply() const;

  const qlTexture* GetTexture() const { return m_texture; }
  const qlMaterial& GetMaterial() const { return m_material; }
  qlPixelBlendMode GetPixelBlendMode() const { return m_pixelBlend; }
  qlTextureFilterMode GetTextureFilterMode() const { return m_filter; }
  qlTextureBlendMode GetTextureBlendMode() const { return m_textureBlend; }
  bool GetDepthTest() const { return m_depthTest; }
  bool GetDepthWrite() const { return m_depthWrite; }

 private:
  const qlTexture* m_texture;
  qlMaterial m_material;
  qlPixelBlendMode m_pixelBlend;
  qlTextureFilterMode m_filter;
  qlTextureBlendMode m_textureBlend;
  bool m_depthTest;
  bool m_depthWrite;
};

class reRenderStateBlockBuilder {
 public:
  reRenderStateBlockBuilder();
  void QuickSetup(const qlTexture* texture, const qlMaterial& material, qlPixelBlendMode pixelBlend,
                  qlTextureFilterMode filter, qlTextureBlendMode textureBlend, bool depthTest, bool depthWrite);
  // A new block owned by the caller.
  reRenderStateBlock* BuildCustom(int unused) const;
  reRenderStateBlock* Build() const { return BuildCustom(0); }

 private:
  const qlTexture* m_texture;
  qlMaterial m_material;
  qlPixelBlendMode m_pixelBlend;
  qlTextureFilterMode m_filter;
  qlTextureBlendMode m_textureBlend;
  bool m_depthTest;
  bool m_depthWrite;
};

// Added to its own slot's list with no frustum test (attribute 0x1); its
// children culled in order (attribute 0x2).
class reUncullableNodeNoTransform : public qlSceneNode {
 public:
  ~reUncullableNodeNoTransform() override {}
  void Cull() override;

 protected:
  void CullUncullable();
};

// The same under the node's own transform.
class reUncullableNode : public reUncullableNodeNoTransform {
 public:
  ~reUncullableNode() override {}
  void Cull() override;
};

// Neither the node nor anything below it is ever drawn.
class reSceneNodeNoRenderNoChildrenRender : public qlSceneNode {
 public:
  ~reSceneNodeNoRenderNoChildrenRender() override {}
  void Cull() override {}
  void Render() override {}
};

class reCullProfileNode : public qlSceneNode {
 public:
  ~reCullProfileNode() override {}
  void Cull() override { qlSceneNode::Cull(); }
};
