/*
 * Drives the pad library through its console calls, with scripted controllers in place of real
 * ones, and checks what a program would read back. Script text is parsed into a source, the source
 * goes on a port, a state poll and a read fetch its report, and padHostAdvanceFrame moves on to
 * the next input frame. Host and library state belong to the process, so the library tests reset
 * both before they start. The script tests skip the library and sample a source directly, and the
 * tests of program end run in a child process. The last test loads module images and checks which
 * services come on.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console/pf_console.h"
#include "platform/pad/pad.h"
#include "platform/pad/pad_host.h"
#include "platform/pad/pad_script.h"

namespace {

class PadLibrary : public testing::Test {
 protected:
  // The service must be on before scePadInit, which answers 0 without it. The resets come first
  // because a port still open from an earlier test would make scePadPortOpen answer 0.
  void SetUp() override {
    padHostReset();
    padHostResetLibrary();
    padHostSetPadServiceEnabled(true);
    ASSERT_EQ(1, scePadInit(0));
    ASSERT_EQ(1, scePadPortOpen(0, 0, m_work));
  }
  void TearDown() override {
    scePadEnd();
    padHostReset();
    padHostResetLibrary();
  }
  // Puts a new source on port 0 in place of the one there, so a test can call this twice to swap
  // controllers. The source is not deleted here after the hand-over, unlike those the script tests
  // keep to themselves.
  void Script(const char* text) {
    std::string error;
    PadScriptSource* src = PadScriptSource::FromText(text, false, &error);
    ASSERT_NE(nullptr, src) << error;
    padHostSetPadSource(0, src);
  }
  // One input frame as the pad port runs it: state poll, then a read when ready.
  int Frame(unsigned char* data) {
    const int state = scePadGetState(0, 0);
    const int n = (state == scePadStateStable || state == scePadStateFindCTP1) ? scePadRead(0, 0, data) : 0;
    padHostAdvanceFrame();
    // A frame with no data comes back as -state - 1, so one number tells both the state and
    // whether a read succeeded. The extra 1 keeps state 0 (disconnected) apart: it becomes -1.
    return n ? state : -state - 1;
  }
  // scePadPortOpen refuses a work area that is not aligned, so the alignas must stay.
  alignas(64) unsigned char m_work[256];
};

TEST_F(PadLibrary, ReportBytesAreActiveLowWithSticksAndPressures) {
  Script(
      "plug dualshock2\n"
      "press Cross Start L1\n"
      "axis lx 10\naxis ry 250\n"
      "pressure Cross 77\n");
  unsigned char d[32];
  EXPECT_EQ(-scePadStateFindPad - 1, Frame(d));  // just plugged: the pad is still being found
  ASSERT_EQ(scePadStateStable, Frame(d));
  EXPECT_EQ(0x73, d[1]);                      // analogue, 3 data words
  // Buttons are active low: a pressed button clears its bit and the rest of the byte stays set.
  // The button word is split over two bytes, so masks from its high half are shifted down by 8 for
  // byte 3.
  EXPECT_EQ(0xFF & ~PAD_START, d[2]);
  EXPECT_EQ(0xFF & ~((PAD_CROSS | PAD_L1) >> 8), d[3]);
  // The sticks follow in the order rx, ry, lx, ly. The script moved only ry and lx, so the other
  // two rest at the centre, 128.
  EXPECT_EQ(128, d[4]);
  EXPECT_EQ(250, d[5]);
  EXPECT_EQ(10, d[6]);
  EXPECT_EQ(128, d[7]);
  EXPECT_EQ(0, d[8 + PAD_PRESS_CROSS]);       // no pressures before pressure mode

  ASSERT_EQ(1, scePadInfoPressMode(0, 0));
  ASSERT_EQ(1, scePadEnterPressMode(0, 0));
  EXPECT_EQ(scePadReqStateBusy, scePadGetReqState(0, 0));
  // The mode change takes a frame to carry out. Until then the request is busy and the pad answers
  // scePadStateExecCmd, in which Frame does not read.
  EXPECT_EQ(-scePadStateExecCmd - 1, Frame(d));
  EXPECT_EQ(scePadReqStateComplete, scePadGetReqState(0, 0));
  ASSERT_EQ(scePadStateStable, Frame(d));
  // The low four bits count data words of two bytes: 9 words are 18 bytes, the 6 of before plus 12
  // pressures.
  EXPECT_EQ(0x79, d[1]);
  EXPECT_EQ(77, d[8 + PAD_PRESS_CROSS]);
  EXPECT_EQ(255, d[8 + PAD_PRESS_L1]);        // pressed buttons read fully pressed
  EXPECT_EQ(0, d[8 + PAD_PRESS_SQUARE]);
}

TEST_F(PadLibrary, IdentityFollowsPlugChangeAndUnplug) {
  // With no polls needed per command a pad is stable as soon as it is plugged, so each row of the
  // table can match exactly one frame.
  padHostSetCommandPolls(0);
  Script(
      "frame 1\nplug digital\n"
      "frame 2\nplug dualshock\n"
      "frame 3\nplug dualshock digital\n"
      "frame 4\nplug joystick\n"
      "frame 5\nplug negcon\n"
      "frame 6\nplug gun-namco\n"
      "frame 7\nunplug\n");
  // Row n is what frame n must show; row 0 comes before the first plug. The fourth row is a
  // dualshock in digital mode: it reports id 4 and one data word like a digital pad, but keeps its
  // two actuators.
  struct Expect { int state; int id; int exId; int actuators; int dataWords; } table[] = {
      {scePadStateDisconn, 0, 0, 0, 0}, {scePadStateStable, 4, 0, 0, 1}, {scePadStateStable, 7, 7, 2, 3},
      {scePadStateStable, 4, 0, 2, 1},  {scePadStateStable, 5, 0, 0, 3}, {scePadStateStable, 2, 0, 0, 3},
      {scePadStateStable, 6, 0, 0, 3},  {scePadStateDisconn, 0, 0, 0, 0}};
  for (int f = 0; f < 8; ++f) {
    SCOPED_TRACE(f);
    const Expect& e = table[f];
    EXPECT_EQ(e.state, scePadGetState(0, 0));
    EXPECT_EQ(e.id, scePadInfoMode(0, 0, InfoModeCurID, 0));
    EXPECT_EQ(e.exId, scePadInfoMode(0, 0, InfoModeCurExID, 0));
    EXPECT_EQ(e.actuators, scePadInfoAct(0, 0, -1, 0));
    unsigned char d[32] = {};
    const int n = scePadRead(0, 0, d);
    // The disconnected state is 0, so this expects 32 bytes from a plugged controller and none
    // from an empty port.
    EXPECT_EQ(e.state ? 32 : 0, n);
    if (n) {
      EXPECT_EQ(e.dataWords, d[1] & 0x0F);
    }
    padHostAdvanceFrame();
  }
}

TEST_F(PadLibrary, MainModeSwitchesAnaloguePadsOnly) {
  padHostSetCommandPolls(0);
  Script("plug dualshock digital\n");
  scePadGetState(0, 0);
  EXPECT_EQ(4, scePadInfoMode(0, 0, InfoModeCurID, 0));
  // Offset -1 asks for the length of the mode table, here two entries: digital and analogue.
  EXPECT_EQ(2, scePadInfoMode(0, 0, InfoModeIdTable, -1));
  // Entry 1 of that table is the analogue mode, so the id goes from 4 to 7, at once because
  // commands need no polls.
  EXPECT_EQ(1, scePadSetMainMode(0, 0, 1, 3));
  EXPECT_EQ(7, scePadInfoMode(0, 0, InfoModeCurID, 0));
  EXPECT_EQ(0, scePadInfoPressMode(0, 0));  // a first-generation pad has no pressures
  Script("plug digital\n");
  scePadGetState(0, 0);
  EXPECT_EQ(0, scePadSetMainMode(0, 0, 1, 3));
}

TEST_F(PadLibrary, MotorsNeedAlignmentAndAreRecorded) {
  padHostSetCommandPolls(0);
  Script("plug dualshock\n");
  scePadGetState(0, 0);
  const unsigned char direct[6] = {1, 200, 0, 0, 0, 0};
  EXPECT_EQ(0, scePadSetActDirect(0, 0, direct));  // not aligned yet
  // 255 marks a byte that drives no motor. The 7 names an actuator this pad does not have, and
  // that one entry makes the whole alignment fail.
  const unsigned char bad[6] = {0, 1, 7, 255, 255, 255};
  EXPECT_EQ(0, scePadSetActAlign(0, 0, bad));
  const unsigned char swapped[6] = {1, 0, 255, 255, 255, 255};
  ASSERT_EQ(1, scePadSetActAlign(0, 0, swapped));
  // Makes the next direct command record 0, whatever was noted before.
  padHostClearMotorRecords();
  ASSERT_EQ(1, scePadSetActDirect(0, 0, direct));
  ASSERT_EQ(1, padHostMotorRecordCount());
  // Byte 0 goes to motor 1 (large) and byte 1 to motor 0 (small, on/off).
  EXPECT_EQ(1, padHostMotorRecord(0)->large);
  // Byte 1 holds 200, which is even, so the 1 noted here is not its lowest bit: a nonzero value
  // turned the small motor on.
  EXPECT_EQ(1, padHostMotorRecord(0)->small);
  const unsigned char normal[6] = {0, 1, 255, 255, 255, 255};
  ASSERT_EQ(1, scePadSetActAlign(0, 0, normal));
  ASSERT_EQ(1, scePadSetActDirect(0, 0, direct));
  EXPECT_EQ(1, padHostMotorRecord(1)->small);
  EXPECT_EQ(200, padHostMotorRecord(1)->large);
}

// Stands outside the fixture because it needs the library with its service still off.
TEST(PadLibraryStart, RefusesWithoutServiceOrAlignedWorkArea) {
  padHostReset();
  padHostResetLibrary();
  EXPECT_EQ(0, scePadInit(0));
  padHostSetPadServiceEnabled(true);
  ASSERT_EQ(1, scePadInit(0));
  // The 64 spare bytes keep a full 256-byte area inside the array even from the misaligned start
  // at work + 8.
  alignas(64) unsigned char work[256 + 64];
  EXPECT_EQ(0, scePadPortOpen(0, 0, work + 8));
  EXPECT_EQ(0, scePadPortOpen(0, 1, work));  // no multitap
  EXPECT_EQ(0, scePadPortOpen(2, 0, work));
  EXPECT_EQ(1, scePadPortOpen(1, 0, work));
  EXPECT_EQ(0, scePadPortOpen(1, 0, work));  // already open
  EXPECT_EQ(scePadStateDisconn, scePadGetState(1, 0));
  scePadEnd();
  padHostReset();
}

TEST(PadScript, BadLinesAreRefusedNamingTheLineTheCommandAndTheValue) {
  const struct { const char* text; bool wheel; const char* line; const char* value; } cases[] = {
      {"plug dualshock\npress Jump\n", false, "line 2: press", "Jump"},
      {"frame 5\nframe 3\n", false, "line 2: frame", "3"},
      {"axis lx 300\n", false, "line 1: axis", "300"},
      {"axis lx 1e2\n", false, "line 1: axis", "1e2"},
      {"axis lx -1\n", false, "line 1: axis", "-1"},
      {"axis lx +5\n", false, "line 1: axis", "+5"},
      {"axis lx 0x\n", false, "line 1: axis", "0x"},
      {"axis stick 5\n", false, "line 1: axis", "stick"},
      {"frame 4294967296\n", false, "line 1: frame", "4294967296"},
      {"plug wheel-a\n", false, "line 1: plug", "wheel-a"},
      {"plug dualshock\n", true, "line 1: plug", "dualshock"},
      {"hat 9\n", true, "line 1: hat", "9"},
      {"pressure Start 5\n", false, "line 1: pressure", "Start"},
      {"# ok\n\nfly\n", false, "line 3", "fly"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(nullptr, PadScriptSource::FromText(c.text, c.wheel, &error)) << c.text;
    EXPECT_NE(std::string::npos, error.find(c.line)) << error;
    // The quotes matter: a bare 9 or 3 could match some other number in the message.
    EXPECT_NE(std::string::npos, error.find(std::string("\"") + c.value + "\"")) << error;
  }
  std::string error;
  PadScriptSource* ok = PadScriptSource::FromText("frame 0\nplug wheel-b\npress Cross L2\nhat none\n", true, &error);
  ASSERT_NE(nullptr, ok) << error;
  PadHostState s;
  ok->Sample(0, &s);
  // On a wheel Cross is bit 16 and L2 bit 24, not the PAD_ masks that pad reports use.
  EXPECT_EQ((1u << 16) | (1u << 24), s.buttons);
  delete ok;
}

// Numbers are decimal whatever their leading zeros; hexadecimal only with 0x.
TEST(PadScript, NumbersAreDecimalUnlessMarkedHexadecimal) {
  std::string error;
  // The digits 8 and 9 do not exist in octal, so 08 and 009 would come out wrong if a leading zero
  // chose the base.
  PadScriptSource* src = PadScriptSource::FromText(
      "plug dualshock2\nframe 010\naxis lx 08\naxis ry 0x1F\naxis rx 009\n", false, &error);
  ASSERT_NE(nullptr, src) << error;
  PadHostState s;
  src->Sample(9, &s);
  EXPECT_EQ(128, s.axes[PAD_AXIS_LX]);  // frame 10, not 8
  src->Sample(10, &s);
  EXPECT_EQ(8, s.axes[PAD_AXIS_LX]);
  EXPECT_EQ(31, s.axes[PAD_AXIS_RY]);
  EXPECT_EQ(9, s.axes[PAD_AXIS_RX]);
  delete src;
  src = PadScriptSource::FromText("plug gun-namco\ngun 0X100 0065535\n", false, &error);
  ASSERT_NE(nullptr, src) << error;
  src->Sample(0, &s);
  EXPECT_EQ(256, s.gunX);
  EXPECT_EQ(65535, s.gunY);
  delete src;
}

TEST(PadScript, ReplaysFromTheStartWhenTheFrameGoesBack) {
  std::string error;
  PadScriptSource* src = PadScriptSource::FromText("plug digital\nframe 3\npress Up\nframe 6\nrelease all\n", false, &error);
  ASSERT_NE(nullptr, src);
  PadHostState s;
  src->Sample(4, &s);
  EXPECT_EQ(PAD_UP, s.buttons);
  src->Sample(7, &s);
  EXPECT_EQ(0u, s.buttons);
  // Frame 3 lies before the release at frame 6 that was already applied, so the source has to
  // start over and apply only the press.
  src->Sample(3, &s);
  EXPECT_EQ(PAD_UP, s.buttons);
  delete src;
}

class StopRecorder : public PadHostSource {
 public:
  void Sample(uint32_t, PadHostState* out) override {
    out->plugged = true;
    out->kind = PAD_HOST_DUALSHOCK;
  }
  // Writes to stderr because that is the stream a death test matches in its child.
  void StopAll() override { std::fprintf(stderr, "outputs stopped\n"); }
  const char* Describe() const override { return "recorder"; }
};

TEST(PadHostDeathTest, OutputsStopWhenTheProgramEndsEvenOnAFatalReport) {
  EXPECT_EXIT(
      {
        padHostSetPadSource(0, new StopRecorder());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "outputs stopped");
  // Covers the other way out, a fatal report that exits with 1, and a wheel socket other than the
  // first.
  EXPECT_EXIT(
      {
        padHostSetWheelSource(1, new StopRecorder());
        pfFatal("wheel test");
      },
      testing::ExitedWithCode(1), "outputs stopped");
}

TEST(PadHost, SourcesFromOptionValues) {
  char error[256];
  PadHostSource* src = nullptr;
  // The option "none" succeeds with a null source, so callers must go by the return value and not
  // by the pointer.
  EXPECT_TRUE(padHostCreateSource("none", false, &src, error, sizeof error));
  EXPECT_EQ(nullptr, src);
  EXPECT_FALSE(padHostCreateSource("script:/nonexistent/pad.txt", false, &src, error, sizeof error));
  EXPECT_NE(nullptr, std::strstr(error, "cannot open"));
  EXPECT_FALSE(padHostCreateSource("telepathy", false, &src, error, sizeof error));
  EXPECT_FALSE(padHostCreateSource("sdl:x", true, &src, error, sizeof error));
}

}  // namespace

#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_modules.h"

namespace {

// Builds a module image as text, copies it with its closing zero into IOP memory and starts it
// from there. Returns the module id, which is above 0 on success; the module's own start result is
// dropped.
int LoadModule(const char* name) {
  char text[128];
  const uint32_t length = sifFormatModuleImage(name, 0, nullptr, text, sizeof text);
  const uint32_t address = sceSifAllocIopHeap(length + 1);
  std::memcpy(sifIopPointer(address, length + 1), text, length + 1);
  int start = -1;
  return sceSifLoadStartModuleBuffer(address, 0, nullptr, &start);
}

TEST(PadModules, LoadingTheModulesSwitchesTheServicesOn) {
  // Modules already resident would not be started again, so the IOP has to be empty before the
  // first load.
  sifIopReset();
  padHostReset();
  ASSERT_GT(LoadModule("padman.irx"), 0);
  EXPECT_TRUE(padHostPadServiceEnabled());
  ASSERT_GT(LoadModule("usbd.irx"), 0);
  EXPECT_FALSE(padHostWheelServiceEnabled());  // the wheel library needs both
  ASSERT_GT(LoadModule("lgdev.irx"), 0);
  EXPECT_TRUE(padHostWheelServiceEnabled());
  padHostReset();
  sifIopReset();
}

}  // namespace
