// z8tool render --text FILE [--font NAME] [--align left|centre|right|justify]
// [--race] [--text-rect X Y W H] [--line-height N]: a text file's paragraphs
// wrapped inside a rectangle of the picture (pixels from its top-left corner;
// default the whole picture) with a font of the disc's "/fonts" (default
// univ14), through the library's 2D text or, with --race, the game's slanted
// race text. The text keeps 4 pixels from the rectangle's sides and starts 2
// below its top, in pale gold on a black panel; lines are N pixels apart (default the font's
// glyph height). Paragraphs are parted by blank lines; the lines of one
// paragraph run together. Characters the font lacks are skipped.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QLX_Text2D.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "racerender/RE_Text2D.h"
#include "tools/z8tool/z8_render.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Blank lines part paragraphs; a paragraph's lines are joined by a space.
std::string Paragraphs(const std::string& file) {
  std::string out, paragraph;
  size_t at = 0;
  // Only a paragraph with text is written, so blank lines at the file's start or end, or several
  // in a row, add nothing. The separator goes in front of each paragraph but the first, so the
  // result never ends in newlines: "a\nb\n\n\nc\n" becomes "a b\n\nc".
  const auto flush = [&] {
    if (paragraph.empty()) return;
    if (!out.empty()) out += "\n\n";
    out += paragraph;
    paragraph.clear();
  };
  // The bound includes file.size() so that an empty file or a final newline gives one last empty
  // line, which merely flushes. A last line without a newline sets end to the size, and at = end +
  // 1 then ends the loop.
  while (at <= file.size()) {
    size_t end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t first = 0;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
    line.erase(0, first);
    if (line.empty()) {
      flush();
      continue;
    }
    if (!paragraph.empty()) paragraph += ' ';
    paragraph += line;
  }
  flush();
  return out;
}

// The whole text must be one decimal number within min and max. Empty text needs its own test,
// because strtol returns 0 for it and leaves end on the terminator, as after a good number. On
// failure *v keeps its old value.
bool ParseNumber(const char* text, int min, int max, int* v) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (!*text || *end || n < min || n > max) return false;
  *v = int(n);
  return true;
}

// ParseOption gathers the request, Load settles what depends on the picture and the disc (default
// rectangle, font, line height), Draw repeats the same picture each frame, and Unload gives back
// the font and the immediate-mode device.
class TextContent : public z8RenderContent {
 public:
  const char* Usage() const override {
    return "[--text FILE [--font NAME] [--align left|centre|right|justify] [--race] [--text-rect X Y W H] "
           "[--line-height N]]";
  }
  const char* Help() const override {
    return "a text file's paragraphs wrapped in a rectangle with a font of /fonts (default univ14); --race: the "
           "race's slanted text";
  }

  // Returns how many arguments were taken, the option itself included, 0 when the option is not
  // one of these, and -1 when its value is missing or bad.
  int ParseOption(int argc, char** argv, int i) override {
    const char* a = argv[i];
    const bool value = i + 1 < argc;
    if (!std::strcmp(a, "--text")) {
      if (!value) return -1;
      m_file = argv[i + 1];
      m_wanted = true;
      return 2;
    }
    if (!std::strcmp(a, "--font")) {
      if (!value || !*argv[i + 1]) return -1;
      m_font = argv[i + 1];
      return 2;
    }
    if (!std::strcmp(a, "--align")) {
      if (!value) return -1;
      const char* names[] = {"left", "centre", "right", "justify"};
      const qlxText2DStyle::TextStyleAlign values[] = {
          qlxText2DStyle::TextStyleAlign_Left, qlxText2DStyle::TextStyleAlign_Centred,
          qlxText2DStyle::TextStyleAlign_Right, qlxText2DStyle::TextStyleAlign_Justified};
      for (int k = 0; k < 4; ++k)
        if (!std::strcmp(argv[i + 1], names[k])) {
          m_alignment = values[k];
          return 2;
        }
      return -1;
    }
    if (!std::strcmp(a, "--race")) {
      m_race = true;
      return 1;
    }
    if (!std::strcmp(a, "--text-rect")) {
      // The fourth value sits at i + 4, which must be below argc. The width starts at 9 because
      // Draw takes 8 pixels off it for the side margins, which leaves at least 1 to wrap in.
      if (i + 4 >= argc || !ParseNumber(argv[i + 1], 0, 4096, &m_rect[0]) ||
          !ParseNumber(argv[i + 2], 0, 4096, &m_rect[1]) || !ParseNumber(argv[i + 3], 9, 4096, &m_rect[2]) ||
          !ParseNumber(argv[i + 4], 1, 4096, &m_rect[3]))
        return -1;
      m_rectGiven = true;
      return 5;
    }
    if (!std::strcmp(a, "--line-height")) {
      // The smallest height is 1 because 0 means "not given" and makes Load use the font's own
      // height.
      if (!value || !ParseNumber(argv[i + 1], 1, 1000, &m_lineHeight)) return -1;
      return 2;
    }
    return 0;
  }

  bool Wanted() const override { return m_wanted; }

