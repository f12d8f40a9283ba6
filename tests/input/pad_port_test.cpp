// The pad ports over scripted pads.
#include <gtest/gtest.h>

#include <memory>

#include "input/IL_PeripheralConfig.h"
#include "input/IL_PortPlaystation2.h"
#include "input_test_support.h"

namespace {

class PadPort : public InputHostTest {
 protected:
  void TearDown() override {
    // The port is deleted while the modules and the pad library are still up. The synchronising
    // flag is cleared here because the base class does not touch it.
    m_port.reset();
    g_syncInputReadsToRefresh = false;
    InputHostTest::TearDown();
  }
  ilPortPlaystation2* Open(ilPortID id = 0) {
    // The new port is opened before reset deletes an older one, so a test that opens the same port
    // again should empty m_port first.
    m_port.reset(static_cast<ilPortPlaystation2*>(ilPort::Open(id, ilPeripheralType_DualShock)));
    return m_port.get();
  }
  // One frame of the port: update, then the next input frame.
  void Step() {
    m_port->Update(true, true);
    NextFrame();
  }
  int PrimaryType() const {
    ilPeripheral* p = m_port->PrimaryPeripheral();
    // No peripheral is -1 because 0 is already a type, the Dual Shock.
    return p ? p->Type() : -1;
  }
  std::unique_ptr<ilPortPlaystation2> m_port;
};

TEST_F(PadPort, ControllerKindsGiveTheirPeripherals) {
  // The controller ID alone does not settle the type: a Dual Shock in digital mode sends 4 like a
  // plain digital pad, and the two guns send 6 and 3 but become the same type.
  struct Case {
    const char* plug;
    int type;
    int id;
    bool sticks;  // stick bytes as sent, not 127
  } cases[] = {
      {"digital", ilPeripheralType_DigitalController, 4, false},
      {"dualshock", ilPeripheralType_DualShock, 7, true},
      {"dualshock2", ilPeripheralType_DualShock2, 7, true},
      {"dualshock digital", ilPeripheralType_DualShock, 4, false},  // has motors: still a Dual Shock
      {"joystick", ilPeripheralType_Joystick, 5, true},
      {"negcon", ilPeripheralType_NeGcon, 2, true},
      {"gun-namco", ilPeripheralType_NamcoGun, 6, true},
      {"gun-konami", ilPeripheralType_NamcoGun, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plug);
    PadScript(0, (std::string("plug ") + c.plug + "\naxis rx 200\naxis lx 10\n").c_str());
    Open();
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(c.type, PrimaryType());
    EXPECT_EQ(c.id, m_port->CurrentControllerID());
    if (!c.sticks) {
      // Bytes 4 to 7 are the sticks, starting with the right stick's X. A digital pad sends none,
      // so the scripted 200 and 10 must not show and the bytes stay at 127.
      for (int b = 4; b < 8; ++b) EXPECT_EQ(127, m_port->ReceiveBuffer()[b]) << b;
    } else if (c.type != ilPeripheralType_NamcoGun && c.type != ilPeripheralType_NeGcon) {
      EXPECT_EQ(200, m_port->ReceiveBuffer()[4]);
    }
    // The port goes first, before the host and the library are reset under it; then the polls
    // return to the 0 that SetUp uses.
    m_port.reset();
    padHostReset();
    padHostResetLibrary();
    padHostSetPadServiceEnabled(true);
    padHostSetCommandPolls(0);
  }
}

TEST_F(PadPort, SwapUnplugAndBusyStates) {
  PadScript(0, "plug dualshock\nframe 4\nplug joystick\nframe 8\nunplug\nframe 10\nplug dualshock\n");
  Open();
  // Indexed by frame, with -1 for no peripheral: the joystick shows in frame 4 itself, the empty
  // port in 8 and the Dual Shock again in 10, with no frame of delay.
  const int expect[12] = {0, 0, 0, 0, 3, 3, 3, 3, -1, -1, 0, 0};
  for (int f = 0; f < 12; ++f) {
    Step();
    EXPECT_EQ(expect[f], PrimaryType()) << f;
    EXPECT_EQ(expect[f] == -1 ? 0u : 1u, m_port->Peripherals().size()) << f;  // a swap leaves one
  }
  // A mode change keeps the pad busy: the port keeps its peripheral and data.
  PadScript(0, "frame 12\nplug dualshock\npress Cross\n");
  // Twelve steps have passed, so Cross is down from the frame about to be read. The mode change
  // keeps the pad busy for three polls, and the clear Cross bit afterwards shows that the port
  // still holds its older data.
  padHostSetCommandPolls(3);
  ilPeripheral* pad = m_port->PrimaryPeripheral();
  pad->SetAnalogState(false, false);
  Step();
  EXPECT_EQ(pad, m_port->PrimaryPeripheral());
  EXPECT_EQ(0, m_port->ReceiveBuffer()[3] & 0x40);
}

TEST_F(PadPort, DualShockMotorsFollowTheVibrateTable) {
  PadScript(0, "plug dualshock\n");
  Open();
  for (int i = 0; i < 8; ++i) Step();
  ilDualShockPlaystation2* pad = static_cast<ilDualShockPlaystation2*>(m_port->PrimaryPeripheral());
  ASSERT_NE(nullptr, pad);
  EXPECT_EQ(3, pad->ActuatorState());  // no pressure mode on the first kind
  struct Case {
    float gate, strength;
    int large, small;
  } cases[] = {{0.5f, 40.0f, 200, 0}, {0.5f, 55.0f, 255, 1}, {0.5f, 100.0f, 0, 1}, {0.5f, 600.0f, 0, 0},
               {0.5f, 1.0f, 0, 0},    {0.0f, 40.0f, 0, 0},   {0.5f, 50.0f, 250, 0}, {0.5f, 499.0f, 0, 1}};
  // The large motor gets five times the strength, up to 255: 40 gives 200, and 55 would give 275
  // and is capped. At 100 it is off and only the small motor runs, still so at 499 but not at 600.
  // A gate of 0 stops both, and a strength of 1 gives 0 rather than 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strength);
    padHostClearMotorRecords();
    m_port->Vibrate(c.gate, c.strength, 7);
    // Each call sends one command, even when both motors are to stand still.
    ASSERT_EQ(1, padHostMotorRecordCount());
    EXPECT_EQ(c.large, padHostMotorRecord(0)->large);
    EXPECT_EQ(c.small, padHostMotorRecord(0)->small);
  }
  padHostClearMotorRecords();
  pad->VibrateSlowMotor(0.5f);
  pad->VibrateQuickMotor(0.02f);
  pad->VibrateSlowMotor(3.0f);
  m_port->StopVibration();
  ASSERT_EQ(4, padHostMotorRecordCount());
  // Half of 255 is 127.5, cut down to 127; 3.0 is limited to 255. The quick motor is only on or
  // off, so 0.02 already turns it on.
  EXPECT_EQ(127, padHostMotorRecord(0)->large);
  EXPECT_EQ(1, padHostMotorRecord(1)->small);
  EXPECT_EQ(255, padHostMotorRecord(2)->large);
  EXPECT_EQ(0, padHostMotorRecord(3)->large);
  EXPECT_EQ(0, padHostMotorRecord(3)->small);
}

