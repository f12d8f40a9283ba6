// Texture shadows: the seven quads under a car, the ones a damaged car
// leaves out, where the shadow sits and how dark it is; the projected
// shadow's receivers.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "metagame/MG_Options.h"
#include "race/RE_TrackSector.h"
#include "racerender/RE_CarShadowManager.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_SceneDisplay.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureRenderSurface.h"
#include "tests/racerender/race_device_double.h"
#include "tests/racerender/carmodel/car_model_fixture.h"

namespace {

// Field order differs from the draw call, which passes the colour before u and v. Both
// PrimitiveAddTriStripVertex overloads therefore have to reorder their arguments when they fill
// this aggregate.
struct Vertex {
  float x, y, z, u, v;
  uint32_t colour;
};

// Keeps every strip it is drawn, and the render states set.
class ShadowDevice : public qlRenderDeviceBase, public qlRenderDevicePrimitive {
 public:
  qlRenderDevicePrimitive* GetPrimitiveRenderer() override { return this; }
  // The state's number indexes a plain array of 32 with no bounds check, so a state numbered 32 or
  // higher would write past it.
  void SetRenderState(qlRenderState s, int v) override { states[int(s)] = v; }
  int GetRenderState(qlRenderState s) override { return states[int(s)]; }
  void PrimitiveStartSpriteSet() override {}
  void PrimitiveEndSpriteSet() override {}
  void PrimitiveAddSpriteVertex(const mlVector3D&, uint32_t, float) override {}
  void PrimitiveAddSpriteVertex(float, float, float, uint32_t, float) override {}
  void PrimitiveStartTriStripSet() override {}
  // Opens a new strip that the vertex calls append to through strips.back(). A vertex added before
  // any strip has started would hit back() on an empty vector.
  void PrimitiveStartTriStrip() override { strips.emplace_back(); }
  void PrimitiveEndTriStripSet() override {}
  void PrimitiveAddTriStripVertex(const mlVector3D& p, uint32_t c, float u, float v) override {
    strips.back().push_back(Vertex{p.x, p.y, p.z, u, v, c});
  }
  void PrimitiveAddTriStripVertex(float x, float y, float z, uint32_t c, float u, float v) override {
    strips.back().push_back(Vertex{x, y, z, u, v, c});
  }
  // Zero-initialised, so a state that reads 0 after a render is back at the value the render
  // found.
  int states[32] = {};
  std::vector<std::vector<Vertex>> strips;
};

class Sky : public reEnvironmentLink {
 public:
  float GetSkyState() const override { return sky; }
  float GroundWetness() const override { return 0.0f; }
  bool IsDry() const override { return true; }
  float GetRainIntensity() const override { return 0.0f; }
  mlVector3D GetWindDirection() const override { return mlVector3D(1, 0, 0); }
  float GetDaylightFactor() const override { return 1.0f; }
  float GetCarReflectivityFactor() const override { return 1.0f; }
  qlSceneNode* GetSkyNode() const override { return nullptr; }
  void Initialise(qlSceneNode*) override {}
  float sky = 0.0f;
};

// Runs one real car against a shadow manager, with the sky, the options and the device all held as
// members. A test changes one of them and calls Draw() to count the strips that come out, or calls
// Prepare() on the shadow to look at its transform, colour and quad flags without drawing.
class CarShadowTest : public CarModelTest {
 protected:
  void SetUp() override {
    CarModelTest::SetUp();
    // The old pointer is saved before it is replaced, because options is a member of this fixture
    // and the global must not keep pointing at it once the test is over.
    restore(mgGameModeOptions::s_instance);
    mgGameModeOptions::s_instance = &options;
    options.m_ghostCar = 1;
    reEnvironmentLink::Install(&sky);
    // The manager has to exist before the car starts: starting one car is expected to leave
    // exactly one shadow in it, which the next lines check. A failed ASSERT here also keeps the
    // test body from running with a null shadow.
    shadows.reset(new reCarShadowManager());
    car = StartCar();
    ASSERT_EQ(shadows->GetShadowCount(), 1);
    shadow = dynamic_cast<gxCarTextureShadow*>(shadows->GetShadow(0));
    ASSERT_NE(shadow, nullptr);
  }
  void TearDown() override {
    // The manager goes first, while the sky link is still installed and the car, which the base
    // fixture owns, is still alive.
    shadows.reset();
    reEnvironmentLink::Uninstall(&sky);
    CarModelTest::TearDown();
  }
  int Draw() {
    // Clearing first makes the result the number of quads drawn by this one Render call, since
    // each quad is a strip of its own.
    device.strips.clear();
    shadows->Render();
    return static_cast<int>(device.strips.size());
  }

