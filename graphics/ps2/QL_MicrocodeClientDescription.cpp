/*
 * Turns the text form of a strip description into vertex arrays and a flat strip list, stopping at
 * the first problem. Each line is split into words, the first word picks the statement, and its
 * numbers go through strict converters that take a whole word or nothing. Vertex data is appended
 * as it is met, while strip indices are checked after the last line, once the vertex count is
 * known. The caller's structure is reset at the start and filled in place, so after a refusal it
 * can hold part of the input.
 */
#include "graphics/ps2/QL_MicrocodeClientDescription.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t c_maxVertices = 1024;
constexpr size_t c_maxStripWords = 4096;

// Carriage returns count as blanks, so text with CR LF line ends parses the same. Returned words
// are never empty.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

bool Number(const std::string& s, float* out) {
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(s.c_str(), &end);
  // The word must be used up to its end, so "1.5x" fails. strtof also accepts "inf" and "nan",
  // which isfinite turns away.
  if (end == s.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool Integer(const std::string& s, long long low, long long high, long long* out) {
  char* end = nullptr;
  errno = 0;
  // Base 0 lets the prefix choose: "0x10000" gives 65536 and "010" gives 8. Both limits are
  // inclusive.
  const long long v = std::strtoll(s.c_str(), &end, 0);
  if (end == s.c_str() || *end != '\0' || errno == ERANGE || v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace

bool qlParseMicrocodeClientDescription(const char* text, size_t length, qlMicrocodeClientDescription* out,
                                       zorString* error) {
  *out = qlMicrocodeClientDescription();
  std::vector<std::vector<long long>> strips;
  size_t pos = 0;
  int lineNumber = 0;
  const auto fail = [&](const char* what) {
    *error = zorFormatString("line %d: %s", lineNumber, what);
    return false;
  };
  while (pos < length) {
    size_t end = pos;
    while (end < length && text[end] != '\n') ++end;
    const std::string line(text + pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    // The converters work on C strings and would stop at a NUL, reading "5", a NUL and junk as
    // plain 5.
    if (line.find('\0') != std::string::npos) return fail("a NUL byte");
    const std::vector<std::string> w = Words(line);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& key = w[0];
    if (key == "type") {
      long long t;
      if (w.size() != 2 || !Integer(w[1], 0, 6, &t)) return fail("type takes one number 0-6");
      out->type = int(t);
    } else if (key == "attributes") {
      long long a;
      if (w.size() != 2 || !Integer(w[1], 0, 0xFFFFFFFFll, &a)) return fail("attributes takes one number");
      out->attributes = uint32_t(a);
    } else if (key == "flags") {
      for (size_t i = 1; i < w.size(); ++i) {
        if (w[i] == "texcoords")
          out->texCoords = true;
        else if (w[i] == "colours")
          out->colours = true;
        else if (w[i] == "normals")
          out->normals = true;
        else
          return fail("flags are texcoords, colours and normals");
      }
    } else if (key == "vertex") {
      if (w.size() != 4 && w.size() != 8 && w.size() != 10) return fail("vertex takes 3, 7 or 9 numbers");
      if (out->positions.size() >= c_maxVertices) return fail("more than 1024 vertices");
      // Numbers left off the line keep these values: opaque white, and texture coordinates 0, 0.
      float v[9] = {0, 0, 0, 1, 1, 1, 1, 0, 0};
      for (size_t i = 1; i < w.size(); ++i)
        if (!Number(w[i], &v[i - 1])) return fail("a vertex value is not a number");
      // Colours are converted to bytes: far outside 0-1 they fit no integer.
      for (int i = 3; i < 7; ++i)
        if (!(v[i] >= 0.0f && v[i] <= 1.0f)) return fail("a vertex colour value is not from 0 to 1");
      // The four arrays grow together, so one index names the same vertex in each.
      out->positions.push_back(mlVector4D(v[0], v[1], v[2], 1.0f));
      out->colourArray.push_back(qlColor(v[3], v[4], v[5], v[6]));
      out->texCoordArray.push_back(mlVector2D(v[7], v[8]));
      out->normalArray.push_back(mlVector4D(0, 0, 1, 0));
    } else if (key == "normal") {
      if (w.size() != 4) return fail("normal takes 3 numbers");
      if (out->positions.empty()) return fail("a normal before any vertex");
      float v[3];
      for (int i = 0; i < 3; ++i)
        if (!Number(w[1 + i], &v[i])) return fail("a normal value is not a number");
      out->normalArray.back() = mlVector4D(v[0], v[1], v[2], 0.0f);
    } else if (key == "strip") {
      std::vector<long long> s;
      for (size_t i = 1; i < w.size(); ++i) {
        long long index;
        if (!Integer(w[i], 0, 65535, &index)) return fail("a strip index is not a number 0-65535");
        s.push_back(index);
      }
      // The extra 1 is the length word: a strip of 3 indices takes 4 words. The limit also keeps
      // the length within its 16-bit word.
      if (out->strips.size() + 1 + s.size() > c_maxStripWords) return fail("more than 4096 strip words");
      out->strips.push_back(uint16_t(s.size()));
      for (long long index : s) out->strips.push_back(uint16_t(index));
      strips.push_back(s);
    } else {
      return fail("unknown statement");
    }
  }
  // Done here and not at the strip line, so a strip may name vertices that come later in the text.
  lineNumber = 0;
  for (const std::vector<long long>& s : strips)
    for (long long index : s)
      if (size_t(index) >= out->positions.size()) {
        *error = zorFormatString("strip index %lld names no vertex (%u vertices)", index,
                                 unsigned(out->positions.size()));
        return false;
      }
  if (strips.empty()) {
    *error = "no strip";
    return false;
  }
  return true;
}
