// The HUD drawn by the console device over a race moment at 640 x 448,
// compared with golden pictures: one player (speed, gear and revs, lap and
// times, place, a yellow flag, two console messages, the minicar, the
// driving aids), split screen (both players' HUDs and the lap strip between
// them) and the attract race (the logo alone).
#include <memory>
#include <string>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "graphics/ps2/display/display_test_util.h"
#include "graphics/ps2/immediate/built_font.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_Text2D.h"
#include "race/CO_CarRaceStatus.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/GX_HeadsUpDisplayConsole.h"
#include "view/GX_HudFlags.h"
#include "view/GX_HudSpeedo.h"
#include "metagame/MG_Options.h"
#include "view/GX_HudDrivingAids.h"
#include "view/GX_HudTyreTemperature.h"
#include "view/GX_HudWatermark.h"

namespace {

// A picture of data/src/textures/hud/ made into a console texture by dtf-build,
// in a folder of the running test's own: the tests run side by side, and one
// rewriting a shared file while another reads it gives a short read.
struct HudPicture {
  // Runs the converter on the PNG, reads the result back and decodes it into a 32-bit texture. A
  // failed ASSERT returns from this method alone: the texture stays null and the SetUp that called
  // it carries on, with the failure recorded.
  void Build(const char* name) {
    std::string dir = std::string(Z8_BINARY_DIR) + "/hud_frame";
    // mkdir makes one level at a time, so the shared folder comes before the test's own. Its
    // result is ignored because the folder is usually there from an earlier run.
    mkdir(dir.c_str(), 0777);
    dir += std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(dir.c_str(), 0777);
    const std::string source = std::string(Z8_SOURCE_DIR) + "/data/src/textures/hud/" + name + ".png";
    const std::string dtf = dir + "/" + name + ".dtf";
    std::string out;
    ASSERT_EQ(0, z8RunTool("dtf-build '" + source + "' '" + dtf + "' --format 02325350", &out)) << out;
    const std::string bytes = ReadHostFile(dtf);
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    qlxDressilTextureFormat reader(&in);
    ASSERT_TRUE(reader.Read());
    texture.reset(new qlTextureNative_Playstation2(reader.GetWidth(), reader.GetHeight(), 32));
    texture->ConvertImageFile(reader, 32);
  }
  // Owns the texture. The HUD components get the bare pointer, so this must outlive the manager
  // that holds them.
  std::unique_ptr<qlTextureNative_Playstation2> texture;
};

constexpr int c_frameCars = 22;
// The standings link is a lambda without captures and reaches the running fixture's standings
// through this pointer. It is null outside SetUp and TearDown.
mgRaceStandings* g_frameStandings = nullptr;
const gxHudCarReadings c_frameReadings = {6, 16900.0f, 18500.0f, 15000.0f, 78.4f, 0.6f, false};

// Ignores the car, so both HUDs of the split screen show the same readings and the picture doesn't
// depend on car physics.
gxHudCarReadings FrameReadings(const reCar*) { return c_frameReadings; }

// Sets up a race of 22 cars with fixed links, readings and times, so that a picture depends on the
// drawing alone. A test makes its HUDs with Hud, initialises the manager, fills in the cars with
// Moment and then draws inside Show.
class HudFrame : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    SelectMode(qlPS2DisplayMode_640x448_NTSC);
    UseScheme(new qlDefaultRenderScheme(640, 448, 16, 16));
    qlImmediate::SetDevice(device);
    m_savedIds = reEntrant::s_idList;
    // Clears the links first, so those not set below keep their defaults whatever an earlier test
    // left in them.
    gxHudResetRaceLinks();
    g_hudSettings = gxHudSettings();
    g_hudRaceLinks.sessionId = [] { return 20; };
    g_hudRaceLinks.isLapLimited = [] { return true; };
    g_hudRaceLinks.lapLimit = [] { return 5; };
    g_hudRaceLinks.standings = [] { return g_frameStandings; };
    g_hudRaceLinks.showRaceRules = [](reCar*) { return true; };
    g_hudRaceLinks.lapRecord = [] { return reTime(0, 1, 27, 912); };
    // A label not listed here comes back unchanged, so a text the HUD newly asks for shows up in
    // the picture as its key.
    g_hudRaceLinks.text = [](const char* label) {
      const std::string l = label;
      return l == "KEY_HUD_LAP" ? "LAP" : l == "KEY_HUD_LAST" ? "LAST" : l == "KEY_HUD_BEST" ? "BEST"
           : l == "KEY_HUD_REC" ? "REC" : l == "KEY_HUD_KPH" ? "km/h" : l == "KEY_HUD_MT" ? "MT"
           : l == "KEY_NO_OVERTAKE" ? "Yellow flag: no overtaking" : label;
    };
    g_hudReadCar = FrameReadings;
    m_clock.reset(new reSimulationTime);
    m_clock->SetTickDuration(0.02f);
    const char* const fonts[] = {"univ14", "z8hud40", "univ20", "squint"};
    for (int i = 0; i < 4; ++i) m_fonts[i].Build(fonts[i]);
    m_arrow.Build("HUDarrowsolid");
    m_flag.Build("white_flag");
    m_minicar.Build("minicar");
    m_logo.Build("wmark");
    // The damage display on: the minicar shows.
    m_savedOptions = mgGameModeOptions::s_instance;
    // Damage at 2 brings the wings as well as the body and wheels; tyre wear alone would leave the
    // wings out.
    m_options.m_damage = 2;
    m_options.m_tyreWear = 1;
    mgGameModeOptions::s_instance = &m_options;
    m_manager.reset(new gxHeadsUpDisplayManager);
    // Six text entries share four fonts: 0 and 2 use univ14, 3 and 4 use univ20, 1 uses z8hud40
    // and 5 uses squint.
    qlxFont* byEntry[6] = {&m_fonts[0].font, &m_fonts[1].font, &m_fonts[0].font,
                           &m_fonts[2].font, &m_fonts[2].font, &m_fonts[3].font};
    for (int i = 0; i < 6; ++i) {
      gxText2DAdaptor& t = m_manager->GetText(i).text;
      // The font goes to the adaptor and to whichever text objects it has already made; either of
      // these may be null.
      t.m_font = byEntry[i];
      if (t.m_qlxText) t.m_qlxText->SetFont(byEntry[i]);
      if (t.m_reText) t.m_reText->SetFont(byEntry[i]);
    }
    for (int i = 0; i < c_frameCars; ++i) {
      m_entrants[i].SetType(i == 0 ? reEntrant::Type_Player : reEntrant::Type_AI);
      m_entrants[i].SetInputPortID(i == 0 ? 1 : -1);
      m_entrants[i].SetID(i);
      m_entrants[i].SetCar(&m_cars[i]);
      coAttachCarRaceStatus(&m_cars[i], &m_status[i]);
      m_standings.Add(&m_entrants[i]);
    }
    // The two calls exchange numbers: entrant 0 takes place 3 and entrant 3 takes place 0, so the
    // player is not shown leading.
    m_standings.AssignPlace(&m_entrants[0], 3);
    m_standings.AssignPlace(&m_entrants[3], 0);
    g_frameStandings = &m_standings;
  }
  void TearDown() override {
    // The manager goes first, while the pictures, fonts, options and clock its HUDs were given
    // still exist.
    m_manager.reset();
    mgGameModeOptions::s_instance = m_savedOptions;
    m_clock.reset();
    gxHudResetRaceLinks();
    g_hudSettings = gxHudSettings();
    g_frameStandings = nullptr;
    // The entrants give up their IDs before the saved list returns, so that releasing them cannot
    // disturb the restored entries.
    for (reEntrant& e : m_entrants) e.ReleaseID();
    reEntrant::s_idList = m_savedIds;
    qlImmediate::SetDevice(nullptr);
    DisplayTest::TearDown();
  }

  // A track under a summer sky behind the HUD.
  void Backdrop() {
    // Untextured and opaque, so a later triangle covers an earlier one and the road must come
    // after the grass. Here y grows upwards: the sky fills 230 to 448 and the ground 0 to 230.
    device->SetTexture(0, nullptr);
    qlImmediate::SetBlendMode(qlImmediate::BlendMode_Opaque);
    qlImmediate::SetViewport(qlViewport(qlDeviceRect(0, 0, 640, 448)));
    qlImmediate::SetCoordinateRange(qlImmediate::CoordinateMode_Pixels, qlImmediate::ViewportMode_Viewport);
    auto tri = [](float ax, float ay, float bx, float by, float cx, float cy, uint32_t colour) {
      qlImmediate::RenderTriangle(V(ax, ay, colour), V(bx, by, colour), V(cx, cy, colour));
    };
    tri(0, 448, 640, 448, 0, 230, 0xFF6E9CD8u);
    tri(640, 448, 640, 230, 0, 230, 0xFF8DB4E2u);
    tri(0, 230, 640, 230, 0, 0, 0xFF4F8A3Au);
    tri(640, 230, 640, 0, 0, 0, 0xFF3F7A30u);
    // The road is 140 wide at the horizon (250 to 390) and 880 wide at the bottom (-120 to 760),
    // running off both sides of the 640 picture.
    tri(250, 230, 390, 230, -120, 0, 0xFF5A5A5Eu);
    tri(390, 230, 760, 0, -120, 0, 0xFF5A5A5Eu);
  }

  std::unique_ptr<reSimulationTime> m_clock;
  BuiltFont m_fonts[4];
  HudPicture m_arrow, m_flag, m_minicar, m_logo;
  mgGameModeOptions m_options;
  mgGameModeOptions* m_savedOptions = nullptr;

  // The HUD of a player over its view, its pictures given (no archive here).
  gxHeadsUpDisplay* Hud(int player, const qlViewport* view) {
    m_manager->AddHeadsUpDisplay(player);
    gxHeadsUpDisplay* hud = m_manager->GetHeadsUpDisplayOfPlayer(player);
    hud->SetViewport(view);
    hud->SetCar(&m_cars[player]);
    // The layout differs by race type, so each component is recognised by its class and a kind
    // that is absent is simply passed over.
    for (gxHeadsUpDisplayComponent* c : hud->GetComponents()) {
      if (gxHudComponent_Flags* f = dynamic_cast<gxHudComponent_Flags*>(c)) f->m_whiteFlag = m_flag.texture.get();
      if (gxHudComponent_DMC1_Speedo* s = dynamic_cast<gxHudComponent_DMC1_Speedo*>(c))
        s->SetArrowTexture(m_arrow.texture.get());
      if (gxHudComponent_DMC1_TyreTemperature* t = dynamic_cast<gxHudComponent_DMC1_TyreTemperature*>(c))
        t->SetTexture(m_minicar.texture.get());
      if (gxHudComponent_QRVRacingWatermark* w = dynamic_cast<gxHudComponent_QRVRacingWatermark*>(c))
        w->SetTexture(m_logo.texture.get());
    }
    return hud;
  }
  // The subject's lap 3 and its times.
  void Moment(int i) {
    coCarRaceStatus& s = m_status[i];
    s.m_lapCount = 3;
    // The last lap is 0.532 slower than the best, and the best is slower than the record of
    // 1:27.912, so times drawn in the wrong row would change the picture.
    s.m_lastLap = reTime(0, 1, 29, 377);
    s.m_bestLap = reTime(0, 1, 28, 845);
    s.m_overallBestLap = reTime(0, 1, 28, 845);
    s.m_lapTimer.Start(0.0f);
    // Warm tyres, the rears half worn.
    reCarStaticData* d = m_cars[i].GetStaticData();
    d->gripLevelWhenCold = 1.0f;
    // Grip is 1 on a new tyre and 0.5 at full wear. The fronts at 0.1 and the rears at 0.5
    // therefore get different colours on the minicar.
    d->wornGripCoefficients[0] = 0.0f;
    d->wornGripCoefficients[1] = -0.5f;
    d->wornGripCoefficients[2] = 1.0f;
    for (int w = 0; w < 4; ++w) {
      reCarWheelState* wheel = m_cars[i].GetPhysics()->GetWheel(w);
      wheel->m_staticData = d;
      wheel->m_wear = w < 2 ? 0.1f : 0.5f;
    }
  }
  std::unique_ptr<gxHeadsUpDisplayManager> m_manager;
  reCar m_cars[c_frameCars];
  coCarRaceStatus m_status[c_frameCars];
  reEntrant m_entrants[c_frameCars];
  mgRaceStandings m_standings;
  std::vector<reEntrant*> m_savedIds;
};

