// The small display-list kinds (dispatcher, proxy, behaviour-only and the
// depth-sorted list) and the projector's frames and projections.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_BoundingVolume.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "racerender/RE_DisplayListKinds.h"
#include "racerender/RE_Projector.h"
#include "z8_restore.h"

namespace {

// Null outside a test. SetUp points it at the fixture's log, so the fake device, nodes, lists and
// hooks below all write into one sequence and a test can check order across them.
std::vector<std::string>* s_kindsLog = nullptr;

void KindsLog(const std::string& line) {
  if (s_kindsLog) s_kindsLog->push_back(line);
}

class KindsDevice : public qlRenderDeviceBase {
 public:
  // Records the switch instead of passing it to the base class, so a test sees the exact order of
  // option changes among the draws, as in "option 7 off".
  void SetRenderOption(qlRenderOption o, bool on) override {
    KindsLog("option " + std::to_string(int(o)) + (on ? " on" : " off"));
  }
};

// A node at camera depth z that logs its drawing.
class DepthNode : public qlSceneNode {
 public:
  // The bounding sphere has radius 1 and is centred on the z axis. The tests add nodes with an
  // identity matrix, so z alone sets the depth the sorted list compares.
  explicit DepthNode(const char* tag, float z = 0.0f) : m_tag(tag) {
    SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, z), 1.0f));
  }
  void Render() override { KindsLog(std::string("draw ") + m_tag); }
  std::string m_tag;
};

class RecordingList : public qlDisplayList {
 public:
  explicit RecordingList(const char* name) : m_name(name) {}
  void Clear() override {}
  // The cast is unchecked: every node that reaches a RecordingList must be a DepthNode.
  void Add(qlSceneNode& node, const mlMatrix3x4&, uint32_t) override {
    KindsLog(m_name + " " + static_cast<DepthNode&>(node).m_tag);
  }
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return 0; }
  std::string m_name;
};

class Hooks : public qlDisplayListRenderBehaviour {
 public:
  void PreRender() override { KindsLog("pre"); }
  void PostRender() override { KindsLog("post"); }
};

class KindsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The globals are handed to restore before the lines below and the tests overwrite them.
    restore(qlRenderDeviceBase::s_instance)(g_currentSceneDisplay)(
        qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_DisplayListRender]);
    qlRenderDeviceBase::s_instance = &device;
    qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_DisplayListRender] = true;
    s_kindsLog = &log;
  }
  // Runs before the fixture's members are destroyed, so a late KindsLog call finds null and drops
  // its line instead of writing to a dead vector.
  void TearDown() override { s_kindsLog = nullptr; }
  mlMatrix3x4 Identity() {
    mlMatrix3x4 m;
    m.SetIdentity();
    return m;
  }
  // Adds nodes at the depths; returns the drawn tags in order.
  std::vector<std::string> DrawSorted(reDisplayList_SortByBoundingSphere& list, const std::vector<float>& depths) {
    // Destroys the nodes of the previous call, so a list that is used again must be cleared before
    // it comes back here.
    nodes.clear();
    for (size_t i = 0; i < depths.size(); ++i) {
      nodes.emplace_back(new DepthNode("", depths[i]));
      // The tag is the node's place in the order of adding, so the result reads as a permutation
      // of the indices of depths.
      nodes.back()->m_tag = std::to_string(i);
      list.Add(*nodes.back(), Identity(), 0);
    }
    // Cleared after the adds and left alone after Render: callers go on to check the whole log,
    // option lines included.
    log.clear();
    list.Render();
    std::vector<std::string> drawn;
    for (const std::string& l : log)
      if (l.rfind("draw ", 0) == 0) drawn.push_back(l.substr(5));
    return drawn;
  }

  // Declared first and so destroyed last, after the device and the nodes.
  z8Restore restore;
  KindsDevice device;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<DepthNode>> nodes;
};

TEST_F(KindsTest, ADispatcherAddsToItsSlotsInOrderAndAProxyForwardsWhenSet) {
  qlSceneDisplay display;
  RecordingList slot0("slot0"), slot6("slot6"), other("other");
  display.SetDisplayList(0, &slot0);
  display.SetDisplayList(6, &slot6);
  // Slot 1 is filled but not named to the dispatcher, so a stray add would show up as "other n" in
  // the log.
  display.SetDisplayList(1, &other);
  g_currentSceneDisplay = &display;
  // The adds follow the order of the arguments, not of the slot numbers: 6, then 0. The -1 adds to
  // no list.
  reDisplayList_Dispatcher dispatcher(6, 0, -1);
  DepthNode node("n");
  dispatcher.Add(node, Identity(), 0);
  EXPECT_EQ((std::vector<std::string>{"slot6 n", "slot0 n"}), log);
  // The dispatcher counts no node of its own even after an add.
  EXPECT_EQ(0, dispatcher.GetNodeCount());
  log.clear();
  reDisplayList_Proxy proxy(nullptr);
  proxy.Add(node, Identity(), 0);  // dropped
  proxy.SetDestinationList(&other);
  proxy.Add(node, Identity(), 0);
  EXPECT_EQ((std::vector<std::string>{"other n"}), log);
}

