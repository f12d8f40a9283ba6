#pragma once
// A small track for the occlusion and track-model tests: square sectors of
// 20 m along +x from the origin, the scene-node factory started, and the
// globals the occlusion system changes put back afterwards.
#include <gtest/gtest.h>

#include <string>

#include "graphics/ps2/QL_StaticSceneNodeGroup.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "race/RE_TrackSector.h"
#include "racerender/RE_TrackOcclusion.h"
#include "z8_restore.h"

class TrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    restore(reTrackOcclusionManager::s_pregeneratedOcclusionEnabled)(
        qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull)(reTrackSectorManager::s_disableOcclusion)(
        qlSceneNodeSerialisationState::fatalErrorOnUnknownNodeTypes);
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
  }
  void TearDown() override {
    reTrackOcclusionMasterDatabase::DeleteAllInstances();
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }

  // count sectors in a row, each x in [20 i, 20 i + 20], y in [-10, 10].
  static void AddRow(reTrackSectorManager& m, int count, float y = 0.0f) {
    for (int i = 0; i < count; ++i) {
      reTrackSector* s = new reTrackSector;
      const float x0 = 20.0f * float(i), x1 = x0 + 20.0f;
      s->m_vertices[0] = mlVector2D(x0, y - 10.0f);
      s->m_vertices[1] = mlVector2D(x1, y - 10.0f);
      s->m_vertices[2] = mlVector2D(x1, y + 10.0f);
      s->m_vertices[3] = mlVector2D(x0, y + 10.0f);
      s->CalculateNormals();
      m.AddTrackSector(s);
    }
  }
  static qlSceneNode* Child(qlSceneNode* parent, const char* name) {
    qlSceneNode* n = new qlSceneNode;
    n->SetName(name);
    n->SetParent(parent, c_qlSceneNodeInsertTail);
    return n;
  }
  static bool Shown(const qlSceneNode* n) { return n->HasAttributes(qlSceneNodeAttribute_Visible); }
  static bool TreeShown(const qlSceneNode* n) {
    return n->HasAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  }
  // The node's block written and read back, as a scene file carries it.
  template <typename T>
  static T* RoundTrip(T& node, bool binary) {
    bool ok = false;
    const std::string bytes = qlSceneFileWrite(node, binary, &ok);
    EXPECT_TRUE(ok);
    bool wasBinary = !binary;
    qlSceneNode* read = qlSceneFileRead(bytes, &wasBinary);
    EXPECT_EQ(wasBinary, binary);
    T* typed = dynamic_cast<T*>(read);
    EXPECT_NE(typed, nullptr);
    if (!typed) delete read;
    return typed;
  }

  z8Restore restore;
};
