#pragma once
// qlSceneDisplay: one view of a scene (camera, viewport, clear settings and
// sixteen display lists). Render culls the camera's scene into the lists and
// renders them in the order 1, 0, 2, 3, ..., 15 with the scene's light and a
// fog pass per list. Displays nest: one rendered from inside another's list
// render saves the outer display's lens state and restores its scene, lens,
// transforms, viewport, light and dual-field set-up afterwards. The per-render
// state lives in globals the current display owns while it renders.
// Main thread only; a display is never rendered from inside its own render.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "graphics/assets/QL_Color.h"

class qlCamera;
class qlCameraMotionInterpolator;
class qlDisplayList;
class qlScene;
class qlSceneEnvironment;
class qlSceneFog;
class qlSceneNode;
class qlViewport;

class qlSceneDisplay {
 public:
  enum AttributeMask : int {
    AttributeMask_NotTested = 0,  // the bits are not tested
    AttributeMask_Clear = 1,      // nodes must have the bits clear
    AttributeMask_Set = 2,        // nodes must have the bits set
  };
  static constexpr int c_displayListCount = 16;

  qlSceneDisplay();
  virtual ~qlSceneDisplay();

  virtual void Render();
  virtual void SetViewport(qlViewport* viewport);
  virtual void SetCamera(qlCamera* camera);
  // Slots 0-15; others are ignored (set) or empty (get).
  virtual void SetDisplayList(int index, qlDisplayList* list);
  virtual qlDisplayList* GetDisplayList(int index) const;
  virtual void Cull();
  virtual void TraverseScene();

  qlCamera* GetCamera() const;
  qlViewport* GetViewport() const;
  qlScene* GetScene() const;
  void SetSceneRootNode(qlSceneNode* node);
  void SetDepthLayer(int layer);
  // Kept only: the device viewport always spans depth 0 to 1.
  void SetDepthBufferRange(float nearDepth, float farDepth);
  void GetDepthBufferRange(float& nearDepth, float& farDepth) const;
  void SetBackgroundColor(const qlColor& colour);
  void SetFrame(const qlColor& colour, int width);
  int GetCurrentFrame() const;
  int GetMotionContext() const;
  void SetMotionContext(int context);
  int GetCurrentDisplayListIndex() const;
  bool IsRendering() const;
  void SetClearMode(bool clearBefore, bool clearDepthBefore, bool clearDepthAfter);
  void SetDepthClearMode(bool clearDepthBefore, bool clearDepthAfter);
  void SetAttributeMask(uint32_t bits, AttributeMask mode);
  uint32_t GetAttributeMask() const;
  uint32_t GetAttributeValue() const;
  void SetCameraSpaceAxisScales(float x, float y, float z);
  qlCameraMotionInterpolator* GetCameraMotionInterpolator() const;
  const mlMatrix4x4& GetProjectionMatrix() const;
  const mlMatrix4x4& GetWorldToCameraMatrix() const;

  static qlDisplayList* GetDefaultDisplayList();
  static bool s_isAnyInstanceRendering;

 private:
  qlSceneDisplay(const qlSceneDisplay&) = delete;
  qlSceneDisplay& operator=(const qlSceneDisplay&) = delete;

  bool RenderCull();
  void BeginRenders();
  void RenderList(int index);
  void EndRenders();
  void SetDeviceViewport();
  void ClearViewport(bool clearDepth, bool depthOnly);
  void SaveLensState();
  void RestoreContext();
  void ApplyDualFieldState();
  void ReportDroppedEntries();

  struct InternalData;
  InternalData* m_data;
};

qlSceneDisplay* qlGetSceneDisplay();
qlSceneDisplay* qlGetSceneDisplayPtr();

class qlMatrixUtil {
 public:
  // Horizontal field of view in radians; stores tan(fov / 2) in g_ps2CurrentTanHalfFOV.
  static void SetProjectionMatrixPerspective(mlMatrix4x4& m, float nearClip, float farClip, float aspect,
                                             float fieldOfView);
  static void SetProjectionMatrixParallel(mlMatrix4x4& m, float nearClip, float farClip, float aspect, float width);
};

extern qlSceneDisplay* g_currentSceneDisplay;
extern uint32_t g_qlDisplayListRenderMask;  // bit i enables list i
extern float g_nearClipScale;
extern float g_farClipScale;
extern mlMatrix3x4 g_worldToCameraSpace;
extern mlMatrix3x4 g_cameraLocalToCameraSpace;
extern float g_ps2CurrentFieldOfView;
extern int g_defaultDisplayListSize;
