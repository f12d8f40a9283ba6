#pragma once
// The remains of an occlusion test: scene nodes that would test a point
// against a main-memory copy of the depth buffer, and the device's
// per-frame step that makes that copy. Nothing creates test nodes or sets
// the visibility depth buffer, so the step stays idle until something does.
// Main thread only.
#include "graphics/scene/QL_SceneNode.h"

class qlDepthBuffer;

class qlVisibilityTestNode : public qlSceneNode {
 public:
  qlVisibilityTestNode() : m_sampleRadius(0.0f), m_depthThreshold(0.0f) {}

  void SetSampleRadius(float radius) { m_sampleRadius = radius; }
  float GetSampleRadius() const { return m_sampleRadius; }
  void SetDepthThreshold(float threshold) { m_depthThreshold = threshold; }
  float GetDepthThreshold() const { return m_depthThreshold; }

 private:
  float m_sampleRadius;
  float m_depthThreshold;
};

namespace qlVisibilityManagerInternal {
extern qlDepthBuffer* g_visibilityDepthBuffer;
extern bool g_visibilityTestEnabled;
extern void* g_visibilityBufferMemory;  // the main-memory copy
extern int g_visibilityTestNodeCount;
}  // namespace qlVisibilityManagerInternal

class qlVisibilityManager {
 public:
  // Deletes the node and counts it out.
  static void DeleteTestNode(qlVisibilityTestNode* node);
};

// Set while the depth buffer reads itself back into the visibility memory:
// its SaveToFile then copies instead of saving a file.
extern bool g_qlPS2_isTransferringVisibilityTestBuffer;

// Each frame, from the device's BeginFrame: copies the visibility depth
// buffer into main memory when one is set and the test is enabled.
void qlPS2Internal_TransferVisibilityTestBuffer();
