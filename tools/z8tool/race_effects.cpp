// z8tool race's effects (z8_race_effects.h). The race's car models are made
// before the effects set-up here, so their wheels get their particle sources
// after it (and drive them by their own rules) and their models have no mark
// makers of their own. Without car models a stand-in feeds the particles
// from the physics wheels. Drawn, the car effects read each car from its
// car model.
#include <cstdio>
#include <memory>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_TrackPhysicsData.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "environment/GX_Crowd.h"
#include "environment/GX_EffectsSetup.h"
#include "environment/RE_AeroEffects.h"
#include "environment/RE_CarEffects.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_EffectsManager.h"
#include "environment/RE_ParticleKinds.h"
#include "environment/RE_Skid.h"
#include "environment/RE_WetWheelTrail.h"
#include "foundation/ML_Random.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "racerender/GX_CarModel.h"
#include "racerender/GX_CarWheel.h"
#include "racerender/RE_CarLODManager.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_SceneSwitcher.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_race_effects.h"

namespace {

constexpr int c_reffRegion = 4;  // "EffectsTextures"
constexpr int c_reffRegionBytes = 96 * 1024;
constexpr int c_reffSpriteFormat = 13;

}  // namespace

// The sprites draw through the current group's block for their vertex
// format, which the race finds in the track's group. The tools have no
// track group, and the car group they keep loaded has no sprite program, so
// the effects get a group of their own while they draw: plain sprites for
// the format and the spray's block (the two-field sprite program has no
// host routine yet, so the spray draws with the one-field one).
class ReffSpriteGroup {
 public:
  ReffSpriteGroup() {
    qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
    qlShader* sprite = reGetShader("ShaderTransformSprite");
    if (!device || !sprite) return;
    qlShaderGroup* previous = device->GetShaderGroup();
    m_group.AddShader(sprite);
    if (qlShader* tc = g_defaultTransformClipShader) m_group.AddShader(tc);
    device->LoadShaderGroup(m_group);
    device->SetShader(0, sprite);
    for (int slot = 1; slot < 4; ++slot) device->SetShader(slot, nullptr);
    const uint32_t block = device->GetShaderBlock();
    m_group.SetVertexFormatShaderBlock(c_reffSpriteFormat, block);
    m_savedSpray = g_shadersForSpray;
    m_savedTrackGroup = reParticleManager_Spray::s_trackShaderGroup;
    g_shadersForSpray = block;
    reParticleManager_Spray::s_trackShaderGroup = &m_group;
    device->SetShader(0, nullptr);
    if (previous) device->LoadShaderGroup(*previous);
    m_made = true;
  }
  ~ReffSpriteGroup() {
    if (!m_made) return;
    g_shadersForSpray = m_savedSpray;
    reParticleManager_Spray::s_trackShaderGroup = m_savedTrackGroup;
  }
  bool Made() const { return m_made; }
  qlShaderGroup& Group() { return m_group; }

 private:
  qlShaderGroup m_group;
  bool m_made = false;
  uint32_t m_savedSpray = 0;
  qlShaderGroup* m_savedTrackGroup = nullptr;
};

// Around what draws with the effects' sprites or textures: before it, the
// sprite group in (the loaded one remembered) and the textures loaded;
// after it, the other way round. The opener is null for the node before.
class ReffDrawScope : public reUncullableNodeNoTransform {
 public:
  ReffDrawScope(ReffSpriteGroup* sprites, qlTextureGroup* textures, qlTextureGroupRegion* region, ReffDrawScope* opener)
      : m_sprites(sprites), m_textures(textures), m_region(region), m_opener(opener) {
    SetName(opener ? "EffectsScopeOut" : "EffectsScopeIn");
    AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  }
  void Render() override {
    qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
    if (!device) return;
    if (!m_opener) {
      if (m_sprites && m_sprites->Made()) {
        m_previous = device->GetShaderGroup();
        device->LoadShaderGroup(m_sprites->Group());
      }
      if (m_textures && m_region) {
        m_textures->Load(m_region);
        m_textures->Lock();
      }
      return;
    }
    if (m_textures && m_region) {
      m_textures->Unlock();
      m_textures->Unload();
    }
    if (m_opener->m_previous) device->LoadShaderGroup(*m_opener->m_previous);
    m_opener->m_previous = nullptr;
  }

