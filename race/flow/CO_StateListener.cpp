/*
 * Turns session and challenge states into effects on cars, cameras, console text and menu screens.
 * Execute receives a state, but several listeners ignore it and act at whatever call is made, or
 * ask the race hooks for the current one. Hooks and singletons are fetched anew at each call, and
 * where one is tested and found null the work depending on it is left out. Listeners that act once
 * keep a flag that Initialise sets and Execute clears, so Initialise has to come before the first
 * Execute.
 */
#include "race/flow/CO_StateListener.h"

#include "ai/RE_AiDriverManager.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_String.h"
#include "input/IL_Port.h"
#include "input/RE_InputSystem.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Utilities.h"
#include "game/RE_ScreenFader.h"
#include "race/CO_RaceHooks.h"
#include "race/flow/CO_RaceText.h"
#include "race/flow/MG_Session.h"
#include "ui/UI_System.h"
#include "view/GX_HeadsUpDisplayConsole.h"

namespace {

coRaceHooks* SlRace() { return coRaceHooks::Get(); }
coGameHooks* SlGame() { return coGameHooks::Get(); }

void SlGoToScreen(const char* name) {
  if (uiSystem* ui = uiSystem::s_instance) ui->GoToScreen(zorString(name));
}

// Console 0 of every active view's display: one text.
void SlPrintOnViews(const char* text, float seconds, int32_t colour, int32_t priority, bool firstViewOnly = false) {
  coGameHooks* game = SlGame();
  if (!game) return;
  const int32_t views = firstViewOnly ? 1 : game->GetActiveViewCount();
  for (int32_t k = 0; k < views; ++k)
    if (gxHeadsUpDisplayConsole* console = game->GetHudConsole(k))
      console->Print(text, seconds, gxHeadsUpDisplayConsole::Color(colour), nullptr, gxHeadsUpDisplayConsole::Format_Centred,
                     gxHeadsUpDisplayConsole::Priority(priority), false, 0.0f);
}

void SlFadeIn() {
  if (reScreenFader* fader = reScreenFader::GetInstance()) {
    // The level goes to 1 before the target of 0 is set, so the fade starts from there whatever an
    // earlier fade left behind.
    fader->SetFadeLevel(1.0f);
    fader->SetFadeTarget(0.0f, 0.3f);
  }
}

void SlEveryViewPlayerCamera() {
  coGameHooks* game = SlGame();
  for (int32_t v = 0; game && v < game->GetViewCount(); ++v) game->SetPlayerCamera(v);
}

}  // namespace

void coSessionStateListener_TellAiWhenSessionIsGreen::Execute(int) {
  if (reAiDriverManager* drivers = reAiDriverManager::GetInstance()) drivers->TellAllDriversToGo();
}

void coSessionStateListener_AwardPoints::Execute(int) { mgUtilities::AwardAllPoints(); }

void coSessionStateListener_TimeWarp::Execute(int) {
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!game || game->GetPlayerEntrantCount() >= 2) return;
  const mgRace* race = mgRace::s_instance;
  for (int32_t i = 0; i < game->GetEntrantCount(); ++i) {
    const mgEntrant* e = game->GetEntrant(i);
    reCar* car = e->GetCar();
    if (!car) continue;
    const bool ai = e->GetType() == reEntrant::Type_AI;
    float start = race ? race->GetRaceStartTimeWarp(i) : 1.0f;
    // A player's car never starts below 1: a value of 0.9 becomes 1.0 while 1.1 stays. AI cars
    // keep theirs, below or above 1.
    if (!ai && start < 1.0f) start = 1.0f;
    car->GetPhysics()->SetRaceStartTimeWarp(start);
    // Only an AI car in a race can get a target other than 1. Its two factors multiply, so 1.1 for
    // the race and 0.9 for the team give 0.99.
    car->GetPhysics()->m_timeWarpTarget = ai && race ? race->GetRaceTimeWarp() * race->GetTeamTimeWarp(i) : 1.0f;
  }
}

