/*
 * Stores lists of floats, links, flags and vectors, and splines of keyed links, and moves them to
 * and from the dictionary and the database. Elements sit in a vector, and an index out of range is
 * a fatal error. The default flag decides whether a database entry carries elements at all;
 * inserting or removing clears it. Links travel as object ids: reading keeps the id with a null
 * pointer, and Resolve must run once the database has its objects to turn ids into pointers.
 */
#include "datadict/TJ_ArrayData.h"

#include <climits>

#include "datadict/TJ_Database.h"
#include "datadict/TJ_Hint.h"
#include "datadict/TJ_Object.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

namespace {

void WriteArrayKindWord(bqSerialiser& s, const zorString& kind) {
  zorString word = kind;
  s.Word(word);
}

// The bytes still to come, or INT_MAX when the stream cannot tell.
int RemainingBytes(bqSerialiser& s) {
  const int size = s.Stream().Size();
  if (size < 0) return INT_MAX;
  const int position = s.Tell();
  // A position outside the stream leaves nothing to read, so CheckCount then accepts a count of 0
  // and no other.
  return position >= 0 && position <= size ? size - position : 0;
}

// A count read from a file is checked before it sizes anything: each element
// takes at least minimumBytes in the binary form and one character in text.
// A negative or impossible count fails the database read: the binary form
// cannot go on (the stream becomes not good); the text form passes the rest
// of the item's line over, so the blocks still close.
bool CheckCount(bqSerialiser& s, int count, int minimumBytes, const char* what, const zorString& label) {
  const int perElement = s.IsBinary() ? minimumBytes : 1;
  // Dividing the remaining bytes, rather than multiplying the count, cannot overflow. With 100
  // bytes left and 12 per element the limit is 8, so a count of 9 fails. When the size is unknown,
  // INT_MAX takes its place and little more than negative counts are caught.
  if (count >= 0 && count <= RemainingBytes(s) / perElement) return true;
  zorTraceOutput("[Trumel] %s: impossible count %d for \"%s\" in %s\n", what, count, label.c_str(),
                 s.FileName().c_str());
  tjDatabase::NoteDamagedData();
  if (s.IsBinary()) {
    s.SetGood(false);
  } else {
    char c = 0;
    // Consumes the newline itself, which is why the callers return at once without their own
    // TextNewLine. A stream that fails first stops the loop through Good.
    do {
      c = 0;
      s.SerialiseData(&c, 1);
    } while (s.Good() && c != '\n');
  }
  return false;
}

// limit is the first index refused. Access passes the element count; insertion passes the count
// plus one, so that an index equal to the count appends.
void CheckArrayIndex(int index, int limit, const char* operation, const zorString& label) {
  if (index < 0 || index >= limit)
    zorFATAL("[Trumel] %s(): index %d outside the %d elements of \"%s\"\n", operation, index, limit, label.c_str());
}

// The array dictionary form: kind word, static flag and label, a placeholder
// count (written 0, ignored when read), the hint.
void SerialiseArrayDictionaryData(tjData& data, bqSerialiser& s, const zorString& kind) {
  // On input the kind word is not read here: it has to be taken from the stream already, since it
  // decides which type of item to build.
  if (s.IsOutput()) WriteArrayKindWord(s, kind);
  // The qualified name runs the base version itself; a virtual call would reach the override that
  // called this function and recurse.
  data.tjData::SerialiseDictionaryData(s);
  int placeholder = 0;
  s.Serialise(placeholder);
  if (!data.GetDictionaryInfo()) data.SetStatic(false);
  data.GetDictionaryInfo()->Serialise(s);
  s.TextNewLine();
}

}  // namespace

// --- float array

tjFloatArrayData::tjFloatArrayData() { m_kind = tjDataKind_FloatArray; }
tjFloatArrayData::~tjFloatArrayData() {}

// Makes a new object that the caller owns. The elements go in through the insert method, which
// clears the default flag on the copy, so the flag has to be copied last.
tjData* tjFloatArrayData::Clone(bool copyDictionaryInformation) {
  tjFloatArrayData* copy = new tjFloatArrayData;
  CloneData(*copy, copyDictionaryInformation);
  for (float v : m_elements) copy->InsertDataFloatN(copy->GetDataCountN(), v);
  copy->m_default = m_default;
  return copy;
}

void tjFloatArrayData::SetDataFloatN(int index, const float& v) {
  CheckArrayIndex(index, GetDataCountN(), "tjFloatArrayData::SetDataFloatN", m_label);
  m_elements[index] = v;
}