  bool Load(z8RenderContext& c) override {
    std::string file;
    if (!z8ReadHostFile(m_file.c_str(), &file)) {
      std::fprintf(stderr, "render: cannot read the text file %s\n", m_file.c_str());
      return false;
    }
    m_text = Paragraphs(file);
    // The default waits until here because the picture's size is known only from the context.
    if (!m_rectGiven) {
      m_rect[0] = m_rect[1] = 0;
      m_rect[2] = c.width;
      m_rect[3] = c.height;
    }
    // Touching the edge is allowed: in a picture 640 wide, X 600 with W 40 fits, and W 41 is
    // refused.
    if (m_rect[0] + m_rect[2] > c.width || m_rect[1] + m_rect[3] > c.height) {
      std::fprintf(stderr, "render: the text rectangle lies outside the %dx%d picture\n", c.width, c.height);
      return false;
    }
    // Kept in m_loaded before the checks below, so that Unload has the font to release even when
    // one of them fails.
    m_loaded = qlxFontManager::LoadFont(m_font.c_str());
    qlTexture* texture = m_loaded->GetTexture();
    if (texture && !texture->IsLoaded()) texture->Load();
    if (m_loaded->GetGlyphCount() == 0 || !texture || !texture->IsLoaded()) {
      std::fprintf(stderr, "render: no font \"%s\" with its texture in /fonts on the disc %s\n", m_font.c_str(),
                   c.disc.c_str());
      return false;
    }
    // The font gives its glyph height as a fraction of the texture's height, so a font of 0.07 on
    // a texture 256 high gives 17.92, rounded to 18 pixels. This must follow the texture check, as
    // it reads the texture's size.
    if (m_lineHeight == 0) m_lineHeight = int(std::lround(m_loaded->GetMaxHeight() * float(texture->GetHeight())));
    qlImmediate::SetDevice(c.device);
    return true;
  }

  void Draw(z8RenderContext& c, int frame) override {
    // Kept so that the last line can put it back, since the viewport is narrowed to the text
    // rectangle in between.
    qlDeviceViewport whole;
    c.device->GetViewport(whole);
    const float w = float(m_rect[2]), h = float(m_rect[3]);
    // The device rectangle takes its right and bottom edges, not a size: X 100 with W 200 gives
    // 100 to 300.
    qlImmediate::SetViewport(qlViewport(qlDeviceRect(float(m_rect[0]), float(m_rect[1]), float(m_rect[0]) + w,
                                                     float(m_rect[1]) + h)));
    qlImmediate::SetCoordinateRange(qlImmediate::CoordinateMode_Pixels, qlImmediate::ViewportMode_Viewport);
    // A black panel under the text.
    qlImmediate::SetTexture(nullptr);
    // Coordinates are now pixels inside the rectangle with y growing upwards, so corner[0] is the
    // top left (0, h) and corner[1] the bottom right (w, 0). The two values not set here rely on a
    // new vertex starting at zero.
    qlScreenVertex corner[2];
    corner[0].y = h;
    corner[1].x = w;
    corner[0].colour = corner[1].colour = 0xFF000000u;
    qlImmediate::RenderRect(corner[0], corner[1]);
    // The glyphs' coverage is in the texture's alpha.
    qlRenderDeviceUtility::SetTransparencyEnabled(true);
    qlxText2DStyle style;
    style.SetType(qlxText2DStyle::TextStyleType_Wrapped);
    style.SetAlignment(m_alignment);
    style.SetHeight(float(m_lineHeight));
    style.SetColor(qlColor(1.0f, 0.9f, 0.5f, 1.0f));
    // Two pixels below the top is h - 2 with y growing upwards: 98 in a rectangle 100 high.
    const mlVector2D start(4.0f, h - 2.0f);
    // Both branches use the same style, start and wrapping box, and differ in the text class and
    // in how it gets its box. A rectangle 300 wide wraps at 292, from x 4 to 296. Change the box
    // in both places.
    if (m_race) {
      reText2D text(m_loaded);
      text.SetStyle(style);
      text.m_context.Init(4.0f, 0.0f, w - 8.0f, h);
      text.RenderImmediate(m_text.c_str(), start, 0.0f);
    } else {
      qlxText2D text(m_loaded);
      text.SetStyle(style);
      qlxText2DContext context;
      context.Init(4.0f, 0.0f, w - 8.0f, h);
      text.SetContext(context);
      text.RenderImmediate(m_text.c_str(), start, 0.0f);
    }
    c.device->SetViewport(whole);
  }

  void Unload(z8RenderContext& c) override {
    if (m_loaded) qlxFontManager::ReleaseFont(m_font.c_str(), false);
    m_loaded = nullptr;
    qlImmediate::SetDevice(nullptr);
  }

 private:
  bool m_wanted = false;
  bool m_race = false;
  bool m_rectGiven = false;
  std::string m_file;
  std::string m_font = "univ14";
  std::string m_text;
  qlxText2DStyle::TextStyleAlign m_alignment = qlxText2DStyle::TextStyleAlign_Left;
  // X, Y, width and height in picture pixels from the top-left corner.
  int m_rect[4] = {0, 0, 0, 0};
  int m_lineHeight = 0;
  // Borrowed from the font manager, so it is released by name and not deleted.
  qlxFont* m_loaded = nullptr;
};

TextContent s_textContent;

}  // namespace