 private:
  ReffSpriteGroup* m_sprites;
  qlTextureGroup* m_textures;
  qlTextureGroupRegion* m_region;
  ReffDrawScope* m_opener;
  qlShaderGroup* m_previous = nullptr;
};

// The game's mark maker as the car model makes it: its own thresholds on
// the wheels' skidding rate (0-1) and the rate itself as the strength.
class ReffSkidder : public reSkidder {
 public:
  ReffSkidder(const reCarPhysics* car, bool human) : reSkidder(car, human) {}
  void GetThresholdValues(bool human, float* startRoad, float* endRoad, float* startOther, float* endOther) override {
    static const float c_start[4] = {0.6f, 0.6f, 0.5f, 0.5f}, c_end[4] = {0.4f, 0.4f, 0.3f, 0.3f};
    for (int i = 0; i < 4; ++i) {
      startRoad[i] = startOther[i] = c_start[i];
      endRoad[i] = endOther[i] = c_end[i];
    }
    if (human) startRoad[0] = startRoad[1] = startOther[0] = startOther[1] = 0.5f;
    if (human) endRoad[0] = endRoad[1] = endOther[0] = endOther[1] = 0.3f;
  }
  float GetSkidStrength(float slip) override { return slip; }
};

// One car's effects, as its model holds them.
struct ReffCar {
  const reCarPhysics* physics = nullptr;
  reSkidder* skidder = nullptr;
  reContrail* contrail = nullptr;
  reWetWheelTrail* trail = nullptr;
  reCarProjectedShadow* shadow = nullptr;
};

struct z8RaceEffects {
  std::vector<reCar*> field;
  std::vector<std::unique_ptr<gxWheelParticleSources>> wheels;  // four a car
  // The car models' wheels, given their sources after the set-up: they
  // drive them by their own rules; the stand-in feeds the other cars.
  std::vector<gxCarWheel*> modelWheels;
  std::vector<bool> fedByModel;  // per car of the field
  reEffectsManagerGroup* group = nullptr;
  reCrowdPoints* points = nullptr;
  gxCameraExcitementManager* camera = nullptr;
  reCameraFlasher* flasher = nullptr;
  gxTrackSideEffectsManager* trackSide = nullptr;
  std::unique_ptr<ReffSpriteGroup> sprites;
  reCarEffects* carEffects = nullptr;
  std::vector<ReffCar> cars;
  reCarModelGeometryInfo contrailNulls;
  std::unique_ptr<reTextureArchive> ownArchive;
  qlTextureLoadingMode savedLoading = qlTextureLoadingMode_Deferred;
  // Scopes round the particles, the flashes and what draws with the car
  // effects' textures.
  std::vector<std::unique_ptr<ReffDrawScope>> scopes;
  // The flash and car effects' textures: the tools capture no group's class.
  qlTextureGroup* textures = nullptr;
  qlTextureGroupRegion* region = nullptr;
  bool inScene = false;
  bool ownRegion = false;
  bool wetOption = false;
  // The crowd's own draws: the general generator's sequence stays the sky's.
  mlRandomGeneratorRange random;
  long lastSecond = 0;
  int flashesThisSecond = 0;
};

