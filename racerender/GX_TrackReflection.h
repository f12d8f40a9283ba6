#pragma once
// gxTrackReflection: the wet road's blurred mirror image. Before a view
// draws its scene, a small reflection scene (the mirrored sky and a
// team-coloured mirror image under every car) is drawn with the view's
// camera into a 128-pixel-wide corner of frame buffer 1, shrunk into a
// 64-texel surface and stretched back over the view, so the bilinear
// copies blur it; the road's wet pass is then drawn over it. Nothing is
// drawn below sky state 0.6. One instance (s_instance); main thread only.
#include <cstdint>

#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_Viewport.h"
#include "datadict/TJ_Database.h"

class qlCamera;
class qlScene;
class qlSceneDisplay;
class qlSceneNodeMotionInterpolator;
class qlViewport;
class reTextureRenderSurface;

// The team colours under the cars: objects with "TeamName" (string) and
// "TeamColor" (colour); the dictionary it includes is named relative to it.
extern const char* const c_gxReflectionOfCarsDatabase;

extern uint8_t g_gxReflectCars;
extern uint8_t g_reEnableBrakeLightCoronaReflection;

// 1 for n below 2, else the smallest power of two at or above n.
int gxNextPowerOfTwo(int n);

// What the car reflections read of the race's cars. A car without a car
// model counts as shown and not a ghost.
class gxReflectionOfCarsInputs {
 public:
  virtual ~gxReflectionOfCarsInputs() {}
  virtual int GetCarCount() const = 0;
  virtual zorString GetTeamName(int car) const = 0;
  // Orientation and position, scale 1; false: the car has none.
  virtual bool GetCarTransform(int car, mlTransform* transform) const = 0;
  // The car's model was found visible this frame and shown.
  virtual bool IsCarModelShown(int car) const { return true; }
  virtual bool IsGhostCarModel(int car) const { return false; }
  virtual bool IsGhostCarOptionOn() const { return true; }
  virtual int GetViewCount() const { return 1; }

  // The race's cars (the physics manager's and the meta-game's entrants);
  // tests and the harness install another.
  static gxReflectionOfCarsInputs& Race();
  static gxReflectionOfCarsInputs* s_installed;
  static gxReflectionOfCarsInputs& Get() { return s_installed ? *s_installed : Race(); }
};

class gxReflectionOfCars : public qlSceneNode {
 public:
  static constexpr int c_maxCars = 22;

  gxReflectionOfCars();
  ~gxReflectionOfCars() override;

  void Update() override;
  void Cull() override;

  // The first object whose "TeamName" matches ignoring case and that has a
  // "TeamColor": that colour times 1.4; else (1, 1, 0, 0).
  qlColor TeamNameToColor(const zorString& teamName);
  int GetCarCount() const { return m_carCount; }
  qlSceneNodeMotionInterpolator* GetReflectionNode(int car) const { return m_nodes[car]; }
  bool HasTeamColours() const { return m_colours.GetObjectCount() > 0; }

 private:
  qlSceneNodeMotionInterpolator* m_nodes[c_maxCars];
  int m_carCount;
  tjDatabase m_colours;
};

class gxTrackReflection : public qlSceneNode {
 public:
  static constexpr int c_smallSize = 64;
  static constexpr int c_secondSize = 128;
  static constexpr int c_regionWidth = 128;
  static constexpr float c_minimumSkyState = 0.6f;

  explicit gxTrackReflection(bool flag);
  ~gxTrackReflection() override;

  void InitialisePostRaceStartup();
  // Draws and blurs the reflection for a view: its camera and its screen
  // rectangle (the views hand them over as they start to render).
  void UpdateTexture(int motionContext, qlCamera* viewCamera, const qlDeviceRect& viewRect);
  void Update() override;
  void Cull() override;
  void Render() override {}
  void BlurMainBackBufferSurface(const qlDeviceRect& source, const qlDeviceRect& destination,
                                 const qlDeviceRect& fraction, float aspect);

  // The reflection rectangle in the frame buffer for a view's rectangle.
  static qlDeviceRect ReflectionRect(const qlDeviceRect& view);
  // The part of the screen the stretched copy covers, as fractions of frame
  // buffer 0 (width w, height h).
  static qlDeviceRect FractionRect(const qlDeviceRect& view, float w, float h);

  // Set while the reflection scene is drawn: the sky mirrors itself then.
  bool IsRendering() const { return m_rendering != 0; }
  // Tests and tools that draw the reflection scene themselves.
  void SetRendering(bool on) { m_rendering = on ? 1 : 0; }
  reTextureRenderSurface* GetSmallSurface(int arrangement) const { return m_small[arrangement & 1]; }
  reTextureRenderSurface* GetSecondSurface(int arrangement) const { return m_second[arrangement & 1]; }
  gxReflectionOfCars* GetReflectionOfCars() const { return m_reflectionOfCars; }
  qlScene* GetReflectionScene() const { return m_scene; }
  qlSceneDisplay* GetSceneDisplay() const { return m_sceneDisplay; }
  // Times the reflection was drawn (tests and tools).
  int GetDrawCount() const { return m_drawCount; }

  static gxTrackReflection* s_instance;

 private:
  reTextureRenderSurface* m_small[2];
  reTextureRenderSurface* m_second[2];
  int32_t m_smallSize;
  int32_t m_secondSize;
  int32_t m_regionWidth;
  uint8_t m_rendering;
  gxReflectionOfCars* m_reflectionOfCars;
  qlSceneDisplay* m_sceneDisplay;
  qlScene* m_scene;
  qlViewport* m_viewport;
  int m_drawCount;
};
