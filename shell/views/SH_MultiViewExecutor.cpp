#include "shell/views/SH_MultiViewExecutor.h"

#include <cstdio>

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/scene/QL_Scene.h"
#include "view/game/GX_View.h"

shMultiViewExecutor::shMultiViewExecutor()
    : m_scene(nullptr), m_activeViewCount(0), m_currentView(-1), m_views{nullptr, nullptr}, m_viewCount(0) {}

shMultiViewExecutor::~shMultiViewExecutor() {}

void shMultiViewExecutor::Startup() {
  shExecutor::Startup();
  m_scene = new qlScene();
  m_scene->SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
}

void shMultiViewExecutor::Shutdown() {
  for (int32_t i = 0; i < c_maxViews; ++i) {
    if (!m_views[i]) continue;
    m_views[i]->Shutdown();
    delete m_views[i];
    m_views[i] = nullptr;
  }
  delete m_scene;
  m_scene = nullptr;
  shExecutor::Shutdown();
}

void shMultiViewExecutor::ExecuteSimulations() {
  if (m_scene) m_scene->Update();
}

void shMultiViewExecutor::RenderFrame() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (device) device->BeginFrame();
  RenderViews(nullptr);
  RenderVersionInformation();
  if (device) device->EndFrame();
}

void shMultiViewExecutor::AddView(gxView* view) {
  if (m_viewCount >= c_maxViews) {
    char message[96];
    std::snprintf(message, sizeof message, "AddView: the executor holds %d views, this would be view %d\n",
                  int(c_maxViews), int(m_viewCount));
    zorFatalError(message);
  }
  view->SetViewID(m_viewCount);
  m_views[m_viewCount] = view;
  ++m_viewCount;
}

gxView* shMultiViewExecutor::GetView(int32_t viewId) const {
  return viewId >= 0 && viewId < c_maxViews ? m_views[viewId] : nullptr;
}

void shMultiViewExecutor::ActivateView(int32_t viewId) {
  char message[96];
  if (!IsStarted()) zorFatalError("Must call Startup() before this function.");
  if (viewId < 0 || viewId >= c_maxViews) {
    std::snprintf(message, sizeof message, "Tried to activate view outside valid view range -- [%d, max is %d]\n",
                  int(viewId), int(c_maxViews));
    zorFatalError(message);
  }
  gxView* view = m_views[viewId];
  if (!view) {
    std::snprintf(message, sizeof message, "No view with ID %d has been created.\n", int(viewId));
    zorFatalError(message);
  }
  if (view->IsActive()) return;
  view->SetActive(true);
  ++m_activeViewCount;
  AdjustViewRects();
}

void shMultiViewExecutor::DeactivateView(int32_t viewId) {
  if (viewId < 0 || viewId >= c_maxViews) {
    char message[96];
    std::snprintf(message, sizeof message, "DeactivateView called with an invalid viewID -- [%d, max is %d]\n",
                  int(viewId), int(c_maxViews));
    zorFatalError(message);
  }
  gxView* view = m_views[viewId];
  if (!view || !view->IsActive()) return;
  --m_activeViewCount;
  view->SetActive(false);
  AdjustViewRects();
}

void shMultiViewExecutor::AdjustViewRects() {
  qlDisplayModeInfo mode;
  if (qlRenderDeviceBase::s_instance) mode = qlRenderDeviceBase::s_instance->GetDisplayModeInfo(-1);
  const float w = float(mode.width), h = float(mode.height);
  float cw = 0.0f, ch = 0.0f;
  if (m_activeViewCount == 1) {
    cw = w;
    ch = h;
  } else if (m_activeViewCount == 2) {
    cw = w;
    ch = h / 2.0f;
  } else if (m_activeViewCount == 3 || m_activeViewCount == 4) {
    cw = w / 2.0f;
    ch = h / 2.0f;
  }
  float x = 0.0f, y = 0.0f;
  for (int32_t i = 0; i < c_maxViews; ++i) {
    gxView* view = m_views[i];
    if (!view || !view->IsActive()) continue;
    view->SetRect(x, y, x + cw, y + ch);
    x += cw;
    if (!(x < w)) {
      y += ch;
      x = 0.0f;
    }
  }
}

void shMultiViewExecutor::RenderViews(qlSceneNode* node) {
  m_currentView = -1;
  gxView::s_currentRenderViewID = -1;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlSupersamplingRenderScheme* scheme =
      device ? dynamic_cast<qlSupersamplingRenderScheme*>(device->GetRenderScheme()) : nullptr;
  const bool supersampled = scheme && scheme->GetSupersamplingMode() == qlSupersamplingMode_StackedFields;
  for (int32_t i = 0; i < c_maxViews; ++i) {
    if (!m_views[i] || !m_views[i]->IsActive()) continue;
    m_currentView = gxView::s_currentRenderViewID = i;
    m_views[i]->Render(node);
  }
  if (supersampled) {
    gxGameViewInternal_DownsampleBackbuffer();
    for (int32_t i = 0; i < c_maxViews; ++i) {
      if (!m_views[i] || !m_views[i]->IsActive()) continue;
      m_currentView = gxView::s_currentRenderViewID = i;
      m_views[i]->RenderHeadsUpDisplay();
    }
  }
  m_currentView = -1;
  gxView::s_currentRenderViewID = -1;
}
