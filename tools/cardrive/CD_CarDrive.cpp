/*
 * Turns script text into timed control events and runs cars on a circuit from them. The caller
 * applies the events that are due to each car, then calls Frame, which packs every car's controls
 * into an input word, hands it to that car's controller and steps the physics and collision
 * managers. Start must succeed before any frame is run, and the managers it creates belong to the
 * world until its destructor. Logging and saving both go through the physics' own serialisation,
 * so a run can be compared by checksum or resumed from bytes.
 */
#include "tools/cardrive/CD_CarDrive.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "car/PH_CollisionManager.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWheel.h"
#include "collision/PL_CollisionEntity.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "race/RE_CarControllers.h"
#include "race/RE_CarRaceLinks.h"
#include "race/RE_TrackSector.h"
#include "tools/cardrive/CD_Handling.h"

// Tries the name as a path, then as a file in the folder, and last loads each description there to
// compare its track name. A name with a slash, or an empty one, gets only the first try. The path
// is written only on success and the error only on failure.
bool cdFindCircuit(const std::string& name, std::string* path, std::string* error) {
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    *path = name;
    return true;
  }
  const std::string folder = "data/src/circuits";
  if (name.find('/') == std::string::npos && !name.empty()) {
    const std::string direct = folder + "/" + name;
    if (stat(direct.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      *path = direct;
      return true;
    }
    if (DIR* dir = opendir(folder.c_str())) {
      std::vector<std::string> files;
      while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') files.push_back(e->d_name);
      closedir(dir);
      // Directory order is unspecified; sorting makes the same file win on every machine when two
      // descriptions carry one track name.
      std::sort(files.begin(), files.end());
      for (const std::string& f : files) {
        ciCircuit c;
        std::string ignored;
        // A description that fails to load is passed over, its message dropped, so one bad file
        // does not end the search.
        if (c.Load(folder + "/" + f, &ignored) && c.m_name == name) {
          *path = folder + "/" + f;
          return true;
        }
      }
    }
  }
  *error = "no circuit " + name + " (neither a description nor a track in " + folder + ")";
  return false;
}

// Events are appended in the order of the text and are not sorted by frame. When a line is
// rejected, the events of the lines before it are already in the vector, so go by the return
// value.
bool cdParseScript(const std::string& text, std::vector<cdScriptEvent>* events, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    // The comment is cut first, so a line holding only a comment has no words and is skipped,
    // though it still counts in the line number.
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    cdScriptEvent e;
    std::string frame;
    if (!(words >> frame)) continue;
    char* end = nullptr;
    const long f = std::strtol(frame.c_str(), &end, 10);
    // The whole word must be a number: "12x" leaves end on the x and fails. The upper bound keeps
    // the later conversion to int in range.
    bool ok = *end == 0 && f >= 0 && f < 100000000 && bool(words >> e.word);
    e.frame = int(f);
    std::string v;
    if (ok && (e.word == "throttle" || e.word == "brake" || e.word == "steer" || e.word == "hold" ||
               e.word == "circle")) {
      ok = bool(words >> v);
      if (ok) {
        e.value = std::strtof(v.c_str(), &end);
        ok = *end == 0;
      }
    } else if (ok && e.word == "button") {
      ok = (words >> e.argument >> v) &&
           (e.argument == "accel" || e.argument == "brake" || e.argument == "left" || e.argument == "right") &&
           (v == "0" || v == "1");
      e.value = v == "1" ? 1.0f : 0.0f;
    } else if (ok && e.word == "gear") {
      ok = (words >> e.argument) && (e.argument == "up" || e.argument == "down");
    } else {
      ok = false;
    }
    std::string extra;
    // A leftover word rejects the line, so "5 gear up 2" is an error.
    if (ok && (words >> extra)) ok = false;
    if (!ok) {
      *error = "line " + std::to_string(number) + ": not FRAME WORD [VALUE]: " + line;
      return false;
    }
    events->push_back(e);
  }
  return true;
}

