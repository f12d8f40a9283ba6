// Streams and their controllers: controller defaults by data version, the
// weight and level-of-detail thresholds, disabling channels by type, and
// channel types a file may name.
#include <gtest/gtest.h>

#include <functional>

#include "anim_test_util.h"

namespace {

// A stream block in the layout of an older version, written field by field.
std::string StreamText(int version, const std::function<void(bqSerialiser&)>& setupRows,
                       const std::vector<yqAnimationChannel*>& channels, const char* extraType = nullptr) {
  // The channels passed in are deleted at the end, so the caller gives new ones and keeps no
  // pointer. setupRows writes what stands between the version and the channel count: nothing for
  // version 1, playback type and speed for version 2, a whole controller setup for version 3.
  bqTextStringOutputStream out;
  {
    // The inner scope ends the serialiser before the text is taken from the stream.
    bqSerialiser s(out);
    zorString name("walk");
    s.BeginBlock("yqAnimationStream", &name);
    s.TextFormatting("Version\t");
    s.Serialise(version);
    s.TextNewLine();
    setupRows(s);
    int count = int(channels.size()) + (extraType ? 1 : 0);
    s.TextFormatting("channelCount\t");
    s.Serialise(count);
    s.TextNewLine();
    s.BeginBlock("channelArray");
    for (size_t i = 0; i < channels.size(); ++i) {
      channels[i]->Serialise(s);
      // The extra block follows the first channel, so extraType needs at least one channel in the
      // list; with none, the count written above would be one too high.
      if (i == 0 && extraType) {
        // A channel block of a type no factory knows, between known ones.
        zorString strangerName("arm");
        s.BeginBlock(extraType, &strangerName);
        int v = 1;
        s.TextFormatting("Version\t");
        s.Serialise(v);
        s.TextNewLine();
        s.EndBlock();
      }
    }
    s.EndBlock();
    s.EndBlock();
  }
  for (yqAnimationChannel* c : channels) delete c;
  return out.Text();
}

// The caller gets a new stream and has to hand it on, as the tests do through Play.
yqAnimationStream* ReadStream(const std::string& text) {
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  yqAnimationStream* stream = new yqAnimationStream;
  stream->Serialise(s);
  EXPECT_TRUE(s.Good()) << text;
  return stream;
}

class StreamTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    prototype.reset(MakeFigure("AnimProto_Figure"));
  }
  void TearDown() override {
    // The actor was given raw pointers to the prototype and to a set, so it goes first, then the
    // sets, then the prototype, and the base class last.
    actor.reset();
    sets.clear();
    prototype.reset();
    AnimTest::TearDown();
  }
  yqAnimationControllerStream* Play(yqAnimationStream* stream) {
    // With a new actor for each call, controller 0 belongs to the stream just registered, which
    // makes the static_cast right. Sets of earlier calls stay in the list until TearDown; being
    // held by pointer, they do not move when the vector grows.
    actor.reset(new yqAnimationActor(prototype.get()));
    sets.emplace_back(MakeSet("set", {stream}));
    actor->RegisterAnimation(sets.back().get());
    return static_cast<yqAnimationControllerStream*>(actor->GetControllerAt(0));
  }
  std::unique_ptr<yqAnimationPrototype> prototype;
  std::vector<std::unique_ptr<yqAnimationSourceSet>> sets;
  std::unique_ptr<yqAnimationActor> actor;
};

