// z8tool render --ui DATABASE --screen NAME: a UI layout from the built disc
// with its strings and resources, the screen entered and stepped a frame at
// a time, with scripted inputs whose commands are printed, and optionally
// the pop-up's message over it. --ui-phase N --screen NAME: the game's UI
// builds phase N from its list and is updated a UI step a frame on the
// host's pads (--pad1 script:FILE) through the input system, as the game
// runs it; each input that reaches the screen is printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datadict/TJ_Dictionary.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "racerender/GX_ModelArchive.h"
#include "tools/z8tool/z8_render.h"
#include "tools/z8tool/z8_ui.h"
#include "tools/z8tool/z8_ui_bars.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "input/RE_InputSystem.h"
#include "platform/pad/pad_host.h"
#include "ui/RE_StringTable.h"
#include "ui/UI_System.h"
#include "ui/UI_PopUpOverlay.h"
#include "ui/ZD_Item.h"

namespace {

// One UI step of the front end: two display fields at 60 Hz.
const float c_step = 1.0f / 30.0f;

// Works in two ways, chosen by m_phase. Below 0 it loads one layout into its own zdSystem and
// feeds it the scripted --input keys; from 0 to 2 the game's uiSystem builds a phase and is driven
// by the input system. Load, Update, Draw and Unload each branch on it, so a change to one path
// usually has a counterpart in the other.
class UiContent : public z8RenderContent {
 public:
  const char* Usage() const override {
    return "[--ui DATABASE --screen NAME [--language N] [--input FRAME:KEY,...] [--message TEXT]] "
           "[--ui-phase N --screen NAME]";
  }
  const char* Help() const override {
    return "a UI layout of the disc, the screen entered and stepped a frame at a time, with scripted inputs and "
           "a pop-up message; or the game's UI phase N (0 intro, 1 front end, 2 in-game) from its list, on the "
           "host's pads, printing \"ui STEP in=BITS input=N cmd=TEXT screen=NAME\" per input taken and "
           "\"bar index=I id=D\" when a menu bar moves";
  }

  int ParseOption(int argc, char** argv, int i) override {
    const char* a = argv[i];
    // strcmp gives 0 on a match, so this leaves only when the argument differs from all six names.
    // Each of the six takes one value, which is why a single check and a single return of 2 serve
    // them all.
    if (std::strcmp(a, "--ui") && std::strcmp(a, "--screen") && std::strcmp(a, "--language") &&
        std::strcmp(a, "--input") && std::strcmp(a, "--message") && std::strcmp(a, "--ui-phase"))
      return 0;
    if (i + 1 >= argc) return -1;
    const char* v = argv[i + 1];
    if (!std::strcmp(a, "--ui")) m_database = v;
    // With --ui-game the screen is the executor's (render_uigame.cpp).
    bool forGame = false;
    // The whole command line is searched so that the order of --ui-game and --screen does not
    // matter. The option is still taken here, but m_screen stays empty, as a screen name alone
    // would make Wanted() true.
    for (int k = 1; k < argc; ++k) forGame = forGame || !std::strcmp(argv[k], "--ui-game");
    if (!std::strcmp(a, "--screen") && !forGame) m_screen = v;
    if (!std::strcmp(a, "--message")) m_message = v;
    if (!std::strcmp(a, "--language")) {
      char* end = nullptr;
      m_language = int(std::strtol(v, &end, 10));
      if (*end) return -1;
    }
    if (!std::strcmp(a, "--input") && !ParseInputs(v)) return -1;
    if (!std::strcmp(a, "--ui-phase")) {
      char* end = nullptr;
      m_phase = int(std::strtol(v, &end, 10));
      if (*end || m_phase < 0 || m_phase > 2) return -1;
    }
    return 2;
  }

  // Either half of the --ui and --screen pair is enough, so that Load can say what is missing
  // instead of the request being passed over in silence.
  bool Wanted() const override { return !m_database.empty() || !m_screen.empty() || m_phase >= 0; }

  bool Load(z8RenderContext& c) override {
    if (m_phase >= 0) return LoadPhase(c);
    if (m_database.empty() || m_screen.empty()) {
      std::fprintf(stderr, "z8tool render: --ui and --screen go together\n");
      return false;
    }
    // A device that is already set is kept.
    if (!qlImmediate::GetDevice()) qlImmediate::SetDevice(c.device);
    m_strings = new reStringTable(reStringTable::Table(m_language));
    // The shell's model archive: the front end's 3D background loads through it.
    if (!reModelArchive::s_instance) m_models.reset(new gxModelArchivePS2);
    // Started without phase lists: here the game's UI system only lends its item and screen
    // factories, and the layout itself lives in m_system.
    m_game = new uiSystem;
    m_game->Startup(nullptr);
    m_system = new zdSystem(m_game->GetItemFactory(), m_game->GetScreenFactory());
    m_system->SetDevice(c.device);
    const bool loaded = m_system->LoadTrumelDBFile(m_database.c_str(), true);
    // The dictionaries are dropped whether or not the layout loaded, which is why the result is
    // kept in a variable and tested afterwards.
    tjDictionaryManager::RemoveAllDictionaries();
    if (!loaded) {
      std::fprintf(stderr, "z8tool render: cannot read the layout %s on the disc\n", m_database.c_str());
      return false;
    }
    if (!m_system->GetScreen(m_screen.c_str())) {
      std::fprintf(stderr, "z8tool render: %s has no screen \"%s\"\n", m_database.c_str(), m_screen.c_str());
      return false;
    }
    qlxFontManager::LoadFont(uiPopUpOverlay::c_fontName);
    m_system->LoadResources();
    m_popUp.SetMessage(m_message.c_str());
    m_system->GoToScreen(m_screen.c_str(), false);
    return true;
  }

