/*
 * Runs the user interface as one system per phase and draws the messages that lie over its
 * screens. The constructor registers the instance and the race control hooks; Startup must then
 * create and fill the factories before SetUIPhase can build a phase's system and load its
 * databases. After that, Update and Render work on the current phase each frame. The two-player
 * pit and car set-up menus are driven separately: mode 0 opens a player's half, mode 1 closes it,
 * and the screen is left once both are closed.
 */
#include "ui/UI_System.h"

#include "ui/UI_ItemFMV.h"

#include <cstdio>
#include <cstring>

#include "datadict/TJ_Dictionary.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "input/RE_InputSystem.h"
#include "metagame/MG_MetaGame.h"
#include "race/CO_RaceControlHooks.h"
#include "racerender/RE_Text2D.h"
#include "racerender/RE_TextureArchive.h"
#include "sound/RE_UISoundManager.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_GameLinks.h"
#include "ui/UI_ItemBGImage.h"
#include "ui/UI_ItemLine.h"
#include "ui/UI_ItemMenuBar.h"
#include "ui/UI_ItemScreenNames.h"
#include "ui/UI_ItemStatText.h"
#include "ui/UI_ItemText.h"
#include "ui/UI_ItemTimeout.h"
#include "ui/UI_ItemTitle.h"
#include "ui/UI_Layouts.h"
#include "ui/UI_PopUpOverlay.h"
#include "ui/UI_Screen.h"
#include "ui/ZD_Item.h"

using nuvesh::stringtable::GetDefaultStringTable;
using nuvesh::stringtable::StringTable_String;

uiSystem* uiSystem::s_instance = nullptr;
// Both registrations are optional and are read while Startup fills the factories, so they have to
// be installed before it runs.
void (*uiSystem::s_addGameScreens)(zdFactory<zdScreen>&) = nullptr;
void (*uiSystem::s_addFrontEndItems)(zdFactory<zdItem>&) = nullptr;
const char* const uiSystem::c_pitStop2PScreen = "PitStop2P";
const char* const uiSystem::c_carSetup2PScreen = "CarSetup2P";

namespace {

// Without a render device the display counts as 640 wide, and 448 high in the function below.
float UiDisplayWidth() {
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  return d ? float(d->GetDisplayModeInfo(-1).width) : 640.0f;
}

float UiDisplayHeight() {
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  return d ? float(d->GetDisplayModeInfo(-1).height) : 448.0f;
}

// Does nothing without an input system. The two-player menu code counts players as 0 and 1 and
// passes player + 1 here.
void UiSetPeripheralConfig(int config, int player) {
  if (reInputSystem* in = reInputSystem::GetInstance()) in->SetPeripheralConfig(config, player);
}

// Race control below the UI reaches the screens through these.
void UiHookGoToScreen(const char* name) {
  if (uiSystem::s_instance) uiSystem::s_instance->GoToScreen(zorString(name));
}

void UiHookPitMenuMode(int32_t player, int32_t mode) {
  if (uiSystem::s_instance) uiSystem::s_instance->SetMPPitMenuMode(player, mode);
}

void UiHookCarSetUpMode(int32_t player, int32_t mode) {
  if (uiSystem::s_instance) uiSystem::s_instance->SetMPCarSetUpMode(player, mode);
}

}  // namespace

uiSystem::uiSystem()
    : m_demoUISetting(1),
      m_multiplayerMenuDefault(4),
      m_team{3, 3},
      m_driver{-1, -1},
      m_track(8),
      m_worldGlobeGameType(5),
      m_screenStateA(false),
      m_screenStateB(false),
      m_preGameStartScreen("StartScreen"),
      m_mainMenuChoices{0, 0, 0},
      m_mainMenuFlags{false, false},
      m_raceAgain(false),
      m_screenStateC(false),
      m_screenStateFlags{false, false, false, false},
      m_goToOptions(false),
      m_backToChallengeSelection(false),
      m_popUp(nullptr),
      m_replayPromptX(0.0f),
      m_replayPromptY(0.0f) {
  s_instance = this;
  // The hooks are plain functions that find their object through s_instance, and they do nothing
  // while it is null.
  coRaceControlHooks::s_goToScreen = UiHookGoToScreen;
  coRaceControlHooks::s_setMPPitMenuMode = UiHookPitMenuMode;
  coRaceControlHooks::s_setMPCarSetUpMode = UiHookCarSetUpMode;
  m_popUp = new uiPopUpOverlay;
  uiGameLinks::Get().SetDefaultUISettings(&m_track, &m_demoUISetting);
}

