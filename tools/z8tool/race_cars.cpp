// The race pictures' car models (z8_race_cars.h): each entrant's team car
// loaded through the console's model archive, the teams preloaded as the
// game's start-up does (their textures gathered and captured team by team
// into the car region), under the level-of-detail manager with the texture
// shadows; the hooks the car models ask answered from the harness's one view.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "metagame/MG_CarModelData.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_Team.h"
#include "racerender/GX_CarModel.h"
#include "racerender/GX_CarModelArchive.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_CarLODManager.h"
#include "racerender/RE_CarShadowManager.h"
#include "racerender/RE_CarVisualImportance.h"
#include "race/CO_RaceControlHooks.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_DisplayList_FastCars.h"
#include "racerender/RE_ModelCloneMap.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_race_cars.h"
#include "tools/z8tool/z8_race_drivers.h"
#include "tools/z8tool/z8_race_render.h"
#include "view/game/GX_View.h"

namespace {

constexpr int c_rcLevels = 7;
constexpr int32_t c_rcBudget = 60000;
constexpr int32_t c_rcTeamTextureBytes = 131072;
constexpr int32_t c_rcCommonTextureBytes = 131968;
constexpr int c_rcShadowRegion = 3;  // "CommonCarTextures": no one else's here
constexpr int32_t c_rcShadowRegionBytes = 32768;
// The order the start-up preloads the teams in; team 8 is loaded only when
// a car of the field needs it.
const int c_rcPreloadOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 8};

class RcHooks : public reCarModelHooks {
 public:
  // The game views' count and subjects once the executor has views; the
  // harness's own camera is the one view before that.
  int GetActiveViewCount() const override {
    const int32_t views = gxViewHooks::s_activeViewCount ? gxViewHooks::s_activeViewCount() : 0;
    return views > 0 ? int(views) : 1;
  }
  bool IsSubjectOfAnyView(const reCarModel* model) const override {
    const reCar* car = model ? model->GetCar() : nullptr;
    if (car && coRaceControlHooks::s_hasView && coRaceControlHooks::s_hasView(car) >= 0) return true;
    return model && model == subject;
  }
  int GetPlayerEntrantCount() const override { return players; }
  reDisplayListManager* GetRaceDisplayListManager() const override { return lists; }
  void* GetSceneLighting() const override { return lighting; }
  const reCarModel* subject = nullptr;
  int players = 0;
  reDisplayListManager* lists = nullptr;
  void* lighting = nullptr;
};

qlTextureGroup* RcCommonTextures() {
  return reCarLODManager::s_instance ? reCarLODManager::s_instance->GetCommonTextures() : nullptr;
}

}  // namespace

struct z8RaceCars {
  RcHooks hooks;
  reCarLODManager* lod = nullptr;          // in the scene
  reCarShadowManager* shadows = nullptr;  // in the scene
  reCarVisualImportance importance;
  std::vector<gxCarModel*> models;  // per car of the field
  std::vector<qlTextureGroupSwitcher*> teams;
  qlTextureGroup* shadowTextures = nullptr;
  bool ownsCarRegion = false;  // region 2 may be the full-screen effects' already
  z8RaceDrivers drivers;  // the car-model archive and the driver figure
  // A team's second car is a clone of its first, under a name of its own,
  // so the archive keeps one model per car.
  reModelCloneMapDatabase* clones = nullptr;
  reModelCloneMapDatabase* savedClones = nullptr;
};

zorString z8RaceCarsModelName(const zorString& fileName, int car) {
  return car == 0 ? fileName : fileName + "2";
}

reCarWheelModel* z8RaceCarsModel(const z8RaceCars* c, size_t index) {
  return c && index < c->models.size() ? c->models[index] : nullptr;
}

