#pragma once
// The attract race's logo in the bottom right corner of the screen, its
// only HUD component.
#include "view/GX_HudComponent.h"

class qlTexture;

class gxHudComponent_QRVRacingWatermark : public gxHeadsUpDisplayComponent {
 public:
  gxHudComponent_QRVRacingWatermark();
  ~gxHudComponent_QRVRacingWatermark() override {}
  // The picture from the position, its width across and its height upwards.
  void Render() override;

  qlTexture* GetTexture() const { return m_texture; }
  void SetTexture(qlTexture* t) { m_texture = t; }

 private:
  qlTexture* m_texture;
};
