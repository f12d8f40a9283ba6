#pragma once
// What the interface benchmarks draw into: a 640 x 448 device that only
// counts the shapes handed to it, a texture of a given size that holds no
// texels, and a font whose printable glyphs are w x h texels of one such
// 512 x 256 texture.
#include <cstdint>

#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QL_RenderDevice.h"

class bmCountingDevice : public qlRenderDeviceBase {
 public:
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo m;
    m.width = 640;
    m.height = 448;
    return m;
  }
  void GetViewport(qlDeviceViewport& v) override { v = m_viewport; }
  void SetViewport(const qlDeviceViewport& v) override { m_viewport = v; }
  void RenderTriangle2D(const qlScreenVertex&, const qlScreenVertex&, const qlScreenVertex&) override { ++m_drawn; }
  void RenderRect(const qlScreenVertex&, const qlScreenVertex&) override { ++m_drawn; }
  void RenderPrimitive(qlRenderPrimitiveType, const qlPrimitiveVertex*, int count) override { m_drawn += count; }
  qlDeviceViewport m_viewport;
  long m_drawn = 0;
};

class bmSizedTexture : public qlTexture {
 public:
  bmSizedTexture(int w, int h) : qlTexture("bench", "bench"), m_w(w), m_h(h) {}
  int GetWidth() const override { return m_w; }
  int GetHeight() const override { return m_h; }
  int m_w, m_h;
};

inline void bmFontOnTexture(qlxFont* font, qlTexture* texture, int w, int h) {
  struct Archive : qlTextureArchiveSimple {
    explicit Archive(qlTexture* t) : texture(t) {}
    qlTexture* GetTexture(const char*) override { return texture; }
    qlTexture* texture;
  } archive(texture);
  font->SetFetchTexture(true);
  font->AddTexture("bench", 0);
  for (int c = 32; c < 127; ++c) {
    qlxFontGlyph g;
    g.valid = 1;
    const int x = ((c - 32) % 16) * 32, y = ((c - 32) / 16) * 40;
    g.a = mlVector2D(float(x) / 512.0f, float(y) / 256.0f);
    g.b = mlVector2D(float(x + w) / 512.0f, float(y + h) / 256.0f);
    font->AddGlyph(g, uint16_t(c));
  }
}
