// z8tool render --ui-game PHASE [--screen NAME]: the front-end executor over
// the singletons the game makes (input on the host's pads, the string table,
// the game's UI system, the region's frame rate), told the phase and screen
// the way the previous phase would tell it, started, then run a UI step a
// frame. Prints "uigame step=S status=N screen=NAME focus=ITEM" whenever one
// of them changes, stops once the executor has finished and exits with its
// status (1 the phase finished, 2 the demo ended).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datadict/TJ_Dictionary.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "frontend/UI_Game.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "input/RE_InputSystem.h"
#include "platform/pad/pad_host.h"
#include "racerender/RE_DisplayListManager.h"
#include "shell/SH_BootStrapDemo.h"
#include "tools/z8tool/z8_render.h"
#include "ui/RE_StringTable.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "tools/z8tool/z8_ui_background.h"
#include "ui/UI_PopUpOverlay.h"
#include "ui/UI_System.h"
#include "ui/ZD_Item.h"

namespace {

// The platform shell's user-interface shader group, which the front end's
// 3D scenes draw through: the game's programs registered, the group loaded
// and its blocks per vertex format.
qlShaderGroup* BuildUIShaderGroup(qlRenderDeviceBase* device) {
  // Registration has to come first, since the shaders are then looked up by name. The caller owns
  // the group that is returned.
  reRegisterRaceShaders();
  qlShader* tc = g_defaultTransformClipShader;
  qlShader* cm = reGetShader("ShaderConstantMaterial");
  qlShader* diffuse = reGetShader("DiffuseLighting");
  qlShader* specular = reGetShader("SpecularLighting");
  qlShader* sprite = reGetShader("ShaderDualTransformSprite");
  qlShaderGroup* group = new qlShaderGroup;
  // A shader that was not found is null and is left out of the group.
  for (qlShader* s : {tc, reGetShader("TextureTransform"), cm, diffuse, reGetShader("SphericalReflection"), specular,
                      sprite})
    if (s) group->AddShader(s);
  device->LoadShaderGroup(*group);
  // Puts a chain into the device's four shader slots and asks for the block that stands for them.
  // The unused slots must be cleared, because the device keeps what was set before: after {cm,
  // tc}, the chain {tc} fills slot 0, and without the clearing tc would still be in slot 1 as
  // well.
  const auto block = [device](std::initializer_list<qlShader*> chain) {
    int slot = 0;
    for (qlShader* s : chain) device->SetShader(slot++, s);
    for (; slot < 4; ++slot) device->SetShader(slot, nullptr);
    return device->GetShaderBlock();
  };
  const uint32_t plain = block({cm, tc}), coloured = block({tc});
  for (int format : {1, 5}) group->SetVertexFormatShaderBlock(format, plain);
  for (int format : {3, 7}) group->SetVertexFormatShaderBlock(format, coloured);
  group->SetVertexFormatShaderBlock(2, block({diffuse, tc}));
  group->SetVertexFormatShaderBlock(6, block({specular, tc}));
  group->SetVertexFormatShaderBlock(13, block({sprite}));
  return group;
}

// What the disc's menu program hands a visitor's run: two minutes untouched.
const uint16_t c_inactivitySeconds = 120;

// Load replaces several values shared by the whole program: the next UI phase and screen, the
// demo's inactivity timeout, the direct-normals flag and, if it makes one, the texture archive.
// Unload puts them back, so anything global changed in Load needs its counterpart there.
class UiGameContent : public z8RenderContent {
 public:
  const char* Usage() const override { return "[--ui-game PHASE [--screen NAME]]"; }
  const char* Help() const override {
    return "the front-end executor on phase PHASE (0 intro, 1 front end, 2 in-game) starting at NAME, a UI step "
           "a frame on the host's pads; prints \"uigame step=S status=N screen=NAME focus=ITEM\" on changes and "
           "exits with the executor's status";
  }

