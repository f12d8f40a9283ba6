// Covered pixels per drawing surface in a GS dump (z8tool fx-pass): the
// GIF stream and register writes replayed on the side, each primitive's
// pixels added to the frame base (FRAME's FBP) of its context. Sprites count
// exactly as the GS covers them inside the scissor; triangles by their area
// inside the scissor's box; points and lines one pixel per vertex.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "tools/z8tool/z8_fx_surface_pixels.h"

namespace {

// A position in pixels with the primitive offset already removed. Fractions are kept in
// sixteenths, since the sprite rounding depends on them.
struct FspVertex {
  double x = 0.0, y = 0.0;
};

// Keeps a shadow of the GS registers and a queue of up to three vertices. GIF data and direct
// writes end in the same registers and the same queue, so records must be replayed in dump order.
// The output map belongs to the caller and is added to, not cleared.
class FspCounter {
 public:
  // The starting registers are copied, so primitives drawn before the dump sets a scissor, offset
  // or frame use the values in force when it began.
  FspCounter(const uint64_t (&regs)[0x80], std::map<uint32_t, uint64_t>* out) : m_out(out) {
    std::memcpy(m_reg, regs, sizeof m_reg);
  }

  void Register(int address, uint64_t value) {
    address &= 0x7F;
    m_reg[address] = value;
    if (address == 0x00) m_count = 0;  // PRIM starts a new primitive
    // XYZF2 and XYZ2 queue a vertex and draw; XYZF3 and XYZ3 below only queue it.
    if (address == 0x04 || address == 0x05) Vertex(value, true);
    if (address == 0x0C || address == 0x0D) Vertex(value, false);
  }

  // One GIF transfer of qwc quadwords on a path.
  void Gif(int path, const uint64_t* q, uint32_t qwc) {
    // State is kept per path and survives between calls, so a packet split over several transfers
    // carries on where it stopped.
    State& s = m_path[path & 3];
    for (uint32_t i = 0; i < qwc; ++i) {
      const uint64_t lo = q[2 * i], hi = q[2 * i + 1];
      // Zero loops left means this quadword is a GIF tag; otherwise it is data for the current
      // tag.
      if (s.loops == 0) {
        s.loops = int(lo & 0x7FFF);
        s.flg = int(lo >> 58 & 3);
        s.nreg = int(lo >> 60 & 15);
        // The field has four bits, and the GIF defines 0 as sixteen registers.
        if (s.nreg == 0) s.nreg = 16;
        s.regs = hi;
        s.reg = 0;
        if (lo >> 46 & 1) Register(0x00, lo >> 47 & 0x7FF);
        if (s.flg == 2) s.imageQwords = s.loops;  // image data follows
        if (s.flg == 3 || s.loops == 0) s.loops = 0;
        // REGLIST loops hold nloop * nreg 64-bit words
        if (s.flg == 1) s.words = s.loops * s.nreg;
        continue;
      }
      if (s.flg == 2) {
        // Image data draws no primitive, so its quadwords are only counted off. A tag with 4 loops
        // skips four quadwords, and the fourth ends the packet.
        if (--s.imageQwords <= 0) s.loops = 0;
        continue;
      }
      if (s.flg == 1) {
        for (const uint64_t w : {lo, hi}) {
          // With an odd number of words the last upper half is padding. One loop of 3 registers
          // takes two quadwords, and the fourth word is dropped here.
          if (s.words <= 0) break;
          Register(int(s.regs >> (4 * s.reg) & 15), w);
          Step(s);
          --s.words;
        }
        if (s.words <= 0) s.loops = 0;
        continue;
      }
      Packed(int(s.regs >> (4 * s.reg) & 15), lo, hi);
      Step(s);
    }
  }

 private:
  struct State {
    // loops is non-zero while a packet is open. reg is the index of the next 4-bit descriptor in
    // regs, lowest bits first.
    int loops = 0, flg = 0, nreg = 0, reg = 0, imageQwords = 0, words = 0;
    uint64_t regs = 0;
  };

