// Texture groups laid out in group regions (high formats in the top bits of
// 24-bit images, growth, fixed-size failure, overlap) and the round-robin
// region.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "ps2_test_util.h"

namespace {

// Lays textures out in GS memory through the two kinds of region and checks the slots, pointers
// and packets that result. Texture sets block counts by hand, so the arithmetic of a layout can be
// read off the case and does not depend on real image sizes. The fixture owns the textures, while
// groups and regions only refer to them. It also gives the device a fresh root partition and makes
// it the current instance, and TearDown undoes this in order: textures, partition, instance.
class TextureRegionTest : public PS2DeviceTest {
 protected:
  void SetUp() override {
    PS2DeviceTest::SetUp();
    root = new qlVideoMemoryPartition(nullptr);
    device->SetVideoPartition(root);
    saved = qlRenderDeviceBase::s_instance;
    qlRenderDeviceBase::s_instance = device;
  }
  void TearDown() override {
    // Textures go first, while the partition and the current device they were used with still
    // exist.
    textures.clear();
    delete root;
    qlRenderDeviceBase::s_instance = saved;
    PS2DeviceTest::TearDown();
  }
  // A texture whose bitmap takes `blocks` GS blocks; an indexed one's
  // palette takes none, so that only the bitmaps are laid out.
  qlTextureNative_Playstation2* Texture(int depth, int blocks) {
    textures.emplace_back(new qlTextureNative_Playstation2(64, 32, depth));
    qlTextureNative_Playstation2* t = textures.back().get();
    // The last record is the bitmap, with or without a palette before it. The count replaces the
    // one that 64 by 32 would give.
    t->ImageData(t->ImageDataCount() - 1)->gsBlocks = blocks;
    if (t->ImageDataCount() == 2) t->ImageData(0)->gsBlocks = 0;
    return t;
  }
  const qlGSMemSlot* SlotOf(qlTextureNative_Playstation2* t) { return t->ImageData(t->ImageDataCount() - 1)->slot; }

