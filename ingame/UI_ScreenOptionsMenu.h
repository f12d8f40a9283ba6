#pragma once
// The in-game option lists, whose rows carry a value the player changes
// with left and right: a list of up to five texts, a slider of steps, or a
// number.
// - uiScreenOptionsMenu: up to seven rows, the label right-aligned to the
//   centre and the value after it, stacked down from the header line.
// - uiScreenOptionsMenu2Row: up to nine items of a centred label with its
//   value under it, four shown at a time with markers when items lie above
//   or below the window.
// Both give up/down by one row and left/right within the row's range;
// derived screens fill the rows before the base's LoadResources (which sets
// every value to 5), set the real values after it, and act on select and
// cancel, undoing from the values saved at each move-in. A list row shows
// option min(value, count - 1), so a value past its list (the 5 of a fresh
// load) shows the last option and stays stored as it is.
//
// A plain options menu made by a layout, with no rows given by code, takes
// its layout's text items as rows in render order: the label is the row's
// key, the item's name says the kind ("List...", "Slider...", "Number..."),
// its width the option count, and a list's options are the label's keys
// "<label>_0" to "<label>_<count - 1>"; an item named "Title" gives the title.
// The items themselves are not drawn; the first row's item holds the focus.
#include "ingame/UI_ScreenInGame.h"

class qlTexture;

class uiScreenOptionsMenu : public uiScreenInGame {
 public:
  static const char* const Type;  // "UIScreenOptionsMenu"
  static constexpr int c_maxItems = 7;
  static constexpr int c_maxOptions = 5;
  static const uint32_t c_MenuSliderInactive;
  enum ItemType : int32_t { ItemType_List = 0, ItemType_Slider = 2, ItemType_Number = 3 };

  uiScreenOptionsMenu();
  ~uiScreenOptionsMenu() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void LoadResources() override;
  void UnloadResources() override;
  void Update(float seconds) override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;
  void RestoreState(const zdState& state) override;

  // Rows beyond seven and options beyond five are ignored with a trace warning.
  virtual void AddMenuItem(int index, const zorString& key, int optionCount, ItemType type);
  virtual void SetMenuItemCount(int count);
  virtual void AddMenuItemOption(int index, int option, const zorString& key);
  void SetMenuItemSliderValue(int index, int value);
  // 1 up, 2 down: up from row 0 gives 0, none able above -1; down from the
  // last row the selection, none able below the row count; else 0.
  int NextAbleMenuItem(int direction) const;

  int GetMenuItemCount() const { return m_itemCount; }
  int GetSelectedItem() const { return m_selectedItem; }
  void SetSelectedItem(int i) { m_selectedItem = i; }
  int GetValue(int i) const { return m_values[i]; }
  int GetSavedValue(int i) const { return m_savedValues[i]; }
  ItemType GetItemType(int i) const { return m_itemTypes[i]; }
  // The list option a row shows: its value kept within its options.
  int GetShownOption(int i) const;
  const mlVector2D& GetLabelPosition(int i) const { return m_labelPositions[i]; }
  const mlVector2D& GetValuePosition(int i) const { return m_valuePositions[i]; }
  const qlScreenVertex& GetSliderAnchor(int i) const { return m_sliderAnchors[i]; }
  float GetArrowAnchorX(int i) const { return m_arrowAnchorX[i]; }
  void SetItemHidden(int i, bool hidden) { m_itemHidden[i] = hidden; }
  void SetItemDisabled(int i, bool disabled) { m_itemDisabled[i] = disabled; }
  const qlScreenVertex& GetLeftArrow(int corner) const { return m_leftArrow[corner]; }
  const qlScreenVertex& GetRightArrow(int corner) const { return m_rightArrow[corner]; }

 protected:
  bool IsAble(int i) const { return !m_itemHidden[i] && !m_itemDisabled[i]; }
  void PlaceArrows(int index);
  void TakeLayoutRows();
  // The slider's fraction of the row's range.
  float SliderFraction(int i) const;

  reText2D m_selectedText;
  qlxText2D m_normalText;
  qlxText2D m_disabledText;
  qlxFont* m_selectedFont;
  qlxFont* m_normalFont;
  qlxText2DStyle m_selectedStyle;
  qlxText2DStyle m_normalStyle;
  qlxText2DStyle m_disabledStyle;
  int32_t m_itemCount;
  mlVector2D m_labelPositions[c_maxItems];
  mlVector2D m_valuePositions[c_maxItems];
  zorString m_itemTexts[c_maxItems];
  zorString m_itemKeys[c_maxItems];
  zorString m_optionTexts[c_maxItems][c_maxOptions];
  zorString m_optionKeys[c_maxItems][c_maxOptions];
  float m_arrowAnchorX[c_maxItems];
  int32_t m_optionCounts[c_maxItems];
  int32_t m_selectedItem;
  int32_t m_values[c_maxItems];
  int32_t m_savedValues[c_maxItems];
  bool m_itemHidden[c_maxItems];
  bool m_itemDisabled[c_maxItems];
  ItemType m_itemTypes[c_maxItems];
  qlScreenVertex m_sliderAnchors[c_maxItems];
  qlTexture* m_arrowTexture;
  qlScreenVertex m_leftArrow[2];
  qlScreenVertex m_rightArrow[2];