uiSystem::~uiSystem() {
  // Only the registered instance takes the hooks down, and each hook only if it still points at
  // the function installed here, so a replacement set by other code survives.
  if (s_instance == this) {
    s_instance = nullptr;
    if (coRaceControlHooks::s_goToScreen == UiHookGoToScreen) coRaceControlHooks::s_goToScreen = nullptr;
    if (coRaceControlHooks::s_setMPPitMenuMode == UiHookPitMenuMode) coRaceControlHooks::s_setMPPitMenuMode = nullptr;
    if (coRaceControlHooks::s_setMPCarSetUpMode == UiHookCarSetUpMode)
      coRaceControlHooks::s_setMPCarSetUpMode = nullptr;
  }
  delete m_popUp;
}

void uiSystem::Startup(const zorString* phaseListNames) {
  // The caller's array must hold c_phaseCount names; a null pointer leaves every name empty.
  for (int i = 0; i < c_phaseCount; ++i) m_phaseListNames[i] = phaseListNames ? phaseListNames[i] : zorString();
  // The factories must exist first, because both registration steps below dereference them.
  InitZandor();
  InitScreenFactory();
  InitItemFactory();
  uiGameLinks::Get().SetControllerRequired(false);
  if (reInputSystem* in = reInputSystem::GetInstance()) in->SetRequiredController(2, false);
}

void uiSystem::InitZandor() {
  m_screenFactory = new zdFactory<zdScreen>;
  m_itemFactory = new zdFactory<zdItem>;
}

// The game's screen classes in registration order: the framework's, then
// the screen libraries' through their installed registration.
void uiSystem::InitScreenFactory() {
  AddFactoryMethod_uiScreen(*m_screenFactory);
  if (s_addGameScreens) s_addGameScreens(*m_screenFactory);
}

void uiSystem::InitItemFactory() {
  AddFactoryMethod_uiItemTimeout(*m_itemFactory);
  AddFactoryMethod_uiItemTitleTimeout(*m_itemFactory);
  AddFactoryMethod_uiItemBGImage(*m_itemFactory);
  AddFactoryMethod_uiItemText(*m_itemFactory);
  AddFactoryMethod_uiItemTextWrap(*m_itemFactory);
  AddFactoryMethod_uiItemLine(*m_itemFactory);
  AddFactoryMethod_uiItemMenuBar(*m_itemFactory);
  AddFactoryMethod_uiItemScreenNames(*m_itemFactory);
  AddFactoryMethod_uiItemFMV(*m_itemFactory);
  AddFactoryMethod_uiItemFullScreenFMV(*m_itemFactory);
  AddFactoryMethod_uiItemStatText(*m_itemFactory);
  AddFactoryMethod_uiItemTextSetList(*m_itemFactory);
  AddFactoryMethod_uiItemWarpTitle(*m_itemFactory);
  if (s_addFrontEndItems) s_addFrontEndItems(*m_itemFactory);
}

void uiSystem::Shutdown() { reUISystem::Shutdown(); }

void uiSystem::RemoveUIDictionaries() {
  // By exact file name: the in-game dictionary stays loaded.
  for (const char* name : {"INTRO", "PREGAME"}) {
    for (tjDictionary* d : tjDictionaryManager::s_dictionaries) {
      if (d->GetFileName() == name) {
        tjDictionaryManager::RemoveDictionary(d);
        // Leaving the loop at once avoids stepping on through a list that the removal may have
        // changed. It also means that one call removes at most one dictionary for each name.
        break;
      }
    }
  }
}

