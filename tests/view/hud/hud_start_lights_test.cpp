// The floating start-light gantry: when it shows (player 0's full HUD, a
// grid start, before the start or racing, no replay, no pause camera), where
// it floats for each display and field of view, how it tips away in half a
// second and hides, and that the shared specular lighting is put back after
// its model is drawn.
#include <algorithm>
#include <cmath>
#include <functional>

#include "foundation/ML_Quaternion.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Scene.h"
#include "hud_fixture.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_Shaders.h"
#include "view/GX_HudStartLights.h"
#include "z8_restore.h"

namespace {

// Keeps the nodes in the order they were added and ignores their matrices. Render does nothing, so
// a cull can be checked without drawing.
class RecordingList : public qlDisplayList {
 public:
  void Clear() override { added.clear(); }
  void Add(qlSceneNode& node, const mlMatrix3x4&, uint32_t) override { added.push_back(&node); }
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return int(added.size()); }
  std::vector<qlSceneNode*> added;
};

struct LightsState {
  bool replayPlaying = false;
  // The cases below use 0 for no session, 1 for before the start, 2 for racing and 6 for over.
  int sessionState = 1;
  bool pauseCamera = false;
};
LightsState& Lights() {
  static LightsState s;
  return s;
}

class HudStartLights : public HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    // These globals are noted before the lines below and the tests change them.
    restore(qlRenderDeviceBase::s_instance)(reRegionAndBroadcast::s_instance)(g_isWidescreen)(
        reShader_SpecularLighting::s_power)(reShader_SpecularLighting::s_colour)(g_shaderSourceChanges)(
        qlSceneTraversalInfo::s_current_traversal_info)(reRenderingInfo::s_viewIDEnabled)(
        reRenderingInfo::s_prevCameraToWorld);
    qlRenderDeviceBase::s_instance = &m_device;
    reRegionAndBroadcast::s_instance = nullptr;
    g_isWidescreen = false;
    Lights() = LightsState();
    // The base SetUp has just reset this to 0, and the gantry shows only for a grid start.
    HudState().startLocation = 3;
    // These three links are not among those the base fixture sets. The lambdas capture nothing and
    // read the shared static, so a test changes an answer through Lights().
    g_hudRaceLinks.isReplayPlaying = [] { return Lights().replayPlaying; };
    g_hudRaceLinks.sessionState = [] { return Lights().sessionState; };
    g_hudRaceLinks.isPauseCameraOn = [] { return Lights().pauseCamera; };
    hud = MakeHud(0);
    scene = new qlScene;
    camera = new qlCamera;
    // The camera becomes a child of the scene, and TearDown deletes only the scene.
    camera->SetParent(scene, c_qlSceneNodeInsertTail);
    camera->SetClipRange(1.0f, 1000.0f);
    SetFov(60.0f);
    view.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
    display.SetCamera(camera);
    display.SetViewport(&view);
    // Every slot leads to the same recorder, so a node is counted whichever list it picks.
    for (qlDisplayList*& l : lists) l = &list;
    lights.reset(new gxHeadsUpDisplayStartLights);
  }
  void TearDown() override {
    // The display goes before the scene and before the base fixture takes away the HUD manager and
    // the device.
    lights.reset();
    delete scene;
    HudWorld::TearDown();
  }
  void SetFov(float degrees) { camera->SetFieldOfView(degrees); }
  // One view's cull of the display; how often it listed itself.
  int Cull() {
    // The display's Cull takes no arguments, so the view has to be set up around the call: the
    // rendering info and the traversal info both live on this stack frame for just that long.
    reRenderingInfo info(&display, scene, 0, 5, 0, false);
    qlCamera traversalCamera;
    qlSceneTraversalInfo traversal(lists, 16, view, 0u, 0u, traversalCamera);
    qlSceneTraversalInfo::SetTraversalInfo(traversal);
    // Emptied for each cull, so the count is for one view and does not build up.
    list.Clear();
    lights->Cull();
    // The global points at the local traversal object, so it is cleared before that object goes
    // out of scope.
    qlSceneTraversalInfo::s_current_traversal_info = nullptr;
    // Only the display's own entries count, not its model's: 0 means hidden, 2 means listed on
    // both sides of the model.
    return int(std::count(list.added.begin(), list.added.end(), lights.get()));
  }
  z8Restore restore;
  gxHeadsUpDisplay* hud = nullptr;
  qlScene* scene = nullptr;
  qlCamera* camera = nullptr;
  qlViewport view;
  qlSceneDisplay display;
  RecordingList list;
  qlDisplayList* lists[16] = {};
  std::unique_ptr<gxHeadsUpDisplayStartLights> lights;
};

