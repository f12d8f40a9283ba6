#pragma once
// What a stretch of loading costs: memory taken from the normal, transfer-dma
// and realtime pools, texture-archive growth and time. EndProfile prints the
// loading profile line.
#include <cstdint>

// Where the figures come from. The default reads the memory manager, the
// profiler clock and the texture-archive hook below; tests install doubles.
class reMemoryProfileSource {
 public:
  virtual ~reMemoryProfileSource() {}
  virtual int32_t GetCurrentID() = 0;
  // False when the pool (bit 16, 8 or 4) has no allocator: it counts 0.
  virtual bool GetPoolFigures(uint32_t poolBit, int32_t* totalFree, int32_t* largestFree) = 0;
  // False when there is no texture archive.
  virtual bool GetTextureMemory(int32_t* bytes) = 0;
  virtual uint32_t GetCurrentMicros() = 0;
};

class reMemoryProfile {
 public:
  reMemoryProfile();

  void BeginProfile(const char* name);  // name is kept, not copied
  float EndProfile(bool print);         // megabytes taken from the three pools

  // Null restores the default source.
  static void SetSource(reMemoryProfileSource* source);
  // The texture archive's total memory size; the texture archive installs it
  // (null: no archive).
  typedef int32_t (*TextureMemoryHook)();
  static void SetTextureMemoryHook(TextureMemoryHook hook);

  const char* m_name;
  int32_t m_id;  // -1 when no profile runs
  int32_t m_normalFree;
  int32_t m_normalLargest;
  int32_t m_transferDmaFree;
  int32_t m_transferDmaLargest;
  int32_t m_realtimeFree;
  int32_t m_realtimeLargest;
  int32_t m_textureMemory;
  uint32_t m_start;  // profiler microseconds
};
