// The player car's reflection map in the race's pictures: the game's map on
// a square texture surface of its own, rendered by the fast-cars list every
// frame, the scene's light as its sun and the ground as its track model;
// with the frames each map is written as DIR/reflNNNN.png.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_png.h"
#include "racerender/RE_CarReflectionMap.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_TextureRenderSurface.h"
#include "tools/z8tool/z8_race_render.h"

namespace {

constexpr int c_rreflSize = 128;
qlScene* s_rreflScene = nullptr;
qlSceneNode* s_rreflTrack = nullptr;

const qlSceneLighting* RreflLighting() { return s_rreflScene ? &s_rreflScene->GetEnvironment()->GetLighting() : nullptr; }
qlSceneNode* RreflTrack() { return s_rreflTrack; }

}  // namespace

struct z8RaceRefl {
  reTextureRenderSurface* target = nullptr;
  gxCarReflectionMap* map = nullptr;
  reCarReflectionMapHooks savedHooks;
  bool drawn = false;  // a frame with the map has been drawn
};

z8RaceRefl* z8RaceReflStart(qlScene* scene, qlSceneNode* track) {
  z8RaceRefl* r = new z8RaceRefl;
  r->savedHooks = g_reCarReflectionMapHooks;
  s_rreflScene = scene;
  s_rreflTrack = track;
  g_reCarReflectionMapHooks.getSceneLighting = &RreflLighting;
  g_reCarReflectionMapHooks.getTrackModel = &RreflTrack;
  // In the user partition, as the race's other surfaces.
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlVideoMemoryPartition* saved = device ? device->GetVideoPartition() : nullptr;
  if (device) device->SetVideoPartition(g_videoMemoryUserPartition);
  r->target = new reTextureRenderSurface("CarReflection", c_rreflSize, 32, nullptr);
  if (device) device->SetVideoPartition(saved);
  r->map = new gxCarReflectionMap(r->target);
  // The race loads its shared textures before the first frame.
  for (qlTexture* t : {r->map->GetSkyTexture(), r->map->GetSunTexture(), r->map->GetMaskTexture()})
    if (t && !t->IsLoaded()) t->Load();
  r->map->SetWorldScene(scene);
  std::printf("refl size=%d sky=%s sun=%s mask=%s\n", r->target->GetSize(),
              r->map->GetSkyTexture() && r->map->GetSkyTexture()->IsLoaded() ? "yes" : "no",
              r->map->GetSunTexture() && r->map->GetSunTexture()->IsLoaded() ? "yes" : "no",
              r->map->GetMaskTexture() && r->map->GetMaskTexture()->IsLoaded() ? "yes" : "no");
  return r;
}

void z8RaceReflAttach(z8RaceRefl* r, reDisplayListManager* lists, const reCar* subject) {
  if (!r || !r->target->GetSurface()) return;
  r->map->SetSubjectCar(subject);
  lists->SetCarReflectionMap(r->map);
  r->drawn = true;
}

bool z8RaceReflWrite(z8RaceRefl* r, const std::string& dir, long index) {
  qlTextureRenderSurface* surface = r && r->drawn ? r->target->GetSurface() : nullptr;
  if (!surface || index < 0) return true;
  gsFlush();
  const uint32_t bp = uint32_t(surface->GetMemoryRange().start / 256);
  const int size = r->target->GetSize();
  std::vector<uint32_t> px(size_t(size * size));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const uint32_t p = gsReadPixel(GS_PSMCT32, bp, uint32_t((size + 63) / 64), x, y);
      px[size_t(x + size * y)] = (p & 0xFFFFFFu) | std::min(255u, (p >> 24) * 2u) << 24;
    }
  char name[32];
  std::snprintf(name, sizeof name, "/refl%04ld.png", index);
  const std::string path = dir + name;
  if (!gsPngWrite(path.c_str(), px.data(), size, size)) {
    std::fprintf(stderr, "race: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

void z8RaceReflStop(z8RaceRefl* r) {
  if (!r) return;
  delete r->map;  // before its scene: the camera hangs in it
  delete r->target;
  g_reCarReflectionMapHooks = r->savedHooks;
  s_rreflScene = nullptr;
  s_rreflTrack = nullptr;
  delete r;
}
