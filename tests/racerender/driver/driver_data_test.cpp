// The driver's clone data (its map index, loading from the database,
// applying to a figure), the figure's load with and without the data
// archive, the rev counter's steps and the decimal helper.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "animation/YQ_AnimationManager.h"
#include "car/RE_CarPhysicsEngine.h"
#include "car/RE_CarStaticData.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Writer.h"
#include "foundation/ML_EulerAngles.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "racerender/GX_TachoAnimation.h"
#include "racerender/RE_AnimationCloneMap.h"
#include "racerender/RE_AnimationDriver.h"
#include "racerender/RE_AnimationManager.h"
#include "racerender/RE_TextureArchive.h"
#include "tests/racerender/driver/driver_fixture.h"
#include "tests/racerender/race_files_fixture.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

// Clone data is written here as text, built to binary and loaded through reAnimationManager, and
// the resulting maps are compared with the records that went in. CloneDictionary and CloneDatabase
// must agree with this list in names and order, and PutCloneData stores and builds what they
// return. The apply test fills a map by hand instead and runs it over a tree of coloured meshes.
// Dictionaries are held globally by tjDictionaryManager, so the fixture clears them before and
// after each test. The rev counter and the decimal helper are tested without files.
const char* const c_fields[] = {"ID",       "Color1",   "Color2",   "Color3",   "Color4",   "Color5",  "Color6",
                                "Color7",   "Color8",   "Texture1", "Texture2", "Position", "Rotation"};

// Declares the record type with the same thirteen fields, in the same order, as c_fields. A field
// added in one place has to be added in the other, because the database text gives values by
// position.
std::string CloneDictionary() {
  std::string s = "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n\t~DriverCloneData\n\t{\n";
  s += "\t\tInteger\t\"False\"\t\"ID\"\t0\t\"\"\n";
  for (int i = 1; i <= 8; ++i) s += "\t\tPoint\t\"False\"\t\"Color" + std::to_string(i) + "\"\t0 0 0\t\"\"\n";
  s += "\t\tString\t\"False\"\t\"Texture1\"\t\"\"\t\"\"\n\t\tString\t\"False\"\t\"Texture2\"\t\"\"\t\"\"\n";
  s += "\t\tPoint\t\"False\"\t\"Position\"\t0 0 0\t\"\"\n\t\tPoint\t\"False\"\t\"Rotation\"\t0 0 0\t\"\"\n\t}\n}\n";
  return s;
}

// Records as field -> value text; fields not given hold their default.
std::string CloneDatabase(const std::vector<std::map<std::string, std::string>>& records) {
  // The included name must be the dictionary stored beside the database; the orphan test below
  // replaces exactly this string to make the file unopenable.
  std::string s = "3506\n~IncludedFiles\n{\n\t\"driverCD.tmd\"\n}\n~FileDictionary\n{\n\t~DriverCloneData\n\t{\n";
  for (const char* f : c_fields) s += std::string("\t\t\"") + f + "\"\n";
  s += "\t}\n}\n~Instances\n{\n";
  int id = 0;
  for (const auto& r : records) {
    // ObjectId simply counts the records from 0. It is separate from the ID field, which says
    // whose clone data the record holds.
    s += "\t~DriverCloneData\n\t{\n\t\tObjectId:       " + std::to_string(id++) + "\n";
    for (const char* f : c_fields) {
      // Values are pasted in unchanged, so string fields must bring their own quotes, as in
      // "\"HELMET\"". A field missing from the map still gets a line, or the values after it would
      // move up by one.
      auto it = r.find(f);
      s += it == r.end() ? "\t\tDefault\n" : "\t\tNotDefault " + it->second + "\n";
    }
    s += "\t}\n";
  }
  return s + "}\n";
}

