// Per-frame cost on the main processor of the race's environmental sound:
// the reverb following a car round a 4.5 km lap (45 map points; every frame
// the same segment, the next one or the wrap, and after a teleport the full
// search), and the environmental sound manager with 30 crowd and 30 ambient
// zones (the stands ranked, the five nearest fed). Voices are the sound
// library's own objects on a device that sends nothing, so what is timed is
// the game's side alone.
// Usage: bench_env_sound [frames]   (default 200000)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/ML_Quaternion.h"
#include "sound/SO_SoundZones.h"
#include "sound/UQ_SilentAudioDevice.h"
#include "sound/race/RE_DigitalFx.h"
#include "sound/race/SO_EnvironmentalSoundManager.h"

namespace {

soSoundZonePlace Place(const char* tone, float angle, float radius) {
  soSoundZonePlace p;
  p.tone = tone;
  p.position = mlVector3D(radius * std::cos(angle), radius * std::sin(angle), 5.0f);
  p.minDistance = 25.0f;
  p.box = mlTransform(mlQuaternion(std::cos(0.5f * angle), 0.0f, 0.0f, std::sin(0.5f * angle)), p.position, 1.0f);
  p.radii = mlVector3D(40.0f, 8.0f, 5.0f);
  return p;
}

template <typename F>
double MicrosPerCall(long n, F f) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) f(i);
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / double(n);
}

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 200000;
  if (frames <= 0) {
    std::fprintf(stderr, "usage: bench_env_sound [frames]\n");
    return 2;
  }
  uqSilentAudioDevice device;
  const float lap = 4500.0f;
  std::vector<reDigitalFx::EffectPoint> points;
  for (int i = 0; i < 45; ++i)
    points.push_back({50.0f + 100.0f * float(i), 0.1f + 0.5f * float(i % 5) / 4.0f, mlVector3D()});
  reDigitalFx::SetEffectPoints(points.data(), int(points.size()));
  reDigitalFx::SetLapLength(lap);
  reDigitalFx::s_enabled = true;
  reDigitalFx::InitialiseRace();
  // 80 m/s at 50 frames a second round the lap.
  const double follow = MicrosPerCall(frames, [&](long f) { reDigitalFx::UpdateAtDistance(std::fmod(1.6f * float(f), lap)); });
  // A teleport every frame: the full search each time.
  const double jump = MicrosPerCall(frames, [&](long f) {
    reDigitalFx::UpdateAtDistance(std::fmod(1537.0f * float(f), lap));
  });

  soEnvironmentalSoundManager::Startup();
  soEnvironmentalSoundManager& m = *soEnvironmentalSoundManager::s_instance;
  for (int i = 0; i < soEnvironmentalSoundManager::c_maxZones; ++i) {
    const float a = 6.2831853f * float(i) / 30.0f;
    m.AddCrowdZone(soCrowdSound::Create(Place("env_CrowdMurmur_loop", a, 700.0f), "env_CrowdCheer_loop"));
    m.AddAmbientZone(soEnvironmentSound::Create(Place("env_River_loop", a + 0.1f, 760.0f)));
  }
  m.InitialiseRace();
  m.SetCrowdLevel(3, 2.0f);
  const long managerFrames = frames / 10 > 0 ? frames / 10 : 1;
  const double manager = MicrosPerCall(managerFrames, [&](long) { m.Update(0.02f); });
  m.UninitialiseRace();
  soEnvironmentalSoundManager::Shutdown();
  reDigitalFx::UnloadFxMap();

  std::printf("reverb, 45 points on a %.0f m lap, %ld frames\n", double(lap), frames);
  std::printf("  following a car:        %8.4f us a frame (%.5f ms)\n", follow, follow / 1000.0);
  std::printf("  after a jump (search):  %8.4f us a frame\n", jump);
  std::printf("environmental sound manager, 30 crowd and 30 ambient zones, %ld frames\n", managerFrames);
  std::printf("  update:                 %8.3f us a frame\n", manager);
  std::printf("reverb within 0.02 ms a frame: %s\n", follow / 1000.0 <= 0.02 ? "yes" : "NO");
  std::printf("reverb and manager within 0.02 ms a frame: %s (%.4f ms)\n",
              (follow + manager) / 1000.0 <= 0.02 ? "yes" : "NO", (follow + manager) / 1000.0);
  return 0;
}
