// A lit, textured cube from its OBJ file: built by z8tool mesh-build, read
// back as a scene, compiled by the console device at load, and drawn through
// the device's geometry-set call, the VU1 lighting and transform programs and
// the host GS (the preview's frame and checker texture).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Transform.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_GeometrySet_Playstation2.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_VU1_Preview.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "mesh_test_util.h"
#include "tests/z8_golden.h"
#include "tests/z8_run.h"

namespace {

TEST(MeshGolden, LitTexturedCubeFromItsObjFile) {
  zorMemoryManager_Startup();
  const std::string scene = std::string(Z8_BINARY_DIR) + "/mesh_golden_cube.qbin";
  std::string output;
  ASSERT_EQ(0, z8RunTool("mesh-build '" + std::string(Z8_SOURCE_DIR) + "/data/src/models/cube.obj' '" + scene +
                             "' --texture checker",
                         &output))
      << output;
  std::ifstream in(scene, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();

  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  {
    qlVU1Preview preview(128);
    bool binary = false;
    qlSceneNode* root = qlSceneFileRead(bytes.str(), &binary);
    qlMeshSurface* cube = qlMeshSurfaceUtil::DynamicCastToMeshSurface(root);
    ASSERT_NE(nullptr, cube);
    qlSceneOptimiser::Optimise(cube, 0x2, nullptr);
    qlPS2GeometrySet* set = dynamic_cast<qlPS2GeometrySet*>(cube->GetElement(0).GetGeometrySet());
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(6, int(set->GetVertexFormat()));  // position, normal, texture

    // Turned to show three faces, three units in front of the camera.
    mlQuaternion spin = mlQuaternionFromVectorRotation(mlVector3D(0, 0, -1), mlVector3D(0.5f, -0.5f, -0.7071068f));
    const mlTransform place(spin, mlVector3D(0.0f, 0.0f, 4.5f), 1.0f);
    const mlMatrix4x4 model(place.GetMatrix());
    g_lightState.cameraDirection = mlVector4D(0.4f, -0.5f, -0.768f, 0.0f);
    g_lightState.lightColour = qlColor(1.0f, 0.9f, 0.8f, 1.0f);
    g_lightState.renderValue5 = 0.35f;
    g_lightState.renderValue6 = 0.65f;
    g_materialState = qlColor(1.0f, 0.85f, 0.6f, 1.0f);
    preview.SetChain({"DefaultLighting", "DefaultTransformClip"}, false, model);
    // The set takes its shader block from the group by its vertex format.
    qlShaderManagerState::g_currentShaderGroup->SetVertexFormatShaderBlock(6, qlShaderManager::GetShaderBlock());
    qlShaderManagerState::g_isShaderJumpTableValid = true;
    device->RenderGeometrySet(*set, nullptr);
    const std::vector<uint32_t> px = preview.Finish();
    delete root;
    // Three faces lit differently, the checker on each.
    EXPECT_NE(px[size_t(64 + 128 * 40)], px[size_t(40 + 128 * 80)]);
    z8ExpectGolden("mesh_cube_lit_textured", px, 128, 128);
  }
  delete device;
  g_materialState = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  qlNameRegistry::Shutdown();
  qlSceneNodeFactory::Shutdown();
}

}  // namespace
