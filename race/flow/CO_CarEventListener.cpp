/*
 * Turns car events into sounds, crowd moods, HUD messages, AI states and session changes.
 * Listeners get the car from the event and look up the rest through small helpers, which answer
 * with null, -1 or a neutral value when the race, standings or drivers do not exist, so most
 * reactions simply fall away then. Sounds go through coListenerSounds, where a hook can stand in
 * for the real call. Most listeners keep no state of their own; the wrong-way counter and the
 * finished flags of the players are the exceptions and last between events.
 */
#include "race/flow/CO_CarEventListener.h"

#include <cmath>

#include "ai/AI_StateSpace.h"
#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "environment/GX_Crowd.h"
#include "metagame/MG_Country.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_RaceHooks.h"
#include "race/flow/MG_Session.h"
#include "race/MG_PitStops.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "race/flow/CO_RaceRules.h"
#include "race/flow/CO_RaceText.h"
#include "sound/RE_MusicManager.h"
#include "sound/RE_UISoundManager.h"
#include "sound/SO_MusicManager.h"
#include "sound/SO_RadioSoundManager.h"
#include "ui/UI_System.h"

void (*coListenerSounds::s_radio)(int32_t, int32_t) = nullptr;
void (*coListenerSounds::s_finishMusic)(int32_t) = nullptr;
void (*coListenerSounds::s_checkpointSound)() = nullptr;
void (*coListenerSounds::s_startSound)(bool) = nullptr;

// A hook that is set replaces the real call entirely, here and in the three calls below, so a test
// needs no sound managers.
void coListenerSounds::Radio(int32_t event, int32_t argument) {
  if (s_radio) return s_radio(event, argument);
  soRadioSoundManager::PlayEvent(event, argument, -1);
}

// The theme is loaded before playback starts; without a music manager instance the loading is
// skipped and the rest still runs. The radio is emptied and disabled at the end, leaving the
// finish to the music.
void coListenerSounds::FinishMusic(int32_t theme) {
  if (s_finishMusic) return s_finishMusic(theme);
  if (soMusicManager* music = soMusicManager::s_instance) {
    if (theme == 0) music->LoadRaceWinTheme();
    else if (theme == 1) music->LoadRacePodiumTheme();
    else music->LoadRaceFinishTheme();
  }
  reMusicManager::s_loudnessScaleFactor = reMusicManager::c_internalMusicLoudness;
  // Hands the stored loudness back in unchanged; the scale factor has to be set before this so
  // that the call can take it into account.
  reMusicManager::SetLoudness(reMusicManager::s_loudness);
  reMusicManager::Play(false);
  soRadioSoundManager::EmptyMessageQueue();
  soRadioSoundManager::SetEnabled(false);
}

void coListenerSounds::CheckpointSound() {
  if (s_checkpointSound) return s_checkpointSound();
  if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlayCheckpointSound();
}

void coListenerSounds::StartSound(bool high) {
  if (s_startSound) return s_startSound(high);
  if (reUISoundManager* ui = reUISoundManager::s_instance) {
    if (high) ui->PlayStartHighSound();
    else ui->PlayStartLowSound();
  }
}

void coListenerSounds::Reset() {
  s_startSound = nullptr;
  s_radio = nullptr;
  s_finishMusic = nullptr;
  s_checkpointSound = nullptr;
}

