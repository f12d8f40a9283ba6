// The triangle-strip generator: a greedy stripper for the VU1 geometry path.
// Strips end at 110 indices; with degenerates allowed, strips are joined
// through repeated indices only where the joined strip stays in the same
// length band (below 39, 39-74, 75-110), so batches stay well filled.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_FaceSet.h"

namespace {

const char* const GenTriStrip_BuildVersion = "GenTriStrip $Revision: 1 $ $Date: 8/10/02 10:25a $ REL";

// These two switches are file-wide state. GenTriStrip_Optimise sets both before it unpacks
// anything, because EdgeHash, the share counts and the join tests read them; two calls must
// therefore not overlap.
bool ignoreWinding = true;
bool gAllowTriStripDegenerates = false;

constexpr int c_maxStrip = 110;
constexpr int c_slots = 5;

// A triangle with its links to the others. Run reorders the array as it goes: positions before the
// current one hold placed triangles, later ones hold those still free.
struct GTS_Triangle {
  // Corner order matters: after Reorder, v[2] is the corner that a strip gains by adding this
  // triangle.
  uint16_t v[3];
  // Hashes of the edges taken backwards, so a neighbour that runs an edge the other way matches
  // with its own forward hash.
  int64_t keys[3];
  // Array positions of triangles with at least two common corners, filled from the front; -1 ends
  // the list. A neighbour beyond the fifth is not recorded.
  int32_t nb[c_slots];
  // Weight of the edges shared with triangles not yet placed. Place lowers it, and zero means no
  // strip can go on from here.
  int32_t shares;
  // Set for good by Place, and for a short time by the trial walks, which clear it again.
  int32_t used;
};

// Packs an edge into one number, used just for equality tests. With winding ignored the smaller
// index goes first, so (5, 3) and (3, 5) both give 3 * 65536 + 5 = 196613; with winding respected
// they differ.
int64_t EdgeHash(int a, int b) {
  if (ignoreWinding && a > b) {
    const int t = a;
    a = b;
    b = t;
  }
  return int64_t(int32_t(uint32_t(a) << 16 | uint32_t(b)));
}

void SetKeys(GTS_Triangle& t) {
  t.keys[0] = EdgeHash(t.v[1], t.v[0]);
  t.keys[1] = EdgeHash(t.v[0], t.v[2]);
  t.keys[2] = EdgeHash(t.v[2], t.v[1]);
}

bool HasKey(const GTS_Triangle& t, int64_t key) { return t.keys[0] == key || t.keys[1] == key || t.keys[2] == key; }

bool Contains(const GTS_Triangle& t, int v) { return t.v[0] == v || t.v[1] == v || t.v[2] == v; }

// The bands end at 110: a length past that lies in none.
int Band(int length) { return length < 39 ? 0 : length < 75 ? 1 : length < 111 ? 2 : -1; }
// Lengths 36 and 38 share a band, 36 and 41 do not. A length over 110 has no band, so the test
// fails even when both are over.
bool OneBand(int a, int b) { return Band(a) >= 0 && Band(a) == Band(b); }

// Shares of t over tris: one per reversed edge, two per key with winding ignored.
int CountShares(const std::vector<GTS_Triangle>& tris, int self) {
  const GTS_Triangle& t = tris[size_t(self)];
  int shares = 0;
  for (int e = 0; e < 3; ++e) {
    const int64_t key = EdgeHash(t.v[e], t.v[(e + 1) % 3]);
    for (size_t j = 0; j < tris.size(); ++j) {
      if (int(j) == self) continue;
      for (int k = 0; k < 3; ++k)
        if (tris[j].keys[k] == key) shares += ignoreWinding ? 2 : 1;
    }
  }
  return shares;
}

// Rebuilds shares, keys and neighbour lists from the corners. The lists hold array positions, so
// the triangles must already be in their sorted order. Both passes compare pairs, so the cost
// grows with the square of the count.
void ResetTriBuffer(std::vector<GTS_Triangle>& tris) {
  const int n = int(tris.size());
  for (int i = 0; i < n; ++i) {
    GTS_Triangle& t = tris[size_t(i)];
    // This compares against keys already stored in the other triangles, while this loop is still
    // writing them. The counts are complete only if the keys were filled in before the call.
    t.shares = CountShares(tris, i);
    t.used = 0;
    SetKeys(t);
    for (int32_t& s : t.nb) s = -1;
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      int common = 0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
          if (tris[size_t(i)].v[a] == tris[size_t(j)].v[b]) ++common;
      // Two common corners are enough here, whatever direction the edge runs; Find checks the
      // direction later.
      if (common < 2) continue;
      for (int32_t& s : tris[size_t(i)].nb)
        if (s < 0) {
          s = j;
          break;
        }
      for (int32_t& s : tris[size_t(j)].nb)
        if (s < 0) {
          s = i;
          break;
        }
    }
  }
}

