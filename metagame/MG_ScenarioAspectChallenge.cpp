/*
 * Turns the challenge fields of a scenario object into settings and scripts for the running race.
 * ApplyPreGame only chooses the weather in the options; ApplyInGame needs both the race link and
 * the meta-game, and walks the fields in turn, passing limits, targets and placements to them.
 * Value reads a field whatever its source, while Set tells whether the scenario really gave it, so
 * optional rules are added only on request.
 */
#include "metagame/MG_ScenarioAspectChallenge.h"

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_String.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_RaceLink.h"
#include "metagame/MG_Serialisation.h"
#include "metagame/UT_Configuration.h"

// Splits seconds into hours, minutes and seconds: 3725 gives 1 hour, 62 - 60 = 2 minutes and 5
// seconds.
reTime SecondsToTime(int32_t seconds) {
  const int32_t hours = seconds / 3600;
  return reTime(hours, seconds / 60 - 60 * hours, seconds % 60, 0);
}

namespace {

template <class T>
T Value(const utObject* o, const char* key) {
  // Value-initialised, so a missing field yields zero, false or an empty string.
  T v{};
  if (const utField* f = o->GetField(zorString(key))) f->GetValue(v);
  return v;
}

bool Set(const utObject* o, const char* key) {
  const utField* f = o->GetField(zorString(key));
  return f && !f->IsDefault();
}

int32_t TeamID(const mgEntrant* e) {
  const mgTeam* team = e->GetTeam();
  return team ? team->GetID() : -1;
}

}  // namespace

void mgScenarioAspectChallenge::ApplyPreGame(const utObject* o, mgMetaGame*) {
  if (!Set(o, mgSerialisation::c_weather)) return;
  const mgWeatherType weather = mgWeather::FromString(Value<zorString>(o, mgSerialisation::c_weather));
  // A result of 3 leaves the weather in the options as it was.
  if (weather != 3) mgOptions::SetWeatherType(weather);
}

