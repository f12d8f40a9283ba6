// The decorative line system: with no lines it holds its three textures
// from load to unload and draws nothing; no texture archive is fatal.
#include <gtest/gtest.h>

#include "frontend/UI_FrontEndItems.h"
#include "frontend/UI_ItemLineSystem.h"
#include "racerender/RE_TextureArchive.h"
#include "tests/frontend/model_bg_fixture.h"
#include "tests/z8_fatal.h"

namespace {

using LineSystemTest = ModelBGTest;

TEST_F(LineSystemTest, LoadsItsThreeTexturesDrawsNothingAndFreesThem) {
  reTextureArchive textures;
  // Taken before loading, so the checks measure only this item's textures, whatever number the
  // archive starts with.
  const int before = textures.GetTextureCount();
  uiItemLineSystem item;
  ASSERT_TRUE(item.LoadResources());
  EXPECT_EQ(before + 3, textures.GetTextureCount());
  ASSERT_NE(nullptr, uiItemLineSystem::m_Head);
  EXPECT_STREQ("TRAIL2", uiItemLineSystem::m_Tail->GetName().c_str());
  item.ExecTransition_MoveIn();
  // Cleared after the move-in, so the recorder holds only what Update and Render submit.
  device.Clear();
  item.Update(0.5f);
  item.Render();
  EXPECT_TRUE(device.rects.empty());
  EXPECT_TRUE(device.triangles.empty());
  ASSERT_TRUE(item.UnloadResources());
  EXPECT_EQ(before, textures.GetTextureCount());
  // These pointers are static and outlive the item, so unloading must null them or they would
  // dangle once the textures are freed.
  EXPECT_EQ(nullptr, uiItemLineSystem::m_Head);
  EXPECT_EQ(nullptr, uiItemLineSystem::m_Tail);
  EXPECT_EQ(nullptr, uiItemLineSystem::m_Hotspot);
}

// Unlike the test above, no reTextureArchive is constructed before the load.
TEST_F(LineSystemTest, WithoutATextureArchiveLoadingIsFatal) {
  uiItemLineSystem item;
  EXPECT_FATAL(item.LoadResources(), "uiItemLineSystem::LoadResources -- No texture archive");
}

}  // namespace

namespace {

TEST(FrontEndItems, TheFactoryMakesEachBackgroundAndLineItemByItsTypeName) {
  zdFactory<zdItem> factory;
  uiAddFrontEndItems(factory);
  zdItem* bg = factory.Create(zorString("UIItemModelBG"));
  zdItem* mp = factory.Create(zorString("UIItemModelMPMode"));
  zdItem* lines = factory.Create(zorString("UIItemLineSystem"));
  // Create returns a plain zdItem pointer; the cast yields null for a null item as well as for one
  // of the wrong class.
  EXPECT_NE(nullptr, dynamic_cast<uiItemModelBG*>(bg));
  EXPECT_NE(nullptr, dynamic_cast<uiItemModelMPMode*>(mp));
  EXPECT_NE(nullptr, dynamic_cast<uiItemLineSystem*>(lines));
  // The multiplayer scene loads nothing and its swaps change nothing.
  ASSERT_TRUE(mp->LoadResources());
  dynamic_cast<uiItemModelMPMode*>(mp)->SwapModel(3);
  // No fixture resets this static here, so a background left by an earlier test in the same
  // process would also fail the check.
  EXPECT_EQ(nullptr, uiModelBG::s_instance);
  ASSERT_TRUE(mp->UnloadResources());
  // The test owns what the factory made, and deleting through the base pointer relies on zdItem
  // having a virtual destructor.
  delete bg;
  delete mp;
  delete lines;
}

}  // namespace
