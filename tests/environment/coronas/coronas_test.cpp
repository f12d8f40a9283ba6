// Light types as the game reads and writes them, the corona manager's
// look-ups, and a car's rear light as a player sees it in the wet: a red glow
// from behind that fades with distance and angle, none in the dry, and its
// reflection only on the road.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneDatabase.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "environment/GX_WorldEnvironment.h"
#include "environment/RE_AeroEffects.h"
#include "environment/RE_CarEffects.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_Corona.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Quaternion.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_DisplayListManager.h"
#include "tests/environment/effects_device_double.h"
#include "tests/z8_restore.h"

extern uint8_t g_reEnableBrakeLightCoronaReflection;

namespace {

std::string CoronaFile(int version, const char* type, const char* texture = "") {
  return std::string("{\n\tVersion           ") + std::to_string(version) +
         "\n\tCoronaSetType     " + type +
         "\n\tColour            ( 1 0.5 0.25 1 )"
         "\n\tReflectionColour  ( 0.75 0 0 0.5 )"
         "\n\tReflectionHeight  0.125"
         "\n\tRadius            0.5"
         "\n\tMinRadius         2"
         "\n\tMaxRadius         12"
         "\n\tShiftForward      0.75"
         "\n\tMaxDistance       500"
         "\n\tFullBrightness    100"
         "\n\tCaronaTexture     \"" + texture + "\"\n}\n";
}

reCoronaDefinition ReadDefinition(const std::string& text) {
  reCoronaDefinition d;
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  d.Serialise(s);
  return d;
}

TEST(CoronaDefinition, ReadsEveryFieldPackingTheColours) {
  const reCoronaDefinition d = ReadDefinition(CoronaFile(13, "Brake", "effects\\\\halo"));
  ASSERT_TRUE(d.m_versionRead);
  EXPECT_TRUE(d.m_name.empty());
  EXPECT_EQ(d.m_setType, 1);
  // Each channel times 255, truncated: 0.5 gives 127, 0.25 gives 63.
  EXPECT_EQ(d.m_colour, 0xFFFF7F3Fu);
  EXPECT_EQ(d.m_reflectionColour, 0x7FBF0000u);
  EXPECT_FLOAT_EQ(d.m_reflectionHeight, 0.125f);
  EXPECT_FLOAT_EQ(d.m_radius, 0.5f);
  EXPECT_FLOAT_EQ(d.m_minRadius, 2.0f);
  EXPECT_FLOAT_EQ(d.m_maxRadius, 12.0f);
  EXPECT_FLOAT_EQ(d.m_shiftForward, 0.75f);
  EXPECT_FLOAT_EQ(d.m_maxDistance, 500.0f);
  EXPECT_FLOAT_EQ(d.m_fullBrightness, 100.0f);
  EXPECT_EQ(d.m_runtime, 0);
  EXPECT_EQ(std::string(d.m_textureName.c_str()), "effects\\halo");
}

TEST(CoronaDefinition, SetTypeWordsGoByTheirFirstLetter) {
  const struct {
    const char* word;
    int type;
  } cases[] = {{"brake", 1}, {"Brake", 1}, {"B", 1}, {"BRAKELIGHT", 1}, {"Sprite", 0},
               {"s", 0},     {"Xenon", 2}, {"Other", 2}, {"3", 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(reCoronaDefinition::SetTypeFromWord(zorString(c.word)), c.type) << c.word;
    EXPECT_EQ(ReadDefinition(CoronaFile(13, c.word)).m_setType, c.type) << c.word;
  }
}

TEST(CoronaDefinition, TextureNamesGetThePlatformFolder) {
  const struct {
    const char* name;
    const char* platform;
  } cases[] = {{"", "effects\\PS2\\whitelighthalo"},
               {"effects\\halo", "effects\\PS2\\halo"},
               {"a\\b\\halo", "a\\PS2\\b\\halo"},
               {"halo", "PS2\\halo"}};
  for (const auto& c : cases)
    EXPECT_EQ(std::string(reCoronaDefinition::PlatformTextureName(zorString(c.name)).c_str()), c.platform) << c.name;
}

TEST(CoronaDefinition, AnotherVersionLeavesEveryFieldZeroWithOneWarning) {
  for (int version : {12, 14, 0}) {
    testing::internal::CaptureStdout();
    const reCoronaDefinition d = ReadDefinition(CoronaFile(version, "Brake", "halo"));
    const std::string out = testing::internal::GetCapturedStdout();
    SCOPED_TRACE(version);
    EXPECT_FALSE(d.m_versionRead);
    EXPECT_EQ(d.m_setType, 0);
    EXPECT_EQ(d.m_colour, 0u);
    EXPECT_EQ(d.m_reflectionColour, 0u);
    for (float f : {d.m_reflectionHeight, d.m_radius, d.m_minRadius, d.m_maxRadius, d.m_shiftForward, d.m_maxDistance,
                    d.m_fullBrightness})
      EXPECT_EQ(f, 0.0f);
    EXPECT_TRUE(d.m_textureName.empty());
    EXPECT_EQ(d.m_texture, nullptr);
    size_t warnings = 0;
    for (size_t at = out.find("reCoronaDefinition --"); at != std::string::npos;
         at = out.find("reCoronaDefinition --", at + 1))
      ++warnings;
    EXPECT_EQ(warnings, 1u) << out;
  }
}

TEST(CoronaDefinition, WrittenFileReadsBackExactly) {
  reCoronaDefinition d;
  d.m_setType = 1;
  d.m_colour = 0xFFFF1A0Au;
  d.m_reflectionColour = 0x80C8327Fu;
  d.m_reflectionHeight = -0.05f;
  d.m_radius = 0.35f;
  d.m_minRadius = 3.0f;
  d.m_maxRadius = 10.0f;
  d.m_shiftForward = 0.8f;
  d.m_maxDistance = 600.0f;
  d.m_fullBrightness = 150.0f;
  d.m_textureName = "effects\\whitelighthalo";
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    d.Serialise(s);
  }
  EXPECT_NE(out.Text().find("CaronaTexture"), std::string::npos);
  const reCoronaDefinition back = ReadDefinition(out.Text());
  ASSERT_TRUE(back.m_versionRead) << out.Text();
  EXPECT_EQ(back.m_setType, 1);
  EXPECT_EQ(back.m_colour, d.m_colour);
  EXPECT_EQ(back.m_reflectionColour, d.m_reflectionColour);
  EXPECT_EQ(back.m_reflectionHeight, d.m_reflectionHeight);
  EXPECT_EQ(back.m_maxDistance, d.m_maxDistance);
  EXPECT_EQ(back.m_fullBrightness, d.m_fullBrightness);
  EXPECT_EQ(back.m_textureName, d.m_textureName);
}

TEST(CoronaJitter, ZeroAtWholeNumbersAndSmallBetween) {
  for (float x : {0.0f, 1.0f, 2.0f, 17.0f}) EXPECT_EQ(reCorona::JitterEquation(x), 0.0f);
  float largest = 0.0f;
  for (int i = 0; i <= 1000; ++i) largest = std::fmax(largest, std::fabs(reCorona::JitterEquation(3.0f + i / 1000.0f)));
  EXPECT_GT(largest, 0.0f);
  EXPECT_LE(largest, 0.0075f * 0.25f);
}

// ---------------------------------------------------------------- in the race

class CoronaDevice : public EffectsDeviceDouble {
 public:
  // World to camera as the view set it; camera to screen a 90 degree lens
  // on a 640 x 448 picture, depth 2.
  void GetTransform(qlRenderTransformState s, mlMatrix4x4* out) override {
    if (int(s) == 1) {
      *out = worldToCamera;
      return;
    }
    *out = mlMatrix4x4(mlVector4D(320, 0, 0, 0), mlVector4D(0, -224, 0, 0), mlVector4D(2048, 2048, 2, 1),
                       mlVector4D(0, 0, 0, 0));
  }
  mlMatrix4x4 worldToCamera;
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo info;
    info.width = 640;
    info.height = 448;
    return info;
  }
  std::vector<std::string> Sprites() const { return Lines("sprite "); }
};

