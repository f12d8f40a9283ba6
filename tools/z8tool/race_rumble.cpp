/*
 * Prints a race's rumble and force feedback as text by reading two logs that the host platform
 * layer keeps. Starting gives the player's car a rumble pack and notes how long both logs already
 * are; each later call prints what has been added since, stamped with the frame passed in. The two
 * counts are therefore cursors into the logs. A missing handler or car gives a null handle, which
 * the other calls accept and do nothing with.
 */
#include <cstdio>

#include "car/RE_Car.h"
#include "input/RE_RumblePack.h"
#include "metagame/MG_Options.h"
#include "platform/lgdev/lgdev.h"
#include "platform/pad/pad.h"
#include "tools/z8tool/z8_race_rumble.h"

struct z8RaceRumble {
  int motors = 0;  // motor records printed or passed
  int forces = 0;  // force records likewise
  // Last motor values printed for each port; starting at zero, a first record of 0 and 0 prints
  // nothing.
  int small[2] = {0, 0}, large[2] = {0, 0};
};

z8RaceRumble* z8RaceRumbleStart(reRumblePackHandler* handler, reCar* playerCar) {
  if (!handler || !playerCar) return nullptr;
  reRumblePack_PlayStation2* pack = new reRumblePack_PlayStation2();
  pack->SetCar(playerCar);
  handler->AddRumblePack(pack);
  handler->EnableRumblePack(playerCar, mgOptions::GetPlayerOptions(0).m_vibration == 0);
  z8RaceRumble* r = new z8RaceRumble();
  // What the ports did before the race (a wheel's calibration sweep) is not the race's.
  r->motors = padHostMotorRecordCount();
  r->forces = lgHostForceLogCount();
  return r;
}

void z8RaceRumbleLines(z8RaceRumble* r, long frame) {
  if (!r) return;
  for (; r->motors < padHostMotorRecordCount(); ++r->motors) {
    const PadHostMotorRecord* m = padHostMotorRecord(r->motors);
    // The cursor still moves past a skipped record, so repeats are read once and dropped.
    if (m->port < 0 || m->port > 1 || (m->small == r->small[m->port] && m->large == r->large[m->port])) continue;
    r->small[m->port] = m->small;
    r->large[m->port] = m->large;
    std::printf("rumble %ld %d %d %d\n", frame, m->port + 1, int(m->small), int(m->large));
  }
  static const char* const c_ops[] = {"set", "change", "start", "stop", "destroy", "property"};
  for (; r->forces < lgHostForceLogCount(); ++r->forces) {
    const lgHostForceRecord* f = lgHostForceLogRecord(r->forces);
    if (f->op == LGHOST_PROPERTY)
      std::printf("force %ld %s %d\n", frame, f->value ? "centring-on" : "centring-off", f->id);
    else
      std::printf("force %ld %s %d\n", frame, c_ops[f->op], f->id);
  }
}

void z8RaceRumbleStop(z8RaceRumble* rumble) { delete rumble; }