void uiSystem::SetUIPhase(UIPhase phase) {
  if (phase < 0 || phase >= c_phaseCount) zorFATAL("uiSystem::SetUIPhase - no phase %d\n", int(phase));
  // The other phases' systems go before the new one is built, so systems of two phases do not
  // stand side by side.
  for (int i = 0; i < c_phaseCount; ++i)
    if (i != phase) DeletePhaseSystem(i);
  // A system this phase had before is not used again.
  if (m_systems[phase]) {
    m_systems[phase]->Shutdown(true);
    DeletePhaseSystem(phase);
  }
  reZdSystem* system = new reZdSystem(m_itemFactory, m_screenFactory);
  system->SetDevice(qlRenderDeviceBase::s_instance);
  // The new system is stored and made current before any database is loaded into it.
  m_systems[phase] = system;
  m_currentPhase = phase;

  const zorString fileName = zorString("UI/") + m_phaseListNames[phase];
  bqTextFileInputStream in;
  if (!in.Open(fileName) || !in.Good()) zorFATAL("Unable to load UI database list for phase %d\n", int(phase));
  bqSerialiser s(in);
  // The list is a count followed by that many names. With a count of 3 and only two names, the
  // reads for i = 0 and 1 succeed and the one for i = 2 fails, so the message says 3 listed but 2
  // present.
  int count = 0;
  s.Serialise(count);
  if (!s.Good() || count < 0)
    zorFATAL("uiSystem::SetUIPhase - %s does not begin with a count of databases\n", fileName.c_str());
  for (int i = 0; i < count; ++i) {
    zorString name;
    s.StringData(name);
    if (!s.Good())
      zorFATAL("uiSystem::SetUIPhase - %s lists %d databases but has %d\n", fileName.c_str(), count, i);
    // Done before every file and not just once, so an INTRO or PREGAME dictionary left by the
    // previous file is out of the way before the next one loads.
    RemoveUIDictionaries();
    system->LoadTrumelDBFile(name, false);
  }
}

void uiSystem::GoToScreen(const zorString& name, int player) {
  // The player's peripheral config returns to 0 before the screen changes.
  UiSetPeripheralConfig(0, player);
  reUISystem::GoToScreen(name);
}

bool uiSystem::IsActive() const {
  reZdSystem* s = GetCurrentSystem();
  return s && s->GetActiveScreen();
}

// An empty name means either that the phase has no system or that no screen is active.
zorString uiSystem::GetActiveScreenName() const {
  reZdSystem* s = GetCurrentSystem();
  zdScreen* active = s ? s->GetActiveScreen() : nullptr;
  return active ? active->GetName() : zorString();
}

void uiSystem::SetActiveScreenNull() {
  if (reZdSystem* s = GetCurrentSystem()) s->SetActiveScreenNull();
}

// Puts a screen and item on the state stack without showing them, so that a later pop finds them
// there. The wait flag is added just as uiScreen does when it pushes for a '%' target.
void uiSystem::PushFakeState(const zorString& screen, const zorString& item) {
  reZdSystem* s = GetCurrentSystem();
  if (!s) return;
  zdState state(screen, item);
  state.SetFlags(state.GetFlags() | zdState::c_flagWait);
  s->PushState(state);
}

void uiSystem::RefreshAllTextFromLabels() {
  if (reZdSystem* s = GetCurrentSystem()) s->RefreshAllTextFromLabels();
}

void uiSystem::ClearUISystems() {
  for (int i = 0; i < c_phaseCount; ++i) DeletePhaseSystem(i);
}

