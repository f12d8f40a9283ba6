// Actors and prototypes: naming, the copied tree, controller order, when
// controllers apply, culling's screen size, embedded actors and their
// scene-file data, and the lifetime rule of source sets.
#include <gtest/gtest.h>

#include <algorithm>

#include "anim_test_util.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Viewport.h"
#include "tests/z8_fatal.h"

namespace {

// Tests how an actor copies the node tree of its prototype and plays source sets on the copy
// through controllers. The fixtures build on one another: this one adds only a name to the shared
// set-up, OrderTest holds a ready actor with its sets and a call log, and PlaceholderTest adds a
// render device. Updating an actor moves its controllers on, and culling records the screen size
// that decides whether they also apply. Source sets must outlive the actors that play them, which
// governs the order of clean-up throughout.
class ActorTest : public AnimTest {};

// The prefix has to match exactly, with its case and underscore, and is removed once:
// AnimProto_Pit_Crew keeps its later underscore. A name without the prefix is taken over whole.
TEST_F(ActorTest, ActorIsNamedAfterItsPrototype) {
  const struct {
    const char* prototype;
    const char* actor;
  } cases[] = {
      {"AnimProto_Mechanic", "Mechanic"}, {"AnimProtoX_Mechanic", "AnimProtoX_Mechanic"},
      {"Mechanic", "Mechanic"},           {"AnimProto_Pit_Crew", "Pit_Crew"},
      {"animproto_Mechanic", "animproto_Mechanic"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<yqAnimationPrototype> p(MakeFigure(c.prototype));
    // The actor is declared after the pointer to its prototype, so it is destroyed first.
    yqAnimationActor actor(p.get());
    EXPECT_STREQ(c.actor, actor.GetName()) << c.prototype;
  }
}

TEST_F(ActorTest, OnlyThePrototypesFirstChildIsCopiedWithRecordsInDepthFirstOrder) {
  std::unique_ptr<yqAnimationPrototype> p(MakeFigure("AnimProto_Figure"));
  EXPECT_FALSE(p->GetAttributes() & qlSceneNodeAttribute_VisibleTree);  // the template is not drawn
  std::unique_ptr<yqAnimationActor> actor(
      static_cast<yqAnimationActor*>(yqAnimationManager::CreateActor(zorString("AnimProto_Figure"))));
  ASSERT_NE(nullptr, actor);
  const char* order[] = {"root", "arm", "hand", "head"};
  ASSERT_EQ(4, actor->GetNodeCount());
  // This pointer walks the prototype's tree in step with the actor's records, which proves that
  // record i belongs to the i-th node in depth-first order.
  const qlSceneNode* original = p->GetFirstChild();
  for (int i = 0; i < 4; ++i) {
    const yqAnimationActorNodeData* d = actor->GetNodeData(i);
    EXPECT_STREQ(order[i], d->node->GetName());
    EXPECT_STREQ(order[i], d->prototypeNode->GetName());
    // The names agree but the nodes differ: the actor animates a copy of its own and leaves the
    // prototype's alone.
    EXPECT_NE(d->node, d->prototypeNode);
    EXPECT_EQ(original, d->prototypeNode);
    original = qlSceneUtil::GetNextInTreeTraversal(p->GetFirstChild(), original);
  }
  EXPECT_EQ(actor->GetNode(0), actor->GetAnimatedRoot());
  EXPECT_EQ(actor.get(), actor->GetAnimatedRoot()->GetParent());
  // The prototype's spare node lies outside its first child and so must not turn up in the actor.
  EXPECT_EQ(nullptr, FindIn(*actor, "spare"));
  EXPECT_EQ(nullptr, yqAnimationManager::CreateActor(zorString("NoSuchPrototype")));
}

class OrderTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    prototype.reset(MakeFigure("AnimProto_Figure"));
    actor.reset(new yqAnimationActor(prototype.get()));
  }
  // The order matters: destroying a set that a live actor still plays is fatal, so the actor goes
  // before the sets, and the prototype goes last.
  void TearDown() override {
    actor.reset();
    sets.clear();
    prototype.reset();
    ActorTest::TearDown();
  }
  // The fixture owns the set. The pointer returned stays good when the vector grows, since only
  // the unique_ptr holding the set is moved.
  yqAnimationSourceSet* AddSet(const char* name, std::vector<yqAnimationSource*> sources) {
    sets.emplace_back(MakeSet(name, sources));
    return sets.back().get();
  }
  // The sources keep a pointer to this log. It is declared first, so it is destroyed after the
  // other members.
  std::vector<std::string> log;
  std::unique_ptr<yqAnimationPrototype> prototype;
  std::vector<std::unique_ptr<yqAnimationSourceSet>> sets;
  std::unique_ptr<yqAnimationActor> actor;
};

