// The generated driver: its description file, the figure's named nodes and
// nine controllers as the game clones them, the gloves staying on the rim
// across the whole lock, and the clone data the teams get.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationController.h"
#include "animation/YQ_AnimationManager.h"
#include "animation/YQ_AnimationSource.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Writer.h"
#include "racerender/RE_AnimationDriver.h"
#include "racerender/RE_AnimationManager.h"
#include "tests/foundation/files/files_fixture.h"
#include "tools/cars/CR_Driver.h"
#include "tools/cars/CR_Livery.h"

namespace {

// Builds the driver figure from its description file and checks it as the race would use it. The
// fixture registers the figure's prototype and animations by building it, takes an actor copy by
// name and wraps that in a reAnimationDriver; tests set controller times, update the actor with a
// zero step and measure where nodes end up. Expected positions come from the same shape the figure
// was built from. Separate tests cover the painted textures, the refusal of bad shape lines, and
// the clone data, which goes from its source files through the writer to the animation manager.
// This helper reads a car source file from the source tree.
std::string DriverSourceFile(const char* name) { return ReadHostFile(std::string(Z8_SOURCE_DIR) + "/data/src/cars/" + name); }

// The objects depend on each other in the order SetUp makes them, and TearDown takes them apart
// roughly in reverse.
class DriverBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory manager, node factory and name registry are global services that the figure is
    // built on, so they start before anything else here.
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();  // actors copy their figure through the factory
    device = new qlRenderDevice_PlayStation2;
    std::string error;
    ASSERT_TRUE(crReadDriverShape(DriverSourceFile("driver.def"), &shape, &error)) << error;
    // Building the figure is what makes the prototype and the source set known by name, so it has
    // to come before CreateActor and FindSourceSet.
    scene = crBuildDriver(shape, "", &textures);
    actor = dynamic_cast<yqAnimationActor*>(yqAnimationManager::CreateActor("AnimProto_Driver"));
    ASSERT_NE(actor, nullptr);
    actor->RegisterAnimation(
        dynamic_cast<yqAnimationSourceSet*>(yqAnimationManager::FindSourceSet("AnimSourceSet_Driver")));
    // Wrapped after its animations are registered, because the wrapper hands out the controllers
    // that the tests steer by.
    driver.reset(new reAnimationDriver(actor));
    actor->SetAlwaysApply(true);
  }
  void TearDown() override {
    // The wrapper goes before the actors and the scene it points into, and the textures go while
    // the device still exists. The check on scene covers a SetUp that stopped before the figure
    // was built.
    driver.reset();
    if (scene) yqDeleteAnimationActors(scene);
    delete scene;
    textures.clear();
    delete device;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }
  // Where a node of the actor's copy sits in the figure's frame.
  mlVector3D At(const char* name, const mlVector3D& local = mlVector3D(0, 0, 0)) {
    // A missing node fails the test but returns the local point, so the caller goes on without a
    // null pointer.
    qlSceneNode* n = driver->FindNodeCaseInsensitive(name);
    EXPECT_NE(n, nullptr) << name;
    if (!n) return local;
    mlTransform t;
    // This transform reaches up to the animated root but leaves out the root's own, which the next
    // line applies. With the default local point the result is the node's origin.
    qlSceneUtil::BuildTransform(t, n, actor->GetAnimatedRoot());
    return actor->GetAnimatedRoot()->GetLocalToParentTransform().TransformPoint(t.TransformPoint(local));
  }
  // Puts the wheel and both hands at the same fraction of their own lengths, with 0 at full right
  // lock and 1 at full left lock. The zero step then poses the figure without moving time on.
  void Steer(float fraction) {
    driver->GetWheelTurn()->SetTime(fraction * driver->GetWheelTurn()->GetLength());
    driver->GetLeftHand(0)->SetTime(fraction * driver->GetLeftHand(0)->GetLength());
    driver->GetRightHand(0)->SetTime(fraction * driver->GetRightHand(0)->GetLength());
    actor->UpdateAnimation(0.0f);
  }

  // The numbers read from driver.def, used both to build the figure and to work out where its
  // parts should be.
  crDriverShape shape;
  crDriverTextures textures;
  qlRenderDevice_PlayStation2* device = nullptr;
  // Owned by the fixture; the actor is a copy made from the prototype in it.
  qlSceneNode* scene = nullptr;
  yqAnimationActor* actor = nullptr;
  std::unique_ptr<reAnimationDriver> driver;
};