void uiSystem::LoadResources() {
  reTextureArchive* archive = reTextureArchive::s_instance;
  // Textures created while the base class loads are marked as front-end ones, which lets
  // UnloadResources drop them as a group. The default class is put back straight after so that
  // later textures are not dropped with them.
  if (archive) archive->SetClassForNewTextures(reTextureArchive::TextureClass_FrontEnd);
  reUISystem::LoadResources();
  if (archive) archive->SetClassForNewTextures(reTextureArchive::TextureClass_Default);
  const zorString a = StringTable_String("KEY_POSTRACE_MENU_CHANGECAR", GetDefaultStringTable());
  const zorString b = StringTable_String("KEY_WATCH_HUD", GetDefaultStringTable());
  // The first string is the opening part of the second, and its width tells RenderReplayPrompt
  // where the first button glyph belongs. Both are built only here, so a change of language
  // reaches them at the next load.
  m_replayPromptStart = a + " ";
  m_replayPrompt = a + " " + "    " + b + " ";
}

void uiSystem::UnloadResources() {
  // The active screen is left and cleared before the base class gives up the resources.
  GoToScreen(zorString("Empty"));
  SetActiveScreenNull();
  reUISystem::UnloadResources();
  // In any other phase the front-end textures stay in the archive.
  if (m_currentPhase == UIPhase_Intro || m_currentPhase == UIPhase_PreGame)
    if (reTextureArchive* archive = reTextureArchive::s_instance)
      archive->UnloadTexturesByClass(reTextureArchive::TextureClass_FrontEnd);
}

bool uiSystem::Update(float seconds) {
  // Sounds are updated before the controller test, so they keep running while the screens wait.
  if (reUISoundManager* sounds = reUISoundManager::s_instance) sounds->Update(seconds);
  uiGameLinks& links = uiGameLinks::Get();
  reInputSystem* in = reInputSystem::GetInstance();
  // The UI waits for a required controller.
  if (links.GetPlayMode() != 1 && in && in->m_missingControllerPlayer != 0 && links.IsControllerRequired())
    return false;
  return UpdateZandor(seconds);
}

void uiSystem::Render() {
  // The order matters: each later call draws over the earlier ones, which keeps the missing
  // controller message on top.
  RenderZandor();
  RenderReplayPrompt();
  RenderDarkening();
  RenderMissingController();
}

void uiSystem::RenderReplayPrompt() {
  if (m_currentPhase != UIPhase_InGame) return;
  reZdSystem* s = m_systems[UIPhase_InGame];
  uiGameLinks& links = uiGameLinks::Get();
  // The prompt is for a replay with no screen in use, so an active UI system suppresses it.
  if (!s || !s->IsInactive() || !links.IsReplaying()) return;
  reText2D* text = links.GetHeadsUpText();
  if (!text) return;
  qlxText2DStyle style = text->GetStyle();
  // The text object belongs to the heads-up display, so its colour is saved here and put back at
  // the end.
  const qlColor saved = style.GetColor();
  m_replayPromptY = 14.0f + uiLayouts::GetYPoint(5);
  style.SetColor(qlColor(1.0f, 0.224f, 0.863f, 0.9f));
  text->SetStyle(style);
  // Only the words are centred, without the closing glyph. On a 640 display with a prompt 300
  // wide, x is 320 - 150 = 170; if the opening part measures 120, "u" goes at 290 and "t" at 470.
  m_replayPromptX = UiDisplayWidth() / 2.0f - text->GetLength(m_replayPrompt.c_str(), nullptr) / 2.0f;
  text->RenderImmediate(m_replayPrompt.c_str(), mlVector2D(m_replayPromptX, m_replayPromptY), 0.0f);
  const float startLength = text->GetLength(m_replayPromptStart.c_str(), nullptr);
  const float promptLength = text->GetLength(m_replayPrompt.c_str(), nullptr);
  style.SetColor(qlColorWhite);
  text->SetStyle(style);
  text->RenderImmediate("u", mlVector2D(m_replayPromptX + startLength, m_replayPromptY), 0.0f);
  text->RenderImmediate("t", mlVector2D(m_replayPromptX + promptLength, m_replayPromptY), 0.0f);
  style.SetColor(saved);
  text->SetStyle(style);
}

