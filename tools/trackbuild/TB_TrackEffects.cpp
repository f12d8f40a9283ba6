#include "tools/trackbuild/TB_TrackEffects.h"

#include <cctype>
#include <fstream>
#include <sstream>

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
#include "graphics/scene/QL_SceneFileTools.h"

namespace {

// The team colours of the car reflections, one object per team.
const char* const c_trkReflectionDictionary =
    "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n\t~TeamReflection\n\t{\n"
    "\t\tString\t\"False\"\t\"TeamName\"\t\"\"\t\"\"\n"
    "\t\tColor\t\"False\"\t\"TeamColor\"\t1 1 0 0\t\"\"\n\t}\n}\n";

struct TbeTeam {
  std::string name;      // "Name", the form races look the team up by
  std::string longName;  // "LongName", which stands in for a missing "Name"
  float colour[3] = {1.0f, 1.0f, 1.0f};
  bool hasColour = false;
  int line = 0;
};

// A name after its key: quoted (may hold spaces) or one word.
std::string TbeReadName(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  const size_t first = rest.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  if (rest[first] == '"') {
    const size_t close = rest.find('"', first + 1);
    return rest.substr(first + 1, close == std::string::npos ? std::string::npos : close - first - 1);
  }
  const size_t end = rest.find_first_of(" \t\r", first);
  return rest.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

// The teams of the world source: each "Team ID" header, its name and
// "Colour R G B" (0-255). A race's car names its team by the team's plain
// name: "Name", or "LongName" where the team has no "Name".
bool TbeReadTeams(const std::string& path, std::vector<TbeTeam>* teams, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream whole;
  whole << file.rdbuf();
  const std::string text = whole.str();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  TbeTeam* current = nullptr;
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
        teams->push_back(TbeTeam());
        current = &teams->back();
        current->line = number;
      }
      continue;
    }
    if (!current) continue;
    if (key == "Name") {
      current->name = TbeReadName(in);
    } else if (key == "LongName") {
      current->longName = TbeReadName(in);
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
  for (TbeTeam& t : *teams) {
    if (t.name.empty()) t.name = t.longName;
    if (!t.hasColour || t.name.empty()) {
      *error = path + ":" + std::to_string(t.line) + ": a team needs a LongName (or Name) and a Colour";
      return false;
    }
  }
  return true;
}

bool TbeReflectionFiles(const std::string& worldSource, std::vector<tbFile>* files, std::string* error) {
  std::vector<TbeTeam> teams;
  if (!TbeReadTeams(worldSource, &teams, error)) return false;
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
  for (const TbeTeam& t : teams) {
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
std::string TbeCarShadow() {
  const float body[][3] = {{2.3f, 0.45f, 0.05f}, {2.3f, -0.45f, 0.05f}, {-2.2f, -0.95f, 0.05f}, {-2.2f, 0.95f, 0.05f},
                           {2.3f, 0.45f, 0.45f}, {2.3f, -0.45f, 0.45f}, {-2.2f, -0.95f, 0.8f},  {-2.2f, 0.95f, 0.8f}};
  // Within the body's outline: mirrored under the road the patch is the
  // car's dark underside, and the body's tinted sides and tail show round it.
  const float patch[][3] = {{2.2f, 0.4f, 0.02f}, {2.2f, -0.4f, 0.02f}, {-2.1f, -0.88f, 0.02f}, {-2.1f, 0.88f, 0.02f}};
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


}  // namespace

bool tbTrackEffects(const std::string& worldSource, std::vector<tbFile>* files, std::string* error) {
  if (!TbeReflectionFiles(worldSource, files, error)) return false;
  const std::string shadow = TbeCarShadow();
  if (shadow.empty()) {
    *error = "the car shadow mesh could not be written";
    return false;
  }
  files->push_back({"effects/carshadow.qbin", shadow});
  return true;
}
