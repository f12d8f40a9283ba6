// The race harness's heads-up displays (see z8_race_hud.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "car/RE_Car.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Viewport.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/MG_RaceStandings.h"
#include "race/CO_RaceHooks.h"
#include "race/flow/MG_Session.h"
#include "tools/z8tool/z8_race_executor.h"
#include "tools/z8tool/z8_race_hud.h"
#include "tools/z8tool/z8_race_hud_aids.h"
#include "tools/z8tool/z8_race_replay.h"
#include "ui/NV_StringTable.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/GX_HeadsUpDisplayConsole.h"
#include "view/game/GX_GameView.h"
#include "view/game/GX_RacingCameraGroup.h"

// Parses "kind" or "kind:from-to" and appends to flags only once the whole option is accepted, so
// a rejected one changes nothing. "blue:100-250" becomes kind blue, from 100, to 250; "dq" alone
// keeps the Flag defaults for its frames.
bool z8RaceHudOptions::AddFlag(const std::string& option) {
  Flag f;
  const size_t colon = option.find(':');
  f.kind = option.substr(0, colon);
  if (f.kind != "blue" && f.kind != "yellow" && f.kind != "stopgo" && f.kind != "dq") return false;
  if (colon != std::string::npos) {
    const std::string range = option.substr(colon + 1);
    char* end = nullptr;
    f.from = std::strtol(range.c_str(), &end, 10);
    // strtol leaves end at the start when it finds no digits, so "blue:x" fails here, and so does
    // "blue:100", which has no dash after its number.
    if (end == range.c_str() || *end != '-') return false;
    const char* second = end + 1;
    f.to = std::strtol(second, &end, 10);
    // Trailing characters, a negative start and a backwards range are refused. Equal ends pass:
    // "dq:50-50" covers one frame.
    if (end == second || *end || f.from < 0 || f.to < f.from) return false;
  }
  flags.push_back(f);
  return true;
}

namespace {

// The hooks and links below are plain functions and lambdas without captures, so they reach the
// running HUD through this pointer. z8RaceHudStart sets it and z8RaceHudStop clears it; one HUD
// runs at a time.
z8RaceHud* s_rhCurrent = nullptr;

}  // namespace

struct z8RaceHud {
  z8RaceExecutor* executor = nullptr;
  reCar* subject = nullptr;
  int laps = 0;
  z8RaceHudOptions options;
  std::unique_ptr<gxHeadsUpDisplayManager> manager;
  qlViewport screen{qlDeviceRect(0, 0, 640, 448)};
  // True when game views exist; they then update their HUDs and z8RaceHudFrame must not do it a
  // second time.
  bool viewsOwnHuds = false;
  // Latched at the finish, so the HUD mode is switched once and later mode changes are left alone.
  bool finished = false;
  std::map<std::string, std::string> texts;   // string-table texts by label
  std::map<const reEntrant*, std::string> names;
  std::vector<std::string> drawn;  // what the HUD being drawn printed

  gxHeadsUpDisplay* Hud(int i) const { return manager->GetHeadsUpDisplayOfPlayer(i); }
  coCarRaceStatus* Status() const { return coGetCarRaceStatus(subject); }
};

