#include <cstdio>

#include "platform/ee/ee_kernel.h"
#include "platform/sock/pf_sock.h"
#include "race/RE_LinkControllers.h"
#include "race/RE_LinkRaceManager.h"
#include "race/RE_LinkSystem.h"
#include "race/WK_Socket.h"
#include "tools/z8tool/z8_racelink.h"

namespace {
// A minute of frames for the other console to start and answer.
const long c_raceLinkSearchFrames = 3000;
}  // namespace

bool z8RaceLink::Requested() { return sockOptionsConfig().transport != SOCK_TRANSPORT_NONE; }

z8RaceLink::z8RaceLink()
    : m_link(nullptr), m_channel(nullptr), m_cars(nullptr), m_race(nullptr), m_searchFrames(0), m_gaveUp(false),
      m_started(false) {}

z8RaceLink::~z8RaceLink() {
  delete m_race;
  delete m_link;
  delete m_channel;
  delete m_cars;
  if (m_started) sockStop();
}

bool z8RaceLink::Open() {
  // Under the virtual clock a wait for the peer's packet passes at once: the
  // other process could never answer in time.
  if (sockOptionsConfig().transport == SOCK_TRANSPORT_UDP && eeFieldClockMode() != EE_CLOCK_REAL) {
    std::fprintf(stderr, "race: a linked race over udp needs --clock real\n");
    return false;
  }
  if (!sockStartFromOptions() || sockCurrentTransport() == SOCK_TRANSPORT_NONE) {
    std::fprintf(stderr, "race: the link service did not start\n");
    return false;
  }
  m_started = true;
  if (!wkSystem::Bind()) {
    std::fprintf(stderr, "race: the socket service does not answer\n");
    return false;
  }
  m_link = new reLinkSystem();
  m_channel = new reLinkControllerChannel();
  m_cars = new reLinkRaceCars();
  m_race = new reLinkRaceManager(m_cars);
  return true;
}

bool z8RaceLink::LocalFirst() const {
  const SockAddress local = sockLocalAddress(), peer = sockPeerAddress();
  return wkAddress{peer.ip, peer.port} > wkAddress{local.ip, local.port};
}

void z8RaceLink::AddCars(reCar* local, reCar* remote) {
  m_race->AddSourceCar(local);
  m_race->AddTargetCar(remote);
}

bool z8RaceLink::Receive() {
  if (m_gaveUp) return false;
  // A frame's field, as the frame loop waits for it; the link's own waits
  // are on top while it expects the other console's packet.
  const uint32_t field = eeFieldCount();
  while (eeFieldCount() == field) eeWaitHook("z8tool race frame");
  eeWaitDone();
  m_race->Receive();
  if (m_race->GetExchangeState() == reLinkRaceManager::Exchange_NotStarted && !m_race->IsPeerLost() &&
      ++m_searchFrames >= c_raceLinkSearchFrames) {
    std::fprintf(stderr, "race: no other console answered on the link\n");
    m_gaveUp = true;
    return false;
  }
  return m_race->AllowSimulate();
}

void z8RaceLink::Send() {
  if (!m_gaveUp) m_race->Send();
}

void z8RaceLink::PrintState(long frame) const {
  std::printf("%ld link state=%d sync=%d\n", frame, int(m_link->GetState()), m_race->IsSynchronised() ? 1 : 0);
}
