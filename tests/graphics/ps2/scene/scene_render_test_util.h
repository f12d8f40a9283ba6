/*
 * Replaces the real device with one that writes down calls, so that a test can check order and
 * arguments as plain text. Nodes find the device through the library's global instance and write
 * into the same log, which puts draws and device calls in one sequence. The fixture builds the
 * device first, then the scene and camera, and takes them down in the opposite order.
 */
#pragma once
// A render device double that logs the calls the scene display, the scene's
// environment and the motion interpolators make, in order, one line each, and
// a node that logs its own render. The device is connected to the graphics
// library like a started device.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_DisplayListPerNode.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_Viewport.h"

class RecordingDevice : public qlRenderDeviceBase {
 public:
  // Connection lasts exactly as long as the object, so a test may have only one device alive at a
  // time as the library's current one.
  RecordingDevice() { ConnectDevice(); }
  ~RecordingDevice() override { DisconnectDevice(); }

  void SetViewport(const qlDeviceViewport& v) override {
    Log("viewport %d %d %d %d %08x %d", v.x, v.y, v.width, v.height, v.colour, v.depthLayer);
  }
  void ClearViewport(uint32_t flags, uint32_t colour, float depth, int) override {
    Log("clear %u %08x %g", flags, colour, depth);
  }
  void SetRenderState(qlRenderState s, int v) override { Log("state %d %08x", int(s), unsigned(v)); }
  void SetRenderValue(qlRenderValue s, float v) override { Log("value %d %g", int(s), v); }
  void SetLight(int index, const qlDeviceLight& l) override {
    Log("light %d type %d (%g %g %g)", index, l.type, l.direction.x, l.direction.y, l.direction.z);
  }
  void SetLightEnabled(int index, bool on) override { Log("light %d %s", index, on ? "on" : "off"); }
  void SetTransform(qlRenderTransformState s, const mlMatrix4x4& m) override {
    // The mask keeps the index inside the 16 slots; the log line below still shows the number as
    // it was passed.
    transforms[int(s) & 15] = m;
    Log("transform %d", int(s));
  }
  void GetTransform(qlRenderTransformState s, mlMatrix4x4* m) override { *m = transforms[int(s) & 15]; }
  void SetTransformModelToCamera(const mlMatrix3x4& m, uint32_t flags) override {
    // Only the latest matrix is kept, and the log shows just the flags. A test that needs an
    // earlier matrix has to read it from a hook.
    lastModelToCamera = m;
    Log("model %x", flags);
  }
  void SetTexture(int stage, const qlTexture* t) override { Log("texture %d %s", stage, t ? "set" : "none"); }
  void RenderRect(const qlScreenVertex& a, const qlScreenVertex& b) override {
    Log("rect %g %g %g %g %08x", a.x, a.y, b.x, b.y, a.colour);
  }
  qlRenderSurface* GetRenderTarget() override { return target; }
  qlRenderScheme* GetRenderScheme() override { return scheme; }

  // The attribute counts the hidden this pointer as argument 1, so the format string is 2 and the
  // values start at 3.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[160];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 159 characters and still ends in a zero.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log.push_back(line);
  }
  // The lines that start with prefix, in order.
  std::vector<std::string> Lines(const std::string& prefix) const {
    // A log line shorter than the prefix simply does not match, since compare stops at the line's
    // end.
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }

  std::vector<std::string> log;
  mlMatrix4x4 transforms[16];
  mlMatrix3x4 lastModelToCamera;
  // Null unless a test sets it, and the same goes for the scheme.
  qlRenderSurface* target = nullptr;
  qlRenderScheme* scheme = nullptr;
};

// Logs "draw NAME" on the device when drawn, then runs its hook.
class LoggingNode : public qlSceneNode {
 public:
  LoggingNode(qlSceneNode* parent, const char* name, const mlVector3D& at, int list = 0) {
    SetName(name);
    // Adds to the default attributes and does not replace them, so the tree attribute stays and
    // the node passes the display's default test.
    AddAttributes(qlSceneNodeAttribute_Visible);
    SetPosition(at);
    SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 1.0f));
    SetDisplayListIndex(list);
    // Inserting at the tail makes nodes of one list draw in the order they were created. With a
    // null parent the node stays loose and belongs to the caller.
    if (parent) SetParent(parent, c_qlSceneNodeInsertTail);
  }
  void Render() override {
    // The cast gives null if no device is connected or it is of another type. The line is then
    // left out, but the hook still runs.
    if (RecordingDevice* d = dynamic_cast<RecordingDevice*>(qlRenderDeviceBase::s_instance))
      d->Log("draw %s", GetName());
    // Called after logging, so whatever the hook renders appears after this node's own line.
    if (hook) hook(this);
  }
  void (*hook)(LoggingNode*) = nullptr;
  void* context = nullptr;
};

// The library's globals as at start, a connected recording device, a scene
// with a camera at the origin looking along +X, and a 640 x 448 viewport.
class SceneRenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    qlSceneNodeFactory::Startup();
    qlPerformanceManager::Startup();
    // Tests change these globals, so each test starts by setting them again and does not depend on
    // the one before.
    g_qlDisplayListRenderMask = 0xFFFFFFFFu;
    g_qlInternal_requestDualFieldRendering = false;
    g_qlInternal_dualFieldRenderingEnabled = false;
    g_lastCameraMotionInterpolator = nullptr;
    g_ps2CurrentTanHalfFOV_camera1camera2ratio = 1.0f;
    device = new RecordingDevice;
    scene = new qlScene;
    camera = new qlCamera;
    camera->SetParent(scene, 0);
    viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
  }
  void TearDown() override {
    // The scene goes while the device is still connected, and the factory started first is shut
    // down last.
    delete scene;
    delete device;
    qlSceneNodeFactory::Shutdown();
  }

  RecordingDevice* device = nullptr;
  qlScene* scene = nullptr;
  qlCamera* camera = nullptr;
  qlViewport viewport;
};
