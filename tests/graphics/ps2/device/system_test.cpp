// The graphics library's build check, start-up and shut-down.
#include "device_test_util.h"
#include "graphics/assets/QL_MeshElementBehaviour.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"

TEST(LibrarySystem, VersionAndConfigurationTexts) {
  // Split as hexadecimal 2, 1, 11 and 0044, the word gives 2, 01, 17 and 0068 in decimal.
  EXPECT_STREQ("2.01.17.0068", ExtractVersionString(0x21110044u).c_str());
  struct Case {
    unsigned configuration;
    const char* text;
  };
  const Case cases[] = {
      {1, "debug   "},
      {1054, "release profile lean-and-mean retail"},
      {0x4, "release  lean-and-mean "},
  };
  // The comparison is exact, so the trailing blanks in the texts count.
  for (const Case& c : cases) EXPECT_STREQ(c.text, ExtractConfigurationString(c.configuration).c_str()) << c.configuration;
}

TEST(LibrarySystem, CheckVersionStopsOnAMismatch) {
  qlSystem::CheckVersion(0x21110044u, 1054);  // returns
  // The message prints configurations in hexadecimal: 1055 is 41f and 1054 is 41e.
  EXPECT_FATAL(qlSystem::CheckVersion(0x21110044u, 1055),
               "qlSystem::CheckBuildVersion\\(\\) -- version/configuration mismatch\n"
               "   client:  version=21110044 configuration=0000041f\n"
               "   library: version=21110044 configuration=0000041e");
  // The configuration matches here, so a version that differs by one is enough to stop.
  EXPECT_FATAL(qlSystem::CheckVersion(0x21110045u, 1054), "client:  version=21110045");
}

TEST(LibrarySystem, StartupRunsTheManagersAndShutdownStopsThem) {
  zorMemoryManager_Startup();
  struct Behaviour : qlMeshElementBehaviour {};
  Behaviour behaviour;
  // Set to a real object first, so that the null found after start-up shows that StartupInternal
  // cleared it.
  qlMeshElementBehaviour::s_defaultBehaviour = &behaviour;
  EXPECT_TRUE(qlSystem::StartupInternal());
  EXPECT_TRUE(qlSystem::IsRunning());
  EXPECT_EQ(nullptr, qlMeshElementBehaviour::s_defaultBehaviour);
  qlSceneNode* node = qlSceneNodeFactory::CreateInstance("Light");
  EXPECT_NE(nullptr, node);
  delete node;
  // A render device still there is shut down and deleted with the library.
  qlRenderDeviceBase* device = new qlRenderDeviceBase;
  device->Startup();
  EXPECT_NE(nullptr, qlPrototypeArchive::GetInstance());
  qlSystem::Shutdown();
  EXPECT_FALSE(qlSystem::IsRunning());
  EXPECT_EQ(nullptr, qlRenderDeviceBase::s_instance);
  EXPECT_EQ(nullptr, qlPrototypeArchive::GetInstance());
  // The same name gave a node while the library was running, so the null comes from the shut-down
  // and not from an unknown name.
  EXPECT_EQ(nullptr, qlSceneNodeFactory::CreateInstance("Light")) << "the factory is stopped";
}
