// The drawable track made from a circuit: the groups and levels the track
// model looks for, the footbridge over a cover range, the textures' names,
// files and budgets, the scenery statements, and the pictures' colours.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_TrackOcclusion.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/trackbuild/TB_TrackBuild.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The test oval with the scenery of a Grand-Prix track round it.
std::string OvalWithScenery() {
  return ReadText(std::string(Z8_SOURCE_DIR) + "/data/src/circuits/oval") +
         "garages 6 10 12 4 Concrete\n"
         "pitbuilding 8\n"
         "grandstand 150 250 right 6\n"
         "board 150 250 right 1\n"
         "trees 400 480 left 15 5\n";
}

qlSceneNode* Child(const qlSceneNode* node, const std::string& name) {
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling())
    if (name == c->GetName()) return c;
  return nullptr;
}

std::vector<std::string> ChildNames(const qlSceneNode* node) {
  std::vector<std::string> out;
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) out.push_back(c->GetName());
  return out;
}

// Every vertex of the meshes below node.
std::vector<mlVector3D> Points(qlSceneNode* node) {
  std::vector<mlVector3D> out;
  for (qlSceneNode* n = node; n; n = qlSceneUtil::GetNextInTreeTraversal(node, n)) {
    qlMeshSurface* m = dynamic_cast<qlMeshSurface*>(n);
    if (!m || !m->GetVertexSet()) continue;
    qlVertexIteratorGroup it(*m->GetVertexSet(), qlVertexSet::Read);
    for (int i = 0; i < m->GetVertexSet()->GetVertexCount(); ++i) out.push_back(it.position[i]);
    m->GetVertexSet()->Unlock();
  }
  return out;
}

// The pieces below a level's static tree whose names begin with prefix.
std::vector<qlSceneNode*> Pieces(qlSceneNode* level, const std::string& prefix) {
  std::vector<qlSceneNode*> out;
  for (qlSceneNode* tree = level->GetFirstChild(); tree; tree = tree->GetNextSibling())
    for (qlSceneNode* p = tree->GetFirstChild(); p; p = p->GetNextSibling())
      if (std::string(p->GetName()).compare(0, prefix.size(), prefix) == 0) out.push_back(p);
  return out;
}

const tbFile* FindFile(const tbTrackBuild& t, const std::string& path) {
  for (const tbFile& f : t.files)
    if (f.gamePath == path) return &f;
  return nullptr;
}

class TrackBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(m_oval.Parse(OvalWithScenery(), &error)) << error;
  }
  tbSceneLibrary m_library;
  ciCircuit m_oval;
};

