// z8tool race's start lights (z8_race_startlights.h).
#include <cstdio>
#include <vector>

#include "environment/RE_EnvironmentAnimation.h"
#include "graphics/scene/QL_SceneNode.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_RaceHooks.h"
#include "race/flow/MG_Session.h"
#include "racerender/GX_StartLights.h"
#include "racerender/RE_SceneSwitcher.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_race_envanim.h"
#include "tools/z8tool/z8_race_render.h"
#include "tools/z8tool/z8_race_replay.h"
#include "tools/z8tool/z8_race_startlights.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/GX_HudStartLights.h"

struct z8RaceStartLights {
  gxHeadsUpDisplayStartLights* display = nullptr;
  // Lights found on the track and on the display model together; every change to the lit count
  // goes to all of them.
  std::vector<gxStartLights> sets;
  std::vector<reEnvironmentAnimationController*> owned;  // without a manager
  bool countdown = false;
  bool scripted = false;  // the race-start script drives the lights
  int count = 0;          // the lights last asked for
  long goFrame = 0;
  float frameTime = 0.02f;
  bool out = false;  // the lights went out: racing
  int lit = -1;
  // RslDisplay gives 0 to 2, so -1 makes the first report differ and print.
  int shown = -1;
};

namespace {

// The HUD link lambdas capture nothing, so they reach the running lights through this pointer. The
// newest start sets it.
z8RaceStartLights* s_rslCurrent = nullptr;

// The first set that has any lights answers for all of them, as they are lit together. Without
// such a set the number last asked for stands in.
int RslLit(const z8RaceStartLights& s, int scripted) {
  for (const gxStartLights& set : s.sets)
    if (set.count > 0) return set.GetLitCount();
  return scripted;
}

// 0 hidden, 1 shown, 2 tipping.
int RslDisplay(const z8RaceStartLights& s) {
  if (!s.display || !s.display->IsShown()) return 0;
  return s.display->IsRotating() ? 2 : 1;
}

}  // namespace

z8RaceStartLights* z8RaceStartLightsStart(z8RaceEnvAnim* env, z8RaceRender* render, bool countdown, long goFrame,
                                          float frameTime) {
  z8RaceStartLights* s = new z8RaceStartLights;
  s->countdown = countdown;
  s->goFrame = goFrame;
  s->frameTime = frameTime;
  s_rslCurrent = s;
  reEnvironmentAnimationManager* manager = z8RaceEnvAnimManager(env);
  // Gathers the controllers of both the track and the display, so that ownership is settled in one
  // place further down.
  std::vector<reEnvironmentAnimationController*> made;
  if (qlSceneNode* track = render ? z8RaceRenderTrack(render) : nullptr)
    gxMakeTrackTextureAnimations(track, &made, &s->sets);
  reSceneSwitcher* switcher = reSceneSwitcher::s_instance;
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (render && switcher && archive) {
    reOrderedGroup& late = switcher->GetGroup(reSceneSwitcher::Group_PostTrack);
    // The class for new textures is a setting of the shared archive. It is switched to the late
    // group's class only while the display is made and loaded, then put back so that later
    // textures are not filed there.
    const reTextureArchive::TextureClass saved = archive->GetClassForNewTextures();
    archive->SetClassForNewTextures(late.GetTextureClass());
    s->display = new gxHeadsUpDisplayStartLights;
    const bool loaded = s->display->LoadModel();
    late.AddChild(s->display, 25);
    late.PlaceChildren();
    archive->SetClassForNewTextures(saved);
    gxMakeDisplayStartLights(s->display->GetModel(), &made, &s->sets);
    std::printf("startlights model=%d\n", loaded ? 1 : 0);
  }
  // With a manager the controllers are handed over and Stop leaves them alone; otherwise they go
  // into owned and Stop deletes them.
  for (reEnvironmentAnimationController* c : made) {
    if (manager)
      manager->AddEnvironmentAnimationController(c);
    else
      s->owned.push_back(c);
  }
  int lights = 0;
  for (const gxStartLights& set : s->sets) lights += set.count;
  std::printf("startlights sets=%d lights=%d controllers=%d\n", int(s->sets.size()), lights, int(made.size()));
  return s;
}

