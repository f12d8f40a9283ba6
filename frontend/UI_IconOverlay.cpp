/*
 * Draws the save and load banners and decides from uiPersistenceReader's status when they are
 * visible. Each derived constructor publishes itself in s_instance and calls SetUp, which lays out
 * panel, bands and text around the measured message; Render then draws that stored layout and
 * scrolls the bands. A busy banner watches the status only inside Render, so it must be called
 * every frame, hidden or not, to notice the end of the work and start its success banner.
 */
#include "frontend/UI_IconOverlay.h"

#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "racerender/RE_TextureArchive.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_GameLinks.h"

const char* const uiIconOverlay::c_OverlayFont = "univ14";
const char* const uiIconOverlay::c_panelTexture = "ui/AutosaveBack";
const char* const uiIconOverlay::c_bandTexture = "ui/arrowdot";

uiAutoSaveOverlay* uiAutoSaveOverlay::s_instance = nullptr;
uiAutoLoadOverlay* uiAutoLoadOverlay::s_instance = nullptr;
uiSaveSuccessOverlay* uiSaveSuccessOverlay::s_instance = nullptr;
uiLoadSuccessOverlay* uiLoadSuccessOverlay::s_instance = nullptr;

namespace {

const qlRenderState c_uiBlendState = qlRenderState(8);
const qlRenderState c_uiClampState = qlRenderState(6);
const int c_uiNoBlending = 5;
const int c_uiClampURepeatV = 2;

qlTexture* UiOverlayTexture(const char* name) {
  if (reTextureArchive* archive = reTextureArchive::s_instance) {
    // The class is a setting of the whole archive, so the previous value is put back after the
    // lookup; otherwise textures created later would be classed as interface ones too.
    const reTextureArchive::TextureClass previous = archive->GetClassForNewTextures();
    archive->SetClassForNewTextures(reTextureArchive::TextureClass_Interface);
    qlTexture* t = archive->GetTexture(name);
    archive->SetClassForNewTextures(previous);
    return t;
  }
  qlTextureArchive* archive = qlTextureArchive::GetInstance();
  return archive ? archive->GetTexture(name) : nullptr;
}

}  // namespace

uiIconOverlay::uiIconOverlay()
    : m_forcedVisible(false),
      m_text(nullptr),
      m_font(qlxFontManager::LoadFont(c_OverlayFont)),
      m_textPosition(0.0f, c_textY),
      m_panelTexture(UiOverlayTexture(c_panelTexture)),
      m_bandTexture(UiOverlayTexture(c_bandTexture)),
      m_edges{0.0f, 0.0f, 0.0f, 0.0f} {
  m_style.SetColor(qlColorWhite);
  m_style.SetSizeScale(1.0f);
  m_text.SetFont(m_font);
  m_text.SetStyle(m_style);
  m_panel[0].y = c_panelTop;
  m_panel[0].v = 0.0f;
  m_panel[1].y = c_panelBottom;
  m_panel[1].v = 1.0f;
  m_panel[0].colour = m_panel[1].colour = 0xFFFFFFFFu;
}

uiIconOverlay::~uiIconOverlay() {
  if (m_font) qlxFontManager::UnloadFont(c_OverlayFont);
}

// For a message 200 wide the text starts at 320 - 100 = 220, the middle of the panel runs from 208
// to 432, and the 16-wide caps put the outer edges at 192 and 448. Without a font the width counts
// as 0.
void uiIconOverlay::SetUp(const char* key) {
  m_message = nuvesh::stringtable::StringTable_String(key, nuvesh::stringtable::GetDefaultStringTable());
  const float L = m_font ? m_text.GetLength(m_message.c_str(), nullptr) : 0.0f;
  m_textPosition = mlVector2D(c_centreX - L / 2.0f, c_textY);
  m_edges[1] = c_centreX - (L + 24.0f) / 2.0f;
  m_edges[0] = m_edges[1] - 16.0f;
  m_edges[2] = c_centreX + (L + 24.0f) / 2.0f;
  m_edges[3] = m_edges[2] + 16.0f;
  const float x0 = m_edges[0], x3 = m_edges[3];
  // Six corners serve two quads: 0 to 3 are the upper band, 2 to 5 the lower, joined along y 116.
  // The 10-pixel shifts slant them in opposite directions.
  const float xs[6] = {x0, x3 - 10.0f, x3, x0 + 10.0f, x0, x3 - 10.0f};
  const float ys[6] = {127.0f, 127.0f, 116.0f, 116.0f, 106.0f, 106.0f};
  const float vs[6] = {0.3125f, 0.3125f, 0.4921875f, 0.4921875f, 0.671875f, 0.671875f};
  const float H = (x3 - x0) / 2.0f;
  for (int i = 0; i < 6; ++i) {
    m_band[i].x = xs[i];
    m_band[i].y = ys[i];
    m_band[i].colour = 0xFFFFFFFFu;
    // Dividing by half the width makes u span exactly 2 between the outer edges for any message:
    // from 192 to 448, H is 128 and u goes from -0.5 to -2.5.
    m_band[i].u = H > 0.0f ? 1.0f - xs[i] / H : 0.0f;
    m_band[i].v = vs[i];
  }
}