class CoronaWorld : public reWorldEnvironment {
 public:
  CoronaWorld() : reWorldEnvironment(false) {}
  float GroundWetness() const override { return wetness; }
  float GetSkyState() const override { return 1.0f; }
  bool IsDry() const override { return dry; }
  float wetness = 1.0f;
  bool dry = false;
};

// A flat ground at height 0 of one surface kind.
class FlatGround : public plCollisionSceneDatabase {
 public:
  bool HasHeightTest() override { return true; }
  bool GetHeightAboveGround(plHeightMapResult& r, const mlVector3D& p, int hint) override {
    r.m_height = p.z;
    r.m_normal = mlVector3D(0.0f, 0.0f, 1.0f);
    r.m_material = nullptr;
    r.m_surfaceType = surface;
    r.m_areaHint = hint + 1;
    return true;
  }
  int surface = 8;
};

mlVector3D s_carAt(100.0f, 50.0f, 0.0f);
const reCarPhysics* const c_car = reinterpret_cast<const reCarPhysics*>(&s_carAt);

bool CoronaCar(const reCarPhysics* car, reCarEffectsCar* out) {
  if (car != c_car) return false;
  out->matrix = mlMatrix3x4(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), s_carAt);
  return true;
}

class BrakeLights : public testing::Test {
 protected:
  void SetUp() override {
    restore(qlRenderDeviceBase::s_instance)(reCarRenderHooks::s_getCar)(reRenderingInfo::s_viewIDEnabled)(
        g_reEnableBrakeLightCoronaReflection)(reBrakeLightCoronaSet::s_brakeLightStateBlock)(
        reBrakeLightCoronaSet::s_reflectionStateBlock)(reBrakeLightCoronaSet::s_reflectionTexture)(
        reLightTrailSet::s_lightTrailStateBlock)(g_reIsCarCoronaSet);
    qlRenderDeviceBase::s_instance = &device;
    reCarRenderHooks::s_getCar = &CoronaCar;
    reRenderingInfo::SetViewIDEnabled(0, true);
    g_reEnableBrakeLightCoronaReflection = 0;
    world = new CoronaWorld;  // makes the corona manager, as the race's environment does
    viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
    scene = new qlScene;
    camera = new qlCamera;
    camera->SetParent(scene, c_qlSceneNodeInsertTail);
    camera->SetClipRange(1.0f, 1000.0f);
    camera->SetFieldOfView(90.0f);  // tan of the half angle 1
    display.SetCamera(camera);
    display.SetViewport(&viewport);
    node = new reCarCoronaSet;
    node->ScanGeometryInfo(nullptr);
    node->Startup(c_car);
    set = node->GetBrakeLightSet();
    ASSERT_NE(set, nullptr);
    // The light type as the disc gives it.
    reCoronaDefinition* d = set->GetDefinition();
    ASSERT_NE(d, nullptr);
    d->m_colour = 0xFFFF1A0Au;
    d->m_reflectionColour = 0xFFFF3A1Eu;
    reGetBrakeLightController()->InitialiseLightTrails();
  }
  void TearDown() override {
    delete node;
    delete scene;
    reCoronaManager::DeleteCoronaManager();
    delete world;
    if (ground) plCollisionScene::DeregisterDatabase(ground);
    delete ground;
  }
  // The camera `back` metres behind the rear light, turned `yaw` degrees
  // from the car's heading, a little above it.
  void Look(float back, float yaw) {
    const float a = yaw * 3.14159265f / 180.0f;
    const mlVector3D light = s_carAt + reCarCoronaSet::c_rearLight;
    camera->SetPosition(light + mlVector3D(-back * std::cos(a), -back * std::sin(a), 0.5f));
    camera->SetOrientation(mlQuaternion(mlAxis_Z, a));
  }
  // One frame as the race draws it: the car's node drawn, then the manager.
  void Frame() {
    device.log.clear();
    reCoronaManager::s_instance->Update();
    node->Update();
    node->Render();
    reRenderingInfo info(&display, scene, 0, 5, 0, false);
    device.worldToCamera = mlMatrix4x4(info.GetWorldToView());
    reCoronaManager::s_instance->Render();
  }
  uint32_t SpriteColour() const {
    const std::vector<std::string> s = device.Sprites();
    if (s.size() != 1) return 0;
    float x, y, z, size;
    unsigned colour;
    if (std::sscanf(s[0].c_str(), "sprite %g %g %g %x %g", &x, &y, &z, &colour, &size) != 5) return 0;
    return colour;
  }
  void Road(int surface) {
    ground = new FlatGround;
    ground->surface = surface;
    plCollisionScene::RegisterDatabase(ground);
    g_reEnableBrakeLightCoronaReflection = 1;
  }

