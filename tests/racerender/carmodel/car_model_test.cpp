// The game car model: assembly from the named nodes, team paint, camera
// layouts, ghost fading, the half car and display-list registration.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "car/RE_CarPhysicsManager.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "foundation/ML_Scalar.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Viewport.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "racerender/GX_CarRenderBehaviours.h"
#include "racerender/RE_CarLODManager.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_DisplayList_FastCars.h"
#include "racerender/RE_MotionInterpolator.h"
#include "tests/racerender/carmodel/car_model_fixture.h"
#include "tests/racerender/race_device_double.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

// Counts the mesh elements of the whole tree, the root included. Plain nodes add nothing, and a
// null root gives 0.
int CountElements(qlSceneNode* root) {
  int n = 0;
  for (qlSceneNode* node = root; node; node = qlSceneUtil::GetNextInTreeTraversal(root, node))
    if (qlMeshSurface* m = dynamic_cast<qlMeshSurface*>(node)) n += m->GetElementCount();
  return n;
}

// Checks a car that is loaded but not started, first as the load leaves it and then after the
// wheels are attached.
TEST_F(CarModelTest, AssemblyFindsTheNamedPartsAndDressesEveryNode) {
  gxCarModel* m = LoadCar();
  ASSERT_NE(m->GetBody(), nullptr);
  EXPECT_STREQ(m->GetBody()->GetName(), "Carbody");
  ASSERT_NE(m->GetFrontWing(), nullptr);
  ASSERT_NE(m->GetRearWing(), nullptr);
  EXPECT_NE(dynamic_cast<gxCarWingRenderBehaviour*>(m->GetFrontWing()->GetRenderBehaviour()), nullptr);
  EXPECT_NE(dynamic_cast<gxCarWingOffset*>(m->GetRearWing()->GetCullBehaviour()), nullptr);
  const char* struts[4] = {"FLSus", "FRSus", "RLSus", "RRSus"};
  const char* wheelNodes[4] = {"FLWhl", "FRWhl", "RLWhl", "RRWhl"};
  const char* tyres[4] = {"FLTyre", "FRTyre", "RLTyre", "RRTyre"};
  for (int i = 0; i < 4; ++i) {
    qlSceneNode* strut = m->GetSuspensionStrut(CarWheel(i));
    ASSERT_NE(strut, nullptr);
    EXPECT_STREQ(strut->GetName(), struts[i]);
    gxCarWheel* w = m->GetGameWheel(i);
    ASSERT_NE(dynamic_cast<gxCarWheelPS2*>(w), nullptr) << i;
    EXPECT_STREQ(w->GetWheelNode()->GetName(), wheelNodes[i]);
    // The wheel's own tree has it at the origin, so this position can only come from the geometry
    // record.
    EXPECT_EQ(w->GetWheelNode()->GetPosition(), c_centres[i]);
    ASSERT_NE(w->GetSpinningMesh(), nullptr);
    EXPECT_STREQ(w->GetSpinningMesh()->GetName(), tyres[i]);
    EXPECT_EQ(w->GetStrut(), strut);
    // The span is the sideways gap between wheel centre and strut: 0.72 - 0.25 = 0.47, the same on
    // both sides.
    EXPECT_NEAR(w->GetStrutSpan(), 0.47f, 1e-5f);
    EXPECT_NE(w->GetHubBehaviour(), nullptr);
    ASSERT_NE(w->GetDirtyTread(), nullptr);
    // The tread is found but starts hidden.
    EXPECT_FALSE(w->GetDirtyTread()->HasAttributes(qlSceneNodeAttribute_Visible));
  }
  // The interpolator stands between the car node and its model.
  ASSERT_NE(m->GetMotionInterpolator(), nullptr);
  EXPECT_EQ(m->GetFirstChild(), m->GetMotionInterpolator());
  // The chain is car node, interpolator, model root, body, so the body's grandparent is the
  // interpolator.
  EXPECT_EQ(m->GetBody()->GetParent()->GetParent(), m->GetMotionInterpolator());
  // The walk takes in plain nodes as well as meshes, so a node without elements needs a render
  // behaviour too.
  for (qlSceneNode* n = m->GetModel(); n; n = qlSceneUtil::GetNextInTreeTraversal(m->GetModel(), n))
    EXPECT_NE(n->GetRenderBehaviour(), nullptr) << n->GetName();

  // Attaching moves the wheel nodes under the motion parent, so the parent checks below hold only
  // after this call.
  m->AttachWheelsAndDriver();
  for (int i = 0; i < 4; ++i) {
    qlSceneNode* node = m->GetGameWheel(i)->GetWheelNode();
    EXPECT_EQ(node->GetParent(), m->GetMotionParent());
    EXPECT_TRUE(node->HasAttributes(0x80000));
    EXPECT_TRUE(m->GetGameWheel(i)->GetSpinningMesh()->HasAttributes(0x80000));
  }
}

TEST_F(CarModelTest, ACarWithoutAGeometryRecordStopsTheLoad) {
  // The body tree is in the archive under the new name, so the load can fail only for want of the
  // geometry record.
  archive->Add(reModelDescription("NOGEOM", "NOGEOM", c_directory, 32, 1, 7), BodyTree());
  EXPECT_FATAL(
      {
        gxCarModel other;
        other.Load("NOGEOM", c_directory, "", 7);
      },
      "Failed to find Model Geometry Info for <NOGEOM>");
}