void z8RaceStartLightsFrame(z8RaceStartLights* s, long frame) {
  if (!s) return;
  if (frame == 0) {
    // The HUD's links are in place once the race runs; the harness answers
    // for the session (a grid start unless parade), before the green and
    // racing, with no replay and no pause camera.
    gxHudRaceLinks& l = g_hudRaceLinks;
    l.startLocation = [] {
      coRaceHooks* race = coRaceHooks::Get();
      if (mgSession* session = race ? race->GetCurrentSession() : nullptr) return int(session->GetStartLocation());
      // Without a current session the answer is 2 for a rolling start and 3 for any other.
      return coRaceControlHooks::IsRollingStart() ? 2 : 3;
    };
    l.sessionState = [] {
      if (coRaceHooks* race = coRaceHooks::Get()) return int(race->GetSessionState());
      // Without race hooks the state is 1 until the lights go out and 2 afterwards, also once the
      // lights have been stopped.
      return s_rslCurrent && !s_rslCurrent->out ? 1 : 2;
    };
    l.isReplayPlaying = [] { return z8RaceReplayIsPlaying(); };
    l.isPauseCameraOn = [] { return false; };
  }
  // The tools run no scene update: the gantry's own step stands in for it.
  if (s->display) s->display->Update();
  // The first call from a script ends the built-in countdown for good, so the two do not overwrite
  // each other's lights.
  if (s->countdown && !s->scripted) {
    int scripted = 0;
    if (frame < s->goFrame) {
      // One light a second, up to five, in the last seconds of the hold.
      const long second = long(1.0f / s->frameTime + 0.5f);
      const long before = s->goFrame - frame;
      // With 50 frames a second, 250 frames before the green gives (300 - 250) / 50 = 1 light, and
      // 50 frames before gives 5. At 251 frames the division still yields 0. Longer holds go
      // negative, hence the clamp below.
      scripted = int((6 * second - before) / second);
      scripted = scripted < 0 ? 0 : scripted > 5 ? 5 : scripted;
      if (s->display) s->display->SetVisible();
      for (gxStartLights& set : s->sets) set.Illuminate(scripted);
    } else if (frame == s->goFrame) {
      s->out = true;
      for (gxStartLights& set : s->sets) set.Illuminate(0);
      if (s->display) s->display->StartRotateOff();
    }
    s->count = scripted;
  }
  // With neither a countdown nor a script there is nothing to report, though the display has still
  // had its update.
  if (!s->countdown && !s->scripted) return;
  const int lit = RslLit(*s, s->count);
  const int shown = RslDisplay(*s);
  // A line is printed only when the lit count or the display state changes, not on every frame.
  if (lit != s->lit || shown != s->shown) {
    static const char* const c_names[3] = {"hidden", "shown", "tipping"};
    std::printf("lights %ld lit=%d display=%s\n", frame, lit, c_names[shown]);
    s->lit = lit;
    s->shown = shown;
  }
}

void z8RaceStartLightsShow(z8RaceStartLights* s) {
  if (!s) return;
  s->scripted = true;
  if (s->display) s->display->SetVisible();
}

void z8RaceStartLightsIlluminate(z8RaceStartLights* s, int n) {
  if (!s) return;
  s->scripted = true;
  // Kept for RslLit, which reports it when no set has lights.
  s->count = n;
  for (gxStartLights& set : s->sets) set.Illuminate(n);
}

// Tips the display away and marks the race as begun for the HUD's session state. The lit count is
// left as it is, so a script turns the lights off with a separate call.
void z8RaceStartLightsRotateOff(z8RaceStartLights* s) {
  if (!s) return;
  s->scripted = true;
  s->out = true;
  if (s->display) s->display->StartRotateOff();
}

void z8RaceStartLightsStop(z8RaceStartLights* s) {
  if (!s) return;
  if (s->display) {
    // The display is a child of the late render group, so it is taken out of the scene before it
    // is deleted.
    s->display->SetParent(nullptr, c_qlSceneNodeInsertTail);
    delete s->display;
  }
  for (reEnvironmentAnimationController* c : s->owned) delete c;
  // Cleared only if it still points here, so stopping an older set of lights leaves a newer one
  // current.
  if (s_rslCurrent == s) s_rslCurrent = nullptr;
  delete s;
}
