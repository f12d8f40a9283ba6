// Motors and force effects reach a device as short holds renewed every input
// frame: a value the program keeps is never dropped, and a process that ends
// in any way leaves nothing that runs on past its last frame's hold.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/ee/ee_kernel.h"
#include "platform/lgdev/lgdev.h"
#include "platform/pad/pad.h"
#include "platform/pad/pad_host.h"

namespace {

struct Send {
  char what;  // 'M' motors, 'F' force, 'S' force stopped, 'A' all stopped
  uint32_t frame;
  int id;     // force id, or small motor
  int value;  // large motor, or force magnitude
  uint32_t holdMs;
};

// A plugged controller that notes every output; with a descriptor, also
// writes each note there as it happens (for a child that gets killed).
class RecordingSource : public PadHostSource {
 public:
  RecordingSource(PadHostKind kind, std::vector<Send>* sends, int fd = -1)
      : m_kind(kind), m_sends(sends), m_fd(fd) {}
  void Sample(uint32_t, PadHostState* out) override {
    out->plugged = true;
    out->kind = m_kind;
  }
  void SendMotors(uint8_t small, uint8_t large, uint32_t holdMs) override {
    Note(Send{'M', padHostFrame(), small, large, holdMs});
  }
  void SendForce(int id, const PadHostForce& f, uint32_t holdMs) override {
    Note(Send{'F', padHostFrame(), id, f.magnitude, holdMs});
  }
  void StopForce(int id) override { Note(Send{'S', padHostFrame(), id, 0, 0}); }
  void StopAll() override { Note(Send{'A', padHostFrame(), 0, 0, 0}); }
  const char* Describe() const override { return "recorder"; }

 private:
  void Note(const Send& s) {
    if (m_sends) m_sends->push_back(s);
    if (m_fd >= 0) {
      char line[96];
      const int n = std::snprintf(line, sizeof line, "%c %u %d %d %u\n", s.what, s.frame, s.id,
                                  s.value, s.holdMs);
      if (write(m_fd, line, size_t(n)) != n) std::abort();
    }
  }
  PadHostKind m_kind;
  std::vector<Send>* m_sends;
  int m_fd;
};

std::vector<Send> Only(const std::vector<Send>& sends, char what) {
  std::vector<Send> out;
  for (const Send& s : sends)
    if (s.what == what) out.push_back(s);
  return out;
}

// The held value went out at every frame from..to, each hold reaching past
// the next frame (a PAL field is 20 ms), and no later.
void ExpectRenewedEveryFrame(const std::vector<Send>& sends, uint32_t from, uint32_t to) {
  ASSERT_EQ(sends.size(), size_t(to - from + 1));
  for (size_t i = 0; i < sends.size(); ++i) {
    EXPECT_EQ(sends[i].frame, from + uint32_t(i));
    EXPECT_EQ(sends[i].holdMs, uint32_t(PAD_HOST_OUTPUT_HOLD_MS));
  }
  EXPECT_GT(uint32_t(PAD_HOST_OUTPUT_HOLD_MS), 20u);
}

lgDevForceEffect Constant(int duration) {
  lgDevForceEffect e;
  std::memset(&e, 0, sizeof e);
  e.type = 0;
  e.duration = duration;
  e.magnitude = 200;
  e.direction = 90;
  return e;
}

class PadOutputs : public testing::Test {
 protected:
  void SetUp() override {
    eeFieldClockSetPal(true);
    padHostReset();
    padHostResetLibrary();
    lgHostResetLibrary();
    padHostSetCommandPolls(0);
    padHostSetPadServiceEnabled(true);
    padHostSetWheelServiceEnabled(true);
  }
  void TearDown() override {
    scePadEnd();
    padHostReset();
    padHostResetLibrary();
    lgHostResetLibrary();
  }
  // Plugs a recording pad into port 0, motors aligned (byte 0 small, 1 large).
  void PlugPad(std::vector<Send>* sends, int fd = -1) {
    padHostSetPadSource(0, new RecordingSource(PAD_HOST_DUALSHOCK2, sends, fd));
    ASSERT_EQ(1, scePadInit(0));
    ASSERT_EQ(1, scePadPortOpen(0, 0, m_work));
    ASSERT_EQ(scePadStateStable, scePadGetState(0, 0));
    const unsigned char align[6] = {0, 1, 255, 255, 255, 255};
    ASSERT_EQ(1, scePadSetActAlign(0, 0, align));
  }
  // Plugs a recording wheel into socket 0 and opens it.
  int PlugWheel(std::vector<Send>* sends, int fd = -1) {
    padHostSetWheelSource(0, new RecordingSource(PAD_HOST_WHEEL_B, sends, fd));
    EXPECT_EQ(LGDEV_OK, lgDevInit());
    lgDevDeviceDesc d;
    EXPECT_EQ(0, lgDevEnumerate(0, &d));
    int handle = -1;
    EXPECT_EQ(LGDEV_OK, lgDevOpen(0, &handle));
    return handle;
  }
  // One game frame: the program polls both libraries, then the loop advances.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      unsigned char d[32];
      if (scePadGetState(0, 0) == scePadStateStable) scePadRead(0, 0, d);
      lgDevASync(1);
      padHostAdvanceFrame();
    }
  }
  alignas(64) unsigned char m_work[256];
  std::vector<Send> pad, wheel;  // what the recording sources noted
};

