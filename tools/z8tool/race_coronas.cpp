// z8tool race's rear-light coronas (z8_race_coronas.h). Until the car
// models make their corona sets, this stands in for them through the
// car-effects link, and feeds the sets each car's place from its body.
#include <cmath>
#include <cstdio>

#include "car/RE_Car.h"
#include "racerender/RE_CarEffectsLink.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_Corona.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "racerender/GX_TrackReflection.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_SceneSwitcher.h"
#include "tools/z8tool/z8_race_coronas.h"

struct z8RaceCoronas {
  std::vector<reCar*> field;
  std::vector<reCarCoronaSet*> sets;
  reCarEffectsLink* link = nullptr;
  bool inScene = false;
  bool savedView0 = false;
  uint8_t savedReflection = 0;
  bool (*savedGetCar)(const reCarPhysics*, reCarEffectsCar*) = nullptr;
  long lastSecond = 0;
};

namespace {

z8RaceCoronas* s_rcorActive = nullptr;

// The car's body as the effects read it: what a hook installed before gives
// (the race effects', with the wheels), else where the car is drawn.
bool RcorGetCar(const reCarPhysics* physics, reCarEffectsCar* out) {
  if (!s_rcorActive) return false;
  if (s_rcorActive->savedGetCar && s_rcorActive->savedGetCar(physics, out)) return true;
  for (reCar* car : s_rcorActive->field)
    if (car->GetPhysics() == physics) {
      out->matrix = car->GetVisualLocalToWorldMatrix();
      out->side = out->matrix[1];
      return true;
    }
  return false;
}

void RcorCount(const z8RaceCoronas* c, int* sprites, int* reflections) {
  *sprites = *reflections = 0;
  for (const reCarCoronaSet* s : c->sets)
    if (const reBrakeLightCoronaSet* b = s->GetBrakeLightSet()) {
      *sprites += b->GetSpritesDrawn();
      *reflections += b->GetReflectionsDrawn();
    }
}

}  // namespace

z8RaceCoronas* z8RaceCoronasStart(const std::vector<reCar*>& field, bool drawn) {
  z8RaceCoronas* c = new z8RaceCoronas;
  c->field = field;
  s_rcorActive = c;
  c->savedGetCar = reCarRenderHooks::s_getCar;
  reCarRenderHooks::s_getCar = &RcorGetCar;
  if (!reCoronaManager::s_instance) {
    reCoronaManager::CreateCoronaManager();
    reBrakeLightCoronaSet::PreloadReflectionTexture();
  }
  // Through the installed car-effects link as the car models will call it;
  // without one (the race's car effects not made), the same calls directly.
  c->link = reCarEffectsLink::Get();
  for (reCar* car : field) {
    reCarCoronaSet* set = c->link ? c->link->CreateCarCoronaSet() : new reCarCoronaSet();
    if (!set) continue;
    if (c->link) {
      c->link->ScanGeometryInfo(set, nullptr);
      c->link->StartupCoronas(set, car->GetPhysics());
    } else {
      set->ScanGeometryInfo(nullptr);
      set->Startup(car->GetPhysics());
    }
    c->sets.push_back(set);
  }
  reCoronaManager* manager = reCoronaManager::s_instance;
  c->savedView0 = reRenderingInfo::GetViewIDEnabled(0);
  c->savedReflection = g_reEnableBrakeLightCoronaReflection;
  reSceneSwitcher* switcher = drawn ? reSceneSwitcher::s_instance : nullptr;
  if (switcher && manager) {
    // The one view the pictures show; the road reflections as the track's
    // reflection would switch them on (the harness draws none of its own).
    reRenderingInfo::SetViewIDEnabled(0, true);
    g_reEnableBrakeLightCoronaReflection = 1;
    if (!manager->GetParent()) {
      reOrderedGroup& late = switcher->GetGroup(reSceneSwitcher::Group_PostTrack);
      late.AddChild(manager, 60);
      late.PlaceChildren();
    }
    const bool compiling = g_ps2StateBlocksEnabled;
    g_ps2StateBlocksEnabled = true;
    qlSceneOptimiserInfo info;
    info.flags = 0x200;
    manager->Optimise(info);
    g_ps2StateBlocksEnabled = compiling;
    c->inScene = true;
  }
  if (reBrakeLightCoronaSetController* brakeLights = reGetBrakeLightController()) brakeLights->InitialiseLightTrails();
  const reCoronaDictionary* d = reCoronaDictionary::s_instance;
  const reCoronaDefinition* brake = d ? d->GetDefinition(zorString("BrakeLight")) : nullptr;
  std::printf("coronas start sets=%d definition=%s colour=%08X\n", int(c->sets.size()),
              brake && brake->m_versionRead ? "BrakeLight" : "none", brake ? brake->m_colour : 0u);
  return c;
}

void z8RaceCoronasFrame(z8RaceCoronas* c, long frame, float frameTime) {
  if (!c) return;
  // The car models' nodes are updated and drawn with the cars.
  for (reCarCoronaSet* s : c->sets) {
    s->Update();
    s->Render();
  }
  if (reCoronaManager* m = reCoronaManager::s_instance) m->Update();
  const long second = long(double(frame + 1) * double(frameTime) + 1e-6);
  if (second > c->lastSecond) {
    std::printf("coronas t=%ld coronas=%d\n", second, z8RaceCoronasCount(c));
    c->lastSecond = second;
  }
}

int z8RaceCoronasCount(const z8RaceCoronas* c) {
  int sprites = 0, reflections = 0;
  if (c) RcorCount(c, &sprites, &reflections);
  return sprites;
}

int z8RaceCoronasReflections(const z8RaceCoronas* c) {
  int sprites = 0, reflections = 0;
  if (c) RcorCount(c, &sprites, &reflections);
  return reflections;
}

void z8RaceCoronasStop(z8RaceCoronas* c) {
  if (!c) return;
  if (reBrakeLightCoronaSetController* brakeLights = reGetBrakeLightController()) {
    brakeLights->FreeLightTrails();
    brakeLights->DeleteBrakeLightStateBlocks();
  }
  for (reCarCoronaSet* s : c->sets) {
    if (c->link) {
      c->link->ShutdownCoronas(s);
      c->link->DestroyCarCoronaSet(s);
    } else {
      s->Shutdown();
      delete s;
    }
  }
  // In the drawn scene the late-track group keeps it to the end and
  // deletes it with the scene; otherwise it goes as the shell's shut-down
  // deletes it.
  if (!c->inScene) reCoronaManager::DeleteCoronaManager();
  reRenderingInfo::SetViewIDEnabled(0, c->savedView0);
  g_reEnableBrakeLightCoronaReflection = c->savedReflection;
  reCarRenderHooks::s_getCar = c->savedGetCar;
  s_rcorActive = nullptr;
  delete c;
}
