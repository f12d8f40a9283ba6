// The link race over real cars: a master's word reaches the peer one frame
// before its car drives with it, a slave's car drives with the peer's words,
// and the checksums cover the cars' own poses. The other console is spoken
// for byte by byte at the far end of the service's pair.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "car/RE_Car.h"
#include "car/car_physics_fixture.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/ee/ee_kernel.h"
#include "platform/sif/sif_iop.h"
#include "race/RE_CarSync.h"
#include "race/RE_LinkControllers.h"
#include "race/RE_LinkSystem.h"
#include "tests/platform/sock/sock_fixture.h"
#include "z8_fatal.h"

namespace linkcontrollerstest {

using socktest::Packet;
typedef std::vector<uint8_t> Bytes;

constexpr SockAddress c_here{0x0A000001, 5};   // follows
constexpr SockAddress c_there{0x0A000001, 7};  // leads
constexpr uint32_t c_neutral = 0x007F0000;

class LinkControllersTest : public CarPhysicsTest {
 protected:
  void SetUp() override {
    CarPhysicsTest::SetUp();
    m_wasVirtual = pfCyclesIsVirtual();
    pfCyclesSetVirtual(true);
    sifIopReset();
    eeKernelReset();
    ASSERT_TRUE(sockStart(SockConfig{SOCK_TRANSPORT_PAIR, c_here, c_there}));
    m_link.reset(new reLinkSystem);
    m_channel.reset(new reLinkControllerChannel);
    const zorString ai = "z8AI";
    // This console's player's car and the other's, each on its own material.
    for (int i = 0; i < 2; ++i) {
      m_workshops[i].reset(new reCarPhysicsWorkshop());
      if (i == 0) {
        m_workshops[i]->CreatePlayerHandlingSettings();
        m_workshops[i]->SetToDefaultCarHandling(1);
      }
      PrepareWorkshop(m_workshops[i].get());
      m_cars[i].reset(new reCar());
      m_cars[i]->Initialise(i == 0 ? "z8int" : "z8AI", "car", "Teams/T00", reCar::DriveMode_Normal,
                            i == 0 ? reCar::PhysicsMode_Player : reCar::PhysicsMode_AI, &ai, true,
                            m_workshops[i].get());
      m_cars[i]->TeleportCar(mlVector3D(10.0f * float(i), 3.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.3f * float(i + 1)));
    }
    m_cars[0]->SetController(&m_master);
    m_cars[1]->SetController(&m_slave);
    m_race.reset(new reLinkRaceManager(&m_access));
    m_race->AddSourceCar(m_cars[0].get());
    m_race->AddTargetCar(m_cars[1].get());
  }
  void TearDown() override {
    m_race.reset();
    for (auto& car : m_cars) {
      car->SetController(nullptr);
      car.reset();
    }
    m_channel.reset();
    m_link.reset();
    sockStop();
    pfCyclesSetVirtual(m_wasVirtual);
    CarPhysicsTest::TearDown();
  }
  Bytes Sent() {
    uint8_t b[600];
    const uint32_t n = sockPairReceive(b, sizeof b);
    return Bytes(b, b + (n < sizeof b ? n : sizeof b));
  }
  void Hear(const Packet& p) { sockPairSend(p.bytes.data(), p.Size()); }
  // The pose's checksum from the car's own numbers: position, then the
  // physics body's quaternion as w, x, y, z.
  static uint32_t Crc(const reCar& car) {
    const mlVector3D p = car.GetPosition();
    const mlQuaternion q = car.GetPhysics()->GetParticle()->GetOrientation();
    const float position[3] = {p.x, p.y, p.z}, orientation[4] = {q.w, q.x, q.y, q.z};
    return RE_GetDataChecksum(orientation, 16, RE_GetDataChecksum(position, 12, 0));
  }
  void Join() {
    Hear(Packet(0, 0).U8(2).U8(3));
    m_race->Receive();
    ASSERT_EQ(reLinkSystem::State_Joined, m_link->GetState());
  }

