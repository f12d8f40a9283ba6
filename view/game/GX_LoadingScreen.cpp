/*
 * Shows a picture or the demo's closing card while data loads, then draws a progress bar over it.
 * Activate drives the order: blank frames, loading the tiles, several frames of the picture,
 * freeing the tiles, then starting the bar; Deactivate puts the display settings back and must
 * follow it. The bar draws in its own small viewport and restores the old one afterwards.
 * LoadResources has to run before Activate for the bar to get its texture, and frames end through
 * LsEndFrame so that the hook sees them.
 */
#include "view/game/GX_LoadingScreen.h"

#include <cstdio>
#include <string>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "game/RE_GlobalSettings.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_BootStrapDemo.h"
#include "shell/SH_GameConfig.h"
#include "sound/SO_MusicManager.h"
#include "view/TS_DebugText.h"

void (*gxLoadingScreenHooks::s_afterFrame)() = nullptr;

void gxLoadingScreenHooks::Reset() { s_afterFrame = nullptr; }

namespace {

qlRenderState LsState(int s) { return qlRenderState(s); }

void LsEndFrame(qlRenderDeviceBase* device) {
  device->EndFrame();
  if (gxLoadingScreenHooks::s_afterFrame) gxLoadingScreenHooks::s_afterFrame();
}

bool LsSplash() { return shBootStrapDemo::GetInstance()->IsDemoEnded(); }

const shGameConfigSetting* LsConfig() {
  return shGameConfig::s_instance ? &shGameConfig::s_instance->m_activeSetting : nullptr;
}

// True means the loading screen leaves the vertical blank switch untouched; with no config it is
// false. Activate and Deactivate both ask, and the answer has to stay the same between them, since
// the saved value is written only when Activate got false.
bool LsKeepsVerticalSync() {
  const shGameConfigSetting* c = LsConfig();
  return c && (c->m_enableProfileStatistics || c->m_disableVSync);
}

qlSupersamplingRenderScheme* LsSupersampling(qlRenderDeviceBase* device) {
  return device ? dynamic_cast<qlSupersamplingRenderScheme*>(device->GetRenderScheme()) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the bar

gxLoadingBar::gxLoadingBar()
    : m_barWidth(450.0f), m_barThickness(4.0f), m_left(0), m_bottomOffset(0), m_texture(nullptr) {}

gxLoadingBar::~gxLoadingBar() { m_texture = nullptr; }

// Fixes the layout that Render uses: the constructor leaves the left and bottom offsets at 0, so
// the bar has its place only after this call. Values written to these public fields earlier are
// lost.
void gxLoadingBar::Startup() {
  reLoadingBar::Startup();
  m_barWidth = 450.0f;
  m_barThickness = 4.0f;
  m_left = 95;
  m_bottomOffset = 64;
}

void gxLoadingBar::Shutdown() { reLoadingBar::Shutdown(); }

void gxLoadingBar::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  const float W = float(device->GetDisplayModeInfo(-1).width);
  qlRenderScheme* scheme = device->GetRenderScheme();
  qlFrameBuffer* frame = scheme ? scheme->GetFrameBuffer(qlFrameBufferStatus_Front) : nullptr;
  const int H = frame ? int(frame->GetDeviceRect().y1) : device->GetDisplayModeInfo(-1).height;
  const float s = float(H) / 448.0f;
  // Heights scale from 448 lines and widths from 640 pixels less 64: W = 640 gives 450 x 576 / 576
  // = 450, and W = 512 gives 350.
  const float w = m_barWidth * (W - 64.0f) / 576.0f;
  qlDeviceViewport saved;
  device->GetViewport(saved);
  const qlTexture* stage0 = device->GetTexture(0);
  const qlTexture* stage1 = device->GetTexture(1);
  // The bar's own rectangle, its lower edge included, so the bar is whole.
  qlDeviceViewport bar = saved;
  bar.x = m_left;
  // At H = 448, s is 1 and y is 448 - 68 - 1 = 379; with a height of 6 the viewport spans rows 379
  // to 384, which takes in both edges of the bar, 380 and 384.
  bar.y = int(float(H) - s * (float(m_bottomOffset) + m_barThickness)) - 1;
  bar.width = int(w) + 1;
  bar.height = int(s * m_barThickness) + 2;
  bar.depthLayer = 0;
  device->SetViewport(bar);
  RenderFrameInternal(H, 0.0f, s, w);
  device->SetTexture(0, stage0);
  device->SetTexture(1, stage1);
  device->SetViewport(saved);
}

// Draws one complete frame: raise lifts the bar in 448-line units, and s and w come ready scaled
// from Render, which has also checked the device. The three render states are saved and put back
// around the drawing.
void gxLoadingBar::RenderFrameInternal(int H, float raise, float s, float w) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  device->BeginFrame();
  const int saved24 = device->GetRenderState(LsState(24)), saved8 = device->GetRenderState(LsState(8)),
            saved4 = device->GetRenderState(LsState(4));
  device->SetRenderState(LsState(24), 0);
  device->SetRenderState(LsState(8), 0);
  device->SetRenderState(LsState(4), 0);
  const float x0 = float(m_left);
  const float yBottom = float(H) - s * (float(m_bottomOffset) + raise);
  const float yTop = float(H) - s * (float(m_bottomOffset) + m_barThickness + raise);
  qlScreenVertex a, b;
  a.x = x0, a.y = yTop, b.y = yBottom;
  // Without a texture a grey strip of the full width goes down first, so the white part drawn over
  // it shows how much is left.
  if (!m_texture) {
    device->SetTexture(0, nullptr);
    a.colour = b.colour = 0xFF353535u;  // 53 grey: 0.21 x 255
    b.x = x0 + w;
    device->RenderRect(a, b);
  }
  float p = m_progress;
  // The floor of 1 keeps a sliver visible at the start. With w = 450 and left 95, progress 50 ends
  // at 95 + 225 = 320; there is no upper clamp here.
  if (p < 1.0f) p = 1.0f;
  a.colour = b.colour = 0xFFFFFFFFu;
  b.x = x0 + w * p / 100.0f;
  a.u = 0.0f, a.v = 0.0f, b.u = 1.0f, b.v = 1.0f;
  device->SetTexture(0, m_texture);
  device->RenderRect(a, b);
  device->SetTexture(0, nullptr);
  device->SetRenderState(LsState(24), saved24);
  device->SetRenderState(LsState(8), saved8);
  device->SetRenderState(LsState(4), saved4);
  const shGameConfigSetting* config = LsConfig();
  if (config && config->m_showRuns && tsDebugText::s_instance) {
    qlColor white;
    white.r = white.g = white.b = white.a = 1.0f;
    const reGlobalSettings* settings = reGlobalSettings::GetInstance();
    tsDebugText::s_instance->Print(3, 3, white, "RUN NUMBER %d", settings ? int(settings->m_runNumber) : 0);
  }
  LsEndFrame(device);
}

