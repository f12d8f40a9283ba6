// The fast-cars list's render states and its per-node VU1 packet: states
// shared and ordered, the packet's model-space camera and light, and the
// limits that are fatal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "racerender/RE_DisplayList_FastCars.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

float Fl(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// A 128-byte state block with the texture base in its fourth quadword.
struct Block {
  alignas(16) uint32_t w[32] = {};
  explicit Block(uint32_t base) { w[12] = base; }
};

class FastCarsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    restore(g_ps2TransformState)(g_model2ToCamera2)(g_lightState);
    for (mlMatrix4x4& m : g_ps2TransformState) m.SetIdentity();
  }
  void TearDown() override { restore.Now(); }
  z8Restore restore;
};

TEST_F(FastCarsTest, EqualStatesShareASectionAndTheOrderGroupsKindThenTextures) {
  reDisplayList_FastCars list(nullptr, 8, false);
  auto* group = reinterpret_cast<qlTextureGroup*>(uintptr_t(0x1000));
  Block a(0x20), b(0x10);
  reFastCarsList_RegisteredElementState s;
  s.stateBlock = &a;
  s.shaderBlock = 3;
  s.textureGroup = group;
  EXPECT_EQ(0, list.RegisterState(s));
  EXPECT_EQ(0, list.RegisterState(s));
  EXPECT_EQ(2, list.GetSection(0).useCount);
  reFastCarsList_RegisteredElementState t = s;
  t.stateBlock = &b;
  EXPECT_EQ(1, list.RegisterState(t));
  EXPECT_EQ(0x1000u, reGetVideoMemoryTextureAddress(&b));
  EXPECT_EQ(0u, reGetVideoMemoryTextureAddress(nullptr));

  // Kind first, then the texture group's registration order (not its
  // address: a group registered later at a lower address still sorts after),
  // shader block (signed) and texture address.
  reFastCarsList_RegisteredElementState treaded = t, noShader = s, otherGroup = s;
  treaded.kind = 1;
  noShader.shaderBlock = 0x80000000u;
  s.textureGroupOrder = t.textureGroupOrder = noShader.textureGroupOrder = 1;
  otherGroup.textureGroup = reinterpret_cast<qlTextureGroup*>(uintptr_t(0x800));
  otherGroup.textureGroupOrder = 2;
  EXPECT_TRUE(t < s);
  EXPECT_TRUE(s < treaded);
  EXPECT_TRUE(noShader < s);
  EXPECT_TRUE(otherGroup < treaded);
  EXPECT_TRUE(s < otherGroup);
  EXPECT_FALSE(s < s);
}

TEST_F(FastCarsTest, MoreDistinctStatesThanSectionsIsFatal) {
  EXPECT_FATAL(
      {
        reDisplayList_FastCars list(nullptr, 8, false);
        reFastCarsList_RegisteredElementState s;
        for (uint32_t i = 0; i <= 512; ++i) {
          s.shaderBlock = i;
          list.RegisterState(s);
        }
      },
      "more than 512 distinct render states");
}

TEST_F(FastCarsTest, PerNodePacketCarriesTheCameraAndLightInModelSpace) {
  reShaderContext_FastCars context(true);
  EXPECT_EQ(150, context.GetCapacity());
  // Model scaled by 2 and moved to (10, 0, 0); the camera at the world
  // origin (no rendering info), the light shining along -y.
  mlMatrix3x4 m;
  for (int i = 0; i < 4; ++i) m[i] = mlVector3D(0, 0, 0);
  m[0] = mlVector3D(2, 0, 0);
  m[1] = mlVector3D(0, 2, 0);
  m[2] = mlVector3D(0, 0, 2);
  m[3] = mlVector3D(10, 0, 0);
  g_lightState.worldDirection = mlVector4D(0, -1, 0, 0);
  mlMatrix4x4 identity;
  identity.SetIdentity();
  const int slot = context.PrepareContextForNode(nullptr, m, 0x24, identity);
  EXPECT_EQ(0, slot);
  EXPECT_EQ(1, context.GetUsedCount());
  const reShaderContext_FastCars::PerNodeContext& r = context.GetRecord(slot);
  EXPECT_EQ(1, r.needsClipping);
  const uint32_t* q = r.packet;
  EXPECT_EQ(0x6C040000u, q[3]);                  // four quadwords of model to screen at 0
  EXPECT_EQ(0x6C050000u | 70u, q[23]);            // five of the car context at 70
  EXPECT_FLOAT_EQ(2, Fl(q[4]));                   // the model's x row
  EXPECT_FLOAT_EQ(10, Fl(q[4 + 12]));
  // Model to world rows at 70-72, then the camera (-5, 0, 0) and the
  // direction towards the light (0, 1, 0) in model units.
  EXPECT_FLOAT_EQ(2, Fl(q[24]));
  EXPECT_FLOAT_EQ(-5, Fl(q[36]));
  EXPECT_FLOAT_EQ(0, Fl(q[37]));
  EXPECT_FLOAT_EQ(1, Fl(q[41]));
  EXPECT_FLOAT_EQ(0, Fl(q[40]));
  EXPECT_EQ(0x6C100000u | 53u, q[47]);            // the second field's sixteen at 53
  EXPECT_EQ(0, context.PrepareContextForNode(nullptr, m, 0, identity) - 1);
  EXPECT_EQ(0, context.GetRecord(1).needsClipping);

  // The second field's matrices (camera 2 five units up) go into the record
  // and its packet; the renderer's own stays what the last drawn node left,
  // since the cull runs before the other lists draw.
  mlMatrix4x4 up = identity, before = identity;
  up[3] = mlVector4D(0, 0, 5, 1);
  before[3] = mlVector4D(7, 7, 7, 1);
  g_model2ToCamera2 = before;
  const reShaderContext_FastCars::PerNodeContext& second = context.GetRecord(context.PrepareContextForNode(nullptr, m, 0, up));
  EXPECT_FLOAT_EQ(10, second.model2ToCamera2[3].x);
  EXPECT_FLOAT_EQ(5, second.model2ToCamera2[3].z);
  EXPECT_FLOAT_EQ(5, Fl(second.packet[48 + 14]));  // second-field model to screen, z of its last row
  EXPECT_FLOAT_EQ(5, Fl(second.packet[64 + 14]));  // and to clip
  EXPECT_EQ(0, std::memcmp(&before, &g_model2ToCamera2, sizeof before));
}

TEST_F(FastCarsTest, OverrunningTheNodeContextsIsFatal) {
  mlMatrix3x4 m;
  for (int i = 0; i < 4; ++i) m[i] = mlVector3D(i == 0, i == 1, i == 2);
  mlMatrix4x4 identity;
  identity.SetIdentity();
  EXPECT_FATAL(
      {
        reShaderContext_FastCars context(true);
        for (int i = 0; i <= 150; ++i) context.PrepareContextForNode(nullptr, m, 0, identity);
      },
      "overran per node context array. \\(150\\) elements used");
}

}  // namespace
