// The animation manager: registry order, name lookups, the per-frame update,
// load-error handlers and the two factory lists.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/YQ_AnimationManager.h"

namespace {

std::vector<std::string> g_log;

class TestActor final : public yqAnimationActorInterface {
 public:
  explicit TestActor(const char* name = "") : m_name(name) {}
  bool IsAnimationDisabled() const override { return m_disabled; }
  void UpdateAnimation(float frameTime) override {
    // std::to_string writes six decimals, so a frame time of 0.5 is logged as 0.500000.
    g_log.push_back(m_name + "@" + std::to_string(frameTime));
    // Runs inside the manager's walk, after the entry is logged, so a test can change the registry
    // in the middle of an update.
    if (m_onUpdate) m_onUpdate();
  }
  void BuildEmbedded() override { g_log.push_back("build " + m_name); }

  std::string m_name;
  bool m_disabled = false;
  std::function<void()> m_onUpdate;
};

class TestPrototype : public yqAnimationPrototypeInterface {
 public:
  TestPrototype(const char* name, TestActor* makes) : m_name(name), m_makes(makes) {}
  zorString GetPrototypeName() const override { return m_name; }
  // Returns the actor given at construction, or null, so a test can tell by the pointer which
  // prototype was asked.
  yqAnimationActorInterface* CreateActorFromPrototype() override { return m_makes; }
  zorString m_name;
  TestActor* m_makes;
};

class TestSourceSet : public yqAnimationSourceSetInterface {
 public:
  explicit TestSourceSet(const char* name) : m_name(name) {}
  zorString GetSourceSetName() const override { return m_name; }
  zorString m_name;
};

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registries outlive a single test, so whatever ran earlier in the process is cleared
    // first.
    yqAnimationManager::Shutdown();
    g_log.clear();
  }
  void TearDown() override { yqAnimationManager::Shutdown(); }
};

TEST_F(ManagerTest, UpdateWalksActorsInCreationOrderAndSkipsDisabledOnes) {
  // Joined in the reverse of their address order: the walk must not follow
  // addresses.
  TestActor actors[4] = {TestActor("a0"), TestActor("a1"), TestActor("a2"), TestActor("a3")};
  for (int i = 3; i >= 0; --i) yqAnimationManager::AddActor(&actors[i]);
  yqAnimationManager::AddActor(&actors[2]);  // already present: no change
  actors[1].m_disabled = true;
  // The repeated add is not counted, while the disabled actor is.
  EXPECT_EQ(4, yqAnimationManager::GetActorCount());

  yqAnimationManager::Update(0.5f);
  EXPECT_EQ((std::vector<std::string>{"a3@0.500000", "a2@0.500000", "a0@0.500000"}), g_log);
  EXPECT_EQ(1, actorProfiler.GetCurrentTask());

  g_log.clear();
  yqAnimationManager::BuildEmbeddedActors();
  // Building embedded actors does not skip the disabled a1, unlike Update.
  EXPECT_EQ((std::vector<std::string>{"build a3", "build a2", "build a1", "build a0"}), g_log);

  // Leaving and joining again puts an actor last.
  yqAnimationManager::RemoveActor(&actors[3]);
  // Removing an actor that is no longer registered has no effect.
  yqAnimationManager::RemoveActor(&actors[3]);
  yqAnimationManager::AddActor(&actors[3]);
  g_log.clear();
  yqAnimationManager::BuildEmbeddedActors();
  EXPECT_EQ((std::vector<std::string>{"build a2", "build a1", "build a0", "build a3"}), g_log);
}

TEST_F(ManagerTest, ActorsMayJoinAndLeaveDuringTheUpdate) {
  TestActor first("first"), second("second"), third("third"), late("late");
  yqAnimationManager::AddActor(&first);
  yqAnimationManager::AddActor(&second);
  yqAnimationManager::AddActor(&third);
  // Covers the three changes that could upset the walk: the running actor leaves, one still to
  // come leaves, and a new one joins.
  first.m_onUpdate = [&] {
    yqAnimationManager::RemoveActor(&first);
    yqAnimationManager::RemoveActor(&second);
    yqAnimationManager::AddActor(&late);
  };
  yqAnimationManager::Update(1.0f);
  // third is not skipped though two entries before it went, second is not called once removed, and
  // late is already called in the same update.
  EXPECT_EQ((std::vector<std::string>{"first@1.000000", "third@1.000000", "late@1.000000"}), g_log);
  EXPECT_EQ(2, yqAnimationManager::GetActorCount());
}

