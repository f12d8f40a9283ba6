// The controller configuration file of the disc, its generator, the dump and
// the probe, run as z8tool over the committed content.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "input/RE_InputSystem.h"
#include "input_test_support.h"
#include "tests/z8_run.h"

namespace {

const std::string c_tool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";
const std::string c_table = std::string(Z8_SOURCE_DIR) + "/data/src/input/ctrlps2.map";
const std::string c_file = std::string(Z8_SOURCE_DIR) + "/data/ctrlps2.txt";

// Returns the exit status of z8tool, which the tests below read as 0 for success, 1 for content
// that is refused and 2 for a malformed command line.
int Tool(const std::string& arguments, std::string* output) { return z8RunTool(arguments, output); }

class InputContent : public InputHostTest {};

TEST_F(InputContent, CommittedFileIsWhatTheTableMakes) {
  std::string out;
  // The status is asserted first because InputReadHostFile gives an empty string for a file it
  // cannot open, so a failed run must not reach the comparison.
  ASSERT_EQ(0, Tool("input-config '" + c_table + "' '" + m_root + "/made.txt'", &out)) << out;
  EXPECT_EQ(InputReadHostFile(c_file), InputReadHostFile(m_root + "/made.txt"));
}

TEST_F(InputContent, FileCarriesTheBitsTheGameRelies) {
  // ReadControllerConfigs is given a name relative to the data root, which SetUp points at m_root,
  // so the committed file is copied there.
  InputWriteHostFile(m_root + "/ctrlps2.txt", InputReadHostFile(c_file));
  reInputSystem input;
  input.ReadControllerConfigs("ctrlps2.txt");
  // These seven types must be configured in each of the seven sets, and types 5, 6, 9 and 10 must
  // give null in each of them.
  const int types[] = {0, 1, 2, 3, 4, 7, 8};
  for (int set = 0; set < 7; ++set)
    for (int t = 0; t < 11; ++t) {
      bool listed = false;
      for (int k : types) listed = listed || k == t;
      EXPECT_EQ(listed, input.GetConfig(set, t) != nullptr) << set << " " << t;
    }
  // A row says that in one set, for every type listed, the named input carries this value: a bit
  // mask for a button, a slot number when axis is true. The same button changes its bit with the
  // set: Cross is 0x10 in set 0, 0x80 in set 1 and 0x4 in set 6.
  struct Bit {
    int set;
    std::vector<int> types;
    const char* input;
    bool axis;
    unsigned value;
  } bits[] = {
      {0, {0, 1, 2, 3, 4, 8}, "Up", false, 0x4},       {0, {0, 1, 2, 3, 4, 8}, "Down", false, 0x8},
      {0, {0, 1, 2, 3, 4, 8}, "Left", false, 0x1},     {0, {0, 1, 2, 3, 4, 8}, "Right", false, 0x2},
      {0, {0, 1, 2, 3, 4, 8}, "Cross", false, 0x10},   {0, {0, 1, 2, 3, 4, 8}, "Triangle", false, 0x20},
      {0, {0, 1, 2, 3, 4, 8}, "Start", false, 0x40},   {0, {0, 1, 3}, "Left X", true, 1},
      {0, {0, 1, 3}, "Left Y", true, 2},               {1, {0, 1, 3}, "Left X", true, 1},
      {1, {7, 8}, "Wheel", true, 1},                   {1, {0, 1, 2, 3, 4, 8}, "Cross", false, 0x80},
      {1, {0, 1, 2, 3, 4, 8}, "Square", false, 0x40},  {1, {0, 1, 2, 3, 4, 8}, "Start", false, 0x200},
      {5, {0, 1, 2, 3, 4, 8}, "Start", false, 0x1},    {5, {0, 1, 2, 3, 4, 8}, "Cross", false, 0x1},
      {6, {0, 1, 2, 3, 4, 8}, "Start", false, 0x40},   {6, {0, 1, 2, 3, 4, 8}, "Cross", false, 0x4},
  };
  for (const Bit& b : bits)
    for (int t : b.types) {
      SCOPED_TRACE(std::to_string(b.set) + " " + std::to_string(t) + " " + b.input);
      const ilPeripheralConfig* c = input.GetConfig(b.set, t);
      ASSERT_NE(nullptr, c);
      const ilSymbolicMapping& m = b.axis ? c->AxisFlags() : c->ButtonFlags();
      ASSERT_NE(m.end(), m.find(b.input));
      EXPECT_EQ(b.value, m.find(b.input)->second);
    }
  // One bit, 0x4000, stays the same across all sets and types; type 7 has it on Y where the others
  // have it on Select.
  for (int set = 0; set < 7; ++set)
    for (int t : types) {
      const ilSymbolicMapping& m = input.GetConfig(set, t)->ButtonFlags();
      const char* select = t == 7 ? "Y" : "Select";
      ASSERT_NE(m.end(), m.find(select)) << set << " " << t;
      EXPECT_EQ(0x4000u, m.find(select)->second) << set << " " << t;
    }
  // The racing layouts of the wheels are alike.
  typedef std::vector<std::pair<zorString, unsigned>> Entries;
  for (int set = 2; set <= 4; ++set)
    for (int t : {7, 8}) {
      // Set 1 is the reference for sets 2 to 4. Entries are compared in iteration order, so a
      // reordered table fails as well as a changed bit; axis tables are not compared here.
      const ilSymbolicMapping& first = input.GetConfig(1, t)->ButtonFlags();
      const ilSymbolicMapping& other = input.GetConfig(set, t)->ButtonFlags();
      EXPECT_TRUE(Entries(first.begin(), first.end()) == Entries(other.begin(), other.end())) << set << " " << t;
    }
}

TEST_F(InputContent, GeneratorAndDumpRefuseWhatTheGameCouldNotRead) {
  std::string out;
  struct Case {
    const char* table;
    const char* message;
  } cases[] = {
      {"button \"Cross\" - - - - - - -\n", "after a type"},
      {"type Joystick\nbutton \"Cross\" NO_SUCH - - - - - -\n", "\"NO_SUCH\" of \"Cross\" in set 0 is no button word"},
      {"type Joystick\naxis \"Left X\" 32 - - - - - -\n", "is no axis slot"},
      {"type Wheel\n", "no peripheral type is named \"Wheel\""},
      {"type Joystick\ncopy Joystick\n", "copy needs a type given earlier"},
      {"type Joystick\nbutton \"Cross\" - -\n", "7 words"},
  };
  // Each table has a single mistake, and only a fragment of the message is looked for, so the
  // wording around it may change.
  for (const Case& c : cases) {
    InputWriteHostFile(m_root + "/t.map", c.table);
    EXPECT_EQ(1, Tool("input-config '" + m_root + "/t.map' '" + m_root + "/o.txt'", &out)) << c.table;
    EXPECT_NE(std::string::npos, out.find(c.message)) << out;
  }
  EXPECT_EQ(2, Tool("input-config only-one", &out));

  ASSERT_EQ(0, Tool("input-config-dump '" + c_file + "'", &out));
  EXPECT_NE(std::string::npos, out.find("set 0 type 0 Dual Shock(R) button \"Cross\" 0x00000010\n")) << out;
  EXPECT_NE(std::string::npos, out.find("set 1 type 8 Logitech USB Wheel B axis \"Wheel\" slot 1\n")) << out;
  // The block is well formed and has no mappings, which leaves its type "12" as the only thing to
  // refuse. Entries count from 0, hence config 0 in the message.
  InputWriteHostFile(m_root + "/bad.txt", "~ControllerConfigs\n{\n\t~PeripheralConfigPlaystation2 \"12\"\n\t{\n\t\t0\n\t\t0\n\t}\n}\n");
  EXPECT_EQ(1, Tool("input-config-dump '" + m_root + "/bad.txt'", &out));
  EXPECT_NE(std::string::npos, out.find("Error reading config 0 from file /bad.txt")) << out;
  EXPECT_EQ(1, Tool("input-config-dump '" + m_root + "/none.txt'", &out));
  EXPECT_NE(std::string::npos, out.find("Couldn't open controller config file </none.txt>")) << out;
}

TEST_F(InputContent, ProbeShowsPressesHeldBitsAxesAndTheMissingPlayer) {
  // A disc of its own: the modules and the configuration file, loose.
  const std::string disc = m_root + "/disc";
  // mkdir makes one level at a time, so the order is parent first; the empty string makes the disc
  // directory itself.
  for (const char* d : {"", "/Z8_DEMO", "/Z8_DEMO/IOP"}) mkdir((disc + d).c_str(), 0755);
  for (const char* m : {"IOPRP254.IMG", "SIO2MAN.IRX", "PADMAN.IRX", "USBD.IRX", "LGDEV.IRX"})
    InputWriteHostFile(disc + "/Z8_DEMO/IOP/" + m,
                       InputReadHostFile(std::string(Z8_SOURCE_DIR "/data/Z8_DEMO/IOP/") + m));
  InputWriteHostFile(disc + "/Z8_DEMO/ctrlps2.txt", InputReadHostFile(c_file));
  InputWriteHostFile(m_root + "/pad.txt",
                     "plug dualshock\nframe 2\npress Cross\naxis lx 255\nframe 6\nunplug\n");
  // Eight frames are numbered 0 to 7, so the unplugging at frame 6 falls inside the run. With
  // player 1 required, it must be reported as missing from then on.
  const std::string args = "input-probe --frames 8 --set 4:1 --require 1 --data-root '" + disc + "' --pad1 script:'" +
                           m_root + "/pad.txt'";
  std::string out;
  ASSERT_EQ(0, Tool(args, &out)) << out;
  EXPECT_EQ(std::string::npos, out.find("0 missing")) << out;  // plugged in from the start
  // The line begins with frame, port, peripheral type and set. Cross goes down at frame 2, so held
  // and pressed both show 0x10; at frame 3 only held does. A stick at 255 reads 1.000 in slot 1,
  // while the untouched axis in slot 2 stays at 0.000.
  EXPECT_NE(std::string::npos, out.find("2 0 0 0 held 0x00000010 pressed 0x00000010 1=1.000 2=0.000\n")) << out;
  EXPECT_NE(std::string::npos, out.find("3 0 0 0 held 0x00000010 pressed 0x00000000 1=1.000 2=0.000\n")) << out;
  // Set 1 from frame 4: Cross is ACCELERATE, held without a new press.
  EXPECT_NE(std::string::npos, out.find("4 0 0 1 held 0x00000080 pressed 0x00000000 1=1.000")) << out;
  EXPECT_NE(std::string::npos, out.find("6 missing 1\n")) << out;
  std::string again;
  // The same script must give the same text byte for byte, so output that followed the host's
  // clock would fail here.
  ASSERT_EQ(0, Tool(args, &again));
  EXPECT_EQ(out, again);
  EXPECT_EQ(2, Tool("input-probe --set 4", &out));

  // A wheel plugged in from the start: its calibration sweep is start-up's 1.4 seconds.
  InputWriteHostFile(m_root + "/wheel.txt", "plug wheel-a\n");
  ASSERT_EQ(0, Tool("input-probe --frames 1 --forces --data-root '" + disc + "' --wheel1 script:'" + m_root +
                        "/wheel.txt'",
                    &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("force set handle 1 id 1 result 0 type 0 duration -1 magnitude 255 direction 90\n"))
      << out;
  EXPECT_NE(std::string::npos, out.find("startup 1.40")) << out;
  // The wheel sits on port 2, which is player 1's second port, and reports as type 7.
  EXPECT_NE(std::string::npos, out.find("0 2 7 0 held 0x00000000")) << out;
}

}  // namespace
