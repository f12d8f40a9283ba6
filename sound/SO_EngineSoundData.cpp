/*
 * Reads the tone names and settings of each engine type from a text file of nested blocks and
 * keeps them in a single database. Load opens the file and passes it to Serialise, whose helpers
 * work in both directions and leave a field at its default when the input lacks it. The database
 * makes itself on first request but reads nothing then: until LoadAllEngineSoundStaticData or
 * LoadSoundData has run, GetSoundData returns null.
 */
#include "sound/SO_EngineSoundData.h"

#include <cstdio>

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

const char* const soEngineSoundData::c_undefinedType = "Error: Engine type undefined!";
const char* const soEngineSoundData::c_undefinedChannel = "Error: Channel tone name undefined!";

soEngineSoundData::soEngineSoundData() : m_version(0), m_engineType(c_undefinedType), m_dampingBufferSize(0) {
  for (int i = 0; i < c_channelCount; ++i) m_channels[i] = i < 17 ? c_undefinedChannel : "";
}

// False means that the file or its serialiser could not be opened. A file without the expected
// blocks still gives true, with the defaults kept. The name is stored even on failure.
bool soEngineSoundData::Load(const char* path) {
  bqTextFileInputStream stream;
  m_fileName = path ? path : "";
  if (!stream.Open(m_fileName) || !stream.Good()) return false;
  bqSerialiser s(stream);
  if (!s.Good()) {
    stream.Close();
    return false;
  }
  if (!Serialise(s)) zorFATAL("Failed to create serialiser!");
  stream.Close();
  return true;
}

namespace {
// On input a field is read only while its block has more: a file that stops
// early leaves the remaining fields at their defaults.
bool soEsdMore(bqSerialiser& s) { return !s.IsInput() || (s.Good() && !s.BlockEnded()); }

// On input the type is only peeked at, so a block of another name is not entered. Call EndBlock
// only after a true result.
bool soEsdBlock(bqSerialiser& s, const char* name) {
  if (s.IsInput() && (!soEsdMore(s) || s.PeekBlockType() != name)) return false;
  s.BeginBlock(name);
  return true;
}

void soEsdInt(bqSerialiser& s, const char* label, int& v) {
  if (!soEsdMore(s)) return;
  s.TextLabel(label);
  // Read into a copy, so that a failed read cannot spoil the value already in v.
  int read = v;
  s.Serialise(read);
  if (s.Good()) v = read;
  s.TextNewLine();
}

void soEsdString(bqSerialiser& s, const char* label, zorString& v) {
  if (!soEsdMore(s)) return;
  s.TextLabel(label);
  zorString read = v;
  s.StringData(read);
  if (s.Good()) v = read;
  s.TextNewLine();
}
}  // namespace

// The order of the calls is the order of the fields in the file, for reading and writing alike, so
// a new field must take the same place in both.
bool soEngineSoundData::Serialise(bqSerialiser& s) {
  if (!soEsdBlock(s, "EngineSoundData")) return true;
  soEsdInt(s, "Version", m_version);
  soEsdString(s, "EngineType", m_engineType);
  if (soEsdBlock(s, "SoundNodes")) {
    for (int i = 0; i < c_channelCount; ++i) {
      char label[16];
      // Labels count from 1: m_channels[0] is "Channel1". The buffer has room for eight digits
      // after the word.
      std::snprintf(label, sizeof label, "Channel%d", i + 1);
      soEsdString(s, label, m_channels[i]);
    }
    s.EndBlock();
  }
  if (soEsdBlock(s, "SoundData")) {
    soEsdInt(s, "DampingBufferSize", m_dampingBufferSize);
    s.EndBlock();
  }
  s.EndBlock();
  return true;
}

// --- Database --------------------------------------------------------------------------

soEngineSoundDatabase* soEngineSoundDatabase::s_instance = nullptr;

soEngineSoundDatabase::soEngineSoundDatabase() {
  for (soEngineSoundData*& d : m_data) d = nullptr;
  // Registering here is what lets GetInstance discard the result of new.
  s_instance = this;
}

soEngineSoundDatabase::~soEngineSoundDatabase() {
  for (soEngineSoundData*& d : m_data) {
    delete d;
    d = nullptr;
  }
  // A later database may have taken over s_instance, and its entry must survive this one's end.
  if (s_instance == this) s_instance = nullptr;
}

soEngineSoundDatabase* soEngineSoundDatabase::GetInstance() {
  if (!s_instance) new soEngineSoundDatabase();
  return s_instance;
}

// Null for a type out of range as well as for one not loaded yet.
soEngineSoundData* soEngineSoundDatabase::GetSoundData(soEngineType type) const {
  if (type < 0 || type >= c_typeCount) return nullptr;
  return m_data[type];
}

void soEngineSoundDatabase::LoadAllEngineSoundStaticData() {
  for (soEngineType t = 0; t < c_typeCount; ++t) LoadSoundData(t);
}

zorString soEngineSoundDatabase::FileName(soEngineType type) {
  char name[48];
  // Files are numbered from 1 with two digits: type 0 reads Engine01.txt and type 9 reads
  // Engine10.txt.
  std::snprintf(name, sizeof name, "\\Sounds\\Cars\\Engine%02d.txt", type + 1);
  return name;
}

void soEngineSoundDatabase::LoadSoundData(soEngineType t) {
  if (t < 0 || t >= c_typeCount) zorFATAL("Can't load sound group %d (soEngineSoundDatabase::LoadSoundData())", t);
  // Ends the life of pointers handed out earlier for this type. On a first load the entry is null,
  // which delete ignores.
  delete m_data[t];
  m_data[t] = new soEngineSoundData();
  const zorString name = FileName(t);
  // The record still serves: its tones are the undefined names, so nothing sounds.
  if (!m_data[t]->Load(name.c_str()))
    zorTraceOutput("soEngineSoundDatabase: no engine sound file %s, engine type %d keeps its defaults\n", name.c_str(), t);
}