  qlVideoMemoryPartition* root = nullptr;
  qlRenderDeviceBase* saved = nullptr;
  std::vector<std::unique_ptr<qlTextureNative_Playstation2>> textures;
};

TEST_F(TextureRegionTest, HighFormatsShareTheTopBitsOf24BitImages) {
  struct {
    std::vector<std::pair<int, int>> textures;  // depth, blocks
    std::vector<std::pair<int, int>> slots;     // address, format (in texture order)
    int capturePointer;
  } cases[] = {
      {{{24, 40}, {8, 10}}, {{100, qlPSMCT24}, {100, qlPSMT8H}}, 140},
      {{{24, 40}, {8, 12}}, {{100, qlPSMCT24}, {140, qlPSMT8}}, 152},
      {{{24, 40}, {4, 2}, {4, 2}}, {{100, qlPSMCT24}, {100, qlPSMT4HH}, {100, qlPSMT4HL}}, 140},
      {{{32, 5}, {4, 2}}, {{100, qlPSMCT32}, {105, qlPSMT4}}, 107},
  };
  // The top byte of 40 blocks of 24-bit texels holds 40 / 4 = 10 blocks of 8-bit ones. Ten fit
  // there at address 100 and the pointer ends at 140; twelve do not, so they get their own place
  // at 140 and it ends at 152. Each half of that byte holds 5 blocks of 4-bit texels, so two
  // images of 2 go one in each half. A 32-bit image uses its top byte, so nothing can share it.
  for (const auto& c : cases) {
    qlTextureGroupRegion region(1000 * 256, qlVideoObjectAllocationContext(nullptr, 0, 4));
    region.SetCapturePointer(100);
    qlTextureGroup group;
    for (const auto& t : c.textures) group.AddTexture(Texture(t.first, t.second));
    ASSERT_TRUE(region.CaptureTextureGroup(&group));
    EXPECT_EQ(c.capturePointer, region.GetCapturePointer());
    EXPECT_EQ(100, group.GetCapture()->GetGSBaseAddress());
    for (size_t i = 0; i < c.slots.size(); ++i) {
      // The case's textures are the last ones in the list, in the order they were added.
      qlTextureNative_Playstation2* t = textures[textures.size() - c.slots.size() + i].get();
      ASSERT_TRUE(SlotOf(t)) << i;
      EXPECT_EQ(c.slots[i].first, SlotOf(t)->address) << i;
      EXPECT_EQ(c.slots[i].second, SlotOf(t)->format) << i;
    }
    // The packet ends in the returning flush within its buffer.
    const qlTextureGroupCapture* capture = group.GetCapture();
    int qw = 0;
    // Adds up the upload quadwords of the used slots, which gives the place where the flush must
    // begin.
    for (const qlGSMemSlot* s = &capture->GetSlot(0); s < &capture->GetSlot(0) + capture->GetSlotsUsed(); ++s)
      qw += qlTextureNative_Playstation2::GetTextureDMAQuadwords(s->image);
    EXPECT_LE((qw + 3) * 4, capture->GetBufferWords());
    // A DMA return tag with 2 quadwords, three in all with the tag itself. It is a return because
    // Load calls this buffer from the task's chain.
    EXPECT_EQ(0x60000002u, capture->GetBuffer()[qw * 4]);
    // The capture is given up while its textures still exist; they are deleted on the next line.
    group.ReleaseCapture();
    textures.clear();
  }
}

TEST_F(TextureRegionTest, ALayoutPastTheRegionFailsWhenFixedAndGrowsOtherwise) {
  for (bool fixed : {true, false}) {
    qlTextureGroupRegion region(64 * 256, qlVideoObjectAllocationContext(nullptr, 0, 4));
    region.SetAttribute(qlTextureRegionAttribute_FixedSize, fixed);
    region.SetAttribute(qlTextureRegionAttribute_NoWrap, true);
    // From block 30, two images of 20 end at 70, past the 64 of the region. NoWrap keeps the group
    // from starting again at the base, which leaves failing or growing.
    region.SetCapturePointer(region.GetBaseAddress() + 30);
    qlTextureGroup group;
    group.AddTexture(Texture(32, 20));
    group.AddTexture(Texture(24, 20));
    EXPECT_EQ(!fixed, region.CaptureTextureGroup(&group));
    if (fixed) {
      EXPECT_EQ(nullptr, group.GetCapture());
      // A failed capture puts the pointer back where it was, so the region can be used for another
      // group.
      EXPECT_EQ(region.GetBaseAddress() + 30, region.GetCapturePointer());
    } else {
      ASSERT_NE(nullptr, group.GetCapture());
      EXPECT_EQ(70, region.GetSizeBlocks());
    }
    // Also runs when the capture failed, so releasing a group that has none must do nothing.
    group.ReleaseCapture();
  }
  // A group that does not fit after its place wraps to the base.
  qlTextureGroupRegion region(64 * 256, qlVideoObjectAllocationContext(nullptr, 0, 4));
  // 50 + 20 is past 64, but 20 fits from the base, and NoWrap is not set here.
  region.SetCapturePointer(region.GetBaseAddress() + 50);
  qlTextureGroup group;
  group.AddTexture(Texture(32, 20));
  ASSERT_TRUE(region.CaptureTextureGroup(&group));
  EXPECT_EQ(region.GetBaseAddress(), group.GetCapture()->GetGSBaseAddress());
}

TEST_F(TextureRegionTest, AddingATextureReleasesTheCaptureAndLoadingCallsThePacket) {
  qlTextureGroupRegion region(1000 * 256, qlVideoObjectAllocationContext(nullptr, 0, 4));
  qlTextureGroup a, b;
  qlTextureNative_Playstation2* t = Texture(32, 8);
  a.AddTexture(t);
  b.AddTexture(Texture(32, 8));
  region.AddTextureGroup(&a);
  region.AddTextureGroup(&b);
  ASSERT_TRUE(region.CaptureTextureGroup(&a));
  region.SetCapturePointer(region.GetBaseAddress());  // b lands on a
  ASSERT_TRUE(region.CaptureTextureGroup(&b));
  Mark();
  a.Load(&region);
  EXPECT_TRUE(a.IsLoaded());
  std::vector<uint32_t> w = Words();
  // One quadword: a DMA call tag with no data of its own, then the address of the capture's
  // buffer. The upload is not copied into the task.
  ASSERT_EQ(4u, w.size());
  EXPECT_EQ(0x50000000u, w[0]);
  EXPECT_EQ(GetAddressForDMA(a.GetCapture()->GetBuffer()), w[1]);
  b.Load(&region);
  EXPECT_FALSE(a.IsLoaded());  // overlapped and unloaded
  b.Unload();
  a.Lock();
  a.Load(&region);
  b.Load(&region);  // a locked group overlaps: b is loaded anyway
  EXPECT_TRUE(a.IsLoaded());
  EXPECT_TRUE(b.IsLoaded());
  a.Unlock();

  qlTextureNative_Playstation2* videoOnly = Texture(32, 8);
  videoOnly->SetOption(qlTexture::VideoMemoryOnly, true);
  a.AddTexture(videoOnly);
  a.AddTexture(t);
  // Neither texture was added: one lives in video memory only and the other is already in the
  // group. The capture is therefore still right and is kept.
  EXPECT_NE(nullptr, a.GetCapture());
  a.AddTexture(Texture(32, 8));
  EXPECT_EQ(nullptr, a.GetCapture());
  // Releasing the capture gives up its slots, so the texture has to be uploaded again before use.
  EXPECT_FALSE(t->ImageData(0)->resident);
  EXPECT_EQ(2, a.GetTextureCount());
  // Two textures of 8 blocks, at 256 bytes a block.
  EXPECT_EQ(16 * 256, a.GetMemorySize());
}

TEST_F(TextureRegionTest, RoundRobinFlushesWhenItsSlotsRunOut) {
  qlRoundRobinTextureRegion region(qlVideoMemoryRange{0, 1000 * 256});
  std::vector<qlTextureNative_Playstation2*> ts;
  for (int i = 0; i < 65; ++i) ts.push_back(Texture(32, 1));
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(region.LoadTexture(ts[size_t(i)]));
  // The slots run out long before the memory: 64 one-block images take 64 of the 1000 blocks.
  EXPECT_EQ(64, region.GetSlotsUsed());
  EXPECT_EQ(64, region.GetNextAddress());
  EXPECT_TRUE(region.LoadTexture(ts[0]));  // resident: nothing to do
  Mark();
  ASSERT_TRUE(region.LoadTexture(ts[64]));
  EXPECT_EQ(1, region.GetSlotsUsed());
  EXPECT_FALSE(ts[0]->ImageData(0)->resident);
  EXPECT_EQ(0, SlotOf(ts[64])->address);
  std::vector<uint32_t> w = Words();
  // One quadword waits for the GIF, 8 carry the upload and 3 the texture flush. The wait is there
  // because the new upload overwrites blocks that earlier drawing may still be reading.
  ASSERT_EQ((1 + 8 + 3) * 4u, w.size());
  EXPECT_EQ(0x13000000u, w[2]);  // FLUSHA before the new upload
  EXPECT_EQ(0x10000002u, w[w.size() - 12]);  // the texture flush that ends it

  qlTextureNative_Playstation2* big = Texture(32, 2000);
  // 2000 blocks would not fit even in an empty region, so the load is refused instead of flushing
  // for nothing.
  EXPECT_FALSE(region.LoadTexture(big));
  region.SetAttribute(qlTextureRegionAttribute_Locked, true);
  // 1000 blocks fit only in an empty region, and the first block is taken. The load needs a flush,
  // which the lock forbids.
  EXPECT_FATAL(region.LoadTexture(Texture(32, 1000)), "autoflush cannot happen because region is locked");
}

TEST_F(TextureRegionTest, AnImageFlushedAndLoadedAgainLeavesItsOldSlot) {
  qlRoundRobinTextureRegion region(qlVideoMemoryRange{0, 1000 * 256});
  qlTextureNative_Playstation2* changing = Texture(32, 1);
  ASSERT_TRUE(region.LoadTexture(changing));
  // The slots belong to the region, so this pointer can still be read after the image has moved to
  // another one.
  const qlGSMemSlot* first = SlotOf(changing);
  // New texels: uploaded again into the next slot.
  changing->Flush();
  ASSERT_TRUE(region.LoadTexture(changing));
  EXPECT_NE(first, SlotOf(changing));
  EXPECT_EQ(nullptr, first->image) << "the old slot lets go";
  EXPECT_EQ(changing->ImageData(0), SlotOf(changing)->image);
  // Deleted while resident, then the region flushed: nothing reads it.
  textures.clear();
  region.Flush();
  EXPECT_EQ(0, region.GetSlotsUsed());
}

}  // namespace
