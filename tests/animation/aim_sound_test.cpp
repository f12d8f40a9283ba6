// Aim-at-node and animation sound sources on an actor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "anim_test_util.h"
#include "animation/YQX_AnimationSound.h"
#include "animation/YQ_AnimationAimAtNode.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "platform/hostfs/pf_hostfs.h"

namespace {

// ---------------------------------------------------------------- aim at node

class AimTest : public AnimTest {
 protected:
  // The actor goes first because it was built from the prototype and has the set registered with
  // it. The base TearDown comes last, since it shuts down the registries and the manager that
  // these objects work with.
  void TearDown() override {
    actor.reset();
    set.reset();
    prototype.reset();
    AnimTest::TearDown();
  }
  // root > head (aiming), and a target placed under root.
  void Build(const mlVector3D& target, const char* aiming = "head", const char* targetName = "target") {
    // Build can run several times in one test, so the old actor and set are dropped before the
    // prototype they depend on is replaced.
    actor.reset();
    set.reset();
    prototype.reset(new yqAnimationPrototype);
    prototype->SetName("AnimProto_Looker");
    qlSceneNode* root = AddNode(prototype.get(), "root", mlVector3D(0, 0, 1));
    qlSceneNode* head = AddNode(root, "head", mlVector3D(1, 0, 0));
    head->SetOrientation(mlQuaternion(mlAxis_Z, 0.3f));
    // The target is a sibling of the head, so both positions are in root's terms and the wanted
    // direction is simply target minus (1, 0, 0). Root's own offset cancels out.
    AddNode(root, "target", target);
    aim = new yqAnimationAimAtNode;
    aim->SetName("look");
    aim->SetAimingNodeName(aiming);
    aim->SetTargetNodeName(targetName);
    set.reset(MakeSet("set", {aim}));
    actor.reset(new yqAnimationActor(prototype.get()));
    actor->SetAlwaysApply(true);
    actor->RegisterAnimation(set.get());
  }
  // Where the aiming node's X axis points, in the actor's root's terms.
  mlVector3D Facing(const char* name = "head") {
    // The name must exist in the actor, because FindIn returns null for an unknown one and the
    // result is used at once. The node's own orientation is enough here since the head hangs
    // directly under root.
    qlSceneNode* head = FindIn(*actor, name);
    return head->GetOrientation().TransformVector(mlVector3D(1, 0, 0));
  }
  std::unique_ptr<yqAnimationPrototype> prototype;
  std::unique_ptr<yqAnimationSourceSet> set;
  std::unique_ptr<yqAnimationActor> actor;
  // Plain pointer to the source inside the current set. The fixture does not delete it, and each
  // Build replaces it, so it must not be kept across a rebuild.
  yqAnimationAimAtNode* aim = nullptr;
};

TEST_F(AimTest, TheNodesXAxisTurnsTowardsTheTargetWhereverItIs) {
  // Each target is the head's position (1, 0, 0) plus an offset. The first lies 4 units along the
  // head's turned X axis and needs no turn, the second 4 units behind it and needs a half turn.
  // (1, 0, 2) lies straight above, giving +Z, and (1, 3, 0) gives +Y.
  const struct {
    mlVector3D target;
    mlVector3D facing;  // in the root's terms, the head turned 0.3 about Z first
  } cases[] = {
      {mlVector3D(1 + 4 * std::cos(0.3f), 4 * std::sin(0.3f), 0), mlVector3D(std::cos(0.3f), std::sin(0.3f), 0)},
      {mlVector3D(1 - 4 * std::cos(0.3f), -4 * std::sin(0.3f), 0), mlVector3D(-std::cos(0.3f), -std::sin(0.3f), 0)},
      {mlVector3D(1, 0, 2), mlVector3D(0, 0, 1)},
      {mlVector3D(1, 3, 0), mlVector3D(0, 1, 0)},
  };
  for (const auto& c : cases) {
    Build(c.target);
    yqAnimationController* controller = actor->GetController(zorString("look"));
    ASSERT_NE(nullptr, controller);
    EXPECT_TRUE(controller->IsPlaying());
    EXPECT_EQ(1.0f, controller->GetPriority());
    for (int frame = 0; frame < 3; ++frame) {  // never accumulates
      actor->UpdateAnimation(0.1f);
      EXPECT_TRUE(Near3(c.facing, Facing(), 1e-4f)) << c.target.x << " " << c.target.y << " " << c.target.z;
    }
  }
  // Straight along +X the node keeps its rotation.
  Build(mlVector3D(1 + 4 * std::cos(0.3f), 4 * std::sin(0.3f), 0));
  // Facing compares one axis and would accept any roll about it. Comparing the whole rotation
  // shows that a target dead ahead adds no roll either.
  actor->UpdateAnimation(0.1f);
  EXPECT_TRUE(SameRotation(mlQuaternion(mlAxis_Z, 0.3f), FindIn(*actor, "head")->GetOrientation()));
}

// The first three cases fail to name one of the two nodes. In the last, both exist but the offset
// is (0.005, 0.005, 0), about 0.007 long, which counts as too close to give a direction. The head
// must keep its 0.3 turn in all four.
TEST_F(AimTest, NoTargetOrATargetAtTheOriginLeavesTheNodeAsPosed) {
  const struct {
    const char* aiming;
    const char* target;
    mlVector3D at;
  } cases[] = {{"head", "NULL", mlVector3D(5, 5, 0)},
               {"head", "nobody", mlVector3D(5, 5, 0)},
               {"nobody", "target", mlVector3D(5, 5, 0)},
               {"head", "target", mlVector3D(1.005f, 0.005f, 0)}};
  for (const auto& c : cases) {
    Build(c.at, c.aiming, c.target);
    actor->UpdateAnimation(0.1f);
    EXPECT_TRUE(SameRotation(mlQuaternion(mlAxis_Z, 0.3f), FindIn(*actor, "head")->GetOrientation()))
        << c.aiming << " " << c.target;
  }
}

TEST_F(AimTest, OfTwoEquallyNamedNodesTheLaterIsTurned) {
  Build(mlVector3D(1, 3, 0));
  AddNode(prototype->GetFirstChild(), "head", mlVector3D(1, 0, 0));
  // The actor from Build was made before the second head existed, so a new one is made from the
  // changed prototype and the same set is registered again.
  actor.reset(new yqAnimationActor(prototype.get()));
  actor->SetAlwaysApply(true);
  actor->RegisterAnimation(set.get());
  actor->UpdateAnimation(0.1f);
  // The cast relies on the aim source being the sole source in the set, which makes its controller
  // number 0.
  const yqAnimationAimAtNodeController* c = static_cast<yqAnimationAimAtNodeController*>(actor->GetControllerAt(0));
  ASSERT_NE(nullptr, c->GetAimData().aimingNodeData);
  EXPECT_EQ(actor->GetNode(3), c->GetAimData().aimingNodeData->node);  // root, head, target, head
  // Nodes are fetched by index because FindIn would return the first head. That one keeps its 0.3
  // turn, while the second, at the same position, turns to +Y for the target at (1, 3, 0).
  EXPECT_TRUE(SameRotation(mlQuaternion(mlAxis_Z, 0.3f), actor->GetNode(1)->GetOrientation()));
  EXPECT_TRUE(Near3(mlVector3D(0, 1, 0), actor->GetNode(3)->GetOrientation().TransformVector(mlVector3D(1, 0, 0)),
                    1e-4f));
}

TEST_F(AimTest, StoppingEndsTheAimButPausingDoesNot) {
  Build(mlVector3D(1, 3, 0));
  yqAnimationController* c = actor->GetController(zorString("look"));
  // The paused controller still applies its aim, so a pause cannot be used to release the node.
  // Clearing the playing flag does that.
  c->SetPaused(true);
  actor->UpdateAnimation(0.1f);
  EXPECT_TRUE(Near3(mlVector3D(0, 1, 0), Facing(), 1e-4f));
  c->SetPlaying(false);
  actor->UpdateAnimation(0.1f);  // reset to the base pose, nothing applied
  EXPECT_TRUE(SameRotation(mlQuaternion(mlAxis_Z, 0.3f), FindIn(*actor, "head")->GetOrientation()));
}

TEST_F(AimTest, AimSourcesRoundTripAndClone) {
  Build(mlVector3D(1, 3, 0));
  const std::string text = WriteText(*set);
  std::unique_ptr<qlSceneNode> read(ReadText(text));
  yqAnimationSourceSet* readSet = dynamic_cast<yqAnimationSourceSet*>(read.get());
  ASSERT_NE(nullptr, readSet);
  const yqAnimationAimAtNode* a = dynamic_cast<const yqAnimationAimAtNode*>(readSet->GetAnimationSource(0));
  ASSERT_NE(nullptr, a);
  EXPECT_EQ("head", a->GetAnimatedNodeName(0));
  EXPECT_EQ("target", a->GetAnimatedNodeName(1));
  EXPECT_EQ("", a->GetAnimatedNodeName(2));
  // Writing the read set again and comparing the texts covers every field that reaches the text,
  // not just the names checked above.
  EXPECT_EQ(text, WriteText(*readSet));
  std::unique_ptr<yqAnimationSource> clone(aim->Clone());
  EXPECT_EQ("look", clone->GetName());
  EXPECT_EQ("target", clone->GetAnimatedNodeName(1));
  EXPECT_TRUE(Reports().empty());
}

// ---------------------------------------------------------------- sound

// A fresh data root per test; sample files are made here.
class SoundTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    char pattern[] = "/tmp/z8_animsound_XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_root = pattern;
    // The old root is saved before it is replaced, so that TearDown can put it back for later
    // tests.
    m_oldRoot = pfDataRoot();
    pfSetDataRoot(m_root.c_str());
    // This host folder, the engine root set below and the path in WriteFile must name the same
    // place, or the sources would not find the files written by the tests.
    mkdir((m_root + "/Z8_DEMO").c_str(), 0755);
    bqDirectory::ResetForTesting();
    bqDirectory::SetRoot("\\Z8_DEMO\\");
    g_zorUseFinalMedia = false;
    bqSetFileSources(2);
  }
  void TearDown() override {
    // The root is pointed back before the folder is deleted, so it does not refer to a removed
    // directory.
    pfSetDataRoot(m_oldRoot.c_str());
    std::system(("rm -rf '" + m_root + "'").c_str());
    AnimTest::TearDown();
  }
  void WriteFile(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen((m_root + "/Z8_DEMO/" + name).c_str(), "wb");
    // A fatal assertion leaves only the function it stands in, so after a failed open the calling
    // test still goes on.
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string m_root, m_oldRoot;
};

