#pragma once
// uiScreenSessionMenu: the menu between the sessions of a race weekend
// ("SessionGP"): the track's name, car set-up, the four sessions each with
// an icon of its forecast weather, and quit, over a legend line with the
// confirm and view-circuit buttons. Every move-in greys all but the race,
// so the menu leads into the race (through the fuel and tyre choice when
// the parade lap is on); quit can be asked only from the race session on.
// Cancel opens "SessionShow" (uiScreenSessionShow) on the next call.
#include <vector>

#include "ingame/UI_ScreenMenu.h"

class qlTexture;

class uiScreenSessionMenu : public uiScreenMenu {
 public:
  static const char* const Type;  // "UIScreenSessionMenu"
  static const char* const c_weatherTexture;  // "ui/weather_icons"
  static constexpr float c_iconWidth = 32.0f, c_iconHeight = 25.0f;

  struct WeatherIcon {
    qlScreenVertex corners[2];
  };

  uiScreenSessionMenu();
  ~uiScreenSessionMenu() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_MoveOut() override {}
  void LoadResources() override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  void UpdateHelpButtonPos();
  void DisplayConfirm();
  // The atlas rows (top, bottom, pixels from the top) of a forecast maximum.
  static void WeatherRows(float forecastMax, float* top, float* bottom);

  bool IsConfirmShown() const { return m_confirmShown; }
  bool IsHelpShown() const { return m_helpShown; }
  qlTexture* GetWeatherTexture() const { return m_weatherTexture; }
  const WeatherIcon& GetWeatherIcon(int item) const { return m_weatherIcons[item]; }
  const mlVector2D& GetHelpTextPosition() const { return m_helpTextPosition; }
  const mlVector2D& GetHelpButtonPosition() const { return m_helpButtonPosition; }
  const mlVector2D& GetLegendConfirmPosition(int glyph) const { return m_legendConfirm[glyph]; }

 private:
  void MoveSelection(int direction);
  const char* Select();

  std::vector<WeatherIcon> m_weatherIcons;
  qlTexture* m_weatherTexture;
  bool m_showRequested;
  bool m_confirmShown;
  zorString m_confirmText;
  mlVector2D m_confirmTextPosition;
  bool m_helpShown;
  zorString m_helpText;
  mlVector2D m_helpTextPosition;
  zorString m_helpButton;
  mlVector2D m_helpButtonPosition;
  // The legend line's confirm label and glyph.
  mlVector2D m_legendConfirm[2];
  qlxText2D m_legendText;
  qlxText2D m_legendGlyph;
  qlxText2DStyle m_legendTextStyle;
  qlxText2DStyle m_legendGlyphStyle;
};

// The circuit view behind the session menu: cancel goes back.
class uiScreenSessionShow : public uiScreen {
 public:
  static const char* const Type;  // "UIScreenSessionShow"
  const char* GetType() const override { return Type; }
  const char* ProcessInput(zdInput input, zdPlayer player) override;
};

void AddFactoryMethod_uiScreenSessionMenu(zdFactory<zdScreen>& factory);
void AddFactoryMethod_uiScreenSessionShow(zdFactory<zdScreen>& factory);
