// One player's whole HUD a frame: every component's update and drawing
// (the track map following 23 markers, speedometer with both light bars,
// lap information with all four rows, place, a yellow flag, the console
// with four messages, one of them wrapped, the tyre and damage display, the
// driving aids with their read-outs and the braking sign), through immediate
// mode and the text layout onto a device that keeps nothing, so that the
// figure is the HUD's own work. Fonts are made in memory with a glyph for
// every printable character, as wide and as high as the HUD's own; the map
// file is a bare node (its ribbon's drawing is the device's work). The
// budget: 0.15 ms a frame on one core.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "benchmarks/counting_device.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "platform/hostfs/pf_hostfs.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Viewport.h"
#include "race/CO_CarRaceStatus.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "racerender/RE_Text2D.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/GX_HeadsUpDisplayConsole.h"
#include "view/GX_HudFlags.h"
#include "view/GX_HudDrivingAids.h"
#include "view/GX_HudSpeedo.h"
#include "view/GX_HudTrackMap.h"
#include "view/GX_HudTyreTemperature.h"

namespace {

// Counts the sprites of the map's markers.
class BenchHudSprites : public qlRenderDevicePrimitive {
 public:
  void PrimitiveStartSpriteSet() override {}
  void PrimitiveEndSpriteSet() override {}
  void PrimitiveAddSpriteVertex(const mlVector3D&, uint32_t, float) override { ++m_sprites; }
  void PrimitiveAddSpriteVertex(float, float, float, uint32_t, float) override { ++m_sprites; }
  void PrimitiveStartTriStripSet() override {}
  void PrimitiveStartTriStrip() override {}
  void PrimitiveEndTriStripSet() override {}
  void PrimitiveAddTriStripVertex(const mlVector3D&, uint32_t, float, float) override {}
  void PrimitiveAddTriStripVertex(float, float, float, uint32_t, float, float) override {}
  long m_sprites = 0;
};

class BenchHudDevice : public bmCountingDevice {
 public:
  qlRenderDevicePrimitive* GetPrimitiveRenderer() override { return &m_sprites; }
  BenchHudSprites m_sprites;
};

mgRaceStandings* g_benchStandings = nullptr;
gxHudCarReadings g_benchReadings = {5, 16000.0f, 18500.0f, 15000.0f, 70.0f, 0.6f, false};

// The track "BEN"'s map file, a bare node, in a scratch data root.
struct BenchMapFile {
  BenchMapFile() {
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    char pattern[] = "/tmp/z8_benchmap_XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    root = pattern;
    pfSetDataRoot(root.c_str());
    mkdir((root + "/Z8_DEMO").c_str(), 0755);
    mkdir((root + "/Z8_DEMO/Tracks").c_str(), 0755);
    mkdir((root + "/Z8_DEMO/Tracks/BEN").c_str(), 0755);
    bqDirectory::ResetForTesting();
    bqDirectory::SetRoot("\\Z8_DEMO\\");
    g_zorUseFinalMedia = false;
    bqSetFileSources(2);
    qlSceneNode node;
    node.SetName("minimap");
    bqBinaryGrowingOutputStream out;
    {
      bqSerialiser s(out);
      node.Serialise(s);
    }
    FILE* f = std::fopen((root + "/Z8_DEMO/Tracks/BEN/minimap.qbin").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(out.Bytes().data(), 1, out.Bytes().size(), f);
    std::fclose(f);
    reGlobalSettings::s_instance = &g_globalRaceEngineSettings;
    g_globalRaceEngineSettings.m_isUsingDataArchive = true;
    track.SetDirectory("BEN");
    race.SetTrack(&track);
    mgRace::SetInstance(&race);
  }
  ~BenchMapFile() {
    mgRace::UnsetInstance();
    std::system(("rm -rf " + root).c_str());
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }
  std::string root;
  mgTrack track;
  mgRace race;
};

// Every car made with its physics (the tyre display reads the wheels).
struct BenchCarsWithPhysics {
  BenchCarsWithPhysics() { reCar::s_allocateAllMembersAtConstruction = true; }
};
struct BenchCarsMade {
  BenchCarsMade() { reCar::s_allocateAllMembersAtConstruction = false; }
};

struct BenchHud {
  BenchMapFile mapFile;
  BenchHudDevice device;
  mgGameModeOptions options;
  reSimulationTime clock;
  bmSizedTexture texture{512, 256}, flag{96, 64}, arrow{8, 8}, minicar{32, 64}, sign{64, 64};
  qlxFont small, large, digits;
  std::unique_ptr<gxHeadsUpDisplayManager> manager;
  qlViewport view{qlDeviceRect(0, 0, 640, 448)};
  BenchCarsWithPhysics withPhysics;
  reCar cars[22];
  BenchCarsMade made;
  coCarRaceStatus status[22];
  reEntrant entrants[22];
  mgRaceStandings standings;
  gxHeadsUpDisplay* hud = nullptr;