// ---------------------------------------------------------------------------

cdDriveCar::cdDriveCar()
    : m_car(nullptr),
      m_controller(nullptr),
      m_throttle(0.0f),
      m_brake(0.0f),
      m_steer(0.0f),
      m_buttons{false, false, false, false},
      m_gearRequest(0),
      m_holdKmh(-1.0f),
      m_circleRadius(0.0f),
      m_follower(nullptr) {}

// Stores one event's control, which then holds until another event changes it; only the gear
// request is used up, by the next Word. Pedals and steering are clamped here, while the hold and
// circle values are kept raw because their sign or zero switches them off.
void cdDriveCar::Apply(const cdScriptEvent& e) {
  if (e.word == "throttle") {
    m_throttle = mlClamp(e.value, 0.0f, 1.0f);
  } else if (e.word == "brake") {
    m_brake = mlClamp(e.value, 0.0f, 1.0f);
  } else if (e.word == "steer") {
    m_steer = mlClamp(e.value, -1.0f, 1.0f);
  } else if (e.word == "button") {
    const int i = e.argument == "accel" ? 0 : e.argument == "brake" ? 1 : e.argument == "left" ? 2 : 3;
    m_buttons[i] = e.value != 0.0f;
  } else if (e.word == "gear") {
    m_gearRequest = e.argument == "up" ? 1 : -1;
  } else if (e.word == "hold") {
    m_holdKmh = e.value;
  } else if (e.word == "circle") {
    m_circleRadius = e.value;
  }
}

// Controls are layered: the script's values first, then the speed hold replaces both pedals, the
// circle replaces the steering, and a follower gets the last say on all three. The digital buttons
// and gear bits are added on top. Call it once a frame, since it consumes the gear request.
uint32_t cdDriveCar::Word() {
  const reCarPhysics& p = Physics();
  float throttle = m_throttle, brake = m_brake, steer = m_steer;
  const float vx = p.m_localVelocity.x;
  if (m_holdKmh >= 0.0f) {
    // Proportional control in m/s. Holding 90 km/h is 25 m/s: at 24 the throttle is 0.5 and the
    // brake 0, at 27 the brake is 0.4 and the throttle 0.
    const float error = m_holdKmh / 3.6f - vx;
    throttle = mlClamp(error * 0.5f, 0.0f, 1.0f);
    brake = mlClamp(-error * 0.2f, 0.0f, 1.0f);
  }
  if (m_circleRadius > 0.0f) {
    // Feed-forward of the circle's steering angle, corrected on yaw rate.
    const reCarStaticData& d = Data();
    // Going round a circle needs a yaw rate of speed over radius: 20 m/s on 50 m is 0.4 rad/s.
    const float wanted = p.GetParticle()->GetSpeed() / m_circleRadius;
    const float yaw = p.GetParticle()->GetAngularVelocity() * p.GetParticle()->GetTransform().row[2];
    const float max = d.GetMaxSteerAngle(p.GetParticle()->GetSpeed() / d.ultimateMaxSpeed,
                                         p.m_aiDrivingAids || m_workshop.m_handling == 2);
    const float angle = p.m_wheelBase / m_circleRadius;
    // Left is negative, hence the minus on the angle. Turning left faster than wanted adds a
    // positive term, which opens the steering again. The division makes the angle a share of the
    // lock available at this speed, with 1 standing in when that lock is not positive.
    steer = mlClamp(-angle / (max > 0.0f ? max : 1.0f) + 6.0f * (yaw - wanted), -1.0f, 1.0f);
  }
  if (m_follower) m_follower->Drive(p, &steer, &throttle, &brake);
  // The pedals as a controller packs them: 16 levels, truncated.
  const uint32_t accel = uint32_t(mlClampT(int(15.0f * throttle), 0, 15));
  // Truncating means 0.5 gives 7 (from 7.5), and only a full 1.0 reaches 15.
  const uint32_t brakeField = uint32_t(mlClampT(int(15.0f * brake), 0, 15));
  uint32_t w = AnalogToPacked(0u, steer, reCarInput_SteerShift, int(reCarInput_SteerMask));
  w |= accel << reCarInput_AccelShift | brakeField << reCarInput_BrakeShift;
  if (m_buttons[0]) w |= reCarInput_Accelerate;
  if (m_buttons[1]) w |= reCarInput_Brake;
  // Left wins when both steering buttons are held.
  if (m_buttons[2])
    w |= reCarInput_SteerLeft;
  else if (m_buttons[3])
    w |= reCarInput_SteerRight;
  if (m_gearRequest > 0) w |= reCarInput_GearUp;
  if (m_gearRequest < 0) w |= reCarInput_GearDown;
  // Cleared so that a gear event sets its bit in one word only; left set, it would ask for a
  // change on every frame.
  m_gearRequest = 0;
  return w;
}

