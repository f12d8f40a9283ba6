#include "platform/vif/vif.h"

#include <cstring>

#include "platform/console/pf_console.h"
#include "platform/ee/ee_gif.h"
#include "platform/ee/ee_internal.h"
#include "platform/ee/ee_kernel.h"
#include "platform/pf_quad.h"
#include "platform/vu1/vu1.h"

namespace {

enum Phase {
  PHASE_CODE,     // waiting for a code
  PHASE_STMASK,   // 1 word
  PHASE_STROW,    // 4 words
  PHASE_STCOL,    // 4 words
  PHASE_MPG,      // 2 words per instruction
  PHASE_DIRECT,   // 4 words per quadword
  PHASE_UNPACK,   // packed elements, padded to a word
};

struct Vif1 {
  uint32_t stat = 0, err = 0, mark = 0, cycle = 0, mode = 0, mask = 0, code = 0;
  uint32_t itops = 0, base = 0, ofst = 0, tops = 0, itop = 0, top = 0;
  uint32_t row[4] = {0, 0, 0, 0};
  uint32_t col[4] = {0, 0, 0, 0};
  Phase phase = PHASE_CODE;
  uint32_t need = 0;  // words still expected for the current code
  uint32_t have = 0;  // words collected
  uint32_t mpgAddr = 0;
  bool stopRequested = false;
  bool interruptAfter = false;
  uint32_t codeAddress = 0;
};

Vif1 s_vif1;
uint32_t s_vif0Stat = 0, s_vif0Err = 0;
vif1ResumeHook s_resume = nullptr;
bool s_feeding = false;

// Data of the code being collected: at most 65536 quadwords of DIRECT.
uint32_t s_buffer[65536 * 4];

bool Stalled() {
  return (s_vif1.stat & (VIF_STAT_VSS | VIF_STAT_VFS | VIF_STAT_VIS)) != 0 ||
         (s_vif1.stat & (VIF_STAT_ER0 | VIF_STAT_ER1)) != 0;
}

void RaiseStallInterrupt() { eeRaiseInterrupt(INTC_VIF1); }

void InvalidCode(uint32_t code, uint32_t address) {
  if (s_vif1.err & VIF_ERR_ME1) return;
  pfConsoleWrite("VIF1: invalid code; stalled\n");
  s_vif1.stat |= VIF_STAT_ER1;
  s_vif1.code = code;
  (void)address;
  RaiseStallInterrupt();
}

uint32_t SignExtend(uint32_t v, int bits, bool unsignedData) {
  if (unsignedData || bits == 32) return v;
  const uint32_t sign = 1u << (bits - 1);
  return (v ^ sign) - sign;
}

// Writes one quadword of an unpack; data null for a filling write.
void UnpackWrite(uint32_t addr, const uint32_t* data, int fields, int row, bool masked) {
  for (int f = 0; f < 4; ++f) {
    uint32_t m = (masked || !data) ? (s_vif1.mask >> (row * 8 + f * 2)) & 3 : 0;
    if (m == 3) continue;
    uint32_t v;
    if (m == 1 || (m == 0 && !data)) {
      v = s_vif1.row[f];
    } else if (m == 2) {
      v = s_vif1.col[row];
    } else {
      if (f >= fields) continue;  // V2's z and w, V3's w: left as they were
      v = data[f];
      if (s_vif1.mode == 1) {
        v += s_vif1.row[f];
      } else if (s_vif1.mode == 2) {
        v += s_vif1.row[f];
        s_vif1.row[f] = v;
      }
    }
    vu1SetWord(addr, f, v);
  }
}

// Element i of the collected data, as up to four 32-bit fields.
int DecodeElement(uint32_t cmd, bool usn, uint32_t i, uint32_t* out) {
  const uint32_t vn = (cmd >> 2) & 3, vl = cmd & 3;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s_buffer);
  if (vl == 3) {  // V4-5: one 16-bit RGBA 5:5:5:1
    uint16_t v;
    std::memcpy(&v, bytes + i * 2, 2);
    out[0] = (v & 0x1Fu) << 3;
    out[1] = ((v >> 5) & 0x1Fu) << 3;
    out[2] = ((v >> 10) & 0x1Fu) << 3;
    out[3] = ((v >> 15) & 1u) << 7;
    return 4;
  }
  const int bits = 32 >> vl;
  const uint32_t comps = vn + 1;
  const uint32_t elemBytes = comps * uint32_t(bits) / 8;
  const uint8_t* p = bytes + i * elemBytes;
  uint32_t v[4];
  for (uint32_t c = 0; c < comps; ++c) {
    uint32_t raw = 0;
    std::memcpy(&raw, p + c * uint32_t(bits) / 8, size_t(bits / 8));
    v[c] = SignExtend(raw, bits, usn);
  }
  if (vn == 0) {
    out[0] = out[1] = out[2] = out[3] = v[0];
    return 4;
  }
  for (uint32_t c = 0; c < comps; ++c) out[c] = v[c];
  return int(comps);
}

