// The Ravensmere scene as the race loads it: the track model takes the
// built circuit from the disc with occlusion on, and what a camera's
// sector hides lies behind a building and leaves the drawn tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "graphics/ps2/QL_StaticSceneNodeGroup.h"
#include "race/RE_TrackSector.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/GX_TrackModel.h"
#include "racerender/RE_TextureArchive.h"
#include "tests/racerender/race_files_fixture.h"
#include "tests/z8_restore.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/trackbuild/TB_TrackBuild.h"
#include "tools/trackbuild/TB_TrackSectors.h"

namespace {

class TrackOcclusionLoad : public RaceFilesTest {
 protected:
  void SetUp() override {
    RaceFilesTest::SetUp();
    restore(reModelArchive::s_instance)(reTextureArchive::s_instance)(reTrackSectorManager::s_instance)(
        qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull);
    qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull = false;
    std::ifstream in(std::string(Z8_SOURCE_DIR) + "/data/src/circuits/rsm", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    ASSERT_TRUE(m_rsm.Parse(text.str(), &error)) << error;
  }
  z8Restore restore;
  ciCircuit m_rsm;
};

TEST_F(TrackOcclusionLoad, BuiltSceneLoadsWithOcclusionAndHidesWhatIsBehindTheBuildings) {
  tbSceneLibrary library;
  reTrackSectorManager sectors;  // the race's, current while the track builds
  {
    tbTrackBuild t;
    std::string error;
    std::vector<tbSpan> covers;
    for (const ciCover& c : m_rsm.m_covers) covers.push_back({c.from, c.to});
    ASSERT_TRUE(tbBuildTrack(m_rsm, covers, false, &t, &error)) << error;
    // The scene alone: its textures are names here.
    for (const tbFile& f : t.files)
      if (f.gamePath.find("CIRCUIT.") != std::string::npos) Put("Z8_DEMO/" + f.gamePath, f.bytes);
  }
  EXPECT_EQ(reTrackSectorManager::s_instance, &sectors) << "the build's own sectors left the race's current";
  std::string error;
  ASSERT_TRUE(tbMakeTrackSectors(m_rsm, &sectors, &error)) << error;
  EXPECT_EQ(reTrackSectorManager::s_instance, &sectors);
  reTextureArchive textures;
  gxModelArchive archive;

  gxTrackModel model;
  model.LoadCircuit("Circuit", "Tracks/RSM");
  ASSERT_NE(model.GetCircuit(), nullptr);
  reTrackOcclusionManager& occlusion = model.GetOcclusionManager();
  occlusion.SetMode(reTrackOcclusionMode_On);
  occlusion.Load();  // fatal without databases that fit the sectors
  ASSERT_TRUE(occlusion.IsImported());
  EXPECT_EQ(occlusion.GetSectorCount(), sectors.SectorCount());
  EXPECT_GT(occlusion.GetOccludedNodeTotal(), 0);
  EXPECT_EQ(reTrackOcclusionDatabase::GetFirstInstance(), nullptr) << "every database imported";

  // Ravensmere's walls are its stands and the pit building: the sector that
  // hides the most sees past the pits, and every sector it hides lies
  // behind a garage from it.
  const int n = sectors.SectorCount();
  auto centre = [&](int i) {
    const reTrackSector* x = sectors.GetSector(i);
    return (x->m_vertices[0] + x->m_vertices[1] + x->m_vertices[2] + x->m_vertices[3]) * 0.25f;
  };
  int observer = -1, most = 0;
  for (int b = 0; b < n; ++b) {
    int hidden = 0;
    for (int a = 0; a < n; ++a) hidden += !occlusion.IsSectorVisibleFromSector(sectors.GetSector(a), sectors.GetSector(b));
    if (hidden > most) most = hidden, observer = b;
  }
  ASSERT_GE(most, 5);
  const std::vector<ciGarage> garages = m_rsm.Garages();
  auto behindPits = [&](const mlVector2D& from, const mlVector2D& to) {
    for (int k = 0; k <= 400; ++k) {
      const mlVector2D p = from + (to - from) * (float(k) / 400.0f);
      for (const ciGarage& g : garages) {
        const mlVector2D q[4] = {{g.front[0].x, g.front[0].y}, {g.front[1].x, g.front[1].y},
                                 {g.back[1].x, g.back[1].y}, {g.back[0].x, g.back[0].y}};
        bool neg = false, pos = false;
        for (int i = 0; i < 4; ++i) {
          const mlVector2D e = q[(i + 1) % 4] - q[i];
          const float c = e.x * (p.y - q[i].y) - e.y * (p.x - q[i].x);
          neg |= c < 0.0f;
          pos |= c > 0.0f;
        }
        if (!(neg && pos)) return true;
      }
    }
    return false;
  };
  for (int a = 0; a < n; ++a)
    if (!occlusion.IsSectorVisibleFromSector(sectors.GetSector(a), sectors.GetSector(observer)))
      EXPECT_TRUE(behindPits(centre(observer), centre(a))) << a << " from " << observer;
  // Nearer is visible: the sector itself and the road either side.
  for (int d : {-2, -1, 0, 1, 2}) {
    const int a = (observer + d + n) % n;
    EXPECT_TRUE(occlusion.IsSectorVisibleFromSector(sectors.GetSector(a), sectors.GetSector(observer))) << a;
  }

  // A sector that hides scenery takes it out of the drawn tree while the
  // camera is in it, and puts back what the next one does not hide.
  int hider = -1;
  for (int i = 0; i < n && hider < 0; ++i) {
    const reOccludedSceneNodes* l = dynamic_cast<const reOccludedSceneNodes*>(sectors.GetSector(i)->m_occlusionLists);
    ASSERT_NE(l, nullptr) << i;
    if (!l->WithChildren().empty()) hider = i;
  }
  ASSERT_GE(hider, 0) << "no sector hides any scenery";
  occlusion.UpdateObserverSector(sectors.GetSector(hider));
  const auto& hidden = dynamic_cast<const reOccludedSceneNodes*>(sectors.GetSector(hider)->m_occlusionLists)->WithChildren();
  for (const qlSceneNode* node : hidden) EXPECT_FALSE(node->HasAttributes(qlSceneNodeAttribute_VisibleTree)) << node->GetName();
  const int next = (hider + n / 2) % n;
  occlusion.UpdateObserverSector(sectors.GetSector(next));
  const auto& still = dynamic_cast<const reOccludedSceneNodes*>(sectors.GetSector(next)->m_occlusionLists)->WithChildren();
  int restored = 0;
  for (const qlSceneNode* node : hidden) {
    if (std::find(still.begin(), still.end(), node) != still.end()) continue;
    EXPECT_TRUE(node->HasAttributes(qlSceneNodeAttribute_VisibleTree)) << node->GetName();
    ++restored;
  }
  EXPECT_GT(restored, 0);
}

}  // namespace
