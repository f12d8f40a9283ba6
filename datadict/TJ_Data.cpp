#include "datadict/TJ_Data.h"

#include "datadict/TJ_Database.h"
#include "datadict/TJ_Hint.h"
#include "datadict/TJ_Object.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

namespace {

void WriteDataKindWord(bqSerialiser& s, const zorString& kind) {
  zorString word = kind;
  s.Word(word);
}

}  // namespace

// --- tjDictionaryInfo

tjDictionaryInfo::tjDictionaryInfo() : m_static(false), m_hint(nullptr) {}

tjDictionaryInfo::~tjDictionaryInfo() { delete m_hint; }

void tjDictionaryInfo::Serialise(bqSerialiser& s) {
  if (!m_hint) m_hint = new tjHint;
  m_hint->Serialise(s);
}

// --- tjData

tjData::tjData() : m_default(true), m_dictionaryInfo(nullptr), m_kind(tjDataKind_Base) {}

tjData::~tjData() { delete m_dictionaryInfo; }

#define TJ_DATA_FATAL(op, what) \
  zorFATAL("tjData::" op "(): Data labeled \"%s\" is not of type " what, m_label.c_str())

void tjData::SetDataEnum(const int&) { TJ_DATA_FATAL("SetDataEnum", "int"); }
void tjData::SetDataLong(const int&) { TJ_DATA_FATAL("SetDataLong", "long"); }
void tjData::SetDataFlag(const unsigned int&) { TJ_DATA_FATAL("SetDataFlag", "unsigned long"); }
void tjData::SetDataFloat(const float&) { TJ_DATA_FATAL("SetDataFloat", "mlFloat"); }
void tjData::SetDataBool(const bool&) { TJ_DATA_FATAL("SetDataBool", "bool"); }
void tjData::SetDataString(const zorString&) { TJ_DATA_FATAL("SetDataString", "string"); }
void tjData::SetDataVector(const mlVector3D&) { TJ_DATA_FATAL("SetDataVector", "mlVector3D"); }
void tjData::SetDataQuaternion(const mlQuaternion&) { TJ_DATA_FATAL("SetDataQuaternion", "mlQuaternion"); }
void tjData::SetDataLink(const tjObject*) { TJ_DATA_FATAL("SetDataLink", "link"); }
void tjData::SetDataColor(const qlColor&) { TJ_DATA_FATAL("SetDataColor", "color"); }
int& tjData::GetDataEnum() { TJ_DATA_FATAL("GetDataEnum", "int"); }
int& tjData::GetDataLong() { TJ_DATA_FATAL("GetDataLong", "int"); }
unsigned int& tjData::GetDataFlag() { TJ_DATA_FATAL("GetDataFlag", "int"); }
float& tjData::GetDataFloat() { TJ_DATA_FATAL("GetDataFloat", "float"); }
bool& tjData::GetDataBool() { TJ_DATA_FATAL("GetDataBool", "int"); }
zorString& tjData::GetDataString() { TJ_DATA_FATAL("GetDataString", "zorString"); }
mlVector3D& tjData::GetDataVector() { TJ_DATA_FATAL("GetDataVector", "mlVector3D"); }
mlQuaternion& tjData::GetDataQuaternion() { TJ_DATA_FATAL("GetDataQuaternion", "mlQuaternion"); }
tjObject* tjData::GetDataLink() { TJ_DATA_FATAL("GetDataLink", "Link"); }
qlColor& tjData::GetDataColor() { TJ_DATA_FATAL("GetDataColor", "color"); }
void tjData::SetDataN(int, tjObject*) { TJ_DATA_FATAL("SetDataN", "link"); }
void tjData::GetDataN(int, tjObject**) { TJ_DATA_FATAL("SetGetDataN", "link"); }
void tjData::GetDataCount(int&) { TJ_DATA_FATAL("GetDataCount", "link"); }
void tjData::SetDataFloatN(int, const float&) { TJ_DATA_FATAL("SetDataFloatN", "float array"); }
float tjData::GetDataFloatN(int) { TJ_DATA_FATAL("GetDataFloatN", "float array"); }
void tjData::InsertDataFloatN(int, const float&) { TJ_DATA_FATAL("InsertDataFloatN", "float array"); }
void tjData::SetDataLinkN(int, tjObject*) { TJ_DATA_FATAL("SetDataLinkN", "link array"); }
tjObject* tjData::GetDataLinkN(int) { TJ_DATA_FATAL("GetDataLinkN", "Link array"); }
void tjData::InsertDataLinkN(int, tjObject*) { TJ_DATA_FATAL("InsertDataLinkN", "link array"); }
void tjData::SetDataBoolN(int, const bool&) { TJ_DATA_FATAL("SetDataBoolN", "bool array"); }
bool tjData::GetDataBoolN(int) { TJ_DATA_FATAL("GetDataBoolN", "bool array"); }
void tjData::InsertDataBoolN(int, const bool&) { TJ_DATA_FATAL("InsertDataBoolN", "bool array"); }
void tjData::SetDataVectorN(int, const mlVector3D&) { TJ_DATA_FATAL("SetDataVectorN", "Vector array"); }
mlVector3D tjData::GetDataVectorN(int) { TJ_DATA_FATAL("GetDataVectorN", "Vector array"); }
void tjData::InsertDataVectorN(int, const mlVector3D&) { TJ_DATA_FATAL("InsertDataVectorN", "Vector array"); }
int tjData::GetDataCountN() {
  zorFATAL("tjData::GetDataCountN(): Data labeled \"%s\" is not an array type", m_label.c_str());
}
void tjData::RemoveDataN(int) {
  zorFATAL("tjData::RemoveDataN(): Data labeled \"%s\" is not an array type", m_label.c_str());
}

