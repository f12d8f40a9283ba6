#pragma once
// What the world environment makes or tells that lives in libraries not yet
// built beside it: thunder and the crowd's sound. Each hook may be null; the
// call then does what its comment says. The owners install them.
class qlSceneNode;

struct gxEnvironmentHooks {
  // ---- A flash's thunder (null: silent).
  static void (*s_playThunder)();

  // ---- The crowd sound follows the crowd's excitement level (null: silent).
  static void (*s_setCrowdSoundLevel)(int level, float transitionTime);

  // Every hook back to null (tests).
  static void Reset();
};
