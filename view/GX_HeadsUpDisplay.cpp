/*
 * Builds, places and draws the display each player sees while racing. The manager owns the fonts,
 * the text adaptors and the displays; a display picks its components from the global settings as
 * it is constructed and files them in one list per mode bit. Positions come from
 * UpdateSimplifiedPositions, so the manager's Initialise has to follow AddHeadsUpDisplay. Each
 * frame, Update takes over the pending mode and Render draws that mode's list, then puts the
 * device state back. Components get at their text through gxHudFont.
 */
#include "view/GX_HeadsUpDisplay.h"

#include <algorithm>

#include <cmath>

#include "car/RE_Car.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/scene/QL_Viewport.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Utilities.h"
#include "racerender/RE_Text2D.h"
#include "racerender/RE_TextureArchive.h"
#include "view/GX_HeadsUpDisplayConsole.h"
#include "view/GX_HudDrivingAids.h"
#include "view/GX_HudFlags.h"
#include "view/GX_HudLapInfo.h"
#include "view/GX_HudPlace.h"
#include "view/GX_HudPostRaceShow.h"
#include "view/GX_HudSpeedo.h"
#include "view/GX_HudTrackMap.h"
#include "view/GX_HudTyreTemperature.h"
#include "view/GX_HudWatermark.h"

gxHudSettings g_hudSettings;
gxText2DAdaptor::DrawObserver gxText2DAdaptor::s_drawObserver = nullptr;
gxHeadsUpDisplayManager* gxHeadsUpDisplayManager::s_instance = nullptr;
const mlVector2D gxHeadsUpDisplay::c_flagsOffset(0.0f, -150.0f);
const mlVector2D gxHeadsUpDisplay::c_flagsOffsetSplit(0.0f, -70.0f);

// Gives the position of the highest set bit, matching AddComponent, which files bit n in list n:
// 0x10 is halved four times and gives 4. Values below 2 give 0.
int ModeToIndex(int mode) {
  int index = 0;
  while (mode >= 2) {
    mode >>= 1;
    ++index;
  }
  return index;
}

// ----------------------------------------------------------------------------
gxText2DAdaptor::~gxText2DAdaptor() {
  delete m_qlxText;
  delete m_reText;
}

// The manager gives an adaptor one of the two kinds of text. With neither present the call does
// nothing.
void gxText2DAdaptor::SetStyle(const qlxText2DStyle& style) {
  if (m_qlxText)
    m_qlxText->SetStyle(style);
  else if (m_reText)
    m_reText->SetStyle(style);
}

const qlxText2DStyle& gxText2DAdaptor::GetStyle() const {
  // The result is a reference, so the fallback style has to outlive the call.
  static const qlxText2DStyle s_none;
  return m_qlxText ? m_qlxText->GetStyle() : m_reText ? m_reText->GetStyle() : s_none;
}

// A style is set as a whole, so the current one is copied, changed in one field and set again; the
// size scale survives a change of colour.
void gxText2DAdaptor::SetColor(const qlColor& colour) {
  qlxText2DStyle s = GetStyle();
  s.SetColor(colour);
  SetStyle(s);
}

void gxText2DAdaptor::SetSizeScale(float scale) {
  qlxText2DStyle s = GetStyle();
  s.SetSizeScale(scale);
  SetStyle(s);
}

void gxText2DAdaptor::Render(const char* text, const mlVector2D& position, float scale) {
  // The observer is told before the drawing, and also when the adaptor has no text object to draw
  // with.
  if (s_drawObserver) s_drawObserver(*this, text, position);
  if (m_qlxText)
    m_qlxText->RenderImmediate(text, position, scale);
  else if (m_reText)
    m_reText->RenderImmediate(text, position, scale);
}

float gxText2DAdaptor::GetLength(const char* text) {
  if (m_qlxText) return m_qlxText->GetLength(text, nullptr);
  if (m_reText) return m_reText->GetLength(text, nullptr);
  return 0.0f;
}

// ----------------------------------------------------------------------------
gxHeadsUpDisplay::gxHeadsUpDisplay(int player)
    : m_visible(true),
      m_viewport(nullptr),
      m_pixelScaleX(1.0f),
      m_pixelScaleY(1.0f),
      m_car(nullptr),
      m_pendingMode(0),
      m_currentMode(0),
      m_safe{0.0f, 0.0f, 0.0f, 0.0f},
      m_player(player),
      m_trackMap(nullptr) {
  for (auto& list : m_modeLists) list.reserve(8);
  m_owned.reserve(16);
  m_all.reserve(16);
  // The layout is chosen here, once, so g_hudSettings and g_hudRaceLinks must be filled in before
  // a display is constructed.
  Initialise();
}