TEST_F(HudStartLights, ShownOnlyForAFullHudInAGridStartOutsideReplaysAndThePauseCamera) {
  EXPECT_EQ(lights.get(), gxHeadsUpDisplayStartLights::s_instance);
  EXPECT_EQ(0, Cull()) << "hidden until the countdown shows it";
  lights->SetVisible();
  ASSERT_EQ(2, Cull()) << "listed before and after its model";
  EXPECT_TRUE(lights->IsCulledThisFrame());
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // Each row breaks just one condition for showing, starting from a state in which all of them
  // hold.
  const Case cases[] = {
      {"a rolling (parade) start", [] { HudState().startLocation = 2; }},
      {"a start from the garage", [] { HudState().startLocation = 1; }},
      {"the replay manager playing", [] { Lights().replayPlaying = true; }},
      {"a replaying session", [] { HudState().replaying = true; }},
      {"the pause camera", [] { Lights().pauseCamera = true; }},
      {"the session over", [] { Lights().sessionState = 6; }},
      {"no session state", [] { Lights().sessionState = 0; }},
      {"the HUD off", [this] { hud->SetVisibility(false); }},
      {"another HUD mode", [this] {
         hud->SetMode(0x4);
         // A mode change is followed by an Update before the cull, here and when the mode is put
         // back.
         hud->Update(0.02f);
       }},
      {"no car", [this] { hud->SetCar(nullptr); }},
  };
  // After each case everything is put back and the gantry must be listed again without a new
  // SetVisible. This shows that the condition only masked it, and that no case leaks into the
  // next.
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(0, Cull()) << c.what;
    // Put back: shown again at once, with the countdown still running.
    HudState().startLocation = 3;
    HudState().replaying = false;
    Lights() = LightsState();
    hud->SetVisibility(true);
    hud->SetMode(0x1);
    hud->Update(0.02f);
    hud->SetCar(&m_cars[0]);
    EXPECT_EQ(2, Cull()) << "after " << c.what;
  }
  Lights().sessionState = 2;
  EXPECT_EQ(2, Cull()) << "racing";
  // The new manager has had no HUD added, and the hud pointer from SetUp is not used past this
  // point.
  m_manager.reset(new gxHeadsUpDisplayManager);
  EXPECT_EQ(0, Cull()) << "no HUD for player 0";
}

TEST_F(HudStartLights, HeightFactorsByDisplaySplitScreenAndAspect) {
  struct Case {
    bool pal, pal60, split, wide;
    float factor;
  };
  // The columns are pal, pal60, split, wide and the factor. Widescreen lowers the factor in each
  // pair, such as 7.0 to 5.2. The last row shows that PAL at 60 Hz takes the 7.7 of the non-PAL
  // full screen, not PAL's 7.0.
  const Case cases[] = {
      {true, false, true, false, 3.5f},  {true, false, true, true, 2.7f},   {true, false, false, false, 7.0f},
      {true, false, false, true, 5.2f},  {false, false, true, false, 3.9f}, {false, false, true, true, 3.1f},
      {false, false, false, false, 7.7f}, {false, false, false, true, 7.0f}, {true, true, false, false, 7.7f},
  };
  reRegionAndBroadcast region(reRegionCode::CreateWithCode(0));
  // The instance points at a local object, so it is cleared again before the test returns.
  reRegionAndBroadcast::s_instance = &region;
  for (const Case& c : cases) {
    region.m_broadcast = c.pal ? 1 : 0;
    region.m_pal60Hz = c.pal60;
    // Type 15 is the split-screen case here and type 1 the full-screen one.
    HudState().metaGameType = c.split ? 15 : 1;
    g_isWidescreen = c.wide;
    EXPECT_FLOAT_EQ(c.factor, gxHeadsUpDisplayStartLights::CurrentHeightFactor())
        << "pal " << c.pal << " pal60 " << c.pal60 << " split " << c.split << " wide " << c.wide;
  }
  reRegionAndBroadcast::s_instance = nullptr;
}

