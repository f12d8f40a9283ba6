// The render-scheme base: its partition, name, frame bookkeeping and how it
// leaves the device when deleted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_VideoMemory.h"

namespace {

// Stands in for the device with the scheme calls and the frame status, so two schemes can be
// built, run through a frame and deleted without the real one. The test fills in refresh and field
// before the frame starts and reads back what the scheme took from them. The counter shows how
// often the device's scheme was set.
class SchemeDevice : public qlRenderDeviceBase {
 public:
  void SetRenderScheme(qlRenderScheme* s) override {
    scheme = s;
    ++schemeChanges;
  }
  qlRenderScheme* GetRenderScheme() override { return scheme; }
  qlFramePipelineStatus GetFramePipelineStatus() override {
    qlFramePipelineStatus s;
    s.refreshCount = refresh;
    s.fieldType = field;
    return s;
  }
  qlRenderScheme* scheme = nullptr;
  int schemeChanges = 0;
  uint32_t refresh = 0, field = 0;
};

TEST(RenderScheme, PartitionNameAndFrames) {
  SchemeDevice device;
  qlVideoMemoryPartition user(nullptr);
  user.SetMemoryRange(qlVideoMemoryRange{0x1000, 0x200000});
  device.SetVideoPartition(&user);
  device.SetDisplayMode(0x3C);

  qlRenderScheme* a = new qlRenderScheme;
  qlRenderScheme* b = new qlRenderScheme;
  // Skips the 14 characters of the prefix to reach the number, which is read and not assumed
  // because it need not start at a known value: if a is number 5, b must be 6.
  const int n = std::atoi(a->GetName().c_str() + 14);
  EXPECT_EQ(0, std::strncmp(a->GetName().c_str(), "RenderScheme #", 14));
  EXPECT_EQ(zorString("RenderScheme #") + std::to_string(n + 1).c_str(), b->GetName());
  EXPECT_EQ(a->GetName(), a->GetVideoPartition()->GetName());
  EXPECT_EQ(&user, a->GetVideoPartition()->GetParent());
  EXPECT_EQ(0x1000, a->GetVideoPartition()->GetMemoryRange().start);
  EXPECT_EQ(0x200000, a->GetVideoPartition()->GetMemoryRange().end);
  a->SetName("DefaultScheme");
  EXPECT_EQ(zorString("DefaultScheme"), a->GetVideoPartition()->GetName());
  EXPECT_EQ(0x3C, a->GetDisplayMode());
  EXPECT_EQ(2, a->GetDisplayFieldType());
  EXPECT_EQ(nullptr, a->GetFrameBuffer(qlFrameBufferStatus_Front));
  EXPECT_EQ(nullptr, a->GetDepthBuffer());

  device.refresh = 77;
  device.field = 1;
  a->BeginFrame();
  EXPECT_TRUE(a->IsRendering());
  EXPECT_EQ(1, a->GetFrameCount());
  EXPECT_EQ(77, a->GetRefreshCount());
  EXPECT_EQ(1, a->GetDisplayFieldType());
  a->EndFrame();
  EXPECT_FALSE(a->IsRendering());

  // Only the current scheme clears the device's; each takes its partition along.
  device.SetRenderScheme(b);
  // The device holds b, so deleting a must leave the change count at one; deleting b then brings
  // it to two.
  delete a;
  EXPECT_EQ(b, device.scheme);
  EXPECT_EQ(1, user.GetChildCount());
  delete b;
  EXPECT_EQ(nullptr, device.scheme);
  EXPECT_EQ(2, device.schemeChanges);
  EXPECT_EQ(0, user.GetChildCount());
  // The partition is declared after the device and so destroyed before it, hence the device lets
  // go of it here.
  device.SetVideoPartition(nullptr);
}

}  // namespace