float tjFloatArrayData::GetDataFloatN(int index) {
  CheckArrayIndex(index, GetDataCountN(), "tjFloatArrayData::GetDataFloatN", m_label);
  return m_elements[index];
}

void tjFloatArrayData::InsertDataFloatN(int index, const float& v) {
  CheckArrayIndex(index, GetDataCountN() + 1, "tjFloatArrayData::InsertDataFloatN", m_label);
  m_elements.insert(m_elements.begin() + index, v);
  m_default = false;
}

int tjFloatArrayData::GetDataCountN() { return static_cast<int>(m_elements.size()); }

// An array emptied this way is no longer default, so it is written with a count of 0 instead of no
// count.
void tjFloatArrayData::RemoveDataN(int index) {
  CheckArrayIndex(index, GetDataCountN(), "tjFloatArrayData::RemoveDataN", m_label);
  m_elements.erase(m_elements.begin() + index);
  m_default = false;
}

void tjFloatArrayData::SerialiseDictionaryData(bqSerialiser& s) {
  SerialiseArrayDictionaryData(*this, s, s_FloatArrayString);
}

// The base part goes first, and the flag is tested after it; a default item then adds only its
// line end. Otherwise the elements follow as a count and that many floats.
void tjFloatArrayData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) {
    if (s.IsInput()) {
      int count = 0;
      s.Serialise(count);
      // 4 bytes is the binary size of one float.
      if (!CheckCount(s, count, 4, "tjFloatArrayData::SerialiseDatabaseData", m_label)) return;
      {
        // Stops early when the stream fails, keeping what was read. Elements go in at 0, 1, 2 and
        // so on, so any already in the array end up behind the new ones.
        for (int k = 0; k < count && s.Good(); ++k) {
          float v = 0.0f;
          s.Serialise(v);
          InsertDataFloatN(k, v);
        }
      }
      m_default = false;
    } else {
      int count = GetDataCountN();
      s.Serialise(count);
      for (float& v : m_elements) s.Serialise(v);
    }
  }
  s.TextNewLine();
}

// --- link array

tjLinkArrayData::tjLinkArrayData() { m_kind = tjDataKind_LinkArray; }
tjLinkArrayData::~tjLinkArrayData() {}

// The copy points to the same objects; only the list is duplicated.
tjData* tjLinkArrayData::Clone(bool copyDictionaryInformation) {
  tjLinkArrayData* copy = new tjLinkArrayData;
  CloneData(*copy, copyDictionaryInformation);
  for (const Element& e : m_elements) {
    copy->InsertDataLinkN(copy->GetDataCountN(), e.object);
    // An element read but not yet resolved keeps its id.
    copy->m_elements.back().id = e.id;
  }
  copy->m_default = m_default;
  return copy;
}

// Keeps the id in step with the pointer, with 0 for a null object.
void tjLinkArrayData::SetDataLinkN(int index, tjObject* object) {
  CheckArrayIndex(index, GetDataCountN(), "tjLinkArrayData::SetDataLinkN", m_label);
  m_elements[index].object = object;
  m_elements[index].id = object ? object->GetId() : 0;
}

tjObject* tjLinkArrayData::GetDataLinkN(int index) {
  CheckArrayIndex(index, GetDataCountN(), "tjLinkArrayData::GetDataLinkN", m_label);
  return m_elements[index].object;
}

// Gives the stored id, which is usable between reading and Resolve while the pointer is still
// null.
unsigned short tjLinkArrayData::GetLinkIdN(int index) const {
  CheckArrayIndex(index, static_cast<int>(m_elements.size()), "tjLinkArrayData::GetLinkIdN", m_label);
  return m_elements[index].id;
}

void tjLinkArrayData::InsertDataLinkN(int index, tjObject* object) {
  CheckArrayIndex(index, GetDataCountN() + 1, "tjLinkArrayData::InsertDataLinkN", m_label);
  const Element e = {object, static_cast<unsigned short>(object ? object->GetId() : 0)};
  m_elements.insert(m_elements.begin() + index, e);
  m_default = false;
}

int tjLinkArrayData::GetDataCountN() { return static_cast<int>(m_elements.size()); }

void tjLinkArrayData::RemoveDataN(int index) {
  CheckArrayIndex(index, GetDataCountN(), "tjLinkArrayData::RemoveDataN", m_label);
  m_elements.erase(m_elements.begin() + index);
  m_default = false;
}