gxHeadsUpDisplay::~gxHeadsUpDisplay() {
  // Only components that came through AddInternalComponent are deleted; those given straight to
  // AddComponent stay with their caller.
  for (gxHeadsUpDisplayComponent* c : m_owned) delete c;
}

// The mask says which mode lists take the component: 0x13 has bits 0, 1 and 4 set, so it goes into
// lists 0, 1 and 4. It enters m_all just once, so that Update reaches it once a frame however many
// modes show it. An index of -1 appends, which draws it after those already in the list.
void gxHeadsUpDisplay::AddComponent(int modes, gxHeadsUpDisplayComponent* c, Locale h, Locale v,
                                    const mlVector2D& offset, int index) {
  if (!c) return;
  c->m_owner = this;
  c->m_horizontalLocale = h;
  c->m_verticalLocale = v;
  c->SetOffset(offset);
  for (int bit = 0; bit < c_modeCount; ++bit) {
    if (!(modes & (1 << bit))) continue;
    std::vector<gxHeadsUpDisplayComponent*>& list = m_modeLists[bit];
    if (index == -1)
      list.push_back(c);
    else if (index >= 0 && index < int(list.size()))
      list.insert(list.begin() + index, c);
  }
  m_all.push_back(c);
  if (gxHeadsUpDisplayConsole* console = dynamic_cast<gxHeadsUpDisplayConsole*>(c)) m_consoles.push_back(console);
}

// Undoes AddComponent but leaves m_owned alone, so an internal component is still deleted by the
// destructor and must not be deleted by the caller as well.
void gxHeadsUpDisplay::RemoveComponent(gxHeadsUpDisplayComponent* c) {
  auto drop = [c](auto& list) { list.erase(std::remove(list.begin(), list.end(), c), list.end()); };
  for (auto& list : m_modeLists) drop(list);
  drop(m_all);
  if (gxHeadsUpDisplayConsole* console = dynamic_cast<gxHeadsUpDisplayConsole*>(c)) drop(m_consoles);
  if (c->m_owner == this) c->m_owner = nullptr;
}

void gxHeadsUpDisplay::AddInternalComponent(int modes, gxHeadsUpDisplayComponent* c, Locale h, Locale v,
                                            const mlVector2D& offset, int index) {
  if (c) m_owned.push_back(c);
  AddComponent(modes, c, h, v, offset, index);
}

gxHeadsUpDisplayConsole* gxHeadsUpDisplay::GetConsole(int i) const {
  return i >= 0 && i < int(m_consoles.size()) ? m_consoles[size_t(i)] : nullptr;
}

