// A car's rear light on the screen, drawn by the console device into the
// host GS: from behind on a wet track its red reflection on the road below
// it, the picture around it left as it was; in the dry nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneDatabase.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "environment/GX_WorldEnvironment.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_Corona.h"
#include "foundation/ML_Quaternion.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/display/display_test_util.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_Viewport.h"
#include "platform/gs/gs_png.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_Shaders.h"
#include "tests/z8_restore.h"

extern uint8_t g_reEnableBrakeLightCoronaReflection;

namespace {

constexpr int c_blpSide = 128;

class BlpWorld : public reWorldEnvironment {
 public:
  BlpWorld() : reWorldEnvironment(false) {}
  float GroundWetness() const override { return 1.0f; }
  float GetSkyState() const override { return 1.0f; }
  bool IsDry() const override { return dry; }
  bool dry = false;
};

mlVector3D s_blpCarAt(0.0f, 0.0f, 0.0f);
const reCarPhysics* const c_blpCar = reinterpret_cast<const reCarPhysics*>(&s_blpCarAt);

bool BlpCar(const reCarPhysics* car, reCarEffectsCar* out) {
  if (car != c_blpCar) return false;
  out->matrix = mlMatrix3x4(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), s_blpCarAt);
  return true;
}

// The road: flat at height 0.
class BlpRoad : public plCollisionSceneDatabase {
 public:
  bool HasHeightTest() override { return true; }
  bool GetHeightAboveGround(plHeightMapResult& r, const mlVector3D& p, int hint) override {
    r.m_height = p.z;
    r.m_normal = mlVector3D(0.0f, 0.0f, 1.0f);
    r.m_material = nullptr;
    r.m_surfaceType = 8;
    r.m_areaHint = hint;
    return true;
  }
};