namespace {

reEntrant* ClEntrant(const reCar* car) { return coRaceControlHooks::GetEntrant(car); }
// A car without an entrant counts as Type_Unset, so it is not taken for a player, yet CompleteRace
// still hands it to the AI.
int32_t ClType(const reCar* car) {
  const reEntrant* e = ClEntrant(car);
  return e ? int32_t(e->GetType()) : int32_t(reEntrant::Type_Unset);
}
bool ClViewed(const reCar* car) {
  coGameHooks* g = coGameHooks::Get();
  return g && g->HasView(car) >= 0;
}
coRaceHooks* ClRace() { return coRaceHooks::Get(); }
const mgSession* ClCurrent() { return ClRace() ? ClRace()->GetCurrentSession() : nullptr; }
bool ClReplaying() { return ClCurrent() && ClCurrent()->IsReplaying(); }
int32_t ClSession() { return ClRace() ? ClRace()->GetCurrentSessionID() : -1; }
bool ClHasConsole(const reCar* car) { return ClRace() && ClRace()->GetConsole(car); }
// Places count from 0 for the leader; -1 means there are no standings to ask.
int ClPlace(const reCar* car) {
  const mgRaceStandings* s = coRaceControlHooks::GetStandings();
  return s ? s->GetPlace(ClEntrant(car)) : -1;
}
int32_t ClHumans() {
  const mgRaceStandings* s = coRaceControlHooks::GetStandings();
  int32_t n = 0;
  for (int i = 0; s && i < s->GetCount(); ++i)
    if (s->GetEntrant(i) && s->GetEntrant(i)->GetType() == reEntrant::Type_Player) ++n;
  return n;
}
reAiDriver* ClDriver(const reCar* car) {
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  return m ? m->GetDriverOfCar(car) : nullptr;
}
// Null also when the driver's state space is of another class, so callers test the result before
// raising or lowering a flag.
aiStateSpace* ClStates(const reCar* car) {
  reAiDriver* d = ClDriver(car);
  return d ? dynamic_cast<aiStateSpace*>(d->GetStateSpace()) : nullptr;
}

}  // namespace

void coCarEventListener_CheckRewards::Execute(mgCarEventType, reCar*, void*) {
  if (mgRace::s_instance) mgRace::s_instance->GetRewardSet().ActivateRewards();
}

void coCarEventListener_SubjectCompleteLap::Execute(mgCarEventType, reCar*, void*) {
  if (!ClReplaying()) coListenerSounds::CheckpointSound();
}

// Compares the lap count with the session's limit. With a limit of 5, a count of 5 brings the
// last-lap call and the crowd's rise, and a count of 6 the finish music; other counts can only
// announce a best lap. Unless a branch returns early, the car's place is called out at the end.
void coCarEventListener_PitRadioSubjectCompleteLap::Execute(mgCarEventType, reCar* car, void*) {
  const coCarRaceStatus* s = coGetCarRaceStatus(car);
  if (!s) return;
  const int32_t limit = ClCurrent() ? ClCurrent()->GetLapLimit() : -1;
  const int32_t laps = s->m_lapCount;
  coCrowdExcitementManager* crowd = coCrowdExcitementManager::s_instance;
  if (laps == limit) {
    coListenerSounds::Radio(3);
    if (crowd) {
      // Level 4 is higher than 3 and is kept. The level is set first and then frozen for the rest
      // of the race.
      if (crowd->GetCrowdLevel() != 4) crowd->SetCrowdLevel(3, 2.0f);
      crowd->EnableCrowdLevelChanges(false);
    }
  } else if (laps == limit + 1) {
    if (ClReplaying()) return;
    const int place = ClPlace(car);
    if (ClHumans() < 2) {
      // With a single human, place 0 gets the win theme, 1 and 2 the podium theme and later places
      // the finish theme. With two or more, only the winner starts music, and the others return
      // before the place call.
      coListenerSounds::FinishMusic(place == 0 ? 0 : place <= 2 ? 1 : 2);
    } else {
      if (place != 0) return;
      coListenerSounds::FinishMusic(0);
    }
  } else if (s->m_bestLap > reTime() && s->m_lastLap == s->m_bestLap) {
    // The best lap must be set at all, and equal to the last one, so the lap just driven is the
    // record; a first timed lap qualifies too.
    coListenerSounds::Radio(38);
  }
  coListenerSounds::Radio(41, ClPlace(car));
}

