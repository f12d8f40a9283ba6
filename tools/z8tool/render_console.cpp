// z8tool render --console-text TEXT [--console-at COLUMN ROW]: a line of the
// device's console text, drawn every frame on the console grid (default
// column 1, row 4, below the overlay's lines), in white; "%f" in TEXT is
// replaced by the frame number.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/ps2/QLX_ConsoleText.h"
#include "tools/z8tool/z8_render.h"

namespace {

class ConsoleLine : public z8RenderContent {
 public:
  const char* Usage() const override { return "[--console-text TEXT [--console-at COLUMN ROW]]"; }
  const char* Help() const override {
    return "a line of the device's console text every frame at COLUMN ROW (default 1 4); \"%f\" is the frame number";
  }

  int ParseOption(int argc, char** argv, int i) override {
    if (!std::strcmp(argv[i], "--console-text")) {
      if (i + 1 >= argc) return -1;
      m_text = argv[i + 1];
      m_wanted = true;
      return 2;
    }
    if (!std::strcmp(argv[i], "--console-at")) {
      if (i + 2 >= argc || !Cell(argv[i + 1], &m_column) || !Cell(argv[i + 2], &m_row)) return -1;
      return 3;
    }
    return 0;
  }

  bool Wanted() const override { return m_wanted; }

  bool Load(z8RenderContext& c) override {
    qlxConsoleText_Generic* text = dynamic_cast<qlxConsoleText_Generic*>(c.consoleText);
    if (!text || !text->IsUsable()) {
      std::fprintf(stderr, "render: the console text has no font: \"CONSOLE.dtf\" is not on the disc %s\n",
                   c.disc.c_str());
      return false;
    }
    m_consoleText = text;
    return true;
  }

  void Draw(z8RenderContext& c, int frame) override {
    std::string line = m_text;
    for (size_t at = line.find("%f"); at != std::string::npos; at = line.find("%f", at)) {
      const std::string n = std::to_string(frame);
      line.replace(at, 2, n);
      at += n.size();
    }
    // The font's coverage is in its alpha.
    qlRenderDeviceUtility::SetTransparencyEnabled(true);
    m_consoleText->SetColor(0xFFFFFFFFu);
    m_consoleText->Print(m_column, m_row, "%s", line.c_str());
  }

 private:
  static bool Cell(const char* text, int* v) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (!*text || *end || n < 0 || n > 200) return false;
    *v = int(n);
    return true;
  }

  bool m_wanted = false;
  std::string m_text;
  int m_column = 1, m_row = 4;
  qlxConsoleText_Generic* m_consoleText = nullptr;
};

ConsoleLine s_consoleLine;

}  // namespace
