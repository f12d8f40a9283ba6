// Shared-object release protocol and the geometry set's shader-block slots.
#include <gtest/gtest.h>

#include "asset_test_util.h"
#include "graphics/assets/QL_AssetDevice.h"
#include "graphics/assets/QL_GeometrySet.h"

namespace {

int s_destroyed = 0;
int s_deviceCalls = 0;

class TestGeometrySet : public qlGeometrySet {
 public:
  ~TestGeometrySet() override { ++s_destroyed; }
  void GetDescription(qlGeometryDescription& d) override { d.vertexCount = 7; }
};

// What the device does with a set handed back: drop its creation reference.
void DeviceDeleteGeometrySet(qlGeometrySet* set) {
  ++s_deviceCalls;
  if (--set->m_referenceCount == 0) delete set;
}

class GeometrySetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_destroyed = s_deviceCalls = 0;
    g_qlAssetDeviceHooks = qlAssetDeviceHooks{&DeviceDeleteGeometrySet, nullptr, nullptr, nullptr};
    qlGeometrySet::s_activeShaderBlock = 0;
  }
  void TearDown() override {
    g_qlAssetDeviceHooks = qlAssetDeviceHooks{nullptr, nullptr, nullptr, nullptr};
    qlGeometrySet::s_activeShaderBlock = 0;
  }
};

TEST_F(GeometrySetTest, ReleaseProtocol) {
  struct Case {
    int count;      // after creation (1) and the holders' increments
    int releases;
    bool deleted;
    int deviceCalls;
  } cases[] = {
      {1, 1, true, 0},   // released right after creation: deletes itself
      {2, 1, true, 1},   // one holder: the device drops the creation reference
      {4, 2, false, 0},  // three holders survive two releases (the second reaches 2)
  };
  for (const Case& c : cases) {
    s_destroyed = s_deviceCalls = 0;
    TestGeometrySet* set = new TestGeometrySet;
    set->m_referenceCount = c.count;
    for (int i = 0; i < c.releases; ++i) set->Release();
    EXPECT_EQ(c.deleted ? 1 : 0, s_destroyed) << c.count << "/" << c.releases;
    EXPECT_EQ(c.deviceCalls, s_deviceCalls) << c.count << "/" << c.releases;
    if (!c.deleted) {
      EXPECT_EQ(c.count - c.releases, set->m_referenceCount);
      delete set;
    }
  }
}

TEST_F(GeometrySetTest, WithoutADeviceTheLastHolderKeepsTheSetForTheDevice) {
  g_qlAssetDeviceHooks.deleteGeometrySet = nullptr;
  TestGeometrySet* set = new TestGeometrySet;
  set->m_referenceCount = 2;
  set->Release();
  EXPECT_EQ(0, s_destroyed);
  EXPECT_EQ(1, set->m_referenceCount);
  set->Release();
  EXPECT_EQ(1, s_destroyed);
}

TEST_F(GeometrySetTest, ShaderBlockSlots) {
  TestGeometrySet set;
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(0x80000001u, set.GetShaderBlock(slot));
  EXPECT_EQ(0, set.m_referenceCount);
  EXPECT_EQ(0, static_cast<int>(set.GetVertexFormat()));
  EXPECT_EQ(0u, set.GetVertexAttributeGroup());

  qlGeometrySet::s_activeShaderBlock = 3;
  set.SetShaderBlock(0x1234u);
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(slot == 3 ? 0x1234u : 0x80000001u, set.GetShaderBlock(slot));
  EXPECT_EQ(0x1234u, set.GetActiveShaderBlock());
}

TEST_F(GeometrySetTest, ShaderBlockSlotOutOfRangeIsFatal) {
  TestGeometrySet set;
  qlGeometrySet::s_activeShaderBlock = 6;
  EXPECT_FATAL(set.SetShaderBlock(1), "shader block slot 6 out of range");
}

}  // namespace
