#pragma once
// Track-side objects that animate their texture instead of their geometry:
// start lights (the lit lamps are the right half of the texture), a video
// board cycling through the four quarters of its texture, a sign scrolling
// slowly upward and a bay whose texture drifts. Each controller holds one
// mesh node and gives it a render behaviour that loads the controller's
// texture offset into the texture-transform matrix just before the node is
// drawn. The environment animation manager owns and steps the controllers;
// the race-start script lights the sets. Main thread only.
#include <vector>

#include "foundation/ML_Vector.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_EnvironmentAnimationController.h"

class gxStartLightController;
class gxTextureScrollController;

// Behaviour and controller point at each other; whichever goes first
// unhooks the other, so a node deleted before its controller (or after it)
// never reaches freed memory.
class gxStartLightsRenderBehaviour : public qlSceneNodeRenderBehaviour {
 public:
  explicit gxStartLightsRenderBehaviour(gxStartLightController* controller) : m_controller(controller) {}
  ~gxStartLightsRenderBehaviour() override;
  void PreRender() override;
  gxStartLightController* GetController() const { return m_controller; }

 private:
  friend class gxStartLightController;
  gxStartLightController* m_controller;
};

class gxTextureScrollRenderBehaviour : public qlSceneNodeRenderBehaviour {
 public:
  explicit gxTextureScrollRenderBehaviour(gxTextureScrollController* controller) : m_controller(controller) {}
  ~gxTextureScrollRenderBehaviour() override;
  void PreRender() override;
  gxTextureScrollController* GetController() const { return m_controller; }

 private:
  friend class gxTextureScrollController;
  gxTextureScrollController* m_controller;
};

class gxStartLightController : public reEnvironmentAnimationController {
 public:
  explicit gxStartLightController(qlSceneNode* node);
  ~gxStartLightController() override;
  void Update(float) override {}
  void ToggleVisibility() override;

  qlSceneNode* GetNode() const { return m_node; }
  bool IsLit() const { return m_lit; }
  void SetLit(bool lit) { m_lit = lit; }
  // The texture offset drawn: the right half when lit.
  mlVector2D GetOffset() const { return m_lit ? mlVector2D(0.5f, 0.0f) : mlVector2D(0.0f, 0.0f); }

 private:
  friend class gxStartLightsRenderBehaviour;
  qlSceneNode* m_node;
  gxStartLightsRenderBehaviour* m_behaviour;
  bool m_lit;
};

// Five lights lit from the first.
struct gxStartLights {
  static constexpr int c_maxLights = 5;

  gxStartLights() : lights{}, count(0) {}
  // The caller adds at most five; a sixth is refused.
  void AddLightController(gxStartLightController* controller);
  // The first n lights (at most count) lit, the rest unlit.
  void Illuminate(int n);
  // How many are lit.
  int GetLitCount() const;

  gxStartLightController* lights[c_maxLights];
  int count;
};

class gxTextureScrollController : public reEnvironmentAnimationController {
 public:
  gxTextureScrollController(qlSceneNode* node, bool withMaterialColour);
  ~gxTextureScrollController() override;
  // Moves on every third call of the shared counter, the first included;
  // the elapsed time is not used.
  void Update(float step) override;
  void ToggleVisibility() override;

  qlSceneNode* GetNode() const { return m_node; }
  const mlVector2D& GetOffset() const { return m_offset; }

  // The calls counted by every controller of this class; restarted when a
  // race's controllers are made, so that runs and replays repeat.
  static int s_frameCounter;
  static void ResetFrameCounter() { s_frameCounter = 0; }

 protected:
  mlVector2D m_offset;

 private:
  friend class gxTextureScrollRenderBehaviour;
  qlSceneNode* m_node;
  gxTextureScrollRenderBehaviour* m_behaviour;
};

// Slides its texture up by 0.005 every call.
class gxTrackSignScroller : public gxTextureScrollController {
 public:
  explicit gxTrackSignScroller(qlSceneNode* node) : gxTextureScrollController(node, true) {}
  ~gxTrackSignScroller() override {}
  void Update(float step) override;
};

// Shows one quarter of its texture: the column flips every call, the row
// every three seconds.
class gxVideoBoardController : public gxTextureScrollController {
 public:
  explicit gxVideoBoardController(qlSceneNode* node);
  ~gxVideoBoardController() override {}
  void Update(float step) override;

  int GetRow() const { return m_row; }
  int GetColumn() const { return m_column; }
  float GetTimer() const { return m_timer; }

 private:
  int m_row;
  int m_column;
  float m_timer;
};

// The race start-up's track-side animations. For the track scene: a start
// light for each "lights_orange_01" .. "05" (one set) and for each
// "startlights_setNN_colMM", sets 1-3, columns 1-5, found ignoring case (one
// set each), a drifting texture on "THE_BAY", the sign "obj277_1" and the
// video board "screen_1". For a start-lights display model: one set of
// "startlights_set01_col01" .. "05". Every controller made is appended to
// controllers (the caller hands them to the environment animation manager,
// which owns them); every set, empty or not, to sets. The track's call
// restarts the texture scroll's shared counter.
void gxMakeTrackTextureAnimations(qlSceneNode* track, std::vector<reEnvironmentAnimationController*>* controllers,
                                  std::vector<gxStartLights>* sets);
void gxMakeDisplayStartLights(qlSceneNode* model, std::vector<reEnvironmentAnimationController*>* controllers,
                              std::vector<gxStartLights>* sets);
