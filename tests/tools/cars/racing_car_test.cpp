// The teams' single-seater: the shape and livery files, its levels of
// detail, its wheels' trees, the half car, its geometry record against the
// test car's (the wheels the handling was tuned on) and the teams' textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "tests/foundation/files/files_fixture.h"
#include "tools/cars/CR_Livery.h"
#include "tools/cars/CR_MeasureCarGeometry.h"
#include "tools/cars/CR_RacingCar.h"
#include "tools/cars/CR_TestCar.h"

namespace {

// Checks the generated single-seater from its text files through to the painted result. The
// fixture reads car.def into a shape and makes a car from it, which then builds bodies, wheels,
// the half car and the geometry record; tests walk those node trees and measure their vertices
// against the shape's numbers. The record is also held against the test car's, so that the
// handling finds its wheels in the same places. Texture tests paint the teams' liveries, decode
// the pictures and sample them where the body's triangles map them. Trees returned by the build
// calls belong to the test, which deletes them. This helper reads a car source file from the
// source tree.
std::string SourceFile(const char* name) { return ReadHostFile(std::string(Z8_SOURCE_DIR) + "/data/src/cars/" + name); }

// Gives each test a car with team 0's texture names, and static helpers for searching and
// measuring the trees it builds.
class RacingCarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory manager and node factory come first, since building nodes relies on them.
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    device = new qlRenderDevice_PlayStation2;  // vertex sets come from the device
    std::string error;
    ASSERT_TRUE(crReadCarShape(SourceFile("car.def"), &shape, &error)) << error;
    car.reset(new crRacingCar(shape, crTeamTextureNames(0)));
  }
  void TearDown() override {
    // The car goes before the device and the factory it was built with.
    car.reset();
    delete device;
    qlSceneNodeFactory::Shutdown();
  }
  static qlSceneNode* Find(qlSceneNode* root, const std::string& name) {
    // Visits the root itself and then its subtree, and returns the first node whose name matches
    // exactly, case included. Nodes without a name are passed over.
    for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
      if (n->GetName() && name == n->GetName()) return n;
    return nullptr;
  }
  static qlMeshSurface* Mesh(qlSceneNode* n) { return qlMeshSurfaceUtil::DynamicCastToMeshSurface(n); }
  // The textures of a mesh's elements by name, and the elements' colours.
  static std::vector<std::string> Textures(qlMeshSurface* m) {
    std::vector<std::string> out;
    // A null mesh gives an empty list. An element without a texture still adds an empty name, so
    // positions in the list stay equal to element indices.
    for (int i = 0; m && i < m->GetElementCount(); ++i) {
      const qlTexture* t = m->GetElement(i).GetSurfaceProperties()->GetTexture(0);
      out.push_back(t ? t->GetName().c_str() : "");
    }
    return out;
  }
  // The extent of a mesh's vertices along an axis (0 x, 1 y, 2 z) in its own space.
  static void Extent(qlMeshSurface* m, int axis, float* lo, float* hi) {
    *lo = 1e9f;
    *hi = -1e9f;
    // A mesh without vertices fails here and leaves lo at 1e9 and hi at -1e9, since the ASSERT
    // ends this helper but not the calling test.
    qlVertexSet* set = m->GetVertexSet();
    ASSERT_NE(set, nullptr);
    qlVertexIterator<mlVector3D> p;
    // The lock takes the index of the last vertex, not a count, hence the minus 1. It is released
    // once the loop is done.
    set->LockPosition(qlVertexSet::Read, 0, set->GetVertexCount() - 1, p);
    for (int i = 0; i < set->GetVertexCount(); ++i) {
      const float v = axis == 0 ? p[i].x : axis == 1 ? p[i].y : p[i].z;
      *lo = std::fmin(*lo, v);
      *hi = std::fmax(*hi, v);
    }
    set->Unlock();
  }
  qlRenderDevice_PlayStation2* device = nullptr;
  // Kept beside the car so that tests can compare what was built with the numbers it was built
  // from.
  crCarShape shape;
  std::unique_ptr<crRacingCar> car;
};

