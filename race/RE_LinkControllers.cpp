/*
 * Moves the cars' packed input words between their controllers and the link. For a source car,
 * Update stores the fresh word aside, UseLatestControllerInputs makes it current, and
 * PutLinkControllerMessage writes the current one through the channel in s_instance. For a target
 * car, the race manager has already read the word from the packet, and SetTargetInputs replays it
 * to the controller through a temporary channel.
 */
#include "race/RE_LinkControllers.h"

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ZOR_Debug.h"
#include "race/RE_CarSync.h"
#include "race/RE_LinkSystem.h"

namespace {
reLinkSystem& Link() {
  reLinkSystem* link = reLinkSystem::GetInstance();
  if (!link) zorFATAL("reLinkControllerChannel -- no link system\n");
  return *link;
}

// A master's message read back from memory: the word a packet brought for a
// frame, handed to the target car's controller when that frame comes.
class reLinkStoredMessage : public reCarControllerLinkChannel {
 public:
  explicit reLinkStoredMessage(uint32_t word) : m_word(word) {}
  void PutMessage(unsigned char) override {}
  void PutByte(unsigned char) override {}
  void PutWord(uint32_t) override {}
  // Stands for the controller byte 1, the one the race manager takes as followed by a word.
  unsigned char GetByte() override { return 1; }
  uint32_t GetWord() override { return m_word; }

 private:
  uint32_t m_word;
};

reCarController& ControllerOf(reCar* car) {
  reCarController* c = car ? car->GetController() : nullptr;
  if (!c) zorFATAL("reLinkRaceCars -- a link car without a controller\n");
  return *c;
}
}  // namespace

reLinkMasterCarController::reLinkMasterCarController(int playerIndex)
    : rePlayerCarController(playerIndex), m_latest(0) {}

// With 0x1 current and 0x3 read from the pads, m_latest becomes 0x3 while m_packed stays 0x1 until
// the commit.
void reLinkMasterCarController::Update() {
  const uint32_t kept = m_packed;
  rePlayerCarController::Update();
  m_latest = m_packed;
  m_packed = kept;
}

void reLinkMasterCarController::PutLinkControllerMessage(unsigned char carIndex) {
  reCarControllerLinkChannel* c = reCarControllerLinkChannel::s_instance;
  if (!c) zorFATAL("reCarController -- no link channel\n");
  // Car 2 goes out as 8, 2, 1 and the word; the race manager's packet reader expects this order.
  c->PutMessage(8);
  c->PutByte(carIndex);
  c->PutMessage(1);
  c->PutWord(m_packed);
}

void reLinkMasterCarController::OnLinkControllerMessage() { rePlayerCarController::OnLinkControllerMessage(); }

// The manager's Send commits before it writes the message, so the word sent is the one this
// console drives with.
void reLinkMasterCarController::UseLatestControllerInputs() { m_packed = m_latest; }

void reLinkSlaveCarController::PutLinkControllerMessage(unsigned char) {
  zorFATAL("reLinkSlaveCarController::PutLinkControllerMessage : slave shouldn't send!\n");
}

void reLinkSlaveCarController::OnLinkControllerMessage() {
  reCarControllerLinkChannel* c = reCarControllerLinkChannel::s_instance;
  if (!c) zorFATAL("reCarController -- no link channel\n");
  // The byte must be taken even though it is unused, or the word would be read one byte too early.
  c->GetByte();  // the sender's controller byte, whatever it is
  m_packed = c->GetWord();
}

void reLinkSlaveCarController::UseLatestControllerInputs() {
  zorFATAL("reLinkSlaveCarController::UseLatestControllerInputs : slave shouldn't get this!\n");
}

reLinkControllerChannel::reLinkControllerChannel() { s_instance = this; }

reLinkControllerChannel::~reLinkControllerChannel() {
  // A channel installed later stays in place when an older one is destroyed.
  if (s_instance == this) s_instance = nullptr;
}

// The controller byte goes the way of a message type: one byte, after the
// packet's header when it is the first.
void reLinkControllerChannel::PutMessage(unsigned char type) { Link().PutMessage(type); }

// Writes straight to the stream, so a PutMessage has to come first to put the header in an empty
// packet.
void reLinkControllerChannel::PutByte(unsigned char b) { Link().PutMessageDataStream().Serialise(b); }

void reLinkControllerChannel::PutWord(uint32_t w) {
  unsigned int v = w;
  Link().PutMessageDataStream().Serialise(v);
}

unsigned char reLinkControllerChannel::GetByte() {
  unsigned char b = 0;
  Link().GetMessageDataStream().Serialise(b);
  return b;
}

uint32_t reLinkControllerChannel::GetWord() {
  unsigned int v = 0;
  Link().GetMessageDataStream().Serialise(v);
  return v;
}

void reLinkRaceCars::PutLinkControllerMessage(reCar* car, unsigned char index) {
  ControllerOf(car).PutLinkControllerMessage(index);
}

void reLinkRaceCars::SetTargetInputs(reCar* car, uint32_t word) {
  reLinkStoredMessage stored(word);
  reCarControllerLinkChannel* const channel = reCarControllerLinkChannel::s_instance;
  // The stored message lives on this stack frame, so the former channel must be back before the
  // return.
  reCarControllerLinkChannel::s_instance = &stored;
  ControllerOf(car).OnLinkControllerMessage();
  reCarControllerLinkChannel::s_instance = channel;
}

void reLinkRaceCars::UseLatestControllerInputs(reCar* car) { ControllerOf(car).UseLatestControllerInputs(); }

// Used when the peer is lost: no further word will arrive to replace a target car's last one.
void reLinkRaceCars::SetNeutralInputs(reCar* car) { ControllerOf(car).ResetControllerInputs(); }

void reLinkRaceCars::GetSyncPose(const reCar* car, float position[3], float orientation[4]) {
  const mlVector3D& p = car->GetPosition();
  position[0] = p.x;
  position[1] = p.y;
  position[2] = p.z;
  const reCarPhysics* physics = car->GetPhysics();
  const plPhysicsKinematicParticle* body = physics ? physics->GetParticle() : nullptr;
  // A car without a physics body gets a default quaternion.
  const mlQuaternion q = body ? body->GetOrientation() : mlQuaternion();
  // Both consoles checksum these floats as raw bytes, so the order w, x, y, z has to be the same
  // on each.
  orientation[0] = q.w;
  orientation[1] = q.x;
  orientation[2] = q.y;
  orientation[3] = q.z;
}

uint32_t reLinkRaceCars::GetDataChecksum(const void* data, int size, uint32_t seed) {
  // A negative size counts as 0, as the cast would turn -1 into 4294967295 bytes.
  return RE_GetDataChecksum(data, unsigned(size < 0 ? 0 : size), seed);
}
