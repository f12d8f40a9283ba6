/*
 * Draws one localised text in a rectangle of its screen. The layout or a serialiser fills in the
 * fields, and the label is looked up in the string table to give the text. Entering MoveIn loads
 * the font, then Render_Setup turns the fields into a style and an origin, which Render uses. The
 * layout counts y from the top and m_y from the bottom, so y is flipped on the way in and out.
 */
#include "ui/ZD_ItemText.h"

#include "datadict/TJ_Data.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "ui/NV_StringTable.h"
#include "ui/ZD_Factory.h"

const char* const zdItemText::Type = "ItemText";
const char* const zdItemActiveText::Type = "ItemActiveText";

void AddFactoryMethod_zdItemText(zdFactory<zdItem>& factory) { zdAddFactoryMethod<zdItemText>(factory); }
void AddFactoryMethod_zdItemActiveText(zdFactory<zdItem>& factory) { zdAddFactoryMethod<zdItemActiveText>(factory); }

namespace {

float DisplayHeight(const char* who) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) zorFATAL("%s - a layout loaded without a render device\n", who);
  return float(device->GetDisplayModeInfo(-1).height);
}

}  // namespace

zdItemText::zdItemText()
    : m_x(0), m_y(0), m_width(0), m_height(0), m_size(0), m_textObject(new qlxText2D(nullptr)), m_font(nullptr) {}

zdItemText::~zdItemText() {
  delete m_textObject;
  // Covers an item deleted while its font is still held. UnloadResources nulls m_font, so the font
  // is not released twice.
  if (m_font) qlxFontManager::UnloadFont(m_loadedFontFile);
}

void zdItemText::GetVersion(zorString& version) const {
  addVersionNumberToString(version, 1);
  addVersionNumberToString(version, 2);
}

bool zdItemText::serialiseCheck(zorString& version) {
  return serialiseCheckTest(version, 2) && serialiseCheckTest(version, 1);
}

void zdItemText::SetRectangle(float x, float y, float width, float height) {
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
}

void zdItemText::SetAlignment(int32_t horizontal, int32_t vertical) {
  m_alignment.horizontal = horizontal;
  m_alignment.vertical = vertical;
}

void zdItemText::TrumelToZandor() {
  zdItem::TrumelToZandor();
  m_x = GetTjData(m_tjObject, "m_X").GetDataFloat();
  m_y = GetTjData(m_tjObject, "m_Y").GetDataFloat();
  m_width = GetTjData(m_tjObject, "m_Width").GetDataFloat();
  m_height = GetTjData(m_tjObject, "m_Height").GetDataFloat();
  // With a display 448 high, a layout y of 100 becomes 348.
  m_y = DisplayHeight("zdItemText::TrumelToZandor") - m_y;
  const int align = GetTjData(m_tjObject, "m_TextAlign.horizontal").GetDataEnum();
  // The layout's numbers differ from zdTextAlign's: there 0 is centre and 1 is left, and anything
  // else is taken as right.
  m_alignment.horizontal = align == 0 ? zdTextAlign::Centre : align == 1 ? zdTextAlign::Left : zdTextAlign::Right;
  m_size = GetTjData(m_tjObject, "m_Size").GetDataFloat();
  // The layout holds the colour as a signed number, shifted by half the 32-bit range. The sum
  // wraps, so -2147483648 gives 0 and 0 gives 0x80000000.
  const uint32_t packed = uint32_t(GetTjData(m_tjObject, "m_Color").GetDataLong()) + 0x80000000u;
  m_colour = qlColorFromPacked(packed);
  const zorString label = GetTjData(m_tjObject, "m_TextLabel").GetDataString();
  m_label = label;
  SetTextLabel(label);
  m_fontFile = GetTjData(m_tjObject, "m_FontFile").GetDataString();
}

// The lookup happens now, not at draw time, so a change of string table shows only after the label
// is set again. SetText leaves the label alone.
void zdItemText::SetTextLabel(const zorString& label) {
  m_label = label;
  SetText(nuvesh::stringtable::StringTable_String(label, nuvesh::stringtable::GetDefaultStringTable()));
}

void zdItemText::SetText(const char* text) { m_text = text ? text : ""; }

void zdItemText::SetText(const zorString& text) { m_text = text; }

bool zdItemText::LoadResources() {
  const bool first = zdItem::LoadResources();
  if (first) {
    m_font = qlxFontManager::LoadFont(m_fontFile);
    if (!m_font) zorFATAL("zdItemText::loadFont - Failed to LoadFont '%s'\n", m_fontFile.c_str());
    // SetFontFile may change m_fontFile while the font is held, so the unload needs the name used
    // here.
    m_loadedFontFile = m_fontFile;
  }
  return first;
}

bool zdItemText::UnloadResources() {
  const bool last = zdItem::UnloadResources();
  if (last && m_font) {
    qlxFontManager::UnloadFont(m_loadedFontFile);
    m_font = nullptr;
  }
  return last;
}

void zdItemText::ExecTransition_MoveIn() {
  // The font must be there before Render_Setup measures with it. A text has no move-in of its own,
  // so it is Active while its screen may still be moving in.
  LoadResources();
  SetTransition(zdTransition_Active);
  Render_Setup();
}

void zdItemText::ExecTransition_Inactive() { UnloadResources(); }