TEST_F(HudFrame, OnePlayerHudOverARaceMoment) {
  const qlViewport view(qlDeviceRect(0, 0, 640, 448));
  gxHeadsUpDisplay* hud = Hud(0, &view);
  m_manager->Initialise();
  Moment(0);
  // Brings the second console message, the no-overtaking rule, which the showRaceRules link lets
  // through.
  m_status[0].m_yellowFlagShown = true;
  gxHeadsUpDisplayConsole* console = hud->GetConsole(0);
  const Picture p = Show([&] {
    Backdrop();
    console->Render();  // the first draw after the reset empties it (nothing to draw yet)
    console->Print("Sector 2: +0.412", 4.0f, gxHeadsUpDisplayConsole::Color_Green, nullptr,
                   gxHeadsUpDisplayConsole::Format_Centred, gxHeadsUpDisplayConsole::Priority_1, false, 0.0f);
    m_clock->Tick(0.02f);
    m_clock->Tick(0.02f);
    hud->Update(0.02f);
    hud->Render();
  });
  z8ExpectGolden("hud_one_player", p.px, p.width, p.height);
}

// Two players: each HUD in its half, the lap strip on the line between
// them (every car on the lap's line here: at the strip's left end).
TEST_F(HudFrame, SplitScreenHudsAndTheLapStrip) {
  g_hudSettings.playerEntrants = 2;
  g_hudSettings.activeViews = 2;
  // SetUp made entrant 1 an AI without a port; it becomes the second player before its HUD is
  // made.
  m_entrants[1].SetType(reEntrant::Type_Player);
  m_entrants[1].SetInputPortID(2);
  // Device rectangles count y from the top, unlike the backdrop's coordinates: 0 to 224 is the
  // upper half and 224 to 448 the lower.
  const qlViewport top(qlDeviceRect(0, 0, 640, 224)), bottom(qlDeviceRect(0, 224, 640, 448));
  gxHeadsUpDisplay* huds[2] = {Hud(0, &top), Hud(1, &bottom)};
  m_manager->Initialise();
  Moment(0);
  Moment(1);
  const Picture p = Show([&] {
    Backdrop();
    // One tick serves both HUDs, so they draw the same instant.
    m_clock->Tick(0.02f);
    for (gxHeadsUpDisplay* hud : huds) {
      hud->Update(0.02f);
      hud->Render();
    }
  });
  z8ExpectGolden("hud_split_screen", p.px, p.width, p.height);
}

TEST_F(HudFrame, TheAttractRaceShowsOnlyTheLogo) {
  // Must be set before Hud is called, since the race type decides which components exist to be
  // given their textures.
  g_hudRaceLinks.raceType = [] { return 3; };
  const qlViewport view(qlDeviceRect(0, 0, 640, 448));
  gxHeadsUpDisplay* hud = Hud(0, &view);
  m_manager->Initialise();
  // Lap times and tyres are filled in as for a normal race, so the picture proves that the attract
  // HUD leaves them out.
  Moment(0);
  const Picture p = Show([&] {
    Backdrop();
    hud->Update(0.02f);
    hud->Render();
  });
  z8ExpectGolden("hud_attract", p.px, p.width, p.height);
}

}  // namespace