TEST_F(CarModelTest, TeamParametersPaintTheCarAndOffsetTheHubs) {
  struct Row {
    int team;
    float intensity, power, reflectivity, fresnel, ambient, diffuse;
    mlVector2D hub;
  };
  // One car is repainted row after row, so each row also shows that nothing of the previous team
  // remains. Team 6, for example, must bring the hub offset back to zero after team 3.
  const Row rows[] = {
      {0, 1.5f, 12.0f, 1.5f, 0.75f, 0.45f, 0.95f, {0.390625f, -0.703125f}},
      {3, 1.1f, 13.3f, 1.65f, 0.85f, 0.41f, 0.95f, {0.390625f, -0.2421875f}},
      {6, 2.0f, 14.0f, 1.4f, 0.85f, 0.45f, 0.85f, {0.0f, 0.0f}},
      {11, 1.5f, 10.0f, 1.5f, 0.6f, 0.4f, 0.85f, {0.390625f, -0.703125f}},
  };
  z8Restore restore;
  mlMatrix3x4* texture = g_transformStateSource_texture.GetValue();
  ASSERT_NE(texture, nullptr);
  // The matrix behind the texture source is saved by value, along with the change mask and the
  // active slots, because the drawing calls below write to them.
  restore(*texture)(g_shaderSourceChanges)(qlMeshElement::s_activeStateBlock)(qlGeometrySet::s_activeShaderBlock)(
      reMeshDetailElementBehaviour::s_lockedLOD);
  const uint32_t bit = g_transformStateSource_texture.GetChangeBit();
  // The source gets a known change bit, so the test can tell from the mask whether the wheel
  // reported its change. The old bit is put back after the loop.
  g_transformStateSource_texture.SetChangeBit(0x4000);
  gxCarModel* m = LoadCar();
  for (const Row& r : rows) {
    m->SetTeamParameters(r.team);
    // Drawn, the wheel moves the rim's texture by its offset to the
    // team's design, and again for each element: others move it too.
    gxCarWheelBehaviour* wheel = m->GetGameWheel(0)->GetBehaviour();
    *texture = mlMatrix3x4Identity;
    g_shaderSourceChanges = 0;
    wheel->PreRender();
    EXPECT_EQ(texture->row[3], mlVector3D(r.hub.x, r.hub.y, 0)) << r.team;
    EXPECT_NE(g_shaderSourceChanges & 0x4000u, 0u);
    // This plays another user of the texture matrix. The wheel must replace the translation and
    // not add to it: for team 0 the y becomes -0.703125, where adding would give -0.453125.
    texture->row[3] = mlVector3D(0, 0.25f, 0);
    g_shaderSourceChanges = 0;
    wheel->PreRenderElement(nullptr, nullptr);
    EXPECT_EQ(texture->row[3], mlVector3D(r.hub.x, r.hub.y, 0)) << r.team;
    // Only the translation row may change, so the first row is still that of the identity.
    EXPECT_EQ(texture->row[0], mlVector3D(1, 0, 0));
    EXPECT_NE(g_shaderSourceChanges & 0x4000u, 0u);
    // Closes the PreRender above; the two calls must stay paired, because PreRender may change
    // drawing state that PostRender puts back.
    wheel->PostRender();
    EXPECT_FLOAT_EQ(m->GetDiffuse().value, r.diffuse) << r.team;
    // The team sets the value only; the minimum is the same constant for every row.
    EXPECT_FLOAT_EQ(m->GetDiffuse().minimum, gxCarModel::s_minDiffuse);
    EXPECT_FLOAT_EQ(m->GetAmbient().value, r.ambient);
    EXPECT_FLOAT_EQ(m->GetReflectivity().value, r.reflectivity);
    EXPECT_FLOAT_EQ(m->GetSpecularIntensity().value, r.intensity);
    EXPECT_FLOAT_EQ(m->GetFresnel(), r.fresnel);
    EXPECT_FLOAT_EQ(m->GetSpecularPower(), r.power);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(m->GetGameWheel(i)->GetBehaviour()->m_hubOffset.x, r.hub.x);
      EXPECT_FLOAT_EQ(m->GetGameWheel(i)->GetBehaviour()->m_hubOffset.y, r.hub.y);
    }
  }
  g_transformStateSource_texture.SetChangeBit(bit);
  // Both ends of the range are tried just outside it, since 0 and 11 are the first and last valid
  // teams.
  EXPECT_FATAL(m->SetTeamParameters(12), "team 12 is not 0 to 11");
  EXPECT_FATAL(m->SetTeamParameters(-1), "team -1 is not 0 to 11");
}

