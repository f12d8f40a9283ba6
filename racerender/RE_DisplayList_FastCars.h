#pragma once
// The fast-cars display list: up to twenty-two cars of many mesh elements in
// a handful of render states, drawn without a state change or a full VU1
// context upload per element. Registration turns every render state of every
// car element into a section (shared by all cars using it) and records in the
// element's spare attribute bits which sections it uses; each frame the cull
// hands whole car meshes in, the list prepares one VU1 packet of matrices and
// lighting vectors per node and drops each visible element into its section;
// rendering walks the sorted sections, loading each texture group and state
// block once. Main thread only.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Vector.h"
#include "graphics/ps2/QL_DisplayListPerNode.h"
#include "graphics/scene/QL_SceneNode.h"

class qlColor;
class qlGeometrySet;
class qlMeshElement;
class qlMeshSurface;
class qlShader;
class qlShaderGroup;
class qlTextureGroup;
class qlTextureGroupRegion;

extern uint8_t g_reEnableFastCarsList;
extern uint8_t g_reDoGeometrySetSort;

// The car level-of-detail manager's shared texture group, for meshes with
// attribute 0x80000; null until that manager exists.
extern qlTextureGroup* (*g_reFastCarsSharedTextureGroup)();

struct reFastCarsList_RegisteredElementState {
  void* stateBlock = nullptr;
  uint32_t shaderBlock = 0x80000000u;
  qlTextureGroup* textureGroup = nullptr;
  // The group's place in the order groups were first registered: sections
  // sort by it, never by the group's address, so that the drawing order (and
  // the pixels where cars' parts meet) is the same whatever the heap gives.
  int textureGroupOrder = 0;
  int kind = 0;  // bit 0 "Dirty Tread", bit 1 element attribute 0x200000

  bool operator==(const reFastCarsList_RegisteredElementState& o) const;
  bool operator<(const reFastCarsList_RegisteredElementState& o) const;
};

// 0 for no block, else the texture base of the block's fourth quadword times 256.
uint32_t reGetVideoMemoryTextureAddress(const void* stateBlock);
bool reEquivalent(const void* a, const void* b);

class reSceneNodeRenderBehaviour_FastCars : public qlSceneNodeRenderBehaviour {
 public:
  reSceneNodeRenderBehaviour_FastCars() : m_lodOverride(-1), m_shaderBlockSlot(0) {}
  ~reSceneNodeRenderBehaviour_FastCars() override {}
  // Sends the element's own context data; 0 here.
  virtual int PreRenderElement(void* stateBlock, qlGeometrySet* set) { return 0; }
  int m_lodOverride;      // -1: none
  int m_shaderBlockSlot;  // 0-5
};

class reMeshSurfaceRenderBehaviour_FastCars : public reSceneNodeRenderBehaviour_FastCars {
 public:
  // Installs itself as the mesh's render behaviour (owned by the mesh).
  explicit reMeshSurfaceRenderBehaviour_FastCars(qlMeshSurface* mesh);
  qlMeshSurface* m_mesh;
};

struct reFastCarsList_ElementAwaitingRender {
  qlMeshElement* element;
  reSceneNodeRenderBehaviour_FastCars* behaviour;
  int slot;  // -1 without a shader context
  bool operator<(const reFastCarsList_ElementAwaitingRender& o) const;
};

class reShaderContext_FastCars {
 public:
  static constexpr int c_packetQuadwords = 28;
  static constexpr int c_materialAddress = 75;
  static constexpr int c_reflectionAddress = 76;
  static constexpr int c_specularAddress = 77;
  static constexpr int c_lightAddress = 78;

  struct PerNodeContext {
    uint32_t packet[c_packetQuadwords * 4];
    mlMatrix4x4 modelToCamera;
    uint8_t needsClipping;
    qlSceneNode* node;
    mlMatrix4x4 model2ToCamera2;
    mlMatrix4x4 secondFieldModelToScreen;
  };

  explicit reShaderContext_FastCars(bool frontEnd);
  ~reShaderContext_FastCars();