TEST_F(RacingCarTest, ShapeFileRefusesWhatItCannotBuild) {
  // The real file is the starting point, so each case differs from a valid shape by one edit.
  const std::string good = SourceFile("car.def");
  struct Case {
    const char* from;
    const char* to;
    const char* says;
  } cases[] = {
      {"ringPoints   14", "ringPoints   99", "1-64"},
      {"wheelPoints  24", "wheelPoints  22", "multiple of 4"},
      {"tyreRadius 0.33", "tyreRadius 0.2", "tyre radius > rim radius"},
      {"st  2.35 0 0.08", "st  2.65 0 0.08", "front to back"},
      {"foil FWing paint", "foil FWing gold", "unknown material"},
      {"plate FWing paint 1 4 2.58", "plate FWing paint 1 9 2.58", "level is 0-6"},
      {"halfCut  -0.1", "halfCut", "one number"},
      {"frontAxle  1.6", "frontNose  1.6", "unknown key"},
  };
  // Each edit breaks one rule: 99 ring points lie outside 1-64, 22 wheel points leave 2 over when
  // divided by 4, and a tyre radius of 0.2 is no longer above the rim's.
  for (const Case& c : cases) {
    std::string text = good;
    // The assert keeps a case from passing over unnoticed when car.def is retuned and its text no
    // longer matches.
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, std::string(c.from).size(), c.to);
    crCarShape s;
    std::string error;
    EXPECT_FALSE(crReadCarShape(text, &s, &error)) << c.to;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // rfind from position 0 can match just at the start, so the message has to begin with the line
    // it blames.
    EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
  }
  crCarShape s;
  std::string error;
  // The added loft is opened with valid lines but the file stops before it is closed, which is
  // noticed at the end of the file and not on a line of its own.
  EXPECT_FALSE(crReadCarShape(good + "loft Carbody paint 0 6\nst 0 0 0.1 0 0.2 2\n", &s, &error));
  EXPECT_NE(error.find("not ended"), std::string::npos) << error;
}

