/*
 * Reads a circuit's text description, checks it, and turns it into cross-sections along the lap
 * and the pit lane. ciCircuit::Parse fills the members statement by statement and ends in Check,
 * because many rules need the length or the sampled line. The control points become a closed
 * curve, the curve a dense polyline, and the polyline samples at equal arc length that carry
 * width, bank, kerbs, run-offs and barriers. The pit lane is sampled along straight pieces, and
 * the garages are set out along it on the side away from the lap. Derived geometry is computed
 * afresh on each call, so a circuit must be parsed before it is sampled.
 */
#include "tools/circuit/CI_Circuit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// Each kind has a bit of its own, so one surface can carry several: "Cut" below gives 64 | 1024 =
// 1088.
struct CiKind {
  const char* name;
  int bits;
};
const CiKind c_kinds[] = {{"Pit", 2},         {"Ripple", 4},     {"Road", 8},       {"Dirt", 16},     {"Sand", 32},
                        {"Grass", 64},      {"Wet", 128},      {"HeavyGrass", 256}, {"HeavySand", 512},
                        {"Cheat", 1024},    {"TyreWall", 2048}, {"Concrete", 4096}, {"Steel", 8192}};

// Dense samples per control segment before resampling by arc length.
const int c_dense = 64;

mlVector3D CiPlan(const mlVector3D& v) { return mlVector3D(v.x, v.y, 0.0f); }

// The direction is flattened first, so tangent and left are horizontal even on a slope; a tangent
// along +X gives a left along +Y. Width, bank and sides are for the caller to fill in.
ciSample CiSection(const mlVector3D& at, const mlVector3D& direction, float distance) {
  ciSample s;
  s.position = at;
  s.tangent = CiPlan(direction);
  s.tangent.NormaliseSafe();
  s.left = mlVectorCross(mlVectorZ, s.tangent);
  s.distance = distance;
  return s;
}

// Takes a whole word and requires strtod to use all of it, so "12m" is refused instead of being
// read as 12 with a stray rest. The negated comparison also refuses NaN. *v is written only on
// success, so defaults survive a failed read.
bool CiNumber(std::istringstream& in, float* v) {
  std::string word;
  if (!(in >> word)) return false;
  char* end = nullptr;
  const double d = std::strtod(word.c_str(), &end);
  // A kilometre scale: beyond it lengths and sample counts leave their types.
  if (*end != '\0' || !(std::fabs(d) <= 1e6)) return false;
  *v = float(d);
  return true;
}

// Bit 0 is left and bit 1 is right, so "both" is 1 | 2 = 3 and a side index 0 or 1 is tested with
// sides >> side & 1.
bool CiSides(const std::string& word, int* sides) {
  *sides = word == "left" ? 1 : word == "right" ? 2 : word == "both" ? 3 : 0;
  return *sides != 0;
}

// The range is half open, so of two ranges that touch only one claims the shared distance. When
// from is greater than to, the range runs over the start line: 5000 to 200 holds 5100 and 100 but
// not 300.
bool CiInRange(const ciRange& r, float d) {
  return r.from <= r.to ? d >= r.from && d < r.to : d >= r.from || d < r.to;
}

// Projects p on the segment and clamps the foot to its ends. For a (0,0), b (10,0) and p (13,4), t
// is 1.3, clamped to 1, and the distance is that of (3,4), which is 5. A segment of no length has
// uu = 0 and is measured as the point a.
float CiPointGap(const mlVector3D& p, const mlVector3D& a, const mlVector3D& b) {
  const float ux = b.x - a.x, uy = b.y - a.y, wx = p.x - a.x, wy = p.y - a.y;
  const float uu = ux * ux + uy * uy;
  float t = uu > 0.0f ? (wx * ux + wy * uy) / uu : 0.0f;
  t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  const float dx = wx - ux * t, dy = wy - uy * t;
  return std::sqrt(dx * dx + dy * dy);
}

// The plan distance between two segments, 0 where they cross.
float CiSegmentGap(const mlVector3D& a, const mlVector3D& b, const mlVector3D& c, const mlVector3D& d) {
  // Twice the signed area of the triangle o, p, q; the sign tells on which side of the line o-p
  // the point q lies.
  auto cross = [](const mlVector3D& o, const mlVector3D& p, const mlVector3D& q) {
    return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x);
  };
  const float d1 = cross(a, b, c), d2 = cross(a, b, d), d3 = cross(c, d, a), d4 = cross(c, d, b);
  // Two segments cross when each has its ends on opposite sides of the other. If they do not, the
  // shortest link between them starts at an end point, so the four point distances below are
  // enough; segments that merely touch get 0 there.
  if (((d1 > 0.0f) != (d2 > 0.0f)) && ((d3 > 0.0f) != (d4 > 0.0f))) return 0.0f;
  return std::fmin(std::fmin(CiPointGap(a, c, d), CiPointGap(b, c, d)),
                   std::fmin(CiPointGap(c, a, b), CiPointGap(d, a, b)));
}

const float c_ciDegrees = 3.14159265358979f / 180.0f;

}  // namespace

