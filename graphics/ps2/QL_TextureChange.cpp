/*
 * Keeps the texture registers of the two GS contexts in step with the texture, blend function and
 * filter setting chosen for each. UseTexture gets a TEX0 value from MakeTEX0, appends its own
 * packet to the display list and then reports the written values to the render device.
 * ContextChange, SetTextureBlend and SetBilinear start from the device's register value instead
 * and send it back through SetGSRegister. A blend function is remembered per context and goes into
 * the TEX0 of the next texture used there. One alpha expansion state serves both contexts, because
 * the GS has a single TEXA register.
 */
#include "graphics/ps2/QL_TextureChange.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_PS2DisplayList.h"

namespace {
constexpr uint64_t c_changeTEX1_1 = 0x14;
// TA0 fills the low byte; TA1 starts at bit 32 and is fixed at 0x80.
constexpr uint64_t TEXA(uint64_t ta0) { return ta0 | (0x80ull << 32); }
}  // namespace

qlTextureChange::qlTextureChange()
    : m_alphaExpansionState(0), m_texture{nullptr, nullptr}, m_bilinear{true, true}, m_textureFunction{0, 0} {}

int qlTextureChange::Context(int context) {
  if (context < 0 || context > 1) zorFATAL("qlTextureChange -- GS context %d out of range", context);
  return context;
}

uint64_t qlTextureChange::MakeTEX0(const qlTextureNative_Playstation2* t, int textureFunction) {
  const uint64_t fmt = uint64_t(t->GetGSFormat());
  const int renderWidth = t->GetRenderWidth();
  // TBW counts units of 64 pixels, and the 8-bit and 4-bit formats need an even count: a width of
  // 64 gives 2 * (191 / 128) = 2 for them but 127 / 64 = 1 for the others.
  const uint64_t tbw = (fmt == qlPSMT8 || fmt == qlPSMT4) ? 2 * ((renderWidth + 127) / 128) : (renderWidth + 63) / 64;
  const qlPS2ConverterData& d = t->GetConverterData();
  uint64_t v = uint64_t(t->MipMapGSMemAddr(0) & 0x3FFF) | (tbw & 0x3F) << 14 | (fmt & 0x3F) << 20 |
               uint64_t(d.widthExponent & 0xF) << 26 | uint64_t(d.heightExponent & 0xF) << 30 | 1ull << 34 |
               uint64_t(textureFunction & 3) << 35;
  if (t->HasOption(qlTexture::Indexed)) {
    v |= uint64_t(t->PaletteGSMemAddr(t->GetActivePalette()) & 0x3FFF) << 37;
    v |= uint64_t(t->HasOption(qlTexture::LightRenderSettings) ? 15 : 0) << 56;
    // CLD = 1: writing this TEX0 also loads the palette from CBP into the CLUT buffer.
    v |= 1ull << 61;
  }
  return v;
}

void qlTextureChange::UseTexture(qlTextureNative_Playstation2* texture, int context) {
  const int c = Context(context);
  m_texture[c] = texture;
  // Null is recorded, but the registers keep the previous texture.
  if (!texture) return;
  const int fmt = texture->GetGSFormat();
  bool writeTexa = false;
  // TEXA is written only when the format needs the other TA0; formats outside these two cases
  // leave it as it is.
  if ((fmt == qlPSMCT16 || fmt == qlPSMCT16S) && m_alphaExpansionState == 1) {
    m_alphaExpansionState = 0;
    writeTexa = true;
  } else if (fmt == qlPSMCT24 && m_alphaExpansionState == 0) {
    m_alphaExpansionState = 1;
    writeTexa = true;
  }
  const uint64_t tex0 = MakeTEX0(texture, m_textureFunction[c]);
  const uint64_t texa = TEXA(m_alphaExpansionState ? 0x80 : 0);
  const uint32_t n = writeTexa ? 3 : 2;
  // Two quadwords come on top of the n registers: the DMA tag with its VIF DIRECT code, and the
  // GIF tag. With TEXA that is 5 quadwords, or 20 words.
  uint32_t* q = qlPS2Internal_AppendToDisplayList(int(n) + 2);
  qlPS2PacketWriter out(q, q + 4 * (n + 2));
  const char* who = "qlTextureChange::UseTexture()";
  out.Quadword(0x10000000u | (n + 1), 0, 0, 0x50000000u | (n + 1), who);
  out.AddressData(uint64_t(n) | 1ull << 15 | 1ull << 60, 0xE, who);
  out.AddressData(0, qlGS_TEXFLUSH, who);
  out.AddressData(tex0, qlGS_TEX0_1 + uint64_t(c), who);
  if (writeTexa) out.AddressData(texa, qlGS_TEXA, who);
  qlRenderDevice_PlayStation2::ReportGSRegisterChange(qlGS_TEXFLUSH, 0);
  qlRenderDevice_PlayStation2::ReportGSRegisterChange(qlGS_TEX0_1 + uint64_t(c), tex0);
  if (writeTexa) qlRenderDevice_PlayStation2::ReportGSRegisterChange(qlGS_TEXA, texa);
}

void qlTextureChange::ContextChange(int context) {
  const uint64_t reg = qlGS_TEX0_1 + uint64_t(Context(context));
  qlRenderDevice_PlayStation2::SetGSRegister(reg, qlRenderDevice_PlayStation2::GetGSRegister(reg));
}

void qlTextureChange::SetTextureBlend(int function, int context) {
  const int c = Context(context);
  if (m_textureFunction[c] == function) return;
  m_textureFunction[c] = function;
  const uint64_t reg = qlGS_TEX0_1 + uint64_t(c);
  // Only the TFX field, bits 35 and 36, changes, so the texture address and palette in TEX0
  // survive.
  const uint64_t v = (qlRenderDevice_PlayStation2::GetGSRegister(reg) & ~(3ull << 35)) | uint64_t(function & 3) << 35;
  qlRenderDevice_PlayStation2::SetGSRegister(reg, v);
}

void qlTextureChange::SetBilinear(bool on, int context) {
  const int c = Context(context);
  const uint64_t reg = c_changeTEX1_1 + uint64_t(c);
  uint64_t v = qlRenderDevice_PlayStation2::GetGSRegister(reg) & ~(0xFull << 5);
  if (on) v |= 1ull << 5 | 2ull << 6;
  qlRenderDevice_PlayStation2::SetGSRegister(reg, v);
  m_bilinear[c] = on;
}