  void AddManagedShader(qlShader* shader);
  void Begin();
  void End();
  void Clear() {}
  void EndDeviceFrame();
  void TransferPerFrameConstants();
  int PrepareContextForNode(qlSceneNode* node, const mlMatrix3x4& modelToCamera, uint32_t clipFlags,
                            const mlMatrix4x4& camera1ToCamera2);
  void TransferContextPreparedForNode(int slot);
  void TransferContextForLight(float diffuse, float ambient);
  void TransferContextForSpecular(float power, float intensity);
  void TransferContextForReflection(float reflectivity, float fresnel, float power, float intensity);
  void TransferContextForEverything(float reflectivity, float fresnel, float power, float intensity, float diffuse,
                                    float ambient);
  void TransferContextForMaterialColor(const qlColor& colour);
  void TransferContextForStateBlock(void* stateBlock);

  int GetCapacity() const { return m_capacity; }
  int GetUsedCount() const { return m_used; }
  const PerNodeContext& GetRecord(int slot) const { return m_current[slot]; }

  static reShaderContext_FastCars* s_currentShaderContext;

 private:
  reShaderContext_FastCars(const reShaderContext_FastCars&) = delete;
  reShaderContext_FastCars& operator=(const reShaderContext_FastCars&) = delete;
  void CacheCamera();

  int m_capacity;
  PerNodeContext* m_current;
  PerNodeContext* m_other;
  int m_used;
  int m_overflow;
  qlShader* m_managed[8];
  int m_managedCount;
  qlShader* m_dualTransform[2];
  mlVector4D m_cameraPosition;
  mlVector4D m_negatedLight;
  bool m_cacheValid;
};

class reDisplayList_FastCars : public qlDisplayListPerNode {
 public:
  struct Section {
    reFastCarsList_RegisteredElementState state;
    reFastCarsList_ElementAwaitingRender* begin = nullptr;
    reFastCarsList_ElementAwaitingRender* write = nullptr;
    reFastCarsList_ElementAwaitingRender* end = nullptr;
    int useCount = 0;
    int index = 0;
  };
  static constexpr int c_slotCount = 6;
  static constexpr int c_maxTextureGroupsPerRender = 32;

  reDisplayList_FastCars(qlShaderGroup* carShaderGroup, int nodeCapacity, bool frontEnd);
  ~reDisplayList_FastCars() override;

  void Clear() override;
  void Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) override;
  void Render() override;
  void Release() override;
  int GetNodeCount() const override;

  void RegisterTree(qlSceneNode& root, qlTextureGroup* group);
  void RegisterNode(qlSceneNode* node, qlTextureGroup* group);
  void RegisterElement(qlMeshElement& element, qlTextureGroup* group, int kind);
  int RegisterState(const reFastCarsList_RegisteredElementState& state);
  uint32_t GetShaderBlockForElement(const qlMeshElement& element) const;
  void AssociateTextureGroupWithRegion(qlTextureGroup* group, qlTextureGroupRegion* region);
  void FinaliseDisplayList();
  void Sort();
  void SetCamera1ToCamera2(const mlMatrix4x4& m) { m_camera1ToCamera2 = m; }
  void RenderDebuggingInformation() {}
  void EndDeviceFrame();
  static void InitialiseBasicRenderStates();

  int GetSectionCount() const { return m_sectionCount; }
  int GetSectionCapacity() const { return m_sectionCapacity; }
  const Section& GetSection(int i) const { return m_sections[i]; }
  int GetCombinationCount() const { return m_combinationCount; }
  int GetCombination(int slot, int j) const { return m_combinations[slot][j]; }
  int GetFastNodeCount() const { return m_fastNodeCount; }
  reShaderContext_FastCars* GetShaderContext() const { return m_context; }
  static int GetCombinationNumber(const qlMeshElement& element);

 private:
  reDisplayList_FastCars(const reDisplayList_FastCars&) = delete;
  reDisplayList_FastCars& operator=(const reDisplayList_FastCars&) = delete;

  int m_sectionCount;
  int m_sectionCapacity;
  Section* m_sections;
  int m_combinationCount;
  int* m_combinations[c_slotCount];
  bool m_frontEnd;
  std::map<qlTextureGroup*, qlTextureGroupRegion*> m_regions;
  std::vector<qlTextureGroup*> m_registeredGroups;  // in the order first registered
  int m_fastNodeCount;
  qlShaderGroup* m_carShaderGroup;
  reShaderContext_FastCars* m_context;
  mlMatrix4x4 m_camera1ToCamera2;
};