  static void Step(State& s) {
    if (++s.reg >= s.nreg) {
      s.reg = 0;
      // Only packed data counts loops here; register lists end by words and images by imageQwords.
      // With 3 registers and 2 loops, the sixth step closes the packet.
      if (s.flg == 0) --s.loops;
    }
  }

  // Decodes just the descriptors that can affect the count: PRIM, vertices and address-plus-data
  // writes. The others set registers that nothing in this class reads.
  void Packed(int d, uint64_t lo, uint64_t hi) {
    switch (d) {
      case 0x0: Register(0x00, lo & 0x7FF); break;
      case 0x4:
      case 0x5:
      case 0xC:
      case 0xD: {
        // Packed vertices hold y in bits 32 to 47; this moves it to bits 16 to 31, the register
        // layout Vertex expects.
        const uint64_t xy = (lo & 0xFFFF) | (lo >> 32 & 0xFFFF) << 16;
        // Bit 47 of the upper half is the flag that holds back drawing. The vertex must still be
        // queued, since later ones build on it.
        const bool kick = !(hi >> 47 & 1) && d != 0xC && d != 0xD;
        Vertex(xy, kick);
        break;
      }
      case 0xE: Register(int(hi & 0xFF), lo); break;
      default: break;
    }
  }

  int Context() const {
    // PRMODECONT chooses whether the attributes come from PRIM or PRMODE; bit 9 of the chosen one
    // is the context. The primitive type is taken from PRIM either way.
    const bool fromPrim = m_reg[0x1A] & 1;
    return int((fromPrim ? m_reg[0x00] : m_reg[0x1B]) >> 9 & 1);
  }

  void Vertex(uint64_t xy, bool kick) {
    const int c = Context();
    const uint64_t off = m_reg[0x18 + c];
    FspVertex v;
    // Coordinates and offset are fixed point with 4 fraction bits: 0x8100 with an offset of 0x8000
    // gives 256 / 16 = pixel 16.
    v.x = (double(xy & 0xFFFF) - double(off & 0xFFFF)) / 16.0;
    v.y = (double(xy >> 16 & 0xFFFF) - double(off >> 32 & 0xFFFF)) / 16.0;
    const int prim = int(m_reg[0x00] & 7);
    if (m_count < 3) {
      m_v[m_count++] = v;
    } else if (prim == 5) {
      m_v[1] = m_v[2];
      m_v[2] = v;
    } else {
      m_v[0] = m_v[1];
      m_v[1] = m_v[2];
      m_v[2] = v;
    }
    if (!kick) return;
    switch (prim) {
      case 6:
        if (m_count == 2) {
          Add(c, Sprite(c, m_v[0], m_v[1]));
          m_count = 0;
        }
        break;
      case 3:
        if (m_count == 3) {
          Add(c, Triangle(c));
          m_count = 0;
        }
        break;
      case 4:
      case 5:
        // The queue is not emptied for strips and fans, so each further vertex completes a
        // triangle: five drawn vertices give three.
        if (m_count == 3) Add(c, Triangle(c));
        break;
      default:
        Add(c, 1);
        if (m_count >= 2) m_count = 0;
        break;
    }
  }

  void Scissor(int c, double* x0, double* y0, double* x1, double* y1) const {
    // The register's upper limits are inclusive, so 1 is added to make them exclusive: 0 to 639
    // becomes 0 to 640.
    const uint64_t s = m_reg[0x40 + c];
    *x0 = double(s & 0x7FF);
    *x1 = double(s >> 16 & 0x7FF) + 1.0;
    *y0 = double(s >> 32 & 0x7FF);
    *y1 = double(s >> 48 & 0x7FF) + 1.0;
  }