TEST_F(TrackBuild, SceneFileHoldsEveryGroupWithItsSixLevelsAndStaticTrees) {
  tbTrackBuild t;
  std::string error;
  ASSERT_TRUE(tbBuildTrack(m_oval, {{600.0f, 610.0f}}, false, &t, &error)) << error;
  const tbFile* file = FindFile(t, "TracksP/OVAL/CIRCUIT.QBIN");
  ASSERT_NE(nullptr, file);
  // What the game reads back, not what was built.
  bool binary = false;
  qlSceneNode* root = qlSceneFileRead(file->bytes, &binary);
  ASSERT_NE(nullptr, root);
  EXPECT_TRUE(binary);
  EXPECT_STREQ("Circuit", root->GetName());
  const std::vector<std::string> levels = {"L0", "L1", "L2", "L3", "L4", "L5"};
  std::vector<std::string> top = ChildNames(root);
  EXPECT_EQ((std::vector<std::string>{"L0", "L1", "L2", "L3", "L4", "L5", "road", "nonReflective", "reflect",
                                      "Animation", "TrackOcclusionMasterDatabase"}),
            top);
  EXPECT_NE(nullptr, dynamic_cast<reTrackOcclusionMasterDatabase*>(Child(root, "TrackOcclusionMasterDatabase")));
  for (const char* group : {"", "road", "nonReflective", "reflect", "Animation"}) {
    const qlSceneNode* g = *group ? Child(root, group) : root;
    ASSERT_NE(nullptr, g) << group;
    for (const std::string& l : levels) {
      const qlSceneNode* level = Child(g, l);
      ASSERT_NE(nullptr, level) << group << " " << l;
      // One static tree per level, found by the part of its name the track model searches for.
      const std::vector<std::string> trees = ChildNames(level);
      ASSERT_EQ(1u, trees.size()) << group << " " << l;
      EXPECT_NE(std::string::npos, trees[0].find("_StaticTree")) << trees[0];
      EXPECT_EQ(std::string::npos, trees[0].find("InstanceTree"));
      // A filled static tree carries its occlusion database last, but the
      // animated scenery's, which is always drawn.
      const qlSceneNode* tree = level->GetFirstChild();
      const qlSceneNode* last = tree->GetFirstChild();
      while (last && last->GetNextSibling()) last = last->GetNextSibling();
      if (last) {
        EXPECT_EQ(std::string(group) != "Animation", dynamic_cast<const reTrackOcclusionDatabase*>(last) != nullptr)
            << trees[0];
      }
    }
  }
  // What each part of the track is drawn as, and to which distance.
  struct Where {
    const char* group;
    int level;
    const char* mesh;
  };
  const Where where[] = {{"road", 0, "asphalt"},        {"road", 3, "lines"},          {"road", 4, "startline"},
                         {"road", 1, "pitlane"},        {"nonReflective", 0, "terrain"}, {"nonReflective", 0, "grass"},
                         {"nonReflective", 2, "kerb"},  {"nonReflective", 2, "tyres"}, {"nonReflective", 3, "advert1"},
                         {"reflect", 2, "glass"},       {"Animation", 3, "flags"},     {"", 2, "crowd"},
                         {"", 2, "garage"},             {"", 1, "tree"},               {"", 0, "bridge"}};
  for (const Where& w : where) {
    qlSceneNode* level = Child(*w.group ? Child(root, w.group) : root, levels[size_t(w.level)]);
    bool found = false;
    for (qlSceneNode* n = level; n && !found; n = qlSceneUtil::GetNextInTreeTraversal(level, n))
      found = std::string(n->GetName()) == w.mesh;
    EXPECT_TRUE(found) << w.mesh << " in " << w.group << " L" << w.level;
  }
  // The scenery levels come first, so the track model's search for "L0"
  // below the circuit finds them once the groups are detached.
  EXPECT_EQ(nullptr, Child(Child(root, "road"), "road"));
  delete root;
}

TEST_F(TrackBuild, FootbridgeStandsOverTheCoverRangeAboveTheRoad) {
  const std::vector<ciSample> line = m_oval.SampleCentreLine();
  for (float from : {600.0f, 150.0f}) {
    tbTrackBuild t;
    std::string error;
    ASSERT_TRUE(tbBuildTrack(m_oval, {{from, from + 10.0f}}, false, &t, &error)) << error;
    const std::vector<qlSceneNode*> bridges = Pieces(Child(t.scene, "L0"), "bridge");
    ASSERT_EQ(1u, bridges.size());
    const std::vector<mlVector3D> points = Points(bridges[0]);
    ASSERT_FALSE(points.empty());
    mlVector3D centre(0, 0, 0);
    for (const mlVector3D& p : points) centre = centre + p * (1.0f / float(points.size()));
    // The lap distance nearest the bridge's middle lies in the range.
    float best = 1e30f, at = 0.0f, roadZ = 0.0f;
    for (const ciSample& s : line) {
      const float d = (s.position.x - centre.x) * (s.position.x - centre.x) +
                      (s.position.y - centre.y) * (s.position.y - centre.y);
      if (d < best) best = d, at = s.distance, roadZ = s.position.z;
    }
    EXPECT_LT(std::sqrt(best), 3.0f) << from;
    EXPECT_GE(at, from - 4.0f);
    EXPECT_LE(at, from + 14.0f);
    // The deck clears the cars: nothing of it hangs lower than 5 m over the road but its pillars.
    float deckBottom = 1e30f, highest = -1e30f;
    for (const mlVector3D& p : points) {
      highest = std::fmax(highest, p.z);
      if (p.z > roadZ + 1.0f) deckBottom = std::fmin(deckBottom, p.z);
    }
    EXPECT_GE(deckBottom, roadZ + 5.0f);
    EXPECT_LE(highest, roadZ + 9.0f);
  }
  tbTrackBuild none;
  std::string error;
  ASSERT_TRUE(tbBuildTrack(m_oval, {}, false, &none, &error)) << error;
  EXPECT_TRUE(Pieces(Child(none.scene, "L0"), "bridge").empty());
}

