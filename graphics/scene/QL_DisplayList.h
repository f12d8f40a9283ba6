#pragma once
// qlDisplayList: the abstract queue that a cull fills with the nodes that
// survive it, each with its model-to-camera matrix and clip flags; the scene
// display renders the queues afterwards. Concrete lists derive from it.
#include <cstdint>

#include "foundation/ML_Matrix.h"

class qlSceneNode;

class qlDisplayListRenderBehaviour {
 public:
  virtual ~qlDisplayListRenderBehaviour() {}
  virtual void PreRender() {}
  virtual void PostRender() {}
};

class qlDisplayList {
 public:
  qlDisplayList() : m_renderBehaviour(nullptr) {}
  virtual ~qlDisplayList() {}
  virtual void Clear() = 0;
  virtual void Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) = 0;
  virtual void Render() = 0;
  virtual void Reserve(int count) = 0;
  virtual void Release() = 0;
  virtual int GetNodeCount() const = 0;

  // Not owned.
  void SetRenderBehaviour(qlDisplayListRenderBehaviour* b) { m_renderBehaviour = b; }
  qlDisplayListRenderBehaviour* GetRenderBehaviour() const { return m_renderBehaviour; }

 private:
  qlDisplayListRenderBehaviour* m_renderBehaviour;
};
