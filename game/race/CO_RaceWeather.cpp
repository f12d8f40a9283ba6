// The race's weather forecasts (drawn once from the replay generator so a
// replay sees the same weather), the weather reset at each session start,
// and the car set-up that follows weather and options.
#include <cmath>

#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "environment/GX_WorldEnvironment.h"
#include "game/race/CO_Race.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Track.h"
#include "race/flow/MG_Session.h"
#include "shell/SH_GameConfig.h"

namespace {

// Without a game config the default settings apply. They are static so that the returned reference
// stays valid.
const shGameConfigSetting& Config() {
  static const shGameConfigSetting s_defaults;
  return shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting : s_defaults;
}

// With equal limits every input comes out as that one value, which InitialiseWeather uses to fix
// the weather.
float Limit(float v, float lower, float upper) { return v < lower ? lower : (v > upper ? upper : v); }

bool HasGhostEntrant() {
  mgMetaGame* game = mgMetaGame::s_instance;
  return game && game->GetEntrantCount(reEntrant::Type_Ghost) > 0;
}

// The track's defaults when no track is known.
const float c_defaultWeather[5] = {0.1f, -0.11f, 0.14f, -0.2f, -0.15f};

}  // namespace

// The config flags outrank the player's option, and are tested in the order rain, dynamic, dry.
int32_t coRace::GetWeatherType() {
  const shGameConfigSetting& c = Config();
  if (c.m_rain) return 1;
  if (c.m_dynamicWeather) return 2;
  if (c.m_drySunnyWeather) return 0;
  return mgOptions::GetWeatherType();
}

// Every draw comes from the replay generator in a fixed order. Adding, dropping or moving one
// changes all the values after it, and a replay would no longer see the weather it was recorded
// in.
void coRace::InitialiseWeather() {
  const mgTrack* track = Track();
  const float* w = track ? track->GetWeatherParameters() : c_defaultWeather;
  reReplayRandom& r = m_replayRandom;
  // The forecasts' own draws come from the installed generator: the race's.
  reReplayRandom* installed = reReplayRandom::GetInstance();
  reReplayRandom::Install(&r);
  auto uniform = [&r] { return r.GetRandomFloat(); };
  // Gives 0 for a draw in the lower half of the generator's range and 1 for the upper half.
  auto coin = [&r] { return int((2u * r.Advance()) / mlRandomGeneratorRange::s_maxPlusOne); };

  int32_t type = mgOptions::GetWeatherType();
  float lower = 0.0f, upper = 1.0f;
  // The draw is made only for type 2, which becomes dry when it exceeds 0.5.
  if (type == 2 && uniform() > 0.5f) type = 0;
  if (type == 1) {
    if (HasGhostEntrant()) {
      // Equal limits leave nothing to chance when a ghost takes part.
      lower = upper = 0.9f;
    } else {
      lower = 0.83f;
      upper = 1.0f;
    }
  } else if (type == 2) {
    lower = 0.0f;
    upper = 1.0f;
  } else {
    lower = 0.0f;
    upper = 0.45f;
  }
  const shGameConfigSetting& c = Config();
  // The config only replaces the limits. It comes after the draw above, so it doesn't change how
  // many numbers are used.
  if (c.m_rain) {
    lower = 0.9f;
    upper = 1.0f;
  } else if (c.m_dynamicWeather) {
    lower = 0.0f;
    upper = 1.0f;
  } else if (c.m_drySunnyWeather) {
    lower = upper = 0.0f;
  }
  const float sign = coin() == 0 ? 1.0f : -1.0f;
  // The negative exponent makes small draws give large steps. With the default parameters a draw
  // of 0.5 gives a step of about 0.079, so start is 0.179 or 0.021 by sign; a draw of 0.01 gives a
  // step of about 0.66.
  float start = Limit(w[0] + sign * (std::pow(uniform(), w[1]) - 1.0f), lower, upper);
  float end = upper;
  bool first = true;
  static const int32_t ids[4] = {2, 10, 12, 20};
  // Forecast k belongs to session ids[k], while GetWeatherForecast picks by the session's GetWhen,
  // so the two numberings have to agree. A missing session uses no draws.
  for (int k = 0; k < 4; ++k) {
    mgSession* s = m_sessions[ids[k]];
    if (!s) continue;
    // In seconds, used when the session has neither a time nor a lap limit. A lap limit counts as
    // par time: 20 laps of 90 seconds make 1800.
    float duration = 5400.0f;
    if (s->IsTimed())
      duration = float(s->GetTimeLimit().TotalMilliseconds()) / 1000.0f;
    else if (s->IsLapLimited())
      duration = (track ? float(track->GetParLapTime().TotalMilliseconds()) / 1000.0f : 0.0f) * float(s->GetLapLimit());
    m_sessionDuration = duration;
    const float d = Limit(duration, 300.0f, 1800.0f);
    // Maps 300 to 1800 seconds onto 0 to 1, which moves the exponent from -1 to w[4]. With the
    // default -0.15, a session of 1050 seconds gives t = 0.5 and an exponent of -0.575.
    const float t = (d - 300.0f) / 1500.0f;
    const int c2 = coin();
    const float exponent = -1.0f + t * (w[4] + 1.0f);
    const float step = c2 == 0 ? 1.0f : -1.0f;
    // Session 20 keeps the range of the session before it, unless it is the first one present. The
    // coin above is tossed either way.
    if (!(ids[k] == 20 && !first)) {
      start = Limit(0.75f * (start + step * (std::pow(uniform(), w[1]) - 1.0f)), lower, upper);
      // With the default parameters, a start of 0.2 and a draw of 0.5 give about 0.489, which the
      // dry limits cut to 0.45.
      end = Limit(start + w[2] + (std::pow(uniform(), w[3]) - 1.0f), lower, upper);
      first = false;
    }
    const float u = uniform();
    m_forecasts[k].Forecast(start + (end - start) * u, start, end, exponent, duration);
    m_forecastMade[k] = ForecastMade{true, ids[k], start + (end - start) * u, start, end, exponent, duration};
  }
  // Gives the generator installed before back to the rest of the program.
  reReplayRandom::Install(installed);
}