// Gives 0 for an unknown name. Parse uses that as its validity test, so no kind may be given 0
// bits.
int ciSurfaceBits(const std::string& name) {
  for (const CiKind& k : c_kinds)
    if (name == k.name) return k.bits;
  // The scene material of a corner's cut: grass the race rules see as a
  // shortcut (the vehicle definition's [textures] line "Cut Grass Cheat").
  if (name == "Cut") return 64 | 1024;
  return 0;
}

// The first word of a line picks the branch, and the branch must read all the remaining words,
// since leftovers are an error. Lists are appended to and not cleared, so this expects a fresh
// circuit; after false the members hold whatever was read up to the fault.
bool ciCircuit::Parse(const std::string& text, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  // m_splits keeps bare distances, so the line numbers go to Check separately, in the same order.
  std::vector<int> splitLines;
  while (std::getline(lines, line)) {
    ++number;
    // A '#' drops the rest of its line. Lines left blank are skipped below but already counted, so
    // reported numbers match the file.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::string key;
    if (!(in >> key)) continue;
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    std::istringstream values;
    // Reloads the one shared stream with the words from index `from` on, which lets a branch step
    // over a word such as the side. clear() is needed because an earlier read may have left the
    // stream at its end, and str() does not reset that state.
    auto rest = [&](size_t from) {
      std::string joined;
      for (size_t i = from; i < words.size(); ++i) joined += words[i] + " ";
      values.clear();
      values.str(joined);
      return &values;
    };
    std::istringstream* v = rest(0);
    std::string extra;
    if (key == "name") {
      if (!(*v >> m_name)) return fail("name needs a word");
    } else if (key == "point" || key == "pitpoint") {
      mlVector3D p;
      if (!CiNumber(*v, &p.x) || !CiNumber(*v, &p.y) || !CiNumber(*v, &p.z)) return fail("a point needs X Y Z");
      if (key == "pitpoint") {
        m_pitPoints.push_back(p);
      } else {
        // The width -1 means "not given". It is replaced by the road's width once all lines are
        // read, because the road statement may come after the points.
        float bank = 0.0f, width = -1.0f;
        bool haveBank = false, haveWidth = false;
        std::string what;
        while (*v >> what) {
          // Accepts bank and width in either order but once each; a repeated or unknown word finds
          // no target and fails.
          float* into = what == "bank" && !haveBank ? &bank : what == "width" && !haveWidth ? &width : nullptr;
          if (!into) return fail("a point takes X Y Z [bank DEG] [width W]");
          if (!CiNumber(*v, into)) return fail("bank and width need a number");
          (what == "bank" ? haveBank : haveWidth) = true;
        }
        if (haveWidth && !(width >= 1.0f)) return fail("a width below 1 m");
        if (!(std::fabs(bank) <= 15.0f)) return fail("a bank beyond 15 degrees");
        // The three lists run in parallel: CurvePoint and CurveExtra read them with the same
        // indices, so every point must add to all of them.
        m_points.push_back(p);
        m_pointBank.push_back(bank);
        m_pointWidth.push_back(width);
      }
    } else if ((key == "kerb" || key == "runoff") && words.size() == 5) {
      // Five words make a stretch of the lap with its own band. Any other count falls to the next
      // branch, which sets the band used all round.
      ciRange r;
      r.line = number;
      if (!CiNumber(*v, &r.from) || !CiNumber(*v, &r.to)) return fail("a range needs FROM TO");
      if (!CiSides(words[2], &r.sides)) return fail("side is left, right or both");
      // The stream still stands before the side word, so it is reloaded from the fourth word: in
      // "kerb 100 200 left 1.5 Ripple" reading goes on at 1.5.
      v = rest(3);
      if (!CiNumber(*v, &r.band.width) || !(*v >> r.band.surface) || r.band.width < 0.0f)
        return fail("a band range needs FROM TO SIDE WIDTH SURFACE");
      if (!ciSurfaceBits(r.band.surface)) return fail("unknown surface kind");
      (key == "kerb" ? m_kerbRanges : m_runoffRanges).push_back(r);
    } else if (key == "road" || key == "kerb" || key == "runoff" || key == "pit") {
      ciBand& band = key == "road" ? m_road : key == "kerb" ? m_kerb : key == "runoff" ? m_runoff : m_pit;
      if (!CiNumber(*v, &band.width) || !(*v >> band.surface) || band.width < 0.0f)
        return fail("a band needs WIDTH SURFACE");
      if (!ciSurfaceBits(band.surface)) return fail("unknown surface kind");
    } else if (key == "barrier" && words.size() >= 4 && words[0] != "left" && words[0] != "right") {
      // The first word has to tell the two forms apart, because "barrier left 8 1 TyreWall" also
      // has four words.
      ciRange r;
      r.line = number;
      if (!CiNumber(*v, &r.from) || !CiNumber(*v, &r.to)) return fail("barrier side is left or right");
      if (!CiSides(words[2], &r.sides)) return fail("side is left, right or both");
      if (words.size() == 4 && words[3] == "none") {
        // An absent barrier is stored like any other range, so Dress can put it over the side's
        // default and open a gap. Reloading from index 4 leaves the stream empty for the leftover
        // test.
        r.barrier.present = false;
        v = rest(4);
      } else {
        v = rest(3);
        ciBarrier& b = r.barrier;
        if (!CiNumber(*v, &b.offset) || !CiNumber(*v, &b.height) || !(*v >> b.surface) || b.height <= 0.0f)
          return fail("a barrier range needs FROM TO SIDE OFFSET HEIGHT SURFACE, or FROM TO SIDE none");
        if (!ciSurfaceBits(b.surface)) return fail("unknown surface kind");
        b.present = true;
      }
      m_barrierRanges.push_back(r);
    } else if (key == "barrier") {
      std::string side;
      *v >> side;
      if (side != "left" && side != "right") return fail("barrier side is left or right");
      // Index 0 is left and 1 is right, the order that ciSample's sides and the bits of CiSides
      // follow too.
      ciBarrier& b = m_barrier[side == "left" ? 0 : 1];
      if (!CiNumber(*v, &b.offset) || !CiNumber(*v, &b.height) || !(*v >> b.surface) || b.height <= 0.0f)
        return fail("a barrier needs SIDE OFFSET HEIGHT SURFACE");
      if (!ciSurfaceBits(b.surface)) return fail("unknown surface kind");
      b.present = true;
    } else if (key == "cover") {
      ciCover c;
      c.line = number;
      if (!CiNumber(*v, &c.from) || !CiNumber(*v, &c.to) || !CiNumber(*v, &c.level) || !(c.level >= 0.0f) ||
          !(c.level <= 1.0f))
        return fail("cover needs FROM TO LEVEL, the level from 0 to 1");
      m_covers.push_back(c);
    } else if (key == "pitwall") {
      ciBarrier& b = m_pitWall;
      if (!CiNumber(*v, &b.height) || !(*v >> b.surface) || b.height <= 0.0f)
        return fail("a pit wall needs HEIGHT SURFACE");
      if (!ciSurfaceBits(b.surface)) return fail("unknown surface kind");
      b.present = true;
    } else if (key == "garages") {
      ciGarages& g = m_garages;
      // Read as a float so that 3.5 can be refused by the floor test instead of being cut to 3;
      // the bounds then make the conversion to int exact.
      float count = 0.0f;
      if (!CiNumber(*v, &count) || !CiNumber(*v, &g.width) || !CiNumber(*v, &g.depth) || !CiNumber(*v, &g.height) ||
          !(*v >> g.surface) || count != std::floor(count) || count < 1.0f || count > 64.0f || !(g.width >= 1.0f) ||
          !(g.depth >= 1.0f) || !(g.height > 0.0f))
        return fail("garages need COUNT WIDTH DEPTH HEIGHT SURFACE");
      if (!ciSurfaceBits(g.surface)) return fail("unknown surface kind");
      g.count = int(count);
      // Whether the garages fit is known only once the pit lane is complete, so the line number is
      // kept for Check's message.
      m_garagesLine = number;
    } else if (key == "grandstand" || key == "trees" || key == "board") {
      // The three statements share this record, but count differs in meaning: rows for a
      // grandstand, the brand for a board. Trees use spacing and setback instead.
      ciScenery sc;
      sc.line = number;
      if (words.size() < 3 || !CiNumber(*v, &sc.from) || !CiNumber(*v, &sc.to)) return fail(key + " needs FROM TO SIDE first");
      if (!CiSides(words[2], &sc.sides)) return fail("side is left, right or both");
      v = rest(3);
      float n = 0.0f;
      if (key == "trees") {
        if (!CiNumber(*v, &sc.spacing) || !CiNumber(*v, &sc.setback) || !(sc.spacing >= 2.0f) || sc.setback < 0.0f)
          return fail("trees need FROM TO SIDE SPACING SETBACK, spacing at least 2 m");
        m_trees.push_back(sc);
      } else if (key == "grandstand") {
        if (!CiNumber(*v, &n) || n != std::floor(n) || n < 1.0f || n > 40.0f)
          return fail("a grandstand needs FROM TO SIDE ROWS, 1 to 40 rows");
        sc.count = int(n);
        std::string word;
        // The sound part is optional, but once a further word appears it must be "sound" followed
        // by both tones.
        if (*v >> word) {
          if (word != "sound" || !(*v >> sc.passiveTone) || !(*v >> sc.aggressiveTone))
            return fail("a heard grandstand ends sound PASSIVE AGGRESSIVE");
        }
        m_grandstands.push_back(sc);
      } else {
        if (!CiNumber(*v, &n) || (n != 0.0f && n != 1.0f && n != 2.0f)) return fail("a board needs FROM TO SIDE BRAND, brand 0, 1 or 2");
        sc.count = int(n);
        m_boards.push_back(sc);
      }
    } else if (key == "ambient") {
      ciAmbient a;
      a.line = number;
      if (words.size() < 4 || !CiNumber(*v, &a.from) || !CiNumber(*v, &a.to))
        return fail("ambient needs FROM TO SIDE OFFSET DEPTH TONE MINDIST");
      if (!CiSides(words[2], &a.sides) || a.sides == 3)
        return fail("an ambient place's side is left or right");
      v = rest(3);
      if (!CiNumber(*v, &a.offset) || !CiNumber(*v, &a.depth) || !(*v >> a.tone) || !CiNumber(*v, &a.minDistance) ||
          a.offset < 0.0f || !(a.depth >= 1.0f) || !(a.minDistance > 0.0f))
        return fail("ambient needs FROM TO SIDE OFFSET DEPTH TONE MINDIST, a depth of 1 m or more");
      m_ambientPlaces.push_back(a);
    } else if (key == "pitbuilding") {
      if (!CiNumber(*v, &m_pitBuildingHeight) || !(m_pitBuildingHeight > 0.0f) || m_pitBuildingHeight > 100.0f)
        return fail("a pit building needs HEIGHT, above 0 and at most 100 m");
      m_pitBuildingLine = number;
    } else if (key == "split") {
      float d;
      if (!CiNumber(*v, &d)) return fail("a number is missing");
      if (m_splits.size() == 2) return fail("more than two splits");
      m_splits.push_back(d);
      splitLines.push_back(number);
    } else if (key == "spacing" || key == "start" || key == "snap" || key == "ground" || key == "cell") {
      float d;
      if (!CiNumber(*v, &d)) return fail("a number is missing");
      if (key == "spacing") m_spacing = d;
      if (key == "start") m_start = d;
      if (key == "snap") m_snap = d;
      if (key == "ground") m_ground = d;
      if (key == "cell") m_cellSize = d;
    } else if (key == "blimp" || key == "helicopter") {
      (key == "blimp" ? m_blimp : m_helicopter) = true;
    } else if (key == "trackside") {
      ciTrackSide t;
      t.line = number;
      // The word count is tested before words[2] is read, so a short line fails here and never
      // indexes past the list.
      if (!(*v >> t.kind) || !CiNumber(*v, &t.at) || words.size() < 4 || !CiSides(words[2], &t.side))
        return fail("a track-side object needs KIND AT SIDE OFFSET");
      v = rest(3);
      if (!CiNumber(*v, &t.offset) || !(t.offset >= 0.0f && t.offset <= 200.0f))
        return fail("a track-side object's OFFSET lies 0 to 200 m beyond the road");
      if (t.kind != "gantry" && t.kind != "screen" && t.kind != "scroller" && t.kind != "bay")
        return fail("a track-side object is gantry, screen, scroller or bay");
      // Both comparisons must agree: "gantry" with one side fails, and so does any other kind with
      // both.
      if ((t.kind == "gantry") != (t.side == 3)) return fail("the gantry alone spans both sides");
      for (const ciTrackSide& o : m_trackSide)
        if (o.kind == t.kind) return fail("one track-side " + t.kind + " a circuit");
      m_trackSide.push_back(t);
    } else if (key == "sign") {
      ciSign sg;
      sg.line = number;
      // A single sign leaves out COUNT and SPACING and keeps this 1. A fifth word makes it a row,
      // and then both numbers are required.
      float count = 1.0f;
      if (!(*v >> sg.kind) || !CiNumber(*v, &sg.at) || words.size() < 4 || !CiSides(words[2], &sg.side) ||
          sg.side == 3)
        return fail("a sign needs KIND AT SIDE OFFSET, SIDE left or right");
      v = rest(3);
      if (!CiNumber(*v, &sg.offset) || !(sg.offset >= 0.0f && sg.offset <= 50.0f))
        return fail("a sign's OFFSET lies 0 to 50 m beyond the road");
      if (words.size() > 4 && (!CiNumber(*v, &count) || !CiNumber(*v, &sg.spacing) || count != std::floor(count) ||
                               count < 1.0f || count > 10.0f || !(sg.spacing > 0.0f)))
        return fail("a row of signs needs COUNT 1-10 and SPACING above 0");
      if (sg.kind != "foam" && sg.kind != "board" && sg.kind != "pole") return fail("a sign is foam, board or pole");
      sg.count = int(count);
      m_signs.push_back(sg);
    } else if (key == "ai") {
      // Keys other than "name" are stored as they come, without a check of the key; a repeated key
      // overwrites the earlier value.
      std::string what;
      if (!(*v >> what)) return fail("ai needs KEY VALUE");
      if (what == "name") {
        if (!(*v >> m_aiName)) return fail("ai name needs a word");
      } else if (!CiNumber(*v, &m_ai[what])) {
        return fail("ai KEY needs a number");
      }
    } else {
      return fail("unknown statement");
    }
    // Catches whatever a branch left unread, such as a second number after "split 1200". A new
    // statement must therefore consume all its words.
    if (*v >> extra) return fail("too many values");
  }
  number = 0;
  if (m_name.empty()) return fail("the circuit has no name");
  // A curve segment uses four neighbouring points; with three, the point before it and the second
  // one after it would be the same.
  if (m_points.size() < 4) return fail("the centre line needs at least 4 points");
  // Must come before any sampling, since SampleCentreLine divides by the spacing.
  if (!(m_spacing >= 0.5f) || !(m_cellSize >= 1.0f)) return fail("spacing or cell size too small");
  if (m_road.width <= 0.0f) return fail("the circuit has no road");
  if (m_pitPoints.size() == 1) return fail("a pit lane needs at least 2 points");
  if (!m_pitPoints.empty() && m_pit.width <= 0.0f) return fail("the pit lane has no width");
  // Has to be done before the line is sampled, or the -1 marks would be blended into the widths.
  for (float& w : m_pointWidth)
    if (w < 0.0f) w = m_road.width;
  // Together with the least spacing of 0.5 m this bounds the lap to 200,000 samples.
  if (!(Length() <= 100000.0f)) return fail("the centre line is longer than 100 km");
  return Check(splitLines, error);
}

