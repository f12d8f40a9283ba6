/*
 * Gets textures for the car effects out of the texture archive and wraps a texture in a render
 * state block. The two fetches change settings of the shared archive while they look a name up and
 * then put them back, so neither may be interrupted by another load.
 */
#include "environment/RE_CarEffectsTextures.h"

#include "graphics/assets/QL_Material.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_TextureArchive.h"

qlTexture* reFetchEffectsTexture(const char* name, int textureClass) {
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (!archive) return nullptr;
  const reTextureArchiveDirectoryContext directory("effects/PS2");
  const reTextureArchive::TextureClass previous = archive->GetClassForNewTextures();
  // The directory goes back when its local object leaves scope, but the class is put back by hand:
  // an early return added between here and the second switch would leave later textures in this
  // class.
  archive->SetClassForNewTextures(static_cast<reTextureArchive::TextureClass>(textureClass));
  qlTexture* texture = archive->GetTexture(name);
  archive->SetClassForNewTextures(previous);
  return texture;
}

qlTexture* reFetchTextureInClass(const char* name, int textureClass) {
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (!archive) return nullptr;
  const reTextureArchive::TextureClass previous = archive->GetClassForNewTextures();
  archive->SetClassForNewTextures(static_cast<reTextureArchive::TextureClass>(textureClass));
  qlTexture* texture = archive->GetTexture(name);
  archive->SetClassForNewTextures(previous);
  return texture;
}

reRenderStateBlock* reBuildEffectsBlock(const qlTexture* texture, int pixelBlend) {
  reRenderStateBlockBuilder builder;
  builder.QuickSetup(texture, qlMaterial(qlColor(1.0f, 1.0f, 1.0f, 1.0f), 0xFF000000u),
                     static_cast<qlPixelBlendMode>(pixelBlend), static_cast<qlTextureFilterMode>(1),
                     static_cast<qlTextureBlendMode>(2), true, true);
  return builder.Build();
}
