/*
 * Joins the display to the race through a table of optional function pointers and a replaceable
 * car reader. The lookups test a link before calling it and fall back to null, zero or the label
 * itself, so components can draw with no race attached.
 */
#include <cstring>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "view/GX_HeadsUpDisplay.h"

gxHudRaceLinks g_hudRaceLinks = {};
gxHudCarReadings (*g_hudReadCar)(const reCar* car) = gxHudReadCar;

void gxHudResetRaceLinks() {
  g_hudRaceLinks = gxHudRaceLinks();
  g_hudReadCar = gxHudReadCar;
}

// Starts from zeros and fills in what the car can supply, so a null car reads the same as one with
// zero readings.
gxHudCarReadings gxHudReadCar(const reCar* car) {
  gxHudCarReadings r = {};
  const reCarPhysics* p = car ? car->GetPhysics() : nullptr;
  if (!p) return r;
  r.gear = p->m_engineState.m_gear;
  r.engineRPM = p->m_engineState.m_engineRPM;
  if (const carEngine* e = p->m_engineState.m_engine) {
    r.maxRPM = e->maxRPM;
    r.changeUp5 = e->aGearChangeUpVel[5];
  }
  if (const plPhysicsKinematicParticle* particle = p->GetParticle()) r.speed = particle->GetSpeed();
  if (const reCarPhysicsWorkshop* w = p->m_workshop) {
    r.fuel = w->m_fuel.value;
    r.automatic = w->m_automaticGears;
  }
  return r;
}

reEntrant* gxHudEntrantOfCar(const reCar* car) {
  mgRaceStandings* s = g_hudRaceLinks.standings ? g_hudRaceLinks.standings() : nullptr;
  if (!s || !car) return nullptr;
  for (int i = 0; i < s->GetCount(); ++i)
    if (reEntrant* e = s->GetEntrant(i))
      if (e->GetCar() == car) return e;
  return nullptr;
}

// The entrantCount link takes precedence, and the standings are counted only without it.
int gxHudEntrantCount() {
  if (g_hudRaceLinks.entrantCount) return g_hudRaceLinks.entrantCount();
  mgRaceStandings* s = g_hudRaceLinks.standings ? g_hudRaceLinks.standings() : nullptr;
  return s ? s->GetCount() : 0;
}

const char* gxHudString(const char* label) {
  return g_hudRaceLinks.text ? g_hudRaceLinks.text(label) : label;
}