TEST_F(KindsTest, ABehaviourOnlyListRunsItsHooksAndNothingWithoutThem) {
  reDisplayList_JustBehaviour list;
  list.Render();
  EXPECT_TRUE(log.empty());
  Hooks hooks;
  list.SetRenderBehaviour(&hooks);
  DepthNode node("n");
  // The node must leave no trace: the log below holds the two hooks and no "draw n".
  list.Add(node, Identity(), 0);
  list.Render();
  EXPECT_EQ((std::vector<std::string>{"pre", "post"}), log);
}

// In the first case nodes 0 and 5 (depths 1 and 100) are the fixed ends. The middle depths 5, 50,
// 2, 9 draw as 50, 9, 5, 2, which are nodes 2, 4, 1, 3.
TEST_F(KindsTest, TheSortedListDrawsFarFirstBetweenItsFixedEndsWithoutDepthWriting) {
  reDisplayList_SortByBoundingSphere list(0);
  // A capacity of 0 asks for the default of 256.
  EXPECT_EQ(256, list.GetCapacity());
  // Ends stay whatever their depth; the middle goes farthest first.
  EXPECT_EQ((std::vector<std::string>{"0", "2", "4", "1", "3", "5"}), DrawSorted(list, {1, 5, 50, 2, 9, 100}));
  EXPECT_EQ((std::vector<std::string>{"option 7 off", "draw 0", "draw 2", "draw 4", "draw 1", "draw 3", "draw 5",
                                      "option 7 on"}),
            log);
  list.Clear();
  // With three nodes the middle is a single one, so the order of adding stands although the last
  // is the farthest.
  EXPECT_EQ((std::vector<std::string>{"0", "1", "2"}), DrawSorted(list, {100, 1, 200}));
  struct {
    std::vector<float> depths;
  } fewer[] = {{{}}, {{5}}, {{5, 9}}};
  // With fewer than three nodes there is nothing between the ends and not even the ends draw, yet
  // option 7 is still switched off and on again.
  for (const auto& f : fewer) {
    list.Clear();
    EXPECT_TRUE(DrawSorted(list, f.depths).empty());
    EXPECT_EQ((std::vector<std::string>{"option 7 off", "option 7 on"}), log) << f.depths.size();
  }
  // With the performance switch off, Render does nothing at all: the option lines are missing too.
  qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_DisplayListRender] = false;
  list.Clear();
  EXPECT_TRUE(DrawSorted(list, {1, 2, 3}).empty());
  EXPECT_TRUE(log.empty());
}

TEST_F(KindsTest, PastItsCapacityTheSortedListCountsKeepsTheNewestLastAndDrawsWhatItHolds) {
  struct {
    int capacity, added, drawn;
  } cases[] = {{256, 300, 256}, {4, 10, 4}};
  for (const auto& c : cases) {
    reDisplayList_SortByBoundingSphere list(c.capacity);
    std::vector<float> depths(size_t(c.added), 1.0f);
    nodes.clear();
    // Adds by hand instead of through DrawSorted, because the count has to be read between adding
    // and rendering.
    for (int i = 0; i < c.added; ++i) {
      nodes.emplace_back(new DepthNode("", float(i)));
      nodes.back()->m_tag = std::to_string(i);
      list.Add(*nodes.back(), Identity(), 0);
    }
    // The count runs past the capacity while adding, 10 for a list of 4, and Render brings it down
    // to what the list holds.
    EXPECT_EQ(c.added, list.GetNodeCount());
    log.clear();
    list.Render();
    EXPECT_EQ(c.drawn, list.GetNodeCount());
    std::vector<std::string> drawn;
    for (const std::string& l : log)
      if (l.rfind("draw ", 0) == 0) drawn.push_back(l.substr(5));
    // Must stop the test on a mismatch, since front and back below need a list that is not empty.
    ASSERT_EQ(size_t(c.drawn), drawn.size()) << c.capacity;
    EXPECT_EQ("0", drawn.front());
    // The closing entry is the last node added, so a bracket still closes.
    EXPECT_EQ(std::to_string(c.added - 1), drawn.back()) << c.capacity;
  }
}

// ----------------------------------------------------------------- projector

mlVector4D Apply(const mlMatrix4x4& m, const mlVector3D& p) { return m.TransformVector(mlVector4D(p.x, p.y, p.z, 1.0f)); }