TEST_F(TrackBuild, TexturesAreUniqueEightBitFilesWithinTheTrackRegions) {
  tbTrackBuild t;
  std::string error;
  ASSERT_TRUE(tbBuildTrack(m_oval, {}, false, &t, &error)) << error;
  std::set<std::string> names, upper;
  int permanent = 0, paged = 0;
  for (const tbTexture& x : t.textures) {
    std::string u = x.name;
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(upper.insert(u).second) << x.name;
    names.insert(x.name);
    const tbFile* f = FindFile(t, x.gamePath);
    ASSERT_NE(nullptr, f) << x.gamePath;
    // The game's own reader: 8-bit indexed, and as large in video memory as counted.
    bqBinaryMemoryInputStream in(f->bytes.data(), int(f->bytes.size()));
    qlxDressilTextureFormat dtf(&in);
    ASSERT_TRUE(dtf.Read()) << x.name;
    EXPECT_EQ(8, dtf.GetDepth()) << x.name;
    EXPECT_GT(dtf.GetPaletteEntryCount(), 0);
    EXPECT_LE(dtf.GetPaletteEntryCount(), 256);
    EXPECT_EQ(tbIndexedTextureBytes(dtf.GetWidth(), dtf.GetHeight()), x.bytes);
    if (x.trackGroup) (x.permanent ? permanent : paged) += x.bytes;
  }
  EXPECT_EQ(permanent, t.permanentBytes);
  EXPECT_EQ(paged, t.pagedBytes);
  EXPECT_LE(t.permanentBytes, c_tbPermanentBytes);
  EXPECT_LE(t.pagedBytes, c_tbPagedBytes);
  // Names carry the track's prefix; the road's high-contrast ones sit in
  // the track's effects folder as the road pass looks them up.
  for (const char* road : {"OVAL_ASPHALT", "OVAL_PITLANE", "OVAL_LINES", "OVAL_STARTLINE"}) {
    EXPECT_TRUE(names.count(road)) << road;
    EXPECT_NE(nullptr, FindFile(t, std::string("TracksP/OVAL/effects/") + road + "CON.dtf")) << road;
  }
  EXPECT_NE(nullptr, FindFile(t, "TracksP/OVAL/effects/HORIZON.dtf"));
  EXPECT_NE(nullptr, FindFile(t, "effects/PS2/ROADSPEC.dtf"));
  // Every texture a surface names is shipped, and every listed one exists.
  std::set<std::string> used;
  for (qlSceneNode* n = t.scene; n; n = qlSceneUtil::GetNextInTreeTraversal(t.scene, n))
    if (qlMeshSurface* m = dynamic_cast<qlMeshSurface*>(n))
      for (int e = 0; e < m->GetElementCount(); ++e) {
        qlTexture* tex = m->GetElement(e).GetSurfaceProperties()->GetTexture(0);
        ASSERT_NE(nullptr, tex) << m->GetName();
        used.insert(tex->GetName().c_str());
      }
  for (const std::string& u : used)
    EXPECT_NE(nullptr, FindFile(t, "TracksP/OVAL/" + u + ".dtf")) << u;
  for (const char* list : {"DepthSortTextures.txt", "ShadowReceivers.txt", "TrackOverlays.txt"}) {
    const tbFile* f = FindFile(t, std::string("Tracks/OVAL/") + list);
    ASSERT_NE(nullptr, f) << list;
    std::istringstream words(f->bytes);
    int count = 0;
    for (std::string w; words >> w; ++count) EXPECT_TRUE(used.count(w)) << list << ": " << w;
    EXPECT_GT(count, 0) << list;
  }
}

