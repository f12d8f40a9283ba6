// z8tool race's moving scenery (z8_race_envanim.h).
#include <cstdio>

#include "car/RE_Car.h"
#include "environment/GX_Crowd.h"
#include "environment/GX_CrowdFlags.h"
#include "environment/PH_Collidable.h"
#include "environment/RE_EnvironmentAnimation.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_SceneSwitcher.h"
#include "racerender/RE_TextureArchive.h"
#include "sound/race/SO_EnvironmentalSoundManager.h"
#include "tools/z8tool/z8_race_envanim.h"
#include "tools/z8tool/z8_race_render.h"
#include "view/RE_CameraModeHelicopter.h"

struct z8RaceEnvAnim {
  reEnvironmentAnimationManager* animations = nullptr;
  reCameraModeHelicopter* helicopterCamera = nullptr;
  gxCrowdFlagManager* flags = nullptr;
  bool flagsInScene = false;
};

namespace {
// The helicopter the track's rotor sound follows, while the scenery lives.
reHelicopterController* s_renvHelicopter = nullptr;
void RenvAttachHelicopterSound(reSoundNode* node) {
  if (s_renvHelicopter) s_renvHelicopter->AttachSoundNode(node);
}
}  // namespace

z8RaceEnvAnim* z8RaceEnvAnimStart(const std::string& track, const std::vector<reCar*>& field, z8RaceRender* render,
                                  float frameTime) {
  z8RaceEnvAnim* env = new z8RaceEnvAnim;
  qlSceneNode* scene = z8RaceRenderTrack(render);
  if (scene && !scene->FindNode("Animation")) scene = nullptr;  // the collision ground stands in
  if (scene) {
    reHelicopterController::s_rotorDisplayListIndex = 6;
    env->animations = new reEnvironmentAnimationManager(*scene, frameTime);
    if (reHelicopterController* h = env->animations->GetHelicopter()) {
      // The first view's helicopter camera; the tools' views have none of
      // their own, so it is made here and shadows the pole sitter.
      env->helicopterCamera = new reCameraModeHelicopter;
      env->helicopterCamera->SetName("EnvironmentHelicopterCamera");
      if (!field.empty()) {
        env->helicopterCamera->SetSubjectCar(field[0]);
        // Over the car from the start, as a cut to it would place it: from
        // the world's origin it would take most of a minute to fly there.
        env->helicopterCamera->SetPosition(field[0]->GetPosition() + mlVector3D(0.0f, 0.0f, 30.0f));
      }
      h->SetCameraToFollow(env->helicopterCamera);
      // The rotor's sound: the one made already, and any made later.
      s_renvHelicopter = h;
      soEnvironmentSoundHooks::s_attachHelicopterSound = &RenvAttachHelicopterSound;
      if (soEnvironmentalSoundManager* sound = soEnvironmentalSoundManager::s_instance)
        if (sound->GetHelicopterNode()) h->AttachSoundNode(sound->GetHelicopterNode());
    }
    phDestructableSignManager::Startup(scene);
    reTextureArchive* archive = reTextureArchive::s_instance;
    reSceneSwitcher* switcher = reSceneSwitcher::s_instance;
    if (archive && switcher) {
      // The flags' textures join the late group's, which the late group loads.
      const reTextureArchive::TextureClass saved = archive->GetClassForNewTextures();
      archive->SetClassForNewTextures(reTextureArchive::TextureClass_PostTrack);
      env->flags = new gxCrowdFlagManager(zorString(("Tracks/" + track).c_str()));
      archive->SetClassForNewTextures(saved);
      env->flags->PlaceFlags(reCrowdPoints::s_instance);
      env->flags->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
      reOrderedGroup& late = switcher->GetGroup(reSceneSwitcher::Group_PostTrack);
      late.AddChild(env->flags, 1);
      late.PlaceChildren();
      const bool compiling = g_ps2StateBlocksEnabled;
      g_ps2StateBlocksEnabled = true;
      // The race's state-block pass; the tools draw the flags' frames
      // without compiled blocks (their textures are placed later).
      qlSceneOptimiserInfo info;
      info.flags = 0x200;
      env->flags->Optimise(info);
      g_ps2StateBlocksEnabled = compiling;
      env->flagsInScene = true;
    }
  }
  const phDestructableSignManager* signs = phDestructableSignManager::s_instance;
  std::printf("envanim start animations=%d helicopter=%d flags=%d frames=%d signs=%d\n",
              env->animations ? env->animations->GetControllerCount() : 0,
              env->animations && env->animations->GetHelicopter() ? 1 : 0,
              env->flags ? env->flags->GetVisibleCount() : 0,
              env->flags && env->flags->GetPrototype() ? env->flags->GetPrototype()->GetFrameCount() : 0,
              signs ? signs->GetSignCount() : 0);
  return env;
}

void z8RaceEnvAnimFrame(z8RaceEnvAnim* env, float frameTime) {
  if (!env) return;
  if (phDestructableSignManager* signs = phDestructableSignManager::s_instance) signs->Update(frameTime);
  if (env->animations) env->animations->UpdateAll();
  if (env->flags) env->flags->Update();
}

z8RaceEnvAnimCounts z8RaceEnvAnimGetCounts(const z8RaceEnvAnim* env) {
  z8RaceEnvAnimCounts c;
  if (!env) return c;
  if (env->flags) c.flags = env->flags->GetVisibleCount();
  if (const phDestructableSignManager* signs = phDestructableSignManager::s_instance) c.signs = signs->GetHitCount();
  return c;
}

void z8RaceEnvAnimEndSession(z8RaceEnvAnim* env) {
  if (!env) return;
  if (phDestructableSignManager* signs = phDestructableSignManager::s_instance) signs->Restart();
}

reEnvironmentAnimationManager* z8RaceEnvAnimManager(z8RaceEnvAnim* env) { return env ? env->animations : nullptr; }

void z8RaceEnvAnimStop(z8RaceEnvAnim* env) {
  if (!env) return;
  if (env->flagsInScene) env->flags->SetParent(nullptr, c_qlSceneNodeInsertTail);
  delete env->flags;
  phDestructableSignManager::Shutdown();
  if (s_renvHelicopter) {
    s_renvHelicopter->AttachSoundNode(nullptr);
    s_renvHelicopter = nullptr;
    soEnvironmentSoundHooks::s_attachHelicopterSound = nullptr;
  }
  delete env->animations;
  delete env->helicopterCamera;
  reHelicopterController::s_rotorDisplayListIndex = 2;
  delete env;
}
