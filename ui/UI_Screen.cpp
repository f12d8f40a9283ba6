/*
 * Adds the prompt row and the input rules that zdScreen lacks. LoadResources runs
 * SetButtonPositions, which takes the font, fetches the shared words and works out where each
 * prompt goes; Render then draws from those stored positions without measuring again. A change to
 * m_confirm, m_cancel or m_back therefore shows or hides a prompt at the next Render, but the row
 * is only centred anew when SetButtonPositions runs again. ProcessInput turns the focused item's
 * answer into a command for the caller, a pushed state or a move of focus.
 */
#include "ui/UI_Screen.h"

#include <cstring>

#include "datadict/TJ_Data.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_GameLinks.h"
#include "ui/UI_Layouts.h"
#include "ui/ZD_Item.h"
#include "ui/ZD_System.h"

using nuvesh::stringtable::GetDefaultStringTable;
using nuvesh::stringtable::StringTable_String;

const char* const uiScreen::Type = "UIScreen";
const char* const uiScreen::c_instructFont = "univ14";
const char* const uiScreen::c_confirmKey = "KEY_CONFIRM";
const char* const uiScreen::c_cancelKey = "KEY_CANCEL";
const char* const uiScreen::c_backKey = "KEY_BACK";
const qlColor uiScreen::c_colorInstruct(0.224f, 0.863f, 0.9f, 1.0f);
const qlColor uiScreen::c_colorButton(1.0f, 1.0f, 1.0f, 1.0f);
const char* const uiScreen::c_confirmButtonString = "x";
const char* const uiScreen::c_cancelButtonString = "t";
const char* const uiScreen::c_backButtonString = "t";
zorString uiScreen::m_confirmString;
zorString uiScreen::m_cancelString;
zorString uiScreen::m_backString;
bool uiScreen::m_localised = false;

namespace {
// The facade's message for a failed save.
const int32_t c_saveFailedMessage = 6;
}  // namespace

void AddFactoryMethod_uiScreen(zdFactory<zdScreen>& factory) { zdAddFactoryMethod<uiScreen>(factory); }

uiScreen::uiScreen()
    : m_confirm(true),
      m_cancel(false),
      m_back(true),
      m_TransOutSpeedSelect(0.0f),
      m_TransOutSpeedCancel(0.0f),
      m_promptFont(nullptr) {
  // The texts start without a font. SetButtonPositions gives them one, and UnloadResources takes
  // it away again.
  for (int i = 0; i < c_promptCount; ++i) {
    m_positions[i] = mlVector2D(0.0f, 0.0f);
    m_texts[i] = new qlxText2D(nullptr);
  }
}

uiScreen::~uiScreen() {
  for (int i = 0; i < c_promptCount; ++i) delete m_texts[i];
}

void uiScreen::GetVersion(zorString& version) const {
  zdScreen::GetVersion(version);
  addVersionNumberToString(version, c_version);
}

// This class's version is tested first, and the base check is not run when that test fails.
bool uiScreen::serialiseCheck(zorString& version) {
  return serialiseCheckTest(version, c_version) && zdScreen::serialiseCheck(version);
}

void uiScreen::TrumelToZandor() {
  zdScreen::TrumelToZandor();
  // Each flag is true only when the data holds exactly 1; any other number reads as false.
  m_confirm = GetTjData(m_tjObject, "m_confirm").GetDataLong() == 1;
  m_back = GetTjData(m_tjObject, "m_back").GetDataLong() == 1;
  m_cancel = GetTjData(m_tjObject, "m_cancel").GetDataLong() == 1;
  m_TransOutSpeedSelect = GetTjData(m_tjObject, "m_TransOutSpeedSelect").GetDataFloat();
  m_TransOutSpeedCancel = GetTjData(m_tjObject, "m_TransOutSpeedCancel").GetDataFloat();
}

void uiScreen::LoadResources() {
  zdScreen::LoadResources();
  SetButtonPositions();
}

