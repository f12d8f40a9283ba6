// z8tool race's rain (z8_race_rain.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "environment/GX_WeatherScheduler.h"
#include "environment/GX_WorldEnvironment.h"
#include "environment/RE_Rain.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "tools/z8tool/z8_race_rain.h"
#include "tools/z8tool/z8_race_weather.h"

namespace {

float s_rrSky = -1.0f;  // no hold
bool s_rrMayRain = false;

// The harness's one view: a chase camera (the player group's third camera)
// on the leader, over the whole display.
class RrViews : public gxRainViews {
 public:
  int GetViewCount() const override { return 1; }
  int GetCurrentView() const override { return 0; }
  View GetView(int) const override {
    View v;
    v.kind = Camera_Player;
    v.groupCamera = 2;
    const reCarPhysics* p = subject ? subject->GetPhysics() : nullptr;
    // Without a subject, its physics or its particle, the speed is 0, so a race with an empty
    // field still yields a usable view.
    v.subjectSpeed = p && p->GetParticle() ? p->GetParticle()->GetSpeed() : 0.0f;
    v.viewport = viewport;
    return v;
  }
  const reCar* subject = nullptr;
  qlDeviceRect viewport;
};

}  // namespace

// Start publishes the address of the views member in gxRainViews::s_instance, so this object must
// stay in place until Stop takes it out again.
struct z8RaceRain {
  RrViews views;
  gxRainViews* previousViews = nullptr;
  z8RaceRainCounts counts;
};

bool z8RaceRainParse(const std::string& word) {
  char* end = nullptr;
  const float w = std::strtof(word.c_str(), &end);
  // strtof accepts "" as 0 and stops quietly at trailing text, hence the tests for an empty word
  // and for *end ("0.5x" fails). The negated range also turns away NaN, for which each comparison
  // is false. A refused word leaves the earlier hold as it was.
  if (word.empty() || *end || !(w >= 0.0f && w <= 1.0f)) return false;
  s_rrSky = w;
  return true;
}

void z8RaceRainNoteWeather(const std::string& name) { s_rrMayRain = name == "wet" || name == "changing"; }

bool z8RaceRainRequested() { return s_rrSky >= 0.0f || s_rrMayRain; }

z8RaceRain* z8RaceRainStart(z8RaceWeather* weather, z8RaceRender* render, const std::vector<reCar*>& field) {
  // A null result is a normal outcome: the update, after-view, counts and stop calls all accept
  // it.
  if (!weather || !render || !gxRainController::s_instance) return nullptr;
  // Both targets carry the same sky value, so a blend between them gives that value too: a hold of
  // 0.7 is 0.7 at either end.
  if (s_rrSky >= 0.0f)
    weather->Forecast().SetTargets({gxWeatherForecast::Target{0.0f, s_rrSky}, gxWeatherForecast::Target{1e6f, s_rrSky}});
  reRegisterRainShader();
  z8RaceRain* rain = new z8RaceRain;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  const qlDisplayModeInfo mode = device ? device->GetDisplayModeInfo(-1) : qlDisplayModeInfo();
  rain->views.viewport = qlDeviceRect(0.0f, 0.0f, float(mode.width), float(mode.height));
  rain->views.subject = field.empty() ? nullptr : field[0];
  rain->previousViews = gxRainViews::s_instance;
  gxRainViews::s_instance = &rain->views;
  std::printf("rain views=%d per-view=%d sky-hold=%.2f\n", gxRainController::s_instance->GetViewCount(),
              gxRainController::s_instance->GetStreaksPerView(), double(s_rrSky));
  return rain;
}

void z8RaceRainUpdate(z8RaceRain* rain) {
  if (rain && gxRainController::s_instance) gxRainController::s_instance->Update();
}

void z8RaceRainAfterView(z8RaceRain* rain) {
  gxRainController* controller = gxRainController::s_instance;
  if (!rain || !controller) return;
  controller->RenderDropsOnLens();
  rain->counts.streaks = g_rainNode ? g_rainNode->GetPatchCount() : 0;
  int shown = 0;
  const reRainDropsOnLens* drops = controller->GetDrops(0);
  const int n = reRainDropsOnLens::s_adjustableParams.dropCount;
  // The adjustable count may exceed the drop array, so c_maxDrops bounds the loop as well.
  for (int i = 0; i < n && i < reRainDropsOnLens::c_maxDrops; ++i) {
    const reRainDropsOnLens::DropParams& d = drops->GetDrop(i);
    shown += d.life >= 0.0f && d.life <= d.maxLife;
  }
  // With camera style 0 the count is reported as 0, whatever the loop found.
  rain->counts.drops = drops->GetCameraStyle() != 0 ? shown : 0;
}

z8RaceRainCounts z8RaceRainGetCounts(const z8RaceRain* rain) { return rain ? rain->counts : z8RaceRainCounts(); }

void z8RaceRainStop(z8RaceRain* rain) {
  if (!rain) return;
  // Must come before the delete, or s_instance would point into freed memory. Views installed by
  // someone else since Start are left alone.
  if (gxRainViews::s_instance == &rain->views) gxRainViews::s_instance = rain->previousViews;
  delete rain;
}
