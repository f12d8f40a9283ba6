// Skinned and morphing meshes: envelope weights, bone sets, deformation,
// hardware patches and the "MeshEnvelope" block; tween shape values, keys,
// hardware pairs and the "MeshVertexTween" block; vertex blends.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QL_AnimationDevice.h"
#include "graphics/assets/QL_MeshEnvelope.h"
#include "graphics/assets/QL_MeshVertexTween.h"
#include "graphics/scene/QL_Validation.h"
#include "mesh_test_util.h"
#include "tests/z8_fatal.h"

namespace {

// Records what the meshes ask of the extension; geometry counts its strip
// vertices.
struct RecordingExtension : qlAnimationDeviceExtension {
  // Logs one line per patch: its bone count, all its slots, the element's bones and the vertex
  // count, parted by bars. Unused slots show as -1 in the lines the tests expect.
  qlGeometrySet* CreateEnvelopeGeometry(qlVertexSet&, qlFaceSet& f, const qlGeometrySetInfo&,
                                        const qlMeshEnvelopePatchInfo& patch, const int* bones, int count) override {
    std::string bonesText;
    for (int i = 0; i < c_qlMeshEnvelopePatchSlots; ++i) bonesText += std::to_string(patch.bones[i]) + " ";
    std::string element;
    for (int i = 0; i < count; ++i) element += std::to_string(bones[i]) + " ";
    log.push_back("patch " + std::to_string(patch.boneCount) + ": " + bonesText + "| " + element + "| " +
                  std::to_string(patch.vertexCount));
    // Copied, so that tests can read the records after the call without relying on the caller's
    // array.
    records.push_back(std::vector<qlMeshEnvelopePatchVertex>(patch.vertices, patch.vertices + patch.vertexCount));
    qlGeometrySet* g = new CountingGeometrySet(f.GetVertexCount());
    // This reference is the one DeleteEnvelopeGeometry drops; the set is deleted when the count
    // reaches zero.
    ++g->m_referenceCount;
    return g;
  }
  void DeleteEnvelopeGeometry(qlGeometrySet* g) override {
    log.push_back("delete patch");
    if (--g->m_referenceCount == 0) delete g;
  }
  void RenderEnvelopeGeometry(qlGeometrySet*) override { log.push_back("draw patch"); }
  void LoadMatrixArray(const mlMatrix3x4* const*, int count) override {
    log.push_back("matrices " + std::to_string(count));
  }
  qlGeometrySet* CreateVertexTweenGeometry(qlVertexSet&, qlFaceSet& f, const qlGeometrySetInfo&,
                                           const qlMeshVertexTweenDeviceInfo& t) override {
    // The x of vertex 0 in both keys is enough to name a pair, because the Tween helper shifts key
    // k by 10 * k.
    pairs.push_back({t.basePositions[0].x, t.targetPositions[0].x});
    qlGeometrySet* g = new CountingGeometrySet(f.GetVertexCount());
    ++g->m_referenceCount;
    tweenSets.push_back(g);
    return g;
  }
  void DeleteVertexTweenGeometry(qlGeometrySet* g) override {
    log.push_back("delete tween");
    if (--g->m_referenceCount == 0) delete g;
  }
  void RenderVertexTweenGeometry(qlGeometrySet* g, float alpha) override {
    // A set is named by its place in creation order. The fraction is printed by std::to_string
    // with six decimals, so 0.25 reads "0.250000".
    for (size_t i = 0; i < tweenSets.size(); ++i)
      if (tweenSets[i] == g) log.push_back("tween " + std::to_string(i) + " at " + std::to_string(alpha));
  }
  std::vector<std::string> log;
  // One entry per patch in creation order, so an index here matches the patch lines while those
  // are the first in the log.
  std::vector<std::vector<qlMeshEnvelopePatchVertex>> records;
  std::vector<std::pair<float, float>> pairs;
  // Plain pointers that hold no reference; an entry dangles once its set has been deleted.
  std::vector<qlGeometrySet*> tweenSets;
};

// Set and cleared by the hooks below, so null means that no extension exists at the moment.
RecordingExtension* s_extension = nullptr;
int s_extensionsMade = 0;

class AnimatedMeshTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    // Saved after the base set-up and put back in TearDown, so the recording hooks last for one
    // test.
    savedHooks = g_qlAnimationDeviceHooks;
    g_qlAnimationDeviceHooks = {[]() -> qlAnimationDeviceExtension* {
                                  ++s_extensionsMade;
                                  return s_extension = new RecordingExtension;
                                },
                                [](qlAnimationDeviceExtension* e) {
                                  delete e;
                                  s_extension = nullptr;
                                }};
  }
  void TearDown() override {
    // A test's local meshes are destroyed before TearDown runs, so they still release their
    // extension through the recording hooks.
    g_qlAnimationDeviceHooks = savedHooks;
    // Tests switch these static flags off and leave them so; both are turned on again for the next
    // test.
    qlMeshEnvelope::s_hardwareAccelerationEnabled = true;
    qlMeshVertexTween::s_hardwareAccelerationEnabled = true;
    MeshTest::TearDown();
  }
  static std::vector<mlVector3D> Positions(qlVertexSet* set) {
    std::vector<mlVector3D> out;
    qlVertexIterator<mlVector3D> p;
    // The last index is inclusive: five vertices lock 0 to 4. Positions are copied out so that the
    // lock ends before returning.
    set->LockPosition(qlVertexSet::Read, 0, set->GetVertexCount() - 1, p);
    for (int i = 0; i < set->GetVertexCount(); ++i) out.push_back(p[i]);
    set->Unlock();
    return out;
  }
  // Writes the node's own data inside a block opened by hand, not a whole scene file. Read() must
  // be given the same block name.
  template <typename Node>
  static std::string Write(Node& node, const char* block) {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      s.BeginBlock(block);
      node.SerialiseData(s);
      s.EndBlock();
    }
    return out.Text();
  }
  template <typename Node>
  static void Read(Node& node, const char* block, const std::string& text) {
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    s.BeginBlock(block);
    node.SerialiseData(s);
    s.EndBlock();
  }
  qlAnimationDeviceHooks savedHooks = {};
};