// ---------------------------------------------------------------- the screen

const char* const gxLoadingScreen::c_trackTextureFilenames[gxLoadingScreen::c_tileCount] = {
    "load_00", "load_01", "load_02", "load_03", "load_04", "load_05"};

gxLoadingScreen* gxLoadingScreen::s_instance = nullptr;

gxLoadingScreen::gxLoadingScreen()
    : m_loadingBar(new gxLoadingBar()),
      m_resourcesLoaded(false),
      m_savedVerticalSync(false),
      m_tiles{},
      m_barTexture(nullptr),
      m_active(false),
      m_showingBackground(false) {
  // The newest screen becomes the shared instance; the destructor clears the pointer only if it
  // still refers to itself.
  s_instance = this;
}

// Owns the bar but does not release the bar texture, so UnloadResources has to be called first,
// while the texture archive still exists.
gxLoadingScreen::~gxLoadingScreen() {
  delete m_loadingBar;
  if (s_instance == this) s_instance = nullptr;
}

void gxLoadingScreen::LoadResources() {
  m_resourcesLoaded = true;
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (!archive) return;
  reTextureArchiveDirectoryContext directory("loading");
  m_barTexture = archive->GetTextureClass("loadingbar", reTextureArchive::TextureClass_Interface);
  // A missing bar texture leaves the bar plain white.
  if (m_barTexture && !m_barTexture->IsLoaded()) {
    archive->DeleteTexture(m_barTexture);
    m_barTexture = nullptr;
  }
}

void gxLoadingScreen::UnloadResources() {
  m_resourcesLoaded = false;
  if (m_barTexture && reTextureArchive::s_instance) reTextureArchive::s_instance->DeleteTexture(m_barTexture);
  m_barTexture = nullptr;
}

// Gives -1 when any link from game to race to track is missing, which callers read as no picture
// to show.
int gxLoadingScreen::GetTrackIndex() const {
  mgMetaGame* game = mgMetaGame::s_instance;
  mgRace* race = game ? game->GetMetaRace() : nullptr;
  mgTrack* track = race ? race->GetTrack() : nullptr;
  return track ? int(track->GetID()) : -1;
}