// The third argument is the priority: early 0.25, tieA and tieB 0.5, late 1. The source registered
// first therefore applies last, and tieA goes ahead of tieB because its set came first. All
// controllers are updated before the first one applies, and both passes use the same order.
TEST_F(OrderTest, ControllersApplyInAscendingPriorityWithTiesInRegistrationOrder) {
  actor->RegisterAnimation(AddSet("first", {new LoggedSource("late", 2.0f, 1.0f, &log),
                                            new LoggedSource("tieA", 2.0f, 0.5f, &log)}));
  actor->RegisterAnimation(AddSet("second", {new LoggedSource("early", 2.0f, 0.25f, &log), nullptr,
                                             new LoggedSource("tieB", 2.0f, 0.5f, &log)}));
  ASSERT_EQ(4, actor->GetControllerCount());  // the null entry gives none
  actor->UpdateAnimation(0.1f);
  EXPECT_EQ((std::vector<std::string>{"update early", "reset early", "update tieA", "reset tieA", "update tieB",
                                      "reset tieB", "update late", "reset late", "apply early", "apply tieA",
                                      "apply tieB", "apply late"}),
            log);
  // Registration order is kept for lookups.
  EXPECT_EQ(actor->GetControllerAt(0), actor->GetController(zorString("late")));
  EXPECT_EQ(nullptr, actor->GetController(zorString("missing")));
}

TEST_F(OrderTest, ControllersApplyOnlyWhenTheActorWasSeenOrAlwaysApplies) {
  // Ten seconds is far longer than the test plays, so the times checked below are plain sums with
  // no wrapping at the end.
  actor->RegisterAnimation(AddSet("set", {new LoggedSource("walk", 10.0f, 0.5f, &log)}));
  yqAnimationController* walk = actor->GetController(zorString("walk"));
  // One step of half a second on a cleared log, giving the number of times the source applied in
  // that step.
  auto applies = [this]() {
    log.clear();
    actor->UpdateAnimation(0.5f);
    return std::count(log.begin(), log.end(), std::string("apply walk"));
  };
  EXPECT_EQ(1, applies());  // new actors start as seen
  // The update uses up the seen mark and puts the size back to -1, so the actor must be culled
  // again before its controllers next apply.
  EXPECT_EQ(-1.0f, actor->GetScreenSize());
  EXPECT_EQ(0, applies());
  EXPECT_EQ(0, applies());
  // Three steps of 0.5 have run, though only the first of them applied.
  EXPECT_FLOAT_EQ(1.5f, walk->GetTime());  // the time runs on regardless
  actor->SetAlwaysApply(true);
  EXPECT_EQ(1, applies());
  EXPECT_EQ(1, applies());
  actor->SetAlwaysApply(false);
  actor->SetDisabled(true);
  yqAnimationManager::Update(0.5f);  // the manager skips a disabled actor
  // The two steps with always apply set brought the time to 2.5, and the skipped one must add
  // nothing.
  EXPECT_FLOAT_EQ(2.5f, walk->GetTime());
}

TEST_F(OrderTest, RegisteringASetTwiceGivesTwoControllersPerSource) {
  yqAnimationSourceSet* set = AddSet("set", {new LoggedSource("a"), new LoggedSource("b")});
  actor->RegisterAnimation(set);
  actor->RegisterAnimation(set);
  actor->RegisterAnimation(nullptr);
  ASSERT_EQ(4, actor->GetControllerCount());
  // Controllers stand in the order a, b, a, b. A lookup by name gives the earliest, so the second
  // pair can be reached only by index.
  EXPECT_EQ(actor->GetControllerAt(0), actor->GetController(zorString("a")));
  EXPECT_EQ(actor->GetControllerAt(1), actor->GetController(zorString("b")));
  EXPECT_EQ(set->GetAnimationSource(0), actor->GetControllerAt(2)->GetSource());
}

