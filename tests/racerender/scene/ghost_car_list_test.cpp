// The ghost-car list: drawn only in a frame with a ghost culled, each part
// depth first then colour, the ghost's own textures then the shared car
// textures, interpolators once per pass, and the overrun stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_DisplayList_GhostCar.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

std::vector<std::string>* g_gcLog = nullptr;
qlTextureGroup* g_gcShared = nullptr;

// Records the calls that reach it, in order, so the tests compare whole sequences. State 15 is the
// one value it keeps: a read gives back the last write, starting at 7, while other states read as
// 0. That is why a "state 15 7" after a "state 15 0" in the expected logs is the earlier value
// being put back.
class GcDevice : public qlRenderDeviceBase {
 public:
  void SetRenderState(qlRenderState s, int v) override {
    if (int(s) == 15) colourMask = v;
    g_gcLog->push_back("state " + std::to_string(int(s)) + " " + std::to_string(v));
  }
  int GetRenderState(qlRenderState s) override { return int(s) == 15 ? colourMask : 0; }
  void SetRenderOption(qlRenderOption o, bool on) override {
    g_gcLog->push_back("option " + std::to_string(int(o)) + " " + std::to_string(on ? 1 : 0));
  }
  void LoadShaderGroup(qlShaderGroup& g) override {
    current = &g;
    // The log tells just the ghost's group from any other, so a switch back to the race's group
    // reads "shaders other".
    g_gcLog->push_back(&g == ghostShaders ? "shaders ghost" : "shaders other");
  }
  qlShaderGroup* GetShaderGroup() override { return current; }
  int colourMask = 7;
  qlShaderGroup* current = nullptr;
  qlShaderGroup* ghostShaders = nullptr;
};

// Logs its drawing and which of the two groups is held then.
class GcPart : public qlMeshSurface {
 public:
  GcPart(const char* name, bool shared, qlTextureGroup* own) : m_own(own) {
    SetName(name);
    if (shared) SetMeshAttribute(c_reMeshAttributeSharedCarTextures, true);
  }
  void Render() override {
    std::string s = std::string("draw ") + GetName();
    // The locks are read at the moment of drawing. If both groups were held, both tags would
    // appear, so a single tag in an expected line also proves that the other group was not held
    // then.
    if (m_own && m_own->IsLocked()) s += " [own]";
    if (g_gcShared && g_gcShared->IsLocked()) s += " [shared]";
    g_gcLog->push_back(s);
  }
  qlTextureGroup* m_own;
};

class GcHooks : public qlDisplayListRenderBehaviour {
 public:
  void PreRender() override { g_gcLog->push_back("pre"); }
  void PostRender() override { g_gcLog->push_back("post"); }
};

class GcTest : public testing::Test {
 protected:
  // Runs while the fixture's members are still alive, so the static stops pointing at device
  // before device is destroyed.
  void TearDown() override { qlRenderDeviceBase::s_instance = deviceBefore; }
  void SetUp() override {
    // Registered before the assignments below, so the values held are the ones from before the
    // test.
    restore(g_gcLog)(g_gcShared)(reDisplayList_GhostCar::s_sharedCarTextureGroup)(
        qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_DisplayListRender]);
    g_gcLog = &log;
    qlRenderDeviceBase::s_instance = &device;
    device.ghostShaders = reinterpret_cast<qlShaderGroup*>(&ghostShaderStandIn);  // compared, never used
    qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_DisplayListRender] = true;
  }
  std::vector<std::string> log;
  // The device's constructor makes it current: the one before comes back.
  qlRenderDeviceBase* deviceBefore = qlRenderDeviceBase::s_instance;
  // Members are initialised in the order they are declared, so deviceBefore above has read the old
  // pointer before this constructor replaces it. Swapping the two would save this device instead.
  GcDevice device;
  int ghostShaderStandIn = 0;
  z8Restore restore;
};

