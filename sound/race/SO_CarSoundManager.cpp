/*
 * Gives the cars of one race their engine, tyre, crash and wheel-damage sounds and decides frame
 * by frame how much of each car is heard. InitialiseRace fills a fixed pool of sets from the
 * entrants, and UninitialiseRace empties them for the next session. Update ranks the sets first;
 * ranking reorders the pointers in m_sets, so for the feeding steps that follow a set's index is
 * its rank. Those steps copy the car's physics state into its sounds, guided by the voice mask and
 * skid priority that ranking left. Views, session and race state are asked through replaceable
 * hooks.
 */
#include "sound/race/SO_CarSoundManager.h"

#include <algorithm>
#include <cmath>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_TrackPhysicsData.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "environment/GX_Crowd.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNode.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Team.h"
#include "race/RE_Entrant.h"
#include "shell/SH_GameConfig.h"
#include "sound/SO_CollisionSound.h"
#include "sound/SO_EngineSound.h"
#include "sound/SO_EngineSoundData.h"
#include "sound/SO_EngineSoundImpl3.h"
#include "sound/SO_SkidSound.h"
#include "sound/SO_SoundSystem.h"
#include "sound/race/RE_DigitalFx.h"
#include "sound/race/SO_EnvironmentalSoundManager.h"

soCarSoundManager* soCarSoundManager::s_instance = nullptr;
// Null stands for the default hooks, so GetHooks can return a reference. The object set here is
// borrowed, not owned: it must outlive its use or be taken out again with SetHooks(nullptr).
soCarSoundHooks* soCarSoundManager::s_hooks = nullptr;

namespace {
soCarSoundHooks s_csDefaultHooks;

// Keeps the set's own record and the engine sound in step, so the camera class is changed through
// here.
void SetCameraPosition(soCarSoundSet& s, int cameraClass) {
  s.cameraPosition = cameraClass;
  s.engine->SetCameraPosition(cameraClass);
}

// Prefers the static data the physics runs on and falls back to the car's. Null when neither has
// any, so the caller must test the result.
const reCarStaticData* CsHandling(const soCarSoundSet& s) {
  if (s.physics && s.physics->m_staticData) return s.physics->m_staticData;
  return s.car ? s.car->GetStaticData() : nullptr;
}
}  // namespace

void soCarSoundManager::SetHooks(soCarSoundHooks* hooks) { s_hooks = hooks; }
soCarSoundHooks& soCarSoundManager::GetHooks() { return s_hooks ? *s_hooks : s_csDefaultHooks; }

// A second call keeps the first instance.
void soCarSoundManager::Startup() {
  if (!s_instance) s_instance = new soCarSoundManager();
}

void soCarSoundManager::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
}

soCarSoundManager::soCarSoundManager()
    : m_sets{},
      m_activeSets(0),
      m_playerCount(0),
      m_database(nullptr),
      m_slideTimer(0.0f),
      m_carContactCount{0, 0},
      m_contactFrame(0),
      m_cameraClass(1),
      m_cameraClass1(1) {
  // The whole pool exists for the manager's life, with null members until a race fills them.
  // Ranking can then move pointers alone, and the destructor can delete the members of a set no
  // race has used.
  for (int i = 0; i < c_maxSets; ++i) {
    soCarSoundSet* s = new soCarSoundSet();
    *s = soCarSoundSet{i, 0.0f, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0};
    m_sets[i] = s;
  }
  soEngineSoundImpl3::BuildSoundCurves();
  m_database = new soEngineSoundDatabase();
  m_database->LoadAllEngineSoundStaticData();
}

// Walks the whole pool rather than the active sets: a member is either live or null, and deleting
// null does nothing.
soCarSoundManager::~soCarSoundManager() {
  soEngineSoundImpl3::DeleteSoundCurves();
  for (soCarSoundSet* s : m_sets) {
    delete s->engine;
    delete s->skid;
    delete s->collision;
    delete s->damage;
    if (s->voiceNodeGroup) {
      s->voiceNodeGroup->SetParent(nullptr, 0);
      delete s->voiceNodeGroup;
    }
    delete s;
  }
  // Cleared only when it points at this manager's database, so that a different one stays
  // reachable.
  if (soEngineSoundDatabase::s_instance == m_database) soEngineSoundDatabase::s_instance = nullptr;
  delete m_database;
}