// Turns either input form into separate triangles, drops degenerate ones and sorts the rest. Type
// 1 is a run of strips, each a length word followed by that many indices; otherwise idx is a plain
// triangle list.
std::vector<GTS_Triangle> UnpackTriangles(int type, int count, const uint16_t* idx, const int32_t* map) {
  std::vector<uint16_t> raw;
  if (type == 1) {
    for (int i = 0; i < count;) {
      const int length = idx[i];
      const uint16_t* s = idx + i + 1;
      // A strip whose length runs past the input ends the parsing, and the triangles read so far
      // are kept.
      if (i + 1 + length > count) break;
      for (int k = 0; k + 2 < length; ++k) {
        // Odd triangles of a strip are wound the other way, so their first two corners are
        // exchanged: the strip 0 1 2 3 gives (0, 1, 2) and (2, 1, 3).
        if (k & 1) {
          raw.push_back(s[k + 1]);
          raw.push_back(s[k]);
        } else {
          raw.push_back(s[k]);
          raw.push_back(s[k + 1]);
        }
        raw.push_back(s[k + 2]);
      }
      i += 1 + length;
    }
  } else {
    // One or two left-over indices at the end are dropped.
    raw.assign(idx, idx + (count / 3) * 3);
  }
  std::vector<GTS_Triangle> tris;
  for (size_t i = 0; i + 2 < raw.size(); i += 3) {
    uint16_t a = raw[i], b = raw[i + 1], c = raw[i + 2];
    if (a == b || b == c || a == c) continue;
    // With a map, corners with different indices but the same mapped value also make a triangle
    // degenerate.
    if (map && (map[a] == map[b] || map[b] == map[c] || map[a] == map[c])) continue;
    // Smallest index first, order kept cyclic.
    while (a > b || a > c) {
      const uint16_t t = a;
      a = b;
      b = c;
      c = t;
    }
    GTS_Triangle t;
    std::memset(&t, 0, sizeof t);
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    tris.push_back(t);
  }
  if (tris.size() > 65535) zorFATAL("GenTriStrip_Optimise() -- %d triangles; at most 65535 in one call\n", int(tris.size()));
  // Sort key: the first corner, then the smaller and the larger of the other two. Winding plays no
  // part in the order.
  auto key = [](const GTS_Triangle& t, int k) {
    const int lo = t.v[1] < t.v[2] ? t.v[1] : t.v[2];
    const int hi = t.v[1] < t.v[2] ? t.v[2] : t.v[1];
    return k == 0 ? int(t.v[0]) : k == 1 ? lo : hi;
  };
  auto greater = [&](const GTS_Triangle& x, const GTS_Triangle& y) {
    for (int k = 0; k < 3; ++k)
      if (key(x, k) != key(y, k)) return key(x, k) > key(y, k);
    return false;
  };
  for (size_t i = 0; i < tris.size(); ++i)
    for (size_t j = i + 1; j < tris.size(); ++j)
      if (greater(tris[i], tris[j])) std::swap(tris[i], tris[j]);
  ResetTriBuffer(tris);
  return tris;
}

// Builds the strips in one buffer, each as a length word and its indices. It works on the caller's
// array in place, swapping the chosen triangle to the next position and marking it with Place.
class Builder {
 public:
  Builder(std::vector<GTS_Triangle>& tris, int variant) : m_tris(tris), m_variant(variant) {}
  std::vector<uint16_t> Run();

