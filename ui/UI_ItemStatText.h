#pragma once
// uiItemStatText: a window of a few lines of a long text that scrolls one
// line every three seconds, drifting up by a line meanwhile; the line that
// leaves is drawn above the window and fades out. Screens find it by the
// layout name "Stats" and give it a text or a string-table label.
// uiItemTextSetList: one entry of a list of texts (labels or plain),
// stepped through with left and right, wrapping at both ends.
#include <vector>

#include "ui/UI_ItemText.h"

class uiItemStatText : public uiItemText {
 public:
  static const char* const Type;  // "uiItemStatText"
  static constexpr float c_lineTime = 3.0f;
  static constexpr float c_driftPerSecond = 10.0f;  // one 30-unit line in three seconds
  static constexpr float c_lineHeight = 30.0f;
  static constexpr float c_fadePerUpdate = 0.0075f;

  uiItemStatText();
  ~uiItemStatText() override;

  void Update(float seconds) override;
  void Render() override;
  void ExecTransition_MoveIn() override;
  void SetTextLabel(const zorString& label) override;

  void SetTextString(const zorString& text);
  void SetDisplayedText(int32_t first, int32_t count);

  const zorString& GetFullText() const { return m_fullText; }
  int32_t GetLineCount() const { return m_lineCount; }
  int32_t GetCurrentLine() const { return m_currentLine; }
  float GetLineTimer() const { return m_lineTimer; }
  int32_t GetLinesShown() const { return m_linesShown; }
  const zorString& GetDepartingLine() const { return m_departingLine; }
  const qlxText2DStyle& GetDepartingStyle() const { return *m_departingStyle; }

 private:
  zorString m_fullText;
  int32_t m_lineCount;
  int32_t m_currentLine;
  float m_lineTimer;
  int32_t m_linesShown;
  zorString m_departingLine;
  qlxText2D* m_departingText;
  qlxText2DStyle* m_departingStyle;
};

class uiItemTextSetList : public uiItemText {
 public:
  static const char* const Type;  // "UIItemTextSetList"

  uiItemTextSetList();
  ~uiItemTextSetList() override;

  const char* ProcessInput(zdInput input, zdPlayer player) override;
  void ExecTransition_MoveIn() override;

  int32_t GetCurrentIndex() const { return m_currentIndex; }

  // Filled by the owner before the item moves in.
  int32_t m_lastIndex;
  int32_t m_startIndex;
  bool m_entriesAreLabels;
  std::vector<zorString> m_entries;

 private:
  void ShowEntry();

  int32_t m_currentIndex;
};

void AddFactoryMethod_uiItemStatText(zdFactory<zdItem>& factory);
void AddFactoryMethod_uiItemTextSetList(zdFactory<zdItem>& factory);
