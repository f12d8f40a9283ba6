// The input system over scripted pads and wheels and small configuration files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "input/IL_PortPlaystation2.h"
#include "input/RE_InputSystem.h"
#include "input_test_support.h"

namespace {

// Values are kept as text, not numbers, so that a test can write one the reader must refuse, such
// as "12abc".
typedef std::vector<std::pair<const char*, const char*>> Rows;

std::string Block(const char* info, const Rows& buttons, const Rows& axes = Rows()) {
  std::string s = std::string("\t~PeripheralConfigPlaystation2 \"") + info + "\"\n\t{\n";
  s += "\t\t" + std::to_string(buttons.size()) + "\n\t\t// Number of button mappings\n";
  for (const auto& r : buttons) s += std::string("\t\t\"") + r.first + "\" " + r.second + "\n";
  s += "\t\t" + std::to_string(axes.size()) + "\n\t\t// Number of axis mappings\n";
  for (const auto& r : axes) s += std::string("\t\t\"") + r.first + "\" " + r.second + "\n";
  return s + "\t}\n";
}

std::string File(const std::string& blocks) { return "~ControllerConfigs\n{\n" + blocks + "}\n"; }

// The first `count` occurrences of from replaced.
std::string Replace(std::string s, const std::string& from, const std::string& to, int count) {
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // replaced again, and it stops early when no occurrence is left.
  size_t at = 0;
  for (int i = 0; i < count && (at = s.find(from, at)) != std::string::npos; ++i) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
  return s;
}

// Dual Shock and first-kind wheel, sets 0-6: Cross / A sets a bit of its own
// per set; the left stick and the wheel are slot 1 in every set.
const char* const c_crossBits[7] = {"MENU_SELECT", "ACCELERATE", "64", "32", "8", "TITLE_SELECT", "REPLAY_CHOOSE_CAMERA"};
std::string Standard() {
  // A block's set follows from its position, modulo 7: entries 0 to 6 are the Dual Shock's sets 0
  // to 6, and entries 7 to 13 are the wheel's. Inserting or dropping a block would shift every one
  // after it to another set.
  std::string b;
  for (int set = 0; set < 7; ++set) b += Block("Dual Shock(R)", {{"Cross", c_crossBits[set]}, {"Select", "16384"}}, {{"Left X", "1"}});
  for (int set = 0; set < 7; ++set) b += Block("Logitech USB Wheel A", {{"A", c_crossBits[set]}}, {{"Wheel", "1"}});
  return File(b);
}

class InputSystem : public InputHostTest {
 protected:
  void TearDown() override {
    // The system goes before the base class stops the modules and resets the host pads its ports
    // use. The test for null serves tests that never call Start or have already deleted their
    // system.
    if (m_input) {
      m_input->Shutdown();
      delete m_input;
      m_input = nullptr;
    }
    InputHostTest::TearDown();
  }
  void Start(const std::string& file) {
    // The file must be there before Startup, which reads it and ends fatally without it. The
    // fixture owns the system, so a test that calls Start again must first shut down and delete
    // the former one, as MissingControllerPlayer does.
    InputWriteHostFile(m_root + "/ctrlps2.txt", file);
    m_input = new reInputSystem();
    m_input->Startup();
  }
  void Frame() {
    // Updating comes before the step to the next input frame, so the first call reads frame 0 and
    // an event scripted for frame 4 is seen by the fifth call.
    m_input->Update();
    NextFrame();
  }
  ilPort* PadPort1() const { return m_input->GetPort(1, 1); }
  reInputSystem* m_input = nullptr;
};

TEST_F(InputSystem, FixedPlayerPortMapping) {
  Start(Standard());
  EXPECT_EQ(reInputSystem::GetInstance(), m_input);
  EXPECT_EQ(2, m_input->GetNumPlayers());
  EXPECT_EQ(2, m_input->GetNumPorts(1));
  EXPECT_EQ(0, m_input->GetNumPorts(0));
  EXPECT_EQ(0, m_input->GetNumPorts(5));
  // Players and their ports both count from 1, and an id of -1 stands for a null port. Player 1
  // has ports 0 and 2, player 2 has ports 1 and 3.
  struct Case {
    int player, n, id;
  } cases[] = {{1, 1, 0}, {1, 2, 2}, {2, 1, 1}, {2, 2, 3}, {0, 1, -1}, {5, 1, -1}, {1, 3, -1}, {1, 0, -1}, {3, 1, -1}};
  for (const Case& c : cases) {
    ilPort* p = m_input->GetPort(c.player, c.n);
    EXPECT_EQ(c.id, p ? p->GetID() : -1) << c.player << " " << c.n;
  }
  // Entries with a player or port out of range are skipped.
  const rePortMap map[] = {{3, 1}, {4, 0}, {-1, 0}, {0, 7}, {0, 3}, {3, 0}};
  // The map replaces the one made at start-up and counts players from 0, where GetPort counts from
  // 1. Only {3, 1}, {0, 3} and {3, 0} are in range: player 1 gets port 3, and player 4 gets ports
  // 1 and 0 in the order given. GetNumPlayers counts players who have ports, so 1 and 4 make 2.
  m_input->SetUpPlayerPortMapping(map, 6);
  EXPECT_EQ(2, m_input->GetNumPlayers());
  EXPECT_EQ(1, m_input->GetNumPorts(1));
  EXPECT_EQ(3, m_input->GetPort(1, 1)->GetID());
  EXPECT_EQ(2, m_input->GetNumPorts(4));
  EXPECT_EQ(0, m_input->GetPort(4, 2)->GetID());
}

TEST_F(InputSystem, SetsComeFromTheEntryCountAndTheLastEntryIsTheDefault) {
  std::string b = Block("Dual Shock(R)", {{"Cross", "1"}});
  b += Block("Not a type", {{"Cross", "2"}});  // discarded, but counted
  b += Block("0", {{"Cross", "3"}});
  for (int i = 3; i < 7; ++i) b += Block("Joystick", {{"Cross", "4"}});
  b += Block("Dual Shock(R)", {{"Cross", "5"}});  // entry 7: set 0 again, replacing the first
  Start(File(b));
  ASSERT_NE(nullptr, m_input->GetConfig(0, 0));
  EXPECT_EQ(5u, m_input->GetConfig(0, 0)->ButtonFlags().find("Cross")->second);
  // Entry 1 had an unknown name; it still used up set 1, which is why entry 2 lands in set 2.
  EXPECT_EQ(nullptr, m_input->GetConfig(1, 0));
  ASSERT_NE(nullptr, m_input->GetConfig(2, 0));
  EXPECT_EQ(3u, m_input->GetConfig(2, 0)->ButtonFlags().find("Cross")->second);
  EXPECT_NE(nullptr, m_input->GetConfig(6, 3));
  // The default follows file order, not set number: type 0 has sets 0 and 2, but entry 7 came
  // last, so set 0 is the default.
  EXPECT_EQ(m_input->GetConfig(0, 0), ilPort::DefaultConfig(0));
  EXPECT_EQ(m_input->GetConfig(6, 3), ilPort::DefaultConfig(3));
}

TEST_F(InputSystem, BadFilesAreFatal) {
  m_input = nullptr;
  reInputSystem input;
  // SetUp writes no configuration file, so this start has nothing to open.
  EXPECT_FATAL(input.Startup(), "Couldn't open controller config file <ctrlps2.txt>");
  // A number used as a type must be in range, unlike an unknown name, which is merely discarded.
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number holds. For the
  // negative count, Replace changes one occurrence only, so the axis count stays 0 and the button
  // count is the sole error.
  struct Case {
    std::string file;
    const char* message;
  } cases[] = {
      {File(Block("0", {}) + Block("11", {})), "Error reading config 1 from file ctrlps2.txt"},
      {File(Block("0", {}) + Block("123456789012", {})), "Error reading config 1 from file ctrlps2.txt"},
      {File(Block("0", {}) + "\tjunk\n"), "Error reading config 0 from file ctrlps2.txt"},  // found looking past 0
      {"~ControllerConfigs\n{\n" + Block("0", {}), "Error reading config 1 from file ctrlps2.txt"},
      {"~Other\n{\n}\n", "Error reading config 0 from file ctrlps2.txt"},
      // A block without a name was once looked at for ever without reading.
      {"~ControllerConfigs\n{\n\t~\n}\n", "ctrlps2.txt line 3: a block name is expected"},
      {File(Block("0", {{"Cross", "12abc"}})), "ctrlps2.txt line 7: \"12abc\" is not an unsigned 32-bit number"},
      {File(Block("0", {{"Cross", "4294967296"}})), "\"4294967296\" is not an unsigned"},
      {"~ControllerConfigs\n{\n" + Replace(Block("0", {}), "\t\t0\n", "\t\t-3\n", 1) + "}\n",
       "line 5: Number of button mappings: -3 is outside 0 to 2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    InputWriteHostFile(m_root + "/ctrlps2.txt", c.file);
    // Bounded: a reader that loops without reading ends by the alarm instead.
    EXPECT_FATAL(
        {
          alarm(10);
          input.ReadControllerConfigs("ctrlps2.txt");
        },
        c.message);
  }
}

TEST_F(InputSystem, ButtonHeldAcrossASetChangeIsNoNewPress) {
  PadScript(0, "plug dualshock\npress Cross\naxis lx 255\nframe 4\nrelease Cross\nframe 5\npress Cross\n");
  Start(Standard());
  // The set comes first and the player second; player 0 applies the set to the ports of all
  // players.
  m_input->SetPeripheralConfig(0, 0);
  Frame();
  Frame();
  ilPort* port = PadPort1();
  ASSERT_NE(nullptr, port->PrimaryPeripheral());
  EXPECT_TRUE(m_input->ButtonCurrent(port, 0x10, 0));
  EXPECT_FALSE(m_input->ButtonDown(port, 0x10, 0));  // held since before the set was applied
  EXPECT_FLOAT_EQ(1.0f, m_input->AxisValue(port, 1, 0));
  Frame();
  m_input->SetPeripheralConfig(1, 0);  // the race: Cross is another bit now
  // The new mapping counts at once, before another Update: the Cross still held leaves bit 0x10
  // and shows as 0x80. The same change must not pass for a press, neither now nor on the next
  // frame.
  EXPECT_TRUE(m_input->ButtonCurrent(port, 0x80, 1));
  EXPECT_FALSE(m_input->ButtonCurrent(port, 0x10, 1));
  EXPECT_FALSE(m_input->ButtonDown(port, 0x80, 1));
  Frame();
  EXPECT_FALSE(m_input->ButtonDown(port, 0x80, 1));
  Frame();  // frame 4: released
  EXPECT_FALSE(m_input->ButtonCurrent(port, 0x80, 1));
  Frame();  // frame 5: pressed again
  EXPECT_TRUE(m_input->ButtonDown(port, 0x80, 1));
  EXPECT_FALSE(m_input->ButtonCurrent(port, 0x4000, 1));  // Select is not held
  // Even with every bit asked for, a null port answers false, and its axis reads 0.
  EXPECT_FALSE(m_input->ButtonDown(nullptr, ~0u, 1));
  EXPECT_FALSE(m_input->ButtonCurrent(nullptr, ~0u, 1));
  EXPECT_EQ(0.0f, m_input->AxisValue(nullptr, 1, 1));
}

TEST_F(InputSystem, PluggedPadGoesAnalogueAndTakesItsPlayersSet) {
  PadScript(1, "frame 2\nplug dualshock digital\npress Cross\naxis lx 0\n");
  Start(Standard());
  // The layout comes first, the player second. Asking for set 1 later gives the player's ports
  // this layout instead, so port 1 ends up on set 3.
  m_input->SetPlayerRacingConfig(3, 2);
  m_input->SetPeripheralConfig(1, 2);  // player 2 races with layout 3
  m_input->SetPeripheralConfig(0, 1);  // the defaults are now set 0's
  EXPECT_EQ(3, m_input->PortConfig(1));
  Frame();
  Frame();
  const uint32_t before = m_input->PeripheralSignature();
  Frame();  // frame 2: plugged in
  ilPort* port = m_input->GetPort(2, 1);
  ASSERT_NE(nullptr, port->PrimaryPeripheral());
  // Plugging in at port 1 changes bit 4 of the signature and nothing else. The Dual Shock is type
  // 0, so a bare type number would not have shown up.
  EXPECT_EQ(before | (1u << 4), m_input->PeripheralSignature());
  EXPECT_EQ(1, m_input->NumPresentPeripherals());
  // Set 3 applied again on the change, not the set 0 it was added with.
  EXPECT_TRUE(m_input->ButtonCurrent(port, 0x20, 3));
  EXPECT_FALSE(m_input->ButtonCurrent(port, 0x10, 3));
  // The pad was plugged in digital, with ID 4, and the change of mode needs further frames. Byte 6
  // is the left stick's X, which a digital pad would leave at 127 whatever the script says.
  for (int i = 0; i < 3; ++i) Frame();
  // Switched to analogue: the stick is read now.
  EXPECT_EQ(7, static_cast<ilPortPlaystation2*>(port)->CurrentControllerID());
  EXPECT_EQ(0, static_cast<ilPortPlaystation2*>(port)->ReceiveBuffer()[6]);
}

TEST_F(InputSystem, MissingControllerPlayer) {
  // The result is the lowest-numbered required player without a suitable controller, or 0 when
  // there is none. With both required and nothing plugged in, it is 1, not 2. A digital pad does
  // not satisfy the requirement; a joystick or a wheel does.
  struct Case {
    const char* pad1;
    const char* wheel1;
    bool required1, required2;
    int missing;
  } cases[] = {
      {"", "", false, true, 2},           {"", "", true, true, 1},
      {"plug digital\n", "", true, true, 2}, {"", "plug wheel-a\n", true, false, 0},
      {"plug joystick\n", "", true, false, 0}, {"", "", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pad1) + c.wheel1);
    // An empty script still installs a source, which takes the place of the one left by the case
    // before.
    PadScript(0, c.pad1);
    WheelScript(0, c.wheel1);
    Start(Standard());
    m_input->SetRequiredController(1, c.required1);
    m_input->SetRequiredController(2, c.required2);
    m_input->SetRequiredController(0, true);  // ignored
    m_input->SetRequiredController(5, true);
    Frame();
    Frame();
    EXPECT_EQ(c.missing, m_input->m_missingControllerPlayer);
    m_input->Shutdown();
    delete m_input;
    m_input = nullptr;
  }
}

TEST_F(InputSystem, RacingLayoutsAndSetsOutsideTheTable) {
  PadScript(0, "plug dualshock\npress Cross\n");
  WheelScript(0, "plug wheel-a\npress A\n");
  Start(Standard());
  for (int i = 0; i < 3; ++i) Frame();  // wheel positions arrive a frame late
  m_input->SetPlayerRacingConfig(3, 1);
  m_input->SetPlayerRacingConfig(4, 3);
  m_input->SetPlayerRacingConfig(2, 7);  // no such player: ignored
  EXPECT_EQ(3, m_input->GetPlayerRacingConfig(1));
  // A player outside the table reads as layout 1.
  EXPECT_EQ(1, m_input->GetPlayerRacingConfig(7));
  m_input->SetPeripheralConfig(1, 1);
  EXPECT_EQ(3, m_input->PortConfig(0));
  EXPECT_EQ(4, m_input->PortConfig(2));  // the first USB port follows player 3's layout
  // The player keeps the set that was asked for, 1, while the ports hold the layouts it was turned
  // into, 3 and 4. Queries below still pass set 1 and find Cross at 0x20 from set 3 and the
  // wheel's A at 0x8 from set 4.
  EXPECT_EQ(1, m_input->GetPeripheralConfig(1));
  EXPECT_TRUE(m_input->ButtonCurrent(m_input->GetPort(1, 1), 0x20, 1));
  EXPECT_TRUE(m_input->ButtonCurrent(m_input->GetPort(1, 2), 0x8, 1));
  EXPECT_EQ(-1, m_input->GetPeripheralConfig(0));
  EXPECT_EQ(-1, m_input->GetPeripheralConfig(5));
  EXPECT_EQ(-1, m_input->GetPeripheralConfig(2));  // never set

  m_input->SetPeripheralConfig(9, 1);  // stored; the mapping stays
  EXPECT_EQ(9, m_input->GetPeripheralConfig(1));
  EXPECT_TRUE(m_input->ButtonCurrent(m_input->GetPort(1, 1), 0x20, 9));
  m_input->SetPeripheralConfig(6, 3);  // player 3 has no ports
  EXPECT_EQ(9, m_input->PortConfig(0));
  // Set 5 is no racing set, so the layouts chosen above do not apply and all four ports take 5
  // itself.
  m_input->SetPeripheralConfig(5, 0);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(5, m_input->PortConfig(p));
  EXPECT_TRUE(m_input->ButtonCurrent(m_input->GetPort(1, 1), 0x1, 5));
}

TEST_F(InputSystem, ShutdownForgetsTheDefaultConfigurations) {
  PadScript(0, "plug dualshock\n");
  Start(Standard());
  Frame();
  EXPECT_NE(nullptr, ilPort::DefaultConfig(0));
  m_input->Shutdown();
  EXPECT_EQ(nullptr, ilPort::DefaultConfig(0));
  EXPECT_EQ(nullptr, ilPort::DefaultConfig(7));
  EXPECT_EQ(nullptr, ilPort::OpenPort(0));
  EXPECT_EQ(nullptr, m_input->GetPort(1, 1));
  // A port opened now is left unconfigured instead of pointing at freed sets.
  ilPort* port = ilPort::Open(0, 0);
  // Update runs here on a system that is shut down and has no ports left; the call also moves the
  // host on by one frame.
  Frame();
  port->Update(true, false);
  ASSERT_NE(nullptr, port->PrimaryPeripheral());
  EXPECT_FALSE(port->PrimaryPeripheral()->IsConfigured());
  // This port belongs to the test, and it goes before Startup opens port 0 for the system again.
  delete port;
  m_input->Startup();  // and the system starts again
  Frame();
  EXPECT_NE(nullptr, m_input->GetPort(1, 1)->PrimaryPeripheral());
}

}  // namespace