uint32_t UnpackElementBytes(uint32_t cmd) {
  const uint32_t vn = (cmd >> 2) & 3, vl = cmd & 3;
  if (vl == 3) return 2;
  return (vn + 1) * (32u >> vl) / 8;
}

// CYCLE as UNPACK uses it: a write length of 0 (the reset value) unpacks
// sequentially, as CL = WL does.
uint32_t UnpackCycle() { return (s_vif1.cycle >> 8 & 0xFF) == 0 ? 0x0101u : s_vif1.cycle; }

// Elements an UNPACK of num quadwords reads for the current CL/WL.
uint32_t UnpackElements(uint32_t num) {
  const uint32_t cl = UnpackCycle() & 0xFF, wl = (UnpackCycle() >> 8) & 0xFF;
  if (wl <= cl) return num;
  const uint32_t rest = num % wl;
  return cl * (num / wl) + (rest < cl ? rest : cl);
}

// Element of the collected data: the fast loops' decode, one instance per
// format, the same fields as DecodeElement.
template <uint32_t VN, uint32_t VL>
inline void DecodeFormat(const uint8_t* bytes, uint32_t i, bool usn, uint32_t out[4]) {
  if constexpr (VL == 3) {
    uint16_t v;
    std::memcpy(&v, bytes + i * 2, 2);
    out[0] = (v & 0x1Fu) << 3;
    out[1] = ((v >> 5) & 0x1Fu) << 3;
    out[2] = ((v >> 10) & 0x1Fu) << 3;
    out[3] = ((v >> 15) & 1u) << 7;
  } else {
    constexpr uint32_t size = 4 >> VL, comps = VN + 1;
    const uint8_t* p = bytes + i * comps * size;
    uint32_t v[comps];
    for (uint32_t c = 0; c < comps; ++c) {
      if constexpr (VL == 0) {
        std::memcpy(&v[c], p + c * 4, 4);
      } else if constexpr (VL == 1) {
        uint16_t h;
        std::memcpy(&h, p + c * 2, 2);
        v[c] = usn ? uint32_t(h) : uint32_t(int32_t(int16_t(h)));
      } else {
        const uint8_t b = p[c];
        v[c] = usn ? uint32_t(b) : uint32_t(int32_t(int8_t(b)));
      }
    }
    if constexpr (VN == 0) {
      out[0] = out[1] = out[2] = out[3] = v[0];
    } else {
      for (uint32_t c = 0; c < comps; ++c) out[c] = v[c];
    }
  }
}

// UnpackWrite with the format's field count, the mode and whether the mask
// applies known in advance. maskRow: the write cycle row's eight mask bits.
template <int FIELDS, uint32_t MODE, bool MASKED>
inline void WriteFormat(uint32_t* q, const uint32_t* d, uint32_t maskRow, int row) {
  for (int f = 0; f < 4; ++f) {
    const uint32_t m = MASKED ? (maskRow >> (f * 2)) & 3 : 0;
    if (m == 3) continue;
    if (m == 1) {
      q[f] = s_vif1.row[f];
    } else if (m == 2) {
      q[f] = s_vif1.col[row];
    } else if (f < FIELDS) {
      uint32_t v = d[f];
      if (MODE == 1) {
        v += s_vif1.row[f];
      } else if (MODE == 2) {
        v += s_vif1.row[f];
        s_vif1.row[f] = v;
      }
      q[f] = v;
    }
  }
}