  void Update(z8RenderContext&, int frame) override {
    if (m_phase >= 0) return UpdatePhase(frame);
    // lower_bound finds the first input of this frame, and a multimap keeps equal keys in the
    // order they were inserted, so "5:down,5:select" sends down and then select. The active screen
    // is asked for anew each time, so if one input changes the screen, the next goes to the new
    // one.
    for (auto it = m_inputs.lower_bound(frame); it != m_inputs.end() && it->first == frame; ++it) {
      zdScreen* active = m_system->GetActiveScreen();
      const char* command = active ? active->ProcessInput(it->second, zdPlayer_1) : nullptr;
      zdItem* focus = active ? active->GetFocusedItem() : nullptr;
      // zdInput values count from 1 while c_keys counts from 0, hence the - 1.
      std::printf("frame %d: %s -> %s (focus %s)\n", frame, c_keys[it->second - 1], command ? command : "nothing",
                  focus ? focus->GetName().c_str() : "none");
    }
    // Comes after the frame's inputs, so their effect is stepped and drawn in the same frame.
    m_system->Update(c_step);
  }

  void Draw(z8RenderContext&, int) override {
    if (m_phase >= 0) {
      m_game->Render();
      return;
    }
    m_system->Render();
    m_popUp.RenderMessage();
  }

  void Unload(z8RenderContext&) override {
    if (m_phase >= 0) return UnloadPhase();
    // Each part is tested or may be null, so this also clears up after a Load that stopped
    // halfway. The order is the reverse of loading: the layout goes before the uiSystem whose
    // factories it was given, and the string table goes last.
    if (m_system) {
      m_system->Shutdown(true);
      m_system->UnloadResources();
      delete m_system;
      m_system = nullptr;
    }
    delete m_game;
    m_game = nullptr;
    m_models.reset();
    // The font is looked up first because a failed Load may not have reached the line that loads
    // it.
    if (qlxFontManager::GetFont(uiPopUpOverlay::c_fontName)) qlxFontManager::UnloadFont(uiPopUpOverlay::c_fontName);
    delete m_strings;
    m_strings = nullptr;
  }

 private:
  // The order is fixed: a key's position plus 1 is its zdInput value, so "left" at index 2 is
  // input 3. ParseInputs and Update both depend on it.
  static constexpr const char* c_keys[6] = {"up", "down", "left", "right", "select", "cancel"};

