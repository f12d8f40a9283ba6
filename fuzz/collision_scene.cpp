// Fuzz target: the collision scene reader, in the binary form (input that
// starts "BREM") or the text form, followed by queries that walk every
// database's grid and lists.
//
// A damaged file ends in a fatal error naming the item, as designed (FuzzRun
// returns); a crash, a sanitizer report or another abnormal end fails the
// run. Parsed: the reader came back with its stream good and at least one
// database.
#include <cstdint>
#include <cstring>

#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

namespace {

void Query() {
  plHeightMapResult ground;
  plSceneIntersectionResult r;
  const mlVector3D points[] = {mlVector3D(0, 0, 1), mlVector3D(5, 5, 0.5f), mlVector3D(-40, 30, 2),
                               mlVector3D(1e30f, -1e30f, 0)};
  for (const mlVector3D& p : points) {
    plCollisionScene::GetHeightMapData(ground, p, 0);
    plCollisionScene::GetHeightMapData(ground, p, ground.m_areaHint);
    plCollisionScene::GetIntersection(r, p, mlVector3D(p.x + 30, p.y - 20, p.z - 3), plCollisionSceneType_All);
    plCollisionModelSphere sphere;
    sphere.Initialise(p, 2.0f);
    plCollisionScene::GetIntersection(r, sphere, nullptr, plCollisionSceneType_All);
    plCollisionModelBox box(p - mlVector3D(1, 1, 1), p + mlVector3D(1, 1, 1));
    plCollisionModelPath path(&box);
    plCollisionScene::GetIntersection(r, box, path.GetCacheSet(), plCollisionSceneType_All);
    mlMatrix3x4 m = mlMatrix3x4Identity;
    m.SetTranslation(mlVector3D(20, 20, -1));
    path.SetCurrentTransform(m);
    plCollisionScene::GetFirstCollision(r, path, plCollisionSceneType_All);
    plCollisionModelCylinder wheel(0.5f, 0.3f, mlVectorY);
    plCollisionModelPath rolling(&wheel);
    rolling.SetCurrentTransform(m);
    plCollisionScene::GetFirstCollision(r, rolling, plCollisionSceneType_All);
    plCollisionScene::GetIntersection(r, wheel, rolling.GetCacheSet(), plCollisionSceneType_All);
  }
}

void ReadInputCollisionScene(const uint8_t* data, size_t size) {
  plCollisionScene::Startup();
  bool good = false;
  if (size >= 4 && std::memcmp(data, "BREM", 4) == 0) {
    bqBinaryMemoryInputStream in(data, int(size));
    bqSerialiser s(in);
    plCollisionScene::Serialise(s);
    good = s.Good();
  } else {
    bqTextMemoryInputStream in(data, int(size));
    bqSerialiser s(in);
    plCollisionScene::Serialise(s);
    good = s.Good();
  }
  if (good && plCollisionScene::GetFirstDatabase()) FuzzParsed();
  Query();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { ReadInputCollisionScene(data, size); },
          [&](bool) {
            plCollisionScene::Shutdown();
          });
  return 0;
}
