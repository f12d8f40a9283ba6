// Brake disc colours and blur, finding the disc element, and the projected
// shadow's darkness, light threshold and coverage.
#include <gtest/gtest.h>

#include <cmath>

#include "careffects_fixture.h"
#include "environment/RE_BrakeDisc.h"
#include "environment/RE_CarProjectedShadow.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_Texture.h"

namespace {

// One temperature and the red, green and blue expected for it. Alpha has no field because the test
// expects 1 for each row.
struct DiscCase {
  float t;
  float r, g, b;
};

TEST(BrakeDisc, ColourFollowsTemperature) {
  const DiscCase cases[] = {
      {20.0f, 0.09f, 0.09f, 0.09f},     {100.0f, 0.09f, 0.09f, 0.09f},
      {175.0f, 0.545f, 0.091f, 0.045f}, {250.0f, 1.0f, 0.092f, 0.0f},
      {275.0f, 1.0f, 0.255f, 0.0f},     {300.0f, 1.0f, 0.418f, 0.0f},
      {900.0f, 1.0f, 0.418f, 0.0f},
  };
  for (const DiscCase& c : cases) {
    const qlColor colour = reBrakeDisc::BrakeColourFromTemperature(c.t);
    EXPECT_NEAR(colour.r, c.r, 1e-5f) << c.t;
    EXPECT_NEAR(colour.g, c.g, 1e-5f) << c.t;
    EXPECT_NEAR(colour.b, c.b, 1e-5f) << c.t;
    EXPECT_FLOAT_EQ(colour.a, 1.0f);
  }
}

TEST(BrakeDisc, FoundByTextureNameOrYellowAndGlowsOnUpdate) {
  qlTexture disc("disc", "disc"), rim("RIM", "RIM");
  qlMeshSurface plain;
  plain.AppendElement(qlMaterial(), &rim);
  // Orange, with green at 0.5, must not pass for yellow, and the null texture leaves the colour as
  // the only thing to match.
  plain.AppendElement(qlMaterial(qlColor(1, 0.5f, 0, 1), 0), nullptr);
  EXPECT_EQ(reBrakeDisc::CreateBrakeDisc(&plain), nullptr);

  qlMeshSurface named;
  named.AppendElement(qlMaterial(), &rim);
  named.AppendElement(qlMaterial(), &disc);
  reBrakeDisc* d = reBrakeDisc::CreateBrakeDisc(&named);
  ASSERT_NE(d, nullptr);
  reCarEffectsWheel wheel;
  // 250 is the knee of the colour ramp, where green is 0.092 against 0.09 when cold, so the checks
  // below can tell an updated disc from a cold one.
  wheel.brakeTemperature = 250.0f;
  d->UpdateDisc(&wheel);
  EXPECT_FLOAT_EQ(d->GetColour().g, 0.092f);
  EXPECT_FLOAT_EQ(d->GetBehaviour().m_colour.g, 0.092f);
  d->UpdateDisc(nullptr);  // no wheel state: unchanged
  EXPECT_FLOAT_EQ(d->GetColour().g, 0.092f);
  delete d;

  qlMeshSurface yellow;
  yellow.AppendElement(qlMaterial(qlColor(1, 1, 0, 1), 0), nullptr);
  reBrakeDisc* y = reBrakeDisc::CreateBrakeDisc(&yellow);
  EXPECT_NE(y, nullptr);
  delete y;
}

TEST(BrakeDisc, BlursOnlyHotAndInTheDark) {
  struct Case {
    float daylight, t;
    bool blur;
  };
  // Each refused row fails for its own reason: 0.8 is too light at a heat that blurs in the first
  // row, and 150 is too cool at the same 0.5 daylight. The blur comes first, so the later rows
  // also show one disc dropping it again.
  const Case cases[] = {{0.5f, 200.0f, true}, {0.8f, 200.0f, false}, {0.5f, 150.0f, false}, {1.0f, 300.0f, false}};
  qlTexture disc("DISC", "DISC");
  qlMeshSurface surface;
  surface.AppendElement(qlMaterial(), &disc);
  reBrakeDisc* d = reBrakeDisc::CreateBrakeDisc(&surface);
  ASSERT_NE(d, nullptr);
  for (const Case& c : cases) {
    TestEnvironment e;
    e.daylight = c.daylight;
    reEnvironmentLink::Install(&e);
    reCarEffectsWheel wheel;
    wheel.brakeTemperature = c.t;
    d->UpdateDisc(&wheel);
    // The environment is a local of this loop pass, so it has to be uninstalled before it goes out
    // of scope.
    reEnvironmentLink::Uninstall(&e);
    EXPECT_EQ(d->GetBlur(), c.blur) << c.daylight << " " << c.t;
  }
  delete d;
}

// Replaces the draw and light hooks with recorders. The base SetUp has to run first, because it
// saves both hooks before they are overwritten here.
class ShadowTest : public CarEffectsTest {
 protected:
  void SetUp() override {
    CarEffectsTest::SetUp();
    restore(m_enableProjectedCarShadow);
    m_enableProjectedCarShadow = 1;
    s_projected = 0;
    // A lambda can become a plain function pointer only if it captures nothing, which is why the
    // count and the darkness are static members.
    reCarRenderHooks::s_renderProjectedShadow = [](const mlVector3D&, const mlMatrix4x4&, float darkness) {
      ++s_projected;
      s_darkness = darkness;
    };
    reCarRenderHooks::s_getLightDirection = [](mlVector3D* d) {
      *d = mlVector3D(0.5f, 0.2f, -1.0f);
      return true;
    };
  }
  static int s_projected;
  static float s_darkness;
};
int ShadowTest::s_projected = 0;
float ShadowTest::s_darkness = 0.0f;

TEST_F(ShadowTest, DarknessFollowsIlluminationAboveItsThreshold) {
  reCarProjectedShadow shadow(Key());
  // The threshold itself is excluded: 0.3 draws nothing, while 0.31 draws with a darkness of 0.3 *
  // 0.31 = 0.093.
  const float lit[] = {0.0f, 0.3f, 0.31f, 0.6f, 1.0f};
  for (float i : lit) {
    car.illumination = i;
    s_projected = 0;
    EXPECT_EQ(shadow.Render(), i > 0.3f) << i;
    EXPECT_EQ(s_projected, i > 0.3f ? 1 : 0) << i;
    if (i > 0.3f) EXPECT_NEAR(s_darkness, 0.3f * i, 1e-6f);
  }
  // The illumination is still 1.0 from the last pass, so only the switch can stop this draw.
  m_enableProjectedCarShadow = 0;  // the race default
  EXPECT_FALSE(shadow.Render());
}

TEST_F(ShadowTest, TextureCoversEightMetresAroundTheCar) {
  car.matrix.row[3] = mlVector3D(100, 50, 0);
  reCarProjectedShadow shadow(Key());
  // 229.16 is 4 / tan(1 degree): from that distance a view two degrees wide spans eight metres.
  EXPECT_NEAR(shadow.GetCameraDistance(), 229.16f, 0.01f);
  ASSERT_TRUE(shadow.Render());
  const mlMatrix4x4& p = shadow.GetLastProjection();
  const mlMatrix3x4& cam = shadow.GetCameraToWorld();
  // Dividing by w turns the projected point into texture-plane coordinates, with 0 at the centre
  // and 1 or -1 at an edge.
  const auto project = [&](const mlVector3D& w, float* x, float* y) {
    const mlVector4D q = p.TransformVector(mlVector4D(w.x, w.y, w.z, 1.0f));
    *x = q.x / q.w;
    *y = q.y / q.w;
  };
  float x, y;
  project(mlVector3D(100, 50, 0), &x, &y);
  EXPECT_NEAR(x, 0.0f, 1e-3f);
  EXPECT_NEAR(y, 0.0f, 1e-3f);
  // Four metres across the light, either side, reach the texture's edges.
  project(mlVector3D(100, 50, 0) + cam.row[1] * 4.0f, &x, &y);
  // The sum lets the camera's side axis land on either x or y: at the middle of an edge one is 1
  // and the other 0.
  EXPECT_NEAR(std::fabs(x) + std::fabs(y), 1.0f, 0.01f);
  project(mlVector3D(100, 50, 0) - cam.row[1] * 4.0f, &x, &y);
  EXPECT_NEAR(std::fabs(x) + std::fabs(y), 1.0f, 0.01f);
}

}  // namespace
