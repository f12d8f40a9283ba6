// Cameras driven from scripted pads through the input system: the
// change-view and look-back buttons of the shipped racing layout, the orbit
// car's stick, zoom axes and zoom button, and the pit camera's look stick
// and push-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "car/RE_Car.h"
#include "input/RE_InputSystem.h"
#include "tests/input/input_test_support.h"
#include "view/RE_CameraModeContainer.h"
#include "view/RE_CameraModeFollow.h"
#include "view/RE_CameraModeHelicopter.h"
#include "view/RE_CameraModeOrbit.h"

namespace {

mlMatrix3x4 g_inputPlacement;

void InputTestPlacement(const reCar*, mlMatrix3x4& out) { out = g_inputPlacement; }
void InputTestState(const reCar*, reCameraCarState& out) {
  out.bodyOrientation = mlQuaternionFromRotationMatrix(g_inputPlacement.GetMatrix3x3());
  out.forwardSpeed = 0.0f;
  for (int i = 0; i < 4; ++i) {
    out.groundNormals[i] = mlVector3D(0, 0, 1);
    out.ripple[i] = false;
  }
}

std::string InputBlock(const char* buttons, int buttonCount, const char* axes, int axisCount) {
  return std::string("\t~PeripheralConfigPlaystation2 \"Dual Shock(R)\"\n\t{\n\t\t") + std::to_string(buttonCount) +
         "\n\t\t// Number of button mappings\n" + buttons + "\t\t" + std::to_string(axisCount) +
         "\n\t\t// Number of axis mappings\n" + axes + "\t}\n";
}

// Seven identical sets of the pad, in plain numbers.
std::string InputConfig(const char* buttons, int buttonCount, const char* axes, int axisCount) {
  std::string b;
  for (int set = 0; set < 7; ++set) b += InputBlock(buttons, buttonCount, axes, axisCount);
  return "~ControllerConfigs\n{\n" + b + "}\n";
}

// The car at (10, 20, 0) facing +y; the camera seams read it; one view's
// teleport counter.
class CameraInputTest : public InputHostTest {
 protected:
  void SetUp() override {
    InputHostTest::SetUp();
    m_savedPlacement = reCameraMode::s_carBodyPlacement;
    m_savedState = reCameraModeOffsetable::s_carState;
    std::memcpy(m_savedCounters, reCameraMode::s_framesSinceLastTeleportArray, sizeof(m_savedCounters));
    reCameraMode::s_carBodyPlacement = &InputTestPlacement;
    reCameraModeOffsetable::s_carState = &InputTestState;
    g_inputPlacement = mlMatrix3x4(mlVector3D(0, 1, 0), mlVector3D(-1, 0, 0), mlVector3D(0, 0, 1), mlVector3D(10, 20, 0));
    m_car.m_position = mlVector3D(10, 20, 0);
  }
  void TearDown() override {
    if (m_input) {
      m_input->Shutdown();
      delete m_input;
    }
    reCameraMode::s_carBodyPlacement = m_savedPlacement;
    reCameraModeOffsetable::s_carState = m_savedState;
    std::memcpy(reCameraMode::s_framesSinceLastTeleportArray, m_savedCounters, sizeof(m_savedCounters));
    InputHostTest::TearDown();
  }
  // The controller file: the shipped one, or the text given.
  void Start(const std::string& config = std::string()) {
    InputWriteHostFile(m_root + "/ctrlps2.txt",
                       config.empty() ? InputReadHostFile(std::string(Z8_SOURCE_DIR) + "/data/ctrlps2.txt") : config);
    m_input = new reInputSystem();
    m_input->Startup();
    m_input->SetPeripheralConfig(1, 1);
  }
  // One input frame, then the cameras as a view runs them.
  void Frame(reCameraMode& root) {
    m_input->Update();
    NextFrame();
    reCameraMode::IncrementFramesSinceLastTeleport(0);
    root.doUpdate(1.0f / 60.0f);
  }
  reInputSystem* m_input = nullptr;
  reCar m_car;
  void (*m_savedPlacement)(const reCar*, mlMatrix3x4&) = nullptr;
  void (*m_savedState)(const reCar*, reCameraCarState&) = nullptr;
  int m_savedCounters[reCameraMode::c_maxViews];
};

reCameraMode* InputStillMode(float x) {
  reCameraMode* m = new reCameraMode;
  m->SetPosition(mlVector3D(x, 0, 0));
  return m;
}

TEST_F(CameraInputTest, ChangeViewButtonMovesToTheNextModeOncePerPress) {
  // Triangle is the racing layout's change-view button.
  PadScript(0, "plug dualshock\nframe 20\npress Triangle\nframe 25\nrelease Triangle\nframe 30\npress Triangle\n"
               "frame 32\nrelease Triangle\nframe 40\npress Triangle\nframe 42\nrelease Triangle\nframe 60\n"
               "press Triangle\n");
  Start();
  reCameraModeManager manager;
  reCameraModeContainer* group = new reCameraModeContainer("Racing");
  group->SetTransitionEnabled(false);
  for (float x : {1.0f, 2.0f, 3.0f}) group->AddMode(InputStillMode(x));
  manager.AddMode(group);
  manager.SetViewID(0);
  manager.SetActive(true);
  std::string shown;
  int cuts = 0;
  for (int f = 0; f < 50; ++f) {
    Frame(manager);
    if (f > 0 && reCameraMode::GetFramesSinceLastTeleport(0) == 0) ++cuts;
    const char c = char('0' + int(manager.GetCameraPosition().x));
    if (shown.empty() || shown.back() != c) shown += c;
  }
  EXPECT_EQ(shown, "1231") << "each press one step, round to the first";
  EXPECT_EQ(cuts, 3);
  // Outside the racing layout the button means something else.
  m_input->SetPeripheralConfig(0, 1);
  for (int f = 50; f < 80; ++f) Frame(manager);
  EXPECT_FLOAT_EQ(manager.GetCameraPosition().x, 1.0f);
}

TEST_F(CameraInputTest, ChangeViewWithTransitionsBlendsOverASecond) {
  PadScript(0, "plug dualshock\nframe 20\npress Triangle\n");
  Start();
  reCameraModeManager manager;
  reCameraModeContainer* group = new reCameraModeContainer("Replay");
  for (float x : {0.0f, 6.0f}) group->AddMode(InputStillMode(x));
  manager.AddMode(group);
  manager.SetViewID(0);
  manager.SetActive(true);
  for (int f = 0; f < 50 && !group->GetBlendTarget(); ++f) Frame(manager);
  ASSERT_NE(group->GetBlendTarget(), nullptr);
  EXPECT_FLOAT_EQ(group->GetBlendDuration(), 1.0f);
  for (int f = 0; f < 30; ++f) Frame(manager);
  EXPECT_NEAR(manager.GetCameraPosition().x, 3.0f, 0.3f) << "half way after half a second";
  for (int f = 0; f < 40; ++f) Frame(manager);
  EXPECT_FLOAT_EQ(manager.GetCameraPosition().x, 6.0f);
  EXPECT_EQ(group->GetBlendTarget(), nullptr);
}

TEST_F(CameraInputTest, LookBackHeldOnThePadShowsTheBackwardCamera) {
  // Circle is the racing layout's look-back button.
  PadScript(0, "plug dualshock\nframe 20\npress Circle\nframe 30\nrelease Circle\n");
  Start();
  reCameraModeManager manager;
  reCameraModeWithLookBack* pair = new reCameraModeWithLookBack("Driver", new reCameraModeFix, new reCameraModeFix);
  pair->SetCameraOffsets(mlVector3D(-0.2f, 0, 1), mlVector3D(0.3f, 0, 0.9f), mlVector3D(0.2f, 0, 1),
                         mlVector3D(-0.3f, 0, 0.9f));
  manager.AddMode(pair);
  manager.SetViewID(0);
  manager.SetPlayerIndex(1);
  manager.SetActive(true);
  manager.SetSubjectCar(&m_car);
  std::string looks;
  int cuts = 0;
  for (int f = 0; f < 45; ++f) {
    Frame(manager);
    if (f > 0 && reCameraMode::GetFramesSinceLastTeleport(0) == 0) ++cuts;
    // The car faces +y: looking forward is +y from behind its middle.
    const mlVector3D axis = manager.GetCameraOrientation().TransformVector(mlVector3D(1, 0, 0));
    const float y = manager.GetCameraPosition().y;
    const char c = axis.y > 0.9f && y < 20.0f ? 'F' : axis.y < -0.9f && y > 20.0f ? 'B' : '?';
    if (looks.empty() || looks.back() != c) looks += c;
    // Upright both ways.
    EXPECT_GT(manager.GetCameraOrientation().TransformVector(mlVector3D(0, 0, 1)).z, 0.9f) << f;
  }
  EXPECT_EQ(looks, "FBF");
  EXPECT_EQ(cuts, 2);
}

TEST_F(CameraInputTest, OrbitCarTurnsZoomsAndNarrowsFromThePad) {
  // Stick across turns, the right stick's two directions zoom in and out,
  // R1 makes the stick change the field of view.
  Start(InputConfig("\t\t\"R1\" 1024\n", 1, "\t\t\"Left X\" 1\n\t\t\"Left Y\" 7\n\t\t\"Right X\" 10\n\t\t\"Right Y\" 11\n", 4));
  PadScript(0, "plug dualshock\naxis lx 128\naxis ly 128\naxis rx 128\naxis ry 128\nframe 20\naxis lx 255\n"
               "frame 30\naxis lx 128\naxis rx 255\nframe 40\naxis rx 128\npress R1\naxis lx 255\n");
  reCameraModeOrbitCar orbit;
  orbit.SetSubjectCar(&m_car);
  const mlVector3D centre(10, 20, 0.35f);
  float heading[3], distance[3], fov[3];
  for (int f = 0; f < 50; ++f) {
    Frame(orbit);
    EXPECT_NEAR((orbit.GetCameraPosition() - centre).Magnitude(), orbit.GetDistanceToCar(),
                1e-3f * orbit.GetDistanceToCar())
        << f;
    const int at = f == 29 ? 0 : f == 39 ? 1 : f == 49 ? 2 : -1;
    if (at < 0) continue;
    heading[at] = orbit.GetHeading();
    distance[at] = orbit.GetDistanceToCar();
    fov[at] = orbit.GetFieldOfView();
  }
  // Full right: half rate cubed, 0.125 rad a frame for about ten frames.
  EXPECT_GT(heading[0], 0.125f * 8.0f);
  EXPECT_LT(heading[0], 0.125f * 11.0f);
  EXPECT_FLOAT_EQ(fov[0], 45.0f);
  // Zooming out 0.75 m a frame; the heading holds.
  EXPECT_FLOAT_EQ(heading[1], heading[0]);
  EXPECT_GT(distance[1], 6.0f + 0.75f * 8.0f);
  EXPECT_LT(distance[1], 6.0f + 0.75f * 11.0f);
  // R1 held: the stick (at its half rate) widens the view instead of
  // turning it, 1.5 degrees a frame.
  EXPECT_FLOAT_EQ(heading[2], heading[1]);
  EXPECT_GT(fov[2], 45.0f + 1.5f * 8.0f);
  EXPECT_LT(fov[2], 45.0f + 1.5f * 11.0f);
  EXPECT_FLOAT_EQ(distance[2], distance[1]);
}

TEST_F(CameraInputTest, PitCameraLooksWithTheRightStickAndPushesInOnR1) {
  Start(InputConfig("\t\t\"R1\" 4\n", 1, "\t\t\"Right X\" 8\n\t\t\"Right Y\" 9\n", 2));
  PadScript(0, "plug dualshock\naxis rx 128\naxis ry 128\nframe 20\npress R1\nframe 30\nrelease R1\n"
               "frame 40\naxis rx 255\n");
  reCameraModeManager manager;
  reCameraModeInPit* pit = new reCameraModeInPit;
  pit->SetPitPosition(mlVector3D(10, 20, 0));
  manager.AddMode(pit);
  manager.SetPlayerIndex(1);
  manager.SetSubjectCar(&m_car);
  manager.SetActive(true);
  pit->SetCameraPhase(reCameraModeInPit::CameraPhase_Pitting);
  const mlVector3D standing = [&] {
    for (int f = 0; f < 15; ++f) Frame(manager);
    return pit->GetCameraPosition();
  }();
  const mlVector3D axis0 = pit->GetCameraOrientation().TransformVector(mlVector3D(1, 0, 0));
  float most = 0.0f;
  for (int f = 15; f < 30; ++f) {
    Frame(manager);
    most = std::fmax(most, pit->GetPushIn());
  }
  EXPECT_FLOAT_EQ(most, 1.0f) << "0.2 a frame held, at most 1";
  // Pushed in towards the car along the view by the placement's scale.
  const float moved = (pit->GetCameraPosition() - standing) * axis0;
  EXPECT_GT(moved, 1.0f);
  for (int f = 30; f < 38; ++f) Frame(manager);
  EXPECT_NEAR(pit->GetPushIn(), 1.0f - 0.05f * 8.0f, 0.06f) << "let go: 0.05 a frame";
  for (int f = 38; f < 70; ++f) Frame(manager);
  EXPECT_FLOAT_EQ(pit->GetPushIn(), 0.0f);
  // The stick full right turns the view right (clockwise seen from above).
  const mlVector3D axis1 = pit->GetCameraOrientation().TransformVector(mlVector3D(1, 0, 0));
  const float turn = axis0.x * axis1.y - axis0.y * axis1.x;
  EXPECT_LT(turn, -0.05f) << "to the right";
  EXPECT_NEAR((pit->GetCameraPosition() - standing).Magnitude(), 0.0f, 1e-3f) << "the push-in is gone";
}

}  // namespace