TEST_F(DriverBuildTest, TheFigureHasEveryNamedNodeAndAllNineControllers) {
  for (const char* n : {"Helmet_geo", "Visor_geo", "Neck_geo", "torso_geo", "LUpperArm", "RUpperArm", "LForeArm",
                        "RForeArm", "LGlove", "RGlove", "wheel_geo"})
    EXPECT_NE(driver->FindNodeCaseInsensitive(n), nullptr) << n;
  EXPECT_NE(driver->GetNeck(), nullptr);
  EXPECT_NE(driver->GetTorso(), nullptr);
  ASSERT_NE(driver->GetWheelTurn(), nullptr);
  for (int a = 0; a < reAnimationDriver::c_handAnimCount; ++a) {
    EXPECT_NE(driver->GetLeftHand(a), nullptr) << a;
    EXPECT_NE(driver->GetRightHand(a), nullptr) << a;
  }
  // One controller turns the wheel and each hand has four, so 1 + 2 * 4 = 9.
  EXPECT_EQ(actor->GetControllerCount(), 9);
  // With equal lengths, the same time means the same fraction of the turn for wheel and hands, so
  // the gloves can follow the rim.
  EXPECT_FLOAT_EQ(driver->GetLeftHand(0)->GetLength(), driver->GetWheelTurn()->GetLength());
  // The rev-counter strip is an element of the wheel, textured "TACHO".
  qlMeshSurface* wheel = qlMeshSurfaceUtil::DynamicCastToMeshSurface(driver->GetWheel());
  ASSERT_NE(wheel, nullptr);
  int tacho = 0;
  for (int i = 0; i < wheel->GetElementCount(); ++i) {
    const qlTexture* t = wheel->GetElement(i).GetSurfaceProperties()->GetTexture(0);
    // Adds 1 for each element with that texture. Elements without a texture give null and count as
    // 0.
    tacho += t && t->GetName() == "TACHO";
  }
  EXPECT_EQ(tacho, 1);
}

TEST_F(DriverBuildTest, TheWheelTurnsFromRightLockToLeftLockAndTheGlovesStayOnTheRim) {
  // Besides both ends and the middle, uneven fractions such as 0.62 and 0.77 catch gloves that
  // leave the rim between those positions.
  for (float f : {0.0f, 0.1f, 0.25f, 0.4f, 0.5f, 0.62f, 0.77f, 0.9f, 1.0f}) {
    Steer(f);
    const mlQuaternion q = driver->GetWheel()->GetOrientation();
    const float expected = crDriverWheelAngle(shape, f);
    // For a turn of a about x, the quaternion holds x = sin(a/2) and w = cos(a/2), so twice their
    // atan2 gives a back. At fraction 0 the turn is 135 degrees: x is about 0.924, w about 0.383,
    // and the result about 2.356. The negated quaternion is the same turn but would read a full
    // circle off.
    EXPECT_NEAR(2.0f * std::atan2(q.x, q.w), expected, 0.01f) << f;
    for (int hand = 0; hand < 2; ++hand) {
      const mlVector3D glove = At(hand ? "RGlove" : "LGlove"), grip = crDriverGrip(shape, hand, f);
      const mlVector3D d = glove - grip;
      // Multiplying two vectors gives their dot product, so d * d is the squared distance between
      // glove and grip.
      EXPECT_LT(std::sqrt(d * d), 0.015f) << "fraction " << f << " hand " << hand;
      // On the rim: the grip's distance from the wheel centre in its plane.
      const mlVector3D r = glove - shape.wheel;
      // The wheel turns about x, so its plane is y and z, and the offset along x is left out.
      EXPECT_NEAR(std::sqrt(r.y * r.y + r.z * r.z), shape.wheelRadius, 0.015f) << f;
    }
  }
  EXPECT_NEAR(crDriverWheelAngle(shape, 0.0f), 135.0f * 0.017453292f, 1e-5f) << "full right lock first";
  // Right lock turns the top of the wheel to the right (-Y).
  EXPECT_LT(crDriverGrip(shape, 0, 0.0f).y, crDriverGrip(shape, 0, 0.5f).y);
}