z8RaceCars* z8RaceCarsStart(qlSceneNode* parent, qlScene* scene, reDisplayListManager* lists,
                            const std::vector<reCar*>& field, const std::vector<const reEntrant*>& entrants) {
  reTextureArchive* textures = reTextureArchive::s_instance;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!textures || !device || field.size() != entrants.size()) return nullptr;
  z8RaceCars* c = new z8RaceCars;
  c->hooks.lists = lists;
  c->hooks.lighting = &scene->GetEnvironment()->GetLighting();
  for (const reEntrant* e : entrants)
    if (e && (e->GetType() == reEntrant::Type_Player || e->GetType() == reEntrant::Type_LinkSlave)) ++c->hooks.players;
  reCarModelHooks::Install(&c->hooks);

  // Its projected shadows' render target goes in the user partition, as
  // the race's other surfaces.
  {
    qlVideoMemoryPartition* saved = device->GetVideoPartition();
    device->SetVideoPartition(g_videoMemoryUserPartition);
    c->shadows = new gxCarShadowManager;
    device->SetVideoPartition(saved);
  }
  c->lod = new reCarLODManager;
  c->lod->SetName("Car LOD Manager");
  c->lod->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  c->lod->SetLODCount(c_rcLevels);
  c->lod->SetBudget(c_rcBudget);
  c->lod->SetModeFlags(reCarLODManager::Mode_Raise | reCarLODManager::Mode_Lower);
  c->lod->SetParent(parent, c_qlSceneNodeInsertTail);
  g_reFastCarsSharedTextureGroup = RcCommonTextures;

  // The car region, as the start-up makes it, and the teams' textures into it.
  qlVideoMemoryPartition* savedPartition = device->GetVideoPartition();
  device->SetVideoPartition(g_videoMemoryUserPartition);
  qlTextureGroupRegion* region = textures->GetTextureGroupRegion(2);
  if (!region) {
    region = textures->CreateTextureGroupRegion(2, c_rcTeamTextureBytes, nullptr);
    c->ownsCarRegion = region != nullptr;
  }
  device->SetVideoPartition(savedPartition);
  const zorString savedDir = textures->GetDirForModelTextures();
  const reTextureArchive::TextureClass savedClass = textures->GetClassForNewTextures();
  textures->SetDirForModelTextures("teams/texturep");
  textures->SetClassForNewTextures(reTextureArchive::TextureClass_Car);
  // The console's archive prepares the car textures as the game's does.
  reModelArchive* savedArchive = reModelArchive::s_instance;
  // Its car shader blocks are made from the car shaders, loaded meanwhile.
  gxModelArchivePS2* archive = new gxModelArchivePS2;
  qlShaderGroup* savedShaders = qlShaderManagerState::g_currentShaderGroup;
  if (g_carShaderGroup) device->LoadShaderGroup(*g_carShaderGroup);
  archive->InitialiseCarShaderBlocks();

  c->drivers.Startup();
  c->savedClones = reModelCloneMapDatabase::s_instance;
  if (!c->savedClones) c->clones = reModelCloneMapDatabase::s_instance = new reModelCloneMapDatabase;

  bool ok = true;
  c->models.assign(field.size(), nullptr);
  std::vector<int> teamCars(16, 0);
  for (int team : c_rcPreloadOrder) {
    qlTextureGroupSwitcher* switcher = nullptr;
    const qlTextureLoadingMode savedMode = qlTexture::GetLoadingMode();
    qlTexture::SetLoadingMode(qlTextureLoadingMode(0));
    for (size_t i = 0; i < field.size() && ok; ++i) {
      const mgEntrant* e = dynamic_cast<const mgEntrant*>(entrants[i]);
      const mgTeam* t = e ? e->GetTeam() : nullptr;
      const mgCarModelData* data = e ? e->GetCarModelData() : nullptr;
      if (!t || int(t->GetID()) != team || !data) continue;
      const int car = teamCars[size_t(team)]++;
      if (car > 1) {
        std::fprintf(stderr, "race: team %d has more than two cars\n", team);
        ok = false;
        break;
      }
      if (!switcher) {
        switcher = textures->CreateTextureGroupSwitcher(data->GetDirectory().c_str(), true);
        c->teams.push_back(switcher);
      }
      const zorString name = z8RaceCarsModelName(data->GetFilename(), car);
      const zorString path = reModelCloneMapDatabase::NormalisePath(data->GetDirectory().c_str());
      // The second car and its half car (for the cockpit views)
      // are the first's under their own names.
      if (car > 0)
        for (const zorString& prefix : {zorString(), zorString("half")}) {
          const zorString clone = prefix + name, source = prefix + data->GetFilename();
          if (!reModelCloneMapDatabase::s_instance->GetCloneMap(clone.c_str(), path.c_str()))
            reModelCloneMapDatabase::s_instance->AddCloneMap(clone, path, source, data->GetDirectory(), source, nullptr);
        }
      // The driver's seat in the team picks its helmet and colours.
      const int seat = e->GetDriver() && t->GetDriver(1) == e->GetDriver() ? 1 : car;
      gxCarModel* m = c->drivers.GetCarModel(name, data->GetDirectory(), team, seat);
      if (!m->GetModel()) {
        std::fprintf(stderr, "race: car model %s in %s did not load\n", data->GetFilename().c_str(),
                     data->GetDirectory().c_str());
        ok = false;
        break;
      }
      m->SetLODStartDistance(8.0f);
      m->SetLODFinishDistance(80.0f);
      m->SetParent(switcher, c_qlSceneNodeInsertTail);
      m->SetTeamTextureGroup(switcher->GetTextureGroup());
      c->models[i] = m;
    }
    qlTexture::LoadDeferredTextures();
    qlTexture::SetLoadingMode(savedMode);
    if (!switcher || !ok) continue;
    // The state-block compile records into the device's list: in a frame.
    device->BeginFrame();
    device->SetRenderState(qlRenderState(16), 1);
    device->SetRenderState(qlRenderState(4), 4);
    device->SetRenderState(qlRenderState(16), 0);
    // The team's state blocks against its group, every node of its cars
    // (the start-up's flags carry no recursion), without the switcher's
    // distance fade: the cars are drawn by the manager, not under it.
    if (switcher->Capture(region, 0)) {
      qlTextureGroup* group = switcher->GetTextureGroup();
      region->BeginStateBlockCompile(group);
      qlSceneOptimiser::OptimiseTree(switcher, 0x20020380u);
      region->EndStateBlockCompile(group);
    } else {
      std::fprintf(stderr, "race: team %d's car textures do not fit the car region\n", team);
    }
    device->SetRenderState(qlRenderState(16), 1);
    device->SetRenderState(qlRenderState(4), 0);
    device->SetRenderState(qlRenderState(16), 0);
    device->EndFrame();
    if (switcher->GetTextureGroup()->GetMemorySize() > c_rcTeamTextureBytes)
      std::fprintf(stderr, "race: team %d's car textures are over the budget\n", team);
  }
  // The cars hang under the manager, which culls them itself; the wheels'
  // and the shared textures are gathered into one group.
  for (size_t i = 0; ok && i < field.size(); ++i) {
    gxCarModel* m = c->models[i];
    if (!m) {
      std::fprintf(stderr, "race: car %zu has no team car model\n", i);
      ok = false;
      break;
    }
    m->SetParent(c->lod, c_qlSceneNodeInsertTail);
    c->lod->AddCar(m, 0);
  }
  if (ok) {
    device->BeginFrame();
    c->lod->CaptureCommonTextures(region, 0x20020380u);
    device->EndFrame();
    // Every car's wheels and driver draw from this one group, loaded into
    // the car region over a team's textures: it has the region's room.
    if (c->lod->GetCommonTextures() && c->lod->GetCommonTextures()->GetMemorySize() > c_rcCommonTextureBytes)
      std::fprintf(stderr, "race: the cars' shared textures are over the budget\n");
    for (size_t i = 0; i < field.size(); ++i) {
      gxCarModel* m = c->models[i];
      m->Startup(field[i], true, entrants[i], nullptr);
      m->Update();
    }
    c->shadows->SetParent(c->lod, c_qlSceneNodeInsertTail);
    // The shadows' one texture stays resident in a region of its own: the
    // batch draws it without a group of its own to load.
    c->shadowTextures = new qlTextureGroup;
    c->shadowTextures->SetName("Car Shadows");
    for (int i = 0; i < c->shadows->GetShadowCount(); ++i)
      if (const gxCarTextureShadow* s = dynamic_cast<const gxCarTextureShadow*>(c->shadows->GetShadow(i)))
        if (s->GetTexture() && !c->shadowTextures->ContainsTexture(s->GetTexture()))
          c->shadowTextures->AddTexture(s->GetTexture());
    device->SetVideoPartition(g_videoMemoryUserPartition);
    qlTextureGroupRegion* own = textures->GetTextureGroupRegion(c_rcShadowRegion);
    // Right after the car region, whatever was placed last: the full-screen
    // effects' surfaces lie over the car region's start.
    qlVideoObjectAllocationContext afterCars(region, qlVideoMemoryPlacement_After, 4);
    if (!own) own = textures->CreateTextureGroupRegion(c_rcShadowRegion, c_rcShadowRegionBytes, region ? &afterCars : nullptr);
    device->SetVideoPartition(savedPartition);
    own->AddTextureGroup(c->shadowTextures);
    if (c->shadowTextures->GetTextureCount() > 0 && own->CaptureTextureGroup(c->shadowTextures)) {
      device->BeginFrame();
      c->shadowTextures->Load(own);
      c->shadowTextures->Lock();
      device->EndFrame();
    } else {
      std::fprintf(stderr, "race: no car shadow texture resident\n");
    }
  }
  delete archive;
  reModelArchive::s_instance = savedArchive;
  if (savedShaders) device->LoadShaderGroup(*savedShaders);
  textures->SetDirForModelTextures(savedDir.c_str());
  textures->SetClassForNewTextures(savedClass);
  if (!ok) {
    z8RaceCarsStop(c);
    return nullptr;
  }
  return c;
}

