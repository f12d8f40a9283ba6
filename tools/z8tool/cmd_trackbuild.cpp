// z8tool track-build and the build-data step "track": the drawable track
// of a circuit description (tools/trackbuild/TB_TrackBuild.h) with its
// textures and lists, and the race's shared track-side effects
// (tools/trackbuild/TB_TrackEffects.h) from data/src/world/world.def.
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ML_Quaternion.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/trackbuild/TB_TrackBuild.h"
#include "tools/trackbuild/TB_TrackEffects.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The footbridges stand over the circuit's cover ranges.
std::vector<tbSpan> TrkCovers(const ciCircuit& c) {
  std::vector<tbSpan> out;
  for (const ciCover& r : c.m_covers) out.push_back({r.from, r.to});
  return out;
}

bool TrkBuild(const std::string& circuitPath, bool text, tbTrackBuild* track, std::string* error) {
  ciCircuit circuit;
  if (!circuit.Load(circuitPath, error)) return false;
  return tbBuildTrack(circuit, TrkCovers(circuit), text, track, error);
}

// A copy of the scene with a camera over the lap at distance d, looking
// along it: for z8tool render with the track folder as its data root.
bool TrkViewScene(const std::string& circuitPath, float d, float height, float back, std::string* bytes) {
  // The circuit is loaded and built again, in binary form, so the camera goes into a separate
  // scene and the track files already written stay free of it.
  ciCircuit circuit;
  std::string error;
  tbTrackBuild track;
  if (!circuit.Load(circuitPath, &error) || !tbBuildTrack(circuit, TrkCovers(circuit), false, &track, &error))
    return false;
  const std::vector<ciSample> samples = circuit.SampleCentreLine();
  const ciAlong a = ciAlongAt(samples, circuit.Length(), true, d);
  qlCamera* camera = new qlCamera;
  camera->SetName("camera");
  camera->SetFieldOfView(70.0f);
  camera->SetClipRange(0.5f, 2500.0f);
  // Raised by height and moved back against the direction of travel: with tangent (1, 0, 0),
  // height 10 and back 20, the camera sits at (-20, 0, 10) from the lap point.
  camera->SetPosition(a.position + mlVector3D(0, 0, height) - a.tangent * back);
  // The first turn follows the track's heading, the second tilts by the angle of height over 60 m:
  // a height of 60 tilts 45 degrees, a height of 0 not at all.
  camera->SetOrientation(mlQuaternion(mlAxis_Z, std::atan2(a.tangent.y, a.tangent.x)) *
                         mlQuaternion(mlAxis_Y, std::atan2(height, 60.0f)));
  // Only nodes in the scene's tree are written, so the camera must be attached before the write
  // below.
  camera->SetParent(track.scene, c_qlSceneNodeInsertTail);
  bool ok = false;
  *bytes = qlSceneFileWrite(*track.scene, true, &ok);
  return ok;
}

