#pragma once
// qlRenderStatePackedGroup: six render-state choices packed into one word
// from the least significant bit: pixel blend (5 bits), texture blend (4),
// texture clamp (3), texture flip (3), texture filter (2), cull mode (3);
// bits 20-31 unused. A field keeps the low bits of what is stored and reads
// back sign-extended (so 20 stored as pixel blend reads -12). Explicit shifts,
// no compiler bit fields, so the word is the same on every compiler.
//
// qlRenderStateManager chooses a default pixel blend for a texture and a
// material, and applies a group to the current render device.
#include <cstdint>

class bqSerialiser;
class qlMaterial;
class qlTexture;

enum qlPixelBlendMode : int {
  qlPixelBlendMode_Opaque = 0,
  qlPixelBlendMode_AlphaBlend = 2,
  qlPixelBlendMode_Additive = 4,
  qlPixelBlendMode_AlphaCutOut = 6,
  qlPixelBlendMode_ConstantBlend = 13,
};

enum qlTextureBlendMode : int {
  qlTextureBlendMode_Modulate = 0,
  qlTextureBlendMode_Decal = 1,
  qlTextureBlendMode_Highlight2 = 4,
};

enum qlTextureFilterMode : int {};

class qlRenderStatePackedGroup {
 public:
  qlRenderStatePackedGroup() : m_bits(0) {}

  qlPixelBlendMode GetPixelBlendMode() const { return static_cast<qlPixelBlendMode>(Get(0, 5)); }
  void SetPixelBlendMode(qlPixelBlendMode mode) { Set(0, 5, mode); }
  qlTextureBlendMode GetTextureBlendMode() const { return static_cast<qlTextureBlendMode>(Get(5, 4)); }
  void SetTextureBlendMode(qlTextureBlendMode mode) { Set(5, 4, mode); }
  int GetTextureClampMode() const { return Get(9, 3); }
  void SetTextureClampMode(int mode) { Set(9, 3, mode); }
  int GetTextureFlipMode() const { return Get(12, 3); }
  void SetTextureFlipMode(int mode) { Set(12, 3, mode); }
  qlTextureFilterMode GetTextureFilterMode() const { return static_cast<qlTextureFilterMode>(Get(15, 2)); }
  void SetTextureFilterMode(qlTextureFilterMode mode) { Set(15, 2, mode); }
  int GetCullMode() const { return Get(17, 3); }
  void SetCullMode(int mode) { Set(17, 3, mode); }

  uint32_t GetPackedWord() const { return m_bits; }

  // The "RenderStateGroup" block, version 2 (version-1 data has no filter).
  void Serialise(bqSerialiser& s);

 private:
  int Get(int shift, int width) const {
    const uint32_t field = (m_bits >> shift) & ((1u << width) - 1u);
    const uint32_t sign = 1u << (width - 1);
    return static_cast<int>(field ^ sign) - static_cast<int>(sign);
  }
  void Set(int shift, int width, int value) {
    const uint32_t mask = ((1u << width) - 1u) << shift;
    m_bits = (m_bits & ~mask) | ((static_cast<uint32_t>(value) << shift) & mask);
  }

  uint32_t m_bits;
};

// Pixel blend, texture blend and texture clamp take part; the rest do not.
bool operator==(const qlRenderStatePackedGroup& a, const qlRenderStatePackedGroup& b);
bool operator!=(const qlRenderStatePackedGroup& a, const qlRenderStatePackedGroup& b);

class qlRenderStateManager {
 public:
  static const qlRenderStatePackedGroup s_defaultRenderState;

  // 0 opaque, 2 blended, 6 alpha cut-out; either pointer may be null.
  static qlPixelBlendMode GetDefaultPixelBlend(const qlTexture* texture, const qlMaterial* material);
  // Render states 8, 4 and 6 of the current device from the group.
  static void ApplyStateGroup(const qlRenderStatePackedGroup& group);
};