  z8Restore restore;
  CoronaDevice device;
  CoronaWorld* world = nullptr;
  qlScene* scene = nullptr;
  qlCamera* camera = nullptr;
  qlViewport viewport;
  qlSceneDisplay display;
  reCarCoronaSet* node = nullptr;
  reBrakeLightCoronaSet* set = nullptr;
  FlatGround* ground = nullptr;
};

TEST_F(BrakeLights, TheCarSetPlacesOneRearLightAndOneController) {
  EXPECT_EQ(set->GetCoronaCount(), 1);
  EXPECT_EQ(set->GetActivation(), 4);
  EXPECT_FLOAT_EQ(set->GetCorona(0).position.x, -2.0551071f);
  EXPECT_FLOAT_EQ(set->GetCorona(0).position.z, 0.43020919f);
  reCarCoronaSet second;  // another car: the same controller
  reCoronaManager* m = reCoronaManager::s_instance;
  EXPECT_EQ(m->GetCoronaControllerCount(), 1);
  EXPECT_NE(m->GetCoronaController(reCoronaControllerType_BrakeLight, 0), nullptr);
  EXPECT_EQ(m->GetCoronaController(reCoronaControllerType_BrakeLight, 1), nullptr);
  EXPECT_EQ(m->GetCoronaController(reCoronaControllerType_Sprite, 0), nullptr);
  // The missing file's empty-named definition answers every name.
  const reCoronaDictionary* d = reCoronaDictionary::s_instance;
  EXPECT_EQ(d->GetDefinition(zorString("BrakeLight")), set->GetDefinition());
  EXPECT_EQ(d->GetDefinition(zorString("AnyLight")), set->GetDefinition());
  EXPECT_TRUE(g_reIsCarCoronaSet && g_reIsCarCoronaSet(*node));
  EXPECT_FALSE(g_reIsCarCoronaSet(*scene));
  // The sets go with their controller; the car's node only pointed at its set.
  delete node;
  node = nullptr;
  m->DeleteCoronaControllers();
  EXPECT_EQ(m->GetCoronaControllerCount(), 1);
  EXPECT_EQ(m->GetCoronaController(0), nullptr);
}