namespace {

gxGameView* RhView(int player) {
  return s_rhCurrent && s_rhCurrent->executor ? s_rhCurrent->executor->GetGameView(player) : nullptr;
}

// Looks a label up once and keeps the text. The returned pointer stays valid until z8RaceHudStop,
// because map nodes do not move and no entry is erased. Needs a running HUD.
const char* RhText(const char* label) {
  std::map<std::string, std::string>& texts = s_rhCurrent->texts;
  auto it = texts.find(label);
  if (it == texts.end()) {
    const zorString text =
        nuvesh::stringtable::StringTable_String(label, nuvesh::stringtable::GetDefaultStringTable());
    it = texts.emplace(label, text.c_str()).first;
  }
  return it->second.c_str();
}

// Cached like RhText. An entrant that is not an mgEntrant, or has no driver, gets an empty name,
// and that answer is kept too.
const char* RhShortName(const reEntrant* e) {
  std::map<const reEntrant*, std::string>& names = s_rhCurrent->names;
  auto it = names.find(e);
  if (it == names.end()) {
    const mgEntrant* m = dynamic_cast<const mgEntrant*>(e);
    const mgDriver* d = m ? m->GetDriver() : nullptr;
    it = names.emplace(e, d ? d->GetName().GetShort().c_str() : "").first;
  }
  return it->second.c_str();
}

// Collects the strings of the HUD being rendered. Each is copied, so the caller's buffer may be
// reused afterwards.
void RhDrawn(const gxText2DAdaptor&, const char* text, const mlVector2D&) {
  if (s_rhCurrent && *text) s_rhCurrent->drawn.push_back(text);
}

// The key is a string-table label, not the text itself. A car without a HUD, or a priority outside
// 0 to 4, prints nothing.
void RhPrintConsole(reCar* car, const char* key, float seconds, int32_t colour, int32_t format, int32_t priority,
                    bool hold) {
  gxHeadsUpDisplay* hud = s_rhCurrent ? s_rhCurrent->manager->GetHeadsUpDisplay(car) : nullptr;
  gxHeadsUpDisplayConsole* console = hud ? hud->GetConsole(0) : nullptr;
  if (!console || priority < 0 || priority > 4) return;
  console->Print(RhText(key), seconds, gxHeadsUpDisplayConsole::Color(colour), nullptr,
                 gxHeadsUpDisplayConsole::Format(format), gxHeadsUpDisplayConsole::Priority(priority), hold, 0.0f);
}

int32_t RhGetHudMode(reCar* car) {
  gxHeadsUpDisplay* hud = s_rhCurrent ? s_rhCurrent->manager->GetHeadsUpDisplay(car) : nullptr;
  return hud ? hud->GetMode() : -1;
}

void RhSetHudMode(reCar* car, int32_t mode) {
  if (gxHeadsUpDisplay* hud = s_rhCurrent ? s_rhCurrent->manager->GetHeadsUpDisplay(car) : nullptr)
    hud->SetMode(mode);
}

mgSession* RhSession() {
  coRaceHooks* race = coRaceHooks::Get();
  return race ? race->GetCurrentSession() : nullptr;
}

// The links are reset first, then filled with functions that look up the race's state at every
// call, so a session or standings that appear later are picked up without linking again.
void RhLinks() {
  gxHudResetRaceLinks();
  gxHudRaceLinks& l = g_hudRaceLinks;
  l.sessionId = [] { return coRaceControlHooks::s_getSessionID ? int(coRaceControlHooks::s_getSessionID()) : 20; };
  // Zero or fewer laps means a race without a lap limit.
  l.isLapLimited = [] { return s_rhCurrent->laps > 0; };
  l.lapLimit = [] { return s_rhCurrent->laps; };
  // With the race's sessions, the current one answers; else the grid, live.
  l.startLocation = [] { return RhSession() ? int(RhSession()->GetStartLocation()) : 0; };
  l.isReplaying = [] { return RhSession() && RhSession()->IsReplaying(); };
  l.showRaceRules = [](reCar*) { return true; };
  l.standings = [] { return coRaceControlHooks::s_getStandings ? coRaceControlHooks::s_getStandings() : nullptr; };
  // The event number is cast straight to mgCarEventType, so the HUD's numbers must agree with that
  // enum.
  l.carEvent = [](int event, reCar* car) {
    if (coCarEventManager* m = coCarEventManager::GetInstance()) m->ExecuteScripts(mgCarEventType(event), car, nullptr);
  };
  l.hasView = [](int player) { return RhView(player) != nullptr; };
  l.setFinishRaceMode = [](int player) {
    if (gxGameView* v = RhView(player))
      if (gxRacingCameraGroup* g = v->GetRacingGroup()) g->SetFinishRaceMode(true);
  };
  l.setReplayCamera = [](int player) {
    if (gxGameView* v = RhView(player)) v->SetReplayCamera();
  };
  l.raceType = [] {
    // The attract option wins over the type of the race that is set up.
    if (s_rhCurrent->options.attract) return 3;
    return mgRace::s_instance ? int(mgRace::s_instance->GetType()) : 0;
  };
  l.framePeriod = [] { return s_rhCurrent->executor->GetFrameTime(); };
  l.fuelOption = [] { return mgGameModeOptions::s_instance ? int(mgOptions::GetFuel()) : 0; };
  l.shortName = RhShortName;
  l.text = RhText;
  l.brakingSuggestion = z8RaceHudBrakingSuggestion;
  // Until the race's own answers: every session shows the leader's dot, the
  // leader is the standings' first, there is no replay nor pause camera.
  l.hasLeadingCarMarker = [] { return !RhSession() || RhSession()->HasLeadingCarMarker(); };
  l.leadingEntrant = []() -> reEntrant* {
    mgRaceStandings* s = coRaceControlHooks::s_getStandings ? coRaceControlHooks::s_getStandings() : nullptr;
    // Empty standings have no entrant 0, so the count is checked first and the answer is null.
    return s && s->GetCount() > 0 ? s->GetEntrant(0) : nullptr;
  };
  l.isReplayPlaying = [] { return z8RaceReplayIsPlaying(); };
  l.isPauseCameraOn = [] { return false; };
}

// Forces the flags asked for on the command options onto the subject's race status. Both ends of a
// range count, and a negative end never stops: with 100 to 250 a flag is on for frames 100 to 250
// and taken back at 251.
void RhApplyFlags(z8RaceHud* h, long frame) {
  coCarRaceStatus* s = h->Status();
  if (!s) return;
  for (const z8RaceHudOptions::Flag& f : h->options.flags) {
    const bool on = frame >= f.from && (f.to < 0 || frame <= f.to);
    // Tests one exact frame, so this must run for every frame number; if frame to + 1 were
    // skipped, the flag would stay on.
    const bool ends = f.to >= 0 && frame == f.to + 1;
    if (f.kind == "blue") {
      // Written again on every frame of the range, so a value the race sets in between does not
      // last.
      if (on) s->m_blueFlagState = 2;
      if (ends) s->m_blueFlagState = 0;
    } else if (f.kind == "yellow") {
      if (on) s->m_yellowFlagShown = true;
      if (ends) s->m_yellowFlagShown = false;
    } else if (f.kind == "stopgo") {
      // Penalties are added once, on the first frame, and not on top of one already there. At a
      // lap count of 3 the value passed is 5.
      if (frame == f.from && s->GetStopGoCount() == 0) s->AddStopGo(StopGoReason_IllegalOvertake, s->m_lapCount + 2);
      // A penalty already gone by the end of the range leaves nothing to remove.
      if (ends && s->GetStopGoCount() > 0) s->RemoveStopGo();
    } else if (f.kind == "dq") {
      if (frame == f.from && !s->IsDisqualified()) s->AddDisqualification(coCarRaceStatus::Disqualified_WrongWay);
      if (ends) s->m_disqualifications.clear();
    }
  }
}

}  // namespace

