#pragma once
// Two small racing-view components: the names of the player's traction
// control and braking aid (red while the aid acts, with a column of physics
// read-outs for development), and a stop sign that fades in when the car
// comes to a braking zone faster than the track's reference lap takes it.
#include <string>

#include "view/GX_HudComponent.h"

class qlTexture;

class gxHudComponent_DrivingAids : public gxHeadsUpDisplayComponent {
 public:
  gxHudComponent_DrivingAids();
  ~gxHudComponent_DrivingAids() override {}
  void Render() override;

  // The configuration's "show physics info on the HUD"; the race sets it.
  static bool s_showPhysicsInfo;

 private:
  std::string m_tc[3];
  std::string m_ibs;
};

class gxHudComponent_BrakingSuggestion : public gxHeadsUpDisplayComponent {
 public:
  gxHudComponent_BrakingSuggestion();
  ~gxHudComponent_BrakingSuggestion() override {}
  void Render() override;
  bool RenderInReplay() const override { return false; }

  // The sign's opacity at speed v (m/s) with reference speeds r1 just ahead
  // and r0 a little before it.
  static float Opacity(float v, float r0, float r1);

  // The reference lap's speed at a normalised lap position; false without a
  // reference lap. The default asks the meta-game for the current track's.
  static bool (*s_referenceSpeed)(float position, float* speed);
  static bool MetaGameReferenceSpeed(float position, float* speed);

  void SetTexture(qlTexture* t) { m_texture = t; }

 private:
  qlTexture* m_texture;
};
