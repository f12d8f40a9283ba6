#pragma once
// Shared pieces of the partition-node tests: a display list that queues its
// nodes, a render device that logs the states, options, values, clip
// statuses and textures it is given, and a cull of one tree into up to four
// lists under a controlled camera-space frustum.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_Viewport.h"

class QueueList : public qlDisplayList {
 public:
  void Clear() override {
    nodes.clear();
    flags.clear();
  }
  void Add(qlSceneNode& node, const mlMatrix3x4&, uint32_t f) override {
    nodes.push_back(&node);
    flags.push_back(f);
  }
  void Render() override {
    for (qlSceneNode* n : nodes) n->Render();
  }
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return int(nodes.size()); }
  std::vector<qlSceneNode*> nodes;
  std::vector<uint32_t> flags;
};

class LogDevice : public qlRenderDeviceBase {
 public:
  LogDevice() { ConnectDevice(); }
  ~LogDevice() override { DisconnectDevice(); }
  void SetRenderState(qlRenderState s, int v) override {
    states[int(s) & 31] = v;
    Log("state %d %d", int(s), v);
  }
  int GetRenderState(qlRenderState s) override { return states[int(s) & 31]; }
  void SetRenderOption(qlRenderOption o, bool on) override {
    options[int(o) & 31] = on;
    Log("option %d %d", int(o), on ? 1 : 0);
  }
  bool GetRenderOption(qlRenderOption o) override { return options[int(o) & 31]; }
  void SetRenderValue(qlRenderValue v, float f) override { Log("value %d %g", int(v), f); }
  void SetRenderStateClipStatus(int c) override { Log("clip %x", unsigned(c)); }
  void SetTransform(qlRenderTransformState s, const mlMatrix4x4& m) override {
    transforms[int(s) & 15] = m;
    Log("transform %d", int(s));
  }
  void GetTransform(qlRenderTransformState s, mlMatrix4x4* m) override { *m = transforms[int(s) & 15]; }
  void SetTexture(int stage, const qlTexture* t) override { Log("texture %d %s", stage, t ? "set" : "none"); }
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log.push_back(line);
  }
  std::vector<std::string> log;
  int states[32] = {};
  bool options[32] = {};
  mlMatrix4x4 transforms[16];
};

// Logs "draw NAME" on the log it is given when drawn.
class DrawNode : public qlSceneNode {
 public:
  DrawNode(qlSceneNode* parent, const char* name, std::vector<std::string>* log) : m_log(log) {
    SetName(name);
    AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    if (parent) SetParent(parent, c_qlSceneNodeInsertTail);
  }
  void Render() override {
    if (m_log) m_log->push_back(std::string("draw ") + GetName());
  }

 private:
  std::vector<std::string>* m_log;
};

// Camera space is the cull's object space: the matrix stack starts at the
// identity. The frustum: a 90-degree view, near 1, far 100, a guard band
// twice as wide as the view, no size culling.
class PartitionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    qlSceneNodeFactory::Startup();
    qlPerformanceManager::Startup();
    viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
  }
  void TearDown() override { qlSceneNodeFactory::Shutdown(); }

  static void SetFrustum(qlCameraSpaceFrustum& f) {
    const float h = 0.70710677f;
    f.m_near = 1.0f;
    f.m_far = 100.0f;
    f.m_horizontalC = f.m_horizontalS = h;
    f.m_verticalC = f.m_verticalS = h;
    f.m_guardBandX = f.m_guardBandY = 0.5f;
    f.m_pixelSize = 0.0f;
  }
  void Cull(qlSceneNode& root) {
    qlDisplayList* l[4] = {&lists[0], &lists[1], &lists[2], &lists[3]};
    for (QueueList& q : lists) q.Clear();
    qlSceneTraversalInfo info(l, 4, viewport, 2u, 2u, camera);
    SetFrustum(info.m_frustum);
    info.PushMatrix();
    info.CurrentMatrix().SetIdentity();
    qlSceneTraversalInfo::SetTraversalInfo(info);
    qlCullTraversalInternal::g_allInView = 0;
    root.Cull();
    qlSceneTraversalInfo::s_current_traversal_info = nullptr;
  }

  qlCamera camera;
  qlViewport viewport;
  QueueList lists[4];
};
