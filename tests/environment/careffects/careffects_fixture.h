/*
 * Lets a test play the race around the car effects. SetUp points the static hooks at the fixture's
 * own functions and installs its environment, so what a test writes to the car, the rank or the
 * weather is what the effects read when they next ask. The hooks are plain functions without an
 * object, so they reach the running test through a static pointer. The strip recorder stands apart
 * from this and keeps vertices for a test to look through afterwards.
 */
#pragma once
// A stand-in car fed to the effects through the car render hooks, and a
// primitive renderer that keeps every strip it is given.
#include <gtest/gtest.h>

#include <vector>

#include "environment/RE_CarRenderHooks.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "racerender/RE_EnvironmentLink.h"
#include "z8_restore.h"

// Keeps triangle strips only; sprite calls are accepted and dropped. Strips from successive sets
// pile up in one list, as nothing here clears it.
class StripRecorder : public qlRenderDevicePrimitive {
 public:
  void PrimitiveStartSpriteSet() override {}
  void PrimitiveEndSpriteSet() override {}
  void PrimitiveAddSpriteVertex(const mlVector3D&, uint32_t, float) override {}
  void PrimitiveAddSpriteVertex(float, float, float, uint32_t, float) override {}
  void PrimitiveStartTriStripSet() override { ++sets; }
  void PrimitiveStartTriStrip() override { strips.emplace_back(); }
  void PrimitiveEndTriStripSet() override {}
  void PrimitiveAddTriStripVertex(const mlVector3D& p, uint32_t c, float u, float v) override {
    PrimitiveAddTriStripVertex(p.x, p.y, p.z, c, u, v);
  }
  void PrimitiveAddTriStripVertex(float x, float y, float z, uint32_t c, float u, float v) override {
    // A vertex that arrives before any strip was started opens one, because back() on an empty
    // vector is undefined.
    if (strips.empty()) strips.emplace_back();
    strips.back().push_back(qlPrimitiveVertex{x, y, z, c, u, v});
  }
  int sets = 0;
  std::vector<std::vector<qlPrimitiveVertex>> strips;
};

// Weather, wetness and daylight as the tests set them.
class TestEnvironment : public reEnvironmentLink {
 public:
  float GetSkyState() const override { return skyState; }
  float GroundWetness() const override { return wetness; }
  bool IsDry() const override { return wetness <= 0.0f; }
  // Rain and sky state share one number, so a test cannot set them apart, while dryness depends on
  // wetness alone.
  float GetRainIntensity() const override { return skyState; }
  mlVector3D GetWindDirection() const override { return mlVector3D(1, 0, 0); }
  float GetDaylightFactor() const override { return daylight; }
  float GetCarReflectivityFactor() const override { return 1.0f; }
  qlSceneNode* GetSkyNode() const override { return nullptr; }
  void Initialise(qlSceneNode*) override {}
  float skyState = 0.0f, wetness = 0.0f, daylight = 1.0f;
};

// One car heading along +x at the origin, wheels on the road, 1.8 m track.
class CarEffectsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The old hooks and statics are saved before any of them is overwritten below.
    restore(reCarRenderHooks::s_getCar)(reCarRenderHooks::s_isAsImportantAs)(reCarRenderHooks::s_heightAboveGround)(
        reCarRenderHooks::s_renderProjectedShadow)(reCarRenderHooks::s_cacheDisplayListSettings)(
        reCarRenderHooks::s_restoreDisplayListSettings)(reCarRenderHooks::s_getLightDirection)(
        reCarRenderHooks::s_renderShadowTexture)(s_current)(s_rank);
    s_current = this;
    s_rank = 1;
    reCarRenderHooks::s_getCar = &GetCar;
    reCarRenderHooks::s_isAsImportantAs = &Important;
    reEnvironmentLink::Install(&environment);
    car.matrix = mlMatrix3x4Identity;
    car.side = mlVector3D(0, 1, 0);
    car.speed = 30.0f;
    car.frontTyreWidth = 0.3f;
    car.rearTyreWidth = 0.4f;
    // Wheels 0 and 1 are the front pair and 2 and 3 the rear, each pair with the +y side first.
    const float x[4] = {1.5f, 1.5f, -1.5f, -1.5f}, y[4] = {0.9f, -0.9f, 0.9f, -0.9f};
    for (int i = 0; i < 4; ++i) {
      car.wheels[i].mounting = mlVector3D(x[i], y[i], 0.0f);
      car.wheels[i].contactPoint = mlVector3D(x[i], y[i], 0.0f);
      car.wheels[i].axle = mlVector3D(0, 1, 0);
      car.wheels[i].surface = 0x8;
      car.wheels[i].onGround = true;
    }
  }
  void TearDown() override { reEnvironmentLink::Uninstall(&environment); }

  // Moves the car by d, keeping wheels and contact points with it.
  void Move(const mlVector3D& d) {
    car.matrix.row[3] += d;
    // Only the contact points travel with the car's position; the mountings stay as SetUp placed
    // them.
    for (reCarEffectsWheel& w : car.wheels) w.contactPoint += d;
  }
  void SetSlip(float slip) {
    for (reCarEffectsWheel& w : car.wheels) w.slip = slip;
  }

  static bool GetCar(const reCarPhysics* key, reCarEffectsCar* out) {
    // The fixture knows one car, and any other key is reported as not found. The caller gets a
    // copy, so later changes to the car need another call.
    if (key != Key()) return false;
    *out = s_current->car;
    return true;
  }
  // With a rank of 2 the car fails a limit of 1 and passes a limit of 2.
  static bool Important(const reCarPhysics*, int rank) { return s_rank <= rank; }
  // The address of a static serves as a unique identity. No physics object lies behind it, so it
  // may be compared but never dereferenced.
  static const reCarPhysics* Key() {
    static int key;
    return reinterpret_cast<const reCarPhysics*>(&key);
  }

  static CarEffectsTest* s_current;
  static int s_rank;  // the car's place among the largest on screen
  reCarEffectsCar car;
  TestEnvironment environment;
  z8Restore restore;
};
