#pragma once
// gxHeadsUpDisplay: one shown player's components, listed per HUD mode,
// placed from a screen-edge anchor and an offset, all updated every frame
// and those of the current mode drawn over the view. The manager is the
// race's one owner of the (at most two) HUDs and of the six text styles the
// components draw with. What the HUD reads from race control, the sessions,
// the race and the game's views goes through gxHudRaceLinks, which the race
// fills (tests fill it with doubles).
#include <vector>

#include "foundation/ML_Vector.h"
#include "graphics/ps2/QLX_Text2D.h"
#include "view/GX_HudComponent.h"

class gxHeadsUpDisplayConsole;
class gxHeadsUpDisplayTrackMap;
class mgRaceStandings;
class qlSceneNode;
class qlViewport;
class qlxFont;
class reCar;
class reEntrant;
class reText2D;

// ----------------------------------------------------------------------------
// What the HUD asks of the layers above it. Every entry may be null; a null
// entry answers the neutral value named beside it.
struct gxHudRaceLinks {
  int (*sessionId)();                    // 0; 10 qualifying, 20 race
  bool (*isLapLimited)();                // false
  int (*lapLimit)();                     // 0
  int (*startLocation)();                // 0; 2 is the parade lap
  bool (*isReplaying)();                 // false
  bool (*isReplayPlaying)();             // false: the race's replay manager is not playing
  int (*sessionState)();                 // 0; 1 before the start, 2 racing
  bool (*isPauseCameraOn)();             // false: the first view's racing group shows no pause camera
  bool (*showRaceRules)(reCar* car);     // false
  mgRaceStandings* (*standings)();       // null
  void (*carEvent)(int event, reCar* car);  // nothing
  bool (*hasView)(int player);           // false
  void (*setFinishRaceMode)(int player);  // the view's racing group, finish mode on
  void (*setReplayCamera)(int player);
  int (*raceType)();                     // the current meta-race's type, else 0; 3 is the attract race
  bool (*isUiActive)();                  // false
  bool (*skipPressed)();                 // button 0x80 newly down on player 1's first port; false
  bool (*inPitBay)(reCar* car);          // false
  float (*framePeriod)();                // 1/50
  // The meta-game: entrant counts (all, of a type), player options.
  int (*entrantCount)();                 // the standings' count
  int (*entrantCountOfType)(int type);   // counted in the standings
  int (*metaGameType)();                 // 1; 0 is time trial
  int (*speedUnit)(int player);          // 0 km/h, else mph
  int (*fuelOption)();                   // 0; 1 shows the fuel gauge
  bool (*brakingSuggestion)();           // false: the first entrant's "BrakingSuggestion" is 0
  // The driver's short name of an entrant ("" without one).
  const char* (*shortName)(const reEntrant* entrant);
  // The lap record of the current track; zero without one.
  reTime (*lapRecord)();
  // The default string table's text of a label (the label itself without one).
  const char* (*text)(const char* label);
  // The session, race, replay and game answers of the map and start lights.
  bool (*hasLeadingCarMarker)();                // true: the session shows the leader's dot
  const qlSceneNode* (*carModel)(const reCar* car);  // null: no model (a ghost's dot is hidden)
  reEntrant* (*leadingEntrant)();               // null: no leader (its dot is skipped)
};

extern gxHudRaceLinks g_hudRaceLinks;
// The neutral table; also reads the meta-game's and the string table's
// answers where the links above fill them.
void gxHudResetRaceLinks();

// What the HUD reads from a car's engine and set-up.
struct gxHudCarReadings {
  int gear;           // 0 neutral, -1 reverse
  float engineRPM;
  float maxRPM;
  float changeUp5;    // the fifth change-up value
  float speed;        // metres per second
  float fuel;         // remaining, 0-1
  bool automatic;
};
// Reads a car's physics; zeros without physics.
gxHudCarReadings gxHudReadCar(const reCar* car);
extern gxHudCarReadings (*g_hudReadCar)(const reCar* car);

// The car's entrant, found in the standings; null when it has none.
reEntrant* gxHudEntrantOfCar(const reCar* car);
const char* gxHudString(const char* label);
int gxHudEntrantCount();

// Configuration keys the HUD reads.
struct gxHudSettings {
  int hudVersion = 3;
  bool showDrivingAids = true;
  bool showAllLapTimes = false;
  bool enableHeadsUpDisplay = true;
  int activeViews = 1;
  int playerEntrants = 1;
};
extern gxHudSettings g_hudSettings;

// ----------------------------------------------------------------------------
// One font and style: exactly one of the two text objects is set.
class gxText2DAdaptor {
 public:
  gxText2DAdaptor() : m_qlxText(nullptr), m_reText(nullptr) {}
  ~gxText2DAdaptor();
  gxText2DAdaptor(const gxText2DAdaptor&) = delete;
  gxText2DAdaptor& operator=(const gxText2DAdaptor&) = delete;