TEST_F(OrderTest, DestroyingASetALiveActorPlaysIsFatal) {
  yqAnimationSourceSet* set = AddSet("Pit Set", {new LoggedSource("a")});
  // This set has a source of the same name as the one being played, which shows that the rule goes
  // by the set itself and not by names.
  std::unique_ptr<yqAnimationSourceSet> unused(MakeSet("Unused", {new LoggedSource("a")}));
  actor->RegisterAnimation(set);
  unused.reset();  // no actor plays it
  EXPECT_FATAL(delete sets.back().release(), "Pit Set destroyed while an actor still plays");
  actor.reset();
  sets.clear();  // fine once the actor is gone
}

// ---------------------------------------------------------------- culling

class QueueList : public qlDisplayList {
 public:
  void Clear() override { count = 0; }
  void Add(qlSceneNode&, const mlMatrix3x4&, uint32_t) override { ++count; }
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return count; }
  int count = 0;
};

TEST_F(OrderTest, CullingRaisesTheScreenSizeAndACameraBehindGivesOne) {
  // The node goes into the prototype, so the actor must be built again below to get a copy of it.
  qlSceneNode* drawn = AddNode(prototype->GetFirstChild(), "drawn");
  drawn->AddAttributes(qlSceneNodeAttribute_Visible);
  drawn->SetBoundingVolume(qlBoundingVolume(mlVector3D(), 100.0f));  // never too small to draw
  actor.reset(new yqAnimationActor(prototype.get()));
  actor->AddAttributes(qlSceneNodeAttribute_Visible);
  actor->SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(), 2.0f));
  // A new actor counts as seen. This update uses that up, so that any size found later comes from
  // culling.
  actor->UpdateAnimation(0.1f);
  ASSERT_EQ(-1.0f, actor->GetScreenSize());

  qlCamera camera;
  camera.SetClipRange(0.1f, 1000.0f);
  qlViewport viewport;
  viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
  QueueList list;
  auto cull = [&](const mlVector3D& at) {
    actor->SetPosition(at);
    qlDisplayList* lists[1] = {&list};
    qlSceneTraversalInfo info(lists, 1, viewport, 2u, 2u, camera);
    info.PushMatrix();
    // The traversal info is a local of this lambda but is published through a global pointer. The
    // pointer must be cleared before the lambda returns, or it would be left pointing at a dead
    // object.
    qlSceneTraversalInfo::SetTraversalInfo(info);
    qlCullTraversalInternal::g_allInView = 1;  // every node is queued, wherever it is
    list.Clear();
    actor->Cull();
    qlSceneTraversalInfo::s_current_traversal_info = nullptr;
    // Put back so that later tests cull as usual.
    qlCullTraversalInternal::g_allInView = 0;
  };
  const float tanHalf = camera.GetTanHalfFieldOfView();
  // The camera space of an identity matrix: z is the depth.
  cull(mlVector3D(0.0f, 0.0f, 40.0f));
  // The size is the bounding radius over the depth times the tangent of half the field of view,
  // here with radius 2 and depth 40.
  EXPECT_FLOAT_EQ(2.0f / (40.0f * tanHalf), actor->GetScreenSize());
  // At depth 80 the size is half as large. The actor keeps the largest size since its last update,
  // so nothing changes.
  cull(mlVector3D(0.0f, 0.0f, 80.0f));  // smaller: the larger size stays
  EXPECT_FLOAT_EQ(2.0f / (40.0f * tanHalf), actor->GetScreenSize());
  // Behind the camera the division would give a negative size, so 1 is recorded instead.
  cull(mlVector3D(0.0f, 0.0f, -5.0f));
  EXPECT_EQ(1.0f, actor->GetScreenSize());

  // Clears the size before the next part. The attribute is then removed from the prototype's node,
  // because the new actor copies it from there.
  actor->UpdateAnimation(0.1f);
  drawn->RemoveAttributes(qlSceneNodeAttribute_Visible);
  actor.reset(new yqAnimationActor(prototype.get()));  // nothing visible in it
  actor->SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(), 2.0f));
  actor->UpdateAnimation(0.1f);
  cull(mlVector3D(0.0f, 0.0f, -5.0f));
  EXPECT_EQ(-1.0f, actor->GetScreenSize());
}

