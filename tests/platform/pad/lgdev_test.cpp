#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/lgdev/lgdev.h"
#include "platform/pad/pad_host.h"
#include "platform/pad/pad_script.h"

namespace {

class WheelLibrary : public testing::Test {
 protected:
  void SetUp() override {
    padHostReset();
    lgHostResetLibrary();
    padHostSetWheelServiceEnabled(true);
  }
  void TearDown() override {
    padHostReset();
    lgHostResetLibrary();
  }
  void Script(int socket, const char* text) {
    std::string error;
    PadScriptSource* src = PadScriptSource::FromText(text, true, &error);
    ASSERT_NE(nullptr, src) << error;
    padHostSetWheelSource(socket, src);
  }
  int OpenFirst() {
    lgDevDeviceDesc d;
    EXPECT_EQ(0, lgDevEnumerate(0, &d));
    int handle = -1;
    EXPECT_EQ(LGDEV_OK, lgDevOpen(0, &handle));
    return handle;
  }
};

TEST_F(WheelLibrary, EnumerationListsDevicesWithTypeAndUsbPort) {
  EXPECT_EQ(LGDEV_ERR_NO_SERVICE, (padHostSetWheelServiceEnabled(false), lgDevInit()));
  padHostSetWheelServiceEnabled(true);
  Script(1, "plug wheel-a\n");
  Script(0, "plug wheel-b\n");
  ASSERT_EQ(LGDEV_OK, lgDevInit());
  lgDevDeviceDesc d;
  ASSERT_EQ(0, lgDevEnumerate(0, &d));
  EXPECT_EQ(18, d.deviceType);
  EXPECT_EQ(2, d.usbPort);  // socket 0 is the device on USB port number 2
  ASSERT_EQ(1, lgDevEnumerate(1, &d));
  EXPECT_EQ(17, d.deviceType);
  EXPECT_EQ(1, d.usbPort);
  EXPECT_LT(lgDevEnumerate(2, &d), 0);
}

TEST_F(WheelLibrary, HintReportsAChangedDeviceList) {
  Script(0, "frame 3\nplug wheel-a\nframe 6\nunplug\n");
  ASSERT_EQ(LGDEV_OK, lgDevInit());
  lgDevDeviceDesc d;
  EXPECT_LT(lgDevEnumerate(0, &d), 0);
  int hint = 0;
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(0, lgDevASync(1));
    ASSERT_EQ(LGDEV_OK, lgDevAEnumHint(&hint));
    padHostAdvanceFrame();
    EXPECT_EQ(0, lgDevASync(1));  // completes on this poll, in the next frame
    EXPECT_EQ(f == 2 ? 1 : 0, hint) << f;
  }
  hint = 0;
  EXPECT_EQ(0, lgDevEnumerate(0, &d));  // a new pass clears the change
  EXPECT_EQ(LGDEV_OK, lgDevEnumHint(&hint));
  EXPECT_EQ(0, hint);
  for (int f = 3; f < 6; ++f) padHostAdvanceFrame();
  EXPECT_EQ(LGDEV_OK, lgDevEnumHint(&hint));
  EXPECT_EQ(1, hint);
}

TEST_F(WheelLibrary, AsynchronousReadsDeliverThePreviousFrame) {
  Script(0,
         "plug wheel-b\naxis wheel 10\nframe 1\naxis wheel 20\npress Cross\nhat 3\n"
         "axis accel 200\nframe 2\naxis wheel 30\n");
  ASSERT_EQ(LGDEV_OK, lgDevInit());
  const int handle = OpenFirst();
  lgDevPosition pos;
  std::memset(&pos, 0, sizeof pos);
  uint8_t seen[3];
  for (int f = 0; f < 3; ++f) {
    int hint = 0;
    lgDevEnumHint(&hint);        // the frame's first call polls the library
    seen[f] = pos.wheel;
    lgDevASync(0);
    ASSERT_EQ(LGDEV_OK, lgDevARead(handle, 1, &pos));
    padHostAdvanceFrame();
  }
  EXPECT_EQ(0, seen[0]);
  EXPECT_EQ(10, seen[1]);
  EXPECT_EQ(20, seen[2]);
  lgDevASync(0);
  EXPECT_EQ(30, pos.wheel);
  EXPECT_EQ(1u << 16, pos.buttons);
  EXPECT_EQ(3, pos.hat);
  EXPECT_EQ(200, pos.accelerator);
}