// Version 3 has three layouts: the full set for one player, the watermark alone when that player's
// race type is 3, and a more compact set for several players. Other versions get at most the
// console, which race type 3 leaves out in every layout.
void gxHeadsUpDisplay::Initialise() {
  // A count of zero or less is laid out as one player.
  const int players = g_hudSettings.playerEntrants < 1 ? 1 : g_hudSettings.playerEntrants;
  // The race type is the current meta-race's; a link, where one is
  // installed, answers instead.
  const mgRace* race = mgRace::s_instance;
  const int raceType = g_hudRaceLinks.raceType ? g_hudRaceLinks.raceType() : race ? int(race->GetType()) : 0;
  const bool braking = g_hudRaceLinks.brakingSuggestion && g_hudRaceLinks.brakingSuggestion();
  const Locale L = gxHudLocale_Left, R = gxHudLocale_Right, T = gxHudLocale_Top, B = gxHudLocale_Bottom,
               C = gxHudLocale_Centre;
  // Components are appended, so within a mode the order of the calls below is the order of
  // drawing.
  auto add = [&](int modes, gxHeadsUpDisplayComponent* c, Locale h, Locale v, float x, float y) {
    AddInternalComponent(modes, c, h, v, mlVector2D(x, y), -1);
  };
  if (g_hudSettings.hudVersion == 3 && players == 1 && raceType != 3) {
    // The pointer is kept for direct access and stays null in the other layouts; deletion goes
    // through m_owned like the rest.
    m_trackMap = new gxHeadsUpDisplayTrackMap(-1);
    add(0x13, m_trackMap, L, B, 0.0f, 0.0f);
    add(0x13, new gxHudComponent_DMC1_Place, L, B, -19.0f, -35.0f);
    add(0x13, new gxHudComponent_DMC1_LapInfo, R, B, -132.0f, -35.0f);
    add(0x3,
        new gxHudComponent_DMC1_Speedo(mlVector2D(0, -1), mlVector2D(105, 25), mlVector2D(108, -1),
                                       mlVector2D(160, 25), 23.0f, 119.0f, true),
        R, T, -166.0f, 9.0f);
    add(0x3, new gxHudComponent_DMC1_TyreTemperature, L, T, 2.0f, 60.0f);
    // 0x9 has bits 0 and 3 set, so the flags appear in modes 0 and 3, while the 0x8 of the next
    // component limits it to mode 3.
    add(0x9, new gxHudComponent_Flags, C, B, c_flagsOffset.x, c_flagsOffset.y);
    add(0x8, new gxHudComponent_PostRaceShow_GrandPrixRace, C, B, 0.0f, 0.0f);
    if (braking) add(0x1, new gxHudComponent_BrakingSuggestion, C, B, 0.0f, -55.0f);
    if (g_hudSettings.showDrivingAids) add(0x1, new gxHudComponent_DrivingAids, R, T, -134.0f, 46.0f);
    if (g_hudSettings.showAllLapTimes) add(0x13, new gxHudComponent_AllLapTimes, L, C, 0.0f, 163.0f);
  } else if (g_hudSettings.hudVersion == 3 && players == 1) {
    add(0x1, new gxHudComponent_QRVRacingWatermark, R, B, -140.0f, 35.0f);
  } else if (g_hudSettings.hudVersion == 3) {
    add(0x13, new gxHudComponent_DMC1_Place, L, B, -19.0f, -35.0f);
    add(0x9, new gxHudComponent_Flags, C, B, c_flagsOffsetSplit.x, c_flagsOffsetSplit.y);
    add(0x13, new gxHudComponent_DMC1_LapInfo, R, B, -132.0f, -35.0f);
    add(0x3,
        new gxHudComponent_DMC1_Speedo(mlVector2D(0, -1), mlVector2D(78, 25), mlVector2D(81, -1),
                                       mlVector2D(112, 25), 17.0f, 93.0f, false),
        R, T, -118.0f, 9.0f);
    add(0x3, new gxHudComponent_DMC1_TyreTemperature, L, B, 7.0f, -62.0f);
    add(0x8, new gxHudComponent_PostRaceShow_GrandPrixRace, C, B, 0.0f, 0.0f);
    if (braking) add(0x1, new gxHudComponent_BrakingSuggestion, R, T, -107.0f, 70.0f);
    // Only the first player's display holds this map, so it is drawn once and not once per player.
    if (m_player == 0) add(0x1B, new gxHudTrackMap_Multiplayer, L, T, 0.0f, 0.0f);
    if (g_hudSettings.showDrivingAids) add(0x1, new gxHudComponent_DrivingAids, R, T, -134.0f, 46.0f);
  }
  if (raceType != 3) {
    if (players == 1)
      add(0x1B, new gxHeadsUpDisplayConsole, C, B, 13.5f, -30.0f);
    else
      add(0x1B, new gxHeadsUpDisplayConsole, L, T, 5.0f, -5.0f);
  }
  Reset();
}

void gxHeadsUpDisplay::Update(float dt) {
  // A requested mode takes effect here, so a change made between updates does not alter the list
  // that Render walks until the next Update.
  m_currentMode = m_pendingMode;
  for (gxHeadsUpDisplayComponent* c : m_all) c->Update(dt);
}

// Walks the mode lists, not m_all, so a component with mask 0x13 is initialised three times over.
// A component's Initialise must therefore bear being repeated.
void gxHeadsUpDisplay::Reset() {
  for (auto& list : m_modeLists)
    for (gxHeadsUpDisplayComponent* c : list) c->Initialise();
}

