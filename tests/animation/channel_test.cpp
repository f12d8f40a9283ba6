// Channels on an actor's nodes: each kind at a partial weight, two rotation
// streams in priority order, visibility at the threshold, trigger
// crossings, and rotation data the channel refuses.
#include <gtest/gtest.h>

#include <functional>

#include "anim_test_util.h"
#include "animation/YQ_AnimationSplineTransforms.h"

namespace {

// Plays small hand-made streams on an actor built from a prototype figure and checks what each
// kind of channel does to the arm node. Play builds the actor and registers a set of streams,
// Frame puts the controllers at a time and updates, and Arm() fetches the actor's node for
// comparison with the expected pose. Expected rotations are built as four-component vectors with
// the cosine first, which Q turns into quaternions. Reading, packing and reducing of channels are
// tested here too, partly without an actor.
mlQuaternion Q(const mlVector4D& v) { return mlQuaternion(v.x, v.y, v.z, v.w); }
// Half angles, cosine first: 1.2 radians gives (cos 0.6, sin 0.6, 0, 0), about (0.825, 0.565, 0,
// 0).
mlVector4D RotationX(float angle) { return mlVector4D(std::cos(angle / 2.0f), std::sin(angle / 2.0f), 0.0f, 0.0f); }

class ChannelTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    prototype.reset(MakeFigure("AnimProto_Figure"));
    arm = prototype->GetFirstChild()->FindNode("arm");
    // A base pose that is neither zero rotation nor unit scale lets the tests tell a channel that
    // adds to the pose from one that replaces it.
    arm->SetOrientation(Q(RotationZ(0.4f)));
    arm->SetScale(2.0f);
  }
  // The actor goes first because it was built from the prototype and plays the sets. All three
  // must be gone before the base class tears down.
  void TearDown() override {
    actor.reset();
    sets.clear();
    prototype.reset();
    AnimTest::TearDown();
  }
  // A fresh actor playing the streams, every frame applied.
  void Play(std::vector<yqAnimationSource*> streams) {
    // Cleared separately so that the old actor is destroyed before the new one is built; a single
    // reset with the new pointer would let both exist for a moment.
    actor.reset();
    actor.reset(new yqAnimationActor(prototype.get()));
    actor->SetAlwaysApply(true);
    // Earlier sets are kept until TearDown, so a second Play in one test adds a set and does not
    // free the one before.
    sets.emplace_back(MakeSet("set", streams));
    actor->RegisterAnimation(sets.back().get());
  }
  // With dt at zero each controller is set to the given time and the update only applies the pose.
  // With any other dt the time argument is ignored and the controllers advance from where they
  // stand.
  void Frame(float time, float dt = 0.0f) {
    for (int i = 0; i < actor->GetControllerCount() && dt == 0.0f; ++i) actor->GetControllerAt(i)->SetTime(time);
    actor->UpdateAnimation(dt);
  }
  // The node in the actor's own tree. The member arm is the prototype's node, which the tests use
  // as the reference for the base pose.
  qlSceneNode* Arm() { return FindIn(*actor, "arm"); }

  std::unique_ptr<yqAnimationPrototype> prototype;
  qlSceneNode* arm = nullptr;
  std::vector<std::unique_ptr<yqAnimationSourceSet>> sets;
  std::unique_ptr<yqAnimationActor> actor;
};

// The weight travels in the stream's default controller setup, so it must be set before Play
// registers the stream. The setup is read first and written back so that its other fields keep
// their values.
yqAnimationStream* Weighted(const char* name, yqAnimationChannel* channel, float weight, float priority = 0.5f) {
  yqAnimationStream* s = MakeStream(name, {channel}, true, priority);
  yqAnimationControllerSetup setup;
  s->GetDefaultControllerSetup(setup);
  setup.weight = weight;
  s->SetDefaultControllerSetup(setup);
  return s;
}