namespace {

bool s_reffDraw = false;

// The car models' side of the effects until they are built: each car's
// snapshot from its physics. Tyre widths as the stand-in cars have them.
bool ReffGetCar(const reCarPhysics* car, reCarEffectsCar* out) {
  const plPhysicsKinematicParticle* particle = car ? car->GetParticle() : nullptr;
  if (!particle) return false;
  const mlMatrix3x4& m = particle->GetTransform();
  out->matrix = m;
  out->side = m.row[1];
  out->speed = particle->GetSpeed();
  out->frontTyreWidth = 0.36f;
  out->rearTyreWidth = 0.42f;
  out->illumination = 1.0f;
  for (int i = 0; i < 4; ++i) {
    reCarEffectsWheel& e = out->wheels[i];
    const reCarWheelState* w = car->GetWheel(i);
    if (!w) return false;
    const mlVector3D d = w->m_contactPoint - m.row[3];
    // Car space by the transposed rotation (its rows are unit axes).
    e.mounting = mlVector3D(d * m.row[0], d * m.row[1], d * m.row[2]);
    e.verticalOffset = 0.0f;
    e.contactPoint = w->m_contactPoint;
    e.axle = w->m_lateral;
    e.surface = uint32_t(w->m_surfaceType);
    e.slip = w->m_inContact ? w->SkiddingRate() : 0.0f;
    e.brakeTemperature = 20.0f;
    e.onGround = w->m_inContact;
    e.tyreChanged = false;
  }
  return true;
}

int ReffParticles(const reEffectsManagerGroup* group) {
  int n = 0;
  static const char* const c_names[] = {"CrowdFlare",     "WheelChunk",     "WheelBigCloud",    "WheelSmallSmoke",
                                        "WheelSmallDust", "WheelSprayTail", "FibreCarbonDebris"};
  for (const char* name : c_names)
    if (reParticleManager* m = static_cast<reParticleManager*>(group->GetManager(name))) n += m->GetLiveCount();
  return n;
}

// One wheel's sources from its physics this frame.
void ReffFeedWheel(gxWheelParticleSources& s, const reCarWheelState& w, const mlVector3D& carVelocity, float speed,
                   bool wet, bool leftRear) {
  const float skid = w.m_inContact ? w.SkiddingRate() : 0.0f;
  const mlVector3D at = w.m_contactPoint + mlVector3D(0.0f, 0.0f, 0.15f);
  const mlVector3D drift = carVelocity * 0.15f + mlVector3D(0.0f, 0.0f, 0.6f);
  s.smoke.SetCarVelocity(carVelocity);
  s.bigCloud.SetCarVelocity(carVelocity);
  s.spray.SetCarVelocity(carVelocity);
  s.smoke.SetActive(!wet && skid > 0.2f);
  s.smoke.SetPosition(at);
  s.smoke.SetVelocity(drift);
  s.smoke.SetReleaseInterval(0.05f / (0.2f + skid));
  s.smoke.SetColour(0xFFD8D8D8u);
  s.bigCloud.SetActive(!wet && skid > 0.6f);
  s.bigCloud.SetPosition(at);
  s.bigCloud.SetVelocity(drift);
  s.bigCloud.SetReleaseInterval(0.12f);
  s.bigCloud.SetColour(0xFFE0E0E0u);
  // The car model's wheel's spray: one plume a car, from the left rear's
  // hub towards the middle, thicker and wider with speed.
  const float kmh = 3.6f * speed;
  s.spray.SetActive(leftRear && wet && w.m_inContact && speed >= 11.111112f && 0.13333334f * kmh >= 7.0f);
  s.spray.SetPosition(w.m_contactPoint + mlVector3D(0.0f, 0.0f, 0.35f) - w.m_lateral * 0.8f);
  s.spray.SetVelocity(mlVector3D(0.0f, 0.0f, 0.5f));
  s.spray.SetVelocitySpread(0.005f * kmh);
  if (kmh > 0.0f) s.spray.SetReleaseInterval(1.0f / (0.13333334f * kmh));
  s.smoke.Update();
  s.bigCloud.Update();
  s.spray.Update();
}

}  // namespace