// Turns each component's locale and offset into a screen position. With one view and a rectangle
// from (0, 0) to (640, 480) the safe area runs from (16, 32) to (624, 448), so a right and top
// component with offset (-166, 9) lands at (458, 41). The result is stored, so this has to run
// again after the viewport, the number of views, a locale or an offset changes.
void gxHeadsUpDisplay::UpdateSimplifiedPositions() {
  qlDeviceRect r;
  if (m_viewport) r = m_viewport->GetScreenRect();
  float left = r.x0, top = r.y0, right = r.x1, bottom = r.y1;
  // With a count other than 1 or 2 the whole viewport rectangle is used, without insets.
  const int views = g_hudSettings.activeViews;
  if (views == 1) {
    left += 16.0f;
    right -= 16.0f;
    top += 32.0f;
    bottom -= 32.0f;
  } else if (views == 2) {
    left += 16.0f;
    right -= 16.0f;
    top += m_player == 0 ? 3.0f : 32.0f;
    bottom -= m_player == 0 ? 32.0f : 3.0f;
  }
  m_safe[0] = left;
  m_safe[1] = top;
  m_safe[2] = right;
  m_safe[3] = bottom;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderScheme* scheme = device ? device->GetRenderScheme() : nullptr;
  if (qlRenderSurface* fb = scheme ? scheme->GetFrameBuffer(qlFrameBufferStatus_Back) : nullptr) {
    const qlDeviceViewport vp = fb->GetDeviceViewport();
    // The scale is device pixels per unit of the safe area: 640 pixels over a width of 608 give
    // about 1.05. An area without width or height keeps the earlier scale, which avoids a division
    // by zero.
    if (right != left) m_pixelScaleX = float(vp.width) / (right - left);
    if (bottom != top) m_pixelScaleY = float(vp.height) / (bottom - top);
  }
  // A component in several lists is placed several times with the same result; one that is in no
  // list keeps its old position.
  for (auto& list : m_modeLists) {
    for (gxHeadsUpDisplayComponent* c : list) {
      const float ax = c->m_horizontalLocale == gxHudLocale_Right    ? right
                       : c->m_horizontalLocale == gxHudLocale_Centre ? std::fabs(right - left) * 0.5f
                       : c->m_horizontalLocale == gxHudLocale_Left   ? left
                                                                     : 0.0f;
      const float ay = c->m_verticalLocale == gxHudLocale_Bottom   ? bottom
                       : c->m_verticalLocale == gxHudLocale_Centre ? std::fabs(bottom - top) * 0.5f
                       : c->m_verticalLocale == gxHudLocale_Top    ? top
                                                                   : 0.0f;
      c->m_position = mlVector2D(ax + c->m_offset.x, ay + c->m_offset.y);
    }
  }
  // The components are initialised after the move, so anything they derive from their position
  // starts from the new one.
  Reset();
}

void gxHeadsUpDisplay::Render() {
  // These exits all come before the first state change, so they have nothing to put back.
  if (!m_visible || !g_hudSettings.enableHeadsUpDisplay || !m_car) return;
  if (g_hudRaceLinks.startLocation && g_hudRaceLinks.startLocation() == 2) return;
  qlRenderDeviceBase* device = qlImmediate::GetDevice();
  if (!device) return;
  // The old values are read first and a state is written only where it differs from what the
  // display needs. The restore at the end repeats the same tests in reverse order, so a state
  // added here needs its counterpart there.
  const int old24 = device->GetRenderState(qlRenderState(24));
  const int old8 = device->GetRenderState(qlRenderState(8));
  const int old4 = device->GetRenderState(qlRenderState(4));
  const bool oldOption6 = device->GetRenderOption(qlRenderOption(6));
  if (old24 != 0) device->SetRenderState(qlRenderState(24), 0);
  if (old8 != 2) device->SetRenderState(qlRenderState(8), 2);
  if (old4 != 2) device->SetRenderState(qlRenderState(4), 2);
  qlImmediate::SetMaterial(qlMaterialDefault);
  if (oldOption6) device->SetRenderOption(qlRenderOption(6), false);
  // With two or more views the immediate mode setup is made anew before each component. With one
  // view it is made once, and a component draws with whatever setup the one before it left.
  const bool split = g_hudSettings.activeViews >= 2;
  if (!split) mgUtilities::SetupImmediateModeRendering(m_viewport);
  const bool replaying = g_hudRaceLinks.isReplaying && g_hudRaceLinks.isReplaying();
  // The mode is a list index here, not a mask, and has to stay below c_modeCount.
  for (gxHeadsUpDisplayComponent* c : m_modeLists[m_currentMode]) {
    if (replaying && !c->RenderInReplay()) continue;
    if (split) mgUtilities::SetupImmediateModeRendering(m_viewport);
    c->Render();
  }
  if (oldOption6) device->SetRenderOption(qlRenderOption(6), true);
  if (old4 != 2) device->SetRenderState(qlRenderState(4), old4);
  if (old8 != 2) device->SetRenderState(qlRenderState(8), old8);
  if (old24 != 0) device->SetRenderState(qlRenderState(24), old24);
}

