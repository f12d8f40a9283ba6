#pragma once
// Writes standard zip archives (stored and deflated members) in memory: the
// writer for what bqZipArchive reads, used by the content tools and tests.
#include <cstddef>
#include <cstdint>
#include <string>

class bqZipWriter {
 public:
  enum Method : int {
    c_methodAuto = -1,  // deflate when that is smaller
    c_methodStored = 0,
    c_methodDeflated = 8,
  };
  // How a member's sizes are given; everything but c_sizesInHeader sets flag
  // bit 3 and writes a data descriptor after the data.
  enum Sizes : int {
    c_sizesInHeader = 0,
    c_descriptor = 1,          // 12 bytes, no signature, sizes also in the header
    c_signedDescriptor = 2,    // 16 bytes with its signature
    c_streamed = 3,            // signed descriptor, zero sizes in the local header
  };

  bqZipWriter();
  void AddDirectory(const char* name);  // stored as name + "/" when missing
  // False when the member cannot be written (over 2 GB, name too long).
  bool AddFile(const char* name, const void* data, size_t size, int method = c_methodAuto,
               int sizes = c_sizesInHeader);
  // The whole archive: members, central directory and end record.
  const std::string& Finish();
  const std::string& Bytes() const { return m_bytes; }
  int Count() const { return m_count; }

 private:
  std::string m_bytes;
  std::string m_central;
  int m_count;
  bool m_finished;
};
