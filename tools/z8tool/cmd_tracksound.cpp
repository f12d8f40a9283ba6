// A circuit's sound: the build-data step "trackSound" writes the reverb map
// "Tracks/NAME/fxMap.txt" and the sound placements "Tracks/NAME/EnvSound.txt"
// of every heard circuit, through the game's own readers run the other way;
// fxmap-eval prints a map's reverb level at distances round the lap.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Quaternion.h"
#include "race/RE_TrackSector.h"
#include "sound/SO_SoundZones.h"
#include "sound/UQ_SilentAudioDevice.h"
#include "sound/race/RE_DigitalFx.h"
#include "sound/race/SO_EnvironmentalSoundManager.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/trackbuild/TB_TrackSound.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Zones are made of sound nodes, which need voices: a device that hands out
// voices playing nowhere, for writing placements without the sound module.
class TsOfflineDevice : public uqSilentAudioDevice {
 public:
  // m_saved stays null here. Make fills it in, so a device has to come from Make for Release to
  // have something to put back.
  TsOfflineDevice() : m_saved(nullptr) {}
  static TsOfflineDevice* Make() {
    // The current device is read before the new one is constructed, so whatever construction does
    // to s_instance cannot lose it.
    uqAudioDeviceBase* saved = s_instance;
    TsOfflineDevice* d = new TsOfflineDevice();
    d->m_saved = saved;
    return d;
  }
  ~TsOfflineDevice() override {}
  // Ends the device's life, so the caller's pointer is dead afterwards. m_saved is copied to a
  // local because the member goes with the object, and s_instance is assigned after the delete so
  // that the restored device is what remains, whatever the destructors did to it.
  void Release() {
    uqAudioDeviceBase* saved = m_saved;
    delete this;
    s_instance = saved;
  }

 private:
  uqAudioDeviceBase* m_saved;
};

soSoundZonePlace TsPlace(const tbSoundBox& b) {
  soSoundZonePlace p;
  p.tone = b.tone.c_str();
  p.position = b.centre;
  p.minDistance = b.minDistance;
  // The quaternion takes half the yaw, in radians, as a turn about the last axis: a yaw of pi/2
  // gives about (0.7071, 0, 0, 0.7071), and a yaw of 0 gives (1, 0, 0, 0), no turn.
  p.box = mlTransform(mlQuaternion(std::cos(0.5f * b.yaw), 0.0f, 0.0f, std::sin(0.5f * b.yaw)), b.centre, 1.0f);
  p.radii = b.radii;
  return p;
}

}  // namespace

// The reverb map as the race reads it, text form.
std::string z8TrackSoundFxMapText(const tbTrackSound& sound) {
  // The map is static state of reDigitalFx, so the points are lent to it for the write and
  // unloaded afterwards. This vector outlives both steps.
  std::vector<reDigitalFx::EffectPoint> points;
  for (const tbReverbPoint& r : sound.reverb) points.push_back(reDigitalFx::EffectPoint{r.distance, r.level, r.position});
  reDigitalFx::SetEffectPoints(points.data(), int(points.size()));
  bqTextStringOutputStream out;
  {
    // SerialiseInput goes whichever way its stream goes: over an output stream it writes the
    // points. The inner scope ends the serialiser before the text is taken from out.
    bqSerialiser s(out);
    reDigitalFx::SerialiseInput(s);
  }
  reDigitalFx::UnloadFxMap();
  return out.Text();
}

// The sound placements as the race reads them, text form.
std::string z8TrackSoundPlacementsText(const tbTrackSound& sound) {
  // The order matters: the device must exist before any zone is created, because the zones' sound
  // nodes need voices, and it is released only after the manager has shut down.
  TsOfflineDevice* device = TsOfflineDevice::Make();
  soEnvironmentalSoundManager* saved = soEnvironmentalSoundManager::s_instance;
  // Cleared so that Startup works on an empty slot and a manager already in use is left alone. The
  // saved pointer goes back after Shutdown.
  soEnvironmentalSoundManager::s_instance = nullptr;
  soEnvironmentalSoundManager::Startup();
  soEnvironmentalSoundManager& m = *soEnvironmentalSoundManager::s_instance;
  m.SetPitSiren(sound.pitSiren, sound.pitSirenMinDistance);
  for (const tbSoundBox& b : sound.crowd) m.AddCrowdZone(soCrowdSound::Create(TsPlace(b), b.aggressiveTone.c_str()));
  for (const tbSoundBox& b : sound.ambient) m.AddAmbientZone(soEnvironmentSound::Create(TsPlace(b)));
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    m.Serialise(s);
  }
  soEnvironmentalSoundManager::Shutdown();
  soEnvironmentalSoundManager::s_instance = saved;
  device->Release();
  return out.Text();
}

