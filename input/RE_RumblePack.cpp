/*
 * Turns a car's state into vibration on a DualShock or forces on a steering wheel. The handler
 * owns the packs and updates them each frame; a pack asks its car which player drives it and
 * reaches that player's ports through reInputSystem. The PS2 pack prefers a port with force
 * feedback and otherwise vibrates the player's first port. Base Update must run before the rest,
 * as it sets the current player and may clear the enabled flag. The collision level, last steering
 * force and surface class carry over between frames; the kerb timer is static, one for all PS2
 * packs.
 */
#include "input/RE_RumblePack.h"

#include <cstring>

#include "input/IL_Port.h"
#include "input/RE_InputSystem.h"

namespace {

// The wheel's request kinds besides slots 0-2.
const int c_kindCentringOff = 3;
const int c_kindCentringOn = 4;

// Speeds are in metres per second: 50 / 3.6 = 13.89.
const float c_slowSpeed = 13.888889f;   // 50 km/h
const float c_kerbSpeed = 16.666668f;   // 60 km/h

float RpClamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float RpAbs(float v) { return v < 0.0f ? -v : v; }

// Every port of a player, in the player's order.
template <typename Work>
void RpEachPort(int player, Work work) {
  // Without an input system, or for player 0, which means nobody, no work is done.
  reInputSystem* input = reInputSystem::GetInstance();
  if (!input || player < 1) return;
  for (int n = 1, count = input->GetNumPorts(player); n <= count; ++n)
    if (ilPort* port = input->GetPort(player, n)) work(port);
}

// StopForceFeedback only queues its request on a wheel, so it is applied at once here: the pack is
// leaving this player and will not reach the ports again through its own updates.
void RpSilence(int player) {
  RpEachPort(player, [](ilPort* port) {
    port->StopVibration();
    port->StopForceFeedback();
    port->ApplyForceFeedbackNow();
  });
}

lgDevForceEffect RpEffect(uint8_t type, int32_t duration, int32_t magnitude, int32_t direction) {
  lgDevForceEffect e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  e.duration = duration;
  e.magnitude = magnitude;
  e.direction = direction;
  return e;
}

}  // namespace

// ---------------------------------------------------------------- the pack

reRumblePack::reRumblePack() : m_enabled(false), m_car(nullptr), m_previousPlayer(0), m_currentPlayer(0) {}

reRumblePack::~reRumblePack() {}

// When the car changes hands or loses its player, the former player's ports are silenced, or they
// would keep the last effect. A car with no player also clears m_enabled, so vibration has to be
// enabled again once a player takes over.
void reRumblePack::Update(float) {
  int player = 0;
  const bool controlled = m_car && m_car->GetRumblePlayerIndex(&player);
  m_currentPlayer = controlled ? player : 0;
  if (m_previousPlayer != 0 && m_previousPlayer != m_currentPlayer) RpSilence(m_previousPlayer);
  if (!controlled) m_enabled = false;
  m_previousPlayer = m_currentPlayer;
}

void reRumblePack::EnableVibration(bool on) {
  m_enabled = on;
  if (!on) StopVibration();
}

void reRumblePack::StopVibration() {
  int player = 0;
  // Asks the car afresh instead of using m_currentPlayer, so it also works before the first
  // Update.
  if (!m_car || !m_car->GetRumblePlayerIndex(&player) || player == 0) return;
  RpEachPort(player, [](ilPort* port) {
    port->StopVibration();
    port->StopForceFeedback();
  });
}

// ---------------------------------------------------------------- PS2 pack

float reRumblePack_PlayStation2::s_kerbTimer = 0.0f;

reRumblePack_PlayStation2::reRumblePack_PlayStation2()
    : m_collisionLevel(0.0f), m_surfaceClass(Surface_Road), m_lastSteeringForce(0.0f), m_springOn(false) {}

lgDevForceEffect reRumblePack_PlayStation2::GetSpringForceEffect() {
  lgDevForceEffect e = RpEffect(7, -1, 0, 0);
  for (int32_t& p : e.params) p = 64;
  return e;
}

// The sign of f becomes the direction and its size the magnitude: -0.5 gives 127 at 90, 0.5 gives
// 127 at 270. f must lie within -1 to 1 to keep the magnitude at 255 or less.
lgDevForceEffect reRumblePack_PlayStation2::GetSteeringForceEffect(float f) {
  return RpEffect(0, -1, int32_t(255.0f * RpAbs(f)), f < 0.0f ? 90 : 270);
}