  ShadowDevice device;
  Sky sky;
  mgGameModeOptions options;
  std::unique_ptr<reCarShadowManager> shadows;
  gxCarModel* car = nullptr;
  gxCarTextureShadow* shadow = nullptr;
};

TEST_F(CarShadowTest, EachQuadIsAMirroredStripOfSixVertices) {
  // The body: corners (-2.1, 0.75) and (2.5, 0), texture (0.51, 0.99) to (0.99, 0.01).
  const gxCarTextureShadow::gxQuad& body = shadow->GetQuad(gxCarTextureShadow::Quad_Body);
  // Even vertices lie at x = -2.1 and odd ones at x = 2.5, while y steps 0.75, 0, -0.75 in pairs.
  // Six vertices give four triangles, two on each side of the centre line.
  const float x[6] = {-2.1f, 2.5f, -2.1f, 2.5f, -2.1f, 2.5f}, y[6] = {0.75f, 0.75f, 0, 0, -0.75f, -0.75f};
  // u runs 0.51, 0.99, 0.51 across the car, so both sides read the same half image, mirrored about
  // y = 0. v depends only on the end of the car: 0.99 at x = -2.1 and 0.01 at x = 2.5.
  const float u[6] = {0.51f, 0.51f, 0.99f, 0.99f, 0.51f, 0.51f}, v[6] = {0.99f, 0.01f, 0.99f, 0.01f, 0.99f, 0.01f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(body.position[i].x, x[i]) << i;
    EXPECT_FLOAT_EQ(body.position[i].y, y[i]) << i;
    EXPECT_EQ(body.position[i].z, 0.0f);
    EXPECT_FLOAT_EQ(body.uv[i].x, u[i]) << i;
    EXPECT_FLOAT_EQ(body.uv[i].y, v[i]) << i;
  }
  // The rear-right wheel: centre (-1.55, -0.72), corners 0.35 either way, 0.25 to one side.
  const gxCarTextureShadow::gxQuad& rr = shadow->GetQuad(gxCarTextureShadow::Quad_WheelRR);
  // Vertices 0 and 5 are opposite corners. In x, -1.55 - 0.35 = -1.9 and -1.55 + 0.35 = -1.2; in
  // y, -0.72 + 0.25 = -0.47 and -0.72 - 0.25 = -0.97.
  EXPECT_FLOAT_EQ(rr.position[0].x, -1.9f);
  EXPECT_FLOAT_EQ(rr.position[0].y, -0.47f);
  EXPECT_FLOAT_EQ(rr.position[5].x, -1.2f);
  EXPECT_FLOAT_EQ(rr.position[5].y, -0.97f);
}

TEST_F(CarShadowTest, AllQuadsAreDrawnUnderAWholeCarAndDamageLeavesItsPartsOut) {
  // The count falls step by step because the damage adds up: 7 quads, 6 without the rear-left
  // wheel, then 4 once both wings are gone too.
  EXPECT_EQ(Draw(), 7);
  EXPECT_EQ(device.states[8], 0) << "the pixel blend is put back";
  car->GetGameWheel(CarWheel_RL)->SetAttachedToCar(false);
  EXPECT_EQ(Draw(), 6);
  car->GetCar()->GetPhysics()->m_frontWingDamage.m_lost = true;
  car->GetCar()->GetPhysics()->m_rearWingDamage.m_lost = true;
  EXPECT_EQ(Draw(), 4);
  bool drawn[gxCarTextureShadow::Quad_Count];
  mlTransform t;
  uint32_t colour;
  // Prepare makes the same choice that Render draws from and reports it per quad, so the flags
  // show which parts went missing and not just how many. The transform and colour are filled in as
  // well but don't matter here.
  ASSERT_TRUE(shadow->Prepare(&t, &colour, drawn));
  EXPECT_FALSE(drawn[gxCarTextureShadow::Quad_WheelRL]);
  EXPECT_TRUE(drawn[gxCarTextureShadow::Quad_WheelRR]);
  EXPECT_FALSE(drawn[gxCarTextureShadow::Quad_FrontWing]);
  EXPECT_FALSE(drawn[gxCarTextureShadow::Quad_RearWing]);
}

TEST_F(CarShadowTest, FarHiddenAndOptionlessGhostCarsThrowNoShadow) {
  // Level 3 is the last one that still casts a texture shadow; level 4 drops all seven quads
  // together.
  car->SetLODLevel(4);
  EXPECT_EQ(Draw(), 0);
  car->SetLODLevel(3);
  EXPECT_EQ(Draw(), 7);
  car->SetShown(false);
  EXPECT_EQ(Draw(), 0);
  car->SetShown(true);
  // Being a ghost isn't enough to lose the shadow: it takes the ghost together with the option at
  // 0. With the option back at 1 the same car draws its seven quads again.
  car->SetForcedGhost(true);
  options.m_ghostCar = 0;
  EXPECT_EQ(Draw(), 0);
  options.m_ghostCar = 1;
  car->UpdateGhostOpacity(0.5f);
  car->UpdateRenderAsGhost(true);
  ASSERT_EQ(Draw(), 7);
  // Alpha is the top byte of the colour. The sky is left at 0, which gives the full 255, so an
  // opacity of 0.5 yields 127.5, cut down to 127.
  EXPECT_EQ(device.strips[0][0].colour >> 24, 127u) << "a ghost's shadow fades with it";
}

TEST_F(CarShadowTest, TheSkyDarkensTheShadowTo102AtItsFullest) {
  const struct {
    float sky;
    uint32_t alpha;
  } cases[] = {{0.0f, 255u}, {0.5f, 178u}, {1.0f, 102u}};
  for (const auto& c : cases) {
    sky.sky = c.sky;
    ASSERT_EQ(Draw(), 7);
    // Only alpha varies; red, green and blue stay at full white. Strip 3, vertex 2 is just a
    // sample from the middle of the set.
    EXPECT_EQ(device.strips[3][2].colour, (c.alpha << 24) | 0xFFFFFFu) << c.sky;
  }
}

TEST_F(CarShadowTest, NearCarsLieOnTheWheelsGroundAndFartherOnesFollowTheCar) {
  reCarPhysics* physics = car->GetCar()->GetPhysics();
  // The car's own height of 1.0 is kept well away from the contact heights below, so the resulting
  // z tells which of the two the shadow was placed from.
  car->SetPosition(mlVector3D(10.0f, 20.0f, 1.0f));
  for (int i = 0; i < 4; ++i) {
    reCarWheelState* w = physics->GetWheel(i);
    w->m_inContact = true;
    // Wheels 1 and 3 get a normal leaning in y, about 0.196 once normalised, and wheels 0 and 2 a
    // vertical one. The mean leans by roughly 0.098, comfortably above the 0.05 tested below.
    w->m_groundNormal = mlVector3D(0.0f, i % 2 ? 0.2f : 0.0f, 1.0f);
    w->m_groundNormal.Normalise();
    w->m_contactPoint = mlVector3D(0.0f, 0.0f, 0.2f + 0.1f * float(i));
  }
  bool drawn[gxCarTextureShadow::Quad_Count];
  mlTransform t;
  uint32_t colour;
  car->SetLODLevel(1);
  ASSERT_TRUE(shadow->Prepare(&t, &colour, drawn));
  // The contacts lie at 0.2, 0.3, 0.4 and 0.5, whose mean is 0.35; the further 0.05 lifts the
  // shadow clear of the ground.
  EXPECT_NEAR(t.GetTranslation().z, 0.35f + 0.05f, 1e-5f);
  const mlVector3D up = t.GetRotation().TransformVector(mlVector3D(0, 0, 1));
  EXPECT_GT(up.y, 0.05f) << "tilted to the mean wheel normal";
  car->SetLODLevel(2);
  ASSERT_TRUE(shadow->Prepare(&t, &colour, drawn));
  // From level 2 on the wheels are ignored: the height is the car's 1.0 plus the same 0.05, and
  // the up vector stays vertical although the wheels still report sloping ground.
  EXPECT_NEAR(t.GetTranslation().z, 1.05f, 1e-5f);
  EXPECT_NEAR(t.GetRotation().TransformVector(mlVector3D(0, 0, 1)).y, 0.0f, 1e-6f);
}

}  // namespace

