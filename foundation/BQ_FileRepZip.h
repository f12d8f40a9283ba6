#pragma once
// The back end of a bqFile opened on a member of an open archive, and the
// two-file archive source.
#include "foundation/BQ_File.h"
#include "foundation/BQ_ZipArchive.h"

class bqFileRepZip : public bqFileRep {
 public:
  bqFileRepZip();
  ~bqFileRepZip() override;

  // "r" / "rt" text (CR LF read as LF), "rb" binary.
  bool Open(const zorString& name, const char* mode) override;
  // An inflated member frees its buffer (true); a stored member releases
  // nothing and returns false.
  bool Close() override;
  int Read(void* buffer, int size, int count) override;
  int Getc() override;
  int Getwc() override;
  zorString Gets() override;
  bool Seek(int32_t offset, bqSeekType type) override;
  int32_t Tell() override;
  int32_t Size() override;
  bool Eof() override;
  bqErrorCode LastError() override;
  int Write(const void* buffer, int size, int count);  // 0
  int Putc(int c);                                      // -1
  int Putwc(int c);                                     // -1

  bool InMemory() const;

  struct State;

 private:
  State* m_state;
};

// A bqFile over two files that hold the same byte offsets; a request goes to
// the file that served the last one first.
class bqFileMultiSource : public bqFile {
 public:
  bqFileMultiSource(bqFile* first, bqFile* second);  // takes both
  ~bqFileMultiSource() override;

  int Read(void* buffer, int size, int count) override;
  bool Seek(int32_t offset, bqSeekType type) override;
  int32_t Tell() override;
  int Current() const { return m_current; }

 private:
  bqFile* m_sources[2];
  int m_count;
  int m_current;
  int32_t m_position;
};
