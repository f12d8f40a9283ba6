// z8tool cam-build: a track's six camera files from its circuit description
// and sectors, written through the cameras' own serialisers: the replay's
// television cameras ("Cameras.txt"), the track intro's fly-bys, the grid,
// the finish line, the attract mix and the pit lane. build-data puts them
// under "Tracks/NAME/".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "race/RE_TrackSector.h"
#include "tools/cardrive/CD_CarDrive.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8_sectors.h"
#include "tools/z8tool/z8tool.h"
#include "view/RE_CameraModeCameraMan.h"
#include "view/RE_CameraModeFixed.h"
#include "view/RE_CameraModeHelicopter.h"
#include "view/RE_CameraModeOrbit.h"
#include "view/RE_TrackSideCameraManager.h"

namespace {

struct CamBuildPlace {
  mlVector3D position;  // on the centre line
  mlVector3D tangent;
  mlVector3D left;
  float halfRoad;  // half the road, kerbs and run-off on the camera's side
  float barrier;   // the barrier's offset from the centre line, 0 without one
  float lap;       // distance round the lap by the sectors
  float turn;      // signed heading change over the next 60 m (left positive)
};

struct CamBuildTrack {
  std::vector<ciSample> samples;
  std::vector<float> lap;  // per sample
  std::vector<ciSample> pit;  // the pit lane's cross-sections
  float length = 0.0f;
  reTrackSectorManager* sectors = nullptr;

  // The sample nearest lap distance d.
  int At(float d) const {
    int best = 0;
    float bestGap = 1e30f;
    for (size_t i = 0; i < samples.size(); ++i) {
      float g = std::fabs(lap[i] - d);
      g = std::min(g, length - g);
      if (g < bestGap) bestGap = g, best = int(i);
    }
    return best;
  }
  CamBuildPlace Place(int i, int side) const {
    const ciSample& s = samples[size_t(i)];
    CamBuildPlace p;
    p.position = s.position;
    p.tangent = s.tangent;
    p.left = s.left;
    const ciSide& e = s.side[side];
    p.halfRoad = 0.5f * s.width + e.kerb.width + e.runoff.width;
    p.barrier = e.barrier.present ? std::max(0.0f, e.barrier.offset) : 0.0f;
    p.lap = lap[size_t(i)];
    const size_t ahead = (size_t(i) + 15) % samples.size();
    const mlVector3D& t2 = samples[ahead].tangent;
    p.turn = std::atan2(s.tangent.x * t2.y - s.tangent.y * t2.x, s.tangent.x * t2.x + s.tangent.y * t2.y);
    return p;
  }
};

mlQuaternion CamBuildLook(const mlVector3D& from, const mlVector3D& at) {
  return CalcCameraOrientation(at - from, mlVector3D(0.0f, 0.0f, 1.0f));
}

// How far a point stands from the pit lane's middle, in plan.
float CamBuildFromPit(const CamBuildTrack& t, const mlVector3D& at) {
  float best = 1e30f;
  for (const ciSample& s : t.pit) {
    mlVector3D d = at - s.position;
    d.z = 0.0f;
    best = std::min(best, d.Magnitude());
  }
  return best;
}

// The lane, its wall and the garages behind it.
constexpr float c_camBuildPitClearance = 45.0f;

// A camera beside the track: outside the corner, out past the barrier (or
// the run-off's edge where that is farther), on the side away from the pit
// lane where the lane runs alongside, so the garages do not hide the road.
// Beside the road on one side (0 left, 1 right), out beyond the road or the
// barrier, whichever is farther.
mlVector3D CamBuildBesideOn(const CamBuildTrack& t, int sample, float out, float up, int side) {
  const CamBuildPlace p = t.Place(sample, side);
  const float lateral = std::max(p.halfRoad, p.barrier) + out;
  return p.position + p.left * (side == 0 ? lateral : -lateral) + mlVector3D(0.0f, 0.0f, up);
}

mlVector3D CamBuildBeside(const CamBuildTrack& t, int sample, float out, float up, int* sideOut) {
  const CamBuildPlace probe = t.Place(sample, 0);
  const int outside = probe.turn > 0.0f ? 1 : 0;  // outside of a left turn is the right
  mlVector3D at[2];
  for (int side = 0; side < 2; ++side) at[side] = CamBuildBesideOn(t, sample, out, up, side);
  int side = outside;
  if (CamBuildFromPit(t, at[side]) < c_camBuildPitClearance &&
      CamBuildFromPit(t, at[1 - side]) > CamBuildFromPit(t, at[side]))
    side = 1 - side;
  *sideOut = side;
  return at[side];
}

std::string CamBuildText(reTrackSideCameraManager& set) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    set.Serialise(s);
  }
  return std::string(out.Text().c_str(), out.Text().size());
}