TEST_F(CarModelTest, CameraTablesGoSplitForTwoPlayersAndBackExactly) {
  gxCarModel* m = LoadCar();
  // This is a copy, not a reference, because AdjustCameraPosition rewrites the table inside the
  // model.
  const reCarModelCameraPosition defaults = m->GetCameraPositions();
  EXPECT_EQ(defaults.position[0], mlVector3D(-7.07f, 0, 2.21f));
  EXPECT_EQ(defaults.lookAt[6], mlVector3D(-0.4f, 0, 0.73f));
  EXPECT_FLOAT_EQ(defaults.fieldOfView[3], 72.5f);

  hooks.players = 2;
  hooks.views = 1;  // two players on one screen: no split layout
  m->AdjustCameraPosition();
  EXPECT_FALSE(m->GetCameraPositions().splitScreen);
  hooks.views = 2;
  for (int pass = 0; pass < 2; ++pass) {  // the second call changes nothing
    m->AdjustCameraPosition();
    const reCarModelCameraPosition& c = m->GetCameraPositions();
    EXPECT_TRUE(c.splitScreen);
    EXPECT_EQ(c.position[0], mlVector3D(-9.05f, 0, 2.0f));
    EXPECT_FLOAT_EQ(c.fieldOfView[0], 80.0f);
    // This entry is the default shifted by -0.31, so x goes from -0.2 to -0.51. Were the shift
    // applied on every call, the second pass would find -0.82.
    EXPECT_FLOAT_EQ(c.position[2].x, -0.2f - 0.31f);
    EXPECT_FLOAT_EQ(c.fieldOfView[2], 67.5f);
    EXPECT_EQ(c.lookAt[6], mlVector3D(0, 0, 1.06f));
    EXPECT_FLOAT_EQ(c.fieldOfView[7], 72.5f);
    EXPECT_FLOAT_EQ(c.fieldOfView[8], 85.0f);
    EXPECT_EQ(c.lookAt[9], mlVector3D(-4.05f, 0, 0.76f));
  }
  // The views stay at 2, so the return to the normal layout is caused by the player count alone.
  hooks.players = 1;
  m->AdjustCameraPosition();
  const reCarModelCameraPosition& back = m->GetCameraPositions();
  EXPECT_FALSE(back.splitScreen);
  for (int i = 0; i < 10; ++i) {
    // Only x is compared with a tolerance: a shift added and taken away again in float need not
    // give back the same bits. The other values must match exactly.
    EXPECT_NEAR(back.position[i].x, defaults.position[i].x, 1e-6f) << i;
    EXPECT_EQ(back.position[i].z, defaults.position[i].z) << i;
    EXPECT_EQ(back.lookAt[i], defaults.lookAt[i]) << i;
    EXPECT_FLOAT_EQ(back.fieldOfView[i], defaults.fieldOfView[i]) << i;
  }
}

// Adds a physics manager with two cars of its own, so that a ghost has another car to measure its
// distance to. These cars belong to the manager and not to the fixture's list.
class CarModelGhostTest : public CarModelTest {
 protected:
  void SetUp() override {
    CarModelTest::SetUp();
    restore(reCar::s_allocateAllMembersAtConstruction);
    manager.reset(new reCarPhysicsManager());
    manager->Startup(2, true);
    real = manager->CreateCar();
    ghostCar = manager->CreateCar();
  }
  void TearDown() override {
    // The models were started with the manager's cars, so they must go before the manager shuts
    // down. The base TearDown then finds the list already empty.
    models.clear();
    manager->Shutdown();
    manager.reset();
    CarModelTest::TearDown();
  }
  std::unique_ptr<reCarPhysicsManager> manager;
  reCar* real = nullptr;
  reCar* ghostCar = nullptr;
};

// The real car gets no model or entrant here, yet it counts as a car that is not a ghost.
TEST_F(CarModelGhostTest, AGhostFadesWithItsDistanceToTheNearestRealCar) {
  gxCarModel* ghost = LoadCar();
  ghost->Startup(ghostCar, true, MakeEntrant(reEntrant::Type_Ghost), nullptr);
  struct Case {
    float distance;
    bool asGhost;
    float opacity;
  };
  // The opacities lie on a straight line from 0.1 at distance 5 to 1.0 at distance 30: at 17.5
  // that is 0.1 + 12.5 * 0.036 = 0.55, and at 29 it is 0.964. Nearer than 5 the opacity stays at
  // 0.1, and at 40 the car is drawn as a normal one.
  const Case cases[] = {{40.0f, false, 1.0f}, {17.5f, true, 0.55f}, {5.0f, true, 0.1f}, {2.0f, true, 0.1f}, {29.0f, true, 0.964f}};
  for (const Case& c : cases) {
    ghostCar->m_position = mlVector3D(100.0f, 50.0f, 0.0f);
    // The factors 0.6 and 0.8 make a vector of length 1, so the cars are exactly the case's
    // distance apart. For 17.5 the offsets are 10.5 and 14.
    real->m_position = mlVector3D(100.0f + c.distance * 0.6f, 50.0f + c.distance * 0.8f, 0.0f);
    ghost->UpdateGhost();
    EXPECT_EQ(ghost->GetRenderAsGhost(), c.asGhost) << c.distance;
    // The opacity is checked only while the car is drawn as a ghost; for the case at 40 the
    // table's 1.0 is not compared.
    if (c.asGhost) {
      EXPECT_NEAR(ghost->GetGhostOpacity(), c.opacity, 1e-4f) << c.distance;
    }
    // A ghost's wheels lose their visible bit while it is drawn as a ghost.
    EXPECT_EQ(ghost->GetGameWheel(0)->GetWheelNode()->HasAttributes(qlSceneNodeAttribute_Visible), !c.asGhost);
  }
}

