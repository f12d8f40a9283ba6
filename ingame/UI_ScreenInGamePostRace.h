#pragma once
// uiScreenPostRaceMenu: the last menu of a race event, in four variants told
// by the screen's own name: "PostRace", "PostRaceChampionship",
// "PostRaceTimeTrial" and "PostRaceZ8World". It replays, races again or
// tries again inside the race phase, or leaves play: through the lap-record
// name entry when a player's best lap made the track's table, else through
// the auto-save and quit. Quitting asks yes or no first.
#include "ingame/UI_ScreenMenu.h"

class uiScreenPostRaceMenu : public uiScreenMenu {
 public:
  static const char* const Type;  // "UIScreenPostRaceMenu"

  uiScreenPostRaceMenu();
  ~uiScreenPostRaceMenu() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_MoveOut() override {}
  void ExecTransition_Inactive() override;
  void LoadResources() override;
  void UnloadResources() override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  void DisplayConfirm();

  int32_t GetConfirmMode() const { return m_confirmMode; }
  const mlVector2D& GetConfirmTextPosition() const { return m_confirmTextPosition; }
  bool GetReplayOnInactive() const { return m_replayOnInactive; }
  bool GetRestartOnInactive() const { return m_restartOnInactive; }
  bool GetNewLapRecord() const { return m_newLapRecord; }

 private:
  // Hides continue and quit on the last meta-race, else the next item.
  void ApplyLastRaceHiding();
  void MoveSelection(int direction);
  void LeavePlay();
  // Null when the choice does not return one of its own strings.
  const char* Choose();

  int32_t m_confirmMode;
  zorString m_confirmText;
  mlVector2D m_confirmTextPosition;
  bool m_replayOnInactive;
  bool m_restartOnInactive;
  bool m_newLapRecord;
};

// uiScreenNameEntry: each player whose lap made the track's record table
// types a name of up to ten characters on a grid of 39 characters with
// BACK, SPACE and END below it, with their own pad. END stores the name and
// the record; the last player to confirm ends the race phase.
class uiScreenNameEntry : public uiScreenInGame {
 public:
  static const char* const Type;  // "UIScreenNameEntry"
  static const char* const c_CharSet;
  static constexpr int c_charCount = 39, c_rowLength = 13, c_maxNameLength = 10;
  enum Cursor : int32_t { Cursor_Back = 40, Cursor_Space = 41, Cursor_End = 42 };
  static const qlColor c_Player1Color, c_Player2Color;
  static const uint32_t c_Player1ColorPacked, c_Player2ColorPacked;

  uiScreenNameEntry();
  ~uiScreenNameEntry() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_Inactive() override;
  void LoadResources() override;
  void UnloadResources() override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;
  // Every name passes.
  bool DoCheat(const zorString&) const { return true; }

  // Players 1 and 2.
  const zorString& GetEnteredName(int player) const { return m_names[player - 1]; }
  int32_t GetCursor(int player) const { return m_cursors[player - 1]; }
  bool Qualifies(int player) const { return m_qualifies[player - 1]; }
  const mlVector2D& GetCharPosition(int k) const { return m_charPositions[k]; }
  // The cursor after a move from c (1 up, 2 down, 3 left, 4 right).
  static int32_t Move(int32_t c, zdInput input);

 private:
  void Edit(int player, int32_t cursor);
  void RenderCell(float x0, float y0, float x1, float y1, int32_t cursor);

  zorString m_prompt, m_backText, m_spaceText, m_endText, m_p1Text, m_p2Text;
  mlVector2D m_promptPos, m_backPos, m_spacePos, m_endPos, m_p1Pos, m_p2Pos;
  mlVector2D m_charPositions[c_charCount];
  reText2D m_gridText;
  qlxText2D m_player1Text;
  qlxText2D m_player2Text;
  qlxFont* m_font;
  qlxText2DStyle m_gridStyle, m_player1Style, m_player2Style;
  zorString m_names[2];
  mlVector2D m_namePositions[2];
  int32_t m_cursors[2];
  bool m_qualifies[2];
};

void AddFactoryMethod_uiScreenPostRaceMenu(zdFactory<zdScreen>& factory);
void AddFactoryMethod_uiScreenNameEntry(zdFactory<zdScreen>& factory);
