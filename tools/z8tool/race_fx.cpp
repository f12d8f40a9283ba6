// The race's pictures through the game's render scheme and one view's
// full-screen effect manager (z8_race_fx.h): ties and display-mode bits as
// the game view sets them for its distortion modes, the far depth of field
// from the view's lens for a 70-degree camera.
#include <cstdio>

#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_state.h"
#include "racerender/RE_FullScreenEffectManager.h"
#include "racerender/RE_TextureArchive.h"
#include "racerender/RE_VideoMemoryPhase.h"
#include "tools/z8tool/z8_race_fx.h"

namespace {

constexpr int c_rfxRegion = 2;
// The car textures' region: the surfaces lie over its start and live only
// between the cars' drawing, which loads their textures again each frame.
constexpr int c_rfxRegionBytes = 131072;
int s_rfxRequested = -1;

}  // namespace

struct z8RaceFx {
  int mode = 0;
  reFullScreenEffectManager* manager = nullptr;
  reFullScreenEffect_LensProperties lens = g_reFullScreenEffect_LensProperties_Default;
  // The frame whose list runs next and what its effects were.
  long pendingFrame = -1;
  float pendingLevel = 0.0f;
  bool pendingDof = false;
  uint64_t before = 0;
};

bool z8RaceFxParse(const std::string& text, int* mode) {
  if (text == "none") *mode = 0;
  else if (text == "blur") *mode = 1;
  else if (text == "dof") *mode = 2;
  else return false;
  return true;
}

void z8RaceFxRequest(int mode) { s_rfxRequested = mode; }
int z8RaceFxRequested() { return s_rfxRequested; }

void z8RaceFxConfigureDevice(qlRenderDevice_PlayStation2* device) {
  device->SetDisplayMode(EncodeDisplayMode(3, 7, 0, 0));  // 512 x 448
  device->SetRenderState(qlRenderState(25), 0);           // 16-bit fronts
  device->SetRenderState(qlRenderState(26), 0);           // 16-bit back buffer
  device->SetRenderState(qlRenderState(27), 1);           // 24-bit depth
  device->SetRenderValue(qlRenderValue(17), 1.0f);
  device->SetRenderValue(qlRenderValue(18), 2.0f);
}

z8RaceFx* z8RaceFxStart(qlSceneDisplay* display, int mode) {
  z8RaceFx* fx = new z8RaceFx;
  fx->mode = mode;
  fx->manager = new reFullScreenEffectManager(display);
  fx->manager->EnableEffect(reFullScreenEffect_DepthOfFieldBlur, true);
  fx->manager->EnableEffect(reFullScreenEffect_HorizontalBlurBetweenFrames, true);
  // The race's start-up: the surfaces at the start of texture-group region 2.
  qlTextureGroupRegion* region = nullptr;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  // Region and surfaces in the user partition, as the race's other surfaces.
  qlVideoMemoryPartition* saved = device ? device->GetVideoPartition() : nullptr;
  if (device) device->SetVideoPartition(g_videoMemoryUserPartition);
  if (reTextureArchive* archive = reTextureArchive::s_instance)
    region = archive->CreateTextureGroupRegion(c_rfxRegion, c_rfxRegionBytes, nullptr);
  fx->manager->SetExtraBufferAllocationContext(
      region ? qlVideoObjectAllocationContext(region, qlVideoMemoryPlacement_Start, 1) : qlVideoObjectAllocationContext());
  if (device) device->SetVideoPartition(saved);
  // The race's start-up phase: textures loaded on demand (the HUD's fonts)
  // get the race's 97,280 bytes at the top of video memory, over the end of
  // the paged track textures' region (which the disc's tracks leave empty),
  // not the little this scheme leaves.
  // The device then no longer follows the layout, which used to put the
  // race's surfaces back in the user partition: it is put there now.
  reSetVideoMemoryPhase(reVideoMemoryPhase_Startup);
  if (device && !saved) device->SetVideoPartition(g_videoMemoryUserPartition);
  if (mode == 1) fx->manager->TieEffectToTrigger(reFullScreenEffect_HorizontalBlurBetweenFrames, reFullScreenEffectTrigger_EndOfFrame);
  if (mode == 2) fx->manager->TieEffectToTrigger(reFullScreenEffect_DepthOfFieldBlur, reFullScreenEffectTrigger_DisplayList0);
  // The view's depth of field for a 70-degree field of view.
  fx->lens.m_farDepthOfFieldBegin = 350.0f;
  fx->lens.m_farDepthOfFieldEnd = 1000.0f;
  std::printf("fx mode=%s surfaces=", mode == 1 ? "blur" : mode == 2 ? "dof" : "none");
  int n = 0;
  for (int i = 0; i < reFullScreenEffectManager::Surface_Count; ++i)
    if (fx->manager->GetSurface(reFullScreenEffectManager::SurfaceIndex(i)))
      std::printf("%s%s", n++ ? "," : "", reFullScreenEffectManager::c_surfaceNames[i]);
  std::printf("%s region=%s\n", n ? "" : "none", region ? "2" : "none");
  return fx;
}

int z8RaceFxDisplayBits(const z8RaceFx* fx) { return fx && fx->mode == 1 ? 0 : 0x8; }

reFullScreenEffectManager* z8RaceFxManager(z8RaceFx* fx) { return fx ? fx->manager : nullptr; }

void z8RaceFxBeginFrame(z8RaceFx* fx) {
  if (fx) fx->manager->BeginFrame(fx->lens);
}

void z8RaceFxEndFrame(z8RaceFx* fx, long frame) {
  if (!fx) return;
  fx->pendingFrame = frame;
  fx->pendingLevel = fx->manager->GetHorizontalBlurLevel();
  fx->pendingDof = fx->mode == 2 && !fx->manager->IsSkippingDepthOfField();
  fx->manager->EndFrame();
}

void z8RaceFxCountBegin(z8RaceFx* fx) {
  if (!fx) return;
  gsFlush();
  uint64_t prims[gsi::PATH_COUNT], pixels[gsi::PATH_COUNT];
  gsi::setPathCounting(true);
  gsi::pathCounts(prims, pixels);
  fx->before = 0;
  for (uint64_t p : pixels) fx->before += p;
}

void z8RaceFxCountEnd(z8RaceFx* fx) {
  if (!fx || fx->pendingFrame < 0) return;
  gsFlush();
  uint64_t prims[gsi::PATH_COUNT], pixels[gsi::PATH_COUNT];
  gsi::pathCounts(prims, pixels);
  uint64_t total = 0;
  for (uint64_t p : pixels) total += p;
  std::printf("fx %ld level=%.3f dof=%s pixels=%llu\n", fx->pendingFrame, fx->pendingLevel,
              fx->pendingDof ? "run" : "skip", static_cast<unsigned long long>(total - fx->before));
  fx->pendingFrame = -1;
}

void z8RaceFxStop(z8RaceFx* fx) {
  if (!fx) return;
  gsi::setPathCounting(false);
  delete fx->manager;  // its surfaces first, then the region they lie in
  if (reTextureArchive* archive = reTextureArchive::s_instance)
    if (archive->GetTextureGroupRegion(c_rfxRegion)) archive->DeleteTextureGroupRegion(c_rfxRegion);
  delete fx;
}