class DriverDataTest : public RaceFilesTest {
 protected:
  void SetUp() override {
    RaceFilesTest::SetUp();
    // Tests create their own texture archives, so the instance pointers of both classes are saved
    // here and put back in TearDown.
    restore(reTextureArchive::s_instance)(qlTextureArchive::s_instance);
    tjDictionaryManager::RemoveAllDictionaries();
  }
  void TearDown() override {
    tjDictionaryManager::RemoveAllDictionaries();
    // The saved globals go back before the base class takes down its files, the reverse of the
    // set-up order.
    restore.Now();
    RaceFilesTest::TearDown();
  }
  // The text files, built to their binary forms as the data build does.
  void PutCloneData(const std::vector<std::map<std::string, std::string>>& records) {
    Put("Z8_DEMO/Teams/Driver/driverCD.tmd", CloneDictionary());
    Put("Z8_DEMO/Teams/Driver/driverCD.tdb", CloneDatabase(records));
    // Both text files are already in place and the dictionary is built first, since the database
    // includes it.
    for (const char* f : {"driverCD.tmd", "driverCD.tdb"}) {
      std::string bytes;
      zorString message;
      ASSERT_TRUE(tjWriter::Build(zorString("Teams/Driver/") + f, true, &bytes, &message)) << message.c_str();
      std::string out = std::string("Z8_DEMO/Teams/Driver/") + f;
      out.replace(out.size() - 3, 1, "b");  // .tmd -> .bmd, .tdb -> .bdb
      Put(out, bytes);
      // Clearing after each build makes the next step take the dictionary from the files and not
      // from what a build left in memory.
      tjDictionaryManager::RemoveAllDictionaries();
    }
  }
  z8Restore restore;
};

