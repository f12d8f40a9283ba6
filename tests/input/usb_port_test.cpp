// The USB wheel ports over scripted wheels: port numbers, the wheel buffer,
// enumeration, the calibration sweep and the force queue.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/ZOR_Clock.h"
#include "input/IL_PeripheralConfig.h"
#include "input/IL_PortUSBPlaystation2.h"
#include "input_test_support.h"

namespace {

class UsbPort : public InputHostTest {
 protected:
  void TearDown() override {
    m_ports[0].reset();
    m_ports[1].reset();
    InputHostTest::TearDown();
  }
  void OpenBoth() {
    m_ports[0].reset(static_cast<ilPortUSBPlaystation2*>(ilPort::Open(2, ilPeripheralType_DualShock)));
    m_ports[1].reset(static_cast<ilPortUSBPlaystation2*>(ilPort::Open(3, ilPeripheralType_DualShock)));
  }
  void Step() {
    for (auto& p : m_ports)
      if (p) p->Update(true, true);
    NextFrame();
  }
  ilUSBWheelPlaystation2* Wheel(int i) const {
    return static_cast<ilUSBWheelPlaystation2*>(m_ports[i]->PrimaryPeripheral());
  }
  // The force log from index on, as op letters: s set, c change, g start,
  // x stop, d destroy, p0/p1 the centring property.
  std::string Log(int from = 0) const {
    std::string out;
    for (int i = from; i < lgHostForceLogCount(); ++i) {
      const lgHostForceRecord* r = lgHostForceLogRecord(i);
      const char* c[] = {"s", "c", "g", "x", "d", "p"};
      out += c[r->op];
      if (r->op == LGHOST_PROPERTY) out += char('0' + r->value);
      if (r->result != LGDEV_OK) out += "!";
      out += " ";
    }
    return out;
  }
  std::unique_ptr<ilPortUSBPlaystation2> m_ports[2];
};

TEST_F(UsbPort, FirstUsbPortServesUsbPortNumberTwo) {
  WheelScript(0, "plug wheel-b\n");
  WheelScript(1, "plug wheel-a\n");
  OpenBoth();
  EXPECT_EQ(2, m_ports[0]->UsbPortNumber());
  EXPECT_EQ(1, m_ports[1]->UsbPortNumber());
  ASSERT_NE(nullptr, Wheel(0));
  ASSERT_NE(nullptr, Wheel(1));
  EXPECT_EQ(ilPeripheralType_LogitechUSBWheelB, Wheel(0)->Type());
  EXPECT_EQ(ilPeripheralType_LogitechUSBWheelA, Wheel(1)->Type());
  EXPECT_EQ(0x82u, Wheel(0)->Attributes());
  EXPECT_EQ(2, ilPortUSBPlaystation2::NumDevices());
  EXPECT_EQ(0, ilPortUSBPlaystation2::EnumHint());
  EXPECT_FALSE(m_ports[0]->SoftResetIsPressed());
}

TEST_F(UsbPort, PositionRecordToWheelBuffer) {
  struct Hat {
    uint8_t hat;
    uint8_t bits;
  } hats[] = {{0, 0x01}, {1, 0x03}, {2, 0x02}, {3, 0x06}, {4, 0x04},
              {5, 0x0C}, {6, 0x08}, {7, 0x09}, {8, 0},    {255, 0}};
  lgDevPosition p;
  std::memset(&p, 0, sizeof p);
  p.buttons = 0xFBCDEF12u;
  p.wheel = 11;
  p.yAxis = 22;
  p.accelerator = 33;
  p.brake = 44;
  for (const Hat& h : hats) {
    p.hat = h.hat;
    uint8_t b[ilPortUSBPlaystation2::c_bufferSize];
    ilPortUSBPlaystation2::LogitechPositionToBuffer(p, b);
    EXPECT_EQ(h.bits, b[7]) << int(h.hat);
    const uint8_t rest[] = {0x12, 0xEF, 0xCD, 0x0B, 11, 33, 44, h.bits, 22};
    EXPECT_EQ(0, std::memcmp(rest, b, sizeof rest));
  }
}

TEST_F(UsbPort, ReadsArriveOneFrameLateAndStartAsNoInput) {
  ilPeripheralConfig c(ilPeripheralType_LogitechUSBWheelB);
  c.ButtonFlags().insert("Up", 0x1);
  c.ButtonFlags().insert("Cross", 0x2);
  c.ButtonFlags().insert("WheelLeft", 0x4);
  c.AxisFlags().insert("Wheel", 1);
  ilPort::SetDefaultConfig(&c);
  WheelScript(0, "plug wheel-b\nframe 2\npress Cross\naxis wheel 255\nhat 0\n");
  OpenBoth();
  // Before any position arrived the wheel reads as released and centred.
  Wheel(0)->Update(false);
  EXPECT_EQ(0u, Wheel(0)->ButtonCurrent());
  EXPECT_NEAR(0.0f, m_ports[0]->AxisValue(1), 0.01f);
  const uint32_t held[] = {0, 0, 0, 0x3, 0x3};
  for (int f = 0; f < 5; ++f) {
    Step();
    EXPECT_EQ(held[f], m_ports[0]->ButtonCurrent()) << f;
  }
  EXPECT_FLOAT_EQ(1.0f, m_ports[0]->AxisValue(1));
}

TEST_F(UsbPort, PluggingAndUnpluggingEnumeratesAgain) {
  WheelScript(1, "frame 3\nplug wheel-a\nframe 9\nunplug\n");
  OpenBoth();
  EXPECT_EQ(nullptr, Wheel(1));
  bool seen = false;
  int at = -1;
  for (int f = 0; f < 16; ++f) {
    Step();
    if (Wheel(1) && !seen) {
      seen = true;
      at = f;
    }
    if (seen && f > at && !Wheel(1)) break;
  }
  ASSERT_TRUE(seen);
  EXPECT_GE(at, 3);
  EXPECT_LE(at, 6);
  EXPECT_EQ(nullptr, Wheel(1));
  EXPECT_EQ(nullptr, Wheel(0));
  EXPECT_EQ(-1, m_ports[1]->Handle());
}

TEST_F(UsbPort, ConnectingRunsTheCalibrationSweep) {
  WheelScript(0, "plug wheel-a\n");
  const uint64_t before = PS2ReadTimer();
  OpenBoth();
  const float seconds = TicksToSeconds(PS2ReadTimer() - before);
  EXPECT_GT(seconds, 1.39f);
  EXPECT_LT(seconds, 1.5f);
  EXPECT_EQ("p0 s g p1 x d p0 s g p1 x d ", Log());
  EXPECT_EQ(90, lgHostForceLogRecord(1)->effect.direction);
  EXPECT_EQ(270, lgHostForceLogRecord(7)->effect.direction);
  EXPECT_EQ(255, lgHostForceLogRecord(1)->effect.magnitude);
  EXPECT_EQ(-1, lgHostForceLogRecord(1)->effect.duration);
  EXPECT_EQ(-1, Wheel(0)->EffectID(0));
  EXPECT_TRUE(Wheel(0)->CentringOn());
}

lgDevForceEffect Effect(uint8_t type, int magnitude) {
  lgDevForceEffect e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  e.duration = -1;
  e.magnitude = magnitude;
  e.direction = 90;
  return e;
}

TEST_F(UsbPort, ForceQueue) {
  WheelScript(0, "plug wheel-b\n");
  OpenBoth();
  ilUSBWheelPlaystation2* w = Wheel(0);
  ASSERT_NE(nullptr, w);
  const lgDevForceEffect steer = Effect(0, 100), rumble = Effect(3, 50), spring = Effect(7, 0);

  // Six requests: the sixth is dropped; an effect-less set and an unknown kind never queue.
  int mark = lgHostForceLogCount();
  m_ports[0]->ApplyForceFeedback(1, nullptr);
  m_ports[0]->ApplyForceFeedback(9, &steer);
  for (int i = 0; i < 6; ++i) m_ports[0]->ApplyForceFeedback(3, nullptr);
  EXPECT_EQ(5, w->QueuedCount());
  m_ports[0]->ApplyForceFeedbackNow();
  EXPECT_EQ("p0 ", Log(mark));  // centring off once
  EXPECT_FALSE(w->CentringOn());
  EXPECT_EQ(0, w->QueuedCount());

  // Set, then change the same slot; a stop ends the list.
  mark = lgHostForceLogCount();
  m_ports[0]->ApplyForceFeedback(1, &steer);
  m_ports[0]->ApplyForceFeedbackNow();
  const int steerId = w->EffectID(1);
  EXPECT_NE(-1, steerId);
  m_ports[0]->ApplyForceFeedback(1, &steer);
  m_ports[0]->StopForceFeedback();
  m_ports[0]->ApplyForceFeedback(2, &rumble);
  m_ports[0]->ApplyForceFeedbackNow();
  lgDevASync(0);
  EXPECT_EQ("s g c g x ", Log(mark));
  EXPECT_EQ(steerId, w->EffectID(1));
  EXPECT_EQ(-1, w->EffectID(2));  // the rumble behind the stop was dropped
  EXPECT_EQ(0, w->QueuedCount());

  // Centring back on stops the spring of slot 0 first.
  m_ports[0]->ApplyForceFeedback(0, &spring);
  m_ports[0]->ApplyForceFeedbackNow();
  lgDevASync(0);
  mark = lgHostForceLogCount();
  m_ports[0]->ApplyForceFeedback(4, nullptr);
  m_ports[0]->ApplyForceFeedback(4, nullptr);
  m_ports[0]->ApplyForceFeedbackNow();
  lgDevASync(0);
  EXPECT_EQ("x p1 ", Log(mark));

  // A creation the library refuses stays queued with what follows it.
  const lgDevForceEffect bad = Effect(5, 10);
  m_ports[0]->ApplyForceFeedback(3, nullptr);
  m_ports[0]->ApplyForceFeedback(2, &bad);
  m_ports[0]->ApplyForceFeedback(2, &rumble);
  m_ports[0]->ApplyForceFeedbackNow();
  EXPECT_EQ(2, w->QueuedCount());
  EXPECT_FALSE(w->CentringOn());
  mark = lgHostForceLogCount();
  m_ports[0]->ApplyForceFeedbackNow();
  EXPECT_EQ(2, w->QueuedCount());
  EXPECT_EQ("s! ", Log(mark));  // tried again; the centring was switched off once only
}

TEST_F(UsbPort, DestroyingAPortWaitsForItsReadAndClosesTheDevice) {
  WheelScript(0, "plug wheel-a\naxis wheel 3\n");
  lgHostSetAsyncPolls(100);
  OpenBoth();
  Step();  // a read is now outstanding into the port
  m_ports[0].reset();
  m_ports[1].reset();
  // Later library calls complete nothing into the freed port, and the device
  // can be opened again.
  ASSERT_EQ(0, lgDevASync(1));
  lgDevDeviceDesc d;
  ASSERT_EQ(0, lgDevEnumerate(0, &d));
  int handle = -1;
  EXPECT_EQ(LGDEV_OK, lgDevOpen(0, &handle));
  EXPECT_EQ(LGDEV_OK, lgDevClose(handle));
}

}  // namespace