TEST_F(PadPort, PressurePadEntersPressureModeAndReadsPressures) {
  ilPeripheralConfig c(ilPeripheralType_DualShock2);
  c.AxisFlags().insert("Pressure DPad X", 1);
  c.AxisFlags().insert("Left X", 2);
  // The default is set before the port opens, so that the pad finds its axis slots when it is
  // added.
  ilPort::SetDefaultConfig(&c);
  PadScript(0, "plug dualshock2\npressure Right 255\naxis lx 255\n");
  Open();
  for (int i = 0; i < 8; ++i) Step();
  ilDualShockPlaystation2* pad = static_cast<ilDualShockPlaystation2*>(m_port->PrimaryPeripheral());
  ASSERT_NE(nullptr, pad);
  ASSERT_EQ(ilPeripheralType_DualShock2, pad->Type());
  // State 5 is reached with pressure mode, where the first kind of Dual Shock stops at 3.
  EXPECT_EQ(5, pad->ActuatorState());
  EXPECT_FLOAT_EQ(1.0f, m_port->AxisValue(1));
  EXPECT_FLOAT_EQ(1.0f, m_port->AxisValue(2));
  EXPECT_TRUE(pad->GetAnalogState());
}

TEST_F(PadPort, DigitalPadHasNoMotorsAndSoftResetNeedsSelectAndStart) {
  PadScript(0, "plug digital\npress Select\nframe 3\npress Start\n");
  Open();
  for (int i = 0; i < 3; ++i) Step();
  ASSERT_EQ(ilPeripheralType_DigitalController, PrimaryType());
  EXPECT_FALSE(m_port->SoftResetIsPressed());
  EXPECT_FALSE(m_port->PrimaryPeripheral()->GetAnalogState());
  padHostClearMotorRecords();
  m_port->Vibrate(0.5f, 40.0f, 0);
  EXPECT_EQ(0, padHostMotorRecordCount());
  // The three steps before read frames 0 to 2 with Select alone; this fourth one reads frame 3,
  // where Start joins it.
  Step();
  EXPECT_TRUE(m_port->SoftResetIsPressed());
}

TEST_F(PadPort, SecondReadInOneRefreshIsSkippedOnlyWhenSynchronised) {
  PadScript(0, "plug dualshock\nframe 3\npress Cross\n");
  Open();
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(0, m_port->ReceiveBuffer()[3] & 0x40);
  // The script is now at frame 3 with Cross down. Both flags must be set for the read to be left
  // out; clearing the synchronising one is enough for the same Update to fetch the press.
  g_haskUpdateCalledThisFrame = true;
  g_syncInputReadsToRefresh = true;
  m_port->Update(true, true);
  EXPECT_EQ(0, m_port->ReceiveBuffer()[3] & 0x40);  // not read
  g_syncInputReadsToRefresh = false;
  m_port->Update(true, true);
  EXPECT_EQ(0x40, m_port->ReceiveBuffer()[3] & 0x40);
}

TEST_F(PadPort, SecondPortUsesPadPortTwo) {
  PadScript(1, "plug joystick\n");
  Open(1);
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(1, m_port->PadPort());
  EXPECT_EQ(ilPeripheralType_Joystick, PrimaryType());
}

TEST_F(PadPort, PadLibraryThatWillNotStartIsFatal) {
  osIRXManager_PS2::LoadModule("padman.irx", zorString());
  // The module itself is loaded, so what fails is the call to the pad service, not the loading.
  padHostSetPadServiceEnabled(false);
  EXPECT_FATAL(Open(), "ilPortPlaystation2::ilPortPlaystation2\\(\\) - scePadInit\\(\\) failed");
}

}  // namespace
