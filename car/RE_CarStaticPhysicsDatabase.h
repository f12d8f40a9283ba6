#pragma once
// Every handling file, read once at start-up and kept in internal units;
// cars take private copies by name (any letter case), scaled by their team's
// differences when the game runs with team data.
#include <cstdint>
#include <list>
#include <map>

#include "foundation/ZOR_String.h"

class bqSerialiser;
class reCarStaticData;

struct reCarPhysicsInfo {
  zorString name;
  zorString directory;
};

class reCarStaticDataDifferences {
 public:
  reCarStaticDataDifferences();
  reCarStaticDataDifferences(const reCarStaticDataDifferences&) = default;
  reCarStaticDataDifferences& operator=(const reCarStaticDataDifferences&) = default;
  // The nine scales (the version is the file's head line).
  void Serialise(bqSerialiser& s);

  int32_t version;
  float maxTorqueScale;
  float maxBrakeForceScale;
  float bodyDragScale;
  float bodyLiftScale;
  float fuelTankCapacityScale;
  float fuelEfficiencyScale;
  float launchEffectScale;
  float gripFrontScale;
  float gripRearScale;
};

// ASCII letters only: the names are ASCII.
bool reEqualNoCase(const char* a, const char* b);

class reCarStaticPhysicsDatabase {
 public:
  typedef std::map<zorString, reCarStaticData*> RecordMap;
  typedef std::map<zorString, reCarStaticDataDifferences> DifferenceMap;

  reCarStaticPhysicsDatabase();
  ~reCarStaticPhysicsDatabase();

  bool LoadAllCarStaticData(const std::list<reCarPhysicsInfo>& cars);
  bool GetPhysicsFileName(const zorString& carFile, zorString& physicsName);
  // A car file (mode 0): the label "physicsName" and the handling file's name.
  static void SerialiseCarFile(bqSerialiser& s, zorString& physicsName);
  bool IsStaticDataInDatabase(const char* key) const;
  reCarStaticData* GetReferenceToCarStaticData(const char* name);
  bool GetCarStaticData(const char* name, reCarStaticData* destination);
  void UnloadAllCarStaticData();
  void LoadDifferences(const zorString& file);
  const reCarStaticDataDifferences* GetDifferences(const zorString& team) const;
  bool ApplyDifferences(const zorString& team, reCarStaticData* data);
  // The team-difference file as LoadDifferences reads it.
  static void SerialiseDifferences(bqSerialiser& s, int32_t* version, DifferenceMap* differences);

  void SetMode(int mode) { m_mode = mode; }
  int GetMode() const { return m_mode; }
  const RecordMap& Records() const { return m_records; }
  const DifferenceMap& Differences() const { return m_differences; }

  static reCarStaticPhysicsDatabase* s_instance;

 private:
  RecordMap m_records;
  std::map<zorString, zorString> m_physicsNames;
  int32_t m_mode;
  DifferenceMap m_differences;
};