TEST_F(HudStartLights, ItFloatsAtTheSamePlaceOnScreenAndSizeWhateverTheFieldOfView) {
  // The camera turned to look along the world's +y, 2 m up.
  camera->SetPosition(mlVector3D(5.0f, -3.0f, 2.0f));
  mlQuaternion turn;
  // Equal w and z make a quarter turn about the vertical axis, which carries the camera's forward
  // from +x to +y.
  turn.w = turn.z = 0.70710678f;
  turn.x = turn.y = 0.0f;
  camera->SetOrientation(turn);
  lights->SetVisible();
  for (float fov : {50.0f, 90.0f}) {
    SetFov(fov);
    ASSERT_EQ(2, Cull());
    // The view's own axes and half-angle, as the renderer computes them.
    reRenderingInfo info(&display, scene, 0, 5, 0, false);
    // The tangent of half the field of view: about 0.466 at 50 degrees and 1 at 90.
    const float t = info.GetTanHalfFov();
    EXPECT_NEAR(std::tan(0.5f * fov * 3.14159265f / 180.0f), t, 1e-3f);
    const mlVector3D at = lights->GetPosition() - info.GetCameraPosition();
    EXPECT_NEAR(5.0f, info.GetCameraPosition().x, 1e-5f);
    EXPECT_NEAR(10.0f, (at * info.GetCameraForward()), 1e-3f) << "10 ahead, fov " << fov;
    EXPECT_NEAR(0.0f, (at * info.GetCameraLeft()), 1e-3f) << "centred";
    // On screen: the height over the centre against the half-height at 10 ahead.
    const float tv = info.GetCameraFrustum().m_verticalSin / info.GetCameraFrustum().m_verticalCos;
    EXPECT_NEAR(448.0f / 640.0f * t, tv, 1e-3f) << "the half-height's tangent";
    // At 90 degrees tv is 0.7, so ten ahead the half-height is 7 and the display sits 5.39 above
    // the centre. That is 7.7 times tv, the full-screen factor of the height test.
    EXPECT_NEAR(0.77f, (at * info.GetCameraUp()) / (10.0f * tv), 1e-4f) << fov;
    // The camera stands at y = -3 and the display is 10 ahead of it.
    EXPECT_NEAR(7.0f, lights->GetPosition().y, 0.01f) << "along the world's +y";
    // What the view takes in at a fixed distance grows with t, so the scale must grow with it to
    // keep the size on screen: 1.7 at 90 degrees, about 0.79 at 50.
    EXPECT_NEAR(1.7f * t, lights->GetScale(), 1e-4f);
    const mlQuaternion q = lights->GetOrientation(), c = camera->GetOrientation();
    // A quaternion and its negative are the same rotation, so only the size of the dot product
    // matters.
    EXPECT_NEAR(1.0f, std::fabs(q.w * c.w + q.x * c.x + q.y * c.y + q.z * c.z), 1e-5f) << "turned as the camera";
  }
}

