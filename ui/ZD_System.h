#pragma once
// zdSystem: the UI library's system. It owns the screens by name (their
// order is the update and render order), creates screens and items through
// the factories it is given, builds them from layout databases, keeps the
// active and a pending screen and the stack of return points.
#include <map>
#include <vector>

#include "foundation/ML_Vector.h"
#include "ui/ZD_Factory.h"
#include "ui/ZD_Screen.h"
#include "ui/ZD_SerialSupport.h"

class qlRenderDeviceBase;
class qlTextureArchive;
class tjDatabase;
class zdItem;

class zdSystem : public zdSerialSupport {
 public:
  static const char* const Type;       // "UISystem"
  static const char* const m_Include;  // "Includes"
  static const int c_version = 1;
  typedef bool (*ScreenCallback)(zdScreen* screen, void* context);
  typedef bool (zdSystem::*ScreenMemberCallback)(zdScreen* screen, void* context);

  zdSystem(zdFactory<zdItem>* items, zdFactory<zdScreen>* screens);
  ~zdSystem() override;

  const char* GetType() const override { return Type; }
  void GetVersion(zorString& version) const override;
  bool serialiseCheck(zorString& version) override;
  void serialiseData(bqSerialiser& s) override;
  virtual const char* GetInclude() const { return m_Include; }

  zdItem* CreateItemType(const zorString& type);
  zdScreen* CreateScreenType(const zorString& type);
  zdScreen* GetScreen(const zorString& name) const;
  // False (and nothing stored) when the name is taken.
  bool AddScreen(const zorString& name, zdScreen* screen);
  bool GoToScreen(const zorString& name, bool wait);
  zdScreen* GetActiveScreen() const { return m_activeScreen; }
  zdScreen* GetPendingScreen() const { return m_pendingScreen; }
  bool IsInactive() const;
  void PushState(const zdState& state) { m_states.push_back(state); }
  void PopState();
  // Forgets every return point without going anywhere.
  void FlushStates() { m_states.clear(); }
  // Forgets the active screen without moving it.
  void SetActiveScreenNull() { m_activeScreen = nullptr; }
  const std::vector<zdState>& GetStates() const { return m_states; }

  void Update(float seconds);
  void Render();
  void LoadResources();
  void UnloadResources();
  void Shutdown(bool immediate);
  void ForEachScreen(ScreenCallback callback, void* context);
  void ForEachScreen(ScreenMemberCallback callback, void* context);
  void RefreshAllTextFromLabels();

  // Builds screens and items from a layout database; false when it cannot
  // be opened. A screen or item of a name already taken is refused (with a
  // trace warning); an item naming no screen is a fatal data error.
  bool LoadTrumelDBFile(const zorString& fileName, bool removeDictionaries);
  void DeleteAllScreens();

  void SetDevice(qlRenderDeviceBase* device) { m_device = device; }
  qlRenderDeviceBase* GetDevice() const { return m_device; }
  qlTextureArchive* GetTextureArchive() const;
  void GetVideoModeOffset(mlVector2D& offset) const { offset = m_videoModeOffset; }
  float GetElapsedTime() const { return m_elapsedTime; }
  const std::map<zorString, zdScreen*>& GetScreens() const { return m_screens; }

 private:
  zdSystem(const zdSystem&) = delete;
  zdSystem& operator=(const zdSystem&) = delete;
  void activateScreen(zdScreen* screen, bool wait);

  std::map<zorString, zdScreen*> m_screens;
  zdFactory<zdItem>* m_itemFactory;
  zdFactory<zdScreen>* m_screenFactory;
  tjDatabase* m_database;
  std::vector<zdState> m_states;
  zdScreen* m_activeScreen;
  zdScreen* m_pendingScreen;
  float m_elapsedTime;
  qlRenderDeviceBase* m_device;
  mlVector2D m_videoModeOffset;
};