  // Looks through the whole command line for --screen, so it may stand before or after --ui-game;
  // if it is given more than once, the last one counts. The loop stops at k + 1 < argc, so a final
  // --screen without a value is not read past the end.
  int ParseOption(int argc, char** argv, int i) override {
    if (std::strcmp(argv[i], "--ui-game")) return 0;
    if (i + 1 >= argc) return -1;
    char* end = nullptr;
    m_phase = int(std::strtol(argv[i + 1], &end, 10));
    if (*end || m_phase < 0 || m_phase > 2) return -1;
    // --screen is taken by the UI kind, which leaves it to this one.
    for (int k = 1; k + 1 < argc; ++k)
      if (!std::strcmp(argv[k], "--screen")) m_screen = argv[k + 1];
    return 2;
  }

  bool Wanted() const override { return m_phase >= 0; }

  bool Load(z8RenderContext& c) override {
    if (!qlImmediate::GetDevice()) qlImmediate::SetDevice(c.device);
    zorSetFinalMediaIOPPath("\\Z8_DEMO\\IOP\\");
    // Raised for the platform's startup only, then restored.
    const bool finalMedia = g_zorUseFinalMedia;
    g_zorUseFinalMedia = true;
    zorStartupPlatformEnvironment();
    g_zorUseFinalMedia = finalMedia;
    m_platform = true;
    m_region = new reRegionAndBroadcast(reRegionCode::CreateWithCode(c.pal ? 1 : 0));
    m_region->Initialise(0.5f, false);
    shBootStrapDemo* demo = shBootStrapDemo::GetInstance();
    // Saved before it is overwritten, for Unload. The new value is in place before the executor
    // starts.
    m_inactivity = demo->m_inactivityTimeout;
    demo->m_inactivityTimeout = c_inactivitySeconds;
    m_input = new reInputSystem();
    m_input->Startup();
    m_input->SetPeripheralConfig(0, 0);
    m_strings = new reStringTable(reStringTable::Table(reStringTable::Table_English));
    const zorString lists[3] = {"INTRO.txt", "PREGAME.txt", "INGAME.txt"};
    // The shell's model archive, which the front end's 3D scenes load through.
    if (!reModelArchive::s_instance) m_models = new gxModelArchivePS2;
    // ... and its texture archive, which the scenes' textures load into.
    if (!reTextureArchive::s_instance) m_textures = new reTextureArchive;
    // Saved and switched on ahead of the UI and the executor, so that vertex sets loaded from here
    // on are handled under the new setting.
    m_directNormals = g_qlVertexSetUseDirectNormals;
    g_qlVertexSetUseDirectNormals = true;
    m_shaders = BuildUIShaderGroup(c.device);
    m_ui = new uiSystem;
    m_ui->Startup(lists);
    qlxFontManager::LoadFont(uiPopUpOverlay::c_fontName);
    // The executor is told where to begin through these static values, so they must be set before
    // it is made and started. The old ones are kept for Unload.
    m_nextPhase = uiGame::GetNextUIPhase();
    m_nextScreen = uiGame::GetNextUIScreen();
    uiGame::SetNextUIPhase(reUISystem::UIPhase(m_phase));
    uiGame::SetNextUIScreen(zorString(m_screen.c_str()));
    m_game = new uiGame;
    m_game->Startup();
    if (reZdSystem* system = m_ui->GetCurrentSystem()) z8UiWireBackground(system->GetActiveScreen());
    tjDictionaryManager::RemoveAllDictionaries();
    // Step 0 is the state after startup, before any UI step; Update's reports begin at 1.
    Report(0);
    return true;
  }

  void Update(z8RenderContext&, int frame) override {
    // Closes the display lists of the frame drawn after the previous Update. On frame 0 nothing
    // has been drawn yet, so there is nothing to end.
    if (frame > 0) m_game->GetDisplayLists()->EndDeviceFrame();
    // The pads move on before the simulations run, so that each step sees the input of its own
    // frame.
    padHostAdvanceFrame();
    m_game->ExecuteSimulations();
    if (reZdSystem* system = m_ui->GetCurrentSystem()) z8UiFollowBackgroundBar(system->GetActiveScreen(), &m_barType);
    m_game->SyncFrame();
    Report(frame + 1);
    // Taken after the step, so the frame in which the executor finishes is also the one after
    // which Finished() turns true.
    m_status = m_game->GetStatus();
  }

  void Draw(z8RenderContext&, int) override { m_game->DrawFrame(); }

