/*
 * Checks how an effect group is written and read, culled, rendered and bounded, using a tiny Spark
 * effect in place of real ones. Each Spark notes its cull and render calls in a log that the
 * fixture owns and that is reached through a global pointer, so a test can compare the exact calls
 * and their order. The size given to a Spark serves as its identity in the log, as the data that
 * must survive a file and as its position for the bounds. A factory has to be registered before a
 * file's Spark blocks can become effects again, and only the file test registers it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/BQ_Serialiser.h"
#include "graphics/ps2/QLX_EffectGroup.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "partition_test_util.h"

namespace {

// Points at the running fixture's log between SetUp and TearDown and is null otherwise, which is
// why Spark tests it before each write.
std::vector<std::string>* g_effectLog = nullptr;

class Spark : public qlxEffectBase {
 public:
  // Same text as the name in the fixture's factory, which ties a block in the file to MakeSpark.
  zorString GetTypeName() const override { return "Spark"; }
  void SerialiseData(bqSerialiser& s) override {
    s.TextFormatting("size: ");
    s.Serialise(size);
    s.TextNewLine();
  }
  void CloneData(qlxEffectBase& target) const override { static_cast<Spark&>(target).size = size; }
  void Render(const mlMatrix3x4& camera) override {
    // The size is cut to an int, so size 2 logs as "render 2", with " root" added while
    // s_isRootLevel is set.
    if (g_effectLog) g_effectLog->push_back("render " + std::to_string(int(size)) + (s_isRootLevel ? " root" : ""));
  }
  void CullStep() override {
    if (g_effectLog) g_effectLog->push_back("cull " + std::to_string(int(size)));
  }
  bool IsWorldSpace() const override { return world; }
  // A sphere of radius 1 centred at x = size, so the bounds of several Sparks can be worked out by
  // hand.
  qlBoundingVolume GetBoundingVolume() const override { return qlBoundingVolume(mlVector3D(size, 0, 0), 1.0f); }
  float size = 0.0f;
  bool world = false;
};

qlxEffectBase* MakeSpark() { return new Spark; }

// Hands back the new Spark so that a test can still disable it after it has joined the group.
Spark* AddSpark(qlxEffectGroup* g, float size, bool world = false) {
  Spark* s = new Spark;
  s->size = size;
  s->world = world;
  g->AddEffect(s);
  return s;
}

class EffectGroupTest : public PartitionTest {
 protected:
  void SetUp() override {
    PartitionTest::SetUp();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    qlSceneManager::SetDefaultOptimisations(0);
    g_effectLog = &effectLog;
  }
  void TearDown() override {
    g_effectLog = nullptr;
    // Runs for tests that never added the factory too, so removing an unregistered one has to be
    // harmless. The factory is a fixture member passed by address and must leave the manager
    // before the fixture goes.
    qlxEffectManager::RemoveFactory(&spark);
    qlNameRegistry::Shutdown();
    PartitionTest::TearDown();
  }
  qlxEffectFactory spark = {"Spark", &MakeSpark, nullptr};
  std::vector<std::string> effectLog;
};

TEST_F(EffectGroupTest, FileBlocksOfUnknownEffectsAreSkippedAndReadingGoesOn) {
  qlxEffectManager::AddFactory(&spark);
  qlSceneNode root;
  root.SetName("root");
  qlxEffectGroup* group = new qlxEffectGroup;
  group->SetName("fx");
  group->SetPosition(mlVector3D(1, 2, 3));
  group->SetParent(&root, c_qlSceneNodeInsertTail);
  AddSpark(group, 4);
  AddSpark(group, 7);
  qlSceneNode* under = new qlSceneNode;
  under->SetName("under");
  under->SetParent(group, c_qlSceneNodeInsertTail);
  qlSceneNode* after = new qlSceneNode;
  after->SetName("after");
  after->SetParent(&root, c_qlSceneNodeInsertTail);
  bool ok = false;
  const std::string text = qlSceneFileWrite(root, false, &ok);
  ASSERT_TRUE(ok);
  // Written without children; the children are back afterwards.
  EXPECT_EQ(text.find("under"), std::string::npos);
  EXPECT_EQ(group->GetFirstChild(), under);
  ASSERT_NE(text.find("effect count: 2"), std::string::npos);
  std::string more = text;
  // 15 is the length of "effect count: 2". Only the number changes, so the file promises nine
  // effects but still holds two blocks.
  more.replace(more.find("effect count: 2"), 15, "effect count: 9");

  struct Case {
    const char* name;
    const std::string* file;
    bool registered;
    int effects;
  } const cases[] = {
      {"registered", &text, true, 2},
      {"unregistered", &text, false, 0},
      {"count above the blocks", &more, true, 2},
  };
  for (const Case& c : cases) {
    // Removing first gives each case a known start, whatever the one before it left registered.
    qlxEffectManager::RemoveFactory(&spark);
    if (c.registered) qlxEffectManager::AddFactory(&spark);
    bool binary = true;
    qlSceneNode* read = qlSceneFileRead(*c.file, &binary);
    ASSERT_NE(read, nullptr) << c.name;
    qlxEffectGroup* g = dynamic_cast<qlxEffectGroup*>(read->FindNode("fx"));
    ASSERT_NE(g, nullptr) << c.name;
    EXPECT_EQ(g->GetEffectCount(), c.effects) << c.name;
    // Size 7 belongs to the second Spark, so both blocks were read and in their order.
    if (c.effects == 2) EXPECT_EQ(static_cast<Spark*>(g->GetEffect(1))->size, 7.0f) << c.name;
    EXPECT_EQ(g->GetPosition(), mlVector3D(1, 2, 3)) << c.name;
    EXPECT_EQ(g->GetChildCount(), 0) << c.name;
    // This node is written behind the group, so finding it shows that reading resumed at the right
    // place after the effect blocks.
    EXPECT_NE(read->FindNode("after"), nullptr) << c.name;
    delete read;
  }
}

TEST_F(EffectGroupTest, DrawnOnlyWithBothAttributesAndKeepsItsOwn) {
  LogDevice device;
  struct Case {
    uint32_t attributes;
    bool drawn;
  } const cases[] = {{0x3, true}, {0x1, false}, {0x2, false}};
  for (const Case& c : cases) {
    qlxEffectGroup group;
    group.SetAttributes(c.attributes);
    AddSpark(&group, 1);
    // The disabled Spark must get no cull call, so "cull 2" never appears in the expected log.
    AddSpark(&group, 2)->m_disabled = true;
    effectLog.clear();
    Cull(group);
    EXPECT_EQ(group.GetAttributes(), c.attributes);
    // The group is listed as a single node however many effects it has. The later cases expect 0
    // after the first gave 1, so Cull has to start with empty lists.
    EXPECT_EQ(lists[0].nodes.size(), c.drawn ? 1u : 0u) << c.attributes;
    EXPECT_EQ(effectLog, c.drawn ? std::vector<std::string>{"cull 1"} : std::vector<std::string>{});
  }
}

TEST_F(EffectGroupTest, GroupSpaceEffectsFirstThenWorldSpaceOnesAndStatesRestored) {
  LogDevice device;
  // Set to 1 beforehand because rendering switches it to 0; otherwise a missing restore would go
  // unnoticed.
  device.states[24] = 1;
  qlSceneNode top;
  qlSceneNode middle;
  middle.SetParent(&top, 0);
  qlxEffectGroup* group = new qlxEffectGroup;  // two levels down: not at root level
  group->SetAttributes(0x3);
  group->SetParent(&middle, 0);
  // The world space Spark is added first yet expected last, so the order cannot come from
  // insertion.
  AddSpark(group, 1, true);
  AddSpark(group, 2);
  AddSpark(group, 3)->m_disabled = true;
  Cull(*group);
  // Both logs are emptied after culling, leaving only what Render itself does.
  device.log.clear();
  effectLog.clear();
  group->Render();
  EXPECT_EQ(effectLog, (std::vector<std::string>{"render 2", "render 1"}));
  const std::vector<std::string> start = {"state 24 0", "texture 0 none", "state 8 0", "state 4 2", "state 7 1"};
  // Guards the begin() + 5 below, which needs at least five entries.
  ASSERT_GT(device.log.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(device.log.begin(), device.log.begin() + 5), start);
  EXPECT_EQ(device.log.back(), "state 24 1");
  // The second pass draws in world space.
  EXPECT_NE(std::find(device.log.begin(), device.log.end(), "transform 5"), device.log.end());
  EXPECT_EQ(device.states[24], 1);
  // Detached before deletion so that middle, a local that outlives the group, keeps no pointer to
  // it.
  middle.RemoveChild(group);
  delete group;
}

TEST_F(EffectGroupTest, RootLevelAndBoundsFromEffects) {
  qlSceneNode scene;
  qlxEffectGroup* direct = new qlxEffectGroup;
  direct->SetParent(&scene, 0);
  qlxEffectGroup* moved = new qlxEffectGroup;
  moved->SetParent(&scene, 0);
  // The offset alone makes the difference: direct has the same parent but no position of its own.
  moved->SetPosition(mlVector3D(1, 0, 0));
  qlxEffectGroup* deep = new qlxEffectGroup;
  deep->SetParent(direct, 0);
  qlxEffectGroup alone;
  EXPECT_TRUE(direct->IsRootLevel());
  EXPECT_FALSE(moved->IsRootLevel());
  EXPECT_FALSE(deep->IsRootLevel());
  EXPECT_TRUE(alone.IsRootLevel());

  // 0x80000 fills a missing volume only; 0x8 always.
  AddSpark(&alone, 2);
  AddSpark(&alone, 6);
  qlSceneOptimiserInfo info;
  info.flags = 0x80000;
  alone.Optimise(info);
  // Spheres of radius 1 at x = 2 and x = 6 span 1 to 7, which gives centre 4 and radius 3.
  EXPECT_EQ(alone.GetBoundingVolume().GetSphereCentre().x, 4.0f);
  EXPECT_NEAR(alone.GetBoundingVolume().GetSphereRadius(), 3.0f, 0.01f);
  alone.SetBoundingVolume(qlBoundingVolume(mlVector3D(0, 0, 0), 0.5f));
  alone.Optimise(info);
  EXPECT_EQ(alone.GetBoundingVolume().GetSphereRadius(), 0.5f);
  info.flags = 0x8;
  alone.Optimise(info);
  EXPECT_NEAR(alone.GetBoundingVolume().GetSphereRadius(), 3.0f, 0.01f);
}

}  // namespace
