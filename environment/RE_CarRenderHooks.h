#pragma once
// What the car effects read of a car model and its wheels, which are built
// above this library: one snapshot per car per frame, the car's rank among
// the largest cars on screen, the ground height under a point and the car
// shadow manager's projection calls. Each hook may be null; the call then
// does what its comment says. Tests fill them with doubles, the tools with
// a stand-in fed from the physics wheel state.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Vector.h"

class reCarPhysics;
class mlMatrix4x4;

// One wheel, in the car's wheel order (0-1 front, 2-3 rear).
struct reCarEffectsWheel {
  mlVector3D mounting;       // car space, from the static data
  float verticalOffset = 0;  // suspension travel added to the mounting's z
  mlVector3D contactPoint;   // world ground contact point
  mlVector3D axle;           // world axle direction
  uint32_t surface = 0;      // surface type bits under the wheel
  float slip = 0;
  float brakeTemperature = 0;
  bool onGround = false;
  bool tyreChanged = false;  // set by a tyre change, cleared when driven on
};

struct reCarEffectsCar {
  mlMatrix3x4 matrix;        // car to world
  mlVector3D side;           // unit side axis
  float speed = 0;           // m/s
  float frontTyreWidth = 0;
  float rearTyreWidth = 0;
  float illumination = 1;    // how lit the car model is, 0..1
  bool damaged = false;      // the flag collisions set
  reCarEffectsWheel wheels[4];
};

struct reCarRenderHooks {
  // The car's state this frame; null or false: the car is absent and its
  // effects do nothing.
  static bool (*s_getCar)(const reCarPhysics* car, reCarEffectsCar* out);
  // Whether the car is among the `rank` largest on screen; null: it is.
  static bool (*s_isAsImportantAs)(const reCarPhysics* car, int rank);
  // Height of a point above the ground; null: on the ground (0).
  static float (*s_heightAboveGround)(const mlVector3D& point);
  // The shadow manager's calls around a projected shadow; null: nothing
  // is projected (the shadow's own work still runs).
  static void (*s_cacheDisplayListSettings)();
  static void (*s_renderProjectedShadow)(const mlVector3D& carPosition, const mlMatrix4x4& projection, float darkness);
  static void (*s_restoreDisplayListSettings)();
  // The scene lighting's light direction (unit, pointing from the light);
  // null or false: the sun straight overhead.
  static bool (*s_getLightDirection)(mlVector3D* direction);
  // Draws the car model at the shadow level of detail into the shadow
  // texture seen from the given camera; null: the texture stays as it is.
  static void (*s_renderShadowTexture)(const reCarPhysics* car, const mlMatrix3x4& cameraToWorld, int lod);

  // Every hook back to null (tests).
  static void Reset();

  // The hooks' answers with their defaults.
  static bool GetCar(const reCarPhysics* car, reCarEffectsCar* out) { return s_getCar && car && s_getCar(car, out); }
  static bool IsAsImportantAs(const reCarPhysics* car, int rank) {
    return s_isAsImportantAs ? s_isAsImportantAs(car, rank) : true;
  }
  static float HeightAboveGround(const mlVector3D& p) { return s_heightAboveGround ? s_heightAboveGround(p) : 0.0f; }
};
