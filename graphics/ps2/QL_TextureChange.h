#pragma once
// qlTextureChange: the render device's record of the texture registers of
// its two GS drawing contexts. UseTexture writes the registers that select a
// resident texture (TEXFLUSH, TEX0 and, when the alpha expansion must
// change, TEXA) at the display-list cursor; the others rewrite shadowed
// values with SetGSRegister. Main thread only.
#include <cstdint>

#include "graphics/ps2/QL_RenderDevice_Playstation2.h"

class qlTextureNative_Playstation2;

class qlTextureChange : public qlTextureChangeRecord {
 public:
  qlTextureChange();

  // context 0 or 1 (GS context 1 or 2).
  void UseTexture(qlTextureNative_Playstation2* texture, int context);
  void ContextChange(int context) override;
  void SetTextureBlend(int function, int context) override;
  void SetBilinear(bool on, int context) override;
  // SetAlphaEnv wrote TEXA with TA0 = 0.
  void ResetAlphaExpansion() override { m_alphaExpansionState = 0; }

  int GetAlphaExpansionState() const { return m_alphaExpansionState; }
  qlTextureNative_Playstation2* GetTexture(int context) const { return m_texture[Context(context)]; }
  bool GetBilinear(int context) const { return m_bilinear[Context(context)]; }
  int GetTextureFunction(int context) const { return m_textureFunction[Context(context)]; }

  // TEX0 of a resident texture, with the texture function given.
  static uint64_t MakeTEX0(const qlTextureNative_Playstation2* texture, int textureFunction);

 private:
  static int Context(int context);

  int32_t m_alphaExpansionState;  // 0: TA0 = 0 (16-bit), 1: TA0 = 0x80 (24-bit)
  qlTextureNative_Playstation2* m_texture[2];
  bool m_bilinear[2];
  int32_t m_textureFunction[2];
};
