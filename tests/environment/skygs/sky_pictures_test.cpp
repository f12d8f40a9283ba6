// The sky as a player sees it, drawn by the console device into the host GS:
// the cloud dome and the haze ring towards the horizon, clear and overcast,
// and the sun's disc where its direction says.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "environment/GX_Sky.h"
#include "environment/GX_SkyRenderStates.h"
#include "environment/GX_Sun.h"
#include "environment/GX_WorldEnvironment.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "racerender/GX_TrackInfo.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/display/display_test_util.h"
#include "z8_restore.h"

namespace {

gxWeatherForecast s_picturesForecast;
gxWeatherForecast* PicturesForecast() { return &s_picturesForecast; }

constexpr int c_side = 128;
constexpr float c_pitch = 0.45f;  // the camera looks this far up (radians)
constexpr float c_tanHalfFov = 0.6f;

struct Rgb {
  double r = 0, g = 0, b = 0;
  double Brightness() const { return (r + g + b) / 3.0; }
  double Blueness() const { return b - r; }
};

class SkyPictures : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    restore(g_ps2CurrentTanHalfFOV)(g_ps2CurrentAspectRatio)(g_ps2CurrentFarClip)(gxWeatherScheduler::s_currentForecast)(
        gxWorldEnvironment::s_trackInfo.m_farClipDistance);
    gxWeatherScheduler::s_currentForecast = PicturesForecast;
    scene.reset(new qlScene);
    SelectMode(qlPS2DisplayMode_640x448_NTSC);
    UseScheme(new qlDefaultRenderScheme(c_side, c_side, 32, 24));
    g_ps2CurrentTanHalfFOV = c_tanHalfFov;
    g_ps2CurrentAspectRatio = 1.0f;
    // The dome's corners and the sun lie beyond the default 1000.
    g_ps2CurrentFarClip = 2500.0f;
  }
  void TearDown() override {
    world.reset();
    scene.reset();
    restore.Now();
    DisplayTest::TearDown();
    delete disc;
    delete trees;
  }
  // The race's environment at weather w (its sky state and light).
  void Weather(float w) {
    if (!world) world.reset(new gxWorldEnvironment(false));
    s_picturesForecast.SetTargets({{0.0f, w}});
    world->Update();
  }

  // World to the device's camera space (x right, y up, z ahead), the camera
  // at the origin looking along world +X, pitched up; scaled for the node.
  static mlMatrix3x4 View(float scale, const mlVector3D& at) {
    const float c = std::cos(c_pitch), s = std::sin(c_pitch);
    auto cam = [&](const mlVector3D& v) {
      const float x = -v.y, y = v.z, z = v.x;
      return mlVector3D(x, y * c - z * s, y * s + z * c);
    };
    const mlVector3D t = cam(at);
    return mlMatrix3x4(cam(mlVector3D(scale, 0, 0)), cam(mlVector3D(0, scale, 0)), cam(mlVector3D(0, 0, scale)), t);
  }
  // Where a world direction lands on the picture, in pixels from the top left.
  static void Project(const mlVector3D& d, float* px, float* py) {
    const float c = std::cos(c_pitch), s = std::sin(c_pitch);
    const float x = -d.y, y = d.z * c - d.x * s, z = d.z * s + d.x * c;
    *px = c_side / 2.0f + (x / z) / c_tanHalfFov * (c_side / 2.0f);
    *py = c_side / 2.0f - (y / z) / c_tanHalfFov * (c_side / 2.0f);
  }
  void Projection() {
    mlMatrix4x4 p;
    p[0] = mlVector4D(1.0f / c_tanHalfFov, 0, 0, 0);
    p[1] = mlVector4D(0, 1.0f / c_tanHalfFov, 0, 0);
    p[2] = mlVector4D(0, 0, 1, 1);
    p[3] = mlVector4D(0, 0, 0, 0);
    device->SetTransform(static_cast<qlRenderTransformState>(2), p);
  }

  // The state blocks, once, as the race's optimiser pass makes them.
  void Prepare(gxSky& sky, reHazeAndHorizon& horizon, gxSun* sun) {
    z8Restore compiling;
    compiling(g_ps2StateBlocksEnabled);
    g_ps2StateBlocksEnabled = true;
    Frame([&] {
      qlSceneOptimiserInfo info;
      info.flags = 0x200;
      sky.Optimise(info);
      horizon.Optimise(info);
      if (sun) sun->Optimise(info);
    });
  }
  // One frame: the dome, the haze ring and optionally the sun, read back;
  // `before` runs in each frame ahead of the dome.
  Picture Draw(gxSky& sky, reHazeAndHorizon& horizon, gxSun* sun, const std::function<void()>& before = nullptr) {
    qlRenderSurface* target = nullptr;
    // Twice: the first frame brings the textures into video memory.
    for (int pass = 0; pass < 2; ++pass) Frame([&] {
      target = device->GetRenderTarget();
      // No scene fog here: the horizon turns it back on after itself.
      device->SetRenderOption(static_cast<qlRenderOption>(3), false);
      Projection();
      device->SetTransformModelToCamera(View(gxWorldEnvironment::s_trackInfo.m_farClipDistance, mlVector3D()), 0);
      if (before) before();
      sky.Render();
      device->SetTransformModelToCamera(View(1.0f, mlVector3D(0, 0, -10.0f)), 0);
      horizon.Render();
      if (sun) {
        device->SetTransformModelToCamera(View(1.0f, mlVector3D()), 0);
        sun->Render();
      }
    });
    Frame(nullptr);
    gsFlush();
    Picture p;
    p.width = p.height = c_side;
    const uint32_t fbp = uint32_t(target->GetMemoryRange().start / 256);
    for (int y = 0; y < c_side; ++y)
      for (int x = 0; x < c_side; ++x) p.px.push_back(0xFF000000u | gsReadPixel(GS_PSMCT32, fbp, 2, x, y));
    Save(p);
    return p;
  }
  // Z8_SKY_PNG=DIR keeps the pictures to look at.
  void Save(const Picture& p) {
    const char* dir = std::getenv("Z8_SKY_PNG");
    if (!dir) return;
    const std::string name = std::string(dir) + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() +
                             "_" + std::to_string(saved++) + ".png";
    gsPngWrite(name.c_str(), p.px.data(), p.width, p.height);
  }
  static Rgb Mean(const Picture& p, int y0, int y1) {
    Rgb m;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < c_side; ++x) {
        const uint32_t c = p.At(x, y);
        m.r += c & 0xFF;
        m.g += c >> 8 & 0xFF;
        m.b += c >> 16 & 0xFF;
        ++n;
      }
    m.r /= n;
    m.g /= n;
    m.b /= n;
    return m;
  }

  // A sky of its own colours: deep blue, white cloud, dark grey cloud.
  static gxSkySetup Colours() {
    gxSkySetup c;
    c.m_clearSky = qlColor(0.25f, 0.45f, 0.85f, 1.0f);
    c.m_lightCloud = qlColor(0.95f, 0.95f, 0.97f, 1.0f);
    c.m_heavyCloud = qlColor(0.45f, 0.47f, 0.5f, 1.0f);
    c.m_colorIndex = 0.45f;
    return c;
  }
  // The sky at a steady sky state: cover settled, every row regenerated.
  static void Settle(gxSky& sky, float skyState) {
    for (int i = 0; i < 45; ++i) sky.GetTexture().Scroll(skyState);
    sky.GetTexture().RegenerateFullTexture();
    sky.SetSkySetup(Colours(), skyState);
    sky.Update();
  }

  // Fixtures of our own: a tree line along the top of each texture half for
  // the horizon band, and a soft disc for the sun's core.
  qlTextureNative_Playstation2* TreeLine() {
    trees = new qlTextureNative_Playstation2(64, 64, 32);
    uint32_t* q = trees->BitmapImageData();
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const int row = y % 32;
        const int top = 10 + int(6.0f * std::sin(float(x) * 0.4f) + 4.0f * std::sin(float(x) * 1.3f));
        q[y * 64 + x] = row >= top ? 0x80183810u : 0x00000000u;  // GS order (alpha 0x80 opaque, blue high)
      }
    return trees;
  }
  qlTextureNative_Playstation2* Disc() {
    disc = new qlTextureNative_Playstation2(32, 32, 32);
    uint32_t* q = disc->BitmapImageData();
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const float dx = (float(x) - 15.5f) / 16.0f, dy = (float(y) - 15.5f) / 16.0f;
        const float r = std::sqrt(dx * dx + dy * dy);
        const uint32_t a = r < 0.6f ? 0x80u : r < 1.0f ? uint32_t(128.0f * (1.0f - r) / 0.4f) : 0u;
        q[y * 32 + x] = a << 24 | 0xFFFFFFu;
      }
    return disc;
  }
  // Pixels of open blue sky between the clouds.
  static int BluePixels(const Picture& p, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < c_side; ++x) {
        const uint32_t c = p.At(x, y);
        n += int(c >> 16 & 0xFF) - int(c & 0xFF) > 80;
      }
    return n;
  }
  // The first row from the top, at column x, of the tree line's dark green.
  static int TreeRow(const Picture& p, int x) {
    for (int y = 0; y < c_side; ++y) {
      const uint32_t c = p.At(x, y);
      const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
      if (g > r + 10 && g > b && g < 0x60) return y;
    }
    return -1;
  }

  z8Restore restore;
  std::unique_ptr<gxWorldEnvironment> world;
  std::unique_ptr<qlScene> scene;  // made and gone while the device lives
  int saved = 0;
  qlTextureNative_Playstation2* disc = nullptr;
  qlTextureNative_Playstation2* trees = nullptr;
};