// Teams 0 to 7 give team * 2 + driver. Team 8 has no slots, so from team 9 on the number is (team
// - 1) * 2 + driver: 9 and 0 give 16, 11 and 1 give 21, the last of the 22. Any other team or
// driver gives -1.
TEST(DriverCloneMapIndex, TeamsAndDriversMapToTwentyTwoSlots) {
  const struct {
    int team, driver, index;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {7, 1, 15}, {8, 0, -1}, {8, 1, -1}, {9, 0, 16}, {9, 1, 17},
               {11, 1, 21}, {12, 0, -1}, {-1, 0, -1}, {3, 2, -1}, {3, -1, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(reAnimationManager::GetIndexToDriverCloneMap(c.team, c.driver), c.index) << c.team << " " << c.driver;
  reAnimationManager manager;
  EXPECT_EQ(manager.GetCloneDatabase(9, 1), manager.GetCloneDatabase(0, 0) + 17);
  EXPECT_EQ(manager.GetCloneDatabase(8, 0), nullptr);
  qlSceneNode node;
  node.SetPosition(mlVector3D(1, 2, 3));
  // The two results differ on purpose: a team without a slot returns false and leaves the node
  // alone, while a slot that was never filled returns true and moves the node to the map's zero
  // position.
  EXPECT_FALSE(manager.ApplyCloneData(8, 0, &node, false));
  EXPECT_EQ(node.GetPosition(), mlVector3D(1, 2, 3)) << "no map, no change";
  EXPECT_TRUE(manager.ApplyCloneData(2, 1, &node, false));
  EXPECT_EQ(node.GetPosition(), mlVector3D(0, 0, 0)) << "an empty map still places the figure";
}

TEST_F(DriverDataTest, TheDatabaseFillsEachTeamsMapsAndTheSecondDriverSharesTheFirstsLook) {
  // ID is team * 10 + driver, and -1 marks the record holding the source colours and textures.
  // Each clone field is paired with the source field of the same name: for ID 30, Color1 turns 0.9
  // 0.1 0.1 into 0 0.6 0. ID 80 belongs to team 8, which has no slot.
  PutCloneData({
      {{"ID", "-1"}, {"Color1", "0.9 0.1 0.1"}, {"Color2", "0.1 0.1 0.9"}, {"Color3", "0.5 0.5 0.5"},
       {"Texture1", "\"HELMET\""}, {"Texture2", "\"SUIT\""}},
      {{"ID", "30"}, {"Color1", "0 0.6 0"}, {"Color3", "1 1 0"}, {"Texture1", "\"T03HELMA\""},
       {"Position", "0.3 0 0.4"}, {"Rotation", "0 -10 0"}},
      {{"ID", "31"}, {"Color1", "1 1 1"}, {"Texture1", "\"T03HELMB\""}, {"Position", "9 9 9"}},
      {{"ID", "91"}, {"Texture2", "\"T09SUIT\""}},
      {{"ID", "80"}, {"Color1", "1 0 1"}},
  });
  tjDictionaryManager::LoadDictionary(zorString("Teams/Driver/driverCD.bmd"));
  // Seeing the dictionary here makes the last expectation mean something: it was present and the
  // load removed it.
  ASSERT_NE(tjDictionaryManager::GetDictionary(zorString("driverCD")), nullptr);
  reAnimationManager manager;
  manager.LoadDriverCloneData("Teams/Driver/", "driverCD.bdb");
  const reAnimationCloneMap* a = manager.GetCloneDatabase(3, 0);
  const reAnimationCloneMap* b = manager.GetCloneDatabase(3, 1);
  ASSERT_EQ(a->GetColorCount(), 2) << "Color2 of the record holds its default";
  EXPECT_EQ(a->GetSourceColor(0).r, 0.9f);
  EXPECT_EQ(a->GetCloneColor(0).g, 0.6f);
  // The skipped Color2 leaves no gap, so entry 1 is the Color3 pair.
  EXPECT_EQ(a->GetSourceColor(1).r, 0.5f);
  EXPECT_EQ(a->GetCloneColor(1).b, 0.0f);
  ASSERT_EQ(a->GetTextureCount(), 1);
  EXPECT_EQ(a->GetSourceTexture(0), "HELMET");
  EXPECT_EQ(a->GetCloneTexture(0), "T03HELMA");
  EXPECT_EQ(a->GetDriverPosition(), mlVector3D(0.3f, 0, 0.4f));
  // The record gives the rotation in degrees, and the factor turns -10 into about -0.1745 radians.
  const mlQuaternion q = mlQuaternionFromEulerAngles(mlEulerAngles(0, -10 * 0.017453292f, 0));
  EXPECT_NEAR(a->GetDriverOrientation().w, q.w, 1e-6f);
  EXPECT_NEAR(a->GetDriverOrientation().y, q.y, 1e-6f);
  // Driver 1 keeps his own helmet and nothing else of his record.
  ASSERT_EQ(b->GetColorCount(), 2);
  // Record 31 asks for white and for position 9 9 9; the 0.6 green and the position are those of
  // record 30.
  EXPECT_EQ(b->GetCloneColor(0).g, 0.6f);
  EXPECT_EQ(b->GetDriverPosition(), a->GetDriverPosition());
  ASSERT_EQ(b->GetTextureCount(), 1);
  EXPECT_EQ(b->GetCloneTexture(0), "T03HELMB");
  // Team 9 has a record for driver 1 only, and its Texture2 is matched with the source's Texture2,
  // SUIT.
  const reAnimationCloneMap* c = manager.GetCloneDatabase(9, 1);
  ASSERT_EQ(c->GetTextureCount(), 1);
  EXPECT_EQ(c->GetSourceTexture(0), "SUIT");
  // Team 3 is checked above, team 9 has the record just seen, and team 8 is left out because its
  // lookup returns null.
  for (int t : {0, 1, 2, 4, 5, 6, 7, 10, 11})
    EXPECT_EQ(manager.GetCloneDatabase(t, 0)->GetColorCount() + manager.GetCloneDatabase(t, 0)->GetTextureCount(), 0)
        << t;
  EXPECT_EQ(tjDictionaryManager::GetDictionary(zorString("driverCD")), nullptr) << "the dictionary goes with it";
}

TEST_F(DriverDataTest, WithoutTheDatabaseTheMapsStayEmptyAndOtherDictionariesStay) {
  Put("Z8_DEMO/Teams/Driver/driverCD.tmd", CloneDictionary());
  ASSERT_NE(tjDictionaryManager::LoadDictionary(zorString("Teams/Driver/driverCD.tmd")), nullptr);
  // A database whose own dictionary is missing does not open either.
  std::string orphan = CloneDatabase({{{"ID", "-1"}}});
  // The replacement covers the 12 characters of driverCD.tmd, leaving a database that exists but
  // names a dictionary that does not.
  orphan.replace(orphan.find("driverCD.tmd"), 12, "nothere.tmd");
  Put("Z8_DEMO/Teams/Other/driverCD.tdb", orphan);
  reAnimationManager manager;
  manager.LoadDriverCloneData("Teams/Driver/", "driverCD.bdb");
  manager.LoadDriverCloneData("Teams/Other/", "driverCD.tdb");
  for (int i = 0; i < reAnimationManager::c_cloneMapCount; ++i) {
    // Turns a slot back into team and driver, stepping over team 8: slot 15 is team 7 driver 1,
    // slot 16 is team 9 driver 0.
    const reAnimationCloneMap* m = manager.GetCloneDatabase(i / 2 < 8 ? i / 2 : i / 2 + 1, i % 2);
    EXPECT_EQ(m->GetColorCount() + m->GetTextureCount(), 0);
  }
  // A load that fails must leave a dictionary loaded earlier in place, unlike the successful load
  // in the test above.
  EXPECT_NE(tjDictionaryManager::GetDictionary(zorString("driverCD")), nullptr);
}

// Makes one element per colour. A null texture leaves the element with whatever CarMesh gave it.
qlMeshSurface* ColouredMesh(const char* name, qlSceneNode* parent, const std::vector<qlColor>& colours,
                            qlTexture* texture) {
  qlMeshSurface* m = CarMesh(name, parent, mlVector3D(0, 0, 0), int(colours.size()));
  for (size_t i = 0; i < colours.size(); ++i) {
    qlSurfaceProperties* p = m->GetElement(int(i)).GetSurfaceProperties();
    qlMaterial material = p->GetMaterial();
    material.SetDiffuse(colours[i]);
    p->SetMaterial(material);
    if (texture) p->SetTexture(0, texture);
  }
  return m;
}

TEST_F(DriverDataTest, ApplyingAMapRecoloursRetexturesAndPlacesTheFigure) {
  reTextureArchive archive;
  archive.SetDirForModelTextures("teams/texturep");
  qlTexture* helmet = archive.GetTexture("helmet");
  const float e = 1.0f / 512.0f;
  qlSceneNode root;
  // Element 1 is off by half a step in red and blue, element 2 by a full step in green alone. The
  // fourth has the grey that two of the map's entries share.
  ColouredMesh("Helmet_geo", &root,
               {qlColor(0.9f, 0.1f, 0.1f, 0.5f), qlColor(0.9f + e * 0.5f, 0.1f, 0.1f - e * 0.5f, 1),
                qlColor(0.9f, 0.1f + e, 0.1f, 1), qlColor(0.2f, 0.2f, 0.2f, 1)},
               helmet);
  qlSceneNode* inner = new qlSceneNode;
  inner->SetParent(&root, c_qlSceneNodeInsertTail);
  ColouredMesh("Glove", inner, {qlColor(0.2f, 0.2f, 0.2f, 1)}, nullptr);
  reAnimationCloneMap map;
  map.AddColorEntry(qlColor(0.9f, 0.1f, 0.1f, 1), qlColor(0, 0.6f, 0, 1));
  map.AddColorEntry(qlColor(0.2f, 0.2f, 0.2f, 1), qlColor(0.3f, 0.3f, 0.3f, 1));
  map.AddColorEntry(qlColor(0.2f, 0.2f, 0.2f, 1), qlColor(1, 1, 0, 1));  // the last match wins
  map.AddTextureEntry("Helmet", "T03HELMA");
  // For textures the first matching entry decides, the opposite of the colours: both names match
  // "helmet", and T03HELMA is the one expected.
  map.AddTextureEntry("HELMET", "T03WRONG");
  map.SetDriverPosition(mlVector3D(0.3f, 0, 0.4f));
  map.SetDriverOrientation(mlQuaternion(mlAxis_Y, -0.17f));
  map.Apply(&root, "_Hi");
  qlMeshSurface* h = static_cast<qlMeshSurface*>(root.FindNode("Helmet_geo"));
  auto colour = [](qlMeshSurface* m, int i) { return m->GetElement(i).GetSurfaceProperties()->GetMaterial().GetDiffuse(); };
  EXPECT_EQ(colour(h, 0).g, 0.6f);
  EXPECT_EQ(colour(h, 0).a, 0.5f) << "alpha stays";
  EXPECT_EQ(colour(h, 1).g, 0.6f) << "within 1/512";
  EXPECT_EQ(colour(h, 2).r, 0.9f) << "1/512 off is another colour";
  EXPECT_EQ(colour(h, 3).r, 1.0f);
  EXPECT_EQ(colour(static_cast<qlMeshSurface*>(root.FindNode("Glove")), 0).b, 0.0f) << "the whole tree";
  qlTexture* t = h->GetElement(0).GetSurfaceProperties()->GetTexture(0);
  ASSERT_NE(t, nullptr);
  // The suffix is added to the clone's name, not the source's. Case is ignored, so the check does
  // not depend on how the archive spells its names.
  EXPECT_EQ(zorStringCompareNoCase(t->GetName().c_str(), "T03HELMA_Hi"), 0) << t->GetName().c_str();
  EXPECT_EQ(root.GetPosition(), mlVector3D(0.3f, 0, 0.4f));
  EXPECT_EQ(root.GetOrientation(), mlQuaternion(mlAxis_Y, -0.17f));
  // Without the suffix the clone name alone; a second pass changes no
  // colour that no longer matches.
  qlSceneNode plain;
  ColouredMesh("Helmet_geo", &plain, {qlColor(0.9f, 0.1f, 0.1f, 1)}, helmet);
  map.Apply(&plain, "");
  map.Apply(&plain, "");
  qlMeshSurface* p = static_cast<qlMeshSurface*>(plain.FindNode("Helmet_geo"));
  EXPECT_EQ(zorStringCompareNoCase(p->GetElement(0).GetSurfaceProperties()->GetTexture(0)->GetName().c_str(), "T03HELMA"), 0);
  EXPECT_EQ(colour(p, 0).g, 0.6f);
}

TEST_F(DriverDataTest, TheFigureLoadsThroughTheDataArchiveOrItsOwnZip) {
  // The node factory, the name registry and the node types are set up before the figure is created
  // and written to a file.
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  yqAnimationManager::Startup();
  reGlobalSettings settings;
  {
    qlSceneNode* figure = DriverFigure();
    bool ok = false;
    Put("Z8_DEMO/Teams/Driver/Driver.qbin", qlSceneFileWrite(*figure, true, &ok));
    ASSERT_TRUE(ok);
    // The figure's animation actors are deleted first, while the nodes still exist.
    yqDeleteAnimationActors(figure);
    delete figure;
  }
  PutCloneData({{{"ID", "-1"}, {"Texture1", "\"HELMET\""}}, {{"ID", "50"}, {"Texture1", "\"T05HELMA\""}}});
  for (bool dataArchive : {false, true}) {
    settings.m_isUsingDataArchive = dataArchive;
    reAnimationManager manager;
    // Only the .qbin was stored and no zip, so the figure loads through the data archive and fails
    // the other way.
    EXPECT_EQ(manager.LoadGeometry("Teams/Driver/", "Driver"), dataArchive);
    EXPECT_EQ(manager.GetCloneDatabase(5, 0)->GetTextureCount(), 1) << "the clone data load either way";
    // Without a loaded figure there is nothing to clone and the result is null, which the delete
    // below accepts.
    reAnimationDriver* d = manager.CloneDriver();
    EXPECT_EQ(d != nullptr, dataArchive);
    if (d) EXPECT_NE(d->GetWheelTurn(), nullptr);
    delete d;
    manager.Shutdown();
  }
  qlNameRegistry::Shutdown();
  qlSceneNodeFactory::Shutdown();
}

TEST(DriverTacho, TheStripStepsWithEngineSpeed) {
  z8Restore restore;
  mlMatrix3x4* m = g_transformStateSource_texture.GetValue();
  ASSERT_NE(m, nullptr);
  // The matrix is a shared global, so its contents are saved along with the change flags and the
  // on/off switch.
  restore(*m)(g_shaderSourceChanges)(gxTachoAnimation::s_enableAnimation);
  // The bit the shader manager would give the source when it starts.
  const uint32_t bit = g_transformStateSource_texture.GetChangeBit();
  // A bit chosen by the test lets the loop see that this source is marked as changed. The old bit
  // is not in the restore list and is set back by hand at the end.
  g_transformStateSource_texture.SetChangeBit(0x4000);
  carEngine engine;
  engine.maxRPM = 18000.0f;
  reCarEngineState state;
  state.m_engine = &engine;
  gxTachoAnimation tacho(nullptr, 64, 16, -7, 4, true);
  // With 16 steps over 18000 rpm a step is 1125 rpm, and y is (-7 + 4 * (step + 1)) / 64. So 1124
  // is still step 0 and gives -3/64, 1125 gives 1/64, and 9000 is step 8 and gives 29/64.
  const struct {
    float rpm, y;
  } cases[] = {{0, -3.0f / 64}, {1124, -3.0f / 64}, {1125, 1.0f / 64}, {9000, 29.0f / 64}, {18000, 61.0f / 64}};
  for (const auto& c : cases) {
    state.m_engineRPM = c.rpm;
    tacho.SetEngine(nullptr);
    // 0.25 is none of the expected results, so a write made without an engine would be seen.
    m->row[3].y = 0.25f;
    tacho.PreRender();
    EXPECT_EQ(m->row[3].y, 0.25f) << "no engine, no change";
    tacho.SetEngine(&state);
    // Cleared just before the call, so a set bit can only come from PreRenderElement.
    g_shaderSourceChanges = 0;
    tacho.PreRenderElement(nullptr, nullptr);
    EXPECT_NE(g_shaderSourceChanges & 0x4000u, 0u);
    EXPECT_NEAR(m->row[3].y, c.y, 1e-6f) << c.rpm;
    EXPECT_EQ(m->row[0], mlVector3D(1, 0, 0));
  }
  gxTachoAnimation::s_enableAnimation = false;
  m->row[3].y = 0.25f;
  // Rows are spoiled first, so the identity below must have been written and cannot be left over
  // from the loop.
  m->row[1] = mlVector3D(3, 3, 3);
  tacho.PreRender();
  EXPECT_EQ(m->row[3], mlVector3D(0, 0, 0)) << "switched off: the identity, every time";
  EXPECT_EQ(m->row[1], mlVector3D(0, 1, 0));
  g_transformStateSource_texture.SetChangeBit(bit);
}

TEST(DriverItoa, FourDigitsAtMost) {
  // Only the last four digits are written, without leading zeros: 12345 becomes 2345, and 10000
  // leaves 0000, which is printed as a single 0. Zeros inside the number stay, as in 1050.
  const struct {
    int value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {42, "42"}, {305, "305"}, {1050, "1050"}, {9999, "9999"}, {10000, "0"},
               {12345, "2345"}, {2147483647, "3647"}};
  for (const auto& c : cases) {
    char buffer[8] = "xxxxxxx";
    // Four digits and the terminator fill exactly the five bytes announced; the real buffer is
    // longer, so the check on byte 6 can notice an overrun.
    EXPECT_EQ(itoa(buffer, 5, c.value, 10), buffer);
    EXPECT_STREQ(buffer, c.text) << c.value;
    EXPECT_EQ(buffer[6], 'x') << "nothing written past the text";
  }
}

TEST(DriverItoaDeathTest, ANegativeValueOrASmallBufferIsFatal) {
  char buffer[8];
  EXPECT_FATAL(itoa(buffer, 8, -1, 10), "negative");
  // The value 5 would fit in four bytes, yet the call is fatal: the size is judged against the
  // longest text, not against this value.
  EXPECT_FATAL(itoa(buffer, 4, 5, 10), "buffer of 4 bytes");
}

}  // namespace