lgDevForceEffect reRumblePack_PlayStation2::GetRumbleForceEffect(float s) {
  lgDevForceEffect e = RpEffect(3, 50, int32_t(255.0f * s), 90);
  e.params[0] = 50;
  return e;
}

lgDevForceEffect reRumblePack_PlayStation2::GetCollisionForceEffect(float s) {
  lgDevForceEffect e = RpEffect(3, 300, int32_t(255.0f * s), 90);
  e.params[0] = 150;
  return e;
}

// Grows with the impulse between a floor of 0.1 and a ceiling of 0.5: 2000 gives 0.1, 6000 gives
// 0.3. Callers count the level down by dt, so it is also how long the collision holds its place.
float reRumblePack_PlayStation2::CollisionLevel(float impulse) {
  if (impulse < 1000.0f) return 0.1f;
  if (impulse <= 10000.0f) {
    const float level = 0.5f * impulse / 10000.0f;
    return level > 0.1f ? level : 0.1f;
  }
  return 0.5f;
}

// The result does not depend on wheel order: sand beats grass, grass beats ripple, ripple beats
// road. One wheel on 0x4 and another on 0x40 give grass. Within one wheel 0x4 is tested before the
// other bits, and wheels off the ground are left out.
int reRumblePack_PlayStation2::SurfaceClass(const reRumbleCarSource& car) {
  int cls = Surface_Road;
  for (int i = 0; i < 4; ++i) {
    reRumbleWheel w;
    car.GetRumbleWheel(i, &w);
    if (!w.contact) continue;
    if (w.offTrack) {
      cls = Surface_Sand;
    } else if (w.surface & 0x4) {
      if (cls == Surface_Road) cls = Surface_Ripple;
    } else if (w.surface & (0x40 | 0x100)) {
      if (cls == Surface_Road || cls == Surface_Ripple) cls = Surface_Grass;
    } else if (w.surface & (0x20 | 0x200 | 0x10)) {
      cls = Surface_Sand;
    }
  }
  return cls;
}

// Returns the first of the player's ports whose primary peripheral has force feedback, or null.
// The fallback is the player's first port whatever is plugged in, and may be null.
ilPort* reRumblePack_PlayStation2::FindWheel(ilPort** fallback) const {
  *fallback = nullptr;
  reInputSystem* input = reInputSystem::GetInstance();
  if (!input) return nullptr;
  *fallback = input->GetPort(m_currentPlayer, 1);
  for (int n = 1, count = input->GetNumPorts(m_currentPlayer); n <= count; ++n) {
    ilPort* port = input->GetPort(m_currentPlayer, n);
    const ilPeripheral* primary = port ? port->PrimaryPeripheral() : nullptr;
    if (primary && (primary->Attributes() & ilPeripheralAttribute_ForceFeedback)) return port;
  }
  return nullptr;
}

void reRumblePack_PlayStation2::Update(float dt) {
  reRumblePack::Update(dt);
  if (m_currentPlayer < 1) return;
  ilPort* fallback = nullptr;
  if (ilPort* wheel = FindWheel(&fallback)) {
    if (!m_enabled) {
      // Gives the wheel its own centring back while vibration is off; after the first time,
      // m_springOn makes this return at once.
      EnableDefaultSpring(wheel);
      return;
    }
    EnableSteeringSpring(wheel);
    VibrateSteeringWheel(dt, wheel);
  } else if (m_enabled && fallback) {
    VibrateDualShockController(dt, fallback);
  }
}

void reRumblePack_PlayStation2::EnableVibration(bool on) {
  // Before the first Update there is no current player, so only the flag is set and Update
  // switches the spring later.
  if (m_currentPlayer >= 1) {
    ilPort* fallback = nullptr;
    if (ilPort* wheel = FindWheel(&fallback)) {
      if (on)
        EnableSteeringSpring(wheel);
      else
        EnableDefaultSpring(wheel);
    }
  }
  reRumblePack::EnableVibration(on);
}