TEST_F(RacingCarTest, LiveriesFileWantsTwelveCompleteTeams) {
  const std::string good = SourceFile("liveries.def");
  std::vector<crLivery> liveries;
  std::string error;
  ASSERT_TRUE(crReadLiveries(good, &liveries, &error)) << error;
  ASSERT_EQ(liveries.size(), 12u);
  // The list is ordered by team number, so a team's number also serves as its index.
  for (int t = 0; t < 12; ++t) EXPECT_EQ(liveries[size_t(t)].team, t);
  struct Case {
    const char* from;
    const char* to;
    const char* says;
  } cases[] = {
      {"team 11", "team 10", "twice"},
      {"team 11", "team 12", "0-11"},
      {"base 200 30 40", "base 200 30 400", "R G B"},
      {"mark1 VELTORA", "mark1 Veltora", "capitals"},
      {"style 0 mark1 VELTORA", "style 7 mark1 VELTORA", "0-3"},
      {" number 1 ", " ", "wants base"},
  };
  // The first match in the file is the one changed. The spaces round number 1 keep it from
  // matching a longer number, and replacing it with a space takes the whole key out of that
  // livery.
  for (const Case& c : cases) {
    std::string text = good;
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, std::string(c.from).size(), c.to);
    EXPECT_FALSE(crReadLiveries(text, &liveries, &error)) << c.to;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST_F(RacingCarTest, LevelsCarryAboutFiveThousandStripVerticesThenSixtyPercentEach) {
  int previous = 0;
  for (int level = 0; level < crRacingCar::c_levelCount; ++level) {
    qlSceneNode* body = car->BuildBody("AURAVEL", level);
    ASSERT_NE(body, nullptr);
    // The budget is for a complete car, so the four wheels of the same level are added to the
    // body.
    int count = crRacingCar::StripVertices(body);
    delete body;
    for (int w = 0; w < 4; ++w) {
      qlSceneNode* wheel = car->BuildWheel(w, level);
      ASSERT_NE(wheel, nullptr);
      count += crRacingCar::StripVertices(wheel);
      delete wheel;
    }
    if (level == 0) {
      EXPECT_GE(count, 4500);
      EXPECT_LE(count, 5500);
    } else {
      // Compares with the level before and not with level 0. From 5000 vertices, 3000 gives 0.6
      // and passes, while 3600 gives 0.72 and fails. Level 0 takes the other branch, so previous
      // is set before it is divided by.
      const float ratio = float(count) / float(previous);
      EXPECT_GE(ratio, 0.5f) << "level " << level;
      EXPECT_LE(ratio, 0.7f) << "level " << level;
    }
    previous = count;
  }
}

TEST_F(RacingCarTest, EveryLevelHasTheNodesTheCarModelLooksUp) {
  for (int level = 0; level < crRacingCar::c_levelCount; ++level) {
    qlSceneNode* root = car->BuildBody("AURAVEL", level);
    ASSERT_NE(root, nullptr);
    char name[32];
    // The level is written with two digits, so level 0 is AURAVEL00 and level 6 is AURAVEL06.
    std::snprintf(name, sizeof name, "AURAVEL%02d", level);
    EXPECT_STREQ(root->GetName(), name);
    qlSceneNode* body = Find(root, "Carbody");
    ASSERT_NE(Mesh(body), nullptr);
    EXPECT_GT(Mesh(body)->GetElementCount(), 0) << level;
    // The half car takes the front wing and the front struts from the body.
    for (const char* child : {"FWing", "FLSus", "FRSus", "RLSus", "RRSus", "Bits"}) {
      qlSceneNode* n = Find(root, child);
      ASSERT_NE(n, nullptr) << child << " level " << level;
      EXPECT_EQ(n->GetParent(), body) << child;
    }
    ASSERT_NE(Find(root, "RWing"), nullptr);
    // Unlike the front wing, the rear wing hangs from the root beside the body, so both parents
    // are checked.
    EXPECT_EQ(Find(root, "RWing")->GetParent(), root);
    EXPECT_NE(Find(root, "Driver"), nullptr);
    int contrails = 0;
    // Both nodes have the same name and Find would stop at the first, so the root's direct
    // children are counted instead.
    for (qlSceneNode* n = root->GetFirstChild(); n; n = n->GetNextSibling()) contrails += std::string(n->GetName()) == "contrail";
    EXPECT_EQ(contrails, 2);
    // Every strut has geometry at every level, so each keeps its detail levels.
    for (const char* strut : crRacingCar::c_strutNodes) EXPECT_GT(Mesh(Find(root, strut))->GetElementCount(), 0) << strut;
    delete root;
  }
}

TEST_F(RacingCarTest, StrutsRunFromTheirPivotToTheWheel) {
  qlSceneNode* root = car->BuildBody("AURAVEL", 0);
  ASSERT_NE(root, nullptr);
  for (int i = 0; i < 4; ++i) {
    qlMeshSurface* strut = Mesh(Find(root, crRacingCar::c_strutNodes[i]));
    ASSERT_NE(strut, nullptr);
    // The strut node's own position is its pivot. It shares x and z with the wheel centre, so the
    // strut turns about a line straight across the car.
    const mlVector3D at = strut->GetLocalToParentTransform().GetTranslation();
    const mlVector3D wheel = car->WheelCentre(i);
    EXPECT_FLOAT_EQ(at.x, wheel.x);
    EXPECT_FLOAT_EQ(at.z, wheel.z);
    EXPECT_FLOAT_EQ(std::fabs(at.y), shape.strutY);
    // A positive product means both y values have the same sign, so the pivot lies on its wheel's
    // side of the car.
    EXPECT_GT(at.y * wheel.y, 0.0f) << "on the wheel's side";
    // Out along the wheel's side, reaching the wheel's inner face.
    float lo = 0, hi = 0;
    Extent(strut, 1, &lo, &hi);
    // Vertices are measured from the pivot, and wheels on the right lie towards -y, so their reach
    // is the lowest y with its sign turned.
    const float outward = wheel.y > 0 ? hi : -lo;
    // From the pivot out to the wheel's inner face. With a half track of 0.8, a pivot at 0.3 and a
    // tyre 0.4 wide, that would be 0.8 - 0.3 - 0.2 = 0.3.
    const float inner = shape.halfTrack - shape.strutY - 0.5f * car->TyreWidth(i);
    EXPECT_NEAR(outward, inner, 0.05f) << crRacingCar::c_strutNodes[i];
  }
  delete root;
}

TEST_F(RacingCarTest, WheelTreesSpinTheTyreAndHubAndKeepTheDiscOnTheNode) {
  for (int w = 0; w < 4; ++w) {
    qlSceneNode* root = car->BuildWheel(w, 0);
    ASSERT_NE(root, nullptr);
    // The tree is a chain: the root holds the wheel node, which carries the disc, then the tyre
    // below it, then the hub below the tyre. What hangs below the tyre turns with it, while the
    // disc stays still.
    qlMeshSurface* node = Mesh(root->GetFirstChild());
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName(), crRacingCar::c_wheelNodes[w]);
    qlMeshSurface* tyre = Mesh(node->GetFirstChild());
    ASSERT_NE(tyre, nullptr);
    EXPECT_NE(std::string(tyre->GetName()).find("Tyre"), std::string::npos);
    const std::vector<std::string> tyreTextures = Textures(tyre);
    // The rim spins and blurs with the tyre; red marks it as the element
    // the hub offsets move. The hub is plain metal, no marker colour.
    EXPECT_EQ(tyreTextures, (std::vector<std::string>{"TREAD", "WALL", "HUB"}));
    EXPECT_EQ(tyre->GetElement(2).GetSurfaceProperties()->GetMaterial().GetDiffuse(), qlColorRed);
    qlMeshSurface* hub = Mesh(tyre->GetFirstChild());
    ASSERT_NE(hub, nullptr);
    ASSERT_EQ(hub->GetElementCount(), 1);
    const qlColor metal = hub->GetElement(0).GetSurfaceProperties()->GetMaterial().GetDiffuse();
    // Red, yellow and blue are marker colours, so a hub in one of them could be mistaken for a
    // marked part.
    for (const qlColor& marker : {qlColorRed, qlColorYellow, qlColorBlue}) EXPECT_FALSE(metal == marker);
    // The disc is yellow and "DISC".
    const std::vector<std::string> still = Textures(node);
    ASSERT_FALSE(still.empty());
    EXPECT_EQ(still[0], "DISC");
    EXPECT_EQ(node->GetElement(0).GetSurfaceProperties()->GetMaterial().GetDiffuse(), qlColorYellow);
    // Round the wheel centre: the tyre's radius across x and z, its width
    // across y, the rim face outboard.
    float lo = 0, hi = 0;
    Extent(tyre, 0, &lo, &hi);
    EXPECT_NEAR(lo, -shape.tyreRadius, 1e-4f);
    EXPECT_NEAR(hi, shape.tyreRadius, 1e-4f);
    Extent(tyre, 2, &lo, &hi);
    EXPECT_NEAR(lo, -shape.tyreRadius, 1e-4f);
    EXPECT_NEAR(hi, shape.tyreRadius, 1e-4f);
    Extent(hub, 1, &lo, &hi);
    // Wheels 0 and 2 are on the left, towards +y, and 1 and 3 on the right.
    const bool left = w % 2 == 0;
    // The tyre's edge lies at half its width from the centre, so 0.4 of the width asks for a face
    // close to the outer edge, on the outer side.
    EXPECT_GT(left ? hi : -lo, 0.4f * car->TyreWidth(w)) << "rim face outboard on wheel " << w;
    delete root;
  }
}