void uiSystem::RenderDarkening() {
  if (m_currentPhase != UIPhase_PreGame) return;
  reZdSystem* s = m_systems[UIPhase_PreGame];
  if (!s || s->IsInactive() || !s->GetActiveScreen()) return;
  const float fraction = s->GetActiveScreen()->GetTransitionFraction();
  // Written as a negation so that a fraction that is not a number also returns here.
  if (!(fraction < 1.0f)) return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device || !qlImmediate::GetDevice()) return;
  // The screen stays fully black up to a fraction of 0.2, because 1.2 less the fraction is capped
  // at 1. At 0.7 the alpha is 0.5, and just before 1 it is still about 0.2; from 1 on nothing is
  // drawn.
  float alpha = 1.2f - fraction;
  if (alpha > 1.0f) alpha = 1.0f;
  qlScreenVertex a, b;
  // Alpha goes in the top byte and the colour bits stay zero, which makes the rectangle black.
  a.colour = b.colour = uint32_t(uint32_t(255.0f * alpha) & 0xFFu) << 24;
  b.x = UiDisplayWidth();
  b.y = UiDisplayHeight();
  qlImmediate::SetTexture(nullptr);
  device->SetRenderState(qlRenderState(7), 1);
  device->SetRenderState(qlRenderState(8), 2);
  device->SetRenderState(qlRenderState(4), 2);
  qlImmediate::RenderRect(a, b);
  device->SetRenderState(qlRenderState(8), 0);
}

