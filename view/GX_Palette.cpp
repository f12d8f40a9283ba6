/*
 * Keeps colour stops in a fixed array and blends the two on either side of a position. Nothing
 * sorts them: ColorAt searches from the front, so AddEntry calls and later ChangeEntry calls must
 * keep positions rising.
 */
#include "view/GX_Palette.h"

namespace {
float gxPaletteClamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
}  // namespace

// A capacity of 0 or less still allocates one entry, but the palette starts full and takes no
// stops.
gxPalette::gxPalette(int capacity)
    : m_entries(new paletteEntry[capacity > 0 ? capacity : 1]),
      m_capacity(capacity > 0 ? capacity : 0),
      m_count(0),
      m_full(capacity <= 0) {}

gxPalette::~gxPalette() { delete[] m_entries; }

void gxPalette::AddEntry(float position, const qlColor& colour) {
  if (m_count >= m_capacity) return;
  m_entries[m_count].position = position;
  m_entries[m_count].colour = colour;
  ++m_count;
  m_full = m_count >= m_capacity;
}

void gxPalette::ChangeEntry(int index, float position, const qlColor& colour) {
  if (index < 0 || index >= m_count) return;
  m_entries[index].position = position;
  m_entries[index].colour = colour;
}

qlColor gxPalette::ColorAt(float t) const {
  if (m_count <= 0) return qlColor();
  // The last stop added bounds the ramp: stops past it are unwritten.
  const int last = m_count - 1;
  if (t <= m_entries[0].position) return m_entries[0].colour;
  if (t >= m_entries[last].position) return m_entries[last].colour;
  // Finds the first stop not below t. With stops at 0, 5, 5 and 10, t = 5 gives the first 5's
  // colour and anything just above blends from the second, a hard step.
  int i = 1;
  while (i < last && m_entries[i].position < t) ++i;
  const paletteEntry& b = m_entries[i];
  if (t == b.position) return b.colour;
  const paletteEntry& a = m_entries[i - 1];
  const float span = b.position - a.position;
  const float f = span > 0.0f ? (t - a.position) / span : 1.0f;
  return qlColor(gxPaletteClamp01(a.colour.r + f * (b.colour.r - a.colour.r)),
                 gxPaletteClamp01(a.colour.g + f * (b.colour.g - a.colour.g)),
                 gxPaletteClamp01(a.colour.b + f * (b.colour.b - a.colour.b)),
                 gxPaletteClamp01(a.colour.a + f * (b.colour.a - a.colour.a)));
}
