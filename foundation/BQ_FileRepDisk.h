#pragma once
// The back end of a bqFile for a file outside the open archives: the disc's
// sectors through a 32 KB read-ahead ring when the program runs from a disc,
// else host file I/O. Files whose mode ends in "n" are non-blocking: reads go
// through a queue of requests served one at a time.
#include <cstdint>

#include "foundation/BQ_File.h"
#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_String.h"

// The platform start-up's: true when running from a disc (its disc test).
extern bool g_zorUseFinalMedia;
// Also refuse disc names longer than 8.3 (nothing sets it).
extern bool g_zorCheckFinalMediaFilenames;

class bqFileRepDisk : public bqFileRep {
 public:
  enum : uint32_t {
    c_flagOpen = 1,
    c_flagBinary = 4,
    c_flagOnDisc = 8,
    c_flagNonBlocking = 16,
    c_flagQueued = 64,
    c_flagExecuting = 128,
    c_flagCompleted = 256,
  };
  static constexpr int c_ringSize = 32768;
  static constexpr int c_sectorSize = 2048;

  struct ReadRequest {
    bqFileRepDisk* rep;
    void* buffer;
    int bytes;
  };

  bqFileRepDisk();
  ~bqFileRepDisk() override;

  bool Open(const zorString& name, const char* mode) override;
  bool Close() override;
  int Read(void* buffer, int size, int count) override;
  bool ReadReq(void* buffer, int size, int count) override;
  bool ReadReqComplete(int& bytesRead) override;
  int Getc() override;
  int Getwc() override;  // -1
  zorString Gets() override;
  bool Seek(int32_t offset, bqSeekType type) override;
  int32_t Tell() override;
  int32_t Size() override;
  bool Eof() override;
  bqErrorCode LastError() override;  // 0
  int Write(const void* buffer, int size, int count);  // 0
  int Putc(int c);                                      // -1
  int Putwc(int c);                                     // -1

  uint32_t Flags() const { return m_flags; }
  uint32_t StartSector() const { return m_startSector; }
  // Tests: the ring's offsets.
  int RingKeepFrom() const { return m_keepFrom; }
  int RingReadPos() const { return m_readPos; }
  int RingValidEnd() const { return m_validEnd; }
  uint32_t NextSector() const { return m_nextSector; }

  static void ProcessReadRequests();
  static int PendingRequestCount();

 private:
  void PreRead();
  int ValidAhead() const;
  void ExecuteReadRequest(ReadRequest& request);
  void WaitForExecutionComplete();
  int ReadDisc(uint8_t* out, int bytes);
  int ReadHost(uint8_t* out, int bytes);

  uint32_t m_flags;
  int m_handle;
  uint32_t m_startSector;
  int m_transferred;
  int32_t m_size;
  int32_t m_position;
  int m_validEnd;
  int m_readPos;
  int m_keepFrom;
  int m_fillPos;
  uint32_t m_nextSector;
  uint8_t* m_ring;
  zorMemoryAlignedBlock m_ringBlock;
};

// name + mode to the device path; false when the file cannot be opened.
bool RecastFilename(const zorString& name, const char* mode, zorString& path, bool& onDisc);
// Upper case, "/" to "\", then the disc name rules; a refused name becomes
// empty when onDisc (the host accepts any name).
zorString MassageFilename(const zorString& path, bool onDisc);

bool bqCDAttemptRead(uint32_t sector, uint32_t count, void* buffer);
void bqCDRead(uint32_t sector, uint32_t count, void* buffer);
bool bqCDSearchFile(const zorString& name, bool& found, uint32_t& sector, uint32_t& size);
bool bqCDIsCommandExecuting();
void bqCDWaitForCommandToFinish();