TEST_F(ManagerTest, ProfilerIsResetEverySixtySecondUpdate) {
  std::vector<int> resets;
  for (int call = 0; call < 200; ++call) {
    yqAnimationManager::Update(0.02f);
    // A zero count in the first task record straight after an update marks a call that reset the
    // profiler.
    if (actorProfiler.GetTaskRecord(0).count == 0) resets.push_back(call);
  }
  ASSERT_GE(resets.size(), 3u);
  // Only the gaps are compared, so it does not matter how far the count had got when the test
  // began. At 62 calls a cycle, 200 calls hold at least three resets.
  for (size_t i = 1; i < resets.size(); ++i) EXPECT_EQ(62, resets[i] - resets[i - 1]);
}

TEST_F(ManagerTest, LookupsFindTheEarliestRegisteredName) {
  TestActor made("made");
  // The later of the two "driver" prototypes lies at the lower address.
  TestPrototype pair[2] = {TestPrototype("driver", nullptr), TestPrototype("driver", &made)};
  TestPrototype crew("crew", nullptr);
  yqAnimationManager::AddPrototype(&pair[1]);
  yqAnimationManager::AddPrototype(&crew);
  yqAnimationManager::AddPrototype(&pair[0]);
  EXPECT_EQ(&pair[1], yqAnimationManager::FindPrototype("driver"));
  EXPECT_EQ(&crew, yqAnimationManager::FindPrototype("crew"));
  // Names match in full and by case: neither another capital nor a mere beginning is accepted.
  EXPECT_EQ(nullptr, yqAnimationManager::FindPrototype("Crew"));
  EXPECT_EQ(nullptr, yqAnimationManager::FindPrototype("driv"));
  // The pointer proves that the first registered driver was used, since the other one makes null.
  EXPECT_EQ(&made, yqAnimationManager::CreateActor("driver"));
  EXPECT_EQ(nullptr, yqAnimationManager::CreateActor("nobody"));
  // The later entry of the same name was only hidden and is found once the earlier one leaves.
  yqAnimationManager::RemovePrototype(&pair[1]);
  EXPECT_EQ(&pair[0], yqAnimationManager::FindPrototype("driver"));

  TestSourceSet flags("flags"), pit("pit"), flags2("flags");
  yqAnimationManager::AddSourceSet(&flags2);
  yqAnimationManager::AddSourceSet(&pit);
  yqAnimationManager::AddSourceSet(&flags);
  // flags2 wins because it was added first, though it is declared last.
  EXPECT_EQ(&flags2, yqAnimationManager::FindSourceSet("flags"));
  EXPECT_EQ(&pit, yqAnimationManager::FindSourceSet("pit"));
  EXPECT_EQ(nullptr, yqAnimationManager::FindSourceSet(""));
}

TEST_F(ManagerTest, ShutdownEmptiesRegistriesAndLaterRemovalsChangeNothing) {
  std::unique_ptr<TestActor> actor(new TestActor("x"));
  TestPrototype prototype("p", nullptr);
  TestSourceSet set("s");
  yqAnimationManager::AddActor(actor.get());
  yqAnimationManager::AddPrototype(&prototype);
  yqAnimationManager::AddSourceSet(&set);
  // The manager hands out its own set by reference, so this insert is what Shutdown has to clear.
  yqAnimationManager::GetProtectedNodeNames().insert("root");
  yqAnimationManager::Shutdown();
  EXPECT_EQ(0, yqAnimationManager::GetActorCount());
  EXPECT_EQ(0, yqAnimationManager::GetPrototypeCount());
  EXPECT_EQ(0, yqAnimationManager::GetSourceSetCount());
  EXPECT_TRUE(yqAnimationManager::GetProtectedNodeNames().empty());
  // What an actor's destructor does after the shut-down.
  yqAnimationManager::RemoveActor(actor.get());
  // TestActor's destructor does not unregister, so the removal above is made by hand to imitate an
  // actor that does.
  actor.reset();
  EXPECT_EQ(0, yqAnimationManager::GetActorCount());
  yqAnimationManager::Update(0.1f);
  EXPECT_TRUE(g_log.empty());
}

class RecordingHandler : public yqAnimationManager::ErrorHandler {
 public:
  void HandleFileError(const zorString message) const override { m_errors.push_back(message); }
  void DisplayWarning(const zorString message) const override { m_errors.push_back("warning " + message); }
  // Mutable because the handler's methods are const.
  mutable std::vector<zorString> m_errors;
};

