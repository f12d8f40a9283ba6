// A track's surface kinds file over arbitrary text, on a scene with the
// materials "Road" and "Grass".
#include <cstdint>

#include "car/PH_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionScene.h"
#include "fuzz/fuzz_fork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  phCollisionManager manager;
  FuzzRun(
      [&] {
        manager.Startup();
        plCollisionMaterial* road = plCollisionScene::CreateSceneMaterial("Road");
        plCollisionScene::CreateSceneMaterial("Grass");
        road->m_surfaceType = -1;
        manager.ApplySurfaceKinds("fuzz.cti", zorString(reinterpret_cast<const char*>(data), size));
        if (road->m_surfaceType != -1) FuzzParsed();
      },
      // Whichever way the read ended: the scene's materials go with it.
      [&](bool) { manager.Shutdown(); });
  return 0;
}