void coSessionStateListener_DefaultCountdown::Execute(int) {
  coRaceHooks* race = SlRace();
  if (!race || race->GetSessionState() != SessionState_Green) return;
  const mgSession* session = race->GetCurrentSession();
  if (!session || !session->IsTimed()) return;
  const float remaining = race->GetRemainingSessionTime();
  char text[32];
  reTime(remaining).ToString(text, reTime::Format_MinSec, "", false);
  // The text is given the length of one frame, so the clock has to be printed again at every call
  // and an old figure is not meant to outlast its frame.
  const float frame = SlGame() ? SlGame()->GetFrameTime() : 1.0f / 50.0f;
  const int32_t colour = remaining > c_warningSeconds ? gxHeadsUpDisplayConsole::Color_Cyan : gxHeadsUpDisplayConsole::Color_Red;
  SlPrintOnViews(text, frame, colour, gxHeadsUpDisplayConsole::Priority_3);
}

void coSessionStateListenerReportSessionType::Execute(int state) {
  if ((state != SessionState_PreStart && state != SessionState_Green) || !m_reportPending) return;
  // Cleared before the session is looked up, so PreStart followed by Green prints one message, and
  // a call that finds no session uses up the report until Initialise sets it again.
  m_reportPending = false;
  coRaceHooks* race = SlRace();
  const mgSession* session = race ? race->GetCurrentSession() : nullptr;
  if (!session) return;
  char text[gxHeadsUpDisplayConsole::c_lineCapacity];
  SlPrintOnViews(coRaceText::Lookup(session->GetName(), text, sizeof text), 3.0f, gxHeadsUpDisplayConsole::Color_Yellow,
                 gxHeadsUpDisplayConsole::Priority_1);
}

const char* coRaceStateListenerForUI::ScreenFor(int32_t t, int32_t s, bool replay, bool* replayExit) {
  *replayExit = false;
  // The tests run from special to general. With no replay playing, a quick race gives
  // "PostRaceRaceStandings" in session 20 and "PostRace" in session 21; a championship at 21 gives
  // "PostRaceChampionship"; a type in none of the groups gives an empty name.
  if (t == mgMetaGame::GameType_TimeTrial) return "PostRaceTimeTrialStandings";
  const bool raceLike = t == mgMetaGame::GameType_Quick || t == mgMetaGame::GameType_GrandPrix ||
                        t == mgMetaGame::GameType_MultiPlayerGrandPrix;
  const bool challenge = t >= mgMetaGame::GameType_FirstChallenge && t <= mgMetaGame::GameType_LastChallenge;
  if (!raceLike && !challenge && t != mgMetaGame::GameType_Championship) return "";
  // These sessions are answered before the replay is considered, so a playing replay does not
  // cause an exit from them.
  const bool practiceToWarmup = s == 2 || s == 4 || s == 6 || s == 8 || s == 10 || s == 12;
  if (practiceToWarmup) return "PostRaceRaceStandings";
  if (s == 20) {
    if (replay) {
      *replayExit = true;
      return "";
    }
    return "PostRaceRaceStandings";
  }
  if (raceLike) {
    if (replay) {
      *replayExit = true;
      return "";
    }
    return "PostRace";
  }
  return t == mgMetaGame::GameType_Championship ? "PostRaceChampionship" : "PostRaceZ8World";
}

void coRaceStateListenerForUI::Execute(int state) {
  if (state != SessionState_PostRaceShowOver) return;
  const mgMetaGame* game = mgMetaGame::s_instance;
  coRaceHooks* race = SlRace();
  if (!game || !race) return;
  const int32_t s = race->GetCurrentSessionID();
  bool replayExit = false;
  const char* screen = ScreenFor(game->GetType(), s, race->IsReplayPlaying(), &replayExit);
  // The name is empty in this case too, so this test has to precede the one for no screen.
  // Playback is stopped before the session changes.
  if (replayExit) {
    race->StopReplayPlayback();
    race->GoToSession(21, true);
    if (uiSystem* ui = uiSystem::s_instance) ui->GoToScreen(game->GetPostRaceScreenName());
    return;
  }
  if (!*screen) return;
  SlGoToScreen(screen);
  // The string is built to compare characters, not pointers. The comparison keeps out a time
  // trial, for which session 20 gives a different screen.
  if (s == 20 && std::string(screen) == "PostRaceRaceStandings")
    if (coGameHooks* g = SlGame()) g->SetReplayCamera(0);
}

