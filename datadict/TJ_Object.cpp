#include "datadict/TJ_Object.h"

#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_DataFactory.h"
#include "datadict/TJ_Dictionary.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

tjObject::tjObject() : m_parent(nullptr), m_id(0), m_cursor(m_items.end()) {}

tjObject::~tjObject() {
  for (auto& entry : m_items) delete entry.second;
  m_items.clear();
  // The chain is released one object at a time rather than recursively.
  tjObject* p = m_parent;
  m_parent = nullptr;
  while (p) {
    tjObject* next = p->m_parent;
    p->m_parent = nullptr;
    delete p;
    p = next;
  }
}

void tjObject::SetParent(tjObject* parent) {
  if (!parent) {
    m_parent = nullptr;
    return;
  }
  int count = 0;
  for (const tjObject* q = parent; q; q = q->m_parent) {
    if (q == this || count == c_maxParentChain) return;
    ++count;
  }
  m_parent = parent;
}

tjData* tjObject::GetData(const zorString& label) const {
  for (const tjObject* o = this; o; o = o->m_parent) {
    const auto it = o->m_items.find(label);
    if (it != o->m_items.end()) return it->second;
  }
  return nullptr;
}

void tjObject::SetData(tjData* data) {
  if (!data) return;
  auto it = m_items.find(data->GetLabel());
  if (it == m_items.end()) {
    m_items.emplace(data->GetLabel(), data);
    return;
  }
  if (it->second != data) delete it->second;
  it->second = data;
}

tjData* tjObject::GetFirstData() {
  m_cursor = m_items.begin();
  return m_cursor == m_items.end() ? nullptr : m_cursor->second;
}

tjData* tjObject::GetNextData() {
  if (m_cursor == m_items.end()) return nullptr;
  ++m_cursor;
  return m_cursor == m_items.end() ? nullptr : m_cursor->second;
}

tjObject* tjObject::Clone(unsigned int flags) {
  const bool copyInfo = (flags & c_cloneDictionaryInfo) != 0;
  tjObject* copy = new tjObject;
  if (m_parent) {
    if (flags & c_cloneFlatten) {
      // Nearest ancestor first, so a farther ancestor's item replaces a
      // nearer one's of the same label: stored data relies on this order.
      for (tjObject* a = m_parent; a; a = a->m_parent)
        for (auto& entry : a->m_items) copy->SetData(entry.second->Clone(copyInfo));
    } else if (!(flags & c_cloneNoParent)) {
      copy->m_parent = m_parent->Clone(flags);
    }
  }
  copy->m_id = m_id;
  copy->m_typeName = m_typeName;
  for (auto& entry : m_items) copy->SetData(entry.second->Clone(copyInfo));
  return copy;
}

void tjObject::Resolve(const tjDatabase& database) {
  for (auto& entry : m_items) entry.second->Resolve(database);
}

void tjObject::SerialiseDatabaseData(bqSerialiser& s, tjDatabase::FileDictionaryObject* entry, bool asBlock,
                                     bool flatten) {
  if (asBlock) {
    s.BeginBlock(m_typeName);
    s.TextLabel("ObjectId:");
    s.Serialise(m_id);
    s.TextNewLine();
  }
  if (entry) {
    if (m_parent && entry->m_base)
      m_parent->SerialiseDatabaseData(s, entry->m_base, false, false);
    else if (flatten && entry->m_base)
      SerialiseDatabaseData(s, entry->m_base, false, true);

    for (const zorString& field : entry->m_fieldNames) {
      if (!s.Good()) break;
      const auto it = m_items.find(field);
      if (it != m_items.end()) {
        it->second->SerialiseDatabaseData(s);
      } else if (s.IsInput()) {
        if (s.IsBinary())
          zorFATAL("[Trumel] tjObject::SerialiseDatabaseData: Unable to recover from data %s not existing in "
                   "dictionary for object %s in binary format... Try resaving this database from a text version\n",
                   field.c_str(), m_typeName.c_str());
        // Text: the field's line is passed over.
        char c = 0;
        do {
          c = 0;
          s.SerialiseData(&c, 1);
        } while (s.Good() && c != '\n');
      }
    }
  }
  if (asBlock) s.EndBlock();
}

void tjObject::SerialiseDictionaryData(bqSerialiser& s, tjDictionary* dictionary) {
  if (s.IsOutput()) {
    s.BeginBlock(m_typeName);
    if (m_parent) {
      zorString base = ":" + m_parent->GetTypeName();
      s.Word(base);
      s.TextNewLine();
    }
    for (auto& entry : m_items) entry.second->SerialiseDictionaryData(s);
    s.EndBlock();
    return;
  }

  m_typeName = s.PeekBlockType();
  s.BeginBlock(m_typeName);
  // An empty block has no first word to look at.
  if (s.Good() && !s.BlockEnded()) {
    const int position = s.Tell();
    zorString word;
    s.Word(word);
    if (!word.empty() && word[0] == ':') {
      const zorString base = word.substr(1);
      tjObject* parent = dictionary ? dictionary->GetObject(base) : nullptr;
      if (!parent) parent = tjDictionaryManager::GetObject(base);
      // Copies and reads walk the type chain recursively: one longer than an
      // object's parent chain may be is damage, and fails the read.
      int depth = 0;
      for (const tjObject* p = parent; p; p = p->m_parent) ++depth;
      if (depth > c_maxParentChain) {
        zorTraceOutput("[Trumel] tjObject::SerialiseDictionaryData(): type \"%s\" has more than %d bases\n",
                       m_typeName.c_str(), c_maxParentChain);
        tjDatabase::NoteDamagedData();
        parent = nullptr;
      }
      m_parent = parent;
    } else {
      s.Seek(position);
    }
  }
  while (s.Good() && !s.BlockEnded()) {
    zorString kind;
    s.Word(kind);
    if (tjData* data = tjDataFactory<tjData>::Create(kind)) {
      data->SerialiseDictionaryData(s);
      SetData(data);
    }
  }
  s.EndBlock();
}
