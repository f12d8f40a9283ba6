/*
 * Runs one screen: it owns the items, steers the focus and moves them all through the transition
 * cycle. Items are kept in a table for lookup by name and in a list that gives the order of
 * updating and drawing. SetTransition passes each state on to the items, and Update advances the
 * progress that ends MoveIn and MoveOut. ProcessInput asks the focused item for a response, then
 * either moves the focus or returns a command to its caller. Initialise must supply a system
 * before items can be read from a serialiser.
 */
#include "ui/ZD_Screen.h"

#include <set>

#include "datadict/TJ_Data.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "ui/ZD_Factory.h"
#include "ui/ZD_Item.h"
#include "ui/ZD_System.h"

const char* const zdScreen::Type = "Screen";

void AddFactoryMethod_zdScreen(zdFactory<zdScreen>& factory) { zdAddFactoryMethod<zdScreen>(factory); }

zdScreen::zdScreen()
    : m_tjObject(nullptr),
      m_system(nullptr),
      m_name(nullptr),
      m_focusedItem(nullptr),
      m_inSpeed(0.0f),
      m_outSpeed(0.0f),
      m_progress(0.0f),
      m_transition(zdTransition_Inactive),
      m_transitionsDirty(true) {}

zdScreen::~zdScreen() {
  // A second item of one name is drawn but not in the table: both go, once.
  std::set<zdItem*> deleted;
  for (auto& entry : m_items)
    if (deleted.insert(entry.second).second) delete entry.second;
  for (zdItem* item : m_renderOrder)
    if (deleted.insert(item).second) delete item;
  // Cleared only after the items are gone, since they hold pointers to this table's keys.
  m_items.clear();
  m_renderOrder.clear();
  m_focusedItem = nullptr;
}

const zorString& zdScreen::GetName() const { return m_name ? *m_name : zorEmptyString; }

void zdScreen::GetVersion(zorString& version) const { addVersionNumberToString(version, c_version); }

bool zdScreen::serialiseCheck(zorString& version) { return serialiseCheckTest(version, c_version); }

void zdScreen::Initialise(zdSystem* system, const zorString* name) {
  m_system = system;
  m_name = name;
}

void zdScreen::TrumelToZandor() {
  m_defaultFocus = GetTjData(m_tjObject, "m_DefaultFocus").GetDataString();
  m_inSpeed = GetTjData(m_tjObject, "m_TransInSpeed").GetDataFloat();
  m_outSpeed = GetTjData(m_tjObject, "m_TransOutSpeed").GetDataFloat();
}

// Takes ownership. The insert keeps an earlier item of the same name, so GetItem finds the first
// while both are updated and drawn.
void zdScreen::AddItem(const zorString& name, zdItem* item) {
  m_renderOrder.push_back(item);
  m_items.insert(std::make_pair(name, item));
}

zdItem* zdScreen::GetItem(const zorString& name) const {
  auto it = m_items.find(name);
  return it == m_items.end() ? nullptr : it->second;
}

zdItem* zdScreen::GetItem(const char* name) const { return name ? GetItem(zorString(name)) : nullptr; }

void zdScreen::ForEachItem(ItemCallback callback, void* context) {
  for (zdItem* item : m_renderOrder)
    if (!callback(item, context)) return;
}

void zdScreen::ForEachItem(ItemMemberCallback callback, void* context) {
  for (zdItem* item : m_renderOrder)
    if (!(this->*callback)(item, context)) return;
}

bool zdScreen::ChangeItemRenderOrder(const zorString& name, bool toBack) {
  zdItem* item = GetItem(name);
  if (!item) return false;
  for (auto it = m_renderOrder.begin(); it != m_renderOrder.end(); ++it) {
    if (*it != item) continue;
    m_renderOrder.erase(it);
    // The end of the list is drawn last, so toBack puts the item over the others.
    if (toBack)
      m_renderOrder.push_back(item);
    else
      m_renderOrder.push_front(item);
    return true;
  }
  return false;
}