#undef TJ_DATA_FATAL

void tjData::SerialiseDictionaryData(bqSerialiser& s) {
  zorString flag;
  if (s.IsInput()) {
    s.StringData(flag);
    DictionaryInfo()->m_static = flag != "False";
  } else {
    flag = GetStatic() ? "True" : "False";
    s.StringData(flag);
  }
  s.StringData(m_label);
}

void tjData::SerialiseDatabaseData(bqSerialiser& s) {
  if (s.IsBinary()) {
    s.Serialise(m_default);
    return;
  }
  zorString word;
  if (s.IsInput()) {
    s.Word(word);
    m_default = word == "Default";
  } else {
    word = m_default ? "Default" : "NotDefault";
    s.Word(word);
  }
}

void tjData::Resolve(const tjDatabase&) {}

void tjData::CloneData(tjData& target, bool copyDictionaryInformation) {
  target.m_label = m_label;
  target.m_default = m_default;
  if (copyDictionaryInformation) {
    target.SetStatic(GetStatic());
    if (tjHint* hint = GetHints()) target.SetHint(hint->Clone());
  }
}

bool tjData::GetStatic() const { return m_dictionaryInfo && m_dictionaryInfo->m_static; }

void tjData::SetStatic(bool isStatic) { DictionaryInfo()->m_static = isStatic; }

void tjData::SetHint(tjHint* hint) {
  tjDictionaryInfo* info = DictionaryInfo();
  if (info->m_hint != hint) delete info->m_hint;
  info->m_hint = hint;
}

tjHint* tjData::GetHints() {
  if (!m_dictionaryInfo) return nullptr;
  if (!m_dictionaryInfo->m_hint) m_dictionaryInfo->m_hint = new tjHint;
  return m_dictionaryInfo->m_hint;
}

tjDictionaryInfo* tjData::DictionaryInfo() {
  if (!m_dictionaryInfo) m_dictionaryInfo = new tjDictionaryInfo;
  return m_dictionaryInfo;
}

// --- the single-value kinds
//
// Each stores a value, clears the default flag only when the value changes,
// clones by setting the value then restoring the source's flag, and writes its
// database value only when not default.

#define TJ_SIMPLE_CLONE(Class, Set)                     \
  tjData* Class::Clone(bool copyDictionaryInformation) { \
    Class* copy = new Class;                            \
    CloneData(*copy, copyDictionaryInformation);        \
    copy->Set(m_value);                                 \
    copy->m_default = m_default;                        \
    return copy;                                        \
  }