bool z8RaceEffectsParse(const std::string& word) {
  if (word != "on" && word != "off") return false;
  s_reffDraw = word == "on";
  return true;
}

namespace {
// The textures the flasher and the car effects draw with, fetched as they
// fetched them (the archive hands back the same texture for a name).
qlTextureGroup* ReffTextures(z8RaceEffects* fx) {
  qlTextureGroup* g = new qlTextureGroup;
  g->SetName("Car Effects Textures");
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (!archive) return g;
  const zorString savedDir = archive->GetDirForModelTextures();
  const reTextureArchive::TextureClass savedClass = archive->GetClassForNewTextures();
  archive->SetDirForModelTextures(reDirectoryUtil::MakePlatformSpecificTexturePath("effects/").c_str());
  archive->SetClassForNewTextures(reTextureArchive::TextureClass_PostTrack);
  if (qlTexture* t = archive->GetTexture("cameraflare")) g->AddTexture(t);
  archive->SetClassForNewTextures(reTextureArchive::TextureClass_SharedRace);
  for (const char* name : {"rainwheelstream", "tyre_wet", "contrail"})
    if (qlTexture* t = archive->GetTexture(name)) g->AddTexture(t);
  archive->SetDirForModelTextures(savedDir.c_str());
  archive->SetClassForNewTextures(savedClass);
  const reSkidScheduler* skids = fx->carEffects->GetSkidScheduler();
  const qlTexture* previous = nullptr;
  for (int i = 0; i < skids->GetSetCount(); ++i) {
    const qlTexture* t = skids->GetSet(i)->GetTexture();
    if (t && t != previous) g->AddTexture(const_cast<qlTexture*>(t));
    previous = t;
  }
  return g;
}
}  // namespace

