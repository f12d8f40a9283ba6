// The effects manager group: managers by name, the shared texture group and
// state-block pass, update and render order and the render-state bracket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environment/RE_EffectsManager.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "effects_device_double.h"
#include "z8_restore.h"

namespace {

// Logs each call as the manager's name and a word. Managers in a test share one log, so the order
// of calls between them shows, not just the order within one.
class RecordingManager : public reEffectsManager {
 public:
  // The log is borrowed and must outlive the manager; the flag decides which render pass the group
  // puts it in.
  RecordingManager(const char* name, std::vector<std::string>* log, bool direct = false) : m_log(log) {
    m_name = name;
    SetDirectRender(direct);
  }
  void* CaptureStateBlock(void* previous) override {
    m_log->push_back(std::string(m_name.c_str()) + " block after " + (previous ? *static_cast<std::string*>(previous) : "none"));
    return &m_name;  // any non-null handle: the next manager is given it
  }
  void ReleaseStateBlock() override { m_log->push_back(std::string(m_name.c_str()) + " release"); }
  void CaptureTextures(qlTextureGroup*) override { m_log->push_back(std::string(m_name.c_str()) + " textures"); }
  void Update() override { m_log->push_back(std::string(m_name.c_str()) + " update"); }
  void Reset() override { m_log->push_back(std::string(m_name.c_str()) + " reset"); }
  void Render(const mlMatrix3x4&) override { m_log->push_back(std::string(m_name.c_str()) + " render"); }

 private:
  std::vector<std::string>* m_log;
};

// Supplies a fake device, video memory and a texture region, which the group needs before it can
// capture anything. The log is a fixture member, so it is still there when a group local to a test
// body goes away.
class EffectsGroupTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both globals are registered before the next line overwrites the device pointer.
    restore(qlRenderDeviceBase::s_instance)(reEffectsManagerGroup::s_instance);
    qlRenderDeviceBase::s_instance = &device;
    memory = new qlVideoMemoryPartition(nullptr);
    device.SetVideoPartition(memory);
    region = new qlTextureGroupRegion(64 * 256, qlVideoObjectAllocationContext(nullptr, 0, 4));
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the region goes before the video memory partition.
    delete region;
    delete memory;
  }
  EffectsDeviceDouble device;
  qlVideoMemoryPartition* memory = nullptr;
  qlTextureGroupRegion* region = nullptr;
  z8Restore restore;
  std::vector<std::string> log;
};

TEST_F(EffectsGroupTest, ManagersByNameIgnoringCaseAndRemovalOfTheFirstEntry) {
  reEffectsManagerGroup group;
  EXPECT_EQ(reEffectsManagerGroup::s_instance, &group);
  EXPECT_STREQ(group.GetName(), "Visual Effects");
  RecordingManager* smoke = new RecordingManager("WheelSmallSmoke", &log);
  RecordingManager* dust = new RecordingManager("Dust", &log);
  group.AddManager(smoke);
  group.AddManager(dust);
  // Adding a manager again is not filtered out. It gets a second entry, so Update reaches it
  // twice, once in each place.
  group.AddManager(smoke);
  EXPECT_EQ(group.GetManager("wheelsmallSMOKE"), smoke);
  EXPECT_EQ(group.GetManager("Spray"), nullptr);
  group.Update();
  EXPECT_EQ(log, (std::vector<std::string>{"WheelSmallSmoke update", "Dust update", "WheelSmallSmoke update"}));
  // Removing null, or a manager that was never added, changes nothing: the count stays at 3.
  group.RemoveManager(nullptr);
  RecordingManager stranger("Stranger", &log);
  group.RemoveManager(&stranger);
  EXPECT_EQ(group.GetManagerCount(), 3);
  // Only the first matching entry goes, so smoke, dust, smoke becomes dust, smoke, as the order of
  // the resets shows.
  group.RemoveManager(smoke);
  log.clear();
  group.Reset();
  EXPECT_EQ(log, (std::vector<std::string>{"Dust reset", "WheelSmallSmoke reset"}));
}

TEST_F(EffectsGroupTest, CaptureChainsStateBlocksAndASecondCaptureReplacesTheGroup) {
  {
    reEffectsManagerGroup group;
    group.AddManager(new RecordingManager("Smoke", &log));
    group.AddManager(new RecordingManager("Dust", &log));
    // A known starting value, so the log can show the capture setting the state to 1 and then
    // putting 0 back.
    device.states[24] = 0;
    group.CaptureTextureGroup(region);
    // Two passes: every manager captures its textures before the first state block is made. Each
    // block is then given the handle returned by the manager before it, and the first is given
    // null.
    EXPECT_EQ(log, (std::vector<std::string>{"Smoke textures", "Dust textures", "Smoke block after none",
                                             "Dust block after Smoke"}));
    EXPECT_EQ(device.Lines("state 24"), (std::vector<std::string>{"state 24 1", "state 24 0"}));
    qlTextureGroup* first = group.GetTextureGroup();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), zorString("Effects Textures"));
    // Capturing again without a release must not leave the old group in the region, so the count
    // stays at 1 and the entry is the new group.
    group.CaptureTextureGroup(region);
    EXPECT_EQ(region->GetTextureGroupCount(), 1);
    EXPECT_EQ(region->GetTextureGroup(0), group.GetTextureGroup());
    log.clear();
    group.ReleaseTextureGroup();
    EXPECT_EQ(log, (std::vector<std::string>{"Smoke release", "Dust release"}));
    EXPECT_EQ(region->GetTextureGroupCount(), 0);
    EXPECT_EQ(group.GetTextureGroup(), nullptr);
  }
  // The inner scope has destroyed the group by now, and its destructor must have cleared the
  // instance pointer.
  EXPECT_EQ(reEffectsManagerGroup::s_instance, nullptr);
}

TEST_F(EffectsGroupTest, RenderWithoutSupersamplingDrawsFlaggedManagersFirstInsideTheBracket) {
  reEffectsManagerGroup group;
  group.AddManager(new RecordingManager("Spray", &log));
  group.AddManager(new RecordingManager("Haze", &log, true));
  group.AddManager(new RecordingManager("Chunks", &log));
  group.Render();  // nothing captured yet: nothing drawn
  EXPECT_TRUE(log.empty());
  group.CaptureTextureGroup(region);
  log.clear();
  device.log.clear();
  // Both options start at the opposite of the value expected afterwards, so the checks prove that
  // Render wrote them. State 23 differs: it is raised to 1 for the drawing and returned to 0.
  device.options[7] = false;
  device.options[15] = true;
  device.states[23] = 0;
  group.Render();
  // Haze was added second but is flagged direct, so it is drawn first. Spray and Chunks keep the
  // order they were added in.
  EXPECT_EQ(log, (std::vector<std::string>{"Haze render", "Spray render", "Chunks render"}));
  EXPECT_TRUE(device.options[7]);
  EXPECT_FALSE(device.options[15]);
  EXPECT_EQ(device.states[23], 0);
  EXPECT_EQ(device.Lines("state 23"), (std::vector<std::string>{"state 23 1", "state 23 0"}));
  EXPECT_FALSE(group.GetTextureGroup()->IsLocked());
  // Released while the region still exists; TearDown deletes it after the test body.
  group.ReleaseTextureGroup();
}

}  // namespace
