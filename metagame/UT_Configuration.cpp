/*
 * Reads indented text into a tree of typed objects. The dictionary holds a sample object per type;
 * Serialise takes tokens from Reader, clones the sample when a token names a type, and hangs the
 * clone under its parent by indentation. Another token is a field name of the latest object, and
 * the token after it is the value that SetValue converts. Names are lower-cased when stored and
 * when looked up, so their case does not matter. Fields keep their defaults until the text sets
 * them. Objects own their fields and children, and the configuration owns the top-level objects
 * and the dictionary.
 */
#include "metagame/UT_Configuration.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "metagame/MG_Serialisation.h"

namespace {

zorString Lower(const zorString& s) { return zorStringToLowercase(s.c_str()); }

bool IsWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Marked as not returning, so that the base methods with a result need no return statement.
[[noreturn]] void WrongType() { zorFATAL("utField::GetValue -- incorrect type assumption\n"); }

}  // namespace

// ---------------------------------------------------------------------------
// Fields

utField::utField(const zorString& name) : m_name(Lower(name)) {}
utField::~utField() {}
// The base versions end the program, so a field must be read as the type it was declared with;
// nothing is converted.
void utField::GetValue(bool&) const { WrongType(); }
void utField::GetValue(int32_t&) const { WrongType(); }
void utField::GetValue(float&) const { WrongType(); }
void utField::GetValue(zorString&) const { WrongType(); }
void utField::GetDefault(bool&) const { WrongType(); }
void utField::GetDefault(int32_t&) const { WrongType(); }
void utField::GetDefault(float&) const { WrongType(); }
void utField::GetDefault(zorString&) const { WrongType(); }
void utField::SetValue(const zorString&) { WrongType(); }
bool utField::IsDefault() const { WrongType(); }
utField* utField::Clone() const { zorFATAL("Can't clone base class -- TODO: make this pure virtual\n"); }
zorString utField::FormatValue() const { WrongType(); }

// Only a lower-case t is true ("TRUE" is false).
template <>
void utFieldImpl<bool>::SetValue(const zorString& text) {
  // Unlike the number fields, text that does not fit is not ignored: it sets false.
  m_value = !text.empty() && text[0] == 't';
}

