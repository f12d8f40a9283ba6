#include "tools/z8tool/z8_race_pits.h"

#include <cstdio>

#include "ai/RE_CarPositioner.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "race/flow/CO_PitHooks.h"
#include "race/flow/CO_PitManager.h"
#include "race/flow/CO_PitTeamCoordinator.h"
#include "tools/z8tool/z8_race_ai.h"

namespace {

class RacePitHooks : public coPitHooks {
 public:
  reCarPositioner* GetPitPositioner() override { return places; }
  reCarPositioner* places = nullptr;
};

// What was last printed of one car slot of one box.
struct SlotSeen {
  int phase = 0;
  bool jacked = false;
  int next[PitActor_Count] = {};
};

}  // namespace

struct z8RacePits {
  RacePitHooks hooks;
  coPitHooks* savedHooks = nullptr;
  reCarPositioner places;
  coPitManager manager;
  std::vector<reCar*> field;
  SlotSeen seen[coPitManager::c_teams][2];
  int IndexOf(const reCar* car) const {
    for (size_t i = 0; i < field.size(); ++i)
      if (field[i] == car) return int(i);
    return -1;
  }
};

z8RacePits* z8RacePitsStart(const z8RaceAi& ai, const std::vector<reCar*>& field) {
  z8RacePits* p = new z8RacePits();
  p->places = ai.GetPitPlaces();
  p->hooks.places = &p->places;
  p->savedHooks = coPitHooks::Get();
  coPitHooks::Install(&p->hooks);
  p->field = field;
  // The race's entrants hold their cars, as the race sets them up.
  mgMetaGame* game = mgMetaGame::s_instance;
  for (int i = 0; game && i < game->GetEntrantCount() && i < int(field.size()); ++i)
    if (mgEntrant* e = game->GetEntrant(i)) e->SetCar(field[size_t(i)]);
  p->manager.Startup();
  p->manager.InitialiseCarPointers();
  coInstallPitManagerHooks(true);
  z8RaceAi::s_pitCrewStandIn = false;
  return p;
}

void z8RacePitsFrame(z8RacePits* p, long f, float dt) {
  if (!p) return;
  p->manager.Update(dt);
  for (int t = 0; t < coPitManager::c_teams; ++t) {
    coPitTeamCoordinator* box = p->manager.GetPitTeam(t);
    for (int k = 0; k < 2; ++k) {
      const coPitTeamCoordinator::CarState& s = box->GetCarState(k);
      SlotSeen& seen = p->seen[t][k];
      const int c = p->IndexOf(s.m_car);
      if (!s.m_car || c < 0) continue;
      if (s.m_phase >= 1 && seen.phase == 0) std::printf("pit %ld %d in %d\n", f, c, int(s.m_mode));
      if (s.m_phase >= 3 && seen.phase < 3 && (s.m_mode == 1 || s.m_mode == 2)) {
        std::printf("pit %ld %d plan fuel=%.2f tyres=%d%d%d%d wings=%d%d stop=%.2f\n", f, c,
                    double(s.GetFuelingTime()), s.GetPitTyreOption(0), s.GetPitTyreOption(1), s.GetPitTyreOption(2),
                    s.GetPitTyreOption(3), int(s.GetPitWingOption(0)), int(s.GetPitWingOption(1)),
                    double(box->GetStopDuration()));
        for (int& n : seen.next) n = 0;
      }
      if (s.m_phase == 3) {
        coTelekineticPitTeam& crew = box->GetInvisibleCrew();
        const bool jacked = crew.GetJackLevel() > 0.0f;
        if (jacked != seen.jacked) std::printf("pit %ld %d jacks %s\n", f, c, jacked ? "up" : "down");
        seen.jacked = jacked;
        for (int a = 0; a < PitActor_Count; ++a) {
          for (; seen.next[a] < crew.GetNextEvent(a); ++seen.next[a]) {
            const int state = crew.GetScript().GetEvent(a, seen.next[a]).m_state;
            const char* sound = state == FTeam_InsertHose      ? "fuel-on"
                                : state == FTeam_FillingLow    ? "pump"
                                : state == FTeam_RemoveHose    ? "fuel-off"
                                : state == TTeam_C_ChangingTyre || state == TTeam_R_RepairingTyre ? "wheel-gun"
                                                                                                  : nullptr;
            if (sound) std::printf("pit %ld %d crew %s\n", f, c, sound);
          }
        }
      }
      if (s.m_phase == 4 && seen.phase != 4) {
        if (seen.jacked) std::printf("pit %ld %d jacks down\n", f, c);
        seen.jacked = false;
        std::printf("pit %ld %d done t=%.2f\n", f, c, double(box->GetElapsedTime() + s.m_waitingTime));
      }
      if (s.m_phase == 0 && seen.phase != 0) std::printf("pit %ld %d out\n", f, c);
      seen.phase = s.m_phase;
    }
  }
}

void z8RacePitsStop(z8RacePits* p) {
  if (!p) return;
  coInstallPitManagerHooks(false);
  z8RaceAi::s_pitCrewStandIn = true;
  p->manager.Reset();
  p->manager.Shutdown();
  coPitHooks::Install(p->savedHooks);
  delete p;
}