void mgScenarioAspectChallenge::ApplyInGame(const utObject* o) {
  mgRaceLink* link = mgRaceLink::s_instance;
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!link || !game) zorFATAL("mgScenarioAspectChallenge::ApplyInGame -- no race or meta-game (%s)\n", s_fileName.c_str());
  typedef mgSerialisation S;
  if (Value<bool>(o, S::c_stayOnTrack)) link->AddScript(mgRaceLink::Script_StayOnTrack);
  const bool lapLimited = Value<bool>(o, S::c_lapLimited);
  // The flag is sent even when false; the script and the lap count follow only when it is true.
  link->SetChallengeLapLimited(lapLimited);
  if (lapLimited) {
    link->AddScript(mgRaceLink::Script_CompleteLaps);
    link->SetChallengeLapLimit(Value<int32_t>(o, S::c_lapLimit));
  }
  if (Value<bool>(o, S::c_timeLimited)) link->AddScript(mgRaceLink::Script_BeatTime);
  const int32_t minutes = Value<int32_t>(o, S::c_timeLimitMinutes);
  // -1 stands for no limit; other values are whole minutes.
  if (minutes != -1) link->SetSessionTimeLimit(reTime(0, minutes, 0, 0));
  const zorString custom = Value<zorString>(o, S::c_customCarPlacements);
  if (!custom.empty()) {
    bqTextFileInputStream stream{custom};
    if (stream.Good()) {
      bqSerialiser s(stream);
      if (s.Good()) game->SerialiseEntrantCustomPlacements(s);
    }
    // The rolling start applies even when the placement file did not open; the normalised
    // placements below are stricter and treat that as fatal.
    link->SetRollingStart();
  }
  if (Set(o, S::c_normalisedCarPlacements)) {
    const zorString name = Value<zorString>(o, S::c_normalisedCarPlacements);
    utConfigurationScenario placements;
    {
      bqTextFileInputStream stream{name};
      bool good = stream.Good();
      if (good) {
        bqSerialiser s(stream);
        good = s.Good();
        if (good) placements.Serialise(s);
      }
      if (!good) zorFATAL("couldn't open normalisedCarPlacementsFilename = %s\n", name.c_str());
    }
    game->LoadNormalisedEntrantPlacements(&placements);
    link->SetRollingStart();
  }
  if (Value<bool>(o, S::c_AIControlUntilStartLine)) link->AddScript(mgRaceLink::Script_AIControlUntilStartLine);
  if (Set(o, S::c_AIControlPeriod)) {
    // The cast drops the fraction: 7.5 seconds becomes a period of 7.
    link->SetAIControlPeriod(reTime(0, 0, static_cast<int32_t>(Value<float>(o, S::c_AIControlPeriod)), 0));
    link->AddScript(mgRaceLink::Script_AIControlPeriod);
  }
  if (Set(o, S::c_finishPlace)) {
    // Scenario places count from 1 and the link's from 0, so a finish place of 3 is passed as 2.
    link->SetFinishPlaceAtMost(Value<int32_t>(o, S::c_finishPlace) - 1);
    link->AddScript(mgRaceLink::Script_FinishPlace);
  }
  const bool worst = Set(o, S::c_worstPlace);
  if (worst) {
    link->SetRacePlaceAtMost(Value<int32_t>(o, S::c_worstPlace) - 1);
    link->AddScript(mgRaceLink::Script_RacePlace);
  }
  if (Set(o, S::c_attainPlace)) {
    link->SetRacePlaceBetterThan(Value<int32_t>(o, S::c_attainPlace) - 1);
    // Both place rules share one script, which must not be added twice when the worst place has
    // already added it.
    if (!worst) link->AddScript(mgRaceLink::Script_RacePlace);
  }
  if (Set(o, S::c_beatDriver)) {
    const int32_t id = Value<int32_t>(o, S::c_beatDriver);
    mgEntrant* target = nullptr;
    for (int32_t i = 0; i < game->GetEntrantCount(); ++i) {
      mgEntrant* e = game->GetEntrant(i);
      // The search does not stop at a match, so the last entrant with that driver id becomes the
      // target. Entrants without a driver are passed over.
      if (e->GetDriver() && e->GetDriver()->GetID() == id) target = e;
    }
    // With no such driver in the field, the script is left out rather than run without a target.
    if (target) {
      link->SetBeatDriverTarget(mgRaceLink::Script_BeatDriver, target);
      link->AddScript(mgRaceLink::Script_BeatDriver);
    }
  }
  // Counts across both teams, since they draw on the same pool of scripts: two teams of two
  // drivers use four.
  int32_t teamScripts = 0;
  for (const char* key : {S::c_beatTeam1, S::c_beatTeam2}) {
    if (!Set(o, key)) continue;
    const int32_t id = Value<int32_t>(o, key);
    for (int32_t i = 0; i < game->GetEntrantCount(); ++i) {
      mgEntrant* e = game->GetEntrant(i);
      if (TeamID(e) != id) continue;
      if (teamScripts == c_beatTeamScripts) {
        zorTraceOutput("mgScenarioAspectChallenge -- a fifth team driver to beat in %s is passed over\n",
                       s_fileName.c_str());
        continue;
      }
      // The team-driver scripts have consecutive values, so the counter picks the next free one:
      // the third driver gets Script_BeatTeamDriver0 + 2.
      const mgRaceLink::Script script = static_cast<mgRaceLink::Script>(mgRaceLink::Script_BeatTeamDriver0 + teamScripts++);
      link->SetBeatDriverTarget(script, e);
      link->AddScript(script);
    }
  }
  const bool minimum = Set(o, S::c_timeLimitMinimumSeconds);
  if (minimum) {
    link->SetTimeLimitMinimum(SecondsToTime(Value<int32_t>(o, S::c_timeLimitMinimumSeconds)));
    link->AddScript(mgRaceLink::Script_TimeLimit);
  }
  if (Set(o, S::c_timeLimitMaximumSeconds)) {
    const reTime maximum = SecondsToTime(Value<int32_t>(o, S::c_timeLimitMaximumSeconds));
    link->SetTimeLimitMaximum(maximum);
    // The maximum also limits the session itself; the minimum does not.
    link->SetSessionTimeLimit(maximum);
    // Minimum and maximum share one script, so it is added here only if the minimum has not done
    // so.
    if (!minimum) link->AddScript(mgRaceLink::Script_TimeLimit);
  }
  if (Set(o, S::c_driverRankingMethod)) {
    const zorString method = Value<zorString>(o, S::c_driverRankingMethod);
    if (zorStringCompareNoCase(method.c_str(), "Race") == 0)
      link->SetRanking(mgRaceLink::Ranking_LapCount);
    else if (zorStringCompareNoCase(method.c_str(), "Qualify") == 0)
      link->SetRanking(mgRaceLink::Ranking_BestTime);
    else
      zorFATAL("mgScenarioAspectChallenge::ApplyInGame -- unknown driver ranking method.\n");
  }
  if (Set(o, S::c_defaultLapNumber)) {
    const int32_t lap = Value<int32_t>(o, S::c_defaultLapNumber);
    // The starting lap goes to the whole field, computer-driven cars included.
    for (int32_t i = 0; i < game->GetEntrantCount(); ++i) link->SetStartingLap(game->GetEntrant(i), lap);
  }
}