TEST_F(RacingCarTest, RecordPutsTheWheelsWhereTheHandlingWasTunedAndMeasuresEveryLevel) {
  std::vector<qlSceneNode*> levels;
  // Levels are added in order from 0, since the measuring takes them as an array from finest to
  // coarsest.
  for (int level = 0; level < crTestCar::c_levelCount; ++level) levels.push_back(crTestCar::BuildLevel("TestCar", level));
  std::unique_ptr<reCarModelGeometryInfo> tuned(crMeasureCarGeometry(levels.data(), int(levels.size())));
  // The record holds its own measurements, so the trees can go before it is read.
  for (qlSceneNode* n : levels) delete n;
  std::unique_ptr<reCarModelGeometryInfo> ours(car->Measure("AURAVEL"));
  ASSERT_NE(tuned, nullptr);
  ASSERT_NE(ours, nullptr);
  mlVector3D a[4], b[4];
  tuned->GetWheelCentres(a);
  ours->GetWheelCentres(b);
  reBoundingBox ta[4], tb[4];
  tuned->GetWheelBoundingBoxes(ta);
  ours->GetWheelBoundingBoxes(tb);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, 1e-4f) << i;
    EXPECT_NEAR(a[i].y, b[i].y, 1e-4f) << i;
    EXPECT_NEAR(a[i].z, b[i].z, 1e-4f) << i;
    // The physics takes the radius from the box's length and height.
    EXPECT_NEAR(tb[i].max.x - tb[i].min.x, ta[i].max.x - ta[i].min.x, 1e-4f) << i;
    EXPECT_NEAR(tb[i].max.z - tb[i].min.z, ta[i].max.z - ta[i].min.z, 1e-4f) << i;
    // The wheel centre stands 0.33 above the ground and the tyre radius is 0.33, so the lowest
    // point comes out at 0.
    EXPECT_NEAR(tb[i].min.z, 0.0f, 1e-4f) << "on the ground";
  }
  EXPECT_EQ(ours->m_levelCount, 7);
  // Strictly fewer vertices at each step: two levels with the same count would be no gain in
  // switching.
  for (int l = 1; l < 7; ++l) EXPECT_LT(ours->m_levels[l].vertexCount, ours->m_levels[l - 1].vertexCount) << l;
  ASSERT_EQ(ours->m_nulls.size(), 2u);
  for (const reCarNullDefinition& n : ours->m_nulls) {
    EXPECT_STREQ(n.m_name.c_str(), "contrail");
    EXPECT_NEAR(n.m_transform.GetTranslation().x, -2.1f, 1e-4f);
  }
  // The wings' boxes: the front ahead of the front wheels, the rear behind the rear.
  EXPECT_GT(ours->m_frontWingBox.minimum.x, b[0].x + shape.tyreRadius - 0.01f);
  // The rear wing is held to a looser rule: its foremost point has to lie behind the rear axle,
  // not behind the whole wheel.
  EXPECT_LT(ours->m_rearWingBox.maximum.x, b[2].x);
}

