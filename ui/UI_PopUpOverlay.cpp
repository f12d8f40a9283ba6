/*
 * Draws a message centred on the display in a dark box with white edges. RenderMessage measures
 * the wrapped text, has RenderMsgBox draw the box, then draws the text over it. The text, style
 * and context objects are owned here, made once and given font and rectangle again at each draw.
 */
#include "ui/UI_PopUpOverlay.h"

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QLX_Text2D.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "ui/ZD_ItemText.h"

const char* const uiPopUpOverlay::c_fontName = "univ20";

uiPopUpOverlay::uiPopUpOverlay()
    : m_text(new qlxText2D(nullptr)), m_style(new qlxText2DStyle), m_context(new qlxText2DContext) {
  m_style->SetType(qlxText2DStyle::TextStyleType_Wrapped);
  m_style->SetAlignment(qlxText2DStyle::TextStyleAlign_Centred);
  m_style->SetSizeScale(0.8f);
  m_style->SetHeight(20.0f);
  m_text->SetStyle(*m_style);
  m_text->SetContext(*m_context);
}

uiPopUpOverlay::~uiPopUpOverlay() {
  delete m_text;
  delete m_style;
  delete m_context;
}

void uiPopUpOverlay::RenderMessage() {
  if (m_message.empty()) return;
  qlxFont* font = qlxFontManager::GetFont(c_fontName);
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  // A font without its glyph texture (an unreadable file) draws nothing.
  if (!font || !font->GetTexture() || !device) return;
  qlDeviceViewport viewport;
  device->GetViewport(viewport);
  const float W = float(viewport.width), H = float(viewport.height);
  m_text->SetFont(font);
  // Sets the wrapping width before measuring: 64 units stay free on each side, so a 640-wide
  // viewport wraps at 512.
  m_context->Init(64.0f, 64.0f, W - 128.0f, H - 128.0f);
  m_text->SetContext(*m_context);
  mlVector2D size(0.0f, 0.0f);
  zdMeasureText(*m_text, *m_style, m_message.c_str(), &size);
  // On a 640 by 448 viewport a 200 by 40 text runs from 220, 204 to 420, 244, and its box from
  // 210, 194 to 430, 264.
  const float left = W / 2.0f - size.x / 2.0f, top = H / 2.0f - size.y / 2.0f;
  const float right = W / 2.0f + size.x / 2.0f, bottom = H / 2.0f + size.y / 2.0f;
  RenderMsgBox(left - 10.0f, top - 10.0f, right + 10.0f, bottom + 20.0f);
  m_context->Init(left, top, right - left, bottom - top);
  m_text->SetContext(*m_context);
  // The text object's cursor is the top of a line, its glyphs hang below it:
  // the box's top in the 2D layer's upward y.
  m_text->RenderImmediate(m_message.c_str(), mlVector2D(left, H - top), 0.0f);
}

void uiPopUpOverlay::RenderMsgBox(float left, float top, float right, float bottom) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  // No texture, so the fill shows the plain vertex colour: black at alpha 128 of 255.
  device->SetTexture(0, nullptr);
  device->SetRenderState(qlRenderState(7), 1);
  device->SetRenderState(qlRenderState(8), 2);
  device->SetRenderState(qlRenderState(4), 2);
  qlScreenVertex a, b;
  a.x = left;
  a.y = top;
  b.x = right;
  b.y = bottom;
  a.colour = b.colour = 0x80000000u;
  device->RenderRect(a, b);
  // State 8 goes back to 0 after the fill, before the edges are drawn.
  device->SetRenderState(qlRenderState(8), 0);
  // Each corner starts as a copy of a or b, so only the coordinate that differs is set afterwards.
  qlScreenVertex tl = a, tr = a, bl = a, br = b;
  tr.x = right;
  bl.y = bottom;
  for (qlScreenVertex* v : {&tl, &tr, &bl, &br}) v->colour = 0xFFFFFFFFu;
  device->RenderLine2D(tl, tr);
  device->RenderLine2D(tl, bl);
  device->RenderLine2D(tr, br);
  device->RenderLine2D(bl, br);
}