// A filling write (no data): row or column by the mask, masked or not.
inline void FillQuad(uint32_t* q, uint32_t maskRow, int row) {
  for (int f = 0; f < 4; ++f) {
    const uint32_t m = (maskRow >> (f * 2)) & 3;
    if (m == 3) continue;
    q[f] = m == 2 ? s_vif1.col[row] : s_vif1.row[f];
  }
}

// A masked write of mode 0 as three lane masks of the cycle row: what is
// kept, what the data gives and the row or column constant. Mode 0 changes
// no register, so the rows are fixed for the whole unpack.
struct MaskRow {
  uint32_t keep[4], take[4], fill[4];
};

// The rows are kept per field count until the mask, the row or the column
// registers change (s_maskGeneration).
uint32_t s_maskGeneration = 1;
inline void MaskChanged() { ++s_maskGeneration; }

template <int FIELDS>
const MaskRow* MaskRows() {
  static MaskRow rows[4];
  static uint32_t madeAt = 0;
  if (madeAt == s_maskGeneration) return rows;
  madeAt = s_maskGeneration;
  for (int r = 0; r < 4; ++r) {
    const uint32_t maskRow = s_vif1.mask >> (r * 8);
    for (int f = 0; f < 4; ++f) {
      const uint32_t m = (maskRow >> (f * 2)) & 3;
      const bool data = m == 0 && f < FIELDS;
      rows[r].keep[f] = (m == 3 || (m == 0 && f >= FIELDS)) ? ~0u : 0u;
      rows[r].take[f] = data ? ~0u : 0u;
      rows[r].fill[f] = m == 1 ? s_vif1.row[f] : m == 2 ? s_vif1.col[r] : 0u;
    }
  }
  return rows;
}

// Whole quadwords in one store: the programs read them in one load right
// after, and a load of several fresh smaller stores waits for all of them.
inline void WriteMasked(uint32_t* q, const uint32_t* d, const MaskRow& m) {
  uint32_t w[4];
  pfCopyQuad(w, q);
  for (int f = 0; f < 4; ++f) w[f] = (w[f] & m.keep[f]) | (d[f] & m.take[f]) | m.fill[f];
  pfCopyQuad(q, w);
}

template <uint32_t VN, uint32_t VL, uint32_t MODE, bool MASKED>
void UnpackFormat(const uint8_t* bytes, uint32_t addr, uint32_t num, bool usn, uint32_t cl, uint32_t wl) {
  constexpr int fields = (VL == 3 || VN == 0) ? 4 : int(VN + 1);
  const uint32_t mask = s_vif1.mask;
  uint32_t d[4];
  if (MODE == 0 && MASKED && wl <= cl) {
    const MaskRow* rows = MaskRows<fields>();
    uint32_t runStart = addr, p = 0;
    for (uint32_t i = 0; i < num; ++i) {
      DecodeFormat<VN, VL>(bytes, i, usn, d);
      WriteMasked(g_vu1Data + ((runStart + p) % VU1_DATA_QWORDS) * 4, d, rows[p < 3 ? p : 3]);
      if (++p == wl) {
        p = 0;
        runStart += cl;
      }
    }
    return;
  }
  if (MODE == 0 && !MASKED && wl == cl) {
    // Sequential: element i to quadword addr + i.
    for (uint32_t i = 0; i < num; ++i) {
      uint32_t* q = g_vu1Data + ((addr + i) % VU1_DATA_QWORDS) * 4;
      DecodeFormat<VN, VL>(bytes, i, usn, d);
      if constexpr (fields < 4) {
        // The fields past the format's stay as they were.
        uint32_t old[4];
        pfCopyQuad(old, q);
        for (int f = fields; f < 4; ++f) d[f] = old[f];
      }
      pfCopyQuad(q, d);
    }
    return;
  }
  if (wl <= cl) {
    // Runs of wl quadwords, each run cl on from the last.
    uint32_t runStart = addr, p = 0;
    for (uint32_t i = 0; i < num; ++i) {
      const int row = p < 3 ? int(p) : 3;
      DecodeFormat<VN, VL>(bytes, i, usn, d);
      WriteFormat<fields, MODE, MASKED>(g_vu1Data + ((runStart + p) % VU1_DATA_QWORDS) * 4, d,
                                        mask >> (row * 8), row);
      if (++p == wl) {
        p = 0;
        runStart += cl;
      }
    }
  } else {
    uint32_t e = 0, p = 0;
    for (uint32_t j = 0; j < num; ++j) {
      const int row = p < 3 ? int(p) : 3;
      uint32_t* q = g_vu1Data + ((addr + j) % VU1_DATA_QWORDS) * 4;
      if (p < cl) {
        DecodeFormat<VN, VL>(bytes, e++, usn, d);
        WriteFormat<fields, MODE, MASKED>(q, d, mask >> (row * 8), row);
      } else {
        FillQuad(q, mask >> (row * 8), row);
      }
      if (++p == wl) p = 0;
    }
  }
}