z8RaceEffects* z8RaceEffectsStart(const std::string& track, const std::vector<reCar*>& field, z8RaceRender* render,
                                  bool wetOption, bool raceScripts) {
  (void)render;
  z8RaceEffects* fx = new z8RaceEffects;
  fx->wetOption = wetOption;
  g_gxCrowdRandom = &fx->random;
  fx->field = field;
  // Without pictures there is no archive, and a mark set without its texture
  // lays nothing: the textures are named, never loaded, in one of our own.
  if (!reTextureArchive::s_instance) {
    fx->savedLoading = qlTexture::GetLoadingMode();
    qlTexture::SetLoadingMode(qlTextureLoadingMode_Deferred);
    fx->ownArchive.reset(new reTextureArchive);
  }
  reTextureArchive* archive = reTextureArchive::s_instance;
  fx->group = gxCreateEffects(gxCarParticleEffectsEnabled());
  for (size_t i = 0; i < field.size() * 4; ++i) fx->wheels.emplace_back(gxCreateWheelParticleSources(nullptr));

  fx->points = new reCrowdPoints(zorString(("Tracks/" + track).c_str()));
  const bool loaded = fx->points->Load("CrowdPoints.cpd");
  coCrowdExcitementManager::Startup();
  coCrowdExcitementManager::s_instance->InitialiseRace();
  fx->camera = new gxCameraExcitementManager;
  coCrowdExcitementManager::s_instance->SetCrowdLevel(1, 0.0f);
  {
    // The flasher's sprite in the late-track group's class.
    const zorString savedDir = archive ? archive->GetDirForModelTextures() : zorString("");
    const reTextureArchive::TextureClass savedClass =
        archive ? archive->GetClassForNewTextures() : reTextureArchive::TextureClass_Default;
    if (archive) {
      archive->SetDirForModelTextures(reDirectoryUtil::MakePlatformSpecificTexturePath("effects/").c_str());
      archive->SetClassForNewTextures(reTextureArchive::TextureClass_PostTrack);
    }
    // Only a drawn flasher loads its sprite: it joins the late group's textures.
    fx->flasher = new reCameraFlasher(64, s_reffDraw ? "cameraflare" : nullptr);
    if (archive) {
      archive->SetClassForNewTextures(savedClass);
      archive->SetDirForModelTextures(savedDir.c_str());
    }
  }
  fx->trackSide = new gxTrackSideEffectsManager;
  // The car effects: the mark sets' strips from the track's folder, as the
  // race start-up fetches them; each car's mark maker, contrails (at its rear
  // wing's tips), wet trail and shadow through the link.
  // Drawn, the race's car models answer for their cars (the car effects'
  // own reading of them); without models, each car's physics.
  if (!reCarLODManager::s_instance || reCarLODManager::s_instance->GetCarCount() == 0)
    reCarRenderHooks::s_getCar = &ReffGetCar;
  {
    const zorString savedDir = archive ? archive->GetDirForModelTextures() : zorString("");
    if (archive) archive->SetDirForModelTextures(("TracksP/" + track + "/").c_str());
    fx->carEffects = new reCarEffects;
    if (archive) archive->SetDirForModelTextures(savedDir.c_str());
  }
  for (int side = 0; side < 2; ++side) {
    reCarNullDefinition tip;
    tip.m_name = side ? "contrail_r" : "contrail_l";
    tip.m_transform.SetTranslation(mlVector3D(-2.2f, side ? -0.48f : 0.48f, 0.95f));
    fx->contrailNulls.m_nulls.push_back(tip);
  }
  reCarEffectsLink* link = reCarEffectsLink::Get();
  fx->fedByModel.assign(field.size(), false);
  for (int i = 0; reCarLODManager::s_instance && i < reCarLODManager::s_instance->GetCarCount(); ++i) {
    gxCarModel* model = dynamic_cast<gxCarModel*>(reCarLODManager::s_instance->GetCarModel(i));
    if (!model || !model->GetCar()) continue;
    for (size_t c = 0; c < field.size(); ++c)
      if (field[c] == model->GetCar()) fx->fedByModel[c] = true;
    for (int w = 0; w < 4; ++w)
      if (gxCarWheel* wheel = model->GetGameWheel(w))
        if (!wheel->HasEffectsSources()) {
          wheel->CreateEffectsSources();
          fx->modelWheels.push_back(wheel);
        }
  }
  for (reCar* car : field) {
    ReffCar c;
    c.physics = car->GetPhysics();
    if (!c.physics) continue;
    c.skidder = new ReffSkidder(c.physics, false);
    c.contrail = link->CreateContrails(nullptr, &fx->contrailNulls, c.physics);
    if (fx->cars.size() < size_t(reWetWheelTrailManager::c_maxTrails))
      c.trail = link->CreateWetWheelTrail(c.physics, false);
    c.shadow = link->CreateShadow(c.physics);
    fx->cars.push_back(c);
  }
  // Without the race's start script, lights out at once: the crowd on its
  // feet, no change taken for a minute.
  if (!raceScripts) {
    coCrowdExcitementManager::s_instance->SetCrowdLevel(3, 0.5f);
    coCrowdExcitementManager::s_instance->DisableCrowdLevelChangesForTimePeriod(60.0f);
  }

  reSceneSwitcher* switcher = s_reffDraw ? reSceneSwitcher::s_instance : nullptr;
  if (switcher) {
    qlTextureGroupRegion* region = nullptr;
    if (archive) {
      region = archive->GetTextureGroupRegion(c_reffRegion);
      if (!region) {
        // In the user partition, as the race's other regions.
        qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
        qlVideoMemoryPartition* saved = device ? device->GetVideoPartition() : nullptr;
        if (device) device->SetVideoPartition(g_videoMemoryUserPartition);
        region = archive->CreateTextureGroupRegion(c_reffRegion, c_reffRegionBytes, nullptr);
        if (device) device->SetVideoPartition(saved);
        fx->ownRegion = true;
      }
      fx->group->CaptureTextureGroup(region);
      fx->region = region;
      fx->textures = ReffTextures(fx);
      if (region) {
        region->AddTextureGroup(fx->textures);
        region->CaptureTextureGroup(fx->textures);
      }
    }
    // The flasher's and the marks' state blocks, as the race's optimiser pass
    // records them, with their textures placed.
    const bool compiling = g_ps2StateBlocksEnabled;
    g_ps2StateBlocksEnabled = true;
    if (region) region->BeginStateBlockCompile(fx->textures);
    qlSceneOptimiserInfo info;
    info.flags = 0x200;
    fx->flasher->Optimise(info);
    fx->carEffects->GetSkidScheduler()->Optimise(info);
    if (region) region->EndStateBlockCompile(nullptr);
    g_ps2StateBlocksEnabled = compiling;

    const uint32_t shown = qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree;
    fx->group->AddAttributes(shown);
    fx->sprites.reset(new ReffSpriteGroup);
    const auto scope = [&](reOrderedGroup& g, int before, int after, bool sprites, bool textures) {
      ReffSpriteGroup* s = sprites ? fx->sprites.get() : nullptr;
      qlTextureGroup* t = textures ? fx->textures : nullptr;
      fx->scopes.emplace_back(new ReffDrawScope(s, t, region, nullptr));
      ReffDrawScope* in = fx->scopes.back().get();
      fx->scopes.emplace_back(new ReffDrawScope(s, t, region, in));
      g.AddChild(in, before);
      g.AddChild(fx->scopes.back().get(), after);
    };
    // The race's places: the marks on the track first, the wet trails and the
    // flashes before the sun (30) and its flare, the particles after them.
    reOrderedGroup& marks = switcher->GetGroup(reSceneSwitcher::Group_TrackEffects);
    reOrderedGroup& early = switcher->GetGroup(reSceneSwitcher::Group_PreTrack);
    reOrderedGroup& late = switcher->GetGroup(reSceneSwitcher::Group_PostTrack);
    marks.AddChild(fx->carEffects->GetSkidScheduler(), 0);
    scope(marks, -1, 1, false, true);
    early.AddChild(fx->trackSide, 15);
    late.AddChild(fx->carEffects->GetWetWheelTrails(), 10);
    for (ReffCar& c : fx->cars)
      if (c.contrail) late.AddChild(c.contrail, 11);
    late.AddChild(fx->flasher, 20);
    scope(late, 9, 22, false, true);
    scope(late, 19, 21, true, false);
    late.AddChild(fx->group, 100);
    scope(late, 99, 101, true, false);
    marks.PlaceChildren();
    early.PlaceChildren();
    late.PlaceChildren();
    fx->inScene = true;
  }
  std::printf("effects start managers=%d crowd-points=%d%s flares=%d flasher=%d\n", fx->group->GetManagerCount(),
              fx->points->GetPointCount(), loaded ? "" : " (none loaded)", fx->trackSide->GetFlareCount(),
              int(fx->flasher->GetFlashes().size()));
  return fx;
}

