// Peripherals over plain bytes: masks, configuration, and the axis tables.
#include <gtest/gtest.h>

#include <cstdint>

#include "input/IL_PeripheralConfig.h"
#include "input/IL_PortPlaystation2.h"
#include "input_test_support.h"

namespace {

// A peripheral over a test's own bytes, built from the pad building blocks.
class BytePeripheral : public ilPeripheralPlaystation2 {
 public:
  // The three buttons share byte 2 and differ only by mask, so one write to raw[2] sets any mix of
  // them. The peripheral reads through this pointer, so the array must outlive it.
  explicit BytePeripheral(uint8_t* raw) : ilPeripheralPlaystation2(ilPeripheralType_DualShock, "Test", 0, 0, raw) {
    AddPlaystation2Button(2, 0x40, "Cross");
    AddPlaystation2Button(2, 0x80, "Square");
    AddPlaystation2Button(2, 0x01, "Start");
    AddLeftRightStickAxes();
  }
};

TEST(InputPeripheral, HeldAndPressedMasks) {
  uint8_t raw[32] = {};
  BytePeripheral p(raw);
  ilPeripheralConfig c(ilPeripheralType_DualShock);
  c.ButtonFlags().insert("Cross", 0x10);
  c.ButtonFlags().insert("Square", 0x10);  // two buttons on one bit
  // "Start" has no mapping: it never sets a bit.
  ASSERT_TRUE(p.Configure(&c, false));
  // Each step goes on from the one before: a press counts only if the mapped bit was clear at the
  // previous Update(). From 0xC0 to 0x80 Cross is let go while Square still holds 0x10, so no new
  // press is seen; after 0x00 and 0x01 have left the bit clear, 0x80 is one.
  struct Step {
    uint8_t byte;
    uint32_t held;
    uint32_t pressed;
  } steps[] = {{0x40, 0x10, 0x10}, {0x40, 0x10, 0}, {0xC0, 0x10, 0}, {0x80, 0x10, 0},
               {0x00, 0, 0},       {0x01, 0, 0},    {0x80, 0x10, 0x10}};
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.byte));
    raw[2] = s.byte;
    p.Update(true);
    EXPECT_EQ(s.held, p.ButtonCurrent());
    EXPECT_EQ(s.pressed, p.ButtonDown());
  }
}

TEST(InputPeripheral, ConfigureReplacesOrKeepsAndRefusesOtherTypes) {
  uint8_t raw[32] = {};
  // Holds Cross (0x40) and Start (0x01) down for the whole test, so ButtonCurrent() shows which
  // mappings are in force.
  raw[2] = 0x41;
  BytePeripheral p(raw);
  ilPeripheralConfig a(ilPeripheralType_DualShock);
  a.ButtonFlags().insert("Cross", 0x1);
  a.AxisFlags().insert("Left X", 3);
  a.AxisFlags().insert("NoSuchAxis", 4);
  ilPeripheralConfig b(ilPeripheralType_DualShock);
  b.ButtonFlags().insert("Start", 0x2);
  ilPeripheralConfig joystick(ilPeripheralType_Joystick);
  joystick.ButtonFlags().insert("Cross", 0x80);

  EXPECT_FALSE(p.IsConfigured());
  ASSERT_TRUE(p.Configure(&a, false));
  EXPECT_TRUE(p.IsConfigured());
  // With true, b is added to what a set up: Cross gives 0x1 and Start 0x2, together 0x3, and slot
  // 3 keeps its axis.
  ASSERT_TRUE(p.Configure(&b, true));
  p.Update(false);
  EXPECT_EQ(0x3u, p.ButtonCurrent());
  EXPECT_NE(nullptr, p.AxisInSlot(3));
  EXPECT_EQ(nullptr, p.AxisInSlot(4));

  EXPECT_FALSE(p.Configure(&joystick, false));  // not accepted: nothing changes
  p.Update(false);
  EXPECT_EQ(0x3u, p.ButtonCurrent());

  // With false, the earlier mappings go first: Cross loses its bit and slot 3 its axis, though b
  // names no axis at all.
  ASSERT_TRUE(p.Configure(&b, false));
  p.Update(false);
  EXPECT_EQ(0x2u, p.ButtonCurrent());
  EXPECT_EQ(nullptr, p.AxisInSlot(3));
  EXPECT_EQ(0.0f, p.AxisValue(3));
  // The table has slots 0 to 31. Reading past it gives 0, as an empty slot does, whereas
  // configuring an axis into slot 32 is fatal.
  EXPECT_EQ(0.0f, p.AxisValue(32));
  EXPECT_EQ(0.0f, p.AxisValue(1000));
}

TEST(InputPeripheralDeath, AxisSlotBeyondTheTableIsFatal) {
  uint8_t raw[32] = {};
  BytePeripheral p(raw);
  ilPeripheralConfig c(ilPeripheralType_DualShock);
  c.AxisFlags().insert("Left X", 32);
  EXPECT_FATAL(p.Configure(&c, false), "ERROR -- Tried to insert entry > size , entry 32, size 32");
}

// An axis whose raw value the test sets: raw 0-200 over -1 to 1.
class SetAxis : public ilAxisWithDeadZoneInput {
 public:
  SetAxis() : ilAxisWithDeadZoneInput("Set") {}
  int RawValue() override { return raw; }
  int RawMaxValue() override { return 200; }
  int raw = 100;
};

