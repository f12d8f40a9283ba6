#pragma once
// A font of round sizes for text layout tests, on a 128 x 16 texture: every
// lower-case letter 5 texels wide and 8 high, 'W' 10 wide, the space 3 wide,
// 'o' drawn 1 to the right and 2 down of the cursor. Other characters have no
// glyph. The texture reaches the font through a one-texture archive.
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QLX_Font.h"

struct SizedTexture : qlTexture {
  SizedTexture(int w, int h) : qlTexture("testfont", "testfont"), width(w), height(h) {}
  int GetWidth() const override { return width; }
  int GetHeight() const override { return height; }
  int width, height;
};

struct OneTextureArchive : qlTextureArchiveSimple {
  explicit OneTextureArchive(qlTexture* t) : texture(t) {}
  qlTexture* GetTexture(const char*) override { return texture; }
  qlTexture* texture;
};

class TextFont {
 public:
  TextFont() : texture(128, 16), archive(&texture) {
    font.SetFetchTexture(true);
    font.AddTexture("testfont", 0);
    for (char c = 'a'; c <= 'z'; ++c) Add(c, 0, 5, mlVector2D());
    Add('W', 16, 10, mlVector2D());
    Add(' ', 32, 3, mlVector2D());
    Add('o', 48, 5, mlVector2D(1.0f, -2.0f));
  }
  // A glyph at texel column x of w texels, rows 4 to 12.
  void Add(char c, int x, int w, const mlVector2D& offset) {
    qlxFontGlyph g;
    g.a = mlVector2D(float(x) / 128.0f, 0.25f);
    g.b = mlVector2D(float(x + w) / 128.0f, 0.75f);
    g.offset = offset;
    font.AddGlyph(g, uint16_t(uint8_t(c)));
  }

  SizedTexture texture;
  OneTextureArchive archive;
  qlxFont font;
};