TEST_F(ManagerTest, LoadErrorsReachTheInstalledHandlerOnly) {
  EXPECT_EQ(&defaultErrorHandler, yqAnimationManager::GetErrorHandler());
  yqAnimationManager::FileLoadError("dropped");  // the default shows nothing
  RecordingHandler handler;
  yqAnimationManager::SetErrorHandler(&handler);
  yqAnimationManager::FileLoadError("Unrecognised splineType: Keyframe");
  // Null brings back the default handler. This has to happen before the local handler goes out of
  // scope.
  yqAnimationManager::SetErrorHandler(nullptr);
  yqAnimationManager::FileLoadError("dropped too");
  // One entry without the warning prefix: the message came through HandleFileError, and neither
  // dropped message reached this handler.
  EXPECT_EQ(std::vector<zorString>{"Unrecognised splineType: Keyframe"}, handler.m_errors);
  EXPECT_EQ(&defaultErrorHandler, yqAnimationManager::GetErrorHandler());
}

// Fake products: distinct addresses that stand for what each factory made.
char g_products[8];

class TestChannelFactory : public yqAnimationChannelFactory {
 public:
  TestChannelFactory(const char* name, int product) : m_name(name), m_product(product) {}
  ~TestChannelFactory() override {}
  yqAnimationChannel* GetInstance() const override {
    // The pointer is only compared, never followed, as no real channel lies behind it.
    return reinterpret_cast<yqAnimationChannel*>(&g_products[m_product]);
  }
  const zorString& GetChannelName() const override { return m_name; }
  zorString m_name;
  int m_product;
};

class TestSourceFactory : public yqAnimationSourceFactory {
 public:
  TestSourceFactory(const char* name, int product) : m_name(name), m_product(product) {}
  ~TestSourceFactory() override {}
  yqAnimationSource* GetInstance() const override {
    return reinterpret_cast<yqAnimationSource*>(&g_products[m_product]);
  }
  const zorString& GetSourceName() const override { return m_name; }
  zorString m_name;
  int m_product;
};

// Gives the address that a factory with the same product number returns, for comparison with what
// was created.
yqAnimationChannel* Channel(int product) { return reinterpret_cast<yqAnimationChannel*>(&g_products[product]); }
yqAnimationSource* Source(int product) { return reinterpret_cast<yqAnimationSource*>(&g_products[product]); }

TEST(AnimationFactories, SearchedFromTheMostRecentRegistrationByExactName) {
  // Other factories may already be linked in this program, so the old head is remembered and must
  // be back once the local ones are gone.
  yqAnimationChannelFactory* const before = yqAnimationChannelFactory::s_firstFactory;
  {
    TestChannelFactory translation("yqAnimationTranslation", 0);
    TestChannelFactory orientation("yqAnimationOrientation", 1);
    {
      // Has the same name as the first factory and, being newer, hides it until this block ends.
      TestChannelFactory shadow("yqAnimationTranslation", 2);
      EXPECT_EQ(&shadow, yqAnimationChannelFactory::s_firstFactory);
      EXPECT_EQ(&orientation, shadow.GetNext());
      EXPECT_EQ(Channel(2), yqAnimationChannelFactory::CreateChannel("yqAnimationTranslation"));
      yqAnimationChannelFactory::Register(&translation);  // linked already: no cycle
      EXPECT_EQ(&shadow, yqAnimationChannelFactory::s_firstFactory);
    }
    // With the shadow destroyed, the older factory answers to the name again.
    EXPECT_EQ(Channel(0), yqAnimationChannelFactory::CreateChannel("yqAnimationTranslation"));
    EXPECT_EQ(Channel(1), yqAnimationChannelFactory::CreateChannel("yqAnimationOrientation"));
    EXPECT_EQ(nullptr, yqAnimationChannelFactory::CreateChannel("yqAnimationRotation"));
    EXPECT_EQ(nullptr, yqAnimationChannelFactory::CreateChannel("yqanimationorientation"));
  }
  EXPECT_EQ(before, yqAnimationChannelFactory::s_firstFactory);

  TestSourceFactory sound("yqxAnimationSoundSource", 3);
  TestSourceFactory stream("yqAnimationStream", 4);
  // Found behind nothing newer, while the sound source below is reached only by walking past this
  // one.
  EXPECT_EQ(Source(4), yqAnimationSourceFactory::CreateSource("yqAnimationStream"));
  EXPECT_EQ(Source(3), yqAnimationSourceFactory::CreateSource("yqxAnimationSoundSource"));
  EXPECT_EQ(nullptr, yqAnimationSourceFactory::CreateSource(""));
}

}  // namespace