TEST(InputAxes, DeadZoneFollowsTheRestPosition) {
  SetAxis a;
  // Before the dead zone a raw r stands for r / 100 - 1, so 155 is 0.55. The steps share one axis
  // and their order counts: the later ones are scaled from the centre found at 110.
  a.SetRangeWithDeadZone(-1.0f, 1.0f, 0.2f);
  struct Step {
    int raw;
    float value;
  } steps[] = {
      {110, 0.0f},                  // 0.1 at rest: the centre moves there
      {110, 0.0f},                  // still at rest
      {155, 0.5f},                  // 0.55: (0.55 - 0.1) / (1 - 0.1)
      {115, 0.05f / 0.9f},          // inside the dead zone but moving: the centre stays
      {0, -1.0f},                   // the ends of the raw range are the ends of the range
      {200, 1.0f},
      {60, -0.5f / 1.1f},           // -0.4: (0.1 + 0.4) / (0.1 + 1) below the centre
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.raw);
    a.raw = s.raw;
    EXPECT_NEAR(s.value, a.Value(), 1e-5);
  }
  EXPECT_NEAR(0.1f, a.Centre(), 1e-6);
}

TEST(InputAxes, CalibratedAxisMapsThroughItsCalibration) {
  uint8_t byte = 0;
  Playstation2CalibratedAxis a("Wheel", &byte);
  a.SetRange(-1.0f, 1.0f);
  for (int v : {0, 1, 64, 127, 128, 200, 255}) {
    byte = uint8_t(v);
    EXPECT_EQ(v, a.RawValue()) << v;  // the default calibration changes nothing
  }
  // The arguments map to 0, 127 and 255, each half scaled by itself and rounded down: 60 gives (60
  // - 20) * 127 / 80 = 63.5, so 63, and 160 gives 127 + 60 * 128 / 120 = 191. Bytes beyond the
  // ends are clamped.
  a.Calibrate(20, 100, 220);
  struct Case {
    int byte;
    int raw;
  } cases[] = {{10, 0}, {20, 0}, {60, 63}, {100, 127}, {160, 191}, {220, 255}, {250, 255}};
  for (const Case& c : cases) {
    byte = uint8_t(c.byte);
    EXPECT_EQ(c.raw, a.RawValue()) << c.byte;
    EXPECT_EQ(c.byte, a.UncalibratedRawValue());
  }
  byte = 220;
  EXPECT_FLOAT_EQ(1.0f, a.Value());
  // Had this call taken effect, 160 would give 127 + 60 * 128 / 100, about 203, so 191 shows the
  // old calibration in use.
  a.Calibrate(100, 100, 200);  // no centre between the ends: kept as it was
  byte = 160;
  EXPECT_EQ(191, a.RawValue());
}

class PressurePeripheral : public ilPeripheralPlaystation2 {
 public:
  explicit PressurePeripheral(uint8_t* raw) : ilPeripheralPlaystation2(ilPeripheralType_DualShock2, "P", 0, 0, raw) {
    ilAxisInput* right = AddPlaystation2PressureButton(8, 0.0f, 1.0f, "Pressure Right");
    ilAxisInput* left = AddPlaystation2PressureButton(9, 0.0f, 1.0f, "Pressure Left");
    ilAxisInput* up = AddPlaystation2PressureButton(10, 0.0f, 1.0f, "Pressure Up");
    ilAxisInput* down = AddPlaystation2PressureButton(11, 0.0f, 1.0f, "Pressure Down");
    // Left comes before right here, the reverse of the order above; swapping them would turn the
    // sign of "Pressure DPad X".
    AddPlaystation2PressureDPadAxes(left, right, up, down);
    AddLeftRightStickAxes();
  }
};

TEST(InputAxes, PressureDirectionsAndDigitizedStickButtons) {
  uint8_t raw[32] = {};
  PressurePeripheral p(raw);
  ilPeripheralConfig c(ilPeripheralType_DualShock2);
  c.AxisFlags().insert("Pressure DPad X", 1);
  c.AxisFlags().insert("Pressure Right", 2);
  c.ButtonFlags().insert("AnalogR Right", 0x1);
  c.ButtonFlags().insert("AnalogR Left", 0x2);
  ASSERT_TRUE(p.Configure(&c, false));
  struct Case {
    uint8_t right, left;
    float x;
  } cases[] = {{255, 0, 1.0f}, {128, 128, 0.0f}, {0, 255, -1.0f}, {0, 0, 0.0f}};
  // No Update() is needed between write and read: AxisValue() works from the bytes as they are. X
  // is right minus left, so equal pressures cancel to 0.
  for (const Case& k : cases) {
    raw[8] = k.right;
    raw[9] = k.left;
    EXPECT_NEAR(k.x, p.AxisValue(1), 1e-5) << int(k.right) << " " << int(k.left);
  }
  raw[8] = 51;
  EXPECT_NEAR(0.2f, p.AxisValue(2), 1e-6);
  EXPECT_EQ(1u, p.AxisInSlot(2)->Flags() & 1u);

  struct Stick {
    uint8_t byte;
    uint32_t held;
  } sticks[] = {{200, 0x1}, {193, 0x1}, {192, 0}, {128, 0}, {64, 0}, {63, 0x2}, {50, 0x2}};
  // Digitized buttons are read from the held mask, so each byte needs an Update(). Both limits are
  // exclusive and lie 64 from the middle at 128: 193 is right but 192 is not, 63 is left but 64 is
  // not.
  for (const Stick& s : sticks) {
    raw[4] = s.byte;
    p.Update(false);
    EXPECT_EQ(s.held, p.ButtonCurrent()) << int(s.byte);
  }
}

}  // namespace
