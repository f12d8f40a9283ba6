#include "game/RE_MemoryProfile.h"

#include <cstdio>

#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_Profiler.h"

namespace {

constexpr float c_megabyte = 1048576.0f;

reMemoryProfile::TextureMemoryHook s_textureMemory = nullptr;

class DefaultSource : public reMemoryProfileSource {
 public:
  int32_t GetCurrentID() override { return int32_t(zorMemoryManager::GetCurrentID()); }
  bool GetPoolFigures(uint32_t poolBit, int32_t* totalFree, int32_t* largestFree) override {
    zorMemoryAllocator* allocator = zorMemoryManager::GetAllocatorForPool(poolBit);
    if (!allocator) return false;
    *totalFree = int32_t(allocator->GetPoolTotalFree());
    *largestFree = int32_t(allocator->GetPoolLargestFree());
    return true;
  }
  bool GetTextureMemory(int32_t* bytes) override {
    if (!s_textureMemory) return false;
    *bytes = s_textureMemory();
    return true;
  }
  uint32_t GetCurrentMicros() override { return zorProfiler::GetCurrentMicros(); }
};

DefaultSource s_defaultSource;
reMemoryProfileSource* s_source = &s_defaultSource;

void ReadPool(uint32_t poolBit, int32_t* totalFree, int32_t* largestFree) {
  *totalFree = 0;
  *largestFree = 0;
  if (!s_source->GetPoolFigures(poolBit, totalFree, largestFree)) {
    *totalFree = 0;
    *largestFree = 0;
  }
}

int32_t ReadTextureMemory() {
  int32_t bytes = 0;
  return s_source->GetTextureMemory(&bytes) ? bytes : 0;
}

}  // namespace

void reMemoryProfile::SetSource(reMemoryProfileSource* source) {
  s_source = source ? source : &s_defaultSource;
}

void reMemoryProfile::SetTextureMemoryHook(TextureMemoryHook hook) { s_textureMemory = hook; }

reMemoryProfile::reMemoryProfile()
    : m_name(nullptr),
      m_id(-1),
      m_normalFree(0),
      m_normalLargest(0),
      m_transferDmaFree(0),
      m_transferDmaLargest(0),
      m_realtimeFree(0),
      m_realtimeLargest(0),
      m_textureMemory(0),
      m_start(0) {}

void reMemoryProfile::BeginProfile(const char* name) {
  m_id = s_source->GetCurrentID();
  ReadPool(16, &m_normalFree, &m_normalLargest);
  ReadPool(8, &m_transferDmaFree, &m_transferDmaLargest);
  ReadPool(4, &m_realtimeFree, &m_realtimeLargest);
  m_textureMemory = ReadTextureMemory();
  m_name = name;
  m_start = s_source->GetCurrentMicros();
}

float reMemoryProfile::EndProfile(bool print) {
  const uint32_t elapsed = s_source->GetCurrentMicros() - m_start;
  int32_t normalFree, normalLargest, dmaFree, dmaLargest, realtimeFree, realtimeLargest;
  ReadPool(16, &normalFree, &normalLargest);
  ReadPool(8, &dmaFree, &dmaLargest);
  ReadPool(4, &realtimeFree, &realtimeLargest);

  const float allocated = float(m_normalFree - normalFree) / c_megabyte +
                          float(m_transferDmaFree - dmaFree) / c_megabyte +
                          float(m_realtimeFree - realtimeFree) / c_megabyte;
  int32_t textureGrowth = 0;
  int32_t textureNow = 0;
  if (s_source->GetTextureMemory(&textureNow)) textureGrowth = textureNow - m_textureMemory;

  if (print) {
    const float totalFree =
        float(int64_t(normalFree) + int64_t(dmaFree) + int64_t(realtimeFree)) / c_megabyte;
    const float largest =
        float(int64_t(normalLargest) + int64_t(dmaLargest) + int64_t(realtimeLargest)) /
        c_megabyte;
    std::printf("[LOADPROFI[%20s] %8.3f %8.3f %8.3f %8.3f %8.3f\n", m_name ? m_name : "",
                double(totalFree), double(largest), double(allocated),
                double(float(textureGrowth) / c_megabyte), double(float(elapsed) * 0.000001f));
    std::fflush(stdout);
  }

  m_id = -1;
  m_name = nullptr;
  m_normalFree = 0;
  m_normalLargest = 0;
  m_transferDmaFree = 0;
  m_transferDmaLargest = 0;
  return allocated;
}