void tjLinkArrayData::SerialiseDictionaryData(bqSerialiser& s) {
  SerialiseArrayDictionaryData(*this, s, s_LinkArrayString);
}

void tjLinkArrayData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) {
    if (s.IsInput()) {
      int count = 0;
      s.Serialise(count);
      // Each element takes one 2-byte id in the binary form.
      if (!CheckCount(s, count, 2, "tjLinkArrayData::SerialiseDatabaseData", m_label)) return;
      {
        for (int k = 0; k < count && s.Good(); ++k) {
          unsigned short id = 0;
          s.Serialise(id);
          // Inserting a null object sets the id to 0, so the id read has to be written in
          // afterwards.
          InsertDataLinkN(k, nullptr);
          m_elements[k].id = id;
        }
      }
      m_default = false;
    } else {
      int count = GetDataCountN();
      s.Serialise(count);
      for (Element& e : m_elements) {
        // The id comes from the object and not from the stored one, so Resolve has to run before
        // writing; a null object goes out as 0.
        unsigned short id = e.object ? e.object->GetId() : 0;
        s.Serialise(id);
      }
    }
  }
  s.TextNewLine();
}

// Overwrites each pointer with what the database gives for the stored id. The ids themselves stay,
// so it can run again after the objects change.
void tjLinkArrayData::Resolve(const tjDatabase& database) {
  for (Element& e : m_elements) {
    const unsigned int id = e.id;
    e.object = database.GetObject(id);
  }
}

// --- bool array

tjBoolArrayData::tjBoolArrayData() { m_kind = tjDataKind_BoolArray; }
tjBoolArrayData::~tjBoolArrayData() {}

tjData* tjBoolArrayData::Clone(bool copyDictionaryInformation) {
  tjBoolArrayData* copy = new tjBoolArrayData;
  CloneData(*copy, copyDictionaryInformation);
  for (size_t i = 0; i < m_elements.size(); ++i) copy->InsertDataBoolN(copy->GetDataCountN(), m_elements[i]);
  copy->m_default = m_default;
  return copy;
}

void tjBoolArrayData::SetDataBoolN(int index, const bool& v) {
  CheckArrayIndex(index, GetDataCountN(), "tjBoolArrayData::SetDataBoolN", m_label);
  m_elements[index] = v;
}

bool tjBoolArrayData::GetDataBoolN(int index) {
  CheckArrayIndex(index, GetDataCountN(), "tjBoolArrayData::GetDataBoolN", m_label);
  return m_elements[index];
}

void tjBoolArrayData::InsertDataBoolN(int index, const bool& v) {
  CheckArrayIndex(index, GetDataCountN() + 1, "tjBoolArrayData::InsertDataBoolN", m_label);
  m_elements.insert(m_elements.begin() + index, v);
  m_default = false;
}

int tjBoolArrayData::GetDataCountN() { return static_cast<int>(m_elements.size()); }

void tjBoolArrayData::RemoveDataN(int index) {
  CheckArrayIndex(index, GetDataCountN(), "tjBoolArrayData::RemoveDataN", m_label);
  m_elements.erase(m_elements.begin() + index);
  m_default = false;
}

void tjBoolArrayData::SerialiseDictionaryData(bqSerialiser& s) {
  SerialiseArrayDictionaryData(*this, s, s_BoolArrayString);
}

void tjBoolArrayData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) {
    if (s.IsInput()) {
      int count = 0;
      s.Serialise(count);
      // A flag takes at least one byte.
      if (!CheckCount(s, count, 1, "tjBoolArrayData::SerialiseDatabaseData", m_label)) return;
      {
        for (int k = 0; k < count && s.Good(); ++k) {
          bool v = false;
          s.Serialise(v);
          InsertDataBoolN(k, v);
        }
      }
      m_default = false;
    } else {
      int count = GetDataCountN();
      s.Serialise(count);
      for (size_t i = 0; i < m_elements.size(); ++i) {
        // A local copy gives the serialiser a plain bool to work on instead of a reference into
        // the container.
        bool v = m_elements[i];
        s.Serialise(v);
      }
    }
  }
  s.TextNewLine();
}

// --- point array

tjVectorArrayData::tjVectorArrayData() { m_kind = tjDataKind_VectorArray; }
tjVectorArrayData::~tjVectorArrayData() {}

