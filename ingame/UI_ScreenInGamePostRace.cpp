/*
 * Runs the menu shown after a race and the notice that announces a newly won reward. The menu
 * takes its entries from a variant told by the screen's name, and a selection either returns a
 * command, asks yes or no, or sends the player on through uiRaceLinks. Replays and restarts are
 * only noted on selection and start once the screen is inactive. The notice picks a fresh reward
 * on moving in, prepares its texts, marks the set as shown, and on select goes to the post-race
 * menu that fits the game type, with the credits in between after a final championship race.
 */
#include "ingame/UI_ScreenInGamePostRace.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "ingame/UI_RaceLinks.h"
#include "metagame/MG_MetaGameManager.h"
#include "metagame/MG_Reward.h"
#include "sound/RE_UISoundManager.h"
#include "ui/NV_StringTable.h"

const char* const uiScreenPostRaceMenu::Type = "UIScreenPostRaceMenu";

namespace {

enum Variant { Variant_None, Variant_Race, Variant_Championship, Variant_TimeTrial, Variant_World };

// Looked up afresh wherever it is needed, not stored. An unknown name gives Variant_None, for
// which LoadResources adds no entries.
Variant VariantOf(const zorString& name) {
  if (name == "PostRace") return Variant_Race;
  if (name == "PostRaceChampionship") return Variant_Championship;
  if (name == "PostRaceTimeTrial") return Variant_TimeTrial;
  if (name == "PostRaceZ8World") return Variant_World;
  return Variant_None;
}

// These two variants share one layout: replay, continue, quit, next, yes, no. ApplyLastRaceHiding
// and the answer no rely on those places.
bool IsSeries(Variant v) { return v == Variant_Championship || v == Variant_World; }

}  // namespace

uiScreenPostRaceMenu::uiScreenPostRaceMenu()
    : m_confirmMode(0),
      m_confirmTextPosition(0.0f, 0.0f),
      m_replayOnInactive(false),
      m_restartOnInactive(false),
      m_newLapRecord(false) {}

uiScreenPostRaceMenu::~uiScreenPostRaceMenu() {}

void uiScreenPostRaceMenu::LoadResources() {
  // Yes and no must stay the last two of each list, since the code finds them as count - 2 and
  // count - 1. Each count in the switch below has to match the length of its list.
  static const char* const c_race[] = {"KEY_POSTRACE_MENU_WATCHREPLAY", "KEY_POSTRACE_MENU_RACEAGAIN",
                                       "KEY_POSTRACE_MENU_QUIT", "KEY_YES", "KEY_NO"};
  static const char* const c_championship[] = {
      "KEY_POSTRACE_MENU_WATCHREPLAY", "KEY_POSTRACE_CHAMPIONSHIP_CONTINUECHAMPIONSHIP",
      "KEY_POSTRACE_CHAMPIONSHIP_QUITCHAMPIONSHIP", "KEY_POSTRACE_NEXT", "KEY_YES", "KEY_NO"};
  static const char* const c_timeTrial[] = {"KEY_POSTRACE_TIMETRIAL_TRYAGAIN", "KEY_POSTRACE_MENU_QUIT", "KEY_YES",
                                            "KEY_NO"};
  static const char* const c_world[] = {"KEY_POSTRACE_MENU_WATCHREPLAY", "KEY_CHALLENGE_CONTINUE",
                                        "KEY_CHALLENGE_QUIT",            "KEY_POSTRACE_NEXT",
                                        "KEY_YES",                       "KEY_NO"};
  const Variant v = VariantOf(GetName());
  const char* const* keys = nullptr;
  int count = 0;
  const char* title = "KEY_POSTRACE_MENU_HEADING";
  switch (v) {
    case Variant_Race: keys = c_race, count = 5; break;
    case Variant_Championship: keys = c_championship, count = 6; break;
    case Variant_TimeTrial: keys = c_timeTrial, count = 4, title = "KEY_POSTRACE_TIMETRIAL_HEADING"; break;
    case Variant_World: keys = c_world, count = 6; break;
    default: break;
  }
  if (keys) {
    SetUp(title, "KEY_NULL", true, true);
    AddMenuItems(keys, count);
  }
  m_confirmText = uiLocalised("KEY_SURE");
  uiScreenMenu::LoadResources();
}

