/*
 * Runs one front-end phase from loading to teardown. Startup builds the views, loads the UI, picks
 * the first screen and makes the overlays. ExecuteSimulations then advances input, sound and UI by
 * one fixed step, SyncFrame waits for the display's field counter and RenderFrame draws. The
 * timers count in m_stepTime, taken from the region settings, and not in measured time. The next
 * phase and screen are static, so they can be set before the executor that uses them exists.
 */
#include "frontend/UI_Game.h"
#include "frontend/UI_ItemModelBG.h"

#include <chrono>

#include "car/RE_Car.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_Debug.h"
#include "frontend/UI_IconOverlay.h"
#include "game/PE_GamePersistence.h"
#include "game/RE_GlobalSettings.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_Scene.h"
#include "input/RE_InputSystem.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_MetaGameManager.h"
#include "metagame/MG_Race.h"
#include "platform/ee/ee_kernel.h"
#include "race/RE_TrackSector.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_TextureArchive.h"
#include "racerender/RE_VideoMemoryPhase.h"
#include "shell/SH_BootStrapDemo.h"
#include "shell/SH_GameConfig.h"
#include "sound/RE_UISoundManager.h"
#include "sound/SO_SoundSystem.h"
#include "sound/UQX_MicrophoneNode.h"
#include "ui/FMV_System.h"
#include "ui/UI_PopUpOverlay.h"
#include "ui/UI_ScreenFader.h"
#include "ui/UI_System.h"
#include "view/game/GX_View.h"

namespace {

// The render state and value the front end draws with (the device's
// numbering): alpha blending mode 2, and its reference.
const qlRenderState c_uiRenderState = qlRenderState(30);
const qlRenderValue c_uiRenderValue = qlRenderValue(19);
// The display-list manager of the UI: every list, the fast car list too.
const int c_uiDisplayListMask = 4095;
// The texture region the front end's models fill.
const int c_frontEndTextureRegion = 7;
// A field counter further behind than this has been reset: start again there.
const int32_t c_fieldCounterReset = 1800;
const double c_syncLimitSeconds = 0.05;

uiSystem& TheUi() {
  if (!uiSystem::s_instance) zorFATAL("uiGame -- there is no UI system");
  return *uiSystem::s_instance;
}

}  // namespace

// Indexed by UI phase, so the order must match the phase numbering.
const char* const uiGame::dataFiles[reUISystem::c_phaseCount] = {"UI/Intro.zip", "UI/PreGame.zip", "UI/InGame.zip"};
uiGame* uiGame::s_instance = nullptr;
reUISystem::UIPhase uiGame::m_nextPhase = reUISystem::UIPhase_Intro;
zorString uiGame::m_nextScreen;

uiGame::uiGame()
    : m_renderDevice(nullptr),
      m_displayLists(nullptr),
      m_lastField(0),
      m_stepRate(0.0f),
      m_stepTime(0.0f),
      m_screenFader(nullptr),
      m_popUpOverlay(nullptr),
      m_autoSaveOverlay(nullptr),
      m_autoLoadOverlay(nullptr),
      m_saveSuccessOverlay(nullptr),
      m_loadSuccessOverlay(nullptr),
      m_noticeTime(0.0f) {
  s_instance = this;
}

// The pointer is cleared only if it is still this object's, so an executor deleted after its
// successor was made leaves the successor in place.
uiGame::~uiGame() {
  if (s_instance == this) s_instance = nullptr;
}

// Two UI steps make up one game frame: with m_frameRate 30 and m_frameTime 1/30, the step rate is
// 60 and the step time 1/60 second.
void uiGame::TakeStepTiming() {
  const reRegionAndBroadcast* region = reRegionAndBroadcast::s_instance;
  if (!region) zorFATAL("uiGame -- there are no region and broadcast settings");
  m_stepRate = 2.0f * region->m_frameRate;
  m_stepTime = region->m_frameTime * 0.5f;
}