TEST_F(CarModelGhostTest, AFieldOfGhostsCountsAsNoRealCarNear) {
  gxCarModel* a = LoadCar();
  gxCarModel* b = LoadCar();
  a->Startup(real, true, MakeEntrant(reEntrant::Type_Ghost), nullptr);
  b->Startup(ghostCar, true, MakeEntrant(reEntrant::Type_Ghost), nullptr);
  real->m_position = mlVector3D(0, 0, 0);
  ghostCar->m_position = mlVector3D(10, 0, 0);
  // Zero here means that no real car was found, not that one is at distance zero. The cars are 10
  // apart, so a caller has to treat 0 as a separate answer.
  EXPECT_EQ(a->DistanceSquaredToClosestNonGhostCar(), 0.0f);
  b->SetForcedGhost(false);
  // The same model is shut down and started again with another kind of entrant, which turns its
  // car from a ghost into a real one.
  a->Shutdown();
  a->Startup(real, true, MakeEntrant(reEntrant::Type_AI), nullptr);
  // The result is squared, so cars 10 apart give 100.
  EXPECT_FLOAT_EQ(b->DistanceSquaredToClosestNonGhostCar(), 100.0f);
}

// Follows the half car from before its load, through two shows and a hide, to a show with the
// front wing lost. Each stage depends on the state the last one left.
TEST_F(CarModelTest, TheHalfCarTakesOverTheFrontForTheCockpitViews) {
  gxCarModel* m = StartCar(reEntrant::Type_Player);
  ASSERT_TRUE(m->IsHalfCarEnabled());
  m->AttachWheelsAndDriver();
  m->ShowHalfCarModel(true);  // not loaded yet: nothing happens
  EXPECT_FALSE(m->IsHalfCarShown());
  m->LoadHalfCarModel();
  qlSceneNode* half = m->GetHalfCar();
  ASSERT_NE(half, nullptr);
  // The root was archived as halfTESTCAR, so the load renames it.
  EXPECT_STREQ(half->GetName(), "HalfCarBody");
  EXPECT_EQ(half->GetParent(), m->GetBody()->GetParent());
  // Loading does not show the half car; its tree stays hidden until ShowHalfCarModel(true).
  EXPECT_FALSE(half->HasAttributes(qlSceneNodeAttribute_VisibleTree));
  EXPECT_TRUE(half->HasAttributes(0x4000000));
  EXPECT_EQ(half->GetDisplayListIndex(), 9);

  // With the wing still on the car, showing the half car moves the wing along with the front
  // struts.
  m->GetCar()->GetPhysics()->m_frontWingDamage.m_lost = false;
  // The second pass asks for a state that already holds, and every parent and visibility bit must
  // come out the same.
  for (int pass = 0; pass < 2; ++pass) {
    m->ShowHalfCarModel(true);
    EXPECT_TRUE(m->IsHalfCarShown());
    EXPECT_TRUE(half->HasAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree));
    EXPECT_FALSE(m->GetBody()->HasAttributes(qlSceneNodeAttribute_VisibleTree));
    EXPECT_EQ(m->GetSuspensionStrut(CarWheel_FL)->GetParent(), half);
    EXPECT_EQ(m->GetSuspensionStrut(CarWheel_FR)->GetParent(), half);
    // Only the front struts change parent; the rear ones stay under the body and are hidden with
    // it.
    EXPECT_EQ(m->GetSuspensionStrut(CarWheel_RL)->GetParent(), m->GetBody());
    EXPECT_EQ(m->GetFrontWing()->GetParent(), half);
    EXPECT_FALSE(m->GetGameWheel(CarWheel_RL)->GetWheelNode()->HasAttributes(qlSceneNodeAttribute_VisibleTree));
    // The rear wing is a sibling of the body, so hiding the body's tree does not cover it and it
    // has to be hidden itself.
    EXPECT_FALSE(m->GetRearWing()->HasAttributes(qlSceneNodeAttribute_VisibleTree));
  }
  // Hiding must undo both kinds of change: the struts return to the body, and the trees that were
  // hidden become visible again.
  m->ShowHalfCarModel(false);
  EXPECT_EQ(m->GetSuspensionStrut(CarWheel_FL)->GetParent(), m->GetBody());
  EXPECT_TRUE(m->GetGameWheel(CarWheel_RR)->GetWheelNode()->HasAttributes(qlSceneNodeAttribute_VisibleTree));
  EXPECT_TRUE(m->GetBody()->HasAttributes(qlSceneNodeAttribute_VisibleTree));

  // A front wing knocked off stays where the damage left it.
  m->GetCar()->GetPhysics()->m_frontWingDamage.m_lost = true;
  m->ShowHalfCarModel(true);
  EXPECT_EQ(m->GetFrontWing()->GetParent(), m->GetBody());
}

