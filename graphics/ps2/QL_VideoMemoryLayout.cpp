/*
 * Reads a text layout line by line and carries out each statement at once on the partition tree
 * under the given root. A map from names to objects, seeded with the root, resolves parents and
 * references, so a name must be declared before it is used. Statement order matters further, since
 * an object without a reference is placed by what its partition holds at that moment. The first
 * refused line ends the run with a message, and the objects built before it stay in the tree.
 */
#include "graphics/ps2/QL_VideoMemoryLayout.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "graphics/ps2/QL_VideoMemory.h"

namespace {

constexpr size_t c_maxStatements = 4096;

// Accepts a word only if strtoll consumes all of it and the value lies in low to high: "0x2000"
// gives 8192, "12K" fails at the K. Base 0 also reads a leading 0 as octal, so "010" is 8. On
// failure *out is left as it was.
bool ParseNumber(const std::string& word, long long low, long long high, long long* out) {
  if (word.empty() || word.size() > 20) return false;
  // strtoll sets errno on overflow but does not clear it, so an older error would otherwise refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(word.c_str(), &end, 0);
  if (errno || !end || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

// A carriage return counts as a separator, so lines ending in CR LF give the same words as plain
// ones.
std::vector<std::string> LayoutWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

bool qlVideoMemoryBuildLayout(const char* text, size_t length, qlVideoMemoryPartition* root, zorString* error) {
  std::map<std::string, qlVideoMemoryObject*> named;
  named["root"] = root;
  size_t statements = 0;
  int lineNumber = 0;
  size_t at = 0;
  // The quoted word is cut to 60 characters so that the message fits the buffer. Returning false
  // lets callers write "return fail(...)".
  const auto fail = [&](const char* why, const std::string& what) {
    char buffer[160];
    std::snprintf(buffer, sizeof(buffer), "line %d: %s%s%.60s", lineNumber, why, what.empty() ? "" : " ",
                  what.c_str());
    if (error) *error = buffer;
    return false;
  };
  while (at < length) {
    size_t end = at;
    while (end < length && text[end] != '\n') ++end;
    const std::string line(text + at, end - at);
    // Steps over the newline; for a last line without one this goes past length and ends the loop.
    at = end + 1;
    ++lineNumber;
    const std::vector<std::string> w = LayoutWords(line);
    if (w.empty() || w[0][0] == '#') continue;
    // Blank and comment lines are not counted, so 4096 statements pass and the next is refused.
    if (++statements > c_maxStatements) return fail("too many statements", "");
    // Names are handed on through c_str(), which would end at a NUL and differ from the key in the
    // map.
    if (line.find('\0') != std::string::npos) return fail("a NUL character", "");
    const auto find = [&](const std::string& name) -> qlVideoMemoryObject* {
      const auto found = named.find(name);
      return found == named.end() ? nullptr : found->second;
    };
    // Null both for an unknown name and for an object that is not a partition.
    const auto partition = [&](const std::string& name) {
      return dynamic_cast<qlVideoMemoryPartition*>(find(name));
    };
    if (w[0] == "partition" || w[0] == "object") {
      const bool isObject = w[0] == "object";
      // The counts include the keyword itself; an object's seventh word is its optional reference.
      if (isObject ? (w.size() < 6 || w.size() > 7) : w.size() != 3) return fail("wrong number of words for", w[0]);
      if (find(w[1])) return fail("name used twice:", w[1]);
      qlVideoMemoryPartition* parent = partition(w[2]);
      if (!parent) return fail("no partition named", w[2]);
      if (!isObject) {
        // The parent owns the new partition; the map only holds a plain pointer for the length of
        // this call.
        qlVideoMemoryPartition* p = new qlVideoMemoryPartition(parent);
        p->SetName(w[1].c_str());
        named[w[1]] = p;
        continue;
      }
      long long size = 0, placement = 0, flags = 0;
      if (!ParseNumber(w[3], 0, 0x400000, &size)) return fail("size not 0 to 0x400000:", w[3]);
      // The value is not matched against the known placements; AllocateRangeFor turns an unknown
      // one into {0, 0}.
      if (!ParseNumber(w[4], -1000, 1000, &placement)) return fail("placement not a small number:", w[4]);
      if (!ParseNumber(w[5], 0, 0xFFFF, &flags)) return fail("flags not 0 to 0xFFFF:", w[5]);
      qlVideoMemoryObject* reference = nullptr;
      if (w.size() == 7 && w[6] != "-") {
        // Names are looked up across the whole tree, so the reference may lie in another
        // partition; the result must still fit the object's own parent.
        reference = find(w[6]);
        if (!reference) return fail("no object named", w[6]);
      }
      qlVideoMemoryObject* o = new qlVideoMemoryObject(parent);
      // Named before Allocate, so a fatal error there can say which object did not fit.
      o->SetName(w[1].c_str());
      named[w[1]] = o;
      o->Allocate(int(size), qlVideoObjectAllocationContext(reference, int(placement), int(flags)));
    } else if (w[0] == "exclude" || w[0] == "shrink") {
      if (w.size() != 2) return fail("wrong number of words for", w[0]);
      qlVideoMemoryObject* o = find(w[1]);
      if (!o) return fail("no object named", w[1]);
      if (w[0] == "exclude") {
        o->SetPlacementAnchorExcluded(true);
      } else {
        qlVideoMemoryPartition* p = partition(w[1]);
        if (!p) return fail("not a partition:", w[1]);
        p->ShrinkToFit();
      }
    } else {
      return fail("unknown statement", w[0]);
    }
  }
  return true;
}
