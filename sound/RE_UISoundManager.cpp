/*
 * Plays interface sounds through a fixed array of nodes, one to a slot, so a new sound in a slot
 * cuts off the one before it. The public Play calls differ only in slot, tone, loudness and step,
 * and the work is done in the private Play. Update keeps some of the sounding slots at the
 * listener and counts down a single delayed tone. The listener is a borrowed pointer, set on
 * entering the menus or the game and dropped on leaving. Startup has to run before s_instance is
 * used.
 */
#include "sound/RE_UISoundManager.h"

#include "foundation/ML_Transform.h"
#include "graphics/scene/QL_SceneNode.h"
#include "sound/RE_SoundNode.h"

reUISoundManager* reUISoundManager::s_instance = nullptr;

namespace {
// Indexed by slot number. The null entry leaves slot 1 without a node, which is why the loops over
// slots test the pointer.
const char* const c_nodeNames[reUISoundManager::c_slotCount] = {
    "UI Select",       nullptr,           "UI Move",         "Start Sound Low",  "Start Sound High", "Checkpoint Sound",
    "UI transition 1", "UI transition 2", "UI transition 3", "UI transition 4", "Volume Sound",     "UI General Sound",
};
}  // namespace

void reUISoundManager::Startup() {
  if (!s_instance) s_instance = new reUISoundManager();
}

void reUISoundManager::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
}

// While m_delay is 0 Update does not reach the queued tone, so this text is not opened as a tone
// name.
reUISoundManager::reUISoundManager() : m_queuedTone("No tone currently selected"), m_delay(0.0f), m_listener(nullptr) {
  for (int i = 0; i < c_slotCount; ++i) {
    m_nodes[i] = nullptr;
    if (!c_nodeNames[i]) continue;
    reSoundNode* node = new reSoundNode(reSoundNode::ManagerType_Interface);
    node->SetName(c_nodeNames[i]);
    node->SetDopplerState(false);
    node->SetPriorityGroup(0);
    m_nodes[i] = node;
  }
}

reUISoundManager::~reUISoundManager() {
  for (reSoundNode* node : m_nodes) delete node;
}

// With a parent the point is half a unit along the listener's own x axis: an unrotated listener at
// (10, 0, 0) gives (10.5, 0, 0). Without one the local transform already is the world transform,
// and its bare translation is returned.
mlVector3D reUISoundManager::GetListenerPosition() const {
  if (!m_listener) return mlVector3D(0.0f, 0.0f, 0.0f);
  if (m_listener->GetParent()) {
    mlTransform world;
    qlSceneUtil::BuildLocalToWorldTransform(world, m_listener);
    return world.TransformPoint(mlVector3D(0.5f, 0.0f, 0.0f));
  }
  const mlTransform* own = m_listener->GetLocalToParentTransformPointer();
  return own ? own->GetTranslation() : mlVector3D(0.0f, 0.0f, 0.0f);
}

// The slot must be one that has a node, since the pointer is used untested; Slot_Empty has none.
void reUISoundManager::Play(int slot, const char* tone, Step step, float loudness) {
  reSoundNode* node = m_nodes[slot];
  // The slot may still be sounding its previous tone, as when ui_Back follows ui_Select in slot 0.
  node->Stop();
  node->Open(tone);
  switch (step) {
    case Step_None: break;
    case Step_Loudness: node->SetLoudnessScaled(loudness); break;
    // Half the frequency is one octave down; the low and high start sounds share the tone
    // hud_Histart and differ by this.
    case Step_Octave: node->SetFrequencyMultiplier(0.5f); break;
    case Step_General:
      node->SetLoudnessScaled(loudness);
      node->SetMinimumDistance(5.0f);
      break;
  }
  // Steps that set no loudness keep the node's earlier request, which is put through
  // SetLoudnessScaled again here.
  node->RescaleLoudness();
  node->SetPosition(GetListenerPosition());
  node->Play();
}