class BrakeLightPicture : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    SelectMode(qlPS2DisplayMode_640x448_NTSC);
    UseScheme(new qlDefaultRenderScheme(c_blpSide, c_blpSide, 32, 24));
    restore(g_ps2StateBlocksEnabled)(g_ps2CurrentTanHalfFOV)(g_ps2CurrentAspectRatio)(reCarRenderHooks::s_getCar)(
        reRenderingInfo::s_viewIDEnabled)(g_reEnableBrakeLightCoronaReflection)(
        reBrakeLightCoronaSet::s_brakeLightStateBlock)(reBrakeLightCoronaSet::s_reflectionStateBlock)(
        reBrakeLightCoronaSet::s_reflectionTexture)(g_reIsCarCoronaSet);
    reCarRenderHooks::s_getCar = &BlpCar;
    g_ps2CurrentTanHalfFOV = 0.5f;
    g_ps2CurrentAspectRatio = 1.0f;
    world = new BlpWorld;
    viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, float(c_blpSide), float(c_blpSide)));
    scene = new qlScene;
    camera = new qlCamera;
    camera->SetFieldOfView(2.0f * 26.565051f);  // tan of the half angle 0.5
    camera->SetParent(scene, c_qlSceneNodeInsertTail);
    camera->SetClipRange(0.5f, 1000.0f);
    // 12 m behind the rear light and 1 m above it, looking along the car.
    camera->SetPosition(reCarCoronaSet::c_rearLight + mlVector3D(-12.0f, 0.0f, 1.0f));
    display.SetCamera(camera);
    display.SetViewport(&viewport);
    node = new reCarCoronaSet;
    node->ScanGeometryInfo(nullptr);
    node->Startup(c_blpCar);
    reCoronaDefinition* d = node->GetBrakeLightSet()->GetDefinition();
    d->m_colour = 0xFFFF1A0Au;
    // A glow of our own: white, opaque in the middle, fading to the rim.
    halo = new qlTextureNative_Playstation2(32, 32, 32);
    uint32_t* q = halo->BitmapImageData();
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const float dx = (float(x) - 15.5f) / 16.0f, dy = (float(y) - 15.5f) / 16.0f;
        const float r = std::sqrt(dx * dx + dy * dy);
        const uint32_t a = r < 0.5f ? 0x80u : r < 1.0f ? uint32_t(128.0f * (1.0f - r) / 0.5f) : 0u;
        q[y * 32 + x] = a << 24 | 0xFFFFFFu;  // GS order, alpha 0x80 full
      }
    d->m_texture = halo;
    d->m_reflectionColour = 0xFFFF3A1Eu;
    reBrakeLightCoronaSet::s_reflectionTexture = halo;
    ground = new BlpRoad;
    plCollisionScene::RegisterDatabase(ground);
    g_reEnableBrakeLightCoronaReflection = 1;
    {
      z8Restore compiling;
      compiling(g_ps2StateBlocksEnabled);
      g_ps2StateBlocksEnabled = true;
      Frame([&] {
        qlSceneOptimiserInfo info;
        info.flags = 0x200;
        reCoronaManager::s_instance->Optimise(info);
      });
    }
  }
  void TearDown() override {
    delete node;
    delete scene;
    reBrakeLightCoronaSet::DeleteStateBlocks();
    reCoronaManager::DeleteCoronaManager();
    delete world;
    plCollisionScene::DeregisterDatabase(ground);
    delete ground;
    restore.Now();
    delete halo;
    DisplayTest::TearDown();
  }
  // One frame of the manager over a grey field, read back from the frame.
  Picture Draw() {
    qlRenderSurface* target = nullptr;
    for (int pass = 0; pass < 2; ++pass) Frame([&] {
      target = device->GetRenderTarget();
      device->SetRenderOption(static_cast<qlRenderOption>(3), false);  // no scene fog here
      reCoronaManager::s_instance->Update();
      node->Update();
      node->Render();
      reRenderingInfo info(&display, scene, 0, 5, 0, false);
      mlMatrix4x4 p;
      p[0] = mlVector4D(1.0f / g_ps2CurrentTanHalfFOV, 0, 0, 0);
      p[1] = mlVector4D(0, 1.0f / g_ps2CurrentTanHalfFOV, 0, 0);
      p[2] = mlVector4D(0, 0, 1, 1);
      p[3] = mlVector4D(0, 0, 0, 0);
      device->SetTransform(static_cast<qlRenderTransformState>(2), p);
      device->SetTransformModelToCamera(info.GetWorldToView(), 0);
      reCoronaManager::s_instance->Render();
      drawn = node->GetBrakeLightSet()->GetSpritesDrawn();
    });
    Frame(nullptr);
    gsFlush();
    Picture pic;
    pic.width = pic.height = c_blpSide;
    const uint32_t fbp = uint32_t(target->GetMemoryRange().start / 256);
    for (int y = 0; y < c_blpSide; ++y)
      for (int x = 0; x < c_blpSide; ++x) pic.px.push_back(0xFF000000u | gsReadPixel(GS_PSMCT32, fbp, 2, x, y));
    if (const char* dir = std::getenv("Z8_CORONA_PNG")) {
      const std::string name = std::string(dir) + "/" +
                               testing::UnitTest::GetInstance()->current_test_info()->name() + (world->dry ? "_dry" : "_wet") + ".png";
      gsPngWrite(name.c_str(), pic.px.data(), pic.width, pic.height);
    }
    return pic;
  }
  static int Red(uint32_t p) { return int(p & 0xFF); }
  static int Green(uint32_t p) { return int(p >> 8 & 0xFF); }
  static int Blue(uint32_t p) { return int(p >> 16 & 0xFF); }

  z8Restore restore;
  BlpWorld* world = nullptr;
  qlScene* scene = nullptr;
  qlCamera* camera = nullptr;
  qlViewport viewport;
  qlSceneDisplay display;
  reCarCoronaSet* node = nullptr;
  int drawn = 0;
  qlTextureNative_Playstation2* halo = nullptr;
  plCollisionSceneDatabase* ground = nullptr;
};

