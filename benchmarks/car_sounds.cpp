// Per-frame cost on the main processor of the car sound manager with a full
// field of 22 cars: the ranking by distance (the order changing as the cars
// circle the listener at different speeds), the seven nearest engines (the
// rev-layer model), the three nearest cars' tyres on road, grass, gravel
// and kerbs, the four nearest cars' crashes (car-to-car and walls), the
// nearest three cars' damaged wheels knocking, and the reverb following the
// nearest car. Voices are the sound library's own objects on a device that
// sends nothing, so what is timed is the game's side alone; the module's mix
// is bench_snd_mix's figure.
// Usage: bench_car_sounds [frames]   (default 20000)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ML_Random.h"
#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_Voice3D.h"
#include "sound/race/RE_DigitalFx.h"
#include "sound/race/SO_CarSoundManager.h"

namespace {

class QuietVoice : public uqVoice3D {
 public:
  QuietVoice() : uqVoice3D(nullptr, 0) {}

 protected:
  bool DoIsAttributeSupported(uqAttribute) const override { return true; }
};

class QuietDevice : public uqAudioDeviceBase {
 public:
  void QueryIopMemory(int& a, int& b, int& c) override { a = b = c = 0; }
  void QuerySpuMemory(int& a, int& b, int& c) override { a = b = c = 0; }
  void QueryIopLocalMemory(int& a, int& b, int& c) override { a = b = c = 0; }
  void SilenceVoices() override {}

 protected:
  uqVoice3D* DoCreateVoice3D(unsigned) override { return new QuietVoice(); }
  void DoDeleteVoice3D(uqVoice3D* v) override { delete v; }
};

const uint32_t c_surfaces[4] = {8, 64, 32, 4};

// Car i on its own circle near the listener, at its own pace (their
// distances cross all the time), its revs and
// tyres and contacts changing with the frame.
void Drive(reCar& car, int i, long frame) {
  reCarPhysics& p = *car.GetPhysics();
  const float t = 0.02f * float(frame);
  const float radius = 80.0f, centre = 15.0f * float(i) - 150.0f;
  const float a = (1.0f + 0.02f * float(i)) * t * 60.0f / radius + float(i);
  p.GetParticle()->SetPosition(mlVector3D(centre + radius * std::cos(a), radius * std::sin(a), 0.5f));
  p.GetParticle()->SetVelocity(mlVector3D(-60.0f * std::sin(a), 60.0f * std::cos(a), 0.0f));
  p.m_localVelocity.x = 60.0f;
  p.m_engineState.m_engineRPM = 9000.0f + 8000.0f * (0.5f + 0.5f * std::sin(t * 1.7f + float(i)));
  p.m_engineState.m_gear = 1 + int(frame / 40 + i) % 7;
  p.m_accelPosition = (frame / 25 + i) % 3 ? 1.0f : 0.0f;
  p.m_slipStreamAmount = 0.2f;
  for (int w = 0; w < 4; ++w) {
    reCarWheelState& ws = *p.GetWheel(w);
    ws.m_surfaceType = int(c_surfaces[(w + i + frame / 50) % 4]);
    ws.m_skid = 0.5f + 0.5f * std::sin(t * 3.0f + float(w + i));
    ws.m_deterioration = w == 0 ? 0.4f : 0.0f;
  }
  // A contact every few frames: a pair's shared one, or a wall.
  p.m_collisionInfoCount = (frame + i) % 5 == 0 ? 1 : 0;
  reCarCollisionInfo& c = p.m_collisionInfo[0];
  c.m_objectCollision = i % 2 == 0;
  c.m_worldCollision = !c.m_objectCollision;
  c.m_impulse = 3000.0f;
  c.m_headOnFactor = 0.3f;
  c.m_position = mlVector3D(float(i / 2), float(frame), 0.0f);
  c.m_surfaceType = 4096;
  car.m_trackDistance = std::fmod(60.0f * t + 200.0f * float(i), 4500.0f);
}

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 20000;
  if (frames <= 0) {
    std::fprintf(stderr, "usage: bench_car_sounds [frames]\n");
    return 2;
  }
  QuietDevice device;
  mlRandom random;
  std::vector<reDigitalFx::EffectPoint> points;
  for (int i = 0; i < 45; ++i)
    points.push_back({50.0f + 100.0f * float(i), 0.1f + 0.5f * float(i % 5) / 4.0f, mlVector3D()});
  reDigitalFx::SetEffectPoints(points.data(), int(points.size()));
  reDigitalFx::SetLapLength(4500.0f);
  reDigitalFx::s_enabled = true;
  reDigitalFx::InitialiseRace();

  reCar::s_allocateAllMembersAtConstruction = true;
  std::vector<std::unique_ptr<reCar>> cars;
  std::vector<soCarSoundEntrant> entrants;
  for (int i = 0; i < soCarSoundManager::c_maxSets; ++i) {
    cars.emplace_back(new reCar());
    reCar& car = *cars.back();
    car.GetStaticData()->engine.maxRPM = 18000.0f;
    car.GetStaticData()->engine.idleVel = 0.22f;
    for (int w = 0; w < 4; ++w) car.GetPhysics()->GetWheel(w)->m_load = car.GetPhysics()->GetWheel(w)->m_staticLoad = 1.0f;
    Drive(car, i, 0);
    entrants.push_back(soCarSoundEntrant{&car, 1, i % 12, i == 0 ? 1 : 0});
  }
  soCarSoundManager::Startup();
  soCarSoundManager& m = *soCarSoundManager::s_instance;
  m.InitialiseRace(entrants.data(), int(entrants.size()));
  m.SetSubjectCar(cars[0].get());

  // The cars' own motion is set outside the timed part.
  double total = 0.0;
  long reorders = 0;
  const reCar* nearest = nullptr;
  for (long f = 0; f < frames; ++f) {
    for (int i = 0; i < int(cars.size()); ++i) Drive(*cars[size_t(i)], i, f);
    device.BeginFrame();
    const auto start = std::chrono::steady_clock::now();
    m.Update(0.02f);
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    device.EndFrame();
    if (m.GetSet(0).car != nearest) ++reorders;
    nearest = m.GetSet(0).car;
  }
  m.UninitialiseRace();
  soCarSoundManager::Shutdown();
  reDigitalFx::UnloadFxMap();
  const double perFrame = total / double(frames);
  std::printf("car sound manager, 22 cars, %ld frames (%ld changes of the nearest car)\n", frames, reorders);
  std::printf("  update:                 %8.3f us a frame (%.4f ms)\n", perFrame, perFrame / 1000.0);
  std::printf("within 0.1 ms a frame: %s\n", perFrame / 1000.0 <= 0.1 ? "yes" : "NO");
  return 0;
}
