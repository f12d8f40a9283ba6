// The fast-cars list over the test car's real elements: compiled as the
// model archive compiles cars, given the state blocks the harness gives
// them, registered per car. Elements of one material share a section, every
// element's combination leads to a section of its own colour and shader
// block (before and after the sort), culled cars fill the sections exactly,
// and the limits are fatal.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_System.h"
#include "platform/dma/dma.h"
#include "platform/ee/ee_kernel.h"
#include "platform/gs/gs.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"
#include "racerender/RE_DisplayList_FastCars.h"
#include "racerender/RE_Shaders.h"
#include "tools/cars/CR_TestCar.h"
#include "z8_fatal.h"

namespace {

class TestCarFastCarsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    eeKernelReset();
    eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
    dmaReset();
    vif1Reset();
    vu1Reset();
    gsReset();
    zorMemoryManager::SetPartitionSize(1, 256 * 1024);
    qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
    qlSystem::StartupInternal();
    device = new qlRenderDevice_PlayStation2;
    device->Startup();
    reRegisterRaceShaders();
    reBuildRaceShaderGroups();
    ASSERT_NE(nullptr, g_carShaderGroup);
  }
  void TearDown() override {
    for (qlSceneNode* c : cars) delete c;
    reDeleteRaceShaderGroups();
    qlSystem::Shutdown();  // deletes the device
    eeKernelReset();
  }

  // A car at a level, compiled as the archive compiles cars and given its
  // surfaces' state blocks.
  qlSceneNode* Car(int level) {
    qlSceneNode* car = crTestCar::BuildLevel("TestCar", level);
    qlSceneOptimiser::Optimise(car, 0x183, nullptr);
    const bool saved = g_ps2StateBlocksEnabled;
    g_ps2StateBlocksEnabled = true;
    qlSceneOptimiser::OptimiseTree(car, qlMeshOptimise_CompileStateBlocks);
    g_ps2StateBlocksEnabled = saved;
    cars.push_back(car);
    return car;
  }
  static std::vector<qlMeshSurface*> Meshes(qlSceneNode* car) {
    std::vector<qlMeshSurface*> out;
    for (qlSceneNode* n = car; n; n = qlSceneUtil::GetNextInTreeTraversal(car, n))
      if (qlMeshSurface* m = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n)) out.push_back(m);
    return out;
  }
  static bool SameColour(const qlColor& a, const qlColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
  }
  // Every element's slot-0 combination names a section holding the
  // element's own material colour and shader block.
  void ExpectElementsFindTheirSections(const reDisplayList_FastCars& list) {
    for (qlSceneNode* car : cars)
      for (qlMeshSurface* m : Meshes(car))
        for (int i = 0; i < m->GetElementCount(); ++i) {
          SCOPED_TRACE(testing::Message() << m->GetName() << " element " << i);
          const qlMeshElement& e = m->GetElement(i);
          const int combination = reDisplayList_FastCars::GetCombinationNumber(e);
          ASSERT_LT(combination, list.GetCombinationCount());
          const int section = list.GetCombination(0, combination);
          ASSERT_GE(section, 0);
          ASSERT_LT(section, list.GetSectionCount());
          const reFastCarsList_RegisteredElementState& s = list.GetSection(section).state;
          const qlColor material = e.GetSurfaceProperties()->GetMaterial().GetDiffuse();
          EXPECT_TRUE(SameColour(material, qlRenderStateBlockUtility::GetDiffuseAndOpacity(s.stateBlock)));
          EXPECT_EQ(list.GetShaderBlockForElement(e), s.shaderBlock);
          for (int slot = 1; slot < reDisplayList_FastCars::c_slotCount; ++slot)
            EXPECT_EQ(-1, list.GetCombination(slot, combination)) << slot;
        }
  }

  qlRenderDevice_PlayStation2* device = nullptr;
  std::vector<qlSceneNode*> cars;
};