// Turns the meta-game's entrants into the plain list the other overload takes. Without a meta-game
// the list is empty, which still ends a session in progress.
void soCarSoundManager::InitialiseRace() {
  mgMetaGame* game = mgMetaGame::s_instance;
  soCarSoundEntrant list[c_maxSets + 1];
  const int count = game ? game->GetEntrantCount() : 0;
  // Tested here as well as in the overload, because the loop below fills a local array of fixed
  // size.
  if (count > c_maxSets) zorFATAL("soCarSoundManager::InitialiseRace: %d entrants, at most %d", count, c_maxSets);
  int players = 0;
  for (int i = 0; i < count; ++i) {
    const mgEntrant* e = game->GetEntrant(i);
    const mgTeam* team = e->GetTeam();
    const bool player = e->GetType() == reEntrant::Type_Player;
    // Players are numbered from 1 in entrant order: computer, player, computer, player gives 0, 1,
    // 0, 2. An entrant without a team gets engine type -1, for which no engine sound is loaded.
    list[i] = soCarSoundEntrant{e->GetCar(), int(e->GetType()), team ? int(team->GetID()) : -1, player ? ++players : 0};
  }
  InitialiseRace(list, count);
}

void soCarSoundManager::InitialiseRace(const soCarSoundEntrant* entrants, int count) {
  // The sets are a fixed 22: a larger field would write past them.
  if (count > c_maxSets || count < 0)
    zorFATAL("soCarSoundManager::InitialiseRace: %d entrants, at most %d", count, c_maxSets);
  // A session begun over another: the first one's sounds go first.
  if (m_activeSets > 0) UninitialiseRace();
  soSoundSystem::AudioDeviceFlushState();
  soSoundSystem::AudioDeviceBeginFrame();
  m_activeSets = count;
  m_playerCount = 0;
  const int group = soSoundSystem::GetConfiguration().m_engineSoundGroupNumber;
  for (int i = 0; i < count; ++i) {
    const soCarSoundEntrant& e = entrants[i];
    // An earlier session's ranking may have left the pool in another order. Any set will do, since
    // its car, sounds and flags are written afresh here.
    soCarSoundSet& s = *m_sets[i];
    s.car = e.car;
    s.physics = e.car ? e.car->GetPhysics() : nullptr;
    s.player = e.player;
    if (e.player) ++m_playerCount;
    s.voiceNodeGroup = new qlSceneNode();
    if (qlSceneNode* carNode = GetHooks().GetCarSceneNode(e.car)) s.voiceNodeGroup->SetParent(carNode, 0x7FFFFFFF);
    s.voiceNodeGroup->SetName("CarVoiceNodeGroup");
    s.voiceNodeGroup->RemoveAttributes(2);
    s.engine = new soEngineSound();
    s.engine->SetIsSubjectCar(e.player != 0);
    // A configured group other than -1 gives all cars the same engine sound, whatever their teams.
    const int type = group != -1 ? group : e.engineType;
    if (type >= 0) s.engine->Load(type);
    s.ghost = e.type == reEntrant::Type_Ghost ? 1 : 0;
    s.voiceMask = 0;
    if (const reCarStaticData* d = CsHandling(s)) {
      // idleVel is a fraction of maxRPM. With maxRPM 18000 and idleVel 0.2 the engine sound is
      // told a minimum of 3600 and a range of 14400 above it.
      const float minimum = d->engine.maxRPM * d->engine.idleVel;
      s.engine->SetMinEngineVelocity(minimum);
      s.engine->SetEngineVelocityRange(d->engine.maxRPM - minimum);
    }
    s.skid = new soSkidSound();
    s.skidPriority = 0;
    s.collision = new soCollisionSound();
    s.damage = new soDamageSound();
    s.carIndex = i;
    // A car's new voices fill much of a frame packet: each car has its own.
    soSoundSystem::AudioDeviceEndFrame();
    soSoundSystem::AudioDeviceBeginFrame();
  }
  if (qlSceneNode* camera = GetHooks().GetCameraNode(0)) soSoundSystem::SetMicrophoneParent(camera, 0);
  // Ranked once here so that masks, priorities and camera classes are set before the first Update.
  // The frame opened after the last car is still open and is closed below.
  RankEngineSounds();
  RankSkidSounds();
  soSoundSystem::AudioDeviceEndFrame();
  soSoundSystem::AudioDeviceFlushState();
}