namespace {
// Wet trails drawn this frame: shown, with some intensity.
int ReffTrails(const z8RaceEffects* fx) {
  const reWetWheelTrailManager* m = fx->carEffects->GetWetWheelTrails();
  if (!m->IsShown()) return 0;
  int n = 0;
  for (int i = 0; i < m->GetTrailCount(); ++i) n += m->GetTrail(i) && m->GetTrail(i)->GetIntensity() > 0.0f ? 1 : 0;
  return n;
}
}  // namespace

void z8RaceEffectsFrame(z8RaceEffects* fx, long frame, float frameTime) {
  if (!fx) return;
  const bool wet = fx->wetOption || reEnvironmentLink::Wetness() > 0.2f;
  for (size_t c = 0; c < fx->field.size(); ++c) {
    if (fx->fedByModel[c]) continue;
    const reCarPhysics* p = fx->field[c]->GetPhysics();
    if (!p || !p->GetParticle()) continue;
    const mlVector3D v = p->GetParticle()->GetVelocity();
    const float speed = p->GetParticle()->GetSpeed();
    for (int w = 0; w < 4; ++w)
      if (const reCarWheelState* state = p->GetWheel(w)) ReffFeedWheel(*fx->wheels[c * 4 + size_t(w)], *state, v, speed, wet, w == 2);
  }
  for (ReffCar& c : fx->cars) {
    c.skidder->Update();
    if (c.contrail) c.contrail->Update();
  }
  fx->carEffects->GetWetWheelTrails()->Update();
  fx->trackSide->Update();
  fx->group->Update();
  coCrowdExcitementManager::s_instance->Update(frameTime);
  const int before = fx->flasher->GetLiveCount();
  fx->camera->Update(frameTime);
  fx->flashesThisSecond += fx->flasher->GetLiveCount() - before;
  fx->flasher->UpdateFlashes();
  const long second = long(double(frame + 1) * double(frameTime) + 1e-6);
  if (second > fx->lastSecond) {
    std::printf("effects t=%ld particles=%d skids=%d trails=%d flashes=%d crowd=%d\n", second,
                ReffParticles(fx->group), fx->carEffects->GetSkidScheduler()->CountSegments(), ReffTrails(fx),
                fx->flashesThisSecond,
                coCrowdExcitementManager::s_instance->GetCrowdLevel());
    fx->flashesThisSecond = 0;
    fx->lastSecond = second;
  }
}

