// z8tool car-drive and car-pad: scripted cars on a circuit's scene as the
// race runs them, printing every car every frame, saving and loading their
// state; and the handling files' figures on the test pad beside the bands
// their handling values allow.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "car/RE_CarModelGeometry.h"
#include "car/RE_CarPhysicsWheel.h"
#include "collision/PL_CollisionEntity.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "platform/host/pf_options.h"
#include "tools/cardrive/CD_CarDrive.h"
#include "tools/z8tool/z8_physics.h"
#include "tools/z8tool/z8tool.h"

namespace {

bool Float(const std::string& text, float* out) {
  char* end = nullptr;
  *out = std::strtof(text.c_str(), &end);
  return !text.empty() && *end == 0 && std::isfinite(*out);
}

bool Int(const std::string& text, long min, long max, long* out) { return hostParseInt(text.c_str(), min, max, out); }

// The preload and the car models every command here needs.
struct DriveSetup {
  z8PhysicsPreload preload;
  z8HostCarModels models;
  bool Run() {
    if (!preload.RunFromDisc()) return false;
    reCarPhysicsGeometryDatabase::SetInstance(&models);
    return true;
  }
  ~DriveSetup() { reCarPhysicsGeometryDatabase::SetInstance(nullptr); }
};

int CarDrive(int argc, char** argv) {
  std::vector<std::string> own;
  int status = 2;
  if (!z8PhysicsParseHost(argc, argv,
                          {{"--circuit", 1}, {"--handling", 1}, {"--script", 1}, {"--frames", 1}, {"--model", 1},
                           {"--preset", 1}, {"--ai", 0}, {"--cars", 1}, {"--gap", 1}, {"--region", 1},
                           {"--save-at", 2}, {"--load", 1}},
                          &own, &status))
    return status;
  cdDriveOptions o;
  std::string script;
  long frames = -1, saveAt = -1;
  std::string saveFile, loadFile;
  for (size_t i = 0; i < own.size(); ++i) {
    const std::string& a = own[i];
    const bool value = i + 1 < own.size();
    long n = 0;
    bool ok = true;
    if (a == "--circuit" && value) {
      o.circuitPath = own[++i];
    } else if (a == "--handling" && value) {
      o.handling = own[++i];
    } else if (a == "--script" && value) {
      script = own[++i];
    } else if (a == "--frames" && value) {
      ok = Int(own[++i], 0, 10000000, &frames);
    } else if (a == "--model" && value) {
      o.model = own[++i];
    } else if (a == "--preset" && value) {
      ok = Int(own[++i], 0, 2, &n);
      o.preset = int(n);
    } else if (a == "--ai") {
      o.ai = true;
    } else if (a == "--cars" && value) {
      ok = Int(own[++i], 1, 22, &n);
      o.cars = int(n);
    } else if (a == "--gap" && value) {
      ok = Float(own[++i], &o.gap) && o.gap >= 0.0f;
    } else if (a == "--region" && value) {
      const std::string& r = own[++i];
      ok = r == "pal" || r == "ntsc";
      o.ntsc = r == "ntsc";
    } else if (a == "--save-at" && i + 2 < own.size()) {
      ok = Int(own[++i], 0, 10000000, &saveAt);
      saveFile = own[++i];
    } else if (a == "--load" && value) {
      loadFile = own[++i];
    } else {
      ok = false;
    }
    if (!ok) return z8ToolUsage("car-drive");
  }
  if (o.circuitPath.empty() || script.empty() || frames < 0) return z8ToolUsage("car-drive");
  std::string text, error;
  if (!z8ReadHostFile(script.c_str(), &text)) {
    std::fprintf(stderr, "car-drive: no script %s\n", script.c_str());
    return 1;
  }
  std::vector<cdScriptEvent> events;
  if (!cdParseScript(text, &events, &error)) {
    std::fprintf(stderr, "car-drive: %s: %s\n", script.c_str(), error.c_str());
    return 1;
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const cdScriptEvent& a, const cdScriptEvent& b) { return a.frame < b.frame; });
  DriveSetup setup;
  if (!setup.Run()) return 1;
  cdDriveWorld world;
  if (!world.Start(o, &error)) {
    std::fprintf(stderr, "car-drive: %s\n", error.c_str());
    return 1;
  }
  int first = 0;
  if (!loadFile.empty()) {
    std::string bytes;
    if (!z8ReadHostFile(loadFile.c_str(), &bytes) || !world.LoadState(bytes, &first)) {
      std::fprintf(stderr, "car-drive: %s is not a car-drive state of %d cars\n", loadFile.c_str(), o.cars);
      return 1;
    }
  }
  size_t next = 0;
  // Controls set before the loaded frame hold on; a gear change was spent.
  for (; next < events.size() && events[next].frame < first; ++next)
    if (events[next].word != "gear")
      for (int c = 0; c < world.CarCount(); ++c) world.Car(c).Apply(events[next]);
  for (int f = first; f < frames; ++f) {
    if (f == saveAt && !z8WriteHostFile(saveFile.c_str(), world.SaveState(f))) {
      std::fprintf(stderr, "car-drive: cannot write %s\n", saveFile.c_str());
      return 1;
    }
    for (; next < events.size() && events[next].frame == f; ++next)
      for (int c = 0; c < world.CarCount(); ++c) world.Car(c).Apply(events[next]);
    world.Frame();
    for (int c = 0; c < world.CarCount(); ++c) std::printf("%s\n", world.LogLine(f, c).c_str());
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The pad.

struct PadFigure {
  const char* name;
  const char* unit;
  float value, low, high;
};

struct Pad {
  cdDriveOptions options;
  float frame = 0.02f;
  std::unique_ptr<cdDriveWorld> world;
  bool Begin() {
    world.reset(new cdDriveWorld());
    std::string error;
    if (!world->Start(options, &error)) {
      std::fprintf(stderr, "car-pad: %s\n", error.c_str());
      return false;
    }
    frame = world->FrameTime();
    return true;
  }
  cdScriptedCar& Car() { return world->Car(0); }
  float Speed() { return Car().m_physics.m_localVelocity.x; }
};

// The bands follow from the handling values: the speed the engine's revs
// and the car's limit allow, the tyres' grip with the weight on the driven
// wheels, the brakes and the grip of all four, the lateral grip.
void Bands(const reCarStaticData& d, PadFigure* top, PadFigure* accel, PadFigure* brake, PadFigure* lateral) {
  const carEngine& e = d.engine;
  const float revLimited = e.maxRPM * 0.10471976f / (e.aGearRatios[e.nGears] * e.finalDriveRatio) * d.rearWheels.radius;
  const float vMax = std::min(d.ultimateMaxSpeed, revLimited) * 3.6f;
  *top = {"top speed", "km/h", 0.0f, 0.5f * vMax, 1.01f * vMax};
  const float driven = d.rearWheels.frictionCoef * 9.8f * d.rearWheels.weightShare;
  const float t = 27.777779f / driven;
  *accel = {"0-100 km/h", "s", 0.0f, 0.8f * t, 3.0f * t + 1.0f};
  const float mu = std::max(d.frontWheels.frictionCoef, d.rearWheels.frictionCoef);
  const float stop = 27.777779f * 27.777779f / (2.0f * 9.8f * std::min(mu, d.brakeGForce));
  *brake = {"braking from 100 km/h", "m", 0.0f, 0.8f * stop, 3.0f * stop + 5.0f};
  const float side = std::min(d.frontWheels.frictionCoef, d.rearWheels.frictionCoef) * 9.8f;
  *lateral = {"lateral on a 100 m circle", "m/s2", 0.0f, 0.4f * side, 1.5f * side};
}

int CarPad(int argc, char** argv) {
  std::vector<std::string> own;
  int status = 2;
  if (!z8PhysicsParseHost(argc, argv, {{"--handling", 1}, {"--preset", 1}, {"--circuit", 1}}, &own, &status))
    return status;
  Pad pad;
  pad.options.circuitPath = "data/src/circuits/pad";
  pad.options.model = "";
  for (size_t i = 0; i < own.size(); ++i) {
    long n = 0;
    if (own[i] == "--handling" && i + 1 < own.size()) {
      pad.options.handling = own[++i];
    } else if (own[i] == "--preset" && i + 1 < own.size() && Int(own[i + 1], 0, 2, &n)) {
      pad.options.preset = int(n);
      ++i;
    } else if (own[i] == "--circuit" && i + 1 < own.size()) {
      pad.options.circuitPath = own[++i];
    } else {
      return z8ToolUsage("car-pad");
    }
  }
  pad.options.ai = pad.options.handling == "z8AI";
  DriveSetup setup;
  if (!setup.Run() || !pad.Begin()) return 1;
  PadFigure top, accel, brake, lateral;
  Bands(pad.Car().m_data, &top, &accel, &brake, &lateral);

  // Top speed and 0-100 from a standing start along the first straight.
  pad.Car().m_throttle = 1.0f;
  const float straightEnd = 2450.0f;
  int frames = 0;
  bool reached = false;
  while (frames < 100000 && pad.Car().m_trackDistance < straightEnd) {
    pad.world->Frame();
    ++frames;
    if (!reached && pad.Speed() >= 27.777779f) {
      accel.value = float(frames) * pad.frame;
      reached = true;
    }
    top.value = std::max(top.value, pad.Speed() * 3.6f);
  }
  if (!reached) accel.value = 1e9f;

  // Braking from a steady 100 km/h.
  if (!pad.Begin()) return 1;
  pad.Car().m_holdKmh = 100.0f;
  for (int f = 0; f < 1500; ++f) pad.world->Frame();
  pad.Car().m_holdKmh = -1.0f;
  pad.Car().m_throttle = 0.0f;
  pad.Car().m_brake = 1.0f;
  const mlVector3D from = pad.Car().m_physics.GetParticle()->GetPosition();
  for (int f = 0; f < 2000 && pad.Car().m_physics.GetParticle()->GetSpeed() > 0.3f; ++f) pad.world->Frame();
  const mlVector3D d = pad.Car().m_physics.GetParticle()->GetPosition() - from;
  brake.value = std::sqrt(d.x * d.x + d.y * d.y);

  // Steady lateral acceleration on a 100 m circle in the infield, speed
  // rising slowly until the car no longer holds the circle.
  if (!pad.Begin()) return 1;
  reCarPhysics& p = pad.Car().m_physics;
  p.TeleportCar(mlVector3D(1250.0f, -100.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
  p.PutOnGround();
  pad.Car().m_circleRadius = 100.0f;
  // Grip, not the aid: traction control reads cornering slip as wheelspin.
  pad.Car().m_workshop.m_tractionControl = 0;
  p.EnableAIDrivingAids(false);
  float kmh = 30.0f, smoothed = 0.0f;
  for (int f = 0; f < 6000; ++f) {
    kmh += 3.0f * pad.frame;  // 3 km/h a second
    pad.Car().m_holdKmh = kmh;
    pad.world->Frame();
    const mlVector3D c = p.GetParticle()->GetPosition() - mlVector3D(1250.0f, 0.0f, 0.0f);
    const float r = std::sqrt(c.x * c.x + c.y * c.y);
    const float v = p.GetParticle()->GetSpeed();
    smoothed += (v * v / r - smoothed) * 0.05f;
    if (f > 500 && std::fabs(r - 100.0f) > 15.0f) break;
    if (f > 500 && std::fabs(r - 100.0f) <= 5.0f) lateral.value = std::max(lateral.value, smoothed);
  }

  int misses = 0;
  std::printf("car-pad %s preset %d\n", pad.options.handling.c_str(), pad.options.preset);
  for (const PadFigure* f : {&top, &accel, &brake, &lateral}) {
    const bool ok = f->value >= f->low && f->value <= f->high;
    misses += ok ? 0 : 1;
    std::printf("%-26s %9.2f %-5s band %.2f .. %.2f %s\n", f->name, double(f->value), f->unit, double(f->low),
                double(f->high), ok ? "ok" : "MISS");
  }
  return misses ? 1 : 0;
}

z8ToolCommand s_carDrive("car-drive",
                         "car-drive --circuit CIRCUIT --handling H --script S --frames N [--model M] [--preset 0|1|2] "
                         "[--ai] [--cars K --gap G] [--region pal|ntsc] [--save-at F FILE] [--load FILE]",
                         "scripted cars on a circuit's scene, as the race steps them: every car every frame", CarDrive);
z8ToolCommand s_carPad("car-pad", "car-pad --handling H [--preset P] [--circuit CIRCUIT]",
                       "a handling file's top speed, 0-100, braking and lateral grip on the test pad, beside its "
                       "bands; exit 1 on a miss",
                       CarPad);

}  // namespace
