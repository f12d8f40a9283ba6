#pragma once
// uiScreenInGameStandings: the base of the standings pages shown over the
// race when a session ends: a darkened panel between two grey lines, a
// gold title with arrow strips running out either side, a period line
// under it ("Race 3 of 17"), an instruction line, the text objects the
// pages draw their tables with, two scroll markers, and a fast input
// repeat (2 frames) while a page is shown. Only its pages are created by
// name; the base is not registered.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QLX_Text2D.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "ui/UI_Screen.h"

class qlTexture;

class uiScreenInGameStandings : public uiScreen {
 public:
  static const char* const Type;  // "UIScreenInGameStandings"
  static const char* const c_TitleFont;
  static const char* const c_InstructFont;
  static const uint32_t c_BackgroundColor;
  static const qlColor c_ColorTitle;
  static const qlColor c_ColorInstruct;
  static const qlColor c_ColorStandingsText;
  static const qlColor c_ColorStandingsTextForPlayer;
  static const uint32_t c_ArrowColorPacked;
  static const float c_ArrowWidth, c_ArrowHeight, c_ArrowSpaceFromLine;
  static const float c_PlaceArrowWidth, c_PlaceArrowPointWidth, c_PlaceArrowHeight;
  static constexpr float c_inputDelay = 2.0f;

  uiScreenInGameStandings();
  ~uiScreenInGameStandings() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_Inactive() override;
  void LoadResources() override;
  void UnloadResources() override;
  void Update(float seconds) override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  // The period key's text is a format from data: its first integer
  // conversion takes the number and any other "%" is printed as it is.
  void SetUp(const zorString& titleKey, const zorString& periodKey, int period);
  void SetPeriod(const zorString& periodKey, int period);

  const zorString& GetTitleText() const { return m_titleText; }
  const zorString& GetPeriodText() const { return m_periodText; }
  const zorString& GetInstructionText() const { return m_instructionText; }
  const mlVector2D& GetTitlePosition() const { return m_titlePosition; }
  const mlVector2D& GetPeriodPosition() const { return m_periodPosition; }
  const mlVector2D& GetInstructionPosition() const { return m_instructionPosition; }
  float GetTopLineY() const { return m_topLineY; }
  float GetBottomLineY() const { return m_bottomLineY; }
  const qlScreenVertex& GetLeftArrow(int corner) const { return m_leftArrow[corner]; }
  const qlScreenVertex& GetRightArrow(int corner) const { return m_rightArrow[corner]; }
  const qlScreenVertex& GetScrollUpMarker(int i) const { return m_scrollUpMarker[i]; }
  const qlScreenVertex& GetScrollDownMarker(int i) const { return m_scrollDownMarker[i]; }
  void ShowScrollMarkers(bool up, bool down) {
    m_showScrollUp = up;
    m_showScrollDown = down;
  }
  const qlxText2DStyle& GetPlayerRowStyle() const { return m_playerRowStyle; }
  void SetPlayerRowColour(const qlColor& colour) {
    m_playerRowStyle.SetColor(colour);
    m_playerRowText.SetStyle(m_playerRowStyle);
  }

 protected:
  float m_screenWidth;
  float m_screenHeight;
  float m_topLineY;
  float m_bottomLineY;
  qlScreenVertex m_background[2];
  zorString m_instructionText;
  mlVector2D m_instructionPosition;
  qlxText2D m_instruction;
  qlxText2DStyle m_instructionStyle;
  zorString m_titleText;
  mlVector2D m_titlePosition;
  qlxText2D m_title;
  qlxText2DStyle m_titleStyle;
  zorString m_periodText;
  mlVector2D m_periodPosition;
  qlxText2D m_period;
  qlxText2DStyle m_periodStyle;
  qlxText2D m_rowText;
  qlxText2DStyle m_rowStyle;
  qlxText2D m_playerRowText;
  qlxText2DStyle m_playerRowStyle;
  qlxText2D m_headingText;
  qlxText2DStyle m_headingStyle;
  qlScreenVertex m_scrollUpMarker[3];
  qlScreenVertex m_scrollDownMarker[3];
  bool m_showScrollUp;
  bool m_showScrollDown;
  qlTexture* m_arrowTexture;
  qlScreenVertex m_leftArrow[2];
  qlScreenVertex m_rightArrow[2];
  float m_leftStripRestartX;
  float m_rightStripRestartX;
  int32_t m_player1Row;
  int32_t m_player2Row;
  qlxFont* m_titleFont;
  qlxFont* m_instructFont;
};