typedef void (*UnpackFn)(const uint8_t* bytes, uint32_t addr, uint32_t num, bool usn, uint32_t cl, uint32_t wl);

template <uint32_t VN, uint32_t VL>
UnpackFn UnpackFormatFor(uint32_t mode, bool masked) {
  // Mode 3 adds nothing, as mode 0.
  switch (mode) {
    case 1: return masked ? UnpackFormat<VN, VL, 1, true> : UnpackFormat<VN, VL, 1, false>;
    case 2: return masked ? UnpackFormat<VN, VL, 2, true> : UnpackFormat<VN, VL, 2, false>;
    default: return masked ? UnpackFormat<VN, VL, 0, true> : UnpackFormat<VN, VL, 0, false>;
  }
}

template <uint32_t VN>
UnpackFn UnpackFormatFor(uint32_t vl, uint32_t mode, bool masked) {
  switch (vl) {
    case 0: return UnpackFormatFor<VN, 0>(mode, masked);
    case 1: return UnpackFormatFor<VN, 1>(mode, masked);
    case 2: return UnpackFormatFor<VN, 2>(mode, masked);
    default: return UnpackFormatFor<VN, 3>(mode, masked);
  }
}

// The loop of every mode and format, by mode and the code's low five bits
// (mask bit, vn, vl; V4-5 only with vn 3, the others are refused when
// decoded).
struct UnpackTable {
  UnpackFn fn[4][32];
  UnpackTable() {
    for (uint32_t mode = 0; mode < 4; ++mode)
      for (uint32_t cmd = 0; cmd < 32; ++cmd) {
        const bool masked = (cmd & 0x10) != 0;
        const uint32_t vn = (cmd >> 2) & 3, vl = cmd & 3;
        UnpackFn& f = fn[mode][cmd];
        switch (vn) {
          case 0: f = UnpackFormatFor<0>(vl, mode, masked); break;
          case 1: f = UnpackFormatFor<1>(vl, mode, masked); break;
          case 2: f = UnpackFormatFor<2>(vl, mode, masked); break;
          default: f = UnpackFormatFor<3>(vl, mode, masked); break;
        }
      }
  }
};

const UnpackTable s_unpackTable;

bool s_unpackFast = true;

// The reference: element by element through DecodeElement and UnpackWrite.
void UnpackGeneral(uint32_t cmd, uint32_t addr, uint32_t num, bool usn, uint32_t cl, uint32_t wl) {
  const bool masked = (cmd & 0x10) != 0;
  uint32_t field[4];
  if (wl <= cl) {
    for (uint32_t i = 0; i < num; ++i) {
      const uint32_t p = i % wl;
      const int fields = DecodeElement(cmd, usn, i, field);
      UnpackWrite(addr + (i / wl) * cl + p, field, fields, p < 3 ? int(p) : 3, masked);
    }
  } else {
    uint32_t e = 0;
    for (uint32_t j = 0; j < num; ++j) {
      const uint32_t p = j % wl;
      const int row = p < 3 ? int(p) : 3;
      if (p < cl) {
        const int fields = DecodeElement(cmd, usn, e++, field);
        UnpackWrite(addr + j, field, fields, row, masked);
      } else {
        UnpackWrite(addr + j, nullptr, 4, row, masked);
      }
    }
  }
}

