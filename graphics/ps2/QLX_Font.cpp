/*
 * Reads and writes a bitmap font as nested blocks, with one Serialise routine serving both
 * directions. On input each entry passes through AddTexture, LoadGlyph or AddSymbol, and AddGlyph
 * also tracks the largest glyph size. qlxFontRead checks the stream before a serialiser is built
 * on it, while qlxFontWrite collects the result in memory. The console font stands apart: it makes
 * its texture on first request and deletes it itself.
 */
#include "graphics/ps2/QLX_Font.h"

#include <cmath>
#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"

namespace {

// Float fields carry six decimals in a field of ten.
class PrecisionScope {
 public:
  explicit PrecisionScope(bqSerialiser& s) : m_s(s) {
    s.GetPrecision(m_width, m_decimals);
    s.SetPrecision(10, 6);
  }
  ~PrecisionScope() { m_s.SetPrecision(m_width, m_decimals); }

 private:
  bqSerialiser& m_s;
  int m_width, m_decimals;
};

// The order of the fields is the file format. The valid flag is not stored: only valid glyphs are
// written, and AddGlyph sets it on reading.
void SerialiseGlyph(bqSerialiser& s, qlxFontGlyph& g) {
  PrecisionScope precision(s);
  s.Serialise(g.a.x);
  s.Serialise(g.a.y);
  s.Serialise(g.b.x);
  s.Serialise(g.b.y);
  s.Serialise(g.offset.x);
  s.Serialise(g.offset.y);
  s.Serialise(g.value);
}

}  // namespace

qlxFont::qlxFont()
    : m_texture(nullptr), m_glyphs(c_glyphCount), m_maxHeight(0.0f), m_maxWidth(0.0f), m_fetchTexture(true) {}

qlxFont::~qlxFont() { m_texture = nullptr; }

void qlxFont::Serialise(bqSerialiser& s) {
  s.BeginBlock("FontSet");
  // Output writes this starting value; input replaces it, and the value read decides below whether
  // a symbol block is expected.
  float version = c_version;
  s.TextLabel("Version = ");
  {
    PrecisionScope precision(s);
    s.Serialise(version);
  }
  s.TextNewLine();

  s.BeginBlock("Textures");
  if (s.IsOutput()) {
    uint16_t number = 0;
    // Without a dot the whole name is kept; "menu.tex.0" becomes "menu".
    zorString name = m_textureName.substr(0, m_textureName.find('.'));
    s.Serialise(number);
    s.StringData(name);
    s.TextNewLine();
  } else {
    while (s.Good() && !s.BlockEnded()) {
      uint16_t number = 0;
      zorString name;
      s.Serialise(number);
      s.StringData(name);
      s.TextNewLine();
      // An entry cut short by a failing stream is not stored.
      if (s.Good()) AddTexture(name, number);
    }
  }
  s.EndBlock();

  s.BeginBlock("GlyphSet");
  if (s.IsOutput()) {
    for (int code = 0; code < c_glyphCount; ++code) {
      if (!m_glyphs[code].valid) continue;
      uint16_t c = uint16_t(code);
      s.Serialise(c);
      SerialiseGlyph(s, m_glyphs[code]);
      s.TextNewLine();
    }
  } else {
    while (s.Good() && !s.BlockEnded()) {
      uint16_t code = 0;
      s.Serialise(code);
      LoadGlyph(code, s);
    }
  }
  s.EndBlock();

  if (version != 1.0f) {
    s.BeginBlock("SymbolSet");
    if (s.IsOutput()) {
      for (auto& entry : m_symbols) {
        // Copied because map keys are const, while the serialiser's calls also serve input and
        // take variables they can fill.
        zorString name = entry.first;
        uint16_t code = entry.second;
        s.StringData(name);
        s.Serialise(code);
        s.TextNewLine();
      }
    } else {
      while (s.Good() && !s.BlockEnded()) {
        zorString name;
        uint16_t code = 0;
        s.StringData(name);
        s.Serialise(code);
        s.TextNewLine();
        if (s.Good()) AddSymbol(name, code);
      }
    }
    s.EndBlock();
  }
  s.EndBlock();
}