void reRumblePack_PlayStation2::EnableSteeringSpring(ilPort* port) {
  if (m_springOn) return;
  const lgDevForceEffect spring = GetSpringForceEffect();
  // Empties the wheel's queue first. It holds five requests and drops the rest, so without this
  // the two below might be lost.
  port->ApplyForceFeedbackNow();
  // The device's own centring goes off before the pack's spring starts, so the two do not pull
  // together.
  port->ApplyForceFeedback(c_kindCentringOff, nullptr);
  port->ApplyForceFeedback(Slot_Spring, &spring);
  port->ApplyForceFeedbackNow();
  m_springOn = true;
}

void reRumblePack_PlayStation2::EnableDefaultSpring(ilPort* port) {
  if (!m_springOn) return;
  port->ApplyForceFeedbackNow();
  port->ApplyForceFeedback(c_kindCentringOn, nullptr);
  port->StopForceFeedback();
  port->ApplyForceFeedbackNow();
  m_springOn = false;
}

void reRumblePack_PlayStation2::VibrateSteeringWheel(float dt, ilPort* port) {
  // m_car cannot be null here: Update returns earlier unless the car has named a player.
  const reRumbleCarSource& car = *m_car;
  reRumbleWheel left, right;
  car.GetRumbleWheel(0, &left);
  car.GetRumbleWheel(1, &right);
  const float speed = car.GetRumbleSpeed();
  // Front tyre forces adding up to 5500 give full force; 1100 and 1650 give 0.5. At low speed the
  // next line averages this with the previous result, so a jump from 0 to 1 goes 0.5, 0.75 and so
  // on.
  float f = RpClamp((left.tyreForce + right.tyreForce) / 5500.0f, -1.0f, 1.0f);
  if (speed < c_slowSpeed) f = (f + m_lastSteeringForce) / 2.0f;

  float c = 0.0f;
  float impulse = 0.0f;
  if (car.GetRumbleCollisionImpulse(&impulse)) {
    const float level = CollisionLevel(impulse);
    // A weaker hit is ignored until the level has fallen below its own: after a level of 0.5, an
    // impulse of 6000 (0.3) has to wait until more than 0.2 has run off.
    if (level > m_collisionLevel) {
      m_collisionLevel = RpClamp(level, 0.01f, 1.0f);
      // Strength starts above an impulse of 1000 and is full at 6000; 3500 gives 0.5.
      c = RpClamp(2.0f * (impulse - 1000.0f) / 10000.0f, 0.0f, 1.0f);
    }
  }
  m_collisionLevel -= dt;
  if (m_collisionLevel < 0.0f) m_collisionLevel = 0.0f;

  const int cls = SurfaceClass(car);
  // Kerbs, grass and sand pulse, faster and stronger with speed.
  float r = 0.0f;
  if (cls == Surface_Road) {
    s_kerbTimer = 0.0f;
  } else if (speed > c_kerbSpeed) {
    // s runs from 0 at 60 km/h to 1 at 120. At 90 it is 0.5, which makes a pulse of strength 0.6
    // every 0.1125 of dt's unit.
    float s = (speed - c_kerbSpeed) / c_kerbSpeed;
    if (s > 1.0f) s = 1.0f;
    s_kerbTimer += dt;
    if (s_kerbTimer >= 0.15f - 0.075f * s) {
      s_kerbTimer = 0.0f;
      r = 0.4f + 0.4f * s;
    }
  }

  // One request a frame, by priority: the return to the road stops the effects, then come
  // collision, surface pulse and steering. The comparison needs last frame's class, so
  // m_surfaceClass is stored only at the end.
  if (cls == Surface_Road && m_surfaceClass != Surface_Road) {
    port->StopForceFeedback();
  } else if (c > 0.0f) {
    const lgDevForceEffect e = GetCollisionForceEffect(c);
    port->ApplyForceFeedback(Slot_Rumble, &e);
  } else if (r > 0.0f) {
    const lgDevForceEffect e = GetRumbleForceEffect(r);
    port->ApplyForceFeedback(Slot_Rumble, &e);
  } else {
    const lgDevForceEffect e = GetSteeringForceEffect(f);
    port->ApplyForceFeedback(Slot_Steering, &e);
  }
  m_lastSteeringForce = f;
  port->ApplyForceFeedbackNow();
  m_surfaceClass = cls;
}

