#pragma once
// bqFile: the one read handle of the program. Opening searches the open zip
// archives first, then (when the file sources allow it) the disc or host.
// Every byte delivered is counted for the loading bar's callback.
#include <cstdint>

#include "foundation/ZOR_String.h"

typedef int32_t bqErrorCode;
enum : bqErrorCode {
  bqError_None = 0,
  bqError_BadMode = 6,       // the open mode is not a read mode
  bqError_NotInArchive = 8,  // the name is in no open archive
  bqError_BadArchive = 10,   // damaged archive or unsupported compression
};

enum bqSeekType : int32_t {
  bqSeek_Start = 0,
  bqSeek_End = 1,
  bqSeek_Current = 2,
};

// 0: archives only; anything else: archives, then the disc or host.
typedef int32_t bqFileSources;
bqFileSources bqGetFileSources();
void bqSetFileSources(bqFileSources sources);

// The callback gets the count held to 32 bits (at most 0x7FFFFFFF).
typedef void (*bqByteCountCallback)(int32_t count);
void bqByteCountSetCallback(bqByteCountCallback callback, int32_t bytesPerCallback);
void bqByteCountReset();
void bqBytesCountReduce(int64_t bytes);
void bqByteCount(int64_t bytes);   // adds to the count (fires the callback)
int64_t bqByteCountGet();          // bytes counted since the last reset

// While set, the disc back end refuses to read (the sound module streams).
extern bool g_fileSystemDisabled;
void bqDisableFileSystem();
void bqEnableFileSystem();

// The back end of a bqFile.
class bqFileRep {
 public:
  virtual ~bqFileRep();
  virtual bool Open(const zorString& name, const char* mode) = 0;
  virtual bool Close() = 0;
  virtual int Read(void* buffer, int size, int count) = 0;  // whole items read
  virtual bool ReadReq(void* buffer, int size, int count);  // fatal "Not implemented"
  virtual bool ReadReqComplete(int& bytesRead);             // true
  virtual int Getc() = 0;   // -1 at the end
  virtual int Getwc() = 0;  // -1 at the end
  virtual zorString Gets() = 0;
  virtual bool Seek(int32_t offset, bqSeekType type) = 0;
  virtual int32_t Tell() = 0;
  virtual int32_t Size() = 0;
  virtual bool Eof() = 0;
  virtual bqErrorCode LastError();  // 0
};

class bqFile : public bqFileRep {
 public:
  bqFile();
  ~bqFile() override;  // deletes the back end without closing it first

  bool Open(const zorString& name, const char* mode) override;
  bool Close() override;
  int Read(void* buffer, int size, int count) override;
  bool ReadReq(void* buffer, int size, int count) override;
  bool ReadReqComplete(int& bytesRead) override;
  int Getc() override;
  int Getwc() override;
  zorString Gets() override;
  bool Seek(int32_t offset, bqSeekType type) override;
  int32_t Tell() override;
  int32_t Size() override;
  bool Eof() override;
  bqErrorCode LastError() override;

  void Swap(bqFile& other);
  int Printf(const char* format, ...);  // files are read-only: does nothing
  void SetError(bqErrorCode code);

  bool IsOpen() const { return m_rep != nullptr; }
  const zorString& Name() const { return m_name; }
  bqFileRep* Rep() const { return m_rep; }  // the back end (tests, tools)

 private:
  bqFile(const bqFile&) = delete;
  bqFile& operator=(const bqFile&) = delete;

  bqFileRep* m_rep;
  bqErrorCode m_error;
  zorString m_name;
};
