#pragma once
// zdItemText: one localised text in a rectangle of the screen, with a font,
// a size scale, a colour and an alignment; marked "+ " when focused and
// "- " when disabled; its font is loaded only while its screen shows it.
// zdItemActiveText: a text item that also takes input.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QLX_Text2D.h"
#include "ui/ZD_ItemActive.h"

class qlxFont;

struct zdTextAlign {
  enum Horizontal : int32_t { Left = 0, Centre = 1, Right = 2 };
  enum Vertical : int32_t { None = 0, Middle = 1, Full = 2 };
  int32_t horizontal = Left;
  int32_t vertical = None;
};

class zdItemText : public virtual zdItem {
 public:
  static const char* const Type;  // "ItemText"

  zdItemText();
  ~zdItemText() override;

  void SetText(const char* text) override;
  void SetText(const zorString& text) override;
  void SetTextLabel(const zorString& label) override;
  const zorString* GetTextLabel() const override { return &m_label; }
  const zorString* GetText() const override { return &m_text; }
  bool LoadResources() override;
  bool UnloadResources() override;
  void Update(float seconds) override;
  void Render() override;
  virtual void Render_Setup();
  virtual void Render_SetupAlignment();
  void Render_AsFocused() override;
  void Render_AsDisabled() override;
  void ExecTransition_MoveIn() override;
  void ExecTransition_Inactive() override;
  const char* GetType() const override { return Type; }
  void GetVersion(zorString& version) const override;
  void TrumelToZandor() override;
  bool serialiseCheck(zorString& version) override;
  void serialiseData(bqSerialiser& s) override;

  float GetX() const { return m_x; }
  float GetY() const { return m_y; }
  float GetWidth() const { return m_width; }
  float GetHeight() const { return m_height; }
  float GetSize() const { return m_size; }
  const zdTextAlign& GetAlignment() const { return m_alignment; }
  const qlColor& GetColor() const { return m_colour; }
  const zorString& GetFontFile() const { return m_fontFile; }
  const mlVector2D& GetOrigin() const { return m_origin; }
  qlxFont* GetFont() const { return m_font; }
  qlxText2D* GetTextObject() const { return m_textObject; }
  const qlxText2DStyle& GetStyle() const { return m_style; }
  // Set-up in code (tools, tests, game screens).
  void SetRectangle(float x, float y, float width, float height);
  void SetAlignment(int32_t horizontal, int32_t vertical);
  void SetColor(const qlColor& colour) { m_colour = colour; }
  void SetSize(float size) { m_size = size; }
  // Takes effect at the next font load.
  void SetFontFile(const zorString& name) { m_fontFile = name; }

 protected:
  void serialiseTextData(bqSerialiser& s);
  void RenderPrefix(const char* prefix);

  float m_x, m_y;
  mlVector2D m_origin;
  float m_width, m_height;
  float m_size;
  zdTextAlign m_alignment;
  zorString m_label;
  zorString m_fontFile;
  zorString m_text;
  qlxText2D* m_textObject;
  qlColor m_colour;
  qlxFont* m_font;
  qlxText2DStyle m_style;

 private:
  zorString m_loadedFontFile;  // the name the font was loaded under
};

class zdItemActiveText : public zdItemActive, public zdItemText {
 public:
  static const char* const Type;  // "ItemActiveText"

  zdItemActiveText() {}
  ~zdItemActiveText() override {}

  const char* GetType() const override { return Type; }
  const char* ProcessInput(zdInput input, zdPlayer player) override {
    return zdItemActive::ProcessInput(input, player);
  }
  void SetFloat(float value) override { zdItemActive::SetFloat(value); }
  float GetFloat() override { return zdItemActive::GetFloat(); }
  void Update(float seconds) override { zdItemText::Update(seconds); }
  void Render() override { zdItemText::Render(); }
  void TrumelToZandor() override;
  void serialiseData(bqSerialiser& s) override;
};

// The drawn size of a text: measured left-aligned, so that the room an
// aligned line leaves beside it is not counted.
float zdMeasureText(qlxText2D& text, const qlxText2DStyle& style, const char* string, mlVector2D* size);

void AddFactoryMethod_zdItemText(zdFactory<zdItem>& factory);
void AddFactoryMethod_zdItemActiveText(zdFactory<zdItem>& factory);
