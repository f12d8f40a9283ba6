/*
 * Checks a group node that culls its whole tree in one go and enters a display list as a single
 * entry. Culling takes one of three ways: over a flat array of spheres, by walking the tree, or,
 * with the group feature switched off, like any other node. The first two collect surviving nodes
 * in the group's output, which the group draws itself under its own matrix. The array cull is also
 * compared with a simple reference that takes one plane at a time, and further tests cover
 * validation messages and a capacity that is too small.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "graphics/ps2/QL_StaticSceneNodeGroup.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_SceneNodeInstance.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_Validation.h"
#include "partition_test_util.h"
#include "tests/z8_fatal.h"

namespace {

qlSceneNode* Sphere(qlSceneNode* parent, const char* name, const mlVector3D& centre, float radius) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  // Replaces all attributes, so the node has exactly these two. It gets no transform, so the
  // centre is given directly in the group's space.
  n->SetAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  n->SetBoundingVolume(qlBoundingVolume(centre, radius));
  n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

// A group as the track uses it: not itself drawn, its tree traversed.
qlStaticSceneNodeGroup* Group(int capacity) {
  qlStaticSceneNodeGroup* g = new qlStaticSceneNodeGroup(capacity);
  // The fatal error test looks for this name in the message.
  g->SetName("track");
  g->SetAttributes(qlSceneNodeAttribute_VisibleTree);
  return g;
}

class StaticGroupTest : public PartitionTest {
 protected:
  void TearDown() override {
    // The switch is static and outlives a test. Left on, it would send later tests down the array
    // path when they mean to walk the tree.
    qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull = false;
    PartitionTest::TearDown();
  }
};

// Clip status of each descendant under the array method.
TEST_F(StaticGroupTest, ArrayMethodKeepsClipsOrDropsEachSphere) {
  // The near plane is at 1 and the far one at 100. A sphere at z = 1.5 with radius 1 lies only 0.5
  // inside near, so it is kept and clipped; at z = 150 it is 50 past far, more than its radius, so
  // it is dropped.
  struct Case {
    const char* name;
    mlVector3D centre;
    float radius;
    int status;  // -1: dropped
  } const cases[] = {
      {"inside", mlVector3D(0, 0, 50), 1, 0},
      {"across the left guard band", mlVector3D(-60, 0, 50), 20, 0x20},
      {"across the top guard band", mlVector3D(0, 60, 50), 20, 0x20},
      {"across near", mlVector3D(0, 0, 1.5f), 1, 0x20},
      {"across far", mlVector3D(0, 0, 99.5f), 1, 0x20},
      {"beyond the left side", mlVector3D(-80, 0, 50), 1, -1},
      {"beyond the bottom side", mlVector3D(0, -80, 50), 1, -1},
      {"beyond far", mlVector3D(0, 0, 150), 1, -1},
      {"behind the camera", mlVector3D(0, 0, -5), 1, -1},
  };
  qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull = true;
  for (const Case& c : cases) {
    qlStaticSceneNodeGroup* group = Group(8);
    qlSceneNode* node = Sphere(group, c.name, c.centre, c.radius);
    Cull(*group);
    // The array data was not built beforehand: the first cull makes it.
    ASSERT_NE(group->GetFastCullData(), nullptr) << c.name;
    if (c.status < 0) {
      EXPECT_EQ(group->GetOutputCount(), 0) << c.name;
    } else {
      ASSERT_EQ(group->GetOutputCount(), 1) << c.name;
      EXPECT_EQ(group->GetOutput(0).node, node) << c.name;
      EXPECT_EQ(group->GetOutput(0).clipStatus, uint32_t(c.status)) << c.name;
    }
    // The group enters list 0 once, as itself.
    ASSERT_EQ(lists[0].nodes.size(), 1u) << c.name;
    // This holds for the dropped cases too: a group with an empty output still enters the list.
    EXPECT_EQ(lists[0].nodes[0], group);
    EXPECT_EQ(lists[0].flags[0], 0x3Fu);
    delete group;
  }
}

TEST_F(StaticGroupTest, FastCullDataRoundsToEightAndMarksDrawableNodes) {
  qlStaticSceneNodeGroup* group = Group(16);
  std::vector<qlSceneNode*> nodes;
  // Nested so that traversal order matters: node 1 is below node 0.
  nodes.push_back(Sphere(group, "n0", mlVector3D(0, 0, 10), 1));
  nodes.push_back(Sphere(nodes[0], "n1", mlVector3D(0, 0, 11), 1));
  for (int i = 2; i < 13; ++i) nodes.push_back(Sphere(group, "n", mlVector3D(float(i), 0, 10), 1));
  nodes[4]->RemoveAttributes(qlSceneNodeAttribute_Visible);                 // not drawn
  nodes[5]->SetBoundingVolume(qlSharedBoundingVolumeZero);                  // contains nothing
  nodes[6]->SetBoundingVolume(qlSharedBoundingVolumeInfinite);              // no volume: kept
  EXPECT_EQ(GetNodeDescendentCount(group), 13);
  // Builds the array data without culling. Nodes are stored parent first, then its children, then
  // the next sibling, which puts n1 at index 1.
  qlSceneOptimiser::OptimiseTree(group, 0x4000000);
  const qlFastCullData* d = group->GetFastCullData();
  ASSERT_NE(d, nullptr);
  // The 13 nodes are padded to the next multiple of 8, so that the cull can take them in whole
  // groups of eight.
  EXPECT_EQ(d->count, 16);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(d->nodes[i], nodes[size_t(i)]) << i;
  EXPECT_EQ(d->spheres[1].z, 11.0f);
  // The highest bit is the first node. Nodes 4 and 5 are bits 0x08 and 0x04, so 0xFF becomes 0xF3.
  EXPECT_EQ(d->visibilityBits[0], 0xF3);  // 1111 0011: nodes 4 and 5 clear
  EXPECT_EQ(d->visibilityBits[1], 0xF8);  // 1111 1000: the three padding bits clear
  // Without an override the group hands out its own bits; a derived class can supply others, as
  // the next test does.
  EXPECT_EQ(group->GetVisibilityBitArray(), d->visibilityBits);
  delete group;
}

// An occlusion system's own bit array: a zero byte skips its eight nodes.
class OccludedGroup : public qlStaticSceneNodeGroup {
 public:
  OccludedGroup() : qlStaticSceneNodeGroup(16) {
    SetAttributes(qlSceneNodeAttribute_VisibleTree);
  }
  uint8_t* GetVisibilityBitArray() override { return bits; }
  // One bit per node, highest first: the zero byte hides nodes 0 to 7, and 0x81 leaves only nodes
  // 8 and 15. All sixteen spheres are in view, so the bits alone decide.
  uint8_t bits[2] = {0x00, 0x81};
};

TEST_F(StaticGroupTest, ZeroVisibilityByteSkipsEightNodesInView) {
  qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull = true;
  OccludedGroup* group = new OccludedGroup;
  std::vector<qlSceneNode*> nodes;
  for (int i = 0; i < 16; ++i) nodes.push_back(Sphere(group, "n", mlVector3D(float(i), 0, 50), 1));
  Cull(*group);
  ASSERT_EQ(group->GetOutputCount(), 2);
  EXPECT_EQ(group->GetOutput(0).node, nodes[8]);
  EXPECT_EQ(group->GetOutput(1).node, nodes[15]);
  delete group;
}

// The reference: every plane taken one at a time from a list with its type.
int ReferenceCull(std::vector<qlFastCullOutputNode>* out, int n, qlSceneNode* const* nodes,
                  const qlFastCullNodeBoundingSphere* spheres, const qlFastCullFrustum& f, const uint8_t* bits) {
  // Two bits for each of the 12 planes. Types 2 and 3 can drop a sphere, type 3 can also mark it
  // as clipped, and the other types do neither.
  const uint32_t mask = qlFastCullPlaneMask();
  for (int i = 0; i < n; ++i) {
    if (!(bits[i / 8] & (0x80 >> (i % 8)))) continue;
    const float vx = spheres[i].x - f.cameraPosition[0], vy = spheres[i].y - f.cameraPosition[1],
                vz = spheres[i].z - f.cameraPosition[2], r = spheres[i].radius;
    bool dropped = false, clipped = false;
    for (int p = 0; p < 12; ++p) {
      const uint32_t type = (mask >> (2 * p)) & 3;
      float x, y, z, offset;
      qlFastCullGetPlane(f, p, &x, &y, &z, &offset);
      // Results are compared exactly, and float rounding depends on the order of the sums. Adding
      // the products in another order could change the outcome for a sphere that just touches a
      // plane.
      float value = vx * x;
      value += vy * y;
      value += vz * z;
      // Planes 0 to 8 pass through the camera position, which is already subtracted, so only the
      // last three need an offset.
      if (p >= 9) value += offset;
      // With radius 5, a value of -5.1 drops the sphere, while -5 just touches and keeps it.
      // Values from -5 up to and including 5 count as clipped by the next test, and only above 5
      // is it fully inside.
      if ((type & 2) && value < -r) dropped = true;
      if (type == 3 && !(value > r)) clipped = true;
    }
    // Appends to the vector and returns its whole size, so the caller must pass an empty one.
    if (!dropped) out->push_back({nodes[i], clipped ? 0x20u : 0u});
  }
  return int(out->size());
}

TEST_F(StaticGroupTest, ArrayCullMatchesScalarReferenceOverSeededSpheres) {
  // Must stay a multiple of 8, because the bit array gets n / 8 bytes and a remainder would have
  // none.
  constexpr int n = 1000;
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> coordinate(-120.0f, 120.0f), size(0.1f, 15.0f);
  std::vector<qlSceneNode> storage(n);
  std::vector<qlSceneNode*> nodes(n);
  std::vector<qlFastCullNodeBoundingSphere> spheres(n);
  std::vector<uint8_t> bits(n / 8);
  for (int i = 0; i < n; ++i) {
    nodes[size_t(i)] = &storage[size_t(i)];
    // Values in braces are evaluated from left to right, so the random numbers are drawn in a
    // fixed order. The added 60 moves most spheres ahead of the camera, with z from -60 to 180.
    spheres[size_t(i)] = {coordinate(random), coordinate(random), coordinate(random) + 60.0f, size(random)};
  }
  // About a quarter of the bytes are zero, so the skipping of eight nodes at once is exercised
  // along with mixed bytes.
  for (uint8_t& b : bits) b = (random() % 4 == 0) ? 0 : uint8_t(random());

  // A turned, moved group matrix and a narrower view.
  qlCameraSpaceFrustum frustum;
  SetFrustum(frustum);
  // 0.8 and 0.6 give a normal of length 1 (0.64 + 0.36), so a plane value is a true distance and
  // can be compared with a radius.
  frustum.m_horizontalC = 0.8f;
  frustum.m_horizontalS = 0.6f;
  frustum.m_pixelSize = 0.002f;
  mlTransform t(mlQuaternion(mlAxis_Y, 0.4f), mlVector3D(3.0f, -2.0f, 5.0f), 1.0f);
  qlFastCullFrustum planes;
  // The planes are moved into the group's space once, so the spheres can be tested as they are
  // stored, without transforming each of them.
  qlFastCullBuildFrustum(&planes, frustum, t.GetMatrix());

  std::vector<qlFastCullOutputNode> expected;
  ReferenceCull(&expected, n, nodes.data(), spheres.data(), planes, bits.data());
  // The vector lanes and the scalar loop, each against the reference.
  int count = 0, clipped = 0;
  for (auto cull : {&qlInternal_ApplyFrustumCullingToNodeArray, &qlInternal_ApplyFrustumCullingToNodeArrayScalar}) {
    // Sized for the case that every node survives, as the cull writes through a bare pointer and
    // returns how many entries it filled.
    std::vector<qlFastCullOutputNode> out(n);
    count = cull(out.data(), n, nodes.data(), spheres.data(), planes, bits.data());
    // Stops the test on a different count, since the loop below indexes the expected results with
    // it.
    ASSERT_EQ(count, int(expected.size()));
    clipped = 0;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(out[size_t(i)].node, expected[size_t(i)].node) << i;
      EXPECT_EQ(out[size_t(i)].clipStatus, expected[size_t(i)].clipStatus) << i;
      clipped += out[size_t(i)].clipStatus != 0;
    }
  }
  // The seed gives all three outcomes.
  EXPECT_GT(count, 20);
  EXPECT_LT(count, n / 2);
  EXPECT_GT(clipped, 0);
  EXPECT_LT(clipped, count);

  // The object-space planes measure what the camera-space ones do.
  const mlMatrix3x4& m = t.GetMatrix();
  for (int i = 0; i < 50; ++i) {
    const qlFastCullNodeBoundingSphere& s = spheres[size_t(i)];
    // The centre in camera space serves as the second way to measure. At z = 40 the near plane
    // must give 40 - 1 = 39 and the far plane 100 - 40 = 60, whichever space the sum is done in.
    const mlVector3D c = m.TransformPoint(mlVector3D(s.x, s.y, s.z));
    const mlVector3D v(s.x - planes.cameraPosition[0], s.y - planes.cameraPosition[1],
                       s.z - planes.cameraPosition[2]);
    float x, y, z, offset;
    qlFastCullGetPlane(planes, 0, &x, &y, &z, &offset);
    EXPECT_NEAR(v * mlVector3D(x, y, z), c.x * 0.8f + c.z * 0.6f, 1e-3f);
    qlFastCullGetPlane(planes, 9, &x, &y, &z, &offset);
    EXPECT_NEAR(v * mlVector3D(x, y, z) + offset, c.z - 1.0f, 1e-3f);
    qlFastCullGetPlane(planes, 10, &x, &y, &z, &offset);
    EXPECT_NEAR(v * mlVector3D(x, y, z) + offset, 100.0f - c.z, 1e-3f);
  }
}

TEST_F(StaticGroupTest, CullFastSendsNodesToOutputOrOwnListAndDrawsUnderGroupMatrix) {
  LogDevice device;
  std::vector<std::string> draws;
  // The array switch is off here, so this cull walks the tree.
  qlStaticSceneNodeGroup* group = Group(8);
  group->SetPosition(mlVector3D(0, 0, 10));  // the group's own matrix moves everything 10 ahead
  DrawNode* near = new DrawNode(group, "near", &draws);
  // List 0 is the group's own list, so this node goes to the output. Its centre at 40 lies at 50
  // for the camera once the group's 10 is added.
  near->SetBoundingVolume(qlBoundingVolume(mlVector3D(0, 0, 40), 1));
  DrawNode* sky = new DrawNode(group, "sky", &draws);
  sky->SetBoundingVolume(qlBoundingVolume(mlVector3D(0, 0, 40), 1));
  // A node with another list index than the group's is sent to that list directly and is missing
  // from the output.
  sky->SetDisplayListIndex(1);
  DrawNode* lost = new DrawNode(group, "lost", &draws);
  lost->SetBoundingVolume(qlBoundingVolume(mlVector3D(-500, 0, 40), 1));
  // An outside tree volume hides the node and everything below it.
  DrawNode* hidden = new DrawNode(group, "hidden", &draws);
  // At 510 for the camera the tree volume is far beyond the far plane at 100, so the child is not
  // visited, although it has no volume of its own set that would exclude it.
  hidden->SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(0, 0, 500), 1));
  new DrawNode(hidden, "below hidden", &draws);
  Cull(*group);
  ASSERT_EQ(group->GetOutputCount(), 1);
  EXPECT_EQ(group->GetOutput(0).node, near);
  EXPECT_EQ(group->GetGroupMatrix().GetTranslation().z, 10.0f);
  ASSERT_EQ(lists[1].nodes.size(), 1u);
  EXPECT_EQ(lists[1].nodes[0], sky);
  ASSERT_EQ(lists[0].nodes.size(), 1u);
  EXPECT_EQ(lists[0].nodes[0], group);

  // Only list 0 is rendered. It holds the group, which sets its matrix in slot 5 and then draws
  // its output; "sky" waits in list 1 and is not drawn.
  lists[0].Render();
  ASSERT_GE(device.log.size(), 2u);
  EXPECT_EQ(device.log[0], "transform 5");
  EXPECT_EQ(device.log[1].compare(0, 5, "clip "), 0);
  EXPECT_EQ(device.transforms[5].row[3].z, 10.0f);
  EXPECT_EQ(draws, std::vector<std::string>{"draw near"});
  delete group;
}

TEST_F(StaticGroupTest, SwitchedOffGroupCullsLikeAnyNode) {
  // Switched off, the group is neither collected into nor listed itself: its children enter list 0
  // directly in tree order. The one at 400 lies past the far plane and is dropped.
  qlPerformanceManager::SetSwitch(qlPerformanceSwitch_StaticSceneNodeGroupEnable, false);
  qlStaticSceneNodeGroup* group = Group(4);
  qlSceneNode* a = Sphere(group, "a", mlVector3D(0, 0, 40), 1);
  qlSceneNode* b = Sphere(group, "b", mlVector3D(0, 0, 40), 1);
  Sphere(group, "out", mlVector3D(0, 0, 400), 1);
  Cull(*group);
  EXPECT_EQ(group->GetOutputCount(), 0);
  EXPECT_EQ(lists[0].nodes, (std::vector<qlSceneNode*>{a, b}));
  delete group;
}

class CaptureErrors : public qlValidationErrorHandlerDefault {
 public:
  // Copies the text, so the reports can still be read after the validation call has returned.
  void HandleSceneError(const zorString& report) override { reports.push_back(std::string(report.c_str())); }
  std::vector<std::string> reports;
};

TEST_F(StaticGroupTest, ValidationReportsVisibleGroupTransformsAndInstances) {
  CaptureErrors errors;
  qlValidationManager::SetErrorHandler(&errors);
  qlStaticSceneNodeGroup* group = Group(8);
  Sphere(group, "plain", mlVector3D(0, 0, 0), 1);
  Sphere(group, "moved", mlVector3D(0, 0, 0), 1)->SetPosition(mlVector3D(1, 0, 0));
  // Having a transform is allowed as long as it is the identity, so this node must not add a
  // report.
  Sphere(group, "identity kept", mlVector3D(0, 0, 0), 1)->CreateTransform();
  qlSceneNodeInstance* instance = new qlSceneNodeInstance;
  instance->SetName("copy");
  instance->SetParent(group, c_qlSceneNodeInsertTail);
  qlSceneValidationInfo info(0);
  group->Validate(info);
  // Two reports for four children: the moved one and the instance. An assertion is used because
  // the lines below index into the reports.
  ASSERT_EQ(errors.reports.size(), 2u);
  EXPECT_NE(errors.reports[0].find("Static scene node group descendent has non-identity transform."),
            std::string::npos);
  EXPECT_NE(errors.reports[0].find("moved"), std::string::npos);
  EXPECT_NE(errors.reports[1].find("is of type qlSceneNodeInstance (or derived)."), std::string::npos);
  EXPECT_NE(errors.reports[1].find("copy"), std::string::npos);

  errors.reports.clear();
  qlStaticSceneNodeGroup* shown = Group(1);
  // Nodes made by the Group helper lack this attribute; a group that has it is reported even
  // without children.
  shown->AddAttributes(qlSceneNodeAttribute_Visible);
  shown->Validate(info);
  ASSERT_EQ(errors.reports.size(), 1u);
  EXPECT_NE(errors.reports[0].find("qlStaticSceneNodeGroup instance has attribute qlSceneNodeAttribute_Visible."),
            std::string::npos);
  // The manager holds a pointer to a handler on this stack, so it must be taken back before the
  // test returns.
  qlValidationManager::SetErrorHandler(nullptr);
  delete shown;
  delete group;
}

// Both ways of filling the group check the capacity: building the array stops at 5 nodes for 4
// places, and the tree walk when a third node does not fit into 2. The message gives the full
// number of descendants, so the needed capacity can be read from it.
TEST_F(StaticGroupTest, TooSmallCapacityIsFatalNamingGroupAndCounts) {
  // Building the array data.
  EXPECT_FATAL(
      {
        qlStaticSceneNodeGroup* group = Group(4);
        for (int i = 0; i < 5; ++i) Sphere(group, "n", mlVector3D(0, 0, 40), 1);
        qlSceneOptimiser::OptimiseTree(group, 0x4000000);
      },
      "\"track\".*capacity 4.*5 descendants");
  // Appending during the recursive cull.
  EXPECT_FATAL(
      {
        qlStaticSceneNodeGroup* group = Group(2);
        for (int i = 0; i < 3; ++i) Sphere(group, "n", mlVector3D(0, 0, 40), 1);
        Cull(*group);
      },
      "\"track\".*capacity 2.*3 descendants");
}

}  // namespace
