#pragma once
// The pit stop's heads-up display for one view: the pressure-gauge game's
// bars and target, its result as a split time, then the running pit time.
// The gauge game and the pit crew write its fields and pick its mode.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "view/GX_HudComponent.h"

class gxText2DAdaptor;

// The layout, in screen units from the component's position; the y values
// one per view index.
extern const float g_originOffsetX;
extern float g_pitTimerTextX, g_pressureBarHelpTextX, g_timingBarHelpTextX;
extern float g_pressureBarX, g_timingBarX;
extern float g_pitTimerTextY[2], g_pressureBarHelpTextY[2], g_timingBarHelpTextY[2];
extern float g_pressureBarY[2], g_timingBarY[2];
extern float g_pressureBarMaxWidth, g_timingBarMaxWidth;
extern float g_pressureBarHeight, g_timingBarHeight;
// Red, yellow, green, yellow, red across the timing bar.
extern const uint32_t g_barGradientColors[5];

class gxPitHUD : public gxHeadsUpDisplayComponent {
 public:
  enum RenderMode : int32_t {
    RenderMode_Gauge = 0,
    RenderMode_GaugeResult = 1,  // starts the split-time display, then 2
    RenderMode_GaugeShown = 2,
    RenderMode_PitTime = 3,
    RenderMode_FinalPitTime = 4,
  };
  static constexpr float c_splitTimeShown = 2.5f;

  explicit gxPitHUD(int32_t viewIndex);
  ~gxPitHUD() override {}

  void SetVisible(bool on) { m_visible = on; }
  bool IsVisible() const { return m_visible; }
  void SetRenderMode(RenderMode mode) {
    m_renderMode = mode;
    m_finalTimer = 0.0f;
  }
  RenderMode GetRenderMode() const { return m_renderMode; }
  void Reset();
  void Update(float dt) override;
  void Render() override;

  void RenderPitTime(float time, const mlVector2D& position);
  void RenderSplitTime(float time, const mlVector2D& position);
  void RenderText(const char* text, const mlVector2D& position, float size);
  static void RenderBar(float x, float y, float width, float height, uint32_t colour);
  static void RenderBarBorder(float x, float y, float width, float height, float thickness, uint32_t colour);
  void RenderBarGradientBackground(float x, float y, float width, float height, uint32_t alpha);
  void RenderStrikeZone(float x, float y, float height);

  void SetPressure(float p) { m_pressure = p; }
  void SetPower(float p) { m_power = p; }
  void SetPitTime(float t) { m_pitTime = t; }
  void SetSplitTime(float t) { m_splitTime = t; }
  void SetExpectedTime(float t) { m_expectedTime = t; }
  void SetHelpStep(int32_t step) { m_helpStep = step; }
  void StartSplitTime() {
    m_splitShown = true;
    m_splitTimer = 0.0f;
  }

  float GetPressure() const { return m_pressure; }
  float GetPower() const { return m_power; }
  float GetPitTime() const { return m_pitTime; }
  float GetSplitTime() const { return m_splitTime; }
  float GetExpectedTime() const { return m_expectedTime; }
  int32_t GetHelpStep() const { return m_helpStep; }
  bool IsSplitTimeShown() const { return m_splitShown; }
  int32_t GetViewIndex() const { return m_viewIndex; }
  float GetTextGrowth() const { return m_growth; }
  float GetSplitTimer() const { return m_splitTimer; }
  void SetTargetPosition(float t) { m_targetPosition = t; }

 private:
  bool m_visible;
  bool m_flags[2];
  RenderMode m_renderMode;
  float m_pressure;
  float m_power;
  float m_targetPosition;
  float m_pitTime;
  bool m_splitShown;
  float m_splitTimer;
  float m_splitTime;
  float m_expectedTime;
  float m_finalTimer;
  float m_growth;
  int32_t m_helpStep;
  int32_t m_viewIndex;
  qlScreenVertex m_gradient[10];
};
