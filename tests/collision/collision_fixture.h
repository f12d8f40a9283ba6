/*
 * Gives a test a freshly started collision scene and lets it write that scene to memory and read
 * it back, as binary or as text. The scene is reached through static functions, so the helpers act
 * on one shared scene and rely on the fixture's Startup having run. FlatGround fills the height
 * map with a single square area.
 */
#pragma once
// A started collision scene per test, and the scene file through memory.
#include <gtest/gtest.h>

#include <string>

#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneEdges.h"
#include "collision/PL_CollisionSceneFaces.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"

class CollisionSceneTest : public testing::Test {
 protected:
  void SetUp() override {
    // Shutdown comes first so that a scene left running elsewhere is not carried into this test.
    plCollisionScene::Shutdown();
    plCollisionScene::Startup();
  }
  void TearDown() override {
    // The maker is set globally and could otherwise stay in place for later tests.
    plCollisionScene::SetSecondFaceFormMaker(nullptr);
    plCollisionScene::Shutdown();
  }
};

inline std::string WriteScene(bool binary) {
  if (binary) {
    bqBinaryGrowingOutputStream out;
    {
      // The serialiser ends with its block, before the bytes are taken.
      bqSerialiser s(out);
      plCollisionScene::Serialise(s);
    }
    return out.Bytes();
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    plCollisionScene::Serialise(s);
  }
  return out.Text();
}

// Returns whether the stream stayed good.
inline bool ReadScene(const std::string& bytes, bool binary) {
  if (binary) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    plCollisionScene::Serialise(s);
    return s.Good();
  }
  bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
  bqSerialiser s(in);
  plCollisionScene::Serialise(s);
  return s.Good();
}

// Databases of the started scene, by kind.
inline plCollisionSceneEdgeData* Edges() { return plCollisionScene::GetEdgeData(); }
// Null when the face data is of another kind.
inline plCollisionSceneFaceData* Faces() {
  return dynamic_cast<plCollisionSceneFaceData*>(plCollisionScene::GetFaceData());
}
inline plCollisionSceneHeightMapData* HeightMap() { return plCollisionScene::GetHeightmapData(); }

inline plCollisionMaterial* SurfaceMaterial(const char* name, int surfaceType) {
  plCollisionMaterial* m = plCollisionScene::CreateSceneMaterial(name);
  m->m_surfaceType = surfaceType;
  return m;
}

// A flat square ground area [x0, x1] x [y0, y1] at height z (surface and
// normal 0 of a one-area height map).
inline void FlatGround(float x0, float y0, float x1, float y1, float z, plCollisionMaterial* material,
                       float snapUp = 0.5f) {
  // Three corners give the square. The two zeros are the indices of the surface and the normal
  // passed to SetContent below.
  plHeightMapArea area;
  area.SetFromCorners(mlVector3D(x0, y0, z), mlVector3D(x1, y0, z), mlVector3D(x0, y1, z), true, true, false,
                      material, 0, 0);
  plHeightMapSurface surface;
  // The points run from +x round to +y, so their plane is level, matching the upward normals.
  surface.SetFromPoints(mlVector3D(0, 0, z), mlVector3D(1, 0, z), mlVector3D(0, 1, z));
  const mlVector3D normals[2] = {mlVectorZ, mlVectorZ};
  HeightMap()->SetContent(-300.0f, snapUp, &area, 1, &surface, 1, normals, 2, 4.0f, 4);
}
