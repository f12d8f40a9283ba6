// z8tool track-build and the build-data step "track": the drawable track
// of a circuit description (tools/trackbuild/TB_TrackBuild.h) with its
// textures and lists, and the race's shared track-side effects: the car
// reflections' team colours ("effects/ReflectionOfCars.bdb", from the
// "Colour" of each team in data/src/world/world.def) and the mesh they and
// the car shadows draw ("effects/carshadow.qbin", mesh "Car_Shadow").
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Object.h"
#include "datadict/TJ_Writer.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"
#include "foundation/ML_Quaternion.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/trackbuild/TB_TrackBuild.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The circuit's cover ranges, where its description has them; the
// footbridges stand over them.
template <class C>
auto TrkCovers(const C& c, int) -> decltype(c.m_covers, std::vector<tbSpan>()) {
  std::vector<tbSpan> out;
  for (const auto& r : c.m_covers) out.push_back({r.from, r.to});
  return out;
}
// A circuit reader without cover ranges: RSM keeps its one footbridge
// here, over the start straight, until its description says where.
template <class C>
std::vector<tbSpan> TrkCovers(const C& c, long) {
  if (c.m_name == "RSM") return {{300.0f, 312.0f}};
  return {};
}

// The team colours of the car reflections, one object per team.
const char* const c_trkReflectionDictionary =
    "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n\t~TeamReflection\n\t{\n"
    "\t\tString\t\"False\"\t\"TeamName\"\t\"\"\t\"\"\n"
    "\t\tColor\t\"False\"\t\"TeamColor\"\t1 1 0 0\t\"\"\n\t}\n}\n";

struct TrkTeam {
  std::string name;
  float colour[3] = {1.0f, 1.0f, 1.0f};
  bool hasColour = false;
  int line = 0;
};

