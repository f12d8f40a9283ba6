#pragma once
// Binary streams over a caller's buffer (never owned), and, for tools, a text
// output stream that collects into a string.
#include <cstdint>
#include <string>

#include "foundation/BQ_Stream.h"

class bqMemoryStream {
 public:
  bqMemoryStream(void* buffer, int size);
  virtual ~bqMemoryStream() {}

 protected:
  uint8_t* m_begin;
  uint8_t* m_current;
  uint8_t* m_end;
};

class bqBinaryMemoryInputStream : public bqBinaryInputStream, public bqMemoryStream {
 public:
  bqBinaryMemoryInputStream(const void* buffer, int size);
  bool Eof() override;
  void Seek(int position) override;  // clamped to the buffer
  int Tell() override;
  int Size() override;
  void SerialiseData(void* data, int size) override;
  zorString FileName() override;  // "***MEMORY STREAM***"
};

class bqBinaryMemoryOutputStream : public bqBinaryOutputStream, public bqMemoryStream {
 public:
  bqBinaryMemoryOutputStream(void* buffer, int size);
  bool Eof() override;
  void Seek(int position) override;
  int Tell() override;
  int Size() override;
  void SerialiseData(void* data, int size) override;
  zorString FileName() override;
};

// Text input over a caller's buffer (tests, tools). Line ends are taken as
// they are: the file layer's CR LF handling does not apply.
class bqTextMemoryInputStream : public bqTextInputStream, public bqMemoryStream {
 public:
  bqTextMemoryInputStream(const void* buffer, int size);
  bool Eof() override;
  void Seek(int position) override;
  int Tell() override;
  int Size() override;
  void SerialiseData(void* data, int size) override;
  zorString FileName() override;
};

// Growing binary output (tools): the bytes written, in Bytes().
class bqBinaryGrowingOutputStream : public bqBinaryOutputStream {
 public:
  bqBinaryGrowingOutputStream() : m_position(0) {}
  bool Eof() override { return m_position >= m_bytes.size(); }
  void Seek(int position) override;
  int Tell() override { return static_cast<int>(m_position); }
  int Size() override { return static_cast<int>(m_bytes.size()); }
  void SerialiseData(void* data, int size) override;
  zorString FileName() override { return zorString("***MEMORY STREAM***"); }
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
  size_t m_position;
};

// Text output into a string (tools): append only.
class bqTextStringOutputStream : public bqTextOutputStream {
 public:
  bool Eof() override { return true; }
  void Seek(int position) override;  // only to the end
  int Tell() override { return static_cast<int>(m_text.size()); }
  int Size() override { return static_cast<int>(m_text.size()); }
  void SerialiseData(void* data, int size) override;
  zorString FileName() override { return zorString("***MEMORY STREAM***"); }
  const std::string& Text() const { return m_text; }

 private:
  std::string m_text;
};
