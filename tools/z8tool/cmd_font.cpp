// z8tool font commands: font-build rasterises a TrueType font (through
// FreeType) into a glyph atlas, written as a texture file, and a font file
// written by the font's own serialise routine; with --console it writes the
// console texture of 9 x 14 cells from character 32 instead. font-dump
// prints a font file as the game reads it. The build-data step "fonts"
// makes the console texture and the game's fonts from data/src/fonts/*.font.
//
// A font description is one setting a line ("#" starts a comment):
//   ttf      DejaVuSans.ttf     a path, or a name in the system's DejaVu folder
//   pixels   14                 the pixel size asked of FreeType
//   atlas    256 256            the texture's width and height
//   texture  fonts/univ14       the texture's name (the file is NAME.dtf)
//   chars    32 126             the character codes rasterised
//   symbol   NAME CODE          a named symbol (any number)
//   pen      baseline           the pen sits on the baseline and glyphs rise
//                               from it (their offset is the ascender); by
//                               default the pen is the top of the line
// Texture v runs from the bottom of the picture, as the game draws glyphs;
// the console texture's first row of cells lies at its bottom.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/ps2/QLX_Font.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

const char* const c_dejavuDir = "/usr/share/fonts/truetype/dejavu/";

struct FontDescription {
  std::string ttf;
  int pixels = 0;
  int width = 256, height = 256;
  std::string texture;
  int first = 32, last = 126;
  std::vector<std::pair<std::string, int>> symbols;
  bool penOnBaseline = false;
};

bool ParseDescription(const std::string& text, const char* where, FontDescription* desc) {
  size_t at = 0;
  int lineNumber = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    char key[32] = {}, a[256] = {}, b[64] = {};
    const int n = std::sscanf(line.c_str(), "%31s %255s %63s", key, a, b);
    if (n <= 0) continue;
    const std::string k = key;
    bool ok = true;
    if (k == "ttf" && n >= 2) {
      desc->ttf = a;
    } else if (k == "pixels" && n >= 2) {
      desc->pixels = std::atoi(a);
      ok = desc->pixels >= 4 && desc->pixels <= 128;
    } else if (k == "atlas" && n >= 3) {
      desc->width = std::atoi(a);
      desc->height = std::atoi(b);
      ok = desc->width >= 8 && desc->height >= 8 && desc->width <= c_qlDTFMaxSide && desc->height <= c_qlDTFMaxSide;
    } else if (k == "texture" && n >= 2) {
      desc->texture = a;
      ok = desc->texture.find('.') == std::string::npos;
    } else if (k == "chars" && n >= 3) {
      desc->first = std::atoi(a);
      desc->last = std::atoi(b);
      ok = desc->first >= 32 && desc->last <= 255 && desc->first <= desc->last;
    } else if (k == "pen" && n >= 2) {
      const std::string where = a;
      ok = where == "baseline" || where == "top";
      desc->penOnBaseline = where == "baseline";
    } else if (k == "symbol" && n >= 3) {
      const int code = std::atoi(b);
      ok = code >= 0 && code <= 65535;
      desc->symbols.emplace_back(a, code);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "%s:%d: bad line: %s\n", where, lineNumber, line.c_str());
      return false;
    }
  }
  if (desc->ttf.empty() || desc->pixels == 0) {
    std::fprintf(stderr, "%s: needs ttf and pixels\n", where);
    return false;
  }
  return true;
}

class Face {
 public:
  ~Face() {
    if (m_face) FT_Done_Face(m_face);
    if (m_library) FT_Done_FreeType(m_library);
  }
  bool Open(const FontDescription& desc) {
    std::string path = desc.ttf;
    if (path.find('/') == std::string::npos) path = c_dejavuDir + path;
    if (FT_Init_FreeType(&m_library) != 0 || FT_New_Face(m_library, path.c_str(), 0, &m_face) != 0 ||
        FT_Set_Pixel_Sizes(m_face, 0, FT_UInt(desc.pixels)) != 0) {
      std::fprintf(stderr, "font: cannot open %s at %d pixels\n", path.c_str(), desc.pixels);
      return false;
    }
    return true;
  }
  // The character's coverage bitmap; false when the font has no glyph for it.
  bool Render(int code) {
    if (FT_Get_Char_Index(m_face, FT_ULong(code)) == 0) return false;
    return FT_Load_Char(m_face, FT_ULong(code), FT_LOAD_RENDER | FT_LOAD_NO_HINTING) == 0;
  }
  FT_GlyphSlot Slot() const { return m_face->glyph; }
  int Ascender() const { return int((m_face->size->metrics.ascender + 63) >> 6); }
  int Descender() const { return int((-m_face->size->metrics.descender + 63) >> 6); }
  int Advance() const { return int((m_face->glyph->advance.x + 32) >> 6); }

 private:
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
};

