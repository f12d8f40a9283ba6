#pragma once
// What an engine sounds like: per engine type, the names of the in-game
// tones a model plays and the length of its accelerator smoothing, read from
// "\Sounds\Cars\EngineNN.txt". One record per type, kept by the database.
#include "foundation/ZOR_String.h"

class bqSerialiser;

// One of twelve engine sounds; the team id of the season names it.
typedef int soEngineType;

class soEngineSoundData {
 public:
  static constexpr int c_channelCount = 19;
  static const char* const c_undefinedType;     // "Error: Engine type undefined!"
  static const char* const c_undefinedChannel;  // "Error: Channel tone name undefined!"

  soEngineSoundData();

  // False when the file cannot be opened; a field the file lacks keeps its default.
  bool Load(const char* path);
  // Reads or writes the record; true.
  bool Serialise(bqSerialiser& s);

  int m_version;
  zorString m_engineType;
  zorString m_channels[c_channelCount];  // Channel1 .. Channel19
  int m_dampingBufferSize;
  // The file Load read, for messages; not part of the record.
  zorString m_fileName;

  // Channel n, 1-based as the file names them.
  const zorString& Channel(int n) const { return m_channels[n - 1]; }
};

class soEngineSoundDatabase {
 public:
  static constexpr int c_typeCount = 12;

  // The constructor registers the new database as the instance.
  soEngineSoundDatabase();
  ~soEngineSoundDatabase();
  static soEngineSoundDatabase* GetInstance();
  static soEngineSoundDatabase* s_instance;

  // Null when not loaded or outside 0..11.
  soEngineSoundData* GetSoundData(soEngineType type) const;
  void LoadAllEngineSoundStaticData();
  void LoadSoundData(soEngineType type);
  // "\Sounds\Cars\Engine01.txt" for type 0 ... "Engine12.txt" for 11.
  static zorString FileName(soEngineType type);

 private:
  soEngineSoundDatabase(const soEngineSoundDatabase&) = delete;
  soEngineSoundDatabase& operator=(const soEngineSoundDatabase&) = delete;
  soEngineSoundData* m_data[c_typeCount];
};