void uiGame::Startup() {
  shMultiViewExecutor::Startup();
  reSetVideoMemoryPhase(reVideoMemoryPhase_Startup);

  // Made before the views, because both of them are constructed over this one manager.
  m_displayLists = new reDisplayListManager(c_uiDisplayListMask, true);
  for (int i = 0; i < 2; ++i) {
    gxUIView* view = new gxUIView(GetScene(), *m_displayLists);
    AddView(view);
    view->SetBackgroundColor(qlColorBlack);
  }
  m_renderDevice = qlRenderDeviceBase::s_instance;
  ActivateView(0);

  m_lastField = 0;
  TakeStepTiming();

  if (m_renderDevice) {
    // Shutdown sets this state back to 0.
    m_renderDevice->SetRenderState(c_uiRenderState, 2);
    m_renderDevice->SetRenderValue(c_uiRenderValue, 0.33f);
  }
  m_screenFader = new uiScreenFader;

  uiSystem& ui = TheUi();
  // Set before LoadResources, which loads for the phase chosen here.
  ui.SetUIPhase(m_nextPhase);
  // Without the data archive the phase's files come from its own archive
  // while it loads; a missing one leaves them to the usual search.
  bqZipArchive* archive = nullptr;
  const reGlobalSettings* settings = reGlobalSettings::GetInstance();
  // The range test protects the index into dataFiles. Without global settings no archive is opened
  // either.
  if (settings && !settings->m_isUsingDataArchive && m_nextPhase >= 0 && m_nextPhase < reUISystem::c_phaseCount)
    archive = new bqZipArchive(zorString(dataFiles[m_nextPhase]), zorString());
  // The car models of the front end are built whole, over a track-sector
  // manager of their own.
  reTrackSectorManager* sectors = new reTrackSectorManager();
  // The flag is static in reCar, so it is raised for this load alone; cars built later are not
  // affected.
  reCar::s_allocateAllMembersAtConstruction = true;
  ui.LoadResources();
  reCar::s_allocateAllMembersAtConstruction = false;
  delete sectors;
  delete archive;

  fmvSystem::Startup(true);
  ui.RefreshAllTextFromLabels();

  GoToFirstScreen(ui, m_nextScreen);

  // These settings can only open things up. Switched off, they leave each game's locks, races and
  // difficulty as they were.
  if (shGameConfig::s_instance)
    if (mgMetaGameManager* games = mgMetaGameManager::s_instance) {
      const shGameConfigSetting& config = shGameConfig::s_instance->m_activeSetting;
      for (mgMetaGame* game : games->GetMetaGames()) {
        if (!game) continue;
        if (config.m_enableAllTracksInUI) {
          game->SetLocked(false);
          for (int32_t r = 0; r < game->GetMetaRaceCount(); ++r)
            if (mgRace* race = game->GetMetaRace(r)) race->SetEnabled(true);
        }
        if (config.m_enableAceAICheat) game->SetAllowAceDifficulty(true);
      }
    }

  // The startup phase of video memory lasts through the loading; texture memory is flushed before
  // the front-end phase takes over.
  if (m_renderDevice) m_renderDevice->FlushTextureMemory();
  reSetVideoMemoryPhase(reVideoMemoryPhase_FrontEnd);

  m_popUpOverlay = new uiPopUpOverlay;
  m_autoSaveOverlay = new uiAutoSaveOverlay;
  m_autoLoadOverlay = new uiAutoLoadOverlay;
  m_saveSuccessOverlay = new uiSaveSuccessOverlay;
  m_loadSuccessOverlay = new uiLoadSuccessOverlay;

  // The UI sounds are entered even if the sound system has not started, with a null node in place
  // of microphone 0.
  if (reUISoundManager* sounds = reUISoundManager::s_instance)
    sounds->EnterUI(soSoundSystem::IsStarted() ? static_cast<qlSceneNode*>(soSoundSystem::GetMicrophone(0))
                                               : nullptr);

  m_displayLists->FinaliseDisplayLists();
  qlxFontManager::TraceCachedFonts();
  if (qlTextureArchive* textures = qlTextureArchive::GetInstance()) textures->TraceDetails();
}

