#pragma once
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/assets/texture_test_util.h"

// Texture memory from the host arena while the fixture lives.
struct SkyTextureMemory {
  SkyTextureMemory() : saved(qlTextureNative_Playstation2::ms_notify) {
    zorMemoryManager_Startup();
    qlTextureNative_Playstation2::ms_notify = &notify;
  }
  ~SkyTextureMemory() { qlTextureNative_Playstation2::ms_notify = saved; }
  TestTextureNotify notify;
  qlTextureNative_Playstation2_Notify* saved;
};