void uiScreenPostRaceMenu::UnloadResources() { uiScreenMenu::UnloadResources(); }

// Before the last race of a series, continue and quit are offered; after it, next takes their
// place. The rows are laid out again because the set of visible ones has changed. Other variants,
// and lists too short to have these places, are left alone.
void uiScreenPostRaceMenu::ApplyLastRaceHiding() {
  if (!IsSeries(VariantOf(GetName())) || m_itemCount < 4) return;
  const bool last = uiRaceLinks::Get().IsLastMetaRace();
  m_itemHidden[1] = m_itemHidden[2] = last;
  m_itemHidden[3] = !last;
  SetMenuYs();
}

void uiScreenPostRaceMenu::ExecTransition_MoveIn() {
  uiScreenMenu::ExecTransition_MoveIn();
  // The hiding is rebuilt from nothing, since a question left open on an earlier visit would have
  // hidden the normal entries.
  for (int i = 0; i < c_maxItems; ++i) m_itemHidden[i] = false;
  if (m_itemCount >= 2) m_itemHidden[m_itemCount - 1] = m_itemHidden[m_itemCount - 2] = true;
  ApplyLastRaceHiding();
  // Without a replay to play, the focus moves down to the next able entry. The replay entry itself
  // is not hidden by this, and Choose ignores it if it is selected.
  if (!uiRaceLinks::Get().CanPlayback()) {
    const int i = NextAbleMenuItem(2);
    if (i >= 0 && i < m_itemCount) {
      SelectMenuItem(i);
      PlaceArrows(i);
    }
  }
  m_confirmMode = 0;
  const float w = m_selectedFont ? m_selectedText.GetLength(m_confirmText.c_str(), nullptr) : 0.0f;
  // Only x is settled here, 270 for a text 100 wide on a 640 screen; DisplayConfirm gives the
  // height.
  m_confirmTextPosition.x = m_screenWidth / 2.0f - w / 2.0f;
  // Clears choices left from an earlier visit, so that they cannot start a replay, a restart or a
  // name entry this time.
  m_replayOnInactive = m_restartOnInactive = m_newLapRecord = false;
}

// Hides the normal entries and sets yes 115 and no 150 below the header line, with the question
// above them. The focus goes to no, so a repeated press of select does not confirm. A list without
// room for the two answers is left as it is.
void uiScreenPostRaceMenu::DisplayConfirm() {
  if (m_itemCount < 2) return;
  for (int i = 0; i < c_maxItems; ++i) m_itemHidden[i] = true;
  const int yes = m_itemCount - 2, no = m_itemCount - 1;
  m_itemHidden[yes] = m_itemHidden[no] = false;
  m_confirmTextPosition.y = m_headerLineY - 35.0f - 10.0f - c_MenuSliderSelectedExtraHeight;
  m_normalPositions[yes].y = m_headerLineY - 105.0f - 10.0f;
  m_selectedPositions[yes].y = m_normalPositions[yes].y - c_MenuSliderSelectedExtraHeight;
  m_normalPositions[no].y = m_headerLineY - 140.0f - 10.0f;
  m_selectedPositions[no].y = m_normalPositions[no].y - c_MenuSliderSelectedExtraHeight;
  SelectMenuItem(no);
  PlaceArrows(no);
}

void uiScreenPostRaceMenu::Render() {
  uiScreenMenu::Render();
  if (m_confirmMode != 0 && m_selectedFont)
    m_selectedText.RenderImmediate(m_confirmText.c_str(), m_confirmTextPosition, 0.0f);
}

// Carries out what Choose noted, once the screen has gone inactive. Each flag is cleared after its
// use, so a request runs once.
void uiScreenPostRaceMenu::ExecTransition_Inactive() {
  uiRaceLinks& links = uiRaceLinks::Get();
  if (m_replayOnInactive) {
    // In session 20 the session to replay is still the current one; otherwise it is the one
    // before.
    if (links.GetCurrentSessionID() == 20)
      links.ReplayCurrentSession();
    else
      links.ReplayLastSession();
    m_replayOnInactive = false;
  }
  if (m_restartOnInactive) {
    links.RestartRace();
    m_restartOnInactive = false;
  }
}

