/*
 * Every answer and record lives in one process-wide state object, because the doubles are plain
 * functions with no argument that could lead them to the fixture. SetUp resets that state, points
 * the race links at the doubles, and installs the recording device and the text observer. The code
 * under test then asks through the links and draws through the device, and a test checks what has
 * gathered in the vectors. A derived fixture must run the base SetUp before changing a link or an
 * answer, since the base resets both, and the base TearDown after its own clean-up.
 */
#pragma once
// A HUD world for tests: a recording render device, the simulation clock,
// the HUD manager (its fonts empty: no font files here), a field of cars
// with race statuses in standings, and the race links answered by doubles
// whose answers the test sets. Every global it touches is put back.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Viewport.h"
#include "race/CO_CarRaceStatus.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/GX_HeadsUpDisplayConsole.h"

struct HudDrawn {
  int font;
  std::string text;
  float x, y;
  qlColor colour;
  float size = 0.0f;  // the style's size scale
};

// The corners are stored with the coordinate mapping undone, so tests compare them with the
// numbers the drawing code passed in.
struct HudTriangle {
  qlScreenVertex v[3];
};

struct HudRect {
  qlScreenVertex a, b;
  // Whatever was bound to stage 0 when the rectangle was drawn, or null if nothing was; not owned.
  const qlTexture* texture;
};

// What the doubles answer and what they were told.
struct HudTestState {
  int session = 20;
  bool lapLimited = true;
  int lapLimit = 5;
  // The start-light tests use 1 for the garage, 2 for a rolling start and 3 for the grid; the
  // default 0 is none of these.
  int startLocation = 0;
  bool replaying = false;
  bool rules = true;
  int raceType = 0;
  bool uiActive = false;
  bool skip = false;
  bool inPitBay = false;
  int metaGameType = 1;
  int speedUnit = 0;
  int fuel = 0;
  bool braking = false;
  reTime record;
  int views = 1;
  // Both kinds share one list, so a test can also check their order against each other.
  std::vector<std::string> calls;  // events and camera moves
  // A label without an entry is answered with the label itself, so a test fills in only the texts
  // it cares about.
  std::map<std::string, std::string> texts;
  std::map<const reEntrant*, std::string> names;
  gxHudCarReadings readings = {};
  mgRaceStandings* standings = nullptr;
  std::vector<HudDrawn> drawn;
};

// A static inside an inline function is one object for the whole program, so every test source
// that includes this header sees the same state.
inline HudTestState& HudState() {
  static HudTestState s;
  return s;
}

class HudDevice : public qlRenderDeviceBase {
 public:
  std::map<int, int> states;
  std::vector<std::string> log;
  std::vector<HudTriangle> triangles;
  std::vector<HudRect> rects;
  qlDeviceViewport viewport;
  const qlTexture* bound = nullptr;

  HudDevice() {
    viewport.width = 640;
    viewport.height = 448;
  }
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo m;
    m.width = 640;
    m.height = 448;
    return m;
  }
  void SetViewport(const qlDeviceViewport& v) override { viewport = v; }
  void GetViewport(qlDeviceViewport& v) override { v = viewport; }
  // A state that was never set reads as 0, because the map's index operator inserts a zero entry.
  int GetRenderState(qlRenderState s) override { return states[int(s)]; }
  // Keeps the latest value for reading back and also logs the change as text, such as "state 7=1",
  // so that the order of changes can be checked.
  void SetRenderState(qlRenderState s, int v) override {
    states[int(s)] = v;
    log.push_back("state " + std::to_string(int(s)) + "=" + std::to_string(v));
  }
  void SetTexture(int stage, const qlTexture* t) override {
    // The base class still gets the call, so whatever it tracks for each stage stays in step; only
    // stage 0 is remembered here.
    qlRenderDeviceBase::SetTexture(stage, t);
    if (stage == 0) bound = t;
  }
  void RenderTriangle2D(const qlScreenVertex& a, const qlScreenVertex& b, const qlScreenVertex& c) override {
    triangles.push_back(HudTriangle{{Unmapped(a), Unmapped(b), Unmapped(c)}});
  }
  void RenderRect(const qlScreenVertex& a, const qlScreenVertex& b) override {
    rects.push_back(HudRect{Unmapped(a), Unmapped(b), bound});
  }
  // Back in the caller's units.
  static qlScreenVertex Unmapped(qlScreenVertex v) {
    // Inverts scale-then-offset: with a scale of 2 and an offset of 10, a drawn x of 50 goes back
    // to 20. It reads the mapping in force now, so it has to run during the draw call, before the
    // mapping changes. The scales must not be zero.
    float sx, sy, ox, oy;
    qlImmediate::GetCoordinateMapping(&sx, &sy, &ox, &oy);
    v.x = (v.x - ox) / sx;
    v.y = (v.y - oy) / sy;
    return v;
  }
};