// uiScreenInGameStandingsRace: a session's result or running order, 22
// rows of which nine show, refreshed each frame while the rest of the field
// is simulated to the finish at high speed; select leads on to the next
// session, the series tables, the rewards or the post-race menu.
class uiScreenInGameStandingsRace : public uiScreenInGameStandings {
 public:
  static const char* const Type;  // "UIScreenInGameStandingsRace"
  static const char* const c_HeadPosKey;
  static const char* const c_HeadDriverKey;
  static const char* const c_HeadRaceTimeKey;
  static const char* const c_HeadLapTimeKey;
  static const char* const c_HeadKMHKey;
  static const char* const c_DISKey;
  static constexpr int c_places = 22, c_shownRows = 9;
  static constexpr float c_rowSpacing = 27.0f;
  static constexpr float c_milesDivisor = 1.6025f;
  static constexpr float c_accelerateFactor = 1700.0f;

  struct Place {
    qlScreenVertex marker[6];
    zorString number, name, time, speed;
    mlVector2D numberPos, namePos, timePos, speedPos;
  };

  uiScreenInGameStandingsRace();
  ~uiScreenInGameStandingsRace() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void LoadResources() override;
  void Update(float seconds) override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  void InitPlaces();
  void SetStandings();
  void SetStandings_Qualifying();

  const Place& GetPlace(int row) const { return m_places[row]; }
  int32_t GetFirstShownRow() const { return m_firstShownRow; }
  int32_t GetCarCount() const { return m_carCount; }
  float GetSpeedDivisor() const { return m_speedDivisor; }
  int32_t GetPlayerRow(int player) const { return player == 2 ? m_player2Row : m_player1Row; }
  bool IsScrollUpShown() const { return m_showScrollUp; }
  bool IsScrollDownShown() const { return m_showScrollDown; }
  const zorString& GetTimeHeading() const { return m_timeHeading; }
  const zorString& GetSpeedHeading() const { return m_speedHeading; }

 private:
  float Offset() const;
  void MoveRows(float dy);
  void UpdateMarkers();
  // Right-aligned to the end of its heading.
  float AlignedX(const mlVector2D& headingPos, const zorString& heading, const zorString& text);
  void Fill(bool qualifying);

  zorString m_posHeading, m_driverHeading, m_raceTimeHeading, m_lapTimeHeading, m_speedHeading;
  zorString m_timeHeading;
  mlVector2D m_posHeadingPos, m_driverHeadingPos, m_timeHeadingPos, m_speedHeadingPos;
  zorString m_dsqText, m_retiredText;
  Place m_places[c_places];
  int32_t m_firstShownRow;
  int32_t m_carCount;
  float m_speedDivisor;
};

void AddFactoryMethod_uiScreenInGameStandingsRace(zdFactory<zdScreen>& factory);

// uiScreenInGameStandingsSeries: the drivers' (22 rows) or constructors'
// (11 rows) points table after a series race, nine rows shown. Entries
// the standings hold as null take no row.
class uiScreenInGameStandingsSeries : public uiScreenInGameStandings {
 public:
  static constexpr int c_maxRows = 22, c_shownRows = 9;
  static constexpr float c_rowSpacing = 27.0f;

  struct Place {
    qlScreenVertex marker[6];
    zorString number, name, team, points;
    mlVector2D numberPos, namePos, teamPos, pointsPos;
  };

  explicit uiScreenInGameStandingsSeries(bool drivers);

