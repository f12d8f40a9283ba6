#include "environment/RE_CarEffectsTextures.h"

#include "racerender/RE_TextureArchive.h"

qlTexture* reFetchEffectsTexture(const char* name, int textureClass) {
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (!archive) return nullptr;
  const reTextureArchiveDirectoryContext directory("effects/PS2");
  const reTextureArchive::TextureClass previous = archive->GetClassForNewTextures();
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