namespace {

// A player's projected shadow: the track surfaces marked to receive it, one
// sector's set at a time, with a second state that darkens them by the
// shadow's texture.
class ProjectedShadowTest : public testing::Test {
 protected:
  void SetUp() override {
    zorMemoryManager_Startup();
    // These globals are changed by the managers and shaders under test, so they are saved before
    // anything is created. TearDown puts them back last, after the objects that use them are gone.
    restore(g_carShadowApplyTexture)(reShader_ProjectiveTexture::s_color)(
        reShader_ProjectiveTexture::s_projectionMatrix)(reShader_DualProjectiveTexture::s_projectionMatrix2)(
        qlMeshElement::s_activeStateBlock)(qlGeometrySet::s_activeShaderBlock);
    device.reset(new RaceDeviceDouble());
    sectors.reset(new reTrackSectorManager());
    // Two sectors 100 m apart along x, each 20 m square, clockwise seen
    // from above.
    for (float x0 : {-10.0f, 90.0f}) {
      reTrackSector* s = new reTrackSector();
      s->m_vertices[0] = mlVector2D(x0, -10);
      s->m_vertices[1] = mlVector2D(x0, 10);
      s->m_vertices[2] = mlVector2D(x0 + 20, 10);
      s->m_vertices[3] = mlVector2D(x0 + 20, -10);
      // The corners must all be set first, as the normals are worked out from them.
      s->CalculateNormals();
      sectors->AddTrackSector(s);
    }
    root.AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    // The road has two elements, so a test can see that only the first gets a receiver block. The
    // kerb stands beside it in the same sector but lacks the 0x100000 mark, and the far road lies
    // at x = 100, inside the second sector's span of 90 to 110.
    road = CarMesh("road", &root, mlVector3D(0, 0, 0), 2);
    road->AddAttributes(0x100000);
    kerb = CarMesh("kerb", &root, mlVector3D(1, 0, 0));
    far = CarMesh("far road", &root, mlVector3D(100, 0, 0));
    far->AddAttributes(0x100000);
    // A bound of 2 around each mesh's own origin keeps it well inside one 20 m sector, so no
    // surface can land in two lists.
    for (qlMeshSurface* m : {road, kerb, far}) m->SetBoundingVolume(qlBoundingVolume(mlVector3D(0, 0, 0), 2.0f));
  }
  void TearDown() override {
    while (qlSceneNode* c = root.GetFirstChild()) delete c;
    // Torn down in the reverse of the order they were made in: shadows before the sectors whose
    // lists they filled, and the device last.
    shadows.reset();
    sectors.reset();
    device.reset();
    restore.Now();
  }