// As "%i": decimal, 0x hexadecimal, leading-zero octal; nothing scanned or out
// of range leaves the value.
template <>
void utFieldImpl<int32_t>::SetValue(const zorString& text) {
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose: "0x10" is 16 and "010" is 8. Scanning into a wider type lets
  // the test below refuse what an int32_t cannot hold.
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (end == text.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return;
  m_value = static_cast<int32_t>(v);
}

template <>
void utFieldImpl<float>::SetValue(const zorString& text) {
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  // The finite test is needed because strtof also accepts "inf" and "nan" without an error.
  if (end == text.c_str() || errno == ERANGE || !std::isfinite(v)) return;
  m_value = v;
}

template <>
void utFieldImpl<zorString>::SetValue(const zorString& text) {
  m_value = text;
}

template <>
zorString utFieldImpl<bool>::FormatValue() const {
  return zorString(m_value ? "true" : "false");
}
template <>
zorString utFieldImpl<int32_t>::FormatValue() const {
  return zorFormatString("%d", static_cast<int>(m_value));
}
template <>
zorString utFieldImpl<float>::FormatValue() const {
  // Nine significant digits are enough for a float to read back as the same value.
  return zorFormatString("%.9g", static_cast<double>(m_value));
}
template <>
zorString utFieldImpl<zorString>::FormatValue() const {
  return m_value;
}

// ---------------------------------------------------------------------------
// Objects and dictionaries

utObject::utObject(const zorString& typeName) : m_typeName(Lower(typeName)), m_ordinal(-1) { m_children.reserve(4); }

utObject::~utObject() {
  for (utField* f : m_fields) delete f;
  for (utObject* c : m_children) delete c;
}

namespace {
bool FieldLess(const utField* a, const zorString& name) { return a->GetName() < name; }
}  // namespace

utField* utObject::GetField(const zorString& name) const {
  const zorString key = Lower(name);
  // The binary search depends on AddField keeping the fields sorted by their lower-cased names.
  auto it = std::lower_bound(m_fields.begin(), m_fields.end(), key, FieldLess);
  return it != m_fields.end() && (*it)->GetName() == key ? *it : nullptr;
}

void utObject::AddField(utField* field) {
  // The object takes the field over. A second field of the same name goes in before the first, so
  // GetField finds the newer one.
  auto it = std::lower_bound(m_fields.begin(), m_fields.end(), field->GetName(), FieldLess);
  m_fields.insert(it, field);
}

// Copies the fields but not the children, and the ordinal starts again at -1; Serialise sets it.
utObject* utObject::Clone() const {
  utObject* o = new utObject(m_typeName);
  for (const utField* f : m_fields) o->AddField(f->Clone());
  return o;
}

void utObject::AddBool(const char* name, bool def) { AddField(new utFieldBool(zorString(name), def)); }
void utObject::AddInt(const char* name, int32_t def) { AddField(new utFieldInt(zorString(name), def)); }
void utObject::AddFloat(const char* name, float def) { AddField(new utFieldFloat(zorString(name), def)); }
void utObject::AddString(const char* name, const char* def) { AddField(new utFieldString(zorString(name), zorString(def))); }

utDictionary::~utDictionary() {
  for (utObject* t : m_types) delete t;
}

std::vector<utObject*>::const_iterator utDictionary::Find(const zorString& name) const {
  zorString key = Lower(name);
  // A name in brackets loses its first and last character: "[Car]" becomes "car". A bare name is
  // looked up as it stands.
  if (!name.empty() && name[0] == '[') key = key.size() >= 2 ? key.substr(1, key.size() - 2) : zorString();
  for (auto it = m_types.begin(); it != m_types.end(); ++it) {
    if ((*it)->GetName() == key) return it;
  }
  return m_types.end();
}

utObject* utDictionary::NewObject(const zorString& name) const {
  auto it = Find(name);
  return it == m_types.end() ? nullptr : (*it)->Clone();
}

// ---------------------------------------------------------------------------
// Reading

utConfiguration::utConfiguration(utDictionary* dictionary) : m_dictionary(dictionary) {}

utConfiguration::~utConfiguration() {
  for (utObject* o : m_objects) delete o;
  delete m_dictionary;
}

namespace {

class Reader {
 public:
  explicit Reader(bqSerialiser& s) : m_s(s) {}

  // -1 at the end of input.
  int Get() {
    char c = 0;
    m_s.SerialiseData(&c, 1);
    if (!m_s.Good()) return -1;
    return static_cast<unsigned char>(c);
  }
  void StepBack() { m_s.Seek(m_s.Tell() - 1); }

  enum Result { Ok, End, TooLong };

  // Skips white space (counting the indentation since the last line feed) and
  // reads one token. End: the input ended before or inside the token.
  Result Token(zorString& text, int* indent) {
    int n = 0;
    int c = Get();
    while (c >= 0 && IsWhite(c)) {
      // A line feed starts the count again, so blank lines do not add to the indentation. A tab
      // counts as 1, like a space.
      n = c == '\n' ? 0 : n + 1;
      c = Get();
    }
    if (indent) *indent = n;
    text.clear();
    if (c < 0) return End;
    zorString raw(1, static_cast<char>(c));
    const bool quoted = c == '"';
    bool closed = !quoted;
    for (;;) {
      c = Get();
      if (c < 0) break;
      if (closed && IsWhite(c)) {
        // A line feed is put back because Serialise drops one character after an entry. Were it
        // consumed here, that drop would eat the first character of the next line and spoil its
        // indentation.
        if (c == '\n') StepBack();
        break;
      }
      if (!closed && c == '"') closed = true;
      raw += static_cast<char>(c);
      if (static_cast<int>(raw.size()) > utConfiguration::c_maxToken) {
        text = raw;
        return TooLong;
      }
    }
    text = quoted ? (raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : zorString()) : raw;
    return c < 0 ? End : Ok;
  }

 private:
  bqSerialiser& m_s;
};

}  // namespace

bool utConfiguration::Serialise(bqSerialiser& s) {
  if (s.IsBinary() || !s.IsInput()) zorFATAL("utConfiguration::Serialise -- can only serialise text streams as input\n");
  Reader in(s);
  // The open object at each level; the parent of a header at level n is in slot n - 1.
  utObject* slots[c_levels] = {};
  int previous = 0;
  utObject* current = nullptr;
  int32_t ordinal = 0;
  int entry = 0;
  for (;;) {
    ++entry;
    zorString token;
    int n = 0;
    const Reader::Result r = in.Token(token, &n);
    if (r == Reader::TooLong) return false;  // a name token that long is dropped
    if (r == Reader::End) return true;       // a name that ends the file is dropped
    if (token[0] == '#') {
      for (int c = in.Get(); c >= 0 && c != '\n'; c = in.Get()) {
      }
      continue;
    }
    if (m_dictionary->Contains(token)) {
      utObject* object = m_dictionary->NewObject(token);
      object->SetOrdinal(ordinal++);
      // A header has a parent one level up, or stands at level 0.
      if ((n > previous && (n > previous + 1 || n >= c_levels)) || (n > 0 && n < c_levels && !slots[n - 1])) {
        delete object;
        zorFATAL("utConfiguration::Serialise -- bad indent on line %d\n", entry);
      }
      // Closes this level and the deeper ones, so that no later header is hung under an object of
      // a finished branch.
      if (n <= previous)
        for (int i = n; i < c_levels; ++i) slots[i] = nullptr;
      slots[n] = object;
      previous = n;
      // Fields go to this object whatever their own indentation, which is not looked at.
      current = object;
      if (n == 0) {
        Add(object);
      } else {
        slots[n - 1]->AddChild(object);
      }
    } else {
      zorString value;
      // The value is read even if the field turns out to be unknown, or it would be taken for the
      // next name.
      const Reader::Result v = in.Token(value, nullptr);
      if (v == Reader::End && value.empty() && token.empty()) return true;
      utField* field = current ? current->GetField(token) : nullptr;
      if (field) {
        // A field name that ends the file without a value keeps its default.
        if (v != Reader::End || !value.empty()) field->SetValue(value);
      } else {
        zorTraceOutput("utConfiguration::Serialise -- field %s on line %d skipped (%s)\n", token.c_str(), entry,
                       current ? "not declared" : "no object yet");
      }
      if (v == Reader::TooLong) return false;
      if (v == Reader::End) return true;
    }
    in.Get();  // the character after an entry is dropped
  }
}