// The teams of the world source: each "Team ID" header, its ShortName (the
// name races know it by) and "Colour R G B" (0-255).
bool TrkReadTeams(const std::string& path, std::vector<TrkTeam>* teams, std::string* error) {
  std::string text;
  if (!z8ReadHostFile(path.c_str(), &text)) {
    *error = "cannot read " + path;
    return false;
  }
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  TrkTeam* current = nullptr;
  while (std::getline(lines, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::string key;
    if (!(in >> key)) continue;
    const bool header = !std::isspace(static_cast<unsigned char>(line[0]));
    if (header) {
      current = nullptr;
      if (key == "Team") {
        teams->push_back(TrkTeam());
        current = &teams->back();
        current->line = number;
      }
      continue;
    }
    if (!current) continue;
    if (key == "ShortName") {
      in >> current->name;
    } else if (key == "Colour") {
      for (float& c : current->colour) {
        int v = -1;
        if (!(in >> v) || v < 0 || v > 255) {
          *error = path + ":" + std::to_string(number) + ": Colour takes R G B, each 0 to 255";
          return false;
        }
        c = float(v) / 255.0f;
      }
      current->hasColour = true;
    }
  }
  for (const TrkTeam& t : *teams)
    if (!t.hasColour || t.name.empty()) {
      *error = path + ":" + std::to_string(t.line) + ": a team needs a ShortName and a Colour";
      return false;
    }
  return true;
}

bool TrkReflectionFiles(const std::string& worldSource, std::vector<tbFile>* files, std::string* error) {
  std::vector<TrkTeam> teams;
  if (!TrkReadTeams(worldSource, &teams, error)) return false;
  const std::string text = c_trkReflectionDictionary;
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  tjDictionary* d = new tjDictionary();
  bool ok;
  {
    bqSerialiser s(in);
    ok = d->SerialiseData(s) && s.Good();
  }
  if (!ok) {
    delete d;
    *error = "the team colours' dictionary does not read";
    return false;
  }
  d->SetFileName(zorString("ReflectionOfCars"));
  tjDictionaryManager::AddDictionary(d);
  tjDatabase db;
  unsigned short id = 0;
  for (const TrkTeam& t : teams) {
    tjObject* o = tjDictionaryManager::GetObject(zorString("TeamReflection"))->Clone(0);
    o->SetId(id++);
    o->GetData(zorString("TeamName"))->SetDataString(zorString(t.name.c_str()));
    // Stored at 1/1.4 of the tint: the reflections brighten it by 1.4.
    o->GetData(zorString("TeamColor"))->SetDataColor(
        qlColor(t.colour[0] / 1.4f, t.colour[1] / 1.4f, t.colour[2] / 1.4f, 0.55f / 1.4f));
    db.AddObject(o);
  }
  bqBinaryGrowingOutputStream dictionaryOut, databaseOut;
  {
    bqSerialiser s(dictionaryOut);
    tjWriter::WriteDictionary(*d, {}, s);
  }
  {
    bqSerialiser s(databaseOut);
    tjWriter::WriteDatabase(db, {zorString("ReflectionOfCars.bmd")}, false, s);
  }
  tjDictionaryManager::RemoveDictionary(d);
  files->push_back({"effects/ReflectionOfCars.bmd", dictionaryOut.Bytes()});
  files->push_back({"effects/ReflectionOfCars.bdb", databaseOut.Bytes()});
  return true;
}

// The car's shadow and reflection mesh: element 0 the soft dark patch on
// the ground, element 1 the car's rough body, which the reflections tint
// by team and mirror under the road.
std::string TrkCarShadow() {
  const float body[][3] = {{2.3f, 0.45f, 0.05f}, {2.3f, -0.45f, 0.05f}, {-2.2f, -0.95f, 0.05f}, {-2.2f, 0.95f, 0.05f},
                           {2.3f, 0.45f, 0.45f}, {2.3f, -0.45f, 0.45f}, {-2.2f, -0.95f, 0.8f},  {-2.2f, 0.95f, 0.8f}};
  const float patch[][3] = {{2.6f, 1.1f, 0.02f}, {2.6f, -1.1f, 0.02f}, {-2.5f, -1.1f, 0.02f}, {-2.5f, 1.1f, 0.02f}};
  qlVertexSet* set = qlCreateVertexSet(12, qlVertexAttribute_Position);
  set->InitialiseDefaultAttributes();
  {
    qlVertexIteratorGroup it(*set, qlVertexSet::Write);
    for (int i = 0; i < 4; ++i) it.position[i] = mlVector3D(patch[i][0], patch[i][1], patch[i][2]);
    for (int i = 0; i < 8; ++i) it.position[4 + i] = mlVector3D(body[i][0], body[i][1], body[i][2]);
  }
  set->Unlock();
  qlMeshSurface* mesh = new qlMeshSurface;
  mesh->SetName("Car_Shadow");
  mesh->SetVertexSet(set);
  const uint16_t ground[] = {0, 1, 2, 0, 2, 3};
  mesh->CreateElement(new qlFaceSet(qlFaceSet::TriangleList, ground, 6), qlMaterial(qlColor(0, 0, 0, 0.5f), 0xFF000000u),
                      nullptr);
  // The body: top, sides, nose and tail of the box (corners 4-11).
  const uint16_t box[] = {8, 9, 10, 8, 10, 11, 4, 8, 11, 4, 11, 7, 5, 6, 10, 5, 10, 9,
                          4, 5, 9, 4, 9, 8,   7, 11, 10, 7, 10, 6};
  mesh->CreateElement(new qlFaceSet(qlFaceSet::TriangleList, box, int(sizeof box / sizeof box[0])),
                      qlMaterial(qlColor(1, 1, 1, 0.5f), 0xFF000000u), nullptr);
  mesh->UpdateBoundingVolume();
  qlSceneNode* root = new qlSceneNode;
  root->SetName("carshadow");
  mesh->SetParent(root, c_qlSceneNodeInsertTail);
  bool ok = false;
  const std::string bytes = qlSceneFileWrite(*root, true, &ok);
  delete root;
  return ok ? bytes : std::string();
}

bool TrkBuild(const std::string& circuitPath, bool text, tbTrackBuild* track, std::string* error) {
  ciCircuit circuit;
  if (!circuit.Load(circuitPath, error)) return false;
  return tbBuildTrack(circuit, TrkCovers(circuit, 0), text, track, error);
}

// A copy of the scene with a camera over the lap at distance d, looking
// along it: for z8tool render with the track folder as its data root.
bool TrkViewScene(const std::string& circuitPath, float d, float height, float back, std::string* bytes) {
  ciCircuit circuit;
  std::string error;
  tbTrackBuild track;
  if (!circuit.Load(circuitPath, &error) || !tbBuildTrack(circuit, TrkCovers(circuit, 0), false, &track, &error))
    return false;
  const std::vector<ciSample> samples = circuit.SampleCentreLine();
  const ciAlong a = ciAlongAt(samples, circuit.Length(), true, d);
  qlCamera* camera = new qlCamera;
  camera->SetName("camera");
  camera->SetFieldOfView(70.0f);
  camera->SetClipRange(0.5f, 2500.0f);
  camera->SetPosition(a.position + mlVector3D(0, 0, height) - a.tangent * back);
  camera->SetOrientation(mlQuaternion(mlAxis_Z, std::atan2(a.tangent.y, a.tangent.x)) *
                         mlQuaternion(mlAxis_Y, std::atan2(height, 60.0f)));
  camera->SetParent(track.scene, c_qlSceneNodeInsertTail);
  bool ok = false;
  *bytes = qlSceneFileWrite(*track.scene, true, &ok);
  return ok;
}

int TrackBuild(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  bool text = false;
  float view[3] = {-1.0f, 0.0f, 0.0f};
  for (int i = 1; i < argc; ++i) {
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
  tbSceneLibrary library;
  tbTrackBuild track;
  std::string error;
  if (!TrkBuild(in, text, &track, &error)) {
    std::fprintf(stderr, "track-build: %s\n", error.c_str());
    return 1;
  }
  std::vector<tbFile> files = track.files;
  for (const tbTexture& t : track.textures)
    files.push_back({"pictures/" + t.name + ".png", tbPictureToPNG(tbDrawPicture(t.kind))});
  for (const tbFile& f : files) {
    const std::string path = std::string(out) + "/" + f.gamePath;
    if (!z8MakeHostFolders(path.substr(0, path.rfind('/'))) || !z8WriteHostFile(path.c_str(), f.bytes)) {
      std::fprintf(stderr, "track-build: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  if (view[0] >= 0.0f) {
    std::string bytes;
    const std::string path = std::string(out) + "/TRACKSP/" + track.textures.front().name.substr(0, track.textures.front().name.find('_')) + "/view.qbin";
    if (!TrkViewScene(in, view[0], view[1], view[2], &bytes) || !z8WriteHostFile(path.c_str(), bytes)) {
      std::fprintf(stderr, "track-build: cannot write %s\n", path.c_str());
      return 1;
    }
  }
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
  if (!TrkReflectionFiles(world, &files, &error)) {
    std::fprintf(stderr, "track: %s\n", error.c_str());
    return false;
  }
  const std::string shadow = TrkCarShadow();
  if (shadow.empty()) {
    std::fprintf(stderr, "track: the car shadow mesh could not be written\n");
    return false;
  }
  files.push_back({"effects/carshadow.qbin", shadow});
  std::istringstream lines(worldText);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key, name;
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
    files.insert(files.end(), track.files.begin(), track.files.end());
  }
  bool specular = false;
  for (const tbFile& f : files) {
    // Every track draws the same specular map: it goes on the disc once.
    if (f.gamePath == "effects/PS2/ROADSPEC.dtf") {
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
    "TRACKSP/NAME/CIRCUIT.QBIN (.QTXT with --text), its 8-bit textures, the road's high-contrast and specular "
    "textures, the horizon, the per-track lists under Tracks/NAME/, and each picture as OUT/pictures/*.png; "
    "--view adds view.qbin beside the scene, with a camera HEIGHT m over the lap at DISTANCE, BACK m behind, "
    "for z8tool render with that folder as its data root",
    &TrackBuild);
const z8BuildDataStep s_trackStep("track", &BuildTrackData);

}  // namespace