// What needs the sampled line: ranges inside the lap, garages inside the
// lane, and no part of the lap running into another.
bool ciCircuit::Check(const std::vector<int>& splitLines, std::string* error) const {
  const float length = Length();
  char b[240];
  // Both ends count as inside, so a range may stop exactly at the lap's length. The tests below
  // refuse equal ends, which CiInRange would treat as an empty range, but allow from above to,
  // since that runs over the start line.
  auto inside = [&](float d) { return d >= 0.0f && d <= length; };
  for (const std::vector<ciRange>* list : {&m_kerbRanges, &m_runoffRanges, &m_barrierRanges})
    for (const ciRange& r : *list)
      if (!inside(r.from) || !inside(r.to) || r.from == r.to) {
        std::snprintf(b, sizeof b, "line %d: the range %g-%g lies outside the lap of %.1f m", r.line, double(r.from),
                      double(r.to), double(length));
        *error = b;
        return false;
      }
  for (const std::vector<ciScenery>* list : {&m_grandstands, &m_trees, &m_boards})
    for (const ciScenery& r : *list)
      if (!inside(r.from) || !inside(r.to) || r.from == r.to) {
        std::snprintf(b, sizeof b, "line %d: the range %g-%g lies outside the lap of %.1f m", r.line, double(r.from),
                      double(r.to), double(length));
        *error = b;
        return false;
      }
  for (const ciSign& sg : m_signs)
    if (!inside(sg.at)) {
      std::snprintf(b, sizeof b, "line %d: the sign at %g lies outside the lap of %.1f m", sg.line, double(sg.at),
                    double(length));
      *error = b;
      return false;
    }
  for (const ciTrackSide& t : m_trackSide)
    if (!inside(t.at)) {
      std::snprintf(b, sizeof b, "line %d: the track-side %s at %g lies outside the lap of %.1f m", t.line,
                    t.kind.c_str(), double(t.at), double(length));
      *error = b;
      return false;
    }
  for (const ciAmbient& r : m_ambientPlaces)
    if (!inside(r.from) || !inside(r.to) || r.from == r.to) {
      std::snprintf(b, sizeof b, "line %d: the range %g-%g lies outside the lap of %.1f m", r.line, double(r.from),
                    double(r.to), double(length));
      *error = b;
      return false;
    }
  // A height of 0 means no pit building was stated. One that is stated needs garages and must be
  // strictly higher than they are.
  if (m_pitBuildingHeight > 0.0f && (m_garages.count == 0 || m_pitBuildingHeight <= m_garages.height)) {
    std::snprintf(b, sizeof b, "line %d: a pit building needs garages lower than it", m_pitBuildingLine);
    *error = b;
    return false;
  }
  for (const ciCover& c : m_covers)
    if (!inside(c.from) || !inside(c.to) || c.from == c.to) {
      std::snprintf(b, sizeof b, "line %d: the cover %g-%g lies outside the lap of %.1f m", c.line, double(c.from),
                    double(c.to), double(length));
      *error = b;
      return false;
    }
  for (size_t i = 0; i < m_splits.size(); ++i)
    if (!inside(m_splits[i])) {
      std::snprintf(b, sizeof b, "line %d: the split lies outside the lap of %.1f m", splitLines[i], double(length));
      *error = b;
      return false;
    }
  if (m_garages.count > 0) {
    if (m_pitPoints.empty()) {
      std::snprintf(b, sizeof b, "line %d: garages need a pit lane", m_garagesLine);
      *error = b;
      return false;
    }
    // Garages stand side by side without gaps: 12 of 6 m need a lane of at least 72 m. This also
    // keeps the first one's start in Garages() from going below 0.
    if (float(m_garages.count) * m_garages.width > PitLength()) {
      std::snprintf(b, sizeof b, "line %d: the garages (%g m) are longer than the pit lane (%.1f m)", m_garagesLine,
                    double(float(m_garages.count) * m_garages.width), double(PitLength()));
      *error = b;
      return false;
    }
  }
  // The costly test comes last: no two places more than 100 m apart along the lap may come within
  // 5 m of each other. It works in plan and ignores height, so a lap that crosses itself on a
  // bridge is refused too.
  const std::vector<ciSample> line = SampleCentreLine();
  const size_t n = line.size();
  std::vector<float> reach[2];
  float most = 0.0f;
  for (const ciSample& s : line)
    for (int side = 0; side < 2; ++side) {
      // The barrier's offset is used as a distance from the centre line; without a barrier the
      // section ends at the road's edge, half the width out.
      const float r = s.side[side].barrier.present ? s.side[side].barrier.offset : 0.5f * s.width;
      reach[side].push_back(r);
      most = std::fmax(most, r);
    }
  // Each cross-section reaches from one barrier (or road edge) to the other.
  std::vector<mlVector3D> ends[2];
  for (size_t i = 0; i < n; ++i) {
    ends[0].push_back(line[i].position + line[i].left * reach[0][i]);
    ends[1].push_back(line[i].position - line[i].left * reach[1][i]);
  }
  // Only sections closer than `near` in plan can meet: the samples are put
  // in square cells a little wider than that, and each is paired with the
  // later ones of its cell and the eight around it.
  const float near = 2.0f * most + 5.0f;
  const float cell = near + 1.0f;
  float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const mlVector3D& p = line[i].position;
    minX = i == 0 ? p.x : std::fmin(minX, p.x);
    minY = i == 0 ? p.y : std::fmin(minY, p.y);
    maxX = i == 0 ? p.x : std::fmax(maxX, p.x);
    maxY = i == 0 ? p.y : std::fmax(maxY, p.y);
  }
  // (Anything not finite is paired the long way, every sample with every later one.)
  const bool gridded = std::isfinite(cell) && std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) &&
                       std::isfinite(maxY) && (maxX - minX) / cell < 1e6f && (maxY - minY) / cell < 1e6f;
  std::map<std::pair<long, long>, std::vector<size_t>> cells;
  std::vector<std::pair<long, long>> cellOf(n);
  for (size_t i = 0; gridded && i < n; ++i) {
    cellOf[i] = {long(std::floor((line[i].position.x - minX) / cell)), long(std::floor((line[i].position.y - minY) / cell))};
    // Samples go in by rising index, so each cell's list is sorted; the upper_bound below depends
    // on that.
    cells[cellOf[i]].push_back(i);
  }
  // The pair reported is the one the plain walk meets first: the lowest i,
  // then the lowest j, so a cell's candidates may come in any order.
  auto meets = [&](size_t i, size_t j, float* gap) {
    // Distances rise with the index and j > i, so apart is not negative. The other way round the
    // lap counts as well: 50 m and 4950 m on a lap of 5000 m are 100 m apart over the start line,
    // so they pass as neighbours.
    const float apart = line[j].distance - line[i].distance;
    if (std::fmin(apart, length - apart) <= 100.0f) return false;
    const mlVector3D d = line[j].position - line[i].position;
    const float plan = std::sqrt(d.x * d.x + d.y * d.y);
    if (plan >= near) return false;
    *gap = CiSegmentGap(ends[0][i], ends[1][i], ends[0][j], ends[1][j]);
    return *gap < 5.0f;
  };
  for (size_t i = 0; i < n; ++i) {
    // n stands for "none found".
    size_t first = n;
    float firstGap = 0.0f, gap = 0.0f;
    if (gridded) {
      for (long dx = -1; dx <= 1; ++dx)
        for (long dy = -1; dy <= 1; ++dy) {
          const auto found = cells.find({cellOf[i].first + dx, cellOf[i].second + dy});
          if (found == cells.end()) continue;
          const std::vector<size_t>& list = found->second;
          // Starts after i so that each pair is tested once, and stops at the best j so far. A hit
          // therefore only ever lowers first, whatever order the cells are visited in.
          for (auto j = std::upper_bound(list.begin(), list.end(), i); j != list.end() && *j < first; ++j)
            if (meets(i, *j, &gap)) {
              first = *j;
              firstGap = gap;
            }
        }
    } else {
      for (size_t j = i + 1; j < n && first == n; ++j)
        if (meets(i, j, &gap)) {
          first = j;
          firstGap = gap;
        }
    }
    if (first < n) {
      std::snprintf(b, sizeof b,
                    "the lap at %.0f m comes within %.1f m of itself at %.0f m, barriers (or road edges) included",
                    double(line[i].distance), double(firstGap), double(line[first].distance));
      *error = b;
      return false;
    }
  }
  return true;
}