std::string Le32(uint32_t v) {
  // Lowest byte first, as RIFF stores its numbers: 1000 is 0x3E8 and becomes E8 03 00 00.
  return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

// A RIFF WAVE file whose "data" chunk claims size bytes and holds present.
std::string Wave(uint32_t size, size_t present) {
  // The literals hold zero bytes, so their length is passed explicitly; without it the string
  // would end at the first zero. The fields describe 16-bit mono at 44100 Hz, which makes 2 bytes
  // a sample and 88200 bytes a second.
  std::string fmt = "fmt " + Le32(16) + std::string("\x01\x00\x01\x00", 4) + Le32(44100) + Le32(88200) +
                    std::string("\x02\x00\x10\x00", 4);
  // Ahead of the samples come 8 bytes of RIFF header, 4 of "WAVE", 24 of format chunk and 8 of
  // data header. That is the 44 used in the expected lengths below.
  std::string body = "WAVE" + fmt + "data" + Le32(size) + std::string(present, '\x11');
  return "RIFF" + Le32(uint32_t(body.size())) + body;
}

// The length is the whole file size over 88200, header included, so 1000 sample bytes give 1044 /
// 88200. The sample count is the smaller of claimed and present bytes, halved and rounded down:
// 1001 gives 500, and a claim of 1000 with 100 present gives 50. Files without a usable data chunk
// still load and have a length, but no samples.
TEST_F(SoundTest, LengthsAndSampleCountsComeFromTheFileSafely) {
  // Some literals are split before "data" because a hex escape takes in all hex digits that
  // follow, and d and a are such digits.
  const struct {
    const char* name;
    std::string bytes;
    float length;
    int64_t samples;
    bool hasSamples;
  } cases[] = {
      {"two.wav", std::string(2 * 88200, '\0'), 2.0f, 0, false},
      {"thousand.wav", Wave(1000, 1000), float(44 + 1000) / 88200.0f, 500, true},
      {"odd.wav", Wave(1001, 1001), float(44 + 1001) / 88200.0f, 500, true},
      {"truncated.wav", Wave(1000, 100), float(44 + 100) / 88200.0f, 50, true},
      {"claims_all.wav", Wave(0xFFFFFFFFu, 6), float(44 + 6) / 88200.0f, 3, true},
      {"header_only.wav", std::string("RIFF\x08\x00\x00\x00" "data", 12), 12.0f / 88200.0f, 0, false},
      {"size_cut.wav", std::string("RIFF\x08\x00\x00\x00" "data\xe8\x03", 14), 14.0f / 88200.0f, 0, false},
      {"short.wav", std::string("dat"), 3.0f / 88200.0f, 0, false},
      {"unaligned.wav", std::string("xxdata\xe8\x03\x00\x00zzzz", 14), 14.0f / 88200.0f, 0, false},
      {"empty.wav", std::string(), 0.0f, 0, false},
  };
  for (const auto& c : cases) {
    WriteFile(c.name, c.bytes);
    yqxAnimationSoundSource source;
    source.SetFileName(c.name);
    ASSERT_TRUE(source.loadSound()) << c.name;
    EXPECT_FLOAT_EQ(c.length, source.GetLength()) << c.name;
    EXPECT_EQ(int(c.bytes.size()), source.GetBufferSize()) << c.name;
    EXPECT_EQ(c.samples, source.GetSampleCount()) << c.name;
    EXPECT_EQ(c.hasSamples, source.GetSampleData() != nullptr) << c.name;
    if (c.samples) {
      // This is the last byte of the last whole sample, index 999 for 500 samples. Finding the
      // fill value there shows that the data starts behind the header and reaches as far as the
      // count says.
      EXPECT_EQ(0x11, source.GetSampleData()[2 * c.samples - 1]) << c.name;
    }
  }
}

TEST_F(SoundTest, AMissingFileLeavesNoBufferAndTheOldLength) {
  // The 44 header bytes are taken off so that the file is exactly 176400 bytes, or 2 seconds. The
  // samples then number 176356 / 2 = 88178.
  WriteFile("two.wav", Wave(88200 * 2 - 44, 88200 * 2 - 44));
  yqxAnimationSoundSource source;
  source.SetFileName("two.wav");
  ASSERT_TRUE(source.loadSound());
  EXPECT_EQ(88200 - 22, source.GetSampleCount());
  source.SetFileName("gone.wav");
  EXPECT_FALSE(source.loadSound());
  EXPECT_EQ(0, source.GetBufferSize());
  EXPECT_EQ(nullptr, source.GetSampleData());  // not left pointing into the freed buffer
  EXPECT_EQ(0, source.GetSampleCount());
  // A failed load clears the buffer, data pointer and count but not the length, so a length above
  // zero does not show that samples are present.
  EXPECT_FLOAT_EQ(2.0f, source.GetLength());
  source.SetFileName("../outside.wav");  // the file layer keeps names inside the root
  EXPECT_FALSE(source.loadSound());
}

TEST_F(SoundTest, ClonesShareTheSamplesAndOutliveTheirSource) {
  WriteFile("bell.wav", Wave(1000, 1000));
  yqxAnimationSoundSource* source = new yqxAnimationSoundSource;
  source->SetName("bell");
  source->SetFileName("bell.wav");
  ASSERT_TRUE(source->loadSound());
  std::unique_ptr<yqAnimationSource> clone(source->Clone());
  const yqxAnimationSoundSource* copy = static_cast<yqxAnimationSoundSource*>(clone.get());
  EXPECT_EQ(source->GetSampleData(), copy->GetSampleData());
  // The last term is the whole file, 44 + 1000 bytes, so a clone reports the shared buffer in full
  // and adding up sources counts it more than once.
  EXPECT_EQ(40 + 4 + 8 + 1044, copy->GetMemorySize());
  // The source is held by a plain pointer so that it can be deleted here, before its clone. The
  // buffer has to live until its last user is gone.
  delete source;
  EXPECT_EQ(0x11, copy->GetSampleData()[999]);  // still there
  EXPECT_EQ(500, copy->GetSampleCount());
}

TEST_F(SoundTest, TheSourceBlockLoadsItsFileWhenRead) {
  WriteFile("bell.wav", Wave(1000, 1000));
  yqxAnimationSoundSource* sound = new yqxAnimationSoundSource;
  sound->SetName("bell");
  sound->SetFileName("bell.wav");
  std::unique_ptr<yqAnimationSourceSet> set(MakeSet("Sounds", {sound}));
  const std::string text = WriteText(*set);
  // The text carries the name without its extension, yet the source read back answers "bell.wav",
  // so the extension is restored on reading.
  EXPECT_NE(std::string::npos, text.find("Samplename\t\"bell\"")) << text;
  for (int form = 0; form < 2; ++form) {
    std::unique_ptr<qlSceneNode> read(form == 0 ? ReadText(text) : ReadBinary(WriteBinary(*set)));
    yqAnimationSourceSet* readSet = dynamic_cast<yqAnimationSourceSet*>(read.get());
    ASSERT_NE(nullptr, readSet);
    const yqxAnimationSoundSource* s = dynamic_cast<const yqxAnimationSoundSource*>(readSet->GetAnimationSource(0));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ("bell.wav", s->GetFileName());
    // Nothing here calls loadSound, neither before writing nor after reading, so a count of 500
    // shows that reading loaded the file.
    EXPECT_EQ(500, s->GetSampleCount());
  }
}

// Replaces the two sound hooks with log entries, so that one string comparison checks both which
// hooks ran and in what order. It has no actor, and the source must outlive it.
class HookLog : public yqxAnimationSoundController {
 public:
  HookLog(yqxAnimationSoundSource* source) : yqxAnimationSoundController(source, nullptr) {}
  void startPlaying() override { log += "start "; }
  void stopPlaying() override { log += "stop "; }
  std::string log;
};

TEST_F(SoundTest, HooksStartAndStopTheSoundByPlaybackType) {
  WriteFile("two.wav", std::string(2 * 88200, '\0'));
  yqxAnimationSoundSource source;
  source.SetFileName("two.wav");
  ASSERT_TRUE(source.loadSound());
  ASSERT_FLOAT_EQ(2.0f, source.GetLength());
  // The source lasts 2 seconds. Loop goes from 1.9 to 2.2 and wraps to 0.2, restarting the sound.
  // PingPong reaches 2.3 and is mirrored to 1.7 going backwards, where the sound stays off. Once
  // returns to 0 and Hold stays at 2.0, both no longer playing.
  const struct {
    yqAnimationPlaybackType type;
    float start, step;
    float time;
    bool reverse, playing;
    const char* log;  // of the update past the end
  } cases[] = {
      {yqAnimationPlayback_Loop, 1.9f, 0.3f, 0.2f, false, true, "stop start "},
      {yqAnimationPlayback_PingPong, 1.9f, 0.4f, 1.7f, true, true, "stop "},
      {yqAnimationPlayback_Once, 1.9f, 0.3f, 0.0f, false, false, "stop "},
      {yqAnimationPlayback_Hold, 1.9f, 0.3f, 2.0f, false, false, "stop "},
  };
  for (const auto& c : cases) {
    HookLog controller(&source);
    controller.SetPlaybackType(c.type);
    controller.SetPlaying(true);
    // A zero step lets the start hook run while the time stays at 0.
    controller.Update(0.0f);
    EXPECT_EQ("start ", controller.log);
    EXPECT_TRUE(controller.IsSounding());
    controller.SetTime(c.start);
    // Cleared after SetTime, so that the log holds just what the next update does.
    controller.log.clear();
    controller.Update(c.step);
    EXPECT_NEAR(c.time, controller.GetTime(), 1e-5f) << c.type;
    EXPECT_EQ(c.reverse, controller.IsReversed()) << c.type;
    EXPECT_EQ(c.playing, controller.IsPlaying()) << c.type;
    EXPECT_EQ(c.log, controller.log) << c.type;
  }
  // Stopping from outside pauses the controller at its next update and
  // stops the sound; a pause set from outside lasts one update.
  HookLog controller(&source);
  controller.SetPlaying(true);
  controller.Update(0.5f);
  controller.SetPlaying(false);
  controller.log.clear();
  controller.Update(0.5f);
  EXPECT_TRUE(controller.IsPaused());
  EXPECT_EQ(0.5f, controller.GetTime());
  EXPECT_EQ("stop ", controller.log);
  // With both flags set, playing wins: the update lifts the pause, moves the time from 0.5 to 1.0
  // and starts the sound again.
  controller.SetPlaying(true);
  controller.SetPaused(true);
  controller.log.clear();
  controller.Update(0.5f);
  EXPECT_FALSE(controller.IsPaused());
  EXPECT_EQ(1.0f, controller.GetTime());
  EXPECT_EQ("start ", controller.log);
}

}  // namespace
