/*
 * Draws a text item through the base class or, with the game-text switch on, through its own 2D
 * text object. Render_SetupAlignment measures the text and leaves the aligned start point in
 * m_origin, which the game-text branch of Render reads, so alignment has to be worked out before
 * that draw.
 */
#include "ui/UI_ItemText.h"

#include "foundation/BQ_Serialiser.h"
#include "racerender/RE_TextureArchive.h"
#include "ui/NV_StringTable.h"
#include "ui/ZD_Factory.h"

const char* const uiItemText::Type = "UIItemText";

void AddFactoryMethod_uiItemText(zdFactory<zdItem>& factory) { zdAddFactoryMethod<uiItemText>(factory); }

void uiItemText::GetVersion(zorString& version) const {
  zdItemText::GetVersion(version);
  addVersionNumberToString(version, 1);
}

bool uiItemText::serialiseCheck(zorString& version) {
  // The number GetVersion adds last is tested first, and a mismatch stops before the base class
  // checks.
  return serialiseCheckTest(version, 1) && zdItemText::serialiseCheck(version);
}

void uiItemText::serialiseData(bqSerialiser& s) {
  zdItemActiveText::serialiseData(s);
  s.TextNewLine();
}

bool uiItemText::LoadResources() {
  // The font's textures load as interface fonts; screens then load theirs
  // as front-end textures.
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (archive) archive->SetClassForNewTextures(reTextureArchive::TextureClass_InterfaceFont);
  const bool first = zdItemText::LoadResources();
  // Runs even when the load failed; otherwise later textures would stay in the interface-font
  // class.
  if (archive) archive->SetClassForNewTextures(reTextureArchive::TextureClass_FrontEnd);
  return first;
}

void uiItemText::Render() {
  if (!m_gameText) {
    zdItemText::Render();
    return;
  }
  if (!m_font) return;
  // The object is made with a null font, so style and font are handed over at each draw.
  m_gameTextObject.SetStyle(m_style);
  m_gameTextObject.SetFont(m_font);
  m_gameTextObject.RenderImmediate(m_text.c_str(), m_origin, 0.0f);
}

void uiItemText::Render_SetupAlignment() {
  qlxText2DContext context;
  context.Init(m_x, m_y, m_width, m_height);
  m_textObject->SetContext(context);
  mlVector2D size(0.0f, 0.0f);
  zdMeasureText(*m_textObject, m_style, m_text.c_str(), &size);
  float horizontal = 0.0f;
  // With a width of 200 and a text 120 wide, Right shifts by 80 and Centre by 40; otherwise the
  // style keeps the alignment it had.
  if (m_alignment.horizontal == zdTextAlign::Right) {
    m_style.SetAlignment(qlxText2DStyle::TextStyleAlign_Right);
    horizontal = m_width - size.x;
  } else if (m_alignment.horizontal == zdTextAlign::Centre) {
    m_style.SetAlignment(qlxText2DStyle::TextStyleAlign_Centred);
    horizontal = (m_width - size.x) / 2.0f;
  }
  float vertical = 0.0f;
  if (m_alignment.vertical == zdTextAlign::Full) vertical = m_height - size.y;
  if (m_alignment.vertical == zdTextAlign::Middle) vertical = (m_height - size.y) / 2.0f;
  // y counts upward, so moving down subtracts: height 100, text 40, Middle gives m_y - 30.
  m_origin = mlVector2D(m_x + horizontal, m_y - vertical);
  context.Init(m_origin.x, m_origin.y, m_width - horizontal, m_height - vertical);
  m_textObject->SetContext(context);
  m_textObject->SetStyle(m_style);
}

void uiItemText::SetTextLabelAndText(const zorString& label, const zorString& suffix) {
  m_label = label;
  zorString text = nuvesh::stringtable::StringTable_String(label, nuvesh::stringtable::GetDefaultStringTable());
  text += suffix;
  zdItemText::SetText(text);
}

float uiItemText::GetLength(mlVector2D* size) { return zdMeasureText(*m_textObject, m_style, m_text.c_str(), size); }
