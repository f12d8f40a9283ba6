/*
 * Builds screens and their items from layout databases or serialised blocks, moves between the
 * screens, and updates and draws them. Both loaders create through the factories, enter the screen
 * in m_screens and then initialise it with a pointer to its map key. GoToScreen and PopState start
 * a change through activateScreen; one that has to wait is parked in m_pendingScreen and finished
 * by Update once the old screen is inactive.
 */
#include "ui/ZD_System.h"

#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Object.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "ui/ZD_Item.h"

const char* const zdSystem::Type = "UISystem";
const char* const zdSystem::m_Include = "Includes";

namespace {

// Whether the object's type or one of its template's ancestors is the named type.
bool TypeChainHas(const tjObject* object, const char* type) {
  // The walk starts at the object's own type and goes up its parents; guard ends it should the
  // chain loop back on itself.
  int guard = 0;
  for (const tjObject* t = tjDictionaryManager::GetObject(object->GetTypeName()); t && guard <= tjObject::c_maxParentChain;
       t = t->GetParent(), ++guard)
    if (t->GetTypeName() == type) return true;
  return false;
}

}  // namespace

zdSystem::zdSystem(zdFactory<zdItem>* items, zdFactory<zdScreen>* screens)
    : m_itemFactory(items),
      m_screenFactory(screens),
      m_database(new tjDatabase),
      m_activeScreen(nullptr),
      m_pendingScreen(nullptr),
      m_elapsedTime(0.0f),
      m_device(nullptr),
      m_videoModeOffset(0.0f, 0.0f) {}

zdSystem::~zdSystem() {
  DeleteAllScreens();
  delete m_database;
}

void zdSystem::GetVersion(zorString& version) const { addVersionNumberToString(version, c_version); }

bool zdSystem::serialiseCheck(zorString& version) { return serialiseCheckTest(version, c_version); }

zdItem* zdSystem::CreateItemType(const zorString& type) { return m_itemFactory ? m_itemFactory->Create(type) : nullptr; }

zdScreen* zdSystem::CreateScreenType(const zorString& type) {
  return m_screenFactory ? m_screenFactory->Create(type) : nullptr;
}

zdScreen* zdSystem::GetScreen(const zorString& name) const {
  auto it = m_screens.find(name);
  return it == m_screens.end() ? nullptr : it->second;
}

bool zdSystem::AddScreen(const zorString& name, zdScreen* screen) { return m_screens.insert({name, screen}).second; }

bool zdSystem::IsInactive() const {
  // A parked screen means that a change is still under way, whatever the active screen's mode.
  if (m_pendingScreen) return false;
  return !m_activeScreen || m_activeScreen->GetTransitionMode() == zdTransition_Inactive;
}

bool zdSystem::GoToScreen(const zorString& name, bool wait) {
  zdScreen* screen = GetScreen(name);
  if (!screen) return false;
  // While the active screen shows or moves, in or out, asking for it again is refused; once
  // inactive it can be started again.
  if (screen == m_activeScreen && screen->GetTransitionMode() != zdTransition_Inactive) return false;
  if (wait && m_activeScreen) {
    activateScreen(screen, true);
    return true;
  }
  // An immediate change overrides one that was waiting; otherwise Update would later switch to the
  // older choice.
  m_pendingScreen = nullptr;
  activateScreen(screen, false);
  return true;
}

// Without wait the old screen moves out while the new one moves in. With wait the new one is only
// noted, unless the old one is already inactive, in which case it starts at once.
void zdSystem::activateScreen(zdScreen* screen, bool wait) {
  if (m_activeScreen) {
    if (m_activeScreen->GetTransitionMode() != zdTransition_Inactive)
      m_activeScreen->SetTransition(zdTransition_MoveOut);
    if (wait && m_activeScreen->GetTransitionMode() != zdTransition_Inactive) {
      m_pendingScreen = screen;
      return;
    }
  }
  screen->SetTransition(zdTransition_MoveIn);
  m_activeScreen = screen;
}

// The return point is popped last, so if GoToScreen refuses, it stays on the stack for another
// try. When its screen is already the active one, only the saved state is restored, with no
// transition.
void zdSystem::PopState() {
  if (m_states.empty()) return;
  const zdState state = m_states.back();
  const zorString& active = m_activeScreen ? m_activeScreen->GetName() : zorEmptyString;
  if (state.GetReturnScreenName() != active &&
      !GoToScreen(state.GetReturnScreenName(), (state.GetFlags() & zdState::c_flagWait) != 0))
    return;
  if (zdScreen* screen = GetScreen(state.GetReturnScreenName())) screen->RestoreState(state);
  m_states.pop_back();
}

void zdSystem::Update(float seconds) {
  m_elapsedTime += seconds;
  for (auto& entry : m_screens)
    if (entry.second->GetTransitionState() != zdTransition_Inactive) entry.second->Update(seconds);
  if (m_pendingScreen && m_activeScreen && m_activeScreen->GetTransitionMode() == zdTransition_Inactive) {
    // With no active screen, activateScreen goes straight to the move in.
    m_activeScreen = nullptr;
    activateScreen(m_pendingScreen, false);
    // The loop above skips inactive screens, so a screen woken just now gets this frame's time
    // here.
    m_activeScreen->Update(seconds);
    m_pendingScreen = nullptr;
  }
}

void zdSystem::Render() {
  for (auto& entry : m_screens)
    if (entry.second->GetTransitionMode() != zdTransition_Inactive) entry.second->Render();
}

