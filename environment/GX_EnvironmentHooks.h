#pragma once
// What the world environment makes or tells that lives in libraries not yet
// built beside it: the corona manager and thunder. Each hook may be null; the
// call then does what its comment says. The owners install them.
class qlSceneNode;

struct gxEnvironmentHooks {
  // ---- Coronas. Made once if none exists (null: none); the manager's node
  // for the late-track group (null: none); the brake-light trails started
  // (null: nothing).
  static void (*s_createCoronaManager)();
  static qlSceneNode* (*s_getCoronaManagerNode)();
  static void (*s_initialiseLightTrails)();

  // ---- A flash's thunder (null: silent).
  static void (*s_playThunder)();

  // ---- The crowd sound follows the crowd's excitement level (null: silent).
  static void (*s_setCrowdSoundLevel)(int level, float transitionTime);

  // Every hook back to null (tests).
  static void Reset();
};
