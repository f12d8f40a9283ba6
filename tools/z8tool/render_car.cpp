// z8tool render car --team T [--level L] [--steer A]: one team's car from the
// disc as the race draws it (z8_race_cars.h): its team's textures, the
// level-of-detail manager (forced to level L), its texture shadow, lit by a
// scene light, its front wheels turned A degrees, with --ghost a ghost car
// faded by its distance to another car, seen from in front and to the left.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWheel.h"
#include "foundation/BQ_ZipArchive.h"
#include "game/RE_GlobalSettings.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_Viewport.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_World.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_physics.h"
#include "tools/z8tool/z8_race_cars.h"
#include "tools/z8tool/z8_render.h"

namespace {

// Shows a single car in a scene of its own, using the race's car drawing but no track or running
// race. Options are parsed into members first; Load then builds the entrant, physics car, scene,
// display lists and camera from them, in that order, because each stage takes objects made by the
// one before. Update advances the car by a fixed time step, and Draw renders it and prints its
// state. Unload tears everything down and puts back the global options and texture archive.
const mlVector3D c_rcarLight(0.3f, 0.4f, -0.866f);

// Accepts only a complete decimal number within min..max; "3x" or an empty string fails and leaves
// *v as it was.
bool RcarParseInt(const char* text, int min, int max, int* v) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (!*text || *end || n < min || n > max) return false;
  *v = int(n);
  return true;
}

// Holds everything the picture needs between Load and Unload, partly in raw pointers that Unload
// deletes by hand and partly in unique_ptrs that it resets in a chosen order.
class CarContent : public z8RenderContent {
 public:
  const char* Usage() const override { return "[car --team T [--level L] [--steer A] [--ghost D]]"; }
  const char* Help() const override {
    return "one team's car (T 0..11) from the disc as the race draws it: its textures, its texture shadow, the "
           "level-of-detail manager forced to level L (0..6, default 0), the front wheels turned A degrees "
           "(left positive), with --ghost a ghost car D metres from the nearest car that is not one (that one "
           "not drawn), seen from in front and to its left; a line 'cars F T:SX,SY,D,L' a frame (where "
           "it is drawn, its distance and level)";
  }
  // Returns how many arguments were used: 1 for "car", 2 for an option with its value, 0 when the
  // argument belongs to someone else, and -1 when the value is missing or bad.
  int ParseOption(int argc, char** argv, int i) override {
    const char* a = argv[i];
    if (!std::strcmp(a, "car")) {
      m_wanted = true;
      return 1;
    }
    // strcmp gives 0 on a match, so this holds only when none of the four names fits.
    if (std::strcmp(a, "--team") && std::strcmp(a, "--level") && std::strcmp(a, "--steer") && std::strcmp(a, "--ghost"))
      return 0;
    if (i + 1 >= argc) return -1;
    const char* v = argv[i + 1];
    if (!std::strcmp(a, "--team") && !RcarParseInt(v, 0, 11, &m_team)) return -1;
    if (!std::strcmp(a, "--level") && !RcarParseInt(v, 0, 6, &m_level)) return -1;
    if (!std::strcmp(a, "--steer")) {
      char* end = nullptr;
      m_steer = std::strtof(v, &end);
      // Written as a negated comparison so that "nan", which strtof accepts, is refused along with
      // angles beyond 45 either way.
      if (!*v || *end || !(std::fabs(m_steer) <= 45.0f)) return -1;
    }
    if (!std::strcmp(a, "--ghost")) {
      char* end = nullptr;
      m_ghost = std::strtof(v, &end);
      // Zero is a valid distance; negative values are refused, which keeps the default of -1 free
      // to mean "no ghost".
      if (!*v || *end || !(m_ghost >= 0.0f && m_ghost <= 1000.0f)) return -1;
    }
    return 2;
  }
  bool Wanted() const override { return m_wanted; }

