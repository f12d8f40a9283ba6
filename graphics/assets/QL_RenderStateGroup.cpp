/*
 * Saves and loads a packed render-state group, picks a default pixel blend from a texture's alpha
 * and a material's opacity, and sends a group to the device through its hook. Equality and
 * ApplyStateGroup look at the same three fields, so groups that compare equal set the device
 * alike.
 */
#include "graphics/assets/QL_RenderStateGroup.h"

#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QL_AssetDevice.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

const qlRenderStatePackedGroup qlRenderStateManager::s_defaultRenderState;

bool operator==(const qlRenderStatePackedGroup& a, const qlRenderStatePackedGroup& b) {
  return a.GetPixelBlendMode() == b.GetPixelBlendMode() && a.GetTextureBlendMode() == b.GetTextureBlendMode() &&
         a.GetTextureClampMode() == b.GetTextureClampMode();
}

bool operator!=(const qlRenderStatePackedGroup& a, const qlRenderStatePackedGroup& b) { return !(a == b); }

void qlRenderStatePackedGroup::Serialise(bqSerialiser& s) {
  struct Field {
    const char* key;
    int shift;
    int width;
  };
  // Rows stand in stream order, and their shifts and widths must match the class accessors. Shift
  // 15 is the texture filter, which keeps its current value when version 1 is read. Values travel
  // sign-extended: a pixel blend stored as 20 is written as -12, and Set masks that back to the
  // same five bits.
  static const Field c_fields[] = {{"PixelBlend", 0, 5},   {"TextureBlend", 5, 4},  {"TextureClamp", 9, 3},
                                   {"TextureFlip", 12, 3}, {"TextureFilter", 15, 2}, {"CullMode", 17, 3}};
  s.BeginBlock("RenderStateGroup");
  const int version = qlSerialiseVersion(s, 2, qlVersionCompatibility_Backward);
  for (const Field& f : c_fields) {
    if (f.shift == 15 && version < 2) continue;
    int value = Get(f.shift, f.width);
    qlSerialise(s, value, f.key);
    Set(f.shift, f.width, value);
  }
  s.EndBlock(c_defaultComment);
}

qlPixelBlendMode qlRenderStateManager::GetDefaultPixelBlend(const qlTexture* texture, const qlMaterial* material) {
  qlPixelBlendMode mode = qlPixelBlendMode_Opaque;
  if (texture) {
    if (texture->HasOption(qlTexture::FileOpacity)) {
      if (!texture->HasOption(qlTexture::Opaque))
        mode = texture->HasOption(qlTexture::AlphaThreshold) ? qlPixelBlendMode_AlphaCutOut : qlPixelBlendMode_AlphaBlend;
    } else {
      const int alphaBits = texture->GetPixelFormat().alpha.bits;
      if (alphaBits == 1)
        mode = qlPixelBlendMode_AlphaCutOut;
      else if (alphaBits >= 2)
        mode = qlPixelBlendMode_AlphaBlend;
    }
  }
  // The material counts only while the texture has left the mode opaque: at opacity 0.5 a cut-out
  // texture stays 6, but an opaque or null one becomes 2.
  if (mode == qlPixelBlendMode_Opaque && material && material->GetOpacity() < 1.0f) mode = qlPixelBlendMode_AlphaBlend;
  return mode;
}

void qlRenderStateManager::ApplyStateGroup(const qlRenderStatePackedGroup& group) {
  if (!g_qlAssetDeviceHooks.setRenderState) return;
  g_qlAssetDeviceHooks.setRenderState(8, group.GetPixelBlendMode());
  g_qlAssetDeviceHooks.setRenderState(4, group.GetTextureBlendMode());
  g_qlAssetDeviceHooks.setRenderState(6, group.GetTextureClampMode());
}
