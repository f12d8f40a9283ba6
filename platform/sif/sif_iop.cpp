#include "platform/sif/sif_iop.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/console/pf_console.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/sif/sif_internal.h"

namespace {

struct IopState {
  std::vector<uint8_t> memory;
  std::map<uint32_t, uint32_t> blocks;  // address -> bytes (rounded to the unit)
  std::map<uint32_t, int> dmaPending;   // id -> polls left
  uint32_t nextDmaId = 1;
  int completionPolls = 0;
  bool queryFailure = false;
  int rebootCount = 0;
  std::string lastImage;
  SifDmaObserver dmaObserver = nullptr;
};

IopState& TheIopState() {
  static IopState s_state;
  if (s_state.memory.empty()) s_state.memory.assign(c_sifIopMemorySize, 0);
  return s_state;
}

uint32_t RoundUp(uint32_t bytes) {
  const uint64_t r = (uint64_t(bytes) + c_sifIopBlockUnit - 1) / c_sifIopBlockUnit * c_sifIopBlockUnit;
  return r > c_sifIopMemorySize ? c_sifIopMemorySize + c_sifIopBlockUnit : uint32_t(r);
}

// Calls f(start, size) for each free gap in address order.
template <typename F>
void ForEachGap(F f) {
  uint32_t at = c_sifIopKernelSize;
  for (const auto& b : TheIopState().blocks) {
    if (b.first > at) f(at, b.first - at);
    at = b.first + b.second;
  }
  if (c_sifIopMemorySize > at) f(at, c_sifIopMemorySize - at);
}

uint32_t Allocate(int type, uint32_t bytes, uint32_t address) {
  if (bytes == 0) return 0;
  const uint32_t size = RoundUp(bytes);
  if (size > c_sifIopMemorySize) return 0;
  uint32_t found = 0;
  if (type == 0) {
    ForEachGap([&](uint32_t start, uint32_t gap) {
      if (!found && gap >= size) found = start;
    });
  } else if (type == 1) {
    ForEachGap([&](uint32_t start, uint32_t gap) {
      if (gap >= size) found = start + gap - size;
    });
  } else if (type == 2) {
    if (address % c_sifIopBlockUnit != 0) return 0;
    ForEachGap([&](uint32_t start, uint32_t gap) {
      if (address >= start && uint64_t(address) + size <= uint64_t(start) + gap) found = address;
    });
  }
  if (found) TheIopState().blocks[found] = size;
  return found;
}

int Free(uint32_t address) {
  auto it = TheIopState().blocks.find(address);
  if (it == TheIopState().blocks.end()) return -1;
  TheIopState().blocks.erase(it);
  return 0;
}

}  // namespace

int sceSifRebootIop(const char* imagePath) {
  if (!imagePath) pfFatal("sceSifRebootIop: no image path");
  char host[4096];
  if (!pfResolvePath(imagePath, host, sizeof host, true)) {
    pfFatal("sceSifRebootIop: IOP image \"%s\" not found under the data root \"%s\"", imagePath,
            pfDataRoot());
  }
  IopState& s = TheIopState();
  s.blocks.clear();
  s.dmaPending.clear();
  std::memset(s.memory.data(), 0, s.memory.size());
  s.lastImage = host;
  ++s.rebootCount;
  sifInternal_ResetModules();
  sifInternal_ResetRpcServers();
  return 1;
}

int sceSifSyncIop() { return 1; }
int sceSifInitIopHeap() { return 0; }
uint32_t sceSifAllocIopHeap(uint32_t bytes) { return Allocate(0, bytes, 0); }
int sceSifFreeIopHeap(uint32_t address) { return Free(address); }
uint32_t sceSifAllocSysMemory(int type, uint32_t bytes, uint32_t address) {
  return Allocate(type, bytes, address);
}
int sceSifFreeSysMemory(uint32_t address) { return Free(address); }

int sceSifQueryMaxFreeMemSize() {
  if (TheIopState().queryFailure) return -1;
  uint32_t largest = 0;
  ForEachGap([&](uint32_t, uint32_t gap) {
    if (gap > largest) largest = gap;
  });
  return int(largest);
}

int sceSifQueryTotalFreeMemSize() {
  if (TheIopState().queryFailure) return -1;
  uint32_t total = 0;
  ForEachGap([&](uint32_t, uint32_t gap) { total += gap; });
  return int(total);
}

int sceFsReset() { return 0; }

uint8_t* sifIopPointer(uint32_t address, uint32_t length) {
  if (uint64_t(address) + length > c_sifIopMemorySize) {
    pfFatal("IOP memory access outside IOP memory (address %08x, %u bytes)", address, length);
  }
  return TheIopState().memory.data() + address;
}

uint32_t sceSifSetDma(const SifDmaTransfer* transfers, int count) {
  IopState& s = TheIopState();
  if (!transfers || count <= 0) pfFatal("sceSifSetDma: no transfer given");
  for (int i = 0; i < count; ++i) {
    const SifDmaTransfer& t = transfers[i];
    if (t.size && !t.source) pfFatal("sceSifSetDma: transfer %d has no source", i);
    if (uint64_t(t.destination) + t.size > c_sifIopMemorySize) {
      pfFatal("sceSifSetDma: transfer to %08x of %u bytes leaves IOP memory", t.destination, t.size);
    }
    if (t.size) std::memcpy(s.memory.data() + t.destination, t.source, t.size);
    if (s.dmaObserver) s.dmaObserver(t);
  }
  const uint32_t id = s.nextDmaId;
  s.nextDmaId = s.nextDmaId == 0xFFFFFFFFu ? 1 : s.nextDmaId + 1;
  if (s.completionPolls > 0) s.dmaPending[id] = s.completionPolls;
  return id;
}

int sceSifDmaStat(uint32_t id) {
  IopState& s = TheIopState();
  auto it = s.dmaPending.find(id);
  if (it == s.dmaPending.end()) return -1;
  if (--it->second <= 0) s.dmaPending.erase(it);
  return 1;
}

void sifIopReset() {
  IopState& s = TheIopState();
  s.blocks.clear();
  s.dmaPending.clear();
  std::memset(s.memory.data(), 0, s.memory.size());
  s.completionPolls = 0;
  s.queryFailure = false;
  s.rebootCount = 0;
  s.lastImage.clear();
  s.dmaObserver = nullptr;
  sifInternal_ResetModules();
  sifInternal_ResetRpcServers();
}

void sifSetCompletionPolls(int polls) { TheIopState().completionPolls = polls < 0 ? 0 : polls; }
int sifCompletionPolls() { return TheIopState().completionPolls; }
void sifIopSetQueryFailure(bool fail) { TheIopState().queryFailure = fail; }
int sifIopRebootCount() { return TheIopState().rebootCount; }
const char* sifIopLastImage() { return TheIopState().lastImage.c_str(); }
void sifSetDmaObserver(SifDmaObserver observer) { TheIopState().dmaObserver = observer; }