// The options request wins when both flags are set, and the challenge flag then stays up for a
// later call. The challenge flag is cleared on use, so it serves a single return; the options flag
// is not cleared here.
void uiGame::GoToFirstScreen(uiSystem& ui, const zorString& next) {
  if (ui.m_goToOptions) {
    ui.GoToScreen(zorString("Options"));
  } else if (ui.m_backToChallengeSelection) {
    ui.m_backToChallengeSelection = false;
    // Pushed before the screen change, so the challenge selection lies above a main-menu state the
    // player did not pass through in this phase.
    ui.PushFakeState(zorString("MainMenu"), zorString("Title"));
    if (uiModelBG* bg = uiModelBG::s_instance) bg->SwapModel(c_challengeBackgroundModel);
    ui.GoToScreen(zorString("ChallengeSelect"));
  } else {
    ui.GoToScreen(next);
  }
}

// A new notice replaces both the message and the time of one still showing. Before the overlay
// exists the call is dropped, time included.
void uiGame::ShowNotice(const zorString& message, float seconds) {
  if (!m_popUpOverlay) return;
  m_popUpOverlay->SetMessage(message);
  m_noticeTime = seconds;
}

void uiGame::UpdateMemoryCards() {
  if (peGamePersistence* persistence = peGamePersistence::GetInstance()) persistence->Update();
  // At a step time of 1/60, a two-second notice counts down over about 120 calls and a following
  // one clears it. With no time left the message is cleared on each call, so text put straight
  // into the overlay, without ShowNotice, lasts until the next step.
  if (m_noticeTime <= 0.0f) {
    if (m_popUpOverlay) m_popUpOverlay->ClearMessage();
  } else {
    m_noticeTime -= m_stepTime;
  }
}

// One UI step. It needs a shBootStrapDemo instance, while the input system, scene and first view
// may be absent.
void uiGame::ExecuteSimulations() {
  shBootStrapDemo* demo = shBootStrapDemo::GetInstance();
  reInputSystem* input = reInputSystem::GetInstance();
  demo->DisableAutoSave();
  if (demo->m_playMode == shBootStrapDemo::PlayMode_Playable && input)
    input->SetRequiredController(1, demo->GetControllerRequired());

  UpdateMemoryCards();

  // The sound frame encloses the input, scene and UI updates, so sounds they start belong to this
  // step's frame.
  soSoundSystem::AudioDeviceBeginFrame();
  if (input) input->Update();

  demo->CheckStartSelectPressed();
  demo->UpdateInactivityTimer(m_stepTime);

  if (qlScene* scene = GetScene()) scene->Update();

  const bool finished = TheUi().Update(m_stepTime);
  soSoundSystem::AudioDeviceEndFrame();

  // Players are numbered from 1, hence the inclusive bound. The audio state is flushed after its
  // frame has been closed above.
  if (finished) {
    if (input)
      for (int player = 1; player <= input->GetNumPlayers(); ++player) input->SetPeripheralConfig(1, player);
    soSoundSystem::AudioDeviceFlushState();
    EndExecution();
  }

  if (gxView* view = GetView(0)) view->CaptureFrame();

  // Tested even when the UI has just finished, so a single step can call both EndExecution and
  // ExitExecution, this one last.
  if (demo->IsDemoEnded()) ExitExecution();
}

// Waits until the field counter has moved a full step past the value kept from the previous call.
// A frame that is already late passes through without waiting.
void uiGame::SyncFrame() {
  const reRegionAndBroadcast* region = reRegionAndBroadcast::s_instance;
  if (!region) zorFATAL("uiGame -- there are no region and broadcast settings");
  // A factor of 2 fields per game frame gives a step of 1. A factor below 2 truncates to 0, and
  // then no new field is needed.
  const int32_t step = StepFields(region->m_inverseFrameRateFactor);
  const bool virtualClock = eeFieldClockMode() == EE_CLOCK_VIRTUAL;
  const auto start = std::chrono::steady_clock::now();
  const uint32_t startField = eeFieldCount();
  for (;;) {
    const int32_t now = int32_t(eeFieldCount());
    // If the last value was 5000 and the counter now reads 100, then 100 is below 3200 and
    // counting restarts from 100. Without this the loop would wait for the counter to climb back
    // to its old value.
    if (now < m_lastField - c_fieldCounterReset) m_lastField = now;
    if (now >= m_lastField + step) break;
    Idle();
    eeWaitHook("uiGame::SyncFrame");
  }
  // Takes the counter as it stands instead of adding the step, so time lost in a late frame is not
  // made up by shorter waits afterwards.
  m_lastField = int32_t(eeFieldCount());
  // The virtual clock's time is its fields'.
  const double seconds =
      virtualClock ? double(eeFieldCount() - startField) / (eeFieldClockIsPal() ? 50.0 : 59.94)
                   : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // On the virtual clock two fields stay within the limit (0.033 s at 59.94 a second, 0.04 s at
  // 50), while three exceed it (0.0501 s and 0.06 s).
  if (seconds > c_syncLimitSeconds) zorFATAL("SyncFrame -- strangely large amount of time spent syncing");
}