  // A status of 0 means the executor is still running, and other values end the run and become its
  // result.
  bool Finished() const override { return m_status != 0; }
  int Status() const override { return m_status; }

  void Unload(z8RenderContext& c) override {
    // The executor goes first, since it runs on top of the UI system, the archives, the shader
    // group and the input system that are taken down after it.
    if (m_game) {
      m_game->Shutdown();
      delete m_game;
      m_game = nullptr;
    }
    // Comes after the executor's shutdown, so that whatever it left as the next phase and screen
    // is overwritten by the saved values.
    uiGame::SetNextUIPhase(m_nextPhase);
    uiGame::SetNextUIScreen(m_nextScreen);
    if (m_ui) {
      m_ui->Shutdown();
      delete m_ui;
      m_ui = nullptr;
    }
    // Null when the model archive was already there, and deleting null does nothing.
    delete m_models;
    m_models = nullptr;
    delete m_shaders;
    m_shaders = nullptr;
    g_qlVertexSetUseDirectNormals = m_directNormals;
    // Only an archive made by Load is deleted. The shared pointer is then set to the context's own
    // archive, so that later texture loads do not go through the deleted one.
    if (m_textures) {
      delete m_textures;
      m_textures = nullptr;
      qlTextureArchive::s_instance = c.textures;
    }
    if (qlxFontManager::GetFont(uiPopUpOverlay::c_fontName)) qlxFontManager::UnloadFont(uiPopUpOverlay::c_fontName);
    delete m_strings;
    m_strings = nullptr;
    if (m_input) {
      m_input->Shutdown();
      delete m_input;
      m_input = nullptr;
    }
    shBootStrapDemo::GetInstance()->m_inactivityTimeout = m_inactivity;
    delete m_region;
    m_region = nullptr;
    if (m_platform) {
      zorShutdownPlatformEnvironment();
      padHostStopAllOutputs();
      m_platform = false;
    }
  }

 private:
  // Builds the line without the step number, because the number differs on each call and would
  // make every line look new. The first call always prints, as m_lastLine is still empty then.
  void Report(int step) {
    const zorString screen = m_ui->GetActiveScreenName();
    zdScreen* active = m_ui->GetCurrentSystem() ? m_ui->GetCurrentSystem()->GetActiveScreen() : nullptr;
    zdItem* focus = active ? active->GetFocusedItem() : nullptr;
    const std::string line = "status=" + std::to_string(m_game->GetStatus()) +
                             " screen=" + (screen.empty() ? std::string("-") : std::string(screen.c_str())) +
                             " focus=" + (focus ? std::string(focus->GetName().c_str()) : std::string("-"));
    // Checked before the early return below, so a change of background is printed even when
    // status, screen and focus stay the same.
    if (uiModelBG* bg = uiModelBG::s_instance) {
      if (bg->GetCurrentType() != m_background) std::printf("background step=%d type=%d\n", step, int(bg->GetCurrentType()));
      m_background = bg->GetCurrentType();
    }
    if (line == m_lastLine) return;
    m_lastLine = line;
    std::printf("uigame step=%d %s\n", step, line.c_str());
  }

  gxModelArchivePS2* m_models = nullptr;
  qlShaderGroup* m_shaders = nullptr;
  reTextureArchive* m_textures = nullptr;
  bool m_directNormals = false;
  // Starts at -1 so that the first background type seen, 0 included, counts as a change.
  int32_t m_background = -1;
  // Carried from one frame to the next for z8UiFollowBackgroundBar.
  int m_barType = 0;
  int m_phase = -1;
  std::string m_screen;
  int m_status = 0;
  bool m_platform = false;
  uint16_t m_inactivity = 0;
  std::string m_lastLine;
  // The phase and screen found by Load, kept only to be put back by Unload.
  reUISystem::UIPhase m_nextPhase = reUISystem::UIPhase_Intro;
  zorString m_nextScreen;
  reRegionAndBroadcast* m_region = nullptr;
  reInputSystem* m_input = nullptr;
  reStringTable* m_strings = nullptr;
  uiSystem* m_ui = nullptr;
  uiGame* m_game = nullptr;
};

UiGameContent s_uiGame;

}  // namespace