// A texture of a given size that needs no file.
class HudTexture : public qlTexture {
 public:
  HudTexture(const char* name, int w, int h) : qlTexture(name, name), m_w(w), m_h(h) {}
  int GetWidth() const override { return m_w; }
  int GetHeight() const override { return m_h; }
  int m_w, m_h;
};

namespace hudlinks {
inline int Session() { return HudState().session; }
inline bool LapLimited() { return HudState().lapLimited; }
inline int LapLimit() { return HudState().lapLimit; }
inline int Start() { return HudState().startLocation; }
inline bool Replaying() { return HudState().replaying; }
inline bool Rules(reCar*) { return HudState().rules; }
inline mgRaceStandings* Standings() { return HudState().standings; }
inline void Event(int e, reCar*) { HudState().calls.push_back("event " + std::to_string(e)); }
inline bool HasView(int p) { return p == 0; }
inline void Finish(int p) { HudState().calls.push_back("finish mode " + std::to_string(p)); }
inline void Replay(int p) { HudState().calls.push_back("replay camera " + std::to_string(p)); }
inline int RaceType() { return HudState().raceType; }
inline bool Ui() { return HudState().uiActive; }
inline bool Skip() { return HudState().skip; }
inline bool PitBay(reCar*) { return HudState().inPitBay; }
// Equals the clock's tick duration and the step used by Tick, so that time runs the same by all
// three.
inline float Period() { return 0.02f; }
inline int MetaType() { return HudState().metaGameType; }
inline int Unit(int) { return HudState().speedUnit; }
inline int Fuel() { return HudState().fuel; }
inline bool Braking() { return HudState().braking; }
// The pointer leads into the map's own string, so it holds only until that entry is changed or the
// state is reset. An unknown entrant has an empty name.
inline const char* Name(const reEntrant* e) {
  auto it = HudState().names.find(e);
  return it == HudState().names.end() ? "" : it->second.c_str();
}
inline reTime Record() { return HudState().record; }
inline const char* Text(const char* label) {
  auto it = HudState().texts.find(label);
  return it == HudState().texts.end() ? label : it->second.c_str();
}
inline gxHudCarReadings Read(const reCar*) { return HudState().readings; }
inline void Observe(const gxText2DAdaptor& t, const char* s, const mlVector2D& p) {
  HudState().drawn.push_back(HudDrawn{t.m_index, s, p.x, p.y, t.GetStyle().GetColor(), t.GetStyle().GetSizeScale()});
}
}  // namespace hudlinks

class HudWorld : public ::testing::Test {
 protected:
  static constexpr int c_cars = 4;