// Later calls draw over earlier ones: the overlays over the UI, the pop-up message over those, and
// the version information last.
void uiGame::DrawFrame() {
  TheUi().Render();
  if (m_autoSaveOverlay) m_autoSaveOverlay->Render();
  if (m_autoLoadOverlay) m_autoLoadOverlay->Render();
  if (m_saveSuccessOverlay) m_saveSuccessOverlay->Render();
  if (m_loadSuccessOverlay) m_loadSuccessOverlay->Render();
  if (m_popUpOverlay) m_popUpOverlay->RenderMessage();
  RenderVersionInformation();
}

// Without a device the frame brackets are skipped but DrawFrame still runs. The display lists end
// their frame after the device has closed its own.
void uiGame::RenderFrame() {
  if (m_renderDevice) m_renderDevice->BeginFrame();
  DrawFrame();
  if (m_renderDevice) m_renderDevice->EndFrame();
  if (m_displayLists) m_displayLists->EndDeviceFrame();
}

// Undoes Startup in an order that matters: the overlays and the UI's resources go first, then
// prototypes, dictionaries and fader, then views and display lists, and the texture region last.
void uiGame::Shutdown() {
  if (reUISoundManager* sounds = reUISoundManager::s_instance) sounds->ExitUI();
  fmvSystem::Shutdown();
  delete m_autoSaveOverlay;
  delete m_autoLoadOverlay;
  delete m_saveSuccessOverlay;
  delete m_loadSuccessOverlay;
  delete m_popUpOverlay;
  m_autoSaveOverlay = nullptr;
  m_autoLoadOverlay = nullptr;
  m_saveSuccessOverlay = nullptr;
  m_loadSuccessOverlay = nullptr;
  m_popUpOverlay = nullptr;
  uiSystem& ui = TheUi();
  ui.UnloadResources();
  ui.ClearUISystems();
  if (qlPrototypeArchive* prototypes = qlPrototypeArchive::GetInstance()) prototypes->UnloadPrototypes();
  ui.RemoveUIDictionaries();
  delete m_screenFader;
  m_screenFader = nullptr;
  // The views draw through the display lists: they go first.
  shMultiViewExecutor::Shutdown();
  delete m_displayLists;
  m_displayLists = nullptr;
  m_lastField = 0;
  m_stepRate = 0.0f;
  m_stepTime = 0.0f;
  // A local copy, because the member is cleared before the final flush below.
  qlRenderDeviceBase* device = m_renderDevice;
  if (device) {
    // Two empty frames separate the last one drawn with the front end's textures from the deletion
    // of their region.
    for (int i = 0; i < 2; ++i) {
      device->BeginFrame();
      device->EndFrame();
    }
    device->SetRenderState(c_uiRenderState, 0);
  }
  m_renderDevice = nullptr;
  // The same region 7 that uiDriverModelArchive creates for its figures.
  if (reTextureArchive* textures = reTextureArchive::s_instance)
    textures->DeleteTextureGroupRegion(c_frontEndTextureRegion);
  if (device) device->FlushTextureMemory();
  if (qlTextureArchive* textures = qlTextureArchive::GetInstance()) textures->TraceDetails();
  // UpdateMemoryCards no longer steps the persistence once this executor stops, so tasks still
  // waiting are flushed here.
  if (peGamePersistence* persistence = peGamePersistence::GetInstance()) persistence->FlushAllTasks();
}