// Returns null when there is no render device; the other functions here accept that null. The
// executor and subject are kept as pointers and must outlive the HUD, since z8RaceHudStop still
// asks the executor for its views.
z8RaceHud* z8RaceHudStart(z8RaceExecutor* executor, reCar* subject, int laps, const z8RaceHudOptions& options) {
  if (!qlImmediate::GetDevice()) return nullptr;
  z8RaceHud* h = new z8RaceHud;
  // Set before RhLinks, because several links dereference it.
  s_rhCurrent = h;
  h->executor = executor;
  h->subject = subject;
  h->laps = laps;
  h->options = options;
  RhLinks();
  g_hudSettings = gxHudSettings();
  // May be null when no standings hook is installed; the player count then stays 0.
  mgRaceStandings* standings = g_hudRaceLinks.standings();
  int players = 0;
  for (int i = 0; standings && i < standings->GetCount(); ++i)
    if (standings->GetEntrant(i) && standings->GetEntrant(i)->GetType() == reEntrant::Type_Player) ++players;
  const int views = executor->GetGameView(1) ? 2 : executor->GetGameView(0) ? 1 : 0;
  // Two views are two players' screens: the split-screen layout.
  g_hudSettings.playerEntrants = std::max(players, std::max(views, 1));
  g_hudSettings.activeViews = views > 0 ? views : 1;
  h->manager.reset(new gxHeadsUpDisplayManager);
  h->viewsOwnHuds = views > 0;
  // Without a view the HUD lays out over the whole display, as a view's
  // rectangle would be (512 wide in the effects' scheme).
  const qlDisplayModeInfo shown = qlImmediate::GetDevice()->GetDisplayModeInfo(-1);
  // A device that reports no size leaves the default 640 by 448 rectangle.
  if (shown.width > 0 && shown.height > 0)
    h->screen.SetScreenRect(qlDeviceRect(0.0f, 0.0f, float(shown.width), float(shown.height)));
  // Without views one HUD is still made, on the harness's own viewport. Every HUD follows the same
  // subject, also with two views.
  for (int i = 0; i < (views > 0 ? views : 1); ++i) {
    h->manager->AddHeadsUpDisplay(i);
    gxHeadsUpDisplay* hud = h->Hud(i);
    if (gxGameView* v = executor->GetGameView(i)) {
      v->SetHeadsUpDisplay(hud);
    } else {
      hud->SetViewport(&h->screen);
    }
    hud->SetCar(subject);
    hud->SetMode(gxHeadsUpDisplay::Mode_Racing);
  }
  // Installed once the manager has its HUDs, since these hooks search it by car.
  coRaceControlHooks::s_printConsole = RhPrintConsole;
  coRaceControlHooks::s_getHudMode = RhGetHudMode;
  coRaceControlHooks::s_setHudMode = RhSetHudMode;
  return h;
}

