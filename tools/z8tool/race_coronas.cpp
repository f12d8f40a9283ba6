// z8tool race's rear-light coronas (z8_race_coronas.h). Until the car
// models make their corona sets, this stands in for them through the
// car-effects link, and feeds the sets each car's place from its body.
#include <algorithm>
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
#include "racerender/RE_Shaders.h"
#include "tools/z8tool/z8_race_coronas.h"

struct z8RaceCoronas;
void RcorDrawnCars(z8RaceCoronas* c, const reRenderingInfo& info);

// The glows draw with the track group's sprite block, the group the late
// track group finds loaded in the race; the tools keep the car group loaded,
// which has none. In before the manager, the group found put back after it.
// Going in, the sets of the cars in view are marked drawn, as the car
// models drawing them would mark them.
class RcorGroupScope : public reUncullableNodeNoTransform {
 public:
  RcorGroupScope(z8RaceCoronas* owner, RcorGroupScope* opener) : m_owner(owner), m_opener(opener) {
    SetName(opener ? "CoronaGroupOut" : "CoronaGroupIn");
    AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  }
  void Render() override {
    if (!m_opener && reRenderingInfo::s_instance) RcorDrawnCars(m_owner, *reRenderingInfo::s_instance);
    qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
    if (!device || !g_trackShaderGroup) return;
    if (!m_opener) {
      m_previous = device->GetShaderGroup();
      device->LoadShaderGroup(*g_trackShaderGroup);
    } else if (m_opener->m_previous) {
      device->LoadShaderGroup(*m_opener->m_previous);
      m_opener->m_previous = nullptr;
    }
  }

 private:
  z8RaceCoronas* m_owner;
  RcorGroupScope* m_opener;
  qlShaderGroup* m_previous = nullptr;
};

struct z8RaceCoronas {
  RcorGroupScope* scopeIn = nullptr;
  RcorGroupScope* scopeOut = nullptr;
  std::vector<reCar*> field;
  std::vector<reCarCoronaSet*> sets;
  reCarEffectsLink* link = nullptr;
  bool inScene = false;
  bool savedView0 = false;
  uint8_t savedReflection = 0;
  bool (*savedGetCar)(const reCarPhysics*, reCarEffectsCar*) = nullptr;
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

// A car whose bounds (3 m round its middle) reach into the view's cone: the
// culling the car models get in the race. Cars behind the camera draw no
// glow and no reflection.
void RcorDrawnCars(z8RaceCoronas* c, const reRenderingInfo& info) {
  const mlVector3D eye = info.GetCameraPosition(), forward = info.GetCameraForward();
  // The cone through the picture's corners at a 4:3 picture.
  const float spread = info.GetTanHalfFov() * 1.67f, radius = 3.0f;
  for (size_t i = 0; i < c->sets.size() && i < c->field.size(); ++i) {
    const mlVector3D d = c->field[i]->GetVisualLocalToWorldMatrix()[3] - eye;
    const float depth = d * forward;
    const float across = (d - forward * depth).Magnitude();
    reCarCoronaSet* s = c->sets[i];
    if (depth > -radius && across <= std::max(depth, 0.0f) * spread + radius * 1.5f) {
      s->AddAttributes(qlSceneNodeAttribute_Visible);
      s->Update();
      s->Render();
    } else {
      s->RemoveAttributes(qlSceneNodeAttribute_Visible);
      s->Update();
    }
  }
}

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
    reOrderedGroup& late = switcher->GetGroup(reSceneSwitcher::Group_PostTrack);
    if (!manager->GetParent()) late.AddChild(manager, 60);
    c->scopeIn = new RcorGroupScope(c, nullptr);
    c->scopeOut = new RcorGroupScope(c, c->scopeIn);
    late.AddChild(c->scopeIn, 59);
    late.AddChild(c->scopeOut, 61);
    late.PlaceChildren();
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

void z8RaceCoronasFrame(z8RaceCoronas* c) {
  if (!c) return;
  // The car models' nodes are updated and drawn with the cars, in view
  // (in the drawn scene, as it draws); without pictures every car counts.
  for (reCarCoronaSet* s : c->sets) {
    if (c->inScene) continue;
    s->Update();
    s->Render();
  }
  if (reCoronaManager* m = reCoronaManager::s_instance) m->Update();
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
  for (RcorGroupScope* scope : {c->scopeOut, c->scopeIn})
    if (scope) {
      scope->SetParent(nullptr, c_qlSceneNodeInsertTail);
      delete scope;
    }
  reRenderingInfo::SetViewIDEnabled(0, c->savedView0);
  g_reEnableBrakeLightCoronaReflection = c->savedReflection;
  reCarRenderHooks::s_getCar = c->savedGetCar;
  s_rcorActive = nullptr;
  delete c;
}
