// The race harness's executor: phases in the game's frame order, its game
// views and view states, and what the rest of the race reads of the views.
#include <chrono>
#include <cstdio>
#include <string>

#include "environment/RE_Rain.h"
#include "input/RE_RumblePack.h"
#include "race/CO_RaceControlHooks.h"
#include "racerender/GX_TrackModel.h"
#include "racerender/RE_CarLODManager.h"
#include "sound/race/SO_EnvironmentalSoundManager.h"
#include "tools/z8tool/z8_race_executor.h"
#include "view/RE_CameraModeContainer.h"
#include "view/game/GX_GameView.h"
#include "view/game/GX_RacingCameraGroup.h"
#include "graphics/scene/QL_Camera.h"

namespace {

// The hooks below are plain function pointers with no object argument, so they reach the executor
// through this pointer. The constructor sets it and the destructor clears it; while it is null
// each hook returns a fixed fallback.
z8RaceExecutor* s_rxCurrent = nullptr;

int32_t RxFrameCount() { return s_rxCurrent ? s_rxCurrent->GetFrameCount() : 0; }
// Without an executor this answers 1, not 0, so callers see an ordinary single view and RxTwoViews
// stays false.
int32_t RxActiveViews() { return s_rxCurrent ? s_rxCurrent->GetActiveViewCount() : 1; }
int RxActiveViewsInt() { return int(RxActiveViews()); }
bool RxDropFrameRain() { return s_rxCurrent && s_rxCurrent->GetDropFrameRainStrategy(); }
bool RxTwoViews() { return RxActiveViews() >= 2; }
int32_t RxHasView(const reCar* car) { return s_rxCurrent ? s_rxCurrent->HasView(car) : -1; }
gxView* RxViewForIndex(int i) { return s_rxCurrent ? s_rxCurrent->GetView(i) : nullptr; }

}  // namespace

// The default step of 0.02 s makes 50 frames one simulated second, and a negative frame limit
// means no limit.
z8RaceExecutor::z8RaceExecutor()
    : m_states{nullptr, nullptr},
      m_rumble(nullptr),
      m_frame(0),
      m_frameLimit(-1),
      m_frameTime(0.02f),
      m_paused(false),
      m_dropFrameRain(false),
      m_viewsDrawn(true),
      m_timing(false),
      m_timedFrames(0),
      m_seconds{} {
  // The newest executor takes over the hooks, even while an older one still exists.
  s_rxCurrent = this;
  gxViewHooks::s_frameCount = &RxFrameCount;
  gxViewHooks::s_activeViewCount = &RxActiveViews;
  gxViewHooks::s_dropFrameRainStrategy = &RxDropFrameRain;
  gxTrackLODCullNode::s_activeViewCount = &RxActiveViewsInt;
  soEnvironmentSoundHooks::s_twoViewsActive = &RxTwoViews;
  coRaceControlHooks::s_hasView = &RxHasView;
  gxViewState::s_viewForIndex = &RxViewForIndex;
}

z8RaceExecutor::~z8RaceExecutor() {
  if (IsStarted()) Shutdown();
  // If a later executor has taken over, the hooks now serve that one and must stay installed.
  if (s_rxCurrent != this) return;
  s_rxCurrent = nullptr;
  gxViewHooks::Reset();
  gxTrackLODCullNode::s_activeViewCount = nullptr;
  soEnvironmentSoundHooks::s_twoViewsActive = nullptr;
  coRaceControlHooks::s_hasView = nullptr;
  gxViewState::s_viewForIndex = nullptr;
}

double z8RaceExecutor::s_lastSeconds[z8ExecPhase_Count] = {};
int32_t z8RaceExecutor::s_lastTimedFrames = 0;

void z8RaceExecutor::Startup() {
  shMultiViewExecutor::Startup();
  m_rumble = new reRumblePackHandler();
}

void z8RaceExecutor::SetPaused(bool paused) {
  // Only pausing touches the packs here; resuming does not switch them back on.
  if (paused && m_rumble) m_rumble->EnableRumblePacks(false);
  m_paused = paused;
}

void z8RaceExecutor::Shutdown() {
  delete m_rumble;
  m_rumble = nullptr;
  // The totals go into statics so that they can still be read once the executor is gone. An
  // untimed run leaves the previous figures in place.
  if (m_timing) {
    for (int p = 0; p < z8ExecPhase_Count; ++p) s_lastSeconds[p] = m_seconds[p];
    s_lastTimedFrames = m_timedFrames;
  }
  for (gxViewState*& s : m_states) {
    delete s;
    s = nullptr;
  }
  shMultiViewExecutor::Shutdown();
}

bool z8RaceExecutor::AddGameViews(int count, reDisplayListManager& lists, reCar* car) {
  // All or nothing: a request that would pass c_maxViews adds no view at all, which also keeps id
  // inside m_states.
  if (!IsStarted() || count < 1 || GetViewCount() + count > c_maxViews) return false;
  for (int i = 0; i < count; ++i) {
    // Read before AddView raises the count, so the first view gets id 0 and player index 1.
    const int id = GetViewCount();
    gxGameView* view = new gxGameView(GetScene(), lists);
    AddView(view);
    view->Startup();
    view->SetPlayerIndex(id + 1);
    m_states[id] = new gxViewState(id);
    ActivateView(id);
    m_states[id]->SetSubjectCar(car);
  }
  return true;
}