TEST_F(ChannelTest, EachKindAtHalfWeightAndBackToTheBasePoseEveryFrame) {
  yqAnimationScale* scale = new yqAnimationScale;
  scale->SetName("arm");
  scale->SetSpline(Linear<float>({0.0f, 1.0f}, {1.0f, 2.0f}));
  Play({Weighted("move", MakeTranslation("arm", mlVector3D(2.0f, 0.0f, 4.0f)), 0.5f),
        Weighted("turn", MakeRotation<yqAnimationRotation>("arm", 1.0f), 0.5f),
        Weighted("grow", scale, 0.5f)});
  for (int frame = 0; frame < 3; ++frame) {  // no frame adds to the last
    Frame(1.0f);
    // Half of the (2, 0, 4) translation is (1, 0, 2), added to the arm's base position.
    EXPECT_TRUE(Near3(mlVector3D(2.0f, 0.0f, 2.0f), Arm()->GetPosition()));
    // The base 0.4 plus half of 1.0 radian gives 0.9.
    EXPECT_TRUE(SameRotation(Q(RotationZ(0.9f)), Arm()->GetOrientation()));
    // The result is one and a half times the base scale of 2.
    EXPECT_FLOAT_EQ(3.0f, Arm()->GetScale());
  }
  // Nodes no channel drives keep the prototype's pose.
  EXPECT_TRUE(Near3(mlVector3D(0.5f, 0.0f, 0.0f), FindIn(*actor, "hand")->GetPosition()));

  Play({Weighted("set", MakeRotation<yqAnimationAbsoluteRotation>("arm", 1.0f), 0.5f)});
  Frame(1.0f);
  // Half weight turns 1.0 radian into 0.5; if the base counted, the result would be 0.9.
  EXPECT_TRUE(SameRotation(Q(RotationZ(0.5f)), Arm()->GetOrientation()));  // the base rotation is ignored
  Frame(0.0f);
  EXPECT_TRUE(SameRotation(Q(RotationZ(0.0f)), Arm()->GetOrientation()));  // and not put back
}

TEST_F(ChannelTest, TheHigherPriorityRotationMultipliesOnTheLeft) {
  yqAnimationRotation* bend = new yqAnimationRotation;
  bend->SetName("arm");
  // A bend about X and a turn about Z do not commute, so the result shows the order in which they
  // were multiplied.
  bend->SetSpline(Linear<mlVector4D>({0.0f, 1.0f}, {RotationX(0.0f), RotationX(1.2f)}));
  Play({Weighted("high", bend, 1.0f, 1.0f), Weighted("low", MakeRotation<yqAnimationRotation>("arm", 0.6f), 1.0f)});
  Frame(1.0f);
  // The base rotation stands innermost, then the stream of priority 0.5, then the one of priority
  // 1.
  const mlQuaternion want = Q(RotationX(1.2f)) * (Q(RotationZ(0.6f)) * Q(RotationZ(0.4f)));
  EXPECT_TRUE(SameRotation(want, Arm()->GetOrientation()));
  // Shows that the comparison is fine enough to tell the swapped order apart.
  EXPECT_FALSE(SameRotation(Q(RotationZ(0.6f)) * (Q(RotationX(1.2f)) * Q(RotationZ(0.4f))), Arm()->GetOrientation()));
}

TEST_F(ChannelTest, VisibilityAboveOneHalfSetsTheBitAndResetCopiesThePrototypes) {
  const struct {
    float value;
    bool hideTree;
    // The threshold is strict: 0.5 itself hides, while 0.5000001 is still greater than 0.5 as a
    // float and shows.
    bool visible;
  } cases[] = {{0.4f, false, false}, {0.5f, false, false}, {0.5000001f, false, true}, {0.9f, true, true},
               {0.5f, true, false}};
  // The two bits start out different on the prototype, so a channel that touched the wrong one
  // would be noticed.
  arm->AddAttributes(qlSceneNodeAttribute_Visible);
  arm->RemoveAttributes(qlSceneNodeAttribute_VisibleTree);
  for (const auto& c : cases) {
    yqAnimationVisibility* v = new yqAnimationVisibility;
    v->SetName("arm");
    v->SetHideTree(c.hideTree);
    // Two equal keys make the value constant, so the time of the frame does not matter.
    v->SetSpline(Linear<float>({0.0f, 1.0f}, {c.value, c.value}));
    Play({Weighted("show", v, 0.01f)});  // the weight takes no part
    Frame(0.5f);
    const uint32_t bit = c.hideTree ? qlSceneNodeAttribute_VisibleTree : qlSceneNodeAttribute_Visible;
    EXPECT_EQ(c.visible, Arm()->HasAttributes(bit)) << c.value << " " << c.hideTree;
    const uint32_t other = c.hideTree ? qlSceneNodeAttribute_Visible : qlSceneNodeAttribute_VisibleTree;
    EXPECT_EQ(arm->HasAttributes(other), Arm()->HasAttributes(other)) << "the other bit stays";
    // A stopped controller applies nothing, but the actor's update still restores the prototype's
    // bit.
    actor->GetControllerAt(0)->SetPlaying(false);
    actor->UpdateAnimation(0.0f);  // reset, nothing applied
    EXPECT_EQ(arm->HasAttributes(bit), Arm()->HasAttributes(bit));
  }
}

