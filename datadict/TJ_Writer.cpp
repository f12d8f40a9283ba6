#include "datadict/TJ_Writer.h"

#include <map>
#include <set>

#include "datadict/TJ_ArrayData.h"
#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Object.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"

namespace tjWriter {

namespace {

void WriteIncludedFiles(const std::vector<zorString>& names, bqSerialiser& s) {
  s.BeginBlock("IncludedFiles");
  for (const zorString& name : names) {
    zorString n = name;
    s.StringData(n);
    s.TextNewLine();
  }
  s.EndBlock();
  s.TextNewLine();
}

// What the reader holds under each type name at the point reached in the file:
// a later type of a name replaces an earlier one, and a base is resolved by
// name when the type naming it is read. A type declared again may thus be the
// base of a type read between the two forms; the writers record each base as
// the reader resolved it, by object, not by name.
typedef std::map<zorString, const tjObject*> tjReaderView;

// True when base is another held dictionary's current template (the reader
// finds it there); otherwise it is this dictionary's, current or replaced.
bool FromOtherDictionary(const tjObject* base, const tjDictionary& dictionary) {
  for (tjDictionary* d = tjDictionaryManager::GetFirstDictionary(); d; d = tjDictionaryManager::GetNextDictionary(d))
    if (d != &dictionary && d->GetObject(base->GetTypeName()) == base) return true;
  return false;
}

void WriteType(tjObject* type, const tjDictionary& dictionary, tjReaderView& view, bqSerialiser& s) {
  if (view[type->GetTypeName()] == type) return;
  // A base of the same file must be what its name gives when this type is read.
  tjObject* base = type->GetParent();
  if (base && !FromOtherDictionary(base, dictionary)) WriteType(base, dictionary, view, s);
  type->SerialiseDictionaryData(s, const_cast<tjDictionary*>(&dictionary));
  view[type->GetTypeName()] = type;
}

const char* KindName(int32_t kind) {
  static const char* const names[] = {"Enum",  "Integer",    "Flag",      "Float",     "Bool",
                                      "String", "Point",     "Quaternion", "Link",     "Spline",
                                      "FloatArray", "LinkArray", "BoolArray", "VectorArray", "Color"};
  return kind >= 0 && kind < 15 ? names[kind] : "?";
}

zorString Float(float f) { return zorFormatString("%.9g", static_cast<double>(f)); }

zorString LinkText(const tjObject* o) { return o ? zorFormatString("%u", unsigned(o->GetId())) : zorString("null"); }

zorString Quoted(const zorString& text) {
  zorString out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\"";
  return out;
}

zorString Value(tjData& d) {
  switch (d.GetKind()) {
    case tjDataKind_Enum: return zorFormatString("%d", d.GetDataEnum());
    case tjDataKind_Long: return zorFormatString("%d", d.GetDataLong());
    case tjDataKind_Flag: return zorFormatString("0x%08X", d.GetDataFlag());
    case tjDataKind_Float: return Float(d.GetDataFloat());
    case tjDataKind_Bool: return d.GetDataBool() ? "true" : "false";
    case tjDataKind_String: return Quoted(d.GetDataString());
    case tjDataKind_Vector: {
      const mlVector3D& v = d.GetDataVector();
      return Float(v.x) + " " + Float(v.y) + " " + Float(v.z);
    }
    case tjDataKind_Quaternion: {
      const mlQuaternion& q = d.GetDataQuaternion();
      return Float(q.w) + " " + Float(q.x) + " " + Float(q.y) + " " + Float(q.z);
    }
    case tjDataKind_Color: {
      const qlColor& c = d.GetDataColor();
      return Float(c.r) + " " + Float(c.g) + " " + Float(c.b) + " " + Float(c.a);
    }
    case tjDataKind_Link: return "-> " + LinkText(d.GetDataLink());
    case tjDataKind_FloatArray: {
      zorString out = zorFormatString("[%d]", d.GetDataCountN());
      for (int i = 0; i < d.GetDataCountN(); ++i) out += " " + Float(d.GetDataFloatN(i));
      return out;
    }
    case tjDataKind_BoolArray: {
      zorString out = zorFormatString("[%d]", d.GetDataCountN());
      for (int i = 0; i < d.GetDataCountN(); ++i) out += d.GetDataBoolN(i) ? " true" : " false";
      return out;
    }
    case tjDataKind_VectorArray: {
      zorString out = zorFormatString("[%d]", d.GetDataCountN());
      for (int i = 0; i < d.GetDataCountN(); ++i) {
        const mlVector3D v = d.GetDataVectorN(i);
        out += " (" + Float(v.x) + " " + Float(v.y) + " " + Float(v.z) + ")";
      }
      return out;
    }
    case tjDataKind_LinkArray: {
      zorString out = zorFormatString("[%d]", d.GetDataCountN());
      for (int i = 0; i < d.GetDataCountN(); ++i) out += " -> " + LinkText(d.GetDataLinkN(i));
      return out;
    }
    case tjDataKind_Spline: {
      tjSplineData& spline = static_cast<tjSplineData&>(d);
      int count = 0;
      spline.GetDataCount(count);
      zorString out = zorFormatString("[%d]", count);
      for (int i = 0; i < count; ++i) {
        float key = 0.0f;
        tjObject* o = nullptr;
        spline.GetDataN(i, key, &o);
        out += " (" + Float(key) + " -> " + LinkText(o) + ")";
      }
      out += " node " + Quoted(spline.GetSceneNodeName());
      out += zorFormatString(" extra [%d]", spline.GetExtraValueCount());
      for (float v : spline.GetExtraValues()) out += " " + Float(v);
      return out;
    }
    default: return "?";
  }
}

}  // namespace

void WriteDictionary(const tjDictionary& dictionary, const std::vector<zorString>& includedFiles, bqSerialiser& s) {
  unsigned int version = tjDictionary::c_version;
  s.Serialise(version);
  s.TextNewLine();
  WriteIncludedFiles(includedFiles, s);
  s.BeginBlock("Dictionary");
  tjReaderView view;
  for (const auto& entry : dictionary.GetTypes()) WriteType(entry.second, dictionary, view, s);
  // A type written again as another's base must not end as the name's type.
  for (const auto& entry : dictionary.GetTypes()) WriteType(entry.second, dictionary, view, s);
  s.EndBlock();
}

void WriteDatabase(tjDatabase& database, const std::vector<zorString>& includedFiles, bool flatten, bqSerialiser& s) {
  unsigned int version = tjDatabase::c_version;
  s.Serialise(version);
  s.TextNewLine();
  WriteIncludedFiles(includedFiles, s);

  // One file-dictionary entry per template the objects use, and per base of
  // those (the templates their parents were copied from), bases first: each
  // lists its template's own fields in label order.
  std::map<const tjObject*, tjDatabase::FileDictionaryObject> entries;
  tjReaderView view;
  struct Local {
    static tjDatabase::FileDictionaryObject* Write(const tjObject* templ,
                                                   std::map<const tjObject*, tjDatabase::FileDictionaryObject>& entries,
                                                   tjReaderView& view, bqSerialiser& s) {
      tjDatabase::FileDictionaryObject* base = nullptr;
      if (templ->GetParent()) base = Write(templ->GetParent(), entries, view, s);
      tjDatabase::FileDictionaryObject& e = entries[templ];
      if (view[templ->GetTypeName()] == templ) return &e;
      e.m_base = base;
      e.m_fieldNames.clear();
      for (const auto& item : templ->GetItems()) e.m_fieldNames.push_back(item.first);
      zorString type = templ->GetTypeName();
      s.BeginBlock(type);
      if (base) {
        zorString baseName = ":" + templ->GetParent()->GetTypeName();
        s.StringData(baseName);
        s.TextNewLine();
      }
      for (zorString& field : e.m_fieldNames) {
        s.StringData(field);
        s.TextNewLine();
      }
      s.EndBlock();
      view[type] = templ;
      return &e;
    }
  };
  s.BeginBlock("FileDictionary");
  for (tjObject* o = database.GetFirstObject(); o; o = database.GetNextObject())
    if (const tjObject* templ = tjDictionaryManager::GetObject(o->GetTypeName())) Local::Write(templ, entries, view, s);
  // Instances take the entry their type name ends with.
  for (tjObject* o = database.GetFirstObject(); o; o = database.GetNextObject())
    if (const tjObject* templ = tjDictionaryManager::GetObject(o->GetTypeName())) Local::Write(templ, entries, view, s);
  s.EndBlock();

  s.BeginBlock("Instances");
  for (tjObject* o = database.GetFirstObject(); o; o = database.GetNextObject()) {
    auto e = entries.find(tjDictionaryManager::GetObject(o->GetTypeName()));
    if (e != entries.end()) o->SerialiseDatabaseData(s, &e->second, true, flatten);
  }
  s.EndBlock();
}

zorString ListDictionary(const tjDictionary& dictionary) {
  zorString out;
  for (const auto& entry : dictionary.GetTypes()) {
    tjObject* type = entry.second;
    out += "type " + Quoted(type->GetTypeName());
    if (type->GetParent()) out += " : " + Quoted(type->GetParent()->GetTypeName());
    out += "\n";
    for (const auto& item : type->GetItems()) {
      tjData& d = *item.second;
      out += zorFormatString("  %-11s %s%s = ", KindName(d.GetKind()), Quoted(d.GetLabel()).c_str(),
                             d.GetStatic() ? " static" : "");
      out += Value(d) + "\n";
    }
  }
  return out;
}

zorString ListObject(const tjObject& object) {
  zorString out = zorFormatString("object %u ", unsigned(object.GetId())) + Quoted(object.GetTypeName()) + "\n";
  std::set<zorString> labels;
  const tjObject* p = object.GetParent();
  if (p) {
    out += "  parents";
    for (; p; p = p->GetParent()) out += " " + Quoted(p->GetTypeName());
    out += "\n";
  }
  for (const tjObject* o = &object; o; o = o->GetParent())
    for (const auto& item : o->GetItems()) labels.insert(item.first);
  for (const zorString& label : labels) {
    tjData& d = *object.GetData(label);
    out += zorFormatString("  %-11s %s %s = ", KindName(d.GetKind()), Quoted(label).c_str(),
                           d.IsDefault() ? "Default" : "NotDefault");
    out += Value(d) + "\n";
  }
  return out;
}

zorString ListDatabase(tjDatabase& database) {
  zorString out;
  for (tjObject* o = database.GetFirstObject(); o; o = database.GetNextObject()) out += ListObject(*o);
  return out;
}

}  // namespace tjWriter