TEST_F(CarModelTest, StartingRegistersTheCarTreeOnceWithTheRaceDisplayLists) {
  // The device is declared before the lists, so it is destroyed after them.
  RaceDeviceDouble device;
  reDisplayListManager lists(0xfff, false);
  ASSERT_NE(lists.GetFastCarsList(), nullptr);
  hooks.lists = &lists;
  gxCarModel* m = LoadCar();
  m->AttachWheelsAndDriver();
  // Every element in one normal state; the list counts its users.
  struct alignas(16) Block {
    uint32_t w[32] = {};
  };
  // The block is static because the elements keep a pointer to it and the car outlives this
  // function's locals.
  static Block block;
  for (qlSceneNode* n = m; n; n = qlSceneUtil::GetNextInTreeTraversal(m, n))
    if (qlMeshSurface* mesh = dynamic_cast<qlMeshSurface*>(n))
      for (int e = 0; e < mesh->GetElementCount(); ++e) mesh->GetElement(e).SetRenderStateBlock(&block, 0);
  // The blocks must be in place before Startup, because that is when the elements are registered
  // with the lists.
  m->Startup(MakeCar(), true, MakeEntrant(reEntrant::Type_AI), nullptr);
  int uses = 0;
  const reDisplayList_FastCars* fast = lists.GetFastCarsList();
  // The uses are summed over all sections, so the check does not depend on how the list divides
  // the elements.
  for (int i = 0; i < fast->GetSectionCount(); ++i) uses += fast->GetSection(i).useCount;
  // Equal numbers mean that no element was left out or registered twice. The fixture's trees bring
  // 10 elements for the body model and 5 for each wheel.
  EXPECT_EQ(uses, CountElements(m));
  EXPECT_EQ(m->GetDisplayListIndex(), 11);
  // The hook points to a local, so it is cleared before the local goes; the models are destroyed
  // later, in TearDown.
  hooks.lists = nullptr;
  for (qlSceneNode* n = m; n; n = qlSceneUtil::GetNextInTreeTraversal(m, n))
    if (qlMeshSurface* mesh = dynamic_cast<qlMeshSurface*>(n))
      for (int e = 0; e < mesh->GetElementCount(); ++e) mesh->GetElement(e).DetachRenderStateBlock();
}

TEST_F(CarModelTest, BehavioursSwitchSlotsOnlyForAGhostAndPutThemBack) {
  gxCarModel* m = StartCar();
  gxCarReflectiveBehaviour* body = dynamic_cast<gxCarReflectiveBehaviour*>(m->GetRenderBehaviour());
  ASSERT_NE(body, nullptr);
  gxCarWheelBehaviour* wheel = m->GetGameWheel(0)->GetBehaviour();
  restore(qlMeshElement::s_activeStateBlock)(qlGeometrySet::s_activeShaderBlock)(reMeshDetailElementBehaviour::s_lockedLOD);
  // Starting from 1 and not 0 lets the checks below tell a restored slot from one merely reset to
  // zero.
  qlMeshElement::s_activeStateBlock = 1;
  qlGeometrySet::s_activeShaderBlock = 1;
  body->PreRender();
  EXPECT_EQ(qlMeshElement::s_activeStateBlock, 1u);
  body->PostRender();
  m->UpdateRenderAsGhost(true);
  body->PreRender();
  // Slot 5 is the one that CompileGhostStateBlocks fills.
  EXPECT_EQ(qlMeshElement::s_activeStateBlock, 5u);
  EXPECT_EQ(qlGeometrySet::s_activeShaderBlock, 5u);
  wheel->PreRender();  // nested: the wheel saves and restores the ghost slots too
  EXPECT_EQ(qlMeshElement::s_activeStateBlock, 5u);
  // The calls are closed in reverse order, the wheel before the body. Each puts back what it
  // found, so the wheel gives back 5 and the body gives back 1.
  wheel->PostRender();
  body->PostRender();
  EXPECT_EQ(qlMeshElement::s_activeStateBlock, 1u);
  EXPECT_EQ(qlGeometrySet::s_activeShaderBlock, 1u);
  // A loose wheel draws level 1 while it renders.
  m->UpdateRenderAsGhost(false);
  m->GetGameWheel(0)->SetAttachedToCar(false);
  // With -1 no level is locked, so the 1 seen below must come from the loose wheel.
  reMeshDetailElementBehaviour::s_lockedLOD = -1;
  wheel->PreRender();
  EXPECT_EQ(reMeshDetailElementBehaviour::s_lockedLOD, 1);
  wheel->PostRender();
  EXPECT_EQ(reMeshDetailElementBehaviour::s_lockedLOD, -1);
}

TEST_F(CarModelTest, AStandingCarShimmersOverItsEngine) {
  gxCarModel* m = StartCar();
  ASSERT_NE(m->GetEngineEmitters(), nullptr);
  // The emitters sit on the centre line at the x of the rear wheels, so their place follows the
  // geometry record: y 0 and x -1.55.
  EXPECT_FLOAT_EQ(m->GetEngineEmitters()->GetPosition().y, 0.0f);
  EXPECT_FLOAT_EQ(m->GetEngineEmitters()->GetPosition().x, c_centres[CarWheel_RL].x);
  struct Case {
    float speed;
    bool on;
    float interval;
  };
  plPhysicsKinematicParticle* body = m->GetCar()->GetPhysics()->GetParticle();
  body->SetMaximumVelocity(100.0f);
  // The interval between emissions grows with speed, from 0.05 at rest to 0.1 at 0.15, and by 0.5
  // the emitters are off. The same car takes the cases in turn, so the last one also shows that
  // emission stops again.
  for (const Case& c : {Case{0.0f, true, 0.05f}, Case{0.15f, true, 0.1f}, Case{0.5f, false, 0.0f}}) {
    body->SetVelocity(mlVector3D(c.speed, 0.0f, 0.0f));
    m->GetEngineEmitters()->Update();
    EXPECT_EQ(m->GetEngineEmitters()->IsEmitting(), c.on) << c.speed;
    if (c.on) {
      EXPECT_NEAR(m->GetEngineEmitters()->GetInterval(), c.interval, 1e-5f) << c.speed;
    }
  }
}

}  // namespace