  std::unique_ptr<reLinkSystem> m_link;
  std::unique_ptr<reLinkControllerChannel> m_channel;
  std::unique_ptr<reCarPhysicsWorkshop> m_workshops[2];
  std::unique_ptr<reCar> m_cars[2];
  reLinkMasterCarController m_master{0};
  reLinkSlaveCarController m_slave;
  reLinkRaceCars m_access;
  std::unique_ptr<reLinkRaceManager> m_race;

 private:
  bool m_wasVirtual = false;
};

TEST_F(LinkControllersTest, TheMastersWordLeadsItsCarByAFrameAndTheSlaveDrivesWithThePeers) {
  ASSERT_NE(Crc(*m_cars[0]), Crc(*m_cars[1])) << "the fixture's cars must be told apart";
  m_master.SetAccelerationDigital(true);
  const uint32_t held = m_master.GetControllerInputs();
  // A frame's pads (none here: the neutral word) become the latest word;
  // the car keeps driving with the word both consoles have.
  m_master.Update();
  EXPECT_EQ(held, m_master.GetControllerInputs());
  EXPECT_EQ(c_neutral, m_master.GetLatestWord());

  Join();
  m_race->Send();  // the first frame idles: the held word goes out
  EXPECT_EQ(held, m_master.GetControllerInputs());
  const Bytes first = Sent();
  const Packet expected =
      Packet(1, 0).U8(8).U8(0).U8(1).U32(held).U8(10).U32(1).U8(11).U32(1).U32(Crc(*m_cars[0]));
  EXPECT_EQ(expected.bytes, first);

  Hear(Packet(1, 1).U8(8).U8(0).U8(1).U32(0x00AA0300).U8(10).U32(1).U8(11).U32(1).U32(Crc(*m_cars[1])));
  m_race->Receive();
  EXPECT_TRUE(m_race->AllowSimulate());
  EXPECT_TRUE(m_race->IsSynchronised()) << "the target car's own pose matched";
  EXPECT_EQ(0x00AA0300u, m_cars[1]->GetController()->GetControllerInputs());
  m_race->Send();  // after the simulated frame: the pads' word is committed and sent
  EXPECT_EQ(c_neutral, m_master.GetControllerInputs());
  // The first packet's inputs again, then the new ones.
  const Packet again = Packet(2, 1).U8(8).U8(0).U8(1).U32(held).U8(10).U32(1).U8(8).U8(0).U8(1).U32(c_neutral)
      .U8(10).U32(2).U8(11).U32(1).U32(Crc(*m_cars[0]));
  EXPECT_EQ(again.bytes, Sent());

  // A pose that differs from the peer's is reported.
  Hear(Packet(2, 2).U8(8).U8(0).U8(1).U32(0x00AA0300).U8(10).U32(2).U8(11).U32(1).U32(Crc(*m_cars[1]) ^ 1u));
  m_race->Receive();
  EXPECT_FALSE(m_race->IsSynchronised());

  // The peer lost: the slave's car is left with the neutral word.
  m_link->DropConnection();
  m_race->Receive();
  EXPECT_TRUE(m_race->IsPeerLost());
  EXPECT_EQ(c_neutral, m_cars[1]->GetController()->GetControllerInputs());
}

TEST(LinkControllers, CallsThatHaveNoMeaningForAControllerStopTheProgram) {
  reLinkMasterCarController master(0);
  reLinkSlaveCarController slave;
  EXPECT_FATAL(slave.PutLinkControllerMessage(0),
               "reLinkSlaveCarController::PutLinkControllerMessage : slave shouldn't send!");
  EXPECT_FATAL(slave.UseLatestControllerInputs(),
               "reLinkSlaveCarController::UseLatestControllerInputs : slave shouldn't get this!");
  EXPECT_FATAL(master.OnLinkControllerMessage(), "player shouldn't receive!");
  EXPECT_EQ(0, slave.GetPlayerIndex());
  EXPECT_EQ(3, reLinkMasterCarController(3).GetPlayerIndex());
}

}  // namespace linkcontrollerstest