TEST_F(TestCarFastCarsTest, CarsOfOneModelShareASectionPerMaterial) {
  reDisplayList_FastCars list(g_carShaderGroup, 64, false);
  for (int i = 0; i < 3; ++i) list.RegisterTree(*Car(0), nullptr);

  // Blue body, grey wings and suspension, black wheels: three sections, each
  // used by every element of its material in all three cars.
  ASSERT_EQ(3, list.GetSectionCount());
  EXPECT_EQ(3, list.GetCombinationCount());
  const auto elementCount = [this] {
    int elements = 0;
    for (qlSceneNode* car : cars)
      for (qlMeshSurface* m : Meshes(car)) {
        elements += m->GetElementCount();
        EXPECT_NE(0u, m->GetAttributes() & 0x4000000u) << m->GetName() << " is marked registered";
      }
    return elements;
  };
  const auto useCount = [&list] {
    int uses = 0;
    for (int s = 0; s < list.GetSectionCount(); ++s) uses += list.GetSection(s).useCount;
    return uses;
  };
  EXPECT_EQ(elementCount(), useCount());
  std::set<uint32_t> shaderBlocks;
  for (int s = 0; s < list.GetSectionCount(); ++s) {
    EXPECT_EQ(0, list.GetSection(s).useCount % 3) << "every car uses every section alike";
    shaderBlocks.insert(list.GetSection(s).state.shaderBlock);
  }
  // The coarsest level has the same materials: no new section.
  list.RegisterTree(*Car(6), nullptr);
  EXPECT_EQ(3, list.GetSectionCount());
  EXPECT_EQ(3, list.GetCombinationCount());
  EXPECT_EQ(elementCount(), useCount());
  // The plain (normals, no colours) format's block of the car group: not the
  // geometry's own placeholder.
  ASSERT_EQ(1u, shaderBlocks.size());
  EXPECT_NE(0x80000001u, *shaderBlocks.begin());
  ExpectElementsFindTheirSections(list);
  list.FinaliseDisplayList();
  ExpectElementsFindTheirSections(list);
}

// Cars of two texture groups: the sections (and so the drawing order, which
// decides the pixels where parts at one depth meet) follow the order the
// groups were registered in, whichever group the heap put lower.
TEST_F(TestCarFastCarsTest, SectionsFollowTheGroupsRegistrationOrderNotTheirAddresses) {
  alignas(16) static char storage[2][64];  // stand-in groups, never used as groups
  qlTextureGroup* const low = reinterpret_cast<qlTextureGroup*>(storage[0]);
  qlTextureGroup* const high = reinterpret_cast<qlTextureGroup*>(storage[1]);
  struct Case {
    qlTextureGroup* first;
    qlTextureGroup* second;
  };
  for (const Case& c : {Case{low, high}, Case{high, low}}) {
    SCOPED_TRACE(c.first == low ? "first group lower" : "first group higher");
    reDisplayList_FastCars list(g_carShaderGroup, 64, false);
    list.RegisterTree(*Car(0), c.first);
    list.RegisterTree(*Car(0), c.second);
    list.FinaliseDisplayList();
    ASSERT_EQ(6, list.GetSectionCount());
    std::vector<int> order;  // each section's group: 0 the first registered, 1 the second
    for (int s = 0; s < list.GetSectionCount(); ++s) {
      const qlTextureGroup* g = list.GetSection(s).state.textureGroup;
      ASSERT_TRUE(g == c.first || g == c.second);
      order.push_back(g == c.first ? 0 : 1);
    }
    EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 1, 1}), order);
  }
}

