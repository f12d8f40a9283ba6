// The collision scene file: versions, block order, materials, round trips,
// legacy layouts and damaged files.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "collision_fixture.h"

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string Fixture(const char* name) {
  std::ifstream in(std::string(Z8_TEST_DIR) + "/data/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The space before the first line break belongs to the banner. Tests append a body in braces, or
// nothing when reading must stop at the version.
std::string Header(int version) {
  return "Physics Collision Scene \nVersion: " + std::to_string(version) + "\n\n";
}

// A scene with something in every database.
void BuildSmallScene() {
  // A 16 by 16 road with a wall along y = 0 and another along y = 16. DamagedFilesNameTheItem
  // searches the written text for the counts and indices that follow from this scene, so adding an
  // edge, a face or a material here means changing its search strings too.
  plCollisionMaterial* road = SurfaceMaterial("Road", 8);
  plCollisionMaterial* wall = SurfaceMaterial("Concrete", 4096);
  FlatGround(0, 0, 16, 16, 0, road);
  // The third vector of each edge points in over the ground: +y from the wall at y = 0 and -y from
  // the wall at y = 16.
  const plEdge edges[2] = {{mlVector3D(0, 0, 0), mlVector3D(16, 0, 0), mlVector3D(0, 1, 0), wall, 0},
                           {mlVector3D(0, 16, 0), mlVector3D(16, 16, 0), mlVector3D(0, -1, 0), wall, 0}};
  Edges()->SetEdges(edges, 2, 4.0f, 2);
  // The thickness is one static value for all faces and not a field of each. The round trip test
  // expects 0.25 after reading.
  plCollisionFace::s_faceThickness = 0.25f;
  plCollisionFace faces[2];
  faces[0].SetFromCorners(mlVector3D(0, 0, 0), mlVector3D(16, 0, 0), mlVector3D(0, 0, 2), true, wall);
  faces[1].SetFromCorners(mlVector3D(16, 16, 0), mlVector3D(0, 16, 0), mlVector3D(16, 16, 2), false, wall);
  Faces()->SetFaces(faces, 2, 4.0f, 2);
}

// Walks the scene's linked list from first to last and names each database by its material, so the
// result shows the order of registration as well as which databases exist.
std::vector<std::string> DatabaseOrder() {
  std::vector<std::string> names;
  for (plCollisionSceneDatabase* d = plCollisionScene::GetFirstDatabase(); d; d = plCollisionScene::GetNextDatabase(d))
    names.push_back(d->GetMaterial()->GetName().c_str());
  return names;
}

class SceneFile : public CollisionSceneTest {};
// googletest runs suites whose names end in DeathTest before the others. VersionTable therefore
// runs before Version110MakesItsFacesThroughTheHook installs a face maker, which matters because
// it expects version 110 to fail for lack of one.
class SceneFileDeathTest : public CollisionSceneTest {};

TEST_F(SceneFile, WriteReadWriteIsByteIdenticalInBothForms) {
  for (bool binary : {false, true}) {
    // Each form begins with an empty scene, since the pass before leaves its own loaded.
    plCollisionScene::Shutdown();
    plCollisionScene::Startup();
    BuildSmallScene();
    const std::string first = WriteScene(binary);
    EXPECT_EQ(g_plCollisionSceneVersion, 112);
    // The second restart drops what BuildSmallScene made, so the databases and materials checked
    // below come from the bytes just written.
    plCollisionScene::Shutdown();
    plCollisionScene::Startup();
    ASSERT_TRUE(ReadScene(first, binary));
    EXPECT_EQ(DatabaseOrder(), (std::vector<std::string>{"CollSceneEdges", "CollSceneFaces", "CollSceneHeightMap"}));
    EXPECT_EQ(Edges()->GetEdgeCount(), 2);
    EXPECT_EQ(Faces()->GetFaceCount(), 2);
    EXPECT_FLOAT_EQ(plCollisionFace::s_faceThickness, 0.25f);
    EXPECT_FLOAT_EQ(HeightMap()->GetSnapUpDistance(), 0.5f);
    EXPECT_EQ(plCollisionScene::FindSceneMaterial("concrete")->m_surfaceType, 4096);
    // Comparing a second write with the first also covers fields that have no check of their own.
    // On failure only the text form is printed, as the binary bytes would be unreadable.
    EXPECT_EQ(WriteScene(binary), first) << (binary ? "binary" : first);
  }
}

TEST_F(SceneFile, MaterialNamesAreMatchedWithoutCaseAndTakeTheFileTextureType) {
  // The material exists with type 3 before the file names it in capitals with type 9. The same
  // object must be found again and its type overwritten, with no second material made.
  plCollisionMaterial* tarmac = SurfaceMaterial("Tarmac", 3);
  const std::string file = Header(111) + "{\n\tmaterialCount   1\n\ttextureName     \"TARMAC\"\n\tdefaultTextureType 9\n\t\n}\n";
  ASSERT_TRUE(ReadScene(file, false));
  EXPECT_EQ(plCollisionScene::FindSceneMaterial("tarmac"), tarmac);
  EXPECT_EQ(tarmac->m_surfaceType, 9);
  // A file with no database blocks leaves none.
  EXPECT_EQ(plCollisionScene::GetFirstDatabase(), nullptr);
}

TEST_F(SceneFile, Version111BlocksAreRegisteredInFileOrderAndUnknownBlocksSkipped) {
  // The height map stands before the edges, the reverse of the order in a written scene, to show
  // that the file decides the order. The unknown block lies between two known ones, so the edges
  // can be read only if the skip ends at the right closing brace. Neither known block has a data
  // version line, unlike the blocks whose "version: 1" is edited in
  // DatabaseDataVersionsAboveTheCodeAreFatal.
  const std::string file = Header(111) +
                           "{\n\tmaterialCount   0\n\t\n"
                           "\t~CollSceneHeightMap\n\t{\n"
                           "\t\tNo. Areas: 0\n\t\tNo. Surfaces: 0\n\t\tNo. Normals: 0\n"
                           "\t\tDefault height: -50\n\t\tSnap up distance: 1\n\t\t\n"
                           "\t\tIndex grid size: ( 0 0 )\n\t\tNo. Sub Grids: 0\n\t\tSub grid size: 0\n"
                           "\t\tNo. Index List Entries: 0\n\t\tMin corner: 0 0 0\n\t\tInverse grid size: 1 1 1\n\t\t\n"
                           "\t\tIndex Grid: \n\t\t\n\t\t\n\t\tSub Grids: \n\t\t\n\t\tSub Grid Offsets: \n\t\t\n\t\t\n"
                           "\t\tIndex List: \n\t\t\n\t\t\n\t\t\n\t\tAreas: \n\t\t\n\t\tSurfaces: \n\t\t\n\t\t\n"
                           "\t\tNormals: \n\t\t\n\t\t\n\t}\n"
                           "\t~CollSceneSomethingNew\n\t{\n\t\t1 2 3\n\t}\n"
                           "\t~CollSceneEdges\n\t{\n"
                           "\t\tNo. Edges: 0\n\t\t\n"
                           "\t\tIndex grid size: ( 0 0 )\n\t\tNo. Sub Grids: 0\n\t\tSub grid size: 0\n"
                           "\t\tNo. Index List Entries: 0\n\t\tMin corner: 0 0 0\n\t\tInverse grid size: 1 1 1\n\t\t\n"
                           "\t\tIndex Grid: \n\t\t\n\t\t\n\t\tSub Grids: \n\t\t\n\t\tSub Grid Offsets: \n\t\t\n\t\t\n"
                           "\t\tIndex List: \n\t\t\n\t\t\n\t\t\n\t\tEdges: \n\t\t\n\t}\n"
                           "}\n";
  ASSERT_TRUE(ReadScene(file, false));
  EXPECT_EQ(DatabaseOrder(), (std::vector<std::string>{"CollSceneHeightMap", "CollSceneEdges"}));
  // The file has no face block, so no face database is left, not even an empty one.
  EXPECT_EQ(plCollisionScene::GetFaceData(), nullptr);
  EXPECT_FLOAT_EQ(HeightMap()->GetDefaultHeight(), -50.0f);
  // A version-0 height map gets its default area's up normal appended.
  EXPECT_EQ(HeightMap()->GetNormalCount(), 1);
}

TEST_F(SceneFile, Version107ReplacesTheFacesAndMakesTypeMaterials) {
  ASSERT_TRUE(ReadScene(Fixture("scene107.txt"), false));
  EXPECT_EQ(g_plCollisionSceneVersion, 107);
  // The face database was made anew, so it now stands last.
  EXPECT_EQ(DatabaseOrder(), (std::vector<std::string>{"CollSceneEdges", "CollSceneHeightMap", "CollSceneFaces"}));
  EXPECT_NE(Faces(), nullptr);
  ASSERT_EQ(HeightMap()->GetAreaCount(), 1);
  const plCollisionMaterial* m = HeightMap()->GetArea(0).m_material;
  // The material is named after its texture type, 5, padded to eight digits.
  EXPECT_EQ(m, plCollisionScene::FindSceneMaterial("type00000005"));
  EXPECT_EQ(m->GetTypeAttributes(), 0x7000000);
  EXPECT_EQ(m->m_surfaceType, 5);
  EXPECT_TRUE(HeightMap()->GetArea(0).IsParallelogram());
  EXPECT_TRUE(HeightMap()->GetArea(0).IsRememberable());
  EXPECT_FALSE(HeightMap()->GetArea(0).IsFinal());
  plHeightMapResult r;
  EXPECT_TRUE(plCollisionScene::GetHeightMapData(r, mlVector3D(4, 4, 3), 0));
  EXPECT_FLOAT_EQ(r.m_height, 2.0f);
  // An existing material of that texture type is used again.
  ASSERT_TRUE(ReadScene(Fixture("scene107.txt"), false));
  // The pointer m comes from the first read, so this relies on materials outliving the databases
  // that a second read replaces.
  EXPECT_EQ(HeightMap()->GetArea(0).m_material, m);
}

// The second face form's stand-in: reads nothing of the file.
class FacesTwoDouble : public plCollisionSceneFaces {
 public:
  // The double has no GetClassName of its own, so the material is looked up under the inherited
  // name.
  FacesTwoDouble() { m_material = plCollisionScene::FindSceneMaterial(GetClassName()); }
  void Serialise(bqSerialiser& s) override { ++s_reads; }
  int GetMemorySize() override { return 0; }
  static int s_reads;
};
int FacesTwoDouble::s_reads = 0;

TEST_F(SceneFile, Version110MakesItsFacesThroughTheHook) {
  plCollisionScene::SetSecondFaceFormMaker([]() -> plCollisionSceneFaces* { return new FacesTwoDouble; });
  // The count is static and would carry over when the test is repeated in one process.
  FacesTwoDouble::s_reads = 0;
  ASSERT_TRUE(ReadScene(Fixture("scene110.txt"), false));
  EXPECT_NE(dynamic_cast<FacesTwoDouble*>(plCollisionScene::GetFaceData()), nullptr);
  EXPECT_EQ(FacesTwoDouble::s_reads, 1);
  // The height map is read as well, although the double took nothing from the stream.
  EXPECT_EQ(HeightMap()->GetAreaCount(), 1);
}

TEST_F(SceneFile, LegacyFileAfterACurrentOneWithoutEdgesOrHeightMapGetsDefaults) {
  // This file has no blocks, so it leaves the scene without databases. The legacy read that
  // follows cannot count on finding any and has to make all three.
  ASSERT_TRUE(ReadScene(Header(111) + "{\n\tmaterialCount   0\n\t\n}\n", false));
  EXPECT_EQ(plCollisionScene::GetFirstDatabase(), nullptr);
  ASSERT_TRUE(ReadScene(Fixture("scene107.txt"), false));
  EXPECT_NE(Edges(), nullptr);
  EXPECT_NE(Faces(), nullptr);
  ASSERT_NE(HeightMap(), nullptr);
  EXPECT_EQ(HeightMap()->GetAreaCount(), 1);
}

// Runs in the child process of a death test. EXPECT_EXIT matches its pattern against standard
// error only, so standard output is sent there first. Exit code 0 means the text was read without
// a fatal error, which fails an expectation of code 1.
void ReadQuietly(const std::string& text) {
  dup2(2, 1);
  ReadScene(text, false);
  std::exit(0);
}

TEST_F(SceneFileDeathTest, VersionTable) {
  struct Case {
    int version;
    const char* message;
  };
  // The messages are regular expressions, hence the escaped parentheses. Their spelling has to
  // follow the text the code prints, letter for letter.
  const Case cases[] = {
      {108, "plCollisionScene::Serialise\\(\\) : No longer supported collision scene version"},
      {109, "plCollisionScene::Serialise\\(\\) : No longer supported collision scene version"},
      {100, "plCollisionScene::Serialise\\(\\) : Non suported version "},
      {110, "version 110 faces cannot be read"},  // until the second form is installed
  };
  // Only the header is passed, so each version must be refused without any block to read.
  for (const Case& c : cases)
    EXPECT_EXIT(ReadQuietly(Header(c.version)), testing::ExitedWithCode(1), c.message) << c.version;
}

TEST_F(SceneFileDeathTest, DatabaseDataVersionsAboveTheCodeAreFatal) {
  BuildSmallScene();
  const std::string good = WriteScene(false);
  struct Case {
    const char* block;
    const char* message;
  };
  const Case cases[] = {
      {"~CollSceneEdges", "plCollisionSceneEdgeData::Serialise\\(\\) data version \\(00000002\\) greater than code "
                          "\\(00000001\\) version."},
      {"~CollSceneFaces", "plCollisionSceneFaceData::Serilaise\\(\\) data version \\(00000002\\)"},
      {"~CollSceneHeightMap", "plCollisionSceneHeightMapData::Serialise\\(\\) data version \\(00000002\\)"},
  };
  for (const Case& c : cases) {
    std::string file = good;
    // The inner search finds the block and the outer one the first data version after it. The
    // lower-case "version" does not match the "Version: 112" of the file header. If either text is
    // missing the result is npos, which the next line catches.
    const size_t at = file.find("version: 1", file.find(c.block));
    ASSERT_NE(at, std::string::npos);
    // "version: " is nine characters long, so offset 9 is the digit itself: "version: 1" becomes
    // "version: 2", one above what the code knows.
    file[at + 9] = '2';
    EXPECT_EXIT(ReadQuietly(file), testing::ExitedWithCode(1), c.message) << c.block;
  }
}

// Each damaged number of a file stops with the file and the item named.
TEST_F(SceneFileDeathTest, DamagedFilesNameTheItem) {
  BuildSmallScene();
  const std::string good = WriteScene(false);
  struct Case {
    const char* find;     // first occurrence after the block
    const char* replace;  // its replacement
    // Where the search starts. It is needed because texts such as "Index List:" occur in more than
    // one block; "{" starts at the first brace of the file.
    const char* block;
    const char* item;
  };
  // Counts are tried negative and far too large, and indices beyond what they point into, such as
  // list element 7 with two edges or material 44 with five materials. The patterns include the
  // line breaks and tabs of the text form, so a change to the writer's layout also changes them.
  const Case cases[] = {
      {"Sub grid size: 2", "Sub grid size: 3", "~CollSceneEdges", "sub-grid size"},
      {"No. Edges: 2", "No. Edges: -1", "~CollSceneEdges", "edge count"},
      {"No. Edges: 2", "No. Edges: 99999", "~CollSceneEdges", "edge count"},
      {"Index List: \n\t\t\n\t\t0 1", "Index List: \n\t\t\n\t\t0 7", "~CollSceneEdges", "index list element"},
      {"Index Grid: \n\t\t\n\t\t1", "Index Grid: \n\t\t\n\t\t9", "~CollSceneEdges", "index grid entry"},
      {"Sub Grid Offsets: \n\t\t\n\t\t1", "Sub Grid Offsets: \n\t\t\n\t\t900", "~CollSceneEdges", "list position"},
      {"materialCount   5", "materialCount   -5", "{", "material count"},
      {"\n\t\t0\n\t\t\n\t\t( 0 16", "\n\t\t44\n\t\t\n\t\t( 0 16", "Edges: ", "material reference 44 of 5"},
      {"No. Normals: 2", "No. Normals: 0", "~CollSceneHeightMap", "normal count"},
  };
  for (const Case& c : cases) {
    std::string file = good;
    const size_t at = file.find(c.find, file.find(c.block));
    ASSERT_NE(at, std::string::npos) << c.find;
    // Replaces as many characters as were searched for, so the damaged text may be longer or
    // shorter than the good one.
    file.replace(at, std::strlen(c.find), c.replace);
    EXPECT_EXIT(ReadQuietly(file), testing::ExitedWithCode(1), c.item) << c.find;
  }
}

}  // namespace
