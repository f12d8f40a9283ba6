#pragma once
// The USB steering-wheel library on the host. Devices come from the two wheel
// sockets of platform/pad/pad_host.h (socket 0 reports USB port number 2,
// socket 1 number 1). One asynchronous request may be outstanding at a time;
// it completes at the library's next poll (any later call), so a read started
// in one frame is delivered in the next. Every force and property operation
// is logged. Main thread only; nothing blocks.
#include <cstddef>
#include <cstdint>

struct lgDevDeviceDesc {  // 24 bytes, filled by lgDevEnumerate
  int32_t deviceType;     // 17 first wheel kind, 18 second wheel kind
  int32_t vendorId;
  int32_t productId;
  uint8_t usbPort;        // offset 12
  uint8_t reserved[11];
};
static_assert(sizeof(lgDevDeviceDesc) == 24 && offsetof(lgDevDeviceDesc, usbPort) == 12, "layout");

struct lgDevPosition {    // 16 bytes, filled by lgDevARead
  uint8_t status;
  uint8_t wheel;          // 1
  uint8_t yAxis;          // 2
  uint8_t reserved3[4];
  uint8_t accelerator;    // 7 right pedal
  uint8_t brake;          // 8 left pedal
  uint8_t hat;            // 9: 0-7 clockwise from up, 255 none
  uint8_t reserved10[2];
  uint32_t buttons;       // 12
};
static_assert(sizeof(lgDevPosition) == 16 && offsetof(lgDevPosition, buttons) == 12, "layout");

struct lgDevForceEffect {  // 60 bytes
  uint8_t type;            // 0 constant, 3 periodic, 7 spring
  uint8_t reserved1[3];
  int32_t duration;        // 4: -1 until stopped
  int32_t reserved8;
  int32_t magnitude;       // 12: 0-255
  int32_t direction;       // 16: degrees
  int32_t params[4];       // 20: periodic: period first; spring: coefficients
  uint8_t reserved36[24];
};
static_assert(sizeof(lgDevForceEffect) == 60 && offsetof(lgDevForceEffect, params) == 20, "layout");

enum {
  LGDEV_OK = 0,
  LGDEV_ERR_NOT_INITIALISED = -1,
  LGDEV_ERR_NO_DEVICE = -2,
  LGDEV_ERR_BAD_HANDLE = -3,
  LGDEV_ERR_BUSY = -4,   // an asynchronous request is still outstanding
  LGDEV_ERR_BAD_EFFECT = -5,
  LGDEV_ERR_NO_SERVICE = -6,
};
enum { LGDEV_PROPERTY_AUTOCENTER = 2 };

int lgDevInit();
int lgDevEnumerate(int index, lgDevDeviceDesc* desc);  // >= 0 while a device exists
int lgDevOpen(int index, int* handle);
int lgDevClose(int handle);
int lgDevEnumHint(int* hint);   // sets *hint to 1 when the device list changed
int lgDevAEnumHint(int* hint);
int lgDevASync(int mode);       // 1: poll (1 while outstanding); 0: wait
int lgDevARead(int handle, int mode, lgDevPosition* position);
int lgDevSetDeviceProperty(int handle, int property, int value);
int lgDevSetForceEffect(int handle, int* id, const lgDevForceEffect* effect);
int lgDevASetForceEffect(int handle, int id, const lgDevForceEffect* effect);
int lgDevStartForceEffect(int handle, int id);
int lgDevAStartForceEffect(int handle, int id);
int lgDevStopForceEffect(int handle, int id);
int lgDevAStopForceEffect(int handle, int id);
int lgDevDestroyForceEffect(int handle, int id);

// Host inspection of the force and property operations, in the order they
// took effect (asynchronous ones when they completed).
enum lgHostForceOp {
  LGHOST_SET, LGHOST_CHANGE, LGHOST_START, LGHOST_STOP, LGHOST_DESTROY, LGHOST_PROPERTY,
};
struct lgHostForceRecord {
  lgHostForceOp op;
  bool async;
  int handle;
  int id;
  int result;
  int property;  // LGHOST_PROPERTY
  int value;
  lgDevForceEffect effect;  // LGHOST_SET / LGHOST_CHANGE
};
int lgHostForceLogCount();
const lgHostForceRecord* lgHostForceLogRecord(int index);
void lgHostClearForceLog();
// Polls an asynchronous request stays outstanding before it completes.
void lgHostSetAsyncPolls(int polls);
// Whether the effect with that identifier is playing on the device.
bool lgHostEffectRunning(int handle, int id);
void lgHostResetLibrary();
