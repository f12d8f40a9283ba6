#include <gtest/gtest.h>

#include <vector>

#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_CameraSpaceFrustum.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_Viewport.h"

namespace {

// Records what the base's derived operations ask of it.
class RecordingDevice : public qlRenderDeviceBase {
 public:
  struct Surface {
    int width, height, bits, type;
  };
  qlRenderSurface* CreateRenderSurface(int width, int height, int bits, qlRenderSurfaceType type,
                                       qlVideoObjectAllocationContext*) override {
    surfaces.push_back({width, height, bits, static_cast<int>(type)});
    return nullptr;
  }
  void SetRenderState(qlRenderState state, int value) override { states.push_back({static_cast<int>(state), value}); }
  void RenderRect(const qlScreenVertex& a, const qlScreenVertex& b) override {
    corners.push_back(a);
    corners.push_back(b);
  }
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo m;
    m.width = 640;
    m.height = 448;
    m.pixelAspect = 2.0f;
    return m;
  }
  std::vector<Surface> surfaces;
  std::vector<std::pair<int, int>> states;
  std::vector<qlScreenVertex> corners;
};

qlVideoMemoryPartition* const kUserPartition = reinterpret_cast<qlVideoMemoryPartition*>(0x1000);
qlVideoMemoryPartition* UserPartition() { return kUserPartition; }

TEST(RenderDeviceBase, EveryOperationIsCallableWithNeutralResults) {
  qlRenderDeviceBase device;
  EXPECT_EQ(&device, qlRenderDeviceBase::s_instance);
  EXPECT_FALSE(device.IsRunning());
  EXPECT_EQ(nullptr, device.CreateVertexSet(10, 0x45));
  EXPECT_EQ(nullptr, device.CreateStateBlock());
  EXPECT_EQ(nullptr, device.CreateShader("Lit"));
  EXPECT_EQ(nullptr, device.CreateExtension("NoSuchExtension"));
  EXPECT_EQ(nullptr, device.GetPrimitiveRenderer());
  EXPECT_FALSE(device.OptimiseStateBlock(nullptr, nullptr));
  EXPECT_EQ(0, device.GetRenderState(static_cast<qlRenderState>(8)));
  EXPECT_FALSE(device.GetRenderOption(static_cast<qlRenderOption>(5)));
  EXPECT_EQ(0.0f, device.GetRenderValue(static_cast<qlRenderValue>(6)));
  EXPECT_EQ(0u, device.GetShaderBlock());
  EXPECT_EQ(0, device.GetDisplayModeCount());
  EXPECT_FALSE(device.IsCapabilitySupported(static_cast<qlDeviceCapability>(1), 0));
  EXPECT_EQ(nullptr, device.GetEventCallback(static_cast<qlRenderDeviceEvent>(0)));
  device.RenderPrimitiveIndexed(static_cast<qlRenderPrimitiveType>(0), nullptr, 0, nullptr, 0);
  device.SetClipPlane(0, qlPlaneEquation());
  device.ClearViewport(3, 0, 1.0f, 0);
  const qlPlaneEquation plane = device.GetClipPlane(0);
  EXPECT_EQ(0.0f, plane.a);
  EXPECT_EQ(0.0f, plane.b);
  EXPECT_EQ(1.0f, plane.c);
  EXPECT_EQ(0.0f, plane.d);
  const qlFramePipelineStatus pipeline = device.GetFramePipelineStatus();
  EXPECT_TRUE(pipeline.flag);
  for (int i : pipeline.frameIndex) EXPECT_EQ(qlFrameIndexNull, i);
  EXPECT_EQ(0u, pipeline.refreshCount);
  const qlDisplayModeInfo mode = device.GetDisplayModeInfo(-1);
  EXPECT_EQ(0, mode.width);
  EXPECT_EQ(1.0f, mode.pixelAspect);
  const qlTextureMemoryStatus memory = device.GetTextureMemoryStatus();
  EXPECT_EQ(0x20000000u, memory.words[0][1]);
  EXPECT_EQ(0x20000000u, memory.words[1][1]);
  EXPECT_EQ(0u, memory.words[0][0]);
}

TEST(RenderDeviceBase, StoredState) {
  qlRenderDeviceBase device;
  const qlTexture* texture = reinterpret_cast<const qlTexture*>(0x10);
  device.SetTexture(1, texture);
  EXPECT_EQ(texture, device.GetTexture(1));
  EXPECT_EQ(nullptr, device.GetTexture(0));
  device.SetDisplayMode(7);
  EXPECT_EQ(7, device.GetDisplayMode());
  qlRenderSurface* target = reinterpret_cast<qlRenderSurface*>(0x20);
  device.SetRenderTarget(target);
  EXPECT_EQ(target, device.GetRenderTarget());
  device.BeginFrame();
  EXPECT_TRUE(device.IsRendering());
  EXPECT_EQ(nullptr, device.GetRenderTarget());  // reset by the frame
  device.EndFrame();
  EXPECT_FALSE(device.IsRendering());
  qlFrameBuffer* display = reinterpret_cast<qlFrameBuffer*>(0x30);
  device.SetDisplayTarget(display);
  EXPECT_EQ(display, device.GetDisplayTarget());

  g_qlRenderDeviceBaseHooks.userPartition = &UserPartition;
  device.SetVideoPartition(nullptr);
  EXPECT_EQ(kUserPartition, device.GetVideoPartition());
  g_qlRenderDeviceBaseHooks.userPartition = nullptr;
}

