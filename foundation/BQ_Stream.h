#pragma once
// The stream family: values between memory and a byte source or sink, in
// binary or text form, input or output. One Serialise call reads or writes
// depending on the stream, so a data class writes one routine for both.
// Binary widths: char/bool 1, short 2, int/float 4, long/double 8, packed,
// little-endian. Failures make the stream not good; nothing stops the program.
#include <cstdint>

#include "foundation/BQ_File.h"
#include "foundation/ZOR_String.h"

class bqStreamState {
 public:
  bqStreamState(bool binary, bool input) : m_binary(binary), m_input(input) {}
  virtual bool Eof() = 0;
  virtual bool Good() const = 0;
  virtual void SetGood(bool good) = 0;
  virtual bqErrorCode LastError() { return 0; }
  virtual ~bqStreamState() {}

  bool IsBinary() const { return m_binary; }
  bool IsText() const { return !m_binary; }
  bool IsInput() const { return m_input; }
  bool IsOutput() const { return !m_input; }

 protected:
  bool m_binary;
  bool m_input;
};

class bqStream : public bqStreamState {
 public:
  bqStream(bool binary, bool input) : bqStreamState(binary, input) {}
  ~bqStream() override {}

  virtual void Serialise(char& v) = 0;
  virtual void Serialise(signed char& v) = 0;
  virtual void Serialise(unsigned char& v) = 0;
  virtual void Serialise(short& v) = 0;
  virtual void Serialise(unsigned short& v) = 0;
  virtual void Serialise(int& v) = 0;
  virtual void Serialise(unsigned int& v) = 0;
  virtual void Serialise(long& v) = 0;
  virtual void Serialise(unsigned long& v) = 0;
  virtual void Serialise(float& v) = 0;
  virtual void Serialise(double& v) = 0;
  virtual void Serialise(bool& v) = 0;
  // size > 0: size raw bytes. size 0: a NUL-terminated string (binary) or a
  // word (text) with no bound on the buffer: prefer SerialiseBounded.
  virtual void Serialise(void* data, int size) = 0;
  virtual void Seek(int position) = 0;  // absolute byte offset
  virtual int Tell() = 0;
  virtual int Size() { return -1; }
  virtual void SerialiseData(void* data, int size) = 0;
  virtual void SetPrecision(int a, int b) {}
  virtual void GetPrecision(int& a, int& b) { a = -1; b = -1; }
  virtual zorString FileName() { return zorString("***UNKNOWN***"); }
  // The size-0 Serialise with the caller's buffer size: at most capacity - 1
  // characters and a NUL are stored; a longer word or string makes the stream
  // not good and leaves data empty. capacity < 1 only fails.
  virtual void SerialiseBounded(char* data, int capacity) = 0;

  // A value the reader cannot take: the stream is not good, and the first
  // refusal is kept and printed as "FILE line N: KEY: what"
  // (binary streams name the byte offset). key null: the label the text
  // reader was given last, if any.
  virtual void Refuse(const char* key, const char* what);
  // The first refusal kept, or "".
  virtual const char* ErrorText() const { return ""; }
  // Text input: the line (from 1) at the read position; 0 where not known.
  virtual int LineNumber() { return 0; }
  // Text input: the label of the values read next (null: none), for refusals.
  virtual void SetValueKey(const char* key) {}

  explicit operator bool() const { return Good(); }
};

class bqInputStream : public bqStream {
 public:
  explicit bqInputStream(bool binary) : bqStream(binary, true), m_good(true) { m_error[0] = '\0'; }
  bool Good() const override { return m_good; }
  void SetGood(bool good) override { m_good = good; }
  void Refuse(const char* key, const char* what) override;
  const char* ErrorText() const override { return m_error; }

 protected:
  // Keeps and prints the first refusal; fails the stream.
  void KeepRefusal(const char* text);

  bool m_good;
  char m_error[256];
};

class bqOutputStream : public bqStream {
 public:
  explicit bqOutputStream(bool binary) : bqStream(binary, false), m_good(true) {}
  bool Good() const override { return m_good; }
  void SetGood(bool good) override { m_good = good; }

 protected:
  bool m_good;
};

// Binary input over SerialiseData.
class bqBinaryInputStream : public bqInputStream {
 public:
  bqBinaryInputStream() : bqInputStream(true) {}
  void Serialise(char& v) override;
  void Serialise(signed char& v) override;
  void Serialise(unsigned char& v) override;
  void Serialise(short& v) override;
  void Serialise(unsigned short& v) override;
  void Serialise(int& v) override;
  void Serialise(unsigned int& v) override;
  void Serialise(long& v) override;
  void Serialise(unsigned long& v) override;
  void Serialise(float& v) override;
  void Serialise(double& v) override;
  void Serialise(bool& v) override;  // a byte > 0 as a signed 8-bit value
  void Serialise(void* data, int size) override;
  void SerialiseBounded(char* data, int capacity) override;
};

// Binary output over SerialiseData.
class bqBinaryOutputStream : public bqOutputStream {
 public:
  bqBinaryOutputStream() : bqOutputStream(true) {}
  void Serialise(char& v) override;
  void Serialise(signed char& v) override;
  void Serialise(unsigned char& v) override;
  void Serialise(short& v) override;
  void Serialise(unsigned short& v) override;
  void Serialise(int& v) override;
  void Serialise(unsigned int& v) override;
  void Serialise(long& v) override;
  void Serialise(unsigned long& v) override;
  void Serialise(float& v) override;
  void Serialise(double& v) override;
  void Serialise(bool& v) override;
  void Serialise(void* data, int size) override;
  void SerialiseBounded(char* data, int capacity) override;
};

