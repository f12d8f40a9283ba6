#pragma once
// uiItemLine: a decorative line that draws itself over time from a start
// point to an end point, led by a glowing head with a trail; the glow fades
// once the line is complete. States: 0 waiting, 1 about to start, 2 drawing,
// 3 fading, 4 done.
#include <cstdint>

#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "ui/ZD_Item.h"

class qlTexture;

class uiItemLine : public zdItem {
 public:
  static const char* const Type;  // "UIItemLine"
  static const char* const c_dotTexture;
  static const char* const c_trailTexture;
  static const char* const c_glowTexture;

  uiItemLine();
  ~uiItemLine() override;

  void TrumelToZandor() override;
  bool LoadResources() override;
  bool UnloadResources() override;
  void Update(float seconds) override;
  void Render() override;
  const char* ProcessInput(zdInput, zdPlayer) override { return nullptr; }
  void ExecTransition_MoveIn() override;

  // Set-up without a layout (tools, tests): the data's values.
  void SetLine(float startX, float startY, float endX, float endY, float startTime, float endTime, float fadeTime);
  void SetMovement(int32_t movement) { m_movement = movement; }
  void SetEaseIn(bool on) { m_easeIn = on ? 1 : 0; }
  void SetColours(uint32_t startPacked, uint32_t endPacked);

  int32_t GetState() const { return m_state; }
  int32_t GetMovement() const { return m_movement; }
  int32_t GetLineType() const { return m_lineType; }
  int32_t GetEaseIn() const { return m_easeIn; }
  float GetTime() const { return m_time; }
  uint32_t GetStartColorPacked() const { return m_startColorPacked; }
  uint32_t GetEndColorPacked() const { return m_endColorPacked; }
  const qlScreenVertex& GetLineStart() const { return m_lineStart; }
  const qlScreenVertex& GetHead() const { return m_head; }
  const qlScreenVertex* GetDot() const { return m_dot; }
  const qlScreenVertex* GetGlow() const { return m_glow; }
  const qlScreenVertex* GetTrail() const { return m_trail; }
  float GetTrailLength() const;

 private:
  void DrawingStep();
  float Progress() const;
  float Duration() const { return m_endTime - m_startTime; }

  int32_t m_state;
  int32_t m_movement;
  int32_t m_lineType;
  int32_t m_easeIn;
  qlScreenVertex m_lineStart, m_head;
  qlScreenVertex m_dot[2];
  qlScreenVertex m_glow[2];
  qlScreenVertex m_trail[4];
  float m_startX, m_startY, m_endX, m_endY;
  float m_time;
  float m_startTime, m_endTime, m_fadeTime;
  uint32_t m_startColorPacked, m_endColorPacked;
  qlColor m_startColor, m_endColor, m_currentColor;
  qlTexture* m_dotTexture;
  qlTexture* m_trailTexture;
  qlTexture* m_glowTexture;
};

void AddFactoryMethod_uiItemLine(zdFactory<zdItem>& factory);