// Stops the sounds while they still exist, then deletes them and nulls the pointers, so that the
// set can be refilled or destroyed later.
void soCarSoundManager::UninitialiseRace() {
  StopAll();
  for (int i = 0; i < m_activeSets; ++i) {
    soCarSoundSet& s = *m_sets[i];
    delete s.engine;
    delete s.skid;
    delete s.collision;
    delete s.damage;
    s.engine = nullptr;
    s.skid = nullptr;
    s.collision = nullptr;
    s.damage = nullptr;
    if (s.voiceNodeGroup) {
      s.voiceNodeGroup->SetParent(nullptr, 0);
      delete s.voiceNodeGroup;
      s.voiceNodeGroup = nullptr;
    }
    s.car = nullptr;
    s.physics = nullptr;
  }
  // Cleared after the loops, which need the count. At 0, Update and the bulk calls find nothing to
  // do.
  m_activeSets = 0;
  soSoundSystem::SetMicrophoneParent(nullptr, 0);
}

// The order matters: engine ranking fixes the indices and the split-screen bit that the skid
// ranking and the later steps read, so it has to come first.
void soCarSoundManager::Update(float dt) {
  if (m_activeSets == 0) return;
  RankEngineSounds();
  UpdateEngineSounds();
  RankSkidSounds();
  UpdateSkidSounds();
  UpdateCollisionSounds(dt);
  UpdateCrowdSlide(dt);
  UpdateDamageSounds();
  // The reverb follows the car in set 0, which with one view is the one with the lowest distance
  // key.
  reDigitalFx::Update(m_sets[0]->car);
}

// --- Ranking ----------------------------------------------------------------------------------

int soCarSoundManager::CameraClass(int view) const {
  // Gives 0 for a view whose camera mode is not active, 1 for the on-board kinds 2 to 4 and 2 for
  // the rest. The hooks' default kind 0 therefore gives 2.
  const soCarSoundHooks& h = GetHooks();
  if (!h.IsCameraModeActive(view)) return 0;
  const int kind = h.GetCameraPositionKind(view);
  return kind >= 2 && kind <= 4 ? 1 : 2;
}

