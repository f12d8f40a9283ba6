/*
 * Holds the state that screen items share: flags, focus, place in the transition cycle and a count
 * of resource loads. The screen drives an item through SetTransition, whose hooks derived classes
 * override. Flags and focus affect each other: losing the active flag gives up the focus, and
 * gaining the focus rewrites the flags.
 */
#include "ui/ZD_Item.h"

#include "datadict/TJ_Data.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Vector.h"
#include "ui/ZD_System.h"

const char* const zdItem::Type = "Item";

zdItem::zdItem()
    : m_tjObject(nullptr),
      m_parentScreen(nullptr),
      m_name(nullptr),
      m_focused(false),
      m_flags(c_flagVisible),
      m_transition(zdTransition_Inactive),
      m_resourceCount(0) {}

zdItem::~zdItem() {}

const zorString& zdItem::GetName() const { return m_name ? *m_name : zorEmptyString; }

void zdItem::GetVersion(zorString& version) const { addVersionNumberToString(version, c_version); }

bool zdItem::serialiseCheck(zorString& version) { return serialiseCheckTest(version, c_version); }

// Both pointers are borrowed. The screen passes the address of its table's key as the name, so
// that entry must outlive the item.
void zdItem::Initialise(zdScreen* screen, const zorString* name) {
  m_parentScreen = screen;
  m_name = name;
}

void zdItem::TrumelToZandor() {
  m_flags = 0;
  const int value = GetTjData(m_tjObject, "m_Flag").GetDataEnum();
  SetFlags(value == 0 ? c_flagVisible | c_flagActive : value == 1 ? c_flagDisabled : c_flagVisible);
}

// Hidden or disabled items cannot be active: 7 (all three flags) is stored as 5, and 2 alone as 0.
void zdItem::SetFlags(int flags) {
  if (!(flags & c_flagVisible)) flags &= ~c_flagActive;
  if (flags & c_flagDisabled) flags &= ~c_flagActive;
  if (!(flags & c_flagActive) && m_focused) {
    if (m_parentScreen) m_parentScreen->SetFocusedItem(m_parentScreen->GetDefaultFocusedItemName());
    m_focused = false;
  }
  if (flags & c_flagActive) flags |= c_flagVisible;
  m_flags = flags;
}

void zdItem::SetFocused(bool focused) {
  m_focused = focused;
  if (focused) m_flags = (m_flags | c_flagVisible | c_flagActive) & ~c_flagDisabled;
}

// True only when the count goes from 0 to 1. Derived classes fetch on that and release when
// UnloadResources returns true, so loads and unloads must pair.
bool zdItem::LoadResources() { return m_resourceCount++ == 0; }

bool zdItem::UnloadResources() { return --m_resourceCount == 0; }

void zdItem::SetTransition(zdTransition target) {
  if (target == m_transition) return;
  if (m_parentScreen) m_parentScreen->SetTransitionDirty();
  const zdTransition predecessor = zdTransitionPredecessor(target);
  // Missed states are entered recursively so that their hooks still run: Active to Inactive runs
  // the MoveOut hook first.
  if (m_transition != predecessor) SetTransition(predecessor);
  // Stored before the hook runs, because a hook may itself ask for the next state, as zdItemText's
  // MoveIn does.
  m_transition = target;
  switch (target) {
    case zdTransition_Inactive: ExecTransition_Inactive(); break;
    case zdTransition_MoveIn: ExecTransition_MoveIn(); break;
    case zdTransition_Active: ExecTransition_Active(); break;
    case zdTransition_MoveOut: ExecTransition_MoveOut(); break;
  }
}

void zdItem::serialiseData(bqSerialiser& s) {
  if (s.IsBinary()) {
    s.Serialise(m_flags);
  } else {
    zorString words;
    if (s.IsOutput()) {
      if (m_flags & c_flagActive) words += "active ";
      if (m_flags & c_flagVisible) words += "visible ";
      if (m_flags & c_flagDisabled) words += "disabled ";
    }
    s.StringData(words);
    if (s.IsInput()) {
      int32_t flags = 0;
      if (words.find("active") != zorString::npos) flags |= c_flagActive;
      if (words.find("visible") != zorString::npos) flags |= c_flagVisible;
      if (words.find("disabled") != zorString::npos) flags |= c_flagDisabled;
      m_flags = flags;
    }
  }
  s.TextNewLine();
}

void zdItem::serialisePoint(bqSerialiser& s, float& x, float& y) {
  mlVector2D offset(0.0f, 0.0f);
  if (m_parentScreen && m_parentScreen->GetParentSystem())
    m_parentScreen->GetParentSystem()->GetVideoModeOffset(offset);
  // Works on copies, so writing leaves the caller's position alone: with an offset of 16, x 100 is
  // written as 116 and read back as 100.
  float fx = x, fy = y;
  if (s.IsOutput()) {
    fx += offset.x;
    fy += offset.y;
  }
  s.Serialise(fx);
  s.Serialise(fy);
  if (s.IsInput()) {
    x = fx - offset.x;
    y = fy - offset.y;
  }
}