// Enumeration.
tjEnumData::tjEnumData() : m_value(0) { m_kind = tjDataKind_Enum; }
tjEnumData::~tjEnumData() {}
TJ_SIMPLE_CLONE(tjEnumData, SetDataEnum)
void tjEnumData::SetDataEnum(const int& v) {
  if (v != m_value) m_default = false;
  m_value = v;
}
int& tjEnumData::GetDataEnum() { return m_value; }
void tjEnumData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) s.Serialise(m_value);
  s.TextNewLine();
}
void tjEnumData::SerialiseDictionaryData(bqSerialiser& s) {
  if (s.IsOutput()) WriteDataKindWord(s, s_EnumString);
  tjData::SerialiseDictionaryData(s);
  if (s.IsBinary()) {
    s.Serialise(m_value);
  } else if (s.IsOutput()) {
    if (!m_dictionaryInfo)
      zorFATAL("[Trumel] tjEnumData::SerialiseDictionaryData(): Error: Cannot serialise enumeration \"%s\" without hints\n",
               m_label.c_str());
    zorString name;
    if (!GetHints()->GetEnumName(static_cast<unsigned long>(static_cast<unsigned int>(m_value)), name))
      zorFATAL("[Trumel] tjEnumData::SerialiseDictionaryData(): Enumeration value %d has no valid matching string\n",
               m_value);
    s.StringData(name);
  }
  zorString name;
  if (s.IsText() && s.IsInput()) s.StringData(name);
  DictionaryInfo()->Serialise(s);
  if (s.IsText() && s.IsInput()) {
    int value = 0;
    if (!GetHints()->GetEnumValue(name, value))
      zorFATAL("[Trumel] tjEnumData::SerialiseDictionaryData(): Enumeration string \"%s\" not defined in \"%s\"\n",
               name.c_str(), m_label.c_str());
    m_value = value;
  }
  s.TextNewLine();
}

// Integer.
tjLongData::tjLongData() : m_value(0) { m_kind = tjDataKind_Long; }
tjLongData::~tjLongData() {}
TJ_SIMPLE_CLONE(tjLongData, SetDataLong)
void tjLongData::SetDataLong(const int& v) {
  if (v != m_value) m_default = false;
  m_value = v;
}
int& tjLongData::GetDataLong() { return m_value; }
void tjLongData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) s.Serialise(m_value);
  s.TextNewLine();
}
void tjLongData::SerialiseDictionaryData(bqSerialiser& s) {
  if (s.IsOutput()) WriteDataKindWord(s, s_LongString);
  tjData::SerialiseDictionaryData(s);
  s.Serialise(m_value);
  DictionaryInfo()->Serialise(s);
  s.TextNewLine();
}

// Flag set.
tjFlagData::tjFlagData() : m_value(0) { m_kind = tjDataKind_Flag; }
tjFlagData::~tjFlagData() {}
TJ_SIMPLE_CLONE(tjFlagData, SetDataFlag)
void tjFlagData::SetDataFlag(const unsigned int& v) {
  if (v != m_value) m_default = false;
  m_value = v;
}
unsigned int& tjFlagData::GetDataFlag() { return m_value; }
void tjFlagData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) s.Serialise(m_value);
  s.TextNewLine();
}
void tjFlagData::SerialiseDictionaryData(bqSerialiser& s) {
  if (s.IsOutput()) WriteDataKindWord(s, s_FlagString);
  tjData::SerialiseDictionaryData(s);
  if (s.IsBinary()) {
    s.Serialise(m_value);
  } else if (s.IsOutput()) {
    if (!m_dictionaryInfo)
      zorFATAL("[Trumel] tjFlagData::SerialiseDictionaryData(): Cannot serialise a flag \"%s\" without hints\n",
               m_label.c_str());
    zorString names;
    if (!GetHints()->GetFlagName(m_value, names))
      zorFATAL("[Trumel] tjFlagData::SerialiseDictionaryData(): Enumeration value %d has no valid matching string\n",
               static_cast<int>(m_value));
    s.StringData(names);
  }
  zorString names;
  if (s.IsText() && s.IsInput()) s.StringData(names);
  DictionaryInfo()->Serialise(s);
  if (s.IsText() && s.IsInput()) {
    unsigned int value = 0;
    if (!GetHints()->GetFlagValue(names, value))
      zorFATAL("[Trumel] tjEnumData::SerialiseDictionaryData(): No Flag string \"%s\" defined for \"%s\"\n",
               names.c_str(), m_label.c_str());
    m_value = value;
  }
  s.TextNewLine();
}

