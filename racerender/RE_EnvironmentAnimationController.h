#pragma once
// The base of everything the race's environment animation manager steps
// each frame: moving scenery, and the track-side objects that animate their
// textures (the start lights, video boards, scrolling signs). It lives below
// the environment so that the renderer's own controllers can derive from it.
// Main thread only.
class qlSceneNode;

class reEnvironmentAnimationController {
 public:
  virtual ~reEnvironmentAnimationController() {}
  // Seconds since the last frame.
  virtual void Update(float step) = 0;
  // Flips the visible bit (2) of every node the controller moves.
  virtual void ToggleVisibility() = 0;

 protected:
  static void ToggleNode(qlSceneNode* node);
};
