#pragma once
// uiScreenMenu: the in-game vertical text menu: up to ten entries of centred
// text stacked down from the header line, the selected one larger and white
// between two arrow quads that fly outward from it. Entries can be hidden
// (no place in the stack) or disabled (grey); neither can be selected.
// Derived screens fill the entries before the base's LoadResources and act
// on the selection in their own input handling; every move-in selects the
// first visible entry and enables every entry.
//
// A plain menu made by a layout, with no entries given by code, takes its
// layout's text items as its entries in render order: the item's label is
// the entry's key, an item that is not selectable (disabled or only visible)
// gives a disabled entry, and an item named "Title" gives the title instead.
// The items themselves are not drawn; the selected entry's item holds the
// focus, so its responses are the menu's.
#include "ingame/UI_ScreenInGame.h"

class qlTexture;

class uiScreenMenu : public uiScreenInGame {
 public:
  static const char* const Type;  // "UIScreenMenu"
  static constexpr int c_maxItems = 10;
  static constexpr float c_rowPitch = 35.0f;

  uiScreenMenu();
  ~uiScreenMenu() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_MoveOut() override {}
  void LoadResources() override;
  void UnloadResources() override;
  void Update(float seconds) override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;
  void RestoreState(const zdState& state) override;

  // An index outside 0-9 is ignored with a trace warning.
  virtual void AddMenuItem(int index, const zorString& key);
  // Counts above ten are cut to ten with a trace warning.
  virtual void SetMenuItemCount(int count);
  // 1 up, 2 down: the next able entry that way; up gives -1 and down the
  // entry count when there is none; any other direction gives 0.
  virtual int NextAbleMenuItem(int direction);
  virtual void SelectMenuItem(int index);
  // The entries from keys in order, as many as count, the first selected.
  void AddMenuItems(const char* const* keys, int count);
  virtual void SetMenuText(int index, const zorString& key);
  virtual void SetMenuTextLocalised(int index, const zorString& text);
  void SetMenuXs();
  void SetMenuYs();

  int GetMenuItemCount() const { return m_itemCount; }
  int GetSelectedItem() const { return m_selectedItem; }
  const zorString& GetItemKey(int i) const { return m_itemKeys[i]; }
  const zorString& GetItemText(int i) const { return m_itemTexts[i]; }
  const mlVector2D& GetNormalPosition(int i) const { return m_normalPositions[i]; }
  const mlVector2D& GetSelectedPosition(int i) const { return m_selectedPositions[i]; }
  float GetArrowHomeX(int i) const { return m_arrowHomeX[i]; }
  void SetItemHidden(int i, bool hidden) { m_itemHidden[i] = hidden; }
  void SetItemDisabled(int i, bool disabled) { m_itemDisabled[i] = disabled; }
  bool IsItemHidden(int i) const { return m_itemHidden[i]; }
  bool IsItemDisabled(int i) const { return m_itemDisabled[i]; }
  void SetItemSpacing(float spacing) { m_itemSpacing = spacing; }
  void SetItemOffset(int i, float offset) { m_itemOffsets[i] = offset; }
  // Corner 0 is the lower left, 1 the upper right.
  const qlScreenVertex& GetLeftArrow(int corner) const { return m_leftArrow[corner]; }
  const qlScreenVertex& GetRightArrow(int corner) const { return m_rightArrow[corner]; }

 protected:
  bool IsAble(int i) const { return !m_itemHidden[i] && !m_itemDisabled[i]; }
  void PlaceArrows(int index);
  void TakeLayoutEntries();
  void FocusLayoutEntry();

  reText2D m_selectedText;
  qlxText2D m_normalText;
  qlxText2D m_disabledText;
  qlxFont* m_selectedFont;
  qlxFont* m_normalFont;
  qlxText2DStyle m_selectedStyle;
  qlxText2DStyle m_normalStyle;
  qlxText2DStyle m_disabledStyle;
  int32_t m_itemCount;
  mlVector2D m_normalPositions[c_maxItems];
  mlVector2D m_selectedPositions[c_maxItems];
  zorString m_itemTexts[c_maxItems];
  zorString m_itemKeys[c_maxItems];
  float m_arrowHomeX[c_maxItems];
  int32_t m_selectedItem;
  bool m_itemHidden[c_maxItems];
  bool m_itemDisabled[c_maxItems];
  float m_itemSpacing;
  float m_itemOffsets[c_maxItems];
  qlTexture* m_arrowTexture;
  qlScreenVertex m_leftArrow[2];
  qlScreenVertex m_rightArrow[2];

 private:
  // The layout's items a plain menu took as entries, and their selectability.
  bool m_layoutEntries;
  bool m_layoutDisabled[c_maxItems];
  zorString m_layoutItemNames[c_maxItems];
};

void AddFactoryMethod_uiScreenMenu(zdFactory<zdScreen>& factory);

// The in-game screens' arrow texture, taken as an interface texture.
qlTexture* uiInGameArrowTexture();
// Arrow quad corners: lower left and upper right, in the selected colour,
// the texture's middle band, mirrored for the right arrow.
void uiInGameArrowQuad(qlScreenVertex* corners, float x0, float y0, float x1, float y1, bool mirrored);
void uiInGameRenderArrows(qlTexture* texture, const qlScreenVertex* left, const qlScreenVertex* right);