TEST_F(SkyPictures, CloudsThickenAndGreyWithCoverAndHazePalesTheHorizon) {
  gxWorldEnvironment::s_trackInfo.m_farClipDistance = 1500.0f;
  reHazeAndHorizon horizon(nullptr, TreeLine(), 16, 100.0f, 270.0f, 50.0f, 1350.0f, false);
  horizon.SetHazeColour(qlColor(0.85f, 0.88f, 0.92f, 1.0f));
  horizon.SetFogColour(qlColor(0.6f, 0.6f, 0.6f, 1.0f));
  Picture clear, overcast;
  {
    gxSky sky;
    Settle(sky, 0.0f);
    Prepare(sky, horizon, nullptr);
    clear = Draw(sky, horizon, nullptr);
  }
  {
    gxSky sky;
    Weather(1.0f);  // full rain dims the light
    horizon.SetHazeOpacity(0.6f);
    Settle(sky, 1.0f);
    Prepare(sky, horizon, nullptr);
    overcast = Draw(sky, horizon, nullptr);
  }
  // Overhead: blue with some cloud when clear, grey and mostly cloud when overcast.
  const Rgb clearTop = Mean(clear, 0, 40), overTop = Mean(overcast, 0, 40);
  EXPECT_GT(clearTop.Blueness(), 60.0);
  EXPECT_LT(overTop.Blueness(), 0.5 * clearTop.Blueness());
  EXPECT_GT(BluePixels(clear, 0, 60), 60 * c_side / 3) << "clear: blue between the clouds";
  EXPECT_LT(BluePixels(overcast, 0, 60), BluePixels(clear, 0, 60) / 4) << "overcast: hardly a gap";
  // Towards the horizon the haze pales the sky: less blue, brighter than overhead.
  const Rgb clearLow = Mean(clear, 92, 100);
  EXPECT_LT(clearLow.Blueness(), clearTop.Blueness() - 20.0);
  EXPECT_GT(clearLow.Brightness(), clearTop.Brightness());
  // The tree line stands on the horizon, below where the band's top edge projects.
  float hx = 0.0f, hy = 0.0f;
  Project(mlVector3D(1350.0f, 0.0f, 40.0f), &hx, &hy);
  int found = 0;
  for (int x = 4; x < c_side; x += 8) {
    const int row = TreeRow(clear, x);
    if (row < 0) continue;
    ++found;
    EXPECT_GE(row, int(hy)) << x;
    EXPECT_LT(row, int(hy) + 12) << x;
  }
  EXPECT_GE(found, 12) << "trees across the picture";
}

