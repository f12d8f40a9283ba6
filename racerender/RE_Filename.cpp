/*
 * Splits a path in one left-to-right scan into four fixed buffers. For example,
 * "c:\cars\body.lod.tga" gives "c:", "\cars\", "body" and ".lod.tga".
 */
#include "racerender/RE_Filename.h"

#include <cstring>

namespace {

void CopyPart(char* out, const char* from, const char* to) {
  size_t n = size_t(to - from);
  // One byte is kept for the terminator, so a 300-character part is cut to 255.
  if (n > size_t(reFilename::c_partCapacity - 1)) n = size_t(reFilename::c_partCapacity - 1);
  std::memcpy(out, from, n);
  out[n] = '\0';
}

}  // namespace

reFilename::reFilename(const char* fileName) {
  m_drive[0] = m_directory[0] = m_name[0] = m_extension[0] = '\0';
  // A null name leaves four empty strings.
  if (!fileName) return;
  const char* end = fileName + std::strlen(fileName);
  const char* start = fileName;
  if (const char* colon = std::strchr(fileName, ':')) {
    CopyPart(m_drive, fileName, colon + 1);
    start = colon + 1;
  }
  const char* rest = start;
  for (const char* p = start; p < end; ++p)
    if (*p == '\\' || *p == '/') rest = p + 1;
  CopyPart(m_directory, start, rest);
  // The search starts after the last separator, so dots in directory names do not count.
  const char* dot = std::strchr(rest, '.');
  if (!dot) dot = end;
  CopyPart(m_name, rest, dot);
  CopyPart(m_extension, dot, end);
}