void uiScreen::UnloadResources() {
  zdScreen::UnloadResources();
  // The pointer doubles as the record that this screen holds one load of the font, so a second
  // unload releases nothing. The texts let go of the font too, so none keeps a pointer to it.
  if (m_promptFont) {
    qlxFontManager::UnloadFont(c_instructFont);
    m_promptFont = nullptr;
    for (qlxText2D* t : m_texts) t->SetFont(nullptr);
  }
  // Cleared even when this screen held no font. The words themselves stay, so a screen that is
  // still loaded can go on drawing them until the next layout fetches them again.
  m_localised = false;
}

// The width depends on the font and style of the text object it is measured with, so both must be
// set before this is called.
float uiScreen::Length(Prompt measuredWith, const zorString& line) {
  return m_texts[measuredWith]->GetLength(line.c_str(), nullptr);
}

void uiScreen::SetButtonPositions() {
  // Taken once a load cycle, so that relaying the prompts out leaves the
  // font manager's count as it was.
  if (!m_promptFont) m_promptFont = qlxFontManager::LoadFont(c_instructFont);
  m_instructionStyle.SetColor(c_colorInstruct);
  m_buttonStyle.SetColor(c_colorButton);
  for (int i = 0; i < c_promptCount; ++i) {
    m_texts[i]->SetFont(m_promptFont);
    // This relies on the enum listing the three words before the three glyphs.
    m_texts[i]->SetStyle(i < Prompt_ConfirmGlyph ? m_instructionStyle : m_buttonStyle);
  }
  if (!m_localised) {
    m_confirmString = StringTable_String(c_confirmKey, GetDefaultStringTable());
    m_cancelString = StringTable_String(c_cancelKey, GetDefaultStringTable());
    m_backString = StringTable_String(c_backKey, GetDefaultStringTable());
    m_localised = true;
  }
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  const float W = device ? float(device->GetDisplayModeInfo(-1).width) : 640.0f;
  // Positions that the chosen case does not set end up at 0 instead of keeping a value from an
  // earlier layout.
  for (mlVector2D& p : m_positions) p.x = 0.0f;
  const zorString blank = " ", blanks = "  ";
  const zorString confirm = m_confirmString + blank + c_confirmButtonString;
  const zorString cancel = m_cancelString + blank + c_cancelButtonString;
  const zorString back = m_backString + blank + c_backButtonString;
  if (m_confirm && !m_cancel && !m_back) {
    const float start = W / 2.0f - Length(Prompt_ConfirmText, confirm) / 2.0f;
    m_positions[Prompt_ConfirmText].x = start;
    m_positions[Prompt_ConfirmGlyph].x = start + Length(Prompt_ConfirmText, m_confirmString + blank);
  } else if (!m_confirm && m_cancel != m_back) {
    // Exactly one of cancel and back is set here, so m_cancel alone decides between them.
    const Prompt text = m_cancel ? Prompt_CancelText : Prompt_BackText;
    const Prompt glyph = m_cancel ? Prompt_CancelGlyph : Prompt_BackGlyph;
    const zorString& word = m_cancel ? m_cancelString : m_backString;
    const float start = W / 2.0f - Length(text, m_cancel ? cancel : back) / 2.0f;
    m_positions[text].x = start;
    m_positions[glyph].x = start + Length(text, word + blank);
  } else if (m_confirm && m_cancel != m_back) {
    const float start = W / 2.0f - Length(Prompt_ConfirmText, confirm + blanks + (m_cancel ? cancel : back)) / 2.0f;
    const zorString before = confirm + blanks;
    m_positions[Prompt_ConfirmText].x = start;
    m_positions[Prompt_ConfirmGlyph].x = start + Length(Prompt_ConfirmText, m_confirmString + blank);
    // Both words get the same place because only one of them is on in this case; the glyphs differ
    // because the words can differ in width.
    m_positions[Prompt_CancelText].x = m_positions[Prompt_BackText].x = start + Length(Prompt_ConfirmText, before);
    m_positions[Prompt_CancelGlyph].x = start + Length(Prompt_ConfirmText, before + m_cancelString + blank);
    m_positions[Prompt_BackGlyph].x = start + Length(Prompt_ConfirmText, before + m_backString + blank);
  } else if (m_confirm) {
    // All three share one centred line: confirm, cancel, back.
    const float start = W / 2.0f - Length(Prompt_ConfirmText, confirm + blanks + cancel + blanks + back) / 2.0f;
    const zorString beforeCancel = confirm + blanks, beforeBack = beforeCancel + cancel + blanks;
    m_positions[Prompt_ConfirmText].x = start;
    m_positions[Prompt_ConfirmGlyph].x = start + Length(Prompt_ConfirmText, m_confirmString + blank);
    m_positions[Prompt_CancelText].x = start + Length(Prompt_ConfirmText, beforeCancel);
    m_positions[Prompt_CancelGlyph].x = start + Length(Prompt_ConfirmText, beforeCancel + m_cancelString + blank);
    m_positions[Prompt_BackText].x = start + Length(Prompt_ConfirmText, beforeBack);
    m_positions[Prompt_BackGlyph].x = start + Length(Prompt_ConfirmText, beforeBack + m_backString + blank);
  } else {
    // Reached only with confirm off and cancel and back either both on or both off.
    m_positions[Prompt_ConfirmText].x = c_fixedConfirmTextX;
    m_positions[Prompt_CancelText].x = m_positions[Prompt_BackText].x = c_fixedOtherTextX;
    m_positions[Prompt_ConfirmGlyph].x = c_fixedConfirmGlyphX;
    m_positions[Prompt_CancelGlyph].x = m_positions[Prompt_BackGlyph].x = c_fixedOtherGlyphX;
  }
  const float y = uiLayouts::GetYPoint(10) - 25.0f;
  for (mlVector2D& p : m_positions) p.y = y;
}