TEST_F(TrackBuild, RefusesWhatItCannotPlaceNamingTheCircuit) {
  tbTrackBuild t;
  std::string error;
  EXPECT_FALSE(tbBuildTrack(m_oval, {{5000.0f, 5012.0f}}, false, &t, &error));
  EXPECT_NE(std::string::npos, error.find("OVAL")) << error;
  EXPECT_NE(std::string::npos, error.find("5000-5012")) << error;
  EXPECT_NE(std::string::npos, error.find("outside the lap")) << error;
  EXPECT_TRUE(t.files.empty());
}

// Textures past the regions are refused before anything is written: what
// must stay resident overflows at once, the rest first fills the paged one.
TEST_F(TrackBuild, TexturesOverTheRegionsAreRefusedBeforeWriting) {
  tbTrackBuild whole;
  std::string error;
  ASSERT_TRUE(tbBuildTrack(m_oval, {}, false, &whole, &error)) << error;
  const struct {
    int permanent, paged;
    bool fits;
  } cases[] = {{whole.permanentBytes, 0, true},
               {whole.permanentBytes - 1, c_tbPagedBytes, true},  // the last that fitted moves to the paged group
               {whole.permanentBytes - 1, 0, false},
               {20000, c_tbPagedBytes, false}};  // the scenery's own must be resident
  for (const auto& c : cases) {
    tbTrackBuild t;
    tbTextureBudget budget;
    budget.permanent = c.permanent;
    budget.paged = c.paged;
    error.clear();
    EXPECT_EQ(c.fits, tbBuildTrack(m_oval, {}, false, &t, &error, budget)) << c.permanent << " " << c.paged;
    if (c.fits) {
      EXPECT_LE(t.permanentBytes, c.permanent);
      EXPECT_LE(t.pagedBytes, c.paged);
      EXPECT_EQ(whole.permanentBytes + whole.pagedBytes, t.permanentBytes + t.pagedBytes);
      continue;
    }
    EXPECT_TRUE(t.files.empty());
    EXPECT_NE(std::string::npos, error.find("OVAL: the track's textures take")) << error;
    EXPECT_NE(std::string::npos, error.find("the regions hold " + std::to_string(c.permanent))) << error;
  }
}

TEST(TrackScenery, CircuitReaderRefusesBadScenery) {
  const std::string base = ReadText(std::string(Z8_SOURCE_DIR) + "/data/src/circuits/oval");
  const int line = int(std::count(base.begin(), base.end(), '\n')) + 1;
  const struct {
    const char* statement;
    const char* message;
  } cases[] = {
      {"grandstand 10 20 right 0", "1 to 40 rows"},
      {"grandstand 10 20 middle 5", "side is left, right or both"},
      {"grandstand 10", "needs FROM TO SIDE"},
      {"trees 10 20 left 1 5", "spacing at least 2 m"},
      {"board 10 20 both 3", "brand 0, 1 or 2"},
      {"board 10 9000 both 1", "outside the lap"},
      {"pitbuilding 0", "above 0"},
      {"pitbuilding 5", "garages lower than it"},
      {"grandstand 10 20 right 5 sound env_Murmur", "ends sound PASSIVE AGGRESSIVE"},
      {"grandstand 10 20 right 5 loud a b", "ends sound PASSIVE AGGRESSIVE"},
      {"ambient 10 20 both 20 10 env_River 15", "side is left or right"},
      {"ambient 10 20 left 20 0.5 env_River 15", "a depth of 1 m or more"},
      {"ambient 10 20 left 20 10 env_River", "FROM TO SIDE OFFSET DEPTH TONE MINDIST"},
      {"ambient 10 9000 left 20 10 env_River 15", "outside the lap"},
  };
  for (const auto& c : cases) {
    ciCircuit circuit;
    std::string error;
    EXPECT_FALSE(circuit.Parse(base + c.statement + "\n", &error)) << c.statement;
    EXPECT_NE(std::string::npos, error.find(c.message)) << c.statement << ": " << error;
    EXPECT_NE(std::string::npos, error.find("line " + std::to_string(line))) << c.statement << ": " << error;
  }
  ciCircuit ok;
  std::string error;
  ASSERT_TRUE(ok.Parse(base + "grandstand 900 50 both 12\ntrees 10 20 left 8 3\nboard 5 15 right 2\n"
                             "grandstand 10 20 left 4 sound env_M env_C\nambient 30 60 right 25 10 env_River 15\n",
                       &error))
      << error;
  ASSERT_EQ(2u, ok.m_grandstands.size());
  EXPECT_EQ("", ok.m_grandstands[0].passiveTone);
  EXPECT_EQ("env_M", ok.m_grandstands[1].passiveTone);
  EXPECT_EQ("env_C", ok.m_grandstands[1].aggressiveTone);
  ASSERT_EQ(1u, ok.m_ambientPlaces.size());
  EXPECT_EQ(2, ok.m_ambientPlaces[0].sides);
  EXPECT_EQ("env_River", ok.m_ambientPlaces[0].tone);
  EXPECT_FLOAT_EQ(15.0f, ok.m_ambientPlaces[0].minDistance);
  EXPECT_EQ(3, ok.m_grandstands[0].sides);
  EXPECT_EQ(12, ok.m_grandstands[0].count);
  EXPECT_FLOAT_EQ(8.0f, ok.m_trees[0].spacing);
  EXPECT_EQ(2, ok.m_boards[0].count);
}