void z8RaceEffectsStop(z8RaceEffects* fx) {
  if (!fx) return;
  fx->wheels.clear();
  for (gxCarWheel* w : fx->modelWheels) w->DestroyEffectsSources();
  fx->modelWheels.clear();
  if (fx->inScene) {
    fx->group->SetParent(nullptr, c_qlSceneNodeInsertTail);
    fx->flasher->SetParent(nullptr, c_qlSceneNodeInsertTail);
    fx->trackSide->SetParent(nullptr, c_qlSceneNodeInsertTail);
    for (std::unique_ptr<ReffDrawScope>& s : fx->scopes) s->SetParent(nullptr, c_qlSceneNodeInsertTail);
    fx->carEffects->GetSkidScheduler()->SetParent(nullptr, c_qlSceneNodeInsertTail);
    fx->carEffects->GetWetWheelTrails()->SetParent(nullptr, c_qlSceneNodeInsertTail);
    for (ReffCar& c : fx->cars)
      if (c.contrail) c.contrail->SetParent(nullptr, c_qlSceneNodeInsertTail);
  }
  reCarEffectsLink* link = reCarEffectsLink::Get();
  for (ReffCar& c : fx->cars) {
    delete c.skidder;
    if (link) link->DestroyContrails(c.contrail);
    if (link) link->DestroyShadow(c.shadow);
  }
  fx->cars.clear();
  delete fx->carEffects;
  if (reCarRenderHooks::s_getCar == &ReffGetCar) reCarRenderHooks::s_getCar = nullptr;
  const bool ownArchive = fx->ownArchive != nullptr;
  const qlTextureLoadingMode savedLoading = fx->savedLoading;
  fx->group->ReleaseTextureGroup();
  if (fx->textures && fx->region) fx->region->RemoveTextureGroup(fx->textures);
  delete fx->textures;
  fx->textures = nullptr;
  delete fx->trackSide;
  delete fx->flasher;
  delete fx->camera;
  coCrowdExcitementManager::Shutdown();
  delete fx->points;
  gxDestroyEffects();
  g_gxCrowdRandom = nullptr;
  if (fx->ownRegion && reTextureArchive::s_instance) reTextureArchive::s_instance->DeleteTextureGroupRegion(c_reffRegion);
  delete fx;
  if (ownArchive) qlTexture::SetLoadingMode(savedLoading);
}