// The file is read unchanged; a carriage return at a line's end counts as white space when words
// are read and drops out. Errors from Parse get the path put in front.
bool ciCircuit::Load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (!Parse(text.str(), error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

// A Catmull-Rom segment: t = 0 gives p1, t = 1 gives p2, and the neighbours p0 and p3 set the
// slopes, so segments join smoothly. Indices wrap to close the lap: with 6 points, segment 5 uses
// points 4, 5, 0 and 1. Adding n before taking 1 keeps segment 0 from going negative.
mlVector3D ciCircuit::CurvePoint(int segment, float t) const {
  const int n = int(m_points.size());
  const mlVector3D& p0 = m_points[size_t((segment + n - 1) % n)];
  const mlVector3D& p1 = m_points[size_t(segment % n)];
  const mlVector3D& p2 = m_points[size_t((segment + 1) % n)];
  const mlVector3D& p3 = m_points[size_t((segment + 2) % n)];
  const float t2 = t * t, t3 = t2 * t;
  return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
          (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
         0.5f;
}

void ciCircuit::CurveExtra(int segment, float t, float* bank, float* width) const {
  const int n = int(m_points.size());
  const size_t i0 = size_t((segment + n - 1) % n), i1 = size_t(segment % n), i2 = size_t((segment + 1) % n),
               i3 = size_t((segment + 2) % n);
  const float t2 = t * t, t3 = t2 * t;
  auto curve = [&](const std::vector<float>& v) {
    const float p0 = v[i0], p1 = v[i1], p2 = v[i2], p3 = v[i3];
    return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
           0.5f;
  };
  *bank = curve(m_pointBank);
  *width = curve(m_pointWidth);
}

// Entry s * 64 + k is segment s at t = k / 64, and SampleCentreLine relies on this to get back to
// the curve. The first point is repeated at the end so that the last piece closes the lap: 6
// points give 385 entries.
std::vector<mlVector3D> ciCircuit::Dense() const {
  std::vector<mlVector3D> dense;
  for (size_t s = 0; s < m_points.size(); ++s)
    for (int k = 0; k < c_dense; ++k) dense.push_back(CurvePoint(int(s), float(k) / float(c_dense)));
  dense.push_back(dense.front());
  return dense;
}

// Sums the chords of the dense polyline, climbs included. SampleCentreLine walks the same
// polyline, so its distances agree with this length.
float ciCircuit::Length() const {
  const std::vector<mlVector3D> dense = Dense();
  float length = 0.0f;
  for (size_t i = 1; i < dense.size(); ++i) length += (dense[i] - dense[i - 1]).Magnitude();
  return length;
}

// Starts from the defaults for the whole lap and lets matching ranges replace them in file order,
// so where ranges overlap the later line wins. The sample's distance must be set beforehand.
void ciCircuit::Dress(ciSample* s) const {
  for (int side = 0; side < 2; ++side) {
    ciSide& out = s->side[side];
    out.kerb = m_kerb;
    out.runoff = m_runoff;
    out.barrier = m_barrier[side];
    for (const ciRange& r : m_kerbRanges)
      if ((r.sides >> side & 1) && CiInRange(r, s->distance)) out.kerb = r.band;
    for (const ciRange& r : m_runoffRanges)
      if ((r.sides >> side & 1) && CiInRange(r, s->distance)) out.runoff = r.band;
    for (const ciRange& r : m_barrierRanges)
      if ((r.sides >> side & 1) && CiInRange(r, s->distance)) out.barrier = r.barrier;
  }
}

std::vector<ciSample> ciCircuit::SampleCentreLine() const {
  const std::vector<mlVector3D> dense = Dense();
  const float length = Length();
  // Rounding up keeps the step at or below the asked spacing while dividing the lap evenly: 1003 m
  // at 4 m gives 251 samples about 3.996 m apart. The last one lies a step short of the start,
  // which is not repeated.
  const int count = int(std::ceil(length / m_spacing));
  const float step = length / float(count);
  const size_t last = dense.size() - 1;
  std::vector<ciSample> out;
  size_t i = 1;
  float before = 0.0f;  // arc length at dense[i - 1]
  for (int k = 0; k < count; ++k) {
    const float want = step * float(k);
    // The wanted distance only grows, so i never moves back and one pass over the polyline serves
    // all samples. The bound on i keeps the last piece in use if rounding puts the sum slightly
    // short.
    while (i + 1 < dense.size() && before + (dense[i] - dense[i - 1]).Magnitude() < want) {
      before += (dense[i] - dense[i - 1]).Magnitude();
      ++i;
    }
    const mlVector3D d = dense[i] - dense[i - 1];
    const float piece = d.Magnitude();
    const float t = piece > 0.0f ? (want - before) / piece : 0.0f;
    ciSample s = CiSection(dense[i - 1] + d * t, d, want);
    float bank0, width0, bank1, width1;
    // Turns the dense index back into segment and parameter: index 130 is segment 2 at t = 2 / 64.
    // Bank and width are evaluated at both ends of the piece and blended by the same t as the
    // position.
    CurveExtra(int((i - 1) / c_dense), float((i - 1) % c_dense) / float(c_dense), &bank0, &width0);
    // The closing entry is the first point again, so index 0 stands in for it.
    const size_t j = i == last ? 0 : i;
    CurveExtra(int(j / c_dense), float(j % c_dense) / float(c_dense), &bank1, &width1);
    s.bank = bank0 + (bank1 - bank0) * t;
    s.width = width0 + (width1 - width0) * t;
    Dress(&s);
    out.push_back(s);
  }
  return out;
}

// Every pit point becomes a sample itself, and each straight piece is cut into equal steps no
// longer than the spacing: 10 m at 4 m gives 3 steps. With fewer than two points the result is
// empty.
std::vector<ciSample> ciCircuit::SamplePitLane() const {
  std::vector<ciSample> out;
  float distance = 0.0f;
  for (size_t i = 0; i + 1 < m_pitPoints.size(); ++i) {
    const mlVector3D d = m_pitPoints[i + 1] - m_pitPoints[i];
    const float piece = d.Magnitude();
    const int steps = piece > m_spacing ? int(std::ceil(piece / m_spacing)) : 1;
    for (int k = 0; k < steps; ++k)
      out.push_back(CiSection(m_pitPoints[i] + d * (float(k) / float(steps)), d, distance + piece * float(k) / float(steps)));
    distance += piece;
  }
  if (m_pitPoints.size() >= 2)
    out.push_back(CiSection(m_pitPoints.back(), m_pitPoints.back() - m_pitPoints[m_pitPoints.size() - 2], distance));
  for (ciSample& s : out) s.width = m_pit.width;
  return out;
}

// The lane is open, so nothing leads from the last point back to the first.
float ciCircuit::PitLength() const {
  float length = 0.0f;
  for (size_t i = 0; i + 1 < m_pitPoints.size(); ++i) length += (m_pitPoints[i + 1] - m_pitPoints[i]).Magnitude();
  return length;
}

// Gives 1 when the lap lies to the left of the lane and -1 when it lies to the right, judged at
// the lane's middle sample from the nearest centre-line sample in plan. Without a lane the answer
// is 1.
float ciCircuit::PitTrackSide() const {
  if (m_pitPoints.size() < 2) return 1.0f;
  const std::vector<ciSample> lane = SamplePitLane();
  const ciSample& mid = lane[lane.size() / 2];
  const std::vector<ciSample> line = SampleCentreLine();
  size_t best = 0;
  float nearest = 1e30f;
  for (size_t i = 0; i < line.size(); ++i) {
    const mlVector3D d = line[i].position - mid.position;
    // The squared distance is enough for finding the nearest.
    const float plan = d.x * d.x + d.y * d.y;
    if (plan < nearest) nearest = plan, best = i;
  }
  const mlVector3D d = line[best].position - mid.position;
  return d.x * mid.left.x + d.y * mid.left.y >= 0.0f ? 1.0f : -1.0f;
}

std::vector<ciGarage> ciCircuit::Garages() const {
  std::vector<ciGarage> out;
  if (m_garages.count <= 0 || m_pitPoints.size() < 2) return out;
  const std::vector<ciSample> lane = SamplePitLane();
  const float length = lane.back().distance;
  // A sign for offsets along left: it points away from the lap, so the garages never open across
  // the track.
  const float far = -PitTrackSide();
  // Centres the row on the lane: 12 garages of 6 m on a 100 m lane start at 14 m and end at 86 m.
  const float first = 0.5f * (length - float(m_garages.count) * m_garages.width);
  for (int t = 0; t < m_garages.count; ++t) {
    ciGarage g;
    g.from = first + m_garages.width * float(t);
    g.to = g.from + m_garages.width;
    const float at[2] = {g.from, g.to};
    for (int e = 0; e < 2; ++e) {
      const ciAlong a = ciAlongAt(lane, length, false, at[e]);
      // The front lies on the lane's edge, half its width out, and the back a garage's depth
      // further along the same left, so each side wall stands square to the lane at its own
      // distance.
      g.front[e] = a.position + a.left * (far * 0.5f * m_pit.width);
      g.back[e] = g.front[e] + a.left * (far * m_garages.depth);
    }
    out.push_back(g);
  }
  return out;
}

// A positive bank lowers the left side and raises the right: at 5 degrees a point 4 m to the left
// lies about 0.35 m below the centre line.
float ciSample::HeightAt(float leftOffset) const {
  return bank == 0.0f ? position.z : position.z - leftOffset * std::tan(bank * c_ciDegrees);
}

mlVector3D ciSample::At(float leftOffset) const {
  mlVector3D p = position + left * leftOffset;
  if (bank != 0.0f) p.z = HeightAt(leftOffset);
  return p;
}

// Needs at least one sample, with distances rising. A closed line takes d round the lap, so -20 on
// 1000 m is 980; an open line gives its last sample for anything at or beyond it.
ciAlong ciAlongAt(const std::vector<ciSample>& samples, float length, bool closed, float d) {
  if (closed) {
    d = std::fmod(d, length);
    if (d < 0.0f) d += length;
  }
  size_t i = 0;
  while (i + 1 < samples.size() && samples[i + 1].distance <= d) ++i;
  const ciSample& a = samples[i];
  const bool wrap = i + 1 >= samples.size();
  if (wrap && !closed) return ciAlong{a.position, a.tangent, a.left, a.width, a.bank};
  const ciSample& b = wrap ? samples[0] : samples[i + 1];
  // Past the last sample of a closed line the piece runs to the lap's length and blends into
  // sample 0: with the last sample at 990 of 1000 m, 995 gives t = 0.5.
  const float span = (wrap ? length : b.distance) - a.distance;
  const float t = span > 0.0f ? (d - a.distance) / span : 0.0f;
  ciAlong r;
  r.position = mlInterpolate(t, a.position, b.position);
  r.tangent = mlInterpolate(t, a.tangent, b.tangent);
  r.tangent.z = 0.0f;
  // A blend of two unit vectors is shorter than 1 where they differ, so it is normalised again,
  // and left is rebuilt from it to stay square to the tangent.
  r.tangent.NormaliseSafe();
  r.left = mlVectorCross(mlVectorZ, r.tangent);
  r.width = a.width + (b.width - a.width) * t;
  r.bank = a.bank + (b.bank - a.bank) * t;
  return r;
}
