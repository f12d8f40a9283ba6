// The race harness's points (z8_race_points.h).
#include <cstdio>
#include <map>

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_RaceHooks.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_Utilities.h"
#include "metagame/MG_World.h"
#include "race/CO_RaceControlHooks.h"
#include "race/MG_RaceStandings.h"
#include "tools/z8tool/z8_race_points.h"

// Holds a quick race that serves as the mgRace instance while the points object lives.
struct z8RacePoints::Impl {
  mgRace race{mgRace::Type_QuickRace};
  mgRace* previousRace = nullptr;
  mgTrack* track = nullptr;
  // Stands in for the session's "points awarded" mark: the hooks below read and write it.
  bool awarded = false;
  // Made at the start with phase 0, as the race executor makes it.
  utFrequencyPhaseHelper phase{0.0f};
};

namespace {

z8RacePoints::Impl* s_rpCurrent = nullptr;

// The race hooks are plain functions, so they find the live object through s_rpCurrent.
bool RpHasRaceSession() { return s_rpCurrent != nullptr; }
int32_t RpStartCount() { return 1; }
bool RpAwarded() { return s_rpCurrent && s_rpCurrent->awarded; }
void RpSetAwarded(bool a) {
  if (s_rpCurrent) s_rpCurrent->awarded = a;
}

}  // namespace

// With no world or an unknown track the race simply has no track. The car transforms are loaded
// only if their file opens.
z8RacePoints::z8RacePoints(const std::string& folder, const std::string& track) : m_impl(new Impl()) {
  Impl& m = *m_impl;
  mgWorld* world = mgWorld::s_instance;
  m.track = world ? world->GetTrack(zorString(track.c_str())) : nullptr;
  if (m.track) {
    m.race.SetTrack(m.track);
    bqTextFileInputStream in((folder + "/SimulationTransforms.sim").c_str());
    if (in.Good()) {
      bqSerialiser s(in);
      m.track->LoadCarTransforms(s);
    }
  }
  // Kept before ours is installed, for the destructor to put back.
  m.previousRace = mgRace::s_instance;
  mgRace::SetInstance(&m.race);
  s_rpCurrent = &m;
  mgRaceHooks::s_hasRaceSession = &RpHasRaceSession;
  mgRaceHooks::s_getRaceSessionStartCount = &RpStartCount;
  mgRaceHooks::s_getRaceSessionPointsAwarded = &RpAwarded;
  mgRaceHooks::s_setRaceSessionPointsAwarded = &RpSetAwarded;
}

z8RacePoints::~z8RacePoints() {
  // Each global is given back only if it is still ours, so a later owner is not disturbed.
  if (s_rpCurrent == m_impl.get()) {
    s_rpCurrent = nullptr;
    mgRaceHooks::Reset();
  }
  if (mgRace::s_instance == &m_impl->race) mgRace::SetInstance(m_impl->previousRace);
  if (m_impl->track) m_impl->track->UnloadCarTransforms();
}

void z8RacePoints::Frame(float seconds) { m_impl->phase.AddTime(seconds); }

// Notes all points, lets AwardAllPoints change them, then prints the differences: an entrant going
// from 10 to 18 shows "+8 total=18".
void z8RacePoints::AwardAtTheEnd() {
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!game) return;
  std::map<const mgTeam*, int32_t> before;
  // Keyed by team, so entrants of one team share an entry and each prints the whole team's gain.
  for (int32_t i = 0; i < game->GetEntrantCount(); ++i)
    if (const mgTeam* t = game->GetEntrant(i)->GetTeam()) before[t] = t->GetDevelopmentStatus().GetDevelopmentPoints();
  std::vector<int32_t> points;
  for (int32_t i = 0; i < game->GetEntrantCount(); ++i) points.push_back(game->GetEntrant(i)->GetPoints());
  mgUtilities::AwardAllPoints();
  const mgRaceStandings* standings = coRaceControlHooks::GetStandings();
  for (int32_t i = 0; i < game->GetEntrantCount(); ++i) {
    const mgEntrant* e = game->GetEntrant(i);
    const mgTeam* t = e->GetTeam();
    // The place is -1 without standings, and the development gain is 0 for an entrant without a
    // team.
    std::printf("points %d place=%d +%d total=%d dev+=%d\n", int(e->GetID()), standings ? standings->GetPlace(e) : -1,
                int(e->GetPoints() - points[size_t(i)]), int(e->GetPoints()),
                t ? int(t->GetDevelopmentStatus().GetDevelopmentPoints() - before[t]) : 0);
  }
}
