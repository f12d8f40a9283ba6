// z8tool cam-dump: a track's camera file read as the race's camera sets read
// it once the file is open (the game itself looks in archives only), with a
// circuit's sectors for the trigger points; lists every camera and, with
// --at, the camera a track-side set shows for a car at each lap distance;
// --write writes the set back in the form its extension names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "race/RE_TrackSector.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/z8tool/z8_sectors.h"
#include "tools/z8tool/z8tool.h"
#include "view/RE_CameraModeFixed.h"
#include "view/RE_TrackSideCameraManager.h"

namespace {

// Reads numbers separated by commas and appends each to out. An item strtod cannot read, or any
// character other than a comma after a number, gives false, with the values read before it left in
// out. "100,250.5" gives two distances, and so does "100,250.5," since the loop ends after the
// last comma; "100 250" fails at the space.
bool CamDumpParseDistances(const char* text, std::vector<float>* out) {
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // strtod leaves end at p when it converts nothing; without this test the empty item in "1,,2"
    // would count as distance 0.
    if (end == p) return false;
    out->push_back(float(v));
    p = end;
    if (*p == ',') ++p;
    else if (*p) return false;
  }
  return !out->empty();
}

void CamDumpList(reTrackSideCameraManager& set) {
  std::printf("set %s track \"%s\": %d cameras\n", set.GetBlockName().c_str(), set.GetTrackName().c_str(),
              set.GetCameraModeCount());
  int i = 0;
  // i counts each child, also those skipped below as no camera mode, so the numbers agree with the
  // index that --at prints.
  for (qlSceneNode* n = set.GetFirstChild(); n; n = n->GetNextSibling(), ++i) {
    const reCameraMode* m = dynamic_cast<const reCameraMode*>(n);
    if (!m) continue;
    // Through the dereferenced m, typeid gives the object's own derived class and not
    // reCameraMode.
    const zorString cls = qlSceneNodeFactory::FindTypeClassName(typeid(*m));
    const mlVector3D p = m->GetCameraPosition();
    const mlQuaternion q = m->GetCameraOrientation();
    const reFullScreenEffect_LensProperties& l = m->GetLensProperties();
    std::printf("  camera %d %s \"%s\" pos %.3f %.3f %.3f rot %.4f %.4f %.4f %.4f trigger %.3f fov %.2f lens %.1f-%.1f x%.2f/%d\n",
                i, cls.c_str(), m->HasName() ? m->GetName() : "", double(p.x), double(p.y), double(p.z),
                double(q.w), double(q.x), double(q.y), double(q.z), double(m->GetTriggerPoint()),
                double(m->GetFieldOfView()), double(l.m_farDepthOfFieldBegin), double(l.m_farDepthOfFieldEnd),
                double(l.m_farDepthOfFieldIntensity), l.m_farDepthOfFieldLayerCount);
  }
}

int CamDumpMain(int argc, char** argv) {
  const char* file = nullptr;
  const char* setName = nullptr;
  const char* track = nullptr;
  const char* write = nullptr;
  std::vector<float> at;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option standing last without its value fails the i + 1 test, falls through the chain and
    // ends in the usage.
    if (a == "--set" && i + 1 < argc) {
      setName = argv[++i];
    } else if (a == "--track" && i + 1 < argc) {
      track = argv[++i];
    } else if (a == "--write" && i + 1 < argc) {
      write = argv[++i];
    } else if (a == "--at" && i + 1 < argc) {
      // A repeated --at adds to the same list.
      if (!CamDumpParseDistances(argv[++i], &at)) return z8ToolUsage("cam-dump");
    } else if (a[0] != '-' && !file) {
      file = argv[i];
    } else {
      return z8ToolUsage("cam-dump");
    }
  }
  if (!file || !setName) return z8ToolUsage("cam-dump");
  const bool binary = z8EndsWith(file, ".bin");
  if (!binary && !z8EndsWith(file, ".txt")) {
    std::fprintf(stderr, "cam-dump: %s: a camera file is .bin or .txt\n", file);
    return 1;
  }
  // The manager is made with or without --track and just stays unfilled without one. Declared
  // here, it also outlives the set below.
  std::unique_ptr<reTrackSectorManager> sectors(new reTrackSectorManager());
  if (track) {
    ciCircuit circuit;
    std::string error;
    if (!circuit.Load(track, &error) || !z8MakeTrackSectors(circuit, sectors.get(), &error)) {
      std::fprintf(stderr, "cam-dump: %s\n", error.c_str());
      return 1;
    }
  }
  std::string bytes;
  if (!z8ReadHostFile(file, &bytes)) {
    std::fprintf(stderr, "cam-dump: cannot read %s\n", file);
    return 1;
  }
  // Remembers whether the factory was started here, so that a factory already running is left
  // running at the end.
  const bool started = !qlSceneNodeFactory::IsStarted();
  if (started) qlSceneNodeFactory::Startup();
  int status = 0;
  {
    // The set lives in a block of its own so that it is destroyed before the factory is shut down.
    reTrackSideCameraManager set(setName);
    bool ok;
    if (binary) {
      bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
      bqSerialiser s(in);
      ok = s.Good() && set.SerialiseCameras(s);
    } else {
      bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
      bqSerialiser s(in);
      ok = s.Good() && set.SerialiseCameras(s);
    }
    if (!ok) {
      std::fprintf(stderr, "cam-dump: %s: not a camera set \"%s\"\n", file, set.GetBlockName().c_str());
      status = 1;
    } else {
      CamDumpList(set);
      if (!at.empty()) {
        // A stand-alone car whose track distance is the one thing set here, once for each distance
        // asked for.
        reCar car;
        set.SetSubjectCar(&car);
        set.SetActive(true);
        for (float d : at) {
          car.m_trackDistance = d;
          set.ChooseCameraByDistance();
          int index = 0;
          // Counts the children ahead of the active mode. With no active mode the walk runs off
          // the end, and the index equals the number of children: 5 for a set numbered 0 to 4.
          for (qlSceneNode* n = set.GetFirstChild(); n && n != set.GetActiveMode(); n = n->GetNextSibling()) ++index;
          std::printf("at %.1f camera %d\n", double(d), index);
        }
        // The car dies at the end of this block while the set goes on to be written, so the set
        // must not keep its address.
        set.SetSubjectCar(nullptr);
      }
      if (write) {
        std::string out;
        // The output's form is independent of the input's, so a .txt set can be written as .bin
        // and back. A name that does not end in .bin gets the text form.
        if (z8EndsWith(write, ".bin")) {
          bqBinaryGrowingOutputStream stream;
          {
            // The inner block ends the serialiser before the stream's bytes are taken.
            bqSerialiser s(stream);
            set.Serialise(s);
          }
          out = stream.Bytes();
        } else {
          bqTextStringOutputStream stream;
          {
            bqSerialiser s(stream);
            set.Serialise(s);
          }
          out.assign(stream.Text().c_str(), stream.Text().size());
        }
        if (!z8WriteHostFile(write, out)) {
          std::fprintf(stderr, "cam-dump: cannot write %s\n", write);
          status = 1;
        }
      }
    }
  }
  if (started) qlSceneNodeFactory::Shutdown();
  return status;
}

const z8ToolCommand s_camDump("cam-dump", "cam-dump FILE --set NAME [--track CIRCUIT] [--at D,...] [--write OUT]",
                              "lists a camera file's cameras, the camera shown at lap distances, and writes it back",
                              CamDumpMain);

}  // namespace
