// The race's controllers over scripted pads and a wheel, the AI and ghost
// controllers, the manager's lists, the replay random generator and the
// checksums the replay and link play compare.
#include <gtest/gtest.h>

#include <string>

#include "input/RE_InputSystem.h"
#include "input/input_test_support.h"
#include "race/RE_CarControllers.h"
#include "race/RE_LinkControllers.h"
#include "race/RE_CarSync.h"
#include "race/RE_ReplayRandom.h"

namespace {

// The counts are passed in rather than counted, so buttonCount and axisCount have to match the
// number of mapping lines in buttons and axes. An empty axes string goes with a count of 0, as for
// the wheel.
std::string Block(const char* info, const char* buttons, const char* axes, int buttonCount, int axisCount) {
  return std::string("\t~PeripheralConfigPlaystation2 \"") + info + "\"\n\t{\n\t\t" + std::to_string(buttonCount) +
         "\n\t\t// Number of button mappings\n" + buttons + "\t\t" + std::to_string(axisCount) +
         "\n\t\t// Number of axis mappings\n" + axes + "\t}\n";
}

// Seven identical sets: the pad accelerates on Cross, brakes on Square,
// shifts up on R1 and steers on the left stick; the wheel brakes on A.
std::string RaceConfig() {
  std::string b;
  // All seven pad sets are written first, then the seven wheel sets. Because the sets are
  // identical, the tests do not depend on which one is selected.
  for (int set = 0; set < 7; ++set)
    b += Block("Dual Shock(R)", "\t\t\"Cross\" 128\n\t\t\"Square\" 64\n\t\t\"R1\" 4\n", "\t\t\"Left X\" 1\n", 3, 1);
  for (int set = 0; set < 7; ++set) b += Block("Logitech USB Wheel A", "\t\t\"A\" 64\n", "", 1, 0);
  return "~ControllerConfigs\n{\n" + b + "}\n";
}

// Holds one input system and one player controller. A test queues its pad and wheel scripts first,
// then calls Start, takes a reference on the controller and steps frames with Word.
class PlayerControllerTest : public InputHostTest {
 protected:
  void TearDown() override {
    // m_input is still null if a test ended before Start. The input system is shut down and
    // deleted before the base fixture tears down the host it ran on.
    if (m_input) {
      m_input->Shutdown();
      delete m_input;
    }
    InputHostTest::TearDown();
  }
  void Start() {
    // The config is written before Startup so that it is already in place when the input system
    // comes up.
    InputWriteHostFile(m_root + "/ctrlps2.txt", RaceConfig());
    m_input = new reInputSystem();
    m_input->Startup();
    m_input->SetPeripheralConfig(1, 1);
  }
  // Frames until the pads have settled (analogue mode, wheel positions).
  uint32_t Word(int frames) {
    // One pass is one frame: the input system updates, the script moves on, then the controller
    // builds its word from that update. Only the last pass's word is returned, so a flag that
    // lasts one frame is seen only if it falls on the final pass.
    for (int i = 0; i < frames; ++i) {
      m_input->Update();
      NextFrame();
      m_controller.Update();
    }
    return m_controller.GetControllerInputs();
  }
  reInputSystem* m_input = nullptr;
  rePlayerCarController m_controller{1};
};

TEST_F(PlayerControllerTest, PadBuildsTheWordEveryFrame) {
  // Word(8) covers frames 0 to 7, so the next two single steps land on frame 8, where R1 goes
  // down, and frame 9, where Cross is let go.
  PadScript(0, "plug dualshock\npress Cross\naxis lx 0\nframe 8\npress R1\nframe 9\nrelease Cross\n");
  Start();
  m_controller.AddReference();
  const uint32_t w = Word(8);
  // The top byte of the word holds the button flags and bits 16 to 23 the steering, where 0 is
  // full left.
  EXPECT_EQ(w & 0xFF000000u, reCarInput_Accelerate);
  EXPECT_EQ((w >> 16) & 255u, 0u) << "stick full left";
  EXPECT_EQ(m_controller.m_steeringWheel, 0);
  const uint32_t shift = Word(1);
  EXPECT_TRUE(shift & reCarInput_GearUp) << "pressed this frame";
  const uint32_t after = Word(1);
  // The script never releases R1, so the flag comes from the press itself and not from the button
  // being held.
  EXPECT_FALSE(after & reCarInput_GearUp) << "the press is one frame's";
  EXPECT_FALSE(after & reCarInput_Accelerate);
  // Outside the racing set the word stays neutral.
  m_input->SetPeripheralConfig(0, 1);
  // R1 is still down here, yet nothing of it reaches the word.
  EXPECT_EQ(Word(1), reCarInput_NeutralWord);
}

TEST_F(PlayerControllerTest, WheelOnTheSecondPortIsMainAndThePadAddsItsButtons) {
  PadScript(0, "plug dualshock\npress Cross\n");
  WheelScript(0, "plug wheel-a\npress A\n");
  Start();
  m_controller.AddReference();
  const uint32_t w = Word(8);
  EXPECT_EQ(m_controller.m_steeringWheel, 1) << "a USB wheel";
  EXPECT_TRUE(w & reCarInput_Brake) << "the wheel's own button";
  // The wheel's sets map only A, so the accelerate flag can come only from Cross on the pad.
  EXPECT_TRUE(w & reCarInput_Accelerate) << "the other port's accelerate";
}

TEST_F(PlayerControllerTest, NoDeviceLeavesTheWordNeutral) {
  Start();
  m_controller.AddReference();
  EXPECT_EQ(Word(3), reCarInput_NeutralWord);
}

TEST(PlayerController, SteeringWheelKindsAndLinkCallsAreRefused) {
  rePlayerCarController c(2);
  // The range runs from -1 so that a negative type is also checked and answers false to both
  // questions. The USB kinds, 7 and 8, are a subset of the wheels.
  for (int t = -1; t < 11; ++t) {
    EXPECT_EQ(c.IsSteeringWheel(t), t == 3 || t == 4 || t == 7 || t == 8 || t == 9) << t;
    EXPECT_EQ(c.IsUSBSteeringWheel(t), t == 7 || t == 8) << t;
  }
  EXPECT_EQ(c.GetPlayerIndex(), 2);
  EXPECT_FATAL(c.PutLinkControllerMessage(0), "player shouldn't send");
  EXPECT_FATAL(c.OnLinkControllerMessage(), "player shouldn't receive");
}

// A driver with fixed outputs that a test changes between updates. The speed, look-ahead and
// telemetry calls do nothing.
class Driver : public reCarAiDriverLink {
 public:
  float GetTargetSpeed() override { return 0.0f; }
  void SetTargetSpeed(float) override {}
  float GetExtraLookAhead() override { return 0.0f; }
  void SetExtraLookAhead(float) override {}
  int GetTelemetryIndex() override { return 0; }
  void SetTelemetryIndex(int) override {}
  void TeleportUpdate() override {}
  float GetSteeringOutput() override { return steer; }
  float GetThrottleOutput() override { return throttle; }
  float GetBrakeOutput() override { return brake; }
  bool GetGearUpFlag() override { return up; }
  bool GetGearDownFlag() override { return false; }
  float steer = 1.0f, throttle = 0.5f, brake = 0.0f;
  bool up = true;
};

TEST(AiController, CopiesTheDriversOutputsAndGearRequestsLastOneFrame) {
  reAiCarController c;
  EXPECT_EQ(c.m_steeringWheel, 1);
  Driver d;
  c.SetAiDriverInControl(&d);
  // Gives the word a known value, so the next check can tell that Update left it alone while no
  // reference was held.
  c.ResetControllerInputs();
  c.Update();
  EXPECT_EQ(c.GetPackedWord(), reCarInput_NeutralWord) << "not in use: untouched";
  c.AddReference();
  c.Update();
  // Steering 1.0 becomes 0xFE in bits 16 to 23. Throttle 0.5 of 15 is 7.5, stored as 7 in bits 8
  // to 11; full throttle below gives 0xF.
  EXPECT_EQ(c.GetControllerInputs(), 0x00FE0700u | reCarInput_GearUp);
  d.up = false;
  d.throttle = 1.0f;
  c.Update();
  EXPECT_EQ(c.GetControllerInputs(), 0x00FE0F00u) << "the gear request is not repeated";
}

// Link messages written by the AI and ghost controllers.
class Channel : public reCarControllerLinkChannel {
 public:
  // Each write is logged as a letter and a number, so one string compare checks both the order and
  // the values. Reads are only counted.
  void PutMessage(unsigned char t) override { out += "m" + std::to_string(t) + " "; }
  void PutByte(unsigned char b) override { out += "b" + std::to_string(b) + " "; }
  void PutWord(uint32_t w) override { out += "w" + std::to_string(w) + " "; }
  unsigned char GetByte() override {
    ++reads;
    return 1;
  }
  uint32_t GetWord() override {
    ++reads;
    return 0;
  }
  std::string out;
  int reads = 0;
};

TEST(GhostController, StoresItsWordAndSendsNoInputs) {
  Channel channel;
  reCarControllerLinkChannel::s_instance = &channel;
  reGhostCarController g;
  g.SetControllerInputs(0x0C7F0F00u);
  g.AddReference();
  g.Update();
  EXPECT_EQ(g.GetControllerInputs(), 0x0C7F0F00u);
  g.PutLinkControllerMessage(2);
  g.OnLinkControllerMessage();
  // The channel is a local, so the static pointer is cleared before it goes out of scope.
  reCarControllerLinkChannel::s_instance = nullptr;
  // The argument 2 goes out as the byte after message 8. No "w" entry appears, so no input word
  // was sent.
  EXPECT_EQ(channel.out, "m8 b2 m3 ");
  EXPECT_EQ(channel.reads, 1) << "one byte consumed";
}

TEST(CarControllerManager, ListsInOrderAndUpdates) {
  {
    reCarControllerManager m(2, 0, 3, false, 2);
    EXPECT_EQ(reCarControllerManager::GetInstance(), &m);
    EXPECT_EQ(m.PlayerCount(), 2);
    EXPECT_EQ(m.AiCount(), 3);
    // Two players with two ghosts each.
    EXPECT_EQ(m.GhostCount(), 4);
    EXPECT_EQ(m.GetPlayerCarController(-1), nullptr);
    EXPECT_EQ(m.GetPlayerCarController(1)->GetPlayerIndex(), 2);
    // 1 + 1 x 2 and 3 + 0 x 2 both give entry 3.
    EXPECT_EQ(m.GetGhostCarController(1, 1), m.GetGhostCarController(3, 0)) << "player + slot x players";
    EXPECT_EQ(m.GetAiCarController(2)->GetPackedWord(), reCarInput_NeutralWord) << "reset on construction";
    m.GetGhostCarController(0, 0)->SetControllerInputs(0);
    m.Reset();
    EXPECT_EQ(m.GetGhostCarController(0, 0)->GetPackedWord(), reCarInput_NeutralWord);
    m.Update();  // no input system: players stay neutral
    EXPECT_EQ(m.GetPlayerCarController(0)->GetPackedWord(), reCarInput_NeutralWord);
  }
  // The inner block destroyed the first manager, which clears the instance before the link manager
  // is built.
  EXPECT_EQ(reCarControllerManager::GetInstance(), nullptr);
  // A link race: the link masters stand for the players, and the slaves
  // and the ghosts for the other console's players come with them.
  reCarControllerManager link(2, 1, 3, true, 1);
  EXPECT_EQ(link.PlayerCount(), 0);
  EXPECT_EQ(link.LinkMasterCount(), 2);
  EXPECT_EQ(link.LinkSlaveCount(), 1);
  EXPECT_EQ(link.GhostCount(), 1 + 2 * 1);
  // Asserted rather than expected, because the next line dereferences the same controller.
  ASSERT_NE(dynamic_cast<reLinkMasterCarController*>(link.GetPlayerCarController(1)), nullptr);
  EXPECT_EQ(link.GetPlayerCarController(1)->GetPlayerIndex(), 2);
  EXPECT_NE(dynamic_cast<reLinkSlaveCarController*>(link.GetLinkSlaveCarController(0)), nullptr);
  EXPECT_EQ(link.GetLinkSlaveCarController(0)->GetPackedWord(), reCarInput_NeutralWord);
}

TEST(ReplayRandom, VectorsAndSeeding) {
  reReplayRandom r;
  EXPECT_EQ(reReplayRandom::GetInstance(), &r);
  // Each step is state x 3141 + 13867, kept to 16 bits: 1234 gives 3889861, which leaves 23237.
  EXPECT_EQ(r.Advance(), 23237u) << "from the constructor's 1234";
  r.SetSeed(0);
  EXPECT_EQ(r.GetSeed(), 0u);
  EXPECT_EQ(r.Advance(), 13867u);
  EXPECT_EQ(r.Advance(), 54210u);
  r.SetSeed(777);
  const uint32_t a = r.GetRandomIndex(100), b = r.GetRandomIndex(100);
  r.SetSeed(777);
  EXPECT_EQ(r.GetRandomIndex(100), a);
  EXPECT_EQ(r.GetRandomIndex(100), b);
  // The state that draws 65535 next, and 0.
  r.m_state = 0;
  // The multiplier is odd, so exactly one of the 65536 states leads to 65535.
  for (uint32_t s = 0; s < 65536; ++s)
    if (((s * 3141u + 13867u) & 0xFFFFu) == 65535u) r.m_state = s;
  // The largest draw maps to exactly 1.0, so the float range includes its upper end.
  EXPECT_EQ(r.GetRandomFloat(), 1.0f);
}

TEST(Crc, PinnedVectors) {
  RE_InitCrc32();
  // With a zero seed, byte 1 yields the CRC-32 polynomial itself.
  EXPECT_EQ(RE_Crc32(1, 0), 0x04C11DB7u);
  EXPECT_EQ(RE_Crc32(0x101, 0), 0x04C11DB7u) << "only the low byte";
  EXPECT_EQ(RE_GetDataChecksum("abc", 3, 0), 0xA1E6E04Eu);
  EXPECT_EQ(RE_GetDataChecksum("abcd", 4, 0), 0xA864DB20u);
  EXPECT_EQ(RE_GetDataChecksum("abcde", 5, 0), 0x089C364Au);
  EXPECT_EQ(RE_GetDataChecksum("axyze", 5, 0), 0x089C364Au);
  // A length of zero returns the seed unchanged.
  EXPECT_EQ(RE_GetDataChecksum("abcde", 0, 0x1234u), 0x1234u);
  // Pieces chain through the seed.
  EXPECT_EQ(RE_GetDataChecksum("e", 1, RE_GetDataChecksum("abcd", 4, 0)), RE_GetDataChecksum("abcde", 5, 0));
}

TEST(CarSync, CompareClearsTheBitOfEachDifference) {
  reCarSync a, b;
  a.m_position = 1;
  a.m_orientation = 2;
  a.m_state = 3;
  b = a;
  // A set bit means a match: 1 for position, 2 for orientation, 4 for state. The differences below
  // build up, taking 7 to 3, 2 and 0.
  EXPECT_EQ(a.Compare(b), 7u);
  b.m_state = 4;
  EXPECT_EQ(a.Compare(b), 3u);
  b.m_position = 9;
  EXPECT_EQ(a.Compare(b), 2u);
  b.m_orientation = 9;
  EXPECT_EQ(a.Compare(b), 0u);
}

}  // namespace
