#pragma once
// reCarReflectionMap: the player car's environment map, a paraboloid view of
// the sky over the car rendered every frame into a square texture surface
// the car shaders sample. The base holds the camera, scene display and
// target and renders the world scene plainly; gxCarReflectionMap (the race's
// kind) draws sky, sun, the sector's nearby scenery and the round mask.
// The transform-state classes keep the device's lens and transforms across
// a render into another surface. Main thread only.
#include <vector>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Vector.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "racerender/RE_DisplayListManager.h"

class qlCamera;
class qlSceneLighting;
class qlSceneNode;
class qlTexture;
class qlViewport;
class reCar;
class reDisplayList_Null;
class reSceneDisplay;
class reTextureRenderSurface;

// The device's lens values, viewport and transforms 1, 5 and 2.
struct reRenderDeviceTransformStateData {
  float tanHalfFov = 0.0f, fieldOfView = 0.0f, nearClip = 0.0f, farClip = 0.0f, aspectRatio = 0.0f;
  qlDeviceViewport viewport;
  mlMatrix4x4 worldToCamera, modelToCamera, cameraToScreen;

  void Gather();
  // Camera-to-screen goes straight into the renderer's matrix: setting it as
  // a transform would rebuild it from the projection.
  void Apply() const;
};

// Gathers when made, applies when deleted.
class reRenderDeviceTransformState {
 public:
  reRenderDeviceTransformState() { m_state.Gather(); }
  ~reRenderDeviceTransformState() { m_state.Apply(); }
  void Gather() { m_state.Gather(); }
  void Apply() const { m_state.Apply(); }

 private:
  reRenderDeviceTransformStateData m_state;
};

// Gathers when made; its owner applies.
class gxRenderDeviceTransformState {
 public:
  gxRenderDeviceTransformState() { m_state.Gather(); }
  void Gather() { m_state.Gather(); }
  void Apply() const { m_state.Apply(); }

 private:
  reRenderDeviceTransformStateData m_state;
};

// What the race gives the map until the game object does: its track model
// (searched for the named nodes) and its scene lighting (the sun). Null
// entries: no track nodes, no sun.
struct reCarReflectionMapHooks {
  qlSceneNode* (*getTrackModel)() = nullptr;
  const qlSceneLighting* (*getSceneLighting)() = nullptr;
};
extern reCarReflectionMapHooks g_reCarReflectionMapHooks;

class reCarReflectionMap : public reReflectionMapRenderer {
 public:
  // A null or empty target gives a map of size 0 that renders nothing. The
  // camera hangs in the world scene: delete the map before the scene.
  explicit reCarReflectionMap(reTextureRenderSurface* target);
  ~reCarReflectionMap() override;

  virtual void SetWorldScene(qlSceneNode* scene);
  // Picks the nearest sector's reflection set, then renders the environment
  // with the device in state-block mode 1.
  void Render() override;
  virtual void OptimiseVisiblity(bool on);
  virtual void RenderEnvironment();

  void SetSubjectCar(const reCar* car) { m_subjectCar = car; }
  const reCar* GetSubjectCar() const { return m_subjectCar; }
  qlSceneNode* GetWorldScene() const { return m_worldScene; }
  qlCamera* GetCamera() const { return m_camera; }
  reSceneDisplay* GetSceneDisplay() const { return m_sceneDisplay; }
  reTextureRenderSurface* GetTarget() const { return m_target; }
  const qlDeviceViewport& GetDeviceViewport() const { return m_deviceViewport; }
  int GetSize() const { return m_size; }

  // Map coordinates 0-1 of a direction; below the horizon z counts as 0.
  static mlVector2D ConvertToParabolic(const mlVector3D& direction);

 protected:
  qlViewport* m_viewport;
  reSceneDisplay* m_sceneDisplay;
  reDisplayList_Null* m_nullList;
  qlCamera* m_camera;
  qlSceneNode* m_worldScene;
  qlDeviceViewport m_deviceViewport;
  const reCar* m_subjectCar;
  reTextureRenderSurface* m_target;
  int m_size;

 private:
  reCarReflectionMap(const reCarReflectionMap&) = delete;
  reCarReflectionMap& operator=(const reCarReflectionMap&) = delete;
};

class gxCarReflectionMap : public reCarReflectionMap {
 public:
  explicit gxCarReflectionMap(reTextureRenderSurface* target);
  ~gxCarReflectionMap() override {}

  void SetWorldScene(qlSceneNode* scene) override;
  void OptimiseVisiblity(bool on) override;
  void RenderEnvironment() override;

  qlTexture* GetSunTexture() const { return m_sun; }
  qlTexture* GetSkyTexture() const { return m_sky; }
  qlTexture* GetMaskTexture() const { return m_mask; }
  qlSceneNode* GetTrackNode(int i) const { return m_trackNodes[i]; }
  // The sun's rectangle on the map, in pixels, from the scene lighting.
  bool GetSunRect(float* x0, float* y0, float* x1, float* y1) const;

  static void SetCheapMode(bool on) { s_cheapMode = on; }
  static float s_sunRadius;
  static bool s_cheapMode;

 private:
  qlTexture* m_sun;
  qlTexture* m_sky;
  qlTexture* m_mask;
  // "nonReflective", "roadSurface", "reflect".
  qlSceneNode* m_trackNodes[3];
};
