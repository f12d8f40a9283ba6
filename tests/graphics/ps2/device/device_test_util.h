#pragma once
// A started console device on the host machine: virtual field clock and
// cycle counter, the graphics library running, its own surfaces, schemes
// and display environments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_System.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/dma/dma.h"
#include "platform/ee/ee_kernel.h"
#include "platform/gs/gs.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"

#include "tests/z8_fatal.h"

class StartedDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override;
  void TearDown() override;
  // One empty frame.
  void Frame() {
    device->BeginFrame();
    device->EndFrame();
  }

  qlRenderDevice_PlayStation2* device = nullptr;
  // Runs after the doubles are installed, just before Startup.
  static void (*s_beforeStartup)();
};
