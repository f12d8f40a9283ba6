// z8tool dl-layout: the slot layout and fog modes a display-list manager
// writes into a scene display for one pass's display mode.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/ps2/QL_DisplayListPerNode.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "racerender/RE_DisplayListKinds.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_DisplayList_FastCars.h"
#include "racerender/RE_DisplayList_GhostCar.h"
#include "racerender/RE_DisplayList_TrackSurface.h"
#include "z8tool.h"

namespace {

// Base 0 lets strtol take decimal, 0x hex and leading-zero octal, so "16", "0x10" and "020" all
// give 16. The whole string must be used up and the value must lie in 0..0xFFFF. *out is written
// even when the result is false.
bool DlLayoutNumber(const char* s, long* out) {
  char* end = nullptr;
  *out = std::strtol(s, &end, 0);
  return end && end != s && !*end && *out >= 0 && *out <= 0xFFFF;
}

// Identifies a list by comparing its address with each one the manager hands out, so the first
// match gives the name. The empty slot is dealt with first because a getter such as
// GetFastCarsList can itself return null, and a null slot would then be named after a list that
// does not exist.
std::string DlLayoutKind(const reDisplayListManager& m, const qlDisplayList* l) {
  if (!l) return "(empty)";
  // The downcast is unchecked, so use this only for lists known to be qlDisplayListPerNode.
  auto perNode = [](const char* role, const qlDisplayList* list) {
    return std::string(role) + " per-node " +
           std::to_string(static_cast<const qlDisplayListPerNode*>(list)->GetCapacity());
  };
  if (l == m.GetNullList()) return "null";
  if (l == m.GetMainList()) return perNode(l == qlSceneDisplay::GetDefaultDisplayList() ? "main(shared)" : "main", l);
  if (l == m.GetSecondCarList()) return perNode("second-cars", l);
  if (l == m.GetSkyList()) return perNode("sky", l);
  if (l == m.GetCoronasList()) return perNode("coronas", l);
  if (l == m.GetSortedList())
    return "sorted " + std::to_string(static_cast<const reDisplayList_SortByBoundingSphere*>(l)->GetCapacity());
  if (l == m.GetFastCarsList()) return "fast-cars";
  if (l == m.GetGhostCarList()) return "ghost-car " + std::to_string(m.GetGhostCarList()->GetCapacity());
  if (l == m.GetTrackSurfaceList()) return "track-surface " + std::to_string(m.GetTrackSurfaceList()->GetCapacity());
  if (l == m.GetMainListProxy()) return "proxy(main)";
  // The proxy exists apart from the list it stands for, so the text tells a proxy with a target
  // from one whose list was not made.
  if (l == m.GetFastCarsProxy()) return m.GetFastCarsList() ? "proxy(fast-cars)" : "proxy(nothing)";
  if (l == m.GetGhostCarProxy()) return m.GetGhostCarList() ? "proxy(ghost-car)" : "proxy(nothing)";
  for (int i = 0; i < 3; ++i)
    if (l == m.GetTriggerList(i)) return "trigger " + std::to_string(i);
  if (l == m.GetDispatcher(0)) return "dispatcher(0,6)";
  if (l == m.GetDispatcher(1)) return "dispatcher(0,6,9)";
  return "other";
}

const char* DlLayoutFog(qlFogRenderMode mode) {
  switch (mode) {
    case qlFogRenderMode_None: return "none";
    case qlFogRenderMode_Pass: return "pass";
    case qlFogRenderMode_MarkedPixels: return "marked-pixels";
    case qlFogRenderMode_OwnShader: return "own-shader";
  }
  return "?";
}

// Runs one BeginFrame on a throwaway scene and reads back what it put in the display's slots and
// the fog object. MODE is required and the options may come in either order; --mask as the last
// word, with no value after it, ends in the usage text.
int DlLayoutMain(int argc, char** argv) {
  if (argc < 2) return z8ToolUsage("dl-layout");
  long mode = 0, mask = 0xfff;
  if (!DlLayoutNumber(argv[1], &mode)) return z8ToolUsage("dl-layout");
  bool dontFogCars = false;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--mask") && i + 1 < argc) {
      if (!DlLayoutNumber(argv[++i], &mask)) return z8ToolUsage("dl-layout");
    } else if (!std::strcmp(argv[i], "--dont-fog-cars")) {
      dontFogCars = true;
    } else {
      return z8ToolUsage("dl-layout");
    }
  }
  qlScene scene;
  auto* camera = new qlCamera;  // the scene's child: deleted with it
  camera->SetParent(&scene, c_qlSceneNodeInsertTail);
  qlSceneDisplay display;
  display.SetCamera(camera);
  // The flag is a global, so it is saved here, set before the manager is built and the frame
  // begun, and put back once the frame has ended.
  const uint8_t savedHack = g_reHackDontFogCars;
  g_reHackDontFogCars = dontFogCars;
  // Declared after the scene and the display so that it is destroyed before both of them.
  reDisplayListManager manager(int(mask), false);
  manager.BeginFrame(display, int(mode), nullptr);
  qlSceneFog& fog = scene.GetEnvironment()->GetFog();
  // Either of bits 0 and 2 selects layout B: mode 0x4 prints B, mode 0x2 prints A.
  std::printf("mask 0x%lx mode 0x%lx layout %s\n", mask, mode, (mode & 0x5) ? "B" : "A");
  for (int i = 0; i < 16; ++i)
    std::printf("slot %2d %-24s fog %s\n", i, DlLayoutKind(manager, display.GetDisplayList(i)).c_str(),
                DlLayoutFog(fog.GetFogRenderMode(i)));
  // The slots are printed before this call, while the frame is still open and its layout in place.
  manager.EndFrame();
  g_reHackDontFogCars = savedHack;
  return 0;
}

const z8ToolCommand s_dlLayout("dl-layout", "dl-layout MODE [--mask M] [--dont-fog-cars]",
                               "prints the display-list slots and fog modes a pass's display mode sets", DlLayoutMain);

}  // namespace
