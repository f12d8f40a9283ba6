#include "platform/vu1/vu1.h"

#include <cstring>
#include <vector>

#include "platform/console/pf_console.h"
#include "platform/ee/ee_gif.h"

namespace {

const uint32_t kHeaderMagic = 0x50315556;  // "VU1P"
const uint32_t kFillMagic = 0x2E315556;    // "VU1."

struct Program {
  uint32_t id;
  const char* name;
  vu1ProgramRoutine routine;
};

std::vector<Program>& Registry() {
  static std::vector<Program> s_registry;
  return s_registry;
}

uint32_t s_micro[VU1_MICRO_QWORDS * 4];
uint32_t s_stopAddress = 0;
// Programs registered so far: the program cache's entries are good while
// it stays the same.
uint32_t s_registered = 0;
int s_depth = 0;

// Micro memory changes bump the generation; an image checked whole at one
// generation needs no second check until memory changes.
uint32_t s_microGeneration = 1;
uint32_t s_verifiedAt[VU1_MICRO_QWORDS];

uint32_t NameId(const char* name) {
  uint32_t h = 2166136261u;
  for (const char* p = name; *p; ++p) h = (h ^ uint8_t(*p)) * 16777619u;
  return h;
}

const Program* FindById(uint32_t id) {
  for (const Program& p : Registry())
    if (p.id == id) return &p;
  return nullptr;
}

// Chains run the same few programs batch after batch. What an address
// resolves to depends on micro memory and the registry only, so it is kept
// per address until either changes.
struct ProgramCacheEntry {
  uint32_t generation = 0, registered = 0, start = 0;
  const Program* program = nullptr;
};
ProgramCacheEntry s_programCache[VU1_MICRO_DWORDS];

const uint32_t* MicroQuad(uint32_t qw) { return s_micro + (qw % VU1_MICRO_QWORDS) * 4; }

bool IsHeader(const uint32_t* w) { return w[0] == kHeaderMagic && w[3] == (kHeaderMagic ^ w[1] ^ w[2]); }
bool IsFill(const uint32_t* w) { return w[0] == kFillMagic && w[3] == (kFillMagic ^ w[1] ^ w[2]); }

// The program whose image covers the 64-bit micro address, and its start.
const Program* ProgramAt(uint32_t dwAddr, uint32_t* startQw) {
  dwAddr %= VU1_MICRO_DWORDS;
  const uint32_t q = dwAddr / 2;
  const uint32_t* w = MicroQuad(q);
  uint32_t start;
  if (IsHeader(w)) {
    start = q;
  } else if (IsFill(w) && w[2] <= q) {
    start = q - w[2];
  } else {
    pfFatal("VU1: no program image at micro address %u", dwAddr);
  }
  const uint32_t* h = MicroQuad(start);
  if (!IsHeader(h) || h[1] != w[1])
    pfFatal("VU1: program image at micro address %u is damaged (no header at %u)", dwAddr,
            start * 2);
  const uint32_t id = h[1];
  const uint32_t qwords = h[2];
  if (qwords == 0 || start + qwords > VU1_MICRO_QWORDS)
    pfFatal("VU1: program image at micro address %u does not fit micro memory", start * 2);
  if (s_verifiedAt[start] != s_microGeneration) {
    for (uint32_t k = 1; k < qwords; ++k) {
      const uint32_t* f = MicroQuad(start + k);
      if (!IsFill(f) || f[1] != id || f[2] != k)
        pfFatal("VU1: program image at micro address %u is incomplete at %u", start * 2,
                (start + k) * 2);
    }
    s_verifiedAt[start] = s_microGeneration;
  }
  const Program* p = FindById(id);
  if (!p) pfFatal("VU1: program image at micro address %u names no registered program", start * 2);
  *startQw = start;
  return p;
}

uint32_t Run(uint32_t dwAddr) {
  dwAddr %= VU1_MICRO_DWORDS;
  ProgramCacheEntry& cached = s_programCache[dwAddr];
  if (cached.generation != s_microGeneration || cached.registered != s_registered) {
    cached.program = ProgramAt(dwAddr, &cached.start);
    cached.generation = s_microGeneration;
    cached.registered = s_registered;
  }
  const Program* p = cached.program;
  const uint32_t start = cached.start;
  if (s_depth > 16) pfFatal("VU1: programs call each other too deeply (at %s)", p->name);
  ++s_depth;
  const uint32_t stop = p->routine(dwAddr % VU1_MICRO_DWORDS - start * 2);
  --s_depth;
  return (start * 2 + stop) % VU1_MICRO_DWORDS;
}

}  // namespace

alignas(16) uint32_t g_vu1Data[VU1_DATA_QWORDS * 4];
vu1Registers g_vu1Regs;
uint32_t g_vu1Itop = 0, g_vu1Top = 0;

uint8_t* vu1DataMemory() { return reinterpret_cast<uint8_t*>(g_vu1Data); }
const uint8_t* vu1MicroMemory() { return reinterpret_cast<const uint8_t*>(s_micro); }