// A wing that comes off tumbles about its node: at every level the node
// sits at the middle of the wing's measured box, its mesh about it.
TEST_F(RacingCarTest, WingNodesSitAtTheMiddleOfTheirWings) {
  // One record gives one box for each wing, and all levels are held to it. The node then stays put
  // when the detail level changes.
  std::unique_ptr<reCarModelGeometryInfo> g(car->Measure("AURAVEL"));
  ASSERT_NE(g, nullptr);
  for (int level = 0; level < crRacingCar::c_levelCount; ++level) {
    std::unique_ptr<qlSceneNode> root(car->BuildBody("AURAVEL", level));
    ASSERT_NE(root, nullptr);
    for (int w = 0; w < 2; ++w) {
      const qlBoundingBox& box = w == 0 ? g->m_frontWingBox : g->m_rearWingBox;
      qlSceneNode* wing = Find(root.get(), w == 0 ? "FWing" : "RWing");
      ASSERT_NE(wing, nullptr);
      mlTransform toCar;
      // The front wing hangs from the body and the rear one from the root, so positions are taken
      // through the whole chain up to the root to make them comparable.
      qlSceneUtil::BuildTransform(toCar, wing, root.get());
      const mlVector3D at = toCar.GetTranslation();
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(0.5f * (box.minimum[k] + box.maximum[k]), at[k], 0.005f) << "wing " << w << " level " << level;
    }
  }
}

TEST_F(RacingCarTest, HalfCarIsTheBodyAheadOfTheCut) {
  qlSceneNode* half = car->BuildHalfCar();
  // The mesh is the root of this tree, with no node named after the car above it.
  ASSERT_NE(Mesh(half), nullptr);
  EXPECT_STREQ(half->GetName(), "halfCarbody");
  float lo = 0, hi = 0;
  Extent(Mesh(half), 0, &lo, &hi);
  qlSceneNode* full = car->BuildBody("AURAVEL", 0);
  float flo = 0, fhi = 0;
  Extent(Mesh(Find(full, "Carbody")), 0, &flo, &fhi);
  EXPECT_FLOAT_EQ(hi, fhi) << "reaches the nose";
  // The cut is at -0.1 in car.def, so the half car may reach back to about -0.35, which leaves
  // room for a section that straddles the cut.
  EXPECT_GT(lo, shape.halfCut - 0.25f) << "nothing of the engine cover or gearbox";
  // The full body has to go at least 1 further back than the cut, or the check above would pass
  // without anything having been cut off.
  EXPECT_LT(flo, shape.halfCut - 1.0f);
  delete full;
  delete half;
}

