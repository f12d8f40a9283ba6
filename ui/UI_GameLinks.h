#pragma once
// What the UI asks of the game above it: the race (is its session
// replaying), the heads-up display (the text object the replay prompt is
// drawn with), the demo controller (its UI settings, whether a controller is
// required, the options-items state, the play mode) and the persistence
// facade (its status and its pending message). The game installs its own
// answers once those classes exist; until then the defaults below hold (the
// demo controller's reads go to it, below the UI), and tests install
// doubles. Main thread only.
#include <cstdint>

class reText2D;

class uiGameLinks {
 public:
  virtual ~uiGameLinks() {}
  // The race's current session is replaying; false without a race.
  virtual bool IsReplaying() { return false; }
  // The first heads-up display's text object; null without one.
  virtual reText2D* GetHeadsUpText() { return nullptr; }
  // The demo controller's default UI settings: the track and the demo UI value.
  virtual void SetDefaultUISettings(int32_t* track, int32_t* demoUISetting);
  virtual void SetControllerRequired(bool required);
  virtual bool IsControllerRequired();
  // Whether the cancel and back prompts are shown.
  virtual bool GetOptionsItemsState();
  // The race game's two-player menu flag goes off.
  virtual void ClearTwoPlayerMenuFlag() {}
  // The demo disc's play mode: 0 playable, 1 attract.
  virtual int32_t GetPlayMode();

  // The installed links, or the defaults; null puts the defaults back.
  static uiGameLinks& Get();
  static void Install(uiGameLinks* links);
};

// The two persistence reads of the UI: the facade's status (0 idle,
// 1 loading, 2 saving) and its pending UI message (read once, then 0). Both
// are 0 without a facade. Tests script them through the two pointers.
struct uiPersistenceReader {
  static int32_t (*s_getStatus)();
  static int32_t (*s_getUIMessage)();
  static int32_t FacadeStatus();
  static int32_t FacadeUIMessage();
  // Back to the facade's.
  static void Reset();
  static int32_t GetStatus() { return s_getStatus(); }
  static int32_t GetUIMessage() { return s_getUIMessage(); }
};