  void SetStyle(const qlxText2DStyle& style);
  const qlxText2DStyle& GetStyle() const;
  void SetColor(const qlColor& colour);
  void SetSizeScale(float scale);
  void Render(const char* text, const mlVector2D& position, float scale);
  float GetLength(const char* text);
  qlxFont* GetFont() const { return m_font; }

  qlxText2D* m_qlxText;
  reText2D* m_reText;
  qlxFont* m_font = nullptr;
  int m_index = -1;  // the manager's entry

  // Called for every string drawn, before it is drawn.
  typedef void (*DrawObserver)(const gxText2DAdaptor& text, const char* string, const mlVector2D& position);
  static DrawObserver s_drawObserver;
};

int ModeToIndex(int mode);

class gxHeadsUpDisplay {
 public:
  enum Mode : int {
    Mode_Racing = 0x1,
    Mode_InPits = 0x2,
    Mode_Placed = 0x4,
    Mode_RaceCompleted = 0x8,
    Mode_Watching = 0x10,
    Mode_DrivenToStart = 0x20,
  };
  static constexpr int c_modeCount = 6;
  typedef gxHudLocale Locale;

  explicit gxHeadsUpDisplay(int player);
  virtual ~gxHeadsUpDisplay();
  gxHeadsUpDisplay(const gxHeadsUpDisplay&) = delete;
  gxHeadsUpDisplay& operator=(const gxHeadsUpDisplay&) = delete;

  void AddComponent(int modes, gxHeadsUpDisplayComponent* c, Locale h, Locale v, const mlVector2D& offset,
                    int index);
  void AddInternalComponent(int modes, gxHeadsUpDisplayComponent* c, Locale h, Locale v,
                            const mlVector2D& offset, int index);
  // Takes a component that is not owned off every list, before its owner
  // deletes it.
  void RemoveComponent(gxHeadsUpDisplayComponent* c);
  void SetMode(int mode) { m_pendingMode = ModeToIndex(mode); }
  int GetMode() const { return 1 << m_currentMode; }
  void SetVisibility(bool visible) { m_visible = visible; }
  bool IsVisible() const { return m_visible; }
  void SetCar(reCar* car) { m_car = car; }
  reCar* GetCar() const { return m_car; }
  void SetViewport(const qlViewport* viewport) { m_viewport = viewport; }
  const qlViewport* GetViewport() const { return m_viewport; }
  gxHeadsUpDisplayConsole* GetConsole(int i) const;
  int GetPlayer() const { return m_player; }

  void Update(float dt);
  void Render();
  void Reset();
  void UpdateSimplifiedPositions();

  const std::vector<gxHeadsUpDisplayComponent*>& GetModeList(int index) const { return m_modeLists[index]; }
  const std::vector<gxHeadsUpDisplayComponent*>& GetComponents() const { return m_all; }
  const float* GetSafeRectangle() const { return m_safe; }
  gxHeadsUpDisplayTrackMap* GetTrackMap() const { return m_trackMap; }

  // The flags' offset from the centre and bottom anchors: one player's above
  // the console and the braking sign; in split screen above the place and
  // lap panels of a half-height view. Both keep the flag and the stop-go
  // boards inside the safe rectangle.
  static const mlVector2D c_flagsOffset;
  static const mlVector2D c_flagsOffsetSplit;

 private:
  void Initialise();

  bool m_visible;
  std::vector<gxHeadsUpDisplayComponent*> m_modeLists[c_modeCount];
  std::vector<gxHeadsUpDisplayComponent*> m_owned;
  std::vector<gxHeadsUpDisplayComponent*> m_all;
  std::vector<gxHeadsUpDisplayConsole*> m_consoles;
  const qlViewport* m_viewport;
  float m_pixelScaleX, m_pixelScaleY;
  reCar* m_car;
  int m_pendingMode;
  int m_currentMode;
  float m_safe[4];
  int m_player;
  gxHeadsUpDisplayTrackMap* m_trackMap;
};

class gxHeadsUpDisplayManager {
 public:
  struct TextAttributes {
    qlxFont* font = nullptr;
    qlxText2DStyle style;
    gxText2DAdaptor text;
  };
  static constexpr int c_textCount = 6;
  static constexpr int c_maxHuds = 2;

  gxHeadsUpDisplayManager();
  ~gxHeadsUpDisplayManager();
  gxHeadsUpDisplayManager(const gxHeadsUpDisplayManager&) = delete;
  gxHeadsUpDisplayManager& operator=(const gxHeadsUpDisplayManager&) = delete;

  bool AddHeadsUpDisplay(int player);
  void Initialise();
  gxHeadsUpDisplay* GetHeadsUpDisplay(const reCar* car) const;
  gxHeadsUpDisplay* GetHeadsUpDisplayOfPlayer(int player) const { return m_huds[player]; }
  TextAttributes& GetText(int i) { return m_text[i]; }

  static gxHeadsUpDisplayManager* s_instance;

 private:
  TextAttributes m_text[c_textCount];
  gxHeadsUpDisplay* m_huds[c_maxHuds];
};

// The manager's text entry i; without a manager, one that draws nothing.
gxText2DAdaptor& gxHudFont(int i);