// data: the code's packed elements (the collected buffer, or the stream
// itself when the whole of it came in one piece).
void DoUnpack(const uint32_t* data) {
  const uint32_t code = s_vif1.code;
  const uint32_t cmd = (code >> 24) & 0x7F;
  const bool usn = (code & 0x4000) != 0;
  uint32_t num = (code >> 16) & 0xFF;
  if (num == 0) num = 256;
  uint32_t addr = code & 0x3FF;
  if (code & 0x8000) addr += s_vif1.tops;
  const uint32_t cl = UnpackCycle() & 0xFF, wl = (UnpackCycle() >> 8) & 0xFF;
  if (!s_unpackFast) {
    if (data != s_buffer) std::memcpy(s_buffer, data, size_t(s_vif1.need) * 4);
    UnpackGeneral(cmd, addr, num, usn, cl, wl);
  } else {
    s_unpackTable.fn[s_vif1.mode][cmd & 0x1F](reinterpret_cast<const uint8_t*>(data), addr, num, usn, cl, wl);
  }
  // Difference mode writes the row registers.
  if (s_vif1.mode == 2) MaskChanged();
}

void StartProgram(bool cont, uint32_t addr) {
  s_vif1.top = s_vif1.tops;
  s_vif1.itop = s_vif1.itops;
  // Double buffering: the next program's TOPS is the other buffer.
  if (s_vif1.stat & VIF_STAT_DBF) {
    s_vif1.tops = s_vif1.base;
    s_vif1.stat &= ~VIF_STAT_DBF;
  } else {
    s_vif1.tops = (s_vif1.base + s_vif1.ofst) & 0x3FF;
    s_vif1.stat |= VIF_STAT_DBF;
  }
  if (cont)
    vu1Continue(s_vif1.itop, s_vif1.top);
  else
    vu1Start(addr, s_vif1.itop, s_vif1.top);
}

// After every code: the interrupt bit and a stop asked for inside it.
inline void EndCode() {
  if (s_vif1.interruptAfter) {
    s_vif1.interruptAfter = false;
    s_vif1.stat |= VIF_STAT_INT | VIF_STAT_VIS;
    RaiseStallInterrupt();
  }
  if (s_vif1.stopRequested) {
    s_vif1.stopRequested = false;
    s_vif1.stat |= VIF_STAT_VSS;
  }
}

// A code with all its data has arrived.
void VifComplete() {
  const uint32_t code = s_vif1.code;
  const uint32_t cmd = (code >> 24) & 0x7F;
  switch (s_vif1.phase) {
    case PHASE_STMASK: s_vif1.mask = s_buffer[0]; MaskChanged(); break;
    case PHASE_STROW: std::memcpy(s_vif1.row, s_buffer, 16); MaskChanged(); break;
    case PHASE_STCOL: std::memcpy(s_vif1.col, s_buffer, 16); MaskChanged(); break;
    case PHASE_MPG: vu1LoadMicro(s_vif1.mpgAddr, s_buffer, s_vif1.have / 2); break;
    case PHASE_DIRECT: eeGifWrite(2, reinterpret_cast<const uint64_t*>(s_buffer), s_vif1.have / 4); break;
    case PHASE_UNPACK: DoUnpack(s_buffer); break;
    case PHASE_CODE: break;
  }
  (void)cmd;
  s_vif1.phase = PHASE_CODE;
  s_vif1.need = s_vif1.have = 0;
  EndCode();
}

void Expect(Phase phase, uint32_t words) {
  s_vif1.phase = phase;
  s_vif1.need = words;
  s_vif1.have = 0;
  if (words == 0) VifComplete();
}

