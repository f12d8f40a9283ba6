// z8tool soundmix and sound-flyby: the sound library's own data and a
// listening test of its 3D processing through the sound module.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/OS_IRXManager_PS2.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/ee/ee_kernel.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/mem/pf_arena.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_modules.h"
#include "platform/snd/snd.h"
#include "platform/snd/snd_build.h"
#include "sound/RE_SoundNode.h"
#include "sound/UQ_AudioDevice_PlayStation2.h"
#include "sound/UQ_IopModule.h"
#include "sound/UQ_ToneLibrary.h"
#include "sound/UQ_Voice3D.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Runs the game's sound library inside the tool. soundmix reads a mix into the library and writes
// it out again through the same routine. sound-flyby makes a temporary data root, starts the
// module layer and an audio device on it, then moves one voice past a microphone field by field,
// printing what the voice computes while the sound module writes the WAV. The order of the set-up
// calls matters there, and the teardown runs roughly in reverse.
bool WriteSoundFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failed close counts as a failure because
  // buffered bytes may be lost in it.
  return std::fclose(f) == 0 && ok;
}

// soundmix FILE [OUT]: read through the mix's own routine, written back.
int SoundMix(int argc, char** argv) {
  if (argc < 2 || argc > 3) return z8ToolUsage("soundmix");
  std::string text;
  if (!sndReadHostFile(argv[1], &text, size_t(1) << 20)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  {
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    // Tested before any value is read, so a file that is not in the serialiser's form gets a
    // different message from one that breaks off later.
    if (!s.Good()) {
      std::fprintf(stderr, "%s: not a sound mix\n", argv[1]);
      return 1;
    }
    reSoundNode::SerialiseSoundMix(s);  // a wrong version stops here with its message
    if (!s.Good()) {
      std::fprintf(stderr, "%s: damaged sound mix\n", argv[1]);
      return 1;
    }
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    // The same static routine reads or writes depending on the stream behind the serialiser. No
    // object is passed, so the values read above are held by the library between the two calls.
    reSoundNode::SerialiseSoundMix(s);
    // Finish comes before the text is used, so that the output is complete.
    s.Finish();
  }
  if (argc == 3) {
    if (!WriteSoundFile(argv[2], out.Text())) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
  } else {
    std::fputs(out.Text().c_str(), stdout);
  }
  return 0;
}

bool PutModuleImage(const std::string& dir, const char* file, const char* module) {
  char text[128];
  if (!sifFormatModuleImage(module, 0, nullptr, text, sizeof text)) return false;
  return WriteSoundFile(dir + "/IOP/" + file, text);
}

// sound-flyby LIB TONE OUT.wav: a looping voice passes a microphone at the
// origin on a line parallel to its left-right axis, closest at mid-run.
int SoundFlyby(int argc, char** argv) {
  if (argc < 4) return z8ToolUsage("sound-flyby");
  float speed = 30.0f, distance = 5.0f, seconds = 4.0f;
  const char* log = nullptr;
  for (int i = 4; i < argc; i += 2) {
    if (i + 1 >= argc) return z8ToolUsage("sound-flyby");
    // Handled before the number parsing because its value is a path; continue still steps over the
    // pair.
    if (!std::strcmp(argv[i], "--log")) {
      log = argv[i + 1];
      continue;
    }
    char* end = nullptr;
    const float v = std::strtof(argv[i + 1], &end);
    if (*end || !std::isfinite(v)) return z8ToolUsage("sound-flyby");
    // A known option with a value out of range matches no branch and ends in the usage message,
    // like an unknown one.
    if (!std::strcmp(argv[i], "--speed") && v > 0 && v < 340) speed = v;
    else if (!std::strcmp(argv[i], "--distance") && v >= 0) distance = v;
    else if (!std::strcmp(argv[i], "--seconds") && v > 0 && v <= 600) seconds = v;
    else return z8ToolUsage("sound-flyby");
  }
  std::string library;
  if (!sndReadHostFile(argv[1], &library, size_t(64) << 20)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  // A data root of our own: the module placeholders and the library.
  char dir[] = "/tmp/z8flybyXXXXXX";
  // mkdtemp writes the final name over the X characters, which is why dir is an array and not a
  // pointer to a literal.
  if (!mkdtemp(dir)) {
    std::fprintf(stderr, "cannot make a work folder\n");
    return 1;
  }
  const std::string root = dir;
  mkdir((root + "/IOP").c_str(), 0755);
  const bool placed = PutModuleImage(root, "LIBSD.IRX", "libsd.irx") &&
                      PutModuleImage(root, "ULMARIS3.IRX", "Ulmaris3.irx") &&
                      WriteSoundFile(root + "/flyby.tlb", library);
  if (!placed) {
    std::fprintf(stderr, "cannot write the work folder %s\n", dir);
    return 1;
  }
  if (!pfArenaBase()) pfArenaInit(16u << 20);
  pfCyclesSetVirtual(true);
  eeKernelReset();
  // PAL runs at 50 fields per second, the same rate as fieldRate below; the two must change
  // together.
  eeFieldClockSetPal(true);
  sifIopReset();
  // The WAV output, the log and the data root are set before the modules and the device start, and
  // Load further down names its file relative to that root.
  sndSetAudio(SND_AUDIO_WAV, argv[3]);
  sndSetAudioLog(log);
  pfSetDataRoot(root.c_str());
  g_zorUseFinalMedia = false;
  osIRXManager_PS2::Startup();
  g_uq3IopHeapSize = 500;

  uqAudioDeviceBase* device = uqAudioDeviceManager::CreateDevice();
  device->Startup();
  uqToneLibrary* lib = device->CreateToneLibrary(0);
  lib->Load("flyby.tlb");
  device->FlushState();
  uqMicrophone3D* microphone = device->CreateMicrophone3D(60);
  // The microphone faces +X with +Z up, so the voice's constant x offset places it straight ahead
  // at mid-run.
  microphone->SetOrientation(mlVector3D(1, 0, 0), mlVector3D(0, 0, 1));
  uqVoice3D_PlayStation2* voice = static_cast<uqVoice3D_PlayStation2*>(device->CreateVoice3D(60));
  voice->SetTone(argv[2]);
  voice->SetMinDistance(4.0f);
  // Right is -Y (first axis × second axis): the voice comes from the right.
  const mlVector3D velocity(0, speed, 0);
  // Set once, because the speed is constant. It must match the slope of the positions set in the
  // loop, which move by speed / 50 along Y each frame.
  voice->SetVelocity(velocity);
  voice->Play();
  const float fieldRate = 50.0f;
  const int frames = int(std::lround(seconds * fieldRate));
  std::printf("frame  time     y         loudness  pitch     pan\n");
  for (int f = 0; f < frames; ++f) {
    const float t = float(f) / fieldRate;
    // With the defaults, 4 s make 200 frames: y is -60 at frame 0, 0 at frame 100 and 59.4 at
    // frame 199.
    const mlVector3D at(distance, speed * (t - seconds * 0.5f), 0);
    voice->SetPosition(at);
    // One field passes per frame. The values are printed after EndFrame so that they belong to the
    // position just set.
    eeFieldClockAdvance(1);
    device->BeginFrame();
    device->EndFrame();
    std::printf("%5d  %6.3f  %8.3f  %8.5f  %8.5f  %8.5f\n", f, double(t), double(at.y),
                double(voice->GetPerceivedLoudness()), double(voice->GetPerceivedPitch()),
                double(voice->GetPan()));
  }
  eeFieldClockAdvance(1);
  device->BeginFrame();
  device->EndFrame();
  sndSync();
  device->DeleteVoice3D(voice);
  device->DeleteMicrophone3D(microphone);
  device->DeleteToneLibrary(lib);
  uqAudioDeviceManager::DeleteDevice(device);
  osIRXManager_PS2::Shutdown();
  sndTestReset();  // closes the WAV
  // The folder goes last, after the device, the modules and the WAV output are finished with.
  std::system(("rm -rf '" + root + "'").c_str());
  return 0;
}

z8ToolCommand s_soundMix("soundmix", "soundmix FILE [OUT]",
                         "a sound mix read and written back (to OUT, else standard output)", SoundMix);
z8ToolCommand s_soundFlyby("sound-flyby",
                           "sound-flyby LIB.tlb TONE OUT.wav [--speed M/S] [--distance M] [--seconds S] [--log FILE]",
                           "a looping voice passing a microphone, through the sound module to a WAV; prints "
                           "each frame's loudness, pitch and pan",
                           SoundFlyby);

}  // namespace
