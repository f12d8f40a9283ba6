// The fast-cars list drawn by the VU1 programs and the host GS: flat panels
// of a car behind a wall of the main list (whose unpack leaves its vertex
// stride in the VIF), lit by the car diffuse formula m (L max(n.l, 0) + a),
// whether or not a device transform change (as the reflection map makes)
// comes before the list.
#include <cmath>
#include <vector>

#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/display/display_test_util.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_CarShadowManager.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_DisplayList_FastCars.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_Shaders.h"
#include "tests/z8_restore.h"

namespace {

constexpr int c_fcpW = 64, c_fcpH = 64;
constexpr float c_fcpGrey = 0.5f;
// The light travels away from the camera (+x) and down: the panel facing
// the camera sees n.l = 0.3, the one facing sideways n.l = 0.
const mlVector3D c_fcpLight(0.3f, 0.0f, -0.9539392f);

// A flat panel of one normal and material at distance d along the view's
// +x, over lateral y0..y1 and height -h..h.
qlMeshSurface* FcpPanel(float d, float y0, float y1, float h, const mlVector3D& normal, const qlColor& colour,
                        unsigned attributes) {
  const mlVector3D c[4] = {mlVector3D(d, y0, -h), mlVector3D(d, y1, -h), mlVector3D(d, y1, h), mlVector3D(d, y0, h)};
  qlVertexSet* set = qlCreateVertexSet(6, attributes);
  {
    qlVertexIteratorGroup it(*set, qlVertexSet::Write);
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) {
      if (it.position) it.position[k] = c[order[k]];
      if (it.normal) it.normal[k] = normal;
      if (it.color) it.color[k] = colour;
    }
    set->Unlock();
  }
  const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
  qlMeshSurface* mesh = new qlMeshSurface(set, new qlFaceSet(qlFaceSet::TriangleList, indices, 6));
  for (int i = 0; i < mesh->GetElementCount(); ++i)
    mesh->GetElement(i).GetSurfaceProperties()->SetMaterial(qlMaterial(colour, 0xFF000000u));
  return mesh;
}

// What the reflection map does to the device around its render: transform
// 11 set to the identity and put back exactly.
class FcpTransformChange : public reReflectionMapRenderer {
 public:
  void Render() override {
    const mlTransform saved = g_currentCamera1ToCamera2;
    qlSceneNodeMotionInterpolator::ApplyDualFieldTransform(mlTransformIdentity);
    qlSceneNodeMotionInterpolator::ApplyDualFieldTransform(saved);
    ++renders;
  }
  int renders = 0;
};

