#include "metagame/MG_Serialisation.h"
#include "metagame/UT_Configuration.h"

typedef mgSerialisation K;

utObjectGeneral::utObjectGeneral() : utObject(zorString("General")) {
  AddString(K::c_gameType, "None");
  AddInt(K::c_entrantCount, 0);
  AddInt(K::c_initialSession, -1);
  AddBool(K::c_locked, false);
}

utObjectEntrant::utObjectEntrant() : utObject(zorString("Entrant")) {
  AddInt(K::c_id, -1);
  AddInt(K::c_type, 1);
  AddInt(K::c_startingPlace, -1);
  AddInt(K::c_lapsCompleted, 0);
  AddInt(K::c_playerIndex, 1);
  AddInt(K::c_lapNumber, -1);
  AddFloat(K::c_normalisedPosition, -1.0f);
  AddString(K::c_shortName, "");
}

utObjectRace::utObjectRace() : utObject(zorString("Race")) {
  AddString(K::c_track, "ita");
  AddString(K::c_raceType, "Weekend");
  AddString(K::c_scenarioFilename, "");
  AddInt(K::c_initialSession, -1);
  AddBool(K::c_locked, false);
  AddString(K::c_key, "");
  AddInt(K::c_lapLimit, -1);
}

utObjectCreateGame::utObjectCreateGame() : utObject(zorString("CreateGame")) {
  AddString(K::c_gameType, "Weekend");
  AddInt(K::c_entrantCount, -1);
  AddBool(K::c_locked, false);
}

utObjectChallenge::utObjectChallenge() : utObject(zorString("Challenge")) {
  AddBool(K::c_lapLimited, false);
  AddBool(K::c_timeLimited, false);
  AddBool(K::c_stayOnTrack, false);
  AddInt(K::c_lapLimit, 0);
  AddInt(K::c_timeLimitMinutes, -1);
  AddString(K::c_customCarPlacements, "");
  AddBool(K::c_AIControlUntilStartLine, false);
  AddFloat(K::c_AIControlPeriod, -1.0f);
  AddInt(K::c_finishPlace, -1);
  AddInt(K::c_worstPlace, -1);
  AddInt(K::c_attainPlace, -1);
  AddInt(K::c_beatDriver, -1);
  AddInt(K::c_beatTeam1, -1);
  AddInt(K::c_beatTeam2, -1);
  AddInt(K::c_timeLimitMinimumSeconds, -1);
  AddInt(K::c_timeLimitMaximumSeconds, -1);
  AddString(K::c_driverRankingMethod, "");
  AddInt(K::c_defaultLapNumber, 0);
  AddBool(K::c_rollingStart, false);
  AddString(K::c_weather, "");
  AddString(K::c_normalisedCarPlacements, "");
}

utObjectRewardKey::utObjectRewardKey() : utObject(zorString("RewardKey")) { AddString(K::c_key, ""); }

utObjectRewardCondition::utObjectRewardCondition() : utObject(zorString("RewardCondition")) {
  AddInt(K::c_requiredRacePlace, -1);
  AddInt(K::c_requiredDriverPoints, -1);
  AddInt(K::c_requiredTeamPoints, -1);
  AddInt(K::c_requiredDriverStanding, -1);
  AddInt(K::c_requiredTeamStanding, -1);
  AddFloat(K::c_goalLapTime, 0.0f);
  AddString(K::c_type, "");
}

utObjectGameRestrictions::utObjectGameRestrictions() : utObject(zorString("GameModeRestrictions")) {
  AddInt(K::c_lapLimit, -1);
  AddString(K::c_handling, "");
  AddString(K::c_aiDifficulty, "");
  AddBool(K::c_damage, false);
  AddBool(K::c_tyreWear, false);
  AddBool(K::c_fuel, false);
  AddString(K::c_weather, "");
}

utDictionaryScenario::utDictionaryScenario() {
  Add(new utObjectGeneral());
  Add(new utObjectEntrant());
  Add(new utObjectRace());
  Add(new utObjectCreateGame());
  Add(new utObjectChallenge());
  Add(new utObjectRewardKey());
  Add(new utObjectRewardCondition());
  Add(new utObjectGameRestrictions());
}

// ---------------------------------------------------------------------------
// Writing

namespace {

bool HasWhite(const zorString& s) {
  for (char c : s)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') return true;
  return false;
}

bool WriteObject(const utObject& o, int depth, zorString* text, zorString* error) {
  if (depth >= utConfiguration::c_levels) {
    *error = zorFormatString("%s nested deeper than %d levels", o.GetName().c_str(), utConfiguration::c_levels);
    return false;
  }
  const zorString indent(static_cast<size_t>(depth), '\t');
  *text += indent + o.GetName() + "\n";
  for (const utField* f : o.GetFields()) {
    if (f->IsDefault()) continue;
    zorString value = f->FormatValue();
    if (value.find('"') != zorString::npos) {
      *error = zorFormatString("%s: value of %s holds a double quote", o.GetName().c_str(), f->GetName().c_str());
      return false;
    }
    if (value.empty() || HasWhite(value)) value = "\"" + value + "\"";
    if (value.size() > static_cast<size_t>(utConfiguration::c_maxToken)) {
      *error = zorFormatString("%s: value of %s is longer than %d characters", o.GetName().c_str(), f->GetName().c_str(),
                               utConfiguration::c_maxToken);
      return false;
    }
    *text += indent + "\t" + f->GetName() + " " + value + "\n";
  }
  for (const utObject* c : o.GetChildren())
    if (!WriteObject(*c, depth + 1, text, error)) return false;
  return true;
}

}  // namespace

namespace utConfigurationWriter {

bool Write(const utConfiguration& configuration, zorString* text, zorString* error) {
  text->clear();
  for (const utObject* o : configuration.GetObjects())
    if (!WriteObject(*o, 0, text, error)) return false;
  return true;
}

}  // namespace utConfigurationWriter
