#pragma once
// shMultiViewExecutor: an executor with a scene and up to two game views laid
// out on the screen, one above the other when both are active. The race and
// front-end executors derive from it. Main thread only.
#include <cstdint>

#include "shell/SH_Executor.h"

class gxView;
class qlScene;
class qlSceneNode;

class shMultiViewExecutor : public shExecutor {
 public:
  static constexpr int32_t c_maxViews = 2;

  shMultiViewExecutor();
  ~shMultiViewExecutor() override;

  void Startup() override;
  void Shutdown() override;
  void ExecuteSimulations() override;
  void RenderFrame() override;
  virtual void ActivateView(int32_t viewId);
  virtual void DeactivateView(int32_t viewId);

  // Takes the view; its ID is the number of views added before it. A third
  // view is fatal: there are two slots.
  void AddView(gxView* view);
  qlScene* GetScene() const { return m_scene; }
  int32_t GetViewCount() const { return m_viewCount; }
  int32_t GetActiveViewCount() const { return m_activeViewCount; }
  int32_t GetCurrentView() const { return m_currentView; }
  gxView* GetView(int32_t viewId) const;

  void AdjustViewRects();
  // Every active view, then (supersampled) the downsample and every HUD.
  void RenderViews(qlSceneNode* node);

 private:
  qlScene* m_scene;
  int32_t m_activeViewCount;
  int32_t m_currentView;
  gxView* m_views[c_maxViews];
  int32_t m_viewCount;
};