TEST(Projector, ASpotlightAtTheOriginIsTheAxisSwapAndTheDefaultRightAngledPerspective) {
  z8Restore restore;
  restore(g_ps2CurrentTanHalfFOV);
  // An arbitrary marker: building the projector's matrix must leave this global as it was, which
  // is checked before the reference projection is built.
  g_ps2CurrentTanHalfFOV = 0.123f;
  reProjector p;
  p.SetSpotlight(mlVector3D(0, 0, 0), mlVector3D(1, 0, 0), 1.5707964f);
  const mlMatrix4x4 m = p.CalculateWorldToProjectionSpace();
  EXPECT_EQ(0.123f, g_ps2CurrentTanHalfFOV);
  mlMatrix4x4 projection;
  qlMatrixUtil::SetProjectionMatrixPerspective(projection, 0.1f, 1000.0f, 1.0f, 1.5707964f);
  // Local +X (forward) is frustum depth; local +Y (left) is frustum -x; local +Z is frustum y.
  struct {
    mlVector3D world, frustum;
  } cases[] = {{{10, 0, 0}, {0, 0, 10}}, {{10, 3, 0}, {-3, 0, 10}}, {{5, 0, 2}, {0, 2, 5}}};
  // Compares all four components before any divide by w, so an error in w shows as well. World
  // (10, 3, 0) must land where the reference projection puts frustum point (-3, 0, 10).
  for (const auto& c : cases) {
    const mlVector4D got = Apply(m, c.world), want = Apply(projection, c.frustum);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(want[i], got[i], 1e-3f) << i;
  }
}

TEST(Projector, ASpotlightMapsItsPositionToTheOriginAndStaysOrthonormalAlongTheVertical) {
  reProjector p;
  const mlVector3D at(10.0f, -4.0f, 2.0f);
  p.SetSpotlight(at, mlVector3D(1, 0, 0), 0.5f);
  EXPECT_EQ(0.5f, p.GetFieldOfView());
  const mlVector4D origin = Apply(p.GetWorldToFrustum(), at);
  const mlVector4D ahead = Apply(p.GetWorldToFrustum(), at + mlVector3D(1, 0, 0));
  EXPECT_NEAR(0.0f, std::fabs(origin.x) + std::fabs(origin.y) + std::fabs(origin.z), 1e-5f);
  EXPECT_NEAR(1.0f, ahead.z, 1e-5f);
  EXPECT_NEAR(0.0f, ahead.x, 1e-5f);
  // Straight down and straight up are the hard cases: a frame built by crossing the direction with
  // the vertical axis would get a zero vector there, and normalising that gives NaN.
  for (const mlVector3D& down : {mlVector3D(0, 0, -1), mlVector3D(0, 0, 1)}) {
    p.SetSpotlight(at, down, 0.5f);
    const mlMatrix4x4& m = p.GetWorldToFrustum();
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(std::isnan(m[i][0]));
      for (int j = 0; j < 3; ++j) {
        // Dot product of columns i and j of the rotation part: 1 for a column with itself, 0 for
        // two different ones.
        const float dot = m[0][i] * m[0][j] + m[1][i] * m[1][j] + m[2][i] * m[2][j];
        EXPECT_NEAR(i == j ? 1.0f : 0.0f, dot, 1e-5f) << i << j;
      }
    }
    EXPECT_NEAR(1.0f, Apply(m, at + down).z, 1e-5f);
  }
}

TEST(Projector, AnOrthographicCameraGivesAParallelProjectionOfItsWidth) {
  qlScene scene;
  qlCamera camera;
  camera.SetParent(&scene, c_qlSceneNodeInsertTail);
  camera.SetPosition(mlVector3D(0, 0, 5));
  camera.SetProjectionType(1);
  camera.SetParallelFrustumWidth(40.0f);
  camera.SetClipRange(1.0f, 500.0f);
  // A parallel projection must not depend on this angle; the expected matrix below is built from
  // the clip range and the width of 40 alone.
  camera.SetFieldOfView(10.0f);
  reProjector p(camera);
  EXPECT_FALSE(p.IsPerspective());
  EXPECT_EQ(40.0f, p.GetParallelWidth());
  mlMatrix4x4 got, want;
  p.CalculateProjection(got);
  qlMatrixUtil::SetProjectionMatrixParallel(want, 1.0f, 500.0f, 1.0f, 40.0f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(want[r][c], got[r][c]);
  // The camera's position is the frustum origin.
  const mlVector4D o = Apply(p.GetWorldToFrustum(), mlVector3D(0, 0, 5));
  EXPECT_NEAR(0.0f, std::fabs(o.x) + std::fabs(o.y) + std::fabs(o.z), 1e-5f);
}

TEST(Projector, MakingAnEnvironmentCurrentMarksTheSourceChanged) {
  z8Restore restore;
  restore(g_shaderSourceChanges);
  auto& source = reShaderEnvironmentContextSource<reProjectiveTextureEnvironment>::Instance();
  EXPECT_STREQ("qlShaderContextSource<reProjectiveTextureEnvironment *>", source.GetName());
  const uint32_t bit = source.GetChangeBit();
  // A known bit in place of the source's own, so the exact comparison below also proves that no
  // other bit was raised.
  source.SetChangeBit(0x40);
  g_shaderSourceChanges = 0;
  reProjectiveTextureEnvironment env;
  EXPECT_TRUE(env.IsEnabled());
  reSetCurrentShaderEnvironment(&env);
  EXPECT_EQ(0x40u, g_shaderSourceChanges);
  EXPECT_EQ(&env, *source.GetValue());
  // The source is shared and outlives this test, so its own bit goes back, and the pointer to the
  // local env is cleared before env is destroyed.
  source.SetChangeBit(bit);
  source.SetEnvironment(nullptr);
}

}  // namespace