// Decodes one code word at stream position pos (0..3).
void Decode(uint32_t code, uint32_t pos, uint32_t address) {
  const uint32_t cmd = (code >> 24) & 0x7F;
  const uint32_t imm = code & 0xFFFF;
  const uint32_t num = (code >> 16) & 0xFF;
  s_vif1.code = code;
  s_vif1.codeAddress = address;
  s_vif1.interruptAfter = (code & 0x80000000u) && !(s_vif1.err & VIF_ERR_MII);
  if (cmd >= 0x60) {
    const uint32_t vl = cmd & 3, vn = (cmd >> 2) & 3;
    if (vl == 3 && vn != 3) {
      s_vif1.interruptAfter = false;
      InvalidCode(code, address);
      return;
    }
    const uint32_t n = UnpackElements(num ? num : 256);
    Expect(PHASE_UNPACK, (n * UnpackElementBytes(cmd) + 3) / 4);
    return;
  }
  switch (cmd) {
    case 0x00: break;                                          // NOP
    case 0x01: s_vif1.cycle = imm; break;                      // STCYCL
    case 0x02:                                                 // OFFSET
      s_vif1.ofst = imm & 0x3FF;
      s_vif1.stat &= ~VIF_STAT_DBF;
      s_vif1.tops = s_vif1.base;
      break;
    case 0x03: s_vif1.base = imm & 0x3FF; break;               // BASE
    case 0x04: s_vif1.itops = imm & 0x3FF; break;              // ITOP
    case 0x05: s_vif1.mode = imm & 3; break;                   // STMOD
    case 0x06: break;                                          // MSKPATH3: path 3 is never busy here
    case 0x07: s_vif1.mark = imm; s_vif1.stat |= VIF_STAT_MRK; break;  // MARK
    case 0x10: case 0x11: case 0x13: break;                    // FLUSHE, FLUSH, FLUSHA
    case 0x14: case 0x15: StartProgram(false, imm); break;     // MSCAL, MSCALF
    case 0x17: StartProgram(true, 0); break;                   // MSCNT
    case 0x20: Expect(PHASE_STMASK, 1); return;
    case 0x30: Expect(PHASE_STROW, 4); return;
    case 0x31: Expect(PHASE_STCOL, 4); return;
    case 0x4A:                                                 // MPG
      if ((pos & 1) == 0)
        pfFatal("VIF1: MPG at %08x leaves its instructions off a 64-bit boundary", address);
      s_vif1.mpgAddr = imm;
      Expect(PHASE_MPG, (num ? num : 256) * 2);
      return;
    case 0x50: case 0x51:                                      // DIRECT, DIRECTHL
      if (pos != 3)
        pfFatal("VIF1: DIRECT at %08x leaves its data off a quadword boundary", address);
      Expect(PHASE_DIRECT, (imm ? imm : 65536) * 4);
      return;
    default:
      s_vif1.interruptAfter = false;
      InvalidCode(code, address);
      return;
  }
  // Codes without data: the phase is still PHASE_CODE with nothing collected.
  EndCode();
}

}  // namespace

uint32_t vif1Feed(const uint32_t* words, uint32_t count, uint32_t pos, uint32_t address) {
  uint32_t i = 0;
  s_feeding = true;
  while (i < count && !Stalled()) {
    if (s_vif1.phase == PHASE_CODE) {
      const uint32_t code = words[i];
      const uint32_t p = (pos + i) & 3;
      ++i;
      Decode(code, p, address + (i - 1) * 4);
      continue;
    }
    // An unpack or a direct transfer whose data all came in this piece is
    // read where it lies (the GIF's 64-bit reads want the words 8-aligned).
    if (s_vif1.have == 0 && s_vif1.need <= count - i &&
        (s_vif1.phase == PHASE_UNPACK ||
         (s_vif1.phase == PHASE_DIRECT && (reinterpret_cast<uintptr_t>(words + i) & 7) == 0))) {
      const uint32_t need = s_vif1.need;
      if (s_vif1.phase == PHASE_UNPACK)
        DoUnpack(words + i);
      else
        eeGifWrite(2, reinterpret_cast<const uint64_t*>(words + i), need / 4);
      i += need;
      s_vif1.phase = PHASE_CODE;
      s_vif1.need = 0;
      EndCode();
      continue;
    }
    uint32_t take = count - i;
    if (take > s_vif1.need - s_vif1.have) take = s_vif1.need - s_vif1.have;
    // DMA hands over a quadword at a time: short copies go without memcpy.
    uint32_t* to = s_buffer + s_vif1.have;
    if (take == 4) {
      pfCopyQuad(to, words + i);
    } else if (take < 4) {
      for (uint32_t k = 0; k < take; ++k) to[k] = words[i + k];
    } else {
      std::memcpy(to, words + i, take * 4);
    }
    s_vif1.have += take;
    i += take;
    if (s_vif1.have == s_vif1.need) VifComplete();
  }
  s_feeding = false;
  return i;
}