tjData* tjVectorArrayData::Clone(bool copyDictionaryInformation) {
  tjVectorArrayData* copy = new tjVectorArrayData;
  CloneData(*copy, copyDictionaryInformation);
  for (const mlVector3D& v : m_elements) copy->InsertDataVectorN(copy->GetDataCountN(), v);
  copy->m_default = m_default;
  return copy;
}

void tjVectorArrayData::SetDataVectorN(int index, const mlVector3D& v) {
  CheckArrayIndex(index, GetDataCountN(), "tjVectorArrayData::SetDataVectorN", m_label);
  m_elements[index] = v;
}

mlVector3D tjVectorArrayData::GetDataVectorN(int index) {
  CheckArrayIndex(index, GetDataCountN(), "tjVectorArrayData::GetDataVectorN", m_label);
  return m_elements[index];
}

void tjVectorArrayData::InsertDataVectorN(int index, const mlVector3D& v) {
  CheckArrayIndex(index, GetDataCountN() + 1, "tjVectorArrayData::InsertDataVectorN", m_label);
  m_elements.insert(m_elements.begin() + index, v);
  m_default = false;
}

int tjVectorArrayData::GetDataCountN() { return static_cast<int>(m_elements.size()); }

void tjVectorArrayData::RemoveDataN(int index) {
  CheckArrayIndex(index, GetDataCountN(), "tjVectorArrayData::RemoveDataN", m_label);
  m_elements.erase(m_elements.begin() + index);
  m_default = false;
}

void tjVectorArrayData::SerialiseDictionaryData(bqSerialiser& s) {
  SerialiseArrayDictionaryData(*this, s, s_VectorArrayString);
}

void tjVectorArrayData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  if (!m_default) {
    if (s.IsInput()) {
      int count = 0;
      s.Serialise(count);
      // Three 4-byte floats make one element, so 120 bytes left allow at most 10.
      if (!CheckCount(s, count, 12, "tjVectorArrayData::SerialiseDatabaseData", m_label)) return;
      {
        for (int k = 0; k < count && s.Good(); ++k) {
          mlVector3D v;
          s.Serialise(v.x);
          s.Serialise(v.y);
          s.Serialise(v.z);
          InsertDataVectorN(k, v);
        }
      }
      m_default = false;
    } else {
      int count = GetDataCountN();
      s.Serialise(count);
      for (mlVector3D& v : m_elements) {
        s.Serialise(v.x);
        s.Serialise(v.y);
        s.Serialise(v.z);
      }
    }
  }
  s.TextNewLine();
}

// --- spline

tjSplineData::tjSplineData() : m_extraCount(0) { m_kind = tjDataKind_Spline; }
tjSplineData::~tjSplineData() {}

void tjSplineData::CheckIndex(int index, const char* operation) const {
  CheckArrayIndex(index, static_cast<int>(m_keys.size()), operation, m_label);
}

// AddData and SetSceneNodeName both clear the default flag on the copy, so the flag is set after
// them.
tjData* tjSplineData::Clone(bool copyDictionaryInformation) {
  tjSplineData* copy = new tjSplineData;
  CloneData(*copy, copyDictionaryInformation);
  for (const Key& k : m_keys) {
    copy->AddData(k.key, k.object);
    copy->m_keys.back().id = k.id;  // unresolved keys keep their id
  }
  zorString name = m_sceneNodeName;
  copy->SetSceneNodeName(name);
  copy->m_extraCount = m_extraCount;
  copy->m_extra = m_extra;
  copy->m_default = m_default;
  return copy;
}

void tjSplineData::SetDataN(int index, tjObject* object) {
  CheckIndex(index, "tjSplineData::SetDataN");
  m_keys[index].object = object;
  m_keys[index].id = object ? object->GetId() : 0;
}

void tjSplineData::GetDataN(int index, tjObject** out) {
  CheckIndex(index, "tjSplineData::GetDataN");
  *out = m_keys[index].object;
}

void tjSplineData::GetDataN(int index, float& key, tjObject** object) {
  CheckIndex(index, "tjSplineData::GetDataN");
  key = m_keys[index].key;
  *object = m_keys[index].object;
}

unsigned short tjSplineData::GetKeyId(int index) const {
  CheckIndex(index, "tjSplineData::GetKeyId");
  return m_keys[index].id;
}

void tjSplineData::GetDataCount(int& out) { out = static_cast<int>(m_keys.size()); }

// Appends without sorting and accepts a key value already present. Indices follow the order of
// adding; sorting happens only in the written data.
void tjSplineData::AddData(float key, tjObject* object) {
  const Key k = {key, object, static_cast<unsigned short>(object ? object->GetId() : 0)};
  m_keys.push_back(k);
  m_default = false;
}

