// The decorative line system: with no lines it holds its three textures
// from load to unload and draws nothing; no texture archive is fatal.
#include <gtest/gtest.h>

#include "frontend/UI_ItemLineSystem.h"
#include "racerender/RE_TextureArchive.h"
#include "tests/frontend/model_bg_fixture.h"
#include "tests/z8_fatal.h"

namespace {

using LineSystemTest = ModelBGTest;

TEST_F(LineSystemTest, LoadsItsThreeTexturesDrawsNothingAndFreesThem) {
  reTextureArchive textures;
  const int before = textures.GetTextureCount();
  uiItemLineSystem item;
  ASSERT_TRUE(item.LoadResources());
  EXPECT_EQ(before + 3, textures.GetTextureCount());
  ASSERT_NE(nullptr, uiItemLineSystem::m_Head);
  EXPECT_STREQ("TRAIL2", uiItemLineSystem::m_Tail->GetName().c_str());
  item.ExecTransition_MoveIn();
  device.Clear();
  item.Update(0.5f);
  item.Render();
  EXPECT_TRUE(device.rects.empty());
  EXPECT_TRUE(device.triangles.empty());
  ASSERT_TRUE(item.UnloadResources());
  EXPECT_EQ(before, textures.GetTextureCount());
  EXPECT_EQ(nullptr, uiItemLineSystem::m_Head);
  EXPECT_EQ(nullptr, uiItemLineSystem::m_Tail);
  EXPECT_EQ(nullptr, uiItemLineSystem::m_Hotspot);
}

TEST_F(LineSystemTest, WithoutATextureArchiveLoadingIsFatal) {
  uiItemLineSystem item;
  EXPECT_FATAL(item.LoadResources(), "uiItemLineSystem::LoadResources -- No texture archive");
}

}  // namespace
