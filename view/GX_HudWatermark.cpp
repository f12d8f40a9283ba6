/*
 * Fetches the logo once, on construction, and draws it at its own pixel size, untinted; with no
 * picture, Render draws nothing.
 */
#include "view/GX_HudWatermark.h"

#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "racerender/RE_TextureArchive.h"

gxHudComponent_QRVRacingWatermark::gxHudComponent_QRVRacingWatermark() : m_texture(nullptr) {
  if (reTextureArchive* archive = reTextureArchive::s_instance) {
    const reTextureArchive::TextureClass saved = archive->GetClassForNewTextures();
    archive->SetClassForNewTextures(reTextureArchive::TextureClass(6));
    m_texture = archive->GetTexture("hud/wmark");
    // The class is a setting of the shared archive, so it is put back for whatever texture is
    // requested next.
    archive->SetClassForNewTextures(saved);
  }
}

void gxHudComponent_QRVRacingWatermark::Render() {
  if (!m_texture) return;
  gxHudRenderStates states;
  qlImmediate::SetTexture(m_texture);
  qlImmediate::SetBlendMode(qlImmediate::BlendMode_Transparent);
  // Up from its position, the picture's first row at the top.
  gxHudRenderRect(m_position.x, m_position.y - float(m_texture->GetHeight()),
                  m_position.x + float(m_texture->GetWidth()), m_position.y, 0xFFFFFFFFu);
}
