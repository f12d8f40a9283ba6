/*
 * Turns a car's crossing of a timing line into short console messages. The listener gathers the
 * car's race status, entrant and standings, then picks a comparison: a car without rivals is
 * measured against a ghost or itself, a car in session 20 against the car one place ahead, and a
 * car in a few other sessions against the leader's best lap. A board of the first places may be
 * printed before the last two. Throughout, a default-constructed reTime stands for a time not set.
 * A second listener announces the finish.
 */
#include "race/flow/CO_CarEventListenerForConsole.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "car/RE_Car.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Name.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_RecordManager.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_Utilities.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_RaceHooks.h"
#include "race/flow/MG_Session.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "race/flow/CO_CarEventListener.h"
#include "race/flow/CO_RaceText.h"
#include "view/GX_HeadsUpDisplayConsole.h"

namespace {

using Console = gxHeadsUpDisplayConsole;

Console* CcConsole(const reCar* car) {
  coRaceHooks* h = coRaceHooks::Get();
  return h && car ? h->GetConsole(car) : nullptr;
}

// An entrant that is not an mgEntrant, or has no driver, is named by its ID counted from one: ID 4
// reads "CAR 5", and a null entrant "CAR 0".
std::string CcShortName(const reEntrant* e) {
  const mgEntrant* m = dynamic_cast<const mgEntrant*>(e);
  if (m && m->GetDriver()) return m->GetDriver()->GetName().GetShort().c_str();
  char id[16];
  std::snprintf(id, sizeof id, "CAR %d", e ? int(e->GetID()) + 1 : 0);
  return id;
}

std::string CcTime(const reTime& t, bool blank) {
  char buffer[32];
  t.ToString(buffer, reTime::Format_Compact, "", true);
  return blank ? std::string(buffer) + " " : std::string(buffer);
}

std::string CcText(const char* label) {
  char text[Console::c_lineCapacity];
  return coRaceText::Lookup(label, text, sizeof text);
}

// Replaces the first "%d" instead of using the text as a printf format, so other percent signs
// stay as they are. A text without "%d" comes back unchanged.
std::string CcFormat(const char* label, int value) {
  std::string text = CcText(label);
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
  return text;
}

void CcLine(Console::Message& m, const std::string& text, int colour, float spacing) {
  m.AddLine(Console::Line(text.c_str(), Console::Color(colour), nullptr, Console::Format_Centred, spacing));
}

// The gap between two cars' crossings of line i, or the laps between them.
std::string CcGap(const reCar* behind, const reCar* ahead, int i, bool back) {
  // A difference of 2.3 gives 2 and the plural lap text, 1.4 gives 1 and the single one, and 0.9
  // gives 0, which leads to the time gap.
  const int n = int(std::floor(mgUtilities::TrackSectorsCompleted(ahead, false) -
                               mgUtilities::TrackSectorsCompleted(behind, false)));
  if (n >= 1) return n == 1 ? CcFormat("KEY_LAP", 1) : CcFormat("KEY_NUM_LAPS", n);
  // Both cars need a race status here; Execute checks them before it calls. Crossings at 62.0 s
  // behind and 60.5 s ahead give +1.5, or -1.5 when back is set for the leader's console.
  const reTime& mine = coGetCarRaceStatus(behind)->GetCheckpointTime(i);
  const reTime& theirs = coGetCarRaceStatus(ahead)->GetCheckpointTime(i);
  return CcTime(back ? theirs - mine : mine - theirs, true);
}

// The leader's split at line i estimated from the reference lap: false
// without samples.
bool CcEstimateSplit(const reCar* car, const coCarRaceStatus* leader, reTime* out) {
  // Finds the car's place among the reference samples as a fractional index, turns it into seconds
  // with the sample interval, and scales it by the leader's best lap over the reference lap. At
  // distance 110, between sample 40 at 100 and sample 41 at 120, the index is 40.5; an interval of
  // 0.5 s makes that 20.25 s, and a leader's lap of 84 s against a reference of 80 s about 21.26
  // s.
  const mgTrack* track = mgRace::s_instance ? mgRace::s_instance->GetTrack() : nullptr;
  const mgCarTransforms* t = track ? track->GetCarTransforms() : nullptr;
  if (!t || t->GetTransforms().empty()) return false;
  const std::vector<mgCarTransforms::Transform>& samples = t->GetTransforms();
  size_t first = 0;
  while (first < samples.size() && samples[first].sector < car->m_trackDistance) ++first;
  const size_t a = first > 0 ? first - 1 : 0;
  const size_t b = a + 1 < samples.size() ? a + 1 : 0;
  const float span = samples[b].sector - samples[a].sector;
  // Two samples at one distance: the car is at the first.
  const float f = float(a) + (span != 0.0f ? (car->m_trackDistance - samples[a].sector) / span : 0.0f);
  const float lap = t->GetLapTime().ConvertToSeconds();
  if (lap <= 0.0f) return false;
  *out = reTime(t->GetInterval().ConvertToSeconds() * f * (leader->m_bestLap.ConvertToSeconds() / lap));
  return true;
}

}  // namespace