 private:
  GTS_Triangle& T(int i) { return m_tris[size_t(i)]; }
  int N() const { return int(m_tris.size()); }
  void Swap(int a, int b);
  int Candidate(int a, int b, int t, bool* reversed);
  void Reorder(GTS_Triangle& t, int a, int b);
  int Find(int a, int b, int i);
  int Give(int a, int b, int i, int wanted);
  int GetStripLen(int a, int b, int i, bool flag, int* last, int* first);
  int BestGetStripLen(int i, int* next);
  int AddSingle(const GTS_Triangle& t, bool join, int length);
  void Place(int i);
  bool JoinAllowed(int extra) const;

  std::vector<GTS_Triangle>& m_tris;
  int m_variant;
  std::vector<uint16_t> m_buf;
  int m_current = -1;  // the current strip's length word
};

// Exchanges two triangles and renames both positions in every neighbour list, since the lists
// refer to positions. A position or reference held across the call may then mean the other
// triangle.
void Builder::Swap(int a, int b) {
  if (a == b) return;
  std::swap(m_tris[size_t(a)], m_tris[size_t(b)]);
  for (GTS_Triangle& t : m_tris)
    for (int32_t& s : t.nb) {
      if (s == a)
        s = b;
      else if (s == b)
        s = a;
    }
}

// Whether triangle t holds edge (a, b) the other way round (or, with
// winding ignored, the same way).
int Builder::Candidate(int a, int b, int t, bool* same) {
  const GTS_Triangle& c = T(t);
  const int x = c.v[0], y = c.v[1], z = c.v[2];
  *same = false;
  if ((x == b && y == a) || (y == b && z == a) || (x == a && z == b)) return 1;
  if (ignoreWinding && ((x == a && y == b) || (y == a && z == b) || (x == b && z == a))) {
    *same = true;
    return 1;
  }
  return 0;
}

// To (b, a, x): a rotation, or a swap that reverses the winding.
void Builder::Reorder(GTS_Triangle& t, int a, int b) {
  // The triangle must hold both a and b; x ends up as the remaining corner, the one new to the
  // strip.
  int x = t.v[0];
  for (int k = 0; k < 3; ++k)
    if (t.v[k] != a && t.v[k] != b) x = t.v[k];
  t.v[0] = uint16_t(b);
  t.v[1] = uint16_t(a);
  t.v[2] = uint16_t(x);
  SetKeys(t);
}

// Picks the free neighbour of triangle i across edge (a, b), or -1. Candidates are turned to (b,
// a, x) as they are examined, so even one that is not chosen may come back with another corner
// order.
int Builder::Find(int a, int b, int i) {
  int best = -1, bestShares = -1, bestFirst = 999999;
  const int64_t key = EdgeHash(a, b);
  for (int slot = 0; slot < c_slots; ++slot) {
    const int n = T(i).nb[slot];
    if (n < 0) break;
    GTS_Triangle& c = T(n);
    if (c.used || c.shares <= 0 || !HasKey(c, key)) continue;
    bool same;
    if (!Candidate(a, b, n, &same)) continue;
    // A neighbour with fewer than two shares can be replaced by one with more. Once one with two
    // or more is held, later slots do not displace it.
    if (!(bestShares < 2 || (c.shares >= 2 && c.shares <= bestShares))) continue;
    Reorder(c, a, b);
    if (c.shares > bestShares || (c.shares == bestShares && c.v[0] < bestFirst)) {
      best = n;
      bestShares = c.shares;
      bestFirst = c.v[0];
    }
  }
  return best;
}

// Like Find, but for one triangle already chosen by a trial walk. Returns -1 when it is not a
// listed neighbour or lacks the edge; the caller then places triangle i as a single.
int Builder::Give(int a, int b, int i, int wanted) {
  for (int slot = 0; slot < c_slots; ++slot) {
    if (T(i).nb[slot] != wanted) continue;
    GTS_Triangle& c = T(wanted);
    if (c.used || c.shares <= 0) zorFATAL("giveMeThisTriangle: Error (not sure what though!)\n");
    bool same;
    if (!HasKey(c, EdgeHash(a, b)) || !Candidate(a, b, wanted, &same)) return -1;
    Reorder(c, a, b);
    return wanted;
  }
  return -1;
}

