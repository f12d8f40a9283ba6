/*
 * Gives each test a newly started collision scene and manager, and helpers that put bodies into
 * them. Box and Sphere make the model, then Place adds the path, mass and position and has the
 * manager create the entity.
 */
#pragma once
// A started collision manager (and scene) per test, and bodies made of a
// particle, a box or other model and its path.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_PhysicsKinematicParticle.h"

// Members are destroyed in reverse order, so the path goes before the model it was built on. The
// entity comes from the manager and is not deleted here.
struct Body {
  std::unique_ptr<plCollisionModel> model;
  std::unique_ptr<plCollisionModelPath> path;
  plPhysicsKinematicParticle particle;
  plCollisionEntity* entity = nullptr;
};

class DynamicsTest : public testing::Test {
 protected:
  void SetUp() override { Start(160, 4000, 400, 32); }
  void TearDown() override {
    plCollisionManager::Shutdown();
    plCollisionScene::Shutdown();
  }
  // Shuts down first, so a test can call it again with other limits; materials and entities made
  // before that call must not be used afterwards. The manager starts after the scene and stops
  // before it.
  void Start(int entities, int pairs, int events, int materials) {
    plCollisionManager::Shutdown();
    plCollisionScene::Shutdown();
    plCollisionScene::Startup();
    plCollisionManager::Startup(entities, pairs, events, materials);
  }
  // A material that takes part only in pair contacts unless told otherwise.
  plCollisionMaterial* Material(const char* name, int type = 1, int test = 0xFF) {
    plCollisionMaterial* m = plCollisionManager::CreateMaterial(zorString(name));
    m->SetTypeAttributes(type);
    m->SetTestTypeMask(test);
    return m;
  }
  Body& Box(plCollisionMaterial* m, const mlVector3D& at, const mlVector3D& half = mlVector3D(0.5f, 0.5f, 0.5f),
                float mass = 1.0f) {
    bodies.emplace_back(new Body);
    Body& b = *bodies.back();
    b.model.reset(new plCollisionModelBox(-half, half));
    return Place(b, m, at, mass);
  }
  Body& Sphere(plCollisionMaterial* m, const mlVector3D& at, float radius, float mass = 1.0f) {
    bodies.emplace_back(new Body);
    Body& b = *bodies.back();
    plCollisionModelSphere* s = new plCollisionModelSphere;
    s->Initialise(mlVector3D(), radius);
    b.model.reset(s);
    return Place(b, m, at, mass);
  }
  Body& Place(Body& b, plCollisionMaterial* m, const mlVector3D& at, float mass) {
    b.path.reset(new plCollisionModelPath(b.model.get()));
    b.particle.SetMass(mass);
    b.particle.SetPosition(at);
    b.entity = plCollisionManager::CreateCollisionEntity(&b.particle, b.path.get(), m);
    return b;
  }
  static int EventCount(const plCollisionEntity* e) {
    int n = 0;
    for (const plCollisionEvent* ev = e->GetFirstEvent(-1); ev; ev = ev->GetNext()) ++n;
    return n;
  }

  // Held by pointer, so the references returned by Box and Sphere stay valid as the vector grows.
  // The bodies outlive TearDown and thus the manager.
  std::vector<std::unique_ptr<Body>> bodies;
};
