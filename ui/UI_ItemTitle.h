#pragma once
// The front end's title bar, shared by every screen: a dark band with a
// streaked overlay and a grey rule, the title in white, and behind it the
// same title in large pale letters scrolling from right to left. A new
// title rolls in letter by letter over the old one, each letter squeezed
// to nothing and grown back as the new letter.
//
// uiText2D: lays two strings out glyph by glyph and draws each glyph
// squeezed by a warp factor. uiItemTitle: the one title (s_instance).
// uiItemWarpTitle: the item that places the shared title on a screen
// (layout name "Title"); the title lives while any such item holds it.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "racerender/RE_Text2D.h"
#include "ui/ZD_Item.h"

class qlTexture;
class qlxFont;

// The glyph colour the warped text draws in (0xAARRGGBB).
extern uint32_t g_textColorTest;

class uiText2D : public reText2D {
 public:
  static constexpr int c_maxCharacters = 40;  // longer texts are cut
  static constexpr float c_rollStep = 0.015f;
  static constexpr float c_rollTime = 0.3f;

  explicit uiText2D(qlxFont* font);
  ~uiText2D() override;

  void SetTextStyle(const qlxText2DStyle& style) { m_style = style; }
  const qlxText2DStyle& GetTextStyle() const { return m_style; }
  qlxFont* GetTextFont() const { return m_font; }

  void RenderImmediateWithWarpEffect(const char* oldText, const char* newText, const mlVector2D& position,
                                     float sizeScale, float time, bool rollOrder, bool squeeze);
  void RenderGlyphWarped(mlVector2D& pen, const qlxFontGlyph& glyph, float warp);

  // The size scale for a text of n characters: smaller for long titles.
  static float SizeLadder(float sizeScale, int n);
  const mlVector2D& GetNewPosition(int i) const { return m_newPositions[i]; }
  const mlVector2D& GetOldPosition(int i) const { return m_oldPositions[i]; }

 private:
  void LayOut(const char* text, int length, mlVector2D* positions, float baseScale);

  mlVector2D m_pen;
  mlVector2D m_newPositions[c_maxCharacters];
  mlVector2D m_oldPositions[c_maxCharacters];
};

void uiText2D_StartRender(const qlxText2DStyle& style);
void uiText2D_EndRender();
const char* FindFirstPrintableCharacter(const char* text, const qlxFont* font);

class uiItemTitle {
 public:
  static const char* const c_FontName;             // "TITLE512"
  static const char* const c_TitleBarTextureName;  // "ui/pregame/effects/Title_lines"
  static const float c_TitlePositionX;             // 50
  static constexpr float c_backdropScale = 2.32f;
  static constexpr float c_backdropSwitch = 0.2f;
  static uiItemTitle* s_instance;

  uiItemTitle();
  ~uiItemTitle();

  void Load();
  static void Unload();
  void RollLetters(const zorString& text, bool rollOrder, bool isLabel);
  void Update(float seconds);
  void Render();

  const zorString& GetOldTitle() const { return m_oldTitle; }
  const zorString& GetNewTitle() const { return m_newTitle; }
  float GetRollTimer() const { return m_rollTimer; }
  const mlVector2D& GetBackdropPosition() const { return m_backdropPosition; }
  const qlxText2DStyle& GetBackdropStyle() const { return m_backdropStyle; }
  qlxFont* GetFont() const { return m_font; }
  uiText2D& GetTitleText() { return m_titleText; }
  uiText2D& GetBackdropText() { return m_backdropText; }

 private:
  uiItemTitle(const uiItemTitle&) = delete;
  uiItemTitle& operator=(const uiItemTitle&) = delete;

  zorString m_oldTitle;
  zorString m_spareTitle;
  zorString m_newTitle;
  mlVector2D m_titlePosition;
  uiText2D m_titleText;
  qlxFont* m_font;
  qlxText2DStyle m_titleStyle;
  mlVector2D m_backdropPosition;
  uiText2D m_backdropText;
  qlxText2DStyle m_backdropStyle;
  float m_rollTimer;
  bool m_rollOrder;
  qlScreenVertex m_barCorners[2];
  qlTexture* m_barTexture;
};

class uiItemWarpTitle : public zdItem {
 public:
  static const char* const Type;  // "UIItemScreenTitle"

  uiItemWarpTitle();
  ~uiItemWarpTitle() override;

  bool LoadResources() override;
  bool UnloadResources() override;
  void Update(float seconds) override;
  void Render() override;
  void ExecTransition_MoveIn() override {}
  void ExecTransition_MoveOut() override {}

  void RollLetters(const zorString& text, bool rollOrder, bool isLabel);
  void UsePostTitleString(bool) {}
  uiItemTitle* GetTitle() const { return m_title; }
  // Warp-title items holding the shared title.
  static int GetTitleUsers() { return s_titleUsers; }

 private:
  uiItemTitle* m_title;
  static int s_titleUsers;
};

void AddFactoryMethod_uiItemWarpTitle(zdFactory<zdItem>& factory);
