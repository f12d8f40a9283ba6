#include "foundation/BQ_Serialiser.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/ZOR_Debug.h"

const char* const c_defaultComment = "DEFAULT COMMENT";
const zorString c_emptyString;
const zorString bremEmptyString;

namespace {
bool IsSerialiserWhite(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// Look-ahead words (block names, "}") are short.
constexpr int c_peekWord = 256;
}  // namespace

bqSerialiser::bqSerialiser(bqStream& stream)
    : bqStreamDecorator(stream),
      m_depth(0),
      m_labelWidth(16),
      m_pendingIndent(true),
      m_needLineEnd(false),
      m_lastChar('\n') {
  if (m_binary && m_input) {
    if (!m_stream->Good())
      zorFATAL("Attempting to serialise in from a bad Brem binary stream %s\n",
               m_stream->FileName().c_str());
    char header[4] = {0, 0, 0, 0};
    m_stream->SerialiseData(header, 4);
    if (!m_stream->Good() || std::memcmp(header, "BREM", 4) != 0)
      zorFATAL("%s is not a binary file\n", m_stream->FileName().c_str());
  } else if (m_binary) {
    char header[4] = {'B', 'R', 'E', 'M'};
    m_stream->SerialiseData(header, 4);
  }
}

bqSerialiser::~bqSerialiser() { Finish(); }

void bqSerialiser::Finish() {
  if (TextOut() && m_needLineEnd) {
    m_needLineEnd = false;
    char lf = '\n';
    m_stream->SerialiseData(&lf, 1);
    m_lastChar = '\n';
    m_pendingIndent = true;
  }
}

// ---------------------------------------------------------------------------
// Character level

int bqSerialiser::ReadChar() {
  const bool wasGood = m_stream->Good();
  m_stream->SetGood(true);
  unsigned char c = 0;
  m_stream->SerialiseData(&c, 1);
  if (!m_stream->Good()) return -1;
  if (!wasGood) m_stream->SetGood(false);
  return c;
}

void bqSerialiser::SkipWhite() {
  for (;;) {
    const int at = Tell();
    const int c = ReadChar();
    if (c < 0) return;
    if (!IsSerialiserWhite(c)) {
      Seek(at);
      return;
    }
  }
}

void bqSerialiser::WriteChar(char c) {
  if (c == '\n') {
    if (m_pendingIndent) {
      // An empty line still carries its indentation: the reader counts it.
      for (int i = 0; i < m_depth; ++i) {
        char tab = '\t';
        m_stream->SerialiseData(&tab, 1);
      }
    }
    m_stream->SerialiseData(&c, 1);
    m_pendingIndent = true;
    m_needLineEnd = false;
    m_lastChar = c;
    return;
  }
  if (m_needLineEnd) {
    char lf = '\n';
    m_stream->SerialiseData(&lf, 1);
    m_needLineEnd = false;
    m_pendingIndent = true;
  }
  if (m_pendingIndent) {
    for (int i = 0; i < m_depth; ++i) {
      char tab = '\t';
      m_stream->SerialiseData(&tab, 1);
    }
    m_pendingIndent = false;
  }
  m_stream->SerialiseData(&c, 1);
  m_lastChar = c;
}

void bqSerialiser::WriteString(const char* text) {
  for (const char* p = text; *p; ++p) WriteChar(*p);
}

void bqSerialiser::WriteToken(const char* text) {
  if (!m_pendingIndent && !m_needLineEnd && !IsSerialiserWhite(m_lastChar)) WriteChar(' ');
  WriteString(text);
}

// ---------------------------------------------------------------------------
// Values

#define BQ_SERIALISER_VALUE(Type, Format, Cast)      \
  void bqSerialiser::Serialise(Type& v) {            \
    if (!TextOut()) {                                \
      m_stream->Serialise(v);                        \
      return;                                        \
    }                                                \
    char b[48];                                      \
    std::snprintf(b, sizeof b, Format, Cast(v));     \
    WriteToken(b);                                   \
  }

BQ_SERIALISER_VALUE(char, "%d", int)
BQ_SERIALISER_VALUE(signed char, "%d", int)
BQ_SERIALISER_VALUE(unsigned char, "%u", unsigned)
BQ_SERIALISER_VALUE(short, "%d", int)
BQ_SERIALISER_VALUE(unsigned short, "%u", unsigned)
BQ_SERIALISER_VALUE(int, "%d", int)
BQ_SERIALISER_VALUE(unsigned int, "%u", unsigned)
BQ_SERIALISER_VALUE(long, "%ld", long)
BQ_SERIALISER_VALUE(unsigned long, "%lu", (unsigned long))
BQ_SERIALISER_VALUE(float, "%.9g", double)
BQ_SERIALISER_VALUE(double, "%.17g", double)

void bqSerialiser::Serialise(bool& v) {
  if (!TextOut()) {
    m_stream->Serialise(v);
    return;
  }
  WriteToken(v ? "true" : "false");
}

void bqSerialiser::Serialise(void* data, int size) {
  if (!TextOut() || size > 0) {
    m_stream->Serialise(data, size);
    return;
  }
  zorString word(static_cast<const char*>(data));
  Word(word);
}

void bqSerialiser::SerialiseBounded(char* data, int capacity) {
  if (!TextOut()) {
    m_stream->SerialiseBounded(data, capacity);
    return;
  }
  if (capacity < 1) {
    SetGood(false);
    return;
  }
  zorString word(data, strnlen(data, size_t(capacity - 1)));
  Word(word);
}

// ---------------------------------------------------------------------------
// Blocks

void bqSerialiser::ReadInfoText(zorString* info) {
  zorString scratch;
  zorString& out = info ? *info : scratch;
  const int at = Tell();
  const bool wasGood = Good();
  int c;
  do {
    c = ReadChar();
  } while (c >= 0 && c != '"' && c != '\n');
  Seek(at);
  SetGood(wasGood);
  if (c == '"') {
    StringData(out);
  } else {
    out.clear();
  }
}

void bqSerialiser::BeginBlock(const zorString& name, zorString* info) {
  BeginBlock(name.empty() ? nullptr : name.c_str(), info);
}

void bqSerialiser::EndBlock(const zorString& comment) {
  EndBlock(comment == c_defaultComment ? nullptr : comment.c_str());
}

void bqSerialiser::BeginBlock(const char* name, zorString* info) {
  const bool named = name && name[0];
  if (named) {
    const size_t length = std::strlen(name);
    if (m_input) {
      SkipComments();
      if (m_binary) {
        std::vector<char> header(length + 3);
        m_stream->SerialiseData(header.data(), int(header.size()));
        if (header[0] != '~' || std::memcmp(&header[1], name, length) != 0 ||
            header[length + 1] != '\0')
          SetGood(false);
        if (header[length + 2] != 0) {
          zorString scratch;
          StringData(info ? *info : scratch);
        } else if (info) {
          info->clear();
        }
      } else {
        char word[c_peekWord];
        m_stream->SerialiseBounded(word, sizeof word);
        if (word[0] != '~' || std::strcmp(word + 1, name) != 0) SetGood(false);
        ReadInfoText(info);
      }
    } else if (m_binary) {
      char tilde = '~';
      m_stream->SerialiseData(&tilde, 1);
      m_stream->SerialiseData(const_cast<char*>(name), int(length + 1));
      unsigned char flag = info ? 1 : 0;
      m_stream->SerialiseData(&flag, 1);
      if (info) StringData(*info);
    } else {
      if (!m_pendingIndent && !m_needLineEnd) WriteChar('\n');
      WriteChar('~');
      WriteString(name);
      if (info) {
        WriteChar(' ');
        StringData(*info);
      }
    }
  }
  if (TextIn()) {
    m_stream->SetValueKey(nullptr);
    int c;
    do {
      c = ReadChar();
    } while (c >= 0 && c != '{');
    Indent(1);
    // "{}" on one line: the closing brace is the block's end, not its layout.
    const int at = Tell();
    const bool closed = ReadChar() == '}';
    Seek(at);
    if (!closed) TextFormatting("\n");
  } else if (TextOut()) {
    // The brace on its own line at the header's depth.
    TextFormatting("\n");
    TextFormatting("{");
    Indent(1);
    TextFormatting("\n");
  } else {
    Indent(1);
  }
  bqSerialiser::info record = {0, {-1, -1}, m_labelWidth};
  if (m_input) {
    if (m_binary) {
      int size = 0;
      m_stream->Serialise(size);
      record.position = int(int64_t(Tell()) + size - 4);
    }
  } else {
    m_stream->GetPrecision(record.precision[0], record.precision[1]);
    if (m_binary) {
      record.position = Tell();
      int placeholder = 0;
      m_stream->Serialise(placeholder);
    }
    m_stream->SetPrecision(-1, -1);
    m_labelWidth = 16;
  }
  m_blocks.push_back(record);
}

void bqSerialiser::EndBlock(const char* comment) {
  Indent(-1);
  if (TextIn()) {
    m_stream->SetValueKey(nullptr);
    SkipComments();
    SkipWhite();
    if (ReadChar() != '}') zorFATAL("EndBlock: '}' expected in %s\n", FileName().c_str());
  } else if (TextOut()) {
    if (!m_pendingIndent) WriteChar('\n');
    WriteChar('}');
    m_needLineEnd = true;
  }
  if (m_blocks.empty()) {
    SetGood(false);  // no block is open
    return;
  }
  const info record = m_blocks.back();
  m_blocks.pop_back();
  if (m_binary && m_input) {
    if (Tell() != record.position) SetGood(false);
  } else if (m_binary) {
    const int end = Tell();
    Seek(record.position);
    int size = end - record.position;
    m_stream->Serialise(size);
    Seek(end);
  }
  if (!m_input) {
    m_stream->SetPrecision(record.precision[0], record.precision[1]);
    m_labelWidth = record.labelWidth;
  }
  if (TextIn()) {
    SkipComments();
    if (Good() && m_depth > 0) {
      const int at = Tell();
      for (int i = 0; i < m_depth; ++i) {
        if (ReadChar() != '\t') {
          Seek(at);
          SetGood(true);
          break;
        }
      }
    }
  }
}

zorString bqSerialiser::PeekBlockType() {
  SkipComments();
  const int at = Tell();
  char word[c_peekWord];
  m_stream->SerialiseBounded(word, sizeof word);
  if (word[0] != '~') SetGood(false);
  Seek(at);
  return zorString(word[0] == '~' ? word + 1 : "");
}

void bqSerialiser::PeekBlockInfo(zorString& name, zorString& info) {
  SkipComments();
  const int at = Tell();
  char word[c_peekWord];
  m_stream->SerialiseBounded(word, sizeof word);
  const bool ok = word[0] == '~';
  name = ok ? word + 1 : "";
  info.clear();
  if (ok) {
    if (m_binary) {
      unsigned char flag = 0;
      m_stream->Serialise(flag);
      if (flag) StringData(info);
    } else {
      ReadInfoText(&info);
    }
  } else {
    SetGood(false);
  }
  Seek(at);
}

void bqSerialiser::SkipBlock() {
  const zorString type = PeekBlockType();
  BeginBlock(type, nullptr);
  ExitBlock();
}

void bqSerialiser::ExitBlock() {
  SeekBlockEnd();
  if (m_binary) {
    EndBlock(c_defaultComment);
  } else {
    EndBlock("");
  }
}

void bqSerialiser::SeekBlockEnd() {
  if (m_binary) {
    if (!m_blocks.empty()) Seek(m_blocks.back().position);
    return;
  }
  if (!m_input) return;
  {
    // An empty block: the reader already stands on its closing line, which
    // the scan below would step over.
    const int at = Tell();
    int c;
    while ((c = ReadChar()) == '\t' || c == ' ') {
    }
    Seek(at);
    if (c == '}') return;
  }
  for (;;) {
    const int lineEnd = Tell();
    const int c = ReadChar();
    if (c < 0) return;
    if (c != '\n') continue;
    if (m_depth <= 0) {
      Seek(lineEnd);
      return;
    }
    const int afterLineEnd = Tell();
    int tabs = 0;
    int d;
    while ((d = ReadChar()) == '\t') ++tabs;
    if (d >= 0 && d != '\n' && tabs == m_depth - 1) {
      Seek(lineEnd);
      return;
    }
    SetGood(true);
    Seek(afterLineEnd);
  }
}

bool bqSerialiser::BlockEnded() {
  if (m_binary) return m_blocks.empty() || Tell() >= m_blocks.back().position;
  if (!m_input) return false;
  const int at = Tell();
  const bool wasGood = Good();
  char word[c_peekWord];
  m_stream->SerialiseBounded(word, sizeof word);
  Seek(at);
  SetGood(wasGood);
  return std::strcmp(word, "}") == 0;
}

// ---------------------------------------------------------------------------
// Layout

void bqSerialiser::TextFormatting(const char* text) {
  if (m_binary) return;
  if (!m_input) {
    WriteString(text);
    return;
  }
  for (const char* p = text; *p; ++p) {
    ReadChar();
    if (*p == '\n') {
      for (int i = 0; i < m_depth; ++i) {
        const int at = Tell();
        const int c = ReadChar();
        if (c < 0) break;
        if (!IsSerialiserWhite(c)) {
          Seek(at);
          break;
        }
      }
    }
  }
}

void bqSerialiser::TextLabel(const char* label) {
  if (m_binary) return;
  const int length = int(std::strlen(label));
  const int pad = m_labelWidth - length > 0 ? m_labelWidth - length : 1;
  if (!m_input) {
    if (m_needLineEnd) WriteChar('\n');
    WriteString(label);
    for (int i = 0; i < pad; ++i) WriteChar(' ');
    return;
  }
  SkipWhite();
  for (int i = 0; i < length; ++i) ReadChar();
  for (int i = 0; i < pad; ++i) TextFormatting(" ");
  m_stream->SetValueKey(label);
}

bool bqSerialiser::InRange(const char* key, int64_t v, int64_t lo, int64_t hi) {
  if (!Good()) return false;
  if (!m_input || (v >= lo && v <= hi)) return true;
  char what[128];
  std::snprintf(what, sizeof what, "%lld is outside %lld to %lld", (long long)v, (long long)lo,
                (long long)hi);
  Refuse(key, what);
  return false;
}

bool bqSerialiser::InRange(const char* key, double v, double lo, double hi) {
  if (!Good()) return false;
  if (!m_input || (v >= lo && v <= hi)) return true;  // NaN fails both
  char what[128];
  std::snprintf(what, sizeof what, "%g is outside %g to %g", v, lo, hi);
  Refuse(key, what);
  return false;
}

void bqSerialiser::TextNewLine() { TextFormatting("\n"); }

void bqSerialiser::SetLabelWidth(int width) {
  if (width >= 0) m_labelWidth = width;
}

void bqSerialiser::Indent(int n) {
  m_depth += n;
  if (m_depth < 0) {
    m_depth = 0;
    SetGood(false);
  }
}

void bqSerialiser::Comment(const char* text) {
  if (m_input) {
    SkipComments();
    return;
  }
  if (m_binary) return;
  if (!m_pendingIndent) WriteChar('\n');
  WriteString("// ");
  WriteString(text);
  WriteChar('\n');
}

void bqSerialiser::SkipComments() {
  if (m_binary || !m_input || !Good()) return;
  for (;;) {
    const int at = Tell();
    int c;
    do {
      c = ReadChar();
    } while (c >= 0 && IsSerialiserWhite(c));
    if (c < 0) {
      SetGood(true);
      return;
    }
    if (c != '/') {
      Seek(at);
      return;
    }
    const int c2 = ReadChar();
    if (c2 < 0) {
      Seek(at);
      SetGood(true);
      return;
    }
    if (c2 != '/') {
      Seek(at);
      return;
    }
    do {
      c = ReadChar();
      if (c < 0) {
        SetGood(true);
        return;
      }
    } while (c != '\n');
  }
}

// ---------------------------------------------------------------------------
// Strings and raw data

void bqSerialiser::StringData(zorString& s) {
  if (m_binary) {
    if (m_input) {
      int length = 0;
      m_stream->Serialise(length);
      if (!Good()) return;
      if (length == 0) {
        s.clear();
        return;
      }
      if (length < 0 || length > c_maxStringLength) {
        SetGood(false);
        return;
      }
      char buffer[c_maxStringLength];
      m_stream->SerialiseData(buffer, length);
      if (!Good()) return;  // cut short: the value stays as it was
      s.assign(buffer, strnlen(buffer, size_t(length)));
    } else {
      int length = int(s.size());
      m_stream->Serialise(length);
      if (length > 0) m_stream->SerialiseData(const_cast<char*>(s.data()), length);
    }
    return;
  }
  if (!m_input) {
    // The reader's escapes; a double quote cannot be written.
    if (s.size() > size_t(c_maxStringLength) || s.find('"') != zorString::npos) {
      SetGood(false);
      return;
    }
    if (!m_pendingIndent && !m_needLineEnd && !IsSerialiserWhite(m_lastChar)) WriteChar(' ');
    WriteChar('"');
    for (char c : s) {
      switch (c) {
        case 7: WriteString("\\a"); break;
        case 8: WriteString("\\b"); break;
        case 9: WriteString("\\t"); break;
        case 10: WriteString("\\n"); break;
        case 11: WriteString("\\v"); break;
        case 12: WriteString("\\f"); break;
        case 13: WriteString("\\r"); break;
        case '\\': WriteString("\\\\"); break;
        default: WriteChar(c);
      }
    }
    WriteChar('"');
    return;
  }
  int c;
  do {
    c = ReadChar();
  } while (c >= 0 && c != '"');
  if (c < 0) return;
  zorString text;
  for (;;) {
    c = ReadChar();
    if (c < 0) break;
    if (c == '\\') {
      const int e = ReadChar();
      if (e < 0) break;
      switch (e) {
        case 'a': c = 7; break;
        case 'b': c = 8; break;
        case 't': c = 9; break;
        case 'n': c = 10; break;
        case 'v': c = 11; break;
        case 'f': c = 12; break;
        case 'r': c = 13; break;
        default: c = e;
      }
    }
    if (c == '"') break;
    if (int(text.size()) == c_maxStringLength) {
      SetGood(false);
      return;
    }
    text += char(c);
  }
  s = text;
}

void bqSerialiser::Word(zorString& s) {
  if (m_binary) {
    if (m_input) {
      int length = 0;
      m_stream->Serialise(length);
      if (!Good()) return;
      if (length == 0) {
        s.clear();
        return;
      }
      if (length < 0 || length > c_maxWordLength) {
        SetGood(false);
        return;
      }
      char buffer[c_maxWordLength];
      m_stream->SerialiseData(buffer, length);
      if (!Good()) return;  // cut short: the value stays as it was
      s.assign(buffer, strnlen(buffer, size_t(length)));
    } else {
      int length = int(s.size());
      m_stream->Serialise(length);
      if (length > 0) m_stream->SerialiseData(const_cast<char*>(s.data()), length);
    }
    return;
  }
  if (!m_input) {
    bool ok = !s.empty() && s.size() <= size_t(c_maxWordLength);
    for (char c : s)
      if (IsSerialiserWhite(c) || c == '\0') ok = false;
    if (!ok) {
      SetGood(false);
      return;
    }
    WriteToken(s.c_str());
    return;
  }
  SkipWhite();
  zorString word;
  for (;;) {
    const int at = Tell();
    const int c = ReadChar();
    if (c < 0) break;
    if (IsSerialiserWhite(c)) {
      if (c == '\n') Seek(at);
      break;
    }
    if (int(word.size()) == c_maxWordLength) {
      SetGood(false);
      return;
    }
    word += char(c);
  }
  s = word;
}

void bqSerialiser::BinaryData(void* data, int size) {
  uint8_t* bytes = static_cast<uint8_t*>(data);
  if (m_binary) {
    if (size > 0) m_stream->SerialiseData(data, size);
    return;
  }
  if (size <= 0) return;
  const int lines = (size + 31) / 32;
  static const char c_hex[] = "0123456789ABCDEF";
  for (int line = 0; line < lines; ++line) {
    TextFormatting("\n");
    const int from = line * 32;
    const int to = from + 32 < size ? from + 32 : size;
    for (int i = from; i < to; ++i) {
      if (m_input) {
        const int hi = ReadChar();
        const int lo = ReadChar();
        // Digits and "A" to "F"; anything else gives what the sum's low bits say.
        const unsigned h = unsigned(hi < 'A' ? hi - 48 : hi - 55);
        const unsigned l = unsigned(lo < 'A' ? lo - 48 : lo - 55);
        bytes[i] = uint8_t(h * 16u + l);
      } else {
        WriteChar(c_hex[bytes[i] >> 4]);
        WriteChar(c_hex[bytes[i] & 15]);
      }
    }
  }
  TextFormatting("\n");
}
