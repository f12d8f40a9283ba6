// The race harness's game views and loading screen: which camera group the
// views show, the picture placed from the first view's camera, the view lines,
// and the loading screen's frames written while the race loads.
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/scene/QL_Camera.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_png.h"
#include "racerender/RE_DisplayListManager.h"
#include "tools/z8tool/z8_race_executor.h"
#include "tools/z8tool/z8_race_render.h"
#include "game/RE_ScreenFader.h"
#include "view/game/GX_CameraGroups.h"
#include "view/game/GX_GameView.h"
#include "view/game/GX_LoadingScreen.h"
#include "view/game/GX_RacingCameraGroup.h"

namespace {

// The race's screen fader while the views run, unless one exists: the
// intro and pre-race cameras fade between their shots.
std::unique_ptr<reScreenFader> s_rvFader;

}  // namespace

bool z8RaceViewsKnown(const std::string& kind) {
  if (kind == "racing" || kind == "replay" || kind == "pit" || kind == "prerace" || kind == "intro") return true;
  return kind.size() == 8 && kind.compare(0, 7, "racing:") == 0 && kind[7] >= '0' && kind[7] <= '4';
}

bool z8RaceViewsStart(z8RaceExecutor* executor, const std::string& kind, int count, const std::string& trackFolder,
                      reDisplayListManager* lists, std::unique_ptr<reDisplayListManager>* own, reCar* car) {
  if (kind.empty() && count < 2) return true;
  gxCameraGroupHooks::s_trackDataDirectory = trackFolder.c_str();
  if (!lists) {
    own->reset(new reDisplayListManager(0, false));
    lists = own->get();
  }
  executor->SetViewsDrawn(false);
  if (!reScreenFader::GetInstance()) s_rvFader.reset(new reScreenFader);
  if (!executor->AddGameViews(count, *lists, car)) {
    std::fprintf(stderr, "race: no room for %d views\n", count);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    gxGameView* view = executor->GetGameView(i);
    if (kind == "replay")
      view->SetReplayCamera();
    else if (kind == "pit")
      view->SetPitCamera();
    else if (kind == "prerace")
      view->SetPreRaceCamera();
    else if (kind == "intro")
      view->SetTrackIntroCamera(true);
    else
      view->SetPlayerCamera();
    if (kind.size() == 8)
      view->GetRacingGroup()->SetMode(gxRacingCameraGroup::PlayerCameraMode(kind[7] - '0'));
  }
  return true;
}

void z8RaceViewsFader(float dt) {
  if (s_rvFader) s_rvFader->Update(dt);
}

void z8RaceViewsRenderFader() {
  if (s_rvFader) s_rvFader->Render();
}

void z8RaceViewsStop() { s_rvFader.reset(); }

void z8RaceViewsFrame(z8RaceExecutor* executor, long frame, z8RaceRender* render) {
  gxGameView* view = executor->GetGameView(0);
  if (!view) return;
  if (render) {
    const qlCamera* camera = view->GetMainCamera();
    z8RaceRenderPlaceCamera(render, camera->GetPosition(), camera->GetOrientation(), camera->GetFieldOfView());
    if (gxGameView* second = executor->GetGameView(1)) {
      const qlCamera* c = second->GetMainCamera();
      z8RaceRenderPlaceSecondCamera(render, c->GetPosition(), c->GetOrientation(), c->GetFieldOfView());
    }
  }
  const long perSecond = long(1.0f / executor->GetFrameTime() + 0.5f);
  if (perSecond > 0 && frame % perSecond == 0) std::fputs(executor->ViewLines().c_str(), stdout);
}

struct z8RaceLoading {
  gxLoadingScreen screen;
  std::string out;
  int frames = 0;
  bool ok = true;
  // The device as the race's drawing set it up: the screen leaves it in the
  // game's own race settings, which the harness's picture does not use.
  qlSupersamplingMode mode = qlSupersamplingMode_Plain;
  int states[5] = {};
};

namespace {

z8RaceLoading* s_rxLoading = nullptr;
// The render states the loading screen's frames set.
const int c_rxLoadingStates[5] = {4, 6, 7, 8, 24};

void RxLoadingFrame() {
  z8RaceLoading* l = s_rxLoading;
  if (!l || !l->ok) return;
  static std::vector<uint32_t> px(size_t(1024 * 1024));
  int w = 0, h = 0;
  gsFlush();
  char name[32];
  std::snprintf(name, sizeof name, "/load%04d.png", l->frames++);
  const std::string path = l->out + name;
  if (gsComposePicture(px.data(), uint32_t(px.size()), &w, &h) && gsPngWrite(path.c_str(), px.data(), w, h)) return;
  std::fprintf(stderr, "race: cannot write %s\n", path.c_str());
  l->ok = false;
}

}  // namespace

z8RaceLoading* z8RaceLoadingStart(const std::string& outDir, bool pictures) {
  z8RaceLoading* l = new z8RaceLoading;
  l->out = outDir;
  s_rxLoading = l;
  if (pictures) gxLoadingScreenHooks::s_afterFrame = &RxLoadingFrame;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (auto* scheme = device ? dynamic_cast<qlSupersamplingRenderScheme*>(device->GetRenderScheme()) : nullptr)
    l->mode = scheme->GetSupersamplingMode();
  for (int s = 0; device && s < 5; ++s) l->states[s] = device->GetRenderState(qlRenderState(c_rxLoadingStates[s]));
  l->screen.LoadResources();
  // What the shell expects a race to read.
  l->screen.Activate(17432576, true, false);
  return l;
}

void z8RaceLoadingStop(z8RaceLoading* l) {
  if (!l) return;
  l->screen.Deactivate();
  l->screen.UnloadResources();
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (auto* scheme = device ? dynamic_cast<qlSupersamplingRenderScheme*>(device->GetRenderScheme()) : nullptr)
    scheme->SetSupersamplingMode(l->mode);
  for (int s = 0; device && s < 5; ++s) device->SetRenderState(qlRenderState(c_rxLoadingStates[s]), l->states[s]);
  gxLoadingScreenHooks::s_afterFrame = nullptr;
  s_rxLoading = nullptr;
  delete l;
}