// Ends the race for one car. A car already marked as finished is left alone, so a repeated event
// neither resets its penalty nor reports it to the rules again.
void coCarEventListener_CompleteRace::Execute(mgCarEventType, reCar* car, void*) {
  coCarRaceStatus* s = coGetCarRaceStatus(car);
  if (!s || s->m_finishedRace) return;
  s->SetFinishedRace();
  // Each stop-go still counted costs 25: two of them give 50. The value replaces any earlier
  // penalty instead of adding to it.
  s->m_timePenalty = reTime(1.0f * float(s->GetStopGoCount()) * 25.0f);
  // Read before the controller is switched to AI, so the player test below still sees who drove
  // the race.
  const int32_t type = ClType(car);
  coRaceHooks* race = ClRace();
  if (type != reEntrant::Type_AI && race) race->SetControllerType(car, reEntrant::Type_AI);
  if (type == reEntrant::Type_Player && !s->IsDisqualified() && !s->HasRetired() && race && race->GetRaceRules())
    race->GetRaceRules()->SetEntrantHasFinished(ClEntrant(car));
  const bool display = coRaceControlHooks::GetHudMode(car) >= 0;
  const bool uiActive = uiSystem::s_instance && uiSystem::s_instance->IsActive();
  // An active UI holds the mode change back except in session 20, the attract session. HUD mode 16
  // is kept, and a replay changes nothing.
  if (display && (!uiActive || ClSession() == 20) && coRaceControlHooks::GetHudMode(car) != 16 && !ClReplaying())
    coRaceControlHooks::SetHudMode(car, 8);
  // A finished car no longer uses fuel.
  if (reCarPhysics* p = car->GetPhysics())
    if (p->m_workshop) p->m_workshop->m_fuelConsumption = 0;
}

// The mover is the car that gained a place. If it is not in the lead now, a viewed car still
// raises the crowd to level 2, and nothing else happens.
void coCarEventListener_LeadChange::Execute(mgCarEventType, reCar* mover, void*) {
  coCrowdExcitementManager* crowd = coCrowdExcitementManager::s_instance;
  const bool viewed = ClViewed(mover);
  if (ClPlace(mover) != 0) {
    if (viewed && crowd) crowd->SetCrowdLevel(2, 2.0f);
    return;
  }
  if (coGameHooks* g = coGameHooks::Get()) g->AimHelicopterCamera(mover);
  // An entrant of another class gives null here; the driver is then unknown, the radio call gets
  // -1 and no home crowd is found.
  const mgEntrant* e = dynamic_cast<const mgEntrant*>(ClEntrant(mover));
  const mgDriver* driver = e ? e->GetDriver() : nullptr;
  if (viewed) {
    coListenerSounds::Radio(37);
    if (!crowd) return;
    const mgTrack* track = mgRace::s_instance ? mgRace::s_instance->GetTrack() : nullptr;
    const mgCountry* home = track ? track->GetCountry() : nullptr;
    const mgCountry* drivers = driver ? driver->GetCountry() : nullptr;
    const mgCountry* teams = driver && driver->GetTeam() ? driver->GetTeam()->GetCountry() : nullptr;
    // A home success needs only one match: the driver's country or the team's country with that of
    // the track. It earns level 4 and twice the boredom timeout.
    const bool local = home && ((drivers && drivers->GetID() == home->GetID()) || (teams && teams->GetID() == home->GetID()));
    crowd->SetCrowdLevel(local ? 4 : 3, 2.0f);
    crowd->SetCrowdBoredomTimeout(local ? 360.0f : 180.0f);
  } else {
    coListenerSounds::Radio(36, driver ? driver->GetID() : -1);
    // A timeout of 180 left by a viewed leader drops to 15; the next change of lead by an unviewed
    // car lifts it to 60, where further ones keep it.
    if (crowd) crowd->SetCrowdBoredomTimeout(crowd->GetCrowdBoredomTimeout() <= 60.0f ? 60.0f : 15.0f);
  }
}

