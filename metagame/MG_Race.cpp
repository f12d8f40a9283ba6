#include "metagame/MG_Race.h"

#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"

mgRace* mgRace::s_instance = nullptr;

mgRace::mgRace(Type type)
    : m_track(nullptr), m_enabled(true), m_index(-1), m_raceObject(nullptr), m_type(type), m_firstSessionID(0) {}

mgRace::mgRace(const mgRace& o)
    : m_key(o.m_key),
      m_track(o.m_track),
      m_enabled(o.m_enabled),
      m_index(o.m_index),
      m_raceObject(nullptr),
      m_type(o.m_type),
      m_firstSessionID(o.m_firstSessionID),
      m_firstSessionElapsedTime(o.m_firstSessionElapsedTime),
      m_scenarioFilename(o.m_scenarioFilename),
      m_rewardSet(o.m_rewardSet) {}

mgRace& mgRace::operator=(const mgRace& o) {
  if (this == &o) return *this;
  m_key = o.m_key;
  m_track = o.m_track;
  m_enabled = o.m_enabled;
  m_index = -1;
  m_type = o.m_type;
  m_firstSessionID = o.m_firstSessionID;
  m_firstSessionElapsedTime = o.m_firstSessionElapsedTime;
  m_scenarioFilename = o.m_scenarioFilename;
  m_rewardSet = o.m_rewardSet;
  return *this;
}

mgRace::~mgRace() {
  if (s_instance == this) s_instance = nullptr;
}

bool mgRace::SetTrack(mgTrack* track) {
  m_track = track;
  return true;
}

zorString mgRace::GetKey() const {
  if (!m_key.empty()) return m_key;
  return m_track ? m_track->GetAbbreviation() : zorString();
}

bool mgRace::Serialise(bqSerialiser& s) {
  s.BeginBlock("mgr");
  int version = 2;
  qlSerialise(s, version, "Version");
  zorString abbreviation = m_track ? m_track->GetAbbreviation() : zorString();
  qlSerialise(s, abbreviation, "Track");
  mgWorld* world = mgWorld::s_instance;
  m_track = world && !abbreviation.empty() ? world->GetTrack(abbreviation) : nullptr;
  qlSerialise(s, m_enabled, "Linked");
  int type = m_type;
  qlSerialise(s, type, "Type");
  m_type = static_cast<Type>(type);
  qlSerialise(s, m_firstSessionID, "FirstSessionID");
  s.TextLabel("FirstSessionElapsedTime");
  m_firstSessionElapsedTime.Serialise(s);
  s.TextNewLine();
  s.EndBlock();
  return true;
}