void z8RaceCarsSetSubject(z8RaceCars* c, const reCar* car) {
  if (!c) return;
  c->hooks.subject = nullptr;
  for (gxCarModel* m : c->models)
    if (m && m->GetCar() == car) c->hooks.subject = m;
  c->lod->SetSubjectCar(const_cast<reCarModel*>(c->hooks.subject));
}

void z8RaceCarsStep(z8RaceCars* c, float stepTime) {
  if (c) c->drivers.Step(stepTime);
}

void z8RaceCarsFrame(z8RaceCars* c, float frameTime) {
  if (!c) return;
  // A fixed render time: spike reduction reads it, and runs must repeat.
  c->lod->SetRenderTime(0.5f * frameTime, frameTime);
  c->importance.Reset();
  c->lod->Update();
  c->shadows->Update();
}

void z8RaceCarsSetGhost(z8RaceCars* c, size_t index) {
  if (!c || index >= c->models.size() || !c->models[index]) return;
  gxCarModel* m = c->models[index];
  m->SetForcedGhost(true);
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (device) device->BeginFrame();
  m->CompileGhostStateBlocks();
  if (device) device->EndFrame();
}

float z8RaceCarsGhostOpacity(const z8RaceCars* c, size_t index) {
  if (!c || index >= c->models.size() || !c->models[index]) return 1.0f;
  const gxCarModel* m = c->models[index];
  return m->GetRenderAsGhost() ? m->GetGhostOpacity() : 1.0f;
}