  BenchHud() {
    qlImmediate::SetDevice(&device);
    clock.SetTickDuration(0.02f);
    bmFontOnTexture(&small, &texture, 9, 17);
    bmFontOnTexture(&large, &texture, 13, 24);
    bmFontOnTexture(&digits, &texture, 26, 38);
    g_hudRaceLinks.sessionId = [] { return 20; };
    g_hudRaceLinks.isLapLimited = [] { return true; };
    g_hudRaceLinks.lapLimit = [] { return 5; };
    g_hudRaceLinks.standings = [] { return g_benchStandings; };
    g_hudRaceLinks.showRaceRules = [](reCar*) { return true; };
    g_hudRaceLinks.lapRecord = [] { return reTime(0, 1, 27, 912); };
    g_hudRaceLinks.fuelOption = [] { return 1; };
    g_hudReadCar = [](const reCar*) { return g_benchReadings; };
    g_hudRaceLinks.brakingSuggestion = [] { return true; };
    g_hudRaceLinks.leadingEntrant = [] { return g_benchStandings->GetEntrant(0); };
    // Damage shown and tyres wearing: the minicar draws every frame.
    options.m_damage = 2;
    options.m_tyreWear = 1;
    mgGameModeOptions::s_instance = &options;
    manager.reset(new gxHeadsUpDisplayManager);
    qlxFont* byEntry[6] = {&small, &digits, &small, &large, &large, &small};
    for (int i = 0; i < 6; ++i) {
      gxText2DAdaptor& t = manager->GetText(i).text;
      t.m_font = byEntry[i];
      if (t.m_qlxText) t.m_qlxText->SetFont(byEntry[i]);
      if (t.m_reText) t.m_reText->SetFont(byEntry[i]);
    }
    for (int i = 0; i < 22; ++i) {
      entrants[i].SetType(i == 0 ? reEntrant::Type_Player : reEntrant::Type_AI);
      entrants[i].SetInputPortID(i == 0 ? 1 : -1);
      entrants[i].SetID(i);
      entrants[i].SetCar(&cars[i]);
      coAttachCarRaceStatus(&cars[i], &status[i]);
      standings.Add(&entrants[i]);
    }
    g_benchStandings = &standings;
    manager->AddHeadsUpDisplay(0);
    hud = manager->GetHeadsUpDisplayOfPlayer(0);
    hud->SetViewport(&view);
    hud->SetCar(&cars[0]);
    for (gxHeadsUpDisplayComponent* c : hud->GetComponents()) {
      if (gxHudComponent_Flags* f = dynamic_cast<gxHudComponent_Flags*>(c)) f->m_whiteFlag = &flag;
      if (gxHudComponent_DMC1_Speedo* s = dynamic_cast<gxHudComponent_DMC1_Speedo*>(c)) s->SetArrowTexture(&arrow);
      if (gxHudComponent_DMC1_TyreTemperature* t = dynamic_cast<gxHudComponent_DMC1_TyreTemperature*>(c))
        t->SetTexture(&minicar);
      if (gxHudComponent_BrakingSuggestion* b = dynamic_cast<gxHudComponent_BrakingSuggestion*>(c))
        b->SetTexture(&sign);
    }
    reCarStaticData* d = cars[0].GetStaticData();
    d->gripLevelWhenCold = 1.0f;
    d->wornGripCoefficients[0] = 0.0f;
    d->wornGripCoefficients[1] = -0.5f;
    d->wornGripCoefficients[2] = 1.0f;
    for (int w = 0; w < 4; ++w) cars[0].GetPhysics()->GetWheel(w)->m_staticData = d;
    // The field spread round a lap's worth of plane.
    for (int i = 0; i < 22; ++i) cars[i].m_position = mlVector3D(40.0f * float(i), 15.0f * float(i % 5), 0.0f);
    manager->Initialise();
    coCarRaceStatus& s = status[0];
    s.m_lapCount = 3;
    s.m_lastLap = reTime(0, 1, 29, 377);
    s.m_bestLap = reTime(0, 1, 28, 845);
    s.m_overallBestLap = s.m_bestLap;
    s.m_yellowFlagShown = true;  // its console message is one of the four
    s.m_lapTimer.Start(0.0f);
    hud->Render();  // the first draw after the reset empties the console
  }
  ~BenchHud() {
    manager.reset();
    mgGameModeOptions::s_instance = nullptr;
    gxHudResetRaceLinks();
    qlImmediate::SetDevice(nullptr);
  }
  void Messages() {
    gxHeadsUpDisplayConsole* c = hud->GetConsole(0);
    typedef gxHeadsUpDisplayConsole Con;
    c->Print("Sector 2: +0.412", 0.01f, Con::Color_Green, nullptr, Con::Format_Centred, Con::Priority_1, false, 0.0f);
    c->Print("Pit window open this lap", 0.01f, Con::Color_Cyan, nullptr, Con::Format_Centred, Con::Priority_3,
             false, 0.0f);
    c->Print("Fastest lap of the race so far", 0.01f, Con::Color_Magenta, nullptr, Con::Format_Centred,
             Con::Priority_Always, false, 0.0f);
  }
  void Frame() {
    clock.Tick(0.02f);
    hud->Update(0.02f);
    // Race control prints after the HUD's update: each lasts the one frame.
    Messages();
    hud->Render();
  }
};

void BM_HudFrame(benchmark::State& state) {
  BenchHud bench;
  long frames = 0;
  for (auto _ : state) {
    // The revs swing so that the light bars move every frame.
    g_benchReadings.engineRPM = 12000.0f + float(frames % 50) * 120.0f;
    bench.Frame();
    ++frames;
  }
  state.counters["drawn"] = benchmark::Counter(double(bench.device.m_drawn) / double(frames ? frames : 1));
  state.counters["messages"] = double(bench.hud->GetConsole(0)->GetMessages().size());
  state.counters["markers"] = double(bench.device.m_sprites.m_sprites) / double(frames ? frames : 1);
  state.counters["components"] = double(bench.hud->GetModeList(0).size());
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