  void ExecTransition_MoveIn() override;
  void LoadResources() override;
  void Update(float seconds) override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;
  void InitPlaces();

  const Place& GetPlace(int row) const { return m_places[row]; }
  int32_t GetFirstShownRow() const { return m_firstShownRow; }
  int32_t GetRowCount() const { return m_rowCount; }
  int32_t GetPlayerRow(int player) const { return player == 2 ? m_player2Row : m_player1Row; }
  bool IsScrollUpShown() const { return m_showScrollUp; }
  bool IsScrollDownShown() const { return m_showScrollDown; }

 private:
  int Rows() const { return m_drivers ? 22 : 11; }
  void Fill();
  void UpdateMarkers();
  void MoveRows(float dy);

  const bool m_drivers;
  const char* m_titleKey;
  zorString m_posHeading, m_driverHeading, m_teamHeading, m_pointsHeading;
  mlVector2D m_posHeadingPos, m_driverHeadingPos, m_teamHeadingPos, m_pointsHeadingPos;
  Place m_places[c_maxRows];
  int32_t m_firstShownRow;
  int32_t m_rowCount;
};

class uiScreenInGameStandingsDriver : public uiScreenInGameStandingsSeries {
 public:
  static const char* const Type;  // "UIScreenInGameStandingsDriver"
  uiScreenInGameStandingsDriver() : uiScreenInGameStandingsSeries(true) {}
  const char* GetType() const override { return Type; }
};

class uiScreenInGameStandingsConstructor : public uiScreenInGameStandingsSeries {
 public:
  static const char* const Type;  // "UIScreenInGameStandingsConstructor"
  uiScreenInGameStandingsConstructor() : uiScreenInGameStandingsSeries(false) {}
  const char* GetType() const override { return Type; }
};

// uiScreenInGameStandingsTimeTrial: every lap player 1 drove in the time
// trial with its sector and lap times, each column's best highlighted and
// the laps that did not count in grey; at most 99 rows.
class uiScreenInGameStandingsTimeTrial : public uiScreenInGameStandings {
 public:
  static const char* const Type;  // "uiScreenInGameStandingsTimeTrial"
  static constexpr int c_rows = 99, c_shownRows = 9;
  static constexpr float c_rowSpacing = 27.0f;
  static constexpr float c_threshold = 0.001f;

  struct Place {
    zorString lap, sector[3], time;
    mlVector2D lapPos, sectorPos[3], timePos;
  };

  uiScreenInGameStandingsTimeTrial();

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void LoadResources() override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  const Place& GetPlace(int row) const { return m_places[row]; }
  int32_t GetFirstShownRow() const { return m_firstShownRow; }
  int32_t GetLapCount() const { return m_lapCount; }
  // Column 0..2 the sectors, 3 the lap time.
  int32_t GetBestRow(int column) const { return m_bestRow[column]; }
  bool IsRowLegal(int row) const { return row >= 0 && row < c_rows && m_legal[row]; }
  bool IsScrollUpShown() const { return m_showScrollUp; }
  bool IsScrollDownShown() const { return m_showScrollDown; }
  const zorString& GetNameText() const { return m_nameText; }
  const mlVector2D& GetNamePosition() const { return m_namePos; }

 private:
  void MoveRows(float dy);
  void UpdateMarkers();

  zorString m_headings[5];
  mlVector2D m_headingPos[5];
  zorString m_nameText;
  mlVector2D m_namePos;
  Place m_places[c_rows];
  bool m_legal[c_rows];
  int32_t m_firstShownRow;
  int32_t m_lapCount;
  int32_t m_bestRow[4];
};

void AddFactoryMethod_uiScreenInGameStandingsDriver(zdFactory<zdScreen>& factory);
void AddFactoryMethod_uiScreenInGameStandingsConstructor(zdFactory<zdScreen>& factory);
void AddFactoryMethod_uiScreenInGameStandingsTimeTrial(zdFactory<zdScreen>& factory);
