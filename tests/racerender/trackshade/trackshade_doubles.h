/*
 * Records the calls it receives instead of drawing, so that a test can inspect them afterwards.
 * Texture bindings gather in one current record of the mesh device, and GetStateBlock copies that
 * record into a block, which ties the block to the bindings in force at that moment. The render
 * device treats its four shader slots the same way, with GetShaderBlock taking the copy. The
 * remaining classes answer from values the test supplies.
 */
#pragma once
// Doubles for the road passes and the model preparation: a mesh device whose
// state blocks remember the two textures and the packed group they were
// recorded with, a render device whose shader blocks remember the stages
// they were built from, geometry sets of a chosen vertex format, textures of
// a chosen memory size, and an environment link whose weather the test sets.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_GeometrySet_Playstation2.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_Shader.h"
#include "racerender/RE_EnvironmentLink.h"

struct TsRecorded {
  const qlTexture* stage0 = nullptr;
  const qlTexture* stage1 = nullptr;
};

class TsMeshDevice : public qlMeshDevice {
 public:
  // The device owns its blocks until it is destroyed: DeleteStateBlock frees nothing, so a block
  // given back can still be inspected.
  ~TsMeshDevice() override {
    for (TsRecorded* b : blocks) delete b;
  }
  qlVertexSet* CreateVertexSet(int n, uint32_t attributes) override {
    qlVertexSet* set = new qlVertexSet_Playstation2(n, attributes, nullptr);
    // The reference added here is the one that DeleteVertexSet takes back; the set is deleted when
    // the count reaches zero.
    ++set->m_referenceCount;
    return set;
  }
  void DeleteVertexSet(qlVertexSet* set) override {
    if (--set->m_referenceCount == 0) delete set;
  }
  qlGeometrySet* CreateGeometrySet(qlVertexSet&, qlFaceSet&, const qlGeometrySetInfo&) override { return nullptr; }
  qlGeometrySet* ReadGeometrySet(bqSerialiser&) override { return nullptr; }
  void* CreateStateBlock() override {
    blocks.push_back(new TsRecorded);
    return blocks.back();
  }
  void DeleteStateBlock(void*) override {}
  // A copy by value: a later SetTexture changes current but not a block already recorded.
  void GetStateBlock(void* b) override { *static_cast<TsRecorded*>(b) = current; }
  void SetStateBlock(void*) override {}
  void ApplyGeometrySetToStateBlock(void*, qlGeometrySet*) override {}
  bool OptimiseStateBlock(void*, void*) override { return true; }
  void SetMaterial(const qlMaterial&) override {}
  // Any stage other than 0 lands in stage1.
  void SetTexture(int stage, const qlTexture* t) override { (stage ? current.stage1 : current.stage0) = t; }
  void RenderGeometrySet(qlGeometrySet&) override {}
  void RenderPrimitive(int, const qlPrimitiveVertex*, int) override {}
  bool GetRenderOption(int) override { return false; }
  void SetRenderOption(int, bool) override {}
  void* SaveDrawPosition() override { return nullptr; }
  void RestoreDrawPosition(void*) override {}

  TsRecorded current;
  std::vector<TsRecorded*> blocks;
};

// Shader block n is the n-th chain of stages asked for (counted from 1).
class TsRenderDevice : public qlRenderDeviceBase {
 public:
  // The mask keeps the index inside the four slots: slot 5 writes slot 1.
  void SetShader(int slot, qlShader* s) override { stages[slot & 3] = s; }
  uint32_t GetShaderBlock() override {
    // The slots are not cleared, so a stage stays in later chains until it is replaced. The number
    // is the count after the push, so 0 is never handed out and Chain(0) throws from at().
    chains.push_back(std::vector<qlShader*>(stages, stages + 4));
    return uint32_t(chains.size());
  }
  void SetRenderState(qlRenderState s, int v) override { states.push_back({int(s), v}); }
  const std::vector<qlShader*>& Chain(uint32_t block) const { return chains.at(block - 1); }

  qlShader* stages[4] = {};
  std::vector<std::vector<qlShader*>> chains;
  std::vector<std::pair<int, int>> states;
};

class TsGeometry : public qlGeometrySet {
 public:
  explicit TsGeometry(int format) { SetVertexFormat(qlVertexFormat(format)); }
  void GetDescription(qlGeometryDescription&) override {}
};

class TsTexture : public qlTexture {
 public:
  TsTexture(const char* name, int bytes) : qlTexture(name, ""), m_bytes(bytes) {}
  int GetMemorySize() const override { return m_bytes; }

 private:
  int m_bytes;
};

class TsEnvironment : public reEnvironmentLink {
 public:
  // Installed while it lives: it must outlast the code that reads the weather through it.
  TsEnvironment() { Install(this); }
  ~TsEnvironment() override { Uninstall(this); }
  float GetSkyState() const override { return skyState; }
  float GroundWetness() const override { return wetness; }
  // The limit itself is not dry, and wetness plays no part in the answer.
  bool IsDry() const override { return skyState < 0.5f; }
  float GetRainIntensity() const override { return 0.0f; }
  mlVector3D GetWindDirection() const override { return mlVector3D(1.0f, 0.0f, 0.0f); }
  float GetDaylightFactor() const override { return 1.0f; }
  float GetCarReflectivityFactor() const override { return 1.0f; }
  qlSceneNode* GetSkyNode() const override { return sky; }
  void Initialise(qlSceneNode* root) override { initialised = root; }

  float skyState = 0.0f;
  float wetness = 0.0f;
  qlSceneNode* sky = nullptr;
  qlSceneNode* initialised = nullptr;
};
