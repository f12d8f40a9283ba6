#pragma once
// uiItemMenuBar: the front end's horizontal choice bar. A black band on
// which a menu's entries lie side by side, the chosen one centred on a
// pulsing hexagon highlight and its neighbours running off to both sides in
// a circle; left and right scroll the circle in 0.2 s. Arrow sprites fly
// from the highlight's tips to the screen edges. The bar opens and closes
// with its screen's transitions and can be shown and hidden on its own.
// Screens fill it in code and read the chosen entry's ID or label back.
// Everything is preallocated: 40 entries (a 41st is refused with a trace
// warning), 4 arrow pairs, 16 wipe stripes.
//
// States: 0 moving in, 1 idle, 2 scrolling, 3 moving out, 4 hiding (or
// waiting out a show delay), 5 showing.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "ui/UI_ItemText.h"

class qlTexture;
class qlxFont;

class uiItemMenuBar : public zdItem {
 public:
  static const char* const Type;  // "UIItemMenuBar"
  static const qlColor c_BarColor;
  static const qlColor c_HighlightColor;
  static const uint32_t c_HighlightColorPacked;
  static const qlColor c_TextHighlightColor;
  static const qlColor c_TextDisabledColor;
  static const qlColor c_PulseColor;
  static const qlColor c_TrimColor;
  static const qlColor c_PulseColorCal;
  static const char* const c_ArrowTextureFilename;  // "ui\arrowdot"
  static const char* const c_WipeTextureFilename;   // "ui\wipe_large"
  static const char* const c_HighlightTextureFilename;
  static const char* const c_FontName;  // "WHITE39B"
  static const char* const c_NotAvailable;
  static qlTexture* m_ArrowTexture;

  static constexpr int c_maxItems = 40;
  static constexpr int c_arrowPairs = 4;
  static constexpr int c_stripes = 16;
  static constexpr float c_scrollTime = 0.2f;
  static constexpr float c_pulseTime = 0.4f;
  static constexpr float c_arrowFlight = 1.2f;

  enum State : int32_t {
    State_MoveIn = 0,
    State_Active = 1,
    State_Scrolling = 2,
    State_MoveOut = 3,
    State_Hiding = 4,
    State_Showing = 5,
  };

  class MenuItem : public uiItemText {
   public:
    MenuItem();
    // The bar loads the font once; its entries only use it.
    void UseFont(qlxFont* font) { m_font = font; }
    float GetTextX() const { return m_x; }
    float GetTextY() const { return m_y; }
    const qlColor& GetTextColor() const { return m_colour; }
    float GetTextScale() const { return m_size; }

    zorString m_label;
    int32_t m_id;
    mlVector2D m_smallSize;
    mlVector2D m_largeSize;
    float m_targetX, m_startX, m_targetY, m_startY;
    qlColor m_targetColor, m_startColor;
    float m_targetScale, m_startScale;
    bool m_disabled;
    bool m_localise;
  };

  struct ArrowPair {
    qlScreenVertex vertices[4];  // left top-left, left bottom-right, right top-left, right bottom-right
    float leftStartX, rightStartX;
    float leftEndX, rightEndX;
    float timeLeft;
    int32_t inFlight;
  };

  uiItemMenuBar();
  ~uiItemMenuBar() override;

  void TrumelToZandor() override { zdItem::TrumelToZandor(); }
  bool LoadResources() override;
  bool UnloadResources() override;
  void Update(float dt) override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;
  void ExecTransition_MoveIn() override;
  void ExecTransition_Active() override;
  void ExecTransition_MoveOut() override;
  void ExecTransition_Inactive() override {}

  void SetMax(int count);
  void SetDefault(int slot) { m_activeSlot = slot; }
  void SetMenuItem(int index, const zorString& label, bool disabled, int id, bool localise);
  void SetDisabled(int index, bool disabled);
  int GetActiveItemID() const;
  zorString GetActiveItemLabel() const;
  bool GetActiveDisabled() const;
  int GetDefaultItemID() const;
  zorString GetDefaultItemLabel() const;
  void SetUpText();
  void RenderSetup();
  void Show(float time, float delay);
  void Hide(float time);
  static void LoadTextures();

  // Screens set these.
  int32_t m_snapToId;
  bool m_quickExit;
  bool m_wipeEnabled;

  // Read back (tools, tests).
  int32_t GetState() const { return m_state; }
  int GetCount() const { return m_count; }
  int GetActiveSlot() const { return m_activeSlot; }
  const MenuItem* GetDisplayed(int slot) const { return m_display[slot]; }
  const MenuItem& GetItem(int index) const { return m_items[index]; }
  const qlScreenVertex* GetHighlight() const { return m_highlight; }
  const qlScreenVertex* GetBar() const { return m_bar; }
  const ArrowPair& GetArrows(int i) const { return m_arrows[i]; }
  float GetPulseTimer() const { return m_pulseTimer; }
  bool IsHidden() const { return m_hidden; }
  bool IsCollapsed() const { return m_collapsed; }
  float GetBarTopY() const { return m_barTopY; }
  // The pulse's packed colour for a point of its period (f = timer / 0.4),
  // each channel kept within 0 to 255.
  static uint32_t PulseColor(float f, bool* changed);

 private:
  const MenuItem* ActiveEntry() const;
  MenuItem* ActiveEntry();
  void SnapToItem(int id);
  void SetTextPositions();
  void SetHighlightExtent(float left, float right);
  void SetOpen(float v);
  void FinishScroll();
  void ApplyText(MenuItem& item);
  float Progress() const;

  float m_barTopY;
  qlScreenVertex m_bar[4];
  qlScreenVertex m_highlight[6];
  float m_highlightStartLeft, m_highlightStartRight, m_highlightTargetLeft, m_highlightTargetRight;
  ArrowPair m_arrows[c_arrowPairs];
  float m_pulseTimer;
  qlScreenVertex m_stripes[c_stripes][2];
  qlTexture* m_wipeTexture;
  float m_wipeStartX, m_wipeEndX;
  MenuItem m_items[c_maxItems];
  MenuItem* m_display[c_maxItems];
  int32_t m_count;
  int32_t m_activeSlot;
  int32_t m_state;
  float m_scrollTimeLeft;
  float m_savedLeftTip, m_savedRightTip;
  float m_savedTop, m_savedMiddle, m_savedBottom;
  bool m_collapsed;
  float m_showDuration, m_showTimeLeft;
  bool m_hidden;
  float m_showDelay;
  qlColor m_normalTextColor;
  qlTexture* m_highlightTexture;
  // The archive hands every bar the same highlight texture: the last bar
  // to let go of it deletes it.
  static int s_highlightUsers;
  qlxFont* m_font;
};

void AddFactoryMethod_uiItemMenuBar(zdFactory<zdItem>& factory);
