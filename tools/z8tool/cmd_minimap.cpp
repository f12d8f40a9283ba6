// z8tool minimap-build and the build-data step "minimap": the HUD's track
// map of a circuit, a flat ribbon of the road and the pit lane in world
// units (the HUD scales it, draws it black and puts the car dots on top),
// written as "Tracks/NAME/minimap" through the scene-file writer.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/trackbuild/TB_TrackBuild.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

struct MmRibbon {
  std::vector<mlVector3D> points;
  std::vector<uint16_t> indices;

  // A band along the samples, flat at height 0, of each section's own width
  // (the given one where a section has none); closed joins the last section
  // to the first.
  bool Add(const std::vector<ciSample>& samples, float width, bool closed, std::string* error) {
    if (samples.size() < 2) return true;
    const size_t first = points.size();
    for (const ciSample& s : samples) {
      const float half = 0.5f * (s.width > 0.0f ? s.width : width);
      const mlVector3D left = s.position + s.left * half, right = s.position - s.left * half;
      points.push_back(mlVector3D(left.x, left.y, 0.0f));
      points.push_back(mlVector3D(right.x, right.y, 0.0f));
    }
    if (points.size() > 65535) {
      *error = "the ribbon needs more than 65535 points";
      return false;
    }
    const size_t n = samples.size();
    for (size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
      const uint16_t a = uint16_t(first + 2 * i), b = uint16_t(a + 1);
      const uint16_t c = uint16_t(first + 2 * ((i + 1) % n)), d = uint16_t(c + 1);
      indices.insert(indices.end(), {a, b, c, c, b, d});
    }
    return true;
  }
};

qlMeshSurface* MmBuild(const std::string& circuitPath, std::string* name, std::string* error) {
  ciCircuit circuit;
  if (!circuit.Load(circuitPath, error)) return nullptr;
  MmRibbon ribbon;
  std::vector<ciSample> road = circuit.SampleCentreLine();
  // A closed lap repeats its first point at the end: the join closes it.
  if (road.size() > 2 && std::fabs(road.back().position.x - road.front().position.x) + std::fabs(road.back().position.y - road.front().position.y) < 0.01f) road.pop_back();
  std::vector<ciSample> lane = circuit.m_pitPoints.size() >= 2 ? circuit.SamplePitLane() : std::vector<ciSample>();
  if (!ribbon.Add(road, circuit.m_road.width, true, error) ||
      !ribbon.Add(lane, circuit.m_pit.width, false, error))
    return nullptr;
  if (ribbon.indices.empty()) {
    *error = "the circuit has no road to draw";
    return nullptr;
  }
  qlVertexSet* set = qlCreateVertexSet(int(ribbon.points.size()), qlVertexAttribute_Position);
  set->InitialiseDefaultAttributes();
  {
    qlVertexIteratorGroup g(*set, qlVertexSet::Write);
    for (size_t i = 0; i < ribbon.points.size(); ++i) {
      const mlVector3D& p = ribbon.points[i];
      g.position[i].Set(p.x, p.y, p.z);
    }
  }
  set->Unlock();
  qlMeshSurface* mesh = new qlMeshSurface;
  mesh->SetName("minimap");
  mesh->SetVertexSet(set);
  mesh->CreateElement(new qlFaceSet(qlFaceSet::TriangleList, ribbon.indices.data(), int(ribbon.indices.size())),
                      qlMaterial(qlColor(0.0f, 0.0f, 0.0f, 1.0f), 0xFF000000u), nullptr);
  mesh->UpdateBoundingVolume();
  *name = circuit.m_name;
  return mesh;
}

int MinimapBuild(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("minimap-build");
  tbSceneLibrary library;
  std::string name, error;
  qlMeshSurface* mesh = MmBuild(argv[1], &name, &error);
  if (!mesh) {
    std::fprintf(stderr, "minimap-build: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const int status = z8WriteSceneFile(*mesh, argv[2]);
  delete mesh;
  return status;
}

// Every circuit the world names gets its map.
bool MinimapBuildData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string world = std::string(sourceDir) + "/src/world/world.def";
  std::string worldText;
  if (!z8ReadHostFile(world.c_str(), &worldText)) return true;
  tbSceneLibrary library;
  std::istringstream lines(worldText);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key, circuit;
    if (!(words >> key) || key != "Circuit" || !(words >> circuit)) continue;
    const std::string path = std::string(sourceDir) + "/src/circuits/" + circuit;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    std::string name, error;
    qlMeshSurface* mesh = MmBuild(path, &name, &error);
    if (!mesh) {
      std::fprintf(stderr, "minimap: %s: %s\n", circuit.c_str(), error.c_str());
      return false;
    }
    bool ok = false;
    const std::string bytes = qlSceneFileWrite(*mesh, true, &ok);
    delete mesh;
    if (!ok || !out.AddArchived("Tracks/" + name + "/minimap.qbin", bytes)) return false;
  }
  return true;
}

const z8ToolCommand s_minimapBuild("minimap-build", "minimap-build CIRCUIT OUT",
                                   "the HUD's track map of a circuit description: a flat ribbon of the road and "
                                   "the pit lane in world units, one mesh \"minimap\" (the disc's Tracks/NAME/minimap.qbin)",
                                   &MinimapBuild);
const z8BuildDataStep s_minimapStep("minimap", &MinimapBuildData);

}  // namespace