class Recorder : public yqAnimationTriggerHandler {
 public:
  // Keeps every lateness in order of arrival, but only the latest user data.
  void HandleTrigger(float lateness, int userData) override {
    calls.push_back(lateness);
    data = userData;
  }
  zorString GetClassName() const override { return zorString("Recorder"); }
  std::vector<float> calls;
  int data = 0;
};

TEST_F(ChannelTest, TriggerFiresOnEveryCrossingIncludingALoopsWrap) {
  Recorder recorder;
  yqAnimationTrigger* trigger = new yqAnimationTrigger;
  trigger->SetName("no such node");  // a trigger needs no node
  trigger->SetTriggerTime(1.0f);
  trigger->SetHandler(&recorder);
  trigger->SetUserData(42);
  yqAnimationTranslation* still = new yqAnimationTranslation;  // gives the stream its length of 2
  still->SetName("arm");
  still->SetSpline(Linear<mlVector3D>({0.0f, 2.0f}, {mlVector3D(), mlVector3D()}));
  yqAnimationStream* loop = MakeStream("loop", {still, trigger});
  yqAnimationControllerSetup setup;
  loop->GetDefaultControllerSetup(setup);
  setup.playbackType = yqAnimationPlayback_Loop;
  loop->SetDefaultControllerSetup(setup);
  ASSERT_EQ(2.0f, loop->GetLength());
  Play({loop});
  // Both channels count as bound, the trigger included, although no node has its name.
  ASSERT_EQ(2, static_cast<yqAnimationControllerStream*>(actor->GetControllerAt(0))->GetBoundCount());

  Frame(0.9f);
  EXPECT_TRUE(recorder.calls.empty());
  // The time goes from 0.9 to 1.1 and so passes the trigger at 1.0, which makes it 0.1 late.
  actor->UpdateAnimation(0.2f);  // 1.1
  ASSERT_EQ(1u, recorder.calls.size());
  EXPECT_NEAR(0.1f, recorder.calls[0], 1e-5f);
  EXPECT_EQ(42, recorder.data);
  for (int i = 0; i < 4; ++i) actor->UpdateAnimation(0.2f);  // up to 1.9, one side
  EXPECT_EQ(1u, recorder.calls.size());
  actor->UpdateAnimation(0.2f);  // wraps to 0.1
  ASSERT_EQ(2u, recorder.calls.size());
  // The wrap from 1.9 to 0.1 changes sides of the trigger time and so counts as a crossing. The
  // value passed is the distance between 0.1 and 1.0.
  EXPECT_NEAR(0.9f, recorder.calls[1], 1e-5f);
}