// Works in three passes: a distance key for each active set, then the order of the sets and their
// camera classes, then a voice mask by final index. The masks must come last, as they depend on
// the order.
void soCarSoundManager::RankEngineSounds() {
  const soCarSoundHooks& h = GetHooks();
  const int views = h.GetActiveViewCount();
  mlVector3D listener = soSoundSystem::GetMicrophonePosition(0);
  // Two players but one view on screen: the microphone of the view in use is the listener, or the
  // origin if neither view is.
  if (m_playerCount == 2 && views == 1) {
    if (h.IsViewInUse(0))
      listener = soSoundSystem::GetMicrophonePosition(0);
    else if (h.IsViewInUse(1))
      listener = soSoundSystem::GetMicrophonePosition(1);
    else
      listener = mlVector3D(0.0f, 0.0f, 0.0f);
  }
  for (int i = 0; i < m_activeSets; ++i) {
    soCarSoundSet& s = *m_sets[i];
    const mlVector3D p = s.physics ? s.physics->GetParticle()->GetPosition() : mlVector3D(0.0f, 0.0f, 0.0f);
    const float dx = p.x - listener.x, dy = p.y - listener.y;
    // Squared horizontal distance; height is ignored and no root is needed for ordering. A car 30
    // m and 40 m off along the axes has key 2500, or 12500 once out of the race, which puts it
    // behind a car still racing 110 m away (12100).
    s.distanceKey = dx * dx + dy * dy;
    // Out of the race: behind every car within 100 m.
    if (h.IsOutOfRace(s.car)) s.distanceKey += 10000.0f;
    s.engine->SetDistanceToMic(s.distanceKey);
  }
  m_cameraClass = CameraClass(0);
  if (m_playerCount == 2) m_cameraClass1 = CameraClass(1);

  if (views < 2) {
    // Stable: equal keys keep the order of the frame before.
    for (int i = 1; i < m_activeSets; ++i) {
      soCarSoundSet* s = m_sets[i];
      int j = i - 1;
      // The strict comparison is what keeps equal keys in order. Keys 100, 25, 25 become 25, 25,
      // 100: both 25s move past the 100, but the second stops behind the first.
      while (j >= 0 && m_sets[j]->distanceKey > s->distanceKey) {
        m_sets[j + 1] = m_sets[j];
        --j;
      }
      m_sets[j + 1] = s;
    }
  } else if (m_activeSets >= 2 && m_sets[0]->player != 1) {
    // With two views the sets are not sorted. Index 0 has to be player 1, because below the index
    // also selects the view and the microphone.
    std::swap(m_sets[0], m_sets[1]);
  }

  if (m_playerCount == 2) {
    // Local copies, so the lowering for split screen does not reach m_cameraClass, which
    // UpdateEngineSounds still reads to limit how many cars it feeds.
    int class0 = m_cameraClass, class1 = m_cameraClass1;
    if (views == 2) {
      if (class0 == 1) class0 = 2;
      if (class1 == 1) class1 = 2;
    }
    if (h.IsViewInUse(0) && m_activeSets > 0) SetCameraPosition(*m_sets[0], class0);
    if (h.IsViewInUse(1)) {
      if (m_activeSets > 1) SetCameraPosition(*m_sets[1], class1);
      // When the one view is player 2's, set 0 is the nearest car to that listener and takes that
      // view's class too, replacing whatever was set above.
      if (views == 1 && m_activeSets > 0) SetCameraPosition(*m_sets[0], class1);
    }
  } else {
    for (int i = 0; i < m_activeSets; ++i)
      SetCameraPosition(*m_sets[i], m_sets[i]->engine->IsSubjectCar() ? m_cameraClass : 0);
  }

  // Lower bits of the voice mask by rank: the nearest car has four bits (15), the next two have
  // two (5), the following four have one, and the rest have none. The two flags are added on top,
  // so the nearest car in a replay gets 15 + 32 = 47, and the second car of a split screen 5 + 16
  // = 21.
  static const uint16_t c_rankMask[7] = {15, 5, 5, 1, 1, 1, 1};
  const bool replaying = h.IsSessionReplaying();
  for (int i = 0; i < m_activeSets; ++i) {
    soCarSoundSet& s = *m_sets[i];
    s.voiceMask = s.ghost ? 0 : i < 7 ? c_rankMask[i] : 0;
    if (views == 2 && i < 2 && !h.IsTrackIntroActive(i)) s.voiceMask |= soCarSoundSet::Mask_SplitScreen;
    if (replaying) s.voiceMask |= soCarSoundSet::Mask_Replaying;
  }
}

// Uses the index as rank, so it must follow RankEngineSounds. In a two-player race all cars but
// ghosts get the full 7, since nearness to one listener does not decide there.
void soCarSoundManager::RankSkidSounds() {
  for (int i = 0; i < m_activeSets; ++i) {
    soCarSoundSet& s = *m_sets[i];
    if (s.ghost)
      s.skidPriority = 0;
    else if (m_playerCount == 2)
      s.skidPriority = 7;
    else
      s.skidPriority = i == 0 ? 7 : i <= 3 ? 1 : 0;
  }
}

// --- Feeding ----------------------------------------------------------------------------------

