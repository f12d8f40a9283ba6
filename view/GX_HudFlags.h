#pragma once
// The flag race control shows the car (blue, yellow, green after a yellow,
// disqualified, stop-go, chequered), chosen at most once between two draws
// from the car's race status, with the race-rule messages on the console.
#include "game/RE_Time.h"
#include "graphics/assets/QL_Color.h"
#include "view/GX_HudComponent.h"

class qlTexture;

class gxHudComponent_Flags : public gxHeadsUpDisplayComponent {
 public:
  static const qlColor c_blue;
  static const qlColor c_yellow;
  static const qlColor c_disqualified;
  static constexpr float c_greenSeconds = 3.0f;

  gxHudComponent_Flags();
  ~gxHudComponent_Flags() override {}
  void Initialise() override;
  void Update(float dt) override;
  void Render() override;
  bool RenderInReplay() const override { return false; }

  qlTexture* GetCurrentFlag() const { return m_current; }
  const qlColor& GetColour() const { return m_colour; }
  bool IsShowing() const;
  qlTexture* m_whiteFlag;
  qlTexture* m_chequeredFlag;
  qlTexture* m_stopGo;

 private:
  void Choose(qlTexture* flag, const qlColor* tint, float seconds);

  qlColor m_colour;
  reTimer m_timer;
  reTime m_displayTime;
  qlTexture* m_current;
  bool m_updated;
  bool m_yellowShown;
};