TEST_F(DriverBuildTest, TheLiftRaisesTheHandAndTheDropPutsItBack) {
  Steer(0.5f);
  const mlVector3D onWheel = At("LGlove");
  reAnimationDriver::DriverAnim state = reAnimationDriver::DriverAnim_Up;
  // The left hand's four controllers in index order, as ChangeHandAnimation takes them. The test
  // runs number 1 to its end for the lift and number 3 for the drop.
  yqAnimationController* const hand[4] = {driver->GetLeftHand(0), driver->GetLeftHand(1), driver->GetLeftHand(2),
                                          driver->GetLeftHand(3)};
  driver->ChangeHandAnimation(state, hand);
  // Jumps straight to the end of the lift; the zero-step update then applies that pose.
  hand[1]->SetTime(hand[1]->GetLength());
  actor->UpdateAnimation(0.0f);
  EXPECT_GT(At("LGlove").z, onWheel.z + 0.2f) << "raised";
  state = reAnimationDriver::DriverAnim_Down;
  driver->ChangeHandAnimation(state, hand);
  hand[3]->SetTime(hand[3]->GetLength());
  actor->UpdateAnimation(0.0f);
  // Compared with the glove's place before the lift, so lift and drop together must bring it back
  // to where it started.
  const mlVector3D d = At("LGlove") - onWheel;
  EXPECT_LT(std::sqrt(d * d), 0.01f);
}

// The front end's figure: its own prototype and set beside the race's,
// the crest on the helmet and the badge on the torso; the race's figure
// has neither.
TEST_F(DriverBuildTest, TheFinestFigureCarriesTheCrestAndTheBadgeUnderItsOwnNames) {
  // Local to the test, so these textures are released when its body ends, while the fixture's
  // device is still there.
  crDriverTextures fineTextures;
  qlSceneNode* fine = crBuildDriver(shape, "", &fineTextures, true);
  yqAnimationActor* fineActor = dynamic_cast<yqAnimationActor*>(yqAnimationManager::CreateActor("AnimProto_Driver_hi"));
  ASSERT_NE(fineActor, nullptr);
  EXPECT_NE(yqAnimationManager::FindSourceSet("AnimSourceSet_Driver_hi"), nullptr);
  // Counts the helmet elements that carry the crest. A figure without a helmet mesh also gives 0,
  // so the 0 expected of the race's figure relies on the node test finding Helmet_geo there.
  auto crests = [](qlSceneNode* root) {
    qlMeshSurface* helmet = qlMeshSurfaceUtil::DynamicCastToMeshSurface(root->FindNodeCaseInsensitive("Helmet_geo"));
    int n = 0;
    for (int i = 0; helmet && i < helmet->GetElementCount(); ++i) {
      const qlTexture* t = helmet->GetElement(i).GetSurfaceProperties()->GetTexture(0);
      n += t && t->GetName() == "VOK1HEL";
    }
    return n;
  };
  EXPECT_EQ(1, crests(fineActor));
  EXPECT_EQ(0, crests(actor));
  qlSceneNode* badge = fineActor->FindNodeCaseInsensitive("Swiss1_geo");
  ASSERT_NE(badge, nullptr);
  // As a child of the torso, the badge moves with it.
  EXPECT_STREQ("torso_geo", badge->GetParent()->GetName());
  EXPECT_EQ(nullptr, actor->FindNodeCaseInsensitive("Swiss1_geo"));
  EXPECT_NE(nullptr, fineActor->FindNode("Visor_geo"));
  // No reAnimationDriver was put around this actor, so the test deletes it itself, before the
  // scene it came from.
  delete fineActor;
  yqDeleteAnimationActors(fine);
  delete fine;
}

TEST(DriverTextures, TheTwoCrestsAreNamedAndDiffer) {
  std::string error;
  const std::vector<crTextureFile> crests = crPaintCrests(&error);
  ASSERT_EQ(2u, crests.size()) << error;
  EXPECT_EQ("VOK1HEL", crests[0].name);
  EXPECT_EQ("vok1hel_hi", crests[1].name);
  EXPECT_FALSE(crests[0].dtf.empty());
  // The second crest must be a picture of its own and not the first one under another name.
  EXPECT_NE(crests[0].dtf, crests[1].dtf);
}

