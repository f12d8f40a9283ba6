// The race manager's fog slots over projected meshes: black walls facing
// the camera at distances from 2 m to beyond the fog's far distance, drawn
// through the manager's lists into the device's 24-bit depth buffer, each
// pixel's white fog compared with the linear fog formula for its distance.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "collision/PL_CollisionSceneRender.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/display/display_test_util.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_DisplayListManager.h"
#include "tests/z8_restore.h"

namespace {

constexpr int c_mfW = 128, c_mfH = 64;
constexpr float c_mfNear = 20.0f, c_mfFar = 150.0f;
// One wall per 16-pixel column; five nearer than a fifth of the far distance,
// the near distance, one just beyond it and two beyond the far one.
const float c_mfDistances[8] = {2.0f, 5.0f, 10.0f, 15.0f, 20.0f, 25.0f, 130.0f, 260.0f};
// The middle distances, where an index of one step per 65536 depth units
// would be 5 m wide at 30 m and 54 m at 90 m; the octave boundaries of the
// index lie near 31, 60 and 114 m.
const float c_mfMiddle[8] = {30.0f, 45.0f, 52.0f, 60.0f, 70.0f, 80.0f, 90.0f, 110.0f};

// A wall across the whole view at distance d along the camera's +X, the
// columns of the picture split between the eight distances.
qlSceneNode* MfWalls(int displayList, const float (&distances)[8]) {
  qlSceneNode* root = new plCollisionSceneRenderStateSwitcher;
  for (int i = 0; i < 8; ++i) {
    const float d = distances[i];
    // The view spans lateral -d..d at distance d (a 90-degree field).
    const float y0 = d * (1.0f - 2.0f * float(i) / 8.0f), y1 = d * (1.0f - 2.0f * float(i + 1) / 8.0f);
    const mlVector3D c[4] = {mlVector3D(d, y0, -d), mlVector3D(d, y1, -d), mlVector3D(d, y1, d), mlVector3D(d, y0, d)};
    qlVertexSet* set = qlCreateVertexSet(6, qlVertexAttribute_Position | qlVertexAttribute_Color);
    {
      qlVertexIteratorGroup it(*set, qlVertexSet::Write);
      const int order[6] = {0, 1, 2, 0, 2, 3};
      for (int k = 0; k < 6; ++k) {
        if (it.position) it.position[k] = c[order[k]];
        if (it.color) it.color[k] = qlColor(0.0f, 0.0f, 0.0f, 1.0f);
      }
      set->Unlock();
    }
    const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
    qlMeshSurface* surface = new qlMeshSurface(set, new qlFaceSet(qlFaceSet::TriangleList, indices, 6));
    surface->SetName("Wall");
    surface->SetParent(root, c_qlSceneNodeInsertTail);
  }
  qlSceneOptimiser::OptimiseTree(root, 0x203aa & ~0x20u);
  qlSceneOptimiser::OptimiseTree(root, 0x4000);
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n)) n->SetDisplayListIndex(displayList);
  return root;
}

class MgrFog : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    SelectMode(qlPS2DisplayMode_640x224_NTSC);
    UseScheme(new qlDefaultRenderScheme(c_mfW, c_mfH, 32, 24));
    m_restore(g_reHackDontFogCars)(reDisplayListManager::s_instance);
  }
  // The walls' fog amount (0-255) in the middle row of each column, drawn
  // through a manager in the display mode given.
  std::vector<int> Fogged(int displayMode, int displayList, const float (&distances)[8] = c_mfDistances) {
    qlScene scene;
    qlSceneFog& fog = scene.GetEnvironment()->GetFog();
    fog.SetType(qlFogType_Linear);
    fog.SetColor(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
    fog.SetVisibility(c_mfFar);
    fog.SetFogNearRatio(c_mfNear / c_mfFar);
    qlCamera* camera = new qlCamera;
    camera->SetFieldOfView(90.0f);
    camera->SetClipRange(0.5f, 1000.0f);
    camera->SetParent(&scene, c_qlSceneNodeInsertTail);
    MfWalls(displayList, distances)->SetParent(&scene, c_qlSceneNodeInsertTail);
    qlViewport viewport(qlDeviceRect(0.0f, 0.0f, float(c_mfW), float(c_mfH)));
    std::vector<int> out;
    {
      reDisplayListManager lists(0xfff, false);
      qlSceneDisplay display;
      display.SetViewport(&viewport);
      display.SetCamera(camera);
      display.SetBackgroundColor(qlColor(1.0f, 0.0f, 0.0f, 1.0f));
      qlFrameBuffer* frame = nullptr;
      Frame([&] {
        frame = scheme->GetFrameBuffer(qlFrameBufferStatus_Back);
        lists.BeginFrame(display, displayMode, nullptr);
        display.Render();
        lists.EndFrame();
      });
      device->BeginFrame();  // runs the frame's list
      gsFlush();
      const uint32_t bp = uint32_t(frame->GetMemoryRange().start / 256);
      for (int i = 0; i < 8; ++i) {
        // The column's pixels must agree: the green channel (fog white over black).
        int low = 255, high = 0;
        for (int x = 16 * i + 2; x < 16 * i + 14; ++x)
          for (int y = 8; y < c_mfH - 8; y += 8) {
            const uint32_t p = gsReadPixel(GS_PSMCT32, bp, 2, x, y);
            EXPECT_EQ(p & 0xFF, p >> 8 & 0xFF) << "no background between the walls at " << x << "," << y;
            low = std::min(low, int(p >> 8 & 0xFF));
            high = std::max(high, int(p >> 8 & 0xFF));
          }
        EXPECT_LE(high - low, 2) << "column " << i;
        out.push_back((low + high) / 2);
      }
      device->EndFrame();
    }
    return out;
  }
  static int Expected(float d) {
    const float t = std::min(1.0f, std::max(0.0f, (d - c_mfNear) / (c_mfFar - c_mfNear)));
    return int(std::lround(255.0f * t));
  }
  z8Restore m_restore;
};

TEST_F(MgrFog, TheFogSlotsFogEveryDistanceByTheFormula) {
  struct Case {
    const char* name;
    int mode, list;
    bool hackDontFogCars, fogged;
  } cases[] = {
      {"slot 2's pass over the track", 0x5F8, 0, false, true},
      {"slot 0's pass with the cars left out", 0x5F8, 0, true, true},
      {"layout B: the second cars' marked pixels", 0x5F9, 9, false, true},
      {"layout B: the track fogged by slot 2's pass alone", 0x5F9, 0, false, true},
      {"no fog with bit 0x800", 0x5F8 | 0x800, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_reHackDontFogCars = c.hackDontFogCars ? 1 : 0;
    const std::vector<int> got = Fogged(c.mode, c.list);
    ASSERT_EQ(8u, got.size());
    for (int i = 0; i < 8; ++i)
      EXPECT_NEAR(c.fogged ? Expected(c_mfDistances[i]) : 0, got[size_t(i)], 4) << c_mfDistances[i] << " m";
  }
}

TEST_F(MgrFog, TheMiddleDistancesFogByTheFormula) {
  const std::vector<int> got = Fogged(0x5F8, 0, c_mfMiddle);
  ASSERT_EQ(8u, got.size());
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(Expected(c_mfMiddle[i]), got[size_t(i)], 4) << c_mfMiddle[i] << " m";
}

}  // namespace