// Builds a weight set from (bone, weight) pairs, at most four because the arrays hold four.
// Weights are stored as given: {0, 1} and {1, 3} become count 2, bones 0 and 1, weights 1 and 3,
// and dividing by their sum is left to the envelope.
qlMeshEnvelope::VertexWeightSet W(std::initializer_list<std::pair<int, float>> pairs) {
  qlMeshEnvelope::VertexWeightSet w = {0, {0, 0, 0, 0}, {0, 0, 0, 0}};
  for (const auto& p : pairs) {
    w.bones[w.count] = p.first;
    // The count moves on here and not in the line above, so a bone and its weight share an index.
    w.weights[w.count++] = p.second;
  }
  return w;
}

// ---------------------------------------------------------------- envelopes

// A strip of four quads along x; bone 0 at the origin, bone 1 at x = 2.
struct Arm {
  // The nodes are members while the envelope is on the heap, so the destructor has to delete the
  // one and unlink the others.
  qlSceneNode root, shoulder, elbow;
  qlMeshEnvelope* envelope = new qlMeshEnvelope;
  Arm(AnimatedMeshTest* t, qlVertexSet* set, const std::vector<qlMeshEnvelope::VertexWeightSet>& weights,
      const std::vector<uint16_t>& triangles) {
    shoulder.SetName("shoulder");
    elbow.SetName("elbow");
    // Placed before Prepare(), so the elbow is already at x = 2 when the envelope is made ready.
    elbow.SetPosition(mlVector3D(2, 0, 0));
    shoulder.SetParent(&root, c_qlSceneNodeInsertTail);
    elbow.SetParent(&shoulder, c_qlSceneNodeInsertTail);
    envelope->SetParent(&root, c_qlSceneNodeInsertTail);
    envelope->SetName("arm");
    envelope->SetVertexSet(set);
    envelope->CreateElement(new qlFaceSet(qlFaceSet::TriangleList, triangles.data(), int(triangles.size())),
                            qlMaterialDefault, nullptr);
    envelope->SetBones({"shoulder", "elbow"});
    envelope->SetWeights(weights);
    // Comes last, when the vertex set, faces, bones and weights are all in place.
    envelope->Prepare();
    (void)t;
  }
  ~Arm() {
    // The envelope leaves the tree first, then the nodes are unlinked from the leaf up, so no
    // member is still a child when the members are destroyed.
    delete envelope;
    elbow.SetParent(nullptr, 0);
    shoulder.SetParent(nullptr, 0);
  }
};