// Reduced to 256 colours, a picture keeps its look; one of few colours
// keeps every pixel.
TEST(TrackPictures, IndexedPicturesKeepTheirColours) {
  for (tbPictureKind kind : {tbPicture_Asphalt, tbPicture_Grass, tbPicture_Crowd, tbPicture_Horizon, tbPicture_Tree}) {
    const tbPicture p = tbDrawPicture(kind);
    const qlDTFPicture q = tbIndexPicture(p);
    ASSERT_EQ(p.argb.size(), q.indices.size());
    ASSERT_LE(q.palette.size(), 256u);
    int worst = 0;
    for (size_t i = 0; i < p.argb.size(); ++i)
      for (int ch = 0; ch < 4; ++ch)
        worst = std::max(worst, std::abs(int(p.argb[i] >> (8 * ch) & 0xFF) - int(q.palette[q.indices[i]] >> (8 * ch) & 0xFF)));
    EXPECT_LE(worst, 24) << kind;
  }
  const tbPicture advert = tbDrawPicture(tbPicture_Advert1);
  const qlDTFPicture q = tbIndexPicture(advert);
  for (size_t i = 0; i < advert.argb.size(); ++i) ASSERT_EQ(advert.argb[i], q.palette[q.indices[i]]);
}

// What a driver sees: grey asphalt darker along the rubbered line, kerbs of
// red then white along the lap, tree cards cut out round the crown.
TEST(TrackPictures, RoadKerbAndTreeLookTheirPart) {
  auto rgb = [](uint32_t c, int ch) { return int(c >> (16 - 8 * ch) & 0xFF); };
  const tbPicture asphalt = tbDrawPicture(tbPicture_Asphalt);
  auto column = [&](int x) {
    long sum = 0;
    for (int y = 0; y < asphalt.height; ++y) sum += rgb(asphalt.Get(x, y), 0);
    return float(sum) / float(asphalt.height);
  };
  for (int x = 0; x < asphalt.width; x += 8) {
    const uint32_t c = asphalt.Get(x, 10);
    EXPECT_LE(std::abs(rgb(c, 0) - rgb(c, 1)), 6);  // grey
    EXPECT_GT(rgb(c, 0), 50);
    EXPECT_LT(rgb(c, 0), 130);
  }
  EXPECT_LT(column(54), column(10) - 8.0f);  // the racing line
  const tbPicture kerb = tbDrawPicture(tbPicture_Kerb);
  const uint32_t red = kerb.Get(8, 8), white = kerb.Get(8, 40);
  EXPECT_GT(rgb(red, 0), 150);
  EXPECT_LT(rgb(red, 1), 60);
  EXPECT_GT(rgb(white, 1), 200);
  EXPECT_GT(rgb(white, 2), 200);
  const tbPicture tree = tbDrawPicture(tbPicture_Tree);
  EXPECT_EQ(0u, tree.Get(1, 1) >> 24);     // outside the crown
  EXPECT_EQ(255u, tree.Get(32, 50) >> 24);  // the crown
  EXPECT_GT(rgb(tree.Get(32, 50), 1), rgb(tree.Get(32, 50), 0));  // green
}

}  // namespace
