#pragma once
// uiItemScreenNames: the front end's trail of screen names, arrow-shaped
// blocks on a thin grey line, one per screen level gone through: the
// current level yellow with its name in black, those behind it dark blue
// with a white outline and a second text of their own. A new level slides
// in from the left edge in 0.2 s; leaving a level slides its block back
// out. The trail is class-wide, so every screen's item shows the same one;
// a load of any such item empties it. At most ten levels: an eleventh push
// is refused with a trace warning.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "ui/UI_ItemText.h"

class qlxFont;

class uiItemScreenNames : public zdItem {
 public:
  static const char* const Type;    // "UIItemScreenNames"
  static const char* const c_FontName;  // "WHITE39B"
  static const uint32_t c_CurrentScreenColor;  // packed, yellow
  static const uint32_t c_OldScreenColor;      // packed, dark blue
  static const qlColor c_CurrentTextColor;
  static const qlColor c_OldTextColor;
  static const qlColor c_BorderColor;
  static constexpr int c_blockCount = 10;

  struct ScreenNameBlock {
    static constexpr float c_SlideTime = 0.2f;
    enum Kind : int32_t { Kind_Current = 0, Kind_Old = 1, Kind_Hidden = 2 };
    enum Slide : int32_t { Slide_Still = 0, Slide_In = 1, Slide_Out = 2 };

    class Text : public uiItemText {
     public:
      // The trail's font is loaded once by the item; the texts only use it.
      void UseFont(qlxFont* font) { m_font = font; }
    };

    int32_t kind = Kind_Hidden;
    int32_t slide = Slide_Still;
    qlScreenVertex outline[6];
    Text text;
    zorString label;
    zorString secondLabel;
    mlVector2D labelSize = mlVector2D(0.0f, 0.0f);
    mlVector2D secondLabelSize = mlVector2D(0.0f, 0.0f);
    float slideStartX = 0.0f;
    float slideTargetX = 0.0f;
    float slideTimer = 0.0f;
    bool labelIsLabel = true;
    bool secondLabelIsLabel = true;
  };

  uiItemScreenNames();
  ~uiItemScreenNames() override;

  bool LoadResources() override;
  bool UnloadResources() override;
  void Update(float seconds) override;
  void Render() override;
  const char* ProcessInput(zdInput, zdPlayer) override { return nullptr; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_Active() override {}
  void ExecTransition_MoveOut() override {}
  void ExecTransition_Inactive() override {}

  static void SetPushPopToScreen(const zorString& name, bool isLabel);
  static void PushBlock(const zorString& name, bool isLabel);
  static void PopBlock();
  static void SetBlock2ndTextLable(const zorString& label, bool isLabel);
  static zorString GetBlockLable(int n);
  static void SetBlockCurrent(int n);
  static void SetBlockOld(int n);
  static void SetBlockPosistion(int n, float x);
  void SetStuffUp() {}

  // Block n, 1 to 10.
  static ScreenNameBlock& Block(int n) { return Blocks()[n - 1]; }

  static int32_t m_ActiveBlocks;
  static qlScreenVertex m_LineStart;
  static qlScreenVertex m_LineEnd;
  static float m_ScreenW;

 private:
  static ScreenNameBlock* Blocks();
  static void TakeFont(ScreenNameBlock& block);
  static void Shift(float dx);
};

void AddFactoryMethod_uiItemScreenNames(zdFactory<zdItem>& factory);