TEST_F(ChannelTest, ARotationWithoutSplinesDoesNothingAndAPackedScalarIsRefusedWhenRead) {
  // Version 4 with both flags false, written by hand.
  auto read = [](const std::function<void(bqSerialiser&)>& splines, bool has4D, bool hasPacked) {
    bqTextStringOutputStream out;
    {
      // The inner block ends the writer before the text is taken from the stream.
      bqSerialiser s(out);
      zorString name("arm");
      s.BeginBlock("yqAnimationOrientation", &name);
      // The order from here on is the format: version, the two flags, then whatever spline data
      // the caller adds. It has to match what Serialise reads.
      int version = 4;
      s.TextFormatting("Version\t");
      s.Serialise(version);
      s.TextNewLine();
      s.TextFormatting("Has 4D spline:\t");
      s.Serialise(has4D);
      s.TextNewLine();
      s.TextFormatting("Has Packed spline:\t");
      s.Serialise(hasPacked);
      s.TextNewLine();
      splines(s);
      s.EndBlock();
    }
    const std::string text = out.Text();
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    // Handed back as a raw pointer: the first result goes into a stream, the second is deleted by
    // the test.
    yqAnimationRotation* r = new yqAnimationRotation;
    r->Serialise(s);
    EXPECT_TRUE(s.Good());
    return r;
  };
  yqAnimationRotation* none = read([](bqSerialiser&) {}, false, false);
  EXPECT_EQ(0.0f, none->GetLength());
  Play({MakeStream("still", {none})});
  Frame(0.5f);
  // With no spline the arm keeps its base rotation of 0.4, and nothing is reported.
  EXPECT_TRUE(SameRotation(Q(RotationZ(0.4f)), Arm()->GetOrientation()));
  EXPECT_TRUE(Reports().empty());

  yqAnimationRotation* scalar = read(
      [](bqSerialiser& s) {
        // A scalar spline where the channel needs a quaternion one. The data is well formed, so
        // the reader stays good and only the channel turns it down.
        yqAnimationSplineScalar<yqPackedQuaternion> packed(Linear<float>({0.0f, 10.0f}, {0.0f, 1.0f}),
                                                           yqPackedQuaternion());
        packed.Serialise(s);
      },
      false, true);
  EXPECT_EQ(nullptr, scalar->GetPackedSpline());
  EXPECT_EQ((std::vector<std::string>{"Packed Scalar spline refused in yqAnimationChannel: arm"}), Reports());
  delete scalar;
}

TEST_F(ChannelTest, PackedRotationsSampleAtTenTimesTheTime) {
  yqAnimationRotation* r = MakeRotation<yqAnimationRotation>("arm", 1.0f);
  std::unique_ptr<yqAnimationSpline<yqPackedQuaternion>> packed(packSpline(r->GetSpline()));
  ASSERT_NE(nullptr, packed);
  // The plain spline is taken away so that only the packed one can supply the rotation.
  r->SetSpline(nullptr);
  ASSERT_TRUE(r->SetPackedSpline(packed.release()));
  // The length is still given in the channel's own time, 1.0, whatever scale the packed keys use.
  EXPECT_FLOAT_EQ(1.0f, r->GetLength());
  Play({MakeStream("packed", {r})});
  Frame(0.5f);
  // Packing loses precision, hence the wider tolerance.
  EXPECT_TRUE(SameRotation(Q(RotationZ(0.5f)) * Q(RotationZ(0.4f)), Arm()->GetOrientation(), 1e-3f));
}

TEST_F(ChannelTest, ReduceDropsStillChannelsAndKeepsMovingOnes) {
  yqAnimationStream_ReductionParameters p;
  p.translationTolerance = 0.01f;
  p.rotationTolerance = 0.5f;
  p.scaleTolerance = 0.01f;
  std::unique_ptr<yqAnimationTranslation> still(MakeTranslation("arm", mlVector3D(0.001f, 0.0f, 0.0f)));
  // True tells the caller that the channel may be dropped: its movement of 0.001 lies within the
  // tolerance of 0.01. Reduce does not delete the channel itself.
  EXPECT_TRUE(still->Reduce(p));
  std::unique_ptr<yqAnimationTranslation> moving(MakeTranslation("arm", mlVector3D(1.0f, 0.0f, 0.0f)));
  EXPECT_FALSE(moving->Reduce(p));
  mlVector3D v;
  // Reduce may change the spline of a channel that stays, so the midpoint is sampled to show that
  // the motion survived.
  moving->GetSpline()->GetData(v, 0.5f);
  EXPECT_NEAR(0.5f, v.x, 0.01f);
  std::unique_ptr<yqAnimationRotation> turning(MakeRotation<yqAnimationRotation>("arm", 1.0f));
  EXPECT_FALSE(turning->Reduce(p));
  ASSERT_NE(nullptr, turning->GetPackedSpline());  // smooth enough to pack
  // Packing replaces the plain spline, so code that runs after Reduce must not count on GetSpline.
  EXPECT_EQ(nullptr, turning->GetSpline());
  EXPECT_FALSE(turning->Reduce(p));  // packed already
  std::unique_ptr<yqAnimationVisibility> visibility(new yqAnimationVisibility);
  EXPECT_FALSE(visibility->Reduce(p));
}

}  // namespace
