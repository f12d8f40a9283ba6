#pragma once
// The racing engine's view of a participant: who controls it, from which
// port, in which car, under which id. Ids index one global table so an id
// kept in standings, pit plans or replays leads back to the entrant.
#include <cstdint>
#include <vector>

class bqSerialiser;
class reCar;

class reEntrant {
 public:
  enum Type : int32_t {
    Type_Player = 0,
    Type_AI = 1,
    Type_LinkSlave = 2,
    Type_Ghost = 3,
    Type_Unset = 4,
  };
  static const int32_t c_typeCount = 5;

  reEntrant();
  reEntrant(Type type, int32_t inputPort);
  // The copy keeps the id but is not entered in the table.
  reEntrant(const reEntrant& o);
  // Type, port and car; the id stays.
  reEntrant& operator=(const reEntrant& o);
  // A destroyed entrant leaves no stale entry behind in the id table.
  virtual ~reEntrant();

  virtual bool Validate() { return true; }

  // Only the types are compared.
  bool operator==(const reEntrant& o) const { return m_type == o.m_type; }

  Type GetType() const { return m_type; }
  void SetType(Type type) { m_type = type; }
  int32_t GetInputPortID() const { return m_inputPortID; }
  void SetInputPortID(int32_t port) { m_inputPortID = port; }
  reCar* GetCar() const { return m_car; }
  void SetCar(reCar* car) { m_car = car; }
  int32_t GetID() const { return m_id; }

  void SetID(int32_t id);
  void ReleaseID();

  // The "reEntrant" block: "Version" (1; any value read is accepted),
  // "Type" and "InputPortID". A type read outside 0-4 is fatal.
  bool Serialise(bqSerialiser& s);

  static void SetMaxID(int32_t n);
  // The entrant of an id, or null (also for ids outside the table).
  static reEntrant* GetEntrantByID(int32_t id);
  static int32_t GetMaxID() { return static_cast<int32_t>(s_idList.size()); }

  static std::vector<reEntrant*> s_idList;

 private:
  Type m_type;
  int32_t m_inputPortID;
  reCar* m_car;
  int32_t m_id;
};
