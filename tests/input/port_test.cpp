// Ports over test peripherals: primary choice, default configurations,
// actuator routing, the registries and the once-per-refresh flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/IL_PeripheralConfig.h"
#include "input/IL_Port.h"
#include "input/IL_PortPlaystation2.h"
#include "input_test_support.h"

namespace {

// Filled by the fake peripherals and test ports in call order. Tests compare the whole list, so a
// missing, extra or misplaced call fails.
std::vector<std::string> g_calls;

class Fake : public ilPeripheral {
 public:
  Fake(ilPeripheralType type, const char* name, uint32_t attributes = 0, bool acceptsDualShock = false)
      : ilPeripheral(type, name), m_acceptsDualShock(acceptsDualShock) {
    m_attributes = attributes;
  }
  bool AcceptsConfig(const ilPeripheralConfig* c) const override {
    return ilPeripheral::AcceptsConfig(c) || (m_acceptsDualShock && c && c->Type() == ilPeripheralType_DualShock);
  }
  void Vibrate(float, float strength, int) override { g_calls.push_back(std::string(Name().c_str()) + " vibrate"); }
  void StopVibration() override { g_calls.push_back(std::string(Name().c_str()) + " stop"); }
  void ApplyForceFeedback(int kind, const void*) override { g_calls.push_back(std::string(Name().c_str()) + " force"); }
  void StopForceFeedback() override { g_calls.push_back(std::string(Name().c_str()) + " stopforce"); }
  void ApplyForceFeedbackNow() override { g_calls.push_back(std::string(Name().c_str()) + " now"); }
  void UpdateInternal() override { g_calls.push_back(std::string(Name().c_str()) + " update"); }

 private:
  bool m_acceptsDualShock;
};

class TestPort : public ilPort {
 public:
  TestPort(ilPortID id, const zorString& name, ilPeripheralType preferred) : ilPort(id, name, preferred) {}
  void UpdateInternal(bool first) override { g_calls.push_back(std::string(Name().c_str()) + (first ? " first" : " next")); }
};

// Static because the registry is given its address; one creator can serve several port ids.
ilPortCreator<TestPort> s_testCreator("Test Port");

class InputPort : public testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    ilPort::ClearDefaultConfigs();
  }
  // The registry holds addresses of configurations that are locals of a test, so they are taken
  // out before another test adds peripherals. The built-in creators are registered again because
  // one test puts s_testCreator at id 3.
  void TearDown() override {
    ilPort::ClearDefaultConfigs();
    ilPort::RegisterBuiltInPortCreators();
  }
};

TEST_F(InputPort, PrimaryFollowsThePreferredType) {
  TestPort port(7, "P", ilPeripheralType_DualShock);
  // The first peripheral becomes primary whatever its type. After that a newcomer takes over only
  // if it has the preferred type and the present primary does not.
  Fake* joystick = new Fake(ilPeripheralType_Joystick, "joystick");
  port.AddPeripheral(joystick);
  EXPECT_EQ(joystick, port.PrimaryPeripheral());
  port.AddPeripheral(new Fake(ilPeripheralType_Joystick, "joystick2"));
  EXPECT_EQ(joystick, port.PrimaryPeripheral());  // not the preferred type either
  Fake* pad = new Fake(ilPeripheralType_DualShock, "pad");
  port.AddPeripheral(pad);
  EXPECT_EQ(pad, port.PrimaryPeripheral());
  port.AddPeripheral(new Fake(ilPeripheralType_DualShock, "pad2"));
  EXPECT_EQ(pad, port.PrimaryPeripheral());
  EXPECT_EQ(4u, port.Peripherals().size());

  // Choosing a primary by hand also makes its type the preferred one, here Joystick in place of
  // DualShock.
  port.SetPrimaryPeripheral(joystick);
  EXPECT_EQ(ilPeripheralType_Joystick, port.PreferredType());
  // After this call joystick and pad dangle. A port with no peripherals has no primary and answers
  // reads with zeros.
  port.RemoveAllPeripherals();  // the base port deletes them
  EXPECT_EQ(nullptr, port.PrimaryPeripheral());
  EXPECT_EQ(0u, port.ButtonCurrent());
  EXPECT_EQ(0.0f, port.AxisValue(1));
}

