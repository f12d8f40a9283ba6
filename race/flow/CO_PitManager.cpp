/*
 * Connects race control's pit events to the teams' coordinators and to the views that follow the
 * car. Startup creates the coordinators and, per view, a HUD and a pressure gauge;
 * InitialiseCarPointers then assigns cars to boxes. When a car enters, its coordinator is told
 * first, and the views following that car get HUD, gauge and pit camera; leaving detaches the HUD
 * and gauge and changes the camera back. Shutdown must run before the manager is destroyed,
 * because the destructor deletes nothing.
 */
#include "race/flow/CO_PitManager.h"

#include <algorithm>
#include <cstdlib>

#include "ai/RE_CarPositioner.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNode.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_World.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CarControllers.h"
#include "race/RE_Entrant.h"
#include "race/flow/CO_GolfSwingController.h"
#include "race/flow/CO_PitHooks.h"
#include "race/flow/GX_AnimationPitTeam.h"
#include "race/flow/GX_PitHUD.h"
#include "sound/race/SO_EnvironmentalSoundManager.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/game/GX_PitCameraGroup.h"

coPitManager* coPitManager::s_instance = nullptr;
coPitHooks* coPitHooks::s_instance = nullptr;

namespace {
// Gives null for a car whose entrant is not an mgEntrant, as well as for one without an entrant.
const mgTeam* PittingTeam(const reCar* car) {
  const mgEntrant* e = dynamic_cast<const mgEntrant*>(coRaceControlHooks::GetEntrant(car));
  return e ? e->GetTeamForPitting() : nullptr;
}
// The hooks are plain functions, so they look up the current manager when called and do nothing
// without one.
void EntersPit(reCar* car, int32_t mode, float value) {
  if (coPitManager::s_instance)
    coPitManager::s_instance->CarEntersPit(car, coPitTeamCoordinator::PitMode(mode), value);
}
void ExitsPit(reCar* car) {
  if (coPitManager::s_instance) coPitManager::s_instance->CarExitsPit(car);
}
}  // namespace

void coInstallPitManagerHooks(bool on) {
  coRaceControlHooks::s_carEntersPit = on ? EntersPit : nullptr;
  coRaceControlHooks::s_carExitsPit = on ? ExitsPit : nullptr;
}

coPitManager::coPitManager() : m_sceneNode(nullptr) {
  for (auto& t : m_teams) t = nullptr;
  for (auto& c : m_visualCrews) c = nullptr;
  for (int v = 0; v < c_views; ++v) {
    m_gauges[v] = nullptr;
    m_huds[v] = nullptr;
  }
  s_instance = this;
}

coPitManager::~coPitManager() {
  if (s_instance == this) s_instance = nullptr;
}

coPitTeamCoordinator* coPitManager::CreatePitTeamCoordinator() { return new coPitTeamCoordinator(); }
void coPitManager::DeletePitTeamCoordinator(coPitTeamCoordinator* c) { delete c; }

void coPitManager::Startup() {
  for (auto& t : m_teams) t = CreatePitTeamCoordinator();
  m_sceneNode = new qlSceneNode();
  m_sceneNode->SetName("PitTeam");
  coPitHooks* hooks = coPitHooks::Get();
  // Capped because m_huds and m_gauges have c_views entries; without hooks no view gets either.
  const int views = hooks ? std::min<int>(c_views, hooks->GetViewCount()) : 0;
  for (int v = 0; v < views; ++v) {
    m_huds[v] = new gxPitHUD(v);
    if (gxHeadsUpDisplay* hud = hooks->GetHeadsUpDisplay(v))
      hud->AddComponent(2, m_huds[v], gxHudLocale_Centre, gxHudLocale_Centre, mlVector2D(0.0f, 0.0f), -1);
    m_gauges[v] = new coGolfSwingController(hooks->GetView(v), v);
  }
}