void uiScreenPostRaceMenu::MoveSelection(int direction) {
  const int i = NextAbleMenuItem(direction);
  // An index outside the list means there is nowhere to go: the focus stays and no sound plays.
  if (i < 0 || i > m_itemCount - 1) return;
  SelectMenuItem(i);
  PlaceArrows(i);
  if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlayChangeValueSound();
}

// A new lap record goes to the name entry first, and in that case the autosave and quit are not
// triggered from here. ProcessInput must have settled m_newLapRecord beforehand.
void uiScreenPostRaceMenu::LeavePlay() {
  uiRaceLinks& links = uiRaceLinks::Get();
  if (m_newLapRecord) {
    links.GoToScreen("NameEntry");
  } else {
    links.GoToScreen("Empty");
    links.TriggerAutoSaveAndQuit();
  }
}

// Acts on the focused entry and returns the command that closes the screen, or null when the
// screen stays up for a question or has already been sent on through uiRaceLinks. On null,
// ProcessInput lets the base handle the input.
const char* uiScreenPostRaceMenu::Choose() {
  uiRaceLinks& links = uiRaceLinks::Get();
  const Variant v = VariantOf(GetName());
  const zorString& key = m_itemKeys[m_selectedItem];
  if (v != Variant_TimeTrial && key == "KEY_POSTRACE_MENU_WATCHREPLAY") {
    if (!links.CanPlayback()) return nullptr;
    m_outSpeed = 4.0f;
    links.SetFader(0.5f, 1.0f, 1.0f / 30.0f);
    // The replay must wait for ExecTransition_Inactive; this flag carries the request there.
    m_replayOnInactive = true;
    links.FadeToSession(32, true);
    return "@exit";
  }
  if (v == Variant_Race && key == "KEY_POSTRACE_MENU_RACEAGAIN") {
    const int type = links.GetMetaGameType();
    links.StopRaceSounds();
    // With the parade lap on, game types 4 and 15 go through fuel and tyre selection before the
    // race, type 15 on the two-player screen. The others go straight to session 20.
    if (links.IsParadeLapEnabled() && (type == 4 || type == 15)) {
      links.FadeToSession(14, true);
      m_outSpeed = 3.4f;
      return type == 15 ? "%FuelAndTyreSelect2P" : "%FuelAndTyreSelect";
    }
    links.FadeToSession(20, true);
    m_outSpeed = 4.0f;
    return "@exit";
  }
  if (v == Variant_TimeTrial && key == "KEY_POSTRACE_TIMETRIAL_TRYAGAIN") {
    m_restartOnInactive = true;
    links.FadeToSession(32, true);
    m_outSpeed = 4.0f;
    return "@exit";
  }
  if ((v == Variant_Race && key == "KEY_POSTRACE_MENU_QUIT") ||
      (v == Variant_Championship && key == "KEY_POSTRACE_CHAMPIONSHIP_QUITCHAMPIONSHIP") ||
      (v == Variant_TimeTrial && key == "KEY_POSTRACE_MENU_QUIT") || (v == Variant_World && key == "KEY_CHALLENGE_QUIT")) {
    // Render and ProcessInput compare this with 0 only, so what counts is that it is not 0.
    m_confirmMode = 5;
    DisplayConfirm();
    return nullptr;
  }
  if ((v == Variant_Championship && key == "KEY_POSTRACE_CHAMPIONSHIP_CONTINUECHAMPIONSHIP") ||
      (v == Variant_World && key == "KEY_CHALLENGE_CONTINUE")) {
    // The place to return to is set before LeavePlay, which may start the quit at once.
    links.SetReturnStraightToRace();
    LeavePlay();
    return nullptr;
  }
  if (IsSeries(v) && key == "KEY_POSTRACE_NEXT") {
    if (v == Variant_World) links.SetReturnToChallengeSelect();
    LeavePlay();
  }
  return nullptr;
}

