/*
 * Gives shader tests a display list of their own and lets them read back what was written to it.
 * SetUp saves the global device state, opens the list and puts the mark at the VU1 cursor. The
 * code under test then moves the cursor, and Words() returns everything between mark and cursor
 * and moves the mark up, so each read sees only new words. Context() builds on it for a single
 * context packet. TearDown closes the list before its memory is released and puts the saved state
 * back last.
 */
#pragma once
// A VU1 packet cursor over a list in the host arena, and readers of the
// context packets written at it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_Shader_DualTexture.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"
#include "graphics/ps2/QL_Shader_Fog.h"
#include "graphics/ps2/QL_Shader_InstanceGroup.h"
#include "graphics/ps2/QL_Shader_Light.h"
#include "graphics/ps2/QL_Shader_Material.h"
#include "graphics/ps2/QL_Shader_Sprite.h"
#include "ps2_test_util.h"
#include "tests/z8_restore.h"

inline float F(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

class ShaderTest : public ::testing::Test {
 protected:
  // Runs once before the first case, because SetUp takes the list from this memory manager.
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    // The device state the stages read, as every case finds it.
    restore(g_ps2TransformState)(g_worldToCamera)(g_modelToCamera)(g_model2ToCamera2)(
        g_modelToDeviceClipSpaceValid)(g_clipStatus)(g_lightState)(g_materialState)(g_textureTransform)(
        g_ps2CurrentTanHalfFOV)(g_ps2CurrentAspectRatio)(g_ps2CurrentTanHalfFOV_camera1camera2ratio)(
        g_ps2CurrentNearClip)(g_ps2CurrentFarClip)(g_alphaShaderFogNear)(g_alphaShaderFogFar)(g_fogTypeLinear)(
        g_dualTextureColorMultiplier)(g_instanceGroupContextCache)(g_particlePhysicsContext)(
        g_qlEnableDualTransformLoadContext)(g_secondFieldModelToClip)(g_qlLightQuadricContext)(
        g_spriteSmudgeContext)(g_shaderSourceChanges)(g_ps2ShaderContextSources);
    list = static_cast<uint32_t*>(zorInternal_OperatorNew(c_listBytes));
    qlPS2Internal_OpenDisplayList(list, c_listBytes);
    // Taken after opening, which is what points the cursor into the new list.
    mark = currentVU1Task;
    g_shaderSourceChanges = 0;
  }
  void TearDown() override {
    qlShaderManager::Shutdown();
    // The cursor must leave the list before the memory behind it is freed.
    qlPS2Internal_OpenDisplayList(nullptr, 0);
    zorInternal_OperatorDelete(list);
    restore.Now();
  }
  std::vector<uint32_t> Words() {
    std::vector<uint32_t> w(mark, currentVU1Task);
    mark = currentVU1Task;
    return w;
  }
  // The data of the one context packet written since the mark; checks its
  // header and VU1 address.
  std::vector<uint32_t> Context(int address, int quadwords) {
    std::vector<uint32_t> w = Words();
    EXPECT_EQ(size_t(8 + 4 * quadwords), w.size());
    // A failed EXPECT doesn't end the function, so a short packet has to return here before w[7]
    // is read.
    if (w.size() < 8) return {};
    // The tag doesn't count its own quadword but does count the one with the UNPACK code. For 3
    // quadwords at address 53 the tag is 0x10000004 and the UNPACK word is 0x6C030035.
    EXPECT_EQ(0x10000000u | uint32_t(quadwords + 1), w[0]);
    EXPECT_EQ(0x01000404u, w[2]);
    EXPECT_EQ(0x04000000u, w[3]);
    EXPECT_EQ(0x6C000000u | uint32_t(quadwords) << 16 | uint32_t(address), w[7]);
    return std::vector<uint32_t>(w.begin() + 8, w.end());
  }
  static constexpr uint32_t c_listBytes = 64 * 1024;
  uint32_t* list = nullptr;
  uint32_t* mark = nullptr;
  z8Restore restore;
};