// ---------------------------------------------------------------------------

cdDriveWorld::cdDriveWorld()
    : m_collision(nullptr),
      m_sectors(nullptr),
      m_links(nullptr),
      m_manager(nullptr),
      m_controllers(nullptr),
      m_carCount(0),
      m_frameTime(0.02f),
      m_collisionStep(true) {}

// Cars let go of their controllers before the controllers are deleted, and the links go before the
// sectors they were built on. The car array is a member and is freed after this body, so each
// workshop outlives the car that was given its address. After a failed Start the pointers not yet
// set are still null.
cdDriveWorld::~cdDriveWorld() {
  if (m_manager) {
    for (int i = 0; i < m_carCount; ++i)
      if (m_cars[size_t(i)].m_car) m_cars[size_t(i)].m_car->SetController(nullptr);
    m_manager->DeleteAllCars();
    m_manager->Shutdown();
    delete m_manager;
  }
  delete m_controllers;
  delete m_links;
  delete m_sectors;
  if (m_collision) {
    m_collision->Shutdown();
    delete m_collision;
  }
}

// Nearest sample by flat distance, ignoring height. A hint outside the samples (such as -1)
// searches the whole lap; a valid one searches only 25 samples either side, so the point must not
// have moved farther than that since. The hint is updated for the next call, except when there are
// no samples.
float cdDriveWorld::TrackDistance(const mlVector3D& p, int* hint) const {
  const int n = int(m_samples.size());
  if (n == 0) return 0.0f;
  auto D2 = [&](int i) {
    const mlVector3D d = m_samples[size_t(i)].position - p;
    return d.x * d.x + d.y * d.y;
  };
  int best = 0;
  if (*hint < 0 || *hint >= n) {
    for (int i = 1; i < n; ++i)
      if (D2(i) < D2(best)) best = i;
  } else {
    best = *hint;
    for (int k = -25; k <= 25; ++k) {
      // Wraps round the lap in both directions: with 100 samples, hint 2 and k -5 give -3, which
      // becomes 97.
      const int i = ((*hint + k) % n + n) % n;
      if (D2(i) < D2(best)) best = i;
    }
  }
  *hint = best;
  return m_samples[size_t(best)].distance;
}

// Uses a fresh hint so that each call searches the whole lap, then projects the offset onto the
// sample's left vector. The hint is still negative only when there are no samples, and the result
// is then 0.
float cdDriveWorld::CentreOffset(const mlVector3D& p) const {
  int hint = -1;
  TrackDistance(p, &hint);
  if (hint < 0) return 0.0f;
  const ciSample& s = m_samples[size_t(hint)];
  return (p - s.position) * s.left;
}

