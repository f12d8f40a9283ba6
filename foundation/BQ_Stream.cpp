#include "foundation/BQ_Stream.h"

#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "binary streams copy values as little-endian bytes");

namespace {
bool IsStreamWhite(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr int c_maxToken = 35;
}  // namespace

// ---------------------------------------------------------------------------
// Binary input

void bqBinaryInputStream::Serialise(char& v) { SerialiseData(&v, 1); }
void bqBinaryInputStream::Serialise(signed char& v) { SerialiseData(&v, 1); }
void bqBinaryInputStream::Serialise(unsigned char& v) { SerialiseData(&v, 1); }
void bqBinaryInputStream::Serialise(short& v) { SerialiseData(&v, 2); }
void bqBinaryInputStream::Serialise(unsigned short& v) { SerialiseData(&v, 2); }
void bqBinaryInputStream::Serialise(int& v) { SerialiseData(&v, 4); }
void bqBinaryInputStream::Serialise(unsigned int& v) { SerialiseData(&v, 4); }
void bqBinaryInputStream::Serialise(long& v) { SerialiseData(&v, 8); }
void bqBinaryInputStream::Serialise(unsigned long& v) { SerialiseData(&v, 8); }
void bqBinaryInputStream::Serialise(float& v) { SerialiseData(&v, 4); }
void bqBinaryInputStream::Serialise(double& v) { SerialiseData(&v, 8); }

void bqBinaryInputStream::Serialise(bool& v) {
  signed char b = v ? 1 : 0;
  SerialiseData(&b, 1);
  v = b > 0;
}

void bqBinaryInputStream::Serialise(void* data, int size) {
  if (size > 0) {
    SerialiseData(data, size);
    return;
  }
  char* out = static_cast<char*>(data);
  for (;;) {
    char c = 0;
    SerialiseData(&c, 1);
    if (!Good()) return;
    *out++ = c;
    if (c == '\0') return;
  }
}

void bqBinaryInputStream::SerialiseBounded(char* data, int capacity) {
  if (capacity < 1) {
    SetGood(false);
    return;
  }
  int n = 0;
  for (;;) {
    char c = 0;
    SerialiseData(&c, 1);
    if (!Good()) {
      data[n] = '\0';
      return;
    }
    if (c == '\0') {
      data[n] = '\0';
      return;
    }
    if (n + 1 >= capacity) {
      data[0] = '\0';
      SetGood(false);
      return;
    }
    data[n++] = c;
  }
}

// ---------------------------------------------------------------------------
// Binary output

void bqBinaryOutputStream::Serialise(char& v) { SerialiseData(&v, 1); }
void bqBinaryOutputStream::Serialise(signed char& v) { SerialiseData(&v, 1); }
void bqBinaryOutputStream::Serialise(unsigned char& v) { SerialiseData(&v, 1); }
void bqBinaryOutputStream::Serialise(short& v) { SerialiseData(&v, 2); }
void bqBinaryOutputStream::Serialise(unsigned short& v) { SerialiseData(&v, 2); }
void bqBinaryOutputStream::Serialise(int& v) { SerialiseData(&v, 4); }
void bqBinaryOutputStream::Serialise(unsigned int& v) { SerialiseData(&v, 4); }
void bqBinaryOutputStream::Serialise(long& v) { SerialiseData(&v, 8); }
void bqBinaryOutputStream::Serialise(unsigned long& v) { SerialiseData(&v, 8); }
void bqBinaryOutputStream::Serialise(float& v) { SerialiseData(&v, 4); }
void bqBinaryOutputStream::Serialise(double& v) { SerialiseData(&v, 8); }

void bqBinaryOutputStream::Serialise(bool& v) {
  unsigned char b = v ? 1 : 0;
  SerialiseData(&b, 1);
}

void bqBinaryOutputStream::Serialise(void* data, int size) {
  if (size > 0) {
    SerialiseData(data, size);
    return;
  }
  SerialiseData(data, int(std::strlen(static_cast<const char*>(data)) + 1));
}

void bqBinaryOutputStream::SerialiseBounded(char* data, int capacity) {
  if (capacity < 1) {
    SetGood(false);
    return;
  }
  const int n = int(strnlen(data, size_t(capacity - 1)));
  SerialiseData(data, n);
  char nul = '\0';
  SerialiseData(&nul, 1);
}

// ---------------------------------------------------------------------------
// Text input

int bqTextInputStream::ReadChar() {
  // Only this read decides: an earlier failure does not hide a character.
  const bool wasGood = Good();
  SetGood(true);
  unsigned char c = 0;
  SerialiseData(&c, 1);
  if (!Good()) return -1;
  if (!wasGood) SetGood(false);
  return c;
}

bool bqTextInputStream::ReadToken(char* token) {
  int c;
  do {
    c = ReadChar();
    if (c < 0) {
      token[0] = '\0';
      return true;
    }
  } while (IsStreamWhite(c));
  int n = 0;
  for (;;) {
    if (n == c_maxToken) {
      SetGood(false);
      token[0] = '\0';
      return false;
    }
    token[n++] = char(c);
    const int at = Tell();
    c = ReadChar();
    if (c < 0) break;  // converted as far as it goes; the stream is not good
    if (IsStreamWhite(c)) {
      if (c == '\n') Seek(at);  // the line end is read again later
      break;
    }
  }
  token[n] = '\0';
  return true;
}

int64_t bqTextInputStream::TextSerialIn() {
  char token[c_maxToken + 1];
  if (!ReadToken(token)) return 0;
  return int64_t(std::strtol(token, nullptr, 0));
}

uint64_t bqTextInputStream::TextSerialInUnsigned() {
  char token[c_maxToken + 1];
  if (!ReadToken(token)) return 0;
  return uint64_t(std::strtoul(token, nullptr, 0));
}

double bqTextInputStream::FloatTextSerialIn() {
  char token[c_maxToken + 1];
  if (!ReadToken(token)) return 0.0;
  return std::atof(token);
}

void bqTextInputStream::Serialise(char& v) { v = char(TextSerialIn()); }
void bqTextInputStream::Serialise(signed char& v) { v = static_cast<signed char>(TextSerialIn()); }
void bqTextInputStream::Serialise(unsigned char& v) { v = static_cast<unsigned char>(TextSerialInUnsigned()); }
void bqTextInputStream::Serialise(short& v) { v = short(TextSerialIn()); }
void bqTextInputStream::Serialise(unsigned short& v) { v = static_cast<unsigned short>(TextSerialInUnsigned()); }
void bqTextInputStream::Serialise(int& v) { v = int(TextSerialIn()); }
void bqTextInputStream::Serialise(unsigned int& v) { v = static_cast<unsigned int>(TextSerialInUnsigned()); }
void bqTextInputStream::Serialise(long& v) { v = long(TextSerialIn()); }
void bqTextInputStream::Serialise(unsigned long& v) { v = static_cast<unsigned long>(TextSerialInUnsigned()); }
void bqTextInputStream::Serialise(float& v) { v = float(FloatTextSerialIn()); }
void bqTextInputStream::Serialise(double& v) { v = FloatTextSerialIn(); }

void bqTextInputStream::Serialise(bool& v) {
  int c;
  do {
    c = ReadChar();
    if (c < 0) return;
  } while (IsStreamWhite(c));
  char token[6];
  int n = 0;
  token[n++] = char(c);
  for (;;) {
    c = ReadChar();
    if (c < 0 || IsStreamWhite(c)) break;  // the white space is consumed
    if (n == 5) {
      SetGood(false);
      return;
    }
    token[n++] = char(c);
  }
  token[n] = '\0';
  if (std::strcmp(token, "true") == 0) {
    v = true;
  } else if (std::strcmp(token, "false") == 0) {
    v = false;
  } else {
    SetGood(false);
  }
}

void bqTextInputStream::Serialise(void* data, int size) {
  if (size > 0) {
    SerialiseData(data, size);
    return;
  }
  char* out = static_cast<char*>(data);
  int c;
  do {
    c = ReadChar();
    if (c < 0) {
      *out = '\0';
      return;
    }
  } while (IsStreamWhite(c));
  for (;;) {
    *out++ = char(c);
    const int at = Tell();
    c = ReadChar();
    if (c < 0) break;
    if (IsStreamWhite(c)) {
      if (c == '\n') Seek(at);
      break;
    }
  }
  *out = '\0';
}

void bqTextInputStream::SerialiseBounded(char* data, int capacity) {
  if (capacity < 1) {
    SetGood(false);
    return;
  }
  int c;
  do {
    c = ReadChar();
    if (c < 0) {
      data[0] = '\0';
      return;
    }
  } while (IsStreamWhite(c));
  int n = 0;
  for (;;) {
    if (n + 1 >= capacity) {
      data[0] = '\0';
      SetGood(false);
      return;
    }
    data[n++] = char(c);
    const int at = Tell();
    c = ReadChar();
    if (c < 0) break;
    if (IsStreamWhite(c)) {
      if (c == '\n') Seek(at);
      break;
    }
  }
  data[n] = '\0';
}

// ---------------------------------------------------------------------------
// Text output

void bqTextOutputStream::WriteText(const char* text) {
  const int n = int(std::strlen(text));
  if (n > 0) SerialiseData(const_cast<char*>(text), n);
}

namespace {
// A blank between values, so the reader sees separate tokens.
void WriteToken(bqTextOutputStream* s, const char* text) {
  if (s->Tell() > 0) s->WriteText(" ");
  s->WriteText(text);
}

void WriteNumber(bqTextOutputStream* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteNumber(bqTextOutputStream* s, const char* format, ...) {
  char b[40];
  va_list args;
  va_start(args, format);
  std::vsnprintf(b, sizeof b, format, args);
  va_end(args);
  WriteToken(s, b);
}
}  // namespace

void bqTextOutputStream::Serialise(char& v) { WriteNumber(this, "%d", int(v)); }
void bqTextOutputStream::Serialise(signed char& v) { WriteNumber(this, "%d", int(v)); }
void bqTextOutputStream::Serialise(unsigned char& v) { WriteNumber(this, "%u", unsigned(v)); }
void bqTextOutputStream::Serialise(short& v) { WriteNumber(this, "%d", int(v)); }
void bqTextOutputStream::Serialise(unsigned short& v) { WriteNumber(this, "%u", unsigned(v)); }
void bqTextOutputStream::Serialise(int& v) { WriteNumber(this, "%d", v); }
void bqTextOutputStream::Serialise(unsigned int& v) { WriteNumber(this, "%u", v); }
void bqTextOutputStream::Serialise(long& v) { WriteNumber(this, "%ld", v); }
void bqTextOutputStream::Serialise(unsigned long& v) { WriteNumber(this, "%lu", v); }
// Enough digits that the reader gets the same bits back.
void bqTextOutputStream::Serialise(float& v) { WriteNumber(this, "%.9g", double(v)); }
void bqTextOutputStream::Serialise(double& v) { WriteNumber(this, "%.17g", v); }
void bqTextOutputStream::Serialise(bool& v) { WriteToken(this, v ? "true" : "false"); }

void bqTextOutputStream::Serialise(void* data, int size) {
  if (size > 0) {
    SerialiseData(data, size);
    return;
  }
  WriteToken(this, static_cast<const char*>(data));
}

void bqTextOutputStream::SerialiseBounded(char* data, int capacity) {
  if (capacity < 1) {
    SetGood(false);
    return;
  }
  const size_t n = strnlen(data, size_t(capacity - 1));
  char buffer[256];
  if (n >= sizeof buffer) {
    SetGood(false);
    return;
  }
  std::memcpy(buffer, data, n);
  buffer[n] = '\0';
  WriteToken(this, buffer);
}

// ---------------------------------------------------------------------------

bqStreamDecorator::bqStreamDecorator(bqStream& stream)
    : bqStream(stream.IsBinary(), stream.IsInput()), m_stream(&stream) {}