void uiIconOverlay::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device || !qlImmediate::GetDevice()) return;
  // Textures go to the device directly: immediate mode's texture call would
  // also reset the blend mode the banner reads and restores.
  device->SetTexture(0, m_panelTexture);
  const float xs[4] = {m_edges[0], m_edges[1], m_edges[2], m_edges[3]};
  // The caps take the two halves of the texture; the middle has u 0.5 at both ends, so one column
  // stretches to any width.
  const float us[4] = {0.0f, 0.5f, 0.5f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    qlScreenVertex a = m_panel[0], b = m_panel[1];
    a.x = xs[i];
    a.u = us[i];
    b.x = xs[i + 1];
    b.u = us[i + 1];
    qlImmediate::RenderRect(a, b);
  }
  const int blend = device->GetRenderState(c_uiBlendState);
  if (blend != c_uiNoBlending) device->SetRenderState(c_uiBlendState, c_uiNoBlending);
  device->SetRenderState(c_uiClampState, c_uiClampURepeatV);
  device->SetTexture(0, m_bandTexture);
  qlImmediate::RenderPolygon(&m_band[0], 4);
  qlImmediate::RenderPolygon(&m_band[2], 4);
  // Worked out before the loop, which changes m_band[0].u itself. Above 3 a whole 3 comes off, so
  // 3.02 becomes 0.10 and the pattern keeps its phase.
  const float step = m_band[0].u > c_bandWrap ? c_bandStep - c_bandWrap : c_bandStep;
  for (qlScreenVertex& v : m_band) v.u += step;
  device->SetRenderState(c_uiClampState, 0);
  if (blend != c_uiNoBlending) device->SetRenderState(c_uiBlendState, blend);
  device->SetTexture(0, nullptr);
  if (m_font) m_text.RenderImmediate(m_message.c_str(), m_textPosition, 0.0f);
}

void uiBusyOverlay::Render() {
  const int status = uiPersistenceReader::GetStatus();
  if (m_forcedVisible || status == m_busyStatus) {
    if (status == m_busyStatus) m_sawBusy = true;
    uiIconOverlay::Render();
    m_wasShown = true;
    return;
  }
  // Only the first hidden frame after a shown one gets past this, so the success countdown starts
  // at most once per showing.
  if (!m_wasShown) return;
  m_wasShown = false;
  // Success only after the facade was seen at work: a banner that was only
  // forced on says nothing about the card.
  if (status == 0 && m_sawBusy)
    if (uiSuccessOverlay* success = GetSuccessOverlay()) success->SetFramesLeft(float(c_successFrames));
  m_sawBusy = false;
}

bool uiBusyOverlay::IsShown() const { return m_forcedVisible || uiPersistenceReader::GetStatus() == m_busyStatus; }

void uiSuccessOverlay::Render() {
  if (!m_forcedVisible && !(m_framesLeft > 0.0f)) return;
  uiIconOverlay::Render();
  m_framesLeft -= 1.0f;
}

uiAutoSaveOverlay::uiAutoSaveOverlay() : uiBusyOverlay(2) {
  s_instance = this;
  SetUp("KEY_SC_AUTOSAVINGICON");
}
// Clears the pointer only while it still names this object, so a newer banner stays registered.
uiAutoSaveOverlay::~uiAutoSaveOverlay() {
  if (s_instance == this) s_instance = nullptr;
}
uiSuccessOverlay* uiAutoSaveOverlay::GetSuccessOverlay() const { return uiSaveSuccessOverlay::s_instance; }

uiAutoLoadOverlay::uiAutoLoadOverlay() : uiBusyOverlay(1) {
  s_instance = this;
  SetUp("KEY_SC_AUTOLOADING");
}
uiAutoLoadOverlay::~uiAutoLoadOverlay() {
  if (s_instance == this) s_instance = nullptr;
}
uiSuccessOverlay* uiAutoLoadOverlay::GetSuccessOverlay() const { return uiLoadSuccessOverlay::s_instance; }

uiSaveSuccessOverlay::uiSaveSuccessOverlay() {
  s_instance = this;
  SetUp("KEY_SC_SAVEOK");
}
uiSaveSuccessOverlay::~uiSaveSuccessOverlay() {
  if (s_instance == this) s_instance = nullptr;
}

uiLoadSuccessOverlay::uiLoadSuccessOverlay() {
  s_instance = this;
  SetUp("KEY_SC_LOADOK");
}
uiLoadSuccessOverlay::~uiLoadSuccessOverlay() {
  if (s_instance == this) s_instance = nullptr;
}
