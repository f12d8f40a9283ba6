#pragma once
// zdScreen: one page of the interface: named items in a render order, one
// of them focused, a transition state with a progress fraction that moves
// the screen in and out at its own speeds, and the command texts its items
// answer to input ("$" / "%" + screen, "@push;" + command, "@pop", "@exit",
// or the name of an item of the screen to focus).
// zdState: a return point on the system's state stack.
#include <cstdint>
#include <deque>
#include <map>

#include "ui/ZD_SerialSupport.h"

class qlRenderDeviceBase;
class qlTextureArchive;
class zdItem;
class zdSystem;
template <class T>
class zdFactory;

enum zdTransition : int32_t {
  zdTransition_Inactive = 0,
  zdTransition_MoveIn = 1,
  zdTransition_Active = 2,
  zdTransition_MoveOut = 3,
};
// The state before a state in the cycle 0, 1, 2, 3, 0.
inline zdTransition zdTransitionPredecessor(zdTransition t) { return zdTransition((int(t) + 3) & 3); }

enum zdInput : int32_t {
  zdInput_None = 0,
  zdInput_Up = 1,
  zdInput_Down = 2,
  zdInput_Left = 3,
  zdInput_Right = 4,
  zdInput_Select = 5,
  zdInput_Cancel = 6,
};
enum zdPlayer : int32_t { zdPlayer_None = 0, zdPlayer_1 = 1, zdPlayer_2 = 2, zdPlayer_3 = 3, zdPlayer_4 = 4 };

class zdState {
 public:
  enum : int32_t { c_flagWait = 1 };
  zdState() : m_flags(0) {}
  zdState(const zorString& screen, const zorString& item) : m_flags(0), m_returnScreen(screen), m_focusedItem(item) {}
  zdState(const zdState&) = default;
  zdState& operator=(const zdState&) = default;

  const zorString& GetReturnScreenName() const { return m_returnScreen; }
  const zorString& GetFocusedItemName() const { return m_focusedItem; }
  int32_t GetFlags() const { return m_flags; }
  void SetFlags(int32_t flags) { m_flags = flags; }

 private:
  int32_t m_flags;
  zorString m_returnScreen;
  zorString m_focusedItem;
};

class zdScreen : public zdSerialSupport {
 public:
  static const char* const Type;  // "Screen"
  static const int c_version = 2;
  typedef bool (*ItemCallback)(zdItem* item, void* context);
  typedef bool (zdScreen::*ItemMemberCallback)(zdItem* item, void* context);

  zdScreen();
  // Deletes every item it holds, each once.
  ~zdScreen() override;

  const zorString& GetName() const override;
  const char* GetType() const override { return Type; }
  void GetVersion(zorString& version) const override;
  tjObject* GetTjObject() const override { return m_tjObject; }
  void TrumelToZandor() override;
  bool serialiseCheck(zorString& version) override;
  void serialiseData(bqSerialiser& s) override;

  virtual void ExecTransition_MoveIn() {}
  virtual void ExecTransition_Active() {}
  virtual void ExecTransition_MoveOut() {}
  virtual void ExecTransition_Inactive() {}
  // The state the system and the input glue see: a moving item's state
  // while any item still moves (below).
  virtual zdTransition GetTransitionMode();
  virtual void LoadResources();
  virtual void UnloadResources();
  virtual void Update(float seconds);
  virtual void Render();
  virtual const char* ProcessInput(zdInput input, zdPlayer player);
  virtual zdState GetState();
  virtual void RestoreState(const zdState& state);
  virtual void SetTjobject(tjObject* object) { m_tjObject = object; }

  void Initialise(zdSystem* system, const zorString* name);
  // Appends to the render order; a name already present keeps its first
  // item in the table (the new one is still drawn and deleted with the screen).
  void AddItem(const zorString& name, zdItem* item);
  zdItem* GetItem(const zorString& name) const;
  zdItem* GetItem(const char* name) const;
  void ForEachItem(ItemCallback callback, void* context);
  void ForEachItem(ItemMemberCallback callback, void* context);
  bool ChangeItemRenderOrder(const zorString& name, bool toBack);
  void SetFocusedItem(const zorString& name);
  void SetFocusedItem(const char* name);
  void SetFocusedItemDefault() { SetFocusedItem(m_defaultFocus); }
  const zorString& GetDefaultFocusedItemName() const { return m_defaultFocus; }
  zdItem* GetFocusedItem() const { return m_focusedItem; }

  void SetTransition(zdTransition target);
  zdTransition GetTransitionState() const { return m_transition; }
  float GetTransitionFraction() const { return m_progress; }
  void SetTransitionDirty() { m_transitionsDirty = true; }
  bool IsTransitionDirty() const { return m_transitionsDirty; }
  float GetTransInSpeed() const { return m_inSpeed; }
  float GetTransOutSpeed() const { return m_outSpeed; }

  zdSystem* GetParentSystem() const { return m_system; }
  qlRenderDeviceBase* GetDevice() const;
  qlTextureArchive* GetTextureArchive() const;
  const std::deque<zdItem*>& GetRenderOrder() const { return m_renderOrder; }
  const std::map<zorString, zdItem*>& GetItems() const { return m_items; }

  // The name a navigation response leads to, skipping disabled items;
  // null when the chain ends in nothing, a command or where it started.
  const zorString* FindNextValidNavigation(zdInput input, zdPlayer player, const zorString& name);

 protected:
  tjObject* m_tjObject;
  zdSystem* m_system;
  const zorString* m_name;
  std::map<zorString, zdItem*> m_items;
  std::deque<zdItem*> m_renderOrder;
  zdItem* m_focusedItem;
  zorString m_defaultFocus;
  float m_inSpeed;
  float m_outSpeed;
  float m_progress;
  zdTransition m_transition;
  bool m_transitionsDirty;

 private:
  zdScreen(const zdScreen&) = delete;
  zdScreen& operator=(const zdScreen&) = delete;
  void SetItemsTransition(zdTransition target);
};

void AddFactoryMethod_zdScreen(zdFactory<zdScreen>& factory);