gxWeatherForecast* coRace::GetWeatherForecast() {
  const mgSession* s = m_currentSession >= 0 && m_currentSession < c_sessionCount ? m_sessions[m_currentSession] : nullptr;
  const int32_t when = s ? s->GetWhen() : 0;
  // A time outside 0 to 3 falls back to the first forecast, so the result is never null.
  return &m_forecasts[when >= 0 && when < 4 ? when : 0];
}

float coRace::GetWeatherForecastMax() { return GetWeatherForecast()->GetMaxValue(); }

void coRace::ResetWeather() {
  const int32_t type = GetWeatherType();
  const mgTrack* track = Track();
  gxWorldEnvironment* world = gxWorldEnvironment::s_instance;
  // The world is reset first, because for dynamic weather the track wetness below is read from its
  // sky state.
  if (world) world->ResetWeather(type, track ? track->GetLightningProbability() : 0.2f);
  if (reCarPhysicsManager* physics = reCarPhysicsManager::GetInstance())
    physics->SetWetTrack(type == 1 ? 1.0f : type == 0 ? 0.0f : (world ? world->GetSkyState() : 0.0f));
  GetWeatherForecast()->NoEarlyRain();
}

// Sets every player's tyres by the conditions and overrides the type they had, unlike
// InitialiseCarSetup, which lets some choices stand.
void coRace::TyreSetupForGame() {
  const reWorldEnvironment* world = reWorldEnvironment::s_instance;
  const bool wet = (world && world->GroundWetness() > 0.0f) || GetWeatherType() == 1;
  reCarPhysicsWorkshopManager* workshops = reCarPhysicsWorkshopManager::s_instance;
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!workshops || !game) return;
  for (int32_t p = 0; p < game->GetPlayerEntrantCount(); ++p)
    if (reCarPhysicsWorkshop* w = workshops->GetPlayerWorkshop(p)) w->SetTyreType(wet ? 2 : 0);
}

