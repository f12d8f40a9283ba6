#pragma once
// Bitmap fonts: one texture (owned by the texture archive) and up to 256
// glyph rectangles in it, indexed by 8-bit character code, read from and
// written to a "FontSet" block through the block serialiser. Texture
// coordinates run 0-1 with v measured from the bottom of the picture.
//
// Also here: the fixed-cell console font of the debug console, whose texture
// "CONSOLE" holds cells from character 32 on, row 0 at the bottom.
// Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/scene/QL_HeapObject.h"

class bqSerialiser;
class bqStream;
class qlTexture;

struct qlxFontGlyph {
  qlxFontGlyph() : valid(0), value(0) {}

  uint8_t valid;
  mlVector2D a;       // first texture corner (uA, vA)
  mlVector2D b;       // second texture corner (uB, vB)
  mlVector2D offset;  // drawing offset in pixels at size scale 1
  uint16_t value;     // kept with the glyph; drawing does not use it
};

class qlxFont : public qlSharedObject {
 public:
  static constexpr int c_glyphCount = 256;
  static constexpr float c_version = 2.0f;

  qlxFont();
  ~qlxFont() override;

  // Reads or writes the "FontSet" block. Written: version 2.0, texture 0
  // named by the texture's name cut at its first ".", the valid glyphs in
  // code order and the symbols. Read: version 1.0 has no "SymbolSet".
  void Serialise(bqSerialiser& s);

  // A later texture replaces an earlier one; with the fetch flag set the
  // texture is taken from the current texture archive.
  void AddTexture(const zorString& name, uint16_t number);
  void LoadGlyph(uint16_t code, bqSerialiser& s);
  // A code of 256 or more has no slot: the glyph is dropped.
  void AddGlyph(const qlxFontGlyph& glyph, uint16_t code);
  const qlxFontGlyph* GetGlyph(uint16_t code) const;
  void AddSymbol(const zorString& name, uint16_t code) { m_symbols[name] = code; }
  float GetMaxHeight() const { return m_maxHeight; }
  float GetMaxWidth() const { return m_maxWidth; }
  void DeleteTexture() { m_texture = nullptr; }

  qlTexture* GetTexture() const { return m_texture; }
  const zorString& GetTextureName() const { return m_textureName; }
  void SetTextureName(const zorString& name) { m_textureName = name; }
  const std::map<zorString, uint16_t>& GetSymbols() const { return m_symbols; }
  void SetFetchTexture(bool fetch) { m_fetchTexture = fetch; }
  int GetGlyphCount() const;

 private:
  qlxFont(const qlxFont&) = delete;
  qlxFont& operator=(const qlxFont&) = delete;

  zorString m_textureName;
  qlTexture* m_texture;  // not owned
  std::vector<qlxFontGlyph> m_glyphs;
  std::map<zorString, uint16_t> m_symbols;
  float m_maxHeight;
  float m_maxWidth;
  bool m_fetchTexture;
};

// Reads a font file's bytes: binary ("BREM") or text by `binary`. False, with
// the font left as it was made (empty), when the stream is not readable or
// the block does not read through; the caller keeps the font either way.
bool qlxFontRead(qlxFont* font, bqStream& stream, bool binary);
// A font file's bytes, binary ("BREM") or text.
std::string qlxFontWrite(qlxFont& font, bool binary);

class qlxConsoleFont {
 public:
  qlxConsoleFont() : m_texture(nullptr) {}
  virtual ~qlxConsoleFont() {}
  virtual int GetGlyphWidth() const = 0;
  virtual int GetGlyphHeight() const = 0;
  // Texture width / glyph width (0 without a texture).
  virtual int GetGlyphsPerTextureRow();
  virtual qlTexture* GetTexture() { return m_texture; }
  virtual void ReleaseTexture();

 protected:
  qlTexture* m_texture;  // owned
};

class qlxConsoleFont_SGI : public qlxConsoleFont {
 public:
  static constexpr int c_glyphWidth = 9;
  static constexpr int c_glyphHeight = 14;

  ~qlxConsoleFont_SGI() override;
  int GetGlyphWidth() const override { return c_glyphWidth; }
  int GetGlyphHeight() const override { return c_glyphHeight; }
  // On first use makes the console texture ("ConsoleFont", file "CONSOLE")
  // and loads it.
  qlTexture* GetTexture() override;
};
