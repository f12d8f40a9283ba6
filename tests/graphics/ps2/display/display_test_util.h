#pragma once
// A started console device whose frames are shown by the host GS: a test
// draws one frame through its own small scheme, and the picture the read
// circuits compose from it two frames later is compared with a golden one.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "graphics/scene/QL_System.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/dma/dma.h"
#include "platform/ee/ee_kernel.h"
#include "platform/gs/gs.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"
#include "tests/z8_golden.h"

struct Picture {
  std::vector<uint32_t> px;
  int width = 0, height = 0;
  uint32_t At(int x, int y) const { return px[size_t(x + width * y)]; }
};

class DisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    eeKernelReset();
    eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
    pfCyclesSetVirtual(true);
    dmaReset();
    vif1Reset();
    vu1Reset();
    gsReset();
    g_qlPS2DeviceHooks = qlPS2DeviceHooks{};
    zorMemoryManager::SetPartitionSize(1, 256 * 1024);
    qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
    qlSystem::StartupInternal();
    device = new qlRenderDevice_PlayStation2;
    device->Startup();
    g_ps2ScreenBackgroundColor = 0xFF000000u;
  }
  void TearDown() override {
    device->SetRenderScheme(nullptr);
    delete scheme;
    scheme = nullptr;
    qlSystem::Shutdown();
    device = nullptr;
    eeKernelReset();
  }

  // The display mode the test's scheme is made for: 640 x 224 field mode
  // unless a test asks for the full-height one.
  void UseScheme(qlRenderScheme* s) {
    scheme = s;
    device->SetRenderScheme(s);
  }
  void SelectMode(int mode) { device->SetDisplayMode(mode); }

  void Frame(const std::function<void()>& draw) {
    device->BeginFrame();
    if (draw) draw();
    device->EndFrame();
  }
  // Draws one frame and composes the picture when it is shown.
  Picture Show(const std::function<void()>& draw) {
    Frame(draw);
    return ShowLast();
  }
  // The frame drawn last, composed when the pipeline shows it.
  Picture ShowLast() {
    Frame(nullptr);
    return Compose();
  }
  // Begins a frame, composing the picture it shows.
  Picture Compose() {
    device->BeginFrame();
    Picture p;
    p.px.assign(size_t(640 * 512), 0);
    gsFlush();
    EXPECT_TRUE(gsComposePicture(p.px.data(), uint32_t(p.px.size()), &p.width, &p.height));
    p.px.resize(size_t(p.width * p.height));
    device->EndFrame();
    return p;
  }

  static qlScreenVertex V(float x, float y, uint32_t colour, float u = 0.0f, float v = 0.0f) {
    qlScreenVertex s;
    s.x = x;
    s.y = y;
    s.colour = colour;
    s.u = u;
    s.v = v;
    return s;
  }

  qlRenderDevice_PlayStation2* device = nullptr;
  qlRenderScheme* scheme = nullptr;
};