// Needs Startup first, since teams without a coordinator are skipped.
void coPitManager::InitialiseCarPointers() {
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!game) return;
  coPitHooks* hooks = coPitHooks::Get();
  reCarPositioner* places = hooks ? hooks->GetPitPositioner() : nullptr;
  for (int i = 0; i < game->GetEntrantCount(); ++i) {
    mgEntrant* e = game->GetEntrant(i);
    const mgTeam* team = e ? e->GetTeamForPitting() : nullptr;
    if (!team || !e->GetCar()) continue;
    const int id = team->GetID();
    if (id < 0 || id >= c_teams || !m_teams[id]) continue;
    coPitTeamCoordinator* c = m_teams[id];
    int place = 2 * team->GetPitPositionIndex();
    if (c->GetCarState(0).m_car && c->GetCarState(1).m_car) {
      // A full box (a second human sent to a team mate's neighbour): the
      // nearest box by pit position with a free slot takes the car, so it
      // is still serviced and released.
      coPitTeamCoordinator* nearest = nullptr;
      int best = 1 << 30;
      mgWorld* world = mgWorld::s_instance;
      for (int t = 0; world && t < c_teams; ++t) {
        const mgTeam* other = world->GetTeam(t);
        if (!other || other->GetID() < 0 || other->GetID() >= c_teams) continue;
        coPitTeamCoordinator* o = m_teams[other->GetID()];
        if (!o || (o->GetCarState(0).m_car && o->GetCarState(1).m_car)) continue;
        const int d = std::abs(int(other->GetPitPositionIndex()) - int(team->GetPitPositionIndex()));
        // With the full box at position 4 and free ones at 3 and 6, the distances 1 and 2 pick
        // position 3 and so place 6. On a tie the team met first stays.
        if (d < best) {
          best = d;
          nearest = o;
          place = 2 * other->GetPitPositionIndex();
        }
      }
      // When no box has a free slot the car gets no coordinator, so its pit entry later finds
      // none.
      if (!nearest) continue;
      zorTraceOutput("coPitManager -- box of team %d is full: entrant %d pits at place %d\n", id, int(e->GetID()),
                     place);
      c = nearest;
    }
    c->SetupCarPointer(e->GetCar());
    if (places && place < places->GetCount()) c->SetBox(places->GetPosition(place), places->GetOrientation(place));
  }
}

coPitTeamCoordinator* coPitManager::GetPitTeam(int index) const {
  return index >= 0 && index < c_teams ? m_teams[index] : nullptr;
}

coPitTeamCoordinator* coPitManager::GetCoordinatorOfCar(const reCar* car) const {
  const mgTeam* team = PittingTeam(car);
  coPitTeamCoordinator* own = team ? GetPitTeam(team->GetID()) : nullptr;
  // The car's own team is tried first, but a car that InitialiseCarPointers moved to another box
  // is held by a different team, hence the search.
  if (own && own->Holds(car)) return own;
  for (coPitTeamCoordinator* t : m_teams)
    if (t && t->Holds(car)) return t;
  return nullptr;
}

void coPitManager::CarEntersPit(reCar* car, coPitTeamCoordinator::PitMode mode, float value) {
  coPitTeamCoordinator* c = GetCoordinatorOfCar(car);
  if (c) c->CarEntersPit(car, mode, value);
  if (soEnvironmentalSoundManager::s_instance) soEnvironmentalSoundManager::s_instance->PlayEnterPitAlarm();
  // The coordinator and the alarm come before this test, so a car without a view is handled too;
  // the rest concerns only views.
  if (!c || coRaceControlHooks::HasView(car) < 0) return;
  coPitHooks* hooks = coPitHooks::Get();
  if (!hooks) return;
  const reEntrant* entrant = coRaceControlHooks::GetEntrant(car);
  const bool replaying = hooks->IsReplayPlaying();
  reCarControllerManager* controllers = reCarControllerManager::GetInstance();
  for (int v = 0; v < std::min<int>(c_views, hooks->GetViewCount()); ++v) {
    if (!hooks->IsViewActive(v) || hooks->GetViewSubject(v) != car) continue;
    if (m_huds[v]) m_huds[v]->Reset();
    if (m_gauges[v]) {
      // Reset drops the gauge's controller, so SetController has to follow it.
      m_gauges[v]->Reset();
      // Input ports count from 1: port 1 is player 0, and port 0 gives -1, which leaves the gauge
      // without a controller.
      const int player = entrant ? entrant->GetInputPortID() - 1 : 0;
      reCarController* read = nullptr;
      if (controllers && player >= 0)
        read = replaying ? static_cast<reCarController*>(controllers->GetGhostCarController(player, 0))
                         : controllers->GetPlayerCarController(player);
      m_gauges[v]->SetController(read);
    }
    gxPitCameraGroup* camera = hooks->GetPitCameraGroup(v);
    if (camera) {
      camera->SetPitPosition(c->GetBoxPosition());
      camera->SetPitOrientation(c->GetBoxOrientation());
    }
    c->SetPitHUD(car, replaying ? nullptr : m_huds[v]);
    c->SetGolfSwingController(car, m_gauges[v]);
    c->SetPitCamera(car, camera);
    hooks->SetPitCamera(v);
  }
}