void tjSplineData::RemoveDataN(int index) {
  CheckIndex(index, "tjSplineData::RemoveDataN");
  m_keys.erase(m_keys.begin() + index);
  m_default = false;
}

// Removes every key whose value is exactly equal, with no tolerance. After an erase the next key
// moves into slot i, so i advances only when nothing was removed.
void tjSplineData::RemoveData(float key) {
  m_default = false;
  for (size_t i = 0; i < m_keys.size();) {
    if (m_keys[i].key == key)
      m_keys.erase(m_keys.begin() + static_cast<long>(i));
    else
      ++i;
  }
}

// Passing null removes the keys without an object, including those read but not yet resolved. The
// default flag is cleared even when nothing matches.
void tjSplineData::RemoveData(tjObject* object) {
  m_default = false;
  for (size_t i = 0; i < m_keys.size();) {
    if (m_keys[i].object == object)
      m_keys.erase(m_keys.begin() + static_cast<long>(i));
    else
      ++i;
  }
}

void tjSplineData::SetSceneNodeName(zorString& name) {
  m_sceneNodeName = name;
  m_default = false;
}

// Unlike the arrays, a spline stores its scene node name here and has no placeholder count.
void tjSplineData::SerialiseDictionaryData(bqSerialiser& s) {
  if (s.IsOutput()) WriteArrayKindWord(s, s_SplineString);
  tjData::SerialiseDictionaryData(s);
  s.StringData(m_sceneNodeName);
  DictionaryInfo()->Serialise(s);
  s.TextNewLine();
}

void tjSplineData::SerialiseDatabaseData(bqSerialiser& s) {
  tjData::SerialiseDatabaseData(s);
  // A default spline stores no keys, name or extra values, only the line end.
  if (m_default) {
    s.TextNewLine();
    return;
  }
  if (s.IsInput()) {
    int count = 0;
    s.Serialise(count);
    // A key takes 6 bytes in the binary form: a 4-byte float and a 2-byte id.
    if (!CheckCount(s, count, 6, "tjSplineData::SerialiseDatabaseData", m_label)) return;
    {
      for (int k = 0; k < count && s.Good(); ++k) {
        Key key = {0.0f, nullptr, 0};
        s.Serialise(key.key);
        s.Serialise(key.id);
        // Goes straight into the vector because AddData would derive the id from the object, which
        // is still null.
        m_keys.push_back(key);
      }
    }
    s.StringData(m_sceneNodeName);
    int extra = 0;
    s.Serialise(extra);
    m_extraCount = extra;
    // A count of 0 or less has no values after it; it is kept and written back as read.
    if (extra >= 1) {
      if (!CheckCount(s, extra, 4, "tjSplineData::SerialiseDatabaseData", m_label)) {
        // No values were read, so the count must not claim any.
        m_extraCount = 0;
        return;
      }
      m_extra.assign(static_cast<size_t>(extra), 0.0f);
      for (float& v : m_extra) s.Serialise(v);
    }
  } else {
    // Ascending keys; equal keys keep their order.
    std::vector<Key> sorted;
    // Sorts a copy and leaves m_keys as it is, so writing does not change which key an index
    // refers to. Keys added as 3, 1, 2 go out as 1, 2, 3.
    for (const Key& k : m_keys) {
      size_t at = 0;
      while (at < sorted.size() && !(sorted[at].key > k.key)) ++at;
      sorted.insert(sorted.begin() + static_cast<long>(at), k);
    }
    int count = static_cast<int>(sorted.size());
    s.Serialise(count);
    for (Key& k : sorted) {
      // Taken from the object as in the link array, so unresolved keys must be resolved before
      // writing.
      unsigned short id = k.object ? k.object->GetId() : 0;
      s.Serialise(k.key);
      s.Serialise(id);
    }
    s.StringData(m_sceneNodeName);
    int extra = m_extraCount;
    s.Serialise(extra);
    for (int i = 0; i < extra && i < static_cast<int>(m_extra.size()); ++i) s.Serialise(m_extra[i]);
  }
  s.TextNewLine();
}

// Needs the database's objects loaded first; key values and ids are left as they were.
void tjSplineData::Resolve(const tjDatabase& database) {
  for (Key& k : m_keys) {
    const unsigned int id = k.id;
    k.object = database.GetObject(id);
  }
}