// Draws the rendered glyph with its origin at (x, baseline), clipped to the cell.
void Blit(const FT_GlyphSlot slot, qlDTFPicture& picture, int x, int baseline, int cellX0, int cellY0, int cellX1,
          int cellY1) {
  const FT_Bitmap& bm = slot->bitmap;
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned c = 0; c < bm.width; ++c) {
      const int px = x + slot->bitmap_left + int(c), py = baseline - slot->bitmap_top + int(r);
      if (px < cellX0 || px >= cellX1 || py < cellY0 || py >= cellY1) continue;
      const uint8_t coverage = bm.buffer[int(r) * bm.pitch + int(c)];
      uint32_t& dst = picture.colours[size_t(py) * size_t(picture.width) + size_t(px)];
      const uint32_t a = dst >> 24 > coverage ? dst >> 24 : coverage;
      dst = (a << 24) | 0x00FFFFFFu;
    }
}

qlDTFPicture BlankPicture(int w, int h) {
  qlDTFPicture p;
  p.width = w;
  p.height = h;
  p.colours.assign(size_t(w) * size_t(h), 0x00FFFFFFu);
  return p;
}

// The glyph atlas and the font that points into it.
bool BuildFont(const FontDescription& desc, qlxFont* font, std::string* dtf) {
  Face face;
  if (!face.Open(desc)) return false;
  qlDTFPicture picture = BlankPicture(desc.width, desc.height);
  const int ascender = face.Ascender(), lineHeight = face.Ascender() + face.Descender();
  const float w = float(desc.width), h = float(desc.height);
  int x = 1, y = 1;
  for (int code = desc.first; code <= desc.last; ++code) {
    if (!face.Render(code)) continue;
    const int cellW = face.Advance() > 0 ? face.Advance() : 1;
    if (x + cellW + 1 > desc.width) {
      x = 1;
      y += lineHeight + 1;
    }
    if (y + lineHeight + 1 > desc.height) {
      std::fprintf(stderr, "font: the atlas of %dx%d is too small at %d pixels\n", desc.width, desc.height,
                   desc.pixels);
      return false;
    }
    Blit(face.Slot(), picture, x, y + ascender, x, y, x + cellW, y + lineHeight);
    qlxFontGlyph glyph;
    glyph.a = mlVector2D(float(x) / w, (h - float(y + lineHeight)) / h);
    glyph.b = mlVector2D(float(x + cellW) / w, (h - float(y)) / h);
    glyph.value = uint16_t(face.Advance());
    if (desc.penOnBaseline) glyph.offset = mlVector2D(0.0f, float(ascender));
    font->AddGlyph(glyph, uint16_t(code));
    x += cellW + 1;
  }
  font->SetTextureName(zorString(desc.texture.c_str()));
  for (const auto& s : desc.symbols) font->AddSymbol(zorString(s.first.c_str()), uint16_t(s.second));
  // Glyphs are white with coverage in alpha: sixteen levels of it in a
  // 4-bit texture, an eighth of the 32-bit one, so that a font fits the
  // memory the race leaves for textures loaded on demand.
  picture.palette.resize(16);
  for (int i = 0; i < 16; ++i) picture.palette[size_t(i)] = uint32_t(i * 17) << 24 | 0x00FFFFFFu;
  picture.indices.resize(picture.colours.size());
  for (size_t i = 0; i < picture.colours.size(); ++i)
    picture.indices[i] = uint8_t(((picture.colours[i] >> 24) * 15 + 127) / 255);
  std::string error;
  if (!qlDTFWrite(picture, qlDTF_PS2T4, false, dtf, &error)) {
    std::fprintf(stderr, "font: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Cells of 9 x 14 from character 32, row by row, the first row at the bottom.
bool BuildConsoleTexture(const FontDescription& desc, std::string* dtf) {
  Face face;
  if (!face.Open(desc)) return false;
  const int cw = qlxConsoleFont_SGI::c_glyphWidth, ch = qlxConsoleFont_SGI::c_glyphHeight;
  const int perRow = desc.width / cw, rows = desc.height / ch;
  qlDTFPicture picture = BlankPicture(desc.width, desc.height);
  const int baseline = ch - face.Descender();
  for (int code = 32; code <= desc.last; ++code) {
    const int cell = code - 32;
    if (cell >= perRow * rows) {
      std::fprintf(stderr, "font: the console texture of %dx%d holds %d cells\n", desc.width, desc.height,
                   perRow * rows);
      return false;
    }
    if (code < desc.first || !face.Render(code)) continue;
    const int x0 = (cell % perRow) * cw, y0 = desc.height - (cell / perRow + 1) * ch;
    const int pen = x0 + (cw - face.Advance()) / 2;
    Blit(face.Slot(), picture, pen, y0 + baseline, x0, y0, x0 + cw, y0 + ch);
  }
  std::string error;
  if (!qlDTFWrite(picture, qlDTF_PS2CT32, false, dtf, &error)) {
    std::fprintf(stderr, "font: %s\n", error.c_str());
    return false;
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FontBaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int FontBuild(int argc, char** argv) {
  bool console = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--console"))
      console = true;
    else
      args.push_back(argv[i]);
  }
  if (args.size() != 2) return z8ToolUsage(argv[0]);
  const std::string& descPath = args[0];
  const std::string& out = args[1];
  std::string text;
  FontDescription desc;
  if (!z8ReadHostFile(descPath.c_str(), &text)) {
    std::fprintf(stderr, "font-build: cannot read %s\n", descPath.c_str());
    return 1;
  }
  if (!ParseDescription(text, descPath.c_str(), &desc)) return 1;
  std::string dtf;
  if (console) {
    if (!BuildConsoleTexture(desc, &dtf)) return 1;
    if (!z8WriteHostFile(out.c_str(), dtf)) {
      std::fprintf(stderr, "font-build: cannot write %s\n", out.c_str());
      return 1;
    }
    return 0;
  }
  const bool binary = z8EndsWith(out, ".qbn");
  if (!binary && !z8EndsWith(out, ".qtx")) {
    std::fprintf(stderr, "font-build: %s: the font file ends in .qbn (binary) or .qtx (text)\n", out.c_str());
    return 2;
  }
  if (desc.texture.empty()) {
    std::fprintf(stderr, "%s: needs a texture name\n", descPath.c_str());
    return 1;
  }
  qlxFont font;
  font.SetFetchTexture(false);
  if (!BuildFont(desc, &font, &dtf)) return 1;
  const std::string atlas = DirectoryOf(out) + FontBaseName(desc.texture) + ".dtf";
  if (!z8WriteHostFile(out.c_str(), qlxFontWrite(font, binary)) || !z8WriteHostFile(atlas.c_str(), dtf)) {
    std::fprintf(stderr, "font-build: cannot write %s or %s\n", out.c_str(), atlas.c_str());
    return 1;
  }
  return 0;
}

std::string Num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", double(v));
  return b;
}

int FontDump(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage(argv[0]);
  std::string bytes;
  if (!z8ReadHostFile(argv[1], &bytes)) {
    std::fprintf(stderr, "font-dump: cannot read %s\n", argv[1]);
    return 1;
  }
  qlxFont font;
  font.SetFetchTexture(false);
  const bool binary = bytes.compare(0, 4, "BREM") == 0;
  std::unique_ptr<bqStream> in;
  if (binary)
    in.reset(new bqBinaryMemoryInputStream(bytes.data(), int(bytes.size())));
  else
    in.reset(new bqTextMemoryInputStream(bytes.data(), int(bytes.size())));
  if (!qlxFontRead(&font, *in, binary)) {
    std::fprintf(stderr, "font-dump: %s is not a readable font (the game loads it as an empty font)\n", argv[1]);
    return 1;
  }
  std::printf("texture %s\n", font.GetTextureName().c_str());
  std::printf("glyphs %d max-width %s max-height %s\n", font.GetGlyphCount(), Num(font.GetMaxWidth()).c_str(),
              Num(font.GetMaxHeight()).c_str());
  for (int code = 0; code < qlxFont::c_glyphCount; ++code) {
    const qlxFontGlyph* g = font.GetGlyph(uint16_t(code));
    if (!g) continue;
    std::printf("glyph %3d  a %s %s  b %s %s  offset %s %s  value %u\n", code, Num(g->a.x).c_str(),
                Num(g->a.y).c_str(), Num(g->b.x).c_str(), Num(g->b.y).c_str(), Num(g->offset.x).c_str(),
                Num(g->offset.y).c_str(), unsigned(g->value));
  }
  for (const auto& s : font.GetSymbols()) std::printf("symbol %s %u\n", s.first.c_str(), unsigned(s.second));
  return 0;
}

// The console texture from console.font, each other description a font and its atlas.
bool BuildFonts(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string dir = std::string(sourceDir) + "/src/fonts";
  DIR* d = opendir(dir.c_str());
  if (!d) return true;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (z8EndsWith(name, ".font")) names.push_back(name);
  }
  closedir(d);
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name, stem = name.substr(0, name.size() - 5);
    std::string text, dtf;
    FontDescription desc;
    if (!z8ReadHostFile(path.c_str(), &text) || !ParseDescription(text, path.c_str(), &desc)) return false;
    if (stem == "console") {
      if (!BuildConsoleTexture(desc, &dtf) || !out.AddArchived("CONSOLE.dtf", dtf)) return false;
      continue;
    }
    if (desc.texture.empty()) {
      std::fprintf(stderr, "%s: needs a texture name\n", path.c_str());
      return false;
    }
    qlxFont font;
    font.SetFetchTexture(false);
    if (!BuildFont(desc, &font, &dtf) || !out.AddArchived(desc.texture + ".dtf", dtf) ||
        !out.AddArchived("fonts/" + stem + ".qbn", qlxFontWrite(font, true)))
      return false;
  }
  return true;
}

const z8ToolCommand s_fontBuild("font-build", "font-build [--console] DESCRIPTION OUT",
                                "rasterises a TrueType font: OUT.qbn (binary) or OUT.qtx (text) and its atlas "
                                "TEXTURE.dtf beside it; --console writes the console texture OUT (9 x 14 cells "
                                "from character 32)",
                                &FontBuild);
const z8ToolCommand s_fontDump("font-dump", "font-dump FILE", "prints a font file as the game reads it",
                               &FontDump);
const z8BuildDataStep s_fonts("fonts", &BuildFonts);

}  // namespace
