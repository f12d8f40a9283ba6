// The console device's loose primitives: model-space vertex arrays through a
// temporary VU1 client and the active shaders, screen-space lines,
// triangles, sprites and rectangles written straight into the display list
// for GIF path 2, the software line clipper, and viewport clears.
//
// Every packet is sized before it is built: the room is taken from the
// display list first (the overflow error when it is not there), so the
// packet builder never writes past the list.
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "platform/graph/libvifpk.h"

// Draws small vertex batches by one of three routes picked in RenderPrimitive: a packet built for
// the GIF, a temporary microcode client, or lines clipped on the CPU. The CPU lines pass from
// RenderLinePrimitives through the matrix and the clipper to RenderLine, which hands two screen
// vertices back to RenderPrimitive as type 11. The textured packet writers share g_stShareU and
// g_stShareV, so TakeStageShare has to run before they make an ST value. The 2D shapes take their
// depth from g_depthConstant and not from the vertex, which ClearViewport relies on when it draws
// its rectangle at depth 0.
bool g_hackDisableClear = false;
// While this is true RenderLinePrimitives skips the matrix refresh, so g_modelToDeviceClipSpace
// must already be current for the whole batch.
bool g_wireframeBatchInProgress = false;
// Scales the depth of projected lines. Larger depths are nearer, so a line at depth 1000000 goes
// out at about 1010000 and wins over a surface it lies on.
float g_qlPS2Internal_wireframeBias = 1.01f;