mlVector3D soCarSoundManager::BesideMicrophone(int set, float x, float y) {
  // Set 0 uses microphone 0 and any other set microphone 1, with y mirrored. For (1, 1) the local
  // offsets are (1, 1, 0) and (1, -1, 0), each then turned and moved into the world by its
  // microphone.
  const int mic = set == 0 ? 0 : 1;
  const mlVector3D local(x, set == 0 ? y : -y, 0.0f);
  return soSoundSystem::GetMicrophonePosition(mic) + soSoundSystem::GetMicrophoneOrientation(mic).TransformVector(local);
}

void soCarSoundManager::UpdateEngineSounds() {
  // On board, two fewer cars are fed than from outside. Sets past the limit, or without physics,
  // are stopped every frame, so a car that drops in rank does not go on sounding with old values.
  const int fed = std::min(m_activeSets, m_cameraClass == 1 ? 5 : 7);
  for (int i = 0; i < m_activeSets; ++i) {
    soCarSoundSet& s = *m_sets[i];
    if (i >= fed || !s.physics) {
      s.engine->Stop();
      continue;
    }
    const reCarPhysics& p = *s.physics;
    // In split screen the source sits beside its player's microphone wherever the car is, so its
    // velocity, still passed below, must not shift the pitch.
    if (s.voiceMask & soCarSoundSet::Mask_SplitScreen) {
      s.engine->EnableDoppler(false);
      s.engine->SetPosition(BesideMicrophone(i, 1.0f, 1.0f));
    } else {
      s.engine->EnableDoppler(true);
      s.engine->SetPosition(p.GetParticle()->GetPosition());
    }
    s.engine->SetVelocity(p.GetParticle()->GetVelocity());
    s.engine->SetEngineVelocity(p.m_engineState.m_engineRPM);
    s.engine->SetAccelerator(p.m_accelPosition);
    s.engine->SetFwdVelocity(p.m_localVelocity.x);
    s.engine->SetGear(p.GetGear());
    s.engine->SetSlipStreamValue(p.m_slipStreamAmount);
    s.engine->SetTractionControlLevel(p.m_tractionCutSmoothed);
    s.engine->Tick(0.0f, s.voiceMask);
  }
}

// Feeds the three best-ranked cars. The four wheels are reduced to one skid amount per kind of
// surface, plus flags for the ripple strips.
void soCarSoundManager::UpdateSkidSounds() {
  const int fed = std::min(m_activeSets, 3);
  for (int i = 0; i < m_activeSets; ++i) {
    soCarSoundSet& s = *m_sets[i];
    if (i >= fed || !s.physics) {
      s.skid->Stop();
      continue;
    }
    const reCarPhysics& p = *s.physics;
    float road = 0.0f, grass = 0.0f, gravel = 0.0f;
    uint8_t ripple = 0;
    // The surface tests are a chain, so a wheel counts for the first match alone, road before the
    // others. Amounts are the highest, not the sum: road wheels at 0.2 and 0.7 give 0.7. Ripple
    // ignores the skid amount and records the side: even wheels set 1, odd wheels 2, so wheels 0
    // and 1 together give 3.
    for (int w = 0; w < 4; ++w) {
      const reCarWheelState* wheel = p.GetWheel(w);
      const uint32_t surface = uint32_t(wheel->m_surfaceType);
      const float amount = wheel->SkiddingRate();
      if (surface & reSurfaceBit_Road)
        road = std::max(road, amount);
      else if (surface & (reSurfaceBit_Grass | reSurfaceBit_HeavyGrass))
        grass = std::max(grass, amount);
      else if (surface & (reSurfaceBit_Sand | reSurfaceBit_HeavySand))
        gravel = std::max(gravel, amount);
      else if (surface & reSurfaceBit_Ripple)
        ripple |= (w & 1) ? 2 : 1;
    }
    if (s.voiceMask & soCarSoundSet::Mask_SplitScreen) {
      s.skid->EnableDoppler(false);
      s.skid->SetPosition(BesideMicrophone(i, 1.0f, 1.0f));
    } else {
      s.skid->EnableDoppler(true);
      s.skid->SetPosition(p.GetParticle()->GetTransform());
    }
    s.skid->SetVelocity(p.GetParticle()->GetVelocity());
    s.skid->SetForwardVelocity(p.m_localVelocity.x);
    s.skid->SetRoadSkidForce(road);
    s.skid->SetGrassSkidForce(grass);
    s.skid->SetGravelSkidForce(gravel);
    s.skid->m_rippleFlags = ripple;
    s.skid->Tick(s.skidPriority);
  }
}