TEST_F(WheelLibrary, WaitingPathsWithSlowRequests) {
  Script(0, "plug wheel-a\n");
  ASSERT_EQ(LGDEV_OK, lgDevInit());
  const int handle = OpenFirst();
  lgHostSetAsyncPolls(2);
  lgDevPosition pos;
  ASSERT_EQ(LGDEV_OK, lgDevARead(handle, 1, &pos));
  EXPECT_EQ(LGDEV_ERR_BUSY, lgDevAStartForceEffect(handle, 1));  // one request at a time
  EXPECT_EQ(1, lgDevASync(1));
  EXPECT_EQ(0, lgDevASync(1));
  ASSERT_EQ(LGDEV_OK, lgDevARead(handle, 1, &pos));
  EXPECT_EQ(0, lgDevASync(0));  // waiting completes it at once
  EXPECT_EQ(0, lgDevASync(1));
}

TEST_F(WheelLibrary, ForceEffectsAreLoggedAndStopWithTheDevice) {
  Script(0, "plug wheel-a\nframe 5\nunplug\n");
  ASSERT_EQ(LGDEV_OK, lgDevInit());
  const int handle = OpenFirst();
  lgDevForceEffect spring;
  std::memset(&spring, 0, sizeof spring);
  spring.type = 7;
  spring.duration = -1;
  for (int& p : spring.params) p = 64;
  int id = 0;
  ASSERT_EQ(LGDEV_OK, lgDevSetDeviceProperty(handle, LGDEV_PROPERTY_AUTOCENTER, 0));
  ASSERT_EQ(LGDEV_OK, lgDevSetForceEffect(handle, &id, &spring));
  EXPECT_GT(id, 0);
  ASSERT_EQ(LGDEV_OK, lgDevAStartForceEffect(handle, id));
  EXPECT_FALSE(lgHostEffectRunning(handle, id));  // not yet polled
  lgDevASync(0);
  EXPECT_TRUE(lgHostEffectRunning(handle, id));
  lgDevForceEffect periodic = spring;
  periodic.type = 3;
  periodic.magnitude = 128;
  periodic.params[0] = 50;
  ASSERT_EQ(LGDEV_OK, lgDevASetForceEffect(handle, id, &periodic));
  lgDevASync(0);
  lgDevForceEffect bogus = spring;
  bogus.type = 9;
  int other = 0;
  EXPECT_EQ(LGDEV_ERR_BAD_EFFECT, lgDevSetForceEffect(handle, &other, &bogus));
  ASSERT_EQ(LGDEV_OK, lgDevStopForceEffect(handle, id));
  ASSERT_EQ(LGDEV_OK, lgDevDestroyForceEffect(handle, id));
  EXPECT_EQ(LGDEV_ERR_BAD_EFFECT, lgDevStartForceEffect(handle, id));

  const struct { lgHostForceOp op; bool async; int result; } expected[] = {
      {LGHOST_PROPERTY, false, LGDEV_OK}, {LGHOST_SET, false, LGDEV_OK},
      {LGHOST_START, true, LGDEV_OK},     {LGHOST_CHANGE, true, LGDEV_OK},
      {LGHOST_SET, false, LGDEV_ERR_BAD_EFFECT}, {LGHOST_STOP, false, LGDEV_OK},
      {LGHOST_DESTROY, false, LGDEV_OK},  {LGHOST_START, false, LGDEV_ERR_BAD_EFFECT}};
  ASSERT_EQ(8, lgHostForceLogCount());
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].op, lgHostForceLogRecord(i)->op);
    EXPECT_EQ(expected[i].async, lgHostForceLogRecord(i)->async);
    EXPECT_EQ(expected[i].result, lgHostForceLogRecord(i)->result);
  }
  EXPECT_EQ(3, lgHostForceLogRecord(3)->effect.type);
  EXPECT_EQ(50, lgHostForceLogRecord(3)->effect.params[0]);

  // An unplugged wheel loses its handle.
  ASSERT_EQ(LGDEV_OK, lgDevSetForceEffect(handle, &id, &spring));
  ASSERT_EQ(LGDEV_OK, lgDevStartForceEffect(handle, id));
  for (int f = 0; f < 5; ++f) padHostAdvanceFrame();
  int hint = 0;
  lgDevEnumHint(&hint);
  EXPECT_EQ(1, hint);
  EXPECT_FALSE(lgHostEffectRunning(handle, id));
  EXPECT_EQ(LGDEV_ERR_BAD_HANDLE, lgDevStartForceEffect(handle, id));
}

}  // namespace
