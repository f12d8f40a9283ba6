/*
 * Gives native textures a notifier that counts outstanding DMA blocks and logs deletions,
 * installed in a static pointer for the length of each test, after the suite has started the
 * memory manager that supplies the blocks.
 */
#pragma once
// A notification double for console textures: DMA memory from the host
// arena, counted, and the deletions it is told of.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"

struct TestTextureNotify : qlTextureNative_Playstation2_Notify {
  uint32_t* AllocDMAMemWords(int words, qlPS2_DMAMemAlignType) override {
    ++live;
    return static_cast<uint32_t*>(zorInternal_OperatorNew(size_t(words) * 4));
  }
  void FreeDMAMem(uint32_t* p, qlPS2_DMAMemAlignType) override {
    // Null returns before the count changes, so live stays the number of blocks still outstanding.
    if (!p) return;
    --live;
    zorInternal_OperatorDelete(p);
  }
  void TextureDeleted(qlTextureNative_Playstation2* t) override {
    deleted.push_back(t);
    // The base handling still runs after the recording. Use the stored pointers for comparison
    // only, since the textures may be gone.
    qlTextureNative_Playstation2_Notify::TextureDeleted(t);
  }
  int live = 0;
  std::vector<qlTextureNative_Playstation2*> deleted;
};

class NativeTextureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override { qlTextureNative_Playstation2::ms_notify = &notify; }
  void TearDown() override { qlTextureNative_Playstation2::ms_notify = nullptr; }
  TestTextureNotify notify;
};