TEST_F(RacingCarTest, TeamTexturesFitTheBudgetWithBlurVariantsAndUniqueNames) {
  std::vector<crLivery> liveries;
  std::string error;
  ASSERT_TRUE(crReadLiveries(SourceFile("liveries.def"), &liveries, &error)) << error;
  // Every car's wheels draw from the one group all cars share: one set.
  std::set<std::string> all, shared;
  // The shared names go into all first, so a team texture that reuses one of them is caught below.
  // insert reports false for a name already there.
  for (const crTextureFile& t : crPaintSharedCarTextures(&error)) {
    EXPECT_TRUE(all.insert(t.name).second) << t.name;
    shared.insert(t.name);
  }
  for (const char* n : {"WETTREAD", "WETBLUR", "DIRTYWET", "DISC"}) EXPECT_EQ(shared.count(n), 1u) << n;
  for (const crLivery& l : liveries) {
    const std::vector<crTextureFile> textures = crPaintTeam(l, shape, &error);
    ASSERT_FALSE(textures.empty()) << error;
    std::set<std::string> names;
    int bytes = 0;
    for (const crTextureFile& t : textures) {
      EXPECT_LE(t.name.size(), 15u) << t.name;
      EXPECT_TRUE(all.insert(t.name).second) << t.name << " twice";
      names.insert(t.name);
      // Adds up the video memory of one team's pictures, blur variants included, since they are
      // loaded together. The limit of 131072 bytes is 512 blocks of 256.
      bytes += t.VideoBytes();
      EXPECT_TRUE(t.indexed) << t.name;
    }
    EXPECT_LE(bytes, 131072) << "team " << l.team;
    // These are the names the car's meshes ask for. Checking them against the painted ones ties
    // the two lists together: the body must come from the team's own set, and the tread, wall and
    // hub from the shared one.
    const crCarTextures drawn = crTeamTextureNames(l.team);
    EXPECT_EQ(names.count(drawn.body), 1u) << drawn.body;
    EXPECT_EQ(names.count(drawn.body + "BLUR"), 1u) << drawn.body;
    for (const std::string& n : {drawn.tread, drawn.wall, drawn.hub}) {
      EXPECT_EQ(shared.count(n), 1u) << n;
      EXPECT_EQ(shared.count(n + "BLUR"), 1u) << n;
    }
  }
}

// Seen on the car, the paint is the team's: sampled where each painted
// triangle of the body maps it, most of the car wears the base colour and
// some of it the second, of the three livery colours.
// The dry and the wet dirty tread are drawn with the colour of the ground
// the dirt came from: both are light, colourless masks, or grass on a wet
// tyre would come out nearly black.
TEST_F(RacingCarTest, TheDirtyTreadTexturesTakeTheGroundsColour) {
  std::string error;
  std::vector<crTextureFile> textures = crPaintSharedCarTextures(&error);
  // The dry dirt is painted by a call of its own and is not in the shared set, so it is added here
  // to go through the same checks.
  textures.push_back(crPaintDirty(&error));
  int checked = 0;
  for (const crTextureFile& t : textures) {
    if (t.name != "DIRTY" && t.name != "DIRTYWET") continue;
    ++checked;
    bqBinaryMemoryInputStream in(t.dtf.data(), int(t.dtf.size()));
    qlxDressilTextureFormat picture(&in);
    ASSERT_TRUE(picture.Read()) << t.name;
    long covered = 0, brightness = 0, spread = 0;
    for (int y = 0; y < picture.GetHeight(); ++y)
      for (int x = 0; x < picture.GetWidth(); ++x) {
        const uint32_t c = picture.GetPixel(x, y);
        // The top byte is the alpha. Clear texels are left out, so the averages below describe the
        // dirt alone.
        if ((c >> 24) == 0) continue;
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        ++covered;
        brightness += (r + g + b) / 3;
        // The gap between the strongest and the weakest channel is 0 for pure grey; a texel of
        // 200, 190, 196 adds 10.
        spread += std::max({r, g, b}) - std::min({r, g, b});
      }
    const long texels = long(picture.GetWidth()) * picture.GetHeight();
    EXPECT_GT(covered, texels / 4) << t.name;
    EXPECT_LT(covered, texels) << t.name << ": the tread shows through";
    // Stops the test before the two divisions below if no texel was covered.
    ASSERT_GT(covered, 0);
    EXPECT_GT(brightness / covered, 160) << t.name;
    EXPECT_LT(spread / covered, 8) << t.name;
  }
  // The loop skips other names, so without this count a renamed texture would pass unchecked.
  EXPECT_EQ(checked, 2);
}