TEST_F(SkyPictures, TheSunDiscSitsWhereItsDirectionSaysAndFadesUnderCloud) {
  gxWorldEnvironment::s_trackInfo.m_farClipDistance = 1500.0f;
  reHazeAndHorizon horizon(nullptr, nullptr, 16, 100.0f, 270.0f, 50.0f, 1350.0f, false);
  gxSun sun(Disc(), nullptr, nullptr, nullptr);
  // The sun high and a little left of straight ahead.
  mlVector3D toSun(1.0f, 0.3f, 0.55f);
  toSun = toSun * (1.0f / std::sqrt(toSun * toSun));
  scene->GetEnvironment()->GetLighting().SetLightState(-toSun, qlColor(1, 1, 1, 1), 1.0f, 1.0f);
  sun.SetParent(scene.get(), c_qlSceneNodeInsertTail);
  float sx = 0.0f, sy = 0.0f;
  Project(toSun, &sx, &sy);
  gxSky sky;
  Settle(sky, 0.0f);
  Prepare(sky, horizon, &sun);
  const Picture without = Draw(sky, horizon, nullptr);
  const Picture with = Draw(sky, horizon, &sun);
  // The pixels the sun changed, and where they centre.
  double cx = 0, cy = 0, weight = 0;
  int changed = 0, far = 0;
  for (int y = 0; y < c_side; ++y)
    for (int x = 0; x < c_side; ++x) {
      const uint32_t a = with.At(x, y), b = without.At(x, y);
      const double d = double(a & 0xFF) - double(b & 0xFF) + double(a >> 8 & 0xFF) - double(b >> 8 & 0xFF);
      if (d <= 6.0) continue;
      ++changed;
      cx += x * d;
      cy += y * d;
      weight += d;
      far += std::hypot(x - sx, y - sy) > 14.0;
    }
  ASSERT_GT(weight, 0.0) << "the sun drew nothing";
  EXPECT_NEAR(sx, cx / weight, 1.5);
  EXPECT_NEAR(sy, cy / weight, 1.5);
  EXPECT_EQ(0, far) << "nothing of the sun away from its disc";
  // 150 at 2000: a disc about 8 pixels in radius, so some 100 to 300 pixels.
  EXPECT_GT(changed, 100);
  EXPECT_LT(changed, 320);
  // High in the sky it is near white: red and green rise most over the blue.
  const uint32_t centre = with.At(int(sx), int(sy)), sky0 = without.At(int(sx), int(sy));
  EXPECT_GT(int(centre & 0xFF) - int(sky0 & 0xFF), 60) << "white-hot at its height";
  EXPECT_GT(int(centre >> 8 & 0xFF) - int(sky0 >> 8 & 0xFF), 40);
  EXPECT_GT(centre & 0xFF, 0xC8u);

  // Under full cloud it is gone.
  Weather(1.0f);
  const Picture hidden = Draw(sky, horizon, &sun);
  EXPECT_EQ(without.px, hidden.px);
}

// The car lists pick their blocks through the shader manager itself; the
// dome drawn after them must still run through its own block, not the last
// car's lighting stage.
TEST_F(SkyPictures, TheDomeIsTheSameAfterAListChoseAnotherShaderBlock) {
  gxWorldEnvironment::s_trackInfo.m_farClipDistance = 1500.0f;
  reHazeAndHorizon horizon(nullptr, nullptr, 16, 100.0f, 270.0f, 50.0f, 1350.0f, false);
  gxSky sky;
  Settle(sky, 0.0f);
  Prepare(sky, horizon, nullptr);
  device->SetShader(0, g_defaultLightShader);
  device->SetShader(1, g_defaultTransformClipShader);
  const uint32_t lit = device->GetShaderBlock();
  device->SetShader(0, nullptr);
  device->SetShader(1, nullptr);
  const Picture alone = Draw(sky, horizon, nullptr);
  const Picture after = Draw(sky, horizon, nullptr, [lit] { qlShaderManager::SetShaderBlock(lit); });
  int differing = 0;
  for (size_t i = 0; i < alone.px.size(); ++i) differing += alone.px[i] != after.px[i];
  EXPECT_EQ(0, differing) << "of " << alone.px.size() << " pixels";
}

}  // namespace