TEST_F(BrakeLights, SeenFromBehindARedGlowWhoseAlphaFollowsTheAngle) {
  // Near (apparent distance under the full-brightness 150): alpha 255 b,
  // b = 3.415 cos(yaw) - 2.415; between 45 and 70 degrees the sprite goes,
  // beyond 70 nothing at all.
  const struct {
    float yaw;
    int sprites;
  } cases[] = {{0, 1}, {20, 1}, {40, 1}, {44, 1}, {50, 0}, {65, 0}, {75, 0}, {180, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaw);
    Look(20.0f, c.yaw);
    Frame();
    ASSERT_EQ(int(device.Sprites().size()), c.sprites);
    if (!c.sprites) continue;
    const uint32_t colour = SpriteColour();
    EXPECT_EQ(colour & 0x00FFFFFFu, 0xFF1A0Au) << "the light type's red";
    const float b = 3.415f * std::cos(c.yaw * 3.14159265f / 180.0f) - 2.415f;
    EXPECT_NEAR(double(colour >> 24), 255.0 * b, 1.5);
  }
}

TEST_F(BrakeLights, DistantLightsFadeAndBeyondTheLimitGo) {
  // Apparent distance a = 1.428148 x distance (tan of the half angle 1);
  // from 150 to 600 the alpha falls linearly to nothing.
  const struct {
    float apparent;
    int alpha;  // -1: no sprite
  } cases[] = {{100, 255}, {149, 255}, {375, 127}, {555, 25}, {605, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.apparent);
    // The camera sits half a metre above the light.
    const float along = std::sqrt(std::pow(c.apparent / 1.428148f, 2.0f) - 0.25f);
    Look(along, 0.0f);
    Frame();
    if (c.alpha < 0) {
      EXPECT_TRUE(device.Sprites().empty());
      continue;
    }
    ASSERT_EQ(device.Sprites().size(), 1u);
    EXPECT_NEAR(double(SpriteColour() >> 24), double(c.alpha), 1.5);
    EXPECT_NEAR(set->GetCorona(0).apparentDistance, c.apparent, c.apparent * 1e-3f);
  }
}

TEST_F(BrakeLights, OnlyAWetTrackShowsThem) {
  Look(20.0f, 0.0f);
  const struct {
    bool dry;
    float wetness;
    int sprites;
  } cases[] = {{false, 1.0f, 1}, {false, 0.1f, 1}, {false, 0.09f, 0}, {false, 0.0f, 0}, {true, 1.0f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wetness);
    world->dry = c.dry;
    world->wetness = c.wetness;
    Frame();
    EXPECT_EQ(int(device.Sprites().size()), c.sprites);
  }
}