// Puts the car on the last sample at or before the distance, without interpolating, and half a
// metre above it. Negative distances wrap back: -5 on a 1000 m lap is 995. Only the heading
// follows the track, not its slope.
void cdDriveWorld::Place(int i, float distance) {
  const float length = m_circuit.Length();
  while (distance < 0.0f) distance += length;
  size_t at = 0;
  for (size_t k = 0; k < m_samples.size(); ++k)
    if (m_samples[k].distance <= distance) at = k;
  const ciSample& s = m_samples[at];
  const float yaw = reFastAtan2(s.tangent.y, s.tangent.x);
  m_cars[size_t(i)].m_car->TeleportCar(s.position + mlVector3D(0.0f, 0.0f, 0.5f), mlQuaternion(mlAxis_Z, yaw));
}

// Call it once on a new world. On failure it returns with whatever it had created so far still
// held, and the destructor releases that.
bool cdDriveWorld::Start(const cdDriveOptions& o, std::string* error) {
  if (!m_circuit.Load(o.circuitPath, error)) return false;
  m_samples = m_circuit.SampleCentreLine();
  m_frameTime = o.ntsc ? 1.0f / 59.94006f : 1.0f / 50.0f;
  // AI cars take the AI record whatever handling the options name.
  const zorString handling = o.ai ? "z8AI" : o.handling.c_str();
  const zorString directory = ("Teams/" + o.model).c_str();
  {
    // Loading the record into a throwaway object reports a bad name before any manager is created.
    reCarStaticData probe;
    if (!probe.Load(handling, o.geometryModel.c_str(), directory, true, o.model.empty())) {
      *error = "no handling " + std::string(handling.c_str());
      return false;
    }
  }
  const std::string folder = "Tracks/" + m_circuit.m_name;
  m_collision = new phCollisionManager();
  m_collision->Startup();
  m_collision->LoadCollisionScene((folder + "/" + m_circuit.m_name + ".Col").c_str());
  m_sectors = new reTrackSectorManager();
  m_sectors->Startup(folder.c_str(), nullptr);
  if (m_sectors->SectorCount() == 0) {
    *error = "no track sectors in " + folder;
    return false;
  }
  m_links = new reRaceCarLinks(m_sectors);
  m_manager = new reCarPhysicsManager();
  m_manager->Startup(o.cars, true);
  // One ghost controller a car (for the one player the manager counts).
  m_controllers = new reCarControllerManager(1, 0, 0, false, o.cars);
  m_cars.reset(new cdDriveCar[size_t(o.cars)]);
  const zorString aiName = "z8AI";
  for (int i = 0; i < o.cars; ++i) {
    cdDriveCar& c = m_cars[size_t(i)];
    c.m_car = m_manager->CreateCar();
    reCarPhysicsWorkshop& w = c.m_workshop;
    // Only player cars get handling settings and the preset; the performance levels below apply to
    // both kinds.
    if (!o.ai) {
      w.CreatePlayerHandlingSettings();
      w.SetToDefaultCarHandling(o.preset);
    }
    // As the race makes a car: mid-range performance, half a tank.
    w.engineTorqueMultiplier.SetLevel(0.5f);
    w.brakeDeaccelMultiplier.SetLevel(0.5f);
    w.gripMultiplier.SetLevel(0.5f);
    w.wingLiftDragRatioMultiplier.SetLevel(0.5f);
    w.m_fuel.level = 0.5f;
    c.m_car->Initialise(handling, o.geometryModel.c_str(), directory, reCar::DriveMode_Normal,
                        o.ai ? reCar::PhysicsMode_AI : reCar::PhysicsMode_Player, &aiName, o.model.empty(), &w);
    c.m_controller = m_controllers->GetGhostCarController(0, i);
    c.m_car->SetController(c.m_controller);
    // Counted only once set up, because Frame and the destructor use every car below the count.
    ++m_carCount;
    // Car 0 stands at the start distance and the rest queue behind: with a gap of 8, car 2 is 16 m
    // back.
    Place(i, m_circuit.m_start - float(i) * o.gap);
  }
  return true;
}