TEST(RenderDeviceBase, SurfaceDepthsByFormat) {
  RecordingDevice device;
  device.CreateFrameBuffer(640, 448, static_cast<qlFrameBufferFormat>(2), nullptr);
  device.CreateFrameBuffer(640, 448, static_cast<qlFrameBufferFormat>(5), nullptr);
  device.CreateFrameBuffer(640, 448, static_cast<qlFrameBufferFormat>(9), nullptr);
  device.CreateFrameBuffer(640, 448, static_cast<qlFrameBufferFormat>(1), nullptr);
  device.CreateTextureRenderSurface(64, 64, static_cast<qlTextureFormat>(3), nullptr);
  device.CreateTextureRenderSurface(64, 64, static_cast<qlTextureFormat>(0), nullptr);
  device.CreateTextureRenderSurface(64, 64, static_cast<qlTextureFormat>(7), nullptr);
  device.CreateDepthBuffer(640, 448, static_cast<qlDepthBufferFormat>(24), nullptr);
  const int expected[][2] = {{24, 1}, {32, 1}, {32, 1}, {16, 1}, {24, 0}, {16, 0}, {32, 0}, {24, 2}};
  ASSERT_EQ(8u, device.surfaces.size());
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(expected[i][0], device.surfaces[i].bits) << i;
    EXPECT_EQ(expected[i][1], device.surfaces[i].type) << i;
  }
}

TEST(RenderDeviceBase, StartupConnectsTheLibraryOnlyForTheBaseClassItself) {
  qlRenderDeviceBase* base = qlRenderDeviceManager::CreateDevice();
  base->Startup();
  EXPECT_TRUE(base->IsRunning());
  EXPECT_NE(nullptr, qlPrototypeArchive::GetInstance());
  qlRenderDeviceManager::DeleteDevice(base);  // shuts it down first
  EXPECT_EQ(nullptr, qlPrototypeArchive::GetInstance());
  EXPECT_EQ(nullptr, qlRenderDeviceBase::s_instance);

  RecordingDevice derived;
  derived.Startup();
  EXPECT_TRUE(derived.IsRunning());
  EXPECT_EQ(nullptr, qlPrototypeArchive::GetInstance());
  derived.Shutdown();
  EXPECT_FALSE(derived.IsRunning());

  qlRenderDeviceManager::DeleteDevice(new qlRenderDeviceBase);  // never started: only deleted
  qlRenderDeviceManager::DeleteDevice(nullptr);
  EXPECT_EQ(nullptr, qlRenderDeviceBase::s_instance);
}

TEST(RenderDeviceBase, Utilities) {
  RecordingDevice device;
  qlRenderDeviceUtility::SetTransparencyEnabled(true);
  qlRenderDeviceUtility::SetTransparencyEnabled(false);
  const std::vector<std::pair<int, int>> states = {{8, 2}, {4, 2}, {8, 0}, {4, 0}};
  EXPECT_EQ(states, device.states);
  qlRenderDeviceUtility::RenderRect(qlDeviceRect(1.0f, 2.0f, 30.0f, 40.0f), 0x80FF0000u);
  ASSERT_EQ(2u, device.corners.size());
  EXPECT_EQ(1.0f, device.corners[0].x);
  EXPECT_EQ(2.0f, device.corners[0].y);
  EXPECT_EQ(0.0f, device.corners[0].u);
  EXPECT_EQ(30.0f, device.corners[1].x);
  EXPECT_EQ(40.0f, device.corners[1].y);
  EXPECT_EQ(1.0f, device.corners[1].v);
  EXPECT_EQ(0x80FF0000u, device.corners[1].colour);
  EXPECT_TRUE(qlRenderDeviceExtension::CompareExtensionID("ConsoleText", "ConsoleText"));
  EXPECT_FALSE(qlRenderDeviceExtension::CompareExtensionID("ConsoleText", "AnimationExtension"));
}

TEST(RenderDeviceBase, FrustumsSizeThemselvesByTheCurrentDevice) {
  qlCamera camera;
  const qlViewport viewport(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
  const qlCameraSpaceFrustum plain(camera, viewport);
  EXPECT_EQ(0.0f, plain.m_guardBandX);
  RecordingDevice device;
  const qlCameraSpaceFrustum sized(camera, viewport);
  EXPECT_FLOAT_EQ(640.0f / 2047.0f, sized.m_guardBandX);
  EXPECT_FLOAT_EQ(448.0f / 2047.0f, sized.m_guardBandY);
  EXPECT_NE(plain.m_verticalC, sized.m_verticalC);  // the pixel aspect enters the vertical planes
}

TEST(Viewport, RectangleOperations) {
  qlDeviceRect r(0.0f, 0.0f, 640.0f, 448.0f);
  r.Intersect(qlDeviceRect(600.0f, 400.0f, 700.0f, 500.0f));
  EXPECT_EQ(600.0f, r.x0);
  EXPECT_EQ(448.0f, r.y1);
  qlDeviceRect apart(0.0f, 0.0f, 640.0f, 448.0f);
  apart.Intersect(qlDeviceRect(700.0f, 0.0f, 800.0f, 10.0f));
  EXPECT_EQ(700.0f, apart.x0);
  EXPECT_EQ(640.0f, apart.x1);
  qlDeviceRect t(0.0f, 0.0f, 640.0f, 448.0f);
  t.Translate(10.0f, -5.0f);
  EXPECT_EQ(10.0f, t.x0);
  EXPECT_EQ(-5.0f, t.y0);
  EXPECT_EQ(650.0f, t.x1);
  EXPECT_EQ(443.0f, t.y1);
  EXPECT_EQ(0.0f, qlViewport().GetScreenRect().x1);
}

}  // namespace
