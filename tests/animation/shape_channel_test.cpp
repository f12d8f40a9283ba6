// Shape channels: a vertex blend driven between owned vertex sets by a
// float spline (mapping, missing shapes, the last shape, weights, the
// bookkeeping flags of reset), a vertex tween's shape value, and the
// channel blocks read back.
#include <gtest/gtest.h>

#include <string>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationChannelShape.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QLX_AnimatedPrimitives.h"
#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/assets/QL_MeshVertexTween.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"

namespace {

qlVertexSet* Offsets(int n, float y) {
  qlVertexSet* set = qlCreateVertexSet(n, qlVertexAttribute_Position);
  qlVertexIterator<mlVector3D> p;
  set->LockPosition(qlVertexSet::Write, 0, n - 1, p);
  for (int i = 0; i < n; ++i) p[i] = mlVector3D(0, y, 0);
  set->Unlock();
  return set;
}

class ShapeChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zorMemoryManager_Startup();
    device = new qlRenderDevice_PlayStation2;
    face = qlxAnimatedPrimitives::CreateFace();
    record = {face, nullptr, nullptr, 0};
  }
  void TearDown() override {
    delete face;
    delete device;
  }
  // Shapes 0, 1, 2 on sets 0, 1, 2 (y offsets 1, 2 and 4) unless mapped otherwise.
  void Make(yqAnimationShape& c, const std::vector<int32_t>& mapping, float value) {
    std::vector<qlVertexSet*> sets = {Offsets(25, 1.0f), Offsets(25, 2.0f), Offsets(25, 4.0f)};
    c.SetShapes(25, sets, mapping);
    const float times[2] = {0.0f, 1.0f}, values[2] = {value, value};
    c.SetSpline(new yqAnimationSplineLinear<float>(2, times, values));
  }
  // The blended shape; nothing is drawn.
  float TopY() {
    qlMeshDevice* saved = g_qlMeshDevice;
    g_qlMeshDevice = nullptr;
    face->Render();
    g_qlMeshDevice = saved;
    qlVertexIterator<mlVector3D> p;
    face->GetVertexSet()->LockPosition(qlVertexSet::Read, 0, 24, p);
    const float y = p[0].y;
    face->GetVertexSet()->Unlock();
    return y;
  }
  qlRenderDevice_PlayStation2* device = nullptr;
  qlMeshVertexBlend* face = nullptr;
  yqAnimationActorNodeData record;
};

TEST_F(ShapeChannelTest, BlendsTheNeighbouringShapesByTheFraction) {
  struct Case {
    std::vector<int32_t> mapping;
    float value, weight, expectedOffset;
  };
  const Case cases[] = {
      {{0, 1, 2}, 1.25f, 1.0f, 0.75f * 2.0f + 0.25f * 4.0f},  // sets 1 and 2 at 0.75 and 0.25
      {{0, 1, 2}, 2.0f, 1.0f, 4.0f},                          // the last shape alone, whole
      {{0, -1, 2}, 0.5f, 1.0f, 0.5f * 1.0f},                  // shape 1 has no set
      {{0, 1, 2}, 1.25f, 0.5f, 0.5f * (0.75f * 2.0f + 0.25f * 4.0f)},
      {{2, 2, 0}, 0.5f, 1.0f, 4.0f},                          // one set on both sides
      {{0, 1, 2}, 1e30f, 1.0f, 4.0f},                         // far beyond: the last shape
      {{0, 1, 2}, -1e30f, 1.0f, 1.0f},                        // far before: the first
  };
  for (const Case& k : cases) {
    yqAnimationShape channel;
    Make(channel, k.mapping, k.value);
    ASSERT_TRUE(channel.VerifyNode(&record));
    record.flags = 0;
    yqAnimationChannel::InstanceData* instance = channel.GetInstanceData(&record, nullptr);
    EXPECT_TRUE(record.flags & 0x200);
    channel.ApplyToNode(instance, 0.5f, k.weight);
    EXPECT_FLOAT_EQ(-1.0f + k.expectedOffset, TopY()) << k.value << " " << k.weight;
    face->ClearVertexBlends();
    delete instance;
  }
}