// Every car's word is worked out before any car moves, so the result does not depend on the cars'
// order. The post-collision update runs even when the collision step is switched off.
void cdDriveWorld::Frame(float weather) {
  for (int i = 0; i < m_carCount; ++i) m_cars[size_t(i)].m_controller->SetControllerInputs(m_cars[size_t(i)].Word());
  m_manager->SetWetTrack(weather);
  m_manager->Update(m_frameTime);
  if (m_collisionStep) m_collision->Update(m_frameTime);
  m_manager->PostCollisionUpdate();
}

namespace {

// Writing a wheel's state drops its ground-query hint and rounds its slip
// angle through the stored angle; the log must not change the run, so both
// are put back.
std::string CarState(reCarPhysics& p) {
  struct Kept {
    decltype(reCarWheelState::m_heightCache) hint;
    mlAngleVector slip;
  } kept[4];
  for (int i = 0; i < 4; ++i) kept[i] = {p.GetWheel(i)->m_heightCache, p.GetWheel(i)->m_slipAngle};
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    p.Serialise(s, true);
  }
  for (int i = 0; i < 4; ++i) {
    p.GetWheel(i)->m_heightCache = kept[i].hint;
    p.GetWheel(i)->m_slipAngle = kept[i].slip;
  }
  return out.Bytes();
}

}  // namespace

// The checksum covers the full serialised state, so two runs that differ by less than the printed
// digits still show different lines. Speed is converted from m/s: 25 prints as 90.00.
std::string cdDriveWorld::LogLine(int frame, int i) {
  reCarPhysics& p = m_cars[size_t(i)].Physics();
  const std::string state = CarState(p);
  const unsigned long crc = crc32(0L, reinterpret_cast<const Bytef*>(state.data()), uInt(state.size()));
  const mlVector3D& q = p.GetParticle()->GetPosition();
  char line[256];
  std::snprintf(line, sizeof line, "%d %d kmh=%.2f gear=%d rpm=%.0f pos=%.3f,%.3f,%.3f tow=%.3f state=%08X", frame, i,
                double(p.m_localVelocity.x * 3.6f), p.GetGear(), double(p.m_engineState.m_engineRPM), double(q.x),
                double(q.y), double(q.z), double(p.m_slipStreamAmount), unsigned(crc));
  return line;
}

// Layout: frame, car count, then for each car its input followed by its physics. LoadState reads
// in the same order, so change both together. Unlike CarState, this does not put the wheels' hints
// and slip angles back after writing.
std::string cdDriveWorld::SaveState(int frame) {
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    int32_t f = frame, n = m_carCount;
    s.Serialise(f);
    s.Serialise(n);
    for (int i = 0; i < m_carCount; ++i) {
      m_cars[size_t(i)].m_car->GetInput()->Serialise(s);
      m_cars[size_t(i)].Physics().Serialise(s, true);
    }
  }
  return out.Bytes();
}

// Needs a started world with as many cars as the saved one. The header is checked before any car
// is touched, but a stream that ends early leaves the cars already read changed, so do not go on
// with the run after false.
bool cdDriveWorld::LoadState(const std::string& bytes, int* frame) {
  bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
  bqSerialiser s(in);
  int32_t f = 0, n = 0;
  s.Serialise(f);
  s.Serialise(n);
  if (!s.Good() || n != m_carCount || f < 0) return false;
  for (int i = 0; i < m_carCount && s.Good(); ++i) {
    reCar& car = *m_cars[size_t(i)].m_car;
    car.GetInput()->Serialise(s);
    car.GetPhysics()->Serialise(s, true);
    // The stream holds only input and physics, so what the car derives from them, its collision
    // entity, position and track sector, is brought into line here.
    car.GetPhysics()->GetCollisionEntity()->Teleport();
    car.m_position = car.GetPhysics()->GetParticle()->GetPosition();
    car.UpdateTrackSector();
  }
  *frame = f;
  return s.Good();
}