void coCarEventListenerForConsole::Execute(mgCarEventType, reCar* car, void*) {
  coRaceHooks* race = coRaceHooks::Get();
  coCarRaceStatus* r = coGetCarRaceStatus(car);
  const reEntrant* entrant = coRaceControlHooks::GetEntrant(car);
  const mgRaceStandings* standings = coRaceControlHooks::GetStandings();
  if (!race || !r || !entrant || !standings) return;
  const mgSession* current = race->GetCurrentSession();
  const bool replaying = current && current->IsReplaying();
  if (entrant->GetType() == reEntrant::Type_Player && !replaying) coListenerSounds::CheckpointSound();

  // Ghosts are left out of the car count, so one player with a ghost still counts as alone. With
  // several ghosts, the last in the standings is compared.
  int players = 0, cars = 0;
  const reEntrant* ghost = nullptr;
  for (int k = 0; k < standings->GetCount(); ++k) {
    const reEntrant* e = standings->GetEntrant(k);
    if (!e) continue;
    players += e->GetType() == reEntrant::Type_Player;
    if (e->GetType() == reEntrant::Type_Ghost) ghost = e;
    else ++cars;
  }
  int i = r->m_checkpointStatus.GetLastCheckpointID();
  if (i < 0 || i >= reCarRaceStatus::c_splits) i = 0;
  const reTime& mySplit = r->m_splitTimes[i];
  Console* console = CcConsole(car);

  if (cars < 2) {
    // Alone (with ghosts perhaps): against the ghost's lap or the car's own best.
    const coCarRaceStatus* gs = ghost ? coGetCarRaceStatus(ghost->GetCar()) : nullptr;
    const reTime ref = gs && gs->m_bestLapSplitTimes[i] != reTime() ? gs->m_bestLapSplitTimes[i] : r->m_bestLapSplitTimes[i];
    if (!console || ref == reTime()) return;
    if (i != 0) {
      const reTime d = mySplit - ref;
      console->Print(CcTime(d, false).c_str(), 3.0f, d > reTime() ? Console::Color_Red : Console::Color_Green, nullptr,
                     Console::Format_Centred, Console::Priority_0, false, 0.0f);
    } else if (r->m_lapCount >= 2) {
      // No difference means the last lap equals the car's best, so it may also beat the stored
      // record. Otherwise the loss is shown, such as 0.5 for 82.0 s against 81.5 s.
      const reTime d = r->m_lastLap - r->m_bestLap;
      if (d != reTime()) {
        console->Print(CcTime(d, false).c_str(), 3.0f, d > reTime() ? Console::Color_Red : Console::Color_Green,
                       nullptr, Console::Format_Centred, Console::Priority_0, false, 0.0f);
      } else if (r->m_bestLap > reTime() && mgRace::s_instance && mgRace::s_instance->GetTrack() &&
                 mgRecordManager::s_instance) {
        const mgRecord* record = mgRecordManager::s_instance->GetRecord(mgRace::s_instance->GetTrack()->GetID(), 0);
        if (record && record->GetTime() > r->m_bestLap)
          coRaceText::Print(car, "KEY_HUD_NEWRECORD", 10.0f, 3, 1, 1, false);
      }
    }
    return;
  }

  const int32_t session = race->GetCurrentSessionID();
  const reEntrant* leaderEntrant = standings->GetEntrant(0);
  reCar* leader = leaderEntrant ? leaderEntrant->GetCar() : nullptr;
  const coCarRaceStatus* ls = coGetCarRaceStatus(leader);
  const bool leaderFinished = ls && ls->m_finishedRace;

  // The line before this one, in the order 0, 1, 2 and round again.
  const int p = i == 0 ? 2 : i - 1;
  const reTime ti = r->GetCheckpointTime(i), tp = r->GetCheckpointTime(p);
  const bool considered = (ti - tp).ConvertToSeconds() > c_standingsInterval || ti == reTime() || tp == reTime();
  const int entrants = mgMetaGame::s_instance ? mgMetaGame::s_instance->GetEntrantCount() : standings->GetCount();
  if (considered && entrants >= 4 && console) {
    bool show;
    if (session == 20) {
      const int32_t limit = current && current->GetLapLimit() >= 0 ? current->GetLapLimit() : 0;
      show = !leaderFinished && (i == 0 || r->m_lapCount < 4 || r->m_lapCount >= limit - 3);
    } else {
      show = players < 2;
    }
    if (show) {
      coRaceText::Print(car, session == 20 ? "KEY_RACESTANDINGS" : "KEY_SESSION_STANDING", 3.0f, 4, 1, 1, true);
      const int places = standings->GetCount() < 3 ? standings->GetCount() : 3;
      for (int k = 1; k <= places; ++k) {
        char label[16];
        std::snprintf(label, sizeof label, "KEY_POS_%d", k);
        const std::string text = CcText(label) + " " + CcShortName(standings->GetEntrant(k - 1));
        console->Print(text.c_str(), 3.0f, Console::Color_White, nullptr, Console::Format_Centred,
                       Console::Priority_1, true, 0.0f);
      }
    }
  }

  const int place = standings->GetPlace(entrant);
  // Places count from 0, so the leader is not handled here and the car ahead is at place - 1.
  if (session == 20 && place > 0) {
    const reEntrant* aheadEntrant = standings->GetEntrant(place - 1);
    reCar* ahead = aheadEntrant ? aheadEntrant->GetCar() : nullptr;
    const coCarRaceStatus* as = coGetCarRaceStatus(ahead);
    if (!as) return;
    const bool timed = as->m_raceTime + as->m_splitTimes[i] != reTime();
    if (timed && console && !leaderFinished) {
      Console::Message m(3.0f, Console::Priority_0, true);
      CcLine(m, CcGap(car, ahead, i, false), Console::Color_Red, 0.0f);
      if (players < 2) CcLine(m, CcShortName(aheadEntrant), Console::Color_White, 4.0f);
      console->Print(m);
    }
    Console* leadersConsole = CcConsole(ahead);
    // Only the second car reports back to the leader. This does not depend on the crossing car
    // having a console, so a leading player also sees the gap to a rival without one.
    if (place == 1 && leadersConsole && timed) {
      Console::Message m(3.0f, Console::Priority_0, true);
      CcLine(m, CcGap(car, ahead, i, true), Console::Color_Green, 0.0f);
      if (players < 2) CcLine(m, CcShortName(entrant), Console::Color_White, 4.0f);
      leadersConsole->Print(m);
    }
    return;
  }

  if ((session == 2 || session == 10 || session == 12) && ls && ls->m_bestLap > reTime() && console && i != 0) {
    reTime ref = ls->m_bestLapSplitTimes[i];
    if (ref == reTime()) {
      // Without a reference lap there is no estimate, and no message.
      if (!CcEstimateSplit(car, ls, &ref)) return;
      // Stored in the leader's status, so later cars at this line are measured against the same
      // value instead of a new estimate. This happens even if the crossing car has finished and
      // gets no message.
      coGetCarRaceStatus(leader)->m_bestLapSplitTimes[i] = ref;
    }
    const reTime delta = mySplit - ref;
    if (!r->m_finishedRace) {
      Console::Message m(3.0f, Console::Priority_0, true);
      // An equal time is red here, since only a negative delta is green.
      CcLine(m, CcTime(delta, true), delta < reTime() ? Console::Color_Green : Console::Color_Red, 0.0f);
      if (players < 2) CcLine(m, CcShortName(leaderEntrant), Console::Color_White, 4.0f);
      console->Print(m);
    }
  }
}

// Only state 7 leads to a notice. It goes to the subject of each active view, and a view without
// one is skipped.
void coRaceStateListenerForConsole::Execute(int state) {
  if (state != 7) return;
  coGameHooks* g = coGameHooks::Get();
  if (!g) return;
  for (int v = 0; v < g->GetActiveViewCount(); ++v)
    if (reCar* car = g->GetViewSubject(v)) coRaceText::Print(car, "KEY_HUD_FINISH", 6.0f, 0, 1, 1, false);
}