 private:
  bool m_layoutRows;
  zorString m_firstRowItem;
};

class uiScreenOptionsMenu2Row : public uiScreenInGame {
 public:
  static const char* const Type;  // "UIScreenOptionsMenu2Row"
  static constexpr int c_maxItems = 9;
  static constexpr int c_maxOptions = 5;
  static constexpr int c_MenuItemsOnScreen = 4;
  static const uint32_t c_MenuSliderInactive;
  enum ItemType : int32_t { ItemType_List = 0, ItemType_Slider = 1, ItemType_Action = 2, ItemType_Number = 3 };

  uiScreenOptionsMenu2Row();
  ~uiScreenOptionsMenu2Row() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void LoadResources() override;
  void UnloadResources() override;
  void Update(float seconds) override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  virtual void AddMenuItem(int index, const zorString& key, int optionCount, ItemType type);
  virtual void SetMenuItemCount(int count);
  virtual void AddMenuItemOption(int index, int option, const zorString& key);
  virtual void AddMenuItemOptionDesc(int index, const zorString& leftKey, const zorString& rightKey);
  void SetMenuItemSliderValue(int index, int value);
  int NextAbleMenuItem(int direction) const;
  void CenterOption(int index);
  void SetOnScreenItems();

  int GetMenuItemCount() const { return m_itemCount; }
  int GetSelectedItem() const { return m_selectedItem; }
  int GetValue(int i) const { return m_values[i]; }
  int GetSavedValue(int i) const { return m_savedValues[i]; }
  int GetShownOption(int i) const;
  int GetLastOnScreenItem() const { return m_lastOnScreenItem; }
  void SetLastOnScreenItem(int i) { m_lastOnScreenItem = i; }
  bool IsItemOnScreen(int i) const { return m_itemOnScreen[i]; }
  bool IsUpMarkerShown() const { return m_showUpMarker; }
  bool IsDownMarkerShown() const { return m_showDownMarker; }
  const mlVector2D& GetLabelPosition(int i) const { return m_labelPositions[i]; }
  const mlVector2D& GetValuePosition(int i) const { return m_valuePositions[i]; }
  const qlScreenVertex& GetSliderAnchor(int i) const { return m_sliderAnchors[i]; }
  void SetItemHidden(int i, bool hidden) { m_itemHidden[i] = hidden; }
  void SetItemDisabled(int i, bool disabled) { m_itemDisabled[i] = disabled; }

 protected:
  bool IsAble(int i) const { return !m_itemHidden[i] && !m_itemDisabled[i]; }
  void PlaceArrows(int index);
  void PlaceDescriptions(int index);

  reText2D m_selectedText;
  reText2D m_descriptionText;
  qlxText2D m_normalText;
  qlxText2D m_disabledText;
  qlxFont* m_selectedFont;
  qlxFont* m_normalFont;
  qlxText2DStyle m_selectedStyle;
  qlxText2DStyle m_descriptionStyle;
  qlxText2DStyle m_normalStyle;
  qlxText2DStyle m_disabledStyle;
  int32_t m_itemCount;
  mlVector2D m_labelPositions[c_maxItems];
  mlVector2D m_selectedLabelPositions[c_maxItems];
  mlVector2D m_valuePositions[c_maxItems];
  mlVector2D m_rightDescriptionPositions[c_maxItems];
  mlVector2D m_leftDescriptionPositions[c_maxItems];
  zorString m_itemTexts[c_maxItems];
  zorString m_itemKeys[c_maxItems];
  zorString m_optionTexts[c_maxItems][c_maxOptions];
  zorString m_optionKeys[c_maxItems][c_maxOptions];
  zorString m_rightDescriptions[c_maxItems];
  zorString m_leftDescriptions[c_maxItems];
  float m_arrowAnchorX[c_maxItems];
  int32_t m_optionCounts[c_maxItems];
  int32_t m_selectedItem;
  int32_t m_lastOnScreenItem;
  int32_t m_values[c_maxItems];
  int32_t m_savedValues[c_maxItems];
  bool m_itemHidden[c_maxItems];
  bool m_itemDisabled[c_maxItems];
  bool m_itemOnScreen[c_maxItems];
  ItemType m_itemTypes[c_maxItems];
  qlScreenVertex m_sliderAnchors[c_maxItems];
  qlTexture* m_arrowTexture;
  qlScreenVertex m_leftArrow[2];
  qlScreenVertex m_rightArrow[2];
  qlScreenVertex m_upMarker[3];
  qlScreenVertex m_downMarker[3];
  bool m_showUpMarker;
  bool m_showDownMarker;
};

void AddFactoryMethod_uiScreenOptionsMenu(zdFactory<zdScreen>& factory);
