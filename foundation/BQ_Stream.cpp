#include "foundation/BQ_Stream.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/ZOR_Debug.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "binary streams copy values as little-endian bytes");

namespace {
bool IsStreamWhite(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr int c_maxToken = 35;
}  // namespace

// ---------------------------------------------------------------------------
// Refusals

void bqStream::Refuse(const char* key, const char* what) { SetGood(false); }

void bqInputStream::KeepRefusal(const char* text) {
  if (m_error[0] == '\0') {
    std::snprintf(m_error, sizeof m_error, "%s", text);
    zorTraceOutput("%s\n", m_error);
  }
  m_good = false;
}

void bqInputStream::Refuse(const char* key, const char* what) {
  // Only the first refusal is kept: a reader that goes on after it refuses
  // every value, and naming each place would cost as much as the read.
  if (m_error[0]) {
    m_good = false;
    return;
  }
  char text[sizeof m_error];
  std::snprintf(text, sizeof text, "%s offset %d: %s%s%s", FileName().c_str(), Tell(),
                key ? key : "", key ? ": " : "", what);
  KeepRefusal(text);
}

void bqTextInputStream::Refuse(const char* key, const char* what) {
  // The line is counted from the file's start: only for the refusal kept.
  if (m_error[0]) {
    m_good = false;
    return;
  }
  if (!key && m_key[0]) key = m_key;
  char text[sizeof m_error];
  std::snprintf(text, sizeof text, "%s line %d: %s%s%s", FileName().c_str(), LineNumber(),
                key ? key : "", key ? ": " : "", what);
  KeepRefusal(text);
}

int bqTextInputStream::LineNumber() {
  // Counted only for a report, so the file is not tracked as it is read.
  const int at = Tell();
  const bool wasGood = Good();
  Seek(0);
  int line = 1;
  for (int i = 0; i < at; ++i) {
    const int c = ReadChar();
    if (c < 0) break;
    if (c == '\n') ++line;
  }
  Seek(at);
  SetGood(wasGood);
  return line;
}

void bqTextInputStream::SetValueKey(const char* key) {
  std::snprintf(m_key, sizeof m_key, "%s", key ? key : "");
}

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
// Every float read feeds arithmetic somewhere: an infinity or a NaN is refused.
void bqBinaryInputStream::Serialise(float& v) {
  float f = v;
  SerialiseData(&f, 4);
  if (!std::isfinite(f)) {
    Refuse(nullptr, "a float that is not finite");
    return;
  }
  v = f;
}

void bqBinaryInputStream::Serialise(double& v) {
  double d = v;
  SerialiseData(&d, 8);
  if (!std::isfinite(d)) {
    Refuse(nullptr, "a double that is not finite");
    return;
  }
  v = d;
}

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

namespace {
// The whole token as strtoll/strtoull read it with base 0; false when
// anything follows the number or it exceeds 64 bits.
bool ParseSigned(const char* token, int64_t* v) {
  if (token[0] == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long long r = std::strtoll(token, &end, 0);
  if (end == token || *end != '\0' || errno == ERANGE) return false;
  *v = int64_t(r);
  return true;
}

bool ParseUnsigned(const char* token, uint64_t* v) {
  if (token[0] == '\0' || token[0] == '-') {
    int64_t s = 0;
    if (!ParseSigned(token, &s) || s != 0) return false;  // "-0" is still 0
    *v = 0;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long r = std::strtoull(token, &end, 0);
  if (end == token || *end != '\0' || errno == ERANGE) return false;
  *v = uint64_t(r);
  return true;
}

// Decimal only (no "inf", "nan" or hexadecimal floats), finite.
bool ParseFloat(const char* token, double* v) {
  for (const char* p = token; *p; ++p) {
    const char c = *p;
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
      return false;
  }
  if (token[0] == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const double r = std::strtod(token, &end);
  if (end == token || *end != '\0' || !std::isfinite(r)) return false;
  if (errno == ERANGE && std::fabs(r) > 1.0) return false;  // too large; tiny ones round
  *v = r;
  return true;
}

void Quote(char* out, size_t size, const char* token, const char* kind) {
  std::snprintf(out, size, "\"%s\" is not %s", token, kind);
}
}  // namespace

bool bqTextInputStream::SignedIn(int64_t lo, int64_t hi, const char* kind, int64_t* v) {
  char token[c_maxToken + 1];
  if (!ReadToken(token)) {
    *v = 0;
    return true;  // too long: the stream is not good and the value 0
  }
  // At the end of the stream nothing is there to refuse; the stream says so.
  if (token[0] == '\0' && !Good()) {
    *v = 0;
    return true;
  }
  int64_t r = 0;
  if (!ParseSigned(token, &r) || r < lo || r > hi) {
    char what[96];
    Quote(what, sizeof what, token, kind);
    Refuse(nullptr, what);
    return false;
  }
  *v = r;
  return true;
}

bool bqTextInputStream::UnsignedIn(uint64_t hi, const char* kind, uint64_t* v) {
  char token[c_maxToken + 1];
  if (!ReadToken(token)) {
    *v = 0;
    return true;
  }
  if (token[0] == '\0' && !Good()) {
    *v = 0;
    return true;
  }
  uint64_t r = 0;
  if (!ParseUnsigned(token, &r) || r > hi) {
    char what[96];
    Quote(what, sizeof what, token, kind);
    Refuse(nullptr, what);
    return false;
  }
  *v = r;
  return true;
}

int64_t bqTextInputStream::TextSerialIn() {
  int64_t v = 0;
  return SignedIn(INT64_MIN, INT64_MAX, "a 64-bit integer", &v) ? v : 0;
}

uint64_t bqTextInputStream::TextSerialInUnsigned() {
  uint64_t v = 0;
  return UnsignedIn(UINT64_MAX, "an unsigned 64-bit integer", &v) ? v : 0;
}

double bqTextInputStream::FloatTextSerialIn() {
  char token[c_maxToken + 1];
  if (!ReadToken(token)) return 0.0;
  if (token[0] == '\0' && !Good()) return 0.0;
  double v = 0.0;
  if (!ParseFloat(token, &v)) {
    char what[96];
    Quote(what, sizeof what, token, "a finite decimal number");
    Refuse(nullptr, what);
    return 0.0;
  }
  return v;
}

#define BQ_TEXT_SIGNED(Type, Lo, Hi, Kind)             \
  void bqTextInputStream::Serialise(Type& v) {         \
    int64_t r = 0;                                     \
    if (SignedIn(Lo, Hi, Kind, &r)) v = static_cast<Type>(r);    \
  }
#define BQ_TEXT_UNSIGNED(Type, Hi, Kind)               \
  void bqTextInputStream::Serialise(Type& v) {         \
    uint64_t r = 0;                                    \
    if (UnsignedIn(Hi, Kind, &r)) v = static_cast<Type>(r);    \
  }

// A plain char is 8 bits of either reading.
BQ_TEXT_SIGNED(char, SCHAR_MIN, UCHAR_MAX, "an 8-bit integer")
BQ_TEXT_SIGNED(signed char, SCHAR_MIN, SCHAR_MAX, "a signed 8-bit integer")
BQ_TEXT_UNSIGNED(unsigned char, UCHAR_MAX, "an unsigned 8-bit integer")
BQ_TEXT_SIGNED(short, SHRT_MIN, SHRT_MAX, "a 16-bit integer")
BQ_TEXT_UNSIGNED(unsigned short, USHRT_MAX, "an unsigned 16-bit integer")
BQ_TEXT_SIGNED(int, INT_MIN, INT_MAX, "a 32-bit integer")
BQ_TEXT_UNSIGNED(unsigned int, UINT_MAX, "an unsigned 32-bit integer")
BQ_TEXT_SIGNED(long, LONG_MIN, LONG_MAX, "a 64-bit integer")
BQ_TEXT_UNSIGNED(unsigned long, ULONG_MAX, "an unsigned 64-bit integer")

void bqTextInputStream::Serialise(float& v) {
  char token[c_maxToken + 1];
  if (!ReadToken(token)) {
    v = 0.0f;
    return;
  }
  if (token[0] == '\0' && !Good()) {
    v = 0.0f;
    return;
  }
  double d = 0.0;
  if (!ParseFloat(token, &d) || std::fabs(d) > double(FLT_MAX)) {
    char what[96];
    Quote(what, sizeof what, token, "a finite float");
    Refuse(nullptr, what);
    return;
  }
  v = float(d);
}

void bqTextInputStream::Serialise(double& v) {
  char token[c_maxToken + 1];
  if (!ReadToken(token)) {
    v = 0.0;
    return;
  }
  if (token[0] == '\0' && !Good()) {
    v = 0.0;
    return;
  }
  double d = 0.0;
  if (!ParseFloat(token, &d)) {
    char what[96];
    Quote(what, sizeof what, token, "a finite decimal number");
    Refuse(nullptr, what);
    return;
  }
  v = d;
}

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