// data must be the overtaken reCar, since it is cast without a check. The pass is booked against
// the mover only while its shortcut state is 1 or 2, and only under rules with stop-go on; a
// retired victim does not count.
void coCarEventListener_IllegalOvertake::Execute(mgCarEventType, reCar* mover, void* data) {
  reCar* down = static_cast<reCar*>(data);
  coRaceHooks* race = ClRace();
  const coRaceRules* rules = race ? race->GetRaceRules() : nullptr;
  coCarRaceStatus* ms = coGetCarRaceStatus(mover);
  coCarRaceStatus* ds = coGetCarRaceStatus(down);
  if (!rules || rules->GetStopGo() != coRaceRules::StopGo_On || !ms || !ds || ds->HasRetired()) return;
  if (ms->m_shortcutState == 1 || ms->m_shortcutState == 2) {
    float sine = 0.0f;
    const reAiDriver* driver = ClDriver(down);
    // For a player there is no driving line to compare with, so the sine stays 0 and the direction
    // test passes.
    if (driver && ClType(down) != reEntrant::Type_Player) {
      const mlMatrix3x4 m = down->GetVisualLocalToWorldMatrix();
      const mlVector3D target = driver->m_targetPoint;
      const float hx = m.row[0].x, hy = m.row[0].y;
      const float dx = target.x - down->GetPosition().x, dy = target.y - down->GetPosition().y;
      const float lengths = std::sqrt(hx * hx + hy * hy) * std::sqrt(dx * dx + dy * dy);
      // Cross product over both lengths, the sine of the angle between heading and target. Heading
      // (1, 0) with the target 10 ahead and 2 aside gives 2 / 10.2 = 0.196, below the limit and so
      // straight; 3 aside gives 0.287, a car that is turning.
      if (lengths > 0.0f) sine = (hx * dy - hy * dx) / lengths;
    }
    const reCarPhysics* p = down->GetPhysics();
    const float speed = p && p->GetParticle() ? p->GetParticle()->GetVelocity().Magnitude() : 0.0f;
    // Places are lower towards the front: if the mover held place 5 when its shortcut began, a
    // victim in place 5 or better counts and one in place 6 does not. The victim must also be
    // faster than 16, so passing a slow or stopped car is no offence.
    if (std::fabs(sine) < c_straightSine && speed > 16.0f && ClPlace(down) <= ms->m_placeAtShortcutStart)
      ms->AddIllegallyOvertakenCar(down);
  }
  // A victim passing back gives the place back.
  if (ds->m_shortcutState == 1 || ds->m_shortcutState == 2) ds->RemoveIllegallyOvertakenCar(mover);
}

// The state change reaches cars with an AI state space, the radio call those with a HUD, so a car
// may get either, both or neither.
void coCarEventListener_BlueFlag::Execute(mgCarEventType, reCar* car, void*) {
  if (aiStateSpace* states = ClStates(car)) states->BlueFlagUp();
  if (coRaceControlHooks::GetHudMode(car) >= 0) coListenerSounds::Radio(29);
}

void coCarEventListener_BlueFlagOff::Execute(mgCarEventType, reCar* car, void*) {
  if (aiStateSpace* states = ClStates(car)) states->BlueFlagDown();
}

// Expects to be raised again and again while the car goes the wrong way: the message is shown for
// one frame's time and vanishes once the events stop.
void coCarEventListener_SubjectCarGoingWrongWay::Execute(mgCarEventType, reCar* car, void*) {
  coRaceHooks* race = ClRace();
  if (race && race->GetConsole(car) && race->ShowRaceRules(car)) {
    const coGameHooks* g = coGameHooks::Get();
    coRaceText::Print(car, "KEY_HUD_WRONGWAY", g ? const_cast<coGameHooks*>(g)->GetFrameTime() : 1.0f / 60.0f, 1, 1,
                      1, false);
  }
  // Counts events, not time, and across all cars sent to this listener. The first radio call comes
  // with the 301st event, about five seconds in at one event per frame and 60 frames a second.
  if (++m_wrongWayCounter >= c_radioEvery) {
    coListenerSounds::Radio(9);
    m_wrongWayCounter = 0;
  }
}