// Float.
tjFloatData::tjFloatData() : m_value(0.0f) { m_kind = tjDataKind_Float; }
tjFloatData::~tjFloatData() {}
TJ_SIMPLE_CLONE(tjFloatData, SetDataFloat)
void tjFloatData::SetDataFloat(const float& v) {
  if (v != m_value) m_default = false;
  m_value = v;
}
float& tjFloatData::GetDataFloat() { return m_value; }
void tjFloatData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) s.Serialise(m_value);
  s.TextNewLine();
}
void tjFloatData::SerialiseDictionaryData(bqSerialiser& s) {
  if (s.IsOutput()) WriteDataKindWord(s, s_FloatString);
  tjData::SerialiseDictionaryData(s);
  s.Serialise(m_value);
  DictionaryInfo()->Serialise(s);
  s.TextNewLine();
}

// Boolean.
tjBoolData::tjBoolData() : m_value(false) { m_kind = tjDataKind_Bool; }
tjBoolData::~tjBoolData() {}
TJ_SIMPLE_CLONE(tjBoolData, SetDataBool)
void tjBoolData::SetDataBool(const bool& v) {
  if (v != m_value) m_default = false;
  m_value = v;
}
bool& tjBoolData::GetDataBool() { return m_value; }
void tjBoolData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) s.Serialise(m_value);
  s.TextNewLine();
}
void tjBoolData::SerialiseDictionaryData(bqSerialiser& s) {
  if (s.IsOutput()) WriteDataKindWord(s, s_BoolString);
  tjData::SerialiseDictionaryData(s);
  s.Serialise(m_value);
  DictionaryInfo()->Serialise(s);
  s.TextNewLine();
}

// String.
tjStringData::tjStringData() { m_kind = tjDataKind_String; }
tjStringData::~tjStringData() {}
TJ_SIMPLE_CLONE(tjStringData, SetDataString)
void tjStringData::SetDataString(const zorString& v) {
  if (v != m_value) m_default = false;
  m_value = v;
}
zorString& tjStringData::GetDataString() { return m_value; }
void tjStringData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) s.StringData(m_value);
  s.TextNewLine();
}
void tjStringData::SerialiseDictionaryData(bqSerialiser& s) {
  if (s.IsOutput()) WriteDataKindWord(s, s_StringString);
  tjData::SerialiseDictionaryData(s);
  s.StringData(m_value);
  DictionaryInfo()->Serialise(s);
  s.TextNewLine();
}

// Point.
namespace {
void SerialisePoint(bqSerialiser& s, mlVector3D& v) {
  s.Serialise(v.x);
  s.Serialise(v.y);
  s.Serialise(v.z);
}
void SerialiseQuaternion(bqSerialiser& s, mlQuaternion& q) {
  s.Serialise(q.w);
  s.Serialise(q.x);
  s.Serialise(q.y);
  s.Serialise(q.z);
}
// Red, green, blue, alpha on file, whatever the memory order.
void SerialiseColor(bqSerialiser& s, qlColor& c) {
  s.Serialise(c.r);
  s.Serialise(c.g);
  s.Serialise(c.b);
  s.Serialise(c.a);
}
}  // namespace

