#pragma once
// Input streams over a named file (through bqFile: archives, then disc/host).
#include "foundation/BQ_File.h"
#include "foundation/BQ_Stream.h"

class bqFileStream {
 public:
  bqFileStream() {}
  virtual ~bqFileStream() {}
  virtual bool Open(const zorString& name) = 0;
  void Close() { m_file.Close(); }
  bqFile& File() { return m_file; }

 protected:
  bqFile m_file;
};

// Text file input: opened with "r" (CR LF arrive as LF).
class bqTextFileInputStream : public bqTextInputStream, public bqFileStream {
 public:
  bqTextFileInputStream();
  explicit bqTextFileInputStream(const zorString& name);
  ~bqTextFileInputStream() override;
  bool Open(const zorString& name) override;

  bool Eof() override;
  bqErrorCode LastError() override;
  void Seek(int position) override;
  int Tell() override;
  int Size() override;
  void SerialiseData(void* data, int size) override;
  zorString FileName() override;
};

// Binary file input: opened with "rb".
class bqBinaryFileInputStream : public bqBinaryInputStream, public bqFileStream {
 public:
  bqBinaryFileInputStream();
  explicit bqBinaryFileInputStream(const zorString& name);
  ~bqBinaryFileInputStream() override;
  bool Open(const zorString& name) override;

  bool Eof() override;
  bqErrorCode LastError() override;
  void Seek(int position) override;
  int Tell() override;
  int Size() override;
  void SerialiseData(void* data, int size) override;
  zorString FileName() override;
};