  // A pixel is covered from the lower edge up to but not including the upper one, hence ceil on
  // both. From 0.5 to 10.5 gives 1 to 11, ten pixels. The corners may come in either order.
  uint64_t Sprite(int c, const FspVertex& a, const FspVertex& b) const {
    double sx0, sy0, sx1, sy1;
    Scissor(c, &sx0, &sy0, &sx1, &sy1);
    const double x0 = std::max(std::ceil(std::min(a.x, b.x)), sx0), x1 = std::min(std::ceil(std::max(a.x, b.x)), sx1);
    const double y0 = std::max(std::ceil(std::min(a.y, b.y)), sy0), y1 = std::min(std::ceil(std::max(a.y, b.y)), sy1);
    return x1 > x0 && y1 > y0 ? uint64_t((x1 - x0) * (y1 - y0)) : 0;
  }

  // An estimate: the full area, capped by the bounding box after clipping. Corners (0,0), (100,0),
  // (0,100) give 5000, but a scissor of 50 by 50 caps that at 2500. The winding doesn't matter,
  // and a triangle outside the scissor gives 0.
  uint64_t Triangle(int c) const {
    double sx0, sy0, sx1, sy1;
    Scissor(c, &sx0, &sy0, &sx1, &sy1);
    const FspVertex &a = m_v[0], &b = m_v[1], &d = m_v[2];
    const double area = std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) / 2.0;
    const double bx0 = std::max(std::min({a.x, b.x, d.x}), sx0), bx1 = std::min(std::max({a.x, b.x, d.x}), sx1);
    const double by0 = std::max(std::min({a.y, b.y, d.y}), sy0), by1 = std::min(std::max({a.y, b.y, d.y}), sy1);
    const double box = bx1 > bx0 && by1 > by0 ? (bx1 - bx0) * (by1 - by0) : 0.0;
    return uint64_t(std::lround(std::min(area, box)));
  }

  void Add(int c, uint64_t pixels) {
    // Overdraw adds up again each time. Zero is skipped so that a frame base nothing was drawn to
    // gets no map entry.
    if (pixels) (*m_out)[uint32_t(m_reg[0x4C + c] & 0x1FF)] += pixels;
  }

  uint64_t m_reg[0x80];
  State m_path[4];
  FspVertex m_v[3];
  int m_count = 0;
  std::map<uint32_t, uint64_t>* m_out;
};

uint32_t FspU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

// Replays the records that follow a 12-byte header. A wrong signature, an unknown kind, or a
// transfer or register record cut short returns false; pixels counted up to then stay in the map.
bool z8GsPixelsByFrame(const std::vector<uint8_t>& dump, const uint64_t (&registers)[0x80],
                       std::map<uint32_t, uint64_t>* pixelsByFbp) {
  if (dump.size() < 12 || std::memcmp(dump.data(), "Z8GSDUMP", 8) != 0) return false;
  FspCounter counter(registers, pixelsByFbp);
  size_t i = 12;
  std::vector<uint64_t> words;
  while (i < dump.size()) {
    const uint8_t kind = dump[i++];
    if (kind == 1) {
      if (i + 5 > dump.size()) return false;
      const int path = dump[i];
      const uint32_t qwc = FspU32(&dump[i + 1]);
      i += 5;
      // Widened before multiplying, as a 32-bit product could wrap and pass the length check.
      if (i + size_t(qwc) * 16 > dump.size()) return false;
      words.resize(size_t(qwc) * 2);
      std::memcpy(words.data(), &dump[i], size_t(qwc) * 16);  // little-endian host
      counter.Gif(path, words.data(), qwc);
      i += size_t(qwc) * 16;
    } else if (kind == 2) {
      if (i + 9 > dump.size()) return false;
      uint64_t v;
      std::memcpy(&v, &dump[i + 1], 8);
      counter.Register(dump[i], v);
      i += 9;
    } else if (kind == 3) {
      // Kinds 3 and 4 have bodies of fixed size, 4 and 80 bytes, that the count doesn't use.
      i += 4;
    } else if (kind == 4) {
      i += 80;
    } else {
      return false;
    }
  }
  return true;
}