// ---------------------------------------------------------------- embedded actors

// The cube placeholder is a mesh: it needs a device.
class PlaceholderTest : public ActorTest {
 protected:
  // The memory manager is started once for the whole suite, while the device is made anew for each
  // test.
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    ActorTest::SetUp();
    device = new qlRenderDevice_PlayStation2;
  }
  void TearDown() override {
    // The archive is deleted while the device still exists, and its pointer is cleared so that the
    // next test does not find a dead one.
    delete qlTextureArchive::s_instance;
    qlTextureArchive::s_instance = nullptr;
    delete device;
    ActorTest::TearDown();
  }
  qlRenderDevice_PlayStation2* device = nullptr;
};

TEST_F(PlaceholderTest, EmbeddedActorWithoutItsPrototypeIsACubeThatStillGetsItsControllers) {
  qlSceneNode scene;
  yqAnimationActor* actor = new yqAnimationActor;
  actor->SetName("Marshal");
  actor->SetParent(&scene, c_qlSceneNodeInsertTail);
  // The four values are the prototype's name, the set's name, the source's name and the starting
  // time.
  actor->SetEmbedData({"AnimProto_Gone", "Waves", "wave", 0.75f});
  yqAnimationSourceSet* set = MakeSet("Waves", {new LoggedSource("wave", 2.0f)});
  set->SetParent(&scene, c_qlSceneNodeInsertTail);

  yqAnimationManager::BuildEmbeddedActors();
  EXPECT_EQ((std::vector<std::string>{"Embedded actor Marshal could not find prototype AnimProto_Gone\n"}),
            Reports());
  // Building uses up the embed data; from here on the actor is like any other.
  EXPECT_EQ(nullptr, actor->GetEmbedData());
  ASSERT_NE(nullptr, actor->GetPrototype());
  // The cube is registered under the name that was missing, and this is what lets later actors
  // find it.
  EXPECT_STREQ("AnimProto_Gone", actor->GetPrototype()->GetName());
  ASSERT_EQ(1, actor->GetNodeCount());
  EXPECT_TRUE(actor->GetNode(0)->HasAttributes(qlSceneNodeAttribute_MeshSurface));
  yqAnimationController* wave = actor->GetController(zorString("wave"));
  ASSERT_NE(nullptr, wave);
  EXPECT_TRUE(wave->IsPlaying());
  // The source starts at the embedded time, not at 0.
  EXPECT_EQ(0.75f, wave->GetTime());
  // The placeholder stays in the scene, found by later actors.
  EXPECT_EQ(&scene, actor->GetPrototype()->GetParent());
  // The actor is still playing the set in this scene, so it must be gone before the set is.
  yqDeleteAnimationActors(&scene);
}

TEST_F(ActorTest, EmbeddedActorReportsAMissingSetOrSourceAndLinksWhatItFinds) {
  qlSceneNode scene;
  std::unique_ptr<yqAnimationPrototype> p(MakeFigure("AnimProto_Figure"));
  std::unique_ptr<yqAnimationSourceSet> set(MakeSet("Set", {new LoggedSource("idle", 2.0f)}));
  yqAnimationActor* noSet = new yqAnimationActor;
  noSet->SetName("A");
  noSet->SetEmbedData({"AnimProto_Figure", "NoSet", "idle", 0.0f});
  yqAnimationActor* noSource = new yqAnimationActor;
  noSource->SetName("B");
  noSource->SetEmbedData({"AnimProto_Figure", "Set", "nosource", 0.0f});
  noSet->SetParent(&scene, c_qlSceneNodeInsertTail);
  noSource->SetParent(&scene, c_qlSceneNodeInsertTail);
  yqAnimationManager::BuildEmbeddedActors();
  // A missing set is reported twice, once for the set and once for the source that could not be
  // looked up in it. The reports say Figure and not A or B, as an actor whose prototype is found
  // takes its name.
  EXPECT_EQ((std::vector<std::string>{"Embedded actor Figure could not find source set NoSet\n",
                                      "Embedded actor Figure could not find source idle\n",
                                      "Embedded actor Figure could not find source nosource\n"}),
            Reports());
  EXPECT_EQ(4, noSet->GetNodeCount());
  EXPECT_EQ(0, noSet->GetControllerCount());
  // A missing source does not undo the registration: the set was found, so its idle source still
  // has a controller.
  ASSERT_EQ(1, noSource->GetControllerCount());
  EXPECT_EQ(0.0f, noSource->GetControllerAt(0)->GetTime());
  // The set and the prototype are destroyed before the scene, in reverse order of declaration, so
  // the actors must be deleted by hand here.
  yqDeleteAnimationActors(&scene);
}