TEST_F(RacingCarTest, PaintedBodyWearsItsTeamsColours) {
  std::vector<crLivery> liveries;
  std::string error;
  ASSERT_TRUE(crReadLiveries(SourceFile("liveries.def"), &liveries, &error)) << error;
  for (const crLivery& l : liveries) {
    const std::vector<crTextureFile> textures = crPaintTeam(l, shape, &error);
    ASSERT_FALSE(textures.empty()) << error;
    // The body is expected first in the painted list, and the next line checks that by name.
    const crTextureFile& body = textures[0];
    ASSERT_EQ(body.name, crTeamTextureNames(l.team).body);
    bqBinaryMemoryInputStream in(body.dtf.data(), int(body.dtf.size()));
    qlxDressilTextureFormat picture(&in);
    ASSERT_TRUE(picture.Read()) << body.name;
    // The fixture's car carries team 0's names, so each team gets its own car, whose meshes name
    // the texture just painted.
    crRacingCar teamCar(shape, crTeamTextureNames(l.team));
    qlSceneNode* root = teamCar.BuildBody("CAR", 0);
    ASSERT_NE(root, nullptr);
    const uint8_t* colours[3] = {l.base, l.second, l.accent};
    int near[3] = {0, 0, 0}, samples = 0;
    for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n)) {
      qlMeshSurface* m = Mesh(n);
      if (!m || !m->GetVertexSet()) continue;
      // Locks the vertex set for reading; the matching Unlock comes after the element loop, before
      // the tree is deleted.
      qlVertexIteratorGroup v(*m->GetVertexSet(), qlVertexSet::Read);
      for (int e = 0; e < m->GetElementCount(); ++e) {
        const qlTexture* t = m->GetElement(e).GetSurfaceProperties()->GetTexture(0);
        if (!t || t->GetName() != zorString(body.name.c_str())) continue;
        const qlFaceSet* faces = m->GetElement(e).GetFaceSet();
        const uint16_t* idx = faces->GetIndexArray();
        // The index list is read as separate triangles, three indices each, and an incomplete
        // group at the end is left out.
        for (int i = 0; i + 2 < faces->GetIndexCount(); i += 3) {
          mlVector2D uv;
          // The average of the three corners lies inside the triangle, away from its edges.
          // Corners at (0, 0), (0.3, 0) and (0, 0.6) give (0.1, 0.2).
          for (int k = 0; k < 3; ++k) uv = uv + v.textureCoords[idx[i + k]].stage[0] * (1.0f / 3.0f);
          // Scales the 0 to 1 coordinates to texels: 0.5 on a picture 256 wide is column 128.
          // Coordinates have to stay below 1, because 1 itself would be one past the last texel.
          const uint32_t c = picture.GetPixel(int(uv.x * picture.GetWidth()), int(uv.y * picture.GetHeight()));
          const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
          int best = 0;
          // Starts above the largest possible distance, 3 * 255 * 255 = 195075, so the first
          // colour is always taken.
          long bestD = 1L << 30;
          for (int j = 0; j < 3; ++j) {
            const long d = long(r - colours[j][0]) * (r - colours[j][0]) + long(g - colours[j][1]) * (g - colours[j][1]) +
                           long(b - colours[j][2]) * (b - colours[j][2]);
            // The comparison is strict, so on equal distances the earlier colour wins, in the
            // order base, second, accent.
            if (d < bestD) bestD = d, best = j;
          }
          ++near[best];
          ++samples;
        }
      }
      v.set->Unlock();
    }
    delete root;
    // The shares below mean little on a few triangles, so a body that is hardly textured fails
    // here first.
    ASSERT_GT(samples, 500) << "team " << l.team;
    // Each triangle counts once, whatever its size. Of 1000 samples, more than 400 must be nearest
    // the base colour and more than 20 nearest the second.
    EXPECT_GT(near[0], samples * 4 / 10) << "team " << l.team << " base " << near[0] << " of " << samples;
    EXPECT_GT(near[1], samples / 50) << "team " << l.team << " second " << near[1] << " of " << samples;
  }
}

}  // namespace