TEST_F(GcTest, DrawsOnlyInAFrameWithAGhostCulled) {
  reDisplayList_GhostCar list(nullptr, 4);
  GcHooks hooks;
  list.SetRenderBehaviour(&hooks);
  GcPart body("body", false, nullptr);
  // Added without a state for the frame, which is why the first Render logs nothing, not even the
  // hooks.
  list.Add(body, mlMatrix3x4(), 0);
  list.Render();  // no state set since Clear: nothing at all
  EXPECT_TRUE(log.empty());
  list.Clear();
  list.SetGhostCarState(reGhostCarState_Null);
  list.Render();  // set but empty: only the hooks
  EXPECT_EQ((std::vector<std::string>{"pre", "post"}), log);
  // A second state without a Clear in between, so the count is 2: the null one set above and this
  // one. Clear then brings states and nodes back to 0 together.
  list.SetGhostCarState(reGhostCarState{nullptr, 1.0f});
  EXPECT_EQ(2, list.GetStateSetCount());
  list.Clear();
  EXPECT_EQ(0, list.GetStateSetCount());
  EXPECT_EQ(0, list.GetNodeCount());
}

TEST_F(GcTest, EachPartDepthFirstThenColourUnderItsTextures) {
  qlTextureGroup own, shared;
  g_gcShared = &shared;
  reDisplayList_GhostCar list(device.ghostShaders, 4);
  GcPart body("body", false, &own), wheel("wheel", true, &own), interp("interp", false, &own);
  // This attribute takes the part out of the depth and colour pair: interp is drawn once at the
  // head of each texture pass, while body is drawn twice in its own pass.
  interp.AddAttributes(c_reAttributeMotionInterpolated);
  list.SetGhostCarState(reGhostCarState{&own, 1.0f});
  list.Add(interp, mlMatrix3x4(), 0);
  list.Add(body, mlMatrix3x4(), 0);
  // The wheel carries the shared-textures attribute, so it belongs to the second pass even though
  // it was also given the ghost's own group for logging.
  list.Add(wheel, mlMatrix3x4(), 0);

  list.Render();  // no shared group known: the wheel waits for it
  // Each body draw has its own setting: option 7 on with state 15 at 0 for depth, then option 7
  // off with state 15 back at 7 for colour. The wheel is missing because its pass needs the shared
  // group.
  EXPECT_EQ((std::vector<std::string>{"shaders ghost", "draw interp [own]", "option 7 1", "state 15 0",
                                      "draw body [own]", "option 7 0", "state 15 7", "draw body [own]"}),
            log);
  EXPECT_FALSE(own.IsLocked());
  EXPECT_EQ(device.ghostShaders, device.current);  // nothing remembered to go back to

  log.clear();
  // Supplies the shared group through the list's callback. The lambda captures nothing and reads
  // g_gcShared when it is called.
  reDisplayList_GhostCar::s_sharedCarTextureGroup = [] { return g_gcShared; };
  qlShaderGroup* race = reinterpret_cast<qlShaderGroup*>(&log);  // compared, never used
  // With a group current before the render there is something to return to, hence the extra
  // "shaders other" at the end of the next log.
  device.current = race;
  // The same nodes and state are drawn again, since no Clear came between the two renders.
  list.Render();
  // The own pass matches the first render. The shared pass then repeats the pattern for the wheel,
  // with interp drawn again ahead of it, this time under the shared group.
  EXPECT_EQ((std::vector<std::string>{"shaders ghost", "draw interp [own]", "option 7 1", "state 15 0",
                                      "draw body [own]", "option 7 0", "state 15 7", "draw body [own]",
                                      "draw interp [shared]", "option 7 1", "state 15 0", "draw wheel [shared]",
                                      "option 7 0", "state 15 7", "draw wheel [shared]", "shaders other"}),
            log);
  EXPECT_EQ(race, device.current);
  EXPECT_FALSE(shared.IsLocked());
}

// The list has room for two nodes and the loop adds three, so it must stop instead of writing past
// its bins. The message is matched as a pattern, hence the escaped brackets.
TEST_F(GcTest, OverrunningTheBinsStops) {
  EXPECT_FATAL(
      {
        reDisplayList_GhostCar list(nullptr, 2);
        qlSceneNode n;
        for (int i = 0; i < 3; ++i) list.Add(n, mlMatrix3x4(), 0);
      },
      "overran ghost car list \\(list size: 2\\)");
}

}  // namespace