const char* uiScreenPostRaceMenu::ProcessInput(zdInput input, zdPlayer player) {
  if (input == zdInput_Up || input == zdInput_Down) {
    MoveSelection(input == zdInput_Up ? 1 : 2);
  } else if (input == zdInput_Select && m_selectedItem >= 0 && m_selectedItem < m_itemCount) {
    if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlaySelectSound();
    if (m_confirmMode == 0) {
      // Looked up before Choose, because continue and next call LeavePlay at once and it reads the
      // flag. Quit goes through the question first, and the flag from this press is still there
      // when yes is chosen.
      if (uiNewLapRecord(uiRaceLinks::Get())) m_newLapRecord = true;
      if (const char* r = Choose()) return r;
    } else {
      const zorString& key = m_itemKeys[m_selectedItem];
      if (key == "KEY_YES") {
        // Armed only once the player has said yes: after no, a later quit
        // elsewhere must still go back to the front end.
        if (VariantOf(GetName()) == Variant_Race) uiRaceLinks::Get().EnableQuitAfterFadeOut();
        LeavePlay();
      } else if (key == "KEY_NO") {
        m_confirmMode = 0;
        for (int i = 0; i < c_maxItems; ++i) m_itemHidden[i] = false;
        m_itemHidden[m_itemCount - 1] = m_itemHidden[m_itemCount - 2] = true;
        // Puts the focus back on quit, where the question came from: 6 - 4 = 2 in a series, 5 - 3
        // = 2 after a single race and 4 - 3 = 1 after a time trial.
        if (IsSeries(VariantOf(GetName()))) {
          SelectMenuItem(m_itemCount - 4);
          // Clearing the flags above has shown continue, quit and next together, so the series
          // rule is applied again to hide the wrong ones.
          ApplyLastRaceHiding();
        } else {
          SelectMenuItem(m_itemCount - 3);
        }
        // Comes last because the rows may just have been laid out again.
        PlaceArrows(m_selectedItem);
      }
    }
  }
  return uiScreen::ProcessInput(input, player);
}

void AddFactoryMethod_uiScreenPostRaceMenu(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenPostRaceMenu>(factory);
}

// --- the reward notice

const char* const uiScreenReward::Type = "uiScreenReward";
const char* const uiScreenReward::c_UnlockTexture = "ui/ingame/unlock";

namespace {

// Game types 5 to 14 map to places 0 to 9, so type 7 gives c_keys[2]. A type outside that range
// gets the null key instead of reading past the table.
const char* ChallengeKey(int32_t gameType) {
  static const char* const c_keys[10] = {"KEY_CHALLENGE_PASSION",  "KEY_CHALLENGE_ASIAPAC", "KEY_CHALLENGE_DEUST",
                                         "KEY_CHALLENGE_AMERICAS", "KEY_CHALLENGE_STREET",  "KEY_CHALLENGE_WESTEUR",
                                         "KEY_CHALLENGE_BLUE",     "KEY_CHALLENGE_MED",     "KEY_CHALLENGE_GREY",
                                         "KEY_CHALLENGE_CENTRAL"};
  return gameType >= 5 && gameType <= 14 ? c_keys[gameType - 5] : "KEY_NULL";
}

// Reports a missing archive as fatal under the name of the calling operation. UnloadResources does
// not use it, because there a missing archive is a normal case.
qlTextureArchive* RewardArchive(const char* operation) {
  qlTextureArchive* archive = qlTextureArchive::GetInstance();
  if (!archive) zorFATAL("uiScreenReward::%s -- No texture archive\n", operation);
  return archive;
}

}  // namespace

uiScreenReward::uiScreenReward()
    : m_rewardState(nullptr),
      m_unlockTexture(nullptr),
      m_screenWidth(0.0f),
      m_screenHeight(0.0f),
      m_rewardNamePosition(0.0f, c_nameY),
      m_rewardText(nullptr),
      m_rewardFont(nullptr),
      m_playCredits(false) {}

uiScreenReward::~uiScreenReward() {}

// Meant to be asked before the notice is opened, since ExecTransition_MoveIn treats the lack of a
// fresh reward as fatal. No reward set counts as no fresh reward.
bool uiScreenReward::IsFreshReward() {
  mgRewardSet* set = uiRaceLinks::Get().GetRewardSet();
  if (!set) return false;
  for (const mgRewardState& state : set->m_states)
    if (state.m_fresh) return true;
  return false;
}

bool uiScreenReward::PlayCredits() {
  uiRaceLinks& race = uiRaceLinks::Get();
  return race.GetMetaGameType() == 2 && race.IsLastMetaRace();
}