tjVectorData::tjVectorData() : m_value(0.0f, 0.0f, 0.0f, 0.0f) { m_kind = tjDataKind_Vector; }
tjVectorData::~tjVectorData() {}
TJ_SIMPLE_CLONE(tjVectorData, SetDataVector)
void tjVectorData::SetDataVector(const mlVector3D& v) {
  if (v.x != m_value.x || v.y != m_value.y || v.z != m_value.z) m_default = false;
  m_value = v;
}
mlVector3D& tjVectorData::GetDataVector() { return m_value; }
void tjVectorData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) SerialisePoint(s, m_value);
  s.TextNewLine();
}
void tjVectorData::SerialiseDictionaryData(bqSerialiser& s) {
  if (s.IsOutput()) WriteDataKindWord(s, s_VectorString);
  tjData::SerialiseDictionaryData(s);
  SerialisePoint(s, m_value);
  DictionaryInfo()->Serialise(s);
  s.TextNewLine();
}

// Quaternion.
tjQuaternionData::tjQuaternionData() : m_value(mlQuaternionIdentity) { m_kind = tjDataKind_Quaternion; }
tjQuaternionData::~tjQuaternionData() {}
TJ_SIMPLE_CLONE(tjQuaternionData, SetDataQuaternion)
void tjQuaternionData::SetDataQuaternion(const mlQuaternion& v) {
  if (v != m_value) m_default = false;
  m_value = v;
}
mlQuaternion& tjQuaternionData::GetDataQuaternion() { return m_value; }
void tjQuaternionData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) SerialiseQuaternion(s, m_value);
  s.TextNewLine();
}
void tjQuaternionData::SerialiseDictionaryData(bqSerialiser& s) {
  if (s.IsOutput()) WriteDataKindWord(s, s_QuaternionString);
  tjData::SerialiseDictionaryData(s);
  SerialiseQuaternion(s, m_value);
  DictionaryInfo()->Serialise(s);
  s.TextNewLine();
}

// Colour.
tjColorData::tjColorData() : m_value(0.0f, 0.0f, 0.0f, 1.0f) { m_kind = tjDataKind_Color; }
tjColorData::~tjColorData() {}
TJ_SIMPLE_CLONE(tjColorData, SetDataColor)
void tjColorData::SetDataColor(const qlColor& v) {
  if (v != m_value) m_default = false;
  m_value = v;
}
qlColor& tjColorData::GetDataColor() { return m_value; }
void tjColorData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) SerialiseColor(s, m_value);
  s.TextNewLine();
}
void tjColorData::SerialiseDictionaryData(bqSerialiser& s) {
  if (s.IsOutput()) WriteDataKindWord(s, s_ColorString);
  tjData::SerialiseDictionaryData(s);
  SerialiseColor(s, m_value);
  DictionaryInfo()->Serialise(s);
  s.TextNewLine();
}

#undef TJ_SIMPLE_CLONE

// Link.
tjLinkData::tjLinkData() : m_object(nullptr), m_id(0xFFFF) { m_kind = tjDataKind_Link; }
tjLinkData::~tjLinkData() {}
tjData* tjLinkData::Clone(bool copyDictionaryInformation) {
  tjLinkData* copy = new tjLinkData;
  CloneData(*copy, copyDictionaryInformation);
  copy->SetDataLink(m_object);
  copy->m_default = m_default;
  return copy;
}
void tjLinkData::SetDataLink(const tjObject* v) {
  m_object = const_cast<tjObject*>(v);
  if (v) {
    m_id = v->GetId();
    m_default = false;
  } else {
    m_default = true;
  }
}
tjObject* tjLinkData::GetDataLink() { return m_object; }
void tjLinkData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) {
    if (s.IsInput()) {
      s.Serialise(m_id);
    } else {
      unsigned short id = m_object ? m_object->GetId() : 0;
      s.Serialise(id);
    }
  }
  s.TextNewLine();
}
void tjLinkData::SerialiseDictionaryData(bqSerialiser& s) {
  if (s.IsOutput()) WriteDataKindWord(s, s_LinkString);
  tjData::SerialiseDictionaryData(s);
  DictionaryInfo()->Serialise(s);
  s.TextNewLine();
}
void tjLinkData::Resolve(const tjDatabase& database) {
  if (m_default) return;
  const unsigned int id = m_id;
  m_object = database.GetObject(id);
}