// Two seconds of PAL frames with the motors on and a constant force held.
TEST_F(PadOutputs, HeldValuesAreRenewedEveryFrameUntilTheProgramStopsThem) {
  PlugPad(&pad);
  const int handle = PlugWheel(&wheel);
  const unsigned char on[6] = {1, 200, 0, 0, 0, 0};
  ASSERT_EQ(1, scePadSetActDirect(0, 0, on));
  lgDevForceEffect e = Constant(-1);
  int id = 0;
  ASSERT_EQ(LGDEV_OK, lgDevSetForceEffect(handle, &id, &e));
  ASSERT_EQ(LGDEV_OK, lgDevStartForceEffect(handle, id));
  Frames(100);
  const std::vector<Send> motors = Only(pad, 'M'), forces = Only(wheel, 'F');
  ExpectRenewedEveryFrame(motors, 0, 100);
  ExpectRenewedEveryFrame(forces, 0, 100);
  for (const Send& s : motors) EXPECT_TRUE(s.id == 1 && s.value == 200);
  for (const Send& s : forces) EXPECT_TRUE(s.id == id && s.value == 200);

  // Off, and stopped: one last command each, then nothing more.
  const unsigned char off[6] = {0, 0, 0, 0, 0, 0};
  ASSERT_EQ(1, scePadSetActDirect(0, 0, off));
  ASSERT_EQ(LGDEV_OK, lgDevStopForceEffect(handle, id));
  const size_t padBefore = pad.size(), wheelBefore = wheel.size();
  Frames(20);
  ASSERT_EQ(pad.size(), padBefore);
  ASSERT_EQ(wheel.size(), wheelBefore);
  EXPECT_EQ(pad.back().what, 'M');
  EXPECT_EQ(pad.back().holdMs, 0u);
  EXPECT_EQ(pad.back().value, 0);
  EXPECT_EQ(wheel.back().what, 'S');
}

// An effect with a duration is renewed for that long and then runs out: the
// last hold ends exactly at its end (PAL: 20 ms a frame).
TEST_F(PadOutputs, AnEffectWithADurationEndsWhenItsTimeIsUp) {
  const struct { int duration; uint32_t lastFrame; uint32_t lastHold; } cases[] = {
      {250, 12, 10}, {200, 9, 20}, {100, 0, 100}, {60, 0, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration);
    SetUp();
    wheel.clear();
    const int handle = PlugWheel(&wheel);
    lgDevForceEffect e = Constant(c.duration);
    int id = 0;
    ASSERT_EQ(LGDEV_OK, lgDevSetForceEffect(handle, &id, &e));
    ASSERT_EQ(LGDEV_OK, lgDevStartForceEffect(handle, id));
    Frames(40);
    const std::vector<Send> forces = Only(wheel, 'F');
    ASSERT_EQ(forces.size(), size_t(c.lastFrame + 1));
    for (uint32_t f = 0; f < forces.size(); ++f) {
      const uint32_t left = uint32_t(c.duration) - f * 20;
      EXPECT_EQ(forces[f].frame, f);
      EXPECT_EQ(forces[f].holdMs, left < uint32_t(PAD_HOST_OUTPUT_HOLD_MS) ? left : uint32_t(PAD_HOST_OUTPUT_HOLD_MS));
    }
    EXPECT_EQ(forces.back().holdMs, c.lastHold);
    EXPECT_EQ(forces.back().frame * 20 + forces.back().holdMs, uint32_t(c.duration));
    TearDown();
  }
}

TEST_F(PadOutputs, AnEffectOfNoDurationIsNeverSentAsOneThatLastsUntilStopped) {
  const int handle = PlugWheel(&wheel);
  lgDevForceEffect e = Constant(0);
  int id = 0;
  ASSERT_EQ(LGDEV_OK, lgDevSetForceEffect(handle, &id, &e));
  ASSERT_EQ(LGDEV_OK, lgDevStartForceEffect(handle, id));
  Frames(5);
  EXPECT_TRUE(Only(wheel, 'F').empty());
}

// A child that holds motors and a force is killed outright, so no exit code
// runs: every output it sent was a short hold, renewed up to its last frame.
class PadOutputsDeathTest : public PadOutputs {
 protected:
  void HoldAndDie(int fd, int frames) {
    PlugPad(nullptr, fd);
    const int handle = PlugWheel(nullptr, fd);
    const unsigned char on[6] = {1, 255, 0, 0, 0, 0};
    scePadSetActDirect(0, 0, on);
    lgDevForceEffect e = Constant(-1);
    int id = 0;
    lgDevSetForceEffect(handle, &id, &e);
    lgDevStartForceEffect(handle, id);
    Frames(frames);
    std::raise(SIGKILL);
  }
};

TEST_F(PadOutputsDeathTest, AKilledProcessLeavesNothingRunningPastItsLastFramesHold) {
  char path[] = "/tmp/z8_pad_outputs_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const int kLastFrame = 50;
  EXPECT_EXIT(HoldAndDie(fd, kLastFrame), testing::KilledBySignal(SIGKILL), "");
  std::vector<Send> sends;
  if (FILE* f = fdopen(fd, "r")) {
    std::rewind(f);
    Send s;
    while (std::fscanf(f, " %c %u %d %d %u", &s.what, &s.frame, &s.id, &s.value, &s.holdMs) == 5)
      sends.push_back(s);
    std::fclose(f);
  }
  unlink(path);
  for (char what : {'M', 'F'}) {
    SCOPED_TRACE(what);
    const std::vector<Send> only = Only(sends, what);
    ExpectRenewedEveryFrame(only, 0, kLastFrame);
  }
  EXPECT_TRUE(Only(sends, 'A').empty());  // nothing stopped them: they run out by themselves
}

}  // namespace