// Compares positions exactly, on the basis that both cars of a contact report the same point. Both
// lists are searched, as the second report may come a frame later.
bool soCarSoundManager::IsNewCarContact(const mlVector3D& p) {
  for (int f = 0; f < 2; ++f)
    for (int k = 0; k < m_carContactCount[f]; ++k) {
      const mlVector3D& q = m_carContacts[f][k];
      if (q.x == p.x && q.y == p.y && q.z == p.z) return false;
    }
  // When this frame's list is full the contact still counts as new and sounds, but it is not
  // remembered.
  int& n = m_carContactCount[m_contactFrame];
  if (n < c_contacts) m_carContacts[m_contactFrame][n++] = p;
  return true;
}

void soCarSoundManager::UpdateCollisionSounds(float dt) {
  // This frame's list replaces the one of two frames ago.
  m_contactFrame = 1 - m_contactFrame;
  m_carContactCount[m_contactFrame] = 0;
  const int handled = std::min(m_activeSets, 4);
  for (int i = 0; i < m_activeSets; ++i) {
    soCarSoundSet& s = *m_sets[i];
    if (i >= handled) {
      s.collision->StopIfLooping();
      continue;
    }
    // Ghosts make no crash sounds.
    if (s.ghost || !s.physics) continue;
    const reCarPhysics& p = *s.physics;
    if (p.m_collisionInfoCount > 0) {
      // One collision per car and frame is sounded, the first in the list.
      const reCarCollisionInfo& c = p.m_collisionInfo[0];
      // This is where the crash is heard. Duplicates are still looked up by the true contact
      // point, because in split screen the heard position differs between the two cars.
      const mlVector3D at = (s.voiceMask & soCarSoundSet::Mask_SplitScreen) ? BesideMicrophone(i, 0.0f, 1.0f)
                                                                            : c.m_position;
      if (i < 2 && c.m_impulse > 200.0f && soEnvironmentalSoundManager::s_instance)
        soEnvironmentalSoundManager::s_instance->PlayCrowdSound_Ooh();
      if (c.m_objectCollision) {
        // Both cars report the same contact: it sounds once.
        if (IsNewCarContact(c.m_position)) s.collision->Play(at, c.m_headOnFactor, c.m_impulse, c.m_surfaceType);
      } else {
        s.collision->Play(at, c.m_headOnFactor, c.m_impulse, c.m_surfaceType);
      }
    }
    s.collision->Update(dt);
  }
}

// The timer climbs while either of wheels 2 and 3 of the car in set 0 skids above 0.6 and falls at
// the same rate otherwise, so short breaks in a slide delay the reaction without starting it over.
// Two seconds of sliding, half a second of grip and one more second of sliding reach 2.5.
void soCarSoundManager::UpdateCrowdSlide(float dt) {
  const soCarSoundSet& s = *m_sets[0];
  if (!s.physics) return;
  const bool sliding = s.physics->GetWheel(2)->SkiddingRate() > 0.6f || s.physics->GetWheel(3)->SkiddingRate() > 0.6f;
  if (sliding) {
    if (m_slideTimer < 2.5f) m_slideTimer += dt;
  } else if (m_slideTimer > 0.0f) {
    m_slideTimer -= dt;
  }
  coCrowdExcitementManager* crowd = coCrowdExcitementManager::s_instance;
  // Acts from crowd levels 1 and 2 alone, so a crowd already raised to 4 is not raised again each
  // frame.
  if (m_slideTimer >= 2.5f && crowd && (crowd->GetCrowdLevel() == 1 || crowd->GetCrowdLevel() == 2)) {
    crowd->SetCrowdLevel(4, 1.0f);
    crowd->SetCrowdBoredomTimeout(6.0f);
  }
}

