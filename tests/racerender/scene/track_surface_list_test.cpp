// The road-surface list: its own state block, the four road modes with their
// state-block slots and passes, the pass bits of the wet road, and the
// overrun stop.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "racerender/RE_DisplayList_TrackSurface.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

// Null means no logging. Log checks for that, so device calls made during set-up leave no trace.
std::vector<std::string>* g_tsLog = nullptr;

class TsDevice : public qlRenderDeviceBase {
 public:
  // Hands out the address of one member, so the tests can recognise the list's own block by
  // pointer and nothing has to be freed.
  void* CreateStateBlock() override { return &own; }
  void GetStateBlock(void* b) override { Log(b == &own ? "record own" : "record ?"); }
  // A block that was never given a name logs as "block " with nothing after it, because the map
  // makes an empty entry for an unknown key.
  void SetStateBlock(void* b) override { Log("block " + names[b]); }
  void SetRenderState(qlRenderState s, int v) override {
    // Kept so that a list which reads state 15, changes it and writes it back restores the 7 it
    // found.
    if (int(s) == 15) colourMask = v;
    Log("state " + std::to_string(int(s)) + " " + std::to_string(v));
  }
  int GetRenderState(qlRenderState s) override { return int(s) == 15 ? colourMask : 0; }
  void SetRenderOption(qlRenderOption o, bool on) override {
    Log("option " + std::to_string(int(o)) + " " + std::to_string(on ? 1 : 0));
  }
  // Logs the two active slots at the moment of drawing, state block first and shader block second:
  // "slot 3/3" means both were at 3.
  void RenderGeometrySet(qlGeometrySet& set, void*) override {
    Log("draw " + names[&set] + " slot " + std::to_string(qlMeshElement::s_activeStateBlock) + "/" +
        std::to_string(qlGeometrySet::s_activeShaderBlock));
  }
  void Log(const std::string& s) {
    if (g_tsLog) g_tsLog->push_back(s);
  }
  qlPS2StateBlock own{};
  std::map<const void*, std::string> names{{&own, "own"}};
  int colourMask = 7;
};

class TsGeometry : public qlGeometrySet {
 public:
  void GetDescription(qlGeometryDescription&) override {}
};

// A node that is no mesh, to show where in the sequence such nodes are drawn. It uses the log
// unchecked, so it may be rendered only while g_tsLog is set.
class TsOther : public qlSceneNode {
 public:
  void Render() override { g_tsLog->push_back("render other"); }
};

class TsTest : public testing::Test {
 protected:
  void TearDown() override { qlRenderDeviceBase::s_instance = deviceBefore; }
  void SetUp() override {
    restore(g_tsLog)(g_qlMeshDevice)(g_reTrackSurfacePassesToDraw)(g_ps2StateBlocksEnabled)(
        qlMeshElement::s_activeStateBlock)(qlGeometrySet::s_activeShaderBlock)(
        qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_DisplayListRender]);
    qlRenderDeviceBase::s_instance = &device;
    g_qlMeshDevice = nullptr;  // the blocks are the test's
    qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_DisplayListRender] = true;
    // A road mesh of two elements, each with its own blocks in slots 0-5.
    road.AppendElement(qlMaterialDefault, nullptr);
    road.AppendElement(qlMaterialDefault, nullptr);  // copies do not keep blocks: set them after
    for (int e = 0; e < 2; ++e) {
      qlMeshElement& el = road.GetElement(e);
      sets[e] = new TsGeometry;
      el.SetGeometrySet(sets[e]);
      device.names[sets[e]] = "e" + std::to_string(e);
      // Every block has its own address and name, such as "e1s3" for element 1 in slot 3, so a log
      // line shows exactly which one was applied.
      for (int s = 0; s < 6; ++s) {
        blocks[e][s] = qlPS2StateBlock{};
        el.SetRenderStateBlock(&blocks[e][s], s);
        device.names[&blocks[e][s]] = "e" + std::to_string(e) + "s" + std::to_string(s);
      }
    }
  }
  std::vector<std::string> RenderMode(reDisplayList_TrackSurface& list, int mode) {
    log.clear();
    // The log is switched on just around the state and the render, so the result holds nothing
    // from other calls.
    g_tsLog = &log;
    list.SetTrackSurfaceState(reTrackSurfaceState{mode});
    list.Render();
    g_tsLog = nullptr;
    std::vector<std::string> out;
    // The list's opening options are the same in every mode.
    EXPECT_LE(2u, log.size());
    // The expectation above does not end the function, so this guard keeps a short log from being
    // indexed past its end.
    if (log.size() >= 2) {
      EXPECT_EQ("option 7 1", log[0]);
      EXPECT_EQ("option 6 1", log[1]);
      out.assign(log.begin() + 2, log.end());
    }
    // The slots are statics shared by all meshes. A list that left one of them at 3, say, would
    // change what is drawn after it, so both must be back at 0 after every mode.
    EXPECT_EQ(0u, qlMeshElement::s_activeStateBlock);
    EXPECT_EQ(0u, qlGeometrySet::s_activeShaderBlock);
    return out;
  }

  z8Restore restore;
  qlRenderDeviceBase* deviceBefore = qlRenderDeviceBase::s_instance;
  TsDevice device;
  qlMeshSurface road;
  qlGeometrySet* sets[2] = {};
  qlPS2StateBlock blocks[2][6];
  std::vector<std::string> log;
};

