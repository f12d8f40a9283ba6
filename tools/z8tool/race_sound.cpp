// The race's sound in the harness (z8_race_sound.h).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "platform/ee/ee_kernel.h"
#include "platform/snd/snd.h"
#include "shell/SH_GameConfig.h"
#include "sound/SO_SoundSystem.h"
#include "sound/UQX_MicrophoneNode.h"
#include "sound/race/RE_DigitalFx.h"
#include "sound/race/SO_EnvironmentalSoundManager.h"
#include "sound/race/SO_RaceSoundHooks.h"
#include "tools/z8tool/z8_race_camera.h"
#include "tools/z8tool/z8_race_carsound.h"
#include "tools/z8tool/z8_race_sound.h"
#include "view/game/GX_View.h"

struct z8RaceSound {
  soRaceSoundHooks hooks;
  reCar* subject = nullptr;
  z8RaceCamera* camera = nullptr;
  float printedReverb = -1.0f;
  float printedPassive = -1.0f, printedAggressive = -1.0f;
  bool reverbMap = false;
  int placements = 0;  // 0 none, 1 binary, 2 text
  uint32_t startField = 0;
  // Microphone 0 hangs under the listener, as under a view's camera.
  qlScene* scene = nullptr;
  qlSceneNode* listener = nullptr;
  z8RaceCarSound* cars = nullptr;
};

namespace {

bool s_rsRequested = false;
bool s_rsCameraListener = false;
bool s_rsListenerGiven = false;
bool s_rsIoStartedHere = false;
mlVector3D s_rsFixedListener;
mlVector3D s_rsListener;

bool RsListenerPosition(mlVector3D* p) {
  *p = s_rsListener;
  return true;
}

// The race's frame is one field: the clock is brought to the frame's field
// (the module's waits may have moved it on already).
void RsAdvanceTo(uint32_t field) {
  while (int32_t(field - eeFieldCount()) > 0) {
    if (eeFieldClockMode() == EE_CLOCK_VIRTUAL) {
      eeFieldClockAdvance(field - eeFieldCount());
    } else {
      eeWaitHook("race sound frames");
    }
  }
  eeWaitDone();
}

void RsPrintCrowd(z8RaceSound* s, long frame) {
  const soEnvironmentalSoundManager& m = *soEnvironmentalSoundManager::s_instance;
  if (m.GetPassiveTarget() == s->printedPassive && m.GetAggressiveTarget() == s->printedAggressive) return;
  s->printedPassive = m.GetPassiveTarget();
  s->printedAggressive = m.GetAggressiveTarget();
  std::printf("%ld crowd %.3f %.3f\n", frame, double(s->printedPassive), double(s->printedAggressive));
}

}  // namespace

bool z8RaceSoundRequested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--listener" || a.compare(0, 11, "--audio-log") == 0) s_rsRequested = true;
    if (a == "--audio" && i + 1 < argc && std::strcmp(argv[i + 1], "none") != 0) s_rsRequested = true;
    if (a.compare(0, 8, "--audio=") == 0 && a != "--audio=none") s_rsRequested = true;
  }
  return s_rsRequested;
}

bool z8RaceSoundParseListener(const std::string& value) {
  s_rsRequested = true;
  s_rsListenerGiven = true;
  if (value == "camera") {
    s_rsCameraListener = true;
    return true;
  }
  float v[3];
  const char* p = value.c_str();
  for (int k = 0; k < 3; ++k) {
    char* end = nullptr;
    v[k] = std::strtof(p, &end);
    if (end == p || !std::isfinite(v[k]) || (k < 2 ? *end != ',' : *end != '\0')) return false;
    p = end + 1;
  }
  s_rsCameraListener = false;
  s_rsFixedListener = mlVector3D(v[0], v[1], v[2]);
  return true;
}

void z8RaceSoundPrepare(bool ioStarted) {
  if (!s_rsRequested || ioStarted) return;
  eeFieldClockStartup();
  zorSetFinalMediaIOPPath("\\Z8_DEMO\\IOP\\");
  bqDirectory::SetRoot("\\Z8_DEMO\\");
  zorStartupPlatformEnvironment();
  s_rsIoStartedHere = true;
}

