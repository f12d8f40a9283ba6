#pragma once
// uiScreen: the game's screen, base of every front-end and in-game screen.
// Over the library screen it adds the row of button prompts along the foot
// of the screen (confirm, cancel and back, each followed by its button
// glyph in the prompt font), two out-speeds for leaving by select or by
// cancel, and the hook into the persistence facade's save-failure notice.
// The prompt texts are shared by every screen and fetched again after any
// screen unloads (a change of language reaches them that way).
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QLX_Text2D.h"
#include "ui/ZD_Factory.h"
#include "ui/ZD_Screen.h"

class qlxFont;

class uiScreen : public zdScreen {
 public:
  static const char* const Type;  // "UIScreen"
  static const int c_version = 1;
  static const char* const c_instructFont;  // "univ14"
  static const char* const c_confirmKey;
  static const char* const c_cancelKey;
  static const char* const c_backKey;
  static const qlColor c_colorInstruct;
  static const qlColor c_colorButton;
  static const char* const c_confirmButtonString;  // "x"
  static const char* const c_cancelButtonString;   // "t"
  static const char* const c_backButtonString;     // "t"
  // The fixed prompt positions used when no line is laid out.
  static constexpr float c_fixedConfirmTextX = 238.0f, c_fixedOtherTextX = 370.0f, c_fixedConfirmGlyphX = 302.0f,
                         c_fixedOtherGlyphX = 409.0f;

  // The order of the six prompt positions and text objects.
  enum Prompt : int { Prompt_ConfirmText, Prompt_CancelText, Prompt_BackText, Prompt_ConfirmGlyph, Prompt_CancelGlyph,
                      Prompt_BackGlyph, c_promptCount };

  static zorString m_confirmString;
  static zorString m_cancelString;
  static zorString m_backString;
  static bool m_localised;

  uiScreen();
  ~uiScreen() override;

  const char* GetType() const override { return Type; }
  void GetVersion(zorString& version) const override;
  bool serialiseCheck(zorString& version) override;
  void TrumelToZandor() override;
  void ExecTransition_MoveIn() override {}
  void ExecTransition_MoveOut() override {}
  void LoadResources() override;
  void UnloadResources() override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  // Takes the prompt font (once a load cycle), fetches the prompt texts when
  // they are not localised, and lays the prompts out.
  void SetButtonPositions();

  const mlVector2D& GetPromptPosition(Prompt p) const { return m_positions[p]; }
  // A screen laying a prompt out with its own hints moves it here.
  void SetPromptPosition(Prompt p, const mlVector2D& position) { m_positions[p] = position; }
  qlxFont* GetPromptFont() const { return m_promptFont; }
  float GetTransOutSpeedSelect() const { return m_TransOutSpeedSelect; }
  float GetTransOutSpeedCancel() const { return m_TransOutSpeedCancel; }

  bool m_confirm;
  bool m_cancel;
  bool m_back;

 protected:
  float m_TransOutSpeedSelect;
  float m_TransOutSpeedCancel;

 private:
  float Length(Prompt measuredWith, const zorString& line);

  qlxFont* m_promptFont;
  qlxText2DStyle m_instructionStyle;
  qlxText2DStyle m_buttonStyle;
  mlVector2D m_positions[c_promptCount];
  qlxText2D* m_texts[c_promptCount];
};

void AddFactoryMethod_uiScreen(zdFactory<zdScreen>& factory);