  z8Restore restore;
  std::unique_ptr<RaceDeviceDouble> device;
  std::unique_ptr<reTrackSectorManager> sectors;
  std::unique_ptr<gxCarShadowManager> shadows;
  qlSceneNode root;
  qlMeshSurface* road = nullptr;
  qlMeshSurface* kerb = nullptr;
  qlMeshSurface* far = nullptr;
};

TEST_F(ProjectedShadowTest, ReceiversGetADarkeningStateOfTheirOwnOrMagentaWhenDebugging) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug receivers" : "shadow receivers");
    device->log.clear();
    // reset builds the new manager before it destroys the old one, so in the second pass both
    // exist for a moment. The log was cleared just above, so one surface creation is all this pass
    // may show.
    shadows.reset(new gxCarShadowManager());
    EXPECT_EQ(device->Lines("create"), std::vector<std::string>{"create surface 256x256 16 type 0"});
    // Set ahead of SetupProjectedShadows, because the receivers' state blocks are recorded during
    // that call and take their look from this flag.
    shadows->SetDebugReceivers(debug);
    shadows->SetupProjectedShadows(&root, nullptr, nullptr);
    // Comparing the whole list also shows that the second pass, on the same sectors, doesn't add
    // the road a second time.
    ASSERT_EQ(sectors->GetSector(0)->m_shadowList, std::vector<qlSceneNode*>{road}) << "marked surfaces only";
    ASSERT_EQ(sectors->GetSector(1)->m_shadowList, std::vector<qlSceneNode*>{far});
    const qlTexture* texture = debug ? nullptr : shadows->GetShadowSurface()->GetTexture();
    for (qlMeshSurface* m : {road, far}) {
      // Slot 1 holds the receiver look and slot 0 the normal one, so a surface can be drawn either
      // way without recording anything again.
      void* block = m->GetElement(0).GetRenderStateBlock(1);
      ASSERT_NE(block, nullptr) << m->GetName();
      EXPECT_EQ(device->recorded[block], texture) << "the shadow's texture, none for the flat debug colour";
      EXPECT_EQ(m->GetElement(0).GetRenderStateBlock(0), nullptr) << "the normal look stays";
    }
    EXPECT_EQ(road->GetElement(1).GetRenderStateBlock(1), nullptr) << "one block, on the first element";
    EXPECT_EQ(kerb->GetElement(0).GetRenderStateBlock(1), nullptr);
    // Subtracted from what lies below, or blended in flat.
    const std::vector<std::string> blend = device->Lines("state 8 ");
    ASSERT_FALSE(blend.empty());
    EXPECT_EQ(blend.back(), debug ? "state 8 2" : "state 8 12");
    // Setup must leave both active slots at 0, or whatever is drawn next would pick its blocks
    // from the receivers' slot.
    EXPECT_EQ(qlMeshElement::s_activeStateBlock, 0u);
    EXPECT_EQ(qlGeometrySet::s_activeShaderBlock, 0u);
  }
}

