#pragma once
// gxPalette: a colour ramp of up to capacity stops added in increasing
// order of position, sampled linearly between them. Only the stops added
// so far take part in sampling. Main thread only.
#include "graphics/assets/QL_Color.h"

class gxPalette {
 public:
  struct paletteEntry {
    float position;
    qlColor colour;
  };

  explicit gxPalette(int capacity);
  ~gxPalette();

  // Ignored once the palette is full.
  void AddEntry(float position, const qlColor& colour);
  // Ignored for an index outside the stops added.
  void ChangeEntry(int index, float position, const qlColor& colour);
  // Clamped to the first and last stop added; transparent black when empty.
  qlColor ColorAt(float t) const;

  int GetCount() const { return m_count; }
  int GetCapacity() const { return m_capacity; }
  bool IsFull() const { return m_full; }
  const paletteEntry& GetEntry(int index) const { return m_entries[index]; }

 private:
  gxPalette(const gxPalette&) = delete;
  gxPalette& operator=(const gxPalette&) = delete;

  paletteEntry* m_entries;
  int m_capacity;
  int m_count;
  bool m_full;
};