namespace {

// Works the wing's two behaviours by hand in the order a traversal would call them: the cull
// behaviour moves the matrix, and the render behaviour locks the detail level.
TEST_F(CarModelTest, AKnockedWingIsCulledDisplacedAndABrokenOneDrawsLevelOne) {
  gxCarModel* m = LoadCar();
  gxCarWingOffset* offset = dynamic_cast<gxCarWingOffset*>(m->GetFrontWing()->GetCullBehaviour());
  ASSERT_NE(offset, nullptr);
  qlCamera camera;
  qlViewport viewport;
  // There is no display list to draw into; the info only provides the matrix stack that the
  // behaviour changes.
  qlDisplayList* lists[1] = {nullptr};
  qlSceneTraversalInfo info(lists, 0, viewport, 2u, 2u, camera);
  info.PushMatrix();
  mlMatrix3x4& top = info.CurrentMatrix();
  top.SetIdentity();
  // A wing frame turned a quarter about z: its x axis is the camera's y.
  top.row[0] = mlVector3D(0, 1, 0);
  top.row[1] = mlVector3D(-1, 0, 0);
  top.row[3] = mlVector3D(5, 6, 7);
  restore(qlSceneTraversalInfo::s_current_traversal_info);
  qlSceneTraversalInfo::SetTraversalInfo(info);
  const mlMatrix3x4 before = top;
  offset->PreCull();
  EXPECT_EQ(top.row[3], before.row[3]) << "no offset, no change";
  offset->SetOffset(mlVector3D(0.2f, 0, 0));
  offset->PreCull();
  // The offset is given in the wing's own frame and turned by the matrix: 0.2 along the wing's x
  // is added to y here, and 6 becomes 6.2.
  EXPECT_EQ(top.row[3], mlVector3D(5, 6.2f, 7));
  EXPECT_EQ(offset->PostCull(qlSceneNodeCullBehaviour::CullResult_Render), qlSceneNodeCullBehaviour::CullResult_Render);
  // When the wing will be drawn, PostCull takes the offset out again, and the matrix is as it was
  // before PreCull.
  EXPECT_EQ(top.row[3], before.row[3]);
  offset->PreCull();
  offset->PostCull(qlSceneNodeCullBehaviour::CullResult_DoNotRender);  // a culled wing leaves the undo out
  EXPECT_EQ(top.row[3], mlVector3D(5, 6.2f, 7));

  gxCarWingRenderBehaviour* wing = dynamic_cast<gxCarWingRenderBehaviour*>(m->GetFrontWing()->GetRenderBehaviour());
  ASSERT_NE(wing, nullptr);
  restore(reMeshDetailElementBehaviour::s_lockedLOD);
  reMeshDetailElementBehaviour::s_lockedLOD = -1;
  wing->PreRender();
  EXPECT_EQ(reMeshDetailElementBehaviour::s_lockedLOD, -1) << "an intact wing changes nothing";
  wing->PostRender();
  // Intact and broken go through the same pair of calls, so the flag alone decides whether level 1
  // is locked, and PostRender must release it.
  wing->SetIntact(false);
  wing->PreRender();
  EXPECT_EQ(reMeshDetailElementBehaviour::s_lockedLOD, 1);
  wing->PostRender();
  EXPECT_EQ(reMeshDetailElementBehaviour::s_lockedLOD, -1);
}

TEST_F(CarModelTest, TheLevelManagerSeesOnlyCarsInFrontAndGradesThemByDistance) {
  reCarLODManager lod;
  lod.SetLODCount(7);
  lod.SetModeFlags(reCarLODManager::Mode_NoBudget);
  // The values are positions along z, and the camera looks along positive z from the origin.
  const float distances[3] = {5.0f, 40.0f, -20.0f};  // the last behind the camera
  std::vector<gxCarModel*> cars;
  for (float d : distances) {
    gxCarModel* m = LoadCar();
    m->SetLODStartDistance(8.0f);
    m->SetLODFinishDistance(80.0f);
    // The radius of 2.5 keeps each car clear of the limits: the first spans 2.5 to 7.5, beyond the
    // near plane at 1, and the last spans -22.5 to -17.5, wholly behind the camera.
    m->SetBoundingVolume(qlBoundingVolume(mlVector3D(0, 0, 0), 2.5f));
    m->SetPosition(mlVector3D(0, 0, d));
    lod.AddCar(m, 0);
    cars.push_back(m);
  }
  qlCamera camera;
  camera.SetClipRange(1.0f, 1000.0f);
  qlViewport viewport;
  viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
  qlDisplayList* lists[1] = {nullptr};
  qlSceneTraversalInfo info(lists, 0, viewport, 2u, 2u, camera);
  info.PushMatrix();
  // With an identity matrix the camera distance of a car is simply its z.
  info.CurrentMatrix().SetIdentity();
  restore(qlSceneTraversalInfo::s_current_traversal_info);
  qlSceneTraversalInfo::SetTraversalInfo(info);
  lod.Cull();
  EXPECT_EQ(lod.GetVisibleCount(), 2);
  EXPECT_TRUE(cars[0]->IsShown());
  EXPECT_TRUE(cars[1]->IsShown());
  EXPECT_FALSE(cars[2]->IsShown());
  EXPECT_NEAR(cars[1]->GetCameraDistance(), 40.0f, 1e-4f);
  // The car at 5 is nearer than the start distance of 8, while the one at 40 lies between 8 and 80
  // and so gets a higher, coarser level.
  EXPECT_LT(cars[0]->GetLODLevel(), cars[1]->GetLODLevel());
  // The level is the switcher's own answer for the camera's view of the car.
  const float x = (1.0f / 40.0f) / mlTanFast(0.5f * camera.GetFieldOfView() * 3.14159265f / 180.0f);
  // The manager stores the whole part of the switcher's value, so 2.9 would give level 2.
  EXPECT_EQ(cars[1]->GetLODLevel(), static_cast<int>(cars[1]->CalcLODLevel(x)));
  // The manager holds plain pointers to cars that the fixture owns, so it lets go of them here.
  lod.RemoveAllCars();
}

// Tests the link from the simulated car back to its model, both while it exists and after Shutdown
// has cut it.
TEST_F(CarModelTest, TheRaceCarReachesItsDrawnModelWhileItIsStarted) {
  gxCarModel* m = StartCar();
  reCar* car = m->GetCar();
  EXPECT_FALSE(m->SetDriverToNeutralPosition()) << "no driver yet";
  car->SetDriveMode(reCar::DriveMode_Disabled);  // asks the model; must not crash
  m->Shutdown();
  EXPECT_EQ(m->GetCar(), nullptr);
  // The car is owned by the fixture and is still alive, so this call shows that it no longer
  // reaches for the model it was started with.
  car->SetDriveMode(reCar::DriveMode_Disabled);
}

}  // namespace