void gxLoadingScreen::Activate(int32_t expected, bool showTrackBackground, bool) {
  std::printf("activated loading bar with expectedByteCount = %d\n", int(expected));
  m_loadingBar->SetTexture(m_barTexture);
  m_active = true;
  if (showTrackBackground && GetTrackIndex() >= 0) m_showingBackground = true;
  for (int i = 0; i < 6; ++i) RenderBlankFrame();
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (qlSupersamplingRenderScheme* scheme = LsSupersampling(device)) scheme->SetSupersamplingMode(qlSupersamplingMode_Plain);
  const bool splash = LsSplash();
  if (!m_showingBackground) m_showingBackground = splash;
  if (m_showingBackground) LoadTrackBackground();
  // Repeated frames spread the picture over the display's buffers before the tiles are deleted;
  // the closing card is held for 180 frames.
  for (int i = 0, n = splash ? 180 : 6; i < n; ++i) RenderFrame();
  if (!splash) {
    // The picture now lives only in the frame buffers.
    if (m_showingBackground && reTextureArchive::s_instance)
      for (qlTexture*& tile : m_tiles) {
        // A nulled tile is skipped by RenderTrackBackground, so a later RenderFrame draws no freed
        // texture.
        if (tile) reTextureArchive::s_instance->DeleteTexture(tile);
        tile = nullptr;
      }
  } else {
    shBootStrapDemo::GetInstance()->RemoveSplashScreenTextures();
  }
  m_loadingBar->Startup();
  m_loadingBar->m_totalBytes = expected;
  // One hundredth of the expected bytes, cut to a whole number: 1000000 gives a step of 10000.
  m_loadingBar->m_redrawStep = int32_t(float(expected) * 0.01f);
  if (!LsKeepsVerticalSync()) {
    m_savedVerticalSync = qlPerformanceManager::GetSwitch(qlPerformanceSwitch_WaitForVerticalBlank);
    qlPerformanceManager::SetSwitch(qlPerformanceSwitch_WaitForVerticalBlank, false);
  }
  if (!splash)
    for (int i = 0; i < 6; ++i) m_loadingBar->Render();
}

void gxLoadingScreen::Deactivate() {
  // Activate can set this flag but does not clear it, so it has to be cleared here for the next
  // load.
  m_showingBackground = false;
  // The bar just borrows the texture; the screen keeps it until UnloadResources and hands it over
  // again on the next Activate.
  m_loadingBar->SetTexture(nullptr);
  if (!LsKeepsVerticalSync()) qlPerformanceManager::SetSwitch(qlPerformanceSwitch_WaitForVerticalBlank, m_savedVerticalSync);
  if (qlSupersamplingRenderScheme* scheme = LsSupersampling(qlRenderDeviceBase::s_instance))
    scheme->SetSupersamplingMode(qlSupersamplingMode_StackedFields);
  std::printf("Actual byte count = %d\n", int(m_loadingBar->m_lastByteCount));
  m_loadingBar->Shutdown();
  m_active = false;
}

void gxLoadingScreen::RenderBlankFrame() {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    device->BeginFrame();
    LsEndFrame(device);
  }
}

void gxLoadingScreen::LoadTrackBackground() {
  utWaitUntilCDIsAvailableForEE();
  if (LsSplash()) {
    shBootStrapDemo::GetInstance()->InitialiseSplashScreen();
    return;
  }
  // Tiles form three columns and two rows of 256 pixels. For i = 4, c = 1 and r = 1, so the tile
  // spans 256 to 512 both across and down.
  for (int i = 0; i < c_tileCount; ++i) {
    const int c = i % 3, r = i / 3;
    qlScreenVertex& a = m_corners[i][0];
    qlScreenVertex& b = m_corners[i][1];
    a.x = 256.0f * float(c), a.y = 256.0f * float(r);
    b.x = 256.0f * float(c + 1), b.y = 256.0f * float(r + 1);
    a.colour = b.colour = 0xFFFFFFFFu;
    a.u = a.v = 0.0f;
    b.u = b.v = 1.0f;
    const std::string name = std::string("loading/rsm/") + c_trackTextureFilenames[i];
    qlTexture* tile = reTextureArchive::s_instance ? reTextureArchive::s_instance->GetTexture(name.c_str()) : nullptr;
    if (!tile || !tile->IsLoaded()) zorFATAL("Failed to load track background texture %s\n", name.c_str());
    m_tiles[i] = tile;
  }
}

void gxLoadingScreen::RenderFrame() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  device->BeginFrame();
  device->SetRenderState(LsState(6), 0);
  device->SetRenderState(LsState(4), 0);
  device->SetRenderState(LsState(6), 3);
  if (LsSplash() || (m_showingBackground && GetTrackIndex() >= 0)) RenderTrackBackground();
  device->SetRenderState(LsState(6), 0);
  LsEndFrame(device);
}

void gxLoadingScreen::RenderTrackBackground() {
  if (LsSplash()) {
    shBootStrapDemo::GetInstance()->RenderSplashScreen();
    return;
  }
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  const int wanted[3][2] = {{7, 1}, {8, 0}, {4, 0}};
  int saved[3];
  for (int k = 0; k < 3; ++k) {
    saved[k] = device->GetRenderState(LsState(wanted[k][0]));
    // A state already at the wanted value is not written, and the same comparison below decides
    // what to restore.
    if (saved[k] != wanted[k][1]) device->SetRenderState(LsState(wanted[k][0]), wanted[k][1]);
  }
  for (int i = 0; i < c_tileCount; ++i) {
    if (!m_tiles[i]) continue;
    device->SetTexture(0, m_tiles[i]);
    device->RenderRect(m_corners[i][0], m_corners[i][1]);
  }
  for (int k = 2; k >= 0; --k)
    if (saved[k] != wanted[k][1]) device->SetRenderState(LsState(wanted[k][0]), saved[k]);
}