void CamBuildTrigger(reCameraMode* m, const CamBuildTrack& t, int sample) {
  m->SetTriggerPointCoords(t.samples[size_t(sample)].position);
  m->RecomputeTriggerPoint();
}

bool CamBuildFiles(const std::string& circuitPath, std::vector<std::pair<std::string, std::string>>* files,
                   std::string* name, std::string* error) {
  ciCircuit circuit;
  if (!circuit.Load(circuitPath, error)) return false;
  std::unique_ptr<reTrackSectorManager> sectors(new reTrackSectorManager());
  if (!z8MakeTrackSectors(circuit, sectors.get(), error)) return false;
  *name = circuit.m_name;
  CamBuildTrack t;
  t.samples = circuit.SampleCentreLine();
  if (!circuit.m_pitPoints.empty()) t.pit = circuit.SamplePitLane();
  t.length = sectors->GetTrackLength();
  t.sectors = sectors.get();
  for (const ciSample& s : t.samples) t.lap.push_back(sectors->GetDistanceAroundTrack(s.position));
  if (t.samples.size() < 8 || t.length <= 0.0f) {
    *error = circuitPath + ": too short a track for cameras";
    return false;
  }
  const bool started = !qlSceneNodeFactory::IsStarted();
  if (started) qlSceneNodeFactory::Startup();
  const char* fault = nullptr;

  // Television cameras about every 250 m, trigger points rising.
  {
    reTrackSideCameraManager set("Replay");
    set.SetTrackName(circuit.m_name.c_str());
    const int count = std::max(16, std::min(20, int(std::lround(t.length / 250.0f))));
    const float step = t.length / float(count);
    float last = -1.0f;
    for (int i = 0; i < count && !fault; ++i) {
      const int trig = t.At(5.0f + step * float(i));
      const int stand = t.At(5.0f + step * (float(i) + 0.5f));
      const float out = 10.0f + float((i * 7) % 16);
      const float up = 4.0f + float((i * 5) % 9);
      int side = 0;
      const mlVector3D pos = CamBuildBeside(t, stand, out, up, &side);
      const mlVector3D aim = t.samples[size_t(stand)].position + mlVector3D(0.0f, 0.0f, 0.8f);
      reCameraMode* cam;
      if (i % 3 == 1) {
        reCameraModeCameraMan* man = new reCameraModeCameraMan;
        man->qlSceneNode::SetPosition(pos);
        man->qlSceneNode::SetOrientation(CamBuildLook(pos, aim));
        man->SetLens(8.0f, 45.0f, 150.0f);
        cam = man;
      } else if (i % 3 == 2) {
        const mlVector3D along = t.samples[size_t(stand)].tangent * 20.0f;
        reCameraModeLinearMovement* rail = new reCameraModeLinearMovement(
            mlVector3D(0, 0, 0.8f), 6.0f, 40.0f, 30.0f, 4.0f,
            reCameraModeFixed::Option_AdaptiveFOV | reCameraModeFixed::Option_AdaptiveFocus, mlVector3D(0, 0, 0),
            mlQuaternionIdentity, pos - along, pos + along, CamBuildLook(pos, aim), CamBuildLook(pos, aim), 30.0f,
            30.0f, 4.0f, true);
        rail->qlSceneNode::SetPosition(pos - along);
        cam = rail;
      } else {
        reCameraModeFixed* fixed = new reCameraModeFixed(
            mlVector3D(0, 0, 0.8f), 4.0f, 45.0f, 30.0f, 4.0f,
            reCameraModeFixed::Option_AdaptiveFOV | reCameraModeFixed::Option_AdaptiveFocus, mlVector3D(0, 0, 0),
            mlQuaternionIdentity);
        fixed->qlSceneNode::SetPosition(pos);
        fixed->qlSceneNode::SetOrientation(CamBuildLook(pos, aim));
        cam = fixed;
      }
      cam->SetName(("TV" + std::to_string(i + 1)).c_str());
      CamBuildTrigger(cam, t, trig);
      set.AddMode(cam);
      if (!(cam->GetTriggerPoint() > last)) fault = "television camera trigger points do not rise";
      last = cam->GetTriggerPoint();
      // Never on the road band.
      const CamBuildPlace p = t.Place(stand, side);
      mlVector3D flat = pos - p.position;
      flat.z = 0.0f;
      if (flat.Magnitude() <= p.halfRoad) fault = "a television camera stands on the road";
    }
    files->push_back({"Cameras.txt", CamBuildText(set)});
  }

  // Fly-bys over the sharpest corners, each with a shallow depth of field.
  {
    reTrackIntroCameraManager set("TrackIntro");
    set.SetTrackName(circuit.m_name.c_str());
    std::vector<std::pair<float, int>> corners;
    for (size_t i = 0; i < t.samples.size(); ++i) corners.push_back({-std::fabs(t.Place(int(i), 0).turn), int(i)});
    std::sort(corners.begin(), corners.end());
    std::vector<int> chosen;
    for (const auto& c : corners) {
      if (int(chosen.size()) == 7) break;
      bool apart = true;
      for (int k : chosen) {
        float g = std::fabs(t.lap[size_t(k)] - t.lap[size_t(c.second)]);
        if (std::min(g, t.length - g) < t.length / 10.0f) apart = false;
      }
      if (apart) chosen.push_back(c.second);
    }
    std::sort(chosen.begin(), chosen.end(), [&](int a, int b) { return t.lap[size_t(a)] < t.lap[size_t(b)]; });
    int n = 0;
    for (int k : chosen) {
      int side = 0;
      const mlVector3D a = CamBuildBeside(t, k, 30.0f, 25.0f, &side);
      const mlVector3D b = CamBuildBeside(t, t.At(t.lap[size_t(k)] + 60.0f), 15.0f, 8.0f, &side);
      const mlVector3D centre = t.samples[size_t(k)].position;
      reCameraModeLinearMovement* fly = new reCameraModeLinearMovement(
          mlVector3D(0, 0, 0.8f), 20.0f, 60.0f, 40.0f, 2.0f, 0, mlVector3D(0, 0, 0), mlQuaternionIdentity, a, b,
          CamBuildLook(a, centre), CamBuildLook(b, centre), 50.0f, 35.0f, 4.0f, false);
      fly->qlSceneNode::SetPosition(a);
      fly->GetLensProperties() = reFullScreenEffect_LensProperties(centre, 60.0f, 400.0f, 1.0f, 4, 0);
      fly->SetName(("Corner" + std::to_string(++n)).c_str());
      CamBuildTrigger(fly, t, k);
      set.AddMode(fly);
    }
    if (n < 6) fault = "fewer than six corners for the intro";
    files->push_back({"introCam.txt", CamBuildText(set)});
  }

  // Along the grid (behind the line), at the line, and a mix for attract.
  // A still camera looks at the road beside it, or with look >= 0 at the
  // road at that place round the lap.
  struct Stand {
    float lap, out, up, look = -1.0f;
  };
  auto stillSet = [&](const char* setName, const char* file, const std::vector<Stand>& stands, float fov) {
    reTrackIntroCameraManager set(setName);
    set.SetTrackName(circuit.m_name.c_str());
    int n = 0;
    for (const Stand& s : stands) {
      const int k = t.At(s.lap);
      int side = 0;
      mlVector3D pos = CamBuildBeside(t, k, s.out, s.up, &side);
      const int aim = s.look >= 0.0f ? t.At(s.look) : k;
      // Looking along the road, the camera keeps the side it would take
      // beside the place it looks at.
      if (aim != k) {
        CamBuildBeside(t, aim, s.out, s.up, &side);
        pos = CamBuildBesideOn(t, k, s.out, s.up, side);
      }
      reCameraModeFixed* cam = new reCameraModeFixed(mlVector3D(0, 0, 0.8f), fov, fov, fov, 2.0f, 0,
                                                     mlVector3D(0, 0, 0), mlQuaternionIdentity);
      cam->qlSceneNode::SetPosition(pos);
      cam->qlSceneNode::SetOrientation(CamBuildLook(pos, t.samples[size_t(aim)].position));
      cam->SetName((std::string(setName) + std::to_string(++n)).c_str());
      CamBuildTrigger(cam, t, k);
      set.AddMode(cam);
    }
    files->push_back({file, CamBuildText(set)});
  };
  const float L = t.length;
  stillSet("PreRace", "preRaceCam.txt", {{L - 120.0f, 8.0f, 6.0f}, {L - 70.0f, 12.0f, 4.0f}, {L - 25.0f, 6.0f, 9.0f}},
           40.0f);
  // The winner from down the straight as it comes over the line (from beside
  // the line the line's own post stood in front of the camera), then the line.
  stillSet("Win", "winCam.txt", {{50.0f, 3.0f, 7.0f, 0.0f}, {L - 15.0f, 14.0f, 8.0f}}, 35.0f);
  {
    reTrackIntroCameraManager set("Attract");
    set.SetTrackName(circuit.m_name.c_str());
    reCameraModeFixed* tv = new reCameraModeFixed;
    int side = 0;
    const int k = t.At(L * 0.3f);
    const mlVector3D pos = CamBuildBeside(t, k, 15.0f, 8.0f, &side);
    tv->qlSceneNode::SetPosition(pos);
    tv->SetName("AttractTV");
    CamBuildTrigger(tv, t, k);
    set.AddMode(tv);
    reCameraModeOrbitCam* orbit = new reCameraModeOrbitCam;
    orbit->SetName("AttractOrbit");
    set.AddMode(orbit);
    reCameraModeHelicopter* heli = new reCameraModeHelicopter;
    heli->SetName("AttractHeli");
    set.AddMode(heli);
    reCameraModeCameraMan* man = new reCameraModeCameraMan;
    const int k2 = t.At(L * 0.7f);
    const mlVector3D pos2 = CamBuildBeside(t, k2, 12.0f, 5.0f, &side);
    man->qlSceneNode::SetPosition(pos2);
    man->SetLens(8.0f, 45.0f, 150.0f);
    man->SetName("AttractMan");
    CamBuildTrigger(man, t, k2);
    set.AddMode(man);
    files->push_back({"attractCam.txt", CamBuildText(set)});
  }
  {
    reTrackIntroCameraManager set("Pit");
    set.SetTrackName(circuit.m_name.c_str());
    const std::vector<ciSample> pit = circuit.SamplePitLane();
    const int count = pit.empty() ? 0 : 3;
    for (int i = 0; i < count; ++i) {
      const ciSample& s = pit[(pit.size() - 1) * size_t(i + 1) / size_t(count + 1)];
      const mlVector3D pos = s.position + s.left * (0.5f * s.width + 8.0f) + mlVector3D(0, 0, 5.0f);
      reCameraModeFixed* cam = new reCameraModeFixed(mlVector3D(0, 0, 0.8f), 20.0f, 50.0f, 35.0f, 3.0f,
                                                     reCameraModeFixed::Option_AdaptiveFOV |
                                                         reCameraModeFixed::Option_AdaptiveFocus,
                                                     mlVector3D(0, 0, 0), mlQuaternionIdentity);
      cam->qlSceneNode::SetPosition(pos);
      cam->qlSceneNode::SetOrientation(CamBuildLook(pos, s.position));
      cam->SetName(("PitLane" + std::to_string(i + 1)).c_str());
      cam->SetTriggerPointCoords(s.position);
      cam->RecomputeTriggerPoint();
      set.AddMode(cam);
    }
    files->push_back({"pitCam.txt", CamBuildText(set)});
  }
  if (started) qlSceneNodeFactory::Shutdown();
  if (fault) {
    *error = circuitPath + ": " + fault;
    return false;
  }
  return true;
}