void reRumblePack_PlayStation2::VibrateDualShockController(float dt, ilPort* port) {
  const reRumbleCarSource& car = *m_car;
  float impulse = 0.0f;
  if (car.GetRumbleCollisionImpulse(&impulse)) {
    const float level = CollisionLevel(impulse);
    // An equal level restarts the buzz, unlike on the wheel. The strength jumps in at 52.5 for an
    // impulse of 1000 and reaches 300 at 10000.
    if (!(level < m_collisionLevel)) {
      const float v = impulse < 1000.0f ? 0.0f : impulse <= 10000.0f ? 25.0f + 275.0f * impulse / 10000.0f : 300.0f;
      port->Vibrate(0.5f, RpClamp(v, 0.0f, 300.0f), 0);
      m_collisionLevel = level;
      return;
    }
  }
  // The collision's buzz runs on until its level has fallen away.
  if (m_collisionLevel > 0.0f) {
    m_collisionLevel -= dt;
    if (m_collisionLevel >= 0.0f) return;
    m_collisionLevel = 0.0f;
    port->StopVibration();
  }

  float slide = 0.0f;
  const float sideways = RpAbs(car.GetRumbleSidewaysSpeed());
  if (sideways > 0.5f) {
    bool sliding = false;
    for (int i = 0; i < 4 && !sliding; ++i) {
      reRumbleWheel w;
      car.GetRumbleWheel(i, &w);
      sliding = w.sliding;
    }
    // Grows with sideways speed up to 0.4 at 5; 2.5 gives 0.2.
    if (sliding) slide = 0.4f * (sideways / 5.0f < 1.0f ? sideways / 5.0f : 1.0f);
  }

  float engine = 0.0f;
  float first = 0.0f, second = 0.0f;
  car.GetRumbleEngineLimits(&first, &second);
  const float over = car.GetRumbleEngineRPM() - 0.9f * first;
  if (over > 0.0f) {
    // Starts at 90% of the first limit and reaches 0.2 at 120% of the second. With both at 6000,
    // 6300 rpm gives 0.2 * 900 / 1800 = 0.1. 1.2 * second must stay above 0.9 * first.
    engine = 0.2f * over / (1.2f * second - 0.9f * first);
    if (engine > 0.25f) engine = 0.25f;
  }

  const int cls = SurfaceClass(car);
  // Full at about 33.3 m/s, or 120 km/h; at 60 km/h a ripple gives 0.35.
  const float k = RpClamp(0.029999997f * car.GetRumbleSpeed(), 0.0f, 1.0f);
  const float surface = cls == Surface_Sand     ? k * 0.5f
                        : cls == Surface_Grass  ? k * 0.6f
                        : cls == Surface_Ripple ? k * 0.7f
                                                : 0.0f;
  m_surfaceClass = cls;

  // The strongest source wins and they are not added, so a stays at 0.7 or less and the strength
  // at 35, below that of a collision from 1000 up.
  float a = engine > slide ? engine : slide;
  if (surface > a) a = surface;
  if (a <= 0.0f)
    port->StopVibration();
  else
    port->Vibrate(0.5f, 50.0f * a, 0);
}

// ---------------------------------------------------------------- handler

reRumblePackHandler* reRumblePackHandler::s_instance = nullptr;

reRumblePackHandler::reRumblePackHandler() {
  m_packs.reserve(4);
  s_instance = this;
}

reRumblePackHandler::~reRumblePackHandler() {
  for (reRumblePack* pack : m_packs) delete pack;
  m_packs.clear();
  if (s_instance == this) s_instance = nullptr;
}

// The handler takes ownership and deletes the pack in its destructor, so a pack must be added only
// once. Null is ignored.
void reRumblePackHandler::AddRumblePack(reRumblePack* pack) {
  if (pack) m_packs.push_back(pack);
}

// Reaches every pack on this car; a null car matches the packs that have none.
void reRumblePackHandler::EnableRumblePack(const reRumbleCarSource* car, bool on) {
  for (reRumblePack* pack : m_packs)
    if (pack->GetCar() == car) pack->EnableVibration(on);
}

void reRumblePackHandler::EnableRumblePacks(bool on) {
  for (reRumblePack* pack : m_packs) pack->EnableVibration(on);
}

void reRumblePackHandler::Update(float dt) {
  for (reRumblePack* pack : m_packs) pack->Update(dt);
}