void coRace::InitialiseCarSetup() {
  mgMetaGame* game = mgMetaGame::s_instance;
  reCarPhysicsWorkshopManager* workshops = reCarPhysicsWorkshopManager::s_instance;
  if (!game || !workshops) return;
  const int32_t type = game->GetType();
  if (mgOptions::GetFuel() == 1) {
    workshops->SetFuelConsumption(1);
    workshops->SetFuelEfficiencyScale(m_currentSession == 10 ? 1.0f : GetFuelEfficiencyScale());
  }
  const int32_t id = m_currentSession;
  // Only game types below 2 and these sessions choose tyres again; in the others the players keep
  // what they have.
  if (type < 2 || id == 2 || id == 10 || id == 12 || id == 14) {
    const reWorldEnvironment* world = reWorldEnvironment::s_instance;
    const bool wetTrack = world && world->GroundWetness() > 0.0f;
    const bool wetWeather = GetWeatherType() == 1;
    for (int32_t p = 0; p < game->GetPlayerEntrantCount(); ++p) {
      reCarPhysicsWorkshop* w = workshops->GetPlayerWorkshop(p);
      if (!w) continue;
      if (wetTrack || wetWeather) {
        // In the wet, type 3 stands and any other becomes 2; in the dry, type 1 stands and any
        // other becomes 0. A car on type 1 is therefore changed when it turns wet.
        if (w->m_tyreType != 3) w->SetTyreType(2);
      } else if (w->m_tyreType != 1) {
        w->SetTyreType(0);
      }
    }
  }
  // Network and ghost cars start on slicks; the players keep the tyres the
  // rule above chose (a reset over every non-AI entrant would undo it).
  for (int32_t i = 0; i < game->GetEntrantCount(); ++i) {
    const mgEntrant* e = game->GetEntrant(i);
    if (!e) continue;
    reCarPhysicsWorkshop* w = nullptr;
    if (e->GetType() == reEntrant::Type_LinkSlave) w = workshops->GetAIWorkshop(i);
    if (e->GetType() == reEntrant::Type_Ghost) w = workshops->GetPlayerWorkshop(i);
    if (w) w->SetTyreType(0);
  }
}

void coRace::InitialiseGameOptions() {
  reCarPhysicsWorkshopManager* workshops = reCarPhysicsWorkshopManager::s_instance;
  if (!workshops) return;
  // Damage is switched on whatever the option says; turning the option off only keeps the cars
  // from flipping.
  workshops->SetDamage(true);
  if (mgOptions::GetDamage() == 0) workshops->SetCannotFlip(true);
  if (mgOptions::GetFuel() == 0) {
    workshops->SetFuelConsumption(0);
  } else {
    workshops->SetFuelConsumption(1);
    workshops->SetFuelEfficiencyScale(GetFuelEfficiencyScale());
  }
  workshops->SetFuelLevel(1.0f);
  if (mgOptions::GetTyreWear() == 0) {
    workshops->SetTyreWear(false);
  } else {
    workshops->SetTyreWear(true);
    workshops->SetWornTyreDistanceScale(GetFuelEfficiencyScale());
  }
}

float coRace::GetFuelEfficiencyScale() {
  const mgSession* s = m_currentSession >= 0 && m_currentSession < c_sessionCount ? m_sessions[m_currentSession] : nullptr;
  const int32_t laps = s ? s->GetLapLimit() : 0;
  const mgTrack* track = Track();
  const int32_t full = track ? track->GetFullRaceLapCount() : 0;
  // Counts at least 10 laps: in a race of 50 full laps, a 5-lap session gives 0.2 and a 25-lap one
  // 0.5. Without a known full distance the scale is 1.
  const float n = float(laps > 10 ? laps : 10);
  return full > 0 ? n / float(full) : 1.0f;
}