namespace tjWriter {

namespace {

bool HasExtension(const zorString& name, const char* extension) {
  const size_t dot = name.rfind('.');
  return dot != zorString::npos && zorStringCompareNoCase(name.c_str() + dot, extension) == 0;
}

std::vector<zorString> RenameIncludes(const std::vector<zorString>& names, bool binary) {
  std::vector<zorString> out;
  for (zorString name : names) {
    if (HasExtension(name, binary ? ".tmd" : ".bmd")) name = name.substr(0, name.rfind('.')) + (binary ? ".bmd" : ".tmd");
    out.push_back(name);
  }
  return out;
}

}  // namespace

bool Build(const zorString& in, bool binary, std::string* bytes, zorString* message) {
  bqBinaryGrowingOutputStream binaryOut;
  bqTextStringOutputStream textOut;
  bqStream& out = binary ? static_cast<bqStream&>(binaryOut) : static_cast<bqStream&>(textOut);

  if (HasExtension(in, ".tmd") || HasExtension(in, ".bmd")) {
    tjDictionary* d = tjDictionaryManager::LoadDictionary(in);
    if (!d) {
      *message = zorFormatString("dictionary %s did not load (error %d)", in.c_str(), int(g_lastTrumelErrorType));
      return false;
    }
    bqSerialiser s(out);
    WriteDictionary(*d, RenameIncludes(d->GetIncludedFiles(), binary), s);
  } else if (HasExtension(in, ".tdb") || HasExtension(in, ".bdb")) {
    tjDatabase db;
    if (!db.Open(in, false)) {
      *message = zorFormatString("database %s did not load (error %d)", in.c_str(), int(g_lastTrumelErrorType));
      return false;
    }
    bqSerialiser s(out);
    WriteDatabase(db, RenameIncludes(db.GetIncludedFiles(), binary), false, s);
  } else {
    *message = zorFormatString("%s is neither a dictionary (.tmd, .bmd) nor a database (.tdb, .bdb)", in.c_str());
    return false;
  }
  *bytes = binary ? binaryOut.Bytes() : textOut.Text();
  return true;
}

bool Dump(const zorString& dictionary, const zorString& database, bool flatten, zorString* listing) {
  listing->clear();
  if (!tjDictionaryManager::LoadDictionary(dictionary)) {
    *listing = zorFormatString("dictionary %s did not load (error %d)\n", dictionary.c_str(), int(g_lastTrumelErrorType));
    return false;
  }
  tjDatabase db;
  if (!db.Open(database, flatten)) {
    *listing = zorFormatString("database %s did not load (error %d)\n", database.c_str(), int(g_lastTrumelErrorType));
    return false;
  }
  for (tjDictionary* d = tjDictionaryManager::GetFirstDictionary(); d; d = tjDictionaryManager::GetNextDictionary(d))
    *listing += "dictionary " + Quoted(d->GetFileName()) + "\n" + ListDictionary(*d);
  *listing += zorFormatString("database %zu objects\n", db.GetObjectCount()) + ListDatabase(db);
  return true;
}

}  // namespace tjWriter