TEST_F(ShapeChannelTest, ResetClearsLastFramesBlendsFromTheSecondFrameOn) {
  yqAnimationShape channel;
  Make(channel, {0, 1, 2}, 0.0f);
  record.flags = 0;
  yqAnimationChannel::InstanceData* instance = channel.GetInstanceData(&record, nullptr);
  // Frame 1: the application clears the mesh and blends.
  channel.ResetNode(instance);
  channel.ApplyToNode(instance, 0.0f, 1.0f);
  EXPECT_EQ(1, face->GetBlendCount());
  // Frame 2: the reset does not clear yet, so the blend is added twice.
  channel.ResetNode(instance);
  channel.ApplyToNode(instance, 0.0f, 1.0f);
  EXPECT_EQ(2, face->GetBlendCount());
  // From frame 3 on each reset removes the last frame's blends.
  for (int frame = 3; frame < 6; ++frame) {
    channel.ResetNode(instance);
    EXPECT_EQ(0, face->GetBlendCount()) << frame;
    channel.ApplyToNode(instance, 0.0f, 1.0f);
    EXPECT_EQ(1, face->GetBlendCount()) << frame;
  }
  delete instance;
}

TEST_F(ShapeChannelTest, BindsOnlyMatchingMeshes) {
  yqAnimationShape channel;
  Make(channel, {0}, 0.0f);
  EXPECT_FALSE(channel.VerifyNode(nullptr));
  channel.SetShapes(24, {}, {});
  EXPECT_FALSE(channel.VerifyNode(&record)) << "vertex count differs";
  qlMeshVertexTween* flag = qlxAnimatedPrimitives::CreateFlag();
  yqAnimationActorNodeData tweenRecord = {flag, nullptr, nullptr, 0};
  EXPECT_FALSE(channel.VerifyNode(&tweenRecord));
  yqAnimationShape2 morph;
  EXPECT_TRUE(morph.VerifyNode(&tweenRecord));
  EXPECT_FALSE(morph.VerifyNode(&record));
  const float times[2] = {0.0f, 2.0f}, values[2] = {0.0f, 1.0f};
  morph.SetSpline(new yqAnimationSplineLinear<float>(2, times, values));
  yqAnimationChannel::InstanceData* instance = morph.GetInstanceData(&tweenRecord, nullptr);
  morph.ApplyToNode(instance, 1.0f, 0.0f);  // the weight is ignored
  EXPECT_EQ(0, flag->GetKeyIndex());
  EXPECT_FLOAT_EQ(0.5f, flag->GetFraction());
  morph.ResetNode(instance);
  EXPECT_EQ(0.0f, flag->GetFraction());
  delete instance;
  delete flag;
}

TEST_F(ShapeChannelTest, ChannelBlocksRoundTrip) {
  yqAnimationShape channel;
  channel.SetName("face");
  Make(channel, {0, -1, 2, 1}, 1.0f);
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    channel.Serialise(s);
  }
  const std::string text = out.Text();
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  yqAnimationShape back;
  back.Serialise(s);
  EXPECT_EQ(25, back.GetVertexCount());
  ASSERT_EQ(3, back.GetVertexSetCount());
  EXPECT_EQ((std::vector<int32_t>{0, -1, 2, 1}), back.GetShapeMapping());
  ASSERT_NE(nullptr, back.GetSpline());
  EXPECT_FLOAT_EQ(1.0f, back.GetSpline()->GetDataSlow(0.5f));
  qlVertexIterator<mlVector3D> p;
  back.GetVertexSet(2)->LockPosition(qlVertexSet::Read, 0, 0, p);
  EXPECT_EQ(4.0f, p[0].y);
  back.GetVertexSet(2)->Unlock();
}

}  // namespace