void zdScreen::SetFocusedItem(const zorString& name) {
  zdItem* item = GetItem(name);
  if (!item || item == m_focusedItem) return;
  if (m_focusedItem) m_focusedItem->SetFocused(false);
  // The base SetFocused also makes the item visible and active and clears its disabled flag.
  item->SetFocused(true);
  m_focusedItem = item;
}

void zdScreen::SetFocusedItem(const char* name) {
  if (name) SetFocusedItem(zorString(name));
}

zdState zdScreen::GetState() {
  return zdState(GetName(), m_focusedItem ? m_focusedItem->GetName() : zorEmptyString);
}

void zdScreen::RestoreState(const zdState& state) { SetFocusedItem(state.GetFocusedItemName()); }

void zdScreen::SetItemsTransition(zdTransition target) {
  for (zdItem* item : m_renderOrder)
    if (item->GetTransition() != target) item->SetTransition(target);
}

void zdScreen::SetTransition(zdTransition target) {
  if (target == m_transition) return;
  m_transitionsDirty = true;
  const zdTransition predecessor = zdTransitionPredecessor(target);
  // Skipped states are entered on the way without waiting for their progress, so Active to
  // Inactive passes through MoveOut in one call.
  if (m_transition != predecessor) SetTransition(predecessor);
  m_transition = target;
  switch (target) {
    case zdTransition_MoveIn:
      // Done before the hook and the items run, so they can already see the focus; one set earlier
      // is kept.
      if (!m_focusedItem) SetFocusedItemDefault();
      ExecTransition_MoveIn();
      SetItemsTransition(zdTransition_MoveIn);
      // A speed of 0 means no animation: the screen reaches Active within this same call.
      if (m_inSpeed == 0.0f) {
        m_progress = 1.0f;
        SetTransition(zdTransition_Active);
      } else {
        m_progress = 0.0f;
      }
      break;
    case zdTransition_Active:
      ExecTransition_Active();
      SetItemsTransition(zdTransition_Active);
      m_progress = 1.0f;
      break;
    case zdTransition_MoveOut:
      ExecTransition_MoveOut();
      SetItemsTransition(zdTransition_MoveOut);
      if (m_outSpeed == 0.0f) {
        m_progress = 0.0f;
        SetTransition(zdTransition_Inactive);
      } else {
        m_progress = 1.0f;
      }
      break;
    case zdTransition_Inactive:
      ExecTransition_Inactive();
      SetItemsTransition(zdTransition_Inactive);
      m_progress = 0.0f;
      break;
  }
}

// While the dirty flag is set, a settled screen still reports MoveIn or MoveOut if an item is
// moving. Failing that it reports Active if an item is active, and Inactive if none is or the
// screen has no items.
zdTransition zdScreen::GetTransitionMode() {
  if (m_transition == zdTransition_MoveIn || m_transition == zdTransition_MoveOut) return m_transition;
  if (!m_transitionsDirty) return m_transition;
  zdTransition result = zdTransition_Inactive;
  bool decided = false;
  for (zdItem* item : m_renderOrder) {
    const zdTransition t = item->GetTransition();
    if (t == zdTransition_MoveIn || t == zdTransition_MoveOut) {
      result = t;
      decided = true;
      break;
    }
  }
  if (!decided) {
    for (zdItem* item : m_renderOrder)
      if (item->GetTransition() == zdTransition_Active) result = zdTransition_Active;
  }
  // The scan is dropped only once the items agree with the screen; an item's SetTransition marks
  // it dirty again.
  if (result == m_transition) m_transitionsDirty = false;
  return result;
}

void zdScreen::Update(float seconds) {
  if (m_transition == zdTransition_MoveIn) {
    // At speed 2 and 0.25 seconds a step, progress goes 0.5, 1.0, then 1.5, which is cut to 1 and
    // ends the move; exactly 1.0 does not end it.
    m_progress += m_inSpeed * seconds;
    if (m_progress > 1.0f) {
      m_progress = 1.0f;
      SetTransition(zdTransition_Active);
    }
  } else if (m_transition == zdTransition_MoveOut) {
    m_progress -= m_outSpeed * seconds;
    if (m_progress < 0.0f) {
      m_progress = 0.0f;
      SetTransition(zdTransition_Inactive);
    }
  }
  for (zdItem* item : m_renderOrder)
    if (item->GetTransition() != zdTransition_Inactive) item->Update(seconds);
}