TEST_F(InputPort, DefaultConfigurationOfTheTypeOrTheFirstAccepted) {
  ilPeripheralConfig dualShock(ilPeripheralType_DualShock), joystick(ilPeripheralType_Joystick);
  dualShock.ButtonFlags().insert("x", 1);
  joystick.ButtonFlags().insert("x", 2);
  // The defaults are registered ahead of AddPeripheral(), which is what configures the fakes:
  // nothing here calls Configure().
  ilPort::SetDefaultConfig(&joystick);
  ilPort::SetDefaultConfig(&dualShock);
  TestPort port(7, "P", ilPeripheralType_DualShock);
  Fake* own = new Fake(ilPeripheralType_Joystick, "own");
  Fake* borrower = new Fake(ilPeripheralType_DigitalController, "borrower", 0, true);
  Fake* refused = new Fake(ilPeripheralType_NeGcon, "refused");
  port.AddPeripheral(own);
  port.AddPeripheral(borrower);
  port.AddPeripheral(refused);
  EXPECT_TRUE(own->IsConfigured());
  EXPECT_TRUE(borrower->IsConfigured());  // takes the Dual Shock set it accepts
  EXPECT_FALSE(refused->IsConfigured());
  ilPeripheralConfig replacement(ilPeripheralType_Joystick);
  // A second default for a type takes the place of the first, and DefaultConfig() gives back the
  // caller's own object, not a copy.
  ilPort::SetDefaultConfig(&replacement);
  EXPECT_EQ(&replacement, ilPort::DefaultConfig(ilPeripheralType_Joystick));
}

TEST_F(InputPort, ActuatorsGoToThePrimaryOrTheFirstPeripheralThatHasThem) {
  TestPort port(7, "P", ilPeripheralType_DualShock);
  // "plain" is primary by type but has no attributes, so each request passes it over. "wheel" was
  // added before "wheel2" and takes all five alone.
  port.AddPeripheral(new Fake(ilPeripheralType_DualShock, "plain"));
  port.AddPeripheral(new Fake(ilPeripheralType_LogitechUSBWheelA, "wheel", 0x82));
  port.AddPeripheral(new Fake(ilPeripheralType_LogitechUSBWheelB, "wheel2", 0x82));
  port.Vibrate(0.5f, 10.0f, 0);
  port.StopVibration();
  port.ApplyForceFeedback(1, nullptr);
  port.StopForceFeedback();
  port.ApplyForceFeedbackNow();
  EXPECT_EQ((std::vector<std::string>{"wheel vibrate", "wheel stop", "wheel force", "wheel stopforce", "wheel now"}),
            g_calls);

  g_calls.clear();
  TestPort bare(8, "Q", ilPeripheralType_DualShock);
  // Attribute 0x2 is enough for Vibrate() but not for force feedback, which needs the 0x80 that
  // the wheels also carry.
  bare.AddPeripheral(new Fake(ilPeripheralType_DualShock, "pad", 0x2));
  bare.Vibrate(0.5f, 10.0f, 0);
  bare.ApplyForceFeedback(1, nullptr);  // nobody has force feedback
  EXPECT_EQ(std::vector<std::string>{"pad vibrate"}, g_calls);
}

TEST_F(InputPort, OpenUsesTheCreatorsAndUpdateAllRunsInIdOrder) {
  ilPort::RegisterCreator(5, &s_testCreator);
  // Registered and opened with the higher id first, so that running 3 before 5 can come only from
  // the id order.
  ilPort::RegisterCreator(3, &s_testCreator);
  EXPECT_EQ(nullptr, ilPort::Open(4, ilPeripheralType_DualShock));  // no creator
  ilPort* b = ilPort::Open(5, ilPeripheralType_DualShock);
  ilPort* a = ilPort::Open(3, ilPeripheralType_DualShock);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(a, ilPort::OpenPort(3));
  // Both ports are named "Test Port", but only port 3 has "pa", so its entry shows which port ran
  // first. It also shows that a port's own UpdateInternal() runs ahead of its peripherals'.
  a->AddPeripheral(new Fake(ilPeripheralType_DualShock, "pa"));
  g_calls.clear();
  ilPort::UpdateAll(true);
  EXPECT_EQ((std::vector<std::string>{"Test Port first", "pa update", "Test Port next"}), g_calls);
  EXPECT_FATAL(ilPort::Open(3, ilPeripheralType_DualShock),
                     "ilPort::Open: Port named 'Test Port' is already open");
  // The caller owns an opened port, and deleting it frees the id. One left open would still be run
  // by UpdateAll() in later tests.
  delete a;
  EXPECT_EQ(nullptr, ilPort::OpenPort(3));
  delete b;
}

TEST_F(InputPort, SecondUpdateWithinOneRefreshSetsTheFlag) {
  ilPort::UpdateAll(false);  // the refresh this test starts in may have been seen before
  // A change of this counter marks a new refresh. The first UpdateAll() after it clears the flag,
  // the second sets it, and it stays set until the counter moves again.
  ++g_displayRefreshCount;
  ilPort::UpdateAll(false);
  EXPECT_FALSE(g_haskUpdateCalledThisFrame);
  ilPort::UpdateAll(false);
  EXPECT_TRUE(g_haskUpdateCalledThisFrame);
  ilPort::UpdateAll(false);
  EXPECT_TRUE(g_haskUpdateCalledThisFrame);
  ++g_displayRefreshCount;
  ilPort::UpdateAll(false);
  EXPECT_FALSE(g_haskUpdateCalledThisFrame);
  EXPECT_FALSE(CalledOnlyOncePerVBlank());
}

}  // namespace
