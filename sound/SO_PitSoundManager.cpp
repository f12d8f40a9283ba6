/*
 * Plays the refuelling and wheel-gun sounds of a pit stop on five sound nodes that live as long as
 * the manager. One node serves all the fuel phases, and m_fuelState makes a repeated call for the
 * current phase do nothing. The guns form a pool that is searched for a free node. Rescale, mute,
 * restore and stop calls go to all five.
 */
#include "sound/SO_PitSoundManager.h"

#include "sound/RE_SoundNode.h"
#include "sound/SO_SoundSystem.h"

soPitSoundManager* soPitSoundManager::s_instance = nullptr;

namespace {
reSoundNode* PsNode() {
  reSoundNode* n = new reSoundNode(reSoundNode::ManagerType_Pit);
  n->SetDopplerState(false);
  n->SetMinimumDistance(10.0f);
  n->SetLoudnessScaled(1.0f);
  return n;
}
}  // namespace

void soPitSoundManager::Startup() {
  if (!s_instance) s_instance = new soPitSoundManager();
}

void soPitSoundManager::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
}

soPitSoundManager::soPitSoundManager() : m_fuel(nullptr), m_guns{}, m_fuelState(Fuel_None) {
  soSoundSystem::AudioDeviceBeginFrame();
  m_fuel = PsNode();
  for (reSoundNode*& g : m_guns) g = PsNode();
  soSoundSystem::AudioDeviceEndFrame();
}

soPitSoundManager::~soPitSoundManager() {
  delete m_fuel;
  for (reSoundNode* g : m_guns) delete g;
}

void soPitSoundManager::PlayFuelOnSound(const mlVector3D& position) {
  if (m_fuelState == Fuel_On) return;
  m_fuelState = Fuel_On;
  // The fuel phases share this node, so the previous sound is stopped before another is opened on
  // it.
  m_fuel->Stop();
  m_fuel->SetPosition(position);
  m_fuel->Open("pit_FuelPumpStart");
  m_fuel->Play();
}

void soPitSoundManager::PlayFuelPumpingSound(const mlVector3D& position) {
  // Called every frame of the refuel: the loop starts once.
  if (m_fuelState == Fuel_Pumping) return;
  m_fuelState = Fuel_Pumping;
  m_fuel->Stop();
  m_fuel->SetPosition(position);
  m_fuel->Open("pit_FuelPump_loop");
  m_fuel->Play(reSoundNode::PlayMode_IfStopped);
}

void soPitSoundManager::PlayFuelOffSound(const mlVector3D& position) {
  if (m_fuelState == Fuel_Off) return;
  m_fuelState = Fuel_Off;
  m_fuel->Stop();
  m_fuel->SetPosition(position);
}

void soPitSoundManager::PlayWheelGunSound(const mlVector3D& position) {
  for (reSoundNode* g : m_guns) {
    // A sounding gun is left to finish, so overlapping calls spread over the pool: with guns 0 and
    // 1 sounding, the call uses gun 2.
    if (g->IsPlaying()) continue;
    g->SetPosition(position);
    g->Open("pit_TyreGunRemove1");
    g->Play();
    return;
  }
}

void soPitSoundManager::RescaleAll() {
  m_fuel->RescaleLoudness();
  for (reSoundNode* g : m_guns) g->RescaleLoudness();
}

void soPitSoundManager::MuteAll() {
  m_fuel->Mute();
  for (reSoundNode* g : m_guns) g->Mute();
}

void soPitSoundManager::RestoreAll() {
  m_fuel->Restore();
  for (reSoundNode* g : m_guns) g->Restore();
}

void soPitSoundManager::StopAll() {
  m_fuel->Stop();
  for (reSoundNode* g : m_guns) g->Stop();
}
