#include "datadict/TJ_Dictionary.h"

#include "datadict/TJ_Database.h"
#include "datadict/TJ_Object.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

std::vector<tjDictionary*> tjDictionaryManager::s_dictionaries;

namespace {

// Base names of the dictionaries being read right now, outermost first: two
// files that include each other would otherwise recurse without end.
std::vector<zorString>& DictionariesBeingRead() {
  static std::vector<zorString> s_reading;
  return s_reading;
}

bool SameBaseName(const zorString& a, const zorString& b) { return zorStringCompareNoCase(a.c_str(), b.c_str()) == 0; }

}  // namespace

// --- tjDictionary

tjDictionary::tjDictionary() : m_binary(true) {}

tjDictionary::~tjDictionary() {
  for (auto& entry : m_types) {
    entry.second->SetParentUnchecked(nullptr);
    delete entry.second;
  }
  for (tjObject* o : m_replaced) {
    o->SetParentUnchecked(nullptr);
    delete o;
  }
}

bool tjDictionary::Read(const zorString& name) {
  zorString directory;
  zorString file = name;
  const size_t slash = name.rfind('/');
  if (slash != zorString::npos) {
    directory = name.substr(0, slash + 1);
    file = name.substr(slash + 1);
  }
  bqDirectory::Push(directory);

  const size_t dot = name.rfind('.');
  const zorString extension = dot == zorString::npos ? zorString() : name.substr(dot);
  bqInputStream* stream = nullptr;
  if (zorStringCompareNoCase(extension.c_str(), ".tmd") == 0) {
    m_binary = false;
    stream = new bqTextFileInputStream(file);
  } else if (zorStringCompareNoCase(extension.c_str(), ".bmd") == 0) {
    m_binary = true;
    stream = new bqBinaryFileInputStream(file);
  } else {
    g_lastTrumelErrorType = 4;
    bqDirectory::Pop();
    return false;
  }
  if (!stream->Good()) {
    delete stream;
    g_lastTrumelErrorType = 5;
    bqDirectory::Pop();
    return false;
  }

  bqSerialiser* serialiser = new bqSerialiser(*stream);
  const bool result = SerialiseData(*serialiser);
  m_directory = bqDirectory::Get();
  const size_t fileDot = file.rfind('.');
  m_fileName = fileDot == zorString::npos ? file : file.substr(0, fileDot);
  bqDirectory::Pop();
  delete serialiser;
  delete stream;
  return result;
}

bool tjDictionary::SerialiseData(bqSerialiser& s) {
  if (s.IsOutput()) {
    unsigned int version = c_version;
    s.Serialise(version);
    s.TextNewLine();
    s.BeginBlock("IncludedFiles");
    s.EndBlock();
    s.TextNewLine();
    s.BeginBlock("Dictionary");
    s.EndBlock();
    return true;
  }

  unsigned int version = 0;
  s.Serialise(version);
  s.TextNewLine();
  if (version == 0 || version > c_version) {
    g_lastTrumelErrorType = 6;
    return false;
  }

  m_includedFiles.clear();
  s.BeginBlock("IncludedFiles");
  while (s.Good() && !s.BlockEnded()) {
    zorString name;
    s.StringData(name);
    s.TextNewLine();
    m_includedFiles.push_back(name);
    tjDictionaryManager::LoadDictionary(name);  // one that fails is passed over
  }
  s.EndBlock();
  s.TextNewLine();

  const int damaged = tjDatabase::DamagedDataCount();
  s.BeginBlock("Dictionary");
  while (s.Good() && !s.BlockEnded()) {
    tjObject* type = new tjObject;
    type->SerialiseDictionaryData(s, this);
    auto it = m_types.find(type->GetTypeName());
    if (it == m_types.end()) {
      m_types.emplace(type->GetTypeName(), type);
    } else {
      m_replaced.push_back(it->second);
      it->second = type;
    }
  }
  s.EndBlock();
  // A file that ends early or is damaged inside is not a dictionary read.
  if (!s.Good() || tjDatabase::DamagedDataCount() != damaged) {
    zorTraceOutput("[Trumel] tjDictionary: \"%s\" is damaged or truncated\n", s.FileName().c_str());
    g_lastTrumelErrorType = 5;
    return false;
  }
  return true;
}

tjObject* tjDictionary::GetObject(const zorString& type) const {
  const auto it = m_types.find(type);
  return it == m_types.end() ? nullptr : it->second;
}

// --- tjDictionaryManager

zorString tjDictionaryManager::BaseName(const zorString& name) {
  const size_t slash = name.rfind('/');
  zorString base = slash == zorString::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != zorString::npos) base.erase(dot);
  return base;
}

tjDictionary* tjDictionaryManager::LoadDictionary(const zorString& name) {
  if (tjDictionary* loaded = GetDictionary(name)) return loaded;

  const zorString base = BaseName(name);
  std::vector<zorString>& reading = DictionariesBeingRead();
  for (const zorString& other : reading) {
    if (SameBaseName(other, base)) {
      zorTraceOutput("[Trumel] tjDictionaryManager::LoadDictionary(): \"%s\" includes itself through \"%s\"\n",
                     name.c_str(), reading.back().c_str());
      g_lastTrumelErrorType = 5;
      return nullptr;
    }
  }

  reading.push_back(base);
  tjDictionary* dictionary = new tjDictionary;
  const bool ok = dictionary->Read(name);
  reading.pop_back();
  if (!ok) {
    delete dictionary;
    return nullptr;
  }
  AddDictionary(dictionary);
  return dictionary;
}

tjDictionary* tjDictionaryManager::GetDictionary(const zorString& name) {
  const zorString base = BaseName(name);
  for (tjDictionary* d : s_dictionaries)
    if (SameBaseName(d->GetFileName(), base)) return d;
  return nullptr;
}

void tjDictionaryManager::AddDictionary(tjDictionary* dictionary) {
  if (!dictionary) return;
  for (tjDictionary* d : s_dictionaries)
    if (d == dictionary) return;
  s_dictionaries.push_back(dictionary);
}

void tjDictionaryManager::RemoveDictionary(tjDictionary* dictionary) {
  for (size_t i = 0; i < s_dictionaries.size(); ++i) {
    if (s_dictionaries[i] == dictionary) {
      s_dictionaries.erase(s_dictionaries.begin() + static_cast<long>(i));
      delete dictionary;
      return;
    }
  }
}

void tjDictionaryManager::RemoveAllDictionaries() {
  std::vector<tjDictionary*> all;
  all.swap(s_dictionaries);
  for (tjDictionary* d : all) delete d;
}

tjDictionary* tjDictionaryManager::FindDictionary(tjObject* object) {
  if (!object) return nullptr;
  for (tjDictionary* d : s_dictionaries)
    if (d->GetObject(object->GetTypeName())) return d;
  return nullptr;
}

tjObject* tjDictionaryManager::GetObject(const zorString& type) {
  for (tjDictionary* d : s_dictionaries)
    if (tjObject* o = d->GetObject(type)) return o;
  return nullptr;
}

tjDictionary* tjDictionaryManager::GetFirstDictionary() {
  return s_dictionaries.empty() ? nullptr : s_dictionaries.front();
}

tjDictionary* tjDictionaryManager::GetNextDictionary(tjDictionary* dictionary) {
  for (size_t i = 0; i < s_dictionaries.size(); ++i)
    if (s_dictionaries[i] == dictionary) return i + 1 < s_dictionaries.size() ? s_dictionaries[i + 1] : nullptr;
  return nullptr;
}
