// Rumble packs over the input system's scripted pads and wheels, driven by a
// car double: the pad's motors and the wheel's force log are what a player
// would feel.
#include <gtest/gtest.h>

#include <string>

#include "input/IL_PortPlaystation2.h"
#include "input/IL_PortUSBPlaystation2.h"
#include "input/RE_InputSystem.h"
#include "input/RE_RumblePack.h"
#include "input_test_support.h"

namespace {

std::string RpBlock(const char* info) {
  return std::string("\t~PeripheralConfigPlaystation2 \"") + info +
         "\"\n\t{\n\t\t0\n\t\t// Number of button mappings\n\t\t0\n\t\t// Number of axis mappings\n\t}\n";
}

std::string RpConfigFile() {
  std::string b;
  for (int set = 0; set < 7; ++set) b += RpBlock("Dual Shock(R)");
  for (int set = 0; set < 7; ++set) b += RpBlock("Logitech USB Wheel A");
  return "~ControllerConfigs\n{\n" + b + "}\n";
}

class FakeCar : public reRumbleCarSource {
 public:
  bool GetRumblePlayerIndex(int* player) const override {
    *player = playerIndex;
    return controlled;
  }
  float GetRumbleSpeed() const override { return speed; }
  float GetRumbleSidewaysSpeed() const override { return sideways; }
  float GetRumbleEngineRPM() const override { return rpm; }
  void GetRumbleEngineLimits(float* first, float* second) const override {
    *first = 18000.0f;
    *second = 19000.0f;
  }
  void GetRumbleWheel(int i, reRumbleWheel* out) const override { *out = wheels[i]; }
  bool GetRumbleCollisionImpulse(float* i) const override {
    *i = impulse;
    return impulse >= 0.0f;
  }
  // Every wheel on the ground, on the given surface bits.
  void OnSurface(uint32_t bits) {
    for (reRumbleWheel& w : wheels) {
      w.contact = true;
      w.surface = bits;
      w.offTrack = false;
    }
  }
  bool controlled = true;
  int playerIndex = 1;
  float speed = 0.0f, sideways = 0.0f, rpm = 0.0f;
  float impulse = -1.0f;  // none
  reRumbleWheel wheels[4];
};

class RumblePack : public InputHostTest {
 protected:
  void SetUp() override {
    InputHostTest::SetUp();
    m_savedTimer = reRumblePack_PlayStation2::s_kerbTimer;
    reRumblePack_PlayStation2::s_kerbTimer = 0.0f;
    m_car.OnSurface(8);
  }
  void TearDown() override {
    delete m_handler;
    if (m_input) {
      m_input->Shutdown();
      delete m_input;
    }
    reRumblePack_PlayStation2::s_kerbTimer = m_savedTimer;
    InputHostTest::TearDown();
  }
  // Player 1 with a Dual Shock on pad 1, or a wheel on the first USB port.
  void Start(bool wheel) {
    if (wheel)
      WheelScript(0, "plug wheel-a\n");
    else
      PadScript(0, "plug dualshock\n");
    InputWriteHostFile(m_root + "/ctrlps2.txt", RpConfigFile());
    m_input = new reInputSystem();
    m_input->Startup();
    for (int i = 0; i < 12; ++i) Input();
    MakePack();
  }
  // A new handler with one pack on the car, enabled as a session start does.
  void MakePack() {
    delete m_handler;
    m_handler = new reRumblePackHandler();
    m_pack = new reRumblePack_PlayStation2();
    m_pack->SetCar(&m_car);
    m_handler->AddRumblePack(m_pack);
    m_handler->Update(m_dt);  // the pack learns its player
    m_handler->EnableRumblePack(&m_car, true);
  }
  void Input() {
    m_input->Update();
    NextFrame();
  }
  void Frame() {
    m_handler->Update(m_dt);
    Input();
  }
  // The force log's length once every request made has completed.
  int Mark() const {
    lgDevASync(0);
    return lgHostForceLogCount();
  }
  // Quick and slow motor bytes of pad 1.
  std::pair<int, int> Motors() const {
    const auto* pad = static_cast<const ilDualShockPlaystation2*>(m_input->GetPort(1, 1)->PrimaryPeripheral());
    return {pad->MotorBytes()[0], pad->MotorBytes()[1]};
  }
  // The wheel's force operations from index on: s set, c change, g start,
  // x stop, p0/p1 the centring property; a set or change names its record as
  // type:magnitude:direction. Every set or change is started again.
  std::string Forces(int from) const {
    lgDevASync(0);
    std::string out;
    for (int i = from; i < lgHostForceLogCount(); ++i) {
      const lgHostForceRecord* r = lgHostForceLogRecord(i);
      const char* c[] = {"s", "c", "g", "x", "d", "p"};
      out += c[r->op];
      if (r->op == LGHOST_PROPERTY) out += char('0' + r->value);
      if (r->op == LGHOST_SET || r->op == LGHOST_CHANGE)
        out += ":" + std::to_string(r->effect.type) + ":" + std::to_string(r->effect.magnitude) + ":" +
               std::to_string(r->effect.direction);
      out += " ";
    }
    return out;
  }
  float m_dt = 0.02f;
  FakeCar m_car;
  reInputSystem* m_input = nullptr;
  reRumblePackHandler* m_handler = nullptr;
  reRumblePack_PlayStation2* m_pack = nullptr;
  float m_savedTimer = 0.0f;
};

TEST_F(RumblePack, PadStrengthsFromCollisionsSurfacesSlidesAndTheEngine) {
  // The pad's motors: strength s up to 50 drives the slow motor at 5 s;
  // above 50 the quick one, and from 60 the slow one is off.
  struct Case {
    const char* what;
    float impulse, speed, sideways;
    uint32_t surface;
    bool sliding;
    float rpm;
    int quick, slow;
  } cases[] = {
      {"standing on the road", -1.0f, 0.0f, 0.0f, 8, false, 0.0f, 0, 0},
      {"hit of 4000: 135, quick motor only", 4000.0f, 30.0f, 0.0f, 8, false, 0.0f, 1, 0},
      {"hit of 500: strength 0", 500.0f, 30.0f, 0.0f, 8, false, 0.0f, 0, 0},
      {"hit of 20000: 300", 20000.0f, 30.0f, 0.0f, 8, false, 0.0f, 1, 0},
      {"grass at 25 m/s: 0.45", -1.0f, 25.0f, 0.0f, 0x40, false, 0.0f, 0, 112},
      {"kerb at 25 m/s: 0.525", -1.0f, 25.0f, 0.0f, 4, false, 0.0f, 0, 131},
      {"sand at 40 m/s: 0.5", -1.0f, 40.0f, 0.0f, 0x20, false, 0.0f, 0, 125},
      {"off the track at 40 m/s: as sand", -1.0f, 40.0f, 0.0f, 0x400, false, 0.0f, 0, 125},
      {"sliding 2.5 m/s sideways: 0.2", -1.0f, 20.0f, 2.5f, 8, true, 0.0f, 0, 50},
      {"sideways without a sliding wheel", -1.0f, 20.0f, 2.5f, 8, false, 0.0f, 0, 0},
      {"at the engine's limit: 0.2 x 1800 / 6600", -1.0f, 20.0f, 0.0f, 8, false, 18000.0f, 0, 13},
      {"below 0.9 of the limit", -1.0f, 20.0f, 0.0f, 8, false, 16000.0f, 0, 0},
  };
  Start(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakePack();
    m_car.impulse = c.impulse;
    m_car.speed = c.speed;
    m_car.sideways = c.sideways;
    m_car.rpm = c.rpm;
    m_car.OnSurface(c.surface);
    for (reRumbleWheel& w : m_car.wheels) w.offTrack = c.surface == 0x400;
    m_car.wheels[2].sliding = c.sliding;
    Frame();
    EXPECT_EQ(std::make_pair(c.quick, c.slow), Motors());
  }
}

TEST_F(RumblePack, APadCollisionBuzzesUntilItsLevelHasFallenAway) {
  m_dt = 0.0625f;
  Start(false);
  m_car.speed = 30.0f;
  m_car.impulse = 5000.0f;  // level 0.25, strength 162.5
  Frame();
  EXPECT_EQ(0.25f, m_pack->GetCollisionLevel());
  ASSERT_EQ(std::make_pair(1, 0), Motors());
  m_car.impulse = -1.0f;
  int buzzing = 0;
  while (Motors() == std::make_pair(1, 0) && buzzing < 50) {
    Frame();
    ++buzzing;
  }
  // Four frames take the level to 0 and hold the buzz; the fifth stops it.
  EXPECT_EQ(5, buzzing);
  EXPECT_EQ(std::make_pair(0, 0), Motors());
  EXPECT_EQ(0.0f, m_pack->GetCollisionLevel());
  // A contact weaker than the level left does not renew the buzz; one as
  // strong does.
  m_car.impulse = 5000.0f;
  Frame();
  m_car.impulse = 3000.0f;  // 0.15
  Frame();
  EXPECT_EQ(0.1875f, m_pack->GetCollisionLevel());
  Frame();
  EXPECT_EQ(0.125f, m_pack->GetCollisionLevel());
  Frame();
  EXPECT_EQ(0.15f, m_pack->GetCollisionLevel());
  EXPECT_EQ(std::make_pair(1, 0), Motors());
}

TEST_F(RumblePack, TheComputerNeverRumblesAndAChangeOfDriverSilencesThePlayer) {
  Start(false);
  m_car.speed = 20.0f;
  m_car.OnSurface(0x40);
  Frame();
  ASSERT_NE(std::make_pair(0, 0), Motors());
  // The computer takes the car over: player 1's pad stops and stays still.
  m_car.playerIndex = 0;
  Frame();
  EXPECT_EQ(std::make_pair(0, 0), Motors());
  EXPECT_EQ(0, m_pack->GetPlayerIndex());
  m_car.impulse = 8000.0f;
  Frame();
  EXPECT_EQ(std::make_pair(0, 0), Motors());
  EXPECT_TRUE(m_pack->IsEnabled());
  // A car without a controller disables its pack.
  m_car.controlled = false;
  Frame();
  EXPECT_FALSE(m_pack->IsEnabled());
}

TEST_F(RumblePack, PausedPacksAreStillAndComeBackWhenEnabled) {
  Start(false);
  m_car.speed = 25.0f;
  m_car.OnSurface(0x40);
  Frame();
  ASSERT_EQ(std::make_pair(0, 112), Motors());
  m_handler->EnableRumblePacks(false);
  EXPECT_EQ(std::make_pair(0, 0), Motors());
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(std::make_pair(0, 0), Motors());
  FakeCar other;
  m_handler->EnableRumblePack(&other, true);  // another car's pack: not this one
  Frame();
  EXPECT_EQ(std::make_pair(0, 0), Motors());
  m_handler->EnableRumblePack(&m_car, true);
  Frame();
  EXPECT_EQ(std::make_pair(0, 112), Motors());
}

TEST_F(RumblePack, WheelSteeringForceAndCollisions) {
  Start(true);
  // Enabling took the centring from the device and set the pack's spring.
  EXPECT_TRUE(m_pack->IsSpringOn());
  const auto* wheel = static_cast<const ilUSBWheelPlaystation2*>(m_input->GetPort(1, 2)->PrimaryPeripheral());
  ASSERT_NE(nullptr, wheel);
  EXPECT_FALSE(wheel->CentringOn());
  EXPECT_NE(-1, wheel->EffectID(0));

  // Below 50 km/h the force is averaged with the last one: 2200 N gives
  // (0.4 + 0) / 2 = 0.2; then 2750 N gives (0.5 + 0.2) / 2 = 0.35, magnitude
  // 89, turning right.
  m_car.speed = 30.0f / 3.6f;
  m_car.wheels[0].tyreForce = m_car.wheels[1].tyreForce = 1100.0f;
  int mark = Mark();
  Frame();
  EXPECT_EQ("s:0:51:270 g ", Forces(mark));
  m_car.wheels[0].tyreForce = m_car.wheels[1].tyreForce = 1375.0f;
  mark = Mark();
  Frame();
  EXPECT_EQ("c:0:89:270 g ", Forces(mark));
  // To the left at speed: not averaged, direction 90, clamped at 1.
  m_car.speed = 40.0f;
  m_car.wheels[0].tyreForce = m_car.wheels[1].tyreForce = -4000.0f;
  mark = Mark();
  Frame();
  EXPECT_EQ("c:0:255:90 g ", Forces(mark));

  // A light knock (500): level 0.1, strength 0, so the steering goes on; a
  // hit of 6000: level 0.3, a full collision record in the rumble slot.
  m_car.wheels[0].tyreForce = m_car.wheels[1].tyreForce = 0.0f;
  m_car.impulse = 500.0f;
  mark = Mark();
  Frame();
  EXPECT_EQ("c:0:0:270 g ", Forces(mark));
  m_car.impulse = 6000.0f;
  mark = Mark();
  Frame();
  EXPECT_EQ("s:3:255:90 g ", Forces(mark));
  EXPECT_NEAR(0.3f - m_dt, m_pack->GetCollisionLevel(), 1e-6f);
  const lgHostForceRecord* hit = lgHostForceLogRecord(mark);
  EXPECT_EQ(300, hit->effect.duration);
  EXPECT_EQ(150, hit->effect.params[0]);
}

TEST_F(RumblePack, WheelKerbPulsesComeFasterWithSpeedAndStopOnTheRoad) {
  m_dt = 1.0f / 32.0f;
  Start(true);
  struct Case {
    float kmh;
    int every, lowest, highest;  // frames between pulses; their magnitude
  } cases[] = {
      {100.0f, 4, 169, 170},  // s = 2/3: every 0.1 s, strength 0.667
      {150.0f, 3, 204, 204},  // s = 1: every 0.075 s, strength 0.8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kmh);
    m_car.speed = c.kmh / 3.6f;
    m_car.OnSurface(4);
    std::string pulses;
    for (int frame = 1; frame <= 12; ++frame) {
      const int mark = Mark();
      Frame();
      lgDevASync(0);
      for (int i = mark; i < lgHostForceLogCount(); ++i) {
        const lgHostForceRecord* r = lgHostForceLogRecord(i);
        if ((r->op != LGHOST_SET && r->op != LGHOST_CHANGE) || r->effect.type != 3) continue;
        pulses += std::to_string(frame) + " ";
        EXPECT_LE(c.lowest, r->effect.magnitude);
        EXPECT_GE(c.highest, r->effect.magnitude);
        EXPECT_EQ(50, r->effect.duration);
      }
    }
    EXPECT_EQ(c.every == 4 ? "4 8 12 " : "3 6 9 12 ", pulses);
    // Off the kerb: one stop of slots 1 and 2, then the steering force again.
    m_car.OnSurface(8);
    int at = Mark();
    Frame();
    EXPECT_EQ("x x ", Forces(at));
    at = Mark();
    Frame();
    EXPECT_EQ("c:0:0:270 g ", Forces(at));
  }
  // Below 60 km/h a kerb gives no pulse.
  m_car.speed = 15.0f;
  m_car.OnSurface(4);
  const int at = Mark();
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(std::string::npos, Forces(at).find(":3:"));
}

TEST_F(RumblePack, DisablingAWheelGivesTheCentringBack) {
  Start(true);
  const auto* wheel = static_cast<const ilUSBWheelPlaystation2*>(m_input->GetPort(1, 2)->PrimaryPeripheral());
  ASSERT_NE(nullptr, wheel);
  m_car.speed = 40.0f;
  Frame();
  const int mark = Mark();
  m_handler->EnableRumblePacks(false);
  EXPECT_FALSE(m_pack->IsSpringOn());
  EXPECT_TRUE(wheel->CentringOn());
  // Paused frames send nothing more.
  EXPECT_EQ("x p1 x ", Forces(mark));  // the spring, centring on, the steering
  const int after = lgHostForceLogCount();
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(after, lgHostForceLogCount());
}

TEST(RumblePackSurface, TheWorstSurfaceUnderAWheelInContact) {
  struct Case {
    uint32_t a, b;
    bool bOffTrack, bContact;
    int expected;
  } cases[] = {
      {8, 8, false, true, 8},         {4, 8, false, true, 4},      {4, 0x40, false, true, 0x40},
      {0x100, 4, false, true, 0x40},  {0x20, 4, false, true, 0x20},   {4, 0x20, false, true, 0x20},
      {0x10, 8, false, true, 0x20},   {8, 8, true, true, 0x20},    {8, 0x40, false, false, 8},
      {0x200, 0x40, false, true, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    FakeCar car;
    car.OnSurface(8);
    car.wheels[0].surface = c.a;
    car.wheels[1].surface = c.b;
    car.wheels[1].offTrack = c.bOffTrack;
    car.wheels[1].contact = c.bContact;
    EXPECT_EQ(c.expected, reRumblePack_PlayStation2::SurfaceClass(car));
  }
}

}  // namespace
