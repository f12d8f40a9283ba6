#pragma once
// reFilename: a file name split into drive (up to and including the first
// ":"), directory (up to and including the last "\" or "/" after it), name
// (up to its first ".") and extension (from that "." on). Each part holds at
// most 255 characters; a longer part is cut there, so an overlong texture
// name simply matches no texture.
class reFilename {
 public:
  static constexpr int c_partCapacity = 256;

  explicit reFilename(const char* fileName);

  char m_drive[c_partCapacity];
  char m_directory[c_partCapacity];
  char m_name[c_partCapacity];
  char m_extension[c_partCapacity];
};
