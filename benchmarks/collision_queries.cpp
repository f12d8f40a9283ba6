// Static collision queries on a generated circuit: ground height under a
// point (with and without the caller's area hint) and the first collision of
// a car-sized box moving one frame. The scene comes from a ".Col" file:
//   z8tool col-build data/src/circuits/oval oval.Col
//   bench_collision_queries oval.Col [benchmark options]
#include <benchmark/benchmark.h>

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
std::vector<mlVector3D> s_points;  // on the ground areas, 0.3 above them
std::vector<mlVector3D> s_moves;   // one frame at 60 m/s in a seeded direction

// A seeded 16-bit generator, so every run asks the same questions.
unsigned s_state = 1234;
float Next() {
  s_state = (s_state * 3141u + 13867u) & 0xFFFFu;
  return float(s_state) / 65535.0f;
}

bool Load(const char* path) {
  const bool good = LoadCollisionSceneFile(path);
  const plCollisionSceneHeightMapData* ground = plCollisionScene::GetHeightmapData();
  if (!good || !ground || ground->GetAreaCount() == 0) return false;
  // Points over the circuit's own areas: the middle of randomly chosen ones.
  for (int i = 0; i < c_points; ++i) {
    const plHeightMapArea& area = ground->GetArea(int(Next() * float(ground->GetAreaCount() - 1)));
    mlVector3D c0, c1, c2;
    area.GetVertices(&c0, &c1, &c2, ground->GetSurfaces());
    mlVector3D p = (c0 + c1 + c2) * (1.0f / 3.0f);
    plHeightMapResult r;
    plCollisionScene::GetHeightMapData(r, mlVector3D(p.x, p.y, 1000.0f), 0);
    p.z = 1000.0f - r.m_height + 0.3f;
    s_points.push_back(p);
    const float angle = Next() * 6.2831853f;
    s_moves.push_back(mlVector3D(1.2f * std::cos(angle), 1.2f * std::sin(angle), -0.05f));
  }
  return true;
}

void BM_HeightQuery(benchmark::State& state) {
  plHeightMapResult r;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plCollisionScene::GetHeightMapData(r, s_points[i], 0));
    i = (i + 1) & (c_points - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeightQuery);

// A wheel that keeps its hint from frame to frame, moving a little each time.
void BM_HeightQueryWithHint(benchmark::State& state) {
  plHeightMapResult r;
  int hints[c_points] = {};
  size_t i = 0;
  int frame = 0;
  for (auto _ : state) {
    const mlVector3D p = s_points[i] + s_moves[i] * (0.01f * float(frame & 7));
    benchmark::DoNotOptimize(plCollisionScene::GetHeightMapData(r, p, hints[i]));
    hints[i] = r.m_areaHint;
    i = (i + 1) & (c_points - 1);
    if (i == 0) ++frame;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeightQueryWithHint);

// A 4.5 x 1.8 x 1 m box moving one frame: the scene test of a car body.
void BM_BoxFirstCollision(benchmark::State& state) {
  plCollisionModelBox car(mlVector3D(-2.25f, -0.9f, -0.5f), mlVector3D(2.25f, 0.9f, 0.5f));
  std::vector<plCollisionModelPath*> paths;
  for (int i = 0; i < c_points; ++i) {
    plCollisionModelPath* path = new plCollisionModelPath(&car);
    mlMatrix3x4 m = mlMatrix3x4Identity;
    m.SetTranslation(s_points[size_t(i)] + mlVector3D(0, 0, 0.3f));
    path->SetCurrentTransform(m);
    m.SetTranslation(s_points[size_t(i)] + mlVector3D(0, 0, 0.3f) + s_moves[size_t(i)]);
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
BENCHMARK(BM_BoxFirstCollision);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCENE.Col [benchmark options]\n", argv[0]);
    return 2;
  }
  if (!Load(argv[1])) {
    std::fprintf(stderr, "%s: %s is not a collision scene with ground areas\n", argv[0], argv[1]);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  plCollisionScene::Shutdown();
  return 0;
}