void reUISoundManager::PlaySelectSound() { Play(Slot_Select, "ui_Select", Step_None, 0.0f); }
void reUISoundManager::PlayPauseSound() { Play(Slot_Select, "ui_Select", Step_None, 0.0f); }
void reUISoundManager::PlayBackSound() { Play(Slot_Select, "ui_Back", Step_None, 0.0f); }
void reUISoundManager::PlayToggleSound() { Play(Slot_Select, "ui_Toggle", Step_None, 0.0f); }
// The sounds in Slot_Move each pass a loudness because the node keeps the last one: after a scroll
// at 0.5 this has to ask for 1.0 again.
void reUISoundManager::PlayConfirmSound() { Play(Slot_Move, "ui_Confirm", Step_Loudness, 1.0f); }
void reUISoundManager::PlayInvalidSound() { Play(Slot_Move, "ui_Invalid", Step_Loudness, 1.0f); }
void reUISoundManager::PlayChangeValueSound() { Play(Slot_Move, "ui_ChangeValue", Step_Loudness, 0.7f); }
void reUISoundManager::PlayScrollSound() { Play(Slot_Move, "ui_Scroll", Step_Loudness, 0.5f); }
void reUISoundManager::PlayStartHighSound() { Play(Slot_StartHigh, "hud_Histart", Step_None, 0.0f); }
void reUISoundManager::PlayStartLowSound() { Play(Slot_StartLow, "hud_Histart", Step_Octave, 0.0f); }
void reUISoundManager::PlayCheckpointSound() { Play(Slot_Checkpoint, "hud_Checkpoint", Step_None, 0.0f); }
void reUISoundManager::PlaySound(const zorString& tone) { Play(Slot_General, tone.c_str(), Step_General, 1.0f); }

// Only one tone can wait: a second call replaces both tone and delay. A delay of 0 or less never
// plays, as Update acts only on a positive one.
void reUISoundManager::PlaySound(const zorString& tone, float delay) {
  m_queuedTone = tone;
  m_delay = delay;
}

void reUISoundManager::PlayVolumeSound(const zorString& tone, float loudness) {
  reSoundNode* node = m_nodes[Slot_Volume];
  // Set before Play, whose Step_None leaves it alone and whose RescaleLoudness then uses it.
  node->SetLoudnessScaled(loudness);
  Play(Slot_Volume, tone.c_str(), Step_None, 0.0f);
}

void reUISoundManager::StopVolumeSound() {
  reSoundNode* node = m_nodes[Slot_Volume];
  node->SetLoudnessScaled(0.0f);
  node->Stop();
}

void reUISoundManager::Update(float frameTime) {
  // Slots 3, 4 and 6 to 9 are not followed and stay where they were started.
  static const int c_followers[] = {0, 1, 2, 5, 11, 10};
  for (int slot : c_followers) {
    reSoundNode* node = m_nodes[slot];
    if (node && node->IsPlaying()) node->SetPosition(GetListenerPosition());
  }
  if (m_delay > 0.0f) {
    // A delay of 0.1 with frames of 0.04 runs 0.06, 0.02, -0.02 and plays on the third update; no
    // longer positive, it does not play again.
    m_delay -= frameTime;
    if (m_delay <= 0.0f) PlaySound(m_queuedTone);
  }
}

void reUISoundManager::ExitUI() {
  // The scene node is not owned and may go away after this, so it must not be read again. Sounds
  // placed from now on are at the origin, and a waiting tone is dropped.
  m_listener = nullptr;
  m_delay = 0.0f;
}

void reUISoundManager::ExitGame() {
  m_listener = nullptr;
  m_delay = 0.0f;
}

void reUISoundManager::StopAll() {
  for (int slot : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10})
    if (m_nodes[slot]) m_nodes[slot]->Stop();
  m_delay = 0.0f;
}

// Slots 0-5 and the general sound; the volume test keeps its loudness.
void reUISoundManager::MuteAll() {
  for (int slot : {0, 1, 2, 3, 4, 5, 11})
    if (m_nodes[slot]) m_nodes[slot]->Mute();
}

void reUISoundManager::RestoreAll() {
  for (int slot : {0, 1, 2, 3, 4, 5, 11})
    if (m_nodes[slot]) m_nodes[slot]->Restore();
}

// Slots 6 to 10 are left out; a sound started there goes through RescaleLoudness in Play anyway.
void reUISoundManager::RescaleAll() {
  for (int slot : {0, 1, 2, 3, 4, 5, 11})
    if (m_nodes[slot]) m_nodes[slot]->RescaleLoudness();
}