void z8RaceCarsForceLevel(z8RaceCars* c, int level) {
  if (c) c->lod->SetForceLevel(level >= 0, level);
}

int z8RaceCarsLevelCount(const z8RaceCars* c, int level) { return c ? c->lod->GetLevelHistogram(level) : 0; }

int z8RaceCarsVisible(const z8RaceCars* c) { return c ? c->lod->GetVisibleCount() : 0; }

int z8RaceCarsStripVertices(const z8RaceCars* c) { return c ? c->lod->GetStripVertices() : 0; }

bool z8RaceCarsCameraParse(const std::string& text, int* index) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || n < 0 || n >= reCarModelCameraPosition::c_count) return false;
  *index = int(n);
  return true;
}

bool z8RaceCarsCamera(const z8RaceCars* c, const reCar* car, int index, mlVector3D* position,
                      mlQuaternion* orientation, float* fieldOfView) {
  if (!c || index < 0 || index >= reCarModelCameraPosition::c_count) return false;
  const gxCarModel* model = nullptr;
  for (const gxCarModel* m : c->models)
    if (m && m->GetCar() == car) model = m;
  if (!model) return false;
  const reCarModelCameraPosition& table = model->GetCameraPositions();
  const mlMatrix3x4 m = car->GetVisualLocalToWorldMatrix();
  const auto toWorld = [&m](const mlVector3D& p) { return m[3] + m[0] * p.x + m[1] * p.y + m[2] * p.z; };
  const mlVector3D eye = toWorld(table.position[index]);
  const mlVector3D d = toWorld(table.lookAt[index]) - eye;
  const float yaw = std::atan2(d.y, d.x), pitch = std::atan2(-d.z, std::sqrt(d.x * d.x + d.y * d.y));
  *position = eye;
  *orientation = mlQuaternion(mlAxis_Z, yaw) * mlQuaternion(mlAxis_Y, pitch);
  *fieldOfView = table.fieldOfView[index];
  return true;
}

