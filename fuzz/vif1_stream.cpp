// Random VIF1 code streams built from the input: unpacks of every format with
// any count, address, mask, mode and cycle, the row, column and mask codes,
// MARK, ITOP, BASE/OFFSET, interrupt bits and DIRECT packets of arbitrary GIF
// data into the host GS. Every code is one VIF1 accepts (write cycles of at
// least 1, DIRECT on a quadword), so a run tests that decoding stays inside VU1
// memory and its own buffers whatever the values (sanitizer runs).
//
// Input: a sequence of records: one selector byte, four bytes of code
// immediate and count, then as many data words as the code takes (zeros when
// the input ends).
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_fork.h"
#include "platform/ee/ee_kernel.h"
#include "platform/gs/gs.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"

namespace {

struct Vif1StreamReader {
  const uint8_t* data;
  size_t size, pos;
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t(pos < size ? data[pos++] : 0) << (8 * i);
    return w;
  }
  uint8_t Byte() { return pos < size ? data[pos++] : 0; }
};

uint32_t UnpackWords(uint32_t cmd, uint32_t num, uint32_t cycle) {
  const uint32_t cl = cycle & 0xFF, wl = (cycle >> 8) & 0xFF;
  if (num == 0) num = 256;
  uint32_t n = num;
  if (wl > cl) n = cl * (num / wl) + (num % wl < cl ? num % wl : cl);
  const uint32_t vn = (cmd >> 2) & 3, vl = cmd & 3;
  const uint32_t bytes = vl == 3 ? 2 : (vn + 1) * (32u >> vl) / 8;
  return (n * bytes + 3) / 4;
}

}  // namespace

namespace {

void RunVif1Stream(const uint8_t* data, size_t size) {
  if (size > 8192) return;
  eeKernelReset();
  vif1Reset();
  gsReset();
  std::memset(vu1DataMemory(), 0, 16 * 1024);  // vu1Reset keeps it; each input starts clean
  Vif1StreamReader in{data, size, 0};
  std::vector<uint32_t> stream;
  uint32_t cycle = 0x0101;
  const uint32_t start = 0x01000000 | cycle;  // VIF1 comes out of reset without a write cycle
  vif1Feed(&start, 1, 0, 0);
  while (in.pos < in.size) {
    const uint8_t sel = in.Byte();
    const uint32_t imm = in.Word();
    const uint32_t irq = (sel & 0x80) ? 0x80000000u : 0;
    stream.clear();
    switch (sel % 12) {
      case 0: {  // STCYCL with a write length of at least 1
        uint32_t c = imm & 0xFFFF;
        if ((c >> 8) == 0) c |= 0x100;
        cycle = c;
        stream.push_back(irq | 0x01000000 | c);
        break;
      }
      case 1: stream.push_back(irq | 0x20000000); stream.push_back(in.Word()); break;  // STMASK
      case 2:
      case 3: {  // STROW, STCOL
        stream.push_back(irq | (sel % 12 == 2 ? 0x30000000u : 0x31000000u));
        for (int i = 0; i < 4; ++i) stream.push_back(in.Word());
        break;
      }
      case 4: stream.push_back(irq | 0x05000000 | (imm & 3)); break;        // STMOD
      case 5: stream.push_back(irq | 0x07000000 | (imm & 0xFFFF)); break;   // MARK
      case 6: stream.push_back(irq | 0x04000000 | (imm & 0x3FF)); break;    // ITOP
      case 7: stream.push_back(irq | 0x03000000 | (imm & 0x3FF)); break;    // BASE
      case 8: stream.push_back(irq | 0x02000000 | (imm & 0x3FF)); break;    // OFFSET
      case 9: {  // DIRECT of up to 16 quadwords, placed to start on a quadword
        const uint32_t qwc = (imm & 15) + 1;
        stream.push_back(0);
        stream.push_back(0);
        stream.push_back(0);
        stream.push_back(irq | 0x50000000 | qwc);
        for (uint32_t i = 0; i < qwc * 4; ++i) stream.push_back(in.Word());
        break;
      }
      default: {  // UNPACK of any valid format
        uint32_t cmd = 0x60 | ((imm >> 24) & 0x1F);
        if ((cmd & 3) == 3) cmd |= 0x0C;  // the 5-bit format has four fields
        const uint32_t num = (imm >> 16) & 0xFF;
        stream.push_back(irq | cmd << 24 | num << 16 | (imm & 0xFFFF));
        const uint32_t words = UnpackWords(cmd, num, cycle);
        for (uint32_t i = 0; i < words; ++i) stream.push_back(in.Word());
        break;
      }
    }
    // Fed as DMA would: quadword by quadword from position 0.
    for (size_t i = 0; i < stream.size(); ++i) {
      while (vif1Feed(&stream[i], 1, uint32_t(i & 3), 0) == 0)
        vifWriteRegister(VIF1_FBRST, VIF_FBRST_STC);
    }
  }
  // Accepted: an unpack reached VU1 memory or a DIRECT packet local memory.
  if (FuzzCheckingParses()) {
    const uint8_t* vu = vu1DataMemory();
    const uint8_t* gs = gsLocalMemory();
    bool stored = false;
    for (size_t i = 0; i < 16 * 1024 && !stored; ++i) stored = vu[i] != 0;
    for (size_t i = 0; i < GS_LOCAL_MEMORY_BYTES && !stored; ++i) stored = gs[i] != 0;
    if (stored) FuzzParsed();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunVif1Stream(data, size); });
  return 0;
}
