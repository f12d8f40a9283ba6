// Source sets in scene files: every channel kind round trip in both forms,
// set and source versions, and entries of unknown source types.
#include <gtest/gtest.h>

#include "anim_test_util.h"
#include "animation/YQ_AnimationSplineTransforms.h"

namespace {

// Writes animation source sets as text and binary, reads them back and compares what returns with
// what was written. The full set built below feeds the round trip, clone and version tests, while
// the last test uses three empty streams. Damaged input is made by editing the written text, so
// those cases depend on its exact wording. Problems met while reading do not stop it: they arrive
// as report strings, which the tests compare as a complete list.
class SourceSetTest : public AnimTest {};

// A set of two streams holding one channel of every kind.
yqAnimationSourceSet* MakeFullSet() {
  yqAnimationScale* scale = new yqAnimationScale;
  scale->SetName("arm");
  scale->SetSpline(Linear<float>({0.0f, 0.5f, 1.5f}, {1.0f, 2.0f, 1.25f}));
  yqAnimationVisibility* visibility = new yqAnimationVisibility;
  visibility->SetName("head");
  visibility->SetHideTree(true);
  // The last key at 2.5 matches the length the round trip test expects of the wave stream.
  visibility->SetSpline(Linear<float>({0.0f, 2.5f}, {1.0f, 0.0f}));
  yqAnimationTrigger* trigger = new yqAnimationTrigger;
  trigger->SetName("cue");
  trigger->SetTriggerTime(0.75f);
  // A negative value shows that the sign survives both forms.
  trigger->SetUserData(-7);
  yqAnimationRotation* packed = MakeRotation<yqAnimationRotation>("hand", 0.5f);
  // The packed spline is made from the float one, so this has to come before the float spline is
  // dropped. The channel then holds packed keys alone, and the round trip must bring them back as
  // packed.
  packed->SetPackedSpline(packSpline(packed->GetSpline()));
  packed->SetSpline(nullptr);
  // The order of the channels is part of the fixture: the round trip test casts channel 2 of the
  // second stream to a trigger and channel 3 to a rotation without checking their types.
  return MakeSet("Pit Set", {MakeStream("walk", {MakeTranslation("root", mlVector3D(1, 2, 3)),
                                                 MakeRotation<yqAnimationRotation>("arm", 1.0f), scale}),
                             MakeStream("wave", {MakeRotation<yqAnimationAbsoluteRotation>("head", 2.0f),
                                                 visibility, trigger, packed},
                                        false, 0.25f)});
}

TEST_F(SourceSetTest, SetsRoundTripInBothFormsWithEveryChannelKind) {
  std::unique_ptr<yqAnimationSourceSet> set(MakeFullSet());
  const std::string text = WriteText(*set);
  const std::string binary = WriteBinary(*set);
  for (int form = 0; form < 2; ++form) {
    std::unique_ptr<qlSceneNode> node(form == 0 ? ReadText(text) : ReadBinary(binary));
    yqAnimationSourceSet* read = dynamic_cast<yqAnimationSourceSet*>(node.get());
    ASSERT_NE(nullptr, read);
    EXPECT_STREQ("Pit Set", read->GetName());
    // Each read set is written in both forms again, so a value lost by either reader shows up as a
    // difference even if no check below names it.
    EXPECT_EQ(text, WriteText(*read));
    EXPECT_EQ(binary, WriteBinary(*read));
    ASSERT_EQ(2, read->GetAnimationSourceCount());
    const yqAnimationStream* wave = static_cast<yqAnimationStream*>(read->GetAnimationSource(1));
    EXPECT_EQ("wave", wave->GetName());
    EXPECT_EQ(2.5f, wave->GetLength());
    EXPECT_EQ(4, wave->GetAnimatedNodeNameCount());
    EXPECT_EQ("cue", wave->GetAnimatedNodeName(2));
    EXPECT_NE(nullptr, static_cast<yqAnimationRotation*>(wave->GetChannel(3))->GetPackedSpline());
    EXPECT_EQ(-7, static_cast<yqAnimationTrigger*>(wave->GetChannel(2))->GetUserData());
  }
  EXPECT_TRUE(Reports().empty());
  // The sets read in the loop had the same name and are gone by now; the lookup must still give
  // the original.
  EXPECT_EQ(set.get(), yqAnimationManager::FindSourceSet(zorString("Pit Set")));
}

TEST_F(SourceSetTest, ClonedSetsCopyEverySourceAndTheCopyOptionRenamesThem) {
  std::unique_ptr<yqAnimationSourceSet> set(MakeFullSet());
  // A null entry makes sure that cloning copies the gap and keeps the count instead of failing on
  // it.
  set->AddAnimationSource(nullptr);
  const uint32_t options = qlSceneNode::s_defaultCloneOptions;
  // The options are a static shared by all nodes, so the old value is put back straight after the
  // clone, before any assertion can leave the test. The added bit is what the _copy suffix below
  // depends on.
  qlSceneNode::s_defaultCloneOptions = options | 0x4u;
  std::unique_ptr<qlSceneNode> clone(set->Clone());
  qlSceneNode::s_defaultCloneOptions = options;
  yqAnimationSourceSet* copy = dynamic_cast<yqAnimationSourceSet*>(clone.get());
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("Pit Set_copy", copy->GetName());
  EXPECT_TRUE(copy->HasAttributes(qlSceneNodeAttribute_KeepName));
  ASSERT_EQ(3, copy->GetAnimationSourceCount());
  // Different pointers show that the clone has its own streams and does not share those of the
  // original.
  EXPECT_NE(set->GetAnimationSource(0), copy->GetAnimationSource(0));
  EXPECT_EQ(nullptr, copy->GetAnimationSource(2));
  // Everything is copied, the trigger's time and user data included.
  set->AddAnimationSource(nullptr);
  EXPECT_EQ(WriteText(*set), Replace(WriteText(*copy), "Pit Set_copy", "Pit Set"));
}

TEST_F(SourceSetTest, VersionsOutsideWhatTheCodeReadsAreRefused) {
  std::unique_ptr<yqAnimationSourceSet> set(MakeFullSet());
  const std::string text = WriteText(*set);
  // The set's version is the first, the first stream's the second.
  const size_t setVersion = text.find("Version\t1");
  const size_t streamVersion = text.find("Version\t3");
  // The cases below replace text at these two offsets, so the set's version has to come first.
  ASSERT_LT(setVersion, streamVersion);
  // A refused set keeps no sources. A refused stream stays in the set with its name but without
  // channels, which is why its cases expect 2 sources and 0 channels.
  const struct {
    size_t at;
    const char* from;
    const char* to;
    int sources;
    int channelsOfFirst;
    const char* report;
  } cases[] = {
      {setVersion, "Version\t1", "Version\t2", 0, 0,
       "Version mismatch in yqAnimationSourceSet Pit Set (data == 2, code == 1)"},
      {streamVersion, "Version\t3", "Version\t4", 2, 0,
       "Version mismatch in yqAnimationSource: walk (data == 4, code == 3)"},
      {streamVersion, "Version\t3", "Version\t0", 2, 0,
       "Version mismatch in yqAnimationSource: walk (data == 0, code == 3)"},
  };
  for (const auto& c : cases) {
    // Reports pile up across reads, and each case expects exactly one of its own.
    m_reports.reports.clear();
    std::string changed = text;
    // The edit is made on a fresh copy of the text, so both offsets stay valid for every case.
    changed.replace(c.at, std::strlen(c.from), c.to);
    std::unique_ptr<qlSceneNode> node(ReadText(changed));
    yqAnimationSourceSet* read = dynamic_cast<yqAnimationSourceSet*>(node.get());
    ASSERT_NE(nullptr, read);
    ASSERT_EQ(c.sources, read->GetAnimationSourceCount()) << c.report;
    if (c.sources) {
      const yqAnimationStream* walk = static_cast<yqAnimationStream*>(read->GetAnimationSource(0));
      EXPECT_EQ(c.channelsOfFirst, walk->GetChannelCount());
      EXPECT_EQ("walk", walk->GetName());
      // The second stream still has its four channels, so the reader must get past the refused
      // stream's data and resume at the right place.
      EXPECT_EQ(4, static_cast<yqAnimationStream*>(read->GetAnimationSource(1))->GetChannelCount());
    }
    EXPECT_EQ((std::vector<std::string>{c.report}), Reports());
  }
}

TEST_F(SourceSetTest, AnUnknownSourceTypeLeavesANullEntryAndActorsFollowFileOrder) {
  yqAnimationSourceSet* built =
      MakeSet("Three", {MakeStream("one", {}), MakeStream("two", {}), MakeStream("three", {})});
  std::string text = WriteText(*built);
  delete built;
  // Searching for the type together with the name picks the middle stream; the type alone would
  // match the first one.
  const size_t second = text.find("yqAnimationStream \"two\"");
  ASSERT_NE(std::string::npos, second);
  text.replace(second, std::strlen("yqAnimationStream"), "yqSomethingElse");
  std::unique_ptr<qlSceneNode> node(ReadText(text));
  yqAnimationSourceSet* set = dynamic_cast<yqAnimationSourceSet*>(node.get());
  ASSERT_NE(nullptr, set);
  ASSERT_EQ(3, set->GetAnimationSourceCount());
  EXPECT_EQ("one", set->GetAnimationSource(0)->GetName());
  EXPECT_EQ(nullptr, set->GetAnimationSource(1));
  EXPECT_EQ("three", set->GetAnimationSource(2)->GetName());
  EXPECT_EQ((std::vector<std::string>{"Unrecognised sourceType: yqSomethingElse in sourceSet: Three"}), Reports());

  std::unique_ptr<yqAnimationPrototype> p(MakeFigure("AnimProto_Figure"));
  {
    yqAnimationActor actor(p.get());
    actor.RegisterAnimation(set);
    // The null entry gets no controller: three entries give two controllers, in the order of the
    // file.
    ASSERT_EQ(2, actor.GetControllerCount());
    EXPECT_EQ("one", actor.GetControllerAt(0)->GetName());
    EXPECT_EQ("three", actor.GetControllerAt(1)->GetName());
  }
  // An unknown type name gives null, so callers of the factory have to check its result.
  EXPECT_EQ(nullptr, yqAnimationSource::GetNewSource(zorString("yqSomethingElse")));
  std::unique_ptr<yqAnimationSource> stream(yqAnimationSource::GetNewSource(zorString("yqAnimationStream")));
  EXPECT_NE(nullptr, dynamic_cast<yqAnimationStream*>(stream.get()));
}

}  // namespace