uint32_t vu1StopAddress() { return s_stopAddress; }

void vu1RegisterProgram(const char* name, vu1ProgramRoutine routine) {
  if (!name || !routine) pfFatal("VU1: program registered without a name or routine");
  const uint32_t id = NameId(name);
  const Program* old = FindById(id);
  if (old) {
    if (old->routine == routine && std::strcmp(old->name, name) == 0) return;
    pfFatal("VU1: program \"%s\" clashes with the registered \"%s\"", name, old->name);
  }
  Registry().push_back(Program{id, name, routine});
  s_registered = uint32_t(Registry().size());
}

void vu1WriteProgramImage(void* image, uint32_t qwords, const char* name) {
  if (qwords == 0 || qwords > VU1_MICRO_QWORDS)
    pfFatal("VU1: program image of %u quadwords for \"%s\"", qwords, name);
  const uint32_t id = NameId(name);
  uint8_t* out = static_cast<uint8_t*>(image);
  for (uint32_t k = 0; k < qwords; ++k) {
    const uint32_t magic = k == 0 ? kHeaderMagic : kFillMagic;
    const uint32_t third = k == 0 ? qwords : k;
    const uint32_t q[4] = {magic, id, third, magic ^ id ^ third};
    std::memcpy(out + k * 16, q, 16);
  }
}

vu1ProgramRegistration::vu1ProgramRegistration(const char* name, vu1ProgramRoutine routine) {
  vu1RegisterProgram(name, routine);
}

void vu1LoadMicro(uint32_t dwAddr, const uint32_t* words, uint32_t dwords) {
  for (uint32_t i = 0; i < dwords; ++i) {
    const uint32_t d = (dwAddr + i) % VU1_MICRO_DWORDS;
    s_micro[d * 2] = words[i * 2];
    s_micro[d * 2 + 1] = words[i * 2 + 1];
  }
  ++s_microGeneration;
}

namespace {
bool s_programsOn = true;
}  // namespace

void vu1SetPrograms(bool on) { s_programsOn = on; }

void vu1Start(uint32_t dwAddr, uint32_t itop, uint32_t top) {
  g_vu1Itop = itop;
  g_vu1Top = top;
  if (s_programsOn) s_stopAddress = Run(dwAddr);
}

void vu1Continue(uint32_t itop, uint32_t top) {
  g_vu1Itop = itop;
  g_vu1Top = top;
  if (s_programsOn) s_stopAddress = Run(s_stopAddress);
}

void vu1Call(uint32_t dwAddr) { Run(dwAddr); }

void vu1Xgkick(uint32_t qwAddr) {
  static uint64_t s_packet[VU1_DATA_QWORDS * 2];
  const uint32_t start = qwAddr % VU1_DATA_QWORDS;
  uint32_t total = 0;
  for (;;) {
    if (total >= VU1_DATA_QWORDS)
      pfFatal("VU1: XGKICK at %u finds no end of packet within data memory", qwAddr);
    // The tag's two words read one by one: a program has just stored them
    // so, and a 64-bit read of two fresh 32-bit stores waits for both.
    const uint32_t* w = g_vu1Data + ((start + total) % VU1_DATA_QWORDS) * 4;
    const uint32_t lo = w[0], hi = w[1];
    const uint32_t nloop = lo & 0x7FFF;
    const bool eop = (lo >> 15) & 1;
    const uint32_t flg = (hi >> 26) & 3;
    uint32_t nreg = (hi >> 28) & 0xF;
    if (nreg == 0) nreg = 16;
    uint32_t size = flg == 0 ? nloop * nreg : flg == 1 ? (nloop * nreg + 1) / 2 : nloop;
    total += 1 + size;
    if (eop) break;
  }
  if (total > VU1_DATA_QWORDS)
    pfFatal("VU1: XGKICK at %u sends %u quadwords, more than data memory", qwAddr, total);
  // Little-endian words pair into the 64-bit halves as they lie. A packet
  // within data memory goes out from where it lies (the GIF takes it before
  // anything else runs); one running past the end continues at address 0.
  if (total <= VU1_DATA_QWORDS - start) {
    eeGifWrite(1, reinterpret_cast<const uint64_t*>(g_vu1Data + start * 4), total);
    return;
  }
  const uint32_t first = total < VU1_DATA_QWORDS - start ? total : VU1_DATA_QWORDS - start;
  std::memcpy(s_packet, g_vu1Data + start * 4, size_t(first) * 16);
  if (total > first) std::memcpy(s_packet + first * 2, g_vu1Data, size_t(total - first) * 16);
  eeGifWrite(1, s_packet, total);
}

void vu1Reset() {
  std::memset(&g_vu1Regs, 0, sizeof g_vu1Regs);
  g_vu1Regs.vf[0][3] = 1.0f;  // VF00 is (0, 0, 0, 1)
  g_vu1Itop = g_vu1Top = s_stopAddress = 0;
}
