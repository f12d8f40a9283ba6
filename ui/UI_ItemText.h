#pragma once
// uiItemText: the game's text item. It aligns its text in both directions
// inside its rectangle, loads its font textures into the game texture
// archive's interface class, and gives screens setters to place and fill
// it. uiItemTextWrap: the same with word-wrapped lines.
#include "racerender/RE_Text2D.h"
#include "ui/ZD_ItemText.h"


class uiItemText : public zdItemActiveText {
 public:
  static const char* const Type;  // "UIItemText"

  uiItemText() : m_gameText(false), m_gameTextObject(nullptr) {}
  ~uiItemText() override {}

  // Every class derived from it in the UI reports this type too.
  const char* GetType() const override { return Type; }
  const char* ProcessInput(zdInput input, zdPlayer player) override {
    return zdItemActive::ProcessInput(input, player);
  }
  void Render() override;
  void serialiseData(bqSerialiser& s) override;
  void GetVersion(zorString& version) const override;
  bool serialiseCheck(zorString& version) override;
  bool LoadResources() override;
  void Render_SetupAlignment() override;

  void SetTextLabelAndText(const zorString& label, const zorString& suffix);
  void SetPosition(float x, float y) {
    m_x = x;
    m_y = y;
  }
  float GetLength(mlVector2D* size);
  // The owner's switch: draw through the game's 2D text object, without prefixes.
  void SetGameText(bool on) { m_gameText = on; }
  bool GetGameText() const { return m_gameText; }
  reText2D& GetGameTextObject() { return m_gameTextObject; }

 private:
  bool m_gameText;
  reText2D m_gameTextObject;  // made without a font; used only with the switch on
};

class uiItemTextWrap : public uiItemText {
 public:
  static const char* const Type;  // "UIItemTextWrap"
  uiItemTextWrap();
  ~uiItemTextWrap() override {}
};

void AddFactoryMethod_uiItemText(zdFactory<zdItem>& factory);
void AddFactoryMethod_uiItemTextWrap(zdFactory<zdItem>& factory);
