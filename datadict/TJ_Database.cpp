#include "datadict/TJ_Database.h"

#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Object.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

int32_t g_lastTrumelErrorType = 0;
int tjDatabase::s_damagedData = 0;

tjDatabase::tjDatabase() : m_cursor(m_objects.end()) {}

tjDatabase::~tjDatabase() {
  DestroyObjects();
  ReleaseFileDictionary();
}

void tjDatabase::DestroyObjects() {
  for (auto& entry : m_objects) delete entry.second;
  m_objects.clear();
  m_cursor = m_objects.end();
}

void tjDatabase::ReleaseFileDictionary() {
  for (FileDictionaryObject* entry : m_fileDictionaryEntries) delete entry;
  m_fileDictionaryEntries.clear();
  m_fileDictionary.clear();
}

bool tjDatabase::Open(const zorString& name, bool flatten) {
  zorString path = bqDirectory::Simplify(name);
  if (!path.empty()) path.erase(path.size() - 1);  // the "/" that Simplify appends

  zorString file = path;
  bool pushed = false;
  const size_t slash = path.rfind('/');
  if (slash != zorString::npos) {
    bqDirectory::Push(path.substr(0, slash + 1));
    pushed = true;
    file = path.substr(slash + 1);
  }
  const size_t dot = path.rfind('.');
  const zorString extension = dot == zorString::npos ? zorString() : path.substr(dot);

  bqInputStream* stream = nullptr;
  if (zorStringCompareNoCase(extension.c_str(), ".tdb") == 0) {
    stream = new bqTextFileInputStream(file);
  } else if (zorStringCompareNoCase(extension.c_str(), ".bdb") == 0) {
    stream = new bqBinaryFileInputStream(file);
  } else {
    if (pushed) bqDirectory::Pop();
    g_lastTrumelErrorType = 1;
    return false;
  }
  if (!stream->Good()) {
    if (pushed) bqDirectory::Pop();
    delete stream;
    g_lastTrumelErrorType = 2;
    return false;
  }

  bqSerialiser* serialiser = new bqSerialiser(*stream);
  bool ok = SerialiseDictionaryInformation(*serialiser);
  if (ok) {
    const int damaged = s_damagedData;
    SerialiseData(*serialiser, flatten);
    Close();
    // A file that ends early or is damaged inside is not a database read.
    if (!serialiser->Good() || s_damagedData != damaged) {
      zorTraceOutput("[Trumel] tjDatabase::Open(): \"%s\" is damaged or truncated\n", name.c_str());
      DestroyObjects();
      g_lastTrumelErrorType = 2;
      ok = false;
    } else {
      g_lastTrumelErrorType = 0;
    }
  }
  if (pushed) bqDirectory::Pop();
  delete serialiser;
  delete stream;
  return ok;
}