TEST_F(BrakeLights, ACarNotDrawnOrStoppedShowsNoLight) {
  Look(20.0f, 0.0f);
  Frame();
  ASSERT_EQ(device.Sprites().size(), 1u);
  // The model's node was not drawn this frame: the set stays suppressed.
  device.log.clear();
  reCoronaManager::s_instance->Update();
  {
    reRenderingInfo info(&display, scene, 0, 5, 0, false);
    reCoronaManager::s_instance->Render();
  }
  EXPECT_TRUE(device.Sprites().empty());
  node->Shutdown();
  Frame();
  EXPECT_TRUE(device.Sprites().empty());
}

TEST_F(BrakeLights, TheTrailFollowsTheLightInRed) {
  Look(20.0f, 0.0f);
  const reLightTrailSet& trails = set->GetTrails(0);
  ASSERT_EQ(trails.GetTrailCount(), 1);
  for (int i = 0; i < 3; ++i) {
    s_carAt.y += 0.5f;
    Frame();
  }
  EXPECT_EQ(trails.GetTrail(0).count, 3);
  qlPrimitiveVertex strip[14];
  ASSERT_EQ(trails.BuildStrip(0, strip, 14), 6);
  EXPECT_EQ(strip[0].colour & 0x00FFFFFFu, 0xFF0000u);
  EXPECT_EQ(set->GetTrails(1).GetTrailCount(), 0) << "a view not enabled has none";
  s_carAt.y = 50.0f;
}

TEST_F(BrakeLights, ReflectionsOnlyOnTheRoadAndScaledByTheWet) {
  Look(3.0f, 0.0f);  // close behind: its apparent distance under 5.4
  Frame();
  EXPECT_EQ(set->GetReflectionsDrawn(), 0) << "switched off with the track's reflection";
  Road(64);  // grass
  Frame();
  EXPECT_EQ(set->GetReflectionsDrawn(), 0);
  ground->surface = 8;
  world->wetness = 0.5f;
  Frame();
  ASSERT_EQ(set->GetReflectionsDrawn(), 1);
  const std::vector<std::vector<qlPrimitiveVertex>>& drawn = device.drawn;
  ASSERT_FALSE(drawn.empty());
  // Alpha 150 x wetness x brightness (1 from behind, close), the light
  // type's reflection colour.
  EXPECT_EQ(drawn.back()[0].colour, 0x4BFF3A1Eu);
  // Where the mirrored light is seen: on the wet film just over the road
  // (0.03 above the ground the lookup found, raised 0.0535), in front of
  // the camera and reaching no further than just past the light.
  const float lightX = s_carAt.x + reCarCoronaSet::c_rearLight.x;
  for (const qlPrimitiveVertex& v : drawn.back()) {
    EXPECT_NEAR(v.z, 0.0835f, 1e-4f);
    EXPECT_GT(v.x, lightX - 3.0f);
    EXPECT_LT(v.x, lightX + 0.5f);
  }
  // Each frame the light asked the height map (grass, then road) it kept
  // the next hint it was given.
  EXPECT_EQ(set->GetCorona(0).hint, 2);
  // Seen from the side (45 to 70 degrees): the reflection without the glow.
  Look(3.0f, 55.0f);
  Frame();
  EXPECT_TRUE(device.Sprites().empty());
  EXPECT_EQ(set->GetReflectionsDrawn(), 1);
}

TEST_F(BrakeLights, TheCarEffectsLinkMakesAndStartsTheCarSet) {
  reCarEffects effects;
  reCarEffectsLink* link = reCarEffectsLink::Get();
  ASSERT_EQ(link, &effects);
  reCarCoronaSet* made = link->CreateCarCoronaSet();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(link->GetCarCoronaSetNode(made), static_cast<qlSceneNode*>(made));
  link->ScanGeometryInfo(made, nullptr);
  link->StartupCoronas(made, c_car);
  ASSERT_NE(made->GetBrakeLightSet(), nullptr);
  EXPECT_NE(made->GetBrakeLightSet(), set);
  EXPECT_EQ(made->GetBrakeLightSet()->GetCoronaCount(), 1);
  EXPECT_EQ(reGetBrakeLightController()->GetSetCount(), 2);
  link->ShutdownCoronas(made);
  link->DestroyCarCoronaSet(made);
}

}  // namespace
