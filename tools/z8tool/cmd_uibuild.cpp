// z8tool ui-build: our screen description compiled into a UI layout
// database (grammar in z8_uibuild.h).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Hint.h"
#include "datadict/TJ_Object.h"
#include "datadict/TJ_Writer.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8_uibuild.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Height of the grid that "at" lines are written on. Statement stores m_Y as this height minus the
// Y given, so Y 48 is stored as 400.
const float c_gridHeight = 448.0f;

// Words of a line; quoted words keep their blanks. False on an open quote.
bool UibSplit(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    // A # begins a comment only where a word could begin. The scan of an unquoted word stops at
    // blanks alone, so a#b stays one word.
    if (line[i] == '#') break;
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      // A quoted word may be empty, and it is pushed all the same. `words` and `quoted` grow
      // together, so one index serves both.
      words->push_back(line.substr(i + 1, end - i - 1));
      quoted->push_back(true);
      i = end + 1;
      continue;
    }
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    words->push_back(line.substr(i, end - i));
    quoted->push_back(false);
    i = end;
  }
  return true;
}

// Base 0 lets strtoll take decimal, 0x hexadecimal and octal with a leading 0, so 010 reads as 8.
// The range runs from the lowest signed to the highest unsigned 32-bit value, which lets a full
// bit mask through: 0xFFFFFFFF is accepted and stored as -1.
bool UibInteger(const std::string& w, int* out) {
  if (w.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a value left from an
  // earlier call would refuse a good number.
  errno = 0;
  const long long v = std::strtoll(w.c_str(), &end, 0);
  if (*end || errno || v < -2147483648LL || v > 4294967295LL) return false;
  *out = int(uint32_t(v));
  return true;
}

// The whole word must be a number, so 12px fails. The empty word is refused first, since strtof
// would leave `end` at its terminator and it would pass as 0.
bool UibFloat(const std::string& w, float* out) {
  if (w.empty()) return false;
  char* end = nullptr;
  *out = std::strtof(w.c_str(), &end);
  return !*end;
}

// Looks in the object first and then up its parents, so the nearest field with the label wins.
// Null means that no object in the chain has it.
tjData* UibField(tjObject* o, const zorString& label) {
  for (tjObject* a = o; a; a = a->GetParent())
    if (tjData* d = a->GetData(label)) return d;
  return nullptr;
}

// Turns the description into objects cloned from the dictionary's types, then writes them out.
// Compile must succeed before Write is called. The clones in m_objects belong to the compiler; the
// types that m_templates points to belong to the dictionary, which must stay loaded while
// statements are compiled.
class UibCompiler {
 public:
  UibCompiler(const std::string& source, std::string* error) : m_source(source), m_error(error) {}
  ~UibCompiler() {
    for (tjObject* o : m_objects) delete o;
  }

  // Returns false so that a caller can report and leave in one statement.
  bool Fail(int line, const std::string& what) {
    *m_error = m_source + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  // The kind of the field, not the look of the word, decides how a value is read. A quoted number
  // is refused for the Long, Flag and Float kinds, while a String field takes any word as it
  // stands.
  bool Set(int line, tjObject* o, const std::string& label, const std::string& value, bool quoted) {
    tjData* d = UibField(o, zorString(label.c_str()));
    if (!d) return Fail(line, "type \"" + std::string(o->GetTypeName().c_str()) + "\" has no field \"" + label + "\"");
    int i = 0;
    float f = 0.0f;
    switch (d->GetKind()) {
      case tjDataKind_String:
        d->SetDataString(zorString(value.c_str()));
        return true;
      case tjDataKind_Long:
      case tjDataKind_Flag:
        if (quoted || !UibInteger(value, &i)) return Fail(line, label + ": \"" + value + "\" is not an integer");
        if (d->GetKind() == tjDataKind_Long)
          d->SetDataLong(i);
        else
          d->SetDataFlag(unsigned(i));
        return true;
      case tjDataKind_Float:
        if (quoted || !UibFloat(value, &f)) return Fail(line, label + ": \"" + value + "\" is not a number");
        d->SetDataFloat(f);
        return true;
      case tjDataKind_Bool:
        // Quotes are not looked at here, so true passes with or without them.
        if (value != "true" && value != "false" && value != "1" && value != "0")
          return Fail(line, label + ": \"" + value + "\" is not true or false");
        d->SetDataBool(value == "true" || value == "1");
        return true;
      case tjDataKind_Enum: {
        // Names live with the dictionary's own type.
        tjData* declared = UibField(m_templates[o], zorString(label.c_str()));
        tjHint* hint = declared ? declared->GetHints() : nullptr;
        // Names are tried before numbers, so a name made of digits is found as a name. A quoted
        // word can only be a name; an unquoted one may also give the value as an integer, which is
        // not checked against the names.
        if (!(hint && hint->GetEnumValue(zorString(value.c_str()), i)) && (quoted || !UibInteger(value, &i)))
          return Fail(line, label + ": \"" + value + "\" is none of its names");
        d->SetDataEnum(i);
        return true;
      }
      default:
        return Fail(line, label + ": a field of this kind is not written by this description");
    }
  }

  // Handles one line by its first word. `w` must not be empty, which Compile ensures by skipping
  // blank lines, and `q` tells for each word whether it was quoted.
  bool Statement(int line, const std::vector<std::string>& w, const std::vector<bool>& q) {
    const std::string& k = w[0];
    if (k == "dictionary") {
      if (w.size() != 2) return Fail(line, "dictionary takes one file name");
      if (!m_dictionary.empty()) return Fail(line, "a second dictionary");
      m_dictionary = w[1];
      return true;
    }
    // The types come from the dictionary, and Compile loads it right after the line that names it,
    // before the next line gets here.
    if (m_dictionary.empty()) return Fail(line, "the description begins with its dictionary");
    if (k == "screen" || k == "item") {
      if (w.size() != 3) return Fail(line, k + " takes a name and a type");
      if (k == "item" && !m_screen) return Fail(line, "an item before any screen");
      tjObject* type = tjDictionaryManager::GetObject(zorString(w[2].c_str()));
      if (!type) return Fail(line, "the dictionary has no type \"" + w[2] + "\"");
      // Screen names must differ over the whole description, item names only within their screen,
      // because m_itemNames is emptied at each new screen. Two screens may each have an item
      // "back".
      std::set<std::string>& names = k == "screen" ? m_screenNames : m_itemNames;
      if (!names.insert(w[1]).second) return Fail(line, "a second " + k + " \"" + w[1] + "\"");
      tjObject* o = type->Clone(0);
      // Ids count screens and items together from 1 in the order of the text, so a screen followed
      // by two items gets 1, 2 and 3.
      o->SetId(static_cast<unsigned short>(m_objects.size() + 1));
      m_objects.push_back(o);
      m_templates[o] = type;
      // The lines that follow set fields of this object. Once an item has begun there is no way
      // back to its screen, so a screen's own fields must come before its first item.
      m_current = o;
      if (!Set(line, o, "m_Name", w[1], true)) return false;
      if (k == "screen") {
        m_screen = o;
        m_screenName = w[1];
        m_itemNames.clear();
      } else if (!Set(line, o, "Parent_Screen_Name", m_screenName, true)) {
        return false;
      }
      return true;
    }
    if (!m_current) return Fail(line, "\"" + k + "\" before any screen");
    if (k == "at") {
      if (w.size() != 3 && w.size() != 5) return Fail(line, "at takes X Y or X Y W H");
      float v[4] = {0, 0, 0, 0};
      // Checks every number before any field is set. v[1] is the Y that gets flipped below; the
      // other words are handed on as text and converted again by Set.
      for (size_t i = 1; i < w.size(); ++i)
        if (q[i] || !UibFloat(w[i], &v[i - 1])) return Fail(line, "at: \"" + w[i] + "\" is not a number");
      if (!Set(line, m_current, "m_X", w[1], false)) return false;
      // "at 100 48" stores m_X 100 and m_Y 400. to_string writes the result as 400.000000, which
      // an integer field would refuse, so a numeric m_Y has to be a Float.
      if (!Set(line, m_current, "m_Y", std::to_string(c_gridHeight - v[1]), false)) return false;
      if (w.size() == 5 && !(Set(line, m_current, "m_Width", w[3], false) &&
                             Set(line, m_current, "m_Height", w[4], false)))
        return false;
      return true;
    }
    if (w.size() != 2) return Fail(line, "\"" + k + "\" takes one value");
    // Short words for the commonest fields. A word that is not in the table is taken as the
    // field's own label, so any field whose kind Set accepts can be written without adding to the
    // table.
    static const std::map<std::string, std::string> c_short = {
        {"label", "m_TextLabel"},       {"focus", "m_DefaultFocus"},       {"up", "m_UpResponse"},
        {"down", "m_DownResponse"},     {"left", "m_LeftResponse"},        {"right", "m_RightResponse"},
        {"select", "m_SelectResponse"}, {"cancel", "m_CancelResponse"}};
    const auto s = c_short.find(k);
    return Set(line, m_current, s == c_short.end() ? k : s->second, w[1], q[1]);
  }

  bool Compile(const std::string& text, const std::string& dictionaryHostPath) {
    std::istringstream in(text);
    std::string lineText;
    int line = 0;
    bool loaded = false;
    while (std::getline(in, lineText)) {
      ++line;
      std::vector<std::string> w;
      std::vector<bool> q;
      if (!UibSplit(lineText, &w, &q)) return Fail(line, "a quote is not closed");
      if (w.empty()) continue;
      if (!Statement(line, w, q)) return false;
      // Done once, straight after the dictionary line, since the next line may already ask for a
      // type.
      if (!loaded && !m_dictionary.empty()) {
        std::string host = dictionaryHostPath;
        if (!host.empty() && host.back() != '/') host += '/';
        zorString name;
        if (!z8FilesUseHostFile((host + m_dictionary).c_str(), &name) || !tjDictionaryManager::LoadDictionary(name))
          return Fail(line, "the dictionary " + host + m_dictionary + " does not load (error " +
                                std::to_string(int(g_lastTrumelErrorType)) + ")");
        loaded = true;
      }
    }
    // `line` is the last line read here, or 0 for an empty text.
    if (m_dictionary.empty()) return Fail(line, "no dictionary");
    if (m_objects.empty()) return Fail(line, "no screen");
    return true;
  }

  // The database is filled with fresh clones, so m_objects stays whole for the destructor and for
  // a second call that writes the other form.
  std::string Write(bool binary) {
    tjDatabase db;
    for (tjObject* o : m_objects) db.AddObject(o->Clone(0));
    std::string include = m_dictionary;
    // The binary form names the binary dictionary: "PREGAME.tmd" becomes "PREGAME.bmd". A name
    // with another ending is kept as it is.
    if (binary && include.size() > 4 && include.compare(include.size() - 4, 4, ".tmd") == 0)
      include.replace(include.size() - 4, 4, ".bmd");
    if (binary) {
      bqBinaryGrowingOutputStream out;
      {
        // The serialiser lives in its own block so that it is finished with the stream before the
        // bytes are taken.
        bqSerialiser s(out);
        tjWriter::WriteDatabase(db, {zorString(include.c_str())}, false, s);
      }
      return out.Bytes();
    }
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      tjWriter::WriteDatabase(db, {zorString(include.c_str())}, false, s);
    }
    return std::string(out.Text().c_str(), out.Text().size());
  }

 private:
  std::string m_source;
  std::string* m_error;
  std::string m_dictionary;
  std::vector<tjObject*> m_objects;
  std::map<tjObject*, tjObject*> m_templates;
  tjObject* m_screen = nullptr;
  tjObject* m_current = nullptr;
  std::string m_screenName;
  std::set<std::string> m_screenNames, m_itemNames;
};

int UiBuild(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && !std::strcmp(argv[3], "--dictionaries"))) return z8ToolUsage("ui-build");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ui-build: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string folder;
  if (argc == 5) {
    folder = argv[4];
  } else {
    // Without --dictionaries the dictionary is looked for beside the output: "ui/menu.tdb" gives
    // "ui", and a bare "menu.tdb" gives ".".
    const std::string out = argv[2];
    const size_t slash = out.rfind('/');
    folder = slash == std::string::npos ? "." : out.substr(0, slash);
  }
  std::string layout, error;
  const bool ok = z8UiBuildLayout(argv[1], text.str(), folder, &layout, nullptr, &error);
  if (!ok) {
    std::fprintf(stderr, "ui-build: %s\n", error.c_str());
    return 1;
  }
  // Opened only after the compile has succeeded, so a mistake in the description leaves an
  // existing output file as it was.
  std::ofstream out(argv[2], std::ios::binary);
  out << layout;
  if (!out) {
    std::fprintf(stderr, "ui-build: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

const z8ToolCommand s_uiBuild("ui-build", "ui-build SRC.ui OUT.tdb [--dictionaries DIR]",
                              "compiles a screen description into a UI layout database in the text form; its "
                              "dictionary is read from DIR (else OUT's folder)",
                              &UiBuild);

}  // namespace

// Fills textForm, and binaryForm if it is not null, only when the whole text compiles; on failure
// both are left alone and `error` holds the source, line and reason.
bool z8UiBuildLayout(const std::string& source, const std::string& text, const std::string& dictionaryHostPath,
                     std::string* textForm, std::string* binaryForm, std::string* error) {
  bool ok;
  {
    // The block destroys the compiler and its clones before the dictionaries they were made from
    // are removed below.
    UibCompiler compiler(source, error);
    ok = compiler.Compile(text, dictionaryHostPath);
    if (ok) {
      *textForm = compiler.Write(false);
      if (binaryForm) *binaryForm = compiler.Write(true);
    }
  }
  // Runs after failure too, so no types stay behind for the next layout. It removes every loaded
  // dictionary, including one that a caller had loaded before.
  tjDictionaryManager::RemoveAllDictionaries();
  return ok;
}