// Trial walk: follows Find from edge (a, b) of triangle i and returns the length in triangles,
// counting i itself. Nothing is placed and shares stay as they are, but the corner order of
// visited triangles changes.
int Builder::GetStripLen(int a, int b, int i, bool flag, int* last, int* first) {
  *last = -1;
  *first = -1;
  int t = Find(a, b, i);
  if (t < 0) return 1;
  std::vector<int> visited;
  while (t >= 0 && visited.size() < 255) {
    // Marking keeps the walk from returning to a triangle; the marks are removed before the method
    // returns.
    T(t).used = 1;
    visited.push_back(t);
    const GTS_Triangle& c = T(t);
    if (c.shares < 2) break;
    // The leaving edge alternates with each triangle. For one turned to (b, a, x) it is (x, b)
    // when flag is set and (a, x) when not, matching the parity test on c in Run.
    const int e0 = flag ? c.v[2] : c.v[1];
    const int e1 = flag ? c.v[0] : c.v[2];
    flag = !flag;
    t = Find(e0, e1, t);
  }
  for (int v : visited) T(v).used = 0;
  *first = visited.front();
  *last = visited.back();
  return 1 + int(visited.size());
}

// Tries each edge of triangle i as the way out, in both directions if winding is ignored, and
// returns the longest trial length. It leaves the triangle turned for that edge and gives the
// first neighbour in next.
int Builder::BestGetStripLen(int i, int* next) {
  *next = -1;
  GTS_Triangle& t = T(i);
  if (t.shares == 0) return 1;
  t.used = 1;
  const int P = t.v[0], Q = t.v[1], R = t.v[2];
  const int edges[6][2] = {{Q, R}, {P, Q}, {R, P}, {R, Q}, {Q, P}, {P, R}};
  const int tries = ignoreWinding ? 6 : 3;
  int best = 0, bestLength = -1, bestNext = -1;
  for (int e = 0; e < tries; ++e) {
    int last, first;
    const int length = GetStripLen(edges[e][0], edges[e][1], i, true, &last, &first);
    if (length > bestLength) {
      bestLength = length;
      best = e;
      bestNext = first;
    }
  }
  GTS_Triangle& u = T(i);
  u.used = 0;
  // Each row turns the triangle so that the edge with the same number in edges becomes (v[1],
  // v[2]). Row 1 gives (R, P, Q) for edge (P, Q). The last three rows reverse the winding.
  static const int c_orders[6][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  const uint16_t old[3] = {uint16_t(P), uint16_t(Q), uint16_t(R)};
  for (int k = 0; k < 3; ++k) u.v[k] = old[c_orders[best][k]];
  SetKeys(u);
  *next = bestNext;
  return bestLength;
}

// Appends one triangle, either as a new strip of length 3, returning -1, or joined to the last
// strip. When joined it returns the indices added beyond three; the caller must update the length
// word.
int Builder::AddSingle(const GTS_Triangle& t, bool join, int length) {
  const int p = int(m_buf.size());
  const int last = p >= 1 ? m_buf[size_t(p - 1)] : -1;
  const int prev = p >= 2 ? m_buf[size_t(p - 2)] : -1;
  const bool odd = (length & 1) != 0;
  const bool respect = !ignoreWinding;
  auto rotated = [&](int start) {
    for (int k = 0; k < 3; ++k) m_buf.push_back(t.v[(start + k) % 3]);
  };
  auto find = [&](int v) {
    for (int k = 0; k < 3; ++k)
      if (t.v[k] == v) return k;
    return -1;
  };
  const int atLast = last >= 0 ? find(last) : -1;
  const int atPrev = prev >= 0 ? find(prev) : -1;
  if (p == 0 || !join || (atLast < 0 && atPrev < 0)) {
    m_buf.push_back(3);
    rotated(atLast >= 0 ? atLast : atPrev >= 0 ? atPrev : 0);
    return -1;
  }
  if (atLast >= 0) {
    int extra = 0;
    // Repeating the last index starts the triangle at position length. With winding respected that
    // must be even, so an odd length needs one more repeat.
    if (respect && odd) {
      m_buf.push_back(t.v[atLast]);
      extra = 1;
    }
    rotated(atLast);
    return extra;
  }
  // Here the shared corner is the last but one. Going back to it costs an extra index and starts
  // the triangle at length + 1, so now an even length needs the further repeat.
  m_buf.push_back(t.v[atPrev]);
  int extra = 1;
  if (respect && !odd) {
    m_buf.push_back(t.v[atPrev]);
    extra = 2;
  }
  rotated(atPrev);
  return extra;
}

// Marks triangle i as placed and takes its shared edges off the later triangles' shares. Earlier
// positions are already placed and need no update.
void Builder::Place(int i) {
  GTS_Triangle& t = T(i);
  t.used = 1;
  if (t.shares <= 0) return;
  for (int j = i + 1; j < N(); ++j) {
    GTS_Triangle& o = T(j);
    if (o.shares <= 0) continue;
    for (int e = 0; e < 3; ++e) {
      const int64_t key = EdgeHash(t.v[e], t.v[(e + 1) % 3]);
      for (int k = 0; k < 3; ++k)
        if (o.keys[k] == key) o.shares -= ignoreWinding ? 2 : 1;
    }
  }
}

bool Builder::JoinAllowed(int extra) const {
  if (!gAllowTriStripDegenerates || m_current < 0) return false;
  const int length = m_buf[size_t(m_current)];
  return OneBand(length, length + extra);
}

// Each turn handles position i. While a strip is open, i holds its next triangle, put there by the
// turn before; otherwise a single is appended or a new strip is begun.
std::vector<uint16_t> Builder::Run() {
  const int n = N();
  bool open = false;
  // While a strip is open, c is its index count less one, so closing it with one more index gives
  // the length c + 2.
  int c = 0;
  for (int i = 0; i < n; ++i) {
    if (open) {
      GTS_Triangle& t = T(i);
      int s = -1;
      if (t.shares > 0) {
        const int last = m_buf.back();
        s = (c & 1) ? Find(last, t.v[2], i) : Find(t.v[2], last, i);
        // Stops looking for a successor once this triangle's index brings the strip to 110.
        if (c + 2 >= c_maxStrip) s = -1;
      }
      const uint16_t r = T(i).v[2];
      if (s >= 0) {
        ++c;
        Swap(s, i + 1);
        m_buf.push_back(r);
        Place(i);
        continue;
      }
      m_buf.push_back(r);
      Place(i);
      const int L = c + 2;
      // At the end of a strip, an isolated triangle touching its last index can be joined for
      // exactly three indices, provided the band stays the same. Those touching further isolated
      // triangles score higher.
      if (gAllowTriStripDegenerates && ignoreWinding && m_variant == 1 && OneBand(L, L + 3)) {
        const int last = m_buf.back();
        int bestScore = 0;
        for (int j = i + 1; j < n; ++j) {
          if (T(j).used || T(j).shares != 0) continue;
          int score = Contains(T(j), last) ? 5 : 0;
          if (score) {
            for (int k = 0; k < 3; ++k)
              for (int o = i + 1; o < n; ++o)
                if (o != j && !T(o).used && T(o).shares == 0 && Contains(T(o), T(j).v[k])) ++score;
          }
          if (score > bestScore) {
            bestScore = score;
            Swap(j, i + 1);
          }
        }
        if (bestScore > 0) {
          const int r3 = AddSingle(T(i + 1), true, L);
          c += r3 + 3;
          ++i;
          Place(i);
        }
      }
      // The length word is written only now, when the final count is known.
      m_buf[size_t(m_current)] = uint16_t(c + 2);
      open = false;
      continue;
    }
    // A single triangle, joined on when the current strip's band allows.
    auto appendSingle = [&](int at) {
      // Five is the worst case in AddSingle: three corners and two repeats.
      const bool join = JoinAllowed(5);
      const int before = int(m_buf.size());
      const int length = m_current >= 0 ? m_buf[size_t(m_current)] : 0;
      const int r = AddSingle(T(at), join, length);
      if (r >= 0)
        m_buf[size_t(m_current)] = uint16_t(m_buf[size_t(m_current)] + r + 3);
      else
        m_current = before;
      Place(at);
    };
    if (i == n - 1) {
      appendSingle(i);
      continue;
    }
    // Finds the smallest share count above zero. Starting with the least connected triangles uses
    // them before they are cut off; zero means that just isolated triangles remain.
    int m = 0;
    for (int j = i; j < n; ++j)
      if (T(j).shares > 0 && (m == 0 || T(j).shares < m)) m = T(j).shares;
    if (m == 0) {
      if (!m_buf.empty()) {
        const int last = m_buf.back();
        const int prev = m_buf.size() >= 2 ? m_buf[m_buf.size() - 2] : -1;
        int bestScore = 0;
        for (int j = i; j < n; ++j) {
          if (T(j).shares != 0) continue;
          int score = (Contains(T(j), last) ? 5 : 0) + (prev >= 0 && Contains(T(j), prev) ? 1 : 0);
          if (score) {
            for (int k = 0; k < 3; ++k)
              for (int o = i; o < n; ++o)
                if (o != j && T(o).shares == 0 && Contains(T(o), T(j).v[k])) ++score;
          }
          if (score > bestScore) {
            bestScore = score;
            Swap(j, i);
          }
        }
      }
      appendSingle(i);
      continue;
    }
    // A new start: the longest strip among the least-shared, preferring one
    // that touches the last entries.
    const int last = m_buf.empty() ? -1 : m_buf.back();
    const int prev = m_buf.size() >= 2 ? m_buf[m_buf.size() - 2] : -1;
    int bestScore = -1, bestJ = i, bestNext = -1;
    GTS_Triangle saved;
    for (int j = i; j < n; ++j) {
      if (T(j).shares != m) continue;
      int nx;
      const int length = BestGetStripLen(j, &nx);
      // Touching the last index is worth slightly more than two triangles: length 4 with that
      // bonus scores 61 and beats length 6 without it, at 60.
      const int score = 10 * length + (last >= 0 && Contains(T(j), last) ? 21 : 0) +
                        (prev >= 0 && Contains(T(j), prev) ? 11 : 0);
      if (score > bestScore) {
        bestScore = score;
        bestJ = j;
        bestNext = nx;
        // Trials for later candidates can turn this triangle again, so the winning corner order is
        // kept and restored after the swap.
        saved = T(j);
      }
    }
    Swap(bestJ, i);
    std::memcpy(T(i).v, saved.v, sizeof saved.v);
    std::memcpy(T(i).keys, saved.keys, sizeof saved.keys);
    // The swap moved the triangle at i to bestJ, so a successor recorded as i must follow it.
    int next = bestNext == i ? bestJ : bestNext;
    // Reverse test: start from the far end when that strip is longer.
    {
      const GTS_Triangle before = T(i);
      int nx;
      BestGetStripLen(i, &nx);
      int z, first;
      const int f = GetStripLen(T(i).v[1], T(i).v[2], i, true, &z, &first);
      // Triangle i is not marked as used in this walk, so the walk can end on i itself; there is
      // then no other end to try.
      if (z >= 0 && z != i) {
        Swap(z, i);
        int nz;
        const int b = BestGetStripLen(i, &nz);
        if (f < b) {
          next = nz;
        } else {
          Swap(z, i);
          std::memcpy(T(i).v, before.v, sizeof before.v);
          std::memcpy(T(i).keys, before.keys, sizeof before.keys);
          BestGetStripLen(i, &nx);
          if (next == z) next = z;  // positions are as they were
        }
      }
    }
    GTS_Triangle& t = T(i);
    const int P = t.v[0], Q = t.v[1], R = t.v[2];
    const int s = next >= 0 ? Give(Q, R, i, next) : Find(Q, R, i);
    if (s < 0) {
      appendSingle(i);
      continue;
    }
    // The successor goes to the next position, where the following turn expects it.
    Swap(s, i + 1);
    open = true;
    bool joined = false;
    if (gAllowTriStripDegenerates && !m_buf.empty() && m_current >= 0) {
      const int len = m_buf[size_t(m_current)];
      // A current length of 30 allows the join, as 32 and 37 share a band; 33 does not, as 35 and
      // 40 fall in different ones.
      if (OneBand(len + 2, len + 7)) {
        const bool odd = (len & 1) != 0;
        const bool respect = !ignoreWinding;
        const int lastE = m_buf.back();
        const int prevE = m_buf.size() >= 2 ? m_buf[m_buf.size() - 2] : -1;
        const size_t before = m_buf.size();
        if (lastE == P) {
          if (respect && odd) m_buf.push_back(uint16_t(P));
          for (int v : {P, Q, R}) m_buf.push_back(uint16_t(v));
          joined = true;
        } else if (lastE == Q) {
          // Q is repeated first because going straight from Q to P would form a triangle with the
          // index before Q. The strip then runs Q Q P Q R, whose only triangle with three distinct
          // corners is P Q R.
          if (respect && !odd) m_buf.push_back(uint16_t(Q));
          for (int v : {Q, P, Q, R}) m_buf.push_back(uint16_t(v));
          joined = true;
        } else if (prevE == P) {
          if (respect && !odd) m_buf.push_back(uint16_t(P));
          for (int v : {P, P, Q, R}) m_buf.push_back(uint16_t(v));
          joined = true;
        }
        if (joined) c = len + int(m_buf.size() - before) - 1;
      }
    }
    if (!joined) {
      m_current = int(m_buf.size());
      // Placeholder for the length. The strip closes at the latest on the last triangle, where no
      // free neighbour is left.
      m_buf.push_back(0xFFFF);
      for (int v : {P, Q, R}) m_buf.push_back(uint16_t(v));
      c = 2;
    }
    Place(i);
  }
  // Longest strips first.
  std::vector<std::pair<int, int>> strips;  // start, length
  for (size_t at = 0; at < m_buf.size(); at += 1 + m_buf[at]) strips.push_back({int(at), m_buf[at]});
  if (strips.size() >= 2) {
    for (size_t a = 0; a < strips.size(); ++a)
      for (size_t b = a + 1; b < strips.size(); ++b)
        if (strips[a].second < strips[b].second) std::swap(strips[a], strips[b]);
    std::vector<uint16_t> out;
    // Copies each strip together with its length word.
    for (const auto& s : strips) out.insert(out.end(), m_buf.begin() + s.first, m_buf.begin() + s.first + 1 + s.second);
    return out;
  }
  return m_buf;
}

// Reads the number two characters after the first colon, past the colon and the space, which gives
// 1 for the present string.
int ParseVersion() {
  const char* colon = std::strchr(GenTriStrip_BuildVersion, ':');
  return colon ? std::atoi(colon + 2) : 0;
}

}  // namespace