namespace {

// A car whose elements carry real device state blocks in slot 0.
class CarGhostBlocksTest : public CarModelTest {
 protected:
  void SetUp() override {
    CarModelTest::SetUp();
    restore(g_ps2StateBlocksEnabled);
    // The device has to exist before the blocks are created, and it must outlive every element
    // that holds one.
    device.reset(new qlRenderDevice_PlayStation2());
    car = StartCar();
    car->AttachWheelsAndDriver();
    // State blocks are enabled only around their creation, after the car has been loaded and
    // started with the flag as it was.
    g_ps2StateBlocksEnabled = true;
    for (qlSceneNode* n = car; n; n = qlSceneUtil::GetNextInTreeTraversal(car, n))
      if (qlMeshSurface* m = dynamic_cast<qlMeshSurface*>(n))
        for (int e = 0; e < m->GetElementCount(); ++e) m->GetElement(e).SetRenderStateBlock(device->CreateStateBlock(), 0);
    g_ps2StateBlocksEnabled = false;
  }
  void TearDown() override {
    models.clear();  // the blocks go back to the device while it lives
    device.reset();
    CarModelTest::TearDown();
  }
  // Visits the car's mesh elements in traversal order, which stays the same while the tree is
  // unchanged; the cases rely on that to compare two visits one by one.
  template <typename F>
  void ForEachElement(F f) {
    for (qlSceneNode* n = car; n; n = qlSceneUtil::GetNextInTreeTraversal(car, n))
      if (qlMeshSurface* m = dynamic_cast<qlMeshSurface*>(n))
        for (int e = 0; e < m->GetElementCount(); ++e) f(*m, m->GetElement(e));
  }
  std::unique_ptr<qlRenderDevice_PlayStation2> device;
  gxCarModel* car = nullptr;
};

TEST_F(CarGhostBlocksTest, GhostBlocksAreTranslucentCopiesMadeOnceAndFadedTogether) {
  car->CompileGhostStateBlocks();
  std::vector<void*> first;
  ForEachElement([&](qlMeshSurface&, qlMeshElement& e) {
    void* ghost = e.GetRenderStateBlock(5);
    // A failed assertion in the lambda ends only this visit; the other elements are still checked.
    ASSERT_NE(ghost, nullptr);
    EXPECT_NE(ghost, e.GetRenderStateBlock(0));
    // A new ghost block starts at an opacity of 0.15, until UpdateGhostOpacity sets another.
    EXPECT_FLOAT_EQ(qlRenderStateBlockUtility::GetDiffuseAndOpacity(ghost).a, 0.15f);
    first.push_back(ghost);
  });
  // Compiling again must keep the blocks already there, so each element is compared with the
  // pointer recorded at the same place in the first visit.
  car->CompileGhostStateBlocks();
  size_t i = 0;
  ForEachElement([&](qlMeshSurface&, qlMeshElement& e) { EXPECT_EQ(e.GetRenderStateBlock(5), first[i++]); });

  car->SetTeamParameters(2);
  // One call must reach the ghost block of every element, setting the opacity and bringing in the
  // team's diffuse value as the colour.
  car->UpdateGhostOpacity(0.4f);
  const float v = car->GetDiffuse().value;
  ForEachElement([&](qlMeshSurface&, qlMeshElement& e) {
    const qlColor c = qlRenderStateBlockUtility::GetDiffuseAndOpacity(e.GetRenderStateBlock(5));
    EXPECT_NEAR(c.a, 0.4f, 1.0f / 256.0f);
    EXPECT_NEAR(c.r, v, 1.0f / 256.0f);
  });

  car->UpdateRenderAsGhost(true);
  // Deleting the blocks also ends ghost drawing; otherwise the behaviours would go on selecting
  // slot 5 with nothing in it.
  car->DeleteGhostStateBlocks();
  EXPECT_FALSE(car->GetRenderAsGhost());
  ForEachElement([&](qlMeshSurface& m, qlMeshElement& e) {
    // The wheel nodes themselves keep theirs; everything else loses slot 5.
    bool wheelNode = false;
    for (int w = 0; w < 4; ++w) wheelNode |= &m == car->GetGameWheel(w)->GetWheelNode();
    EXPECT_EQ(e.GetRenderStateBlock(5) != nullptr, wheelNode) << m.GetName();
  });
}

// A ghost wears another car's body: its own blocks are put aside, the other
// car's copied in, and its own given back at the end; the rear wing, outside
// the body's tree, keeps its own throughout.
TEST_F(CarGhostBlocksTest, AGhostBorrowsTheBodysLookAndGetsItsOwnBack) {
  // This model is loaded but never started: the three functions tested here need only its node
  // tree.
  gxCarModel* ghost = LoadCar();
  std::map<const qlMeshElement*, void*> own;
  g_ps2StateBlocksEnabled = true;
  for (qlSceneNode* n = ghost; n; n = qlSceneUtil::GetNextInTreeTraversal(ghost, n))
    if (qlMeshSurface* m = dynamic_cast<qlMeshSurface*>(n))
      for (int e = 0; e < m->GetElementCount(); ++e) {
        m->GetElement(e).SetRenderStateBlock(device->CreateStateBlock(), 0);
        // The map is keyed by the element's address, which holds because no elements are added or
        // removed afterwards.
        own[&m->GetElement(e)] = m->GetElement(e).GetRenderStateBlock(0);
      }
  g_ps2StateBlocksEnabled = false;
  auto mesh = [](gxCarModel* m, const char* name) {
    return dynamic_cast<qlMeshSurface*>(m->FindNodeCaseInsensitive(name));
  };
  const char* lent[] = {"Carbody", "FWing", "FLSus", "RRSus", "Bits"};

  std::vector<gxMeshSurfaceStateBlockCache> cache;
  // Detaching moves the block pointers into the cache and leaves the slots empty, so the cache
  // must be kept until they are attached again.
  gxCarDetachStateBlocks(ghost, cache);
  // The count is 1 + 1 + 4 + 1 = 7 surfaces; the rear wing and the wheels are not among them.
  EXPECT_EQ(cache.size(), 7u) << "the body, its front wing, four struts and the bits";
  EXPECT_EQ(cache[0].name, "Carbody");
  // Every element has two entries, including slots that are empty: 3 * 2 = 6, though only slot 0
  // was filled.
  EXPECT_EQ(cache[0].blocks.size(), 6u) << "two slots for each of three elements";
  for (const char* name : lent) EXPECT_EQ(mesh(ghost, name)->GetElement(0).GetRenderStateBlock(0), nullptr) << name;

  gxCarCloneStateBlocks(car, ghost);
  for (const char* name : lent) {
    qlMeshSurface* from = mesh(car, name);
    qlMeshSurface* to = mesh(ghost, name);
    // The elements are paired by index, so both cars' surfaces need the same number of them, as
    // they have when built from the same tree.
    for (int e = 0; e < to->GetElementCount(); ++e) {
      void* copy = to->GetElement(e).GetRenderStateBlock(0);
      ASSERT_NE(copy, nullptr) << name;
      EXPECT_NE(copy, from->GetElement(e).GetRenderStateBlock(0)) << name << ": a copy, not the other car's block";
      EXPECT_EQ(to->GetElement(e).GetRenderStateBlock(1), nullptr) << name << ": nothing where the other car has none";
    }
  }
  qlMeshElement& rearWing = mesh(ghost, "RWing")->GetElement(0);
  EXPECT_EQ(rearWing.GetRenderStateBlock(0), own[&rearWing]);

  gxCarAttachStateBlocks(ghost, cache);
  // The last walk covers the whole car, so it also shows that the wheels and the rear wing still
  // have the blocks they began with.
  for (qlSceneNode* n = ghost; n; n = qlSceneUtil::GetNextInTreeTraversal(ghost, n))
    if (qlMeshSurface* m = dynamic_cast<qlMeshSurface*>(n))
      for (int e = 0; e < m->GetElementCount(); ++e)
        EXPECT_EQ(m->GetElement(e).GetRenderStateBlock(0), own[&m->GetElement(e)]) << m->GetName();
}

}  // namespace