// Applies only to a finished car that has a view, and not in the even-numbered sessions 2 to 12.
// The view gets the track intro camera first, then loses its subject and is activated.
void coCarEventListener_KeepCameraOutOfPitsAfterRace::Execute(mgCarEventType, reCar* car, void*) {
  const coCarRaceStatus* s = coGetCarRaceStatus(car);
  const int32_t session = ClSession();
  if (!s || !s->m_finishedRace) return;
  if (session == 2 || session == 4 || session == 6 || session == 8 || session == 10 || session == 12) return;
  coGameHooks* g = coGameHooks::Get();
  const int32_t view = g ? g->HasView(car) : -1;
  if (view < 0) return;
  g->SetTrackIntroCamera(view, g->GetActiveViewCount() < 2);
  g->ClearViewSubject(view);
  g->ActivateView(view);
}

// Other events subscribed to this listener pass without a sound.
void coCarEventListener_StopGo::Execute(mgCarEventType event, reCar*, void*) {
  if (event == CarEvent_SubjectStopGo) coListenerSounds::Radio(24);
}

void coCarEventListener_Retirement::Execute(mgCarEventType, reCar* car, void*) {
  if (coRaceHooks* race = ClRace()) race->PlaceCarInGarage(car, false);
}

// Speaks up only when checkpoint 2 was the last one passed, so the warning comes at one part of
// the lap, and only for an unfinished car with a console and a pit plan.
void coCarEventListener_PitStopWarning::Execute(mgCarEventType, reCar* car, void*) {
  const coCarRaceStatus* s = coGetCarRaceStatus(car);
  if (!s || s->m_finishedRace || s->m_checkpointStatus.GetLastCheckpointID() != 2 || !ClHasConsole(car)) return;
  const mgPitStops* plan = coRaceControlHooks::GetPitStops(ClEntrant(car));
  if (!plan) return;
  // Laps left until the first planned stop. For a stop on lap 8, a lap count of 6 gives 2 and the
  // message with the number, 7 gives 1, and 8 or 9 give 0 or -1 and the call to pit this lap;
  // anything outside -1 to 2 stays silent.
  const int32_t n = plan->GetFirstPittingLap() - s->m_lapCount;
  if (n >= -1 && n <= 0) {
    coRaceText::Print(car, "KEY_PIT_THIS_LAP", 15.0f, 5, 1, 1, true);
  } else if (n == 1) {
    coRaceText::Print(car, "KEY_PIT_LAP", 15.0f, 5, 1, 1, true);
  } else if (n == 2) {
    coRaceText::PrintFormatted(car, "KEY_PIT_LAPS", n, 15.0f, 5, 1, 1, true);
  }
}

// Slots without a player entrant start out as finished, so only players who take part are waited
// for; without a meta-game all four do. Run it again when the entrants change, or old flags
// remain.
void coCarEventListener_AllPlayersFinishPostRaceShow::Initialise() {
  const mgMetaGame* game = mgMetaGame::s_instance;
  for (int i = 0; i < 4; ++i)
    m_finished[i] = game && const_cast<mgMetaGame*>(game)->GetPlayerEntrant(i + 1) ? 0 : 1;
}

// A finishing car that is not a player's moves the session to state 8 at once; players do so only
// when the last of them is in.
void coCarEventListener_AllPlayersFinishPostRaceShow::Execute(mgCarEventType, reCar* car, void*) {
  coRaceHooks* race = ClRace();
  const reEntrant* e = ClEntrant(car);
  if (e && e->GetType() == reEntrant::Type_Player) {
    const int32_t slot = e->GetInputPortID();
    if (slot >= 1 && slot <= 4) m_finished[slot - 1] = 1;
    // With players in ports 1 and 3 the flags start as 0, 1, 0, 1; the first finish leaves one 0
    // and changes nothing, the second fills the row and sets the state.
    if (m_finished[0] && m_finished[1] && m_finished[2] && m_finished[3] && race) race->SetSessionState(8);
  } else if (race) {
    race->SetSessionState(8);
  }
}