TEST_F(TestCarFastCarsTest, CulledCarsFillTheirSectionsAndTheLimitsAreFatal) {
  mlMatrix3x4 m;
  for (int i = 0; i < 4; ++i) m[i] = mlVector3D(i == 0, i == 1, i == 2);
  m[3] = mlVector3D(0.0f, 0.0f, 20.0f);
  reDisplayList_FastCars list(g_carShaderGroup, 64, false);
  qlSceneNode* a = Car(0);
  qlSceneNode* b = Car(0);
  list.RegisterTree(*a, nullptr);
  list.RegisterTree(*b, nullptr);
  list.FinaliseDisplayList();
  const std::vector<qlMeshSurface*> meshes = Meshes(a);
  for (qlSceneNode* car : {a, b})
    for (qlMeshSurface* mesh : Meshes(car)) list.Add(*mesh, m, 0);
  EXPECT_EQ(int(2 * meshes.size()), list.GetFastNodeCount());
  EXPECT_EQ(int(2 * meshes.size()), list.GetShaderContext()->GetUsedCount()) << "one node context per mesh";
  for (int s = 0; s < list.GetSectionCount(); ++s) {
    const reDisplayList_FastCars::Section& section = list.GetSection(s);
    EXPECT_EQ(section.end, section.write) << "section " << s << " holds exactly its registered elements";
    for (const reFastCarsList_ElementAwaitingRender* r = section.begin; r != section.write; ++r)
      EXPECT_EQ(section.index, list.GetCombination(0, reDisplayList_FastCars::GetCombinationNumber(*r->element)));
  }
  // The same car twice in one frame overruns its sections.
  EXPECT_FATAL(list.Add(*meshes[0], m, 0), "added twice since the last Clear");
  list.GetShaderContext()->EndDeviceFrame();

  // A car never registered: its elements carry no combination of this list.
  EXPECT_FATAL(
      {
        reDisplayList_FastCars empty(g_carShaderGroup, 8, false);
        empty.FinaliseDisplayList();
        qlMeshSurface* body = Meshes(Car(0))[0];
        for (int i = 0; i < body->GetElementCount(); ++i) body->GetElement(i).SetAttribute(0xFFC00000u, true);
        empty.Add(*body, m, 0);
      },
      "was never registered");
}

TEST_F(TestCarFastCarsTest, MoreSectionsOrCombinationsThanTheListHoldsIsFatal) {
  // Coarse cars with every element painted a colour of its own (by its
  // number over all cars) in state-block slot 0, and in slot 1 when asked.
  const auto paint = [this](int count, qlColor (*colour)(int, int), bool second) {
    int number = 0;
    while (number < count) {
      qlSceneNode* car = Car(6);
      std::vector<qlMeshElement*> elements;
      for (qlMeshSurface* m : Meshes(car))
        for (int i = 0; i < m->GetElementCount(); ++i) elements.push_back(&m->GetElement(i));
      for (int slot = 0; slot < (second ? 2 : 1); ++slot) {
        for (size_t k = 0; k < elements.size(); ++k)
          elements[k]->GetSurfaceProperties()->SetMaterial(qlMaterial(colour(number + int(k), slot), 0xFF000000u));
        qlMeshElement::s_activeStateBlock = uint32_t(slot);
        const bool saved = g_ps2StateBlocksEnabled;
        g_ps2StateBlocksEnabled = true;
        qlSceneOptimiser::OptimiseTree(car, qlMeshOptimise_CompileStateBlocks);
        g_ps2StateBlocksEnabled = saved;
        qlMeshElement::s_activeStateBlock = 0;
      }
      number += int(elements.size());
    }
  };
  EXPECT_FATAL(
      {
        reDisplayList_FastCars list(g_carShaderGroup, 8, false);
        paint(513, [](int k, int) { return qlColor(float(k % 32) / 32.0f, float(k / 32) / 32.0f, 0.5f, 1.0f); }, false);
        for (qlSceneNode* car : cars) list.RegisterTree(*car, nullptr);
      },
      "more than 512 distinct render states");
  // 23 colours in slot 0 by 23 in slot 1: 46 sections in 529 combinations.
  EXPECT_FATAL(
      {
        reDisplayList_FastCars list(g_carShaderGroup, 8, false);
        paint(529,
              [](int k, int slot) {
                const int i = slot ? k % 23 : k / 23 % 23;
                return qlColor(float(i) / 23.0f, float(slot), 0.5f, 1.0f);
              },
              true);
        for (qlSceneNode* car : cars) list.RegisterTree(*car, nullptr);
      },
      "more than 512 section combinations");
}

}  // namespace
