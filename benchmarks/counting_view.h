#pragma once
// What the culling benchmarks draw into: display lists that only count the
// nodes handed to them, and a 640 x 448 view looking along +z from the
// origin whose sixteen lists all count into one.
#include <cstdint>
#include <memory>

#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_Viewport.h"

class bmCountingList : public qlDisplayList {
 public:
  void Clear() override { count = 0; }
  void Add(qlSceneNode&, const mlMatrix3x4&, uint32_t) override { ++count; }
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return count; }
  int count = 0;
};

// The traversal's matrix starts as the identity; a caller may move it before
// making it current.
struct bmCountingView {
  explicit bmCountingView(float nearClip) {
    camera.SetClipRange(nearClip, 1000.0f);
    viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
    for (qlDisplayList*& l : lists) l = &list;
    traversal.reset(new qlSceneTraversalInfo(lists, 16, viewport, 2u, 2u, camera));
    traversal->PushMatrix();
    traversal->CurrentMatrix().SetIdentity();
  }
  ~bmCountingView() {
    if (qlSceneTraversalInfo::s_current_traversal_info == traversal.get())
      qlSceneTraversalInfo::s_current_traversal_info = nullptr;
  }
  void MakeCurrent() { qlSceneTraversalInfo::SetTraversalInfo(*traversal); }

  qlCamera camera;
  qlViewport viewport;
  bmCountingList list;
  qlDisplayList* lists[16];
  std::unique_ptr<qlSceneTraversalInfo> traversal;
};
