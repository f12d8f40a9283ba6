/*
 * Keeps a table that leads from an id to its entrant, and reads or writes an entrant's type and
 * port. SetID enters the entrant in s_idList, GetEntrantByID looks it up, and ReleaseID or the
 * destructor clears the slot if it still points to that entrant. The table owns nothing.
 */
#include "race/RE_Entrant.h"

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

std::vector<reEntrant*> reEntrant::s_idList;

reEntrant::reEntrant() : m_type(Type_Unset), m_inputPortID(-1), m_car(nullptr), m_id(-1) {}

reEntrant::reEntrant(Type type, int32_t inputPort) : m_type(type), m_inputPortID(inputPort), m_car(nullptr), m_id(-1) {}

reEntrant::reEntrant(const reEntrant& o) : m_type(o.m_type), m_inputPortID(o.m_inputPortID), m_car(o.m_car), m_id(o.m_id) {}

// m_id is not copied, since the slot of this entrant's own id still points here.
reEntrant& reEntrant::operator=(const reEntrant& o) {
  m_type = o.m_type;
  m_inputPortID = o.m_inputPortID;
  m_car = o.m_car;
  return *this;
}

reEntrant::~reEntrant() {
  // A copy carries the same id without holding the slot; the test against this keeps a dying copy
  // from erasing the original's entry.
  if (m_id >= 0 && static_cast<size_t>(m_id) < s_idList.size() && s_idList[static_cast<size_t>(m_id)] == this)
    s_idList[static_cast<size_t>(m_id)] = nullptr;
}

void reEntrant::SetMaxID(int32_t n) {
  if (n > 0 && static_cast<size_t>(n) > s_idList.size()) s_idList.resize(static_cast<size_t>(n), nullptr);
}

reEntrant* reEntrant::GetEntrantByID(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= s_idList.size()) return nullptr;
  return s_idList[static_cast<size_t>(id)];
}

void reEntrant::SetID(int32_t id) {
  m_id = id;
  if (id < 0) return;
  // Callers size the table first; an id beyond it grows the table rather
  // than writing past it.
  SetMaxID(id + 1);
  // SetID(5) on an empty table gives six slots, 0 to 4 null. A slot already taken passes to the
  // newcomer.
  s_idList[static_cast<size_t>(id)] = this;
}

void reEntrant::ReleaseID() {
  if (m_id == -1) return;
  if (m_id >= 0 && static_cast<size_t>(m_id) < s_idList.size() && s_idList[static_cast<size_t>(m_id)] == this)
    s_idList[static_cast<size_t>(m_id)] = nullptr;
  m_id = -1;
}

bool reEntrant::Serialise(bqSerialiser& s) {
  s.BeginBlock("reEntrant");
  int version = 1;
  qlSerialise(s, version, "Version");
  // Read into a plain int, so a bad value is tested before it becomes a Type.
  int type = m_type;
  qlSerialise(s, type, "Type");
  if (s.IsInput()) {
    // Replays and development files feed this: a type without a meaning
    // would index the per-type tables out of range.
    if (type < 0 || type >= c_typeCount) zorFATAL("reEntrant::Serialise -- entrant type %d out of range\n", type);
    m_type = static_cast<Type>(type);
  }
  int port = m_inputPortID;
  qlSerialise(s, port, "InputPortID");
  m_inputPortID = port;
  s.EndBlock();
  return true;
}