TEST_F(AnimatedMeshTest, EnvelopeSortsVerticesIntoBoneSetsAndDeformsThemAlike) {
  // Bone fields 0b11, 0b10, 0b01, none, 0b10: ordered none, 0b01, 0b10 x2, 0b11.
  qlVertexSet* set = Set({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
  // Sorting puts old vertices 3, 2, 1, 4, 0 in places 0 to 4. The face indices 0 1 2 2 3 4
  // therefore become 4 2 1 1 0 3, as checked below.
  Arm arm(this, set, {W({{0, 1.0f}, {1, 3.0f}}), W({{1, 1}}), W({{0, 2}}), W({}), W({{1, 1}})}, {0, 1, 2, 2, 3, 4});
  qlMeshEnvelope& e = *arm.envelope;
  ASSERT_EQ(4u, e.GetBoneSets().size());
  EXPECT_EQ(0, e.GetBoneSets()[0].boneCount);
  EXPECT_EQ(2, e.GetBoneSets()[2].vertexCount);
  EXPECT_EQ(2, e.GetBoneSets()[3].boneCount);
  EXPECT_EQ(0.25f, e.GetWeightSet(4).weights[0]);  // 1 and 3 normalised
  EXPECT_EQ(0.75f, e.GetWeightSet(4).weights[1]);
  EXPECT_EQ(1.0f, e.GetWeightSet(1).weights[0]);
  const std::vector<mlVector3D> sorted = Positions(e.GetVertexSet());
  EXPECT_EQ(3.0f, sorted[0].x);  // the unweighted vertex first
  EXPECT_EQ(0.0f, sorted[4].x);
  // The faces follow their vertices.
  EXPECT_EQ((std::vector<uint16_t>{4, 2, 1, 1, 0, 3}), Indices(*e.GetElement(0).GetFaceSet()));

  // Binds bone names to nodes, so it needs the finished tree and has to come before the first
  // Render().
  e.FindBones();
  arm.elbow.SetPosition(mlVector3D(2, 1, 0));  // lifts what follows the elbow by 1
  e.Render();
  const std::vector<mlVector3D> bySet = Positions(e.GetVertexSet());
  // Deforms the same vertex set a second time. Matching the first result shows that it starts from
  // the rest positions: working on the deformed ones would lift the elbow's vertices to 2.
  e.DeformByVertex();
  const std::vector<mlVector3D> byVertex = Positions(e.GetVertexSet());
  // In sorted order: no bone, shoulder alone, two on the elbow alone, then the mixed vertex with
  // 0.75 of the elbow's lift of 1.
  const float expectedY[5] = {0.0f, 0.0f, 1.0f, 1.0f, 0.75f};
  for (int v = 0; v < 5; ++v) {
    EXPECT_FLOAT_EQ(expectedY[v], bySet[size_t(v)].y) << v;
    // Compared exactly, not within a tolerance: both ways of deforming must give the same floats.
    EXPECT_EQ(bySet[size_t(v)].y, byVertex[size_t(v)].y) << v;
    EXPECT_EQ(sorted[size_t(v)].x, bySet[size_t(v)].x) << v;
  }
}

TEST_F(AnimatedMeshTest, EnvelopeWithAFacePastItsVerticesIsRefusedBeforeTheSort) {
  // The weights reorder the vertices, so the sort remaps every face index.
  const std::vector<qlMeshEnvelope::VertexWeightSet> weights = {W({{1, 1}}), W({{0, 1}}), W({})};
  // Index 200 with three vertices would look past the end of the remapping, so the mesh is refused
  // while Arm is being built.
  EXPECT_FATAL(Arm(this, Set({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), weights, {0, 1, 200}),
               "mesh \"arm\" has an index at or above the vertex count");
  // The same weights with sound faces. The bone fields are 0b10, 0b01 and none, so the vertices
  // are reversed and 0 1 2 becomes 2 1 0.
  Arm sound(this, Set({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), weights, {0, 1, 2});
  EXPECT_EQ((std::vector<uint16_t>{2, 1, 0}), Indices(*sound.envelope->GetElement(0).GetFaceSet()));
}

TEST_F(AnimatedMeshTest, EnvelopeBoneFieldsCompareSigned) {
  const int a[2] = {1, 2}, b[2] = {0, 1}, top[1] = {31};
  // Bit n stands for bone n: bones 1 and 2 give 2 + 4 = 6.
  EXPECT_EQ(0x6u, EncodeBoneField(a, 2));
  EXPECT_TRUE(BoneFieldLessThan(EncodeBoneField(b, 2), EncodeBoneField(a, 2)));
  // Bone 31 sets the sign bit, so its field is negative and sorts ahead of 3, the field of bones 0
  // and 1.
  EXPECT_TRUE(BoneFieldLessThan(EncodeBoneField(top, 1), EncodeBoneField(b, 2)));
}

TEST_F(AnimatedMeshTest, EnvelopeBuildsOnePatchPerBoneCombination) {
  // Triangle 0 uses bones {1, 2}; triangle 1 {1, 2, 3}; triangle 2 seven bones.
  std::vector<mlVector3D> p;
  for (int i = 0; i < 9; ++i) p.emplace_back(float(i), float(i % 2), 0.0f);
  qlVertexSet* set = Set(p);
  qlMeshEnvelope* e = new qlMeshEnvelope;
  e->SetVertexSet(set);
  // Vertex 2 already has bones 1 and 2, so the first triangle needs two bones; the second adds
  // vertex 3 on bone 3. The third joins four, two and one bones from its corners into seven.
  const std::vector<uint16_t> triangles = {0, 1, 2, 0, 2, 3, 4, 5, 6};
  e->CreateElement(new qlFaceSet(qlFaceSet::TriangleList, triangles.data(), 9), qlMaterialDefault, nullptr);
  std::vector<zorString> names;
  for (int i = 0; i < 10; ++i) names.push_back(zorString("b") + char('0' + i));
  e->SetBones(names);
  e->SetWeights({W({{1, 1}}), W({{2, 1}}), W({{1, 1}, {2, 1}}), W({{3, 1}}), W({{9, 1}, {8, 1}, {7, 1}, {6, 1}}),
                 W({{5, 1}, {4, 1}}), W({{0, 1}}), W({{1, 1}}), W({{1, 1}})});
  e->Prepare();
  // The extension exists before Optimise(), which needs it to create the patches.
  ASSERT_NE(nullptr, s_extension);
  qlSceneOptimiserInfo info;
  info.flags = qlMeshOptimise_CompileGeometry;
  e->Optimise(info);
  ASSERT_NE(nullptr, e->GetPatches());
  EXPECT_EQ(nullptr, e->GetVertexSet()) << "only the hardware path remains";
  ASSERT_EQ(3u, s_extension->log.size());
  // In lexicographic order of bone sets: {0, 4, 5, 6, 7, 8, 9} keeps its five lowest.
  EXPECT_EQ("patch 5: 0 4 5 6 7 -1 -1 -1 | 0 1 2 3 4 5 6 7 8 9 ", s_extension->log[0].substr(0, s_extension->log[0].rfind('|')));
  EXPECT_EQ("patch 2: 1 2 -1 -1 -1 -1 -1 -1 | 0 1 2 3 4 5 6 7 8 9 ", s_extension->log[1].substr(0, s_extension->log[1].rfind('|')));
  EXPECT_EQ("patch 3: 1 2 3 -1 -1 -1 -1 -1 | 0 1 2 3 4 5 6 7 8 9 ", s_extension->log[2].substr(0, s_extension->log[2].rfind('|')));
  for (const std::vector<qlMeshEnvelopePatchVertex>& patch : s_extension->records) EXPECT_LE(3u, patch.size());
  // Each record puts its weights in the slots of its bones.
  const qlMeshEnvelopePatchVertex* both = nullptr;
  // The sort has renumbered the vertices, so the one on bones 1 and 2 is found by its weights, not
  // by its old index 2. Vertex 5 of the input also has two bones, but neither is bone 1.
  for (const qlMeshEnvelopePatchVertex& r : s_extension->records[2])
    if (e->GetWeightSet(r.vertexIndex).count == 2 && e->GetWeightSet(r.vertexIndex).bones[0] == 1) both = &r;
  ASSERT_NE(nullptr, both);
  // The patch's slots are bones 1, 2 and 3. Equal weights of 1 and 1 normalise to 0.5 each, and
  // the slot of bone 3, which the vertex does not use, holds 0.
  EXPECT_EQ(0.5f, both->weights[0]);
  EXPECT_EQ(0.5f, both->weights[1]);
  EXPECT_EQ(0.0f, both->weights[2]);

  e->Render();
  // Entries 0 to 2 are the patches' creation. One upload of the ten matrices serves the three
  // patches, which puts the last draw at entry 6.
  EXPECT_EQ("matrices 10", s_extension->log[3]);
  EXPECT_EQ("draw patch", s_extension->log[6]);
  delete e;
  EXPECT_EQ(nullptr, s_extension) << "the last envelope deletes the extension";
}

TEST_F(AnimatedMeshTest, EnvelopePatchesHoldAtMostAThousandStripVertices) {
  // 1200 vertices on one bone: one combination, split at strip boundaries.
  std::vector<mlVector3D> p;
  // A strip list starts each strip with its length, so 1200 comes before the indices.
  std::vector<uint16_t> strip = {1200};
  for (int v = 0; v < 1200; ++v) {
    p.emplace_back(float(v / 2), float(v % 2), 0.0f);
    strip.push_back(uint16_t(v));
  }
  qlMeshEnvelope e;
  e.SetVertexSet(Set(p));
  e.CreateElement(new qlFaceSet(qlFaceSet::TriangleStrips, strip.data(), int(strip.size())), qlMaterialDefault,
                  nullptr);
  e.SetBones({"only"});
  e.SetWeights(std::vector<qlMeshEnvelope::VertexWeightSet>(1200, W({{0, 1}})));
  e.Prepare();
  qlSceneOptimiserInfo info;
  info.flags = qlMeshOptimise_CompileGeometry;
  e.Optimise(info);
  ASSERT_NE(nullptr, e.GetPatches());
  const std::vector<qlMeshEnvelopePatch>& patches = (*e.GetPatches())[0].patches;
  // One bone gives one combination, so a second patch can come from the vertex limit alone: 1200
  // does not fit in 1000.
  ASSERT_LE(2u, patches.size());
  int records = 0;
  for (const qlMeshEnvelopePatch& patch : patches) {
    EXPECT_LE(patch.vertexCount, 1000);
    EXPECT_EQ(1, patch.boneCount);
    records += patch.vertexCount;
  }
  // A lower bound and not an exact sum, since pieces of one strip may repeat vertices where it was
  // cut.
  EXPECT_LE(1200, records) << "every strip vertex is in a patch";
}

TEST_F(AnimatedMeshTest, EnvelopeElementOfMoreThanTwelveBonesStaysOnTheMainProcessor) {
  std::vector<mlVector3D> p;
  std::vector<qlMeshEnvelope::VertexWeightSet> w;
  std::vector<uint16_t> triangles;
  std::vector<zorString> names;
  // Triangle i uses vertices 3i to 3i + 2, all on bone i; triangle 4 has 12, 13 and 14. No
  // triangle needs more than one bone, so it is the element's total of 13 that rules out patches.
  for (int i = 0; i < 13; ++i) {
    names.push_back(zorString("b") + char('a' + i));
    for (int k = 0; k < 3; ++k) {
      p.emplace_back(float(i), float(k), 0.0f);
      w.push_back(W({{i, 1}}));
      triangles.push_back(uint16_t(3 * i + k));
    }
  }
  qlVertexSet* set = Set(p);
  qlMeshEnvelope e;
  e.SetVertexSet(set);
  e.CreateElement(new qlFaceSet(qlFaceSet::TriangleList, triangles.data(), int(triangles.size())), qlMaterialDefault,
                  nullptr);
  e.SetBones(names);
  e.SetWeights(w);
  e.Prepare();
  qlSceneOptimiserInfo info;
  info.flags = qlMeshOptimise_CompileGeometry;
  e.Optimise(info);
  EXPECT_EQ(nullptr, e.GetPatches());
  // The vertex set has to survive here, unlike in the patched case, because the main processor
  // deforms it at each draw.
  EXPECT_NE(nullptr, e.GetVertexSet());
  EXPECT_TRUE(e.GetMeshAttributes() & qlMeshSurfaceAttribute_KeepVertexSet);
}

TEST_F(AnimatedMeshTest, EnvelopeBlockRoundTripsAndRefusesBadWeights) {
  qlVertexSet* set = Set({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  // The middle vertex's weights 1 and 3 are normalised before writing, which gives the text "2 0
  // 0.25 1 0.75" edited below: a count, then bone and weight pairs.
  Arm arm(this, set, {W({{0, 1}}), W({{0, 1}, {1, 3}}), W({{1, 2}})}, {0, 1, 2});
  const std::string text = Write(*arm.envelope, "MeshEnvelope");
  qlMeshEnvelope back;
  Read(back, "MeshEnvelope", text);
  ASSERT_EQ(2, back.GetBoneCount());
  EXPECT_STREQ("elbow", back.GetBone(1).name.c_str());
  ASSERT_EQ(3, back.GetWeightSetCount());
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(arm.envelope->GetWeightSet(v).count, back.GetWeightSet(v).count);
    EXPECT_FLOAT_EQ(arm.envelope->GetWeightSet(v).weights[0], back.GetWeightSet(v).weights[0]);
  }
  EXPECT_EQ(3, back.GetVertexSet()->GetVertexCount());

  struct Case {
    const char* from;
    const char* to;
    const char* message;
  };
  // With two bones the valid numbers are 0 and 1, so 2 is the first bad one. In the second case
  // just the count changes to 5, and the reader must refuse it before filling an array of four.
  const Case cases[] = {
      {"2 0 0.25 1 0.75", "2 0 0.25 2 0.75", "names bone 2 of 2"},
      {"2 0 0.25 1 0.75", "5 0 0.25 1 0.75", "has 5 weights, at most 4"},
  };
  for (const Case& c : cases) {
    std::string bad = text;
    const size_t at = bad.find(c.from);
    ASSERT_NE(std::string::npos, at) << c.from << "\n" << text;
    bad.replace(at, strlen(c.from), c.to);
    // A fresh target per case, so that nothing read before a refusal carries over.
    qlMeshEnvelope target;
    EXPECT_FATAL(Read(target, "MeshEnvelope", bad), c.message);
  }
  // Weight sets for fewer vertices than the set holds.
  qlMeshEnvelope shortWeights;
  shortWeights.SetVertexSet(Set({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  shortWeights.SetBones({"shoulder"});
  // Two weight sets for three vertices. Prepare() is not called, so the mismatch reaches the text
  // and it is the reader that has to catch it.
  shortWeights.SetWeights({W({{0, 1}}), W({{0, 1}})});
  const std::string mismatch = Write(shortWeights, "MeshEnvelope");
  qlMeshEnvelope refused;
  EXPECT_FATAL(Read(refused, "MeshEnvelope", mismatch), "vertexCount 2 for a vertex set of 3");
  // Another version is skipped whole.
  std::string later = text;
  // Replaces nine characters: the seven letters of the word, the tab and the digit.
  later.replace(later.find("Version\t1"), 9, "Version\t2");
  qlMeshEnvelope skipped;
  // No fatal error is expected: the block is passed over and the node stays as it was constructed,
  // without bones or a vertex set.
  Read(skipped, "MeshEnvelope", later);
  EXPECT_EQ(0, skipped.GetBoneCount());
  EXPECT_EQ(nullptr, skipped.GetVertexSet());
}

TEST_F(AnimatedMeshTest, EnvelopeBoneWithoutANodeKeepsTheReferencePoseAndIsReported) {
  qlVertexSet* set = Set({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  Arm arm(this, set, {W({{0, 1}}), W({{1, 1}}), W({{1, 1}})}, {0, 1, 2});
  // Renamed after Arm was built, so FindBones() has no node for the bone still called "elbow".
  arm.elbow.SetName("forearm");
  arm.envelope->FindBones();
  arm.shoulder.SetPosition(mlVector3D(0, 5, 0));
  arm.envelope->Render();
  const std::vector<mlVector3D> p = Positions(arm.envelope->GetVertexSet());
  EXPECT_FLOAT_EQ(5.0f, p[0].y);
  // The elbow node did move, being a child of the shoulder, but the unbound bone does not follow
  // it and its vertices stay at 0.
  EXPECT_FLOAT_EQ(0.0f, p[2].y);
  // What is drawn is the deformed shape, not geometry compiled at rest.
  ASSERT_EQ(1u, device.primitives.size());
  EXPECT_FLOAT_EQ(5.0f, device.primitives[0][0].y);
  struct Capture : qlValidationErrorHandlerDefault {
    void HandleSceneError(const zorString& report) override { reports.push_back(report.c_str()); }
    std::vector<std::string> reports;
  } capture;
  // The handler is a local, so it is taken out again right after Validate() and before it goes out
  // of scope.
  qlValidationManager::SetErrorHandler(&capture);
  qlSceneValidationInfo info(0);
  arm.envelope->Validate(info);
  qlValidationManager::SetErrorHandler(nullptr);
  ASSERT_FALSE(capture.reports.empty());
  EXPECT_NE(std::string::npos, capture.reports[0].find("bone \"elbow\" has no node")) << capture.reports[0];
}

TEST_F(AnimatedMeshTest, EnvelopeBindsTheNearestSkeletonOfItsBonesNames) {
  // A copy beside its original in one scene, as an actor beside its prototype.
  qlVertexSet* set = Set({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  Arm copy(this, set, {W({{0, 1}}), W({{1, 1}}), W({{1, 1}})}, {0, 1, 2});
  qlSceneNode scene, original, shoulder, elbow;
  shoulder.SetName("shoulder");
  elbow.SetName("elbow");
  // The original is put in ahead of the copy, so a plain search from the scene's root in child
  // order would meet the wrong bones first.
  original.SetParent(&scene, c_qlSceneNodeInsertTail);
  shoulder.SetParent(&original, c_qlSceneNodeInsertTail);
  elbow.SetParent(&shoulder, c_qlSceneNodeInsertTail);
  copy.root.SetParent(&scene, c_qlSceneNodeInsertTail);
  copy.envelope->FindBones();
  EXPECT_EQ(&copy.elbow, copy.envelope->GetBone(1).node);
  EXPECT_EQ(&copy.shoulder, copy.envelope->GetBone(0).node);
  // The copy leaves the scene before the scene is destroyed, and the other locals are unlinked
  // from the leaf up, so none is destroyed while still linked.
  copy.root.SetParent(nullptr, 0);
  elbow.SetParent(nullptr, 0);
  shoulder.SetParent(nullptr, 0);
  original.SetParent(nullptr, 0);
}

// ---------------------------------------------------------------- tweens

struct Tween {
  qlMeshVertexTween* mesh = new qlMeshVertexTween;
  Tween(AnimatedMeshTest* t, qlVertexSet* set, int keys) {
    mesh->SetVertexSet(set);
    const std::vector<uint16_t> triangle = {0, 1, 2};
    mesh->CreateElement(new qlFaceSet(qlFaceSet::TriangleList, triangle.data(), 3), qlMaterialDefault, nullptr);
    // Makes the given number of keys and fills key 0; the loop below fills the rest. Vertex 1
    // starts at x = 1, so it is at 11 in key 1 and 21 in key 2, and normal z equals the key
    // number.
    mesh->FillKeyZeroFromVertexSet(keys);
    for (int k = 1; k < keys; ++k)
      for (int v = 0; v < mesh->GetKeyVertexCount(); ++v) {
        mesh->GetKey(k).positions[v] = mesh->GetKey(0).positions[v] + mlVector3D(float(10 * k), 0, 0);
        mesh->GetKey(k).normals[v] = mlVector3D(0, 0, float(k));
      }
    (void)t;
  }
  ~Tween() { delete mesh; }
};

TEST_F(AnimatedMeshTest, TweenShapeValuesChooseTheKeyPair) {
  Tween four(this, Set({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 4);
  Tween one(this, Set({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 1);
  struct Case {
    Tween* tween;
    float value;
    int key;
    float fraction;
  };
  // Four keys give values from 0 to 3. The pair's first key stops at 2 so that a next key exists,
  // which makes 3 key 2 with fraction 1; 7 is clamped to the same and -1 to the start. A single
  // key has no partner and stays at key 0, fraction 0.
  const Case cases[] = {{&four, 1.25f, 1, 0.25f}, {&four, 3.0f, 2, 1.0f}, {&four, 7.0f, 2, 1.0f},
                        {&four, -1.0f, 0, 0.0f},  {&four, 0.0f, 0, 0.0f}, {&one, 0.5f, 0, 0.0f},
                        {&one, 3.0f, 0, 0.0f}};
  for (const Case& c : cases) {
    c.tween->mesh->SetShapeValue(c.value);
    EXPECT_EQ(c.key, c.tween->mesh->GetKeyIndex()) << c.value;
    EXPECT_EQ(c.fraction, c.tween->mesh->GetFraction()) << c.value;
  }
  // One key draws itself on the main processor.
  qlMeshVertexTween::s_hardwareAccelerationEnabled = false;
  one.mesh->Render();
  EXPECT_EQ(1.0f, Positions(one.mesh->GetVertexSet())[1].x);
}

TEST_F(AnimatedMeshTest, TweenBlendsKeysOnTheMainProcessor) {
  qlMeshVertexTween::s_hardwareAccelerationEnabled = false;
  Tween t(this, Set({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 3);
  // Halfway between keys 1 and 2, so vertex 0 is drawn at 15, between 10 and 20.
  t.mesh->SetShapeValue(1.5f);
  t.mesh->Render();
  const std::vector<mlVector3D> p = Positions(t.mesh->GetVertexSet());
  EXPECT_FLOAT_EQ(16.0f, p[1].x);  // 11 and 21 halfway
  ASSERT_FALSE(device.primitives.empty());
  EXPECT_FLOAT_EQ(15.0f, device.primitives.back()[0].x);
}

TEST_F(AnimatedMeshTest, TweenHardwarePairsKeysAndDrawsThroughTheExtension) {
  Tween t(this, Set({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 3);
  ASSERT_NE(nullptr, s_extension);
  qlSceneOptimiserInfo info;
  info.flags = qlMeshOptimise_CompileGeometry;
  t.mesh->Optimise(info);
  // Pairs (0, 1), (1, 2) and the last key with itself.
  EXPECT_EQ((std::vector<std::pair<float, float>>{{0, 10}, {10, 20}, {20, 20}}), s_extension->pairs);
  qlGeometrySet* proxy = t.mesh->GetElement(0).GetGeometrySet();
  ASSERT_NE(nullptr, dynamic_cast<qlGeometrySetTweenProxy*>(proxy));
  EXPECT_EQ(2, proxy->m_referenceCount);
  // The proxy stands in the element for the pair sets and hands the block on; looking at the last
  // pair shows that it does not stop at the first.
  proxy->SetShaderBlock(0x44);
  EXPECT_EQ(0x44u, s_extension->tweenSets[2]->GetActiveShaderBlock());
  t.mesh->SetShapeValue(1.25f);
  t.mesh->Render();
  ASSERT_FALSE(s_extension->log.empty());
  // 1.25 selects the pair that starts at key 1, with the remaining 0.25 as its fraction.
  EXPECT_EQ("tween 1 at 0.250000", s_extension->log.back());
  EXPECT_TRUE(device.primitives.empty()) << "the vertex set is not drawn";
  // A clone shares the pairs; both release them.
  qlMeshVertexTween* clone = new qlMeshVertexTween;
  t.mesh->CloneData(*clone);
  // The clone adds one reference to the two held before, and deleting it gives that one back.
  EXPECT_EQ(3, s_extension->tweenSets[0]->m_referenceCount);
  EXPECT_NE(proxy, clone->GetElement(0).GetGeometrySet()) << "the clone's proxy reads its own array";
  delete clone;
  EXPECT_EQ(2, s_extension->tweenSets[0]->m_referenceCount);
}

TEST_F(AnimatedMeshTest, TweenBlockRoundTripsItsKeys) {
  Tween t(this, Set({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 3);
  const std::string text = Write(*t.mesh, "MeshVertexTween");
  qlMeshVertexTween back;
  Read(back, "MeshVertexTween", text);
  ASSERT_EQ(3, back.GetKeyCount());
  ASSERT_EQ(3, back.GetKeyVertexCount());
  EXPECT_EQ(21.0f, back.GetKey(2).positions[1].x);
  EXPECT_EQ(2.0f, back.GetKey(2).normals[0].z);
  EXPECT_EQ(1.0f, back.GetKey(0).positions[1].x);

  std::string bad = text;
  // Finds the end of the last "key" line, whose final character is the key's number, and raises it
  // from 2 to 3, one past the last of three keys.
  const size_t at = bad.find('\n', bad.rfind("key "));
  ASSERT_EQ('2', bad[at - 1]) << text;
  bad[at - 1] = '3';
  qlMeshVertexTween refused;
  EXPECT_FATAL(Read(refused, "MeshVertexTween", bad), "key 3 of 3");
}

// ---------------------------------------------------------------- blends

TEST_F(AnimatedMeshTest, BlendAddsWeightedShapesToTheNeutralCopy) {
  qlMeshVertexBlend blend;
  qlVertexSet* set = Set({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                         qlVertexAttribute_Position | qlVertexAttribute_TextureCoords);
  blend.SetVertexSet(set);
  const std::vector<uint16_t> triangle = {0, 1, 2};
  blend.CreateElement(new qlFaceSet(qlFaceSet::TriangleList, triangle.data(), 3), qlMaterialDefault, nullptr);
  // Takes the copy that each Render() starts from, so it must be made while the vertex set still
  // has its undeformed shape.
  blend.BuildNeutralVertexSet();
  qlVertexSet* up = Set({{0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
  qlVertexSet* right = Set({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
  blend.AddVertexBlend(up, 0.5f);
  blend.AddVertexBlend(right, 0.0f);  // ignored
  blend.AddVertexBlend(right, 2.0f);
  blend.AddVertexBlend(up, 1.0f);
  blend.AddVertexBlend(up, 1.0f);
  // Only four blends are held, and the zero-weight call above used no place. Had this one counted,
  // vertex 1 would be at x = 12 and not 3.
  blend.AddVertexBlend(right, 9.0f);  // a fifth: ignored
  EXPECT_EQ(4, blend.GetBlendCount());
  blend.Render();
  std::vector<mlVector3D> p = Positions(blend.GetVertexSet());
  EXPECT_FLOAT_EQ(3.0f, p[1].x);
  // The neutral y of 1 plus 0.5, 1 and 1 from the three uses of the upward shape.
  EXPECT_FLOAT_EQ(3.5f, p[2].y);
  // Texture coordinates are left alone until an offset or scale is set.
  qlVertexIterator<qlVertexTextureCoords> tex;
  blend.GetVertexSet()->LockTextureCoords(qlVertexSet::Write, 0, 2, tex);
  // Edits the live set and not the neutral copy, so the two can be told apart in the checks that
  // follow.
  tex[1].stage[0] = mlVector2D(0.75f, 0.5f);
  blend.GetVertexSet()->Unlock();
  blend.ClearVertexBlends();
  blend.Render();
  blend.GetVertexSet()->LockTextureCoords(qlVertexSet::Read, 0, 2, tex);
  EXPECT_EQ(0.75f, tex[1].stage[0].x);
  blend.GetVertexSet()->Unlock();
  EXPECT_FLOAT_EQ(1.0f, Positions(blend.GetVertexSet())[1].x) << "no blends: the neutral shape";
  blend.SetTextureScale(2.0f, 1.0f);
  blend.SetTextureOffset(0.5f, 0.0f);
  blend.Render();
  blend.GetVertexSet()->LockTextureCoords(qlVertexSet::Read, 0, 2, tex);
  // A neutral coordinate of 0 gives -1 when the offset is taken off before scaling: (0 - 0.5) * 2.
  // The edited 0.75 would give 0.5.
  EXPECT_EQ(-1.0f, tex[1].stage[0].x) << "from the neutral coordinate, not the edited one";
  blend.GetVertexSet()->Unlock();

  blend.AddVertexBlend(up, 1.0f);
  qlMeshVertexBlend* clone = new qlMeshVertexBlend;
  blend.CloneData(*clone);
  EXPECT_EQ(0, clone->GetBlendCount());
  EXPECT_NE(blend.GetVertexSet(), clone->GetVertexSet());
  clone->Render();
  // The source has an upward blend waiting, but the clone carries none, so its vertex stays at 1
  // and does not rise to 2.
  EXPECT_FLOAT_EQ(1.0f, Positions(clone->GetVertexSet())[2].y);
  delete clone;
  up->Release();
  right->Release();
}

}  // namespace