void z8RaceCarsPlaceCamera(z8RaceRender* render, const reCar* car, int index) {
  mlVector3D position;
  mlQuaternion orientation;
  float fieldOfView = 0.0f;
  if (render && z8RaceCarsCamera(z8RaceRenderCars(render), car, index, &position, &orientation, &fieldOfView))
    z8RaceRenderPlaceCamera(render, position, orientation, fieldOfView);
}

void z8RaceCarsPrint(const z8RaceCars* c, long frame, const mlVector3D& eye, const mlQuaternion& look, float fov,
                     float width, float height) {
  if (!c) return;
  float pixelAspect = 1.0f;
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) pixelAspect = device->GetDisplayModeInfo(-1).pixelAspect;
  const float t = std::tan(fov * 0.5f * 0.017453292f);
  std::printf("cars %ld", frame);
  for (const gxCarModel* m : c->models) {
    const reCar* car = m ? m->GetCar() : nullptr;
    if (!car) continue;
    const mlVector3D centre = m->GetPosition() + m->GetOrientation().TransformVector(mlVector3D(0.0f, 0.0f, 0.4f));
    const mlVector3D local = look.Conjugate().TransformVector(centre - eye);
    float sx = -1.0f, sy = -1.0f;
    if (local.x > 0.01f && t > 0.0f) {
      sx = 0.5f * width * (1.0f - local.y / (local.x * t));
      sy = 0.5f * height * (1.0f - local.z / (local.x * t * (height / width) * pixelAspect));
    }
    const mgEntrant* e = dynamic_cast<const mgEntrant*>(m->GetEntrant());
    const mgTeam* team = e ? e->GetTeam() : nullptr;
    std::printf(" %d:%.1f,%.1f,%.1f,%d", team ? int(team->GetID()) : -1, double(sx), double(sy),
                double(std::sqrt(local * local)), m->GetLODLevel());
  }
  std::printf("\n");
}

void z8RaceCarsStop(z8RaceCars* c) {
  if (!c) return;
  for (gxCarModel* m : c->models)
    if (m) m->Shutdown();
  c->lod->RemoveAllCars();
  c->lod->ReleaseCapture();
  for (qlTextureGroupSwitcher* s : c->teams) s->ReleaseCapture();
  // The regions go before the device does.
  reTextureArchive* textures = reTextureArchive::s_instance;
  if (c->shadowTextures) {
    c->shadowTextures->Unlock();
    if (qlTextureGroupRegion* own = textures ? textures->GetTextureGroupRegion(c_rcShadowRegion) : nullptr)
      own->RemoveTextureGroup(c->shadowTextures);
    delete c->shadowTextures;
  }
  if (textures) {
    if (c->ownsCarRegion) textures->DeleteTextureGroupRegion(2);
    textures->DeleteTextureGroupRegion(c_rcShadowRegion);
  }
  // The archive owns the cars: out of the scene before it goes; the
  // shadows and the manager go with the scene.
  if (c->drivers.GetArchive()) c->drivers.GetArchive()->DetachAllModels();
  c->drivers.Shutdown();
  if (c->clones) {
    if (reModelCloneMapDatabase::s_instance == c->clones) reModelCloneMapDatabase::s_instance = c->savedClones;
    delete c->clones;
  }
  if (!c->shadows->GetParent()) delete c->shadows;
  if (g_reFastCarsSharedTextureGroup == RcCommonTextures) g_reFastCarsSharedTextureGroup = nullptr;
  reCarModelHooks::Uninstall(&c->hooks);
  delete c;
}


