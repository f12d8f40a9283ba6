#include "tools/z8tool/race_ui.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "datadict/TJ_Dictionary.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_MemoryManager.h"
#include "frontend/UI_IconOverlay.h"
#include "game/PE_GamePersistence.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_System.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_png.h"
#include "ui/RE_StringTable.h"
#include "ui/UI_GameLinks.h"
#include "ui/UI_PopUpOverlay.h"
#include "ui/UI_System.h"

namespace {

// One UI step of the race: the race's frame time.
const float c_raceUiStep = 0.02f;


// Every screen the race asks for: 'screen F NAME' (F: the frame it is asked
// in; after the UI's drawing, the next). Not the UI's own at shut-down.
class RaceUiSystem : public uiSystem {
 public:
  const long* frame = nullptr;
  void GoToScreen(const zorString& name, int player) override {
    if (frame) std::printf("screen %ld %s\n", *frame, name.c_str());
    uiSystem::GoToScreen(name, player);
  }
};

}  // namespace

class z8RaceUiImpl {
 public:
  long saveAt;
  long frame = 0;  // the frame the race is in
  std::string folder;
  bool ownGraphics = false;
  qlTextureArchiveSimple* textures = nullptr;
  qlRenderDevice_PlayStation2* device = nullptr;
  reStringTable* strings = nullptr;
  uiSystem* ui = nullptr;
  uiAutoSaveOverlay* autoSave = nullptr;
  uiAutoLoadOverlay* autoLoad = nullptr;
  uiSaveSuccessOverlay* saveOk = nullptr;
  uiLoadSuccessOverlay* loadOk = nullptr;
  long forcedUntil = -1;
  std::string lastLine;
  long rendered = 0;

  void StartGraphics() {
    if (qlRenderDeviceBase::s_instance) return;
    ownGraphics = true;
    // The device's display lists live in the memory manager's arena.
    if (!zorMemoryManager::IsRunning()) {
      zorMemoryManager_Startup();
      zorMemoryManager::SetPartitionSize(1, 256 * 1024);
    }
    qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
    qlSystem::StartupInternal();
    textures = new qlTextureArchiveSimple;
    qlxFontManager::Startup("/fonts", true);
    device = new qlRenderDevice_PlayStation2;
    device->SetDisplayMode(EncodeDisplayMode(4, 7, 0, 0));  // 640 x 448
    device->Startup();
    device->SetTextureRegion(nullptr);
    qlImmediate::SetDevice(device);
    // Without pictures nobody looks at what the UI (and the HUD in it)
    // draws: the display lists are still built and closed every frame, but
    // not sent through the vector unit and the GS.
    if (folder.empty()) {
      gsSetDrawing(false);
      qlPerformanceManager::SetSwitch(qlPerformanceSwitch_PushBufferExecute, false);
    }
  }

  void StopGraphics() {
    if (!ownGraphics) return;
    gsSetDrawing(true);
    qlPerformanceManager::SetSwitch(qlPerformanceSwitch_PushBufferExecute, true);
    qlImmediate::SetDevice(nullptr);
    qlxFontManager::Shutdown();
    qlSystem::Shutdown();  // and the device
    device = nullptr;
    delete textures;
    textures = nullptr;
  }

  static const char* Shown(bool on) { return on ? "1" : "0"; }

  std::string StateLine(long frame) const {
    const zorString screen = ui->GetActiveScreenName();
    char line[160];
    std::snprintf(line, sizeof line, "screen=%s banners=%s,%s,%s,%s status=%d", screen.empty() ? "-" : screen.c_str(),
                  Shown(autoSave->IsShown()), Shown(autoLoad->IsShown()), Shown(saveOk->IsShown()),
                  Shown(loadOk->IsShown()), int(uiPersistenceReader::GetStatus()));
    (void)frame;
    return line;
  }
};

z8RaceUi::z8RaceUi(long saveAt, const std::string& frameFolder) : m_impl(new z8RaceUiImpl) {
  m_impl->saveAt = saveAt;
  m_impl->folder = frameFolder;
}

