#pragma once
// gxHeadsUpDisplayStartLights: the small 3D start-light gantry that floats in
// the upper middle of the picture during a standing start, lit together
// with the track's own start lights, and tips away when they go out. A scene
// node of the race scene (in the late ordered group), not a HUD component:
// each cull it places itself 10 units ahead of the camera at a fixed
// fraction of the view's half-height, scaled with the field of view so its
// size on screen never changes, and it draws its model with a specular
// lighting of its own, putting the shared one back afterwards. Shown only
// for player 0's full HUD in a grid start before or during the race, never
// in replays or under the pause camera. Main thread only.
#include "graphics/assets/QL_Color.h"
#include "graphics/scene/QL_SceneNode.h"

class qlSceneNodeMotionInterpolator;

class gxHeadsUpDisplayStartLights : public qlSceneNode {
 public:
  // 135 degrees over the half second the gantry tips for.
  static constexpr float c_tipAngle = 2.3561945f;
  static constexpr float c_tipTime = 0.5f;
  static constexpr float c_specularPower = 8.0f;

  gxHeadsUpDisplayStartLights();
  ~gxHeadsUpDisplayStartLights() override;

  // Loads "StartLights" of the current race's track (from its archive beside
  // the track's data, or through the data archive); false leaves the
  // display empty.
  bool LoadModel();
  // Hangs a loaded model below the pivot, optimises it and gives it the
  // display's shaders.
  void AttachModel(qlSceneNode* model);
  void ApplyShader();

  // Shows the gantry and stops a tipping.
  void SetVisible();
  // The lights went out: tip away, then hide.
  void StartRotateOff();

  void Update() override;
  void Cull() override;
  void Render() override;

  // Whether the situation lets the gantry show (flag 0x2 aside): player 0's
  // full HUD, a grid start, before the start or racing, no replay, no pause
  // camera.
  static bool ConditionsHold();
  // The height factor of the display standard, split screen and aspect.
  static float HeightFactor(bool fiftyHz, bool splitScreen, bool wide);
  // Of the running game.
  static float CurrentHeightFactor();

  qlSceneNode* GetModel() const { return m_model; }
  qlSceneNodeMotionInterpolator* GetPivot() const { return m_pivot; }
  bool IsRotating() const { return m_rotating; }
  float GetRotationTimer() const { return m_rotationTimer; }
  bool IsShown() const { return HasAttributes(qlSceneNodeAttribute_VisibleTree); }
  bool IsCulledThisFrame() const { return m_culledThisFrame; }
  // The model's turn about its own Y axis now (0 unless tipping).
  float GetTipAngle() const;

  static gxHeadsUpDisplayStartLights* s_instance;

 private:
  qlSceneNodeMotionInterpolator* m_pivot;
  qlSceneNode* m_model;
  float m_rotationTimer;
  bool m_rotating;
  bool m_culledThisFrame;
  qlColor m_savedSpecularColour;
  float m_savedSpecularPower;
};
