/*
 * Checks how a scene display derives the second image of a dual-field frame from the motion of the
 * camera and of single nodes, and how the PS2 layer is switched to draw both images. The motion
 * tests move a camera or node step by step, render after each step, then read the interpolator's
 * context 0 and the matrix the device holds in transform slot 11. The dual-field tests need no
 * scene: they set globals and register copies, call the switching functions and read back shader
 * blocks and register setups. Both groups work through globals, so the fixtures and tests put
 * these back for whatever runs next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"
#include "scene_render_test_util.h"

namespace {

// A setup is four 32-bit words: the register value in the first two, the register address in the
// last two. Copying with memcpy avoids reading a uint32_t array through a 64-bit pointer, which
// could break alignment and aliasing rules.
uint64_t Value(const uint32_t* setup) {
  uint64_t v;
  std::memcpy(&v, setup, 8);
  return v;
}
uint64_t Address(const uint32_t* setup) {
  uint64_t v;
  std::memcpy(&v, setup + 2, 8);
  return v;
}

class MotionTest : public SceneRenderTest {
 protected:
  // The base fixture must run first, because the viewport and camera handed to the display come
  // from it.
  void SetUp() override {
    SceneRenderTest::SetUp();
    g_qlInternal_requestDualFieldRendering = true;
    display = new qlSceneDisplay;
    display->SetViewport(&viewport);
    display->SetCamera(camera);
    display->SetMotionContext(0);
  }
  // Rendering leaves g_lastCameraMotionInterpolator pointing at this display's interpolator, so it
  // is cleared once the display is deleted. Both dual-field flags are lowered too, or later tests
  // would start in dual-field mode.
  void TearDown() override {
    delete display;
    g_qlInternal_requestDualFieldRendering = false;
    g_qlInternal_dualFieldRenderingEnabled = false;
    g_lastCameraMotionInterpolator = nullptr;
    SceneRenderTest::TearDown();
  }
  const qlCameraMotionInterpolator::Context& CameraContext() const {
    return display->GetCameraMotionInterpolator()->GetContext(0);
  }
  qlSceneDisplay* display = nullptr;
};

// The camera stands at 0, 10, 20 and 30 in successive frames. The second image belongs halfway
// between the last two, at 25, while the current position stays 30.
TEST_F(MotionTest, ConstantSpeedCameraSecondImageHalfway) {
  for (int frame = 0; frame < 4; ++frame) {
    camera->SetPosition(mlVector3D(10.0f * frame, 0.0f, 0.0f));
    display->Render();
  }
  EXPECT_FALSE(g_qlInternal_motionInterpolationEnabledForCurrentRender);
  EXPECT_FLOAT_EQ(25.0f, CameraContext().interpolated.GetTranslation().x);
  EXPECT_FLOAT_EQ(30.0f, CameraContext().current.GetTranslation().x);
  // Camera 1 to camera 2 in camera space: the current eye lies 5 ahead of
  // the interpolated one.
  const mlMatrix4x4& m = device->transforms[11];
  EXPECT_NEAR(0.0f, m[3].x, 1e-4f);
  EXPECT_NEAR(0.0f, m[3].y, 1e-4f);
  EXPECT_NEAR(5.0f, m[3].z, 1e-4f);
  EXPECT_NEAR(1.0f, m[0].x, 1e-5f);
  // The global holds the same step of 5 along world X, where the device matrix has it along camera
  // z. Adding the previous position, 20, gives the interpolated 25.
  EXPECT_FLOAT_EQ(25.0f, g_currentCamera1ToCamera2.GetTranslation().x + 20.0f);
  EXPECT_TRUE(g_qlInternal_dualFieldRenderingEnabled);
  EXPECT_EQ(display->GetCameraMotionInterpolator(), g_lastCameraMotionInterpolator);
}

TEST_F(MotionTest, TurnBeyondAHundredAndTwentyDegreesIsACut) {
  struct Case {
    float degrees;
    bool cut;
  };
  // The flag compared below is true for a cut and false for a blended frame. Two renders at the
  // identity settle the history first, so the turn of the preceding case cannot leak into this
  // one.
  for (const Case c : {Case{30.0f, false}, Case{150.0f, true}}) {
    camera->SetOrientation(mlQuaternionIdentity);
    display->Render();
    display->Render();
    const mlQuaternion turned(mlAxis_Z, c.degrees * 0.017453292f);
    camera->SetOrientation(turned);
    display->Render();
    EXPECT_EQ(c.cut, g_qlInternal_motionInterpolationEnabledForCurrentRender) << c.degrees;
    // The dot product of two unit quaternions is the cosine of half the angle between them, and
    // fabs is needed because q and -q are the same rotation. The 0.999 limit below therefore
    // stands for about 5 degrees.
    const float dot = std::fabs(mlQuaternionDotProduct(CameraContext().interpolated.GetRotation(), turned));
    if (c.cut) {
      EXPECT_NEAR(1.0f, dot, 1e-3f);  // the fast rotations are unit to about 1e-4
    } else {
      EXPECT_LT(dot, 0.999f) << "blended";
    }
  }
}

TEST_F(MotionTest, SameCameraAgainIsNoCutAndNewCameraRestartsHistory) {
  camera->SetPosition(mlVector3D(10.0f, 0.0f, 0.0f));
  display->Render();
  camera->SetPosition(mlVector3D(20.0f, 0.0f, 0.0f));
  // Setting the camera that is already in use must keep its history: the result is 15, halfway
  // from 10 to 20.
  display->SetCamera(camera);
  display->Render();
  EXPECT_FALSE(g_qlInternal_motionInterpolationEnabledForCurrentRender);
  EXPECT_FLOAT_EQ(15.0f, CameraContext().interpolated.GetTranslation().x);

  qlCamera* other = new qlCamera;
  other->SetParent(scene, 0);
  other->SetPosition(mlVector3D(100.0f, 0.0f, 0.0f));
  display->SetCamera(other);
  display->Render();
  EXPECT_TRUE(g_qlInternal_motionInterpolationEnabledForCurrentRender);
  // A blend with the old camera's 20 would give 60; exactly 100 shows that no earlier position was
  // used.
  EXPECT_FLOAT_EQ(100.0f, CameraContext().interpolated.GetTranslation().x);
}

TEST_F(MotionTest, MotionContextMinusOneUsesContextZero) {
  display->SetMotionContext(-1);
  camera->SetPosition(mlVector3D(7.0f, 0.0f, 0.0f));
  display->Render();
  EXPECT_FLOAT_EQ(7.0f, display->GetCameraMotionInterpolator()->GetContext(0).current.GetTranslation().x);
  EXPECT_FLOAT_EQ(0.0f, display->GetCameraMotionInterpolator()->GetContext(1).current.GetTranslation().x);
}

// A node interpolator whose target moves 10 along +X per frame, drawn in
// the frames listed; the second image of the last one.
TEST_F(MotionTest, NodeInterpolatorBlendsOnlyConsecutiveFrames) {
  struct Case {
    std::vector<int> drawnFrames;
    float interpolatedX;
  };
  // The target stands at 100, 110 and 120 in frames 10, 11 and 12. Drawn in all three it blends to
  // 115; with frame 11 skipped, or with no earlier drawing, it stays at 120.
  const Case cases[] = {{{10, 11, 12}, 115.0f}, {{10, 12}, 120.0f}, {{12}, 120.0f}};
  for (const Case& c : cases) {
    // A new display for each case starts the frame count at 0 again, which the frame numbers in
    // drawnFrames rely on.
    qlSceneDisplay d;
    d.SetViewport(&viewport);
    d.SetCamera(camera);
    d.SetMotionContext(0);
    qlSceneNode* target = new qlSceneNode;
    target->SetName("car");
    target->SetParent(scene, 0);
    LoggingNode* body = new LoggingNode(target, "body", mlVector3D(50.0f, 0.0f, 0.0f));
    // The constructor puts the interpolator between the target and its existing children, so the
    // body has to be attached before this line.
    qlSceneNodeMotionInterpolator* interpolator = new qlSceneNodeMotionInterpolator(target);
    EXPECT_STREQ("qlSceneNodeMotionInterpolator(car)", interpolator->GetName());
    EXPECT_EQ(interpolator, target->GetFirstChild());
    EXPECT_EQ(body->GetParent(), interpolator);
    for (int frame = 0; frame <= 12; ++frame) {
      target->SetPosition(mlVector3D(10.0f * frame, 0.0f, 0.0f));
      // An undrawn frame hides the target but still renders the display, so the frame count moves
      // on and leaves a gap in the node's history.
      const bool drawn = std::find(c.drawnFrames.begin(), c.drawnFrames.end(), frame) != c.drawnFrames.end();
      if (drawn)
        target->AddAttributes(qlSceneNodeAttribute_VisibleTree);
      else
        target->RemoveAttributes(qlSceneNodeAttribute_VisibleTree);
      ASSERT_EQ(frame, d.GetCurrentFrame());
      d.Render();
    }
    EXPECT_FLOAT_EQ(c.interpolatedX, interpolator->GetContext(0).interpolated.GetTranslation().x);
    EXPECT_EQ(12, interpolator->GetContext(0).previousFrame);
    delete target;
  }
}

TEST_F(MotionTest, NodeInterpolatorRestoresTheCameraTransformAfterItsSubtree) {
  qlSceneNode* target = new qlSceneNode;
  target->SetParent(scene, 0);
  LoggingNode* body = new LoggingNode(target, "body", mlVector3D(50.0f, 0.0f, 0.0f));
  // Static, so that the hook below can write to it without capturing anything.
  static mlMatrix4x4 s_whileDrawn;
  body->hook = [](LoggingNode*) {
    qlRenderDeviceBase::s_instance->GetTransform(qlRenderTransformState(11), &s_whileDrawn);
  };
  new qlSceneNodeMotionInterpolator(target);
  // The target stands at 0, 4 and 8. Halfway between the last two is 6, which is 2 from the
  // current place.
  for (int frame = 0; frame < 3; ++frame) {
    target->SetPosition(mlVector3D(0.0f, 4.0f * frame, 0.0f));  // sideways; the camera stands still
    display->Render();
  }
  // While drawn: the node's own motion, 2 to the camera's left (camera x -).
  EXPECT_NEAR(2.0f, s_whileDrawn[3].x, 1e-4f);
  // After it: the camera's own (still) transform again.
  EXPECT_NEAR(0.0f, device->transforms[11][3].x, 1e-4f);
  // The camera never moved, so any motion left here would be the node's, and nodes drawn later
  // would inherit it.
  EXPECT_NEAR(0.0f, g_currentCamera1ToCamera2.GetTranslation().y, 1e-4f);
}

TEST(MotionMaths, QuadraticThroughThreePoints) {
  const mlVector4D a(0.3f, -1.7f, 2.9f, 0.1f), b(1.1f, 0.7f, -3.3f, 5.5f), c(-2.2f, 0.9f, 0.35f, -0.45f);
  const mlVector4D at[3] = {VectorInterpolateQuadratic(-1.0f, a, b, c), VectorInterpolateQuadratic(0.0f, a, b, c),
                            VectorInterpolateQuadratic(1.0f, a, b, c)};
  EXPECT_EQ(a, at[0]);
  EXPECT_EQ(b, at[1]);
  EXPECT_EQ(c, at[2]);
  // For x: 1.1 - 0.625 - 0.5125 = -0.0375.
  const mlVector4D half = VectorInterpolateQuadratic(0.5f, a, b, c);  // b + (c - a) / 4 + ((a + c) / 2 - b) / 4
  EXPECT_FLOAT_EQ(b.x + (c.x - a.x) * 0.25f + ((a.x + c.x) * 0.5f - b.x) * 0.25f, half.x);

  // Rotations about one axis at 0, 10 and 20 degrees: t = 2 gives the third, t = 1.5 lies between.
  const mlQuaternion q0(mlAxis_Z, 0.0f), q1(mlAxis_Z, 0.17453292f), q2(mlAxis_Z, 0.34906584f);
  // Here t runs from 0 to 2 over the three rotations, unlike the -1 to 1 of the vector version.
  const mlQuaternion next = mlQuaternionInterpolateQuadraticFast(2.0f, q0, q1, q2);
  EXPECT_NEAR(1.0f, std::fabs(mlQuaternionDotProduct(next, q2)), 1e-4f);
  const mlQuaternion between = mlQuaternionInterpolateQuadraticFast(1.5f, q0, q1, q2);
  EXPECT_NEAR(1.0f, std::fabs(mlQuaternionDotProduct(between, mlQuaternion(mlAxis_Z, 0.2617994f))), 1e-4f);
  // The far sign of the same rotation is taken the short way.
  const mlQuaternion flipped(-q2.w, -q2.x, -q2.y, -q2.z);
  // Blending the raw components of q0 and the flipped q2 would nearly cancel them and leave a turn
  // of about 170 degrees the other way, instead of 10.
  const mlQuaternion mid = qlQuaternionInterpolateFast(0.5f, q0, flipped);
  EXPECT_NEAR(1.0f, std::fabs(mlQuaternionDotProduct(mid, q1)), 1e-5f);
}

class DualFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_ps2GSRegisterArray, 0, sizeof(g_ps2GSRegisterArray));
    g_currentSceneDisplay = nullptr;
  }
  // The group is a local of the test and no longer exists here. Its pointer is cleared before the
  // shaders are switched off, since that switch changes the group's blocks.
  void TearDown() override {
    g_shaderGroupForDualTransform = nullptr;
    SetDualFieldShaderEnabled(false);
  }
};

TEST_F(DualFieldTest, ShaderBlocksAndDisplayBlending) {
  qlShaderGroup group;
  g_shaderGroupForDualTransform = &group;
  // The track shader handles are globals shared with other tests, so they are saved here and
  // restored at the end. The four distinct markers show which handle landed in which vertex
  // format.
  const uint32_t saved[4] = {g_shadersForTrackPCT, g_shadersForTrackPNT, g_shadersForTrackDualPCT,
                             g_shadersForTrackDualPNT};
  g_shadersForTrackPCT = 0x11;
  g_shadersForTrackPNT = 0x22;
  g_shadersForTrackDualPCT = 0x33;
  g_shadersForTrackDualPNT = 0x44;
  SetDualFieldShaderEnabled(true);
  EXPECT_EQ(0x33u, group.GetVertexFormatShaderBlock(7));
  EXPECT_EQ(0x44u, group.GetVertexFormatShaderBlock(6));
  EXPECT_TRUE(g_ps2Internal_disableDisplayBlending);
  EXPECT_TRUE(g_qlInternal_dualFieldRenderingEnabled);
  SetDualFieldShaderEnabled(false);
  EXPECT_EQ(0x11u, group.GetVertexFormatShaderBlock(7));
  EXPECT_EQ(0x22u, group.GetVertexFormatShaderBlock(6));
  EXPECT_FALSE(g_ps2Internal_disableDisplayBlending);
  EXPECT_FALSE(g_qlInternal_dualFieldRenderingEnabled);
  g_shadersForTrackPCT = saved[0];
  g_shadersForTrackPNT = saved[1];
  g_shadersForTrackDualPCT = saved[2];
  g_shadersForTrackDualPNT = saved[3];
}

TEST_F(DualFieldTest, RegisterSlots) {
  g_ps2GSRegisterArray[0x40] = 0x01BF000002FF0000ull;  // SCISSOR_1 0-767, 0-447
  g_ps2GSRegisterArray[0x18] = 0x0000790000006C00ull;  // XYOFFSET_1 (1728, 1936) in 12.4
  SetDualTransformRenderMode(false, false, true, true);
  EXPECT_EQ(0x40u, Address(c_firstFieldRegisterSetup2));
  // A zero scissor leaves the first field one pixel, as both bounds are inclusive; the second gets
  // the full scissor back from the register copy.
  EXPECT_EQ(0u, Value(c_firstFieldRegisterSetup2));
  EXPECT_EQ(0x01BF000002FF0000ull, Value(c_secondFieldRegisterSetup2));
  EXPECT_EQ(0x22u, Address(c_firstFieldRegisterSetup3));
  EXPECT_EQ(0u, Value(c_firstFieldRegisterSetup3));
  EXPECT_EQ(0u, Value(c_secondFieldRegisterSetup3));

  // Full field: (0, 0)-(512, 448), the second 448 lines lower.
  SetDualTransformRenderMode(true, false, true, true);
  EXPECT_EQ(0x01BF000001FF0000ull, Value(c_firstFieldRegisterSetup2));
  // The upper half holds the line range: 0x01C0 to 0x037F is 448 to 895.
  EXPECT_EQ(0x037F01C001FF0000ull, Value(c_secondFieldRegisterSetup2));
  EXPECT_EQ(0x18u, Address(c_firstFieldRegisterSetup3));
  EXPECT_EQ(0x0000790000006C00ull, Value(c_firstFieldRegisterSetup3));
  // Offsets are subtracted from vertex positions, so a smaller one draws lower. In 12.4 format 16
  // * 448 is the 448 lines, and the extra 8 is half a line.
  EXPECT_EQ(0x00005CF800006C00ull, Value(c_secondFieldRegisterSetup3));  // 0x7900 - (8 + 16 * 448)

  // Scissored to the current display's viewport.
  qlViewport half(qlDeviceRect(10.0f, 20.0f, 330.0f, 244.0f));
  qlSceneDisplay display;
  display.SetViewport(&half);
  g_currentSceneDisplay = &display;
  g_qlBetwixtFieldOffset = 224;
  SetDualTransformRenderMode(true, false, true, true);
  g_currentSceneDisplay = nullptr;
  g_qlBetwixtFieldOffset = 448;
  // Right and bottom edges are exclusive in the viewport but inclusive in the register: 330
  // becomes 329 and 244 becomes 243. The second field adds 224 to both line bounds, giving 244 to
  // 467.
  EXPECT_EQ(uint64_t(10) | uint64_t(329) << 16 | uint64_t(20) << 32 | uint64_t(243) << 48,
            Value(c_firstFieldRegisterSetup2));
  EXPECT_EQ(uint64_t(10) | uint64_t(329) << 16 | uint64_t(244) << 32 | uint64_t(467) << 48,
            Value(c_secondFieldRegisterSetup2));
}

}  // namespace

namespace {

// Carries the inner display and the two matrix samples to the hooks, which capture nothing and
// reach it through s_nested.
struct NestedMotion {
  qlSceneDisplay* inner;
  RecordingDevice* device;
  mlMatrix4x4 before, after;
};
NestedMotion* s_nested = nullptr;

TEST_F(MotionTest, NestedDisplayKeepsTheOuterCameraMotion) {
  qlScene* innerScene = new qlScene;
  qlCamera* innerCamera = new qlCamera;
  innerCamera->SetParent(innerScene, 0);
  qlViewport innerViewport(qlDeviceRect(0.0f, 0.0f, 64.0f, 64.0f));
  qlSceneDisplay inner;
  inner.SetViewport(&innerViewport);
  inner.SetCamera(innerCamera);
  qlDisplayListPerNode innerList(4);
  inner.SetDisplayList(0, &innerList);
  NestedMotion nested = {&inner, device, {}, {}};

  LoggingNode* first = new LoggingNode(scene, "first", mlVector3D(50.0f, 0.0f, 0.0f));
  LoggingNode* second = new LoggingNode(scene, "second", mlVector3D(60.0f, 0.0f, 0.0f));
  for (int frame = 0; frame < 3; ++frame) {
    s_nested = nullptr;
    first->hook = nullptr;
    second->hook = nullptr;
    // Nesting waits for the third frame, when the outer camera has gone 0, 10, 20 and its matrix
    // holds a step of 5. The first node samples that matrix and then renders the inner display;
    // the second samples it again, so the check depends on them being drawn in that order.
    if (frame == 2) {
      s_nested = &nested;
      first->hook = [](LoggingNode*) {
        s_nested->before = s_nested->device->transforms[11];
        s_nested->inner->Render();
      };
      second->hook = [](LoggingNode*) { s_nested->after = s_nested->device->transforms[11]; };
    }
    camera->SetPosition(mlVector3D(10.0f * frame, 0.0f, 0.0f));
    display->Render();
  }
  s_nested = nullptr;
  EXPECT_NEAR(5.0f, nested.before[3].z, 1e-4f);
  // Compared byte for byte: the outer matrix must come back exactly, not merely close.
  EXPECT_EQ(0, std::memcmp(&nested.before, &nested.after, sizeof(mlMatrix4x4)));
  EXPECT_FLOAT_EQ(20.0f, CameraContext().current.GetTranslation().x);
  // After a render the history has already moved up, so previous equals current, 20, and the one
  // before is 10. An inner render recorded in this context would have shifted it once more.
  EXPECT_FLOAT_EQ(20.0f, CameraContext().previous.GetTranslation().x);
  EXPECT_FLOAT_EQ(10.0f, CameraContext().twoRendersAgo.GetTranslation().x);
  delete innerScene;
}

}  // namespace
