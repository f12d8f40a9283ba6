// z8tool car-drive and car-pad: scripted cars on a circuit's scene as the
// race runs them, printing every car every frame, saving and loading their
// state; and the handling files' figures on the test pad beside the bands
// their handling values allow.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "car/RE_CarModelGeometry.h"
#include "car/RE_CarPhysicsWheel.h"
#include "collision/PL_CollisionEntity.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "platform/host/pf_options.h"
#include "tools/cardrive/CD_CarDrive.h"
#include "tools/cardrive/CD_Handling.h"
#include "tools/z8tool/z8_physics.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Accepts the text only if all of it is one finite number: "1.5" passes, while "1.5x", "inf" and
// "nan" do not. The empty string needs its own test because strtof stops at its terminator, which
// looks like a full match. The output is written even on failure.
bool Float(const std::string& text, float* out) {
  char* end = nullptr;
  *out = std::strtof(text.c_str(), &end);
  return !text.empty() && *end == 0 && std::isfinite(*out);
}

bool Int(const std::string& text, long min, long max, long* out) { return hostParseInt(text.c_str(), min, max, out); }

// The preload and the car models every command here needs.
struct DriveSetup {
  z8PhysicsPreload preload;
  z8CarModels models;
  // The car models are loaded only after the preload has succeeded.
  bool Run() { return preload.RunFromDisc() && models.LoadFromDisc(); }
};