int GenTriStrip_Get_Version_Code() {
  static const int s_version = ParseVersion();
  return s_version;
}

int GenTriStripVersion() { return GenTriStrip_Get_Version_Code(); }

// Replaces type and count with those of the result: type 1, and the total number of words, length
// words included. The caller owns the returned array and must free it with delete[].
uint16_t* GenTriStrip_Optimise(int* type, int* count, const uint16_t* indices, bool respectWinding,
                               bool allowDegenerates, const int32_t* positionMap) {
  if (*type != 0 && *type != 1) {
    zorFATAL("GenTriStrip_Optimise() -- unknown primitive type");
    return nullptr;
  }
  ignoreWinding = !respectWinding;
  gAllowTriStripDegenerates = allowDegenerates;
  zorPerformanceManagerWarning("GenTriStrip_Optimise() shouldn't be called realtime (and doesn't exist in RETAIL!)");
  std::vector<GTS_Triangle> tris = UnpackTriangles(*type, *count, indices, positionMap);
  // The pass inside UnpackTriangles counted shares while later triangles still had zero keys. With
  // the keys now filled in, this second pass gets the full counts that Builder relies on.
  ResetTriBuffer(tris);
  std::vector<uint16_t> out;
  if (!tris.empty()) {
    Builder builder(tris, allowDegenerates ? 1 : 0);
    out = builder.Run();
  }
  // The extra element gives empty input a real array too, with a count of 0.
  uint16_t* result = new uint16_t[out.size() + 1];
  if (!out.empty()) std::memcpy(result, out.data(), out.size() * 2);
  *type = 1;
  *count = int(out.size());
  return result;
}