bool tjDatabase::SerialiseDictionaryInformation(bqSerialiser& s) {
  if (s.IsOutput()) {
    unsigned int version = c_version;
    s.Serialise(version);
    s.TextNewLine();
    s.BeginBlock("IncludedFiles");
    s.EndBlock();
    s.TextNewLine();
    s.BeginBlock("FileDictionary");
    s.EndBlock();
    return true;
  }

  unsigned int version = 0;
  s.Serialise(version);
  s.TextNewLine();
  if (version == 0 || version > c_version) {
    g_lastTrumelErrorType = 3;
    return false;
  }

  m_includedFiles.clear();
  s.BeginBlock("IncludedFiles");
  while (s.Good() && !s.BlockEnded()) {
    zorString name;
    s.StringData(name);
    s.TextNewLine();
    m_includedFiles.push_back(name);
    if (!tjDictionaryManager::LoadDictionary(name)) return false;
  }
  s.EndBlock();
  s.TextNewLine();

  ReleaseFileDictionary();
  const int damaged = s_damagedData;
  s.BeginBlock("FileDictionary");
  while (s.Good() && !s.BlockEnded()) {
    const zorString type = s.PeekBlockType();
    s.BeginBlock(type);
    FileDictionaryObject* entry = new FileDictionaryObject;
    m_fileDictionaryEntries.push_back(entry);
    bool first = true;
    while (s.Good() && !s.BlockEnded()) {
      zorString field;
      s.StringData(field);
      if (first && !field.empty() && field[0] == ':') {
        // The base is looked up before this entry is stored, so a type can
        // never be its own base.
        const auto base = m_fileDictionary.find(field.substr(1));
        int depth = 0;
        if (base != m_fileDictionary.end())
          for (const FileDictionaryObject* e = base->second; e; e = e->m_base) ++depth;
        if (depth > tjObject::c_maxParentChain) {
          // Instances are read recursively along this chain: damage, not data.
          zorTraceOutput("[Trumel] tjDatabase: type \"%s\" has more than %d bases\n", type.c_str(),
                         tjObject::c_maxParentChain);
          NoteDamagedData();
        } else if (base != m_fileDictionary.end())
          entry->m_base = base->second;
        else
          zorTraceOutput("[Trumel] tjDatabase: base type \"%s\" of \"%s\" is not listed before it\n",
                         field.c_str() + 1, type.c_str());
      } else {
        entry->m_fieldNames.push_back(field);
      }
      first = false;
    }
    m_fileDictionary[type] = entry;
    s.EndBlock();
  }
  s.EndBlock();
  if (!s.Good() || s_damagedData != damaged) {
    ReleaseFileDictionary();
    g_lastTrumelErrorType = 2;
    return false;
  }
  g_lastTrumelErrorType = 0;
  return true;
}

void tjDatabase::SerialiseData(bqSerialiser& s, bool flatten) {
  if (s.IsOutput()) {
    s.BeginBlock("Instances");
    s.EndBlock();
    return;
  }

  s.BeginBlock("Instances");
  while (s.Good() && !s.BlockEnded()) {
    const zorString type = s.PeekBlockType();
    tjObject* object = tjDictionaryManager::GetObject(type);
    const auto entry = m_fileDictionary.find(type);
    if (!object || entry == m_fileDictionary.end()) {
      zorTraceOutput("[Trumel] tjDatabase: instance of type \"%s\" skipped: %s\n", type.c_str(),
                     object ? "the file dictionary does not list it" : "no loaded dictionary declares it");
      s.SkipBlock();
      continue;
    }
    tjObject* instance = object->Clone(flatten ? static_cast<unsigned int>(tjObject::c_cloneFlatten) : 0u);
    instance->SerialiseDatabaseData(s, entry->second, true, flatten);
    AddObject(instance);
  }
  // Links may point forwards and backwards: resolve once all are read.
  for (auto& o : m_objects) o.second->Resolve(*this);
  s.EndBlock();
  ReleaseFileDictionary();
}

void tjDatabase::AddObject(tjObject* object) {
  const uint32_t id = object->GetId();
  auto it = m_objects.find(id);
  if (it == m_objects.end()) {
    m_objects.emplace(id, object);
    return;
  }
  if (it->second != object) delete it->second;
  it->second = object;
}

tjObject* tjDatabase::GetObject(const unsigned int& id) const {
  const auto it = m_objects.find(id);
  return it == m_objects.end() ? nullptr : it->second;
}

tjObject* tjDatabase::GetFirstObject() {
  m_cursor = m_objects.begin();
  return m_cursor == m_objects.end() ? nullptr : m_cursor->second;
}

tjObject* tjDatabase::GetNextObject() {
  if (m_cursor == m_objects.end()) return nullptr;
  ++m_cursor;
  return m_cursor == m_objects.end() ? nullptr : m_cursor->second;
}

void tjDatabase::RemoveAllObjects() {
  m_objects.clear();
  m_cursor = m_objects.end();
}
