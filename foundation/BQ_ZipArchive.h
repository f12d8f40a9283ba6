#pragma once
// Zip archives (stored and deflated members). An open archive keeps no table
// of its own: its entries go into the one global path tree shared by all open
// archives, where a later archive's entry wins. Names match without regard to
// case, "\" and "/" alike. Archive positions are 32-bit offsets into the file.
#include <cstdint>
#include <memory>

#include "foundation/BQ_File.h"
#include "foundation/ZOR_String.h"

class bqZipArchive;

// Names, lookup paths and their components are at most this long.
constexpr int c_bqZipMaxName = 255;

struct bqZipInfo {
  bqZipArchive* archive;
  int32_t offset;  // local header offset
  bqFile* file;    // the archive's file, filled in by bqZipArchive::Open
};

// One node of the path tree: a directory (offset -1) or a file.
struct bqZipDirRec {
  bqZipDirRec* next;
  int32_t offset;
  union {
    bqZipDirRec* child;     // directory: first child
    bqZipArchive* archive;  // file: its archive
  };
  char name[1];  // one component, upper case, NUL-terminated (allocated longer)
};

class bqZipFileDirectory {
 public:
  static bqZipFileDirectory& GetDirectory();

  void AddEntry(const char* name, bqZipArchive* archive, int32_t offset);
  bqZipInfo GetArchive(const char* path) const;
  void DelEntries(bqZipArchive* archive);
  void UseCurrentPath(bool use) { m_useCurrentPath = use; }
  bool AddPath() const { return m_useCurrentPath; }

  const bqZipDirRec* Root() const { return m_root; }
  // Upper case, "\" to "/", leading "/" removed, runs of "/" made one.
  static zorString FixSlashes(const zorString& path);

 private:
  bqZipFileDirectory();
  bool m_useCurrentPath;
  bqZipDirRec* m_root;
};

class bqZipArchive {
 public:
  // name2 empty: one file; otherwise two files holding the same offsets.
  bqZipArchive(const zorString& name, const zorString& name2);
  ~bqZipArchive();

  bool IsArchiveOpen() const;
  // The archive's file entries in tree order, each as its last component; an
  // empty string ends the enumeration.
  zorString GetFirstFileName();
  zorString GetNextFileName();

  // Positions the archive file on the member at info.offset and reads its
  // local header. A deflated member is inflated: returns the new buffer
  // (delete[]). A stored member: returns null, the file is on its first byte.
  // size gets the uncompressed size, or -1 (with Error() 10) when the local
  // header is unreadable or the member does not inflate to its size.
  uint8_t* Open(bqZipInfo& info, int& size, const zorString& name);

  // The member's method and sizes from its local header (the central
  // directory's sizes when a data descriptor carries them), for tools.
  bool MemberInfo(int32_t offset, int* method, uint32_t* compressed, uint32_t* uncompressed);

  bqErrorCode Error() const;
  bqFile* File() const;

 private:
  bqZipArchive(const bqZipArchive&) = delete;
  bqZipArchive& operator=(const bqZipArchive&) = delete;
  struct Data;
  // Owned, so that a caller unwinding from the fatal error of a damaged
  // archive (the fuzz harness) gets its file and buffer back.
  std::unique_ptr<Data> m_data;
};

// Inflates one raw-deflate member of compressedSize bytes from the file's
// position into a new buffer (delete[]) of uncompressedSize bytes. A short
// read of the compressed bytes is the fatal "ZIP error: file corrupt"; a
// stream zlib rejects, or one that ends before or runs past uncompressedSize,
// gives null (a damaged archive).
uint8_t* Inflate(bqFile* file, uint32_t compressedSize, uint32_t uncompressedSize);
