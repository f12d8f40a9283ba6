#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_InformationNode.h"
#include "graphics/scene/QL_Light.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "scene_test_util.h"

namespace {

// A class of a later module joining the factory through a static object.
class StaticallyRegisteredNode : public qlSceneNode {};
class DerivedUnregisteredNode : public StaticallyRegisteredNode {};
class ReplacementNode : public qlSceneNode {};

qlSceneNode* MakeStaticallyRegistered() { return new StaticallyRegisteredNode; }
qlSceneNode* MakeReplacement() { return new ReplacementNode; }
qlSceneNode* MakeNothing() { return nullptr; }

qlSceneNodeClassRegistration s_registration("TestStaticNode", typeid(StaticallyRegisteredNode),
                                            &MakeStaticallyRegistered);

class FactoryTest : public SceneTest {};

TEST_F(FactoryTest, StaticRegistrationsJoinWhenTheFactoryStarts) {
  qlSceneNode* n = qlSceneNodeFactory::CreateInstance("TestStaticNode");
  ASSERT_NE(nullptr, n);
  EXPECT_EQ(typeid(StaticallyRegisteredNode), typeid(*n));
  delete n;
  EXPECT_EQ("TestStaticNode", qlSceneNodeFactory::FindTypeClassName(typeid(StaticallyRegisteredNode)));
}

TEST_F(FactoryTest, LibraryClassesByNameAndType) {
  struct Case {
    const char* name;
    const std::type_info& type;
  } cases[] = {
      {"SceneNode", typeid(qlSceneNode)},        {"Camera", typeid(qlCamera)},
      {"Scene", typeid(qlScene)},                {"Light", typeid(qlLight)},
      {"LightSoftImage", typeid(qlLightSoftImage)}, {"InformationNode", typeid(qlInformationNode)},
  };
  for (const Case& c : cases) {
    qlSceneNode* n = qlSceneNodeFactory::CreateInstance(c.name);
    ASSERT_NE(nullptr, n) << c.name;
    EXPECT_EQ(c.type, typeid(*n)) << c.name;
    EXPECT_EQ(c.name, qlSceneNodeFactory::FindTypeClassName(c.type));
    delete n;
  }
}

TEST_F(FactoryTest, NamesAreCaseSensitiveAndBaseClassesDoNotCount) {
  EXPECT_EQ(nullptr, qlSceneNodeFactory::CreateInstance("camera"));
  EXPECT_EQ(nullptr, qlSceneNodeFactory::CreateInstance("NoSuchClass"));
  EXPECT_EQ(nullptr, qlSceneNodeFactory::CreateInstance(nullptr));
  EXPECT_EQ("", qlSceneNodeFactory::FindTypeClassName(typeid(DerivedUnregisteredNode)));
}

TEST_F(FactoryTest, RegisteringAgainReplaces) {
  qlSceneNodeFactory::RegisterClass("TestStaticNode", typeid(ReplacementNode), &MakeReplacement);
  qlSceneNode* n = qlSceneNodeFactory::CreateInstance("TestStaticNode");
  EXPECT_EQ(typeid(ReplacementNode), typeid(*n));
  delete n;
  EXPECT_EQ("TestStaticNode", qlSceneNodeFactory::FindTypeClassName(typeid(ReplacementNode)));
  // The same type under another name: the type now answers the new name.
  qlSceneNodeFactory::RegisterClass("Renamed", typeid(ReplacementNode), &MakeReplacement);
  EXPECT_EQ("Renamed", qlSceneNodeFactory::FindTypeClassName(typeid(ReplacementNode)));
  // A null maker answers no node.
  qlSceneNodeFactory::RegisterClass("Empty", typeid(DerivedUnregisteredNode), &MakeNothing);
  EXPECT_EQ(nullptr, qlSceneNodeFactory::CreateInstance("Empty"));
}

TEST_F(FactoryTest, ARegistrationMadeAfterStartupStaysPending) {
  // A pending entry outlives its object (the list goes with the last live
  // registration), and every later Startup would register it: the late
  // registration is made in a child process, so this one's factory stays as
  // the other cases expect it.
  EXPECT_EXIT(
      {
        const int pending = qlSceneNodeClassRegistration::GetPendingCount();
        bool ok = true;
        {
          qlSceneNodeClassRegistration late("LateNode", typeid(DerivedUnregisteredNode), &MakeReplacement);
          ok = ok && qlSceneNodeClassRegistration::GetPendingCount() == pending + 1;
          ok = ok && qlSceneNodeFactory::CreateInstance("LateNode") == nullptr;
        }
        ok = ok && qlSceneNodeFactory::CreateInstance("LateNode") == nullptr;
        // The next start-up takes it.
        qlSceneNodeFactory::Shutdown();
        qlSceneNodeFactory::Startup();
        qlSceneNode* n = qlSceneNodeFactory::CreateInstance("LateNode");
        ok = ok && n && typeid(*n) == typeid(ReplacementNode);
        delete n;
        std::fprintf(stderr, ok ? "as expected\n" : "the late registration was not pending\n");
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "as expected");
}

TEST_F(FactoryTest, AfterShutdownNothingIsCreated) {
  qlSceneNodeFactory::Shutdown();
  EXPECT_EQ(nullptr, qlSceneNodeFactory::CreateInstance("SceneNode"));
  EXPECT_EQ("", qlSceneNodeFactory::FindTypeClassName(typeid(qlSceneNode)));
  qlSceneNodeFactory::Startup();
  qlSceneNode* n = qlSceneNodeFactory::CreateInstance("TestStaticNode");  // pending entries again
  EXPECT_NE(nullptr, n);
  delete n;
}

TEST_F(FactoryTest, NameRegistryAnswersFalse) {
  for (auto category : {qlNameRegistry::Category_NodeNames, qlNameRegistry::Category_Unused}) {
    EXPECT_FALSE(qlNameRegistry::IsRegisteredName(category, ""));
    EXPECT_FALSE(qlNameRegistry::IsRegisteredName(category, nullptr));
    EXPECT_FALSE(qlNameRegistry::IsRegisteredName(category, "wheel"));
  }
}

}  // namespace
