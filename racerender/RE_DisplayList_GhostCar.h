#pragma once
// reDisplayList_GhostCar: draws the time-trial ghost car translucent, each
// node first with depth writing only on so that the ghost hides its own far
// side, then in colour without depth writing. Drawn only in a frame in which
// a ghost was culled (its state set since the last Clear). The bins are a
// hard limit: overrunning them stops the program. Main thread only.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "graphics/scene/QL_DisplayList.h"

class qlSceneNode;
class qlShaderGroup;
class qlTextureGroup;

struct reGhostCarState {
  qlTextureGroup* textureGroup;
  float value;  // carried, not read here
};
extern const reGhostCarState reGhostCarState_Null;

class reDisplayList_GhostCar : public qlDisplayList {
 public:
  struct BinEntry {
    qlSceneNode* node;
    mlMatrix3x4 modelToCamera;
    uint32_t flags;
  };

  reDisplayList_GhostCar(qlShaderGroup* ghostShaderGroup, int capacity);
  ~reDisplayList_GhostCar() override;

  void SetGhostCarState(const reGhostCarState& state);
  const reGhostCarState& GetGhostCarState() const { return m_state; }
  int GetStateSetCount() const { return m_stateSetCount; }

  void Clear() override;
  void Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) override;
  void Render() override;
  void Reserve(int count) override;
  void Release() override;
  int GetNodeCount() const override { return int(m_write - m_begin); }
  int GetCapacity() const { return int(m_end - m_begin); }

  // The car level-of-detail manager's shared texture group, or null.
  static qlTextureGroup* (*s_sharedCarTextureGroup)();

 private:
  reDisplayList_GhostCar(const reDisplayList_GhostCar&) = delete;
  reDisplayList_GhostCar& operator=(const reDisplayList_GhostCar&) = delete;
  void DrawPass(bool sharedTextures);
  void DrawBin(const BinEntry& bin, bool twice);

  reGhostCarState m_state;
  int m_stateSetCount;
  qlShaderGroup* m_shaderGroup;
  BinEntry* m_begin;
  BinEntry* m_write;
  BinEntry* m_end;
};

// Mesh attribute of the car parts whose textures are in the shared group.
constexpr uint32_t c_reMeshAttributeSharedCarTextures = 0x80000u;