void coStateListenerChallengeOutcomeForUI::Execute(int state) {
  if (state != ChallengeState_Failed && state != ChallengeState_Passed)
    zorFATAL("coStateListenerChallengeOutcomeForUI::Execute -- unexpected state.\n");
  SlGoToScreen("PostChallenge");
}

void coStateListenerReportChallengeOutcome::Execute(int state) {
  if (state != ChallengeState_Failed && state != ChallengeState_Passed)
    zorFATAL("coStateListenerReportChallengeOutcome::Execute -- unexpected state.\n");
  char text[gxHeadsUpDisplayConsole::c_lineCapacity];
  coRaceText::Lookup(state == ChallengeState_Failed ? "KEY_Z8WORLD_FAILED" : "KEY_Z8WORLD_PASSED", text, sizeof text);
  SlPrintOnViews(text, 5.0f, gxHeadsUpDisplayConsole::Color_Yellow, gxHeadsUpDisplayConsole::Priority_1, true);
}

void coSessionStateListener_CarWorship::Execute(int) {
  coRaceHooks* race = SlRace();
  coGameHooks* game = SlGame();
  if (!race || !game) return;
  // The set-up happens once after Initialise; that call and the later ones then look for a skip
  // button or the end of the camera's run.
  if (m_firstRun) {
    for (int32_t v = 0; v < game->GetViewCount(); ++v) game->SetPreRaceCamera(v);
    race->PlaceAllCarsOnGrid();
    race->SetStartSequence(false);
    SlFadeIn();
    m_firstRun = false;
  }
  reInputSystem* input = reInputSystem::GetInstance();
  if (input && input->GetPeripheralConfig(1) == 1) {
    for (int k = 1; k <= input->GetNumPorts(1); ++k) {
      if (!input->ButtonDown(input->GetPort(1, k), c_skipMask, -1)) continue;
      SlEveryViewPlayerCamera();
      SlFadeIn();
      race->FadeToNextSession();
      // Without this return a second held button or a finished camera would ask for the next
      // session again in the same call.
      return;
    }
  }
  if (!game->IsPreRaceCameraDone()) return;
  SlEveryViewPlayerCamera();
  SlFadeIn();
  race->FadeToNextSession();
}

void coSessionStateListener_DirectorsCut::Initialise() {
  m_firstRun = true;
  // The first change of subject comes c_switchSeconds after this, not at the first Execute.
  m_switchTimer.Start(0.0f);
}

void coSessionStateListener_DirectorsCut::Execute(int) {
  coRaceHooks* race = SlRace();
  coGameHooks* game = SlGame();
  if (!race || !game) return;
  if (m_firstRun) {
    m_firstRun = false;
    for (int32_t v = 0; v < game->GetActiveViewCount(); ++v) game->SetReplayCameraMode(v, 0);
  }
  if (!(m_switchTimer.GetTime(0.0f) > reTime(c_switchSeconds))) return;
  const mgMetaGame* meta = mgMetaGame::s_instance;
  const int32_t cars = race->GetNumCars();
  for (int32_t v = 0; meta && cars > 0 && v < game->GetActiveViewCount(); ++v) {
    const reCar* subject = game->GetViewSubject(v);
    // Stays 0 when the view has no subject or no entrant's car matches it.
    int32_t number = 0;
    for (int32_t i = 0; i < const_cast<mgMetaGame*>(meta)->GetEntrantCount(); ++i)
      if (subject && const_cast<mgMetaGame*>(meta)->GetEntrant(i)->GetCar() == subject) number = i;
    // The step of two wraps round the field: with 20 cars, 19 leads to 21 % 20 = 1.
    game->SetViewSubject(v, race->GetCar((number + 2) % cars));
  }
  // Restarted even if no view was changed, so the next try is a full period away.
  m_switchTimer.Stop(0.0f);
  m_switchTimer.Start(0.0f);
}
