/*
 * Draws a background picture cut into six textures. Moving in loads the tiles and lays out their
 * rectangles, Render draws them in order, and going inactive unloads them. The tile pointers
 * change only when the zdItem call of the same name returns true, so a repeated load or unload
 * that the base turns down leaves them alone.
 */
#include "ui/UI_ItemBGImage.h"

#include <cstdio>

#include "datadict/TJ_Data.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "ui/ZD_Factory.h"

const char* const uiItemBGImage::Type = "UIItemBGImage";

void AddFactoryMethod_uiItemBGImage(zdFactory<zdItem>& factory) { zdAddFactoryMethod<uiItemBGImage>(factory); }

uiItemBGImage::uiItemBGImage() {
  for (int i = 0; i < c_tileCount; ++i) {
    m_tiles[i] = nullptr;
    for (qlScreenVertex& v : m_corners[i]) {
      v.x = v.y = v.u = v.v = 0.0f;
      v.colour = 0xFF000000u;
    }
  }
}

uiItemBGImage::~uiItemBGImage() {}

void uiItemBGImage::GetVersion(zorString& version) const {
  zdItem::GetVersion(version);
  addVersionNumberToString(version, 1);
}

bool uiItemBGImage::serialiseCheck(zorString& version) {
  // The item's own number is tested before the base's, the reverse of the order in which
  // GetVersion adds them.
  return serialiseCheckTest(version, 1) && zdItem::serialiseCheck(version);
}

void uiItemBGImage::TrumelToZandor() {
  zdItem::TrumelToZandor();
  m_textureFilename = GetTjData(m_tjObject, "m_textureFilename").GetDataString();
}

void uiItemBGImage::serialiseData(bqSerialiser& s) {
  zdItem::serialiseData(s);
  s.StringData(m_textureFilename);
  s.TextNewLine();
}

void uiItemBGImage::LoadTiles() {
  // An item with a parent screen uses that screen's archive, and a null one there is fatal; the
  // global archive serves only an item without a screen.
  qlTextureArchive* archive = m_parentScreen ? m_parentScreen->GetTextureArchive() : qlTextureArchive::GetInstance();
  if (!archive) zorFATAL("uiItemBGImage::loadImage -- Invalid texture archive.");
  const reGlobalSettings* settings = reGlobalSettings::GetInstance();
  const bool pushed = !(settings && settings->m_isUsingDataArchive);
  // The Pop after the loop must match this Push, so both depend on the same saved flag.
  if (pushed) bqDirectory::Push(zorString("ui/bgimages"));
  for (int i = 0; i < c_tileCount; ++i) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "_%02d", i);
    zorString name = m_textureFilename;
    name += suffix;
    m_tiles[i] = archive->GetTexture(name.c_str());
    // A null tile is let through; only a texture that came back without a height is fatal.
    if (m_tiles[i] && m_tiles[i]->GetHeight() <= 0) zorFATAL("Texture load failed\n");
  }
  if (pushed) bqDirectory::Pop();
}

bool uiItemBGImage::LoadResources() {
  if (!zdItem::LoadResources()) return false;
  LoadTiles();
  return true;
}

bool uiItemBGImage::UnloadResources() {
  if (!zdItem::UnloadResources()) return false;
  for (qlTexture*& t : m_tiles) t = nullptr;
  return true;
}

void uiItemBGImage::ExecTransition_MoveIn() {
  LoadResources();
  for (int i = 0; i < c_tileCount; ++i) {
    // Remainder and integer division pick the cell: tile 4 gets column 1 and row 1, so it spans
    // 256 to 512 on both axes.
    const float column = float(i % 3), row = float(i / 3);
    qlScreenVertex& a = m_corners[i][0];
    qlScreenVertex& b = m_corners[i][1];
    a.x = c_tileSize * column;
    a.y = c_tileSize * row;
    a.u = a.v = 0.0f;
    b.x = c_tileSize * (column + 1.0f);
    b.y = c_tileSize * (row + 1.0f);
    b.u = b.v = 1.0f;
    a.colour = b.colour = 0xFFFFFFFFu;
  }
}

void uiItemBGImage::ExecTransition_Inactive() { UnloadResources(); }

void uiItemBGImage::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  device->SetRenderState(static_cast<qlRenderState>(6), 3);
  device->SetRenderState(static_cast<qlRenderState>(7), 1);
  for (int i = 0; i < c_tileCount; ++i) {
    device->SetTexture(0, m_tiles[i]);
    device->RenderRect(m_corners[i][0], m_corners[i][1]);
  }
  device->SetRenderState(static_cast<qlRenderState>(6), 0);
}