  // "FRAME:KEY,FRAME:KEY..."; several inputs of one frame go in order.
  bool ParseInputs(const char* text) {
    // For "10:down,25:select" the first piece is "10:down": the colon is at 2, the number must end
    // exactly there, and "down" at index 1 gives input 2 on frame 10. Empty text or a trailing
    // comma leaves an empty piece, which has no colon and is refused.
    std::string all = text;
    size_t start = 0;
    while (start <= all.size()) {
      const size_t comma = all.find(',', start);
      const std::string one = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      const size_t colon = one.find(':');
      if (colon == std::string::npos || colon == 0) return false;
      char* end = nullptr;
      const long frame = std::strtol(one.c_str(), &end, 10);
      // Catches pieces such as "5x:up", where the number stops before the colon, and negative
      // frames.
      if (end != one.c_str() + colon || frame < 0) return false;
      const std::string key = one.substr(colon + 1);
      int input = 0;
      for (int k = 0; k < 6; ++k)
        if (key == c_keys[k]) input = k + 1;
      // No key has the value 0, so it marks a name that matched nothing.
      if (!input) return false;
      m_inputs.insert({int(frame), zdInput(input)});
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return true;
  }

  // The phase as the game builds it, the input system on the host's pads.
  bool LoadPhase(z8RenderContext& c) {
    // The database must be absent because the phase's own list decides which layouts are built.
    if (m_screen.empty() || !m_database.empty()) {
      std::fprintf(stderr, "z8tool render: --ui-phase takes --screen and no --ui\n");
      return false;
    }
    if (!qlImmediate::GetDevice()) qlImmediate::SetDevice(c.device);
    // The modules load from the game folder as on the disc; files then come
    // from the archive and the folder.
    zorSetFinalMediaIOPPath("\\Z8_DEMO\\IOP\\");
    // The flag is raised for the platform's startup alone and then gets its old value back, so
    // that later file reads are not affected.
    const bool finalMedia = g_zorUseFinalMedia;
    g_zorUseFinalMedia = true;
    zorStartupPlatformEnvironment();
    g_zorUseFinalMedia = finalMedia;
    // Tells UnloadPhase that the platform was started and has to be shut down, even if a later
    // step here fails.
    m_platform = true;
    m_input = new reInputSystem();
    m_input->Startup();
    m_input->SetPeripheralConfig(0, 0);
    m_strings = new reStringTable(reStringTable::Table(m_language));
    // In the order of the phase numbers, so phase 1 is built from PREGAME.txt.
    const zorString lists[3] = {"INTRO.txt", "PREGAME.txt", "INGAME.txt"};
    if (!reModelArchive::s_instance) m_models.reset(new gxModelArchivePS2);
    m_game = new uiSystem;
    m_game->Startup(lists);
    // The phase has to be set before GetCurrentSystem below, whose result is used without a null
    // test.
    m_game->SetUIPhase(reUISystem::UIPhase(m_phase));
    tjDictionaryManager::RemoveAllDictionaries();
    reZdSystem* system = m_game->GetCurrentSystem();
    if (!system->GetScreen(m_screen.c_str())) {
      std::fprintf(stderr, "z8tool render: phase %d has no screen \"%s\"\n", m_phase, m_screen.c_str());
      return false;
    }
    qlxFontManager::LoadFont(uiPopUpOverlay::c_fontName);
    m_game->LoadResources();
    z8UiWireKitItems(system->GetScreen(m_screen.c_str()));
    m_game->GoToScreen(m_screen.c_str());
    return true;
  }

  void UpdatePhase(int frame) {
    // The input system updates before the host's pads move on a frame, so step 0 works on the pads
    // as they stood before the first advance.
    m_input->Update();
    padHostAdvanceFrame();
    reZdSystem* system = m_game->GetCurrentSystem();
    // The screen takes its inputs inside Update, so the only sign of one is that this count has
    // changed afterwards. A frame prints one line, for the last input, even if the count rose by
    // more.
    const int before = system->GetProcessedCount();
    const bool finished = m_game->Update(c_step);
    if (system->GetProcessedCount() != before) {
      ilPort* port = m_input->GetPort(int(system->GetLastPlayer()), 1);
      const zorString& command = system->GetLastCommand();
      // A dash stands for an empty command or screen name, so that every line keeps the same
      // fields.
      std::printf("ui %d in=0x%02X input=%d cmd=%s screen=%s\n", frame, port ? unsigned(port->ButtonCurrent()) : 0u,
                  int(system->GetLastInput()), command.empty() ? "-" : command.c_str(),
                  m_game->GetActiveScreenName().empty() ? "-" : m_game->GetActiveScreenName().c_str());
      // Turned before the report below, so that a bar moved by this input is printed in the same
      // frame.
      z8UiTurnBars(system->GetActiveScreen(), system->GetLastInput(), system->GetLastPlayer());
    }
    z8UiReportBars(system->GetActiveScreen(), &m_bars, stdout);
    // Update may go on returning true after the phase has ended, so the message is limited to
    // once.
    if (finished && !m_reportedFinished) {
      std::printf("ui %d phase finished\n", frame);
      m_reportedFinished = true;
    }
  }

  void UnloadPhase() {
    // Runs in the reverse order of LoadPhase: the UI first, then what it used (models, font,
    // strings), then the input system, and the platform last. The null tests let it follow a
    // LoadPhase that failed at any point.
    if (m_game) {
      if (m_game->GetCurrentSystem()) m_game->UnloadResources();
      m_game->Shutdown();
      delete m_game;
      m_game = nullptr;
    }
    m_models.reset();
    if (qlxFontManager::GetFont(uiPopUpOverlay::c_fontName)) qlxFontManager::UnloadFont(uiPopUpOverlay::c_fontName);
    delete m_strings;
    m_strings = nullptr;
    if (m_input) {
      m_input->Shutdown();
      delete m_input;
      m_input = nullptr;
    }
    if (m_platform) {
      zorShutdownPlatformEnvironment();
      padHostStopAllOutputs();
      m_platform = false;
    }
  }

  std::string m_database, m_screen, m_message;
  int m_language = reStringTable::Table_English;
  // -1 means that --ui-phase was not given.
  int m_phase = -1;
  bool m_platform = false, m_reportedFinished = false;
  std::multimap<int, zdInput> m_inputs;
  // Kept from frame to frame for z8UiReportBars, which needs the earlier state to tell that a bar
  // has moved.
  std::map<const zdItem*, std::pair<int, int>> m_bars;
  uiSystem* m_game = nullptr;
  // Stays empty when a model archive already existed, so that Unload leaves that one alone.
  std::unique_ptr<gxModelArchivePS2> m_models;
  reInputSystem* m_input = nullptr;
  zdSystem* m_system = nullptr;
  reStringTable* m_strings = nullptr;
  uiPopUpOverlay m_popUp;
};

UiContent s_ui;

}  // namespace