void coPitManager::CarExitsPit(reCar* car) {
  coPitTeamCoordinator* c = GetCoordinatorOfCar(car);
  if (c) {
    // The HUD is hidden while the coordinator still knows it; clearing the pointer first would
    // lose it.
    if (gxPitHUD* hud = c->GetPitHUD(car)) {
      hud->SetVisible(false);
      c->SetPitHUD(car, nullptr);
    }
    c->SetGolfSwingController(car, nullptr);
    c->CarExitsPit(car);
  }
  coPitHooks* hooks = coPitHooks::Get();
  if (!hooks) return;
  const reEntrant* entrant = coRaceControlHooks::GetEntrant(car);
  for (int v = 0; v < std::min<int>(c_views, hooks->GetViewCount()); ++v) {
    if (!hooks->IsViewActive(v) || hooks->GetViewSubject(v) != car) continue;
    // A live player returns to the driving camera; in a replay, or for a car that is not a
    // player's, the view goes to the replay camera.
    if (!hooks->IsReplayPlaying() && entrant && entrant->GetType() == reEntrant::Type_Player)
      hooks->SetPlayerCamera(v);
    else
      hooks->SetReplayCamera(v);
  }
}

void coPitManager::Update(float dt) {
  for (coPitTeamCoordinator* t : m_teams)
    if (t && t->IsActive()) t->Update(dt);
}

// The gauges are not reset here; CarEntersPit does that before one is used.
void coPitManager::Reset() {
  for (coPitTeamCoordinator* t : m_teams)
    if (t) t->Reset();
  for (gxPitHUD* h : m_huds) {
    if (!h) continue;
    h->Reset();
    h->SetVisible(false);
  }
}

// Pointers are cleared as their objects go, so a repeated call finds nothing to delete and Startup
// can fill them again.
void coPitManager::Shutdown() {
  for (int v = 0; v < c_views; ++v) {
    delete m_gauges[v];
    m_gauges[v] = nullptr;
    // Taken out of its owner before the delete, or the head-up display would keep a pointer to a
    // dead component.
    if (m_huds[v] && m_huds[v]->GetOwner()) m_huds[v]->GetOwner()->RemoveComponent(m_huds[v]);
    delete m_huds[v];
    m_huds[v] = nullptr;
  }
  for (auto& t : m_teams) {
    if (t) DeletePitTeamCoordinator(t);
    t = nullptr;
  }
  delete m_sceneNode;
  m_sceneNode = nullptr;
}

// Takes the first crew not in use and marks it, so the caller owes a ReleaseVisualCrew. Null means
// none is free.
gxAnimationPitTeam* coPitManager::RequestVisualCrew() {
  for (gxAnimationPitTeam* c : m_visualCrews) {
    if (c && !c->IsInUse()) {
      c->SetInUse(true);
      return c;
    }
  }
  return nullptr;
}

void coPitManager::ReleaseVisualCrew(gxAnimationPitTeam* crew) {
  if (!crew) return;
  // Reset comes before the flag is cleared, so a crew offered again has already been reset.
  crew->Reset();
  crew->SetInUse(false);
}