void uiScreenReward::LoadResources() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  // Without a render device the layout falls back to a 640 by 448 screen.
  m_screenWidth = device ? float(device->GetDisplayModeInfo(-1).width) : 640.0f;
  m_screenHeight = device ? float(device->GetDisplayModeInfo(-1).height) : 448.0f;
  m_unlockTexture = RewardArchive("LoadResources")->GetTexture(c_UnlockTexture);
  m_rewardFont = qlxFontManager::LoadFont("univ20");
  m_rewardText.SetFont(m_rewardFont);
  m_rewardStyle.SetColor(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
  m_rewardStyle.SetSizeScale(1.0f);
  m_rewardText.SetStyle(m_rewardStyle);
  m_rewardNamePosition = mlVector2D(m_screenWidth / 2.0f, c_nameY);
  uiScreenInGame::LoadResources();
}

void uiScreenReward::UnloadResources() {
  // The UI may be unloaded after the race's archive has gone, and the
  // icon with it: nothing is left to release then.
  if (m_unlockTexture)
    if (qlTextureArchive* archive = qlTextureArchive::GetInstance()) archive->DeleteTexture(m_unlockTexture);
  // The texture and font pointers are cleared once released, so a second unload finds nothing to
  // give back.
  m_unlockTexture = nullptr;
  if (m_rewardFont) qlxFontManager::UnloadFont("univ20");
  m_rewardFont = nullptr;
  // The text object must let go of the font that has just been unloaded.
  m_rewardText.SetFont(nullptr);
  uiScreenInGame::UnloadResources();
}

// Presents one reward, the first fresh one in the set, and chooses its texts by type. A race or
// challenge reward also records its track or challenge as the last one through uiRaceLinks.
void uiScreenReward::ExecTransition_MoveIn() {
  uiRaceLinks& race = uiRaceLinks::Get();
  m_playCredits = false;
  mgRewardSet* set = race.GetRewardSet();
  m_rewardState = nullptr;
  if (set)
    for (mgRewardState& state : set->m_states)
      if (state.m_fresh) {
        // Points into the race's reward set and does not own the entry.
        m_rewardState = &state;
        break;
      }
  if (!m_rewardState || !m_rewardState->m_reward)
    zorFATAL("uiScreenReward::ExecTransition_MoveIn -- No fresh rewards availiable\n");
  race.PlayRewardTheme();
  // Some types below fill one text or none, so the words of an earlier reward would otherwise
  // remain.
  m_rewardNameText = zorString();
  m_rewardKindText = zorString();
  const mgReward& reward = *m_rewardState->m_reward;
  // A reward tied to no game type takes that of the game in progress. The track lookup below still
  // gets the reward's own value; G serves the challenge texts and the error message.
  const int32_t G = reward.m_gameType == mgReward::c_noGameType ? race.GetMetaGameType() : reward.m_gameType;
  SetUp(zorString("KEY_REWARD_CONGRATS"), zorString("KEY_INSTRUCTION2"), true, true);
  switch (reward.m_type) {
    case mgReward::Type_Race:
    case mgReward::Type_NextLockedRace: {
      zorString track;
      int32_t index = -1;
      // Fills both the track name and the index, which is why an unknown race has to stop here
      // before SetLastTrack uses them.
      if (!race.FindRaceTrack(reward.m_raceKey, reward.m_gameType, track, index))
        zorFATAL("uiScreenReward::ExecTransition_MoveIn -- Attempted to find unknown race %s in game type %s\n",
                 reward.m_raceKey.c_str(), mgMetaGameManager::GameTypeString(G).c_str());
      m_rewardNameText = track;
      m_rewardKindText = uiLocalised("KEY_REWARD_NEW_TRACK");
      race.SetLastTrack(index);
      break;
    }
    // A credits reward has no presentation of its own: the title and icon
    // alone, as a gallery item.
    case mgReward::Type_GalleryItem:
    case mgReward::Type_Credits:
      break;
    case mgReward::Type_GameType:
      race.SetLastChallenge(G);
      m_rewardKindText = uiLocalised("KEY_REWARD_CHALL");
      m_rewardNameText = uiLocalised(ChallengeKey(G));
      break;
    case mgReward::Type_DevelopedCars:
      m_rewardKindText = uiLocalised("KEY_REWARD_DEVELOPED_CARS");
      break;
    case mgReward::Type_AceDifficulty:
      m_rewardNameText = uiLocalised("KEY_REWARD_ACE_AI");
      m_rewardKindText = uiLocalised("KEY_REWARD_UNLOCK");
      break;
    default:
      zorFATAL("uiScreenReward::ExecTransition_MoveIn -- unknown reward type %d\n", int(reward.m_type));
  }
  const float length = m_rewardFont ? m_rewardText.GetLength(m_rewardNameText.c_str(), nullptr) : 0.0f;
  m_rewardNamePosition.x = m_screenWidth / 2.0f - length / 2.0f;
  // Decided here and kept, so ProcessInput acts on the state of the series as it was when the
  // notice opened.
  m_playCredits = PlayCredits();
  // The whole set is marked, not just the reward on show. It comes after the selection above,
  // which looks for fresh entries.
  set->MakeAllRewardsStale();
  uiScreenInGame::ExecTransition_MoveIn();
}