// A version 1 file has no controller rows and gives a stopped controller that plays once, with
// speed, weight and level of detail 1 and priority 0.5. Version 2 replaces only the playback type
// and the speed. The form written now carries every field of the table, checked by writing a
// stream and reading it back.
TEST_F(StreamTest, ControllerDefaultsFollowTheDataVersion) {
  const std::string v1 = StreamText(1, [](bqSerialiser&) {}, {MakeTranslation("arm", mlVector3D(1, 0, 0))});
  const std::string v2 = StreamText(
      2,
      [](bqSerialiser& s) {
        int type = yqAnimationPlayback_Loop;
        qlSerialise(s, type, "animationPlaybackType");
        float speed = 1.5f;
        s.TextFormatting("defaultPlaybackSpeed:\t");
        s.Serialise(speed);
        s.TextNewLine();
      },
      {MakeTranslation("arm", mlVector3D(1, 0, 0))});
  yqAnimationStream* written = MakeStream("walk", {MakeTranslation("arm", mlVector3D(1, 0, 0))}, true, 0.75f);
  yqAnimationControllerSetup setup;
  // The setup is fetched first and then changed in four fields, so playing, hold and priority 0.75
  // in the last case still come from MakeStream.
  written->GetDefaultControllerSetup(setup);
  setup.speed = 0.5f;
  setup.weight = 0.25f;
  setup.lod = 0.8f;
  setup.time = 0.125f;
  written->SetDefaultControllerSetup(setup);
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    written->Serialise(s);
  }
  delete written;
  EXPECT_NE(std::string::npos, out.Text().find("DefaultControllerParameters")) << out.Text();

  const struct {
    const std::string& text;
    bool playing;
    float time, speed, weight;
    yqAnimationPlaybackType type;
    float priority, lod;
  } cases[] = {
      {v1, false, 0.0f, 1.0f, 1.0f, yqAnimationPlayback_Once, 0.5f, 1.0f},
      {v2, false, 0.0f, 1.5f, 1.0f, yqAnimationPlayback_Loop, 0.5f, 1.0f},
      {out.Text(), true, 0.125f, 0.5f, 0.25f, yqAnimationPlayback_Hold, 0.75f, 0.8f},
  };
  for (const auto& c : cases) {
    yqAnimationStream* stream = ReadStream(c.text);
    EXPECT_EQ(1, stream->GetChannelCount());
    EXPECT_EQ(1.0f, stream->GetLength());
    yqAnimationControllerStream* controller = Play(stream);
    EXPECT_EQ(c.playing, controller->IsPlaying());
    EXPECT_EQ(c.time, controller->GetTime());
    EXPECT_EQ(c.speed, controller->GetPlaybackSpeed());
    EXPECT_EQ(c.weight, controller->GetWeight());
    EXPECT_EQ(c.type, controller->GetPlaybackType());
    EXPECT_EQ(c.priority, controller->GetPriority());
    EXPECT_EQ(c.lod, controller->GetLOD());
    EXPECT_EQ(1, controller->GetBoundCount());
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(StreamTest, WeightAndLevelOfDetailThresholds) {
  const struct {
    float weight, lod;
    bool moved, applied;
  } cases[] = {
      {0.0005f, 1.0f, false, true},  // 0.0005^2 < 1e-6, yet reset next frame
      {0.001f, 1.0f, true, true},
      {1.0f, 0.49f, false, false},
      {1.0f, 0.5f, true, true},
  };
  for (const auto& c : cases) {
    yqAnimationStream* stream = MakeStream("walk", {MakeTranslation("arm", mlVector3D(1000.0f, 0, 0))});
    yqAnimationControllerSetup setup;
    stream->GetDefaultControllerSetup(setup);
    setup.weight = c.weight;
    setup.lod = c.lod;
    stream->SetDefaultControllerSetup(setup);
    yqAnimationControllerStream* controller = Play(stream);
    controller->SetTime(1.0f);
    // A step of zero evaluates the pose at the time just set without moving on. The large
    // translation keeps even a weight of 0.001 visible: 1000 * 0.001 = 1.
    actor->UpdateAnimation(0.0f);
    EXPECT_EQ(c.moved, FindIn(*actor, "arm")->GetPosition().x != 1.0f) << c.weight << " " << c.lod;
    EXPECT_EQ(c.applied, controller->IsApplied()) << c.weight << " " << c.lod;
  }
  // Below its minimum screen size a stream does nothing.
  yqAnimationStream* distant = MakeStream("walk", {MakeTranslation("arm", mlVector3D(1.0f, 0, 0))});
  // The actor is given no screen size here, so its starting value is what falls below 2.
  distant->SetMinimumScreenSize(2.0f);
  yqAnimationControllerStream* controller = Play(distant);
  actor->UpdateAnimation(0.0f);
  EXPECT_FALSE(controller->IsApplied());
}

TEST_F(StreamTest, DisableByTypeTouchesOnlyChannelsOfExactlyThatType) {
  yqAnimationStream* stream = MakeStream("pose", {MakeRotation<yqAnimationRotation>("arm", 1.0f),
                                                  MakeRotation<yqAnimationAbsoluteRotation>("head", 1.0f),
                                                  MakeTranslation("missing node", mlVector3D(1, 0, 0))});
  yqAnimationControllerStream* controller = Play(stream);
  ASSERT_EQ(2, controller->GetBoundCount());  // no node, no binding
  EXPECT_EQ(64 + 12 + 12 * 2, controller->GetMemorySize());
  // The match is on the exact class, so the yqAnimationAbsoluteRotation binding stays on.
  // Switching off bindings does not disable the controller as a whole.
  controller->Disable(typeid(yqAnimationRotation), true);
  EXPECT_TRUE(controller->GetBound(0).disabled);
  EXPECT_FALSE(controller->GetBound(1).disabled);
  EXPECT_FALSE(controller->IsDisabled());
  controller->SetTime(1.0f);
  actor->UpdateAnimation(0.0f);
  EXPECT_TRUE(SameRotation(mlQuaternionIdentity, FindIn(*actor, "arm")->GetOrientation()));
  EXPECT_TRUE(SameRotation(mlQuaternion(std::cos(0.5f), 0, 0, std::sin(0.5f)), FindIn(*actor, "head")->GetOrientation()));
  // The record flags tell what drives each node.
  EXPECT_EQ(yqAnimationNodeFlag_Channel | yqAnimationNodeFlag_Rotation, actor->GetNodeData(1)->flags);
  EXPECT_EQ(0u, actor->GetNodeData(2)->flags);
}

TEST_F(StreamTest, UnknownChannelTypesLeaveNullEntriesAndTheClassNameOfRotationIsOne) {
  // Files name this channel type yqAnimationOrientation; the class name is unknown to the factory
  // and gives null. That is why the stream text below can use it as its unknown type.
  EXPECT_EQ(nullptr, yqAnimationChannel::GetNewChannel(zorString("yqAnimationRotation")));
  std::unique_ptr<yqAnimationChannel> orientation(yqAnimationChannel::GetNewChannel(zorString("yqAnimationOrientation")));
  EXPECT_NE(nullptr, dynamic_cast<yqAnimationRotation*>(orientation.get()));
  EXPECT_EQ(nullptr, dynamic_cast<yqAnimationAbsoluteRotation*>(orientation.get()));

  const std::string text = StreamText(
      3, [](bqSerialiser& s) { yqAnimationControllerSetup().SerialiseData(s); },
      {MakeTranslation("arm", mlVector3D(1, 0, 0)), MakeTranslation("head", mlVector3D(0, 3, 0))},
      "yqAnimationRotation");
  yqAnimationStream* stream = ReadStream(text);
  // The unknown block keeps its place as a null entry, so head stays at index 2, and code that
  // walks the channels has to expect null. Name lookup, cloning and binding are each checked
  // against it below.
  ASSERT_EQ(3, stream->GetChannelCount());
  EXPECT_NE(nullptr, stream->GetChannel(0));
  EXPECT_EQ(nullptr, stream->GetChannel(1));
  EXPECT_STREQ("head", stream->GetChannel(2)->GetName().c_str());
  EXPECT_EQ("", stream->GetAnimatedNodeName(1));
  EXPECT_EQ((std::vector<std::string>{"Unrecognised channelType: yqAnimationRotation in stream: walk"}), Reports());
  std::unique_ptr<yqAnimationSource> clone(stream->Clone());
  EXPECT_EQ(nullptr, static_cast<yqAnimationStream*>(clone.get())->GetChannel(1));
  EXPECT_EQ(2, Play(stream)->GetBoundCount());

  std::unique_ptr<yqAnimationStream> empty(new yqAnimationStream);
  EXPECT_EQ(0.0f, empty->GetLength());
}

}  // namespace