void soCarSoundManager::UpdateDamageSounds() {
  const int fed = std::min(m_activeSets, 3);
  for (int i = 0; i < m_activeSets; ++i) {
    soCarSoundSet& s = *m_sets[i];
    if (i >= fed || s.ghost || !s.physics) {
      s.damage->Stop();
      continue;
    }
    const reCarPhysics& p = *s.physics;
    s.damage->SetPosition(p.GetParticle()->GetTransform());
    // Wheels 0 and 2 are the left side, 1 and 3 the right; the worse wheel speaks for its side.
    // Speed goes in without sign, so reversing counts like driving forward.
    const float left = std::max(p.GetWheel(0)->m_deterioration, p.GetWheel(2)->m_deterioration);
    const float right = std::max(p.GetWheel(1)->m_deterioration, p.GetWheel(3)->m_deterioration);
    s.damage->Update(left, right, std::fabs(p.m_localVelocity.x));
  }
}

// --- Session and bulk -------------------------------------------------------------------------

void soCarSoundManager::SetSubjectCar(reCar* car) {
  if (!car) return;
  // All flags are cleared before the match is set, so a car that is not in the race leaves no
  // subject car. A null car changes nothing.
  for (int i = 0; i < m_activeSets; ++i) m_sets[i]->engine->SetIsSubjectCar(false);
  for (int i = 0; i < m_activeSets; ++i)
    if (m_sets[i]->car == car) m_sets[i]->engine->SetIsSubjectCar(true);
}

void soCarSoundManager::SetTeleportForAllSounds() {
  for (int i = 0; i < m_activeSets; ++i) {
    soCarSoundSet& s = *m_sets[i];
    s.engine->SetTeleported();
    s.skid->SetTeleported();
    s.collision->SetTeleported();
    s.damage->SetTeleported();
  }
}

// Reaches the engine and collision sounds; skid and damage sounds have no part in the replay
// volume.
void soCarSoundManager::SetReplayVolumeMode(bool on) {
  for (int i = 0; i < m_activeSets; ++i) {
    m_sets[i]->engine->SetReplayVolumeMode(on);
    m_sets[i]->collision->SetReplayVolumeMode(on);
  }
}

void soCarSoundManager::MuteAll() {
  for (int i = 0; i < m_activeSets; ++i) {
    soCarSoundSet& s = *m_sets[i];
    s.engine->Mute();
    s.skid->Mute();
    s.collision->Mute();
    s.damage->Mute();
  }
}

void soCarSoundManager::RestoreAll() {
  for (int i = 0; i < m_activeSets; ++i) {
    soCarSoundSet& s = *m_sets[i];
    s.engine->Restore();
    s.skid->Restore();
    s.collision->Restore();
    s.damage->Restore();
  }
}

// Expects live sounds in each active set, which is why UninitialiseRace calls it before deleting
// them.
void soCarSoundManager::StopAll() {
  for (int i = 0; i < m_activeSets; ++i) {
    soCarSoundSet& s = *m_sets[i];
    s.engine->Stop();
    s.skid->Stop();
    s.collision->Stop();
    s.damage->Stop();
  }
}

void soCarSoundManager::RescaleEngineLoudness() {
  // Tests the pointer, unlike the other bulk calls: m_activeSets already holds the full count
  // while InitialiseRace is still creating the sounds.
  for (int i = 0; i < m_activeSets; ++i)
    if (m_sets[i]->engine) m_sets[i]->engine->RescaleLoudness();
}

void soCarSoundManager::RescaleSkidLoudness() {
  for (int i = 0; i < m_activeSets; ++i)
    if (m_sets[i]->skid) m_sets[i]->skid->RescaleLoudness();
}