TEST_F(ProjectedShadowTest, AShadowDrawsOntoTheReceiversOfTheSectorUnderTheCar) {
  shadows.reset(new gxCarShadowManager());
  shadows->SetupProjectedShadows(&root, nullptr, nullptr);
  mlMatrix4x4 first = mlMatrix4x4Identity, second = mlMatrix4x4Identity;
  // One odd value in a different cell of each matrix lets the checks below tell which matrix
  // reached which shader.
  first.row[0].w = 2.0f;
  second.row[1].w = 3.0f;
  device->log.clear();

  // x = 95 falls within the second sector (90 to 110) and y = 2 within its -10 to 10, so sector
  // 1's list must be chosen. The 0.25 becomes the red, green and blue of the shader colour, with
  // alpha left at 1.
  shadows->RenderProjectedShadow(mlVector3D(95, 2, 0), first, second, 1, 0.25f);
  EXPECT_EQ(shadows->GetSceneDisplay()->GetNodeList(), &sectors->GetSector(1)->m_shadowList);
  EXPECT_EQ(reShader_ProjectiveTexture::s_color, qlColor(0.25f, 0.25f, 0.25f, 1.0f));
  EXPECT_EQ(reShader_ProjectiveTexture::s_projectionMatrix.row[0].w, 2.0f);
  EXPECT_EQ(reShader_DualProjectiveTexture::s_projectionMatrix2.row[1].w, 3.0f);
  EXPECT_EQ(device->Lines("state 24"), (std::vector<std::string>{"state 24 1", "state 24 0"})) << "put back";
  EXPECT_EQ(qlMeshElement::s_activeStateBlock, 0u);

  // Switched off, nothing is drawn onto the track.
  shadows->GetSceneDisplay()->SetNodeList(nullptr);
  g_carShadowApplyTexture = false;
  shadows->RenderProjectedShadow(mlVector3D(-5, 0, 0), first, second, 1, 0.5f);
  EXPECT_EQ(shadows->GetSceneDisplay()->GetNodeList(), nullptr);
  // The colour still changes to 0.5, so the switch skips drawing onto the track but not the shader
  // setup before it.
  EXPECT_EQ(reShader_ProjectiveTexture::s_color, qlColor(0.5f, 0.5f, 0.5f, 1.0f));
}

}  // namespace
