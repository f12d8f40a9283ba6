// z8tool render --ui DATABASE --screen NAME: a UI layout from the built disc
// with its strings and resources, the screen entered and stepped a frame at
// a time, with scripted inputs whose commands are printed, and optionally
// the pop-up's message over it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "datadict/TJ_Dictionary.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "tools/z8tool/z8_render.h"
#include "tools/z8tool/z8_ui.h"
#include "ui/RE_StringTable.h"
#include "ui/UI_PopUpOverlay.h"
#include "ui/ZD_Item.h"

namespace {

// One UI step of the front end: two display fields at 60 Hz.
const float c_step = 1.0f / 30.0f;

class UiContent : public z8RenderContent {
 public:
  const char* Usage() const override {
    return "[--ui DATABASE --screen NAME [--language N] [--input FRAME:KEY,...] [--message TEXT]]";
  }
  const char* Help() const override {
    return "a UI layout of the disc, the screen entered and stepped a frame at a time, with scripted inputs and "
           "a pop-up message";
  }

  int ParseOption(int argc, char** argv, int i) override {
    const char* a = argv[i];
    if (std::strcmp(a, "--ui") && std::strcmp(a, "--screen") && std::strcmp(a, "--language") &&
        std::strcmp(a, "--input") && std::strcmp(a, "--message"))
      return 0;
    if (i + 1 >= argc) return -1;
    const char* v = argv[i + 1];
    if (!std::strcmp(a, "--ui")) m_database = v;
    if (!std::strcmp(a, "--screen")) m_screen = v;
    if (!std::strcmp(a, "--message")) m_message = v;
    if (!std::strcmp(a, "--language")) {
      char* end = nullptr;
      m_language = int(std::strtol(v, &end, 10));
      if (*end) return -1;
    }
    if (!std::strcmp(a, "--input") && !ParseInputs(v)) return -1;
    return 2;
  }

  bool Wanted() const override { return !m_database.empty() || !m_screen.empty(); }

  bool Load(z8RenderContext& c) override {
    if (m_database.empty() || m_screen.empty()) {
      std::fprintf(stderr, "z8tool render: --ui and --screen go together\n");
      return false;
    }
    if (!qlImmediate::GetDevice()) qlImmediate::SetDevice(c.device);
    m_strings = new reStringTable(reStringTable::Table(m_language));
    z8UiRegisterTypes(m_items, m_screens);
    m_system = new zdSystem(&m_items, &m_screens);
    m_system->SetDevice(c.device);
    const bool loaded = m_system->LoadTrumelDBFile(m_database.c_str(), true);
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
    for (auto it = m_inputs.lower_bound(frame); it != m_inputs.end() && it->first == frame; ++it) {
      zdScreen* active = m_system->GetActiveScreen();
      const char* command = active ? active->ProcessInput(it->second, zdPlayer_1) : nullptr;
      zdItem* focus = active ? active->GetFocusedItem() : nullptr;
      std::printf("frame %d: %s -> %s (focus %s)\n", frame, c_keys[it->second - 1], command ? command : "nothing",
                  focus ? focus->GetName().c_str() : "none");
    }
    m_system->Update(c_step);
  }

  void Draw(z8RenderContext&, int) override {
    m_system->Render();
    m_popUp.RenderMessage();
  }

  void Unload(z8RenderContext&) override {
    if (m_system) {
      m_system->Shutdown(true);
      m_system->UnloadResources();
      delete m_system;
      m_system = nullptr;
    }
    if (qlxFontManager::GetFont(uiPopUpOverlay::c_fontName)) qlxFontManager::UnloadFont(uiPopUpOverlay::c_fontName);
    delete m_strings;
    m_strings = nullptr;
  }

 private:
  static constexpr const char* c_keys[6] = {"up", "down", "left", "right", "select", "cancel"};

  // "FRAME:KEY,FRAME:KEY..."; several inputs of one frame go in order.
  bool ParseInputs(const char* text) {
    std::string all = text;
    size_t start = 0;
    while (start <= all.size()) {
      const size_t comma = all.find(',', start);
      const std::string one = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      const size_t colon = one.find(':');
      if (colon == std::string::npos || colon == 0) return false;
      char* end = nullptr;
      const long frame = std::strtol(one.c_str(), &end, 10);
      if (end != one.c_str() + colon || frame < 0) return false;
      const std::string key = one.substr(colon + 1);
      int input = 0;
      for (int k = 0; k < 6; ++k)
        if (key == c_keys[k]) input = k + 1;
      if (!input) return false;
      m_inputs.insert({int(frame), zdInput(input)});
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return true;
  }

  std::string m_database, m_screen, m_message;
  int m_language = reStringTable::Table_English;
  std::multimap<int, zdInput> m_inputs;
  zdFactory<zdItem> m_items;
  zdFactory<zdScreen> m_screens;
  zdSystem* m_system = nullptr;
  reStringTable* m_strings = nullptr;
  uiPopUpOverlay m_popUp;
};

UiContent s_ui;

}  // namespace
