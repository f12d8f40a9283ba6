#pragma once
// z8tool race over the link: the socket service from the host options, the
// link system, the link race and its cars. Each process is one console; the
// field holds both consoles' players, ordered by address word, so both ends
// build the same one.
#include <cstdint>

class reCar;
class reLinkSystem;
class reLinkRaceManager;
class reLinkRaceCars;
class reLinkControllerChannel;

class z8RaceLink {
 public:
  // Whether the host options ask for a link transport.
  static bool Requested();
  z8RaceLink();
  ~z8RaceLink();
  // Starts the service and the link; false (said on stderr) when it cannot.
  bool Open();
  // Whether this console's player comes before the other's in the field
  // (its address word is the lower).
  bool LocalFirst() const;
  void AddCars(reCar* local, reCar* remote);
  // Link Receive: true when the frame simulates. False for good once no
  // peer has connected within the search time (said on stderr).
  bool Receive();
  void Send();
  bool GaveUp() const { return m_gaveUp; }
  // "F link state=S sync=0|1"
  void PrintState(long frame) const;

 private:
  z8RaceLink(const z8RaceLink&) = delete;
  z8RaceLink& operator=(const z8RaceLink&) = delete;

  reLinkSystem* m_link;
  reLinkControllerChannel* m_channel;
  reLinkRaceCars* m_cars;
  reLinkRaceManager* m_race;
  long m_searchFrames;
  bool m_gaveUp;
  bool m_started;
};
