#pragma once
// Host side of the controller libraries: what is plugged into each pad port
// and USB wheel socket, where its state comes from (nothing, a script, the
// keyboard, an SDL2 device), and the input frame the sources are sampled at.
// Main thread only. The pad and wheel libraries sample their sources through
// this layer; tests drive it directly.
#include <cstdint>

enum PadHostKind {
  PAD_HOST_NONE = 0,
  PAD_HOST_DIGITAL,     // digital pad: no sticks, no actuators
  PAD_HOST_DUALSHOCK,   // analogue pad with two motors
  PAD_HOST_DUALSHOCK2,  // analogue pad with motors and pressure-sensitive buttons
  PAD_HOST_JOYSTICK,
  PAD_HOST_NEGCON,
  PAD_HOST_GUN_NAMCO,
  PAD_HOST_GUN_KONAMI,
  PAD_HOST_WHEEL_A,     // USB wheel, first kind
  PAD_HOST_WHEEL_B,     // USB wheel, second kind
};

// Pad button bits (1 = pressed): the report's bytes 2 (bits 0-7) and 3 (8-15).
enum PadHostButton : uint32_t {
  PAD_SELECT = 0x0001, PAD_L3 = 0x0002, PAD_R3 = 0x0004, PAD_START = 0x0008,
  PAD_UP = 0x0010, PAD_RIGHT = 0x0020, PAD_DOWN = 0x0040, PAD_LEFT = 0x0080,
  PAD_L2 = 0x0100, PAD_R2 = 0x0200, PAD_L1 = 0x0400, PAD_R1 = 0x0800,
  PAD_TRIANGLE = 0x1000, PAD_CIRCLE = 0x2000, PAD_CROSS = 0x4000, PAD_SQUARE = 0x8000,
};

// Pressure slots in report order (bytes 8-19).
enum PadHostPressure {
  PAD_PRESS_RIGHT = 0, PAD_PRESS_LEFT, PAD_PRESS_UP, PAD_PRESS_DOWN, PAD_PRESS_TRIANGLE,
  PAD_PRESS_CIRCLE, PAD_PRESS_CROSS, PAD_PRESS_SQUARE, PAD_PRESS_L1, PAD_PRESS_R1,
  PAD_PRESS_L2, PAD_PRESS_R2, PAD_PRESS_COUNT
};

// The pressure slot of a pressure-sensitive button bit, or -1.
int padHostPressureSlot(uint32_t button);

// Axis slots. Pads: report bytes 4-7. Wheels: wheel, second axis, pedals.
enum PadHostAxis {
  PAD_AXIS_RX = 0, PAD_AXIS_RY, PAD_AXIS_LX, PAD_AXIS_LY,
  WHEEL_AXIS_WHEEL = 0, WHEEL_AXIS_Y, WHEEL_AXIS_ACCEL, WHEEL_AXIS_BRAKE,
  PAD_AXIS_COUNT = 4
};

struct PadHostState {
  bool plugged = false;
  uint32_t plugCount = 0;    // grows at every plug-in, so a quick re-plug is seen
  PadHostKind kind = PAD_HOST_NONE;
  bool digitalMode = false;  // an analogue pad switched to (or started in) digital mode
  uint32_t buttons = 0;      // pads: PadHostButton bits; wheels: the wheel's button word
  uint8_t axes[PAD_AXIS_COUNT] = {128, 128, 128, 128};
  uint8_t pressure[PAD_PRESS_COUNT] = {};
  uint8_t hat = 255;         // wheels: 0-7 clockwise from up, 255 none
  uint16_t gunX = 0, gunY = 0;
};

// Force effect as the wheel library hands it to a device.
struct PadHostForce {
  int kind;       // 0 constant, 3 periodic, 7 spring (the record's type byte)
  int duration;   // -1 until stopped
  int magnitude;  // 0-255
  int direction;  // degrees
  int period;
};

// Motors and force effects go to a device for a short time only and are sent
// again every input frame while the program keeps them, so whatever ends the
// process (a crash, a signal), nothing runs on for longer than this.
enum { PAD_HOST_OUTPUT_HOLD_MS = 100 };

class PadHostSource {
 public:
  virtual ~PadHostSource() {}
  // State at the given input frame. Frames only grow, except after a reset.
  virtual void Sample(uint32_t frame, PadHostState* out) = 0;
  // Pad motors for holdMs milliseconds, then off by themselves: small is
  // on/off, large 0-255. (0, 0, 0) stops them.
  virtual void SendMotors(uint8_t small, uint8_t large, uint32_t holdMs) {}
  // Plays a wheel effect (by the library's identifier) for holdMs
  // milliseconds from now, replacing what that effect played before.
  virtual void SendForce(int id, const PadHostForce& force, uint32_t holdMs) {}
  virtual void StopForce(int id) {}
  virtual void SetAutoCentre(bool on) {}
  // Stops every motor and effect at once (program end, unplug).
  virtual void StopAll() {}
  virtual const char* Describe() const = 0;
};

enum { PAD_HOST_PAD_PORTS = 2, PAD_HOST_WHEEL_SOCKETS = 2 };

// The source of pad port 0/1 and wheel socket 0/1 (socket 0 is the USB
// device on USB port number 2, socket 1 on number 1). The layer owns the
// source; null means nothing plugged in.
void padHostSetPadSource(int port, PadHostSource* source);
void padHostSetWheelSource(int socket, PadHostSource* source);
PadHostSource* padHostPadSource(int port);
PadHostSource* padHostWheelSource(int socket);

// The input frame the sources are sampled at. By default a counter that the
// program's frame loop advances; a clock function may replace it.
typedef uint32_t (*PadHostFrameClock)();
void padHostSetFrameClock(PadHostFrameClock clock);
void padHostAdvanceFrame();
uint32_t padHostFrame();

// Whether the I/O-processor modules that carry pads ("padman.irx") and
// wheels ("usbd.irx" + "lgdev.irx") are loaded; the libraries refuse to start
// without them.
void padHostSetPadServiceEnabled(bool on);
void padHostSetWheelServiceEnabled(bool on);
bool padHostPadServiceEnabled();
bool padHostWheelServiceEnabled();

// Outputs as the libraries command them. The layer holds each value and
// renews it every input frame until the program changes or stops it; a wheel
// effect with a finite duration is renewed for that long, counting one field
// of the field clock's rate per input frame.
void padHostSetMotors(int port, uint8_t small, uint8_t large);
void padHostStartForce(int socket, int id, const PadHostForce& force);
void padHostStopForce(int socket, int id);
// Stops and forgets every output of one port or socket (unplug, close).
void padHostStopPadOutputs(int port);
void padHostStopWheelOutputs(int socket);
// Sends every held output again if the input frame has moved since the last
// renewal. padHostAdvanceFrame and every library poll call it.
void padHostRenewOutputs();

// Stops every motor and force effect of every source; also run at exit. No
// signal handler calls it (devices are not safe to drive from one): after a
// signal or a crash the outputs end by themselves within the hold time.
void padHostStopAllOutputs();

// Creates a source from a host option value: "none", "script:FILE",
// "keyboard", "sdl" or "sdl:N". wheel selects wheel button names and kinds.
// Returns false (and leaves *out null) when the value is not understood or
// the script cannot be read; error receives a message.
bool padHostCreateSource(const char* text, bool wheel, PadHostSource** out, char* error,
                         int errorCapacity);

// Resets the layer to nothing plugged, counter frame 0, services off (tests).
void padHostReset();