TEST(DriverShape, BadLinesAreNamed) {
  crDriverShape s;
  std::string error;
  // The texts are a bad line or so and not whole shape files, so a refusal alone would prove
  // little. The message shows that the line itself was caught: two numbers where wheel wants
  // three, an unknown key, or values out of range such as a lock of 190.
  const struct {
    const char* text;
    const char* says;
  } cases[] = {{"wheel 1 2\n", "line 1"}, {"\nelbow 1\n", "unknown key elbow"}, {"keys 2\n", "bad value"},
               {"lock 190\n", "lock"},     {"upperArm -1\n", "bad value"}};
  for (const auto& c : cases) {
    EXPECT_FALSE(crReadDriverShape(c.text, &s, &error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(DriverTextures, EveryTeamWithADriverMapGetsItsSuitAndTwoHelmets) {
  std::vector<crLivery> liveries;
  std::string error;
  ASSERT_TRUE(crReadLiveries(DriverSourceFile("liveries.def"), &liveries, &error)) << error;
  std::set<std::string> names;
  for (const crTextureFile& t : crPaintDriverTextures(liveries, &error)) {
    EXPECT_TRUE(t.indexed) << t.name;
    // Matches the clone database, which refuses a texture name of 16 characters.
    EXPECT_LE(t.name.size(), 15u);
    names.insert(t.name);
  }
  for (const char* shared : {"HELMET", "SUIT", "GLOVE", "TACHO"}) EXPECT_TRUE(names.count(shared)) << shared;
  // Team 8 has no driver map, so none of its three textures may appear; the other eleven teams
  // need all three.
  for (int team = 0; team < 12; ++team)
    for (const char* what : {"SUIT", "HELM0", "HELM1"})
      EXPECT_EQ(names.count(crTeamTexturePrefix(team) + what), team == 8 ? 0u : 1u) << team << what;
  const crTextureFile tacho = crPaintTacho(&error);
  EXPECT_EQ(tacho.height, 64);
}

}  // namespace

namespace {

// Takes its file setup from FilesTest, because the animation manager loads the data by path as the
// game does.
class DriverCloneDataTest : public FilesTest {};

TEST_F(DriverCloneDataTest, EveryTeamDriverGetsAFullMapThatNamesItsOwnTextures) {
  // Dictionaries are shared global state. They are cleared before the first build and after each
  // one, so nothing left from one file affects the next or the load at the end.
  tjDictionaryManager::RemoveAllDictionaries();
  for (const char* f : {"driverCD.tmd", "driverCD.tdb"}) {
    Put(std::string("Z8_DEMO/src/") + f, DriverSourceFile(f));
    std::string bytes;
    zorString message;
    ASSERT_TRUE(tjWriter::Build(zorString("src/") + f, true, &bytes, &message)) << message.c_str();
    std::string out = std::string("Z8_DEMO/Teams/Driver/") + f;
    // Turns the first letter of the extension from t to b, so driverCD.tmd becomes driverCD.bmd
    // and driverCD.tdb becomes driverCD.bdb.
    out.replace(out.size() - 3, 1, "b");
    Put(out, bytes);
    tjDictionaryManager::RemoveAllDictionaries();
  }
  std::vector<crLivery> liveries;
  std::string error;
  ASSERT_TRUE(crReadLiveries(DriverSourceFile("liveries.def"), &liveries, &error)) << error;
  std::set<std::string> painted;
  // The texture names that really get painted. A map naming anything else would point the driver
  // at a texture that does not exist.
  for (const crTextureFile& t : crPaintDriverTextures(liveries, &error)) painted.insert(t.name);
  reAnimationManager manager;
  manager.LoadDriverCloneData("Teams/Driver/", "driverCD.bdb");
  int maps = 0;
  for (int team = 0; team < 12; ++team)
    for (int d = 0; d < 2; ++d) {
      const reAnimationCloneMap* m = manager.GetCloneDatabase(team, d);
      // A team without a driver map gives null and is passed over. The count after the loops keeps
      // this from hiding a map that failed to load.
      if (!m) continue;
      ++maps;
      EXPECT_EQ(m->GetColorCount(), 8) << team << " " << d;
      ASSERT_EQ(m->GetTextureCount(), 2) << team << " " << d;
      for (int i = 0; i < 2; ++i) EXPECT_TRUE(painted.count(m->GetCloneTexture(i).c_str())) << m->GetCloneTexture(i).c_str();
      EXPECT_TRUE(painted.count(m->GetSourceTexture(0).c_str()));
      EXPECT_EQ(m->GetDriverPosition(), mlVector3D(0.3f, 0.0f, 0.4f)) << "the car's driver place";
      for (int i = 0; i < 8; ++i) {
        // The source colours must equal the marker colours the figure is built with, or the swap
        // to team colours would find nothing to replace.
        const qlColor& s = m->GetSourceColor(i);
        EXPECT_NEAR(s.r, c_crDriverMarkers[i][0], 1e-5f);
        EXPECT_NEAR(s.b, c_crDriverMarkers[i][2], 1e-5f);
      }
    }
  // Eleven teams with two drivers each; team 8 has no map.
  EXPECT_EQ(maps, 22);
  EXPECT_NE(manager.GetCloneDatabase(3, 0)->GetCloneTexture(0), manager.GetCloneDatabase(3, 1)->GetCloneTexture(0))
      << "a helmet per driver";
}

}  // namespace
