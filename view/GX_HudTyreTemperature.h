#pragma once
// The HUD's small top view of the player's car: its four tyres coloured by
// temperature, wear and damage and, with damage on, its wings by how badly
// they are hit. Drawn only while damage or tyre wear is on.
#include "graphics/ps2/QL_RenderDevice.h"
#include "view/GX_HudComponent.h"

class phCarDamageConstruct;
class qlTexture;

// Where the parts of the minicar picture lie in its texture, in texels.
namespace Minicar {
extern const mlVector2D frontBotLeft;
extern const mlVector2D frontTopMid;
extern const mlVector2D frontWingTL;
extern const mlVector2D frontWingBR;
extern const mlVector2D rearWingTL;
extern const mlVector2D rearWingBR;
}  // namespace Minicar

// A wheel's frame bar and tyre about (cx, cy): v[0], v[1] the frame, v[2],
// v[3] the tyre, three and four times half across and down.
void SetWheelPositions(float cx, float cy, qlScreenVertex v[4], const mlVector2D& half);

class gxHudComponent_DMC1_TyreTemperature : public gxHeadsUpDisplayComponent {
 public:
  gxHudComponent_DMC1_TyreTemperature();
  ~gxHudComponent_DMC1_TyreTemperature() override {}
  void Initialise() override;
  void Render() override;

  // The wing overlay's colour at damage t (0 intact, 1 gone) and the tyre's
  // from its cold and worn-grip values and its region's hit points; blink
  // is the blink phase.
  static uint32_t WingColour(float t, bool blink);
  static uint32_t TyreColour(float cold, float worn, float hitPoints, bool detached, bool blink);

  const qlScreenVertex* GetBody(int i) const { return m_body[i]; }
  const qlScreenVertex* GetWheel(int i) const { return m_wheels[i]; }
  const phCarDamageConstruct* GetDamageRecord() const { return m_damage; }
  void SetTexture(qlTexture* t) { m_texture = t; }

 private:
  qlScreenVertex m_body[4][2];
  qlScreenVertex m_wheels[4][4];
  qlTexture* m_texture;
  phCarDamageConstruct* m_damage;
};