void uiScreenReward::Render() {
  uiScreenInGame::Render();
  const float W = m_screenWidth;
  if (m_rewardFont) {
    const float kind = m_rewardText.GetLength(m_rewardKindText.c_str(), nullptr);
    m_rewardText.RenderImmediate(m_rewardKindText.c_str(), mlVector2D(W / 2.0f - kind / 2.0f, c_nameY + 77.0f),
                                 0.0f);
    const float name = m_rewardText.GetLength(m_rewardNameText.c_str(), nullptr);
    // Centred again on each draw from the current text width, as the kind line is, so this
    // replaces the position worked out on moving in.
    m_rewardNamePosition = mlVector2D(W / 2.0f - name / 2.0f, c_nameY);
    m_rewardText.RenderImmediate(m_rewardNameText.c_str(), m_rewardNamePosition, 0.0f);
  }
  if (qlImmediate::GetDevice()) {
    qlScreenVertex a, b;
    // The icon is 24 wide and 37 high, centred across the screen: on a 640 screen it runs from x
    // 308 to 332. The v coordinate goes from 1 at y 218 to 0 at y 255.
    a.x = W / 2.0f - 12.0f;
    a.y = 218.0f;
    a.u = 0.0f;
    a.v = 1.0f;
    b.x = W / 2.0f + 12.0f;
    b.y = 255.0f;
    b.u = 1.0f;
    b.v = 0.0f;
    a.colour = b.colour = 0xFFFFFFFFu;
    qlImmediate::SetTexture(m_unlockTexture);
    qlImmediate::RenderRect(a, b);
    // Unbinds the icon so that later immediate drawing does not pick it up.
    qlImmediate::SetTexture(nullptr);
  }
}

const char* uiScreenReward::ProcessInput(zdInput input, zdPlayer player) {
  if (input == zdInput_Select) {
    uiRaceLinks& race = uiRaceLinks::Get();
    const int32_t type = race.GetMetaGameType();
    // Each game type goes to the menu name that VariantOf knows: 1, 4 and 15 to the single race, 2
    // to the championship, 5 to 14 to the world series. Another type has no menu to go to and is
    // fatal.
    if (type == 1 || type == 4 || type == 15) {
      race.GoToScreen(zorString("PostRace"));
    } else if (type == 2) {
      if (m_playCredits) {
        // The championship menu is pushed before the credits open, so that it lies beneath them to
        // be returned to.
        race.PushFakeState(zorString("PostRaceChampionship"), zorString("Test"));
        race.GoToScreen(zorString("Credits"));
      } else {
        race.GoToScreen(zorString("PostRaceChampionship"));
      }
    } else if (type >= 5 && type <= 14) {
      race.GoToScreen(zorString("PostRaceZ8World"));
    } else {
      zorFATAL("uiScreenReward::ProcessInput() -- No way out for game type %d\n", int(type));
    }
  }
  return uiScreen::ProcessInput(input, player);
}

void AddFactoryMethod_uiScreenReward(zdFactory<zdScreen>& factory) { zdAddFactoryMethod<uiScreenReward>(factory); }