TEST_F(ActorTest, ActorDataRoundTripsWithoutItsChildrenAndRefusesANewerVersion) {
  std::unique_ptr<yqAnimationPrototype> p(MakeFigure("AnimProto_Figure"));
  yqAnimationActor built(p.get());  // has children; none is written
  built.SetEmbedData({"AnimProto_Figure", "Pit Set", "wave", 1.5f});
  const std::string text = WriteText(built);
  EXPECT_EQ(std::string::npos, text.find("\"root\"")) << text;
  // Leaving the children out of the file must not take them off the live actor.
  EXPECT_EQ(1, built.GetChildCount());
  const std::string binary = WriteBinary(built);
  for (int form = 0; form < 2; ++form) {
    std::unique_ptr<qlSceneNode> read(form == 0 ? ReadText(text) : ReadBinary(binary));
    yqAnimationActor* actor = dynamic_cast<yqAnimationActor*>(read.get());
    ASSERT_NE(nullptr, actor);
    ASSERT_NE(nullptr, actor->GetEmbedData());
    EXPECT_EQ("AnimProto_Figure", actor->GetEmbedData()->prototypeName);
    EXPECT_EQ("Pit Set", actor->GetEmbedData()->sourceSetName);
    EXPECT_EQ("wave", actor->GetEmbedData()->sourceName);
    EXPECT_EQ(1.5f, actor->GetEmbedData()->startTime);
    // A read actor holds only its embed data. Its tree comes later, when the embedded actors are
    // built.
    EXPECT_EQ(0, actor->GetChildCount());
  }

  yqAnimationActor plain;  // never embedded
  plain.SetName("Plain");
  EXPECT_NE(std::string::npos, WriteText(plain).find("No embed Data"));

  std::unique_ptr<qlSceneNode> newer(ReadText(Replace(text, "Version\t1", "Version\t2")));
  ASSERT_NE(nullptr, newer);
  // A newer version costs the actor its embed data and gives a report, but the node itself is
  // still read.
  EXPECT_EQ(nullptr, static_cast<yqAnimationActor*>(newer.get())->GetEmbedData());
  EXPECT_EQ((std::vector<std::string>{"Version mismatch in yqAnimationChannel: Figure (data == 2, code == 1)"}),
            Reports());
}

TEST_F(ActorTest, ClonedActorIsBuiltFromTheSamePrototypeWithoutControllers) {
  std::unique_ptr<yqAnimationPrototype> p(MakeFigure("AnimProto_Figure"));
  std::unique_ptr<yqAnimationSourceSet> set(MakeSet("Set", {new LoggedSource("idle")}));
  qlSceneNode parent;
  yqAnimationActor* actor = new yqAnimationActor(p.get());
  actor->SetParent(&parent, c_qlSceneNodeInsertTail);
  actor->RegisterAnimation(set.get());
  // The clone is made after a set has been registered, so the count of 0 below shows that
  // controllers are not carried over.
  std::unique_ptr<qlSceneNode> clone(actor->Clone());
  yqAnimationActor* copy = dynamic_cast<yqAnimationActor*>(clone.get());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(p.get(), copy->GetPrototype());
  EXPECT_EQ(4, copy->GetNodeCount());
  EXPECT_EQ(0, copy->GetControllerCount());
  EXPECT_STREQ("Figure", copy->GetName());
  // The clone has no parent and is freed through its own pointer. The original hangs under the
  // parent node and is removed from there.
  clone.reset();
  yqDeleteAnimationActors(&parent);
}

}  // namespace