// Parses the options, checks the inputs in order of cost, then steps the world frame by frame.
// Circuit and script are checked before the disc data is loaded, so a typing error shows up
// quickly. A new option has to be added to the table here, with its count of values, as well as to
// the loop below and the usage text.
int CarDrive(int argc, char** argv) {
  std::vector<std::string> own;
  int status = 2;
  if (!z8PhysicsParseHost(argc, argv,
                          {{"--circuit", 1}, {"--handling", 1}, {"--script", 1}, {"--frames", 1}, {"--model", 1},
                           {"--preset", 1}, {"--ai", 0}, {"--cars", 1}, {"--gap", 1}, {"--region", 1},
                           {"--save-at", 2}, {"--load", 1}, {"--follow", 1}, {"--quiet", 0}},
                          &own, &status))
    return status;
  cdDriveOptions o;
  std::string script;
  // Minus one means not given: frames is then refused below, and saveAt never equals a frame, so
  // nothing is saved.
  long frames = -1, saveAt = -1;
  std::string saveFile, loadFile, follow;
  bool quiet = false;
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
      // Takes one of two values, and the test before it has already marked a third spelling as an
      // error.
      o.ntsc = r == "ntsc";
    } else if (a == "--save-at" && i + 2 < own.size()) {
      ok = Int(own[++i], 0, 10000000, &saveAt);
      saveFile = own[++i];
    } else if (a == "--load" && value) {
      loadFile = own[++i];
    } else if (a == "--follow" && value) {
      follow = own[++i];
      ok = follow == "centre" || follow == "racing";
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      ok = false;
    }
    if (!ok) return z8ToolUsage("car-drive");
  }
  // Either a script or a line to follow is enough, and both may be given together. With --follow
  // alone the script text stays empty and is parsed as such.
  if (o.circuitPath.empty() || (script.empty() && follow.empty()) || frames < 0) return z8ToolUsage("car-drive");
  std::string text, error;
  if (!script.empty() && !z8ReadHostFile(script.c_str(), &text)) {
    std::fprintf(stderr, "car-drive: no script %s\n", script.c_str());
    return 1;
  }
  if (!cdFindCircuit(o.circuitPath, &o.circuitPath, &error)) {
    std::fprintf(stderr, "car-drive: %s\n", error.c_str());
    return 1;
  }
  std::vector<cdScriptEvent> events;
  if (!cdParseScript(text, &events, &error)) {
    std::fprintf(stderr, "car-drive: %s: %s\n", script.c_str(), error.c_str());
    return 1;
  }
  // A stable sort keeps events of the same frame in the order of the script, so when two of them
  // set the same control the later line wins.
  std::stable_sort(events.begin(), events.end(),
                   [](const cdScriptEvent& a, const cdScriptEvent& b) { return a.frame < b.frame; });
  DriveSetup setup;
  if (!setup.Run()) return 1;
  cdDriveWorld world;
  if (!world.Start(o, &error)) {
    std::fprintf(stderr, "car-drive: %s\n", error.c_str());
    return 1;
  }
  // Owns the followers; the cars hold only plain pointers to them, so this list has to live as
  // long as the world is stepped.
  std::vector<std::unique_ptr<cdPathFollower>> followers;
  if (!follow.empty()) {
    const std::vector<ciSample> line =
        follow == "racing" ? cdRacingLine(world.Circuit(), 2.0f) : world.Circuit().SampleCentreLine();
    for (int c = 0; c < world.CarCount(); ++c) {
      followers.emplace_back(new cdPathFollower(line));
      world.Car(c).m_follower = followers.back().get();
    }
  }
  // LoadState sets this to the frame the run resumes at; without a state it stays 0.
  int first = 0;
  if (!loadFile.empty()) {
    std::string bytes;
    if (!z8ReadHostFile(loadFile.c_str(), &bytes) || !world.LoadState(bytes, &first)) {
      std::fprintf(stderr, "car-drive: %s is not a car-drive state of %d cars\n", loadFile.c_str(), o.cars);
      return 1;
    }
  }
  // The index runs on through both loops, so no event is applied twice. With a state saved at
  // frame 200, a throttle event at frame 50 is applied again here, a gear event at 80 is passed
  // over, and events at 200 wait for the main loop.
  size_t next = 0;
  // Controls set before the loaded frame hold on; a gear change was spent.
  for (; next < events.size() && events[next].frame < first; ++next)
    if (events[next].word != "gear")
      for (int c = 0; c < world.CarCount(); ++c) world.Car(c).Apply(events[next]);
  // The frames option is an end, not a count: a state from frame 200 with --frames 300 runs 200 to
  // 299. If the loaded frame is already at the end, nothing is run or printed.
  for (int f = first; f < frames; ++f) {
    // Saved before this frame's events and step, so a run resumed at f applies the events of f
    // itself, just as the unbroken run does.
    if (f == saveAt && !z8WriteHostFile(saveFile.c_str(), world.SaveState(f))) {
      std::fprintf(stderr, "car-drive: cannot write %s\n", saveFile.c_str());
      return 1;
    }
    for (; next < events.size() && events[next].frame == f; ++next)
      for (int c = 0; c < world.CarCount(); ++c) world.Car(c).Apply(events[next]);
    world.Frame();
    // With --quiet only the last frame is printed, again one line for each car.
    if (!quiet || f + 1 == frames)
      for (int c = 0; c < world.CarCount(); ++c) std::printf("%s\n", world.LogLine(f, c).c_str());
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The pad.

struct PadFigure {
  // One measured figure with the band it must lie in, both ends included. Measurements that fail
  // altogether are given a value outside the band, such as 0 for a lap not completed, and a bound
  // of 1e9 means the figure is shown but not limited from above.
  std::string name;
  const char* unit;
  float value, low, high;
  std::string note;
};

// A test world with one car to measure. Each run calls Begin, directly or through Roll and Reach,
// to start from a fresh world, which destroys the old one: references taken from Car or Physics
// before that call must not be used after it. Controls and followers set on the old car are gone
// as well.
struct Pad {
  cdDriveOptions options;
  // A placeholder until Begin reads the real frame time from the world, which depends on the
  // options.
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
  cdDriveCar& Car() { return world->Car(0); }
  // One frame; Z8_PAD_TRACE prints the car's state after it.
  void Step() {
    world->Frame();
    // Static, so the environment is read once and not on every frame.
    static const bool s_trace = std::getenv("Z8_PAD_TRACE") != nullptr;
    if (!s_trace) return;
    const reCarPhysics& p = Physics();
    std::printf("  v=%.2f vy=%.3f yaw=%.4f steer=%.4f gear=%d/%d acc=%.2f brk=%.2f tc=%.2f", double(p.m_localVelocity.x),
                double(p.m_localVelocity.y), double(Yaw()), double(p.m_steerAngle), p.GetGear(),
                p.m_engineState.m_clutchState,
                double(p.m_accelPosition), double(p.m_brakePosition), double(p.m_engineState.m_outputScale));
    for (int i = 0; i < 4; ++i) {
      const reCarWheelState& w = *p.GetWheel(i);
      std::printf(" | w%d om=%.1f k=%.3f a=%.4f L=%.0f Fy=%.0f bs=%.2f", i, double(w.m_angularVelocity),
                  double(w.m_slipRatio), double(w.m_slipAngle.s), double(w.m_load), double(w.m_lateralForce),
                  double(w.m_brakeScale));
    }
    std::printf("\n");
  }
  reCarPhysics& Physics() { return Car().Physics(); }
  float Speed() { return Physics().m_localVelocity.x; }
  float Yaw() {
    const plPhysicsKinematicParticle& b = *Physics().GetParticle();
    // The dot product with the body's own up axis gives the turning rate about that axis, signed,
    // so leaning on a slope does not count as yaw. Callers take the absolute value.
    return b.GetAngularVelocity() * b.GetTransform().row[2];
  }
  float Heading() {
    const mlVector3D& x = Physics().GetParticle()->GetTransform().row[0];
    // The direction of the car's forward axis in the ground plane, between minus and plus pi, so a
    // difference of two headings has to go through Wrap.
    return std::atan2(x.y, x.x);
  }
  // Standing on the first straight at x, heading +x.
  bool Roll(float x) {
    if (!Begin()) return false;
    reCarPhysics& p = Physics();
    p.TeleportCar(mlVector3D(x, -150.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
    p.PutOnGround();
    return true;
  }
};

// From a standing start on the first straight, holding kmh until the speed
// is steady.
bool Reach(Pad& pad, float kmh) {
  // False only when the world could not be made. Falling short of the speed still returns true, so
  // a caller that needs the real speed has to read it.
  if (!pad.Roll(100.0f)) return false;
  // The hold stays on after the return; a caller that wants the pedals for itself must set it back
  // to -1, as the braking runs do.
  pad.Car().m_holdKmh = kmh;
  // Frames in a second, rounded to the nearest: 50 at a frame time of 0.02 s.
  const int second = int(1.0f / pad.frame + 0.5f);
  // The pedals hold a little under the speed asked at speed: steady is
  // within 3 km/h, or no longer changing; and never beyond the straight.
  float last = 0.0f;
  // Ends after a full second of consecutive frames within 3 km/h; one frame outside starts the
  // count again. The cap is 40 seconds of driving.
  for (int f = 0, steady = 0; f < 40 * second && steady < second; ++f) {
    pad.Step();
    const float v = pad.Speed() * 3.6f;
    if (f % second == 0) {
      // Compares speeds one second apart: a gain or loss under 0.3 km/h means the car has settled,
      // even if short of the target. The first pass only stores the speed.
      if (f > 0 && std::fabs(v - last) < 0.3f) break;
      last = v;
    }
    steady = std::fabs(v - kmh) < 3.0f ? steady + 1 : 0;
    if (pad.Physics().GetParticle()->GetPosition().x > 1800.0f) break;
  }
  return true;
}

// Brings an angle difference back to the shorter way round. Headings of 3.1 and then -3.1 differ
// by -6.2, which becomes about 0.083 after one turn is added.
float Wrap(float a) {
  while (a > 3.1415927f) a -= 6.2831855f;
  while (a < -3.1415927f) a += 6.2831855f;
  return a;
}

// The most a wheel stayed locked (turning at under a tenth of its ground
// speed), in seconds, and whether a front wheel did.
struct LockWatch {
  // Both the running counts and the longest ones are in frames; the caller multiplies by the frame
  // time to get seconds.
  int frames[4] = {0, 0, 0, 0};
  int longest = 0, longestFront = 0;
  void Frame(const reCarPhysics& p) {
    for (int i = 0; i < 4; ++i) {
      const reCarWheelState& w = *p.GetWheel(i);
      const float ground = std::fabs(w.m_contactVelocity * w.m_heading);
      // Compares rim speed with ground speed along the wheel: at 20 m/s a wheel counts as locked
      // when its rim moves at under 2 m/s. Below 2 m/s nothing counts, or a car coming to rest
      // would look locked.
      const bool locked = ground > 2.0f && std::fabs(w.m_angularVelocity * w.m_axle->radius) < 0.1f * ground;
      // A single turning frame ends the streak, so separate short locks are not added together.
      frames[i] = locked ? frames[i] + 1 : 0;
      longest = std::max(longest, frames[i]);
      // Wheels 0 and 1 are the front pair.
      if (i < 2) longestFront = std::max(longestFront, frames[i]);
    }
  }
};

// Runs the test pad manoeuvres one after another, collecting a figure and its band from each, and
// prints and judges them together at the end. The bands are computed from the handling values of
// the car itself, so a different handling file moves them with it.
int CarPad(int argc, char** argv) {
  std::vector<std::string> own;
  int status = 2;
  if (!z8PhysicsParseHost(argc, argv,
                          {{"--handling", 1}, {"--preset", 1}, {"--circuit", 1}, {"--lap", 1}, {"--geometry", 1}}, &own,
                          &status))
    return status;
  Pad pad;
  pad.options.circuitPath = "data/src/circuits/pad";
  pad.options.model = "";
  std::string lapCircuit;  // a lap only when asked for
  for (size_t i = 0; i < own.size(); ++i) {
    long n = 0;
    if (own[i] == "--handling" && i + 1 < own.size()) {
      pad.options.handling = own[++i];
    } else if (own[i] == "--preset" && i + 1 < own.size() && Int(own[i + 1], 0, 2, &n)) {
      pad.options.preset = int(n);
      ++i;
    } else if (own[i] == "--circuit" && i + 1 < own.size()) {
      pad.options.circuitPath = own[++i];
    } else if (own[i] == "--lap" && i + 1 < own.size()) {
      lapCircuit = own[++i];
    } else if (own[i] == "--geometry" && i + 1 < own.size()) {
      pad.options.geometryModel = own[++i];
    } else {
      return z8ToolUsage("car-pad");
    }
  }
  // The handling name alone decides this; car-pad has no --ai option of its own.
  pad.options.ai = pad.options.handling == "z8AI";
  std::string error;
  // The lap circuit is looked up here as well, so that a wrong name fails before the long pad runs
  // and not after them.
  if (!cdFindCircuit(pad.options.circuitPath, &pad.options.circuitPath, &error) ||
      (!lapCircuit.empty() && !cdFindCircuit(lapCircuit, &lapCircuit, &error))) {
    std::fprintf(stderr, "car-pad: %s\n", error.c_str());
    return 1;
  }
  DriveSetup setup;
  if (!setup.Run() || !pad.Begin()) return 1;
  // A copy: each run below makes the world (and its cars) again.
  const std::unique_ptr<reCarStaticData> data(new reCarStaticData());
  *data = pad.Car().Data();
  const reCarStaticData& d = *data;
  const float dt = pad.frame;
  std::vector<PadFigure> figures;
  // Seconds to whole frames, rounded: at 0.02 s a frame, 0.2 s is 10 frames and 1 s is 50.
  auto Frames = [&](float seconds) { return int(seconds / dt + 0.5f); };

  // The linear handling of the car as set up.
  const cdUndersteer u = cdMeasureUndersteer(pad.Physics());
  {
    char note[200];
    std::snprintf(note, sizeof note, "stiffness front %.2f rear %.2f /N, centre of mass %.2f m behind the front axle",
                  double(u.frontPerLoad), double(u.rearPerLoad), double(u.frontDistance));
    if (u.criticalKmh > 0.0f)
      std::snprintf(note + std::strlen(note), sizeof note - std::strlen(note), ", critical speed %.0f km/h",
                    double(u.criticalKmh));
    // The gradient is measured in radians and shown in degrees, hence the 57.29578.
    figures.push_back({"understeer gradient", "deg/g", u.gradient * 57.29578f, 0.2f, 4.0f, note});
  }

  // The limits the handling values give: the engine's revs and the car's
  // limit; the grip on the driven wheels.
  const carEngine& e = d.engine;
  // Engine speed in rpm times 2 pi / 60 gives rad/s, the top gear and final drive bring it down to
  // the wheel, and the radius makes it m/s. For example 18000 rpm is 1885 rad/s; with an overall
  // ratio of 7 and a 0.33 m wheel that is about 89 m/s. Index nGears picks the top gear, so the
  // table has to reach that index.
  const float revLimited = e.maxRPM * 0.10471976f / (e.aGearRatios[e.nGears] * e.finalDriveRatio) * d.rearWheels.radius;
  const float vMax = std::min(d.ultimateMaxSpeed, revLimited);
  // The acceleration in m/s2 the rear tyres can pass on from the weight they carry; the time bands
  // for 0-100 and 0-200 are built on it.
  const float driven = d.rearWheels.frictionCoef * 9.8f * d.rearWheels.weightShare;

  // Full throttle from a standing start along the first straight, wheel
  // straight: the heading must hold all the way to the top speed.
  {
    pad.Roll(100.0f);
    for (int k = 0; k < Frames(1.0f); ++k) pad.Step();  // settled on its springs
    pad.Car().m_throttle = 1.0f;
    const float heading = pad.Heading();
    // The times start at 1e9, which doubles as "not reached yet" in the loop and falls outside the
    // band if the speed is never reached.
    float top = 0.0f, yaw = 0.0f, drift = 0.0f, t100 = 1e9f, t200 = 1e9f;
    int yawedAt = -1, f = 0;
    float second = 0.0f;
    for (; f < 20000 && pad.Physics().GetParticle()->GetPosition().x < 1900.0f; ++f) {
      if (f % Frames(1.0f) == 0) {
        // Looks once a second and stops when the last second gained under 0.03 m/s; otherwise the
        // run ends near the end of the straight or at the frame cap.
        if (f > 0 && pad.Speed() - second < 0.03f) break;  // no faster
        second = pad.Speed();
      }
      pad.Step();
      const float v = pad.Speed();
      // The step for f has already run, so f + 1 frames have passed: reaching 100 km/h in frame
      // 149 at 0.02 s is 3.0 s.
      if (t100 > 1e8f && v >= 27.777779f) t100 = float(f + 1) * dt;
      if (t200 > 1e8f && v >= 55.555557f) t200 = float(f + 1) * dt;
      top = std::max(top, v * 3.6f);
      yaw = std::max(yaw, std::fabs(pad.Yaw()));
      drift = std::max(drift, std::fabs(Wrap(pad.Heading() - heading)));
      if (yawedAt < 0 && std::fabs(pad.Yaw()) >= 0.01f) yawedAt = f;
    }
    char note[96] = "";
    if (yawedAt >= 0) std::snprintf(note, sizeof note, "yawed at frame %d (%.0f km/h)", yawedAt, double(top));
    // If the car yawed at 0.01 rad/s or more at any time, the value is 0, which misses the band
    // however fast it went; the note then says at which frame it began.
    figures.push_back({"top speed, heading held", "km/h", yawedAt < 0 ? top : 0.0f, 0.97f * vMax * 3.6f,
                       1.01f * vMax * 3.6f, note});
    figures.push_back({"yaw rate at full throttle", "rad/s", yaw, 0.0f, 0.01f, ""});
    // The ideal time to 100 km/h at constant full grip. With 9.8 m/s2 it is 2.83 s, giving a band
    // of 2.27 to 6.67 s, and 4.25 to 14.3 s for 200 km/h, which is scaled from the same time.
    const float t = 27.777779f / driven;
    figures.push_back({"0-100 km/h", "s", t100, 0.8f * t, 2.0f * t + 1.0f, ""});
    figures.push_back({"0-200 km/h", "s", t200, 1.5f * t, 4.0f * t + 3.0f, ""});
    // Coasting down from the top speed to the end of the straight.
    pad.Car().m_throttle = 0.0f;
    // Cleared so that the coasting figure does not carry over the peak from the acceleration run;
    // the car itself goes on from where it is.
    yaw = 0.0f;
    for (int k = 0; k < Frames(8.0f) && pad.Physics().GetParticle()->GetPosition().x < 2450.0f; ++k) {
      pad.Step();
      yaw = std::max(yaw, std::fabs(pad.Yaw()));
    }
    figures.push_back({"yaw rate coasting from top speed", "rad/s", yaw, 0.0f, 0.01f, ""});
  }

  // Yaw after a 0.2 s steering pulse at a held speed, as a share of its peak
  // 1 s after the pulse.
  for (float kmh : {60.0f, 100.0f, 150.0f, 200.0f, 250.0f, 300.0f}) {
    // Speeds the car cannot reach are left out instead of counted as misses.
    if (kmh / 3.6f > vMax) continue;
    Reach(pad, kmh);
    float peak = 0.0f, after = 0.0f;
    const int pulse = Frames(0.2f), settle = Frames(1.0f);
    for (int k = 0; k < pulse + settle; ++k) {
      pad.Car().m_steer = k < pulse ? 0.3f : 0.0f;
      pad.Step();
      peak = std::max(peak, std::fabs(pad.Yaw()));
      // Only the last 0.2 s count. At 0.02 s a frame the pulse is frames 0 to 9 and this window is
      // 50 to 59, from 0.8 to 1 s after the pulse, so one quiet frame in a swinging yaw does not
      // pass for calm.
      if (k >= pulse + settle - Frames(0.2f)) after = std::max(after, std::fabs(pad.Yaw()));
    }
    char name[64], note[64];
    std::snprintf(name, sizeof name, "pulse at %.0f km/h, yaw left", double(kmh));
    std::snprintf(note, sizeof note, "peak %.3f rad/s", double(peak));
    // Died out: a tenth of its peak, or as still as a car running straight.
    const float share = peak > 0.0f ? after / peak : 1.0f;
    // A remainder under 0.01 rad/s is capped at the band's edge, which still passes. A peak of
    // 0.05 with 0.008 left is a share of 0.16 and is recorded as 0.1, so a weak pulse is not
    // failed for noise.
    figures.push_back({name, "share", after < 0.01f ? std::min(share, 0.1f) : share, 0.0f, 0.1f, note});
  }

  // Braking with the aids as set up, from 100 km/h to rest and from 300 to
  // 100 km/h: distance, and the longest a wheel stayed locked.
  const float mu = std::min(d.frontWheels.frictionCoef, d.rearWheels.frictionCoef);
  for (int run = 0; run < 2; ++run) {
    // The first run goes from 100 km/h almost to rest. The second starts at 300 km/h, or at 98 %
    // of the top speed for a slower car, though the figure keeps its 300-100 name.
    const float from = run == 0 ? 27.777779f : std::min(83.333336f, vMax * 0.98f), to = run == 0 ? 0.3f : 27.777779f;
    Reach(pad, from * 3.6f);
    // Reach left the speed hold on, and it has to be off before the pedals are set by hand.
    pad.Car().m_holdKmh = -1.0f;
    pad.Car().m_throttle = 0.0f;
    pad.Car().m_brake = 1.0f;
    const mlVector3D start = pad.Physics().GetParticle()->GetPosition();
    LockWatch locks;
    // The frame cap ends the run for a car that never slows to the target.
    for (int k = 0; k < 3000 && pad.Physics().GetParticle()->GetSpeed() > to; ++k) {
      pad.Step();
      locks.Frame(pad.Physics());
    }
    const mlVector3D moved = pad.Physics().GetParticle()->GetPosition() - start;
    const float distance = std::sqrt(moved.x * moved.x + moved.y * moved.y);
    // Stopping distance at constant deceleration, (v1² - v2²) / 2a, limited by the weaker of tyre
    // grip and brakes. From 100 km/h at 2 g it is about 19.7 m, so the band runs from 5.9 to 36.5
    // m. It uses the speed asked for, not the one Reach arrived at.
    const float ideal = (from * from - to * to) / (2.0f * 9.8f * std::min(mu, d.brakeGForce));
    char name[64], note[96];
    std::snprintf(name, sizeof name, "braking %s km/h", run == 0 ? "100-0" : "300-100");
    std::snprintf(note, sizeof note, "front wheel locked %.2f s", double(float(locks.longestFront) * dt));
    figures.push_back({name, "m", distance, 0.3f * ideal, 1.6f * ideal + 5.0f, ""});
    std::snprintf(name, sizeof name, "locked wheel, braking %s", run == 0 ? "100-0" : "300-100");
    // Locked time is limited to 0.2 s only when the car has ABS; without it the figure is shown
    // but cannot miss from above.
    figures.push_back({name, "s", float(locks.longest) * dt, 0.0f, pad.Physics().m_workshop->m_abs ? 0.2f : 1e9f, note});
  }

  // The 100 m circle in the infield with the aids as set up: speed rising
  // slowly until the car no longer holds it; then, from a steady speed, full
  // throttle must still drive the car out of the bend.
  {
    pad.Begin();
    reCarPhysics& p = pad.Physics();
    // The circle is centred on (1250, 0), so 100 m below the centre with the car pointing along x
    // is already on the line and tangent to it.
    p.TeleportCar(mlVector3D(1250.0f, -100.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
    p.PutOnGround();
    cdPathFollower circle(cdCircleLine(mlVector3D(1250.0f, 0.0f, 0.0f), 100.0f, 2.0f));
    // The follower only steers; the speed comes from the hold value raised in the loop.
    circle.m_steerOnly = true;
    pad.Car().m_follower = &circle;
    float kmh = 30.0f, smoothed = 0.0f, lateral = 0.0f;
    for (int f = 0; f < 5000; ++f) {
      kmh += 3.0f * dt;
      pad.Car().m_holdKmh = kmh;
      pad.Step();
      const mlVector3D c = p.GetParticle()->GetPosition() - mlVector3D(1250.0f, 0.0f, 0.0f);
      const float r = std::sqrt(c.x * c.x + c.y * c.y);
      const float v = p.GetParticle()->GetSpeed();
      // The lateral acceleration v²/r, using the actual radius, moves 5 % towards the new value
      // each frame, so a short jolt does not set the limit.
      smoothed += (v * v / r - smoothed) * 0.05f;
      if (f > 250 && std::fabs(r - 100.0f) > 10.0f) break;
      // Counts only after the first 250 frames, within 3 m of the circle and less than 5 km/h
      // under the speed asked, so that sliding wide or failing to keep up does not pass as
      // cornering grip.
      if (f > 250 && std::fabs(r - 100.0f) <= 3.0f && v * 3.6f > kmh - 5.0f) lateral = std::max(lateral, smoothed);
    }
    // The follower is a local object, so the car has to let go of it before it goes out of scope.
    pad.Car().m_follower = nullptr;
    const float side = mu * 9.8f;
    figures.push_back({"lateral on a 100 m circle", "m/s2", lateral, 0.6f * side, 1.6f * side, ""});

    // At 80 % of that limit the pedals hold the speed round the circle: the
    // aids leave the car the throttle it needs.
    const float held = 0.8f * std::sqrt(std::max(lateral, 1.0f) * 100.0f);
    pad.Begin();
    reCarPhysics& h = pad.Physics();
    h.TeleportCar(mlVector3D(1250.0f, -100.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
    h.PutOnGround();
    cdPathFollower ring(cdCircleLine(mlVector3D(1250.0f, 0.0f, 0.0f), 100.0f, 2.0f));
    ring.m_steerOnly = true;
    pad.Car().m_follower = &ring;
    // Up to the speed at 10 km/h a second, then held for 5 s.
    const int ramp = Frames(std::max(held * 3.6f - 30.0f, 0.0f) / 10.0f);
    float low = 1e9f, high = 0.0f;
    for (int f = 0; f < ramp + Frames(7.0f); ++f) {
      pad.Car().m_holdKmh = std::min(30.0f + 10.0f * float(f) * dt, held * 3.6f);
      pad.Step();
      // The first 2 s after the ramp are left out while the speed settles; the 5 s after that give
      // the lowest and highest speed.
      if (f >= ramp + Frames(2.0f)) {
        low = std::min(low, pad.Speed());
        high = std::max(high, pad.Speed());
      }
    }
    pad.Car().m_follower = nullptr;
    char note[96];
    std::snprintf(note, sizeof note, "%.0f km/h asked, %.1f .. %.1f held", double(held * 3.6f), double(low * 3.6f),
                  double(high * 3.6f));
    figures.push_back({"circle speed held at 80 % of the limit", "share", low / held, 0.95f, 1.02f, note});

    pad.Begin();
    reCarPhysics& q = pad.Physics();
    q.TeleportCar(mlVector3D(1250.0f, -100.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
    q.PutOnGround();
    q.InitiateRollingStart(60.0f / 3.6f);
    // This run sets a circle radius on the car in place of a follower.
    pad.Car().m_circleRadius = 100.0f;
    pad.Car().m_holdKmh = 60.0f;
    for (int f = 0; f < Frames(4.0f); ++f) pad.Step();
    // Taken after 4 s in the bend, so the figure is the speed gained from the throttle alone and
    // not from the rolling start.
    const float before = pad.Speed();
    pad.Car().m_holdKmh = -1.0f;
    pad.Car().m_throttle = 1.0f;
    for (int f = 0; f < Frames(2.0f); ++f) pad.Step();
    figures.push_back({"bend exit, 2 s full throttle from 60", "km/h", (pad.Speed() - before) * 3.6f, 15.0f,
                       1000.0f, "traction control as set up"});
  }

  // A lap of a circuit with the path follower on its racing line.
  if (!lapCircuit.empty()) {
    pad.world.reset();  // one race world at a time
    Pad lap;
    lap.options = pad.options;
    lap.options.circuitPath = lapCircuit;
    // A lap world that fails to start ends the command before the table is printed.
    if (!lap.Begin()) return 1;
    cdPathFollower follower(cdRacingLine(lap.world->Circuit(), 2.0f));
    lap.Car().m_follower = &follower;
    const float length = lap.world->Circuit().Length();
    float travelled = 0.0f, last = lap.Car().TrackDistance(), worst = 0.0f, slip = 0.0f;
    int f = 0;
    for (; f < 20000 && travelled < length; ++f) {
      lap.Step();
      float step = lap.Car().TrackDistance() - last;
      // The track distance jumps back to zero at the start line. On a 5000 m lap, going from 4990
      // to 5 gives -4985, and adding the length makes it 15. The line below does the same for
      // crossing it backwards, so travelled goes down when the car does.
      if (step < -0.5f * length) step += length;
      if (step > 0.5f * length) step -= length;
      travelled += step;
      last = lap.Car().TrackDistance();
      worst = std::max(worst, std::fabs(lap.world->CentreOffset(lap.Car().Position())));
      const mlVector3D& v = lap.Physics().m_localVelocity;
      // Below 5 m/s a little sideways motion already makes a large angle, so slow frames are
      // skipped.
      if (v.x > 5.0f) slip = std::max(slip, std::fabs(std::atan2(v.y, v.x)));
    }
    char name[96], note[96];
    std::snprintf(name, sizeof name, "lap of %s", lap.world->Circuit().m_name.c_str());
    std::snprintf(note, sizeof note, "widest %.1f m off the centre line, side slip up to %.1f deg", double(worst),
                  double(slip * 57.29578f));
    const bool onRoad = worst <= 0.5f * lap.world->Circuit().m_road.width;
    // The lap time counts only if the lap was completed, the car's position stayed within half the
    // road width of the centre line and side slip stayed under 0.2 rad, about 11.5 degrees.
    // Otherwise it is 0, below the band's start of 1 s. The upper end is an average of 20 m/s, or
    // 250 s for 5000 m.
    figures.push_back({name, "s", travelled >= length && onRoad && slip < 0.2f ? float(f) * dt : 0.0f, 1.0f,
                       length / 20.0f, note});
  }

  int misses = 0;
  std::printf("car-pad %s preset %d\n", pad.options.handling.c_str(), pad.options.preset);
  for (const PadFigure& f : figures) {
    // Both ends of the band pass. A value that is not a number fails both comparisons and so
    // counts as a miss.
    const bool ok = f.value >= f.low && f.value <= f.high;
    misses += ok ? 0 : 1;
    std::printf("%-40s %9.3f %-5s band %.3f .. %.3f %s%s%s\n", f.name.c_str(), double(f.value), f.unit, double(f.low),
                double(f.high), ok ? "ok" : "MISS", f.note.empty() ? "" : "  ", f.note.c_str());
  }
  // A single miss makes the exit status 1, so a script can tell without reading the table.
  return misses ? 1 : 0;
}

z8ToolCommand s_carDrive("car-drive",
                         "car-drive --circuit CIRCUIT --handling H (--script S | --follow centre|racing) --frames N "
                         "[--model M] [--preset 0|1|2] [--ai] [--cars K --gap G] [--region pal|ntsc] "
                         "[--save-at F FILE] [--load FILE] [--quiet]",
                         "scripted cars (or cars following a line of the circuit) on a circuit's scene, as the race "
                         "steps them: every car every frame (--quiet: the last frame only); CIRCUIT is a "
                         "description's path or a track's name",
                         CarDrive);
z8ToolCommand s_carPad("car-pad",
                       "car-pad --handling H [--preset P] [--circuit CIRCUIT] [--lap CIRCUIT] [--geometry MODEL]",
                       "a handling file's figures on the test pad beside the bands its handling values give: "
                       "understeer gradient, top speed with the heading held, yaw rates with the wheel straight, "
                       "0-100 and 0-200 km/h, steering pulses from 60 to 300 km/h, braking 100-0 and 300-100 km/h "
                       "with locked-wheel time, the 100 m circle, a bend exit, and with --lap a lap of CIRCUIT "
                       "on its racing line; the wheels from MODEL's geometry record (default TestCar); exit 1 on a miss "
                       "(Z8_PAD_TRACE=1 prints every frame)",
                       CarPad);

}  // namespace
