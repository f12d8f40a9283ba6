#pragma once
// What the meta-game asks of code built later or above it. Each hook may be
// null; the meta-game then does what the comment says.
#include <cstdint>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"

class mgMetaGame;

struct mgMetaGameHooks {
  // Tests' stand-in modes: the game mode of a type (0-15), or null for an
  // empty slot. Null hook: the manager builds the game's own sixteen modes.
  static mgMetaGame* (*s_createMetaGame)(int32_t type);
  // Whether a race phase with a race object exists; null: none does.
  static bool (*s_racePhaseExists)();
  // Tells the race's current session it is a rolling start; null: nothing.
  static void (*s_setRollingStart)();
  // The display mode (when reading) and the frame-buffer offsets from the
  // options, called only while the render device runs; null: nothing.
  static void (*s_applyDisplayOptions)(bool reading, float offsetX, float offsetY);

  // Every hook back to null (tests).
  static void Reset();
};
