// z8tool race's effects (z8_race_effects.h). Until the car models drive
// their wheels' sources, a stand-in here feeds them from the physics wheels.
#include <cstdio>
#include <memory>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_TrackPhysicsData.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "environment/GX_Crowd.h"
#include "environment/GX_EffectsSetup.h"
#include "environment/RE_EffectsManager.h"
#include "foundation/ML_Random.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_SceneSwitcher.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_race_effects.h"

namespace {

constexpr int c_reffRegion = 4;  // "EffectsTextures"
constexpr int c_reffRegionBytes = 96 * 1024;

}  // namespace

struct z8RaceEffects {
  std::vector<reCar*> field;
  std::vector<std::unique_ptr<gxWheelParticleSources>> wheels;  // four a car
  reEffectsManagerGroup* group = nullptr;
  reCrowdPoints* points = nullptr;
  gxCameraExcitementManager* camera = nullptr;
  reCameraFlasher* flasher = nullptr;
  gxTrackSideEffectsManager* trackSide = nullptr;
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
                   bool wet) {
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
  // Spray behind every wheel of a car going at speed on a wet track.
  s.spray.SetActive(wet && w.m_inContact && speed > 8.0f);
  s.spray.SetPosition(at);
  s.spray.SetVelocity(carVelocity * 0.4f + mlVector3D(0.0f, 0.0f, 1.2f));
  s.spray.SetReleaseInterval(speed > 40.0f ? 0.03f : 0.06f);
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

z8RaceEffects* z8RaceEffectsStart(const std::string& track, const std::vector<reCar*>& field, z8RaceRender* render,
                                  bool wetOption) {
  (void)render;
  z8RaceEffects* fx = new z8RaceEffects;
  fx->wetOption = wetOption;
  g_gxCrowdRandom = &fx->random;
  fx->field = field;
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
  // Lights out: the crowd on its feet, no change taken for a minute.
  coCrowdExcitementManager::s_instance->SetCrowdLevel(3, 0.5f);
  coCrowdExcitementManager::s_instance->DisableCrowdLevelChangesForTimePeriod(60.0f);

  reSceneSwitcher* switcher = s_reffDraw ? reSceneSwitcher::s_instance : nullptr;
  if (switcher) {
    reOrderedGroup& late = switcher->GetGroup(reSceneSwitcher::Group_PostTrack);
    const uint32_t shown = qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree;
    fx->group->AddAttributes(shown);
    // After the sun and its flare.
    late.AddChild(fx->trackSide, 40);
    late.AddChild(fx->flasher, 41);
    late.AddChild(fx->group, 42);
    late.PlaceChildren();
    // Its state block, as the race's optimiser pass records them.
    const bool compiling = g_ps2StateBlocksEnabled;
    g_ps2StateBlocksEnabled = true;
    qlSceneOptimiserInfo info;
    info.flags = 0x200;
    fx->flasher->Optimise(info);
    g_ps2StateBlocksEnabled = compiling;
    fx->inScene = true;
    if (archive) {
      qlTextureGroupRegion* region = archive->GetTextureGroupRegion(c_reffRegion);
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
    }
  }
  std::printf("effects start managers=%d crowd-points=%d%s flares=%d flasher=%d\n", fx->group->GetManagerCount(),
              fx->points->GetPointCount(), loaded ? "" : " (none loaded)", fx->trackSide->GetFlareCount(),
              int(fx->flasher->GetFlashes().size()));
  return fx;
}

void z8RaceEffectsFrame(z8RaceEffects* fx, long frame, float frameTime) {
  if (!fx) return;
  const bool wet = fx->wetOption || reEnvironmentLink::Wetness() > 0.2f;
  for (size_t c = 0; c < fx->field.size(); ++c) {
    const reCarPhysics* p = fx->field[c]->GetPhysics();
    if (!p || !p->GetParticle()) continue;
    const mlVector3D v = p->GetParticle()->GetVelocity();
    const float speed = p->GetParticle()->GetSpeed();
    for (int w = 0; w < 4; ++w)
      if (const reCarWheelState* state = p->GetWheel(w)) ReffFeedWheel(*fx->wheels[c * 4 + size_t(w)], *state, v, speed, wet);
  }
  fx->trackSide->Update();
  fx->group->Update();
  coCrowdExcitementManager::s_instance->Update(frameTime);
  const int before = fx->flasher->GetLiveCount();
  fx->camera->Update(frameTime);
  fx->flashesThisSecond += fx->flasher->GetLiveCount() - before;
  fx->flasher->UpdateFlashes();
  // Skid marks and wet trails are counted once the car effects join.
  const long second = long(double(frame + 1) * double(frameTime) + 1e-6);
  if (second > fx->lastSecond) {
    std::printf("effects t=%ld particles=%d skids=%d trails=%d flashes=%d crowd=%d\n", second,
                ReffParticles(fx->group), 0, 0, fx->flashesThisSecond,
                coCrowdExcitementManager::s_instance->GetCrowdLevel());
    fx->flashesThisSecond = 0;
    fx->lastSecond = second;
  }
}

void z8RaceEffectsStop(z8RaceEffects* fx) {
  if (!fx) return;
  fx->wheels.clear();
  if (fx->inScene) {
    fx->group->SetParent(nullptr, c_qlSceneNodeInsertTail);
    fx->flasher->SetParent(nullptr, c_qlSceneNodeInsertTail);
    fx->trackSide->SetParent(nullptr, c_qlSceneNodeInsertTail);
  }
  fx->group->ReleaseTextureGroup();
  delete fx->trackSide;
  delete fx->flasher;
  delete fx->camera;
  coCrowdExcitementManager::Shutdown();
  delete fx->points;
  gxDestroyEffects();
  g_gxCrowdRandom = nullptr;
  if (fx->ownRegion && reTextureArchive::s_instance) reTextureArchive::s_instance->DeleteTextureGroupRegion(c_reffRegion);
  delete fx;
}