int TrackBuild(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  bool text = false;
  // A negative distance means that no view was asked for, which leaves 0, the start line, usable
  // as a distance.
  float view[3] = {-1.0f, 0.0f, 0.0f};
  for (int i = 1; i < argc; ++i) {
    // The option needs three values after it, and the loop below moves i past them.
    if (!std::strcmp(argv[i], "--view") && i + 3 < argc) {
      for (float& v : view) v = std::strtof(argv[++i], nullptr);
    } else if (!std::strcmp(argv[i], "--text"))
      text = true;
    else if (!in)
      in = argv[i];
    else if (!out)
      out = argv[i];
    else
      return z8ToolUsage("track-build");
  }
  if (!in || !out) return z8ToolUsage("track-build");
  // Declared before the track, so it is set up before any scene is built and destroyed after the
  // track goes.
  tbSceneLibrary library;
  tbTrackBuild track;
  std::string error;
  if (!TrkBuild(in, text, &track, &error)) {
    std::fprintf(stderr, "track-build: %s\n", error.c_str());
    return 1;
  }
  std::vector<tbFile> files = track.files;
  // Each texture is also drawn as a PNG for looking at; these join the same list, so one loop
  // writes everything.
  for (const tbTexture& t : track.textures)
    files.push_back({"pictures/" + t.name + ".png", tbPictureToPNG(tbDrawPicture(t.kind))});
  for (const tbFile& f : files) {
    const std::string path = std::string(out) + "/" + f.gamePath;
    // The folder is the path up to its last slash and has to exist before the file is written. A
    // slash is always there, since one is put after OUT.
    if (!z8MakeHostFolders(path.substr(0, path.rfind('/'))) || !z8WriteHostFile(path.c_str(), f.bytes)) {
      std::fprintf(stderr, "track-build: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  if (view[0] >= 0.0f) {
    std::string bytes;
    // The folder name is the first texture's name up to its first underscore: "abc_road" gives
    // TracksP/abc/view.qbin. This needs at least one texture, named with the same prefix as the
    // scene's folder.
    const std::string path = std::string(out) + "/TracksP/" + track.textures.front().name.substr(0, track.textures.front().name.find('_')) + "/view.qbin";
    if (!TrkViewScene(in, view[0], view[1], view[2], &bytes) || !z8WriteHostFile(path.c_str(), bytes)) {
      std::fprintf(stderr, "track-build: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  // The first entry of the list is printed as the track's path, so the pictures must be appended
  // behind the track's own files.
  std::printf("track %s: %zu textures, permanent %d of %d bytes, paged %d of %d bytes\n",
              files.front().gamePath.c_str(), track.textures.size(), track.permanentBytes, c_tbPermanentBytes,
              track.pagedBytes, c_tbPagedBytes);
  return 0;
}

// Every circuit a world track names is drawn; the shared effects once.
bool BuildTrackData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string world = std::string(sourceDir) + "/src/world/world.def";
  std::string worldText;
  if (!z8ReadHostFile(world.c_str(), &worldText)) return true;  // a tree without a world has no tracks
  tbSceneLibrary library;
  std::vector<tbFile> files;
  std::string error;
  // Made once, ahead of the circuits, from the world description and not from any single circuit.
  if (!tbTrackEffects(world, &files, &error)) {
    std::fprintf(stderr, "track: %s\n", error.c_str());
    return false;
  }
  std::istringstream lines(worldText);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key, name;
    // Blank lines, other keywords and a "Circuit" without a name are skipped; words after the name
    // are ignored.
    if (!(words >> key) || key != "Circuit" || !(words >> name)) continue;
    // A circuit the world names but the sources lack is the world step's to refuse.
    const std::string path = std::string(sourceDir) + "/src/circuits/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    tbTrackBuild track;
    if (!TrkBuild(path, false, &track, &error)) {
      std::fprintf(stderr, "track: %s\n", error.c_str());
      return false;
    }
    // Files are only collected here. Nothing reaches the output until every circuit has been
    // built, so a failing circuit adds no track files at all.
    files.insert(files.end(), track.files.begin(), track.files.end());
  }
  bool specular = false;
  for (const tbFile& f : files) {
    // Every track draws the same specular map: it goes on the disc once.
    if (f.gamePath == "effects/PS2/ROADSPEC.dtf") {
      // The first copy is kept and later ones are dropped by path alone, without comparing bytes:
      // three circuits still add one file.
      if (specular) continue;
      specular = true;
    }
    if (!out.AddArchived(f.gamePath, f.bytes)) return false;
  }
  return true;
}

const z8ToolCommand s_trackBuild(
    "track-build", "track-build CIRCUIT OUT [--text] [--view DISTANCE HEIGHT BACK]",
    "the drawable track of a circuit description under OUT as the disc holds it: the scene "
    "TracksP/NAME/CIRCUIT.QBIN (.QTXT with --text), its 8-bit textures, the road's high-contrast and specular "
    "textures, the horizon, the per-track lists under Tracks/NAME/, and each picture as OUT/pictures/*.png; "
    "--view adds view.qbin beside the scene, with a camera HEIGHT m over the lap at DISTANCE, BACK m behind, "
    "for z8tool render with that folder as its data root",
    &TrackBuild);
const z8BuildDataStep s_trackStep("track", &BuildTrackData);

}  // namespace