namespace {

constexpr uint64_t c_regPRIM = 0x0, c_regRGBAQ = 0x1, c_regST = 0x2, c_regUV = 0x3, c_regXYZ2 = 0x5;
constexpr uint64_t c_regList = 1;  // GIF FLG

// Upper and lower fields of a REGLIST tag: bit 15 is EOP, the register count goes in the top four
// bits. NLOOP stays 0 here and is filled in when the packet library closes the tag. A count of 16
// would shift out of the word, so nreg stays at 15 or below.
uint64_t RegListTag(int nreg) { return 1ull << 15 | c_regList << 58 | uint64_t(nreg) << 60; }

uint32_t PrimitiveFloatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
// RGBAQ carries Q in its upper 32 bits. Q of 1.0 makes the GS's division of S and T by Q leave
// them unchanged, so it is or'ed into each colour.
const uint64_t c_q1 = uint64_t(PrimitiveFloatBits(1.0f)) << 32;

// Maps 0-255 onto 0-128: 255 gives 127 + 1 = 128, 128 gives 64 + 1 = 65, 127 gives 63 and 0 stays
// 0. The second term is what lets full intensity reach 0x80 instead of 0x7F.
uint32_t PrimitiveChannel(uint32_t c) { return (c >> 1) + (c >> 7); }

// Packed ARGB to the GS's RGBA order with 0x80 as full intensity.
uint32_t ConvertColour(uint32_t argb) {
  const uint32_t a = PrimitiveChannel(argb >> 24), r = PrimitiveChannel(argb >> 16 & 0xFF), g = PrimitiveChannel(argb >> 8 & 0xFF),
                 b = PrimitiveChannel(argb & 0xFF);
  return r | g << 8 | b << 16 | a << 24;
}
// Untextured rectangles keep full colour: only the alpha is halved.
uint32_t ConvertAlphaOnly(uint32_t argb) {
  // Without a texture the GS writes the vertex colour as it is, while texture modulation treats
  // 0x80 as one. 0xFF204060 becomes 0x80604020: red moves to the low byte and alpha 0xFF becomes
  // 0x80.
  return (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16 | PrimitiveChannel(argb >> 24) << 24;
}

uint64_t XYZ(float x, float y) {
  return uint64_t(uint32_t(qlPS2_ConvertScreenXToNative(x)) & 0xFFFF) |
         uint64_t(uint32_t(qlPS2_ConvertScreenYToNative(y)) & 0xFFFF) << 16 | uint64_t(uint32_t(g_depthConstant)) << 32;
}
// The part of its GS texture the bound picture fills (a picture whose sides
// are not powers of two sits in the corner of the next larger texture): the
// screen primitives' 0-1 coordinates span the picture, the GS's its texture.
float g_stShareU = 1.0f, g_stShareV = 1.0f;
uint64_t PrimitiveST(float u, float v) {
  return uint64_t(PrimitiveFloatBits(u * g_stShareU)) | uint64_t(PrimitiveFloatBits(v * g_stShareV)) << 32;
}

// A packet in room already taken from the display list: the cursor moves to
// its end, which must lie within the room.
class ListPacket {
 public:
  // The cursor is put back to the start of the room and stays there until Close, which then sets
  // it to this packet's end. Nothing else may be added to the list in between. The limit is in
  // 32-bit words, four to a quadword.
  explicit ListPacket(int maxQuadwords) {
    m_start = qlPS2Internal_AppendToDisplayList(maxQuadwords);
    m_limit = m_start + 4 * maxQuadwords;
    currentVU1Task = m_start;
    sceVif1PkInit(&packet, m_start);
    sceVif1PkReset(&packet);
  }
  // Has to be called by hand, as there is no destructor to do it. Until then the cursor does not
  // cover the packet.
  void Close() {
    uint32_t* end = sceVif1PkTerminate(&packet);
    if (end > m_limit) zorFATAL("qlRenderDevice_PlayStation2 -- primitive packet overran its room");
    currentVU1Task = end;
  }
  sceVif1Packet packet;

 private:
  uint32_t* m_start;
  uint32_t* m_limit;
};

bool StageIsUntextured(qlRenderDeviceBase* device) {
  return device->GetTexture(qlPS2RenderDeviceInternalState::s_currentTextureStage) == nullptr;
}

// With no texture bound, or one of another class, the cast gives null and the shares go back to 1,
// so a previous picture's share cannot leak into this draw.
void TakeStageShare(qlRenderDeviceBase* device) {
  const qlTextureNative_Playstation2* t = dynamic_cast<const qlTextureNative_Playstation2*>(
      device->GetTexture(qlPS2RenderDeviceInternalState::s_currentTextureStage));
  g_stShareU = t ? t->GetConverterData().shareU : 1.0f;
  g_stShareV = t ? t->GetConverterData().shareV : 1.0f;
}

}  // namespace

// ---------------------------------------------------------------- bulk vertex copy

void qlPS2Internal_CopyPrimitiveVertexArrayToDMA_Textured(sceVif1Packet* packet, const qlPrimitiveVertex* v, int count) {
  if (count < 1) zorFATAL("qlPS2Internal_CopyPrimitiveVertexArrayToDMA_Textured() -- %d vertices", count);
  for (int i = 0; i < count; ++i) {
    // The added 786432 fixes the float's exponent: its low 16 mantissa bits
    // are then the 12.4 fixed-point coordinate.
    const uint32_t x = PrimitiveFloatBits(v[i].x + g_renderPrimitiveOffsetX_snap) & 0xFFFF;
    const uint32_t y = PrimitiveFloatBits(v[i].y + g_renderPrimitiveOffsetY_snap) & 0xFFFF;
    // Three 64-bit values per vertex in the order ST, RGBAQ, XYZ2. XYZ2 comes last because writing
    // it issues the vertex with the ST and colour set just before.
    sceVif1PkAddGsData(packet, PrimitiveST(v[i].u, v[i].v));
    sceVif1PkAddGsData(packet, ConvertColour(v[i].colour) | c_q1);
    sceVif1PkAddGsData(packet, uint64_t(x) | uint64_t(y) << 16 | uint64_t(uint32_t(int(v[i].z))) << 32);
  }
}

// ---------------------------------------------------------------- model-space and screen-space primitives

void qlRenderDevice_PlayStation2::RenderPrimitive(qlRenderPrimitiveType type, const qlPrimitiveVertex* v, int count) {
  const int t = int(type);
  // Type 5, types outside 0-11 and empty arrays are dropped here, before any state or shader is
  // touched.
  if (t == 5 || t >= 12 || t < 0 || count <= 0) return;
  if (t == 7) {
    RenderScreenSprites(v, count);
    return;
  }
  if (t == 10 || t == 11) {
    TakeStageShare(this);
    // Three 64-bit registers per vertex, two to a quadword, rounded up, plus 8 for tags and
    // padding. Three vertices make 9 registers, so 5 + 8 = 13 quadwords.
    ListPacket p(8 + (3 * count + 1) / 2);
    qlPacketMakerPath2Big maker(&p.packet, t == 10 ? 4 : 2, true);
    maker.StartPrimitive();
    qlPS2Internal_CopyPrimitiveVertexArrayToDMA_Textured(&p.packet, v, count);
    maker.EndPacketCnt();
    p.Close();
    return;
  }
  // The model-space kinds draw through the active shaders: sprites, lines
  // and everything else each have the block the group gives their format.
  // The software line strip counts as model space: what it leaves selected
  // is what the next model-space draw finds.
  if (qlShaderGroup* group = GetShaderGroup()) {
    const uint32_t block = group->GetVertexFormatShaderBlock(t == 8 ? 13 : t == 1 ? 15 : 3);
    if (block != GetShaderBlock()) SetShaderBlock(block);
  }
  // State and shader changes have to be flushed before the client or the line path below adds its
  // drawing, or the vertices would be drawn ahead of the settings meant for them.
  SetRenderState(static_cast<qlRenderState>(0), 0x1B00003F);
  qlShaderManager::FlushActiveShaderList();
  qlShaderManager::FlushActiveShaderContexts();

  switch (t) {
    // Each segment comes back into this method as type 11, which returns in the branch above, so
    // the nesting stops at one level.
    case 2: RenderLinePrimitives(type, v, count); break;
    case 0: {
      qlMicrocodeClientTemp client(0, true, false);
      for (int i = 0; i < count; ++i) {
        client.StartPrimitive();
        client.AddVertex(&v[i]);
        client.EndPrimitive();
      }
      client.RenderPrimitive();
      break;
    }
    case 1: {
      // The flag is global, so it is put back after the draw to keep later draws on the caller's
      // setting.
      const bool saved = g_ps2Use32BitVertexColour;
      g_ps2Use32BitVertexColour = true;
      qlMicrocodeClientTemp client(1, false, false);
      client.SetPrimitiveVertices(v, count);
      client.RenderPrimitive();
      g_ps2Use32BitVertexColour = saved;
      break;
    }
    case 3: {
      // One strip: each later triangle joined by repeating the previous
      // triangle's last vertex and the new first one.
      qlMicrocodeClientTemp client(4, true, false);
      client.StartPrimitive();
      // Six vertices go out as 0 1 2 2 3 3 4 5. The triangles formed around the repeats have two
      // equal corners and cover nothing, leaving 0 1 2 and 3 4 5. One or two vertices left over at
      // the end are ignored.
      for (int i = 0; i + 2 < count; i += 3) {
        if (i > 0) {
          client.AddVertex(&v[i - 1]);
          client.AddVertex(&v[i]);
        }
        for (int k = 0; k < 3; ++k) client.AddVertex(&v[i + k]);
      }
      client.EndPrimitive();
      client.RenderPrimitive();
      break;
    }
    case 4:
    case 6:
    case 8: {
      qlMicrocodeClientTemp client(t == 4 ? 4 : t == 6 ? 5 : 6, true, false);
      client.SetPrimitiveVertices(v, count);
      client.RenderPrimitive();
      break;
    }
    case 9: {
      qlMicrocodeClientTemp client(4, true, false);
      // Each four vertices form their own strip, so they must come in strip order: 0 1 2 and 1 2 3
      // are the two triangles. An incomplete last group is ignored.
      for (int i = 0; i + 3 < count; i += 4) {
        client.StartPrimitive();
        for (int k = 0; k < 4; ++k) client.AddVertex(&v[i + k]);
        client.EndPrimitive();
      }
      client.RenderPrimitive();
      break;
    }
    default: break;
  }
}

void qlRenderDevice_PlayStation2::RenderScreenSprites(const qlPrimitiveVertex* v, int count) {
  // Each sprite is two opposite corners, so an odd last vertex is dropped.
  const int pairs = count / 2;
  if (pairs == 0) return;
  TakeStageShare(this);
  // A sprite takes one tag and six 64-bit registers, which is four quadwords. The other four hold
  // the DMA tag, the PRIM block and slack.
  ListPacket p(4 * pairs + 4);
  sceVif1PkCnt(&p.packet, 0);
  sceVif1PkOpenDirectCode(&p.packet, 0);
  // PRIM is sent once in its own block and stays set in the GS for the sprite tags that follow.
  sceVif1PkOpenGifTag(&p.packet, RegListTag(1), c_regPRIM);
  sceVif1PkAddGsData(&p.packet, 0x5E);  // sprite, Gouraud, textured, blended
  sceVif1PkCloseGifTag(&p.packet);
  for (int i = 0; i < pairs; ++i) {
    sceVif1PkOpenGifTag(&p.packet, RegListTag(3), c_regST | c_regRGBAQ << 4 | c_regXYZ2 << 8);
    for (int k = 0; k < 2; ++k) {
      const qlPrimitiveVertex& a = v[2 * i + k];
      sceVif1PkAddGsData(&p.packet, PrimitiveST(a.u, a.v));
      sceVif1PkAddGsData(&p.packet, ConvertColour(a.colour) | c_q1);
      sceVif1PkAddGsData(&p.packet, XYZ(a.x, a.y));
    }
    sceVif1PkCloseGifTag(&p.packet);
  }
  sceVif1PkCloseDirectCode(&p.packet);
  p.Close();
}

void qlRenderDevice_PlayStation2::RenderLine2D(const qlScreenVertex& a, const qlScreenVertex& b) {
  ListPacket p(6);
  sceVif1PkCnt(&p.packet, 0);
  sceVif1PkOpenDirectCode(&p.packet, 0);
  sceVif1PkOpenGifTag(&p.packet, RegListTag(5),
                      c_regPRIM | c_regRGBAQ << 4 | c_regXYZ2 << 8 | c_regRGBAQ << 12 | c_regXYZ2 << 16);
  sceVif1PkAddGsData(&p.packet, 0x49);  // line, Gouraud, blended
  for (const qlScreenVertex* s : {&a, &b}) {
    sceVif1PkAddGsData(&p.packet, ConvertColour(s->colour) | c_q1);
    sceVif1PkAddGsData(&p.packet, XYZ(s->x, s->y));
  }
  sceVif1PkCloseGifTag(&p.packet);
  sceVif1PkCloseDirectCode(&p.packet);
  p.Close();
}

void qlRenderDevice_PlayStation2::RenderTriangle2D(const qlScreenVertex& a, const qlScreenVertex& b,
                                                   const qlScreenVertex& c) {
  TakeStageShare(this);
  ListPacket p(9);
  sceVif1PkCnt(&p.packet, 0);
  sceVif1PkOpenDirectCode(&p.packet, 0);
  // The register list reads from the low digit up: 0 is PRIM, then 2, 1, 5 three times for ST,
  // RGBAQ and XYZ2 of each corner. The writes below must keep that order.
  sceVif1PkOpenGifTag(&p.packet, RegListTag(10), 0x5125125120ull);
  sceVif1PkAddGsData(&p.packet, 0x5B);  // triangle, Gouraud, textured, blended
  for (const qlScreenVertex* s : {&a, &b, &c}) {
    sceVif1PkAddGsData(&p.packet, PrimitiveST(s->u, s->v));
    sceVif1PkAddGsData(&p.packet, ConvertColour(s->colour) | c_q1);
    sceVif1PkAddGsData(&p.packet, XYZ(s->x, s->y));
  }
  sceVif1PkCloseGifTag(&p.packet);
  sceVif1PkCloseDirectCode(&p.packet);
  p.Close();
}

// ---------------------------------------------------------------- rectangles

void qlRenderDevice_PlayStation2::RenderRect(const qlScreenVertex& topLeft, const qlScreenVertex& bottomRight) {
  const bool untextured = StageIsUntextured(this);
  TakeStageShare(this);
  // Columns of one GS page (64 pixels at 32 bits) or one texture-cache page.
  const int width = untextured ? 64 : 32;
  // The columns sit on multiples of width, not on the rectangle's left edge. Untextured from x 10
  // to 200, first is 0 and last is 263 / 64 = 4, giving four columns.
  const int first = int(topLeft.x) / width;
  const int last = (int(bottomRight.x) + width - 1) / width;
  // The whole rectangle takes the top left colour; the one in bottomRight is not read.
  const uint32_t c = untextured ? ConvertAlphaOnly(topLeft.colour) : ConvertColour(topLeft.colour);
  const uint32_t rgba[4] = {c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF, c >> 24};
  const uint32_t q1 = PrimitiveFloatBits(1.0f);
  // Writes one vertex as three PACKED quadwords, 12 words. Q travels in the third word of ST and
  // is latched by the RGBAQ write that follows, so ST has to come first.
  const auto vertex = [&](uint32_t* q, float x, float y, float u, float v, bool kick) {
    const uint32_t st[4] = {PrimitiveFloatBits(u * g_stShareU), PrimitiveFloatBits(v * g_stShareV), q1, 0};
    std::memcpy(q, st, 16);
    std::memcpy(q + 4, rgba, 16);
    q[8] = uint32_t(qlPS2_ConvertScreenXToNative(x)) & 0xFFFF;
    q[9] = uint32_t(qlPS2_ConvertScreenYToNative(y)) & 0xFFFF;
    q[10] = uint32_t(g_depthConstant);
    q[11] = kick ? 0 : 0x8000u;  // ADC: no drawing kick
  };
  const int n = last - first;
  // A rectangle inside one column needs no splitting and goes out as a single sprite. From x 70 to
  // 120 untextured, first is 1 and last is 2.
  if (n < 2) {
    uint32_t* q = qlPS2Internal_AppendToDisplayList(9);
    // The DMA count of 8 covers the GIF tag, six vertex quadwords and the closing FLUSH. DIRECT
    // below counts 7, since the FLUSH is for the VIF and not for the GIF.
    q[0] = 0x10000008u;
    q[1] = 0;
    q[2] = 0;
    q[3] = 0x50000007u;
    q[4] = 0x8002u;
    q[5] = untextured ? 0x30234000u : 0x302B4000u;
    q[6] = 0x512u;
    q[7] = 0;
    vertex(q + 8, bottomRight.x, bottomRight.y, bottomRight.u, bottomRight.v, false);
    vertex(q + 20, topLeft.x, topLeft.y, topLeft.u, topLeft.v, true);
    q[32] = 0x11000000u;  // FLUSH
    q[33] = q[34] = q[35] = 0;
    return;
  }
  // n columns have n + 1 edges with a top and a bottom vertex each. Four columns make 10 vertices,
  // so 30 quadwords plus the DMA tag, the GIF tag and the FLUSH: 33.
  const uint32_t vertices = uint32_t(2 * n + 2);
  uint32_t* q = qlPS2Internal_AppendToDisplayList(int(vertices * 3 + 3));
  q[0] = 0x10000000u | (vertices * 3 + 2);
  q[1] = 0;
  q[2] = 0;
  q[3] = 0x50000000u | (vertices * 3 + 1);
  q[4] = 0x8000u | vertices;
  q[5] = untextured ? 0x30224000u : 0x302A4000u;
  q[6] = 0x512u;
  q[7] = 0;
  const float x0 = topLeft.x, x1 = bottomRight.x;
  const float span = x1 - x0;
  uint32_t* out = q + 8;
  for (int k = first; k <= last; ++k) {
    // The outer edges are pulled in to the rectangle: for x 10 to 200 the edges 0, 64, 128, 192,
    // 256 become 10, 64, 128, 192, 200. U is then worked out from the clamped x, so at 64 it is
    // 54/190 of the way across.
    float x = float(k * width);
    if (x < x0) x = x0;
    if (x > x1) x = x1;
    const float u = span != 0.0f ? topLeft.u + (x - x0) / span * (bottomRight.u - topLeft.u) : topLeft.u;
    vertex(out, x, topLeft.y, u, topLeft.v, true);
    vertex(out + 12, x, bottomRight.y, u, bottomRight.v, true);
    out += 24;
  }
  out[0] = 0x11000000u;
  out[1] = out[2] = out[3] = 0;
}

// ---------------------------------------------------------------- clears

void qlRenderDevice_PlayStation2::ClearViewport(uint32_t flags, uint32_t colour, float, int) {
  if (g_hackDisableClear) return;
  const qlRenderState writeMask = static_cast<qlRenderState>(15);
  const int savedMask = GetRenderState(writeMask);
  const int savedDepth = g_depthConstant;
  // RenderRect puts this global into its vertices, so it must be changed before the draw and
  // restored after it.
  g_depthConstant = 0;  // the farthest: larger depths are nearer
  SetRenderState(static_cast<qlRenderState>(16), 0);
  const qlDeviceViewport vp = g_currentViewport;
  uint32_t mask = uint32_t(savedMask);
  const uint32_t alpha = colour >> 24;
  // A 16-bit target keeps one bit of alpha. FBA forces that bit on when the clear alpha is 0x80 or
  // more.
  if (m_renderTarget && m_renderTarget->GetDepth() == 16) {
    SetGSRegister(qlGS_FBA_1, alpha >= 0x80 ? 1 : 0);
    if (alpha != 0) mask |= 0xFF000000u;
  } else {
    SetGSRegister(qlGS_FBA_1, 0);
  }
  // Alpha 0 leaves just the top byte of the mask, so a saved 0xFFFFFFFF becomes 0xFF000000.
  // Without bit 0 in flags the mask then drops to 0, whatever the alpha.
  if (alpha == 0) mask &= 0xFF000000u;
  if (!(flags & 1)) mask = 0;
  SetRenderState(static_cast<qlRenderState>(8), 0);
  SetRenderState(writeMask, int(mask));
  // With both stages empty RenderRect takes its untextured path: 64-pixel columns and full colour.
  // The stages are still empty on return, so a later textured draw has to bind its texture again.
  SetTexture(0, nullptr);
  SetTexture(1, nullptr);
  SetRenderOption(static_cast<qlRenderOption>(6), false);
  SetRenderOption(static_cast<qlRenderOption>(7), (flags & 2) != 0);
  const uint64_t test = GetTestAlphaPart(0) | GetTestDepthPart(0);
  // Bit 0 of TEST enables the alpha test. It is off for the clear, so the clear colour's alpha
  // cannot reject pixels; the normal value is written again after the rectangle.
  SetGSRegister(qlGS_TEST_1, test & ~1ull);
  qlScreenVertex a, b;
  a.x = float(vp.x);
  a.y = float(vp.y);
  b.x = float(vp.x + vp.width);
  b.y = float(vp.y + vp.height);
  a.colour = b.colour = colour;
  RenderRect(a, b);
  SetGSRegister(qlGS_FBA_1, 0);
  SetGSRegister(qlGS_TEST_1, GetTestAlphaPart(0) | GetTestDepthPart(0));
  SetRenderOption(static_cast<qlRenderOption>(6), true);
  g_depthConstant = savedDepth;
  SetRenderState(writeMask, savedMask);
  SetRenderState(static_cast<qlRenderState>(8), 2);
  SetRenderState(static_cast<qlRenderState>(8), 0);
}

// ---------------------------------------------------------------- lines in model space

void qlRenderDevice_PlayStation2::RenderLinePrimitives(qlRenderPrimitiveType type, const qlPrimitiveVertex* v,
                                                       int count) {
  if (!g_wireframeBatchInProgress) qlPS2Internal_UpdateModelToDeviceClipSpaceIfNecessary();
  const bool pairs = int(type) == 1;
  // Four vertices give two lines as pairs or three as a strip. A single vertex gives none in
  // either case.
  const int lines = pairs ? count / 2 : count - 1;
  for (int i = 0; i < lines; ++i) {
    const qlPrimitiveVertex& a = v[pairs ? 2 * i : i];
    const qlPrimitiveVertex& b = v[pairs ? 2 * i + 1 : i + 1];
    RenderLineProjectionSpace(a.colour, b.colour, TransformModelToClip(mlVector4D(a.x, a.y, a.z, 1.0f)),
                              TransformModelToClip(mlVector4D(b.x, b.y, b.z, 1.0f)));
  }
}

mlVector4D qlRenderDevice_PlayStation2::TransformModelToClip(const mlVector4D& p) {
  return g_modelToDeviceClipSpace.TransformVector(p);
}

// Narrows t0..t1 to the part where t * p >= q. A positive p means the segment enters the
// half-space and may raise t0, a negative p means it leaves and may lower t1. With p at 0 it runs
// parallel and is kept whole or rejected by q alone. False means nothing is left.
bool qlRenderDevice_PlayStation2::ClipSegment(float& t0, float& t1, float p, float q) {
  if (p > 0.0f) {
    const float r = q / p;
    if (r > t1) return false;
    if (r > t0) t0 = r;
  } else if (p == 0.0f) {
    return q <= 0.0f;
  } else {
    const float r = q / p;
    if (r < t0) return false;
    if (r < t1) t1 = r;
  }
  return true;
}

void qlRenderDevice_PlayStation2::RenderLineProjectionSpace(uint32_t colour0, uint32_t colour1, mlVector4D p0,
                                                            mlVector4D p1) {
  const float dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z, dw = p1.w - p0.w;
  float t0 = 0.0f, t1 = 1.0f;
  // One row per side of -w <= x, y, z <= w, solved for t. From x 0 to x 2 with w 1, the second row
  // is {-2, -1}, so t1 becomes 0.5 and the line ends at x 1.
  const float planes[6][2] = {{dx + dw, -p0.x - p0.w}, {-dx + dw, p0.x - p0.w}, {dy + dw, -p0.y - p0.w},
                              {-dy + dw, p0.y - p0.w}, {dz + dw, -p0.z - p0.w}, {-dz + dw, p0.z - p0.w}};
  for (const auto& pq : planes)
    if (!ClipSegment(t0, t1, pq[0], pq[1])) return;
  const mlVector4D start = p0;
  const auto along = [&](float t) {
    return mlVector4D(start.x + t * dx, start.y + t * dy, start.z + t * dz, start.w + t * dw);
  };
  // Both cuts are measured from the copied start, so moving one end does not shift the other. The
  // colours are not cut along with the ends: a shortened line still runs from colour0 to colour1.
  if (t1 < 1.0f) p1 = along(t1);
  if (t0 > 0.0f) p0 = along(t0);
  RenderLine(colour0, colour1, p0, p1);
}

mlVector4D qlRenderDevice_PlayStation2::TransformClipToAffineScreen(const mlVector4D& p) {
  const mlVector4D s = g_ps2TransformState[2].TransformVector(p);
  // A w of 0 gives a reciprocal of 0, so the point collapses to the origin instead of dividing by
  // zero.
  const float rw = s.w != 0.0f ? 1.0f / s.w : 0.0f;
  return mlVector4D(s.x * rw, s.y * rw, s.z * rw, rw);
}

void qlRenderDevice_PlayStation2::RenderLine(uint32_t colour0, uint32_t colour1, const mlVector4D& p0,
                                             const mlVector4D& p1) {
  qlPrimitiveVertex v[2];
  const mlVector4D* ends[2] = {&p0, &p1};
  const uint32_t colours[2] = {colour0, colour1};
  for (int i = 0; i < 2; ++i) {
    const mlVector4D s = TransformClipToAffineScreen(*ends[i]);
    // The device offset comes off here, as the type 11 copy adds its own snap offsets to x and y.
    v[i].x = s.x - g_ps2ScreenToDevice_OffsetX;
    v[i].y = s.y - g_ps2ScreenToDevice_OffsetY;
    v[i].z = s.z * g_qlPS2Internal_wireframeBias;
    v[i].colour = colours[i];
    v[i].u = v[i].v = 0.0f;
  }
  RenderPrimitive(static_cast<qlRenderPrimitiveType>(11), v, 2);
}

void qlRenderDevice_PlayStation2::Render(qlVertexSet&, qlFaceSet&) {}