void zdItemText::Update(float) {
  // Leaving waits for the screen's fraction to reach 0, so the text is still drawn during the move
  // out; entering Inactive then gives up its font load.
  if (m_transition == zdTransition_MoveOut && m_parentScreen && m_parentScreen->GetTransitionFraction() == 0.0f)
    SetTransition(zdTransition_Inactive);
}

void zdItemText::Render_Setup() {
  m_style.SetColor(m_colour);
  m_style.SetSizeScale(m_size);
  m_textObject->SetStyle(m_style);
  m_textObject->SetFont(m_font);
  if (m_font) {
    if (m_font->GetTexture()) qlxText2D::SetCurrentTexture(m_font->GetTexture());
    mlVector2D pixels;
    m_textObject->UnitToPixel(&pixels, mlVector2D(0.0f, m_font->GetMaxHeight()));
    m_style.SetHeight(pixels.y);
  }
  Render_SetupAlignment();
}

void zdItemText::Render_SetupAlignment() {
  qlxText2DContext context;
  // The whole rectangle is set first because the text has to be measured before it can be placed.
  context.Init(m_x, m_y, m_width, m_height);
  m_textObject->SetContext(context);
  mlVector2D size(0.0f, 0.0f);
  zdMeasureText(*m_textObject, m_style, m_text.c_str(), &size);
  if (m_alignment.horizontal == zdTextAlign::Right) m_style.SetAlignment(qlxText2DStyle::TextStyleAlign_Right);
  if (m_alignment.horizontal == zdTextAlign::Centre) m_style.SetAlignment(qlxText2DStyle::TextStyleAlign_Centred);
  // For a rectangle 100 high at y 348 and a text 40 high, Middle gives 30: the origin drops to 318
  // and 70 of the height is left. Full gives 60, which puts the text at the bottom.
  float vertical = 0.0f;
  if (m_alignment.vertical == zdTextAlign::Middle) vertical = (m_height - size.y) / 2.0f;
  if (m_alignment.vertical == zdTextAlign::Full) vertical = m_height - size.y;
  m_origin = mlVector2D(m_x, m_y - vertical);
  context.Init(m_origin.x, m_origin.y, m_width, m_height - vertical);
  m_textObject->SetContext(context);
  m_textObject->SetStyle(m_style);
}

float zdMeasureText(qlxText2D& text, const qlxText2DStyle& style, const char* string, mlVector2D* size) {
  qlxText2DStyle left = style;
  left.SetAlignment(qlxText2DStyle::TextStyleAlign_Left);
  // The same text object is used for drawing, so the caller's style is put back after measuring.
  text.SetStyle(left);
  const float length = text.GetLength(string, size);
  text.SetStyle(style);
  return length;
}

void zdItemText::RenderPrefix(const char* prefix) {
  // The marker ends where the text's origin is, so the text does not shift when it gains one.
  const float length = m_textObject->GetLineLength(prefix);
  m_textObject->RenderImmediate(prefix, mlVector2D(m_origin.x - length, m_origin.y), 0.0f);
}

void zdItemText::Render_AsFocused() { RenderPrefix("+ "); }

void zdItemText::Render_AsDisabled() { RenderPrefix("- "); }

void zdItemText::Render() {
  if (IsFocused()) Render_AsFocused();
  if (IsDisabled()) Render_AsDisabled();
  m_textObject->RenderImmediate(m_text.c_str(), m_origin, 0.0f);
}

void zdItemText::serialiseTextData(bqSerialiser& s) {
  zdItem::serialiseData(s);
  // Positions travel in the layout's convention: y from the top.
  const float display = DisplayHeight("zdItemText::serialiseData");
  float x = m_x, y = display - m_y;
  serialisePoint(s, x, y);
  if (s.IsInput()) {
    m_x = x;
    m_y = display - y;
  }
  s.Serialise(m_width);
  s.Serialise(m_height);
  zorString align = m_alignment.horizontal == zdTextAlign::Centre  ? "centre"
                    : m_alignment.horizontal == zdTextAlign::Right ? "right"
                                                                   : "left";
  s.Word(align);
  // Matching "cent" accepts both "centre" and "center"; an unknown word gives left.
  if (s.IsInput())
    m_alignment.horizontal = align.find("cent") != zorString::npos    ? zdTextAlign::Centre
                             : align.find("right") != zorString::npos ? zdTextAlign::Right
                                                                      : zdTextAlign::Left;
  s.Serialise(m_size);
  uint32_t packed = qlColorToPacked(m_colour);
  s.Serialise(packed);
  if (s.IsInput()) m_colour = qlColorFromPacked(packed);
  s.StringData(m_label);
  s.StringData(m_fontFile);
  // Only the label is stored, not the text, so the text is looked up again after reading.
  if (s.IsInput()) SetTextLabel(m_label);
  s.TextNewLine();
}

void zdItemText::serialiseData(bqSerialiser& s) { serialiseTextData(s); }

void zdItemActiveText::TrumelToZandor() {
  zdItemText::TrumelToZandor();
  readResponses();
}

void zdItemActiveText::serialiseData(bqSerialiser& s) {
  serialiseTextData(s);
  // The order is part of the file form: text data first, then the six responses.
  serialiseResponses(s);
}