  void SetUp() override {
    // Taken before the entrants below are given their ids, so TearDown can put back the list as it
    // was.
    m_savedIds = reEntrant::s_idList;
    HudState() = HudTestState();
    // Back to the defaults first, so that a link not assigned below cannot keep a double from an
    // earlier test.
    gxHudResetRaceLinks();
    g_hudSettings = gxHudSettings();
    gxHudRaceLinks& l = g_hudRaceLinks;
    l.sessionId = hudlinks::Session;
    l.isLapLimited = hudlinks::LapLimited;
    l.lapLimit = hudlinks::LapLimit;
    l.startLocation = hudlinks::Start;
    l.isReplaying = hudlinks::Replaying;
    l.showRaceRules = hudlinks::Rules;
    l.standings = hudlinks::Standings;
    l.carEvent = hudlinks::Event;
    l.hasView = hudlinks::HasView;
    l.setFinishRaceMode = hudlinks::Finish;
    l.setReplayCamera = hudlinks::Replay;
    l.raceType = hudlinks::RaceType;
    l.isUiActive = hudlinks::Ui;
    l.skipPressed = hudlinks::Skip;
    l.inPitBay = hudlinks::PitBay;
    l.framePeriod = hudlinks::Period;
    l.metaGameType = hudlinks::MetaType;
    l.speedUnit = hudlinks::Unit;
    l.fuelOption = hudlinks::Fuel;
    l.brakingSuggestion = hudlinks::Braking;
    l.shortName = hudlinks::Name;
    l.lapRecord = hudlinks::Record;
    l.text = hudlinks::Text;
    g_hudReadCar = hudlinks::Read;
    gxText2DAdaptor::s_drawObserver = hudlinks::Observe;
    qlImmediate::SetDevice(&m_device);
    m_clock.reset(new reSimulationTime);
    m_clock->SetTickDuration(0.02f);
    m_manager.reset(new gxHeadsUpDisplayManager);
    for (int i = 0; i < c_cars; ++i) {
      // Entrant 0 is the one player, on input port 1; the other three are computer cars without a
      // port.
      m_entrants[i].SetType(i == 0 ? reEntrant::Type_Player : reEntrant::Type_AI);
      m_entrants[i].SetInputPortID(i == 0 ? 1 : -1);
      m_entrants[i].SetID(i);
      m_entrants[i].SetCar(&m_cars[i]);
      coAttachCarRaceStatus(&m_cars[i], &m_status[i]);
      m_standings.Add(&m_entrants[i]);
    }
    // Has to come after the state reset above, which sets this pointer to null.
    HudState().standings = &m_standings;
    m_viewport.SetScreenRect(qlDeviceRect{0.0f, 0.0f, 640.0f, 448.0f});
  }

  void TearDown() override {
    // The manager goes first, while the device, the links and the cars it was given are still in
    // place.
    m_manager.reset();
    m_clock.reset();
    qlImmediate::SetDevice(nullptr);
    gxText2DAdaptor::s_drawObserver = nullptr;
    gxHudResetRaceLinks();
    g_hudSettings = gxHudSettings();
    // The ids are released before the saved list overwrites whatever the test left there.
    for (int i = 0; i < c_cars; ++i) m_entrants[i].ReleaseID();
    reEntrant::s_idList = m_savedIds;
    HudState() = HudTestState();
  }

  // The player's HUD over the 640 x 448 view, placed.
  gxHeadsUpDisplay* MakeHud(int player = 0) {
    m_manager->AddHeadsUpDisplay(player);
    gxHeadsUpDisplay* hud = m_manager->GetHeadsUpDisplayOfPlayer(player);
    // The viewport and the car are set before Initialise, so that it runs with both known.
    hud->SetViewport(&m_viewport);
    hud->SetCar(&m_cars[0]);
    m_manager->Initialise();
    return hud;
  }

  void Tick(float seconds) {
    // The small margin keeps float error from adding a step: 0.1 seconds gives five ticks. A part
    // step rounds up, so 0.03 gives two, and 0 gives none.
    for (float t = 0.0f; t < seconds - 1e-4f; t += 0.02f) m_clock->Tick(0.02f);
  }

  std::vector<HudDrawn> Drawn() const { return HudState().drawn; }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const HudDrawn& d : HudState().drawn) out.push_back(d.text);
    return out;
  }
  // Finds the first draw with exactly this text, or null. The pointer leads into the recording, so
  // another draw or ClearDrawn can make it invalid.
  const HudDrawn* FindDrawn(const std::string& text) const {
    for (const HudDrawn& d : HudState().drawn)
      if (d.text == text) return &d;
    return nullptr;
  }
  // Forgets the drawing only: the recorded calls, the render state values and the bound texture
  // stay.
  void ClearDrawn() {
    HudState().drawn.clear();
    m_device.triangles.clear();
    m_device.rects.clear();
    m_device.log.clear();
  }

  HudDevice m_device;
  std::unique_ptr<reSimulationTime> m_clock;
  // Declared before the cars, so by itself it would be destroyed after them; TearDown therefore
  // resets it explicitly.
  std::unique_ptr<gxHeadsUpDisplayManager> m_manager;
  reCar m_cars[c_cars];
  coCarRaceStatus m_status[c_cars];
  reEntrant m_entrants[c_cars];
  mgRaceStandings m_standings;
  qlViewport m_viewport;
  std::vector<reEntrant*> m_savedIds;
};