z8RaceUi::~z8RaceUi() {
  z8RaceUiImpl& m = *m_impl;
  // The executor deletes the banners at shut-down, then the UI lets go.
  delete m.loadOk;
  delete m.saveOk;
  delete m.autoLoad;
  delete m.autoSave;
  if (m.ui) {
    static_cast<RaceUiSystem*>(m.ui)->frame = nullptr;
    if (m.ui->GetCurrentSystem()) m.ui->UnloadResources();
    m.ui->Shutdown();
    delete m.ui;
  }
  tjDictionaryManager::RemoveAllDictionaries();
  if (qlxFontManager::GetFont(uiPopUpOverlay::c_fontName)) qlxFontManager::UnloadFont(uiPopUpOverlay::c_fontName);
  delete m.strings;
  m.StopGraphics();
  delete m_impl;
}

bool z8RaceUi::Startup() {
  z8RaceUiImpl& m = *m_impl;
  if (!m.folder.empty()) {
    mkdir(m.folder.c_str(), 0777);
    struct stat st;
    if (stat(m.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "race: cannot make %s\n", m.folder.c_str());
      return false;
    }
  }
  {
    bqTextFileInputStream list;
    if (!list.Open("UI/INGAME.txt") || !list.Good()) {
      std::fprintf(stderr, "race: no in-game UI list UI/INGAME.txt on the disc\n");
      return false;
    }
  }
  m.StartGraphics();
  m.strings = new reStringTable(reStringTable::Table_English);
  const zorString lists[3] = {"INTRO.txt", "PREGAME.txt", "INGAME.txt"};
  RaceUiSystem* ui = new RaceUiSystem;
  ui->frame = &m.frame;
  m.ui = ui;
  m.ui->Startup(lists);
  // The layout databases open their dictionaries beside them, so the
  // archive's names are looked up under the current path while they load.
  bqZipFileDirectory& zip = bqZipFileDirectory::GetDirectory();
  const bool addPath = zip.AddPath();
  zip.UseCurrentPath(true);
  m.ui->SetUIPhase(reUISystem::UIPhase_InGame);
  zip.UseCurrentPath(addPath);
  if (!m.ui->GetCurrentSystem()->GetScreen(zorString("Empty"))) {
    std::fprintf(stderr, "race: the in-game UI has no screen \"Empty\"\n");
    return false;
  }
  qlxFontManager::LoadFont(uiPopUpOverlay::c_fontName);
  m.ui->LoadResources();
  // The in-game UI rests on "Empty"; the pads stay in the race's set.
  m.ui->reUISystem::GoToScreen(zorString("Empty"));
  m.autoSave = new uiAutoSaveOverlay;
  m.autoLoad = new uiAutoLoadOverlay;
  m.saveOk = new uiSaveSuccessOverlay;
  m.loadOk = new uiLoadSuccessOverlay;
  return true;
}

void z8RaceUi::Update(long frame) {
  z8RaceUiImpl& m = *m_impl;
  m.frame = frame;
  if (frame == m.saveAt) {
    if (peGamePersistence* p = peGamePersistence::GetInstance()) p->AutoSaveMetaGame();
    m.autoSave->SetForcedVisible(true);
    m.forcedUntil = frame + c_forcedSaveFrames;
  }
  if (frame == m.forcedUntil) m.autoSave->SetForcedVisible(false);
  m.ui->Update(c_raceUiStep);
  const std::string line = m.StateLine(frame);
  if (line != m.lastLine) {
    std::printf("ui %ld %s\n", frame, line.c_str());
    m.lastLine = line;
  }
}

bool z8RaceUi::Render(long frame) {
  z8RaceUiImpl& m = *m_impl;
  m.frame = frame + 1;
  const bool draw = !m.folder.empty();
  // Drawn every frame: the banners count drawn frames.
  if (m.ownGraphics) {
    m.device->BeginFrame();
    // A frame's picture shows two frames after it was drawn.
    if (draw && frame >= 2 && !z8RaceWritePicture(m.folder, frame - 2)) return false;
  }
  m.ui->Render();
  m.autoSave->Render();
  m.autoLoad->Render();
  m.saveOk->Render();
  m.loadOk->Render();
  if (m.ownGraphics) m.device->EndFrame();
  ++m.rendered;
  return true;
}

bool z8RaceWritePicture(const std::string& dir, long index) {
  static std::vector<uint32_t> px(size_t(1024 * 1024));
  int w = 0, h = 0;
  gsFlush();
  if (!gsComposePicture(px.data(), uint32_t(px.size()), &w, &h)) return false;
  char name[32];
  std::snprintf(name, sizeof name, "/frame%04ld.png", index);
  const std::string path = dir + name;
  if (!gsPngWrite(path.c_str(), px.data(), w, h)) {
    std::fprintf(stderr, "race: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}
