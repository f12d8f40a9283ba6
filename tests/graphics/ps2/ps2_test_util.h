#pragma once
// A PS2 device over an open display list in the host arena, with doubles for
// the texture-change record and the shader context sources, and a reader
// that turns the list back into register writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"

#include "tests/z8_fatal.h"

struct RecordingTextureChange : qlTextureChangeRecord {
  void SetTextureBlend(int function, int context) override {
    calls.push_back("blend" + std::to_string(function) + "@" + std::to_string(context));
  }
  void SetBilinear(bool on, int context) override {
    calls.push_back(std::string(on ? "bilinear" : "point") + "@" + std::to_string(context));
  }
  void ContextChange(int context) override { calls.push_back("context" + std::to_string(context)); }
  void ResetAlphaExpansion() override { calls.push_back("texa"); }
  std::vector<std::string> calls;
};

struct RecordingSources : qlPS2ShaderContextSources {
  bool GetClipNeeded() override { return clipNeeded; }
  void PublishClipNeeded(bool needed) override {
    clipNeeded = needed;
    calls.push_back(needed ? "clip1" : "clip0");
  }
  void PublishAmbientColour(const qlColor& c) override {
    ambient = c;
    calls.push_back("ambient");
  }
  float GetLightStateWord(int word) override { return words[word]; }
  void PublishLightStateWord(int word, float value) override {
    words[word] = value;
    calls.push_back("word" + std::to_string(word));
  }
  qlColor GetMaterialDiffuse() override { return diffuse; }
  void PublishMaterialDiffuse(const qlColor& c) override {
    diffuse = c;
    calls.push_back("diffuse");
  }
  bool clipNeeded = false;
  qlColor ambient;
  float words[32] = {};
  qlColor diffuse = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  std::vector<std::string> calls;
};

typedef std::vector<std::pair<uint64_t, uint64_t>> RegisterWrites;  // (register, value)

class PS2DeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }

  void SetUp() override {
    list = static_cast<uint32_t*>(zorInternal_OperatorNew(c_listBytes));
    qlPS2Internal_OpenDisplayList(list, c_listBytes);
    std::memset(g_ps2GSRegisterArray, 0, sizeof(g_ps2GSRegisterArray));
    qlPS2RenderDeviceInternalState::s_currentTextureStage = 0;
    qlPS2Internal_RenderStateRegisterTable::SetDepthBufferEnabled(true);
    qlPS2Internal_RenderStateRegisterTable::SetRenderTargetIs24Bit(false);
    g_ps2ShaderContextSources = &sources;
    device = NewDevice();
    device->SetTextureChangeRecord(&textureChange);
    device->InitialiseRenderStates();
    textureChange.calls.clear();
    Mark();
  }
  void TearDown() override {
    delete device;
    g_ps2ShaderContextSources = nullptr;
    qlPS2Internal_OpenDisplayList(nullptr, 0);
    zorInternal_OperatorDelete(list);
  }

  // A fixture may use a device double.
  virtual qlRenderDevice_PlayStation2* NewDevice() { return new qlRenderDevice_PlayStation2; }

  // Forget what the list holds so far.
  void Mark() { mark = currentVU1Task; }
  std::vector<uint32_t> Words() const { return std::vector<uint32_t>(mark, currentVU1Task); }

  // The register writes since the mark; every packet must be a well-formed
  // CNT + FLUSHA + DIRECT packet of A+D entries.
  RegisterWrites Writes() {
    RegisterWrites out;
    const uint32_t* q = mark;
    while (q < currentVU1Task) {
      const uint32_t n = q[0] & 0xFFFF;
      EXPECT_EQ(0x10000000u | n, q[0]);
      EXPECT_EQ(0x13000000u, q[2]);
      EXPECT_EQ(0x50000000u | n, q[3]);
      uint64_t gif[2];
      std::memcpy(gif, q + 4, 16);
      EXPECT_EQ((n - 1) | (1ull << 15) | (1ull << 60), gif[0]);
      EXPECT_EQ(0xEull, gif[1]);
      for (uint32_t i = 0; i + 1 < n; ++i) {
        uint64_t entry[2];
        std::memcpy(entry, q + 8 + 4 * i, 16);
        out.push_back({entry[1], entry[0]});
      }
      q += 4 * (n + 1);
    }
    Mark();
    return out;
  }

  static constexpr uint32_t c_listBytes = 64 * 1024;
  uint32_t* list = nullptr;
  uint32_t* mark = nullptr;
  RecordingTextureChange textureChange;
  RecordingSources sources;
  qlRenderDevice_PlayStation2* device = nullptr;
};

inline qlRenderState RS(int s) { return static_cast<qlRenderState>(s); }
inline qlRenderOption RO(int o) { return static_cast<qlRenderOption>(o); }
inline qlRenderValue RV(int v) { return static_cast<qlRenderValue>(v); }
