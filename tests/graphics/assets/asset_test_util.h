#pragma once
// Doubles for the render device the assets reach through their hooks, and a
// texture that records its loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "graphics/assets/QL_AssetDevice.h"
#include "graphics/assets/QL_Texture.h"

// Records every device call the assets make, in order.
struct DeviceCallLog {
  static std::vector<std::string> calls;
  static const qlTexture* stage[2];

  static void Install() {
    calls.clear();
    stage[0] = stage[1] = nullptr;
    g_qlAssetDeviceHooks.deleteGeometrySet = nullptr;
    g_qlAssetDeviceHooks.getTexture = [](int s) { return stage[s]; };
    g_qlAssetDeviceHooks.setTexture = [](int s, const qlTexture* t) {
      stage[s] = t;
      calls.push_back("tex" + std::to_string(s) + "=" + (t ? t->GetName().c_str() : "null"));
    };
    g_qlAssetDeviceHooks.setRenderState = [](int state, int value) {
      calls.push_back("rs" + std::to_string(state) + "=" + std::to_string(value));
    };
  }
  static void Remove() { g_qlAssetDeviceHooks = qlAssetDeviceHooks{nullptr, nullptr, nullptr, nullptr}; }
};

class RecordingTexture : public qlTexture {
 public:
  RecordingTexture(const char* name, const char* fileName = nullptr, int alphaBits = 0, uint32_t options = 0)
      : qlTexture(name, fileName ? fileName : name) {
    qlPixelFormat f = {{16, 8}, {8, 8}, {0, 8}, {24, static_cast<uint8_t>(alphaBits)}};
    SetPixelFormat(f);
    for (uint32_t bit = 1; bit; bit <<= 1)
      if (options & bit) SetOption(static_cast<Option>(bit), true);
  }
  ~RecordingTexture() override { ++s_destroyed; }
  void Load() override {
    s_loads.push_back(bqDirectory::Get() + GetFileName());
    qlTexture::Load();
  }
  void SetDepthForTest(int depth) { SetDepth(depth); }
  void MarkLoaded() { SetLoaded(true); }

  static std::vector<zorString> s_loads;
  static int s_destroyed;
};

#include "tests/z8_fatal.h"