// Text input: numbers, bools and words as white-space separated tokens read
// one character at a time. A line feed that ends a token is left unread.
// A number token is read whole: one that is not a number of the kind asked
// for ("12abc", "1e3" for an integer, "inf"), or does not fit the value read,
// is refused and leaves the value as it was.
class bqTextInputStream : public bqInputStream {
 public:
  bqTextInputStream() : bqInputStream(false) { m_key[0] = '\0'; }
  void Serialise(char& v) override;
  void Serialise(signed char& v) override;
  void Serialise(unsigned char& v) override;
  void Serialise(short& v) override;
  void Serialise(unsigned short& v) override;
  void Serialise(int& v) override;
  void Serialise(unsigned int& v) override;
  void Serialise(long& v) override;
  void Serialise(unsigned long& v) override;
  void Serialise(float& v) override;
  void Serialise(double& v) override;
  void Serialise(bool& v) override;  // "true" / "false"
  void Serialise(void* data, int size) override;
  void SerialiseBounded(char* data, int capacity) override;

  void Refuse(const char* key, const char* what) override;
  int LineNumber() override;
  void SetValueKey(const char* key) override;

  // One character, or -1 at the end (the stream then is not good).
  int ReadChar();
  // Base 0 (decimal, "0x" hexadecimal, leading-0 octal), optional sign, the
  // whole token; refused (0) when anything follows or it exceeds 64 bits.
  int64_t TextSerialIn();
  uint64_t TextSerialInUnsigned();  // the same without a sign
  double FloatTextSerialIn();       // decimal, finite, the whole token

 private:
  // A token within [lo, hi]; false (refused, or nothing to read) otherwise.
  bool SignedIn(int64_t lo, int64_t hi, const char* kind, int64_t* v);
  bool UnsignedIn(uint64_t hi, const char* kind, uint64_t* v);
  bool ReadToken(char* token);  // token holds 36 bytes

  char m_key[64];
};

// Text output: not part of the game (its text files are read only); the
// tools write text in exactly the layout the text reader expects.
class bqTextOutputStream : public bqOutputStream {
 public:
  bqTextOutputStream() : bqOutputStream(false) {}
  void Serialise(char& v) override;
  void Serialise(signed char& v) override;
  void Serialise(unsigned char& v) override;
  void Serialise(short& v) override;
  void Serialise(unsigned short& v) override;
  void Serialise(int& v) override;
  void Serialise(unsigned int& v) override;
  void Serialise(long& v) override;
  void Serialise(unsigned long& v) override;
  void Serialise(float& v) override;    // shortest text that reads back exactly
  void Serialise(double& v) override;
  void Serialise(bool& v) override;
  void Serialise(void* data, int size) override;  // size 0: a word
  void SerialiseBounded(char* data, int capacity) override;
  void WriteText(const char* text);
};

// A stream that forwards everything to another (not owned).
class bqStreamDecorator : public bqStream {
 public:
  explicit bqStreamDecorator(bqStream& stream);
  bool Eof() override { return m_stream->Eof(); }
  bool Good() const override { return m_stream->Good(); }
  void SetGood(bool good) override { m_stream->SetGood(good); }
  bqErrorCode LastError() override { return m_stream->LastError(); }
  void Serialise(char& v) override { m_stream->Serialise(v); }
  void Serialise(signed char& v) override { m_stream->Serialise(v); }
  void Serialise(unsigned char& v) override { m_stream->Serialise(v); }
  void Serialise(short& v) override { m_stream->Serialise(v); }
  void Serialise(unsigned short& v) override { m_stream->Serialise(v); }
  void Serialise(int& v) override { m_stream->Serialise(v); }
  void Serialise(unsigned int& v) override { m_stream->Serialise(v); }
  void Serialise(long& v) override { m_stream->Serialise(v); }
  void Serialise(unsigned long& v) override { m_stream->Serialise(v); }
  void Serialise(float& v) override { m_stream->Serialise(v); }
  void Serialise(double& v) override { m_stream->Serialise(v); }
  void Serialise(bool& v) override { m_stream->Serialise(v); }
  void Serialise(void* data, int size) override { m_stream->Serialise(data, size); }
  void Seek(int position) override { m_stream->Seek(position); }
  int Tell() override { return m_stream->Tell(); }
  int Size() override { return -1; }
  void SerialiseData(void* data, int size) override { m_stream->SerialiseData(data, size); }
  void SetPrecision(int a, int b) override { m_stream->SetPrecision(a, b); }
  void GetPrecision(int& a, int& b) override { m_stream->GetPrecision(a, b); }
  zorString FileName() override { return m_stream->FileName(); }
  void SerialiseBounded(char* data, int capacity) override {
    m_stream->SerialiseBounded(data, capacity);
  }
  void Refuse(const char* key, const char* what) override { m_stream->Refuse(key, what); }
  const char* ErrorText() const override { return m_stream->ErrorText(); }
  int LineNumber() override { return m_stream->LineNumber(); }
  void SetValueKey(const char* key) override { m_stream->SetValueKey(key); }

  bqStream& Stream() const { return *m_stream; }

 protected:
  bqStream* m_stream;
};
