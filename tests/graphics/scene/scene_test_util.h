#pragma once
// Shared set-up of the scene-graph tests: the factory with the library's
// classes, and helpers that write and read trees through the serialiser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "platform/hostfs/pf_hostfs.h"

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    qlSceneManager::SetDefaultOptimisations(0);
    qlSceneNodeSerialisationState::fatalErrorOnUnknownNodeTypes = false;
  }
  void TearDown() override {
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
    qlSceneManager::SetDefaultOptimisations(0);
  }
};

// A fresh data root per test whose game folder \\Z8_DEMO\\ receives the files.
class FileSceneTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    char pattern[] = "/tmp/z8_scene_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_root = pattern;
    m_oldRoot = pfDataRoot();
    pfSetDataRoot(m_root.c_str());
    mkdir((m_root + "/Z8_DEMO").c_str(), 0755);
    bqDirectory::ResetForTesting();
    bqDirectory::SetRoot("\\Z8_DEMO\\");
    g_zorUseFinalMedia = false;
    bqSetFileSources(2);
  }
  void TearDown() override {
    pfSetDataRoot(m_oldRoot.c_str());
    std::system(("rm -rf " + m_root).c_str());
    SceneTest::TearDown();
  }
  void WriteFile(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen((m_root + "/Z8_DEMO/" + name).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string m_root;
  std::string m_oldRoot;
};

inline std::string WriteBinary(qlSceneNode& node) {
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    node.Serialise(s);
  }
  return out.Bytes();
}

inline std::string WriteText(qlSceneNode& node) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    node.Serialise(s);
  }
  return out.Text();
}

inline qlSceneNode* ReadBinary(const std::string& bytes) {
  bqBinaryMemoryInputStream in(bytes.data(), static_cast<int>(bytes.size()));
  return qlLoadSceneNodeFromStream(in);
}

inline qlSceneNode* ReadText(const std::string& text) {
  bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
  return qlLoadSceneNodeFromStream(in);
}

inline void ExpectVectorNear(const mlVector3D& a, const mlVector3D& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}