TEST_F(HudStartLights, AfterTheLightsGoOutItTipsAwayForHalfASecondPlusAtMostAFrameThenHides) {
  reRegionAndBroadcast region(reRegionCode::CreateWithCode(0));
  // The tip is timed by this frame time, so half a second is 30 updates.
  region.m_frameTime = 1.0f / 60.0f;
  reRegionAndBroadcast::s_instance = &region;
  qlSceneNode* model = new qlSceneNode;
  model->SetName("StartLights");
  lights->AttachModel(model);
  lights->SetVisible();
  lights->StartRotateOff();
  int shownFrames = 0;
  float lastAngle = 0.0f;
  // The limit ends the loop even if the gantry never hides; the upper bound on the frame count
  // below then fails.
  while (shownFrames < 100) {
    lights->Update();
    if (Cull() == 0) break;
    ++shownFrames;
    const float angle = lights->GetTipAngle();
    // The angle runs from 0 downwards, and lastAngle starts at 0, so the very first update must
    // already turn it.
    EXPECT_LT(angle, lastAngle) << "turning steadily, frame " << shownFrames;
    EXPECT_GE(angle, -2.3561945f - 1e-5f) << "at most 135 degrees";
    lastAngle = angle;
    // The model itself turns about its own Y axis.
    const mlQuaternion q = model->GetOrientation();
    // A turn by an angle about Y has w = cos(angle / 2) and y = sin(angle / 2): at the full -135
    // degrees, about 0.383 and -0.924.
    EXPECT_NEAR(std::cos(0.5f * angle), q.w, 1e-4f);
    EXPECT_NEAR(std::sin(0.5f * angle), q.y, 1e-4f);
  }
  EXPECT_GE(shownFrames, 29);
  EXPECT_LE(shownFrames, 31) << "half a second at 60 frames, plus at most one";
  EXPECT_FALSE(lights->IsShown());
  EXPECT_FALSE(lights->IsRotating());
  // 2.2 radians is about 126 degrees, so the last frame seen must be close to the full 135.
  EXPECT_LT(lastAngle, -2.2f);
  // A countdown shown again stops a tip and stands the gantry up.
  lights->SetVisible();
  lights->StartRotateOff();
  lights->Update();
  // Called one update into the tip, so there is a turn to undo; w = 1 below means the model is
  // back to no rotation.
  lights->SetVisible();
  EXPECT_FALSE(lights->IsRotating());
  EXPECT_EQ(2, Cull());
  EXPECT_NEAR(1.0f, model->GetOrientation().w, 1e-6f);
  reRegionAndBroadcast::s_instance = nullptr;
}

TEST_F(HudStartLights, TheSharedSpecularLightingIsTheSameAfterTheGantryIsDrawn) {
  // The change bits are assigned when the race's shader groups load.
  struct Bits {
    uint32_t power = g_materialStateSource_specularPower.GetChangeBit();
    uint32_t colour = g_materialStateSource_specularColour.GetChangeBit();
    ~Bits() {
      g_materialStateSource_specularPower.SetChangeBit(power);
      g_materialStateSource_specularColour.SetChangeBit(colour);
    }
  } bits;
  // Two different bits, so that the mask 0x300 shows whether both the power and the colour were
  // marked as changed.
  g_materialStateSource_specularPower.SetChangeBit(0x100);
  g_materialStateSource_specularColour.SetChangeBit(0x200);
  reShader_SpecularLighting::s_power = 16.0f;
  // Each colour channel has its own value, and none equals the display's 0.5, so a swapped or
  // forgotten channel would show.
  reShader_SpecularLighting::s_colour = qlColor(0.9f, 0.8f, 0.7f, 1.0f);
  lights->SetVisible();
  ASSERT_EQ(2, Cull());
  g_shaderSourceChanges = 0;
  // Render alternates: the first call after a cull saves the shared values and sets its own, the
  // second puts them back. That matches the two list entries around the model, and here the two
  // calls stand in for the list.
  lights->Render();
  EXPECT_EQ(8.0f, reShader_SpecularLighting::s_power) << "its own, for its model";
  EXPECT_EQ(0.5f, reShader_SpecularLighting::s_colour.r);
  EXPECT_EQ(0.5f, reShader_SpecularLighting::s_colour.a);
  EXPECT_EQ(0x300u, g_shaderSourceChanges & 0x300u);
  // Cleared between the calls, so the second check sees only what putting back has marked.
  g_shaderSourceChanges = 0;
  lights->Render();
  EXPECT_EQ(16.0f, reShader_SpecularLighting::s_power);
  EXPECT_EQ(0.9f, reShader_SpecularLighting::s_colour.r);
  EXPECT_EQ(0.8f, reShader_SpecularLighting::s_colour.g);
  EXPECT_EQ(0.7f, reShader_SpecularLighting::s_colour.b);
  EXPECT_EQ(1.0f, reShader_SpecularLighting::s_colour.a);
  EXPECT_EQ(0x300u, g_shaderSourceChanges & 0x300u) << "the shader reloads what was put back";
}

TEST_F(HudStartLights, ATrackWithoutTheModelLeavesTheDisplayEmpty) {
  EXPECT_FALSE(lights->LoadModel());
  EXPECT_EQ(nullptr, lights->GetModel());
  lights->SetVisible();
  EXPECT_EQ(2, Cull()) << "it still places itself and brackets the lighting";
}

}  // namespace