z8RaceSound* z8RaceSoundStart(const std::string& track, reCar* subject, z8RaceCamera* camera) {
  if (!s_rsRequested) return nullptr;
  z8RaceSound* s = new z8RaceSound();
  s->subject = subject;
  s->camera = s_rsCameraListener ? camera : nullptr;
  s_rsListener = s_rsCameraListener ? mlVector3D() : s_rsFixedListener;
  // The race's frame is a PAL field.
  eeFieldClockSetPal(true);
  s->hooks.SetSubjectCar(subject);
  s->hooks.Install();
  soEnvironmentSoundHooks::s_getListenerPosition = &RsListenerPosition;
  // The module images are loose files on the disc; the track's loaders
  // have left the sources at the archive.
  const bqFileSources sources = bqGetFileSources();
  bqSetFileSources(bqFileSources(2));
  soSoundSystem::Startup(50.0f);
  // As the front end leaves it: sound on, the configuration's reverb.
  soSoundSystem::SetSoundEnabled(true);
  soSoundSystem::StartupInGame();
  s->scene = new qlScene();
  s->listener = new qlSceneNode();  // the scene's
  s->listener->SetParent(s->scene, 0);
  s->listener->SetPosition(s_rsListener);
  soSoundSystem::CreateMicrophone(s->listener, 0);
  soSoundSystem::LoadTrackToneLibrary(("sounds/Tracklib/" + track).c_str());
  bqSetFileSources(sources);
  const std::string folder = "Tracks/" + track + "/";
  s->reverbMap = reDigitalFx::LoadFxMap((folder + "fxMap.txt").c_str());
  if (!s->reverbMap) reDigitalFx::s_enabled = false;
  soEnvironmentalSoundManager& m = *soEnvironmentalSoundManager::s_instance;
  if (m.LoadSoundPlacements((folder + "EnvSound.bin").c_str()))
    s->placements = 1;
  else if (m.LoadSoundPlacements((folder + "EnvSound.txt").c_str()))
    s->placements = 2;
  soSoundSystem::AudioDeviceBeginFrame();
  reDigitalFx::InitialiseRace();
  m.InitialiseRace();
  m.PlayPitKlaxon();  // the session begins
  soSoundSystem::AudioDeviceEndFrame();
  s->startField = eeFieldCount();
  std::printf("sound start reverb=%s points=%d crowd=%d ambient=%d placements=%s listener=%s\n",
              reDigitalFx::s_enabled ? "on" : "off", reDigitalFx::s_numberOfEffectPoints, int(m.CrowdZones().size()),
              int(m.AmbientZones().size()), s->placements == 1 ? "bin" : s->placements == 2 ? "txt" : "none",
              s_rsCameraListener ? "camera" : "fixed");
  RsPrintCrowd(s, 0);
  return s;
}

void z8RaceSoundFrame(z8RaceSound* s, long frame, float frameTime) {
  if (!s) return;
  RsAdvanceTo(s->startField + uint32_t(frame) + 1);
  // The game views' first camera, where the race has views (unless the
  // listener stands at a fixed place); else the car sound's listener (a
  // subject car's camera); else the harness's camera.
  mlQuaternion q;
  const bool viewListener = s_rsCameraListener || !s_rsListenerGiven;
  gxView* view = viewListener && gxViewState::s_viewForIndex ? gxViewState::s_viewForIndex(0) : nullptr;
  if (view && view->GetMainCamera()) {
    // A camera that has lost its bearings (not a number) keeps the last
    // pose: the microphone would carry it into every voice it hears.
    const mlVector3D p = view->GetMainCamera()->GetPosition();
    const mlQuaternion o = view->GetMainCamera()->GetOrientation();
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) s_rsListener = p;
    if (std::isfinite(o.w) && std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z))
      s->listener->SetOrientation(o);
  } else if (z8RaceCarSoundListener(s->cars, &s_rsListener, &q)) {
    s->listener->SetOrientation(q);
  } else if (s->camera) {
    z8RaceCameraPose(s->camera, &s_rsListener, &q);
    s->listener->SetOrientation(q);
  }
  s->listener->SetPosition(s_rsListener);
  soSoundSystem::AudioDeviceBeginFrame();
  if (uqxMicrophoneNode* mic = soSoundSystem::GetMicrophone(0)) mic->Update();
  soSoundSystem::Update(frameTime);
  if (s->cars)
    z8RaceCarSoundFrame(s->cars, frame, frameTime);
  else
    reDigitalFx::Update(s->subject);
  soEnvironmentalSoundManager& m = *soEnvironmentalSoundManager::s_instance;
  m.Update(frameTime);
  soSoundSystem::AudioDeviceEndFrame();
  if (reDigitalFx::s_enabled && std::fabs(reDigitalFx::s_returnLevel - s->printedReverb) >= 0.01f) {
    s->printedReverb = reDigitalFx::s_returnLevel;
    std::printf("%ld reverb=%.3f\n", frame, double(s->printedReverb));
  }
  RsPrintCrowd(s, frame);
}

void z8RaceSoundStop(z8RaceSound* s) {
  if (!s) return;
  // The session ends: the map and the placements go, the track's tones with them.
  soSoundSystem::AudioDeviceBeginFrame();
  z8RaceCarSoundStop(s->cars);
  reDigitalFx::UnloadFxMap();
  soEnvironmentalSoundManager::s_instance->UninitialiseRace();
  soSoundSystem::AudioDeviceEndFrame();
  soSoundSystem::ShutdownInGame();
  soSoundSystem::DestroyMicrophone(0);
  delete s->scene;  // and the listener with it
  soSoundSystem::Shutdown();
  soEnvironmentSoundHooks::Reset();
  s->hooks.Uninstall();
  sndSync();
  if (s_rsIoStartedHere) zorShutdownPlatformEnvironment();
  s_rsIoStartedHere = false;
  sndTestReset();  // closes the audio output
  delete s;
}

qlSceneNode* z8RaceSoundListenerNode(z8RaceSound* s) { return s ? s->listener : nullptr; }
bool z8RaceSoundListenerGiven() { return s_rsListenerGiven; }
void z8RaceSoundAttachCars(z8RaceSound* s, z8RaceCarSound* cars) {
  if (s) s->cars = cars;
}