namespace {

// Stops at the first circuit that fails to load or whose output is refused. Files added for
// earlier circuits stay in out, so a false result does not mean that nothing was added.
bool TsBuildData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string folder = std::string(sourceDir) + "/src/circuits";
  for (const std::string& file : z8CircuitSources(sourceDir)) {
    ciCircuit circuit;
    std::string error;
    if (!circuit.Load(folder + "/" + file, &error)) {
      std::fprintf(stderr, "build-data trackSound: %s\n", error.c_str());
      return false;
    }
    // A circuit without sound is skipped, not failed: it gets neither file.
    if (!tbCircuitHasSound(circuit)) continue;
    std::string prefix = circuit.m_name;
    // The cast keeps toupper defined for characters that are negative as plain char.
    for (char& c : prefix) c = char(std::toupper(static_cast<unsigned char>(c)));
    const tbTrackSound sound = tbBuildTrackSound(circuit);
    if (!out.AddArchived("Tracks/" + prefix + "/fxMap.txt", z8TrackSoundFxMapText(sound)) ||
        !out.AddArchived("Tracks/" + prefix + "/EnvSound.txt", z8TrackSoundPlacementsText(sound)))
      return false;
  }
  return true;
}

// Fills manager from either form of sector file. The first four bytes "BREM" select the binary
// reader and anything else, including a shorter file, is read as text. Success means only that the
// read was good: the caller checks for zero sectors itself.
bool TsReadSectors(const std::string& path, reTrackSectorManager* manager) {
  std::string bytes;
  if (!z8ReadHostFile(path.c_str(), &bytes)) return false;
  if (bytes.compare(0, 4, "BREM") == 0) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    manager->Serialise(s);
    return s.Good();
  }
  bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
  bqSerialiser s(in);
  manager->Serialise(s);
  return s.Good();
}

int TsFxMapEval(int argc, char** argv) {
  std::string file, sectorsFile;
  float lap = 0.0f;
  std::vector<float> distances;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    char* end = nullptr;
    if (a == "--track" && i + 1 < argc) {
      sectorsFile = argv[++i];
    } else if (a == "--lap" && i + 1 < argc) {
      lap = std::strtof(argv[++i], &end);
      // Anything left after the number is refused, and the negated comparison also turns away NaN,
      // which a plain lap <= 0 test would let through.
      if (*end || !(lap > 0.0f)) return z8ToolUsage("fxmap-eval");
    } else if (file.empty()) {
      file = a;
    } else {
      // The first plain argument was the file, so every later one must be a whole finite number.
      // Negative distances are accepted.
      const float d = std::strtof(a.c_str(), &end);
      if (end == a.c_str() || *end || !std::isfinite(d)) return z8ToolUsage("fxmap-eval");
      distances.push_back(d);
    }
  }
  // Exactly one of --track and --lap must be given. With neither, both sides are true; with both,
  // both sides are false; either way they are equal and the usage is shown.
  if (file.empty() || distances.empty() || sectorsFile.empty() == (lap == 0.0f)) return z8ToolUsage("fxmap-eval");
  std::string bytes;
  if (!z8ReadHostFile(file.c_str(), &bytes)) {
    std::fprintf(stderr, "fxmap-eval: cannot read %s\n", file.c_str());
    return 1;
  }
  // With --lap the file's own distances stand: no sectors replace them.
  reTrackSectorManager* sectors = nullptr;
  // Saved before a manager is constructed, and put back on the failure path as well as at the end.
  reTrackSectorManager* saved = reTrackSectorManager::s_instance;
  if (!sectorsFile.empty()) {
    sectors = new reTrackSectorManager();
    if (!TsReadSectors(sectorsFile, sectors) || sectors->SectorCount() == 0) {
      std::fprintf(stderr, "fxmap-eval: no track sectors in %s\n", sectorsFile.c_str());
      delete sectors;
      reTrackSectorManager::s_instance = saved;
      return 1;
    }
  } else {
    reTrackSectorManager::s_instance = nullptr;
  }
  if (bytes.compare(0, 4, "BREM") == 0) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    reDigitalFx::SerialiseInput(s);
  } else {
    bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    reDigitalFx::SerialiseInput(s);
  }
  const int n = reDigitalFx::s_numberOfEffectPoints;
  // Set after the map is read, so the given lap has the last word. With --track, lap is still 0
  // here and the length is left alone.
  if (lap > 0.0f) reDigitalFx::SetLapLength(lap);
  std::printf("%s: %d points, lap %.3f m\n", file.c_str(), n, double(reDigitalFx::GetLapLength()));
  reDigitalFx::s_enabled = n > 0;
  reDigitalFx::InitialiseRace();
  for (float d : distances) {
    // The distances run in the order given through one race state, without a new InitialiseRace
    // between them.
    reDigitalFx::UpdateAtDistance(d);
    std::printf("%.3f %.4f point=%d\n", double(d), double(reDigitalFx::s_returnLevel),
                reDigitalFx::s_currentEffectPointIndex);
  }
  // Puts the static sound state back to no map, disabled and lap 0. With --lap, sectors is null
  // and the delete does nothing.
  reDigitalFx::UnloadFxMap();
  reDigitalFx::s_enabled = false;
  reDigitalFx::SetLapLength(0.0f);
  delete sectors;
  reTrackSectorManager::s_instance = saved;
  return 0;
}

const z8BuildDataStep s_tsStep("trackSound", &TsBuildData);
const z8ToolCommand s_tsEval("fxmap-eval", "fxmap-eval FILE (--track SECTORS | --lap L) D...",
                             "a reverb map (fxMap.txt or .bin) as the race reads it: the reverb return level at each "
                             "distance D round the lap, the points' distances from the track's sector file SECTORS "
                             "(sectors.bin), or with --lap kept as the file has them on a lap of L m",
                             &TsFxMapEval);

}  // namespace