// Gives the same console 0 that RhPrintConsole writes to, or null when the car has no HUD.
gxHeadsUpDisplayConsole* z8RaceHudConsole(z8RaceHud* h, const reCar* car) {
  gxHeadsUpDisplay* hud = h ? h->manager->GetHeadsUpDisplay(car) : nullptr;
  return hud ? hud->GetConsole(0) : nullptr;
}

void z8RaceHudInitialise(z8RaceHud* h) {
  if (h) h->manager->Initialise();
}

// The flags go on before the finish test and the HUD's update, so a HUD updated here shows this
// frame's flags.
void z8RaceHudFrame(z8RaceHud* h, long frame) {
  if (!h) return;
  RhApplyFlags(h, frame);
  const coCarRaceStatus* s = h->Status();
  if (s && s->m_finishedRace && !h->finished) {
    h->finished = true;
    for (int i = 0; i < gxHeadsUpDisplayManager::c_maxHuds; ++i)
      if (gxHeadsUpDisplay* hud = h->Hud(i))
        if (hud->GetCar() == h->subject) hud->SetMode(gxHeadsUpDisplay::Mode_RaceCompleted);
  }
  // The views update their own HUDs.
  if (!h->viewsOwnHuds)
    if (gxHeadsUpDisplay* hud = h->Hud(0)) hud->Update(h->executor->GetFrameTime());
}

// Draws each HUD and, with the text option, prints about once a second what it drew.
void z8RaceHudRender(z8RaceHud* h, long frame) {
  if (!h) return;
  // Rounded to the nearest whole number: 0.02 s gives 50 frames. A frame time of 3 s would give 0,
  // which the next line keeps out of the remainder.
  const long perSecond = long(1.0f / h->executor->GetFrameTime() + 0.5f);
  const bool print = h->options.text && perSecond > 0 && frame % perSecond == 0;
  // What draws after the HUDs (the in-game UI and its banners) draws in
  // the whole display's pixels, y up, as the device was set up.
  qlRenderDeviceBase* device = qlImmediate::GetDevice();
  qlDeviceViewport viewport;
  if (device) device->GetViewport(viewport);
  // Its destructor puts the viewport back after the last HUD. The viewport is declared before it
  // and so outlives the reference held here.
  struct Restore {
    qlRenderDeviceBase* device;
    const qlDeviceViewport& viewport;
    ~Restore() {
      if (!device) return;
      device->SetViewport(viewport);
      qlImmediate::SetDevice(device);
    }
  } restore{device, viewport};
  for (int i = 0; i < gxHeadsUpDisplayManager::c_maxHuds; ++i) {
    gxHeadsUpDisplay* hud = h->Hud(i);
    if (!hud) continue;
    h->drawn.clear();
    // Observed only around this HUD's Render, so text drawn by others does not get into its line.
    gxText2DAdaptor::s_drawObserver = print ? RhDrawn : nullptr;
    hud->Render();
    gxText2DAdaptor::s_drawObserver = nullptr;
    if (!print) continue;
    std::string line = "hud " + std::to_string(frame);
    // The first view has no tag; the second prints as "hud 150 view=1" and so on.
    if (i > 0) line += " view=" + std::to_string(i);
    char mode[16];
    std::snprintf(mode, sizeof mode, " mode=0x%x", unsigned(hud->GetMode()));
    line += mode;
    for (const std::string& t : h->drawn) line += " \"" + t + "\"";
    std::puts(line.c_str());
  }
}

// Undoes z8RaceHudStart. Null is accepted.
void z8RaceHudStop(z8RaceHud* h) {
  if (!h) return;
  // Two is the most views z8RaceHudStart uses. They let go of their HUDs before the manager
  // destroys them.
  for (int i = 0; i < 2; ++i)
    if (gxGameView* v = h->executor->GetGameView(i)) v->SetHeadsUpDisplay(nullptr);
  // Cleared before the manager goes, since these hooks look into it.
  coRaceControlHooks::s_printConsole = nullptr;
  coRaceControlHooks::s_getHudMode = nullptr;
  coRaceControlHooks::s_setHudMode = nullptr;
  // Destroyed while the links and s_rhCurrent still stand, so a link called on the way out finds
  // its state.
  h->manager.reset();
  gxHudResetRaceLinks();
  g_hudSettings = gxHudSettings();
  s_rhCurrent = nullptr;
  delete h;
}
