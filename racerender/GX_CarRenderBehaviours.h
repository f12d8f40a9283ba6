#pragma once
// The behaviours the game car model dresses its nodes with: they hand the
// car's light and reflection values to the car shaders while the fast-cars
// list draws the car, switch a ghost car to its translucent state blocks,
// pin a broken wing to a fixed level of detail and displace a knocked
// wing. Each one that changes the program-wide slots or the locked level
// puts it back before the next node. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ML_Vector.h"
#include "racerender/RE_DisplayList_FastCars.h"

class gxCarModel;
class qlSceneNode;

class gxCarReflectiveBehaviour : public reSceneNodeRenderBehaviour_FastCars {
 public:
  explicit gxCarReflectiveBehaviour(gxCarModel* model)
      : m_model(model), m_savedStateBlock(0), m_savedShaderBlock(0) {}
  void PreRender() override;
  void PostRender() override;
  int PreRenderElement(void* stateBlock, qlGeometrySet* set) override;
  gxCarModel* GetModel() const { return m_model; }

 protected:
  gxCarModel* m_model;
  uint32_t m_savedStateBlock;
  uint32_t m_savedShaderBlock;
};

class gxCarDiffuseBehaviour : public reSceneNodeRenderBehaviour_FastCars {
 public:
  explicit gxCarDiffuseBehaviour(gxCarModel* model) : m_model(model), m_savedStateBlock(0), m_savedShaderBlock(0) {}
  void PreRender() override;
  void PostRender() override;
  int PreRenderElement(void* stateBlock, qlGeometrySet* set) override;

 private:
  gxCarModel* m_model;
  uint32_t m_savedStateBlock;
  uint32_t m_savedShaderBlock;
};

class gxCarWingRenderBehaviour : public gxCarReflectiveBehaviour {
 public:
  explicit gxCarWingRenderBehaviour(gxCarModel* model) : gxCarReflectiveBehaviour(model), m_intact(true), m_savedLOD(-1) {}
  void PreRender() override;
  void PostRender() override;
  // A broken wing draws level 1; repair puts it back on distance.
  void SetIntact(bool intact) {
    m_intact = intact;
    m_lodOverride = intact ? -1 : 1;
  }
  bool IsIntact() const { return m_intact; }

 private:
  bool m_intact;
  int m_savedLOD;
};

class gxCarWingOffset : public qlSceneNodeCullBehaviour {
 public:
  gxCarWingOffset() : m_offset(0.0f, 0.0f, 0.0f) {}
  CullResult PreCull() override;
  CullResult PostCull(CullResult result) override;
  void SetOffset(const mlVector3D& offset) { m_offset = offset; }
  const mlVector3D& GetOffset() const { return m_offset; }

 private:
  mlVector3D m_offset;
};

// One mesh surface's slot 0 and 1 blocks, two per element.
struct gxMeshSurfaceStateBlockCache {
  std::string name;
  std::vector<void*> blocks;
};

// A ghost car wearing another car's look (the trees under "Carbody" and
// "Driver").
void gxCarCloneStateBlocks(qlSceneNode* source, qlSceneNode* target);
void gxCarDetachStateBlocks(qlSceneNode* root, std::vector<gxMeshSurfaceStateBlockCache>& cache);
void gxCarAttachStateBlocks(qlSceneNode* root, const std::vector<gxMeshSurfaceStateBlockCache>& cache);
