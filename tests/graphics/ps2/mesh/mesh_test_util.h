/*
 * Tests built on MeshTest create meshes, vertex sets and face sets through the ordinary library
 * calls while a recording device stands in for the real one. SetUp points g_qlMeshDevice at the
 * fixture's device and TearDown puts the old pointer back, so library code that draws or sets
 * state ends up adding strings to the log. Vertex sets are the real console class, so their layout
 * and arithmetic are under test; geometry sets keep just a vertex count. Sets come back holding
 * one reference, which the test must release before the device goes away.
 */
#pragma once
// A render device double for meshes: console vertex sets, geometry sets that
// only count their vertices, numbered state blocks, and a log of what was
// drawn and set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/ps2/QL_GeometrySet_Playstation2.h"

struct CountingGeometrySet : qlGeometrySet {
  explicit CountingGeometrySet(int n) : vertices(n) {}
  void GetDescription(qlGeometryDescription& d) override { d.vertexCount = vertices; }
  int vertices;
};

struct RecordingMeshDevice : qlMeshDevice {
  // The count is raised here because a new set starts at zero; the caller owns that first
  // reference.
  qlVertexSet* CreateVertexSet(int n, uint32_t attributes) override {
    qlVertexSet* set = new qlVertexSet_Playstation2(n, attributes, nullptr);
    ++set->m_referenceCount;
    return set;
  }
  // Drops one reference and frees the set at zero, so a set that something else still holds
  // survives the call.
  void DeleteVertexSet(qlVertexSet* set) override {
    if (--set->m_referenceCount == 0) delete set;
  }
  qlGeometrySet* CreateGeometrySet(qlVertexSet&, qlFaceSet& f, const qlGeometrySetInfo& info) override {
    log.push_back("geometry " + std::to_string(f.GetVertexCount()) + " flags " + std::to_string(info.flags));
    qlGeometrySet* set = new CountingGeometrySet(f.GetVertexCount());
    ++set->m_referenceCount;
    return set;
  }
  qlGeometrySet* ReadGeometrySet(bqSerialiser&) override { return nullptr; }
  // A block is a heap integer holding its serial number. The counter is raised first, so the first
  // block is 1.
  void* CreateStateBlock() override { return new int(++blocks); }
  void DeleteStateBlock(void* b) override {
    // The number lives inside the block, so it is logged before the block is freed.
    log.push_back("delete block " + std::to_string(*static_cast<int*>(b)));
    delete static_cast<int*>(b);
  }
  void GetStateBlock(void* b) override { log.push_back("record block " + std::to_string(*static_cast<int*>(b))); }
  void SetStateBlock(void* b) override { log.push_back("block " + std::to_string(*static_cast<int*>(b))); }
  void ApplyGeometrySetToStateBlock(void*, qlGeometrySet*) override {}
  bool OptimiseStateBlock(void*, void*) override { return optimiseResult; }
  void SetMaterial(const qlMaterial&) override { log.push_back("material"); }
  void SetTexture(int, const qlTexture*) override {}
  void RenderGeometrySet(qlGeometrySet& s) override {
    // The cast is unchecked: the set has to be one that CreateGeometrySet made.
    log.push_back("draw " + std::to_string(static_cast<CountingGeometrySet&>(s).vertices));
  }
  void RenderPrimitive(int type, const qlPrimitiveVertex* v, int n) override {
    log.push_back("prim " + std::to_string(type) + " " + std::to_string(n));
    // The vertices are copied, so a test can look at them after the caller's buffer has gone.
    primitives.push_back(std::vector<qlPrimitiveVertex>(v, v + n));
  }
  // The mask keeps the index inside the 16 slots, so option 17 shares slot 1.
  bool GetRenderOption(int o) override { return options[o & 15]; }
  void SetRenderOption(int o, bool on) override { options[o & 15] = on; }
  void* SaveDrawPosition() override { return nullptr; }
  void RestoreDrawPosition(void*) override {}

  std::vector<std::string> log;
  std::vector<std::vector<qlPrimitiveVertex>> primitives;
  int blocks = 0;
  bool optimiseResult = true;
  bool options[16] = {};
};

class MeshTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    saved = g_qlMeshDevice;
    g_qlMeshDevice = &device;
  }
  void TearDown() override { g_qlMeshDevice = saved; }

  // A set with positions (and whatever else the mask asks for).
  qlVertexSet* Set(const std::vector<mlVector3D>& positions, uint32_t mask = qlVertexAttribute_Position) {
    qlVertexSet* s = qlCreateVertexSet(int(positions.size()), mask);
    qlVertexIterator<mlVector3D> p;
    // Lock ranges include their last index: three positions lock 0 to 2. The set is returned
    // unlocked, and the caller releases it.
    s->LockPosition(qlVertexSet::Write, 0, int(positions.size()) - 1, p);
    for (size_t i = 0; i < positions.size(); ++i) p[int(i)].Set(positions[i].x, positions[i].y, positions[i].z);
    s->Unlock();
    return s;
  }
  static qlFaceSet* List(const std::vector<uint16_t>& i) {
    return new qlFaceSet(qlFaceSet::TriangleList, i.data(), int(i.size()));
  }
  static std::vector<uint16_t> Indices(const qlFaceSet& f) {
    return std::vector<uint16_t>(f.GetIndexArray(), f.GetIndexArray() + f.GetIndexCount());
  }

  RecordingMeshDevice device;
  qlMeshDevice* saved = nullptr;
};