TEST_F(TsTest, ConstructionRecordsTheUntexturedBlock) {
  std::vector<std::string> made;
  g_tsLog = &made;
  // Set to a known value before construction and checked afterwards: the constructor must not
  // leave it switched on.
  g_ps2StateBlocksEnabled = false;
  reDisplayList_TrackSurface list(130);
  g_tsLog = nullptr;
  EXPECT_EQ(&device.own, list.GetStateBlock());
  EXPECT_FALSE(g_ps2StateBlocksEnabled);
  // The states and options come before the recording, because the block captures what the device
  // holds at that point.
  EXPECT_EQ((std::vector<std::string>{"state 8 0", "state 4 2", "state 7 1", "option 7 1", "option 6 1", "record own"}),
            made);
  EXPECT_EQ(130, list.GetCapacity());
  EXPECT_EQ(reTrackSurfaceState::Mode_Dry, list.GetTrackSurfaceState().mode);
}

TEST_F(TsTest, EachRoadModeDrawsItsPasses) {
  reDisplayList_TrackSurface list(4);
  TsOther other;
  list.Add(road, mlMatrix3x4(), 0);
  list.Add(other, mlMatrix3x4(), 0);
  // The calls shared by the dry road and the blended wet pass, kept in one place. State 16 is set
  // to 1 first and returned to 0 after states 8 and 6.
  const std::vector<std::string> blend = {"state 16 1", "state 8 2", "state 6 3", "state 16 0", "state 23 0"};
  // Joins two lists of lines into a copy, so blend can be used again for the next mode.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  // Dry: three passes per mesh, the middle one under one block.
  EXPECT_EQ(with(with({"option 15 1"}, blend),
                 {"block e0s3", "draw e0 slot 3/3", "block e1s3", "draw e1 slot 3/3", "block e0s4", "draw e0 slot 4/4",
                  "draw e1 slot 4/4", "block e0s0", "draw e0 slot 0/0", "block e1s0", "draw e1 slot 0/0",
                  "render other"}),
            RenderMode(list, 0));

  // Wet with reflection: the untextured pass without colour, then the
  // surface blended over it.
  EXPECT_EQ(with(with({"state 15 0", "block own", "option 6 1", "draw e0 slot 5/5", "draw e1 slot 5/5", "option 6 1",
                       "render other", "state 15 7"},
                      blend),
                 {"block e0s2", "draw e0 slot 2/2", "block e1s2", "draw e1 slot 2/2", "render other"}),
            RenderMode(list, 1));
  // With only bit 1 set, the wet road skips the pass without colour and goes straight to the
  // blended one, so "state 15 0" and its return to 7 are absent too.
  g_reTrackSurfacePassesToDraw = 2;
  EXPECT_EQ(with(blend, {"block e0s2", "draw e0 slot 2/2", "block e1s2", "draw e1 slot 2/2", "render other"}),
            RenderMode(list, 1));
  // With no bits set nothing is drawn, not even the other node; just the two opening options
  // remain, which RenderMode strips.
  g_reTrackSurfacePassesToDraw = 0;
  EXPECT_TRUE(RenderMode(list, 1).empty());
  // All bits on again, so the mask does not limit the modes below.
  g_reTrackSurfacePassesToDraw = 0xFF;

  // One block per mesh, never per element.
  qlMeshElement::s_activeStateBlock = 0;
  EXPECT_EQ((std::vector<std::string>{"block e0s0", "draw e0 slot 0/0", "draw e1 slot 0/0", "render other"}),
            RenderMode(list, 3));
  // Mode 7 gives the same calls as mode 3. RenderMode returns a copy, so its clearing of the
  // shared log between the two calls does no harm.
  EXPECT_EQ(RenderMode(list, 3), RenderMode(list, 7));
}

// The list has room for one node, so the second Add must stop the program instead of writing past
// the end.
TEST_F(TsTest, OverrunningTheBinsStops) {
  EXPECT_FATAL(
      {
        reDisplayList_TrackSurface list(1);
        qlSceneNode n;
        list.Add(n, mlMatrix3x4(), 0);
        list.Add(n, mlMatrix3x4(), 0);
      },
      "overran track surface list \\(list size: 1\\)");
}

}  // namespace
