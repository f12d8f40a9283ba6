// Static collision queries on generated circuits: ground height under a
// point (with and without the caller's area hint) and the first collision of
// a car-sized box moving one frame, each circuit's figures beside the
// others'. The scenes come from ".Col" files:
//   z8tool col-build data/src/circuits/oval oval.Col
//   z8tool col-build data/src/circuits/rsm rsm.Col
//   bench_collision_queries oval.Col rsm.Col [benchmark options]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "benchmarks/collision_scene_file.h"

namespace {

const int c_points = 1024;

// One scene's questions: points on its ground areas and a move for each.
struct Scene {
  std::string path, name;
  std::vector<mlVector3D> points;  // on the ground areas, 0.3 above them
  std::vector<mlVector3D> moves;   // one frame at 60 m/s in a seeded direction
};
std::vector<Scene> s_scenes;
const Scene* s_loaded = nullptr;

// A seeded 16-bit generator, so every run asks the same questions.
unsigned s_state = 1234;
float Next() {
  s_state = (s_state * 3141u + 13867u) & 0xFFFFu;
  return float(s_state) / 65535.0f;
}

bool LoadFile(const std::string& path) {
  plCollisionScene::Shutdown();
  const bool good = LoadCollisionSceneFile(path.c_str());
  const plCollisionSceneHeightMapData* ground = plCollisionScene::GetHeightmapData();
  return good && ground && ground->GetAreaCount() > 0;
}

bool Prepare(Scene* scene) {
  if (!LoadFile(scene->path)) return false;
  const plCollisionSceneHeightMapData* ground = plCollisionScene::GetHeightmapData();
  s_state = 1234;
  // Points over the circuit's own areas: the middle of randomly chosen ones.
  for (int i = 0; i < c_points; ++i) {
    const plHeightMapArea& area = ground->GetArea(int(Next() * float(ground->GetAreaCount() - 1)));
    mlVector3D c0, c1, c2;
    area.GetVertices(&c0, &c1, &c2, ground->GetSurfaces());
    mlVector3D p = (c0 + c1 + c2) * (1.0f / 3.0f);
    plHeightMapResult r;
    plCollisionScene::GetHeightMapData(r, mlVector3D(p.x, p.y, 1000.0f), 0);
    p.z = 1000.0f - r.m_height + 0.3f;
    scene->points.push_back(p);
    const float angle = Next() * 6.2831853f;
    scene->moves.push_back(mlVector3D(1.2f * std::cos(angle), 1.2f * std::sin(angle), -0.05f));
  }
  return true;
}

// The scene a benchmark asks, loaded outside its timed loop.
void Use(const Scene& scene) {
  if (s_loaded != &scene) {
    LoadFile(scene.path);
    s_loaded = &scene;
  }
}

void BM_HeightQuery(benchmark::State& state, const Scene* scene) {
  Use(*scene);
  plHeightMapResult r;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plCollisionScene::GetHeightMapData(r, scene->points[i], 0));
    i = (i + 1) & (c_points - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

// A wheel that keeps its hint from frame to frame, moving a little each time.
void BM_HeightQueryWithHint(benchmark::State& state, const Scene* scene) {
  Use(*scene);
  plHeightMapResult r;
  int hints[c_points] = {};
  size_t i = 0;
  int frame = 0;
  for (auto _ : state) {
    const mlVector3D p = scene->points[i] + scene->moves[i] * (0.01f * float(frame & 7));
    benchmark::DoNotOptimize(plCollisionScene::GetHeightMapData(r, p, hints[i]));
    hints[i] = r.m_areaHint;
    i = (i + 1) & (c_points - 1);
    if (i == 0) ++frame;
  }
  state.SetItemsProcessed(state.iterations());
}

// A 4.5 x 1.8 x 1 m box moving one frame: the scene test of a car body.
void BM_BoxFirstCollision(benchmark::State& state, const Scene* scene) {
  Use(*scene);
  plCollisionModelBox car(mlVector3D(-2.25f, -0.9f, -0.5f), mlVector3D(2.25f, 0.9f, 0.5f));
  std::vector<plCollisionModelPath*> paths;
  for (int i = 0; i < c_points; ++i) {
    plCollisionModelPath* path = new plCollisionModelPath(&car);
    mlMatrix3x4 m = mlMatrix3x4Identity;
    m.SetTranslation(scene->points[size_t(i)] + mlVector3D(0, 0, 0.3f));
    path->SetCurrentTransform(m);
    m.SetTranslation(scene->points[size_t(i)] + mlVector3D(0, 0, 0.3f) + scene->moves[size_t(i)]);
    path->SetCurrentTransform(m);
    paths.push_back(path);
  }
  plSceneIntersectionResult r;
  size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    hits += plCollisionScene::GetFirstCollision(r, *paths[i], plCollisionSceneType_All) ? 1 : 0;
    i = (i + 1) & (c_points - 1);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
  for (plCollisionModelPath* p : paths) delete p;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SCENE.Col... [benchmark options]\n", argv[0]);
    return 2;
  }
  s_scenes.resize(size_t(argc - 1));
  for (int a = 1; a < argc; ++a) {
    Scene& scene = s_scenes[size_t(a - 1)];
    scene.path = argv[a];
    const size_t slash = scene.path.rfind('/');
    scene.name = scene.path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!Prepare(&scene)) {
      std::fprintf(stderr, "%s: %s is not a collision scene with ground areas\n", argv[0], argv[a]);
      return 1;
    }
  }
  for (const Scene& scene : s_scenes) {
    benchmark::RegisterBenchmark(("HeightQuery/" + scene.name).c_str(), BM_HeightQuery, &scene);
    benchmark::RegisterBenchmark(("HeightQueryWithHint/" + scene.name).c_str(), BM_HeightQueryWithHint, &scene);
    benchmark::RegisterBenchmark(("BoxFirstCollision/" + scene.name).c_str(), BM_BoxFirstCollision, &scene);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  plCollisionScene::Shutdown();
  return 0;
}