int CamBuildMain(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("cam-build");
  std::string path, error, name;
  std::vector<std::pair<std::string, std::string>> files;
  if (!cdFindCircuit(argv[1], &path, &error) || !CamBuildFiles(path, &files, &name, &error)) {
    std::fprintf(stderr, "cam-build: %s\n", error.c_str());
    return 1;
  }
  for (const auto& f : files) {
    const std::string out = std::string(argv[2]) + "/" + f.first;
    if (!z8WriteHostFile(out.c_str(), f.second)) {
      std::fprintf(stderr, "cam-build: cannot write %s\n", out.c_str());
      return 1;
    }
  }
  std::printf("cam-build: %s: %zu camera files\n", name.c_str(), files.size());
  return 0;
}

// Every circuit of data/src/circuits gets its six camera files.
bool CamBuildData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string folder = std::string(sourceDir) + "/src/circuits";
  for (const std::string& file : z8CircuitSources(sourceDir)) {
    std::string name, error;
    std::vector<std::pair<std::string, std::string>> files;
    if (!CamBuildFiles(folder + "/" + file, &files, &name, &error)) {
      std::fprintf(stderr, "build-data cameras: %s\n", error.c_str());
      return false;
    }
    for (const auto& f : files)
      if (!out.AddArchived("Tracks/" + name + "/" + f.first, f.second)) return false;
  }
  return true;
}

const z8ToolCommand s_camBuild("cam-build", "cam-build CIRCUIT DIR",
                               "a track's six camera files (television, intro, grid, finish, attract, pit lane)",
                               CamBuildMain);
const z8BuildDataStep s_camBuildStep("cameras", CamBuildData);

}  // namespace