// ----------------------------------------------------------------------------
namespace {

// One text slot of the manager: the font to load, whether reText2D or qlxText2D draws it, and its
// starting colour.
struct HudTextEntry {
  const char* font;
  bool raceText;
  qlColor colour;
};

// The row number is the index that gxHudFont takes and the place in m_text, so moving a row
// changes the text that components get for a given index.
const HudTextEntry c_hudTextEntries[gxHeadsUpDisplayManager::c_textCount] = {
    {"univ14", false, qlColor(0.7f, 0.8f, 0.3f, 0.79f)}, {"z8hud40", true, qlColor(0.7f, 0.8f, 0.3f, 0.79f)},
    {"univ14", false, qlColor(1.0f, 1.0f, 1.0f, 1.0f)},  {"univ20", false, qlColor(1.0f, 1.0f, 1.0f, 1.0f)},
    {"univ20", true, qlColor(1.0f, 1.0f, 1.0f, 1.0f)},   {"squint", false, qlColor(1.0f, 1.0f, 1.0f, 1.0f)},
};

}  // namespace

gxHeadsUpDisplayManager::gxHeadsUpDisplayManager() : m_huds{nullptr, nullptr} {
  // The fonts are loaded while class 8 is set for new textures. The previous class is put back
  // after the loop, so textures made later do not fall into the display's class.
  reTextureArchive* archive = reTextureArchive::s_instance;
  const auto oldClass = archive ? archive->GetClassForNewTextures() : reTextureArchive::TextureClass(0);
  if (archive) archive->SetClassForNewTextures(reTextureArchive::TextureClass(8));
  for (int i = 0; i < c_textCount; ++i) {
    TextAttributes& t = m_text[i];
    t.font = qlxFontManager::LoadFont(c_hudTextEntries[i].font);
    t.style.SetColor(c_hudTextEntries[i].colour);
    t.style.SetSizeScale(1.0f);
    if (c_hudTextEntries[i].raceText)
      t.text.m_reText = new reText2D(t.font);
    else
      t.text.m_qlxText = new qlxText2D(t.font);
    t.text.m_font = t.font;
    t.text.m_index = i;
    // SetStyle passes the style on to the text object, so it has to come after that object is
    // created.
    t.text.SetStyle(t.style);
  }
  if (archive) archive->SetClassForNewTextures(oldClass);
  s_instance = this;
}

gxHeadsUpDisplayManager::~gxHeadsUpDisplayManager() {
  // The displays go while s_instance is still set, so gxHudFont still answers with this manager's
  // texts during their destruction.
  for (gxHeadsUpDisplay*& h : m_huds) {
    delete h;
    h = nullptr;
  }
  // A newer manager may have taken over the pointer, and it must then stay as it is.
  if (s_instance == this) s_instance = nullptr;
  for (TextAttributes& t : m_text)
    if (t.font) qlxFontManager::UnloadFont(c_hudTextEntries[&t - m_text].font);
}

// Replaces any display the player already has, so pointers to the old one become invalid. The
// player is used directly as the array index and must be 0 or 1.
bool gxHeadsUpDisplayManager::AddHeadsUpDisplay(int player) {
  delete m_huds[player];
  m_huds[player] = new gxHeadsUpDisplay(player);
  return true;
}

// Call this once the displays exist and have their viewports. It gives each text a 640 by 480
// coordinate space and lets each display place its components.
void gxHeadsUpDisplayManager::Initialise() {
  for (TextAttributes& t : m_text) {
    qlxText2DContext context;
    // The HUD's y grows down the screen; the library text builds its glyphs
    // towards -y unit by unit, so its unit is turned over to keep them
    // upright (the race text follows the mapping by itself).
    if (t.text.m_qlxText) context.m_unitY = -1.0f;
    context.Init(0.0f, 0.0f, 640.0f, 480.0f);
    if (t.text.m_qlxText)
      t.text.m_qlxText->SetContext(context);
    else if (t.text.m_reText)
      t.text.m_reText->m_context = context;
  }
  for (gxHeadsUpDisplay* h : m_huds) {
    if (!h) continue;
    h->UpdateSimplifiedPositions();
    h->Reset();
  }
}

// A null car finds the first display that has no car set.
gxHeadsUpDisplay* gxHeadsUpDisplayManager::GetHeadsUpDisplay(const reCar* car) const {
  for (gxHeadsUpDisplay* h : m_huds)
    if (h && h->GetCar() == car) return h;
  return nullptr;
}

// Hands back a reference in either case, so callers need no null test. The index is a row of
// c_hudTextEntries, from 0 to c_textCount - 1.
gxText2DAdaptor& gxHudFont(int i) {
  // Without a manager the components draw no text.
  static gxText2DAdaptor s_none;
  return gxHeadsUpDisplayManager::s_instance ? gxHeadsUpDisplayManager::s_instance->GetText(i).text : s_none;
}
