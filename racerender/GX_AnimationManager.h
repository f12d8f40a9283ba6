#pragma once
// gxAnimationManager: the game's animation manager. It loads the driver's
// textures from the teams' texture directory, gives the helmet the car
// reflection and the figure the car shaders, and the rev-counter element its
// sliding-texture shader.
#include "racerender/RE_AnimationManager.h"

class gxAnimationManager : public reAnimationManager {
 public:
  gxAnimationManager() {}
  ~gxAnimationManager() override;
  bool LoadGeometry(const zorString& path, const zorString& name) override;
  reAnimationDriver* CloneDriver() override;
  void ApplyDriverEffectsTextures() override;
  void ApplyDriverEffectsShaders() override;
};