  bool Load(z8RenderContext& c) override {
    // ParseOption refuses negative teams, so a value below 0 means that --team was not given.
    if (m_team < 0) {
      std::fprintf(stderr, "render: car needs --team T\n");
      return false;
    }
    if (reGlobalSettings* settings = reGlobalSettings::GetInstance()) settings->m_isUsingDataArchive = true;
    if (!m_models.LoadFromDisc()) return false;
    // The world's team and one of its drivers make the entrant.
    bqZipFileDirectory& zip = bqZipFileDirectory::GetDirectory();
    // The zip path setting is saved here and put back after CloseZip, so that loading the world
    // changes it only for that time.
    const bool addPath = zip.AddPath();
    zip.UseCurrentPath(true);
    m_world.reset(new mgWorld());
    m_world->OpenZip();
    m_world->Startup();
    m_world->CloseZip();
    zip.UseCurrentPath(addPath);
    mgDriver* driver = nullptr;
    // Stops at the first driver whose team ID matches, passing over empty slots and drivers
    // without a team.
    for (int i = 0; i < m_world->GetDriverCount() && !driver; ++i) {
      mgDriver* d = m_world->GetDriver(i);
      if (d && d->GetTeam() && int(d->GetTeam()->GetID()) == m_team) driver = d;
    }
    if (!driver) {
      std::fprintf(stderr, "render: the disc's world has no driver of team %d\n", m_team);
      return false;
    }
    m_entrant.reset(new mgEntrant(driver, nullptr, reEntrant::Type_AI, nullptr));
    m_region.reset(new reRegionAndBroadcast(nullptr));
    m_region->m_frameTime = 0.02f;
    // The car, and for a ghost the other car it fades by, from the
    // physics manager the ghost asks for its distance.
    m_manager.reset(new reCarPhysicsManager());
    m_manager->Startup(2, true);
    m_car = m_manager->CreateCar();
    // The second car exists only for the ghost's distance: it is not in the list given to
    // z8RaceCarsStart, so it is not drawn.
    if (m_ghost >= 0.0f) m_manager->CreateCar()->m_position = mlVector3D(m_ghost, 0.0f, 0.0f);
    reCarPhysics* physics = m_car->GetPhysics();
    // Degrees to radians: 45 becomes about 0.785.
    physics->m_smoothedSteerAngle = m_steer * 0.017453292f;
    // There is no track to stand on, so each wheel is told that it touches level ground, with the
    // normal straight up.
    for (int w = 0; w < 4; ++w) {
      reCarWheelState* s = physics->GetWheel(w);
      s->m_inContact = true;
      s->m_groundNormal = mlVector3D(0, 0, 1);
    }

    m_textures = new reTextureArchive;
    reRegisterRaceShaders();
    reBuildRaceShaderGroups();
    if (g_trackShaderGroup) c.device->LoadShaderGroup(*g_trackShaderGroup);
    m_scene = new qlScene;
    m_scene->GetEnvironment()->GetLighting().SetLightState(c_rcarLight, qlColor(1, 1, 1, 1), 0.6f, 0.8f);
    m_lists = new reDisplayListManager(0xfff, false);
    m_root = new qlSceneNode;
    m_root->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    m_root->SetParent(m_scene, c_qlSceneNodeInsertTail);
    m_archive = new gxModelArchive;
    // The flag is global, so it is switched on just while the cars are built and restored before
    // the failure check, which covers both outcomes.
    const bool savedNormals = g_qlVertexSetUseDirectNormals;
    g_qlVertexSetUseDirectNormals = true;
    m_cars = z8RaceCarsStart(m_root, m_scene, m_lists, {m_car}, {m_entrant.get()});
    g_qlVertexSetUseDirectNormals = savedNormals;
    if (!m_cars) return false;
    m_lists->FinaliseDisplayLists();
    z8RaceCarsForceLevel(m_cars, m_level);
    if (m_ghost >= 0.0f) {
      // The race's options, ghost cars on.
      m_savedOptions = mgGameModeOptions::s_instance;
      // The global now points into this object, so Unload has to put the saved pointer back before
      // the object goes away.
      mgGameModeOptions::s_instance = &m_options;
      m_options.m_ghostCar = 1;
      z8RaceCarsSetGhost(m_cars, 0);
    }

    m_camera = new qlCamera;
    m_camera->SetFieldOfView(50.0f);
    m_camera->SetClipRange(0.5f, 200.0f);
    // In front of the car and to its left (+x forward, +y left), looking back at it.
    const mlVector3D eye(5.5f, 4.0f, 2.2f), at(0.0f, 0.0f, 0.4f);
    const mlVector3D d = at - eye;
    m_camera->SetPosition(eye);
    // Yaw about Z, then pitch about Y. Here d is (-5.5, -4, -1.8), giving a yaw of about -144
    // degrees and a pitch of about 15, which tilts the view down towards the car.
    m_camera->SetOrientation(mlQuaternion(mlAxis_Z, std::atan2(d.y, d.x)) *
                             mlQuaternion(mlAxis_Y, std::atan2(-d.z, std::sqrt(d.x * d.x + d.y * d.y))));
    m_camera->SetParent(m_scene, c_qlSceneNodeInsertTail);
    m_viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, float(c.width), float(c.height)));
    m_display = new qlSceneDisplay;
    m_display->SetViewport(&m_viewport);
    m_display->SetCamera(m_camera);
    m_display->SetBackgroundColor(qlColor(0.45f, 0.45f, 0.48f, 1.0f));
    return true;
  }

  void Update(z8RenderContext&, int) override {
    // The step equals the m_frameTime set on the region in Load; keep the two the same.
    z8RaceCarsStep(m_cars, 0.02f);
    z8RaceCarsFrame(m_cars, 0.02f);
  }

  void Draw(z8RenderContext&, int frame) override {
    reRenderingInfo info(m_display, m_scene, 0, frame, 0, true);
    // BeginFrame and EndFrame must enclose the render, since the car is drawn through these
    // display lists.
    m_lists->BeginFrame(*m_display, 0x5F8, nullptr);
    m_display->Render();
    m_lists->EndFrame();
    const qlDeviceRect& screen = m_viewport.GetScreenRect();
    z8RaceCarsPrint(m_cars, frame, m_camera->GetPosition(), m_camera->GetOrientation(), m_camera->GetFieldOfView(),
                    screen.x1 - screen.x0, screen.y1 - screen.y0);
    if (m_ghost >= 0.0f) std::printf("ghost %d opacity=%.3f\n", frame, double(z8RaceCarsGhostOpacity(m_cars, 0)));
  }

  // Takes things down from user to used: the display before the scene and camera it shows, the
  // cars before their scene and lists, and the entrant before the world its driver came from.
  void Unload(z8RenderContext& c) override {
    delete m_display;
    m_display = nullptr;
    z8RaceCarsStop(m_cars);
    m_cars = nullptr;
    delete m_scene;  // the manager, the car and its shadow
    m_scene = nullptr;
    delete m_lists;
    m_lists = nullptr;
    delete m_archive;
    m_archive = nullptr;
    reDeleteRaceShaderGroups();
    delete m_textures;
    m_textures = nullptr;
    // Makes the renderer's own texture archive the current one again, now that the race's archive
    // is deleted.
    qlTextureArchive::s_instance = c.textures;
    // Restores only if the global still points at this object's options, so a run without --ghost
    // leaves it alone.
    if (mgGameModeOptions::s_instance == &m_options) mgGameModeOptions::s_instance = m_savedOptions;
    m_car = nullptr;
    // Null when Load returned before creating it, for example when the team had no driver.
    if (m_manager) {
      m_manager->DeleteAllCars();
      m_manager->Shutdown();
    }
    m_manager.reset();
    m_entrant.reset();
    m_region.reset();
    if (m_world) m_world->Shutdown();
    m_world.reset();
  }

 private:
  bool m_wanted = false;
  // -1 marks a team not yet chosen, which Load refuses.
  int m_team = -1, m_level = 0;
  float m_steer = 0.0f, m_ghost = -1.0f;
  mgGameModeOptions m_options;
  mgGameModeOptions* m_savedOptions = nullptr;
  z8CarModels m_models;
  std::unique_ptr<mgWorld> m_world;
  std::unique_ptr<mgEntrant> m_entrant;
  std::unique_ptr<reRegionAndBroadcast> m_region;
  std::unique_ptr<reCarPhysicsManager> m_manager;
  reCar* m_car = nullptr;  // the manager's
  reTextureArchive* m_textures = nullptr;
  qlScene* m_scene = nullptr;
  // m_root and m_camera are attached under m_scene, so Unload does not delete them separately.
  qlSceneNode* m_root = nullptr;
  qlCamera* m_camera = nullptr;
  qlViewport m_viewport;
  qlSceneDisplay* m_display = nullptr;
  reDisplayListManager* m_lists = nullptr;
  gxModelArchive* m_archive = nullptr;
  z8RaceCars* m_cars = nullptr;
};

CarContent s_carContent;

}  // namespace