void vif1NoteDmaTag(uint32_t address) {
  if (s_vif1.phase == PHASE_CODE || (s_vif1.err & VIF_ERR_ME0)) return;
  s_vif1.stat |= VIF_STAT_ER0;
  RaiseStallInterrupt();
}

bool vif1Stalled() { return Stalled(); }

void vif1SetResumeHook(vif1ResumeHook hook) { s_resume = hook; }

void vif1SetUnpackFastPaths(bool on) { s_unpackFast = on; }

void vif1Reset() {
  s_vif1 = Vif1();
  MaskChanged();
}

void vif0Reset() {
  s_vif0Stat = 0;
  s_vif0Err = 0;
}

uint32_t vifReadRegister(uint32_t address) {
  const Vif1& v = s_vif1;
  switch (address) {
    case VIF0_STAT: return s_vif0Stat;
    case VIF0_ERR: return s_vif0Err;
    case VIF0_FBRST: return 0;
    case VIF1_STAT: return v.stat | (v.phase == PHASE_CODE ? 0u : 1u);
    case VIF1_FBRST: return 0;
    case VIF1_ERR: return v.err;
    case VIF1_MARK: return v.mark;
    case VIF1_CYCLE: return v.cycle;
    case VIF1_MODE: return v.mode;
    case VIF1_NUM: return v.phase == PHASE_CODE ? 0 : v.need - v.have;
    case VIF1_MASK: return v.mask;
    case VIF1_CODE: return v.code;
    case VIF1_ITOPS: return v.itops;
    case VIF1_BASE: return v.base;
    case VIF1_OFST: return v.ofst;
    case VIF1_TOPS: return v.tops;
    case VIF1_ITOP: return v.itop;
    case VIF1_TOP: return v.top;
    default: break;
  }
  if (address >= VIF1_R0 && address < VIF1_R0 + 0x40 && (address & 0xF) == 0)
    return v.row[(address - VIF1_R0) >> 4];
  if (address >= VIF1_C0 && address < VIF1_C0 + 0x40 && (address & 0xF) == 0)
    return v.col[(address - VIF1_C0) >> 4];
  pfFatal("VIF: read of unknown register %08x", address);
}

void vifWriteRegister(uint32_t address, uint32_t value) {
  eeNoteServiceCall();
  Vif1& v = s_vif1;
  switch (address) {
    case VIF0_ERR: s_vif0Err = value & 7; return;
    case VIF0_FBRST:
      if (value & VIF_FBRST_RST) vif0Reset();
      return;
    case VIF1_ERR: v.err = value & 7; return;
    case VIF1_MARK: v.mark = value & 0xFFFF; v.stat &= ~VIF_STAT_MRK; return;
    case VIF1_FBRST: {
      if (value & VIF_FBRST_RST) {
        const uint32_t err = v.err;
        vif1Reset();
        v.err = err;
      }
      if (value & VIF_FBRST_FBK) v.stat |= VIF_STAT_VFS;
      if (value & VIF_FBRST_STP) {
        if (v.phase == PHASE_CODE)
          v.stat |= VIF_STAT_VSS;
        else
          v.stopRequested = true;
      }
      if (value & VIF_FBRST_STC) {
        const bool was = Stalled();
        v.stat &= ~(VIF_STAT_VSS | VIF_STAT_VFS | VIF_STAT_VIS | VIF_STAT_INT | VIF_STAT_ER0 |
                    VIF_STAT_ER1);
        // Inside the walker (an interrupt handler) it simply goes on; from the
        // program it resumes the channel now.
        if (was && !s_feeding && s_resume) s_resume();
      }
      return;
    }
    default: break;
  }
  pfFatal("VIF: write of %08x to read-only or unknown register %08x", value, address);
}