void uiScreen::Render() {
  zdScreen::Render();
  if (!m_promptFont) return;
  if (m_confirm) {
    m_texts[Prompt_ConfirmText]->RenderImmediate(m_confirmString.c_str(), m_positions[Prompt_ConfirmText], 0.0f);
    m_texts[Prompt_ConfirmGlyph]->RenderImmediate(c_confirmButtonString, m_positions[Prompt_ConfirmGlyph], 0.0f);
  }
  // Confirm is already drawn by now; the options state holds back only cancel and back.
  if (!uiGameLinks::Get().GetOptionsItemsState()) return;
  if (m_cancel) {
    m_texts[Prompt_CancelText]->RenderImmediate(m_cancelString.c_str(), m_positions[Prompt_CancelText], 0.0f);
    m_texts[Prompt_CancelGlyph]->RenderImmediate(c_cancelButtonString, m_positions[Prompt_CancelGlyph], 0.0f);
  }
  if (m_back) {
    m_texts[Prompt_BackText]->RenderImmediate(m_backString.c_str(), m_positions[Prompt_BackText], 0.0f);
    m_texts[Prompt_BackGlyph]->RenderImmediate(c_backButtonString, m_positions[Prompt_BackGlyph], 0.0f);
  }
}

const char* uiScreen::ProcessInput(zdInput input, zdPlayer player) {
  const zorString& name = GetName();
  // Screens whose names begin with "MC" are left out of the save-failure redirect, so they still
  // pass input to their focused item while that message stands.
  const bool cardScreen = name.size() >= 2 && name.compare(0, 2, "MC") == 0;
  const char* response = nullptr;
  if (!cardScreen && uiPersistenceReader::GetUIMessage() == c_saveFailedMessage)
    response = "@push;%MCSaveFailed";
  else
    response = m_focusedItem ? m_focusedItem->ProcessInput(input, player) : nullptr;
  if (!response) return nullptr;
  // These answers go to the caller unchanged, and the focus stays where it is.
  if (response[0] == '%' || response[0] == '$') return response;
  if (response[0] == '@') {
    // The 6 is the length of "@push;". For "@push;%MCSaveFailed" the current state is pushed with
    // the wait flag added, and the caller receives "%MCSaveFailed". Other answers starting with
    // '@' are returned whole.
    if (std::strncmp(response, "@push;", 6) != 0) return response;
    zdState state = GetState();
    if (response[6] == '%') state.SetFlags(state.GetFlags() | zdState::c_flagWait);
    if (m_system) m_system->PushState(state);
    return response + 6;
  }
  // Any other answer is taken as a navigation target. Focus moves only if a valid one is found;
  // otherwise the caller gets null, as it does when there is no answer.
  const zorString* target = FindNextValidNavigation(input, player, zorString(response));
  if (!target) return nullptr;
  SetFocusedItem(*target);
  return target->c_str();
}