// Replaces the first %d or %i by hand, so text from the string table is never used as a printf
// format. Later markers and other percent signs are copied as they are: "Pad %d of %d" with 2
// gives "Pad 2 of %d".
zorString uiSystem::FormatControllerMissing(const zorString& format, int n) {
  zorString out;
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && !used && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == 'i')) {
      char number[16];
      std::snprintf(number, sizeof number, "%d", n);
      out += number;
      used = true;
      // Steps over the letter after the percent sign; the loop's own increment then moves past it.
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

void uiSystem::RenderMissingController() {
  uiGameLinks& links = uiGameLinks::Get();
  reInputSystem* in = reInputSystem::GetInstance();
  // Zero means that no controller is missing; any other value is the number shown in the message.
  const int missing = in ? in->m_missingControllerPlayer : 0;
  if (links.GetPlayMode() != 1 && links.IsControllerRequired() && missing != 0)
    m_popUp->SetMessage(
        FormatControllerMissing(StringTable_String("KEY_CONTROLLERMISSING", GetDefaultStringTable()), missing));
  else
    m_popUp->ClearMessage();
  // The message is set or cleared anew each frame, so it disappears in the first frame after the
  // condition ends. The condition is the same one that makes Update hold the screens.
  m_popUp->RenderMessage();
}

// --- two-player menus

uiTwoPlayerMenu* uiSystem::ActiveTwoPlayerMenu(const char* screen) const {
  // Gives null unless the named screen is the active one and is also a two-player menu.
  reZdSystem* s = GetCurrentSystem();
  zdScreen* active = s ? s->GetActiveScreen() : nullptr;
  if (!active || active->GetName() != screen) return nullptr;
  return dynamic_cast<uiTwoPlayerMenu*>(active);
}

// Modes other than 0 and 1 do nothing, and neither does closing a menu whose screen is not active.
void uiSystem::SetMPPitMenuMode(int32_t player, int32_t mode) {
  reZdSystem* s = GetCurrentSystem();
  if (!s || (player != 0 && player != 1)) return;
  uiTwoPlayerMenu* menu = dynamic_cast<uiTwoPlayerMenu*>(s->GetScreen(zorString(c_pitStop2PScreen)));
  if (!menu) return;
  if (mode == 0) {
    // If the other player already has the screen up, only this player's peripheral config changes;
    // going to the screen again is not needed.
    if (ActiveTwoPlayerMenu(c_pitStop2PScreen))
      UiSetPeripheralConfig(0, player + 1);
    else
      GoToScreen(zorString(c_pitStop2PScreen), player + 1);
    menu->SetMode(player, 0, true);
  } else if (mode == 1 && ActiveTwoPlayerMenu(c_pitStop2PScreen)) {
    menu->SetMode(player, 1, true);
    // The first player to finish is switched to config 1 while the other carries on. Only when
    // both halves are at 1 does the screen move out.
    if (menu->GetMode(0) == 1 && menu->GetMode(1) == 1) {
      // The transition is set before the pop, while the menu is still the active screen.
      s->GetActiveScreen()->SetTransition(zdTransition_MoveOut);
      s->PopState();
    } else {
      UiSetPeripheralConfig(1, player + 1);
    }
  }
}

void uiSystem::SetMPCarSetUpMode(int32_t player, int32_t mode) {
  reZdSystem* s = GetCurrentSystem();
  if (!s || (player != 0 && player != 1)) return;
  uiTwoPlayerMenu* menu = dynamic_cast<uiTwoPlayerMenu*>(s->GetScreen(zorString(c_carSetup2PScreen)));
  if (!menu) return;
  if (mode == 0) {
    if (ActiveTwoPlayerMenu(c_carSetup2PScreen)) {
      UiSetPeripheralConfig(0, player + 1);
    } else {
      GoToScreen(zorString(c_carSetup2PScreen), player + 1);
      const int32_t other = 1 - player;
      UiSetPeripheralConfig(0, player + 1);
      // Opening the screen settles both players' configs. If player 0 opens it while player 1's
      // half is closed, player 1 gets config 1 under the number 2.
      UiSetPeripheralConfig(menu->GetMode(other) == 1 ? 1 : 0, other + 1);
    }
    menu->SetMode(player, 0, true);
  } else if (mode == 1 && ActiveTwoPlayerMenu(c_carSetup2PScreen)) {
    menu->SetMode(player, 1, true);
    if (menu->GetMode(0) == 1 && menu->GetMode(1) == 1) {
      s->GetActiveScreen()->SetTransition(zdTransition_MoveOut);
      s->PopState();
    }
  }
}

int32_t uiSystem::GetMPPitMenuMode(int32_t player) {
  reZdSystem* s = GetCurrentSystem();
  uiTwoPlayerMenu* menu = s ? dynamic_cast<uiTwoPlayerMenu*>(s->GetScreen(zorString(c_pitStop2PScreen))) : nullptr;
  // With no system or no such menu the answer is 1, the same as for a closed half, so callers need
  // no separate case.
  return menu ? menu->GetMode(player) : 1;
}

int32_t uiSystem::GetMPCarSetUpMode(int32_t player) {
  reZdSystem* s = GetCurrentSystem();
  uiTwoPlayerMenu* menu = s ? dynamic_cast<uiTwoPlayerMenu*>(s->GetScreen(zorString(c_carSetup2PScreen))) : nullptr;
  return menu ? menu->GetMode(player) : 1;
}

void uiSystem::ResetMPMenuStateToInactive() {
  mgMetaGame* game = mgMetaGame::s_instance;
  // Applies only to races with at least two player entrants.
  if (!game || game->GetPlayerEntrantCount() < 2) return;
  // Cleared before the system is looked up, so this happens even when the current phase has none.
  uiGameLinks::Get().ClearTwoPlayerMenuFlag();
  reZdSystem* s = GetCurrentSystem();
  if (!s) return;
  // The modes are set on the menus directly and not through SetMPPitMenuMode, so no state is
  // popped and no peripheral config changes here.
  if (auto* pit = dynamic_cast<uiTwoPlayerMenu*>(s->GetScreen(zorString(c_pitStop2PScreen))))
    for (int32_t p = 0; p < 2; ++p) pit->SetMode(p, 1, false);
  if (auto* setup = dynamic_cast<uiTwoPlayerMenu*>(s->GetScreen(zorString(c_carSetup2PScreen))))
    for (int32_t p = 0; p < 2; ++p) setup->SetMode(p, 1, true);
}
