#pragma once
// A texture of the effects folder fetched with the archive's model-texture
// directory set to "effects/PS2" and the given class switched in, both
// restored afterwards. Null without an archive. Loading time only.
class qlTexture;

qlTexture* reFetchEffectsTexture(const char* name, int textureClass);
// The race scene's own texture class switched in for a name with its folder.
qlTexture* reFetchTextureInClass(const char* name, int textureClass);

class reRenderStateBlock;
// A block of the texture with a white material, the pixel blend given,
// filter 1, texture blend 2, depth test and write on; owned by the caller.
// Built without touching the device.
reRenderStateBlock* reBuildEffectsBlock(const qlTexture* texture, int pixelBlend);