TEST_F(BrakeLightPicture, InTheWetTheRearLightShinesRedOnTheRoadBelowIt) {
  const Picture wet = Draw();
  ASSERT_EQ(drawn, 1) << "the glow was sent";
  // The light lies 1 m below the eye at 12 m: 64 (1 + (1/12) / 0.5) from
  // the top, in the middle across. Its mirror image in the wet film lies
  // 1.64 m below the eye: row 81.5, the streak reaching down from there.
  const float lightRow = c_blpSide / 2 * (1.0f + (1.0f / 12.0f) / 0.5f);
  int bestX = 0, bestY = 0, best = 0, reddish = 0;
  for (int y = 0; y < c_blpSide; ++y)
    for (int x = 0; x < c_blpSide; ++x) {
      const uint32_t p = wet.At(x, y);
      if (Red(p) > best) {
        best = Red(p);
        bestX = x;
        bestY = y;
      }
      reddish += Red(p) > 40 && Red(p) > 3 * Green(p) && Red(p) > 3 * Blue(p);
    }
  const uint32_t brightest = wet.At(bestX, bestY);
  EXPECT_GT(best, 100) << std::hex << brightest;
  EXPECT_GT(Red(brightest), 3 * Green(brightest)) << "red, not white";
  EXPECT_GT(Red(brightest), 3 * Blue(brightest));
  EXPECT_NEAR(bestX, c_blpSide / 2, 2);
  EXPECT_GT(float(bestY), lightRow + 3.0f) << "on the road below the light";
  EXPECT_LT(bestY, 96);
  // A narrow streak: some tens of pixels, not a wash over the picture.
  EXPECT_GT(reddish, 15);
  EXPECT_LT(reddish, 120);
  EXPECT_EQ(Red(wet.At(4, 4)), 0) << "the picture away from it as it was";
  world->dry = true;
  const Picture dry = Draw();
  int redInDry = 0;
  for (uint32_t p : dry.px) redInDry = std::max(redInDry, Red(p));
  EXPECT_LT(redInDry, 8) << "nothing on a dry track";
}

// The glow itself, through the race's track group as the late track group
// draws it: a soft red disc on the light, the disc texture's fading rim.
TEST_F(BrakeLightPicture, FromBehindTheGlowIsASoftRedDiscOnTheLight) {
  z8Restore groups;
  groups(g_carShaderGroup)(g_ghostShaderGroup)(g_trackShaderGroup);
  reRegisterRaceShaders();
  reBuildRaceShaderGroups();
  device->LoadShaderGroup(*g_trackShaderGroup);
  node->GetBrakeLightSet()->SetDrawFlags(reBrakeLightCoronaSet::Draw_Sprite);
  const Picture pic = Draw();
  reDeleteRaceShaderGroups();
  ASSERT_EQ(drawn, 1);
  const float lightRow = c_blpSide / 2 * (1.0f + (1.0f / 12.0f) / 0.5f);
  int bestX = 0, bestY = 0, best = 0, lit = 0, faint = 0;
  for (int y = 0; y < c_blpSide; ++y)
    for (int x = 0; x < c_blpSide; ++x) {
      const uint32_t p = pic.At(x, y);
      if (Red(p) > best) {
        best = Red(p);
        bestX = x;
        bestY = y;
      }
      lit += Red(p) > 16;
      faint += Red(p) > 16 && Red(p) < best / 2;
    }
  const uint32_t brightest = pic.At(bestX, bestY);
  EXPECT_GT(best, 160) << std::hex << brightest;
  EXPECT_GT(Red(brightest), 4 * Green(brightest)) << "red, not white";
  EXPECT_GT(Red(brightest), 4 * Blue(brightest));
  EXPECT_NEAR(bestX, c_blpSide / 2, 3);
  EXPECT_NEAR(float(bestY), lightRow, 4.0f);
  // A disc some pixels across, not a square filling its corners nor a dot.
  EXPECT_GT(lit, 30);
  EXPECT_LT(lit, 400);
  EXPECT_GT(faint, 8) << "a rim fading out";
  const int r = 7;
  EXPECT_LT(Red(pic.At(bestX + r, bestY + r)), best / 3) << "the square's corner stays dark";
  EXPECT_EQ(Red(pic.At(4, 4)), 0);
}

}  // namespace
