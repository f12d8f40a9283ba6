#pragma once
// uiScreenInGame: the look of the menu-like screens laid over a race and of
// the memory-card screens: three translucent bands with double grey lines
// between them, the title running leftward across the top band as an
// endless ticker of three copies, and an instruction line in the bottom
// band, all under the items and button prompts of the game screen. Derived
// screens set their title through SetUp before the base's LoadResources.
// The class-wide fonts, colours and arrow geometry the menu and option-list
// screens share are its statics. RenderSlider draws the option lists' slider.
// Positions are pixels of the current display mode, y up from the foot.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QLX_Text2D.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "racerender/RE_Text2D.h"
#include "ui/UI_Screen.h"

class qlxFont;

// A label's text in the current language.
zorString uiLocalised(const zorString& key);

class uiScreenInGame : public uiScreen {
 public:
  static const uint32_t c_BackgroundColor;  // black, alpha 153
  static const char* const c_TitleFont;     // "univ20"
  static const char* const c_InstructFont;  // "univ14"
  static const qlColor c_ColorTitle;
  static const char* const c_MenuItemSelectedFont;
  static const char* const c_MenuItemNormalFont;
  static const qlColor c_ColorNormal;
  static const uint32_t c_ColorNormalPacked;
  static const qlColor c_ColorSelected;
  static const uint32_t c_ColorSelectedPacked;
  static const qlColor c_ColorDisabled;
  static const float c_ArrowWidth, c_ArrowSpace, c_ArrowHeight, c_ArrowPixelsPerFrame, c_ArrowPixelDownOffset,
      c_MenuSliderSelectedExtraHeight;
  static const char* const c_ArrowTextureFilename;  // "ui\arrowdot"
  // The front end's option-set normal colour, which the slider takes
  // outside the race.
  static const uint32_t c_FrontEndColorNormalPacked;
  static const uint32_t c_MiddleBandColor;  // black, alpha 25
  static constexpr float c_MinimumTitleGap = 16.0f;

  uiScreenInGame();
  ~uiScreenInGame() override;

  void ExecTransition_MoveIn() override;
  void LoadResources() override;
  void UnloadResources() override;
  void Update(float seconds) override;
  void Render() override;
  // The title, localised from its label when asked; the instruction line is
  // always empty (the second text and flag are not used).
  virtual void SetUp(zorString title, zorString instruction, bool localiseTitle, bool localiseInstruction);

  const zorString& GetTitle() const { return m_title; }
  const zorString& GetInstruction() const { return m_instruction; }
  float GetTitleWidth() const { return m_titleWidth; }
  float GetTitleGap() const { return m_titleGap; }
  const mlVector2D& GetTitlePosition(int i) const { return m_titlePositions[i]; }
  void SetTitlePosition(int i, const mlVector2D& p) { m_titlePositions[i] = p; }
  const mlVector2D& GetInstructionPosition() const { return m_instructionPosition; }
  float GetHeaderLineY() const { return m_headerLineY; }
  float GetFooterLineY() const { return m_footerLineY; }
  const qlScreenVertex& GetBackgroundTopLeft() const { return m_backgroundTopLeft; }
  const qlScreenVertex& GetBackgroundBottomRight() const { return m_backgroundBottomRight; }

 protected:
  void LayOutTitles();

  float m_screenWidth;
  float m_screenHeight;
  float m_headerLineY;
  float m_footerLineY;
  qlScreenVertex m_backgroundTopLeft;
  qlScreenVertex m_backgroundBottomRight;
  zorString m_title;
  float m_titleWidth;
  float m_titleGap;
  mlVector2D m_titlePositions[3];
  reText2D m_titleText;
  qlxFont* m_titleFont;
  qlxText2DStyle m_titleStyle;
  zorString m_instruction;
  mlVector2D m_instructionPosition;
  qlxText2D m_instructionText;
  qlxFont* m_instructionFont;
  qlxText2DStyle m_instructionStyle;
};

// The slider bar of the option lists: a notched bar 131 x 18 at (X, Y) with
// ten chevrons and a knob at the value (0..1); selected (ignored when
// disabled) raises the knob in white; in-game colours pick the race's knob
// colour over the front end's.
void RenderSlider(const mlVector2D& position, float value, bool selected, bool disabled, bool inGameColours);