gxGameView* z8RaceExecutor::GetGameView(int view) const { return dynamic_cast<gxGameView*>(GetView(view)); }

int32_t z8RaceExecutor::HasView(const reCar* car) const {
  // A null car matches nothing, even a state without a subject. AddGameViews gives one car to all
  // the views it adds, so the lowest index wins.
  for (int i = 0; i < c_maxViews; ++i)
    if (m_states[i] && car && m_states[i]->GetSubjectCar() == car) return i;
  return -1;
}

void z8RaceExecutor::ExecuteSimulations() {
  // Tested before any phase runs: with a limit of 3, frames 0, 1 and 2 run and the fourth call
  // ends execution.
  if (m_frameLimit >= 0 && m_frame >= m_frameLimit) {
    EndExecution();
    return;
  }
  Run(z8ExecPhase_Input);
  if (IsExecutionFinished()) return;
  // The loop needs the enumerators from Simulation to LinkSend to stay contiguous and in running
  // order.
  if (!m_paused)
    for (int p = z8ExecPhase_Simulation; p <= z8ExecPhase_LinkSend; ++p) Run(z8ExecPhase(p));
  // The views' own update is timed under the same phase as the callback run after it, so both add
  // to one total.
  Timed(z8ExecPhase_Views, [&] {
    for (int i = 0; i < c_maxViews; ++i) {
      gxGameView* view = GetGameView(i);
      if (!view || !view->IsActive()) continue;
      // Paused, only a view showing the pause camera keeps moving.
      if (!m_paused || (view->GetRacingGroup() && view->GetRacingGroup()->IsPauseCameraOn())) view->Update(m_frameTime);
    }
  });
  Run(z8ExecPhase_Views);
  Run(z8ExecPhase_SoundSystem);
  if (!m_paused) Run(z8ExecPhase_SceneSwitcher);
  if (m_rumble && !IsExecutionFinished()) m_rumble->Update(m_frameTime);
  Run(z8ExecPhase_Ui);
  // A frame in which some phase ended execution is not counted.
  if (!IsExecutionFinished()) ++m_frame;
}

// The harness's clock is the simulation's: a frame's slot has come as soon
// as the frame was simulated.
void z8RaceExecutor::SyncFrame() {}

void z8RaceExecutor::RenderFrame() {
  const int32_t views = GetActiveViewCount();
  if (reCarLODManager* lod = reCarLODManager::s_instance) lod->SetActiveViewCount(views);
  // Lens drops are left on only when fewer than two views are active.
  xxx_doLensDrops = views < 2 ? 1 : 0;
  Run(z8ExecPhase_BeginFrame);
  // Switching the drawing off skips just this call; the phase callbacks around it still run.
  if (m_viewsDrawn) Timed(z8ExecPhase_RenderViews, [&] { RenderViews(nullptr); });
  Run(z8ExecPhase_RenderViews);
  Run(z8ExecPhase_HeadsUp);
  Run(z8ExecPhase_RenderUi);
  Run(z8ExecPhase_Overlays);
  RenderVersionInformation();
  Run(z8ExecPhase_EndFrame);
  if (m_timing) ++m_timedFrames;
}

void z8RaceExecutor::Run(z8ExecPhase phase) {
  // Calling an empty std::function would throw, so unset phases are skipped. Once a phase ends
  // execution, the later ones in the frame do nothing, which lets callers chain them unchecked.
  if (m_phases[phase] && !IsExecutionFinished()) Timed(phase, m_phases[phase]);
}

void z8RaceExecutor::Timed(z8ExecPhase phase, const std::function<void()>& work) {
  if (!m_timing) return work();
  const auto start = std::chrono::steady_clock::now();
  work();
  // Added rather than assigned, as a phase can be timed more than once a frame.
  m_seconds[phase] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* z8RaceExecutor::PhaseName(z8ExecPhase phase) {
  // Indexed by phase value, so a new or moved enumerator needs the same change here.
  static const char* const names[z8ExecPhase_Count] = {
      "input", "simulation", "collision", "ai", "damage", "crowd", "car-sound", "link-send", "views", "sound-system",
      "scene-switcher", "ui", "begin-frame", "render-views", "heads-up", "render-ui", "overlays", "end-frame"};
  return phase >= 0 && phase < z8ExecPhase_Count ? names[phase] : "?";
}

std::string z8RaceExecutor::ViewLines() const {
  std::string lines;
  for (int i = 0; i < c_maxViews; ++i) {
    gxGameView* view = GetGameView(i);
    if (!view || !view->IsActive()) continue;
    char line[160];
    const reCarLODManager* lod = reCarLODManager::s_instance;
    // Output is cut at 159 characters, which would also lose the newline. A budget of 0 is printed
    // when there is no LOD manager.
    std::snprintf(line, sizeof line, "view %d group=%s mode=%s fov=%.2f lod=%d\n", i, view->GetCameraGroupName(),
                  view->GetCameraModeName(), double(view->GetMainCamera()->GetFieldOfView()),
                  lod ? int(lod->GetBudget()) : 0);
    lines += line;
  }
  return lines;
}