void zdScreen::Render() {
  for (zdItem* item : m_renderOrder)
    if (item->GetTransition() != zdTransition_Inactive && item->IsVisible()) item->Render();
}

void zdScreen::LoadResources() {
  // This load counts beside the one a text takes on MoveIn, so its font stays after the screen
  // leaves, until UnloadResources is called.
  for (zdItem* item : m_renderOrder) item->LoadResources();
}

void zdScreen::UnloadResources() {
  for (zdItem* item : m_renderOrder) item->UnloadResources();
}

const zorString* zdScreen::FindNextValidNavigation(zdInput input, zdPlayer player, const zorString& name) {
  // A chain of disabled items that loops elsewhere ends after one step per item.
  zorString current = name;
  for (size_t steps = 0; steps <= m_renderOrder.size(); ++steps) {
    auto it = m_items.find(current);
    if (it == m_items.end()) return nullptr;
    // Returns the table's key, not the local copy, so the pointer stays good after the call.
    if (!it->second->IsDisabled()) return &it->first;
    // A disabled item is stepped over by its own answer to the same input: if B is disabled and
    // answers down with C, C is tried next. A command, or a way back to the start, gives null and
    // the focus stays.
    const char* next = it->second->ProcessInput(input, player);
    if (!next || next[0] == '$' || next[0] == '%' || next[0] == '@' || name == next) return nullptr;
    current = next;
  }
  return nullptr;
}

const char* zdScreen::ProcessInput(zdInput input, zdPlayer player) {
  if (!m_focusedItem) return nullptr;
  const char* response = m_focusedItem->ProcessInput(input, player);
  if (!response) return nullptr;
  // Texts starting with $ or % are commands for the caller. A plain name is a focus move, handled
  // here, and the caller gets null.
  if (response[0] == '$' || response[0] == '%') return response;
  if (response[0] != '@') {
    const zorString* target = FindNextValidNavigation(input, player, zorString(response));
    if (target) SetFocusedItem(*target);
    return nullptr;
  }
  static const char c_push[] = "@push;";
  if (zorString(response).compare(0, 6, c_push) != 0) return response;
  // For "@push;%Next" the current screen and focus are pushed with the wait flag and "%Next" is
  // returned; without the % that flag is not added.
  zdState state = GetState();
  const char* command = response + 6;
  if (command[0] == '%') state.SetFlags(state.GetFlags() | zdState::c_flagWait);
  if (m_system) m_system->PushState(state);
  return command;
}

qlRenderDeviceBase* zdScreen::GetDevice() const { return m_system ? m_system->GetDevice() : nullptr; }

qlTextureArchive* zdScreen::GetTextureArchive() const { return qlTextureArchive::GetInstance(); }

void zdScreen::serialiseData(bqSerialiser& s) {
  s.StringData(m_defaultFocus);
  s.Serialise(m_inSpeed);
  s.Serialise(m_outSpeed);
  s.TextNewLine();
  if (s.IsOutput()) {
    for (zdItem* item : m_renderOrder) item->Serialise(s);
    return;
  }
  while (s.Good() && !s.BlockEnded()) {
    zorString type, name;
    s.PeekBlockInfo(type, name);
    if (!s.Good()) break;
    // An item already on the screen keeps its data, and its block is passed over.
    if (GetItem(name)) {
      s.SkipBlock();
      continue;
    }
    zdItem* item = m_system ? m_system->CreateItemType(type) : nullptr;
    if (!item)
      zorFATAL("zdScreen::Serialise - item type [%s] not found in factory or out of memory, item not created\n",
               type.c_str());
    // The order matters: the key whose address Initialise takes exists only once the item is in
    // the table, and Serialise needs the parent screen to find the video-mode offset.
    AddItem(name, item);
    item->Initialise(this, &m_items.find(name)->first);
    item->Serialise(s);
  }
}