void qlxFont::AddTexture(const zorString& name, uint16_t /*number*/) {
  m_textureName = name;
  // Cleared first so that a font without an archive does not keep the texture of its previous
  // name.
  m_texture = nullptr;
  if (m_fetchTexture && qlTextureArchive::GetInstance())
    m_texture = qlTextureArchive::GetInstance()->GetTexture(name.c_str());
}

// The glyph is read in full before its code is checked, so one with code 300 is dropped without
// putting the stream out of step.
void qlxFont::LoadGlyph(uint16_t code, bqSerialiser& s) {
  qlxFontGlyph glyph;
  SerialiseGlyph(s, glyph);
  s.TextNewLine();
  if (s.Good()) AddGlyph(glyph, code);
}

void qlxFont::AddGlyph(const qlxFontGlyph& glyph, uint16_t code) {
  if (code >= c_glyphCount) return;
  qlxFontGlyph& slot = m_glyphs[code];
  slot = glyph;
  slot.valid = 1;
  // The corners may run either way, hence the absolute value: v from 0.9 to 0.8 gives a height of
  // 0.1. The maxima only grow, even when a smaller glyph replaces a larger one.
  const float h = std::fabs(glyph.b.y - glyph.a.y);
  const float w = std::fabs(glyph.b.x - glyph.a.x);
  if (h > m_maxHeight) m_maxHeight = h;
  if (w > m_maxWidth) m_maxWidth = w;
}

const qlxFontGlyph* qlxFont::GetGlyph(uint16_t code) const {
  if (code >= c_glyphCount || !m_glyphs[code].valid) return nullptr;
  return &m_glyphs[code];
}

int qlxFont::GetGlyphCount() const {
  int n = 0;
  for (const qlxFontGlyph& g : m_glyphs) n += g.valid ? 1 : 0;
  return n;
}

std::string qlxFontWrite(qlxFont& font, bool binary) {
  if (binary) {
    bqBinaryGrowingOutputStream out;
    {
      // The inner scope destroys the serialiser before the bytes are taken, so anything its
      // destructor does to the stream comes first.
      bqSerialiser s(out);
      font.Serialise(s);
    }
    return out.Bytes();
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    font.Serialise(s);
  }
  return out.Text();
}

bool qlxFontRead(qlxFont* font, bqStream& stream, bool binary) {
  if (!stream.Good() || stream.IsBinary() != binary) return false;
  if (binary) {
    // The serialiser stops the program on a stream without its header; a
    // font file that is not one reads as an empty font instead.
    const int at = stream.Tell();
    char header[4] = {0, 0, 0, 0};
    stream.SerialiseData(header, 4);
    if (!stream.Good() || std::memcmp(header, "BREM", 4) != 0) return false;
    // Back to where the header starts, since the serialiser looks for it itself.
    stream.Seek(at);
  }
  bqSerialiser s(stream);
  font->Serialise(s);
  return s.Good();
}

// ---------------------------------------------------------------- console font

int qlxConsoleFont::GetGlyphsPerTextureRow() {
  qlTexture* t = GetTexture();
  const int w = GetGlyphWidth();
  // Guards the division. A texture 256 wide with glyphs 9 wide gives 28 per row, leaving 4 columns
  // unused.
  if (!t || w <= 0 || t->GetWidth() <= 0) return 0;
  return t->GetWidth() / w;
}

void qlxConsoleFont::ReleaseTexture() {
  delete m_texture;
  m_texture = nullptr;
}

// The base destructor does not release the texture, so this class has to.
qlxConsoleFont_SGI::~qlxConsoleFont_SGI() { ReleaseTexture(); }

qlTexture* qlxConsoleFont_SGI::GetTexture() {
  if (!m_texture) m_texture = new qlTextureNative_Playstation2("ConsoleFont", "CONSOLE");
  // Tried again on each call for as long as the texture reports that it is not loaded.
  if (!m_texture->IsLoaded()) m_texture->Load();
  return m_texture;
}