void zdSystem::LoadResources() {
  for (auto& entry : m_screens) entry.second->LoadResources();
}

void zdSystem::UnloadResources() {
  for (auto& entry : m_screens) entry.second->UnloadResources();
}

void zdSystem::Shutdown(bool immediate) {
  for (auto& entry : m_screens) entry.second->SetTransition(immediate ? zdTransition_Inactive : zdTransition_MoveOut);
}

void zdSystem::ForEachScreen(ScreenCallback callback, void* context) {
  // A callback that returns false ends the walk. It must not call DeleteAllScreens, which would
  // clear the map being walked.
  for (auto& entry : m_screens)
    if (!callback(entry.second, context)) return;
}

void zdSystem::ForEachScreen(ScreenMemberCallback callback, void* context) {
  for (auto& entry : m_screens)
    if (!(this->*callback)(entry.second, context)) return;
}

void zdSystem::RefreshAllTextFromLabels() {
  for (auto& entry : m_screens)
    for (zdItem* item : entry.second->GetRenderOrder())
      if (const zorString* label = item->GetTextLabel()) {
        // The copy keeps SetTextLabel from being handed a reference to a string that it may be
        // replacing.
        const zorString copy = *label;
        item->SetTextLabel(copy);
      }
}

// Screens are built in a first pass and items in a second, so an item may stand before its screen
// in the database. The layout objects serve only during the build and are deleted at the end.
bool zdSystem::LoadTrumelDBFile(const zorString& fileName, bool removeDictionaries) {
  if (!m_database->Open(fileName, true)) return false;
  for (tjObject* o = m_database->GetFirstObject(); o; o = m_database->GetNextObject()) {
    if (!TypeChainHas(o, "Screen")) continue;
    const zorString name = GetTjData(o, "m_Name").GetDataString();
    zdScreen* screen = CreateScreenType(o->GetTypeName());
    if (!screen) zorFATAL("newscreen expected but not created from object %s.\n", o->GetTypeName().c_str());
    // Items that name the left-out screen go to the one already holding the name, since the second
    // pass looks parents up by name.
    if (GetScreen(name)) {
      zorTraceOutput("[UI] %s: a second screen \"%s\" is left out\n", fileName.c_str(), name.c_str());
      delete screen;
      continue;
    }
    screen->SetTjobject(o);
    screen->TrumelToZandor();
    AddScreen(name, screen);
    // Map entries do not move, so the pointer to the key holds for as long as the entry does.
    // AddScreen has to come first, or find has no entry to give.
    screen->Initialise(this, &m_screens.find(name)->first);
  }
  for (tjObject* o = m_database->GetFirstObject(); o; o = m_database->GetNextObject()) {
    if (!TypeChainHas(o, "Item")) continue;
    const zorString name = GetTjData(o, "m_Name").GetDataString();
    const zorString parentName = GetTjData(o, "Parent_Screen_Name").GetDataString();
    zdScreen* parent = GetScreen(parentName);
    if (!parent)
      zorFATAL("zdSystem::LoadTrumelDBFile - item \"%s\" names no screen \"%s\" in %s\n", name.c_str(),
               parentName.c_str(), fileName.c_str());
    zdItem* item = CreateItemType(o->GetTypeName());
    if (!item) zorFATAL("newitem expected but not created from object %s.\n", o->GetTypeName().c_str());
    if (parent->GetItem(name)) {
      zorTraceOutput("[UI] %s: a second item \"%s\" of screen \"%s\" is left out\n", fileName.c_str(), name.c_str(),
                     parentName.c_str());
      delete item;
      continue;
    }
    item->SetTjobject(o);
    item->TrumelToZandor();
    item->SetTjobject(nullptr);
    parent->AddItem(name, item);
    item->Initialise(parent, &parent->GetItems().find(name)->first);
  }
  // The layout objects are deleted just below, so no screen may keep its pointer to one.
  for (auto& entry : m_screens) entry.second->SetTjobject(nullptr);
  m_database->Close();
  for (tjObject* o = m_database->GetFirstObject(); o; o = m_database->GetNextObject()) delete o;
  m_database->RemoveAllObjects();
  if (removeDictionaries) tjDictionaryManager::RemoveAllDictionaries();
  return true;
}

void zdSystem::DeleteAllScreens() {
  m_states.clear();
  // Screens point to their names in the map's keys, so they are deleted before the map is cleared.
  for (auto& entry : m_screens) delete entry.second;
  m_screens.clear();
  m_activeScreen = nullptr;
  m_pendingScreen = nullptr;
}

qlTextureArchive* zdSystem::GetTextureArchive() const { return qlTextureArchive::GetInstance(); }

void zdSystem::serialiseData(bqSerialiser& s) {
  if (s.IsOutput()) {
    for (auto& entry : m_screens) entry.second->Serialise(s);
    return;
  }
  while (s.Good() && !s.BlockEnded()) {
    zorString type, name;
    s.PeekBlockInfo(type, name);
    // A failed peek gives no usable type, and going on would end in the fatal error below.
    if (!s.Good()) break;
    if (GetScreen(name)) {
      // Peeking does not consume the block, so without the skip the loop would meet the same one
      // again.
      s.SkipBlock();
      continue;
    }
    zdScreen* screen = CreateScreenType(type);
    if (!screen)
      zorFATAL(
          "zdSystem::Serialise - screen type \"%s\" not found in factory or out of memory, screen not created\n",
          type.c_str());
    AddScreen(name, screen);
    screen->Initialise(this, &m_screens.find(name)->first);
    screen->Serialise(s);
  }
}