class FastCarsPicture : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    SelectMode(qlPS2DisplayMode_640x224_NTSC);
    UseScheme(new qlDefaultRenderScheme(c_fcpW, c_fcpH, 32, 24));
    m_restore(reDisplayListManager::s_instance)(g_ps2StateBlocksEnabled);
    reRegisterRaceShaders();
    reBuildRaceShaderGroups();
  }
  void TearDown() override {
    reDeleteRaceShaderGroups();
    m_restore.Now();
    DisplayTest::TearDown();
  }

  // The red channel (GS order ABGR) of the middle row, drawn through the
  // race's manager with the cars in the fast-cars list.
  std::vector<int> Draw(reReflectionMapRenderer* before) {
    qlScene scene;
    scene.GetEnvironment()->GetLighting().SetLightState(c_fcpLight, qlColor(1, 1, 1, 1), 0.6f, 0.8f);
    qlCamera* camera = new qlCamera;
    camera->SetFieldOfView(90.0f);
    camera->SetClipRange(0.5f, 1000.0f);
    camera->SetParent(&scene, c_qlSceneNodeInsertTail);

    // The wall behind, of vertex colours, drawn by the main list first.
    qlMeshSurface* wall = FcpPanel(40.0f, 40.0f, -40.0f, 40.0f, mlVector3D(-1, 0, 0), qlColor(0.0f, 0.2f, 0.0f, 1.0f),
                                   qlVertexAttribute_Position | qlVertexAttribute_Color);
    wall->SetParent(&scene, c_qlSceneNodeInsertTail);
    qlSceneOptimiser::OptimiseTree(wall, 0x203aa & ~0x20u);
    qlSceneOptimiser::OptimiseTree(wall, 0x4000);

    // The car: the left half faces the camera, the right half faces +y
    // (away from the light's side), both grey.
    qlSceneNode* car = new qlSceneNode;
    car->SetName("car");
    // As race models are read: normals beside their vertices.
    const unsigned lit = qlVertexAttribute_Position | qlVertexAttribute_Normal | qlVertexAttribute_DirectNormals |
                         qlVertexAttribute_TextureCoords;
    const qlColor grey(c_fcpGrey, c_fcpGrey, c_fcpGrey, 1.0f);
    FcpPanel(10.0f, 8.0f, 0.0f, 5.0f, mlVector3D(-1, 0, 0), grey, lit)->SetParent(car, c_qlSceneNodeInsertTail);
    FcpPanel(10.0f, 0.0f, -8.0f, 5.0f, mlVector3D(0, 1, 0), grey, lit)->SetParent(car, c_qlSceneNodeInsertTail);
    qlSceneOptimiser::Optimise(car, 0x183, nullptr);
    g_ps2StateBlocksEnabled = true;
    qlSceneOptimiser::OptimiseTree(car, qlMeshOptimise_CompileStateBlocks);
    g_ps2StateBlocksEnabled = false;
    car->SetParent(&scene, c_qlSceneNodeInsertTail);

    qlViewport viewport(qlDeviceRect(0.0f, 0.0f, float(c_fcpW), float(c_fcpH)));
    std::vector<int> row;
    reDisplayListManager lists(0xfff, false);
    lists.RegisterTreeInDisplayList(*car, 9, nullptr, nullptr);
    lists.FinaliseDisplayLists();
    qlSceneDisplay display;
    display.SetViewport(&viewport);
    display.SetCamera(camera);
    display.SetBackgroundColor(qlColor(0.0f, 0.0f, 1.0f, 1.0f));
    qlFrameBuffer* frame = nullptr;
    Frame([&] {
      frame = scheme->GetFrameBuffer(qlFrameBufferStatus_Back);
      reRenderingInfo info(&display, &scene, 0, 0, 0, false);  // the view: model to world for the light
      lists.BeginFrame(display, 0x5F8, nullptr);
      if (before) lists.SetCarReflectionMap(before);
      display.Render();
      lists.EndFrame();
    });
    EXPECT_EQ(2, lists.GetFastCarsList()->GetFastNodeCount());
    device->BeginFrame();  // runs the frame's list
    gsFlush();
    const uint32_t bp = uint32_t(frame->GetMemoryRange().start / 256);
    for (int x = 0; x < c_fcpW; ++x) row.push_back(int(gsReadPixel(GS_PSMCT32, bp, 1, x, c_fcpH / 2) & 0xFF));
    device->EndFrame();
    lists.EndDeviceFrame();
    return row;
  }

  z8Restore m_restore;
};

TEST_F(FastCarsPicture, ACarIsLitByTheDiffuseFormulaWithOrWithoutATransformChangeBeforeIt) {
  // Material x 128 times (light x n.l + ambient 0.4), truncated; 128 is
  // full (255) on the frame.
  const auto shade = [](float lit) { return int(c_fcpGrey * 128.0f * lit) * 255 / 128; };
  const int facing = shade(0.3f + 0.4f), side = shade(0.4f);
  FcpTransformChange change;
  for (reReflectionMapRenderer* before : {static_cast<reReflectionMapRenderer*>(nullptr),
                                          static_cast<reReflectionMapRenderer*>(&change)}) {
    SCOPED_TRACE(before ? "after a transform change" : "with no change");
    const std::vector<int> row = Draw(before);
    ASSERT_EQ(size_t(c_fcpW), row.size());
    // The panel facing the camera spans x 6-32 (lateral 8..0 at 10 m), the
    // one facing sideways x 32-58; away from the edges:
    for (int x = 9; x < 30; ++x) EXPECT_NEAR(facing, row[size_t(x)], 2) << "facing, x " << x;
    for (int x = 35; x < 56; ++x) EXPECT_NEAR(side, row[size_t(x)], 2) << "sideways, x " << x;
    EXPECT_EQ(0, row[2]) << "the wall (no red) beside the car";
  }
  EXPECT_EQ(1, change.renders);
}

// The texture shadows draw last in a frame, wide vertex colours on; the
// geometry compiled after them (the next frame's immediate draws) keeps the
// width it had, or its colours shift by the 16-bit rounding.
TEST_F(FastCarsPicture, TheShadowBatchPutsBackTheVertexColourWidth) {
  m_restore(g_ps2Use32BitVertexColour);
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    device->SetRenderOption(qlRenderOption(15), wide);
    reCarShadowManager shadows;
    device->BeginFrame();
    shadows.Render();
    device->EndFrame();
    EXPECT_EQ(wide, device->GetRenderOption(qlRenderOption(15)));
    EXPECT_EQ(wide, g_ps2Use32BitVertexColour);
  }
}

}  // namespace
